#pragma once
// For a bench that starts the program's window: a home of its own (settings, lists, data and cache folders),
// not the user's, removed with the object; and the offscreen platform unless the caller chose one.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace benchsupport {

class ProgramHome {
public:
    ProgramHome()
    {
        char home[] = "/var/tmp/zvbenchhome.XXXXXX";
        if (::mkdtemp(home)) {
            m_dir = home;
            ::setenv("HOME", home, 1);
            for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
                const std::string dir = std::string(home) + "/" + var;
                std::filesystem::create_directories(dir);
                ::setenv(var, dir.c_str(), 1);
            }
        }
        if (!::getenv("QT_QPA_PLATFORM"))
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    ~ProgramHome()
    {
        std::error_code ec;
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir, ec);
    }
    ProgramHome(const ProgramHome&) = delete;
    ProgramHome& operator=(const ProgramHome&) = delete;

private:
    std::filesystem::path m_dir;
};

}  // namespace benchsupport
