// The podcasts page: its services, sections, the feed, episode and category list set-ups, the fill of the
// list from the feed stores, the way back, subscribing by address and the podcast folders.
#include "app/pages/PodcastsPage.h"

#include <FreeImage.h>
#include <QThread>

#include <cstdio>

#include "app/pages/PageHost.h"
#include "app/MainDlgLogic.h"
#include "skin/DialogUnits.h"
#include "skin/SkinBox.h"
#include "skin/SkinDialog.h"
#include "app/MainDlgIds.h"
#include "core/FileHelpers.h"
#include "core/FolderHelpers.h"
#include "core/Settings.h"
#include "core/TextHelpers.h"
#include "media/RemovableMemory.h"
#include "media/Tabs.h"
#include "net/HttpCommon.h"
#include "net/RemoteImageCache.h"
#include "net/ServerSettings.h"
#include "platform/Paths.h"
#include "platform/PostedMessage.h"
#include "podcasts/EpisodeFiles.h"
#include "podcasts/FeedParse.h"
#include "podcasts/PodcastRows.h"
#include "res/strings/StringTable.h"
#include "skin/Bitmaps.h"
#include "skin/EditNewFolderDlg.h"
#include "skin/PictureFiles.h"
#include "skin/SkinButton.h"
#include "skin/SkinMsgBox.h"
#include "skin/VXListView.h"

using namespace podcasts;
using media::kTabPodcasts;

namespace {

}  // namespace

// The rows of the fill, drawn into the podcast list (its lock held by the fill).
class CPodcastsPage::ListRows : public IPodcastRows {
public:
    // Both pointers are borrowed: FillList builds this object on its stack after taking the list's
    // lock, and it is gone before that lock is released.
    ListRows(CPodcastsPage& page, skin::CVXListView* list) : m_page(page), m_list(list) {}
    int AddRow() override { return m_list->AddNewItem(); }
    void SetText(int row, int col, const std::string& text) override
    {
        m_list->SetSubItemData(row, col, skin::Cell(std::string_view(text)));
    }
    void SetPicture(int row, const std::string& url, const std::string& fallback) override
    {
        // A null picture leaves the cell unset; PodcastPicturesPass draws the list again once the
        // picture has arrived.
        if (FIBITMAP* b = m_page.Picture(url, fallback))
            m_list->SetSubItemPointer(row, kColPicture, b);
    }
    void SetBadge(int row, int which) override
    {
        if (auto* badge = m_page.Badge(which))
            m_list->SetSubItemPointer(row, kColBadge, badge);
    }
    bool CardUsable() override
    {
        // The answer holds for the moment of the drawing, so rows show the card's state as it was
        // at the last fill.
        return m_page.m_host.RemovableMemory().IsReady() && !m_page.m_host.BusySlot().IsTaken();
    }

private:
    CPodcastsPage& m_page;
    skin::CVXListView* m_list;
};

// ---- the page's services ----------------------------------------------------------------------------------

CPodcastsPage::CPodcastsPage(IPageHost& host)
    : m_host(host), m_downloads(m_RSSFeeds, *this, host.EpisodeDownloadSlots(), host.Slot(WindowJob::AutoDownload))
{
    // m_RSSFeeds is declared before m_downloads in the class, so the store passed to it in the
    // initialiser list is already built; keep that order of members.
    m_downloads.SetProgressTarget(host.Window());
    const std::string probe = host.ServerSettings().Addresses().probe;
    m_RSSFeeds.SetProbeUrl(probe);
    m_PodcastDirectory.SetProbeUrl(probe);
}

// The bitmaps are freed here without taking m_bitmapMutex, so no fill or picture pass may still be
// running when the page is destroyed.
CPodcastsPage::~CPodcastsPage()
{
    // The list no longer shows the pictures before they go.
    if (auto* l = m_host.List(mainwin::IDC_LIST_RSS_FEEDS)) {
        auto g = l->Lock();
        l->DeleteAllItems();
    }
    for (auto& [url, b] : m_bitmaps)
        FreeImage_Unload(b);
    // The badge pictures are made on first use, so a page that showed no badge has null entries
    // here.
    for (auto* badge : {&m_ExplicitBadge, &m_CleanBadge})
        for (FIBITMAP* b : badge->bitmaps)
            if (b)
                FreeImage_Unload(b);
}

// Gives the list a pointer to a member of the page, not a copy, so the badge must stay in place as
// long as a row shows it. The pictures are loaded at the first request, under the lock, because
// fills run on different threads.
skin::CListBitmapItem* CPodcastsPage::Badge(int which)
{
    skin::CListBitmapItem* badge = which == 1 ? &m_ExplicitBadge : which == 2 ? &m_CleanBadge : nullptr;
    if (!badge)
        return nullptr;
    std::lock_guard lock(m_bitmapMutex);
    // The normal picture alone tells whether the badge is loaded: while it is null the next call
    // tries again, and the caller gets null.
    if (!badge->bitmaps[0]) {
        // The resource numbers cross over: badge 1 uses 809 and 812, badge 2 uses 810 and 811, so
        // the hover number can't be had by adding a fixed offset.
        const int normal = which == 1 ? 809 : 810, hover = which == 1 ? 812 : 811;
        badge->bitmaps[0] = skin::BitmapToFreeImage(skin::LoadBitmap(normal));
        badge->bitmaps[1] = skin::BitmapToFreeImage(skin::LoadBitmap(hover));
        // The list must not free these bitmaps, since the page's destructor does.
        badge->flags = skin::LBI_CALLER_KEEPS;
    }
    return badge->bitmaps[0] ? badge : nullptr;
}

// Tells three cases apart for Picture: a bitmap when the picture is there, null with `failed`
// false when it is queued or not tried yet, and null with `failed` true when the address is not
// fetchable or a try brought no image. An empty address gives null without counting as failed.
FIBITMAP* CPodcastsPage::Loaded(const std::string& url, bool& failed)
{
    failed = false;
    if (url.empty())
        return nullptr;
    {
        // The lock covers the map lookup alone; the image cache and the conversion below are used
        // without it, so other threads needing a bitmap don't wait for them.
        std::lock_guard lock(m_bitmapMutex);
        if (auto it = m_bitmaps.find(url); it != m_bitmaps.end())
            return it->second;
    }
    net::RemoteImageItem* item = m_pictures.FindItem(url);
    if (!item) {
        // This only enters the address in the cache; PodcastPicturesPass starts the fetching when
        // it finds something pending.
        if (net::IsHttpUrl(url))
            m_pictures.AddItem(url, url);
        else
            failed = true;
        return nullptr;
    }
    const QImage image = m_pictures.ItemImage(item);
    if (image.isNull()) {
        // No image after at least one try counts as failed, which lets the caller go on to the
        // fallback; with zero tries the item is still waiting its turn.
        failed = m_pictures.ItemTries(item) > 0;
        return nullptr;
    }
    FIBITMAP* b = skin::BitmapToFreeImage(image);
    if (!b)
        return nullptr;
    std::lock_guard lock(m_bitmapMutex);
    // If another thread stored the same address meanwhile, emplace keeps the first bitmap, which
    // list cells may already point to, and the copy made here is freed.
    auto [it, added] = m_bitmaps.emplace(url, b);
    if (!added)
        FreeImage_Unload(b);
    return it->second;
}

// Goes through url, fallback and placeholder, moving on only when the step before is empty or has
// failed. With a failed url and a loaded fallback it returns the fallback; with both empty it
// returns the placeholder at once.
FIBITMAP* CPodcastsPage::Picture(const std::string& url, const std::string& fallback)
{
    bool failed = false;
    if (FIBITMAP* b = Loaded(url, failed))
        return b;
    if (!failed && !url.empty())
        return nullptr;  // still loading
    // Loaded resets `failed` at its start, so the test after this call speaks of the fallback
    // alone.
    if (FIBITMAP* b = Loaded(fallback, failed))
        return b;
    if (!failed && !fallback.empty())
        return nullptr;
    // No picture to be had: the podcast placeholder (kept under the empty address, freed with the others).
    std::lock_guard lock(m_bitmapMutex);
    // A reference into the map: the first call inserts a null entry and fills it, and a load that
    // failed is tried again next time. Loaded returns early for an empty address, so this key
    // can't clash with a real picture.
    FIBITMAP*& placeholder = m_bitmaps[std::string()];
    if (!placeholder)
        placeholder = skin::BitmapToFreeImage(skin::LoadBitmap(980));
    return placeholder;
}

void CPodcastsPage::OnFeedsUpdated(CRSSFeeds&) { platform::PostMessageTo(m_host.Window(), WM_FEEDS_UPDATED); }

void CPodcastsPage::OnEpisodeFinished(int, int result, const std::string& path)
{
    // The path is stored before the message is posted, so that it is already in the queue when the
    // window handles the message.
    if (result == EPISODE_DL_OK)
        NoteFinishedFile(path);
    platform::PostMessageTo(m_host.Window(), WM_PODCAST_UI, kPodcastFinished, result);
}

void CPodcastsPage::OnUnsupportedEpisode()
{
    platform::PostMessageTo(m_host.Window(), WM_PODCAST_UI, kPodcastUnsupported);
}

void CPodcastsPage::OnEpisodesChanged() { platform::PostMessageTo(m_host.Window(), WM_PODCAST_UI, kPodcastRefill); }

std::string CPodcastsPage::CurrentPictureUrl() { return m_pictures.GetCurrentUrl(); }

void CPodcastsPage::NoteFinishedFile(const std::string& path)
{
    std::lock_guard lock(m_finishedMutex);
    m_finished.push_back(path);
}

std::vector<std::string> CPodcastsPage::TakeFinishedFiles()
{
    std::lock_guard lock(m_finishedMutex);
    // Swapping in an empty vector hands out a path once; a file that finishes after this waits for
    // the next call.
    return std::exchange(m_finished, {});
}

std::shared_ptr<const std::string> CPodcastsPage::DirectoryText() const
{
    std::lock_guard lock(m_directoryMutex);
    // The caller gets its own share of the text, so a fill can go on reading it while
    // SetDirectoryText puts a new one in place.
    return m_pDirectoryText;
}

void CPodcastsPage::SetDirectoryText(std::shared_ptr<const std::string> text)
{
    std::lock_guard lock(m_directoryMutex);
    m_pDirectoryText = std::move(text);
}

// Passes the folders from the settings on at each call, so a folder changed in the settings counts
// from the next use. Code that depends on the folders should go through here and not use
// m_downloads directly.
CEpisodeDownloads& CPodcastsPage::Downloads()
{
    m_downloads.SetFolders(g_Settings.Get(settings::kAudioPodcastFolder),
                           g_Settings.Get(settings::kVideoPodcastFolder));
    return m_downloads;
}

std::string CPodcastsPage::Category() const
{
    // Returns a copy made under the lock, because OnPodcastListClick may assign the string while a
    // fill is running on another thread.
    std::lock_guard lock(m_categoryMutex);
    return m_strPodcastCategory;
}

// The window belongs to the GUI thread, so its thread is the one to compare with.
bool CPodcastsPage::OnGuiThread() const { return QThread::currentThread() == m_host.Window()->thread(); }

void CPodcastsPage::Setup()
{
    // Every run starts on the subscriptions, whatever sub-page the last run was left on.
    g_Settings.Set(settings::kPodcastPage, 0);
    m_host.List(mainwin::IDC_LIST_RSS_FEEDS)->SetScrollStep(45);
    m_host.List(mainwin::IDC_LIST_RSS_FEEDS)->SetMarkupColours(0xFF6060, 0x60FF60, 0x6060FF);
}

void CPodcastsPage::Stop()
{
    m_RSSFeeds.Stop();
    m_PodcastDirectory.Stop();
}

// Runs again and again on the page worker, and its result is the pause until the next pass: 10 ms
// after a new picture, when more are likely to follow, otherwise 100 ms.
int CPodcastsPage::PodcastPicturesPass()
{
    if (m_pictures.Pending() > 0 && !m_pictures.IsFetching())
        m_pictures.StartFetching();
    if (m_pictures.HasNewImage()) {
        // Cleared before the fill, so a picture that arrives during the drawing sets the flag
        // again and is drawn by the next pass.
        m_pictures.ClearNewImage();
        const int page = g_Settings.Get(settings::kPodcastPage);
        // The directory's category list is a single text column without pictures, so a new picture
        // needs no redraw there.
        if (page == 0 || (page == 1 && m_iPodcastView == 1))
            FillPodcastList(page);
        return 10;
    }
    return 100;
}

// ---- sections ---------------------------------------------------------------------------------------------

void CPodcastsPage::OnPodcastSection(int section)
{
    // The sub-page before the click. The branches compare with it so that a click on the section
    // already showing doesn't set the list up again.
    const int page = g_Settings.Get(settings::kPodcastPage);
    auto faces = [&] {
        m_host.Button(mainwin::IDC_SECTION1)->SetForcedState(section == 1 ? 3 : 0);
        m_host.Button(mainwin::IDC_SECTION2)->SetForcedState(section == 2 ? 3 : 0);
        m_host.Button(mainwin::IDC_SECTION3)->SetForcedState(section == 3 ? 3 : 0);
    };
    // The subscriptions are read before any section uses them: a subscription from the directory saves the
    // list file, which must keep the feeds already there.
    if (m_bReloadFeedList) {
        m_bReloadFeedList = false;
        LoadFeedList();
    }
    if (section == 1) {
        if (page != 0) {
            // The setting has to be written before the set-up, because SetupPodcastList reads it
            // to decide whether the list gets a header strip.
            g_Settings.Set(settings::kPodcastPage, 0);
            SetupPodcastList();
            faces();
        }
        FillPodcastList(0);
    } else if (section == 2) {
        if (page != 1) {
            g_Settings.Set(settings::kPodcastPage, 1);
            OpenDirectorySection();
            faces();
        }
        FillPodcastList(1);
    } else if (page != 2) {
        g_Settings.Set(settings::kPodcastPage, 2);
        // The set-up also empties the list, and no fill follows for this section.
        SetupPodcastList();
        faces();
    }
    m_host.UpdateButtons();
    m_host.RepaintWindow();
}

// The subscribed feeds from the list file, once.
void CPodcastsPage::LoadFeedList()
{
    // A store that is already stopping gets no owner, so this page is not named as the receiver of
    // its reports during the close.
    m_RSSFeeds.Init(m_RSSFeeds.IsStopping() ? nullptr : this);
    const std::string data = platform::DataFolderPath(true).value_or("");
    // Without a data folder the name stays empty; joining would otherwise give a path in the root
    // folder. LoadList below needs the name set first.
    m_RSSFeeds.SetListFile(data.empty() ? std::string() : data + "/RSSFeeds_s.txt");
    m_RSSFeeds.LoadList();
    // New episodes of auto-download feeds are fetched while the program runs.
    Downloads().StartScheduler();
}

// The directory's list: its categories (the directory asked for once), or the category that was open.
void CPodcastsPage::OpenDirectorySection()
{
    if (m_iPodcastView == 0) {
        SetupPodcastCategoryList();
        // Without a server there is no directory to ask for.
        if (m_host.HasServer() && m_bDirectoryPending.exchange(false)) {
            // The pending flag is taken last in the test above: without a server the && stops
            // before the exchange, the flag stays true, and the directory is asked for at a later
            // opening once there is a server.
            CThread::StartJob(m_host.Slot(WindowJob::PodcastDirectory), this, JOB_PODCAST_DIRECTORY, 0);
            m_PodcastDirectory.Init(this);
        }
    } else {
        SetupPodcastList();
        m_host.List(mainwin::IDC_LIST_RSS_FEEDS)->SetHeaderText(Category());
    }
}

// ---- list set-ups -----------------------------------------------------------------------------------------

namespace {

// Empties the list once no fill is drawing into it.
void EmptyAfterFill(const std::atomic<int>& fills, skin::CVXListView* l)
{
    // The wait is bounded: 2000 rounds of 5 ms, about 10 seconds, after which the list is emptied
    // regardless. It must not be called from inside a fill, which would wait for itself that whole
    // time.
    for (int i = 0; i < 2000 && fills.load() != 0; ++i)
        QThread::msleep(5);
    auto g = l->Lock();
    l->DeleteAllItems();
}

// `header`: the directory's lists show a header strip (the category's name).
void CommonLook(skin::CVXListView* l, bool header)
{
    // The row buttons as on the CD list: dark words on light boxes.
    l->SetColours(0xFFFFFF, 0xE5E5E5, 0x412D2D, 0x6E6464, 0x2D2D2D, 0x2D2D2D, 0xFFFFFF, 0xFFFFFF, 0x8C8C8C, 0xB4B4B4,
                  0xDCDCDC, 0xDCDCDC, 0xECECEC, 0xCCCCCC);
    l->SetFonts("Arial", 15, 0, 700, "Arial", 15, 0, 400, "Arial", 22, 0, 700, 0);
    l->SetSelectionMode(0, 1, 0, header ? 1 : 0);
    l->SetMinItemHeight(140);
    l->SetItemHeight(2000, 84);
    l->SetImageArea(0, 0, 120, 120, 0);
    l->SetHotCellBackground(2, 30);
    l->SetScrollUnitsPerItem(16);
    l->SetScrollStep(45);
    l->SetBoxCellStyle(100, 17, 2, 1, "Arial", 12, 0, 700);
}

// The feed list's column types; the episode list wraps the words of columns 3 to 5 as well.
std::vector<skin::ItemType> FeedListTypes(bool episodes)
{
    using namespace skin;
    // The position in the vector is the column number: 22 entries for columns 0 to 21, the last
    // one holding the badge. The title lists in the set-ups have 22 entries too, so a new column
    // must be added in all of them.
    std::vector<ItemType> t{ITEMTYPE_BITMAP,      ITEMTYPE_STATE_TEXT, ITEMTYPE_TEXT_WORDS, ITEMTYPE_PLAIN_TEXT,
                            ITEMTYPE_TEXT,        ITEMTYPE_TEXT,       ITEMTYPE_STATE_TEXT, ITEMTYPE_TEXT,
                            ITEMTYPE_TEXT_WORDS,  ITEMTYPE_TEXT_WORDS, ITEMTYPE_TEXT_WORDS, ITEMTYPE_HIDDEN_TEXT,
                            ITEMTYPE_HIDDEN_TEXT, ITEMTYPE_BOX_TEXT,   ITEMTYPE_BOX_TEXT,   ITEMTYPE_BOX_TEXT,
                            ITEMTYPE_BOX_TEXT,    ITEMTYPE_BOX_TEXT,   ITEMTYPE_BOX_TEXT,   ITEMTYPE_HIDDEN_TEXT,
                            ITEMTYPE_HIDDEN_TEXT, ITEMTYPE_BITMAP_ITEM};
    if (episodes)
        t[3] = t[4] = t[5] = ITEMTYPE_TEXT_WORDS;
    return t;
}

}  // namespace

// Serves the feeds, an open directory category and the third section. The list is emptied before
// the column types change, so that no row filled for the old columns is left under the new ones.
void CPodcastsPage::SetupPodcastList()
{
    auto* l = m_host.List(mainwin::IDC_LIST_RSS_FEEDS);
    EmptyAfterFill(m_iFillCount, l);
    l->SetListTypes(FeedListTypes(false));
    l->SetSubItemTitles({0, 0, 156, 0, 265, 266, 0, 0, 304, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    CommonLook(l, g_Settings.Get(settings::kPodcastPage) == 1);
    l->SetEmptyTextId(res::IDS_NO_SUBSCRIPTIONS, 0);
    l->UpdateScrollRange();
}

// Takes over the whole feed list set-up, the emptying included, and then replaces the types and
// titles; the order matters, as SetupPodcastList would overwrite both.
void CPodcastsPage::SetupEpisodeList()
{
    SetupPodcastList();
    auto* l = m_host.List(mainwin::IDC_LIST_RSS_FEEDS);
    l->SetListTypes(FeedListTypes(true));
    l->SetSubItemTitles({0, 0, 0, 23, 310, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
}

// The same control turned into a plain list of one text column. It sets fonts, heights, image area
// and selection itself, because the values of CommonLook would otherwise remain from the list
// shown before.
void CPodcastsPage::SetupPodcastCategoryList()
{
    auto* l = m_host.List(mainwin::IDC_LIST_RSS_FEEDS);
    EmptyAfterFill(m_iFillCount, l);
    l->SetListTypes({skin::ITEMTYPE_TEXT});
    l->SetSubItemTitles({0});
    l->SetFonts("Arial", 15, 0, 700, "Arial", 15, 0, 400, "Arial", 22, 0, 700, 0);
    l->SetSelectionMode(1, 0, 0, 1);
    l->SetMinItemHeight(18);
    l->SetItemHeight(2000, 18);
    l->SetImageArea(0, 0, 0, 0, 0);
    // Blank for now; SetDirectoryEmptyText chooses the words during the next fill.
    l->SetEmptyText({}, 0);
    l->SetHeaderTextId(394);
    l->UpdateScrollRange();
}

// ---- the fill ---------------------------------------------------------------------------------------------

void CPodcastsPage::FillPodcastList() { FillPodcastList(g_Settings.Get(settings::kPodcastPage) == 1 ? 1 : 0); }

void CPodcastsPage::FillPodcastList(int directory)
{
    int expected = 0;
    // The count goes from 0 to 1 for one caller. Another caller finds 1, leaves its wish in
    // m_bRefillWanted and returns at once without waiting.
    if (!m_iFillCount.compare_exchange_strong(expected, 1)) {
        m_bRefillWanted = true;
        return;
    }
    // Two drawings at most: the one asked for, and one more for requests that came in during it. A
    // steady stream of requests therefore can't hold the calling thread here.
    for (int pass = 0; pass < 2; ++pass) {
        // Cleared before the drawing and not after it, or a request made while the rows are being
        // added would be lost.
        m_bRefillWanted = false;
        // The subscriptions are locked for the directory too, since FillDirectoryCategory reads
        // both stores. The order is subscriptions first, then directory; both locks are let go at
        // the end of the pass.
        CRSSFeeds::Access subscribed = m_RSSFeeds.GetAccess();
        CRSSFeeds::Access listed;
        if (directory)
            listed = m_PodcastDirectory.GetAccess();
        if (!subscribed || (directory && !listed)) {
            // A store is busy: the view job draws it later.
            ++m_iPodcastViewRefresh;
            break;
        }
        FillList(directory != 0);
        if (!m_bRefillWanted.load())
            break;
    }
    // Opens the gate for the next fill and ends the wait in EmptyAfterFill.
    m_iFillCount = 0;
}

// One drawing of the list; the stores' access locks are held.
void CPodcastsPage::FillList(bool directory)
{
    auto* l = m_host.List(mainwin::IDC_LIST_RSS_FEEDS);
    {
        // The lock spans the clearing and the refilling and ends with this block, before the
        // scroll range is worked out and the list redrawn.
        auto g = l->Lock();
        l->DeleteAllItems();
        ListRows rows(*this, l);
        // Read once, so the choice of branch and the feed passed to FillEpisodes agree even if the
        // user goes back meanwhile. The category, text and view below are copied for the same
        // reason.
        const int feed = m_iSelectedFeed;
        if (directory) {
            const std::string category = Category();
            const auto text = DirectoryText();
            const int view = m_iPodcastView;
            // Set before the text is tested, because without a directory text no rows are added
            // and these words are what the user sees.
            SetDirectoryEmptyText();
            if (text && view == 0)
                FillCategories(rows, *text);
            else if (text)
                FillDirectoryCategory(rows, m_PodcastDirectory, m_RSSFeeds, *text, category);
        } else if (feed < 0) {
            l->SetEmptyTextId(res::IDS_NO_SUBSCRIPTIONS, 0);
            FillSubscribedFeeds(rows, m_RSSFeeds, Downloads());
        } else {
            FillEpisodes(rows, m_RSSFeeds, Downloads(), feed);
        }
    }
    l->UpdateScrollRange();
    l->Redraw();
}

void CPodcastsPage::SetDirectoryEmptyText()
{
    // The order of the cases decides: an open category comes first, then a missing server, then a
    // running download. For the category list with a server set up and the job's slot taken, the
    // result is the downloading text.
    auto* l = m_host.List(mainwin::IDC_LIST_RSS_FEEDS);
    if (m_iPodcastView == 1)
        l->SetEmptyText("No podcasts in this category", 0);
    else if (!m_host.HasServer())
        l->SetEmptyText("There is no podcast server set up.", 0);
    else if (m_host.Slot(WindowJob::PodcastDirectory).IsTaken())
        l->SetEmptyTextId(res::IDS_DOWNLOADING_PODCAST_LIST, 0);
    else
        l->SetEmptyText({}, 0);
}

// ---- back, category clicks ----------------------------------------------------------------------------------

void CPodcastsPage::OnPodcastBack()
{
    const int page = g_Settings.Get(settings::kPodcastPage);
    if (page == 0 && m_iSelectedFeed != -1) {
        // Changed before the fill, because FillList picks feeds or episodes by this value.
        m_iSelectedFeed = -1;
        SetupPodcastList();
        FillPodcastList(0);
    } else if (page == 1 && m_iPodcastView != 0) {
        m_iPodcastView = 0;
        SetupPodcastCategoryList();
        FillPodcastList(1);
    } else {
        return;
    }
    m_host.UpdateButtons();
    m_host.RepaintWindow();
}

bool CPodcastsPage::OnPodcastListClick()
{
    auto* l = m_host.List(mainwin::IDC_LIST_RSS_FEEDS);
    // False is returned only here, when another tab shows or the list has no click waiting.
    // Further down the click counts as handled even if it opens nothing.
    if (m_host.CurrentTab() != kTabPodcasts || !l->GetClickedFlag())
        return false;
    l->ClearClickedFlag();
    // Only the directory's category list opens a category.
    if (g_Settings.Get(settings::kPodcastPage) != 1 || m_iPodcastView != 0)
        return true;
    const int row = l->GetClickedItem();
    std::string category = l->GetSubItemText(row, 0).value_or("");
    // Row text may carry a two-character mark in front, which is no part of the name: "$!News"
    // becomes "News", for the header and for the lookup in the fill.
    if (category.rfind("$!", 0) == 0)
        category.erase(0, 2);
    if (row < 0 || category.empty())
        return true;
    {
        std::lock_guard lock(m_categoryMutex);
        m_strPodcastCategory = category;
    }
    // The view changes after the category is stored; the other way round, a fill on another thread
    // could draw the category opened before.
    m_iPodcastView = 1;
    SetupPodcastList();
    l->SetHeaderText(category);
    FillPodcastList(1);
    m_host.UpdateButtons();
    m_host.RepaintWindow();
    return true;
}

// ---- subscribing by address --------------------------------------------------------------------------------

void CPodcastsPage::AddPodcastUrl()
{
    const std::string heading = res::LoadString(res::IDS_ENTER_FEED_URL);
    skin::CEditNewFolderDlg dlg(nullptr, heading.c_str(), "", 260, "", 0, "", 0, "");
    dlg.SetTitleFont("verdana", 15, 0, 700);
    dlg.SetLabelFont("Arial", 14, 0, 400);
    if (dlg.DoModal() != 1)
        return;
    AddPodcastUrl(dlg.Result());
}

void CPodcastsPage::AddPodcastUrl(const std::string& typed)
{
    // Trimmed of blanks, at most 260 bytes, never cutting a character (the fetch escapes inner blanks).
    const std::size_t first = typed.find_first_not_of(" \t\r\n");
    const std::size_t last = typed.find_last_not_of(" \t\r\n");
    // For "  abc \n" first is 2 and last is 4, so three characters are kept. Input of blanks alone
    // has no first position and gives an empty address, which ends the call below.
    std::string url = first == std::string::npos ? std::string() : typed.substr(first, last - first + 1);
    url = CutText(url, 260, "");
    if (url.empty())
        return;
    // SaveFeedList at the end writes the whole list, so the feeds in the file must have been read
    // first. This comes before the access is taken, because the section's own fill asks for that
    // access too.
    if (m_bReloadFeedList)
        OnPodcastSection(1);
    {
        // Held for this block only: the fill further down takes the access again.
        CRSSFeeds::Access a = m_RSSFeeds.GetAccess();
        if (!a)
            return;
        m_RSSFeeds.Init(this);
        m_RSSFeeds.AddFeed(url, {}, 0);
    }
    // Back to the list of feeds, or the fill would draw the episodes of the feed that was open and
    // the new row would not be there to scroll to.
    m_iSelectedFeed = -1;
    // Switches the setting and the button faces when another sub-page shows. The set-up after it
    // is still needed when sub-page 0 was showing episodes, whose columns differ.
    if (g_Settings.Get(settings::kPodcastPage) != 0)
        OnPodcastSection(1);
    SetupPodcastList();
    FillPodcastList(0);
    // The new feed is found by its address, so this has to follow the fill.
    m_host.List(mainwin::IDC_LIST_RSS_FEEDS)->ScrollToItemText(kColUrl, url, 1);
    m_host.UpdateButtons();
    m_host.RepaintWindow();
    SaveFeedList(true);
}

int CPodcastsPage::SaveFeedList(bool write)
{
    if (write)
        m_RSSFeeds.SaveList();
    return 0;
}

// ---- folders and disk usage ---------------------------------------------------------------------------------

void CPodcastsPage::UpdatePodcastFolderButton()
{
    // Tested before the thread check, so that a worker posts nothing more once the window is
    // closing.
    if (m_host.IsClosing())
        return;
    if (!OnGuiThread()) {
        platform::PostMessageTo(m_host.Window(), WM_PODCAST_UI, kPodcastFolderButton);
        return;
    }
    if (m_host.CurrentTab() != kTabPodcasts)
        return;
    // Called without output arguments, the function serves as a test for content; one folder with
    // an entry is enough to enable the button.
    const bool any = GetFirstFolderEntry(g_Settings.Get(settings::kAudioPodcastFolder), nullptr, nullptr) ||
                     GetFirstFolderEntry(g_Settings.Get(settings::kVideoPodcastFolder), nullptr, nullptr);
    m_host.Button(mainwin::IDC_ACTION)->setEnabled(any);
}

void CPodcastsPage::ShowPodcastDiskUsage()
{
    if (m_host.IsClosing())
        return;
    if (!OnGuiThread()) {
        // The same message as in UpdatePodcastFolderButton, since it stands for both the folder
        // button and the disk usage.
        platform::PostMessageTo(m_host.Window(), WM_PODCAST_UI, kPodcastFolderButton);
        return;
    }
    // A status text already showing is left alone, and the folders are not measured for nothing.
    if (!m_host.GetStatusText().empty())
        return;
    uint64_t audioFiles = 0, videoFiles = 0;
    const std::string audio = g_Settings.Get(settings::kAudioPodcastFolder);
    const std::string video = g_Settings.Get(settings::kVideoPodcastFolder);
    // Unfinished downloads are no episode files.
    static constexpr platform::TempPattern kDownloads[] = {{net::kDownloadTempPrefix, ""}};
    const auto size = [](const std::string& folder, uint64_t& files) -> uint64_t {
        // A folder without entries gives size 0 and leaves its file count at 0, which the choice
        // of message below relies on.
        return GetFirstFolderEntry(folder, nullptr, nullptr) ? GetFolderSize(folder, &files, kDownloads) : 0;
    };
    const uint64_t audioSize = size(audio, audioFiles);
    const uint64_t videoSize = size(video, videoFiles);
    const std::string a = FormatSize(static_cast<int64_t>(audioSize), 0);
    const std::string v = FormatSize(static_cast<int64_t>(videoSize), 0);
    char buf[512];
    // The counts choose the text, not the sizes: 3 audio files and no video give the audio text,
    // and with neither no message is shown. The string table supplies the formats, so their
    // placeholders must match the arguments: a size as a string, then a count as an int, twice for
    // both kinds.
    if (audioFiles && videoFiles)
        std::snprintf(buf, sizeof buf, res::LoadString(res::IDS_PODCAST_SPACE_BOTH).c_str(), a.c_str(),
                      static_cast<int>(audioFiles), v.c_str(), static_cast<int>(videoFiles));
    else if (audioFiles)
        std::snprintf(buf, sizeof buf, res::LoadString(res::IDS_PODCAST_SPACE_AUDIO).c_str(), a.c_str(),
                      static_cast<int>(audioFiles));
    else if (videoFiles)
        std::snprintf(buf, sizeof buf, res::LoadString(res::IDS_PODCAST_SPACE_VIDEO).c_str(), v.c_str(),
                      static_cast<int>(videoFiles));
    else
        return;
    m_host.ShowStatusMessage(buf, 100);
}

void CPodcastsPage::OpenPodcastFolders()
{
    for (const auto& f : {settings::kAudioPodcastFolder, settings::kVideoPodcastFolder}) {
        const std::string folder = g_Settings.Get(f);
        // An empty folder is skipped without trying to open it, and so raises no message.
        if (GetFirstFolderEntry(folder, nullptr, nullptr) && !m_host.OpenFile(folder)) {
            // The other folder would fail the same way: one message.
            skin::ShowSkinMessageBox(
                "No program is set up to open folders. Please install a file manager and "
                "associate it with folders.",
                0);
            return;
        }
    }
}
