/*
 * Gives the tests a throwaway home, temporary folders, file helpers, one shared wait and child
 * processes that can be killed or given mounts of their own. IsolateEnvironment comes first: it
 * fills the global that Home() returns and sets the variables Qt reads when the application is
 * made. A fixture that cannot be made throws, while a step the system refuses is answered with
 * false or -1, so that a test can skip. The children are ended by a signal or by _exit, which
 * keeps them from running the exit handler that deletes the shared home.
 */
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zvtest {
namespace {
// Empty until IsolateEnvironment runs. It is global because the exit handler, a plain function
// pointer, can capture nothing.
fs::path g_home;

fs::path MakeTemp(const char* stem)
{
    // mkdtemp writes the chosen name over the six X's in place, so it needs a writable buffer of
    // our own: "zvhome.XXXXXX" may become "zvhome.a1B2c3".
    std::string tmpl = (fs::temp_directory_path() / (std::string(stem) + "XXXXXX")).string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    return tmpl;
}
}  // namespace

void IsolateEnvironment()
{
    g_home = MakeTemp("zvhome.");
    const std::pair<const char*, const char*> dirs[] = {{"XDG_DATA_HOME", ".local/share"},
                                                        {"XDG_CONFIG_HOME", ".config"},
                                                        {"XDG_CACHE_HOME", ".cache"},
                                                        {"XDG_RUNTIME_DIR", "run"}};
    setenv("HOME", g_home.c_str(), 1);
    for (auto [var, sub] : dirs) {
        fs::create_directories(g_home / sub);
        setenv(var, (g_home / sub).c_str(), 1);
    }
    // The XDG rules want a runtime folder that its owner alone can enter, and create_directories
    // leaves the mode to the umask, so it is set to exactly 0700.
    fs::permissions(g_home / "run", fs::perms::owner_all, fs::perm_options::replace);
    // No session bus: nothing a test does reaches the user's keyring.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zv-bus", 1);
    // A platform named by the caller wins, so the tests can also be watched on a real display.
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Registered after g_home was constructed, so it runs before g_home is destroyed. The error
    // code form is used because an exception leaving an exit handler would end the process.
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(g_home, ec);
    });
}

fs::path Home() { return g_home; }

TempDir::TempDir() : m_path(MakeTemp("zvtest.")) {}

TempDir::~TempDir()
{
    // A destructor must not throw, so a folder that cannot be removed is left behind without a
    // word.
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

namespace {

// Sets or clears the immutable flag of `folder`; false when that is refused.
bool SetImmutable(const fs::path& folder, bool on)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    // The flags are read first and written back with one bit changed, so the folder's other
    // attributes survive.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

}  // namespace

UnwritableFolder::UnwritableFolder(const fs::path& folder) : m_folder(folder), m_held(SetImmutable(folder, true)) {}

// Clears only a flag this object set. It must die before the TempDir around the folder does, so
// declare it after that one: while the flag is on, the folder cannot be removed.
UnwritableFolder::~UnwritableFolder()
{
    if (m_held)
        SetImmutable(m_folder, false);
}

void WriteFile(const fs::path& p, const std::string& bytes)
{
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f)
        throw std::runtime_error("cannot write " + p.string());
}

std::string ReadFile(const fs::path& p)
{
    // A file that is missing or cannot be opened gives an empty string, the same as an empty file;
    // check that it exists where the difference matters.
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

fs::path BuildDir()
{
    // Without the variable, the tests count on being started from the build folder.
    if (const char* b = getenv("ZV_BUILD_DIR"))
        return b;
    return fs::current_path();
}

fs::path ScreenshotDir()
{
    fs::path d = BuildDir() / "screenshots";
    fs::create_directories(d);
    return d;
}

bool WaitTill(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    // True as soon as one look finds it done: a state that holds for a moment only is not looked at twice.
    while (t.elapsed() < ms) {
        if (done())
            return true;
        // Events are processed only on the application's own thread; a worker thread, or a test
        // without an application, just sleeps between looks.
        QCoreApplication* app = QCoreApplication::instance();
        if (app && app->thread() == QThread::currentThread())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is queued: yield the processor between looks.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One last look, so a result that arrived during the final sleep still counts. With `ms` 0
    // this is the only look.
    return done();
}

std::string TreeSnapshot(const fs::path& folder)
{
    std::vector<std::string> lines;
    // The iterator lists a link to a folder but does not enter it, so nothing outside `folder`
    // gets into the snapshot.
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        std::string line = fs::relative(p, folder).string();
        // Links are tested first because is_directory follows them: a link to a folder would
        // otherwise be noted as a folder and its target lost.
        if (it->is_symlink())
            line += " -> " + fs::read_symlink(p).string();
        else if (it->is_directory())
            line += "/";
        else
            line += " = " + ReadFile(p);
        lines.push_back(line);
    }
    // Directory order is unspecified, so without sorting two snapshots of the same tree could
    // differ.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

int CountNamesStartingWith(const fs::path& folder, const std::string& prefix)
{
    int n = 0;
    for (const auto& e : fs::directory_iterator(folder))
        n += e.path().filename().string().starts_with(prefix);
    return n;
}

bool KillMidWriteLeavesTemp(const fs::path& folder, const std::string& prefix, const std::function<void()>& write,
                            int rounds)
{
    // A matching name that is there beforehand ends the loop before any child is made and gives
    // true, so start with none. The child runs 1000 microseconds in round 0, 4000 in round 1 and
    // 58000 in round 19; round 20 starts again at 1000.
    for (int round = 0; round < rounds && CountNamesStartingWith(folder, prefix) == 0; ++round) {
        const pid_t pid = ::fork();
        if (pid < 0)
            return false;
        if (pid == 0) {
            for (;;)
                write();
        }
        ::usleep(static_cast<useconds_t>(1000 + (round % 20) * 3000));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return CountNamesStartingWith(folder, prefix) > 0;
}

bool KillDuringStep(const std::function<void(int k)>& step, int steps, int micros)
{
    // The child sends one byte through this pipe after each step. With `steps` 2, the parent reads
    // the bytes of steps 0 and 1, then sleeps `micros` while step 2 runs.
    int done[2];
    if (::pipe(done) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        for (int k = 0;; ++k) {
            step(k);
            if (::write(done[1], "s", 1) != 1)
                ::_exit(1);
        }
    }
    ::close(done[1]);
    bool ended = true;
    for (int k = 0; k < steps && ended; ++k) {
        // The parent has closed its own writing end, so a child that dies early gives end of file
        // here: the read returns 0 and the answer is false at once, without the 30 s wait.
        pollfd p{done[0], POLLIN, 0};
        char c;
        ended = ::poll(&p, 1, 30000) == 1 && ::read(done[0], &c, 1) == 1;
    }
    ::usleep(static_cast<useconds_t>(micros));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(done[0]);
    return ended;
}

bool ReturnsBesideAFifo(const fs::path& fifo, const std::function<void()>& work, int ms)
{
    if (::mkfifo(fifo.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo failed");
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    const bool inTime = WaitTill([&] { return done.load(); }, ms);
    // A reader still blocked in its open goes on once a writer appears; it then reads the end at once.
    while (!done) {
        // Without a reader, a non-blocking open for writing fails at once, where a plain one would
        // block this thread too.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        // Tried again every 100 ms, since `work` may reach its open late or open the FIFO more
        // than once.
        WaitTill([&] { return done.load(); }, 100);
    }
    // The thread uses `work` and `done` by reference, so it must end before this function returns.
    worker.join();
    return inTime;
}

namespace {

bool WriteProcFile(const char* path, const std::string& text)
{
    // The kernel takes an id map in a single write, so a short write counts as a failure and is
    // not continued.
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0)
        ::close(fd);
    return written;
}

// A user namespace and a mount namespace of its own, with this user as the namespace's root. The calling
// process must have one thread (a forked child).
bool EnterOwnUserNamespace()
{
    // Read before unshare: in the new namespace the ids are unmapped until the maps are written,
    // and getuid would give the overflow id.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    // The order matters: a user without rights may write gid_map only after setgroups is denied.
    // For user 1000 the uid line is "0 1000 1": id 0 inside is 1000 outside, for one id.
    return ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && WriteProcFile("/proc/self/setgroups", "deny") &&
           WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

}  // namespace

int InOwnMountNamespace(const std::function<int()>& work)
{
    // Kept apart from `work`'s own answers: a `work` that returns 125 is taken for a refusal. Only
    // the low 8 bits of an exit code arrive, so 256 would read as 0.
    constexpr int kRefused = 125;
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // Private from the start: nothing mounted here is seen outside the child. Without the right to mount,
        // as the user's root in a user namespace of its own (unshare -rm).
        if (::unshare(CLONE_NEWNS) != 0 && !EnterOwnUserNamespace())
            ::_exit(kRefused);
        // A new mount namespace keeps the sharing of the mounts it copies, so a bind mount could
        // still spread to the outside until all of them are made private.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(kRefused);
        ::_exit(work());
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return 126;  // the child died: a failure, not a system that refuses
    return WEXITSTATUS(status) == kRefused ? -1 : WEXITSTATUS(status);
}

bool EnterOwnMountNamespace()
{
    // unshare must succeed first; otherwise the second call would change the mounts of the whole
    // system.
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool BindMount(const fs::path& from, const fs::path& to)
{
    // `to` must exist already. Mounts below `from` do not come along, as MS_REC is not given.
    return ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

}  // namespace zvtest
