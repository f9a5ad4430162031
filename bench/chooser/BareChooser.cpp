// A bare Qt program making the one open-file call over a folder, driven like a user (ChooserDriver.h): the
// figures the program's chooser is set against. Usage: bare_chooser FOLDER FILES. Prints one line of figures.
#include <QApplication>
#include <QFileDialog>

#include <cstdio>
#include <cstdlib>

#include "bench/chooser/ChooserDriver.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bare_chooser FOLDER FILES\n");
        return 2;
    }
    chooserbench::ChooserDriver driver(std::atoi(argv[2]));
    const QStringList chosen = QFileDialog::getOpenFileNames(nullptr, QString(), QString::fromLocal8Bit(argv[1]));
    driver.Closed();
    const double stall = driver.LongestGap();
    std::printf("shown_s=%.3f select_s=%.3f close_s=%.3f stall_s=%.3f chosen=%lld\n", driver.shownSeconds,
                driver.selectSeconds, driver.closeSeconds, stall, static_cast<long long>(chosen.size()));
    return chosen.isEmpty() ? 1 : 0;
}
