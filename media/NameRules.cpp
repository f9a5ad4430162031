#include "media/NameRules.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/PathHelpers.h"
#include "core/TextHelpers.h"
#include "platform/FdIo.h"
#include "platform/StaleTemps.h"

namespace media {

namespace {

void StoreBack(char* buffer, const std::string& text)
{
    // The helpers never lengthen a text, so it fits the caller's buffer.
    std::memcpy(buffer, text.c_str(), text.size() + 1);
}

}  // namespace

void CollapseSlashes(char* path)
{
    if (!std::strstr(path, "//"))
        return;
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
    // A temporary of its own pattern: one a killed save left goes at the next start.
    return platform::ReplaceFileThroughTemp(path, platform::kListFileTemp.prefix, 0644,
                                            [&](int fd) { return platform::WriteAll(fd, data.data(), data.size()); });
}

}  // namespace media
