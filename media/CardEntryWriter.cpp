// Writing save entries held in memory onto the card: each file to a temporary, flushed together, renamed into
// place.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/PathHelpers.h"
#include "media/CardPaths.h"
#include "media/CardWriteParts.h"
#include "media/RemovableMemory.h"
#include "platform/Event.h"
#include "platform/FdIo.h"
#include "platform/Paths.h"

namespace media {

using namespace cardwrite;

namespace {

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

// ResolveEntry below the open card folder `baseFd` (unused when `cache` holds the file's folder). The entry takes
// the spelling of a file the card already holds under its name.
CardWriteResult ResolveBelow(int baseFd, const std::string& relative, int writeFlag, UniqueFd& dir,
                             std::string& entry, CardFolderCache* cache)
{
    if (writeFlag == 0)
        return OpenFolderAt(baseFd, relative, true) ? CardWriteResult::Written : CardWriteResult::NotCreated;
    if (relative.empty())
        return CardWriteResult::NotCreated;
    const std::string sub = FolderOf(relative);
    const bool cached = cache && cache->valid && cache->relative == sub;
    dir = cached ? UniqueFd(::fcntl(cache->dir.get(), F_DUPFD_CLOEXEC, 0)) : OpenEntryFolder(baseFd, sub, cache);
    if (!dir)
        return CardWriteResult::NotCreated;
    entry = NameOf(relative);
    if (auto existing = cached ? cache->Find(entry) : FindFoldedAt(dir.get(), entry))
        entry = *existing;
    return CardWriteResult::Written;
}

// ResolveEntry on the card: every level from the card root, never through a link.
CardWriteResult ResolveOnCard(const CRemovableMemory& card, const std::string& relative, int writeFlag,
                              int folderKind, UniqueFd& dir, std::string& entry, CardFolderCache* cache)
{
    const std::string root = card.CardRootStillThere();
    if (root.empty())
        return CardWriteResult::NotCreated;
    const std::string kindRel = NormaliseCardRelative(card.GetFolderOfKind(folderKind));
    if (!JoinCardPath(root, kindRel + relative))
        return CardWriteResult::NotCreated;
    if (writeFlag != 0 && relative.empty())
        return CardWriteResult::NotCreated;
    if (writeFlag != 0 && cache && cache->valid && cache->relative == FolderOf(relative))
        return ResolveBelow(-1, relative, writeFlag, dir, entry, cache);
    const UniqueFd rootFd = OpenFolderPath(root);
    const UniqueFd kindDir = rootFd ? OpenFolderAt(rootFd.get(), kindRel, true) : UniqueFd();
    if (!kindDir)
        return CardWriteResult::NotCreated;
    return ResolveBelow(kindDir.get(), relative, writeFlag, dir, entry, cache);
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

// Where the files of a batch go: the folder of a kind on the card, an explicit folder, or an open card folder
// (`baseFd`, whose card-relative path is `baseRelative`).
struct EntryTarget {
    int folderKind = 0;
    const std::string* folder = nullptr;
    int baseFd = -1;
    std::string baseRelative;
};

// Where a save entry goes. writeFlag 0: the folder made (Written) or not. Otherwise the file's folder
// opened into `dir` and its name there (the existing spelling on the card) in `entry`; Written when a file
// may be written under it. With `cache` a card folder is opened and listed once for all the files in it.
CardWriteResult ResolveEntry(const CRemovableMemory& card, const char16_t* name, int writeFlag,
                             const EntryTarget& target, UniqueFd& dir, std::string& entry,
                             CardFolderCache* cache = nullptr)
{
    if (!name || name[0] == 0)
        return CardWriteResult::EmptyName;
    auto narrow = NarrowName(name);
    if (!narrow)
        return CardWriteResult::NotCreated;
    std::string relative;
    if (!EntryRelativePath(*narrow, target.folder == nullptr, relative))
        return CardWriteResult::NotCreated;

    CardWriteResult placed;
    if (target.folder)
        placed = ResolveInFolder(*target.folder, relative, writeFlag, dir, entry);
    else if (target.baseFd < 0)
        placed = ResolveOnCard(card, relative, writeFlag, target.folderKind, dir, entry, cache);
    else if (CardPathLength(NormaliseCardRelative(target.baseRelative + relative)) > kMaxCardPath)
        placed = CardWriteResult::NotCreated;
    else
        placed = ResolveBelow(target.baseFd, relative, writeFlag, dir, entry, cache);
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

CardWriteResult WriteBatch(const CRemovableMemory& card, CardFileOps& ops, std::atomic<int>& lastWrite,
                           const std::vector<CardBatchFile>& files, const EntryTarget& target,
                           const std::function<bool(size_t, CardWriteResult)>& failed, const platform::Event* stop)
{
    FileBatch batch(ops, failed);
    CardFolderCache cache;
    for (size_t i = 0; i < files.size() && !batch.Stopped(); ++i) {
        // A stop between files: nothing of the batch is put in place (its temporaries go with it).
        if (stop && stop->IsSet())
            return CardWriteResult::Stopped;
        const CardBatchFile& f = files[i];
        UniqueFd dir;
        std::string entry;
        const CardWriteResult resolved = ResolveEntry(card, f.name, 1, target, dir, entry, &cache);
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
        lastWrite.store(static_cast<int>(written));
        if (r != CardWriteResult::Written)
            batch.Report(i, r);
        else if (cache.valid && target.folder == nullptr)
            cache.Add(entry);
    }
    if (stop && stop->IsSet() && !batch.Stopped())
        return CardWriteResult::Stopped;
    if (!batch.Stopped())
        batch.Commit();
    return batch.Result();
}

}  // namespace

CardWriteResult CRemovableMemory::WriteCardFile(const char16_t* name, const void* data, int64_t length, int writeFlag,
                                                int folderKind, const std::string* folder)
{
    if (writeFlag == 0) {
        UniqueFd dir;
        std::string entry;
        return ResolveEntry(*this, name, 0, {folderKind, folder, -1, {}}, dir, entry);
    }
    const CardBatchFile file{name, data, length};
    return WriteCardFiles({file}, folderKind, folder, [](size_t, CardWriteResult) { return false; });
}

CardWriteResult CRemovableMemory::WriteCardFiles(const std::vector<CardBatchFile>& files, int folderKind,
                                                 const std::string* folder,
                                                 const std::function<bool(size_t, CardWriteResult)>& failed,
                                                 const platform::Event* stop)
{
    return WriteBatch(*this, *m_fileOps, m_iLastWriteCount, files, {folderKind, folder, -1, {}}, failed, stop);
}

CardWriteResult CRemovableMemory::WriteCardFilesAt(int folderFd, const std::string& relative,
                                                   const std::vector<CardBatchFile>& files,
                                                   const std::function<bool(size_t, CardWriteResult)>& failed,
                                                   const platform::Event* stop)
{
    if (folderFd < 0)
        return CardWriteResult::NotCreated;
    return WriteBatch(*this, *m_fileOps, m_iLastWriteCount, files, {0, nullptr, folderFd, relative}, failed, stop);
}
}  // namespace media
