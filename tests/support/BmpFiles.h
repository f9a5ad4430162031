#pragma once
// BMP files written byte by byte, in the header shapes other programs write: the info header of 40, 56, 108
// or 124 bytes, BI_RGB or BI_BITFIELDS with any colour masks, 16, 24 or 32 bits a pixel.
#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace zvtest {

struct BmpShape {
    int bpp = 24;
    int headerSize = 40;
    int compression = 0;                 // 0 BI_RGB, 3 BI_BITFIELDS
    std::array<uint32_t, 4> masks = {};  // red, green, blue, alpha (BI_BITFIELDS)
    uint8_t filler = 0;                  // the fourth byte of a 32-bit BI_RGB pixel
    bool topDown = false;
};

namespace bmpdetail {
inline void Put(std::string& s, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
// The 8-bit value `c` placed in the bits of `mask`, scaled to their width.
inline uint32_t Field(uint32_t c, uint32_t mask)
{
    if (!mask)
        return 0;
    const int shift = std::countr_zero(mask);
    const uint64_t top = (uint64_t{mask} >> shift);
    return static_cast<uint32_t>((c * top + 127) / 255) << shift;
}
}  // namespace bmpdetail

// `argb`: w x h pixels 0xAARRGGBB, the top row first.
inline std::string BmpFile(int w, int h, const std::vector<uint32_t>& argb, const BmpShape& shape)
{
    using bmpdetail::Field;
    using bmpdetail::Put;
    const int stride = ((w * shape.bpp + 31) / 32) * 4;
    std::string pixels;
    for (int r = 0; r < h; ++r) {
        const int row = shape.topDown ? r : h - 1 - r;
        std::string line;
        for (int x = 0; x < w; ++x) {
            const uint32_t p = argb[static_cast<size_t>(row * w + x)];
            const uint32_t a = p >> 24, red = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            if (shape.compression == 3) {
                const auto& m = shape.masks;
                Put(line, Field(red, m[0]) | Field(g, m[1]) | Field(b, m[2]) | Field(a, m[3]), shape.bpp / 8);
            } else if (shape.bpp == 24) {
                Put(line, p & 0xFFFFFF, 3);
            } else {
                Put(line, (p & 0xFFFFFF) | (uint32_t{shape.filler} << 24), 4);
            }
        }
        line.resize(static_cast<size_t>(stride), '\0');
        pixels += line;
    }
    std::string info;
    Put(info, static_cast<uint32_t>(shape.headerSize), 4);
    Put(info, static_cast<uint32_t>(w), 4);
    Put(info, static_cast<uint32_t>(shape.topDown ? -h : h), 4);
    Put(info, 1, 2);
    Put(info, static_cast<uint32_t>(shape.bpp), 2);
    Put(info, static_cast<uint32_t>(shape.compression), 4);
    Put(info, static_cast<uint32_t>(pixels.size()), 4);
    Put(info, 2835, 4);
    Put(info, 2835, 4);
    Put(info, 0, 4);
    Put(info, 0, 4);
    std::string afterHeader;
    if (shape.headerSize >= 52)
        for (int i = 0; i < (shape.headerSize >= 56 ? 4 : 3); ++i)
            Put(info, shape.masks[static_cast<size_t>(i)], 4);
    else if (shape.compression == 3)
        for (int i = 0; i < 3; ++i)
            Put(afterHeader, shape.masks[static_cast<size_t>(i)], 4);
    if (shape.headerSize >= 108) {
        Put(info, 0x73524742, 4);  // 'sRGB'
        info.append(36 + 12, '\0');
    }
    if (shape.headerSize >= 124) {
        Put(info, 4, 4);  // LCS_GM_IMAGES
        info.append(12, '\0');
    }
    const uint32_t offset = static_cast<uint32_t>(14 + info.size() + afterHeader.size());
    std::string file = "BM";
    Put(file, offset + static_cast<uint32_t>(pixels.size()), 4);
    Put(file, 0, 4);
    Put(file, offset, 4);
    return file + info + afterHeader + pixels;
}

// Four quadrants of 0xAARRGGBB colours: top left, top right, bottom left, bottom right.
inline std::vector<uint32_t> Quadrants(int w, int h, const std::array<uint32_t, 4>& colours)
{
    std::vector<uint32_t> out(static_cast<size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out[static_cast<size_t>(y * w + x)] = colours[static_cast<size_t>((y >= h / 2) * 2 + (x >= w / 2))];
    return out;
}

}  // namespace zvtest
