/*
 * Hands out the main dialog as a plain QDialog owned by the caller.
 */
#include "app/MainDlgFactory.h"

#include "app/MainDlg.h"

std::unique_ptr<QDialog> CreateMainDialog(const net::ServerAddresses& server)
{
    return std::make_unique<CMainDlg>(server);
}
