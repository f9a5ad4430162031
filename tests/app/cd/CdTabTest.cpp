// The CD page as a user meets it: a generated .cue/.bin image registered as a drive, the lookup against the
// loopback CD-database server, the track list, and rips to the PC folder and to the card.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/pages/CdPage.h"
#include "cdrip/AudioEncoder.h"
#include "cdrip/CdDrive.h"
#include "cdrip/CddbDialogs.h"
#include "cdrip/Ripper.h"
#include "core/FolderAt.h"
#include "platform/FdIo.h"
#include "platform/StaleTemps.h"
#include "skin/DlgSelector.h"
#include "skin/SkinScrollBar.h"
#include "tests/app/AppWindow.h"
#include "tests/convert/MediaTools.h"
#include "tests/cdrip/CdFixtures.h"
#include "tests/media/CardFixture.h"
#include "tests/servers/CddbTestServer.h"
#include "app/MainDlgIds.h"

namespace fs = std::filesystem;
using Server = zvtest::CddbTestServer;
using Step = Server::Step;
using namespace mainwin;

namespace {

cdrip::CCddbLookupDlg* VisibleLookup()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<cdrip::CCddbLookupDlg*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// A read answer made of the entry in tests/cdrip/data/<name>.
Server::Answer FixtureEntry(const std::string& name)
{
    std::string bytes = "210 rock 0b000403 CD database entry follows\r\n";
    for (const std::string& line : zvtest::XmcdFixture(name))
        bytes += line + "\r\n";
    return {Server::Answer::Bytes, bytes + ".\r\n"};
}

// The title, artist and album fields of an MP3 file's closing ID3v1 tag.
std::vector<std::string> TagOf(const fs::path& mp3)
{
    const std::string bytes = zvtest::ReadFile(mp3);
    if (bytes.size() < 128 || bytes.compare(bytes.size() - 128, 3, "TAG") != 0)
        return {};
    const char* tag = bytes.c_str() + bytes.size() - 128;
    std::vector<std::string> fields;
    for (size_t at : {3, 33, 63})
        fields.emplace_back(tag + at, strnlen(tag + at, 30));
    return fields;
}

// A failed lookup waits for its button: the timer presses it and keeps the text the lookup showed.
void CloseFailedLookup(QTimer& user, std::string& failure)
{
    QObject::connect(&user, &QTimer::timeout, [&failure] {
        cdrip::CCddbLookupDlg* lookup = VisibleLookup();
        if (!lookup)
            return;
        const std::string text = lookup->StatusLabel()->text().toStdString();
        for (const char* going : {"Connecting...", "Querying...", "Reading:", "Success."})
            if (text.empty() || text.rfind(going, 0) == 0)
                return;
        failure = text;
        QTest::mouseClick(lookup->StopButton(), Qt::LeftButton, {}, lookup->StopButton()->rect().center());
    });
    user.start(20);
}

class CdTab : public ::testing::Test {
protected:
    void SetUp() override
    {
        cardRoot = sys.Card('E');
        pcFolder = (work / "mp3").string();
        g_Settings.Set(settings::kMp3Folder, pcFolder);
        g_Settings.Set(settings::kCdDriveLetter, 'Y');
        g_Settings.Set(settings::kMp3Options, 0);
        setenv("ZELVORA_CDDB_SITE", server.SiteLine().c_str(), 1);
    }
    void TearDown() override
    {
        win.reset();
        setenv("ZELVORA_CDDB_SITE", "127.0.0.1 cddbp 9 - N000.00 W000.00 No database", 1);
    }
    // Registers an image of `tracks` on Y and opens the window with the card found.
    void Open(const std::vector<zvtest::ImageTrack>& tracks)
    {
        OpenImage(zvtest::WriteCdImage(work.path(), "disc", tracks));
    }
    void OpenImage(const fs::path& cue)
    {
        ASSERT_EQ(sys.map->Register('Y', platform::DriveKind::Image, cue.string()), platform::RegisterResult::Ok);
        win = std::make_unique<zvtest::AppWindow>();
        ASSERT_NO_FATAL_FAILURE(zvtest::OpenCardWindow(*win));
        dlg = win->dlg;
    }
    // Opens the CD page and waits for the timer's disc read and lookup to fill the list.
    void OpenCdPage(int rows)
    {
        dlg->OnCommand(IDC_TAB_CD);
        ASSERT_EQ(dlg->CurrentTab(), kTabCd);
        ASSERT_TRUE(zvtest::WaitTill(
            [&] { return dlg->List(IDC_LIST_CD_RIP)->GetItemCount() == rows && !VisibleLookup(); }, 30000));
    }
    bool WaitRipEnd()
    {
        return zvtest::WaitTill(
            [&] { return !dlg->BusySlot().IsTaken() && !dlg->List(IDC_LIST_CD_RIP)->IsInputLocked(); }, 60000);
    }
    std::string Title(int row) { return dlg->List(IDC_LIST_CD_RIP)->GetSubItemText(row, 1).value_or(""); }
    // A disc of three tracks looked up as the entry tests/cdrip/data/<fixture>: the page with its rows, and the
    // text a failed lookup showed ("" when it did not fail).
    std::string OpenWithEntry(const std::string& fixture)
    {
        server.Set(Step::Query, Server::Lines({"200 rock 0b000403 Title"}));
        server.Set(Step::Read, FixtureEntry(fixture));
        Open({{75}, {75}, {75}});
        if (HasFatalFailure())
            return {};
        QTimer user;
        std::string failure;
        CloseFailedLookup(user, failure);
        OpenCdPage(3);
        return failure;
    }

    mediatest::FakeSystem sys;
    zvtest::TempDir work;
    Server server;
    std::string cardRoot, pcFolder;
    std::unique_ptr<zvtest::AppWindow> win;
    CMainDlg* dlg = nullptr;
};

// The bytes of the partial tracks (".zvrip-" and six letters or digits) in `album`.
std::uintmax_t PartialRipBytes(const fs::path& album)
{
    std::uintmax_t bytes = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(album, ec)) {
        const std::string name = e.path().filename().string();
        if (name.size() == 13 && name.starts_with(".zvrip-"))
            bytes += e.file_size(ec);
    }
    return bytes;
}

const Server::Answer kEntry =
    Server::Lines({"210 rock 12345678 entry follows", "DTITLE=The Artist / The Album", "DYEAR=2001", "DGENRE=Rock",
                   "TTITLE0=One", "TTITLE1=Two", "TTITLE2=Three", "."});

}  // namespace

TEST_F(CdTab, LookupNamesTheTracksAndCheckedTracksRipToThePcAndARowToTheCard)
{
    server.Set(Step::Query, Server::Lines({"200 rock 12345678 The Artist / The Album"}));
    server.Set(Step::Read, kEntry);
    ASSERT_NO_FATAL_FAILURE(Open({{150}, {120}, {90}}));
    dlg->resize(1000, 700);
    dlg->OnCommand(IDC_TAB_CD);
    // Before the lookup: the page with its empty list, then the lookup dialog at work.
    EXPECT_EQ(dlg->CdPage().Artist(), "");
    dlg->grab().save(QString::fromStdString((zvtest::ScreenshotDir() / "cd_tab_before_lookup.png").string()));
    ASSERT_TRUE(
        zvtest::WaitTill([&] { return dlg->List(IDC_LIST_CD_RIP)->GetItemCount() == 3 && !VisibleLookup(); }, 30000));
    EXPECT_TRUE(win->ui.boxes.empty()) << win->ui.boxes[0];
    EXPECT_EQ(dlg->CdPage().Artist(), "The Artist");
    EXPECT_EQ(dlg->CdPage().Album(), "The Album");
    EXPECT_EQ(Title(0), "One");
    EXPECT_EQ(Title(2), "Three");
    EXPECT_EQ(dlg->List(IDC_LIST_CD_RIP)->GetSubItemText(0, 2).value_or(""), "0:02");
    EXPECT_EQ(dlg->List(IDC_LIST_CD_RIP)->GetSubItemText(0, 3).value_or(""), "0.336 MB");
    EXPECT_EQ(dlg->CdPage().CountCheckedRows(), 3);
    QApplication::processEvents();
    EXPECT_TRUE(dlg->Item(IDC_DELETE_PC_SAVES)->isEnabled());
    EXPECT_TRUE(dlg->Item(IDC_ACTION)->isEnabled());
    // SELECT ALL: all checked, so all are unchecked, and the rip buttons go; again, and all are back.
    dlg->OnCommand(IDC_SELECT_ALL_PC);
    QApplication::processEvents();
    EXPECT_EQ(dlg->CdPage().FindNextCheckedRow(0), -1);
    EXPECT_FALSE(dlg->Item(IDC_DELETE_PC_SAVES)->isEnabled());
    dlg->OnCommand(IDC_SELECT_ALL_PC);
    EXPECT_EQ(dlg->CdPage().CountCheckedRows(), 3);
    EXPECT_EQ(server.Received()[2], "cddb query 0b000403 3 150 300 420 6");
    QApplication::processEvents();
    dlg->grab().save(QString::fromStdString((zvtest::ScreenshotDir() / "cd_tab_after_lookup.png").string()));

    // Track 2 unchecked; rip the rest to the PC.
    dlg->OnListButton(dlg->List(IDC_LIST_CD_RIP), 1, 0);
    EXPECT_EQ(dlg->CdPage().FindNextCheckedRow(1), 2);
    dlg->OnCommand(IDC_DELETE_PC_SAVES);
    ASSERT_TRUE(WaitRipEnd());
    EXPECT_EQ(zvtest::FilesUnder(pcFolder),
              (std::vector<std::string>{"The Artist - The Album/The Artist - The Album - 01 - One.MP3",
                                        "The Artist - The Album/The Artist - The Album - 03 - Three.MP3"}));
    const std::string mp3 =
        zvtest::ReadFile(fs::path(pcFolder) / "The Artist - The Album/The Artist - The Album - 03 - Three.MP3");
    ASSERT_GT(mp3.size(), 128u);
    const std::string tag = mp3.substr(mp3.size() - 128);
    EXPECT_EQ(tag.substr(0, 8), std::string("TAG") + "Three");
    EXPECT_EQ(tag[126], 3);
    EXPECT_FALSE(dlg->List(IDC_LIST_CD_RIP)->IsInputLocked());

    // The second row's own button: its track onto the card, below the music folder.
    dlg->OnListButton(dlg->List(IDC_LIST_CD_RIP), 1, 6);
    ASSERT_TRUE(WaitRipEnd());
    EXPECT_EQ(zvtest::FilesUnder(cardRoot),
              (std::vector<std::string>{"The Artist - The Album/The Artist - The Album - 02 - Two.MP3"}));
    EXPECT_TRUE(win->ui.boxes.empty());
}

// A sheet with one file per track (raw and WAVE files): the rows show each track's length, the disc is
// looked up with the starts the files' lengths give, and each track rips to an MP3 of its own length.
TEST_F(CdTab, ImageOfOneFilePerTrackListsAndRipsEachTrackWhole)
{
    server.Set(Step::Query, Server::Lines({"200 rock 12345678 The Artist / The Album"}));
    server.Set(Step::Read, kEntry);
    zvtest::WriteFile(work / "disc.bin", zvtest::ToneFrames(1, 0, 150));
    zvtest::WriteFile(work / "Track 02.wav", zvtest::WavFile(zvtest::ToneFrames(2, 0, 120)));
    zvtest::WriteFile(work / "Track 03.bin", zvtest::ToneFrames(3, 0, 90));
    zvtest::WriteFile(work / "disc.cue",
                      "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                      "FILE \"Track 02.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"
                      "FILE \"Track 03.bin\" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n");
    ASSERT_NO_FATAL_FAILURE(OpenImage(work / "disc.cue"));
    ASSERT_NO_FATAL_FAILURE(OpenCdPage(3));
    ASSERT_GE(server.Received().size(), 3u);
    EXPECT_EQ(server.Received()[2], "cddb query 0b000403 3 150 300 420 6");
    const char* lengths[] = {"0:02", "0:01", "0:01"};
    const char* sizes[] = {"0.336 MB", "0.269 MB", "0.202 MB"};
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(dlg->List(IDC_LIST_CD_RIP)->GetSubItemText(row, 2).value_or(""), lengths[row]) << row;
        EXPECT_EQ(dlg->List(IDC_LIST_CD_RIP)->GetSubItemText(row, 3).value_or(""), sizes[row]) << row;
    }
    dlg->OnCommand(IDC_DELETE_PC_SAVES);
    ASSERT_TRUE(WaitRipEnd());
    const auto files = zvtest::FilesUnder(pcFolder);
    ASSERT_EQ(files.size(), 3u);
    const double seconds[] = {2.0, 1.6, 1.2};
    for (int i = 0; i < 3; ++i) {
        const auto probe = convtest::Probe((fs::path(pcFolder) / files[static_cast<size_t>(i)]).string());
        ASSERT_TRUE(probe.count("format.duration")) << files[static_cast<size_t>(i)];
        EXPECT_NEAR(std::stod(probe.at("format.duration")), seconds[i], 0.06) << files[static_cast<size_t>(i)];
    }
    EXPECT_TRUE(win->ui.boxes.empty()) << win->ui.boxes[0];
}

TEST_F(CdTab, HostileNamesStayInsideTheFolderAndLongTitlesAreCut)
{
    server.Set(Step::Query, Server::Lines({"200 rock 12345678 x"}));
    server.Set(Step::Read, Server::Lines({"210 rock 12345678", "DTITLE=../.. / ..", "TTITLE0=../../../escape",
                                          "TTITLE1=" + std::string(300, 'L'), "TTITLE2=a\x01/b\\c:d", "."}));
    ASSERT_NO_FATAL_FAILURE(Open({{75}, {75}, {75}}));
    ASSERT_NO_FATAL_FAILURE(OpenCdPage(3));
    EXPECT_EQ(dlg->CdPage().Artist(), "../..");
    dlg->OnCommand(IDC_DELETE_PC_SAVES);
    ASSERT_TRUE(WaitRipEnd());
    const auto files = zvtest::FilesUnder(pcFolder);
    ASSERT_EQ(files.size(), 3u) << (files.empty() ? "" : files[0]);
    for (const auto& f : files)
        for (const auto& part : fs::path(f)) {
            EXPECT_NE(part, "..") << f;
            EXPECT_NE(part, ".") << f;
            EXPECT_LE(part.string().size(), 255u) << f;
        }
    // Nothing was made beside the PC folder.
    std::vector<std::string> top;
    for (const auto& e : fs::directory_iterator(work.path()))
        top.push_back(e.path().filename().string());
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"disc.bin", "disc.cue", "mp3"}));
    ASSERT_EQ(win->ui.boxes.size(), 1u);
    EXPECT_EQ(win->ui.boxes[0], "One or more tracks names were too long and were truncated.");
}

TEST_F(CdTab, CancelledRipKeepsEarlierFilesAndLeavesNoPartialOne)
{
    server.Set(Step::Query, Server::Lines({"200 rock 12345678 x"}));
    server.Set(Step::Read, kEntry);
    // A long second track, so the cancel lands while it is ripped.
    ASSERT_NO_FATAL_FAILURE(Open({{75}, {75 * 300}}));
    ASSERT_NO_FATAL_FAILURE(OpenCdPage(2));
    const fs::path earlier = fs::path(pcFolder) / "The Artist - The Album" / "The Artist - The Album - 02 - Two.MP3";
    zvtest::WriteFile(earlier, "an earlier rip");
    dlg->OnCommand(IDC_DELETE_PC_SAVES);
    // The disc is not read again under a running rip.
    EXPECT_FALSE(dlg->CdPage().ReadAudioCd());
    // The status line names the second track while it is ripped.
    ASSERT_TRUE(zvtest::WaitTill([&] { return dlg->GetStatusText().find("02 - Two") != std::string::npos; }));
    dlg->OnCommand(IDC_CANCEL_JOB);
    ASSERT_TRUE(WaitRipEnd());
    EXPECT_EQ(zvtest::FilesUnder(pcFolder),
              (std::vector<std::string>{"The Artist - The Album/The Artist - The Album - 01 - One.MP3",
                                        "The Artist - The Album/The Artist - The Album - 02 - Two.MP3"}));
    EXPECT_EQ(zvtest::ReadFile(earlier), "an earlier rip");
    EXPECT_TRUE(win->ui.boxes.empty());
}

TEST_F(CdTab, FailedLookupKeepsTrackLabelsAndOnlyButton1062Closes)
{
    server.Set(Step::Query, Server::Silent());
    ASSERT_NO_FATAL_FAILURE(Open({{75}, {75}}));
    // The lookup runs modal inside the timer's tick: a timer of the test acts on it meanwhile.
    bool stayedOpen = false, pressed = false;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        cdrip::CCddbLookupDlg* lookup = VisibleLookup();
        if (pressed || !lookup || server.Received().size() < 3)
            return;
        QTest::keyClick(lookup, Qt::Key_Escape);
        QTest::keyClick(lookup, Qt::Key_Return);
        lookup->reject();
        QApplication::processEvents();
        stayedOpen = VisibleLookup() == lookup;
        lookup->grab().save(QString::fromStdString((zvtest::ScreenshotDir() / "cd_lookup_dialog.png").string()));
        pressed = true;
        QTest::mouseClick(lookup->StopButton(), Qt::LeftButton, {}, lookup->StopButton()->rect().center());
    });
    user.start(20);
    dlg->OnCommand(IDC_TAB_CD);
    ASSERT_TRUE(
        zvtest::WaitTill([&] { return dlg->List(IDC_LIST_CD_RIP)->GetItemCount() == 2 && !VisibleLookup(); }, 10000));
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(stayedOpen) << "Escape, Enter and close leave the lookup open";
    EXPECT_EQ(Title(0), "Track 01");
    EXPECT_EQ(dlg->CdPage().Artist(), "Artist");
    EXPECT_EQ(dlg->CdPage().Album(), "Album");
}

TEST_F(CdTab, SeveralMatchesAreChosenInTheSortedList)
{
    // A category that is not one plain token counts as none: its row shows the title alone.
    server.Set(Step::Query, Server::Lines({"211 close", "rock 11111111 zeta", "misc 22222222 Alpha",
                                           "data 3333aaaa beta", "r&b 44444444 X", "."}));
    server.Set(Step::Read, kEntry);
    ASSERT_NO_FATAL_FAILURE(Open({{75}, {75}, {75}}));
    // Answers the chooser: the sorted list's second line ("beta"), then OK.
    std::vector<std::string> shown;
    QTimer picker;
    QObject::connect(&picker, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<cdrip::CCddbMatchDlg*>(w); m && m->isVisible()) {
                for (int i = 0; i < m->List()->count(); ++i)
                    shown.push_back(m->List()->item(i)->text().toStdString());
                m->List()->setCurrentRow(1);
                m->grab().save(QString::fromStdString((zvtest::ScreenshotDir() / "cd_match_dialog.png").string()));
                m->OnCommand(1);
            }
    });
    picker.start(10);
    ASSERT_NO_FATAL_FAILURE(OpenCdPage(3));
    EXPECT_EQ(shown, (std::vector<std::string>{"Alpha (misc)", "beta (data)", "X", "zeta (rock)"}));
    EXPECT_EQ(server.Received()[3], "cddb read data 3333aaaa");
}

// A disc whose first track holds data: no lookup, its audio tracks listed from track 2, and the first row rips
// track 2 under the default names.
TEST_F(CdTab, DataTrackFirstListsAndRipsTheAudioTracks)
{
    ASSERT_NO_FATAL_FAILURE(Open({{300, false}, {75}, {75}}));
    ASSERT_NO_FATAL_FAILURE(OpenCdPage(2));
    EXPECT_TRUE(server.Received().empty());
    EXPECT_EQ(dlg->CdPage().Artist(), "");
    EXPECT_EQ(Title(0), "Track 02");
    dlg->OnListButton(dlg->List(IDC_LIST_CD_RIP), 0, 7);
    ASSERT_TRUE(WaitRipEnd());
    EXPECT_EQ(zvtest::FilesUnder(pcFolder),
              std::vector<std::string>{"Artist - Album/Artist - Album - 02 - Track 02.MP3"});
    EXPECT_TRUE(win->ui.boxes.empty());
}

// No match in the CD database; the user types artist and album with EDIT: the folder, the file and the
// file's tag all carry them.
TEST_F(CdTab, TypedArtistAndAlbumNameTheFilesAndTheTag)
{
    server.Set(Step::Query, Server::Lines({"202 No match for disc ID 0b000403."}));
    ASSERT_NO_FATAL_FAILURE(Open({{75}}));
    // The lookup ends with its failure shown; the user closes it.
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        cdrip::CCddbLookupDlg* lookup = VisibleLookup();
        if (lookup && lookup->StopButton()->isVisible())
            QTest::mouseClick(lookup->StopButton(), Qt::LeftButton, {}, lookup->StopButton()->rect().center());
    });
    user.start(20);
    ASSERT_NO_FATAL_FAILURE(OpenCdPage(1));
    user.stop();
    EXPECT_EQ(dlg->CdPage().Artist(), "Artist");
    // EDIT: both names typed into the prompt's two fields.
    win->ui.Pause();
    bool typed = false;
    QTimer typist;
    QObject::connect(&typist, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<skin::CEditNewFolderDlg*>(w); p && p->isVisible() && !typed) {
                typed = true;
                for (const auto& [field, text] : {std::pair{0, "My Band"}, std::pair{1, "First Songs"}}) {
                    p->Field(field)->selectAll();
                    QTest::keyClicks(p->Field(field), text);
                }
                p->grab().save(QString::fromStdString((zvtest::ScreenshotDir() / "cd_edit_names.png").string()));
                QTest::mouseClick(p->OkButton(), Qt::LeftButton, {}, p->OkButton()->rect().center());
            }
    });
    typist.start(10);
    skin::CSkinButton* edit = dlg->Button(IDC_REMOVE);
    ASSERT_TRUE(edit->isVisible() && edit->isEnabled());
    QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
    typist.stop();
    ASSERT_TRUE(typed);
    EXPECT_EQ(dlg->CdPage().Artist(), "My Band");
    dlg->OnCommand(IDC_DELETE_PC_SAVES);
    ASSERT_TRUE(WaitRipEnd());
    const std::string name = "My Band - First Songs/My Band - First Songs - 01 - Track 01.MP3";
    ASSERT_EQ(zvtest::FilesUnder(pcFolder), std::vector<std::string>{name});
    const std::string mp3 = zvtest::ReadFile(fs::path(pcFolder) / name);
    ASSERT_GT(mp3.size(), 128u);
    const std::string tag = mp3.substr(mp3.size() - 128);
    auto field = [&](size_t at) { return std::string(tag.c_str() + at, strnlen(tag.c_str() + at, 30)); };
    EXPECT_EQ(tag.substr(0, 3), "TAG");
    EXPECT_EQ(field(3), "Track 01");
    EXPECT_EQ(field(33), "My Band");
    EXPECT_EQ(field(63), "First Songs");
}

// An entry as the database writes it, with escaped backslashes, a tab and newlines (one split over two lines):
// the rows, the folder, the files and their tags show the characters, a backslash made a hyphen in names only.
TEST_F(CdTab, EscapedCharactersOfTheEntryShowAndNameTheFiles)
{
    std::string failure;
    ASSERT_NO_FATAL_FAILURE(failure = OpenWithEntry("escaped_entry.xmcd"));
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(win->ui.boxes.empty()) << win->ui.boxes[0];
    EXPECT_EQ(dlg->CdPage().Artist(), "AC\\DC");
    EXPECT_EQ(dlg->CdPage().Album(), "Live at Donington");
    EXPECT_EQ(Title(0), "Back\\Black");
    EXPECT_EQ(Title(1), "Line one Line two");
    EXPECT_EQ(Title(2), "Thunder struck");
    dlg->grab().save(QString::fromStdString((zvtest::ScreenshotDir() / "cd_tab_escaped_entry.png").string()));

    dlg->OnCommand(IDC_DELETE_PC_SAVES);
    ASSERT_TRUE(WaitRipEnd());
    const std::string folder = "AC-DC - Live at Donington/";
    EXPECT_EQ(zvtest::FilesUnder(pcFolder),
              (std::vector<std::string>{folder + "AC-DC - Live at Donington - 01 - Back-Black.MP3",
                                        folder + "AC-DC - Live at Donington - 02 - Line one Line two.MP3",
                                        folder + "AC-DC - Live at Donington - 03 - Thunder struck.MP3"}));
    EXPECT_EQ(TagOf(fs::path(pcFolder) / folder / "AC-DC - Live at Donington - 01 - Back-Black.MP3"),
              (std::vector<std::string>{"Back\\Black", "AC\\DC", "Live at Donington"}));
    EXPECT_EQ(TagOf(fs::path(pcFolder) / folder / "AC-DC - Live at Donington - 02 - Line one Line two.MP3"),
              (std::vector<std::string>{"Line one Line two", "AC\\DC", "Live at Donington"}));
    EXPECT_TRUE(win->ui.boxes.empty());
}

// An entry with a 5065-byte line of liner notes names the tracks like any other.
TEST_F(CdTab, EntryWithAnOverLongLineNamesTheTracks)
{
    std::string failure;
    ASSERT_NO_FATAL_FAILURE(failure = OpenWithEntry("long_extd.xmcd"));
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(win->ui.boxes.empty()) << win->ui.boxes[0];
    EXPECT_EQ(dlg->CdPage().Artist(), "The Liner Notes Band");
    EXPECT_EQ(dlg->CdPage().Album(), "Everything Written Down");
    EXPECT_EQ(Title(0), "Overture");
    EXPECT_EQ(Title(2), "Coda");
}

namespace {

// A point of the bar's part `r` (parent coordinates) in the bar's own coordinates.
QPoint Inside(const skin::CSkinScrollBar& bar, const skin::Rect& r)
{
    return {(r.left + r.right) / 2 - bar.BarRect().left, (r.top + r.bottom) / 2 - bar.BarRect().top};
}

// The pixels the screen shows of `area` (window coordinates) and those a fresh paint of the window gives.
bool ScreenShowsAFreshPaint(QWidget& window, const QRect& area)
{
    QApplication::processEvents();
    const QImage shown =
        window.screen()->grabWindow(window.winId()).toImage().copy(area).convertToFormat(QImage::Format_RGB32);
    const QImage fresh = window.grab().toImage().copy(area).convertToFormat(QImage::Format_RGB32);
    if (shown != fresh) {
        shown.save(QString::fromStdString((zvtest::ScreenshotDir() / "cd_tab_bitrate_label_shown.png").string()));
        fresh.save(QString::fromStdString((zvtest::ScreenshotDir() / "cd_tab_bitrate_label_fresh.png").string()));
    }
    return shown == fresh;
}

}  // namespace

// The bit-rate slider as a user works it: a drag and the arrows change the value its label shows (once, not
// over an older one), and the rip is made at that value.
// Two CD images: the "..." chooser shows as the page opens, before any disc was read, and reaches the
// other disc.
TEST_F(CdTab, TwoDrivesShowTheChooserAtOnceAndItReadsTheOtherDisc)
{
    server.Set(Step::Query, Server::Lines({"200 rock 12345678 x"}));
    server.Set(Step::Read, kEntry);
    const auto other = zvtest::WriteCdImage(work.path(), "other", {{75}, {75}});
    ASSERT_EQ(sys.map->Register('X', platform::DriveKind::Image, other.string()), platform::RegisterResult::Ok);
    ASSERT_NO_FATAL_FAILURE(Open({{150}, {120}, {90}}));
    dlg->OnCommand(IDC_TAB_CD);
    skin::CSkinButton* chooser = dlg->Button(IDC_BROWSE);
    EXPECT_TRUE(chooser->isVisible());
    EXPECT_EQ(dlg->List(IDC_LIST_CD_RIP)->GetItemCount(), 0);
    ASSERT_TRUE(
        zvtest::WaitTill([&] { return dlg->List(IDC_LIST_CD_RIP)->GetItemCount() == 3 && !VisibleLookup(); }, 30000));
    ASSERT_TRUE(chooser->isVisible() && chooser->isEnabled());
    std::vector<std::string> offered;
    QTimer pick;
    QObject::connect(&pick, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* sel = qobject_cast<skin::CDlgSelector*>(w);
                sel && sel->isVisible() && sel->IsPainted() && offered.empty()) {
                QListWidget* l = sel->List();
                for (int i = 0; i < l->count(); ++i)
                    offered.push_back(l->item(i)->text().toStdString());
                QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->item(0)).center());
            }
    });
    pick.start(20);
    // On the "..." face, which is smaller than the button's place.
    QTest::mouseClick(chooser, Qt::LeftButton, {}, QPoint(chooser->FaceWidth() / 2, chooser->FaceHeight() / 2));
    pick.stop();
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0], "X:  CD image  " + other.string());
    EXPECT_EQ(g_Settings.Get(settings::kCdDriveLetter), 'X');
    EXPECT_TRUE(
        zvtest::WaitTill([&] { return dlg->List(IDC_LIST_CD_RIP)->GetItemCount() == 2 && !VisibleLookup(); }, 30000));
    EXPECT_TRUE(win->ui.boxes.empty()) << win->ui.boxes[0];
    dlg->grab().save(QString::fromStdString((zvtest::ScreenshotDir() / "cd_tab_two_drives.png").string()));
}

// A folder registered as optical (a DVD folder, say) holds no audio CD: the page reads the CD image instead,
// even when the folder's letter was stored, and counts one drive, so no chooser shows.
TEST_F(CdTab, AnOpticalFolderIsNoCdDrive)
{
    server.Set(Step::Query, Server::Lines({"200 rock 12345678 x"}));
    server.Set(Step::Read, kEntry);
    const fs::path folder = work / "dvd";
    fs::create_directories(folder / "VIDEO_TS");
    ASSERT_EQ(sys.map->Register('W', platform::DriveKind::Optical, folder.string()), platform::RegisterResult::Ok);
    g_Settings.Set(settings::kCdDriveLetter, 'W');
    ASSERT_NO_FATAL_FAILURE(Open({{150}, {120}, {90}}));
    ASSERT_NO_FATAL_FAILURE(OpenCdPage(3));
    EXPECT_EQ(g_Settings.Get(settings::kCdDriveLetter), 'Y');
    EXPECT_EQ(dlg->CdPage().DriveCount(), 1);
    EXPECT_FALSE(dlg->Item(IDC_BROWSE)->isVisible());
    EXPECT_TRUE(win->ui.boxes.empty()) << win->ui.boxes[0];
}

TEST_F(CdTab, BitrateSliderShowsOneValueAndTheRipUsesIt)
{
    server.Set(Step::Query, Server::Lines({"200 rock 12345678 x"}));
    server.Set(Step::Read, kEntry);
    g_Settings.Set(settings::kRipBitrateIndex, 16);
    ASSERT_NO_FATAL_FAILURE(Open({{150}}));
    dlg->resize(1000, 700);
    ASSERT_NO_FATAL_FAILURE(OpenCdPage(1));
    skin::CSkinScrollBar& bar = *dlg->ScrollBar(IDC_SLIDER_RIP_BITRATE);
    ASSERT_TRUE(bar.isVisible());
    const auto shownKbps = [&] { return bar.Labels().first.text; };
    const auto stored = [&] { return std::to_string(g_Settings.Get(settings::kRipBitrate)) + " kbps"; };
    ASSERT_TRUE(zvtest::WaitTill([&] { return shownKbps() == "320 kbps"; }, 5000)) << shownKbps();
    // The label's place: below the bar, centred, partly inside the bar's own area.
    const QRect label(bar.x() - 20, bar.y() + 15, bar.width() + 40, 22);

    // Drag the thumb from the right end to the middle of the track.
    const QPoint thumb = Inside(bar, bar.Layout().thumb);
    QTest::mouseMove(&bar, thumb);
    QTest::mousePress(&bar, Qt::LeftButton, {}, thumb);
    const QPoint middle = Inside(bar, bar.Layout().track);
    for (int x = thumb.x(); x >= middle.x(); x -= 8)
        QTest::mouseMove(&bar, QPoint(x, thumb.y()));
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, middle);
    const unsigned dragged = bar.GetPos();
    EXPECT_GT(dragged, 4u);
    EXPECT_LT(dragged, 11u);
    ASSERT_TRUE(
        zvtest::WaitTill([&] { return g_Settings.Get(settings::kRipBitrateIndex) == int(dragged) + 1; }, 5000));
    ASSERT_TRUE(zvtest::WaitTill([&] { return shownKbps() == stored(); }, 5000)) << shownKbps();
    EXPECT_TRUE(ScreenShowsAFreshPaint(*dlg, label)) << "the label is drawn over an older one";

    // Each arrow steps one value, and the value stays put afterwards.
    struct Arrow {
        const char* name;
        const skin::Rect& part;
        int step;
    };
    for (const Arrow& a : {Arrow{">", bar.Layout().arrow2, 1}, Arrow{">", bar.Layout().arrow2, 1},
                           Arrow{"<", bar.Layout().arrow1, -1}}) {
        SCOPED_TRACE(a.name);
        const int before = g_Settings.Get(settings::kRipBitrateIndex);
        // Onto the arrow from the track, as a hand moves.
        const QPoint at = Inside(bar, a.part);
        QTest::mouseMove(&bar, Inside(bar, bar.Layout().track));
        QTest::mouseMove(&bar, at);
        QTest::mouseClick(&bar, Qt::LeftButton, {}, at);
        ASSERT_TRUE(
            zvtest::WaitTill([&] { return g_Settings.Get(settings::kRipBitrateIndex) == before + a.step; }, 5000));
        EXPECT_FALSE(
            zvtest::WaitTill([&] { return g_Settings.Get(settings::kRipBitrateIndex) != before + a.step; }, 300));
        EXPECT_EQ(int(bar.GetPos()) + 1, before + a.step);
        EXPECT_EQ(shownKbps(), stored());
        EXPECT_TRUE(ScreenShowsAFreshPaint(*dlg, label)) << "the label is drawn over an older one";
    }
    dlg->screen()
        ->grabWindow(dlg->winId())
        .save(QString::fromStdString((zvtest::ScreenshotDir() / "cd_tab_bitrate_slider.png").string()));

    // The rip is made at the value shown.
    const std::string shown = shownKbps();
    dlg->UpdateButtons();
    QApplication::processEvents();
    QWidget* toPc = dlg->Item(IDC_DELETE_PC_SAVES);
    ASSERT_TRUE(toPc->isVisible() && toPc->isEnabled());
    QTest::mouseClick(toPc, Qt::LeftButton, {}, toPc->rect().center());
    ASSERT_TRUE(WaitRipEnd());
    const auto files = zvtest::FilesUnder(pcFolder);
    ASSERT_EQ(files.size(), 1u);
    const auto probe = convtest::Probe((fs::path(pcFolder) / files[0]).string());
    EXPECT_EQ(probe.at("a.codec_name"), "mp3");
    EXPECT_EQ(std::to_string(std::stoi(probe.at("a.bit_rate")) / 1000) + " kbps", shown);
    EXPECT_TRUE(win->ui.boxes.empty());
}

// A rip killed (SIGKILL) half way through a track leaves its hidden partial MP3 in the album folder, on the PC
// and on the card. The next start removes both; a user's name alike stays, and so does the partial track of a
// rip this run is still writing.
TEST_F(CdTab, AKilledRipLeavesNoPartialTrackAfterTheNextStart)
{
    // Ten minutes of a sparse image: the rip is caught long before its end.
    const auto cue = zvtest::WriteCdImage(work.path(), "disc", {{75 * 600}}, true);
    ASSERT_EQ(sys.map->Register('Y', platform::DriveKind::Image, cue.string()), platform::RegisterResult::Ok);
    const fs::path pcAlbum = fs::path(pcFolder) / "The Artist - The Album";
    const fs::path cardAlbum = fs::path(cardRoot) / "The Artist - The Album";
    zvtest::WriteFile(pcAlbum / ".zvrip-AbC1234", "a user's file: seven letters");
    for (const fs::path& album : {pcAlbum, cardAlbum}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            cdrip::CCdDrive drive('Y');
            cdrip::CLameEncoder encoder((zvtest::BuildDir() / "Plugins" / "lame_enc.so").string());
            cdrip::CCdRipper ripper;
            if (ripper.Start(1, &drive, &encoder, (album / "The Artist - The Album - 01 - One.MP3").string(), 128,
                             0) == 1)
                while (ripper.IsRunning())
                    ::usleep(10000);
            ::_exit(0);
        }
        const bool midTrack = zvtest::WaitTill([&] { return PartialRipBytes(album) > 0; }, 20000);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ASSERT_TRUE(midTrack) << album << ": the rip wrote nothing";
    }
    ASSERT_GT(PartialRipBytes(cardAlbum), 0u);

    // A rip of this run, still writing.
    const UniqueFd albumFd(::open(pcAlbum.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string running;
    const UniqueFd held(platform::CreateTempAt(albumFd.get(), ".zvrip-", "", 0644, running));
    ASSERT_TRUE(held);

    win = std::make_unique<zvtest::AppWindow>();
    ASSERT_NO_FATAL_FAILURE(zvtest::OpenCardWindow(*win));
    std::vector<std::string> kept{"The Artist - The Album/.zvrip-AbC1234", "The Artist - The Album/" + running};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(zvtest::FilesUnder(pcFolder), kept);
    EXPECT_EQ(zvtest::FilesUnder(cardAlbum), std::vector<std::string>{});
}

// The MP3 folder set to the home: every start deleted the files there and one level down named like any of the
// program's temporaries (".zvlist.", ".zvcfg.", ".zv-"...). Only the ripper writes there: the start's sweep and
// the rip's own take its partial tracks only.
TEST_F(CdTab, TheMp3FolderLosesOnlyThePartialTracksOfKilledRips)
{
    const fs::path later = work / "later mp3";
    std::vector<std::string> others;
    for (const platform::TempPattern& p : platform::ProgramTempPatterns())
        if (p.prefix != platform::kRipTemp.prefix)
            for (const char* folder : {"", "Album/"})
                others.push_back(folder + std::string(p.prefix) + "Usr123" + std::string(p.suffix));
    ASSERT_EQ(others.size(), 24u);
    for (const fs::path& mp3 : {fs::path(pcFolder), later}) {
        for (const std::string& name : others)
            zvtest::WriteFile(mp3 / name, "the user's");
        zvtest::WriteFile(mp3 / ".zvrip-Kill12", "a killed rip's");
        zvtest::WriteFile(mp3 / "Album/.zvrip-Kill34", "a killed rip's");
    }
    auto expectOnlyOthers = [&](const fs::path& mp3, const char* when) {
        std::vector<std::string> left = zvtest::FilesUnder(mp3.string());
        std::erase_if(left, [](const std::string& f) { return f.ends_with(".MP3"); });
        std::vector<std::string> want = others;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(left, want) << when;
    };
    server.Set(Step::Query, Server::Lines({"200 rock 12345678 The Artist / The Album"}));
    server.Set(Step::Read, kEntry);
    ASSERT_NO_FATAL_FAILURE(Open({{75}}));
    expectOnlyOthers(pcFolder, "at start-up");

    // OPTIONS names another MP3 folder; a rip goes there.
    g_Settings.Set(settings::kMp3Folder, later.string());
    ASSERT_NO_FATAL_FAILURE(OpenCdPage(1));
    dlg->OnCommand(IDC_DELETE_PC_SAVES);
    ASSERT_TRUE(WaitRipEnd());
    EXPECT_EQ(zvtest::CountNamesStartingWith(later / "The Artist - The Album", "The Artist"), 1);
    expectOnlyOthers(later, "after a rip");
}
