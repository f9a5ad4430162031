// Command handlers of features that other parts of the program build. Until a feature exists its command
// says so in the status line instead of pretending to work; the feature's own file replaces the entry here.
#include "app/MainDlg.h"

void CMainDlg::OnOptions() { NotAvailable(); }
void CMainDlg::OnQualityLevel0() { NotAvailable(); }
void CMainDlg::OnQualityLevel1() { NotAvailable(); }
void CMainDlg::OnQualityLevel2() { NotAvailable(); }
void CMainDlg::OnQualityLevel3() { NotAvailable(); }
void CMainDlg::OnQualityLevel4() { NotAvailable(); }
void CMainDlg::OnQualityLevel5() { NotAvailable(); }
void CMainDlg::OnDownloadToPcToggle() { NotAvailable(); }
void CMainDlg::OnDownloadToCardToggle() { NotAvailable(); }
void CMainDlg::OnUploadSaves() { NotAvailable(); }
void CMainDlg::ReadAudioCd()
{
    ShowStatusMessage("Reading audio CDs is not available in this build.", 10);
    RepaintStatus();
}
void CMainDlg::OnSection1() { NotAvailable(); }
void CMainDlg::OnSection2() { NotAvailable(); }
void CMainDlg::OnSection3() { NotAvailable(); }
void CMainDlg::OnFolderGroupOrBatchStart() { NotAvailable(); }
void CMainDlg::OnMenuRename() { NotAvailable(); }
void CMainDlg::OnMenuDelete() { NotAvailable(); }
void CMainDlg::OnMenuNewGroup() { NotAvailable(); }
void CMainDlg::OnMenuOpenGroup() { NotAvailable(); }
void CMainDlg::OnOption1055() { NotAvailable(); }
void CMainDlg::OnVideoPanelButton() { NotAvailable(); }
void CMainDlg::OnPanelPage0() { NotAvailable(); }
void CMainDlg::OnPanelPage1() { NotAvailable(); }
void CMainDlg::OnPanelPage2() { NotAvailable(); }
void CMainDlg::OnPanelPage3() { NotAvailable(); }
void CMainDlg::OnPanelPageFrame() { NotAvailable(); }
void CMainDlg::OnFrameRateChooser() { NotAvailable(); }
void CMainDlg::OnAudioChooser() { NotAvailable(); }
void CMainDlg::OnPictureSizeChooser() { NotAvailable(); }
void CMainDlg::OnEstimateSize() { NotAvailable(); }
void CMainDlg::OnBatchMode() { NotAvailable(); }
bool CMainDlg::HasBatchMode() const { return false; }
void CMainDlg::OnRipFolderButton() { NotAvailable(); }
void CMainDlg::OnMp3OptionToggle() { NotAvailable(); }
void CMainDlg::OnPictureAdjust(int) { NotAvailable(); }
void CMainDlg::OnTrimSpinner(int) { NotAvailable(); }
