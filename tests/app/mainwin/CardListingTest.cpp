// Big card folders through the real window (offscreen): while a flat card, a group and the way back up are
// listed the window's event loop keeps running (a timer on the window's thread records the longest gap);
// the scroll bar follows each level; a card swapped during a listing, or while a group of the old card is
// open, ends on the new card and a copy goes to its root; a close during a listing ends at once; VIDEO and
// RIP DVD list the card as it is when their tab is clicked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "app/MainDlg.h"
#include "app/pages/MediaPages.h"
#include "core/Settings.h"
#include "media/MediaLibrary.h"
#include "media/RemovableMemory.h"
#include "res/strings/StringTable.h"
#include "skin/SkinScrollBar.h"
#include "skin/VXListView.h"
#include "tests/app/AppTestHelpers.h"
#include "tests/app/AppWindow.h"
#include "tests/media/CardFixture.h"
#include "tests/support/LoopGaps.h"
#include "tests/support/TestEnv.h"
#include "app/MainDlgIds.h"

using namespace mainwin;
using namespace mediatest;
using zvtest::WaitTill;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Empty songs "song 100000.mp3" ... in `folder` (made quickly: a listing reads names and sizes only).
void MakeSongs(const fs::path& folder, int count)
{
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        const std::string path = (folder / ("song " + std::to_string(100000 + i) + ".mp3")).string();
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << path;
        ::close(fd);
    }
}

std::vector<std::string> Names(skin::CVXListView* list)
{
    std::vector<std::string> out;
    for (int r = 0; r < list->GetItemCount(); ++r)
        out.push_back(list->GetSubItemText(r, 1).value_or(""));
    return out;
}

// The file names of a card video list's rows, from their paths.
std::vector<std::string> FileNames(skin::CVXListView* list)
{
    std::vector<std::string> out;
    for (int r = 0; r < list->GetItemCount(); ++r)
        out.push_back(fs::path(list->GetSubItemText(r, 5).value_or("")).filename().string());
    return out;
}

// The list shows `rows` rows and has painted them.
bool Shows(skin::CVXListView* list, int rows)
{
    return list->GetItemCount() == rows && !list->VisibleRowRects().empty();
}

// The window on the AUDIO page over the card folders registered on E (fixed-drive mode), the card shown.
void OpenOnMusic(zvtest::AppWindow& win)
{
    ASSERT_NO_FATAL_FAILURE(zvtest::OpenCardWindow(win));
    win->OnCommand(IDC_TAB_MUSIC);
}

// Counts the bar's paints while it has nothing to scroll.
struct BarPaints : QObject {
    explicit BarPaints(skin::CSkinScrollBar* bar) : bar(bar) { bar->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && !bar->IsScrollable())
            ++unscrollable;
        return false;
    }
    skin::CSkinScrollBar* bar;
    int unscrollable = 0;
};

}  // namespace

// A flat card of 50,000 songs put in while AUDIO shows, a group of 30,000 opened, then UP and a group of one
// song: the window's loop never stops for more than 0.25 s, and at the one-song level the bar has nothing
// to scroll.
TEST(BigCardListing, TheWindowAnswersWhileAFlatCardAndAGroupAreListed)
{
    FakeSystem sys;
    const std::string root = sys.Card('E');
    constexpr int kFlat = 50000, kGroup = 30000;
    ASSERT_NO_FATAL_FAILURE(MakeSongs(root, kFlat));
    ASSERT_NO_FATAL_FAILURE(MakeSongs(fs::path(root) / "Big", kGroup));
    ASSERT_NO_FATAL_FAILURE(MakeSongs(fs::path(root) / "One", 1));
    ASSERT_TRUE(sys.map->Unregister('E'));  // not put in yet
    g_Settings.Set(settings::kFixedDriveMode, 1);
    g_Settings.Set(settings::kFixedDriveLetter, 'E');
    zvtest::AppWindow win;
    ASSERT_NO_FATAL_FAILURE(win.Open());
    CMainDlg& dlg = *win.dlg;
    ASSERT_TRUE(WaitTill([&] { return dlg.LastCardState() == media::kStateNotFound; }, 15000));
    dlg.OnCommand(IDC_TAB_MUSIC);
    QApplication::processEvents();
    skin::CVXListView* list = dlg.List(IDC_LIST_MUSIC_CARD);

    zvtest::LoopGaps gaps;
    gaps.Start();
    ASSERT_EQ(sys.map->Register('E', platform::DriveKind::Removable, root), platform::RegisterResult::Ok);
    ASSERT_TRUE(WaitTill([&] { return Shows(list, kFlat + 2); }, 60000)) << list->GetItemCount();
    EXPECT_LE(gaps.LongestSeconds(), 0.25) << "the flat card";
    ASSERT_EQ(list->GetSubItemText(0, 1).value_or(""), "Big");
    EXPECT_TRUE(list->GetScrollBar()->IsScrollable());

    gaps.Start();
    zvtest::DoubleClickRow(dlg, list, 0);
    ASSERT_TRUE(WaitTill([&] { return Shows(list, kGroup); }, 60000)) << list->GetItemCount();
    EXPECT_LE(gaps.LongestSeconds(), 0.25) << "the group opened";

    gaps.Start();
    dlg.MediaPages().OnUpLevel();
    ASSERT_TRUE(WaitTill([&] { return Shows(list, kFlat + 2); }, 60000)) << list->GetItemCount();
    EXPECT_LE(gaps.LongestSeconds(), 0.25) << "back up";

    gaps.Start();
    zvtest::DoubleClickRow(dlg, list, 1);
    ASSERT_TRUE(WaitTill([&] { return Shows(list, 1); }, 60000)) << list->GetItemCount();
    EXPECT_LE(gaps.LongestSeconds(), 0.25) << "the group of one";
    EXPECT_EQ(Names(list), std::vector<std::string>{"song 100000.mp3"});
    QApplication::processEvents();
    EXPECT_FALSE(list->GetScrollBar()->IsScrollable()) << "a one-row level keeps a bar to scroll";
}

// Card 1 of many songs is read again (VIDEO, then AUDIO) and swapped for card 2 in the drive table while it
// is read: the list ends on card 2's songs. Then card 1's group is opened and card 2 put back in its place: a
// song copied at once goes to card 2's root, and no folder of card 1 is made on card 2.
TEST(CardSwap, DuringAListingTheListEndsOnTheNewCardAndACopyGoesToItsRoot)
{
    FakeSystem sys;
    const std::string card1 = sys.Card('E');
    const std::string card2 = sys.Folder("card2");
    ASSERT_NO_FATAL_FAILURE(MakeSongs(card1, 40000));
    ASSERT_NO_FATAL_FAILURE(MakeSongs(fs::path(card1) / "G", 3));
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3"})
        zvtest::WriteFile(fs::path(card2) / name, "x");
    const std::string song = sys.Folder("pc") + "/song.mp3";
    zvtest::WriteFile(song, std::string(2000, 'm'));
    zvtest::AppWindow win;
    ASSERT_NO_FATAL_FAILURE(OpenOnMusic(win));
    CMainDlg& dlg = *win.dlg;
    skin::CVXListView* list = dlg.List(IDC_LIST_MUSIC_CARD);
    ASSERT_TRUE(WaitTill([&] { return list->GetItemCount() == 40001; }, 60000)) << list->GetItemCount();

    dlg.OnCommand(IDC_TAB_VIDEO);
    dlg.OnCommand(IDC_TAB_MUSIC);
    ASSERT_EQ(sys.map->Register('E', platform::DriveKind::Removable, card2), platform::RegisterResult::Ok);
    const std::vector<std::string> card2Names{"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3"};
    EXPECT_TRUE(WaitTill([&] { return Names(list) == card2Names; }, 15000)) << list->GetItemCount() << " rows";

    // Card 1 again, its group opened; then card 2 in its place and a copy before the window looks again.
    ASSERT_EQ(sys.map->Register('E', platform::DriveKind::Removable, card1), platform::RegisterResult::Ok);
    ASSERT_TRUE(WaitTill([&] { return list->GetItemCount() == 40001; }, 15000)) << list->GetItemCount();
    zvtest::DoubleClickRow(dlg, list, 0);
    ASSERT_TRUE(WaitTill([&] { return list->GetItemCount() == 3; }, 15000)) << list->GetItemCount();
    ASSERT_EQ(dlg.Media().CurrentGroup(), "G");
    ASSERT_EQ(sys.map->Register('E', platform::DriveKind::Removable, card2), platform::RegisterResult::Ok);
    dlg.MediaPages().AddChosenFiles({song});
    skin::CVXListView* pc = dlg.List(IDC_LIST_MUSIC_PC);
    ASSERT_EQ(pc->GetItemCount(), 1);
    ASSERT_NO_FATAL_FAILURE(zvtest::ClickRow(dlg, pc, 0));
    ASSERT_NO_FATAL_FAILURE(zvtest::PressItem(dlg, IDC_COPY_TO_CARD));
    ASSERT_TRUE(WaitTill([&] { return !dlg.BusySlot().IsTaken(); }, 15000));
    EXPECT_TRUE(fs::exists(fs::path(card2) / "song.mp3"));
    EXPECT_FALSE(fs::exists(fs::path(card2) / "G")) << "card 1's group was made on card 2";
    EXPECT_TRUE(WaitTill([&] { return Names(list).size() == 6; }, 15000)) << list->GetItemCount();
    EXPECT_EQ(dlg.Media().CurrentGroup(), "");
}

// A card of one song put in place of a big card while the big one is read: the bar has nothing to scroll.
TEST(CardSwap, AOneSongCardInPlaceOfABigOneHasNothingToScroll)
{
    FakeSystem sys;
    const std::string card1 = sys.Card('E');
    const std::string card2 = sys.Folder("card2");
    ASSERT_NO_FATAL_FAILURE(MakeSongs(card1, 40000));
    ASSERT_NO_FATAL_FAILURE(MakeSongs(card2, 1));
    zvtest::AppWindow win;
    ASSERT_NO_FATAL_FAILURE(OpenOnMusic(win));
    CMainDlg& dlg = *win.dlg;
    skin::CVXListView* list = dlg.List(IDC_LIST_MUSIC_CARD);
    ASSERT_TRUE(WaitTill([&] { return Shows(list, 40000); }, 60000)) << list->GetItemCount();

    dlg.OnCommand(IDC_TAB_VIDEO);
    dlg.OnCommand(IDC_TAB_MUSIC);
    // The bar must be drawn again once it has nothing to scroll, or its arrows and thumb stay on screen.
    BarPaints paints(list->GetScrollBar());
    ASSERT_EQ(sys.map->Register('E', platform::DriveKind::Removable, card2), platform::RegisterResult::Ok);
    ASSERT_TRUE(WaitTill([&] { return Shows(list, 1); }, 15000)) << list->GetItemCount() << " rows";
    EXPECT_LT(list->GetTotalHeight(), list->height());
    EXPECT_FALSE(list->GetScrollBar()->IsScrollable()) << "one row keeps the big card's bar to scroll";
    EXPECT_TRUE(WaitTill([&] { return paints.unscrollable > 0; }, 2000)) << "the bar still shows its arrows";
}

// The close box during the listing of a big card folder: the program is gone within 2 s.
TEST(BigCardListing, ACloseDuringAListingEndsWithinTwoSeconds)
{
    FakeSystem sys;
    const std::string root = sys.Card('E');
    ASSERT_NO_FATAL_FAILURE(MakeSongs(root, 60000));
    zvtest::AppWindow win;
    ASSERT_NO_FATAL_FAILURE(OpenOnMusic(win));
    CMainDlg& dlg = *win.dlg;
    skin::CVXListView* list = dlg.List(IDC_LIST_MUSIC_CARD);
    ASSERT_TRUE(WaitTill([&] { return list->GetItemCount() == 60000; }, 60000)) << list->GetItemCount();

    Clock::time_point closedAt{};
    QTimer::singleShot(100, [&] {
        closedAt = Clock::now();
        dlg.CloseWindow();
    });
    dlg.OnCommand(IDC_TAB_VIDEO);
    dlg.OnCommand(IDC_TAB_MUSIC);
    ASSERT_TRUE(WaitTill([&] { return closedAt != Clock::time_point{} && dlg.IsClosing(); }, 60000));
    ASSERT_TRUE(WaitTill([&] { return dlg.result() == QDialog::Accepted; }, 60000));
    win.Close();
    const double took = std::chrono::duration<double>(Clock::now() - closedAt).count();
    EXPECT_LE(took, 2.0) << "the program ended " << took << " s after the close";
}

// Videos (with their thumbnails) put on the card and deleted there by another program while another page shows:
// each click on VIDEO or RIP DVD, which show the card's video folder, lists what is on the card now.
TEST(CardListingOnTabs, VideoAndDvdListTheCardAsItIsNow)
{
    FakeSystem sys;
    const fs::path root = sys.Card('E');
    const auto put = [&](const std::string& name) {
        zvtest::WriteFile(root / (name + ".avi"), "not a video");
        zvtest::WriteFile(root / (name + ".THM"), "not a picture");
    };
    put("first");
    zvtest::AppWindow win;
    ASSERT_NO_FATAL_FAILURE(zvtest::OpenCardWindow(win));
    CMainDlg& dlg = *win.dlg;
    skin::CVXListView* list = dlg.List(IDC_LIST_VIDEOS_CARD);
    using Names = std::vector<std::string>;
    ASSERT_TRUE(WaitTill([&] { return FileNames(list) == Names{"first.avi"}; }, 15000));
    struct Step {
        int from, to;
        const char *put, *gone;
    };
    const Step steps[] = {
        {IDC_TAB_MUSIC, IDC_TAB_VIDEO, "second", "first"}, {IDC_TAB_MUSIC, IDC_TAB_VIDEO, "third", "second"},
        {IDC_TAB_IMAGES, IDC_TAB_DVD, "fourth", "third"},  {IDC_TAB_DVD, IDC_TAB_VIDEO, "fifth", "fourth"},
        {IDC_TAB_VIDEO, IDC_TAB_DVD, "sixth", "fifth"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.put) + " put in before a click on " + std::to_string(s.to));
        ASSERT_NO_FATAL_FAILURE(zvtest::PressItem(dlg, s.from));
        QApplication::processEvents();
        ASSERT_EQ(dlg.Button(s.from)->GetForcedState(), 3) << "the page did not open";
        put(s.put);
        fs::remove(root / (std::string(s.gone) + ".avi"));
        fs::remove(root / (std::string(s.gone) + ".THM"));
        ASSERT_NO_FATAL_FAILURE(zvtest::PressItem(dlg, s.to));
        EXPECT_TRUE(WaitTill([&] { return FileNames(list) == Names{std::string(s.put) + ".avi"}; }, 5000))
            << (FileNames(list).empty() ? "no rows" : FileNames(list).front());
    }
}

// 50,000 videos put on the card while AUDIO shows: the click on VIDEO lists them all, and the window's loop
// never stops for more than 0.25 s meanwhile.
TEST(CardListingOnTabs, TheWindowAnswersWhileVideoListsABigCard)
{
    FakeSystem sys;
    const fs::path root = sys.Card('E');
    zvtest::AppWindow win;
    ASSERT_NO_FATAL_FAILURE(zvtest::OpenCardWindow(win));
    CMainDlg& dlg = *win.dlg;
    ASSERT_NO_FATAL_FAILURE(zvtest::PressItem(dlg, IDC_TAB_MUSIC));
    constexpr int kVideos = 50000;
    for (int i = 0; i < kVideos; ++i) {
        const std::string path = (root / ("clip " + std::to_string(100000 + i) + ".avi")).string();
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << path;
        ::close(fd);
    }
    skin::CVXListView* list = dlg.List(IDC_LIST_VIDEOS_CARD);
    zvtest::LoopGaps gaps;
    gaps.Start();
    ASSERT_NO_FATAL_FAILURE(zvtest::PressItem(dlg, IDC_TAB_VIDEO));
    ASSERT_TRUE(WaitTill([&] { return Shows(list, kVideos); }, 60000)) << list->GetItemCount();
    EXPECT_LE(gaps.LongestSeconds(), 0.25);
}
