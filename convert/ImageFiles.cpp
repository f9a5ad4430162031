#include "convert/ImageFiles.h"

#include <FreeImage.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/FdIo.h"

namespace convert {

FIBITMAP* LoadPicture(const std::string& path)
{
    FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(path.c_str(), 0);
    if (fif == FIF_UNKNOWN)
        fif = FreeImage_GetFIFFromFilename(path.c_str());
    if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(fif))
        return nullptr;
    return FreeImage_Load(fif, path.c_str(), fif == FIF_JPEG ? JPEG_EXIFROTATE : 0);
}

FIBITMAP* MakeJpegReady(FIBITMAP* dib)
{
    if (!dib)
        return nullptr;
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(dib);
    const unsigned bpp = FreeImage_GetBPP(dib);
    if (type == FIT_BITMAP) {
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
    FIBITMAP* standard = FreeImage_ConvertToStandardType(dib, TRUE);
    if (!standard)
        return nullptr;
    FIBITMAP* ready = MakeJpegReady(standard);
    FreeImage_Unload(standard);
    return ready;
}

bool SaveJpeg(FIBITMAP* dib, const std::string& path)
{
    return dib && FreeImage_Save(FIF_JPEG, dib, path.c_str(), JPEG_BASELINE) != FALSE;
}

namespace {

unsigned DLL_CALLCONV ReadFd(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    const int fd = *static_cast<int*>(handle);
    const ssize_t n = size ? ::read(fd, buffer, static_cast<size_t>(size) * count) : 0;
    return n > 0 ? static_cast<unsigned>(n / size) : 0;
}

unsigned DLL_CALLCONV WriteFd(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    const int fd = *static_cast<int*>(handle);
    const size_t total = static_cast<size_t>(size) * count;
    size_t done = 0;
    while (done < total) {
        const ssize_t n = ::write(fd, static_cast<const char*>(buffer) + done, total - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return size ? static_cast<unsigned>(done / size) : 0;
}

int DLL_CALLCONV SeekFd(fi_handle handle, long offset, int origin)
{
    return ::lseek(*static_cast<int*>(handle), offset, origin) < 0 ? -1 : 0;
}

long DLL_CALLCONV TellFd(fi_handle handle)
{
    return static_cast<long>(::lseek(*static_cast<int*>(handle), 0, SEEK_CUR));
}

}  // namespace

bool SaveJpegToFd(FIBITMAP* dib, int fd)
{
    FreeImageIO io{ReadFd, WriteFd, SeekFd, TellFd};
    return dib && fd >= 0 && FreeImage_SaveToHandle(FIF_JPEG, dib, &io, &fd, JPEG_BASELINE) != FALSE;
}

void UnloadPicture(FIBITMAP* dib)
{
    if (dib)
        FreeImage_Unload(dib);
}

std::string MakeTempFile(const std::string& folder, const std::string& prefix, const std::string& suffix,
                         UniqueFd& hold)
{
    std::string path;
    hold = UniqueFd(platform::CreateTempIn(folder, prefix, suffix, 0644, path));
    return hold ? path : std::string();
}

}  // namespace convert
