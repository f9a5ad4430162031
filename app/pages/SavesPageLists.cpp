// The page worker's passes on the saves tabs: the online saves browser (letters, games of a letter, saves of a
// game; official, community and own uploads), the card saves' icons, and listing the PC saves.
//
// Threads: the passes run on the page worker. Rows change through the list model (its own lock, taken under
// m_host.ThumbnailLock() where the rows are the worker's); buttons, UpdateButtons and ShowTabPage are posted. A
// request holds the request object's lease from Request until its answer is read; no lease or lock is held
// across a message box.
#include <FreeImage.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include <sys/stat.h>

#include "app/pages/PageHost.h"
#include "app/MainDlgLogic.h"
#include "net/ServerSettings.h"
#include "skin/DialogUnits.h"
#include "skin/SkinBox.h"
#include "skin/SkinDialog.h"
#include "skin/VXListView.h"
#include "app/pages/MediaPages.h"
#include "app/pages/SavesPage.h"
#include "core/FolderAt.h"
#include "core/Jobs.h"
#include "core/Settings.h"
#include "core/TextHelpers.h"
#include "media/RemovableMemory.h"
#include "net/RemoteImageCache.h"
#include "net/ServerEndpoints.h"
#include "net/XMLRequest.h"
#include "platform/Event.h"
#include "platform/UiBridge.h"
#include "res/strings/StringTable.h"
#include "saves/OnlineSaves.h"
#include "saves/PcSaves.h"
#include "skin/PictureFiles.h"
#include "skin/SkinButton.h"
#include "app/MainDlgIds.h"

using namespace mainwin;
using namespace std::chrono_literals;

namespace {

// Largest picture side ListPcSavesJob keeps, in pixels and for width and height separately: 4096 x
// 4096 is kept, 4097 x 10 is freed and its save is listed without a picture.
constexpr int kIconMaxSide = 4096;

// The fourteen colours of the saves lists.
void SavesColours(skin::CVXListView* l)
{
    using skin::Rgb;
    l->SetColours(Rgb(255, 255, 255), Rgb(229, 229, 229), Rgb(45, 45, 65), Rgb(100, 100, 110), Rgb(45, 45, 45),
                  Rgb(45, 45, 45), Rgb(255, 255, 255), Rgb(255, 255, 255), Rgb(140, 140, 140), Rgb(180, 180, 180),
                  Rgb(160, 160, 160), Rgb(144, 144, 144), Rgb(192, 192, 192), Rgb(192, 192, 192));
}

}  // namespace

// A PC save found by the listing job, with its decoded picture (owned until a row takes it).
struct CSavesPage::ListedPcSave {
    // Columns 1 to 9 of the list row come from this data's `cols`; entry 0 is passed over because
    // the picture takes that column.
    saves::PcSaveRow data;
    // Null when the save brought no picture, or one that did not decode or was too large.
    // ShowListedPcSaves sets it back to null once a row has the bitmap, so a non-null pointer
    // still belongs to this struct.
    FIBITMAP* icon = nullptr;
};

// The page worker's state for the card and PC saves tabs, kept from pass to pass.
struct CSavesPage::WorkerState {
    // Per worker run: OnWorkerStart makes a new state, so the short wait of the first pass happens
    // again after a restart.
    bool cardSavesSeen = false;  // the card-saves tab has had its first pass
    // 0 makes PcSavesPass start a listing as soon as no job is in the way, 1 makes it idle. A new
    // worker starts at 0 and so lists once by itself.
    int pcSavesListed = 0;       // the PC saves have been listed
    // The card saves rows whose title and size are still to read: those from the cursor on, of the rows
    // CMediaPages::CardSavesListed counted; the card's saves folder, and its names once listed (a save found
    // under its name in other letter case).
    uint64_t cardSavesListing = ~uint64_t(0);
    // Moves forward only, until another listing count sets it back to 0. A row it has passed is
    // not read again for the same listing, even when its read gave nothing.
    int cardSavesCursor = 0;
    std::string savesFolder;
    // Unset until a row's name is first not found as listed, so a folder whose names all match is
    // never enumerated.
    std::optional<FoldedNames> savesFolderNames;
};

// ---- list layouts -------------------------------------------------------------------------------------

void CSavesPage::SetupLettersList()
{
    // While the window closes the list keeps its present rows and layout; the other Setup methods
    // here begin with the same check.
    if (m_host.IsClosing())
        return;
    // The mark is a row index, so it is dropped before the rows go; kept, it would point the
    // buttons at an unrelated row of the next level.
    m_iMarkedRow = -1;
    skin::CVXListView* l = m_host.List(IDC_LIST_ONLINE_SAVES);
    l->SetHighlightItem(-1, 0);
    l->SetSelectionMode(1, 0, 0, 0);
    SavesColours(l);
    // The old rows go before the column types change, so no row with the cells of another level is
    // left under the new layout.
    l->DeleteAllItems();
    l->SetListTypes({skin::ITEMTYPE_TEXT});
    l->SetEmptyText(std::string(), 0);
    l->SetItemHeight(0, 18);
    l->SetScrollStep(1);
    l->SetHeaderText(std::string());
    l->SetHeaderPicture(0);
    m_host.ShowTabPage();
    m_host.UpdateButtons();
}

// The section is not used: the games level has the same layout in each of them.
void CSavesPage::SetupGamesList(int)
{
    if (m_host.IsClosing())
        return;
    m_iMarkedRow = -1;
    skin::CVXListView* l = m_host.List(IDC_LIST_ONLINE_SAVES);
    l->SetSelectionMode(1, 0, 0, 1);
    l->SetHeaderPicture(393);
    SavesColours(l);
    l->DeleteAllItems();
    l->SetListTypes({skin::ITEMTYPE_BITMAP, skin::ITEMTYPE_TEXT, skin::ITEMTYPE_TEXT, skin::ITEMTYPE_TEXT,
                     skin::ITEMTYPE_TEXT, skin::ITEMTYPE_HIDDEN_TEXT});
    // One title id per column, in the order of the types above: six and six. A column added to one
    // list needs its entry in the other, and the key column numbers used with the rows have to
    // follow.
    l->SetSubItemTitles({0, 99, 150, 100, 151, 0});
    l->SetEmptyTextId(res::IDS_RECEIVING_GAMES, 0);
    l->SetItemHeight(0, 105);
    l->SetScrollStep(1);
    m_host.ShowTabPage();
    m_host.UpdateButtons();
}

// Twelve columns that AddRow fills in order: picture, nine texts, two hidden values. The section
// decides the selection mode and the text shown while the list is empty.
void CSavesPage::SetupSavesList(int section, const std::string& gameName)
{
    if (m_host.IsClosing())
        return;
    m_iMarkedRow = -1;
    skin::CVXListView* l = m_host.List(IDC_LIST_ONLINE_SAVES);
    l->SetHighlightItem(-1, skin::Rgb(0, 198, 255));
    l->SetSelectionMode(section == kSectionOwnUploads ? 2 : 1, 1, 0, 1);
    l->SetHeaderPicture(392);
    l->SetMinItemHeight(105);
    SavesColours(l);
    l->DeleteAllItems();
    l->SetListTypes({skin::ITEMTYPE_BITMAP, skin::ITEMTYPE_STATE_TEXT, skin::ITEMTYPE_PLAIN_TEXT, skin::ITEMTYPE_TEXT,
                     skin::ITEMTYPE_TEXT, skin::ITEMTYPE_TEXT, skin::ITEMTYPE_TEXT, skin::ITEMTYPE_RATING,
                     skin::ITEMTYPE_HIDDEN_TEXT, skin::ITEMTYPE_HIDDEN_TEXT, skin::ITEMTYPE_HIDDEN_VALUE,
                     skin::ITEMTYPE_HIDDEN_VALUE});
    l->SetSubItemTitles({0, 155, 0, 99, 159, 156, 151, 0, 0, 0, 0, 0});
    if (section == kSectionOwnUploads)
        l->SetEmptyTextId(res::IDS_RECEIVING_SAVES, 0);
    else
        l->SetEmptyText(saves::FillStringArg(157, gameName), 0);
    l->SetItemHeight(0, 105);
    l->SetScrollStep(45);
    // The download destinations as the settings hold them.
    platform::UiBridge::Post([this] {
        const int dest = g_Settings.Get(settings::kSaveDestinations);
        m_host.Button(IDC_DOWNLOAD_TO_PC)->SetForcedState(dest & 2 ? 3 : 0);
        m_host.Button(IDC_DOWNLOAD_TO_CARD)->SetForcedState(dest & 1 ? 3 : 0);
    });
    m_host.ShowTabPage();
    m_host.UpdateButtons();
}

// Run by PcSavesPass before the listing job starts, so the user sees the searching text and not
// the old rows while the folder is scanned.
void CSavesPage::SetupPCSavesList()
{
    if (m_host.IsClosing())
        return;
    m_iMarkedRow = -1;
    skin::CVXListView* l = m_host.List(IDC_LIST_PC_SAVES);
    l->SetSelectionMode(2, 1, 0, 0);
    SavesColours(l);
    l->DeleteAllItems();
    // The picture column is the auto-free kind, unlike the plain bitmap of the online layouts: the
    // listing job decodes a bitmap for each row and keeps no pointer to it after handing it over.
    l->SetListTypes({skin::ITEMTYPE_BITMAP_AUTOFREE, skin::ITEMTYPE_STATE_TEXT, skin::ITEMTYPE_PLAIN_TEXT,
                     skin::ITEMTYPE_TEXT, skin::ITEMTYPE_TEXT, skin::ITEMTYPE_TEXT, skin::ITEMTYPE_TEXT,
                     skin::ITEMTYPE_RATING, skin::ITEMTYPE_HIDDEN_TEXT, skin::ITEMTYPE_HIDDEN_TEXT});
    l->SetSubItemTitles({0, 155, 0, 99, 159, 156, 151, 0, 0, 0});
    l->SetEmptyTextId(res::IDS_LOOKING_FOR_SAVES, 0);
    l->SetItemHeight(0, 105);
    l->SetScrollStep(45);
    m_host.Repaint();
}

// ---- the worker's passes ------------------------------------------------------------------------------

namespace {

// Waits on the stop event instead of sleeping, so a stop cuts the wait short. The passes return
// its result as their own: true ends the job.
bool Idle(const platform::Event& stop, std::chrono::milliseconds ms) { return stop.WaitFor(ms); }

}  // namespace

// The browser gets this object as its IOnlineSavesHost. m_host is declared before m_browser and so
// is bound first; the host methods all go through it.
CSavesPage::CSavesPage(IPageHost& host) : m_host(host), m_browser(*this) {}

// Defined here and not in the header because the unique_ptr to WorkerState needs the complete type
// to delete it.
CSavesPage::~CSavesPage() = default;

// Must run before PagePass, which dereferences m_pWorker for the card and PC tabs. The new state
// forgets the cursor, the folder names and that the PC saves were listed.
void CSavesPage::OnWorkerStart()
{
    m_pWorker = std::make_unique<WorkerState>();
    m_browser.OnWorkerStart();
}

void CSavesPage::OnPassStarting() { m_browser.OnPassStarting(); }

void CSavesPage::OnPassEnded()
{
    // The list takes no input while the browser changes level; the browser opens it again through
    // UnlockList.
    if (m_browser.OnPassEnded())
        m_host.List(IDC_LIST_ONLINE_SAVES)->SetInputLocked(true);
}

// Any tab other than the card and PC saves goes to the browser, so the caller must pass only saves
// tabs.
bool CSavesPage::PagePass(int tab, const platform::Event& stop)
{
    if (tab == kTabCardSaves)
        return CardSavesPass(*m_pWorker, stop);
    if (tab == kTabPcSaves)
        return PcSavesPass(*m_pWorker, stop);
    // The online saves browser.
    return m_browser.Pass(stop);
}

// Works in batches: collect names under the list's lock, read the saves without it, then store the
// cells after checking that the rows are still the same. The cursor in `st` carries the progress
// from one pass to the next.
bool CSavesPage::FillCardSaveRows(WorkerState& st, const platform::Event& stop)
{
    skin::CVXListView* l = m_host.List(IDC_LIST_CARD_SAVES);
    const uint64_t listing = m_host.MediaPages().CardSavesListed();
    // The count tells one listing from the next. The start value of all ones differs from any
    // ordinary count, so the first call also comes in here and looks up the folder.
    if (listing != st.cardSavesListing) {
        st.cardSavesListing = listing;
        st.cardSavesCursor = 0;
        st.savesFolder = m_host.RemovableMemory().FolderOfKindPath(media::kFolderSaves);
        st.savesFolderNames.reset();
    }
    // The folder is looked up only when the count changes, so without one no row is read until the
    // saves are listed again.
    if (st.savesFolder.empty())
        return false;
    // The rows still to read, a few at a time: their names taken under the rows' lock once, the saves read
    // with no lock held, the cells set under the locks once.
    struct Read {
        int row;
        std::string name, title, size;
    };
    constexpr int kRowsAtATime = 64;
    bool filled = false;
    // The time is checked between batches only: a batch begun at 39 ms is still read to its end.
    // The limit returns control to the worker's loop between slices of a long list.
    const auto until = std::chrono::steady_clock::now() + 40ms;
    while (!stop.IsSet() && std::chrono::steady_clock::now() < until) {
        std::vector<Read> reads;
        {
            auto g = l->Lock();
            // The cursor also steps over rows that have a size already, and those do not count
            // towards the 64. With 100 rows lacking a size, the first batch takes rows 0 to 63 and
            // the second 64 to 99.
            for (const int n = l->GetItemCount(); st.cardSavesCursor < n && reads.size() < kRowsAtATime;
                 ++st.cardSavesCursor)
                if (l->GetSubItemText(st.cardSavesCursor, 4).value_or("").empty())
                    reads.push_back(
                        {st.cardSavesCursor, l->GetSubItemText(st.cardSavesCursor, 2).value_or(""), {}, {}});
        }
        if (reads.empty())
            break;
        for (Read& r : reads) {
            if (stop.IsSet())
                break;  // the worker ends: a new one starts from the top
            if (r.name.empty())
                continue;
            // Its name as listed, else as the saves folder spells it now.
            std::string folder = st.savesFolder + "/" + r.name;
            struct stat info {};
            // lstat looks at the entry itself, so a link counts as present even when its target is
            // gone.
            if (::lstat(folder.c_str(), &info) != 0) {
                if (!st.savesFolderNames) {
                    // Set before the folder is opened: if opening fails, the empty set of names
                    // stays and the folder is not tried again for each further row of this
                    // listing.
                    st.savesFolderNames.emplace();
                    if (const UniqueFd dir = OpenFolderPath(st.savesFolder))
                        st.savesFolderNames->List(dir.get());
                }
                if (auto found = st.savesFolderNames->Find(r.name))
                    folder = st.savesFolder + "/" + *found;
            }
            CMediaPages::ReadCardSaveCells(folder, r.title, r.size);
        }
        // Thumbnail lock first, then the list's lock, as in CardSavesPass. Taking them the other
        // way round in one place could deadlock the two threads.
        std::lock_guard thumbs(m_host.ThumbnailLock());
        auto g = l->Lock();
        // The batch is dropped, as its row numbers belong to the old listing. The next call sees
        // the new count and starts again at row 0.
        if (m_host.MediaPages().CardSavesListed() != listing)
            break;  // other rows came meanwhile
        // The list was unlocked during the reads, so each row must still exist, carry the same
        // name and lack a size. Otherwise a title could land on another save's row.
        for (const Read& r : reads)
            if (!r.size.empty() && r.row < l->GetItemCount() && l->GetSubItemText(r.row, 2).value_or("") == r.name &&
                l->GetSubItemText(r.row, 4).value_or("").empty()) {
                l->SetSubItemData(r.row, 1, std::string_view(r.title));
                l->SetSubItemData(r.row, 4, std::string_view(r.size));
                filled = true;
            }
    }
    return filled;
}

// Texts come before pictures: icons are looked for only in a pass that filled no row. A pass that
// changed something returns without waiting, so the next one goes straight on.
bool CSavesPage::CardSavesPass(WorkerState& st, const platform::Event& stop)
{
    if (!st.cardSavesSeen) {
        st.cardSavesSeen = true;
        return Idle(stop, 100ms);
    }
    if (FillCardSaveRows(st, stop)) {
        m_host.Repaint();
        return stop.IsSet();
    }
    bool set = false;
    // Sets at most one picture per pass, so each appears as soon as it is read. The search starts
    // at row 0 each time, and rows that have a picture are skipped.
    for (int row = 0; !set && !stop.IsSet(); ++row) {
        std::string path;
        {
            auto g = m_host.List(IDC_LIST_CARD_SAVES)->Lock();
            if (row >= m_host.List(IDC_LIST_CARD_SAVES)->GetItemCount())
                break;
            if (m_host.List(IDC_LIST_CARD_SAVES)->GetSubItemBitmap(row, 0))
                continue;
            path = m_host.List(IDC_LIST_CARD_SAVES)->GetSubItemText(row, 5).value_or("");
        }
        if (path.empty() || path == "0")
            continue;
        // The file is read with no lock held: the window's thread takes the rows' lock to list the saves.
        FIBITMAP* bmp = nullptr;
        if (skin::LoadImageFile(path.c_str(), &bmp) != 0 || !bmp)
            continue;
        // The row may have changed while the file was read. It takes the bitmap only if it still
        // exists, has no picture and names the same path; otherwise the bitmap is still ours and
        // is freed below.
        std::lock_guard thumbs(m_host.ThumbnailLock());
        auto g = m_host.List(IDC_LIST_CARD_SAVES)->Lock();
        if (row < m_host.List(IDC_LIST_CARD_SAVES)->GetItemCount() &&
            !m_host.List(IDC_LIST_CARD_SAVES)->GetSubItemBitmap(row, 0) &&
            m_host.List(IDC_LIST_CARD_SAVES)->GetSubItemText(row, 5).value_or("") == path) {
            m_host.List(IDC_LIST_CARD_SAVES)->SetSubItemPointer(row, 0, bmp);
            set = true;
        } else {
            FreeImage_Unload(bmp);
        }
    }
    if (set) {
        m_host.Repaint();
        return stop.IsSet();
    }
    return Idle(stop, 100ms);
}

// Starts the listing job once and then idles until a refresh request sets `pcSavesListed` back to
// 0. A busy window or a listing still running delays the start, and the pass just waits and looks
// again.
bool CSavesPage::PcSavesPass(WorkerState& st, const platform::Event& stop)
{
    bool end = false;
    if (st.pcSavesListed != 0 || m_host.BusySlot().IsTaken()) {
        end = Idle(stop, 200ms);
    } else if (m_host.Slot(WindowJob::PcSaves).IsTaken()) {
        end = Idle(stop, 100ms);
    } else {
        // Saved before the layout deletes the rows; ShowListedPcSaves restores it. The input lock
        // set next also lasts beyond this pass, until the listing job has shown its rows or failed
        // to.
        m_host.List(IDC_LIST_PC_SAVES)->SaveScrollPos();
        m_host.List(IDC_LIST_PC_SAVES)->SetInputLocked(true);
        SetupPCSavesList();
        // Noted when the job starts, not when it ends, so later passes idle instead of starting a
        // second listing.
        st.pcSavesListed = 1;
        m_host.RemovableMemory().SetProgressPercent(0.0f);
        platform::UiBridge::Post([this] {
            m_host.Button(IDC_CANCEL_JOB)->setEnabled(true);
            m_host.Button(IDC_CANCEL_JOB)->show();
        });
        m_host.StartWindowJob(m_host.Slot(WindowJob::PcSaves), JOB_LIST_PC_SAVES, 0, {}, THREAD_PRIORITY_NORMAL);
    }
    int request = m_iPcSavesRefresh;
    // A request of 0 against a state of 1 makes the state 0, and a later pass lists again. The 1
    // left by a finished listing equals the state and changes nothing.
    if (request != -1 && request != st.pcSavesListed) {
        st.pcSavesListed = request;
        // Clears the request only if it is still the value just read; one that came in between
        // stays for the next pass.
        m_iPcSavesRefresh.compare_exchange_strong(request, -1);
    }
    return end;
}

// ---- the online list as the browser fills it ---------------------------------------------------------

void CSavesPage::SetEmptyTextId(int stringId) { m_host.List(IDC_LIST_ONLINE_SAVES)->SetEmptyTextId(stringId, 0); }
void CSavesPage::SetEmptyText(const std::string& text) { m_host.List(IDC_LIST_ONLINE_SAVES)->SetEmptyText(text, 0); }
void CSavesPage::Repaint() { m_host.Repaint(); }
void CSavesPage::UpdateButtons() { m_host.UpdateButtons(); }
int CSavesPage::CurrentTab() const { return m_host.CurrentTab(); }
net::CXMLRequest& CSavesPage::XmlRequest() { return m_host.XMLRequest(); }
net::CServerSettings& CSavesPage::ServerSettings() { return m_host.ServerSettings(); }
void CSavesPage::ShowNewVersionNotice() { m_host.ShowNewVersionNotice(true); }
std::recursive_mutex& CSavesPage::RowsLock() { return m_host.ThumbnailLock(); }
int CSavesPage::RowCount() { return m_host.List(IDC_LIST_ONLINE_SAVES)->GetItemCount(); }

bool CSavesPage::AddRow(const saves::OnlineRow& row)
{
    skin::CVXListView* l = m_host.List(IDC_LIST_ONLINE_SAVES);
    const int r = l->AddNewItem();
    if (r < 0)
        return false;
    // Cells follow the column order of the layout set up last: picture, texts, values. Five texts
    // without an icon give six cells, an empty one first, which fits the games layout; a lone text
    // gives one cell for the letters layout.
    std::vector<skin::Cell> cells;
    // A letters row is its text alone.
    if (row.icon || row.texts.size() > 1)
        cells.push_back(row.icon ? skin::Cell(row.icon) : skin::Cell(std::monostate{}));
    for (const std::string& t : row.texts)
        cells.emplace_back(std::string_view(t));
    for (std::intptr_t v : row.values)
        cells.emplace_back(v);
    l->SetItemData(r, cells);
    return true;
}

// Three answers: nullopt when the row is gone or the layout has no such column, an empty string
// when the picture is already there, else the key to fetch it by. Key column 5 fits the six games
// columns but gives nullopt on the one-column letters list.
std::optional<std::string> CSavesPage::IconlessRowKey(int row, int keyColumn)
{
    skin::CVXListView* l = m_host.List(IDC_LIST_ONLINE_SAVES);
    auto g = l->Lock();
    if (row >= l->GetItemCount() || l->GetColumnCount() <= keyColumn)
        return std::nullopt;
    if (l->GetSubItemBitmap(row, 0))
        return std::string();
    return l->GetSubItemText(row, keyColumn).value_or("");
}

// The key is compared again because the rows may have been replaced since IconlessRowKey gave it.
// If it differs, the icon is neither set nor freed here.
void CSavesPage::SetRowIcon(int row, int keyColumn, const std::string& key, FIBITMAP* icon)
{
    skin::CVXListView* l = m_host.List(IDC_LIST_ONLINE_SAVES);
    auto g = l->Lock();
    if (row < l->GetItemCount() && !l->GetSubItemBitmap(row, 0) &&
        l->GetSubItemText(row, keyColumn).value_or("") == key)
        l->SetSubItemPointer(row, 0, icon);
}

void CSavesPage::SortSaveRows()
{
    m_host.List(IDC_LIST_ONLINE_SAVES)->SortItems(2, 6, 0);
    // After the sort, so the heights are worked out for the rows in their final order.
    m_host.List(IDC_LIST_ONLINE_SAVES)->RecalcItemHeights();
}

void CSavesPage::UnlockList() { m_host.List(IDC_LIST_ONLINE_SAVES)->SetInputLocked(false); }

void CSavesPage::ListFilled()
{
    m_host.List(IDC_LIST_ONLINE_SAVES)->UpdateScrollRange();
    m_host.Repaint();
}

// ---- listing the PC saves ------------------------------------------------------------------------------

int CSavesPage::ListPcSavesJob(CThread& job)
{
    // The scan gathers everything in `rows` without touching the list, and a single call on the
    // GUI thread then turns them into list rows.
    const platform::Event& stop = job.StopEvent();
    platform::UiBridge::Post([this] { m_host.EndHoldOff(); });
    m_host.SetProgressMode(1);
    std::vector<ListedPcSave> rows;
    const std::string folder = g_Settings.Get(settings::kPCSavesFolder);
    saves::ScanPCSaves(
        folder, &stop,
        [&](saves::PcSaveRow&& r) {
            // A save whose picture is missing or unusable is still listed; only its icon stays
            // null.
            ListedPcSave row;
            row.data = std::move(r);
            if (!row.data.icon.empty()) {
                FIBITMAP* bmp = nullptr;
                if (skin::LoadImageFromMemory(row.data.icon.data(), static_cast<int>(row.data.icon.size()), &bmp) ==
                        0 &&
                    bmp) {
                    if (static_cast<int>(FreeImage_GetWidth(bmp)) <= kIconMaxSide &&
                        static_cast<int>(FreeImage_GetHeight(bmp)) <= kIconMaxSide)
                        row.icon = bmp;
                    else
                        FreeImage_Unload(bmp);
                }
            }
            rows.push_back(std::move(row));
        },
        [&](const std::string& f) {
            m_host.SetStatusText("Searching folder: " + f);
            m_host.RepaintStatus();
        });
    // Read once after the scan. A cancelled scan still shows the saves found so far, with the
    // cancelled message.
    const bool stopped = stop.IsSet();
    // Invoke and not Post: the lambda refers to `rows` and `stopped` on this stack and the job
    // needs the answer. The fallback 0 means the rows were not shown.
    const int answered = platform::UiBridge::Invoke(
        [&] {
            ShowListedPcSaves(rows, stopped);
            return 1;
        },
        0);
    if (!answered) {
        // No row took the pictures, so they are freed here, and the input lock from PcSavesPass
        // and the progress mode are undone in place of ShowListedPcSaves.
        for (ListedPcSave& row : rows)
            if (row.icon)
                FreeImage_Unload(row.icon);
        m_host.List(IDC_LIST_PC_SAVES)->SetInputLocked(false);
        m_host.SetProgressMode(0);
    }
    // Last, because PcSavesPass starts no new listing while the slot is taken; released earlier, a
    // second job could overlap with this one's rows.
    job.ReleaseSlot(m_host.Slot(WindowJob::PcSaves));
    return 0;
}

// GUI thread: the listed saves become the list's rows (their pictures go with them).
void CSavesPage::ShowListedPcSaves(std::vector<ListedPcSave>& rows, bool stopped)
{
    skin::CVXListView* l = m_host.List(IDC_LIST_PC_SAVES);
    for (ListedPcSave& row : rows) {
        const int r = l->AddNewItem();
        if (r < 0)
            break;
        const auto& c = row.data.cols;
        l->SetItemData(
            r, {row.icon ? skin::Cell(row.icon) : skin::Cell(std::monostate{}), std::string_view(c[1]),
                std::string_view(c[2]), std::string_view(c[3]), std::string_view(c[4]), std::string_view(c[5]),
                std::string_view(c[6]), std::string_view(c[7]), std::string_view(c[8]), std::string_view(c[9])});
        // The row has the bitmap now; clearing the pointer marks it as handed over.
        row.icon = nullptr;
    }
    m_host.SetStatusText(std::string());
    m_host.Button(IDC_CANCEL_JOB)->hide();
    m_host.RepaintStatus();
    l->UpdateScrollRange();
    l->SortItems(0, 3, 0);
    l->RecalcItemHeights();
    // Only after sorting and measuring, since the saved position means nothing until the rows have
    // their final order and heights.
    l->RestoreScrollPos();
    m_host.UpdateButtons();
    std::string show;
    {
        std::lock_guard lock(m_SaveToShowLock);
        // Swapped out under the lock, so a save is scrolled to once and the lock is not held
        // during the list calls.
        show.swap(m_strSaveToShow);
    }
    if (!show.empty()) {
        const int r = l->FindItem(show, 9, 0);
        // Only an exact match in column 9 scrolls. This comes after the restored position and so
        // wins over it.
        if (r >= 0 && l->GetSubItemText(r, 9).value_or("") == show)
            l->ScrollToItem(r);
    }
    // The layout had set the mark to -1. It is taken from the highlight after the sort, when row
    // numbers are final.
    m_iMarkedRow = l->GetHighlightItem();
    l->SetInputLocked(false);
    m_host.ShowTabPage();
    m_host.UpdateButtons();
    m_host.RepaintWindow();
    // Reports the listing as done: a pass whose state is 0 takes over the 1 and does not list
    // again.
    m_iPcSavesRefresh = 1;
    m_host.SetProgressMode(0);
    // Tested before the row count, so a cancelled scan that found nothing says it was cancelled
    // and not that there are no saves.
    if (stopped) {
        m_host.ShowStatusMessageId(res::IDS_CANCELLED_PRESS_F5, 12);
        l->SetEmptyTextId(res::IDS_CANCELLED_PRESS_F5, 0);
        m_host.RepaintStatus();
    } else if (l->GetItemCount() == 0) {
        l->SetEmptyTextId(res::IDS_NO_PC_SAVES, 0);
    }
}
