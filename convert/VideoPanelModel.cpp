/*
 * Holds the settings panel's data and arithmetic. The option tables become lists through
 * OptionRows, and the placement buttons change an array of percentages through ApplyPlacementStep.
 * The captions and ComputePreview read that same array, so a caller refreshes both after a step
 * that returned true. LayoutVideoPanel places the buttons under the same control ids that
 * ApplyPlacementStep switches on, so an id has to be changed in both.
 */
#include "convert/VideoPanelModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace convert {

// The empty last row is the end mark OptionRows looks for; without it the loop would read past the
// array. A row holds at most 29 characters and its closing zero. A row inserted in the middle
// shifts the index of those after it.
const char g_szPictureSizes[][kOptionRowBytes] = {
    "Keep Source",
    "75% of Source",
    "50% of Source",
    "25% of Source",
    "780x440 (16:9)",
    "624x352 (16:9)",
    "468x264 (16:9)",
    "312x176 (16:9)",
    "156x88 (16:9)",
    "640x272 (23:10)",
    "480x204 (23:10)",
    "320x136 (23:10)",
    "240x102 (23:10)",
    "640x480 (4:3)",
    "480x360 (4:3)",
    "320x240 (4:3)",
    "240x180 (4:3)",
    "160x120 (4:3)",
    "",
};
const char g_szFrameRates[][kOptionRowBytes] = {
    "Keep Source",
    "Half of Source",
    "60    (NTSC/PAL60)",
    "30    (NTSC/PAL60)",
    "50    (PAL)",
    "25    (PAL)",
    "23.98 (Cinematic)",
    "15    (NTSC/PAL60)",
    "12.5  (PAL)",
    "11.99 (Cinematic)",
    "",
};
const char g_szAudioFormats[][kOptionRowBytes] = {
    "Keep Source",     "Source in Mono",  "48000 Hz Stereo", "48000 Hz Mono",   "24000 Hz Stereo",
    "24000 Hz Mono",   "12000 Hz Stereo", "12000 Hz Mono",   "44100 Hz Stereo", "44100 Hz Mono",
    "22050 Hz Stereo", "22050 Hz Mono",   "11025 Hz Stereo", "11025 Hz Mono",   "",
};

std::vector<std::string> OptionRows(OptionTable table)
{
    // A pointer to whole 30-byte rows lets tables of different lengths share one loop.
    const char(*rows)[kOptionRowBytes] = table == OptionTable::PictureSizes ? g_szPictureSizes
                                         : table == OptionTable::FrameRates ? g_szFrameRates
                                                                            : g_szAudioFormats;
    std::vector<std::string> out;
    for (size_t i = 0; rows[i][0] != '\0'; ++i)
        out.emplace_back(rows[i]);
    return out;
}

// Position 0 gives 20, 10 gives 10 and 19 gives 1; position 20 would give 0 and is raised to 1.
int QualityFromSliderPos(int pos) { return std::clamp(20 - pos, 1, 20); }

bool ApplyPlacementStep(PictureAdjustArray& a, int id)
{
    // From -90 a step reaches -95, but from -95 it would reach -100 and is refused. This keeps the
    // size factor in ComputePreview, 1 + zoom / 100, above zero.
    auto down = [](int& v) {
        if (v - 5 <= -100)
            return false;
        v -= 5;
        return true;
    };
    int& px = a[kAdjustPosX];
    int& py = a[kAdjustPosY];
    int& zw = a[kAdjustZoomW];
    int& zh = a[kAdjustZoomH];
    switch (id) {
    case 1144:
        py -= 5;
        return true;
    case 1145:
        py += 5;
        return true;
    case 1142:
        px -= 5;
        return true;
    case 1143:
        px += 5;
        return true;
    case 1146:
        px = py = 0;
        return true;
    case 1152:
        zw += 5;
        zh += 5;
        return true;
    case 1153: {
        // Both axes are stepped before the results are joined; a direct || would skip the height
        // whenever the width moved. With the width at -95 and the height at 0, only the height
        // changes, to -5, and the result is true.
        const bool w = down(zw);
        const bool h = down(zh);
        return w || h;
    }
    case 1154:
    case 1151:
        zw = zh = 0;
        return true;
    case 1149:
        zh += 5;
        return true;
    case 1150:
        return down(zh);
    case 1147:
        return down(zw);
    case 1148:
        zw += 5;
        return true;
    default:
        return false;
    }
}

std::string PositionCaption(const PictureAdjustArray& a)
{
    if (a[kAdjustPosX] == 0 && a[kAdjustPosY] == 0)
        return {};
    char buf[64];
    // The doubled percent signs print one each, so 5 and -10 give "5% x, -10% y".
    std::snprintf(buf, sizeof buf, "%i%% x, %i%% y", a[kAdjustPosX], a[kAdjustPosY]);
    return buf;
}

std::string StretchCaption(const PictureAdjustArray& a)
{
    if (a[kAdjustZoomW] == 0 && a[kAdjustZoomH] == 0)
        return {};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%i%% w, %i%% h", a[kAdjustZoomW], a[kAdjustZoomH]);
    return buf;
}

PreviewRects ComputePreview(uint32_t flags, const PictureAdjustArray& a, int x, int y, int w, int h)
{
    PreviewRects r;
    r.inner = {x + 2, y + 2, x + w - 2, y + h - 2};
    // The plain screen is 76 x 59. The offsets of the three shapes keep them around nearly the
    // same centre, about x + 82 and y + 42.
    int sw = 76, sh = 59, sx = x + 44, sy = y + 13;
    // Tested first, so the cinema shape wins when both flags are set.
    if (flags & kVideoScreenCinema) {
        sw = 105;
        sh = 44;
        sx = x + 29;
        sy = y + 20;
    } else if (flags & kVideoScreenWide) {
        sw = 105;
        sh = 59;
        sx = x + 29;
    }
    r.screen = {sx, sy, sx + sw, sy + sh};
    const float W = static_cast<float>(sw), H = static_cast<float>(sh);
    const float zw = static_cast<float>(a[kAdjustZoomW]) / 100.0f, zh = static_cast<float>(a[kAdjustZoomH]) / 100.0f;
    // Half of the growth goes to each side, so zooming alone keeps the picture centred on the
    // screen.
    const float dw = W * zw / 2.0f, dh = H * zh / 2.0f;
    const float w2 = W * (1.0f + zw), h2 = H * (1.0f + zh);
    // The shift is a percentage of the zoomed size, not of the screen. With a screen 105 wide,
    // zoom 20 and position 10, the zoomed width is 126, the shift 12.6 and the half growth 10.5,
    // so the left edge moves by 2 (from 2.1) and the right edge by 23 (from 23.1).
    const float ox = w2 * static_cast<float>(a[kAdjustPosX]) / 100.0f;
    const float oy = h2 * static_cast<float>(a[kAdjustPosY]) / 100.0f;
    auto t = [](float v) { return static_cast<int>(std::trunc(v)); };
    r.picture = {r.screen.left + t(ox - dw), r.screen.top + t(oy - dh), r.screen.right + t(ox + dw),
                 r.screen.bottom + t(oy + dh)};
    return r;
}

PanelRect PickerPopupRect(const PanelRect& anchor)
{
    return {anchor.right - 20, anchor.top - 100, anchor.right + 180, anchor.bottom + 100};
}

PanelLayout LayoutVideoPanel(int W, int H)
{
    PanelLayout l;
    // H - H / 2 is the half rounded up: for H = 601 it is 301, where H / 2 would give 300.
    const int py = H - H / 2 - 78;
    l.at[1059] = {W / 2 - 126, py};
    l.at[1060] = {W / 2 - 126 + 68, py};
    l.at[1061] = {W / 2 - 126 + 128, py};
    l.at[1062] = {W / 2 - 126 + 188, py};
    // The base point for the controls below, left of the middle and above it: a dialog of 800 x
    // 600 gives 247 and 253.
    const int x1 = W / 2 - 153, y1 = H - H / 2 - 47;
    l.at[1219] = {x1 + 115, y1 + 6};
    l.at[1063] = {x1 + 115, y1 + 32};
    l.at[1066] = {x1 + 115, y1 + 80};
    l.at[1069] = {x1 + 115, y1 + 104};
    l.at[1126] = {x1 + 102, y1 - 114};
    l.at[1127] = {x1 + 102, y1 - 88};
    l.at[1128] = {x1 + 102, y1 - 62};
    l.panelText = {x1 + 26, y1 - 14, x1 + 268, y1 + 50};
    l.at[1067] = {x1 + 65, y1 + 31};
    // Places a centre button with four others 26 away. The ids go in as centre, up, down, left,
    // right, and must agree with the directions in ApplyPlacementStep: 1144 lowers the y position
    // and so belongs above.
    auto cross = [&](int centre, int up, int down, int left, int right, int cx, int cy) {
        l.at[centre] = {cx, cy};
        l.at[up] = {cx, cy - 26};
        l.at[down] = {cx, cy + 26};
        l.at[left] = {cx - 26, cy};
        l.at[right] = {cx + 26, cy};
    };
    cross(1146, 1144, 1145, 1142, 1143, x1 + 68, y1 + 166);
    // These three share the rows of the crosses beside them: 166 and 26 to either side.
    l.at[1152] = {x1 + 142, y1 + 140};
    l.at[1154] = {x1 + 142, y1 + 166};
    l.at[1153] = {x1 + 142, y1 + 192};
    cross(1151, 1149, 1150, 1147, 1148, x1 + 214, y1 + 166);
    l.at[1070] = {x1 + 76, y1 + 8};
    l.at[1068] = {x1 + 76, y1 + 100};
    // The spin and edit tables are read with the same row and column, so their entries must stay
    // aligned. Row 0, column 1 puts 1158 at x1 + 182, y1 + 22, puts 1159 nine lower, and gives box
    // 209 the span from x1 + 157 to x1 + 181.
    static constexpr int kSpin[3][4][2] = {{{1156, 1157}, {1158, 1159}, {1160, 1161}, {1174, 1175}},
                                           {{1162, 1163}, {1164, 1165}, {1166, 1167}, {1176, 1177}},
                                           {{1168, 1169}, {1170, 1171}, {1172, 1173}, {1178, 1179}}};
    static constexpr int kEdit[3][4] = {{206, 209, 210, 215}, {207, 211, 212, 216}, {208, 213, 214, 217}};
    static constexpr int kCols[4] = {142, 182, 222, 262};
    static constexpr int kRows[3] = {22, 52, 82};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            const int cx = x1 + kCols[c], ry = y1 + kRows[r];
            l.at[kSpin[r][c][0]] = {cx, ry};
            l.at[kSpin[r][c][1]] = {cx, ry + 9};
            l.edits[kEdit[r][c]] = {cx - 25, ry, cx - 1, ry + 18};
        }
    l.at[1180] = {x1 + 21, y1 - 80};
    l.at[1181] = {x1 + 105, y1 - 80};
    l.at[1182] = {x1 + 189, y1 - 80};
    return l;
}

}  // namespace convert
