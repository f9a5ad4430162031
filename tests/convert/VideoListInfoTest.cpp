/*
 * Fills the rows of a video list from real clips and checks the cells, pictures and thumbnail jobs
 * that result. A refresh pass works through an in-memory list that records a job request instead
 * of running it, so a test plays the job itself and then starts the next pass. Marker cells carry
 * the state between passes: one says the thumbnail was dealt with, the other that the row was
 * probed. The texts written to the columns are also parsed back, since they must hold enough to
 * rebuild the information.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "convert/VideoInfoText.h"
#include "convert/VideoListInfo.h"
#include "tests/convert/MediaTools.h"

using namespace convert;
using namespace convtest;
namespace fs = std::filesystem;

namespace {

// The PC video list as plain rows.
class FakeList : public IVideoListHost {
public:
    // Per row, column number to text. A column not yet written reads as an empty string, the same
    // as a blank cell, so the tests can compare with "" for "not set".
    std::vector<std::map<int, std::string>> rows;
    std::vector<std::string> pictures;  // per row: the file loaded, empty when none
    std::vector<std::pair<std::string, int>> jobs;
    bool compact = false, jobRunning = false;
    VideoInfo shared;
    std::recursive_mutex infoLock;
    std::recursive_mutex thumbLock;

    // Adds to rows and pictures together. Both are indexed by the same row number, so a row pushed
    // into just one of them would break HasPicture and SetPicture.
    void AddRow(const std::string& path)
    {
        rows.push_back({{kColPath, path}});
        pictures.emplace_back();
    }
    int RowCount() override { return static_cast<int>(rows.size()); }
    std::string CellText(int row, int column) override
    {
        if (row >= RowCount())
            return {};
        auto it = rows[row].find(column);
        return it == rows[row].end() ? std::string() : it->second;
    }
    void SetCellText(int row, int column, const std::string& text) override
    {
        if (row < RowCount())
            rows[row][column] = text;
    }
    bool HasPicture(int row) override { return row < RowCount() && !pictures[row].empty(); }
    bool SetPicture(int row, const std::string& path) override
    {
        // FF D8 opens every JPEG file. Checking it makes the fake refuse an empty or broken
        // thumbnail, so a recorded picture proves that a real image was made.
        if (row >= RowCount() || zvtest::ReadFile(path).substr(0, 2) != "\xFF\xD8")
            return false;
        pictures[row] = path;
        return true;
    }
    void Repaint() override {}
    bool IsClosing() override { return false; }
    bool IsVideoTabShown() override { return true; }
    bool CompactRows() override { return compact; }
    bool ThumbnailJobRunning() override { return jobRunning; }
    // Records the request and reports a job as running from then on. Nothing here ends it: the
    // test calls VideoThumbnailJob itself and clears jobRunning by hand.
    void StartThumbnailJob(const std::string& video, const std::string&, int row) override
    {
        jobs.emplace_back(video, row);
        jobRunning = true;
    }
    VideoInfo& SharedInfo() override { return shared; }
    std::recursive_mutex& SharedInfoLock() override { return infoLock; }
    std::recursive_mutex& ThumbnailLock() override { return thumbLock; }
};

// A sample rate and channel count of 0 give a clip without a sound track.
constexpr ClipSpec kClips[] = {{"clip.avi", 7, "320x240", 25, 44100, 2}, {"silent.avi", 2, "160x120", 10, 0, 0}};
using VideoListInfoTest = ConverterFixture<kClips, 2>;

}  // namespace

TEST_F(VideoListInfoTest, PassLoadsPicturesStartsOneJobAndProbes)
{
    zvtest::TempDir videos;
    const std::string a = (videos / "a.avi").string(), b = (videos / "b.avi").string();
    fs::copy_file(Clip("clip.avi"), a);
    fs::copy_file(Clip("clip.avi"), b);
    // a has a camera thumbnail in capitals; b has none.
    std::string thm;
    // Makes a real JPEG next to a.avi. The rename below puts it in capitals, so the pass must find
    // it without regard to letter case.
    ASSERT_EQ(conv.MakeVideoThumbnail(a, nullptr, (videos / "x.avi").string(), thm, true,
                                      VideoConverter::ThumbTarget::BesideVideo),
              1);
    fs::rename(thm, videos / "A.THM");

    FakeList list;
    list.AddRow(a);
    list.AddRow(b);
    EXPECT_EQ(RefreshVideoListInfo(list, conv, nullptr, true), 1);
    EXPECT_EQ(list.pictures[0], videos.str() + "/A.THM");
    EXPECT_EQ(list.CellText(0, kColThumbMarker), "1");
    EXPECT_TRUE(list.CellText(0, kColVideo).starts_with("mpeg4, 25 fps, ")) << "the probe ran for row 0";
    EXPECT_TRUE(list.CellText(0, kColVideo).ends_with(" kb/s, 320x240"));
    EXPECT_EQ(list.CellText(0, kColAudio), "44100 Hz Stereo");
    EXPECT_EQ(list.CellText(0, kColDuration), "00:00:07 .0");
    // The numbers behind the texts, to the hundredth and the thousandth.
    EXPECT_EQ(std::stoll(list.CellText(0, kColDurationHundredths)) / 10, 70)
        << list.CellText(0, kColDurationHundredths);
    // Frames per second times 1000: 25 becomes 25000, which leaves room for rates such as 29.97.
    EXPECT_EQ(list.CellText(0, kColFpsThousandths), "25000");
    EXPECT_EQ(list.CellText(0, kColInfoMarker), "1");
    ASSERT_EQ(list.jobs.size(), 1u) << "row 1 starts the thumbnail job and ends the pass";
    EXPECT_EQ(list.jobs[0], std::make_pair(b, 1));
    // The marker is set when the job starts, before any picture exists. That is why the next pass
    // goes on to probe this row instead of asking for a second job.
    EXPECT_EQ(list.CellText(1, kColThumbMarker), "1");
    EXPECT_EQ(list.CellText(1, kColInfoMarker), "");

    // The job makes b.thm and puts it in its row; the next pass probes row 1 only.
    EXPECT_EQ(VideoThumbnailJob(b, 1, list, conv, nullptr), 0);
    EXPECT_EQ(list.pictures[1], videos.str() + "/b.thm");
    list.jobRunning = false;
    // A text no probe would produce: if the second pass probed row 0 again, it would be
    // overwritten.
    list.rows[0][kColVideo] = "kept";
    EXPECT_EQ(RefreshVideoListInfo(list, conv, nullptr, true), 1);
    EXPECT_EQ(list.CellText(0, kColVideo), "kept") << "a row is probed once";
    EXPECT_EQ(list.CellText(1, kColInfoMarker), "1");
    EXPECT_EQ(list.jobs.size(), 1u);

    // A row whose file is gone is marked probed and keeps empty columns.
    list.AddRow(videos.str() + "/gone.avi");
    list.rows[2][kColThumbMarker] = "1";
    // Marking the row although the file is gone keeps later passes from trying it again and again.
    EXPECT_EQ(ProbeListRow(2, list, conv, nullptr), 0);
    EXPECT_EQ(list.CellText(2, kColInfoMarker), "1");
    EXPECT_EQ(list.CellText(2, kColVideo), "");
}

// A video without sound says so, also once its row is read back from the stored columns.
TEST_F(VideoListInfoTest, VideoWithoutSoundShowsNoSound)
{
    FakeList list;
    list.AddRow(Clip("silent.avi"));
    list.rows[0][kColThumbMarker] = "1";
    ProbeListRow(0, list, conv, nullptr);
    EXPECT_EQ(list.CellText(0, kColAudio), "No sound");
    EXPECT_TRUE(list.CellText(0, kColVideo).ends_with("160x120"));

    // A file the probe cannot read claims nothing.
    zvtest::TempDir dir;
    zvtest::WriteFile(dir / "broken.avi", std::string(3000, 'x'));
    list.AddRow((dir / "broken.avi").string());
    list.rows[1][kColThumbMarker] = "1";
    ProbeListRow(1, list, conv, nullptr);
    // Empty, not "No sound": a failed probe must stay distinct from a clip known to be silent.
    EXPECT_EQ(list.CellText(1, kColAudio), "");

    VideoInfo back;
    // Parses the stored texts back and formats them again. Silence has to survive the round trip,
    // or a row restored from its columns would lose the notice.
    ASSERT_EQ(GetVideoInfoFromColumns(true, list.CellText(0, kColVideo), list.CellText(0, kColAudio), back), 1);
    EXPECT_EQ(MakeVideoColumns(back, Clip("silent.avi")).audio, "No sound");
}
