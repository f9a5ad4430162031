#pragma once
// Test isolation: every test binary runs with its own temporary HOME and XDG folders,
// and tests make real files in temporary folders of their own.
#include <filesystem>
#include <functional>
#include <string>

namespace zvtest {

// Points HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR and XDG_CACHE_HOME at a fresh
// temporary tree. Called by the test mains before the application object is made.
void IsolateEnvironment();

// The temporary HOME of this run.
std::filesystem::path Home();

// A folder removed with its contents when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::string str() const { return m_path.string(); }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// A folder nobody may change while the object lives, root included (the immutable flag, as chattr +i sets
// it); the flag is cleared again when it dies. Held() is false where the file system or the rights do not
// allow it.
class UnwritableFolder {
public:
    explicit UnwritableFolder(const std::filesystem::path& folder);
    ~UnwritableFolder();
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;
    bool Held() const { return m_held; }

private:
    std::filesystem::path m_folder;
    bool m_held = false;
};

// Small file helpers for fixtures.
void WriteFile(const std::filesystem::path& p, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& p);

// Every entry below `folder` in name order, one a line: its relative path and a folder mark, a link's
// target or a file's bytes. Two snapshots differ when anything below was created, removed or changed.
std::string TreeSnapshot(const std::filesystem::path& folder);

// The build folder (holds the executables, Qrd/ and Plugins/), and screenshots/ inside it.
std::filesystem::path BuildDir();
std::filesystem::path ScreenshotDir();

// The one wait of the tests: until `done` holds or `ms` have passed; true once a look found it held. On the application's
// thread it keeps processing events (queued calls, timers, boxes shown meanwhile); elsewhere it polls.
bool WaitTill(const std::function<bool()>& done, int ms = 60000);

// Makes a FIFO at `fifo` that nobody writes and runs `work` on a thread of its own. True when `work`
// returned within `ms`; otherwise the FIFO is opened for writing once, so a reader blocked on it goes on,
// and false is returned. Never hangs on a reader that opens the FIFO and waits.
bool ReturnsBesideAFifo(const std::filesystem::path& fifo, const std::function<void()>& work, int ms = 10000);

// The names in `folder` that begin with `prefix`.
int CountNamesStartingWith(const std::filesystem::path& folder, const std::string& prefix);
// Runs `step(0)`, `step(1)`, ... in a child process, waits until `steps` of them have ended, lets the next one
// run `micros` microseconds and kills the child (SIGKILL), then reaps it. False when a step did not end within
// 30 s.
bool KillDuringStep(const std::function<void(int k)>& step, int steps, int micros);

// Runs `write` over and over in a child process and kills it (SIGKILL) at growing moments until the kills
// have left a file whose name begins with `prefix` in `folder`, at most `rounds` times. True once one is
// there.
bool KillMidWriteLeavesTemp(const std::filesystem::path& folder, const std::string& prefix,
                            const std::function<void()>& write, int rounds = 60);

// Runs `work` in a child process with a mount namespace of its own (and, for a user who may not mount, a user
// namespace in which it is root, as `unshare -rm` does), where it may mount as it likes (BindMount); the child's
// exit code, `work`'s answer, or -1 when the system does not let a process make one.
int InOwnMountNamespace(const std::function<int()>& work);
// Moves the calling thread (and the threads it starts from now on) into a mount namespace of its own, private
// from the start, as `unshare -m` and `mount --make-rprivate /` do, for a test that drives the window itself;
// false when the system does not allow it (not root). Mounts made there are not seen outside the process.
bool EnterOwnMountNamespace();
// Mounts the folder `from` also at the folder `to` (mount --bind); false when refused.
bool BindMount(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace zvtest
