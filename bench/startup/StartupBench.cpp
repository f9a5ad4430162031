// Start-up to the first painted main window, as a whole process: the program is started with a fresh
// HOME (first run, no settings file) and with ZV_STARTUP_BENCH_QUIT set, which makes it end right after
// its first paint (the time includes the process's exit). The platform is the caller's QT_QPA_PLATFORM
// (offscreen under `make bench`; xcb under xvfb-run measures the X11 path).
// IdleCpu10s starts it the same way without the quit and, once it has settled for 3 s, counts the CPU
// seconds (user and system, all threads) it uses in 10 seconds left alone.
#include <benchmark/benchmark.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

const QString kExe = QStringLiteral(ZV_BUILD_DIR "/zelvora");

// A first run's surroundings in `home`.
QProcessEnvironment FreshEnvironment(const QTemporaryDir& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_CACHE_HOME", home.path() + "/cache");
    if (!env.contains("QT_QPA_PLATFORM"))
        env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

// User plus system CPU seconds of a running process; negative when it has gone.
double CpuSeconds(qint64 pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return -1;
    // Fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stod(field);
        if (i == 15)
            stime = std::stod(field);
    }
    return (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void StartupToFirstPaint(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir home;
        QProcessEnvironment env = FreshEnvironment(home);
        env.insert("ZV_STARTUP_BENCH_QUIT", "1");
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        state.ResumeTiming();
        p.start(kExe, {});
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

void IdleCpu10s(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir home;
        QProcess p;
        p.setProcessEnvironment(FreshEnvironment(home));
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(kExe, {});
        if (!p.waitForStarted(10000)) {
            state.SkipWithError("the program did not start");
            break;
        }
        QThread::sleep(3);
        const double before = CpuSeconds(p.processId());
        QThread::sleep(10);
        const double after = CpuSeconds(p.processId());
        p.kill();
        p.waitForFinished(5000);
        if (before < 0 || after < 0) {
            state.SkipWithError("the program ended by itself");
            break;
        }
        state.SetIterationTime(10);
        state.counters["cpu_s"] = after - before;
    }
}
BENCHMARK(IdleCpu10s)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
