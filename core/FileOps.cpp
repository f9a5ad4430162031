/*
 * Each FileOps method forwards to one call, so a derived class can replace a single one and
 * inherit the rest. RealFileOps hands out one shared instance, while OwnFileOps returns whatever
 * SetOwnFileOps installed last, both under one mutex.
 */
#include "core/FileOps.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include "platform/FdIo.h"

int FileOps::UnlinkAt(int dirFd, const char* name, int flags) { return ::unlinkat(dirFd, name, flags); }

int FileOps::RenameNoReplace(const char* from, const char* to)
{
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int FileOps::Rename(const char* from, const char* to) { return std::rename(from, to); }

ssize_t FileOps::Write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }

int FileOps::OpenForReading(const std::string& path) { return platform::OpenRegularFile(path); }

FileOps& RealFileOps()
{
    static FileOps ops;
    return ops;
}

namespace {
std::mutex g_ownOpsMutex;
std::shared_ptr<FileOps> g_ownOps;
}  // namespace

std::shared_ptr<FileOps> OwnFileOps()
{
    std::lock_guard lock(g_ownOpsMutex);
    if (g_ownOps)
        return g_ownOps;
    // An aliasing pointer with an empty owner: it is non-null but counts and deletes nothing, as
    // the static object must not be deleted.
    return std::shared_ptr<FileOps>(std::shared_ptr<FileOps>(), &RealFileOps());
}

void SetOwnFileOps(std::shared_ptr<FileOps> ops)
{
    std::lock_guard lock(g_ownOpsMutex);
    g_ownOps = std::move(ops);
}

bool IsNotThere(int error)
{
    // EINVAL: OpenRegularFile's answer for a folder, FIFO or device.
    return error == ENOENT || error == ENOTDIR || error == EINVAL;
}
