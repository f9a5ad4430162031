/*
 * Defines the process-wide values and finds the program folder through the Qt application object,
 * falling back to the working directory.
 */
#include "platform/ProcessGlobals.h"

#include <unistd.h>

#include <QCoreApplication>

#include <memory>

std::string g_szAppFolder;
std::string g_szDataFolder;
int g_iOSVersion = 0;
std::atomic<int> g_iRunningJobs{0};

namespace platform {

std::string FindProgramFolder()
{
    if (QCoreApplication::instance()) {
        std::string dir = QCoreApplication::applicationDirPath().toStdString();
        if (!dir.empty())
            return dir;
    }
    // With a null buffer getcwd allocates one by malloc, hence the free deleter.
    std::unique_ptr<char, decltype(&free)> cwd(::getcwd(nullptr, 0), &free);
    return cwd ? std::string(cwd.get()) : std::string();
}

}  // namespace platform
