// ADD MEDIA's chooser over a folder of 20,000 songs, Ctrl+A then Open, in the program's own window (started as
// main() starts it) against a bare Qt program making one getOpenFileNames call on a folder of the same songs
// (bare_chooser, driven alike by ChooserDriver.h): the seconds from Return to the chooser gone (close_s), from
// Ctrl+A to every song selected (select_s), the longest time the event loop did not run from the click on ADD
// MEDIA to the chooser gone (longest_stall_s), and, for the program, from the chooser gone to a second after the
// PC list shows every song (stall_after_open_s). Once with songs dated a day back, once with songs made just
// before the chooser opens. Offscreen under `make bench` (Qt key events on the real dialog); under Xvfb with
// QT_QPA_PLATFORM=xcb the click and keys go through xdotool.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "app/MainApp.h"
#include "app/MainDlg.h"
#include "app/MainDlgIds.h"
#include "bench/chooser/ChooserDriver.h"
#include "bench/support/ProgramHome.h"
#include "bench/support/RunUntil.h"
#include "core/Settings.h"
#include "media/MediaLibrary.h"
#include "platform/DriveMap.h"
#include "skin/VXListView.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSongs = 20000;

using benchsupport::RunUntil;

// `count` small songs in `folder`; `daysOld` > 0 dates them that many days back.
void MakeSongs(const fs::path& folder, int count, int daysOld)
{
    fs::create_directories(folder);
    const std::string bytes(1024, 'm');
    const timespec back[2] = {{::time(nullptr) - daysOld * 86400L, 0}, {::time(nullptr) - daysOld * 86400L, 0}};
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "song %05d.mp3", i);
        const fs::path p = folder / name;
        std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (daysOld > 0)
            ::utimensat(AT_FDCWD, p.c_str(), back, 0);
    }
    ::sync();
}

// The bare program's figures over `folder`: name -> value, empty when it failed.
std::map<std::string, double> RunBare(const fs::path& folder)
{
    QProcess bare;
    bare.start(QCoreApplication::applicationDirPath() + "/helpers/bare_chooser",
               {QString::fromStdString(folder.string()), QString::number(kSongs)});
    std::map<std::string, double> out;
    if (!bare.waitForFinished(300000)) {
        bare.kill();
        bare.waitForFinished();
        return out;
    }
    if (bare.exitCode() != 0)
        return out;
    const QString line = QString::fromLocal8Bit(bare.readAllStandardOutput());
    QRegularExpression field(QStringLiteral("(\\w+)=([0-9.]+)"));
    for (auto it = field.globalMatch(line); it.hasNext();) {
        const auto m = it.next();
        out[m.captured(1).toStdString()] = m.captured(2).toDouble();
    }
    return out;
}

void BM_ChooserOf20000(benchmark::State& state)
{
    const bool madeNow = state.range(0) != 0;
    for (auto _ : state) {
        char tmpl[] = "/var/tmp/zvchooser.XXXXXX";
        const fs::path dir = ::mkdtemp(tmpl);
        platform::InstallDriveMap(std::make_shared<platform::DriveMap>(
            platform::DriveMap::Options{"/proc/self/mountinfo", "/sys", (dir / "drives.txt").string(), nullptr}));
        const fs::path ours = dir / "songs", bare = dir / "bare songs";
        if (!madeNow) {
            MakeSongs(ours, kSongs, 1);
            MakeSongs(bare, kSongs, 1);
        }
        double close = -1, stall = -1, after = -1, select = -1;
        bool shown = false, gaveUp = false;
        {
            CMainApp app;
            g_Settings.Set(settings::kWindowLeft, -1);
            g_Settings.Set(settings::kWindowTop, -1);
            g_Settings.Set(settings::kAddFilesFolder, ours.string() + "/");
            SaveSettings();
            CMainDlg* dlg = app.StartUp();
            if (!dlg) {
                state.SkipWithError("the window did not start");
                return;
            }
            RunUntil([&] { return !dlg->Media().FileListSlot().IsTaken(); }, 30);
            dlg->OnCommand(mainwin::IDC_TAB_MUSIC);
            RunUntil([] { return false; }, 0.5);
            if (madeNow)
                MakeSongs(ours, kSongs, 0);
            chooserbench::ChooserDriver driver(kSongs);
            dlg->OnCommand(mainwin::IDC_BROWSE);
            driver.Closed();
            gaveUp = driver.gaveUp;
            close = driver.closeSeconds;
            select = driver.selectSeconds;
            stall = driver.LongestGap();
            driver.ResetGaps();
            skin::CVXListView* list = dlg->List(mainwin::IDC_LIST_MUSIC_PC);
            shown = RunUntil([&] { return list->GetItemCount() == kSongs && !list->VisibleRowRects().empty(); }, 600);
            RunUntil([] { return false; }, 1.0);
            after = driver.LongestGap();
            dlg->CloseWindow();
            app.Finish(dlg->result());
        }
        if (madeNow)
            MakeSongs(bare, kSongs, 0);
        auto b = RunBare(bare);
        platform::InstallDriveMap(nullptr);
        fs::remove_all(dir);
        if (!shown || !b.count("close_s")) {
            state.SkipWithError(gaveUp ? "the chooser did not get through Ctrl+A and Open"
                                       : "the PC list did not show every song, or the bare chooser failed");
            return;
        }
        state.SetIterationTime(close);
        state.counters["close_s"] = close;
        state.counters["select_s"] = select;
        state.counters["longest_stall_s"] = stall;
        state.counters["stall_after_open_s"] = after;
        state.counters["bare_close_s"] = b["close_s"];
        state.counters["bare_select_s"] = b["select_s"];
        state.counters["bare_longest_stall_s"] = b["stall_s"];
        state.counters["ratio"] = close / std::max(b["close_s"], 1e-3);
    }
}
BENCHMARK(BM_ChooserOf20000)
    ->ArgName("made_now")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    const benchsupport::ProgramHome home;
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
