#include "platform/StaleTemps.h"

#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FdIo.h"

namespace platform {

namespace {

// Sweeps the open folder, then each folder in it on the same file system, listing each folder once; the
// number of temporaries removed. Closes `dirFd`.
std::size_t SweepTree(int dirFd, dev_t device, std::span<const TempPattern> patterns, int depth)
{
    std::vector<std::string> temps, folders;
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string_view name = e->d_name;
            if (name == "." || name == "..")
                continue;
            if (e->d_type != DT_DIR && IsTempName(name, patterns))
                temps.emplace_back(name);
            if (depth > 0 && (e->d_type == DT_DIR || e->d_type == DT_UNKNOWN))
                folders.emplace_back(name);
        }
        ::closedir(dir);
    } else if (listFd >= 0) {
        ::close(listFd);
    }
    std::size_t removed = RemoveUnheldTempsAt(dirFd, temps);
    for (const std::string& name : folders) {
        const int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0)
            continue;
        struct stat st {};
        if (::fstat(sub, &st) != 0 || st.st_dev != device) {
            ::close(sub);
            continue;
        }
        removed += SweepTree(sub, device, patterns, depth - 1);
    }
    ::close(dirFd);
    return removed;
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

std::size_t RemoveStaleTempsBelow(const std::string& root, std::span<const TempPattern> patterns, int depth)
{
    if (root.empty())
        return 0;
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return 0;
    }
    return SweepTree(fd, st.st_dev, patterns, depth);
}

}  // namespace platform
