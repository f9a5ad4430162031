// A 30-second 640x480 clip converted to the console AVI through the converter (child process, pipe,
// progress parsing, temporary and rename) and by bare ffmpeg with the same arguments, alternately in
// one run. Whole-process wall time; the overhead counter is (converter - bare) / bare.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "convert/ConvertArgs.h"
#include "convert/ConverterProcess.h"
#include "convert/VideoConverter.h"
#include "platform/ChildProcess.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the progress value and drops status texts, modes and repaints, so no window is needed.
// Progress hands out a reference to the member, so the host has to outlive the conversions that
// use it.
class QuietHost : public convert::IConvertHost {
public:
    std::atomic<float> progress{0};
    std::atomic<float>& Progress() override { return progress; }
    void SetStatusText(const std::string&) override {}
    void SetProgressMode(int) override {}
    void RepaintStatus() override {}
};

struct Setup {
    std::filesystem::path dir;
    std::string ffmpeg;
    std::string clip;
    // Makes the input once, in a fresh temporary folder, and waits for ffmpeg so that the clip is
    // complete before a timed run reads it.
    Setup()
    {
        char tmpl[] = "/tmp/zvbench.XXXXXX";
        dir = ::mkdtemp(tmpl);
        ffmpeg = convert::ConverterRunner::FindConverter("");
        clip = (dir / "clip.avi").string();
        platform::ChildProcess make;
        // The source is synthetic: 30 s at 25 frames per second gives 750 frames, with a sine tone
        // that -ac 2 turns into stereo.
        make.Start(ffmpeg,
                   {"-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=640x480:rate=25:duration=30",
                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=30", "-ac", "2", "-c:v",
                    "mpeg4", "-c:a", "libmp3lame", clip},
                   platform::ChildProcess::NoPipes);
        make.WaitForExit(std::chrono::milliseconds(-1));
    }
    ~Setup() { std::filesystem::remove_all(dir); }
};

// Built on the first call, before the timing loop; the folder is removed when the static is
// destroyed at program exit.
Setup& Shared()
{
    static Setup s;
    return s;
}

// Trim length and trim end are both 30, matching the clip's 30 seconds, and the picture size,
// sample rate and channels match the clip as well.
convert::VideoEncodeSettings Settings(const std::string& clip)
{
    convert::VideoEncodeSettings r;
    r.m_szSource = clip;
    r.m_i64TrimLength = 30;
    r.m_i64TrimEnd = 30;
    r.m_iQuality = 3;
    r.m_iWidth = 640;
    r.m_iHeight = 480;
    r.m_iSampleRate = 44100;
    r.m_iChannels = 2;
    return r;
}

// The time is taken before the outcome is looked at, so printing a failure does not count towards
// it.
double ThroughConverter(convert::VideoConverter& conv, const convert::VideoEncodeSettings& r)
{
    const auto t0 = Clock::now();
    const convert::ConvertOutcome out = conv.ConvertVideo(r, convert::kConvertShowStatus, nullptr, {});
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (out.code != convert::kConvertOk)
        std::fprintf(stderr, "conversion failed: %d\n", out.code);
    return s;
}

// The clock starts before the child does, so process start-up counts here as it does for the
// converter.
double Bare(const std::string& ffmpeg, const std::vector<std::string>& args)
{
    const auto t0 = Clock::now();
    platform::ChildProcess child;
    child.Start(ffmpeg, args, platform::ChildProcess::NoPipes);
    child.WaitForExit(std::chrono::milliseconds(-1));
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_ConverterVersusBareFfmpeg(benchmark::State& state)
{
    Setup& s = Shared();
    QuietHost host;
    convert::ConverterRunner runner(s.ffmpeg);
    convert::VideoConverter conv(runner, host, (s.dir / "data").string(), "");
    const convert::VideoEncodeSettings r = Settings(s.clip);
    const auto plan = convert::PlanParts(r, false);
    // Built from the same settings as the converter's run, using the first planned part, so both
    // sides encode alike. Only the output differs: bare.avi lies beside the converter's data
    // folder.
    const std::vector<std::string> bareArgs =
        convert::BuildConvertArgs(r, plan[0], convert::MakeVideoTitle(s.clip), "", (s.dir / "bare.avi").string());
    double ours = 0, bare = 0;
    for (auto _ : state) {
        const double a = ThroughConverter(conv, r);
        const double b = Bare(s.ffmpeg, bareArgs);
        ours += a;
        bare += b;
        // The reported time is that of the pair, converter plus bare run; the separate means are
        // in the counters.
        state.SetIterationTime(a + b);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["converter_s"] = ours / n;
    state.counters["bare_ffmpeg_s"] = bare / n;
    // Both totals cover the same number of runs, so they compare without dividing by n: 44 s
    // against 40 s gives 10. A negative value means the converter was faster.
    state.counters["overhead_pct"] = (ours - bare) / bare * 100.0;
}

}  // namespace

// Four fixed iterations make eight conversions, four each way.
BENCHMARK(BM_ConverterVersusBareFfmpeg)->Iterations(4)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
