#pragma once
// The PC video list's texts of a VideoInfo (duration, video and audio columns) and reading them back.
#include <string>
#include <string_view>

#include "convert/VideoInfo.h"

namespace convert {

// "mpeg4, 25 fps, 640x480": codec, then the rate, the video kb/s and the size when known.
std::string FormatVideoInfo(const VideoInfo& r);
// What a source without a sound stream shows in place of its sample rate.
inline constexpr const char* kNoSoundText = "No sound";
// A described video without a sound stream (a probe that read nothing claims nothing).
bool HasNoSound(const VideoInfo& r);
// "44100 Hz Stereo" / "22050 Hz Mono"; kNoSoundText for a video without sound, "" when nothing was read.
// Cuts the record's audio text to 100 bytes.
std::string FormatAudioInfo(VideoInfo& r);
// The PC video list's duration (7), video (8) and audio (9) columns of a probed row, and the numbers behind
// them that the row keeps for whoever uses them again (the texts are rounded for the eye).
struct VideoColumns {
    std::string duration;  // empty for VOB files, whose report has no reliable duration
    std::string video;
    std::string audio;
    int64_t durationHundredths = 0;  // 0 when not known (and for VOB files)
    int64_t fpsThousandths = 0;      // 0 when not known
};
// Cuts the record's codec to 30 bytes and its audio text to 100, as the columns keep them.
VideoColumns MakeVideoColumns(VideoInfo& r, const std::string& path);

// Width and height from the last "x" of a list text; 0 and 0 when there is none.
void ParseFrameSize(std::string_view text, int& width, int& height);
// Fills `r` from a probed row's video and audio columns. Returns 1 when the row was probed, else 0;
// the done flag is set either way.
int GetVideoInfoFromColumns(bool probed, std::string_view videoText, std::string_view audioText, VideoInfo& r);

}  // namespace convert
