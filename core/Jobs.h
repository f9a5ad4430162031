#pragma once
// Job numbers, the job-finished message and the table of job bodies.
//
// Every long piece of work runs as a numbered job on a CThread (core/Thread.h). This header is
// the one place where job numbers are defined. The bodies live in their subsystems: each subsystem
// registers the bodies of its own numbers once at start-up, before any of them is started, e.g.
//
//     void RegisterNetJobs()   // net/, called by the application's start-up
//     {
//         RegisterJobBody<CRemoteImageCache>(JOB_FETCH_IMAGE, [](CRemoteImageCache& cache, CThread& job) {
//             return cache.FetchJob(job.StopEvent(), job.Argument());
//         });
//     }
//
// A body runs on the job's thread with its owner (the object passed to CThread::StartJob) and the
// job. It tests job.StopEvent() with a zero wait between its steps (or waits on it instead of
// sleeping) and returns soon after it is set. A job started with an owner of another type than the
// one registered, or with a number that has no body, runs no body but otherwise behaves like a job.
#include "platform/ProcessGlobals.h"  // g_iRunningJobs

#include <atomic>
#include <functional>
#include <typeindex>

class CThread;

enum JobNumber : int {
    JOB_SD_MONITOR = 0,
    JOB_UPDATE_DOWNLOAD = 1,
    JOB_LOAD_FILE_LISTS = 2,
    JOB_SAVE_FILE_LISTS = 3,
    JOB_TRANSFER = 4,
    JOB_PAGE_WORKER = 5,
    JOB_FETCH_IMAGE = 6,
    // 7, 8, 9: not used.
    JOB_LIST_PC_SAVES = 10,
    JOB_VIDEO_INFO = 11,
    JOB_DROPPED_FILES = 12,
    JOB_SIZE_ESTIMATE_AVI = 13,
    JOB_AUTOFIT_SEARCH = 14,  // no starter: there is no fit-to-size search
    JOB_RSS_REFRESH = 15,
    JOB_EPISODE_DOWNLOAD = 16,
    JOB_PODCAST_DIRECTORY = 17,
    JOB_AUTO_DOWNLOAD = 18,
    JOB_PODCAST_TO_SD = 19,
    JOB_CD_RIP = 20,
    JOB_DVD_CONVERT = 21,
    JOB_BATCH_CONVERT = 22,
    JOB_PODCAST_VIEW = 23,
    // 24: not used.
    JOB_SIZE_ESTIMATE_MP4 = 25,
    JOB_TRIM_WATCH = 26,
    JOB_DELETE_ON_CARD = 27,  // the selection of a card list deleted (busy slot)
};

// Thread priorities of the start sites. Below normal raises the job thread's nice value by 5;
// highest leaves the priority as it is (raising it needs privileges users do not have).
enum JobPriority : int {
    THREAD_PRIORITY_BELOW_NORMAL = -1,
    THREAD_PRIORITY_NORMAL = 0,
    THREAD_PRIORITY_HIGHEST = 2,
};

// A main job (transfer, CD rip, DVD convert, batch convert) has ended and emptied the busy slot.
// Posted as a platform::PostedMessage whose wParam is the job's id (CThread::Id); see PostJobFinished.
inline constexpr int WM_JOB_FINISHED = 0x8001;

// Body of a job: runs on the job's thread; the result is read by nobody.
using JobBody = std::function<int(void* owner, CThread& job)>;

// Start-up, before jobs of `job` start. Registers the body of a job number for owners of `ownerType`;
// a later registration of the same number replaces the earlier one.
void RegisterJobBody(int job, std::type_index ownerType, JobBody body);

template <class Owner>
void RegisterJobBody(int job, std::function<int(Owner&, CThread&)> body)
{
    RegisterJobBody(job, std::type_index(typeid(Owner)), [body = std::move(body)](void* owner, CThread& t) {
        return body(*static_cast<Owner*>(owner), t);
    });
}

template <class Owner, class Fn>
void RegisterJobBody(int job, Fn fn)
{
    RegisterJobBody<Owner>(job, std::function<int(Owner&, CThread&)>(std::move(fn)));
}

// Runs the registered body of `job` for `owner` of type `ownerType`; 0 without running anything
// when no body fits.
int RunJobBody(int job, void* owner, std::type_index ownerType, CThread& thread);
