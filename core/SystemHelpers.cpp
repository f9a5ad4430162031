/*
 * Answers questions about the user's environment by asking the platform layer, Qt or the kernel,
 * and reports the outcome as 1 or 0. The folder getters share one switch that turns a numeric id
 * into a platform folder. The date-order and permission checks come in pairs: the shorter form
 * finds the system value and passes it to the form that decides.
 */
#include "core/SystemHelpers.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QLocale>
#include <atomic>
#include <unistd.h>

#include "platform/DriveMap.h"
#include "platform/Paths.h"

int GetSpecialFolder(std::string& out, int csidl)
{
    out.clear();
    platform::SpecialFolder id;
    switch (csidl) {
    case CSIDL_PERSONAL:
        id = platform::SpecialFolder::Documents;
        break;
    case CSIDL_MYMUSIC:
        id = platform::SpecialFolder::Music;
        break;
    case CSIDL_APPDATA:
        id = platform::SpecialFolder::AppData;
        break;
    default:
        return 0;
    }
    std::optional<std::string> path = platform::SpecialFolderPath(id, true);
    if (!path)
        return 0;
    out = *path;
    return 1;
}

int GetAppDataFolder(std::string& out) { return GetSpecialFolder(out, CSIDL_APPDATA); }

int GetMyMusicFolder(std::string& out) { return GetSpecialFolder(out, CSIDL_MYMUSIC); }

int GetMyDocumentsFolder(std::string& out) { return GetSpecialFolder(out, CSIDL_PERSONAL); }

int GetDriveFreeSpace(char letter, uint64_t* freeBytes)
{
    std::optional<platform::DriveSpace> space = platform::CurrentDriveMap()->Space(letter);
    if (!space)
        return 0;
    if (freeBytes)
        *freeBytes = space->free;
    return 1;
}

int IsMonthFirstDate(const QLocale& locale)
{
    // The first field of the short date pattern; quoted literals are skipped.
    const QString pattern = locale.dateFormat(QLocale::ShortFormat);
    bool quoted = false;
    // "dd/MM/yyyy" stops at a run of two 'd' and gives 0; "M/d/yy" stops at 'M' and gives 1.
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted || !c.isLetter())
            continue;
        if (c != u'd')
            return 1;
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern[i + run] == u'd')
            ++run;
        return run <= 2 ? 0 : 1;  // "ddd"/"dddd" is the weekday name, not the day
    }
    return 1;
}

int IsMonthFirstDate()
{
    // -1 means not asked yet. Threads that arrive together may each ask the locale, but they store
    // the same kind of answer, so no lock is needed.
    static std::atomic<int> cached{-1};
    int answer = cached.load();
    if (answer < 0) {
        answer = IsMonthFirstDate(QLocale::system());
        cached.store(answer);
    }
    return answer;
}

int IsBuiltinGroupMember(int rid, const std::string& programFolder)
{
    if (rid != 0x220 || programFolder.empty())
        return 0;
    // Adding or replacing entries in a directory takes search permission as well as write
    // permission.
    return ::access(programFolder.c_str(), W_OK | X_OK) == 0 ? 1 : 0;
}

int IsBuiltinGroupMember(int rid)
{
    // applicationDirPath needs an application object; without one the current directory stands in.
    const QString folder =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return IsBuiltinGroupMember(rid, folder.toStdString());
}
