#pragma once
// For fuzz targets of readers that take a path: one private folder per process, removed when the process
// exits, and the input written whole into a file there.
#include <cstddef>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzzfile {

inline std::string& FolderPath()
{
    static std::string path;
    return path;
}

inline int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    std::remove(path);
    return 0;
}

inline void RemoveFolder() { ::nftw(FolderPath().c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

// `folder` (and its parents) there and empty; the run ends when it cannot be made.
inline void EmptyFolder(const std::string& folder)
{
    ::nftw(folder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    for (std::size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            std::abort();
        if (at == std::string::npos)
            break;
    }
}

// The process's own folder, made on first use; the run ends when it cannot be made.
inline const std::string& Folder()
{
    static const bool made = [] {
        // Memory-backed when the system has it: every input is written, and a busy disk would set the pace.
        char shm[] = "/dev/shm/zvfuzz.XXXXXX";
        char tmp[] = "/tmp/zvfuzz.XXXXXX";
        if (::mkdtemp(shm))
            FolderPath() = shm;
        else if (::mkdtemp(tmp))
            FolderPath() = tmp;
        else
            std::abort();
        std::atexit(RemoveFolder);
        return true;
    }();
    (void)made;
    return FolderPath();
}

// Writes `size` bytes as the file `name` in Folder(), replacing what was there; returns its path.
inline std::string Write(const std::string& name, const std::uint8_t* data, std::size_t size)
{
    const std::string path = Folder() + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        std::abort();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0)
            std::abort();
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return path;
}

}  // namespace fuzzfile
