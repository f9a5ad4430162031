// The media pages: the list views as rows for the media library, the fills of the PC and card lists of the
// current tab, files added from the PC and the dropped-files job's window steps.
#include "app/pages/MediaPages.h"

#include "app/pages/PageHost.h"
#include "app/MainDlgLogic.h"
#include "app/MainDlgServices.h"
#include "convert/VideoInfoText.h"
#include "convert/VideoListInfo.h"
#include "net/ServerSettings.h"
#include "skin/DialogUnits.h"
#include "skin/SkinBox.h"
#include "skin/SkinDialog.h"
#include "skin/VXListView.h"
#include "app/pages/SavesPage.h"
#include "saves/GameCodes.h"
#include "core/FolderAt.h"
#include "core/FolderHelpers.h"
#include "media/CardPaths.h"
#include "core/Settings.h"
#include "core/TextHelpers.h"
#include "media/FileList.h"
#include "media/MediaLibrary.h"
#include "media/RemovableMemory.h"
#include "platform/Event.h"
#include "platform/MessageBox.h"
#include "res/strings/StringTable.h"
#include "skin/Bitmaps.h"
#include "skin/PictureFiles.h"
#include "skin/SkinButton.h"

#include <QFileDialog>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include "app/MainDlgIds.h"

using namespace mainwin;

namespace {

// Matched first by its exact name and only then with case folded, see ReadCardSaveCells.
constexpr char kSaveData[] = "data.bin";
// A card saves listing reads the saves' folders for this long before its rows show; the page worker reads
// the rest.
constexpr auto kSaveCellsBeforeShowing = std::chrono::milliseconds(20);

// The column that tells a card row: the save's folder name on the card saves list, else the card path.
int KeyColumn(int tab) { return tab == kTabCardSaves ? 2 : 5; }

// DVD shows the VIDEO card list: the two keep one place.
int CardListTab(int tab) { return tab == kTabDvd ? kTabVideo : tab; }

// Unloads every picture of the rows' column 0 and empties its cell, once, before the rows go.
void FreePictures(skin::ListModel& rows)
{
    // The lock spans the count and the whole loop, so no row comes or goes between finding a
    // picture and freeing it. A second call finds the cells empty and does nothing.
    auto lock = rows.Lock();
    for (int r = 0; r < rows.GetItemCount(); ++r)
        if (rows.GetSubItemBitmap(r, 0))
            rows.FreeSubItem(r, 0);
}

// A list view as the media library sees it; or rows made in a list of their own (no view), which the view
// takes over later.
class ListViewRows : public media::IFileListView {
public:
    // Only this constructor sets m_view. With the other one it stays null, and the calls that need
    // a window (heights, scroll place, empty text) do nothing, so the library can fill either kind
    // through the same interface.
    explicit ListViewRows(skin::CVXListView* l) : m_l(l), m_view(l) {}
    explicit ListViewRows(skin::ListModel* rows) : m_l(rows) {}
    int AddRow(const media::FileListRow& row) override
    {
        // A negative row number means no row was made. It goes back to the caller before any cell
        // is written.
        const int r = m_l->AddNewItem();
        if (r < 0)
            return r;
        // Cell order, which the rest of the page counts on: 0 picture, 1 name, 2 blank, 3 size, 4
        // date, 5 source path, 6 folder flag. Column 5 is the key that finds a row again after a
        // relisting, and column 6 tells folder rows from file rows.
        m_l->SetItemData(
            r, {std::monostate{}, std::string_view(row.name), std::string_view(row.empty), std::string_view(row.size),
                std::string_view(row.date), std::string_view(row.source), row.folder});
        // A folder row's picture: normal, hover and selected faces; the list frees the item, not the pictures.
        if (row.pictures[0]) {
            // The item is new for each row because the list frees it with the row. The three faces
            // come from SkinBitmap's cache, so many rows can point at the same pictures.
            auto* item = new skin::CListBitmapItem;
            for (int i = 0; i < 3; ++i)
                item->bitmaps[i] = CMediaPages::SkinBitmap(row.pictures[i]);
            item->flags = skin::LBI_STATE_BITMAPS;
            m_l->SetSubItemPointer(r, 0, item);
        }
        return r;
    }
    int GetRowCount() const override { return m_l->GetItemCount(); }
    void SortItems(int column, int fromRow) override { m_l->SortItems(0, column, fromRow); }
    void RecalcItemHeights() override
    {
        if (m_view)
            m_view->RecalcItemHeights();
    }
    void RestoreScrollPos() override
    {
        if (m_view)
            m_view->RestoreScrollPos();
    }
    void SetEmptyText(const std::string& text) override
    {
        if (m_view)
            m_view->SetEmptyText(text, 0);
    }
    // A value cell (the folder flag of column 6) reads as its number.
    std::string GetText(int row, int column) const override
    {
        // Text is tried first. A cell without text gives its number, and zero gives an empty
        // string: a folder row's column 6 reads "1", a file row's reads "".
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
        // The lock is held for the scan so that the count and the selection belong to the same set
        // of rows. Without a selected row the answer is -1.
        auto lock = m_l->Lock();
        for (int r = 0; r < m_l->GetItemCount(); ++r)
            if (m_l->IsItemSelected(r))
                return r;
        return -1;
    }
    int GetClickedItem() const override { return m_l->GetClickedItem(); }

private:
    skin::ListModel* m_l;
    skin::CVXListView* m_view = nullptr;
};

// Card rows made away from the GUI thread, in a list of their own that the card view takes over.
class PreparedCardRows : public media::PreparedRows {
public:
    explicit PreparedCardRows(std::unique_ptr<skin::ListModel> rows) : m_rows(std::move(rows)), m_view(m_rows.get())
    {
    }
    media::IFileListView& Rows() override { return m_view; }
    // Lent, not given away. ShowCardRows calls it again once the view has taken the rows: the
    // model then holds the view's old rows, which go when this object goes.
    skin::ListModel& Model() { return *m_rows; }

private:
    // Must stay declared before m_view: members are built in the order of declaration, and m_view
    // is built from the pointer held here.
    std::unique_ptr<skin::ListModel> m_rows;
    ListViewRows m_view;
};

// The text after the last dot in capitals: "a.b.vob" gives "VOB". A null name, a name without a
// dot and a name ending in one all give an empty string. The unsigned char parameter keeps bytes
// above 127 from reaching toupper as negative numbers.
std::string UpperExtension(const char* name)
{
    std::string n = name ? name : "";
    const auto dot = n.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : n.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::toupper(c); });
    return ext;
}

// The music-note placeholders (small, large), made once and kept for the run.
FIBITMAP* NoteBitmap(bool small) { return CMediaPages::SkinBitmap(small ? 603 : 604); }

// Column 0 of every file row (column 6 = 0; the folders come first) shows the note; one note cell, kept for
// the run, serves every row.
void AttachMusicNotes(skin::ListModel* l, bool compact)
{
    // When the picture can't be loaded, the rows keep the cells they have.
    FIBITMAP* note = NoteBitmap(compact);
    if (!note)
        return;
    // One cell for each size: [1] for compact rows, [0] for the others. They are static, so the
    // rows' pointers stay valid for the run, and LBI_CALLER_KEEPS tells the list not to free a
    // cell that many rows share.
    static skin::CListBitmapItem notes[2];
    skin::CListBitmapItem* item = &notes[compact ? 1 : 0];
    item->bitmaps[0] = note;
    item->flags = skin::LBI_RED_TRANSPARENT | skin::LBI_CALLER_KEEPS;
    auto lock = l->Lock();
    for (int r = 0; r < l->GetItemCount(); ++r)
        if (l->GetSubItemValue(r, 6) == 0)
            l->SetSubItemPointer(r, 0, item);
}

// The rows of a PC list, or of the card video list, from its file list; `compact` puts size and path on one
// line, `video` adds the video columns (from `conv`'s reports of files probed before and unchanged since, so
// they are not probed again), `pcSide` marks DVD files on the PC.
void FillFileRows(skin::ListModel* l, CFileList* list, bool compact, bool video, bool pcSide,
                  const convert::VideoConverter* conv = nullptr, const platform::Event* stop = nullptr)
{
    // A view is filled in place, so its scroll position is saved before its rows go, and the
    // caller restores it after the fill. A list without a view is filled as it comes: the callers
    // here pass a fresh empty copy.
    if (auto* view = dynamic_cast<skin::CVXListView*>(l)) {
        view->SaveScrollPos();
        view->DeleteAllItems();
    }
    int made = 0;
    // The first entry without a target name ends the list, just as a null pointer does. An entry
    // in state kEmpty is merely skipped.
    for (CFileList* e = list; e && e->GetTargetName(); e = e->GetNext()) {
        if (e->GetState() == CFileList::kEmpty)
            continue;
        // The event is looked at once in 1024 entries to keep the loop cheap: first at entry 1024,
        // with at most 1023 rows made, then at 2048. A stop leaves the rows made so far in the
        // list, and a shorter list never looks at the event.
        if (stop && ++made % 1024 == 0 && stop->IsSet())
            return;
        const std::string name = e->GetTargetName();
        const std::string source = e->GetSourcePath() ? e->GetSourcePath() : "";
        std::string size = FormatSize(e->GetSize(), 0);
        std::string date = media::CMediaLibrary::FormatDateText(e->GetModified());
        // The compact form shows size, four spaces and path in the size column and leaves the date
        // blank. Column 5 still gets the bare path, because rows are looked up by it.
        if (compact) {
            size += "    " + source;
            date.clear();
        }
        const int r = l->AddNewItem();
        if (r < 0)
            break;
        // Rows of other lists end at column 6. Only video rows have columns 7 to 12.
        if (!video) {
            l->SetItemData(r, {std::monostate{}, std::string_view(name), std::string_view(""), std::string_view(size),
                               std::string_view(date), std::string_view(source), std::intptr_t(0)});
            continue;
        }
        const std::string unknown = res::LoadString(res::IDS_UNKNOWN);
        // A VOB file on the PC gets its own text in place of "unknown". A duration from an earlier
        // probe replaces either text further down.
        std::string duration =
            (pcSide && UpperExtension(e->GetTargetName()) == "VOB") ? res::LoadString(res::IDS_NOT_FOR_VOB) : unknown;
        convert::VideoInfo info;
        // False without a converter, or when it has no report for this file. The row then shows
        // the placeholder texts, and column 10 holds 0 in place of 1.
        const bool known = conv && convert::KnownRowInfo(*conv, source, info);
        convert::VideoColumns cols;
        if (known) {
            cols = convert::MakeVideoColumns(info, source);
            if (!cols.duration.empty())
                duration = cols.duration;
        }
        // The video columns follow the folder flag: 7 duration, 8 video, 9 audio, 10 whether the
        // file's report was known, then 11 and 12 the duration and frame rate as numbers, next to
        // the texts made for display.
        l->SetItemData(r, {std::monostate{}, std::string_view(name), std::string_view(""), std::string_view(size),
                           std::string_view(date), std::string_view(source), std::intptr_t(0),
                           std::string_view(duration), std::string_view(known ? cols.video : unknown),
                           std::string_view(known ? cols.audio : unknown), std::intptr_t(known ? 1 : 0),
                           std::intptr_t(cols.durationHundredths), std::intptr_t(cols.fpsThousandths)});
    }
}

// One line of the not-added box: the file's name and why.
std::string NotAddedLine(const std::string& path, const std::string& why)
{
    // Works without a slash too: rfind then gives npos, and npos + 1 wraps to 0, so the whole
    // string is the name. "/home/a/x.txt" gives "x.txt: " and the reason.
    return path.substr(path.rfind('/') + 1) + ": " + why;
}

// The box naming the files not added (nothing when no lines).
void TellNotAdded(const std::vector<std::string>& lines)
{
    if (lines.empty())
        return;
    // Keeps the box to a readable height. With 13 lines it names 10 and ends with "... and 3
    // more", while the heading still counts all 13.
    constexpr size_t kShown = 10;
    std::string text = std::to_string(lines.size()) + " file(s) could not be added:\r\n";
    for (size_t i = 0; i < lines.size() && i < kShown; ++i)
        text += "\r\n" + lines[i];
    if (lines.size() > kShown)
        text += "\r\n... and " + std::to_string(lines.size() - kShown) + " more";
    platform::ShowMessageBox(text);
}

}  // namespace

std::unique_ptr<media::IFileListView> CMediaPages::MakeListRows(skin::CVXListView* list)
{
    return std::make_unique<ListViewRows>(list);
}

CMediaPages::CMediaPages(IPageHost& host) : m_host(host)
{
    // The order is a contract: PcView, CardView and PodcastCardView pick from m_views by fixed
    // index. 0 to 2 are the PC's videos, music and images, 3 to 5 the same on the card, 6 the
    // podcasts and 7 the card saves. A list put in the middle would shift the others.
    skin::CVXListView* views[] = {host.List(IDC_LIST_VIDEOS_PC),     host.List(IDC_LIST_MUSIC_PC),
                                  host.List(IDC_LIST_IMAGES_PC),     host.List(IDC_LIST_VIDEOS_CARD),
                                  host.List(IDC_LIST_MUSIC_CARD),    host.List(IDC_LIST_IMAGES_CARD),
                                  host.List(IDC_LIST_PODCASTS_CARD), host.List(IDC_LIST_CARD_SAVES)};
    for (size_t i = 0; i < std::size(views); ++i)
        m_views[i] = MakeListRows(views[i]);
    m_strNoItems = res::LoadString(res::IDS_NO_ITEMS);
}

CMediaPages::~CMediaPages() = default;

FIBITMAP* CMediaPages::SkinBitmap(int id)
{
    // Rows are also made away from the GUI thread, so the lock covers both the lookup and the
    // load. Two threads asking for the same id get one picture.
    static std::mutex lock;
    static std::map<int, FIBITMAP*> pictures;
    std::lock_guard<std::mutex> g(lock);
    // The lookup creates a null entry for a new id, and the reference lets the load below fill it
    // in place. A failed load leaves it null, so the caller gets null and the next call tries
    // again. The cache owns the pictures: callers must not unload them.
    FIBITMAP*& b = pictures[id];
    if (!b) {
        const QImage img = skin::LoadBitmap(id);
        if (!img.isNull())
            b = skin::BitmapToFreeImage(img);
    }
    return b;
}

void CMediaPages::Setup()
{
    IPageHost& d = m_host;
    for (auto* l : {d.List(IDC_LIST_VIDEOS_PC), d.List(IDC_LIST_VIDEOS_CARD)}) {
        l->SetImageBackground(580, 0, 0, 144, 80, 1, 0, 0);
        l->SetEmptyTextId(res::IDS_NO_ITEMS, 0);
        l->SetSelectionMode(2, 1, 0, 0);
        l->SetMinItemHeight(84);
    }
    SetVideoListLayout(0);
    d.List(IDC_LIST_VIDEOS_PC)->SetScrollStep(45);
    d.List(IDC_LIST_VIDEOS_CARD)->SetScrollStep(45);
    d.List(IDC_LIST_VIDEOS_PC)->SetShadowOffset(3);

    for (auto* l : {d.List(IDC_LIST_MUSIC_PC), d.List(IDC_LIST_MUSIC_CARD)}) {
        l->SetImageBackground(603, 0, 0, 144, 80, 1, 0, 0);
        l->SetEmptyTextId(res::IDS_NO_ITEMS, 0);
        l->SetSelectionMode(2, 1, 0, 0);
    }
    SetMusicListLayout(0);
    d.List(IDC_LIST_MUSIC_PC)->SetScrollStep(45);
    d.List(IDC_LIST_MUSIC_CARD)->SetScrollStep(45);

    d.List(IDC_LIST_IMAGES_PC)->SetImageBackground(607, 0, 0, 144, 80, 1, 0, 0);
    // The file types are added to the string from the table, so the result goes in as text, where
    // the other lists take a string id.
    d.List(IDC_LIST_IMAGES_PC)
        ->SetEmptyText(res::LoadString(res::IDS_NO_ITEMS) + " (jpg, bmp, gif, png, tif, pcx, ...)", 0);
    d.List(IDC_LIST_IMAGES_PC)->SetSelectionMode(2, 1, 0, 0);
    d.List(IDC_LIST_IMAGES_CARD)->SetImageBackground(607, 0, 0, 34, 30, 1, 1, 255);
    d.List(IDC_LIST_IMAGES_CARD)->SetEmptyTextId(res::IDS_NO_ITEMS, 0);
    d.List(IDC_LIST_IMAGES_CARD)->SetSelectionMode(2, 1, 0, 0);
    d.List(IDC_LIST_IMAGES_CARD)->SetMinItemHeight(84);
    SetImageListLayout(0);
    d.List(IDC_LIST_IMAGES_PC)->SetScrollStep(45);
    d.List(IDC_LIST_IMAGES_CARD)->SetScrollStep(45);
    SetupDrops();
}

void CMediaPages::SetupDrops()
{
    // The callbacks live on after this function returns. Capturing d by reference reaches the host
    // object itself, the one m_host refers to.
    IPageHost& d = m_host;
    // Drops: PC lists add files, card lists queue them for the card.
    // Files a drop brings that the page does not take are named, with why, once its last file is in.
    auto noteRefusal = [&d](std::vector<std::string>& refused, const std::string& path, bool more) {
        // The tab is read for each file as it arrives, and an empty answer means that the file is
        // taken.
        const std::string why = media::CMediaLibrary::WhyNotTaken(path, d.CurrentTab());
        if (!why.empty())
            refused.push_back(NotAddedLine(path, why));
        if (!more) {
            // The lines are moved out and the list is cleared before the box opens, so the next
            // drop starts with none. The clear is needed because a moved-from vector isn't certain
            // to be empty.
            const std::vector<std::string> lines = std::move(refused);
            refused.clear();
            TellNotAdded(lines);
        }
    };
    // A drop onto a PC list is added as one: its files are gathered until the last one is in.
    for (auto* l : {d.List(IDC_LIST_VIDEOS_PC), d.List(IDC_LIST_MUSIC_PC), d.List(IDC_LIST_IMAGES_PC)})
        l->SetDropFilesCallback(
            [this, files = std::make_shared<std::vector<std::string>>()](const std::string& path, bool more) {
                // Each list's callback has a vector of its own, held by a shared pointer so that
                // copies of the callback gather into the same one. The exchange hands the files
                // over and leaves it empty for the next drop.
                files->push_back(path);
                if (!more)
                    AddFilesFromPc(std::exchange(*files, {}), false);
            });
    for (auto* l : {d.List(IDC_LIST_VIDEOS_CARD), d.List(IDC_LIST_MUSIC_CARD), d.List(IDC_LIST_IMAGES_CARD)})
        l->SetDropFilesCallback([&d, noteRefusal, refused = std::make_shared<std::vector<std::string>>()](
                                    const std::string& path, bool more) {
            // Unlike on the PC lists, each file is passed on at once, with a flag saying whether
            // more follow. Only the refusals are gathered until the last one.
            d.Media().OnCardListFileDropped(path, more ? 1 : 0);
            noteRefusal(*refused, path, more);
        });
}

media::IFileListView* CMediaPages::PcView()
{
    // Null on a tab without a PC list, DVD among them, so callers have to test the result.
    switch (m_host.CurrentTab()) {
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

media::IFileListView* CMediaPages::CardView()
{
    // The podcasts tab gives null here, though CardListOf knows its list: the podcast rows are
    // reached through PodcastCardView.
    switch (m_host.CurrentTab()) {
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

media::IFileListView* CMediaPages::PodcastCardView() { return m_views[6].get(); }

void CMediaPages::SetCardEmptyTexts(const std::string& text)
{
    m_strNoItems = text;
    // The card saves list is left out because CardSavesShown picks its text from the card's state.
    for (auto* l : {m_host.List(IDC_LIST_VIDEOS_CARD), m_host.List(IDC_LIST_MUSIC_CARD),
                    m_host.List(IDC_LIST_IMAGES_CARD), m_host.List(IDC_LIST_PODCASTS_CARD)})
        l->SetEmptyText(text, 0);
}

skin::CVXListView* CMediaPages::CardListOf(int tab)
{
    // The tab is a parameter and not the current one, so that rows can be made for a given tab
    // whichever is showing.
    switch (tab) {
    case kTabVideo:
    case kTabDvd:
        return m_host.List(IDC_LIST_VIDEOS_CARD);
    case kTabMusic:
        return m_host.List(IDC_LIST_MUSIC_CARD);
    case kTabImages:
        return m_host.List(IDC_LIST_IMAGES_CARD);
    case kTabPodcasts:
        return m_host.List(IDC_LIST_PODCASTS_CARD);
    case kTabCardSaves:
        return m_host.List(IDC_LIST_CARD_SAVES);
    default:
        return nullptr;
    }
}

std::unique_ptr<media::PreparedRows> CMediaPages::PrepareCardRows(int tab, CFileList* list,
                                                                  const platform::Event* stop)
{
    // Nothing here changes the view: it only supplies an empty copy with its own set-up. A stop
    // doesn't show in the result, which is then not null but holds just the rows made so far. Null
    // means that there is no list to fill, or card saves that need no new listing.
    IPageHost& d = m_host;
    skin::CVXListView* view = CardListOf(tab);
    if (!view || !list)
        return nullptr;
    if (tab == kTabCardSaves)
        return PrepareCardSaveRows(list, stop);
    // Each list has its own bit: 0x04 makes the card's video rows compact and 0x10 picks the small
    // music note here. The PC lists test 0x02 for videos, 0x08 for music and 0x40 for images.
    const int bits = g_Settings.Get(settings::kListDisplayBits);
    auto prepared = std::make_unique<PreparedCardRows>(view->MakeEmptyCopy());
    skin::ListModel& rows = prepared->Model();
    if (tab == kTabVideo || tab == kTabDvd) {
        // Without the services there are no reports of earlier probes, and every video row starts
        // as unknown.
        const convert::VideoConverter* converter = d.HasServices() ? &d.Services().Converter() : nullptr;
        FillFileRows(&rows, list, bits & 0x04, true, false, converter, stop);
        rows.SortItems(0, 1, 0);  // by name, as the card's music
    } else {
        d.Media().FillListFromOwnList(prepared->Rows(), 1, list, stop);
        if (tab == kTabMusic)
            AttachMusicNotes(&rows, bits & 0x10);
    }
    return prepared;
}

void CMediaPages::ShowCardRows(int tab, media::PreparedRows& rows)
{
    // Only rows made by this page can be taken over. Rows of another class, or a tab without a
    // card list, leave the view as it is.
    auto* prepared = dynamic_cast<PreparedCardRows*>(&rows);
    skin::CVXListView* view = CardListOf(tab);
    if (!prepared || !view)
        return;
    const bool saves = tab == kTabCardSaves;
    const int key = KeyColumn(tab);
    // The list's place is its top row: the rows' heights are measured as they show, so the same scroll
    // position in the new rows can stand for another row.
    RowAtTop top;
    {
        // A place left by KeepRowAtTop serves one listing: it is taken out of the map here, so the
        // next listing goes by the view's own position again.
        std::lock_guard g(m_keptTopLock);
        if (auto kept = m_keptTop.find(CardListTab(tab)); kept != m_keptTop.end()) {
            top = std::move(kept->second);
            m_keptTop.erase(kept);
        }
    }
    // Without a kept place the view's present top row is noted. At the very top (row 0, offset 0)
    // the key stays empty on purpose: the list then stays at its top even when new rows sort in
    // before the old first one.
    if (top.key.empty()) {
        auto lock = view->Lock();
        if (const int row = view->RowAtScrollPos(&top.within); row > 0 || top.within > 0)
            top.key = view->GetSubItemText(row, key).value_or("");
    }
    view->SaveScrollPos();
    {
        // The swap and the count change under one hold of the thumbnail lock. Whoever writes
        // pictures under that lock therefore never sees new rows with the old count.
        std::lock_guard<std::recursive_mutex> thumbs(m_host.ThumbnailLock());
        view->TakeRowsFrom(prepared->Model());
        // Only the saves' pictures are unloaded. Rows of the other card lists can point at
        // SkinBitmap's pictures, which are shared and must outlive them.
        if (saves) {
            // The old rows' icons go with them.
            FreePictures(prepared->Model());
            ++m_cardSavesListed;
        } else {
            ++m_cardRowsListed;
        }
    }
    if (saves)
        m_host.SavesPage().CardSavesListed();
    // The order matters: the saved scroll position is restored on the new range and heights, and
    // only then does the lookup below correct it.
    view->UpdateScrollRange();
    view->RecalcItemHeights();
    view->RestoreScrollPos();
    // The row is found by its key, not its number: if the top row was 5 and a new file sorts in
    // above it, it is found at 6 and shown at the same offset. If it is gone, the restored
    // position stands.
    if (!top.key.empty())
        if (const int row = view->FindItem(top.key, key, 0); row >= 0)
            view->ScrollToItem(row, top.within);
    // The group a copy went into stays selected through the listings that end after the copy.
    if (tab == kTabImages || tab == kTabMusic)
        if (const std::string group = m_host.Media().GroupToSelectAgain(tab); !group.empty())
            SelectCardGroupRow(tab, group);
    view->Redraw(1);
    if (saves)
        CardSavesShown();
    m_host.UpdateButtons();
}

CMediaPages::RowAtTop CMediaPages::RowToKeepAtTop(int tab, int goneRow)
{
    skin::CVXListView* view = CardListOf(tab);
    RowAtTop top;
    if (!view)
        return top;
    // Meant to be called while the rows that will go are still in the list. The lock covers both
    // the scroll position and the key, so the two belong to the same rows.
    const int key = KeyColumn(tab);
    auto lock = view->Lock();
    // Goes down from the top row to the first one that will remain. With goneRow 4 and row 4 on
    // top, that is row 5. With goneRow negative the selected rows are the ones going, so with 4 to
    // 6 selected it is row 7. When nothing below remains, the key stays empty.
    for (int r = std::max(view->RowAtScrollPos(&top.within), 0), n = view->GetItemCount(); r < n; ++r)
        if (goneRow >= 0 ? r != goneRow : !view->IsItemSelected(r)) {
            top.key = view->GetSubItemText(r, key).value_or("");
            break;
        }
    return top;
}

void CMediaPages::KeepRowAtTop(int tab, const RowAtTop& row)
{
    // The place waits for the next ShowCardRows of this tab, with DVD and VIDEO sharing one entry.
    // An empty key removes an earlier place, so a stale one can't move the list later.
    std::lock_guard g(m_keptTopLock);
    if (row.key.empty())
        m_keptTop.erase(CardListTab(tab));
    else
        m_keptTop[CardListTab(tab)] = row;
}

void CMediaPages::FillFileListView(int side)
{
    IPageHost& d = m_host;
    const int tab = d.CurrentTab();
    const int bits = g_Settings.Get(settings::kListDisplayBits);
    // Held to the end of the function, because the file list is walked entry by entry while the
    // rows are made. ShowCardRows takes the thumbnail lock inside it. ClearCardSavesList and
    // ForgetHiddenCardLists take the two in the same order, and the reverse order could deadlock.
    const auto lists = d.Media().LockLists();
    CFileList* list = side == media::kSidePc ? d.Media().CurrentPcList() : d.RemovableMemory().CardList();
    if (!list)
        return;
    if (side == media::kSideCard && CardListOf(tab)) {
        // For card saves a null result means that the rows in the view still hold, so only the
        // focus and the empty text are brought up to date.
        if (auto rows = PrepareCardRows(tab, list, nullptr))
            ShowCardRows(tab, *rows);
        else if (tab == kTabCardSaves)
            CardSavesShown();
        return;
    }
    // Stays null on a tab without a PC list. Otherwise the fill assigns it while passing it on,
    // and the steps below finish that same view.
    skin::CVXListView* view = nullptr;
    const convert::VideoConverter* converter = d.HasServices() ? &d.Services().Converter() : nullptr;
    if (side == media::kSidePc && tab == kTabImages) {
        FillFileRows(view = d.List(IDC_LIST_IMAGES_PC), list, bits & 0x40, false, true);
    } else if (side == media::kSidePc && tab == kTabMusic) {
        FillFileRows(view = d.List(IDC_LIST_MUSIC_PC), list, bits & 0x08, false, true);
        AttachMusicNotes(view, bits & 0x08);
    } else if (side == media::kSidePc && tab == kTabVideo) {
        FillFileRows(view = d.List(IDC_LIST_VIDEOS_PC), list, bits & 0x02, true, true, converter);
    }
    if (!view)
        return;
    // The rows keep the list's order (the files' names): no further sort.
    view->UpdateScrollRange();
    view->RecalcItemHeights();
    view->RestoreScrollPos();
    view->Redraw(1);
    d.UpdateButtons();
}

void CMediaPages::SelectCardGroupRow(int tab, const std::string& name)
{
    skin::CVXListView* list = tab == kTabImages || tab == kTabMusic ? CardListOf(tab) : nullptr;
    if (!list)
        return;
    // Column 6 must be 1, so a file with the same name as the group isn't picked. Names are
    // compared with case folded, and the first match ends the search. Without a match the
    // selection stays as it was.
    for (int i = 0, n = list->GetItemCount(); i < n; ++i)
        if (list->GetSubItemValue(i, 6) == 1 &&
            media::FoldEquals(list->GetSubItemText(i, 1).value_or("").c_str(), name.c_str())) {
            list->SetItemSelected(i, true);
            list->SetClickedItem(i);
            m_host.Media().SetClickedGroupRow(i);  // it stays the copies' group
            break;
        }
}

// The game's title by the code in the save's data.bin, "corrupt" without one.
void CMediaPages::ReadCardSaveCells(const std::string& saveFolder, std::string& title, std::string& size)
{
    std::string code;
    uint64_t bytes = 0;
    // A link in place of the folder, a plain file, or an empty path makes the open fail. The save
    // then shows as corrupt with a size of zero.
    const int fd = ::open(saveFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        std::string bin;
        for (const std::string& name : ListNamesAt(fd)) {
            // Links are looked at themselves and not followed. Being neither folder nor regular
            // file, they add nothing to the size, and an entry that can't be read is skipped.
            struct stat st {};
            if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                bytes += GetFolderSize(saveFolder + "/" + name);
            } else if (S_ISREG(st.st_mode)) {
                bytes += static_cast<uint64_t>(st.st_size);
                // The exact name wins in whatever order the folder is read: "DATA.BIN" is taken
                // while nothing better is known, a later "data.bin" replaces it, and after that no
                // other spelling can.
                if (name == kSaveData || (bin.empty() && FoldedNameEqual(name, kSaveData)))
                    bin = name;
            }
        }
        ::close(fd);
        if (!bin.empty())
            code = saves::ReadGameCode(saveFolder + "/" + bin);
    }
    title = code.empty() ? res::LoadString(res::IDS_SAVE_CORRUPT) : saves::GameTitleForCode(code);
    size = FormatSize(static_cast<int64_t>(bytes), 0);
}

std::unique_ptr<media::PreparedRows> CMediaPages::PrepareCardSaveRows(CFileList* list, const platform::Event* stop)
{
    // Null here means "nothing new to list", not a failure. FillFileListView relies on that
    // difference.
    if (!m_host.SavesPage().CardSavesStale())
        return nullptr;
    auto prepared = std::make_unique<PreparedCardRows>(m_host.List(IDC_LIST_CARD_SAVES)->MakeEmptyCopy());
    skin::ListModel& rows = prepared->Model();
    // The save folders' paths by name: each row reads its own folder, never the saves folder again.
    std::unordered_map<std::string, std::string> paths;
    int made = 0;
    for (CFileList* e = list; e && e->GetTargetName(); e = e->GetNext()) {
        if (e->GetState() == CFileList::kEmpty)
            continue;
        // Stopping here returns the rows unsorted and with no title or size read.
        if (stop && ++made % 1024 == 0 && stop->IsSet())
            return prepared;
        // The saves list has its own cell order: 1 title, 2 folder name, 3 date, 4 size. The
        // folder name is the key that KeyColumn gives for this tab.
        const std::string folder = e->GetTargetName();
        const std::string date = media::CMediaLibrary::FormatDateText(e->GetModified());
        const int r = rows.AddNewItem();
        if (r < 0)
            break;
        // Title and size stay empty until read.
        rows.SetItemData(r, {std::monostate{}, std::string_view(), std::string_view(folder), std::string_view(date),
                             std::string_view(), std::string_view("0")});
        paths.emplace(folder, e->GetSourcePath() ? e->GetSourcePath() : "");
    }
    // Sorted before any folder is read, so that the short reading time goes to the rows at the top
    // of the list.
    rows.SortItems(0, 2, 0);
    // From the top row down, for as long as the rows can wait to show.
    const auto until = std::chrono::steady_clock::now() + kSaveCellsBeforeShowing;
    // The clock is checked before each row, not during one, so a large save folder can run past
    // the 20 ms. Rows not reached keep their empty title and size.
    for (int r = 0, n = rows.GetItemCount(); r < n && std::chrono::steady_clock::now() < until; ++r) {
        if (stop && stop->IsSet())
            break;
        std::string title, size;
        ReadCardSaveCells(paths[rows.GetSubItemText(r, 2).value_or("")], title, size);
        rows.SetSubItemData(r, 1, std::string_view(title));
        rows.SetSubItemData(r, 4, std::string_view(size));
    }
    return prepared;
}

void CMediaPages::CardSavesShown()
{
    IPageHost& d = m_host;
    // In states 0, 1 and 5 an empty list says that no card was found. In the others it says that
    // the card has no saves.
    const int state = d.RemovableMemory().GetState();
    if (d.List(IDC_LIST_CARD_SAVES)->GetItemCount() > 0)
        d.Button(IDC_TAB_CARD_SAVES)->setFocus();
    else
        d.List(IDC_LIST_CARD_SAVES)
            ->SetEmptyText(res::LoadString((state == 0 || state == 1 || state == 5) ? res::IDS_CARD_NOT_FOUND
                                                                                    : res::IDS_NO_CARD_SAVES),
                           0);
}

void CMediaPages::ClearCardSavesList()
{
    // The page worker writes column 0 meanwhile: every picture is unloaded once and its cell emptied before
    // the rows go.
    IPageHost& d = m_host;
    // Locks go from the outside in: the file lists, the thumbnails, then the list's own rows. Keep
    // this order in new code that needs more than one of them.
    const auto lists = d.Media().LockLists();
    std::lock_guard<std::recursive_mutex> thumbs(d.ThumbnailLock());
    skin::CVXListView* saves = d.List(IDC_LIST_CARD_SAVES);
    auto lock = saves->Lock();
    FreePictures(*saves);
    saves->DeleteAllItems();
}

void CMediaPages::ForgetHiddenCardLists()
{
    IPageHost& d = m_host;
    const int tab = d.CurrentTab();
    // The video card list also serves the DVD tab, so it is emptied only when neither tab is
    // showing. Emptying it raises the listing count under the thumbnail lock, as ShowCardRows does
    // for new rows.
    if (tab != kTabVideo && tab != kTabDvd) {
        const auto lists = d.Media().LockLists();
        std::lock_guard<std::recursive_mutex> thumbs(d.ThumbnailLock());
        d.List(IDC_LIST_VIDEOS_CARD)->DeleteAllItems();
        ++m_cardRowsListed;
    }
    if (tab != kTabMusic)
        d.List(IDC_LIST_MUSIC_CARD)->DeleteAllItems();
    if (tab != kTabImages)
        d.List(IDC_LIST_IMAGES_CARD)->DeleteAllItems();
    if (tab != kTabPodcasts)
        d.List(IDC_LIST_PODCASTS_CARD)->DeleteAllItems();
    if (tab != kTabCardSaves)
        ClearCardSavesList();
}

void CMediaPages::OnDroppedFilesJobStarted()
{
    // The options button and the lists stay disabled until OnDroppedFilesJobFinished enables them
    // again, so each start needs its finish, also when the job was cancelled.
    m_host.Button(IDC_OPTIONS)->setEnabled(false);
    for (auto* l : m_host.AllLists())
        l->setEnabled(false);
    m_host.Button(IDC_CANCEL_JOB)->show();
}

void CMediaPages::OnDroppedFilesJobFinished()
{
    IPageHost& d = m_host;
    d.Button(IDC_CANCEL_JOB)->hide();
    // The copies relisted the card at most a few times a second: the last ones are shown now.
    d.RefreshCardView();
    d.UpdateCardStatusText();
    d.Button(IDC_OPTIONS)->setEnabled(true);
    for (auto* l : d.AllLists())
        l->setEnabled(true);
    d.ShowTabPage();
    d.RepaintWindow();
}

// Reading the action also resets it to 0, so one action is handed out once and a second call gets
// 0.
int CMediaPages::TakeRowAction() { return std::exchange(m_iRowAction, 0); }

skin::CVXListView* CMediaPages::PcListOf(int tab)
{
    // Null on the other tabs. AddFilesFromPc uses that to turn files away there, and ShowPcRows to
    // leave the views alone.
    switch (tab) {
    case kTabVideo:
        return m_host.List(IDC_LIST_VIDEOS_PC);
    case kTabMusic:
        return m_host.List(IDC_LIST_MUSIC_PC);
    case kTabImages:
        return m_host.List(IDC_LIST_IMAGES_PC);
    default:
        return nullptr;
    }
}

std::unique_ptr<media::PreparedRows> CMediaPages::PreparePcRows(int tab, CFileList* list)
{
    IPageHost& d = m_host;
    skin::CVXListView* view = PcListOf(tab);
    // As with the card rows, the view is not changed here. There is no stop event, and the rows
    // keep the file list's order without a sort.
    if (!view || !list)
        return nullptr;
    const int bits = g_Settings.Get(settings::kListDisplayBits);
    auto prepared = std::make_unique<PreparedCardRows>(view->MakeEmptyCopy());
    skin::ListModel& rows = prepared->Model();
    if (tab == kTabVideo) {
        const convert::VideoConverter* converter = d.HasServices() ? &d.Services().Converter() : nullptr;
        FillFileRows(&rows, list, bits & 0x02, true, true, converter);
    } else if (tab == kTabMusic) {
        FillFileRows(&rows, list, bits & 0x08, false, true);
        AttachMusicNotes(&rows, bits & 0x08);
    } else {
        // Only images are left at this point: PcListOf gave null for every tab but the three.
        FillFileRows(&rows, list, bits & 0x40, false, true);
    }
    return prepared;
}

void CMediaPages::ShowPcRows(int tab, media::PreparedRows& rows, const std::string& firstNew)
{
    auto* prepared = dynamic_cast<PreparedCardRows*>(&rows);
    skin::CVXListView* view = PcListOf(tab);
    if (!prepared || !view)
        return;
    // The position has to be saved while the old rows are still in place. It is restored once the
    // new rows' range and heights are known.
    view->SaveScrollPos();
    view->TakeRowsFrom(prepared->Model());
    view->UpdateScrollRange();
    view->RecalcItemHeights();
    view->RestoreScrollPos();
    // Comes after the restored position and overrides it, so the first added file is in sight. It
    // is looked up by its path in column 5.
    if (!firstNew.empty())
        view->ScrollToItemText(5, firstNew, 0);
    view->Redraw(1);
    m_host.UpdateButtons();
}

void CMediaPages::AddFilesFromPc(std::vector<std::string> paths, bool chosen)
{
    // Read once and passed along, so the files are added for the tab they were given on, even if
    // another one is showing when the result arrives.
    const int tab = m_host.CurrentTab();
    if (!PcListOf(tab))
        return;
    m_host.Media().AddPcFiles(std::move(paths), tab, [this, chosen](const media::CMediaLibrary::PcAddResult& r) {
        // Only files picked in the dialog move the start folder, dropped ones don't. When none was
        // taken, the setting stays.
        if (chosen && !r.firstTaken.empty()) {
            // The next start folder: the first file's folder with a trailing '/', never stored cut.
            const std::string folder = r.firstTaken.substr(0, r.firstTaken.rfind('/') + 1);
            // "/home/a/Videos/x.avi" stores "/home/a/Videos/". A folder of 260 bytes or more
            // leaves the earlier setting in place.
            if (folder.size() < 260)
                g_Settings.Set(settings::kAddFilesFolder, folder);
        }
        std::vector<std::string> lines;
        for (const auto& [path, why] : r.refused)
            lines.push_back(NotAddedLine(path, why));
        m_host.RepaintWindow();
        TellNotAdded(lines);
    });
}

void CMediaPages::AddChosenFiles(const std::vector<std::string>& paths) { AddFilesFromPc(paths, true); }

void CMediaPages::OnBrowseButton()
{
    const int tab = m_host.CurrentTab();
    if (tab != kTabVideo && tab != kTabMusic && tab != kTabImages)
        return;
    m_host.Media().MarkCurrentListListed();
    std::string start = g_Settings.Get(settings::kAddFilesFolder);
    if (start.empty()) {
        // On first use the documents folder is stored right away, so the setting holds it even if
        // the dialog is cancelled.
        start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString() + "/";
        if (start.size() < 260)
            g_Settings.Set(settings::kAddFilesFolder, start);
    }
    // A stored folder that is gone: the picker starts in its nearest folder that is there.
    std::error_code ec;
    std::filesystem::path shown(start);
    // A stored "/home/a/Videos/" that is gone first loses its trailing slash, then becomes
    // "/home/a". The root is its own parent, which ends the loop there, and a relative path ends
    // it by running empty. The error code keeps a failed check from throwing, so it just counts as
    // no folder.
    while (!shown.empty() && !std::filesystem::is_directory(shown, ec) && shown != shown.parent_path())
        shown = shown.parent_path();
    // Files of any type can be picked. Those the tab can't use come back as refused and are named
    // in the box by AddFilesFromPc.
    const QStringList files = QFileDialog::getOpenFileNames(
        m_host.Window(), QString(), QString::fromStdString(shown.string()), QStringLiteral("All Files (*)"));
    if (files.isEmpty())
        return;
    std::vector<std::string> paths;
    for (const QString& f : files)
        paths.push_back(f.toStdString());
    AddChosenFiles(paths);
}
