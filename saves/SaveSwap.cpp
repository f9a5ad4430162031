#include "saves/SaveSwap.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <string_view>

#include "core/FolderAt.h"
#include "core/FolderHelpers.h"
#include "media/CardPaths.h"
#include "media/RemovableMemory.h"

namespace saves {

namespace {

constexpr std::string_view kNew = ".zv-new-";
constexpr std::string_view kPut = ".zv-put-";
constexpr std::string_view kOld = ".zv-old-";
constexpr std::size_t kMaxName = 255;

std::mutex& SwapLock()
{
    static std::mutex lock;
    return lock;
}

std::string Named(std::string_view prefix, const std::string& name) { return std::string(prefix) + name; }

}  // namespace

struct CSaveSwap::State {
    std::unique_lock<std::mutex> lock{SwapLock(), std::defer_lock};
    UniqueFd saves;
    std::string native;

    bool Is(const std::string& name, EntryKind kind) const { return EntryKindAt(saves.get(), name) == kind; }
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
        return DeleteFolderTree(native + "/" + name) == 0;
    }
    // Finishes the switch of `name` when its complete folder is there, else undoes the install.
    void Recover(const std::string& name) const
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
        Sync();
    }
    void RecoverAll() const
    {
        const int listFd = ::openat(saves.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
        if (!dir) {
            if (listFd >= 0)
                ::close(listFd);
            return;
        }
        std::set<std::string> names;
        while (const dirent* e = ::readdir(dir)) {
            const std::string_view entry = e->d_name;
            for (std::string_view prefix : {kNew, kPut, kOld})
                if (entry.size() > prefix.size() && entry.starts_with(prefix))
                    names.emplace(entry.substr(prefix.size()));
        }
        ::closedir(dir);
        for (const std::string& name : names)
            Recover(name);
    }
};

CSaveSwap::CSaveSwap(media::CRemovableMemory& card, bool make, bool wait) : m_p(std::make_unique<State>())
{
    if (wait)
        m_p->lock.lock();
    else if (!m_p->lock.try_lock())
        return;
    const std::string root = card.GetCardRoot();
    if (root.empty() || !card.CardStillThere())
        return;
    m_p->saves = media::OpenCardFolderFd(root, card.GetFolderOfKind(media::kFolderSaves), make, &m_p->native);
    if (m_p->saves)
        m_p->RecoverAll();
}

CSaveSwap::~CSaveSwap() = default;

CSaveSwap::operator bool() const { return static_cast<bool>(m_p->saves); }

std::string CSaveSwap::Stage(const std::string& name)
{
    const std::string stage = Named(kNew, name);
    const bool placeable = m_p->Missing(name) || m_p->Is(name, EntryKind::Folder);
    if (!*this || !placeable || stage.size() > kMaxName || !m_p->Remove(stage))
        return {};
    return stage;
}

bool CSaveSwap::PutInPlace(const std::string& name)
{
    const State& s = *m_p;
    const std::string put = Named(kPut, name), old = Named(kOld, name);
    // Complete: from here on the new save is the one the card holds.
    s.Sync();
    if (!s.Rename(Named(kNew, name), put))
        return false;
    s.Sync();
    const bool replacing = !s.Missing(name);
    if (replacing && !s.Rename(name, old)) {
        s.Remove(put);
        s.Sync();
        return false;
    }
    if (!s.Rename(put, name)) {
        if (replacing)
            s.Rename(old, name);
        s.Remove(put);
        s.Sync();
        return false;
    }
    s.Sync();
    s.Remove(old);
    s.Sync();
    return true;
}

void CSaveSwap::Discard(const std::string& name)
{
    if (!*this)
        return;
    m_p->Remove(Named(kNew, name));
    m_p->Sync();
}

void RecoverSaveInstalls(media::CRemovableMemory& card) { CSaveSwap swap(card, false, false); }

}  // namespace saves
