/*
 * Runs the converter as a child process and turns its text output into a RunReport, while watching
 * for a stop, a full disk and input that fails to decode. Run takes a place, starts the child,
 * hands its pipe to ReadConverterOutput through ChildSource, then waits for the exit and adds the
 * exit code. The read loop sees only an OutputSource, so it depends on no process details. m_live,
 * guarded by m_liveMutex, lets EndAll reach children started on other threads. Once EndAll has set
 * m_closing it stays set, and the runner starts nothing more.
 */
#include "convert/ConverterProcess.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "platform/ChildProcess.h"
#include "platform/Event.h"
#include "platform/MessageBox.h"
#include "platform/UiBridge.h"

namespace convert {

using namespace std::chrono_literals;

namespace {

constexpr size_t kReadSize = 511;
constexpr size_t kTailKeep = 8192;
constexpr size_t kHeadLimit = 1 << 20;
constexpr auto kPollStep = 100ms;
constexpr uint64_t kLowSpace = 100000;
constexpr uint64_t kFourGiB = 0x100000000ULL;

bool IsExecutableFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Either pointer may be null, which counts as not set; the program-wide closing flag is asked in
// every case.
bool StopRequested(const RunOptions& options, const std::atomic<bool>* closing)
{
    return (options.stop && options.stop->IsSet()) || (closing && closing->load()) || platform::UiBridge::IsClosing();
}

class ChildSource : public OutputSource {
public:
    explicit ChildSource(platform::ChildProcess& child) : m_child(child) {}
    Status Read(std::string& out, size_t max, std::chrono::milliseconds timeout) override
    {
        switch (m_child.Read(platform::ChildProcess::Stream::Stdout, out, max, timeout)) {
        case platform::ChildProcess::ReadStatus::Data:
            return Status::Data;
        case platform::ChildProcess::ReadStatus::Eof:
            return Status::Eof;
        case platform::ChildProcess::ReadStatus::Timeout:
            return Status::Timeout;
        default:
            return Status::Error;
        }
    }
    void End() override { m_child.Stop(2000ms); }

private:
    platform::ChildProcess& m_child;
};

}  // namespace

// Uses f_bavail, the blocks open to ordinary users, so space reserved for root does not count as
// free. On failure freeBytes is left untouched.
bool StatvfsFreeSpace(const std::string& folder, uint64_t& freeBytes)
{
    struct statvfs vfs {};
    if (folder.empty() || ::statvfs(folder.c_str(), &vfs) != 0)
        return false;
    freeBytes = static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
    return true;
}

RunReport ReadConverterOutput(OutputSource& source, const RunOptions& options, const FreeSpaceFunction& freeSpace,
                              const std::atomic<bool>* closing)
{
    ProgressParams params = options.progress;
    // A probe must not move the progress bar, so the pointer is dropped from this local copy of
    // the parameters; the caller's options stay as they were.
    if (options.collect)
        params.progress = nullptr;
    // Only a run whose progress base is 0 resets the bar; one with a higher base leaves the value
    // reached so far.
    if (params.progress && params.llProgressBase == 0)
        params.progress->store(0.0f);
    ProgressState state(params);
    RunReport report;
    std::string all;
    // Starting at 1 makes the first piece of output trigger a free-space query.
    int countdown = 1;

    auto finish = [&](int result) {
        state.Finish();
        report.result = result;
        report.outputEmpty = state.m_bOutputEmpty;
        report.noSpace = state.m_bNoSpace;
        report.mediaDuration = state.m_llMediaDuration;
        report.durationFraction = state.m_iDurationFraction;
        report.lastTime = state.m_llLastTime;
        report.decodeFailures = state.m_iDecodeFailures;
        return report;
    };
    // For runs cut short: the child is ended first, then the report is filled. A normal end of
    // output calls finish directly.
    auto end = [&](int result) {
        source.End();
        return finish(result);
    };

    // The output before the first line about the outputs, while a caller waits for it.
    std::string head;
    bool described = !options.onInputDescribed;
    auto watchHead = [&](const std::string& piece) {
        // A marker can be split between two reads, so the search backs up 16 bytes into the old
        // text. The longest marker is 16 bytes including its newline, so at most 15 of them can
        // lie there.
        const size_t from = head.size() > 16 ? head.size() - 16 : 0;
        head.append(piece);
        for (const char* marker : {"\nStream mapping:", "\nOutput #"}) {
            const size_t at = head.find(marker, from);
            if (at != std::string::npos) {
                described = true;
                // The view includes the newline before the marker and points into head, which is
                // cleared right afterwards, so the callback must copy whatever it wants to keep.
                options.onInputDescribed(std::string_view(head).substr(0, at + 1));
                head.clear();
                head.shrink_to_fit();
                return;
            }
        }
        if (head.size() > kHeadLimit) {
            // No description in sight: the caller learns nothing from this run.
            described = true;
            head.clear();
            head.shrink_to_fit();
        }
    };

    std::string piece;
    for (;;) {
        if (StopRequested(options, closing))
            return end(kRunStopped);
        piece.clear();
        const OutputSource::Status status = source.Read(piece, kReadSize, kPollStep);
        if (status == OutputSource::Status::Timeout)
            continue;
        if (status != OutputSource::Status::Data) {
            // End of output; a read error also ends it. A child ended by a stop is no normal end.
            if (StopRequested(options, closing))
                return end(kRunStopped);
            // Reached only when the output ends without a stop, so m_bDone is not set here for a
            // probe that was cut short.
            if (options.collect) {
                ParseMediaInfo(all, *options.collect);
                options.collect->m_bDone = 1;
            }
            if (params.repaint)
                params.repaint();
            // kRunOk says only that the output ended; whether the converter itself succeeded has
            // to be read from exitCode.
            return finish(kRunOk);
        }
        report.tail.append(piece);
        // Trimming waits until the tail passes 16384 bytes and then keeps the last 8192, so the
        // text is not shifted on every read.
        if (report.tail.size() > 2 * kTailKeep)
            report.tail.erase(0, report.tail.size() - kTailKeep);
        if (options.collect)
            all.append(piece);
        if (!described)
            watchHead(piece);
        state.Feed(piece);
        if (state.m_bNoSpace)
            return end(kRunDiskFull);
        if (options.needsVideo && state.m_bNoVideoInput)
            return end(kRunNoVideo);
        // The countdown is in pieces of output, not in time. With 50000 bytes free the next piece
        // queries again, with 1 GiB free the tenth does, and from 4 GiB up the hundredth. If the
        // query fails, the value stays 2 and the second piece from now retries.
        if (!options.spaceFolder.empty() && --countdown <= 0) {
            countdown = 2;
            uint64_t free = 0;
            if (freeSpace && freeSpace(options.spaceFolder, free)) {
                if (free == 0)
                    return end(kRunDiskFull);
                countdown = free < kLowSpace ? 1 : free < kFourGiB ? 10 : 100;
            }
        }
        // Ten failures are tolerated; the eleventh ends the run.
        if (state.m_iDecodeFailures > 10)
            return end(kRunDecodeFailed);
    }
}

ConverterRunner::ConverterRunner(std::string program) : m_program(std::move(program)) {}

ConverterRunner::~ConverterRunner() { EndAll(); }

std::string ConverterRunner::FindConverter(const std::string& appFolder)
{
    if (!appFolder.empty()) {
        std::string beside = appFolder + (appFolder.back() == '/' ? "" : "/") + "ffmpeg";
        // With a relative appFolder this candidate is skipped and the search goes on to PATH.
        if (beside.front() == '/' && IsExecutableFile(beside))
            return beside;
    }
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        size_t colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (dir.empty() || dir.front() != '/')
            continue;  // relative entries would depend on the current folder
        std::string candidate = std::string(dir) + (dir.back() == '/' ? "" : "/") + "ffmpeg";
        if (IsExecutableFile(candidate))
            return candidate;
    }
    return {};
}

// Waits in 50 ms slices so that a stop or closing is noticed while both places are taken. After
// true, the caller owes m_places a release.
bool ConverterRunner::AcquirePlace(const platform::Event* stop)
{
    for (;;) {
        if ((stop && stop->IsSet()) || m_closing.load() || platform::UiBridge::IsClosing())
            return false;
        if (m_places.try_acquire_for(50ms))
            return true;
    }
}

RunReport ConverterRunner::Run(const std::vector<std::string>& args, const RunOptions& options)
{
    RunReport report;
    if (!AcquirePlace(options.stop)) {
        report.result = kRunStopped;
        return report;
    }
    ++m_running;
    // Gives the place back on every return path. It is declared before the child and so destroyed
    // after it: the place frees up only once the child object is gone. The count drops before the
    // release, so it never exceeds the number of places.
    struct Release {
        ConverterRunner* r;
        ~Release()
        {
            --r->m_running;
            r->m_places.release();
        }
    } release{this};

    platform::ChildProcess child;
    // The child lives within this call: it dies with this thread, so never outlives the program.
    const unsigned pipes = platform::ChildProcess::PipeStdout | platform::ChildProcess::MergeStderr |
                           platform::ChildProcess::NewProcessGroup | platform::ChildProcess::DieWithParent;
    bool started = false;
    {
        // The closing check, the start and the insert share one lock. EndAll sets m_closing before
        // taking it, so either this run sees the flag or EndAll finds the child in m_live.
        std::lock_guard lock(m_liveMutex);
        if (!m_closing.load() && !m_program.empty() && (started = child.Start(m_program, args, pipes)))
            m_live.insert(&child);
    }
    if (!started) {
        if (m_closing.load()) {
            report.result = kRunStopped;
            return report;
        }
        report.result = kRunNotStarted;
        // Only a progress run shows the box; a probe reports the failure through its result alone.
        if (options.progress.progress && !options.collect)
            platform::ShowMessageBox("Failed to execute video conversion component!! Please re-install.",
                                     platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return report;
    }
    if (options.progress.repaint)
        options.progress.repaint();

    ChildSource source(child);
    report = ReadConverterOutput(source, options, m_freeSpace, &m_closing);
    // The output is closed; the child ends on its own, or is ended when it lingers.
    if (!child.WaitForExit(5000ms))
        child.Stop(2000ms);
    report.exitCode = child.ExitCode();
    {
        // The child leaves the set before it is destroyed, so EndAll never follows a dangling
        // pointer.
        std::lock_guard lock(m_liveMutex);
        m_live.erase(&child);
    }
    return report;
}

void ConverterRunner::EndAll(std::chrono::milliseconds grace)
{
    m_closing = true;
    {
        std::lock_guard lock(m_liveMutex);
        for (platform::ChildProcess* c : m_live)
            c->Terminate();
    }
    const auto deadline = std::chrono::steady_clock::now() + grace;
    for (;;) {
        {
            std::lock_guard lock(m_liveMutex);
            if (m_live.empty())
                return;
            if (std::chrono::steady_clock::now() >= deadline) {
                for (platform::ChildProcess* c : m_live)
                    c->Kill();
                return;
            }
        }
        // Sleeps with the lock released, because Run needs it to remove its child, and that
        // removal is what ends this wait early.
        std::this_thread::sleep_for(20ms);
    }
}

}  // namespace convert
