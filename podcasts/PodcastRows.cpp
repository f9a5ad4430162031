// The podcast list's rows from the feed stores.
#include "podcasts/PodcastRows.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "core/TextHelpers.h"
#include "podcasts/Directory.h"
#include "podcasts/EpisodeDownloads.h"
#include "podcasts/FeedParse.h"
#include "podcasts/RSSFeeds.h"
#include "res/strings/StringTable.h"

namespace podcasts {

namespace {

// Puts `a` in place of the first "%s" by plain search, so nothing in `a` is read as a format and a
// "%s" inside it stays as it is. A text without a placeholder comes back unchanged and `a` is
// dropped.
std::string Format1(res::TextId id, const std::string& a)
{
    const std::string f = res::LoadString(id);
    const std::size_t at = f.find("%s");
    return at == std::string::npos ? f : f.substr(0, at) + a + f.substr(at + 2);
}

// The text itself is the printf format, so it must hold exactly one floating-point conversion. The
// double parameter matters: it turns the caller's int into what %f reads. With "%2.0f%%" a value
// of 45 gives "45%" and 5 gives " 5%".
std::string Percent(res::TextId id, double value)
{
    char buf[128];
    // A result longer than 127 characters is cut, not overrun.
    std::snprintf(buf, sizeof buf, res::LoadString(id).c_str(), value);
    return buf;
}

// What a feed's row needs to know of episode 0. The defaults stand for a feed without episodes, so
// `exists` has to be tested before `onPc` 0 is taken to mean "can be downloaded".
struct NewestEpisode {
    bool exists = false;
    int state = 0;
    // 1 means the file is on the PC, a negative value that the episode has nothing to download,
    // and 0 that it can still be fetched.
    int onPc = 0;  // GetEpisodeFile's result
    std::string path;
};

NewestEpisode Newest(CRSSFeeds& feeds, CEpisodeDownloads& downloads, int feedIndex)
{
    NewestEpisode n;
    CRSSFeed* feed = feeds.GetFeed(feedIndex);
    // FEED_NO_ITEMS counts as having no episodes even if the vector still holds some.
    // NewestEpisodeCell tests the same, so the buttons and the episode text agree.
    if (!feed || feed->m_Episodes.empty() || feed->m_iStatus == FEED_NO_ITEMS)
        return n;
    n.exists = true;
    n.state = feed->m_Episodes[0].m_iState;
    n.onPc = downloads.GetEpisodeFile(feedIndex, 0, n.path);
    return n;
}

// The caption gets the "$D" code in front while no copy can start. It is worked out when the row
// is drawn, so a change of the card's state shows after the next fill.
std::string CardAction(IPodcastRows& rows)
{
    return (rows.CardUsable() ? "" : "$D") + res::LoadString(res::IDS_COPY_TO_CARD);
}

std::string DownloadingText(CEpisodeDownloads& downloads, int slot)
{
    const auto info = downloads.GetSlot(slot);
    // A percentage needs a known size, so a size of 0 or less takes the other text. A negative
    // percent is shown as 0.
    if (info.size > 0)
        return Percent(res::IDS_DOWNLOADING_PERCENT, std::max(0, info.percent));
    return Format1(res::IDS_DOWNLOADING_UNKNOWN_SIZE, FormatSize(0, 0));
}

// FailureText treats whatever is neither a network nor a host failure as a disk error, so it is
// called only after this returned true. A new failure state has to be added to both.
bool Failed(int state)
{
    return state == EPISODE_FAILED_NETWORK || state == EPISODE_FAILED_HOST || state == EPISODE_FAILED_DISK;
}

// The status text of an episode whose download failed.
std::string FailureText(int state)
{
    return res::LoadString(state == EPISODE_FAILED_NETWORK ? res::IDS_DOWNLOAD_ERROR
                           : state == EPISODE_FAILED_HOST  ? res::IDS_EPISODE_HOST_ERROR
                                                           : res::IDS_FILE_WRITE_ERROR);
}

// Copies the channel's values out under the document's own lock, which is separate from the store
// lock the caller holds. The lock ends with the inner block, before any cell is set. A feed
// without a document gives an empty ChannelInfo.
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
void PutChannel(IPodcastRows& rows, int row, const ChannelInfo& info)
{
    rows.SetPicture(row, info.imageUrl, info.channelImageUrl);
    rows.SetText(row, kColTitle, LiteralCell(info.title));
    rows.SetText(row, kColAuthor, LiteralCell(info.author));
    rows.SetText(row, kColDescription, ChannelDescription(info.description));
    rows.SetText(row, kColCategory, LiteralCell(info.category));
    rows.SetText(row, kColLanguage, LiteralCell(info.language));
    // The addresses go in without LiteralCell, so no "$!" can become part of them.
    rows.SetText(row, kColImage, info.imageUrl);
    rows.SetText(row, kColChannelImage, info.channelImageUrl);
    rows.SetText(row, kColLink, info.link);
}

// A feed that could not be read: its address, why, and the placeholder picture.
void ErrorRow(IPodcastRows& rows, int row, const CRSSFeed& feed)
{
    rows.SetText(row, kColTitle, LiteralCell(feed.m_csURL));
    // This text stays for any error status the switch does not name.
    res::TextId id = res::IDS_RSS_FEATURE_UNSUPPORTED;
    switch (feed.m_iStatus) {
    case FEED_NOT_RSS:
        id = res::IDS_RSS_VERSION_UNSUPPORTED;
        break;
    case FEED_UNREADABLE:
        id = res::IDS_RSS_URL_MISSING;
        break;
    case FEED_NO_INTERNET:
        id = res::IDS_SERVER_NO_READ;
        break;
    default:
        break;
    }
    rows.SetText(row, kColDescription, res::LoadString(id));
    // The title cell has the address for display, with "$" escaped; this cell holds it unchanged.
    rows.SetText(row, kColUrl, feed.m_csURL);
    rows.SetPicture(row, {}, {});
}

// The badge of a rating text: "explicit" 1, "clean" 2, else what the directory said (`tag`).
int BadgeOf(const std::string& explicitText, int tag)
{
    // Lower case first, so "Explicit" and "EXPLICIT" match. The explicit test covers both sources
    // before clean is looked at: "Clean" with tag 1 still gives 1, "Clean" with tag 0 gives 2, and
    // an unknown text with tag 0 gives 0.
    const std::string rating = AsciiLower(explicitText);
    return rating == "explicit" || tag == 1 ? 1 : rating == "clean" || tag == 2 ? 2 : 0;
}

// The "Current Episode:" cell of a fetched feed: its newest episode with the date; empty without one.
std::string NewestEpisodeCell(const CRSSFeed& feed)
{
    if (feed.m_Episodes.empty() || feed.m_iStatus == FEED_NO_ITEMS)
        return {};
    const CRSSEpisode& newest = feed.m_Episodes[0];
    return LiteralCell(newest.m_csTitle + " (" + FormatEpisodeDate(newest.m_Date) + ")");
}

// Builds the row in stages, each return leaving the later cells empty. A feed in error gets no
// subscribe button, one not fetched yet can be subscribed to by its address alone, and a fetched
// one also shows its channel and newest episode.
void DirectoryFeedRow(IPodcastRows& rows, const CRSSFeed& feed, bool subscribed)
{
    const int row = rows.AddRow();
    if (feed.m_iStatus < 0) {
        ErrorRow(rows, row, feed);
        return;
    }
    rows.SetText(row, kColUrl, feed.m_csURL);
    rows.SetText(row, kColAction,
                 subscribed ? res::LoadString(res::IDS_SUBSCRIBED) : res::LoadString(res::IDS_SUBSCRIBE));
    rows.SetText(row, kColList, subscribed ? res::LoadString(res::IDS_UNSUBSCRIBE) : std::string());
    if (feed.m_iStatus == FEED_NOT_FETCHED) {
        rows.SetText(row, kColTitle, LiteralCell(feed.m_csURL));
        // No channel has been read yet, so the directory's tag is the one source for the badge.
        rows.SetBadge(row, feed.m_iTag);
        return;
    }
    const ChannelInfo info = InfoOf(feed);
    rows.SetBadge(row, BadgeOf(info.explicitText, feed.m_iTag));
    PutChannel(rows, row, info);
    rows.SetText(row, kColNewest, NewestEpisodeCell(feed));
    rows.SetText(row, kColOptions, res::LoadString(res::IDS_WEBPAGE));
}

// A subscribed feed not fetched yet shows what the list file kept of it.
void UnfetchedFeedRow(IPodcastRows& rows, int row, const CRSSFeed& feed)
{
    // The kept title counts only when m_iInfoState is 2; with any other value the address stands
    // in for it.
    rows.SetText(row, kColTitle, LiteralCell(feed.m_iInfoState == 2 ? feed.m_csTitle : feed.m_csURL));
    rows.SetText(row, kColAuthor, LiteralCell(feed.m_csAuthor));
    rows.SetText(row, kColDescription, feed.m_csDescription);
    rows.SetText(row, kColUnsubscribe, res::LoadString(res::IDS_UNSUBSCRIBE));
    rows.SetText(row, kColOptions, res::LoadString(res::IDS_OPTIONS));
    rows.SetText(row, kColUrl, feed.m_csURL);
}

// The buttons and status of a fetched feed's row, from its newest episode.
void NewestEpisodeCells(IPodcastRows& rows, int row, CRSSFeed& feed, CEpisodeDownloads& downloads,
                        const NewestEpisode& n, int feedIndex)
{
    // The action is first chosen by whether the file is on the PC, then the download state below
    // may replace it. A failed episode keeps that first action, because its retry goes into the
    // list column.
    std::string action;
    if (!n.exists)
        action = "$1" + res::LoadString(res::IDS_NO_FEED_PODCASTS);
    else if (n.onPc == 1)
        action = CardAction(rows);
    else if (n.onPc < 0)
        action = res::LoadString(res::IDS_NO_DOWNLOAD_ITEM);
    else
        action = res::LoadString(res::IDS_DOWNLOAD_TO_PC);
    std::string list = res::LoadString(res::IDS_LIST_EPISODES), status;
    if (Failed(n.state)) {
        list = res::LoadString(res::IDS_RETRY_DOWNLOAD);
        status = FailureText(n.state);
    } else if (n.state == EPISODE_DOWNLOADING) {
        // The state alone does not prove that a transfer runs; a slot must really be fetching this
        // episode.
        const int slot = downloads.SlotFetching(feedIndex, 0);
        if (slot >= 0) {
            action = DownloadingText(downloads, slot);
            list = res::LoadString(res::IDS_CANCEL);
        } else {
            // This writes to the store, not just to the row, which is why the feed is passed
            // non-const and the caller must hold the store's lock. The next fill then takes the
            // pending branch.
            feed.m_Episodes[0].m_iState = EPISODE_PENDING;
            action = res::LoadString(res::IDS_BATCH_ROW_PENDING);
        }
    } else if (n.state == EPISODE_PENDING) {
        action = res::LoadString(res::IDS_BATCH_ROW_PENDING);
    }
    rows.SetText(row, kColAction, action);
    // Play depends on the file and not on the download state, so an episode marked failed or
    // pending can still be played if its file is there.
    rows.SetText(row, kColPlay, n.exists && n.onPc == 1 ? res::LoadString(res::IDS_PLAY) : std::string());
    rows.SetText(row, kColList, list);
    rows.SetText(row, kColUnsubscribe, res::LoadString(res::IDS_UNSUBSCRIBE));
    rows.SetText(row, kColOptions, res::LoadString(res::IDS_OPTIONS));
    rows.SetText(row, kColStatus, status);
}

// Adds exactly one row whatever the feed's status. Row numbers therefore equal feed indexes when
// the list starts empty, which PressFeedButton relies on; skipping a feed here would make presses
// hit the wrong one.
void SubscribedFeedRow(IPodcastRows& rows, CRSSFeeds& feeds, CEpisodeDownloads& downloads, int i)
{
    // Dereferenced without a test because FillSubscribedFeeds passes indexes below the feed count.
    CRSSFeed& feed = *feeds.GetFeed(i);
    const int row = rows.AddRow();
    if (feed.m_iStatus == FEED_NOT_FETCHED) {
        UnfetchedFeedRow(rows, row, feed);
        return;
    }
    // Retry is offered for an unreadable address or a missing connection; other errors leave the
    // action cell empty. Unsubscribe is set in either case, so a broken feed can still be removed.
    if (feed.m_iStatus < 0) {
        ErrorRow(rows, row, feed);
        if (feed.m_iStatus == FEED_UNREADABLE || feed.m_iStatus == FEED_NO_INTERNET)
            rows.SetText(row, kColAction, res::LoadString(res::IDS_RETRY));
        rows.SetText(row, kColUnsubscribe, res::LoadString(res::IDS_UNSUBSCRIBE));
        return;
    }
    const ChannelInfo info = InfoOf(feed);
    PutChannel(rows, row, info);
    rows.SetText(row, kColUrl, feed.m_csURL);
    // Here only the feed's own rating counts.
    rows.SetBadge(row, BadgeOf(info.explicitText, 0));
    const NewestEpisode n = Newest(feeds, downloads, i);
    rows.SetText(row, kColNewest, NewestEpisodeCell(feed));
    NewestEpisodeCells(rows, row, feed, downloads, n, i);
}

// Reuses the feed list's columns for other content: the author column holds the description, the
// description column the date, and the unsubscribe column the play button. `picture` is null when
// the feed has no document, and then no picture is requested.
void EpisodeRow(IPodcastRows& rows, CEpisodeDownloads& downloads, int feed, int e, CRSSEpisode& ep,
                const ChannelInfo* picture)
{
    const int row = rows.AddRow();
    if (picture)
        rows.SetPicture(row, picture->imageUrl, picture->channelImageUrl);
    std::string title = ep.m_csTitle;
    if (ep.m_iSize > 0)
        title += " (" + FormatSize(ep.m_iSize, 0) + ")";
    // Escaped after the size is added, so the "$!" lands at the very front of the cell.
    rows.SetText(row, kColTitle, LiteralCell(title));
    // The cut text replaces the description in the store, so the full one is gone once the row has
    // been drawn.
    ep.m_csDescription = CutText(ep.m_csDescription, kEpisodeDescriptionCut, "...");
    rows.SetText(row, kColAuthor, LiteralCell(ep.m_csDescription));
    rows.SetText(row, kColDescription, LiteralCell(FormatEpisodeDate(ep.m_Date)));
    rows.SetText(row, kColUrl, ep.m_csURL);
    std::string path;
    const int onPc = downloads.GetEpisodeFile(feed, e, path);
    std::string action, list, unsubscribe, status;
    // The download state is tested before the file. Copy, delete and play are thus offered only
    // for an episode that is neither failed, downloading nor pending, even if a file is already on
    // the PC.
    if (Failed(ep.m_iState)) {
        action = res::LoadString(res::IDS_RETRY_DOWNLOAD);
        status = FailureText(ep.m_iState);
    } else if (ep.m_iState == EPISODE_DOWNLOADING) {
        const int slot = downloads.SlotFetching(feed, e);
        if (slot >= 0) {
            action = DownloadingText(downloads, slot);
            list = res::LoadString(res::IDS_CANCEL);
        }
    } else if (ep.m_iState == EPISODE_PENDING) {
        action = res::LoadString(res::IDS_BATCH_ROW_PENDING);
        list = res::LoadString(res::IDS_CANCEL);
    } else if (onPc == 1) {
        action = CardAction(rows);
        list = res::LoadString(res::IDS_DELETE);
        unsubscribe = res::LoadString(res::IDS_PLAY_FILE);
    } else {
        action = onPc < 0 ? res::LoadString(res::IDS_NO_DOWNLOAD_ITEM) : res::LoadString(res::IDS_DOWNLOAD_TO_PC);
    }
    rows.SetText(row, kColAction, action);
    rows.SetText(row, kColList, list);
    rows.SetText(row, kColUnsubscribe, unsubscribe);
    rows.SetText(row, kColStatus, status);
}

}  // namespace

// Only a leading "$" starts a code, so "$5 a day" becomes "$!$5 a day" while "Costs $5" and an
// empty text stay as they are. Apply it once, to the finished text: a second pass would add
// another "$!".
std::string LiteralCell(const std::string& text) { return !text.empty() && text[0] == '$' ? "$!" + text : text; }

void FillCategories(IPodcastRows& rows, const std::string& directoryText)
{
    for (const auto& c : DirectoryCategories(directoryText))
        rows.SetText(rows.AddRow(), 0, LiteralCell(c));
}

void FillDirectoryCategory(IPodcastRows& rows, CRSSFeeds& directory, const CRSSFeeds& subscribed,
                           const std::string& directoryText, const std::string& category)
{
    // The store is brought up to date before any row is drawn. A known feed keeps its fetched
    // content and just gets the new category and tag, so a feed listed under two categories
    // belongs to the one filled last.
    for (const auto& f : DirectoryFeedsOf(directoryText, category)) {
        const int i = directory.FindFeed(f.url);
        if (i < 0)
            directory.AddFeed(f.url, category, f.tag);
        else
            directory.SetFeedCategory(i, category, f.tag);
    }
    // Rows come from the store and in its order, not from the directory text, so a feed stored
    // under this category earlier still shows. Feeds of other categories are skipped, so a row
    // number here is not a store index.
    for (int i = 0; i < directory.GetFeedCount(); ++i) {
        const CRSSFeed& feed = *directory.GetFeed(i);
        if (feed.m_csCategory == category)
            DirectoryFeedRow(rows, feed, subscribed.HasFeed(feed.m_csURL));
    }
}

void FillSubscribedFeeds(IPodcastRows& rows, CRSSFeeds& feeds, CEpisodeDownloads& downloads)
{
    for (int i = 0; i < feeds.GetFeedCount(); ++i)
        SubscribedFeedRow(rows, feeds, downloads, i);
}

void FillEpisodes(IPodcastRows& rows, CRSSFeeds& feeds, CEpisodeDownloads& downloads, int feed)
{
    CRSSFeed* f = feeds.GetFeed(feed);
    if (!f)
        return;
    // Read once for the whole list, so the document is locked and parsed for its channel one time
    // and not for each episode.
    ChannelInfo info;
    const bool picture = f->m_pDocument != nullptr;
    if (picture)
        info = InfoOf(*f);
    // Episode e lands in row e when the list starts empty. A count of 0 gives a single row with a
    // message, whereas a feed index without a feed adds no row.
    const int count = f->m_iStatus == FEED_NO_ITEMS ? 0 : static_cast<int>(f->m_Episodes.size());
    for (int e = 0; e < count; ++e)
        EpisodeRow(rows, downloads, feed, e, f->m_Episodes[static_cast<std::size_t>(e)], picture ? &info : nullptr);
    if (count == 0)
        rows.SetText(rows.AddRow(), kColTitle, res::LoadString(res::IDS_NO_EPISODES));
}

}  // namespace podcasts
