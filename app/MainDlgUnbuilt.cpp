// Commands whose feature this build lacks: each says so in the status line instead of pretending to work.
#include "app/MainDlg.h"

void CMainDlg::OnNewFolderGroup() { NotAvailable(); }
void CMainDlg::OnRenameCardItem() { NotAvailable(); }
void CMainDlg::OnDeleteCardItem() { NotAvailable(); }
void CMainDlg::OnOpenCardGroup() { NotAvailable(); }
