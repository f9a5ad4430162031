/*
 * Keeps the rows of a list as one flat array of typed cells, row after row, with parallel arrays
 * for state bytes and optional per-row heights. The column type decides what a cell may hold and
 * whether the list frees it. Work is done under one recursive lock, and methods that report a
 * change call RowsChanged after their own lock scope has closed. Row offsets are derived lazily:
 * edits to heights mark them stale and position queries settle them. Clearing, removing, sorting
 * and swapping rows also adjust or drop remembered row numbers such as the current row.
 */
#include "skin/ListModel.h"

#include <FreeImage.h>

#include <QList>
#include <QString>

#include <algorithm>
#include <cassert>
#include <charconv>
#include <iterator>
#include <new>

#include "core/TextHelpers.h"
#include "platform/MessageBox.h"
#include "platform/UiBridge.h"
#include "skin/TextCodec.h"

namespace skin {
namespace {

// Set before lists are used (start-up, test set-up); read by every list afterwards.
ListReleaseHooks g_hooks;
// Used by SortItems when a list has no m_monthFirst of its own; with neither set, dates are read
// day first.
std::function<int()> g_monthFirst;

// An installed hook runs instead of FreeImage_Unload, so it takes over the freeing. Null is
// filtered out before either is reached.
void UnloadBitmap(FIBITMAP* b)
{
    if (!b)
        return;
    if (g_hooks.unloadBitmap)
        g_hooks.unloadBitmap(b);
    else
        FreeImage_Unload(b);
}

// As with UnloadBitmap, a hook replaces the default; without one, items must have been created
// with new.
void DeleteItem(CListBitmapItem* item)
{
    if (g_hooks.deleteItem)
        g_hooks.deleteItem(item);
    else
        delete item;
}

// Types whose cells may own what they point to. ITEMTYPE_BITMAP is left out because the list only
// borrows those bitmaps. For the two item types, the flags on each item have the last word in
// ReleaseCell.
bool IsOwnedPointerType(int type)
{
    return type == ITEMTYPE_BITMAP_AUTOFREE || type == ITEMTYPE_BITMAP_BMI || type == ITEMTYPE_BITMAP_ITEM;
}

// Whether a given value fits a column of `type`.
bool Fits(int type, const Cell& c)
{
    // An empty value fits everywhere, and a NULL column accepts anything because SetItemData and
    // SetSubItemData store nothing there.
    if (type == ITEMTYPE_NULL || std::holds_alternative<std::monostate>(c))
        return true;
    // CellStop passes here because SetItemData takes it as an end mark in text columns;
    // SetSubItemData turns it down separately.
    if (IsTextType(type))
        return std::holds_alternative<std::string_view>(c) || std::holds_alternative<CellStop>(c);
    switch (type) {
    case ITEMTYPE_BITMAP:
    case ITEMTYPE_BITMAP_AUTOFREE:
        return std::holds_alternative<FIBITMAP*>(c);
    case ITEMTYPE_BITMAP_BMI:
    case ITEMTYPE_BITMAP_ITEM:
        return std::holds_alternative<CListBitmapItem*>(c);
    case ITEMTYPE_HIDDEN_VALUE:
        return std::holds_alternative<std::intptr_t>(c);
    default:
        return false;
    }
}

// The pointer a stored cell holds (null for none and for texts and values).
const void* PointerOf(const std::variant<std::monostate, std::string, FIBITMAP*, CListBitmapItem*, std::intptr_t>& v)
{
    if (auto* b = std::get_if<FIBITMAP*>(&v))
        return *b;
    if (auto* i = std::get_if<CListBitmapItem*>(&v))
        return *i;
    return nullptr;
}

// The same lookup for an incoming value, so the setters can compare old and new by address alone.
const void* PointerOf(const Cell& c)
{
    if (auto* b = std::get_if<FIBITMAP*>(&c))
        return *b;
    if (auto* i = std::get_if<CListBitmapItem*>(&c))
        return *i;
    return nullptr;
}

// Sort key of modes 0 and 1: the decoded text lower-cased, appended to `out` as UTF-8, whose bytes compare
// as the code points do.
void AppendTextKey(std::string_view s, std::string& out)
{
    // The cast matters where char is signed: bytes from 0x80 up would be negative and pass the
    // test.
    bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        const std::size_t at = out.size();
        // Grows the shared buffer once and writes in place, behind the keys already there. "Ab"
        // adds "ab", since 'A' is 65 and 65 + 32 is 97.
        out.resize(at + s.size());
        std::transform(s.begin(), s.end(), out.begin() + static_cast<std::ptrdiff_t>(at),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
        return;
    }
    // toUcs4 joins surrogate pairs, so a character beyond U+FFFF is written as one code point and
    // sorts in code point order.
    for (uint c : DecodeText(s).toLower().toUcs4())
        AppendUtf8(out, c);
}

// Reads a decimal number at `p` (one leading "0" before a digit is skipped). False when there is none.
bool ReadNumber(std::string_view s, std::size_t& p, int& out)
{
    if (p < s.size() && s[p] == '0' && p + 1 < s.size() && s[p + 1] >= '0' && s[p + 1] <= '9')
        ++p;
    // from_chars takes no leading plus sign, so it is stepped over here.
    if (p < s.size() && s[p] == '+')
        ++p;
    int v = 0;
    // Fails when there are no digits and when the number is too large for int. Either way the
    // output keeps its former value, though p may already stand past a skipped character.
    auto [ptr, ec] = std::from_chars(s.data() + p, s.data() + s.size(), v);
    if (ec != std::errc())
        return false;
    out = v;
    p = static_cast<std::size_t>(ptr - s.data());
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Cells of these types hold a std::string. Types 15 and 16 count as text here, yet FreeSubItem
// leaves their cells alone.
bool IsTextType(int type) { return type == 1 || type == 2 || (type >= 7 && type <= 13) || type == 15 || type == 16; }

// Replaces both hooks together; an empty member brings back the default release for that kind.
void SetListReleaseHooks(ListReleaseHooks hooks) { g_hooks = std::move(hooks); }

// An empty function is allowed, as SortItems tests the source before calling it.
void SetDateOrderSource(std::function<int()> monthFirst) { g_monthFirst = std::move(monthFirst); }

// Fills f[0] to f[2] with day, month and year, f[3] to f[5] with hour, minute and second, and f[6]
// with the AM/PM marker. A part that does not parse ends the reading or is passed over, and the
// fields found so far are kept. With monthFirst, "12/31/2005 11:59:30 PM" gives 31, 12, 2005, 11,
// 59, 30 and marker 2.
DateTimeFields ParseDateTime(std::string_view s, bool monthFirst)
{
    DateTimeFields d;
    std::size_t p = 0;
    int a = -1, b = -1;
    // Slash and backslash both separate the date parts. The bounds check allows a call with the
    // position at the end of the text.
    auto isSep = [&](std::size_t i) { return i < s.size() && (s[i] == '/' || s[i] == '\\'); };
    if (!ReadNumber(s, p, a))
        return d;
    (monthFirst ? d.f[1] : d.f[0]) = a;
    if (!isSep(p))
        return d;
    ++p;
    if (!ReadNumber(s, p, b))
        return d;
    (monthFirst ? d.f[0] : d.f[1]) = b;
    if (!isSep(p))
        return d;
    ++p;
    // Kept because the skip below counts from where the year starts, not from where its digits
    // ended.
    std::size_t yearStart = p;
    if (!ReadNumber(s, p, d.f[2]))
        return d;
    // The year takes four characters; then the rest of that word and the blanks after it.
    p = std::min(s.size(), yearStart + 4);
    while (p < s.size() && !IsBlank(s[p]))
        ++p;
    while (p < s.size() && IsBlank(s[p]))
        ++p;
    if (p >= s.size())
        return d;
    // A time part may follow, so the marker becomes 0 here; a text that ends after the date keeps
    // the default of DateTimeFields.
    d.f[6] = 0;
    if (!ReadNumber(s, p, d.f[3]))
        return d;
    if (p < s.size() && s[p] == ':') {
        ++p;
        // Seconds are read only after a second colon, so "9:05" leaves them at their default. A
        // failed seconds read needs no handling, since ReadNumber does not touch the field then.
        if (ReadNumber(s, p, d.f[4]) && p < s.size() && s[p] == ':') {
            ++p;
            ReadNumber(s, p, d.f[5]);
        }
    }
    while (p < s.size() && IsBlank(s[p]))
        ++p;
    // The marker must be wholly upper or wholly lower case; "Pm" leaves it at 0.
    std::string_view rest = s.substr(p);
    if (rest.starts_with("AM") || rest.starts_with("am"))
        d.f[6] = 1;
    else if (rest.starts_with("PM") || rest.starts_with("pm"))
        d.f[6] = 2;
    return d;
}

// Compares from the year down to the second and stops at the first difference. Hours are first
// brought to 24-hour form: 12 AM becomes 0 and 1 PM becomes 13, while 12 PM stays 12.
int CompareDateTime(const DateTimeFields& a, const DateTimeFields& b)
{
    auto hour24 = [](const DateTimeFields& d) {
        int h = d.hour();
        // A negative hour is passed on unchanged; otherwise -1 with a PM marker would turn into
        // 11.
        if (h < 0)
            return h;
        if (d.marker() == 1 && h == 12)
            return 0;
        if (d.marker() == 2 && h < 12)
            return h + 12;
        return h;
    };
    const int ka[6] = {a.year(), a.month(), a.day(), hour24(a), a.minute(), a.second()};
    const int kb[6] = {b.year(), b.month(), b.day(), hour24(b), b.minute(), b.second()};
    for (int i = 0; i < 6; ++i) {
        if (ka[i] != kb[i])
            return ka[i] < kb[i] ? -1 : 1;
    }
    return 0;
}

// The depth is counted while m_m is held. The owner is recorded by the outermost lock alone;
// further locks by the same thread just raise the depth.
void ListMutex::lock()
{
    m_m.lock();
    if (m_depth++ == 0)
        m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

bool ListMutex::try_lock()
{
    if (!m_m.try_lock())
        return false;
    // Counted as in lock, because unlock lowers the depth for locks taken either way.
    if (m_depth++ == 0)
        m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
}

void ListMutex::unlock()
{
    // The owner is cleared while m_m is still held. Done after the release, the store could wipe
    // out the id of the next thread to lock.
    if (--m_depth == 0)
        m_owner.store(std::thread::id(), std::memory_order_relaxed);
    m_m.unlock();
}

ListModel::ListModel() = default;

// The cells hold raw pointers, so destroying the array alone would not free the pictures and items
// the list owns.
ListModel::~ListModel()
{
    auto g = Lock();
    ReleaseAllRows();
}

// AddNewItem and InitItemHeights call this after their lock scope has ended, so they do not hold
// the list while the message is passed on.
void ListModel::ReportHeightsOutOfMemory()
{
    platform::UiBridge::Post([] { platform::ShowMessageBox("Out of memory (allocating m_pItemHeights)"); });
}

// ---- cells

const ListModel::StoredCell* ListModel::CellAt(int row, int col) const
{
    if (!RowExists(row) || col < 0 || col >= m_iNumSubitems)
        return nullptr;
    // Cells lie row by row: with 3 columns, row 2, column 1 is index 2 * 3 + 1 = 7.
    return &m_cells[static_cast<std::size_t>(row) * m_iNumSubitems + col];
}

// Empties one cell and frees what it owns under the given column type; a plain ITEMTYPE_BITMAP is
// dropped but not freed. The type must be the one the value was stored under, or a borrowed bitmap
// could be freed and an owned one left behind.
void ListModel::ReleaseCell(int type, StoredCell& c)
{
    // Reported first, while the pointer is still valid.
    if (const void* p = PointerOf(c.v))
        PointerDropped(p);
    if (type == ITEMTYPE_BITMAP_AUTOFREE) {
        if (auto* b = std::get_if<FIBITMAP*>(&c.v))
            UnloadBitmap(*b);
    } else if (type == ITEMTYPE_BITMAP_BMI || type == ITEMTYPE_BITMAP_ITEM) {
        if (auto* pi = std::get_if<CListBitmapItem*>(&c.v); pi && *pi) {
            CListBitmapItem* item = *pi;
            // The bitmaps go before the item, since they are reached through its array.
            if (item->flags & LBI_UNLOAD_BITMAPS) {
                for (FIBITMAP*& b : item->bitmaps) {
                    if (b) {
                        PointerDropped(b);
                        UnloadBitmap(b);
                        // An item with LBI_CALLER_KEEPS outlives this call and must not be left
                        // pointing at an unloaded bitmap.
                        b = nullptr;
                    }
                }
            }
            // The two flags work independently: a caller can keep the item while its bitmaps are
            // unloaded, or the other way round.
            if (!(item->flags & LBI_CALLER_KEEPS))
                DeleteItem(item);
        }
    }
    c.v = std::monostate{};
}

// Leaves the cells in place but empty, so erasing them is up to the caller.
void ListModel::ReleaseRow(int row)
{
    for (int col = 0; col < m_iNumSubitems; ++col)
        ReleaseCell(m_types[col], m_cells[static_cast<std::size_t>(row) * m_iNumSubitems + col]);
}

void ListModel::ReleaseAllRows()
{
    for (int row = 0; row < m_iNumItems; ++row)
        ReleaseRow(row);
}

// Rows must be released before the arrays are cleared, because the walk needs the cells, the row
// count and the column types. The columns stay, so new rows can be added straight away.
void ListModel::ClearRowsLocked()
{
    ReleaseAllRows();
    m_cells.clear();
    m_states.clear();
    m_iNumItems = 0;
    m_itemHeights.clear();
    m_itemOffsets.clear();
    m_nSettledOffsets = 0;
    m_nTotalHeight = 0;
    ForgetRowPlacesLocked();
}

// Drops row numbers that would otherwise name rows that are gone or replaced. A selection walk in
// progress on any thread starts again from the top, as its iterator is erased.
void ListModel::ForgetRowPlacesLocked()
{
    m_selIterators.clear();
    m_iAnchorItem = -1;
    m_iLastToggledItem = -1;
    m_iCurrentItem = -1;
    m_iScrollPos = 0;
    DisarmHotCell();
}

// Rows go first, since releasing them needs the column types and count reset below. Afterwards
// AddNewItem answers -1 until types are set again.
void ListModel::EmptyColumnsLocked()
{
    ClearRowsLocked();
    m_types.clear();
    m_titles.clear();
    m_iNumSubitems = 0;
}

int ListModel::SetListTypes(std::initializer_list<ItemType> types)
{
    return SetListTypes(std::vector<ItemType>(types));
}

// Redefines the columns and drops the existing rows. Returns the column count, or -1 when memory
// runs out; the list then has no columns, so types, titles and count still agree.
int ListModel::SetListTypes(const std::vector<ItemType>& types)
{
    int result;
    {
        auto g = Lock();
        EmptyColumnsLocked();
        try {
            m_types = types;
            m_titles.assign(types.size(), std::string());
            m_iNumSubitems = static_cast<int>(types.size());
            result = m_iNumSubitems;
        } catch (const std::bad_alloc&) {
            EmptyColumnsLocked();
            result = -1;
        }
    }
    // Sent on failure too, because the old rows are gone either way.
    RowsChanged(kRepaint | kScrollRange);
    return result;
}

// Missing titles become empty and surplus ones are ignored: two titles for three columns leave the
// third blank. Returns 0 while there are no columns.
int ListModel::SetColumnTitles(const std::vector<std::string>& titles)
{
    auto g = Lock();
    if (m_iNumSubitems == 0)
        return 0;
    for (int i = 0; i < m_iNumSubitems; ++i)
        m_titles[i] = i < static_cast<int>(titles.size()) ? titles[i] : std::string();
    return m_iNumSubitems;
}

std::string ListModel::GetColumnTitle(int col) const
{
    auto g = Lock();
    return col >= 0 && col < m_iNumSubitems ? m_titles[col] : std::string();
}

int ListModel::GetColumnType(int col) const
{
    auto g = Lock();
    return col >= 0 && col < m_iNumSubitems ? m_types[col] : -1;
}

int ListModel::GetColumnCount() const
{
    auto g = Lock();
    return m_iNumSubitems;
}

// Appends an empty row and returns its index, or -1 when there are no columns. When memory runs
// out it returns -2 and the list loses its rows and columns. With per-row heights on, the new row
// starts at the minimum height.
int ListModel::AddNewItem()
{
    int result;
    unsigned flags = kRepaint;
    bool heightsOom = false;
    {
        auto g = Lock();
        if (m_iNumSubitems == 0)
            return -1;
        try {
            m_cells.resize(m_cells.size() + m_iNumSubitems);
            m_states.push_back(0);
            result = m_iNumItems++;
        } catch (const std::bad_alloc&) {
            // The resize may have succeeded before push_back threw. Cutting back to m_iNumItems
            // rows makes array and count agree again before the cleanup.
            m_cells.resize(static_cast<std::size_t>(m_iNumItems) * m_iNumSubitems);
            EmptyColumnsLocked();
            result = -2;
            flags |= kScrollRange;
        }
        if (result >= 0 && m_bVariableHeights) {
            try {
                // Being exactly one height short means the arrays were in step before this row, so
                // appending is enough. Any other size calls for a full rebuild.
                if (m_itemHeights.size() + 1 == static_cast<std::size_t>(m_iNumItems)) {
                    const int off = m_nTotalHeight;
                    m_itemHeights.push_back(m_nMinItemHeight);
                    m_itemOffsets.push_back(off);
                    // The new offset counts as settled only if all earlier ones are. With settled
                    // heights 20 and 30 and a minimum of 16, the new offset is 50, the total
                    // becomes 66 and three offsets are settled.
                    if (m_nSettledOffsets + 1 == m_itemOffsets.size())
                        m_nSettledOffsets = m_itemOffsets.size();
                    m_nTotalHeight = off + m_nMinItemHeight;
                } else {
                    m_itemHeights.assign(m_iNumItems, m_nMinItemHeight);
                    m_itemOffsets.resize(m_iNumItems);
                    RecomputeOffsets();
                }
            } catch (const std::bad_alloc&) {
                // The row itself stays. With the height arrays empty, row heights and offsets fall
                // back to the fixed height.
                m_itemHeights.clear();
                m_itemOffsets.clear();
                m_nSettledOffsets = 0;
                m_nTotalHeight = 0;
                heightsOom = true;
            }
        }
    }
    RowsChanged(flags);
    if (heightsOom)
        ReportHeightsOutOfMemory();
    return result;
}

int ListModel::SetItemData(int row, std::initializer_list<Cell> cells)
{
    return SetItemData(row, std::vector<Cell>(cells));
}

// Fills a row from left to right. Returns the column count, 0 when a CellStop ended it early, or
// -1 for a missing row. After a stop, the columns before it keep their new values and the rest
// their old ones.
int ListModel::SetItemData(int row, const std::vector<Cell>& cells)
{
    int result;
    unsigned flags = kRepaint;
    {
        auto g = Lock();
        if (!RowExists(row))
            return -1;
        assert(static_cast<int>(cells.size()) == m_iNumSubitems);
        result = m_iNumSubitems;
        // Keeps a cell list of the wrong length within bounds where asserts are compiled out.
        const int n = std::min(static_cast<int>(cells.size()), m_iNumSubitems);
        for (int col = 0; col < n; ++col) {
            const Cell& v = cells[col];
            const int type = m_types[col];
            StoredCell& c = m_cells[static_cast<std::size_t>(row) * m_iNumSubitems + col];
            if (!Fits(type, v)) {
                assert(!"cell does not fit its column");
                continue;
            }
            if (type == ITEMTYPE_NULL)
                continue;
            if (IsTextType(type)) {
                if (std::holds_alternative<CellStop>(v)) {
                    result = 0;
                    break;
                }
                // An empty value clears a text cell, except in the two box text types, whose old
                // text stays.
                if (auto* s = std::get_if<std::string_view>(&v))
                    c.v = std::string(*s);
                else if (type != ITEMTYPE_BOX_TEXT && type != ITEMTYPE_BOX_TEXT_INLINE)
                    c.v = std::monostate{};
                continue;
            }
            if (type == ITEMTYPE_HIDDEN_VALUE) {
                auto* iv = std::get_if<std::intptr_t>(&v);
                c.v = iv ? *iv : std::intptr_t(0);
                continue;
            }
            // Pictures and items: a different owned value in the cell is released first.
            const void* oldP = PointerOf(c.v);
            const void* newP = PointerOf(v);
            // Setting the same pointer again must not release it, or the cell would be left with a
            // freed one.
            if (oldP == newP)
                continue;
            // ReleaseCell reports the old pointer itself, so only the borrowed case needs a direct
            // PointerDropped.
            if (IsOwnedPointerType(type))
                ReleaseCell(type, c);
            else if (oldP)
                PointerDropped(oldP);
            if (auto* b = std::get_if<FIBITMAP*>(&v))
                c.v = *b;
            else if (auto* it = std::get_if<CListBitmapItem*>(&v))
                c.v = *it;
            else
                c.v = std::monostate{};
        }
        // In selection mode 1, a write that was not stopped also clears the current row, whichever
        // row that was.
        if (result != 0 && m_iSelectionMode == 1) {
            m_iCurrentItem = -1;
            flags |= kRedrawErase;
        }
    }
    RowsChanged(flags);
    return result;
}

// Sets one cell. A picture or item is stored only into an empty cell; an occupied one keeps what
// it has, and the result is 0 in both cases. -1 means there is no such cell.
int ListModel::SetSubItemData(int row, int col, const Cell& v)
{
    {
        auto g = Lock();
        if (!RowExists(row) || col < 0 || col >= m_iNumSubitems)
            return -1;
        const int type = m_types[col];
        StoredCell& c = m_cells[static_cast<std::size_t>(row) * m_iNumSubitems + col];
        if (type == ITEMTYPE_NULL || type == ITEMTYPE_STATE_TEXT_UNDERLINED)
            return 0;
        if (!Fits(type, v) || std::holds_alternative<CellStop>(v)) {
            assert(!"cell does not fit its column");
            return 0;
        }
        if (IsTextType(type)) {
            if (auto* s = std::get_if<std::string_view>(&v))
                c.v = std::string(*s);
            else
                c.v = std::monostate{};
        } else if (type == ITEMTYPE_HIDDEN_VALUE) {
            auto* iv = std::get_if<std::intptr_t>(&v);
            c.v = iv ? *iv : std::intptr_t(0);
        } else {
            const void* oldP = PointerOf(c.v);
            const void* newP = PointerOf(v);
            // Null does not clear the cell. The same pointer again must leave here too, because
            // treating it as refused would free what the cell still holds.
            if (!newP || oldP == newP)
                return 0;
            if (oldP) {
                // A different value stays; the refused owned value was handed over to the list: release it.
                if (IsOwnedPointerType(type)) {
                    // A temporary cell lets ReleaseCell apply the same type and flag rules to the
                    // refused value as to a stored one.
                    StoredCell refused;
                    if (auto* b = std::get_if<FIBITMAP*>(&v))
                        refused.v = *b;
                    else
                        refused.v = std::get<CListBitmapItem*>(v);
                    ReleaseCell(type, refused);
                }
                return 0;
            }
            if (auto* b = std::get_if<FIBITMAP*>(&v))
                c.v = *b;
            else
                c.v = std::get<CListBitmapItem*>(v);
        }
    }
    RowsChanged(kRepaint);
    return 0;
}

// Overwrites the pointer whatever the cell held. The former bitmap is reported through
// PointerDropped but not freed, even in an AUTOFREE column, unlike in SetItemData.
void ListModel::SetSubItemPointer(int row, int col, FIBITMAP* bitmap)
{
    {
        auto g = Lock();
        if (!RowExists(row) || col < 0 || col >= m_iNumSubitems)
            return;
        const int type = m_types[col];
        if (type != ITEMTYPE_BITMAP && type != ITEMTYPE_BITMAP_AUTOFREE) {
            assert(!"bitmap pointer into a column of another type");
            return;
        }
        StoredCell& c = m_cells[static_cast<std::size_t>(row) * m_iNumSubitems + col];
        if (const void* oldP = PointerOf(c.v); oldP && oldP != bitmap)
            PointerDropped(oldP);
        c.v = bitmap;
    }
    RowsChanged(kRepaint);
}

// The counterpart for the two item types; here too the former item is reported but not deleted.
void ListModel::SetSubItemPointer(int row, int col, CListBitmapItem* item)
{
    {
        auto g = Lock();
        if (!RowExists(row) || col < 0 || col >= m_iNumSubitems)
            return;
        const int type = m_types[col];
        if (type != ITEMTYPE_BITMAP_BMI && type != ITEMTYPE_BITMAP_ITEM) {
            assert(!"item pointer into a column of another type");
            return;
        }
        StoredCell& c = m_cells[static_cast<std::size_t>(row) * m_iNumSubitems + col];
        if (const void* oldP = PointerOf(c.v); oldP && oldP != item)
            PointerDropped(oldP);
        c.v = item;
    }
    RowsChanged(kRepaint);
}

// Values own nothing, so there is no old pointer to report.
void ListModel::SetSubItemPointer(int row, int col, std::intptr_t value)
{
    {
        auto g = Lock();
        if (!RowExists(row) || col < 0 || col >= m_iNumSubitems)
            return;
        if (m_types[col] != ITEMTYPE_HIDDEN_VALUE) {
            assert(!"value into a column of another type");
            return;
        }
        m_cells[static_cast<std::size_t>(row) * m_iNumSubitems + col].v = value;
    }
    RowsChanged(kRepaint);
}

// Returns a copy, so the text stays valid once the lock is gone. An empty optional covers a
// missing cell, a cell without text and a cell of another kind.
std::optional<std::string> ListModel::GetSubItemText(int row, int col) const
{
    auto g = Lock();
    const StoredCell* c = CellAt(row, col);
    if (!c)
        return std::nullopt;
    if (auto* s = std::get_if<std::string>(&c->v))
        return *s;
    return std::nullopt;
}

// Ownership does not pass to the caller. In an owning column the pointer is good only until the
// cell is released, which another thread may do once the lock is dropped.
FIBITMAP* ListModel::GetSubItemBitmap(int row, int col) const
{
    auto g = Lock();
    const StoredCell* c = CellAt(row, col);
    if (auto* b = c ? std::get_if<FIBITMAP*>(&c->v) : nullptr)
        return *b;
    return nullptr;
}

CListBitmapItem* ListModel::GetSubItemItem(int row, int col) const
{
    auto g = Lock();
    const StoredCell* c = CellAt(row, col);
    if (auto* i = c ? std::get_if<CListBitmapItem*>(&c->v) : nullptr)
        return *i;
    return nullptr;
}

// 0 stands for a missing cell as well as for a stored 0, so the two cannot be told apart here.
std::intptr_t ListModel::GetSubItemValue(int row, int col) const
{
    auto g = Lock();
    const StoredCell* c = CellAt(row, col);
    if (auto* v = c ? std::get_if<std::intptr_t>(&c->v) : nullptr)
        return *v;
    return 0;
}

// Empties a plain text, value or AUTOFREE cell. Item columns, borrowed bitmaps and text types 15
// and 16 are left as they are, and no change is reported for them.
void ListModel::FreeSubItem(int row, int col)
{
    {
        auto g = Lock();
        if (!RowExists(row) || col < 0 || col >= m_iNumSubitems)
            return;
        const int type = m_types[col];
        StoredCell& c = m_cells[static_cast<std::size_t>(row) * m_iNumSubitems + col];
        const bool plainText = type == 1 || type == 2 || (type >= 7 && type <= 13);
        if (plainText || type == ITEMTYPE_BITMAP_AUTOFREE || type == ITEMTYPE_HIDDEN_VALUE)
            ReleaseCell(type, c);
        else
            return;
    }
    RowsChanged(kRepaint);
}

// Returns the number of rows left, or -1 when the row does not exist. Remembered rows follow their
// contents: with row 3 removed, a current row of 5 becomes 4 and one of 3 becomes -1.
int ListModel::RemoveItem(int row)
{
    int result;
    {
        auto g = Lock();
        if (!RowExists(row))
            return -1;
        if (m_iNumItems == 1) {
            ClearRowsLocked();
            result = 0;
        } else {
            ReleaseRow(row);
            auto first = m_cells.begin() + static_cast<std::ptrdiff_t>(row) * m_iNumSubitems;
            m_cells.erase(first, first + m_iNumSubitems);
            m_states.erase(m_states.begin() + row);
            // Checked before the count is lowered, as the height arrays still match the old one.
            if (m_itemHeights.size() == static_cast<std::size_t>(m_iNumItems)) {
                m_nTotalHeight -= m_itemHeights[row];
                m_itemHeights.erase(m_itemHeights.begin() + row);
                // It does not matter which offset is popped, since those from the removed row on
                // are marked stale next. With heights 20, 30, 40 and row 1 removed, the total
                // falls to 60 and offset 1 is worked out again as 20.
                m_itemOffsets.pop_back();
                m_nSettledOffsets = std::min(m_nSettledOffsets, static_cast<std::size_t>(row));
                --m_iNumItems;
            } else {
                --m_iNumItems;
            }
            auto shift = [row](int& r) {
                if (r == row)
                    r = -1;
                else if (r > row)
                    --r;
            };
            shift(m_iCurrentItem);
            shift(m_iAnchorItem);
            shift(m_iHighlightItem);
            shift(m_iLastToggledItem);
            // An iterator holds the row it returned last; the walk goes on with the row that moved up.
            for (auto& [id, it] : m_selIterators) {
                // If row 4 was returned last and is then removed, the iterator falls back to 3,
                // and the next search begins at 4, where the old row 5 now is.
                if (it >= row)
                    --it;
            }
            // Hot-cell rows are dropped rather than shifted; a number kept here could name a
            // different row.
            DisarmHotCell();
            m_iHoverHotRow = -1;
            result = m_iNumItems;
        }
    }
    RowsChanged(kRepaint);
    return result;
}

void ListModel::DeleteAllItems()
{
    {
        auto g = Lock();
        ClearRowsLocked();
    }
    RowsChanged(kRepaint);
}

// Unlike DeleteAllItems, this also zeroes the visible range and asks for a new scroll range.
void ListModel::ResetItems()
{
    {
        auto g = Lock();
        ClearRowsLocked();
        m_iFirstVisibleRow = 0;
        m_iEndVisibleRow = 0;
    }
    RowsChanged(kRepaint | kScrollRange);
}

// Sorts the rows from firstRow to the end by one column: modes 0 and 1 by text, 2 and 3 by date,
// the odd ones descending. Keys are built once per row, row numbers are sorted by them, and only
// then are the rows moved. Returns -1 for a bad mode or column or fewer than two rows, otherwise
// 0.
int ListModel::SortItems(int mode, int col, int firstRow)
{
    {
        auto g = Lock();
        if (m_iNumItems < 2 || mode < 0 || mode > 3 || col < 0 || col >= m_iNumSubitems)
            return -1;
        firstRow = std::max(firstRow, 0);
        const int n = m_iNumItems;
        // At most one row is left to sort, so nothing moves and no change is reported.
        if (firstRow >= n - 1)
            return 0;
        std::vector<int> order(static_cast<std::size_t>(n - firstRow));
        for (int i = 0; i < n - firstRow; ++i)
            order[i] = firstRow + i;
        // A cell without text sorts as an empty string. The views point into m_cells and are used
        // up before its cells are moved.
        auto text = [&](int row) -> std::string_view {
            const StoredCell& c = m_cells[static_cast<std::size_t>(row) * m_iNumSubitems + col];
            auto* s = std::get_if<std::string>(&c.v);
            return s ? std::string_view(*s) : std::string_view();
        };
        if (mode <= 1) {
            // One buffer holds every key: no allocation per row.
            std::string bytes;
            std::vector<std::size_t> ends(static_cast<std::size_t>(n));
            for (int r = firstRow; r < n; ++r) {
                AppendTextKey(text(r), bytes);
                ends[r] = bytes.size();
            }
            // Views are cut only once the buffer is complete, because growing it could move the
            // bytes. "B" and "a" give "ba" with ends 1 and 2, so the keys are "b" and "a".
            std::vector<std::string_view> keys(static_cast<std::size_t>(n));
            for (int r = firstRow; r < n; ++r) {
                const std::size_t start = r == firstRow ? 0 : ends[r - 1];
                keys[r] = std::string_view(bytes).substr(start, ends[r] - start);
            }
            // Descending order turns the comparison round instead of reversing the result, so
            // equal rows keep their order in both directions.
            if (mode == 0)
                std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[a] < keys[b]; });
            else
                std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[a] > keys[b]; });
        } else {
            // The list's own source wins over the global one. It is called once per sort with the
            // list locked, so it must not wait for another thread that needs this list.
            const std::function<int()>& src = m_monthFirst ? m_monthFirst : g_monthFirst;
            const bool monthFirst = src ? src() != 0 : false;
            std::vector<DateTimeFields> keys(static_cast<std::size_t>(n));
            for (int r = firstRow; r < n; ++r)
                keys[r] = ParseDateTime(text(r), monthFirst);
            if (mode == 2)
                std::stable_sort(order.begin(), order.end(),
                                 [&](int a, int b) { return CompareDateTime(keys[a], keys[b]) < 0; });
            else
                std::stable_sort(order.begin(), order.end(),
                                 [&](int a, int b) { return CompareDateTime(keys[a], keys[b]) > 0; });
        }
        // The permutation moves cells, state bytes and heights together.
        std::vector<int> oldToNew(static_cast<std::size_t>(n));
        for (int r = 0; r < firstRow; ++r)
            oldToNew[r] = r;
        // This is the inverse of order: texts c, a, b sorted upward give order 1, 2, 0, so old row
        // 0 goes to 2, row 1 to 0 and row 2 to 1.
        for (int k = 0; k < n - firstRow; ++k)
            oldToNew[order[k]] = firstRow + k;
        // Each cell is moved once, straight into its new place.
        const std::size_t width = static_cast<std::size_t>(m_iNumSubitems);
        std::vector<StoredCell> cells;
        // Room for the new arrays is taken before the first cell moves, so running out of memory
        // up to there leaves the list as it was.
        cells.reserve(m_cells.size());
        std::vector<std::uint8_t> states(m_states.size());
        const bool heights = m_itemHeights.size() == static_cast<std::size_t>(n);
        std::vector<int> hs(heights ? static_cast<std::size_t>(n) : 0);
        for (int to = 0; to < n; ++to) {
            const int from = to < firstRow ? to : order[to - firstRow];
            const auto first = m_cells.begin() + static_cast<std::ptrdiff_t>(from * width);
            // Moving passes texts and pointers on without ReleaseCell, so ownership is unchanged
            // and nothing is reported as dropped. Destroying the old array frees none of the raw
            // pointers.
            cells.insert(cells.end(), std::make_move_iterator(first),
                         std::make_move_iterator(first + static_cast<std::ptrdiff_t>(width)));
            states[to] = m_states[from];
            if (heights)
                hs[to] = m_itemHeights[from];
        }
        m_cells = std::move(cells);
        m_states = std::move(states);
        if (heights) {
            m_itemHeights = std::move(hs);
            // Offsets follow the new row order, although the total stays the same.
            RecomputeOffsets();
        }
        RemapRows(oldToNew);
        DisarmHotCell();
        m_iHoverHotRow = -1;
    }
    RowsChanged(kRepaint | kScrollRange);
    return 0;
}

// Gives a list with the same columns and settings but no rows, which can be filled on its own and
// then handed to TakeRowsFrom, where equal column types are required. The new list needs no lock,
// as nobody else can reach it yet.
std::unique_ptr<ListModel> ListModel::MakeEmptyCopy() const
{
    auto copy = std::make_unique<ListModel>();
    auto g = Lock();
    copy->m_types = m_types;
    copy->m_titles = m_titles;
    copy->m_iNumSubitems = m_iNumSubitems;
    copy->m_iSelectionMode = m_iSelectionMode;
    copy->m_bVariableHeights = m_bVariableHeights;
    copy->m_nItemHeight = m_nItemHeight;
    copy->m_nMinItemHeight = m_nMinItemHeight;
    copy->m_monthFirst = m_monthFirst;
    return copy;
}

// Swaps rows with the other list, so no cell is copied or freed while this one is locked. Returns
// false and changes nothing when the column types differ or both are the same list.
bool ListModel::TakeRowsFrom(ListModel& other)
{
    {
        auto g = Lock();
        auto go = other.Lock();
        if (other.m_types != m_types || &other == this)
            return false;
        // The old rows go to `other`, which frees them when it goes (on the thread that lets go of it); every
        // pointer in them leaves this list now.
        for (int row = 0; row < m_iNumItems; ++row) {
            for (int col = 0; col < m_iNumSubitems; ++col) {
                const StoredCell& c = m_cells[static_cast<std::size_t>(row) * m_iNumSubitems + col];
                if (const void* p = PointerOf(c.v))
                    PointerDropped(p);
                // Bitmaps inside an item are reported too if the list would unload them. The later
                // ReleaseCell runs on the other list, which is too late for this one.
                if (auto* pi = std::get_if<CListBitmapItem*>(&c.v); pi && *pi && ((*pi)->flags & LBI_UNLOAD_BITMAPS))
                    for (FIBITMAP* b : (*pi)->bitmaps)
                        if (b)
                            PointerDropped(b);
            }
        }
        // Cells, states, count and heights are swapped as a set, because they are indexed by the
        // same rows.
        std::swap(m_cells, other.m_cells);
        std::swap(m_states, other.m_states);
        std::swap(m_iNumItems, other.m_iNumItems);
        std::swap(m_itemHeights, other.m_itemHeights);
        std::swap(m_itemOffsets, other.m_itemOffsets);
        std::swap(m_nSettledOffsets, other.m_nSettledOffsets);
        std::swap(m_nTotalHeight, other.m_nTotalHeight);
        ForgetRowPlacesLocked();
        // The other list may have had no heights of its own; its rows then start at this list's
        // minimum.
        if (m_bVariableHeights && m_itemHeights.size() != static_cast<std::size_t>(m_iNumItems)) {
            m_itemHeights.assign(m_iNumItems, m_nMinItemHeight);
            RecomputeOffsets();
        }
        m_iFirstVisibleRow = 0;
        m_iEndVisibleRow = 0;
    }
    RowsChanged(kRepaint | kScrollRange);
    return true;
}

// Moves remembered row numbers to their places after a sort. Values outside the table, such as -1
// for none, stay as they are.
void ListModel::RemapRows(const std::vector<int>& oldToNew)
{
    auto map = [&](int& r) {
        if (r >= 0 && r < static_cast<int>(oldToNew.size()))
            r = oldToNew[r];
    };
    map(m_iCurrentItem);
    map(m_iAnchorItem);
    map(m_iLastToggledItem);
    map(m_iHighlightItem);
}

// Returns the first row from startRow on whose whole decoded text equals the given one, letter
// case aside, or -1. Empty cells are skipped, even when the searched text is empty. A negative
// startRow counts as 0.
int ListModel::FindItem(std::string_view text, int col, int startRow) const
{
    const QString needle = DecodeText(text);
    auto g = Lock();
    if (col < 0 || col >= m_iNumSubitems || !IsTextType(m_types[col]))
        return -1;
    for (int row = std::max(startRow, 0); row < m_iNumItems; ++row) {
        const StoredCell& c = m_cells[static_cast<std::size_t>(row) * m_iNumSubitems + col];
        auto* s = std::get_if<std::string>(&c.v);
        if (!s || s->empty())
            continue;
        if (DecodeText(*s).compare(needle, Qt::CaseInsensitive) == 0)
            return row;
    }
    return -1;
}

// Dimming is kept in the text as a "$D" prefix, so "abc" becomes "$Dabc" and back. Rows already in
// the wanted state are skipped, which keeps repeated calls from stacking prefixes. Only the
// present rows are changed, and writing a new text later replaces the prefix as well.
void ListModel::SetColumnDimmed(int col, bool dim)
{
    bool changed = false;
    {
        auto g = Lock();
        if (col < 0 || col >= m_iNumSubitems)
            return;
        const int type = m_types[col];
        if (!IsTextType(type) || type == ITEMTYPE_STATE_TEXT_UNDERLINED)
            return;
        for (int row = 0; row < m_iNumItems; ++row) {
            StoredCell& c = m_cells[static_cast<std::size_t>(row) * m_iNumSubitems + col];
            auto* s = std::get_if<std::string>(&c.v);
            std::string text = s ? *s : std::string();
            const bool has = text.starts_with("$D");
            if (dim && !has)
                c.v = "$D" + text;
            else if (!dim && has)
                c.v = text.substr(2);
            else
                continue;
            changed = true;
        }
    }
    if (changed)
        RowsChanged(kRepaint);
}

int ListModel::GetItemCount() const
{
    auto g = Lock();
    return m_iNumItems;
}

// ---- selection

void ListModel::SetItemSelected(int row, bool selected, bool evenLocked)
{
    {
        auto g = Lock();
        if ((IsInputLocked() && !evenLocked) || !RowExists(row))
            return;
        // Writes the whole byte, whereas SelectAll sets bit 0 and keeps the other bits.
        m_states[row] = selected ? 1 : 0;
    }
    RowsChanged(kRepaint);
}

bool ListModel::IsItemSelected(int row) const
{
    auto g = Lock();
    return RowExists(row) && (m_states[row] & 1);
}

int ListModel::GetStateByte(int row) const
{
    auto g = Lock();
    return RowExists(row) ? m_states[row] : -1;
}

int ListModel::GetSelectedCount() const
{
    auto g = Lock();
    return static_cast<int>(std::count_if(m_states.begin(), m_states.end(), [](std::uint8_t s) { return s & 1; }));
}

// Each thread walks the selection with its own iterator, created at -1 on first use. The reference
// may be used only under the lock, since clearing the rows erases the map.
int& ListModel::IteratorLocked()
{
    auto [it, inserted] = m_selIterators.try_emplace(std::this_thread::get_id(), -1);
    return it->second;
}

// Holding the lock over both steps keeps other threads from changing rows between the reset and
// the search; the nested lock in GetNextSelectedItem relies on the mutex being recursive.
int ListModel::GetFirstSelectedItem()
{
    auto g = Lock();
    IteratorLocked() = -1;
    return GetNextSelectedItem();
}

int ListModel::GetNextSelectedItem()
{
    auto g = Lock();
    int& it = IteratorLocked();
    for (int row = std::max(it + 1, 0); row < m_iNumItems; ++row) {
        if (m_states[row] & 1) {
            it = row;
            return row;
        }
    }
    // Parked past the last row, so further calls go on answering -1 as long as the rows stay as
    // they are.
    it = m_iNumItems;
    return -1;
}

void ListModel::SelectAll()
{
    {
        auto g = Lock();
        for (auto& s : m_states)
            s |= 1;
    }
    RowsChanged(kRepaint);
}

void ListModel::SelectNone()
{
    {
        auto g = Lock();
        std::fill(m_states.begin(), m_states.end(), 0);
    }
    RowsChanged(kRepaint);
}

// Moves the current row, the anchor and the last toggled row together, without touching the
// selection bits.
void ListModel::SetClickedItem(int row)
{
    {
        auto g = Lock();
        if (!RowExists(row))
            return;
        m_iCurrentItem = m_iAnchorItem = m_iLastToggledItem = row;
    }
    RowsChanged(kRepaint);
}

int ListModel::GetClickedItem() const
{
    auto g = Lock();
    return m_iCurrentItem;
}

int ListModel::GetLastToggledItem() const
{
    auto g = Lock();
    return m_iLastToggledItem;
}

void ListModel::ResetLastToggledItem()
{
    auto g = Lock();
    m_iLastToggledItem = -1;
}

int ListModel::GetAnchorItem() const
{
    auto g = Lock();
    return m_iAnchorItem;
}

int ListModel::GetHighlightItem() const
{
    auto g = Lock();
    return m_iHighlightItem;
}

// ---- heights

void ListModel::SetPerItemHeights(bool on)
{
    auto g = Lock();
    m_bVariableHeights = on;
    // Turning heights on puts all rows at the minimum, including rows measured before. Turning
    // them off keeps the arrays, which the height and offset queries then ignore.
    if (on)
        InitItemHeights(false);
}

bool ListModel::PerItemHeights() const
{
    auto g = Lock();
    return m_bVariableHeights;
}

// With add, a single missing row is appended and arrays already in step are left alone. Without
// it, or when the sizes differ by more, all heights go back to the minimum.
void ListModel::InitItemHeights(bool add)
{
    bool oom = false;
    {
        auto g = Lock();
        if (!m_bVariableHeights)
            return;
        try {
            if (add && m_itemHeights.size() + 1 == static_cast<std::size_t>(m_iNumItems)) {
                const int off = m_nTotalHeight;
                m_itemHeights.push_back(m_nMinItemHeight);
                m_itemOffsets.push_back(off);
                if (m_nSettledOffsets + 1 == m_itemOffsets.size())
                    m_nSettledOffsets = m_itemOffsets.size();
                m_nTotalHeight = off + m_nMinItemHeight;
            } else if (!add || m_itemHeights.size() != static_cast<std::size_t>(m_iNumItems)) {
                m_itemHeights.assign(m_iNumItems, m_nMinItemHeight);
                m_itemOffsets.resize(m_iNumItems);
                RecomputeOffsets();
            }
        } catch (const std::bad_alloc&) {
            oom = true;
        }
    }
    if (oom)
        ReportHeightsOutOfMemory();
}

// Raises rows below the new minimum but lowers none: heights 10 and 30 with a minimum of 20 become
// 20 and 30. No change is reported, so repainting is up to the caller.
void ListModel::SetMinItemHeight(int h)
{
    auto g = Lock();
    m_nMinItemHeight = h;
    for (int& v : m_itemHeights)
        v = std::max(v, h);
    RecomputeOffsets();
}

int ListModel::GetMinItemHeight() const
{
    auto g = Lock();
    return m_nMinItemHeight;
}

void ListModel::SetFixedItemHeight(int h)
{
    auto g = Lock();
    m_nItemHeight = h;
}

int ListModel::GetFixedItemHeight() const
{
    auto g = Lock();
    return m_nItemHeight;
}

// Makes each offset the sum of the heights above it and renews the total: heights 20, 30, 40 give
// offsets 0, 20, 50 and a total of 90.
void ListModel::RecomputeOffsets()
{
    int sum = 0;
    m_itemOffsets.resize(m_itemHeights.size());
    for (std::size_t i = 0; i < m_itemHeights.size(); ++i) {
        m_itemOffsets[i] = sum;
        sum += m_itemHeights[i];
    }
    m_nOffsetsWritten += m_itemHeights.size();
    m_nSettledOffsets = m_itemOffsets.size();
    m_nTotalHeight = sum;
}

// The first m_nSettledOffsets offsets are right; the others are worked out here when a query needs
// them. It writes even though it is const, so the lock must be held.
void ListModel::SettleOffsetsLocked() const
{
    const std::size_t n = std::min(m_itemOffsets.size(), m_itemHeights.size());
    if (m_nSettledOffsets >= n)
        return;
    std::size_t i = m_nSettledOffsets;
    // Resumes from the last right offset: with heights 50, 20, 20 and one settled offset, the sum
    // starts at 0 + 50 and the next offsets are 50 and 70.
    int sum = i == 0 ? 0 : m_itemOffsets[i - 1] + m_itemHeights[i - 1];
    for (; i < n; ++i) {
        m_itemOffsets[i] = sum;
        sum += m_itemHeights[i];
    }
    m_nOffsetsWritten += n - m_nSettledOffsets;
    m_nSettledOffsets = n;
}

int ListModel::RowHeightLocked(int row) const
{
    // The size check covers height arrays that are out of step with the rows, as after a failed
    // allocation; the fixed height then applies.
    if (m_bVariableHeights && m_itemHeights.size() == static_cast<std::size_t>(m_iNumItems) && RowExists(row))
        return m_itemHeights[row];
    return m_nItemHeight;
}

int ListModel::GetItemHeight(int row) const
{
    auto g = Lock();
    return RowHeightLocked(row);
}

int ListModel::GetItemOffset(int row) const
{
    auto g = Lock();
    if (m_bVariableHeights && m_itemOffsets.size() == static_cast<std::size_t>(m_iNumItems) && RowExists(row)) {
        SettleOffsetsLocked();
        return m_itemOffsets[row];
    }
    // The row is not range-checked here: at a fixed height of 20, row 5 gives 100 even in a
    // shorter list.
    return row * m_nItemHeight;
}

int ListModel::GetTotalHeight() const
{
    auto g = Lock();
    // The running sum of the per-row heights; rows added at fixed height are not counted in it.
    return m_nTotalHeight;
}

// Corrects the total by the difference and marks later offsets stale instead of rewriting them.
// Measuring many rows in turn therefore costs a single settling pass, provided no offset is asked
// for in between.
void ListModel::SetMeasuredHeight(int row, int h)
{
    auto g = Lock();
    if (!RowExists(row) || m_itemHeights.size() != static_cast<std::size_t>(m_iNumItems))
        return;
    m_nTotalHeight += h - m_itemHeights[row];
    m_itemHeights[row] = h;
    // A row's own offset depends only on the rows above it and stays settled, hence row + 1.
    m_nSettledOffsets = std::min(m_nSettledOffsets, static_cast<std::size_t>(row) + 1);
}

std::uint64_t ListModel::OffsetsWritten() const
{
    auto g = Lock();
    return m_nOffsetsWritten;
}

// Finds the row at a position and gives its offset through rowOffset. An empty list yields -1, and
// a list without matching offsets yields row 0.
int ListModel::RowAtPositionLocked(int pos, int* rowOffset) const
{
    if (m_iNumItems == 0 || m_itemOffsets.size() != static_cast<std::size_t>(m_iNumItems)) {
        if (rowOffset)
            *rowOffset = 0;
        return m_iNumItems == 0 ? -1 : 0;
    }
    // The binary search needs ascending offsets, so stale ones have to be settled first.
    SettleOffsetsLocked();
    // The last row whose offset is at most pos.
    auto it = std::upper_bound(m_itemOffsets.begin(), m_itemOffsets.end(), pos);
    // With offsets 0, 20, 50, position 49 gives row 1 and 50 gives row 2. A negative position
    // gives row 0, one past the end the last row.
    int row = it == m_itemOffsets.begin() ? 0 : static_cast<int>(it - m_itemOffsets.begin()) - 1;
    if (rowOffset)
        *rowOffset = m_itemOffsets[row];
    return row;
}

int ListModel::RowAtPosition(int pos, int* rowOffset) const
{
    auto g = Lock();
    return RowAtPositionLocked(pos, rowOffset);
}

void ListModel::SetViewHeight(int h)
{
    auto g = Lock();
    m_nViewHeight = h;
}

int ListModel::GetViewHeight() const
{
    auto g = Lock();
    return m_nViewHeight;
}

void ListModel::SetHeaderStrip(bool on)
{
    auto g = Lock();
    m_bHeaderStrip = on;
}

bool ListModel::HeaderStrip() const
{
    auto g = Lock();
    return m_bHeaderStrip;
}

// With fixed heights this is the number of whole rows that fit, at least 1: a view of 200 with the
// header strip and rows of 20 gives 168 / 20 = 8. With per-row heights the remaining height itself
// is returned, not a row count.
int ListModel::GetVisibleItemCount() const
{
    auto g = Lock();
    int h = std::max(m_nViewHeight, 0) - (m_bHeaderStrip ? 32 : 0);
    if (m_bVariableHeights)
        return h;
    if (m_nItemHeight <= 0 || m_nItemHeight >= h)
        return 1;
    return std::max(1, h / m_nItemHeight);
}

int ListModel::GetSelectionMode() const
{
    auto g = Lock();
    return m_iSelectionMode;
}

void ListModel::SetSelectionModeValue(int mode)
{
    auto g = Lock();
    m_iSelectionMode = mode;
}

// The scroll position is measured like the row offsets when heights vary; otherwise it counts
// units, with m_nUnitsPerItem to a row. The optional output tells how far the position reaches
// into the row.
int ListModel::RowAtScrollPos(int* within) const
{
    auto g = Lock();
    if (within)
        *within = 0;
    if (m_iNumItems == 0)
        return -1;
    int row = 0, start = 0;
    if (m_bVariableHeights) {
        row = std::max(RowAtPositionLocked(m_iScrollPos, &start), 0);
    } else {
        const int units = std::max(m_nUnitsPerItem, 1);
        // With 3 units per item, position 7 gives row 2 and 1 unit within it. Positions past the
        // end stay on the last row.
        row = std::clamp(m_iScrollPos / units, 0, m_iNumItems - 1);
        start = row * units;
    }
    if (within)
        *within = std::max(m_iScrollPos - start, 0);
    return row;
}

int ListModel::GetScrollPos() const
{
    auto g = Lock();
    return m_iScrollPos;
}

// Stored as given, with no range check; RowAtScrollPos limits the row when it reads the position.
void ListModel::SetScrollPosValue(int pos)
{
    auto g = Lock();
    m_iScrollPos = pos;
}

int ListModel::GetScrollUnitsPerItem() const
{
    auto g = Lock();
    return m_nUnitsPerItem;
}

void ListModel::SetScrollUnitsPerItem(int units)
{
    auto g = Lock();
    // Zero or less becomes 1, since the value serves as a divisor.
    m_nUnitsPerItem = units > 0 ? units : 1;
}

int ListModel::GetFirstVisibleRow() const
{
    auto g = Lock();
    return m_iFirstVisibleRow;
}

int ListModel::GetEndVisibleRow() const
{
    auto g = Lock();
    return m_iEndVisibleRow;
}

// Locks for itself, although RemoveItem, SortItems and ForgetRowPlacesLocked call it with the lock
// already held; the recursive mutex allows that.
void ListModel::DisarmHotCell()
{
    auto g = Lock();
    m_iPressedHotRow = -1;
    m_iPressedHotCol = -1;
}

int ListModel::GetPressedHotRow() const
{
    auto g = Lock();
    return m_iPressedHotRow;
}

}  // namespace skin
