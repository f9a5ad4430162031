#pragma once
// CRemovableMemory: the program's one view of the console's SD card. It finds the card by polling drive
// letters (platform DriveMap), keeps the detection state, letter and space, names the card folders, and
// writes files onto the card.
//
// Detection states: 0 searching (or the found card was lost), 2 card ready on the letter, 5 no card.
// Counts are full 64-bit; a card above 32 GiB (the console reads SDHC at most) is never taken.
// Thread use: Poll runs on the card-monitor job; the queries on any thread; the writers on job threads.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <sys/types.h>

#include "core/Thread.h"
#include "platform/DriveMap.h"
#include "platform/StaleTemps.h"

class CFileList;
class UniqueFd;
namespace platform {
class Event;
}
namespace media {
class ICardProgress;
}

namespace media {

inline constexpr int kStateSearching = 0;
inline constexpr int kStateReady = 2;
inline constexpr int kStateNotFound = 5;

// Card folder kinds: the folder a caller names by number (GetFolderOfKind).
inline constexpr int kFolderSaves = 0;
inline constexpr int kFolderPictures = 1;
inline constexpr int kFolderVideo = 2;
inline constexpr int kFolderVideoAlt = 3;
inline constexpr int kFolderMusic = 4;
// Passed by the thumbnail copies; names no folder.
inline constexpr int kFolderNone = 6;

// The fixed-drive settings a detection pass follows: in fixed mode the card is looked for on one letter only.
struct DriveSettings {
    bool fixedMode = true;
    char fixedLetter = 'D';
};
// Read at the start of every pass, on the monitor's thread; the window reads its settings block.
using DriveSettingsSource = std::function<DriveSettings()>;

// The card writers' temporaries: this and six letters or digits.
inline constexpr std::string_view kCardTempPrefix = platform::kCardCopyTemp.prefix;
// The names of every temporary the program writes (any of them may be on the card): never counted as the card's
// files.
std::span<const platform::TempPattern> CardTempPatterns();

// Largest card taken: 32 GiB.
inline constexpr int64_t kMaxCardBytes = 34359738368LL;

// What a copy onto the card came to; the values are the copy's result codes. Nothing is left under the
// final name unless it is Copied; a replaced file survives every failure.
enum class CardCopyResult : int {
    Copied = 0,
    SourceUnreadable = 4,  // the source is empty, missing or unreadable, or it shrank
    TargetRefused = 5,     // the target is empty, refused or cannot be created
    WriteFailed = 6,       // a write came up short (card full) or the card went
    Stopped = 7,
    Skipped = 8,   // the user skipped, or cancelled the rename prompt
    TooLarge = 9,  // the file (with the text appended) is too large for the card's file system
    NoBuffer = -99,
};

class CardCopyGroup;
class CRemovableMemory;

// One file to copy onto the card.
struct CopyToCardRequest {
    std::string source;
    std::string target;                // the card path
    int folderKind = kFolderPictures;  // passed along by the callers; the copy does not use it
    const platform::Event* stop = nullptr;
    ICardProgress* progress = nullptr;  // told as the percentage grows
    std::string append;                 // written after the copy's last byte, without a terminator
    bool reportProgress = true;         // false leaves both percentages alone (the thumbnail copies)
    bool overwriteSilently = false;     // an existing target is replaced without a question
    // Set: the written copy is left pending in the group (Copied means written, not yet in place).
    CardCopyGroup* group = nullptr;
};

// Copies put in place together (many small files): each copy's written temporary waits in the group; Commit
// makes them all durable with one flush of the card's file system (each file on its own when that fails),
// renames them into place and flushes each folder once. A group dropped or destroyed uncommitted removes its
// temporaries. The job thread that copies.
class CardCopyGroup {
public:
    CardCopyGroup();
    ~CardCopyGroup();
    CardCopyGroup(const CardCopyGroup&) = delete;
    CardCopyGroup& operator=(const CardCopyGroup&) = delete;
    size_t Size() const { return m_pending.size(); }
    int64_t Bytes() const { return m_bytes; }
    // The result of each pending copy in the order they were added (Copied: on the card, safe to remove);
    // the group is empty afterwards.
    std::vector<CardCopyResult> Commit();
    // Removes every pending temporary.
    void Drop();

private:
    friend class CRemovableMemory;
    struct Pending;
    std::vector<std::unique_ptr<Pending>> m_pending;
    CRemovableMemory* m_card = nullptr;
    int64_t m_bytes = 0;
};

// What writing a save entry came to; the values are its result codes.
enum class CardWriteResult : int {
    Written = 0,      // or the folder made
    NotCreated = -1,  // refused, or the file or folder cannot be created
    ShortWrite = -2,  // fewer bytes written than asked
    EmptyName = -3,
    Stopped = -4,  // the stop event ended the batch between files; nothing of it was put in place
};

// One file of a batch written by WriteCardFiles: its name as WriteCardFile takes it, and its bytes.
struct CardBatchFile {
    const char16_t* name = nullptr;
    const void* data = nullptr;
    int64_t length = 0;
};

// The card writer's file primitive. Tests replace it to simulate a full card or a failing one.
class CardFileOps {
public:
    virtual ~CardFileOps() = default;
    virtual ssize_t Write(int fd, const void* data, size_t size);
    // In-kernel copy of up to `size` bytes; -1 with errno ENOSYS/EXDEV/EINVAL/EOPNOTSUPP falls back to
    // Read + Write.
    virtual ssize_t CopyRange(int in, int out, size_t size);
    // Starts writing a range to the device without waiting (the final fsync then has less to do).
    virtual void StartWriteback(int fd, int64_t offset, int64_t size);
    virtual int Fsync(int fd);
    // Flushes the whole file system of the open `fd` (syncfs); fails when a write-back on it failed since
    // `fd` was opened.
    virtual int SyncFileSystem(int fd);
    virtual int Close(int fd);
    // True when the file system of the open folder `dirFd` holds no file of 4 GiB or more (FAT, also one
    // mounted through FUSE).
    virtual bool HoldsOnlySmallFiles(int dirFd);
};

// The largest file a FAT card holds: 4 GiB less one byte.
inline constexpr int64_t kMaxFatFileBytes = 0xFFFFFFFFLL;

// Tests only: stated counts for a letter replace the statvfs numbers (statvfs must still succeed).
// Nothing clears the statement.
void SetStatedCardSpace(char letter, std::optional<uint64_t> total, std::optional<uint64_t> free);
// Tests only: a stated total whose free space is the total minus the files under the letter's root, so the
// numbers move as files are written and deleted.
void SetStatedCardCapacity(char letter, uint64_t total);
void ClearStatedCardSpace();
// Tests only: called at the start of every space query with the drive's letter, on the querying thread,
// so a test can hold a detection pass inside it. Null removes it.
void SetSpaceQueryHook(std::function<void(char letter)> hook);

// The read-only media probe standing in for the raw volume: facts from sysfs or the registration, never an
// open of a block device. "Opened" means the facts could be read.
class CRawVolume {
public:
    static constexpr int kRemovableMedia = 11;
    static constexpr int kFixedMedia = 12;
    struct Geometry {
        int mediaType = 0;
        uint32_t bytesPerSector = 0;
    };
    // 0 when the drive of the text's first letter is known, -1 otherwise.
    int Open(const char* text);
    // Non-zero when the facts were read into m_Geometry.
    int QueryGeometry();
    void Close();
    Geometry m_Geometry;

private:
    std::optional<platform::DriveInfo> m_drive;
};

// Which card was found: its drive's root and mount, the root folder's identity and birth time. Another card
// in its place, or its folder removed and made again, reads differently.
struct CardIdentity {
    std::string root;
    uint64_t mountId = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t bornSeconds = 0;
    uint32_t bornNanoseconds = 0;
    bool operator==(const CardIdentity&) const = default;
};

class CRemovableMemory {
public:
    CRemovableMemory();
    // Stops and joins the monitor job.
    ~CRemovableMemory();
    CRemovableMemory(const CRemovableMemory&) = delete;
    CRemovableMemory& operator=(const CRemovableMemory&) = delete;

    // One detection pass (the card-monitor job). Always 0.
    int Poll();
    int IsIdle() const;
    int IsReady() const { return m_iState.load() == kStateReady ? 1 : 0; }
    int GetState() const { return m_iState.load(); }
    // Counts the cards taken and lost: another card in place of the one found changes it even when the
    // state reads ready before and after. Any thread.
    uint64_t CardChanges() const { return m_cardChanges.load(); }
    // The identity of the card on the current letter now; none when the letter names no folder. Any thread.
    std::optional<CardIdentity> CurrentIdentity() const { return IdentityOf(m_cDriveLetter.load()); }
    static std::optional<CardIdentity> IdentityOf(char letter);
    void SetState(int state) { m_iState.store(state); }
    char GetDriveLetter() const { return m_cDriveLetter.load(); }
    int64_t GetTotalBytes() const { return IsReady() ? m_i64TotalBytes.load() : 0; }
    int64_t GetFreeBytes() const { return IsReady() ? m_i64FreeBytes.load() : 0; }
    // 0 stored; -1 failed (free 0, total kept) or free above total (free 0).
    int RefreshSpace();
    // After a copy wrote `bytes` onto the card (0 before one): RefreshSpace, except that a card folder, whose
    // reading walks every file on it, is read at most once a second; in between, its free count only drops
    // by the bytes written. Results as RefreshSpace.
    int RefreshSpaceAfterWrite(int64_t bytes);
    // True when the last space query of RefreshSpace or VerifyDrive found the card's drive; false after a
    // card vanished during a job, until a query finds it again (the state is left to the monitor).
    bool SpaceAnswered() const { return m_bSpaceAnswered.load(); }
    // 0 when the current letter is a usable card (removable, 512-byte sectors, space query works, free
    // not above total, total at most 32 GiB); -1 otherwise, with free 0.
    int VerifyDrive();
    // VerifyDrive after a deletion freed `freedBytes`, except that a card folder, whose space query walks
    // every file on it, has its free count raised by those bytes (at most to its total) in place of another
    // walk. Any thread.
    int VerifyDriveAfterDelete(int64_t freedBytes);
    // 1 when the letter is mapped, its space query works and its mount is still there.
    int IsDriveReady(char letter);

    // The card-monitor job (JOB_SD_MONITOR) runs in this slot: a pass every 2000 ms while the window's busy
    // slot (given here by the window) holds no main job.
    JobSlot& MonitorSlot() { return m_pMonitorThread; }
    void SetBusySlot(const JobSlot* busy) { m_pBusySlot.store(busy); }
    void StartMonitor();
    // Job body; ends soon after `stop` is set.
    int MonitorJob(const platform::Event& stop);
    static void RegisterJobs();

    // Where the passes read the fixed-drive settings; without one: fixed mode on letter 'D'.
    void SetDriveSettingsSource(DriveSettingsSource source);
    // Fixed settings in place of a source.
    void SetDriveSettings(bool fixedMode, char fixedLetter);

    // The card's root folder (native path), empty when the current letter is not mapped.
    std::string GetCardRoot() const;
    // The folder of a kind (kFolder...): saves, pictures, video (2 and 3), music; "/" for others.
    std::string GetFolderOfKind(int kind) const;
    // The folder of a kind as a native path under the card's root, each existing component spelt as on the
    // card (matched without regard to case). Empty when there is no card root.
    std::string FolderOfKindPath(int kind) const;
    // root + folder + "/" + name ('\' a byte of a name), doubled '/' collapsed, confined to the card and at most
    // 259 bytes in the form "X:" + relative. Empty when refused or no card root.
    std::string MakeCardPath(const std::string& folder, const std::string& name) const;
    // True while the drive of the current letter is still mounted (checked before every card write).
    bool CardStillThere() const;
    // GetCardRoot when CardStillThere holds, from one lookup of the drive; empty otherwise.
    std::string CardRootStillThere() const;

    // The card-side list of the current page, filled by the card listing; null before the first listing.
    // GUI thread; the window's list fills read it under the media library's list lock.
    CFileList* CardList() const { return m_pCardList; }
    // Empties the card list (made on first use: unique names 0, source paths compared folded); its head.
    CFileList* ClearCardList();
    // A new empty card list as ClearCardList leaves one, for a listing to fill before it is put in place.
    static CFileList* MakeCardList();
    // Puts a listing's list in place of the card list; returns the one it replaces (null when none).
    CFileList* SwapCardList(CFileList* list);

    // Progress of the running card copy in percent, painted by the status strip. Any thread.
    float GetProgressPercent() const { return m_fProgressPercent.load(); }
    void SetProgressPercent(float percent) { m_fProgressPercent.store(percent); }
    // The percentage last announced to the progress window.
    float GetLastReportedPercent() const { return m_fLastReportedPercent.load(); }
    // Sets the progress and marks it announced (a copy that notifies by its own means).
    void SetReportedProgress(float percent);
    // The progress value itself, for the converter, which writes it from its own thread while it runs.
    std::atomic<float>& ProgressValue() { return m_fProgressPercent; }

    // Writers ---------------------------------------------------------------------------------------
    // Card paths are opened level by level from the card root, never through a link: a folder on the way
    // or a target name that is a link refuses the write. A writer's temporary file (kCardTempPrefix and six
    // letters or digits) left by a write that never ended is removed by the next write into its folder, and
    // from the whole card when a pass takes the card.

    // Copies a file onto the card through a temporary file in the target folder, renamed into place once
    // the data, the appended text and fsync succeeded.
    CardCopyResult CopyFileToCard(const CopyToCardRequest& request);
    // Writes a buffer held in memory (a save entry) under `name` (UTF-16, relative to the folder of kind
    // or to `folder`). writeFlag 0 makes the folder.
    CardWriteResult WriteCardFile(const char16_t* name, const void* data, int64_t length, int writeFlag,
                                  int folderKind, const std::string* folder);
    // Writes files held in memory (a save's files) as WriteCardFile does, but together: each goes to a
    // temporary, and once all are written they are flushed together, renamed into place, and their folders
    // flushed. `failed` hears of each file not written (its index and result; nothing of it is left behind)
    // and returns whether to go on with the others. When the device is full, the files written so far are
    // put in place first (freeing what they replace) and the write is tried once more. Written when every
    // file was written, else the first failure. A set `stop` ends the batch before its next file: Stopped,
    // and none of its files is put in place.
    CardWriteResult WriteCardFiles(const std::vector<CardBatchFile>& files, int folderKind, const std::string* folder,
                                   const std::function<bool(size_t index, CardWriteResult result)>& failed,
                                   const platform::Event* stop = nullptr);
    // WriteCardFiles into the open card folder `folderFd` (names relative to it), never through the card's
    // path, so that a card changed meanwhile never gets them; `relative` is its card-relative path, for the
    // card's path limit.
    CardWriteResult WriteCardFilesAt(int folderFd, const std::string& relative,
                                     const std::vector<CardBatchFile>& files,
                                     const std::function<bool(size_t index, CardWriteResult result)>& failed,
                                     const platform::Event* stop = nullptr);
    // Kind 1: the card root made sure to exist, then root/name. 0, or -1 with `out` empty when refused.
    int GetTargetPath(int folderKind, const std::string& fileName, std::string& out);
    // "<title> Wii.avi" of a source path; empty for an empty path or a title over 251 bytes.
    static void MakeCardVideoName(const std::string& sourcePath, std::string& out);
    // The rename prompt: 1 with `path` changed to the entered name in the same folder, 0 cancelled.
    int AskRenameTarget(std::string& path);
    int GetLastWriteSize() const { return m_iLastWriteCount.load(); }
    std::string GetLastWrittenPath() const;

    // Tests: replace the file primitive.
    void SetFileOps(std::shared_ptr<CardFileOps> ops);

private:
    friend class CardCopyGroup;

    std::optional<platform::DriveInfo> CurrentDrive() const;
    // Tells the user of each drive-table line refused as a card (it holds the system or the home folder), once.
    void TellRefusedCardFolders();
    // On taking a card: removes the temporaries (CardTempPatterns) a killed run left anywhere on it (none that
    // a write of this run holds), then reads its space anew when any went.
    void RemoveStaleCardTemps();
    DriveSettings ReadDriveSettings() const;
    void Report(ICardProgress* progress);
    CardCopyResult SettleTarget(const std::string& root, int dirFd, std::string& target, bool overwriteSilently,
                                bool& replaces);
    // The steps of CopyFileToCard.
    UniqueFd OpenCopyFolder(const std::string& target, std::string& settled, std::string& root);
    CardCopyResult CopyData(CardFileOps& ops, const CopyToCardRequest& request, int in, int out, int64_t size,
                            char* buffer, size_t chunk);
    CardCopyResult CopyChunk(CardFileOps& ops, int in, int out, size_t n, char* buffer, size_t chunk, bool first,
                             bool& useRange);
    void NoteCopyProgress(int64_t done, int64_t size, ICardProgress* progress);
    bool WriteAppended(CardFileOps& ops, int fd, const std::string& append);

    CFileList* m_pCardList = nullptr;
    std::atomic<float> m_fProgressPercent{0.0f};
    std::atomic<float> m_fLastReportedPercent{0.0f};
    std::string m_strSavesFolder = "/private/wii/title";
    std::string m_strPicturesFolder = "/";
    std::string m_strMusicFolder = "/";
    std::string m_strVideoFolder = "/";
    std::atomic<int> m_iState{kStateSearching};
    std::atomic<int> m_iScanDepth{0};
    std::atomic<char> m_cDriveLetter{0};
    int m_iRecheckCountdown = 0;             // monitor thread only
    std::optional<CardIdentity> m_identity;  // of the card found; in Poll only
    std::atomic<uint64_t> m_cardChanges{0};
    std::atomic<int> m_iLastWriteCount{0};
    std::atomic<int64_t> m_i64TotalBytes{0};
    std::atomic<int64_t> m_i64FreeBytes{0};
    static std::atomic<int> g_iVerifyDepth;
    JobSlot m_pMonitorThread;
    std::atomic<const JobSlot*> m_pBusySlot{nullptr};
    std::atomic<bool> m_bSpaceAnswered{false};
    // The last RefreshSpace read a card folder (registered), and when (steady clock, ns; 0 never).
    // The letter's volume is a removable one of 512-byte sectors.
    bool VolumeLooksLikeCard(char letter) const;
    std::atomic<bool> m_bFolderCard{false};
    std::atomic<int64_t> m_lastFolderSpaceRead{0};
    mutable std::mutex m_settingsMutex;
    DriveSettingsSource m_driveSettings;
    mutable std::mutex m_pathMutex;
    std::string m_strLastWrittenPath;
    std::shared_ptr<CardFileOps> m_fileOps;
};

}  // namespace media

using media::CRawVolume;
using media::CRemovableMemory;
