/*
 * Makes, moves, measures and deletes folder trees. Below the starting folder the walks go by
 * descriptor: a subfolder is opened relative to its parent without following links, its names are
 * listed in full, and then each entry is handled, subfolders by recursion. MoveFolder tries a
 * rename first and turns to CopyThenDelete between file systems, which removes either the copied
 * source or the failed copy through DeleteQuietly. Both public deletions check the top folder
 * themselves and then share DeleteTreeAt, steered by a DeleteContext. Unlinks, renames and the
 * writes of a copy go through the FileOps passed in.
 */
#include "core/FolderHelpers.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/FileHelpers.h"
#include "core/FolderAt.h"
#include "core/PathHelpers.h"
#include "platform/DriveMap.h"
#include "platform/FdIo.h"
#include "platform/MessageBox.h"
#include "platform/WalkGuard.h"

namespace {

// O_NOFOLLOW makes the open fail if an entry seen as a folder has become a link by the time it is
// opened.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string WithoutTrailingSlashes(std::string path)
{
    // "/a//" becomes "/a", while "/" stays. This matters for the lstat checks: with a slash at the
    // end, lstat would follow a link and report the folder behind it.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string RealPath(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string out = resolved;
    std::free(resolved);
    return out;
}

// Mount points from /proc/self/mountinfo (field 5, octal escapes undone).
std::set<std::string> MountPoints()
{
    std::set<std::string> points;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string raw;
        // Each read overwrites `raw`, so the fifth field is left: "40 25 8:1 / /media/card rw"
        // gives "/media/card". A shorter line fails the stream and is skipped.
        for (int i = 0; i < 5; ++i)
            fields >> raw;
        if (!fields)
            continue;
        points.insert(platform::DecodeMountField(raw));
    }
    return points;
}

// Device and inode together identify a folder whatever path led to it. An invalid id matches
// nothing.
struct FileId {
    bool valid = false;
    dev_t dev = 0;
    ino_t ino = 0;
    bool Is(const struct stat& st) const { return valid && st.st_dev == dev && st.st_ino == ino; }
};

FileId IdOf(const char* path)
{
    struct stat st {};
    // HOME may be unset or relative; the id is then invalid and no folder counts as home. stat
    // follows links, so a linked home is known by the real folder.
    if (!path || path[0] != '/' || ::stat(path, &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino};
}

// One context is passed by reference through the whole recursion, so the home id and the mount
// table are read once per deletion and `freed` adds up over all levels.
struct DeleteContext {
    FileOps& ops;
    bool keepReadOnly;  // leave regular files without a write bit
    bool report;        // show the message when a folder stays
    FileId home;
    std::set<std::string> mounts;
    const platform::WalkGuard* guard = nullptr;  // asked before each folder is entered
    int64_t* freed = nullptr;                    // sizes of the files removed
};

// Deletes the folder `name` below `parentFd` with its contents, each entry tried once. `shown` is its path
// for the message, `canonical` its resolved path for the mount table.
int DeleteTreeAt(DeleteContext& ctx, int parentFd, const std::string& name, const std::string& shown,
                 const std::string& canonical)
{
    int fd = ::openat(parentFd, name.c_str(), kDirFlags);
    bool refused = false;
    // The guard is asked about the open descriptor, so its answer concerns the very folder whose
    // entries would be deleted.
    if (fd >= 0 && ctx.guard && !ctx.guard->MayEnter(fd)) {
        ::close(fd);  // a folder the walk may not enter stays as it is
        fd = -1;
        refused = true;
    }
    if (fd >= 0) {
        struct stat self {};
        ::fstat(fd, &self);
        // The names are read completely before the first deletion, so removing entries cannot
        // disturb the listing.
        for (const std::string& entry : ListNamesAt(fd)) {
            struct stat st {};
            if (::fstatat(fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                // Built for the mount table: "/" and "a" give "/a", "/m" and "a" give "/m/a". The
                // table finds bind mounts of the same file system, which the device number cannot
                // tell apart.
                const std::string sub = canonical + (canonical == "/" ? "" : "/") + entry;
                // Never cross into another file system or the user's home.
                if (st.st_dev != self.st_dev || ctx.home.Is(st) || ctx.mounts.count(sub))
                    continue;
                // The result is not needed: a subfolder that stays keeps this folder from being
                // empty, so the removal below fails too.
                DeleteTreeAt(ctx, fd, entry, shown + "/" + entry, sub);
            } else if (S_ISREG(st.st_mode)) {
                if (ctx.keepReadOnly && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
                    continue;
                // A file that cannot be opened for reading stays. O_NONBLOCK keeps the open from
                // waiting should the entry have become a FIFO meanwhile.
                const int f = ::openat(fd, entry.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
                if (f < 0)
                    continue;
                ::close(f);
                if (ctx.ops.UnlinkAt(fd, entry.c_str(), 0) == 0 && ctx.freed)
                    *ctx.freed += static_cast<int64_t>(st.st_size);
            } else {
                ctx.ops.UnlinkAt(fd, entry.c_str(), 0);  // links, FIFOs, sockets, devices: the entry only
            }
        }
        ::close(fd);
    }
    // AT_REMOVEDIR takes only an empty folder, so whatever was skipped above also keeps this one.
    // It is tried even when the open failed, since an empty folder can be removed without being
    // readable.
    if (!refused && ctx.ops.UnlinkAt(parentFd, name.c_str(), AT_REMOVEDIR) == 0)
        return 0;
    if (ctx.report)
        platform::ShowMessageBox("Couldn't delete the folder:\n\n" + shown, platform::MB_OK);
    return -1;
}

// Deletes a tree this code made or moved away: no message, no read-only exception.
void DeleteQuietly(FileOps& ops, const std::string& path)
{
    // The home and mount checks still hold for subfolders; only the message and the read-only
    // exception are off.
    DeleteContext ctx{ops, false, false, IdOf(std::getenv("HOME")), MountPoints()};
    DeleteTreeAt(ctx, AT_FDCWD, path, path, RealPath(path));
}

bool WriteAll(FileOps& ops, int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ops.Write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A short write goes on with the rest: 4 of 10 bytes written leaves 6. Zero counts as
        // failure, or the loop might never end.
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool CopyFileAt(FileOps& ops, int srcDir, int dstDir, const char* name, const struct stat& st)
{
    const int in = platform::OpenRegularFileAt(srcDir, name, true);
    if (in < 0)
        return false;
    // O_EXCL refuses a name already there, and 0600 keeps the half-written file to its owner until
    // the real mode is set below.
    const int out = ::openat(dstDir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    std::vector<char> buffer(1 << 20);
    bool ok = true;
    while (ok) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A negative count is a read error and fails the copy; zero is the end of the file and
        // leaves `ok` as it is.
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        ok = WriteAll(ops, out, buffer.data(), static_cast<std::size_t>(n));
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    // The times come after the data, because writing would change them again, and fsync comes last
    // to cover the mode and times too.
    ok = ok && ::fchmod(out, st.st_mode & 07777) == 0 && ::futimens(out, times) == 0 && ::fsync(out) == 0;
    // close stands first in the condition so that it runs even when `ok` is already false; its own
    // error also fails the copy.
    ok = ::close(out) == 0 && ok;
    ::close(in);
    return ok;
}

// Copies the contents of one folder into another (which exists and is empty). False on the first failure.
bool CopyContents(FileOps& ops, int srcDir, int dstDir)
{
    for (const std::string& entry : ListNamesAt(srcDir)) {
        const char* name = entry.c_str();
        struct stat st {};
        if (::fstatat(srcDir, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        if (S_ISDIR(st.st_mode)) {
            // 0700 lets the copy be filled even when the source folder has no write bit; its own
            // mode follows once the contents are in.
            if (::mkdirat(dstDir, name, 0700) != 0)
                return false;
            const int subSrc = ::openat(srcDir, name, kDirFlags);
            const int subDst = ::openat(dstDir, name, kDirFlags);
            bool ok = subSrc >= 0 && subDst >= 0 && CopyContents(ops, subSrc, subDst);
            // Set after the contents, since each entry added changes the folder's modification
            // time.
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            ok = ok && ::fchmod(subDst, st.st_mode & 07777) == 0 && ::futimens(subDst, times) == 0 &&
                 ::fsync(subDst) == 0;
            if (subSrc >= 0)
                ::close(subSrc);
            if (subDst >= 0)
                ::close(subDst);
            if (!ok)
                return false;
        } else if (S_ISREG(st.st_mode)) {
            if (!CopyFileAt(ops, srcDir, dstDir, name, st))
                return false;
        } else if (S_ISLNK(st.st_mode)) {
            // One byte more than the expected length: for a size of 5 the buffer holds 6, so a
            // result of 6 shows that the target grew and may be cut. Where the size is given as 0,
            // 4096 is assumed.
            std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
            const ssize_t n = ::readlinkat(srcDir, name, target.data(), target.size());
            if (n < 0 || static_cast<std::size_t>(n) >= target.size())
                return false;
            target.resize(static_cast<std::size_t>(n));
            if (::symlinkat(target.c_str(), dstDir, name) != 0)
                return false;
        } else {
            return false;  // FIFOs, sockets and devices are not moved between file systems
        }
    }
    return true;
}

// Copies `source` to the new folder `target` on another file system, syncs it, then deletes the source.
// On failure the partial copy is removed and the source stays.
int CopyThenDelete(FileOps& ops, const std::string& source, const std::string& target)
{
    // Taken before the copy, because listing the source may change its access time.
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0)
        return -1;
    // mkdir itself tells whether the name is free, so a target that appeared since the caller's
    // check is never filled or cleaned up here.
    if (::mkdir(target.c_str(), 0700) != 0)
        return errno == EEXIST ? (GetPathType(target) == 2 ? -2 : -3) : -1;
    const int srcFd = ::open(source.c_str(), kDirFlags);
    const int dstFd = ::open(target.c_str(), kDirFlags);
    bool ok = srcFd >= 0 && dstFd >= 0 && CopyContents(ops, srcFd, dstFd);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ok = ok && ::fchmod(dstFd, st.st_mode & 07777) == 0 && ::futimens(dstFd, times) == 0 && ::fsync(dstFd) == 0;
    if (srcFd >= 0)
        ::close(srcFd);
    if (dstFd >= 0)
        ::close(dstFd);
    if (ok) {
        // Syncs the folder that holds the new name, so that the copy's entry is written out before
        // the source is deleted.
        const int parent = ::open(GetFolderOfPath(target).empty() ? "." : GetFolderOfPath(target).c_str(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parent >= 0) {
            ::fsync(parent);
            ::close(parent);
        }
    }
    if (!ok) {
        DeleteQuietly(ops, target);
        return -1;
    }
    // DeleteQuietly reports nothing back: 1 means that the copy is complete, even if parts of the
    // source could not be removed.
    DeleteQuietly(ops, source);
    return 1;
}

uint64_t SizeOfContents(int dirFd, uint64_t& count, std::span<const platform::TempPattern> skipTemps)
{
    uint64_t total = 0;
    for (const std::string& entry : ListNamesAt(dirFd)) {
        // Tested before the entry's type, so a folder with such a name is left out with all its
        // contents.
        if (platform::IsTempName(entry, skipTemps))
            continue;
        struct stat st {};
        if (::fstatat(dirFd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(dirFd, entry.c_str(), kDirFlags);
            if (sub >= 0) {
                total += SizeOfContents(sub, count, skipTemps);
                ::close(sub);
            }
            continue;
        }
        // Everything but folders is counted, yet only regular files add bytes: a 3-byte file, a
        // link and a subfolder with a 5-byte file give 8 bytes and a count of 3.
        ++count;
        if (S_ISREG(st.st_mode))
            total += static_cast<uint64_t>(st.st_size);
    }
    return total;
}

}  // namespace

bool CopyFolderContents(int srcDir, int dstDir, FileOps& ops) { return CopyContents(ops, srcDir, dstDir); }

int CreateFolderTree(std::string& path)
{
    CollapseBackslashes(path);
    if (path.empty() || IsPathTooLong(path))
        return 0;
    // Makes each prefix that ends before a '/' or at the end: "a/b" gives "a" at i = 1 and "a/b"
    // at i = 3. A leading '/' is passed over. The results of mkdir are not looked at, so existing
    // levels do no harm, and 1 says only that the path was accepted.
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/')
            continue;
        if (i == path.size() && path.back() == '/')
            break;
        if (i > 0)
            ::mkdir(path.substr(0, i).c_str(), 0777);
    }
    return 1;
}

int MoveFolder(const std::string& sourceIn, const std::string& targetIn, FileOps& ops)
{
    if (sourceIn.empty() || targetIn.empty() || IsPathTooLong(sourceIn) || IsPathTooLong(targetIn))
        return -1;
    const std::string source = WithoutTrailingSlashes(sourceIn);
    const std::string target = WithoutTrailingSlashes(targetIn);
    switch (GetPathType(target)) {
    case 1:
        return -3;
    case 2:
        return -2;
    }
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return -1;

    // A target inside the source (a group name such as "Party/x") would never end.
    const std::string realSource = RealPath(source);
    std::string targetParent = GetFolderOfPath(target);
    if (targetParent.empty())
        targetParent = ".";
    // The target does not exist yet and so cannot be resolved itself; its parent is, and the last
    // name is added to that.
    std::string realTarget = RealPath(targetParent);
    if (realSource.empty() || realTarget.empty())
        return -1;
    realTarget += (realTarget == "/" ? "" : "/") + GetFileNamePart(target);
    // The added '/' matters: with the source "/m/Party", "/m/Party/x" is refused but "/m/Party2"
    // is allowed.
    if (realTarget == realSource || realTarget.starts_with(realSource == "/" ? "/" : realSource + "/"))
        return -1;

    if (ops.RenameNoReplace(source.c_str(), target.c_str()) == 0)
        return 1;
    // Saved at once, as the calls below may overwrite errno.
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // No RENAME_NOREPLACE on this file system: check, then rename.
        struct stat tst {};
        if (::lstat(target.c_str(), &tst) == 0)
            return S_ISDIR(tst.st_mode) ? -2 : -3;
        if (ops.Rename(source.c_str(), target.c_str()) == 0)
            return 1;
        err = errno;
    }
    // Something took the target's name after the check at the top; its type chooses the code, as
    // there.
    if (err == EEXIST || err == ENOTEMPTY)
        return GetPathType(target) == 2 ? -2 : -3;
    if (err == EXDEV)
        return CopyThenDelete(ops, source, target);
    return -1;
}

uint64_t GetFolderSize(const std::string& folder, uint64_t* fileCount,
                       std::span<const platform::TempPattern> skipTemps)
{
    uint64_t count = 0;
    uint64_t total = 0;
    if (!folder.empty() && !IsPathTooLong(folder)) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            total = SizeOfContents(fd, count, skipTemps);
            ::close(fd);
        }
    }
    // Written in every case, so a refused or unopenable folder gives a count of 0.
    if (fileCount)
        *fileCount = count;
    return total;
}

int DeleteFolderTree(const std::string& folderIn, FileOps& ops)
{
    if (folderIn.empty() || IsPathTooLong(folderIn))
        return -1;
    const std::string folder = WithoutTrailingSlashes(folderIn);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return -1;

    // Refused: the root, the user's home and any mount root.
    const std::string canonical = RealPath(folder);
    if (canonical.empty() || canonical == "/")
        return -1;
    DeleteContext ctx{ops, true, true, IdOf(std::getenv("HOME")), MountPoints()};
    // The root and the home are compared by identity, which holds for any path to them; mount
    // points are compared by resolved path.
    if (IdOf("/").Is(st) || ctx.home.Is(st) || ctx.mounts.count(canonical))
        return -1;
    struct stat parent {};
    // A parent on another device means that the folder is itself a mount root, even if the table
    // did not show it.
    if (::stat((folder + "/..").c_str(), &parent) != 0 || parent.st_dev != st.st_dev)
        return -1;
    return DeleteTreeAt(ctx, AT_FDCWD, folder, folder, canonical);
}

int DeleteFolderTreeAt(int parentFd, const std::string& name, const std::string& shown,
                       const platform::WalkGuard& guard, int64_t* freed, FileOps& ops)
{
    // Only a plain entry name passes, so the deletion cannot start anywhere but directly below
    // parentFd.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return -1;
    struct stat st {};
    if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
        return -1;
    // The mount table is left empty, and no resolved path is passed on; the device number, the
    // home id and the guard limit this walk.
    DeleteContext ctx{ops, true, true, IdOf(std::getenv("HOME")), {}, &guard, freed};
    if (ctx.home.Is(st))
        return -1;
    return DeleteTreeAt(ctx, parentFd, name, shown, {});
}
