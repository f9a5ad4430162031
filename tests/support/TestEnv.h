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

// Small file helpers for fixtures.
void WriteFile(const std::filesystem::path& p, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& p);

// The build folder (holds the executables, Qrd/ and Plugins/), and screenshots/ inside it.
std::filesystem::path BuildDir();
std::filesystem::path ScreenshotDir();

// The one wait of the tests: until `done` holds or `ms` have passed; returns done(). On the application's
// thread it keeps processing events (queued calls, timers, boxes shown meanwhile); elsewhere it polls.
bool WaitTill(const std::function<bool()>& done, int ms = 60000);

}  // namespace zvtest
