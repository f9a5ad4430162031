#pragma once
// Folder trees on disk. Symbolic links inside a tree are never followed. Paths longer than 259 bytes are
// refused, never cut. Any thread (DeleteFolderTree's message goes through the UI bridge).
#include <cstdint>
#include <string>
#include <span>

#include "core/FileOps.h"
#include "platform/StaleTemps.h"

namespace platform {
class WalkGuard;
}

// Collapses doubled '/' in `path` (the caller sees the result), then creates every folder along it
// (mode 0777 less the umask; errors ignored; a trailing '/' ends the walk). 0 for an empty or over-long
// path (nothing created), else 1.
int CreateFolderTree(std::string& path);

// Moves the folder `source` to `target`: -3 when `target` exists as a file, -2 when it exists as a
// folder, -1 when `target` lies inside `source`, `source` is no folder, or the move fails (the source
// then stays as it was); 1 when moved. One rename on the same file system; across file systems a
// synced copy, then the source is deleted.
int MoveFolder(const std::string& source, const std::string& target, FileOps& ops = RealFileOps());

// Copies what the open folder `srcDir` holds into the open, empty folder `dstDir`: files and sub-folders
// synced one by one, links copied as links, never followed. False at the first failure (the partial copy
// stays).
bool CopyFolderContents(int srcDir, int dstDir, FileOps& ops = RealFileOps());

// The total size of the regular files of the folder tree (64-bit sizes); `fileCount` receives the number
// of entries that are not folders. Links are counted with size 0 and never followed. 0 for a folder
// that cannot be listed. The program's temporaries of the patterns `skipTemps` (a write going on or one a
// killed run left) are neither counted nor sized.
uint64_t GetFolderSize(const std::string& folder, uint64_t* fileCount = nullptr,
                       std::span<const platform::TempPattern> skipTemps = {});

// Deletes the folder with its files and sub-folders: 0 when done; -1 when the path is no folder (a link
// or a file; nothing reported), is refused ("/", a mount root, $HOME), or the folder could not be
// removed. Links are unlinked, never followed; mounts and $HOME inside the tree are never entered;
// regular files without a write bit, and files that cannot be opened for reading, stay. A folder that
// cannot be removed shows "Couldn't delete the folder:\n\n" + its path.
int DeleteFolderTree(const std::string& folder, FileOps& ops = RealFileOps());

// DeleteFolderTree for the folder `name` (one plain name) of the open folder `parentFd`, reached without a
// path: a folder is entered only when `guard` allows it (one it refuses stays, and so does every folder above
// it); `shown` is the folder's path in the message; `freed`, when given, adds the sizes of the files removed.
int DeleteFolderTreeAt(int parentFd, const std::string& name, const std::string& shown,
                       const platform::WalkGuard& guard, int64_t* freed = nullptr, FileOps& ops = RealFileOps());
