#include "media/CardDeletion.h"

#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "convert/FolderThumbnails.h"
#include "core/FileOps.h"
#include "core/FolderAt.h"
#include "core/FolderHelpers.h"
#include "media/CardPaths.h"
#include "media/FileList.h"
#include "media/OpenedCard.h"
#include "media/RemovableMemory.h"
#include "platform/DriveMap.h"
#include "platform/Event.h"
#include "platform/StaleTemps.h"
#include "platform/WalkGuard.h"

namespace media {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A card path split into its folder (card-relative, "/" the root) and its last name; nothing when it is not
// strictly below the root.
std::optional<std::pair<std::string, std::string>> SplitCardPath(const std::string& root, const std::string& path)
{
    const auto rel = CardRelativeOf(root, path);
    const auto confined = rel ? ConfineCardRelative(*rel) : std::nullopt;
    if (!confined || *confined == "/")
        return std::nullopt;
    const size_t slash = confined->rfind('/');
    std::string name = confined->substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    return std::make_pair(slash == 0 ? std::string("/") : confined->substr(0, slash), std::move(name));
}

// The thumbnails of each folder a deletion deletes videos in, from one read of it: a thousand videos of a big
// folder cost one read, not a thousand. A video takes its own thumbnail (its name spelled as its own first),
// one in another letter case only where no other video of that name is there.
class CompanionNames {
public:
    std::vector<std::string> Take(int dirFd, const std::string& folder, const std::string& video)
    {
        auto [it, made] = m_folders.try_emplace(folder, nullptr);
        if (made)
            it->second = std::make_unique<convert::FolderThumbnails>(dirFd, [](std::string_view name) {
                return name.size() > 4 && FoldedName(name.substr(name.size() - 4)) == ".avi";
            });
        std::vector<std::string> names = it->second->NamesFor(video);
        it->second->Forget(video, names);
        return names;
    }

private:
    std::unordered_map<std::string, std::unique_ptr<convert::FolderThumbnails>> m_folders;
};

// Unlinks the file or link `name` of the open folder; adds a file's size to `freed`.
bool UnlinkCounted(FileOps& ops, int dirFd, const std::string& name, int64_t& freed)
{
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) || ops.UnlinkAt(dirFd, name.c_str(), 0) != 0)
        return false;
    if (S_ISREG(st.st_mode))
        freed += static_cast<int64_t>(st.st_size);
    return true;
}

bool FolderHasEntries(int dirFd, const std::string& name)
{
    const int fd = ::openat(dirFd, name.c_str(), kDirFlags);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    bool any = false;
    while (dirent* e = ::readdir(dir)) {
        const std::string_view n = e->d_name;
        if (n != "." && n != "..") {
            any = true;
            break;
        }
    }
    ::closedir(dir);
    return any;
}

}  // namespace

CardDeleteOutcome DeleteCardEntryList(const CRemovableMemory& card, const std::vector<CardEntryToDelete>& entries,
                                      bool withCompanions, const ConfirmGroup& confirm, const platform::Event* stop)
{
    CardDeleteOutcome out;
    out.rows.assign(entries.size(), RowOutcome::Skipped);
    // The root must still be the card that was listed: a vanished mount leaves an empty folder behind.
    OpenedCard opened(card);
    if (!opened) {
        out.cardLost = true;
        return out;
    }
    const std::shared_ptr<FileOps> ops = OwnFileOps();
    CompanionNames names;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (stop && stop->IsSet())
            break;
        const CardEntryToDelete& entry = entries[i];
        if (!entry.listed || entry.path.empty())
            continue;
        if (!opened.StillThere()) {
            out.cardLost = true;
            break;
        }
        const auto split = SplitCardPath(opened.Root(), entry.path);
        const int dirFd = split ? opened.Folder(split->first) : -1;
        if (dirFd < 0)
            continue;
        const std::string& name = split->second;
        if (entry.folder) {
            // A group that is a link is refused before anything is asked.
            if (EntryKindAt(dirFd, name) != EntryKind::Folder)
                continue;
            if (FolderHasEntries(dirFd, name) && !(confirm && confirm(name))) {
                out.rows[i] = RowOutcome::Kept;
                continue;
            }
            out.rows[i] = DeleteFolderTreeAt(dirFd, name, entry.path, opened.Guard(), &out.freedBytes, *ops) == 0
                              ? RowOutcome::Deleted
                              : RowOutcome::Skipped;
            continue;
        }
        if (!UnlinkCounted(*ops, dirFd, name, out.freedBytes))
            continue;
        out.rows[i] = RowOutcome::Deleted;
        // Its thumbnails beside it, from one read of the folder: the card's letter case is not the file system's.
        if (withCompanions)
            for (const std::string& h : names.Take(dirFd, split->first, name))
                UnlinkCounted(*ops, dirFd, h, out.freedBytes);
    }
    return out;
}

std::vector<CardEntryToDelete> FindCardEntries(CFileList* cardList, const std::vector<std::string>& rowPaths)
{
    std::vector<CardEntryToDelete> entries(rowPaths.size());
    // One look through the list for all rows: the card paths by folded text, the first entry of each kept.
    std::unordered_map<std::string, bool> folders;
    if (cardList)
        for (CFileList* e = cardList->GetHead(); e; e = e->GetNext())
            if (e->GetState() != CFileList::kEmpty && e->GetSourcePath())
                folders.try_emplace(FoldedName(e->GetSourcePath()), e->IsFolder());
    for (size_t i = 0; i < rowPaths.size(); ++i) {
        entries[i].path = rowPaths[i];
        const auto hit = rowPaths[i].empty() ? folders.end() : folders.find(FoldedName(rowPaths[i]));
        entries[i].listed = hit != folders.end();
        entries[i].folder = entries[i].listed && hit->second;
    }
    return entries;
}

std::vector<RowOutcome> DeleteCardEntries(const CRemovableMemory& card, CFileList* cardList,
                                          const std::vector<std::string>& rowPaths, bool withCompanions,
                                          const ConfirmGroup& confirm)
{
    if (!cardList)
        return std::vector<RowOutcome>(rowPaths.size(), RowOutcome::Skipped);
    return DeleteCardEntryList(card, FindCardEntries(cardList, rowPaths), withCompanions, confirm).rows;
}

CardSavesOutcome DeleteCardSaveList(const CRemovableMemory& card, const std::vector<std::string>& names)
{
    CardSavesOutcome out;
    OpenedCard opened(card);
    if (!opened) {
        out.cardLost = true;
        return out;
    }
    const std::shared_ptr<FileOps> ops = OwnFileOps();
    const std::string folder = NormaliseCardRelative(card.GetFolderOfKind(kFolderSaves));
    for (const std::string& name : names) {
        if (!IsPlainCardName(name))
            continue;
        if (!opened.StillThere()) {
            out.cardLost = true;
            break;
        }
        const int savesFd = opened.Folder(folder);
        const auto found = savesFd < 0 ? std::nullopt : FindFoldedAt(savesFd, name);
        if (!found || EntryKindAt(savesFd, *found) != EntryKind::Folder)
            continue;
        const std::string shown = ResolveFolded(opened.Root(), folder) + "/" + *found;
        if (DeleteFolderTreeAt(savesFd, *found, shown, opened.Guard(), &out.freedBytes, *ops) == 0)
            ++out.removed;
    }
    return out;
}

int DeleteCardSave(const CRemovableMemory& card, const std::string& name)
{
    return DeleteCardSaveList(card, {name}).removed;
}

CFileList* RemoveFileListEntry(CFileList* head, int index)
{
    if (!head)
        return head;
    CFileList* entry = head->GetAt(index);
    if (!entry)
        return head;
    CFileList* const oldHead = head->GetHead();
    CFileList* newHead = entry->RemoveEntry();
    entry->DeleteEncodeSettings();  // unlinked: its own settings only
    if (entry == oldHead) {
        if (newHead != entry)
            delete entry;
        return newHead;
    }
    delete entry;
    return oldHead;
}

}  // namespace media
