/*
 * Checks how FillEncodeSettings turns a snapshot of the encoding panel and a probed source into
 * encoder settings. Tables of cases run through it row by row: picture size and frame rate, then
 * audio format or simple quality level, then trim. Source() and Advanced() build the two inputs,
 * and a test changes just the fields it is about. The last test hands the result on to
 * BatchTrimText and PlanParts, so it also covers the text of the batch row and the cutting of a
 * long video into parts.
 */
#include <gtest/gtest.h>

#include "convert/BatchJob.h"
#include "convert/ConvertArgs.h"
#include "convert/EncodeSettingsFill.h"

using namespace convert;

namespace {

// Sets m_bValid, without which the fill falls back to fixed defaults. The duration is left alone,
// so a test that needs a length sets it afterwards.
VideoInfo Source(int w, int h, float fps, int rate, int channels)
{
    VideoInfo v;
    v.m_bValid = 1;
    v.m_iWidth = w;
    v.m_iHeight = h;
    v.m_fFps = fps;
    v.m_iSampleRate = rate;
    v.m_iChannels = channels;
    return v;
}

// Quality 7 works as a marker: it comes back as m_iQuality in advanced mode, while in simple mode
// the level's own quality replaces it.
EncodePanelSnapshot Advanced(const char* size, const char* rate, const char* audio)
{
    EncodePanelSnapshot p;
    p.advancedMode = true;
    p.pictureSize = size;
    p.frameRate = rate;
    p.audioFormat = audio;
    p.videoQuality = 7;
    return p;
}

}  // namespace

TEST(FillEncodeSettings, PictureAndRate)
{
    struct Case {
        const char* size;
        const char* rate;
        VideoInfo src;
        int w, h;
        float fps;
    };
    // Large pictures shrink further than the choice asks: 640x480 and 800x600 both end at 512x384,
    // while 75% of 640x480 is 480x360 and stays. A rate text that is no known choice keeps the
    // source rate, here 30, and a percentage of an unknown 0x0 size stays 0x0.
    const Case cases[] = {
        {"Keep Source", "Keep Source", Source(1920, 1080, 25, 48000, 2), 628, 352, 25},
        {"Keep Source", "Half of Source", Source(640, 480, 30, 48000, 2), 512, 384, 15},
        {"Keep Source", "Keep Source", Source(1280, 720, 25, 48000, 2), 655, 368, 25},
        {"75% of Source", "23.98 (Cinematic)", Source(640, 480, 30, 48000, 2), 480, 360, 23.98f},
        {"50% of Source", "12.5  (PAL)", Source(640, 480, 30, 48000, 2), 320, 240, 12.5f},
        {"25% of Source", "nonsense", Source(0, 0, 30, 48000, 2), 0, 0, 30},
        {"800x600", "Keep Source", Source(0, 0, 0, 0, 2), 512, 384, 0},
        {"320x240  (QVGA)", "Keep Source", Source(1920, 1080, 25, 48000, 2), 320, 240, 25},
    };
    for (const Case& c : cases) {
        VideoEncodeSettings r;
        FillEncodeSettings(r, "/s.avi", "", Advanced(c.size, c.rate, "Keep Source"), c.src);
        SCOPED_TRACE(testing::Message() << c.size << " / " << c.rate);
        EXPECT_EQ(r.m_iWidth, c.w);
        EXPECT_EQ(r.m_iHeight, c.h);
        EXPECT_FLOAT_EQ(r.m_fFps, c.fps);
        EXPECT_EQ(r.m_iQuality, 7);
        EXPECT_LE(r.m_iHeight, 440);
    }

    // A default VideoInfo is not valid, so "Keep Source" has nothing to keep and fixed values are
    // used instead of zeros.
    VideoEncodeSettings bad;
    FillEncodeSettings(bad, "/s.avi", "", Advanced("Keep Source", "Keep Source", "Keep Source"), VideoInfo{});
    EXPECT_EQ(bad.m_iWidth, 240);
    EXPECT_EQ(bad.m_iHeight, 160);
    EXPECT_EQ(bad.m_iSampleRate, 22050);
    EXPECT_EQ(bad.m_iChannels, 2);
}

TEST(FillEncodeSettings, AudioChoicesAndSimpleLevels)
{
    struct Case {
        bool advanced;
        uint32_t level;
        const char* audio;
        VideoInfo src;
        int rate, channels, quality;
    };
    // Advanced rows follow the audio text, and "Source in Mono" changes the channels but keeps the
    // 48000 Hz. Simple rows ignore it and go by level: 0, 2 and 3 turn stereo into mono, 4 keeps
    // both channels, and 5 leaves a mono source mono. The quality number falls from 20 to 1 as the
    // level rises.
    const Case cases[] = {
        {true, 0, "24000 Hz Stereo", Source(640, 480, 25, 48000, 2), 24000, 2, 7},
        {true, 0, "Source in Mono", Source(640, 480, 25, 48000, 2), 48000, 1, 7},
        {true, 0, "Keep Source", Source(640, 480, 25, 44100, 1), 44100, 1, 7},
        {true, 0, "11025 Hz Mono", Source(640, 480, 25, 44100, 2), 11025, 1, 7},
        {false, 0, "", Source(640, 480, 25, 44100, 2), 22050, 1, 20},
        {false, 2, "", Source(640, 480, 25, 22050, 2), 22050, 1, 8},
        {false, 3, "", Source(640, 480, 25, 44100, 2), 44100, 1, 5},
        {false, 4, "", Source(640, 480, 25, 44100, 2), 44100, 2, 3},
        {false, 5, "", Source(640, 480, 25, 44100, 1), 44100, 1, 1},
    };
    for (const Case& c : cases) {
        EncodePanelSnapshot p = Advanced("Keep Source", "Keep Source", c.audio);
        p.advancedMode = c.advanced;
        // The level shares videoFlags with the 0x10 bit, so level 4 is passed as 0x14.
        p.videoFlags = 0x10 | c.level;
        VideoEncodeSettings r;
        FillEncodeSettings(r, "/s.avi", "/d.avi", p, c.src);
        SCOPED_TRACE(testing::Message() << c.advanced << " level " << c.level << " " << c.audio);
        EXPECT_EQ(r.m_iSampleRate, c.rate);
        EXPECT_EQ(r.m_iChannels, c.channels);
        EXPECT_EQ(r.m_iQuality, c.quality);
        EXPECT_EQ(r.m_szDest, "/d.avi");
    }
    // Simple level 0: three quarters of the size at half the rate.
    EncodePanelSnapshot simple;
    simple.videoFlags = 0x10;
    VideoEncodeSettings r;
    FillEncodeSettings(r, "/s.avi", "", simple, Source(640, 480, 30, 44100, 2));
    EXPECT_EQ(r.m_iWidth, 480);
    EXPECT_EQ(r.m_iHeight, 360);
    EXPECT_FLOAT_EQ(r.m_fFps, 15);
    // No trim was entered in this snapshot, and the hours show that as -1, which a real trim
    // starting at hour 0 could not be confused with.
    EXPECT_EQ(r.m_iStartHours, -1);
    EXPECT_EQ(r.m_iLengthHours, -1);
}

TEST(FillEncodeSettings, TrimFramesBecomeHundredths)
{
    // Both the separate frame members and the last number of each trim field count frames at
    // trimFps. End frame 5 gives 5 * 100 / 25 = 20 and length frame 12 gives 48. trimVideo must
    // equal the source path below, or the trim would not be taken.
    EncodePanelSnapshot p = Advanced("Keep Source", "Keep Source", "Keep Source");
    p.trimFps = 25;
    p.trimStart = 10;
    p.trimLength = 20;
    p.trimEnd = 30;
    p.trimStartFrame = 24;
    p.trimEndFrame = 5;
    p.trimStartField = {0, 0, 10, 24};
    p.trimLengthField = {0, 0, 20, 12};
    p.trimVideo = "/s.avi";
    VideoEncodeSettings r;
    FillEncodeSettings(r, "/s.avi", "", p, Source(320, 240, 25, 44100, 2));
    EXPECT_EQ(r.m_iTrimStartFrame, 96) << "frame 24 at 25 fps is .96 s";
    EXPECT_EQ(r.m_iTrimEndFrame, 20);
    EXPECT_EQ(r.m_iStartFrames, 96);
    EXPECT_EQ(r.m_iLengthFrames, 48);
    EXPECT_EQ(r.m_iStartSeconds, 10);
    EXPECT_EQ(r.m_i64TrimEnd, 30);
    // 30 frames at 1 fps would be 3000 hundredths, which is capped at 99 so that it cannot spill
    // into the seconds.
    EXPECT_EQ(FramesToHundredths(30, 0), 99) << "fps below 1 counts as 1, result stays below 100";
}

// A video converted with another's trim (or with none) converts whole: its trim is its own length, so a long
// one is still planned in parts of at most 1200 s. Its own trim it keeps.
TEST(FillEncodeSettings, OnlyTheTrimsOwnVideoTakesItOthersConvertWhole)
{
    // 1210.50 s is 121050 hundredths, just over the 120000 allowed for one part, so converting it
    // whole takes two parts.
    VideoInfo longOne = Source(64, 48, 2, 8000, 1);
    longOne.m_llDuration = 1210;
    longOne.m_iDurationFraction = 50;
    VideoInfo unknown = longOne;
    unknown.m_llDuration = 0;
    unknown.m_iDurationFraction = 0;
    struct Case {
        bool advanced;
        const char* trimVideo;
        const VideoInfo* info;
        int64_t start, end;
        int endHundredths;
        size_t parts;
        const char* trimText;  // the batch row's
    };
    // Each row gives the snapshot the same 5 to 8 s trim; what differs is whose trim it is. Only
    // the row naming /v/long.avi gets it. With an unknown duration the whole length is 0, which
    // still plans one part.
    const Case cases[] = {
        {false, "/v/b.avi", &longOne, 0, 1210, 50, 2, ""},
        {true, "/v/b.avi", &longOne, 0, 1210, 50, 2, "Start 00:00:00.00, Duration 00:20:10.50"},
        {false, "", &longOne, 0, 1210, 50, 2, ""},
        {true, "/v/long.avi", &longOne, 5, 8, 40, 1, "Start 00:00:05.00, Duration 00:00:03.40"},
        {false, "/v/b.avi", &unknown, 0, 0, 0, 1, ""},
    };
    for (const Case& c : cases) {
        EncodePanelSnapshot p =
            c.advanced ? Advanced("Keep Source", "Keep Source", "Keep Source") : EncodePanelSnapshot{};
        p.trimVideo = c.trimVideo;
        p.trimStart = 5;
        p.trimEnd = 8;
        p.trimLength = 3;
        // trimFps is not set here; the 40 hundredths expected for end frame 10 are what 25 fps
        // gives.
        p.trimEndFrame = 10;
        p.trimStartField = {0, 0, 5, 0};
        p.trimLengthField = {0, 0, 3, 10};
        VideoEncodeSettings r;
        FillEncodeSettings(r, "/v/long.avi", "", p, *c.info);
        const std::string at = std::string(c.advanced ? "advanced " : "simple ") + c.trimVideo;
        EXPECT_EQ(r.m_i64TrimStart, c.start) << at;
        EXPECT_EQ(r.m_i64TrimEnd, c.end) << at;
        EXPECT_EQ(r.m_i64TrimLength, c.end - c.start) << at;
        EXPECT_EQ(r.m_iTrimEndFrame, c.endHundredths) << at;
        EXPECT_EQ(BatchTrimText(r), c.trimText) << at;
        // The count is asserted before the loop, since an empty plan would pass the length check
        // without testing anything.
        const std::vector<PartPlan> parts = PlanParts(r, false);
        ASSERT_EQ(parts.size(), c.parts) << at;
        for (const PartPlan& part : parts)
            EXPECT_LE(part.LengthHundredths(), 120000) << at;
    }
}
