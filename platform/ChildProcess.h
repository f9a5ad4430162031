#pragma once
// A child program with pipes, started from an argument vector (never through a shell).
//
// The child gets pipes for the streams asked for and /dev/null for the others; it inherits no other
// descriptor of ours. Standard error can share the output pipe, so both arrive interleaved in one stream.
//
// Threads: one thread may write to standard input while another reads the output and a third waits,
// terminates or kills; each stream has its own lock. Reading one stream from two threads at once is not
// supported (the line buffer is per stream).
#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ChildProcess {
public:
    // Pipes to open (bit set).
    enum Pipes : unsigned {
        NoPipes = 0,
        PipeStdin = 1,
        PipeStdout = 2,
        PipeStderr = 4,
        // Standard error goes into the standard output pipe (needs PipeStdout; PipeStderr is then ignored).
        MergeStderr = 8,
        // The child leads a process group of its own; Terminate and Kill signal the whole group, and a
        // child that touches a terminal never stops the program's job.
        NewProcessGroup = 16,
        // The child is killed when the thread that started it ends, so it never outlives the program (a
        // child started after the program went never runs). The starting thread must outlive the child.
        DieWithParent = 32,
    };
    enum class Stream { Stdout, Stderr };
    enum class ReadStatus { Data, Eof, Timeout, Error };

    ChildProcess();
    // Kills and reaps a child that still runs.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program` (an absolute path) with `args` as argv[1..]; argv[0] is `program`.
    // False with ErrorText() set when the program cannot be started (missing, not executable, bad path).
    // A ChildProcess starts at most one child.
    bool Start(const std::string& program, const std::vector<std::string>& args, unsigned pipes);

    const std::string& ErrorText() const { return m_error; }
    // The errno of a failed start (ENOENT for a missing program), 0 otherwise.
    int StartErrno() const { return m_startErrno; }
    pid_t Pid() const { return m_pid; }
    bool Started() const { return m_pid > 0; }

    // Reads what is there, at most `max` bytes, appended to `out`. Waits up to `timeout` for data
    // (a negative timeout waits without a limit). Eof once the child's end is closed and drained.
    ReadStatus Read(Stream stream, std::string& out, size_t max, std::chrono::milliseconds timeout);

    // Reads one line, ended by '\n', '\r' or "\r\n" (progress lines end with '\r'), without its end.
    // At the end of the stream a last unterminated line is returned as Data, then Eof.
    ReadStatus ReadLine(Stream stream, std::string& line, std::chrono::milliseconds timeout);

    // Reads both pipes (those that were opened) to their end; false when `timeout` passed first.
    bool ReadAll(std::string& out, std::string& err, std::chrono::milliseconds timeout);

    // Writes all of `data` to the child's standard input. False when the child closed it (no SIGPIPE
    // reaches us) or no input pipe exists.
    bool Write(std::string_view data);
    // Closes our end of standard input; the child reads end of file.
    void CloseStdin();

    // Waits up to `timeout` (negative: no limit) for the child to end and reaps it. True when it ended.
    bool WaitForExit(std::chrono::milliseconds timeout);
    // True while the child has not ended (reaps it when it has).
    bool IsRunning();

    // Asks the child to end (SIGTERM) / ends it (SIGKILL); its whole group with NewProcessGroup.
    // Nothing once it has been reaped.
    void Terminate();
    void Kill();
    // SIGTERM, up to `grace` for it to end, then SIGKILL; always reaps. True when it ended within `grace`.
    bool Stop(std::chrono::milliseconds grace);

    // After the child ended: its exit code, or 128 + signal when a signal ended it; -1 before.
    int ExitCode() const;
    // The signal that ended the child, 0 when it exited by itself.
    int TermSignal() const;

private:
    struct Pipe {
        std::mutex mutex;
        int fd = -1;
        std::string pending;     // read but not yet returned as a line
        bool lastWasCr = false;  // a '\r' ended the last line: a following '\n' belongs to it
        bool eof = false;
    };
    Pipe& PipeFor(Stream stream) { return stream == Stream::Stdout ? m_out : m_err; }
    static ReadStatus ReadInto(Pipe& p, std::string& out, size_t max, std::chrono::milliseconds timeout);
    bool TryReap(bool block);  // m_stateMutex held
    void ReapInBackground();
    void CloseAll();

    std::string m_error;
    int m_startErrno = 0;
    pid_t m_pid = -1;
    int m_pidfd = -1;
    bool m_group = false;

    mutable std::mutex m_stateMutex;
    bool m_reaped = false;
    int m_status = 0;

    std::mutex m_inMutex;
    int m_inFd = -1;
    Pipe m_out;
    Pipe m_err;
};

}  // namespace platform
