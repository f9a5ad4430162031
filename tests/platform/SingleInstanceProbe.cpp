// A second process for the single-copy tests: prints "first" or "second"; the first prints "raised"
// for each raise it receives and ends when its standard input closes.
#include <QCoreApplication>
#include <QSocketNotifier>

#include <unistd.h>

#include <cstdio>

#include "platform/SingleInstance.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    platform::SingleInstance single;
    if (single.IsAlreadyRunning()) {
        std::printf("second\n");
        return 0;
    }
    std::printf("first\n");
    std::fflush(stdout);
    QObject::connect(&single, &platform::SingleInstance::raiseRequested, [] {
        std::printf("raised\n");
        std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char c;
        if (::read(STDIN_FILENO, &c, 1) <= 0)
            app.quit();
    });
    return app.exec();
}
