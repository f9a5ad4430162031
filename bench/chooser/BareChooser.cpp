// A bare Qt program making the one open-file call over a folder, driven like a user (ChooserDriver.h): the
// figures the program's chooser is set against. Usage: bare_chooser FOLDER FILES [as-program]; with
// "as-program" the call gets what ADD MEDIA passes (a shown parent window, the start folder with a trailing
// '/', the filter "All Files (*)"). Prints one line of figures.
#include <QApplication>
#include <QDialog>
#include <QFileDialog>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/chooser/ChooserDriver.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bare_chooser FOLDER FILES [as-program]\n");
        return 2;
    }
    const bool asProgram = argc > 3 && std::strcmp(argv[3], "as-program") == 0;
    QDialog parent;
    if (asProgram) {
        parent.resize(780, 570);
        parent.show();
    }
    chooserbench::ChooserDriver driver(std::atoi(argv[2]));
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QStringList chosen =
        asProgram ? QFileDialog::getOpenFileNames(&parent, QString(), folder + "/", QStringLiteral("All Files (*)"))
                  : QFileDialog::getOpenFileNames(nullptr, QString(), folder);
    driver.Closed();
    const double stall = driver.LongestGap();
    std::printf("shown_s=%.3f select_s=%.3f close_s=%.3f stall_s=%.3f chosen=%lld\n", driver.shownSeconds,
                driver.selectSeconds, driver.closeSeconds, stall, static_cast<long long>(chosen.size()));
    return chosen.isEmpty() || driver.gaveUp ? 1 : 0;
}
