#include "app/MainDlgFactory.h"

#include "app/MainDlg.h"

std::unique_ptr<QDialog> CreateMainDialog() { return std::make_unique<CMainDlg>(); }
