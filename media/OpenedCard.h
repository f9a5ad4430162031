#pragma once
// The card a job that writes or deletes on it started on: its root folder, opened once; the job works relative
// to it, one level at a time and never through a link, so that whatever comes to stand at the card's path later
// (another card, a mount, a link) is never touched. Any thread; one object for one job.
#include <optional>
#include <string>
#include <unordered_map>

#include "core/FolderAt.h"
#include "platform/StaleTemps.h"
#include "platform/WalkGuard.h"

namespace media {

class CRemovableMemory;

class OpenedCard {
public:
    // The card's root as the card object finds it now; invalid when there is none, or it is a system folder
    // or the user's home.
    explicit OpenedCard(const CRemovableMemory& card);

    explicit operator bool() const { return m_fd && m_guard && *m_guard; }
    const std::string& Root() const { return m_root; }
    int Fd() const { return m_fd.get(); }
    // What a deleting walk from the root may enter.
    const platform::WalkGuard& Guard() const { return *m_guard; }

    // True while the card's path still leads to the folder opened: the same folder on the same mount. A card
    // pulled, another one in its place, a mount over it or a link put there all read differently.
    bool StillThere() const;

    // The card folder `relative` ("/a/b", "/" the root) opened from the root one level at a time (the entry
    // found without regard to case, the exact spelling first), entering only what the walk guard allows;
    // invalid otherwise. Each folder is opened once for the object.
    int Folder(const std::string& relative);

private:
    struct RootId {
        dev_t device = 0;
        ino_t inode = 0;
        platform::FolderMount mount;
    };
    static std::optional<RootId> IdOf(int fd);

    std::string m_root;
    UniqueFd m_fd;
    std::optional<RootId> m_id;
    std::optional<platform::WalkGuard> m_guard;
    std::unordered_map<std::string, UniqueFd> m_folders;
};

}  // namespace media
