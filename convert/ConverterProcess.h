#pragma once
// Running the converter (ffmpeg) as a child process and reading its output until it ends.
//
// At most two runs at once; a third waits for a place (and gives up on its stop token or closing).
// Every run has its own child, pipe and parsing state. A stop ends the child (SIGTERM to its group,
// SIGKILL after 2 s). Runs never happen on the GUI thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <semaphore>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "convert/OutputParser.h"
#include "convert/VideoInfo.h"

namespace platform {
class Event;
class ChildProcess;
}  // namespace platform

namespace convert {

// Result codes of a run.
inline constexpr int kRunOk = 0;             // the child closed its output
inline constexpr int kRunStopped = -1;       // stop token or closing; the child was ended
inline constexpr int kRunNotStarted = -2;    // converter missing, not executable, pipe or spawn failure
inline constexpr int kRunDiskFull = -3;      // the watched folder's disk is full; the child was ended
inline constexpr int kRunDecodeFailed = -4;  // the input cannot be decoded; the child was ended
inline constexpr int kRunNoVideo = -5;       // a video run's input holds no video stream; the child was ended

// Free bytes of the file system holding `folder`; false when it cannot be asked.
using FreeSpaceFunction = std::function<bool(const std::string& folder, uint64_t& freeBytes)>;
bool StatvfsFreeSpace(const std::string& folder, uint64_t& freeBytes);

struct RunOptions {
    const platform::Event* stop = nullptr;  // the job's stop token (may be null: never set)
    std::string spaceFolder;                // folder whose free space is watched; empty: none
    ProgressParams progress;                // progress.progress set: a progress run that shows status
    VideoInfo* collect = nullptr;           // probe: the whole output is parsed into it at the end
    bool needsVideo = false;                // the run ends (kRunNoVideo) when the input has no video stream
    // Called once, on the run's thread, with the output that came before the first line about the
    // outputs ("Stream mapping:" or "Output #"): the input's description, as a probe prints it.
    std::function<void(std::string_view)> onInputDescribed;
};

struct RunReport {
    int result = kRunOk;
    int exitCode = -1;          // the child's exit status (128 + signal), -1 when none
    bool outputEmpty = false;   // "Output file is empty, nothing was encoded"
    bool noSpace = false;       // "No space left on device"
    int64_t mediaDuration = 0;  // seconds, as the run read them
    int durationFraction = 0;
    int64_t lastTime = 0;
    int decodeFailures = 0;
    std::string tail;  // the last few KB of output, for diagnostics
};

// Where the read loop gets the child's output from; the real one reads the child's pipe.
class OutputSource {
public:
    enum class Status { Data, Eof, Timeout, Error };
    virtual ~OutputSource() = default;
    // Appends at most `max` bytes to `out`; waits up to `timeout` for them.
    virtual Status Read(std::string& out, size_t max, std::chrono::milliseconds timeout) = 0;
    // Ends the child.
    virtual void End() = 0;
};

// The read loop: parses each piece, watches free space, decoding failures, the stop token and the
// closing flag (checked at least every 100 ms, also while the child is silent).
RunReport ReadConverterOutput(OutputSource& source, const RunOptions& options, const FreeSpaceFunction& freeSpace,
                              const std::atomic<bool>* closing = nullptr);

class ConverterRunner {
public:
    // `program`: absolute path of the converter; empty when none was found (every run gives -2).
    explicit ConverterRunner(std::string program);
    ~ConverterRunner();

    // "ffmpeg" beside the program when it is there and executable, else the first on PATH; empty when none.
    static std::string FindConverter(const std::string& appFolder);

    const std::string& Program() const { return m_program; }

    // Any thread but the GUI thread. Runs the converter with `args` (argv[1..]).
    RunReport Run(const std::vector<std::string>& args, const RunOptions& options);

    // Close sequence: no new runs start, every live child is ended (SIGTERM, SIGKILL after `grace`).
    void EndAll(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));
    // Runs between taking and giving back a place.
    int RunningConverters() const { return m_running.load(); }
    // Tests: replaces the free-space query.
    void SetFreeSpaceFunction(FreeSpaceFunction fn) { m_freeSpace = std::move(fn); }

private:
    bool AcquirePlace(const platform::Event* stop);

    std::string m_program;
    std::counting_semaphore<2> m_places{2};
    std::atomic<int> m_running{0};
    std::atomic<bool> m_closing{false};
    FreeSpaceFunction m_freeSpace = StatvfsFreeSpace;
    std::mutex m_liveMutex;
    std::set<platform::ChildProcess*> m_live;
};

}  // namespace convert
