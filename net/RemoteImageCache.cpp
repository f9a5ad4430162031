/*
 * Keeps a list of pictures that a background job fills one at a time, and runs blocking downloads
 * to memory or to a file. StartFetching picks the first untried item and starts a job; FetchJob
 * downloads and decodes it, stores the outcome in the item and, if bytes arrived, raises the
 * new-image flag. A job handles one item, so the owner calls StartFetching again for the next.
 * What the job shares with the owner lies in State, which both hold through a shared_ptr; the
 * download buffer and its size belong to the cache object and have no lock.
 */
#include "net/RemoteImageCache.h"

#include <FreeImage.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Jobs.h"
#include "core/Thread.h"
#include "net/HttpCommon.h"
#include "net/HttpDownloader.h"
#include "platform/Event.h"
#include "platform/FdIo.h"

namespace net {

namespace {

// Bounds the memory of one decoded picture: 4096 x 4096 pixels of 4 bytes are 64 MiB.
constexpr int kMaxPictureSide = 4096;

// The shared_ptr also keeps `item` valid, since the state owns the items and none is removed while
// it lives.
struct FetchArgs {
    std::shared_ptr<CRemoteImageCache::State> state;
    RemoteImageItem* item;
};

// Folds A to Z by hand, so the locale has no say and the bytes of UTF-8 characters must match
// exactly: "Ab1" equals "aB1".
bool KeyEquals(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

}  // namespace

int DecodePicture(const std::uint8_t* data, std::size_t size, QImage& out)
{
    // The upper bound also guarantees that the size fits the 32-bit DWORD below.
    if (!data || size == 0 || size > kPictureCap)
        return 2;
    // The buffer outlives the memory stream that wraps it.
    FIMEMORY* mem = FreeImage_OpenMemory(const_cast<BYTE*>(data), static_cast<DWORD>(size));
    if (!mem)
        return 2;
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFileTypeFromMemory(mem, 0);
    // The format is judged by the leading bytes of the data, not by a file name or a content type.
    if (fif != FIF_PNG && fif != FIF_JPEG && fif != FIF_GIF && fif != FIF_BMP) {
        FreeImage_CloseMemory(mem);
        return 2;
    }
    // Reads the dimensions without decoding pixels, because a small compressed file can claim a
    // size that would need a huge bitmap.
    FIBITMAP* header = FreeImage_LoadFromMemory(fif, mem, FIF_LOAD_NOPIXELS);
    unsigned w = 0, h = 0;
    if (header) {
        w = FreeImage_GetWidth(header);
        h = FreeImage_GetHeight(header);
        FreeImage_Unload(header);
    }
    if (w == 0 || h == 0 || w > kMaxPictureSide || h > kMaxPictureSide) {
        FreeImage_CloseMemory(mem);
        return 2;
    }
    // The header load has moved the stream position; the full load needs the data from its start.
    FreeImage_SeekMemory(mem, 0, SEEK_SET);
    FIBITMAP* bmp = FreeImage_LoadFromMemory(fif, mem, 0);
    FreeImage_CloseMemory(mem);
    if (!bmp)
        return 2;
    // Conversion makes a second bitmap, so both are unloaded. Palette and grey pictures thus reach
    // the copy loop with 4 bytes per pixel too.
    FIBITMAP* b32 = FreeImage_ConvertTo32Bits(bmp);
    FreeImage_Unload(bmp);
    if (!b32)
        return 2;
    w = FreeImage_GetWidth(b32);
    h = FreeImage_GetHeight(b32);
    if (w == 0 || h == 0 || w > kMaxPictureSide || h > kMaxPictureSide) {
        FreeImage_Unload(b32);
        return 2;
    }
    // FreeImage rows are bottom-up BGRA with a padded pitch; QImage ARGB32 is BGRA in memory.
    QImage img(static_cast<int>(w), static_cast<int>(h), QImage::Format_ARGB32);
    if (img.isNull()) {
        FreeImage_Unload(b32);
        return 2;
    }
    // Copied row by row because the two row lengths in memory need not agree; a row of 100 pixels
    // takes 400 bytes.
    for (unsigned y = 0; y < h; ++y)
        std::memcpy(img.scanLine(static_cast<int>(y)), FreeImage_GetScanLine(b32, static_cast<int>(y)), w * 4);
    FreeImage_Unload(b32);
    // The vertical flip puts the top row first. `out` is assigned only here, so a failed decode
    // leaves the caller's image alone.
    out = img.mirrored(false, true);
    return 0;
}

void RegisterNetJobs()
{
    RegisterJobBody<CRemoteImageCache::State>(JOB_FETCH_IMAGE, [](CRemoteImageCache::State& state, CThread& job) {
        auto args = job.Payload<FetchArgs>();
        int r = 0;
        if (args)
            r = state.FetchJob(job.StopEvent(), args->item);
        // Released after FetchJob has stored its outcome: while the slot is taken StartFetching
        // starts no second job, and the destructor keeps waiting.
        job.ReleaseSlot(*state.fetchJob);
        return r;
    });
}

// ---------------------------------------------------------------------------------------------

CRemoteImageCache::State::State() : fetchJob(std::make_unique<JobSlot>()) {}
CRemoteImageCache::State::~State() = default;

int CRemoteImageCache::State::FetchJob(const platform::Event& stop, RemoteImageItem* item)
{
    // A stop before the start leaves the item untried.
    if (stop.IsSet() || !item)
        return 0;
    std::string url;
    {
        std::lock_guard lock(mutex);
        // Copied under the lock, so that the download itself can run without it and the owner's
        // lookups are not held up.
        url = item->url;
    }
    // A buffer of the job's own: the owner's download buffer is never touched here.
    std::vector<std::uint8_t> data;
    std::uint64_t size = 0;
    // Stays -1 for an empty address, which then takes the failure path at the end.
    int r = -1;
    if (!url.empty()) {
        {
            std::lock_guard lock(urlMutex);
            currentUrl = UrlForLog(url);
        }
        CHttpDownloader downloader;
        r = downloader.GetToMemory(url, data, size, &stop, kDownloadAgent, nullptr, -1, kPictureCap);
        std::lock_guard lock(urlMutex);
        currentUrl.clear();
    }
    // A successful answer with no bytes counts as a failed download.
    if (r == DL_OK && size > 0) {
        QImage image;
        // Decoding works on a local image outside the lock; only the move into the item is
        // guarded.
        const int decoded = DecodePicture(data.data(), data.size(), image);
        {
            std::lock_guard lock(mutex);
            if (decoded == 0)
                item->image = std::move(image);
            else
                item->tries = 2;
        }
        // The item is published before the flag. A reader that sees newImage through its acquire
        // load therefore also sees this pointer and the stored outcome.
        lastItem.store(item, std::memory_order_release);
        newImage.store(true, std::memory_order_release);
        return 0;
    }
    std::lock_guard lock(mutex);
    // Either change alone keeps StartFetching from picking this item again.
    ++item->tries;
    item->url.clear();
    return 0;
}

CRemoteImageCache::CRemoteImageCache() : m_state(std::make_shared<State>()) {}

CRemoteImageCache::~CRemoteImageCache()
{
    CThread::RequestStop(*m_state->fetchJob);
    // Polls for about one second by default (10 steps of 100 ms) and goes on at once when the slot
    // is free.
    for (int i = 0; i < m_waitSteps && m_state->fetchJob->IsTaken(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(m_waitStepMs));
    // A job still running holds the state until it ends.
}

void CRemoteImageCache::SetDestructorWait(int steps, int stepMs)
{
    m_waitSteps = steps;
    m_waitStepMs = stepMs;
}

// Linear search in order of adding, so the earliest of several equal keys wins. The pointer
// survives later additions, because the vector moves only its unique_ptrs.
RemoteImageItem* CRemoteImageCache::FindItem(const std::string& key) const
{
    std::lock_guard lock(m_state->mutex);
    for (const auto& item : m_state->items)
        if (KeyEquals(item->key, key))
            return item.get();
    return nullptr;
}

// Does not look for an existing key; a caller that wants no duplicates asks FindItem first.
int CRemoteImageCache::AddItem(const std::string& url, const std::string& key)
{
    auto item = std::make_unique<RemoteImageItem>();
    item->url = url;
    item->key = key;
    std::lock_guard lock(m_state->mutex);
    m_state->items.push_back(std::move(item));
    return ++m_state->pending;
}

QImage CRemoteImageCache::ItemImage(const RemoteImageItem* item) const
{
    std::lock_guard lock(m_state->mutex);
    // The copy is made while the lock is held, so the job cannot replace the image halfway. A null
    // item gives a null image.
    return item ? item->image : QImage();
}

int CRemoteImageCache::ItemTries(const RemoteImageItem* item) const
{
    std::lock_guard lock(m_state->mutex);
    return item ? item->tries : 0;
}

int CRemoteImageCache::GetCount() const
{
    std::lock_guard lock(m_state->mutex);
    return static_cast<int>(m_state->items.size());
}

bool CRemoteImageCache::IsFetching() const { return m_state->fetchJob->IsTaken(); }

void CRemoteImageCache::StartFetching()
{
    State& s = *m_state;
    // fetch_add returns the old value: the first caller gets 0 and goes on, one that enters
    // meanwhile gets 1 and skips. The pending test saves the scan when nothing is left.
    if (s.reentry.fetch_add(1) == 0 && !s.fetchJob->IsTaken() && s.pending != 0) {
        RemoteImageItem* first = nullptr;
        {
            std::lock_guard lock(s.mutex);
            int pending = 0;
            for (const auto& item : s.items) {
                // Recounts the pending items instead of trusting the running number. With one
                // decoded, one failed and one untried item, pending becomes 1 and the untried one
                // is chosen.
                if (item->image.isNull() && !item->url.empty() && item->tries < 1) {
                    ++pending;
                    if (!first)
                        first = item.get();
                }
            }
            s.pending = pending;
        }
        if (first) {
            auto args = std::make_shared<FetchArgs>(FetchArgs{m_state, first});
            CThread::StartJob(*s.fetchJob, &s, JOB_FETCH_IMAGE, 0, {}, THREAD_PRIORITY_BELOW_NORMAL,
                              std::any(std::move(args)));
        }
    }
    // Balances the fetch_add for callers that skipped the work as well; otherwise the count would
    // never return to 0.
    s.reentry.fetch_sub(1);
}

// Also frees the download buffer, so its bytes have to be used before this call.
void CRemoteImageCache::ClearNewImage()
{
    m_state->newImage.store(false, std::memory_order_release);
    m_state->lastItem.store(nullptr, std::memory_order_release);
    FreeDownloadBuffer();
}

// Swapping with an empty vector gives the memory back; clear() would keep the capacity.
void CRemoteImageCache::FreeDownloadBuffer() { std::vector<std::uint8_t>().swap(m_downloadBuffer); }

std::string CRemoteImageCache::GetCurrentUrl() const
{
    std::lock_guard lock(m_state->urlMutex);
    return m_state->currentUrl;
}

void CRemoteImageCache::SetCurrentUrl(const std::string& url)
{
    std::lock_guard lock(m_state->urlMutex);
    m_state->currentUrl = url.empty() ? std::string() : UrlForLog(url);
}

int CRemoteImageCache::DownloadToMemory(const std::string& url, const platform::Event* stop, QObject* notify, int id,
                                        std::uint64_t cap)
{
    FreeDownloadBuffer();
    m_nDownloadSize = 0;
    SetCurrentUrl(url);
    CHttpDownloader downloader;
    const int r =
        downloader.GetToMemory(url, m_downloadBuffer, m_nDownloadSize, stop, kDownloadAgent, notify, id, cap);
    SetCurrentUrl({});
    return r;
}

int CRemoteImageCache::DownloadToFile(const std::string& url, const std::string& path, const platform::Event* stop,
                                      QObject* notify, int id, std::uint64_t cap)
{
    namespace fs = std::filesystem;
    m_nDownloadSize = 0;
    const fs::path target(path);
    // A short name of its own: "." + a long target name + a suffix would not fit the file system.
    std::string tmpl;
    // The temporary lies in the target's own folder because rename cannot move a file to another
    // file system.
    const int fd = platform::CreateTempIn(target.parent_path().string(), kDownloadTempPrefix, "", 0644, tmpl);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? -2 : DL_WRITE_FAILED;
    // On success the stream owns the descriptor and fclose closes it; on failure it is still ours
    // to close.
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        ::unlink(tmpl.c_str());
        return -2;
    }
    SetCurrentUrl(url);
    CHttpDownloader downloader;
    int r = downloader.GetToFile(url, file, m_nDownloadSize, stop, kDownloadAgent, notify, id, cap);
    m_lastHttpStatus = downloader.LastHttpStatus();
    SetCurrentUrl({});
    // GetToFile has emptied the stdio buffer, and fsync then pushes the data to the disk. Done
    // before the rename, so that the final name does not appear ahead of its contents.
    if (r == DL_OK && ::fsync(::fileno(file)) != 0)
        r = DL_WRITE_FAILED;
    // A copy of the descriptor keeps the temporary locked until it is renamed or gone.
    const int hold = ::fcntl(::fileno(file), F_DUPFD_CLOEXEC, 0);
    // Closing can report a late write error. The stream is closed whatever the result, but an
    // earlier failure keeps its code.
    if (std::fclose(file) != 0 && r == DL_OK)
        r = DL_WRITE_FAILED;
    // A name the file system refuses (too long, a byte it does not take) fails here as a write.
    if (r == DL_OK && ::rename(tmpl.c_str(), path.c_str()) != 0)
        r = DL_WRITE_FAILED;
    if (r != DL_OK)
        ::unlink(tmpl.c_str());
    // Let go last, when the temporary name has been renamed or removed.
    if (hold >= 0)
        ::close(hold);
    return r;
}

}  // namespace net
