#pragma once
// A faked /proc/self/mountinfo and /sys, with real folders as mount points, for the drive map.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "platform/DriveMap.h"
#include "tests/support/TestEnv.h"

namespace platformtest {

class FakeMounts {
public:
    // `firstLines`: the mount lines there from the start (the root file system and its neighbours).
    explicit FakeMounts(std::vector<std::string> firstLines = {"27 1 254:0 / / rw,relatime - ext4 /dev/vda rw",
                                                               "21 27 0:20 / /proc rw,relatime - proc proc rw",
                                                               "25 23 0:23 / /dev/shm rw,relatime - tmpfs tmpfs rw"})
        : m_lines(std::move(firstLines))
    {
        std::filesystem::create_directories(Sys() / "dev/block");
        std::filesystem::create_directories(Sys() / "block");
        std::filesystem::create_directories(Media());
        Write();
    }

    std::filesystem::path Sys() const { return m_dir / "sys"; }
    std::filesystem::path Media() const { return m_dir / "media"; }
    std::string MountInfo() const { return (m_dir / "mountinfo").string(); }
    const zvtest::TempDir& Dir() const { return m_dir; }

    platform::DriveMap::Options Options() const
    {
        return {MountInfo(), Sys().string(), (m_dir / "drives.txt").string(), nullptr};
    }

    // A disk in sysfs. `type` is the SCSI type ("0" disk, "5" optical) or "SD"/"MMC" for MMC cards.
    void AddDisk(const std::string& name, const std::string& majMin, bool removable, int sector = 512,
                 const std::string& type = "0")
    {
        const std::filesystem::path dir = DiskDir(name);
        zvtest::WriteFile(dir / "removable", removable ? "1\n" : "0\n");
        zvtest::WriteFile(dir / "queue/logical_block_size", std::to_string(sector) + "\n");
        zvtest::WriteFile(dir / "device/type", type + "\n");
        std::filesystem::create_directory_symlink(dir, Sys() / "dev/block" / majMin);
        std::filesystem::create_directory_symlink(dir, Sys() / "block" / name);
    }

    void AddPartition(const std::string& disk, const std::string& name, const std::string& majMin)
    {
        const std::filesystem::path dir = DiskDir(disk) / name;
        zvtest::WriteFile(dir / "partition", "1\n");
        std::filesystem::create_directory_symlink(dir, Sys() / "dev/block" / majMin);
    }

    // `mountPoint` as the kernel writes it: spaces escaped.
    static std::string Escaped(const std::string& mountPoint)
    {
        std::string escaped;
        for (char c : mountPoint)
            escaped += c == ' ' ? std::string("\\040") : std::string(1, c);
        return escaped;
    }

    // Appends a mount line.
    void Mount(const std::string& majMin, const std::string& mountPoint, const std::string& source,
               const std::string& root = "/")
    {
        m_lines.push_back(std::to_string(m_nextId++) + " 27 " + majMin + " " + root + " " + Escaped(mountPoint) +
                          " rw,nosuid,nodev shared:1 - vfat " + source + " rw,fmask=0022");
        Write();
    }

    void Unmount(const std::string& mountPoint)
    {
        std::erase_if(m_lines, [&](const std::string& l) {
            return l.find(" " + Escaped(mountPoint) + " ") != std::string::npos;
        });
        Write();
    }

    // A new folder under media/.
    std::string Folder(const std::string& name) const
    {
        std::filesystem::create_directories(Media() / name);
        return (Media() / name).string();
    }

private:
    std::filesystem::path DiskDir(const std::string& name) const { return m_dir / "sys/devices/block" / name; }
    void Write() const
    {
        std::string text;
        for (auto& l : m_lines)
            text += l + "\n";
        zvtest::WriteFile(MountInfo(), text);
    }

    zvtest::TempDir m_dir;
    std::vector<std::string> m_lines;
    int m_nextId = 100;
};

// "maj:min" of the file system that really holds `path`, so a faked mount there passes the device check.
inline std::string RealMajMin(const std::string& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
}

}  // namespace platformtest
