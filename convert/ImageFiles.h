#pragma once
// Picture conversion's files, through the core's picture files: loading any type FreeImage reads (JPEGs
// upright), making an image JPEG-ready, saving baseline JPEG.
#include <string>
#include <string_view>

#include "core/FolderAt.h"

struct FIBITMAP;

namespace convert {

// Loads a regular file, the type detected from its content (else from its name). Null when unreadable;
// `code` then receives the picture files' load code (1 the file cannot be opened, 2 or 4 no reader decodes it).
FIBITMAP* LoadPicture(const std::string& path, int* code = nullptr);
// A copy the JPEG writer accepts (8-bit grey or 24-bit): 32-bit images composited on white, other
// depths and types converted. Null when it cannot be made. The argument is left alone.
FIBITMAP* MakeJpegReady(FIBITMAP* dib);
// Saves as baseline JPEG; true only when the writer reports success.
bool SaveJpeg(FIBITMAP* dib, const std::string& path);
// The same into the open file `fd` (written from its current position, not closed).
bool SaveJpegToFd(FIBITMAP* dib, int fd);
void UnloadPicture(FIBITMAP* dib);

// A new empty file "<prefix>XXXXXX<suffix>" in `folder`, the stale ones of that pattern removed first; its
// path, or empty. `hold` keeps it locked against removal as stale (platform::CreateTempAt) until closed.
std::string MakeTempFile(const std::string& folder, std::string_view prefix, std::string_view suffix, UniqueFd& hold);

}  // namespace convert
