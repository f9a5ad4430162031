// The disc as read from a generated .cue/.bin image through libcdio, the disc id, raw reads, and the drive
// queries' failure cases through an in-memory device.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "cdrip/CdDrive.h"
#include "platform/DriveMap.h"
#include "tests/cdrip/CdFixtures.h"
#include "tests/support/TestEnv.h"

using namespace cdrip;

namespace {

// A drive map of registered entries only, in `dir`.
std::shared_ptr<platform::DriveMap> InstallMap(const zvtest::TempDir& dir)
{
    auto map = std::make_shared<platform::DriveMap>(platform::DriveMap::Options{
        (dir / "none-mountinfo").string(), (dir / "none-sys").string(), (dir / "drives.txt").string(), nullptr});
    platform::InstallDriveMap(map);
    return map;
}

struct MapReset {
    ~MapReset() { platform::InstallDriveMap(nullptr); }
};

}  // namespace

TEST(CdDrive, ImageReadsAsDiscWithTracksIdAndRawSectors)
{
    zvtest::TempDir dir;
    MapReset reset;
    auto map = InstallMap(dir);
    // Starts at 150, 15900 and 30000 with the lead-out at 45150: the usual example disc 0B025803.
    const auto cue = zvtest::WriteCdImage(dir.path(), "disc", {{15750}, {14100}, {15150}}, true);
    ASSERT_EQ(map->Register('Y', platform::DriveKind::Image, cue.string()), platform::RegisterResult::Ok);

    CCdDrive drive('Y');
    ASSERT_TRUE(drive.IsOpen());
    ASSERT_EQ(drive.GetTrackCount(), 3);
    const int starts[3] = {150, 15900, 30000};
    const int lengths[3] = {15750, 14100, 15150};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(drive.GetTrack(i).m_nNumber, i + 1);
        EXPECT_EQ(drive.GetTrack(i).m_nStartFrame, starts[i]);
        EXPECT_EQ(drive.GetTrack(i).m_nLengthFrames, lengths[i]);
        EXPECT_TRUE(drive.GetTrack(i).m_bAudio);
    }
    EXPECT_EQ(drive.GetTrack(1).m_csLabel, "Track 02");
    EXPECT_EQ(drive.DiscLengthFrames(), 45001);
    EXPECT_EQ(drive.DiscId(), 0x0B025803u);
    EXPECT_TRUE(drive.HasAudio());
    EXPECT_THROW(drive.GetTrack(3), std::out_of_range);

    // Raw reads land on the track starts (lead-in removed): each begins with its marker sample.
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<uint8_t[]> buf;
        ASSERT_EQ(drive.ReadSectors(starts[i] - 150, 2, buf), 2 * 2352);
        int16_t first;
        std::memcpy(&first, buf.get(), 2);
        EXPECT_EQ(first, 0x5A00 + i + 1);
    }
    // A read that runs past the end of the image fails (the buffer is still handed out); so does a negative one.
    std::unique_ptr<uint8_t[]> buf;
    EXPECT_EQ(drive.ReadSectors(45000 - 1, 2, buf), 0);
    EXPECT_TRUE(buf);
    EXPECT_EQ(drive.ReadSectors(-1, 1, buf), 0);
    EXPECT_EQ(drive.ReadSectors(45000 - 2, 2, buf), 2 * 2352);
    // Images have no audio output.
    EXPECT_FALSE(drive.PlayTrack(1));
}

TEST(CdDrive, MixedModeImageFirstTrackIsDataAndUnpairedCueIsNoDrive)
{
    zvtest::TempDir dir;
    MapReset reset;
    auto map = InstallMap(dir);
    const auto cue = zvtest::WriteCdImage(dir.path(), "mixed", {{300, false}, {150}, {75}});
    ASSERT_EQ(map->Register('X', platform::DriveKind::Image, cue.string()), platform::RegisterResult::Ok);
    CCdDrive drive('X');
    ASSERT_EQ(drive.GetTrackCount(), 3);
    EXPECT_FALSE(drive.GetTrack(0).m_bAudio);
    EXPECT_TRUE(drive.GetTrack(1).m_bAudio);
    EXPECT_FALSE(drive.HasAudio());

    // A sheet reads the file it names; a sheet of one file that is not there, the .bin of its own name.
    zvtest::WriteFile(dir / "named.cue", "FILE \"mixed.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    ASSERT_EQ(map->Register('V', platform::DriveKind::Image, (dir / "named.cue").string()),
              platform::RegisterResult::Ok);
    EXPECT_EQ(CCdDrive('V').GetTrack(0).m_nLengthFrames, 525);
    const std::string renamed = "FILE \"Old Name.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    zvtest::WriteFile(dir / "mixed-renamed.cue", renamed);
    std::filesystem::copy_file(dir / "mixed.bin", dir / "mixed-renamed.bin");
    zvtest::WriteFile(dir / "lonely.cue", renamed);
    ASSERT_EQ(map->Register('V', platform::DriveKind::Image, (dir / "mixed-renamed.cue").string()),
              platform::RegisterResult::Ok);
    EXPECT_EQ(CCdDrive('V').GetTrackCount(), 1);
    ASSERT_EQ(map->Register('W', platform::DriveKind::Image, (dir / "lonely.cue").string()),
              platform::RegisterResult::Ok);
    EXPECT_EQ(CdDevicePathOf('W'), "");
    CCdDrive none('W');
    EXPECT_FALSE(none.IsOpen());
    EXPECT_EQ(none.GetTrackCount(), 0);
    EXPECT_FALSE(none.HasAudio());
    CCdDrive unknown('Q');
    EXPECT_EQ(unknown.GetTrackCount(), 0);
}

// A sheet of more TRACK statements than a CD holds opens as no drive, whether it is given itself or found by
// libcdio beside the .bin it belongs to (libcdio's reader overruns its track table); 99 tracks still open.
TEST(CdDrive, SheetWithMoreTracksThanACdHoldsIsNoDrive)
{
    zvtest::TempDir dir;
    const std::string bin(2352 * 200, '\0');
    auto sheet = [&](const std::string& name, int tracks, const char* gap) {
        zvtest::WriteFile(dir / (name + ".bin"), bin);
        std::string text = "FILE \"" + name + ".bin\" BINARY\n";
        for (int i = 1; i <= tracks; ++i)
            text += std::string(gap) + "TRACK" + gap + "01" + gap + "AUDIO\r\n" + gap + "INDEX 01 00:00:00\r\n";
        zvtest::WriteFile(dir / (name + ".cue"), text);
        return (dir / name).string();
    };
    EXPECT_TRUE(OpenCdDevice(sheet("full", 99, "  ") + ".cue"));
    for (const auto& base : {sheet("spaces", 100, " "), sheet("tabs", 150, "\t")}) {
        SCOPED_TRACE(base);
        EXPECT_FALSE(OpenCdDevice(base + ".cue"));
        EXPECT_FALSE(LibcdioDevice::Open(base + ".bin"));
    }
}

namespace {

// A disc described by hand, as the drive's track list reading describes one.
class HandDisc : public CCdDisc {
public:
    using CCdDisc::AddTrack;
    using CCdDisc::SetDiscLength;
};

}  // namespace

TEST(CdDrive, DiscIdCountsWholeSecondsOfLeadOutAndFirstTrack)
{
    struct Case {
        std::vector<int> starts;
        int discLength;  // lead-out - first + 1
        uint32_t id;
    };
    const Case cases[] = {
        {{150, 15900, 30000}, 45001, 0x0B025803},
        // Lead-out 74 frames past a whole second (974 = 12 s + 74): 12 - 2 = 10 s, not 825 / 75 = 11.
        {{150}, 825, (2u << 24) | (10u << 8) | 1},
        // First track not on a whole second: 182 / 75 = 2; lead-out 182 + 7500 - 1 = 7681 -> 102 - 2 = 100 s.
        {{182}, 7500, (2u << 24) | (100u << 8) | 1},
    };
    for (const Case& c : cases) {
        HandDisc disc;
        for (size_t i = 0; i < c.starts.size(); ++i) {
            CCdTrack t;
            t.m_nNumber = static_cast<int>(i) + 1;
            t.m_nStartFrame = c.starts[i];
            disc.AddTrack(t);
        }
        disc.SetDiscLength(c.discLength);
        EXPECT_EQ(disc.ComputeDiscId(), c.id) << c.discLength;
        EXPECT_EQ(disc.DiscId(), c.id);
    }
}

TEST(CdDrive, DeviceAnswersAreCappedAndFailuresCountZero)
{
    auto dev = std::make_unique<zvtest::FakeCdDevice>();
    for (int i = 0; i < 120; ++i)
        dev->tracks.push_back({150 + i * 75, 75, true});
    CCdDrive many('Z', std::move(dev));
    EXPECT_EQ(many.GetTrackCount(), 99);

    auto broken = std::make_unique<zvtest::FakeCdDevice>();
    broken->tracks = {{150, 300, true}};
    broken->failRead = [](int, int, int) { return true; };
    CCdDrive drive('Z', std::move(broken));
    std::unique_ptr<uint8_t[]> buf;
    EXPECT_EQ(drive.ReadSectors(0, 10, buf), 0);
    EXPECT_TRUE(buf) << "a failed read still hands out its buffer";

    CCdDrive empty('Z', nullptr);
    EXPECT_EQ(empty.GetTrackCount(), 0);
    EXPECT_FALSE(empty.Stop());
    EXPECT_FALSE(empty.PlayTrack(1));
    EXPECT_EQ(empty.ReadSectors(0, 1, buf), 0);
}
