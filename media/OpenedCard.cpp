/*
 * Opens the card's root once, records which folder and mount that descriptor stands for, and
 * reaches folders below it by walking from the descriptor instead of from the path. StillThere
 * opens the path afresh and compares it with the record.
 */
#include "media/OpenedCard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "media/RemovableMemory.h"
#include "platform/DriveMap.h"

namespace media {

namespace {

// With O_NOFOLLOW the open fails when the entry itself is a link, and O_DIRECTORY makes it fail
// for anything but a folder.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

std::optional<OpenedCard::RootId> OpenedCard::IdOf(int fd)
{
    struct stat st {};
    const auto mount = platform::FolderMountOf(fd);
    if (::fstat(fd, &st) != 0 || !mount)
        return std::nullopt;
    return RootId{st.st_dev, st.st_ino, *mount};
}

OpenedCard::OpenedCard(const CRemovableMemory& card) : m_root(card.CardRootStillThere())
{
    if (m_root.empty())
        return;
    UniqueFd fd = OpenFolderPath(m_root);
    if (!fd || platform::CurrentDriveMap()->IsSystemOrHomeFolder(fd.get()))
        return;
    m_id = IdOf(fd.get());
    if (!m_id)
        return;
    // The guard is built from the descriptor before the move on the next line empties fd.
    m_guard.emplace(fd.get());
    m_fd = std::move(fd);
}

bool OpenedCard::StillThere() const
{
    if (!*this)
        return false;
    // O_PATH needs no read permission on the folder. A link is followed here, so the comparison
    // sees where it leads.
    const UniqueFd now(::open(m_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const auto id = now ? IdOf(now.get()) : std::nullopt;
    return id && id->device == m_id->device && id->inode == m_id->inode &&
           id->mount.hasMountId == m_id->mount.hasMountId && id->mount.mountId == m_id->mount.mountId;
}

int OpenedCard::Folder(const std::string& relative)
{
    // The entry is made before the walk, so a failure is remembered too: later calls for the same
    // text return -1 without trying again.
    auto [it, made] = m_folders.try_emplace(relative);
    if (!made)
        return it->second.get();
    // A duplicate is walked, since each step closes the folder it leaves and m_fd must stay open.
    UniqueFd current(::fcntl(m_fd.get(), F_DUPFD_CLOEXEC, 0));
    size_t pos = 0;
    while (current && pos < relative.size()) {
        const size_t next = std::min(relative.find('/', pos), relative.size());
        const std::string part = relative.substr(pos, next - pos);
        pos = next + 1;
        if (part.empty())
            continue;
        if (part == "." || part == "..")
            return -1;
        const std::string name = FindFoldedAt(current.get(), part).value_or(part);
        UniqueFd sub(::openat(current.get(), name.c_str(), kDirFlags));
        if (sub && !m_guard->MayEnter(sub.get()))
            sub = UniqueFd();
        current = std::move(sub);
    }
    it->second = std::move(current);
    return it->second.get();
}

}  // namespace media
