/*
 * Runs CRemovableMemory against a temporary folder registered as drive E, and checks both what it
 * returns and what is left on disk. A test builds files in a PC folder, sends them through
 * CopyFileToCard, WriteCardFile, WriteCardFiles or a CardCopyGroup, then lists the card folder and
 * compares contents byte for byte. Faults come in through SetFileOps, which swaps the system calls
 * under the writer, and answers to boxes and prompts come from queues in ScriptedUi. Hidden names
 * count in the listings, so a forgotten temporary fails a test. The last group of tests changes
 * ops several times on one card, so the order of their steps matters.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <iterator>
#include <mutex>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "media/CardUi.h"
#include "media/RemovableMemory.h"
#include "platform/Event.h"
#include "platform/UiBridge.h"
#include "res/strings/StringTable.h"
#include "tests/media/CardFixture.h"
#include "tests/support/TestEnv.h"

using namespace mediatest;
using media::CRemovableMemory;
using R = media::CardCopyResult;
using zvtest::ReadFile;
using zvtest::WriteFile;

namespace {

// Test data whose position can be told from its content. The i / 7 term breaks the 256-byte cycle
// of i * 131: byte 0 is 0 but byte 256 is 36. The whole pattern repeats after 1792 bytes, which
// divides neither 512 nor 32768, so a chunk written twice or swapped with its neighbour changes
// the file.
std::string Bytes(size_t n)
{
    std::string s(n, 0);
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return s;
}

// Records the percentage at each notification and may act on it.
struct Progress : media::ICardProgress {
    // Must be set before a copy starts, since ProgressChanged reads the percentage through it;
    // SetUp does that.
    CRemovableMemory* card = nullptr;
    std::vector<float> seen;
    // Runs inside the copy, between two steps of it. Tests use this to set a stop event or cut the
    // source short at a known point.
    std::function<void(float)> onProgress;
    void ProgressChanged() override
    {
        seen.push_back(card->GetProgressPercent());
        if (onProgress)
            onProgress(seen.back());
    }
};

// The members are destroyed in reverse order, so the card goes before the scripted boxes, the PC
// folder and the drive map it works with, and the progress record goes before the card it points
// to.
class CardWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = sys.Card('E', kGiB, kGiB / 2);
        card.SetDriveSettings(true, 'E');
        // The card counts as ready only after the registered drive has been looked at, so the
        // settings come first, then the poll, then the check. A failed check ends the test before
        // its body runs.
        card.Poll();
        ASSERT_TRUE(card.IsReady());
        progress.card = &card;
    }
    // Builds a request for a name relative to the card's root. With silent false an existing
    // target leads to a question, which takes its answer from ui; with no answer queued the copy
    // is skipped.
    R Copy(const std::string& src, const std::string& name, const platform::Event* stop = nullptr,
           const std::string& append = "", bool silent = false)
    {
        media::CopyToCardRequest request;
        request.source = src;
        request.target = root + "/" + name;
        request.stop = stop;
        request.progress = &progress;
        request.append = append;
        request.overwriteSilently = silent;
        return card.CopyFileToCard(request);
    }

    FakeSystem sys;
    ScriptedUi ui;
    zvtest::TempDir pc;
    std::string root;
    CRemovableMemory card;
    Progress progress;
};

// Fails writes after `limit` bytes with `err`, or the close with `closeErr`; never uses the in-kernel copy.
struct FaultyOps : media::CardFileOps {
    // With the defaults no write fails, so a plain FaultyOps serves as a working card that merely
    // lacks the in-kernel copy.
    size_t limit = SIZE_MAX;
    int err = ENOSPC;
    int closeErr = 0;
    int fsyncErr = 0;
    int syncfsErr = 0;  // the file system flush alone fails
    // Counts over the life of the object, not for one file. Once the limit is reached, a second
    // copy with the same object fails at its first write.
    size_t written = 0;
    ssize_t Write(int fd, const void* data, size_t size) override
    {
        if (written >= limit) {
            errno = err;
            return -1;
        }
        // The write that crosses the limit is cut short and the error comes with the next call, as
        // on a real full disk. With a limit of 100000 and chunks of 32768, three writes pass
        // whole, the fourth takes 1696 bytes and the fifth fails.
        const size_t n = std::min(size, limit - written);
        const ssize_t r = ::write(fd, data, n);
        if (r > 0)
            written += static_cast<size_t>(r);
        return r;
    }
    ssize_t CopyRange(int, int, size_t) override
    {
        // ENOSYS is how a kernel says it lacks the call, and it sends the copy down its
        // read-and-write path.
        errno = ENOSYS;
        return -1;
    }
    int Fsync(int fd) override
    {
        if (fsyncErr) {
            errno = fsyncErr;
            return -1;
        }
        return ::fsync(fd);
    }
    int SyncFileSystem(int fd) override
    {
        // fsyncErr fails both kinds of flush, so falling back from one to the other does not help.
        // syncfsErr leaves Fsync working.
        if (fsyncErr || syncfsErr) {
            errno = fsyncErr ? fsyncErr : syncfsErr;
            return -1;
        }
        return ::syncfs(fd);
    }
    int Close(int fd) override
    {
        ::close(fd);
        // The descriptor is really closed first, so a simulated failure leaks nothing into the
        // later cases.
        if (closeErr) {
            errno = closeErr;
            return -1;
        }
        return 0;
    }
};

}  // namespace

TEST_F(CardWriter, CopiesWithProgressAtEveryWholePercentStep)
{
    // Both ways of moving the bytes must give the same notifications, sizes and file. The second
    // round differs only in its ops and target name.
    for (bool kernelCopy : {true, false}) {
        SCOPED_TRACE(kernelCopy ? "in-kernel copy" : "read and write");
        if (!kernelCopy)
            card.SetFileOps(std::make_shared<FaultyOps>());
        // The record is kept by the fixture, so the first round's values would spoil the count of
        // the second.
        progress.seen.clear();
        const std::string data = Bytes(1000000);  // 32768-byte chunks: 31 of them
        WriteFile(pc / "clip.avi", data);
        const std::string name = kernelCopy ? "Clip one.avi" : "Clip two.avi";
        ASSERT_EQ(Copy((pc / "clip.avi").string(), name), R::Copied);
        EXPECT_EQ(ReadFile(root + "/" + name), data);
        ASSERT_EQ(progress.seen.size(), 32u);  // one a chunk (each grows over 1 point), one final
        // A full chunk is 3.2768 points and the last, 16960 bytes, is 1.696, so each step up to
        // the last chunk exceeds 1 point. The final notification may repeat 100, hence the allowed
        // step of 0 for the last pair.
        for (size_t i = 1; i < progress.seen.size(); ++i)
            EXPECT_GE(progress.seen[i], progress.seen[i - 1] + (i + 1 < progress.seen.size() ? 1.0f : 0.0f));
        EXPECT_FLOAT_EQ(progress.seen.back(), 100.0f);
        EXPECT_FLOAT_EQ(card.GetLastReportedPercent(), 100.0f);
        EXPECT_EQ(card.GetLastWrittenPath(), root + "/" + name);
        // The size of the last chunk, not of the file: 1000000 - 983040 = 16960.
        EXPECT_EQ(card.GetLastWriteSize(), 1000000 - 30 * 32768);
    }
    EXPECT_EQ(Listing(root), (std::vector<std::string>{"Clip one.avi", "Clip two.avi"}));  // no temporary left
}

// A small file goes over in one in-kernel copy (its twenty progress steps would fall within microseconds);
// when that copy is refused, the read-and-write copy moves it whole through its small buffer.
TEST_F(CardWriter, ASmallFileGoesOverInOneCall)
{
    // Counts the in-kernel calls and passes them on to the real one, so the file still arrives.
    struct CountingOps : media::CardFileOps {
        int ranges = 0;
        ssize_t CopyRange(int in, int out, size_t n) override
        {
            ++ranges;
            return CardFileOps::CopyRange(in, out, n);
        }
    };
    const std::string data = Bytes(16 * 1024);  // 512-byte chunks
    WriteFile(pc / "song.mp3", data);
    auto counting = std::make_shared<CountingOps>();
    card.SetFileOps(counting);
    ASSERT_EQ(Copy((pc / "song.mp3").string(), "one.mp3"), R::Copied);
    EXPECT_EQ(ReadFile(root + "/one.mp3"), data);
    // Going by 512-byte chunks would take 32 calls for these 16384 bytes.
    EXPECT_EQ(counting->ranges, 1);
    EXPECT_FLOAT_EQ(progress.seen.back(), 100.0f);

    card.SetFileOps(std::make_shared<FaultyOps>());
    ASSERT_EQ(Copy((pc / "song.mp3").string(), "two.mp3"), R::Copied);
    EXPECT_EQ(ReadFile(root + "/two.mp3"), data);
}

TEST_F(CardWriter, EmptySourceAndAppendedText)
{
    // Zero bytes give no chunk to report on and no size to divide by, yet the copy must still end
    // at 100 percent with one notification. The appended text must arrive even though nothing
    // precedes it.
    WriteFile(pc / "empty.thm", "");
    const std::string trailer = "Name:Podcast: Weekly show";
    ASSERT_EQ(Copy((pc / "empty.thm").string(), "empty.thm", nullptr, trailer), R::Copied);
    EXPECT_EQ(ReadFile(root + "/empty.thm"), trailer);
    EXPECT_FLOAT_EQ(card.GetProgressPercent(), 100.0f);
    EXPECT_EQ(progress.seen.size(), 1u);

    WriteFile(pc / "a.thm", "JPEGDATA");
    // Neither sub nor sub/dir exists yet; the copy creates the folders on the way to its target.
    ASSERT_EQ(Copy((pc / "a.thm").string(), "sub/dir/a.thm", nullptr, trailer), R::Copied);
    EXPECT_EQ(ReadFile(root + "/sub/dir/a.thm"), "JPEGDATA" + trailer);

    // Without progress the percentages stay where they were.
    card.SetProgressPercent(42.0f);
    media::CopyToCardRequest quiet;
    quiet.source = (pc / "a.thm").string();
    quiet.target = root + "/b.thm";
    quiet.folderKind = media::kFolderNone;
    quiet.progress = &progress;
    // This flag alone switches the reporting off: the progress object is still attached, and the
    // 42 set above must survive the copy.
    quiet.reportProgress = false;
    EXPECT_EQ(card.CopyFileToCard(quiet), R::Copied);
    EXPECT_FLOAT_EQ(card.GetProgressPercent(), 42.0f);
}

TEST_F(CardWriter, RefusedSourcesAndTargets)
{
    // The fixtures cover what a path may turn out to be besides a regular file. Nobody writes to
    // the FIFO, so an ordinary blocking open for reading would hang the test here. Taken.mp3 is a
    // folder that a target spelled taken.MP3 must meet, because names on the card are matched
    // without regard to case.
    WriteFile(pc / "ok.mp3", "x");
    ::mkfifo((pc / "fifo.mp3").c_str(), 0600);
    fs::create_directory(pc / "folder.mp3");
    fs::create_directory(root + "/Taken.mp3");
    // The length limit counts the drive-letter form and not the real path of the temporary folder.
    // "E:/sub/" is 7 bytes, so 7 + 249 + 4 = 260 is one too many. The name itself, 253 bytes,
    // would still fit the usual 255-byte limit of a file system, so the refusal comes from the
    // card code.
    struct {
        const char* label;
        std::string source;
        std::string target;
        R result;
    } cases[] = {
        {"empty target", (pc / "ok.mp3").string(), "", R::TargetRefused},
        {"empty source", "", root + "/a.mp3", R::SourceUnreadable},
        {"missing source", (pc / "none.mp3").string(), root + "/a.mp3", R::SourceUnreadable},
        {"folder source", (pc / "folder.mp3").string(), root + "/a.mp3", R::SourceUnreadable},
        {"FIFO source, never blocks", (pc / "fifo.mp3").string(), root + "/a.mp3", R::SourceUnreadable},
        {"folder at the target, any case", (pc / "ok.mp3").string(), root + "/taken.MP3", R::TargetRefused},
        {"target off the card", (pc / "ok.mp3").string(), pc.str() + "/a.mp3", R::TargetRefused},
        {"target leaves the card", (pc / "ok.mp3").string(), root + "/../a.mp3", R::TargetRefused},
        {"target over 259", (pc / "ok.mp3").string(), root + "/sub/" + std::string(249, 'n') + ".mp3",
         R::TargetRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        media::CopyToCardRequest request;
        request.source = c.source;
        request.target = c.target;
        request.folderKind = media::kFolderMusic;
        request.progress = &progress;
        EXPECT_EQ(card.CopyFileToCard(request), c.result);
    }
    // 259 bytes in the form "E:/sub/" + 248 + ".mp3" still fit.
    EXPECT_EQ(Copy((pc / "ok.mp3").string(), "sub/" + std::string(248, 'n') + ".mp3"), R::Copied);
    // A refusal is told by the result alone. No question is asked, and the refused cases leave
    // neither a file nor a temporary.
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(Listing(root), (std::vector<std::string>{"Taken.mp3", "sub"}));

    // A card whose mount went away takes nothing.
    sys.map->Unregister('E');
    // The folder is still there on disk and could be written to; the missing drive registration is
    // what turns the copy away.
    EXPECT_EQ(Copy((pc / "ok.mp3").string(), "late.mp3"), R::TargetRefused);
    EXPECT_FALSE(fs::exists(root + "/late.mp3"));
}

TEST_F(CardWriter, ExistingTargetAnswers)
{
    WriteFile(pc / "new.mp3", "NEW");
    const std::string src = (pc / "new.mp3").string();
    // Every case starts from the same two files, as earlier cases overwrite or add some. Song.MP3
    // differs in case from the requested song.mp3, so a match has to ignore case.
    auto reset = [&] {
        for (auto& n : Listing(root))
            fs::remove_all(root + "/" + n);
        WriteFile(root + "/Song.MP3", "OLD");
        WriteFile(root + "/other.mp3", "OTHER");
        ui.boxes.clear();
        ui.prompts.clear();
    };
    // Box answers are 2 for skip, 6 for overwrite and 7 for rename; in a prompt 1 accepts the text
    // and 2 cancels. A new name that exists already brings a second box, while a new name with a
    // path in it brings the prompt again without a box, which is why that case has three prompts
    // but one box.
    struct Case {
        const char* label;
        std::vector<int> boxes;
        std::vector<ScriptedUi::Prompt> prompts;
        R result;
        std::vector<std::pair<std::string, std::string>> files;  // expected card contents
        size_t boxesShown;
    } cases[] = {
        {"skip", {2}, {}, R::Skipped, {{"Song.MP3", "OLD"}, {"other.mp3", "OTHER"}}, 1},
        {"overwrite keeps the card's spelling", {6}, {}, R::Copied, {{"Song.MP3", "NEW"}, {"other.mp3", "OTHER"}}, 1},
        {"rename",
         {7},
         {{1, "renamed.mp3"}},
         R::Copied,
         {{"Song.MP3", "OLD"}, {"other.mp3", "OTHER"}, {"renamed.mp3", "NEW"}},
         1},
        {"rename cancelled", {7}, {{2, "x.mp3"}}, R::Skipped, {{"Song.MP3", "OLD"}, {"other.mp3", "OTHER"}}, 1},
        {"rename to an existing name, then skip",
         {7, 2},
         {{1, "OTHER.mp3"}},
         R::Skipped,
         {{"Song.MP3", "OLD"}, {"other.mp3", "OTHER"}},
         2},
        {"rename to an existing name, then overwrite",
         {7, 6},
         {{1, "OTHER.mp3"}},
         R::Copied,
         {{"Song.MP3", "OLD"}, {"other.mp3", "NEW"}},
         2},
        {"rename to a path is asked again",
         {7},
         {{1, "../escape.mp3"}, {1, "sub/x.mp3"}, {1, "fine.mp3"}},
         R::Copied,
         {{"Song.MP3", "OLD"}, {"fine.mp3", "NEW"}, {"other.mp3", "OTHER"}},
         1},
        {"no answer at all counts as skip", {}, {}, R::Skipped, {{"Song.MP3", "OLD"}, {"other.mp3", "OTHER"}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        reset();
        // Assigning replaces the whole queue, so an answer one case left unused cannot reach the
        // next.
        ui.boxAnswers.assign(c.boxes.begin(), c.boxes.end());
        ui.promptAnswers.assign(c.prompts.begin(), c.prompts.end());
        EXPECT_EQ(Copy(src, "song.mp3"), c.result);
        std::vector<std::pair<std::string, std::string>> files;
        for (auto& n : Listing(root))
            files.emplace_back(n, ReadFile(root + "/" + n));
        EXPECT_EQ(files, c.files);
        EXPECT_EQ(ui.boxes.size(), c.boxesShown);
        // The box names the file as the card spells it, not as the caller asked for it.
        EXPECT_EQ(ui.boxes.front(), "The file already exists. Overwrite it?\r\n" + root + "/Song.MP3");
        EXPECT_EQ(ui.boxTypes.back(), media::kOverwriteBoxType);
        if (!c.prompts.empty()) {
            // The prompt starts from the card's spelling as well. The recorded form is title, text
            // and maximum length, joined by bars.
            EXPECT_EQ(ui.prompts.front(), "Rename|Song.MP3|260");
        }
    }

    reset();
    EXPECT_EQ(Copy(src, "SONG.mp3", nullptr, "", true), R::Copied);  // silently
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(ReadFile(root + "/Song.MP3"), "NEW");
}

// Names the card's FAT file system refuses are cleaned on the way, for every kind of copy; a name written
// with a decomposed accent meets its composed twin on the card (and the other way round).
TEST_F(CardWriter, NamesAreWrittenAsTheCardTakesThem)
{
    WriteFile(pc / "src.bin", "NEW");
    const std::string src = (pc / "src.bin").string();
    // The same visible name in two encodings: one precomposed character, C3 A9, against a plain e
    // followed by the combining acute accent, CC 81. Compared as bytes they differ, so the card
    // code has to match them by meaning.
    const std::string nfc = "Caf\xC3\xA9.mp3", nfd = "Cafe\xCC\x81.mp3";
    // Each refused character becomes one underscore: in the second case <, >, | and the control
    // byte turn into four in a row. When a twin exists, the card keeps its own spelling and asks
    // once. CC 80 is a grave accent, so that name counts as new and both files stay.
    struct Case {
        const char* label;
        std::string existing;  // on the card before; "" none
        std::string target;
        std::vector<std::string> card;
        size_t questions;
    } cases[] = {
        {"colon and question mark", "", "a:b?.mp3", {"a_b_.mp3"}, 0},
        {"every refused character", "", "x*y\"z<>|\x01.mp3", {"x_y_z____.mp3"}, 0},
        {"decomposed meets composed", nfc, nfd, {nfc}, 1},
        {"composed meets decomposed", nfd, nfc, {nfd}, 1},
        {"decomposed meets composed in upper case", "CAF\xC3\x89.mp3", "cafE\xCC\x81.mp3", {"CAF\xC3\x89.mp3"}, 1},
        {"another accent is another name", nfc, "Cafe\xCC\x80.mp3", {nfc, "Cafe\xCC\x80.mp3"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (auto& n : Listing(root))
            fs::remove_all(root + "/" + n);
        if (!c.existing.empty())
            WriteFile(root + "/" + c.existing, "OLD");
        ui.boxes.clear();
        ui.boxAnswers = {6};  // overwrite
        EXPECT_EQ(Copy(src, c.target), R::Copied);
        // Sorted in a copy because the order in c.card matters: its last entry is the file this
        // copy should have written, and the content check below reads that one.
        std::vector<std::string> expected = c.card;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Listing(root), expected);
        EXPECT_EQ(ui.boxes.size(), c.questions);
        EXPECT_EQ(ReadFile(root + "/" + c.card.back()), "NEW");
    }

    // Save entries too.
    fs::create_directories(root + "/private/wii/title/00010000");
    const std::string payload = "SAVE";
    // The same cleaning applies to a save entry, whose name uses backslashes as separators:
    // a?b*.bin arrives as a_b_.bin.
    EXPECT_EQ(card.WriteCardFile(u"\\00010000\\a?b*.bin", payload.data(), 4, 1, 0, nullptr),
              media::CardWriteResult::Written);
    EXPECT_EQ(ReadFile(root + "/private/wii/title/00010000/a_b_.bin"), payload);
}

TEST_F(CardWriter, StopBeforeAndDuringTheCopy)
{
    const std::string data = Bytes(2000000);
    WriteFile(pc / "v.avi", data);
    WriteFile(root + "/v.avi", "OLD");
    platform::Event stop;
    // An event set before the call stops the copy before a file appears.
    stop.Set();
    EXPECT_EQ(Copy((pc / "v.avi").string(), "new.avi", &stop), R::Stopped);
    EXPECT_FALSE(fs::exists(root + "/new.avi"));
    stop.Reset();
    // Set from within a notification, so the stop falls while the copy is under way, with at least
    // half of the data moved.
    progress.onProgress = [&](float p) {
        if (p >= 50.0f)
            stop.Set();
    };
    EXPECT_EQ(Copy((pc / "v.avi").string(), "v.avi", &stop, "", true), R::Stopped);
    // The bytes go to a temporary and replace the target only at the end, so a stop half way costs
    // the old file nothing.
    EXPECT_EQ(ReadFile(root + "/v.avi"), "OLD");  // the replaced file survives
    EXPECT_EQ(Listing(root), (std::vector<std::string>{"v.avi"}));
    EXPECT_LT(card.GetProgressPercent(), 100.0f);
}

TEST_F(CardWriter, FullOrFailingCardLeavesNoFile)
{
    const std::string data = Bytes(1000000);
    WriteFile(pc / "v.avi", data);
    WriteFile(root + "/v.avi", "OLD");
    // lastWrite is what the last chunk got onto the card before the failure. For 100000 it is
    // 100000 - 98304 = 1696, for 500000 it is 500000 - 491520 = 8480. Failures at the flush or the
    // close come after all the data, so there it is the normal last chunk of 16960. These late
    // errors must count too, as a card may report a lost write no earlier.
    struct Case {
        const char* label;
        size_t limit;
        int err;
        int closeErr;
        int fsyncErr;
        int lastWrite;
    } cases[] = {
        {"card full at byte 100000", 100000, ENOSPC, 0, 0, 100000 - 3 * 32768},
        {"card full at the first byte", 0, ENOSPC, 0, 0, 0},
        {"file limit (EFBIG)", 500000, EFBIG, 0, 0, 500000 - 15 * 32768},
        {"EIO while writing", 40000, EIO, 0, 0, 40000 - 32768},
        {"EIO at close", SIZE_MAX, 0, EIO, 0, 1000000 - 30 * 32768},
        {"failed fsync", SIZE_MAX, 0, 0, EIO, 1000000 - 30 * 32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto ops = std::make_shared<FaultyOps>();
        ops->limit = c.limit;
        ops->err = c.err;
        ops->closeErr = c.closeErr;
        ops->fsyncErr = c.fsyncErr;
        card.SetFileOps(ops);
        EXPECT_EQ(Copy((pc / "v.avi").string(), "v.avi", nullptr, "", true), R::WriteFailed);
        // Checked before the second copy, which sets the value anew.
        EXPECT_EQ(card.GetLastWriteSize(), c.lastWrite);
        // The same failure with no file to replace. Where a byte limit was hit, the counter in ops
        // is already at it, so this copy fails at its first write.
        EXPECT_EQ(Copy((pc / "v.avi").string(), "w.avi"), R::WriteFailed);
        EXPECT_EQ(Listing(root), (std::vector<std::string>{"v.avi"}));
        EXPECT_EQ(ReadFile(root + "/v.avi"), "OLD");
    }
}

// A real copy that the kernel stops at the process's file-size limit.
TEST_F(CardWriter, FileSizeLimitInAChildProcess)
{
    WriteFile(pc / "big.avi", Bytes(300000));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The limit applies to a whole process and cannot be raised again by an ordinary one, so it is
    // set in the child. SIGXFSZ would kill the child at the limit; once ignored, the write fails
    // with EFBIG instead and the copy can clean up. The child leaves through _exit, so it runs
    // none of the parent's exit handlers, and its exit status carries the result.
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl = {100000, 100000};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        media::CopyToCardRequest request;
        request.source = (pc / "big.avi").string();
        request.target = root + "/big.avi";
        ::_exit(static_cast<int>(card.CopyFileToCard(request)));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(R::WriteFailed));
    EXPECT_TRUE(Listing(root).empty());
}

TEST_F(CardWriter, ShrinkingSourceIsAReadFailure)
{
    WriteFile(pc / "v.avi", Bytes(1000000));
    // The first notification cuts the source from 1000000 to 100 bytes, so the next read finds the
    // end of the file long before the size the copy began with. That must not pass for a finished
    // copy.
    progress.onProgress = [&](float) { ::truncate((pc / "v.avi").c_str(), 100); };
    for (bool kernelCopy : {true, false}) {
        SCOPED_TRACE(kernelCopy ? "in-kernel copy" : "read and write");
        // The round before left the source at 100 bytes.
        WriteFile(pc / "v.avi", Bytes(1000000));
        if (!kernelCopy)
            card.SetFileOps(std::make_shared<FaultyOps>());
        EXPECT_EQ(Copy((pc / "v.avi").string(), "v.avi"), R::SourceUnreadable);
        EXPECT_TRUE(Listing(root).empty());
    }
}

// The questions reach the GUI thread through the bridge while a job copies; closing answers Skip.
TEST_F(CardWriter, QuestionsFromAWorkerThroughTheBridge)
{
    WriteFile(pc / "n.mp3", "NEW");
    WriteFile(root + "/n.mp3", "OLD");
    // The wait comes before the join because a question is answered on this thread, and a thread
    // blocked in join could not answer it. The result is written by the worker and read after the
    // join, so it needs no lock.
    auto runOnWorker = [&](R& result) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            result = Copy((pc / "n.mp3").string(), "n.mp3");
            done = true;
        });
        EXPECT_TRUE(zvtest::WaitTill([&] { return done.load(); }, 10000));
        worker.join();
    };
    ui.boxAnswers = {6};
    // A value that neither round expects, so a worker that never stored its result would show.
    R result = R::NoBuffer;
    runOnWorker(result);
    EXPECT_EQ(result, R::Copied);
    EXPECT_EQ(ReadFile(root + "/n.mp3"), "NEW");

    WriteFile(root + "/n.mp3", "OLD");
    ui.boxAnswers = {6};
    // Overwrite is queued, yet closing must answer the question before it reaches the presenter,
    // so the file stays old. The closing state belongs to the process, and without the reset below
    // later questions would be skipped as well.
    platform::UiBridge::BeginClosing();
    runOnWorker(result);
    platform::UiBridge::ResetClosing();
    EXPECT_EQ(result, R::Skipped);
    EXPECT_EQ(ReadFile(root + "/n.mp3"), "OLD");
    EXPECT_EQ(ui.boxes.size(), 1u);  // nothing shown while closing

    media::TextPromptRequest prompt;
    platform::UiBridge::BeginClosing();
    // A prompt asked while closing gives 2, the same value as a cancelled one.
    EXPECT_EQ(media::ShowTextPrompt(prompt), 2);
    platform::UiBridge::ResetClosing();
}

TEST_F(CardWriter, WriteCardFileFromSaveEntries)
{
    const std::string payload = Bytes(5000);
    // Flag 0 makes a folder and flag 1 writes a file. Without a folder argument the entry goes
    // below private/wii/title on the card.
    auto W = [&](const std::u16string& name, int flag, const std::string* folder = nullptr) {
        return card.WriteCardFile(name.c_str(), payload.data(), static_cast<int64_t>(payload.size()), flag, 0,
                                  folder);
    };
    fs::create_directories(root + "/PRIVATE/Wii");
    EXPECT_EQ(W(u"\\00010000\\data", 0), media::CardWriteResult::Written);
    EXPECT_TRUE(fs::is_directory(root + "/PRIVATE/Wii/title/00010000/data"));
    EXPECT_FALSE(fs::exists(root + "/private"));  // the existing folder of another case is used
    // The doubled separator counts as one.
    EXPECT_EQ(W(u"\\00010000\\data\\\\banner.bin", 1), media::CardWriteResult::Written);
    EXPECT_TRUE(ReadFile(root + "/PRIVATE/Wii/title/00010000/data/banner.bin") == payload);
    EXPECT_EQ(card.GetLastWriteSize(), 5000);
    EXPECT_EQ(card.WriteCardFile(u"", payload.data(), 1, 1, 0, nullptr), media::CardWriteResult::EmptyName);

    std::u16string wide(300, u'a');
    // Names that would climb out, name a drive, or lose meaning when cut to bytes. A control
    // character is refused here, whereas a file copy turns it into an underscore. 0x141 must not
    // slip through as 0x41, the letter A.
    const std::u16string refused[] = {
        u"\\..\\..\\escape.bin",
        u"\\a\\..\\..\\x",
        u"\\c:d",
        u"\\ctl\x01.bin",
        u"\\\x0141.bin",  // 0x141 narrows to 'A'
        wide,
        u"\\.",
    };
    for (const auto& name : refused)
        EXPECT_EQ(W(name, 1), media::CardWriteResult::NotCreated);
    // A byte such as E9 held in a signed char widens to FFE9, so units of this form are legitimate
    // and come back as the single byte E9.
    EXPECT_EQ(W(std::u16string(u"\\") + u"\xFFE9t\xFFE9.bin", 1),
              media::CardWriteResult::Written);  // sign-extended bytes pass
    EXPECT_TRUE(fs::exists(root + "/PRIVATE/Wii/title/\xE9t\xE9.bin"));

    auto ops = std::make_shared<FaultyOps>();
    // Of the 5000 bytes 1000 get through. The short file must go away again, not stay under its
    // final name.
    ops->limit = 1000;
    card.SetFileOps(ops);
    EXPECT_EQ(W(u"\\00010000\\short.bin", 1), media::CardWriteResult::ShortWrite);
    EXPECT_EQ(card.GetLastWriteSize(), 1000);
    EXPECT_FALSE(fs::exists(root + "/PRIVATE/Wii/title/00010000/short.bin"));
    EXPECT_EQ(Listing(root + "/PRIVATE/Wii/title/00010000"), (std::vector<std::string>{"data"}));
    // Null brings back the ordinary file operations; the writes below would otherwise still hit
    // the limit.
    card.SetFileOps(nullptr);

    // An explicit PC folder follows the same rules.
    const std::string pcFolder = (pc / "WiiSaves/GAME").string();
    // WiiSaves/GAME does not exist yet, so the writer creates the base folder along with sub.
    EXPECT_EQ(W(u"\\sub", 0, &pcFolder), media::CardWriteResult::Written);
    EXPECT_EQ(W(u"\\sub\\f.bin", 1, &pcFolder), media::CardWriteResult::Written);
    EXPECT_TRUE(ReadFile(pcFolder + "/sub/f.bin") == payload);
    EXPECT_EQ(W(u"\\..\\f.bin", 1, &pcFolder), media::CardWriteResult::NotCreated);
}

// Links planted on the card once let writes land outside it: through a folder of the target path, a group,
// a nested group, a save folder, or the target name itself.
TEST_F(CardWriter, LinksOnTheCardAreNeverFollowed)
{
    const std::string outside = (pc / "outside").string();
    fs::create_directories(outside + "/sub");
    WriteFile(outside + "/victim.jpg", "keep");
    WriteFile(outside + "/sub/victim.bin", "keep");
    // Compared at the end, so any file added, changed or removed behind a link shows, not just the
    // two victims.
    const std::string before = zvtest::TreeSnapshot(outside);
    const std::string src = (pc / "src.jpg").string();
    WriteFile(src, Bytes(3000));

    fs::create_directory_symlink(outside, root + "/Music");
    fs::create_directory_symlink(outside, root + "/Party");
    fs::create_directories(root + "/Trips");
    fs::create_directory_symlink(outside, root + "/Trips/Rome");
    fs::create_symlink(outside + "/victim.jpg", root + "/photo.jpg");
    // The targets cover a link as the direct folder, in another case, above a folder yet to be
    // created, one level down, and as the file name itself.
    const char* copies[] = {"Music/a.mp3",      "music/new/a.mp3",    "Party/victim.jpg", "PARTY/b.jpg",
                            "Trips/Rome/c.jpg", "trips/rome/d/e.jpg", "photo.jpg",        "PHOTO.JPG"};
    for (const char* target : copies) {
        EXPECT_EQ(Copy(src, target, nullptr, "", true), R::TargetRefused) << target;
        // Queued so that a copy which did ask would go ahead and overwrite. The refusal has to
        // come before the question, and the empty box list below confirms that.
        ui.boxAnswers = {6};  // Overwrite, were it asked
        EXPECT_EQ(Copy(src, target), R::TargetRefused) << target;
    }
    EXPECT_TRUE(ui.boxes.empty());

    // One save folder is itself a link; the other is real but holds a file that is a link. The
    // second must refuse that one name and still accept others.
    fs::create_directories(root + "/private/wii/title/00020000");
    fs::create_directory_symlink(outside + "/sub", root + "/private/wii/title/00010000");
    fs::create_symlink(outside + "/sub/victim.bin", root + "/private/wii/title/00020000/banner.bin");
    const std::string payload = Bytes(100);
    auto W = [&](const std::u16string& name, int flag) {
        return card.WriteCardFile(name.c_str(), payload.data(), static_cast<int64_t>(payload.size()), flag, 0,
                                  nullptr);
    };
    using media::CardWriteResult;
    EXPECT_EQ(W(u"\\00010000\\victim.bin", 1), CardWriteResult::NotCreated);
    EXPECT_EQ(W(u"\\00010000\\new.bin", 1), CardWriteResult::NotCreated);
    EXPECT_EQ(W(u"\\00010000\\data", 0), CardWriteResult::NotCreated);
    EXPECT_EQ(W(u"\\00020000\\banner.bin", 1), CardWriteResult::NotCreated);
    EXPECT_EQ(W(u"\\00020000\\BANNER.BIN", 1), CardWriteResult::NotCreated);
    EXPECT_EQ(W(u"\\00020000\\data.bin", 1),
              CardWriteResult::Written);  // a real folder beside them still takes files

    EXPECT_EQ(zvtest::TreeSnapshot(outside), before);
    // The links themselves must survive too: putting a finished file in place by rename would
    // replace the link and leave the outside tree unchanged, so the snapshot would not notice it.
    EXPECT_TRUE(fs::is_symlink(root + "/photo.jpg"));
    EXPECT_TRUE(fs::is_symlink(root + "/private/wii/title/00020000/banner.bin"));
    EXPECT_EQ(Listing(root), (std::vector<std::string>{"Music", "Party", "Trips", "photo.jpg", "private"}));
    EXPECT_EQ(Listing(root + "/private/wii/title/00020000"), (std::vector<std::string>{"banner.bin", "data.bin"}));
}

// A copy killed half way leaves its temporary behind; the next write to that folder removes it, and only
// it: names of another pattern, folders, links and the temporary of a write still going on stay.
// A group copy killed at any moment leaves every file whole, the old or the new one, never torn; the next copy
// into the folder takes away the temporaries the killed one left.
TEST_F(CardWriter, AGroupCopyKilledAnywhereLeavesWholeFiles)
{
    constexpr int kFiles = 8;
    // Two contents of equal size with nothing in common, so a file mixed from both, or cut short,
    // equals neither.
    const std::string a = Bytes(16384), b(16384, 'b');
    WriteFile(pc / "a.mp3", a);
    WriteFile(pc / "b.mp3", b);
    // Odd k writes a to all songs, even k writes b.
    const auto copyAll = [&](int k) {
        media::CardCopyGroup group;
        for (int i = 0; i < kFiles; ++i) {
            media::CopyToCardRequest r;
            r.source = (pc / (k % 2 ? "a.mp3" : "b.mp3")).string();
            r.target = root + "/song" + std::to_string(i) + ".mp3";
            r.overwriteSilently = true;
            r.reportProgress = false;
            r.group = &group;
            if (card.CopyFileToCard(r) != R::Copied)
                return false;
        }
        // In a group the result of the single call is not the last word; the commit gives the
        // final result of the files, so both are checked.
        const auto results = group.Commit();
        return std::all_of(results.begin(), results.end(), [](R r) { return r == R::Copied; });
    };
    // This run does two jobs: it gives every song a first whole content, and its duration sets the
    // range in which the kills are spread.
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(copyAll(1));
    const int micros = static_cast<int>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());

    std::mt19937 rng(34);
    int midCopy = 0;
    // At least 20 rounds, then on to at most 300 while fewer than 5 kills have landed inside a
    // copy. A fixed count might miss the copy on a machine with other timing.
    for (int round = 0; round < 20 || (midCopy < 5 && round < 300); ++round) {
        // The number is drawn from 0 up to 200 microseconds past the measured duration, so kills
        // can fall at any stage and also just after the end.
        ASSERT_TRUE(zvtest::KillDuringStep([&](int k) { copyAll(k); }, round % 3,
                                           std::uniform_int_distribution<int>(0, micros + 200)(rng)))
            << "the child's copy hangs";
        // A leftover temporary is the sign that the kill came in the middle.
        midCopy += zvtest::CountNamesStartingWith(root, ".zv-") > 0 ? 1 : 0;
        for (int i = 0; i < kFiles; ++i) {
            // Songs may differ from each other after a kill, some old and some new; the promise
            // holds for each file by itself.
            const std::string now = ReadFile(root + "/song" + std::to_string(i) + ".mp3");
            ASSERT_TRUE(now == a || now == b)
                << "round " << round << ": song" << i << " torn, " << now.size() << " bytes";
        }
    }
    EXPECT_GT(midCopy, 0) << "no kill landed inside a copy";
    ASSERT_TRUE(copyAll(0));
    EXPECT_EQ(zvtest::CountNamesStartingWith(root, ".zv-"), 0) << "temporaries left after the next copy";
}

TEST_F(CardWriter, StaleTemporariesGoWithTheNextWriteToTheirFolder)
{
    const std::string outside = (pc / "outside").string();
    fs::create_directories(outside);
    WriteFile(outside + "/target", "keep");
    WriteFile(root + "/.zv-AbC123", "stale");
    WriteFile(root + "/.zv-zz0099", "stale");
    // Near misses of the pattern, which is .zv- and exactly six letters or digits: five, seven, a
    // foreign character, a prefix in front, and a hyphen among the six.
    const std::vector<std::string> kept{".zv-AbC12", ".zv-AbC1234", ".zv-AbC12!", "x.zv-AbC123", ".zv-ab-123"};
    for (const std::string& name : kept)
        WriteFile(root + "/" + name, "other");
    // These two names do fit the pattern but belong to a folder and a link, so the kind of entry
    // has to be checked as well as the name.
    fs::create_directory(root + "/.zv-Folder");
    fs::create_symlink(outside + "/target", root + "/.zv-Link00");
    fs::create_directories(root + "/Party");
    WriteFile(root + "/Party/.zv-Zz9876", "elsewhere");

    WriteFile(pc / "a.jpg", "A");
    ASSERT_EQ(Copy((pc / "a.jpg").string(), "a.jpg"), R::Copied);
    std::vector<std::string> expected = kept;
    expected.insert(expected.end(), {".zv-Folder", ".zv-Link00", "Party", "a.jpg"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing(root), expected);
    EXPECT_EQ(ReadFile(outside + "/target"), "keep");
    // Cleaning stays within the folder being written to and does not go down into others.
    EXPECT_EQ(Listing(root + "/Party"), (std::vector<std::string>{".zv-Zz9876"}));

    // Save entries clean their folder the same way.
    fs::create_directories(root + "/private/wii/title/00010000");
    WriteFile(root + "/private/wii/title/00010000/.zv-Q1w2E3", "stale");
    const std::string payload = "save";
    ASSERT_EQ(card.WriteCardFile(u"\\00010000\\data.bin", payload.data(), 4, 1, 0, nullptr),
              media::CardWriteResult::Written);
    EXPECT_EQ(Listing(root + "/private/wii/title/00010000"), (std::vector<std::string>{"data.bin"}));
    // The list is used again below to tell what the two overlapping copies add, so it has to match
    // the card as it stands now.
    expected.push_back("private");
    std::sort(expected.begin(), expected.end());

    // A copy held in the middle of its writes keeps its temporary while another copy cleans the folder.
    struct HeldOps : FaultyOps {
        std::mutex mutex;
        // The thread whose writes are held. A default id matches no running thread, so nobody is
        // held until the worker enters itself.
        std::thread::id held;
        std::atomic<bool> entered{false}, release{false};
        ssize_t Write(int fd, const void* data, size_t size) override
        {
            bool hold = false;
            {
                std::lock_guard lock(mutex);
                hold = std::this_thread::get_id() == held;
            }
            if (hold) {
                // The worker waits before it reaches the base Write, so the byte counter there is
                // not used by both threads at once.
                entered = true;
                while (!release)
                    std::this_thread::yield();
            }
            return FaultyOps::Write(fd, data, size);
        }
    };
    auto ops = std::make_shared<HeldOps>();
    card.SetFileOps(ops);
    WriteFile(pc / "big.avi", Bytes(100000));
    // Starts as a value other than the expected one, so a copy that never finished would show.
    R heldResult = R::Stopped;
    std::thread worker([&] {
        {
            std::lock_guard lock(ops->mutex);
            ops->held = std::this_thread::get_id();
        }
        heldResult = Copy((pc / "big.avi").string(), "big.avi", nullptr, "", true);
    });
    const bool entered = zvtest::WaitTill([&] { return ops->entered.load(); }, 10000);
    // Not an ASSERT: returning early would destroy a running std::thread, which ends the process.
    // The worker is released and joined whatever the wait gave.
    EXPECT_TRUE(entered);
    media::CopyToCardRequest quiet;
    quiet.source = (pc / "a.jpg").string();
    quiet.target = root + "/b.jpg";
    quiet.overwriteSilently = true;
    quiet.reportProgress = false;
    // Writing to the same folder sets off the cleaning while the worker's temporary lies there
    // with a name that fits the pattern.
    EXPECT_EQ(card.CopyFileToCard(quiet), R::Copied);
    // Taken before the release, for afterwards the temporary turns into big.avi.
    const auto during = Listing(root);
    ops->release = true;
    worker.join();
    std::vector<std::string> added;
    // Needs both lists sorted, which Listing and the sort of expected above provide. A dot sorts
    // before a letter, so the temporary comes first of the two.
    std::set_difference(during.begin(), during.end(), expected.begin(), expected.end(), std::back_inserter(added));
    ASSERT_EQ(added.size(), 2u) << "the running copy's temporary was removed";
    EXPECT_EQ(added[0].rfind(".zv-", 0), 0u);
    EXPECT_EQ(added[1], "b.jpg");
    EXPECT_EQ(heldResult, R::Copied);
    EXPECT_EQ(ReadFile(root + "/big.avi"), Bytes(100000));
}

TEST(CardNames, VideoNames)
{
    // The folder part ends at the last slash or backslash and only the last extension goes, so
    // a.b.mpg keeps a.b. A dot in a folder name, as in my.videos, is no extension.
    struct {
        const char* source;
        const char* name;
    } cases[] = {
        {"/home/u/Films/Summer holiday.mpg", "Summer holiday Wii.avi"},
        {"/home/u/clips/intro", "intro Wii.avi"},
        {"/home/u/my.videos/intro", "intro Wii.avi"},
        {"D:\\Films\\a.b.mpg", "a.b Wii.avi"},
        {"", ""},
    };
    std::string out;
    for (const auto& c : cases) {
        CRemovableMemory::MakeCardVideoName(c.source, out);
        EXPECT_EQ(out, c.name) << c.source;
    }
    // The ending " Wii.avi" has 8 bytes, so 251 letters give 259, the longest name allowed. With
    // 252 the result would be 260 and is emptied, although out still held the previous name.
    CRemovableMemory::MakeCardVideoName("/x/" + std::string(251, 't') + ".mpg", out);
    EXPECT_EQ(out.size(), 259u);
    CRemovableMemory::MakeCardVideoName("/x/" + std::string(252, 't') + ".mpg", out);
    EXPECT_EQ(out, "");
}

// Overwrite and Skip once showed blank buttons: their captions were missing from the string table.
TEST(OverwriteBox, EveryButtonHasItsCaption)
{
    const auto style = media::OverwriteBoxStyle(true);
    ASSERT_TRUE(style->hasCaptions);
    // The texts are read through their string table ids, so an id without an entry shows here and
    // not as a blank button.
    const std::vector<std::string> captions{res::LoadString(style->captions[0]), res::LoadString(style->captions[1]),
                                            res::LoadString(style->captions[2]), res::LoadString(style->captions[3])};
    EXPECT_EQ(captions, (std::vector<std::string>{"Overwrite", "Rename", "Skip", "Add To List"}));
}

// Save files written as one batch: all flushed before any is put in place, so a failure leaves the folder
// as it was; a full device puts the finished files in place and tries once more.
TEST_F(CardWriter, BatchOfSaveFilesGoesInPlaceTogether)
{
    using media::CardWriteResult;
    const std::string dir = root + "/private/wii/title/00010000";
    fs::create_directories(dir);
    WriteFile(dir + "/b", "old");
    const std::string payload = Bytes(3000);
    // The entries point into payload, which therefore has to outlive every batch below.
    const std::vector<media::CardBatchFile> files = {{u"\\00010000\\a", payload.data(), 3000},
                                                     {u"\\00010000\\b", payload.data(), 3000},
                                                     {u"\\00010000\\c", payload.data(), 3000}};
    // Holds the files reported as failed, by their index in the list; files that succeed are not
    // reported.
    std::vector<std::pair<size_t, CardWriteResult>> told;
    // goOn is the caller's answer to a failure: true carries on with the remaining files, false
    // ends the batch.
    auto Batch = [&](bool goOn, const std::vector<media::CardBatchFile>& list) {
        told.clear();
        return card.WriteCardFiles(list, 0, nullptr, [&](size_t i, CardWriteResult r) {
            told.emplace_back(i, r);
            return goOn;
        });
    };

    // The flush fails: nothing is put in place, the old file stays, no temporary is left.
    auto failing = std::make_shared<FaultyOps>();
    // Fails the flush of the whole file system and that of each file, so no fallback can succeed.
    failing->fsyncErr = EIO;
    card.SetFileOps(failing);
    EXPECT_EQ(Batch(false, files), CardWriteResult::ShortWrite);
    EXPECT_EQ(told.size(), 1u);
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"b"}));
    EXPECT_EQ(ReadFile(dir + "/b"), "old");
    // Only the file system flush fails (a write-back elsewhere on it): each file is flushed on its own.
    auto elsewhere = std::make_shared<FaultyOps>();
    // With only the common flush failing, the error may concern someone else's data, so flushing
    // each file decides and the batch succeeds.
    elsewhere->syncfsErr = EIO;
    card.SetFileOps(elsewhere);
    EXPECT_EQ(Batch(false, files), CardWriteResult::Written);
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"a", "b", "c"}));
    fs::remove(dir + "/a");
    fs::remove(dir + "/c");
    WriteFile(dir + "/b", "old");

    // The device is full at the third file: the first two go in place, the third is tried again.
    struct FullOnce : FaultyOps {
        int fullAt = 0;  // the write (counted from 1) that finds the device full; -1 every one from the first
        int writes = 0;
        ssize_t Write(int fd, const void* data, size_t size) override
        {
            ++writes;
            // Each 3000-byte file takes one write. With fullAt 3 only the third write fails and
            // the retry, the fourth, passes; with -3 the third and all after it fail, so the retry
            // fails too.
            if (writes == fullAt || (fullAt < 0 && writes >= -fullAt)) {
                errno = ENOSPC;
                return -1;
            }
            return FaultyOps::Write(fd, data, size);
        }
    };
    auto once = std::make_shared<FullOnce>();
    once->fullAt = 3;
    card.SetFileOps(once);
    EXPECT_EQ(Batch(false, files), CardWriteResult::Written);
    // A retry that succeeds is not reported to the caller.
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(ReadFile(dir + "/b") == payload && ReadFile(dir + "/c") == payload);

    // Still full on the retry: the finished files stay in place, the third leaves nothing.
    fs::remove(dir + "/c");
    // The file a is still there from the step before, so the new content of b is what proves that
    // finished files were put in place.
    WriteFile(dir + "/b", "old");
    auto full = std::make_shared<FullOnce>();
    full->fullAt = -3;
    card.SetFileOps(full);
    EXPECT_EQ(Batch(false, files), CardWriteResult::ShortWrite);
    EXPECT_EQ(told, (std::vector<std::pair<size_t, CardWriteResult>>{{2, CardWriteResult::ShortWrite}}));
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(ReadFile(dir + "/b") == payload);
    card.SetFileOps(nullptr);

    // Going on after a refused name: the others arrive.
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::vector<media::CardBatchFile> withBad = files;
    withBad[1].name = u"\\00010000\\..\\x";
    // The batch returns the failure even though the other two files arrived, so the result alone
    // does not tell that nothing was written.
    EXPECT_EQ(Batch(true, withBad), CardWriteResult::NotCreated);
    EXPECT_EQ(told, (std::vector<std::pair<size_t, CardWriteResult>>{{1, CardWriteResult::NotCreated}}));
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"a", "c"}));
}
