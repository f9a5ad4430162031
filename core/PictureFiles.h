#pragma once
// Picture files through FreeImage: load from a file or from memory, save in the format the name names,
// convert one file into another. Results are small codes; a returned FIBITMAP belongs to the caller
// (FreeImage_Unload). Any thread; no widgets.
#include <cstdint>
#include <functional>
#include <string>

struct FIBITMAP;

namespace pictures {

// Installs FreeImage's silent message handler once; call before any worker starts (the functions below
// also make sure of it).
void InitPictureLibrary();

// 0 loaded; 1 empty path (out untouched) or not a readable regular file (out null); 2 unknown type; 4 load failed.
// What FreeImage cannot decode (or decodes without pixels) is read with Qt's image reader; BMPs of colour
// fields (16 and 32 bits a pixel) are read by our own, as FreeImage gets their colours wrong.
// `upright`: a JPEG is turned as its camera orientation (EXIF) says, as picture conversion turns it.
// `typeFromName`: when the content names no type, the name's type (one FreeImage reads) is tried.
int LoadImageFile(const char* path, FIBITMAP** out, bool upright = false, bool typeFromName = false);

// Bytes from outside (server answers, save icons): JPEG, PNG, GIF and BMP only. -1 unrecognised, other type or
// size <= 0 (out null); 0 with out set, or with out null when the data does not decode or is larger than
// kMaxPictureSide on a side.
inline constexpr int kMaxPictureSide = 8192;
int LoadImageFromMemory(const void* data, int size, FIBITMAP** out);

// 0 saved (through a temporary file in the target's folder, renamed into place), 3 no format for the name
// (nothing written), 5 the save failed. `flags`: the writer's flags (FreeImage's JPEG_BASELINE...).
int SaveImageFile(FIBITMAP* dib, const char* path, int flags = 0);
// Writes into the open file `fd` from its current position (not closed, not synced) in `format` (a
// FREE_IMAGE_FORMAT). 0 written, 3 a format FreeImage cannot write, 5 the write failed.
int SaveImageToFd(FIBITMAP* dib, int fd, int format, int flags = 0);

// -1 empty source or no free space at an absolute target; -2 source not a readable regular file; else the
// load code (1, 2, 4) or the save code (0, 3, 5).
int ConvertImageFile(const char* source, const char* target);

// The free bytes of the file system holding `folder` (an existing folder); false when the query fails.
using FreeSpaceQuery = std::function<bool(const std::string& folder, std::uint64_t& bytes)>;
void SetFreeSpaceQuery(FreeSpaceQuery query);  // empty: statvfs

}  // namespace pictures
