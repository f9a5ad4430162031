/*
 * Runs the converter on short generated clips and judges it by the files it leaves: probed streams
 * and length, first bytes, and the exact directory listing. A test takes settings from Whole,
 * changes a few fields, converts through conv, and compares the outcome's code and paths with what
 * is on disk under data. Progress and status texts are read back from host, while runner stands
 * behind the stop and full-disk cases. The listings matter as much as the return codes, because a
 * forgotten temporary shows up nowhere else.
 */
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "convert/VideoConverter.h"
#include "platform/Event.h"
#include "tests/convert/MediaTools.h"
#include "tests/support/TestEnv.h"

using namespace convert;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using namespace convtest;

// Each entry gives name, seconds, picture size, frame rate, sample rate and channels. The tests'
// numbers rest on these: the 17.5 s of long.avi make three parts of 8 s, and its half second needs
// the hundredths field. The 2 in the alias below is the number of entries and has to change with
// the array.
constexpr ClipSpec kClips[] = {{"clip.avi", 7, "320x240", 25, 44100, 2}, {"long.avi", 17.5, "160x120", 10, 22050, 1}};
using VideoConverterTest = ConverterFixture<kClips, 2>;

}  // namespace

TEST_F(VideoConverterTest, ConsoleAviAtTheAskedSizeRateAndSoundWithThumbnail)
{
    VideoEncodeSettings r = Whole(Clip("clip.avi"), 7);
    r.m_iWidth = 160;
    r.m_iHeight = 120;
    // A fractional rate on purpose: the probe below expects 12/1, so 12.5 is cut to whole frames
    // per second and not rounded up to 13.
    r.m_fFps = 12.5f;
    r.m_iSampleRate = 22050;
    r.m_iChannels = 1;
    const ConvertOutcome out = conv.ConvertVideo(r, kConvertShowStatus | kConvertMakeThumbnail, nullptr, {});
    ASSERT_EQ(out.code, kConvertOk);
    EXPECT_EQ(out.convertedFile, data.str() + "/TEMP.AVI");
    auto p = convtest::Probe(out.convertedFile);
    EXPECT_EQ(p["v.codec_name"], "mjpeg");
    EXPECT_EQ(p["v.pix_fmt"], "yuvj420p");
    EXPECT_EQ(p["v.width"], "160");
    EXPECT_EQ(p["v.height"], "120");
    EXPECT_EQ(p["v.r_frame_rate"], "12/1");
    EXPECT_EQ(p["a.codec_name"], "pcm_s16le");
    EXPECT_EQ(p["a.sample_rate"], "22050");
    EXPECT_EQ(p["a.channels"], "1");
    EXPECT_EQ(p["tag.title"], "clip");
    EXPECT_NEAR(Seconds(p), 7.0, 0.2);
    EXPECT_EQ(out.thumbnail, data.str() + "/TEMP.thm");
    ExpectJpegThumbnail(out.thumbnail);
    // Comparing the whole listing, not just looking for the two files, is what catches a temporary
    // left behind.
    EXPECT_EQ(Entries(data.path()), (std::vector<std::string>{"TEMP.AVI", "TEMP.thm"})) << "no temporaries left";
    EXPECT_GE(host.highest, 90.0f);
    // The first text names the source and the last one is empty, so the status line is cleared
    // once the work is over.
    EXPECT_EQ(host.texts.front(), "Converting video file \"" + r.m_szSource + "\"");
    EXPECT_EQ(host.texts.back(), "");
    EXPECT_FLOAT_EQ(host.progress.load(), 0.0f) << "the conversion's own thumbnail leaves the bar at 0";
}

// File size stands in for picture quality: source, length and other settings are equal, so a
// better picture shows as more bytes. The strict comparison of 1 with 2 matters, since a clamp
// would give both runs the same quantizer and no gain in size.
TEST_F(VideoConverterTest, QualityOneIsBetterThanTwo)
{
    std::map<int, uintmax_t> size;
    for (int q : {1, 2, 20}) {
        VideoEncodeSettings r = Whole(Clip("clip.avi"), 2);
        r.m_iQuality = q;
        // A separate name for each quality keeps the three results apart.
        r.m_szDest = data.str() + "/q" + std::to_string(q) + ".avi";
        ASSERT_EQ(conv.ConvertVideo(r, 0, nullptr, {}).code, kConvertOk);
        size[q] = fs::file_size(r.m_szDest);
    }
    EXPECT_GT(size[1], size[2]) << "q 1 must not be clamped to 2";
    EXPECT_GT(size[2], size[20]);
}

TEST_F(VideoConverterTest, LongSourceGivesWholePartsWithNothingLost)
{
    // Shortens the parts so that a clip of seconds can be split. The setting stays on conv and
    // also governs the second conversion in this test.
    conv.SetPartSeconds(8);
    VideoEncodeSettings r = Whole(Clip("long.avi"), 17);
    // The end's fraction is in hundredths of a second despite the field's name: 17 s and 50 make
    // 17.5 s. Without it the last part would be 7 s long instead of 7.5.
    r.m_iTrimEndFrame = 50;  // 17.5 s in all
    const ConvertOutcome out = conv.ConvertVideo(r, 0, nullptr, {});
    ASSERT_EQ(out.code, kConvertOk);
    const std::vector<std::string> names = {"TEMP 1.avi", "TEMP 2.avi", "TEMP 3.avi"};
    ASSERT_EQ(out.parts.size(), 3u);
    // Part k covers [T, S1): 0-8, 2-16 (6 s early), 10-17.5.
    const double expected[] = {8.0, 14.0, 7.5};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(out.parts[k], data.str() + "/" + names[k]);
        auto p = convtest::Probe(out.parts[k]);
        EXPECT_EQ(p["v.codec_name"], "mjpeg");
        EXPECT_NEAR(Seconds(p), expected[k], 0.25) << names[k];
    }
    // For a split result the single-file field holds the first part, so a caller that reads just
    // that field still gets an existing file.
    EXPECT_EQ(out.convertedFile, out.parts[0]);
    EXPECT_EQ(Entries(data.path()), names);

    // An exact multiple of the part length gets no empty extra part.
    r = Whole(Clip("long.avi"), 16);
    r.m_szDest = data.str() + "/exact.avi";
    const ConvertOutcome exact = conv.ConvertVideo(r, 0, nullptr, {});
    ASSERT_EQ(exact.code, kConvertOk);
    // 16 s at 8 s a part is exactly 2. A count that rounds up after a full last part would give a
    // third one with nothing in it.
    ASSERT_EQ(exact.parts.size(), 2u);
    EXPECT_NEAR(Seconds(convtest::Probe(exact.parts[1])), 14.0, 0.25) << "2-16 s, nothing after it";
}

TEST_F(VideoConverterTest, StopMidRunEndsTheChildAndLeavesNoOutput)
{
    platform::Event stop;
    // Upscaled at the best quality, so the run lasts well beyond its first progress report.
    VideoEncodeSettings r = Whole(Clip("long.avi"), 17);
    r.m_iQuality = 1;
    r.m_iWidth = 1600;
    r.m_iHeight = 1200;
    r.m_fFps = 25;
    std::chrono::steady_clock::time_point stoppedAt;
    // Waits for the first progress above 0 so that the stop hits a child already at work, not one
    // still starting. The time is stored before the event is set, so the measured span covers the
    // whole reaction to it.
    std::thread canceller([&] {
        while (host.progress.load() <= 0.0f)
            std::this_thread::sleep_for(5ms);
        stoppedAt = std::chrono::steady_clock::now();
        stop.Set();
    });
    const ConvertOutcome out = conv.ConvertVideo(r, kConvertShowStatus | kConvertMakeThumbnail, &stop, {});
    // Taken before the join, so that waiting for the helper thread does not count as conversion
    // time. The join in turn must come before stoppedAt is read, because the other thread writes
    // it.
    const auto ended = std::chrono::steady_clock::now();
    canceller.join();
    EXPECT_EQ(out.code, kConvertCancelled);
    // Well below the run's length (about a minute), with room for a loaded machine.
    EXPECT_LT(ended - stoppedAt, 5s);
    EXPECT_EQ(runner.RunningConverters(), 0);
    EXPECT_TRUE(Entries(data.path()).empty()) << "neither the output nor a temporary is left";
}

TEST_F(VideoConverterTest, BadSourcesFullDiskAndExistingDestination)
{
    // A missing file and an empty one are both refused as bad sources. The 4096 bytes of junk
    // further down get past that test and fail later, as a run that produced no output.
    EXPECT_EQ(conv.ConvertVideo(Whole(data.str() + "/missing.avi", 5), 0, nullptr, {}).code, kConvertBadSource);
    zvtest::WriteFile(data / "empty.avi", "");
    EXPECT_EQ(conv.ConvertVideo(Whole(data.str() + "/empty.avi", 5), 0, nullptr, {}).code, kConvertBadSource);

    // A broken source: the user's existing destination survives.
    zvtest::WriteFile(data / "broken.avi", std::string(4096, 'x'));
    zvtest::WriteFile(data / "mine.avi", "keep me");
    VideoEncodeSettings broken = Whole(data.str() + "/broken.avi", 5);
    broken.m_szDest = data.str() + "/mine.avi";
    EXPECT_EQ(conv.ConvertVideo(broken, 0, nullptr, {}).code, kConvertEmptyOutput);
    EXPECT_EQ(zvtest::ReadFile(data / "mine.avi"), "keep me");

    // The output's disk fills up.
    runner.SetFreeSpaceFunction([](const std::string&, uint64_t& free) {
        // Returning true with 0 bytes means the query itself worked and the disk is full, which
        // differs from a query that failed.
        free = 0;
        return true;
    });
    VideoEncodeSettings full = Whole(Clip("clip.avi"), 7);
    full.m_szDest = data.str() + "/mine.avi";
    EXPECT_EQ(conv.ConvertVideo(full, 0, nullptr, {}).code, kConvertDiskFull);
    EXPECT_EQ(zvtest::ReadFile(data / "mine.avi"), "keep me");
    // The two sources and the old destination are the whole listing, so the failed runs left no
    // partial output beside them.
    EXPECT_EQ(Entries(data.path()), (std::vector<std::string>{"broken.avi", "empty.avi", "mine.avi"}));
}

TEST_F(VideoConverterTest, DvdFirstPassGivesMpeg2WithAc3WhateverTheName)
{
    VideoEncodeSettings r = Whole(Clip("clip.avi"), 7);
    const ConvertOutcome out = conv.ConvertToMp4Ac3(r, kConvertShowStatus, nullptr, {});
    ASSERT_EQ(out.code, kConvertOk);
    EXPECT_EQ(out.convertedFile, data.str() + "/ZVRTEMP.MP4");
    auto p = convtest::Probe(out.convertedFile);
    EXPECT_EQ(p["v.codec_name"], "mpeg2video");
    EXPECT_EQ(p["a.codec_name"], "ac3");
    // The clip has 44100 Hz sound, so 48000 here proves that the sound was resampled and not
    // passed through.
    EXPECT_EQ(p["a.sample_rate"], "48000");
    EXPECT_EQ(p["a.channels"], "2");
    EXPECT_EQ(Entries(data.path()), (std::vector<std::string>{"ZVRTEMP.MP4"}));
    EXPECT_GE(host.highest, 90.0f);

    // The start-up clean-up takes converted files in any letter case and nothing else.
    zvtest::WriteFile(data / "TEMP.AVI", "x");
    zvtest::WriteFile(data / "clip Wii.avi", "x");
    zvtest::WriteFile(data / "TEMP.thm", "x");
    zvtest::WriteFile(data / "ZVR.CFG", "x");
    // The three are TEMP.AVI, "clip Wii.avi" and TEMP.thm. The first pass's ZVRTEMP.MP4 and the
    // settings file must outlive the clean-up.
    EXPECT_EQ(DeleteConvertedLeftovers(data.str()), 3);
    EXPECT_EQ(Entries(data.path()), (std::vector<std::string>{"ZVR.CFG", "ZVRTEMP.MP4"}));
}

TEST_F(VideoConverterTest, PlacementChainCropsAndPadsOnTheRealConverter)
{
    struct Case {
        PictureAdjustArray adjust;
        int w, h;        // the picture size asked
        int outW, outH;  // the frame written
    };
    // A moved picture gets a frame larger by a fifth along the axis of the move: 160 * 1.2 = 192
    // wide, 120 * 1.2 = 144 high. In the last row 161x121 first becomes 160x120, and the height
    // then grows to 144. Zooming alone keeps the asked size.
    const Case cases[] = {
        {{10, 0, 0, 0}, 160, 120, 192, 120},   // moved right: cropped right, padded left
        {{0, 0, 50, 50}, 160, 120, 160, 120},  // zoomed: cropped on every side, no pad
        {{0, 10, 0, 0}, 161, 121, 160, 144},   // odd size before a pad is made even
    };
    for (const Case& c : cases) {
        VideoEncodeSettings r = Whole(Clip("clip.avi"), 1);
        r.m_iStartHours = 0;  // advanced mode places the picture
        r.m_iLengthHours = 0;
        r.m_iWidth = c.w;
        r.m_iHeight = c.h;
        // The cases share one destination, so the later runs also replace an existing file. The
        // ASSERT on the result keeps the probe from reading the previous case's picture.
        r.m_szDest = data.str() + "/placed.avi";
        ASSERT_EQ(conv.ConvertVideo(r, 0, nullptr, VideoPlacement{0, c.adjust}).code, kConvertOk);
        auto p = convtest::Probe(r.m_szDest);
        EXPECT_EQ(p["v.width"], std::to_string(c.outW));
        EXPECT_EQ(p["v.height"], std::to_string(c.outH));
        EXPECT_EQ(p["v.pix_fmt"], "yuvj420p");
    }
}

TEST_F(VideoConverterTest, AnMp4NameStillGetsTheConsoleAvi)
{
    VideoEncodeSettings r = Whole(Clip("clip.avi"), 1);
    r.m_szDest = data.str() + "/sample.mp4";
    ASSERT_EQ(conv.ConvertVideo(r, 0, nullptr, {}).code, kConvertOk);
    // RIFF is the signature that opens an AVI file, so the container is checked by its content and
    // not by its name.
    EXPECT_EQ(zvtest::ReadFile(r.m_szDest).substr(0, 4), "RIFF");
    EXPECT_EQ(convtest::Probe(r.m_szDest)["a.codec_name"], "pcm_s16le");
}

// A DVD title just longer than the thumbnail's seek (picture 6 s, sound a little longer, as a joined title
// probes): the grab at the seek comes out empty and is made again inside the video.
TEST_F(VideoConverterTest, VideoJustLongerThanTheSeekStillGetsItsThumbnail)
{
    // The title lives outside data, so that the listing at the end holds just what the conversion
    // wrote.
    zvtest::TempDir dir;
    const std::string title = (dir / "title.vob").string();
    ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=6", "-f", "lavfi", "-i",
                           "sine=frequency=440:sample_rate=48000:duration=6.05", "-c:v", "mpeg2video", "-c:a", "ac3",
                           "-f", "vob", title}));
    // Checks the premise: the longer sound must lift the probed length above 6 s while the picture
    // ends at 6 s. Otherwise the seek would not land past the last picture and the retry would go
    // untested.
    ASSERT_GT(Seconds(Probe(title)), 6.0);
    VideoEncodeSettings r = Whole(title, 6);
    r.m_iWidth = 160;
    r.m_iHeight = 120;
    r.m_fFps = 25.0f;
    r.m_iSampleRate = 22050;
    r.m_iChannels = 2;
    const ConvertOutcome out = conv.ConvertVideo(r, kConvertMakeThumbnail, nullptr, {});
    ASSERT_EQ(out.code, kConvertOk);
    EXPECT_EQ(out.thumbnail, data.str() + "/TEMP.thm");
    ExpectJpegThumbnail(out.thumbnail);
    EXPECT_EQ(Entries(data.path()), (std::vector<std::string>{"TEMP.AVI", "TEMP.thm"})) << "no temporaries left";
}
