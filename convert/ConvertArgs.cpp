/*
 * Turns conversion settings into ffmpeg argument lists, without the program name in front.
 * PlanParts divides the trimmed stretch into parts, and BuildConvertArgs makes the list for one
 * such part. The picture placement goes through BuildCropPadOptions, which works out crops and
 * bars, and BuildCropPadChain, which writes them as a filter chain for BuildConvertArgs to take.
 * Times are held as whole seconds plus hundredths, so sums are done in hundredths and split again.
 * Nothing here starts a process or keeps state between calls.
 */
#include "convert/ConvertArgs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace convert {

namespace {

// Clears the lowest bit, so 7 becomes 6, and keeps only the low 16 bits; it is meant for values
// from 0 to 65535.
int EvenClip(int v) { return v & 0xFFFE; }

// Low is the left or top side, high the right or bottom. Crops count in picture pixels, pads in
// screen pixels.
struct Axis {
    int cropLow = 0, cropHigh = 0, padLow = 0, padHigh = 0;
};

// One direction of the placement: picture size, screen size, zoom and position in percent.
Axis PlaceAxis(int size, int screen, int zoom, int pos)
{
    Axis a;
    const float w = static_cast<float>(size);
    const float sw = static_cast<float>(screen);
    const float zw = w * (static_cast<float>(zoom) / 100.0f + 1.0f);
    // x is where the zoomed picture's low edge lands: centred first, then moved by pos percent of
    // the zoomed size. Zoom 0 and pos 0 give x = 0, neither branch runs, and nothing is cropped or
    // padded.
    const float x = -(zw - w) / 2.0f + zw * (static_cast<float>(pos) / 100.0f);
    if (x > 0) {
        // Size and screen 320, zoom 0, pos 25: x is 80 and the far edge q is 400, so d is 80. That
        // crops 80 on the high side and pads 80 on the low side. With zoom -50 and pos 0, x is 80
        // and q 240, giving bars of 80 on both sides.
        const float q = std::trunc(x + zw);
        const float d = q - w;
        if (d > 0)
            a.cropHigh = static_cast<int>(w * (d / zw));
        if (d < 0)
            a.padHigh = static_cast<int>(sw * (1.0f - (w + d) / w));
        a.padLow = static_cast<int>(sw * (x / w));
    } else if (x < 0) {
        const float q = std::trunc(x + zw);
        const float d = q - w;
        if (d < 0)
            a.padHigh = static_cast<int>(sw * (1.0f - (w + d) / w));
        if (d > 0)
            a.cropHigh = static_cast<int>(w * ((w + d) / w - 1.0f));
        // g is how far the picture hangs over the low edge. Size and screen 320, zoom 0, pos -25:
        // q is 240 and g is 80, so 80 is cropped low and 80 padded high.
        const float g = std::trunc(zw - q);
        if (g > 0)
            a.cropLow = static_cast<int>(w * ((w + g) / w - 1.0f));
    }
    a.cropLow = EvenClip(a.cropLow);
    a.cropHigh = EvenClip(a.cropHigh);
    a.padLow = EvenClip(a.padLow);
    a.padHigh = EvenClip(a.padHigh);
    return a;
}

// Keeps at least 2 (even) pixels of a side after cropping.
void ClampCrops(int size, int& low, int& high)
{
    // The high side is served first and the low side gets what is left. Size 100 with low 80 and
    // high 60 has room for 98, so high stays 60 and low drops to 38.
    const int room = std::max(0, (size - 2) & ~1);
    high = std::clamp(high, 0, room);
    low = std::clamp(low, 0, room - high);
}

// An absolute path starts with a slash, so a file named like "-y" cannot be read as an option.
void AddPath(std::vector<std::string>& argv, const std::string& path) { argv.push_back(MakeAbsolute(path)); }

}  // namespace

int64_t TrimStartHundredths(const VideoEncodeSettings& r)
{
    // Start hours of -1 mean that no trim was typed, so a leftover start fraction is ignored.
    const int hundredths = r.m_iStartHours != -1 ? std::clamp(r.m_iTrimStartFrame, 0, 99) : 0;
    return r.m_i64TrimStart * 100 + hundredths;
}

int64_t TrimSpanHundredths(const VideoEncodeSettings& r)
{
    // Start 2.75 and end 5.50 give 550 - 275 = 275; an end before the start gives 0.
    return std::max<int64_t>(0, r.m_i64TrimEnd * 100 + std::clamp(r.m_iTrimEndFrame, 0, 99) - TrimStartHundredths(r));
}

std::vector<PartPlan> PlanParts(const VideoEncodeSettings& r, bool isVob, int64_t partSeconds)
{
    std::vector<PartPlan> parts;
    if (isVob) {
        parts.push_back(PartPlan{});
        return parts;
    }
    // A part no longer than the early start would be all overlap, so the default length replaces
    // it.
    if (partSeconds <= kPartEarlyStart)
        partSeconds = kPartSeconds;
    const int64_t length = std::max<int64_t>(0, r.m_i64TrimLength);
    // Rounds up: 2500 seconds in parts of 1000 make 3. A zero length still makes one part.
    const int64_t count = std::max<int64_t>(1, (length + partSeconds - 1) / partSeconds);
    const bool advanced = r.m_iStartHours != -1;
    for (int64_t k = 0; k < count; ++k) {
        PartPlan p;
        p.seek = true;
        const int64_t s0 = r.m_i64TrimStart + k * partSeconds;
        const int64_t s1 = std::min(s0 + partSeconds, r.m_i64TrimEnd);
        // Later parts begin kPartEarlyStart seconds before their boundary and so repeat the end of
        // the part before. The length below is measured from this earlier start and includes the
        // overlap.
        const int64_t t = k == 0 ? s0 : std::max<int64_t>(0, s0 - kPartEarlyStart);
        p.startSeconds = t;
        p.startHundredths = (k == 0 && advanced) ? std::clamp(r.m_iTrimStartFrame, 0, 99) : 0;
        p.lengthSeconds = std::max<int64_t>(0, s1 - t);
        // The typed fractions belong to the ends of the whole trim: the start's to the first part,
        // the end's to the last.
        p.lengthHundredths = k == count - 1 ? std::clamp(r.m_iTrimEndFrame, 0, 99) : 0;
        // One part ends at the trim's end: the start's hundredths come off its length.
        if (count == 1 && p.startHundredths > 0 && p.LengthHundredths() > 0) {
            // For 2.75 to 5.50 the lines above give 3 seconds and 50 hundredths; the span corrects
            // this to 2.75.
            const int64_t span = TrimSpanHundredths(r);
            p.lengthSeconds = span / 100;
            p.lengthHundredths = static_cast<int>(span % 100);
        }
        parts.push_back(p);
    }
    return parts;
}

bool CropPad::Any() const
{
    return croptop || cropbottom || padtop || padbottom || cropleft || cropright || padleft || padright;
}

CropPad BuildCropPadOptions(int w, int h, uint32_t videoFlags, const PictureAdjustArray& adjust)
{
    CropPad cp;
    if (w <= 0 || h <= 0)
        return cp;
    int sw = 320, sh = 240;
    // Cinema is tested first and wins when both flags are set.
    if (videoFlags & kVideoScreenCinema) {
        sw = 368;
        sh = 160;
    } else if (videoFlags & kVideoScreenWide) {
        sw = 368;
        sh = 208;
    }
    const Axis x = PlaceAxis(w, sw, adjust[kAdjustZoomW], adjust[kAdjustPosX]);
    const Axis y = PlaceAxis(h, sh, adjust[kAdjustZoomH], adjust[kAdjustPosY]);
    cp.cropleft = x.cropLow;
    cp.cropright = x.cropHigh;
    cp.padleft = x.padLow;
    cp.padright = x.padHigh;
    cp.croptop = y.cropLow;
    cp.cropbottom = y.cropHigh;
    cp.padtop = y.padLow;
    cp.padbottom = y.padHigh;
    return cp;
}

std::string BuildCropPadChain(int w, int h, CropPad cp)
{
    // An empty chain tells BuildConvertArgs to set the size with -s instead.
    if (w <= 0 || h <= 0 || !cp.Any())
        return {};
    ClampCrops(w, cp.cropleft, cp.cropright);
    ClampCrops(h, cp.croptop, cp.cropbottom);
    const bool pad = cp.padleft || cp.padright || cp.padtop || cp.padbottom;
    const bool crop = cp.cropleft || cp.cropright || cp.croptop || cp.cropbottom;
    // 4:2:0 pads only even sizes.
    const int sw = pad ? std::max(2, w & ~1) : w;
    const int sh = pad ? std::max(2, h & ~1) : h;
    char buf[512];
    std::string chain;
    if (crop) {
        // Crops are written as fractions of the input's real size. With w = 320 and 20 pixels to
        // crop, an input 640 wide loses 40.
        std::snprintf(buf, sizeof buf, "crop=iw-%d*iw/%d:ih-%d*ih/%d:%d*iw/%d:%d*ih/%d,", cp.cropleft + cp.cropright,
                      w, cp.croptop + cp.cropbottom, h, cp.cropleft, w, cp.croptop, h);
        chain += buf;
    }
    // What is left after the crop is stretched back to the full size, before any bars are added
    // around it.
    std::snprintf(buf, sizeof buf, "scale=%d:%d", sw, sh);
    chain += buf;
    if (pad) {
        std::snprintf(buf, sizeof buf, ",pad=%d:%d:%d:%d:black", sw + cp.padleft + cp.padright,
                      sh + cp.padtop + cp.padbottom, cp.padleft, cp.padtop);
        chain += buf;
    }
    // The scale filter adjusts the pixel aspect to keep the old display shape; this resets it to
    // square pixels.
    chain += ",setsar=1";
    return chain;
}

int GetQualityPreset(uint32_t videoFlags)
{
    switch (videoFlags & kVideoQualityMask) {
    case 0:
        return 20;
    case 1:
        return 12;
    case 2:
        return 8;
    case 4:
        return 3;
    case 5:
        return 1;
    // Code 3 has no case of its own and gets 5, between the 8 of code 2 and the 3 of code 4.
    default:
        return 5;
    }
}

std::string CutUtf8(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return std::string(text);
    // text[n] is the first byte cut off; a continuation byte there means a character would be
    // split. "aé" is 3 bytes, and a limit of 2 backs off to "a".
    size_t n = maxBytes;
    // Back off over continuation bytes to the start of the cut character.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return std::string(text.substr(0, n));
}

std::string MakeVideoTitle(std::string_view path)
{
    size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string_view::npos)
        name = name.substr(0, dot);
    std::string title = CutUtf8(name, kTitleLimit);
    // A name such as ".avi" has nothing before its dot and gets the default title.
    return title.empty() ? std::string("Zelvora Video") : title;
}

std::string FormatClock(int64_t seconds, int hundredths)
{
    if (seconds < 0)
        seconds = 0;
    char buf[64];
    // 3661 seconds and 5 hundredths give "01:01:01.05". The hours may grow past two digits.
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%02d", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds % 3600 / 60), static_cast<int>(seconds % 60),
                  std::clamp(hundredths, 0, 99));
    return buf;
}

std::string MakeAbsolute(std::string_view path)
{
    if (!path.empty() && path.front() == '/')
        return std::string(path);
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(std::filesystem::path(std::string(path)), ec);
    // If the current folder cannot be read, a slash is put in front so that the result still
    // starts with one.
    return ec ? "/" + std::string(path) : abs.string();
}

std::vector<std::string> BuildConvertArgs(const VideoEncodeSettings& r, const PartPlan& part,
                                          const std::string& title, const std::string& vfChain,
                                          const std::string& output)
{
    std::vector<std::string> argv = {"-nostdin", "-y"};
    // -ss stands before -i, so ffmpeg seeks in the input. The -t after it limits the output,
    // counted from the seek point.
    if (part.seek && (part.startSeconds > 0 || part.startHundredths > 0)) {
        argv.push_back("-ss");
        argv.push_back(FormatClock(part.startSeconds, part.startHundredths));
    }
    argv.push_back("-i");
    AddPath(argv, r.m_szSource);
    // Without a length there is no -t, and the conversion runs to the end of the source.
    if (part.seek && part.LengthHundredths() > 0) {
        argv.push_back("-t");
        argv.push_back(FormatClock(part.lengthSeconds, part.lengthHundredths));
    }
    if (!vfChain.empty()) {
        argv.push_back("-vf");
        argv.push_back(vfChain);
    } else if (r.m_iWidth > 0 && r.m_iHeight > 0) {
        argv.push_back("-s");
        argv.push_back(std::to_string(r.m_iWidth) + "x" + std::to_string(r.m_iHeight));
    }
    // A rate outside 1 to 60 is left out, so ffmpeg chooses it; a fraction is dropped, 29.97
    // becoming 29.
    if (r.m_fFps >= 1.0f && r.m_fFps <= 60.0f) {
        argv.push_back("-r");
        argv.push_back(std::to_string(static_cast<int>(r.m_fFps)));
    }
    argv.push_back("-metadata");
    argv.push_back("title=" + title);
    argv.push_back("-q:v");
    argv.push_back(std::to_string(std::max(1, r.m_iQuality)));
    // Without -qmin 1, ffmpeg's default minimum of 2 would keep a quality of 1 from taking effect.
    for (const char* a : {"-qmin", "1", "-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-c:a", "pcm_s16le"})
        argv.push_back(a);
    if (r.m_iSampleRate > 0 && r.m_iSampleRate < 99000) {
        argv.push_back("-ar");
        argv.push_back(std::to_string(r.m_iSampleRate));
    }
    if (r.m_iChannels == 1 || r.m_iChannels == 2) {
        argv.push_back("-ac");
        argv.push_back(std::to_string(r.m_iChannels));
    }
    argv.push_back("-f");
    argv.push_back("avi");
    AddPath(argv, output);
    return argv;
}

std::vector<std::string> BuildDvdPassArgs(const std::string& source, const std::string& output)
{
    std::vector<std::string> argv = {"-nostdin", "-y", "-i"};
    AddPath(argv, source);
    for (const char* a : {"-q:v", "1", "-qmin", "1", "-c:a", "ac3", "-ar", "48000", "-ac", "2", "-f", "vob"})
        argv.push_back(a);
    AddPath(argv, output);
    return argv;
}

std::vector<std::string> BuildThumbnailArgs(const std::string& source, int seekSeconds, const std::string& frame)
{
    char seek[32];
    // The hour is fixed at 00, so the seek is held to 3599: 75 gives 00:01:15.0 and 5000 gives
    // 00:59:59.0.
    std::snprintf(seek, sizeof seek, "00:%02d:%02d.0", std::clamp(seekSeconds, 0, 3599) / 60,
                  std::clamp(seekSeconds, 0, 3599) % 60);
    std::vector<std::string> argv = {"-nostdin", "-y", "-ss", seek, "-i"};
    AddPath(argv, source);
    // 160x120; a picture shown taller than wide (a phone held upright) keeps its shape between black bars.
    for (const char* a : {"-frames:v", "1", "-vf", "scale=w='if(gt(ih,iw),-2,160)':h=120,pad=160:120:(ow-iw)/2:0",
                          "-pix_fmt", "rgb24", "-f", "image2", "-update", "1", "-c:v", "png"})
        argv.push_back(a);
    // -update 1 lets the image writer use this name as it stands, without a number pattern.
    AddPath(argv, frame);
    return argv;
}

// With no output named, ffmpeg prints the stream details and exits with an error, so its exit code
// does not tell whether the source is readable.
std::vector<std::string> BuildProbeArgs(const std::string& source)
{
    std::vector<std::string> argv = {"-nostdin", "-y", "-i"};
    AddPath(argv, source);
    return argv;
}

}  // namespace convert
