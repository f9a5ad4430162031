// DVD job and size estimate.
// BM_DvdJobVersusBareFfmpeg: a 60-second PAL title (authored with dvdauthor) converted to a console AVI on the
// PC through the DVD job (probes, first pass, join, second pass with its thumbnail) and by bare ffmpeg runs
// with the same arguments on the same VOB (first pass, cat, second pass, the thumbnail frame), alternately.
// BM_SizeEstimate/<clip>: the estimate of a 60-second clip (still picture, talking head, fast motion) against
// the size of its real conversion; the counter error_pct is (estimate - real) / real.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "convert/ConvertArgs.h"
#include "convert/ConverterProcess.h"
#include "convert/DvdConvertHost.h"
#include "convert/DvdJob.h"
#include "convert/DvdTitles.h"
#include "convert/SizeEstimate.h"
#include "convert/VideoConverter.h"
#include "platform/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Measures the DVD job's speed against plain ffmpeg processes, and how close the size estimate
// comes to a real conversion. Both benchmarks draw on one lazily built Setup, whose temporary
// folder holds the disc, the clips and the outputs. Each times its work with its own clock and
// hands the seconds to the library, so preparation and clean-up stay out of the figures. The
// comparison itself is in the counters.
class QuietHost : public convert::IConvertHost {
public:
    std::atomic<float> progress{0};
    std::atomic<float>& Progress() override { return progress; }
    void SetStatusText(const std::string&) override {}
    void SetProgressMode(int) override {}
    void RepaintStatus() override {}
};

// Gives the wall time of one child process. The clock starts before the child is launched, so the
// cost of starting the process counts as well.
double Run(const std::string& program, const std::vector<std::string>& args)
{
    const auto t0 = Clock::now();
    platform::ChildProcess child;
    child.Start(program, args, platform::ChildProcess::NoPipes);
    child.WaitForExit(std::chrono::milliseconds(-1));
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Owns the temporary folder. The disc has to be authored in order: the MPEG first, then the title
// set made from it, then the disc's table of contents.
struct Setup {
    fs::path dir;
    std::string ffmpeg;
    std::string ifo;
    Setup()
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/zvbench.XXXXXX";
        dir = ::mkdtemp(tmpl);
        ffmpeg = convert::ConverterRunner::FindConverter("");
        const std::string mpg = (dir / "t.mpg").string();
        // 60 seconds at 25 frames a second make 1,500 frames. The pal-dvd target picks the codecs,
        // rates and packet layout that dvdauthor needs in its input.
        Run(ffmpeg,
            {"-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=duration=60:size=720x576:rate=25", "-f",
             "lavfi", "-i", "sine=duration=60", "-target", "pal-dvd", mpg});
        ::setenv("VIDEO_FORMAT", "PAL", 1);
        const std::string disc = (dir / "disc").string();
        Run("/usr/bin/dvdauthor", {"-o", disc, "-t", mpg});
        // With -T dvdauthor writes the disc's main menu files from the title sets already there,
        // so it has to follow the run that adds the title.
        Run("/usr/bin/dvdauthor", {"-o", disc, "-T"});
        ifo = disc + "/VIDEO_TS/VTS_01_0.IFO";
    }
    ~Setup() { fs::remove_all(dir); }
};

Setup& Shared()
{
    // Built on the first call and kept until the program ends, so the disc is authored once
    // however often the benchmarks are entered. Both call this before their timed loops.
    static Setup s;
    return s;
}

void BM_DvdJobVersusBareFfmpeg(benchmark::State& state)
{
    Setup& s = Shared();
    // Declared before the runner and the converter, so it is destroyed after the converter that is
    // handed it.
    QuietHost host;
    convert::ConverterRunner runner(s.ffmpeg);
    const std::string data = (s.dir / "data").string();
    fs::create_directories(data);
    convert::VideoConverter conv(runner, host, data, "");
    const std::string vob = convert::GetDvdVobPath(s.ifo, 1);
    // The bare side's arguments: the job's first pass, and its second pass as filled for the joined file.
    const std::string bareDir = (s.dir / "bare").string();
    fs::create_directories(bareDir);
    const std::string piece = bareDir + "/0.vob", bareOut = bareDir + "/dvd.avi";
    // An untimed first pass, run ahead of the loop because the second pass's settings are filled
    // for the file it writes.
    Run(s.ffmpeg, convert::BuildDvdPassArgs(vob, piece));
    convert::VideoEncodeSettings r;
    conv.FillEncodeSettings(r, piece, bareOut, convert::EncodePanelSnapshot{}, nullptr, nullptr);
    const auto plan = convert::PlanParts(r, true);
    const std::vector<std::string> second =
        convert::BuildConvertArgs(r, plan[0], convert::MakeVideoTitle(piece), "", bareOut);
    const std::vector<std::string> thumb = convert::BuildThumbnailArgs(piece, 20, bareDir + "/thumb.png");
    double ours = 0, bare = 0;
    for (auto _ : state) {
        // Built anew for each iteration and before the clock starts, so only RunDvdConvert itself
        // is timed.
        convert::DvdConverterHost job(conv, host, convert::EncodePanelSnapshot{}, convert::VideoPlacement{});
        convert::DvdJobRequest req;
        req.dataFolder = data;
        req.ifoPaths = {s.ifo};
        req.toCard = false;
        req.output = (s.dir / "job.avi").string();
        platform::Event stop;
        auto t0 = Clock::now();
        const convert::DvdJobOutcome o = convert::RunDvdConvert(req, job, stop);
        const double a = std::chrono::duration<double>(Clock::now() - t0).count();
        if (o.secondPassCode != 0)
            std::fprintf(stderr, "DVD job failed: %d %d\n", o.firstPassCode, o.secondPassCode);
        // Both outputs go before the next iteration, so no job finds an earlier result in place.
        // Removing a file that does not exist only returns false, so a missing thumbnail does not
        // stop the run.
        fs::remove(req.output);
        fs::remove(s.dir / "job.thm");
        // One title of one part: the join has nothing to append, as for the job.
        double b = Run(s.ffmpeg, convert::BuildDvdPassArgs(vob, piece));
        // The order matters: this run and the thumbnail run both read the piece that the first
        // pass has just written.
        b += Run(s.ffmpeg, second);
        b += Run(s.ffmpeg, thumb);
        ours += a;
        bare += b;
        // The reported time is both sides together. With 30 s for the job and 25 s for the bare
        // runs it shows 55 s, while the ratio counter shows 1.2.
        state.SetIterationTime(a + b);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["dvd_job_s"] = ours / n;
    state.counters["bare_ffmpeg_s"] = bare / n;
    // A ratio of the two sums, which equals the ratio of the two means because both sides ran
    // equally often.
    state.counters["ratio"] = ours / bare;
}

// The three clips: a still picture, a talking head (a small moving face over a still background), fast motion.
std::string MakeClip(Setup& s, int kind)
{
    const std::string out = (s.dir / ("clip" + std::to_string(kind) + ".mp4")).string();
    // A clip already made in this run's folder is used again, so repeated entries do not encode it
    // twice.
    if (fs::exists(out))
        return out;
    std::vector<std::string> args = {"-nostdin", "-y", "-v", "error"};
    if (kind == 0) {
        args.insert(args.end(), {"-f", "lavfi", "-i", "testsrc=size=640x480:rate=25:duration=1", "-frames:v", "1",
                                 (s.dir / "still.png").string()});
        Run(s.ffmpeg, args);
        // The arguments start afresh, since the first list made only the one-frame PNG. Looping
        // repeats that picture without end; the 60-second limit below stops it.
        args = {"-nostdin", "-y", "-v", "error", "-loop", "1", "-i", (s.dir / "still.png").string()};
    } else if (kind == 1) {
        // The small picture starts from the centre, (640-160)/2 = 240 and (480-200)/2 = 140, and
        // sways 12 pixels sideways and 6 up and down, so x stays within 228 to 252.
        args.insert(args.end(), {"-f", "lavfi", "-i", "smptehdbars=size=640x480:rate=25", "-f", "lavfi", "-i",
                                 "testsrc2=size=160x200:rate=25", "-filter_complex",
                                 "[0][1]overlay=x='240+12*sin(t*2)':y='140+6*sin(t*3)'"});
    } else {
        // The noise changes with each frame, so little can be predicted from the frame before.
        args.insert(args.end(), {"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25,noise=alls=30:allf=t+u"});
    }
    // This tail serves all three kinds. The time limit follows the last input, so it applies to
    // the output and ends the endless sources.
    args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=44100", "-t", "60", "-c:v",
                             "libx264", "-preset", "veryfast", "-c:a", "aac", "-shortest", out});
    Run(s.ffmpeg, args);
    return out;
}

void BM_SizeEstimate(benchmark::State& state)
{
    Setup& s = Shared();
    QuietHost host;
    convert::ConverterRunner runner(s.ffmpeg);
    const std::string data = (s.dir / "data").string();
    fs::create_directories(data);
    convert::VideoConverter conv(runner, host, data, "");
    const std::string clip = MakeClip(s, static_cast<int>(state.range(0)));
    convert::VideoInfo info;
    // The probe has to come first: the settings and the trim below both use the duration it finds.
    conv.ProbeVideoInfo(clip, nullptr, info);
    convert::VideoEncodeSettings r;
    conv.FillEncodeSettings(r, clip, data + "/temp.avi", convert::EncodePanelSnapshot{}, &info, nullptr);
    r.m_i64TrimLength = r.m_i64TrimEnd = info.m_llDuration;
    int64_t estimate = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // Sample conversions are made through the callback, so their cost is part of the measured
        // time.
        estimate =
            convert::EstimateConvertedSize(r, 0, info.m_llDuration, [&](const convert::VideoEncodeSettings& x) {
                return convert::ConvertSample(conv, x, nullptr, convert::VideoPlacement{});
            }).estimate;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    // Only the destination differs from the estimated settings, so the two sizes describe the same
    // conversion. This full conversion runs outside the timed loop.
    convert::VideoEncodeSettings whole = r;
    whole.m_szDest = data + "/whole.avi";
    conv.ConvertVideo(whole, 0, nullptr, convert::VideoPlacement{});
    const double real = static_cast<double>(fs::file_size(whole.m_szDest));
    fs::remove(whole.m_szDest);
    state.counters["estimate_mb"] = static_cast<double>(estimate) / 1e6;
    state.counters["real_mb"] = real / 1e6;
    // The sign is kept: an estimate of 11 MB for a real 10 MB gives +10, and a negative figure
    // means the estimate was too small.
    state.counters["error_pct"] = (static_cast<double>(estimate) - real) / real * 100.0;
}

}  // namespace

BENCHMARK(BM_DvdJobVersusBareFfmpeg)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_SizeEstimate)
    ->ArgName("clip")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
