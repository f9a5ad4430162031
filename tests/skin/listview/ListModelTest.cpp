// The list's row store: cells by column type, ownership, selection, heights, removal, finding and sorting.
#include <FreeImage.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "skin/ListModel.h"

using namespace skin;

namespace {

// Counts every release of an owned value; frees them at the end, so that no address comes back meanwhile.
struct ReleaseCounter {
    std::map<const void*, int> unloads;
    std::map<const void*, int> deletes;
    ReleaseCounter()
    {
        // The hooks stand in for the real release: they count the pointer and leave the memory
        // alone. They capture `this`, so a test declares the counter before its ListModel; the
        // list is then destroyed first, while the hooks still have a live counter to write to.
        SetListReleaseHooks({[this](FIBITMAP* b) { ++unloads[b]; }, [this](CListBitmapItem* i) { ++deletes[i]; }});
    }
    ~ReleaseCounter()
    {
        // The hooks go first, because they point into this object. The maps then double as the
        // list of what to free, one entry per address however high its count.
        SetListReleaseHooks({});
        for (auto& [p, n] : unloads)
            FreeImage_Unload(static_cast<FIBITMAP*>(const_cast<void*>(p)));
        for (auto& [p, n] : deletes)
            delete static_cast<const CListBitmapItem*>(p);
    }
    // Looks the address up with count and at, since operator[] would add an entry and the
    // destructor would then free a value that was never released.
    int unloaded(const void* p) const { return unloads.count(p) ? unloads.at(p) : 0; }
    int deleted(const void* p) const { return deletes.count(p) ? deletes.at(p) : 0; }
};

// A small 24-bit picture. Whoever receives it must unload it or give it to a column type that owns
// its pictures.
FIBITMAP* Bmp() { return FreeImage_Allocate(4, 4, 24); }

// Reads one column from top to bottom. A null cell shows as "<null>", so that it can be told from
// an empty text.
std::vector<std::string> Column(const ListModel& m, int col)
{
    std::vector<std::string> out;
    for (int r = 0; r < m.GetItemCount(); ++r)
        out.push_back(m.GetSubItemText(r, col).value_or("<null>"));
    return out;
}

// Column 0 gets the texts and the hidden column 1 the index each row was filled at, which lets a
// test trace a row back after sorting.
void FillTexts(ListModel& m, const std::vector<std::string>& texts)
{
    m.SetListTypes({ITEMTYPE_TEXT, ITEMTYPE_HIDDEN_VALUE});
    for (std::size_t i = 0; i < texts.size(); ++i) {
        int r = m.AddNewItem();
        m.SetItemData(r, {std::string_view(texts[i]), std::intptr_t(i)});
    }
}

}  // namespace

TEST(ListModel, FillsRowsByColumnTypeAndReturnsCopies)
{
    ListModel m;
    EXPECT_EQ(m.AddNewItem(), -1);  // no columns yet
    ASSERT_EQ(m.SetListTypes({ITEMTYPE_TEXT, ITEMTYPE_BOX_TEXT, ITEMTYPE_HIDDEN_VALUE, ITEMTYPE_PLAIN_TEXT}), 4);
    // Three titles for four columns still give 4, the column count; the title left out reads as an
    // empty string below.
    EXPECT_EQ(m.SetColumnTitles({"Size:", "", "x"}), 4);
    EXPECT_EQ(m.GetColumnTitle(0), "Size:");
    EXPECT_EQ(m.GetColumnTitle(3), "");
    ASSERT_EQ(m.AddNewItem(), 0);
    ASSERT_EQ(m.AddNewItem(), 1);

    std::string scratch = "first";
    EXPECT_EQ(m.SetItemData(0, {std::string_view(scratch), "Box", std::intptr_t(-7), "plain"}), 4);
    scratch = "XXXXX";  // the list copied the text
    EXPECT_EQ(m.GetSubItemText(0, 0), "first");
    EXPECT_EQ(m.GetSubItemValue(0, 2), -7);

    // A null box text keeps the old text; a null plain text empties the cell.
    EXPECT_EQ(m.SetItemData(0, {std::monostate{}, std::monostate{}, std::intptr_t(1), std::monostate{}}), 4);
    EXPECT_EQ(m.GetSubItemText(0, 0), std::nullopt);
    EXPECT_EQ(m.GetSubItemText(0, 1), "Box");
    EXPECT_EQ(m.GetSubItemText(0, 3), std::nullopt);

    // A stop value at a text column ends the call: 0, the rest unchanged.
    m.SetItemData(1, {"a", "b", std::intptr_t(5), "c"});
    EXPECT_EQ(m.SetItemData(1, {"A", CellStop{}, std::intptr_t(6), "C"}), 0);
    // Cells are stored from left to right, so column 0 already holds "A" when the stop in column 1
    // is reached. A stopped call is therefore not undone.
    EXPECT_EQ(Column(m, 0)[1], "A");
    EXPECT_EQ(m.GetSubItemText(1, 1), "b");
    EXPECT_EQ(m.GetSubItemValue(1, 2), 5);

    // Missing rows and columns.
    EXPECT_EQ(m.SetItemData(2, {"x", "y", std::intptr_t(0), "z"}), -1);
    EXPECT_EQ(m.SetItemData(-1, {"x", "y", std::intptr_t(0), "z"}), -1);
    EXPECT_EQ(m.SetSubItemData(5, 0, "x"), -1);
    EXPECT_EQ(m.SetSubItemData(0, 4, "x"), -1);
    EXPECT_EQ(m.GetSubItemText(9, 0), std::nullopt);
    // A missing cell reads as 0, the same as a stored 0, so the value alone does not show whether
    // the cell exists.
    EXPECT_EQ(m.GetSubItemValue(0, 9), 0);
    m.SetSubItemPointer(7, 2, std::intptr_t(3));  // does nothing
    EXPECT_EQ(m.GetItemCount(), 2);

    // Full 64-bit values are kept.
    const std::intptr_t big = std::intptr_t(0x7123456789ABCDEF);
    // The value needs 63 bits, so passing it through a 32-bit int anywhere on the way would lose
    // its upper half.
    m.SetSubItemPointer(1, 2, big);
    EXPECT_EQ(m.GetSubItemValue(1, 2), big);
}

TEST(ListModel, SubItemDataRulesPerType)
{
    ReleaseCounter rc;
    ListModel m;
    m.SetListTypes({ITEMTYPE_STATE_TEXT_UNDERLINED, ITEMTYPE_BITMAP_BMI, ITEMTYPE_TEXT, ITEMTYPE_BITMAP});
    int r = m.AddNewItem();
    m.SetItemData(r, {"under", std::monostate{}, "t", std::monostate{}});

    // The result is 0 although nothing was stored. Refused and accepted changes return the same
    // here, which is why the cell is read back after the calls in this test.
    EXPECT_EQ(m.SetSubItemData(r, 0, "changed"), 0);  // type 10 only through SetItemData
    EXPECT_EQ(m.GetSubItemText(r, 0), "under");

    // The test never deletes these two: the list hands them to the release hook, and the counter
    // frees them when it goes out of scope.
    auto* first = new CListBitmapItem;
    auto* second = new CListBitmapItem;
    EXPECT_EQ(m.SetSubItemData(r, 1, first), 0);
    EXPECT_EQ(m.GetSubItemItem(r, 1), first);
    EXPECT_EQ(m.SetSubItemData(r, 1, first), 0);  // the same value again: kept, not freed
    EXPECT_EQ(rc.deleted(first), 0);
    EXPECT_EQ(m.SetSubItemData(r, 1, second), 0);  // a different item stays; the refused one is released
    EXPECT_EQ(m.GetSubItemItem(r, 1), first);
    EXPECT_EQ(rc.deleted(second), 1);

    EXPECT_EQ(m.SetSubItemData(r, 2, std::monostate{}), 0);  // a null text empties
    EXPECT_EQ(m.GetSubItemText(r, 2), std::nullopt);

    // Type 3 belongs to the caller: a refused picture is not freed either.
    FIBITMAP* a = Bmp();
    FIBITMAP* b = Bmp();
    m.SetSubItemData(r, 3, a);
    // The cell already holds `a`, so `b` is refused. Neither is counted as released, even after
    // DeleteAllItems, and the test has to unload both itself.
    m.SetSubItemData(r, 3, b);
    EXPECT_EQ(m.GetSubItemBitmap(r, 3), a);
    m.DeleteAllItems();
    EXPECT_EQ(rc.unloaded(a) + rc.unloaded(b), 0);
    FreeImage_Unload(a);
    FreeImage_Unload(b);
}

#ifdef NDEBUG
TEST(ListModel, CellOfTheWrongTypeLeavesThatCellUnchanged)
{
    ListModel m;
    m.SetListTypes({ITEMTYPE_TEXT, ITEMTYPE_HIDDEN_VALUE});
    int r = m.AddNewItem();
    m.SetItemData(r, {"keep", std::intptr_t(4)});
    // The two values are swapped: a number for the text column and a text for the hidden value.
    // The call still returns 2, the column count, so a mismatch is not reported the way a CellStop
    // is, which gives 0.
    EXPECT_EQ(m.SetItemData(r, {std::intptr_t(1), "text"}), 2);
    EXPECT_EQ(m.GetSubItemText(r, 0), "keep");
    EXPECT_EQ(m.GetSubItemValue(r, 1), 4);
    m.SetSubItemPointer(r, 0, std::intptr_t(9));  // text columns refuse pointers
    EXPECT_EQ(m.GetSubItemText(r, 0), "keep");
}
#endif

// Every owned value is released exactly once, whichever way it leaves the list.
TEST(ListModel, OwnedValuesAreReleasedExactlyOnce)
{
    ReleaseCounter rc;
    FIBITMAP* callerPicture = Bmp();
    auto* shared = new CListBitmapItem;  // a dialog member: flag 0x10, never deleted by a list
    shared->flags = LBI_CALLER_KEEPS | 0x80;
    // Comparing addresses works because the counter frees nothing before the test ends, so a later
    // allocation cannot get the address of a released value.
    std::vector<const void*> owned;
    {
        // The inner scope destroys the list before the counts are checked, so the destructor's
        // releases are included.
        ListModel m;
        m.SetListTypes({ITEMTYPE_BITMAP_AUTOFREE, ITEMTYPE_BITMAP_ITEM, ITEMTYPE_BITMAP, ITEMTYPE_HIDDEN_VALUE});
        for (int i = 0; i < 6; ++i) {
            FIBITMAP* pic = Bmp();
            auto* item = new CListBitmapItem;
            item->flags = LBI_UNLOAD_BITMAPS;
            item->bitmaps[0] = Bmp();
            item->bitmaps[1] = Bmp();
            // The item's two pictures are listed on their own: with LBI_UNLOAD_BITMAPS set,
            // releasing the item must also unload them. Each row thus adds four owned pointers, 24
            // for the six rows.
            owned.insert(owned.end(), {pic, item, item->bitmaps[0], item->bitmaps[1]});
            int r = m.AddNewItem();
            m.SetItemData(r, {pic, item, callerPicture, std::intptr_t(i)});
        }
        // The same pointer given again is not freed; a replaced owned value is.
        FIBITMAP* same = m.GetSubItemBitmap(0, 0);
        m.SetItemData(0, {same, m.GetSubItemItem(0, 1), callerPicture, std::intptr_t(0)});
        EXPECT_EQ(rc.unloaded(same), 0);
        FIBITMAP* repl = Bmp();
        owned.push_back(repl);
        // SetItemData replaces owned values and releases the old ones at once: `same` is counted
        // by the next line, and the first item of row 0 gives way to `shared`.
        m.SetItemData(0, {repl, shared, callerPicture, std::intptr_t(0)});
        EXPECT_EQ(rc.unloaded(same), 1);
        // A shared item in a second row; the caller keeps it.
        int extra = m.AddNewItem();
        m.SetItemData(extra, {std::monostate{}, shared, callerPicture, std::intptr_t(9)});
        m.FreeSubItem(2, 0);  // type 4: unloaded and emptied
        EXPECT_EQ(m.GetSubItemBitmap(2, 0), nullptr);
        // The extra row made seven, so 6 is the number of rows left. The removed row's picture and
        // item are checked in the loop at the end.
        EXPECT_EQ(m.RemoveItem(3), 6);
        EXPECT_EQ(m.SetListTypes({ITEMTYPE_BITMAP_AUTOFREE}), 1);  // releases the rest
        int r = m.AddNewItem();
        FIBITMAP* last = Bmp();
        owned.push_back(last);
        m.SetItemData(r, {last});
        // destructor releases the last one
    }
    for (const void* p : owned) {
        // Pictures are counted as unloaded and items as deleted, so the sum works for both kinds.
        // A sum of 0 would be a leak and 2 a double release.
        EXPECT_EQ(rc.unloaded(p) + rc.deleted(p), 1) << p;
    }
    // `shared` sat in two rows and was dropped from both. Its flag has to hold each time, or the
    // delete below would free it again.
    EXPECT_EQ(rc.deleted(shared), 0);
    EXPECT_EQ(rc.unloaded(callerPicture), 0);
    delete shared;
    FreeImage_Unload(callerPicture);
}

TEST(ListModel, RemoveItemMovesRowStateAndHeights)
{
    ListModel m;
    m.SetPerItemHeights(true);
    FillTexts(m, {"r0", "r1", "r2", "r3", "r4"});
    for (int r = 0; r < 5; ++r)
        m.SetMeasuredHeight(r, 40 + 10 * r);  // 40 50 60 70 80
    m.SetItemSelected(4, true);
    m.SetClickedItem(3);  // current, anchor, last toggled
    // Besides returning row 4, this starts the selection walk that GetNextSelectedItem continues
    // further down, after two rows have been removed.
    EXPECT_EQ(m.GetFirstSelectedItem(), 4);

    EXPECT_EQ(m.RemoveItem(5), -1);
    // Returns the number of rows left. Without "r1" and its height of 50, the selected row moves
    // from 4 to 3, the clicked row from 3 to 2, and the heights become 40, 60, 70 and 80.
    EXPECT_EQ(m.RemoveItem(1), 4);
    EXPECT_EQ(Column(m, 0), (std::vector<std::string>{"r0", "r2", "r3", "r4"}));
    EXPECT_TRUE(m.IsItemSelected(3));
    EXPECT_EQ(m.GetClickedItem(), 2);
    EXPECT_EQ(m.GetAnchorItem(), 2);
    EXPECT_EQ(m.GetItemHeight(1), 60);
    EXPECT_EQ(m.GetItemOffset(3), 40 + 60 + 70);
    EXPECT_EQ(m.GetTotalHeight(), 40 + 60 + 70 + 80);

    // Row 2 is now "r3", the clicked row. The mark is cleared to -1 and does not pass to "r4",
    // which moves up into its place.
    EXPECT_EQ(m.RemoveItem(2), 3);  // the current row itself
    EXPECT_EQ(m.GetClickedItem(), -1);
    EXPECT_EQ(m.GetLastToggledItem(), -1);
    EXPECT_EQ(m.GetNextSelectedItem(), -1);  // the walk already returned the selected row

    m.RemoveItem(0);
    m.RemoveItem(0);
    // 0 is the count of rows left after a successful removal; a missing row gives -1, as above.
    EXPECT_EQ(m.RemoveItem(0), 0);  // the only row
    EXPECT_EQ(m.GetItemCount(), 0);
    EXPECT_EQ(m.GetTotalHeight(), 0);
    EXPECT_EQ(m.GetFirstSelectedItem(), -1);
}

TEST(ListModel, RemovingRowsDuringASelectionWalkVisitsEachSelectedRowOnce)
{
    ListModel m;
    FillTexts(m, {"a", "b", "c", "d", "e"});
    for (int r : {0, 2, 3})
        m.SetItemSelected(r, true);
    std::vector<std::string> visited;
    for (int r = m.GetFirstSelectedItem(); r != -1; r = m.GetNextSelectedItem()) {
        visited.push_back(*m.GetSubItemText(r, 0));
        // Removing a row moves the later ones up, and the walk must follow. After "a" goes, "c" is
        // at row 1; after "c" goes, "d" is at row 1 as well. A walk that kept its old position
        // would step over "d".
        m.RemoveItem(r);
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_EQ(Column(m, 0), (std::vector<std::string>{"b", "e"}));
}

TEST(ListModel, SelectionIteratorIsPerThreadAndInputLockHoldsSelection)
{
    ListModel m;
    FillTexts(m, {"a", "b", "c", "d"});
    m.SetItemSelected(1, true);
    m.SetItemSelected(3, true);
    EXPECT_EQ(m.GetSelectedCount(), 2);
    EXPECT_EQ(m.GetFirstSelectedItem(), 1);
    // The second thread runs a whole walk of its own between our first and second step. It is
    // joined before we go on, so the two never use the list at the same time.
    std::thread other([&] {
        EXPECT_EQ(m.GetFirstSelectedItem(), 1);
        EXPECT_EQ(m.GetNextSelectedItem(), 3);
    });
    other.join();
    // With one position shared by both threads, this call would already give -1, since the other
    // walk had reached row 3.
    EXPECT_EQ(m.GetNextSelectedItem(), 3);  // the other thread's walk did not move ours
    EXPECT_EQ(m.GetNextSelectedItem(), -1);

    m.SetInputLocked(true);
    m.SetItemSelected(0, true);
    m.SetItemSelected(1, false);
    EXPECT_EQ(m.GetSelectedCount(), 2);
    m.SetInputLocked(false);

    m.SetClickedItem(7);  // missing row: nothing
    EXPECT_EQ(m.GetClickedItem(), -1);
    m.SelectAll();
    EXPECT_EQ(m.GetSelectedCount(), 4);
    m.SelectNone();
    EXPECT_EQ(m.GetFirstSelectedItem(), -1);
}

TEST(ListModel, PerItemHeightsOffsetsAndVisibleCount)
{
    ListModel m;
    m.SetPerItemHeights(true);
    FillTexts(m, {"a", "b", "c"});
    // Rows not yet measured count 40 each, so three make 120. The minimum of 60 then raises them
    // to 180.
    EXPECT_EQ(m.GetTotalHeight(), 120);
    m.SetMinItemHeight(60);
    EXPECT_EQ(m.GetTotalHeight(), 180);
    m.SetMeasuredHeight(1, 135);
    // Row 0 keeps the minimum of 60 and row 1 now has 135, so row 2 starts at 195. Position 194 is
    // therefore the last one in row 1.
    EXPECT_EQ(m.GetItemOffset(2), 195);
    int off = -1;
    EXPECT_EQ(m.RowAtPosition(0, &off), 0);
    EXPECT_EQ(m.RowAtPosition(194, &off), 1);
    // The offset is where the row starts, not how far into the row the position lies, which would
    // be 134.
    EXPECT_EQ(off, 60);
    EXPECT_EQ(m.RowAtPosition(195, &off), 2);
    // The rows end at 255; a position past that gives the last row and not -1.
    EXPECT_EQ(m.RowAtPosition(10000, &off), 2);
    m.SetViewHeight(300);
    // With per-item heights the result is the view height itself, 300, and not a number of rows.
    // Only three rows exist here.
    EXPECT_EQ(m.GetVisibleItemCount(), 300);

    ListModel fixed;
    fixed.SetFixedItemHeight(80);
    fixed.SetViewHeight(300);
    // Whole rows only: 300 / 80 is 3.75, which gives 3. The header strip then takes 32 off the
    // view height, and the result never drops below 1 even when no full row fits.
    EXPECT_EQ(fixed.GetVisibleItemCount(), 3);
    fixed.SetHeaderStrip(true);
    EXPECT_EQ(fixed.GetVisibleItemCount(), 3);  // 268 / 80
    fixed.SetViewHeight(100);
    EXPECT_EQ(fixed.GetVisibleItemCount(), 1);  // 68 is below one row
}

TEST(ListModel, FindItemComparesDecodedTextWithoutCase)
{
    ListModel m;
    m.SetListTypes({ITEMTYPE_TEXT, ITEMTYPE_HIDDEN_VALUE});
    const char* texts[] = {"", "Wii Sports", "\xC3\x84PFEL", "caf\xE9", "wii sports"};
    for (const char* t : texts) {
        int r = m.AddNewItem();
        m.SetItemData(r, {std::string_view(t), std::intptr_t(r)});
    }
    // Row 5 has a null text and row 0 an empty one, so the search for "" has both kinds to pass
    // over.
    int r = m.AddNewItem();
    m.SetItemData(r, {std::monostate{}, std::intptr_t(0)});
    struct Case {
        const char* needle;
        // `start` is the row the search begins at: "wii sports" from row 2 passes the match in row
        // 1 and finds row 4.
        int col, start, want;
    } cases[] = {
        {"WII SPORTS", 0, 0, 1},  {"wii sports", 0, 2, 4}, {"\xC3\xA4pfel", 0, 0, 2},  // UTF-8 case folding
        {"CAF\xC3\x89", 0, 0, 3},                                                      // CP1252 cell vs UTF-8 needle
        {"", 0, 0, -1},                                                                // empty cells never match
        {"Wii Sports", 1, 0, -1},                                                      // not a text column
        {"nothing", 0, 0, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m.FindItem(c.needle, c.col, c.start), c.want) << c.needle;
}

TEST(ListModel, ColumnDimmingAddsAndRemovesTheMarkup)
{
    ListModel m;
    FillTexts(m, {"a", "$Db", ""});
    int r = m.AddNewItem();
    m.SetItemData(r, {std::monostate{}, std::intptr_t(0)});
    m.SetColumnDimmed(0, true);
    // "$Db" already carries the mark and does not get a second one. The null cell becomes a plain
    // "$D".
    EXPECT_EQ(Column(m, 0), (std::vector<std::string>{"$Da", "$Db", "$D", "$D"}));
    m.SetColumnDimmed(0, false);
    // Undimming does not restore the old state exactly: "$Db" loses the mark it came with, and the
    // null cell is now an empty text.
    EXPECT_EQ(Column(m, 0), (std::vector<std::string>{"a", "b", "", ""}));
}

TEST(ListModel, ParseDateTimeFields)
{
    struct Case {
        const char* text;
        bool monthFirst;
        // The fields are day, month, year, hour, minute, second and a marker: 0 without AM or PM,
        // 1 for AM, 2 for PM. A part that is missing after a number was read stays -1. The hour is
        // kept as written, so 09:08:07 PM gives 9 and 2, not 21.
        DateTimeFields want;
    } cases[] = {
        {"02/01/2007 10:00:00", false, {{2, 1, 2007, 10, 0, 0, 0}}},
        {"02/01/2007 10:00:00", true, {{1, 2, 2007, 10, 0, 0, 0}}},
        {"12\\31\\2006 09:08:07 PM", true, {{31, 12, 2006, 9, 8, 7, 2}}},
        {"5/6/2007 12:30:00 am", false, {{5, 6, 2007, 12, 30, 0, 1}}},
        {"08/09/2007", false, {{8, 9, 2007, -1, -1, -1, -1}}},  // no time part
        {"", false, {}},
        {"garbage", false, {}},
        {"17/", false, {{17, -1, -1, -1, -1, -1, -1}}},
        {"01/02/2007 0:05:00", false, {{1, 2, 2007, 0, 5, 0, 0}}},
    };
    for (const auto& c : cases) {
        DateTimeFields d = ParseDateTime(c.text, c.monthFirst);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(d.f[i], c.want.f[i]) << c.text << " field " << i;
    }
}

TEST(ListModel, SortModesKeepEqualKeysInOrderAndMoveTheRowState)
{
    struct Case {
        // Modes 0 and 1 sort as text, up and down; 2 and 3 sort as dates, up and down. Equal keys
        // keep their input order in the descending text mode too: "A", "a" stays that way in mode
        // 1 and is not reversed.
        int mode;
        int monthFirst;
        // Code point order differs from UTF-16 unit order for the four-byte text: U+1F600 must
        // come after U+E000, although its first UTF-16 unit, 0xD83D, is the smaller one.
        std::vector<std::string> in, want;
    } cases[] = {
        {0, 0, {"b", "A", "a", "c"}, {"A", "a", "b", "c"}},
        {1, 0, {"b", "A", "a", "c"}, {"c", "b", "A", "a"}},
        {0,
         0,
         {"\xC3\x89t\xC3\xA9", "zoo", "\xC3\xA9t\xC3\xA9", "apple"},  // lower-cased by code point
         {"apple", "zoo", "\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9"}},
        // A shorter key first; then by code point, one to four bytes long, either way round.
        {0, 0, {"abc", "Ab", "ab"}, {"Ab", "ab", "abc"}},
        {0,
         0,
         {"\xF0\x9F\x98\x80", "\xEE\x80\x80", "\xC3\xA9", "~", "\xC3\x89"},
         {"~", "\xC3\xA9", "\xC3\x89", "\xEE\x80\x80", "\xF0\x9F\x98\x80"}},
        {1,
         0,
         {"\xEE\x80\x80", "~", "\xF0\x9F\x98\x80", "z\xC3\xA9", "Z\xC3\xA9", "z"},
         {"\xF0\x9F\x98\x80", "\xEE\x80\x80", "~", "z\xC3\xA9", "Z\xC3\xA9", "z"}},
        {2, 0, {"02/01/2007 10:00:00", "01/02/2007 09:00:00"}, {"02/01/2007 10:00:00", "01/02/2007 09:00:00"}},
        {2, 1, {"02/01/2007 10:00:00", "01/02/2007 09:00:00"}, {"01/02/2007 09:00:00", "02/01/2007 10:00:00"}},
        // 24-hour order: 11 AM before 1 PM, 12 AM is midnight, 12 PM noon; a date without a time sorts first.
        {2,
         0,
         {"01/01/2007 01:00:00 PM", "01/01/2007 11:00:00 AM", "01/01/2007 12:00:00 PM", "01/01/2007 12:30:00 AM",
          "01/01/2007"},
         {"01/01/2007", "01/01/2007 12:30:00 AM", "01/01/2007 11:00:00 AM", "01/01/2007 12:00:00 PM",
          "01/01/2007 01:00:00 PM"}},
        {3, 0, {"01/01/2006", "", "03/01/2008", "02/01/2007"}, {"03/01/2008", "02/01/2007", "01/01/2006", ""}},
    };
    for (const auto& c : cases) {
        ListModel m;
        // Decides how the date modes read the texts. 02/01/2007 is 2 January with day first and
        // sorts before 01/02/2007; with month first it is 1 February and sorts after it.
        m.SetDateOrderForTest([&] { return c.monthFirst; });
        FillTexts(m, c.in);
        EXPECT_EQ(m.SortItems(c.mode, 0, 0), 0);
        EXPECT_EQ(Column(m, 0), c.want) << "mode " << c.mode;
    }
}

TEST(ListModel, SortMovesSelectionHeightsAndMarkedRowsWithTheirRows)
{
    ListModel m;
    m.SetPerItemHeights(true);
    FillTexts(m, {"head", "d", "b", "c", "a"});
    for (int r = 0; r < 5; ++r)
        m.SetMeasuredHeight(r, 100 + r);  // the height tells the row
    m.SetItemSelected(2, true);           // "b"
    m.SetClickedItem(4);                  // "a": current, anchor, last toggled

    // The last argument is the first row to sort. Rows 1 to 4 become a, b, c, d, so "a" moves from
    // row 4 to row 1 and "d" from row 1 to row 4.
    EXPECT_EQ(m.SortItems(0, 0, 1), 0);  // the first row stays
    EXPECT_EQ(Column(m, 0), (std::vector<std::string>{"head", "a", "b", "c", "d"}));
    EXPECT_TRUE(m.IsItemSelected(2));
    // Still one: clicking "a" made it the current row without selecting it.
    EXPECT_EQ(m.GetSelectedCount(), 1);
    EXPECT_EQ(m.GetClickedItem(), 1);
    EXPECT_EQ(m.GetAnchorItem(), 1);
    EXPECT_EQ(m.GetLastToggledItem(), 1);
    EXPECT_EQ(m.GetItemHeight(1), 104);
    // Offsets must be worked out again after a sort: row 1 now has the 104 of "a", where "d" had
    // 101.
    EXPECT_EQ(m.GetItemOffset(2), 100 + 104);
    for (int r = 0; r < 5; ++r)  // hidden values went with their rows
        EXPECT_EQ(*m.GetSubItemText(r, 0),
                  (std::vector<std::string>{"head", "d", "b", "c", "a"})[m.GetSubItemValue(r, 1)]);

    ListModel one;
    FillTexts(one, {"x"});
    // A single row leaves nothing to sort and gives -1, while a sort that was done gives 0.
    EXPECT_EQ(one.SortItems(0, 0, 0), -1);
}
