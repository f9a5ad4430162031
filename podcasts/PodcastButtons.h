#pragma once
// What a press on a podcast list row's button does to the feed stores and the downloads; what it asks of
// the window goes through IPodcastButtonsHost, so nothing here touches a widget. GUI thread; each takes the
// stores' access locks itself, never across a wait for a download to end.
#include <string>

namespace podcasts {

class CRSSFeeds;
class CEpisodeDownloads;
class IFeedsOwner;

class IPodcastButtonsHost {
public:
    virtual ~IPodcastButtonsHost() = default;
    // The text of a cell of the list as shown.
    virtual std::string CellText(int row, int col) = 0;
    // Shows new action and list button texts in a row at once.
    virtual void SetRowButtons(int row, const std::string& action, const std::string& list) = 0;
    // Draws the list anew from the stores.
    virtual void Refresh() = 0;
    virtual void SaveFeedList() = 0;
    // Starts copying an episode file onto the card unless a job is busy.
    virtual void CopyToCard(const std::string& path, int feed, int episode) = 0;
    virtual void PlayFile(const std::string& path) = 0;
    // Opens the page (0) or the feed address (1) of a row.
    virtual void OpenFeedPage(int row, int which) = 0;
    virtual void ShowFeedOptions(int feed) = 0;
    // The rating badge was pressed: the server's page on ratings.
    virtual void OpenRatingNotes() = 0;
    // The subscribed feeds show again (not one feed's episodes) when next drawn.
    virtual void LeaveEpisodes() = 0;
    // One feed's episodes show, from the top.
    virtual void ShowEpisodes(int feed) = 0;
    virtual void ShowMessage(int stringId) = 0;
    virtual void ShowDiskUsage() = 0;
};

// The directory's rows: subscribe (action), unsubscribe (list), options, badge. `owner` is told of the
// subscribed store's fetches.
void PressDirectoryButton(IPodcastButtonsHost& host, CRSSFeeds& feeds, CEpisodeDownloads& downloads,
                          IFeedsOwner& owner, int row, int col);
// The subscribed feeds' rows (row = feed): the newest episode's copy or download, play, its episodes or
// cancel, unsubscribe, options; a feed that could not be read is fetched again.
void PressFeedButton(IPodcastButtonsHost& host, CRSSFeeds& feeds, CEpisodeDownloads& downloads, int row, int col);
// One feed's episode rows: copy or download, play, cancel or delete the file on the PC.
void PressEpisodeButton(IPodcastButtonsHost& host, CRSSFeeds& feeds, CEpisodeDownloads& downloads, int feed, int row,
                        int col);

}  // namespace podcasts
