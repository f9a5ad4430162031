#pragma once
// The rows of the podcast list, drawn from the feed stores: the directory's categories, one category's
// feeds, the subscribed feeds and one feed's episodes. The list itself is reached through IPodcastRows, so
// nothing here touches a widget.
//
// The caller holds the access lock of every store it passes (and the list's own lock) while a fill runs.
#include <string>

namespace podcasts {

class CRSSFeeds;
class CEpisodeDownloads;

// Columns of the podcast list.
enum PodcastColumn : int {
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

// Where the rows go and what the fill asks of the window.
class IPodcastRows {
public:
    virtual ~IPodcastRows() = default;
    // Appends an empty row; its index.
    virtual int AddRow() = 0;
    virtual void SetText(int row, int col, const std::string& text) = 0;
    // The picture of `url`, else of `fallback` once `url` failed; with both empty the placeholder. A
    // picture still loading leaves the cell as it is.
    virtual void SetPicture(int row, const std::string& url, const std::string& fallback) = 0;
    // The rating badge: 1 explicit, 2 clean; 0 none.
    virtual void SetBadge(int row, int which) = 0;
    // Whether a copy onto the card can start now (a card ready, no job busy).
    virtual bool CardUsable() = 0;
};

// Feed text placed in cells whose text is read for "$" codes is shown as it stands.
std::string LiteralCell(const std::string& text);

// The directory's categories, one row each.
void FillCategories(IPodcastRows& rows, const std::string& directoryText);
// The feeds of `category`: the directory store takes them from `directoryText` first (new ones added,
// known ones moved to the category); a feed also in `subscribed` offers to unsubscribe.
void FillDirectoryCategory(IPodcastRows& rows, CRSSFeeds& directory, const CRSSFeeds& subscribed,
                           const std::string& directoryText, const std::string& category);
// The subscribed feeds with their newest episode. An episode marked downloading that no slot fetches is
// pending again.
void FillSubscribedFeeds(IPodcastRows& rows, CRSSFeeds& feeds, CEpisodeDownloads& downloads);
// The episodes of feed `feed` (a row saying so when it has none). Episode descriptions are cut as shown.
void FillEpisodes(IPodcastRows& rows, CRSSFeeds& feeds, CEpisodeDownloads& downloads, int feed);

}  // namespace podcasts
