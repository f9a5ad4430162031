/*
 * Rips one track with two threads: a reader pulls sectors from the drive into a bounded queue, and
 * an encoder thread takes them out, cuts them to the encoder's chunk size and writes the result to
 * a temporary file. Only a complete rip is renamed to the output path; any other end removes the
 * temporary. The stop and reader flags and the temporary's name are shared under m_lock, and m_cv
 * wakes both threads. The encoder thread owns the ending: it stops and joins the reader, settles
 * the file and publishes the final state last.
 */
#include "cdrip/Ripper.h"

#include "cdrip/AudioEncoder.h"
#include "cdrip/CdDrive.h"
#include "platform/FdIo.h"
#include "platform/StaleTemps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace cdrip {

namespace {

// Two seconds of audio at 75 frames a second; with ten reads queued the reader is at most some
// twenty seconds ahead.
constexpr int kReadFrames = 150;
constexpr int kQueueBound = 10;

mode_t CurrentUmask()
{
    // umask() can only be read by setting it, which would briefly change the mask for every
    // thread, so the value is taken from /proc. It is octal there; 022 stands in when the line is
    // not found.
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtol(line.c_str() + 6, nullptr, 8));
    return 022;
}

}  // namespace

void RemoveKilledRipTracks(const std::string& folder)
{
    // The same pattern whose prefix CreateTempOutput gives its temporaries.
    static constexpr platform::TempPattern kRipTemps[] = {platform::kRipTemp};
    platform::RemoveStaleTempsBelow(folder, kRipTemps, 1);
}

int CreateDirectoryRecursive(const std::string& path)
{
    std::error_code ec;
    // The error is not looked at: what counts is whether a directory is there afterwards, so an
    // existing one is a success.
    std::filesystem::create_directories(path, ec);
    return std::filesystem::is_directory(path, ec) ? 1 : 0;
}

ssize_t IRipFileOps::Write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }
int IRipFileOps::Sync(int fd) { return ::fsync(fd); }
int IRipFileOps::Close(int fd) { return ::close(fd); }

void CPcmBufferQueue::Push(Entry entry)
{
    // The queue has a mutex of its own, apart from the ripper's. GetCount is called with the
    // ripper's lock held, so the order is ripper first, then queue. The queue itself sets no
    // bound; the reader keeps it.
    std::lock_guard<std::mutex> lock(m_lock);
    m_entries.push_back(std::move(entry));
}

bool CPcmBufferQueue::Pop(Entry& entry)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Does not wait: an empty queue returns false at once and leaves `entry` alone.
    if (m_entries.empty())
        return false;
    entry = std::move(m_entries.front());
    m_entries.pop_front();
    return true;
}

int CPcmBufferQueue::GetCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<int>(m_entries.size());
}

void CPcmBufferQueue::Drain()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_entries.clear();
}

CCdRipper::CCdRipper() : m_ops(std::make_shared<IRipFileOps>()) {}

CCdRipper::~CCdRipper() { Stop(); }

void CCdRipper::SignalStop()
{
    {
        // Set under the lock, so that a thread which has just tested the flag cannot miss the
        // wake-up before it sleeps.
        std::lock_guard<std::mutex> lock(m_lock);
        m_bStop = true;
    }
    m_cv.notify_all();
}

bool CCdRipper::StopSignalled()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bStop;
}

void CCdRipper::Stop()
{
    SignalStop();
    // The encoder goes first because it joins the reader itself, and two threads must not join the
    // same one. For the same reason this cannot be called from the encoder thread, which would
    // join itself.
    if (m_hEncoderThread.joinable())
        m_hEncoderThread.join();
    // The encoder thread joins the reader before it ends; a reader without an encoder is joined here.
    if (m_hReaderThread.joinable())
        m_hReaderThread.join();
}

std::string CCdRipper::TempPath() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_csTempPath;
}

int CCdRipper::Start(int track, CCdDrive* drive, CAudioEncoder* encoder, const std::string& path, int kbps, int vbr)
{
    m_bAbort = false;
    m_bVbr = vbr;
    if (track <= 0 || !drive || !encoder || path.empty() || track > drive->GetTrackCount())
        return 0;
    // Ends an earlier rip before the fields its threads read are changed. Its unread buffers are
    // then drained, or they would open the new track.
    Stop();
    m_Queue.Drain();
    m_nTrack = track;
    m_pDrive = drive;
    m_pEncoder = encoder;
    m_csOutputPath = path;
    m_nKbps = kbps;
    m_fProgress = 0;
    // The whole that progress is measured against; a negative length counts as none.
    m_dwTotalBytes = static_cast<uint64_t>(std::max(0, drive->GetTrack(track - 1).m_nLengthFrames)) * kFrameBytes;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bStop = false;
        m_bReaderDone = false;
        m_bReadFailed = false;
        m_csTempPath.clear();
    }
    // Set before the threads exist, so it cannot overwrite a state that the encoder thread has
    // already published.
    m_nState = RIPSTATE_STARTED;
    try {
        m_hReaderThread = std::thread([this] { ReaderThread(); });
        m_hEncoderThread = std::thread([this] { EncoderThread(); });
    } catch (const std::system_error&) {
        // The reader may already be running when the second thread cannot be made; this stops and
        // joins it.
        Stop();
        m_nState = RIPSTATE_CREATE_FAILED;
        return 0;
    }
    return 1;
}

void CCdRipper::ReaderThread()
{
    const CCdTrack track = m_pDrive->GetTrack(m_nTrack - 1);
    // The track's start counts the lead-in, the sector numbers of ReadSectors do not.
    const int first = track.m_nStartFrame - kLeadInFrames;
    bool failed = false;
    for (int pos = 0; pos < track.m_nLengthFrames; pos += kReadFrames) {
        {
            std::unique_lock<std::mutex> lock(m_lock);
            while (!m_bStop && m_Queue.GetCount() >= kQueueBound)
                m_cv.wait_for(lock, std::chrono::milliseconds(50));
            if (m_bStop)
                break;
        }
        // The last read takes what is left: 400 frames are read as 150, 150 and 100.
        const int count = std::min(kReadFrames, track.m_nLengthFrames - pos);
        std::unique_ptr<uint8_t[]> buffer;
        const int got = m_pDrive->ReadSectors(first + pos, count, buffer);
        // A short read fails the track and its data is dropped, so no gap can pass into the MP3
        // unnoticed.
        if (got < count * kFrameBytes) {
            failed = true;
            break;
        }
        m_Queue.Push({static_cast<uint32_t>(got), std::move(buffer)});
        m_cv.notify_all();
        if (StopSignalled())
            break;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Both flags change under one lock, after the last push. An encoder that sees the reader
        // done therefore also sees whether it failed, and an empty queue then means that nothing
        // more comes.
        m_bReaderDone = true;
        m_bReadFailed = failed;
    }
    m_cv.notify_all();
}

void CCdRipper::JoinReader()
{
    if (m_hReaderThread.joinable())
        m_hReaderThread.join();
}

int CCdRipper::Finish(int state, int fd)
{
    const std::string temp = TempPath();
    // A copy of the descriptor keeps the temporary locked until it is renamed or gone.
    const int hold = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (state == RIPSTATE_DONE) {
        // The temporary was made with 0600; the finished file gets the usual mode, 0644 under a
        // umask of 022.
        const mode_t mode = 0666 & ~CurrentUmask();
        // Synced before the rename, so the final name does not appear ahead of the data. Each
        // branch closes `fd` exactly once, and a failing close counts as a failed write because an
        // error may show only there.
        if (fchmod(fd, mode) != 0 || m_ops->Sync(fd) != 0) {
            m_ops->Close(fd);
            state = RIPSTATE_WRITE_FAILED;
        } else if (m_ops->Close(fd) != 0) {
            state = RIPSTATE_WRITE_FAILED;
        } else if (std::rename(temp.c_str(), m_csOutputPath.c_str()) != 0) {
            state = RIPSTATE_WRITE_FAILED;
        }
    } else if (fd >= 0) {
        m_ops->Close(fd);
    }
    if (state != RIPSTATE_DONE && !temp.empty())
        ::unlink(temp.c_str());
    if (hold >= 0)
        ::close(hold);
    return state;
}

// Makes the output's folder and the temporary file in it, noted as the rip's temporary. Its descriptor, or
// -1 when either cannot be made.
int CCdRipper::CreateTempOutput(std::string& name)
{
    // The temporary lies in the output's own folder, so the later rename stays within one file
    // system and replaces an old file in one step. A path without a folder is refused.
    const std::filesystem::path out(m_csOutputPath);
    const std::string folder = out.parent_path().string();
    if (folder.empty() || !CreateDirectoryRecursive(folder))
        return -1;
    const int fd = platform::CreateTempIn(folder, platform::kRipTemp.prefix, "", 0600, name);
    if (fd < 0)
        return -1;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_csTempPath = name;
    }
    return fd;
}

// Tags the track and starts the encoder on the temporary `name`; false when it cannot encode.
bool CCdRipper::InitEncoder(const std::string& name, uint32_t& samples, uint32_t& bufferSize)
{
    const CCdTrack& track = m_pDrive->GetTrack(m_nTrack - 1);
    CAudioTag tag;
    tag.m_csTitle = track.m_csLabel;
    tag.m_csArtist = m_pDrive->Artist();
    tag.m_csAlbum = m_pDrive->Album();
    tag.m_csGenre = m_pDrive->Genre();
    tag.m_csYear = m_pDrive->Year();
    tag.m_nTrack = track.m_nNumber;
    tag.m_csOutputPath = name;

    m_pEncoder->SetBitrate(m_nKbps, m_bVbr, 320);
    // Zero samples would make the chunk size 0, and the loop in EncodeEntry would never advance.
    return m_pEncoder->Init(tag, samples, bufferSize) == 0 && samples != 0 && bufferSize != 0;
}

bool CCdRipper::WriteOutput(EncodeRun& run, uint32_t bytes)
{
    // The encoder may take a chunk and give nothing back yet; that is no error. A short write is
    // one and is not retried.
    if (bytes == 0)
        return true;
    return m_ops->Write(run.fd, run.output.data(), bytes) == static_cast<ssize_t>(bytes);
}

bool CCdRipper::EncodePcm(EncodeRun& run, const uint8_t* pcm, size_t bytes)
{
    uint32_t n = 0;
    // Counted in 16-bit samples over both channels: 4,608 bytes are 2,304 samples.
    if (m_pEncoder->EncodeChunk(static_cast<uint32_t>(bytes / 2), reinterpret_cast<const int16_t*>(pcm),
                                run.output.data(), n) != 0)
        return false;
    return WriteOutput(run, n);
}

// Encodes one read in whole chunks: the carried tail of the last read is completed first, and a tail
// shorter than a chunk is carried to the next. False when an encode or write failed.
bool CCdRipper::EncodeEntry(EncodeRun& run, const CPcmBufferQueue::Entry& entry)
{
    bool ok = true;
    size_t pos = 0;
    const uint8_t* data = entry.data.get();
    if (!run.carry.empty()) {
        // With chunks of 4,608 bytes a read of 352,800 gives 76 chunks and carries 2,592. The next
        // read first gives 2,016 to complete that chunk. If the read is too short to fill it, all
        // of it is taken and the loop below does not run, so the carry is not overwritten.
        const size_t take = std::min(run.chunkBytes - run.carry.size(), static_cast<size_t>(entry.bytes));
        run.carry.insert(run.carry.end(), data, data + take);
        pos = take;
        if (run.carry.size() == run.chunkBytes) {
            if (!EncodePcm(run, run.carry.data(), run.carry.size()))
                ok = false;
            run.carry.clear();
        }
    }
    while (ok && pos < entry.bytes) {
        if (entry.bytes - pos < run.chunkBytes) {
            run.carry.assign(data + pos, data + entry.bytes);
            break;
        }
        if (!EncodePcm(run, data + pos, run.chunkBytes))
            ok = false;
        pos += run.chunkBytes;
    }
    return ok;
}

// Encodes the reads as they come until the reader is done, a stop is signalled or a write fails.
CCdRipper::EncodeEnd CCdRipper::EncodeReads(EncodeRun& run)
{
    uint64_t done = 0;
    for (;;) {
        // An abort is only polled here, so it is noticed after the entry in hand or the 10 ms
        // wait.
        if (m_bAbort)
            SignalStop();
        CPcmBufferQueue::Entry entry;
        bool stop = false, readerDone = false, readFailed = false;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_cv.wait_for(lock, std::chrono::milliseconds(10),
                          [&] { return m_bStop || m_Queue.GetCount() > 0 || m_bReaderDone; });
            stop = m_bStop;
            readerDone = m_bReaderDone;
            readFailed = m_bReadFailed;
        }
        // Tested before the queue, so a stop drops the reads still waiting.
        if (stop)
            return EncodeEnd::Cancelled;
        if (m_Queue.Pop(entry)) {
            m_cv.notify_all();  // room for the reader
            const bool ok = EncodeEntry(run, entry);
            done += entry.bytes;
            m_fProgress =
                m_dwTotalBytes ? static_cast<float>(static_cast<double>(done) / m_dwTotalBytes * 1000.0) : 1000.0f;
            if (!ok)
                return EncodeEnd::WriteError;
            continue;
        }
        // Reached only with the queue empty: reads made before a failure are still encoded first.
        if (readerDone)
            return readFailed ? EncodeEnd::ReadFailed : EncodeEnd::Complete;
    }
}

// After the last read: the carried tail and the encoder's last frames written, unless the rip was aborted.
CCdRipper::EncodeEnd CCdRipper::FlushEncoder(EncodeRun& run)
{
    // An empty track brings no reads, so EncodeReads never moved the progress.
    if (m_dwTotalBytes == 0)
        m_fProgress = 1000.0f;
    EncodeEnd end = EncodeEnd::Complete;
    if (!m_bAbort && !run.carry.empty() && !EncodePcm(run, run.carry.data(), run.carry.size()))
        end = EncodeEnd::WriteError;
    uint32_t n = 0;
    if (end == EncodeEnd::Complete && !m_bAbort &&
        (m_pEncoder->Finish(run.output.data(), n) != 0 || !WriteOutput(run, n)))
        end = EncodeEnd::WriteError;
    // An abort during the flush turns a complete rip into a cancelled one, so Finish removes the
    // file; an earlier write error keeps its own result.
    if (end == EncodeEnd::Complete && m_bAbort)
        end = EncodeEnd::Cancelled;
    return end;
}

void CCdRipper::EncoderThread()
{
    auto end = [&](int state) {
        // Without the signal a reader waiting on a full queue would never end, and the join would
        // hang.
        SignalStop();
        JoinReader();
        m_nState = state;
    };
    std::string name;
    const int fd = CreateTempOutput(name);
    if (fd < 0)
        return end(RIPSTATE_CREATE_FAILED);

    uint32_t samples = 0, bufferSize = 0;
    if (!InitEncoder(name, samples, bufferSize)) {
        SignalStop();
        JoinReader();
        m_nState = Finish(RIPSTATE_INIT_FAILED, fd);
        return;
    }
    m_nState = RIPSTATE_ENCODING;
    EncodeRun run;
    run.fd = fd;
    run.output.resize(bufferSize);
    // The encoder asks for a number of 16-bit samples; the reads are cut in bytes.
    run.chunkBytes = static_cast<size_t>(samples) * 2;
    run.carry.reserve(run.chunkBytes);

    EncodeEnd kind = EncodeReads(run);
    if (kind == EncodeEnd::Complete)
        kind = FlushEncoder(run);
    m_pEncoder->Close();
    SignalStop();
    JoinReader();
    int state = RIPSTATE_DONE;
    switch (kind) {
    case EncodeEnd::Complete:
        state = RIPSTATE_DONE;
        break;
    case EncodeEnd::Cancelled:
        state = RIPSTATE_CANCELLED;
        break;
    case EncodeEnd::ReadFailed:
        state = RIPSTATE_READ_FAILED;
        break;
    default:
        state = RIPSTATE_WRITE_FAILED;
        break;
    }
    // Published after the file is renamed or removed, so whoever sees a final state finds the disk
    // settled.
    m_nState = Finish(state, fd);
}

}  // namespace cdrip
