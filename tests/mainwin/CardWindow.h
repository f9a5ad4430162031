#pragma once
// The main window shown offscreen over the folder registered as the card on E, with its boxes scripted.
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

#include "app/MainDlg.h"
#include "core/Settings.h"
#include "media/MediaLibrary.h"
#include "media/RemovableMemory.h"
#include "platform/UiBridge.h"
#include "tests/media/CardFixture.h"
#include "tests/support/TestEnv.h"

namespace zvtest {

// Opens the window at the default place once its start-up list load has ended; asserts on a timeout.
inline void OpenCardWindow(std::unique_ptr<CMainDlg>& dlg, std::unique_ptr<mediatest::ScriptedUi>& ui)
{
    g_Settings.Set(settings::kWindowLeft, -1);
    g_Settings.Set(settings::kWindowTop, -1);
    dlg = std::make_unique<CMainDlg>();
    dlg->m_RemovableMemory.SetDriveSettings(true, 'E');
    dlg->show();
    ASSERT_TRUE(WaitFor([&] { return dlg->IsInitialised() && dlg->m_RemovableMemory.IsReady(); }, 15000));
    // The start-up list load refills the PC lists when it ends.
    ASSERT_TRUE(WaitFor([&] { return !dlg->m_pMedia->FileListSlot().IsTaken(); }, 15000));
    QApplication::processEvents();
    ui = std::make_unique<mediatest::ScriptedUi>();
}

// Closes the window through its close sequence (unless a test began it) and lets the next window start jobs.
inline void CloseCardWindow(std::unique_ptr<CMainDlg>& dlg, std::unique_ptr<mediatest::ScriptedUi>& ui)
{
    if (dlg && !dlg->m_bClosing)
        dlg->CloseWindow();
    dlg.reset();
    ui.reset();
    platform::UiBridge::ResetClosing();
}

}  // namespace zvtest
