// The option buttons of the started window: quality levels and picture copy modes, the download
// destinations of online saves, the MP3 folder and VBR switch of the CD page.
#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

#include "app/MainDlgIds.h"
#include "app/OptionsDlg.h"
#include "core/Settings.h"
#include "platform/ProcessGlobals.h"
#include "res/strings/StringTable.h"
#include "skin/SkinButton.h"
#include "tests/app/AppTestHelpers.h"
#include "tests/app/AppWindow.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using namespace mainwin;

namespace {

using zvtest::FolderPicker;
using OptionButtons = zvtest::WindowTest;

// The file is read afresh on each call, so a check sees what has been saved by then and not the
// block in memory.
int FileInt(std::size_t offset) { return zvtest::IntAt(zvtest::SettingsFileBytes(), offset); }

}  // namespace

// The level takes the place of the old one instead of being ORed onto it: from level 5 the flags
// are 0x235, and a press on level 2 must give 0x232, not 0x237.
TEST_F(OptionButtons, QualityButtonsSetTheLevelAndKeepTheOtherFlags)
{
    g_Settings.Set(settings::kVideoFlags, 0x230 | 1);
    ASSERT_NO_FATAL_FAILURE(win.Open());
    ASSERT_EQ(win->CurrentTab(), kTabVideo);
    struct Case {
        int button;
        int level;
    };
    // Level 2 comes twice because a second press must leave it on, not toggle it. Level 1 comes
    // last, so the refused press further down has 0x231 to keep.
    const Case cases[] = {{IDC_QUALITY_LEVEL0, 0}, {IDC_QUALITY_LEVEL5, 5}, {IDC_QUALITY_LEVEL2, 2},
                          {IDC_QUALITY_LEVEL2, 2}, {IDC_QUALITY_LEVEL3, 3}, {IDC_QUALITY_LEVEL4, 4},
                          {IDC_QUALITY_LEVEL1, 1}};
    for (const Case& c : cases) {
        win->OnCommand(c.button);
        EXPECT_EQ(g_Settings.Get(settings::kVideoFlags), 0x230 | c.level) << c.button;
        EXPECT_EQ(win->Button(c.button)->GetForcedState(), 3) << c.button;
    }
    // Not while a main job runs: converters read the flags.
    ASSERT_TRUE(win->BusySlot().Reserve());
    // Let through, this press would turn 0x231 into 0x234. The reservation is given back before
    // the checks.
    win->OnCommand(IDC_QUALITY_LEVEL4);
    win->BusySlot().CancelReservation();
    EXPECT_EQ(g_Settings.Get(settings::kVideoFlags), 0x230 | 1);
    // Level 4 was lit in the loop above, so state 0 also shows that the later press on level 1 put
    // it out.
    EXPECT_EQ(win->Button(IDC_QUALITY_LEVEL4)->GetForcedState(), 0);
}

// On this page the buttons of levels 1 to 4 stand for copy modes 0 to 3, one less than their
// level. The same command therefore writes another setting depending on the current tab.
TEST_F(OptionButtons, OnThePicturesPageTheMiddleButtonsChooseTheCopyMode)
{
    g_Settings.Set(settings::kVideoFlags, 0x10 | 3);
    g_Settings.Set(settings::kImageCopyMode, 0);
    ASSERT_NO_FATAL_FAILURE(win.Open());
    win->OnCommand(IDC_TAB_IMAGES);
    ASSERT_EQ(win->CurrentTab(), kTabImages);
    // Picture modes are no converter setting: a running job does not stop them.
    ASSERT_TRUE(win->BusySlot().Reserve());
    struct Case {
        int button;
        int mode;
    };
    // From the starting mode 0 the order runs 1, 3, 2, 0, so no press asks for the mode that is
    // already set and a press without effect would show.
    const Case cases[] = {
        {IDC_QUALITY_LEVEL2, 1}, {IDC_QUALITY_LEVEL4, 3}, {IDC_QUALITY_LEVEL3, 2}, {IDC_QUALITY_LEVEL1, 0}};
    for (const Case& c : cases) {
        win->OnCommand(c.button);
        EXPECT_EQ(g_Settings.Get(settings::kImageCopyMode), c.mode) << c.button;
        EXPECT_EQ(win->Button(c.button)->GetForcedState(), 3) << c.button;
    }
    // The outer buttons stay video levels, refused while the job runs.
    win->OnCommand(IDC_QUALITY_LEVEL0);
    // Still 0x13: the four middle buttons left the video flags alone, and the refused level 0 did
    // not turn them into 0x10.
    EXPECT_EQ(g_Settings.Get(settings::kVideoFlags), 0x10 | 3);
    win->BusySlot().CancelReservation();
    // The same kind of press counts again once the slot is free: 0x13 becomes 0x15, with 0x10
    // kept.
    win->OnCommand(IDC_QUALITY_LEVEL5);
    EXPECT_EQ(g_Settings.Get(settings::kVideoFlags), 0x10 | 5);
    EXPECT_EQ(g_Settings.Get(settings::kImageCopyMode), 0);
}

// The PC destination is the bit of value 2 and the card the bit of value 1, so both together make
// 3.
TEST_F(OptionButtons, DownloadDestinationsToggleTheirBitAndSave)
{
    g_Settings.Set(settings::kSaveDestinations, 0);
    ASSERT_NO_FATAL_FAILURE(win.Open());
    skin::CSkinButton* toPc = win->Button(IDC_DOWNLOAD_TO_PC);
    skin::CSkinButton* toCard = win->Button(IDC_DOWNLOAD_TO_CARD);
    // Both lights are put out by hand, so a 3 read later comes from the command under test.
    toPc->SetForcedState(0);
    toCard->SetForcedState(0);

    win->OnCommand(IDC_DOWNLOAD_TO_PC);
    EXPECT_EQ(g_Settings.Get(settings::kSaveDestinations), 2);
    EXPECT_EQ(toPc->GetForcedState(), 3);
    // The window is still open here, so the toggle itself has saved and did not wait for the
    // close.
    EXPECT_EQ(FileInt(settings::kSaveDestinations.offset), 2);
    // No card: the card toggle does nothing.
    ASSERT_EQ(win->RemovableMemory().IsReady(), 0);
    win->OnCommand(IDC_DOWNLOAD_TO_CARD);
    EXPECT_EQ(g_Settings.Get(settings::kSaveDestinations), 2);
    EXPECT_EQ(toCard->GetForcedState(), 0);
    // A running job: neither changes.
    ASSERT_TRUE(win->BusySlot().Reserve());
    // The setting is not read after this refused press, but the next press proves it: 2 goes to 0
    // there, whereas a press let through here would have made it go from 0 back to 2.
    win->OnCommand(IDC_DOWNLOAD_TO_PC);
    win->BusySlot().CancelReservation();
    EXPECT_EQ(toPc->GetForcedState(), 3);
    win->OnCommand(IDC_DOWNLOAD_TO_PC);
    EXPECT_EQ(g_Settings.Get(settings::kSaveDestinations), 0);
    EXPECT_EQ(toPc->GetForcedState(), 0);
    EXPECT_EQ(FileInt(settings::kSaveDestinations.offset), 0);
}

TEST_F(OptionButtons, TheCardToggleWorksOnceACardIsThere)
{
    // A folder registered as the card on E.
    zvtest::TempDir card;
    const fs::path drives = zvtest::Home() / ".local/share/Orvanta/Zelvora/drives.txt";
    // The line holds the letter, the kind and the folder, parted by tabs. It has to be on disk
    // before the window opens.
    zvtest::WriteFile(drives, "E\tcard\t" + card.str() + "\n");
    // Starting with the PC bit set shows that the card toggle leaves it alone: 2, then 3, then 2
    // again.
    g_Settings.Set(settings::kSaveDestinations, 2);
    ASSERT_NO_FATAL_FAILURE(zvtest::OpenCardWindow(win));
    skin::CSkinButton* toCard = win->Button(IDC_DOWNLOAD_TO_CARD);
    toCard->SetForcedState(0);
    win->OnCommand(IDC_DOWNLOAD_TO_CARD);
    EXPECT_EQ(g_Settings.Get(settings::kSaveDestinations), 3);
    EXPECT_EQ(toCard->GetForcedState(), 3);
    EXPECT_EQ(FileInt(settings::kSaveDestinations.offset), 3);
    win->OnCommand(IDC_DOWNLOAD_TO_CARD);
    EXPECT_EQ(g_Settings.Get(settings::kSaveDestinations), 2);
    // The window goes first, then the drives file, and the card's folder last when the test ends,
    // so no open window is left with a card that has vanished.
    win.Close();
    fs::remove(drives);
}

TEST_F(OptionButtons, TheMp3FolderButtonStoresAChosenFolderAndRefusesALongOne)
{
    zvtest::TempDir base;
    // The total includes the base and the slash: with a base of 20 bytes, 191 leaves 170 fill
    // letters. The base must be shorter than that total less one, since the subtraction is
    // unsigned. Different fill letters keep the two folders apart.
    auto folderOf = [&](std::size_t bytes, char fill) {
        const std::string path = base.str() + "/" + std::string(bytes - base.str().size() - 1, fill);
        fs::create_directories(path);
        return path;
    };
    g_Settings.Set(settings::kMp3Folder, "/music/before");
    ASSERT_NO_FATAL_FAILURE(win.Open());
    win->OnCommand(IDC_TAB_CD);

    const std::string ok = folderOf(191, 'a');
    {
        // The picker helper must exist before the command that brings the dialog up, and its own
        // block ends it before the next one is made.
        FolderPicker pick(ok);
        win->OnCommand(IDC_RIP_FOLDER);
    }
    EXPECT_EQ(g_Settings.Get(settings::kMp3Folder), ok);
    EXPECT_EQ(zvtest::ReadFile(SettingsFilePath()).substr(settings::kMp3Folder.offset, ok.size()), ok);
    EXPECT_EQ(win->Button(IDC_RIP_FOLDER)->CaptionText(), "..." + ok.substr(ok.size() - 25));

    const std::string tooLong = folderOf(192, 'b');
    // Emptied so that the comparison below finds the refusal and nothing older.
    win.ui.boxes.clear();
    {
        FolderPicker pick(tooLong);
        win->OnCommand(IDC_RIP_FOLDER);
    }
    EXPECT_EQ(g_Settings.Get(settings::kMp3Folder), ok);
    EXPECT_EQ(win.ui.boxes, std::vector<std::string>{FolderTooLongText(tooLong, 191)});
    {
        FolderPicker cancel("");
        win->OnCommand(IDC_RIP_FOLDER);
    }
    EXPECT_EQ(g_Settings.Get(settings::kMp3Folder), ok);
}

TEST_F(OptionButtons, TheMp3FolderCaptionShowsTheLastWholeCharacters)
{
    ASSERT_NO_FATAL_FAILURE(win.Open());
    struct Case {
        std::string folder;
        std::string caption;
    };
    const std::string tail25 = "/abcdefghijklmnopqrstuvwx";  // 25 bytes
    // A path of 25 bytes is shown whole and one of 26 gets the dots. The third path has 32 bytes,
    // so its last 25 start on the second byte of "é" and the caption keeps 24. The fourth has 31,
    // the cut falls just before "é", and the letter stays.
    const Case cases[] = {
        {tail25, tail25},
        {"/" + tail25, "..." + tail25},
        // The cut would split "é" (two bytes): it moves on to the next whole character.
        {"/musicé" + tail25.substr(1), "..." + tail25.substr(1)},
        {"/musicé" + tail25.substr(2), "...é" + tail25.substr(2)},
    };
    for (const Case& c : cases) {
        g_Settings.Set(settings::kMp3Folder, c.folder);
        // The caption is rebuilt straight from the setting, without a picker or a change of tab.
        win->UpdateRipFolderButton();
        EXPECT_EQ(win->Button(IDC_RIP_FOLDER)->CaptionText(), c.caption) << c.folder;
    }
}

TEST_F(OptionButtons, TheVbrSwitchFlipsBitZeroOnly)
{
    // 6 has bit 0 clear and the two bits above it set, so a flip gives 7 and a second flip gives 6
    // again.
    g_Settings.Set(settings::kMp3Options, 6);
    ASSERT_NO_FATAL_FAILURE(win.Open());
    win->OnCommand(IDC_TAB_CD);
    // The button's user value mirrors bit 0 alone: 0 for 6 and 1 for 7.
    EXPECT_EQ(win->Button(IDC_MP3_OPTION)->GetUserValue(), 0);
    win->OnCommand(IDC_MP3_OPTION);
    EXPECT_EQ(g_Settings.Get(settings::kMp3Options), 7);
    EXPECT_EQ(win->Button(IDC_MP3_OPTION)->GetUserValue(), 1);
    // Kept for the close to save; the file is not written here.
    EXPECT_EQ(FileInt(settings::kMp3Options.offset), 6);
    win->OnCommand(IDC_MP3_OPTION);
    EXPECT_EQ(g_Settings.Get(settings::kMp3Options), 6);
    EXPECT_EQ(win->Button(IDC_MP3_OPTION)->GetUserValue(), 0);
}
