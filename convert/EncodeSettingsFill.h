#pragma once
// Filling a VideoEncodeSettings from the video panel's choices, the trim and what the probe reported.
#include <cstdint>
#include <string>

#include "convert/ConvertArgs.h"
#include "convert/VideoEncodeSettings.h"
#include "convert/VideoInfo.h"

namespace convert {

// A time as the trim fields hold it; frames count at the trim's frame rate.
struct TrimTime {
    int hours = 0, minutes = 0, seconds = 0, frames = 0;
};

// One consistent copy of everything the filler reads, taken by the window under its lock.
struct EncodePanelSnapshot {
    uint32_t videoFlags = 0x13;  // settings 0x668: quality level in bits 0-3, screen shape
    int videoQuality = 5;        // settings 0x678: -q:v of advanced mode
    std::string pictureSize;     // chosen rows of the three pickers
    std::string frameRate;
    std::string audioFormat;
    bool advancedMode = false;  // the panel shows the advanced page
    PictureAdjustArray pictureAdjust{0, 0, 0, 0};
    // The trim, and the source it belongs to: every other source converts whole.
    std::string trimVideo;
    TrimTime trimStartField, trimLengthField;
    int64_t trimStart = 0, trimLength = 0, trimEnd = 0;  // seconds
    int trimStartFrame = 0, trimEndFrame = 0;            // frames at trimFps
    int trimFps = 25;
    int trimEndHundredths = -1;  // the end's hundredths when it is the video's own end, else -1 (from the frame)
};

// Frames at `fps` as hundredths of a second (0..99).
int FramesToHundredths(int frames, int fps);

// Fills every field of `r`. `info` is the source's probe (an invalid record gives the fixed fallbacks). The
// panel's trim is taken for its own video only; any other source gets the trim of its whole length from `info`.
void FillEncodeSettings(VideoEncodeSettings& r, const std::string& source, const std::string& dest,
                        const EncodePanelSnapshot& panel, const VideoInfo& info);
// The two inner steps, audio first.
void FillEncodeAudio(VideoEncodeSettings& r, const EncodePanelSnapshot& panel, const VideoInfo& info);
void FillEncodePicture(VideoEncodeSettings& r, const EncodePanelSnapshot& panel, const VideoInfo& info);

}  // namespace convert
