// The podcasts page: its sections, the feed, episode and category list set-ups, and the fill of the list
// from the feed stores.
#include "app/MainDlgPodcasts.h"

#include <FreeImage.h>
#include <QThread>

#include <cstdio>

#include "app/MainDlg.h"
#include "app/MainDlgIds.h"
#include "core/FileHelpers.h"
#include "core/FolderHelpers.h"
#include "core/Settings.h"
#include "core/SystemHelpers.h"
#include "core/TextHelpers.h"
#include "media/RemovableMemory.h"
#include "media/Tabs.h"
#include "net/XMLRequest.h"
#include "platform/Paths.h"
#include "platform/PostedMessage.h"
#include "podcasts/Directory.h"
#include "podcasts/EpisodeFiles.h"
#include "podcasts/FeedParse.h"
#include "res/strings/StringTable.h"
#include "net/HttpCommon.h"
#include "skin/EditNewFolderDlg.h"
#include "skin/Bitmaps.h"
#include "skin/PictureFiles.h"
#include "net/ServerSettings.h"
#include "skin/SkinButton.h"
#include "skin/SkinMsgBox.h"
#include "skin/SkinScrollBar.h"

using namespace podcasts;
using media::kTabPodcasts;

namespace {

// Feed text placed in cells whose text is read for "$" codes is shown as it stands.
std::string Lit(const std::string& text) { return !text.empty() && text[0] == '$' ? "$!" + text : text; }

// Writes the text as given, "$" codes included. Feed text meant for a column that reads those
// codes goes through Lit first.
void Put(skin::CVXListView* l, int row, int col, const std::string& text)
{
    l->SetSubItemData(row, col, skin::Cell(std::string_view(text)));
}

std::string Str(int id) { return res::LoadString(id); }

// Replaces the first "%s" by cutting and joining, not by printf, so percent signs in the inserted
// text do no harm. A table text without "%s" comes back unchanged.
std::string Format1(int id, const std::string& a)
{
    const std::string f = Str(id);
    std::string out;
    const std::size_t at = f.find("%s");
    return at == std::string::npos ? f : f.substr(0, at) + a + f.substr(at + 2);
}

// The table text is used as the format, so its entry must take exactly one floating-point value.
std::string Percent(int id, double value)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, Str(id).c_str(), value);
    return buf;
}

// The values are positions in the SetListTypes and SetSubItemTitles lists below, so all must
// change together. The names fit the feed rows. Episode rows reuse the columns: the description
// stands under kColAuthor, the date under kColDescription, and the play button under
// kColUnsubscribe.
enum Col : int {
    kColPicture = 0,
    kColTitle = 1,
    kColAuthor = 2,
    kColDescription = 3,
    kColCategory = 4,
    kColLanguage = 5,
    kColStatus = 6,
    kColNewest = 8,
    kColImage = 11,
    kColChannelImage = 12,
    kColAction = 13,
    kColPlay = 14,
    kColList = 15,
    kColUnsubscribe = 16,
    kColOptions = 18,
    kColLink = 19,
    kColUrl = 20,
    kColBadge = 21,
};

}  // namespace

// ---- the page's services ----------------------------------------------------------------------------------

CPodcastsPage::CPodcastsPage(CMainDlg& dlg)
    : m_dlg(dlg), m_downloads(m_RSSFeeds, *this, dlg.m_EpisodeDownloadJobSlots, dlg.m_AutoDownloadJobSlot)
{
    m_downloads.SetProgressTarget(&dlg);
}

CPodcastsPage::~CPodcastsPage()
{
    // The list no longer shows the pictures before they go.
    if (auto* l = m_dlg.List(mainwin::IDC_LIST_RSS_FEEDS)) {
        // The rows hold bare pointers to the bitmaps freed below, so they are deleted under the
        // list's lock first. A repaint after the freeing would otherwise read dead memory.
        auto g = l->Lock();
        l->DeleteAllItems();
    }
    for (auto& [url, b] : m_bitmaps)
        FreeImage_Unload(b);
    for (auto* badge : {&m_ExplicitBadge, &m_CleanBadge})
        for (FIBITMAP* b : badge->bitmaps)
            if (b)
                FreeImage_Unload(b);
}

// Gives the explicit badge for 1, the clean one for 2 and null for anything else. The two bitmaps,
// normal and hover, are made at the first request and shared by all rows.
skin::CListBitmapItem* CPodcastsPage::Badge(int which)
{
    skin::CListBitmapItem* badge = which == 1 ? &m_ExplicitBadge : which == 2 ? &m_CleanBadge : nullptr;
    if (!badge)
        return nullptr;
    std::lock_guard lock(m_bitmapMutex);
    if (!badge->bitmaps[0]) {
        const int normal = which == 1 ? 809 : 810, hover = which == 1 ? 812 : 811;
        badge->bitmaps[0] = skin::BitmapToFreeImage(skin::LoadBitmap(normal));
        badge->bitmaps[1] = skin::BitmapToFreeImage(skin::LoadBitmap(hover));
        // Tells the list not to free these bitmaps; the page's destructor does it.
        badge->flags = skin::LBI_CALLER_KEEPS;
    }
    return badge->bitmaps[0] ? badge : nullptr;
}

// Has three outcomes: a bitmap; null with failed unset, which means still loading or no address;
// and null with failed set, which means there is none to be had. Picture relies on the difference
// to choose between waiting and the fallback.
FIBITMAP* CPodcastsPage::Loaded(const std::string& url, bool& failed)
{
    failed = false;
    if (url.empty())
        return nullptr;
    {
        std::lock_guard lock(m_bitmapMutex);
        if (auto it = m_bitmaps.find(url); it != m_bitmaps.end())
            return it->second;
    }
    net::RemoteImageItem* item = m_pictures.FindItem(url);
    if (!item) {
        // The first request for a web address puts it in the picture cache and returns null.
        // PodcastPicturesPass starts the fetching and refills the list when an image has come. Any
        // other kind of address fails at once.
        if (net::IsHttpUrl(url))
            m_pictures.AddItem(url, url);
        else
            failed = true;
        return nullptr;
    }
    const QImage image = m_pictures.ItemImage(item);
    if (image.isNull()) {
        // No image and no try yet means it is waiting its turn; no image after a try counts as
        // failed.
        failed = m_pictures.ItemTries(item) > 0;
        return nullptr;
    }
    FIBITMAP* b = skin::BitmapToFreeImage(image);
    if (!b)
        return nullptr;
    std::lock_guard lock(m_bitmapMutex);
    // The conversion ran without the lock, so another thread may have stored the same picture
    // meanwhile. The first one stays, since rows may point to it, and the spare copy is freed.
    auto [it, added] = m_bitmaps.emplace(url, b);
    if (!added)
        FreeImage_Unload(b);
    return it->second;
}

FIBITMAP* CPodcastsPage::Picture(const std::string& url, const std::string& fallback)
{
    bool failed = false;
    if (FIBITMAP* b = Loaded(url, failed))
        return b;
    // Returning null here leaves the cell empty while the picture loads, instead of showing the
    // fallback for a moment and then changing it.
    if (!failed && !url.empty())
        return nullptr;  // still loading
    if (FIBITMAP* b = Loaded(fallback, failed))
        return b;
    if (!failed && !fallback.empty())
        return nullptr;
    // No picture to be had: the podcast placeholder (kept under the empty address, freed with the others).
    std::lock_guard lock(m_bitmapMutex);
    // A reference into the map, so the assignment below stores the bitmap there. The key cannot
    // clash with a real picture, because Loaded returns early for an empty address.
    FIBITMAP*& placeholder = m_bitmaps[std::string()];
    if (!placeholder)
        placeholder = skin::BitmapToFreeImage(skin::LoadBitmap(980));
    return placeholder;
}

// Posts a message instead of calling the dialog, so the work is done by the dialog's message
// handling and not inside the store's call. The other callbacks below do the same.
void CPodcastsPage::OnFeedsUpdated(CRSSFeeds&) { platform::PostMessageTo(&m_dlg, WM_FEEDS_UPDATED); }

void CPodcastsPage::OnEpisodeFinished(int, int result, const std::string& path)
{
    // The path is noted before the message is posted, so the handler finds it when it calls
    // TakeFinishedFiles. Failed downloads send the message too, but leave no path.
    if (result == EPISODE_DL_OK)
        NoteFinishedFile(path);
    platform::PostMessageTo(&m_dlg, WM_PODCAST_UI, kPodcastFinished, result);
}

void CPodcastsPage::OnUnsupportedEpisode() { platform::PostMessageTo(&m_dlg, WM_PODCAST_UI, kPodcastUnsupported); }

void CPodcastsPage::OnEpisodesChanged() { platform::PostMessageTo(&m_dlg, WM_PODCAST_UI, kPodcastRefill); }

std::string CPodcastsPage::CurrentPictureUrl() { return m_pictures.GetCurrentUrl(); }

void CPodcastsPage::NoteFinishedFile(const std::string& path)
{
    std::lock_guard lock(m_finishedMutex);
    m_finished.push_back(path);
}

std::vector<std::string> CPodcastsPage::TakeFinishedFiles()
{
    std::lock_guard lock(m_finishedMutex);
    // Hands over the whole list and leaves an empty one under the same lock, so a path is
    // delivered once and one added meanwhile waits for the next call.
    return std::exchange(m_finished, {});
}

// Returns a shared reference, so the caller can go on reading the text without the lock, even
// after SetDirectoryText has put in a new one.
std::shared_ptr<const std::string> CPodcastsPage::DirectoryText() const
{
    std::lock_guard lock(m_directoryMutex);
    return m_pDirectoryText;
}

void CPodcastsPage::SetDirectoryText(std::shared_ptr<const std::string> text)
{
    std::lock_guard lock(m_directoryMutex);
    m_pDirectoryText = std::move(text);
}

// Creates the page at the first call. Code that must not create it, such as StopPodcasts and
// PodcastPicturesPass, tests m_pPodcasts instead.
CPodcastsPage& CMainDlg::Podcasts()
{
    if (!m_pPodcasts) {
        m_pPodcasts = std::make_unique<CPodcastsPage>(*this);
        const std::string probe = m_pServerSettings ? m_pServerSettings->Addresses().probe : std::string();
        m_pPodcasts->m_RSSFeeds.SetProbeUrl(probe);
        m_pPodcasts->m_PodcastDirectory.SetProbeUrl(probe);
    }
    // Done at every call, so a changed folder setting reaches the downloads without a separate
    // notice.
    m_pPodcasts->m_downloads.SetFolders(g_Settings.Get(settings::kAudioPodcastFolder),
                                        g_Settings.Get(settings::kVideoPodcastFolder));
    return *m_pPodcasts;
}

// ---- sections ---------------------------------------------------------------------------------------------

void CMainDlg::OnPodcastSection(int section)
{
    CPodcastsPage& p = Podcasts();
    const int page = g_Settings.Get(settings::kPodcastPage);
    auto faces = [&] {
        Button(mainwin::IDC_SECTION1)->SetForcedState(section == 1 ? 3 : 0);
        Button(mainwin::IDC_SECTION2)->SetForcedState(section == 2 ? 3 : 0);
        Button(mainwin::IDC_SECTION3)->SetForcedState(section == 3 ? 3 : 0);
    };
    if (section == 1) {
        // The columns are set up just when the page changes. A click on the section already open
        // goes straight to the fill and keeps the present layout.
        if (page != 0) {
            g_Settings.Set(settings::kPodcastPage, 0);
            SetupPodcastList();
            faces();
        }
        // The saved list is read when the flag is set and not at each visit, so going back to the
        // section does not load it over the feeds in memory.
        if (m_bReloadFeedList) {
            m_bReloadFeedList = 0;
            // A store that is being stopped gets no listener, so it sends no more updates to the
            // page.
            p.m_RSSFeeds.Init(p.m_RSSFeeds.IsStopping() ? nullptr : &p);
            const std::string data = platform::DataFolderPath(true).value_or("");
            p.m_RSSFeeds.SetListFile(data.empty() ? std::string() : data + "/RSSFeeds_s.txt");
            p.m_RSSFeeds.LoadList();
            // New episodes of auto-download feeds are fetched while the program runs.
            p.m_downloads.StartScheduler();
        }
        FillPodcastList(0);
    } else if (section == 2) {
        if (page != 1) {
            g_Settings.Set(settings::kPodcastPage, 1);
            // View 0 is the list of categories, with one column; otherwise a category is open and
            // needs the feed layout with its name in the header.
            if (m_iPodcastView == 0) {
                SetupPodcastCategoryList();
                // Without a server there is no directory to ask for.
                if (HasServer() && m_bDirectoryPending.exchange(0)) {
                    // The exchange reads and clears the flag in one step, so one opening of the
                    // page starts one download. The job sets the flag again if it fails.
                    CThread::StartJob(m_PodcastDirectoryJobSlot, this, JOB_PODCAST_DIRECTORY, 0);
                    p.m_PodcastDirectory.Init(&p);
                }
            } else {
                SetupPodcastList();
                List(mainwin::IDC_LIST_RSS_FEEDS)->SetHeaderText(p.m_strPodcastCategory);
            }
            faces();
        }
        FillPodcastList(1);
    } else {
        if (page != 2) {
            g_Settings.Set(settings::kPodcastPage, 2);
            // This page gets an empty list with the feed layout; no fill follows.
            SetupPodcastList();
            faces();
        }
    }
    UpdateButtons();
    update();
}

// ---- list set-ups -----------------------------------------------------------------------------------------

namespace {

// Empties the list once no fill is drawing into it.
void EmptyAfterFill(CPodcastsPage& p, skin::CVXListView* l)
{
    // Gives a running fill up to 2000 waits of 5 ms, about 10 seconds, and then goes on
    // regardless. A fill still at work would write cells for the old columns into the new layout.
    for (int i = 0; i < 2000 && p.m_iFillCount.load() != 0; ++i)
        QThread::msleep(5);
    auto g = l->Lock();
    l->DeleteAllItems();
}

// The settings shared by the feed and episode lists. The category list uses the same control with
// other fonts, heights and selection, so each set-up has to state all that the others change.
void CommonLook(skin::CVXListView* l)
{
    // The row buttons as on the CD list: dark words on light boxes.
    l->SetColours(0xFFFFFF, 0xE5E5E5, 0x412D2D, 0x6E6464, 0x2D2D2D, 0x2D2D2D, 0xFFFFFF, 0xFFFFFF, 0x8C8C8C, 0xB4B4B4,
                  0xDCDCDC, 0xDCDCDC, 0xECECEC, 0xCCCCCC);
    l->SetFonts("Arial", 15, 0, 700, "Arial", 15, 0, 400, "Arial", 22, 0, 700, 0);
    l->SetSelectionMode(0, 1, 0, 0);
    l->SetMinItemHeight(140);
    l->SetItemHeight(2000, 84);
    l->SetImageArea(0, 0, 120, 120, 0);
    l->SetHotCellBackground(2, 30);
    l->SetScrollUnitsPerItem(16);
    l->SetScrollStep(45);
    l->SetBoxCellStyle(100, 17, 2, 1, "Arial", 12, 0, 700);
}

}  // namespace

void CMainDlg::SetupPodcastList()
{
    auto* l = List(mainwin::IDC_LIST_RSS_FEEDS);
    // Comes before the new column types, so that no row made for the previous layout is left under
    // them.
    EmptyAfterFill(Podcasts(), l);
    using namespace skin;
    // The 22 entries follow the Col numbers. The hidden ones, 11, 12, 19 and 20, carry addresses
    // that the button handlers read back. Column 3 is plain text here but word text in the episode
    // list, where the fill passes it through Lit.
    l->SetListTypes({ITEMTYPE_BITMAP,      ITEMTYPE_STATE_TEXT, ITEMTYPE_TEXT_WORDS, ITEMTYPE_PLAIN_TEXT,
                     ITEMTYPE_TEXT,        ITEMTYPE_TEXT,       ITEMTYPE_STATE_TEXT, ITEMTYPE_TEXT,
                     ITEMTYPE_TEXT_WORDS,  ITEMTYPE_TEXT_WORDS, ITEMTYPE_TEXT_WORDS, ITEMTYPE_HIDDEN_TEXT,
                     ITEMTYPE_HIDDEN_TEXT, ITEMTYPE_BOX_TEXT,   ITEMTYPE_BOX_TEXT,   ITEMTYPE_BOX_TEXT,
                     ITEMTYPE_BOX_TEXT,    ITEMTYPE_BOX_TEXT,   ITEMTYPE_BOX_TEXT,   ITEMTYPE_HIDDEN_TEXT,
                     ITEMTYPE_HIDDEN_TEXT, ITEMTYPE_BITMAP_ITEM});
    l->SetSubItemTitles({0, 0, 156, 0, 265, 266, 0, 0, 304, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    CommonLook(l);
    l->SetEmptyTextId(res::IDS_NO_SUBSCRIPTIONS, 0);
    l->UpdateScrollRange();
}

// Runs the feed set-up for emptying and looks, then replaces the types and titles. Both lists have
// 22 columns, so the buttons and the address stay in the same places.
void CMainDlg::SetupEpisodeList()
{
    SetupPodcastList();
    auto* l = List(mainwin::IDC_LIST_RSS_FEEDS);
    using namespace skin;
    l->SetListTypes({ITEMTYPE_BITMAP,      ITEMTYPE_STATE_TEXT, ITEMTYPE_TEXT_WORDS, ITEMTYPE_TEXT_WORDS,
                     ITEMTYPE_TEXT_WORDS,  ITEMTYPE_TEXT_WORDS, ITEMTYPE_STATE_TEXT, ITEMTYPE_TEXT,
                     ITEMTYPE_TEXT_WORDS,  ITEMTYPE_TEXT_WORDS, ITEMTYPE_TEXT_WORDS, ITEMTYPE_HIDDEN_TEXT,
                     ITEMTYPE_HIDDEN_TEXT, ITEMTYPE_BOX_TEXT,   ITEMTYPE_BOX_TEXT,   ITEMTYPE_BOX_TEXT,
                     ITEMTYPE_BOX_TEXT,    ITEMTYPE_BOX_TEXT,   ITEMTYPE_BOX_TEXT,   ITEMTYPE_HIDDEN_TEXT,
                     ITEMTYPE_HIDDEN_TEXT, ITEMTYPE_BITMAP_ITEM});
    l->SetSubItemTitles({0, 0, 0, 23, 310, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
}

void CMainDlg::SetupPodcastCategoryList()
{
    auto* l = List(mainwin::IDC_LIST_RSS_FEEDS);
    EmptyAfterFill(Podcasts(), l);
    l->SetListTypes({skin::ITEMTYPE_TEXT});
    l->SetSubItemTitles({0});
    l->SetFonts("Arial", 15, 0, 700, "Arial", 15, 0, 400, "Arial", 22, 0, 700, 0);
    l->SetSelectionMode(1, 0, 0, 0);
    l->SetMinItemHeight(18);
    // The rows are 18 high here against at least 140 in the feed list, as they show a single line
    // of text and no picture.
    l->SetItemHeight(2000, 18);
    l->SetImageArea(0, 0, 0, 0, 0);
    l->SetEmptyText({}, 0);
    l->SetHeaderTextId(394);
    l->UpdateScrollRange();
}

// ---- the fill ---------------------------------------------------------------------------------------------

namespace {

// What the feed list shows of a feed's first episode. If exists is false the other fields keep
// their defaults, and state 0 then leaves the row's button texts alone.
struct NewestEpisode {
    bool exists = false;
    int state = 0;
    int onPc = 0;  // GetEpisodeFile's result
    std::string path, title, date;
};

// Takes episode 0 as the newest. The caller must hold access to the store, since the feed pointer
// is used without a lock here. A feed marked as having no items counts as empty even if episodes
// are still stored.
NewestEpisode Newest(CPodcastsPage& p, int feedIndex)
{
    NewestEpisode n;
    CRSSFeed* feed = p.m_RSSFeeds.GetFeed(feedIndex);
    if (!feed || feed->m_Episodes.empty() || feed->m_iStatus == FEED_NO_ITEMS)
        return n;
    n.exists = true;
    n.state = feed->m_Episodes[0].m_iState;
    n.onPc = p.m_downloads.GetEpisodeFile(feedIndex, 0, n.path);
    n.title = feed->m_Episodes[0].m_csTitle;
    n.date = FormatEpisodeDate(feed->m_Episodes[0].m_Date);
    return n;
}

// The text of the copy button, with the "$D" code in front when no card is ready or the busy slot
// is taken. OnPodcastListButton ignores the click in the latter case.
std::string CardAction(CMainDlg& dlg)
{
    const bool usable = dlg.m_RemovableMemory.IsReady() && !dlg.m_BusyJobSlot.IsTaken();
    return (usable ? "" : "$D") + Str(305);
}

std::string DownloadingText(CPodcastsPage& p, int slot)
{
    // The slot is read as a copy. With a known size the last percentage is shown, not below 0;
    // without one the text starts at zero bytes and the next progress message puts in the true
    // amount.
    const auto info = p.m_downloads.GetSlot(slot);
    if (info.size > 0)
        return Percent(281, std::max(0, info.percent));
    return Format1(312, FormatSize(0, 0));
}

// The status text of an episode whose download failed.
std::string FailureText(int state)
{
    return Str(state == EPISODE_FAILED_NETWORK ? 314 : state == EPISODE_FAILED_HOST ? 308 : 392);
}

// Reads the channel under the document's lock. Without a document all fields stay empty, so
// callers need no test of their own.
ChannelInfo InfoOf(const CRSSFeed& feed)
{
    ChannelInfo info;
    if (feed.m_pDocument) {
        std::lock_guard docLock(*feed.m_pDocument);
        ReadChannelInfo(*feed.m_pDocument, info);
    }
    return info;
}

// The cells a fetched feed shows from its channel.
void PutChannel(CPodcastsPage& p, skin::CVXListView* l, int row, const ChannelInfo& info)
{
    // Null means the picture is still loading. The cell is then left empty and a later fill sets
    // it.
    if (FIBITMAP* b = p.Picture(info.imageUrl, info.channelImageUrl))
        l->SetSubItemPointer(row, kColPicture, b);
    Put(l, row, kColTitle, Lit(info.title));
    Put(l, row, kColAuthor, Lit(info.author));
    Put(l, row, kColDescription, ChannelDescription(info.description));
    Put(l, row, kColCategory, Lit(info.category));
    Put(l, row, kColLanguage, Lit(info.language));
    Put(l, row, kColImage, info.imageUrl);
    Put(l, row, kColChannelImage, info.channelImageUrl);
    Put(l, row, kColLink, info.link);
}

// Shows the address in place of the title and the reason as the description. It fills the hidden
// address cell too, but no link, so such a row can be removed or its feed opened, but not its web
// page.
void ErrorRow(skin::CVXListView* l, int row, const CRSSFeed& feed)
{
    Put(l, row, kColTitle, Lit(feed.m_csURL));
    // The text for error states without a case of their own.
    int id = 298;
    switch (feed.m_iStatus) {
    case FEED_NOT_RSS:
        id = 297;
        break;
    case FEED_UNREADABLE:
        id = 299;
        break;
    case FEED_NO_INTERNET:
        id = 174;
        break;
    default:
        break;
    }
    Put(l, row, kColDescription, Str(id));
    Put(l, row, kColUrl, feed.m_csURL);
}

}  // namespace

void CMainDlg::FillPodcastList() { FillPodcastList(g_Settings.Get(settings::kPodcastPage) == 1 ? 1 : 0); }

// Rebuilds the whole list from the stores: categories, the feeds of a category, the subscriptions
// or one feed's episodes. It can be called from the window's thread and from jobs, so one fill
// runs at a time and the others leave a request.
void CMainDlg::FillPodcastList(int directory)
{
    CPodcastsPage& p = Podcasts();
    int expected = 0;
    // The counter changes from 0 to 1 for one caller. A second caller leaves its wish in
    // m_bRefillWanted and returns at once, without waiting for the fill that runs.
    if (!p.m_iFillCount.compare_exchange_strong(expected, 1)) {
        p.m_bRefillWanted = true;
        return;
    }
    // A request made during the first pass gets a second one with the newer data. Two passes are
    // the limit, so a stream of requests cannot hold the caller here.
    for (int pass = 0; pass < 2; ++pass) {
        p.m_bRefillWanted = false;
        // Directory rows also show whether a feed is subscribed, so both stores are held while
        // they are drawn. Subscriptions are taken first and the directory after them.
        CRSSFeeds::Access subscribed = p.m_RSSFeeds.GetAccess();
        CRSSFeeds::Access listed;
        if (directory)
            listed = p.m_PodcastDirectory.GetAccess();
        if (!subscribed || (directory && !listed)) {
            // A store is busy: the view job draws it later.
            ++p.m_iPodcastViewRefresh;
            break;
        }
        auto* l = List(mainwin::IDC_LIST_RSS_FEEDS);
        {
            // The list stays locked from the deleting to the last new row, so it is not drawn half
            // filled. The lock ends with this block, before the redraw.
            auto g = l->Lock();
            l->DeleteAllItems();
            if (directory) {
                std::string category;
                {
                    std::lock_guard lock(p.m_categoryMutex);
                    // Copied under its own lock, because OnPodcastListClick may change the
                    // category while a job is filling.
                    category = p.m_strPodcastCategory;
                }
                const auto text = p.DirectoryText();
                if (m_iPodcastView == 1)
                    l->SetEmptyText("No podcasts in this category", 0);
                else if (!HasServer())
                    l->SetEmptyText("There is no podcast server set up.", 0);
                else if (m_PodcastDirectoryJobSlot.IsTaken())
                    l->SetEmptyTextId(res::IDS_DOWNLOADING_PODCAST_LIST, 0);
                else
                    l->SetEmptyText({}, 0);
                if (text && m_iPodcastView == 0) {
                    // Lit may put "$!" before a category name here; OnPodcastListClick takes it
                    // off again when the row is clicked.
                    for (const auto& c : DirectoryCategories(*text))
                        Put(l, l->AddNewItem(), 0, Lit(c));
                } else if (text) {
                    for (const auto& f : DirectoryFeedsOf(*text, category)) {
                        // The directory text is gone through at every fill. Looking up the address
                        // first adds a feed once, and one already known just gets its category and
                        // tag set again.
                        const int i = p.m_PodcastDirectory.FindFeed(f.url);
                        if (i < 0)
                            p.m_PodcastDirectory.AddFeed(f.url, category, f.tag);
                        else
                            p.m_PodcastDirectory.SetFeedCategory(i, category, f.tag);
                    }
                    for (int i = 0; i < p.m_PodcastDirectory.GetFeedCount(); ++i) {
                        CRSSFeed& feed = *p.m_PodcastDirectory.GetFeed(i);
                        // The store keeps the feeds of all categories opened so far, so the others
                        // are passed over. Row numbers therefore differ from store indexes, and
                        // clicks on this page go by address.
                        if (feed.m_csCategory != category)
                            continue;
                        const int row = l->AddNewItem();
                        const bool subscribedToIt = p.m_RSSFeeds.HasFeed(feed.m_csURL);
                        if (feed.m_iStatus < 0) {
                            ErrorRow(l, row, feed);
                            l->SetSubItemPointer(row, kColPicture, p.Picture({}, {}));  // the placeholder
                            continue;
                        }
                        Put(l, row, kColUrl, feed.m_csURL);
                        Put(l, row, kColAction, subscribedToIt ? Str(303) : Str(301));
                        Put(l, row, kColList, subscribedToIt ? Str(270) : std::string());
                        // Until the feed has been read there is no channel to show, so the address
                        // stands as the title and the badge comes from the directory's tag alone.
                        if (feed.m_iStatus == FEED_NOT_FETCHED) {
                            Put(l, row, kColTitle, Lit(feed.m_csURL));
                            if (auto* badge = p.Badge(feed.m_iTag))
                                l->SetSubItemPointer(row, kColBadge, badge);
                            continue;
                        }
                        const ChannelInfo info = InfoOf(feed);
                        const std::string rating = AsciiLower(info.explicitText);
                        // Explicit is tested first, so a feed that calls itself clean but has tag
                        // 1 gets the explicit badge. With neither a rating nor a tag there is
                        // none.
                        const int badge = rating == "explicit" || feed.m_iTag == 1 ? 1
                                          : rating == "clean" || feed.m_iTag == 2  ? 2
                                                                                   : 0;
                        if (auto* item = p.Badge(badge))
                            l->SetSubItemPointer(row, kColBadge, item);
                        PutChannel(p, l, row, info);
                        Put(l, row, kColOptions, Str(271));
                    }
                }
            } else if (m_iSelectedFeed < 0) {
                l->SetEmptyTextId(res::IDS_NO_SUBSCRIPTIONS, 0);
                for (int i = 0; i < p.m_RSSFeeds.GetFeedCount(); ++i) {
                    CRSSFeed& feed = *p.m_RSSFeeds.GetFeed(i);
                    const int row = l->AddNewItem();
                    if (feed.m_iStatus == FEED_NOT_FETCHED) {
                        // An unread feed shows the title kept in the store if its info state is 2,
                        // and its address otherwise.
                        Put(l, row, kColTitle, Lit(feed.m_iInfoState == 2 ? feed.m_csTitle : feed.m_csURL));
                        Put(l, row, kColAuthor, Lit(feed.m_csAuthor));
                        Put(l, row, kColDescription, feed.m_csDescription);
                        Put(l, row, kColUnsubscribe, Str(270));
                        Put(l, row, kColOptions, Str(192));
                        Put(l, row, kColUrl, feed.m_csURL);
                        continue;
                    }
                    if (feed.m_iStatus < 0) {
                        ErrorRow(l, row, feed);
                        l->SetSubItemPointer(row, kColPicture, p.Picture({}, {}));  // the placeholder
                        // These two failures get a retry button, and they are among the states for
                        // which OnPodcastListButton starts a new refresh. The two places must
                        // agree.
                        if (feed.m_iStatus == FEED_UNREADABLE || feed.m_iStatus == FEED_NO_INTERNET)
                            Put(l, row, kColAction, Str(379));
                        Put(l, row, kColUnsubscribe, Str(270));
                        continue;
                    }
                    const ChannelInfo info = InfoOf(feed);
                    PutChannel(p, l, row, info);
                    Put(l, row, kColUrl, feed.m_csURL);
                    const std::string rating = AsciiLower(info.explicitText);
                    if (auto* item = p.Badge(rating == "clean" ? 2 : rating == "explicit" ? 1 : 0))
                        l->SetSubItemPointer(row, kColBadge, item);
                    const NewestEpisode n = Newest(p, i);
                    if (n.exists)
                        Put(l, row, kColNewest, Lit(n.title + " (" + n.date + ")"));
                    std::string action;
                    // The button text by the state of the file: no episode at all, on the computer
                    // and ready for the card, a negative result, or not yet downloaded. The
                    // episode's state below may replace it.
                    if (!n.exists)
                        action = "$1" + Str(275);
                    else if (n.onPc == 1)
                        action = CardAction(*this);
                    else if (n.onPc < 0)
                        action = Str(350);
                    else
                        action = Str(306);
                    std::string list = Str(268), status;
                    switch (n.state) {
                    case EPISODE_FAILED_NETWORK:
                    case EPISODE_FAILED_HOST:
                    case EPISODE_FAILED_DISK:
                        list = Str(313);
                        status = FailureText(n.state);
                        break;
                    case EPISODE_DOWNLOADING: {
                        const int slot = p.m_downloads.SlotFetching(i, 0);
                        if (slot >= 0) {
                            action = DownloadingText(p, slot);
                            list = Str(46);
                        } else {
                            // The state says downloading but no slot is at work on it, so the
                            // episode is set back to waiting. This changes the store itself, which
                            // the access held by this pass allows.
                            feed.m_Episodes[0].m_iState = EPISODE_PENDING;
                            action = Str(347);
                        }
                        break;
                    }
                    case EPISODE_PENDING:
                        action = Str(347);
                        break;
                    default:
                        break;
                    }
                    Put(l, row, kColAction, action);
                    Put(l, row, kColPlay, n.exists && n.onPc == 1 ? Str(834) : std::string());
                    Put(l, row, kColList, list);
                    Put(l, row, kColUnsubscribe, Str(270));
                    Put(l, row, kColOptions, Str(192));
                    Put(l, row, kColStatus, status);
                }
            } else if (CRSSFeed* feed = p.m_RSSFeeds.GetFeed(m_iSelectedFeed)) {
                FIBITMAP* picture = nullptr;
                if (feed->m_pDocument) {
                    const ChannelInfo info = InfoOf(*feed);
                    // Looked up once and used for all the rows, as the episodes show the picture
                    // of their channel.
                    picture = p.Picture(info.imageUrl, info.channelImageUrl);
                }
                const int count = feed->m_iStatus == FEED_NO_ITEMS ? 0 : static_cast<int>(feed->m_Episodes.size());
                for (int e = 0; e < count; ++e) {
                    CRSSEpisode& ep = feed->m_Episodes[static_cast<std::size_t>(e)];
                    const int row = l->AddNewItem();
                    if (picture)
                        l->SetSubItemPointer(row, kColPicture, picture);
                    std::string title = ep.m_csTitle;
                    if (ep.m_iSize > 0)
                        title += " (" + FormatSize(ep.m_iSize, 0) + ")";
                    Put(l, row, kColTitle, Lit(title));
                    // The cut text is written back to the store, so the full description is not
                    // kept and later fills have little left to cut.
                    ep.m_csDescription = CutText(ep.m_csDescription, kEpisodeDescriptionCut, "...");
                    Put(l, row, kColAuthor, Lit(ep.m_csDescription));
                    Put(l, row, kColDescription, Lit(FormatEpisodeDate(ep.m_Date)));
                    Put(l, row, kColUrl, ep.m_csURL);
                    std::string path;
                    const int onPc = p.m_downloads.GetEpisodeFile(m_iSelectedFeed, e, path);
                    // The numbers are the columns these texts go to, and each must suit what a
                    // click there does: 13 downloads or copies, 15 cancels or deletes, 16 plays.
                    std::string a13, a15, a16, status;
                    switch (ep.m_iState) {
                    case EPISODE_FAILED_NETWORK:
                    case EPISODE_FAILED_HOST:
                    case EPISODE_FAILED_DISK:
                        a13 = Str(313);
                        status = FailureText(ep.m_iState);
                        break;
                    case EPISODE_DOWNLOADING: {
                        const int slot = p.m_downloads.SlotFetching(m_iSelectedFeed, e);
                        // If the download has just ended and no slot is found, both buttons stay
                        // empty until the next fill. Unlike the feed list, the state is not
                        // changed here.
                        if (slot >= 0) {
                            a13 = DownloadingText(p, slot);
                            a15 = Str(46);
                        }
                        break;
                    }
                    case EPISODE_PENDING:
                        a13 = Str(347);
                        a15 = Str(46);
                        break;
                    default:
                        if (onPc == 1) {
                            a13 = CardAction(*this);
                            a15 = Str(55);
                            a16 = Str(316);
                        } else {
                            a13 = onPc < 0 ? Str(350) : Str(306);
                        }
                        break;
                    }
                    Put(l, row, kColAction, a13);
                    Put(l, row, kColList, a15);
                    Put(l, row, kColUnsubscribe, a16);
                    Put(l, row, kColStatus, status);
                }
                // One row with a message instead of an empty list. It has no address and no button
                // texts.
                if (count == 0)
                    Put(l, l->AddNewItem(), kColTitle, Str(309));
            }
        }
        l->UpdateScrollRange();
        l->Redraw();
        if (!p.m_bRefillWanted.load())
            break;
    }
    // Lets the next fill in. All ways out of the loop are breaks that lead here; a return from
    // inside it would block every later fill.
    p.m_iFillCount = 0;
}

// ---- back, category clicks ----------------------------------------------------------------------------------

void CMainDlg::OnPodcastBack()
{
    const int page = g_Settings.Get(settings::kPodcastPage);
    if (page == 0 && m_iSelectedFeed != -1) {
        // Cleared before the fill, which would otherwise draw the episodes again. The set-up is
        // needed too, since the two lists differ in column types.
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
    UpdateButtons();
    update();
}

// Returns false if the podcasts tab is not open or there was no click, and true once a click has
// been taken, even if it opens nothing.
bool CMainDlg::OnPodcastListClick()
{
    auto* l = List(mainwin::IDC_LIST_RSS_FEEDS);
    if (m_iCurrentTab != kTabPodcasts || !l->GetClickedFlag())
        return false;
    // Cleared before anything else, so that one click is handled once.
    l->ClearClickedFlag();
    // Only the directory's category list opens a category.
    if (g_Settings.Get(settings::kPodcastPage) != 1 || m_iPodcastView != 0)
        return true;
    const int row = l->GetClickedItem();
    std::string category = l->GetSubItemText(row, 0).value_or("");
    // A category named "$5 shows" is displayed as "$!$5 shows". The mark must go, or the name
    // would match no category in the directory text.
    if (category.rfind("$!", 0) == 0)
        category.erase(0, 2);
    if (row < 0 || category.empty())
        return true;
    {
        std::lock_guard lock(Podcasts().m_categoryMutex);
        Podcasts().m_strPodcastCategory = category;
    }
    // View, columns and header are set before the fill, which reads m_iPodcastView to decide
    // between categories and feeds.
    m_iPodcastView = 1;
    SetupPodcastList();
    l->SetHeaderText(category);
    FillPodcastList(1);
    UpdateButtons();
    update();
    return true;
}

// ---- subscribing by address --------------------------------------------------------------------------------

void CMainDlg::AddPodcastUrl()
{
    const std::string heading = res::LoadString(res::IDS_ENTER_FEED_URL);
    skin::CEditNewFolderDlg dlg(nullptr, heading.c_str(), "", 260, "", 0, "", 0, "");
    dlg.SetTitleFont("verdana", 15, 0, 700);
    dlg.SetLabelFont("Arial", 14, 0, 400);
    if (dlg.DoModal() != 1)
        return;
    AddPodcastUrl(dlg.Result());
}

void CMainDlg::AddPodcastUrl(const std::string& typed)
{
    // Trimmed of blanks, at most 260 bytes, never cutting a character (the fetch escapes inner blanks).
    const std::size_t first = typed.find_first_not_of(" \t\r\n");
    const std::size_t last = typed.find_last_not_of(" \t\r\n");
    // For "  feed " first is 2 and last is 5, so four characters are taken. If there are nothing
    // but blanks, first is npos and the result is empty, which ends the call below.
    std::string url = first == std::string::npos ? std::string() : typed.substr(first, last - first + 1);
    url = CutText(url, 260, "");
    if (url.empty())
        return;
    CPodcastsPage& p = Podcasts();
    // Loads the saved subscriptions before the new one is added. Otherwise the save at the end
    // would write a list without the earlier feeds.
    if (m_bReloadFeedList)
        OnPodcastSection(1);
    {
        CRSSFeeds::Access a = p.m_RSSFeeds.GetAccess();
        if (!a)
            return;
        p.m_RSSFeeds.Init(&p);
        p.m_RSSFeeds.AddFeed(url, {}, 0);
    }
    m_iSelectedFeed = -1;
    if (g_Settings.Get(settings::kPodcastPage) != 0)
        OnPodcastSection(1);
    // Needed even if the page was already open, because an opened feed leaves the columns set up
    // for episodes.
    SetupPodcastList();
    FillPodcastList(0);
    // The row is found by the hidden address cell, as its title may be something else.
    List(mainwin::IDC_LIST_RSS_FEEDS)->ScrollToItemText(kColUrl, url, 1);
    UpdateButtons();
    update();
    SaveFeedList(1);
}

int CMainDlg::SaveFeedList(int write)
{
    // With 0 nothing is written. The store is saved without an access of the caller, so callers
    // let theirs go first.
    if (write)
        Podcasts().m_RSSFeeds.SaveList();
    return 0;
}

// ---- folders and disk usage ---------------------------------------------------------------------------------

void CMainDlg::UpdatePodcastFolderButton()
{
    if (m_bClosing)
        return;
    // Buttons may be touched from the window's thread alone. From a job the request is posted, and
    // its handler runs this method and ShowPodcastDiskUsage, which is why both post the same
    // message.
    if (!OnGuiThread()) {
        platform::PostMessageTo(this, WM_PODCAST_UI, kPodcastFolderButton);
        return;
    }
    if (m_iCurrentTab != kTabPodcasts)
        return;
    // One entry in either folder is enough, since OpenPodcastFolders skips an empty one.
    const bool any = GetFirstFolderEntry(g_Settings.Get(settings::kAudioPodcastFolder), nullptr, nullptr) ||
                     GetFirstFolderEntry(g_Settings.Get(settings::kVideoPodcastFolder), nullptr, nullptr);
    Button(mainwin::IDC_ACTION)->setEnabled(any);
}

void CMainDlg::ShowPodcastDiskUsage()
{
    if (m_bClosing)
        return;
    if (!OnGuiThread()) {
        platform::PostMessageTo(this, WM_PODCAST_UI, kPodcastFolderButton);
        return;
    }
    // A status text already on show, such as that of a running copy, is not replaced.
    if (!GetStatusText().empty())
        return;
    uint64_t audioFiles = 0, videoFiles = 0;
    const std::string audio = g_Settings.Get(settings::kAudioPodcastFolder);
    const std::string video = g_Settings.Get(settings::kVideoPodcastFolder);
    // The size is worked out just for a folder that has an entry; otherwise size and file count
    // stay 0.
    const uint64_t audioSize = GetFirstFolderEntry(audio, nullptr, nullptr) ? GetFolderSize(audio, &audioFiles) : 0;
    const uint64_t videoSize = GetFirstFolderEntry(video, nullptr, nullptr) ? GetFolderSize(video, &videoFiles) : 0;
    const std::string a = FormatSize(static_cast<int64_t>(audioSize), 0);
    const std::string v = FormatSize(static_cast<int64_t>(videoSize), 0);
    char buf[512];
    // Each table text is a format for its own set of values: size and count, twice if both folders
    // hold files. The counts are turned into int to fit it. With no files at all nothing is shown.
    if (audioFiles && videoFiles)
        std::snprintf(buf, sizeof buf, Str(380).c_str(), a.c_str(), static_cast<int>(audioFiles), v.c_str(),
                      static_cast<int>(videoFiles));
    else if (audioFiles)
        std::snprintf(buf, sizeof buf, Str(381).c_str(), a.c_str(), static_cast<int>(audioFiles));
    else if (videoFiles)
        std::snprintf(buf, sizeof buf, Str(382).c_str(), v.c_str(), static_cast<int>(videoFiles));
    else
        return;
    ShowStatusMessage(buf, 100);
}

void CMainDlg::OpenPodcastFolders()
{
    for (const auto& f : {settings::kAudioPodcastFolder, settings::kVideoPodcastFolder}) {
        const std::string folder = g_Settings.Get(f);
        // Empty or missing folders are passed over without a message.
        if (GetFirstFolderEntry(folder, nullptr, nullptr) && !OpenLocalFile(folder)) {
            // The other folder would fail the same way: one message.
            skin::ShowSkinMessageBox(
                "No program is set up to open folders. Please install a file manager and "
                "associate it with folders.",
                0);
            return;
        }
    }
}

// Stops both stores if the page was ever made. It tests the pointer because Podcasts() would
// create a page merely to stop it.
void CMainDlg::StopPodcasts()
{
    if (!m_pPodcasts)
        return;
    m_pPodcasts->m_RSSFeeds.Stop();
    m_pPodcasts->m_PodcastDirectory.Stop();
}

// Keeps the pictures coming and redraws the list when one has arrived. Returns 10 after a new
// picture, 100 if there was none and 400 without a page.
int CMainDlg::PodcastPicturesPass()
{
    if (!m_pPodcasts)
        return 400;
    net::CRemoteImageCache& cache = m_pPodcasts->m_pictures;
    // Starts the fetching just when something waits and no fetch is running, so repeated passes do
    // not start it twice.
    if (cache.Pending() > 0 && !cache.IsFetching())
        cache.StartFetching();
    if (cache.HasNewImage()) {
        // Cleared before the fill, so a picture that arrives while the list is being drawn sets
        // the flag again and gets a pass of its own.
        cache.ClearNewImage();
        const int page = g_Settings.Get(settings::kPodcastPage);
        // The category list has no pictures, so a new one needs no redraw there.
        if (page == 0 || (page == 1 && m_iPodcastView == 1))
            FillPodcastList(page);
        return 10;
    }
    return 100;
}
