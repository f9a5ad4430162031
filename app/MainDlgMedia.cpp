// The window's side of the media library: its list views as rows, the fills of the PC and card lists of the
// current tab, folder groups and the dropped-files job's window steps.
#include "app/MainDlg.h"
#include "app/CdPage.h"
#include "app/DvdPage.h"
#include "app/SavesPage.h"
#include "core/FolderHelpers.h"
#include "media/CardPaths.h"
#include "app/MainDlgServices.h"
#include "core/Settings.h"
#include "core/TextHelpers.h"
#include "media/FileList.h"
#include "media/MediaLibrary.h"
#include "media/RemovableMemory.h"
#include "platform/MessageBox.h"
#include "res/strings/StringTable.h"
#include "saves/GameCodes.h"
#include "skin/Bitmaps.h"
#include "skin/PictureFiles.h"
#include "skin/SkinButton.h"

#include <QFileDialog>
#include <QStandardPaths>

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <cctype>

using namespace mainwin;

namespace {

// A list view as the media library sees it.
class ListViewRows : public media::IFileListView {
public:
    // The adapter borrows the list view and never deletes it, so the list view must outlive the
    // adapter.
    explicit ListViewRows(skin::CVXListView* l) : m_l(l) {}
    int AddRow(const media::FileListRow& row) override
    {
        // A negative row means the list took no new item. It is handed back before any cell is
        // written, so the caller can stop filling.
        const int r = m_l->AddNewItem();
        if (r < 0)
            return r;
        // The cell order is a contract with the rest of the file: column 1 is the name, 3 the
        // size, 4 the date, 5 the source path and 6 the folder flag. AttachMusicNotes and
        // EnterCardFolderGroup read column 6, ListedSources reads column 5.
        m_l->SetItemData(
            r, {std::monostate{}, std::string_view(row.name), std::string_view(row.empty), std::string_view(row.size),
                std::string_view(row.date), std::string_view(row.source), row.folder});
        // A folder row's picture: normal, hover and selected faces; the list frees the item, not the pictures.
        if (row.pictures[0]) {
            auto* item = new skin::CListBitmapItem;
            // The three faces come from SkinBitmap's cache and are shared between folder rows;
            // only the CListBitmapItem around them is new for this row.
            for (int i = 0; i < 3; ++i)
                item->bitmaps[i] = CMainDlg::SkinBitmap(row.pictures[i]);
            item->flags = skin::LBI_STATE_BITMAPS;
            m_l->SetSubItemPointer(r, 0, item);
        }
        return r;
    }
    int GetRowCount() const override { return m_l->GetItemCount(); }
    void SortItems(int column, int fromRow) override { m_l->SortItems(0, column, fromRow); }
    void RecalcItemHeights() override { m_l->RecalcItemHeights(); }
    void RestoreScrollPos() override { m_l->RestoreScrollPos(); }
    void SetEmptyText(const std::string& text) override { m_l->SetEmptyText(text, 0); }
    // A value cell (the folder flag of column 6) reads as its number.
    std::string GetText(int row, int column) const override
    {
        // Text wins; a cell without text falls back to its number. A folder flag of 1 reads as
        // "1", while 0 reads as an empty string and so looks the same as a cell with nothing in
        // it.
        if (auto text = m_l->GetSubItemText(row, column))
            return *text;
        const std::intptr_t value = m_l->GetSubItemValue(row, column);
        return value ? std::to_string(value) : std::string();
    }
    void SetText(int row, int column, const std::string& text) override
    {
        m_l->SetSubItemData(row, column, std::string_view(text));
    }
    int GetFirstSelectedItem() const override
    {
        // The lock is held over the whole scan so that the row count and the selection belong to
        // the same state of the list. The lowest selected row is returned, or -1 when none is
        // selected.
        auto lock = m_l->Lock();
        for (int r = 0; r < m_l->GetItemCount(); ++r)
            if (m_l->IsItemSelected(r))
                return r;
        return -1;
    }
    int GetClickedItem() const override { return m_l->GetClickedItem(); }

private:
    skin::CVXListView* m_l;
};

// Returns what follows the last dot, in capitals: "clip.vob" gives "VOB" and "a.tar.gz" gives
// "GZ". A null name or one without a dot gives an empty string.
std::string UpperExtension(const char* name)
{
    std::string n = name ? name : "";
    const auto dot = n.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : n.substr(dot + 1);
    // The lambda takes unsigned char because toupper is undefined for negative values, which plain
    // char can hold for bytes above 127.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::toupper(c); });
    return ext;
}

}  // namespace

// Loads a skin picture once per id and keeps it for the run. Callers get the cached pointer and
// must not unload it, since other rows may be showing the same picture. The mutex covers both
// lookup and load, so two threads asking for one id cannot load it twice.
FIBITMAP* CMainDlg::SkinBitmap(int id)
{
    static std::mutex lock;
    static std::map<int, FIBITMAP*> pictures;
    std::lock_guard<std::mutex> g(lock);
    // A reference into the map: a new id starts as null here, and assigning to b below fills the
    // cache itself. If the load fails the entry stays null, so the next call tries again.
    FIBITMAP*& b = pictures[id];
    if (!b) {
        const QImage img = skin::LoadBitmap(id);
        if (!img.isNull())
            b = skin::BitmapToFreeImage(img);
    }
    return b;
}

// The caller owns the returned adapter but not the list view behind it.
std::unique_ptr<media::IFileListView> CMainDlg::MakeListRows(skin::CVXListView* list)
{
    return std::make_unique<ListViewRows>(list);
}

int CMainDlg::ListDisplayBits() const { return g_Settings.Get(settings::kListDisplayBits); }
int CMainDlg::PodcastPage() const { return g_Settings.Get(settings::kPodcastPage); }

// Slots 0 to 2 of m_views are the PC lists of the video, music and pictures pages. Other pages,
// the DVD page among them, have no PC list here and give null, so callers must check.
media::IFileListView* CMainDlg::PcView()
{
    switch (m_iCurrentTab) {
    case kTabVideo:
        return m_views[0].get();
    case kTabMusic:
        return m_views[1].get();
    case kTabImages:
        return m_views[2].get();
    default:
        return nullptr;
    }
}

// The DVD page shares the video page's card list, slot 3. Music is slot 4, pictures 5 and card
// saves 7; slot 6 belongs to PodcastCardView and is not returned here, so the podcasts page gets
// null.
media::IFileListView* CMainDlg::CardView()
{
    switch (m_iCurrentTab) {
    case kTabVideo:
    case kTabDvd:
        return m_views[3].get();
    case kTabMusic:
        return m_views[4].get();
    case kTabImages:
        return m_views[5].get();
    case kTabCardSaves:
        return m_views[7].get();
    default:
        return nullptr;
    }
}

media::IFileListView* CMainDlg::PodcastCardView() { return m_views[6].get(); }

// The text is also kept in m_strNoItems. The card saves list is left out because FillFileListView
// chooses its empty text from the card state.
void CMainDlg::SetCardEmptyTexts(const std::string& text)
{
    m_strNoItems = text;
    for (auto* l : {m_vxlvNewVideosCard, m_vxlvNewMusicCard, m_vxlvNewImagesCard, m_vxlvPodcastsCard})
        l->SetEmptyText(text, 0);
}

// Qt widgets may be touched only on the GUI thread, so a call from another thread posts a request
// instead of calling update() directly.
void CMainDlg::Repaint()
{
    if (OnGuiThread())
        update();
    else
        PostUiRequest(4);
}

namespace {
// The music-note placeholders (small, large), made once and kept for the run.
FIBITMAP* NoteBitmap(bool small) { return CMainDlg::SkinBitmap(small ? 603 : 604); }
}  // namespace

// Column 0 of every file row (column 6 = 0; the folders come first) gets its own note cell.
void CMainDlg::AttachMusicNotes(skin::CVXListView* l, bool compact)
{
    // Compact rows get the small note, picture 603, the others the large one, 604. If the picture
    // cannot be loaded the rows simply stay without a note.
    FIBITMAP* note = NoteBitmap(compact);
    if (!note)
        return;
    auto lock = l->Lock();
    for (int r = 0; r < l->GetItemCount(); ++r) {
        // A nonzero column 6 marks a folder row, which keeps the picture it already has. This is
        // why the notes can be attached only after the rows and their flags are in place.
        if (l->GetSubItemValue(r, 6) != 0)
            continue;
        // A new item is made for each row because the list frees the item with its cell; one item
        // shared by several rows would be freed more than once. The bitmap inside is the cached
        // one and may be shared.
        auto* item = new skin::CListBitmapItem;
        item->bitmaps[0] = note;
        item->flags = skin::LBI_RED_TRANSPARENT;
        l->SetSubItemPointer(r, 0, item);
    }
}

// Rebuilds the list view of one side of the current tab from the library's file list. The chosen
// branch fills the rows and sets view, then the common tail sorts, measures and repaints. The card
// saves branch does its own finishing and returns early. A side and tab with no branch leave view
// null, and nothing happens.
void CMainDlg::FillFileListView(int side)
{
    const int tab = m_iCurrentTab;
    // One bit per list asks for compact rows: 0x02 PC videos, 0x04 card videos, 0x08 PC music and
    // 0x40 PC pictures. For card music, 0x10 picks the small note.
    const int bits = g_Settings.Get(settings::kListDisplayBits);
    // Held until the function returns, because the entries are read through raw pointers while the
    // chain is walked.
    const auto lists = m_pMedia->LockLists();
    CFileList* list = side == media::kSidePc ? m_pMedia->CurrentPcList() : m_RemovableMemory.CardList();
    if (!list)
        return;
    skin::CVXListView* view = nullptr;
    auto fileRows = [&](skin::CVXListView* l, bool compact, bool video, bool pcSide) {
        // The scroll position has to be saved before the rows are deleted; the tail of the
        // function restores it once the new rows stand.
        l->SaveScrollPos();
        l->DeleteAllItems();
        // The chain ends at a null pointer or at the first entry without a target name. An entry
        // in state kEmpty is only skipped, and the walk goes on behind it.
        for (CFileList* e = list; e && e->m_pszTargetName; e = e->m_pNext) {
            if (e->m_iEntryState == CFileList::kEmpty)
                continue;
            const std::string name = e->m_pszTargetName;
            const std::string source = e->m_pszSourcePath ? e->m_pszSourcePath : "";
            std::string size = FormatSize(e->m_i64Size, 0);
            std::string date = media::CMediaLibrary::FormatDateText(e->m_tModified);
            // In compact mode the source path is appended to the size cell after four spaces and
            // the date cell is left blank. Column 5 still receives the path, so ListedSources
            // works the same in both modes.
            if (compact) {
                size += "    " + source;
                date.clear();
            }
            const int r = l->AddNewItem();
            if (r < 0)
                break;
            if (!video) {
                // Music and picture rows end at column 6, whose 0 marks a file rather than a
                // folder.
                l->SetItemData(
                    r, {std::monostate{}, std::string_view(name), std::string_view(""), std::string_view(size),
                        std::string_view(date), std::string_view(source), std::intptr_t(0)});
                continue;
            }
            // Video rows start with the placeholder string 226 in the columns that are filled once
            // the file has been probed. On the PC side a .vob file gets string 336 as its duration
            // instead.
            const std::string unknown = res::LoadString(226);
            const std::string duration =
                (pcSide && UpperExtension(e->m_pszTargetName) == "VOB") ? res::LoadString(336) : unknown;
            // Video rows carry four more cells than the others: 7 is the duration, 8 and 9 start
            // as the placeholder and 10 starts as the number 0.
            l->SetItemData(
                r, {std::monostate{}, std::string_view(name), std::string_view(""), std::string_view(size),
                    std::string_view(date), std::string_view(source), std::intptr_t(0), std::string_view(duration),
                    std::string_view(unknown), std::string_view(unknown), std::intptr_t(0)});
        }
        view = l;
    };
    if (side == media::kSideCard && tab == kTabPodcasts) {
        m_vxlvPodcastsCard->DeleteAllItems();
        m_pMedia->FillListFromFileList(*m_views[6], 1, list);
        view = m_vxlvPodcastsCard;
    } else if (side == media::kSidePc && tab == kTabImages) {
        fileRows(m_vxlvNewImagesPC, bits & 0x40, false, true);
    } else if (side == media::kSideCard && (tab == kTabImages || tab == kTabMusic)) {
        // The card's music and pictures can contain folder rows, so the library fills these lists
        // through the adapter, whose AddRow also sets the folder flag and pictures. The plain loop
        // in fileRows writes file rows only.
        skin::CVXListView* l = tab == kTabImages ? m_vxlvNewImagesCard : m_vxlvNewMusicCard;
        l->SaveScrollPos();
        l->DeleteAllItems();
        m_pMedia->FillListFromFileList(*m_views[tab == kTabImages ? 5 : 4], 1, list);
        if (tab == kTabMusic)
            AttachMusicNotes(l, bits & 0x10);
        view = l;
    } else if (side == media::kSidePc && tab == kTabMusic) {
        fileRows(m_vxlvNewMusicPC, bits & 0x08, false, true);
    } else if (side == media::kSideCard && (tab == kTabVideo || tab == kTabDvd)) {
        fileRows(m_vxlvNewVideosCard, bits & 0x04, true, false);
        // The card video list now matches the card. This also holds when the fill came from the
        // DVD page, which shows the same list.
        m_bVideoCardStale = false;
    } else if (side == media::kSidePc && tab == kTabVideo) {
        fileRows(m_vxlvNewVideos, bits & 0x02, true, true);
    } else if (side == media::kSideCard && tab == kTabCardSaves) {
        // Filling this list reads data.bin and measures the folder of each save, so it is done
        // only when the list is stale. Otherwise the existing rows stay and only the focus or
        // empty text and the buttons are brought up to date.
        if (SavesPage().CardSavesStale()) {
            // Taken after the library's list lock, the same order as in ClearCardSavesList. The
            // mutex is recursive, so that function can lock it again on this thread.
            std::lock_guard<std::recursive_mutex> thumbs(m_ThumbnailLock);
            ClearCardSavesList();
            const std::string root = m_RemovableMemory.GetCardRoot();
            const std::string saves =
                media::ResolveFolded(root, m_RemovableMemory.GetFolderOfKind(media::kFolderSaves));
            for (CFileList* e = list; e && e->m_pszTargetName; e = e->m_pNext) {
                if (e->m_iEntryState == CFileList::kEmpty)
                    continue;
                const std::string folder = e->m_pszTargetName;
                std::string code;
                // The game code comes from data.bin inside the save's folder. If the folder or the
                // file is not found, code stays empty and the row is titled with string 163
                // instead of a game name.
                if (auto dir = media::FindFoldedEntry(saves, folder))
                    if (auto bin = media::FindFoldedEntry(saves + "/" + *dir, "data.bin"))
                        code = saves::ReadGameCode(saves + "/" + *dir + "/" + *bin);
                const std::string size = FormatSize(static_cast<int64_t>(GetFolderSize(saves + "/" + folder)), 0);
                const std::string date = media::CMediaLibrary::FormatDateText(e->m_tModified);
                const int r = m_vxlvCardSaves->AddNewItem();
                if (r < 0)
                    break;
                if (code.empty()) {
                    const std::string corrupt = res::LoadString(163);
                    // These columns differ from the file lists: 1 is the title, 2 the folder name,
                    // 3 the date and 4 the size. A save without a code keeps its folder name, so
                    // it can still be told apart.
                    m_vxlvCardSaves->SetItemData(
                        r, {std::monostate{}, std::string_view(corrupt), std::string_view(folder),
                            std::string_view(date), std::string_view(size), std::string_view("0")});
                } else {
                    const std::string title = saves::GameTitleForCode(code);
                    m_vxlvCardSaves->SetItemData(
                        r, {std::monostate{}, std::string_view(title), std::string_view(folder),
                            std::string_view(date), std::string_view(size), std::string_view("0")});
                }
                m_vxlvCardSaves->UpdateScrollRange();
            }
            // Clears the stale mark, so that returning to the page does not read the saves again.
            SavesPage().CardSavesListed();
            m_vxlvCardSaves->SortItems(0, 2, 0);
            m_vxlvCardSaves->RecalcItemHeights();
            m_vxlvCardSaves->Redraw(1);
        }
        // With rows present the focus goes to a button; otherwise the list explains why it is
        // empty. Card states 0, 1 and 5 show string 2, the other states string 162.
        const int state = m_RemovableMemory.GetState();
        if (m_vxlvCardSaves->GetItemCount() > 0)
            m_btn1032->setFocus();
        else
            m_vxlvCardSaves->SetEmptyText(res::LoadString((state == 0 || state == 1 || state == 5) ? 2 : 162), 0);
        UpdateButtons();
        return;
    }
    if (!view)
        return;
    // The order matters: rows are sorted first, then measured, and only then is the scroll
    // position restored, because it has to be applied to the finished layout.
    view->UpdateScrollRange();
    view->SortItems(0, 2, 0);
    view->RecalcItemHeights();
    view->RestoreScrollPos();
    view->Redraw(1);
    UpdateButtons();
}

// Takes the locks in the order library lists, thumbnails, list view. FillFileListView already
// holds the first two when it calls this, so taking them in another order elsewhere could
// deadlock.
void CMainDlg::ClearCardSavesList()
{
    // The page worker writes column 0 meanwhile: every picture is unloaded once and its cell emptied before
    // the rows go.
    const auto lists = m_pMedia->LockLists();
    std::lock_guard<std::recursive_mutex> thumbs(m_ThumbnailLock);
    auto lock = m_vxlvCardSaves->Lock();
    for (int r = 0; r < m_vxlvCardSaves->GetItemCount(); ++r)
        if (m_vxlvCardSaves->GetSubItemBitmap(r, 0))
            m_vxlvCardSaves->FreeSubItem(r, 0);
    m_vxlvCardSaves->DeleteAllItems();
}

// Opens the folder row the user picked on the card's pictures or music list; other pages return at
// once. A file row or no row changes no group, but the marked row and the buttons are still
// updated.
void CMainDlg::EnterCardFolderGroup()
{
    const int tab = m_iCurrentTab;
    skin::CVXListView* l =
        tab == kTabImages ? m_vxlvNewImagesCard : (tab == kTabMusic ? m_vxlvNewMusicCard : nullptr);
    if (!l)
        return;
    // Input stays locked while the group changes and the list is refilled. An early return added
    // below this point would leave the music list locked.
    if (tab == kTabMusic)
        l->SetInputLocked(true);
    l->ClearClickedFlag();
    // The row toggled last takes precedence, and the clicked row is used only when there is none.
    // If both are -1, the row test below fails and no group is entered.
    int row = l->GetLastToggledItem();
    if (row == -1)
        row = l->GetClickedItem();
    SavesPage().SetMarkedRow(row);
    bool entered = false;
    if (row >= 0 && l->GetSubItemValue(row, 6) == 1) {
        const std::string name = l->GetSubItemText(row, 1).value_or("");
        // Never a name that would leave the group: separators, "." or "..".
        if (!name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos) {
            // The group has to be entered before RefreshCardView, so that the refresh works with
            // the new group.
            m_pMedia->EnterGroup(name);
            entered = true;
        }
    }
    // Forgets the toggled row, so that a later call does not act on a row number from the previous
    // listing.
    l->ResetLastToggledItem();
    if (entered)
        RefreshCardView();
    if (tab == kTabMusic)
        l->SetInputLocked(false);
    UpdateButtons();
    update();
}

// Disables one button and the lists for the length of the job and shows button 1015.
// OnDroppedFilesJobFinished reverses these three steps, so a change here needs its counterpart
// there.
void CMainDlg::OnDroppedFilesJobStarted()
{
    m_btn1010->setEnabled(false);
    for (auto* l : AllLists())
        l->setEnabled(false);
    m_btn1015->show();
}

void CMainDlg::OnDroppedFilesJobFinished()
{
    m_btn1015->hide();
    // The copies relisted the card at most a few times a second: the last ones are shown now.
    RefreshCardView();
    UpdateCardStatusText();
    m_btn1010->setEnabled(true);
    for (auto* l : AllLists())
        l->setEnabled(true);
    // Runs after the blanket enabling above, so that the current page's rules are applied on top
    // of it.
    ShowTabPage();
    update();
}

void CMainDlg::CopyDroppedFileToCard(int tab, const std::string& path, const platform::Event& stop)
{
    // The transfer's per-file routines (app/MainDlgTransfer.cpp).
    if (m_pServices)
        m_pServices->CopyDroppedFile(tab, path, stop);
}

// Takes a snapshot of the source paths in column 5. AddChosenFiles takes one before adding and
// ShowRowsAddedSince compares against it. A row without a path contributes an empty string.
std::set<std::string> CMainDlg::ListedSources(skin::CVXListView* list)
{
    std::set<std::string> out;
    auto rows = list->Lock();
    for (int r = 0; r < list->GetItemCount(); ++r)
        out.insert(list->GetSubItemText(r, 5).value_or(""));
    return out;
}

// Scrolls to the topmost row whose source was not listed before. With /m/1 and /m/2 known and rows
// /m/1, /m/3, /m/2 now shown, it scrolls to /m/3. If nothing is new the list stays where it is.
void CMainDlg::ShowRowsAddedSince(skin::CVXListView* list, const std::set<std::string>& before)
{
    std::string first;
    {
        auto rows = list->Lock();
        for (int r = 0; r < list->GetItemCount() && first.empty(); ++r) {
            std::string source = list->GetSubItemText(r, 5).value_or("");
            if (!source.empty() && !before.count(source))
                first = std::move(source);
        }
    }
    // The row is found again by its path rather than its number, because the lock has been
    // released and the rows may have moved.
    if (!first.empty())
        list->ScrollToItemText(5, first, 0);
}

// Sorts the paths into accepted and refused ones, adds the accepted ones and reports the rest in a
// single message. The return value is the number refused, so 0 means that none was turned away.
int CMainDlg::AddChosenFiles(const std::vector<std::string>& paths)
{
    std::vector<std::string> ok;
    std::vector<std::string> refused;
    for (const std::string& p : paths) {
        const std::string why = media::CMediaLibrary::WhyNotTaken(p, m_iCurrentTab);
        if (why.empty())
            ok.push_back(p);
        else
            refused.push_back(NotAddedLine(p, why));
    }
    if (!ok.empty()) {
        // The next start folder: the first file's folder with a trailing '/', never stored cut.
        const std::string folder = ok.front().substr(0, ok.front().rfind('/') + 1);
        // A folder of 260 characters or more is not stored, and the previous start folder remains.
        if (folder.size() < 260)
            g_Settings.Set(settings::kAddFilesFolder, folder);
    }
    skin::CVXListView* list = m_iCurrentTab == kTabVideo    ? m_vxlvNewVideos
                              : m_iCurrentTab == kTabMusic  ? m_vxlvNewMusicPC
                              : m_iCurrentTab == kTabImages ? m_vxlvNewImagesPC
                                                            : nullptr;
    // Must be taken before the first AddPcFile, or the new rows would already count as known.
    const std::set<std::string> before = list ? ListedSources(list) : std::set<std::string>();
    // The second argument is 1 while more files follow and 0 for the last one: three files are
    // added with 1, 1, 0.
    for (size_t i = 0; i < ok.size(); ++i)
        m_pMedia->AddPcFile(ok[i], i + 1 < ok.size() ? 1 : 0, "");
    if (list && !ok.empty())
        ShowRowsAddedSince(list, before);
    update();
    TellNotAdded(refused);
    return static_cast<int>(refused.size());
}

// "/home/u/a.txt" with a reason becomes "a.txt: " and the reason. A path without a slash is used
// whole, since npos + 1 wraps to 0.
std::string CMainDlg::NotAddedLine(const std::string& path, const std::string& why)
{
    return path.substr(path.rfind('/') + 1) + ": " + why;
}

void CMainDlg::TellNotAdded(const std::vector<std::string>& lines)
{
    if (lines.empty())
        return;
    // The heading gives the full count but at most ten lines are listed: 13 refusals show ten
    // lines and "... and 3 more", while exactly ten show no such ending.
    constexpr size_t kShown = 10;
    std::string text = std::to_string(lines.size()) + " file(s) could not be added:\r\n";
    for (size_t i = 0; i < lines.size() && i < kShown; ++i)
        text += "\r\n" + lines[i];
    if (lines.size() > kShown)
        text += "\r\n... and " + std::to_string(lines.size() - kShown) + " more";
    platform::ShowMessageBox(text);
}

void CMainDlg::OnBrowseButton()
{
    const int tab = m_iCurrentTab;
    // A disc page asks for a drive or a folder instead of files, so CD and DVD leave before the
    // file dialog.
    if (tab == kTabCd) {
        CdPage().ChooseCdDrive();
        return;
    }
    if (tab == kTabDvd) {
        DvdPage().ChooseDvdFolder();
        return;
    }
    if (tab != kTabVideo && tab != kTabMusic && tab != kTabImages)
        return;
    m_pMedia->MarkCurrentListListed();
    std::string start = g_Settings.Get(settings::kAddFilesFolder);
    // Without a stored folder the dialog starts in the user's documents folder. That default is
    // stored at once, even if the dialog is then cancelled.
    if (start.empty()) {
        start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString() + "/";
        if (start.size() < 260)
            g_Settings.Set(settings::kAddFilesFolder, start);
    }
    const QStringList files = QFileDialog::getOpenFileNames(this, QString(), QString::fromStdString(start),
                                                            QStringLiteral("All Files (*)"));
    // Cancelling the dialog gives an empty list, and no files are added.
    if (files.isEmpty())
        return;
    std::vector<std::string> paths;
    for (const QString& f : files)
        paths.push_back(f.toStdString());
    AddChosenFiles(paths);
}
