/*
 * Starts a child with fork and execve, moves bytes through its pipes under poll deadlines, and
 * collects its end once. A start that fails in the child sends an errno back over a report pipe,
 * so Start itself can return the failure. Bytes read past the end of a line wait in `pending` for
 * the next read of that stream. m_stateMutex guards the end of the child: once m_reaped is set no
 * signal is sent, because the pid may by then belong to another process. The stream locks are
 * separate, so a blocked read or write does not hold up a kill or a wait.
 */
#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

extern char** environ;

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Milliseconds left until `deadline` for poll(): -1 waits without a limit.
int PollTimeout(bool unlimited, Clock::time_point deadline)
{
    if (unlimited)
        return -1;
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    // The cast above drops fractions, so 0.9 ms left counts as 0. With 0, poll still looks once
    // without waiting, and data that is already there is found even with a timeout of 0.
    if (left <= 0)
        return 0;
    // The cap of 1,000,000 ms keeps the cast to int from overflowing.
    return static_cast<int>(std::min<long long>(left, 1000 * 1000));
}

// Setting -1 makes a second call harmless; the cleanup paths rely on this when they close ends
// that were closed before.
void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Keeps our pipe ends clear of 0..2, so a parent that closed its own standard streams still hands the
// child the right descriptors.
bool MoveAboveStdio(int& fd)
{
    if (fd > 2)
        return true;
    // Takes the lowest free descriptor from 3 up and keeps close-on-exec, which a plain dup would
    // lose. The old descriptor is closed either way, and a failure leaves -1 in `fd`, which
    // CloseFd skips.
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    fd = moved;
    return moved >= 0;
}

bool MakePipe(int fds[2])
{
    // The flag is set as the pipe is made, so a fork in another thread cannot slip in between and
    // pass the ends on through its exec.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    if (MoveAboveStdio(fds[0]) && MoveAboveStdio(fds[1]))
        return true;
    CloseFd(fds[0]);
    CloseFd(fds[1]);
    return false;
}

int OpenPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    // The descriptor becomes readable when the process ends, which lets WaitForExit sleep in poll.
    // With -1 it falls back to short sleeps.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

std::string ErrnoText(int err)
{
    char buf[256];
    // This is the GNU form: the text may lie outside `buf`, so the returned pointer is what
    // counts.
    return ::strerror_r(err, buf, sizeof buf);
}

// Why `program` and `args` cannot make a command, null when they can.
const char* CommandFault(const std::string& program, const std::vector<std::string>& args)
{
    // A NUL inside the string would cut it at c_str(), and a different path from the one given
    // would be run.
    if (program.empty() || program[0] != '/' || program.find('\0') != std::string::npos)
        return "not an absolute path";
    for (const auto& a : args)
        if (a.find('\0') != std::string::npos)
            return "an argument contains a NUL byte";
    return nullptr;
}

// The child's streams that get a pipe of their own.
struct ChildStreams {
    bool in = false;
    bool out = false;
    bool merge = false;  // standard error into the output pipe
    bool err = false;
};

ChildStreams StreamsFor(unsigned pipes)
{
    ChildStreams s;
    s.in = pipes & ChildProcess::PipeStdin;
    s.out = pipes & ChildProcess::PipeStdout;
    // Merging needs an output pipe. PipeStdout, PipeStderr and MergeStderr together (14) give
    // `out` and `merge` without `err`; PipeStderr and MergeStderr alone (12) give just `err`.
    s.merge = s.out && (pipes & ChildProcess::MergeStderr);
    s.err = !s.merge && (pipes & ChildProcess::PipeStderr);
    return s;
}

// Both ends of the pipes made for a start; -1 where there is none.
struct ChildPipes {
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};

    // False with errno set when a pipe cannot be made.
    bool Make(const ChildStreams& s)
    {
        // Stops at the first failure and leaves the pipes made so far open, so the caller has to
        // run CloseAll.
        return (!s.in || MakePipe(in)) && (!s.out || MakePipe(out)) && (!s.err || MakePipe(err));
    }
    void CloseAll()
    {
        for (int* p : {in, out, err}) {
            CloseFd(p[0]);
            CloseFd(p[1]);
        }
    }
};

// In the forked child: the ends on 0..2, /dev/null for the streams without a pipe. Only calls that are safe
// between fork and exec.
bool PlaceStreams(const ChildStreams& s, const ChildPipes& p)
{
    auto null = [](int target, int flags) {
        const int fd = ::open("/dev/null", flags);
        // open takes the lowest free number, so it can land on `target` itself when that was
        // closed. It must then stay open; otherwise the extra descriptor is closed after the copy.
        return fd == target || (fd >= 0 && ::dup2(fd, target) == target && ::close(fd) == 0);
    };
    // dup2 clears close-on-exec on the copy, so 0..2 survive the exec while the original ends
    // close. This needs the ends to be above 2: dup2 onto the same number would leave the flag
    // set.
    const bool in = s.in ? ::dup2(p.in[0], 0) == 0 : null(0, O_RDONLY);
    const bool out = s.out ? ::dup2(p.out[1], 1) == 1 : null(1, O_WRONLY);
    const bool err = s.merge ? ::dup2(p.out[1], 2) == 2 : s.err ? ::dup2(p.err[1], 2) == 2 : null(2, O_WRONLY);
    return in && out && err;
}

// How a start is set up in the child before its exec.
struct ChildSetup {
    bool newGroup = false;
    bool dieWithParent = false;
    pid_t parent = 0;
    int lastFd = 0;   // highest descriptor to mark when close_range is missing
    int report = -1;  // the write end of the pipe that carries a failed exec's errno
};

// The forked child's part: no blocked signals and default handlers, whatever our threads set; its own
// group when asked; killed when the starting thread goes (and never started when it is already gone);
// nothing of ours beyond its standard streams. Never returns.
[[noreturn]] void RunChild(const ChildSetup& c, const ChildStreams& s, const ChildPipes& p, const char* program,
                           char* const* argv)
{
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Exec resets caught signals by itself but keeps ignored ones ignored, so a SIGPIPE ignored by
    // us would stay ignored in the new program.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP)
            ::sigaction(sig, &dfl, nullptr);
    // The death signal is set before the parent is compared. A parent that ended earlier sends no
    // signal but shows up as a changed getppid(); the other order would leave a gap between the
    // two.
    if (c.dieWithParent && (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != c.parent))
        ::_exit(127);
    // Holds the errno of the first step that failed; the steps after it are skipped and the value
    // goes to the report pipe.
    int err = 0;
    if (c.newGroup && ::setpgid(0, 0) != 0)
        err = errno;
    if (!err && !PlaceStreams(s, p))
        err = errno;
    if (!err) {
        // Every descriptor above 2 closes at exec: the report pipe stays open until then.
        if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0)
            for (int fd = 3; fd <= c.lastFd; ++fd)
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::execve(program, argv, environ);
        // Reached when execve failed, since a successful one does not return.
        err = errno;
    }
    while (::write(c.report, &err, sizeof err) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// Forks and execs `program` (no PATH search); 0 with `pid` set, or the errno of the step that failed.
int SpawnChild(const ChildSetup& setup, const ChildStreams& s, const ChildPipes& p, const std::string& program,
               char* const* argv, pid_t& pid)
{
    int report[2];
    if (!MakePipe(report))
        return errno;
    // Everything the child needs is worked out before the fork, because between fork and exec it
    // should keep to calls that are safe there.
    ChildSetup c = setup;
    c.parent = ::getpid();
    c.report = report[1];
    // An unknown limit (-1) becomes 1024, and a limit of 1,048,576 becomes 65536, which bounds the
    // child's fallback loop.
    c.lastFd = static_cast<int>(std::clamp<long>(::sysconf(_SC_OPEN_MAX), 1024, 65536));
    pid = ::fork();
    if (pid == 0)
        RunChild(c, s, p, program.c_str(), argv);
    // Saved at once, since the close that follows may change errno.
    const int forkErr = errno;
    // Our copy of the write end must go before the read below, or that read would never see end of
    // file after a successful exec.
    CloseFd(report[1]);
    if (pid < 0) {
        CloseFd(report[0]);
        return forkErr;
    }
    if (c.newGroup)
        ::setpgid(pid, pid);  // here too, so the group exists before we signal it
    int err = 0;
    ssize_t got;
    // Blocks until the child has made its exec or given up. A successful exec closes the write end
    // and read returns 0; a failed step delivers its errno, such as ENOENT.
    while ((got = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    CloseFd(report[0]);
    if (got <= 0)
        return 0;
    int status = 0;
    // The failed child is reaped here, so it leaves no zombie and the caller has no pid to care
    // for.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    return err ? err : EIO;
}

// argv for `program`: itself, then `args`, then null. The strings stay theirs.
std::vector<char*> MakeArgv(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

ChildProcess::ChildProcess() = default;

ChildProcess::~ChildProcess()
{
    // Started() stays true after the child was reaped. Kill then does nothing and WaitForExit
    // returns true at once.
    if (Started()) {
        Kill();
        if (!WaitForExit(milliseconds(5000)))
            ReapInBackground();
    }
    CloseAll();
}

void ChildProcess::CloseAll()
{
    {
        std::lock_guard lock(m_inMutex);
        CloseFd(m_inFd);
    }
    for (Pipe* p : {&m_out, &m_err}) {
        std::lock_guard lock(p->mutex);
        CloseFd(p->fd);
    }
    CloseFd(m_pidfd);
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args, unsigned pipes)
{
    // A failed start also uses the object up: m_startErrno stays set and refuses a second try.
    if (Started() || m_startErrno) {
        m_error = "a child process was already started";
        return false;
    }
    auto fail = [this, &program](int err, const std::string& why) {
        m_startErrno = err;
        m_error = "Cannot start \"" + program + "\": " + why;
        return false;
    };
    if (const char* why = CommandFault(program, args))
        return fail(EINVAL, why);

    const ChildStreams streams = StreamsFor(pipes);
    ChildPipes ends;
    if (!ends.Make(streams)) {
        int e = errno;
        ends.CloseAll();
        return fail(e, "cannot create pipes: " + ErrnoText(e));
    }

    std::vector<char*> argv = MakeArgv(program, args);
    ChildSetup setup;
    setup.newGroup = (pipes & NewProcessGroup) != 0;
    setup.dieWithParent = (pipes & DieWithParent) != 0;
    pid_t pid = -1;
    const int rc = SpawnChild(setup, streams, ends, program, argv.data(), pid);

    // The child holds its own copies of these ends. Keeping ours would hide the end of its output,
    // and writes to its input would not fail once it closed that.
    CloseFd(ends.in[0]);
    CloseFd(ends.out[1]);
    CloseFd(ends.err[1]);
    if (rc != 0) {
        ends.CloseAll();
        return fail(rc, ErrnoText(rc));
    }
    m_pid = pid;
    m_group = (pipes & NewProcessGroup) != 0;
    m_pidfd = OpenPidFd(pid);
    // From here the members own our ends. ChildPipes closes nothing by itself, so each descriptor
    // keeps one owner.
    m_inFd = ends.in[1];
    m_out.fd = ends.out[0];
    m_err.fd = ends.err[0];
    // Our ends never block on read: poll decides when to read.
    for (int fd : {m_out.fd, m_err.fd})
        if (fd >= 0)
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return true;
}

// The caller holds p.mutex. Returns after the first chunk, at most 4096 bytes, rather than filling
// up to `max`.
ChildProcess::ReadStatus ChildProcess::ReadInto(Pipe& p, std::string& out, size_t max, milliseconds timeout)
{
    if (p.fd < 0)
        return p.eof ? ReadStatus::Eof : ReadStatus::Error;
    if (p.eof)
        return ReadStatus::Eof;
    // A read of 0 bytes returns 0, which would be taken for the end of the stream.
    if (max == 0)
        max = 1;
    const bool unlimited = timeout.count() < 0;
    const auto deadline = Clock::now() + (unlimited ? milliseconds(0) : timeout);
    for (;;) {
        pollfd pfd{p.fd, POLLIN, 0};
        int n = ::poll(&pfd, 1, PollTimeout(unlimited, deadline));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return ReadStatus::Error;
        }
        if (n == 0)
            return ReadStatus::Timeout;
        char buf[4096];
        ssize_t got = ::read(p.fd, buf, std::min(max, sizeof buf));
        if (got > 0) {
            out.append(buf, static_cast<size_t>(got));
            return ReadStatus::Data;
        }
        if (got == 0) {
            p.eof = true;
            return ReadStatus::Eof;
        }
        // After EINTR or EAGAIN the loop polls again with the time that is left, not with the full
        // timeout.
        if (errno != EINTR && errno != EAGAIN)
            return ReadStatus::Error;
    }
}

ChildProcess::ReadStatus ChildProcess::Read(Stream stream, std::string& out, size_t max, milliseconds timeout)
{
    Pipe& p = PipeFor(stream);
    std::lock_guard lock(p.mutex);
    // Drops the second half of a "\r\n" that ReadLine split. From "ab\r\ncd" ReadLine returns "ab"
    // and leaves "\ncd"; Read then gives "cd".
    if (p.lastWasCr && !p.pending.empty() && p.pending[0] == '\n')
        p.pending.erase(0, 1);
    p.lastWasCr = false;
    if (!p.pending.empty()) {
        size_t n = std::min(max, p.pending.size());
        out.append(p.pending, 0, n);
        p.pending.erase(0, n);
        return ReadStatus::Data;
    }
    return ReadInto(p, out, max, timeout);
}

ChildProcess::ReadStatus ChildProcess::ReadLine(Stream stream, std::string& line, milliseconds timeout)
{
    Pipe& p = PipeFor(stream);
    std::lock_guard lock(p.mutex);
    const bool unlimited = timeout.count() < 0;
    const auto deadline = Clock::now() + (unlimited ? milliseconds(0) : timeout);
    for (;;) {
        // The flag outlives an empty buffer, so a "\r\n" split across two reads is still one line
        // end. After "50%\r" the next chunk "\n60%\r" gives "60%" with no empty line before it.
        if (p.lastWasCr && !p.pending.empty()) {
            if (p.pending[0] == '\n')
                p.pending.erase(0, 1);
            p.lastWasCr = false;
        }
        size_t end = p.pending.find_first_of("\r\n");
        if (end != std::string::npos) {
            line.assign(p.pending, 0, end);
            p.lastWasCr = p.pending[end] == '\r';
            p.pending.erase(0, end + 1);
            return ReadStatus::Data;
        }
        // The stream has ended with no line end left in the buffer: hand out the remainder once,
        // then report the end.
        if (p.eof || p.fd < 0) {
            if (p.pending.empty())
                return p.eof ? ReadStatus::Eof : ReadStatus::Error;
            line = std::move(p.pending);
            p.pending.clear();
            return ReadStatus::Data;
        }
        // The deadline is set once per call, so several chunks share one timeout. On a timeout the
        // partial line stays in `pending`, and the next call continues it.
        milliseconds left = unlimited ? milliseconds(-1) : milliseconds(PollTimeout(false, deadline));
        ReadStatus st = ReadInto(p, p.pending, 4096, left);
        if (st == ReadStatus::Timeout || st == ReadStatus::Error)
            return st;
    }
}

bool ChildProcess::ReadAll(std::string& out, std::string& err, milliseconds timeout)
{
    // Takes both locks without risk of deadlock, whichever order another thread uses. Polling both
    // pipes together keeps the child from blocking on a full pipe while we wait for the other.
    std::scoped_lock lock(m_out.mutex, m_err.mutex);
    out += std::exchange(m_out.pending, {});
    err += std::exchange(m_err.pending, {});
    const bool unlimited = timeout.count() < 0;
    const auto deadline = Clock::now() + (unlimited ? milliseconds(0) : timeout);
    for (;;) {
        pollfd pfds[2];
        std::string* sinks[2];
        Pipe* owners[2];
        nfds_t n = 0;
        for (auto [p, sink] : {std::pair{&m_out, &out}, std::pair{&m_err, &err}}) {
            // A finished stream is left out, since poll would report its hang-up at once in each
            // round. The arrays are packed: with just standard error open, owners[0] is &m_err.
            if (p->fd >= 0 && !p->eof) {
                pfds[n] = {p->fd, POLLIN, 0};
                sinks[n] = sink;
                owners[n++] = p;
            }
        }
        if (n == 0)
            return true;
        int r = ::poll(pfds, n, PollTimeout(unlimited, deadline));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return false;
        // Time is up; what arrived so far is already in `out` and `err`.
        if (r == 0)
            return false;
        for (nfds_t i = 0; i < n; ++i) {
            if (pfds[i].revents == 0)
                continue;
            char buf[4096];
            ssize_t got = ::read(pfds[i].fd, buf, sizeof buf);
            if (got > 0)
                sinks[i]->append(buf, static_cast<size_t>(got));
            else if (got == 0 || (errno != EINTR && errno != EAGAIN))
                owners[i]->eof = true;
        }
    }
}

bool ChildProcess::Write(std::string_view data)
{
    // Held for the whole write, which blocks while the pipe is full. CloseStdin therefore waits
    // for a running Write, and the descriptor cannot be closed under it.
    std::lock_guard lock(m_inMutex);
    if (m_inFd < 0)
        return false;
    // A closed reader raises SIGPIPE for the writing thread: block it here and take back only a
    // signal that we caused.
    sigset_t pipeSet, old, pending;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    sigpending(&pending);
    // Pending SIGPIPEs do not add up, so with one already waiting ours cannot be told apart and is
    // left alone.
    const bool wasPending = sigismember(&pending, SIGPIPE);

    bool ok = true;
    while (!data.empty()) {
        ssize_t n = ::write(m_inFd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EPIPE && !wasPending) {
                // With a zero timeout this takes the pending signal without waiting. It has to
                // happen before the old mask returns, or the signal would be delivered then.
                timespec zero{0, 0};
                while (::sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
                }
            }
            ok = false;
            break;
        }
        // A write may be partial: if 65,536 of 100,000 bytes went out, the next round sends the
        // remaining 34,464.
        data.remove_prefix(static_cast<size_t>(n));
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

void ChildProcess::CloseStdin()
{
    std::lock_guard lock(m_inMutex);
    CloseFd(m_inFd);
}

bool ChildProcess::TryReap(bool block)
{
    // Once reaped, the stored status answers; another waitpid could hit a new child with the same
    // pid.
    if (m_reaped)
        return true;
    if (!Started())
        return false;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == m_pid) {
        m_status = status;
        m_reaped = true;
    } else if (r < 0) {
        // ECHILD: someone else reaped it (SIGCHLD ignored); it is gone, with no status to report.
        m_status = -1;
        m_reaped = true;
    }
    return m_reaped;
}

bool ChildProcess::WaitForExit(milliseconds timeout)
{
    const bool unlimited = timeout.count() < 0;
    const auto deadline = Clock::now() + (unlimited ? milliseconds(0) : timeout);
    milliseconds step(1);
    for (;;) {
        {
            // The lock covers the check but not the wait below, so another thread can signal the
            // child meanwhile. The check comes before the deadline, so a timeout of 0 still reaps
            // an ended child.
            std::lock_guard lock(m_stateMutex);
            if (!Started())
                return false;
            if (TryReap(false))
                return true;
        }
        int left = PollTimeout(unlimited, deadline);
        if (left == 0)
            return false;
        if (m_pidfd >= 0) {
            // The result does not matter: whatever ends the poll, the next round tries to reap and
            // looks at the deadline.
            pollfd pfd{m_pidfd, POLLIN, 0};
            ::poll(&pfd, 1, left);
        } else {
            std::this_thread::sleep_for(left < 0 ? step : std::min(step, milliseconds(left)));
            // Sleeps of 1, 2, 4, 8, 16 and then 20 ms notice a quick end early without busy
            // waiting.
            step = std::min(step * 2, milliseconds(20));
        }
    }
}

bool ChildProcess::IsRunning()
{
    std::lock_guard lock(m_stateMutex);
    return Started() && !TryReap(false);
}

void ChildProcess::Terminate()
{
    std::lock_guard lock(m_stateMutex);
    // A negative pid addresses the whole group. An unreaped child keeps its pid even after it
    // ended, and the lock stops a reap between check and signal.
    if (Started() && !m_reaped)
        ::kill(m_group ? -m_pid : m_pid, SIGTERM);
}

void ChildProcess::Kill()
{
    std::lock_guard lock(m_stateMutex);
    if (Started() && !m_reaped)
        ::kill(m_group ? -m_pid : m_pid, SIGKILL);
}

bool ChildProcess::Stop(milliseconds grace)
{
    // No child counts as stopped, and so does one that ended earlier. False means that SIGKILL was
    // sent.
    if (!Started())
        return true;
    Terminate();
    if (WaitForExit(grace))
        return true;
    Kill();
    if (!WaitForExit(milliseconds(5000)))
        ReapInBackground();
    return false;
}

void ChildProcess::ReapInBackground()
{
    // A killed child stuck in the kernel: reap it whenever it goes, and report it as killed.
    std::lock_guard lock(m_stateMutex);
    if (!m_reaped) {
        // The thread gets a copy of the pid and nothing of this object, which may be gone before
        // the child is.
        std::thread([pid = m_pid] { ::waitpid(pid, nullptr, 0); }).detach();
        m_reaped = true;
        m_status = SIGKILL;  // as waitpid reports a SIGKILL end
    }
}

int ChildProcess::ExitCode() const
{
    std::lock_guard lock(m_stateMutex);
    if (!m_reaped)
        return -1;
    if (WIFEXITED(m_status))
        return WEXITSTATUS(m_status);
    // A child ended by SIGKILL (9) gives 137, as a shell reports it.
    if (WIFSIGNALED(m_status))
        return 128 + WTERMSIG(m_status);
    // The -1 that TryReap stores for a lost status is neither an exit nor a signal end, so it
    // arrives here.
    return -1;
}

int ChildProcess::TermSignal() const
{
    std::lock_guard lock(m_stateMutex);
    return m_reaped && WIFSIGNALED(m_status) ? WTERMSIG(m_status) : 0;
}

}  // namespace platform
