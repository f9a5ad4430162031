// A card save's backup reaches the PC saves folder once, whole, under the name its details give, and what a
// killed run of the saves code leaves (its temporaries) is gone once the program starts again, while the
// user's own files of like names stay.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "app/MainDlg.h"
#include "app/MainDlgIds.h"
#include "app/SaveDialogs.h"
#include "core/Settings.h"
#include "core/TextHelpers.h"
#include "platform/Paths.h"
#include "saves/ConsoleSaves.h"
#include "saves/SaveTexts.h"
#include "saves/WiiSaveFile.h"
#include "tests/app/AppTestHelpers.h"
#include "tests/app/AppWindow.h"
#include "tests/media/CardFixture.h"
#include "tests/saves/SaveFixtures.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using namespace mainwin;
using zvtest::ClickRow;
using zvtest::PressItem;
using zvtest::WaitTill;

namespace {

constexpr const char* kUser = "tester";

std::set<std::string> Names(const fs::path& folder)
{
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        out.insert(e.path().filename().string());
    return out;
}

class SaveLeftovers : public zvtest::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        root = sys.Card('E', mediatest::kGiB, mediatest::kGiB / 2);
        savesDir = root + "/private/wii/title";
        pc = sys.Folder("pcsaves");
        g_Settings.Set(settings::kPCSavesFolder, pc);
        g_Settings.Set(settings::kUserName, kUser);
    }

    // The card's Wii Sports save, `size` bytes of data with the game's code where the console keeps it.
    void PlaceCardSave(std::size_t size)
    {
        std::string data(size, 'c');
        std::memcpy(data.data() + 61732, "RSPE", 5);
        savestest::MakeSaveFolder(savesDir, "RSPE", {{"data.bin", data}});
    }

    mediatest::FakeSystem sys;
    zvtest::TempDir work;
    std::string root, savesDir, pc;
};

// Answers the next details editor: `look` runs while it is open, then `fill` and OK, or Cancel.
void AnswerEditor(std::function<void(CEditSaveDlg&)> look, bool ok)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, look, ok] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<CEditSaveDlg*>(w); d && d->isVisible()) {
                timer->stop();
                timer->deleteLater();
                look(*d);
                QTest::mouseClick(ok ? d->OkButton() : d->CancelButton(), Qt::LeftButton);
                return;
            }
    });
    timer->start(5);
}

// While the details editor is open the PC saves folder holds nothing (so a run ended there leaves nothing);
// Cancel leaves nothing; OK writes the one backup under the name and with the texts the details give.
TEST_F(SaveLeftovers, BackupIsWrittenOnceWholeUnderItsDetailsName)
{
    PlaceCardSave(70000);
    ASSERT_NO_FATAL_FAILURE(zvtest::OpenCardWindow(win));
    PressItem(*win, IDC_TAB_CARD_SAVES);
    skin::CVXListView* card = win->List(IDC_LIST_CARD_SAVES);
    ASSERT_TRUE(WaitTill([&] { return card->GetItemCount() == 1; }, 15000));

    std::set<std::string> whileOpen = {"(editor not seen)"};
    ASSERT_NO_FATAL_FAILURE(ClickRow(*win, card, 0));
    AnswerEditor([&](CEditSaveDlg&) { whileOpen = Names(pc); }, false);
    PressItem(*win, IDC_REMOVE);
    ASSERT_TRUE(WaitTill([&] { return !whileOpen.count("(editor not seen)"); }, 15000));
    EXPECT_TRUE(whileOpen.empty()) << *whileOpen.begin();
    QTest::qWait(300);
    EXPECT_TRUE(Names(pc).empty()) << "Cancel left " << *Names(pc).begin();

    ASSERT_NO_FATAL_FAILURE(ClickRow(*win, card, 0));
    whileOpen = {"(editor not seen)"};
    AnswerEditor(
        [&](CEditSaveDlg& d) {
            whileOpen = Names(pc);
            d.DescriptionEdit()->setText("Bowling");
        },
        true);
    PressItem(*win, IDC_REMOVE);
    const std::string name = "Wii Sports - Bowling (2D2) - RSPE.wii";
    ASSERT_TRUE(WaitTill([&] { return fs::exists(pc + "/" + name); }, 15000)) << zvtest::TreeSnapshot(pc);
    EXPECT_TRUE(whileOpen.empty()) << *whileOpen.begin();
    EXPECT_EQ(Names(pc), std::set<std::string>{name});
    saves::SaveTextsW stored;
    ASSERT_TRUE(saves::ReadSaveTextsW(pc + "/" + name, stored));
    const saves::SaveTexts t = saves::DecodeSaveTexts(stored);
    EXPECT_EQ(t.game, "Wii Sports");
    EXPECT_EQ(t.description, "Bowling");
    EXPECT_EQ(t.author, kUser);
    savestest::Bytes bytes = savestest::ReadBytes(pc + "/" + name);
    EXPECT_EQ(saves::CWiiSaveFile::Verify(bytes.data(), bytes.size()), 0);

    // SAVES - PC lists it by its description.
    PressItem(*win, IDC_TAB_PC_SAVES);
    skin::CVXListView* pcl = win->List(IDC_LIST_PC_SAVES);
    ASSERT_TRUE(WaitTill(
        [&] { return pcl->GetItemCount() == 1 && !win->Slot(CMainDlg::WindowJob::PcSaves).IsTaken(); }, 15000));
    EXPECT_EQ(pcl->GetSubItemText(0, 1).value_or("").rfind("Bowling  (", 0), 0u)
        << pcl->GetSubItemText(0, 1).value_or("");
}

// Backups and a details write killed half way (SIGKILL) leave their temporaries in the PC saves folder and in
// a folder save; the next start removes them, SAVES - PC lists no nameless row and counts no temporary in a
// folder save's size, and files of the user's that only look alike stay.
TEST_F(SaveLeftovers, TemporariesOfAKilledRunGoAtTheNextStart)
{
    PlaceCardSave(20 << 20);
    const std::string card = savesDir + "/RSPE";
    ASSERT_TRUE(zvtest::KillMidWriteLeavesTemp(pc, ".zvsave.", [&] {
        std::string out;
        saves::BackupCardSave(savesDir, "RSPE", "Wii Sports", "Bowling", "", kUser, pc, out);
    }));
    std::string sfo(5000, '\0');
    std::memcpy(sfo.data() + 1296, "ULUS10041", 9);
    std::memcpy(sfo.data() + 4784, "Racer", 5);
    const auto folderSave =
        savestest::MakeSaveFolder(pc, "PSPSAVE", {{"PARAM.SFO", sfo}, {"ICON0.PNG", "png"}, {"DATA.BIN", "data"}});
    const std::vector<std::uint8_t> big(24 << 20, 0x5a);
    ASSERT_TRUE(zvtest::KillMidWriteLeavesTemp(folderSave, ".zvsave.", [&] {
        saves::WriteFileAtomically((folderSave / "SAVE_INFO.PSH").string(), big.data(), big.size());
    }));
    fs::remove(folderSave / "SAVE_INFO.PSH");
    // The user's own files whose names only look like the program's temporaries.
    const std::vector<std::string> users = {".zvsave.notes", ".zvsave.ABCDEFG", "x.zvsave.ABCDEF"};
    for (const std::string& n : users)
        zvtest::WriteFile(fs::path(pc) / n, "mine");
    std::set<std::string> backups;
    for (const std::string& n : Names(pc))
        if (n.ends_with(".wii"))
            backups.insert(n);

    ASSERT_NO_FATAL_FAILURE(zvtest::OpenCardWindow(win));
    EXPECT_EQ(zvtest::CountNamesStartingWith(pc, ".zvsave."), static_cast<int>(users.size()) - 1)
        << "after the start: " << zvtest::TreeSnapshot(pc);
    PressItem(*win, IDC_TAB_PC_SAVES);
    skin::CVXListView* pcl = win->List(IDC_LIST_PC_SAVES);
    const int rows = static_cast<int>(backups.size()) + 1;
    ASSERT_TRUE(WaitTill(
        [&] { return pcl->GetItemCount() == rows && !win->Slot(CMainDlg::WindowJob::PcSaves).IsTaken(); }, 15000))
        << pcl->GetItemCount() << " rows for " << rows;
    for (int r = 0; r < rows; ++r) {
        const std::string title = pcl->GetSubItemText(r, 1).value_or("");
        if (pcl->GetSubItemText(r, 4).value_or("") == "ULUS10041")
            EXPECT_EQ(title, "(" + FormatSize(5000 + 3 + 4, 0) + ")");
        else
            EXPECT_EQ(title.rfind("Bowling  (", 0), 0u) << title;
    }
    EXPECT_EQ(zvtest::CountNamesStartingWith(folderSave, ".zvsave."), 0) << zvtest::TreeSnapshot(pc);
    for (const std::string& n : users)
        EXPECT_TRUE(fs::exists(fs::path(pc) / n)) << n;
}

}  // namespace
