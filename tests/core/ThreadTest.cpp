/*
 * Runs real job threads against the start, stop, slot and join rules of the job code. The fixture
 * registers a body per job number for the Owner type; a test starts one with StartJob, the body
 * reports through Owner's atomics, and the test polls those with WaitTill before it stops or joins
 * the job. Bodies hold a plain reference to their Owner, so an Owner must outlive its jobs:
 * TearDown joins the fixture's, and tests with a second Owner join that one themselves. The wait
 * clock and the closing state are shared by the whole process, so tests that change them put them
 * back.
 */
#include "core/Jobs.h"
#include "core/Thread.h"
#include "core/WaitClock.h"

#include "platform/PostedMessage.h"
#include "platform/UiBridge.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <chrono>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Test job numbers, far from the real table.
enum : int {
    kPolling = 1001,       // polls its stop event until set
    kStubborn = 1002,      // ignores the stop event until the owner releases it
    kSelfClearing = 1003,  // empties its slot, then waits for the release
    kArgs = 1004,          // records argument and payload
    kNice = 1005,          // records its nice value
    kAsksGui = 1006,       // asks the GUI thread through the UI bridge, then ends
    kFinishes = 1007,      // empties the busy slot and posts WM_JOB_FINISHED
    kUnregistered = 1099,
};

// Bodies write these fields on job threads while the test thread reads them, hence the atomics.
// The start values of argument, payload and nice tell "not run" from a result: -100, for example,
// lies outside the nice range of -20 to 19. The slot and receiver pointers are not atomic and must
// be set before StartJob.
struct Owner {
    platform::Event release;
    std::atomic<int> started{0};
    std::atomic<int> polls{0};
    std::atomic<int> argument{-1};
    std::atomic<int> payload{-1};
    std::atomic<int> nice{-100};
    std::atomic<int> guiAnswer{0};
    std::atomic<bool> releasedOwnSlot{false};
    std::atomic<uint64_t> finishedId{0};
    std::weak_ptr<CThread> self;
    JobSlot* slot = nullptr;
    QObject* receiver = nullptr;
};

// No body is registered for this type, so even a known job number finds none when its owner is an
// OtherOwner.
struct OtherOwner {};

using zvtest::WaitTill;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

class JobsTest : public ::testing::Test {
protected:
    // Runs once for the whole suite. The bodies capture nothing and reach their state through the
    // Owner they are given, so they serve every test's fresh fixture.
    static void SetUpTestSuite()
    {
        RegisterJobBody<Owner>(kPolling, [](Owner& o, CThread& job) {
            ++o.started;
            while (!job.StopRequested()) {
                ++o.polls;
                // Waiting on the stop event instead of sleeping lets a stop request wake the body
                // at once; the 10 ms only paces the poll count.
                job.StopEvent().WaitFor(10ms);
            }
            return 0;
        });
        RegisterJobBody<Owner>(kStubborn, [](Owner& o, CThread&) {
            ++o.started;
            o.release.Wait();
            return 0;
        });
        RegisterJobBody<Owner>(kSelfClearing, [](Owner& o, CThread& job) {
            ++o.started;
            o.release.Wait();
            // The result tells whether the slot still held this very job; it is false when a newer
            // job has taken the slot.
            o.releasedOwnSlot = job.ReleaseSlot(*o.slot);
            return 0;
        });
        RegisterJobBody<Owner>(kArgs, [](Owner& o, CThread& job) {
            o.argument = job.Argument();
            if (auto p = job.Payload<int>())
                o.payload = *p;
            // Counted last, so a test that sees started == 1 finds the argument and payload
            // already stored.
            ++o.started;
            return 0;
        });
        RegisterJobBody<Owner>(kNice, [](Owner& o, CThread&) {
            // On Linux the nice value belongs to the thread, so the thread id reads this job's own
            // value and not the main thread's.
            o.nice = getpriority(PRIO_PROCESS, gettid());
            ++o.started;
            return 0;
        });
        RegisterJobBody<Owner>(kAsksGui, [](Owner& o, CThread&) {
            ++o.started;
            // The -1 is the answer when the call is not carried out, distinct from both the 42 and
            // the initial 0.
            o.guiAnswer = platform::UiBridge::Invoke([] { return 42; }, -1);
            return 0;
        });
        RegisterJobBody<Owner>(kFinishes, [](Owner& o, CThread& job) {
            ++o.started;
            // Stored before the slot is emptied, because afterwards the test can no longer get the
            // id from the slot.
            o.finishedId = job.Id();
            job.ReleaseSlot(*o.slot);
            job.PostJobFinished(o.receiver);
            return 0;
        });
    }
    // The release must come before the join: a body blocked on it ignores stop requests and would
    // use up the five seconds. The join must finish before the fixture's members go, since running
    // bodies still refer to owner.
    void TearDown() override
    {
        owner.release.Set();
        EXPECT_TRUE(JoinOwnerJobs(&owner, 5));
    }
    Owner owner;
    JobSlot slot;
};

TEST_F(JobsTest, JobPollsItsStopEventAndStopsWithinItsLimit)
{
    // The counter covers the whole process, so the test compares against its value at the start
    // and not against zero.
    const int before = g_iRunningJobs;
    std::atomic<int> callbackJob{-1};
    CThread::StartJob(slot, &owner, kPolling, 0, [&](int job) { callbackJob = job; });
    ASSERT_TRUE(slot.IsTaken());
    ASSERT_TRUE(WaitTill([&] { return owner.polls > 2; }));
    EXPECT_EQ(g_iRunningJobs, before + 1);
    EXPECT_EQ(RunningJobsOf(&owner), 1);

    std::weak_ptr<CThread> weak = slot.Get();
    const auto t0 = Clock::now();
    EXPECT_TRUE(CThread::StopAndWait(slot, 4));
    EXPECT_LT(SecondsSince(t0), 2.0);  // ends at the stop request, long before the limit
    EXPECT_FALSE(slot.IsTaken());
    EXPECT_EQ(callbackJob, kPolling);
    EXPECT_EQ(g_iRunningJobs, before);
    EXPECT_EQ(RunningJobsOf(&owner), 0);
    // Polled, not expected at once: the thread may keep its own reference for a moment after
    // StopAndWait has returned.
    EXPECT_TRUE(WaitTill([&] { return weak.expired(); }));

    // A second StopAndWait on the emptied slot does nothing.
    EXPECT_TRUE(CThread::StopAndWait(slot, 1));
}

TEST_F(JobsTest, StopAndWaitGivesUpAtItsLimitAndTheObjectOutlivesIt)
{
    CThread::StartJob(slot, &owner, kStubborn, 0);
    ASSERT_TRUE(WaitTill([&] { return owner.started == 1; }));
    std::weak_ptr<CThread> weak = slot.Get();

    const auto t0 = Clock::now();
    EXPECT_FALSE(CThread::StopAndWait(slot, 1));
    const double waited = SecondsSince(t0);
    // Ten checks have nine gaps between them, so the wait is about 0.9 s and not the full second;
    // 0.85 leaves a little slack.
    EXPECT_GE(waited, 0.85);  // ten checks 100 ms apart
    EXPECT_LT(waited, 3.0);
    EXPECT_FALSE(slot.IsTaken());

    // The thread still holds its object until it ends.
    auto alive = weak.lock();
    ASSERT_TRUE(alive);
    EXPECT_TRUE(alive->StopRequested());
    EXPECT_FALSE(alive->HasEnded());
    // This strong reference would keep the object alive and the expiry check below could never
    // succeed.
    alive.reset();
    owner.release.Set();
    EXPECT_TRUE(WaitTill([&] { return weak.expired(); }));
}

TEST_F(JobsTest, StopAndWaitWithoutLimitWaitsForTheEnd)
{
    CThread::StartJob(slot, &owner, kStubborn, 0);
    ASSERT_TRUE(WaitTill([&] { return owner.started == 1; }));
    std::thread releaser([&] {
        std::this_thread::sleep_for(1200ms);
        owner.release.Set();
    });
    const auto t0 = Clock::now();
    // A limit of 0 means no limit: the body ignores the stop request, so the call returns only
    // after the releaser has set the event.
    EXPECT_TRUE(CThread::StopAndWait(slot, 0));
    // The clock starts after the releaser thread does, so the measured wait can fall slightly
    // short of 1.2 s.
    EXPECT_GE(SecondsSince(t0), 1.1);
    releaser.join();
}

TEST_F(JobsTest, AnOldJobNeverClearsANewerJobsSlot)
{
    owner.slot = &slot;
    CThread::StartJob(slot, &owner, kSelfClearing, 0);
    ASSERT_TRUE(WaitTill([&] { return owner.started == 1; }));
    std::weak_ptr<CThread> oldJob = slot.Get();

    // A newer job replaces the old one in the slot while the old one runs on.
    Owner newer;
    // Starting into a taken slot swaps the entry without stopping the old job, which lives on
    // through its own thread's reference.
    CThread::StartJob(slot, &newer, kPolling, 0);
    auto current = slot.Get();
    ASSERT_TRUE(current);
    EXPECT_FALSE(oldJob.expired());

    owner.release.Set();
    ASSERT_TRUE(WaitTill([&] { return oldJob.expired(); }));
    EXPECT_FALSE(owner.releasedOwnSlot);
    EXPECT_EQ(slot.Get(), current);
    current.reset();
    EXPECT_TRUE(CThread::StopAndWait(slot, 2));
    // newer is a local and is gone before TearDown runs, so its jobs are joined here.
    EXPECT_TRUE(JoinOwnerJobs(&newer, 2));
}

TEST_F(JobsTest, StopAndWaitPastItsLimitLeavesANewerJobInTheSlot)
{
    CThread::StartJob(slot, &owner, kStubborn, 0);
    ASSERT_TRUE(WaitTill([&] { return owner.started == 1; }));
    Owner newer;
    // Keeps the old job reachable for the stop check below, whatever the slot holds by then.
    const std::shared_ptr<CThread> old = slot.Get();
    std::thread stopper([&] { CThread::StopAndWait(slot, 1); });
    // The stopper waits out its limit from its stop request on; the newer job comes within it.
    EXPECT_TRUE(WaitTill([&] { return old->StopRequested(); }));
    CThread::StartJob(slot, &newer, kPolling, 0);
    const uint64_t newId = slot.Get()->Id();
    stopper.join();
    ASSERT_TRUE(slot.Get());
    // On giving up, StopAndWait empties the slot only if it still holds the job it was waiting
    // for.
    EXPECT_EQ(slot.Get()->Id(), newId);
    EXPECT_TRUE(CThread::StopAndWait(slot, 2));
    EXPECT_TRUE(JoinOwnerJobs(&newer, 2));
}

TEST_F(JobsTest, AJobThatEmptiesItsOwnSlotLivesUntilItsThreadEnds)
{
    owner.slot = &slot;
    CThread::StartJob(slot, &owner, kSelfClearing, 0);
    ASSERT_TRUE(WaitTill([&] { return owner.started == 1; }));
    std::weak_ptr<CThread> weak = slot.Get();
    // The start latch: the body always finds itself in the slot.
    owner.release.Set();
    ASSERT_TRUE(WaitTill([&] { return !slot.IsTaken(); }));
    EXPECT_TRUE(owner.releasedOwnSlot);
    EXPECT_TRUE(WaitTill([&] { return weak.expired(); }));
}

// A job that ends and empties its slot before the starter looks was still started.
TEST_F(JobsTest, AJobThatEndsAtOnceStillCountsAsStarted)
{
    owner.slot = &slot;
    // One Set serves all fifty jobs because the event stays set, so no body blocks on it.
    owner.release.Set();
    for (int i = 0; i < 50; ++i) {
        // The return value reports that the thread was started; it cannot be derived from the
        // slot, which may be empty again already.
        ASSERT_TRUE(CThread::StartJob(slot, &owner, kSelfClearing, 0));
        ASSERT_TRUE(WaitTill([&] { return !slot.IsTaken(); }));
    }
    // A job empties its slot before its thread ends, so an empty slot does not yet mean a count of
    // zero.
    EXPECT_TRUE(WaitTill([&] { return RunningJobsOf(&owner) == 0; }));
}

TEST_F(JobsTest, ArgumentAndTypedPayloadReachTheBodyAndThePayloadIsFreed)
{
    auto payload = std::make_shared<int>(77);
    std::weak_ptr<int> weak = payload;
    CThread::StartJob(slot, &owner, kArgs, 5, {}, THREAD_PRIORITY_NORMAL, std::move(payload));
    ASSERT_TRUE(WaitTill([&] { return owner.started == 1; }));
    EXPECT_EQ(owner.argument, 5);
    EXPECT_EQ(owner.payload, 77);
    // The slot's reference keeps the job and with it the payload, so the payload can be freed only
    // once the slot lets go.
    slot.Clear();
    EXPECT_TRUE(WaitTill([&] { return weak.expired(); }));
}

TEST_F(JobsTest, ThreadStartFailureLeavesTheSlotEmptyAndFreesThePayload)
{
    // Reserved first to show that a failed start gives up the reservation too.
    ASSERT_TRUE(slot.Reserve());
    auto payload = std::make_shared<int>(1);
    std::weak_ptr<int> weak = payload;

    // A default stack no address space can hold makes thread creation fail.
    pthread_attr_t saved, huge;
    ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
    pthread_attr_init(&huge);
    // 2^50 bytes are 1 PiB, well beyond the 128 TiB that 47-bit user addresses reach.
    pthread_attr_setstacksize(&huge, size_t(1) << 50);
    ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
    const bool started = CThread::StartJob(slot, &owner, kArgs, 0, {}, THREAD_PRIORITY_NORMAL, std::move(payload));
    // Restored before any check, because the default applies to every thread the process creates
    // later.
    pthread_setattr_default_np(&saved);
    pthread_attr_destroy(&huge);
    pthread_attr_destroy(&saved);

    EXPECT_FALSE(started);
    EXPECT_FALSE(slot.IsTaken());
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(RunningJobsOf(&owner), 0);
    EXPECT_EQ(owner.started, 0);
}

TEST_F(JobsTest, ReservedSlotIsLeftAloneByStopsAndReplacedByStart)
{
    ASSERT_TRUE(slot.Reserve());
    EXPECT_FALSE(slot.Reserve());
    EXPECT_TRUE(slot.IsTaken());
    CThread::RequestStop(slot);
    // A reservation holds no job to wait for, so this succeeds at once and leaves the reservation
    // in place.
    EXPECT_TRUE(CThread::StopAndWait(slot, 1));
    EXPECT_TRUE(slot.IsReserved());

    CThread::StartJob(slot, &owner, kPolling, 0);
    EXPECT_FALSE(slot.IsReserved());
    ASSERT_TRUE(slot.Get());
    CThread::RequestStop(slot);
    EXPECT_TRUE(slot.Get()->StopRequested());
    EXPECT_TRUE(CThread::StopAndWait(slot, 2));
}

TEST_F(JobsTest, UnknownNumberOrOwnerTypeRunsNoBodyButCountsAndCallsBack)
{
    // Pass 0 uses a number without a body; pass 1 uses a registered number with an owner type it
    // was not registered for.
    for (int variant = 0; variant < 2; ++variant) {
        std::atomic<int> called{-1};
        OtherOwner other;
        if (variant == 0)
            CThread::StartJob(slot, &owner, kUnregistered, 0, [&](int job) { called = job; });
        else
            CThread::StartJob(slot, &other, kPolling, 0, [&](int job) { called = job; });
        // The callback writes to called, a local of this pass, so the job must be over before the
        // pass ends.
        EXPECT_TRUE(CThread::StopAndWait(slot, 2));
        EXPECT_EQ(called, variant == 0 ? kUnregistered : kPolling);
    }
    EXPECT_EQ(owner.started, 0);
}

TEST_F(JobsTest, BelowNormalRaisesTheThreadsNiceByFiveAndHighestLeavesIt)
{
    const int base = getpriority(PRIO_PROCESS, 0);
    CThread::StartJob(slot, &owner, kNice, 0, {}, THREAD_PRIORITY_BELOW_NORMAL);
    ASSERT_TRUE(CThread::StopAndWait(slot, 2));
    // Nice values stop at 19: a base of 0 gives 5, a base of 16 gives 19 and not 21.
    EXPECT_EQ(owner.nice, std::min(base + 5, 19));
    CThread::StartJob(slot, &owner, kNice, 0, {}, THREAD_PRIORITY_HIGHEST);
    ASSERT_TRUE(CThread::StopAndWait(slot, 2));
    EXPECT_EQ(owner.nice, base);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), base);  // the calling thread is untouched
}

TEST_F(JobsTest, StopAndWaitOnTheGuiThreadLetsAJobAskTheGuiThread)
{
    ASSERT_TRUE(platform::UiBridge::IsGuiThread());
    CThread::StartJob(slot, &owner, kAsksGui, 0);
    // The job blocks until the GUI thread answers, and that thread is inside this very call. The
    // wait therefore has to serve bridge calls, or the job could not get its 42.
    EXPECT_TRUE(CThread::StopAndWait(slot, 3));
    EXPECT_EQ(owner.guiAnswer, 42);
}

// Collects the job ids of finish messages. Events reach it on the thread that runs processEvents,
// so the vector needs no lock.
class Receiver : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == platform::PostedMessage::EventType()) {
            auto* m = static_cast<platform::PostedMessage*>(e);
            if (m->message() == WM_JOB_FINISHED)
                ids.push_back(JobFinishedId(m->wParam()));
            return true;
        }
        return QObject::event(e);
    }
    std::vector<uint64_t> ids;
};

TEST_F(JobsTest, JobFinishedCarriesTheJobsIdAndIsNotPostedWhileClosing)
{
    Receiver receiver;
    owner.receiver = &receiver;
    owner.slot = &slot;
    CThread::StartJob(slot, &owner, kFinishes, 0);
    ASSERT_TRUE(WaitTill([&] { return RunningJobsOf(&owner) == 0; }));
    const uint64_t id = owner.finishedId;  // the job may end before StartJob's caller can look at the slot
    ASSERT_NE(id, 0u);
    EXPECT_FALSE(slot.IsTaken());  // emptied before the message
    // The body posts before it ends, so once the owner's count is zero the message is already
    // queued for this pass.
    QCoreApplication::processEvents();
    ASSERT_EQ(receiver.ids.size(), 1u);
    EXPECT_EQ(receiver.ids[0], id);

    // The handler's compare-and-clear keeps a job started after the post.
    CThread::StartJob(slot, &owner, kPolling, 0);
    // The slot now holds a job with another id, so the id from the earlier message does not match
    // and nothing is cleared.
    EXPECT_FALSE(slot.ClearIf(receiver.ids[0]));
    EXPECT_TRUE(slot.IsTaken());
    EXPECT_TRUE(CThread::StopAndWait(slot, 2));

    platform::UiBridge::BeginClosing();
    CThread::StartJob(slot, &owner, kFinishes, 0);
    EXPECT_TRUE(WaitTill([&] { return RunningJobsOf(&owner) == 0; }));
    QCoreApplication::processEvents();
    // While closing is on, StartJob refuses jobs, which would break the tests that follow.
    platform::UiBridge::ResetClosing();
    EXPECT_EQ(receiver.ids.size(), 1u);
}

TEST_F(JobsTest, OwnerJoinStopsAllItsJobsWithinABound)
{
    JobSlot a, b, c;
    CThread::StartJob(a, &owner, kPolling, 0);
    CThread::StartJob(b, &owner, kPolling, 0);
    a.Clear();  // jobs count for their owner even when no slot holds them
    ASSERT_TRUE(WaitTill([&] { return owner.started == 2; }));
    EXPECT_EQ(RunningJobsOf(&owner), 2);
    // The join finds jobs by owner and asks them to stop itself, so it reaches the one whose slot
    // was cleared.
    EXPECT_TRUE(JoinOwnerJobs(&owner, 2));
    EXPECT_EQ(RunningJobsOf(&owner), 0);

    CThread::StartJob(c, &owner, kStubborn, 0);
    ASSERT_TRUE(WaitTill([&] { return owner.started == 3; }));
    // At the limit the join only reports failure; the job runs on and still counts until it is
    // released.
    EXPECT_FALSE(JoinOwnerJobs(&owner, 1));
    EXPECT_EQ(RunningJobsOf(&owner), 1);
    owner.release.Set();
    EXPECT_TRUE(JoinOwnerJobs(&owner, 0));
}

}  // namespace

namespace {

// Bounded waits measure their limits on the installed wait clock: a virtual clock runs them at once, with
// the same number of checks.
TEST_F(JobsTest, LimitsRunOnTheInstalledWaitClock)
{
    waits::VirtualWaitClock clock;
    waits::InstallClock(&clock);
    JobSlot slot;
    CThread::StartJob(slot, &owner, kStubborn, 0);
    // WaitTill runs in real time and leaves the virtual clock alone, or the exact elapsed time
    // below would not hold.
    ASSERT_TRUE(WaitTill([&] { return owner.started == 1; }));

    const auto real = Clock::now();
    // The first check comes before any wait, so 300 checks have 299 gaps of 100 ms: 29,900 ms, not
    // 30,000.
    EXPECT_FALSE(CThread::StopAndWait(slot, 30));
    // 300 checks, 100 ms apart.
    EXPECT_EQ(clock.Elapsed(), 29900ms);
    EXPECT_FALSE(slot.IsTaken());
    EXPECT_LT(SecondsSince(real), 10.0);

    // Every job, slotted or not, is asked to stop; one that outlives the wait goes to the handler.
    int outlived = 0;
    waits::Clock::duration atHandler{};
    SetOutlivingJobsHandler([&] {
        // The handler's own join may take further steps (the released job wakes in real time).
        atHandler = clock.Elapsed();
        ++outlived;
        // The polling job has ended at the stop request by now, so only the stubborn one is left.
        EXPECT_EQ(RunningJobs(), 1);
        owner.release.Set();
        // Joins without a limit, so that nothing runs any more when the handler returns.
        EXPECT_TRUE(JoinAllJobs(0));
    });
    JobSlot polling;
    CThread::StartJob(polling, &owner, kPolling, 0);
    ASSERT_TRUE(WaitTill([&] { return owner.started == 2; }));
    polling.Clear();
    const auto before = clock.Elapsed();
    ReleaseAllOrExit(20);
    EXPECT_EQ(outlived, 1);
    // 20 s make 200 checks with 199 gaps of 100 ms, counted from the start of the release to the
    // handler's call.
    EXPECT_EQ(atHandler - before, 19900ms);
    EXPECT_EQ(RunningJobs(), 0);
    ReleaseAllOrExit(20);
    EXPECT_EQ(outlived, 1) << "nothing runs: no handler";

    const auto beforePause = clock.Elapsed();
    waits::Pause(250ms);
    EXPECT_EQ(clock.Elapsed() - beforePause, 250ms);
    // The handler captures locals by reference and the clock is a local too, so both are taken out
    // before they go out of scope.
    SetOutlivingJobsHandler({});
    waits::InstallClock(nullptr);
}

// Once closing has begun no job starts, except inside the close sequence's own scope.
TEST_F(JobsTest, ClosingRefusesNewJobsOutsideTheCloseScope)
{
    platform::UiBridge::BeginClosing();
    JobSlot slot;
    ASSERT_TRUE(slot.Reserve());
    EXPECT_FALSE(CThread::StartJob(slot, &owner, kPolling, 0));
    EXPECT_FALSE(slot.IsTaken()) << "the reservation goes too";
    EXPECT_EQ(RunningJobsOf(&owner), 0);
    {
        // The permission lasts as long as this object, so the inner block limits it to the one
        // start.
        CThread::StartWhileClosing allow;
        EXPECT_TRUE(CThread::StartJob(slot, &owner, kPolling, 0));
    }
    // Leaving the scope only ends the permission to start; the job already started keeps running.
    EXPECT_TRUE(slot.IsTaken());
    platform::UiBridge::ResetClosing();
    EXPECT_TRUE(CThread::StopAndWait(slot, 2));
}

}  // namespace
