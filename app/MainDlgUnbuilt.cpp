// Commands whose feature this build lacks: each says so in the status line instead of pretending to work.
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
void CMainDlg::OnNewFolderGroup() { NotAvailable(); }
void CMainDlg::OnRenameCardItem() { NotAvailable(); }
void CMainDlg::OnDeleteCardItem() { NotAvailable(); }
void CMainDlg::OnOpenCardGroup() { NotAvailable(); }
void CMainDlg::OnRipFolderButton() { NotAvailable(); }
void CMainDlg::OnMp3OptionToggle() { NotAvailable(); }
