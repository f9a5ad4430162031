#include <QApplication>

#include <clocale>

#include "app/MainApp.h"
#include "core/SystemHelpers.h"
#include "net/HttpCommon.h"
#include "net/RemoteImageCache.h"
#include "skin/ListModel.h"

int main(int argc, char** argv)
{
    // The X11 platform unless the user chose another (Qt would pick Wayland first).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication qapp(argc, argv);
    // At once, before any thread starts: QApplication set LC_ALL from the environment, and every
    // number we print or parse uses '.'.
    std::setlocale(LC_NUMERIC, "C");
    // The main dialog ends only through its close sequence, not when its last window hides.
    qapp.setQuitOnLastWindowClosed(false);

    // Process-wide library start-up, before any thread.
    net::NetGlobalInit();
    net::RegisterNetJobs();
    skin::SetDateOrderSource([] { return IsMonthFirstDate(); });

    CMainApp app;
    return app.InitInstance();
}
