/*
 * Turns a probed record into the texts and numbers of a list row, and such texts back into a
 * record. MakeVideoColumns drives the first way: it shortens the codec, then builds both texts
 * from the same record. GetVideoInfoFromColumns goes the other way and searches for the marks the
 * formatters write (the comma, " fps", "x", "Mono"), so a change of wording on one side has to be
 * made on the other too.
 */
#include "convert/VideoInfoText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/PathHelpers.h"
#include "core/TimeHelpers.h"
#include "convert/ConvertArgs.h"

namespace convert {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string FormatVideoInfo(const VideoInfo& r)
{
    std::string text = r.m_strVideoCodec;
    char buf[64];
    if (r.m_fFps != 0) {
        // Rounded to whole frames: 23.98 shows as 24 and reads back as 24, while fpsThousandths
        // keeps 23980.
        std::snprintf(buf, sizeof buf, ", %2.0f fps", static_cast<double>(r.m_fFps));
        text += buf;
    }
    if (r.m_iVideoKbps != 0)
        text += ", " + std::to_string(r.m_iVideoKbps) + " kb/s";
    if (r.m_iWidth != 0 && r.m_iHeight != 0)
        text += ", " + std::to_string(r.m_iWidth) + "x" + std::to_string(r.m_iHeight);
    return text;
}

bool HasNoSound(const VideoInfo& r)
{
    return r.m_strAudio.empty() && r.m_iSampleRate == 0 && !r.m_strVideoCodec.empty();
}

std::string FormatAudioInfo(VideoInfo& r)
{
    r.m_strAudio = CutUtf8(r.m_strAudio, 100);
    // Nothing known of a source the probe could not read; a described video without sound says so.
    if (r.m_strAudio.empty() && r.m_iSampleRate == 0)
        return HasNoSound(r) ? kNoSoundText : std::string();
    std::string text = std::to_string(r.m_iSampleRate) + " Hz";
    if (r.m_iChannels == 2)
        text += " Stereo";
    else if (r.m_iChannels == 1)
        text += " Mono";
    return text;
}

VideoColumns MakeVideoColumns(VideoInfo& r, const std::string& path)
{
    VideoColumns c;
    const int dot = FindExtension(path);
    std::string ext = dot >= 0 ? path.substr(static_cast<size_t>(dot) + 1) : std::string();
    for (char& ch : ext)
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 32);
    if (ext != "VOB") {
        // The seconds are held to the int range before the cast, and the hundredths become tenths,
        // so 45 is passed as 4.
        c.duration = FormatTimeText(static_cast<int>(std::min<int64_t>(r.m_llDuration, INT32_MAX)),
                                    r.m_iDurationFraction / 10);
        // 83 seconds and 45 hundredths give 8345; a negative duration counts as 0 seconds.
        c.durationHundredths = std::max<int64_t>(0, r.m_llDuration) * 100 + std::clamp(r.m_iDurationFraction, 0, 99);
    }
    // A NaN rate fails the comparison, so it leaves the 0 and does not reach lround.
    if (r.m_fFps > 0 && r.m_fFps <= 1000)
        c.fpsThousandths = std::lround(static_cast<double>(r.m_fFps) * 1000.0);
    // Cut before the texts are built, so that the video column gets the shortened codec.
    r.m_strVideoCodec = CutUtf8(r.m_strVideoCodec, 30);
    c.video = FormatVideoInfo(r);
    c.audio = FormatAudioInfo(r);
    return c;
}

void ParseFrameSize(std::string_view text, int& width, int& height)
{
    // from_chars leaves its target alone when it finds no number, so these zeros stand for a side
    // that is missing.
    width = height = 0;
    const size_t x = text.rfind('x');
    if (x == std::string_view::npos)
        return;
    std::from_chars(text.data() + x + 1, text.data() + text.size(), height);
    // The width is found by walking back over its digits: in "mpeg4, 25 fps, 640x480" from the x
    // to the 6, giving 640 and 480.
    size_t start = x;
    while (start > 0 && IsDigit(text[start - 1]))
        --start;
    if (start < x)
        std::from_chars(text.data() + start, text.data() + x, width);
}

int GetVideoInfoFromColumns(bool probed, std::string_view videoText, std::string_view audioText, VideoInfo& r)
{
    r.m_bValid = 0;
    r.m_bDone = 0;
    if (!probed) {
        r.m_bDone = 1;
        return 0;
    }
    r.m_iBitrate = r.m_iVideoKbps = 0;
    r.m_iChannels = 2;
    r.m_strVideoCodec.clear();
    r.m_fFps = 0;
    r.m_iWidth = r.m_iHeight = 0;
    r.m_iSampleRate = 0;
    // Reading stops at the first non-digit: "44100 Hz Stereo" gives 44100, and "No sound" leaves
    // the 0.
    std::from_chars(audioText.data(), audioText.data() + audioText.size(), r.m_iSampleRate);
    r.m_iChannels = audioText.find("Mono") != std::string_view::npos ? 1 : 2;
    r.m_strVideoCodec = std::string(videoText.substr(0, videoText.find(',')));
    const size_t fps = videoText.find(" fps");
    if (fps != std::string_view::npos) {
        // Collects the digits and dots before " fps"; when there are none the range is empty,
        // from_chars fails and the rate stays 0.
        size_t start = fps;
        while (start > 0 && (IsDigit(videoText[start - 1]) || videoText[start - 1] == '.'))
            --start;
        float v = 0;
        if (std::from_chars(videoText.data() + start, videoText.data() + fps, v).ec == std::errc())
            r.m_fFps = v;
    }
    ParseFrameSize(videoText, r.m_iWidth, r.m_iHeight);
    r.m_bValid = 1;
    r.m_bDone = 1;
    return 1;
}

}  // namespace convert
