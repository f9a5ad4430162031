// Writing files onto the card: chunked copies with progress and stop, save entries from memory.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "core/PathHelpers.h"
#include "media/CardPaths.h"
#include "media/CardUi.h"
#include "media/StringLoader.h"
#include "media/RemovableMemory.h"
#include "platform/DriveMap.h"
#include "platform/Event.h"
#include "platform/FdIo.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "res/strings/StringIds.h"

namespace media {

ssize_t CardFileOps::Write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }

ssize_t CardFileOps::CopyRange(int in, int out, size_t size)
{
    return ::copy_file_range(in, nullptr, out, nullptr, size, 0);
}

void CardFileOps::StartWriteback(int fd, int64_t offset, int64_t size)
{
    ::sync_file_range(fd, offset, size, SYNC_FILE_RANGE_WRITE);
}

int CardFileOps::Fsync(int fd) { return ::fsync(fd); }

int CardFileOps::SyncFileSystem(int fd) { return ::syncfs(fd); }

int CardFileOps::Close(int fd) { return ::close(fd); }

bool CardFileOps::HoldsOnlySmallFiles(int dirFd)
{
    struct statfs fs {};
    if (::fstatfs(dirFd, &fs) != 0)
        return false;
    if (fs.f_type == MSDOS_SUPER_MAGIC)
        return true;
    if (fs.f_type != FUSE_SUPER_MAGIC)
        return false;
    // A FAT image mounted through FUSE (fusefat) tells its kind in the mount table only.
    const std::string type = platform::MountTypeOf(dirFd);
    return type.ends_with("fat") && !type.ends_with("exfat");
}

namespace {

// Written data is sent to the device in windows of this size while the copy goes on.
constexpr int64_t kWritebackWindow = 8 << 20;

// A file of up to this size goes over in one in-kernel copy, not in twenty slices of a few hundred bytes: its
// progress steps would all fall within a few microseconds.
constexpr int64_t kOneCallBytes = 64 << 10;

// Overwrite box answers.
constexpr int kAnswerOverwrite = 6;
constexpr int kAnswerRename = 7;

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name)
{
    return (folder.empty() || folder.back() != '/') ? folder + "/" + name : folder + name;
}

bool FitsCard(const std::string& root, const std::string& path)
{
    auto rel = CardRelativeOf(root, path);
    return rel && CardPathLength(*rel) <= kMaxCardPath;
}

// The writer's temporaries: ".zv-" and six letters or digits. A copy killed half way leaves one behind.
constexpr char kTempPrefix[] = ".zv-";

// Folders this process wrote a file into, with their modification time right after that write. A folder
// that still has that time was changed by no one since, so it holds no temporary that a stopped write left
// behind, and need not be listed again: each listing reads the whole folder.
std::mutex g_writtenMutex;
std::map<std::pair<dev_t, ino_t>, timespec> g_writtenFolders;

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The names of folders a copy looked a name up in, with the folder's time when they were listed (or when
// this process last wrote there). While the folder keeps that time, a lookup needs no new listing: copying
// many files into one folder lists it once, not once a file.
struct KnownNames {
    timespec time{};
    FoldedNames names;
};
std::map<std::pair<dev_t, ino_t>, KnownNames> g_knownNames;  // under g_writtenMutex

// The spelling of `name` in the open folder, as FindFoldedAt finds it.
std::optional<std::string> FindOnCard(int dirFd, const std::string& name)
{
    struct stat st {};
    if (::fstat(dirFd, &st) != 0)
        return FindFoldedAt(dirFd, name);
    const std::pair key{st.st_dev, st.st_ino};
    {
        std::lock_guard lock(g_writtenMutex);
        const auto known = g_knownNames.find(key);
        if (known != g_knownNames.end() && SameTime(known->second.time, st.st_mtim))
            return known->second.names.Find(name);
    }
    KnownNames listed{st.st_mtim, {}};
    if (!listed.names.List(dirFd))
        return std::nullopt;
    auto found = listed.names.Find(name);
    std::lock_guard lock(g_writtenMutex);
    if (g_knownNames.size() > 16)
        g_knownNames.clear();
    g_knownNames[key] = std::move(listed);
    return found;
}

// After the file `name` was put in place in the open folder (its temporaries were removed before).
void NoteFolderWritten(int dirFd, const std::string& name)
{
    struct stat st {};
    if (::fstat(dirFd, &st) != 0)
        return;
    std::lock_guard lock(g_writtenMutex);
    if (g_writtenFolders.size() > 256)
        g_writtenFolders.clear();
    g_writtenFolders[{st.st_dev, st.st_ino}] = st.st_mtim;
    if (auto known = g_knownNames.find({st.st_dev, st.st_ino}); known != g_knownNames.end()) {
        known->second.names.Add(name);
        known->second.time = st.st_mtim;
    }
}

// After a temporary was made in the open folder: the folder's time now is this process's own doing, so the
// next copy into it neither lists it for stale temporaries nor for names again.
void NoteFolderTime(int dirFd)
{
    struct stat st {};
    if (::fstat(dirFd, &st) != 0)
        return;
    std::lock_guard lock(g_writtenMutex);
    const std::pair key{st.st_dev, st.st_ino};
    if (auto written = g_writtenFolders.find(key); written != g_writtenFolders.end())
        written->second = st.st_mtim;
    if (auto known = g_knownNames.find(key); known != g_knownNames.end())
        known->second.time = st.st_mtim;
}

// Removes the writer's stale temporaries from the open folder (none that a running write holds), unless the
// folder is as this process last left it.
void RemoveStaleTemps(int dirFd)
{
    struct stat folder {};
    if (::fstat(dirFd, &folder) == 0) {
        std::lock_guard lock(g_writtenMutex);
        const auto written = g_writtenFolders.find({folder.st_dev, folder.st_ino});
        if (written != g_writtenFolders.end() && SameTime(written->second, folder.st_mtim))
            return;
    }
    platform::RemoveStaleTempsAt(dirFd, kTempPrefix, "");
}

// A temporary file in the open folder `dirFd`, removed when not released. A second descriptor keeps it
// locked until the object dies, also after `fd` was closed for the rename.
struct TempFile {
    int dirFd = -1;
    std::string name;
    int fd = -1;
    int hold = -1;
    CardFileOps* ops = nullptr;
    bool Make(int folderFd, CardFileOps* o)
    {
        ops = o;
        dirFd = folderFd;
        fd = platform::CreateTempAt(dirFd, kTempPrefix, "", 0644, name);
        if (fd < 0)
            return false;
        hold = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (hold < 0) {
            ::close(fd);
            fd = -1;
            ::unlinkat(dirFd, name.c_str(), 0);
            name.clear();
            return false;
        }
        return true;
    }
    // Closes through the primitive; false when the close failed.
    bool Close()
    {
        const int f = fd;
        fd = -1;
        return f < 0 || ops->Close(f) == 0;
    }
    ~TempFile()
    {
        if (fd >= 0)
            ::close(fd);
        if (!name.empty())
            ::unlinkat(dirFd, name.c_str(), 0);
        if (hold >= 0)
            ::close(hold);
    }
    void Release() { name.clear(); }
};

// Writes all bytes, retrying partial counts and EINTR. Returns the bytes written; errno set on a shortfall.
size_t WriteFully(CardFileOps& ops, int fd, const char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ops.Write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return done;
        }
        if (n == 0) {
            errno = ENOSPC;
            return done;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

// Reads exactly `size` bytes; false when the source ended early or failed.
bool ReadFully(int fd, char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool IsRangeFallback(int err)
{
    return err == ENOSYS || err == EXDEV || err == EINVAL || err == EOPNOTSUPP || err == EBADF;
}

// Narrows a save container's UTF-16 name. Nothing when it is refused: no terminator within 260 units, or a
// unit above 0xFF other than the sign-extended bytes 0xFF80..0xFFFF.
std::optional<std::string> NarrowName(const char16_t* name)
{
    std::string out;
    for (int i = 0; i < 260; ++i) {
        const char16_t u = name[i];
        if (u == 0)
            return out;
        if (u > 0xFF && u < 0xFF80)
            return std::nullopt;
        out.push_back(static_cast<char>(u & 0xFF));
    }
    return std::nullopt;
}

}  // namespace

struct CardCopyGroup::Pending {
    UniqueFd dir;                    // its folder (outlives the temporary, which is removed through it)
    std::unique_ptr<TempFile> temp;  // written, not yet flushed
    std::string name;                // the name it takes there
    bool replaces = false;           // over an existing file
};

void CRemovableMemory::Report(ICardProgress* progress)
{
    if (progress)
        progress->ProgressChanged();
}

int CRemovableMemory::AskRenameTarget(std::string& path)
{
    std::string name = NameOf(path);
    for (;;) {
        TextPromptRequest request;
        request.title = LoadString(res::IDS_RENAME);
        request.text = name;
        request.maxLength = 260;
        if (ShowTextPrompt(request) != platform::IDOK || request.text.empty())
            return 0;
        // The name stays one name in the target's folder.
        if (!IsPlainCardName(request.text))
            continue;
        path = Join(FolderOf(path), MakeFatSafeName(request.text));
        return 1;
    }
}

// Settles the target in the open folder `dirFd` (its folder): the existing entry's spelling when one
// matches without regard to case, after the overwrite question. Copied (settled), TargetRefused (a folder or a
// link there) or Skipped.
CardCopyResult CRemovableMemory::SettleTarget(const std::string& root, int dirFd, std::string& target,
                                              bool overwriteSilently, bool& replaces)
{
    for (;;) {
        replaces = false;
        if (!FitsCard(root, target))
            return CardCopyResult::TargetRefused;
        const std::string folder = FolderOf(target);
        auto existing = FindOnCard(dirFd, NameOf(target));
        if (!existing)
            return CardCopyResult::Copied;
        target = Join(folder, *existing);
        if (EntryKindAt(dirFd, *existing) != EntryKind::File)
            return CardCopyResult::TargetRefused;
        replaces = true;
        if (overwriteSilently)
            return CardCopyResult::Copied;
        auto style = OverwriteBoxStyle();
        const int answer = platform::ShowMessageBox(platform::MessageBoxRequest{
            LoadString(res::IDS_FILE_EXISTS_OVERWRITE) + "\r\n" + target, kOverwriteBoxType, style});
        if (answer == kAnswerOverwrite)
            return CardCopyResult::Copied;
        if (answer != kAnswerRename || !AskRenameTarget(target))
            return CardCopyResult::Skipped;
    }
}

namespace {

// The source of a copy, open for reading, with its size when opened; closed with the object.
struct SourceFile {
    int fd = -1;
    int64_t size = 0;
    bool Open(const std::string& path)
    {
        const int in = platform::OpenRegularFile(path);
        struct stat st {};
        if (in < 0 || ::fstat(in, &st) != 0) {
            if (in >= 0)
                ::close(in);
            return false;
        }
        fd = in;
        size = st.st_size;
        return true;
    }
    ~SourceFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The copy buffer: 512 KB, halved while twenty chunks exceed the file; 128 KB when that cannot be had.
std::unique_ptr<char[]> MakeChunkBuffer(int64_t size, size_t& chunk)
{
    chunk = 524288;
    while (static_cast<int64_t>(chunk) * 20 > size && chunk > 2)
        chunk /= 2;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[chunk]);
    if (!buffer) {
        chunk = 131072;
        buffer.reset(new (std::nothrow) char[chunk]);
    }
    return buffer;
}

// Renames the written temporary onto `name` in the open folder: over the existing file when it replaces one,
// never over anything otherwise.
CardCopyResult RenameIntoPlace(int dirFd, const std::string& tempName, const std::string& name, bool replaces)
{
    const int renamed = replaces ? ::renameat(dirFd, tempName.c_str(), dirFd, name.c_str())
                                 : RenameNoReplaceAt(dirFd, tempName, name);
    if (renamed != 0)
        return replaces ? CardCopyResult::WriteFailed : CardCopyResult::TargetRefused;
    return CardCopyResult::Copied;
}

}  // namespace

// The folder of `target` on the card, opened (made when missing), and the target's path there in `settled`:
// the folder as spelt on the card, the name as its file system takes it; the card's root in `root`. No
// descriptor when refused.
UniqueFd CRemovableMemory::OpenCopyFolder(const std::string& target, std::string& settled, std::string& root)
{
    const auto drive = CurrentDrive();
    if (!drive || drive->root.empty() || !platform::CurrentDriveMap()->StillThere(*drive))
        return {};
    root = drive->root;
    auto rel = CardRelativeOf(root, target);
    auto confined = rel ? ConfineCardRelative(*rel) : std::nullopt;
    if (!confined || *confined == "/" || CardPathLength(*confined) > kMaxCardPath)
        return {};
    std::string folder;
    UniqueFd dir = OpenCardFolderFd(root, FolderOf(*confined), true, &folder);
    if (dir)
        settled = Join(folder, MakeFatSafeName(NameOf(*confined)));
    return dir;
}

// Moves `n` bytes from the source to the temporary: through copy_file_range while `useRange` holds, else
// through the buffer of `chunk` bytes. The buffer takes over only when the range copy is refused before any
// byte was copied.
CardCopyResult CRemovableMemory::CopyChunk(CardFileOps& ops, int in, int out, size_t n, char* buffer, size_t chunk,
                                           bool first, bool& useRange)
{
    size_t copied = 0;
    while (useRange && copied < n) {
        const ssize_t k = ops.CopyRange(in, out, n - copied);
        if (k > 0) {
            copied += static_cast<size_t>(k);
        } else if (k == 0) {
            return CardCopyResult::SourceUnreadable;  // the source shrank
        } else if (errno == EINTR) {
            continue;
        } else if (copied == 0 && first && IsRangeFallback(errno)) {
            useRange = false;
        } else {
            m_iLastWriteCount.store(static_cast<int>(copied));
            return CardCopyResult::WriteFailed;
        }
    }
    for (size_t done = 0; !useRange && done < n;) {
        const size_t piece = std::min(chunk, n - done);
        if (!ReadFully(in, buffer, piece))
            return CardCopyResult::SourceUnreadable;
        const size_t written = WriteFully(ops, out, buffer, piece);
        m_iLastWriteCount.store(static_cast<int>(written));
        if (written != piece)
            return CardCopyResult::WriteFailed;
        done += piece;
    }
    m_iLastWriteCount.store(static_cast<int>(n));
    return CardCopyResult::Copied;
}

// Sets the percentage after `done` of `size` bytes, announcing it in steps of at least one percent.
void CRemovableMemory::NoteCopyProgress(int64_t done, int64_t size, ICardProgress* progress)
{
    const float percent = static_cast<float>(done) / static_cast<float>(size) * 100.0f;
    m_fProgressPercent.store(percent);
    if (m_fLastReportedPercent.load() + 1.0f <= percent) {
        m_fLastReportedPercent.store(percent);
        Report(progress);
    }
}

// Copies the whole source into the temporary chunk by chunk, checking `stop` before each chunk and handing
// written data to the device in windows as it goes.
CardCopyResult CRemovableMemory::CopyData(CardFileOps& ops, const CopyToCardRequest& request, int in, int out,
                                          int64_t size, char* buffer, size_t chunk)
{
    int64_t done = 0;
    int64_t left = size;
    int64_t flushed = 0;
    bool useRange = true;
    do {
        if (request.stop && request.stop->IsSet())
            return CardCopyResult::Stopped;
        const int64_t step = useRange && size <= kOneCallBytes ? size : static_cast<int64_t>(chunk);
        const size_t n = static_cast<size_t>(std::min<int64_t>(step, left));
        if (const CardCopyResult r = CopyChunk(ops, in, out, n, buffer, chunk, done == 0, useRange);
            r != CardCopyResult::Copied)
            return r;
        done += static_cast<int64_t>(n);
        left -= static_cast<int64_t>(n);
        if (done - flushed >= kWritebackWindow) {
            ops.StartWriteback(out, flushed, done - flushed);
            flushed = done;
        }
        if (request.reportProgress && size > 0)
            NoteCopyProgress(done, size, request.progress);
    } while (left > 0);
    return CardCopyResult::Copied;
}

// Writes the text that follows the copied data; false (with the count written kept) when it fell short.
bool CRemovableMemory::WriteAppended(CardFileOps& ops, int fd, const std::string& append)
{
    if (append.empty())
        return true;
    const size_t written = WriteFully(ops, fd, append.data(), append.size());
    if (written != append.size()) {
        m_iLastWriteCount.store(static_cast<int>(written));
        return false;
    }
    return true;
}

CardCopyResult CRemovableMemory::CopyFileToCard(const CopyToCardRequest& request)
{
    const bool noProgress = !request.reportProgress;
    if (!noProgress) {
        m_fProgressPercent.store(0.0f);
        m_fLastReportedPercent.store(0.0f);
    }
    if (request.target.empty())
        return CardCopyResult::TargetRefused;
    if (request.source.empty())
        return CardCopyResult::SourceUnreadable;
    std::string settled, root;
    const UniqueFd dir = OpenCopyFolder(request.target, settled, root);
    if (!dir)
        return CardCopyResult::TargetRefused;
    if (request.stop && request.stop->IsSet())
        return CardCopyResult::Stopped;

    SourceFile in;
    if (!in.Open(request.source))
        return CardCopyResult::SourceUnreadable;
    // Refused before a byte is written (or a question asked): a FAT card fails such a file only at its end.
    if (in.size + static_cast<int64_t>(request.append.size()) > kMaxFatFileBytes &&
        m_fileOps->HoldsOnlySmallFiles(dir.get()))
        return CardCopyResult::TooLarge;

    bool replaces = false;
    if (const CardCopyResult r = SettleTarget(root, dir.get(), settled, request.overwriteSilently, replaces);
        r != CardCopyResult::Copied)
        return r;
    {
        std::lock_guard lock(m_pathMutex);
        m_strLastWrittenPath = settled;
    }

    CardFileOps& ops = *m_fileOps;
    RemoveStaleTemps(dir.get());
    auto temp = std::make_unique<TempFile>();
    if (!temp->Make(dir.get(), &ops))
        return CardCopyResult::TargetRefused;
    if (request.group)
        NoteFolderTime(dir.get());

    size_t chunk = 0;
    std::unique_ptr<char[]> buffer = MakeChunkBuffer(in.size, chunk);
    if (!buffer)
        return CardCopyResult::NoBuffer;
    if (const CardCopyResult r = CopyData(ops, request, in.fd, temp->fd, in.size, buffer.get(), chunk);
        r != CardCopyResult::Copied)
        return r;
    if (!WriteAppended(ops, temp->fd, request.append))
        return CardCopyResult::WriteFailed;
    buffer.reset();
    const std::string name = NameOf(settled);
    if (request.group) {
        // Durable and in place only when the group is committed.
        auto pending = std::make_unique<CardCopyGroup::Pending>();
        pending->dir = UniqueFd(::fcntl(dir.get(), F_DUPFD_CLOEXEC, 0));
        if (!pending->dir)
            return CardCopyResult::TargetRefused;
        pending->name = name;
        pending->replaces = replaces;
        pending->temp = std::move(temp);
        pending->temp->dirFd = pending->dir.get();  // the copy's own folder descriptor closes on return
        request.group->m_card = this;
        request.group->m_bytes += in.size;
        request.group->m_pending.push_back(std::move(pending));
    } else {
        if (ops.Fsync(temp->fd) != 0 || !temp->Close())
            return CardCopyResult::WriteFailed;
        // The mount may have gone while the data was written.
        if (!CardStillThere())
            return CardCopyResult::WriteFailed;
        if (const CardCopyResult r = RenameIntoPlace(dir.get(), temp->name, name, replaces);
            r != CardCopyResult::Copied)
            return r;
        temp->Release();
        ::fsync(dir.get());
        NoteFolderWritten(dir.get(), name);
    }

    if (!noProgress) {
        m_fProgressPercent.store(100.0f);
        m_fLastReportedPercent.store(100.0f);
        Report(request.progress);
    }
    return CardCopyResult::Copied;
}

CardCopyGroup::CardCopyGroup() = default;
CardCopyGroup::~CardCopyGroup() = default;

void CardCopyGroup::Drop()
{
    m_pending.clear();
    m_bytes = 0;
}

std::vector<CardCopyResult> CardCopyGroup::Commit()
{
    std::vector<CardCopyResult> results(m_pending.size(), CardCopyResult::Copied);
    if (m_pending.empty() || !m_card)
        return results;
    CardFileOps& ops = *m_card->m_fileOps;
    // One flush of the card's file system for all of them: it fails when a write-back failed since the first
    // temporary was opened. Then each file on its own, which tells the failed ones apart.
    const bool all = ops.SyncFileSystem(m_pending.front()->temp->fd) == 0;
    for (size_t i = 0; i < m_pending.size(); ++i) {
        TempFile& temp = *m_pending[i]->temp;
        const bool synced = all || ops.Fsync(temp.fd) == 0;
        if (!temp.Close() || !synced)
            results[i] = CardCopyResult::WriteFailed;
    }
    // The mount may have gone while the data was written.
    const bool there = m_card->CardStillThere();
    std::vector<std::pair<dev_t, ino_t>> flushed;
    for (size_t i = 0; i < m_pending.size(); ++i) {
        Pending& p = *m_pending[i];
        if (results[i] != CardCopyResult::Copied || !there) {
            results[i] = CardCopyResult::WriteFailed;
            continue;
        }
        results[i] = RenameIntoPlace(p.dir.get(), p.temp->name, p.name, p.replaces);
        if (results[i] == CardCopyResult::Copied)
            p.temp->Release();
    }
    // Each folder flushed once, after all its renames.
    for (size_t i = 0; i < m_pending.size(); ++i) {
        if (results[i] != CardCopyResult::Copied)
            continue;
        Pending& p = *m_pending[i];
        struct stat st {};
        if (::fstat(p.dir.get(), &st) == 0 &&
            std::find(flushed.begin(), flushed.end(), std::pair{st.st_dev, st.st_ino}) == flushed.end()) {
            flushed.emplace_back(st.st_dev, st.st_ino);
            ::fsync(p.dir.get());
        }
        NoteFolderWritten(p.dir.get(), p.name);
    }
    Drop();
    return results;
}

namespace {

// The card folder the files of a batch go to, opened and listed once: the names in it as the card matches
// them, kept up to date with the files the batch adds.
struct CardFolderCache {
    bool valid = false;
    std::string relative;  // below the kind's folder
    UniqueFd dir;
    FoldedNames names;

    void List() { names.List(dir.get()); }
    void Add(const std::string& name) { names.Add(name); }
    std::optional<std::string> Find(const std::string& name) const { return names.Find(name); }
};

// The save entry's name as a path below its folder ("/a/b", "" for none): every part a plain name, made
// FAT-safe on the card (`onCard`); empty parts (leading or doubled separators) collapse. False when a part
// is not a plain name.
bool EntryRelativePath(const std::string& name, bool onCard, std::string& relative)
{
    std::string part;
    auto flush = [&]() {
        if (part.empty())
            return true;
        if (!IsPlainCardName(part))
            return false;
        relative += "/" + (onCard ? MakeFatSafeName(part) : part);
        part.clear();
        return true;
    };
    for (char c : name) {
        if (c == '/' || c == '\\') {
            if (!flush())
                return false;
        } else {
            part.push_back(c);
        }
    }
    return flush();
}

// The card folder `sub` below the open kind folder, noted in `cache` (when given) with its names listed.
UniqueFd OpenEntryFolder(int kindDir, const std::string& sub, CardFolderCache* cache)
{
    UniqueFd dir = OpenFolderAt(kindDir, sub, false);
    if (dir && cache) {
        cache->relative = sub;
        cache->dir = UniqueFd(::fcntl(dir.get(), F_DUPFD_CLOEXEC, 0));
        cache->valid = static_cast<bool>(cache->dir);
        if (cache->valid)
            cache->List();
    }
    return dir;
}

// ResolveEntry on the card: every level from the card root, never through a link. The entry takes the
// spelling of a file the card already holds under its name.
CardWriteResult ResolveOnCard(const CRemovableMemory& card, const std::string& relative, int writeFlag,
                              int folderKind, UniqueFd& dir, std::string& entry, CardFolderCache* cache)
{
    const std::string root = card.GetCardRoot();
    if (root.empty() || !card.CardStillThere())
        return CardWriteResult::NotCreated;
    const std::string kindRel = NormaliseCardRelative(card.GetFolderOfKind(folderKind));
    if (!JoinCardPath(root, kindRel + relative))
        return CardWriteResult::NotCreated;
    if (writeFlag != 0 && relative.empty())
        return CardWriteResult::NotCreated;
    const std::string sub = writeFlag == 0 ? relative : FolderOf(relative);
    if (writeFlag != 0 && cache && cache->valid && cache->relative == sub) {
        dir = UniqueFd(::fcntl(cache->dir.get(), F_DUPFD_CLOEXEC, 0));
    } else {
        const UniqueFd rootFd = OpenFolderPath(root);
        const UniqueFd kindDir = rootFd ? OpenFolderAt(rootFd.get(), kindRel, true) : UniqueFd();
        if (!kindDir)
            return CardWriteResult::NotCreated;
        if (writeFlag == 0)
            return OpenFolderAt(kindDir.get(), relative, true) ? CardWriteResult::Written
                                                               : CardWriteResult::NotCreated;
        dir = OpenEntryFolder(kindDir.get(), sub, cache);
    }
    if (!dir)
        return CardWriteResult::NotCreated;
    entry = NameOf(relative);
    const bool cached = cache && cache->valid && cache->relative == sub;
    if (auto existing = cached ? cache->Find(entry) : FindFoldedAt(dir.get(), entry))
        entry = *existing;
    return CardWriteResult::Written;
}

// ResolveEntry in an explicit folder, which is made with its parents.
CardWriteResult ResolveInFolder(const std::string& folder, const std::string& relative, int writeFlag, UniqueFd& dir,
                                std::string& entry)
{
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const std::string target = base + relative;
    if (!platform::FitsPathLimit(target))
        return CardWriteResult::NotCreated;
    for (size_t pos = 1; pos <= base.size(); ++pos)
        if (pos == base.size() || base[pos] == '/')
            ::mkdir(base.substr(0, pos).c_str(), 0777);
    if (writeFlag == 0) {
        for (size_t pos = base.size() + 1; pos <= target.size(); ++pos)
            if (pos == target.size() || target[pos] == '/')
                ::mkdir(target.substr(0, pos).c_str(), 0777);
        struct stat st {};
        return ::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? CardWriteResult::Written
                                                                       : CardWriteResult::NotCreated;
    }
    if (relative.empty())
        return CardWriteResult::NotCreated;
    dir = OpenFolderPath(FolderOf(target));
    if (!dir)
        return CardWriteResult::NotCreated;
    entry = NameOf(target);
    return CardWriteResult::Written;
}

// Where a save entry goes. writeFlag 0: the folder made (Written) or not. Otherwise the file's folder
// opened into `dir` and its name there (the existing spelling on the card) in `entry`; Written when a file
// may be written under it. With `cache` a card folder is opened and listed once for all the files in it.
CardWriteResult ResolveEntry(const CRemovableMemory& card, const char16_t* name, int writeFlag, int folderKind,
                             const std::string* folder, UniqueFd& dir, std::string& entry,
                             CardFolderCache* cache = nullptr)
{
    if (!name || name[0] == 0)
        return CardWriteResult::EmptyName;
    auto narrow = NarrowName(name);
    if (!narrow)
        return CardWriteResult::NotCreated;
    std::string relative;
    if (!EntryRelativePath(*narrow, folder == nullptr, relative))
        return CardWriteResult::NotCreated;

    const CardWriteResult placed = folder ? ResolveInFolder(*folder, relative, writeFlag, dir, entry)
                                          : ResolveOnCard(card, relative, writeFlag, folderKind, dir, entry, cache);
    if (placed != CardWriteResult::Written || writeFlag == 0)
        return placed;
    // A folder or a link under the name is never replaced.
    const EntryKind kind = EntryKindAt(dir.get(), entry);
    if (kind != EntryKind::Missing && kind != EntryKind::File)
        return CardWriteResult::NotCreated;
    return CardWriteResult::Written;
}

// Save files written together: each to a temporary, then all flushed, then all renamed into place.
class FileBatch {
public:
    FileBatch(CardFileOps& ops, const std::function<bool(size_t, CardWriteResult)>& failed)
        : m_ops(ops), m_failed(failed)
    {
    }

    // False once a failure stopped the batch.
    bool Stopped() const { return m_stopped; }
    CardWriteResult Result() const { return m_result; }

    // The folder slot of an open folder (one per folder, its stale temporaries removed on first sight).
    size_t Folder(UniqueFd dir)
    {
        struct stat st {};
        if (::fstat(dir.get(), &st) == 0)
            for (size_t i = 0; i < m_ids.size(); ++i)
                if (m_ids[i] == std::make_pair(st.st_dev, st.st_ino))
                    return i;
        RemoveStaleTemps(dir.get());
        m_ids.emplace_back(st.st_dev, st.st_ino);
        m_dirs.push_back(std::move(dir));
        return m_dirs.size() - 1;
    }

    // Writes file `index` into a temporary of folder `slot`; `written` receives the bytes written.
    CardWriteResult Write(size_t index, size_t slot, const std::string& entry, const void* data, size_t size,
                          size_t& written)
    {
        auto temp = std::make_unique<TempFile>();
        written = 0;
        m_full = false;
        if (!temp->Make(m_dirs[slot].get(), &m_ops))
            return CardWriteResult::NotCreated;
        written = size ? WriteFully(m_ops, temp->fd, static_cast<const char*>(data), size) : 0;
        if (written != size) {
            m_full = errno == ENOSPC;
            return CardWriteResult::ShortWrite;
        }
        // The device starts on it while the other files are written.
        if (size)
            m_ops.StartWriteback(temp->fd, 0, static_cast<int64_t>(size));
        m_pending.push_back({index, slot, entry, std::move(temp)});
        if (++m_open >= kMaxOpen)
            Flush();
        return CardWriteResult::Written;
    }

    bool HasPending() const { return !m_pending.empty(); }
    // True when the last short write found the device full.
    bool Full() const { return m_full; }

    // Flushes every pending temporary, renames it into place and flushes the folders. False when a
    // failure stopped the batch.
    bool Commit()
    {
        Flush();
        std::vector<bool> renamed(m_dirs.size(), false);
        for (Pending& p : m_pending) {
            if (m_stopped || !p.temp)
                continue;
            if (::renameat(m_dirs[p.slot].get(), p.temp->name.c_str(), m_dirs[p.slot].get(), p.entry.c_str()) != 0) {
                Fail(p, CardWriteResult::ShortWrite);
                continue;
            }
            p.temp->Release();
            renamed[p.slot] = true;
        }
        m_pending.clear();
        // The folders and the folders holding them (one made for this save), in one flush of their file system.
        std::vector<dev_t> synced;
        for (size_t i = 0; i < m_dirs.size(); ++i)
            if (renamed[i] && std::find(synced.begin(), synced.end(), m_ids[i].first) == synced.end()) {
                synced.push_back(m_ids[i].first);
                ::syncfs(m_dirs[i].get());
            }
        return !m_stopped;
    }

    // Tells `failed` of file `index`; false when the batch stops there.
    bool Report(size_t index, CardWriteResult r)
    {
        if (m_result == CardWriteResult::Written)
            m_result = r;
        if (!m_failed(index, r))
            m_stopped = true;
        return !m_stopped;
    }

private:
    // Temporaries held open at once; more are flushed and closed early.
    static constexpr size_t kMaxOpen = 64;

    struct Pending {
        size_t index = 0;
        size_t slot = 0;
        std::string entry;
        std::unique_ptr<TempFile> temp;  // null once dropped
    };

    void Fail(Pending& p, CardWriteResult r)
    {
        p.temp.reset();
        Report(p.index, r);
    }

    void Flush()
    {
        // Several files: one flush of their file systems (a device cache flush per file costs more than
        // the data); the folders were opened before the writes, so a failed write-back since shows.
        // Otherwise, or when that fails, each file on its own, which tells the failed ones apart.
        size_t open = 0;
        for (const Pending& p : m_pending)
            open += p.temp && p.temp->fd >= 0 ? 1 : 0;
        if (open > 1 && !m_stopped) {
            std::vector<dev_t> synced;
            bool ok = true;
            for (const Pending& p : m_pending) {
                if (!p.temp || p.temp->fd < 0)
                    continue;
                const dev_t dev = m_ids[p.slot].first;
                if (std::find(synced.begin(), synced.end(), dev) != synced.end())
                    continue;
                synced.push_back(dev);
                ok = ok && m_ops.SyncFileSystem(m_dirs[p.slot].get()) == 0;
            }
            if (ok) {
                for (Pending& p : m_pending)
                    if (p.temp && p.temp->fd >= 0 && !p.temp->Close())
                        Fail(p, CardWriteResult::ShortWrite);
                m_open = 0;
                return;
            }
        }
        for (Pending& p : m_pending) {
            if (m_stopped || !p.temp || p.temp->fd < 0)
                continue;
            const bool synced = m_ops.Fsync(p.temp->fd) == 0;
            if (!p.temp->Close() || !synced)
                Fail(p, CardWriteResult::ShortWrite);
        }
        m_open = 0;
    }

    CardFileOps& m_ops;
    const std::function<bool(size_t, CardWriteResult)>& m_failed;
    std::vector<std::pair<dev_t, ino_t>> m_ids;
    std::vector<UniqueFd> m_dirs;
    std::vector<Pending> m_pending;
    size_t m_open = 0;
    bool m_full = false;
    bool m_stopped = false;
    CardWriteResult m_result = CardWriteResult::Written;
};

}  // namespace

CardWriteResult CRemovableMemory::WriteCardFile(const char16_t* name, const void* data, int64_t length, int writeFlag,
                                                int folderKind, const std::string* folder)
{
    if (writeFlag == 0) {
        UniqueFd dir;
        std::string entry;
        return ResolveEntry(*this, name, 0, folderKind, folder, dir, entry);
    }
    const CardBatchFile file{name, data, length};
    return WriteCardFiles({file}, folderKind, folder, [](size_t, CardWriteResult) { return false; });
}

CardWriteResult CRemovableMemory::WriteCardFiles(const std::vector<CardBatchFile>& files, int folderKind,
                                                 const std::string* folder,
                                                 const std::function<bool(size_t, CardWriteResult)>& failed,
                                                 const platform::Event* stop)
{
    FileBatch batch(*m_fileOps, failed);
    CardFolderCache cache;
    for (size_t i = 0; i < files.size() && !batch.Stopped(); ++i) {
        // A stop between files: nothing of the batch is put in place (its temporaries go with it).
        if (stop && stop->IsSet())
            return CardWriteResult::Stopped;
        const CardBatchFile& f = files[i];
        UniqueFd dir;
        std::string entry;
        const CardWriteResult resolved = ResolveEntry(*this, f.name, 1, folderKind, folder, dir, entry, &cache);
        if (resolved != CardWriteResult::Written) {
            batch.Report(i, resolved);
            continue;
        }
        const size_t slot = batch.Folder(std::move(dir));
        const size_t want = static_cast<size_t>(std::max<int64_t>(f.length, 0));
        size_t written = 0;
        CardWriteResult r = batch.Write(i, slot, entry, f.data, want, written);
        // A full device: the files written so far go into place first, freeing what they replace.
        if (r == CardWriteResult::ShortWrite && batch.Full() && batch.HasPending() && batch.Commit())
            r = batch.Write(i, slot, entry, f.data, want, written);
        m_iLastWriteCount.store(static_cast<int>(written));
        if (r != CardWriteResult::Written)
            batch.Report(i, r);
        else if (cache.valid && folder == nullptr)
            cache.Add(entry);
    }
    if (stop && stop->IsSet() && !batch.Stopped())
        return CardWriteResult::Stopped;
    if (!batch.Stopped())
        batch.Commit();
    return batch.Result();
}

int CRemovableMemory::GetTargetPath(int folderKind, const std::string& fileName, std::string& out)
{
    out.clear();
    if (!IsPlainCardName(fileName))
        return -1;
    out = MakeCardPath(folderKind == 1 ? m_strPicturesFolder : GetFolderOfKind(folderKind), fileName);
    return out.empty() ? -1 : 0;
}

void CRemovableMemory::MakeCardVideoName(const std::string& sourcePath, std::string& out)
{
    out.clear();
    if (sourcePath.empty())
        return;
    const size_t cut = sourcePath.find_last_of("/\\");
    std::string title = cut == std::string::npos ? sourcePath : sourcePath.substr(cut + 1);
    const size_t dot = title.rfind('.');
    if (dot != std::string::npos)
        title.resize(dot);
    if (title.size() > 251)
        return;
    out = title + " Wii.avi";
}

}  // namespace media
