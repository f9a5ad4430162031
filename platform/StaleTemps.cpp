#include "platform/StaleTemps.h"

#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FdIo.h"

namespace platform {

namespace {

// Sweeps the open folder, then each folder in it on the same file system. Closes `dirFd`.
void SweepTree(int dirFd, dev_t device, std::span<const TempPattern> patterns, int depth)
{
    for (const TempPattern& p : patterns)
        RemoveStaleTempsAt(dirFd, p.prefix, p.suffix);
    std::vector<std::string> folders;
    if (depth > 0) {
        const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr) {
            while (const dirent* e = ::readdir(dir)) {
                const std::string_view name = e->d_name;
                if (name != "." && name != ".." && (e->d_type == DT_DIR || e->d_type == DT_UNKNOWN))
                    folders.emplace_back(name);
            }
            ::closedir(dir);
        } else if (listFd >= 0) {
            ::close(listFd);
        }
    }
    for (const std::string& name : folders) {
        const int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0)
            continue;
        struct stat st {};
        if (::fstat(sub, &st) != 0 || st.st_dev != device) {
            ::close(sub);
            continue;
        }
        SweepTree(sub, device, patterns, depth - 1);
    }
    ::close(dirFd);
}

}  // namespace

bool IsTempName(std::string_view name, std::string_view prefix, std::string_view suffix)
{
    if (name.size() != prefix.size() + kTempLetters + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix))
        return false;
    for (char c : name.substr(prefix.size(), kTempLetters))
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

bool IsTempName(std::string_view name, std::span<const TempPattern> patterns)
{
    for (const TempPattern& p : patterns)
        if (IsTempName(name, p.prefix, p.suffix))
            return true;
    return false;
}

void RemoveStaleTempsIn(const std::string& folder, std::string_view prefix, std::string_view suffix)
{
    if (folder.empty())
        return;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    RemoveStaleTempsAt(fd, prefix, suffix);
    ::close(fd);
}

void RemoveStaleTempsBelow(const std::string& root, std::span<const TempPattern> patterns, int depth)
{
    if (root.empty())
        return;
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return;
    }
    SweepTree(fd, st.st_dev, patterns, depth);
}

}  // namespace platform
