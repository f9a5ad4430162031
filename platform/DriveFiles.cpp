/*
 * Answers the drive map's questions from the running system with stat, std::filesystem and plain
 * reads. Paths are looked up anew at each call; the one thing kept between calls is the mount
 * table. File system errors come back as nullopt or a shorter list, through error codes instead of
 * exceptions.
 */
#include "platform/DriveFiles.h"

#include <cerrno>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/FdIo.h"
#include "platform/MountTable.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

class SystemFiles final : public DriveFiles {
public:
    explicit SystemFiles(const std::string& mountInfo) : m_mounts(mountInfo) {}

    std::optional<PathFacts> Stat(const std::string& path) override
    {
        struct stat st {};
        if (path.empty() || ::stat(path.c_str(), &st) != 0)
            return std::nullopt;
        PathFacts f;
        f.mode = st.st_mode;
        f.device = st.st_dev;
        // DriveMap::Scan looks a mount's source node up by this number when the mount's own device
        // leads to no disk.
        f.rdev = st.st_rdev;
        f.inode = st.st_ino;
        f.size = static_cast<std::uint64_t>(st.st_size);
        f.seconds = st.st_mtim.tv_sec;
        f.nanoseconds = st.st_mtim.tv_nsec;
        return f;
    }

    std::optional<std::string> Canonical(const std::string& path, bool weakly) override
    {
        std::error_code ec;
        const fs::path p = weakly ? fs::weakly_canonical(path, ec) : fs::canonical(path, ec);
        if (ec)
            return std::nullopt;
        return p.string();
    }

    std::vector<std::string> List(const std::string& folder) override
    {
        std::vector<std::string> names;
        std::error_code ec;
        // Plain ++ would throw on a read error; increment sets ec, which ends the loop with the
        // names read so far.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().string());
        return names;
    }

    std::optional<std::string> ReadRegular(const std::string& path, std::size_t cap) override
    {
        const int fd = OpenRegularFile(path);
        if (fd < 0)
            return std::nullopt;
        std::string text;
        char buffer[4096];
        while (text.size() < cap) {
            // Never asks past the cap: with a cap of 5000 and 4096 bytes read, the next call asks
            // for 904.
            const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, cap - text.size()));
            // A signal came before any byte was read, so the same read is tried again.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return text;
    }

    // DriveMap compares this pointer with the one from its last scan, so a new object for an
    // unchanged table would force a rescan.
    std::shared_ptr<const std::vector<MountLine>> Mounts() override { return m_mounts.Lines(); }

private:
    MountTable m_mounts;
};

}  // namespace

// DriveMap's constructor calls this when its options bring no DriveFiles of their own.
std::shared_ptr<DriveFiles> SystemDriveFiles(const std::string& mountInfo)
{
    return std::make_shared<SystemFiles>(mountInfo);
}

}  // namespace platform
