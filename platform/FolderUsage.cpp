#include "platform/FolderUsage.h"

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace platform {

namespace {

bool SameTime(const struct stat& st, int64_t seconds, int64_t nanoseconds)
{
    return st.st_mtim.tv_sec == seconds && st.st_mtim.tv_nsec == nanoseconds;
}

std::string Below(const std::string& relative, const std::string& name)
{
    return relative.empty() ? name : relative + "/" + name;
}

}  // namespace

std::string FolderUsage::PathOf(const std::string& relative) const
{
    if (relative.empty())
        return m_root;
    return (m_root.ends_with('/') ? m_root : m_root + "/") + relative;
}

void FolderUsage::Forget(const std::string& relative)
{
    if (relative.empty()) {
        m_folders.clear();
        return;
    }
    m_folders.erase(relative);
    const std::string prefix = relative + "/";
    auto it = m_folders.lower_bound(prefix);
    while (it != m_folders.end() && it->first.starts_with(prefix))
        it = m_folders.erase(it);
}

void FolderUsage::List(const std::string& relative)
{
    ++m_listings;
    const int fd = ::open(PathOf(relative).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0)
            ::close(fd);
        Forget(relative);
        return;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        Forget(relative);
        return;
    }
    Folder folder;
    folder.device = st.st_dev;
    folder.inode = st.st_ino;
    folder.seconds = st.st_mtim.tv_sec;
    folder.nanoseconds = st.st_mtim.tv_nsec;
    // A change within the same tick of the folder's clock leaves its time as it was: a folder changed in the
    // last two seconds (FAT keeps times in steps of two) is listed again by the next count.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    folder.recent = now.tv_sec - st.st_mtim.tv_sec < 3;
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
            folder.folders.push_back(name);
    }
    ::closedir(dir);
    // Folders gone since the last listing go with all below them; new ones are listed whole.
    auto known = m_folders.find(relative);
    if (known != m_folders.end())
        for (const std::string& old : known->second.folders)
            if (std::find(folder.folders.begin(), folder.folders.end(), old) == folder.folders.end())
                Forget(Below(relative, old));
    const std::vector<std::string> folders = folder.folders;
    m_folders[relative] = std::move(folder);
    for (const std::string& name : folders)
        if (!m_folders.contains(Below(relative, name)))
            List(Below(relative, name));
}

uint64_t FolderUsage::Count()
{
    m_listings = 0;
    if (m_folders.empty()) {
        List("");
    } else {
        // Changed folders, by their stored paths; a folder listed again may forget others, so the paths are
        // taken first and looked up again.
        std::vector<std::string> paths;
        paths.reserve(m_folders.size());
        for (const auto& [relative, folder] : m_folders)
            paths.push_back(relative);
        for (const std::string& relative : paths) {
            auto it = m_folders.find(relative);
            if (it == m_folders.end())
                continue;
            struct stat st {};
            if (::lstat(PathOf(relative).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                Forget(relative);
                continue;
            }
            if (it->second.recent || st.st_dev != it->second.device || st.st_ino != it->second.inode ||
                !SameTime(st, it->second.seconds, it->second.nanoseconds))
                List(relative);
        }
    }
    uint64_t sum = 0;
    for (const auto& [relative, folder] : m_folders)
        sum += folder.bytes;
    return sum;
}

}  // namespace platform
