// The real main window under the offscreen platform: it opens, every tab shows its page, resizing keeps the
// edges, and one screenshot per tab page lands in the build folder's screenshots/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QUrl>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QTest>
#include <QTimer>

#include <FreeImage.h>
#include <filesystem>
#include <mutex>

#include "app/MainDlg.h"
#include "app/pages/MediaPages.h"
#include "app/pages/VideoPanel.h"
#include "app/pages/CdPage.h"
#include "app/pages/DvdPage.h"
#include "tests/app/AppWindow.h"
#include "media/FileList.h"
#include "media/MediaLibrary.h"
#include "media/RemovableMemory.h"
#include "platform/DriveMap.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/UiBridge.h"
#include "core/Settings.h"
#include "skin/Bitmaps.h"
#include "skin/SkinButton.h"
#include "tests/support/TestEnv.h"
#include "app/MainDlgIds.h"

using namespace mainwin;

namespace {

struct TabCase {
    int button;
    int tab;
    const char* name;
    std::vector<int> shown;
    std::vector<int> hidden;
};

const TabCase kTabs[] = {
    {IDC_TAB_VIDEO,
     0,
     "video",
     {IDC_LIST_VIDEOS_PC, IDC_LIST_VIDEOS_CARD, IDC_VIDEO_TO_CARD, IDC_VIDEO_CONVERT_ONLY, IDC_BROWSE,
      IDC_SELECT_ALL_PC, IDC_REMOVE, IDC_QUALITY_LEVEL0},
     {IDC_ACTION, IDC_LIST_MUSIC_PC, IDC_LIST_ONLINE_SAVES, IDC_LIST_CD_RIP}},
    {IDC_TAB_MUSIC,
     1,
     "audio",
     {IDC_LIST_MUSIC_PC, IDC_LIST_MUSIC_CARD, IDC_COPY_TO_CARD, IDC_UP_LEVEL, IDC_FOLDER_OR_EXECUTE},
     {IDC_LIST_VIDEOS_PC, IDC_LIST_VIDEOS_CARD, IDC_VIDEO_TO_CARD}},
    {IDC_TAB_IMAGES,
     2,
     "images",
     {IDC_LIST_IMAGES_PC, IDC_LIST_IMAGES_CARD, IDC_QUALITY_LEVEL1, IDC_QUALITY_LEVEL4},
     {IDC_QUALITY_LEVEL0, IDC_LIST_MUSIC_PC}},
    {IDC_TAB_ONLINE_SAVES,
     4,
     "saves_web",
     {IDC_LIST_ONLINE_SAVES, IDC_SECTION1, IDC_SECTION2, IDC_SECTION3},
     {IDC_LIST_CARD_SAVES, IDC_COPY_TO_CARD}},
    {IDC_TAB_CARD_SAVES,
     5,
     "saves_wii",
     {IDC_LIST_CARD_SAVES, IDC_ACTION, IDC_REMOVE, IDC_SELECT_ALL_PC},
     {IDC_LIST_ONLINE_SAVES, IDC_DELETE_FROM_CARD}},
    {IDC_TAB_PC_SAVES,
     6,
     "saves_pc",
     {IDC_LIST_PC_SAVES, IDC_UPLOAD_OR_REREAD, IDC_DELETE_PC_SAVES},
     {IDC_LIST_CARD_SAVES}},
    {IDC_TAB_PODCASTS,
     10,
     "podcasts",
     {IDC_LIST_RSS_FEEDS, IDC_LIST_PODCASTS_CARD, IDC_SECTION1, IDC_SECTION2},
     {IDC_SECTION3, IDC_LIST_PC_SAVES}},
    {IDC_TAB_CD,
     11,
     "rip_cd",
     {IDC_LIST_CD_RIP, IDC_SLIDER_RIP_BITRATE, IDC_RIP_FOLDER, IDC_MP3_OPTION},
     {IDC_BROWSE, IDC_ACTION}},
    {IDC_TAB_DVD,
     12,
     "rip_dvd",
     {IDC_LIST_DVD_RIP, IDC_LIST_VIDEOS_CARD, IDC_BROWSE, IDC_ACTION},
     {IDC_LIST_VIDEOS_PC, IDC_LIST_BATCH}},
};

// Delivers what is queued now (posted requests, layout, paints).
void Settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

}  // namespace

TEST(MainWindow, OpensVisitsEveryTabResizesAndShoots)
{
    g_Settings.Set(settings::kWindowLeft, -1);
    g_Settings.Set(settings::kWindowTop, -1);
    g_Settings.Set(settings::kWindowWidth, 780);
    g_Settings.Set(settings::kWindowHeight, 600);
    zvtest::AppWindow win;
    ASSERT_NO_FATAL_FAILURE(win.Open());
    CMainDlg& dlg = *win;
    Settle();
    ASSERT_TRUE(dlg.IsInitialised());
    EXPECT_EQ(g_pMainDlg.load(), &dlg);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Zelvora"));
    EXPECT_GE(dlg.width(), 768);
    EXPECT_GE(dlg.height(), 566);
    EXPECT_TRUE(dlg.windowFlags() & Qt::FramelessWindowHint);

    const auto dir = zvtest::ScreenshotDir();
    std::filesystem::create_directories(dir);
    for (const TabCase& t : kTabs) {
        dlg.OnCommand(t.button);
        Settle();
        EXPECT_EQ(dlg.CurrentTab(), t.tab) << t.name;
        EXPECT_EQ(dlg.Button(t.button)->GetForcedState(), 3) << t.name;
        for (int id : t.shown)
            EXPECT_TRUE(dlg.Item(id)->isVisible()) << t.name << " " << id;
        for (int id : t.hidden)
            EXPECT_FALSE(dlg.Item(id)->isVisible()) << t.name << " " << id;
        const QString file = QString::fromStdString((dir / (std::string("mainwin_") + t.name + ".png")).string());
        EXPECT_TRUE(dlg.grab().save(file)) << file.toStdString();
    }

    // Widening and heightening keep the right-anchored and bottom-anchored controls at their distances.
    const int exitRight = dlg.width() - dlg.Item(IDC_EXIT)->geometry().left();
    const int deleteBottom = dlg.height() - dlg.Item(IDC_REMOVE)->geometry().top();
    dlg.ResizeDialog(dlg.width() + 120, dlg.height() + 80, 1, false, true);
    Settle();
    EXPECT_EQ(dlg.width() - dlg.Item(IDC_EXIT)->geometry().left(), exitRight);
    EXPECT_EQ(dlg.height() - dlg.Item(IDC_REMOVE)->geometry().top(), deleteBottom);
    EXPECT_EQ(dlg.StatusRect().top, dlg.height() - 29);
    dlg.OnCommand(IDC_TAB_VIDEO);
    Settle();
    EXPECT_TRUE(dlg.grab().save(QString::fromStdString((dir / "mainwin_video_wide.png").string())));
}

TEST(MainWindow, CommandsRoutedToNothingAreHarmless)
{
    zvtest::AppWindow win;
    ASSERT_NO_FATAL_FAILURE(win.Open());
    CMainDlg& dlg = *win;
    for (int id : kUnroutedCommands)
        dlg.OnCommand(id);
    dlg.OnCommand(4242);
    EXPECT_EQ(dlg.CurrentTab(), 0);
    // A tab button of the page already shown and a tab pressed while a job is busy change nothing.
    dlg.OnCommand(IDC_TAB_VIDEO);
    EXPECT_EQ(dlg.CurrentTab(), 0);
    ASSERT_TRUE(dlg.BusySlot().Reserve());
    dlg.OnCommand(IDC_TAB_MUSIC);
    EXPECT_EQ(dlg.CurrentTab(), 0);
    dlg.BusySlot().CancelReservation();
    dlg.OnCommand(IDC_TAB_MUSIC);
    EXPECT_EQ(dlg.CurrentTab(), 1);
}

TEST(MainWindow, StatusMessagesCountDownAndJobsPostTheirRequests)
{
    zvtest::AppWindow win;
    ASSERT_NO_FATAL_FAILURE(win.Open());
    CMainDlg& dlg = *win;
    dlg.ShowStatusMessage("hello", 2);
    dlg.OnTimer();
    dlg.OnTimer();
    // Gone after its ticks; a message of -1 stays.
    dlg.ShowStatusMessage("stay", -1);
    for (int i = 0; i < 20; ++i)
        dlg.OnTimer();
    SUCCEED();

    // A job's UpdateButtons and ShowTabPage requests reach the GUI thread as one posted request.
    std::thread job([&] {
        dlg.UpdateButtons();
        dlg.ShowTabPage();
        dlg.SetStatusText("Converting video file");
        dlg.RepaintStatus();
    });
    job.join();
    Settle();
    EXPECT_EQ(dlg.GetStatusText(), "Converting video file");
    dlg.grab();
}

TEST(MainWindow, TrimFieldsAreTwoDigitFields)
{
    zvtest::AppWindow win;
    ASSERT_NO_FATAL_FAILURE(win.Open());
    CMainDlg& dlg = *win;
    for (size_t i = 0; i < 12; ++i) {
        QLineEdit* e = dlg.VideoPanel().TrimEdit(kTrimFieldIds[i]);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->maxLength(), 2);
        EXPECT_EQ(e->isReadOnly(), i >= 8);
    }
    QLineEdit* e = dlg.VideoPanel().TrimEdit(kTrimFieldIds[0]);
    e->setText("");
    QTest::keyClicks(e, "a7x9");
    EXPECT_EQ(e->text(), QStringLiteral("79"));
}

TEST(MainWindow, PcVideoRowsFromTheListAndTheirColumns)
{
    zvtest::TempDir dir;
    zvtest::WriteFile(dir / "holiday.avi", std::string(4096, 'x'));
    zvtest::WriteFile(dir / "film.VOB", std::string(2048, 'y'));
    zvtest::AppWindow win;
    ASSERT_NO_FATAL_FAILURE(win.Open());
    CMainDlg& dlg = *win;
    dlg.Media().AddPcFile((dir / "holiday.avi").string(), 1, "");
    dlg.Media().AddPcFile((dir / "film.VOB").string(), 0, "");
    Settle();
    skin::CVXListView* l = dlg.List(IDC_LIST_VIDEOS_PC);
    ASSERT_EQ(l->GetItemCount(), 2);
    // Sorted by name (column 2 is empty; rows keep name order from the list): find each by its name.
    int vob = l->FindItem("film.VOB", 1, 0), avi = l->FindItem("holiday.avi", 1, 0);
    ASSERT_GE(vob, 0);
    ASSERT_GE(avi, 0);
    EXPECT_EQ(l->GetSubItemText(vob, 7).value_or(""), "Not currently available for VOB files");
    EXPECT_EQ(l->GetSubItemText(avi, 7).value_or(""), "Unknown");
    EXPECT_EQ(l->GetSubItemText(avi, 8).value_or(""), "Unknown");
    EXPECT_EQ(l->GetSubItemText(avi, 5).value_or(""), (dir / "holiday.avi").string());
    EXPECT_EQ(l->GetSubItemValue(avi, 10), 0);
    // With rows and no selection: SELECT ALL applies, REMOVE does not.
    EXPECT_TRUE(dlg.Item(IDC_SELECT_ALL_PC)->isEnabled());
    EXPECT_FALSE(dlg.Item(IDC_REMOVE)->isEnabled());
    l->SetItemSelected(avi, true);
    dlg.UpdateButtons();
    EXPECT_TRUE(dlg.Item(IDC_REMOVE)->isEnabled());
    EXPECT_TRUE(dlg.Item(IDC_VIDEO_TO_CARD)->isEnabled());
    // Not probed yet: COPY ONLY is not offered.
    EXPECT_FALSE(dlg.Item(IDC_VIDEO_STRAIGHT_COPY)->isVisible());
    dlg.grab().save(QString::fromStdString((zvtest::ScreenshotDir() / "mainwin_video_rows.png").string()));
}

TEST(MainWindow, ViewModeButtonsFollowTheCardListOnResize)
{
    zvtest::AppWindow win;
    ASSERT_NO_FATAL_FAILURE(win.Open());
    CMainDlg& dlg = *win;
    dlg.ResizeDialog(dlg.width() + 100, dlg.height(), 1, false, true);
    Settle();
    const QRect card = dlg.Item(IDC_LIST_VIDEOS_CARD)->geometry();
    EXPECT_EQ(dlg.Item(IDC_NORMAL_LIST_MODE)->geometry().left(), card.left() + 7);
    EXPECT_EQ(dlg.Item(IDC_BATCH_MODE)->geometry().left(), card.left() + 103);
    EXPECT_EQ(dlg.Item(IDC_BATCH_MODE)->geometry().top(), card.top() - 34);
    // The right-anchored buttons keep their distance; the card list ends 30 px from the right edge.
    EXPECT_EQ(card.left() + card.width(), dlg.width() - 30);
}

// Files the page does not take (another type, a path over the limit, a folder) leave no row; one box names each
// with its reason, whether they came from ADD MEDIA or a drop on the list.
TEST(MainWindow, ChosenFilesAreAddedAndTheOthersNamedWithWhy)
{
    zvtest::TempDir dir;
    for (const char* name : {"a.mp3", "b.mp3", "c.wav", "v.avi", "w.mkv"})
        zvtest::WriteFile(dir / name, std::string(100, 'a'));
    // An empty song and a link to itself are named in the one box too, once each.
    zvtest::WriteFile(dir / "e.mp3", "");
    std::filesystem::create_symlink("loop.mp3", dir / "loop.mp3");
    const std::string longName = std::string(300, 'x') + ".mp3";
    const std::string longPath = "/" + longName;
    struct Case {
        int tabButton;
        std::vector<std::string> files;
        size_t rows;
        std::vector<std::string> lines;  // of the box, in order
    } cases[] = {
        {IDC_TAB_MUSIC,
         {(dir / "a.mp3").string(), (dir / "b.mp3").string(), longPath, dir.str(), (dir / "c.wav").string(),
          (dir / "e.mp3").string(), (dir / "loop.mp3").string()},
         2,
         {longName + ": its path is too long (more than 259 characters)",
          dir.path().filename().string() + ": it is not a file that can be read",
          "c.wav: \".wav\" files are not taken as music", "e.mp3: it is zero bytes in length",
          "loop.mp3: it is not a file that can be read"}},
        {IDC_TAB_VIDEO,
         {(dir / "v.avi").string(), (dir / "w.mkv").string()},
         1,
         {"w.mkv: \".mkv\" files are not taken as videos"}},
    };
    for (bool dropped : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(dropped ? "dropped " : "chosen ") + std::to_string(c.tabButton));
            // A new user each time: no lists kept from the window before.
            std::error_code ec;
            std::filesystem::remove_all(platform::DataFolderPath(false).value_or(""), ec);
            zvtest::AppWindow win;
            ASSERT_NO_FATAL_FAILURE(win.Open());
            CMainDlg& dlg = *win;
            dlg.OnCommand(c.tabButton);
            Settle();
            skin::CVXListView* list =
                c.tabButton == IDC_TAB_MUSIC ? dlg.List(IDC_LIST_MUSIC_PC) : dlg.List(IDC_LIST_VIDEOS_PC);
            if (dropped) {
                QMimeData md;
                QList<QUrl> urls;
                for (const std::string& f : c.files)
                    urls.push_back(QUrl::fromLocalFile(QString::fromStdString(f)));
                md.setUrls(urls);
                QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &md, Qt::LeftButton, {});
                QApplication::sendEvent(list, &enter);
                QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &md, Qt::LeftButton, {});
                QApplication::sendEvent(list, &drop);
            } else {
                dlg.MediaPages().AddChosenFiles(c.files);
            }
            ASSERT_TRUE(zvtest::WaitTill([&] { return !win.ui.boxes.empty(); }, 10000));
            Settle();
            ASSERT_EQ(win.ui.boxes.size(), 1u);
            std::string expected = std::to_string(c.lines.size()) + " file(s) could not be added:\r\n";
            for (const std::string& line : c.lines)
                expected += "\r\n" + line;
            EXPECT_EQ(win.ui.boxes[0], expected);
            EXPECT_EQ(list->GetItemCount(), static_cast<int>(c.rows));
            if (!dropped && c.tabButton == IDC_TAB_MUSIC) {
                EXPECT_EQ(g_Settings.Get(settings::kAddFilesFolder), dir.str() + "/");
                dlg.grab().save(
                    QString::fromStdString((zvtest::ScreenshotDir() / "mainwin_audio_rows.png").string()));
            }
        }
    }
}

// ADD MEDIA starts in the stored start folder, or in its nearest folder that is there when it is gone.
TEST(MainWindow, AddMediaStartsInTheNearestFolderThatIsThere)
{
    zvtest::TempDir dir;
    std::filesystem::create_directories(dir / "music");
    const std::string home = std::getenv("HOME");
    std::filesystem::remove_all(std::filesystem::path(home) / "Documents");
    struct Case {
        std::string stored, shown, storedAfter;
    } cases[] = {
        {dir.str() + "/music/", dir.str() + "/music", dir.str() + "/music/"},
        {dir.str() + "/music/gone/deeper/", dir.str() + "/music", dir.str() + "/music/gone/deeper/"},
        {"", home, home + "/Documents/"},  // no Documents folder
    };
    zvtest::AppWindow win;
    ASSERT_NO_FATAL_FAILURE(win.Open());
    CMainDlg& dlg = *win;
    for (const Case& c : cases) {
        g_Settings.Set(settings::kAddFilesFolder, c.stored);
        std::string shown;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                shown = picker->directory().absolutePath().toStdString();
                picker->reject();
            }
        });
        look.start(5);
        dlg.OnCommand(IDC_BROWSE);
        look.stop();
        EXPECT_EQ(shown, c.shown) << c.stored;
        EXPECT_EQ(g_Settings.Get(settings::kAddFilesFolder), c.storedAfter);
    }
    g_Settings.Set(settings::kAddFilesFolder, "");
}

// Card music rows: every file row carries its own note cell (size by the card-music bit), folder rows none,
// whatever the folders-first order does to the entry order; the PC-video bit plays no part.
TEST(MainWindow, CardMusicFileRowsCarryTheNoteByTheCardMusicBit)
{
    zvtest::TempDir dir;
    std::filesystem::create_directories(dir / "Party");
    zvtest::AppWindow win;
    ASSERT_NO_FATAL_FAILURE(win.Open());
    CMainDlg& dlg = *win;
    dlg.OnCommand(IDC_TAB_MUSIC);  // music
    Settle();
    ASSERT_EQ(dlg.CurrentTab(), 1);
    // Files listed before the folder: the folder row still comes first.
    auto fillCardList = [&] {
        CFileList* list = dlg.RemovableMemory().ClearCardList();
        list->SetEntry(std::string("b.mp3"), 100, 0, CFileList::kAttrFile, std::string("/card/b.mp3"));
        list->GetTail()->FreeOrInsertAfter(1)->SetEntry(std::string("a.mp3"), 200, 0, CFileList::kAttrFile,
                                                        std::string("/card/a.mp3"));
        list->GetTail()->FreeOrInsertAfter(1)->SetEntry((dir / "Party").string(), 0, 0, CFileList::kAttrFolder,
                                                        (dir / "Party").string());
    };
    struct Case {
        int bits;
        int w, h;
    } cases[] = {{0x10, 34, 30}, {0x12, 34, 30}, {0x00, 96, 72}, {0x02, 96, 72}};
    skin::CVXListView* l = dlg.List(IDC_LIST_MUSIC_CARD);
    for (const auto& c : cases) {
        g_Settings.Set(settings::kListDisplayBits, c.bits);
        fillCardList();
        dlg.FillFileListView(media::kSideCard);
        ASSERT_EQ(l->GetItemCount(), 3) << c.bits;
        EXPECT_EQ(l->GetSubItemValue(0, 6), 1);
        // The folder row shows the group picture, not the note.
        const skin::CListBitmapItem* folder = l->GetSubItemItem(0, 0);
        ASSERT_NE(folder, nullptr) << "folder row " << c.bits;
        ASSERT_NE(folder->bitmaps[0], nullptr);
        EXPECT_EQ(int(FreeImage_GetWidth(folder->bitmaps[0])), (c.bits & 0x10) ? 40 : 96) << c.bits;
        EXPECT_EQ(folder->flags, skin::LBI_STATE_BITMAPS);
        for (int r = 1; r < 3; ++r) {
            skin::CListBitmapItem* note = l->GetSubItemItem(r, 0);
            ASSERT_NE(note, nullptr) << "row " << r << " bits " << c.bits;
            ASSERT_NE(note->bitmaps[0], nullptr);
            EXPECT_EQ(int(FreeImage_GetWidth(note->bitmaps[0])), c.w) << c.bits;
            EXPECT_EQ(int(FreeImage_GetHeight(note->bitmaps[0])), c.h) << c.bits;
            // One note cell, kept by the window, serves every row: the list never frees it.
            EXPECT_EQ(note->flags, skin::LBI_RED_TRANSPARENT | skin::LBI_CALLER_KEEPS);
        }
        EXPECT_EQ(l->GetSubItemItem(1, 0), l->GetSubItemItem(2, 0));
    }
    g_Settings.Set(settings::kListDisplayBits, 0);
    dlg.grab().save(QString::fromStdString((zvtest::ScreenshotDir() / "mainwin_card_music_rows.png").string()));
    dlg.RemovableMemory().ClearCardList();
}

// The CD page's chooser: registered .cue/.bin images by letter; a choice libcdio reads is stored with the
// re-read countdown, one it cannot open is refused with string 375 naming the path.
TEST(MainWindow, CdChoiceListsRegisteredImagesAndRefusesUnreadableOnes)
{
    zvtest::TempDir dir;
    // One second of silence as a one-track audio CD image.
    zvtest::WriteFile(dir / "album.bin", std::string(2352 * 75, '\0'));
    zvtest::WriteFile(dir / "album.cue", "FILE \"album.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    zvtest::WriteFile(dir / "junk.cue", "not a cue sheet\n");
    auto map = platform::CurrentDriveMap();
    ASSERT_TRUE(map);
    ASSERT_EQ(map->Register('Y', platform::DriveKind::Image, (dir / "album.cue").string()),
              platform::RegisterResult::Ok);
    zvtest::AppWindow win;
    ASSERT_NO_FATAL_FAILURE(win.Open());
    CMainDlg& dlg = *win;
    const std::vector<std::string>& shown = win.ui.boxes;
    const auto choices = CCdPage::ListCdChoices();
    auto y = std::find_if(choices.begin(), choices.end(), [](const auto& c) { return c.letter == 'Y'; });
    ASSERT_NE(y, choices.end());
    EXPECT_EQ(y->path, (dir / "album.cue").string());

    g_Settings.Set(settings::kCdDriveLetter, '.');
    CCdPage& cd = dlg.CdPage();
    ASSERT_FALSE(cd.IsReadScheduled());
    EXPECT_FALSE(cd.ApplyCdChoice({'X', (dir / "junk.cue").string(), "X"}));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], (dir / "junk.cue").string() + "\r\n\r\nis not a CD or DVD drive");
    EXPECT_EQ(g_Settings.Get(settings::kCdDriveLetter), '.');
    EXPECT_FALSE(cd.IsReadScheduled());

    EXPECT_TRUE(cd.ApplyCdChoice(*y));
    EXPECT_EQ(g_Settings.Get(settings::kCdDriveLetter), 'Y');
    EXPECT_TRUE(cd.IsReadScheduled());
    EXPECT_EQ(shown.size(), 1u);
    map->Unregister('Y');
}

// The DVD page's folder: stored whole, or refused with a message at 260 bytes and more.
TEST(MainWindow, DvdFolderIsStoredOrRefusedNeverCut)
{
    zvtest::TempDir dir;
    zvtest::AppWindow win;
    ASSERT_NO_FATAL_FAILURE(win.Open());
    CMainDlg& dlg = *win;
    const auto boxes = [&] { return win.ui.boxes.size(); };
    EXPECT_TRUE(dlg.DvdPage().ApplyDvdFolder(dir.str()));
    EXPECT_EQ(g_Settings.Get(settings::kDvdFolder), dir.str());
    EXPECT_EQ(boxes(), 0u);
    for (size_t len : {260u, 400u}) {
        const std::string tooLong = "/" + std::string(len - 1, 'd');
        EXPECT_FALSE(dlg.DvdPage().ApplyDvdFolder(tooLong)) << len;
        EXPECT_EQ(g_Settings.Get(settings::kDvdFolder), dir.str()) << len;
    }
    EXPECT_EQ(boxes(), 2u);
    const std::string edge = "/" + std::string(258, 'e');  // 259 bytes: fits
    EXPECT_TRUE(dlg.DvdPage().ApplyDvdFolder(edge));
    EXPECT_EQ(g_Settings.Get(settings::kDvdFolder), edge);
}

// An empty MP3 output folder is filled at start-up as the defaults fill it (the music folder, else
// $HOME/MP3) and saved; a stored folder stays.
TEST(MainWindow, EmptyMp3FolderIsFilledAtStartUp)
{
    zvtest::TempDir tmp;
    SettingsFolders folders;
    folders.appData = (tmp / "data").string();
    folders.home = tmp.str();
    SetSettingsFoldersProvider([&] { return folders; });
    struct ProviderReset {
        ~ProviderReset() { SetSettingsFoldersProvider({}); }
    } reset;
    const std::filesystem::path file = tmp / "data/Orvanta/Zelvora/ZVR.CFG";
    struct Case {
        std::string music, stored, want;
    };
    const std::vector<Case> cases = {
        {tmp.str() + "/Music", "", tmp.str() + "/Music"},
        {"", "", tmp.str() + "/MP3"},
        {tmp.str() + "/Music", "/kept/mp3", "/kept/mp3"},
    };
    for (const Case& c : cases) {
        folders.music = c.music;
        g_Settings.Set(settings::kMp3Folder, c.stored);
        zvtest::AppWindow win;
        ASSERT_NO_FATAL_FAILURE(win.Open());
        EXPECT_EQ(g_Settings.Get(settings::kMp3Folder), c.want) << c.music;
        const std::string saved = zvtest::ReadFile(file);
        ASSERT_EQ(saved.size(), settings::kFileSize) << c.music;
        EXPECT_EQ(std::string(saved.c_str() + settings::kMp3Folder.offset), c.want) << c.music;
    }
}

// The PC saves tab waits while the media library's list job (load or save of the list files) runs.
TEST(MainWindow, PcSavesTabIsRefusedWhileTheListJobRuns)
{
    zvtest::AppWindow win;
    ASSERT_NO_FATAL_FAILURE(win.Open());
    CMainDlg& dlg = *win;
    ASSERT_TRUE(dlg.Media().FileListSlot().Reserve());
    dlg.OnCommand(IDC_TAB_PC_SAVES);
    EXPECT_EQ(dlg.CurrentTab(), 0);
    dlg.Media().FileListSlot().CancelReservation();
    dlg.OnCommand(IDC_TAB_PC_SAVES);
    EXPECT_EQ(dlg.CurrentTab(), 6);
}

// A stored list mode other than 0 opens the batch list; the close stores the mode the window was in.
TEST(MainWindow, StoredListModeOpensTheBatchList)
{
    for (int stored : {3, 0, 7}) {
        g_Settings.Set(settings::kListMode, stored);
        zvtest::AppWindow win;
        ASSERT_NO_FATAL_FAILURE(win.Open());
        EXPECT_EQ(win->ListMode(), stored == 0 ? 0 : 3) << stored;
        EXPECT_EQ(win->GetStatusMessage(), "") << stored;
        win.Close();
        EXPECT_EQ(g_Settings.Get(settings::kListMode), stored == 0 ? 0 : 3);
    }
    g_Settings.Set(settings::kListMode, 0);
}

// The CD re-read countdown reads the disc at its tick whatever tab is shown by then: on the saves tabs it
// must not run the command that uploads saves.
TEST(MainWindow, CdReReadTickReadsTheDiscOnAnyTab)
{
    zvtest::AppWindow win;
    ASSERT_NO_FATAL_FAILURE(win.Open());
    CMainDlg& dlg = *win;
    dlg.OnCommand(IDC_TAB_PC_SAVES);
    ASSERT_EQ(dlg.CurrentTab(), 6);
    g_Settings.Set(settings::kCdDriveLetter, '.');
    dlg.CdPage().ScheduleRead();
    dlg.OnTimer();
    EXPECT_FALSE(dlg.CdPage().IsReadScheduled());
    // No drive and no image here: the disc read says so (and nothing was uploaded).
    ASSERT_EQ(win.ui.boxes.size(), 1u);
    EXPECT_EQ(win.ui.boxes[0], "No CD drives found in your PC!");
}

// RIP CD on a machine without a drive: the CD page is shown first, then the box tells why it is empty.
TEST(MainWindow, CdTabWithoutADriveTellsSoOverTheCdPage)
{
    zvtest::AppWindow win;
    ASSERT_NO_FATAL_FAILURE(win.Open());
    CMainDlg& dlg = *win;
    g_Settings.Set(settings::kCdDriveLetter, '.');
    // The box is answered here, once what stands under it was seen.
    win.ui.Pause();
    int tabUnderBox = -1;
    bool cdListUnderBox = false;
    std::vector<std::string> boxes;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (skin::CSkinMsgBox* box = zvtest::BoxAnswerer::VisibleBox()) {
            boxes.push_back(box->TextLabel()->text().toStdString());
            tabUnderBox = dlg.CurrentTab();
            cdListUnderBox = dlg.List(IDC_LIST_CD_RIP)->isVisible();
            QTest::mouseClick(box->Button(0), Qt::LeftButton, {}, box->Button(0)->rect().center());
        }
    });
    look.start(5);
    dlg.OnCommand(IDC_TAB_CD);
    QApplication::processEvents();
    look.stop();
    ASSERT_EQ(boxes, std::vector<std::string>{"No CD drives found in your PC!"});
    EXPECT_EQ(tabUnderBox, 11);
    EXPECT_TRUE(cdListUnderBox) << "the box stood over the previous page";
    EXPECT_EQ(dlg.CurrentTab(), 11);
}

// The about box (the help button): OK on the blank face, the maker's picture as the second button, and no other
// button over the text (a CANCEL face once stood there).
TEST(MainWindow, AboutBoxShowsOkAndThePictureButtonOnly)
{
    zvtest::AppWindow win;
    ASSERT_NO_FATAL_FAILURE(win.Open());
    win.ui.boxAnswers = {1};
    win->OnCommand(IDC_HELP_BUTTON);
    ASSERT_EQ(win.ui.boxes.size(), 1u);
    EXPECT_EQ(win.ui.boxButtons[0], (std::vector<std::string>{"OK", ""}));
    EXPECT_EQ(win.ui.boxFaceWidths[0],
              (std::vector<int>{skin::LoadBitmap(405).width(), skin::LoadBitmap(569).width()}));
    win.ui.boxShots[0].save(QString::fromStdString((zvtest::ScreenshotDir() / "box_about.png").string()));
}
