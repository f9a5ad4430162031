/*
 * Loads pictures, brings them into a form the JPEG writer takes, and saves them to a path or an
 * open descriptor. MakeJpegReady returns a new image even when nothing needs converting, so the
 * caller unloads both the source and the result.
 */
#include "convert/ImageFiles.h"

#include <FreeImage.h>

#include "core/PictureFiles.h"
#include "platform/FdIo.h"

namespace convert {

FIBITMAP* LoadPicture(const std::string& path, int* code)
{
    FIBITMAP* dib = nullptr;
    const int r = pictures::LoadImageFile(path.c_str(), &dib, true, true);
    if (code)
        *code = r;
    return r == 0 ? dib : nullptr;
}

FIBITMAP* MakeJpegReady(FIBITMAP* dib)
{
    if (!dib)
        return nullptr;
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(dib);
    const unsigned bpp = FreeImage_GetBPP(dib);
    if (type == FIT_BITMAP) {
        // An 8-bit image with a palette is not grey to the writer; it goes on to the 24-bit
        // conversion below.
        if (bpp == 24 || (bpp == 8 && FreeImage_GetColorType(dib) != FIC_PALETTE))
            return FreeImage_Clone(dib);
        if (bpp == 32) {
            RGBQUAD white{255, 255, 255, 0};
            FIBITMAP* flat = FreeImage_Composite(dib, FALSE, &white, nullptr);
            if (flat && FreeImage_GetBPP(flat) != 24) {
                FIBITMAP* c = FreeImage_ConvertTo24Bits(flat);
                FreeImage_Unload(flat);
                flat = c;
            }
            return flat;
        }
        return FreeImage_ConvertTo24Bits(dib);
    }
    if (type == FIT_RGB16 || type == FIT_RGBA16)
        return FreeImage_ConvertTo24Bits(dib);
    // TRUE stretches the lowest to highest sample linearly over 0..255. The result is a
    // FIT_BITMAP, so the recursive call goes one level deep.
    FIBITMAP* standard = FreeImage_ConvertToStandardType(dib, TRUE);
    if (!standard)
        return nullptr;
    FIBITMAP* ready = MakeJpegReady(standard);
    // The intermediate image is ours; `ready` is separate from it and survives.
    FreeImage_Unload(standard);
    return ready;
}

bool SaveJpeg(FIBITMAP* dib, const std::string& path)
{
    return dib && pictures::SaveImageFile(dib, path.c_str(), JPEG_BASELINE) == 0;
}

bool SaveJpegToFd(FIBITMAP* dib, int fd)
{
    return dib && fd >= 0 && pictures::SaveImageToFd(dib, fd, FIF_JPEG, JPEG_BASELINE) == 0;
}

void UnloadPicture(FIBITMAP* dib)
{
    if (dib)
        FreeImage_Unload(dib);
}

std::string MakeTempFile(const std::string& folder, std::string_view prefix, std::string_view suffix, UniqueFd& hold)
{
    std::string path;
    hold = UniqueFd(platform::CreateTempIn(folder, prefix, suffix, 0644, path));
    return hold ? path : std::string();
}

}  // namespace convert
