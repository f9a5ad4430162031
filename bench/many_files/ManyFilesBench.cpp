// Many small files: 1000 music files put on a card folder by the transfer job (the walk, the synced copies,
// the card list kept up to date in a real list view) against `cp` of the same files into a folder on the
// same disk followed by `sync`; and cards of 5000 and of 50,000 music files listed into the card list view
// and laid out (the rows measured by a paint) against `ls -l` of the same folder. Whole wall times; each
// ratio = ours / the anchor.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTimer>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/pages/MediaPages.h"
#include "core/Jobs.h"
#include "core/Thread.h"
#include "convert/ConverterProcess.h"
#include "convert/VideoConverter.h"
#include "media/MediaLibrary.h"
#include "media/RemovableMemory.h"
#include "media/Tabs.h"
#include "media/Transfer.h"
#include "platform/DriveMap.h"
#include "skin/VXListView.h"
#include "tests/transfer/TransferFixture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kCopyFiles = 1000;
constexpr size_t kFileBytes = 16 * 1024;  // about a second of MP3

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

int Spawn(const std::vector<std::string>& args, bool quiet = false)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int r = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void MakeFiles(const fs::path& folder, int count)
{
    fs::create_directories(folder);
    std::string bytes(kFileBytes, '\0');
    for (int i = 0; i < count; ++i) {
        for (size_t k = 0; k < bytes.size(); ++k)
            bytes[k] = static_cast<char>((k * 2654435761u + static_cast<unsigned>(i)) >> 11);
        char name[32];
        std::snprintf(name, sizeof name, "track %04d.mp3", i);
        std::ofstream(folder / name, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

void Empty(const fs::path& folder)
{
    for (const auto& e : fs::directory_iterator(folder))
        fs::remove_all(e.path());
}

// A card music list as the window sets it up: name, size, date, path, folder flag.
struct CardListView {
    QWidget dlg;
    skin::CVXListView* list;
    CardListView()
    {
        dlg.resize(440, 640);
        list = new skin::CVXListView(&dlg, 1117, "m_vxlvNewMusicCard");
        list->setGeometry(10, 10, 400, 600);
        list->SetSelectionMode(2, 1, 0, 0);
        list->SetListTypes({skin::ITEMTYPE_BITMAP, skin::ITEMTYPE_STATE_TEXT, skin::ITEMTYPE_TEXT,
                            skin::ITEMTYPE_TEXT, skin::ITEMTYPE_TEXT, skin::ITEMTYPE_HIDDEN_TEXT,
                            skin::ITEMTYPE_HIDDEN_VALUE});
        dlg.show();
        QApplication::processEvents();
    }
};

// The media library's view of the window on the music page: the card list view is a real one.
struct MusicPage : transfertest::LibraryWindow {
    MusicPage(media::CRemovableMemory& c, skin::CVXListView& v)
        : card(c), view(v), rows(CMediaPages::MakeListRows(&v))
    {
        tab = media::kTabMusic;
    }
    media::CRemovableMemory& card;
    skin::CVXListView& view;
    std::unique_ptr<media::IFileListView> rows;
    media::CMediaLibrary* library = nullptr;
    media::IFileListView* CardView() override { return rows.get(); }
    void FillFileListView(int side) override
    {
        if (side != media::kSideCard || !library)
            return;
        const auto lock = library->LockLists();
        view.DeleteAllItems();
        library->FillListFromFileList(*rows, 1, card.CardList());
    }
};

// The transfer's view of the window: its card list is the music page's.
struct Window : transfertest::Window {
    Window(media::CRemovableMemory& c, media::CMediaLibrary& l) : transfertest::Window(c), library(l) {}
    media::CMediaLibrary& library;
    std::atomic<int> relists{0};
    void RefreshCardView() override
    {
        ++relists;
        library.RefreshCardList();
    }
};

struct Setup {
    fs::path dir;
    std::string card;
    Setup()
    {
        // On the disk the project lives on (not a memory file system), as a card folder would be.
        char tmpl[] = "/var/tmp/zvbench.XXXXXX";
        dir = ::mkdtemp(tmpl);
        card = (dir / "card").string();
        fs::create_directories(card);
        auto map = std::make_shared<platform::DriveMap>(
            platform::DriveMap::Options{"/proc/self/mountinfo", "/sys", (dir / "drives.txt").string(), nullptr});
        map->Register('E', platform::DriveKind::Removable, card);
        platform::InstallDriveMap(map);
        media::SetStatedCardSpace('E', 16ull << 30, 8ull << 30);
    }
    ~Setup()
    {
        platform::InstallDriveMap(nullptr);
        media::ClearStatedCardSpace();
        fs::remove_all(dir);
    }
};

// The card folder taken as drive E, listed into the music page's card list as the window lists it.
struct CardMusicPage {
    static bool Take(media::CRemovableMemory& c)
    {
        c.SetDriveSettings(true, 'E');
        c.Poll();
        return c.IsReady();
    }
    media::CRemovableMemory card;
    bool ready = Take(card);
    CardListView shown;
    skin::CVXListView& view = *shown.list;
    MusicPage page{card, view};
    media::CMediaLibrary library{page, card};
    CardMusicPage() { page.library = &library; }
};

void BM_ManyFilesToCard(benchmark::State& state)
{
    Setup s;
    MakeFiles(s.dir / "pc", kCopyFiles);
    const fs::path anchorFolder = s.dir / "cp";
    fs::create_directories(anchorFolder);
    CardMusicPage shown;
    if (!shown.ready) {
        state.SkipWithError("card folder not taken as a card");
        return;
    }
    media::CRemovableMemory& card = shown.card;
    skin::CVXListView& view = shown.view;
    media::CMediaLibrary& library = shown.library;
    Window window(card, library);
    convert::ConverterRunner runner(convert::ConverterRunner::FindConverter(""));
    convert::VideoConverter converter(runner, window, (s.dir / "data").string(), "");
    media::CTransfer transfer(window, card, library, converter);

    media::TransferRequest request;
    request.tab = media::kTabMusic;
    std::vector<std::string> cpArgs{"cp", "-t", anchorFolder.string()};
    for (int i = 0; i < kCopyFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "track %04d.mp3", i);
        media::TransferItem item;
        item.row = i;
        item.source = (s.dir / "pc" / name).string();
        item.target = name;
        item.size = static_cast<int64_t>(kFileBytes);
        request.items.push_back(item);
        cpArgs.push_back(item.source);
    }
    // Wakes the GUI thread's loop now and then, so it sees the job's end.
    QTimer tick;
    tick.start(5);

    double ours = 0, anchor = 0;
    int relists = 0;
    for (auto _ : state) {
        Empty(s.card);
        library.RefreshCardList();
        ::sync();
        const int before = window.finished.load();
        const int relistsBefore = window.relists.load();
        auto t0 = Clock::now();
        transfer.Start(0, request, THREAD_PRIORITY_HIGHEST);
        while (window.finished.load() == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        while (RunningJobsOf(&transfer) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double a = Seconds(t0);
        relists = window.relists.load() - relistsBefore;
        if (view.GetItemCount() != kCopyFiles)
            state.SkipWithError("the card list does not show every copied file");

        Empty(anchorFolder);
        ::sync();
        t0 = Clock::now();
        const int r = Spawn(cpArgs) | Spawn({"sync"});
        const double b = Seconds(t0);
        if (r != 0)
            state.SkipWithError("cp or sync failed");
        ours += a;
        anchor += b;
        state.SetIterationTime(a + b);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["transfer_s"] = ours / n;
    state.counters["cp_sync_s"] = anchor / n;
    state.counters["ratio"] = ours / anchor;
    state.counters["relists"] = relists;
}

// Lists a card folder of `files` music files into the card list view and lays it out, against `ls -l`.
void ListCardOf(benchmark::State& state, int files)
{
    Setup s;
    MakeFiles(s.card, files);
    CardMusicPage shown;
    if (!shown.ready) {
        state.SkipWithError("card folder not taken as a card");
        return;
    }
    skin::CVXListView& view = shown.view;
    media::CMediaLibrary& library = shown.library;

    double ours = 0, anchor = 0;
    for (auto _ : state) {
        ::sync();
        auto t0 = Clock::now();
        library.RefreshCardList();
        view.repaint();  // the rows are measured as the window shows them
        const double a = Seconds(t0);
        if (view.GetItemCount() != files)
            state.SkipWithError("the card list does not show every file");
        t0 = Clock::now();
        const int r = Spawn({"ls", "-l", "--color=never", s.card}, true);
        const double b = Seconds(t0);
        if (r != 0)
            state.SkipWithError("ls failed");
        ours += a;
        anchor += b;
        state.SetIterationTime(a + b);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["listing_s"] = ours / n;
    state.counters["ls_l_s"] = anchor / n;
    state.counters["ratio"] = ours / anchor;
}

void BM_ListCardOf5000(benchmark::State& state) { ListCardOf(state, 5000); }
void BM_ListCardOf50000(benchmark::State& state) { ListCardOf(state, 50000); }

}  // namespace

BENCHMARK(BM_ManyFilesToCard)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ListCardOf5000)->Iterations(5)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ListCardOf50000)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    media::CTransfer::RegisterJobs();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
