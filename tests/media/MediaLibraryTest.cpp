/*
 * Tests the media library against fakes: FakeHost stands in for the application window, FakeView
 * for its list views, and real files in temporary folders for the PC and the memory card. A
 * typical test sets the host's tab, makes files, calls the library and then reads the view's rows,
 * the host's recorded calls or the disk. Loading, saving and card copying run as jobs, so a test
 * waits for a slot or flag before it looks at the result. The Library fixture covers the PC lists,
 * and CardLibrary adds a card that is ready before the test body starts. List pointers are read
 * while the lock from LockLists is held.
 */
#include "media/MediaLibrary.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include <sys/stat.h>
#include <sys/time.h>

#include "media/FileList.h"
#include "platform/Paths.h"
#include "tests/media/CardFixture.h"
#include "tests/support/TestEnv.h"

using namespace mediatest;
using media::CMediaLibrary;
using media::FileListRow;
using zvtest::ReadFile;
using zvtest::WriteFile;

namespace {

// A list view as rows of texts (columns 1 name, 2 empty, 3 size, 4 date, 5 source, 6 folder flag).
struct FakeView : media::IFileListView {
    std::vector<std::vector<std::string>> rows;
    std::string emptyText;
    int selected = -1;
    int clicked = -1;
    int AddRow(const FileListRow& r) override
    {
        // Column 0 is the picture number as text, blank when the number is 0, so a plain file row
        // starts with an empty string and a group row with "653".
        rows.push_back({r.pictures[0] ? std::to_string(r.pictures[0]) : "", r.name, r.empty, r.size, r.date, r.source,
                        std::to_string(r.folder)});
        return static_cast<int>(rows.size()) - 1;
    }
    int GetRowCount() const override { return static_cast<int>(rows.size()); }
    void SortItems(int column, int fromRow) override
    {
        // Rows before fromRow keep their places, which lets a caller sort the files below the
        // folders. The comparison is bytewise: "C.avi" comes before "a.AVI", and a name starting
        // with a UTF-8 "É" comes after all ASCII names.
        std::stable_sort(rows.begin() + fromRow, rows.end(), [column](auto& a, auto& b) {
            return a[static_cast<size_t>(column)] < b[static_cast<size_t>(column)];
        });
    }
    void RecalcItemHeights() override {}
    void RestoreScrollPos() override {}
    void SetEmptyText(const std::string& t) override { emptyText = t; }
    std::string GetText(int row, int column) const override
    {
        // Both indexes go through at(), so a wrong row or column throws and fails the test instead
        // of reading beyond the table.
        return rows.at(static_cast<size_t>(row)).at(static_cast<size_t>(column));
    }
    void SetText(int row, int column, const std::string& t) override
    {
        rows.at(static_cast<size_t>(row)).at(static_cast<size_t>(column)) = t;
    }
    int GetFirstSelectedItem() const override { return selected; }
    int GetClickedItem() const override { return clicked; }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> out;
        for (auto& r : rows)
            out.push_back(r[1]);
        return out;
    }
};

// Records what the library asks of its window. Most callbacks only append a word to calls, so
// tests can count or order them; FillFileListView and SelectTabFileList call back into lib, which
// the fixture must set first.
struct FakeHost : media::IMediaHost {
    int tab = 0;
    int listMode = 0;
    int displayBits = 0;
    int podcastPage = 0;
    bool closing = false;
    JobSlot busy;
    FakeView pcView, cardView, podcastView;
    std::string emptyTexts;
    CMediaLibrary* lib = nullptr;
    media::CRemovableMemory* card = nullptr;
    std::vector<std::string> calls;
    std::vector<std::string> copied;
    // Set after "drop finished" is recorded. Being atomic, it lets the test thread poll for the
    // end of the drop job and then read calls and copied without racing the writer.
    std::atomic<bool> dropJobDone{false};

    int CurrentTab() const override { return tab; }
    int ListMode() const override { return listMode; }
    bool IsClosing() const override { return closing; }
    JobSlot& BusySlot() override { return busy; }
    int ListDisplayBits() const override { return displayBits; }
    int PodcastPage() const override { return podcastPage; }
    media::IFileListView* PcView() override { return &pcView; }
    media::IFileListView* CardView() override { return &cardView; }
    media::IFileListView* PodcastCardView() override { return &podcastView; }
    void SetCardEmptyTexts(const std::string& t) override { emptyTexts = t; }
    // Rebuilds one view from scratch out of the library's current list. The card side has two
    // views, and the podcast one is used only while the podcast tab is selected.
    void FillFileListView(int side) override
    {
        calls.push_back("fill " + std::to_string(side));
        FakeView& v = side == media::kSidePc ? pcView : (tab == media::kTabPodcasts ? podcastView : cardView);
        v.rows.clear();
        // Taken before the list pointer is fetched and held until the rows are filled, so a job
        // that takes the same lock cannot change the list in between.
        const auto lists = lib->LockLists();
        lib->FillListFromFileList(v, 1, side == media::kSidePc ? lib->CurrentPcList() : card->CardList());
    }
    void UpdateButtons() override { calls.push_back("buttons"); }
    void Repaint() override { calls.push_back("repaint"); }
    void SelectTabFileList() override
    {
        calls.push_back("select");
        lib->SelectTabList(tab);
    }
    void FillPodcastList() override { calls.push_back("feeds"); }
    void StartBatchConvert() override { calls.push_back("batch"); }
    void EnterCardFolderGroup() override { calls.push_back("enter"); }
    void OnDeleteFromCard() override { calls.push_back("delete"); }
    void OnMenuUpLevel() override { calls.push_back("up"); }
    void OnDroppedFilesJobStarted() override { calls.push_back("drop started"); }
    void OnDroppedFilesJobFinished() override
    {
        calls.push_back("drop finished");
        dropJobDone = true;
    }
    void CopyDroppedFileToCard(int, const std::string& path, const platform::Event&) override
    {
        copied.push_back(path);
    }
    void LoadRatedSaves(const std::string&, const std::string&) override {}
    void SaveRatedSaves(const std::string&) override {}
};

using zvtest::WaitTill;

// The members are declared in dependency order: lib holds on to host and card, so both must be
// constructed before it and destroyed after it.
class Library : public ::testing::Test {
protected:
    // Runs once per suite, and again for CardLibrary, which inherits it. The fixed time zone makes
    // the expected date texts independent of the machine.
    static void SetUpTestSuite()
    {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        CMediaLibrary::RegisterJobs();
    }
    void SetUp() override
    {
        host.lib = &lib;
        host.card = &card;
        // A missing data folder becomes an empty string, and the assertion then stops SetUp before
        // the removals below could build paths directly under the root folder. The removals keep
        // one test's saved lists from being loaded by the next.
        data = platform::DataFolderPath(true).value_or("");
        ASSERT_FALSE(data.empty());
        for (int i = 0; i < 3; ++i)
            fs::remove(data + "/" + CMediaLibrary::ListFileName(i));
    }
    // Jobs started for lib use the fixture's members, so they are joined here, before any of those
    // are destroyed. In CardLibrary the fake system would go even before lib.
    void TearDown() override { JoinOwnerJobs(&lib, 0); }
    // Makes a real file below the PC folder, with any subfolders the name contains, and returns
    // its full path. A size of 0 gives the empty file that the library refuses.
    std::string PcFile(const std::string& name, size_t size = 10)
    {
        const fs::path p = pc / name;
        fs::create_directories(p.parent_path());
        WriteFile(p, std::string(size, 'x'));
        return p.string();
    }
    // Waits until the file list slot is free, which serves for loads as well as saves. The
    // assertion only leaves this helper: after a timeout the test body goes on and its own checks
    // run.
    void WaitSaved()
    {
        ASSERT_TRUE(WaitTill([&] { return !lib.FileListSlot().IsTaken(); }));
    }
    // The number of entries in a page's list (0 when it has none).
    int Count(int tab)
    {
        const auto lists = lib.LockLists();
        CFileList* list = lib.TabFileList(tab);
        return list ? list->GetCount() : 0;
    }

    zvtest::TempDir pc;
    std::string data;
    FakeHost host;
    media::CRemovableMemory card;
    CMediaLibrary lib{host, card};
    ScriptedUi ui;
};

}  // namespace

TEST(LibraryExtensions, TabsAcceptTheirExtensions)
{
    // The columns are tab, extension and expected answer. Letter case does not matter, an empty
    // extension is refused even on tab 5, which takes the made-up "xyz", and tab 3 refuses "avi".
    struct {
        int tab;
        const char* ext;
        int ok;
    } cases[] = {
        {0, "avi", 1}, {0, "AVI", 1}, {0, "Mp4", 1}, {0, "mp3", 0}, {0, "", 0},     {1, "mp3", 1},
        {1, "wma", 1}, {1, "avi", 0}, {2, "ppm", 1}, {2, "rce", 0}, {2, "jpeg", 1}, {3, "avi", 0},
        {4, "mp3", 0}, {5, "xyz", 1}, {9, "a", 1},   {5, "", 0},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, because the call rewrites its argument in upper case, as the
        // check after the loop shows with "ppm" becoming "PPM".
        std::string e = c.ext;
        EXPECT_EQ(CMediaLibrary::IsExtensionForCurrentTab(e, c.tab), c.ok) << c.tab << " " << c.ext;
    }
    std::string e = "ppm";
    CMediaLibrary::IsExtensionForCurrentTab(e, 2);
    EXPECT_EQ(e, "PPM");
}

TEST(LibraryDates, DateTextInLocalTime)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(CMediaLibrary::FormatDateText(1199369109u), "01/03/2008 14:05:09");  // 3 January 2008 14:05:09
    // 0xF0000000 is 4026531840 seconds, or 46603 days and 32640 seconds, which gives 09:04:00 on a
    // day in 2097. Taken as a signed 32-bit number it would be negative and land in 1961.
    EXPECT_EQ(CMediaLibrary::FormatDateText(0xF0000000u), "08/05/2097 09:04:00");  // read as unsigned
}

TEST_F(Library, DropsAddSortAndSaveOnceAfterTheLast)
{
    host.tab = 0;
    std::vector<std::string> files;
    for (const char* n : {"e.avi", "C.avi", "b clip!.mp4", "Été.avi", "a.AVI"})
        files.push_back(PcFile(std::string("v/") + n));
    // Two refused files close the drop on purpose. The last local file is "noext", so the final
    // sort and save must happen even when the file that ends the drop is not itself added.
    files.push_back(PcFile("v/notes.txt"));
    files.push_back(PcFile("v/noext"));
    QMimeData mime;
    QList<QUrl> urls;
    for (auto& f : files)
        urls << QUrl::fromLocalFile(QString::fromStdString(f));
    urls << QUrl("http://127.0.0.1/remote.avi");  // ignored; the last local file still ends the drop
    mime.setUrls(urls);
    // The second callback argument says whether more files follow, and 0 marks the end of the
    // drop. The return value counts the local files handed over, here five videos and two others,
    // not the files accepted.
    const int n = CMediaLibrary::ForEachDroppedFile(
        mime, [&](const std::string& p, int more) { lib.OnPcListFileDropped(p, more); });
    EXPECT_EQ(n, 7);
    WaitSaved();
    EXPECT_EQ(host.pcView.Names(), (std::vector<std::string>{"C.avi", "a.AVI", "b clip!.mp4", "e.avi", "Été.avi"}));
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "repaint"), 1);  // one sort, save and repaint
    EXPECT_TRUE(lib.HaveListsChanged());
    {
        const auto lists = lib.LockLists();
        EXPECT_EQ(lib.TabFileList(0), lib.CurrentPcList());
        // A newly added entry must have left its new state by the time the save is over, so every
        // node is checked and not just the head.
        for (CFileList* p = lib.TabFileList(0); p; p = p->GetNext())
            EXPECT_EQ(p->GetState(), CFileList::kListed);
    }

    // The list file holds the five, in the sorted order, and loads back the same.
    CFileList back;
    // Loaded into a separate list object, so the check reads what reached the disk and not what
    // the library still holds in memory.
    ASSERT_EQ(back.Load(data + "/filelist video.fll", 0, true), CFileList::LoadResult::Read);
    EXPECT_EQ(back.GetCount(), 5);
    EXPECT_STREQ(back.GetAt(4)->GetTargetName(), "Été.avi");
    back.RemoveAll();

    // Dropping a listed file again marks it new instead of adding it twice; /a/Clip and /a/clip are two files.
    lib.OnPcListFileDropped(files[1], 0);
    WaitSaved();
    EXPECT_EQ(Count(0), 5);
    lib.OnPcListFileDropped(PcFile("v/c.avi"), 0);
    WaitSaved();
    EXPECT_EQ(Count(0), 6);
}

TEST_F(Library, RefusedFilesAndTheirMessages)
{
    host.tab = 1;
    lib.AddPcFile(PcFile("m/empty.mp3", 0), 0, "");
    ASSERT_EQ(ui.boxes.size(), 1u);
    // The message shows the full path after a blank line. The assertion on the count comes first
    // because indexing an empty vector would be undefined.
    EXPECT_EQ(ui.boxes[0], "File is zero bytes in length:\r\n\r\n" + (pc / "m/empty.mp3").string());
    fs::create_directories(pc / "m/folder.mp3");
    ::mkfifo((pc / "m/fifo.mp3").c_str(), 0600);
    lib.AddPcFile((pc / "m/folder.mp3").string(), 0, "");
    lib.AddPcFile((pc / "m/fifo.mp3").string(), 0, "");  // never opened: this would block
    EXPECT_EQ(ui.boxes.size(), 3u);
    // Silently dropped: control bytes, '\', over-long paths, names too long below the target folder.
    lib.AddPcFile(PcFile("m/line\nbreak.mp3"), 0, "");
    lib.AddPcFile(PcFile("m/back\\slash.mp3"), 0, "");
    // The two parts are 200 and 64 characters, each within the 255 that a Linux file name may
    // have, so the file can be created. Together with the folders above them they make a path of
    // more than 265 characters, which the library drops.
    lib.AddPcFile(PcFile("m/" + std::string(200, 'd') + "/" + std::string(60, 'f') + ".mp3"), 0, "");
    // The source path is short here; the target is what is too long. A folder of 251 characters, a
    // separator and the 8 of "fits.mp3" come to 260.
    lib.AddPcFile(PcFile("m/fits.mp3"), 0, std::string(251, 't'));
    EXPECT_EQ(ui.boxes.size(), 3u);
    WaitSaved();
    EXPECT_EQ(Count(1), 0);
    // An ordinary file is accepted on the same page, which shows that the refusals above came from
    // the files and not from a page that takes nothing.
    lib.AddPcFile(PcFile("m/ok.mp3"), 0, "");
    WaitSaved();
    EXPECT_EQ(Count(1), 1);
}

TEST_F(Library, LoadJobBuildsTheListsAndSkipsMissingFiles)
{
    // A data-folder list that names a deleted file, and an unreadable one that is kept aside.
    CFileList video;
    video.SetUniqueNames(0);
    // The entries are saved in the order b, gone, a, and "gone.avi" is never created on disk.
    // After loading, two remain with "a.avi" at the head, so the load both drops the missing file
    // and sorts.
    video.SetEntry("b.avi", 10, 0, 0x20, PcFile("b.avi"));
    video.InsertAfter()->SetEntry("gone.avi", 10, 0, 0x20, (pc / "gone.avi").string());
    video.GetTail()->InsertAfter()->SetEntry("a.avi", 10, 0, 0x20, PcFile("a.avi"));
    ASSERT_EQ(video.Save(data + "/filelist video.fll"), CFileList::SaveResult::Written);
    video.RemoveAll();
    // The length of 14 is given explicitly because the text ends in zero bytes, where a plain C
    // string would be cut short. The same bytes are expected in the file kept aside.
    WriteFile(data + "/filelist music.fll", std::string("gFILELISTb\x02\0\0\0", 14));
    host.tab = 0;
    lib.StartLoadFileLists();
    ASSERT_TRUE(WaitTill([&] { return !lib.FileListSlot().IsTaken(); }));
    // A free slot only says that the load job is over. The page is selected in a separate step, so
    // the test waits for that call too before it reads the lists.
    ASSERT_TRUE(WaitTill([&] { return std::count(host.calls.begin(), host.calls.end(), "select") == 1; }));
    QCoreApplication::processEvents();
    const auto lists = lib.LockLists();
    CFileList* loaded = lib.TabFileList(0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetCount(), 2);
    EXPECT_STREQ(loaded->GetTargetName(), "a.avi");
    EXPECT_EQ(lib.CurrentPcList(), loaded);
    EXPECT_EQ(loaded->GetState(), CFileList::kListed);
    // Count takes the list lock again while this test already holds it on the same thread, so
    // LockLists has to allow nested locking.
    EXPECT_EQ(Count(1), 0);
    EXPECT_EQ(ReadFile(data + "/filelist music.fll.unread"), std::string("gFILELISTb\x02\0\0\0", 14));
}

// A second unreadable list file replaced the first one kept aside. Each gets a name of its own; with no name
// left the file stays in place and the list is not saved over it.
TEST_F(Library, EveryUnreadableListFileIsKeptAsideUnderANameOfItsOwn)
{
    const std::string file = data + "/filelist music.fll";
    const auto removeAside = [&] {
        for (const auto& e : fs::directory_iterator(data))
            if (e.path().filename().string().starts_with("filelist music.fll.unread"))
                fs::remove(e.path());
    };
    // SetUp removes only the list files themselves, so an ".unread" file left by an earlier test
    // would take the first name and shift the expected ones. The helper runs again at the end for
    // the sake of later tests.
    removeAside();
    host.tab = 1;
    // Puts the bytes in place of the music list and runs a whole load. Each call must finish
    // before the next one overwrites the file, or the jobs would see each other's contents.
    const auto load = [&](const std::string& bytes) {
        WriteFile(file, bytes);
        lib.StartLoadFileLists();
        WaitSaved();
        QCoreApplication::processEvents();
    };
    const std::string newer("gFILELISTb\x02\0\0\0", 14), other = "no list at all";
    load(newer);
    load(other);
    EXPECT_EQ(ReadFile(file + ".unread"), newer);
    EXPECT_EQ(ReadFile(file + ".unread.1"), other);
    EXPECT_FALSE(fs::exists(file));

    // With ".unread" and ".unread.1" already there, this fills the numbers 2 to 999, so the next
    // unreadable file finds no free name.
    for (int n = 2; n < 1000; ++n)
        WriteFile(file + ".unread." + std::to_string(n), "taken");
    const std::string third = "a third one";
    load(third);
    EXPECT_EQ(ReadFile(file), third) << "no name was left";
    // The new entry lives in memory, so the count is 1, while the file on disk keeps its
    // unreadable content. Writing the list here would destroy the only copy of that data.
    lib.AddPcFile(PcFile("m/new.mp3"), 0, "");
    WaitSaved();
    EXPECT_EQ(Count(1), 1);
    EXPECT_EQ(ReadFile(file), third) << "the list was saved over the file it could not read";
    EXPECT_EQ(ReadFile(file + ".unread"), newer);
    removeAside();
}

TEST_F(Library, DroppedOnTheCardQueueUntilTheCardIsThere)
{
    FakeSystem sys;
    host.tab = 1;
    // No card: queued.
    lib.OnCardListFileDropped(PcFile("1.mp3"), 1);
    // The 0 ends the drop, yet without a card no copy job starts. Both files stay queued and are
    // copied by the next drop that finds a card.
    lib.OnCardListFileDropped(PcFile("2.mp3"), 0);
    EXPECT_TRUE(host.copied.empty());
    EXPECT_EQ(lib.DroppedFileCount(), 2);
    sys.Card('E');
    card.SetDriveSettings(true, 'E');
    card.Poll();
    ASSERT_TRUE(card.IsReady());
    lib.OnCardListFileDropped(PcFile("x.avi"), 1);  // wrong page: ignored
    lib.OnCardListFileDropped(PcFile("3.mp3"), 0);
    ASSERT_TRUE(WaitTill([&] { return host.dropJobDone.load(); }));
    // The newest first.
    EXPECT_EQ(host.copied,
              (std::vector<std::string>{(pc / "3.mp3").string(), (pc / "2.mp3").string(), (pc / "1.mp3").string()}));
    // This holds reliably only if the job releases the busy slot before it tells the host that it
    // has finished, since the wait above ends on that call.
    EXPECT_FALSE(host.busy.IsTaken());
    EXPECT_EQ(lib.DroppedFileCount(), 0);
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "drop started"), 1);
}

TEST_F(Library, FillPutsFoldersFirstWithTheirTotals)
{
    host.tab = 1;
    CFileList list;
    list.SetUniqueNames(0);
    const std::string group = (pc / "Party").string();
    PcFile("Party/a.mp3", 2000);
    PcFile("Party/b.mp3", 3000);
    // The order is file, folder, file, with the names reversed, so the expected rows Party, a.mp3,
    // z.mp3 need both the folder-first rule and the sort. The third value from the end of the
    // arguments, 0x10 or 0x20, is what separates the folder from the files.
    list.SetEntry("z.mp3", 20480, 1199369109u, 0x20, "/card/z.mp3");
    list.InsertAfter()->SetEntry(group, 0, 0, 0x10, group);
    list.GetTail()->InsertAfter()->SetEntry("a.mp3", 5, 1199369109u, 0x20, "/card/a.mp3");
    FakeView view;
    lib.FillListFromFileList(view, 1, &list);
    ASSERT_EQ(view.rows.size(), 3u);
    // The entry itself has size 0; the total comes from the folder on disk, where 2000 and 3000
    // bytes make 5000, shown as 5 Kb. Its date of 0 gives the first second of 1970.
    EXPECT_EQ(view.rows[0],
              (std::vector<std::string>{"653", "Party", "", "5 Kb in 2 files", "01/01/1970 00:00:00", group, "1"}));
    EXPECT_EQ(view.rows[1],
              (std::vector<std::string>{"", "a.mp3", "", "1 Kb", "01/03/2008 14:05:09", "/card/a.mp3", "0"}));
    // 20480 bytes are about 0.0195 Mb, shown with two decimals. At the other end, the 5 bytes of
    // "a.mp3" are shown as 1 Kb and not as 0.
    EXPECT_EQ(view.rows[2][3], "0.02 Mb");
    list.RemoveAll();
}

// Library with a card on drive E. The base SetUp must run first because it connects host and lib,
// and the card is polled because it becomes ready only through Poll.
class CardLibrary : public Library {
protected:
    void SetUp() override
    {
        Library::SetUp();
        root = sys.Card('E');
        card.SetDriveSettings(true, 'E');
        card.Poll();
        ASSERT_TRUE(card.IsReady());
    }
    FakeSystem sys;
    std::string root;
};

TEST_F(CardLibrary, MusicPageListsGroupsThenFiles)
{
    host.tab = 1;
    fs::create_directories(root + "/Rock/Live");
    fs::create_directories(root + "/Party");
    WriteFile(root + "/b.MP3", "bb");
    WriteFile(root + "/a.mp3", "a");
    WriteFile(root + "/noext", "n");
    WriteFile(root + "/c.wav", "c");
    WriteFile(root + "/Rock/r.mp3", "r");
    // The link has a fitting extension and a valid target but gets no row. Neither do "noext" and
    // "c.wav", and "r.mp3" appears only once its group is open.
    fs::create_symlink(root + "/a.mp3", root + "/link.mp3");
    // Every kind the page copies is listed, so it can be seen and deleted.
    for (const char* other : {"d.ac3", "e.m4a", "f.M4B", "g.wma"})
        WriteFile(root + "/" + other, "x");
    lib.RefreshCardList();
    EXPECT_EQ(host.emptyTexts, "No Items");
    EXPECT_EQ(host.cardView.Names(),
              (std::vector<std::string>{"Party", "Rock", "a.mp3", "b.MP3", "d.ac3", "e.m4a", "f.M4B", "g.wma"}));

    lib.EnterGroup("rock");  // opened by the case the user sees; found without regard to case
    lib.RefreshCardList();
    EXPECT_EQ(host.cardView.Names(), (std::vector<std::string>{"Live", "r.mp3"}));
    // The open group is kept as it was entered, not as the folder is spelled on the card. It is
    // also kept per tab: tab 2 stays at the top while tab 1 is two levels down.
    EXPECT_EQ(lib.OpenGroup(1), "rock");
    lib.EnterGroup("Live");
    EXPECT_EQ(lib.OpenGroup(1), "rock/Live");
    EXPECT_EQ(lib.OpenGroup(2), "");
    lib.OnUpLevel();
    lib.OnUpLevel();
    EXPECT_EQ(lib.OpenGroup(1), "");

    // No card: no rows and the not-found text; the batch list mode leaves the text alone.
    sys.map->Unregister('E');
    for (int i = 0; i < 3; ++i)
        card.Poll();
    lib.RefreshCardList();
    EXPECT_TRUE(host.cardView.rows.empty());
    EXPECT_EQ(host.emptyTexts, "SD card not found, please connect your memory device.");
    host.listMode = 1;
    host.emptyTexts = "unchanged";
    lib.RefreshCardList();
    EXPECT_EQ(host.emptyTexts, "unchanged");
}

TEST_F(CardLibrary, SavesAndPodcastPages)
{
    host.tab = 3;
    // A title folder is listed when it has something in it, and the empty subfolder "data" is
    // enough. The folder "empty" has nothing and gets no row, and neither does ".hidden", although
    // it has content.
    fs::create_directories(root + "/private/WII/title/00010000/data");
    fs::create_directories(root + "/private/WII/title/empty");
    fs::create_directories(root + "/private/WII/title/.hidden/x");
    lib.RefreshCardList();
    EXPECT_EQ(host.cardView.Names(), (std::vector<std::string>{"00010000"}));

    host.tab = 10;
    host.podcastPage = 0;
    fs::create_directories(root + "/Podcasts");
    WriteFile(root + "/Podcasts/ep1.avi", "v");
    WriteFile(root + "/Podcasts/ep1.thm", std::string(300, 'J') + "Name:Podcast: Weekly show");
    WriteFile(root + "/clip Wii.avi", "v");
    WriteFile(root + "/clip Wii.THM", "JPEGName:Holiday");
    WriteFile(root + "/talk.mp3", "m");
    lib.RefreshCardList();
    // "ep1.avi" is shown by its thumbnail title without the leading "Podcast: ", while "clip
    // Wii.avi" keeps its file name although its thumbnail says "Holiday". The rows are not sorted
    // by the text shown, or "Weekly show" would come first.
    EXPECT_EQ(host.podcastView.Names(), (std::vector<std::string>{"clip Wii.avi", "Weekly show", "talk.mp3"}));
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "feeds"), 1);
}

// A big card folder is listed, and listed again, in steps linear in its entries: each entry is appended at
// the tail already in hand, each row filled from the next entry, and the last listing emptied in one pass.
TEST_F(CardLibrary, ListingABigFolderWalksTheListAFewTimesPerEntry)
{
    // Each step makes a song, a video and a save, and every tenth step a group. That gives 1100
    // rows on the music page and 1000 on each of the other two, as the video page shows no groups.
    constexpr int kEntries = 1000;
    for (int i = 0; i < kEntries; ++i) {
        const std::string n = std::to_string(10000 + i);
        WriteFile(root + "/track " + n + ".mp3", "m");
        WriteFile(root + "/clip " + n + ".avi", "v");
        WriteFile(root + "/private/wii/title/" + n + "/data.bin", "s");
        if (i % 10 == 0)
            fs::create_directories(root + "/group " + n);
    }
    const struct {
        int tab;
        size_t rows;
    } pages[] = {{media::kTabMusic, kEntries + kEntries / 10}, {media::kTabVideo, kEntries}, {3, kEntries}};
    for (const auto& page : pages) {
        host.tab = page.tab;
        // The first listing is not measured. It only gives the second one something to empty, so
        // that the cost of clearing is counted as well.
        lib.RefreshCardList();
        const uint64_t before = CFileList::EntriesWalked();
        lib.RefreshCardList();  // empties the first listing
        const uint64_t walked = CFileList::EntriesWalked() - before;
        EXPECT_EQ(host.cardView.rows.size(), page.rows) << "tab " << page.tab;
        // Ten steps per row allow 11000 for the 1100 music rows. Walking from the head for each
        // append would take about 1100 * 1100 / 2, or 605000, so quadratic work cannot slip under
        // the limit.
        EXPECT_LE(walked, 10u * page.rows) << "tab " << page.tab;
    }
}

TEST(ThumbnailTitles, TrailerRules)
{
    zvtest::TempDir dir;
    // Lengths matter in this table, so strings with zero bytes are built with an explicit size.
    // The 150-byte case is 2 + 10 + 138 bytes and the 5000-byte case 10 + 4981 + 9, which puts
    // "Name:Early" far outside the last 200 bytes.
    struct {
        const char* label;
        std::string thm;
        const char* title;
    } cases[] = {
        {"plain", "JFIFdataName:Summer holiday", "Summer holiday"},
        {"outside the last 200 bytes", "Name:old" + std::string(300, 'x'), ""},
        {"second trailer cut", "xxName:OneName:Two", "One"},
        {"zero byte ends it", std::string("Name:Ab\0cd", 10), "Ab"},
        {"zero bytes of the picture before it", std::string("\xFF\xD8\0\0JFIF\0", 9) + "Name:Clip", "Clip"},
        {"150-byte file read whole", "\xFF\xD8Name:Start" + std::string(138, '\0'), "Start"},
        {"5000-byte file, last 200 bytes", "Name:Early" + std::string(4981, '\0') + "Name:Late", "Late"},
        {"nothing after the tag", std::string(40, '\0') + "Name:", ""},
        {"cut UTF-8 sequence dropped", "Name:Caf\xC3\xA9 \xE2\x82", "Caf\xC3\xA9 "},
        {"none", "no trailer", ""},
    };
    for (const auto& c : cases) {
        WriteFile(dir / "v.thm", c.thm);
        // A leftover value shows that the call clears its output when it finds no title, instead
        // of leaving the caller with the title of the previous file.
        std::string title = "stale";
        CMediaLibrary::ReadThumbnailTitle((dir / "v.avi").string(), title);
        EXPECT_EQ(title, c.title) << c.label;
    }
    fs::remove(dir / "v.thm");
    // A folder with the thumbnail's name must count as no thumbnail and give an empty title.
    fs::create_directory(dir / "v.THM");
    std::string title = "stale";
    CMediaLibrary::ReadThumbnailTitle((dir / "v.avi").string(), title);
    EXPECT_EQ(title, "");

    // A thumbnail in another letter case is a video's only when no other video has that name.
    WriteFile(dir / "w.THM", "Name:Own");
    WriteFile(dir / "W.avi", "v");
    CMediaLibrary::ReadThumbnailTitle((dir / "W.avi").string(), title);
    EXPECT_EQ(title, "Own");
    WriteFile(dir / "w.avi", "v");
    CMediaLibrary::ReadThumbnailTitle((dir / "W.avi").string(), title);
    EXPECT_EQ(title, "") << "w.THM may be w.avi's";
    CMediaLibrary::ReadThumbnailTitle((dir / "w.avi").string(), title);
    EXPECT_EQ(title, "Own");
}

TEST_F(CardLibrary, NewGroupsAndRenames)
{
    host.tab = 2;
    // Only the first answer makes a folder: the "&" is dropped and the spaces around it stay,
    // hence "Rock  Roll" with two. The names with a path make nothing, "&%#" makes nothing, and
    // the result 2 means the prompt was cancelled.
    ui.promptAnswers = {{1, "Rock & Roll"}, {1, "../x"}, {1, "a/b"}, {1, "&%#"}, {2, "Cancelled"}};
    for (int i = 0; i < 5; ++i)
        lib.OnNewFolderGroup();
    EXPECT_EQ(Listing(root), (std::vector<std::string>{"Rock  Roll"}));
    EXPECT_EQ(ui.prompts.front(), "Enter a name for the folder group||33");

    lib.EnterGroup("Rock  Roll");
    ui.promptAnswers = {{1, "2008"}};
    lib.OnNewFolderGroup();
    EXPECT_TRUE(fs::is_directory(root + "/Rock  Roll/2008"));
    lib.OnUpLevel();

    host.tab = 0;
    // On the video page the command goes to the host as a batch conversion, so no prompt answer is
    // needed and no folder is made.
    lib.OnNewFolderGroup();
    EXPECT_EQ(host.calls.back(), "batch");
    host.tab = 2;

    // File renames: clash by folded listing (files and folders alike), same name, a path, then done.
    WriteFile(root + "/photo.jpg", "p");
    WriteFile(root + "/other.JPG", "o");
    lib.RefreshCardList();
    host.cardView.selected = 2;  // rows: Rock  Roll, other.JPG, photo.jpg
    ASSERT_EQ(host.cardView.GetText(2, 1), "photo.jpg");
    ui.boxes.clear();
    // One call takes all six answers, because each refusal shows a message and asks again.
    // "PHOTO.JPG" is refused since it matches the file's own name when case is ignored, and only
    // "new name.jpg" goes through.
    ui.promptAnswers = {{1, "OTHER.jpg"}, {1, "photo.jpg"},  {1, "PHOTO.JPG"},
                        {1, "../up.jpg"}, {1, "rock  roll"}, {1, "new name.jpg"}};
    lib.OnRenameCardItem();
    EXPECT_EQ(ui.boxes, (std::vector<std::string>{
                            "A file with that name already exists:\r\n\r\nOTHER.jpg",
                            "The source name cannot be the same as the destination name!\r\n\r\nphoto.jpg",
                            "A file with that name already exists:\r\n\r\nPHOTO.JPG",
                            "The name cannot be used on the memory card: the card cannot store the character / in "
                            "a name.\r\n\r\n../up.jpg",
                            "A file with that name already exists:\r\n\r\nrock  roll",
                        }));
    EXPECT_EQ(Listing(root), (std::vector<std::string>{"Rock  Roll", "new name.jpg", "other.JPG"}));
    // The last prompt still offers "photo.jpg": after a refusal the user starts again from the
    // current name and not from the refused text.
    EXPECT_EQ(ui.prompts.back(), "Edit the file name|photo.jpg|260");

    // Group renames: an existing folder of any case, a file, a case-only change.
    fs::create_directory(root + "/Party");
    lib.RefreshCardList();
    host.cardView.selected = 1;  // rows: Party, Rock  Roll, ...
    ASSERT_EQ(host.cardView.GetText(1, 1), "Rock  Roll");
    ui.boxes.clear();
    // Three refusals and then "Metal". The folder's content moves with it, so "2008" must be found
    // below the new name.
    ui.promptAnswers = {{1, "PARTY"}, {1, "rock  roll"}, {1, "new name.jpg"}, {1, "Metal"}};
    lib.OnRenameCardItem();
    EXPECT_EQ(ui.boxes, (std::vector<std::string>{
                            "A folder with that name already exists.\r\n\r\nPARTY",
                            "A folder with that name already exists.\r\n\r\nrock  roll",
                            "A file with that name already exists:\r\n\r\nnew name.jpg",
                        }));
    EXPECT_TRUE(fs::is_directory(root + "/Metal/2008"));
    EXPECT_FALSE(fs::exists(root + "/Rock  Roll"));
    EXPECT_EQ(ui.prompts.back(), "Edit the folder group name|Rock  Roll|33");

    // An empty folder is never replaced by a move (Linux rename would).
    fs::create_directory(root + "/Empty");
    lib.RefreshCardList();
    host.cardView.selected = 1;  // Empty, Metal, Party
    ASSERT_EQ(host.cardView.GetText(1, 1), "Metal");
    ui.boxes.clear();
    // The second answer cancels. It is needed because the refusal of "empty" leads to another
    // prompt.
    ui.promptAnswers = {{1, "empty"}, {2, ""}};
    lib.OnRenameCardItem();
    EXPECT_EQ(ui.boxes.size(), 1u);
    EXPECT_TRUE(fs::is_directory(root + "/Metal/2008"));
}

// A group that is a link (or lies below one) once had new groups made and files renamed outside the card.
TEST_F(CardLibrary, GroupsBehindLinksAreNeitherGrownNorRenamedIn)
{
    zvtest::TempDir outside;
    WriteFile(outside / "a.jpg", "a");
    fs::create_directory(outside / "Old");
    // The outside folder is compared as a whole at the end, so a folder added there or a file
    // renamed there would be noticed wherever it happened.
    const std::string before = zvtest::TreeSnapshot(outside.path());
    fs::create_directory_symlink(outside.path(), root + "/Party");
    fs::create_directories(root + "/Trips");
    fs::create_directory_symlink(outside.path(), root + "/Trips/Rome");
    host.tab = 2;
    // The three ways in are a link, the same link typed in another case, and a link inside a real
    // folder. The last one shows that every level of the open group has to be checked, not just
    // the first.
    for (const std::vector<std::string>& group : {std::vector<std::string>{"Party"}, {"PARTY"}, {"Trips", "Rome"}}) {
        while (!lib.CurrentGroup().empty())
            lib.OnUpLevel();
        for (const std::string& g : group)
            lib.EnterGroup(g);
        ui.promptAnswers = {{1, "New"}};
        lib.OnNewFolderGroup();
        for (const char* flag : {"0", "1"}) {
            // The row is written by hand, so the rename is attempted whatever a listing of this
            // group would show. The last column picks the file or the folder case, and "a.jpg" and
            // "Old" both exist behind the link.
            host.cardView.rows = {{"", flag[0] == '0' ? "a.jpg" : "Old", "", "", "", "", flag}};
            host.cardView.selected = 0;
            ui.promptAnswers = {{1, "b.jpg"}};
            lib.OnRenameCardItem();
        }
    }
    EXPECT_EQ(zvtest::TreeSnapshot(outside.path()), before);
    // Nothing may appear on the card either: a refused "New" must not end up in the root or in
    // "Trips" instead.
    EXPECT_EQ(Listing(root), (std::vector<std::string>{"Party", "Trips"}));
    EXPECT_EQ(Listing(root + "/Trips"), (std::vector<std::string>{"Rome"}));
}

TEST_F(CardLibrary, RightClickMenus)
{
    host.tab = 2;
    fs::create_directory(root + "/G");
    WriteFile(root + "/f.jpg", "f");
    lib.RefreshCardList();
    // Row 0 is the group "G", row 1 the file, and -1 a click beside the rows. The order of the
    // cases matters, since each one starts from the group the previous one left open.
    struct {
        int clicked;
        bool inGroup;
        int menu;
    } cases[] = {{-1, false, 601}, {-1, true, 602}, {0, false, 598}, {1, false, 599}, {1, true, 600}};
    // The group is entered only when none is open, so repeated cases do not go deeper. Going up is
    // also called with no group open, and the library then has to stay at the top.
    for (const auto& c : cases) {
        host.cardView.clicked = c.clicked;
        if (c.inGroup && lib.CurrentGroup().empty())
            lib.EnterGroup("G");
        else if (!c.inGroup)
            lib.OnUpLevel();
        EXPECT_EQ(lib.ChooseCardMenu(), c.menu);
    }
    const auto items = CMediaLibrary::CardMenuItems(media::kMenuGroupRow);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_STREQ(items[0].text, "Open");
    // The fourth entry has no text, so code that builds a menu from these items must test the
    // pointer before using it.
    EXPECT_EQ(items[3].text, nullptr);
    EXPECT_EQ(items[4].command, media::kCmdNewGroup);
    EXPECT_TRUE(CMediaLibrary::CardMenuItems(603).empty());

    host.tab = 3;
    // 0 stands for no menu on the saves page. The commands below are still passed to the host
    // there, because OnCardMenuCommand does not depend on a menu having been chosen.
    EXPECT_EQ(lib.ChooseCardMenu(), 0);
    lib.OnCardMenuCommand(media::kCmdOpenGroup);
    lib.OnCardMenuCommand(media::kCmdUpLevel);
    lib.OnCardMenuCommand(media::kCmdDelete);
    EXPECT_EQ(std::vector<std::string>(host.calls.end() - 3, host.calls.end()),
              (std::vector<std::string>{"enter", "up", "delete"}));
}
