// The podcast list's row buttons.
#include "podcasts/PodcastButtons.h"

#include <filesystem>

#include "podcasts/EpisodeDownloads.h"
#include "podcasts/PodcastRows.h"
#include "podcasts/RSSFeeds.h"
#include "res/strings/StringTable.h"

namespace podcasts {

namespace {

std::string Str(int id) { return res::LoadString(id); }

// Ends the downloads of a feed that goes, and moves the later feeds' slots down one.
void EndFeedDownloads(CEpisodeDownloads& downloads, int feed)
{
    // A feed may hold more than one slot, so all three are checked. Cancelling has to come before
    // the shift: afterwards the next feed's downloads carry this index and would be ended instead.
    for (int s = 0; s < 3; ++s)
        if (downloads.GetSlot(s).feed == feed)
            downloads.CancelEpisodeDownload(s);
    downloads.ShiftSlotFeedIndexes(feed);
}

void CancelDownloadOf(CEpisodeDownloads& downloads, int feed, int episode)
{
    const int slot = downloads.SlotFetching(feed, episode);
    // A negative slot means the episode is not being fetched, and the press then does nothing.
    if (slot >= 0)
        downloads.CancelEpisodeDownload(slot);
}

void Subscribe(IPodcastButtonsHost& host, CRSSFeeds& feeds, IFeedsOwner& owner, int row, const std::string& url)
{
    bool added = false;
    // The store is held for this block only; the host is called after it is released. The HasFeed
    // test keeps a second press from adding the same address twice.
    if (CRSSFeeds::Access a = feeds.GetAccess()) {
        if (!feeds.HasFeed(url)) {
            feeds.Init(&owner);
            feeds.AddFeed(url, {}, 0);
            added = true;
        }
    }
    if (added) {
        host.SetRowButtons(row, Str(303), Str(270));
        host.SaveFeedList();
    }
}

void Unsubscribe(IPodcastButtonsHost& host, CRSSFeeds& feeds, CEpisodeDownloads& downloads, int row,
                 const std::string& url)
{
    bool removed = false;
    int i = -1;
    if (CRSSFeeds::Access a = feeds.GetAccess())
        i = feeds.FindFeed(url);
    if (i >= 0) {
        // The downloads of the feed end first; no store lock is held while they are waited for.
        EndFeedDownloads(downloads, i);
        // The feed is removed by address, not by i, since the list may have changed while no lock
        // was held.
        if (CRSSFeeds::Access a = feeds.GetAccess())
            removed = feeds.RemoveFeedByUrl(url) == 0;
    }
    if (removed)
        host.SaveFeedList();
    // Done in every case, so the row also falls back when the store no longer had the feed.
    host.SetRowButtons(row, Str(301), "");
}

// What a subscribed feed's row stands for, read under the lock.
struct FeedRow {
    // Plain copies, so they stay usable after the lock is gone, when a pointer to the feed might
    // not.
    std::string url, path;
    int status = 0, onPc = 0, episodes = 0;
};

bool ReadFeedRow(CRSSFeeds& feeds, CEpisodeDownloads& downloads, int feed, FeedRow& r)
{
    CRSSFeeds::Access a = feeds.GetAccess();
    if (!a)
        return false;
    CRSSFeed* f = feeds.GetFeed(feed);
    if (!f)
        return false;
    r.url = f->m_csURL;
    r.status = f->m_iStatus;
    r.episodes = static_cast<int>(f->m_Episodes.size());
    // A feed without episodes keeps onPc at 0 and an empty path, so its play button does nothing.
    if (r.episodes > 0)
        r.onPc = downloads.GetEpisodeFile(feed, 0, r.path);
    return true;
}

// The action button of a subscribed feed: the newest episode onto the card or downloaded; a feed that
// could not be read is fetched again.
void FeedAction(IPodcastButtonsHost& host, CRSSFeeds& feeds, CEpisodeDownloads& downloads, int feed, const FeedRow& r)
{
    if (r.episodes > 0) {
        if (r.onPc == 1)
            host.CopyToCard(r.path, feed, 0);
        else
            downloads.QueueEpisodeDownload(feed, 0);
    } else if (r.status == FEED_NOT_FETCHED || r.status == FEED_UNREADABLE || r.status == FEED_NO_INTERNET) {
        // The feed is looked up again under a new lock because ReadFeedRow's has ended. The status
        // goes back before StartRefresh, so the refresh finds the feed marked as not fetched, and
        // the lock is released by then.
        if (CRSSFeeds::Access a = feeds.GetAccess())
            if (CRSSFeed* f = feeds.GetFeed(feed))
                f->m_iStatus = FEED_NOT_FETCHED;
        feeds.StartRefresh();
    } else {
        // Reached when the feed was fetched but gave no episodes, for example because it is not
        // RSS; fetching it again is not tried.
        host.ShowMessage(300);
    }
}

}  // namespace

void PressDirectoryButton(IPodcastButtonsHost& host, CRSSFeeds& feeds, CEpisodeDownloads& downloads,
                          IFeedsOwner& owner, int row, int col)
{
    // A directory row is not a feed index, so the address in its hidden or shown cell identifies
    // the feed; a row without one is ignored.
    const std::string url = host.CellText(row, kColUrl);
    if (url.empty())
        return;
    if (col == kColAction || col == kColList)
        host.LeaveEpisodes();
    if (col == kColAction)
        Subscribe(host, feeds, owner, row, url);
    else if (col == kColList)
        Unsubscribe(host, feeds, downloads, row, url);
    else if (col == kColOptions)
        host.OpenFeedPage(row, 0);
    else if (col == kColBadge)
        host.OpenRatingNotes();
}

void PressFeedButton(IPodcastButtonsHost& host, CRSSFeeds& feeds, CEpisodeDownloads& downloads, int row, int col)
{
    // Here, unlike in the directory, the row number is the feed's index in the store.
    const int feed = row;
    FeedRow r;
    if (!ReadFeedRow(feeds, downloads, feed, r))
        return;
    // The caption on the button decides between cancelling and opening the episodes, so the code
    // that sets it has to use the same string.
    const bool downloading = host.CellText(row, kColList) == Str(46);
    switch (col) {
    case kColAction:
        FeedAction(host, feeds, downloads, feed, r);
        break;
    case kColPlay:
        if (r.onPc == 1)
            host.PlayFile(r.path);
        break;
    case kColList:
        if (downloading) {
            CancelDownloadOf(downloads, feed, 0);
        } else {
            host.ShowEpisodes(feed);
        }
        host.Refresh();
        break;
    case kColUnsubscribe:
        // Run before the lock is taken, because ending downloads waits for them. The address in r
        // was copied earlier and still names the feed.
        EndFeedDownloads(downloads, feed);
        if (CRSSFeeds::Access a = feeds.GetAccess())
            feeds.RemoveFeedByUrl(r.url);
        host.Refresh();
        host.SaveFeedList();
        break;
    case kColOptions:
        host.ShowFeedOptions(feed);
        break;
    default:
        break;
    }
}

void PressEpisodeButton(IPodcastButtonsHost& host, CRSSFeeds& feeds, CEpisodeDownloads& downloads, int feed, int row,
                        int col)
{
    std::string path;
    int state = 0, onPc = 0;
    {
        // The block ends the lock before the host or the downloads are called; only the copies of
        // state, onPc and path are used after it.
        CRSSFeeds::Access a = feeds.GetAccess();
        if (!a)
            return;
        CRSSFeed* f = feeds.GetFeed(feed);
        if (!f || row < 0 || row >= static_cast<int>(f->m_Episodes.size()))
            return;
        state = f->m_Episodes[static_cast<std::size_t>(row)].m_iState;
        onPc = downloads.GetEpisodeFile(feed, row, path);
    }
    switch (col) {
    // In episode rows this column plays the file, whatever its name says in feed rows.
    case kColUnsubscribe:
        if (onPc == 1)
            host.PlayFile(path);
        break;
    case kColAction:
        // A network or host failure outweighs a file on the PC, so what such a download left
        // behind is fetched again rather than copied.
        if (state == EPISODE_FAILED_NETWORK || state == EPISODE_FAILED_HOST || onPc != 1) {
            downloads.QueueEpisodeDownload(feed, row);
            host.Refresh();
        } else {
            host.CopyToCard(path, feed, row);
        }
        break;
    case kColList:
        if (state == EPISODE_PENDING) {
            // A pending episode is withdrawn by its state alone, without cancelling a slot. The
            // bounds are checked again because the list may have shrunk since the first lock.
            if (CRSSFeeds::Access a = feeds.GetAccess())
                if (CRSSFeed* f = feeds.GetFeed(feed); f && row < static_cast<int>(f->m_Episodes.size()))
                    f->m_Episodes[static_cast<std::size_t>(row)].m_iState = EPISODE_NONE;
        } else if (state == EPISODE_DOWNLOADING) {
            CancelDownloadOf(downloads, feed, row);
        } else if (onPc == 1) {
            // With the error_code form a failed removal does not throw out of the button handler;
            // the disk usage is shown anew either way.
            std::error_code ec;
            std::filesystem::remove(path, ec);
            host.ShowDiskUsage();
        }
        host.Refresh();
        break;
    default:
        break;
    }
}

}  // namespace podcasts
