// Packs a save folder of 32 MiB in 40 files into a ".wii" container and unpacks it again (read, check,
// write every file through the folder writer), beside `tar -cf` and `tar -xf` of the same folder each
// followed by `sync`, since the container is written with fsync. Prints the time ratios at the end.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "media/RemovableMemory.h"
#include "platform/MessageBox.h"
#include "saves/ConsoleSaves.h"
#include "saves/WiiSaveFile.h"

namespace fs = std::filesystem;
extern char** environ;

namespace {

constexpr int kFiles = 40;
// Integer division gives each file 838,860 bytes, so the folder really holds 33,554,400 bytes, 32
// fewer than this.
constexpr size_t kTotal = 32ull * 1024 * 1024;
// Set by main before any benchmark runs; every input and output lies below it.
fs::path g_dir;
// Indexed by the slot passed to Timed. The large start value lets the first run replace it, and
// remains if that benchmark was filtered out.
double g_best[4] = {1e9, 1e9, 1e9, 1e9};  // pack, tar -cf, unpack, tar -xf

void MakeFolder()
{
    const fs::path folder = g_dir / "RSPE";
    fs::create_directories(folder);
    std::vector<char> block(kTotal / kFiles);
    for (int f = 0; f < kFiles; ++f) {
        // The bytes depend only on i + f, so the content is the same on every run and each file is
        // its predecessor shifted by one byte. Byte 1 of file0 and byte 0 of file1 are both 187,
        // the low 8 bits of 324027.
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(((i + f) * 2654435761u) >> 13);
        FILE* out = std::fopen((folder / ("file" + std::to_string(f) + ".bin")).c_str(), "wb");
        std::fwrite(block.data(), 1, block.size(), out);
        std::fclose(out);
    }
}

// Starts a program found through PATH and waits for it. Returns its exit code, or -1 when it could
// not be started or was ended by a signal. The vector is taken by value so that the terminating
// null can be added; the strings it points to must live until the spawn.
int Run(std::vector<const char*> argv)
{
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv.data()), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs work once per iteration and reports the time taken here by hand. The sync before the clock
// starts flushes what earlier steps left unwritten, so that this run does not pay for it.
template <class F>
void Timed(benchmark::State& state, int slot, F&& work)
{
    for (auto _ : state) {
        ::sync();
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = work();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!ok)
            state.SkipWithError("failed");
        state.SetIterationTime(s);
        g_best[slot] = std::min(g_best[slot], s);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

// Leaves save.wii behind as the input of BM_Unpack, just as BM_TarCreate leaves save.tar for
// BM_TarExtract.
void BM_Pack(benchmark::State& state)
{
    const std::string out = (g_dir / "save.wii").string();
    Timed(state, 0, [&] {
        return saves::CWiiSaveFile::PackFolder((g_dir / "RSPE").string(), out, "Game", "desc", "", "me") == 0;
    });
}

void BM_TarCreate(benchmark::State& state)
{
    const std::string out = (g_dir / "save.tar").string();
    const std::string dir = g_dir.string();
    Timed(state, 1, [&] {
        // Both commands lie inside the timed work, and sync runs only if tar succeeded.
        return Run({"tar", "-cf", out.c_str(), "-C", dir.c_str(), "RSPE"}) == 0 && Run({"sync"}) == 0;
    });
}

void BM_Unpack(benchmark::State& state)
{
    media::CRemovableMemory card;
    const std::string into = (g_dir / "unpacked").string();
    Timed(state, 2, [&] {
        // Deleting the previous result is part of the timed work here and in BM_TarExtract, so
        // both sides carry that cost from the second iteration on.
        fs::remove_all(into);
        saves::LoadedFile file = saves::LoadFileWithLength((g_dir / "save.wii").string());
        // The data is used only after the load succeeded. Beyond the return code, the last file
        // must exist with its full 838,860 bytes.
        return file && saves::InstallSave(file.data.get(), file.size, false, true, into, false, card) == 0 &&
               fs::file_size(fs::path(into) / "RSPE" / "file39.bin") == kTotal / kFiles;
    });
}

void BM_TarExtract(benchmark::State& state)
{
    const std::string in = (g_dir / "save.tar").string();
    const std::string into = (g_dir / "untarred").string();
    Timed(state, 3, [&] {
        fs::remove_all(into);
        // tar -C needs an existing directory, so it is made again after the removal.
        fs::create_directories(into);
        return Run({"tar", "-xf", in.c_str(), "-C", into.c_str()}) == 0 && Run({"sync"}) == 0;
    });
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Message boxes go to stderr and are answered with OK at once, so a run never waits for a
    // user.
    platform::SetMessageBoxPresenter([](const platform::MessageBoxRequest& r) {
        std::fprintf(stderr, "box: %s\n", r.text.c_str());
        return platform::IDOK;
    });
    g_dir = fs::absolute(fs::path(argv[0]).parent_path() / "saves_bench");
    // Clears what an interrupted earlier run may have left.
    fs::remove_all(g_dir);
    fs::create_directories(g_dir);
    MakeFolder();
    using Fn = void (*)(benchmark::State&);
    // The order matters: benchmarks run as registered, and each unpacking one reads the archive
    // made by the packing one before it.
    const std::pair<const char*, Fn> runs[] = {{"pack_32MiB_40_files", BM_Pack},
                                               {"tar_cf_sync_32MiB", BM_TarCreate},
                                               {"unpack_32MiB_40_files", BM_Unpack},
                                               {"tar_xf_sync_32MiB", BM_TarExtract}};
    for (const auto& [name, fn] : runs)
        benchmark::RegisterBenchmark(name, fn)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("best times: pack %.3f s, tar -cf + sync %.3f s, unpack %.3f s, tar -xf + sync %.3f s\n", g_best[0],
                g_best[1], g_best[2], g_best[3]);
    // Above 1 means the container took longer than tar: 0.12 s against 0.10 s prints 1.20.
    std::printf("time ratio pack / tar -cf: %.2f, unpack / tar -xf: %.2f\n", g_best[0] / g_best[1],
                g_best[2] / g_best[3]);
    platform::SetMessageBoxPresenter({});
    fs::remove_all(g_dir);
    return 0;
}
