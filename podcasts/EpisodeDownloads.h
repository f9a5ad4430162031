#pragma once
// Episode downloads: three slots, each running one JOB_EPISODE_DOWNLOAD, and the scheduler
// JOB_AUTO_DOWNLOAD that hands pending episodes to free slots and marks the newest episode of every
// auto-download feed. Episodes download into a temporary file in their folder that is renamed onto the
// target only when complete.
//
// Locks: the store's access lock is taken for look-ups and state changes only; the slot mutex is a leaf
// (copy, release, then lock elsewhere). Nothing is held across a download.
// Threads: any thread unless said; the host is told through queued calls only.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "core/Thread.h"

class QObject;

namespace podcasts {

class CRSSFeeds;
struct CRSSEpisode;

// The window's side of the downloads. Any thread: implementations only queue.
class IDownloadHost {
public:
    virtual ~IDownloadHost() = default;
    // A download ended (result of EpisodeFiles.h); the episode's state is already set.
    virtual void OnEpisodeFinished(int slot, int result, const std::string& path) = 0;
    // An episode's media type is not supported (message 295).
    virtual void OnUnsupportedEpisode() = 0;
    // Queued: an episode changed state (the list wants a refill).
    virtual void OnEpisodesChanged() = 0;
    // The address the picture cache fetches at the moment (empty: none).
    virtual std::string CurrentPictureUrl() = 0;
};

// The argument of a download job.
struct PodcastJobRecord {
    int m_iSlot = -1;
    int m_iFeed = -1;
    int m_iEpisode = -1;
    int m_bRefresh = 1;
    std::string m_csPath;
    std::string m_csFeedUrl;
    std::uint64_t m_serial = 0;
};

class CEpisodeDownloads {
public:
    enum SlotState { kFree, kReserved, kRunning };
    struct SlotInfo {
        SlotState state = kFree;
        int feed = -1;
        int episode = -1;
        std::int64_t size = 0;  // as the feed states it; 0 or less: none
        int percent = -1;
        bool cancelling = false;
        bool downloading = false;  // a download object exists
        std::string path;
        std::uint64_t serial = 0;
    };

    // `jobSlots` and `scheduler` are the window's job slots (the close sequence stops them).
    CEpisodeDownloads(CRSSFeeds& store, IDownloadHost& host, std::array<JobSlot, 3>& jobSlots, JobSlot& scheduler);
    ~CEpisodeDownloads();
    CEpisodeDownloads(const CEpisodeDownloads&) = delete;
    CEpisodeDownloads& operator=(const CEpisodeDownloads&) = delete;

    static void RegisterJobs();

    // The folders episodes go to. A folder named for the first time is cleared of the unfinished downloads
    // (net::kDownloadTempPrefix) a killed run left there. Any thread.
    void SetFolders(const std::string& audio, const std::string& video);
    // Progress is posted to `notify` as WM_DOWNLOAD_PROGRESS (ProgressId(slot, serial), bytes).
    void SetProgressTarget(QObject* notify) { m_notify = notify; }
    static int ProgressId(int slot, std::uint64_t serial)
    {
        return static_cast<int>(((serial & 0xFFFFFF) << 2) | slot);
    }
    static int SlotOfProgressId(int id) { return id & 3; }
    static std::uint64_t SerialOfProgressId(int id) { return static_cast<std::uint64_t>(id) >> 2; }

    // 1 target exists with a size above 0, 0 not, -1 no such episode, -3 no path can be made. The caller
    // holds the store's access lock.
    int GetEpisodeFile(int feed, int episode, std::string& path);
    // 1 queued, 0 on the PC or not nameable, -1 no such episode (or the store is busy).
    int QueueEpisodeDownload(int feed, int episode);
    void StartScheduler();
    int FindFreeDownloadSlot();
    // Stops the slot's job (4 s) and frees the slot; nothing for a free or reserved slot.
    void CancelEpisodeDownload(int slot);
    // The slot downloading `episode` of `feed` (episode -1: any), or -1.
    int SlotFetching(int feed, int episode) const;
    void ShiftSlotFeedIndexes(int removedFeed);
    SlotInfo GetSlot(int slot) const;
    bool AnyBusy() const;
    // Records the percentage drawn; false when the serial is stale or the slot has no download.
    bool NoteProgress(int slot, std::uint64_t serial, int percent, SlotInfo& info);

    int AutoDownloadJob(CThread& job);
    int DownloadEpisodeJob(CThread& job);

private:
    void FreeSlot(int slot, std::uint64_t serial);
    bool StartInSlot(int slot, int feed, int episode, const std::string& path, const std::string& feedUrl);

    CRSSFeeds& m_store;
    IDownloadHost& m_host;
    std::array<JobSlot, 3>& m_jobs;
    JobSlot& m_scheduler;
    mutable std::mutex m_slotMutex;
    std::array<SlotInfo, 3> m_slots{};
    std::uint64_t m_nextSerial = 1;
    std::string m_audioFolder, m_videoFolder;
    std::set<std::string> m_sweptFolders;  // cleared of stale downloads once each (under m_slotMutex)
    std::atomic<QObject*> m_notify{nullptr};
};

}  // namespace podcasts
