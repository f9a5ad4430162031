#pragma once
// CCdRipper rips one CD track at a time to an MP3 file: a reader thread reads 150 frames at a time from the
// drive into a bounded queue (10 reads), an encoder thread encodes them in the encoder's chunk size and
// writes a temporary file in the destination folder (".zvrip-XXXXXX"), which becomes the named file only
// when the track is complete (synced, then renamed). Every other ending removes it.
//
// Threads: Start, the destructor and Stop run on the rip job's thread; State, Progress, Abort and Renew run on
// any thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace cdrip {

class CCdDrive;
class CAudioEncoder;

enum RipState : int {
    RIPSTATE_NEW = -1,
    RIPSTATE_STARTED = 0,
    RIPSTATE_ENCODING = 1,
    RIPSTATE_CREATE_FAILED = 2,
    RIPSTATE_INIT_FAILED = 3,
    RIPSTATE_WRITE_FAILED = 4,
    RIPSTATE_CANCELLED = 5,
    RIPSTATE_DONE = 6,
    RIPSTATE_READ_FAILED = 7,
};

// 1 when `path` is a folder afterwards (missing parents made); a file in the way gives 0.
int CreateDirectoryRecursive(const std::string& path);

// The partial tracks (platform::kRipTemp) a killed rip left in the MP3 folder `folder` and in its album folders
// one level down. Only the ripper writes there: nothing else named like another writer's temporary is touched.
// Any thread.
void RemoveKilledRipTracks(const std::string& folder);

// The file calls of the encoder thread (tests replace them to fail).
class IRipFileOps {
public:
    virtual ~IRipFileOps() = default;
    virtual ssize_t Write(int fd, const void* data, size_t size);
    virtual int Sync(int fd);
    virtual int Close(int fd);
};

class CPcmBufferQueue {
public:
    struct Entry {
        uint32_t bytes = 0;
        std::unique_ptr<uint8_t[]> data;
    };
    void Push(Entry entry);
    bool Pop(Entry& entry);
    int GetCount() const;
    void Drain();

private:
    mutable std::mutex m_lock;
    std::deque<Entry> m_entries;
};

class CCdRipper {
public:
    CCdRipper();
    virtual ~CCdRipper();
    CCdRipper(const CCdRipper&) = delete;
    CCdRipper& operator=(const CCdRipper&) = delete;

    // Starts disc track `track` (1-based) into `path`; 1 when both threads run, 0 (state unchanged) for a
    // missing drive, encoder, track or path. A previous rip is stopped and joined first.
    int Start(int track, CCdDrive* drive, CAudioEncoder* encoder, const std::string& path, int kbps, int vbr);
    // Signals stop and joins both threads.
    void Stop();
    // The temporary file of the current or last rip (empty before); read once the state is final.
    std::string TempPath() const;
    void SetFileOps(std::shared_ptr<IRipFileOps> ops) { m_ops = std::move(ops); }

    // A RipState value.
    int State() const { return m_nState.load(); }
    // True while a track is started or encoding.
    bool IsRunning() const { return m_nState == RIPSTATE_STARTED || m_nState == RIPSTATE_ENCODING; }
    // The current track's progress, per mille.
    float Progress() const { return m_fProgress.load(); }
    // Asks the running track to end as cancelled; its temporary file is removed.
    void Abort() { m_bAbort = true; }
    // Before the next track: the state is new again.
    void Renew() { m_nState = RIPSTATE_NEW; }

protected:
    virtual void ReaderThread();
    virtual void EncoderThread();

private:
    void SignalStop();
    bool StopSignalled();
    void JoinReader();
    int Finish(int state, int fd);

    // The encoder thread's steps: how the encoding ended, and the output it writes through.
    enum class EncodeEnd { Complete, Cancelled, WriteError, ReadFailed };
    struct EncodeRun {
        int fd = -1;                  // the temporary output
        std::vector<uint8_t> output;  // the encoder's output buffer
        size_t chunkBytes = 0;        // PCM bytes the encoder takes at once
        std::vector<uint8_t> carry;   // the tail of the last read, short of a chunk
    };
    int CreateTempOutput(std::string& name);
    bool InitEncoder(const std::string& name, uint32_t& samples, uint32_t& bufferSize);
    bool WriteOutput(EncodeRun& run, uint32_t bytes);
    bool EncodePcm(EncodeRun& run, const uint8_t* pcm, size_t bytes);
    bool EncodeEntry(EncodeRun& run, const CPcmBufferQueue::Entry& entry);
    EncodeEnd EncodeReads(EncodeRun& run);
    EncodeEnd FlushEncoder(EncodeRun& run);

    std::thread m_hReaderThread, m_hEncoderThread;
    int m_nKbps = 0;
    int m_bVbr = 0;
    std::string m_csOutputPath;
    CAudioEncoder* m_pEncoder = nullptr;
    CCdDrive* m_pDrive = nullptr;
    int m_nTrack = 0;
    uint64_t m_dwTotalBytes = 0;
    CPcmBufferQueue m_Queue;
    std::shared_ptr<IRipFileOps> m_ops;

    mutable std::mutex m_lock;  // guards the three below and m_csTempPath
    std::condition_variable m_cv;
    bool m_bStop = false;
    bool m_bReaderDone = false;
    bool m_bReadFailed = false;
    std::string m_csTempPath;

    std::atomic<int> m_nState{RIPSTATE_NEW};
    std::atomic<float> m_fProgress{0};  // per mille
    std::atomic<bool> m_bAbort{false};
};

}  // namespace cdrip
