/*
 * Runs episode downloads on three slots fed by one scheduler job. Queueing marks an episode
 * pending in the store and wakes the scheduler, which reserves a slot, walks the feeds for a
 * pending episode and starts a download job there. That job finds the episode again, fetches the
 * file, stores the outcome in the episode, frees the slot and tells the host. Feeds can move or
 * vanish meanwhile, so jobs carry the feed's URL beside its index. Each start also gets a new
 * serial, by which a job that lost its slot is kept from changing the next one's data.
 */
#include "podcasts/EpisodeDownloads.h"

#include <sys/stat.h>

#include <chrono>
#include <vector>

#include "core/Jobs.h"
#include "net/HttpCommon.h"
#include "net/RemoteImageCache.h"
#include "platform/Event.h"
#include "platform/StaleTemps.h"
#include "podcasts/EpisodeFiles.h"
#include "podcasts/FeedParse.h"
#include "podcasts/RSSFeeds.h"

namespace podcasts {

using namespace std::chrono_literals;

namespace {

// An empty file or a folder of that name does not count, so such an episode can still be
// downloaded.
bool FileHasBytes(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

}  // namespace

CEpisodeDownloads::CEpisodeDownloads(CRSSFeeds& store, IDownloadHost& host, std::array<JobSlot, 3>& jobSlots,
                                     JobSlot& scheduler)
    : m_store(store), m_host(host), m_jobs(jobSlots), m_scheduler(scheduler)
{
}

CEpisodeDownloads::~CEpisodeDownloads()
{
    // The scheduler goes first: while running, it could start a new job in a slot that was just
    // stopped.
    CThread::StopAndWait(m_scheduler, 4);
    for (JobSlot& s : m_jobs)
        CThread::StopAndWait(s, 4);
    JoinOwnerJobs(this, 0);
}

void CEpisodeDownloads::RegisterJobs()
{
    RegisterJobBody<CEpisodeDownloads>(JOB_AUTO_DOWNLOAD,
                                       [](CEpisodeDownloads& d, CThread& job) { return d.AutoDownloadJob(job); });
    RegisterJobBody<CEpisodeDownloads>(JOB_EPISODE_DOWNLOAD,
                                       [](CEpisodeDownloads& d, CThread& job) { return d.DownloadEpisodeJob(job); });
}

void CEpisodeDownloads::SetFolders(const std::string& audio, const std::string& video)
{
    std::vector<std::string> found;
    {
        std::lock_guard lock(m_slotMutex);
        m_audioFolder = audio;
        m_videoFolder = video;
        // insert().second is true only for a name not seen before, so one folder given for both
        // audio and video is swept once. Only names are gathered under the lock; the disk work
        // follows after its release.
        for (const std::string& folder : {audio, video})
            if (!folder.empty() && m_sweptFolders.insert(folder).second)
                found.push_back(folder);
    }
    // A folder met for the first time loses the downloads a killed run left unfinished there; those of this
    // run's downloads stay, as their writers hold them.
    for (const std::string& folder : found)
        platform::RemoveStaleTempsIn(folder, net::kDownloadTempPrefix);
}

int CEpisodeDownloads::GetEpisodeFile(int feed, int episode, std::string& path)
{
    path.clear();
    CRSSFeed* f = m_store.GetFeed(feed);
    if (!f || episode < 0 || episode >= static_cast<int>(f->m_Episodes.size()))
        return -1;
    const CRSSEpisode& e = f->m_Episodes[static_cast<std::size_t>(episode)];
    std::string audio, video;
    {
        // The folders are copied out so that neither building the path nor asking the disk happens
        // under the slot mutex.
        std::lock_guard lock(m_slotMutex);
        audio = m_audioFolder;
        video = m_videoFolder;
    }
    if (EpisodeTargetPath(audio, video, e.m_csTitle, e.m_csURL, path) != 0)
        return -3;
    return FileHasBytes(path) ? 1 : 0;
}

int CEpisodeDownloads::QueueEpisodeDownload(int feed, int episode)
{
    {
        // One access covers the look-up and the state change, so the indexes checked by
        // GetEpisodeFile still hold when the episode is written. It ends before the scheduler is
        // started and the host is told.
        CRSSFeeds::Access a = m_store.GetAccess();
        if (!a)
            return -1;
        std::string path;
        const int r = GetEpisodeFile(feed, episode, path);
        if (r == -1)
            return -1;
        CRSSEpisode& e = m_store.GetFeed(feed)->m_Episodes[static_cast<std::size_t>(episode)];
        if (r == 1) {
            e.m_iState = EPISODE_ON_PC;
            return 0;
        }
        if (r < 0) {
            e.m_iState = EPISODE_NO_FILE;
            return 0;
        }
        e.m_iState = EPISODE_PENDING;
    }
    StartScheduler();
    m_host.OnEpisodesChanged();
    return 1;
}

void CEpisodeDownloads::StartScheduler()
{
    // A running scheduler needs no signal, as it rescans the store on each pass and meets the
    // pending episode there.
    if (!m_scheduler.IsTaken())
        CThread::StartJob(m_scheduler, this, JOB_AUTO_DOWNLOAD, 0, {}, THREAD_PRIORITY_NORMAL);
}

int CEpisodeDownloads::FindFreeDownloadSlot()
{
    std::lock_guard lock(m_slotMutex);
    for (int i = 0; i < 3; ++i) {
        SlotInfo& s = m_slots[static_cast<std::size_t>(i)];
        // Reserve() stands last so that a job slot is claimed only once the other tests have
        // passed. A slot being cancelled is refused even if its job has already freed it, because
        // CancelEpisodeDownload still has to finish with it. The caller must either start a job in
        // the returned slot or give back both the state and the reservation.
        if (s.state == kFree && !s.cancelling && m_jobs[static_cast<std::size_t>(i)].Reserve()) {
            s.state = kReserved;
            s.path.clear();
            return i;
        }
    }
    return -1;
}

void CEpisodeDownloads::FreeSlot(int slot, std::uint64_t serial)
{
    std::lock_guard lock(m_slotMutex);
    SlotInfo& s = m_slots[static_cast<std::size_t>(slot)];
    // A job whose slot was taken from it by a cancel holds an old serial and must not wipe its
    // successor's data.
    if (s.serial != serial)
        return;
    const bool cancelling = s.cancelling;
    // The reset would also clear the serial and the cancel mark. Both are put back, because a
    // cancel in progress relies on the mark to keep the slot closed and compares the serial
    // afterwards.
    s = SlotInfo{};
    s.serial = serial;
    s.cancelling = cancelling;
}

bool CEpisodeDownloads::StartInSlot(int slot, int feed, int episode, const std::string& path,
                                    const std::string& feedUrl)
{
    auto record = std::make_shared<PodcastJobRecord>();
    {
        // The slot is filled in and marked running before the job starts, since the job checks its
        // serial against the slot as soon as it has found its episode. The record repeats the
        // values so that the job can go on if the slot changes hands.
        std::lock_guard lock(m_slotMutex);
        SlotInfo& s = m_slots[static_cast<std::size_t>(slot)];
        s.state = kRunning;
        s.feed = feed;
        s.episode = episode;
        s.path = path;
        s.percent = -1;
        s.size = 0;
        s.serial = m_nextSerial++;
        record->m_iSlot = slot;
        record->m_iFeed = feed;
        record->m_iEpisode = episode;
        record->m_csPath = path;
        record->m_csFeedUrl = feedUrl;
        record->m_serial = s.serial;
    }
    JobSlot& job = m_jobs[static_cast<std::size_t>(slot)];
    // When no job starts, both halves of the claim are undone: the reservation of the job slot and
    // the entry in m_slots.
    if (!CThread::StartJob(job, this, JOB_EPISODE_DOWNLOAD, slot, {}, THREAD_PRIORITY_BELOW_NORMAL, record)) {
        job.CancelReservation();
        FreeSlot(slot, record->m_serial);
        return false;
    }
    return true;
}

void CEpisodeDownloads::CancelEpisodeDownload(int slot)
{
    if (slot < 0 || slot > 2)
        return;
    std::uint64_t serial = 0;
    int feed = -1, episode = -1;
    {
        std::lock_guard lock(m_slotMutex);
        SlotInfo& s = m_slots[static_cast<std::size_t>(slot)];
        if (s.state != kRunning)
            return;
        // Keeps FindFreeDownloadSlot away from the slot during the wait below. The mutex cannot be
        // held for that wait, because the ending job takes it in FreeSlot.
        s.cancelling = true;
        serial = s.serial;
        feed = s.feed;
        episode = s.episode;
    }
    CThread::StopAndWait(m_jobs[static_cast<std::size_t>(slot)], 4);
    // Written after the wait on purpose: a stopped job stores EPISODE_NONE as it ends, and an
    // earlier mark would be overwritten.
    if (CRSSFeeds::Access a = m_store.GetAccess()) {
        CRSSFeed* f = m_store.GetFeed(feed);
        if (f && episode >= 0 && episode < static_cast<int>(f->m_Episodes.size()))
            f->m_Episodes[static_cast<std::size_t>(episode)].m_iState = EPISODE_CANCELLED;
    }
    FreeSlot(slot, serial);
    {
        std::lock_guard lock(m_slotMutex);
        m_slots[static_cast<std::size_t>(slot)].cancelling = false;
        // A job that outlived the wait keeps its own record but no longer owns the slot.
        if (m_slots[static_cast<std::size_t>(slot)].serial == serial)
            m_slots[static_cast<std::size_t>(slot)].serial = m_nextSerial++;
    }
    m_jobs[static_cast<std::size_t>(slot)].Clear();
    m_host.OnEpisodesChanged();
}

int CEpisodeDownloads::SlotFetching(int feed, int episode) const
{
    std::lock_guard lock(m_slotMutex);
    for (int i = 0; i < 3; ++i) {
        const SlotInfo& s = m_slots[static_cast<std::size_t>(i)];
        if (s.state == kRunning && s.feed == feed && (episode < 0 || s.episode == episode))
            return i;
    }
    return -1;
}

void CEpisodeDownloads::ShiftSlotFeedIndexes(int removed)
{
    std::lock_guard lock(m_slotMutex);
    // After feed 2 is removed, a slot on feed 5 points at 4, while slots on lower feeds stay as
    // they are. The job's own record is not shifted; when storing its result, the job falls back
    // to the feed's URL.
    for (SlotInfo& s : m_slots)
        if (s.state == kRunning && s.feed > removed)
            --s.feed;
}

// Returns a copy, which may be out of date as soon as the mutex is released. The index is not
// checked and must be 0 to 2.
CEpisodeDownloads::SlotInfo CEpisodeDownloads::GetSlot(int slot) const
{
    std::lock_guard lock(m_slotMutex);
    return m_slots[static_cast<std::size_t>(slot)];
}

bool CEpisodeDownloads::AnyBusy() const
{
    std::lock_guard lock(m_slotMutex);
    for (int i = 0; i < 3; ++i) {
        const SlotInfo& s = m_slots[static_cast<std::size_t>(i)];
        // The job slot is asked as well, since a job frees its entry in m_slots shortly before it
        // releases the job slot.
        if (s.state != kFree || s.cancelling || m_jobs[static_cast<std::size_t>(i)].IsTaken())
            return true;
    }
    return false;
}

bool CEpisodeDownloads::NoteProgress(int slot, std::uint64_t serial, int percent, SlotInfo& info)
{
    if (slot < 0 || slot > 2)
        return false;
    std::lock_guard lock(m_slotMutex);
    SlotInfo& s = m_slots[static_cast<std::size_t>(slot)];
    // A progress id carries just the low 24 bits of the serial, so the slot's serial is cut to
    // match. Serial 5 in slot 2 gives the id 5 * 4 + 2 = 22, from which 22 >> 2 returns 5 and 22 &
    // 3 returns 2.
    if ((s.serial & 0xFFFFFF) != serial || !s.downloading)
        return false;
    // The percentage can only rise, so a late or repeated report does not move it back.
    if (percent > s.percent)
        s.percent = percent;
    info = s;
    return true;
}

// Each pass reserves a slot first and then looks for work, starting at most one download. The
// search begins again at feed 0 every time, so earlier feeds and their earlier episodes are served
// first.
int CEpisodeDownloads::AutoDownloadJob(CThread& job)
{
    const platform::Event& stop = job.StopEvent();
    while (!stop.IsSet()) {
        const int slot = FindFreeDownloadSlot();
        if (slot < 0) {
            stop.WaitFor(1000ms);
            continue;
        }
        bool started = false;
        // The list has no count here: the loop ends when GetFeed finds nothing at `f`. The access
        // is taken anew for each feed, which lets other threads at the store in between.
        for (int f = 0; !started && !stop.IsSet(); ++f) {
            std::string feedUrl;
            bool queueNewest = false;
            {
                CRSSFeeds::Access a = m_store.GetAccessUntil(stop);
                if (!a)
                    break;
                CRSSFeed* feed = m_store.GetFeed(f);
                if (!feed)
                    break;
                if (feed->m_iStatus != FEED_OK)
                    continue;
                feedUrl = feed->m_csURL;
                // Only an untouched newest episode qualifies. One that failed or was cancelled has
                // another state and is not queued again by itself.
                queueNewest = feed->m_bAutoDownload && !feed->m_Episodes.empty() &&
                              feed->m_Episodes[0].m_iState == EPISODE_NONE;
            }
            if (queueNewest)
                QueueEpisodeDownload(f, 0);
            // Episode `e` under the access `a`, while the feed is still the one read above.
            auto episodeOf = [&](CRSSFeeds::Access& a, int e) -> CRSSEpisode* {
                // The access is stored in the caller's variable, so the returned pointer may be
                // used for as long as that variable lives.
                a = m_store.GetAccessUntil(stop);
                if (!a)
                    return nullptr;
                CRSSFeed* feed = m_store.GetFeed(f);
                if (!feed || feed->m_csURL != feedUrl || e >= static_cast<int>(feed->m_Episodes.size()))
                    return nullptr;
                return &feed->m_Episodes[static_cast<std::size_t>(e)];
            };
            for (int e = 0; !started && !stop.IsSet(); ++e) {
                std::string url, path;
                {
                    CRSSFeeds::Access a;
                    CRSSEpisode* episode = episodeOf(a, e);
                    if (!episode)
                        break;
                    if (episode->m_iState != EPISODE_PENDING)
                        continue;
                    url = episode->m_csURL;
                    if (GetEpisodeFile(f, e, path) != 0)
                        continue;
                }
                const std::string picture = m_host.CurrentPictureUrl();
                // An episode whose URL begins with the address the picture cache is fetching is
                // passed over; it stays pending for a later pass.
                if (!picture.empty() && url.compare(0, picture.size(), picture) == 0)
                    continue;
                bool taken = false;
                {
                    std::lock_guard lock(m_slotMutex);
                    // Two episodes can lead to the same file name, and two jobs must not write to
                    // one target at once.
                    for (const SlotInfo& s : m_slots)
                        taken = taken || (s.state == kRunning && s.path == path);
                }
                if (taken)
                    continue;
                {
                    // The access was given up while the host and the slots were asked, so the feed
                    // and the episode index are checked again before the state is changed.
                    CRSSFeeds::Access a;
                    CRSSEpisode* episode = episodeOf(a, e);
                    if (!episode)
                        break;
                    episode->m_iState = EPISODE_DOWNLOADING;
                }
                started = StartInSlot(slot, f, e, path, feedUrl);
            }
        }
        if (!started) {
            std::lock_guard lock(m_slotMutex);
            SlotInfo& s = m_slots[static_cast<std::size_t>(slot)];
            // A failed StartInSlot has already freed the entry; the test leaves that case alone
            // and returns a reservation that found no work.
            if (s.state == kReserved)
                s.state = kFree;
            m_jobs[static_cast<std::size_t>(slot)].CancelReservation();
        }
        // With downloads under way a slot may open or be filled soon, so the next pass comes after
        // 200 ms instead of a second.
        stop.WaitFor(AnyBusy() ? 200ms : 1000ms);
    }
    // The downloads end with the scheduler. They are only asked to stop here; waiting for them is
    // left to others, such as the destructor.
    for (JobSlot& s : m_jobs)
        CThread::RequestStop(s);
    job.ReleaseSlot(m_scheduler);
    return 0;
}

int CEpisodeDownloads::DownloadEpisodeJob(CThread& job)
{
    const platform::Event& stop = job.StopEvent();
    const std::shared_ptr<PodcastJobRecord> rec = job.Payload<PodcastJobRecord>();
    if (!rec || rec->m_iSlot < 0 || rec->m_iSlot > 2)
        return 0;
    const int slot = rec->m_iSlot;
    JobSlot& mySlot = m_jobs[static_cast<std::size_t>(slot)];
    std::string url, title;
    std::int64_t size = 0;
    bool found = false;
    // A feed that is not at its recorded index gets a second look after half a second. An episode
    // index out of range, or no access to the store, ends the search at once.
    for (int attempt = 0; attempt < 2 && !found && !stop.IsSet(); ++attempt) {
        {
            CRSSFeeds::Access a = m_store.GetAccessUntil(stop);
            if (!a)
                break;
            CRSSFeed* feed = m_store.GetFeed(rec->m_iFeed);
            if (feed && feed->m_csURL == rec->m_csFeedUrl) {
                if (rec->m_iEpisode < 0 || rec->m_iEpisode >= static_cast<int>(feed->m_Episodes.size()))
                    break;
                CRSSEpisode& e = feed->m_Episodes[static_cast<std::size_t>(rec->m_iEpisode)];
                e.m_iState = EPISODE_DOWNLOADING;
                url = e.m_csURL;
                title = e.m_csTitle;
                size = e.m_iSize;
                found = true;
            }
        }
        if (!found && attempt == 0)
            stop.WaitFor(500ms);
    }
    if (!found) {
        // Stopped before it began: the episode the scheduler marked is back to none.
        if (stop.IsSet()) {
            if (CRSSFeeds::Access a = m_store.GetAccess()) {
                // Searched by URL, as the index may be the very thing that no longer fits. Only a
                // state still reading EPISODE_DOWNLOADING is reset, so a cancel mark set meanwhile
                // survives.
                CRSSFeed* feed = m_store.GetFeed(m_store.FindFeed(rec->m_csFeedUrl));
                if (feed && rec->m_iEpisode >= 0 && rec->m_iEpisode < static_cast<int>(feed->m_Episodes.size())) {
                    CRSSEpisode& e = feed->m_Episodes[static_cast<std::size_t>(rec->m_iEpisode)];
                    if (e.m_iState == EPISODE_DOWNLOADING)
                        e.m_iState = EPISODE_NONE;
                }
            }
        }
        FreeSlot(slot, rec->m_serial);
        job.ReleaseSlot(mySlot);
        return 0;
    }
    std::string audio, video, path;
    {
        std::lock_guard lock(m_slotMutex);
        SlotInfo& s = m_slots[static_cast<std::size_t>(slot)];
        // After a cancel that timed out, the slot may belong to another download, so each write to
        // it is tied to the serial.
        if (s.serial == rec->m_serial)
            s.size = size;
        audio = m_audioFolder;
        video = m_videoFolder;
    }
    int result = EPISODE_DL_NO_TARGET;
    const int made = EpisodeTargetPath(audio, video, title, url, path);
    if (made == -1) {
        m_host.OnUnsupportedEpisode();
        result = EPISODE_DL_UNSUPPORTED;
    } else if (made == 0) {
        const std::string address = EscapeFeedUrl(url);
        if (!net::IsHttpUrl(address)) {
            result = EPISODE_DL_HOST;
        } else {
            net::CRemoteImageCache downloader;
            {
                std::lock_guard lock(m_slotMutex);
                SlotInfo& s = m_slots[static_cast<std::size_t>(slot)];
                if (s.serial == rec->m_serial)
                    s.downloading = true;
            }
            // No lock is held during the transfer, which may take long. The stop event is passed
            // in so that a cancel can interrupt it.
            const int r =
                downloader.DownloadToFile(address, path, &stop, m_notify.load(), ProgressId(slot, rec->m_serial));
            // The stop event outranks the return code, so an interrupted transfer is not recorded
            // as a failure.
            result = stop.IsSet() ? EPISODE_DL_STOPPED : ClassifyDownload(r, downloader.LastHttpStatus());
        }
    }
    {
        CRSSFeeds::Access a;
        // Plain GetAccess, tried up to ten times, rather than GetAccessUntil(stop): a stopped job
        // still has a result to store.
        for (int i = 0; i < 10 && !a; ++i)
            a = m_store.GetAccess();
        if (a) {
            CRSSFeed* feed = m_store.GetFeed(rec->m_iFeed);
            if (!feed || feed->m_csURL != rec->m_csFeedUrl)
                feed = m_store.GetFeed(m_store.FindFeed(rec->m_csFeedUrl));
            // The feed may have been reloaded during the download, so the URL has to match before
            // the state goes to the episode at this index.
            if (feed && rec->m_iEpisode < static_cast<int>(feed->m_Episodes.size()) &&
                feed->m_Episodes[static_cast<std::size_t>(rec->m_iEpisode)].m_csURL == url)
                feed->m_Episodes[static_cast<std::size_t>(rec->m_iEpisode)].m_iState = EpisodeStateForResult(result);
        }
    }
    FreeSlot(slot, rec->m_serial);
    job.ReleaseSlot(mySlot);
    // Told last, so the host finds the slot released when it reacts.
    m_host.OnEpisodeFinished(slot, result, path);
    return 0;
}

}  // namespace podcasts
