#include "app/MainDlgFactory.h"

// Until the main dialog exists, an empty window stands in for it: closing it ends the program without
// saving the settings (not an OK end).
std::unique_ptr<QDialog> CreateMainDialog()
{
    auto dlg = std::make_unique<QDialog>();
    dlg->setWindowTitle(QStringLiteral("zelvora"));
    dlg->resize(640, 480);
    return dlg;
}
