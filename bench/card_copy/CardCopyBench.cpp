// Copies a 1 GiB file onto a card folder through the card writer, beside `cp` of the same file on the same
// file system (and `cp` followed by an fsync of the copy, since the card writer reports done only once
// the card's data is on the device). Prints the speed ratio at the end.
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
double g_best[3] = {1e9, 1e9, 1e9};  // seconds: card writer, cp, cp + fsync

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

void Settle()
{
    ::sync();  // every run starts with no dirty pages of the previous one
}

void BM_CardWriter(benchmark::State& state)
{
    const std::string target = g_card + "/clip Wii.avi";
    for (auto _ : state) {
        fs::remove(target);
        Settle();
        const auto t0 = std::chrono::steady_clock::now();
        media::CopyToCardRequest request;
        request.source = g_source.string();
        request.target = target;
        request.folderKind = media::kFolderVideo;
        request.overwriteSilently = true;
        const media::CardCopyResult r = g_memory->CopyFileToCard(request);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (r != media::CardCopyResult::Copied)
            state.SkipWithError("copy failed");
        state.SetIterationTime(s);
        g_best[0] = std::min(g_best[0], s);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_Cp(benchmark::State& state, bool sync)
{
    const std::string target = g_card + "/cp copy.avi";
    for (auto _ : state) {
        fs::remove(target);
        Settle();
        const auto t0 = std::chrono::steady_clock::now();
        int r = RunCp(g_source.string(), target);
        if (sync) {
            const int fd = ::open(target.c_str(), O_RDONLY);
            r |= fd < 0 || ::fsync(fd) != 0;
            ::close(fd);
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (r != 0)
            state.SkipWithError("cp failed");
        state.SetIterationTime(s);
        g_best[sync ? 2 : 1] = std::min(g_best[sync ? 2 : 1], s);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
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
        (g_dir / "mountinfo").string(), (g_dir / "sys").string(), (g_dir / "drives.txt").string()});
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

    benchmark::RegisterBenchmark("card_writer_1GiB", BM_CardWriter)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("cp_1GiB", BM_Cp, false)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("cp_then_fsync_1GiB", BM_Cp, true)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("best times: card writer %.3f s, cp %.3f s, cp + fsync %.3f s\n", g_best[0], g_best[1], g_best[2]);
    std::printf("speed ratio card writer / cp: %.3f\n", g_best[1] / g_best[0]);
    std::printf("speed ratio card writer / (cp + fsync): %.3f\n", g_best[2] / g_best[0]);
    platform::InstallDriveMap(nullptr);
    fs::remove_all(g_dir);
    return 0;
}
