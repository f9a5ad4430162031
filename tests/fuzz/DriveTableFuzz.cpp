// libFuzzer target for the drive table ("drives.txt") and the mount list. Input: a mode byte, then the table;
// with mode bit 0 set, the bytes after the first NUL are the mount list instead of an empty one. The other mode
// bits say what the stand-in file system answers for every other path (a folder, a regular file, a block device
// or nothing; a sysfs that tells optical or removable disks), so the map's reads cost no system call. Every
// drive read has a letter D..Z, an absolute path without line breaks or NUL, and one entry per letter.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "platform/DriveFiles.h"
#include "platform/DriveMap.h"
#include "platform/MountTable.h"

using namespace platform;

namespace {

constexpr char kTablePath[] = "/fuzz/drives.txt";

class FakeFiles final : public DriveFiles {
public:
    FakeFiles(std::uint8_t mode, std::string table, std::string_view mounts)
        : m_mode(mode),
          m_table(std::move(table)),
          m_mounts(std::make_shared<const std::vector<MountLine>>(ParseMountInfo(mounts)))
    {
    }

    std::optional<PathFacts> Stat(const std::string& path) override
    {
        PathFacts f;
        if (path == kTablePath) {
            f.mode = S_IFREG | 0600;
            f.size = m_table.size();
            return f;
        }
        static constexpr mode_t kKinds[] = {0, S_IFDIR, S_IFREG, S_IFBLK};
        f.mode = kKinds[(m_mode >> 1) & 3];
        f.device = f.rdev = path.size();
        if (f.mode == 0)
            return std::nullopt;
        return f;
    }

    std::optional<std::string> Canonical(const std::string& path, bool weakly) override
    {
        if (!weakly && ((m_mode >> 1) & 3) == 0)
            return std::nullopt;
        return std::filesystem::path(path).lexically_normal().string();
    }

    std::vector<std::string> List(const std::string&) override
    {
        if (m_mode & 0x10)
            return {"sr0", "sr10", "sr2"};
        return {};
    }

    std::optional<std::string> ReadRegular(const std::string& path, std::size_t cap) override
    {
        if (path == kTablePath)
            return m_table.substr(0, cap);
        // sysfs attributes: a type, removable, a sector size.
        static const char* const kAnswers[] = {"5\n", "1\n", "SD\n", "512\n"};
        return std::string(kAnswers[(m_mode >> 5) & 3]).substr(0, cap);
    }

    std::shared_ptr<const std::vector<MountLine>> Mounts() override { return m_mounts; }

private:
    std::uint8_t m_mode;
    std::string m_table;
    std::shared_ptr<const std::vector<MountLine>> m_mounts;
};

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
    DriveMap::Options options;
    options.tableFile = kTablePath;
    options.sysfsRoot = "/fuzz/sys";
    options.files = std::make_shared<FakeFiles>(data[0], std::string(table), mounts);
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
