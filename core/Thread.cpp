/*
 * Runs each job on a detached thread and tracks it in the caller's JobSlot and in a process-wide
 * registry by owner. StartJobImpl registers the job, creates the thread, stores the job in the
 * slot and only then sets m_start, on which Run waits before the body. Run ends with the callback,
 * the removal from the registry and a wake-up for waiters. Stopping is only a request: StopAndWait
 * and the join functions set the stop event and wait in WaitUntil. When a Release function's wait
 * runs out, JobsOutlived calls the installed handler or ends the process.
 */
#include "core/Thread.h"

#include "core/WaitClock.h"

#include "platform/PostedMessage.h"
#include "platform/UiBridge.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

std::atomic<uint64_t> g_nextId{1};

// Jobs whose bodies have not yet returned, by owner; and the signal of every job's end. Never
// destroyed: a job thread may still be finishing while the process exits.
struct RunningJobs {
    std::mutex mutex;
    std::condition_variable ended;
    // One owner may have several jobs, hence the multimap. An entry is what the join functions
    // take as a sign that a job is still running.
    std::multimap<const void*, std::shared_ptr<CThread>> byOwner;
};
RunningJobs& Jobs()
{
    static RunningJobs* jobs = new RunningJobs;
    return *jobs;
}

void Register(const void* owner, const std::shared_ptr<CThread>& job)
{
    std::lock_guard lock(Jobs().mutex);
    Jobs().byOwner.emplace(owner, job);
}

void Unregister(const void* owner, const CThread* job)
{
    std::lock_guard lock(Jobs().mutex);
    auto [first, last] = Jobs().byOwner.equal_range(owner);
    for (auto it = first; it != last; ++it) {
        // Matched by address, so other jobs of the same owner stay registered.
        if (it->second.get() == job) {
            Jobs().byOwner.erase(it);  // never the last reference: the caller holds one
            return;
        }
    }
}

void NotifyEnded()
{
    {
        // Passing through the mutex closes a gap: a waiter that has just found its condition false
        // still holds the lock until it sleeps, so the notification cannot fall in between and be
        // lost.
        std::lock_guard lock(Jobs().mutex);
    }
    Jobs().ended.notify_all();
}

// Waits until `done` (called with the jobs mutex held): the first check at once, then one every 100 ms,
// at most 10 x `seconds` checks (0 = no limit). Wakes early when a job ends. `beforeCheck` runs before
// each check without the lock. On the GUI thread, events other than user input are processed meanwhile
// so that a job waiting on the GUI thread can finish. Time is that of the wait clock.
bool WaitUntil(const std::function<bool()>& done, int seconds, const std::function<void()>& beforeCheck = {})
{
    // 3 seconds allow 30 checks. The first is immediate, so a failed wait lasts about 2.9 seconds
    // on the wait clock.
    const long limit = seconds > 0 ? long(seconds) * 10 : 0;
    const bool gui = platform::UiBridge::IsGuiThread();
    waits::WaitClock& clock = waits::CurrentClock();
    for (long checks = 1;; ++checks) {
        // Must run unlocked, because the join functions pass StopRunning here and it takes the
        // same mutex.
        if (beforeCheck)
            beforeCheck();
        {
            std::lock_guard lock(Jobs().mutex);
            if (done())
                return true;
        }
        if (limit && checks >= limit)
            return false;
        const auto deadline = clock.Now() + 100ms;
        for (;;) {
            const auto now = clock.Now();
            if (now >= deadline)
                break;
            // Called without the lock, since event handlers may start jobs or query them.
            if (gui)
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            // The GUI thread blocks 5 ms at most between event passes.
            auto step = deadline - now;
            if (gui && clock.RealSpan(step) > 5ms)
                step = 5ms;
            std::unique_lock lock(Jobs().mutex);
            // The condition is tested under the lock before sleeping and after each wake-up, so
            // the end of some other job just continues the wait.
            if (Jobs().ended.wait_for(lock, clock.RealSpan(step), done))
                return true;
            lock.unlock();
            // A false result means the full span has gone by, so the whole step is reported.
            clock.Passed(step);
        }
    }
}

void LowerOwnPriority()
{
    const pid_t tid = gettid();
    // -1 is also a valid nice value; only errno, cleared beforehand, tells it from an error.
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, tid);
    if (nice == -1 && errno != 0)
        nice = 0;
    // On Linux a thread id limits the change to that thread. 19 is the weakest priority, so 17
    // becomes 19 and not 22.
    setpriority(PRIO_PROCESS, tid, std::min(nice + 5, 19));
}

}  // namespace

// ---- CThread ----

CThread::CThread(void* owner, std::type_index ownerType, int job, int argument, Callback callback,
                 JobPriority priority, std::any payload)
    : m_owner(owner),
      m_ownerType(ownerType),
      m_job(job),
      m_argument(argument),
      m_callback(std::move(callback)),
      m_priority(priority),
      m_payload(std::move(payload)),
      m_id(g_nextId.fetch_add(1))
{
}

CThread::~CThread() = default;

namespace {
// A counter per thread, so that scopes can nest and other threads are unaffected.
thread_local int t_startWhileClosing = 0;
}

CThread::StartWhileClosing::StartWhileClosing() { ++t_startWhileClosing; }
CThread::StartWhileClosing::~StartWhileClosing() { --t_startWhileClosing; }

bool CThread::StartJobImpl(JobSlot& slot, void* owner, std::type_index ownerType, int job, int argument,
                           Callback callback, JobPriority priority, std::any payload)
{
    // Forgets the slot's previous job without stopping it. The reservation stays, so a concurrent
    // Reserve keeps failing until Store or a failed start ends it.
    slot.ClearJobKeepReservation();
    if (platform::UiBridge::IsClosing() && t_startWhileClosing == 0) {
        slot.CancelReservation();
        return false;
    }
    std::shared_ptr<CThread> thread;
    try {
        thread.reset(new CThread(owner, ownerType, job, argument, std::move(callback), priority, std::move(payload)));
    } catch (const std::bad_alloc&) {
        slot.CancelReservation();
        return false;
    }
    // Registered before the thread exists, so a join that begins now already waits for this job. A
    // failed thread start has to undo it.
    Register(owner, thread);
    try {
        std::thread([thread] { Run(thread); }).detach();
    } catch (const std::system_error&) {
        Unregister(owner, thread.get());
        slot.CancelReservation();
        return false;  // the object and its payload go with `thread`
    }
    // Must precede m_start.Set: a quick body could otherwise call ReleaseSlot before the job is in
    // the slot, and the finished job would then be stored there for good.
    slot.Store(thread);
    thread->m_start.Set();
    return true;
}

void CThread::Run(std::shared_ptr<CThread> self)
{
    self->m_start.Wait();
    if (self->m_priority == THREAD_PRIORITY_BELOW_NORMAL)
        LowerOwnPriority();
    ++g_iRunningJobs;
    try {
        RunJobBody(self->m_job, self->m_owner, self->m_ownerType, *self);
    } catch (...) {
        // A body that throws ends like one that returns.
    }
    --g_iRunningJobs;
    // Runs on the job's thread while the job is still registered, so JoinOwnerJobs also waits for
    // the callback.
    if (self->m_callback) {
        try {
            self->m_callback(self->m_job);
        } catch (...) {
        }
    }
    // Removed before m_ended is set, so once StopAndWait sees the end, RunningJobsOf no longer
    // counts this job.
    Unregister(self->m_owner, self.get());
    self->m_ended.store(true);
    NotifyEnded();
}

void CThread::RequestStop(const JobSlot& slot) { RequestStop(slot.Get()); }

void CThread::RequestStop(const std::shared_ptr<CThread>& job)
{
    if (job)
        job->m_hStop.Set();
}

bool CThread::StopAndWait(JobSlot& slot, int seconds)
{
    // This reference keeps the job valid during the wait, even if the job empties the slot itself.
    std::shared_ptr<CThread> job = slot.Get();
    if (!job)
        return true;
    job->m_hStop.Set();
    const bool ended = WaitUntil([&] { return job->HasEnded(); }, seconds);
    // Cleared after a timeout too; the job then remains only in the registry. Going by id spares a
    // newer job stored during the wait.
    slot.ClearIf(job->Id());
    return ended;
}

bool CThread::ReleaseSlot(JobSlot& slot) const { return slot.ClearIf(m_id); }

void CThread::PostJobFinished(QObject* target) const
{
    if (platform::UiBridge::IsClosing())
        return;
    platform::PostMessageTo(target, WM_JOB_FINISHED, static_cast<std::intptr_t>(m_id), 0);
}

// ---- JobSlot ----

std::shared_ptr<CThread> JobSlot::Get() const
{
    std::lock_guard lock(m_mutex);
    return m_job;
}

bool JobSlot::IsTaken() const
{
    std::lock_guard lock(m_mutex);
    return m_job || m_reserved;
}

bool JobSlot::IsReserved() const
{
    std::lock_guard lock(m_mutex);
    return m_reserved;
}

bool JobSlot::Reserve()
{
    std::lock_guard lock(m_mutex);
    // Test and set happen under one lock, so of two simultaneous callers only one gets the slot.
    if (m_job || m_reserved)
        return false;
    m_reserved = true;
    return true;
}

void JobSlot::CancelReservation()
{
    std::lock_guard lock(m_mutex);
    m_reserved = false;
}

bool JobSlot::ClearIf(uint64_t id)
{
    // Declared before the lock and thus destroyed after it is released: dropping the last
    // reference destroys the job's payload, which must not happen with the mutex held.
    std::shared_ptr<CThread> old;
    std::lock_guard lock(m_mutex);
    if (!m_job || m_job->Id() != id)
        return false;
    old.swap(m_job);
    return true;
}

void JobSlot::Clear()
{
    std::shared_ptr<CThread> old;
    std::lock_guard lock(m_mutex);
    old.swap(m_job);
    m_reserved = false;
}

void JobSlot::Store(std::shared_ptr<CThread> job)
{
    std::lock_guard lock(m_mutex);
    // The swap moves the previous job into the parameter, which outlives the lock.
    job.swap(m_job);
    m_reserved = false;
}

void JobSlot::ClearJobKeepReservation()
{
    std::shared_ptr<CThread> old;
    std::lock_guard lock(m_mutex);
    old.swap(m_job);
}

// ---- owners ----

int RunningJobsOf(const void* owner)
{
    std::lock_guard lock(Jobs().mutex);
    return static_cast<int>(Jobs().byOwner.count(owner));
}

namespace {

// Requests the stop of the running jobs of `owner` (of every owner when `all`).
void StopRunning(const void* owner, bool all)
{
    // The jobs are copied out so that their stop events are set without holding the registry lock.
    std::vector<std::shared_ptr<CThread>> jobs;
    {
        std::lock_guard lock(Jobs().mutex);
        if (all) {
            for (auto& [o, j] : Jobs().byOwner)
                jobs.push_back(j);
        } else {
            auto [first, last] = Jobs().byOwner.equal_range(owner);
            for (auto it = first; it != last; ++it)
                jobs.push_back(it->second);
        }
    }
    for (auto& j : jobs)
        CThread::RequestStop(j);
}

std::mutex g_handlerMutex;
OutlivingJobsHandler g_outlivingHandler;

void JobsOutlived()
{
    OutlivingJobsHandler handler;
    {
        std::lock_guard lock(g_handlerMutex);
        // Copied so that the handler runs unlocked and may itself install another one.
        handler = g_outlivingHandler;
    }
    if (handler) {
        handler();
        return;
    }
    std::fputs(kJobsOutlivedMessage, stderr);
    std::fputc('\n', stderr);
    // _exit skips stdio flushing along with static destructors, so the buffers are written out
    // here.
    std::fflush(nullptr);
    ::_exit(0);
}

}  // namespace

// True means that bodies and callbacks have returned; Run does not use the owner after
// unregistering.
bool JoinOwnerJobs(const void* owner, int seconds)
{
    // Jobs the owner's jobs start meanwhile are asked to stop as well.
    return WaitUntil([owner] { return Jobs().byOwner.count(owner) == 0; }, seconds,
                     [owner] { StopRunning(owner, false); });
}

int RunningJobs()
{
    std::lock_guard lock(Jobs().mutex);
    return static_cast<int>(Jobs().byOwner.size());
}

bool JoinAllJobs(int seconds)
{
    return WaitUntil([] { return Jobs().byOwner.empty(); }, seconds, [] { StopRunning(nullptr, true); });
}

void SetOutlivingJobsHandler(OutlivingJobsHandler handler)
{
    std::lock_guard lock(g_handlerMutex);
    g_outlivingHandler = std::move(handler);
}

void ReleaseOwnerOrExit(const void* owner, int seconds)
{
    // With 0 seconds the wait has no limit, so JobsOutlived is not reached. An installed handler
    // that returns lets this function return as well, with jobs still running.
    if (!JoinOwnerJobs(owner, seconds))
        JobsOutlived();
}

void ReleaseAllOrExit(int seconds)
{
    if (!JoinAllJobs(seconds))
        JobsOutlived();
}
