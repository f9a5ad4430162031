// The card saves page through the real window (offscreen) over a card of many save folders: every row gets
// its game's title and its folder's size while the window's event loop keeps running (a timer on the window's
// thread records the longest gap), and a DELETE leaves the rows that followed the deleted ones at the top.
#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <map>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "app/MainDlg.h"
#include "app/MainDlgIds.h"
#include "core/TextHelpers.h"
#include "media/MediaLibrary.h"
#include "skin/VXListView.h"
#include "tests/app/AppTestHelpers.h"
#include "tests/app/AppWindow.h"
#include "tests/media/CardFixture.h"
#include "tests/support/LoopGaps.h"
#include "tests/support/TestEnv.h"

using namespace mainwin;
using namespace mediatest;
using zvtest::WaitTill;
namespace fs = std::filesystem;

namespace {

constexpr off_t kCodeAt = 61732;
constexpr int64_t kDataSize = kCodeAt + 112;

struct SaveRow {
    std::string title;
    int64_t bytes = 0;
};

// Save folders "S00000".. below the card's saves folder, in turn: Wii Sports, Red Steel, a code the table
// lacks, and one without data.bin (corrupt). Every seventh names its data file in capitals; every fifth holds
// a sub-folder with 1,000 bytes more. The data files are sparse: only the code is written. Returns the rows
// the list must show, by folder name.
std::map<std::string, SaveRow> MakeSaves(const std::string& root, int count)
{
    static const char* const codes[] = {"RSPE", "REDE", "QQQE", nullptr};
    static const char* const titles[] = {"Wii Sports", "Red Steel", "QQQE", "This save file is corrupt!"};
    const fs::path saves = fs::path(root) / "private" / "wii" / "title";
    std::map<std::string, SaveRow> rows;
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "S%05d", i);
        const fs::path dir = saves / name;
        fs::create_directories(dir);
        SaveRow& row = rows[name];
        row.title = titles[i % 4];
        if (const char* code = codes[i % 4]) {
            const std::string file = (dir / (i % 7 == 0 ? "DATA.BIN" : "data.bin")).string();
            const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            EXPECT_GE(fd, 0) << file;
            EXPECT_EQ(::pwrite(fd, code, 4, kCodeAt), 4);
            EXPECT_EQ(::ftruncate(fd, kDataSize), 0);
            ::close(fd);
            row.bytes += kDataSize;
        } else {
            zvtest::WriteFile(dir / "banner.bin", std::string(10, 'b'));
            row.bytes += 10;
        }
        if (i % 5 == 0) {
            zvtest::WriteFile(dir / "extra" / "more.bin", std::string(1000, 'm'));
            row.bytes += 1000;
        }
    }
    return rows;
}

std::string Text(skin::CVXListView* l, int row, int col) { return l->GetSubItemText(row, col).value_or(""); }

// Every row shows its title and size.
bool AllFilled(skin::CVXListView* l, int rows)
{
    if (l->GetItemCount() != rows)
        return false;
    for (int r = 0; r < rows; ++r)
        if (Text(l, r, 4).empty())
            return false;
    return true;
}

// The rows are the saves, in name order, each with its game's title and its folder's size.
void ExpectRows(skin::CVXListView* l, const std::map<std::string, SaveRow>& saves)
{
    ASSERT_EQ(l->GetItemCount(), static_cast<int>(saves.size()));
    int r = 0;
    for (const auto& [name, row] : saves) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Text(l, r, 2), name);
        EXPECT_EQ(Text(l, r, 1), row.title);
        EXPECT_EQ(Text(l, r, 4), FormatSize(row.bytes, 0));
        EXPECT_FALSE(Text(l, r, 3).empty()) << "its date";
        ++r;
    }
}

// The save's folder name of the row at the top of the list, once it is painted there, and how far the list is
// scrolled past its start.
std::string TopSave(skin::CVXListView* l)
{
    QApplication::processEvents();
    int within = 0;
    const int row = l->RowAtScrollPos(&within);
    return row < 0 ? std::string() : Text(l, row, 2) + " +" + std::to_string(within);
}

}  // namespace

// A card of a few hundred saves: the rows and their titles and sizes are right. DELETE of four saves, one
// above the top of the list, two at its top (the first of them scrolled partly out of sight) and one below:
// the save that followed those two stands where the first of them stood.
TEST(CardSaves, RowsShowTheirGamesAndADeleteKeepsTheListsPlace)
{
    FakeSystem sys;
    const std::string root = sys.Card('E', 8 * kGiB, 8 * kGiB);
    auto saves = MakeSaves(root, 400);
    zvtest::AppWindow win;
    ASSERT_NO_FATAL_FAILURE(zvtest::OpenCardWindow(win));
    CMainDlg& dlg = *win.dlg;
    ASSERT_NO_FATAL_FAILURE(zvtest::PressItem(dlg, IDC_TAB_CARD_SAVES));
    skin::CVXListView* list = dlg.List(IDC_LIST_CARD_SAVES);
    ASSERT_TRUE(WaitTill([&] { return AllFilled(list, 400); }, 60000)) << list->GetItemCount();
    ASSERT_NO_FATAL_FAILURE(ExpectRows(list, saves));

    // Far enough down that the rows above were measured as they were shown on the way there.
    for (int row = 0; row <= 200; row += 10) {
        list->ScrollToItem(row);
        QApplication::processEvents();
    }
    list->ScrollToItem(200, 30);
    ASSERT_TRUE(WaitTill([&] { return TopSave(list) == "S00200 +30"; }, 5000)) << TopSave(list);
    for (int row : {150, 200, 201, 260})
        list->SetItemSelected(row, true);
    dlg.UpdateButtons();
    ASSERT_NO_FATAL_FAILURE(zvtest::PressItem(dlg, IDC_ACTION));
    ASSERT_TRUE(WaitTill([&] { return !dlg.Media().IsListingCard() && AllFilled(list, 396); }, 60000))
        << list->GetItemCount();
    for (const char* gone : {"S00150", "S00200", "S00201", "S00260"}) {
        EXPECT_FALSE(fs::exists(fs::path(root) / "private" / "wii" / "title" / gone)) << gone;
        saves.erase(gone);
    }
    ASSERT_NO_FATAL_FAILURE(ExpectRows(list, saves));
    EXPECT_TRUE(WaitTill([&] { return TopSave(list) == "S00202 +30"; }, 5000)) << TopSave(list);
}

// 5,000 saves: from the press on the tab until every row has its title and size, the window answers within
// 0.25 s.
TEST(CardSaves, TheWindowAnswersWhileThousandsOfSavesAreListed)
{
    FakeSystem sys;
    const std::string root = sys.Card('E', 8 * kGiB, 8 * kGiB);
    const auto saves = MakeSaves(root, 5000);
    zvtest::AppWindow win;
    ASSERT_NO_FATAL_FAILURE(zvtest::OpenCardWindow(win));
    CMainDlg& dlg = *win.dlg;
    skin::CVXListView* list = dlg.List(IDC_LIST_CARD_SAVES);
    zvtest::LoopGaps gaps;
    gaps.Start();
    ASSERT_NO_FATAL_FAILURE(zvtest::PressItem(dlg, IDC_TAB_CARD_SAVES));
    ASSERT_TRUE(WaitTill([&] { return AllFilled(list, 5000); }, 120000)) << list->GetItemCount();
    EXPECT_LE(gaps.LongestSeconds(), zvtest::kAnswersWithinSeconds);
    ASSERT_NO_FATAL_FAILURE(ExpectRows(list, saves));
}
