// Copies a 1 GiB file onto a card folder through the card writer, beside `cp` of the same file on the same
// file system (and `cp` followed by an fsync of the copy, since the card writer reports done only once
// the card's data is on the device). The three ways take turns, round after round; each reports the median
// of its runs. Prints the speed ratios at the end.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "media/RemovableMemory.h"
#include "platform/DriveMap.h"

namespace fs = std::filesystem;
extern char** environ;

namespace {

constexpr size_t kSize = 1024ull * 1024 * 1024;
fs::path g_dir;
fs::path g_source;
std::string g_card;
media::CRemovableMemory* g_memory = nullptr;

// The ways of copying, each run in every round; the rounds rotate their order, so load that comes and goes
// falls on all of them alike.
enum Way { kWriter, kCp, kCpFsync, kWays };
const char* const kNames[kWays] = {"card_writer_1GiB", "cp_1GiB", "cp_then_fsync_1GiB"};
constexpr int kRounds = 5;
std::vector<double> g_times[kWays];  // seconds of each run

void MakeSource()
{
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 2654435761u) >> 13);
    FILE* f = std::fopen(g_source.c_str(), "wb");
    for (size_t done = 0; done < kSize; done += block.size()) {
        block[0] = static_cast<char>(done >> 20);
        std::fwrite(block.data(), 1, block.size(), f);
    }
    std::fclose(f);
}

int RunCp(const std::string& from, const std::string& to)
{
    pid_t pid;
    const char* argv[] = {"cp", from.c_str(), to.c_str(), nullptr};
    if (posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One copy the given way; its seconds, or a negative value when it failed.
double CopyOnce(Way way)
{
    const std::string target = g_card + (way == kWriter ? "/clip Wii.avi" : "/cp copy.avi");
    fs::remove(target);
    ::sync();  // every run starts with no dirty pages of the previous one
    const auto t0 = std::chrono::steady_clock::now();
    bool ok;
    if (way == kWriter) {
        media::CopyToCardRequest request;
        request.source = g_source.string();
        request.target = target;
        request.folderKind = media::kFolderVideo;
        request.overwriteSilently = true;
        ok = g_memory->CopyFileToCard(request) == media::CardCopyResult::Copied;
    } else {
        ok = RunCp(g_source.string(), target) == 0;
        if (way == kCpFsync) {
            const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
            ok = ok && fd >= 0 && ::fsync(fd) == 0;
            if (fd >= 0)
                ::close(fd);
        }
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    fs::remove(target);
    return ok ? s : -1;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Reports the runs made before: the median as the time, the fastest and slowest beside it.
void BM_Report(benchmark::State& state, Way way)
{
    const std::vector<double>& t = g_times[way];
    for (auto _ : state) {
        if (t.size() != kRounds) {
            state.SkipWithError("a copy failed");
            break;
        }
        state.SetIterationTime(Median(t));
    }
    if (t.size() == kRounds) {
        state.counters["runs"] = kRounds;
        state.counters["fastest_s"] = *std::min_element(t.begin(), t.end());
        state.counters["slowest_s"] = *std::max_element(t.begin(), t.end());
        state.counters["MiB_per_s"] = 1024 / Median(t);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Beside the build folder, on the file system the project lives on.
    g_dir = fs::absolute(fs::path(argv[0]).parent_path() / "card_copy_bench");
    fs::remove_all(g_dir);
    fs::create_directories(g_dir / "card");
    g_source = g_dir / "source.avi";
    g_card = (g_dir / "card").string();
    MakeSource();

    auto map = std::make_shared<platform::DriveMap>(platform::DriveMap::Options{
        (g_dir / "mountinfo").string(), (g_dir / "sys").string(), (g_dir / "drives.txt").string(), nullptr});
    std::FILE* mi = std::fopen((g_dir / "mountinfo").c_str(), "w");
    std::fclose(mi);
    platform::InstallDriveMap(map);
    map->Register('E', platform::DriveKind::Removable, g_card);
    media::SetStatedCardSpace('E', 32ull << 30, 16ull << 30);
    media::CRemovableMemory memory;
    memory.SetDriveSettings(true, 'E');
    memory.Poll();
    if (!memory.IsReady()) {
        std::fprintf(stderr, "card folder not ready\n");
        return 1;
    }
    g_memory = &memory;

    benchmark::Initialize(&argc, argv);
    for (int round = 0; round < kRounds; ++round)
        for (int i = 0; i < kWays; ++i) {
            const Way way = static_cast<Way>((round + i) % kWays);
            if (const double s = CopyOnce(way); s >= 0)
                g_times[way].push_back(s);
            else
                std::fprintf(stderr, "%s failed in round %d\n", kNames[way], round + 1);
        }
    for (int w = 0; w < kWays; ++w)
        benchmark::RegisterBenchmark(kNames[w], BM_Report, static_cast<Way>(w))
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (g_times[kWriter].size() == kRounds && g_times[kCp].size() == kRounds && g_times[kCpFsync].size() == kRounds) {
        const double w = Median(g_times[kWriter]), c = Median(g_times[kCp]), f = Median(g_times[kCpFsync]);
        std::printf("median of %d interleaved runs: card writer %.3f s, cp %.3f s, cp + fsync %.3f s\n", kRounds, w,
                    c, f);
        std::printf("speed ratio card writer / cp: %.3f\n", c / w);
        std::printf("speed ratio card writer / (cp + fsync): %.3f\n", f / w);
    }
    platform::InstallDriveMap(nullptr);
    fs::remove_all(g_dir);
    return 0;
}
