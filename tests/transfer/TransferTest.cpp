/*
 * Runs the transfer job end to end with a temporary folder standing as card E, a real converter,
 * scripted message boxes and a recording window, then checks what landed on the card, what the
 * user was told and what the window was asked to do. The job types are registered and the sample
 * media made once for the suite; before each test the card is polled until ready. A typical test
 * copies samples into its own PC folder, builds a request, starts the job and pumps the GUI thread
 * until the job has let go. The last two suites need no job: they check the name helpers and the
 * move between file systems directly.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <thread>

#include "core/Jobs.h"
#include "core/Settings.h"
#include "convert/ConvertArgs.h"
#include "convert/EncodeSettingsFill.h"
#include "media/TransferFiles.h"
#include "platform/UiBridge.h"
#include "tests/convert/MediaTools.h"
#include "tests/media/CardFixture.h"
#include "tests/support/TestEnv.h"
#include "tests/transfer/TransferFixture.h"

using namespace transfertest;
using namespace mediatest;
using media::CTransfer;
using media::TransferRequest;
using zvtest::ReadFile;
using zvtest::WriteFile;
namespace fs = std::filesystem;

namespace {

// The size is compared first because the subtraction is unsigned: a tail longer than the string
// would wrap to a huge offset and compare() would throw.
bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Card writes fail once `armed`, after running `onFail` (which may take the card away).
struct FailingOps : media::CardFileOps {
    // One shot: the first write after arming fails and disarms it, so what follows on the card
    // works again. Arm it before the job starts.
    std::atomic<bool> armed{false};
    std::function<void()> onFail;
    int err = EIO;
    bool Fail()
    {
        // exchange() tests and clears in one step, so a single call takes the failure. Write and
        // CopyRange share the flag, so whichever way the copy moves its bytes, its first attempt
        // is the one that fails.
        if (!armed.exchange(false))
            return false;
        if (onFail)
            onFail();
        // Set after onFail, because the file system calls in there may change errno themselves and
        // the copy must see the chosen error.
        errno = err;
        return true;
    }
    ssize_t Write(int fd, const void* d, size_t n) override { return Fail() ? -1 : CardFileOps::Write(fd, d, n); }
    ssize_t CopyRange(int in, int out, size_t n) override { return Fail() ? -1 : CardFileOps::CopyRange(in, out, n); }
};

// The fixture for tests that need a job. It owns a whole working set of parts, so a test may swap
// the card's file operations, script answers or cancel without touching the next one; the sample
// media are what the tests share.
class Transfer : public ::testing::Test {
protected:
    // The samples are encoded once since that takes far longer than copying them. The 40 seconds
    // are the length of long.avi, the file the cancel tests stop in the middle of its conversion.
    static void SetUpTestSuite()
    {
        CTransfer::RegisterJobs();
        s_media = new zvtest::TempDir;
        transfertest::MakeSampleMedia(*s_media, 40);
    }
    static void TearDownTestSuite() { delete s_media; }
    static std::string Media(const std::string& name) { return (*s_media / name).string(); }

    // The data folder is a temporary one apart from the PC folder, so a test can tell leftovers of
    // the job (it must end empty) from the user's own files.
    void SetUp() override
    {
        root = sys.Card('E', kGiB, kGiB / 2);
        card.SetDriveSettings(true, 'E');
        card.Poll();
        ASSERT_TRUE(card.IsReady());
        transfer.SetDataFolder(data.str());
        pcFolder = pc.str();
    }
    // The closing state is reached through a static call and so outlives the fixture; it is reset
    // so that no test hands it to the next.
    void TearDown() override { platform::UiBridge::ResetClosing(); }

    // A copy of a shared media file in this test's own PC folder.
    std::string Pc(const std::string& name, const std::string& as = "")
    {
        // copy_file throws when the target exists, so a test can take each name once. A loop over
        // cases needs either new names or a check that the copy is already there.
        const fs::path to = pc / (as.empty() ? name : as);
        fs::copy_file(Media(name), to);
        return to.string();
    }
    // An item's number is its position in `paths`. It comes back as the row in the window's
    // "deselect" records: the first file of tab 0 is recorded as "deselect 0 0" and its path.
    TransferRequest Request(int tab, const std::vector<std::string>& paths)
    {
        TransferRequest r;
        r.tab = tab;
        for (size_t i = 0; i < paths.size(); ++i)
            r.items.push_back(media::ItemForFile(paths[i], static_cast<int>(i)));
        return r;
    }
    // Runs one job to its end. The count of finished jobs is read before the start and compared
    // with >, so a test can call this several times. An ASSERT in here leaves just this function,
    // not the test that called it.
    void Run(int argument, TransferRequest r, CTransfer* with = nullptr)
    {
        CTransfer& t = with ? *with : transfer;
        const int before = window.finished.load();
        ASSERT_TRUE(t.Start(argument, std::move(r), THREAD_PRIORITY_HIGHEST));
        // Both conditions are needed: the end is posted by the job itself, and the busy slot may
        // still be taken at that moment. A second Run started then could be refused.
        ASSERT_TRUE(WaitTill([&] { return window.finished.load() > before && !window.busy.IsTaken(); }));
        // The thread may outlive its report of the end for a moment; files and recorded calls are
        // looked at after it has let go. The events it left for the GUI thread are then delivered.
        WaitTill([&] { return RunningJobsOf(&t) == 0; });
        QCoreApplication::processEvents();
    }
    std::vector<std::string> Card() { return Listing(root); }

    // The order of these members matters. `converter` reads the path of `data` in its initializer,
    // and `library`, `window`, `converter` and `transfer` hold on to members declared above them.
    // Destruction runs in reverse, so `transfer` goes before the parts it works with.
    FakeSystem sys;
    ScriptedUi ui;
    zvtest::TempDir pc, data;
    std::string root, pcFolder;
    media::CRemovableMemory card;
    LibraryWindow libWindow;
    media::CMediaLibrary library{libWindow, card};
    Window window{card};
    convert::ConverterRunner runner{convert::ConverterRunner::FindConverter("")};
    convert::VideoConverter converter{runner, window, data.str(), ""};
    CTransfer transfer{window, card, library, converter};
    // Set for the whole suite by SetUpTestSuite. Tests take copies through Pc() and leave these
    // originals unchanged, since later tests read them too.
    static inline zvtest::TempDir* s_media = nullptr;
};

}  // namespace

TEST_F(Transfer, VideoIsConvertedOntoTheCardWithItsTitledThumbnail)
{
    const std::string src = Pc("clip.avi");
    const std::string before = ReadFile(src);
    Run(0, Request(0, {src}));

    // The converted name is the source's stem with " Wii" added, and the thumbnail has the same
    // stem with .thm.
    EXPECT_EQ(Card(), (std::vector<std::string>{"clip Wii.avi", "clip Wii.thm"}));
    auto probe = convtest::Probe(root + "/clip Wii.avi");
    EXPECT_EQ(probe["v.codec_name"], "mjpeg");
    EXPECT_EQ(probe["a.codec_name"], "pcm_s16le");
    // A .thm file is a JPEG with plain text after its last byte. The text is "Name:" and the card
    // file's stem; a video in a single part has no "of" count in it.
    const std::string thm = ReadFile(root + "/clip Wii.thm");
    EXPECT_TRUE(EndsWith(thm, "Name:clip Wii"));
    EXPECT_EQ(thm.substr(0, 2), "\xFF\xD8") << "the JPEG comes first";
    EXPECT_TRUE(convtest::Entries(data.path()).empty()) << "temporary files are deleted";
    EXPECT_EQ(ReadFile(src), before);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_FALSE(window.progressSeen.empty());
    // The bar has to end full: the last value reported counts, whatever the steps of conversion
    // and copy before it were.
    EXPECT_FLOAT_EQ(window.progressSeen.back(), 100.0f);
    const auto calls = window.Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "deselect 0 0 " + src), calls.end());
    EXPECT_EQ(calls.back(), "relist");
    EXPECT_FALSE(transfer.IsTransferRunning());
    EXPECT_EQ(transfer.ConvertedFile(), "");
}

TEST_F(Transfer, UnprobedVideoIsDescribedByItsThumbnailRunNotByAProbe)
{
    // A converter that logs the arguments of each run.
    const std::string log = (pc / "runs").string();
    const std::string logging = (pc / "ffmpeg").string();
    // The script appends its arguments as one line and then becomes the real converter through
    // exec, so exit code and signals are the converter's own. "$*" joins the arguments with single
    // spaces, which is why the expected text below is joined the same way.
    WriteFile(logging, "#!/bin/sh\necho \"$*\" >> '" + log + "'\nexec '" + runner.Program() + "' \"$@\"\n");
    fs::permissions(logging, fs::perms::owner_all);
    convert::ConverterRunner loggingRunner(logging);
    convert::VideoConverter conv(loggingRunner, window, data.str(), "");
    CTransfer t(window, card, library, conv);
    t.SetDataFolder(data.str());

    const std::string src = Pc("clip.avi");
    Run(0, Request(0, {src}), &t);
    EXPECT_EQ(Card(), (std::vector<std::string>{"clip Wii.avi", "clip Wii.thm"}));
    std::vector<std::string> runs;
    {
        std::istringstream in(ReadFile(log));
        for (std::string line; std::getline(in, line);)
            runs.push_back(line);
    }
    ASSERT_EQ(runs.size(), 2u) << "a thumbnail and a conversion, no probe";
    // The thumbnail run is known by its -frames:v argument, so the test does not depend on which
    // of the two runs was logged first.
    const std::string& conversion = runs[0].find("-frames:v") == std::string::npos ? runs[0] : runs[1];

    // The conversion's arguments are those a probe of the source gives.
    convert::VideoInfo probed;
    // The reference: the same source is probed here, and its settings go through the same fill and
    // argument builder as the job's. If the thumbnail run had described the video differently, the
    // two command lines would part.
    converter.ProbeVideoInfo(src, nullptr, probed);
    convert::VideoEncodeSettings r;
    convert::FillEncodeSettings(r, src, "", convert::EncodePanelSnapshot{}, probed);
    std::vector<std::string> args =
        convert::BuildConvertArgs(r, convert::PlanParts(r, false)[0], "clip", "", "/x.avi");
    // The output is the last argument and cannot be predicted, so it is dropped from the
    // comparison. The check at the end requires that a temporary name in the data folder follows
    // directly, with no extra argument between.
    args.pop_back();  // the output: a temporary name
    std::string expected;
    for (const std::string& a : args)
        expected += (expected.empty() ? "" : " ") + a;
    EXPECT_EQ(conversion.substr(0, expected.size()), expected);
    EXPECT_EQ(conversion.substr(expected.size()).rfind(" " + data.str() + "/.zvpart-", 0), 0u) << conversion;
}

TEST_F(Transfer, EveryPartGetsTheFirstPartsThumbnailWithItsOwnTrailer)
{
    // Parts of 7 seconds cut the 8 second clip in two: 7 seconds and the remaining 1. The panel's
    // trim values state the full length of 8.
    converter.SetPartSeconds(7);
    TransferRequest r = Request(0, {Pc("clip.avi")});
    r.panel.trimLength = r.panel.trimEnd = 8;
    Run(0, std::move(r));
    EXPECT_EQ(Card(),
              (std::vector<std::string>{"clip Wii 1.avi", "clip Wii 1.thm", "clip Wii 2.avi", "clip Wii 2.thm"}));
    const std::string first = ReadFile(root + "/clip Wii 1.thm");
    ASSERT_TRUE(EndsWith(first, "Name:clip Wii 1 of 2"));
    // Cutting the known trailer off the first thumbnail leaves the bare picture. The second file
    // must be exactly those bytes with its own trailer, which shows that the picture is not
    // replaced by one from the second part.
    const std::string picture = first.substr(0, first.size() - std::string("Name:clip Wii 1 of 2").size());
    EXPECT_EQ(ReadFile(root + "/clip Wii 2.thm"), picture + "Name:clip Wii 2 of 2");
    EXPECT_TRUE(convtest::Entries(data.path()).empty());
}

TEST_F(Transfer, CopyUnchangedKeepsNamesAndUsesThePcThumbnail)
{
    const std::string a = Pc("clip.avi", "first.avi");
    const std::string b = Pc("clip.avi", "second.avi");
    // The thumbnail beside the source has its extension in capitals and is still found; on the
    // card it becomes .thm. second.avi has none beside it, and none is made for it.
    WriteFile(pc / "first.THM", "JPEGDATA");
    TransferRequest r = Request(0, {a, b});
    r.copyWithoutConverting = true;
    Run(0, std::move(r));
    EXPECT_EQ(Card(), (std::vector<std::string>{"first.avi", "first.thm", "second.avi"}));
    EXPECT_EQ(ReadFile(root + "/first.avi"), ReadFile(a));
    // The thumbnail's bytes are taken over as they are and the trailer is appended. No " Wii"
    // appears in it because the video keeps its own name in this mode.
    EXPECT_EQ(ReadFile(root + "/first.thm"), "JPEGDATAName:first");
    EXPECT_TRUE(fs::exists(a) && fs::exists(b)) << "sources stay";
}

TEST_F(Transfer, VobIsRefusedAndTheOthersGoOn)
{
    // The content is an ordinary AVI, so it is the extension that gets the file refused, in
    // capitals as well.
    const std::string vob = Pc("clip.avi", "movie.VOB");
    const std::string avi = Pc("clip.avi");
    TransferRequest r = Request(0, {vob, avi});
    r.copyWithoutConverting = true;
    Run(0, std::move(r));
    ASSERT_EQ(ui.boxes.size(), 1u) << "copied unchanged or converted, a VOB never goes to the card";
    EXPECT_EQ(Card(), (std::vector<std::string>{"clip.avi"}));
    ui.boxes.clear();

    // The card still holds clip.avi from the first run. The conversion writes "clip Wii.avi", so
    // no overwrite question is asked and the single box is the refusal.
    Run(0, Request(0, {vob, avi}));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_NE(ui.boxes[0].find("can't copy this VOB"), std::string::npos);
    EXPECT_TRUE(fs::exists(root + "/clip Wii.avi"));
}

TEST_F(Transfer, ExistingCardVideoAnsweredOverwriteRenameOrSkip)
{
    struct Case {
        int answer;
        std::vector<std::string> card;
        bool replaced;
    };
    // The answers are the numbers of the Yes, No and Cancel buttons. 6 replaces the old video, 7
    // keeps it and writes under the name typed in the prompt, 2 leaves this video out. `replaced`
    // tells whether the old "clip Wii.avi" may have changed.
    const Case cases[] = {
        {6, {"clip Wii.avi", "clip Wii.thm"}, true},
        {7, {"clip Wii.avi", "other.avi", "other.thm"}, false},
        {2, {"clip Wii.avi"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        fs::remove_all(root);
        fs::create_directories(root);
        // A short text in place of a video: if it reads back as "OLD" afterwards, the file was not
        // touched.
        WriteFile(root + "/clip Wii.avi", "OLD");
        ui.boxes.clear();
        ui.boxAnswers = {c.answer};
        ui.promptAnswers = {{platform::IDOK, "other.avi"}};
        const std::string src = (pc / "clip.avi").string();
        // The PC copies stay from one case to the next, and Pc() would throw on a name that
        // exists, so they are made in the first round and reused.
        if (!fs::exists(src))
            Pc("clip.avi");
        const std::string second = fs::exists(pc / "one.avi") ? (pc / "one.avi").string() : Pc("clip.avi", "one.avi");
        Run(0, Request(0, {src, second}));
        // The second video meets no existing file and is converted in every case. For answer 7 the
        // sorted list is clip Wii.avi, one Wii.avi, one Wii.thm, other.avi, other.thm.
        std::vector<std::string> expected = c.card;
        expected.insert(expected.end(), {"one Wii.avi", "one Wii.thm"});
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Card(), expected) << "a skipped video does not end the walk";
        EXPECT_EQ(ReadFile(root + "/clip Wii.avi") != "OLD", c.replaced);
        ASSERT_FALSE(ui.boxes.empty());
        EXPECT_NE(ui.boxes[0].find("Overwrite it?"), std::string::npos);
        EXPECT_EQ(ui.boxTypes[0], media::kOverwriteBoxType);
        if (c.answer == 7) {
            // Renaming changes the names of the files on the card; the title in the trailer stays
            // the one made from the converted file.
            EXPECT_TRUE(EndsWith(ReadFile(root + "/other.thm"), "Name:clip Wii"));
        }
        EXPECT_TRUE(convtest::Entries(data.path()).empty());
    }
}

TEST_F(Transfer, CancelMidConversionLeavesNothingBehind)
{
    const std::string src = Pc("long.avi");
    window.onProgress = nullptr;
    std::atomic<bool> stopped{false};
    // Two videos are queued, so the empty card checked below also proves that a stop ends the
    // whole walk and does not just pass on to the second file.
    ASSERT_TRUE(transfer.Start(0, Request(0, {src, Pc("clip.avi")}), THREAD_PRIORITY_HIGHEST));
    // Waits for a named output and for progress past 1 percent, so that the stop arrives while the
    // converter is running. A stop before that would test much less.
    ASSERT_TRUE(WaitTill([&] { return !transfer.ConvertedFile().empty() && card.GetProgressPercent() > 1.0f; }));
    CThread::RequestStop(window.busy);
    // This window has seen no other job, so the count can be compared with 1 directly. The files
    // are checked after the thread has let go, when its cleanup is done.
    ASSERT_TRUE(WaitTill([&] { return window.finished.load() == 1; }));
    WaitTill([&] { return RunningJobsOf(&transfer) == 0; });
    EXPECT_TRUE(Card().empty());
    EXPECT_TRUE(convtest::Entries(data.path()).empty());
    EXPECT_EQ(convtest::Entries(pc.path()), (std::vector<std::string>{"clip.avi", "long.avi"}));
    EXPECT_TRUE(ui.boxes.empty()) << "a cancel is not an error";
    EXPECT_EQ(runner.RunningConverters(), 0);
}

TEST_F(Transfer, CardThatVanishesMidCopySaysSoAndLeavesThePcFiles)
{
    auto ops = std::make_shared<FailingOps>();
    const std::string gone = root + ".gone";
    // Renaming the folder in the middle of a write looks like a card pulled out: its path is gone,
    // while what was written can still be inspected under the new name.
    ops->onFail = [&] { fs::rename(root, gone); };
    ops->armed = true;
    card.SetFileOps(ops);
    const std::string one = Pc("one.mp3"), two = Pc("two.mp3");
    const std::string bytes = ReadFile(one);
    Run(1, Request(1, {one, two}));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_NE(ui.boxes[0].find("Error writing to memory device"), std::string::npos);
    EXPECT_NE(ui.boxes[0].find("SD card not found"), std::string::npos);
    EXPECT_EQ(ReadFile(one), bytes);
    EXPECT_TRUE(fs::exists(two));
    // The leftovers are looked for in the renamed folder, since `root` no longer exists.
    const auto left = Listing(gone);
    EXPECT_EQ(std::find(left.begin(), left.end(), "one.mp3"), left.end()) << "no partial file under the name";
    const auto calls = window.Calls();
    // A row is deselected once its file has arrived. None may be here: the first file failed and
    // the second was not to be tried on a card that is gone.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](auto& c) { return c.rfind("deselect", 0) == 0; }), 0)
        << "the walk ended at the failed file";
}

TEST_F(Transfer, UnwritableCardGivesOneMessageWithItsTrueReason)
{
    struct Case {
        int tab;
        bool unchanged;  // a video copied as it is
        const char* file;
        const char* as;
    };
    // One case for each kind of file: music, picture and video. Each source gets its own name
    // because the PC folder is shared by the three rounds, and the message is expected to name
    // exactly that file.
    const Case cases[] = {
        {1, false, "one.mp3", "ro2.mp3"}, {2, false, "a.jpg", "ro.jpg"}, {0, true, "clip.avi", "ro.avi"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.as);
        ui.boxes.clear();
        const std::string src = Pc(c.file, c.as);
        // Declared inside the loop so that the folder is held unwritable for one round. The source
        // is copied before it, and the checks at the end of the round still run with the card
        // locked.
        zvtest::UnwritableFolder locked(root);
        if (!locked.Held())
            GTEST_SKIP() << "this file system cannot make a folder unwritable";
        TransferRequest r = Request(c.tab, {src});
        r.copyWithoutConverting = c.unchanged;
        Run(c.tab == 0 ? 0 : 1, std::move(r));
        ASSERT_EQ(ui.boxes.size(), 1u) << (ui.boxes.empty() ? "" : ui.boxes.back());
        EXPECT_EQ(ui.boxes[0], std::string("Could not create a file on the memory device.\r\n") + c.as);
        EXPECT_TRUE(Card().empty());
        EXPECT_TRUE(fs::exists(src)) << "the source stays";
    }
}

TEST_F(Transfer, FailedVideoCopyOffersToKeepTheConvertedFiles)
{
    auto ops = std::make_shared<FailingOps>();
    ops->err = ENOSPC;
    ops->armed = true;
    card.SetFileOps(ops);
    zvtest::TempDir keep;
    // The chosen folder already has a file of this name, so the move has to refuse. The user's
    // file must survive, and the converted one then stays in the data folder.
    WriteFile(keep / "clip Wii.avi", "MINE");  // never replaced
    window.folderAnswers = {keep.str()};
    // The answers in the order the boxes come: OK to the write error, Yes to keeping the converted
    // file, then OK to the notes after it. The folder asked for in between is taken from
    // folderAnswers.
    ui.boxAnswers = {1, platform::IDYES, 1, 1};
    Run(0, Request(0, {Pc("clip.avi")}));
    ASSERT_GE(ui.boxes.size(), 3u);
    EXPECT_NE(ui.boxes[0].find("Error writing"), std::string::npos);
    EXPECT_NE(ui.boxes[1].find("keep the converted"), std::string::npos);
    EXPECT_NE(ui.boxes[2].find("where they are currently stored"), std::string::npos);
    // It names the folder that holds them, not a drive letter's stand-in.
    EXPECT_NE(ui.boxes[2].find("(or be on the same drive as " + data.str() + ", where"), std::string::npos)
        << ui.boxes[2];
    EXPECT_EQ(ui.boxes[2].find("%"), std::string::npos);
    EXPECT_EQ(ReadFile(keep / "clip Wii.avi"), "MINE");
    EXPECT_TRUE(fs::exists(data / "clip Wii.avi")) << "a file the user asked to keep is not deleted";

    // With a free name the files move and the data folder is emptied of thumbnails.
    fs::remove(keep / "clip Wii.avi");
    // Called directly this time, without a job. No write error precedes it, so the first answer
    // already belongs to the question whether to keep the file.
    const std::vector<std::string> files{(data / "clip Wii.avi").string()};
    ui.boxAnswers = {platform::IDYES, 1};
    window.folderAnswers = {keep.str()};
    EXPECT_EQ(transfer.OfferToKeepConvertedFiles(0, &files), media::KeepResult::Moved);
    EXPECT_TRUE(fs::exists(keep / "clip Wii.avi"));
    EXPECT_TRUE(convtest::Entries(data.path()).empty());

    ui.boxes.clear();
    // This path is outside the data folder, so it counts as the user's own file and not as a
    // conversion's result: nothing is offered for keeping and the lack of space is all that is
    // said.
    const std::vector<std::string> outside{(pc / "clip.avi").string()};
    EXPECT_EQ(transfer.OfferToKeepConvertedFiles(0, &outside), media::KeepResult::NotKept);
    EXPECT_EQ(ui.boxes, (std::vector<std::string>{"Not enough space on SD Card! Failed to copy:"}));
}

// A video copied as it is cannot be kept (it is the user's own file): a full card says so after the write
// error and nothing is offered; a card that went away says only that.
TEST_F(Transfer, FailedCopyOfAnUnchangedVideoSaysTheCardIsFull)
{
    const std::string writeError = "Error writing to memory device. May be out of free space.";
    // The vanishing card has to come last, because the folder is renamed and not brought back. New
    // file operations are made each round since the failure is used up by one write.
    for (const bool vanishes : {false, true}) {
        SCOPED_TRACE(vanishes);
        ui.boxes.clear();
        auto ops = std::make_shared<FailingOps>();
        ops->err = ENOSPC;
        const std::string gone = root + ".gone";
        if (vanishes)
            ops->onFail = [&] { fs::rename(root, gone); };
        ops->armed = true;
        card.SetFileOps(ops);
        const std::string src = Pc("clip.avi", vanishes ? "b.avi" : "a.avi");
        const std::string bytes = ReadFile(src);
        TransferRequest r = Request(0, {src});
        r.copyWithoutConverting = true;
        Run(0, std::move(r));
        if (vanishes) {
            ASSERT_EQ(ui.boxes.size(), 1u);
            // With the card gone the reason is appended to the same box, so just its beginning is
            // compared. With a full card the write error stands alone and a second box follows.
            EXPECT_EQ(ui.boxes[0].rfind(writeError, 0), 0u);
            EXPECT_NE(ui.boxes[0].find("SD card not found"), std::string::npos);
        } else {
            EXPECT_EQ(ui.boxes,
                      (std::vector<std::string>{writeError, "Not enough space on SD Card! Failed to copy:"}));
            EXPECT_TRUE(Card().empty());
        }
        EXPECT_EQ(ReadFile(src), bytes) << "the source stays as it was";
    }
}

TEST_F(Transfer, MusicAndPicturesGoToTheCardAndIntoTheClickedGroup)
{
    fs::create_directories(root + "/Party");
    TransferRequest r = Request(1, {Pc("one.mp3"), Pc("two.mp3")});
    // With a clicked group the files go into that folder of the card instead of its root, and the
    // group's row is selected at the end.
    r.clickedGroup = "Party";
    Run(1, std::move(r));
    EXPECT_EQ(Listing(root + "/Party"), (std::vector<std::string>{"one.mp3", "two.mp3"}));
    EXPECT_EQ(ReadFile(root + "/Party/one.mp3"), ReadFile(pc / "one.mp3"));
    EXPECT_TRUE(transfer.TakeCardListCurrent());
    EXPECT_FALSE(transfer.TakeCardListCurrent()) << "taking it clears it";
    auto calls = window.Calls();
    EXPECT_EQ(calls.back(), "group 1 Party") << "the group's row is selected again after the last copy";

    window.calls.clear();
    Run(1, Request(2, {Pc("a.jpg"), Pc("b.png")}));
    // The JPEG must arrive byte for byte; the PNG comes out under the .jpg extension, and its
    // first two bytes, FF D8, are those of a JPEG.
    EXPECT_EQ(ReadFile(root + "/a.jpg"), ReadFile(pc / "a.jpg")) << "a JPEG in mode 0 is copied as it is";
    ASSERT_TRUE(fs::exists(root + "/b.jpg")) << "other pictures become JPEG";
    EXPECT_EQ(ReadFile(root + "/b.jpg").substr(0, 2), "\xFF\xD8");
    calls = window.Calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](auto& c) { return c.rfind("deselect 2", 0) == 0; }), 2);
}

TEST_F(Transfer, ManyFilesTakeNoLongerEachAsTheCardFills)
{
    // The window's relisting reads the card as the music page does.
    libWindow.tab = media::kTabMusic;
    window.onRelist = [&] { library.RefreshCardList(); };
    // Two spans of 200 files are compared, one from each end of the 2000. Work that grows with the
    // number of files already on the card would show as a gap between them.
    constexpr int kFiles = 2000;
    constexpr int kSpan = 200;
    const std::string bytes(16 * 1024, 'm');
    std::vector<std::string> sources;
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "track %04d.mp3", i);
        WriteFile(pc / name, bytes);
        sources.push_back((pc / name).string());
    }
    // When each file's copy reached its end (the job's thread).
    using Clock = std::chrono::steady_clock;
    std::vector<Clock::time_point> ended;
    // Reserved up front so that growing the vector does not add to the times measured.
    ended.reserve(kFiles);
    std::string last;
    // `last` follows each report, so a file is counted when the first report with its path is
    // already at 100 percent, and later reports for it are passed over. The small files here meet
    // that, which the check of the count in copyAll confirms.
    window.onProgress = [&] {
        const std::string path = card.GetLastWrittenPath();
        if (card.GetProgressPercent() >= 100.0f && path != last)
            ended.push_back(Clock::now());
        last = path;
    };
    // The typical time of one file among the first and among the last ones.
    auto median = [&](int from) {
        std::vector<double> gaps;
        for (int i = from + 1; i < from + kSpan; ++i)
            gaps.push_back(
                std::chrono::duration<double>(ended[static_cast<size_t>(i)] - ended[static_cast<size_t>(i - 1)])
                    .count());
        std::nth_element(gaps.begin(), gaps.begin() + static_cast<long>(gaps.size() / 2), gaps.end());
        return gaps[gaps.size() / 2];
    };
    // Needs a card without music files, as it expects exactly kFiles entries afterwards. ASSERT
    // works only in functions that return nothing, so the two times go out through references and
    // the caller checks for a fatal failure.
    auto copyAll = [&](double& first, double& lastFiles) {
        TransferRequest r;
        r.tab = 1;
        for (int i = 0; i < kFiles; ++i)
            r.items.push_back(media::ItemForFile(sources[static_cast<size_t>(i)], i));
        // Cleared while no job runs: the recorder appends to both from the job's thread as soon as
        // the job is started.
        ended.clear();
        last.clear();
        const int before = window.finished.load();
        ASSERT_TRUE(transfer.Start(1, std::move(r), THREAD_PRIORITY_HIGHEST));
        ASSERT_TRUE(WaitTill([&] { return window.finished.load() > before && !window.busy.IsTaken(); }, 900000));
        WaitTill([&] { return RunningJobsOf(&transfer) == 0; });
        QCoreApplication::processEvents();
        ASSERT_EQ(Card().size(), static_cast<size_t>(kFiles));
        ASSERT_EQ(ended.size(), static_cast<size_t>(kFiles));
        first = median(0);
        lastFiles = median(kFiles - kSpan);
    };
    double first = 0, lastFiles = 0;
    ASSERT_NO_FATAL_FAILURE(copyAll(first, lastFiles));
    // Taken from the first pass, before any repeat adds to the window's records; the relist count
    // below is meant for 2000 files, not for several passes.
    const auto calls = window.Calls();
    const auto texts = window.statusTexts;
    // Before, the last files took three times as long as the first (and more with more files). A file's time
    // is mostly its fsync, which other programs' disk writes slow now and then: a copy that looks slower at
    // its end is made again, from an empty card, up to twice; a real slowdown shows every time.
    for (int again = 0; again < 2 && lastFiles > 1.5 * first; ++again) {
        for (const auto& e : fs::directory_iterator(root))
            if (e.path().extension() == ".mp3")
                fs::remove(e.path());
        // The library still lists the files just deleted from the card; it is brought up to date
        // before the next pass.
        library.RefreshCardList();
        ASSERT_NO_FATAL_FAILURE(copyAll(first, lastFiles));
    }
    EXPECT_LE(lastFiles, 1.5 * first) << "first " << first * 1000 << " ms a file, last " << lastFiles * 1000;

    const auto relists = std::count(calls.begin(), calls.end(), "relist");
    // For 2000 files this allows fewer than 200 relistings.
    EXPECT_LT(relists * 10, kFiles) << "the card is relisted a few times a second, not after each file";
    EXPECT_EQ(card.CardList()->GetCount(), kFiles) << "the last relisting shows every file";
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Copying: (1/2000) \"track 0000.mp3\""), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Copying: (2000/2000) \"track 1999.mp3\""), texts.end());
}

// Many small files were each made durable with an fsync of their own (1000 files: 31 times cp + sync). Now the
// files a walk has written are flushed with one syncfs per group and then put in place; a row is let go only
// once its file is in place, and a cancel or a failed flush leaves no temporary behind.
TEST_F(Transfer, SmallFilesGoInPlaceInGroupsWithOneFlush)
{
    // Counts both kinds of flush and can make either fail. failFsyncAt is compared with the number
    // of fsyncs before the current one, so 0 would fail the very first and -1 fails none.
    struct CountingOps : media::CardFileOps {
        std::atomic<int> fsyncs{0}, flushes{0}, failFsyncAt{-1};
        std::atomic<bool> failFlush{false};
        std::function<void()> onFlush;
        int Fsync(int fd) override
        {
            if (fsyncs++ == failFsyncAt) {
                errno = EIO;
                return -1;
            }
            return CardFileOps::Fsync(fd);
        }
        int SyncFileSystem(int fd) override
        {
            ++flushes;
            if (onFlush)
                onFlush();
            if (failFlush) {
                errno = EIO;
                return -1;
            }
            return CardFileOps::SyncFileSystem(fd);
        }
    };
    auto ops = std::make_shared<CountingOps>();
    card.SetFileOps(ops);
    std::vector<std::string> files;
    for (int i = 0; i < 10; ++i)
        files.push_back(Pc("one.mp3", "song" + std::to_string(i) + ".mp3"));
    // Files still waiting for their flush have names that start with ".zv-". Whatever else is in
    // the listing counts as in place.
    auto inPlace = [&] {
        const auto names = Card();
        return std::count_if(names.begin(), names.end(), [](auto& n) { return n.rfind(".zv-", 0) != 0; });
    };
    auto letGo = [&] {
        const auto calls = window.Calls();
        return std::count_if(calls.begin(), calls.end(), [](auto& c) { return c.rfind("deselect 1", 0) == 0; });
    };
    // Checked at the start of the flush: by then the files are on the card, but each still under
    // its temporary name.
    ops->onFlush = [&] { EXPECT_EQ(inPlace(), 0) << "nothing is in place before it was flushed"; };
    Run(1, Request(1, files));
    EXPECT_EQ(Card().size(), 10u);
    EXPECT_EQ(ops->flushes.load(), 1);
    EXPECT_EQ(ops->fsyncs.load(), 0);
    EXPECT_EQ(letGo(), 10);

    // A failed flush: each file on its own; the one that fails is not put in place, one message ends the walk.
    ops->onFlush = nullptr;
    for (const auto& n : Card())
        fs::remove(root + "/" + n);
    window.calls.clear();
    ops->failFlush = true;
    // The count runs on across the jobs, so the target is relative to it. With +3 three fsyncs
    // succeed and the fourth fails, which leaves 9 of the 10 files in place and 9 rows let go.
    ops->failFsyncAt = ops->fsyncs.load() + 3;
    Run(1, Request(1, files));
    EXPECT_EQ(Card().size(), 9u) << "no temporary left";
    EXPECT_EQ(ui.boxes, std::vector<std::string>{"Error writing to memory device. May be out of free space."});
    EXPECT_EQ(letGo(), 9);

    // Cancelled during the walk: the files written before it are put in place and let go, nothing else.
    ops->failFlush = false;
    ops->failFsyncAt = -1;
    for (const auto& n : Card())
        fs::remove(root + "/" + n);
    window.calls.clear();
    // The stop is asked for when the fifth file is reported. How many files end up in place
    // depends on when the job notices, so the checks below accept 1 to 9 and require that the rows
    // let go match the files.
    window.onProgress = [&] {
        if (card.GetLastWrittenPath().ends_with("/song4.mp3"))
            CThread::RequestStop(window.busy);
    };
    Run(1, Request(1, files));
    window.onProgress = nullptr;
    EXPECT_EQ(inPlace(), static_cast<long>(Card().size())) << "no temporary left";
    EXPECT_GT(Card().size(), 0u);
    EXPECT_LT(Card().size(), 10u);
    EXPECT_EQ(letGo(), static_cast<long>(Card().size()));
}

TEST_F(Transfer, MusicLargerThanTheFreeSpaceIsRefusedWithBothSizes)
{
    // States 1000 bytes of free space, less than one of these sound files needs, while the real
    // folder has plenty of room.
    media::SetStatedCardSpace('E', kGiB, 1000);
    Run(1, Request(1, {Pc("one.mp3"), Pc("two.mp3")}));
    ASSERT_EQ(ui.boxes.size(), 1u) << "the walk ends at the first refusal";
    EXPECT_NE(ui.boxes[0].find("Space on memory stick is "), std::string::npos);
    EXPECT_TRUE(Card().empty());
}

// A file that holds only sound never becomes a video without a picture: to the card or converted on the PC,
// it is refused with a message naming it, and nothing of it is left anywhere.
// A FAT card cannot hold a file of 4 GiB or more: such a file was written for a minute and then failed as "May be
// out of free space". Now it is refused before a byte is written, saying why; a smaller file still goes.
TEST_F(Transfer, FileOfFourGiBIsRefusedBeforeWritingOnAFatCard)
{
    // Lets an ordinary folder answer as a file system that holds only small files. The bytes are
    // counted on both ways a copy can take, so a start on the large file could not go unseen.
    struct FatOps : media::CardFileOps {
        std::atomic<int64_t> bytes{0};
        bool HoldsOnlySmallFiles(int) override { return true; }
        ssize_t Write(int fd, const void* d, size_t n) override
        {
            bytes += static_cast<int64_t>(n);
            return CardFileOps::Write(fd, d, n);
        }
        ssize_t CopyRange(int in, int out, size_t n) override
        {
            const ssize_t r = CardFileOps::CopyRange(in, out, n);
            // A failed copy returns -1, which must not lower the sum.
            bytes += r > 0 ? r : 0;
            return r;
        }
    };
    auto ops = std::make_shared<FatOps>();
    card.SetFileOps(ops);
    // 16 GiB are stated as free so that a 4 GiB file passes the check for space, and its size
    // alone is the reason to refuse it.
    media::SetStatedCardSpace('E', 32 * kGiB, 16 * kGiB);
    const std::string one = Pc("one.mp3");
    const std::string big = (pc / "big.mp3").string();
    zvtest::WriteFile(big, "");
    // Exactly the first size that is too large: a FAT32 file ends at one byte less than 4 GiB.
    fs::resize_file(big, 4 * kGiB);  // sparse: nothing of it is on the disk
    Run(1, Request(1, {one, big}));
    EXPECT_EQ(Card(), std::vector<std::string>{"one.mp3"});
    EXPECT_EQ(ops->bytes.load(), static_cast<int64_t>(fs::file_size(one))) << "nothing of the large file written";
    EXPECT_EQ(ui.boxes,
              std::vector<std::string>{
                  "The memory card's file system (FAT32) cannot hold files of 4 GB or more:\r\n\r\nbig.mp3"});
}

// The card's 259-character limit was counted in UTF-8 bytes: a Japanese name of 84 characters (256 bytes) in a
// group was refused although its card path has 110 characters.
TEST_F(Transfer, PathLimitCountsCharactersNotBytes)
{
    // 80 letters of 3 bytes and ".mp3" make 84 characters in 244 bytes, which still fits the usual
    // 255 bytes for one file name. With the 20-character group and a slash it is 105 characters
    // but 265 bytes, so a limit of 259 counted in bytes would refuse it.
    std::string name;
    for (int i = 0; i < 80; ++i)
        name += "\xE3\x81\x82";  // HIRAGANA LETTER A
    name += ".mp3";
    const std::string group(20, 'g');
    fs::create_directories(root + "/" + group);
    TransferRequest r = Request(1, {Pc("one.mp3", name)});
    r.clickedGroup = group;
    Run(1, std::move(r));
    EXPECT_TRUE(ui.boxes.empty()) << ui.boxes.front();
    EXPECT_EQ(Listing(root + "/" + group), std::vector<std::string>{name});
}

TEST_F(Transfer, SoundOnlyVideoFileIsRefusedByName)
{
    const std::string src = (pc / "audioonly.mp4").string();
    ASSERT_TRUE(convtest::RunFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-c:a", "aac", src}));
    const std::string withCover = (pc / "cover.mp4").string();
    // Cover art is stored as a video stream, so this file does have one. Marked as an attached
    // picture it must still count as sound only, and simply looking for a video stream would let
    // it through.
    ASSERT_TRUE(convtest::RunFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-i", Media("a.jpg"),
                                     "-map", "0:a", "-map", "1:v", "-c:a", "aac", "-c:v", "mjpeg", "-disposition:v",
                                     "attached_pic", withCover}));
    // Taken after both sources exist. Comparing the whole folder with it later catches a partial
    // output of any name.
    const std::string pcBefore = zvtest::TreeSnapshot(pc.path());
    struct Case {
        int argument;  // 0 to the card, 1 converted on the PC
        std::string source;
    } cases[] = {{0, src}, {1, src}, {0, withCover}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.argument) + " " + c.source);
        ui.boxes.clear();
        Run(c.argument, Request(0, {c.source}));
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0],
                  std::string(convert::kNoVideoText) + "\r\n\r\n" + fs::path(c.source).filename().string());
        EXPECT_TRUE(Card().empty());
        EXPECT_TRUE(convtest::Entries(data.path()).empty());
        EXPECT_EQ(zvtest::TreeSnapshot(pc.path()), pcBefore);
    }
}

TEST_F(Transfer, ConvertOnlyKeepsTheResultOnThePcAndListsIt)
{
    libWindow.tab = 0;
    const std::string src = Pc("clip.avi");
    // The source is put on the list first, because the result is expected to join it there; the
    // next line makes sure of this starting point.
    library.AddPcFile(src, 0, "");
    ASSERT_TRUE(library.FindListedFile(src));
    Run(1, Request(0, {src}));
    const std::string out = pcFolder + "/clip Wii.avi";
    EXPECT_EQ(convtest::Probe(out)["v.codec_name"], "mjpeg");
    EXPECT_TRUE(library.FindListedFile(out));
    EXPECT_TRUE(Card().empty());
    auto calls = window.Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "fill pc"), calls.end());

    // The output exists now: Skip converts nothing, the box offers no "Add To List" for a listed file.
    const auto written = fs::last_write_time(out);
    ui.boxAnswers = {2};
    Run(1, Request(0, {src}));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxTypes[0], 0x9998u);
    EXPECT_EQ(fs::last_write_time(out), written);

    // An output that is the source itself (a hard link) is never overwritten: the question comes again.
    ui.boxes.clear();
    ui.boxTypes.clear();
    // Answer 6 asks to overwrite, but the output shares its data with the source, so writing to it
    // would destroy what is being read. The question is put again and 2 then skips, which is
    // returned as 1.
    ui.boxAnswers = {6, 2};
    const std::string linked = Pc("clip.avi", "hl.avi");
    fs::create_hard_link(linked, pcFolder + "/hl Wii.avi");
    std::string chosen;
    EXPECT_EQ(transfer.ChooseConvertOutputName(media::ItemForFile(linked, 0), chosen), 1);
    EXPECT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxTypes[0], 0x9999u) << "an unlisted file can be added to the list";
    EXPECT_EQ(ReadFile(linked), ReadFile(src));
}

TEST_F(Transfer, ConvertOnlyCancelledLeavesNoPartBesideTheSource)
{
    const std::string src = Pc("long.avi");
    ASSERT_TRUE(transfer.Start(1, Request(0, {src}), THREAD_PRIORITY_NORMAL));
    // In this mode the output grows in the source's own folder, so the stop has to come once the
    // conversion is under way for a leftover to be possible there.
    ASSERT_TRUE(WaitTill([&] { return card.GetProgressPercent() > 1.0f; }));
    CThread::RequestStop(window.busy);
    ASSERT_TRUE(WaitTill([&] { return window.finished.load() == 1; }));
    WaitTill([&] { return RunningJobsOf(&transfer) == 0; });
    EXPECT_EQ(convtest::Entries(pc.path()), (std::vector<std::string>{"long.avi"}));
}

TEST_F(Transfer, UncreatableOutputAsksForAPlaceAndRemembersIt)
{
    const std::string src = Pc("clip.avi");
    zvtest::TempDir other;
    // A folder of the same name blocks the output for every user, even one whom write permissions
    // do not hold back.
    fs::create_directory(pcFolder + "/clip Wii.avi");  // the output name cannot be created
    window.saveAnswers = {other.str() + "/mine.avi"};
    std::string output;
    const int r = transfer.ChooseConvertOutputName(media::ItemForFile(src, 0), output);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(output, other.str() + "/mine.avi");
    const auto calls = window.Calls();
    // Exactly two calls: the save dialog once, then the chosen path handed over to be remembered.
    // The result 0 above means that a name was settled.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[0].find("MP4 Files (*.MP4 *.mp4);;All Files (*)"), std::string::npos);
    EXPECT_EQ(calls[1], "remember " + output);
    EXPECT_TRUE(convtest::Entries(other.path()).empty()) << "the probe leaves no file";
}

TEST_F(Transfer, ThePlaceAskedForStartsAtTheLastOneChosen)
{
    const std::string one = Pc("clip.avi");
    const std::string two = Pc("clip.avi", "two.avi");
    fs::create_directory(pcFolder + "/clip Wii.avi");  // neither output can be created
    fs::create_directory(pcFolder + "/two Wii.avi");
    zvtest::TempDir first, second;
    TransferRequest r = Request(0, {one, two});
    // The first dialog should propose this folder. The answer lies in another one, so the second
    // dialog shows whether the new choice took its place within the same job.
    r.lastOutputPath = first.str();
    // The empty second answer cancels that dialog, so the second video gets no output and nothing
    // more is remembered.
    window.saveAnswers = {second.str() + "/mine.avi", ""};
    Run(1, std::move(r));
    EXPECT_TRUE(fs::exists(second.str() + "/mine.avi"));
    const std::string filter = " | MP4 Files (*.MP4 *.mp4);;All Files (*)";
    std::vector<std::string> calls;
    for (const std::string& c : window.Calls())
        if (c.rfind("save ", 0) == 0 || c.rfind("remember ", 0) == 0)
            calls.push_back(c);
    EXPECT_EQ(calls, (std::vector<std::string>{"save " + first.str() + "/clip Wii.avi" + filter,
                                               "remember " + second.str() + "/mine.avi",
                                               "save " + second.str() + "/two Wii.avi" + filter}));
}

TEST_F(Transfer, OtherTabsRunTheSavesWorkOrNothing)
{
    // Tabs 4 and 6 hand over to the window's saves work, with the argument passed through
    // unchanged; 3 and 12 ask nothing of the window. All four jobs must still report their end,
    // which the count after the loop checks.
    for (int tab : {4, 6, 3, 12}) {
        window.calls.clear();
        Run(2, Request(tab, {}));
        const auto calls = window.Calls();
        if (tab == 4 || tab == 6)
            EXPECT_EQ(calls, (std::vector<std::string>{"saves " + std::to_string(tab) + " 2"}));
        else
            EXPECT_TRUE(calls.empty());
    }
    EXPECT_EQ(window.finished.load(), 4);
}

TEST(TransferNames, TrailersTargetsAndOutputs)
{
    // The part index starts at 0. With a single part the trailer is the bare stem; with more, the
    // stem already ends in the part's number and " of " and the count follow.
    EXPECT_EQ(CTransfer::ThumbnailTrailer("/d/T Wii.avi", 0, 1), "Name:T Wii");
    EXPECT_EQ(CTransfer::ThumbnailTrailer("/d/T Wii 2.avi", 1, 3), "Name:T Wii 2 of 3");
    EXPECT_EQ(CTransfer::ThumbnailTrailer("/d/T Wii 10.avi", 9, 12), "Name:T Wii 10 of 12");
    // Uncut, this would be 221 bytes: 5 for "Name:", 150 and 60 plain letters and three letters of
    // 2 bytes each. The trailer must stay within 200.
    const std::string longName =
        "/d/" + std::string(150, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9" + std::string(60, 'b') + ".avi";
    const std::string t = CTransfer::ThumbnailTrailer(longName, 0, 1);
    EXPECT_LE(t.size(), 200u);
    EXPECT_EQ(t.rfind("Name:", 0), 0u);

    EXPECT_EQ(CTransfer::ThumbnailTarget("/c/movie"), "/c/movie.thm");
    EXPECT_EQ(CTransfer::ThumbnailTarget("/c/Clip Wii.AVI"), "/c/Clip Wii.thm");
    // The dot belongs to the folder. A search for the last dot in the whole path would cut the
    // name off here.
    EXPECT_EQ(CTransfer::ThumbnailTarget("/c.d/movie"), "/c.d/movie.thm");

    EXPECT_EQ(CTransfer::ConvertOutputFor("/home/u/my.videos/intro"), "/home/u/my.videos/intro Wii.avi");
    const std::string folder = "/home/u/" + std::string(100, 'f');
    // The folder and its slash take 109 characters, so 150 are left of the 259, extension
    // included. The name is shortened to fit and the folder stays whole.
    const std::string source = folder + "/" + std::string(160, 'n') + ".mkv";
    const std::string out = CTransfer::ConvertOutputFor(source);
    EXPECT_EQ(out.size(), 259u);
    EXPECT_TRUE(EndsWith(out, ".mp4"));
    EXPECT_EQ(out.rfind(folder + "/", 0), 0u);
    // Here the folder and its slash already take 258 characters. The one left cannot hold a name
    // with its extension, so the result is empty.
    EXPECT_EQ(CTransfer::ConvertOutputFor("/" + std::string(256, 'f') + "/x.avi"), "") << "no cut into the folder";

    EXPECT_TRUE(media::IsInsideFolder("/a/Zelvora/x.avi", "/a/Zelvora"));
    // A neighbour whose name merely begins with the folder's name is not inside it, so comparing
    // prefixes without the separator would be wrong. The folder does not count as inside itself
    // either.
    EXPECT_FALSE(media::IsInsideFolder("/a/ZelvoraX/x.avi", "/a/Zelvora"));
    EXPECT_FALSE(media::IsInsideFolder("/a/Zelvora", "/a/Zelvora"));
}

// A converted file moved to another file system and killed (SIGKILL) half way never leaves a part of it under
// the target's name; the next move into that folder removes the killed one's temporary and lands whole.
TEST(MoveAcrossFileSystems, AKilledMoveLeavesNoPartUnderTheTargetName)
{
    char memory[] = "/dev/shm/zvmove.XXXXXX";
    if (!::mkdtemp(memory))
        GTEST_SKIP() << "no memory file system here";
    zvtest::TempDir pc;
    struct stat a {
    }, b{};
    // Within one file system a move is a plain rename with no half way to be killed in. The test
    // needs two devices, told apart by st_dev.
    if (::stat(memory, &a) != 0 || ::stat(pc.str().c_str(), &b) != 0 || a.st_dev == b.st_dev) {
        fs::remove_all(memory);
        GTEST_SKIP() << "no second file system here";
    }
    const fs::path source = fs::path(memory) / "Clip Wii.avi";
    // 128 MiB, enough for the copy to last until the kill arrives.
    const std::string bytes(128 << 20, 'v');
    zvtest::WriteFile(source, bytes);
    const fs::path target = pc / "Clip Wii.avi";
    // Looks for any file with content in the target folder, since the temporary's name is not
    // known here.
    const auto started = [&] {
        for (const auto& e : fs::directory_iterator(pc.path()))
            if (e.file_size() > 0)
                return true;
        return false;
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so that it runs neither the destructors, which would delete
    // the folders the parent still uses, nor the rest of the test program.
    if (child == 0)
        ::_exit(media::MoveFileNoReplace(source.string(), target.string()) == 0 ? 0 : 1);
    // Polls every half millisecond, for at least 10 seconds if nothing appears. The child is
    // waited for after the kill, so its writing has ended before the folder is examined.
    for (int i = 0; i < 20000 && !started(); ++i)
        ::usleep(500);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The source goes away when a move completes, so finding it here proves that the kill came in
    // time.
    ASSERT_TRUE(fs::exists(source)) << "the move ended before the kill";
    ASSERT_TRUE(started()) << "the move wrote nothing";
    EXPECT_FALSE(fs::exists(target)) << "a part of the file under its name";

    ASSERT_EQ(media::MoveFileNoReplace(source.string(), target.string()), 0);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(pc.path()))
        names.push_back(e.path().filename().string());
    // One name is left: the temporary of the killed move is gone and the new move left none of its
    // own.
    EXPECT_EQ(names, std::vector<std::string>{"Clip Wii.avi"});
    EXPECT_EQ(fs::file_size(target), bytes.size());
    EXPECT_FALSE(fs::exists(source));
    fs::remove_all(memory);
}
