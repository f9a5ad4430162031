/*
 * Finds leftover temporaries by name and removes those nobody holds, in one folder or down a tree.
 * The path versions open the folder and pass its descriptor on; RemoveStaleTempsBelowAt makes one
 * WalkGuard for the root, and SweepTree then goes down by descriptors, asking the guard about each
 * subfolder. That guard in turn relies on FolderMountOf and OnSameMount from here. A matching name
 * only makes a file a candidate: RemoveUnheldTempsAt has the last word. A folder that cannot be
 * opened adds nothing and does not stop the rest of the sweep.
 */
#include "platform/StaleTemps.h"

#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FdIo.h"
#include "platform/WalkGuard.h"

namespace platform {

namespace {

// Sweeps the open folder, then each folder in it that the guard lets the walk enter (on the root's mount, never
// the system's or the home), listing each folder once; the number of temporaries removed. Closes `dirFd`.
std::size_t SweepTree(int dirFd, const WalkGuard& guard, std::span<const TempPattern> patterns, int depth)
{
    std::vector<std::string> temps, folders;
    // A fresh open gives the listing its own read position, which a duplicated descriptor would
    // share with the caller's. It also leaves `dirFd` usable after closedir, which closes the
    // descriptor it was given.
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string_view name = e->d_name;
            if (name == "." || name == "..")
                continue;
            if (e->d_type != DT_DIR && IsTempName(name, patterns))
                temps.emplace_back(name);
            // Some file systems report no entry type. Such a name may land in both lists; the
            // O_DIRECTORY open below then drops it if it is no folder.
            if (depth > 0 && (e->d_type == DT_DIR || e->d_type == DT_UNKNOWN))
                folders.emplace_back(name);
        }
        ::closedir(dir);
    } else if (listFd >= 0) {
        ::close(listFd);
    }
    std::size_t removed = RemoveUnheldTempsAt(dirFd, temps);
    for (const std::string& name : folders) {
        const int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0)
            continue;
        if (!guard.MayEnter(sub)) {
            ::close(sub);
            continue;
        }
        // The call takes over `sub` and closes it. With depth 1 at the root, its subfolders are
        // swept with depth 0 and collect no folders of their own.
        removed += SweepTree(sub, guard, patterns, depth - 1);
    }
    ::close(dirFd);
    return removed;
}

}  // namespace

std::span<const TempPattern> ProgramTempPatterns()
{
    // Static, so the returned span stays valid. A new pattern in the header is swept by
    // RemoveProgramTempsBelow only once it is listed here too.
    static constexpr TempPattern kAll[] = {
        kCardCopyTemp, kPictureConvertTemp, kVideoPartTemp, kRipTemp,      kPictureFileTemp, kDownloadTemp, kSaveTemp,
        kUpgradeTemp,  kFeedListTemp,       kListFileTemp,  kSettingsTemp, kDriveTableTemp,  kMoveTemp};
    return kAll;
}

std::optional<FolderMount> FolderMountOf(int fd)
{
    struct statx stx {};
    // The empty path with AT_EMPTY_PATH asks about `fd` itself.
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_MNT_ID, &stx) != 0)
        return std::nullopt;
    FolderMount m;
    // Major number in the upper half, minor in the lower: device 8:1 becomes 0x800000001.
    m.device = (static_cast<std::uint64_t>(stx.stx_dev_major) << 32) | stx.stx_dev_minor;
    // The kernel sets in stx_mask what it really filled in; an older one leaves this bit clear,
    // and the id must then not be compared.
    m.hasMountId = (stx.stx_mask & STATX_MNT_ID) != 0;
    m.mountId = m.hasMountId ? stx.stx_mnt_id : 0;
    m.mountRoot = (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    return m;
}

std::optional<FolderMount> FolderMountOf(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    auto m = FolderMountOf(fd);
    ::close(fd);
    return m;
}

bool OnSameMount(const FolderMount& outer, const FolderMount& inner)
{
    if (outer.device != inner.device)
        return false;
    if (outer.hasMountId && inner.hasMountId)
        return outer.mountId == inner.mountId;
    // A kernel without mount ids: a mount's root still tells a bind mount of the same file system.
    return !inner.mountRoot;
}

std::size_t RemoveProgramTempsBelow(const std::string& folder, int depth)
{
    return RemoveStaleTempsBelow(folder, ProgramTempPatterns(), depth);
}

bool IsTempName(std::string_view name, std::string_view prefix, std::string_view suffix)
{
    // ".zvpic-aB3xY9.jpg" fits kPictureConvertTemp: 7 + 6 + 4 = 17 characters. The exact length
    // keeps prefix and suffix from overlapping and the substr below in range.
    if (name.size() != prefix.size() + kTempLetters + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix))
        return false;
    for (char c : name.substr(prefix.size(), kTempLetters))
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

bool IsTempName(std::string_view name, std::span<const TempPattern> patterns)
{
    for (const TempPattern& p : patterns)
        if (IsTempName(name, p.prefix, p.suffix))
            return true;
    return false;
}

void RemoveStaleTempsIn(const std::string& folder, std::string_view prefix, std::string_view suffix)
{
    if (folder.empty())
        return;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    RemoveStaleTempsAt(fd, prefix, suffix);
    ::close(fd);
}

std::size_t RemoveStaleTempsBelow(const std::string& root, std::span<const TempPattern> patterns, int depth)
{
    if (root.empty())
        return 0;
    // Without O_NOFOLLOW, so a root given as a link is followed; only links met below it are
    // refused.
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const std::size_t removed = RemoveStaleTempsBelowAt(fd, patterns, depth);
    ::close(fd);
    return removed;
}

std::size_t RemoveStaleTempsBelowAt(int rootFd, std::span<const TempPattern> patterns, int depth)
{
    const WalkGuard guard(rootFd);
    // SweepTree closes the descriptor it gets, so it works on a duplicate and the caller's stays
    // open.
    const int fd = guard ? ::fcntl(rootFd, F_DUPFD_CLOEXEC, 0) : -1;
    return fd < 0 ? 0 : SweepTree(fd, guard, patterns, depth);
}

}  // namespace platform
