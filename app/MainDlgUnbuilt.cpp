// Commands whose feature this build lacks: each says so in the status line instead of pretending to work.
#include "app/MainDlg.h"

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
