// libFuzzer target for the title trailer of card thumbnails: the input is a thumbnail file, read back through
// the file reader and, whole, through the trailer reader. A title is what follows its tag up to a second tag
// or a NUL, and ends on a whole UTF-8 sequence.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/TextHelpers.h"
#include "media/ThumbnailTitle.h"
#include "tests/fuzz/FuzzFile.h"

namespace {

// The text a title is taken from: after the first tag, up to a second tag or a NUL byte.
std::string_view RawTitle(std::string_view from)
{
    const auto at = from.find("Name:");
    if (at == std::string_view::npos)
        return {};
    std::string_view raw = from.substr(at + 5);
    raw = raw.substr(0, std::min(raw.find("Name:"), raw.find('\0')));
    return raw;
}

// The title is the raw text, less at most the 3 bytes of a sequence its end cut short: when the raw text is
// valid UTF-8 up to such a cut, the title is valid UTF-8.
void Check(const std::string& title, std::string_view from)
{
    const std::string_view raw = RawTitle(from);
    if (!raw.starts_with(title) || raw.size() - title.size() > 3)
        std::abort();
    bool wholeUpToCut = IsValidUtf8(raw);
    for (std::size_t cut = 1; cut <= 3 && cut <= raw.size() && !wholeUpToCut; ++cut) {
        // A cut sequence: a lead byte that needs more than the continuation bytes after it.
        const std::string_view tail = raw.substr(raw.size() - cut);
        const auto lead = static_cast<unsigned char>(tail[0]);
        const std::size_t need = (lead & 0xE0) == 0xC0   ? 2
                                 : (lead & 0xF0) == 0xE0 ? 3
                                 : (lead & 0xF8) == 0xF0 ? 4
                                                         : 0;
        const bool continuations = std::all_of(tail.begin() + 1, tail.end(),
                                               [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; });
        wholeUpToCut = need > cut && continuations && IsValidUtf8(raw.substr(0, raw.size() - cut));
    }
    if (wholeUpToCut && !IsValidUtf8(title))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Check(media::ThumbnailTitleOf(bytes), bytes);
    const std::string path = fuzzfile::Write("thumb.thm", data, size);
    const std::string_view tail = bytes.substr(bytes.size() > 200 ? bytes.size() - 200 : 0);
    const std::string title = media::ReadThumbnailTrailer(path);
    if (title != media::ThumbnailTitleOf(tail))
        std::abort();
    Check(title, tail);
    return 0;
}
