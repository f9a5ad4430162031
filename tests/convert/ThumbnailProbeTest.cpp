/*
 * Runs ffmpeg on small generated clips to check what the converter learns about a source and how
 * it makes, finds and reuses thumbnails. The fixture supplies a ready converter, `conv`, with its
 * runner, host and data folder. Where the number of ffmpeg starts matters, a test builds a second
 * converter on a CountingFfmpeg, and `conv`, whose runs are not counted, gives the result to
 * compare with. Those tests depend on order: the first call fills what the later ones are expected
 * to reuse, and the run count is read after each step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "convert/ConvertArgs.h"
#include "convert/VideoConverter.h"
#include "tests/convert/MediaTools.h"
#include "tests/support/TestEnv.h"

using namespace convert;
using namespace convtest;
namespace fs = std::filesystem;

namespace {

constexpr ClipSpec kClips[] = {{"clip.avi", 7, "320x240", 25, 44100, 2}};
using ThumbnailProbeTest = ConverterFixture<kClips, 1>;

// An ffmpeg in `dir` that counts its runs and then runs the real one.
struct CountingFfmpeg {
    CountingFfmpeg(const fs::path& dir, const std::string& real)
        : log((dir / "runs").string()), program((dir / "ffmpeg").string())
    {
        // Each start appends one line to the log. `exec` then replaces the shell, so output, exit
        // code and signals are those of the real program, and "$@" passes arguments with spaces on
        // unbroken. The paths stand in single quotes and so must not contain one.
        zvtest::WriteFile(program, "#!/bin/sh\necho run >> '" + log + "'\nexec '" + real + "' \"$@\"\n");
        // The script can be started as a program only once it has its execute bit.
        fs::permissions(program, fs::perms::owner_all);
    }
    long Runs() const
    {
        // The log first appears with the first run, so a missing file means zero runs.
        const std::string text = fs::exists(log) ? zvtest::ReadFile(log) : std::string();
        return std::count(text.begin(), text.end(), '\n');
    }
    std::string log, program;
};

}  // namespace

TEST_F(ThumbnailProbeTest, ProbesFillVideoInfo)
{
    zvtest::TempDir dir;
    const std::string vonly = (dir / "v.avi").string(), aonly = (dir / "a.wav").string(),
                      mono = (dir / "m.avi").string();
    // A sound rate and channel count of 0 make a clip without sound; the empty size in the next
    // call makes one without a picture.
    ASSERT_TRUE(MakeClip(vonly, 2, "176x144", 15, 0, 0));
    ASSERT_TRUE(MakeClip(aonly, 2, "", 0, 48000, 2, {"-c:a", "pcm_s16le"}));
    ASSERT_TRUE(MakeClip(mono, 2, "160x120", 10, 22050, 1, {"-c:v", "mjpeg", "-c:a", "pcm_s16le"}));

    VideoInfo v;
    ASSERT_EQ(conv.ProbeVideoInfo(vonly, nullptr, v), 0);
    EXPECT_EQ(v.m_bDone, 1);
    EXPECT_EQ(v.m_strVideoCodec, "mpeg4");
    EXPECT_EQ(v.m_iWidth, 176);
    EXPECT_FLOAT_EQ(v.m_fFps, 15.0f);
    // A missing stream leaves its fields at zero or empty, and the probe still succeeds. The
    // sound-only file below shows the same for the picture fields.
    EXPECT_EQ(v.m_iSampleRate, 0);
    EXPECT_EQ(v.m_llDuration, 2);

    VideoInfo a;
    ASSERT_EQ(conv.ProbeVideoInfo(aonly, nullptr, a), 0);
    EXPECT_TRUE(a.m_strVideoCodec.empty());
    EXPECT_EQ(a.m_iWidth, 0);
    EXPECT_EQ(a.m_iSampleRate, 48000);
    EXPECT_EQ(a.m_iChannels, 2);

    VideoInfo m;
    ASSERT_EQ(conv.ProbeVideoInfo(mono, nullptr, m), 0);
    EXPECT_EQ(m.m_strVideoCodec, "mjpeg");
    EXPECT_EQ(m.m_iSampleRate, 22050);
    EXPECT_EQ(m.m_iChannels, 1);

    VideoInfo none;
    // A missing file is a failure of the probe itself, unlike a missing stream.
    EXPECT_EQ(conv.ProbeVideoInfo(dir.str() + "/missing.avi", nullptr, none), -1);
}

// The frame rate, size and sound of every shape of stream lines ffmpeg writes: mp4 and mov (with a language on
// each stream, "vendor_id" under each), mkv, avi, and a turned phone clip (side data under the video).
TEST_F(ThumbnailProbeTest, EveryContainersStreamLinesGiveTheFrameRate)
{
    zvtest::TempDir dir;
    const std::vector<std::string> h264 = {"-c:v", "libx264", "-c:a", "aac"};
    const std::vector<std::string> lang = {"-metadata:s:v", "language=eng", "-metadata:s:a", "language=eng"};
    // Takes the first list by value, so adding the language options leaves the shared `h264` list
    // unchanged for the cases that use it plain.
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* name;
        std::vector<std::string> codec;
        int fps, w, h;
    };
    // "plain.MP4" has an upper-case extension and no language marks. "upright.mp4" is the one case
    // taller than it is wide, which sends it through the second branch below.
    const Case cases[] = {
        {"phone.mp4", with(h264, lang), 30, 320, 180},
        {"plain.MP4", h264, 24, 320, 180},
        {"phone.mov", with(h264, lang), 30, 320, 180},
        {"film.mkv", with({"-c:v", "mpeg4", "-c:a", "libmp3lame"}, lang), 25, 320, 180},
        {"old.avi", {"-c:v", "mpeg4", "-c:a", "libmp3lame"}, 15, 320, 180},
        {"upright.mp4", with(h264, lang), 30, 180, 320},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / c.name).string();
        if (c.w > c.h) {
            ASSERT_TRUE(MakeClip(path, 1, "320x180", c.fps, 44100, 2, c.codec));
        } else {
            // Held upright: the turn is side data under the video stream.
            const std::string made = (dir / "made.mp4").string();
            ASSERT_TRUE(MakeClip(made, 1, "320x180", c.fps, 44100, 2, c.codec));
            // The streams are copied, not encoded again, so the frames stay stored as 320x180 and
            // only the turn is added. The expected 180x320 therefore has to come from the probe
            // swapping the sides.
            ASSERT_TRUE(RunFfmpeg({"-y", "-i", made, "-c", "copy", "-metadata:s:v", "rotate=90", path}));
        }
        VideoInfo r;
        ASSERT_EQ(conv.ProbeVideoInfo(path, nullptr, r), 0);
        EXPECT_FLOAT_EQ(r.m_fFps, static_cast<float>(c.fps));
        EXPECT_EQ(r.m_iWidth, c.w);
        EXPECT_EQ(r.m_iHeight, c.h);
        EXPECT_EQ(r.m_iSampleRate, 44100);
        EXPECT_EQ(r.m_iChannels, 2);
    }
}

TEST_F(ThumbnailProbeTest, ListThumbnailsBesideVideos)
{
    zvtest::TempDir videos;
    // Made beside the video when none exists.
    const std::string clip = (videos / "clip.avi").string();
    // Works on a copy because the thumbnail is written beside the video, which would otherwise be
    // the fixture's clip folder.
    fs::copy_file(Clip("clip.avi"), clip);
    std::string thm;
    EXPECT_EQ(conv.MakeListThumbnail(clip, nullptr, thm), 1);
    EXPECT_EQ(thm, videos.str() + "/clip.thm");
    ExpectJpegThumbnail(thm);

    // An existing thumbnail in another letter case is neither rebuilt nor replaced.
    const std::string other = (videos / "Other.avi").string();
    fs::copy_file(Clip("clip.avi"), other);
    zvtest::WriteFile(videos / "OTHER.Thm", "camera's own");
    // Finding a thumbnail counts as success just like making one, and the path handed back has the
    // spelling found on disk, not one built from the video's name.
    EXPECT_EQ(conv.MakeListThumbnail(other, nullptr, thm), 1);
    EXPECT_EQ(thm, videos.str() + "/OTHER.Thm");
    EXPECT_EQ(zvtest::ReadFile(videos / "OTHER.Thm"), "camera's own");

    // A source shorter than the seek is grabbed inside it, and leaves no temporaries.
    const std::string shortClip = (videos / "short.avi").string();
    ASSERT_TRUE(MakeClip(shortClip, 2, "160x120", 10, 0, 0));
    EXPECT_EQ(conv.MakeListThumbnail(shortClip, nullptr, thm), 1);
    EXPECT_EQ(thm, videos.str() + "/short.thm");
    ExpectJpegThumbnail(videos.str() + "/short.thm");
    // Covers all the thumbnails made so far in this test: each belongs beside its video, so
    // nothing may stay in the data folder.
    EXPECT_TRUE(Entries(data.path()).empty());
    EXPECT_EQ(conv.MakeVideoThumbnail(videos.str() + "/none.avi", nullptr, clip, thm, false,
                                      VideoConverter::ThumbTarget::BesideVideo),
              -1);
}

TEST_F(ThumbnailProbeTest, ConversionReusesTheListsReportWhileTheFileIsUnchanged)
{
    // A converter that counts its runs.
    zvtest::TempDir dir;
    // The counter's log and script share this folder with the video under test.
    CountingFfmpeg counting(dir.path(), runner.Program());
    auto runs = [&] { return counting.Runs(); };
    ConverterRunner countingRunner(counting.program);
    VideoConverter c(countingRunner, host, data.str(), "");

    // An ".mp4": the list's shared record and the conversion read the same report.
    const std::string video = (dir / "v.mp4").string();
    ASSERT_TRUE(MakeClip(video, 1, "160x120", 10, 0, 0, {"-c:v", "mpeg4"}));
    // Turns what a converter knows about the video into the ffmpeg arguments of its first part.
    // The output names and panel settings are fixed, so two lists differ only when the converters
    // see the source differently.
    auto argsFor = [&](VideoConverter& with, const VideoInfo* info) {
        VideoEncodeSettings r;
        with.FillEncodeSettings(r, video, "/out.avi", EncodePanelSnapshot{}, info, nullptr);
        return BuildConvertArgs(r, PlanParts(r, false)[0], "t", "", "/out.avi");
    };
    VideoInfo shared;
    c.RunVideoProbe(video, nullptr, shared);
    ASSERT_EQ(runs(), 1);
    EXPECT_FLOAT_EQ(shared.m_fFps, 10.0f);
    // No info is passed in, so `c` has to find the report of the probe above by itself. Equal
    // arguments show that the remembered report is as complete as the one `conv` gets.
    EXPECT_EQ(argsFor(c, nullptr), argsFor(conv, nullptr));
    // Still one run: filling the settings did not start ffmpeg again.
    EXPECT_EQ(runs(), 1);

    // The same path with other contents is probed again.
    ASSERT_TRUE(MakeClip(video, 1, "176x144", 15, 0, 0, {"-c:v", "mpeg4"}));
    const std::vector<std::string> after = argsFor(c, nullptr);
    EXPECT_EQ(runs(), 2);
    EXPECT_EQ(after, argsFor(conv, nullptr));
    // `conv` has seen the old contents too, so equal lists alone could both be out of date.
    // Finding the new size, where the first clip was 160x120, rules that out.
    EXPECT_NE(std::find(after.begin(), after.end(), "176x144"), after.end());
}

TEST_F(ThumbnailProbeTest, ThumbnailRunDescribesItsSourceAsAProbeDoes)
{
    zvtest::TempDir dir;
    struct Case {
        const char* name;
        double seconds;
        const char* size;
        int fps, rate, channels;
        std::vector<std::string> codec;
    };
    const Case cases[] = {
        {"stereo.avi", 7, "320x240", 25, 44100, 2, {"-c:v", "mpeg4", "-c:a", "libmp3lame"}},
        {"mono.avi", 2, "160x120", 10, 22050, 1, {"-c:v", "mjpeg", "-c:a", "pcm_s16le"}},
        {"silent.mp4", 1, "176x144", 15, 0, 0, {"-c:v", "mpeg4"}},
        {"tone.wav", 1, "", 0, 48000, 2, {"-c:a", "pcm_s16le"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / c.name).string();
        ASSERT_TRUE(MakeClip(path, c.seconds, c.size, c.fps, c.rate, c.channels, c.codec));
        // A new converter for each clip knows nothing beforehand, so the report can only come from
        // the thumbnail run.
        VideoConverter fresh(runner, host, data.str(), "");
        SourceReport report;
        std::string thm;
        // The result is not checked here: "tone.wav" has no picture to grab, yet its report must
        // be filled all the same.
        fresh.MakeVideoThumbnail(path, nullptr, path, thm, false, VideoConverter::ThumbTarget::DataFolder, &report);
        EXPECT_TRUE(report.ready.IsSet());
        // Stops the test when no description came, since the comparisons below would mean nothing.
        ASSERT_TRUE(report.described);
        VideoInfo probed;
        conv.ProbeVideoInfo(path, nullptr, probed);
        const VideoInfo& got = report.info;
        EXPECT_EQ(got.m_bValid, probed.m_bValid);
        EXPECT_EQ(got.m_strVideoCodec, probed.m_strVideoCodec);
        EXPECT_EQ(got.m_strAudio, probed.m_strAudio);
        EXPECT_EQ(got.m_strPixelFormat, probed.m_strPixelFormat);
        EXPECT_EQ(got.m_iWidth, probed.m_iWidth);
        EXPECT_EQ(got.m_iHeight, probed.m_iHeight);
        EXPECT_EQ(got.m_iBitrate, probed.m_iBitrate);
        EXPECT_EQ(got.m_iVideoKbps, probed.m_iVideoKbps);
        EXPECT_EQ(got.m_iChannels, probed.m_iChannels);
        EXPECT_EQ(got.m_iSampleRate, probed.m_iSampleRate);
        EXPECT_FLOAT_EQ(got.m_fFps, probed.m_fFps);
        EXPECT_EQ(got.m_llDuration, probed.m_llDuration);
        EXPECT_EQ(got.m_iDurationFraction, probed.m_iDurationFraction);
        // Remembered like a probe's report.
        VideoInfo known;
        // `fresh` was never asked to probe; the probe above ran on `conv`. What it knows was
        // learned while making the thumbnail.
        EXPECT_TRUE(fresh.KnownVideoInfo(path, known));
        EXPECT_EQ(known.m_iWidth, probed.m_iWidth);
        fs::remove(dir / (fs::path(c.name).stem().string() + ".thm"));
    }
}

TEST_F(ThumbnailProbeTest, ConversionThumbnailCopiesTheListsUnchangedPicture)
{
    zvtest::TempDir dir;
    CountingFfmpeg counting(dir.path(), runner.Program());
    auto runs = [&] { return counting.Runs(); };
    ConverterRunner countingRunner(counting.program);
    VideoConverter c(countingRunner, host, data.str(), "");
    const std::string video = (dir / "clip.avi").string();
    fs::copy_file(Clip("clip.avi"), video);
    // Only the name matters, as no video is written here: the thumbnail takes its base name and
    // lands in the data folder as "clip Wii.thm".
    const std::string temp = data.str() + "/clip Wii.avi";

    std::string listThm, thm;
    c.MakeListThumbnail(video, nullptr, listThm);
    ASSERT_EQ(runs(), 1);
    c.MakeVideoThumbnail(video, nullptr, temp, thm, false, VideoConverter::ThumbTarget::DataFolder);
    // The count stays at 1, so this thumbnail was made without starting ffmpeg again.
    EXPECT_EQ(runs(), 1);
    EXPECT_EQ(thm, data.str() + "/clip Wii.thm");
    EXPECT_EQ(zvtest::ReadFile(thm), zvtest::ReadFile(listThm));
    // What a run of its own makes is the same picture.
    std::string own;
    // Made by `conv`, so it adds nothing to the count, and it serves as the reference picture for
    // the last check as well.
    conv.MakeVideoThumbnail(video, nullptr, data.str() + "/own.avi", own, false,
                            VideoConverter::ThumbTarget::DataFolder);
    EXPECT_EQ(zvtest::ReadFile(own), zvtest::ReadFile(thm));

    // A picture changed since (or a camera's own) is never taken for the frame.
    zvtest::WriteFile(listThm, "edited");
    c.MakeVideoThumbnail(video, nullptr, temp, thm, false, VideoConverter::ThumbTarget::DataFolder);
    // The edited file no longer matches what the list made, so the frame is grabbed anew and the
    // count goes from 1 to 2.
    EXPECT_EQ(runs(), 2);
    // Compared with `own` because the list's file now holds the edited text; `thm` from the
    // earlier copy has been replaced by a real frame again.
    EXPECT_EQ(zvtest::ReadFile(thm), zvtest::ReadFile(own));
}
