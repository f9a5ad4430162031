/*
 * Answers questions about files and folders, and removes or renames files with care for what is
 * already there. The existence, size and deletion checks go through OpenRegularForReading, so to
 * them a folder or an unreadable file is as good as absent. KeepFileAside moves a file to the
 * first free name from AsideName and reports failure through errno, which KeptAsideOrGone reads
 * straight afterwards; the steps between have to preserve it.
 */
#include "core/FileHelpers.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/PathHelpers.h"
#include "core/TextHelpers.h"
#include "platform/FdIo.h"

namespace {

// Opens a regular file for reading without blocking on FIFOs or following a final link into one.
// -1 when the path is not a regular file or cannot be opened.
int OpenRegularForReading(const std::string& path, bool followLinks)
{
    if (path.empty() || IsPathTooLong(path))
        return -1;
    return platform::OpenRegularFile(path, !followLinks);
}

// Folds ASCII letters only; the bytes of other UTF-8 characters pass unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool Wild(std::string_view name, std::string_view mask)
{
    // Iterative matcher with one backtrack point for the last '*'.
    std::size_t n = 0, m = 0, starM = std::string_view::npos, starN = 0;
    // On a mismatch the last '*' takes one more byte and matching resumes behind it. For "aab" and
    // "*ab" the star first takes nothing, 'b' fails against the second 'a', the star then takes
    // the first 'a', and "ab" matches.
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || Lower(mask[m]) == Lower(name[n]))) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == '*') {
            starM = m++;
            starN = n;
        } else if (starM != std::string_view::npos) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left at the end of the mask match nothing and may be skipped.
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

}  // namespace

int FileExists(const std::string& path)
{
    const int fd = OpenRegularForReading(path, true);
    if (fd < 0)
        return 0;
    ::close(fd);
    return 1;
}

uint64_t GetFileSize64(const std::string& path)
{
    const int fd = OpenRegularForReading(path, true);
    if (fd < 0)
        return 0;
    struct stat st {};
    // An empty file and one that cannot be opened both give 0, so 0 does not tell them apart.
    const uint64_t size = ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    ::close(fd);
    return size;
}

uint64_t GetFileSize64Fixed(std::string& path)
{
    CollapseBackslashesCs(path);
    return GetFileSize64(path);
}

int GetPathType(const std::string& path)
{
    if (path.empty() || IsPathTooLong(path))
        return 0;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    // 1 stands for anything that is not a folder, devices and pipes included; links are followed.
    return S_ISDIR(st.st_mode) ? 2 : 1;
}

bool MatchFolderMask(std::string_view name, std::string_view mask)
{
    if (mask.empty() || mask == "*.*" || mask == "*")
        return true;
    if (Wild(name, mask))
        return true;
    // Lets "readme.*" match a plain "readme", and the test below lets "*." match just the names
    // without a dot.
    if (mask.ends_with(".*") && Wild(name, mask.substr(0, mask.size() - 2)))
        return true;
    if (mask.ends_with('.') && name.find('.') == std::string_view::npos &&
        Wild(name, mask.substr(0, mask.size() - 1)))
        return true;
    return false;
}

DIR* OpenFolderStream(const std::string& folder, bool noFollow)
{
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0));
    if (dirFd < 0)
        return nullptr;
    // On success the stream owns the descriptor and closedir closes it; only on failure is it
    // still ours to close.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir)
        ::close(dirFd);
    return dir;
}

int GetFirstFolderEntry(const std::string& folder, std::string* name, int* attributes, const char* mask)
{
    if (folder.empty() || IsPathTooLong(folder))
        return 0;
    DIR* dir = OpenFolderStream(folder);
    if (!dir)
        return 0;
    const int dirFd = ::dirfd(dir);
    const std::string_view pattern = mask ? std::string_view(mask) : std::string_view("*.*");
    std::string first;
    bool found = false;
    while (dirent* e = ::readdir(dir)) {
        const std::string_view entry = e->d_name;
        if (entry == "." || entry == ".." || !MatchFolderMask(entry, pattern))
            continue;
        // Without a name to return, the first match settles the answer; otherwise the whole folder
        // is read, since readdir promises no order and the smallest name in byte order is wanted.
        if (!name) {
            found = true;
            break;
        }
        if (!found || entry < first)
            first = entry;
        found = true;
    }
    if (found && name) {
        struct stat st {};
        // A link whose target is gone cannot be followed, so the link itself is described instead.
        if (::fstatat(dirFd, first.c_str(), &st, 0) != 0)
            ::fstatat(dirFd, first.c_str(), &st, AT_SYMLINK_NOFOLLOW);
        *name = first;
        if (attributes) {
            int attr = S_ISDIR(st.st_mode) ? kAttrFolder : kAttrFile;
            if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
                attr |= kAttrReadOnly;
            *attributes = attr;
        }
    }
    ::closedir(dir);
    return found ? 1 : 0;
}

std::string GetFileTimeText(const std::string&) { return {}; }

std::string FormatFileSizeOf(const std::string& path)
{
    return FormatSize(static_cast<int64_t>(GetFileSize64(path)), 0);
}

void DeleteFileRetry(const std::string& path, int budgetMs, FileOps& ops)
{
    auto canOpen = [&] {
        const int fd = OpenRegularForReading(path, false);
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    };
    if (path.empty())
        return;
    // At least one attempt is made, even for a budget of 0 or less. Each attempt costs 10, so 25
    // allows three: at 25, 15 and 5.
    int budget = budgetMs > 0 ? budgetMs : 1;
    bool opens = canOpen();
    while (opens && budget > 0) {
        ops.UnlinkAt(AT_FDCWD, path.c_str(), 0);
        // Success is judged by whether the file still opens, not by the result of the unlink.
        opens = canOpen();
        if (opens)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        budget = budget > 10 ? budget - 10 : 0;
    }
}

namespace {

// More names than anyone keeps: past them nothing is moved, and the file stays unwritten.
constexpr int kAsideNames = 1000;

// The names run ".unread", ".unread.1", ".unread.2" and so on.
std::string AsideName(const std::string& path, int n)
{
    return path + ".unread" + (n == 0 ? std::string() : "." + std::to_string(n));
}

}  // namespace

bool AsideNameFree(const std::string& path)
{
    struct stat st {};
    // lstat sees a dangling link as a taken name, and only ENOENT counts as free; other errors do
    // not.
    for (int n = 0; n < kAsideNames; ++n)
        if (::lstat(AsideName(path, n).c_str(), &st) != 0 && errno == ENOENT)
            return true;
    return false;
}

std::string KeepFileAside(const std::string& path, FileOps& ops)
{
    for (int n = 0; n < kAsideNames; ++n) {
        const std::string aside = AsideName(path, n);
        if (ops.RenameNoReplace(path.c_str(), aside.c_str()) == 0)
            return aside;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return {};
        // No RENAME_NOREPLACE on this file system: a new link is made only where no name is.
        if (::link(path.c_str(), aside.c_str()) != 0) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        // The file now has both names, and dropping the old one completes the move.
        if (ops.UnlinkAt(AT_FDCWD, path.c_str(), 0) == 0)
            return aside;
        // The old name could not be removed, so the new one is taken back. That call may change
        // errno, and the caller needs the first error.
        const int error = errno;
        ops.UnlinkAt(AT_FDCWD, aside.c_str(), 0);
        errno = error;
        return {};
    }
    // Every name was taken. errno is set so that the caller does not read it as a file that is
    // gone.
    errno = EEXIST;
    return {};
}

bool KeptAsideOrGone(const std::string& path)
{
    // ENOENT from the rename means there was nothing left to keep, which serves the caller as well
    // as a successful move.
    return !KeepFileAside(path, *OwnFileOps()).empty() || errno == ENOENT;
}
