#include "media/CardDeletion.h"

#include <filesystem>
#include <system_error>
#include <string_view>
#include <unordered_map>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "media/CardPaths.h"
#include "media/FileList.h"
#include "media/RemovableMemory.h"
#include "platform/Event.h"

namespace media {

namespace fs = std::filesystem;

namespace {

// The folder resolved, the last component kept; empty when it cannot be resolved.
fs::path Resolve(const std::string& path)
{
    std::error_code ec;
    const fs::path p(path);
    if (!p.has_filename())
        return {};
    const fs::path folder = fs::weakly_canonical(p.parent_path(), ec);
    if (ec)
        return {};
    const std::string name = p.filename().string();
    if (name == "." || name == "..")
        return {};
    return folder / name;
}

bool StrictlyInside(const fs::path& root, const fs::path& p)
{
    auto pi = p.begin();
    for (auto ri = root.begin(); ri != root.end(); ++ri, ++pi) {
        if (ri->empty())
            continue;
        if (pi == p.end() || *pi != *ri)
            return false;
    }
    for (; pi != p.end(); ++pi)
        if (!pi->empty())
            return true;
    return false;
}

std::string StemOfName(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

bool IsInsideCard(const std::string& root, const std::string& path)
{
    if (root.empty() || path.empty())
        return false;
    std::error_code ec;
    const fs::path r = fs::weakly_canonical(root, ec);
    if (ec)
        return false;
    const fs::path p = Resolve(path);
    return !p.empty() && StrictlyInside(r, p);
}

namespace {

// The names of each folder a deletion looked in for thumbnails, by folded name: read once a folder, so a
// thousand videos of a big folder cost one read of it, not a thousand.
class CompanionNames {
public:
    std::vector<std::string> Take(const fs::path& folder, const std::string& name)
    {
        auto [it, made] = m_folders.try_emplace(folder.string());
        if (made)
            if (DIR* dir = ::opendir(folder.c_str())) {
                while (dirent* e = ::readdir(dir))
                    it->second[FoldedName(e->d_name)].emplace_back(e->d_name);
                ::closedir(dir);
            }
        const auto hit = it->second.find(FoldedName(name));
        if (hit == it->second.end())
            return {};
        std::vector<std::string> names = std::move(hit->second);
        it->second.erase(hit);
        return names;
    }

private:
    std::unordered_map<std::string, std::unordered_map<std::string, std::vector<std::string>>> m_folders;
};

int64_t SizeOf(const struct stat& st) { return S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0; }

// Unlinks a file or link; adds a file's size to `freed`.
bool UnlinkCounted(const fs::path& p, int64_t& freed)
{
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) || ::unlink(p.c_str()) != 0)
        return false;
    freed += SizeOf(st);
    return true;
}

int DeleteCardFileCounted(const std::string& root, const std::string& path, bool withCompanions,
                          CompanionNames& names, int64_t& freed)
{
    if (!IsInsideCard(root, path))
        return 0;
    const fs::path p = Resolve(path);
    if (!UnlinkCounted(p, freed))
        return 0;
    if (withCompanions) {
        // Thumbnails beside it, found by listing: the card's letter case is not the file system's.
        const fs::path folder = p.parent_path();
        for (const std::string& h : names.Take(folder, StemOfName(p.filename().string()) + ".thm"))
            UnlinkCounted(folder / h, freed);
    }
    return 1;
}

}  // namespace

int DeleteCardFile(const std::string& root, const std::string& path, bool withCompanions)
{
    CompanionNames names;
    int64_t freed = 0;
    return DeleteCardFileCounted(root, path, withCompanions, names, freed);
}

namespace {

// Removes a folder with everything in it; links inside are removed, never followed, and a folder that is
// itself a link is refused.
int DeleteCardFolder(const std::string& root, const std::string& path, int64_t* freed = nullptr)
{
    if (!IsInsideCard(root, path))
        return 0;
    const fs::path p = Resolve(path);
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return 0;
    std::error_code ec;
    if (freed) {
        // What goes with it, for the card's free space: links are not followed.
        for (fs::recursive_directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) {
            struct stat inner {};
            if (::lstat(it->path().c_str(), &inner) == 0)
                *freed += SizeOf(inner);
        }
        ec.clear();
    }
    fs::remove_all(p, ec);
    return ec ? 0 : 1;
}

bool FolderHasEntries(const std::string& path)
{
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return false;
    bool any = false;
    while (dirent* e = ::readdir(dir)) {
        const std::string n = e->d_name;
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
    const std::string root = card.CardRootStillThere();
    if (root.empty())
        return out;
    CompanionNames names;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (stop && stop->IsSet())
            break;
        const CardEntryToDelete& entry = entries[i];
        const std::string& path = entry.path;
        if (!entry.listed || path.empty())
            continue;
        if (entry.folder) {
            // A group that is a link, or lies outside the card, is refused before anything is asked.
            struct stat st {};
            if (!IsInsideCard(root, path) || ::lstat(Resolve(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                continue;
            const std::string name = fs::path(path).filename().string();
            if (FolderHasEntries(path) && !(confirm && confirm(name))) {
                out.rows[i] = RowOutcome::Kept;
                continue;
            }
            out.rows[i] = DeleteCardFolder(root, path, &out.freedBytes) ? RowOutcome::Deleted : RowOutcome::Skipped;
        } else {
            out.rows[i] = DeleteCardFileCounted(root, path, withCompanions, names, out.freedBytes)
                              ? RowOutcome::Deleted
                              : RowOutcome::Skipped;
        }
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

int DeleteCardSave(const CRemovableMemory& card, const std::string& name)
{
    if (!IsPlainCardName(name))
        return 0;
    const std::string root = card.CardRootStillThere();
    if (root.empty())
        return 0;
    if (!JoinCardPath(root, card.GetFolderOfKind(kFolderSaves) + "/" + name))
        return 0;
    return DeleteCardFolder(
        root, ResolveFolded(root, NormaliseCardRelative(card.GetFolderOfKind(kFolderSaves) + "/" + name)));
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
