/*
 * Decodes pictures from files or memory into FreeImage bitmaps and writes them back out. Loading a
 * file tries the colour-field BMP reader, then FreeImage, then Qt, all on one open stream, and the
 * first that yields a bitmap wins. Saving to a path encodes into a temporary file through the
 * descriptor writer and renames it over the target. Conversion chains a source probe, a free-space
 * check, a load and a save, and passes on the first failing code. The replaceable free-space query
 * is the state shared between threads, and a mutex guards it.
 */
#include "core/PictureFiles.h"

#include <FreeImage.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "core/FolderAt.h"
#include "core/PictureReaders.h"
#include "platform/FdIo.h"
#include "platform/StaleTemps.h"

namespace pictures {
namespace {
// Read and replaced only under g_freeSpaceMutex.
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

// This set of callbacks works on a bare descriptor: the handle points to an int, which must
// outlive the FreeImage call.
unsigned DLL_CALLCONV ReadFd(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    const int fd = *static_cast<int*>(handle);
    const ssize_t n = size ? ::read(fd, buffer, static_cast<size_t>(size) * count) : 0;
    // Whole items are reported, as fread does: 10 bytes read at size 4 count as 2. An error or the
    // end of the file gives 0.
    return n > 0 ? static_cast<unsigned>(n / size) : 0;
}

unsigned DLL_CALLCONV WriteFd(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    const int fd = *static_cast<int*>(handle);
    const size_t total = static_cast<size_t>(size) * count;
    size_t done = 0;
    // A write may take only part of the data, so the loop goes on from where it stopped. A signal
    // only repeats the call; any other failure ends it, and the short count tells FreeImage.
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
    // lseek returns the new position, but FreeImage expects fseek's convention, where 0 means
    // success.
    return ::lseek(*static_cast<int*>(handle), offset, origin) < 0 ? -1 : 0;
}

long DLL_CALLCONV TellFd(fi_handle handle)
{
    return static_cast<long>(::lseek(*static_cast<int*>(handle), 0, SEEK_CUR));
}

bool StatvfsFree(const std::string& folder, std::uint64_t& bytes)
{
    struct statvfs s;
    if (::statvfs(folder.c_str(), &s) != 0)
        return false;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. The cast comes
    // first so that the product is computed in 64 bits: 1000 blocks of 4096 bytes give 4096000.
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

int LoadImageFile(const char* path, FIBITMAP** out, bool upright, bool typeFromName)
{
    InitPictureLibrary();
    if (!path || !*path)
        return 1;
    *out = nullptr;
    FILE* f = platform::OpenRegularStream(path);
    if (!f)
        return 1;
    // Still owned by the stream: fclose closes it, so it must not be closed separately.
    const int fd = ::fileno(f);
    bool fieldBmp = false;
    *out = detail::ReadColourFieldBmp(fd, fieldBmp);
    // A BMP recognised here ends the load even when its decoding failed; going on would hand it to
    // FreeImage, which gets these colours wrong.
    if (fieldBmp) {
        std::fclose(f);
        return *out ? 0 : 4;
    }
    FreeImageIO io = MakeIo();
    FREE_IMAGE_FORMAT fif = FreeImage_GetFileTypeFromHandle(&io, static_cast<fi_handle>(f), 0);
    // The content decides first, so a PNG named "x.jpg" loads as PNG; the name counts only when
    // the content says nothing.
    if (fif == FIF_UNKNOWN && typeFromName) {
        fif = FreeImage_GetFIFFromFilename(path);
        if (fif != FIF_UNKNOWN && !FreeImage_FIFSupportsReading(fif))
            fif = FIF_UNKNOWN;
    }
    if (fif != FIF_UNKNOWN) {
        const int flags = upright && fif == FIF_JPEG ? JPEG_EXIFROTATE : 0;
        *out = FreeImage_LoadFromHandle(fif, &io, static_cast<fi_handle>(f), flags);
        // A bitmap without pixels or with a zero side counts as not decoded and is freed here,
        // which gives Qt its turn below.
        if (*out && (!FreeImage_HasPixels(*out) || !FreeImage_GetWidth(*out) || !FreeImage_GetHeight(*out))) {
            FreeImage_Unload(*out);
            *out = nullptr;
        }
    }
    // What FreeImage cannot decode, Qt's reader may.
    bool qtKnows = false;
    if (!*out) {
        std::string nameFormat;
        if (typeFromName) {
            nameFormat = std::filesystem::path(path).extension().string();
            // extension() keeps the dot: ".png" becomes "png".
            if (!nameFormat.empty())
                nameFormat.erase(0, 1);
        }
        *out = detail::ReadWithQt(fd, nameFormat, upright, qtKnows);
    }
    std::fclose(f);
    if (*out)
        return 0;
    // 2 means that neither library knew the type; a type that either one recognised but could not
    // decode gives 4.
    return fif == FIF_UNKNOWN && !qtKnows ? 2 : 4;
}

int LoadImageFromMemory(const void* data, int size, FIBITMAP** out)
{
    InitPictureLibrary();
    *out = nullptr;
    if (!data || size <= 0)
        return -1;
    // FreeImage reads straight from the caller's buffer without copying it, so `data` must stay
    // valid until the memory handle is closed.
    FIMEMORY* mem = FreeImage_OpenMemory(static_cast<BYTE*>(const_cast<void*>(data)), static_cast<DWORD>(size));
    if (!mem)
        return -1;
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFileTypeFromMemory(mem, 0);
    if (fif != FIF_JPEG && fif != FIF_PNG && fif != FIF_GIF && fif != FIF_BMP) {
        FreeImage_CloseMemory(mem);
        return -1;
    }
    bool tooLarge = false;
    // The sides are read from the header first, so an oversized picture is refused before its
    // pixels are allocated: 8192 by 8192 at 24 bits already takes about 201 MB.
    if (FreeImage_FIFSupportsNoPixels(fif)) {
        if (FIBITMAP* header = FreeImage_LoadFromMemory(fif, mem, FIF_LOAD_NOPIXELS)) {
            tooLarge = FreeImage_GetWidth(header) > static_cast<unsigned>(kMaxPictureSide) ||
                       FreeImage_GetHeight(header) > static_cast<unsigned>(kMaxPictureSide);
            FreeImage_Unload(header);
        }
        // The header load moved the position; the full load must start at the first byte again.
        FreeImage_SeekMemory(mem, 0, SEEK_SET);
    }
    if (!tooLarge) {
        *out = FreeImage_LoadFromMemory(fif, mem, 0);
        // Checked again for a picture whose header could not be loaded on its own.
        if (*out && (FreeImage_GetWidth(*out) > static_cast<unsigned>(kMaxPictureSide) ||
                     FreeImage_GetHeight(*out) > static_cast<unsigned>(kMaxPictureSide))) {
            FreeImage_Unload(*out);
            *out = nullptr;
        }
    }
    FreeImage_CloseMemory(mem);
    return 0;
}

int SaveImageToFd(FIBITMAP* dib, int fd, int format, int flags)
{
    InitPictureLibrary();
    if (!dib || fd < 0)
        return 5;
    const auto fif = static_cast<FREE_IMAGE_FORMAT>(format);
    if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsWriting(fif))
        return 3;
    // A depth the writer refuses is saved from a 24-bit copy. The JPEG writer claims 32 bits but only writes
    // them as CMYK and refuses RGBA.
    FIBITMAP* copy = nullptr;
    const unsigned bpp = FreeImage_GetBPP(dib);
    // Only standard bitmaps are converted; other image types go to the writer as they are. If the
    // conversion fails, `copy` stays null and the original is tried.
    if (FreeImage_GetImageType(dib) == FIT_BITMAP &&
        (!FreeImage_FIFSupportsExportBPP(fif, static_cast<int>(bpp)) || (fif == FIF_JPEG && bpp == 32)))
        copy = FreeImage_ConvertTo24Bits(dib);
    FreeImageIO io{ReadFd, WriteFd, SeekFd, TellFd};
    const bool ok = FreeImage_SaveToHandle(fif, copy ? copy : dib, &io, &fd, flags) != FALSE;
    if (copy)
        FreeImage_Unload(copy);
    return ok ? 0 : 5;
}

int SaveImageFile(FIBITMAP* dib, const char* path, int flags)
{
    InitPictureLibrary();
    if (!dib || !path || !*path)
        return 5;
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFIFFromFilename(path);
    if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsWriting(fif))
        return 3;
    const std::filesystem::path target(path);
    std::string tmp;
    // Created in the target's own folder because rename cannot cross file systems.
    const UniqueFd fd(
        platform::CreateTempIn(target.parent_path().string(), platform::kPictureFileTemp.prefix, "", 0600, tmp));
    if (!fd)
        return 5;
    bool ok = SaveImageToFd(dib, fd.get(), fif, flags) == 0;
    // Synced before the rename, so that after a crash the target's name does not stand for data
    // that never reached the disk.
    ok = ok && ::fsync(fd.get()) == 0;
    if (ok) {
        // The temporary is private: give it the old file's mode, or the usual one.
        struct stat old;
        ::fchmod(fd.get(), ::stat(path, &old) == 0 ? (old.st_mode & 07777) : 0644);
        // The rename replaces an old target in one step: other readers see the old picture or the
        // new one, never a half-written file.
        ok = std::rename(tmp.c_str(), path) == 0;
    }
    if (!ok)
        std::remove(tmp.c_str());
    // The descriptor closes last: the temporary stays locked until it is renamed or gone.
    return ok ? 0 : 5;
}

int ConvertImageFile(const char* source, const char* target)
{
    InitPictureLibrary();
    if (!source || !*source)
        return -1;
    // Opened only to tell an unreadable source (-2) from the later load codes, and before free
    // space is looked at.
    const int probe = platform::OpenRegularFile(source);
    if (probe < 0)
        return -2;
    ::close(probe);
    if (target && target[0] == '/') {
        // Free space of the nearest existing folder of the target.
        std::filesystem::path folder = std::filesystem::path(target).parent_path();
        std::error_code ec;
        // With only "/a" present, "/a/b/c.png" tries "/a/b" and then "/a". The root test is needed
        // because the root is its own parent and the loop would not end.
        while (!folder.empty() && !std::filesystem::is_directory(folder, ec) && folder != folder.root_path())
            folder = folder.parent_path();
        FreeSpaceQuery q;
        {
            std::lock_guard lock(g_freeSpaceMutex);
            // Copied so that the query runs without the mutex held; a slow one does not block
            // SetFreeSpaceQuery.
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
    // The bitmap belongs to this function after a successful load and is freed whether or not the
    // save worked.
    FreeImage_Unload(dib);
    return save;
}

}  // namespace pictures
