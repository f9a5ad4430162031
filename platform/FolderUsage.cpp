#include "platform/FolderUsage.h"

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace platform {

namespace {

// What changes a folder's count: entries made, removed or moved in or out, files written or cut, the folder
// itself removed or moved. Links are not followed.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

bool SameTime(const struct stat& st, int64_t seconds, int64_t nanoseconds)
{
    return st.st_mtim.tv_sec == seconds && st.st_mtim.tv_nsec == nanoseconds;
}

std::string Below(const std::string& relative, const std::string& name)
{
    return relative.empty() ? name : relative + "/" + name;
}

struct Entry {
    std::string name;
    dev_t device;
    ino_t inode;
};

}  // namespace

FolderUsage::FolderUsage(std::string root, bool watch)
    : m_root(std::move(root)), m_notify(watch ? ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC) : -1)
{
}

FolderUsage::~FolderUsage()
{
    if (m_notify >= 0)
        ::close(m_notify);
}

std::string FolderUsage::PathOf(const std::string& relative) const
{
    if (relative.empty())
        return m_root;
    return (m_root.ends_with('/') ? m_root : m_root + "/") + relative;
}

int FolderUsage::Watch(const std::string& relative)
{
    if (m_notify < 0)
        return -1;
    const int watch = ::inotify_add_watch(m_notify, PathOf(relative).c_str(), kWatchMask);
    if (watch < 0)
        return -1;
    auto [it, added] = m_watched.try_emplace(watch, relative);
    if (!added && it->second != relative) {
        // The same folder under a second path (a bind mount): the other path is looked at instead.
        if (auto other = m_folders.find(it->second); other != m_folders.end() && other->second.watch == watch)
            other->second.watch = -1;
        it->second = relative;
    }
    return watch;
}

void FolderUsage::Unwatch(int watch, const std::string& relative)
{
    auto it = m_watched.find(watch);
    if (it == m_watched.end() || it->second != relative)
        return;
    ::inotify_rm_watch(m_notify, watch);
    m_watched.erase(it);
}

void FolderUsage::Forget(const std::string& relative)
{
    if (auto it = m_folders.find(relative); it != m_folders.end()) {
        Unwatch(it->second.watch, relative);
        m_folders.erase(it);
    }
    const std::string prefix = relative.empty() ? std::string() : relative + "/";
    auto it = m_folders.lower_bound(prefix);
    while (it != m_folders.end() && it->first.starts_with(prefix)) {
        Unwatch(it->second.watch, it->first);
        it = m_folders.erase(it);
    }
}

void FolderUsage::List(const std::string& relative)
{
    ++m_listings;
    // Watched before it is read: whatever changes from now on is reported.
    const int watch = Watch(relative);
    const int fd = ::open(PathOf(relative).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    DIR* dir = fd >= 0 && ::fstat(fd, &st) == 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        Forget(relative);
        Unwatch(watch, relative);
        return;
    }
    Folder folder;
    folder.device = st.st_dev;
    folder.inode = st.st_ino;
    folder.seconds = st.st_mtim.tv_sec;
    folder.nanoseconds = st.st_mtim.tv_nsec;
    // Without a watch its time tells a change; a change within the same tick of the folder's clock leaves the
    // time as it was: a folder changed in the last two seconds (FAT keeps times in steps of two) is listed again
    // by the next count.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    folder.recent = now.tv_sec - st.st_mtim.tv_sec < 3;
    std::vector<Entry> folders;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat entry {};
        if (::fstatat(::dirfd(dir), e->d_name, &entry, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(entry.st_mode))
            folder.bytes += static_cast<uint64_t>(entry.st_size);
        else if (S_ISDIR(entry.st_mode))
            folders.push_back({name, entry.st_dev, entry.st_ino});
    }
    ::closedir(dir);
    // Folders gone since the last listing, or put in place of the ones known, go with all below them; new ones
    // are listed whole.
    if (auto known = m_folders.find(relative); known != m_folders.end()) {
        for (const std::string& old : known->second.folders) {
            const auto now =
                std::find_if(folders.begin(), folders.end(), [&](const Entry& f) { return f.name == old; });
            const auto child = m_folders.find(Below(relative, old));
            if (now == folders.end() || (child != m_folders.end() &&
                                         (child->second.device != now->device || child->second.inode != now->inode)))
                Forget(Below(relative, old));
        }
        if (known->second.watch != watch)
            Unwatch(known->second.watch, relative);
    }
    if (auto it = m_watched.find(watch); it != m_watched.end() && it->second == relative)
        folder.watch = watch;
    for (const Entry& f : folders)
        folder.folders.push_back(f.name);
    m_folders[relative] = std::move(folder);
    for (const Entry& f : folders)
        if (!m_folders.contains(Below(relative, f.name)))
            List(Below(relative, f.name));
}

bool FolderUsage::ReadChanges()
{
    if (m_notify < 0)
        return true;
    bool complete = true;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(m_notify, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            inotify_event e;
            std::copy_n(buffer + at, sizeof e, reinterpret_cast<char*>(&e));
            at += static_cast<ssize_t>(sizeof e + e.len);
            if (e.mask & IN_Q_OVERFLOW) {
                complete = false;
                continue;
            }
            auto watched = m_watched.find(e.wd);
            if (watched == m_watched.end())
                continue;
            auto folder = m_folders.find(watched->second);
            if (folder != m_folders.end())
                folder->second.changed = true;
            // The watch ended with its folder (removed, or its file system gone): from now on it is looked at.
            if (e.mask & IN_IGNORED) {
                if (folder != m_folders.end() && folder->second.watch == e.wd)
                    folder->second.watch = -1;
                m_watched.erase(watched);
            }
        }
    }
    return complete;
}

uint64_t FolderUsage::Count()
{
    m_listings = 0;
    m_looks = 0;
    // The root gone or put in place of the one counted: counted anew.
    struct stat root {};
    const bool there = ::lstat(m_root.c_str(), &root) == 0 && S_ISDIR(root.st_mode);
    if (auto known = m_folders.find(""); known != m_folders.end() && (!there || root.st_dev != known->second.device ||
                                                                      root.st_ino != known->second.inode))
        Forget("");
    const bool complete = ReadChanges();
    if (!there)
        return 0;
    if (m_folders.empty()) {
        List("");
    } else {
        // Changed folders, by their stored paths; a folder listed again may forget others, so the paths are
        // taken first and looked up again.
        std::vector<std::string> paths;
        paths.reserve(m_folders.size());
        for (const auto& [relative, folder] : m_folders)
            if (!complete || folder.changed || folder.watch < 0)
                paths.push_back(relative);
        for (const std::string& relative : paths) {
            auto it = m_folders.find(relative);
            if (it == m_folders.end())
                continue;
            const Folder& folder = it->second;
            if (!complete || folder.changed) {
                List(relative);
                continue;
            }
            struct stat st = root;
            if (!relative.empty()) {
                ++m_looks;
                if (::lstat(PathOf(relative).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                    Forget(relative);
                    continue;
                }
            }
            if (folder.recent || st.st_dev != folder.device || st.st_ino != folder.inode ||
                !SameTime(st, folder.seconds, folder.nanoseconds))
                List(relative);
        }
    }
    uint64_t sum = 0;
    for (const auto& [relative, folder] : m_folders)
        sum += folder.bytes;
    return sum;
}

}  // namespace platform
