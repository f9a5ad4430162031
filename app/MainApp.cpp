#include "cdrip/CdDrive.h"
#include "app/MainApp.h"

#include <unistd.h>

#include <QApplication>
#include <QDialog>

#include <cstdio>
#include <thread>

#include "app/EnterKeyFilter.h"
#include "app/KeyringPasswordStore.h"
#include "app/MainDlg.h"
#include "app/UpdateCheckDlg.h"
#include "app/ServerConfig.h"
#include "core/Settings.h"
#include "core/SystemHelpers.h"
#include "media/CardUi.h"
#include "media/MediaLibrary.h"
#include "media/RemovableMemory.h"
#include "media/StringLoader.h"
#include "media/Transfer.h"
#include "net/HttpCommon.h"
#include "net/RemoteImageCache.h"
#include "platform/MessageBox.h"
#include "platform/ProcessGlobals.h"
#include "platform/SingleInstance.h"
#include "platform/UiBridge.h"
#include "platform/gui/SharedFonts.h"
#include "res/strings/StringTable.h"
#include "skin/Bitmaps.h"
#include "skin/EditNewFolderDlg.h"
#include "skin/Fonts.h"
#include "skin/ListModel.h"
#include "skin/SkinMsgBox.h"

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

namespace {

// The card code's text prompt as the program's skinned text-entry dialog over the main dialog. GUI thread.
int ShowCardTextPrompt(media::TextPromptRequest& r)
{
    skin::CEditNewFolderDlg dlg(skin::DialogOwner(), r.title.c_str(), r.text.c_str(), r.maxLength, "", 0, "", 0, "");
    dlg.SetTitleFont(r.titleFont.family.c_str(), r.titleFont.height, 0, r.titleFont.weight);
    dlg.SetLabelFont(r.labelFont.family.c_str(), r.labelFont.height, 0, r.labelFont.weight);
    const int answer = dlg.DoModal();
    if (answer == platform::IDOK)
        r.text = dlg.Result();
    return answer == platform::IDOK ? platform::IDOK : platform::IDCANCEL;
}

}  // namespace

CMainApp::CMainApp()
    : m_fonts(std::make_unique<platform::SharedFonts>()), m_enterFilter(std::make_unique<EnterKeyFilter>())
{
    QCoreApplication::instance()->installEventFilter(m_enterFilter.get());
}

CMainApp::~CMainApp()
{
    if (m_dlg)
        Finish(QDialog::Rejected);
    using namespace std::chrono_literals;
    if (!WaitForRunningJobs(g_iRunningJobs, 30, 10ms)) {
        // Jobs still use the settings, fonts and the application object: leave them alone. Their files
        // are written whole or not at all, so ending here loses nothing.
        std::fflush(nullptr);
        ::_exit(0);
    }
    // The window and every job of it are gone: the bridge's closing state goes with them, so that work the
    // process starts afterwards (another window, a job of its own) runs and asks as before.
    platform::UiBridge::ResetClosing();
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
    CMainDlg* dlg = StartUp();
    if (!dlg)
        return 0;
    Finish(dlg->exec());
    return 0;
}

void CMainApp::WireServices()
{
    QApplication* app = qApp;
    // The main dialog ends only through its close sequence, not when its last window hides.
    app->setQuitOnLastWindowClosed(false);
    skin::InstallFontSubstitutions();
    skin::SetStringLoader([](int id) { return res::LoadString(id); });
    media::SetStringLoader([](int id) { return res::LoadString(id); });
    skin::SetDateOrderSource([] { return IsMonthFirstDate(); });
    net::NetGlobalInit();

    // Job bodies, each subsystem its own numbers; before any job starts.
    net::RegisterNetJobs();
    // Before any libcdio call: its own handler would end the program on a bad disc.
    cdrip::InstallCdioLogHandler();
    media::CRemovableMemory::RegisterJobs();
    media::CMediaLibrary::RegisterJobs();
    media::CTransfer::RegisterJobs();
    CUpdateCheckDlg::RegisterJobs();
    CMainDlg::RegisterJobs();
}

void CMainApp::UnwireServices()
{
    platform::SetMessageBoxPresenter({});
    media::SetTextPromptPresenter({});
    skin::SetDialogOwner(nullptr);
}

void CMainApp::StartJobs(CMainDlg& dlg)
{
    // The card monitor: polls the card about every 2 s while no main job runs.
    dlg.RemovableMemory().StartMonitor();
}

CMainDlg* CMainApp::StartUp()
{
    // A second copy ends here, having read and written nothing.
    if (IsAlreadyRunning())
        return nullptr;

    m_iOSFamily = GetWindowsVersion();
    g_szAppFolder = platform::FindProgramFolder();

    SetSettingsSecretStore(
        std::make_shared<KeyringPasswordStore>(std::make_shared<platform::KeychainSecretBackend>()));
    LoadSettings();

    WireServices();
    // Questions are answered again: an earlier main window of this process may have closed the bridge.
    platform::UiBridge::ResetClosing();

    // Where the online services are, from the settings file (none: nothing is sent).
    m_dlg = std::make_unique<CMainDlg>(LoadServerAddresses());
    m_pMainWnd = m_dlg.get();
    m_hasMainWnd = true;
    // Boxes and prompts, from any thread, over the main dialog; its initialisation may already ask.
    skin::InstallMessageBoxPresenter(m_dlg.get());
    media::SetTextPromptPresenter(ShowCardTextPrompt);

    // Modal from the start, as its run (exec) keeps it; showing it runs its initialisation.
    m_dlg->setWindowModality(Qt::ApplicationModal);
    m_dlg->show();
    // Known since the settings were loaded; said over the window once it is up.
    QMetaObject::invokeMethod(
        m_dlg.get(), [] { TellWhenSettingsCannotBeSaved(); }, Qt::QueuedConnection);

    StartJobs(*m_dlg);
    return m_dlg.get();
}

void CMainApp::Finish(int result)
{
    if (!m_dlg)
        return;
    // Only an OK end saves (QDialog::Accepted is 1 = IDOK; Rejected is 0).
    if (result == QDialog::Accepted)
        SaveSettings();
    UnwireServices();
    m_hasMainWnd = false;
    m_pMainWnd = nullptr;
    m_dlg.reset();
}
