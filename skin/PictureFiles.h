#pragma once
// The toolkit's picture files: the FreeImage helpers of the core under the toolkit's names, and window
// pictures turned into FreeImage bitmaps.
#include <QImage>

#include "core/PictureFiles.h"

namespace skin {

using pictures::ConvertImageFile;
using pictures::FreeSpaceQuery;
using pictures::InitPictureLibrary;
using pictures::kMaxPictureSide;
using pictures::LoadImageFile;
using pictures::LoadImageFromMemory;
using pictures::SaveImageFile;
using pictures::SaveImageToFd;
using pictures::SetFreeSpaceQuery;

// A 32-bit FreeImage copy of the picture, upright, alpha 0xFF; null when allocation fails.
FIBITMAP* BitmapToFreeImage(const QImage& bitmap);

}  // namespace skin
