#pragma once
// A file seam for the program's own files (SetOwnFileOps) that refuses one of them as the system refuses any user
// but root: the tests run as root, whom no mode stops.
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/FileOps.h"
#include "platform/FdIo.h"

namespace zvtest {

class LockedFileOps : public FileOps {
public:
    enum class Lock {
        Open,         // opening the file answers EACCES (another user's, mode 600)
        OpenAndMove,  // the same, and it cannot be moved either (EPERM: a folder with the sticky bit)
        ReadPartWay,  // it opens, and its reads fail (EAGAIN) after its first `cut` bytes
    };
    LockedFileOps(std::string name, Lock lock, std::size_t cut = 0)
        : m_name("/" + std::move(name)), m_lock(lock), m_cut(cut)
    {
    }
    ~LockedFileOps() override
    {
        for (const int fd : m_ends)
            ::close(fd);
    }
    int OpenForReading(const std::string& path) override
    {
        if (!Locked(path))
            return FileOps::OpenForReading(path);
        if (m_lock != Lock::ReadPartWay) {
            errno = EACCES;
            return -1;
        }
        std::string bytes;
        if (!platform::ReadRegularFile(path, bytes, 1 << 20))
            return -1;
        // A stream socket holding the first bytes; its other end stays open, so a read past them times out.
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return -1;
        const timeval wait{0, 50000};
        ::setsockopt(ends[0], SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        platform::WriteAll(ends[1], bytes.data(), std::min(m_cut, bytes.size()));
        std::lock_guard lock(m_mutex);
        m_ends.push_back(ends[1]);
        return ends[0];
    }
    int RenameNoReplace(const char* from, const char* to) override
    {
        if (m_lock == Lock::OpenAndMove && Locked(from)) {
            errno = EPERM;
            return -1;
        }
        return FileOps::RenameNoReplace(from, to);
    }

private:
    bool Locked(std::string_view path) const { return path.ends_with(m_name); }
    std::string m_name;
    Lock m_lock;
    std::size_t m_cut;
    std::mutex m_mutex;
    std::vector<int> m_ends;
};

}  // namespace zvtest
