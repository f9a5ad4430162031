// Card listings: what a listing reads is taken on the asking thread, the card is read (and the rows made) on
// the library's listing thread, and the window's thread shows the newest listing in one step.
#include <chrono>
#include <utility>

#include "core/FolderAt.h"
#include "media/CardDeletion.h"
#include "media/CardPaths.h"
#include "media/FileList.h"
#include "media/MediaLibrary.h"
#include "media/RemovableMemory.h"
#include "media/StringLoader.h"
#include "platform/Event.h"
#include "platform/UiBridge.h"
#include "res/strings/StringIds.h"

namespace media {

namespace {

// A card folder read within this time is shown before RefreshCardList returns, as if read on the window's
// thread; one that takes longer shows when read.
constexpr auto kShowAtOnce = std::chrono::milliseconds(100);

void FreeCardList(CFileList* list)
{
    if (!list)
        return;
    list = list->RemoveAll();
    delete list;
}

}  // namespace

struct CMediaLibrary::CardListing {
    ~CardListing() { FreeCardList(list); }
    uint64_t number = 0;
    int tab = 0;
    int listMode = 0;
    bool feedPage = false;
    bool ready = false;
    std::string noItems;     // the card lists' empty text once listed
    std::string group;       // the open group of the music or pictures page
    bool groupGone = false;  // it went, or is a link or a file now: the card's root was listed
    std::optional<CardIdentity> card;
    CFileList* list = nullptr;  // the listing's own list until it is put in place
    std::unique_ptr<PreparedRows> rows;
    platform::Event stop;  // replaced by a newer listing, stopped, or shown
    platform::Event read;
};

std::shared_ptr<CMediaLibrary::CardListing> CMediaLibrary::MakeListing()
{
    auto l = std::make_shared<CardListing>();
    l->number = ++m_newestListing;
    l->tab = m_host.CurrentTab();
    l->listMode = m_host.ListMode();
    l->feedPage = m_host.PodcastPage() == 0;
    const int state = m_card.GetState();
    const bool missing = state == kStateSearching || state == kStateNotFound;
    l->ready = m_card.IsReady() != 0;
    l->noItems = missing ? LoadString(res::IDS_CARD_NOT_FOUND) : LoadString(res::IDS_NO_ITEMS);
    if (l->ready) {
        l->card = m_card.CurrentIdentity();
        // An open group belongs to the card it was opened on: another card is listed from its root.
        std::lock_guard lock(m_listingMutex);
        if (m_listedCard && !(l->card && *l->card == *m_listedCard)) {
            m_strCardMusicFolder.clear();
            m_strCardImageFolder.clear();
            m_iClickedGroupRow = -1;
        }
    }
    if (l->tab == kTabMusic || l->tab == kTabPictures)
        l->group = OpenGroup(l->tab);
    if (l->listMode == 0) {
        // While a ready card is read, its lists say so until they are filled.
        if (!missing && l->ready)
            m_host.SetCardEmptyTexts(LoadString(res::IDS_CARD_FOUND_READING));
    }
    return l;
}

void CMediaLibrary::ReadPageFolder(int tab, std::string& group, bool& groupGone, CFileList* list,
                                   const platform::Event* stop)
{
    switch (tab) {
    case kTabVideo:
    case kTabDvd:
        ListCardFiles(m_card.GetFolderOfKind(kFolderVideo), "*.avi", 0, list, stop);
        break;
    case kTabMusic:
    case kTabPictures: {
        // An open group that went, or became a link or a file, is left for the card's root.
        if (!group.empty() && !OpenCardFolderFd(m_card.GetCardRoot(), group, false)) {
            group.clear();
            groupGone = true;
        }
        std::vector<std::string> masks;
        if (tab == kTabPictures)
            masks.emplace_back("*.jpg");
        else
            for (const char* kind : kMusicExtensions)
                masks.push_back(std::string("*.") + kind);
        ListCardFolder(group, true, masks, list, stop);
        break;
    }
    case 3:
    case 4:
    case 5:
        ListCardSaveFolders(m_card.GetFolderOfKind(kFolderSaves), list, stop);
        break;
    case kTabPodcasts:
        ListCardFiles("/podcasts", "*.avi", 0, list, stop);
        ListCardFiles(m_card.GetFolderOfKind(kFolderVideo), "*.avi", 0, list, stop);
        ListCardFiles("/podcasts", "*.mp3", 0, list, stop);
        ListCardFiles(m_card.GetFolderOfKind(kFolderVideo), "*.mp3", 0, list, stop);
        break;
    default:
        break;
    }
}

void CMediaLibrary::ReadListing(CardListing& l)
{
    const platform::Event* stop = &l.stop;
    l.list = CRemovableMemory::MakeCardList();
    if (l.ready)
        ReadPageFolder(l.tab, l.group, l.groupGone, l.list, stop);
    if (l.stop.IsSet())
        return;
    l.rows = m_host.PrepareCardRows(l.tab, l.list, stop);
    if (l.rows && l.tab == kTabPodcasts && !l.stop.IsSet())
        ShowPodcastTitles(l.rows->Rows());
}

bool CMediaLibrary::ShowListing(const std::shared_ptr<CardListing>& l)
{
    std::lock_guard show(m_showMutex);
    if (l->stop.IsSet() || l->number != m_newestListing.load() || m_host.IsClosing())
        return false;
    l->stop.Set();  // shown: never again
    {
        std::lock_guard lock(m_listingMutex);
        if (l->ready)
            m_listedCard = l->card;
        m_shownTab = l->tab;
    }
    {
        const auto lists = LockLists();
        l->list = m_card.SwapCardList(std::exchange(l->list, nullptr));
    }
    if (l->groupGone)
        (l->tab == kTabMusic ? m_strCardMusicFolder : m_strCardImageFolder).clear();
    m_iClickedGroupRow = -1;  // the rows are listed anew
    if (l->listMode == 0)
        m_host.SetCardEmptyTexts(l->noItems);
    m_showingListing = l->number;
    if (l->rows) {
        m_host.ShowCardRows(l->tab, *l->rows);  // the old rows are freed with the listing
    } else {
        m_host.FillFileListView(kSideCard);
        if (l->tab == kTabPodcasts)
            if (IFileListView* view = m_host.PodcastCardView())
                ShowPodcastTitles(*view);
    }
    if (l->tab == kTabPodcasts && l->feedPage)
        m_host.FillPodcastList();
    m_shownListing = l->number;
    return true;
}

void CMediaLibrary::RefreshCardList()
{
    if (!m_bListInBackground || !platform::UiBridge::IsGuiThread()) {
        ListCardNow();
        return;
    }
    auto l = MakeListing();
    {
        std::lock_guard lock(m_listingMutex);
        if (m_bListingThreadQuits)
            return;
        if (m_readingListing)
            m_readingListing->stop.Set();
        if (m_waitingListing)
            m_waitingListing->stop.Set();
        m_waitingListing = l;
        if (!m_listingThread.joinable())
            m_listingThread = std::thread([this] { ListingThreadRun(); });
    }
    m_listingWake.notify_all();
    if (l->read.WaitFor(kShowAtOnce) && ShowListing(l))
        DisposeListing(std::move(l));
}

void CMediaLibrary::DisposeListing(std::shared_ptr<CardListing> listing)
{
    std::lock_guard lock(m_listingMutex);
    if (!m_listingThread.joinable() || m_bListingThreadQuits)
        return;
    m_oldLists.push_back(std::move(listing));
    m_listingWake.notify_all();
}

void CMediaLibrary::ListCardNow()
{
    auto l = MakeListing();
    {
        std::lock_guard lock(m_listingMutex);
        for (auto* older : {&m_readingListing, &m_waitingListing})
            if (*older)
                (*older)->stop.Set();
    }
    ReadListing(*l);
    l->read.Set();
    ShowListing(l);
}

void CMediaLibrary::StopCardListing()
{
    m_newestListing++;
    std::lock_guard lock(m_listingMutex);
    for (auto* listing : {&m_readingListing, &m_waitingListing})
        if (*listing)
            (*listing)->stop.Set();
    m_waitingListing.reset();
}

void CMediaLibrary::KeepGroupThroughListing(int tab, const std::string& name)
{
    const bool listingToCome = IsListingCard();
    std::lock_guard lock(m_keptGroupMutex);
    m_strKeptGroup = listingToCome && tab >= 0 ? name : std::string();
    m_iKeptGroupTab = tab;
    m_strKeptGroupParent = tab >= 0 ? OpenGroup(tab) : std::string();
}

std::string CMediaLibrary::GroupToSelectAgain(int tab)
{
    std::lock_guard lock(m_keptGroupMutex);
    if (m_strKeptGroup.empty())
        return {};
    // Another page, or another group opened since: the user has moved on.
    if (tab != m_iKeptGroupTab || OpenGroup(tab) != m_strKeptGroupParent) {
        m_strKeptGroup.clear();
        return {};
    }
    std::string name = m_strKeptGroup;
    // The newest listing asked is the last the copy waited for: it lets the group go.
    if (m_showingListing.load() >= m_newestListing.load())
        m_strKeptGroup.clear();
    return name;
}

bool CMediaLibrary::ShownRowsAreOfCardNow(int tab) const
{
    auto page = [](int t) { return t == kTabDvd ? kTabVideo : t; };
    const auto now = m_card.CurrentIdentity();
    std::lock_guard lock(m_listingMutex);
    return page(m_shownTab) == page(tab) && now && m_listedCard && *now == *m_listedCard;
}

std::vector<CardEntryToDelete> CMediaLibrary::FindOnCardPage(int tab, std::string group,
                                                             const std::vector<std::string>& rowPaths,
                                                             const platform::Event* stop)
{
    CFileList* list = CRemovableMemory::MakeCardList();
    bool groupGone = false;
    if (m_card.IsReady())
        ReadPageFolder(tab, group, groupGone, list, stop);
    auto entries = FindCardEntries(list, rowPaths);
    FreeCardList(list);
    return entries;
}

bool CMediaLibrary::IsListingCard() const { return m_shownListing.load() < m_newestListing.load(); }

std::optional<CardIdentity> CMediaLibrary::ListedCard() const
{
    std::lock_guard lock(m_listingMutex);
    return m_listedCard;
}

std::string CMediaLibrary::GroupForCopy(const std::string& group) const
{
    if (group.empty())
        return group;
    const auto now = m_card.CurrentIdentity();
    const auto listed = ListedCard();
    return !now || !listed || *now == *listed ? group : std::string();
}

void CMediaLibrary::ListingThreadRun()
{
    std::unique_lock lock(m_listingMutex);
    for (;;) {
        m_listingWake.wait(lock, [&] { return m_bListingThreadQuits || m_waitingListing || !m_oldLists.empty(); });
        if (m_bListingThreadQuits)
            return;
        // Lists a listing replaced are freed here, not on the window's thread.
        std::vector<std::shared_ptr<CardListing>> old = std::move(m_oldLists);
        m_oldLists.clear();
        std::shared_ptr<CardListing> l = std::move(m_waitingListing);
        m_waitingListing.reset();
        m_readingListing = l;
        lock.unlock();
        old.clear();
        if (l) {
            if (!l->stop.IsSet())
                ReadListing(*l);
            l->read.Set();
            if (!l->stop.IsSet()) {
                std::weak_ptr<int> alive = m_alive;
                platform::UiBridge::Post([alive, this, l] {
                    if (!alive.lock())
                        return;
                    // What it replaced (or, not shown, itself) is freed on the listing thread.
                    ShowListing(l);
                    DisposeListing(l);
                });
            }
        }
        lock.lock();
        m_readingListing.reset();
    }
}

void CMediaLibrary::EndCardListings()
{
    StopCardListing();
    {
        std::lock_guard lock(m_listingMutex);
        m_bListingThreadQuits = true;
    }
    m_listingWake.notify_all();
    if (m_listingThread.joinable())
        m_listingThread.join();
    m_oldLists.clear();
}

}  // namespace media
