#pragma once
// Argument lists of every converter run, the split of a long video into parts, the crop and pad
// placement on the console screen, titles and output names. Pure functions.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/VideoEncodeSettings.h"
#include "core/PathHelpers.h"

namespace convert {

inline constexpr int64_t kPartSeconds = 1200;  // longest part of a converted video
inline constexpr int64_t kPartEarlyStart = 6;  // later parts start this much early
inline constexpr int64_t kVobBytesPerSecond = 800000;
inline constexpr size_t kTitleLimit = 60;
inline constexpr size_t kStatusLimit = 70;

// Video option bits of the settings (0x668): quality level and the console screen shape.
inline constexpr uint32_t kVideoQualityMask = 0x0F;
inline constexpr uint32_t kVideoScreenWide = 0x10;
inline constexpr uint32_t kVideoScreenCinema = 0x20;

// Indices of the picture placement values (percent, steps of 5).
enum PictureAdjust { kAdjustPosX = 0, kAdjustPosY = 1, kAdjustZoomW = 2, kAdjustZoomH = 3 };
using PictureAdjustArray = std::array<int, 4>;

// One part of a conversion: where it starts and how long it runs.
struct PartPlan {
    bool seek = false;  // -ss/-t given (every source but VOB)
    int64_t startSeconds = 0;
    int startHundredths = 0;
    int64_t lengthSeconds = 0;
    int lengthHundredths = 0;
    int64_t LengthHundredths() const { return lengthSeconds * 100 + lengthHundredths; }
};

// Splits the record's trim into parts of at most `partSeconds`: N = ceil(length / part), at least 1.
// Later parts start kPartEarlyStart seconds early and run to the end of their own span; the end
// hundredths go on the last part, the start hundredths (advanced mode) on the first.
std::vector<PartPlan> PlanParts(const VideoEncodeSettings& r, bool isVob, int64_t partSeconds = kPartSeconds);
// The trim's start in hundredths (its start hundredths count in advanced mode only) and its stretch from
// there to its end with the end hundredths: what the parts convert in all.
int64_t TrimStartHundredths(const VideoEncodeSettings& r);
int64_t TrimSpanHundredths(const VideoEncodeSettings& r);

struct CropPad {
    int croptop = 0, cropbottom = 0, padtop = 0, padbottom = 0;
    int cropleft = 0, cropright = 0, padleft = 0, padright = 0;
    bool Any() const;
};

// Places a w x h picture on the console screen chosen by `videoFlags` with the zoom and position
// percentages: what falls outside is cropped, empty space padded. Values are even.
CropPad BuildCropPadOptions(int w, int h, uint32_t videoFlags, const PictureAdjustArray& adjust);
// The filter chain for a placement (crop in picture pixels rescaled to the source, scale, pad);
// empty when nothing is cropped or padded. Crops are clamped so 2 pixels remain each way.
std::string BuildCropPadChain(int w, int h, CropPad cp);

// The -q:v value of the simple-mode quality level (bits 0-3 of the video flags).
int GetQualityPreset(uint32_t videoFlags);

// The file name without folder and extension, at most 60 bytes; "Zelvora Video" when empty.
std::string MakeVideoTitle(std::string_view path);
using ::MakeFatSafeName;
// At most `maxBytes` bytes, never splitting a UTF-8 sequence.
std::string CutUtf8(std::string_view text, size_t maxBytes);
// "hh:mm:ss.ff"
std::string FormatClock(int64_t seconds, int hundredths);
// An absolute path: relative ones are made absolute against the current folder.
std::string MakeAbsolute(std::string_view path);

// One part of the console AVI conversion. `vfChain` (from BuildCropPadChain) replaces -s.
std::vector<std::string> BuildConvertArgs(const VideoEncodeSettings& r, const PartPlan& part,
                                          const std::string& title, const std::string& vfChain,
                                          const std::string& output);
// The first pass of a DVD conversion: MPEG-2 video with AC3 sound in a VOB container.
std::vector<std::string> BuildDvdPassArgs(const std::string& source, const std::string& output);
// One frame at `seekSeconds` as a 160x120 PNG.
std::vector<std::string> BuildThumbnailArgs(const std::string& source, int seekSeconds, const std::string& frame);
// The report of the input only (ffmpeg exits 1: no output named).
std::vector<std::string> BuildProbeArgs(const std::string& source);

}  // namespace convert
