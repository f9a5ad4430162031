// Copying files onto the card: chunked copies with progress and stop, put in place alone or in groups.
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
#include "media/CardWriteParts.h"
#include "media/StringLoader.h"
#include "media/RemovableMemory.h"
#include "platform/DriveMap.h"
#include "platform/Event.h"
#include "platform/FdIo.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "res/strings/StringIds.h"

namespace media {

using namespace cardwrite;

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

bool FitsCard(const std::string& root, const std::string& path)
{
    auto rel = CardRelativeOf(root, path);
    return rel && CardPathLength(*rel) <= kMaxCardPath;
}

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

// After the file `name` was put in place in the folder `st` describes (its temporaries were removed before).
void NoteFolderWritten(const struct stat& st, const std::string& name)
{
    std::lock_guard lock(g_writtenMutex);
    if (g_writtenFolders.size() > 256)
        g_writtenFolders.clear();
    g_writtenFolders[{st.st_dev, st.st_ino}] = st.st_mtim;
    if (auto known = g_knownNames.find({st.st_dev, st.st_ino}); known != g_knownNames.end()) {
        known->second.names.Add(name);
        known->second.time = st.st_mtim;
    }
}

void NoteFolderWritten(int dirFd, const std::string& name)
{
    struct stat st {};
    if (::fstat(dirFd, &st) == 0)
        NoteFolderWritten(st, name);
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

bool IsRangeFallback(int err)
{
    return err == ENOSYS || err == EXDEV || err == EINVAL || err == EOPNOTSUPP || err == EBADF;
}

}  // namespace

std::string cardwrite::FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string cardwrite::NameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void cardwrite::RemoveStaleTemps(int dirFd)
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

size_t cardwrite::WriteFully(CardFileOps& ops, int fd, const char* data, size_t size)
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
        path = JoinCardName(FolderOf(path), MakeFatSafeName(request.text));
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
        target = JoinCardName(folder, *existing);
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
    root = CardRootStillThere();
    if (root.empty())
        return {};
    auto rel = CardRelativeOf(root, target);
    auto confined = rel ? ConfineCardRelative(*rel) : std::nullopt;
    if (!confined || *confined == "/" || CardPathLength(*confined) > kMaxCardPath)
        return {};
    std::string folder;
    UniqueFd dir = OpenCardFolderFd(root, FolderOf(*confined), true, &folder);
    if (dir)
        settled = JoinCardName(folder, MakeFatSafeName(NameOf(*confined)));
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
        if (!platform::ReadExactly(in, buffer, piece))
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
        if (::fstat(p.dir.get(), &st) != 0)
            continue;
        if (std::find(flushed.begin(), flushed.end(), std::pair{st.st_dev, st.st_ino}) == flushed.end()) {
            flushed.emplace_back(st.st_dev, st.st_ino);
            ::fsync(p.dir.get());
        }
        NoteFolderWritten(st, p.name);
    }
    Drop();
    return results;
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
