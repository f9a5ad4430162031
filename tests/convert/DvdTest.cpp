// DVD folders: title listing through libdvdread, file lookups without regard to case, the join and the
// DVD job's flow over a fake converter, and one real run over an authored two-title folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "convert/DvdConvertHost.h"
#include "convert/DvdJob.h"
#include "convert/DvdTitles.h"
#include "res/strings/StringTable.h"
#include "tests/convert/DvdTools.h"
#include "tests/convert/MediaTools.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using namespace convert;

namespace {

// The disc is authored once and shared by the suite. Tests that rename or damage files therefore
// work on copies in tmp, which is fresh for each test.
class DvdFolder : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new zvtest::TempDir;
        // Title 1 lasts 3 s and title 2 lasts 2 s; the expected lengths, the longest row and the 5
        // s of the real run all rest on these numbers.
        ASSERT_TRUE(convtest::MakeDvdFolder((s_dir->path() / "disc").string(), {3, 2}));
    }
    static void TearDownTestSuite() { delete s_dir; }
    static fs::path Disc() { return s_dir->path() / "disc"; }
    static fs::path VideoTs() { return Disc() / "VIDEO_TS"; }
    // A copy of the disc's VIDEO_TS with every name passed through `rename`, under `sub` in a fresh folder.
    static void CopyRenamed(const fs::path& to, const std::function<std::string(std::string)>& rename)
    {
        fs::create_directories(to);
        for (const auto& e : fs::directory_iterator(VideoTs()))
            fs::copy_file(e.path(), to / rename(e.path().filename().string()));
    }
    // A pointer, so that the folder is made in the suite's set-up and removed in its tear-down
    // rather than at program start and exit.
    static inline zvtest::TempDir* s_dir = nullptr;
    zvtest::TempDir tmp;
};

std::string Lower(std::string s)
{
    // The cast matters because tolower is undefined for negative values, which a plain char can
    // hold.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST_F(DvdFolder, ListsBothTitlesWithTheirLengthsAndChecksTheLongest)
{
    const DvdListing l = ListDvdTitles(Disc().string());
    ASSERT_TRUE(l.folderFound);
    // The parent folder was extended by its VIDEO_TS sub-folder.
    EXPECT_EQ(l.folder, Disc().string() + "/VIDEO_TS/");
    ASSERT_EQ(l.rows.size(), 2u);  // VIDEO_TS.IFO gets no row
    EXPECT_EQ(fs::path(l.rows[0].ifoPath).filename(), "VTS_01_0.IFO");
    EXPECT_EQ(fs::path(l.rows[1].ifoPath).filename(), "VTS_02_0.IFO");
    EXPECT_EQ(l.rows[0].time.seconds, 3);
    EXPECT_EQ(l.rows[1].time.seconds, 2);
    EXPECT_EQ(l.rows[0].time.hours + l.rows[0].time.minutes, 0);
    EXPECT_LT(l.rows[0].time.frames, 24);
    EXPECT_EQ(l.rows[0].number, 1);
    EXPECT_EQ(l.rows[1].number, 2);
    // Row 0 wins with 3 s against 2 s; the value is an index into rows, not a title number.
    EXPECT_EQ(l.bestRow, 0);
    EXPECT_EQ(l.rows[0].size, static_cast<int64_t>(fs::file_size(VideoTs() / "VTS_01_1.VOB")));
    // Only the part up to the dot is compared, leaving out the frames, which are checked above
    // only for being below 24.
    EXPECT_EQ(FormatPlayTime(l.rows[1].time).substr(0, 10), "00:00:02 .");
}

TEST_F(DvdFolder, CheckAcceptsTheFolderOnceAndRefusesWhatWouldPassTheLimit)
{
    std::string folder = Disc().string();
    // The path is changed in place to the VIDEO_TS folder. Checking it a second time must accept
    // the extended path without extending it again.
    ASSERT_EQ(CheckDvdFolder(folder), 1);
    const std::string once = folder;
    ASSERT_EQ(CheckDvdFolder(folder), 1);
    EXPECT_EQ(folder, once);

    std::string empty = tmp.str();
    EXPECT_EQ(CheckDvdFolder(empty), 0);
    EXPECT_EQ(empty, tmp.str());
    // No folder chosen is no folder, whatever the current folder holds.
    const fs::path cwd = fs::current_path();
    // The current folder now holds real IFO files, so an empty path treated as the current folder
    // would be accepted and the test would notice.
    fs::current_path(VideoTs());
    std::string none;
    EXPECT_EQ(CheckDvdFolder(none), 0);
    EXPECT_TRUE(ListDvdTitles("").rows.empty());
    // The current folder belongs to the whole process and has to be put back for the tests that
    // follow.
    fs::current_path(cwd);

    // A folder whose VIDEO_TS path would pass 259 bytes is refused and left as it was.
    fs::path deep = tmp.path();
    // Each round adds 11 bytes until the path has at least 252; "/VIDEO_TS" adds 9 more, which
    // makes at least 261 and passes the limit of 259.
    while (deep.string().size() < 252)
        deep /= "dddddddddd";
    // The files are real copies, so the length of the path is the only reason left to refuse the
    // folder.
    CopyRenamed(deep / "VIDEO_TS", [](std::string n) { return n; });
    std::string longOne = deep.string();
    EXPECT_EQ(CheckDvdFolder(longOne), 0);
    EXPECT_EQ(longOne, deep.string());
}

TEST_F(DvdFolder, LowerAndMixedCaseCopiesListAndFindTheirParts)
{
    CopyRenamed(tmp.path() / "lower" / "video_ts", Lower);
    CopyRenamed(tmp.path() / "mixed" / "Video_Ts", [](std::string n) {
        // The first four characters keep their case and the rest is lowered, so names mix both
        // within one word.
        return n.substr(0, 4) + Lower(n.substr(4));  // "VTS_01_0.ifo"
    });
    for (const char* sub : {"lower", "mixed"}) {
        SCOPED_TRACE(sub);
        const DvdListing l = ListDvdTitles((tmp.path() / sub).string());
        ASSERT_EQ(l.rows.size(), 2u);
        EXPECT_EQ(l.rows[0].time.seconds, 3);
        EXPECT_GT(l.rows[0].size, 0);
        const std::string vob = GetDvdVobPath(l.rows[0].ifoPath, 1);
        ASSERT_FALSE(vob.empty());
        EXPECT_TRUE(fs::exists(vob));  // the name as it stands on disk, never upper-cased
        // Each title has a single part, and asking for the next one gives an empty path, not a
        // made-up name.
        EXPECT_TRUE(GetDvdVobPath(l.rows[0].ifoPath, 2).empty());
    }
}

TEST_F(DvdFolder, RefusesMenuDamagedAndMisnamedIfoFiles)
{
    DvdPlayTime t;
    EXPECT_EQ(ReadIfoPlayTime((VideoTs() / "VIDEO_TS.IFO").string(), t), -1);
    CopyRenamed(tmp.path() / "d", [](std::string n) { return n; });
    const fs::path ifo = tmp.path() / "d" / "VTS_01_0.IFO";
    // The untouched copy is read first, which ties the later refusals to the name or the damage,
    // and it fills t for the check further down.
    EXPECT_EQ(ReadIfoPlayTime(ifo.string(), t), 0);
    // The same sound bytes under a name without the final 0 are refused, so the name is checked as
    // well as the content.
    fs::copy_file(ifo, tmp.path() / "d" / "VTS_01_X.IFO");
    EXPECT_EQ(ReadIfoPlayTime((tmp.path() / "d" / "VTS_01_X.IFO").string(), t), -1);
    // A damaged IFO is refused although its .BUP copy is sound.
    {
        // Opened for reading and writing so that the file is not truncated: only its first 8 bytes
        // change. The block closes it before it is read again.
        std::fstream f(ifo, std::ios::in | std::ios::out | std::ios::binary);
        f.write("XXXXXXXX", 8);
    }
    EXPECT_EQ(ReadIfoPlayTime(ifo.string(), t), -1);
    // A failed read leaves an empty time behind, not the one from the earlier successful call.
    EXPECT_EQ(t, DvdPlayTime{});
    // The damaged title set gets no row; the other one still does.
    const DvdListing l = ListDvdTitles((tmp.path() / "d").string());
    ASSERT_EQ(l.rows.size(), 1u);
    EXPECT_EQ(fs::path(l.rows[0].ifoPath).filename(), "VTS_02_0.IFO");
    // The index counts the rows that were kept, so title 2 is now row 0.
    EXPECT_EQ(l.bestRow, 0);
}

TEST(DvdTime, MasksTheRateBitsAndCarriesFramesAt24)
{
    // PAL (01) and NTSC (11) rate bits above BCD 20 frames.
    EXPECT_EQ(DecodeBcdTime(0x01, 0x59, 0x30, 0x40 | 0x20).frames, 20);
    // 0xC0 | 0x29 is 0xE9; dropping the top two bits leaves 0x29, whose digits read as 29.
    // Likewise an hour byte of 0x12 means 12, not 18.
    EXPECT_EQ(DecodeBcdTime(0x01, 0x59, 0x30, 0xC0 | 0x29).frames, 29);
    EXPECT_EQ(DecodeBcdTime(0x12, 0x34, 0x56, 0x40).hours, 12);
    const DvdPlayTime a{1, 0, 0, 20};
    // 20 + 20 frames make 40, which is one second and 16 frames at 24 to the second.
    const DvdPlayTime sum = SumPlayTimes({a, a});
    EXPECT_EQ(sum, (DvdPlayTime{2, 0, 1, 16}));
    // One more frame carries all the way through seconds and minutes into the hour.
    EXPECT_EQ(SumPlayTimes({{0, 59, 59, 23}, {0, 0, 0, 1}}), (DvdPlayTime{1, 0, 0, 0}));
    // Case does not matter, but the name needs a set number above 0 and must end in _0, which
    // marks the title set's IFO.
    EXPECT_EQ(TitleSetNumber("vts_07_0.ifo"), 7);
    EXPECT_EQ(TitleSetNumber("VIDEO_TS.IFO"), -1);
    EXPECT_EQ(TitleSetNumber("VTS_00_0.IFO"), -1);
    EXPECT_EQ(TitleSetNumber("VTS_01_1.IFO"), -1);
}

TEST(DvdFiles, TitleSizeSkipsTheMenuFileAndEmptyPartsEndTheTitle)
{
    zvtest::TempDir d;
    zvtest::WriteFile(d / "VTS_01_0.IFO", "DVDVIDEO-VTS");
    zvtest::WriteFile(d / "VTS_01_0.VOB", std::string(100, 'm'));
    zvtest::WriteFile(d / "vts_01_1.vob", std::string(10, 'a'));
    zvtest::WriteFile(d / "VTS_01_2.Vob", std::string(20, 'b'));
    zvtest::WriteFile(d / "VTS_01_3.VOB", "");
    zvtest::WriteFile(d / "VTS_02_1.VOB", std::string(7, 'x'));
    const std::string ifo = (d / "VTS_01_0.IFO").string();
    // 10 + 20 bytes. The 100 byte menu file and the 7 bytes of the other title stay out of the
    // sum, and the empty third part ends the title.
    EXPECT_EQ(GetDvdTitleSize(ifo), 30);
    EXPECT_EQ(fs::path(GetDvdVobPath(ifo, 1)).filename(), "vts_01_1.vob");
    EXPECT_EQ(fs::path(GetDvdVobPath(ifo, 2)).filename(), "VTS_01_2.Vob");
    EXPECT_TRUE(GetDvdVobPath(ifo, 3).empty());
    EXPECT_EQ(GetDvdTitleSize((d / "VTS_03_0.IFO").string()), 0);
}

TEST(DvdFiles, JoinAppendsInOrderAndDeletesOnlyWhatWasAppended)
{
    zvtest::TempDir d;
    const std::vector<std::string> p = {(d / "0.vob").string(), (d / "1.vob").string(), (d / "2.vob").string()};
    // A large part between two single letters would show a lost, repeated or misplaced block in
    // the joined text.
    std::string big(300000, 'b');
    zvtest::WriteFile(p[0], "A");
    zvtest::WriteFile(p[1], big);
    zvtest::WriteFile(p[2], "C");
    // The first file is the target and grows; the others are deleted once their content is in it.
    EXPECT_EQ(JoinVobFiles(p), kJoinOk);
    EXPECT_EQ(zvtest::ReadFile(p[0]), "A" + big + "C");
    EXPECT_FALSE(fs::exists(p[1]));
    EXPECT_FALSE(fs::exists(p[2]));

    zvtest::WriteFile(p[1], "B");
    // The join stops at the missing file, so the part listed after it was never appended and must
    // still exist.
    EXPECT_EQ(JoinVobFiles({p[0], (d / "missing.vob").string(), p[1]}), kJoinOpenSource);
    EXPECT_TRUE(fs::exists(p[1]));
    // The target's folder does not exist, which gives a different code from a source that cannot
    // be opened.
    EXPECT_EQ(JoinVobFiles({(d / "no" / "x.vob").string(), p[1]}), kJoinOpenTarget);
    EXPECT_EQ(JoinVobFiles({p[1]}), kJoinOk);
}

TEST(DvdFiles, JoinReportsAFullDisk)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    zvtest::TempDir d;
    zvtest::WriteFile(d / "1.vob", std::string(200000, 'x'));
    // On Linux every write to /dev/full fails as if the disk had no space left.
    EXPECT_EQ(JoinVobFiles({"/dev/full", (d / "1.vob").string()}), kJoinDiskFull);
    EXPECT_TRUE(fs::exists(d / "1.vob"));  // never deleted after a failed append
}

TEST(DvdFiles, TypedNamesBecomeOneComponent)
{
    // Separators and other special characters turn into underscores, so "../../etc/x" stays one
    // harmless-looking name with its dots kept. An empty name and the two folder names "." and
    // ".." get the default title.
    const std::pair<std::string, std::string> cases[] = {
        {"My Film", "My Film"},
        {"../../etc/x", ".._.._etc_x"},
        {"a\\b:c*?\"<>|", "a_b_c______"},
        {"", "DVD Video"},
        {".", "DVD Video"},
        {"..", "DVD Video"},
        {"tab\there", "tab_here"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(MakeDvdVideoName(in), out) << in;
}

TEST(DvdFiles, WorkFolderIsNeverALinkAndOnlyItIsDeleted)
{
    zvtest::TempDir data, elsewhere;
    zvtest::WriteFile(elsewhere / "keep.txt", "k");
    // The work folder's name now leads to a foreign folder. Both preparing and removing must
    // refuse it, or keep.txt would be deleted through the link.
    fs::create_directory_symlink(elsewhere.path(), data / "Temp");
    EXPECT_TRUE(PrepareDvdTempFolder(data.str()).empty());
    EXPECT_FALSE(RemoveDvdTempFolder(data.str()));
    EXPECT_TRUE(fs::exists(elsewhere / "keep.txt"));
    // An empty data folder gives no work folder, where plain joining of the paths would give
    // /Temp.
    EXPECT_TRUE(PrepareDvdTempFolder("").empty());

    fs::remove(data / "Temp");
    // Something left by an earlier job: preparing must clear it, since old pieces carry names like
    // those of new ones.
    zvtest::WriteFile(data / "Temp" / "old.vob", "left over");
    const std::string t = PrepareDvdTempFolder(data.str());
    ASSERT_EQ(t, data.str() + "/Temp");
    EXPECT_FALSE(fs::exists(data / "Temp" / "old.vob"));
    EXPECT_TRUE(RemoveDvdTempFolder(data.str()));
    EXPECT_FALSE(fs::exists(data / "Temp"));
}

// ---- the job over a fake converter -----------------------------------------------------------------------

struct FakeDvdHost : IDvdJobHost {
    std::vector<int> firstCodes;  // per call; missing entries give 0
    int secondCode = 0;
    int copyCode = 0;
    std::vector<std::string> firstSources, firstOuts, messages, added;
    std::vector<std::vector<std::string>> copies;
    std::string joined;  // 0.vob as the second pass saw it
    bool tempDuringCopy = false;
    int FirstPass(const std::string& vob, const std::string& out, const platform::Event&, int64_t, int64_t,
                  int64_t& lastTime) override
    {
        // Taken before the call is recorded, so it is this call's index into firstCodes.
        const size_t i = firstSources.size();
        firstSources.push_back(fs::path(vob).filename().string());
        firstOuts.push_back(fs::path(out).filename().string());
        lastTime = 1;
        const int code = i < firstCodes.size() ? firstCodes[i] : 0;
        // Only a successful pass writes its piece. The source name in brackets serves as content,
        // which lets the joined file tell the order of the pieces.
        if (code == 0)
            zvtest::WriteFile(out, "<" + firstSources.back() + ">");
        return code;
    }
    int SecondPass(const std::string& source, const std::string& dest, const platform::Event&, int64_t,
                   std::vector<std::string>& outputs) override
    {
        // Read during the pass because the work folder is gone by the time the job returns.
        joined = fs::exists(source) ? zvtest::ReadFile(source) : "";
        outputs = {dest};
        // A failing pass leaves an empty file behind, so the job has to go by the code and not by
        // the file being there.
        zvtest::WriteFile(dest, secondCode == 0 ? "avi" : "");
        return secondCode;
    }
    void Message(const std::string& text) override { messages.push_back(text); }
    int CopyToCard(const std::vector<std::string>& files, const platform::Event&, bool&) override
    {
        copies.push_back(files);
        // Noted while copying, since the work folder must outlive the copy and is removed
        // afterwards.
        tempDuringCopy = fs::exists(files.front());
        return copyCode;
    }
    void AddPcFile(const std::string& path) override { added.push_back(path); }
    void Status(const std::string&, float) override {}
};

// Runs the whole job over tiny text files; the fake host never decodes anything, so their content
// does not matter. The sources stay in place and the work folder is removed, which is why a test
// may call Run more than once.
class DvdJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Title 1 of two parts (and its menu file), title 2 of one.
        for (const char* n : {"VTS_01_0.IFO", "VTS_02_0.IFO"})
            zvtest::WriteFile(disc / n, "DVDVIDEO-VTS");
        zvtest::WriteFile(disc / "VTS_01_0.VOB", "menu");
        zvtest::WriteFile(disc / "VTS_01_1.VOB", "a");
        zvtest::WriteFile(disc / "vts_01_2.vob", "b");
        zvtest::WriteFile(disc / "VTS_02_1.VOB", "c");
        request.dataFolder = data.str();
        request.ifoPaths = {(disc / "VTS_01_0.IFO").string(), (disc / "VTS_02_0.IFO").string()};
        // A bare name, not a path: for the card the job makes it Temp/Film.avi under the data
        // folder. Tests that write to the PC replace it with a full path.
        request.output = "Film";
    }
    DvdJobOutcome Run() { return RunDvdConvert(request, host, stop); }
    zvtest::TempDir disc, data;
    DvdJobRequest request;
    FakeDvdHost host;
    platform::Event stop;
};

TEST_F(DvdJob, PiecesAreConvertedJoinedInOrderAndTheResultGoesToTheCardOnce)
{
    const DvdJobOutcome o = Run();
    EXPECT_EQ(host.firstSources, (std::vector<std::string>{"VTS_01_1.VOB", "vts_01_2.vob", "VTS_02_1.VOB"}));
    // The numbers run on across titles and do not restart, so one sequence fixes the order of the
    // join.
    EXPECT_EQ(host.firstOuts, (std::vector<std::string>{"0.vob", "1.vob", "2.vob"}));
    EXPECT_EQ(host.joined, "<VTS_01_1.VOB><vts_01_2.vob><VTS_02_1.VOB>");
    ASSERT_EQ(host.copies.size(), 1u);
    EXPECT_EQ(host.copies[0], (std::vector<std::string>{data.str() + "/Temp/Film.avi"}));
    EXPECT_TRUE(host.tempDuringCopy);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(o.secondPassCode, 0);
    EXPECT_FALSE(fs::exists(data / "Temp"));
}

TEST_F(DvdJob, ToThePcTheFileIsAddedToTheList)
{
    // The output is now a full path outside the work folder, so it survives the clean-up and is
    // listed in place of being copied.
    request.toCard = false;
    request.output = (data / "out.avi").string();
    Run();
    EXPECT_TRUE(host.copies.empty());
    EXPECT_EQ(host.added, (std::vector<std::string>{request.output}));
    EXPECT_TRUE(fs::exists(request.output));
}

TEST_F(DvdJob, FailuresEndTheJobWithTheirMessages)
{
    struct Case {
        std::vector<int> first;
        int second;
        int messageId;  // 0: no message
        bool secondRan;
        bool copied;
    };
    // In the first row piece one converts and piece two fails with 4, giving message 363 without a
    // second pass. The same 4 from the second pass gives message 84. Codes 1 and 2 in the first
    // pass, and 1, 3 and 7 in the second, end the job without a message.
    const Case cases[] = {
        {{0, 4}, 0, 363, false, false}, {{5}, 0, 337, false, false}, {{0, 0, 6}, 0, 319, false, false},
        {{1}, 0, 0, false, false},      {{2}, 0, 0, false, false},   {{}, 4, 84, true, false},
        {{}, 5, 144, true, false},      {{}, 6, 319, true, false},   {{}, 1, 0, true, false},
        {{}, 3, 0, true, false},        {{}, 7, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "first " << ::testing::PrintToString(c.first) << " second " << c.second);
        // A fresh host per case keeps earlier calls and messages out of the counts.
        host = FakeDvdHost{};
        host.firstCodes = c.first;
        host.secondCode = c.second;
        const DvdJobOutcome o = Run();
        // The code stays at -1 as long as the second pass has not run.
        EXPECT_EQ(o.secondPassCode != -1, c.secondRan);
        EXPECT_EQ(!host.copies.empty(), c.copied);
        if (c.messageId == 0) {
            EXPECT_TRUE(host.messages.empty());
        } else {
            ASSERT_EQ(host.messages.size(), 1u);
            std::string want = res::LoadString(c.messageId);
            // Only the text before the first placeholder is compared, as the rest is filled in at
            // run time. Without a placeholder, find gives npos and the whole text is kept.
            want = want.substr(0, want.find('%'));
            EXPECT_EQ(host.messages[0].rfind(want, 0), 0u) << host.messages[0];
        }
        EXPECT_FALSE(fs::exists(data / "Temp"));
    }
}

TEST_F(DvdJob, DiskFullNamesTheMountPointAndUndecodableNamesTheSource)
{
    host.firstCodes = {5};
    Run();
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0],
              "Out of disk space making temporary video files on drive " + DvdMountPointOf(data.str()));
    host = FakeDvdHost{};
    // The second piece fails, so the message must name the second part, spelled as it is on disk.
    host.firstCodes = {0, 6};
    Run();
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0],
              res::LoadString(res::IDS_CONVERT_UNDECODABLE) + "\r\n\r\n" + (disc / "vts_01_2.vob").string());
}

TEST_F(DvdJob, StopBeforeStartingConvertsNothing)
{
    // Set before the job starts: no piece is converted, and a stop is not reported as an error.
    stop.Set();
    const DvdJobOutcome o = Run();
    EXPECT_TRUE(host.firstSources.empty());
    EXPECT_EQ(o.secondPassCode, -1);
    EXPECT_TRUE(host.messages.empty());
}

// ---- one real run ---------------------------------------------------------------------------------------

TEST_F(DvdFolder, RealRunConvertsBothTitlesIntoOneConsoleAvi)
{
    convtest::RecordingHost status;
    // The empty folder leaves the search to PATH, so this test needs a real ffmpeg there.
    ConverterRunner runner{ConverterRunner::FindConverter("")};
    zvtest::TempDir data;
    VideoConverter conv{runner, status, data.str(), ""};
    DvdConverterHost host(conv, status, EncodePanelSnapshot{}, VideoPlacement{});
    std::vector<std::string> added;
    host.onAddPcFile = [&](const std::string& p) { added.push_back(p); };
    DvdJobRequest r;
    r.dataFolder = data.str();
    const DvdListing l = ListDvdTitles(Disc().string());
    ASSERT_EQ(l.rows.size(), 2u);
    r.ifoPaths = {l.rows[0].ifoPath, l.rows[1].ifoPath};
    r.toCard = false;
    r.output = (tmp.path() / "dvd.avi").string();
    platform::Event stop;
    const DvdJobOutcome o = RunDvdConvert(r, host, stop);
    // Both passes must have succeeded before the output is probed, since a failed pass may leave
    // no usable file.
    ASSERT_EQ(o.firstPassCode, 0);
    ASSERT_EQ(o.secondPassCode, 0);
    ASSERT_EQ(added, std::vector<std::string>{r.output});
    const auto probe = convtest::Probe(r.output);
    EXPECT_EQ(probe.at("v.codec_name"), "mjpeg");
    EXPECT_EQ(probe.at("a.codec_name"), "pcm_s16le");
    // Either title alone would give 3 s or 2 s, so a length near 5 s shows that both went into the
    // file.
    EXPECT_NEAR(convtest::Seconds(probe), 5.0, 0.6);  // 3 s + 2 s
    EXPECT_FALSE(fs::exists(data / "Temp"));
}

}  // namespace
