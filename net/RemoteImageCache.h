#pragma once
// The picture cache of the online lists, and the one-shot download front end (to memory or to a file).
//
// Pictures are fetched one per JOB_FETCH_IMAGE job in the background and decoded with FreeImage
// (PNG, JPEG, GIF or BMP only, at most 8 MiB and 4096 x 4096). A picture that cannot be downloaded or
// decoded is never fetched again (tries 1 or 2); the owner shows its placeholder.
//
// Threads: items are added and looked up by the owner's threads and filled by the fetch job; every
// item field is read and written under the cache's lock. The job sets an item's image before it raises
// the new-image flag. The cache's state outlives a fetch job that is still running when the cache is
// destroyed (the job holds it).
#include <QImage>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/HttpDownloader.h"
#include "platform/StaleTemps.h"

class QObject;
class JobSlot;

namespace platform {
class Event;
}

namespace net {

struct RemoteImageItem {
    QImage image;  // null until decoded
    std::string key;
    std::string url;  // emptied at the first failed download
    int tries = 0;    // 0 never tried, 1 download failed, 2 not a usable picture
};

// The temporaries of DownloadToFile: this and six letters or digits, beside their target.
inline constexpr std::string_view kDownloadTempPrefix = platform::kDownloadTemp.prefix;

// Start-up: registers the fetch job's body. Call once before any cache starts fetching.
void RegisterNetJobs();

// Decodes picture bytes: 0 and `out` set, or 2 when the data is no usable picture.
int DecodePicture(const std::uint8_t* data, std::size_t size, QImage& out);

class CRemoteImageCache {
public:
    CRemoteImageCache();
    ~CRemoteImageCache();
    CRemoteImageCache(const CRemoteImageCache&) = delete;
    CRemoteImageCache& operator=(const CRemoteImageCache&) = delete;

    // The first item whose key equals `key` (ASCII case folded, other bytes exact), or null. Items live
    // as long as the cache.
    RemoteImageItem* FindItem(const std::string& key) const;
    // Appends an item and returns the raised pending count.
    int AddItem(const std::string& url, const std::string& key);
    // Copies of an item's fields, read under the lock.
    QImage ItemImage(const RemoteImageItem* item) const;
    int ItemTries(const RemoteImageItem* item) const;
    int GetCount() const;

    // Starts the fetch job for the first pending item unless one runs.
    void StartFetching();
    bool IsFetching() const;
    int Pending() const { return m_state->pending.load(); }
    // The fetch job finished an item since the last ClearNewImage.
    bool HasNewImage() const { return m_state->newImage.load(std::memory_order_acquire); }
    RemoteImageItem* LastItem() const { return m_state->lastItem.load(std::memory_order_acquire); }
    void ClearNewImage();

    // Cancel only sets the flag; a running download ends through its caller's stop event.
    void Cancel() { m_state->cancelled = true; }
    bool IsCancelled() const { return m_state->cancelled.load(); }

    // Job threads: GET into the download buffer (`cap` bytes at most); the result codes of
    // CHttpDownloader. The caller is done with the buffer before the next download on this object.
    int DownloadToMemory(const std::string& url, const platform::Event* stop, QObject* notify, int id,
                         std::uint64_t cap);
    // Job threads: GET into a temporary file beside `path` (kDownloadTempPrefix; stale ones removed
    // first), renamed into place only after success. -2 when the folder is missing; DL_WRITE_FAILED when the
    // temporary cannot be made or the file system refuses the name. On failure (also over `cap` bytes) an
    // existing file at `path` stays and nothing else is left.
    int DownloadToFile(const std::string& url, const std::string& path, const platform::Event* stop, QObject* notify,
                       int id, std::uint64_t cap = kFileCap);
    // The HTTP status of the last download's answer; 0 when none came.
    long LastHttpStatus() const { return m_lastHttpStatus; }
    const std::vector<std::uint8_t>& DownloadBuffer() const { return m_downloadBuffer; }
    std::uint64_t DownloadSize() const { return m_nDownloadSize; }
    void FreeDownloadBuffer();

    // The address being downloaded (scheme, host and path only), for status texts.
    std::string GetCurrentUrl() const;
    void SetCurrentUrl(const std::string& url);

    // Tests only: the destructor's wait for a running fetch job (10 x 100 ms).
    void SetDestructorWait(int steps, int stepMs);

    struct State;

private:
    std::shared_ptr<State> m_state;
    std::vector<std::uint8_t> m_downloadBuffer;
    std::uint64_t m_nDownloadSize = 0;
    long m_lastHttpStatus = 0;
    int m_waitSteps = 10;
    int m_waitStepMs = 100;

public:
    struct State {
        mutable std::mutex mutex;  // the items and their fields
        std::vector<std::unique_ptr<RemoteImageItem>> items;
        std::atomic<int> pending{0};
        std::atomic<int> reentry{0};
        std::atomic<bool> newImage{false};
        std::atomic<RemoteImageItem*> lastItem{nullptr};
        std::atomic<bool> cancelled{false};
        mutable std::mutex urlMutex;
        std::string currentUrl;
        std::unique_ptr<::JobSlot> fetchJob;
        State();
        ~State();
        int FetchJob(const platform::Event& stop, RemoteImageItem* item);
    };
};

}  // namespace net
