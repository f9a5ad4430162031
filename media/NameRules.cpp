#include "media/NameRules.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/PathHelpers.h"
#include "core/TextHelpers.h"

namespace media {

namespace {

void StoreBack(char* buffer, const std::string& text)
{
    // The helpers never lengthen a text, so it fits the caller's buffer.
    std::memcpy(buffer, text.c_str(), text.size() + 1);
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

void CollapseSlashes(char* path)
{
    std::string s(path);
    if (CollapseBackslashes(s))
        StoreBack(path, s);
}

void SanitizeListName(char* name)
{
    std::string s(name);
    SanitizeFileName(s, true, true, false);
    StoreBack(name, s);
}

void TrimTrailingControls(char* text)
{
    std::string s(text);
    TrimTrailingBlanks(s);
    StoreBack(text, s);
}

void CutUtf8(char* text, size_t n)
{
    const size_t len = std::strlen(text);
    if (len > n)
        text[Utf8CutLength(std::string_view(text, len), n)] = 0;
}

bool ReplaceFileAtomically(const std::string& path, const std::string& data)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    // One fixed temporary name: a save killed half way leaves one stale file, which the next save replaces.
    const std::string temp = path + ".tmp";
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, data.data(), data.size()) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok)
        ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

}  // namespace media
