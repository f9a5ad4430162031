#include <QApplication>

#include "trellow/Trellow.h"

int main(int argc, char** argv)
{
    // The X11 platform unless the user chose another (Qt would pick Wayland first).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setApplicationName("trellow");
    QApplication::setApplicationVersion("1.0.0.1");
    return trellow::Run();
}
