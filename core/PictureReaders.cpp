#include "core/PictureReaders.h"

#include <FreeImage.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSize>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/FdIo.h"

namespace pictures::detail {

namespace {

constexpr int64_t kMaxBmpSide = 1 << 16;
constexpr int64_t kMaxBmpPixels = int64_t{1} << 26;

uint32_t U32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
int32_t I32(const unsigned char* p) { return static_cast<int32_t>(U32(p)); }
unsigned U16(const unsigned char* p) { return p[0] | (p[1] << 8); }

// One colour field of a pixel: where its bits are and how wide it is.
struct Field {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    // False for a mask whose bits are not one run.
    bool Set(uint32_t m)
    {
        mask = m;
        if (!m)
            return true;
        shift = std::countr_zero(m);
        bits = std::popcount(m);
        return std::countr_one(m >> shift) == bits;
    }
    // The field of `pixel` scaled to 8 bits.
    unsigned Value(uint32_t pixel) const
    {
        if (!bits)
            return 0;
        const uint32_t v = (pixel & mask) >> shift;
        if (bits >= 8)
            return v >> (bits - 8);
        const uint32_t top = (1u << bits) - 1;
        return (v * 255 + top / 2) / top;
    }
};

}  // namespace

FIBITMAP* ReadColourFieldBmp(int fd, bool& ours)
{
    ours = false;
    // The file header, an info header of up to 124 bytes, and the masks that may follow a 40-byte one.
    std::array<unsigned char, 14 + 124 + 16> h{};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return nullptr;
    const ssize_t got = ::pread(fd, h.data(), h.size(), 0);
    if (got < 14 + 40 || h[0] != 'B' || h[1] != 'M')
        return nullptr;
    const uint32_t pixelsAt = U32(&h[10]);
    const uint32_t headerSize = U32(&h[14]);
    if (headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 && headerSize != 124)
        return nullptr;
    const int64_t width = I32(&h[18]);
    const int64_t rawHeight = I32(&h[22]);
    const unsigned bpp = U16(&h[28]);
    const uint32_t compression = U32(&h[30]);
    constexpr uint32_t kRgb = 0, kBitfields = 3, kAlphaBitfields = 6;
    const bool fields = compression == kBitfields || compression == kAlphaBitfields;
    if (!((bpp == 32 && (compression == kRgb || fields)) || (bpp == 16 && fields)))
        return nullptr;

    uint32_t masks[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};  // BI_RGB: the fourth byte may be an alpha
    if (fields) {
        const bool inHeader = headerSize >= 52;
        const size_t at = 14 + 40;
        const int count = inHeader ? (headerSize >= 56 ? 4 : 3) : (compression == kAlphaBitfields ? 4 : 3);
        if (got < static_cast<ssize_t>(at + 4 * static_cast<size_t>(count)))
            return nullptr;
        for (int i = 0; i < 4; ++i)
            masks[i] = i < count ? U32(&h[at + 4 * static_cast<size_t>(i)]) : 0;
    }
    Field f[4];
    uint32_t seen = 0;
    for (int i = 0; i < 4; ++i) {
        if (bpp == 16)
            masks[i] &= 0xFFFF;
        if (!f[i].Set(masks[i]) || (seen & masks[i]))
            return nullptr;
        seen |= masks[i];
    }
    const bool topDown = rawHeight < 0;
    const int64_t height = topDown ? -rawHeight : rawHeight;
    if (!f[0].mask && !f[1].mask && !f[2].mask)
        return nullptr;
    if (width < 1 || height < 1 || width > kMaxBmpSide || height > kMaxBmpSide || width * height > kMaxBmpPixels)
        return nullptr;
    const int64_t stride = (width * bpp + 31) / 32 * 4;
    const int64_t start = fields && headerSize == 40 ? 14 + 40 + (compression == kAlphaBitfields ? 16 : 12)
                                                     : 14 + static_cast<int64_t>(headerSize);
    if (pixelsAt < start)
        return nullptr;
    ours = true;
    if (static_cast<int64_t>(pixelsAt) + stride * height > st.st_size)
        return nullptr;

    const int w = static_cast<int>(width), hgt = static_cast<int>(height);
    FIBITMAP* dib = FreeImage_Allocate(w, hgt, 32, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
    if (!dib)
        return nullptr;
    std::vector<unsigned char> line(static_cast<size_t>(stride));
    bool alpha = false;
    for (int r = 0; r < hgt; ++r) {
        if (!platform::ReadExactlyAt(fd, line.data(), line.size(), pixelsAt + stride * r)) {
            FreeImage_Unload(dib);
            return nullptr;
        }
        // FreeImage counts scan lines from the bottom, as a BMP of positive height stores them.
        BYTE* out = FreeImage_GetScanLine(dib, topDown ? hgt - 1 - r : r);
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = &line[static_cast<size_t>(x) * (bpp / 8)];
            const uint32_t px = bpp == 32 ? U32(p) : U16(p);
            BYTE* o = out + 4 * x;
            o[FI_RGBA_RED] = static_cast<BYTE>(f[0].Value(px));
            o[FI_RGBA_GREEN] = static_cast<BYTE>(f[1].Value(px));
            o[FI_RGBA_BLUE] = static_cast<BYTE>(f[2].Value(px));
            o[FI_RGBA_ALPHA] = static_cast<BYTE>(f[3].Value(px));
            alpha = alpha || o[FI_RGBA_ALPHA] != 0;
        }
    }
    // Alpha fields that are all zero are unused bytes, not a picture that is wholly transparent.
    if (!alpha) {
        FIBITMAP* opaque = FreeImage_ConvertTo24Bits(dib);
        FreeImage_Unload(dib);
        dib = opaque;
    }
    return dib;
}

FIBITMAP* ReadWithQt(int fd, const std::string& nameFormat, bool upright, bool& known)
{
    known = false;
    QFile file;
    if (::lseek(fd, 0, SEEK_SET) != 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return nullptr;
    QImageReader reader(&file);
    known = reader.canRead();
    if (!known && !nameFormat.empty()) {
        const QByteArray format = QByteArray::fromStdString(nameFormat).toLower();
        known = QImageReader::supportedImageFormats().contains(format);
        file.seek(0);
        reader.setDevice(&file);
        reader.setFormat(format);
    }
    if (!known)
        return nullptr;
    reader.setAutoTransform(upright);
    // A reader fills a picture of the right size and format in place. One filled with black first: what a
    // cut file lacks stays black instead of holding whatever the memory held.
    QImage image;
    const QSize size = reader.size();
    const QImage::Format format = reader.imageFormat();
    if (size.isValid() && format != QImage::Format_Invalid &&
        int64_t{size.width()} * size.height() * 4 <= int64_t{reader.allocationLimit()} * 1024 * 1024) {
        image = QImage(size, format);
        image.fill(0);
    }
    if (!reader.read(&image) || image.isNull() || image.width() <= 0 || image.height() <= 0)
        return nullptr;
    const bool alpha = image.hasAlphaChannel();
    // In memory both are FreeImage's little-endian order: blue, green, red (and alpha).
    image = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_BGR888);
    if (image.isNull())
        return nullptr;
    const int w = image.width(), h = image.height();
    FIBITMAP* dib =
        FreeImage_Allocate(w, h, alpha ? 32 : 24, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
    if (!dib)
        return nullptr;
    const size_t bytes = static_cast<size_t>(w) * (alpha ? 4 : 3);
    for (int y = 0; y < h; ++y)
        std::memcpy(FreeImage_GetScanLine(dib, h - 1 - y), image.constScanLine(y), bytes);
    return dib;
}

}  // namespace pictures::detail
