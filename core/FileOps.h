#pragma once
// The calls through which the file and folder helpers change the file system. Tests derive from FileOps
// to make chosen calls fail (a file in use, a full card, a move across file systems) without relying on
// permissions, which do not stop root.
#include <cstddef>
#include <sys/types.h>

class FileOps {
public:
    virtual ~FileOps() = default;
    // unlinkat(2): `flags` 0 for a file or link, AT_REMOVEDIR for an empty folder. 0 or -1 with errno.
    virtual int UnlinkAt(int dirFd, const char* name, int flags);
    // renameat2(2) with RENAME_NOREPLACE. 0 or -1 with errno (EINVAL/ENOSYS where unsupported).
    virtual int RenameNoReplace(const char* from, const char* to);
    // rename(2), used where RENAME_NOREPLACE is unsupported, after checking the target is absent.
    virtual int Rename(const char* from, const char* to);
    // write(2) of a copy.
    virtual ssize_t Write(int fd, const void* data, std::size_t size);
};

// The real calls.
FileOps& RealFileOps();
