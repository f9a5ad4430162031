// DELETE on big card folders through the real window (offscreen): one file and a thousand files deleted on
// VIDEO, AUDIO and IMAGES while the window's event loop keeps running (a timer on the window's thread
// records the longest gap) from the press to the painted list; the list is the card after the delete with the
// rows that followed the top one deleted at its top, a video takes its thumbnail with it, a full group asks first and a No keeps it, and the free space counts
// what went.
#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "app/MainDlg.h"
#include "app/MainDlgIds.h"
#include "core/Settings.h"
#include "media/MediaLibrary.h"
#include "media/RemovableMemory.h"
#include "platform/MessageBox.h"
#include "res/strings/StringTable.h"
#include "skin/SkinButton.h"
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

constexpr int kFiles = 60000;

// Files "<stem> 100000.<ext>" ... of `bytes` bytes each (empty ones are made quickly).
void MakeFiles(const fs::path& folder, const std::string& stem, const std::string& ext, int count, int bytes = 0)
{
    fs::create_directories(folder);
    const std::string data(static_cast<size_t>(bytes), 'x');
    for (int i = 0; i < count; ++i) {
        const std::string path = (folder / (stem + " " + std::to_string(100000 + i) + "." + ext)).string();
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << path;
        if (bytes) {
            ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
        }
        ::close(fd);
    }
}

// The list shows `rows` rows and has painted them.
bool Shows(skin::CVXListView* list, int rows)
{
    return list->GetItemCount() == rows && !list->VisibleRowRects().empty();
}

int RowNamed(skin::CVXListView* list, const std::string& name)
{
    for (int r = 0; r < list->GetItemCount(); ++r)
        if (list->GetSubItemText(r, 1).value_or("") == name)
            return r;
    return -1;
}

// The name of the row at the top of the list, once painted there.
std::string TopName(skin::CVXListView* list)
{
    QApplication::processEvents();
    const int row = list->RowAtScrollPos();
    return row < 0 ? std::string() : list->GetSubItemText(row, 1).value_or("");
}

std::set<std::string> Names(skin::CVXListView* list)
{
    std::set<std::string> out;
    for (int r = 0; r < list->GetItemCount(); ++r)
        out.insert(list->GetSubItemText(r, 1).value_or(""));
    return out;
}

// The delete has ended, its controls are back and the card's new listing shows `rows` painted rows.
bool DeleteShown(CMainDlg& dlg, skin::CVXListView* list, int rows)
{
    return !dlg.BusySlot().IsTaken() && list->isEnabled() && !dlg.Media().IsListingCard() && Shows(list, rows);
}

}  // namespace

// On each page a folder of 60,000 files: DELETE of one file, then of a thousand, answers within 0.25 s from
// the press to the painted list, which then holds the card as it is. A video's thumbnail goes with it; on
// AUDIO a full group among the thousand asks first, and a No keeps it and its row.
TEST(BigCardDelete, TheWindowAnswersWhileOneAndAThousandFilesAreDeleted)
{
    struct Page {
        int tab;
        int list;
        const char* stem;
        const char* ext;
        bool group;  // a full group is selected with the thousand
    };
    const Page pages[] = {{IDC_TAB_VIDEO, IDC_LIST_VIDEOS_CARD, "clip", "avi", false},
                          {IDC_TAB_MUSIC, IDC_LIST_MUSIC_CARD, "song", "mp3", true},
                          {IDC_TAB_IMAGES, IDC_LIST_IMAGES_CARD, "shot", "jpg", false}};
    for (const Page& p : pages) {
        SCOPED_TRACE(p.stem);
        FakeSystem sys;
        const std::string root = sys.Card('E', 8 * kGiB, 8 * kGiB);
        ASSERT_NO_FATAL_FAILURE(MakeFiles(root, p.stem, p.ext, kFiles));
        const std::string first = std::string(p.stem) + " 100000." + p.ext;
        zvtest::WriteFile(fs::path(root) / first, std::string(300000, 'v'));
        zvtest::WriteFile(fs::path(root) / (std::string(p.stem) + " 100000.THM"), std::string(1000, 't'));
        if (p.group)
            zvtest::WriteFile(fs::path(root) / "Full" / "inside.mp3", "m");
        const int groups = p.group ? 1 : 0;
        zvtest::AppWindow win;
        ASSERT_NO_FATAL_FAILURE(zvtest::OpenCardWindow(win));
        CMainDlg& dlg = *win.dlg;
        dlg.OnCommand(p.tab);
        skin::CVXListView* list = dlg.List(p.list);
        ASSERT_TRUE(WaitTill([&] { return Shows(list, kFiles + groups); }, 60000)) << list->GetItemCount();
        const int64_t freeBefore = dlg.RemovableMemory().GetFreeBytes();

        // One file, clicked and deleted with the button.
        const int row = RowNamed(list, first);
        ASSERT_GE(row, 0);
        list->ScrollToItem(row);
        QApplication::processEvents();
        ASSERT_NO_FATAL_FAILURE(zvtest::ClickRow(dlg, list, row));
        ASSERT_EQ(list->GetSelectedCount(), 1);
        zvtest::LoopGaps gaps;
        gaps.Start();
        ASSERT_NO_FATAL_FAILURE(zvtest::PressItem(dlg, IDC_DELETE_FROM_CARD));
        ASSERT_TRUE(WaitTill([&] { return DeleteShown(dlg, list, kFiles + groups - 1); }, 60000))
            << list->GetItemCount();
        EXPECT_LE(gaps.LongestSeconds(), 0.25) << "one file";
        EXPECT_FALSE(fs::exists(fs::path(root) / first));
        EXPECT_EQ(RowNamed(list, first), -1);
        EXPECT_EQ(fs::exists(fs::path(root) / (std::string(p.stem) + " 100000.THM")), p.tab != IDC_TAB_VIDEO)
            << "a video's thumbnail goes with it, nothing else's";
        EXPECT_EQ(dlg.RemovableMemory().GetFreeBytes(), freeBefore + 300000 + (p.tab == IDC_TAB_VIDEO ? 1000 : 0))
            << "the free space counts what went";

        // A thousand files (and on AUDIO the full group, answered No).
        std::vector<std::string> chosen;
        for (int i = 1; i <= 1000; ++i)
            chosen.push_back(std::string(p.stem) + " " + std::to_string(100000 + i * 37) + "." + p.ext);
        for (const std::string& name : chosen)
            list->SetItemSelected(RowNamed(list, name), true);
        if (p.group) {
            list->SetItemSelected(RowNamed(list, "Full"), true);
            win.ui.boxAnswers.push_back(platform::IDNO);
        }
        ASSERT_EQ(list->GetSelectedCount(), 1000 + groups);
        // The twenty-first of them at the top, the rows above it measured on the way down.
        const int topRow = RowNamed(list, chosen[20]);
        for (int r = 0; r <= topRow; r += 8) {
            list->ScrollToItem(r);
            QApplication::processEvents();
        }
        list->ScrollToItem(topRow);
        ASSERT_TRUE(WaitTill([&] { return TopName(list) == chosen[20]; }, 5000)) << TopName(list);
        dlg.UpdateButtons();  // as a click on a row does
        gaps.Start();
        ASSERT_NO_FATAL_FAILURE(zvtest::PressItem(dlg, IDC_DELETE_FROM_CARD));
        ASSERT_TRUE(WaitTill([&] { return DeleteShown(dlg, list, kFiles + groups - 1001); }, 60000))
            << list->GetItemCount();
        EXPECT_LE(gaps.LongestSeconds(), 0.25) << "a thousand files";
        const std::set<std::string> shown = Names(list);
        for (const std::string& name : chosen) {
            EXPECT_FALSE(fs::exists(fs::path(root) / name)) << name;
            EXPECT_EQ(shown.count(name), 0u) << name;
        }
        EXPECT_TRUE(fs::exists(fs::path(root) / (std::string(p.stem) + " 100001." + p.ext))) << "the others stay";
        const std::string next = std::string(p.stem) + " " + std::to_string(100000 + 21 * 37 + 1) + "." + p.ext;
        EXPECT_TRUE(WaitTill([&] { return TopName(list) == next; }, 5000))
            << TopName(list) << ": the row that followed the top one deleted stands at the top";
        if (p.group) {
            ASSERT_EQ(win.ui.boxes.size(), 1u);
            EXPECT_EQ(win.ui.boxes[0], res::LoadString(res::IDS_CONFIRM_DELETE_GROUP) + "\r\n\r\nFull");
            EXPECT_TRUE(fs::exists(fs::path(root) / "Full" / "inside.mp3"));
            EXPECT_EQ(shown.count("Full"), 1u) << "the group kept keeps its row";
        }
    }
}

// While the page worker looks up the thumbnails of a card folder that holds 150,000 entries beside its videos,
// the window lists the card again and again (VIDEO, AUDIO, VIDEO): it answers within 0.25 s every time, as
// the worker reads the folder holding no lock the window takes; the titles the thumbnails carry arrive.
TEST(BigCardDelete, TheWindowAnswersWhileTheWorkerLooksUpThumbnailsInAHugeFolder)
{
    constexpr int kVideos = 3000;
    FakeSystem sys;
    const std::string root = sys.Card('E', 8 * kGiB, 8 * kGiB);
    ASSERT_NO_FATAL_FAILURE(MakeFiles(root, "clip", "avi", kVideos));
    ASSERT_NO_FATAL_FAILURE(MakeFiles(root, "frame", "bin", 150000));
    for (int i = 0; i < kVideos; i += 500)
        zvtest::WriteFile(fs::path(root) / ("clip " + std::to_string(100000 + i) + ".THM"),
                          "not a picture Name:Title " + std::to_string(i));
    zvtest::AppWindow win;
    ASSERT_NO_FATAL_FAILURE(zvtest::OpenCardWindow(win));
    CMainDlg& dlg = *win.dlg;
    skin::CVXListView* list = dlg.List(IDC_LIST_VIDEOS_CARD);
    zvtest::LoopGaps gaps;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        dlg.OnCommand(IDC_TAB_VIDEO);
        gaps.Start();
        ASSERT_TRUE(WaitTill([&] { return !dlg.Media().IsListingCard() && Shows(list, kVideos); }, 60000));
        (void)WaitTill([] { return false; }, 300);  // the worker is at its look-ups meanwhile
        EXPECT_LE(gaps.LongestSeconds(), 0.25) << "listed on VIDEO";
        dlg.OnCommand(IDC_TAB_MUSIC);
        gaps.Start();
        ASSERT_TRUE(WaitTill([&] { return !dlg.Media().IsListingCard(); }, 60000));
        EXPECT_LE(gaps.LongestSeconds(), 0.25) << "listed on AUDIO";
    }
    dlg.OnCommand(IDC_TAB_VIDEO);
    ASSERT_TRUE(WaitTill([&] { return Shows(list, kVideos); }, 60000));
    ASSERT_TRUE(WaitTill([&] { return RowNamed(list, "Title 2500") >= 0; }, 60000))
        << "the last thumbnail's title arrives";
    EXPECT_GE(RowNamed(list, "Title 0"), 0);
}
