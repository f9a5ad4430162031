/*
 * Finds the memory card among the lettered drives, keeps its state and space figures, and builds
 * paths on it. A monitor job calls Poll about every two seconds; Poll takes a drive by its fixed
 * letter or by a search, and later passes check that the same card is still there. Space queries
 * run through ReadyDrive and CardSpace, where stated figures can replace those of the file system.
 * Letter, state and space figures are separate atomics, so two of them read one after the other
 * need not belong to the same moment.
 */
#include "media/RemovableMemory.h"

#include <algorithm>
#include <utility>
#include <chrono>
#include <filesystem>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include "convert/PictureConvert.h"
#include "convert/VideoConverter.h"
#include "platform/Event.h"
#include "platform/MessageBox.h"
#include "platform/StaleTemps.h"
#include "media/CardPaths.h"
#include "media/FileList.h"

namespace media {

// One count for all card objects, so IsIdle on one of them also answers 0 while another is
// verifying.
std::atomic<int> CRemovableMemory::g_iVerifyDepth{0};

namespace {

// An empty figure leaves the file system's own number in place.
struct StatedSpace {
    std::optional<uint64_t> total;
    std::optional<uint64_t> free;
    bool freeFromFiles = false;  // free = total minus the sizes of the files under the root
};
// Guards both the stated figures and the hook below.
std::mutex g_statedMutex;
std::map<char, StatedSpace> g_stated;
std::function<void(char)> g_spaceHook;

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Total = f_blocks * f_frsize, free = f_bfree * f_frsize, in unsigned 64-bit arithmetic; a registered card
// folder answers its own card numbers within those of its file system.
std::optional<platform::DriveSpace> CardSpace(const platform::DriveInfo& drive)
{
    // The hook is copied under the lock and called outside it, so it may itself state new figures
    // without locking the same mutex twice.
    std::function<void(char)> hook;
    {
        std::lock_guard lock(g_statedMutex);
        hook = g_spaceHook;
    }
    if (hook)
        hook(drive.letter);
    struct statvfs v {};
    if (drive.root.empty() || ::statvfs(drive.root.c_str(), &v) != 0)
        return std::nullopt;
    platform::DriveSpace s{static_cast<uint64_t>(v.f_blocks) * v.f_frsize,
                           static_cast<uint64_t>(v.f_bfree) * v.f_frsize};
    std::optional<StatedSpace> stated;
    {
        std::lock_guard lock(g_statedMutex);
        if (auto it = g_stated.find(drive.letter); it != g_stated.end())
            stated = it->second;
    }
    if (stated) {
        if (stated->total)
            s.total = *stated->total;
        if (stated->free)
            s.free = *stated->free;
        // With a total of 1000 and 300 bytes of files, 700 are free; with 1200 bytes of files the
        // answer is 0, where a plain unsigned subtraction would wrap round to a huge number.
        if (stated->freeFromFiles) {
            const uint64_t used = platform::FileBytesUnder(drive.root);
            s.free = used < s.total ? s.total - used : 0;
        }
    }
    // Comes after the stated figures are in place, so those are the bounds handed to the card
    // folder's own calculation.
    if (drive.registered && drive.kind == platform::DriveKind::Removable)
        s = platform::CardFolderSpace(drive.root, s);
    return s;
}

// The drive on a letter when it is there and its space query works.
std::optional<platform::DriveInfo> ReadyDrive(char letter, platform::DriveSpace* space = nullptr)
{
    if (!letter)
        return std::nullopt;
    auto map = platform::CurrentDriveMap();
    auto drive = map->Find(letter);
    if (!drive)
        return std::nullopt;
    // The presence check follows the query because statvfs on a path whose mount has gone answers
    // for the file system beneath it.
    auto s = CardSpace(*drive);
    if (!s || !map->StillThere(*drive))
        return std::nullopt;
    if (space)
        *space = *s;
    return drive;
}

// The steady clock does not jump when the wall clock is set, so differences between two readings
// can be trusted as elapsed time.
int64_t SteadyNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A plain cast of a value above INT64_MAX would come out negative and pass every "at most" test on
// the size.
int64_t Clamp64(uint64_t v) { return v > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(v); }

// Raises a counter for the life of a scope.
struct DepthGuard {
    std::atomic<int>& depth;
    // Because the destructor lowers the count, a function with several early returns cannot leave
    // it raised.
    explicit DepthGuard(std::atomic<int>& d) : depth(d) { depth.fetch_add(1); }
    ~DepthGuard() { depth.fetch_sub(1); }
};

}  // namespace

// Replaces the whole entry for the letter, including a capacity stated earlier. With both figures
// empty, the file system's numbers apply again.
void SetStatedCardSpace(char letter, std::optional<uint64_t> total, std::optional<uint64_t> free)
{
    std::lock_guard lock(g_statedMutex);
    g_stated[Upper(letter)] = StatedSpace{total, free};
}

// Only the total is fixed; the free space is worked out from the files at each query, so it
// follows writes and deletions.
void SetStatedCardCapacity(char letter, uint64_t total)
{
    std::lock_guard lock(g_statedMutex);
    g_stated[Upper(letter)] = StatedSpace{total, std::nullopt, true};
}

void ClearStatedCardSpace()
{
    std::lock_guard lock(g_statedMutex);
    g_stated.clear();
}

void SetSpaceQueryHook(std::function<void(char letter)> hook)
{
    std::lock_guard lock(g_statedMutex);
    g_spaceHook = std::move(hook);
}

// Only the first character counts, and it must be an ASCII letter. No device is opened: the
// drive's description is looked up and kept until Close. Returns 0 when found, otherwise -1.
int CRawVolume::Open(const char* text)
{
    Close();
    if (!text || !((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')))
        return -1;
    m_drive = platform::CurrentDriveMap()->Find(text[0]);
    return m_drive ? 0 : -1;
}

// Returns 1 on success and 0 when no drive is open, the reverse sense of Open. Both the kind and
// the removable flag must agree before the medium counts as removable.
int CRawVolume::QueryGeometry()
{
    if (!m_drive)
        return 0;
    m_Geometry.mediaType =
        (m_drive->kind == platform::DriveKind::Removable && m_drive->removable) ? kRemovableMedia : kFixedMedia;
    m_Geometry.bytesPerSector = m_drive->sectorSize;
    return 1;
}

void CRawVolume::Close() { m_drive.reset(); }

CRemovableMemory::CRemovableMemory() : m_fileOps(std::make_shared<CardFileOps>()) {}

CRemovableMemory::~CRemovableMemory()
{
    // Must come before the list is freed, since a monitor job works on this object through a
    // reference.
    JoinOwnerJobs(this, 0);
    if (m_pCardList) {
        m_pCardList = m_pCardList->RemoveAll();
        delete m_pCardList;
    }
}

// The card keeps ownership of the list it returns. RemoveAll hands back the pointer to go on with,
// so the member is set from its result.
CFileList* CRemovableMemory::ClearCardList()
{
    if (!m_pCardList)
        m_pCardList = MakeCardList();
    m_pCardList->SetFoldSourcePaths(true);
    m_pCardList = m_pCardList->RemoveAll();
    return m_pCardList;
}

// The caller owns the new list until it is given to the card, for example through SwapCardList.
CFileList* CRemovableMemory::MakeCardList()
{
    auto* list = new CFileList;
    list->SetUniqueNames(0);
    list->SetFoldSourcePaths(true);
    return list;
}

// Ownership moves both ways: the caller gets the old list and must free it, and the card deletes
// the new one in its destructor. After a null, ClearCardList makes a fresh list.
CFileList* CRemovableMemory::SwapCardList(CFileList* list) { return std::exchange(m_pCardList, list); }

// Sets the current and the last reported value alike, so no difference between them is left over
// from an earlier step.
void CRemovableMemory::SetReportedProgress(float percent)
{
    m_fProgressPercent.store(percent);
    m_fLastReportedPercent.store(percent);
}

void CRemovableMemory::RegisterJobs()
{
    RegisterJobBody<CRemovableMemory>(JOB_SD_MONITOR, [](CRemovableMemory& card, CThread& job) {
        const int r = card.MonitorJob(job.StopEvent());
        // The slot is given up only after the loop has ended, so it stays taken for as long as the
        // job polls.
        job.ReleaseSlot(card.m_pMonitorThread);
        return r;
    });
}

void CRemovableMemory::StartMonitor() { CThread::StartJob(m_pMonitorThread, this, JOB_SD_MONITOR, 0); }

int CRemovableMemory::MonitorJob(const platform::Event& stop)
{
    while (!stop.IsSet()) {
        // Detection pauses while a transfer or conversion runs.
        const JobSlot* busy = m_pBusySlot.load();
        if (!busy || !busy->IsTaken())
            Poll();
        // Waiting on the stop event instead of sleeping lets a stop cut the two seconds short; a
        // pass already under way is finished first.
        if (stop.WaitFor(std::chrono::milliseconds(2000)))
            break;
    }
    return 0;
}

void CRemovableMemory::SetDriveSettingsSource(DriveSettingsSource source)
{
    std::lock_guard lock(m_settingsMutex);
    m_driveSettings = std::move(source);
}

void CRemovableMemory::SetDriveSettings(bool fixedMode, char fixedLetter)
{
    SetDriveSettingsSource([fixedMode, fixedLetter] { return DriveSettings{fixedMode, fixedLetter}; });
}

// The source is copied under the lock and called outside it, so it may take its own locks or set a
// new source. Without one the default settings apply. The letter is raised to upper case, so 'e'
// and 'E' do not look like a change of drive to Poll.
DriveSettings CRemovableMemory::ReadDriveSettings() const
{
    DriveSettingsSource source;
    {
        std::lock_guard lock(m_settingsMutex);
        source = m_driveSettings;
    }
    DriveSettings settings = source ? source() : DriveSettings{};
    settings.fixedLetter = Upper(settings.fixedLetter);
    return settings;
}

int CRemovableMemory::IsIdle() const { return (m_iScanDepth.load() == 0 && g_iVerifyDepth.load() == 0) ? 1 : 0; }

int CRemovableMemory::IsDriveReady(char letter) { return ReadyDrive(letter) ? 1 : 0; }

// Describes the folder behind the letter closely enough to tell one card from another put in its
// place. Empty when there is no drive or its root cannot be read.
std::optional<CardIdentity> CRemovableMemory::IdentityOf(char letter)
{
    if (!letter)
        return std::nullopt;
    auto drive = platform::CurrentDriveMap()->Find(letter);
    struct statx st {};
    if (!drive || ::statx(AT_FDCWD, drive->root.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return std::nullopt;
    CardIdentity id;
    id.root = drive->root;
    id.mountId = drive->mountId;
    // Major number in the upper 32 bits, minor in the lower: 8 and 17 give 0x800000011.
    id.device = (static_cast<uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor;
    id.inode = st.stx_ino;
    // Not every file system records a birth time. Where it does, it tells a folder made anew from
    // the old one even if the inode number was used again.
    if (st.stx_mask & STATX_BTIME) {
        id.bornSeconds = st.stx_btime.tv_sec;
        id.bornNanoseconds = st.stx_btime.tv_nsec;
    }
    return id;
}

int CRemovableMemory::Poll()
{
    // Only the caller that raises the count from 0 to 1 goes on; one that comes during a pass
    // takes its own count back and leaves, so two passes never overlap.
    if (m_iScanDepth.fetch_add(1) + 1 != 1) {
        m_iScanDepth.fetch_sub(1);
        return 0;
    }
    bool taken = false;  // the card was (re)taken by this pass
    const DriveSettings settings = ReadDriveSettings();
    if (settings.fixedMode) {
        const char fixed = settings.fixedLetter;
        const int state = m_iState.load();
        // A card already taken on the same letter skips this part and meets only the identity and
        // readiness checks further down.
        if (m_cDriveLetter.load() != fixed || state == kStateSearching || state == kStateNotFound) {
            m_cDriveLetter.store(fixed);
            taken = true;
            if (IsDriveReady(fixed)) {
                RefreshSpace();
                // A volume above 32 GiB is no card the console reads.
                const bool fits = m_i64TotalBytes.load() <= kMaxCardBytes;
                if (fits)
                    RemoveStaleCardTemps();
                m_iState.store(fits ? kStateReady : kStateNotFound);
            } else {
                m_iState.store(kStateNotFound);
            }
        }
    } else if (m_iState.load() == kStateSearching || m_iState.load() == kStateNotFound) {
        // The letter is raised before its first use, so the nine turns try D to L.
        char letter = 'C';
        for (int i = 0; i < 9 && m_iState.load() != kStateReady; ++i) {
            ++letter;
            m_cDriveLetter.store(letter);
            if (!IsDriveReady(letter)) {
                m_iState.store(kStateNotFound);
                continue;
            }
            CRawVolume volume;
            const char text[2] = {letter, 0};
            const bool removable = volume.Open(text) == 0 && volume.QueryGeometry() &&
                                   volume.m_Geometry.mediaType == CRawVolume::kRemovableMedia;
            volume.Close();
            // The state is left as it stands here; searching and not found both start the search
            // again on the next pass.
            if (!removable)
                continue;
            RefreshSpace();
            // RefreshSpace also stores 0 free bytes when its reading fails, so this test turns
            // down a failed reading together with a full drive. The fixed letter above has no such
            // test.
            if (m_i64FreeBytes.load() != 0 && m_i64TotalBytes.load() <= kMaxCardBytes) {
                RemoveStaleCardTemps();
                m_iState.store(kStateReady);
                taken = true;
            }
        }
    }
    if (m_iState.load() == kStateReady) {
        // Every pass: a card swapped for another (or its folder made anew) between two passes is a lost card,
        // found again by the next pass, so that the window lists the new one.
        auto identity = IdentityOf(m_cDriveLetter.load());
        // A card that dropped back to searching at the recheck below and is found again unchanged
        // still matches the old identity, so it does not count as a change.
        if (taken || !m_identity) {
            if (!m_identity || !identity || !(*identity == *m_identity))
                ++m_cardChanges;
            m_identity = std::move(identity);
        } else if (!identity || !(*identity == *m_identity)) {
            m_identity.reset();
            m_iState.store(kStateSearching);
            ++m_cardChanges;
        }
    } else if (m_identity) {
        m_identity.reset();
        ++m_cardChanges;
    }
    if (m_iState.load() == kStateReady) {
        // The count restarts at 3, so the space query is repeated on every third ready pass, about
        // six seconds apart at the monitor's pace.
        if (--m_iRecheckCountdown <= 0) {
            if (!IsDriveReady(m_cDriveLetter.load()))
                m_iState.store(kStateSearching);
            m_iRecheckCountdown = 3;
        }
    }
    // Lowered before the messages, so a box left open neither makes the card look busy nor keeps
    // other passes out.
    m_iScanDepth.fetch_sub(1);
    TellRefusedCardFolders();
    return 0;
}

std::span<const platform::TempPattern> CardTempPatterns()
{
    // Any write of the program may have gone to the card: a rip, a picture, a save, a download.
    return platform::ProgramTempPatterns();
}

// Works on the drive of the current letter, so the letter must be stored first, as both callers in
// Poll do.
void CRemovableMemory::RemoveStaleCardTemps()
{
    // Card paths stay within 259 characters: no folder on a card lies deeper than this.
    constexpr int kDeepestFolder = 130;
    // The card is looked up and its root checked now: a folder that became another path to the system or the
    // home since the card was taken is never swept.
    const std::string root = CardRootStillThere();
    const UniqueFd fd = root.empty() ? UniqueFd() : OpenFolderPath(root);
    // The check and the sweep use the same descriptor, so a path that changes in between cannot
    // lead the sweep elsewhere.
    if (!fd || platform::CurrentDriveMap()->IsSystemOrHomeFolder(fd.get()))
        return;
    // Removed files give space back, so the figures are read again only when something went.
    if (platform::RemoveStaleTempsBelowAt(fd.get(), CardTempPatterns(), kDeepestFolder) > 0)
        RefreshSpace();
}

void CRemovableMemory::TellRefusedCardFolders()
{
    auto map = platform::CurrentDriveMap();
    for (std::string line : map->TakeRefusedLines()) {
        std::replace(line.begin(), line.end(), '\t', ' ');
        platform::ShowMessageBox(
            "A folder that holds the system or your home folder cannot be the memory card; this "
            "line of the drive table is left out:\r\n\r\n" +
            map->options().tableFile + ", " + line);
    }
}

// Returns 0 for a usable reading, otherwise -1 with the free space set to 0. When the drive does
// not answer, the total keeps its last value.
int CRemovableMemory::RefreshSpace()
{
    platform::DriveSpace space;
    const auto drive = ReadyDrive(m_cDriveLetter.load(), &space);
    const bool found = drive.has_value();
    m_bSpaceAnswered.store(found);
    const bool folderCard = found && drive->registered && drive->kind == platform::DriveKind::Removable;
    m_bFolderCard.store(folderCard);
    // Zero means there is no folder reading to estimate from.
    m_lastFolderSpaceRead.store(folderCard ? SteadyNanos() : 0);
    if (!found) {
        m_i64FreeBytes.store(0);
        return -1;
    }
    m_i64TotalBytes.store(Clamp64(space.total));
    // More free than total is no sound reading, yet the drive did answer, so m_bSpaceAnswered
    // stays true.
    if (space.free > space.total) {
        m_i64FreeBytes.store(0);
        return -1;
    }
    m_i64FreeBytes.store(Clamp64(space.free));
    return 0;
}

// For a folder card read less than a second ago, the bytes written are taken off the stored
// figure: 1000 free less 300 gives 700, and less 1500 gives 0. The time of the last reading is not
// moved by an estimate, so a long run of writes still gets a real reading about once a second.
int CRemovableMemory::RefreshSpaceAfterWrite(int64_t bytes)
{
    constexpr int64_t kFolderReadEvery = 1'000'000'000;
    const int64_t last = m_lastFolderSpaceRead.load();
    if (m_bFolderCard.load() && m_bSpaceAnswered.load() && last != 0 && SteadyNanos() - last < kFolderReadEvery) {
        const int64_t freeBytes = m_i64FreeBytes.load();
        m_i64FreeBytes.store(bytes > 0 ? std::max<int64_t>(0, freeBytes - bytes) : freeBytes);
        return 0;
    }
    return RefreshSpace();
}

int CRemovableMemory::VerifyDrive()
{
    const char letter = m_cDriveLetter.load();
    if (!letter)
        return -1;
    DepthGuard guard(g_iVerifyDepth);
    if (!VolumeLooksLikeCard(letter)) {
        // The flag is cleared only when the letter has no drive at all; a drive that merely is no
        // card leaves it alone.
        if (!platform::CurrentDriveMap()->Find(letter))
            m_bSpaceAnswered.store(false);
        return -1;
    }
    // Zeroed before the query, so a failure leaves no old figure that could pass for room on the
    // card.
    m_i64FreeBytes.store(0);
    platform::DriveSpace space;
    const bool found = ReadyDrive(letter, &space).has_value();
    m_bSpaceAnswered.store(found);
    if (!found)
        return -1;
    m_i64FreeBytes.store(Clamp64(space.free));
    m_i64TotalBytes.store(Clamp64(space.total));
    // The total stays stored even when it is too large; only the free space is withdrawn.
    if (space.free > space.total || space.total > static_cast<uint64_t>(kMaxCardBytes)) {
        m_i64FreeBytes.store(0);
        return -1;
    }
    return 0;
}

// Stricter than the search in Poll, which does not ask for 512-byte sectors.
bool CRemovableMemory::VolumeLooksLikeCard(char letter) const
{
    CRawVolume volume;
    const char text[2] = {letter, 0};
    const bool ok = volume.Open(text) == 0 && volume.QueryGeometry() &&
                    volume.m_Geometry.mediaType == CRawVolume::kRemovableMedia &&
                    volume.m_Geometry.bytesPerSector == 512;
    volume.Close();
    return ok;
}

// Spares a folder card the new space query after a deletion by adding the freed bytes to the
// stored figure. Whatever casts doubt on that figure leads to the full VerifyDrive instead.
int CRemovableMemory::VerifyDriveAfterDelete(int64_t freedBytes)
{
    const char letter = m_cDriveLetter.load();
    if (!letter || !m_bFolderCard.load() || !m_bSpaceAnswered.load() || !CardStillThere())
        return VerifyDrive();
    {
        DepthGuard guard(g_iVerifyDepth);
        if (!VolumeLooksLikeCard(letter))
            return VerifyDrive();
    }
    const int64_t total = m_i64TotalBytes.load();
    const int64_t freeBytes = m_i64FreeBytes.load();
    // Capped at the total: 900 free of 1000 with 200 freed gives 1000. A negative count adds
    // nothing.
    m_i64FreeBytes.store(std::min(total, freeBytes + std::max<int64_t>(0, freedBytes)));
    return 0;
}

std::optional<platform::DriveInfo> CRemovableMemory::CurrentDrive() const
{
    const char letter = m_cDriveLetter.load();
    if (!letter)
        return std::nullopt;
    return platform::CurrentDriveMap()->Find(letter);
}

// Does not check that the card is still in place; CardRootStillThere does. Empty when the letter
// has no drive.
std::string CRemovableMemory::GetCardRoot() const
{
    auto drive = CurrentDrive();
    return drive ? drive->root : std::string();
}

bool CRemovableMemory::CardStillThere() const
{
    auto drive = CurrentDrive();
    return drive && platform::CurrentDriveMap()->StillThere(*drive);
}

// The check and the root come from one lookup, so a letter changed meanwhile cannot pair one
// drive's check with another's root.
std::string CRemovableMemory::CardRootStillThere() const
{
    auto drive = CurrentDrive();
    return drive && platform::CurrentDriveMap()->StillThere(*drive) ? drive->root : std::string();
}

std::string CRemovableMemory::FolderOfKindPath(int kind) const
{
    const std::string root = GetCardRoot();
    return root.empty() ? std::string() : ResolveFolded(root, GetFolderOfKind(kind));
}

// Kinds 2 and 3 share the video folder, and an unknown kind means the card's root.
std::string CRemovableMemory::GetFolderOfKind(int kind) const
{
    switch (kind) {
    case 0:
        return m_strSavesFolder;
    case 1:
        return m_strPicturesFolder;
    case 2:
    case 3:
        return m_strVideoFolder;
    case 4:
        return m_strMusicFolder;
    default:
        return "/";
    }
}

// An empty result means there is no card or the joined path was refused, so callers must test for
// it before use.
std::string CRemovableMemory::MakeCardPath(const std::string& folder, const std::string& name) const
{
    const std::string root = GetCardRoot();
    if (root.empty())
        return {};
    auto path = JoinCardPath(root, NormaliseCardRelative(folder + "/" + name));
    return path ? *path : std::string();
}

std::string CRemovableMemory::GetLastWrittenPath() const
{
    // The copy is made under the lock, so the caller's text does not change with a later write.
    std::lock_guard lock(m_pathMutex);
    return m_strLastWrittenPath;
}

void CRemovableMemory::SetFileOps(std::shared_ptr<CardFileOps> ops)
{
    // A null puts the default operations back, so m_fileOps is never left empty.
    m_fileOps = ops ? std::move(ops) : std::make_shared<CardFileOps>();
}

}  // namespace media
