// Closing the real main window (offscreen) with stand-in jobs in every job slot: jobs that end as soon as
// they are asked to, jobs that end late, jobs that ignore the request. The limits of the close run on a
// virtual wait clock, so the whole budget passes in a moment. Every stand-in touches the window when it
// ends; built with sanitizers (make asan / make tsan) a window freed too early is reported.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/MainDlg.h"
#include "core/Jobs.h"
#include "core/Settings.h"
#include "core/Thread.h"
#include "core/WaitClock.h"
#include "media/MediaLibrary.h"
#include "media/RemovableMemory.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/UiBridge.h"
#include "tests/app/AppWindow.h"
#include "tests/media/CardFixture.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using namespace mainwin;
using namespace std::chrono_literals;

namespace {

// A job number no subsystem uses.
constexpr int kFakeJob = 9;

enum class Ending { AtOnce, Late, IgnoresStop, ByItself };
const char* Name(Ending e)
{
    switch (e) {
    case Ending::AtOnce:
        return "at once";
    case Ending::Late:
        return "late";
    case Ending::IgnoresStop:
        return "ignores stop";
    case Ending::ByItself:
        return "by itself";
    }
    return "";
}

// How long a late job takes after its stop request, and one that ends by itself after its start, on the
// wait clock: longer than the 4 and 8 s limits, shorter than the window's last wait.
constexpr auto kLate = 6s;
constexpr auto kByItself = 5s;

struct FakeJob {
    Ending ending = Ending::AtOnce;
    CMainDlg* dlg = nullptr;
    JobSlot* slot = nullptr;
    platform::Event release;  // lets a job that ignores its stop end
    std::atomic<bool> started{false}, signalled{false}, ended{false};
    std::atomic<bool> signalledBeforeEnd{false};
    // The job ended after a minute of real time without its ending: the close took that long (an event that
    // keeps coming makes every wait step slow, which sanitizer builds show first).
    std::atomic<bool> gaveUp{false};
};

waits::VirtualWaitClock* g_clock = nullptr;

void RegisterFakeJob()
{
    RegisterJobBody<FakeJob>(kFakeJob, [](FakeJob& f, CThread& job) {
        f.started = true;
        const auto start = g_clock->Now();
        auto signalledAt = start;
        QElapsedTimer real;
        real.start();
        for (;;) {
            if (!f.signalled && job.StopRequested()) {
                f.signalled = true;
                signalledAt = g_clock->Now();
            }
            bool done = false;
            switch (f.ending) {
            case Ending::AtOnce:
                done = f.signalled;
                break;
            case Ending::Late:
                done = f.signalled && g_clock->Now() >= signalledAt + kLate;
                break;
            case Ending::IgnoresStop:
                done = f.release.IsSet();
                break;
            case Ending::ByItself:
                done = g_clock->Now() >= start + kByItself;
                break;
            }
            if (done)
                break;
            if (real.elapsed() > 60000) {
                f.gaveUp = true;
                break;
            }
            std::this_thread::sleep_for(100us);
        }
        f.signalledBeforeEnd = f.signalled.load();
        // As the real jobs do at their end: look at the window and empty their slot in it.
        static_cast<void>(f.dlg->IsClosing());
        job.ReleaseSlot(*f.slot);
        f.ended = true;
        return 0;
    });
}

using zvtest::WaitTill;

// Each job slot of the window, and whether the close sequence itself asks its job to stop (the others
// are left to the destructor).
struct SlotCase {
    const char* name;
    JobSlot* (*get)(CMainDlg&);
    bool stoppedByClose;
};
const SlotCase kSlots[] = {
    {"busy", [](CMainDlg& d) { return &d.BusySlot(); }, true},
    {"file lists", [](CMainDlg& d) { return &d.Slot(CMainDlg::WindowJob::FileList); }, true},
    {"library lists", [](CMainDlg& d) { return &d.Media().FileListSlot(); }, true},
    {"page worker", [](CMainDlg& d) { return &d.Slot(CMainDlg::WindowJob::PageWorker); }, true},
    {"video info", [](CMainDlg& d) { return &d.Slot(CMainDlg::WindowJob::VideoInfo); }, true},
    {"size estimate", [](CMainDlg& d) { return &d.Slot(CMainDlg::WindowJob::SizeEstimate); }, false},
    {"pc saves", [](CMainDlg& d) { return &d.Slot(CMainDlg::WindowJob::PcSaves); }, true},
    {"trim watch", [](CMainDlg& d) { return &d.Slot(CMainDlg::WindowJob::TrimWatch); }, false},
    {"auto download", [](CMainDlg& d) { return &d.Slot(CMainDlg::WindowJob::AutoDownload); }, true},
    {"podcast directory", [](CMainDlg& d) { return &d.Slot(CMainDlg::WindowJob::PodcastDirectory); }, true},
    {"podcast view", [](CMainDlg& d) { return &d.Slot(CMainDlg::WindowJob::PodcastView); }, true},
    {"episode 0", [](CMainDlg& d) { return &d.EpisodeDownloadSlots()[0]; }, false},
    {"episode 1", [](CMainDlg& d) { return &d.EpisodeDownloadSlots()[1]; }, false},
    {"episode 2", [](CMainDlg& d) { return &d.EpisodeDownloadSlots()[2]; }, false},
    {"card monitor", [](CMainDlg& d) { return &d.RemovableMemory().MonitorSlot(); }, true},
};

// The limits of the sequence (8, 4, 4, 4, 4, 50 and four times 4 s) and its pauses, with room for the
// list and request waits, which end at once here. A job that ignores its stop costs its slot's limit
// once: the slot is emptied when the limit has passed, so the second stops of the busy and podcast-view
// slots find them empty.
constexpr auto kSequenceBudget = 95s;
constexpr auto kIgnoredLimits = 8s + 4s + 4s + 50s + 4s + 4s + 4s + 4s;

class CloseSequence : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterFakeJob(); }

    void SetUp() override
    {
        win = std::make_unique<zvtest::AppWindow>();
        ASSERT_NO_FATAL_FAILURE(win->Open());
        dlg = win->dlg;
        g_clock = &clock;
        waits::InstallClock(&clock);
    }
    // The window goes (its destructor's stops and last wait), as at the end of the program's run.
    void EndWindow()
    {
        if (win)
            win->Close();
        dlg = nullptr;
    }
    void TearDown() override
    {
        EndWindow();
        for (auto& f : fakes)
            f->release.Set();
        EXPECT_TRUE(JoinAllJobs(0));
        // The application object goes once no job runs.
        win.reset();
        waits::InstallClock(nullptr);
        SetOutlivingJobsHandler({});
    }

    FakeJob& Start(JobSlot& slot, Ending ending)
    {
        fakes.push_back(std::make_unique<FakeJob>());
        FakeJob& f = *fakes.back();
        f.ending = ending;
        f.dlg = dlg;
        f.slot = &slot;
        CThread::StartJob(slot, &f, kFakeJob, 0);
        EXPECT_TRUE(WaitTill([&] { return f.started.load(); }));
        return f;
    }

    // Jobs that outlive the window's last wait: records the call, checks that they still run (nothing has
    // been freed yet), then lets them end.
    void HandleOutlivingJobs()
    {
        SetOutlivingJobsHandler([this] {
            ++outlivingCalls;
            runningWhenCalled = RunningJobs();
            for (auto& f : fakes)
                f->release.Set();
            JoinAllJobs(0);
        });
    }

    waits::VirtualWaitClock clock;
    mediatest::FakeSystem sys;
    std::unique_ptr<zvtest::AppWindow> win;
    CMainDlg* dlg = nullptr;
    std::vector<std::unique_ptr<FakeJob>> fakes;
    int outlivingCalls = 0;
    int runningWhenCalled = 0;
};

}  // namespace

TEST_F(CloseSequence, EveryJobIsStoppedWithinTheLimitsAndNothingIsFreedWhileOneRuns)
{
    for (Ending ending : {Ending::AtOnce, Ending::Late, Ending::IgnoresStop}) {
        SCOPED_TRACE(Name(ending));
        if (!dlg) {
            win.reset();
            SetUp();
            ASSERT_FALSE(HasFatalFailure());
        }
        win->ui.boxAnswers = {platform::IDYES};
        HandleOutlivingJobs();
        outlivingCalls = 0;
        std::vector<FakeJob*> inSlot;
        for (const SlotCase& s : kSlots)
            inSlot.push_back(&Start(*s.get(*dlg), ending));

        const auto before = clock.Elapsed();
        dlg->CloseWindow();
        const auto took = clock.Elapsed() - before;
        EXPECT_EQ(dlg->result(), QDialog::Accepted);
        EXPECT_EQ(win->ui.boxes.size(), 1u) << "episode downloads run: the question comes first";
        EXPECT_LE(took, kSequenceBudget);
        if (ending == Ending::IgnoresStop) {
            EXPECT_GE(took, kIgnoredLimits - 1s) << "every limit is waited out";
        }
        // A request made last may not have been seen yet by its job's thread.
        for (size_t i = 0; i < inSlot.size(); ++i) {
            EXPECT_FALSE(inSlot[i]->gaveUp.load()) << kSlots[i].name << ": the close ran over a minute of real time";
            if (kSlots[i].stoppedByClose) {
                EXPECT_TRUE(WaitTill([&] { return inSlot[i]->signalled.load(); }, 5000)) << kSlots[i].name;
            } else {
                EXPECT_FALSE(inSlot[i]->signalled.load()) << kSlots[i].name;
            }
        }

        EndWindow();
        EXPECT_EQ(outlivingCalls, ending == Ending::IgnoresStop ? 1 : 0);
        if (ending == Ending::IgnoresStop) {
            EXPECT_GE(runningWhenCalled, int(std::size(kSlots)));
        }
        for (size_t i = 0; i < inSlot.size(); ++i) {
            EXPECT_TRUE(inSlot[i]->ended.load()) << kSlots[i].name;
            EXPECT_TRUE(inSlot[i]->signalledBeforeEnd.load()) << kSlots[i].name;
        }
        EXPECT_EQ(RunningJobs(), 0);
    }
}

// A job that never ends: the process ends when the window goes, rather than free what the job uses.
TEST_F(CloseSequence, AJobThatNeverEndsEndsTheProcessWhenTheWindowGoes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Start(dlg->Slot(CMainDlg::WindowJob::PageWorker), Ending::IgnoresStop);
            dlg->CloseWindow();
            EndWindow();
        },
        ::testing::ExitedWithCode(0), "jobs still running at the close");
}

// A list job that runs at the close is waited for, never stopped; the lists changed behind it are written
// when it ends by itself, and nothing is written while it has not ended.
TEST_F(CloseSequence, ListsChangedBehindARunningListJob)
{
    const std::string data = platform::DataFolderPath(true).value_or("");
    ASSERT_FALSE(data.empty());
    zvtest::TempDir media;
    struct Case {
        Ending listJob;
        bool written;
    };
    for (const Case& c : {Case{Ending::ByItself, true}, Case{Ending::IgnoresStop, false}}) {
        SCOPED_TRACE(Name(c.listJob));
        if (!dlg) {
            win.reset();
            SetUp();
            ASSERT_FALSE(HasFatalFailure());
        }
        HandleOutlivingJobs();
        const fs::path list = fs::path(data) / "filelist music.fll";
        const std::string before = fs::exists(list) ? zvtest::ReadFile(list) : "";
        const std::string song = (media / (std::string(Name(c.listJob)) + ".mp3")).string();
        zvtest::WriteFile(song, "ID3");

        FakeJob& job = Start(dlg->Media().FileListSlot(), c.listJob);
        dlg->OnCommand(IDC_TAB_MUSIC);  // the music page
        QApplication::processEvents();
        dlg->Media().OnPcListFileDropped(song, 0);
        ASSERT_TRUE(dlg->Media().HaveListsChanged());
        ASSERT_EQ(zvtest::ReadFile(list), before) << "no save starts while the list job runs";

        dlg->CloseWindow();
        if (c.written) {
            EXPECT_TRUE(job.ended.load());
            EXPECT_FALSE(job.signalledBeforeEnd.load()) << "a running list job is waited for, not stopped";
            EXPECT_NE(zvtest::ReadFile(list).find(song), std::string::npos);
        } else {
            EXPECT_EQ(zvtest::ReadFile(list), before);
        }
        EndWindow();
        if (!c.written) {
            EXPECT_EQ(zvtest::ReadFile(list), before);
        }
    }
}

// Episode download slots: a reservation counts as a download for the question, and becomes free when
// the window goes. "No" leaves the window and its jobs as they were.
TEST_F(CloseSequence, ReservedEpisodeSlotAsksFirstAndIsFreedByTheDestructor)
{
    const std::vector<std::string>& asked = win->ui.boxes;
    win->ui.boxAnswers = {platform::IDNO};
    FakeJob& busy = Start(dlg->BusySlot(), Ending::AtOnce);
    ASSERT_TRUE(dlg->EpisodeDownloadSlots()[1].Reserve());
    dlg->CloseWindow();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0],
              "There are currently podcasts being downloaded, if you exit now then these will be "
              "cancelled and deleted. Exit?");
    EXPECT_FALSE(dlg->IsClosing());
    EXPECT_FALSE(busy.signalled.load());
    EXPECT_TRUE(dlg->EpisodeDownloadSlots()[1].IsReserved());
    EXPECT_FALSE(platform::UiBridge::IsClosing());

    win->ui.boxAnswers = {platform::IDYES};
    dlg->CloseWindow();
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_TRUE(dlg->EpisodeDownloadSlots()[1].IsReserved()) << "the close leaves the episodes to the destructor";
    dlg->StopAllJobs();
    EXPECT_FALSE(dlg->EpisodeDownloadSlots()[1].IsTaken());
    // Nothing starts once the window closes.
    JobSlot slot;
    FakeJob late;
    late.dlg = dlg;
    late.slot = &slot;
    CThread::StartJob(slot, &late, kFakeJob, 0);
    EXPECT_FALSE(slot.IsTaken());
    EXPECT_EQ(RunningJobs(), 0);
    EXPECT_TRUE(JoinAllJobs(2));
}
