// The list widget driven under the offscreen platform: cell drawing (recorded and grabbed), clicks and
// selection modes, hot cells, scrolling by bar, keys and wheel, dropped files, measuring and queued work.
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include <thread>

#include "skin/Canvas.h"
#include "tests/skin/listview/ListViewTestUtil.h"
#include "tests/support/TestEnv.h"

using namespace skin;
using namespace listtest;

namespace {

std::vector<RecordingCanvas::Op> TextsOf(const RecordingCanvas& dc, const std::string& text)
{
    std::vector<RecordingCanvas::Op> out;
    for (const auto& op : dc.texts())
        if (op.text == text)
            out.push_back(op);
    return out;
}

QRgb PixelAt(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

// Records a pass after a first one that measured the rows (a row whose height changes is laid out again).
void RecordPass(CVXListView* list, RecordingCanvas& dc)
{
    RecordingCanvas first(8, 16);
    list->PaintIt(first, 1, 0, 0);
    list->PaintIt(dc, 1, 0, 0);
}

}  // namespace

// ---- cell drawing

TEST(ListViewCells, TextTitlesMarkupAndStateTextsAreLaidOutByTheCursor)
{
    ListFixture f(2, true);
    f.list->SetListTypes({ITEMTYPE_TEXT, ITEMTYPE_PLAIN_TEXT, ITEMTYPE_STATE_TEXT, ITEMTYPE_TEXT});
    f.list->SetColumnTitles({"Size:", "", "", "Path:"});
    f.list->SetMarkupColours(0x111111, 0x2222AA, 0x333333);
    int r = f.list->AddNewItem();
    f.list->SetItemData(r, {"12 MB", "plain", "State", "$b/home/x"});
    RecordingCanvas dc(8, 16);
    RecordPass(f.list, dc);

    auto title = TextsOf(dc, "Size:");
    auto value = TextsOf(dc, "12 MB");
    ASSERT_EQ(title.size(), 1u);
    ASSERT_EQ(value.size(), 1u);
    // Title and value on one line, the value after the title's width plus the margin.
    EXPECT_EQ(value[0].rect.top, title[0].rect.top);
    EXPECT_EQ(value[0].rect.left, title[0].rect.left + 5 * 8 + 5);
    auto plain = TextsOf(dc, "plain");
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].rect.left, title[0].rect.left);
    EXPECT_GT(plain[0].rect.top, title[0].rect.top);
    // The markup picks the colour and is not drawn.
    auto path = TextsOf(dc, "/home/x");
    ASSERT_EQ(path.size(), 1u);
    EXPECT_EQ(path[0].c1, 0x2222AAu);
    EXPECT_TRUE(TextsOf(dc, "$b/home/x").empty());
    // State text in the state colour (default 0), and 5 pixels more below it.
    auto state = TextsOf(dc, "State");
    ASSERT_EQ(state.size(), 1u);
    EXPECT_EQ(path[0].rect.top - state[0].rect.top, f.list->GetLineHeight() + 5);
}

// In a narrow list a value whose first word does not fit beside its title starts on the next line at the line
// start, whole, instead of being split inside the word ("Unknow" / "n").
TEST(ListViewCells, AValueTooWideBesideItsTitleStartsTheNextLineWhole)
{
    ListFixture f(2, true, QSize(100, 240));
    f.list->SetListTypes({ITEMTYPE_TEXT, ITEMTYPE_TEXT});
    f.list->SetColumnTitles({"Audio:", "Size:"});
    int r = f.list->AddNewItem();
    f.list->SetItemData(r, {"Unknown", "1 MB"});
    RecordingCanvas dc(8, 16);
    RecordPass(f.list, dc);
    auto title = TextsOf(dc, "Audio:");
    auto value = TextsOf(dc, "Unknown");
    ASSERT_EQ(title.size(), 1u);
    ASSERT_EQ(value.size(), 1u) << "the value was split";
    EXPECT_EQ(value[0].rect.left, title[0].rect.left);
    EXPECT_GT(value[0].rect.top, title[0].rect.top);
    // The next cell goes below the moved value; a value that fits stays beside its title.
    auto size = TextsOf(dc, "Size:");
    auto sizeValue = TextsOf(dc, "1 MB");
    ASSERT_EQ(size.size(), 1u);
    ASSERT_EQ(sizeValue.size(), 1u);
    EXPECT_GT(size[0].rect.top, value[0].rect.top);
    EXPECT_EQ(sizeValue[0].rect.top, size[0].rect.top);
}

// Narrow lists: a title that wraps keeps its value off its lines (130 px), and a value one of whose words does
// not fit beside its title moves below it whole (180 px); no word is split and no two texts overlap.
TEST(ListViewCells, NarrowRowsWrapTitlesAndValuesWithoutSplittingWordsOrOverlapping)
{
    for (int width : {130, 180}) {
        ListFixture f(2, true, QSize(width, 240));
        f.list->SetListTypes({ITEMTYPE_TEXT_WORDS, ITEMTYPE_TEXT_WORDS});
        f.list->SetColumnTitles({"Start & End:", "Conversion Status:"});
        const std::string trim = "Start 00:00:00.00, Duration 00:00:10.00";
        f.list->SetItemData(f.list->AddNewItem(), {trim, "Converted OK."});
        // Lines as high as the list's own line height, as the real fonts measure them.
        RecordingCanvas first(8, f.list->GetLineHeight()), dc(8, f.list->GetLineHeight());
        f.list->PaintIt(first, 1, 0, 0);
        f.list->PaintIt(dc, 1, 0, 0);
        const auto texts = dc.texts();
        ASSERT_FALSE(texts.empty());
        for (std::size_t i = 0; i < texts.size(); ++i)
            for (std::size_t j = i + 1; j < texts.size(); ++j) {
                const Rect& a = texts[i].rect;
                const Rect& b = texts[j].rect;
                const bool apart = a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
                EXPECT_TRUE(apart) << width << ": '" << texts[i].text << "' overlaps '" << texts[j].text << "'";
            }
        // The trim text's words are drawn whole, in order.
        const std::vector<std::string> words{"Start", "00:00:00.00,", "Duration", "00:00:10.00"};
        std::vector<std::string> drawn;
        for (const auto& t : texts) {
            if (t.text == "Start & End:" || t.text == "Converted OK." || t.text.find("Conversion") == 0 ||
                t.text == "Status:")
                continue;
            for (std::size_t at = 0; at < t.text.size();) {
                const std::size_t end = std::min(t.text.find(' ', at), t.text.size());
                drawn.push_back(t.text.substr(at, end - at));
                at = end + 1;
            }
        }
        EXPECT_EQ(drawn, words) << width;
        EXPECT_EQ(TextsOf(dc, "Converted OK.").size(), 1u) << width;
    }
}

TEST(ListViewCells, RatingsBoxesAndHotPicturesAreDrawnAndRecorded)
{
    ListFixture f(3, true);
    f.list->SetRatingBitmaps(437, 438);
    f.list->SetListTypes({ITEMTYPE_RATING, ITEMTYPE_BOX_TEXT_INLINE, ITEMTYPE_BOX_TEXT_INLINE, ITEMTYPE_BOX_TEXT,
                          ITEMTYPE_BITMAP_ITEM, ITEMTYPE_BITMAP_ITEM});
    auto* pic1 = new CListBitmapItem;
    pic1->bitmaps[0] = SolidBitmap(20, 10, 0x00FF00);
    pic1->flags = LBI_UNLOAD_BITMAPS | LBI_CONTINUE_RIGHT;
    auto* pic2 = new CListBitmapItem;
    pic2->bitmaps[0] = SolidBitmap(20, 10, 0x0000FF);
    pic2->flags = LBI_UNLOAD_BITMAPS;
    const struct {
        const char* rating;
        const char* text;
        int stars;
    } ratings[] = {{"67.5 12", "68% (12 votes)", 3},
                   {"70 1", "70% (1 vote)", 4},
                   {"130 5", "100% (5 votes)", 5},
                   {"40", "40%", 2}};
    for (const auto& rt : ratings) {
        int r = f.list->AddNewItem();
        f.list->SetItemData(r, {rt.rating, "Play", "Stop", "$DDelete", std::monostate{}, std::monostate{}});
    }
    f.list->SetItemData(0, {"67.5 12", "Play", "Stop", "$DDelete", pic1, pic2});
    f.list->resize(300, 600);
    RecordingCanvas dc(8, 16);
    RecordPass(f.list, dc);

    for (const auto& rt : ratings)
        EXPECT_EQ(TextsOf(dc, rt.text).size(), 1u) << rt.text;
    int blits = 0;
    for (const auto& op : dc.ops())
        blits += op.kind == RecordingCanvas::Kind::Blt;
    EXPECT_EQ(blits, 4 * 5);  // five stars per rating

    // Inline boxes side by side; the dimmed box on its own line is no hot cell; two hot pictures side by side.
    std::vector<CVXListView::HotCell> row0;
    for (const auto& h : f.list->HotCells())
        if (h.row == 0)
            row0.push_back(h);
    ASSERT_EQ(row0.size(), 4u);
    EXPECT_EQ(row0[0].col, 1);
    EXPECT_EQ(row0[1].col, 2);
    EXPECT_EQ(row0[1].rect.left - row0[0].rect.left, 140 + 5);
    EXPECT_EQ(row0[1].rect.top, row0[0].rect.top);
    EXPECT_EQ(row0[2].col, 4);
    EXPECT_EQ(row0[3].col, 5);
    EXPECT_EQ(row0[3].rect.left - row0[2].rect.left, 20 + 5 + 2);
    EXPECT_EQ(TextsOf(dc, "Delete").size(), 4u);
    EXPECT_GT(TextsOf(dc, "Delete")[0].rect.top, row0[0].rect.top - f.list->pos().y());
}

TEST(ListViewCells, GrabbedImageShowsPicturesColourKeyAndRowLooks)
{
    ListFixture f(2, false);
    f.list->SetItemHeight(2000, 60);
    f.list->SetImageArea(0, 0, 40, 30, 0);
    f.list->SetColours(0xFFFFFF, 0xE5E5E5, 0x412D2D, 0x6E6464, 0x2D2D2D, 0x2D2D2D, 0xFFFFFF, 0xFFFFFF, 0x8C8C8C,
                       0xB4B4B4, 0xA0A0A0, 0x909090, 0xC0C0C0, 0xC0C0C0);
    f.list->SetHighlightItem(-1, 0xFFC600);
    f.list->SetListTypes({ITEMTYPE_BITMAP_AUTOFREE, ITEMTYPE_BITMAP_BMI, ITEMTYPE_HIDDEN_VALUE});
    // Row 0: a green picture; row 1: a red picture with the colour key (red is see-through).
    auto* keyed = new CListBitmapItem;
    keyed->bitmaps[0] = SolidBitmap(8, 8, 0xFF0000);
    keyed->flags = LBI_RED_TRANSPARENT | LBI_UNLOAD_BITMAPS;
    int r0 = f.list->AddNewItem();
    f.list->SetItemData(r0, {SolidBitmap(8, 8, 0x00FF00), std::monostate{}, std::intptr_t(0)});
    int r1 = f.list->AddNewItem();
    f.list->SetItemData(r1, {std::monostate{}, keyed, std::intptr_t(1)});
    f.list->SetItemSelected(1, true);
    QImage img = f.Paint();
    // Row 0's picture box starts at (margin + border, margin + border) and is 40 x 30.
    EXPECT_EQ(PixelAt(img, 6 + 20, 6 + 15), 0x00FF00u);
    // Row 1 (selected): its keyed picture shows the box's fill (the background) instead of red.
    const int y1 = 60 + 1;
    const int keyedX = 6 + 40 + 2 + 5 + 40 + 2 + 5;  // after the empty type-4 box
    QRgb px = PixelAt(img, keyedX + 20, y1 + 5 + 15);
    EXPECT_NE(px, 0xFF0000u);
    // Selected rows are filled with the highlight colour (0x00BBGGRR 0xFFC600 is RGB 00 C6 FF).
    EXPECT_EQ(PixelAt(img, 290, y1 + 30), 0x00C6FFu);
}

// ---- input

TEST(ListViewInput, ClicksSelectByModeAndReachTheOwner)
{
    ListFixture f(2, false);
    f.TextRows(7);
    auto sel = [&] {
        std::vector<int> s;
        for (int r = 0; r < f.list->GetItemCount(); ++r)
            if (f.list->IsItemSelected(r))
                s.push_back(r);
        return s;
    };
    QTest::mouseClick(f.list, Qt::LeftButton, {}, f.RowPoint(2));
    EXPECT_EQ(sel(), (std::vector<int>{2}));
    EXPECT_EQ(f.list->GetClickedFlag(), 1);
    QTest::mouseClick(f.list, Qt::LeftButton, Qt::ShiftModifier, f.RowPoint(5));
    EXPECT_EQ(sel(), (std::vector<int>{2, 3, 4, 5}));
    EXPECT_EQ(f.list->GetAnchorItem(), 2);
    EXPECT_EQ(f.list->GetLastToggledItem(), 5);
    QTest::mouseClick(f.list, Qt::LeftButton, Qt::ControlModifier, f.RowPoint(3));
    EXPECT_EQ(sel(), (std::vector<int>{2, 4, 5}));
    EXPECT_EQ(f.list->GetAnchorItem(), 3);
    QTest::mouseClick(f.list, Qt::RightButton, Qt::ControlModifier, f.RowPoint(4));
    EXPECT_EQ(sel(), (std::vector<int>{4}));

    // Ctrl double click: one toggle from the press, none from the double click.
    f.dlg.calls.clear();
    QTest::mouseClick(f.list, Qt::LeftButton, Qt::ControlModifier, f.RowPoint(6));
    QTest::mouseDClick(f.list, Qt::LeftButton, Qt::ControlModifier, f.RowPoint(6));
    int presses = 0, dbl = 0;
    for (const auto& c : f.dlg.calls) {
        presses += c.what == "press";
        dbl += c.what == "dblclick";
    }
    EXPECT_EQ(dbl, 1);
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(f.list->IsItemSelected(6));
    EXPECT_EQ(f.dlg.calls.back().what, "dblclick");

    // Below the last row: the press still reaches the owner; no selection change, clicked flag clear.
    f.dlg.calls.clear();
    f.list->ClearClickedFlag();
    const QPoint below(100, 235);
    QTest::mouseClick(f.list, Qt::LeftButton, {}, below);
    ASSERT_EQ(f.dlg.calls.size(), 1u);
    EXPECT_EQ(f.dlg.calls[0].p, below + f.list->pos());
    EXPECT_EQ(f.dlg.calls[0].b, int(MK_LBUTTON));
    EXPECT_EQ(f.list->GetClickedFlag(), 0);
    EXPECT_TRUE(f.list->IsItemSelected(6));

    // Rows removed since the last paint: the stale rectangle selects nothing.
    f.list->RemoveItem(6);
    f.list->RemoveItem(5);
    f.list->SelectNone();
    f.list->SetItemSelected(1, true);
    QTest::mouseClick(f.list, Qt::LeftButton, {}, QPoint(100, 6 * 30 + 10));
    EXPECT_EQ(f.list->GetClickedFlag(), 0);
    EXPECT_EQ(f.list->GetSelectedCount(), 1);
    EXPECT_TRUE(f.list->IsItemSelected(1));

    // Locked input: nothing reaches the owner, nothing changes; a resize clears the lock.
    f.list->SetInputLocked(true);
    f.dlg.calls.clear();
    QTest::mouseClick(f.list, Qt::LeftButton, {}, f.RowPoint(0));
    QTest::mouseMove(f.list, f.RowPoint(1));
    EXPECT_TRUE(f.dlg.calls.empty());
    EXPECT_FALSE(f.list->IsItemSelected(0));
    f.list->resize(310, 240);
    EXPECT_FALSE(f.list->IsInputLocked());

    // Extra buttons go to the owner in list coordinates.
    QTest::mousePress(f.list, Qt::XButton1, {}, QPoint(7, 9));
    ASSERT_FALSE(f.dlg.calls.empty());
    EXPECT_EQ(f.dlg.calls.back().what, "xbutton");
    EXPECT_EQ(f.dlg.calls.back().p, QPoint(7, 9));
}

TEST(ListViewInput, SingleModeCurrentRowFollowsTheMouseAndTheTimerClearsIt)
{
    ListFixture f(1, false);
    f.TextRows(4);
    QTest::mouseMove(f.list, f.RowPoint(2));
    EXPECT_EQ(f.list->GetClickedItem(), 2);
    EXPECT_EQ(f.list->GetClickedFlag(), 1);
    CVXListView::SetCursorProbe({[] { return QPoint(-500, -500); }, [](const QPoint&) { return nullptr; }});
    f.list->onTimerTick();
    CVXListView::SetCursorProbe({});
    EXPECT_EQ(f.list->GetClickedItem(), -1);
    EXPECT_EQ(f.list->GetClickedFlag(), 0);
}

// The hover timer asked the display for the cursor three times a second in every shown list, idle or not.
TEST(ListViewInput, TheHoverTimerAsksForTheCursorOnlyUntilItHasSeenItLeave)
{
    ListFixture f(1, false);
    f.TextRows(4);
    int asked = 0;
    CVXListView::SetCursorProbe({[&] {
                                     ++asked;
                                     return QPoint(-500, -500);
                                 },
                                 [](const QPoint&) { return nullptr; }});
    f.list->onTimerTick();
    EXPECT_EQ(asked, 1) << "the first tick looks";
    for (int i = 0; i < 3; ++i)
        f.list->onTimerTick();
    EXPECT_EQ(asked, 1) << "the cursor was seen outside and has not come back";
    QTest::mouseMove(f.list, f.RowPoint(2));
    EXPECT_EQ(f.list->GetClickedItem(), 2);
    f.list->onTimerTick();
    EXPECT_EQ(asked, 2) << "the mouse came back";
    EXPECT_EQ(f.list->GetClickedItem(), -1) << "and left again";
    f.list->onTimerTick();
    EXPECT_EQ(asked, 2);
    CVXListView::SetCursorProbe({});
}

TEST(ListViewInput, HotCellsArmOnAnyPressAndFireOnALeftReleaseInside)
{
    ListFixture f(3, true);
    f.list->SetListTypes({ITEMTYPE_BOX_TEXT, ITEMTYPE_BOX_TEXT});
    int r = f.list->AddNewItem();
    f.list->SetItemData(r, {"Unsubscribe", "Other"});
    f.Paint();
    auto cells = f.list->HotCells();
    ASSERT_EQ(cells.size(), 2u);
    auto centre = [&](int i) {
        const Rect& c = cells[i].rect;
        return QPoint((c.left + c.right) / 2, (c.top + c.bottom) / 2) - f.list->pos();
    };
    auto buttons = [&] {
        std::vector<std::pair<int, int>> b;
        for (const auto& c : f.dlg.calls)
            if (c.what == "button")
                b.emplace_back(c.a, c.b);
        return b;
    };
    struct Step {
        const char* name;
        std::function<void()> run;
        std::vector<std::pair<int, int>> want;
    } steps[] = {
        {"press and release inside", [&] { QTest::mouseClick(f.list, Qt::LeftButton, {}, centre(0)); }, {{0, 0}}},
        {"right press then left release",
         [&] {
             QTest::mousePress(f.list, Qt::RightButton, {}, centre(0));
             QTest::mouseRelease(f.list, Qt::RightButton, {}, centre(0));
             QTest::mouseRelease(f.list, Qt::LeftButton, {}, centre(0));
         },
         {{0, 0}}},
        {"drag off before release",
         [&] {
             QTest::mousePress(f.list, Qt::LeftButton, {}, centre(0));
             QTest::mouseRelease(f.list, Qt::LeftButton, {}, QPoint(5, 200));
         },
         {}},
        {"second box while the first still looks pressed",
         [&] {
             QTest::mouseClick(f.list, Qt::LeftButton, {}, centre(0));
             QTest::mouseClick(f.list, Qt::LeftButton, {}, centre(1));
         },
         {{0, 0}}},
        {"after two timer ticks the second box presses",
         [&] {
             f.list->onTimerTick();
             f.list->onTimerTick();
             QTest::mouseClick(f.list, Qt::LeftButton, {}, centre(1));
         },
         {{0, 1}}},
    };
    for (auto& s : steps) {
        f.dlg.calls.clear();
        f.list->onTimerTick();
        f.list->onTimerTick();
        s.run();
        EXPECT_EQ(buttons(), s.want) << s.name;
    }
}

// ---- scrolling

TEST(ListViewScroll, BarKeysAndWheelMoveTheFirstRow)
{
    ListFixture f(2, false);
    f.list->SetItemHeight(2000, 40);
    f.list->SetScrollUnitsPerItem(16);
    f.list->SetScrollStep(8);
    f.list->SetListTypes({ITEMTYPE_TEXT});
    for (int i = 0; i < 50; ++i)
        f.list->SetItemData(f.list->AddNewItem(), {"row"});
    f.list->UpdateScrollRange();
    ASSERT_TRUE(f.bar->IsScrollable());
    auto settle = [&] {
        f.bar->onTick();
        QApplication::processEvents();
        f.Paint();
        return f.list->GetScrollPos();
    };
    struct Case {
        const char* name;
        std::function<void()> act;
        int delta;  // expected change of the position
    } cases[] = {
        {"Down key", [&] { QTest::keyClick(f.list, Qt::Key_Down); }, 8},
        {"Up key", [&] { QTest::keyClick(f.list, Qt::Key_Up); }, -8},
        {"wheel down one notch",
         [&] {
             QWheelEvent w(QPointF(50, 50), f.list->mapToGlobal(QPointF(50, 50)), {}, QPoint(0, -120), Qt::NoButton,
                           {}, Qt::NoScrollPhase, false);
             QApplication::sendEvent(f.list, &w);
         },
         8},
        {"horizontal wheel",
         [&] {
             QWheelEvent w(QPointF(50, 50), f.list->mapToGlobal(QPointF(50, 50)), {}, QPoint(-120, 0), Qt::NoButton,
                           {}, Qt::NoScrollPhase, false);
             QApplication::sendEvent(f.list, &w);
         },
         0},
        {"touchpad quarter notches add up",
         [&] {
             for (int i = 0; i < 4; ++i) {
                 QWheelEvent w(QPointF(50, 50), f.list->mapToGlobal(QPointF(50, 50)), {}, QPoint(0, -30),
                               Qt::NoButton, {}, Qt::NoScrollPhase, false);
                 QApplication::sendEvent(f.list, &w);
             }
         },
         8},
        {"bar position", [&] { f.bar->SetPos(200); }, 200 - 16},
    };
    int pos = settle();
    for (auto& c : cases) {
        c.act();
        int now = settle();
        EXPECT_EQ(now - pos, c.delta) << c.name;
        pos = now;
    }
    // Fixed mode: 16 units a row, so position 200 is row 12 with half of it hidden.
    EXPECT_EQ(f.list->GetFirstVisibleRow(), 12);
    auto rects = f.list->VisibleRowRects();
    EXPECT_EQ(rects[0].top, f.list->pos().y() + 1);
    EXPECT_EQ(rects[1].top, f.list->pos().y() + 1 - 20 + 40);

    // Other keys are left to the dialog.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QApplication::sendEvent(f.list, &other);
    EXPECT_FALSE(other.isAccepted());
    QKeyEvent page(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    QApplication::sendEvent(f.list, &page);
    EXPECT_TRUE(page.isAccepted());
}

TEST(ListViewScroll, PerItemRowsAreMeasuredAndTheRangeFollows)
{
    ListFixture f(2, true, QSize(300, 200));
    f.list->SetListTypes({ITEMTYPE_PLAIN_TEXT});
    std::string longText(400, 'x');
    for (int i = 0; i < 6; ++i)
        f.list->SetItemData(f.list->AddNewItem(), {std::string_view(longText)});
    EXPECT_EQ(f.list->GetTotalHeight(), 6 * 40);
    f.list->RecalcItemHeights();
    f.Paint();
    const int h = f.list->GetItemHeight(0);
    EXPECT_GT(h, 40);
    EXPECT_EQ(f.list->GetTotalHeight(), 6 * h);
    EXPECT_TRUE(f.bar->IsScrollable());
    EXPECT_EQ(f.bar->GetMax(), static_cast<unsigned>(6 * h - (200 - 2)));  // the rows area is inside the border
}

// A long list is measured as its rows show, not whole (a card folder of 300,000 files took the window away
// for most of a minute): a paint measures the rows it paints, writing each offset a few times at most; the
// rows at the end are measured when the list is scrolled there, and the bar then reaches the last row.
TEST(ListViewScroll, ALongListIsMeasuredAsItsRowsShow)
{
    ListFixture f(2, true, QSize(300, 200));
    f.list->SetListTypes({ITEMTYPE_PLAIN_TEXT});
    constexpr int kRows = 3000;
    static_assert(kRows > skin::CVXListView::kMeasureAllRows);
    const std::string twoLines(120, 'x');
    for (int i = 0; i < kRows; ++i)
        f.list->SetItemData(f.list->AddNewItem(), {std::string_view(i % 2 ? twoLines : std::string("short"))});
    const std::uint64_t before = f.list->OffsetsWritten();
    f.list->RecalcItemHeights();
    f.Paint();
    EXPECT_LE(f.list->OffsetsWritten() - before, 4u * kRows);

    const int tall = f.list->GetItemHeight(1);
    ASSERT_GT(tall, 40) << "the long rows shown were measured";
    EXPECT_EQ(f.list->GetItemHeight(0), 40);
    EXPECT_EQ(f.list->GetItemHeight(kRows - 1), 40) << "a row never shown was measured";
    EXPECT_EQ(f.bar->GetMax(), static_cast<unsigned>(f.list->GetTotalHeight() - (200 - 2)));

    // To the end: the rows there are measured, and the list stays at its end while they grow.
    for (int i = 0; i < 5; ++i) {
        f.bar->SetPos(f.bar->GetMax());
        QApplication::processEvents();
        f.Paint();
    }
    EXPECT_EQ(f.list->GetItemHeight(kRows - 1), tall);
    EXPECT_EQ(f.bar->GetMax(), static_cast<unsigned>(f.list->GetTotalHeight() - (200 - 2)));
    EXPECT_EQ(f.bar->GetPos(), f.bar->GetMax());
    const auto rects = f.list->VisibleRowRects();
    ASSERT_FALSE(rects.empty());
    EXPECT_EQ(f.list->GetFirstVisibleRow() + static_cast<int>(rects.size()), kRows) << "the last row shows";
}

// Rows only slightly taller than the rows area below a header strip: the bar scrolls to the last row's bottom.
TEST(ListViewScroll, AListWithAHeaderScrollsToItsLastRow)
{
    ListFixture f(1, true, QSize(300, 318));
    f.list->SetSelectionMode(1, 1, 0, 1);
    // The bar moves below the header strip at once.
    EXPECT_EQ(f.bar->geometry(), QRect(320, 30 + 32, f.bar->GetArrowWidth(), 318 - 32));
    f.list->SetMinItemHeight(105);
    f.list->SetListTypes({ITEMTYPE_PLAIN_TEXT});
    for (int i = 0; i < 3; ++i)
        f.list->SetItemData(f.list->AddNewItem(), {"save"});
    f.list->RecalcItemHeights();
    f.Paint();
    ASSERT_EQ(f.list->GetTotalHeight(), 3 * 105);
    ASSERT_TRUE(f.bar->IsScrollable());
    const int rowsArea = 318 - 32 - 2;
    EXPECT_EQ(f.bar->GetMax(), static_cast<unsigned>(3 * 105 - rowsArea));
    f.bar->SetPos(f.bar->GetMax());
    QApplication::processEvents();
    f.Paint();
    const auto rects = f.list->VisibleRowRects();
    ASSERT_FALSE(rects.empty());
    EXPECT_EQ(f.list->GetFirstVisibleRow() + static_cast<int>(rects.size()), 3);
    // The last row ends at the rows area's bottom, inside the border.
    EXPECT_EQ(rects.back().bottom, f.list->pos().y() + 318 - 1);
}

TEST(ListViewScroll, QueuedWorkerOperationsKeepTheirOrder)
{
    ListFixture f(2, false);
    f.list->SetItemHeight(2000, 40);
    f.list->SetScrollUnitsPerItem(16);
    f.list->SetListTypes({ITEMTYPE_TEXT});
    for (int i = 0; i < 40; ++i)
        f.list->SetItemData(f.list->AddNewItem(), {"row"});
    f.list->UpdateScrollRange();
    f.bar->SetPos(160);
    QApplication::processEvents();
    std::thread worker([&] {
        f.list->SaveScrollPos();
        f.list->DeleteAllItems();
        for (int i = 0; i < 40; ++i)
            f.list->SetItemData(f.list->AddNewItem(), {"again"});
        f.list->UpdateScrollRange();
        f.list->RestoreScrollPos();
    });
    worker.join();
    QApplication::processEvents();
    f.bar->onTick();
    QApplication::processEvents();
    EXPECT_EQ(f.bar->GetPos(), 160u);
    EXPECT_EQ(f.list->GetScrollPos(), 160);
}

// ---- drops

TEST(ListViewDrops, LocalFilesAreDeliveredWithTheMoreFlagAfterTheDrop)
{
    ListFixture f(2, false);
    zvtest::TempDir dir;
    std::string deep = dir.str();
    while (deep.size() < 300)
        deep += "/folder_with_a_long_name";
    std::vector<std::pair<std::string, bool>> got;
    f.list->SetDropFilesCallback([&](const std::string& p, bool more) { got.emplace_back(p, more); });
    auto* md = new QMimeData;
    md->setUrls({QUrl::fromLocalFile("/tmp/a.avi"), QUrl("http://example.invalid/b.avi"),
                 QUrl::fromLocalFile(QString::fromStdString(deep + "/c.mp3")), QUrl::fromLocalFile("/tmp/d e.jpg")});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, md, Qt::LeftButton, {});
    QApplication::sendEvent(f.list, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, md, Qt::LeftButton, {});
    QApplication::sendEvent(f.list, &drop);
    EXPECT_TRUE(got.empty());  // delivered after the drop returns
    QApplication::processEvents();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], std::make_pair(std::string("/tmp/a.avi"), true));
    EXPECT_EQ(got[1], std::make_pair(deep + "/c.mp3", true));  // never cut
    EXPECT_EQ(got[2], std::make_pair(std::string("/tmp/d e.jpg"), false));
    delete md;

    auto* web = new QMimeData;
    web->setUrls({QUrl("http://example.invalid/x")});
    QDragEnterEvent enterWeb(QPoint(10, 10), Qt::CopyAction, web, Qt::LeftButton, {});
    QApplication::sendEvent(f.list, &enterWeb);
    EXPECT_FALSE(enterWeb.isAccepted());
    delete web;
}

// ---- sorting through the widget

TEST(ListViewSort, SortingKeepsTheSelectionOnItsRowsAndUpdatesTheRange)
{
    ListFixture f(2, false);
    f.list->SetItemHeight(2000, 40);
    f.list->SetListTypes({ITEMTYPE_TEXT});
    for (const char* t : {"delta", "alpha", "charlie", "bravo", "echo", "foxtrot", "golf", "hotel"})
        f.list->SetItemData(f.list->AddNewItem(), {t});
    f.Paint();
    QTest::mouseClick(f.list, Qt::LeftButton, {}, f.RowPoint(0));  // "delta"
    EXPECT_EQ(f.list->SortItems(0, 0, 0), 0);
    QApplication::processEvents();
    EXPECT_EQ(f.list->GetFirstSelectedItem(), 3);
    EXPECT_EQ(f.list->GetSubItemText(3, 0), "delta");
    EXPECT_EQ(f.list->GetClickedItem(), 3);
    EXPECT_EQ(f.list->SortItems(1, 0, 0), 0);
    EXPECT_EQ(f.list->GetSubItemText(f.list->GetFirstSelectedItem(), 0), "delta");
}

TEST(ListViewPaint, EmptyListShowsItsTextWithAShadow)
{
    ListFixture f(2, false);
    f.list->SetEmptyText("No Items", 0);
    RecordingCanvas dc(8, 16);
    f.list->PaintIt(dc, 1, 0, 0);
    auto t = TextsOf(dc, "No Items");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].rect.top, t[1].rect.top + 1);
    EXPECT_EQ(t[0].c1, 0xFFFFFFu);  // the line colour's shadow first
    f.list->hide();
    EXPECT_EQ(f.list->PaintIt(dc, 1, 0, 0), -2);
}

TEST(ListViewPaint, DialogPainterRecordsTheSameHitRectanglesAndTheHeaderMovesRowsDown)
{
    ListFixture f(2, false);
    f.list->SetSelectionMode(2, 0, 0, 1);  // header strip
    f.list->SetItemHeight(2000, 40);
    f.list->SetListTypes({ITEMTYPE_BOX_TEXT});
    for (int i = 0; i < 3; ++i)
        f.list->SetItemData(f.list->AddNewItem(), {"Box"});
    RecordingCanvas own(8, 16), dialog(8, 16);
    f.list->PaintIt(own, 1, 0, 0);
    auto ownRects = f.list->VisibleRowRects();
    f.list->PaintIt(dialog, 0, 0, 0);
    auto dialogRects = f.list->VisibleRowRects();
    ASSERT_EQ(ownRects.size(), 3u);
    EXPECT_EQ(ownRects, dialogRects);
    EXPECT_EQ(ownRects[0].top, f.list->pos().y() + 32 + 1);  // below the header strip and the border
    EXPECT_EQ(ownRects[1].top, ownRects[0].top + 40);
    EXPECT_EQ(f.list->GetVisibleItemCount(), (240 - 32) / 40);
}

TEST(ListViewPaint, APictureAtTheAddressOfAFreedOneIsDrawnAnew)
{
    ListFixture f(2, false);
    f.list->SetItemHeight(2000, 60);
    f.list->SetImageArea(0, 0, 40, 30, 0);
    f.list->SetListTypes({ITEMTYPE_BITMAP_AUTOFREE});
    int r = f.list->AddNewItem();
    f.list->SetItemData(r, {SolidBitmap(8, 8, 0x00FF00)});
    EXPECT_EQ(PixelAt(f.Paint(), 26, 21), 0x00FF00u);
    // The cell is released (the picture unloaded) and the allocator may hand the same address out again.
    for (int round = 0; round < 3; ++round) {
        f.list->FreeSubItem(r, 0);
        const unsigned colour = round % 2 ? 0x00FF00 : 0x0000FF;
        f.list->SetItemData(r, {SolidBitmap(8, 8, colour)});
        EXPECT_EQ(PixelAt(f.Paint(), 26, 21), colour) << round;
    }
}

TEST(ListViewInput, EachSelectionModeTreatsAClickItsOwnWay)
{
    struct Case {
        int mode;
        int current;   // after a click on row 1
        int selected;  // rows selected afterwards
        int clicked;
    } cases[] = {{0, 1, 0, 1}, {1, 1, 0, 1}, {2, 1, 1, 1}, {3, -1, 0, 0}};
    for (const auto& c : cases) {
        ListFixture f(c.mode, false);
        f.TextRows(3);
        QTest::mouseClick(f.list, Qt::LeftButton, {}, f.RowPoint(1));
        EXPECT_EQ(f.list->GetClickedItem(), c.current) << "mode " << c.mode;
        EXPECT_EQ(f.list->GetSelectedCount(), c.selected) << "mode " << c.mode;
        EXPECT_EQ(f.list->GetClickedFlag(), c.clicked) << "mode " << c.mode;
        ASSERT_EQ(f.dlg.calls.size(), 1u) << "mode " << c.mode;  // the owner hears every press
    }
}
