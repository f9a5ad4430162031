/*
 * Checks how a trimmed video is divided into parts, how a part, a thumbnail, a probe or a DVD pass
 * becomes a list of converter arguments, and how crop filters and result names are built. A
 * settings record goes into PlanParts, then one returned part and the same record go into
 * BuildConvertArgs, and the vector is compared element by element, so order counts as much as
 * content. Crop and pad work in two steps as well: a placement becomes a CropPad, which becomes
 * the filter text. No converter is started.
 */
#include <gtest/gtest.h>

#include "convert/ConvertArgs.h"

using namespace convert;

namespace {

// The end is derived from start and length so that the three fields agree, and endFrame adds
// hundredths beyond it: Trim(0, 3000, 12) ends at 3000.12 s.
VideoEncodeSettings Trim(int64_t start, int64_t length, int endFrame = 0)
{
    VideoEncodeSettings r;
    r.m_szSource = "/v/src.mp4";
    r.m_i64TrimStart = start;
    r.m_i64TrimLength = length;
    r.m_i64TrimEnd = start + length;
    r.m_iTrimEndFrame = endFrame;
    return r;
}

// Whole hundredths keep the comparisons exact; 30 s and 37 give 3037.
int64_t Hundredths(int64_t s, int h) { return s * 100 + h; }

}  // namespace

TEST(PlanParts, PartsCoverTheWholeTrim)
{
    // Lengths at and around multiples of the part length, with and without a trim start.
    for (int64_t start : {int64_t(0), int64_t(95)}) {
        for (int64_t length : {1, 1199, 1200, 1201, 2399, 2400, 2401, 3000, 3600}) {
            const VideoEncodeSettings r = Trim(start, length, 37);
            const std::vector<PartPlan> parts = PlanParts(r, false);
            SCOPED_TRACE(testing::Message() << "start " << start << " length " << length);
            // The count rounds up on whole seconds: 1200 gives one part and 1201 two. The extra 37
            // hundredths never open a part of their own, they only lengthen the last one.
            ASSERT_EQ(parts.size(), size_t((length + 1199) / 1200));
            // The point reached so far. It starts at the trim start, so the first part may not
            // begin later than that.
            int64_t covered = Hundredths(start, 0);
            for (size_t k = 0; k < parts.size(); ++k) {
                const PartPlan& p = parts[k];
                EXPECT_TRUE(p.seek);
                const int64_t from = Hundredths(p.startSeconds, p.startHundredths);
                const int64_t to = from + p.LengthHundredths();
                EXPECT_LE(from, covered) << "no gap before part " << k;
                EXPECT_GT(to, covered) << "part " << k << " is not empty";
                // The limit is on whole seconds only, because a last part of 1200.37 s is allowed.
                EXPECT_LE(p.lengthSeconds, 1200 + kPartEarlyStart);
                if (k > 0) {
                    EXPECT_EQ(from, covered - kPartEarlyStart * 100) << "later parts start 6 s early";
                }
                covered = to;
            }
            EXPECT_EQ(covered, Hundredths(start + length, 37)) << "the tail and its hundredths are kept";
        }
    }
}

TEST(PlanParts, ThreeThousandSecondsAndSpecialCases)
{
    // The parts run 0 to 1200, 1194 to 2400 and 2394 to 3000.12. The overlap makes the second 1206
    // s long and the third 606.12 s.
    const std::vector<PartPlan> parts = PlanParts(Trim(0, 3000, 12), false);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(FormatClock(parts[1].startSeconds, parts[1].startHundredths), "00:19:54.00");
    EXPECT_EQ(FormatClock(parts[1].lengthSeconds, parts[1].lengthHundredths), "00:20:06.00");
    EXPECT_EQ(FormatClock(parts[2].startSeconds, parts[2].startHundredths), "00:39:54.00");
    EXPECT_EQ(FormatClock(parts[2].lengthSeconds, parts[2].lengthHundredths), "00:10:06.12");

    // Start hundredths only in advanced mode; a VOB is one part without seeking.
    VideoEncodeSettings adv = Trim(10, 20, 0);
    adv.m_iTrimStartFrame = 96;
    EXPECT_EQ(PlanParts(adv, false)[0].startHundredths, 0);
    // Setting the hours to 0 is enough to bring the start hundredths into force, so 0 counts as a
    // set value here and differs from the default.
    adv.m_iStartHours = 0;
    EXPECT_EQ(PlanParts(adv, false)[0].startHundredths, 96);
    // One part ends at the trim's end: 10.96 to 30.00 runs 19.04 s, not 20.
    EXPECT_EQ(PlanParts(adv, false)[0].LengthHundredths(), 1904);
    const auto vob = PlanParts(Trim(0, 5000), true);
    ASSERT_EQ(vob.size(), 1u);
    EXPECT_FALSE(vob[0].seek);
    // A shortened part length for tests.
    EXPECT_EQ(PlanParts(Trim(0, 25), false, 10).size(), 3u);
}

TEST(BuildConvertArgs, OnePartInOrder)
{
    VideoEncodeSettings r = Trim(0, 3000, 12);
    r.m_iQuality = 1;
    r.m_iWidth = 320;
    r.m_iHeight = 240;
    // 29.97 reaches the arguments as 29: the fraction is dropped, not rounded.
    r.m_fFps = 29.97f;
    r.m_iSampleRate = 22050;
    r.m_iChannels = 1;
    const auto parts = PlanParts(r, false);
    // ffmpeg applies an option to the next file named, so -ss before -i seeks in the source while
    // -t after it limits the output. Titles and paths with spaces need no quotes, being single
    // arguments.
    const std::vector<std::string> expected = {
        "-nostdin", "-y",      "-ss",  "00:39:54.00", "-i",        "/v/src.mp4", "-t",          "00:10:06.12",
        "-s",       "320x240", "-r",   "29",          "-metadata", "title=a//b", "-q:v",        "1",
        "-qmin",    "1",       "-c:v", "mjpeg",       "-pix_fmt",  "yuvj420p",   "-c:a",        "pcm_s16le",
        "-ar",      "22050",   "-ac",  "1",           "-f",        "avi",        "/out/x 3.avi"};
    EXPECT_EQ(BuildConvertArgs(r, parts[2], "a//b", "", "/out/x 3.avi"), expected);

    // Options that do not apply are left out; a chain replaces -s; relative paths become absolute.
    VideoEncodeSettings bare;
    bare.m_szSource = "-rel.avi";
    // Frame rate, sample rate and channel count outside the accepted range lose their option
    // altogether; they are not clamped.
    bare.m_fFps = 61;
    bare.m_iSampleRate = 99000;
    bare.m_iChannels = 6;
    bare.m_iWidth = 100;
    bare.m_iHeight = 80;
    const auto argv = BuildConvertArgs(bare, PartPlan{}, "t", "scale=100:80,setsar=1", "/o.avi");
    for (const char* absent : {"-ss", "-t", "-s", "-r", "-ar", "-ac"})
        EXPECT_EQ(std::find(argv.begin(), argv.end(), absent), argv.end()) << absent;
    ASSERT_NE(std::find(argv.begin(), argv.end(), "-vf"), argv.end());
    // Without -ss the source is the fourth argument. Its leading slash matters because ffmpeg
    // would take a name starting with a dash for an option.
    EXPECT_EQ(argv[3].front(), '/');
    EXPECT_NE(argv[3].find("/-rel.avi"), std::string::npos);
}

TEST(BuildArgs, ThumbnailProbeAndDvdPass)
{
    EXPECT_EQ(
        BuildThumbnailArgs("/v/a.avi", 20, "/d/tempthm.png"),
        (std::vector<std::string>{"-nostdin", "-y", "-ss", "00:00:20.0", "-i", "/v/a.avi", "-frames:v", "1", "-vf",
                                  "scale=w='if(gt(ih,iw),-2,160)':h=120,pad=160:120:(ow-iw)/2:0", "-pix_fmt", "rgb24",
                                  "-f", "image2", "-update", "1", "-c:v", "png", "/d/tempthm.png"}));
    EXPECT_EQ(BuildProbeArgs("/v/a b.avi"), (std::vector<std::string>{"-nostdin", "-y", "-i", "/v/a b.avi"}));
    // The format is named outright because ffmpeg would otherwise pick it from the MP4 ending.
    EXPECT_EQ(BuildDvdPassArgs("/d/VTS.VOB", "/d/ZVRTEMP.MP4"),
              (std::vector<std::string>{"-nostdin", "-y", "-i", "/d/VTS.VOB", "-q:v", "1", "-qmin", "1", "-c:a",
                                        "ac3", "-ar", "48000", "-ac", "2", "-f", "vob", "/d/ZVRTEMP.MP4"}));
}

TEST(CropPad, PlacementOnTheConsoleScreen)
{
    CropPad none = BuildCropPadOptions(352, 288, 0, {0, 0, 0, 0});
    EXPECT_FALSE(none.Any());
    EXPECT_EQ(BuildCropPadChain(352, 288, none), "");

    CropPad right = BuildCropPadOptions(352, 288, 0, {10, 0, 0, 0});
    EXPECT_EQ(right.padleft, 32);
    EXPECT_EQ(right.cropright, 34);
    EXPECT_EQ(right.cropleft + right.padright + right.croptop + right.cropbottom + right.padtop + right.padbottom, 0);
    // Crops are counted in a 352 pixel wide picture and written as a share of the real input
    // width, so 34 would take 68 from a 704 pixel source. The padded width is 352 + 32 = 384.
    EXPECT_EQ(BuildCropPadChain(352, 288, right),
              "crop=iw-34*iw/352:ih-0*ih/288:0*iw/352:0*ih/288,scale=352:288,pad=384:288:32:0:black,setsar=1");

    // Odd picture sizes are scaled even before a pad; crops as large as the picture leave 2 pixels.
    CropPad odd;
    odd.padtop = 8;
    EXPECT_EQ(BuildCropPadChain(655, 367, odd), "scale=654:366,pad=654:374:0:8:black,setsar=1");
    CropPad huge;
    huge.cropleft = 400;
    huge.cropright = 400;
    EXPECT_EQ(BuildCropPadChain(320, 240, huge),
              "crop=iw-318*iw/320:ih-0*ih/240:0*iw/320:0*ih/240,scale=320:240,setsar=1");

    // Zoomed in and moved left on the wide screen: both sides cropped, values even.
    CropPad zoom = BuildCropPadOptions(368, 208, kVideoScreenWide, {-10, 0, 50, 50});
    EXPECT_GT(zoom.cropleft, 0);
    EXPECT_GT(zoom.cropright, 0);
    EXPECT_GT(zoom.croptop, 0);
    EXPECT_EQ(zoom.cropleft % 2, 0);
    EXPECT_EQ(BuildCropPadOptions(0, 0, 0, {10, 10, 0, 0}).Any(), false);
}

TEST(Names, TitlesPresetsAndFatNames)
{
    EXPECT_EQ(MakeVideoTitle("/home/u/My clip.final.mp4"), "My clip.final");
    EXPECT_EQ(MakeVideoTitle("/home/u/.mp4"), "Zelvora Video");
    EXPECT_EQ(MakeVideoTitle("/x/" + std::string(59, 'a') + "\xC3\xA9" + ".avi"), std::string(59, 'a'))
        << "a cut never splits a UTF-8 character";
    EXPECT_EQ(MakeFatSafeName("a:b?c*d\\e\"f<g>h|i\x01j"), "a_b_c_d_e_f_g_h_i_j");
    // The three-byte character would end at byte 5, past the limit of 4, so the cut falls back to
    // byte 2.
    EXPECT_EQ(CutUtf8("ab\xE2\x82\xAC", 4), "ab");
    // The lowest three bits select the preset and the 0x30 bits are ignored; 6 and 7 give the same
    // 5 as level 3.
    const int presets[] = {20, 12, 8, 5, 3, 1, 5, 5};
    for (uint32_t level = 0; level < 8; ++level)
        EXPECT_EQ(GetQualityPreset(0x30 | level), presets[level]) << level;
}
