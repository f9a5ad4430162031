// Clicks on the real main window (offscreen) with a folder registered as the card: marking rows, a card row
// clicked twice, one folder group up by button and side button, the aspect and view-mode buttons, deleting
// PC saves and deleting files by mask.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "app/MainDlg.h"
#include "app/MainDlgServices.h"
#include "app/pages/MediaPages.h"
#include "app/pages/SavesPage.h"
#include "core/Settings.h"
#include "media/MediaLibrary.h"
#include "media/RemovableMemory.h"
#include "platform/ProcessGlobals.h"
#include "platform/UiBridge.h"
#include "skin/SkinButton.h"
#include "tests/app/AppTestHelpers.h"
#include "tests/app/AppWindow.h"
#include "tests/media/CardFixture.h"
#include "tests/support/TestEnv.h"
#include "app/MainDlgIds.h"

using namespace mainwin;
using namespace mediatest;
using zvtest::WriteFile;
namespace fs = std::filesystem;

namespace {

using zvtest::ClickRow;
using zvtest::WaitTill;

void WriteJpeg(const fs::path& path)
{
    QImage img(16, 12, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    ASSERT_TRUE(img.save(QString::fromStdString(path.string()), "JPG"));
}

std::vector<int> Selected(skin::CVXListView* l)
{
    std::vector<int> out;
    for (int i = 0; i < l->GetItemCount(); ++i)
        if (l->IsItemSelected(i))
            out.push_back(i);
    return out;
}

class MainWindowClicks : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = sys.Card('E');
        for (const char* f : {"a.mp3", "b.mp3", "Party/d.mp3", "Party/2008/c.mp3", "clip.avi"})
            WriteFile(fs::path(root) / f, "x");
        WriteJpeg(fs::path(root) / "p.jpg");
        WriteJpeg(fs::path(root) / "Party/q.jpg");
        WriteJpeg(fs::path(root) / "Party/2008/r.jpg");
        g_Settings.Set(settings::kListDisplayBits, 0);
        win = std::make_unique<zvtest::AppWindow>();
        ASSERT_NO_FATAL_FAILURE(zvtest::OpenCardWindow(*win));
        dlg = win->dlg;
        ui = &win->ui;
    }
    void TearDown() override { win.reset(); }
    void Tab(int button, int tab)
    {
        // The PC saves tab waits for the list files' load or save (adding files saves them) and, as every
        // tab, for a running job (the CD tab reads the drive).
        if (tab == 6) {
            ASSERT_TRUE(zvtest::WaitTill([&] { return !dlg->Services().Library().FileListSlot().IsTaken(); }, 15000));
        }
        ASSERT_TRUE(zvtest::WaitTill(
            [&] {
                QApplication::processEvents();
                return !dlg->BusySlot().IsTaken();
            },
            15000));
        const int passes = dlg->PageWorkerPasses();
        dlg->OnCommand(button);
        QApplication::processEvents();
        ASSERT_EQ(dlg->CurrentTab(), tab);
        // The PC saves tab's own listing of the folder (a page-worker pass starts it) ends before a test puts
        // rows of its own in the list.
        if (tab == 6) {
            ASSERT_TRUE(zvtest::WaitTill(
                [&] {
                    QApplication::processEvents();
                    return dlg->PageWorkerPasses() >= passes + 2 &&
                           !dlg->Slot(CMainDlg::WindowJob::PcSaves).IsTaken() &&
                           !dlg->Button(IDC_CANCEL_JOB)->isVisible();
                },
                15000));
        }
    }
    std::string ImageGroup() { return dlg->Services().Library().OpenGroup(2); }
    // A double click on the group's row, as a user opens it.
    void OpenGroup(skin::CVXListView* card, const std::string& name)
    {
        int row = -1;
        for (int r = 0; r < card->GetItemCount(); ++r)
            if (card->GetSubItemText(r, 1).value_or("") == name)
                row = r;
        ASSERT_GE(row, 0) << name;
        zvtest::DoubleClickRow(*dlg, card, row);
        QApplication::processEvents();
    }

    FakeSystem sys;
    zvtest::TempDir pc;
    std::string root;
    std::unique_ptr<zvtest::AppWindow> win;
    CMainDlg* dlg = nullptr;
    zvtest::BoxAnswerer* ui = nullptr;
};

}  // namespace

TEST_F(MainWindowClicks, ClicksMarkRowsAndASecondCardClickLetsTheRowGo)
{
    WriteFile(pc / "one.mp3", "x");
    WriteFile(pc / "two.mp3", "x");
    Tab(IDC_TAB_MUSIC, 1);
    dlg->MediaPages().AddChosenFiles({(pc / "one.mp3").string(), (pc / "two.mp3").string()});
    QApplication::processEvents();
    skin::CVXListView* pcList = dlg->List(IDC_LIST_MUSIC_PC);
    skin::CVXListView* card = dlg->List(IDC_LIST_MUSIC_CARD);
    ASSERT_EQ(pcList->GetItemCount(), 2);
    ASSERT_EQ(card->GetItemCount(), 3);  // the group "Party", a.mp3, b.mp3
    ASSERT_EQ(card->GetSubItemValue(0, 6), 1);

    ClickRow(*dlg, pcList, 1);
    EXPECT_EQ(dlg->SavesPage().MarkedRow(), 1);
    EXPECT_EQ(pcList->GetClickedFlag(), 0) << "the routing takes the click";

    // Card list: a row, the same row again (let go), another row, then a second one added with Ctrl.
    ClickRow(*dlg, card, 1);
    EXPECT_EQ(dlg->SavesPage().MarkedRow(), 1);
    EXPECT_EQ(Selected(card), std::vector<int>{1});
    ClickRow(*dlg, card, 1);
    EXPECT_EQ(Selected(card), std::vector<int>{});
    EXPECT_EQ(dlg->SavesPage().MarkedRow(), -1);
    EXPECT_EQ(dlg->Services().Library().ClickedGroupRow(), -1);
    ClickRow(*dlg, card, 1);
    EXPECT_EQ(Selected(card), std::vector<int>{1}) << "a third click selects it again";
    ClickRow(*dlg, card, 2);
    EXPECT_EQ(Selected(card), std::vector<int>{2});
    EXPECT_EQ(dlg->SavesPage().MarkedRow(), 2);
    ClickRow(*dlg, card, 0, Qt::ControlModifier);
    EXPECT_EQ(Selected(card), (std::vector<int>{0, 2}));
    EXPECT_EQ(dlg->SavesPage().MarkedRow(), 0);
    EXPECT_EQ(dlg->Services().Library().ClickedGroupRow(), 0);
    // A Shift range, then a Ctrl-click takes one row out of it: only that row changes, and the range's end
    // clicked next is a new click, not a second one.
    ClickRow(*dlg, card, 0);
    ClickRow(*dlg, card, 2, Qt::ShiftModifier);
    EXPECT_EQ(Selected(card), (std::vector<int>{0, 1, 2}));
    ClickRow(*dlg, card, 1, Qt::ControlModifier);
    EXPECT_EQ(Selected(card), (std::vector<int>{0, 2}));
    EXPECT_EQ(dlg->Services().Library().ClickedGroupRow(), -1);
    ClickRow(*dlg, card, 2);
    EXPECT_EQ(Selected(card), std::vector<int>{2});

    // Videos: the card list marks its first selected row.
    Tab(IDC_TAB_VIDEO, 0);
    dlg->RefreshCardView();
    ASSERT_EQ(dlg->List(IDC_LIST_VIDEOS_CARD)->GetItemCount(), 1);
    ClickRow(*dlg, dlg->List(IDC_LIST_VIDEOS_CARD), 0);
    EXPECT_EQ(dlg->SavesPage().MarkedRow(), 0);

    // Saves: a row clicked twice is marked, then unmarked.
    Tab(IDC_TAB_PC_SAVES, 6);
    skin::CVXListView* saves = dlg->List(IDC_LIST_PC_SAVES);
    saves->SetListTypes(std::vector<skin::ItemType>(10, skin::ITEMTYPE_TEXT));
    for (const char* name : {"Save one", "Save two"}) {
        const int row = saves->AddNewItem();
        saves->SetSubItemData(row, 1, std::string_view(name));
    }
    ASSERT_EQ(dlg->SavesPage().MarkedRow(), -1) << "the tab marks the list's highlighted row: none";
    ClickRow(*dlg, saves, 1);
    EXPECT_EQ(dlg->SavesPage().MarkedRow(), 1);
    ClickRow(*dlg, saves, 1);
    EXPECT_EQ(dlg->SavesPage().MarkedRow(), -1);
    ClickRow(*dlg, saves, 0);
    EXPECT_EQ(dlg->SavesPage().MarkedRow(), 0);
}

TEST_F(MainWindowClicks, UpLevelByButtonAndSideButtonsStopsAtTheRoot)
{
    Tab(IDC_TAB_IMAGES, 2);
    skin::CVXListView* card = dlg->List(IDC_LIST_IMAGES_CARD);
    OpenGroup(card, "Party");
    OpenGroup(card, "2008");
    ASSERT_EQ(card->GetItemCount(), 1);  // r.jpg
    dlg->UpdateButtons();
    ASSERT_TRUE(dlg->Button(IDC_UP_LEVEL)->isVisible());
    ASSERT_TRUE(dlg->Button(IDC_UP_LEVEL)->isEnabled());
    QTest::mouseClick(dlg->Button(IDC_UP_LEVEL), Qt::LeftButton, {}, dlg->Button(IDC_UP_LEVEL)->rect().center());
    EXPECT_EQ(ImageGroup(), "Party");
    EXPECT_EQ(card->GetItemCount(), 2) << "the group 2008 and q.jpg";

    // The back button pressed over a list reaches the window: up to the root.
    QTest::mouseClick(card, Qt::BackButton, {}, card->rect().center());
    EXPECT_EQ(ImageGroup(), "");
    EXPECT_EQ(card->GetItemCount(), 2) << "the group Party and p.jpg";
    EXPECT_FALSE(dlg->Button(IDC_UP_LEVEL)->isEnabled());
    dlg->OnCommand(IDC_UP_LEVEL);
    QTest::mouseClick(dlg, Qt::ForwardButton, {}, QPoint(dlg->width() / 2, dlg->height() - 10));
    EXPECT_EQ(ImageGroup(), "");
    EXPECT_EQ(card->GetItemCount(), 2);

    // Not while a main job runs or the online fetch is busy, and never on another page.
    OpenGroup(card, "Party");
    OpenGroup(card, "2008");
    ASSERT_TRUE(dlg->BusySlot().Reserve());
    QTest::mouseClick(dlg, Qt::BackButton, {}, QPoint(dlg->width() / 2, dlg->height() - 10));
    EXPECT_EQ(ImageGroup(), "Party/2008");
    dlg->BusySlot().CancelReservation();
    Tab(IDC_TAB_VIDEO, 0);
    dlg->OnCommand(IDC_UP_LEVEL);
    EXPECT_EQ(ImageGroup(), "Party/2008");
    Tab(IDC_TAB_IMAGES, 2);
    ASSERT_EQ(ImageGroup(), "Party/2008") << "the pictures page keeps its open group";
    dlg->OnXButtonDown();
    EXPECT_EQ(ImageGroup(), "Party");

    // Over a skinned button the side button still reaches the window.
    QTest::mouseClick(dlg->Button(IDC_PC_VIEW_MODE), Qt::BackButton, {},
                      dlg->Button(IDC_PC_VIEW_MODE)->rect().center());
    EXPECT_EQ(ImageGroup(), "");
}

TEST_F(MainWindowClicks, AspectButtonsSetTheirBitsUnlessAJobRuns)
{
    struct Case {
        int flags;
        bool busy;
        int button;
        int expected;
    } cases[] = {
        {0x003, false, IDC_ASPECT_WIDE, 0x013},   {0x223, false, IDC_ASPECT_WIDE, 0x213},
        {0x013, false, IDC_ASPECT_WIDE, 0x013},   {0x013, false, IDC_ASPECT_NORMAL, 0x003},
        {0x223, false, IDC_ASPECT_NORMAL, 0x203}, {0x003, false, IDC_ASPECT_NORMAL, 0x003},
        {0x003, true, IDC_ASPECT_WIDE, 0x003},    {0x013, true, IDC_ASPECT_NORMAL, 0x013},
    };
    for (const Case& c : cases) {
        g_Settings.Set(settings::kVideoFlags, c.flags);
        if (c.busy) {
            ASSERT_TRUE(dlg->BusySlot().Reserve());
        }
        dlg->OnCommand(c.button);
        if (c.busy)
            dlg->BusySlot().CancelReservation();
        EXPECT_EQ(g_Settings.Get(settings::kVideoFlags), c.expected) << std::hex << c.flags << " " << c.button;
        if (!c.busy) {
            EXPECT_EQ(dlg->Button(IDC_ASPECT_WIDE)->GetForcedState(), (c.expected & 0x10) ? 3 : 0)
                << std::hex << c.flags;
            EXPECT_EQ(dlg->Button(IDC_ASPECT_NORMAL)->GetForcedState(), (c.expected & 0x30) ? 0 : 3)
                << std::hex << c.flags;
        }
    }
    g_Settings.Set(settings::kVideoFlags, 0);
}

TEST_F(MainWindowClicks, ViewModeButtonsFlipTheirBitAndRefillTheList)
{
    WriteFile(pc / "film.avi", std::string(100, 'v'));
    WriteFile(pc / "song.mp3", "x");
    WriteJpeg(pc / "pic.jpg");
    ASSERT_TRUE(WaitTill([&] { return dlg->LastCardState() == media::kStateReady; }));
    struct Case {
        int button, tab;
        std::string file;
        int pcBit, cardBit;
        skin::CVXListView *pcList, *cardList;
        int pcRows, cardRows;
    } cases[] = {
        {IDC_TAB_VIDEO, 0, "film.avi", 0x02, 0x04, dlg->List(IDC_LIST_VIDEOS_PC), dlg->List(IDC_LIST_VIDEOS_CARD), 1,
         1},
        {IDC_TAB_MUSIC, 1, "song.mp3", 0x08, 0x10, dlg->List(IDC_LIST_MUSIC_PC), dlg->List(IDC_LIST_MUSIC_CARD), 1,
         3},
        {IDC_TAB_IMAGES, 2, "pic.jpg", 0x40, 0x20, dlg->List(IDC_LIST_IMAGES_PC), dlg->List(IDC_LIST_IMAGES_CARD), 1,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab);
        if (c.tab != 0)
            Tab(c.button, c.tab);
        dlg->MediaPages().AddChosenFiles({(pc / c.file).string()});
        dlg->RefreshCardView();
        QApplication::processEvents();
        ASSERT_EQ(c.pcList->GetItemCount(), c.pcRows);
        ASSERT_EQ(c.cardList->GetItemCount(), c.cardRows);
        for (int round = 0; round < 2; ++round) {
            const int before = g_Settings.Get(settings::kListDisplayBits);
            dlg->OnCommand(IDC_PC_VIEW_MODE);
            EXPECT_EQ(g_Settings.Get(settings::kListDisplayBits), before ^ c.pcBit);
            EXPECT_EQ(c.pcList->GetItemCount(), c.pcRows) << "the PC list is filled again";
            dlg->OnCommand(IDC_CARD_VIEW_MODE);
            EXPECT_EQ(g_Settings.Get(settings::kListDisplayBits), before ^ c.pcBit ^ c.cardBit);
            EXPECT_EQ(c.cardList->GetItemCount(), c.cardRows) << "the card list is listed again";
        }
        EXPECT_EQ(g_Settings.Get(settings::kListDisplayBits), 0);
    }
    // The picture PC list's compact rows hide columns 4 and 5.
    EXPECT_EQ(dlg->List(IDC_LIST_IMAGES_PC)->GetColumnType(4), skin::ITEMTYPE_TEXT);
    dlg->OnCommand(IDC_PC_VIEW_MODE);
    EXPECT_EQ(dlg->List(IDC_LIST_IMAGES_PC)->GetColumnType(4), skin::ITEMTYPE_HIDDEN_TEXT);
    // Pages without these lists: nothing changes.
    g_Settings.Set(settings::kListDisplayBits, 0);
    Tab(IDC_TAB_PC_SAVES, 6);
    dlg->OnCommand(IDC_PC_VIEW_MODE);
    dlg->OnCommand(IDC_CARD_VIEW_MODE);
    EXPECT_EQ(g_Settings.Get(settings::kListDisplayBits), 0);
}

// Deleting by mask: only strictly inside the PC saves folder, or the data folder itself; plain entries only.
TEST(DeleteFilesByMask, ConfinedToTheSavesFolderAndTheDataFolder)
{
    zvtest::TempDir tmp;
    const fs::path saves = tmp / "Saves", data = tmp / "data", other = tmp / "other";
    zvtest::AppWindow win;
    ASSERT_NO_FATAL_FAILURE(win.Open());
    CMainDlg& dlg = *win;
    g_Settings.Set(settings::kPCSavesFolder, saves.string() + "/");
    const std::string oldData = g_szDataFolder;
    g_szDataFolder = data.string();

    struct Case {
        std::string folder, mask;
        std::vector<std::string> gone, kept;  // relative to tmp
    };
    const std::vector<Case> cases = {
        {"Saves/g1", "*.*", {"Saves/g1/a.bin", "Saves/g1/B.DAT", "Saves/g1/noext"}, {"Saves/g1/sub/in.bin"}},
        {"Saves/g2", "*.BIN", {"Saves/g2/a.bin", "Saves/g2/C.Bin"}, {"Saves/g2/c.txt"}},
        {"Saves", "*.*", {}, {"Saves/top.bin"}},
        {"Saves/", "*.*", {}, {"Saves/top.bin"}},
        {"", "*.*", {}, {"top.bin"}},
        {"SavesX/g", "*.*", {}, {"SavesX/g/a.bin"}},
        {"other", "*.*", {}, {"other/f.bin"}},
        {"Saves/g3/../../other", "*.*", {}, {"other/f.bin"}},
        {"Saves/link", "*.*", {}, {"other/f.bin"}},
        {"data", "*.avi", {"data/x.avi", "data/Y.AVI"}, {"data/z.thm", "data/keep.cfg"}},
        {"data", "*.thm", {"data/z.thm"}, {"data/keep.cfg"}},
        {"data/sub", "*.*", {}, {"data/sub/s.avi"}},
    };
    for (const char* f :
         {"Saves/top.bin", "Saves/g1/a.bin", "Saves/g1/B.DAT", "Saves/g1/noext", "Saves/g1/sub/in.bin",
          "Saves/g2/a.bin", "Saves/g2/C.Bin", "Saves/g2/c.txt", "SavesX/g/a.bin", "other/f.bin", "top.bin",
          "data/x.avi", "data/Y.AVI", "data/z.thm", "data/keep.cfg", "data/sub/s.avi"})
        WriteFile(tmp / f, "x");
    fs::create_directories(saves / "g3");
    fs::create_directory_symlink(other, saves / "link");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + " " + c.mask);
        const int n = dlg.DeleteFilesByMask((tmp / c.folder).string(), c.mask);
        EXPECT_EQ(n, static_cast<int>(c.gone.size()));
        for (const auto& g : c.gone)
            EXPECT_FALSE(fs::exists(tmp / g)) << g;
        for (const auto& k : c.kept)
            EXPECT_TRUE(fs::exists(tmp / k)) << k;
    }
    EXPECT_TRUE(fs::is_directory(saves / "g1/sub"));
    // A link inside a save folder goes as a link; what it points at stays.
    fs::create_directories(saves / "g4");
    fs::create_symlink(other / "f.bin", saves / "g4/link.bin");
    EXPECT_EQ(dlg.DeleteFilesByMask((saves / "g4").string(), "*.*"), 1);
    EXPECT_TRUE(fs::exists(other / "f.bin"));
    // Without a PC saves folder nothing but the data folder qualifies.
    g_Settings.Set(settings::kPCSavesFolder, "");
    EXPECT_EQ(dlg.DeleteFilesByMask((saves / "g2").string(), "*.*"), 0);
    EXPECT_TRUE(fs::exists(saves / "g2/c.txt"));
    g_szDataFolder = oldData;
}

TEST_F(MainWindowClicks, DeletePcSavesRemovesFoldersAndFilesInsideTheSavesFolderOnly)
{
    const fs::path saves = pc / "Saves";
    g_Settings.Set(settings::kPCSavesFolder, saves.string());
    for (const char* f :
         {"Saves/gameA/icon0.png", "Saves/gameA/banner.bin", "Saves/gameB/icon0.png", "Saves/gameB/extra/x.bin",
          "Saves/one.WII", "Saves/gameD/icon0.png", "outside/gameC/icon0.png"})
        WriteFile(pc / f, "x");
    fs::create_directories(saves / "dir.wii");  // cannot be deleted as a file
    skin::CVXListView* l = dlg->List(IDC_LIST_PC_SAVES);
    const std::vector<std::string> paths = {(saves / "gameA/icon0.png").string(),
                                            (saves / "gameB/icon0.png").string(),
                                            (saves / "one.WII").string(),
                                            (saves / "dir.wii").string(),
                                            (pc / "outside/gameC/icon0.png").string(),
                                            "",
                                            "icon0.png",
                                            (saves / "gameD/icon0.png").string()};
    // The tab's listing ends, then rows of the test's own stand in the list.
    auto openWithRows = [&] {
        Tab(IDC_TAB_PC_SAVES, 6);
        l->DeleteAllItems();
        l->SetListTypes(std::vector<skin::ItemType>(10, skin::ITEMTYPE_TEXT));
        for (const auto& p : paths)
            l->SetSubItemData(l->AddNewItem(), 9, std::string_view(p));
        for (int row = 0; row < 7; ++row)  // gameD stays unselected
            l->SetItemSelected(row, true);
    };
    ASSERT_NO_FATAL_FAILURE(openWithRows());

    // The CD page's button rips instead: nothing is deleted there.
    ASSERT_NO_FATAL_FAILURE(Tab(IDC_TAB_CD, 11));
    dlg->OnCommand(IDC_DELETE_PC_SAVES);
    ASSERT_TRUE(WaitTill(
        [&] {
            QApplication::processEvents();
            return !dlg->BusySlot().IsTaken();
        },
        15000));
    EXPECT_TRUE(fs::exists(saves / "gameA/icon0.png"));
    EXPECT_EQ(l->GetSelectedCount(), 7);
    // This machine has no CD drive: the tab said so when it opened.
    EXPECT_EQ(ui->boxes, std::vector<std::string>{"No CD drives found in your PC!"});
    ui->boxes.clear();
    ASSERT_NO_FATAL_FAILURE(openWithRows());

    dlg->OnCommand(IDC_DELETE_PC_SAVES);
    EXPECT_FALSE(fs::exists(saves / "gameA"));
    EXPECT_FALSE(fs::exists(saves / "gameB/icon0.png"));
    EXPECT_TRUE(fs::exists(saves / "gameB/extra/x.bin")) << "sub-folders are not entered";
    EXPECT_FALSE(fs::exists(saves / "one.WII"));
    EXPECT_TRUE(fs::is_directory(saves / "dir.wii"));
    EXPECT_TRUE(fs::exists(pc / "outside/gameC/icon0.png"));
    EXPECT_TRUE(fs::exists(saves / "gameD/icon0.png"));
    ASSERT_EQ(ui->boxes.size(), 1u) << (ui->boxes.empty() ? std::string() : ui->boxes.front());
    EXPECT_EQ(ui->boxes[0], "Couldn't delete the file (check it isn't open in another application):\n\n" + paths[3]);
    // Something was deleted: the page worker lists the folder again in place of the rows above.
    ASSERT_TRUE(WaitTill(
        [&] {
            QApplication::processEvents();
            return !dlg->Slot(CMainDlg::WindowJob::PcSaves).IsTaken() && !dlg->Button(IDC_CANCEL_JOB)->isVisible() &&
                   (l->GetItemCount() != static_cast<int>(paths.size()) ||
                    l->GetSubItemText(7, 9).value_or("") != paths[7]);
        },
        15000));

    // Nothing handled: the outside file stays.
    const int outside = l->AddNewItem();
    l->SetSubItemData(outside, 9, std::string_view(paths[4]));
    l->SetItemSelected(outside, true);
    dlg->OnCommand(IDC_DELETE_PC_SAVES);
    EXPECT_TRUE(fs::exists(pc / "outside/gameC/icon0.png"));
}
