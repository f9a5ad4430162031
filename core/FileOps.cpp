#include "core/FileOps.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int FileOps::UnlinkAt(int dirFd, const char* name, int flags) { return ::unlinkat(dirFd, name, flags); }

int FileOps::RenameNoReplace(const char* from, const char* to)
{
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int FileOps::Rename(const char* from, const char* to) { return std::rename(from, to); }

ssize_t FileOps::Write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }

FileOps& RealFileOps()
{
    static FileOps ops;
    return ops;
}
