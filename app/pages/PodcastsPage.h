#pragma once
// The podcasts page: the subscribed feeds and the directory's feeds, the episode downloads, the directory
// text, the page's view state and its handlers. Owned by CMainDlg; the jobs and stores report to the window
// only through queued messages.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/RemoteImageCache.h"
#include "skin/ListModel.h"
#include "podcasts/EpisodeDownloads.h"
#include "podcasts/RSSFeeds.h"

class IPageHost;
class CThread;
struct FIBITMAP;
namespace platform {
class Event;
}

// Queued messages of the podcasts page (wParam: what).
inline constexpr int WM_PODCAST_UI = 0x8110;
enum PodcastUi : int {
    kPodcastRefill = 1,        // refill the podcast list when sub-page 0 shows
    kPodcastFinished = 2,      // a download ended (lParam: result)
    kPodcastUnsupported = 3,   // message 295
    kPodcastFolderButton = 4,  // the folder button and the disk usage
};

// The outcome of copying an episode onto the card.
enum class PodcastCopyResult : int {
    Copied = 0,
    NothingCopied = 1,  // stopped or skipped
    NoRoom = -1,        // told
    Failed = -2,        // told
};

// Rows of a copy to the card.
struct PodcastCopyRecord {
    std::string m_csPath;
    int m_iFeed = -1;
    int m_iEpisode = 0;
};

class CPodcastsPage : public podcasts::IFeedsOwner, public podcasts::IDownloadHost {
public:
    explicit CPodcastsPage(IPageHost& host);
    ~CPodcastsPage() override;
    CPodcastsPage(const CPodcastsPage&) = delete;
    CPodcastsPage& operator=(const CPodcastsPage&) = delete;

    // Start-up, once: the bodies of the page's jobs and of the stores' and downloads' jobs.
    static void RegisterJobs();
    // The window's initialisation: the feed list's look; the subscribed feeds are the first section.
    void Setup();

    // IFeedsOwner, IDownloadHost: any thread, queue only.
    void OnFeedsUpdated(podcasts::CRSSFeeds& store) override;
    void OnEpisodeFinished(int slot, int result, const std::string& path) override;
    void OnUnsupportedEpisode() override;
    void OnEpisodesChanged() override;
    std::string CurrentPictureUrl() override;

    // The section buttons (1 subscribed, 2 directory, 3 third view).
    void OnPodcastSection(int section);
    // Any thread: redraws the podcast list from the subscribed feeds (0) or the directory (1); without an
    // argument from the sub-page showing.
    void FillPodcastList(int directory);
    void FillPodcastList();
    // A click on the directory's category list opens the category; false when the click was not the list's.
    bool OnPodcastListClick();
    // BACK: from one feed's episodes to the feeds, from a category to the categories.
    void OnPodcastBack();
    void OnPodcastListButton(int row, int col);
    // ADD RSS: asks for an address; with `typed` subscribes to it.
    void AddPodcastUrl();
    void AddPodcastUrl(const std::string& typed);
    void UpdatePodcastFolderButton();  // any thread
    void ShowPodcastDiskUsage();       // any thread
    void OpenPodcastFolders();
    // DELETE under the card list: the selected podcast file on the card.
    void DeletePodcastOnCard();
    // WM_FEEDS_UPDATED, WM_DOWNLOAD_PROGRESS and WM_PODCAST_UI; false for other messages.
    bool OnPodcastMessage(int message, intptr_t wParam, intptr_t lParam);
    // Page worker on the podcasts page: fetches the feed pictures and redraws when one arrived; the pause in ms.
    int PodcastPicturesPass();
    // The close sequence: the feed stores stop.
    void Stop();

    // The feed whose episodes show (-1: the feeds); the directory's view (0 categories, 1 one category).
    int SelectedFeed() const { return m_iSelectedFeed.load(); }
    int View() const { return m_iPodcastView.load(); }

private:
    class ListRows;
    class ButtonHost;

    // The downloads, their folders as the settings name them now.
    podcasts::CEpisodeDownloads& Downloads();
    void SetupPodcastList();
    void SetupEpisodeList();
    void SetupPodcastCategoryList();
    void OpenSubscribedSection();
    void OpenDirectorySection();
    void LoadFeedList();
    void FillList(bool directory);
    void SetDirectoryEmptyText();
    void OnFeedsUpdated();
    void OnDownloadProgress(intptr_t id, intptr_t bytes);
    void OnEpisodesFinished(intptr_t result);
    void ShowFeedOptions(int feed);
    void SetFeedAutoDownload(int feed, bool on);
    int SaveFeedList(bool write);
    void OpenFeedPage(int row, int which);
    void StartCopyToCard(const std::string& path, int feed, int episode);
    bool OnGuiThread() const;

    int PodcastViewJob(CThread& job);
    int DownloadPodcastDirectoryJob(CThread& job);
    int CopyPodcastToSdJob(CThread& job);
    // Job thread.
    PodcastCopyResult CopyPodcastToCard(const std::string& path, int kind, const platform::Event& stop);
    // CopyPodcastToCard's steps: the file as it is (kind 0), converted first (else); the copy's code.
    std::optional<int> CopyAudioToCard(const std::string& path, const platform::Event& stop, std::string& target);
    int CopyVideoToCard(const std::string& path, const platform::Event& stop, std::string& target,
                        std::vector<std::string>& made);
    PodcastCopyResult TellCopyResult(int code, const std::string& target);

    // Any thread (the fill): the feed picture of `url`, else of `fallback` once `url` failed; null while
    // none is loaded (an address not yet known is added to the picture cache for the page worker).
    FIBITMAP* Picture(const std::string& url, const std::string& fallback);
    // The badges of column 21 (kept by the page): explicit 1, clean 2; null for another value.
    skin::CListBitmapItem* Badge(int which);
    FIBITMAP* Loaded(const std::string& url, bool& failed);

    // Episodes downloaded in full, waiting to join the PC lists (the GUI thread takes them).
    void NoteFinishedFile(const std::string& path);
    std::vector<std::string> TakeFinishedFiles();

    // The directory text as downloaded (shared, never changed once set; null before).
    std::shared_ptr<const std::string> DirectoryText() const;
    void SetDirectoryText(std::shared_ptr<const std::string> text);
    std::string Category() const;

    IPageHost& m_host;
    net::CRemoteImageCache m_pictures;
    podcasts::CRSSFeeds m_RSSFeeds;
    podcasts::CRSSFeeds m_PodcastDirectory;
    podcasts::CEpisodeDownloads m_downloads;

    std::atomic<int> m_iSelectedFeed{-1};
    std::atomic<int> m_iPodcastView{0};
    bool m_bReloadFeedList = true;                // GUI thread
    std::atomic<bool> m_bDirectoryPending{true};  // the directory is asked for when the section opens

    std::atomic<int> m_iPodcastViewRefresh{0};
    // One fill at a time; a fill asked for meanwhile is drawn by the running one at its end.
    std::atomic<int> m_iFillCount{0};
    std::atomic<bool> m_bRefillWanted{false};
    std::string m_strPodcastCategory;  // GUI thread writes; the fill copies it
    mutable std::mutex m_categoryMutex;

    std::mutex m_bitmapMutex;
    std::map<std::string, FIBITMAP*> m_bitmaps;  // converted pictures, freed with the page
    skin::CListBitmapItem m_ExplicitBadge, m_CleanBadge;
    std::mutex m_finishedMutex;
    std::vector<std::string> m_finished;
    mutable std::mutex m_directoryMutex;
    std::shared_ptr<const std::string> m_pDirectoryText;
};
