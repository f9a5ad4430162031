// The settings file and the list files when one is there that the program cannot open (another user's file of
// mode 600, as one run under sudo leaves it; a list file of mode 000) or cannot read (a newer version): the
// program starts on its defaults and never writes over the file. The tests run as root, whom no mode stops: a
// file seam answers EACCES for the file, as the system does for any other user.
#include <gtest/gtest.h>

#include <QApplication>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>

#include "app/MainDlgIds.h"
#include "app/pages/MediaPages.h"
#include "core/FileOps.h"
#include "core/Settings.h"
#include "media/FileList.h"
#include "platform/Paths.h"
#include "tests/app/AppTestHelpers.h"
#include "tests/support/LockedFileOps.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using namespace mainwin;

namespace {

using zvtest::LockedFileOps;
using Lock = LockedFileOps::Lock;

void RemoveKeptAside(const fs::path& file)
{
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(file.parent_path(), ec))
        if (e.path().filename().string().starts_with(file.filename().string() + ".unread"))
            fs::remove(e.path());
}

// Each case starts a window of its own; the settings block and file end as they began.
class UnreadableFiles : public ::testing::Test {
protected:
    void SetUp() override { m_saved = g_Settings.Snapshot(); }
    void TearDown() override
    {
        SetOwnFileOps(nullptr);
        g_Settings.Replace(m_saved.data());
        SaveSettings();
        RemoveKeptAside(SettingsFilePath());
        RemoveKeptAside(ListFile());
    }
    static fs::path ListFile()
    {
        return fs::path(platform::DataFolderPath(true).value_or("")) / "filelist music.fll";
    }

private:
    std::array<std::uint8_t, settings::kBlockSize> m_saved{};
};

}  // namespace

// Regression: a ZVR.CFG that could not be opened was taken for no file, and the first save (a change, the close)
// wrote the defaults over it.
TEST_F(UnreadableFiles, AnUnopenableSettingsFileOutlivesAStartAChangeAndAClose)
{
    const std::string file = SettingsFilePath();
    for (const bool stuck : {false, true}) {
        SCOPED_TRACE(stuck ? "it cannot be moved" : "it is moved aside");
        g_Settings.Set(settings::kSecondRate, 99);
        g_Settings.Set(settings::kSaveDestinations, 0);
        SetOwnFileOps(std::make_shared<LockedFileOps>("ZVR.CFG", stuck ? Lock::OpenAndMove : Lock::Open));
        zvtest::AppWindow win;
        // Saved first, as the other user's run left it.
        ASSERT_NO_FATAL_FAILURE(win.Open());
        const std::string theirs = zvtest::ReadFile(file);
        ASSERT_EQ(zvtest::IntAt(zvtest::SettingsFileBytes(), settings::kSecondRate.offset), 99);
        EXPECT_EQ(g_bFirstRun, 1);
        EXPECT_EQ(g_Settings.Get(settings::kSecondRate), 64) << "the start is on the defaults";

        // A change that is saved at once, then the close, which saves again.
        win->OnCommand(IDC_DOWNLOAD_TO_PC);
        ASSERT_EQ(g_Settings.Get(settings::kSaveDestinations), 3);
        const std::string kept = stuck ? file : file + ".unread";
        EXPECT_TRUE(zvtest::ReadFile(kept) == theirs) << "written over at the change";
        win.Close();
        EXPECT_TRUE(zvtest::ReadFile(kept) == theirs) << "written over at the close";
        if (stuck) {
            EXPECT_FALSE(fs::exists(file + ".unread"));
        } else {
            EXPECT_EQ(zvtest::IntAt(zvtest::SettingsFileBytes(), settings::kSaveDestinations.offset), 3)
                << "the settings of this run are saved in a file of their own";
        }
        EXPECT_TRUE(win.ui.boxes.empty()) << "nothing is said: " << win.ui.boxes.front();
        SetOwnFileOps(nullptr);
        RemoveKeptAside(file);
    }
}

// Regression: a list file that could not be opened loaded as an empty list, and the next list save wrote that
// list over it.
TEST_F(UnreadableFiles, AnUnopenableListFileOutlivesAStartAChangeAndAClose)
{
    zvtest::TempDir pc;
    const std::string old = (pc / "old.mp3").string(), added = (pc / "added.mp3").string();
    zvtest::WriteFile(old, "id3");
    zvtest::WriteFile(added, "id3");
    const fs::path file = ListFile();
    for (const bool stuck : {false, true}) {
        SCOPED_TRACE(stuck ? "it cannot be moved" : "it is moved aside");
        CFileList theirs;
        theirs.SetUniqueNames(0);
        theirs.SetEntry("old.mp3", 3, 0, CFileList::kAttrFile, old);
        ASSERT_EQ(theirs.Save(file.string()), CFileList::SaveResult::Written);
        theirs.RemoveAll();
        const std::string bytes = zvtest::ReadFile(file);
        SetOwnFileOps(std::make_shared<LockedFileOps>("filelist music.fll", stuck ? Lock::OpenAndMove : Lock::Open));

        zvtest::AppWindow win;
        ASSERT_NO_FATAL_FAILURE(win.Open());
        win->OnCommand(IDC_TAB_MUSIC);
        QApplication::processEvents();
        skin::CVXListView* list = win->List(IDC_LIST_MUSIC_PC);
        EXPECT_EQ(list->GetItemCount(), 0) << "the list starts empty";
        win->MediaPages().AddChosenFiles({added});
        ASSERT_TRUE(zvtest::WaitTill([&] { return list->GetItemCount() == 1; }, 15000));
        ASSERT_TRUE(zvtest::WaitTill([&] { return !win->Media().FileListSlot().IsTaken(); }, 15000));
        const fs::path kept = stuck ? file : fs::path(file.string() + ".unread");
        EXPECT_EQ(zvtest::ReadFile(kept), bytes);
        win.Close();
        EXPECT_EQ(zvtest::ReadFile(kept), bytes);
        if (!stuck) {
            const std::string saved = zvtest::ReadFile(file);
            EXPECT_NE(saved.find(added), std::string::npos) << "the list of this run is saved in a file of its own";
            EXPECT_EQ(saved.find(old), std::string::npos);
        }
        EXPECT_TRUE(win.ui.boxes.empty()) << "nothing is said: " << win.ui.boxes.front();
        SetOwnFileOps(nullptr);
        RemoveKeptAside(file);
        fs::remove(file);
    }
}

// A newer program's settings file with every name to keep it aside under taken: it is never written over, and the
// user is told once, as the window comes up, that the settings cannot be saved.
TEST_F(UnreadableFiles, NoNameLeftToKeepTheSettingsAsideIsToldOnce)
{
    const std::string file = SettingsFilePath();
    zvtest::AppWindow win;
    // The start as Open() does it, with the newer file written after the last save of this program.
    g_Settings.Set(settings::kWindowLeft, -1);
    g_Settings.Set(settings::kWindowTop, -1);
    ASSERT_TRUE(SaveSettings());
    std::string newer = zvtest::ReadFile(file);
    newer[9] = '2';
    zvtest::WriteFile(file, newer);
    for (int n = 0; n < 1000; ++n)
        zvtest::WriteFile(file + ".unread" + (n ? "." + std::to_string(n) : std::string()), "kept earlier");
    win.dlg = win.app.StartUp();
    ASSERT_NE(win.dlg, nullptr);
    ASSERT_TRUE(zvtest::WaitTill([&] { return win.ui.boxes.size() == 1; }, 15000)) << "nothing was said";
    const std::string& said = win.ui.boxes[0];
    EXPECT_EQ(said.rfind("The settings cannot be saved", 0), 0u) << said;
    EXPECT_NE(said.find(file), std::string::npos) << said;
    win.ui.boxShots[0].save(QString::fromStdString((zvtest::ScreenshotDir() / "settings_not_saved.png").string()));

    win->OnCommand(IDC_DOWNLOAD_TO_PC);
    win->OnCommand(IDC_DOWNLOAD_TO_PC);
    win.Close();
    EXPECT_TRUE(zvtest::ReadFile(file) == newer) << "written over";
    EXPECT_EQ(win.ui.boxes.size(), 1u) << "told once";

    // A name made free while the program ran: the next save keeps the file aside and writes.
    fs::remove(file + ".unread.500");
    ASSERT_TRUE(SaveSettings());
    EXPECT_TRUE(zvtest::ReadFile(file + ".unread.500") == newer);
}
