#pragma once
// Drive letters -> roots, in place of the Windows drive letters.
//
// Where drives come from:
// - Removable mounts: lines of /proc/self/mountinfo that mount a whole file system (root "/") of a
//   block device whose sysfs entry says "removable" (or an SD card on an MMC reader). Optical
//   devices and the mount point "/" are never removable drives.
// - Optical drives: sysfs block devices of SCSI type 5 (sr0, sr1, ...); the root is the device node
//   ("/dev/sr0"), the mount point is kept when a disc is mounted.
// - Registered drives: folders, optical devices or CD images that the user or a test names as a drive,
//   kept in the drive table file (below).
//
// Letters (D to Z; A to C are never used):
// - A registered drive keeps its letter; automatic letters go around it.
// - A removable mount takes the lowest free letter from D when it first appears and keeps it while it
//   stays mounted, so the default card letter D is the first removable mount. A vanished mount frees
//   its letter; a card removed and put back (with no other change) gets its letter again.
// - An optical drive takes the highest free letter from Z down, so cards never move CD letters.
//
// Drive table file ("drives.txt" in the data folder; UTF-8 text, one drive a line, '\n' ends a line):
//   # zelvora drive table 1
//   D<TAB>card<TAB>/home/u/Wii card
//   Z<TAB>image<TAB>/home/u/discs/album.cue
// Each line: the upper-case letter, a tab, the kind ("card": a folder that stands for a removable
// card; "optical": an optical device or folder; "image": a .cue/.bin image used as a CD), a tab, and
// the absolute path (the rest of the line, so it may contain tabs and blanks; never '\n', '\r' or NUL).
// A card folder that holds the system or the user's home, by name or as the same folder reached by another path
// (a bind mount), or that holds the folder a bind mount of the home shows (its source), is refused
// (TakeRefusedLines).
// Lines starting with '#', empty lines and malformed lines are skipped; the first line of a letter
// wins. Only the whole lines of its first MiB are read; anything but a regular file (a FIFO) is no table
// and is never waited on. The file is written whole: a temporary file in the same folder, fsync, rename.
// A change to the file (its inode, size or modification time) is read again by the next query, so a
// drive registered by hand while the program runs is found.
//
// Presence: a drive is answered only while it is there: a removable or optical mount while its mount
// point is still a mount point in mountinfo, a registered folder while it is a folder, an image while
// it is a regular file. An unknown letter or a vanished drive gives "no drive", never the system disk
// below an empty mount point.
//
// Any thread may call every method; each query reads mountinfo when it changed (MountTable), and sysfs.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform {

class DriveFiles;
struct MountLine;

enum class DriveKind {
    Removable,  // removable mount, or a registered card folder
    Optical,    // optical drive (device node), or a registered optical entry
    Image,      // registered CD image (.cue/.bin)
};

struct DriveInfo {
    char letter = 0;  // 'D'..'Z'
    DriveKind kind = DriveKind::Removable;
    bool registered = false;  // from the drive table
    std::string root;         // mount point, registered folder, device node or image path
    std::string mountPoint;   // the mount point of a mounted drive; empty when none
    std::string device;       // mount source or device node ("/dev/sdb1", "/dev/sr0"); empty when registered
    bool removable = false;   // holds removable media (registered card folders count as removable)
    uint32_t sectorSize = 0;  // logical sector size in bytes; 512 for registered card folders; 0 unknown
    uint64_t fsDevice = 0;    // device number (st_dev) of the mounted file system; 0 when not mounted
    uint64_t mountId = 0;     // mountinfo's id of that mount: a new one for every mount; 0 when not mounted
};

struct DriveSpace {
    uint64_t total = 0;  // f_blocks * f_frsize
    uint64_t free = 0;   // f_bavail * f_frsize: what the user can write
};

// Total and free bytes of the file system that holds `path` (any existing path); nothing on failure.
std::optional<DriveSpace> QueryPathSpace(const std::string& path);

// The type of the mounted file system that holds the open `fd` ("vfat", "fuse.fusefat"), from the process's
// mount table; empty when not found.
std::string MountTypeOf(int fd);

// Capacity of a registered card folder: the largest card the console reads (32 GiB).
inline constexpr uint64_t kCardFolderCapacity = 32ull * 1024 * 1024 * 1024;

// The sizes of the plain files in a tree (links not followed). The tree is walked once; later calls list
// again only the folders changed since (FolderUsage). Any thread.
uint64_t FileBytesUnder(const std::string& root);

// A registered card folder is a card of its own on whatever disk holds it: total
// min(file system total, 32 GiB), free min(file system free, total - bytes of the files under `folder`).
DriveSpace CardFolderSpace(const std::string& folder, const DriveSpace& fileSystem);

// Decodes mountinfo's octal escapes ("\040" = blank, "\011" tab, "\012" line feed, "\134" backslash).
std::string DecodeMountField(const std::string& field);

enum class RegisterResult {
    Ok,
    BadLetter,  // not 0 and not D..Z
    BadPath,    // not absolute, over the path limit, holds a line break or NUL, or is not there
    NoLetter,   // no free letter left for an automatic choice
    NotStored,  // the drive table could not be written (nothing changed)
};

class DriveMap {
public:
    struct Options {
        std::string mountInfo = "/proc/self/mountinfo";
        std::string sysfsRoot = "/sys";
        std::string tableFile;  // drive table; empty = registrations are refused (NotStored)
        // What the map reads of the system; empty: the system's, over `mountInfo` (SystemDriveFiles).
        std::shared_ptr<DriveFiles> files;
    };

    // The drive table is read here, and again by any query after the file changed.
    explicit DriveMap(Options options);
    ~DriveMap();
    DriveMap(const DriveMap&) = delete;
    DriveMap& operator=(const DriveMap&) = delete;

    // Every drive that is there, by letter.
    std::vector<DriveInfo> Drives();

    // The drive on `letter` (either case) when it is there.
    std::optional<DriveInfo> Find(char letter);

    // Space of the drive on `letter`. Nothing for an unknown letter, a vanished drive, an optical drive
    // without a mounted disc, an image, or a failed query. A registered card folder answers its card
    // numbers (CardFolderSpace).
    std::optional<DriveSpace> Space(char letter);

    // True while `drive` (an answer of this map) is still there: a mount while its mount point is still
    // a mount point of the same file system in mountinfo and on disk, a registered drive while its path
    // is there (a registered card folder while it is no other path to the system or the home folder,
    // HoldsSystemOrHome). Check before writing below a root that was looked up earlier.
    bool StillThere(const DriveInfo& drive) const;

    // True when the open folder is a guarded folder (IsGuardedFolderId), whatever path reached it (or when it
    // cannot be asked). A sweep of a card checks its opened root.
    bool IsSystemOrHomeFolder(int dirFd) const;

    // True when the folder of `device` and `inode` (st_dev, st_ino) is "/", "/usr", the user's home, the
    // folder the mount table shows one of them also is (the source of a bind mount of the home, wherever it is
    // in sight), or a folder above one of them. Cheap: the guarded identities are read again only when the
    // mount table changed, and at most a second apart. Walks that delete ask it for each folder (WalkGuard).
    bool IsGuardedFolderId(uint64_t device, uint64_t inode) const;

    // Registers `path` as a drive of `kind` on `letter` (0 = choose: the lowest free letter from D for
    // a card, the highest from Z for optical drives and images). An entry already on the letter is
    // replaced. A card or optical path must be a folder (or a device node for optical), an image a
    // regular file. `chosen` receives the letter on success.
    RegisterResult Register(char letter, DriveKind kind, const std::string& path, char* chosen = nullptr);

    // Removes the registration of `letter`; false when there is none or the table cannot be written.
    bool Unregister(char letter);

    // The drive table as stored, present or not, by letter.
    std::vector<DriveInfo> Registered() const;

    // Lines of the drive table not taken because their card folder holds the system or the user's home
    // ("/", "/usr", $HOME, the source of a bind mount of one of them, or a folder above one of them, by name or
    // as the same folder reached by another path, checked again by every query), as "line <n>: <the line>";
    // each line is given once.
    std::vector<std::string> TakeRefusedLines();

    const Options& options() const { return m_options; }

private:
    struct Found;
    std::vector<Found> Scan(const std::vector<MountLine>& mounts);
    std::vector<Found> Resolve();
    bool SaveTable(const std::vector<DriveInfo>& table) const;
    char FreeLetter(DriveKind kind) const;
    void ReloadTableIfChanged() const;
    void NoteRefused(char letter) const;
    // True when the folder at `path` is now one of the folders no card may be (HoldsSystemOrHome), by identity.
    bool IsGuardedCardFolder(const std::string& path) const;

    Options m_options;
    std::shared_ptr<DriveFiles> m_files;
    mutable std::mutex m_mutex;
    struct FileStamp {
        bool exists = false;
        uint64_t device = 0, inode = 0, size = 0;
        int64_t seconds = 0, nanoseconds = 0;
        bool operator==(const FileStamp&) const = default;
    };
    FileStamp StampOf(const std::string& path) const;
    mutable std::vector<DriveInfo> m_table;             // registered, by letter
    mutable FileStamp m_tableStamp;                     // of the table file as last read or written
    mutable std::vector<std::string> m_refused;         // lines of the table refused as cards
    mutable std::map<char, std::string> m_tableLines;   // the line of each drive of m_table, as told
    std::set<std::string> m_told;                       // refused lines given by TakeRefusedLines
    std::vector<std::pair<std::string, char>> m_given;  // device key -> automatic letter
    // The last scan, with the mount table it read (null before the first) and when (Resolve).
    std::vector<Found> m_scanFound;
    std::shared_ptr<const std::vector<MountLine>> m_scanMounts;
    std::chrono::steady_clock::time_point m_scanTime{};
    // The identities of the folders no card may be, with the mount table they were read under and when.
    mutable std::mutex m_guardMutex;
    mutable std::vector<std::pair<uint64_t, uint64_t>> m_guardIds;
    mutable std::shared_ptr<const std::vector<MountLine>> m_guardMounts;
    mutable std::chrono::steady_clock::time_point m_guardTime{};
};

// The process's drive map: the one installed, else one over the real system with the drive table in
// the data folder (made on first use).
std::shared_ptr<DriveMap> CurrentDriveMap();

// Installs `map` as the process's drive map; nullptr returns to the system map. Tests use this.
void InstallDriveMap(std::shared_ptr<DriveMap> map);

// The table file's name inside the data folder.
inline constexpr char kDriveTableName[] = "drives.txt";

}  // namespace platform
