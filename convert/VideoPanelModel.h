#pragma once
// The video settings panel without widgets: the three option tables, the quality slider's mapping, the
// placement steps and their captions, the console-screen preview and the popup rectangles, and where the
// panel's controls go. Pure functions.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "convert/ConvertArgs.h"

namespace convert {

inline constexpr size_t kOptionRowBytes = 30;
extern const char g_szPictureSizes[][kOptionRowBytes];
extern const char g_szFrameRates[][kOptionRowBytes];
extern const char g_szAudioFormats[][kOptionRowBytes];
enum class OptionTable { PictureSizes, FrameRates, AudioFormats };
// The rows of a table up to its first empty row.
std::vector<std::string> OptionRows(OptionTable table);

// The quality slider's position (0 at the top) as the quality value 1..20.
int QualityFromSliderPos(int pos);

// One placement button (1142-1154): the step applied to `adjust` (percent); false when refused or unknown.
// A step down is refused when its result would be -100 or less (1153 refuses each axis on its own).
bool ApplyPlacementStep(PictureAdjustArray& adjust, int id);
// "%i%% x, %i%% y" (empty when both positions are 0) and "%i%% w, %i%% h" (empty when both zooms are 0).
std::string PositionCaption(const PictureAdjustArray& adjust);
std::string StretchCaption(const PictureAdjustArray& adjust);

struct PanelRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const PanelRect&) const = default;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};
// The console-screen preview in a face of w x h at (x, y): the inner (clip) rectangle, the screen shape
// chosen by the video flags, and the picture placed on it (32-bit float, truncated toward zero).
struct PreviewRects {
    PanelRect inner, screen, picture;
};
PreviewRects ComputePreview(uint32_t videoFlags, const PictureAdjustArray& adjust, int x, int y, int w, int h);

// The picker popup around the anchor's rectangle: 200 wide from 20 left of its right edge, 100 above and below.
PanelRect PickerPopupRect(const PanelRect& anchor);

// Top-left corners of the panel's controls for a dialog of width W and height H (control id -> point), and
// the panel text rectangle. The twelve trim edit boxes are given as their rectangles by field control id.
struct PanelLayout {
    std::map<int, std::pair<int, int>> at;
    std::map<int, PanelRect> edits;
    PanelRect panelText;
};
PanelLayout LayoutVideoPanel(int width, int height);

}  // namespace convert
