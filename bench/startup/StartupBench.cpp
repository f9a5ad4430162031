// Start-up to the first painted main window, as a whole process: the program is started with a fresh
// HOME (first run, no settings file) and with ZV_STARTUP_BENCH_QUIT set, which makes it end right after
// its first paint (the time includes the process's exit). The platform is the caller's QT_QPA_PLATFORM
// (offscreen under `make bench`; xcb under xvfb-run measures the X11 path).
#include <benchmark/benchmark.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

void StartupToFirstPaint(benchmark::State& state)
{
    const QString exe = QStringLiteral(ZV_BUILD_DIR "/zelvora");
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("XDG_CACHE_HOME", home.path() + "/cache");
        env.insert("ZV_STARTUP_BENCH_QUIT", "1");
        if (!env.contains("QT_QPA_PLATFORM"))
            env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        state.ResumeTiming();
        p.start(exe, {});
        const bool ok = p.waitForStarted(10000) && p.waitForFinished(30000);
        if (!ok || p.exitStatus() != QProcess::NormalExit) {
            state.SkipWithError("the program did not start and end");
            p.kill();
            p.waitForFinished(2000);
            break;
        }
    }
}
BENCHMARK(StartupToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
