#include "app/MainApp.h"

#include <unistd.h>

#include <QApplication>
#include <QDialog>

#include <cstdio>
#include <thread>

#include "app/EnterKeyFilter.h"
#include "app/KeyringPasswordStore.h"
#include "app/MainDlgFactory.h"
#include "app/ServerConfig.h"
#include "core/Settings.h"
#include "platform/MessageBox.h"
#include "platform/ProcessGlobals.h"
#include "platform/SingleInstance.h"
#include "platform/gui/SharedFonts.h"

int GetWindowsVersion(int platform, int major, int minor, int& osVersion)
{
    if (platform == kPlatformWin9x) {
        osVersion = minor < 10 ? 1 : minor < 90 ? 2 : 3;
        return 1;
    }
    if (platform == kPlatformWinNT) {
        if (major == 6)
            osVersion = 8;
        else if (major < 5)
            osVersion = 4;
        else if (minor == 0)
            osVersion = 5;
        else if (minor == 1)
            osVersion = 6;
        else
            osVersion = 7;
        return 2;
    }
    return 0;
}

int GetWindowsVersion()
{
    // The program always presents itself as the newest system the version table knows.
    return GetWindowsVersion(kPlatformWinNT, 6, 0, g_iOSVersion);
}

bool WaitForRunningJobs(const std::atomic<int>& jobs, int tries, std::chrono::milliseconds step)
{
    for (int i = 0; i < tries && jobs.load() > 0; ++i)
        std::this_thread::sleep_for(step);
    return jobs.load() <= 0;
}

CMainApp::CMainApp()
    : m_fonts(std::make_unique<platform::SharedFonts>()), m_enterFilter(std::make_unique<EnterKeyFilter>())
{
    QCoreApplication::instance()->installEventFilter(m_enterFilter.get());
}

CMainApp::~CMainApp()
{
    using namespace std::chrono_literals;
    if (!WaitForRunningJobs(g_iRunningJobs, 30, 10ms)) {
        // Jobs still use the settings, fonts and the application object: leave them alone. Their files
        // are written whole or not at all, so ending here loses nothing.
        std::fflush(nullptr);
        ::_exit(0);
    }
    QCoreApplication::instance()->removeEventFilter(m_enterFilter.get());
}

int CMainApp::IsAlreadyRunning()
{
    if (!m_single) {
        m_single = std::make_unique<platform::SingleInstance>();
        QObject::connect(m_single.get(), &platform::SingleInstance::raiseRequested, [this] { RaiseMainWindow(); });
    }
    return m_single->IsAlreadyRunning() ? 1 : 0;
}

void CMainApp::RaiseMainWindow()
{
    // Before the main dialog exists (or after it ended) there is nothing to bring forward.
    if (QDialog* dlg = m_pMainWnd) {
        dlg->showNormal();
        dlg->raise();
        dlg->activateWindow();
    }
}

int CMainApp::DoMessageBox(const std::string& text, unsigned type, unsigned /*helpId*/)
{
    if (!m_hasMainWnd.load())
        return 0;
    return platform::ShowMessageBox(text, type);
}

int CMainApp::InitInstance()
{
    // A second copy ends here, having read and written nothing.
    if (IsAlreadyRunning())
        return 0;

    m_iOSFamily = GetWindowsVersion();
    g_szAppFolder = platform::FindProgramFolder();

    SetSettingsSecretStore(
        std::make_shared<KeyringPasswordStore>(std::make_shared<platform::KeychainSecretBackend>()));
    LoadSettings();
    const net::ServerAddresses server = LoadServerAddresses();

    std::unique_ptr<QDialog> dlg = m_createDialog ? m_createDialog() : CreateMainDialog(server);
    if (!dlg)
        return 0;
    m_pMainWnd = dlg.get();
    m_hasMainWnd = true;

    // Only an OK end saves (QDialog::Accepted is 1 = IDOK; Rejected is 0).
    if (dlg->exec() == QDialog::Accepted)
        SaveSettings();

    m_hasMainWnd = false;
    m_pMainWnd = nullptr;
    dlg.reset();
    return 0;
}
