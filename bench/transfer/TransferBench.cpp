// A 60-second 640x480 clip put on the card by the transfer job (conversion, thumbnail, synced copy with
// the titled thumbnail, clean-up) against bare ffmpeg with the same conversion arguments plus cp of its
// output, alternately in one run. Whole wall time; ratio = transfer / (ffmpeg + cp).
// Argument 1: the PC video list has probed the clip and made its thumbnail already (as it does when the
// row is shown), so the job reuses both; argument 0: the job learns both from the clip itself.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "core/Jobs.h"
#include "core/Thread.h"
#include "convert/ConvertArgs.h"
#include "convert/ConverterProcess.h"
#include "convert/VideoConverter.h"
#include "media/FileList.h"
#include "media/MediaHost.h"
#include "media/MediaLibrary.h"
#include "media/RemovableMemory.h"
#include "media/Transfer.h"
#include "platform/ChildProcess.h"
#include "platform/DriveMap.h"
#include "platform/Event.h"
#include "tests/transfer/TransferFixture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSeconds = 60;

struct Window : media::ITransferHost {
    explicit Window(media::CRemovableMemory& c) : card(c) {}
    media::CRemovableMemory& card;
    JobSlot busy;
    std::atomic<int> finished{0};
    std::atomic<float>& Progress() override { return card.ProgressValue(); }
    Clock::time_point start;
    void SetStatusText(const std::string& t) override
    {
        if (getenv("ZV_TRACE"))
            std::fprintf(stderr, "%.3f %s\n", std::chrono::duration<double>(Clock::now() - start).count(), t.c_str());
    }
    void SetProgressMode(int) override {}
    void RepaintStatus() override {}
    void ProgressChanged() override {}
    bool IsClosing() const override { return false; }
    JobSlot& BusySlot() override { return busy; }
    void PostJobFinished(const CThread&) override
    {
        ++finished;
        // Wakes the waiting event loop.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    }
    void DeselectPcRow(int, int, const std::string&) override {}
    void RefreshCardView() override {}
    void SelectCardGroupRow(int, const std::string&) override {}
    void FillPcListView() override {}
    int BrowseSaveFile(std::string&, const std::string&) override { return 0; }
    int BrowseFolder(std::string&) override { return 0; }
    void RememberOutputPath(const std::string&) override {}
    void RunSavesWork(int, int, const platform::Event&) override {}
};

// The media library's view of the window: the tests' null host.
using transfertest::LibraryWindow;

struct Setup {
    fs::path dir;
    std::string ffmpeg;
    std::string clip;
    std::string card;
    Setup()
    {
        char tmpl[] = "/var/tmp/zvbench.XXXXXX";
        dir = ::mkdtemp(tmpl);
        ffmpeg = convert::ConverterRunner::FindConverter("");
        clip = (dir / "pc/clip.avi").string();
        card = (dir / "card").string();
        fs::create_directories(dir / "pc");
        fs::create_directories(card);
        const std::string d = std::to_string(kSeconds);
        platform::ChildProcess make;
        make.Start(
            ffmpeg,
            {"-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=640x480:rate=25:duration=" + d, "-f",
             "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + d, "-ac", "2", "-c:v", "mpeg4", "-c:a",
             "libmp3lame", clip},
            platform::ChildProcess::NoPipes);
        make.WaitForExit(std::chrono::milliseconds(-1));
        auto map = std::make_shared<platform::DriveMap>(
            platform::DriveMap::Options{"/proc/self/mountinfo", "/sys", (dir / "drives.txt").string(), nullptr});
        map->Register('E', platform::DriveKind::Removable, card);
        platform::InstallDriveMap(map);
        // The bench folder sits on a large disk; the card takes at most 32 GiB.
        media::SetStatedCardSpace('E', 16ull << 30, 8ull << 30);
    }
    ~Setup()
    {
        platform::InstallDriveMap(nullptr);
        fs::remove_all(dir);
    }
};

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double Bare(const std::string& program, const std::vector<std::string>& args)
{
    platform::ChildProcess child;
    child.Start(program, args, platform::ChildProcess::NoPipes);
    child.WaitForExit(std::chrono::milliseconds(-1));
    return child.ExitCode();
}

void BM_TransferVersusFfmpegAndCp(benchmark::State& state)
{
    const bool listProbed = state.range(0) != 0;
    Setup s;
    media::CRemovableMemory card;
    card.SetDriveSettings(true, 'E');
    card.Poll();
    if (!card.IsReady()) {
        state.SkipWithError("card folder not taken as a card");
        return;
    }
    Window window(card);
    LibraryWindow libWindow;
    media::CMediaLibrary library(libWindow, card);
    convert::ConverterRunner runner(s.ffmpeg);
    const std::string data = (s.dir / "data").string();

    media::TransferRequest request;
    request.tab = 0;
    media::TransferItem item;
    item.row = 0;
    item.source = s.clip;
    item.target = "clip.avi";
    item.size = static_cast<int64_t>(fs::file_size(s.clip));
    request.items.push_back(item);

    // The bare run gets the arguments the transfer's conversion uses.
    std::vector<std::string> ffArgs;
    const std::string bareOut = (s.dir / "bare Wii.avi").string();
    {
        convert::VideoConverter converter(runner, window, data, "");
        convert::VideoEncodeSettings r;
        converter.FillEncodeSettings(r, s.clip, bareOut, request.panel, nullptr, nullptr);
        const auto plan = convert::PlanParts(r, false);
        ffArgs = convert::BuildConvertArgs(r, plan[0], convert::MakeVideoTitle(s.clip), "", bareOut);
    }

    double ours = 0, bare = 0;
    for (auto _ : state) {
        // A fresh converter remembers nothing; the list's work on the row tells it the clip's facts and
        // thumbnail.
        convert::VideoConverter converter(runner, window, data, "");
        media::CTransfer transfer(window, card, library, converter);
        fs::remove(s.dir / "pc/clip.thm");
        if (listProbed) {
            std::string thm;
            converter.MakeListThumbnail(s.clip, nullptr, thm);
            convert::VideoInfo shared;
            converter.RunVideoProbe(s.clip, nullptr, shared);
        }
        fs::remove(s.card + "/clip Wii.avi");
        fs::remove(s.card + "/clip Wii.thm");
        ::sync();
        auto t0 = Clock::now();
        window.start = t0;
        // The GUI thread sleeps in its event loop as the window's does.
        if (const std::string failed =
                transfertest::RunTransferJob(transfer, window, request, THREAD_PRIORITY_HIGHEST, 600);
            !failed.empty()) {
            state.SkipWithError(failed.c_str());
            return;
        }
        const double a = Seconds(t0);
        if (!fs::exists(s.card + "/clip Wii.avi") || !fs::exists(s.card + "/clip Wii.thm"))
            state.SkipWithError("the transfer put nothing on the card");

        fs::remove(s.card + "/bare Wii.avi");
        ::sync();
        t0 = Clock::now();
        Bare(s.ffmpeg, ffArgs);
        Bare("/bin/cp", {bareOut, s.card + "/bare Wii.avi"});
        const double b = Seconds(t0);
        fs::remove(bareOut);
        ours += a;
        bare += b;
        state.SetIterationTime(a + b);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["transfer_s"] = ours / n;
    state.counters["ffmpeg_cp_s"] = bare / n;
    state.counters["ratio"] = ours / bare;
}

}  // namespace

BENCHMARK(BM_TransferVersusFfmpegAndCp)
    ->ArgName("list_probed")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    media::CTransfer::RegisterJobs();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
