#pragma once
// The calls through which the file and folder helpers change the file system. Tests derive from FileOps
// to make chosen calls fail (a file in use, a full card, a move across file systems, a file another user
// owns) without relying on permissions, which do not stop root.
#include <cstddef>
#include <memory>
#include <string>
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
    // platform::OpenRegularFile: a descriptor for reading a regular file, or -1 with errno.
    virtual int OpenForReading(const std::string& path);
};

// The real calls.
FileOps& RealFileOps();

// The calls through which the program's own files (the settings file, the list files) are opened and kept
// aside, and through which a DELETE on the card unlinks and removes: the real ones unless a test installed
// others (nullptr: the real ones again). Any thread.
std::shared_ptr<FileOps> OwnFileOps();
void SetOwnFileOps(std::shared_ptr<FileOps> ops);

// True when a failed open's errno says no file is there (nothing at the path, no such folder, or something that
// is no regular file); any other failure means a file is there that could not be opened.
bool IsNotThere(int error);
