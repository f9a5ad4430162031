#pragma once
// Worker jobs: CThread, job slots and the per-owner registry of running jobs.
//
// Ownership: a CThread is shared (std::shared_ptr) by its slot, its thread and any StopAndWait in
// progress, and destroyed when the last of them lets go; nothing releases itself. The thread holds
// it until its body and completion callback have returned.
//
// Slots are compare-and-clear: a job empties its own slot with job.ReleaseSlot(slot), which does
// nothing once the slot holds a newer job. A slot may also be reserved (episode downloads decide to
// start before the job exists): RequestStop and StopAndWait leave a reservation alone, StartJob
// replaces it.
//
// Owners: before an owner of jobs is destroyed it calls JoinOwnerJobs (or ReleaseOwnerOrExit) so that
// no body ever runs on a freed owner.
#include "core/Jobs.h"
#include "platform/Event.h"

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <typeindex>

class QObject;
class JobSlot;

class CThread {
public:
    using Callback = std::function<void(int job)>;

    // Any thread. Starts job `job` of `owner` in `slot`: on return the slot holds the new job (unless it
    // has already ended and let go of it), or is empty when the job could not be started (then `payload`
    // has been released). True when the job was started. An earlier job of the slot is let go of (it runs
    // on if it still runs).
    template <class Owner>
    static bool StartJob(JobSlot& slot, Owner* owner, int job, int argument, Callback callback = {},
                         JobPriority priority = THREAD_PRIORITY_NORMAL, std::any payload = {})
    {
        return StartJobImpl(slot, owner, std::type_index(typeid(Owner)), job, argument, std::move(callback), priority,
                            std::move(payload));
    }

    // Once closing has begun (platform::UiBridge::IsClosing) StartJob refuses new jobs as if they could
    // not be started, except on a thread inside a StartWhileClosing scope (the close sequence's own starts).
    class StartWhileClosing {
    public:
        StartWhileClosing();
        ~StartWhileClosing();
        StartWhileClosing(const StartWhileClosing&) = delete;
        StartWhileClosing& operator=(const StartWhileClosing&) = delete;
    };

    // Any thread. Signals the stop event of the slot's job; nothing for an empty or reserved slot.
    static void RequestStop(const JobSlot& slot);
    static void RequestStop(const std::shared_ptr<CThread>& job);

    // Any thread. Signals the stop event and checks every 100 ms, at most 10 x `seconds` times
    // (0 = no limit), whether the thread has ended; then empties the slot if it still holds this job.
    // On the GUI thread, events other than user input are processed while waiting. True when the
    // thread has ended. Nothing (true) for an empty or reserved slot.
    static bool StopAndWait(JobSlot& slot, int seconds);

    ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Job thread (the body): the stop request, the integer argument, the typed payload.
    const platform::Event& StopEvent() const { return m_hStop; }
    bool StopRequested() const { return m_hStop.IsSet(); }
    int Argument() const { return m_argument; }
    int JobNumber() const { return m_job; }
    // The payload passed to StartJob when it holds a std::shared_ptr<T>; null otherwise.
    template <class T>
    std::shared_ptr<T> Payload() const
    {
        if (const auto* p = std::any_cast<std::shared_ptr<T>>(&m_payload))
            return *p;
        return nullptr;
    }

    // Unique for the run; WM_JOB_FINISHED carries it.
    uint64_t Id() const { return m_id; }
    // The thread has run its body and callback (its last act).
    bool HasEnded() const { return m_ended.load(); }

    // Job thread: empties `slot` when it still holds this job.
    bool ReleaseSlot(JobSlot& slot) const;

    // Job thread: posts WM_JOB_FINISHED with this job's id to `target`, unless closing has begun.
    void PostJobFinished(QObject* target) const;

private:
    CThread(void* owner, std::type_index ownerType, int job, int argument, Callback callback, JobPriority priority,
            std::any payload);
    static bool StartJobImpl(JobSlot& slot, void* owner, std::type_index ownerType, int job, int argument,
                             Callback callback, JobPriority priority, std::any payload);
    static void Run(std::shared_ptr<CThread> self);

    platform::Event m_hStop;
    platform::Event m_start;  // set once the starter has stored the job in its slot
    void* m_owner;
    std::type_index m_ownerType;
    int m_job;
    int m_argument;
    Callback m_callback;
    JobPriority m_priority;
    std::any m_payload;
    uint64_t m_id;
    std::atomic<bool> m_ended{false};
};

// A member of an owner that holds its running job: empty, reserved, or a job. Any thread.
class JobSlot {
public:
    JobSlot() = default;
    JobSlot(const JobSlot&) = delete;
    JobSlot& operator=(const JobSlot&) = delete;
    ~JobSlot() = default;

    std::shared_ptr<CThread> Get() const;
    // True when the slot holds a job or a reservation.
    bool IsTaken() const;
    bool IsReserved() const;
    // Reserves an empty slot; false when it is taken.
    bool Reserve();
    // Empties a reservation; a job stays.
    void CancelReservation();
    // Empties the slot when it holds the job with `id`; true when it did.
    bool ClearIf(uint64_t id);
    // Empties the slot (job or reservation); the job, if any, runs on.
    void Clear();

private:
    friend class CThread;
    void Store(std::shared_ptr<CThread> job);
    void ClearJobKeepReservation();

    mutable std::mutex m_mutex;
    std::shared_ptr<CThread> m_job;
    bool m_reserved = false;
};

// The job id carried by a WM_JOB_FINISHED message's wParam.
inline uint64_t JobFinishedId(intptr_t wParam) { return static_cast<uint64_t>(wParam); }

// Owners are known by the pointer passed to CThread::StartJob: pass the same pointer here (not a
// pointer to another base class of the object).
// Any thread. Requests the stop of every running job of `owner` and waits (as StopAndWait: 100 ms
// checks, 10 x `seconds`, 0 = no limit) until their bodies have returned. True when none runs.
bool JoinOwnerJobs(const void* owner, int seconds);
// The number of jobs of `owner` whose bodies have not yet returned.
int RunningJobsOf(const void* owner);
// As JoinOwnerJobs; when jobs still run past the bound, the outliving-jobs handler runs: by default it
// flushes stdio and ends the process at once (exit code 0), so that no body runs on a freed owner.
void ReleaseOwnerOrExit(const void* owner, int seconds);

// The same for the running jobs of every owner (the application's main window is going).
int RunningJobs();
bool JoinAllJobs(int seconds);
void ReleaseAllOrExit(int seconds);

// Written to stderr when the process ends that way (test runs fail on it).
inline constexpr char kJobsOutlivedMessage[] = "zelvora: jobs still running at the close; the process ends now";

// Tests: replaces the end of the process when jobs outlive the wait for them (empty: the default again).
// A handler that returns must itself have seen those jobs end: the caller frees their objects next.
using OutlivingJobsHandler = std::function<void()>;
void SetOutlivingJobsHandler(OutlivingJobsHandler handler);
