#pragma once
// The podcasts page's services: the subscribed feeds and the directory's feeds, the episode downloads, the
// directory text and the page's view state. Owned by CMainDlg; the jobs and stores report to the window
// only through queued messages.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/RemoteImageCache.h"
#include "skin/ListModel.h"
#include "podcasts/EpisodeDownloads.h"
#include "podcasts/RSSFeeds.h"

class CMainDlg;
struct FIBITMAP;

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

    // Any thread (the fill): the feed picture of `url`, else of `fallback` once `url` failed; null while
    // none is loaded (an address not yet known is added to the picture cache for the page worker).
    FIBITMAP* Picture(const std::string& url, const std::string& fallback);
    // The badges of column 21 (kept by the page): explicit 1, clean 2; null for another value.
    skin::CListBitmapItem* Badge(int which);

    // Episodes downloaded in full, waiting to join the PC lists (the GUI thread takes them).
    void NoteFinishedFile(const std::string& path);
    std::vector<std::string> TakeFinishedFiles();

    // The directory text as downloaded (shared, never changed once set; null before).
    std::shared_ptr<const std::string> DirectoryText() const;
    void SetDirectoryText(std::shared_ptr<const std::string> text);

    CMainDlg& m_dlg;
    net::CRemoteImageCache m_pictures;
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
    FIBITMAP* Loaded(const std::string& url, bool& failed);
    std::mutex m_bitmapMutex;
    std::map<std::string, FIBITMAP*> m_bitmaps;  // converted pictures, freed with the page
    skin::CListBitmapItem m_ExplicitBadge, m_CleanBadge;
    std::mutex m_finishedMutex;
    std::vector<std::string> m_finished;
    mutable std::mutex m_directoryMutex;
    std::shared_ptr<const std::string> m_pDirectoryText;
};
