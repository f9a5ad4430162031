// libFuzzer target for the drive table ("drives.txt") and the mount list. Input: a mode byte, then the table;
// with mode bit 0 set, the bytes after the first NUL are the mount list instead of an empty one. Every drive
// read has a letter D..Z, an absolute path without line breaks or NUL, and one entry per letter.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "platform/DriveMap.h"
#include "tests/fuzz/FuzzFile.h"

using namespace platform;

namespace {

void CheckDrives(const std::vector<DriveInfo>& drives, bool registeredOnly)
{
    std::set<char> letters;
    for (const DriveInfo& d : drives) {
        if (d.letter < 'D' || d.letter > 'Z' || !letters.insert(d.letter).second)
            std::abort();
        if (registeredOnly && (!d.registered || d.root.empty() || d.root[0] != '/' ||
                               d.root.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos))
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    std::string_view table(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string_view mounts;
    if (data[0] & 1) {
        const auto nul = table.find('\0');
        if (nul != std::string_view::npos) {
            mounts = table.substr(nul + 1);
            table = table.substr(0, nul);
        }
    }
    const std::string sysfs = fuzzfile::Folder() + "/sys";
    ::mkdir(sysfs.c_str(), 0700);
    DriveMap::Options options;
    options.tableFile =
        fuzzfile::Write("drives.txt", reinterpret_cast<const std::uint8_t*>(table.data()), table.size());
    options.mountInfo =
        fuzzfile::Write("mountinfo", reinterpret_cast<const std::uint8_t*>(mounts.data()), mounts.size());
    options.sysfsRoot = sysfs;
    DriveMap map(options);
    CheckDrives(map.Registered(), true);
    const auto drives = map.Drives();
    CheckDrives(drives, false);
    for (const DriveInfo& d : drives) {
        if (!map.Find(d.letter))
            std::abort();
        (void)map.StillThere(d);
    }
    return 0;
}
