/*
 * Translates the state of the encode panel and the facts about one source video into the settings
 * for its conversion. FillEncodeSettings sets paths, trim and quality, then calls FillEncodeAudio
 * and FillEncodePicture for the rest. Both follow one pattern: fixed defaults when the video info
 * is not valid, otherwise the source's values, adjusted by quality level in simple mode or by the
 * chosen row texts in advanced mode. The row parsers write their results on success alone, so a
 * row that cannot be read leaves the source's values in place.
 */
#include "convert/EncodeSettingsFill.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace convert {

namespace {

int QualityLevel(const EncodePanelSnapshot& p) { return static_cast<int>(p.videoFlags & kVideoQualityMask); }

// Takes the number off the front of s. On failure both s and v stay untouched; leading blanks are
// not skipped and count as failure.
bool ReadInt(std::string_view& s, int& v)
{
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc())
        return false;
    s.remove_prefix(static_cast<size_t>(ptr - s.data()));
    return true;
}

// "24000 Hz Stereo": sample rate and channel count.
bool ParseAudioRow(std::string_view row, int& rate, int& channels)
{
    int r = 0;
    if (!ReadInt(row, r) || row.substr(0, 4) != " Hz ")
        return false;
    row.remove_prefix(4);
    std::string word(row.substr(0, row.find(' ')));
    std::transform(word.begin(), word.end(), word.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    if (word.empty())
        return false;
    rate = r;
    // "24000 Hz Stereo" gives 24000 and 2; any other word after the rate gives one channel.
    channels = word == "stereo" ? 2 : 1;
    return true;
}

// "800x600" at the start of a row.
bool ParseSizeRow(std::string_view row, int& w, int& h)
{
    int a = 0, b = 0;
    if (!ReadInt(row, a) || row.empty() || row.front() != 'x')
        return false;
    row.remove_prefix(1);
    // Text after the second number is ignored, so a row may carry more than the size.
    if (!ReadInt(row, b))
        return false;
    w = a;
    h = b;
    return true;
}

bool ParseRateRow(std::string_view row, float& fps)
{
    float v = 0;
    // Reads the number at the front and ignores what follows, so a unit after the rate does no
    // harm.
    auto [ptr, ec] = std::from_chars(row.data(), row.data() + row.size(), v, std::chars_format::fixed);
    if (ec != std::errc())
        return false;
    fps = v;
    return true;
}

}  // namespace

int FramesToHundredths(int frames, int fps)
{
    // Keeps the division below from dividing by zero.
    fps = std::max(1, fps);
    // Rounded up, so that the frame read back from the hundredths (rounded down) is the same frame.
    const int64_t f = std::max(0, frames);
    // Frame 7 at 24 fps: (700 + 23) / 24 = 30, and 30 * 24 / 100 gives frame 7 again. Rounding
    // down would store 29, which reads back as frame 6.
    return std::clamp(static_cast<int>((f * 100 + fps - 1) / fps), 0, 99);
}

void FillEncodeSettings(VideoEncodeSettings& r, const std::string& source, const std::string& dest,
                        const EncodePanelSnapshot& panel, const VideoInfo& info)
{
    r.m_szSource = source;
    r.m_szDest = dest;
    r.m_bAdvanced = panel.advancedMode ? 1 : 0;
    // The panel holds the trim of one video. It applies just when that video is this source; any
    // other is converted whole.
    const bool ownTrim = !panel.trimVideo.empty() && panel.trimVideo == source;
    if (ownTrim) {
        r.m_i64TrimStart = panel.trimStart;
        r.m_i64TrimLength = panel.trimLength;
        r.m_i64TrimEnd = panel.trimEnd;
        r.m_iTrimStartFrame = FramesToHundredths(panel.trimStartFrame, panel.trimFps);
        // An end already given in hundredths wins; a negative value means there is none, and the
        // end frame is converted instead.
        r.m_iTrimEndFrame = panel.trimEndHundredths >= 0 ? std::min(panel.trimEndHundredths, 99)
                                                         : FramesToHundredths(panel.trimEndFrame, panel.trimFps);
    } else {
        // The whole video, so that a long one is still cut into parts; 0 when its length is not known.
        const int64_t whole = info.m_bValid ? std::max<int64_t>(0, info.m_llDuration) : 0;
        r.m_i64TrimStart = 0;
        r.m_i64TrimLength = whole;
        r.m_i64TrimEnd = whole;
        r.m_iTrimStartFrame = 0;
        r.m_iTrimEndFrame = info.m_bValid ? std::clamp(info.m_iDurationFraction, 0, 99) : 0;
    }
    if (panel.advancedMode) {
        r.m_iQuality = panel.videoQuality;
        if (ownTrim) {
            r.m_iStartHours = panel.trimStartField.hours;
            r.m_iStartMinutes = panel.trimStartField.minutes;
            r.m_iStartSeconds = panel.trimStartField.seconds;
            r.m_iStartFrames = FramesToHundredths(panel.trimStartField.frames, panel.trimFps);
            r.m_iLengthHours = panel.trimLengthField.hours;
            r.m_iLengthMinutes = panel.trimLengthField.minutes;
            r.m_iLengthSeconds = panel.trimLengthField.seconds;
            r.m_iLengthFrames = FramesToHundredths(panel.trimLengthField.frames, panel.trimFps);
        } else {
            r.m_iStartHours = r.m_iStartMinutes = r.m_iStartSeconds = r.m_iStartFrames = 0;
            // Splits the whole length into fields: 3725 seconds become 1 hour, 2 minutes and 5
            // seconds.
            r.m_iLengthHours = static_cast<int>(r.m_i64TrimLength / 3600);
            r.m_iLengthMinutes = static_cast<int>(r.m_i64TrimLength % 3600 / 60);
            r.m_iLengthSeconds = static_cast<int>(r.m_i64TrimLength % 60);
            // The trim starts at zero here, so the fraction of the end is also the fraction of the
            // length.
            r.m_iLengthFrames = r.m_iTrimEndFrame;
        }
    } else {
        r.m_iQuality = GetQualityPreset(panel.videoFlags);
        // In simple mode just the hours are written, as -1; the minutes, seconds and frames fields
        // keep what r already held.
        r.m_iStartHours = -1;
        r.m_iLengthHours = -1;
    }
    FillEncodeAudio(r, panel, info);
    FillEncodePicture(r, panel, info);
}

void FillEncodeAudio(VideoEncodeSettings& r, const EncodePanelSnapshot& panel, const VideoInfo& info)
{
    if (!info.m_bValid) {
        r.m_iSampleRate = 22050;
        r.m_iChannels = 2;
        return;
    }
    r.m_iSampleRate = info.m_iSampleRate;
    r.m_iChannels = info.m_iChannels;
    const bool mono = info.m_iChannels == 1;
    if (!panel.advancedMode) {
        const int level = QualityLevel(panel);
        // The two halves of this choice differ in rate: up to level 2, 44100 Hz becomes mono at
        // 22050 Hz, while 22050 Hz is under the threshold and stays. Level 3 is mono at the full
        // source rate.
        if (level <= 2) {
            r.m_iChannels = 1;
            if (info.m_iSampleRate > 23000)
                r.m_iSampleRate = info.m_iSampleRate / 2;
        } else {
            // Above level 3 the result has at most two channels, so a source with six comes out as
            // stereo.
            r.m_iChannels = (mono || level == 3) ? 1 : 2;
        }
        return;
    }
    if (panel.audioFormat == "Keep Source") {
        r.m_iChannels = mono ? 1 : 2;
    } else if (panel.audioFormat == "Source in Mono") {
        r.m_iChannels = 1;
    } else {
        // The fields already hold the source's rate and channels, which remain if the row does not
        // parse.
        ParseAudioRow(panel.audioFormat, r.m_iSampleRate, r.m_iChannels);
    }
}

void FillEncodePicture(VideoEncodeSettings& r, const EncodePanelSnapshot& panel, const VideoInfo& info)
{
    if (!info.m_bValid) {
        r.m_iWidth = 240;
        r.m_iHeight = 160;
        r.m_fFps = 0;
        return;
    }
    int w = info.m_iWidth, h = info.m_iHeight;
    const bool known = w != 0 && h != 0;
    const float fps = info.m_fFps;
    const int level = QualityLevel(panel);
    if (!panel.advancedMode) {
        if (level <= 1 && known) {
            // Dividing first drops the remainder: 720 becomes 540, but 642 becomes 160 * 3 = 480.
            w = (w / 4) * 3;
            h = (h / 4) * 3;
        }
    } else {
        const std::string& ps = panel.pictureSize;
        if (ps == "Keep Source") {
        } else if (ps == "75% of Source") {
            if (known) {
                w = (w / 4) * 3;
                h = (h / 4) * 3;
            }
        } else if (ps == "50% of Source") {
            if (known) {
                w /= 2;
                h /= 2;
            }
        } else if (ps == "25% of Source") {
            if (known) {
                w /= 4;
                h /= 4;
            }
        } else {
            ParseSizeRow(ps, w, h);
        }
    }
    // Applies in both modes, to a size typed in a row as well. 720x576 goes to 576x460 and then
    // 460x368; each step truncates, so the aspect ratio can shift slightly. A height of exactly
    // 440 is left alone.
    while (h > 440) {
        h = static_cast<int>(static_cast<float>(h) / 1.25f);
        w = static_cast<int>(static_cast<float>(w) / 1.25f);
    }
    r.m_iWidth = w;
    r.m_iHeight = h;

    // Set first as the fallback: "Keep Source" and a rate row that does not parse both end with
    // this value.
    r.m_fFps = fps;
    if (!panel.advancedMode) {
        if (level <= 1)
            r.m_fFps = fps / 2.0f;
    } else if (panel.frameRate == "Keep Source") {
    } else if (panel.frameRate == "Half of Source") {
        if (fps != 0)
            r.m_fFps = fps / 2.0f;
    } else {
        ParseRateRow(panel.frameRate, r.m_fFps);
    }
}

}  // namespace convert
