// SAVES - SD's backup (TO PC) through the window: what makes a backup impossible is told before the save's
// details are asked, and a save whose names the install would refuse is never written.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/MainDlg.h"
#include "app/MainDlgIds.h"
#include "app/SaveDialogs.h"
#include "core/Settings.h"
#include "tests/app/AppTestHelpers.h"
#include "tests/app/AppWindow.h"
#include "tests/media/CardFixture.h"
#include "tests/saves/SaveFixtures.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using namespace mainwin;
using zvtest::PressItem;
using zvtest::WaitTill;

namespace {

class SaveBackupOrder : public zvtest::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        root = sys.Card('E', mediatest::kGiB, mediatest::kGiB / 2);
        savesDir = root + "/private/wii/title";
        g_Settings.Set(settings::kUserName, "tester");
    }
    void TearDown() override
    {
        if (watch)
            watch->stop();
        WindowTest::TearDown();
    }

    // Opens SAVES - SD with `rows` saves listed, selects them all (SELECT ALL) and presses TO PC.
    void BackUpAll(int rows)
    {
        ASSERT_NO_FATAL_FAILURE(zvtest::OpenCardWindow(win));
        PressItem(*win, IDC_TAB_CARD_SAVES);
        skin::CVXListView* card = win->List(IDC_LIST_CARD_SAVES);
        ASSERT_TRUE(WaitTill([&] { return card->GetItemCount() == rows; }, 15000));
        PressItem(*win, IDC_SELECT_ALL_PC);
        ASSERT_EQ(card->GetSelectedCount(), rows);
        WatchOrder();
        PressItem(*win, IDC_REMOVE);
    }

    // Records, in order, "box" for each message box the window shows and "ask" for each details editor, which
    // is answered OK.
    void WatchOrder()
    {
        watch = std::make_unique<QTimer>();
        QObject::connect(watch.get(), &QTimer::timeout, [this] {
            while (boxesSeen < win.ui.boxes.size()) {
                order.push_back("box");
                ++boxesSeen;
            }
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<CEditSaveDlg*>(w); d && d->isVisible()) {
                    order.push_back("ask");
                    d->grab().save(
                        QString::fromStdString((zvtest::ScreenshotDir() / "saves_backup_details.png").string()));
                    QTest::mouseClick(d->OkButton(), Qt::LeftButton);
                    return;
                }
        });
        watch->start(5);
    }

    std::string Order() const
    {
        std::string all;
        for (const std::string& o : order)
            all += o + " ";
        return all;
    }

    mediatest::FakeSystem sys;
    std::string root, savesDir;
    std::unique_ptr<QTimer> watch;
    std::vector<std::string> order;
    std::size_t boxesSeen = 0;
};

// A PC saves folder that cannot be made (a file stands in its place) is told at once for each selected save,
// with no question, and the rows are let go.
TEST_F(SaveBackupOrder, UnusableSavesFolderIsToldBeforeAnyQuestion)
{
    savestest::MakeSaveFolder(savesDir, "RSPE", {{"data.bin", "sports"}});
    savestest::MakeSaveFolder(savesDir, "RZDE", {{"data.bin", "zelda"}});
    const std::string blocker = sys.Folder("home") + "/WiiSaves";
    zvtest::WriteFile(blocker, "a file, not a folder");
    g_Settings.Set(settings::kPCSavesFolder, blocker);
    ASSERT_NO_FATAL_FAILURE(BackUpAll(2));
    ASSERT_TRUE(WaitTill([&] { return order.size() >= 2; }, 15000)) << Order();
    QTest::qWait(300);
    EXPECT_EQ(Order(), "box box ");
    for (const std::string& b : win.ui.boxes)
        EXPECT_EQ(b, "Couldn't create a file!");
    EXPECT_EQ(win->List(IDC_LIST_CARD_SAVES)->GetSelectedCount(), 0);
    EXPECT_EQ(zvtest::ReadFile(blocker), "a file, not a folder");
}

// Saves holding names a FAT card cannot hold (the install refuses them in a container) are refused before
// their details are asked and nothing is written; the good save beside them is backed up.
TEST_F(SaveBackupOrder, NamesTheInstallRefusesAreNeverBackedUp)
{
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"BAD1", "..\\..\\x"}, {"BAD2", "a:b"}, {"BAD3", std::string("ctl\x01name")}, {"BAD4", "DATA.bin"}};
    for (const auto& [folder, leaf] : bad)
        savestest::MakeSaveFolder(savesDir, folder, {{"data.bin", "d"}, {leaf, "x"}});
    savestest::MakeSaveFolder(savesDir, "GOOD", {{"data.bin", "good"}});
    const std::string pc = sys.Folder("pcsaves");
    g_Settings.Set(settings::kPCSavesFolder, pc);
    ASSERT_NO_FATAL_FAILURE(BackUpAll(5));
    ASSERT_TRUE(WaitTill([&] { return order.size() >= 5 && !win->BusySlot().IsTaken(); }, 15000)) << Order();
    QTest::qWait(300);
    std::vector<std::string> written;
    for (const auto& e : fs::directory_iterator(pc))
        written.push_back(e.path().filename().string());
    ASSERT_EQ(written.size(), 1u) << zvtest::TreeSnapshot(pc);
    EXPECT_NE(written.front().find("GOOD"), std::string::npos) << written.front();
    EXPECT_EQ(std::count(order.begin(), order.end(), "ask"), 1) << Order();
    ASSERT_EQ(win.ui.boxes.size(), 4u) << Order();
    // Each box says why and names the save and its file (a control character shown as '?').
    const std::vector<std::string> shown = {"BAD1: ..\\..\\x", "BAD2: a:b", "BAD3: ctl?name", "BAD4: "};
    for (const std::string& want : shown) {
        const auto it = std::find_if(win.ui.boxes.begin(), win.ui.boxes.end(),
                                     [&](const std::string& b) { return b.find(want) != std::string::npos; });
        ASSERT_NE(it, win.ui.boxes.end()) << want;
        EXPECT_NE(it->find("an SD card cannot hold"), std::string::npos) << *it;
    }
}

}  // namespace
