#include "media/CardDeletion.h"

#include <filesystem>
#include <system_error>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "media/CardPaths.h"
#include "media/FileList.h"
#include "media/RemovableMemory.h"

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

bool IsRegular(const fs::path& p)
{
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode));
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

int DeleteCardFile(const std::string& root, const std::string& path, bool withCompanions)
{
    if (!IsInsideCard(root, path))
        return 0;
    const fs::path p = Resolve(path);
    if (!IsRegular(p) || ::unlink(p.c_str()) != 0)
        return 0;
    if (withCompanions) {
        // Thumbnails beside it, found by listing: the card's letter case is not the file system's.
        const std::string wanted = StemOfName(p.filename().string()) + ".thm";
        const fs::path folder = p.parent_path();
        if (DIR* dir = ::opendir(folder.c_str())) {
            std::vector<std::string> hits;
            while (dirent* e = ::readdir(dir))
                if (FoldEquals(e->d_name, wanted.c_str()))
                    hits.emplace_back(e->d_name);
            ::closedir(dir);
            for (const std::string& h : hits)
                if (IsRegular(folder / h))
                    ::unlink((folder / h).c_str());
        }
    }
    return 1;
}

namespace {

// Removes a folder with everything in it; links inside are removed, never followed, and a folder that is
// itself a link is refused.
int DeleteCardFolder(const std::string& root, const std::string& path)
{
    if (!IsInsideCard(root, path))
        return 0;
    const fs::path p = Resolve(path);
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return 0;
    std::error_code ec;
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

std::vector<RowOutcome> DeleteCardEntries(const CRemovableMemory& card, CFileList* cardList,
                                          const std::vector<std::string>& rowPaths, bool withCompanions,
                                          const ConfirmGroup& confirm)
{
    std::vector<RowOutcome> out(rowPaths.size(), RowOutcome::Skipped);
    // The root must still be the card that was listed: a vanished mount leaves an empty folder behind.
    const std::string root = card.CardRootStillThere();
    if (root.empty() || !cardList)
        return out;
    for (size_t i = 0; i < rowPaths.size(); ++i) {
        const std::string& path = rowPaths[i];
        CFileList* entry = path.empty() ? nullptr : cardList->FindBySourcePath(path.c_str());
        if (!entry)
            continue;
        if (entry->IsFolder()) {
            // A group that is a link, or lies outside the card, is refused before anything is asked.
            struct stat st {};
            if (!IsInsideCard(root, path) || ::lstat(Resolve(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                continue;
            const std::string name = fs::path(path).filename().string();
            if (FolderHasEntries(path) && !(confirm && confirm(name))) {
                out[i] = RowOutcome::Kept;
                continue;
            }
            out[i] = DeleteCardFolder(root, path) ? RowOutcome::Deleted : RowOutcome::Skipped;
        } else {
            out[i] = DeleteCardFile(root, path, withCompanions) ? RowOutcome::Deleted : RowOutcome::Skipped;
        }
    }
    return out;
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
