#include "platform/FdIo.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace platform {

namespace {

// One call moves at most 1 GiB.
constexpr std::size_t kMaxStep = std::size_t{1} << 30;

}  // namespace

bool WriteAll(int fd, const void* data, std::size_t n)
{
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, std::min(n, kMaxStep));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool ReadExactly(int fd, void* data, std::size_t n)
{
    auto* p = static_cast<char*>(data);
    while (n > 0) {
        const ssize_t r = ::read(fd, p, std::min(n, kMaxStep));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace platform
