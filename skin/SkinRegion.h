#pragma once
// Window shapes cut from a colour-keyed picture, and the nine-slice background, as plain functions.
#include <QImage>
#include <QRegion>

#include <string>
#include <vector>

#include "skin/Types.h"

namespace skin {

// Runs of non-key pixels, one 1-px-high rectangle per run, rows top to bottom. A run starts only at x in
// [left margin, W - right margin) but may continue to the picture's right edge. `keyRgb` is 0xRRGGBB and
// is compared exactly (alpha ignored).
std::vector<QRect> ScanOpaqueRuns(const QImage& img, unsigned keyRgb, int leftMargin, int rightMargin);

// The region of those runs, built in batches of `batch` rectangles united. Empty for a null picture.
QRegion RegionFromRuns(const std::vector<QRect>& runs, std::size_t batch = 2000);

// Copies the source block repeatedly along/over the target, left to right and top to bottom; the last
// tile in each direction is cut to what remains. Nothing is stretched.
void TileArea(QImage& target, const QImage& src, const QRect& srcBlock, const QRect& targetArea);

// The nine-slice background of W x H from a source laid out as columns C, T, C and rows E, S, E.
// Returns a null image for W or H above 10000.
QImage ComposeBackground(const QImage& src, int C, int T, int E, int S, int W, int H);

// Decodes a picture file into `out` (Format_RGB32). 0, or -1 when it cannot be opened or decoded
// (`out` is then left as it was). `size` receives the picture's size when given.
int LoadPictureFile(const std::string& path, QImage& out, Size* size = nullptr);

// The folder part of a path, made absolute (symlinks not resolved), with one trailing '/'.
// A path that ends with '/' is returned made absolute and otherwise unchanged.
std::string GetPathFolder(const std::string& path);

}  // namespace skin
