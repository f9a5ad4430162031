// The skinned button driven through real mouse events: states, clicks, double-clicks, auto-repeat, forced
// state, faces, captions and labels, and the parent painting it.
#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

#include "platform/gui/SharedFonts.h"
#include "skin/Bitmaps.h"
#include "skin/SkinButton.h"
#include "tests/skin/SkinTestUtil.h"
#include "tests/support/TestEnv.h"

using namespace skin;
using skintest::Host;

namespace {
// COLORREF values hold blue in the high byte: kO is red 0x45, green 0x60, blue 0xFA. They are the
// button's last four colours; the caption tests below see kN while enabled and kDis while
// disabled.
constexpr COLORREF kN = 0x504040, kO = 0xFA6045, kD = 0xFF7050, kDis = 0xD0D0D0;

// A shown host with one button at (20, 30). Faces 239, 238 and 237 are the normal, hovered and
// pressed pictures, and 1027 is the command the host records. The button is created with the host
// as its parent and is not deleted here.
struct Fixture {
    Host host;
    CSkinButton* ok;
    Fixture()
    {
        ok = new CSkinButton(&host, 1027, 0, StringId(0), 239, 238, 237, kN, kO, kD, kDis);
        ok->move(20, 30);
        ok->SizeToBitmap();
        host.show();
        // Lets the show events run before a test sends mouse events.
        QCoreApplication::processEvents();
    }
    QPoint centre() const { return QPoint(ok->FaceWidth() / 2, ok->FaceHeight() / 2); }
};

// Compares only the face's area of the grab. Both images must be RGB32, as QImage equality also
// requires matching formats.
bool SameFace(const QImage& grab, int bitmapId)
{
    QImage face = LoadBitmap(bitmapId);
    QImage g = grab.convertToFormat(QImage::Format_RGB32);
    return g.copy(0, 0, face.width(), face.height()) == face;
}
}  // namespace

// State 1 is normal, 2 hovered and 3 pressed.
TEST(Button, StatesFollowTheMouseAndAClickNeedsPressAndReleaseInside)
{
    Fixture f;
    EXPECT_EQ(f.ok->size(), QSize(66, 26));  // the face size
    QTest::mouseMove(f.ok, f.centre());
    EXPECT_EQ(f.ok->State(), 2);
    QTest::mousePress(f.ok, Qt::LeftButton, {}, f.centre());
    EXPECT_EQ(f.ok->State(), 3);
    QTest::mouseRelease(f.ok, Qt::LeftButton, {}, f.centre());
    EXPECT_EQ(f.host.commands, std::vector<int>{1027});
    // The release drops the button to normal even though the pointer is still over it; a further
    // move is what sets hovered.
    EXPECT_EQ(f.ok->State(), 1);

    // Press, leave, come back while held (pressed face again), leave, release outside: no command.
    QTest::mousePress(f.ok, Qt::LeftButton, {}, f.centre());
    // Built by hand so that its buttons field says the left button is still held. x = 200 is well
    // outside the 66 px face.
    QMouseEvent out(QEvent::MouseMove, QPointF(200, 5), f.ok->mapToGlobal(QPointF(200, 5)), Qt::NoButton,
                    Qt::LeftButton, {});
    QApplication::sendEvent(f.ok, &out);
    EXPECT_EQ(f.ok->State(), 3);  // a held button keeps its look outside
    QMouseEvent back(QEvent::MouseMove, QPointF(f.centre()), f.ok->mapToGlobal(QPointF(f.centre())), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(f.ok, &back);
    EXPECT_EQ(f.ok->State(), 3);
    QTest::mouseRelease(f.ok, Qt::LeftButton, {}, QPoint(200, 5));
    // Still the one command of the first click.
    EXPECT_EQ(f.host.commands.size(), 1u);
}

TEST(Button, DoubleClickGivesOneCommand)
{
    Fixture f;
    QTest::mouseMove(f.ok, f.centre());
    QTest::mouseClick(f.ok, Qt::LeftButton, {}, f.centre());
    // Qt's order for the second click: double-click, then release.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(f.centre()), f.ok->mapToGlobal(QPointF(f.centre())),
                    Qt::LeftButton, Qt::LeftButton, {});
    // Sent directly so that the button sees just a double-click and a release. The single command
    // comes from the first click, and the second adds none.
    QApplication::sendEvent(f.ok, &dbl);
    QTest::mouseRelease(f.ok, Qt::LeftButton, {}, f.centre());
    EXPECT_EQ(f.host.commands.size(), 1u);
}

TEST(Button, HeldAutoRepeatTimingAndCount)
{
    Fixture f;
    // The first wait is 500 ms and each later one 150 ms.
    f.ok->SetAutoRepeat(true, 500, 150);
    std::vector<int> counts;
    // Notes the repeat count as the host sees it while handling each command.
    f.host.onCmd = [&](int) { counts.push_back(f.ok->GetRepeatCount()); };
    QTest::mouseMove(f.ok, f.centre());
    QTest::mousePress(f.ok, Qt::LeftButton, {}, f.centre());
    ASSERT_EQ(counts.size(), 1u);  // one command at once
    EXPECT_EQ(f.ok->RepeatWaitMs(), 500);
    std::vector<int> waits;
    // Calls the tick directly, so the sequence doesn't depend on the clock.
    for (int i = 0; i < 11; ++i) {
        f.ok->onRepeatTick();
        waits.push_back(f.ok->RepeatWaitMs());
    }
    EXPECT_EQ(waits, std::vector<int>(11, 150));
    // One entry for the press and 11 for the ticks. The count rises after every five ticks: ticks
    // 1 to 5 report 1, ticks 6 to 10 report 2, and tick 11 reports 3.
    EXPECT_EQ(counts, (std::vector<int>{1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3}));
    QTest::mouseRelease(f.ok, Qt::LeftButton, {}, f.centre());
    EXPECT_EQ(f.host.commands.size(), 12u);  // the release of a repeating button sends nothing more
    // The release also resets the count, so the next press starts at 1 again.
    EXPECT_EQ(f.ok->GetRepeatCount(), 1);
    EXPECT_FALSE(f.ok->RepeatActive());

    // Disabled mid-press (Qt then sends no release): the repeat stops at once.
    QTest::mousePress(f.ok, Qt::LeftButton, {}, f.centre());
    EXPECT_TRUE(f.ok->RepeatActive());
    f.ok->setEnabled(false);
    EXPECT_FALSE(f.ok->RepeatActive());
    EXPECT_FALSE(f.ok->IsPressed());
}

TEST(Button, RealRepeatTimerSendsCommandsWhileHeld)
{
    Fixture f;
    f.ok->SetAutoRepeat(true, 30, 10);
    QTest::mouseMove(f.ok, f.centre());
    QTest::mousePress(f.ok, Qt::LeftButton, {}, f.centre());
    // The press itself gives one command, so reaching three proves that the timer fired at least
    // twice.
    EXPECT_TRUE(zvtest::WaitTill([&] { return f.host.commands.size() >= 3; }));
    QTest::mouseRelease(f.ok, Qt::LeftButton, {}, f.centre());
    EXPECT_FALSE(f.ok->RepeatActive()) << "the release stops the repeat";
    const size_t n = f.host.commands.size();
    // Gives a tick that was already pending the chance to arrive; the count must not grow.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.host.commands.size(), n);
}

TEST(Button, ForcedStateShowsAtTheNextPaintAndHoldsUnderTheMouse)
{
    Fixture f;
    f.ok->SetForcedState(3);
    EXPECT_EQ(f.ok->GetForcedState(), 3);
    EXPECT_EQ(f.ok->State(), 1);  // until the next paint
    // Grabbing paints the widget, and that paint is what takes over the forced state.
    QImage g = f.ok->grab().toImage();
    EXPECT_EQ(f.ok->State(), 3);
    EXPECT_TRUE(SameFace(g, 237));
    QTest::mouseMove(f.ok, f.centre());
    // Enters and then leaves the button; neither move may replace the forced face.
    QTest::mouseMove(f.ok, QPoint(300, 200));
    EXPECT_TRUE(SameFace(f.ok->grab().toImage(), 237));
    // 0 ends the forcing. The pointer is outside by now, so the normal face returns.
    f.ok->SetForcedState(0);
    EXPECT_TRUE(SameFace(f.ok->grab().toImage(), 239));
}

TEST(Button, CaptionIsDrawnOverTheFaceNeverIntoIt)
{
    Fixture f;
    // Lives on the stack after the fixture, so it is destroyed first and has left its parent
    // before the host deletes its children.
    CSkinButton blank(&f.host, 1028, 0, StringId(0), 405, 407, 406, kN, kO, kD, kDis);
    blank.show();
    blank.SetCaptionText("Overwrite");
    // A copy from before any caption is painted, to compare with the shared bitmap later.
    const QImage before = LoadBitmap(405);
    QImage first = blank.grab().toImage();
    blank.SetCaptionText("Skip");
    RecordingCanvas rec;
    blank.DrawButton(rec, true);
    auto texts = rec.texts();
    // One text only: the new caption replaces "Overwrite" instead of adding to it.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Skip");
    EXPECT_EQ(texts[0].c1, kN);
    EXPECT_EQ(LoadBitmap(405), before);  // the shared face is untouched
    EXPECT_NE(first, blank.grab().toImage());

    // Disabled without a disabled face: the normal face and the disabled caption colour, also afterwards.
    blank.setEnabled(false);
    // The canvas keeps adding operations, so it is emptied before each drawing that is inspected.
    rec.clear();
    blank.DrawButton(rec, true);
    EXPECT_EQ(rec.texts().at(0).c1, kDis);
    blank.setEnabled(true);
    rec.clear();
    blank.DrawButton(rec, true);
    EXPECT_EQ(rec.texts().at(0).c1, kN);
    EXPECT_EQ(LoadBitmap(405), before);
}

TEST(Button, ParentPaintPlacesFaceAndLabelsAndSkipsHiddenButtons)
{
    Fixture f;
    // Label positions are relative to the button, and may lie outside its face.
    f.ok->SetLabel(-40, 5, "left", 0x112233, 0);
    f.ok->SetLabel(70, 5, "right", 0x445566, 1);
    f.ok->grab();  // takes the placement
    RecordingCanvas rec;
    f.ok->DrawButton(rec, false);
    ASSERT_EQ(rec.ops().at(0).kind, RecordingCanvas::Kind::Blt);
    // In the parent's coordinates: (20, 30) plus the 66 x 26 face ends at (86, 56).
    EXPECT_EQ(rec.ops()[0].rect, (Rect{20, 30, 86, 56}));
    auto t = rec.texts();
    ASSERT_EQ(t.size(), 2u);
    // -40 + 20 for the left and 5 + 30 for the top; the second label gives 70 + 20 = 90.
    EXPECT_EQ(t[0].rect.left, -20);
    EXPECT_EQ(t[0].rect.top, 35);
    EXPECT_EQ(t[1].rect.left, 90);
    rec.clear();
    // With true the button draws in its own coordinates, so the offset of its position is gone.
    f.ok->DrawButton(rec, true);
    EXPECT_EQ(rec.texts()[0].rect.left, -40);  // clipped away by its own window
    f.ok->hide();
    rec.clear();
    f.ok->DrawButton(rec, false);
    EXPECT_TRUE(rec.ops().empty());
    // (30, 40) falls inside the area the hidden button covered.
    QTest::mouseClick(&f.host, Qt::LeftButton, {}, QPoint(30, 40));
    EXPECT_TRUE(f.host.commands.empty());  // hidden: not clickable either
}

TEST(Button, SetCaptionResetsLabelsForcedStateAndCallback)
{
    Fixture f;
    f.ok->SetCaptionText("kept");
    f.ok->SetLabel(0, 0, "label", 0, 0);
    f.ok->SetForcedState(3);
    int calls = 0;
    f.ok->SetDrawCallback([&](Canvas&, int, int, int, int) { ++calls; });
    // String id 0 leaves the caption text alone, while the four colours are replaced: the text is
    // then drawn in colour 1.
    f.ok->SetCaption(StringId(0), 1, 2, 3, 4);
    RecordingCanvas rec;
    f.ok->DrawButton(rec, true);
    EXPECT_EQ(f.ok->GetForcedState(), 0);
    EXPECT_EQ(calls, 0);
    auto t = rec.texts();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].text, "kept");
    EXPECT_EQ(t[0].c1, 1u);
}

TEST(Button, DrawnFacesAndCallback)
{
    Host host;
    // This constructor call takes face colours where the others take bitmap ids, so the face is
    // drawn rather than loaded.
    CSkinButton flat(&host, 1064, 1, StringId(0), 0xDCDCDC, 0xECECEC, 0xCCCCCC, 0x100000, 0x403030, 0x403030,
                     0xB0A0A0);
    flat.setGeometry(10, 10, 60, 20);
    host.show();
    RecordingCanvas rec;
    // A control of the dialog is placed from its geometry before it paints itself: the dialog's pass (which
    // draws the labels outside the face) already draws it at its place.
    flat.DrawButton(rec, false);
    ASSERT_GE(rec.ops().size(), 5u);
    // Four edge operations come first, then the face, 1 px inside the 60 x 20 button at (10, 10).
    EXPECT_EQ(rec.ops()[4].rect, (Rect{11, 11, 69, 29}));
    rec.clear();
    flat.DrawButton(rec, true);
    // Raised edge (white top/left), then the face colour inside.
    ASSERT_GE(rec.ops().size(), 5u);
    EXPECT_EQ(rec.ops()[0].c1, 0xFFFFFFu);
    EXPECT_EQ(rec.ops()[4].rect, (Rect{1, 1, 59, 19}));
    EXPECT_EQ(rec.ops()[4].c1, 0xDCDCDCu);
    rec.clear();
    flat.DrawButton(rec, false);
    EXPECT_EQ(rec.ops()[4].rect, (Rect{11, 11, 69, 29}));

    CSkinButton pic(&host, 1067, 0, StringId(0), 737, 737, 737, kN, kO, kD, kDis);
    pic.move(100, 100);
    pic.show();
    std::vector<Rect> calls;
    pic.SetDrawCallback([&](Canvas&, int x, int y, int w, int h) { calls.push_back({x, y, x + w, y + h}); });
    rec.clear();
    // The grab paints the picture once and calls back, so the drawing below is the second call.
    pic.grab();
    pic.DrawButton(rec, false);
    ASSERT_EQ(calls.size(), 2u);
    // Position (100, 100) plus the 163 x 85 face of bitmap 737, in the parent's coordinates.
    EXPECT_EQ(calls[1], (Rect{100, 100, 263, 185}));
}

TEST(Button, Screenshot)
{
    Host host;
    skintest::Backdrop(&host, 420, 120, 0xEEF0F3);
    struct B {
        int n, o, d;
        const char* cap;
        int x, y;
        int forced;
        bool enabled;
    };
    // Each row gives the three bitmap ids, caption, position, forced state and enabled flag.
    // Forced state 3 shows a pressed face without any mouse event.
    B bs[] = {{239, 238, 237, "", 10, 10, 0, true},           {243, 242, 241, "", 90, 10, 0, true},
              {405, 407, 406, "Overwrite", 170, 10, 0, true}, {405, 407, 406, "Rename", 270, 10, 3, true},
              {405, 407, 406, "Skip", 10, 50, 0, false},      {534, 536, 535, "", 110, 55, 3, true},
              {534, 536, 535, "", 130, 55, 0, true},          {569, 570, 569, "", 170, 50, 0, true}};
    int id = 2000;
    for (auto b : bs) {
        auto* btn = new CSkinButton(&host, id++, 0, StringId(0), b.n, b.o, b.d, 0x1E1414, 0x786E6E, 0xFFFFFF, kDis);
        btn->SetFont("Arial", 16, 0, 700, false);
        btn->SetCaptionText(b.cap);
        btn->move(b.x, b.y);
        // Must follow the bitmaps' choice and precede the layout check, which relies on the final
        // sizes.
        btn->SizeToBitmap();
        btn->SetForcedState(b.forced);
        btn->setEnabled(b.enabled);
    }
    host.show();
    EXPECT_TRUE(skintest::ChildrenInsideAndApart(&host));
    skintest::Screenshot(&host, "buttons");
}

TEST(Button, FontIsOwnElseSharedElseTheCanvasDefault)
{
    Fixture f;
    f.ok->SetCaptionText("OK");
    RecordingCanvas rec;
    f.ok->DrawButton(rec, true);
    // Nothing has set a shared font yet; one left over from another test would break this.
    EXPECT_FALSE(rec.texts().at(0).font.bold());  // no font: the canvas's
    f.ok->SetFont("Arial", 12, 0, 700, true);     // the shared font of all buttons
    rec.clear();
    f.ok->DrawButton(rec, true);
    // The positive height 12 is a cell height, which comes to 11 px of font size.
    EXPECT_EQ(rec.texts().at(0).font.pixelSize(), 11);
    EXPECT_TRUE(rec.texts().at(0).font.bold());
    // The last argument false makes the font this button's own, and it wins over the shared one. A
    // negative height is the pixel size itself: -20 gives 20.
    f.ok->SetFont("Courier New", -20, 0, 400, false);
    rec.clear();
    f.ok->DrawButton(rec, true);
    EXPECT_EQ(rec.texts().at(0).font.pixelSize(), 20);
    // The shared font outlives the fixture, so it is removed to keep later tests on the default.
    platform::SharedFonts::Current()->Delete(platform::SharedFonts::Button);
}
