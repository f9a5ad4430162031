// Many files from the PC through the real window (offscreen): 20,000 songs chosen with ADD MEDIA, or dropped
// on the PC list, join the AUDIO page's PC list once each while the window's event loop keeps running (a
// timer on the window's thread records the longest gap); the box names the files refused; the list file
// holds every row at close.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "app/MainDlg.h"
#include "app/MainDlgIds.h"
#include "app/OptionsDlg.h"
#include "app/pages/MediaPages.h"
#include "media/FileList.h"
#include "platform/Paths.h"
#include "skin/VXListView.h"
#include "tests/app/AppTestHelpers.h"
#include "tests/app/AppWindow.h"
#include "tests/support/LoopGaps.h"
#include "tests/support/TestEnv.h"

using namespace mainwin;
namespace fs = std::filesystem;

namespace {

constexpr int kSongs = 20000;

// Songs "song 100000.mp3" ... of one byte each in `folder`; their paths.
std::vector<std::string> MakeSongs(const fs::path& folder, int count)
{
    fs::create_directories(folder);
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        paths.push_back((folder / ("song " + std::to_string(100000 + i) + ".mp3")).string());
        const int fd = ::open(paths.back().c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        EXPECT_EQ(fd >= 0 && ::write(fd, "m", 1) == 1, true) << paths.back();
        ::close(fd);
    }
    return paths;
}

COptionsDlg* VisibleOptions()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<COptionsDlg*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// The window started and on the AUDIO page; its PC list.
skin::CVXListView* OpenOnMusic(zvtest::AppWindow& win)
{
    win.Open();
    if (!win.dlg)
        return nullptr;
    win->OnCommand(IDC_TAB_MUSIC);
    QApplication::processEvents();
    return win->List(IDC_LIST_MUSIC_PC);
}

std::multiset<std::string> Sources(skin::CVXListView* list)
{
    std::multiset<std::string> out;
    for (int r = 0; r < list->GetItemCount(); ++r)
        out.insert(list->GetSubItemText(r, 5).value_or(""));
    return out;
}

}  // namespace

// Chosen and dropped: among the 20,000 songs one is listed already and one comes twice; a picture and an
// empty song are refused and named.
TEST(ManyPcFiles, TwentyThousandSongsJoinThePcListOnceEachWhileTheWindowAnswers)
{
    for (bool dropped : {false, true}) {
        SCOPED_TRACE(dropped ? "dropped" : "chosen");
        std::error_code ec;
        fs::remove_all(platform::DataFolderPath(false).value_or(""), ec);  // a new user: no lists kept
        zvtest::TempDir pc;
        std::vector<std::string> songs = MakeSongs(pc / "music", kSongs);
        zvtest::WriteFile(pc / "music" / "cover.jpg", "jpeg");
        zvtest::WriteFile(pc / "music" / "empty.mp3", "");
        zvtest::AppWindow win;
        skin::CVXListView* list = OpenOnMusic(win);
        ASSERT_NE(list, nullptr);
        CMainDlg& dlg = *win;
        dlg.MediaPages().AddChosenFiles({songs[7]});
        ASSERT_TRUE(zvtest::WaitTill([&] { return list->GetItemCount() == 1; }, 15000));

        std::vector<std::string> files = songs;
        files.insert(files.begin() + 3, (pc / "music" / "cover.jpg").string());
        files.push_back(songs[11]);
        files.push_back((pc / "music" / "empty.mp3").string());
        zvtest::LoopGaps gaps;
        gaps.Start();
        if (dropped)
            zvtest::DropFiles(list, files);
        else
            dlg.MediaPages().AddChosenFiles(files);
        ASSERT_TRUE(zvtest::WaitTill(
            [&] {
                return list->GetItemCount() == kSongs && !list->VisibleRowRects().empty() && !win.ui.boxes.empty();
            },
            120000))
            << list->GetItemCount() << " rows";
        EXPECT_LE(gaps.LongestSeconds(), zvtest::kAnswersWithinSeconds);
        EXPECT_EQ(Sources(list), std::multiset<std::string>(songs.begin(), songs.end()));
        ASSERT_EQ(win.ui.boxes.size(), 1u);
        EXPECT_EQ(win.ui.boxes[0],
                  "2 file(s) could not be added:\r\n\r\n"
                  "cover.jpg: \".jpg\" files are not taken as music\r\n"
                  "empty.mp3: it is zero bytes in length");

        win.Close();
        CFileList saved;
        ASSERT_EQ(saved.Load(platform::DataFolderPath(false).value_or("") + "/filelist music.fll", 0, true),
                  CFileList::LoadResult::Read);
        EXPECT_EQ(saved.GetCount(), kSongs);
        saved.RemoveAll();
    }
}

// OPTIONS opened while a drop of 20,000 songs is still being added: the box naming the refused file comes over
// the open dialog and is answered, then the dialog takes its Cancel; every song is listed.
TEST(ManyPcFiles, TheBoxOfADropThatEndsWhileOptionsIsOpenShowsOverItAndBothAnswer)
{
    zvtest::TempDir pc;
    std::vector<std::string> files = MakeSongs(pc / "music", kSongs);
    zvtest::WriteFile(pc / "music" / "take.wav", "riff");
    files.push_back((pc / "music" / "take.wav").string());
    zvtest::AppWindow win;
    skin::CVXListView* list = OpenOnMusic(win);
    ASSERT_NE(list, nullptr);
    CMainDlg& dlg = *win;

    // The boxes are answered here, so that each is seen with the dialog under it.
    win.ui.Pause();
    bool boxOverOptions = false;
    std::vector<std::string> boxes;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        QPointer<COptionsDlg> options = VisibleOptions();
        if (skin::CSkinMsgBox* box = zvtest::BoxAnswerer::VisibleBox()) {
            boxOverOptions = boxOverOptions || options;
            boxes.push_back(box->TextLabel()->text().toStdString());
            QTest::mouseClick(box->Button(0), Qt::LeftButton);
        } else if (options && !boxes.empty()) {
            QTest::mouseClick(options->Button(COptionsDlg::IDC_OPT_CANCEL), Qt::LeftButton);
        }
    });
    look.start(5);
    zvtest::DropFiles(list, files);
    QTest::mouseClick(dlg.Button(IDC_OPTIONS), Qt::LeftButton);  // returns once the dialog has ended
    EXPECT_TRUE(boxOverOptions) << "the box did not show while OPTIONS was open";
    EXPECT_EQ(VisibleOptions(), nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "1 file(s) could not be added:\r\n\r\ntake.wav: \".wav\" files are not taken as music");
    EXPECT_TRUE(zvtest::WaitTill([&] { return list->GetItemCount() == kSongs; }, 15000)) << list->GetItemCount();
}
