// The update check on the main dialog: the question, the version query, the update dialog, and the start
// of the upgrade program once it is written.
#include <fcntl.h>
#include <unistd.h>

#include <QProcess>

#include <cstdio>

#include "app/MainDlg.h"
#include "app/ServerConfig.h"
#include "app/UpdateCheckDlg.h"
#include "net/UpdateCheck.h"
#include "net/XMLRequest.h"
#include "platform/FdIo.h"
#include "platform/MessageBox.h"
#include "platform/ProcessGlobals.h"
#include "platform/StaleTemps.h"
#include "res/strings/StringTable.h"
#include "saves/UpgradePackage.h"

namespace {

std::string FormatVersion(int stringId, int version)
{
    const std::string format = res::LoadString(stringId);
    const int n = std::snprintf(nullptr, 0, format.c_str(), version / 100.0);
    std::string text(static_cast<std::size_t>(std::max(n, 0)) + 1, '\0');
    std::snprintf(text.data(), text.size(), format.c_str(), version / 100.0);
    text.resize(static_cast<std::size_t>(std::max(n, 0)));
    return text;
}

// The program folder takes new files: a probe file is made there and removed again.
bool ProgramFolderWritable(const std::string& folder)
{
    // Named as the upgrade's own temporaries: one a killed run left goes at the next start.
    std::string probe;
    const int fd = platform::CreateTempIn(folder, platform::kUpgradeTemp.prefix, "", 0600, probe);
    if (fd < 0)
        return false;
    ::unlink(probe.c_str());
    ::close(fd);
    return true;
}

}  // namespace

void CMainDlg::OnCheckUpdate(intptr_t lParam)
{
    // One check at a time: the waits below process events, so a second request can arrive meanwhile.
    if (m_bCheckingUpdate || m_bClosing)
        return;
    m_bCheckingUpdate = true;
    const bool ask = lParam == 0;
    // Without a server there is nothing to ask: the first run stays quiet, the button says why.
    if (!HasServer()) {
        if (!ask)
            platform::ShowMessageBox(
                "There is no update server set up, so the program cannot check for a new "
                "version.");
        m_bCheckingUpdate = false;
        return;
    }
    const bool go = !ask || platform::ShowMessageBox(res::LoadString(res::IDS_ASK_CHECK_UPDATE),
                                                     platform::MB_YESNO) == platform::IDYES;
    if (go && CheckForUpdate() && RunUpgrade()) {
        // Closed after this handler, through the normal close handling.
        QMetaObject::invokeMethod(
            this, [this] { CloseWindow(); }, Qt::QueuedConnection);
    }
    m_bCheckingUpdate = false;
}

bool CMainDlg::CheckForUpdate()
{
    m_bUpgradeReady = false;
    // The settings page, loaded unless it is; events are processed while it loads.
    std::string outText;
    if (m_pServerSettings->LoadServerSettings(outText) != 0) {
        platform::ShowMessageBox(outText);
        return false;
    }
    const std::string page = m_pServerSettings->SettingsPageUrl();
    const int version = net::GetLatestVersion(m_XMLRequest, page, nullptr, false);
    if (version <= 0)
        return false;
    if (version <= net::kOwnVersion) {
        platform::ShowMessageBox(res::LoadString(res::IDS_NO_UPDATES));
        return false;
    }
    if (platform::ShowMessageBox(FormatVersion(116, version), platform::MB_YESNO) != platform::IDYES)
        return false;
    const std::string folder = g_szAppFolder;
    if (!ProgramFolderWritable(folder)) {
        char text[2048];
        std::snprintf(text, sizeof text, res::LoadString(res::IDS_UPGRADE_NEEDS_ADMIN).c_str(), folder.c_str());
        platform::ShowMessageBox(text);
        return false;
    }
    if (!ConfirmExit())
        return false;
    CUpdateCheckDlg dlg(this, 0, &m_XMLRequest, UpdateCheckSetup{page, folder, LoadUpgradeKey()});
    dlg.DoModal();
    m_bUpgradeReady = dlg.DownloadState() == 0;
    return m_bUpgradeReady;
}

bool CMainDlg::RunUpgrade()
{
    if (!m_bUpgradeReady)
        return false;
    m_bUpgradeReady = false;
    const QString folder = QString::fromStdString(g_szAppFolder);
    const QString program = folder + "/" + saves::kUpgradeFileName;
    if (QProcess::startDetached(program, {}, folder))
        return true;
    saves::DeleteUpgradeProgram(g_szAppFolder);
    platform::ShowMessageBox("The upgrade program could not be started:\n" + program.toStdString());
    return false;
}

void CMainDlg::ShowNewVersionNotice(bool quiet)
{
    const int version = net::GetLatestVersion(m_XMLRequest, m_pServerSettings->SettingsPageUrl(), nullptr, quiet);
    if (version > net::kOwnVersion)
        ShowStatusMessage(FormatVersion(178, version), 100);
}

bool CMainDlg::DeleteUpgradeExe() { return saves::DeleteUpgradeProgram(g_szAppFolder); }
