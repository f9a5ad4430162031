/*
 * Finds the title at the end of a thumbnail file by reading its last bytes and searching them for
 * a tag. ReadThumbnailTrailer does the file work and hands the bytes it got to ThumbnailTitleOf,
 * which cuts the title at the next tag or NUL and drops a broken last character. Nothing is kept
 * between calls.
 */
#include "media/ThumbnailTitle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/FdIo.h"

namespace media {

namespace {

constexpr char kTrailerTag[] = "Name:";
constexpr size_t kTagLength = sizeof kTrailerTag - 1;
constexpr off_t kTrailerWindow = 200;

// Position of `tag` in `text`, searched over the whole length (the text holds NUL bytes); npos when none.
size_t FindBytes(std::string_view text, std::string_view tag)
{
    const void* at = ::memmem(text.data(), text.size(), tag.data(), tag.size());
    return at ? static_cast<size_t>(static_cast<const char*>(at) - text.data()) : std::string_view::npos;
}

// The length of `text` without a UTF-8 sequence that its end cuts short.
size_t CompleteUtf8Length(std::string_view text)
{
    // Steps back over at most three continuation bytes to the byte that leads them. For "ab" E2 82
    // it stops at E2, which needs two followers but has one, so the length returned is 2.
    size_t lead = text.size();
    int continuation = 0;
    while (lead > 0 && continuation < 3 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) {
        --lead;
        ++continuation;
    }
    if (lead == 0)
        return text.size();
    const auto c = static_cast<unsigned char>(text[lead - 1]);
    const int need = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (need < 0)
        return text.size();  // ASCII or not a lead byte: nothing is cut short
    return continuation < need ? lead - 1 : text.size();
}

}  // namespace

std::string ThumbnailTitleOf(std::string_view tail)
{
    const size_t at = FindBytes(tail, {kTrailerTag, kTagLength});
    if (at == std::string_view::npos)
        return {};
    std::string_view title = tail.substr(at + kTagLength);
    if (const size_t next = FindBytes(title, {kTrailerTag, kTagLength}); next != std::string_view::npos)
        title = title.substr(0, next);
    if (const size_t nul = title.find('\0'); nul != std::string_view::npos)
        title = title.substr(0, nul);
    return std::string(title.substr(0, CompleteUtf8Length(title)));
}

std::string ReadThumbnailTrailer(const std::string& thmPath)
{
    const int fd = platform::OpenRegularFile(thmPath);
    if (fd < 0)
        return {};
    struct stat st {};
    char buf[kTrailerWindow];
    ssize_t got = -1;
    if (::fstat(fd, &st) == 0) {
        // A file shorter than the window is read from offset 0; an empty one reads 0 bytes and
        // gives no title.
        const off_t want = std::min<off_t>(st.st_size, kTrailerWindow);
        got = ::pread(fd, buf, static_cast<size_t>(want), st.st_size - want);
    }
    ::close(fd);
    if (got <= 0)
        return {};
    return ThumbnailTitleOf(std::string_view(buf, static_cast<size_t>(got)));
}

}  // namespace media
