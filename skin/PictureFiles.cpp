/*
 * Copies a window picture pixel by pixel into a newly allocated FreeImage bitmap that the caller
 * must unload; a null picture gives null.
 */
#include "skin/PictureFiles.h"

#include <FreeImage.h>

namespace skin {

FIBITMAP* BitmapToFreeImage(const QImage& bitmap)
{
    InitPictureLibrary();
    if (bitmap.isNull())
        return nullptr;
    // One fixed format makes every pixel a 32-bit QRgb, which the cast of the scan lines below
    // relies on.
    const QImage src = bitmap.convertToFormat(QImage::Format_RGB32);
    const int w = src.width(), h = src.height();
    FIBITMAP* dib = FreeImage_Allocate(w, h, 32, 0, 0, 0);
    if (!dib)
        return nullptr;
    for (int r = 0; r < h; ++r) {
        const QRgb* line = reinterpret_cast<const QRgb*>(src.constScanLine(r));
        BYTE* out = FreeImage_GetScanLine(dib, h - 1 - r);  // scan lines count from the bottom
        for (int c = 0; c < w; ++c) {
            BYTE* px = out + c * 4;
            px[FI_RGBA_RED] = static_cast<BYTE>(qRed(line[c]));
            px[FI_RGBA_GREEN] = static_cast<BYTE>(qGreen(line[c]));
            px[FI_RGBA_BLUE] = static_cast<BYTE>(qBlue(line[c]));
            // Format_RGB32 carries no alpha, so every pixel is written opaque.
            px[FI_RGBA_ALPHA] = 0xFF;
        }
    }
    return dib;
}

}  // namespace skin
