// The ripper: real MP3 files from a generated image through the real plug-in (decoded by ffmpeg), chunking
// through a recording encoder, and every way a track can end without a file.
#include <gtest/gtest.h>

#include <QProcess>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "cdrip/AudioEncoder.h"
#include "cdrip/CdDrive.h"
#include "cdrip/Ripper.h"
#include "platform/DriveMap.h"
#include "tests/cdrip/CdFixtures.h"
#include "tests/support/TestEnv.h"

using namespace cdrip;
namespace fs = std::filesystem;

namespace {

// Path under the test build folder, so the plug-in has to be built into Plugins before the tests
// that load it can run.
std::string RealPlugin() { return (zvtest::BuildDir() / "Plugins" / "lame_enc.so").string(); }

// Polls for at most 60 seconds. The test relies on the order of the state values:
// RIPSTATE_CREATE_FAILED and all values above it count as final, so a new running state has to
// sort below it. On a timeout the state of that moment is returned and the caller's comparison
// fails instead of the test hanging.
int WaitFinal(CCdRipper& r)
{
    zvtest::WaitTill([&] { return r.State() >= RIPSTATE_CREATE_FAILED; }, 60000);
    return r.State();
}

// Entries of `dir` (names), hidden ones included.
std::vector<std::string> Names(const fs::path& dir)
{
    std::vector<std::string> out;
    std::error_code ec;
    // The error_code overload turns a missing folder into an empty list instead of an exception,
    // so a check for "no files" holds whether or not the folder was ever created.
    for (const auto& e : fs::directory_iterator(dir, ec))
        out.push_back(e.path().filename().string());
    // Directory iteration has no fixed order; sorting lets callers compare with a literal list.
    std::sort(out.begin(), out.end());
    return out;
}

// Measures the real playing time by decoding the whole file rather than trusting a header; -1
// stands for a failed decode and can't come near an expected length.
double DecodedSeconds(const fs::path& mp3)
{
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-i", QString::fromStdString(mp3.string()), "-f", "s16le", "-ac", "2", "-ar",
                       "44100", "-"});
    p.waitForFinished(60000);
    if (p.exitCode() != 0)
        return -1;
    // Each stereo frame of 16-bit samples takes 4 bytes, so 352,800 bytes of output are 352,800 /
    // 176,400 = 2.0 seconds.
    return static_cast<double>(p.readAllStandardOutput().size()) / (44100.0 * 4);
}

// Builds a drive over a scripted device. The last argument of `fail` is used by the tests as the
// zero-based number of the read call, and returning true makes that read fail.
std::unique_ptr<CCdDrive> FakeDrive(std::vector<zvtest::FakeCdDevice::Track> tracks,
                                    std::function<bool(int, int, int)> fail = {})
{
    auto dev = std::make_unique<zvtest::FakeCdDevice>();
    dev->tracks = std::move(tracks);
    dev->failRead = std::move(fail);
    // The drive takes ownership of the device, so everything has to be set on it before this line.
    return std::make_unique<CCdDrive>('Z', std::move(dev));
}

// Records the chunk sizes it is given; `initResult` other than 0 refuses the stream.
class RecordingEncoder : public CAudioEncoder {
public:
    // Counted in single samples over both channels: 2304 samples of 2 bytes make a 4608-byte
    // chunk.
    uint32_t chunk = 2304;
    int initResult = 0;
    int encodeResult = 0;
    std::vector<uint32_t> chunks;
    bool closed = false;
    int IsValid() override { return 1; }
    int Init(const CAudioTag&, uint32_t& samples, uint32_t& size) override
    {
        samples = chunk;
        size = 64 + 128;
        return initResult;
    }
    // Writes a fixed trailer, so a test can see from the file's last bytes that the final flush
    // came after every chunk.
    int Finish(uint8_t* b, uint32_t& n) override
    {
        std::memcpy(b, "END", 3);
        n = 3;
        return 0;
    }
    int Close() override
    {
        closed = true;
        return 0;
    }
    // Puts out one byte per call whatever the input size, so the length of the file tells how many
    // chunks were encoded. The size is recorded before the result is returned, so a refused chunk
    // is in the list too.
    int EncodeChunk(uint32_t samples, const int16_t*, uint8_t* b, uint32_t& n) override
    {
        chunks.push_back(samples);
        b[0] = 'x';
        n = 1;
        return encodeResult;
    }
    int GetVersion(int&, int&, int&, int&) override { return 0; }
    int GetHomePage(std::string&) override { return 0; }
    std::string GetName() override { return "rec"; }
    std::string GetExtension() override { return "mp3"; }
};

// Passes through to the real file operations unless a switch is set, so one class serves the
// failing and the normal cases.
class FailingOps : public IRipFileOps {
public:
    bool failWrite = false, failSync = false;
    ssize_t Write(int fd, const void* d, size_t n) override
    {
        // Reports half the count and writes nothing: a request for 100 bytes is told as 50. This
        // is a short write, not an error of -1, so the ripper has to compare the count with what
        // it asked for.
        return failWrite ? static_cast<ssize_t>(n / 2) : IRipFileOps::Write(fd, d, n);
    }
    int Sync(int fd) override { return failSync ? -1 : IRipFileOps::Sync(fd); }
};

}  // namespace

TEST(Ripper, ImageTracksBecomeTaggedMp3sOfTheTracksLength)
{
    zvtest::TempDir dir;
    auto map = std::make_shared<platform::DriveMap>(platform::DriveMap::Options{
        (dir / "mi").string(), (dir / "sys").string(), (dir / "drives.txt").string(), nullptr});
    // The drive looks its letter up in the installed map, so the map has to be in place before the
    // drive is constructed.
    platform::InstallDriveMap(map);
    // 2 s and 3.4 s tones: 150 and 255 frames (the second not a multiple of 150).
    const auto cue = zvtest::WriteCdImage(dir.path(), "tones", {{150}, {255}});
    ASSERT_EQ(map->Register('Y', platform::DriveKind::Image, cue.string()), platform::RegisterResult::Ok);
    CCdDrive drive('Y');
    // The map is process-wide and would otherwise leak into later tests. The drive has found its
    // image by now; the track count and the reads below work without the map.
    platform::InstallDriveMap(nullptr);
    ASSERT_EQ(drive.GetTrackCount(), 2);
    drive.SetArtist("Artist");
    drive.SetAlbum("Album");
    drive.SetYear("2024");
    drive.SetGenre("Rock");
    // Tracks are indexed from 0 here but numbered from 1 in Start, so this labels track 2. Track 1
    // keeps its default label, "Track 01".
    drive.GetTrack(1).m_csLabel = "Second";
    CLameEncoder enc(RealPlugin());
    ASSERT_TRUE(enc.IsValid());
    // One ripper does both tracks in turn, which also checks that a finished rip leaves it ready
    // for the next.
    CCdRipper ripper;
    struct Case {
        int track, vbr;
        double seconds;
    };
    // A CD plays 75 frames a second, so 150 frames last 2.0 seconds and 255 last 3.4. The first
    // case uses constant and the second variable bit rate.
    for (const Case c : {Case{1, 0, 2.0}, Case{2, 1, 3.4}}) {
        // The "out" folder does not exist yet; the ripper has to create it.
        const fs::path out = dir / "out" / ("t" + std::to_string(c.track) + ".MP3");
        ASSERT_EQ(ripper.Start(c.track, &drive, &enc, out.string(), 128, c.vbr), 1);
        ASSERT_EQ(WaitFinal(ripper), RIPSTATE_DONE);
        // Progress is told in thousandths, so a complete track reads 1000 and not 100.
        EXPECT_FLOAT_EQ(ripper.Progress(), 1000.0f);
        const double seconds = DecodedSeconds(out);
        // The tolerance allows for encoder padding: 0.06 seconds are 2646 sample frames, a little
        // over two MP3 frames of 1152.
        EXPECT_NEAR(seconds, c.seconds, 0.06) << c.track;
        const std::string bytes = zvtest::ReadFile(out);
        ASSERT_GT(bytes.size(), 128u);
        // An ID3v1 tag is the last 128 bytes of the file, with fixed-width fields at fixed
        // offsets.
        const std::string tag = bytes.substr(bytes.size() - 128);
        EXPECT_EQ(tag.substr(0, 3), "TAG");
        // The title field is 30 bytes wide and filled up with NULs: "Track 01" needs 22 of them,
        // "Second" 24.
        EXPECT_EQ(tag.substr(3, 30),
                  std::string(c.track == 1 ? "Track 01" : "Second").append(30 - (c.track == 1 ? 8 : 6), '\0'));
        EXPECT_EQ(tag.substr(33, 6), std::string("Artist"));
        EXPECT_EQ(tag.substr(93, 4), "2024");
        // ID3v1.1 keeps the track number in the last byte of the comment field, just before the
        // genre byte.
        EXPECT_EQ(static_cast<int>(tag[126]), c.track);
        // 17 is the ID3v1 genre index of Rock, set on the drive above.
        EXPECT_EQ(static_cast<unsigned char>(tag[127]), 17);
        // The variable-rate file starts with the LAME tag frame that replaced its placeholder.
        if (c.vbr)
            EXPECT_TRUE(bytes.find("Xing") < 64 || bytes.find("Info") < 64);
        else
            EXPECT_EQ(bytes.find("Xing"), std::string::npos);
        const auto perms = fs::status(out).permissions();
        EXPECT_NE(perms & fs::perms::owner_read, fs::perms::none);
        EXPECT_NE(perms & fs::perms::group_read, fs::perms::none) << "not left at mkstemp's 0600";
    }
    // The exact list also proves that no temporary file stays beside the finished ones.
    EXPECT_EQ(Names(dir / "out"), (std::vector<std::string>{"t1.MP3", "t2.MP3"}));
}

TEST(Ripper, ChunksFollowTheEncodersSizeWithCarryOver)
{
    zvtest::TempDir dir;
    // 352,800-byte reads with 4608-byte chunks leave 2592 bytes, completed by the next read.
    auto drive = FakeDrive({{150, 320, true}});
    RecordingEncoder enc;
    CCdRipper ripper;
    ASSERT_EQ(ripper.Start(1, drive.get(), &enc, (dir / "a.MP3").string(), 128, 0), 1);
    ASSERT_EQ(WaitFinal(ripper), RIPSTATE_DONE);
    // 320 sectors of 2352 bytes are 752,640 bytes, which take more than two reads of 150 sectors,
    // so bytes are carried over more than once.
    const uint64_t total = 320ull * 2352;
    uint64_t sum = 0;
    for (uint32_t c : enc.chunks)
        sum += c * 2ull;
    EXPECT_EQ(sum, total);
    // All full chunks but the last (the rest of the track).
    for (size_t i = 0; i + 1 < enc.chunks.size(); ++i)
        EXPECT_EQ(enc.chunks[i], 2304u);
    // 752,640 is 163 full chunks of 4608 bytes and a rest of 1536, so the last chunk has 768
    // samples.
    EXPECT_EQ(enc.chunks.back(), (total % 4608) / 2);
    // The 164 chunks give 164 times 'x', then the trailer from Finish, in that order.
    EXPECT_EQ(zvtest::ReadFile(dir / "a.MP3"), std::string(enc.chunks.size(), 'x') + "END");
    auto* dev = drive.get();
    (void)dev;
}

TEST(Ripper, EveryFailureLeavesNoFileBehind)
{
    struct Case {
        const char* what;
        std::function<bool(int, int, int)> fail;
        int initResult, encodeResult;
        bool failWrite, failSync;
        int state;
    };
    // Each row breaks one step and leaves the others working, so the final state can be put down
    // to that step alone.
    const Case cases[] = {
        {"first read fails", [](int, int, int call) { return call == 0; }, 0, 0, false, false, RIPSTATE_READ_FAILED},
        {"later read fails", [](int, int, int call) { return call == 1; }, 0, 0, false, false, RIPSTATE_READ_FAILED},
        {"encoder refuses", {}, 2, 0, false, false, RIPSTATE_INIT_FAILED},
        {"encode error", {}, 0, 5, false, false, RIPSTATE_WRITE_FAILED},
        {"short write", {}, 0, 0, true, false, RIPSTATE_WRITE_FAILED},
        {"fsync fails", {}, 0, 0, false, true, RIPSTATE_WRITE_FAILED},
    };
    for (const Case& c : cases) {
        zvtest::TempDir dir;
        zvtest::WriteFile(dir / "keep.MP3", "earlier rip");
        // 400 sectors need more than one read, so the row that fails call 1 does so after audio
        // has already been delivered.
        auto drive = FakeDrive({{150, 400, true}}, c.fail);
        RecordingEncoder enc;
        enc.initResult = c.initResult;
        enc.encodeResult = c.encodeResult;
        auto ops = std::make_shared<FailingOps>();
        ops->failWrite = c.failWrite;
        ops->failSync = c.failSync;
        CCdRipper ripper;
        ripper.SetFileOps(ops);
        // Start returns 1 even for the rows that fail at once: it only accepts the job, and the
        // failure is told later through State.
        ASSERT_EQ(ripper.Start(1, drive.get(), &enc, (dir / "sub" / "x.MP3").string(), 128, 1), 1);
        EXPECT_EQ(WaitFinal(ripper), c.state) << c.what;
        EXPECT_EQ(Names(dir / "sub"), std::vector<std::string>{}) << c.what;
        // The cleanup may remove only the ripper's own output, never a file that was there before.
        EXPECT_EQ(zvtest::ReadFile(dir / "keep.MP3"), "earlier rip");
    }
    // A file in the way of the folder: the output cannot be created.
    zvtest::TempDir dir;
    zvtest::WriteFile(dir / "sub", "a file");
    auto drive = FakeDrive({{150, 10, true}});
    RecordingEncoder enc;
    CCdRipper ripper;
    ASSERT_EQ(ripper.Start(1, drive.get(), &enc, (dir / "sub" / "x.MP3").string(), 128, 0), 1);
    EXPECT_EQ(WaitFinal(ripper), RIPSTATE_CREATE_FAILED);
    // Returns 0 where a plain file holds the name, while the next line makes two missing levels in
    // one call and returns 1.
    EXPECT_EQ(CreateDirectoryRecursive((dir / "sub").string()), 0);
    EXPECT_EQ(CreateDirectoryRecursive((dir / "a" / "b").string()), 1);
    // Refused starts leave the state alone.
    EXPECT_EQ(ripper.Start(0, drive.get(), &enc, "x", 128, 0), 0);
    // The fake disc has one track, so 0 and 2 lie just outside the valid range on either side.
    EXPECT_EQ(ripper.Start(2, drive.get(), &enc, "x", 128, 0), 0);
    EXPECT_EQ(ripper.Start(1, drive.get(), nullptr, "x", 128, 0), 0);
    EXPECT_EQ(ripper.Start(1, drive.get(), &enc, "", 128, 0), 0);
    EXPECT_EQ(ripper.State(), RIPSTATE_CREATE_FAILED);
}

TEST(Ripper, AbortWhileTheQueueIsFullEndsBothThreadsWithoutAFile)
{
    zvtest::TempDir dir;
    // The encoder blocks until released, so the reader fills its queue of 10 reads.
    auto drive = FakeDrive({{150, 150 * 40, true}});
    class SlowEncoder : public RecordingEncoder {
    public:
        // Atomic because the test thread sets it while the ripper's encoding thread polls it.
        std::atomic<bool> release{false};
        int EncodeChunk(uint32_t s, const int16_t* p, uint8_t* b, uint32_t& n) override
        {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return RecordingEncoder::EncodeChunk(s, p, b, n);
        }
    } enc;
    CCdRipper ripper;
    ASSERT_EQ(ripper.Start(1, drive.get(), &enc, (dir / "x.MP3").string(), 128, 0), 1);
    auto* dev = static_cast<zvtest::FakeCdDevice*>(nullptr);
    (void)dev;
    ASSERT_TRUE(zvtest::WaitTill([&] { return ripper.State() == RIPSTATE_ENCODING; }, 10000));
    // Abort has to return while the encoder is still blocked, since the release comes only after
    // it; an Abort that waited for the threads would hang here.
    ripper.Abort();
    enc.release = true;
    EXPECT_EQ(WaitFinal(ripper), RIPSTATE_CANCELLED);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{});
    // A cancelled rip must still close the encoder stream, or the next Start on the same encoder
    // would find it open.
    EXPECT_TRUE(enc.closed);
    // The next track on the same ripper starts afresh.
    ASSERT_EQ(ripper.Start(1, drive.get(), &enc, (dir / "y.MP3").string(), 128, 0), 1);
    ripper.Abort();
    EXPECT_EQ(WaitFinal(ripper), RIPSTATE_CANCELLED);
}
