#pragma once
// What the card's writers share: the temporary a file is written to before it is renamed into place, and the
// steps around it. Used by the copy (CardWriter.cpp) and the save-entry writer (CardEntryWriter.cpp).
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "media/RemovableMemory.h"
#include "platform/FdIo.h"

namespace media::cardwrite {

// The writer's temporaries: ".zv-" and six letters or digits. A copy killed half way leaves one behind.
inline constexpr std::string_view kTempPrefix = kCardTempPrefix;

// The folder part of a card path ("/" for a name in the root; empty without a '/'), and its name.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

// Removes the writer's stale temporaries from the open folder (none that a running write holds), unless the
// folder is as this process last left it.
void RemoveStaleTemps(int dirFd);

// Writes all bytes, retrying partial counts and EINTR. Returns the bytes written; errno set on a shortfall.
size_t WriteFully(CardFileOps& ops, int fd, const char* data, size_t size);

// A temporary file in the open folder `dirFd`, removed when not released. A second descriptor keeps it
// locked until the object dies, also after `fd` was closed for the rename.
struct TempFile {
    int dirFd = -1;
    std::string name;
    int fd = -1;
    int hold = -1;
    CardFileOps* ops = nullptr;
    bool Make(int folderFd, CardFileOps* o)
    {
        ops = o;
        dirFd = folderFd;
        fd = platform::CreateTempAt(dirFd, kTempPrefix, "", 0644, name);
        if (fd < 0)
            return false;
        hold = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (hold < 0) {
            ::close(fd);
            fd = -1;
            ::unlinkat(dirFd, name.c_str(), 0);
            name.clear();
            return false;
        }
        return true;
    }
    // Closes through the primitive; false when the close failed.
    bool Close()
    {
        const int f = fd;
        fd = -1;
        return f < 0 || ops->Close(f) == 0;
    }
    ~TempFile()
    {
        if (fd >= 0)
            ::close(fd);
        if (!name.empty())
            ::unlinkat(dirFd, name.c_str(), 0);
        if (hold >= 0)
            ::close(hold);
    }
    void Release() { name.clear(); }
};

}  // namespace media::cardwrite
