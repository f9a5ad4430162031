// The rip job: names cut to the limits or skipped, and whole runs over a generated .cue/.bin image: every track
// in order, the card going away, a stop in the middle of a track, and a track the ripper refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "cdrip/AudioEncoder.h"
#include "cdrip/CdDrive.h"
#include "cdrip/RipJob.h"
#include "cdrip/Ripper.h"
#include "platform/DriveMap.h"
#include "platform/Event.h"
#include "tests/cdrip/CdFixtures.h"
#include "tests/support/TestEnv.h"

using namespace cdrip;
namespace fs = std::filesystem;

namespace {

// Encodes nothing: one byte a chunk.
class NullEncoder : public CAudioEncoder {
public:
    int IsValid() override { return 1; }
    int Init(const CAudioTag&, uint32_t& samples, uint32_t& size) override
    {
        samples = 2304;
        size = 256;
        return 0;
    }
    int Finish(uint8_t*, uint32_t& n) override
    {
        n = 0;
        return 0;
    }
    int Close() override { return 0; }
    int EncodeChunk(uint32_t, const int16_t*, uint8_t* b, uint32_t& n) override
    {
        b[0] = 0;
        n = 1;
        return 0;
    }
    int GetVersion(int&, int&, int&, int&) override { return 0; }
    int GetHomePage(std::string&) override { return 0; }
    std::string GetName() override { return "null"; }
    std::string GetExtension() override { return "mp3"; }
};

// Records what the job tells; the card stays for `cardTracks` checks, a stop is set when `stopAt` is shown.
class RecordingHost : public IRipJobHost {
public:
    void ClearRipStatus() override
    {
        std::lock_guard<std::mutex> g(lock);
        ++clears;
    }
    void ShowRipTrack(const std::string& fileName) override
    {
        std::lock_guard<std::mutex> g(lock);
        if (shown.empty() || shown.back() != fileName)
            shown.push_back(fileName);
        if (!stopAt.empty() && fileName.find(stopAt) != std::string::npos && stop)
            stop->Set();
    }
    void ShowRipProgress(float percent) override
    {
        std::lock_guard<std::mutex> g(lock);
        lastPercent = percent;
    }
    bool RipCardStillThere() override { return cardChecks++ < cardTracks; }
    void ReportRipFailure() override { ++failures; }

    std::mutex lock;
    int clears = 0, failures = 0, cardChecks = 0, cardTracks = 1000;
    std::vector<std::string> shown;
    float lastPercent = -1;
    std::string stopAt;
    platform::Event* stop = nullptr;
};

class RipJobOnImage : public ::testing::Test {
protected:
    // A drive over an image of `tracks` registered on Y.
    void Open(const std::vector<zvtest::ImageTrack>& tracks, bool sparse = false)
    {
        map = std::make_shared<platform::DriveMap>(platform::DriveMap::Options{
            (work / "mi").string(), (work / "sys").string(), (work / "drives.txt").string(), nullptr});
        platform::InstallDriveMap(map);
        const auto cue = zvtest::WriteCdImage(work.path(), "disc", tracks, sparse);
        ASSERT_EQ(map->Register('Y', platform::DriveKind::Image, cue.string()), platform::RegisterResult::Ok);
        drive = std::make_unique<CCdDrive>('Y');
        platform::InstallDriveMap(nullptr);
        ASSERT_EQ(drive->GetTrackCount(), static_cast<int>(tracks.size()));
    }
    RipJobSettings Settings(std::vector<int> trackNumbers)
    {
        RipJobSettings s;
        s.tracks = std::move(trackNumbers);
        s.artist = "Band";
        s.album = "Songs";
        s.destination = (work / "out").string();
        fs::create_directories(s.destination);
        return s;
    }

    zvtest::TempDir work;
    std::shared_ptr<platform::DriveMap> map;
    std::unique_ptr<CCdDrive> drive;
    NullEncoder enc;
    CCdRipper ripper;
    RecordingHost host;
    platform::Event stop;
};

}  // namespace

// The name's length test (bytes, the card's folder in its "X:/..." form) and the real limits after it.
TEST(RipJob, LongNamesAreCutToTheLimitsOrSkipped)
{
    NullEncoder enc;
    struct Case {
        size_t destination;  // bytes of the destination (PC) or of its card form
        bool card;
        std::string artist, album;
        size_t title;
        NextTrack result;
        size_t titleAfter;
    };
    const Case cases[] = {
        // 200 + "/" + "Album - Artist - " (17) + 60 = 278: cut by 28 so that the test holds exactly 250.
        {200, false, "", "", 60, NextTrack::Shortened, 32},
        {200, false, "", "", 30, NextTrack::Started, 30},
        // Nothing of the title would be left.
        {240, false, "", "", 5, NextTrack::Skipped, 5},
        // On the card the whole path keeps within 259 bytes: "E:" + "/" + folder (103) + "/" + name (115 + title).
        {2, true, std::string(50, 'a'), std::string(50, 'b'), 100, NextTrack::Shortened, 37},
        // The folder alone leaves no room on the card.
        {2, true, std::string(120, 'a'), std::string(120, 'b'), 1, NextTrack::Skipped, 1},
    };
    for (const Case& c : cases) {
        zvtest::TempDir dir;
        RipJobSettings s;
        s.tracks = {1};
        s.artist = c.artist;
        s.album = c.album;
        s.destination = dir.str();
        if (c.card) {
            s.cardForm = "E:" + std::string(c.destination - 2, 'x');
            s.toCard = true;
        } else {
            s.destination += "/" + std::string(c.destination - s.destination.size() - 1, 'd');
            ASSERT_EQ(s.destination.size(), c.destination);
        }
        auto dev = std::make_unique<zvtest::FakeCdDevice>();
        dev->tracks = {{150, 75, true}};
        CCdDrive drive('Z', std::move(dev));
        drive.GetTrack(0).m_csLabel = std::string(c.title, 't');
        CCdRipper ripper;
        CRipJob job(&drive, &enc, s);
        EXPECT_EQ(job.StartNextTrack(ripper), c.result) << c.destination;
        // The drive keeps the shortened title.
        EXPECT_EQ(drive.GetTrack(0).m_csLabel.size(), c.titleAfter) << c.destination;
        if (c.result == NextTrack::Skipped) {
            EXPECT_EQ(ripper.State(), RIPSTATE_NEW);
            EXPECT_EQ(job.OutputPath(), "");
            continue;
        }
        ASSERT_TRUE(zvtest::WaitTill([&] { return ripper.State() >= RIPSTATE_CREATE_FAILED; }));
        EXPECT_EQ(ripper.State(), RIPSTATE_DONE);
        EXPECT_TRUE(fs::exists(job.OutputPath())) << job.OutputPath();
        if (c.card) {
            EXPECT_EQ(s.cardForm.size() + job.OutputPath().size() - s.destination.size(), 259u);
        }
        EXPECT_EQ(job.StartNextTrack(ripper), NextTrack::NoneLeft);
    }
}

TEST_F(RipJobOnImage, EveryTrackInOrderIntoNamedFiles)
{
    ASSERT_NO_FATAL_FAILURE(Open({{75}, {300, false}, {150}}));
    drive->GetTrack(2).m_csLabel = "Third";
    CRipJob job(drive.get(), &enc, Settings({3, 1}));
    const RipJobOutcome out = job.Run(ripper, host, stop);
    EXPECT_FALSE(out.failed || out.shortened || out.skipped || out.wroteCard);
    EXPECT_EQ(zvtest::FilesUnder(work / "out"),
              (std::vector<std::string>{"Band - Songs/Band - Songs - 01 - Track 01.MP3",
                                        "Band - Songs/Band - Songs - 03 - Third.MP3"}));
    EXPECT_EQ(host.shown,
              (std::vector<std::string>{"Band - Songs - 03 - Third.MP3", "Band - Songs - 01 - Track 01.MP3"}));
    // Each track and the last look for one more.
    EXPECT_EQ(host.clears, 3);
    EXPECT_EQ(host.failures, 0);
    EXPECT_EQ(host.cardChecks, 0);
}

TEST_F(RipJobOnImage, TheCardGoingAwayEndsTheJobAsFailed)
{
    ASSERT_NO_FATAL_FAILURE(Open({{75}, {75}}));
    RipJobSettings s = Settings({1, 2});
    s.toCard = true;
    s.cardForm = "E:/MUSIC";
    host.cardTracks = 1;
    CRipJob job(drive.get(), &enc, s);
    const RipJobOutcome out = job.Run(ripper, host, stop);
    EXPECT_TRUE(out.failed);
    EXPECT_TRUE(out.wroteCard);
    EXPECT_EQ(host.failures, 1);
    EXPECT_EQ(zvtest::FilesUnder(work / "out"),
              std::vector<std::string>{"Band - Songs/Band - Songs - 01 - Track 01.MP3"});
}

TEST_F(RipJobOnImage, AStopInATrackLeavesNoPartOfItAndKeepsEarlierFiles)
{
    // A long second track, so the stop lands while it is ripped.
    ASSERT_NO_FATAL_FAILURE(Open({{75}, {75 * 300}}, true));
    const fs::path earlier = work / "out" / "Band - Songs" / "Band - Songs - 02 - Track 02.MP3";
    zvtest::WriteFile(earlier, "an earlier rip");
    host.stopAt = "02 - Track 02";
    host.stop = &stop;
    CRipJob job(drive.get(), &enc, Settings({1, 2}));
    const RipJobOutcome out = job.Run(ripper, host, stop);
    EXPECT_FALSE(out.failed);
    EXPECT_EQ(host.failures, 0);
    EXPECT_NE(ripper.State(), RIPSTATE_DONE);
    EXPECT_EQ(zvtest::FilesUnder(work / "out"),
              (std::vector<std::string>{"Band - Songs/Band - Songs - 01 - Track 01.MP3",
                                        "Band - Songs/Band - Songs - 02 - Track 02.MP3"}));
    EXPECT_EQ(zvtest::ReadFile(earlier), "an earlier rip");
}

TEST_F(RipJobOnImage, RefusedAndSkippedTracks)
{
    ASSERT_NO_FATAL_FAILURE(Open({{75}, {75}}));
    // Names that cannot fit the card are skipped, and the job goes on to the next track.
    RipJobSettings s = Settings({1, 2});
    s.toCard = true;
    s.cardForm = "E:" + std::string(150, 'x');
    s.album = std::string(60, 'a');
    CRipJob skipping(drive.get(), &enc, s);
    RipJobOutcome out = skipping.Run(ripper, host, stop);
    EXPECT_TRUE(out.skipped);
    EXPECT_FALSE(out.failed || out.wroteCard);
    EXPECT_EQ(host.clears, 3);
    EXPECT_EQ(host.failures, 0);
    EXPECT_TRUE(zvtest::FilesUnder(work / "out").empty());

    // No encoder: the ripper refuses, the job fails at once.
    RecordingHost refusedHost;
    CRipJob refused(drive.get(), nullptr, Settings({2, 1}));
    out = refused.Run(ripper, refusedHost, stop);
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(refusedHost.failures, 1);
    EXPECT_EQ(refusedHost.clears, 1);
    // A track the disc does not have fails alike.
    RecordingHost missingHost;
    CRipJob missing(drive.get(), &enc, Settings({7}));
    EXPECT_TRUE(missing.Run(ripper, missingHost, stop).failed);
}
