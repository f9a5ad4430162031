/*
 * Exercises CFileList, a doubly linked list whose entries each give access to the whole list,
 * through GoogleTest cases on its file format, entry naming, links, search and sorting. The file
 * tests build the expected bytes with Header and Record instead of asking the class for them, so a
 * mistake made alike in Save and Load still shows up. Bytes go into a temporary folder and through
 * Load, or entries go in through List::Add and out through Save, and are then compared. List frees
 * everything through its head pointer, so a test that sorts the list or removes its first entry
 * has to store the new head there.
 */
#include "media/FileList.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "core/FileOps.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using zvtest::ReadFile;
using zvtest::TempDir;
using zvtest::WriteFile;

namespace {

// A list head owning its entries.
struct List {
    CFileList* head = new CFileList;
    int mode;  // the unique-names mode of the entries added
    // Sets the mode on the head here because Add sets it only on the entries it appends.
    explicit List(int unique = 0) : mode(unique) { head->SetUniqueNames(unique); }
    ~List()
    {
        // RemoveAll frees every entry but the head and returns that head, emptied, so one delete
        // is left to do.
        head = head->RemoveAll();
        delete head;
    }
    CFileList* Add(const std::string& name, const std::string& path, int64_t size = 1, uint32_t time = 0,
                   uint8_t attr = 0x20)
    {
        CFileList* tail = head->GetTail();
        // An empty tail is filled instead of being followed by a new entry. The first Add
        // therefore lands in the head itself, and an empty entry at the end of the list is used up
        // by the next Add.
        CFileList* e = tail->GetState() ? tail->InsertAfter() : tail;
        if (e != head)
            e->SetUniqueNames(mode);
        // The mode has to be in place before this call, since SetEntry is where a clashing name
        // gets its number. Returns null if the entry refuses the name.
        return e->SetEntry(name, size, time, attr, path);
    }
    // Walks the whole list from its head and does not stop at unnamed entries: they show up as
    // "<empty>", so a test can check where they stand.
    std::vector<std::string> Names()
    {
        std::vector<std::string> out;
        for (CFileList* p = head->GetHead(); p; p = p->GetNext())
            out.push_back(p->GetTargetName() ? p->GetTargetName() : "<empty>");
        return out;
    }
};

// Gives the low bytes of v, least significant first, whatever the byte order of the machine: Le(1,
// 4) is 01 00 00 00.
std::string Le(uint64_t v, int bytes)
{
    std::string s;
    for (int i = 0; i < bytes; ++i)
        s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}

// Ten bytes of magic and four of version, 14 in all. The cast lets negative versions through as
// their two's complement: -7 becomes F9 FF FF FF.
std::string Header(int32_t version = 1) { return std::string("gFILELISTb") + Le(static_cast<uint32_t>(version), 4); }

// Two text lines ended by CR LF, then 13 binary bytes: size (8), time (4) and attribute (1).
// Record("a", "/x/a", 1, 1, 0) is 3 + 6 + 13 = 22 bytes long, which the truncation cases below
// count on.
std::string Record(const std::string& name, const std::string& path, int64_t size, uint32_t time, uint8_t attr)
{
    return name + "\r\n" + path + "\r\n" + Le(static_cast<uint64_t>(size), 8) + Le(time, 4) +
           std::string(1, static_cast<char>(attr));
}

// Sets access and modification time to the same whole second. ASSERT_EQ needs a function returning
// void, and a failure here leaves only this helper while the calling test goes on.
void SetMtime(const fs::path& p, time_t t)
{
    struct timeval tv[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimes(p.c_str(), tv), 0);
}

}  // namespace

TEST(FileListFile, SavesTheExactLayoutAndReadsItBackInOrder)
{
    TempDir dir;
    // Real files so Load keeps them; names with blanks, '!' inside, UTF-8 and a '\' byte.
    const std::vector<std::string> names = {"Summer holiday.avi", "Hey! Ho.mp3", "Grüße – 東京.jpg",
                                            "back\\slash.avi"};
    List list;
    for (size_t i = 0; i < names.size(); ++i) {
        const fs::path file = dir / names[i];
        WriteFile(file, std::string(100 + i, 'x'));
        // Load takes size and time from a source file that exists, so the real file must carry the
        // same values as its record for the comparisons after loading to hold.
        SetMtime(file, 1199369109 + static_cast<time_t>(i));
        ASSERT_NE(list.Add(names[i], file.string(), static_cast<int64_t>(100 + i), 1199369109 + i, 0x20), nullptr);
    }
    const fs::path lf = dir / "filelist video.fll";
    ASSERT_EQ(list.head->Save(lf.string()), CFileList::SaveResult::Written);

    std::string expected = Header();
    for (size_t i = 0; i < names.size(); ++i)
        expected += Record(names[i], (dir / names[i]).string(), static_cast<int64_t>(100 + i), 1199369109 + i, 0x20);
    EXPECT_EQ(ReadFile(lf), expected);
    // Save writes to a temporary file whose name starts with ".zvlist." in the folder of the list
    // file; after a successful save none may be left.
    EXPECT_EQ(zvtest::CountNamesStartingWith(dir.path(), ".zvlist."), 0);

    List back;
    ASSERT_EQ(back.head->Load(lf.string(), 0, 1), CFileList::LoadResult::Read);
    EXPECT_EQ(back.Names(), names);
    int i = 0;
    for (CFileList* p = back.head; p; p = p->GetNext(), ++i) {
        // Loaded entries arrive as kNew, not as kListed.
        EXPECT_EQ(p->GetState(), CFileList::kNew);
        EXPECT_EQ(p->GetSize(), 100 + i);
        EXPECT_EQ(p->GetModified(), 1199369109u + static_cast<uint32_t>(i));
        EXPECT_STREQ(p->GetSourcePath(), (dir / names[static_cast<size_t>(i)]).c_str());
    }
}

TEST(FileListFile, TimeBeyond2038ReadsBackUnsigned)
{
    TempDir dir;
    const fs::path lf = dir / "l.fll";
    // 0xF0000000 is above 2147483647, the largest signed 32-bit value, and would turn negative if
    // read as signed. The source path does not exist, so the recorded size and time are kept and
    // can be checked.
    WriteFile(lf, Header() + Record("a.avi", "/nonexistent/a.avi", 5, 0xF0000000u, 0x20));
    List list;
    ASSERT_EQ(list.head->Load(lf.string(), 0, 0), CFileList::LoadResult::Read);
    EXPECT_EQ(list.head->GetModified(), 0xF0000000u);
    EXPECT_EQ(list.head->GetSize(), 5);
}

TEST(FileListFile, RefusedFilesGiveTheirResultAndChangeNothing)
{
    TempDir dir;
    // Result holds the number behind the LoadResult value: 0 for a file that was read, -2 for a
    // wrong or incomplete magic, -3 for a version above 1. Versions 0 and -7 are read like version
    // 1, which holds only if the field is compared as signed: unsigned, -7 would be 4294967289 and
    // count as newer.
    struct Case {
        const char* label;
        std::string bytes;
        int result;
        // Entries the load adds. A record that ends early adds none, but the complete ones before
        // it stay: in the 22-byte record, the first 12 bytes end three bytes into the size, and
        // the first 16 end one byte short of its end.
        int count;
    } cases[] = {
        {"shorter than the magic", "gFILE", -2, 0},
        {"other magic", "gFILELISTa" + Le(1, 4), -2, 0},
        {"magic only", "gFILELISTb", 0, 0},
        {"newer version", Header(2) + Record("a", "/x/a", 1, 1, 0), -3, 0},
        {"version 0", Header(0) + Record("a", "/x/a", 1, 1, 0), 0, 1},
        {"negative version", Header(-7) + Record("a", "/x/a", 1, 1, 0), 0, 1},
        {"truncated last record",
         Header() + Record("a", "/x/a", 1, 1, 0) + Record("b", "/x/b", 1, 1, 0).substr(0, 12), 0, 1},
        {"record cut in its binary part", Header() + Record("a", "/x/a", 1, 1, 0).substr(0, 16), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path lf = dir / "l.fll";
        WriteFile(lf, c.bytes);
        List list;
        // An entry already in the list shows that Load appends behind what is there, and that a
        // refused file leaves it alone.
        list.Add("kept.avi", "/x/kept.avi");
        EXPECT_EQ(static_cast<int>(list.head->Load(lf.string(), 0, false)), c.result);
        EXPECT_EQ(list.head->GetCount(), 1 + c.count);
        EXPECT_STREQ(list.head->GetTargetName(), "kept.avi");
        EXPECT_EQ(ReadFile(lf), c.bytes);  // loading never touches the file
    }
    List list;
    EXPECT_EQ(list.head->Load((dir / "missing.fll").string(), 0, 0), CFileList::LoadResult::NoFile);
    EXPECT_EQ(list.head->Load(dir.str(), 0, 0), CFileList::LoadResult::NoFile);  // a folder is no list file
    // Starts with a value other than the expected one, so the check below passes only if the load
    // really ran and stored its result.
    auto fifoResult = CFileList::LoadResult::Read;
    EXPECT_TRUE(zvtest::ReturnsBesideAFifo(dir / "fifo.fll", [&] {
        fifoResult = list.head->Load((dir / "fifo.fll").string(), 0, 0);
    })) << "a FIFO in place of the list file blocked the load";
    EXPECT_EQ(fifoResult, CFileList::LoadResult::NoFile);
    EXPECT_EQ(list.head->GetCount(), 0);

    // A list file that is there but cannot be opened (EACCES: another user's) is no missing file.
    struct Locked : FileOps {
        int OpenForReading(const std::string&) override
        {
            errno = EACCES;
            return -1;
        }
    };
    // The list class itself produced this content, so only the failing open can account for the
    // result.
    WriteFile(dir / "theirs.fll", CFileList().Serialise());
    SetOwnFileOps(std::make_shared<Locked>());
    EXPECT_EQ(list.head->Load((dir / "theirs.fll").string(), 0, 0), CFileList::LoadResult::Unreadable);
    // Takes the replacement out again so that it does not reach later tests. The check before it
    // is an EXPECT, not an ASSERT, so this line runs even if that check fails.
    SetOwnFileOps(nullptr);
    EXPECT_EQ(list.head->GetCount(), 0);
}

TEST(FileListFile, LoadTrimsAndCutsLinesWithoutSplittingCharacters)
{
    TempDir dir;
    const fs::path lf = dir / "l.fll";
    const std::string longName = std::string(259, 'a') + "é" + std::string(40, 'b');  // é straddles byte 260
    // Blanks and '!' go from the end of a line, so "clip.avi  !!" becomes "clip.avi", yet a name
    // that is just "!" stays. The long name is limited to 260 bytes, which would keep half of the
    // é, so the cut moves back to 259.
    WriteFile(lf, Header() + Record("clip.avi  !!", "/x/clip.avi ", 1, 1, 0) + Record(longName, "/x/y", 1, 1, 0) +
                      Record("!", "/x/z", 1, 1, 0));
    List list;
    ASSERT_EQ(list.head->Load(lf.string(), 0, 0), CFileList::LoadResult::Read);
    EXPECT_EQ(list.Names(), (std::vector<std::string>{"clip.avi", std::string(259, 'a'), "!"}));
    EXPECT_STREQ(list.head->GetSourcePath(), "/x/clip.avi");
}

// Blanks that a cut leaves at the end go: the list saved from what loaded reads back the same names.
TEST(FileListFile, ACutLineReadsBackAsItWasSaved)
{
    TempDir dir;
    const fs::path lf = dir / "l.fll";
    // The name has 255 + 10 + 4 = 269 bytes. Cutting it at 260 leaves 255 letters and five 0x10
    // bytes, which count as blanks and are trimmed too. If they stayed, the second load would trim
    // them and its name would differ from the first.
    WriteFile(lf, Header() + Record(std::string(255, 'c') + std::string(10, '\x10') + "tail", "/x/w", 1, 1, 0));
    List first;
    ASSERT_EQ(first.head->Load(lf.string(), 0, 0), CFileList::LoadResult::Read);
    EXPECT_EQ(first.Names(), std::vector<std::string>{std::string(255, 'c')});
    const fs::path again = dir / "again.fll";
    ASSERT_EQ(first.head->Save(again.string()), CFileList::SaveResult::Written);
    List second;
    ASSERT_EQ(second.head->Load(again.string(), 0, 0), CFileList::LoadResult::Read);
    EXPECT_EQ(second.Names(), first.Names());
}

// Empty lines once loaded as "\r" and a carriage return inside a line made the next save drop the entry.
TEST(FileListFile, EmptyLinesAndCarriageReturnsInsideLinesSurviveARoundTrip)
{
    TempDir dir;
    const fs::path lf = dir / "l.fll";
    WriteFile(lf, Header() + Record("", "/x/a.avi", 1, 2, 0x20) + Record("b.avi", "", 3, 4, 0x20) +
                      Record("c\rd.avi", "/x/c\r.d/e.avi", 5, 6, 0x20) + Record("", "", 7, 8, 0));
    // Stops at the first entry whose name is null. An empty string is a real name and is listed,
    // so the brackets and bars make "[||7]" visible as an entry with neither name nor path.
    auto entries = [](List& l) {
        std::vector<std::string> out;
        for (CFileList* p = l.head->GetHead(); p && p->GetTargetName(); p = p->GetNext())
            out.push_back(std::string("[") + p->GetTargetName() + "|" + p->GetSourcePath() + "|" +
                          std::to_string(p->GetSize()) + "]");
        return out;
    };
    const std::vector<std::string> expected{"[|/x/a.avi|1]", "[b.avi||3]", "[c\rd.avi|/x/c\r.d/e.avi|5]", "[||7]"};
    List first;
    ASSERT_EQ(first.head->Load(lf.string(), 0, 0), CFileList::LoadResult::Read);
    EXPECT_EQ(entries(first), expected);
    const fs::path again = dir / "again.fll";
    ASSERT_EQ(first.head->Save(again.string()), CFileList::SaveResult::Written);
    // A byte comparison also covers the times and attributes, which the entries lambda leaves out.
    // A lone CR must come back as part of its line, since only CR LF ends one.
    EXPECT_EQ(ReadFile(again), ReadFile(lf));
    List second;
    ASSERT_EQ(second.head->Load(again.string(), 0, 0), CFileList::LoadResult::Read);
    EXPECT_EQ(entries(second), expected);
}

TEST(FileListFile, ExistingSourcesAreRefreshedAndMissingOnesKeptOrSkipped)
{
    TempDir dir;
    const fs::path grown = dir / "grown.avi";
    WriteFile(grown, std::string(5000, 'g'));
    SetMtime(grown, 1300000000);
    fs::create_directory(dir / "folder");
    const fs::path lf = dir / "l.fll";
    // The recorded sizes and times differ on purpose from those on disk, so each value found after
    // loading tells whether it came from the record or from the file system: 10 against 5000 bytes
    // for grown.avi.
    WriteFile(lf, Header() + Record("grown.avi", grown.string(), 10, 7, 0x20) +
                      Record("gone.avi", (dir / "gone.avi").string(), 33, 44, 0x20) +
                      Record("folder", (dir / "folder").string(), 12, 13, 0x10));
    {
        List list;
        ASSERT_EQ(list.head->Load(lf.string(), 0, 0), CFileList::LoadResult::Read);
        ASSERT_EQ(list.head->GetCount(), 3);
        EXPECT_EQ(list.head->GetSize(), 5000);
        EXPECT_EQ(list.head->GetModified(), 1300000000u);
        EXPECT_EQ(list.head->GetAt(1)->GetSize(), 33);
        EXPECT_EQ(list.head->GetAt(1)->GetModified(), 44u);
        EXPECT_EQ(list.head->GetAt(2)->GetSize(), 12);  // a folder's size is never read
    }
    List list;
    // With the third argument set, entries whose source is missing are dropped. The folder stays
    // because it exists, even though its size is not refreshed.
    ASSERT_EQ(list.head->Load(lf.string(), 0, 1), CFileList::LoadResult::Read);
    EXPECT_EQ(list.Names(), (std::vector<std::string>{"grown.avi", "folder"}));
}

TEST(FileListFile, SaveSkipsEntriesWithLineBreaksAndStopsAtAnEmptyEntry)
{
    TempDir dir;
    List list;
    list.Add("a.avi", "/x/a.avi");
    // A line feed in the name or the path would shift every following field of the file, so such
    // an entry is left out as a whole, while the entries behind it are still written.
    list.Add("b\n.avi", "/x/b.avi");
    list.Add("c.avi", "/x/c\n.avi");
    list.Add("d.avi", "/x/d.avi");
    list.head->GetTail()->InsertAfter();  // empty tail
    const fs::path lf = dir / "l.fll";
    ASSERT_EQ(list.head->Save(lf.string()), CFileList::SaveResult::Written);
    EXPECT_EQ(ReadFile(lf),
              Header() + Record("a.avi", "/x/a.avi", 1, 0, 0x20) + Record("d.avi", "/x/d.avi", 1, 0, 0x20));

    // A list without entries is saved as the bare 14-byte header and replaces the two records
    // written above.
    List empty;
    ASSERT_EQ(empty.head->Save(lf.string()), CFileList::SaveResult::Written);
    EXPECT_EQ(ReadFile(lf), Header());
}

TEST(FileListFile, AFailedSaveKeepsThePreviousFile)
{
    TempDir dir;
    List list;
    list.Add("a.avi", "/x/a.avi");
    EXPECT_EQ(list.head->Save((dir / "no such folder" / "l.fll").string()), CFileList::SaveResult::Failed);

    // The target is a folder: the rename fails, the folder and its content stay, no temp is left.
    fs::create_directory(dir / "l.fll");
    WriteFile(dir / "l.fll" / "inside", "keep");
    EXPECT_EQ(list.head->Save((dir / "l.fll").string()), CFileList::SaveResult::Failed);
    EXPECT_EQ(ReadFile(dir / "l.fll" / "inside"), "keep");
    EXPECT_EQ(zvtest::CountNamesStartingWith(dir.path(), ".zvlist."), 0);

    // A symbolic link planted on the temporary name is not followed.
    const fs::path lf = dir / "m.fll";
    WriteFile(lf, "old");
    WriteFile(dir / "victim", "victim");
    fs::create_symlink(dir / "victim", dir / "m.fll.tmp");
    EXPECT_EQ(list.head->Save(lf.string()), CFileList::SaveResult::Written);
    EXPECT_EQ(ReadFile(dir / "victim"), "victim");
    EXPECT_EQ(ReadFile(lf), Header() + Record("a.avi", "/x/a.avi", 1, 0, 0x20));
}

// A save killed at any moment leaves the old or the new file, never a torn one.
TEST(FileListFile, SaveKilledAtRandomMomentsNeverTearsTheFile)
{
    TempDir dir;
    const fs::path lf = dir / "filelist music.fll";
    List a, b;
    for (int i = 0; i < 3000; ++i) {
        // Names, paths and record layout have the same lengths in both lists, so both files are
        // equally long. A mix of the two could have the right size, and only the comparison of all
        // bytes below can tell.
        a.Add("track " + std::to_string(i) + ".mp3", "/music/a/track " + std::to_string(i) + ".mp3", i, 1);
        b.Add("other " + std::to_string(i) + ".mp3", "/music/b/other " + std::to_string(i) + ".mp3", 2 * i, 2);
    }
    ASSERT_EQ(a.head->Save((dir / "a.ref").string()), CFileList::SaveResult::Written);
    ASSERT_EQ(b.head->Save((dir / "b.ref").string()), CFileList::SaveResult::Written);
    const std::string bytesA = ReadFile(dir / "a.ref");
    const std::string bytesB = ReadFile(dir / "b.ref");

    // How long one save takes on this machine now: the kills are spread over that span.
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(a.head->Save(lf.string()), CFileList::SaveResult::Written);
    const int saveMicros = static_cast<int>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());

    // The fixed seed repeats the same delays in every run, though not the point in the save at
    // which each kill lands.
    std::mt19937 rng(12345);
    int sawA = 0, sawB = 0, killedMidSave = 0;
    // At least 40 rounds, and on until the kills have left each version and landed inside a save: on a busy
    // machine where a kill lands depends on the scheduler, so the rounds go on (bounded) until both are seen.
    for (int round = 0; round < 40 || ((sawA == 0 || sawB == 0 || killedMidSave == 0) && round < 1000); ++round) {
        // Saves B, A, B, A, ...: 0..2 saves complete, then the kill lands somewhere inside the next one.
        ASSERT_TRUE(zvtest::KillDuringStep([&](int k) { (k % 2 ? a : b).head->Save(lf.string()); }, round % 3,
                                           std::uniform_int_distribution<int>(0, saveMicros + 100)(rng)));
        // A leftover temporary file shows that a kill has landed after its creation and before the
        // rename that puts it in place.
        if (zvtest::CountNamesStartingWith(dir.path(), ".zvlist.") > 0)
            ++killedMidSave;
        const std::string now = ReadFile(lf);
        ASSERT_TRUE(now == bytesA || now == bytesB)
            << "torn file in round " << round << ", " << now.size() << " bytes";
        (now == bytesA ? sawA : sawB)++;
        List loaded;
        ASSERT_EQ(loaded.head->Load(lf.string(), 0, 0), CFileList::LoadResult::Read);
        ASSERT_EQ(loaded.head->GetCount(), 3000);
    }
    EXPECT_GT(killedMidSave, 0);  // the kills did land inside saves
    EXPECT_GT(sawA, 0);
    EXPECT_GT(sawB, 0);
}

TEST(FileListEntries, UniqueNamesRenumberClashesAndSanitiseTheCallersBuffer)
{
    List list(1);
    EXPECT_EQ(list.Add("clip.avi", "/a/clip.avi")->GetTargetName(), std::string("clip.avi"));
    // Clashes are found without regard to ASCII case. "CLIP.avi" meets "clip.avi" and gets 0 in
    // place of the last letter of its stem. The third name would become "cli0.avi", which meets
    // "CLI0.avi", so it moves on to 1.
    EXPECT_EQ(list.Add("CLIP.avi", "/b/clip.avi")->GetTargetName(), std::string("CLI0.avi"));
    EXPECT_EQ(list.Add("clip.avi", "/c/clip.avi")->GetTargetName(), std::string("cli1.avi"));

    // Writable arrays, because this form of SetEntry changes its arguments: '#' becomes '_' in the
    // name buffer while the entry keeps the '#', and repeated slashes in the path collapse both in
    // the buffer and in the entry.
    char name[] = "a#b.avi";
    char path[] = "/x//y///a#b.avi";
    CFileList* e = list.head->GetTail()->InsertAfter();
    ASSERT_EQ(e->SetEntry(name, 3, 4, 0x20, path), e);
    EXPECT_STREQ(e->GetTargetName(), "a#b.avi");
    EXPECT_STREQ(name, "a_b.avi");
    EXPECT_STREQ(path, "/x/y/a#b.avi");
    EXPECT_STREQ(e->GetSourcePath(), "/x/y/a#b.avi");
    EXPECT_EQ(e->GetState(), CFileList::kNew);

    // Mode 0 stores the name as given, clash or not.
    List plain;
    plain.Add("x.avi", "/1");
    EXPECT_STREQ(plain.Add("x.avi", "/2")->GetTargetName(), "x.avi");
}

TEST(FileListEntries, NoUniqueNameLeavesAnEmptyEntry)
{
    // A one-character name can only take the digits 0..9 before numbering runs out of room.
    List list(1);
    list.Add("5", "/x/5");
    // Skips 5, which is already in the list; adding it again would make it take another digit and
    // upset the names that follow.
    for (int i = 0; i <= 9; ++i)
        if (i != 5)
            list.Add(std::to_string(i), "/x/" + std::to_string(i));
    // The new entry gets no SetUniqueNames call of its own and still refuses the clash. After the
    // failure it stays linked in the list as an empty entry.
    CFileList* e = list.head->GetTail()->InsertAfter();
    EXPECT_EQ(e->SetEntry("7", 1, 1, 0, "/y/7"), nullptr);
    EXPECT_EQ(e->GetError(), CFileList::Error::NoUniqueName);
    EXPECT_EQ(e->GetState(), CFileList::kEmpty);
    EXPECT_EQ(e->GetTargetName(), nullptr);
}

TEST(FileListEntries, NumberedNamesKeepTheirLength)
{
    // The digits overwrite the end of the stem, so 12 turns "video.avi" into "vid12.avi". If the
    // stem is too short, the extension gives way: "a.mp3" becomes "12.mp", still five bytes. A
    // number longer than the whole name leaves it unchanged, and a dot before the last slash does
    // not start an extension.
    struct {
        const char* name;
        int number;
        const char* out;
    } cases[] = {
        {"video.avi", 3, "vide3.avi"},
        {"video.avi", 12, "vid12.avi"},
        {"a.mp3", 12, "12.mp"},
        {"ab.mp3", 123, "123.mp"},
        {"a.mp3", 1234, "1234m"},
        {"abc", 7, "ab7"},
        {"ab", 123, "ab"},
        {"x.y/z", 5, "x.y/5"},
        {"a.b", 12345, "a.b"},
    };
    for (const auto& c : cases) {
        std::string out;
        CFileList::MakeNumberedName(c.name, out, c.number);
        EXPECT_EQ(out, c.out) << c.name << " " << c.number;
    }
}

TEST(FileListEntries, EntryNamesAndExtensions)
{
    std::string out;
    // The extension is what follows the last dot of the last path component, in its own case. A
    // dot in a folder name does not count, but a leading dot does.
    struct {
        const char* path;
        const char* ext;
    } exts[] = {{"/a/b.c/intro", ""}, {"/a/clip.AVI", "AVI"}, {"x.tar.gz", "gz"}, {"/a/.hidden", "hidden"}, {"", ""}};
    for (const auto& c : exts) {
        CFileList::GetExtension(c.path, out);
        EXPECT_EQ(out, c.ext) << c.path;
    }
    CFileList::MakeEntryName("/home/u/Films/Summer holiday.mpg", out, 0x20);
    EXPECT_EQ(out, "Summer holiday.mpg");
    // Nothing follows the last slash, so the entry name is empty.
    CFileList::MakeEntryName("/card/PRIVATE/", out, 0x10);
    EXPECT_EQ(out, "");
    const std::string longName = std::string(300, 'n') + ".avi";
    CFileList::MakeEntryName(("/x/" + longName).c_str(), out, 0x20);
    // A file keeps its extension and has its stem cut to 254 bytes. The folder below has no
    // extension to preserve and is cut to 260 bytes as a whole.
    EXPECT_EQ(out, std::string(254, 'n') + ".avi");
    CFileList::MakeEntryName(("/x/" + std::string(300, 'f')).c_str(), out, 0x10);
    EXPECT_EQ(out.size(), 260u);
    // The 254-byte stem ends inside a two-byte character: the cut backs off before it.
    CFileList::MakeEntryName(("/x/" + std::string(253, 'u') + "éé.avi").c_str(), out, 0x20);
    EXPECT_EQ(out, std::string(253, 'u') + ".avi");
    // Here 252 + 2 = 254, so the limit falls exactly behind the first é and that character is
    // kept.
    CFileList::MakeEntryName(("/x/" + std::string(252, 'u') + "éé.avi").c_str(), out, 0x20);
    EXPECT_EQ(out, std::string(252, 'u') + "é.avi");
}

TEST(FileListLinks, PositionsCountsAndRemoval)
{
    List list;
    EXPECT_EQ(list.head->GetCount(), 0);
    CFileList* a = list.Add("a", "/a");
    CFileList* b = list.Add("b", "/b");
    CFileList* c = list.Add("c", "/c");
    // Positions count from the head, whichever entry is asked.
    EXPECT_EQ(c->GetAt(0), a);
    EXPECT_EQ(a->GetAt(2), c);
    EXPECT_EQ(a->GetAt(3), nullptr);
    EXPECT_EQ(a->GetAt(-1), nullptr);
    EXPECT_EQ(b->GetHead(), a);
    EXPECT_EQ(a->GetTail(), c);
    EXPECT_EQ(c->GetCount(), 3);

    // RemoveEntry only unlinks; the caller then owns the entry and deletes it. The return value is
    // an entry through which the rest of the list can still be reached.
    EXPECT_EQ(b->RemoveEntry(), a);  // another entry: the old head
    delete b;
    EXPECT_EQ(a->GetNext(), c);
    EXPECT_EQ(c->GetPrev(), a);
    EXPECT_EQ(a->RemoveEntry(), c);  // the head: its successor
    delete a;
    // The old head is gone, so List must point to its successor before its destructor runs.
    list.head = c;
    // The last entry cannot leave a list behind, so it is cleared in place and stays valid for
    // List to delete.
    EXPECT_EQ(c->RemoveEntry(), c);  // alone: itself, now empty
    EXPECT_EQ(c->GetState(), CFileList::kEmpty);
    EXPECT_EQ(c->GetTargetName(), nullptr);
    EXPECT_EQ(c->GetCount(), 0);
}

// Counts settings objects that exist: raised when the test makes one, lowered by the deleter
// handed over with it.
int g_settingsAlive = 0;

TEST(FileListLinks, RemoveAllFreesEntriesAndSettingsAndKeepsTheHead)
{
    List list;
    for (int i = 0; i < 5; ++i)
        list.Add("n" + std::to_string(i), "/p" + std::to_string(i))
            ->SetEncodeSettings(reinterpret_cast<VideoEncodeSettings*>(new int(++g_settingsAlive)),
                                [](VideoEncodeSettings* p) {
                                    // The object behind the pointer is really an int, so the cast
                                    // back is needed for delete to get the type that new made. The
                                    // list has to treat the pointer as opaque and release it only
                                    // through this function.
                                    delete reinterpret_cast<int*>(p);
                                    --g_settingsAlive;
                                });
    EXPECT_EQ(g_settingsAlive, 5);
    CFileList* head = list.head;
    // Called on the fourth entry, yet it clears the whole list, including the entries before it.
    EXPECT_EQ(list.head->GetAt(3)->RemoveAll(), head);
    EXPECT_EQ(g_settingsAlive, 0);
    EXPECT_EQ(head->GetNext(), nullptr);
    EXPECT_EQ(head->GetState(), CFileList::kEmpty);
    EXPECT_EQ(head->GetEncodeSettings(), nullptr);
}

TEST(FileListSearch, TargetNamesFoldAsciiAndSourcePathsFollowTheListsFlag)
{
    List list;
    list.Add("Clip.AVI", "/a/Clip.avi");
    list.Add("Été.mp3", "/a/Été.mp3");
    EXPECT_TRUE(list.head->HasTargetName("clip.avi"));
    EXPECT_FALSE(list.head->HasTargetName("été.mp3"));  // only A-Z fold
    EXPECT_TRUE(list.head->HasTargetName("Été.MP3"));

    EXPECT_TRUE(list.head->HasSourcePath("/a/Clip.avi"));
    EXPECT_FALSE(list.head->HasSourcePath("/a/clip.avi"));  // PC paths: two files
    EXPECT_EQ(list.head->FindBySourcePath("/a/clip.avi"), nullptr);
    // Set on the head, the flag applies to searches over the whole list, and an entry inserted
    // later takes it over.
    list.head->SetFoldSourcePaths(true);  // card paths: FAT rules
    EXPECT_TRUE(list.head->HasSourcePath("/A/CLIP.AVI"));
    EXPECT_EQ(list.head->GetTail()->InsertAfter()->FoldsSourcePaths(), true);
    EXPECT_EQ(list.head->FindBySourcePath("/a/clip.avi"), list.head);

    list.head->SetState(CFileList::kEmpty);  // only listed entries count for the tests
    EXPECT_FALSE(list.head->HasTargetName("clip.avi"));
    // FindBySourcePath goes by the stored path and ignores the state, so it still finds an entry
    // that the Has functions pass over.
    EXPECT_EQ(list.head->FindBySourcePath("/a/Clip.avi"), list.head);
}

TEST(FileListSearch, FindByTargetPrefixStartsAfterTheEntry)
{
    List list;
    CFileList* folder = list.Add("/card/Party", "/card/Party", 0, 0, 0x10);
    list.Add("/card/Other/x.mp3", "/1");
    CFileList* inside = list.Add("/card/Party/a.mp3", "/2");
    // 12 is the length of "/card/Party/". With the final slash in the prefix, only names inside
    // the folder match, not the folder's own entry or a longer folder name.
    EXPECT_EQ(folder->FindByTargetPrefix("/card/Party/", 12), inside);
    EXPECT_EQ(inside->FindByTargetPrefix("/card/Party/", 12), nullptr);
    // The prefix is compared with regard to case, unlike the names in HasTargetName.
    EXPECT_EQ(folder->FindByTargetPrefix("/card/party/", 12), nullptr);
}

TEST(FileListSort, StableFoldedOrderWithEmptyEntriesLast)
{
    List list;
    list.Add("b.avi", "/1");
    list.Add("A.avi", "/2");
    list.Add("_x.avi", "/3");
    list.Add("a.AVI", "/4");
    list.Add("Z.avi", "/5");
    list.Add("é.avi", "/6");
    list.head->GetTail()->InsertAfter();
    // Any entry can start the sort. The returned head must be stored, as another entry may now
    // come first.
    list.head = list.head->GetAt(3)->SortByName();
    // '_' lies between 'Z' and 'a' in ASCII, so it comes first only because letters are folded to
    // lower case. "A.avi" and "a.AVI" are then equal and keep the order in which they were added,
    // and é sorts last because its bytes are compared as unsigned.
    EXPECT_EQ(list.Names(),
              (std::vector<std::string>{"_x.avi", "A.avi", "a.AVI", "b.avi", "Z.avi", "é.avi", "<empty>"}));
    EXPECT_EQ(list.head->GetPrev(), nullptr);
    EXPECT_EQ(list.head->GetTail()->GetTargetName(), nullptr);
    for (CFileList* p = list.head; p->GetNext(); p = p->GetNext())
        EXPECT_EQ(p->GetNext()->GetPrev(), p);

    List emptyHead;
    // Inserted directly, since List::Add would fill the empty head. With an empty head SortByName
    // leaves the order as it is, so "b" stays before "a".
    CFileList* e = emptyHead.head->InsertAfter();
    e->SetEntry("b", 1, 1, 0, "/b");
    e->InsertAfter()->SetEntry("a", 1, 1, 0, "/a");
    EXPECT_EQ(emptyHead.head->SortByName(), emptyHead.head);
    EXPECT_EQ(emptyHead.Names(), (std::vector<std::string>{"<empty>", "b", "a"}));
}

TEST(FileListSort, MarkAllListedStopsAtTheFirstUnnamedEntry)
{
    List list;
    list.Add("a", "/a");
    list.Add("b", "/b")->SetState(CFileList::kNew);
    CFileList* gap = list.head->GetTail()->InsertAfter();
    // The unnamed gap is at position 2 and "c" at position 3, so "c" is still kNew after the
    // marking has stopped at the gap.
    gap->InsertAfter()->SetEntry("c", 1, 1, 0, "/c");
    list.head->MarkAllListed();
    EXPECT_EQ(list.head->GetState(), CFileList::kListed);
    EXPECT_EQ(list.head->GetAt(1)->GetState(), CFileList::kListed);
    EXPECT_EQ(list.head->GetAt(3)->GetState(), CFileList::kNew);
}
