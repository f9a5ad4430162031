#pragma once
// The title trailer of a card thumbnail: the JPEG's bytes followed by "Name:" + title (see media/Transfer.h).
// Any thread.
#include <string>
#include <string_view>

namespace media {

// The title of a trailer found in `tail` (a thumbnail's last bytes, NUL bytes included): the bytes after the
// first "Name:" up to a following "Name:", a NUL byte or the end, without an incomplete UTF-8 sequence at
// its end.
// Empty when there is no "Name:" or nothing follows it.
std::string ThumbnailTitleOf(std::string_view tail);

// Reads the last 200 bytes of the thumbnail file `thmPath` (all of it when it is shorter) and returns the
// title of its trailer; empty when the file cannot be read or holds none.
std::string ReadThumbnailTrailer(const std::string& thmPath);

}  // namespace media
