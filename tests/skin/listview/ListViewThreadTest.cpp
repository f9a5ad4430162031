// A worker fills, changes, removes and sorts rows while the GUI thread paints (into a recording canvas and
// the real widget), clicks, moves and scrolls. Built and run under ThreadSanitizer by `make tsan`.
#include <gtest/gtest.h>

#include <QTest>

#include <atomic>
#include <thread>

#include "tests/skin/listview/ListViewTestUtil.h"

using namespace skin;
using namespace listtest;

TEST(ListViewThreads, WorkerChangesRowsWhileTheGuiPaintsClicksAndScrolls)
{
    ListFixture f(2, true);
    // The order of types here fixes the order of the cells in each SetItemData call below, from
    // the text in column 0 to the wrapping state text in column 5.
    f.list->SetListTypes({ITEMTYPE_TEXT, ITEMTYPE_BITMAP_AUTOFREE, ITEMTYPE_BITMAP_ITEM, ITEMTYPE_HIDDEN_VALUE,
                          ITEMTYPE_BOX_TEXT, ITEMTYPE_STATE_TEXT_WORDS});
    f.list->SetColumnTitles({"Name:", "", "", "", "", ""});
    std::atomic<bool> done{false};
    std::atomic<int> rounds{0};
    std::thread worker([&] {
        for (int round = 0; round < 25; ++round) {
            for (int i = 0; i < 30; ++i) {
                int r = f.list->AddNewItem();
                // Every row gets its own item and pictures, so no two rows hold the same bitmap.
                auto* item = new CListBitmapItem;
                item->bitmaps[0] = SolidBitmap(6, 6, 0x00FF00);
                item->flags = LBI_UNLOAD_BITMAPS;
                // 7919 % 101 is 41, so round 0 gives "row 0", "row 41", "row 82", "row 22":
                // distinct names within a round, in an order that leaves the sort real work.
                std::string name = "row " + std::to_string((i * 7919 + round) % 101);
                f.list->SetItemData(r, {std::string_view(name), SolidBitmap(4, 4, 0xFF0000), item, std::intptr_t(i),
                                        "Press", "state text that wraps between words"});
            }
            for (int k = 0; k < 8; ++k) {
                // Read again on each pass because removal shrinks the list: in round 0, k = 7 sees
                // 23 rows and removes row 35 % 23 = 12.
                int n = f.list->GetItemCount();
                if (n > 0)
                    f.list->RemoveItem((k * 5) % n);
            }
            f.list->SetItemSelected(3, true);
            // The walk keeps its position in the list, not here, and clicks on the GUI thread can
            // change the selection between two steps.
            for (int r = f.list->GetFirstSelectedItem(); r != -1; r = f.list->GetNextSelectedItem())
                f.list->SetSubItemData(r, 0, "selected");
            f.list->SortItems(round % 2, 0, 0);
            f.list->SaveScrollPos();
            f.list->RecalcItemHeights();
            f.list->RestoreScrollPos();
            {
                auto g = f.list->Lock();  // a caller reading an owned cell keeps the lock while it uses it
                if (f.list->GetItemCount() > 0 && f.list->GetSubItemBitmap(0, 1))
                    (void)f.list->GetSubItemItem(0, 2);
            }
            // Clears after rounds 5, 11, 17 and 23, so round 24 still leaves 30 - 8 = 22 rows for
            // the checks at the end.
            if (round % 6 == 5)
                f.list->DeleteAllItems();
            rounds.store(round + 1);
        }
        done.store(true);
    });
    int passes = 0;
    // At least five passes run even if the worker finishes first, which covers all five click
    // heights, 25 to 145.
    while (!done.load() || passes < 5) {
        RecordingCanvas dc(8, 16);
        f.list->PaintIt(dc, 1, 0, 0);
        RecordingCanvas dialogDc(8, 16);
        f.list->PaintIt(dialogDc, 0, 0, 0);
        f.list->grab();
        QTest::mouseClick(f.list, Qt::LeftButton, Qt::ShiftModifier, QPoint(60, 25 + (passes % 5) * 30));
        QTest::mouseMove(f.list, QPoint(80, 10 + (passes % 7) * 25));
        f.bar->SetPos(static_cast<unsigned>((passes * 37) % 400));
        // The tick handlers are called directly, so each pass runs them without waiting for a
        // timer.
        f.bar->onTick();
        f.list->onTimerTick();
        QApplication::processEvents();
        ++passes;
    }
    // After the join only this thread touches the list, so the count and selection stay put during
    // the checks.
    worker.join();
    QApplication::processEvents();
    EXPECT_EQ(rounds.load(), 25);
    // The list is whole afterwards: every row readable, every selected row exists.
    for (int r = 0; r < f.list->GetItemCount(); ++r)
        EXPECT_TRUE(f.list->GetSubItemText(r, 0).has_value());
    for (int r = f.list->GetFirstSelectedItem(); r != -1; r = f.list->GetNextSelectedItem())
        EXPECT_LT(r, f.list->GetItemCount());
}
