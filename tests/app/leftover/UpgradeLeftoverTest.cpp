// The start-up that finds an upgrade program left in the program folder. This test runs from a folder of its
// own (with the build's art linked in), so that no other test's window removes the program it plants.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "core/Settings.h"
#include "platform/ProcessGlobals.h"
#include "tests/app/AppTestHelpers.h"
#include "tests/app/AppWindow.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using UpgradeLeftover = zvtest::WindowTest;

TEST_F(UpgradeLeftover, AnUpgradeProgramLeftBehindIsRemovedAtStartAndTheAboutBoxShown)
{
    const fs::path upgrade = fs::path(platform::FindProgramFolder()) / "upgrade";
    zvtest::WriteFile(upgrade, "#!/bin/sh\n");
    g_Settings.Set(settings::kListMode, 0);
    ASSERT_NO_FATAL_FAILURE(win.Open());
    EXPECT_FALSE(fs::exists(upgrade));
    EXPECT_EQ(g_bFirstRun.load(), 0);
    ASSERT_TRUE(zvtest::WaitTill([&] { return !win.ui.boxes.empty(); }, 10000));
    EXPECT_EQ(win.ui.boxes[0].rfind("Zelvora", 0), 0u) << win.ui.boxes[0];
    win.Close();

    // Without one, no about box.
    win.ui.boxes.clear();
    ASSERT_NO_FATAL_FAILURE(win.Open());
    // The about box comes from a call queued at start: once a call queued now has run, it would have shown.
    bool ran = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { ran = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(zvtest::WaitTill([&] { return ran; }, 10000));
    EXPECT_TRUE(win.ui.boxes.empty());
}
