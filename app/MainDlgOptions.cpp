// The options dialog as the main window runs it, and the option buttons of the main window: quality
// levels and picture copy modes, the download destinations of online saves, the MP3 folder and VBR switch.
#include "app/MainDlg.h"
#include "app/pages/SavesPage.h"
#include "app/MainDlgIds.h"
#include "app/OptionsDlg.h"
#include "app/ServerConfig.h"
#include "core/Settings.h"
#include "media/RemovableMemory.h"
#include "net/ServerSettings.h"
#include "net/XMLRequest.h"
#include "platform/MessageBox.h"
#include "platform/PostedMessage.h"
#include "skin/SkinButton.h"
#include "skin/WidgetHelpers.h"

using namespace mainwin;

// Remembers the settings that affect the listings, runs the dialog, then compares them to decide
// what has to be listed again.
void CMainDlg::OnOptions()
{
    // One dialog at a time.
    if (++m_iOptionsBusy != 1) {
        // A nested call takes back its own count and leaves the outer one at 1. Each way out of
        // this function has to do the same, or the dialog could not be opened again.
        --m_iOptionsBusy;
        return;
    }
    const int region = g_Settings.Get(settings::kRegionFilter);
    const std::string savesFolder = g_Settings.Get(settings::kPCSavesFolder);
    const WebPages pages = LoadWebPages();
    COptionsDlg::Links links;
    links.hasServer = HasServer();
    links.loadServerSettings = [this](std::string& text) { return m_pServerSettings->LoadServerSettings(text); };
    links.open = [](const std::string& url) { return OpenWebPage(url); };
    links.signUpPage = pages.signUp;
    links.homePage = pages.home;
    int result = 0;
    {
        // The inner block destroys the dialog before anything below runs; only its result is
        // carried out.
        COptionsDlg dlg(this, &m_XMLRequest, std::move(links));
        result = dlg.DoModal();
    }
    // If the window began closing while the dialog was open, the refreshes and saves below are
    // skipped, but the count is still given back.
    if (m_bClosing) {
        --m_iOptionsBusy;
        return;
    }
    const bool regionChanged = g_Settings.Get(settings::kRegionFilter) != region;
    const int tab = m_iCurrentTab;
    // A changed region affects the online, card and PC saves pages. A changed saves folder matters
    // only to the PC saves page, so only that test includes it.
    if ((tab == kTabOnline || tab == kTabCardSaves) && regionChanged)
        RefreshCurrentTab();
    else if (tab == kTabPcSaves && (regionChanged || g_Settings.Get(settings::kPCSavesFolder) != savesFolder))
        SavesPage().RequestPcSavesListing();
    ShowTabPage();
    // The CD page's Destination shows the rip folder the rips now use.
    UpdateRipFolderButton();
    RefreshCardView();
    UpdateCardStatusText();
    update();
    SaveWindowPlacement();
    SaveSettings();
    std::string version;
    if (m_XMLRequest.GetValue("PRO_VERSION", version) && !version.empty())
        ShowNewVersionNotice(false);
    --m_iOptionsBusy;
    // The check runs after the dialog has gone, never inside its run.
    if (result == COptionsDlg::kCheckRequested)
        platform::PostMessageTo(this, WM_CHECK_UPDATE, 0, 1);
}

// ---- quality buttons ----------------------------------------------------------------------------------

void CMainDlg::SetQualityLevel(int level, bool always)
{
    // Converter jobs read the flags meanwhile; they are not changed under a running job.
    if (m_BusyJobSlot.IsTaken())
        return;
    // The level occupies the low four bits of the video flags and the other bits are kept: flags
    // 0x23 with level 4 become 0x24.
    const int flags = g_Settings.Get(settings::kVideoFlags);
    // Choosing the current level again normally does nothing. With always set, as OnQualityLevel2
    // does, the setting is written and the buttons are refreshed anyway.
    if (!always && (flags & 0xF) == level)
        return;
    g_Settings.Set(settings::kVideoFlags, (flags & ~0xF) | level);
    UpdateOptionButtons();
    InvalidateQualityArea();
}

void CMainDlg::SetImageCopyMode(int mode)
{
    if (g_Settings.Get(settings::kImageCopyMode) == mode)
        return;
    g_Settings.Set(settings::kImageCopyMode, mode);
    UpdateOptionButtons();
    InvalidateQualityArea();
}

void CMainDlg::OnQualityLevel0() { SetQualityLevel(0, false); }

// Buttons 1 to 4 serve two settings. On the pictures page they choose copy mode 0 to 3, one below
// the button's number; elsewhere they choose the video level of the same number.
void CMainDlg::OnQualityLevel1()
{
    if (m_iCurrentTab == kTabImages)
        SetImageCopyMode(0);
    else
        SetQualityLevel(1, false);
}

void CMainDlg::OnQualityLevel2()
{
    if (m_iCurrentTab == kTabImages)
        SetImageCopyMode(1);
    else
        SetQualityLevel(2, true);
}

void CMainDlg::OnQualityLevel3()
{
    if (m_iCurrentTab == kTabImages)
        SetImageCopyMode(2);
    else
        SetQualityLevel(3, false);
}

void CMainDlg::OnQualityLevel4()
{
    if (m_iCurrentTab == kTabImages)
        SetImageCopyMode(3);
    else
        SetQualityLevel(4, false);
}

void CMainDlg::OnQualityLevel5() { SetQualityLevel(5, false); }

void CMainDlg::InvalidateQualityArea()
{
    QRect r(Button(IDC_QUALITY_LEVEL0)->mapTo(this, QPoint(0, 0)), Button(IDC_QUALITY_LEVEL0)->size());
    // The repainted area is larger than the button: 17 pixels up, 100 to the right and 20 down. A
    // 60 x 20 button at (50, 300) gives a 160 x 57 area starting at (50, 283).
    update(r.adjusted(0, -17, 100, 20));
}

// ---- download destinations ----------------------------------------------------------------------------

void CMainDlg::ToggleDownloadDestination(skin::CSkinButton* button, int bit, bool needsCard)
{
    // A running job blocks both toggles. The card toggle also needs a ready card, while the PC
    // toggle works without one.
    if (m_BusyJobSlot.IsTaken() || (needsCard && !m_RemovableMemory.IsReady()))
        return;
    const int flags = g_Settings.Get(settings::kSaveDestinations);
    // Forced state 3 is the pressed look and decides the direction. Face and bit change together:
    // with flags 3 (PC 2 plus card 1), releasing the PC button leaves 1.
    if (button->GetForcedState() == 3) {
        g_Settings.Set(settings::kSaveDestinations, flags & ~bit);
        button->SetForcedState(0);
    } else {
        g_Settings.Set(settings::kSaveDestinations, flags | bit);
        button->SetForcedState(3);
    }
    // Runs after the face has changed, because the button rules take the pressed state of the two
    // destinations as input.
    UpdateButtons();
    SaveSettings();
}

void CMainDlg::OnDownloadToPcToggle() { ToggleDownloadDestination(Button(IDC_DOWNLOAD_TO_PC), 2, false); }
void CMainDlg::OnDownloadToCardToggle() { ToggleDownloadDestination(Button(IDC_DOWNLOAD_TO_CARD), 1, true); }

// ---- CD page ------------------------------------------------------------------------------------------

void CMainDlg::OnRipFolderButton()
{
    std::string folder;
    if (BrowseForFolder(this, folder, nullptr, 1) == 1 && !folder.empty()) {
        // A folder beyond the limit is refused with a message and the old one stays. Otherwise
        // settings are saved only if the folder differs and Set accepted it.
        if (folder.size() > static_cast<std::size_t>(COptionsDlg::kBrowseLimit))
            platform::ShowMessageBox(FolderTooLongText(folder, COptionsDlg::kBrowseLimit));
        else if (folder != g_Settings.Get(settings::kMp3Folder) && g_Settings.Set(settings::kMp3Folder, folder))
            SaveSettings();
    }
    UpdateRipFolderButton();
    update(Button(IDC_RIP_FOLDER)->geometry().adjusted(-100, -20, 100, 20));
}

void CMainDlg::OnMp3OptionToggle()
{
    const int options = g_Settings.Get(settings::kMp3Options);
    // The button's user value is the switch and bit 0 of the options follows it, with the other
    // bits kept: 5 becomes 4 when switched off, and 4 becomes 5 when switched on.
    if (Button(IDC_MP3_OPTION)->GetUserValue()) {
        Button(IDC_MP3_OPTION)->SetUserValue(0);
        // The normal and pressed faces trade places between the two states: off is 909 and pressed
        // 915, on is 915 and pressed 909.
        Button(IDC_MP3_OPTION)->SetBitmaps(909, 914, 915, 912);
        g_Settings.Set(settings::kMp3Options, options & ~1);
    } else {
        Button(IDC_MP3_OPTION)->SetUserValue(1);
        Button(IDC_MP3_OPTION)->SetBitmaps(915, 913, 909, 911);
        g_Settings.Set(settings::kMp3Options, options | 1);
    }
    Button(IDC_MP3_OPTION)->update();
    update(Button(IDC_MP3_OPTION)->geometry());
}
