#pragma once
// The row store of the owner-drawn list: typed columns, one cell per column and row, a state byte per row,
// per-row heights and the selection, current and scroll fields. Plain C++ (no widgets).
//
// One recursive lock (m_DataAccess) guards everything here; every public operation takes it, and painting
// holds it for a whole pass. The lock is a leaf: while holding it, code never calls the list's owner, the
// UI bridge, another list, or waits. A caller that needs a pointer into a list-owned cell (type 4; types
// 5/6 without flag 0x10) uses it only while holding `auto g = list.Lock();`.
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

struct FIBITMAP;

namespace skin {

// Column types.
enum ItemType : std::uint8_t {
    ITEMTYPE_NULL = 0,
    ITEMTYPE_TEXT = 1,
    ITEMTYPE_TEXT_WORDS = 2,
    ITEMTYPE_BITMAP = 3,
    ITEMTYPE_BITMAP_AUTOFREE = 4,
    ITEMTYPE_BITMAP_BMI = 5,
    ITEMTYPE_BITMAP_ITEM = 6,
    ITEMTYPE_HIDDEN_TEXT = 7,
    ITEMTYPE_PLAIN_TEXT = 8,
    ITEMTYPE_STATE_TEXT = 9,
    ITEMTYPE_STATE_TEXT_UNDERLINED = 10,
    ITEMTYPE_PLAIN_TEXT_WORDS = 11,
    ITEMTYPE_STATE_TEXT_WORDS = 12,
    ITEMTYPE_RATING = 13,
    ITEMTYPE_HIDDEN_VALUE = 14,
    ITEMTYPE_BOX_TEXT = 15,
    ITEMTYPE_BOX_TEXT_INLINE = 16,
};

bool IsTextType(int type);

// The object of picture cells of types 5 and 6.
struct CListBitmapItem {
    FIBITMAP* bitmaps[4] = {nullptr, nullptr, nullptr, nullptr};  // normal, hover, selected, fourth (not drawn)
    int x = 0;
    int y = 0;
    unsigned flags = 0;
};

inline constexpr unsigned LBI_RED_TRANSPARENT = 0x01;
inline constexpr unsigned LBI_UNLOAD_BITMAPS = 0x02;
inline constexpr unsigned LBI_STATE_BITMAPS = 0x04;
inline constexpr unsigned LBI_STATE_BITMAPS2 = 0x08;
inline constexpr unsigned LBI_CALLER_KEEPS = 0x10;
inline constexpr unsigned LBI_PLACED = 0x20;
inline constexpr unsigned LBI_DARKEN_BACK = 0x40;
inline constexpr unsigned LBI_CONTINUE_RIGHT = 0x80;

// "A text value of 1": ends SetItemData at a text column, which then returns 0.
struct CellStop {};

// One value given to SetItemData / SetSubItemData. Texts are copied; pointers and values are stored whole.
using Cell = std::variant<std::monostate, std::string_view, FIBITMAP*, CListBitmapItem*, std::intptr_t, CellStop>;

// How owned values are released. Process-wide; tests install counting hooks. Empty members mean the defaults
// (FreeImage_Unload, delete).
struct ListReleaseHooks {
    std::function<void(FIBITMAP*)> unloadBitmap;
    std::function<void(CListBitmapItem*)> deleteItem;
};
void SetListReleaseHooks(ListReleaseHooks hooks);

// Day/month order of date texts for sort modes 2 and 3: 1 month first, 0 day first. Process-wide; the
// application installs its locale check at start-up. Without one, dates are read day first.
void SetDateOrderSource(std::function<int()> monthFirst);

// The date and time fields of a date text: day, month, year, hour, minute, second, marker (0 none, 1 AM,
// 2 PM); -1 for a field not found.
struct DateTimeFields {
    int f[7] = {-1, -1, -1, -1, -1, -1, -1};
    int day() const { return f[0]; }
    int month() const { return f[1]; }
    int year() const { return f[2]; }
    int hour() const { return f[3]; }
    int minute() const { return f[4]; }
    int second() const { return f[5]; }
    int marker() const { return f[6]; }
};
DateTimeFields ParseDateTime(std::string_view text, bool monthFirst);
// -1 earlier, 1 later, 0 equal; hours are compared on the 24-hour clock.
int CompareDateTime(const DateTimeFields& a, const DateTimeFields& b);

// A recursive mutex that knows its owning thread (so a change can tell whether it still runs under the lock).
class ListMutex {
public:
    void lock();
    bool try_lock();
    void unlock();
    bool HeldByThisThread() const { return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

private:
    std::recursive_mutex m_m;
    std::atomic<std::thread::id> m_owner{};
    int m_depth = 0;
};

class ListModel {
public:
    // What a change asks of the view once the lock is released.
    enum ChangeFlag : unsigned {
        kRepaint = 1,      // the rows look different
        kScrollRange = 2,  // row count or heights changed: the scroll range must follow
        kRedrawErase = 4,  // whole-window redraw
    };

    ListModel();
    virtual ~ListModel();
    ListModel(const ListModel&) = delete;
    ListModel& operator=(const ListModel&) = delete;

    std::unique_lock<ListMutex> Lock() const { return std::unique_lock<ListMutex>(m_DataAccess); }

    // Columns. SetListTypes releases all rows, titles and types; returns the column count (0 for none), -1 when
    // memory runs out (then there are no columns).
    int SetListTypes(std::initializer_list<ItemType> types);
    int SetListTypes(const std::vector<ItemType>& types);
    // One title per column (the first GetColumnCount titles); returns the count set, 0 without columns.
    int SetColumnTitles(const std::vector<std::string>& titles);
    std::string GetColumnTitle(int col) const;
    int GetColumnType(int col) const;
    int GetColumnCount() const;

    // Rows.
    int AddNewItem();
    int SetItemData(int row, std::initializer_list<Cell> cells);
    int SetItemData(int row, const std::vector<Cell>& cells);
    int SetSubItemData(int row, int col, const Cell& value);
    void SetSubItemPointer(int row, int col, FIBITMAP* bitmap);
    void SetSubItemPointer(int row, int col, CListBitmapItem* item);
    void SetSubItemPointer(int row, int col, std::intptr_t value);
    std::optional<std::string> GetSubItemText(int row, int col) const;
    FIBITMAP* GetSubItemBitmap(int row, int col) const;
    CListBitmapItem* GetSubItemItem(int row, int col) const;
    std::intptr_t GetSubItemValue(int row, int col) const;
    void FreeSubItem(int row, int col);
    int RemoveItem(int row);
    void DeleteAllItems();
    void ResetItems();
    int SortItems(int mode, int col, int firstRow);
    // A list of its own with this one's columns, row heights and selection mode, and no rows: rows are made
    // in it away from the GUI thread, then taken over whole by TakeRowsFrom.
    std::unique_ptr<ListModel> MakeEmptyCopy() const;
    // Its rows are replaced by `other`'s (a list made by MakeEmptyCopy), as DeleteAllItems followed by adding
    // them would leave it; `other` keeps the old rows and frees them when it goes. False when the columns
    // differ (nothing changes).
    bool TakeRowsFrom(ListModel& other);
    int FindItem(std::string_view text, int col, int startRow) const;
    void SetColumnDimmed(int col, bool dim);
    int GetItemCount() const;

    // Selection.
    // Does nothing while the input is locked, unless `evenLocked`: a job that locked the list lets go of the
    // rows it has done.
    void SetItemSelected(int row, bool selected, bool evenLocked = false);
    bool IsItemSelected(int row) const;
    int GetSelectedCount() const;
    // Each calling thread walks with its own iterator.
    int GetFirstSelectedItem();
    int GetNextSelectedItem();
    void SelectAll();
    void SelectNone();
    void SetClickedItem(int row);
    int GetClickedItem() const;
    int GetLastToggledItem() const;
    void ResetLastToggledItem();
    int GetAnchorItem() const;
    int GetHighlightItem() const;
    int GetClickedFlag() const { return m_bClicked.load(); }
    void ClearClickedFlag() { m_bClicked.store(0); }
    void SetInputLocked(bool locked) { m_bInputLocked.store(locked ? 1 : 0); }
    bool IsInputLocked() const { return m_bInputLocked.load() != 0; }

    // Heights.
    void SetPerItemHeights(bool on);
    bool PerItemHeights() const;
    void InitItemHeights(bool add);
    void SetMinItemHeight(int h);
    int GetMinItemHeight() const;
    void SetFixedItemHeight(int h);
    int GetFixedItemHeight() const;
    int GetItemHeight(int row) const;
    int GetItemOffset(int row) const;
    int GetTotalHeight() const;
    // Sets the measured height of one row (painting).
    void SetMeasuredHeight(int row, int h);
    // Row covering scroll position `pos` (per-item mode), -1 without rows.
    int RowAtPosition(int pos, int* rowOffset) const;
    // The widget's height as seen by the model (copied on every resize), and the header strip.
    void SetViewHeight(int h);
    int GetViewHeight() const;
    void SetHeaderStrip(bool on);
    bool HeaderStrip() const;
    int GetVisibleItemCount() const;
    int GetSelectionMode() const;
    void SetSelectionModeValue(int mode);

    // Scrolling state read by painting.
    int GetScrollPos() const;
    void SetScrollPosValue(int pos);
    int GetScrollUnitsPerItem() const;
    void SetScrollUnitsPerItem(int units);
    int GetFirstVisibleRow() const;
    // The row at the top at the scroll position now (measured or not), -1 without rows; `within` receives how
    // far the position is past the row's start.
    int RowAtScrollPos(int* within = nullptr) const;
    int GetEndVisibleRow() const;

    // Hot cells: the armed (pressed, not yet released) cell and the hover cell.
    void DisarmHotCell();
    int GetPressedHotRow() const;

    // Test and diagnostics: the state byte of a row (-1 for none).
    int GetStateByte(int row) const;
    // Test and diagnostics: row offsets written since the list was made.
    std::uint64_t OffsetsWritten() const;

protected:
    // Called after the lock is released (possibly still held by an outer caller on this thread).
    virtual void RowsChanged(unsigned flags) {}
    // Called under the lock for every pointer that leaves a cell (released, replaced or cleared).
    virtual void PointerDropped(const void* p) {}
    // "Out of memory" for the heights; called after unlocking. Default: a message box through the UI bridge.
    virtual void ReportHeightsOutOfMemory();

    // Members below are guarded by m_DataAccess.
    struct StoredCell {
        std::variant<std::monostate, std::string, FIBITMAP*, CListBitmapItem*, std::intptr_t> v;
    };
    const StoredCell* CellAt(int row, int col) const;  // under the lock; null when out of range
    void ReleaseCell(int type, StoredCell& c);
    void ReleaseRow(int row);
    void ReleaseAllRows();
    void ClearRowsLocked();
    void EmptyColumnsLocked();
    // Selection, anchor, current row, scroll position and hot cell refer to no row any more. Lock held.
    void ForgetRowPlacesLocked();
    void RecomputeOffsets();
    // Brings the offsets from the first one a height change left behind up to date.
    void SettleOffsetsLocked() const;
    void RemapRows(const std::vector<int>& oldToNew);
    int RowHeightLocked(int row) const;
    int RowAtPositionLocked(int pos, int* rowOffset) const;
    bool RowExists(int row) const { return row >= 0 && row < m_iNumItems; }
    int& IteratorLocked();

    mutable ListMutex m_DataAccess;
    std::vector<ItemType> m_types;
    std::vector<std::string> m_titles;
    std::vector<StoredCell> m_cells;  // row after row
    std::vector<std::uint8_t> m_states;
    int m_iNumSubitems = 0;
    int m_iNumItems = 0;

    int m_iSelectionMode = 0;
    bool m_bVariableHeights = false;
    bool m_bHeaderStrip = false;
    int m_nItemHeight = 80;
    int m_nMinItemHeight = 40;
    std::vector<int> m_itemHeights;
    // Offsets are settled when read: a measured height only marks the later ones as stale.
    mutable std::vector<int> m_itemOffsets;
    mutable std::size_t m_nSettledOffsets = 0;  // the leading offsets known right
    mutable std::uint64_t m_nOffsetsWritten = 0;
    int m_nTotalHeight = 0;
    bool m_bRemeasure = false;
    int m_nViewHeight = -1;

    int m_iCurrentItem = -1;
    int m_iAnchorItem = -1;
    int m_iLastToggledItem = -1;
    int m_iHighlightItem = -1;
    std::unordered_map<std::thread::id, int> m_selIterators;
    std::atomic<int> m_bClicked{0};
    std::atomic<int> m_bInputLocked{0};

    int m_iScrollPos = 0;
    int m_nUnitsPerItem = 8;
    int m_iFirstVisibleRow = 0;
    int m_iEndVisibleRow = 0;
    int m_nFirstRowOffset = 0;
    int m_iPendingTopItem = -1;
    int m_iScrolledToItem = -1;
    int m_iScrolledToWithin = 0;  // the position past that row's start
    int m_iSavedScrollPos = 0;
    int m_iRestoreScrollPos = 0;

    int m_iHoverHotRow = -1;
    int m_iHoverHotCol = -1;
    int m_iPressedHotRow = -1;
    int m_iPressedHotCol = -1;
    int m_iPressCountdown = 0;

    std::function<int()> m_monthFirst;  // per-list override of the date order (tests)

public:
    void SetDateOrderForTest(std::function<int()> monthFirst) { m_monthFirst = std::move(monthFirst); }
};

}  // namespace skin
