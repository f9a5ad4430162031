/*
 * Decides whether a deleting walk may go into a folder, by comparing its mount with the root's,
 * read once at construction, and its device and inode with the drive map's guarded folders;
 * whatever cannot be read is refused.
 */
#include "platform/WalkGuard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/DriveMap.h"

namespace platform {

WalkGuard::WalkGuard(int rootFd, std::shared_ptr<const DriveMap> map)
    : m_root(FolderMountOf(rootFd)), m_map(map ? std::move(map) : CurrentDriveMap())
{
}

bool WalkGuard::MayEnter(int fd) const
{
    struct stat st {};
    if (!m_root || ::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    const auto mount = FolderMountOf(fd);
    return mount && OnSameMount(*m_root, *mount) && !m_map->IsGuardedFolderId(st.st_dev, st.st_ino);
}

bool WalkGuard::MayEnterAt(int dirFd, const char* name) const
{
    // O_PATH needs no read permission on the folder, and its descriptor is enough for the checks
    // in MayEnter.
    const int fd = ::openat(dirFd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool may = MayEnter(fd);
    ::close(fd);
    return may;
}

}  // namespace platform
