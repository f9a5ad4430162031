#pragma once
// What the drive map reads of the system: paths' facts, links resolved, folder listings, small files and the
// mount table. The system's answers come from the kernel; a test or the fuzz target may give a stand-in that
// answers from memory. Any thread may call the system's.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct MountLine;

// stat(2) of a path, links followed.
struct PathFacts {
    mode_t mode = 0;
    std::uint64_t device = 0;  // st_dev
    std::uint64_t rdev = 0;    // st_rdev of a device node
    std::uint64_t inode = 0, size = 0;
    std::int64_t seconds = 0, nanoseconds = 0;  // modification time
};

class DriveFiles {
public:
    virtual ~DriveFiles() = default;
    // The facts of `path`; nothing when it is not there.
    virtual std::optional<PathFacts> Stat(const std::string& path) = 0;
    // `path` with its links resolved; every part must be there, or with `weakly` only the leading ones that are
    // (std::filesystem's canonical and weakly_canonical). Nothing on failure.
    virtual std::optional<std::string> Canonical(const std::string& path, bool weakly) = 0;
    // The names in a folder ("." and ".." left out); empty when it cannot be read.
    virtual std::vector<std::string> List(const std::string& folder) = 0;
    // At most `cap` bytes from the start of a regular file, never waiting on a FIFO or device; nothing when it
    // is no regular file or cannot be read.
    virtual std::optional<std::string> ReadRegular(const std::string& path, std::size_t cap) = 0;
    // The mount table as it is now: the same object while it stays as it was.
    virtual std::shared_ptr<const std::vector<MountLine>> Mounts() = 0;
};

// The system's, with the mount table read from `mountInfo` (MountTable).
std::shared_ptr<DriveFiles> SystemDriveFiles(const std::string& mountInfo);

}  // namespace platform
