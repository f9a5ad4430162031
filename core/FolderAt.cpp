/*
 * Finds names in an open folder regardless of letter case and accent form, and opens, creates and
 * renames entries relative to folder descriptors. Comparison folds ASCII first and composes only
 * when a name goes beyond ASCII, which keeps the Unicode work off plain names. FindFoldedAt lists
 * the folder at each call, while FoldedNames lists it once and answers from three tables, which
 * stay right only if Add is told of new names. OpenFolderAt joins both halves: it looks up each
 * level's spelling on disk before opening it.
 */
#include "core/FolderAt.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FdIo.h"

namespace {

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool AsciiFoldedEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    return true;
}

std::string AsciiFolded(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), FoldAscii);
    return out;
}

bool HasNonAscii(std::string_view s)
{
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The text in Unicode composed form (NFC); invalid UTF-8 stays as it is.
std::string Composed(std::string_view s)
{
    const QString text = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    // Bytes that do not decode turn into the replacement character, and composing them would make
    // different broken names equal. A name that really contains that character is returned
    // unchanged as well.
    if (text.contains(QChar::ReplacementCharacter))
        return std::string(s);
    return text.normalized(QString::NormalizationForm_C).toStdString();
}

}  // namespace

bool FoldedNameEqual(std::string_view a, std::string_view b)
{
    if (AsciiFoldedEqual(a, b))
        return true;
    // One name beyond ASCII is enough to go on: the Kelvin sign composes to a plain "K" and so
    // equals "k".
    if (!HasNonAscii(a) && !HasNonAscii(b))
        return false;
    return AsciiFoldedEqual(Composed(a), Composed(b));
}

namespace {

// The next level below `dirFd`, never through a link.
int OpenLevel(int dirFd, const std::string& name)
{
    return ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

UniqueFd::~UniqueFd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

UniqueFd OpenFolderPath(const std::string& path)
{
    if (path.empty())
        return UniqueFd();
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::optional<std::string> FindFoldedAt(int dirFd, std::string_view name)
{
    // A descriptor of its own, so the listing never moves another one's position.
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return std::nullopt;
    DIR* dir = ::fdopendir(listFd);
    // From a successful fdopendir on, the stream owns listFd and closedir closes it; only on
    // failure is it still ours to close.
    if (!dir) {
        ::close(listFd);
        return std::nullopt;
    }
    std::optional<std::string> found;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view n = e->d_name;
        if (n == "." || n == "..")
            continue;
        if (n == name) {
            found = std::string(n);
            break;
        }
        // A folded match is only remembered, because the exact spelling may still come later in
        // the listing. The first one listed is kept.
        if (!found && FoldedNameEqual(n, name))
            found = std::string(n);
    }
    ::closedir(dir);
    return found;
}

std::vector<std::string> ListNamesAt(int dirFd)
{
    std::vector<std::string> out;
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return out;
    }
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view n = e->d_name;
        if (n != "." && n != "..")
            out.emplace_back(n);
    }
    ::closedir(dir);
    return out;
}

bool FoldedNames::List(int dirFd)
{
    // Cleared before the folder is opened, so a failed listing leaves no names of an earlier
    // folder.
    m_names.clear();
    m_folded.clear();
    m_composed.clear();
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return false;
    }
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view n = e->d_name;
        if (n != "." && n != "..")
            Add(std::string(n));
    }
    ::closedir(dir);
    return true;
}

void FoldedNames::Add(const std::string& name)
{
    m_names.insert(name);
    // try_emplace keeps the spelling already there: after "Song" and then "SONG", the key "song"
    // still gives "Song".
    m_folded.try_emplace(AsciiFolded(name), name);
    if (HasNonAscii(name))
        m_composed.try_emplace(AsciiFolded(Composed(name)), name);
}

std::optional<std::string> FoldedNames::Find(std::string_view name) const
{
    const std::string key(name);
    if (m_names.count(key))
        return key;
    if (auto it = m_folded.find(AsciiFolded(key)); it != m_folded.end())
        return it->second;
    // A composed form can match a name that was plain ASCII (a decomposed letter, the Kelvin sign).
    const std::string composed = AsciiFolded(HasNonAscii(key) ? Composed(key) : key);
    if (auto it = m_composed.find(composed); it != m_composed.end())
        return it->second;
    // A decomposed name may compose to a key that only an ASCII name on disk has, and those are
    // not in m_composed.
    if (HasNonAscii(key))
        if (auto it = m_folded.find(composed); it != m_folded.end())
            return it->second;
    return std::nullopt;
}

UniqueFd OpenFolderAt(int baseFd, std::string_view relative, bool create, std::string* spelled)
{
    if (spelled)
        spelled->clear();
    // The base is opened again so that `current` owns what it closes; baseFd stays open for the
    // caller.
    UniqueFd current(::openat(baseFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    size_t pos = 0;
    // For "A//b" (size 4) the parts are "A", "" and "b", and pos goes 0, 2, 3, 5, which ends the
    // loop. An empty `relative` gives one empty part and so the base itself.
    while (current && pos <= relative.size()) {
        size_t end = relative.find('/', pos);
        if (end == std::string_view::npos)
            end = relative.size();
        const std::string part(relative.substr(pos, end - pos));
        pos = end + 1;
        if (part.empty())
            continue;
        if (part == "." || part == "..") {
            errno = EINVAL;
            return UniqueFd();
        }
        // With "Music" on disk, "music" opens that folder instead of making a second one beside
        // it.
        const std::string name = FindFoldedAt(current.get(), part).value_or(part);
        int next = OpenLevel(current.get(), name);
        if (next < 0 && errno == ENOENT && create) {
            // EEXIST is no failure here: another program may have made the level since the lookup.
            // The open that follows decides whether it is a folder.
            if (::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
                return UniqueFd();
            next = OpenLevel(current.get(), name);
        }
        if (next < 0)
            return UniqueFd();
        // The move assignment closes the level above, so one level at a time is held.
        current = UniqueFd(next);
        if (spelled)
            *spelled += "/" + name;
    }
    return current;
}

EntryKind EntryKindAt(int dirFd, const std::string& name)
{
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return EntryKind::Missing;
    if (S_ISLNK(st.st_mode))
        return EntryKind::Link;
    if (S_ISDIR(st.st_mode))
        return EntryKind::Folder;
    return S_ISREG(st.st_mode) ? EntryKind::File : EntryKind::Other;
}

UniqueFd CreateTempAt(int dirFd, std::string_view prefix, std::string_view suffix, std::string& name)
{
    return UniqueFd(platform::CreateTempAt(dirFd, prefix, suffix, 0644, name));
}

int RenameNoReplaceAt(int dirFd, const std::string& from, const std::string& to)
{
    if (::renameat2(dirFd, from.c_str(), dirFd, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // Only these two errors lead to the fallback; after any other, such as EEXIST, the answer is
    // final.
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    if (EntryKindAt(dirFd, to) != EntryKind::Missing) {
        // Set by hand so that callers see the same error as from renameat2. A link at `to` counts
        // as existing, even a dangling one.
        errno = EEXIST;
        return -1;
    }
    return ::renameat(dirFd, from.c_str(), dirFd, to.c_str());
}
