/*
 * Keeps a video trim consistent while its source, spinners or typed fields change it. A source
 * sets the whole duration as the initial trim; later edits change start and end freely and leave
 * the limits to OrderTrimTimes, which ends by rebuilding the shown fields through ShowTrimTimes.
 * Setting or clearing a source does not touch the fields, so ShowTrimTimes has to run afterwards,
 * before typed values are compared with them or CopyTrimToPanel reads them.
 */
#include "convert/TrimModel.h"

#include <algorithm>

namespace convert {

namespace {

void SplitSeconds(int64_t seconds, int frames, int* out)
{
    const int s = static_cast<int>(seconds);  // the low 32 bits, as the fields hold them
    out[0] = s / 3600;
    out[1] = (s - out[0] * 3600) / 60;
    out[2] = s - out[0] * 3600 - out[1] * 60;
    out[3] = frames;
}

int Fps(const TrimState& t) { return std::clamp(t.fps, 1, 60); }

}  // namespace

int TrimFpsOf(int64_t fpsThousandths)
{
    // Rounds to the nearest whole rate: 29970 gives 30, while 60500 gives 61, is out of range and
    // falls back to 25.
    const int64_t fps = (fpsThousandths + 500) / 1000;
    return fpsThousandths > 0 && fps >= 1 && fps <= 60 ? static_cast<int>(fps) : 25;
}

int HundredthsToFrames(int hundredths, int fps)
{
    // Rounds down, so the result stays below the clamped rate: 99 hundredths at 25 fps give 24
    // frames, 50 give 12.
    return static_cast<int>(static_cast<int64_t>(std::clamp(hundredths, 0, 99)) * std::clamp(fps, 1, 60) / 100);
}

void ClearTrim(TrimState& t)
{
    // Start, end and duration keep their old values; the empty video name is what marks the trim
    // as unset.
    t.length = 0;
    t.video.clear();
    t.unprobed.clear();
}

bool SetTrimFromVideo(TrimState& t, const std::string& path, int64_t durationHundredths, int64_t fpsThousandths)
{
    if (path == t.video)
        return false;
    if (durationHundredths < 0) {
        // Repeated calls for the same source still waiting for its probe report no change.
        if (t.video.empty() && t.unprobed == path)
            return false;
        ClearTrim(t);
        t.unprobed = path;
        return true;
    }
    t.unprobed.clear();
    t.video = path;
    t.start = 0;
    t.startFrame = 0;
    t.fps = TrimFpsOf(fpsThousandths);
    const int64_t seconds = durationHundredths / 100;
    t.durationHundredths = static_cast<int>(durationHundredths % 100);
    const int frames = HundredthsToFrames(t.durationHundredths, t.fps);
    t.length = seconds;
    t.llDuration = t.end = seconds;
    t.iDurationFrames = t.endFrame = frames;
    return true;
}

void SetTrimFromDvd(TrimState& t, const std::vector<DvdPlayTime>& titles)
{
    if (titles.empty()) {
        ClearTrim(t);
        return;
    }
    t.video = "DVD";
    t.start = 0;
    t.startFrame = 0;
    int64_t seconds = 0;
    int frames = 0;
    for (const DvdPlayTime& p : titles) {
        seconds += int64_t{p.hours} * 3600 + p.minutes * 60 + p.seconds;
        frames += p.frames;  // not carried into seconds
    }
    t.llDuration = t.end = t.length = seconds;
    t.iDurationFrames = t.endFrame = frames;
    // With -1 here CopyTrimToPanel passes no exact end, since only summed frames are known.
    t.durationHundredths = -1;
    t.fps = 25;
}

void ShowTrimTimes(TrimState& t)
{
    if (t.video.empty()) {
        t.fields.fill(0);
        return;
    }
    SplitSeconds(t.start, t.startFrame, &t.fields[kTrimStartFields]);
    SplitSeconds(t.end, t.endFrame, &t.fields[kTrimEndFields]);
    t.length = t.end - t.start;
    int totalFrames = t.endFrame - t.startFrame;
    int64_t seconds = t.length;
    // Borrows a second when the end frame is the smaller one: 10 s 20 frames to 12 s 5 frames at
    // 25 fps shows 1 s 10 frames, while the length stays 2.
    if (totalFrames < 0) {
        totalFrames += Fps(t);
        seconds = t.length - 1;
    }
    SplitSeconds(seconds, totalFrames, &t.fields[kTrimTotalFields]);
}

void OrderTrimTimes(TrimState& t)
{
    const int fps = Fps(t);
    // Frames are compared as unsigned, so a negative count ranks above every valid one.
    auto u = [](int v) { return static_cast<uint32_t>(v); };
    if (t.end < 0)
        t.end = 0;
    if (t.start < 0)
        t.start = 0;
    if (t.end > t.llDuration)
        t.end = t.llDuration;
    if (t.start > t.llDuration)
        t.start = t.llDuration;
    if (t.start > t.end)
        t.start = t.end;
    // Start has met or passed the end within one second. At 25 fps, 10 s frame 0 for both moves
    // the start to 9 s frame 24; otherwise the end moves on a second, unless that would pass the
    // duration.
    if (t.start == t.end && u(t.startFrame) >= u(t.endFrame)) {
        if (t.start > 0 && t.startFrame == 0) {
            t.startFrame = fps - 1;
            t.start -= 1;
        } else {
            t.end += 1;
            if (t.end > t.llDuration) {
                t.end = t.llDuration;
                t.endFrame = t.startFrame;
            }
        }
    }
    if (t.end == t.llDuration && u(t.endFrame) > u(t.iDurationFrames))
        t.endFrame = t.iDurationFrames;
    // Reached when the end could not move: with a duration of 10 s 12 frames and both at that
    // point, the start steps back to frame 11. A duration of zero leaves both equal.
    if (t.start == t.end && t.startFrame == t.endFrame) {
        if (t.startFrame > 0)
            t.startFrame -= 1;
        else if (t.endFrame < t.iDurationFrames)
            t.endFrame += 1;
    }
    // The steps above can leave the start a few frames after the end at the very end of the video; the
    // start never lies after the end.
    if (t.start == t.end && t.startFrame > t.endFrame)
        t.startFrame = std::max(0, t.endFrame - 1);
    ShowTrimTimes(t);
}

// The hour, minute and second steps may leave the valid range for a moment; OrderTrimTimes brings
// the result back. Frame steps carry or borrow a second here, because the ordering does not do it.
bool SpinTrim(TrimState& t, int id)
{
    const int fps = Fps(t);
    switch (id) {
    case 1156:
        t.start += 3600;
        break;
    case 1157:
        t.start -= 3600;
        break;
    case 1158:
        t.start += 60;
        break;
    case 1159:
        t.start -= 60;
        break;
    case 1160:
        t.start += 1;
        break;
    case 1161:
        t.start -= 1;
        break;
    case 1162:
        t.end += 3600;
        break;
    case 1163:
        t.end -= 3600;
        break;
    case 1164:
        t.end += 60;
        break;
    case 1165:
        t.end -= 60;
        break;
    case 1166:
        t.end += 1;
        break;
    case 1167:
        t.end -= 1;
        break;
    case 1174:
        if (++t.startFrame >= fps) {
            t.startFrame = 0;
            t.start += 1;
        }
        break;
    case 1175:
        if (t.start == 0 && t.startFrame == 0)
            return false;
        if (t.startFrame <= 0) {
            // Borrows from the seconds: 5 s frame 0 becomes 4 s frame 24 at 25 fps.
            t.startFrame = fps - 1;
            if (t.start > 0)
                t.start -= 1;
        } else {
            t.startFrame -= 1;
        }
        break;
    case 1176:
        if (++t.endFrame >= fps) {
            t.endFrame = 0;
            t.end += 1;
        }
        break;
    case 1177:
        if (t.endFrame <= 0) {
            t.endFrame = fps - 1;
            if (t.end > 0)
                t.end -= 1;
        } else {
            t.endFrame -= 1;
        }
        break;
    default:
        return false;  // the total row's spinners do nothing
    }
    OrderTrimTimes(t);
    return true;
}

bool ApplyTypedTrim(TrimState& t, const std::array<int, 8>& typed)
{
    const int fps = Fps(t);
    std::array<int, 8> v = typed;
    // Clamping comes before the comparison, so typing 30 over a shown 24 at 25 fps counts as no
    // change.
    v[3] = std::clamp(v[3], 0, fps - 1);
    v[7] = std::clamp(v[7], 0, fps - 1);
    bool changed = false;
    for (size_t i = 0; i < 8; ++i)
        if (t.fields[i] != v[i]) {
            t.fields[i] = v[i];
            changed = true;
        }
    if (!changed)
        return false;
    // Minutes and seconds above 59 are accepted and normalized when the fields are rebuilt: 90
    // typed seconds show as 1 minute 30, if the duration and the end allow it.
    t.start = int64_t{v[0]} * 3600 + int64_t{v[1]} * 60 + v[2];
    t.end = int64_t{v[4]} * 3600 + int64_t{v[5]} * 60 + v[6];
    t.startFrame = v[3];
    t.endFrame = v[7];
    OrderTrimTimes(t);
    return true;
}

void CopyTrimToPanel(const TrimState& t, EncodePanelSnapshot& panel)
{
    panel.trimVideo = t.video;
    panel.trimStartField = {t.fields[0], t.fields[1], t.fields[2], t.fields[3]};
    // These fields already include the borrowed second, whereas trimLength is the plain difference
    // of the whole seconds, so the two can differ by one.
    panel.trimLengthField = {t.fields[8], t.fields[9], t.fields[10], t.fields[11]};
    panel.trimStart = t.start;
    panel.trimLength = t.length;
    panel.trimEnd = t.end;
    panel.trimStartFrame = t.startFrame;
    panel.trimEndFrame = t.endFrame;
    panel.trimFps = Fps(t);
    // A trim that ends where the video does ends at its exact length, not at the frame the fields show.
    panel.trimEndHundredths = t.durationHundredths >= 0 && t.end == t.llDuration && t.endFrame == t.iDurationFrames
                                  ? t.durationHundredths
                                  : -1;
}

}  // namespace convert
