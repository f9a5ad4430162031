#include "skin/PictureFiles.h"

#include <FreeImage.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace skin {
namespace {
FreeSpaceQuery g_freeSpace;
std::mutex g_freeSpaceMutex;

void SilentMessage(FREE_IMAGE_FORMAT, const char*) {}

unsigned DLL_CALLCONV ReadProc(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    return static_cast<unsigned>(std::fread(buffer, size, count, static_cast<FILE*>(handle)));
}
unsigned DLL_CALLCONV WriteProc(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    return static_cast<unsigned>(std::fwrite(buffer, size, count, static_cast<FILE*>(handle)));
}
int DLL_CALLCONV SeekProc(fi_handle handle, long offset, int origin)
{
    return std::fseek(static_cast<FILE*>(handle), offset, origin);
}
long DLL_CALLCONV TellProc(fi_handle handle) { return std::ftell(static_cast<FILE*>(handle)); }

FreeImageIO MakeIo()
{
    FreeImageIO io;
    io.read_proc = ReadProc;
    io.write_proc = WriteProc;
    io.seek_proc = SeekProc;
    io.tell_proc = TellProc;
    return io;
}

bool IsRegularFile(const char* path)
{
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool StatvfsFree(const std::string& folder, std::uint64_t& bytes)
{
    struct statvfs s;
    if (::statvfs(folder.c_str(), &s) != 0)
        return false;
    bytes = static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize;
    return true;
}
}  // namespace

void InitPictureLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { FreeImage_SetOutputMessage(SilentMessage); });
}

void SetFreeSpaceQuery(FreeSpaceQuery query)
{
    std::lock_guard lock(g_freeSpaceMutex);
    g_freeSpace = std::move(query);
}

int LoadImageFile(const char* path, FIBITMAP** out, bool upright)
{
    InitPictureLibrary();
    if (!path || !*path)
        return 1;
    *out = nullptr;
    if (!IsRegularFile(path))
        return 1;
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return 1;
    FreeImageIO io = MakeIo();
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFileTypeFromHandle(&io, static_cast<fi_handle>(f), 0);
    int code = 0;
    if (fif == FIF_UNKNOWN) {
        code = 2;
    } else {
        const int flags = upright && fif == FIF_JPEG ? JPEG_EXIFROTATE : 0;
        *out = FreeImage_LoadFromHandle(fif, &io, static_cast<fi_handle>(f), flags);
        if (!*out)
            code = 4;
    }
    std::fclose(f);
    return code;
}

int LoadImageFromMemory(const void* data, int size, FIBITMAP** out)
{
    InitPictureLibrary();
    *out = nullptr;
    if (!data || size <= 0)
        return -1;
    FIMEMORY* mem = FreeImage_OpenMemory(static_cast<BYTE*>(const_cast<void*>(data)), static_cast<DWORD>(size));
    if (!mem)
        return -1;
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFileTypeFromMemory(mem, 0);
    if (fif != FIF_JPEG && fif != FIF_PNG && fif != FIF_GIF && fif != FIF_BMP) {
        FreeImage_CloseMemory(mem);
        return -1;
    }
    bool tooLarge = false;
    if (FreeImage_FIFSupportsNoPixels(fif)) {
        if (FIBITMAP* header = FreeImage_LoadFromMemory(fif, mem, FIF_LOAD_NOPIXELS)) {
            tooLarge = FreeImage_GetWidth(header) > static_cast<unsigned>(kMaxPictureSide) ||
                       FreeImage_GetHeight(header) > static_cast<unsigned>(kMaxPictureSide);
            FreeImage_Unload(header);
        }
        FreeImage_SeekMemory(mem, 0, SEEK_SET);
    }
    if (!tooLarge) {
        *out = FreeImage_LoadFromMemory(fif, mem, 0);
        if (*out && (FreeImage_GetWidth(*out) > static_cast<unsigned>(kMaxPictureSide) ||
                     FreeImage_GetHeight(*out) > static_cast<unsigned>(kMaxPictureSide))) {
            FreeImage_Unload(*out);
            *out = nullptr;
        }
    }
    FreeImage_CloseMemory(mem);
    return 0;
}

int SaveImageFile(FIBITMAP* dib, const char* path)
{
    InitPictureLibrary();
    if (!dib || !path || !*path)
        return 5;
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFIFFromFilename(path);
    if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsWriting(fif))
        return 3;
    // A depth the writer refuses is saved from a 24-bit copy. The JPEG writer claims 32 bits but only writes
    // them as CMYK and refuses RGBA.
    FIBITMAP* copy = nullptr;
    const unsigned bpp = FreeImage_GetBPP(dib);
    if (FreeImage_GetImageType(dib) == FIT_BITMAP &&
        (!FreeImage_FIFSupportsExportBPP(fif, static_cast<int>(bpp)) || (fif == FIF_JPEG && bpp == 32)))
        copy = FreeImage_ConvertTo24Bits(dib);
    FIBITMAP* toSave = copy ? copy : dib;

    const std::filesystem::path target(path);
    std::string tmp = (target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path()) /
                      ("." + target.filename().string() + ".XXXXXX");
    const int fd = ::mkstemp(tmp.data());
    int code = 5;
    if (fd >= 0) {
        FILE* f = ::fdopen(fd, "wb");
        if (!f) {
            ::close(fd);
        } else {
            FreeImageIO io = MakeIo();
            bool ok = FreeImage_SaveToHandle(fif, toSave, &io, static_cast<fi_handle>(f), 0) != 0;
            ok = std::fflush(f) == 0 && ok;
            ok = ::fsync(::fileno(f)) == 0 && ok;
            ok = std::fclose(f) == 0 && ok;
            if (ok) {
                // mkstemp makes the file private: give it the old file's mode, or the usual one.
                struct stat old;
                ::chmod(tmp.c_str(), ::stat(path, &old) == 0 ? (old.st_mode & 07777) : 0644);
                ok = std::rename(tmp.c_str(), path) == 0;
            }
            code = ok ? 0 : 5;
        }
        if (code != 0)
            std::remove(tmp.c_str());
    }
    if (copy)
        FreeImage_Unload(copy);
    return code;
}

int ConvertImageFile(const char* source, const char* target)
{
    InitPictureLibrary();
    if (!source || !*source)
        return -1;
    if (!IsRegularFile(source))
        return -2;
    FILE* f = std::fopen(source, "rb");
    if (!f)
        return -2;
    std::fclose(f);
    if (target && target[0] == '/') {
        // Free space of the nearest existing folder of the target.
        std::filesystem::path folder = std::filesystem::path(target).parent_path();
        std::error_code ec;
        while (!folder.empty() && !std::filesystem::is_directory(folder, ec) && folder != folder.root_path())
            folder = folder.parent_path();
        FreeSpaceQuery q;
        {
            std::lock_guard lock(g_freeSpaceMutex);
            q = g_freeSpace;
        }
        std::uint64_t bytes = 0;
        const bool ok = q ? q(folder.string(), bytes) : StatvfsFree(folder.string(), bytes);
        if (!ok || bytes == 0)
            return -1;
    }
    FIBITMAP* dib = nullptr;
    const int load = LoadImageFile(source, &dib);
    if (load != 0)
        return load;
    const int save = SaveImageFile(dib, target);
    FreeImage_Unload(dib);
    return save;
}

FIBITMAP* BitmapToFreeImage(const QImage& bitmap)
{
    InitPictureLibrary();
    if (bitmap.isNull())
        return nullptr;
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
            px[FI_RGBA_ALPHA] = 0xFF;
        }
    }
    return dib;
}

}  // namespace skin
