/*
 * Transfers loop until the whole count has moved, and regular files are opened through one routine
 * that checks the type on the open descriptor. Replacing a file clears stale temporaries from the
 * target's folder, creates and locks a new one, lets the caller fill it, then flushes it and
 * renames it over the target. The flock ties creation to cleanup: a cleaner unlinks a temporary
 * only while holding its lock, and a creator checks after locking that its file still has a name.
 */
#include "platform/FdIo.h"

#include "platform/StaleTemps.h"

#include <algorithm>
#include <cerrno>
#include <random>
#include <vector>

#include <dirent.h>
#include <sys/file.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace platform {

namespace {

// One call moves at most 1 GiB.
constexpr std::size_t kMaxStep = std::size_t{1} << 30;

}  // namespace

bool WriteAll(int fd, const void* data, std::size_t n)
{
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, std::min(n, kMaxStep));
        if (w < 0 && errno == EINTR)
            continue;
        // Zero counts as failure, since retrying a write that moves nothing could loop forever.
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

namespace {

// Reads all `n` bytes with read, or with pread from `*at` when it is given.
bool ReadWhole(int fd, char* p, std::size_t n, long long* at)
{
    while (n > 0) {
        const std::size_t step = std::min(n, kMaxStep);
        const ssize_t r = at ? ::pread(fd, p, step, static_cast<off_t>(*at)) : ::read(fd, p, step);
        if (r < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file before `n` bytes came; what was read so far stays in the
        // caller's buffer.
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<std::size_t>(r);
        // pread does not move the descriptor's offset, so the position is advanced here for the
        // next step.
        if (at)
            *at += r;
    }
    return true;
}

}  // namespace

bool ReadExactly(int fd, void* data, std::size_t n) { return ReadWhole(fd, static_cast<char*>(data), n, nullptr); }

bool ReadExactlyAt(int fd, void* data, std::size_t n, long long at)
{
    return ReadWhole(fd, static_cast<char*>(data), n, &at);
}

namespace {

int OpenRegular(int dirFd, const std::string& name, int flags)
{
    // O_NONBLOCK lets the open of a FIFO without a writer return at once; O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int fd = ::openat(dirFd, name.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    // The type is asked of the descriptor, not the path, so the file checked is the file returned
    // even if the name is replaced meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Set after the close, which may change errno itself.
        errno = EINVAL;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

int OpenRegularFileAt(int dirFd, const std::string& name, bool noFollow)
{
    return OpenRegular(dirFd, name, O_RDONLY | (noFollow ? O_NOFOLLOW : 0));
}

int OpenRegularFile(const std::string& path, bool noFollow)
{
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    return OpenRegularFileAt(AT_FDCWD, path, noFollow);
}

std::FILE* OpenRegularStream(const std::string& path, bool noFollow)
{
    const int fd = OpenRegularFile(path, noFollow);
    if (fd < 0)
        return nullptr;
    // On success the stream owns the descriptor and fclose closes it; on failure it is still ours
    // to close.
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f)
        ::close(fd);
    return f;
}

bool ReadRegularFile(const std::string& path, std::string& out, std::size_t cap, bool noFollow)
{
    out.clear();
    const int fd = OpenRegularFile(path, noFollow);
    if (fd < 0)
        return false;
    bool ok = true;
    char buffer[65536];
    for (;;) {
        const ssize_t r = ::read(fd, buffer, sizeof buffer);
        if (r < 0 && errno == EINTR)
            continue;
        // Checked before appending, so `out` never exceeds the cap. With a cap of 10, a 10-byte
        // file passes and an 11-byte file fails.
        if (r < 0 || out.size() + static_cast<std::size_t>(r) > cap) {
            ok = false;
            break;
        }
        if (r == 0)
            break;
        out.append(buffer, static_cast<std::size_t>(r));
    }
    ::close(fd);
    if (!ok)
        out.clear();
    return ok;
}

namespace {

std::string FolderOfPath(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // "/a" gives "/", "a/b" gives "a", and a bare "a" gives "." above.
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int CreateTempAt(int dirFd, std::string_view prefix, std::string_view suffix, unsigned mode, std::string& name)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    // The bounds are inclusive and sizeof counts the closing NUL: 63 - 2 = 61, the index of the
    // last of 62 characters.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate(prefix);
        for (std::size_t i = 0; i < kTempLetters; ++i)
            candidate.push_back(kLetters[pick(random)]);
        candidate += suffix;
        const int fd = ::openat(dirFd, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                static_cast<mode_t>(mode));
        if (fd < 0) {
            // Only a taken name is worth another try; other errors would meet the next name as
            // well.
            if (errno == EEXIST)
                continue;
            return -1;
        }
        // A cleaner that took the lock first has unlinked the file: make another.
        struct stat st {};
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        if (::fstat(fd, &st) != 0 || st.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        ::fchmod(fd, static_cast<mode_t>(mode));  // the umask may have taken bits; cards on FAT ignore it
        name = std::move(candidate);
        return fd;
    }
    errno = EEXIST;
    return -1;
}

void RemoveStaleTempsAt(int dirFd, std::string_view prefix, std::string_view suffix)
{
    // Opened anew rather than duplicated: closedir closes this descriptor, and the caller's
    // `dirFd` keeps its own read position.
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    std::vector<std::string> found;
    while (const dirent* e = ::readdir(dir))
        if (IsTempName(e->d_name, prefix, suffix))
            found.emplace_back(e->d_name);
    ::closedir(dir);
    RemoveUnheldTempsAt(dirFd, found);
}

// A temporary whose lock is held is skipped, not waited for. The name is looked up again under the
// lock and must still lead to the same device and inode, so a file put in its place meanwhile
// stays.
std::size_t RemoveUnheldTempsAt(int dirFd, const std::vector<std::string>& names)
{
    std::size_t removed = 0;
    for (const std::string& name : names) {
        const int fd = OpenRegularFileAt(dirFd, name, true);
        if (fd < 0)
            continue;
        // The lock is held through the unlink, so a writer that locks after us sees its file gone.
        struct stat opened {
        }, named{};
        // Another user's file is never the program's own temporary: it stays.
        if (::fstat(fd, &opened) == 0 && opened.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && opened.st_dev == named.st_dev &&
            opened.st_ino == named.st_ino && ::unlinkat(dirFd, name.c_str(), 0) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

int CreateTempIn(const std::string& folder, std::string_view prefix, std::string_view suffix, unsigned mode,
                 std::string& path)
{
    const int dirFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return -1;
    RemoveStaleTempsAt(dirFd, prefix, suffix);
    std::string name;
    const int fd = CreateTempAt(dirFd, prefix, suffix, mode, name);
    // Kept across the close, so the caller sees why the creation failed.
    const int saved = errno;
    ::close(dirFd);
    if (fd >= 0)
        path = (folder.empty() ? std::string(".") : folder) + (folder.ends_with('/') ? "" : "/") + name;
    errno = saved;
    return fd;
}

bool ReplaceFileThroughTemp(const std::string& path, std::string_view prefix, unsigned mode,
                            const std::function<bool(int fd)>& write)
{
    std::string temp;
    // Private to the user while it is being filled; the requested mode comes only once the content
    // is complete.
    const int fd = CreateTempIn(FolderOfPath(path), prefix, "", 0600, temp);
    if (fd < 0)
        return false;
    bool ok = write(fd);
    ok = ok && ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
    // Flushed before the rename, so that after a crash the target's name does not lead to content
    // that never reached the disk.
    ok = ok && ::fsync(fd) == 0;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    // The unlink and closes below may change errno.
    const int saved = errno;
    if (!ok)
        ::unlink(temp.c_str());
    // Closed last: the lock keeps a cleaner away until the temporary is renamed or gone.
    ::close(fd);
    if (ok) {
        // The rename itself reaches the disk with the folder.
        const std::string folder = FolderOfPath(path);
        // A failure here does not change the result, because `path` already names the new file.
        if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    errno = saved;
    return ok;
}

}  // namespace platform
