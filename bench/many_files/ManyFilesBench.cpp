// Many small files: 1000 music files put on a card folder by the transfer job (the walk, the synced copies,
// the card list kept up to date in a real list view) against `cp` of the same files into a folder on the
// same disk followed by `sync`; and cards of 5000 and of 50,000 music files listed into the card list view
// and laid out (the rows measured by a paint) against `ls -l` of the same folder. Through the program's own
// window (started as main() starts it): a card of 300,000 songs found while AUDIO shows, and a group of
// 300,000 opened, to the painted list against `ls -l`, with the longest time the window's event loop did not
// run; DELETE of 1 and of 1000 songs on that card, to the painted list against `rm` of as many files; and
// 20,000 songs chosen with ADD MEDIA, to the painted PC list, against `ls -l` of their folder; a card of 5,000
// console saves on SAVES - Wii, to every save's title and size, against `ls -l` of the saves folder. Whole wall times;
// each ratio = ours / the anchor.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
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

#include "app/MainApp.h"
#include "app/MainDlg.h"
#include "app/MainDlgIds.h"
#include "app/pages/MediaPages.h"
#include "bench/support/ProgramHome.h"
#include "bench/support/RunUntil.h"
#include "core/Settings.h"
#include "media/MediaHost.h"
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
#include "tests/support/LoopGaps.h"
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
    double ours = 0, anchor = 0;
    int relists = 0;
    for (auto _ : state) {
        Empty(s.card);
        library.RefreshCardList();
        ::sync();
        const int relistsBefore = window.relists.load();
        auto t0 = Clock::now();
        if (const std::string failed =
                transfertest::RunTransferJob(transfer, window, request, THREAD_PRIORITY_HIGHEST, 600);
            !failed.empty()) {
            state.SkipWithError(failed.c_str());
            return;
        }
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

// Empty songs, made quickly: a listing reads names, sizes and times only.
void MakeEmptySongs(const fs::path& folder, int count)
{
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "song %06d.mp3", i);
        const int fd = ::open((folder / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
    }
}

long RssKiB()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

using benchsupport::RunUntil;

// The program's own window (started as main() starts it) on the AUDIO page, over a card folder on E.
struct ProgramWindow {
    Setup s;
    CMainApp app;
    CMainDlg* dlg = nullptr;
    explicit ProgramWindow(bool cardIn)
    {
        if (!cardIn)
            platform::CurrentDriveMap()->Unregister('E');
        g_Settings.Set(settings::kFixedDriveMode, 1);
        g_Settings.Set(settings::kFixedDriveLetter, 'E');
        g_Settings.Set(settings::kWindowLeft, -1);
        g_Settings.Set(settings::kWindowTop, -1);
        SaveSettings();
        dlg = app.StartUp();
        if (!dlg)
            return;
        RunUntil([&] { return !dlg->Media().FileListSlot().IsTaken(); }, 30);
        dlg->OnCommand(mainwin::IDC_TAB_MUSIC);
    }
    ~ProgramWindow()
    {
        if (!dlg)
            return;
        if (!dlg->IsClosing())
            dlg->CloseWindow();
        app.Finish(dlg->result());
    }
    skin::CVXListView* List() const { return dlg->List(mainwin::IDC_LIST_MUSIC_CARD); }
    // The list holds `rows` rows and has painted them.
    bool Shows(int rows) const { return List()->GetItemCount() == rows && !List()->VisibleRowRects().empty(); }
};

double LsSeconds(const std::string& folder)
{
    ::sync();
    const auto t0 = Clock::now();
    const int r = Spawn({"ls", "-l", "--color=never", folder}, true);
    return r == 0 ? Seconds(t0) : -1;
}

constexpr int kHugeFolder = 300000;

// The counters of one timing through the window: its time, the anchor's, their ratio and the longest stall.
void ReportAgainst(benchmark::State& state, const char* name, double ours, const char* anchorName, double anchor,
                   double stall)
{
    state.SetIterationTime(ours);
    state.counters[name] = ours;
    state.counters[anchorName] = anchor;
    state.counters["ratio"] = ours / anchor;
    state.counters["longest_stall_s"] = stall;
}

void ReportListing(benchmark::State& state, double ours, double ls, double stall)
{
    ReportAgainst(state, "listing_s", ours, "ls_l_s", ls, stall);
}

// A card of 300,000 songs in its root put in while AUDIO shows: from the moment the card is found to the
// painted list, against `ls -l` of the folder.
void BM_ListCardOf300000(benchmark::State& state)
{
    for (auto _ : state) {
        ProgramWindow w(false);
        if (!w.dlg) {
            state.SkipWithError("the window did not start");
            return;
        }
        MakeEmptySongs(w.s.card, kHugeFolder);
        const double ls = LsSeconds(w.s.card);
        RunUntil([&] { return w.dlg->LastCardState() == media::kStateNotFound; }, 30);
        const long rssBefore = RssKiB();
        zvtest::LoopGaps gaps;
        platform::CurrentDriveMap()->Register('E', platform::DriveKind::Removable, w.s.card);
        RunUntil([&] { return w.dlg->RemovableMemory().IsReady() != 0; }, 30);
        gaps.Start();
        const auto t0 = Clock::now();
        const bool shown = RunUntil([&] { return w.Shows(kHugeFolder); }, 600);
        if (!shown || ls <= 0) {
            state.SkipWithError("the list did not show every song, or ls failed");
            return;
        }
        ReportListing(state, Seconds(t0), ls, gaps.LongestSeconds());
        state.counters["bytes_per_row"] = (RssKiB() - rssBefore) * 1024.0 / kHugeFolder;
    }
}

// A group of 300,000 songs opened from the card's root on the AUDIO page: from the open to the painted list,
// against `ls -l` of the group's folder.
void BM_OpenGroupOf300000(benchmark::State& state)
{
    for (auto _ : state) {
        ProgramWindow w(true);
        if (!w.dlg) {
            state.SkipWithError("the window did not start");
            return;
        }
        const fs::path group = fs::path(w.s.card) / "Big";
        MakeEmptySongs(group, kHugeFolder);
        MakeEmptySongs(w.s.card, 3);
        w.dlg->OnCommand(mainwin::IDC_TAB_VIDEO);
        w.dlg->OnCommand(mainwin::IDC_TAB_MUSIC);
        if (!RunUntil([&] { return w.Shows(4); }, 60)) {
            state.SkipWithError("the card's root was not listed");
            return;
        }
        const double ls = LsSeconds(group.string());
        zvtest::LoopGaps gaps;
        gaps.Start();
        const auto t0 = Clock::now();
        w.List()->SetClickedItem(0);
        w.dlg->OnCommand(media::kCmdOpenGroup);
        const bool shown = RunUntil([&] { return w.Shows(kHugeFolder); }, 600);
        if (!shown || ls <= 0) {
            state.SkipWithError("the group's list did not show every song, or ls failed");
            return;
        }
        ReportListing(state, Seconds(t0), ls, gaps.LongestSeconds());
    }
}

// DELETE of `files` songs (state.range(0)) spread over a card of 300,000 songs on the AUDIO page: from the
// press of DELETE to the painted list of the songs left, against `rm` of as many songs in a folder of
// 300,000 beside it.
void BM_DeleteOnCardOf300000(benchmark::State& state)
{
    const int files = static_cast<int>(state.range(0));
    for (auto _ : state) {
        ProgramWindow w(true);
        if (!w.dlg) {
            state.SkipWithError("the window did not start");
            return;
        }
        MakeEmptySongs(w.s.card, kHugeFolder);
        const fs::path anchorFolder = w.s.dir / "rm";
        MakeEmptySongs(anchorFolder, kHugeFolder);
        w.dlg->OnCommand(mainwin::IDC_TAB_VIDEO);
        w.dlg->OnCommand(mainwin::IDC_TAB_MUSIC);
        if (!RunUntil([&] { return w.Shows(kHugeFolder); }, 600)) {
            state.SkipWithError("the card was not listed");
            return;
        }
        skin::CVXListView* list = w.List();
        std::vector<std::string> rmArgs{"rm", "-f"};
        const int step = kHugeFolder / files;
        for (int i = 0; i < files; ++i) {
            list->SetItemSelected(i * step, true);
            rmArgs.push_back((anchorFolder / list->GetSubItemText(i * step, 1).value_or("")).string());
        }
        w.dlg->UpdateButtons();
        ::sync();
        zvtest::LoopGaps gaps;
        gaps.Start();
        const auto t0 = Clock::now();
        w.dlg->OnCommand(mainwin::IDC_DELETE_FROM_CARD);
        const bool shown = RunUntil(
            [&] {
                return !w.dlg->BusySlot().IsTaken() && list->isEnabled() && !w.dlg->Media().IsListingCard() &&
                       w.Shows(kHugeFolder - files);
            },
            600);
        const double ours = Seconds(t0);
        const double stall = gaps.LongestSeconds();
        ::sync();
        const auto t1 = Clock::now();
        const int r = Spawn(rmArgs);
        const double rm = Seconds(t1);
        if (!shown || r != 0) {
            state.SkipWithError("the list did not show the songs left, or rm failed");
            return;
        }
        ReportAgainst(state, "delete_s", ours, "rm_s", rm, stall);
    }
}
BENCHMARK(BM_DeleteOnCardOf300000)
    ->ArgName("files")
    ->Arg(1)
    ->Arg(1000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// A card of 60,000 converted videos, each with its thumbnail (a small JPEG ending in the title), found while
// VIDEO shows: from the painted list to the page worker's last thumbnail looked up (every row's title and
// picture set), against one `ls` of the folder, with the longest time the window's event loop did not run.
void BM_CardThumbnailsOf60000(benchmark::State& state)
{
    constexpr int kVideos = 60000;
    QByteArray jpeg;
    {
        QImage picture(16, 12, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QBuffer out(&jpeg);
        out.open(QIODevice::WriteOnly);
        picture.save(&out, "JPG");
    }
    for (auto _ : state) {
        ProgramWindow w(false);
        if (!w.dlg || jpeg.isEmpty()) {
            state.SkipWithError("the window did not start, or no JPEG could be made");
            return;
        }
        for (int i = 0; i < kVideos; ++i) {
            char stem[32];
            std::snprintf(stem, sizeof stem, "clip %05d Wii", i);
            const int fd = ::open((fs::path(w.s.card) / (std::string(stem) + ".avi")).c_str(),
                                  O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd >= 0)
                ::close(fd);
            std::ofstream thm(fs::path(w.s.card) / (std::string(stem) + ".thm"), std::ios::binary);
            thm.write(jpeg.constData(), jpeg.size());
            thm << "Name:" << stem;
        }
        ::sync();
        const auto t1 = Clock::now();
        const int r = Spawn({"ls", "--color=never", w.s.card}, true);
        const double ls = Seconds(t1);
        RunUntil([&] { return w.dlg->LastCardState() == media::kStateNotFound; }, 30);
        w.dlg->OnCommand(mainwin::IDC_TAB_VIDEO);
        skin::CVXListView* list = w.dlg->List(mainwin::IDC_LIST_VIDEOS_CARD);
        platform::CurrentDriveMap()->Register('E', platform::DriveKind::Removable, w.s.card);
        if (!RunUntil([&] { return list->GetItemCount() == kVideos && !list->VisibleRowRects().empty(); }, 600)) {
            state.SkipWithError("the card's videos were not listed");
            return;
        }
        zvtest::LoopGaps gaps;
        gaps.Start();
        const auto t0 = Clock::now();
        // The worker goes through the rows in order: the last row is the last one done.
        const bool done = RunUntil([&] { return list->GetSubItemValue(kVideos - 1, 6) == 1; }, 600);
        const double ours = Seconds(t0);
        const double stall = gaps.LongestSeconds();
        int pictures = 0, titled = 0;
        for (int row = 0; row < kVideos; ++row) {
            pictures += list->GetSubItemBitmap(row, 0) != nullptr;
            char stem[32];
            std::snprintf(stem, sizeof stem, "clip %05d Wii", row);
            titled += list->GetSubItemText(row, 1).value_or("") == stem;
        }
        if (!done || r != 0 || pictures != kVideos || titled != kVideos) {
            state.SkipWithError(("not every row got its thumbnail (" + std::to_string(pictures) + " pictures, " +
                                 std::to_string(titled) + " titles), or ls failed")
                                    .c_str());
            return;
        }
        ReportAgainst(state, "thumbnails_s", ours, "ls_s", ls, stall);
    }
}

// 20,000 small songs chosen with ADD MEDIA on the AUDIO page: from the chosen files to the painted PC list,
// against `ls -l` of the chosen folder.
void BM_AddMediaOf20000(benchmark::State& state)
{
    constexpr int kChosen = 20000;
    for (auto _ : state) {
        ProgramWindow w(true);
        if (!w.dlg) {
            state.SkipWithError("the window did not start");
            return;
        }
        const fs::path folder = w.s.dir / "pc";
        fs::create_directories(folder);
        std::vector<std::string> chosen;
        const std::string bytes(1024, 'm');
        for (int i = 0; i < kChosen; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "song %05d.mp3", i);
            chosen.push_back((folder / name).string());
            std::ofstream(chosen.back(), std::ios::binary)
                .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        const double ls = LsSeconds(folder.string());
        skin::CVXListView* list = w.dlg->List(mainwin::IDC_LIST_MUSIC_PC);
        zvtest::LoopGaps gaps;
        gaps.Start();
        const auto t0 = Clock::now();
        w.dlg->MediaPages().AddChosenFiles(chosen);
        const bool shown =
            RunUntil([&] { return list->GetItemCount() == kChosen && !list->VisibleRowRects().empty(); }, 600);
        if (!shown || ls <= 0) {
            state.SkipWithError("the PC list did not show every song, or ls failed");
            return;
        }
        const double ours = Seconds(t0);
        state.SetIterationTime(ours);
        state.counters["add_s"] = ours;
        state.counters["ls_l_s"] = ls;
        state.counters["ratio"] = ours / ls;
        state.counters["longest_stall_s"] = gaps.LongestSeconds();
    }
}

// A card of 5,000 console saves (each a folder with its data.bin) on the SAVES - Wii page: from the press on
// its tab to the painted list with every save's game title and size, against one `ls -l` of the card's saves
// folder, with the longest time the window's event loop did not run.
void BM_CardSavesOf5000(benchmark::State& state)
{
    constexpr int kSaves = 5000;
    constexpr off_t kCodeAt = 61732;
    static const char* const codes[] = {"RSPE", "REDE", "RHAP", "RSME"};
    for (auto _ : state) {
        ProgramWindow w(true);
        if (!w.dlg) {
            state.SkipWithError("the window did not start");
            return;
        }
        const fs::path saves = fs::path(w.s.card) / "private" / "wii" / "title";
        for (int i = 0; i < kSaves; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "S%04d", i);
            fs::create_directories(saves / name);
            // As large as an export, the code where the console writes it; the rest left as a hole.
            const int fd = ::open((saves / name / "data.bin").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd >= 0) {
                (void)!::pwrite(fd, codes[i % 4], 4, kCodeAt);
                (void)!::ftruncate(fd, kCodeAt + 112);
                ::close(fd);
            }
        }
        const double ls = LsSeconds(saves.string());
        skin::CVXListView* list = w.dlg->List(mainwin::IDC_LIST_CARD_SAVES);
        auto filled = [&] {
            if (list->GetItemCount() != kSaves || list->VisibleRowRects().empty())
                return false;
            for (int row = 0; row < kSaves; ++row)
                if (list->GetSubItemText(row, 4).value_or("").empty())
                    return false;
            return true;
        };
        zvtest::LoopGaps gaps;
        gaps.Start();
        const auto t0 = Clock::now();
        w.dlg->OnCommand(mainwin::IDC_TAB_CARD_SAVES);
        const bool shown = RunUntil(filled, 600);
        const double ours = Seconds(t0);
        const double stall = gaps.LongestSeconds();
        if (!shown || ls <= 0 || list->GetSubItemText(0, 1).value_or("") != "Wii Sports") {
            state.SkipWithError("not every save got its title and size, or ls failed");
            return;
        }
        ReportListing(state, ours, ls, stall);
    }
}

}  // namespace

BENCHMARK(BM_ManyFilesToCard)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ListCardOf5000)->Iterations(5)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ListCardOf50000)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ListCardOf300000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_OpenGroupOf300000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_AddMediaOf20000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_CardThumbnailsOf60000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_CardSavesOf5000)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    const benchsupport::ProgramHome home;
    QApplication app(argc, argv);
    media::CTransfer::RegisterJobs();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
