// The size estimate: which part is sampled and how it scales, and one real sample with ffmpeg.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "convert/SizeEstimate.h"
#include "tests/convert/MediaTools.h"

using namespace convert;

TEST(SizeEstimate, SamplesTheTrimAndScalesUp)
{
    struct Case {
        int64_t a, s;
        SampleResult sample;
        int64_t wantStart, wantLength;  // -1: no conversion
        int64_t estimate;
        bool stopped;
    };
    const Case cases[] = {
        {0, 3, {123456, false}, 0, 3, 123456, false},           // whole: no factor
        {10, 5, {5000, false}, 10, 5, 5000, false},             // whole part of a trim
        {0, 100, {1000, false}, 50, 4, 25750, false},           // 250 x 100 x 1.03
        {0, 600, {1000, false}, 200, 4, 154500, false},         // k = 2
        {0, 3600, {1000000, false}, 240, 4, 927000000, false},  // at most 240; the 1-hour example
        {30, 1200, {4, false}, 30 + 240, 4, 1236, false},       // k = 4: 1200 / 5 = 240, plus the trim start
        {0, 0, {1000, false}, -1, -1, 0, false},                // no known length: a failure, never whole
        {0, 100, {-1, false}, 50, 4, 0, false},                 // failed sample
        {0, 100, {0, false}, 50, 4, 0, false},                  // empty sample
        {0, 100, {-1, true}, 50, 4, 0, true},                   // stopped
    };
    for (const Case& c : cases) {
        VideoEncodeSettings r;
        r.m_iStartHours = 0;  // the mode mark stays as the filler set it
        r.m_iTrimStartFrame = 40;
        r.m_iTrimEndFrame = 60;
        int64_t start = -1, length = -1;
        VideoEncodeSettings seen;
        const EstimateResult e = EstimateConvertedSize(r, c.a, c.s, [&](const VideoEncodeSettings& x) {
            start = x.m_i64TrimStart;
            length = x.m_i64TrimLength;
            seen = x;
            return c.sample;
        });
        SCOPED_TRACE(::testing::Message() << "a " << c.a << " s " << c.s);
        EXPECT_EQ(start, c.wantStart);
        EXPECT_EQ(length, c.wantLength);
        EXPECT_EQ(e.estimate, c.estimate);
        EXPECT_EQ(e.stopped, c.stopped);
        if (start >= 0) {
            EXPECT_EQ(seen.m_i64TrimEnd, start + length);
            EXPECT_EQ(seen.m_iTrimStartFrame, 0);
            EXPECT_EQ(seen.m_iTrimEndFrame, 0);
            EXPECT_EQ(seen.m_iStartHours, 0);
        }
    }
}

namespace {
constexpr convtest::ClipSpec kClips[] = {{"twelve.mp4", 12, "320x240", 25, 44100, 2}};
using RealEstimate = convtest::ConverterFixture<kClips, 1>;
}  // namespace

TEST_F(RealEstimate, SampleLastsFourSecondsAndLandsNearTheRealSize)
{
    const std::string src = Clip("twelve.mp4");
    VideoEncodeSettings r = convtest::Whole(src, 12);
    r.m_iWidth = 320;
    r.m_iHeight = 240;
    r.m_iSampleRate = 22050;
    r.m_iChannels = 2;
    r.m_szDest = data.str() + "/temp.avi";
    double sampleSeconds = -1;
    const EstimateResult e = EstimateConvertedSize(r, 0, 12, [&](const VideoEncodeSettings& x) {
        const ConvertOutcome o = conv.ConvertVideo(x, 0, nullptr, VideoPlacement{});
        sampleSeconds = convtest::Seconds(convtest::Probe(x.m_szDest));
        SampleResult s;
        s.size = o.code == kConvertOk ? static_cast<int64_t>(std::filesystem::file_size(x.m_szDest)) : -1;
        std::filesystem::remove(x.m_szDest);
        return s;
    });
    EXPECT_NEAR(sampleSeconds, 4.0, 0.2);
    ASSERT_GT(e.estimate, 0);
    // The real conversion of the whole clip.
    r.m_szDest = data.str() + "/whole.avi";
    ASSERT_EQ(conv.ConvertVideo(r, 0, nullptr, VideoPlacement{}).code, kConvertOk);
    const double real = static_cast<double>(std::filesystem::file_size(r.m_szDest));
    EXPECT_NEAR(static_cast<double>(e.estimate) / real, 1.0, 0.2);
    // ConvertSample leaves no file behind.
    r.m_szDest = data.str() + "/temp.avi";
    const EstimateResult again = EstimateConvertedSize(
        r, 0, 12, [&](const VideoEncodeSettings& x) { return ConvertSample(conv, x, nullptr, VideoPlacement{}); });
    EXPECT_EQ(again.estimate, e.estimate);
    EXPECT_FALSE(std::filesystem::exists(r.m_szDest));
}

TEST_F(RealEstimate, CancelEndsTheSampleWithinASecond)
{
    // A long sample of a slow source: a 1280x720 conversion at the best quality.
    zvtest::TempDir clips;
    const std::string src = clips.str() + "/big.mp4";
    ASSERT_TRUE(convtest::MakeClip(src, 30, "1280x720", 25, 0, 0, {"-c:v", "mpeg4"}));
    VideoEncodeSettings r = convtest::Whole(src, 30);
    r.m_iQuality = 1;
    r.m_szDest = data.str() + "/temp.avi";
    platform::Event stop;
    std::atomic<bool> done{false};
    EstimateResult e;
    std::thread job([&] {
        e = EstimateConvertedSize(
            r, 0, 5, [&](const VideoEncodeSettings& x) { return ConvertSample(conv, x, &stop, VideoPlacement{}); });
        done = true;
    });
    // Once the converter writes its temporary output, stop it.
    ASSERT_TRUE(zvtest::WaitTill([&] { return done.load() || !convtest::Entries(data.path()).empty(); }, 20000));
    EXPECT_FALSE(done.load());
    stop.Set();
    const bool ended = zvtest::WaitTill([&] { return done.load(); }, 1000);
    job.join();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(e.stopped);
    EXPECT_EQ(e.estimate, 0);
    EXPECT_FALSE(std::filesystem::exists(r.m_szDest));
}
