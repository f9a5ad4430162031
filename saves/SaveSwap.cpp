#include "saves/SaveSwap.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string_view>
#include <vector>

#include "core/FolderAt.h"
#include "core/FolderHelpers.h"
#include "media/CardPaths.h"
#include "media/OpenedCard.h"
#include "media/RemovableMemory.h"
#include "platform/Paths.h"

namespace saves {

namespace {

constexpr std::string_view kNew = ".zv-new-";
constexpr std::string_view kPut = ".zv-put-";
constexpr std::string_view kOld = ".zv-old-";
constexpr std::string_view kOut = ".zv-out-";
constexpr std::string_view kCopying = ".zv-copy-";
constexpr std::string_view kKeep = ".zv-keep-";
constexpr std::string_view kHeld = ".zv-held-";
static_assert(kCopying.size() == kHeld.size() && kKeep.size() == kHeld.size());
constexpr std::string_view kPart = ".part";
constexpr std::string_view kGone = ".gone";
constexpr const char* kHeldFolder = "held-saves";
constexpr const char* kOwnerFile = "held-saves.id";
constexpr std::size_t kIdSize = 16;
constexpr std::size_t kMaxName = 255;
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::function<void(const char*)>& StepHook()
{
    static std::function<void(const char*)> hook;
    return hook;
}

void Step(const char* name)
{
    if (StepHook())
        StepHook()(name);
}

std::mutex& SwapLock()
{
    static std::mutex lock;
    return lock;
}

std::string Named(std::string_view prefix, const std::string& name) { return std::string(prefix) + name; }

std::string RandomHex()
{
    std::random_device device;
    std::uniform_int_distribution<unsigned long long> pick;
    char hex[24];
    std::snprintf(hex, sizeof hex, "%016llx", pick(device));
    return hex;
}

// This data folder's own id ("held-saves.id", made when `make`): the first half of the tokens of the saves it
// holds out, so that it knows its own markers on a card even once it holds no copy; empty when there is none.
std::string OwnerId(bool make)
{
    const auto data = platform::DataFolderPath(make);
    if (!data)
        return {};
    const std::string path = *data + "/" + kOwnerFile;
    {
        const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        char id[kIdSize + 1] = {};
        if (file && ::read(file.get(), id, sizeof id) == static_cast<ssize_t>(kIdSize) &&
            std::string_view(id, kIdSize).find_first_not_of("0123456789abcdef") == std::string_view::npos)
            return std::string(id, kIdSize);
    }
    if (!make)
        return {};
    const std::string id = RandomHex(), temp = path + ".new";
    const UniqueFd file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    const UniqueFd parent = OpenFolderPath(*data);
    if (!file || !parent || ::write(file.get(), id.data(), id.size()) != static_cast<ssize_t>(id.size()) ||
        ::fsync(file.get()) != 0 || ::rename(temp.c_str(), path.c_str()) != 0 || ::fsync(parent.get()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        errno = error;
        return {};
    }
    return id;
}

// True when the token was made by this data folder.
bool IsOwn(const std::string& token)
{
    const std::string owner = OwnerId(false);
    return !owner.empty() && token.size() == 2 * kIdSize && token.starts_with(owner);
}

// The data folder's "held-saves" (made when `make`).
std::optional<std::string> HeldPath(bool make)
{
    const auto data = platform::DataFolderPath(make);
    if (!data)
        return std::nullopt;
    const std::string path = *data + "/" + kHeldFolder;
    if (make && ::mkdir(path.c_str(), 0700) == 0) {
        // The new folder's own entry is on disk before a save is held in it.
        if (const UniqueFd parent = OpenFolderPath(*data))
            ::fsync(parent.get());
    }
    return path;
}

// Removes the held copy `token` (or its unfinished ".part").
void DropHeld(const std::string& token)
{
    if (token.empty())
        return;
    if (const auto held = HeldPath(false); held && EntryKindAt(AT_FDCWD, *held + "/" + token) == EntryKind::Folder)
        DeleteFolderTree(*held + "/" + token);
}

// True when this data folder holds the copy `token`: whole, unfinished (".part") or released (".gone").
bool HoldsCopy(const std::string& token)
{
    const auto held = HeldPath(false);
    if (!held)
        return false;
    for (std::string_view suffix : {std::string_view(), kPart, kGone})
        if (EntryKindAt(AT_FDCWD, *held + "/" + token + std::string(suffix)) == EntryKind::Folder)
            return true;
    return false;
}

// Marks the held copy `token` (or its ".part") as one whose replace is over, before the card's folder that
// names it goes: "<token>.gone", removed once that folder is gone, or at any later start.
void ReleaseHeld(const std::string& token)
{
    const auto held = HeldPath(false);
    const UniqueFd root = held ? OpenFolderPath(*held) : UniqueFd();
    if (!root)
        return;
    const std::string gone = token + std::string(kGone);
    for (const std::string& name : {token, token + std::string(kPart)})
        if (::renameat(root.get(), name.c_str(), root.get(), gone.c_str()) == 0) {
            ::fsync(root.get());
            return;
        }
}

// Removes every released copy ("<token>.gone") and every unfinished one ("<token>.part") a cut-off replace
// left. Only while no replace of this process runs (the program runs once for a user): an unfinished copy is
// never the only one, its card folder is emptied only once the copy is whole.
void DropReleasedAndUnfinished()
{
    const auto held = HeldPath(false);
    const UniqueFd root = held ? OpenFolderPath(*held) : UniqueFd();
    for (const std::string& name : ListNamesAt(root.get()))
        for (std::string_view suffix : {kGone, kPart})
            if (name.size() > suffix.size() && name.ends_with(suffix))
                DropHeld(name);
}

}  // namespace

struct CSaveSwap::State {
    std::unique_lock<std::mutex> lock{SwapLock(), std::defer_lock};
    std::optional<media::OpenedCard> card;
    UniqueFd saves;        // locked (flock) while the object lives
    std::string relative;  // the saves folder as spelled on the card ("/private/wii/title")
    std::string native;    // the same below the card's root, for messages
    bool gone = false;     // the card's path no longer leads to the card the install began on

    std::string held;  // the marker of the old save this install holds out, if any

    // False once the card went or another stands in its place: nothing more is done on it.
    bool Here()
    {
        gone = gone || !card || !card->StillThere();
        return !gone;
    }
    // A step of a replace: the card's file system was flushed. False when the card has gone meanwhile.
    bool At(const char* name)
    {
        Step(name);
        return Here();
    }

    bool Is(const std::string& name, EntryKind kind) const { return EntryKindAt(saves.get(), name) == kind; }
    UniqueFd OpenSub(const std::string& name) const
    {
        return UniqueFd(::openat(saves.get(), name.c_str(), kDirFlags));
    }
    // The marker in the folder `out`: its name, empty when it has none.
    std::string Marker(const std::string& out) const
    {
        const UniqueFd dir = OpenSub(out);
        for (const std::string& entry : ListNamesAt(dir.get()))
            for (std::string_view prefix : {kCopying, kKeep, kHeld})
                if (entry.size() > prefix.size() && entry.starts_with(prefix))
                    return entry;
        return {};
    }
    // Removes what the folder `folder` holds but `keep`; false when something stayed.
    bool EmptyExcept(const std::string& folder, const std::string& keep)
    {
        const UniqueFd dir = OpenSub(folder);
        if (!dir)
            return false;
        bool ok = true;
        for (const std::string& entry : ListNamesAt(dir.get())) {
            if (entry == keep)
                continue;
            if (EntryKindAt(dir.get(), entry) == EntryKind::Folder)
                ok = DeleteFolderTreeAt(dir.get(), entry, native + "/" + folder + "/" + entry, card->Guard()) == 0 &&
                     ok;
            else
                ok = ::unlinkat(dir.get(), entry.c_str(), 0) == 0 && ok;
            if (!At("emptying"))
                return false;
        }
        ::fsync(dir.get());
        return ok;
    }
    // Makes ".zv-out-<name>" the save <name> again. Without a marker, or with the copying or the keeping one,
    // it is whole (never emptied, or already put back): the held copy, if any, goes, then the marker, then the
    // folder is renamed. With the held one the held copy is put back into it first and the marker becomes the
    // copying one; without that copy it is left as it is. False (all kept for the next recovery) when a step
    // failed.
    bool PutBack(const std::string& name, std::string marker)
    {
        const std::string out = Named(kOut, name);
        const std::string token = marker.empty() ? std::string() : marker.substr(kHeld.size());
        const UniqueFd to = OpenSub(out);
        if (!to)
            return false;
        if (marker.starts_with(kHeld)) {
            const auto held = HeldPath(false);
            const UniqueFd from = held ? OpenFolderPath(*held + "/" + token) : UniqueFd();
            if (!from || !EmptyExcept(out, marker) || !CopyFolderContents(from.get(), to.get()))
                return false;
            Sync();
            if (!At("copied back"))
                return false;
            const std::string copying = Named(kCopying, token);
            if (::renameat(to.get(), marker.c_str(), to.get(), copying.c_str()) != 0)
                return false;
            marker = copying;
            Sync();
            if (!At("whole again"))
                return false;
        }
        if (!marker.empty()) {
            DropHeld(token);
            DropHeld(token + std::string(kPart));
            if (::unlinkat(to.get(), marker.c_str(), 0) != 0)
                return false;
            Sync();
            if (!At("unmarked"))
                return false;
        }
        if (!Rename(out, name))
            return false;
        Sync();
        return true;
    }
    bool Missing(const std::string& name) const { return Is(name, EntryKind::Missing); }
    void Sync() const { ::syncfs(saves.get()); }
    bool Rename(const std::string& from, const std::string& to) const
    {
        return RenameNoReplaceAt(saves.get(), from, to) == 0;
    }
    // Removes the folder `name` with what it holds; never a link or a file. True when it is gone.
    bool Remove(const std::string& name) const
    {
        if (!Is(name, EntryKind::Folder))
            return Missing(name);
        return DeleteFolderTreeAt(saves.get(), name, native + "/" + name, card->Guard()) == 0;
    }
    // Finishes the switch of `name` when its complete folder is there, else undoes the install.
    void Recover(const std::string& name)
    {
        const std::string put = Named(kPut, name), old = Named(kOld, name);
        Remove(Named(kNew, name));
        // Only a save folder is ever switched: a file or a link under the name is left alone.
        if (!Missing(name) && !Is(name, EntryKind::Folder))
            return;
        if (Is(put, EntryKind::Folder)) {
            if (!Missing(name) && Missing(old))
                Rename(name, old);
            if (Missing(name))
                Rename(put, name);
        } else if (Missing(name) && Is(old, EntryKind::Folder)) {
            Rename(old, name);
        }
        if (!Missing(name))
            Remove(old);
        const std::string out = Named(kOut, name);
        if (Is(out, EntryKind::Folder)) {
            const std::string marker = Marker(out);
            const std::string token = marker.substr(std::min(marker.size(), kHeld.size()));
            // A marked folder whose copy another copy of the program holds (another user's data folder) is that
            // one's to finish, but for one whose copy may be unfinished, which is put back as it stands.
            const bool own = marker.empty() || HoldsCopy(token) || IsOwn(token);
            if (Is(name, EntryKind::Folder)) {
                // The new save is in place: the old one's held copy and folder go.
                if (!own)
                    return Sync();
                if (!marker.empty())
                    ReleaseHeld(token);
                if (Remove(out) && !marker.empty())
                    DropHeld(token + std::string(kGone));
            } else if (Missing(name) && (own || !marker.starts_with(kKeep))) {
                PutBack(name, marker);
            }
        }
        Sync();
    }
    void RecoverAll()
    {
        std::set<std::string> names;
        for (const std::string& entry : ListNamesAt(saves.get()))
            for (std::string_view prefix : {kNew, kPut, kOld, kOut})
                if (entry.size() > prefix.size() && entry.starts_with(prefix))
                    names.emplace(entry.substr(prefix.size()));
        for (const std::string& name : names)
            Recover(name);
        DropReleasedAndUnfinished();
    }
};

CSaveSwap::CSaveSwap(media::CRemovableMemory& card, bool make, bool wait) : m_p(std::make_unique<State>())
{
    State& s = *m_p;
    if (wait)
        s.lock.lock();
    else if (!s.lock.try_lock())
        return;
    s.card.emplace(card);
    if (!*s.card)
        return;
    UniqueFd saves = OpenFolderAt(s.card->Fd(), card.GetFolderOfKind(media::kFolderSaves), make, &s.relative);
    if (!saves)
        return;
    // Another process's install or recovery on this card (another user's copy of the program) holds the lock
    // on the saves folder from its first step to its last.
    int locked;
    do
        locked = ::flock(saves.get(), LOCK_EX | (wait ? 0 : LOCK_NB));
    while (locked != 0 && errno == EINTR);
    if (locked != 0)
        return;
    s.saves = std::move(saves);
    s.native = s.card->Root() + s.relative;
    s.RecoverAll();
}
CSaveSwap::~CSaveSwap() = default;

CSaveSwap::operator bool() const { return static_cast<bool>(m_p->saves); }

bool CSaveSwap::CardGone() const { return m_p->gone; }

std::string CSaveSwap::StagePath(const std::string& name) const { return m_p->relative + "/" + Named(kNew, name); }

UniqueFd CSaveSwap::Stage(const std::string& name)
{
    State& s = *m_p;
    const std::string stage = Named(kNew, name);
    if (!*this || !s.Here() || stage.size() > kMaxName || !(s.Missing(name) || s.Is(name, EntryKind::Folder)) ||
        !s.Remove(stage) || ::mkdirat(s.saves.get(), stage.c_str(), 0777) != 0)
        return {};
    return s.OpenSub(stage);
}

CSaveSwap::Hold CSaveSwap::HoldOut(const std::string& name)
{
    State& s = *m_p;
    const std::string out = Named(kOut, name);
    if (!*this || !s.Here() || !s.Is(name, EntryKind::Folder) || !s.Missing(out) || out.size() > kMaxName)
        return Hold::Failed;
    const auto held = HeldPath(true);
    const UniqueFd root = held ? OpenFolderPath(*held) : UniqueFd();
    const std::string owner = root ? OwnerId(true) : std::string();
    if (owner.empty())
        return errno == ENOSPC || errno == EDQUOT ? Hold::DataFolderFull : Hold::Failed;
    const std::string token = owner + RandomHex(), part = token + std::string(kPart);
    std::string marker = Named(kCopying, token);
    // The card names the copy before it is made, so that no copy is ever left that no card knows of.
    if (!s.Rename(name, out))
        return Hold::Failed;
    s.Sync();
    // From here on a card that goes stops the replace where it is: the next recovery on it finishes it.
    if (!s.At("moved aside"))
        return Hold::Failed;
    int error = 0;
    auto undo = [&] {
        DropHeld(part);
        DropHeld(token);
        if (s.Here()) {
            if (const UniqueFd dir = s.OpenSub(out))
                ::unlinkat(dir.get(), marker.c_str(), 0);
            s.Rename(out, name);
            s.Sync();
        }
        return error == ENOSPC || error == EDQUOT ? Hold::DataFolderFull : Hold::Failed;
    };
    {
        const UniqueFd dir = s.OpenSub(out);
        const UniqueFd made(
            dir ? ::openat(dir.get(), marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                : -1);
        if (!made)
            return undo();
    }
    s.Sync();
    if (!s.At("marked"))
        return Hold::Failed;
    if (::mkdirat(root.get(), part.c_str(), 0700) != 0) {
        error = errno;
        return undo();
    }
    {
        const UniqueFd source = s.OpenSub(out);
        const UniqueFd copy(::openat(root.get(), part.c_str(), kDirFlags));
        if (!source || !copy || !CopyFolderContents(source.get(), copy.get()) ||
            ::unlinkat(copy.get(), marker.c_str(), 0) != 0 || ::fsync(copy.get()) != 0) {
            error = errno;
            return undo();
        }
    }
    if (!s.At("copied"))
        return Hold::Failed;
    // Another user's recovery puts a folder with the copying marker back as the save, and cannot tell this
    // data folder: the copy is made whole only once the card's marker keeps the folder for this one, which
    // knows it by its token, so that no whole copy is ever left that no card names. An unfinished one goes at
    // this one's next recovery.
    auto remark = [&](std::string_view prefix) {
        const std::string next = Named(prefix, token);
        const UniqueFd dir = s.OpenSub(out);
        if (!dir || ::renameat(dir.get(), marker.c_str(), dir.get(), next.c_str()) != 0)
            return false;
        marker = next;
        s.Sync();
        return true;
    };
    if (!remark(kKeep))
        return undo();
    if (!s.At("kept"))
        return Hold::Failed;
    if (::renameat(root.get(), part.c_str(), root.get(), token.c_str()) != 0 || ::fsync(root.get()) != 0) {
        error = errno;
        return undo();
    }
    if (!s.At("held"))
        return Hold::Failed;
    // The copy is whole: once the marker says so the card's folder may be emptied. What cannot be removed
    // only leaves less room.
    if (!remark(kHeld))
        return undo();
    if (!s.At("marked held"))
        return Hold::Failed;
    s.held = marker;
    s.EmptyExcept(out, marker);
    s.Sync();
    return s.At("emptied") ? Hold::Held : Hold::Failed;
}

bool CSaveSwap::PutInPlace(const std::string& name)
{
    State& s = *m_p;
    const std::string put = Named(kPut, name), old = Named(kOld, name);
    if (!*this || !s.Here())
        return false;
    // Complete: from here on the new save is the one the card holds.
    s.Sync();
    if (!s.At("staged") || !s.Rename(Named(kNew, name), put))
        return false;
    s.Sync();
    if (!s.Here())
        return false;
    const bool replacing = !s.Missing(name);
    if (replacing && !s.Rename(name, old)) {
        s.Remove(put);
        s.Sync();
        return false;
    }
    if (!s.Here())
        return false;
    if (!s.Rename(put, name)) {
        if (replacing)
            s.Rename(old, name);
        s.Remove(put);
        s.Sync();
        return false;
    }
    s.Sync();
    // The new save is in place; on a card that has gone what is left goes at its next recovery.
    if (!s.At("switched"))
        return true;
    s.Remove(old);
    if (!s.held.empty()) {
        const std::string token = s.held.substr(kHeld.size());
        ReleaseHeld(token);
        if (s.Remove(Named(kOut, name)))
            DropHeld(token + std::string(kGone));
        s.held.clear();
    }
    s.Sync();
    return true;
}

void CSaveSwap::Discard(const std::string& name)
{
    State& s = *m_p;
    if (!*this || !s.Here())
        return;
    s.Remove(Named(kNew, name));
    s.Sync();
    if (!s.held.empty()) {
        s.PutBack(name, s.held);
        s.held.clear();
    }
}

void RecoverSaveInstalls(media::CRemovableMemory& card) { CSaveSwap swap(card, false, false); }

void SetSaveSwapStepHook(std::function<void(const char* step)> hook) { StepHook() = std::move(hook); }

}  // namespace saves
