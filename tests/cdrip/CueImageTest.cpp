// CD images whose sheet names several files (one a track, or a track split over two), PREGAP gaps, and the
// sheets that are refused, read as the program reads them: a .cue registered as an image drive.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "cdrip/CdDrive.h"
#include "platform/DriveMap.h"
#include "tests/cdrip/CdFixtures.h"
#include "tests/support/TestEnv.h"

using namespace cdrip;
namespace fs = std::filesystem;

namespace {

class CueImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        map = std::make_shared<platform::DriveMap>(platform::DriveMap::Options{
            (dir / "none-mountinfo").string(), (dir / "none-sys").string(), (dir / "drives.txt").string(), nullptr});
        platform::InstallDriveMap(map);
    }
    void TearDown() override { platform::InstallDriveMap(nullptr); }

    // The drive of the sheet `text` written as <dir>/<name>.
    std::unique_ptr<CCdDrive> Drive(const std::string& text, const std::string& name = "disc.cue")
    {
        zvtest::WriteFile(dir / name, text);
        EXPECT_EQ(map->Register('Y', platform::DriveKind::Image, (dir / name).string()),
                  platform::RegisterResult::Ok);
        return std::make_unique<CCdDrive>('Y');
    }
    std::vector<int> Starts(const CCdDrive& d)
    {
        std::vector<int> out;
        for (const CCdTrack& t : d.Tracks())
            out.push_back(t.m_nStartFrame);
        return out;
    }
    std::vector<int> Lengths(const CCdDrive& d)
    {
        std::vector<int> out;
        for (const CCdTrack& t : d.Tracks())
            out.push_back(t.m_nLengthFrames);
        return out;
    }

    zvtest::TempDir dir;
    std::shared_ptr<platform::DriveMap> map;
};

// `frames` CD frames of `track` from its frame `from`, each sample pair marking its track and frame: the left
// sample track * 1000 + frame, the right its complement.
std::string Marked(int track, int from, int frames)
{
    std::string pcm;
    for (int f = from; f < from + frames; ++f)
        for (int s = 0; s < 588; ++s) {
            const auto mark = static_cast<uint16_t>(track * 1000 + f);
            const uint16_t pair[2] = {mark, static_cast<uint16_t>(~mark)};
            pcm.append(reinterpret_cast<const char*>(pair), sizeof pair);
        }
    return pcm;
}

// Whether a read of one frame at `lsn` gives `expect`: track * 1000 + frame for a frame of a track's tone, 0
// for silence, -1 for a failed read.
bool ReadsAs(CCdDrive& drive, int lsn, int expect)
{
    std::unique_ptr<uint8_t[]> buf;
    if (drive.ReadSectors(lsn, 1, buf) != 2352)
        return expect == -1;
    if (expect <= 0)
        return expect == 0 && std::all_of(buf.get(), buf.get() + 2352, [](uint8_t b) { return b == 0; });
    return std::memcmp(buf.get(), Marked(expect / 1000, expect % 1000, 1).data(), 2352) == 0;
}

std::string Swapped(std::string pcm)
{
    for (size_t i = 0; i + 1 < pcm.size(); i += 2)
        std::swap(pcm[i], pcm[i + 1]);
    return pcm;
}

}  // namespace

// The "separate files" layout: a raw file, a WAVE file named by a Windows path in another letter case, and
// a big-endian raw file after a generated gap. Each track starts where the files before it end, and reads
// run across the files.
TEST_F(CueImage, OneFilePerTrackStartsAfterTheFilesBeforeItAndReadsAcrossThem)
{
    zvtest::WriteFile(dir / "01 One.bin", Marked(1, 0, 100));
    zvtest::WriteFile(dir / "02 Two.wav", zvtest::WavFile(Marked(2, 0, 80)));
    zvtest::WriteFile(dir / "03 Three.raw", Swapped(Marked(3, 0, 50)));
    auto drive = Drive(
        "REM GENRE Rock\r\nPERFORMER \"Someone\"\r\nTITLE \"Album\"\r\n"
        "FILE \"01 One.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n    INDEX 01 00:00:00\r\n"
        "FILE \"C:\\Rips\\02 TWO.WAV\" WAVE\r\n  TRACK 02 AUDIO\r\n    INDEX 01 00:00:00\r\n"
        "FILE \"03 Three.raw\" MOTOROLA\r\n  TRACK 03 AUDIO\r\n    PREGAP 00:00:30\r\n    INDEX 01 00:00:00\r\n");
    ASSERT_EQ(drive->GetTrackCount(), 3);
    EXPECT_EQ(Starts(*drive), (std::vector<int>{150, 250, 360}));
    EXPECT_EQ(Lengths(*drive), (std::vector<int>{100, 110, 50}));
    EXPECT_EQ(drive->DiscLengthFrames(), 261);
    EXPECT_TRUE(drive->HasAudio());

    const std::pair<int, int> reads[] = {{0, 1000}, {99, 1099},  {100, 2000}, {179, 2079}, {180, 0},
                                         {209, 0},  {210, 3000}, {259, 3049}, {260, -1},   {-1, -1}};
    for (const auto& [lsn, frame] : reads)
        EXPECT_TRUE(ReadsAs(*drive, lsn, frame)) << "lsn " << lsn << " is not " << frame;
    // One read over the end of a file gets both files' frames in order.
    std::unique_ptr<uint8_t[]> buf;
    ASSERT_EQ(drive->ReadSectors(98, 4, buf), 4 * 2352);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.get()), 4 * 2352), Marked(1, 98, 2) + Marked(2, 0, 2));
    EXPECT_EQ(drive->ReadSectors(258, 3, buf), 0) << "a read past the last file's end";
}

// Where the gaps of a sheet go: a PREGAP (silence no file holds) before track 1 or mid-file, a track split
// with its INDEX 00 in one file and INDEX 01 in the next, a first track whose INDEX 00 holds a hidden track;
// and a WAVE file named as raw, whose header is no audio.
TEST_F(CueImage, GapsAndSplitTracksCountInTheStarts)
{
    zvtest::WriteFile(dir / "a.bin", Marked(1, 0, 100));
    zvtest::WriteFile(dir / "b.bin", Marked(2, 0, 100));
    zvtest::WriteFile(dir / "b.wav", zvtest::WavFile(Marked(2, 0, 100)));
    const std::string a = "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n";
    const std::string b = "FILE \"b.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n";
    struct Case {
        const char* name;
        std::string sheet;
        std::vector<int> starts, lengths;
        std::vector<std::pair<int, int>> reads;  // lsn, what ReadsAs expects
    };
    const Case cases[] = {
        {"pregap before track 1",
         a + "    PREGAP 00:02:00\n    INDEX 01 00:00:00\n" + b,
         {300, 400},
         {100, 100},
         {{0, 0}, {149, 0}, {150, 1000}, {249, 1099}, {250, 2000}}},
        {"index 00 and 01 in two files",
         a + "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 00 00:01:00\nFILE \"b.bin\" BINARY\n"
             "    INDEX 01 00:00:00\n",
         {150, 250},
         {100, 100},
         {{74, 1074}, {75, 1075}, {99, 1099}, {100, 2000}, {199, 2099}, {200, -1}}},
        {"hidden track in index 00",
         a + "    INDEX 00 00:00:00\n    INDEX 01 00:01:00\n" + b,
         {225, 250},
         {25, 100},
         {{0, 1000}, {75, 1075}, {100, 2000}}},
        {"a WAVE file the sheet calls BINARY",
         a + "    INDEX 01 00:00:00\nFILE \"b.wav\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n",
         {150, 250},
         {100, 100},
         {{99, 1099}, {100, 2000}, {199, 2099}}},
        {"pregap inside one file",
         a + "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    PREGAP 00:00:10\n    INDEX 01 00:01:00\n",
         {150, 235},
         {85, 25},
         {{74, 1074}, {75, 0}, {84, 0}, {85, 1075}, {109, 1099}, {110, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto drive = Drive(c.sheet);
        EXPECT_EQ(Starts(*drive), c.starts);
        EXPECT_EQ(Lengths(*drive), c.lengths);
        for (const auto& [lsn, frame] : c.reads)
            EXPECT_TRUE(ReadsAs(*drive, lsn, frame)) << "lsn " << lsn << " is not " << frame;
    }
}

// A sheet whose files are not all there and readable as CD audio is no drive; the names it gives are looked
// up in its own folder only.
TEST_F(CueImage, SheetsThatCannotBeReadWholeAreNoDrive)
{
    fs::create_directories(dir / "sheets");
    zvtest::WriteFile(dir / "a.bin", Marked(1, 0, 100));
    zvtest::WriteFile(dir / "sheets/a.wav", zvtest::WavFile(Marked(1, 0, 10), 48000));
    zvtest::WriteFile(dir / "sheets/mono.wav", zvtest::WavFile(Marked(1, 0, 10), 44100, 1));
    zvtest::WriteFile(dir / "sheets/short.bin", Marked(1, 0, 10));
    zvtest::WriteFile(dir / "sheets/a.mp3", "ID3");
    ASSERT_EQ(::symlink((dir / "a.bin").c_str(), (dir / "sheets/link.bin").c_str()), 0);
    const std::string track = "\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    const std::pair<const char*, std::string> cases[] = {
        {"a file beside the sheet's folder", "FILE \"../a.bin\" BINARY" + track},
        {"an absolute path", "FILE \"" + (dir / "a.bin").string() + "\" BINARY" + track},
        {"a link out of the folder", "FILE \"link.bin\" BINARY" + track},
        {"a missing file", "FILE \"gone.bin\" BINARY" + track},
        {"the sheet itself", "FILE \"disc.cue\" BINARY" + track},
        {"MP3", "FILE \"a.mp3\" MP3" + track},
        {"WAVE at 48 kHz", "FILE \"a.wav\" WAVE" + track},
        {"mono WAVE", "FILE \"mono.wav\" WAVE" + track},
        {"an index past the file's end",
         "FILE \"short.bin\" BINARY" + track + "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n"},
        {"a track without index 01", "FILE \"short.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n"},
        {"an index going back", "FILE \"short.bin\" BINARY" + track +
                                    "  TRACK 02 AUDIO\n    INDEX 01 00:00:05\n"
                                    "  TRACK 03 AUDIO\n    INDEX 01 00:00:02\n"},
        {"a track before any file", "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\nFILE \"short.bin\" BINARY\n"},
        {"a malformed time", "FILE \"short.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:60:00\n"},
        {"no track", "FILE \"short.bin\" BINARY\n"},
    };
    for (const auto& [name, sheet] : cases) {
        SCOPED_TRACE(name);
        auto drive = Drive(sheet, "sheets/disc.cue");
        EXPECT_EQ(drive->GetTrackCount(), 0);
        EXPECT_EQ(CdDevicePathOf('Y'), "");
    }
    // The same sheet with its file beside it reads.
    EXPECT_EQ(Drive("FILE \"short.bin\" BINARY" + track, "sheets/disc.cue")->GetTrackCount(), 1);
}
