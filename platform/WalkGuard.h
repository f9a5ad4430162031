#pragma once
// What a walk that deletes (the sweep of a card's temporaries, a group or a save deleted on the card) may enter:
// only folders on the mount of the folder it began at, and never one of the folders no card may be or hold
// (DriveMap::IsGuardedFolderId: "/", "/usr", the user's home, the source of a bind mount of the home, or a
// folder above one of them), by device and inode, whatever path reached them.
//
// A walk that holds an open folder `dirFd` asks before it goes into the entry `name`:
//     const platform::WalkGuard guard(rootFd);   // once, for the walk's opened root
//     const int sub = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
//     if (sub >= 0 && guard.MayEnter(sub)) ... walk `sub` ...
// (MayEnterAt(dirFd, name) asks the same without opening it for reading.) The root itself is the caller's to
// judge: a card's root is refused by DriveMap::IsSystemOrHomeFolder. Any thread.
#include <memory>
#include <optional>

#include "platform/StaleTemps.h"

namespace platform {

class DriveMap;

class WalkGuard {
public:
    // For a walk from the open folder `rootFd` (left open), with the guarded folders of `map` (the process's
    // drive map when none).
    explicit WalkGuard(int rootFd, std::shared_ptr<const DriveMap> map = nullptr);

    // False when the root's mount could not be read: such a walk enters nothing.
    explicit operator bool() const { return m_root.has_value(); }

    // True when the walk may go into the open folder `fd`: a folder on the root's mount (no other file system,
    // no bind mount), and no guarded folder.
    bool MayEnter(int fd) const;
    // The same for the entry `name` of the open folder `dirFd`; a link is never entered.
    bool MayEnterAt(int dirFd, const char* name) const;

private:
    std::optional<FolderMount> m_root;
    std::shared_ptr<const DriveMap> m_map;
};

}  // namespace platform
