#include "platform/DriveMap.h"

#include "platform/DriveFiles.h"
#include "platform/FdIo.h"
#include "platform/FolderUsage.h"
#include "platform/MountTable.h"
#include "platform/Paths.h"
#include "platform/StaleTemps.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform {

struct DriveMap::Found {
    std::string key;  // identity of a discovered drive while it stays ("m:<mount point>", "o:<name>")
    DriveInfo info;
};

namespace {

constexpr char kFirstLetter = 'D';
constexpr char kLastLetter = 'Z';

// The first line of a small file (sysfs attributes), without trailing blanks.
std::string ReadTrimmed(DriveFiles& files, const fs::path& p)
{
    std::string s = files.ReadRegular(p.string(), 4096).value_or("");
    if (const auto end = s.find('\n'); end != std::string::npos)
        s.resize(end);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t'))
        s.pop_back();
    return s;
}

struct BlockInfo {
    std::string name;  // disk name in sysfs ("sdb", "mmcblk0", "sr0")
    bool removable = false;
    bool optical = false;
    uint32_t sectorSize = 0;
};

BlockInfo ReadDisk(DriveFiles& files, const fs::path& disk)
{
    BlockInfo b;
    b.name = disk.filename().string();
    const std::string type = ReadTrimmed(files, disk / "device" / "type");
    b.optical = type == "5";
    b.removable = ReadTrimmed(files, disk / "removable") == "1" || type == "SD";
    const std::string size = ReadTrimmed(files, disk / "queue" / "logical_block_size");
    if (!size.empty() && size.size() < 10 &&
        std::all_of(size.begin(), size.end(), [](char c) { return c >= '0' && c <= '9'; }))
        b.sectorSize = static_cast<uint32_t>(std::stoul(size));
    return b;
}

// The sysfs disk of a block device number (the parent disk for a partition).
std::optional<BlockInfo> LookUpBlock(DriveFiles& files, const fs::path& sysfs, dev_t dev)
{
    const fs::path link = sysfs / "dev" / "block" / (std::to_string(major(dev)) + ":" + std::to_string(minor(dev)));
    const auto canonical = files.Canonical(link.string(), false);
    if (!canonical)
        return std::nullopt;
    fs::path dir = *canonical;
    if (files.Stat((dir / "partition").string()))
        dir = dir.parent_path();
    return ReadDisk(files, dir);
}

bool IsMountedAt(const std::vector<MountLine>& mounts, const std::string& mountPoint, dev_t dev)
{
    // The last mount on a mount point is the one in sight.
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it)
        if (it->mountPoint == mountPoint)
            return it->dev == dev;
    return false;
}

mode_t ModeOf(DriveFiles& files, const std::string& path)
{
    const auto facts = files.Stat(path);
    return facts ? facts->mode : 0;
}

bool IsPresent(DriveFiles& files, const DriveInfo& d)
{
    const mode_t m = ModeOf(files, d.root);
    switch (d.kind) {
    case DriveKind::Removable:
        return S_ISDIR(m);
    case DriveKind::Optical:
        return S_ISDIR(m) || S_ISBLK(m);
    case DriveKind::Image:
        return S_ISREG(m);
    }
    return false;
}

const char* KindName(DriveKind k)
{
    switch (k) {
    case DriveKind::Removable:
        return "card";
    case DriveKind::Optical:
        return "optical";
    case DriveKind::Image:
        return "image";
    }
    return "card";
}

std::optional<DriveKind> KindFromName(const std::string& s)
{
    if (s == "card")
        return DriveKind::Removable;
    if (s == "optical")
        return DriveKind::Optical;
    if (s == "image")
        return DriveKind::Image;
    return std::nullopt;
}

char UpperLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsDriveLetter(char c) { return c >= kFirstLetter && c <= kLastLetter; }

bool IsStorablePath(const std::string& p)
{
    return p.starts_with('/') && FitsPathLimit(p) && p.find_first_of(std::string("\n\r\0", 3)) == std::string::npos;
}

DriveInfo RegisteredInfo(char letter, DriveKind kind, const std::string& path)
{
    DriveInfo d;
    d.letter = letter;
    d.kind = kind;
    d.registered = true;
    d.root = path;
    if (kind == DriveKind::Removable) {
        d.removable = true;
        d.sectorSize = 512;
    }
    return d;
}

// True when `path` is `folder` or lies below it (absolute paths, no trailing '/' but in "/").
bool IsAtOrBelow(std::string_view path, std::string_view folder)
{
    if (folder == "/")
        return path.starts_with('/');
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

// `path`, a path at or below `folder`, moved to `base` in its place.
std::string Rebased(std::string_view path, std::string_view folder, std::string_view base)
{
    std::string_view rest = folder == "/" ? path : path.substr(folder.size());
    if (rest == "/")
        rest = {};
    if (base == "/")
        return rest.empty() ? std::string("/") : std::string(rest);
    return std::string(base) + std::string(rest);
}

// The other paths to the folder `path` (links resolved) that the mount table tells: the folder of its file
// system seen through every other mount of that file system. For a home that is a bind mount of "/data/u",
// "/data/u".
std::vector<std::string> OtherMountPaths(const std::vector<MountLine>& mounts, const std::string& path)
{
    // The mount in sight at `path`: the deepest mount point above it, the last of equal ones.
    const MountLine* holder = nullptr;
    for (const MountLine& m : mounts)
        if (IsAtOrBelow(path, m.mountPoint) && (!holder || m.mountPoint.size() >= holder->mountPoint.size()))
            holder = &m;
    std::vector<std::string> out;
    if (!holder)
        return out;
    const std::string inFileSystem = Rebased(path, holder->mountPoint, holder->root);
    for (const MountLine& m : mounts)
        if (&m != holder && m.dev == holder->dev && IsAtOrBelow(inFileSystem, m.root))
            out.push_back(Rebased(inFileSystem, m.root, m.mountPoint));
    return out;
}

// The folders no card may be or hold, links resolved: "/", "/usr" and the user's home, and where the mount
// table says each of them is also in sight (the source of a bind mount of the home).
std::vector<std::string> GuardedPaths(DriveFiles& files)
{
    std::vector<std::string> named{"/", "/usr"};
    if (const char* home = std::getenv("HOME"); home && *home)
        named.emplace_back(home);
    const auto mounts = files.Mounts();
    std::vector<std::string> guarded;
    for (const std::string& g : named) {
        const std::string path = files.Canonical(g, true).value_or(g);
        guarded.push_back(path);
        if (mounts)
            for (const std::string& other : OtherMountPaths(*mounts, path))
                guarded.push_back(files.Canonical(other, true).value_or(other));
    }
    std::sort(guarded.begin(), guarded.end());
    guarded.erase(std::unique(guarded.begin(), guarded.end()), guarded.end());
    return guarded;
}

// Their identities (device and inode) and those of every folder above one of them. Another path to one of
// them (a bind mount, a second mount of its file system) has the same identity.
std::vector<std::pair<uint64_t, uint64_t>> GuardedFolderIds(DriveFiles& files)
{
    std::vector<std::pair<uint64_t, uint64_t>> ids;
    for (const std::string& g : GuardedPaths(files)) {
        for (fs::path p = g;; p = p.parent_path()) {
            if (const auto facts = files.Stat(p.string()))
                ids.emplace_back(facts->device, facts->inode);
            if (p == p.parent_path() || p.empty())
                break;
        }
    }
    return ids;
}

bool IsGuardedFolder(const std::vector<std::pair<uint64_t, uint64_t>>& ids, uint64_t device, uint64_t inode)
{
    return std::find(ids.begin(), ids.end(), std::pair(device, inode)) != ids.end();
}

// True when the folder at `path` is one of GuardedFolderIds now, whatever path reaches it.
bool IsGuardedFolderNow(DriveFiles& files, const std::string& path)
{
    const auto facts = files.Stat(path);
    return facts && S_ISDIR(facts->mode) && IsGuardedFolder(GuardedFolderIds(files), facts->device, facts->inode);
}

// True when `path` is the system's root, "/usr", the user's home or a folder that holds one of them, by its
// name (links resolved) or by its identity: no folder a card's writes and deletions may reach.
bool HoldsSystemOrHome(DriveFiles& files, const std::string& path)
{
    const auto canonical = files.Canonical(path, true);
    if (!canonical || canonical->empty())
        return true;
    const fs::path folder = *canonical;
    for (const std::string& g : GuardedPaths(files)) {
        const fs::path kept = g;
        auto f = folder.begin();
        auto k = kept.begin();
        while (f != folder.end() && k != kept.end() && *f == *k) {
            ++f;
            ++k;
        }
        if (f == folder.end() || (std::next(f) == folder.end() && f->empty()))
            return true;
    }
    return IsGuardedFolderNow(files, path);
}

constexpr char kTableHeader[] = "# zelvora drive table 1";

std::string TableLine(const DriveInfo& d)
{
    return std::string(1, d.letter) + "\t" + KindName(d.kind) + "\t" + d.root;
}

// The lines of a table as SaveTable writes it, as LoadTable names them, by letter.
std::map<char, std::string> WrittenLines(const std::vector<DriveInfo>& table)
{
    std::map<char, std::string> lines;
    for (std::size_t i = 0; i < table.size(); ++i)
        lines[table[i].letter] = "line " + std::to_string(i + 2) + ": " + TableLine(table[i]);
    return lines;
}

// The drive table is a few short lines; more than this is not ours and is not read further.
constexpr std::size_t kMaxTableBytes = 1 << 20;

// The table's text up to kMaxTableBytes, ending after its last whole line when the limit cut it. Empty
// for anything but a regular file, which is never waited on (a FIFO in its place).
std::string ReadTableText(DriveFiles& files, const std::string& path)
{
    std::string text = files.ReadRegular(path, kMaxTableBytes + 1).value_or("");
    if (text.size() > kMaxTableBytes) {
        const auto end = text.rfind('\n', kMaxTableBytes - 1);
        text.resize(end == std::string::npos ? 0 : end + 1);
    }
    return text;
}

// The table's drives. `refused` receives the lines refused as cards because they hold the system or the home
// folder ("line 3: D..."), `lines` the line of each drive taken, by letter.
std::vector<DriveInfo> LoadTable(DriveFiles& files, const std::string& path, std::vector<std::string>& refused,
                                 std::map<char, std::string>& lines)
{
    std::vector<DriveInfo> table;
    if (path.empty())
        return table;
    std::istringstream f(ReadTableText(files, path));
    std::string line;
    int number = 0;
    while (std::getline(f, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() < 4 || line[0] == '#' || line[1] != '\t')
            continue;
        const char letter = UpperLetter(line[0]);
        const auto tab = line.find('\t', 2);
        if (!IsDriveLetter(letter) || tab == std::string::npos)
            continue;
        const auto kind = KindFromName(line.substr(2, tab - 2));
        const std::string p = line.substr(tab + 1);
        if (!kind || !IsStorablePath(p))
            continue;
        if (std::any_of(table.begin(), table.end(), [&](const DriveInfo& d) { return d.letter == letter; }))
            continue;
        const std::string told = "line " + std::to_string(number) + ": " + line;
        if (*kind == DriveKind::Removable && HoldsSystemOrHome(files, p)) {
            refused.push_back(told);
            continue;
        }
        lines[letter] = told;
        table.push_back(RegisteredInfo(letter, *kind, p));
    }
    std::sort(table.begin(), table.end(), [](auto& a, auto& b) { return a.letter < b.letter; });
    return table;
}

std::optional<DriveSpace> SpaceOfFd(int fd)
{
    struct statvfs v;
    if (::fstatvfs(fd, &v) != 0)
        return std::nullopt;
    return DriveSpace{static_cast<uint64_t>(v.f_blocks) * v.f_frsize, static_cast<uint64_t>(v.f_bavail) * v.f_frsize};
}

std::mutex g_currentMutex;
std::shared_ptr<DriveMap> g_current;

}  // namespace

std::string DecodeMountField(const std::string& field)
{
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

std::optional<DriveSpace> QueryPathSpace(const std::string& path)
{
    struct statvfs v;
    if (path.empty() || ::statvfs(path.c_str(), &v) != 0)
        return std::nullopt;
    return DriveSpace{static_cast<uint64_t>(v.f_blocks) * v.f_frsize, static_cast<uint64_t>(v.f_bavail) * v.f_frsize};
}

std::string MountTypeOf(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return {};
    static MountTable table("/proc/self/mountinfo");
    const auto lines = table.Lines();
    const std::vector<MountLine>& mounts = *lines;
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it)
        if (it->dev == st.st_dev)
            return it->type;
    return {};
}

uint64_t FileBytesUnder(const std::string& root)
{
    // Counted once a folder, then kept current (FolderUsage); a few card folders at most.
    static std::mutex mutex;
    static std::map<std::string, FolderUsage> usage;
    std::lock_guard lock(mutex);
    if (usage.size() > 8 && !usage.contains(root))
        usage.clear();
    return usage.try_emplace(root, root).first->second.Count();
}

DriveSpace CardFolderSpace(const std::string& folder, const DriveSpace& fileSystem)
{
    DriveSpace card;
    card.total = std::min(fileSystem.total, kCardFolderCapacity);
    const uint64_t used = FileBytesUnder(folder);
    card.free = std::min(fileSystem.free, used < card.total ? card.total - used : 0);
    return card;
}

DriveMap::FileStamp DriveMap::StampOf(const std::string& path) const
{
    FileStamp s;
    const auto facts = path.empty() ? std::nullopt : m_files->Stat(path);
    if (!facts)
        return s;
    s.exists = true;
    s.device = facts->device;
    s.inode = facts->inode;
    s.size = facts->size;
    s.seconds = facts->seconds;
    s.nanoseconds = facts->nanoseconds;
    return s;
}

DriveMap::DriveMap(Options options)
    : m_options(std::move(options)),
      m_files(m_options.files ? m_options.files : SystemDriveFiles(m_options.mountInfo))
{
    m_tableStamp = StampOf(m_options.tableFile);
    m_table = LoadTable(*m_files, m_options.tableFile, m_refused, m_tableLines);
}

DriveMap::~DriveMap() = default;

// Caller holds m_mutex.
void DriveMap::ReloadTableIfChanged() const
{
    const FileStamp now = StampOf(m_options.tableFile);
    if (now == m_tableStamp)
        return;
    m_tableStamp = now;
    m_refused.clear();
    m_tableLines.clear();
    m_table = LoadTable(*m_files, m_options.tableFile, m_refused, m_tableLines);
}

// Caller holds m_mutex.
void DriveMap::NoteRefused(char letter) const
{
    const auto line = m_tableLines.find(letter);
    if (line != m_tableLines.end() && std::find(m_refused.begin(), m_refused.end(), line->second) == m_refused.end())
        m_refused.push_back(line->second);
}

// Removable mounts in mountinfo order, then optical drives by name.
std::vector<DriveMap::Found> DriveMap::Scan(const std::vector<MountLine>& mounts)
{
    const fs::path sysfs = m_options.sysfsRoot;
    std::vector<Found> removable;
    std::map<std::string, const MountLine*> opticalMounts;  // disk name -> first mount
    std::set<dev_t> seen;
    for (std::size_t i = 0; i < mounts.size(); ++i) {
        const MountLine& m = mounts[i];
        if (m.root != "/" || m.mountPoint == "/")
            continue;
        const bool hidden = std::any_of(mounts.begin() + static_cast<std::ptrdiff_t>(i) + 1, mounts.end(),
                                        [&](const MountLine& later) { return later.mountPoint == m.mountPoint; });
        if (hidden)
            continue;
        auto block = LookUpBlock(*m_files, sysfs, m.dev);
        if (!block && m.source.starts_with("/dev/")) {
            // FUSE file systems (ntfs-3g) report an anonymous device number; ask the source node.
            const auto node = m_files->Stat(m.source);
            if (node && S_ISBLK(node->mode))
                block = LookUpBlock(*m_files, sysfs, static_cast<dev_t>(node->rdev));
        }
        if (!block)
            continue;
        if (block->optical) {
            opticalMounts.emplace(block->name, &m);
            continue;
        }
        if (!block->removable || !seen.insert(m.dev).second)
            continue;
        Found f;
        f.key = "m:" + m.mountPoint;
        f.info.kind = DriveKind::Removable;
        f.info.root = m.mountPoint;
        f.info.mountPoint = m.mountPoint;
        f.info.device = m.source;
        f.info.removable = true;
        f.info.sectorSize = block->sectorSize;
        f.info.fsDevice = m.dev;
        f.info.mountId = m.id;
        removable.push_back(std::move(f));
    }

    std::vector<Found> optical;
    for (const std::string& name : m_files->List((sysfs / "block").string())) {
        const fs::path disk = sysfs / "block" / name;
        if (ReadTrimmed(*m_files, disk / "device" / "type") != "5")
            continue;
        const BlockInfo b = ReadDisk(*m_files, disk);
        Found f;
        f.key = "o:" + b.name;
        f.info.kind = DriveKind::Optical;
        f.info.root = "/dev/" + b.name;
        f.info.device = f.info.root;
        f.info.removable = b.removable;
        f.info.sectorSize = b.sectorSize;
        if (auto m = opticalMounts.find(b.name); m != opticalMounts.end()) {
            f.info.mountPoint = m->second->mountPoint;
            f.info.fsDevice = m->second->dev;
            f.info.mountId = m->second->id;
        }
        optical.push_back(std::move(f));
    }
    // sr2 before sr10.
    std::sort(optical.begin(), optical.end(), [](const Found& a, const Found& b) {
        return std::pair(a.key.size(), a.key) < std::pair(b.key.size(), b.key);
    });
    removable.insert(removable.end(), std::make_move_iterator(optical.begin()),
                     std::make_move_iterator(optical.end()));
    return removable;
}

char DriveMap::FreeLetter(DriveKind kind) const
{
    auto taken = [&](char c) {
        return std::any_of(m_table.begin(), m_table.end(), [&](const DriveInfo& d) { return d.letter == c; }) ||
               std::any_of(m_given.begin(), m_given.end(), [&](const auto& g) { return g.second == c; });
    };
    if (kind == DriveKind::Removable) {
        for (char c = kFirstLetter; c <= kLastLetter; ++c)
            if (!taken(c))
                return c;
    } else {
        for (char c = kLastLetter; c >= kFirstLetter; --c)
            if (!taken(c))
                return c;
    }
    return 0;
}

// Caller holds m_mutex. Updates the automatic letters and returns every drive that is there.
std::vector<DriveMap::Found> DriveMap::Resolve()
{
    ReloadTableIfChanged();
    // A scan reads sysfs (a chain of links per mount, a file per block device): one answers the queries of
    // a quarter of a second while the mount table stays as it was (a copy of many files asks many times).
    auto mounts = m_files->Mounts();
    const auto now = std::chrono::steady_clock::now();
    if (mounts != m_scanMounts || now - m_scanTime > std::chrono::milliseconds(250)) {
        m_scanFound = Scan(*mounts);
        m_scanMounts = std::move(mounts);
        m_scanTime = now;
    }
    std::vector<Found> found = m_scanFound;
    // Forget drives that went away, and letters a registration has taken since.
    std::erase_if(m_given, [&](const auto& g) {
        const bool present =
            std::any_of(found.begin(), found.end(), [&](const Found& f) { return f.key == g.first; });
        const bool reserved =
            std::any_of(m_table.begin(), m_table.end(), [&](const DriveInfo& d) { return d.letter == g.second; });
        return !present || reserved;
    });
    std::vector<Found> out;
    for (Found& f : found) {
        auto given = std::find_if(m_given.begin(), m_given.end(), [&](const auto& g) { return g.first == f.key; });
        if (given == m_given.end()) {
            const char c = FreeLetter(f.info.kind);
            if (!c)
                continue;
            m_given.emplace_back(f.key, c);
            given = m_given.end() - 1;
        }
        f.info.letter = given->second;
        out.push_back(std::move(f));
    }
    for (const DriveInfo& d : m_table) {
        if (!IsPresent(*m_files, d))
            continue;
        if (d.kind == DriveKind::Removable && IsGuardedCardFolder(d.root)) {
            // The folder became another path to the system or the home (a mount made on it after the table
            // was read).
            NoteRefused(d.letter);
            continue;
        }
        Found f;
        f.key = std::string("r:") + d.letter;
        f.info = d;
        out.push_back(std::move(f));
    }
    std::sort(out.begin(), out.end(), [](const Found& a, const Found& b) { return a.info.letter < b.info.letter; });
    return out;
}

std::vector<DriveInfo> DriveMap::Drives()
{
    std::lock_guard lock(m_mutex);
    std::vector<DriveInfo> out;
    for (Found& f : Resolve())
        out.push_back(std::move(f.info));
    return out;
}

std::optional<DriveInfo> DriveMap::Find(char letter)
{
    letter = UpperLetter(letter);
    std::lock_guard lock(m_mutex);
    for (Found& f : Resolve())
        if (f.info.letter == letter)
            return std::move(f.info);
    return std::nullopt;
}

std::optional<DriveSpace> DriveMap::Space(char letter)
{
    letter = UpperLetter(letter);
    std::optional<DriveInfo> drive;
    {
        std::lock_guard lock(m_mutex);
        for (Found& f : Resolve())
            if (f.info.letter == letter)
                drive = std::move(f.info);
    }
    if (!drive)
        return std::nullopt;

    const bool mounted = !drive->mountPoint.empty();
    std::string folder;
    if (mounted)
        folder = drive->mountPoint;
    else if (drive->registered && drive->kind != DriveKind::Image)
        folder = drive->root;
    if (folder.empty())
        return std::nullopt;  // optical drive without a mounted disc, or an image

    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<DriveSpace> space;
    struct stat st;
    // The opened folder must still be the mounted file system, not the empty mount point below it.
    if (::fstat(fd, &st) == 0 && (!mounted || st.st_dev == drive->fsDevice))
        space = SpaceOfFd(fd);
    ::close(fd);
    if (space && mounted && !IsMountedAt(*m_files->Mounts(), folder, drive->fsDevice))
        return std::nullopt;
    if (space && drive->registered && drive->kind == DriveKind::Removable)
        space = CardFolderSpace(folder, *space);
    return space;
}

bool DriveMap::IsGuardedCardFolder(const std::string& path) const
{
    const auto facts = m_files->Stat(path);
    return facts && S_ISDIR(facts->mode) && IsGuardedFolderId(facts->device, facts->inode);
}

bool DriveMap::IsGuardedFolderId(uint64_t device, uint64_t inode) const
{
    // The guarded folders' identities change only with the mount table (or a home made anew): read again when
    // it changed, and at least once a second. The folder asked about is read by the caller every time.
    auto mounts = m_files->Mounts();
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_guardMutex);
    if (mounts != m_guardMounts || now - m_guardTime > std::chrono::seconds(1)) {
        m_guardIds = GuardedFolderIds(*m_files);
        m_guardMounts = std::move(mounts);
        m_guardTime = now;
    }
    return IsGuardedFolder(m_guardIds, device, inode);
}

bool DriveMap::IsSystemOrHomeFolder(int dirFd) const
{
    struct stat st {};
    return ::fstat(dirFd, &st) != 0 || (S_ISDIR(st.st_mode) && IsGuardedFolderId(st.st_dev, st.st_ino));
}

bool DriveMap::StillThere(const DriveInfo& drive) const
{
    if (drive.mountPoint.empty() && drive.registered)
        return IsPresent(*m_files, drive) && !(drive.kind == DriveKind::Removable && IsGuardedCardFolder(drive.root));
    if (drive.mountPoint.empty())  // optical drive without a disc
        return drive.kind == DriveKind::Optical && drive.root.starts_with("/dev/") &&
               S_ISDIR(ModeOf(*m_files, m_options.sysfsRoot + "/block/" + drive.root.substr(5)));
    const auto point = m_files->Stat(drive.mountPoint);
    return point && point->device == drive.fsDevice &&
           IsMountedAt(*m_files->Mounts(), drive.mountPoint, drive.fsDevice);
}

RegisterResult DriveMap::Register(char letter, DriveKind kind, const std::string& path, char* chosen)
{
    letter = UpperLetter(letter);
    if (letter != 0 && !IsDriveLetter(letter))
        return RegisterResult::BadLetter;
    if (!IsStorablePath(path) || !IsPresent(*m_files, RegisteredInfo('D', kind, path)) ||
        (kind == DriveKind::Removable && HoldsSystemOrHome(*m_files, path)))
        return RegisterResult::BadPath;
    std::lock_guard lock(m_mutex);
    ReloadTableIfChanged();
    if (letter == 0) {
        Resolve();
        letter = FreeLetter(kind == DriveKind::Removable ? DriveKind::Removable : DriveKind::Optical);
        if (!letter)
            return RegisterResult::NoLetter;
    }
    std::vector<DriveInfo> table = m_table;
    std::erase_if(table, [&](const DriveInfo& d) { return d.letter == letter; });
    table.push_back(RegisteredInfo(letter, kind, path));
    std::sort(table.begin(), table.end(), [](auto& a, auto& b) { return a.letter < b.letter; });
    if (!SaveTable(table))
        return RegisterResult::NotStored;
    m_table = std::move(table);
    m_tableLines = WrittenLines(m_table);
    m_tableStamp = StampOf(m_options.tableFile);
    if (chosen)
        *chosen = letter;
    return RegisterResult::Ok;
}

bool DriveMap::Unregister(char letter)
{
    letter = UpperLetter(letter);
    std::lock_guard lock(m_mutex);
    ReloadTableIfChanged();
    std::vector<DriveInfo> table = m_table;
    if (std::erase_if(table, [&](const DriveInfo& d) { return d.letter == letter; }) == 0)
        return false;
    if (!SaveTable(table))
        return false;
    m_table = std::move(table);
    m_tableLines = WrittenLines(m_table);
    m_tableStamp = StampOf(m_options.tableFile);
    return true;
}

std::vector<std::string> DriveMap::TakeRefusedLines()
{
    std::lock_guard lock(m_mutex);
    ReloadTableIfChanged();
    std::vector<std::string> out;
    for (const std::string& line : m_refused)
        if (m_told.insert(line).second)
            out.push_back(line);
    return out;
}

std::vector<DriveInfo> DriveMap::Registered() const
{
    std::lock_guard lock(m_mutex);
    ReloadTableIfChanged();
    return m_table;
}

bool DriveMap::SaveTable(const std::vector<DriveInfo>& table) const
{
    const std::string& target = m_options.tableFile;
    if (target.empty())
        return false;
    std::string text = std::string(kTableHeader) + "\n";
    for (const DriveInfo& d : table)
        text += TableLine(d) + "\n";

    // Through a temporary of its own pattern, made new (never through a planted link or FIFO); one a killed
    // write left goes at the next start.
    return ReplaceFileThroughTemp(target, kDriveTableTemp.prefix, 0600,
                                  [&](int fd) { return WriteAll(fd, text.data(), text.size()); });
}

std::shared_ptr<DriveMap> CurrentDriveMap()
{
    std::lock_guard lock(g_currentMutex);
    if (!g_current) {
        DriveMap::Options o;
        if (auto data = DataFolderPath(true))
            o.tableFile = *data + "/" + kDriveTableName;
        g_current = std::make_shared<DriveMap>(std::move(o));
    }
    return g_current;
}

void InstallDriveMap(std::shared_ptr<DriveMap> map)
{
    std::lock_guard lock(g_currentMutex);
    g_current = std::move(map);
}

}  // namespace platform
