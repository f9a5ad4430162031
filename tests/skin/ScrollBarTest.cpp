// The scroll bar: range and position arithmetic, layout, posted positions, press repeat, thumb drag,
// the 100 ms tick and painting.
#include <gtest/gtest.h>

#include <QTest>

#include "skin/ScrollModel.h"
#include "skin/SkinScrollBar.h"
#include "tests/skin/SkinTestUtil.h"

using namespace skin;
using skintest::Host;

namespace {
constexpr int kListBar[15] = {528, 530, 529, 519, 521, 520, 510, 512, 511, 513, 515, 514, 516, 532, 517};
constexpr int kSlider[15] = {726, 725, 724, 730, 729, 728, 0, 0, 0, 719, 722, 721, 0, 0, 0};

// Each test builds its own host window with one bar in it. The host collects what the bar sends
// it: posted position messages in `messages` and button-style reports in `commands`.
struct Fixture {
    Host host;
    CSkinScrollBar* bar;
    // The default bar is 17 x 200 at (300, 20) and vertical; `true` gives the 200 x 20 slider,
    // which reports itself as horizontal. The number 1042 comes back in `host.commands` when the
    // mouse is released inside the bar.
    explicit Fixture(bool slider = false)
    {
        bar = new CSkinScrollBar(&host, 1042, 0, slider ? kSlider : kListBar, 0xB2B2B2, 0x979797, 0,
                                 slider ? 0xE5E5E5 : 0);
        if (slider)
            bar->setGeometry(50, 100, 200, 20);
        else
            bar->setGeometry(300, 20, 17, 200);
        bar->SetOwner(&host);
        host.show();
        // Run the queue before clearing, so that whatever creation and showing posted has arrived
        // and is dropped, and a test sees only its own messages.
        QCoreApplication::processEvents();
        host.messages.clear();
    }
    // Delivers the queued messages, checks that each one names this bar, and returns their
    // positions in order. The list is emptied on the way out, so a bare `Posted()` call in a test
    // discards what its preparation caused.
    std::vector<unsigned> Posted()
    {
        QCoreApplication::processEvents();
        std::vector<unsigned> out;
        for (auto& m : host.messages) {
            EXPECT_EQ(m.message, WM_SCROLL_POS);
            EXPECT_EQ(m.l, reinterpret_cast<std::intptr_t>(bar));
            EXPECT_EQ(m.w & 0xFFFF, 4);
            // The position fills everything above the low 16 bits: 70000 travels as 70000 * 65536
            // + 4, which needs more than 32 bits. Masking the shifted value to 16 bits would lose
            // large positions.
            out.push_back(static_cast<unsigned>(m.w >> 16));
        }
        host.messages.clear();
        return out;
    }
    void Move(QPoint p) { QTest::mouseMove(bar, p); }
};
}  // namespace

TEST(ScrollModel, RangePositionAndSteps)
{
    ScrollModel m;
    // With a second argument of 0 the maximum stays the full 19 and the page is the third
    // argument, 4. With 10 there, as below, the page is 10 and a range of 100 ends at 100 - 10 =
    // 90.
    EXPECT_TRUE(m.SetRange(19, 0, 4));
    EXPECT_EQ(m.max, 19u);
    EXPECT_EQ(m.page, 4);
    m.SetPos(19);
    EXPECT_EQ(m.pos, 19u);
    EXPECT_FALSE(m.LineDown(1));
    // Set directly, since `SetPos` clamps to the current maximum and could not reach the positions
    // these cases start from.
    m.pos = 7;
    EXPECT_FALSE(m.SetRange(5, 10, 0));  // not scrollable; the position stays
    EXPECT_EQ(m.max, 0u);
    EXPECT_EQ(m.pos, 7u);
    EXPECT_EQ(m.page, 10);
    m.pos = 95;
    EXPECT_TRUE(m.SetRange(100, 10, 0));
    EXPECT_EQ(m.max, 90u);
    EXPECT_EQ(m.pos, 89u);  // one below the maximum
    m.SetPos(200);
    EXPECT_EQ(m.pos, 90u);
    // As an unsigned number, -1 is the largest value there is, so it clamps to the maximum and not
    // to 0.
    m.SetPos(static_cast<unsigned>(-1));
    EXPECT_EQ(m.pos, 90u);
    m.pos = 3;
    // Five lines up from 3 stops at 0 instead of wrapping round the unsigned position. The result
    // tells whether the position moved, hence false for the next call at 0.
    EXPECT_TRUE(m.LineUp(5));
    EXPECT_EQ(m.pos, 0u);
    EXPECT_FALSE(m.LineUp(1));
    // Page of 4 in 3 sub-steps: f = 1.33, each step truncated.
    std::vector<unsigned> seen;
    // From 0 the sums are 1.33, 2.33 and 3.33, cut to 1, 2 and 3. The fraction is not carried
    // over, so a page of 4 in three sub-steps moves only 3.
    for (int i = 0; i < 3; ++i) {
        m.PageSubStepDown(4.0 / 3);
        seen.push_back(m.pos);
    }
    EXPECT_EQ(seen, (std::vector<unsigned>{1, 2, 3}));
    m.PageSubStepUp(0.5);  // f < 1 steps by one
    EXPECT_EQ(m.pos, 2u);
}

TEST(ScrollModel, LayoutPlacesThumbByRatioAndClampsTravel)
{
    // Vertical list bar 17 x 200: arrows 17, thumb 24; L = 200 - 34 - 24 = 142.
    ScrollLayout l = LayoutScrollBar({0, 0, 17, 200}, false, 17, 24, 50, 100, 0);
    EXPECT_EQ(l.arrow1, (Rect{0, 0, 17, 17}));
    EXPECT_EQ(l.arrow2, (Rect{0, 183, 17, 200}));
    // Position 50 of 100 uses half of the 142 px of travel, 71, so the thumb runs from 88 to 112.
    // The two page areas fill exactly what is left between the arrows.
    EXPECT_EQ(l.thumb, (Rect{0, 17 + 71, 17, 17 + 71 + 24}));
    EXPECT_EQ(l.pageUp, (Rect{0, 17, 17, 88}));
    EXPECT_EQ(l.pageDown, (Rect{0, 112, 17, 183}));
    // At the maximum the travel would be the full 142, but with a last argument of 2 the thumb
    // stops at 140. The horizontal case below passes 3 and keeps its full travel.
    EXPECT_EQ(LayoutScrollBar({0, 0, 17, 200}, false, 17, 24, 100, 100, 2).thumb.top, 17 + 140);
    // A bar shorter than two arrows and the thumb keeps the thumb at the first arrow.
    EXPECT_EQ(LayoutScrollBar({0, 0, 17, 40}, false, 17, 24, 5, 10, 0).thumb.top, 17);
    // Horizontal slider 200 x 20: arrows 16, thumb 16.
    ScrollLayout h = LayoutScrollBar({10, 0, 210, 20}, true, 16, 16, 19, 19, 3);
    // Travel is 200 - 32 - 16 = 152, all of it used at position 19 of 19; the bar's own left edge,
    // 10, is added to each x.
    EXPECT_EQ(h.thumb, (Rect{10 + 16 + 152, 0, 10 + 16 + 168, 20}));
}

TEST(ScrollBar, RangeAndPositionArePostedWithTheBarAndFullPosition)
{
    Fixture f;
    // The rectangle is in the host's coordinates, with right and bottom just past the bar: 300 +
    // 17 and 20 + 200.
    EXPECT_EQ(f.bar->BarRect(), (Rect{300, 20, 317, 220}));
    f.bar->SetPos(95);  // max is still 99
    EXPECT_EQ(f.Posted(), std::vector<unsigned>{95});
    f.bar->SetRange(100, 10, 0);
    EXPECT_EQ(f.Posted(), std::vector<unsigned>{89});
    f.bar->SetRange(5, 10, 0);
    EXPECT_TRUE(f.Posted().empty());
    EXPECT_FALSE(f.bar->IsScrollable());
    f.bar->SetRange(100000, 10, 0);
    f.bar->SetPos(70000);
    EXPECT_EQ(f.Posted().back(), 70000u);  // not cut to 16 bits (70000 - 65536 = 4464)
    EXPECT_EQ(f.bar->GetPos(), 70000u);
}

TEST(ScrollBar, PageStepsNotifyEachSubStep)
{
    Fixture f;
    std::vector<int> sleeps;
    // The sleeper is shared by all bars, so it is put back at the end of the test. Recording the
    // pauses keeps the test from really waiting.
    CSkinScrollBar::SetSleeper([&](int ms) { sleeps.push_back(ms); });
    f.bar->SetRange(20, 4, 0);
    f.bar->SetScrollSpeed(1, 100, 5, 3, 5, 100);
    f.bar->SetPos(0);
    f.Posted();
    f.bar->PageDown();
    EXPECT_EQ(f.Posted(), (std::vector<unsigned>{1, 2, 3}));
    // Three sub-steps have two pauses between them; none follows the last.
    EXPECT_EQ(sleeps, (std::vector<int>{5, 5}));
    f.bar->SetRange(20, 0, 0);  // page 0: steps of one
    f.Posted();
    f.bar->SetScrollSpeed(1, 100, 5, 1, 5, 100);
    f.bar->PageDown();
    EXPECT_EQ(f.Posted(), std::vector<unsigned>{4});
    CSkinScrollBar::SetSleeper(nullptr);
}

TEST(ScrollBar, HeldArrowStepsReportedByTheTick)
{
    Fixture f;
    f.bar->SetRange(100, 10, 0);
    f.bar->SetPos(50);
    f.Posted();
    // Every click on an arrow steps, with or without a move over it before; the pointer stays put.
    for (unsigned want : {49u, 48u}) {
        QTest::mousePress(f.bar, Qt::LeftButton, {}, QPoint(8, 5));
        EXPECT_EQ(f.bar->Action(), 1);
        QTest::mouseRelease(f.bar, Qt::LeftButton, {}, QPoint(8, 5));
        EXPECT_EQ(f.bar->GetPos(), want);
    }
    // Line steps wait for the tick to be reported. Flush them here, and drop the commands of the
    // two releases, so that the checks below count only the second arrow's press.
    f.bar->onTick();
    f.Posted();
    f.host.commands.clear();

    f.Move(QPoint(8, 190));
    EXPECT_EQ(f.bar->Arrow2State(), 2);
    QTest::mousePress(f.bar, Qt::LeftButton, {}, QPoint(8, 190));
    EXPECT_EQ(f.bar->Action(), 2);
    EXPECT_EQ(f.bar->GetPos(), 49u);  // the first step at once
    EXPECT_TRUE(f.Posted().empty());  // line steps are reported by the tick
    // The first wait is the one set by the press itself, which already made step one. The fifth
    // step is therefore the fourth tick, where the 200 appears.
    std::vector<int> waits{f.bar->PressWaitMs()};
    for (int i = 0; i < 6; ++i) {
        f.bar->onPressTick();
        waits.push_back(f.bar->PressWaitMs());
    }
    EXPECT_EQ(f.bar->GetPos(), 55u);
    // 100 ms a step, one extra 100 ms pause after the fifth.
    EXPECT_EQ(waits, (std::vector<int>{100, 100, 100, 100, 200, 100, 100}));
    f.bar->onTick();
    EXPECT_EQ(f.Posted(), std::vector<unsigned>{55});
    f.bar->onTick();
    EXPECT_TRUE(f.Posted().empty());  // at most one message a tick, only on change
    QTest::mouseRelease(f.bar, Qt::LeftButton, {}, QPoint(8, 190));
    EXPECT_EQ(f.bar->Action(), 0);
    EXPECT_FALSE(f.bar->PressActive());
    EXPECT_EQ(f.host.commands, std::vector<int>{1042});  // a release inside reports like a button
    QTest::mousePress(f.bar, Qt::LeftButton, {}, QPoint(8, 190));
    QTest::mouseRelease(f.bar, Qt::LeftButton, {}, QPoint(40, 190));
    EXPECT_EQ(f.host.commands.size(), 1u);  // outside: no command
}

TEST(ScrollBar, HeldTrackPagesUntilTheThumbReachesTheCursor)
{
    Fixture f;
    f.bar->SetRange(100, 10, 0);  // page 10
    f.bar->SetPos(0);
    f.Posted();
    QPoint cursor = f.bar->mapToGlobal(QPoint(8, 120));
    // Fixes the pointer over the track and names the bar as the widget under it, whatever the real
    // cursor does. The probe is shared by all bars, so the test resets it at the end.
    CSkinScrollBar::SetCursorProbe({[&] { return cursor; }, [&](const QPoint&) -> QWidget* { return f.bar; }});
    f.Move(QPoint(8, 120));
    EXPECT_EQ(f.bar->TrackState(), 2);
    EXPECT_EQ(f.bar->TrackHotPart(), 2);
    QTest::mousePress(f.bar, Qt::LeftButton, {}, QPoint(8, 120));
    EXPECT_EQ(f.bar->Action(), 4);
    EXPECT_EQ(f.Posted(), std::vector<unsigned>{10});  // pages report themselves
    EXPECT_EQ(f.bar->PressWaitMs(), 200);              // 100 ms pass and the first-pass pause
    // Ten more pages would be enough to reach the maximum of 90, where the thumb's top is at 159.
    // The upper bound below would then fail, so it proves that paging stopped by itself.
    for (int i = 0; i < 10; ++i)
        f.bar->onPressTick();
    EXPECT_EQ(f.bar->PressWaitMs(), 100);
    // The thumb's end has passed the cursor: it stopped there.
    int thumbBottom = f.bar->Layout().thumb.bottom - f.bar->BarRect().top;
    EXPECT_GE(thumbBottom, 120);
    EXPECT_LT(thumbBottom - 24, 120 + 1);
    QTest::mouseRelease(f.bar, Qt::LeftButton, {}, QPoint(8, 120));
    CSkinScrollBar::SetCursorProbe({});
}

TEST(ScrollBar, ThumbDragStepsUntilTheThumbIsUnderTheCursor)
{
    Fixture f;
    f.bar->SetRange(100, 10, 0);
    f.bar->SetPos(0);
    f.Posted();
    // At position 0 the thumb spans 17 to 41 within the bar, so this is its middle.
    QPoint onThumb(8, 17 + 12);
    f.Move(onThumb);
    EXPECT_EQ(f.bar->TrackHotPart(), 0);
    QTest::mousePress(f.bar, Qt::LeftButton, {}, onThumb);
    EXPECT_EQ(f.bar->Action(), 5);
    // A drag follows mouse moves, so the press repeat must not run beside it.
    EXPECT_FALSE(f.bar->PressActive());
    // Built by hand to state the held button: a move has no button of its own, but the left one is
    // among those down.
    QMouseEvent drag(QEvent::MouseMove, QPointF(8, 120), f.bar->mapToGlobal(QPointF(8, 120)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(f.bar, &drag);
    const Rect th = f.bar->Layout().thumb;
    // The layout is in host coordinates and the bar starts at y 20, so 20 is taken off to compare
    // with the drag point.
    EXPECT_LE(th.top - 20, 120);
    EXPECT_GE(th.bottom - 20, 120);
    auto posted = f.Posted();
    ASSERT_EQ(posted.size(), 1u);  // one message for the whole move
    EXPECT_EQ(posted[0], f.bar->GetPos());
    QTest::mouseRelease(f.bar, Qt::LeftButton, {}, QPoint(8, 120));
}

TEST(ScrollBar, TickEndsHotLooksWhenTheCursorLeft)
{
    Fixture f;
    f.bar->SetRange(100, 10, 0);
    f.Move(QPoint(8, 5));
    EXPECT_EQ(f.bar->Arrow1State(), 2);
    int asked = 0;
    CSkinScrollBar::SetCursorProbe({[&] {
                                        ++asked;
                                        return QPoint(-500, -500);
                                    },
                                    [](const QPoint&) -> QWidget* { return nullptr; }});
    f.bar->onTick();
    EXPECT_EQ(f.bar->Arrow1State(), 1);
    // With nothing hot, later ticks leave the cursor alone.
    f.bar->onTick();
    f.bar->onTick();
    // Only the first tick asked: it found the cursor away and ended the arrow's hot look, leaving
    // the later ticks nothing to check.
    EXPECT_EQ(asked, 1);
    CSkinScrollBar::SetCursorProbe({});
}

TEST(ScrollBar, PaintingArrowsThumbTrackAndLabels)
{
    Fixture f;
    RecordingCanvas rec(7, 12);
    f.bar->SetRange(5, 10, 0);  // not scrollable: a framed empty track, no arrows or thumb
    f.bar->DrawScrollBar(rec, false);
    for (const auto& op : rec.ops())
        EXPECT_NE(op.kind, RecordingCanvas::Kind::Blt);
    EXPECT_FALSE(rec.ops().empty());
    f.bar->SetRange(100, 10, 0);
    rec.clear();
    f.bar->DrawScrollBar(rec, true);
    int blts = 0;
    for (const auto& op : rec.ops())
        if (op.kind == RecordingCanvas::Kind::Blt)
            ++blts;
    EXPECT_EQ(blts, 5);  // two arrows and three thumb pieces
    f.bar->SetLabel(99999, -15, "abcd", 0x112233, 0);
    f.bar->SetLabel(-30, 0, "x", 0x112233, 1);
    rec.clear();
    f.bar->DrawScrollBar(rec, false);
    auto t = rec.texts();
    ASSERT_EQ(t.size(), 2u);
    // Half of the 17 px width is 8, and half of four 7 px characters is 14. The other offsets
    // count from the bar's corner: 20 - 15 = 5 for this top, 300 - 30 = 270 for the second label.
    EXPECT_EQ(t[0].rect.left, 300 + 8 - 14);  // centred over the bar's width
    EXPECT_EQ(t[0].rect.top, 5);
    EXPECT_EQ(t[1].rect.left, 270);
    // A hidden bar draws nothing at all, its labels included.
    f.bar->hide();
    rec.clear();
    f.bar->DrawScrollBar(rec, false);
    EXPECT_TRUE(rec.ops().empty());
}

TEST(ScrollBar, SliderGrooveAndScreenshot)
{
    Fixture f(true);
    f.bar->SetDrawStyle(3, 0xB2B2B2, 0x979797, 0, 0, 0xE5E5E5);
    f.bar->SetScrollSpeed(1, 100, 5, 3, 5, 100);
    f.bar->SetRange(19, 0, 4);
    f.bar->SetPos(8);
    EXPECT_TRUE(f.bar->IsHorizontal());
    RecordingCanvas rec;
    f.bar->DrawScrollBar(rec, true);
    // Margins a quarter of the height (5) above and below the groove, in the background colour.
    bool margin = false;
    // The rectangle starts at 0 although the bar sits at y 100 in the host: this drawing is in the
    // bar's own coordinates.
    for (const auto& op : rec.ops())
        if (op.kind == RecordingCanvas::Kind::Fill && op.c1 == 0xE5E5E5 && op.rect.top == 0 && op.rect.bottom == 5)
            margin = true;
    EXPECT_TRUE(margin);
    f.bar->SetLabel(99999, 19, "Quality: 8", 0x1E1414, 0);
    // A second host shows a slider and a list bar side by side for the picture. Nothing about
    // their look is checked here.
    Host shot;
    skintest::Backdrop(&shot, 300, 260, 0xE5E5E5);
    auto* slider = new CSkinScrollBar(&shot, 1063, 0, kSlider, 0xB2B2B2, 0x979797, 0, 0xE5E5E5);
    slider->SetDrawStyle(3, 0xB2B2B2, 0x979797, 0, 0, 0xE5E5E5);
    slider->setGeometry(20, 40, 200, 20);
    slider->SetRange(19, 0, 4);
    slider->SetPos(8);
    slider->SetFont("Arial", 12, 0, 700, false);
    slider->SetLabel(99999, -17, "Video Quality", 0x1E1414, 0);
    auto* list = new CSkinScrollBar(&shot, 1043, 0, kListBar, 0xB2B2B2, 0x979797, 0, 0);
    list->setGeometry(260, 10, 17, 230);
    list->SetRange(100, 20, 0);
    list->SetPos(30);
    shot.show();
    skintest::Screenshot(&shot, "scrollbars");
}
