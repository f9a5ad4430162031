#pragma once
// The picture readers behind LoadImageFile besides FreeImage: our own for BMPs of 16 or 32 bits a pixel
// (FreeImage ignores their colour masks and takes an unused fourth byte for alpha), and Qt's image reader
// for what FreeImage cannot decode (BMPs with version 4 and 5 headers, among others). Any thread.
#include <string>

struct FIBITMAP;

namespace pictures::detail {

// A BMP whose pixels are colour fields: 32 bits (BI_RGB, BI_BITFIELDS, BI_ALPHABITFIELDS) or 16 bits with
// colour masks. `ours` tells whether the open file `fd` is one; then the result is the picture (24-bit, or
// 32-bit when a pixel has a nonzero alpha), or null when its pixels are not all in the file.
FIBITMAP* ReadColourFieldBmp(int fd, bool& ours);

// The picture Qt's reader decodes from the open file `fd` (read from its start), as a 24-bit FreeImage
// bitmap or a 32-bit one with alpha; null when it cannot. `known`: Qt recognised the type. `nameFormat`: a
// type to try (a file name's extension) when the content names none; `upright`: turned as its EXIF says.
FIBITMAP* ReadWithQt(int fd, const std::string& nameFormat, bool upright, bool& known);

}  // namespace pictures::detail
