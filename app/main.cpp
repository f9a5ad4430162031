#include <QApplication>

#include <clocale>

#include "app/MainApp.h"

int main(int argc, char** argv)
{
    // The X11 platform unless the user chose another (Qt would pick Wayland first).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication qapp(argc, argv);
    // At once, before any thread starts: QApplication set LC_ALL from the environment, and every
    // number we print or parse uses '.'.
    std::setlocale(LC_NUMERIC, "C");

    // Everything else the program needs is wired by the application object's start-up.
    CMainApp app;
    return app.InitInstance();
}
