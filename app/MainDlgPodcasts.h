#pragma once
// The podcasts page's services: the subscribed feeds and the directory's feeds, the episode downloads, the
// directory text and the page's view state. Owned by CMainDlg; the jobs and stores report to the window
// only through queued messages.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "podcasts/EpisodeDownloads.h"
#include "podcasts/RSSFeeds.h"

class CMainDlg;

// Queued messages of the podcasts page (wParam: what).
inline constexpr int WM_PODCAST_UI = 0x8110;
enum PodcastUi : int {
    kPodcastRefill = 1,        // refill the podcast list when sub-page 0 shows
    kPodcastFinished = 2,      // a download ended (lParam: result)
    kPodcastUnsupported = 3,   // message 295
    kPodcastFolderButton = 4,  // the folder button and the disk usage
};

// Rows of a copy to the card.
struct PodcastCopyRecord {
    std::string m_csPath;
    int m_iFeed = -1;
    int m_iEpisode = 0;
};

class CPodcastsPage : public podcasts::IFeedsOwner, public podcasts::IDownloadHost {
public:
    explicit CPodcastsPage(CMainDlg& dlg);
    ~CPodcastsPage() override;
    CPodcastsPage(const CPodcastsPage&) = delete;
    CPodcastsPage& operator=(const CPodcastsPage&) = delete;

    // IFeedsOwner, IDownloadHost: any thread, queue only.
    void OnFeedsUpdated(podcasts::CRSSFeeds& store) override;
    void OnEpisodeFinished(int slot, int result, const std::string& path) override;
    void OnUnsupportedEpisode() override;
    void OnEpisodesChanged() override;
    std::string CurrentPictureUrl() override;

    // The directory text as downloaded (shared, never changed once set; null before).
    std::shared_ptr<const std::string> DirectoryText() const;
    void SetDirectoryText(std::shared_ptr<const std::string> text);

    CMainDlg& m_dlg;
    podcasts::CRSSFeeds m_RSSFeeds;
    podcasts::CRSSFeeds m_PodcastDirectory;
    podcasts::CEpisodeDownloads m_downloads;

    std::atomic<int> m_iPodcastViewRefresh{0};
    // One fill at a time; a fill asked for meanwhile is drawn by the running one at its end.
    std::atomic<int> m_iFillCount{0};
    std::atomic<bool> m_bRefillWanted{false};
    std::string m_strPodcastCategory;  // GUI thread; the fill copies it
    mutable std::mutex m_categoryMutex;

private:
    mutable std::mutex m_directoryMutex;
    std::shared_ptr<const std::string> m_pDirectoryText;
};
