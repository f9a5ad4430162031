// The trim: spinner steps against the ordering rules, typed fields, frame rates and the fraction round trip.
#include <gtest/gtest.h>

#include <cstdio>

#include "convert/TrimModel.h"

using namespace convert;

namespace {

// "hh:mm:ss.ff" in hundredths of a second.
int64_t Hundredths(const std::string& text)
{
    int h = 0, m = 0, s = 0, f = 0;
    EXPECT_EQ(std::sscanf(text.c_str(), "%d:%d:%d.%d", &h, &m, &s, &f), 4) << text;
    return ((int64_t{h} * 60 + m) * 60 + s) * 100 + f;
}

// A video whose row holds `duration` and `fpsThousandths`.
TrimState Video(const std::string& duration, int64_t fpsThousandths = 25000)
{
    TrimState t;
    SetTrimFromVideo(t, "/v/clip.avi", Hundredths(duration), fpsThousandths);
    ShowTrimTimes(t);
    return t;
}

std::string Show(const TrimState& t)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "%lld.%d-%lld.%d", static_cast<long long>(t.start), t.startFrame,
                  static_cast<long long>(t.end), t.endFrame);
    return buf;
}

}  // namespace

TEST(TrimModel, SpinnerStepsKeepStartBeforeEndWithinTheDuration)
{
    struct Case {
        const char* duration;
        std::vector<int> presses;
        const char* want;
    };
    const Case cases[] = {
        {"00:01:30.00", std::vector<int>(90, 1160), "89.24-90.0"},  // start seconds up 90 times
        {"00:01:30.00", {1163}, "0.0-1.0"},                         // end hours down to 0: end moved apart
        {"00:01:30.00", {1156}, "89.24-90.0"},                      // start hours up is clamped, then parted
        {"00:01:30.00", {1161}, "0.0-90.0"},                        // start seconds down below 0
        {"00:01:30.40", {1162}, "0.0-90.10"},                       // end up: duration and its frames
        {"00:01:30.00", {1174, 1174}, "0.2-90.0"},
        {"00:01:30.00", {1175}, "0.0-90.0"},  // start frames down at 0: nothing
        {"00:01:30.00", {1160, 1175}, "0.24-90.0"},
        {"00:01:30.00", {1177}, "0.0-89.24"},             // end frames down from 0
        {"00:00:00.00", {1177}, "0.0-0.0"},               // zero length: cut to the duration frame
        {"00:01:30.00", {1168, 1170, 1172}, "0.0-90.0"},  // the total row does nothing
        {"02:00:00.00", {1156, 1164}, "3600.0-7200.0"},
    };
    for (const Case& c : cases) {
        TrimState t = Video(c.duration);
        for (int id : c.presses)
            SpinTrim(t, id);
        EXPECT_EQ(Show(t), c.want) << c.duration << " " << ::testing::PrintToString(c.presses);
        EXPECT_LE(t.start * 100 + t.startFrame, t.end * 100 + t.endFrame);
    }
}

TEST(TrimModel, TypedFieldsAreOrderedAndFramesClamped)
{
    TrimState t = Video("00:01:30.00");
    // Start 0:02:00 after the end 0:01:00: the start ends one frame before the end.
    ASSERT_TRUE(ApplyTypedTrim(t, {0, 2, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(Show(t), "59.24-60.0");
    // The same fields again change nothing.
    EXPECT_FALSE(ApplyTypedTrim(t, {0, 0, 59, 24, 0, 1, 0, 0}));
    // 99 frames at 25 fps is 24.
    ASSERT_TRUE(ApplyTypedTrim(t, {0, 0, 10, 99, 0, 1, 0, 0}));
    EXPECT_EQ(Show(t), "10.24-60.0");
    EXPECT_EQ(t.fields[kTrimTotalFields + 2], 49);  // 49 s and 1 frame
    EXPECT_EQ(t.fields[kTrimTotalFields + 3], 1);
    // Total shown one second less when the frames borrow.
    EXPECT_EQ(t.length, 50);
}

TEST(TrimModel, FrameRateOfTheRowAndTheFractionRoundTrip)
{
    // The row's rate in thousandths, rounded to whole frames; none known, or beyond 60, counts 25.
    const std::pair<int64_t, int> fps[] = {{25000, 25}, {0, 25},     {120000, 25}, {29970, 30}, {23976, 24},
                                           {1000, 1},   {60000, 60}, {60499, 60},  {60500, 25}, {-30000, 25}};
    for (auto [thousandths, want] : fps)
        EXPECT_EQ(TrimFpsOf(thousandths), want) << thousandths;
    // "00:00:07.52" at 25 fps is frame 13; back to hundredths for -ss/-t: 52.
    TrimState t = Video("00:00:07.52");
    EXPECT_EQ(t.iDurationFrames, 13);
    EXPECT_EQ(FramesToHundredths(13, 25), 52);
    for (int fpsv : {1, 12, 25, 30, 60})
        for (int f = 0; f < fpsv; ++f)
            EXPECT_EQ(HundredthsToFrames(FramesToHundredths(f, fpsv), fpsv), f) << fpsv << " " << f;

    // A trim that ends where the video ends takes the video's own hundredths, not its frame's: 7.88 s at 30 fps
    // shows frame 26 (.8667 s); any other end is the frame's.
    TrimState v = Video("00:00:07.88", 30000);
    EXPECT_EQ(v.iDurationFrames, 26);
    auto endHundredths = [&] {
        EncodePanelSnapshot p;
        CopyTrimToPanel(v, p);
        p.trimVideo = "/v/clip.avi";  // the DVD's trim too, as if it were the clip's
        VideoEncodeSettings r;
        FillEncodeSettings(r, "/v/clip.avi", "", p, VideoInfo{});
        return r.m_iTrimEndFrame;
    };
    EXPECT_EQ(endHundredths(), 88);
    SpinTrim(v, 1177);
    EXPECT_EQ(endHundredths(), 84);
    SpinTrim(v, 1176);
    EXPECT_EQ(endHundredths(), 88);
    SetTrimFromDvd(v, {{0, 0, 7, 22}});
    EXPECT_EQ(endHundredths(), 88) << "a DVD's frames at 25 fps";
}

TEST(TrimModel, SelectionAndDvdTitles)
{
    TrimState t = Video("00:01:30.00");
    SpinTrim(t, 1160);
    // The same video again keeps the user's trim; a row not probed yet leaves it empty and unrecorded.
    EXPECT_FALSE(SetTrimFromVideo(t, "/v/clip.avi", 9000, 25000));
    EXPECT_EQ(t.start, 1);
    EXPECT_TRUE(SetTrimFromVideo(t, "/v/other.avi", -1, 0));
    EXPECT_FALSE(SetTrimFromVideo(t, "/v/other.avi", -1, 0));
    EXPECT_TRUE(t.video.empty());
    ShowTrimTimes(t);
    for (int f : t.fields)
        EXPECT_EQ(f, 0);
    EXPECT_TRUE(SetTrimFromVideo(t, "/v/other.avi", 1000, 0));
    EXPECT_EQ(t.end, 10);
    // A probe that found no duration: the length is 0.
    EXPECT_TRUE(SetTrimFromVideo(t, "/v/broken.avi", 0, 0));
    EXPECT_EQ(t.video, "/v/broken.avi");
    EXPECT_EQ(t.length, 0);

    // Two DVD titles of 1:00:00.20: 2:00:00 with frame part 40 (not carried).
    SetTrimFromDvd(t, {{1, 0, 0, 20}, {1, 0, 0, 20}});
    EXPECT_EQ(t.video, "DVD");
    EXPECT_EQ(t.llDuration, 7200);
    EXPECT_EQ(t.iDurationFrames, 40);
    EXPECT_EQ(t.fps, 25);
    SetTrimFromDvd(t, {});
    EXPECT_TRUE(t.video.empty());
    EXPECT_EQ(t.length, 0);
}

TEST(TrimModel, SecondsStaySixtyFourBitThroughTheSteps)
{
    TrimState t;
    t.video = "x";
    t.llDuration = int64_t{1} << 33;
    t.end = t.llDuration;
    SpinTrim(t, 1156);
    EXPECT_EQ(t.start, 3600);
    EXPECT_EQ(t.end, int64_t{1} << 33);
    EXPECT_EQ(t.length, (int64_t{1} << 33) - 3600);
}
