// Commands whose feature this build lacks: each says so in the status line instead of pretending to work.
#include "app/MainDlg.h"

void CMainDlg::OnNewFolderGroup() { NotAvailable(); }
void CMainDlg::OnRenameCardItem() { NotAvailable(); }
void CMainDlg::OnDeleteCardItem() { NotAvailable(); }
void CMainDlg::OnOpenCardGroup() { NotAvailable(); }
void CMainDlg::OnAspectCinema() { NotAvailable(); }
void CMainDlg::OnToggleAdvancedPanel() { NotAvailable(); }
void CMainDlg::OnPanelPage0() { NotAvailable(); }
void CMainDlg::OnPanelPage1() { NotAvailable(); }
void CMainDlg::OnPanelPage2() { NotAvailable(); }
void CMainDlg::OnPanelPage3() { NotAvailable(); }
void CMainDlg::OnScreenAspect() { NotAvailable(); }
void CMainDlg::OnPickFrameRate() { NotAvailable(); }
void CMainDlg::OnPickAudioFormat() { NotAvailable(); }
void CMainDlg::OnPickPictureSize() { NotAvailable(); }
void CMainDlg::OnEstimateSize() { NotAvailable(); }
void CMainDlg::OnBatchMode() { NotAvailable(); }
bool CMainDlg::HasBatchMode() const { return false; }
void CMainDlg::OnPlacementArrow(int) { NotAvailable(); }
void CMainDlg::OnTrimSpinner(int) { NotAvailable(); }
