/*
 * Tests the reading of ffmpeg's text output, with reports captured in files and with lines written
 * out here. ParseMediaInfo takes a whole report and fills a VideoInfo, while ProgressState is fed
 * a running conversion's output in pieces, turns positions into a percentage and notes failures.
 * ParseClock and ParseTimeValue are the number readers, tested alone first. The last test turns a
 * VideoInfo into the text columns of a list and reads such columns back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "convert/OutputParser.h"
#include "convert/VideoInfoText.h"
#include "tests/support/TestEnv.h"

using namespace convert;

namespace {

// Captured reports are found from ZV_SOURCE_DIR. Without it the path is relative, so the test has
// to run from the source root.
std::string Captured(const std::string& name)
{
    const char* src = std::getenv("ZV_SOURCE_DIR");
    return zvtest::ReadFile(std::filesystem::path(src ? src : ".") / "tests/convert/data" / name);
}

// Feeds `text` to a progress run in pieces of `piece` bytes, as the pipe would deliver it.
void FeedInPieces(ProgressState& s, const std::string& text, size_t piece)
{
    // substr shortens the last piece by itself. A piece of 0 would never advance, so it must be at
    // least 1 for text that is not empty.
    for (size_t i = 0; i < text.size(); i += piece)
        s.Feed(std::string_view(text).substr(i, piece));
    // Finish comes after the last piece to deal with text that has no line end.
    s.Finish();
}

}  // namespace

TEST(ParseClock, FormsOfTheConverter)
{
    struct Case {
        const char* text;
        bool ok;
        int64_t seconds;
        int hundredths;
    };
    // One digit after the point means tenths, so ".4" is 40 hundredths. Hours may pass 99: 123 *
    // 3600 + 1 = 442801. Minutes of 61, a minus sign and plain seconds are refused.
    const Case cases[] = {
        {"00:01:23.45", true, 83, 45}, {"00:01:23.4", true, 83, 40}, {"123:00:01.00", true, 442801, 0},
        {"1:02:03", true, 3723, 0},    {"N/A", false, 0, 0},         {"-00:00:01.00", false, 0, 0},
        {"00:61:00.00", false, 0, 0},  {"12.5", false, 0, 0},
    };
    for (const Case& c : cases) {
        // -1 is no valid result, so a parser that returned true without writing the values would
        // be caught.
        int64_t s = -1;
        int h = -1;
        EXPECT_EQ(ParseClock(c.text, s, h), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(s, c.seconds) << c.text;
            EXPECT_EQ(h, c.hundredths) << c.text;
        }
    }
    int64_t v = 0;
    // Reads the value at the start of the text and drops the fraction, so 12.34 gives 12. A number
    // as large as 10000000000 is refused rather than taken as a position.
    EXPECT_TRUE(ParseTimeValue("12.34 bitrate=N/A", v));
    EXPECT_EQ(v, 12);
    EXPECT_FALSE(ParseTimeValue("10000000000.00", v));
    EXPECT_FALSE(ParseTimeValue("N/A bitrate=N/A", v));
}

TEST(ParseMediaInfo, CapturedReports)
{
    struct Case {
        const char* file;
        const char* codec;
        const char* pixfmt;
        int w, h;
        float fps;
        int videoKbps, bitrate, rate, channels;
        int64_t duration;
        int fraction;
    };
    // The fraction is in hundredths, so 3 and 4 mean 3.04 s. The VOB has no bit rate for its video
    // stream, which stays 0 and is not filled from the overall 964.
    const Case cases[] = {
        {"probe_mpeg4_mp3_avi.txt", "mpeg4", "yuv420p", 352, 288, 25.0f, 453, 613, 44100, 2, 3, 4},
        {"probe_mjpeg_pcm_mono_avi.txt", "mjpeg", "yuvj444p", 320, 240, 15.0f, 1082, 1444, 22050, 1, 3, 0},
        {"probe_h264_aac_mp4.txt", "h264", "yuv444p", 640, 360, 29.97f, 209, 349, 48000, 2, 3, 0},
        {"probe_mpeg2_ac3_vob.txt", "mpeg2video", "yuv420p", 720, 576, 25.0f, 0, 964, 48000, 2, 3, 1},
    };
    for (const Case& c : cases) {
        VideoInfo r;
        ParseMediaInfo(Captured(c.file), r);
        SCOPED_TRACE(c.file);
        EXPECT_EQ(r.m_bValid, 1);
        EXPECT_EQ(r.m_bDone, 1);
        EXPECT_EQ(r.m_strVideoCodec, c.codec);
        EXPECT_EQ(r.m_strPixelFormat, c.pixfmt);
        EXPECT_EQ(r.m_iWidth, c.w);
        EXPECT_EQ(r.m_iHeight, c.h);
        EXPECT_FLOAT_EQ(r.m_fFps, c.fps);
        EXPECT_EQ(r.m_iVideoKbps, c.videoKbps);
        EXPECT_EQ(r.m_iBitrate, c.bitrate);
        EXPECT_EQ(r.m_iSampleRate, c.rate);
        EXPECT_EQ(r.m_iChannels, c.channels);
        EXPECT_EQ(r.m_llDuration, c.duration);
        EXPECT_EQ(r.m_iDurationFraction, c.fraction);
    }
}

TEST(ParseMediaInfo, QuotedFormsAndOddStreams)
{
    // The forms the older converter printed, an mpeg1video line whose bit rate must not become the
    // frame rate, channel texts, metadata that looks like a time, and "Duration: N/A".
    VideoInfo r;
    ParseMediaInfo(
        "  Duration: 00:01:23.4, start: 0.000000, bitrate: 1150 kb/s\n"
        "    Stream #0.0: Video: mpeg1video, yuv420p, 352x240, 1150 kb/s, 29.97 fps(r)\n"
        "    Stream #0.1: Audio: pcm_s16le, 48000 Hz, 1 channels, s16, 768 kb/s\n",
        r);
    EXPECT_EQ(r.m_llDuration, 83);
    EXPECT_EQ(r.m_iDurationFraction, 40);
    EXPECT_EQ(r.m_iBitrate, 1150);
    EXPECT_EQ(r.m_strVideoCodec, "mpeg1video");
    EXPECT_FLOAT_EQ(r.m_fFps, 29.97f);
    EXPECT_EQ(r.m_iVideoKbps, 1150);
    EXPECT_EQ(r.m_iWidth, 352);
    EXPECT_EQ(r.m_iChannels, 1);

    VideoInfo s;
    // Set to 1, unlike the default of 2, to show whether a channel text that is not understood
    // changes it.
    s.m_iChannels = 1;
    // The title looks like a video stream with a 9x9 picture and the creation time looks like a
    // clock, yet neither may be used, as they are metadata. The pixel format has commas inside its
    // brackets, which must not split it.
    ParseMediaInfo(
        "Input #0, matroska,webm, from '/x.mkv':\n"
        "  Metadata:\n    creation_time   : 2020-01-01T12:34:56.000000Z\n"
        "    title           : Video: fake, 9x9 [x]\n"
        "  Duration: N/A, start: 0.000000, bitrate: N/A\n"
        "  Stream #0:0(eng): Video: dnxhd (DNXHR HQ), yuv422p(tv, bt709, progressive), 1920x1080, "
        "SAR 1:1 DAR 16:9, 120 fps, 1k tbr, 1k tbn (default)\n"
        "  Stream #0:1: Audio: ac3, 48000 Hz, 5.1(side), fltp, 448 kb/s\n"
        "  Stream #0:2: Audio: mp3, 44100 Hz, mono, fltp, 64 kb/s\n",
        s);
    EXPECT_EQ(s.m_llDuration, 0);
    EXPECT_EQ(s.m_iBitrate, 0);
    EXPECT_EQ(s.m_strVideoCodec, "dnxhd");
    EXPECT_EQ(s.m_strPixelFormat, "yuv422p");
    EXPECT_EQ(s.m_iWidth, 1920);
    EXPECT_EQ(s.m_iHeight, 1080);
    // 120 fps is over the limit of 60, and the 1k tbr is no better, so the rate falls back to 25.
    EXPECT_FLOAT_EQ(s.m_fFps, 25.0f);  // above 60
    // The second audio stream has 44100 Hz, so 48000 shows that it did not overwrite the first.
    EXPECT_EQ(s.m_iSampleRate, 48000);
    EXPECT_EQ(s.m_iChannels, 1) << "5.1(side) leaves the channels as they were; only the first audio counts";

    // A report without stream lines leaves the defaults: two channels, no sample rate and no
    // codec.
    VideoInfo none;
    ParseMediaInfo("  Duration: 00:00:03.00, bitrate: 705 kb/s\n", none);
    EXPECT_EQ(none.m_iChannels, 2);
    EXPECT_EQ(none.m_iSampleRate, 0);
    EXPECT_TRUE(none.m_strVideoCodec.empty());
}

// The first video stream's rate, size and bit rate from the stream lines of each ffmpeg generation and
// container: a language and an id on the stream, bracket groups with commas, metadata and side data below it,
// "tbc" of older versions, and a stream that tells only its "tbr".
TEST(ParseMediaInfo, StreamLineShapesOfEveryContainer)
{
    struct Case {
        const char* what;
        const char* video;  // the video stream's lines
        float fps;
        int w, h, kbps;
    };
    // The codec tags are a trap for the size: 0x31637661 has the shape of a width and a height,
    // but 640x360 must be found. The phone row tells 29.98 fps and 29.97 tbr, and fps wins.
    // Without fps, "30 tbr" is used, while "1k tbr" means 1000, no believable rate, and gives 25.
    const Case cases[] = {
        {"mp4, ffmpeg 5",
         "  Stream #0:0[0x1](eng): Video: h264 (High 4:4:4 Predictive) (avc1 / 0x31637661), yuv444p(progressive), "
         "640x360 [SAR 1:1 DAR 16:9], 57 kb/s, 30 fps, 30 tbr, 15360 tbn (default)\n"
         "    Metadata:\n      handler_name    : VideoHandler\n      vendor_id       : [0][0][0][0]\n"
         "      encoder         : Lavc59.37.100 libx264\n",
         30, 640, 360, 57},
        {"mp4, ffmpeg 4",
         "    Stream #0:0(eng): Video: h264 (High) (avc1 / 0x31637661), yuv420p, 640x360 [SAR 1:1 DAR 16:9], "
         "57 kb/s, 30 fps, 30 tbr, 15360 tbn, 60 tbc (default)\n"
         "    Metadata:\n      handler_name    : VideoHandler\n      vendor_id       : [0][0][0][0]\n",
         30, 640, 360, 57},
        {"phone mov, ffmpeg 7",
         "  Stream #0:0[0x1](und): Video: hevc (Main) (hvc1 / 0x31637668), yuv420p(tv, bt709), 1920x1080, "
         "9983 kb/s, 29.98 fps, 29.97 tbr, 600 tbn (default)\n"
         "      Metadata:\n        creation_time   : 2023-05-01T10:00:00.000000Z\n"
         "        handler_name    : Core Media Video\n        vendor_id       : [0][0][0][0]\n"
         "      Side data:\n        displaymatrix: rotation of -180.00 degrees\n",
         29.98f, 1920, 1080, 9983},
        {"mkv",
         "  Stream #0:0(eng): Video: h264 (High), yuv420p(progressive), 640x360, SAR 1:1 DAR 16:9, 25 fps, "
         "25 tbr, 1k tbn (default)\n    Metadata:\n      DURATION        : 00:00:07.880000000\n",
         25, 640, 360, 0},
        {"avi",
         "  Stream #0:0: Video: mpeg4 (Simple Profile) (FMP4 / 0x34504D46), yuv420p, 160x120 "
         "[SAR 1:1 DAR 4:3], 216 kb/s, 25 fps, 25 tbr, 25 tbn\n",
         25, 160, 120, 216},
        {"webm without an average rate",
         "  Stream #0:0: Video: vp8, yuv420p(progressive), 640x480, SAR 1:1 DAR 4:3, 30 tbr, 1k tbn (default)\n", 30,
         640, 480, 0},
        {"a time base for a rate", "  Stream #0:0: Video: vp8, yuv420p(progressive), 640x480, 1k tbr, 1k tbn\n", 25,
         640, 480, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VideoInfo r;
        // Every video stream gets the same lines around it. The 142 kb/s above and the 69 kb/s of
        // the audio below must not turn up as the video's rate, so rows without one expect 0.
        ParseMediaInfo(std::string("Input #0, x, from 'v':\n  Duration: 00:00:07.88, start: 0.000000, bitrate: "
                                   "142 kb/s\n") +
                           c.video +
                           "  Stream #0:1[0x2](eng): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, mono, "
                           "fltp, 69 kb/s (default)\n    Metadata:\n      vendor_id       : [0][0][0][0]\n",
                       r);
        EXPECT_FLOAT_EQ(r.m_fFps, c.fps);
        EXPECT_EQ(r.m_iWidth, c.w);
        EXPECT_EQ(r.m_iHeight, c.h);
        EXPECT_EQ(r.m_iVideoKbps, c.kbps);
        EXPECT_EQ(r.m_iSampleRate, 44100);
        EXPECT_EQ(r.m_iChannels, 1);
        // 7.88 s is split into whole seconds and hundredths and not rounded up to 8.
        EXPECT_EQ(r.m_llDuration, 7);
        EXPECT_EQ(r.m_iDurationFraction, 88);
    }
}

// A video shown turned a quarter (a phone held upright) reports the size it is shown at, whichever way ffmpeg
// prints the turn; half turns, and turns of other streams, leave it as stored.
TEST(ParseMediaInfo, AQuarterTurnGivesTheShownSize)
{
    const std::string video = "  Stream #0:0(und): Video: h264 (High), yuv420p(progressive), 640x360, 25 fps\n";
    const std::string audio = "  Stream #0:1(und): Audio: aac (LC), 44100 Hz, stereo, fltp, 128 kb/s\n";
    const struct {
        std::string report;
        int w, h;
    } cases[] = {
        {video + "    Side data:\n      displaymatrix: rotation of -90.00 degrees\n" + audio, 360, 640},
        {video + "    Side data:\n      displaymatrix: rotation of 270.00 degrees\n" + audio, 360, 640},
        {video + "    Metadata:\n      rotate          : 90\n" + audio, 360, 640},
        {video + "    Side data:\n      displaymatrix: rotation of -180.00 degrees\n" + audio, 640, 360},
        {video + audio + "    Side data:\n      displaymatrix: rotation of 90.00 degrees\n", 640, 360},
    };
    for (const auto& c : cases) {
        VideoInfo r;
        ParseMediaInfo("  Duration: 00:00:03.00, start: 0.000000, bitrate: 705 kb/s\n" + c.report, r);
        EXPECT_EQ(std::make_pair(r.m_iWidth, r.m_iHeight), std::make_pair(c.w, c.h)) << c.report;
        // The audio line follows the side data in most rows, so this shows that reading the turn
        // does not stop the parser from reaching it.
        EXPECT_EQ(r.m_iSampleRate, 44100);
    }
}

// Numbers beyond an int (a broken or hostile file's report) come out clamped, never as an overflowed
// conversion.
TEST(ParseMediaInfo, HugeNumbersAreClamped)
{
    const std::string beyondFloat = "340282366920938463463374607431768211456000";  // above the largest float
    struct Case {
        std::string stream;
        int kbps, rate;
        float fps;
    };
    // 2147483648 is one more than an int holds and 2147483647 just fits, so both sides of the
    // limit are covered. A "k" multiplies by 1000, which takes 4294967296.5k far over it. A frame
    // rate that is too large becomes 25 instead of being clamped, and the last row shows that an
    // ordinary number passes unchanged.
    const std::vector<Case> cases = {
        {"Video: h264, yuv420p, 640x480, 4611686018427387 kb/s, 25 fps", INT32_MAX, 0, 25.0f},
        {"Video: h264, yuv420p, 640x480, 2147483648 kb/s, 30 fps", INT32_MAX, 0, 30.0f},
        {"Video: h264, yuv420p, 640x480, 2147483647 kb/s, 30 fps", INT32_MAX, 0, 30.0f},
        {"Video: h264, yuv420p, 640x480, 9223372036854775808k kb/s, " + beyondFloat + " fps", INT32_MAX, 0, 25.0f},
        {"Audio: aac, 99999999999 Hz, stereo, 128 kb/s", 0, INT32_MAX, 0.0f},
        {"Audio: aac, 4294967296.5k Hz, stereo", 0, INT32_MAX, 0.0f},
        {"Audio: aac, 48000 Hz, stereo", 0, 48000, 0.0f},
    };
    for (const auto& c : cases) {
        VideoInfo r;
        ParseMediaInfo(
            "  Duration: 00:00:01.00, start: 0.000000, bitrate: 4611686018427387 kb/s\n"
            "    Stream #0:0: " +
                c.stream + "\n",
            r);
        EXPECT_EQ(r.m_iVideoKbps, c.kbps) << c.stream;
        EXPECT_EQ(r.m_iSampleRate, c.rate) << c.stream;
        EXPECT_FLOAT_EQ(r.m_fFps, c.fps) << c.stream;
        // Unlike the stream rates, the overall rate is not clamped.
        EXPECT_EQ(r.m_iBitrate, 0) << "an overall rate beyond an int reads as unknown";
    }
}

TEST(ProgressState, CapturedConversionInAnyPieces)
{
    // The real output of a 3.04 s conversion: the last position reaches the whole duration.
    const std::string log = Captured("convert_mjpeg_progress.txt");
    // The results must not depend on where the reads break. Pieces of 7 bytes split nearly every
    // line and marker, and the last size delivers the log in one read.
    for (size_t piece : {size_t(7), size_t(64), size_t(511), log.size()}) {
        // -1 lies outside the percentage range, so it means that nothing has been published yet.
        std::atomic<float> shown{-1};
        int repaints = 0;
        ProgressParams p;
        p.progress = &shown;
        p.repaint = [&] { ++repaints; };
        ProgressState s(p);
        FeedInPieces(s, log, piece);
        SCOPED_TRACE(piece);
        EXPECT_EQ(s.m_llMediaDuration, 3);
        EXPECT_EQ(s.m_iDurationFraction, 4);
        EXPECT_EQ(s.m_llConvertedTime, 3);
        EXPECT_FLOAT_EQ(shown.load(), 100.0f) << "3 of 3 seconds, clamped";
        // How often a repaint is asked for may vary with the piece size, so only the minimum of
        // one is checked.
        EXPECT_GE(repaints, 1);
        EXPECT_FALSE(s.m_bOutputEmpty);
        EXPECT_EQ(s.m_iDecodeFailures, 0);
    }
}

TEST(ProgressState, PositionsDurationsAndPublishing)
{
    std::atomic<float> shown{-1};
    ProgressParams p;
    p.progress = &shown;
    {
        ProgressState s(p);
        // Progress lines end in a carriage return and not a newline, so the parser has to accept
        // both as a line end.
        s.Feed("  Duration: 00:00:40.00, start: 0.000000, bitrate: 1 kb/s\nframe=1 time=N/A bitrate=N/A\r");
        EXPECT_FLOAT_EQ(shown.load(), -1.0f) << "N/A is no position";
        // 10 of 40 s is 25 %. The third line stops inside its time, and the shown value must stay
        // at 25 until the rest arrives.
        s.Feed("frame=2 time=00:00:10.00 bitrate=1\rframe=3 time=00:00:");
        EXPECT_FLOAT_EQ(shown.load(), 25.0f);
        s.Feed("20.00 bitrate=1\r");
        EXPECT_FLOAT_EQ(shown.load(), 50.0f) << "a line split across reads";
        s.Feed("frame=4 time=-00:00:00.04 bitrate=1\r");
        EXPECT_FLOAT_EQ(shown.load(), 50.0f) << "a negative time changes nothing";
    }
    {
        // The duration line arrives in two reads; metadata times are never durations.
        shown = -1;
        ProgressState s(p);
        s.Feed("    creation_time   : 2020-01-01 12:34:56\n  Durat");
        // The first read ended inside the word "Duration", so both halves must be joined before
        // the line is read. The time of 10000000000.00 is out of range and publishes nothing,
        // although the duration of 100 s is known by then.
        s.Feed("ion: 00:01:40.00, start: 0.0\nframe=9 time=10000000000.00 x\r");
        EXPECT_EQ(s.m_llMediaDuration, 100);
        EXPECT_FLOAT_EQ(shown.load(), -1.0f);
        s.Feed("frame=9 time=00:00:05.00 x\r");
        EXPECT_FLOAT_EQ(shown.load(), 5.0f);
    }
    {
        // Duration N/A and a quiet run: nothing published.
        shown = -1;
        ProgressState s(p);
        // Without a duration there is nothing to divide by, so even a good position is not shown.
        s.Feed("  Duration: N/A, start: 0.000000, bitrate: N/A\nframe=9 time=00:00:05.00 x\r");
        EXPECT_EQ(s.m_llMediaDuration, 0);
        EXPECT_FLOAT_EQ(shown.load(), -1.0f);
        // A state without parameters has nowhere to publish, but it still keeps the duration and
        // the position for its owner.
        ProgressState quiet;
        quiet.Feed("  Duration: 00:00:10.00, start: 0\nframe=9 time=00:00:05.00 x\r");
        EXPECT_EQ(quiet.m_llMediaDuration, 10);
        EXPECT_EQ(quiet.m_llConvertedTime, 5);
    }
    {
        // A cut part: measured against its own length, share 1/3 after one earlier part.
        shown = -1;
        ProgressParams cut = p;
        // llPartLength is in hundredths, unlike the whole seconds of llConvertLength.
        cut.llPartLength = 120600;  // 1206 s
        cut.llTimeDivisor = 3;
        cut.llProgressBase = 33;
        ProgressState s(cut);
        s.Feed("  Duration: 01:00:00.00, start: 0\nframe=9 time=00:10:03.00 x\r");
        // 603 of 1206 s is 50 %, a third of that is 16.67, and the base of 33 makes 49.67. The
        // hour in the Duration line is the whole source's and must not be used here.
        EXPECT_NEAR(shown.load(), 33.0f + 100.0f / 6.0f, 0.01f);
    }
}

TEST(ProgressState, KnownLengthModes)
{
    std::atomic<float> shown{-1};
    ProgressParams p;
    p.progress = &shown;
    // The length is given by the caller in seconds, so the 5 s of the Duration line must not
    // replace it.
    p.llConvertLength = 100;
    ProgressState s(p);
    s.Feed("  Duration: 00:00:05.00, start: 0\nframe=1 time=00:00:25.00 x\r");
    EXPECT_EQ(s.m_llMediaDuration, 100) << "a known length is not replaced by the output's";
    EXPECT_FLOAT_EQ(shown.load(), 25.0f);
    s.Feed("frame=1 time=00:02:30.00 x\r");
    EXPECT_FLOAT_EQ(shown.load(), 100.0f) << "past the known length: 100 %, then the length doubles";
    s.Feed("frame=1 time=00:02:40.00 x\r");
    // After 150 s had passed the known 100, the length became 200, and 160 of 200 s is 80 %. The
    // bar moves back here instead of standing at 100.
    EXPECT_FLOAT_EQ(shown.load(), 80.0f);
    EXPECT_EQ(s.m_llLastTime, 160);

    // DVD mode: two passes, the second adds 50 %.
    shown = -1;
    ProgressParams dvd = p;
    dvd.llConvertLength = 100;
    dvd.llTimeDivisor = 2;
    dvd.llProgressBase = 50;
    dvd.bDvdProgress = true;
    ProgressState d(dvd);
    d.Feed("frame=1 time=00:00:40.00 x\r");
    // 40 of 100 s is 40 %, halved to 20 for one of two passes, plus the base of 50.
    EXPECT_FLOAT_EQ(shown.load(), 70.0f);
}

TEST(ProgressState, InputWithoutAVideoStreamIsSeenBeforeTheOutput)
{
    const std::string head =
        "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'in.mp4':\n  Duration: 00:00:03.00, start: 0.0\n";
    const std::string audio = "  Stream #0:0[0x1](und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, mono\n";
    const std::string video = "  Stream #0:1[0x2](und): Video: h264 (High), yuv420p, 320x240, 10 fps\n";
    // A cover picture is listed as a video stream, but "(attached pic)" marks it as a still, so it
    // does not count as video.
    const std::string cover = "  Stream #0:1: Video: mjpeg (Baseline), yuvj444p, 64x48, 90k tbn (attached pic)\n";
    // The output section has a Video line of its own. Counting it would hide that the input has
    // none, so the search must end where the output begins.
    const std::string out =
        "Stream mapping:\n  Stream #0:0 -> #0:0 (aac -> pcm_s16le)\nOutput #0, avi, to 'o.avi':\n"
        "  Stream #0:0: Video: mjpeg, yuvj420p\n";
    struct Case {
        std::string text;
        bool noVideo;
    } cases[] = {
        {head + audio + out, true},
        {head + audio + video + out, false},
        {head + video + out, false},
        {head + audio + cover + out, true},
        {head + audio, false},  // not yet described
        {"Error opening input file\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ProgressState s;
        // Pieces of 7 bytes also split the "Video:" and "(attached pic)" markers between reads.
        FeedInPieces(s, c.text, 7);
        EXPECT_EQ(s.m_bNoVideoInput, c.noVideo);
    }
}

TEST(ProgressState, DecodeFailuresCountOncePerReadAndOnlyBeforeAPosition)
{
    ProgressState s;
    // Each read holds two markers but adds one, so three reads give 3 and not 6.
    for (int i = 0; i < 3; ++i)
        s.Feed(
            "[h264 @ 0x1] error\nError while decoding stream #0:0: Invalid data\n"
            "Error while decoding stream #0:0: Invalid data\n");
    EXPECT_EQ(s.m_iDecodeFailures, 3);
    // This text has no line end and is counted at once, without waiting for the line to be
    // complete.
    s.Feed("frame decoding fail");
    EXPECT_EQ(s.m_iDecodeFailures, 4);
    // The marker counted just before is still on the same unfinished line, so this also shows that
    // it is not counted again with the next read.
    s.Feed("Error while dec");
    s.Feed("oding stream #0:0\n");
    EXPECT_EQ(s.m_iDecodeFailures, 5) << "a marker split across two reads counts once";
    s.Feed("frame=5 time=00:00:01.00 x\r");
    s.Feed("Error while decoding stream #0:0\n");
    EXPECT_EQ(s.m_iDecodeFailures, 5) << "damage after the first position is concealed, not counted";
    s.Feed("Output file is empty, nothing was encoded (check -ss / -t / -frames parameters if used)\n");
    EXPECT_TRUE(s.m_bOutputEmpty);
    // No line end follows, as when the process dies while writing, so the flag is checked after
    // Finish.
    s.Feed("av_interleaved_write_frame(): No space left on device");
    s.Finish();
    EXPECT_TRUE(s.m_bNoSpace);
}

TEST(VideoInfoText, ColumnsRoundTrip)
{
    VideoInfo r;
    r.m_strVideoCodec = "mpeg4";
    r.m_fFps = 25;
    r.m_iWidth = 640;
    r.m_iHeight = 480;
    // The bit rate is 0 here and is left out of the text. Once it is set it appears between the
    // rate and the size.
    EXPECT_EQ(FormatVideoInfo(r), "mpeg4, 25 fps, 640x480");
    r.m_iVideoKbps = 453;
    r.m_fFps = 29.97f;
    // The frame rate is rounded for display, so 29.97 shows as 30 and the exact value cannot be
    // read back from this column.
    EXPECT_EQ(FormatVideoInfo(r), "mpeg4, 30 fps, 453 kb/s, 640x480");
    r.m_iSampleRate = 44100;
    r.m_iChannels = 1;
    r.m_strAudio = std::string(150, 'a');
    EXPECT_EQ(FormatAudioInfo(r), "44100 Hz Mono");
    // The audio text of 150 characters is down to 100 after the formatting.
    EXPECT_EQ(r.m_strAudio.size(), 100u);

    // The size comes from the last "x": a codec name holding an "x" does not hide it.
    VideoInfo back;
    // Reading columns accepts a rate with decimals, and the result is marked done, as if the file
    // had been probed.
    EXPECT_EQ(GetVideoInfoFromColumns(true, "dnxhd, 23.98 fps, 1920x1080", "48000 Hz Stereo", back), 1);
    EXPECT_EQ(back.m_strVideoCodec, "dnxhd");
    EXPECT_FLOAT_EQ(back.m_fFps, 23.98f);
    EXPECT_EQ(back.m_iWidth, 1920);
    EXPECT_EQ(back.m_iHeight, 1080);
    EXPECT_EQ(back.m_iSampleRate, 48000);
    EXPECT_EQ(back.m_iChannels, 2);
    EXPECT_EQ(back.m_bDone, 1);
    // Done and valid are separate: a failed reading is finished too, but its values must not be
    // used.
    VideoInfo none;
    EXPECT_EQ(GetVideoInfoFromColumns(false, "x", "y", none), 0);
    EXPECT_EQ(none.m_bValid, 0);
    EXPECT_EQ(none.m_bDone, 1);
    VideoInfo probed;
    ParseMediaInfo(Captured("probe_mpeg4_mp3_avi.txt"), probed);
    const VideoColumns cols = MakeVideoColumns(probed, "/v/a.avi");
    // Only the tenths digit follows the seconds, so the 3.04 s of the probe end in ".0". The space
    // before the point belongs to the format.
    EXPECT_EQ(cols.duration, "00:00:03 .0");
    EXPECT_EQ(cols.video, "mpeg4, 25 fps, 453 kb/s, 352x288");
    EXPECT_EQ(cols.audio, "44100 Hz Stereo");
    // The probe is the same and only the path differs, so the name of the DVD title file alone
    // blanks the duration.
    EXPECT_EQ(MakeVideoColumns(probed, "/v/VTS_01_1.vob").duration, "");

    // Starting from -1 shows that a text without a size sets both numbers to 0 and does not leave
    // them untouched.
    int w = -1, h = -1;
    ParseFrameSize("mpeg4, 25 fps", w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}
