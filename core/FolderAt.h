#pragma once
// Folders held open and walked one level at a time from a folder descriptor (openat and its kin), never
// through a symbolic link. Names are matched the way a FAT card matches them: ASCII letter case is
// ignored, composed and decomposed accents (Unicode NFC and NFD) are the same, and the exact spelling wins.
// Any thread.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// An owned descriptor, closed when the object dies.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    // Gives the descriptor up to the caller.
    int Release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd = -1;
};

// `path` opened as a folder. Links along the path itself are followed: it is a root the system or the
// user named.
UniqueFd OpenFolderPath(const std::string& path);

// True when two names are one name on the card: equal after ASCII case folding, compared in Unicode's
// composed form (NFC) when either holds more than ASCII.
bool FoldedNameEqual(std::string_view a, std::string_view b);

// The names of the open folder's entries other than "." and "..", read through a descriptor of its own (the
// folder's descriptor is left open and its position untouched); none when it cannot be listed.
std::vector<std::string> ListNamesAt(int dirFd);

// The entry of the open folder whose name equals `name` by FoldedNameEqual; the exact
// spelling wins when both exist. Nothing when none, or the folder cannot be listed.
std::optional<std::string> FindFoldedAt(int dirFd, std::string_view name);

// The names of one folder, listed once and then looked up as FindFoldedAt finds them.
class FoldedNames {
public:
    // Lists the open folder; false when it cannot be listed.
    bool List(int dirFd);
    // A name the folder now holds too.
    void Add(const std::string& name);
    std::optional<std::string> Find(std::string_view name) const;

private:
    std::unordered_set<std::string> m_names;
    std::unordered_map<std::string, std::string> m_folded;    // ASCII-folded name -> first spelling listed
    std::unordered_map<std::string, std::string> m_composed;  // the same in composed form, non-ASCII names
};

// Opens `relative` ('/'-separated names; empty parts are skipped) below the open folder `baseFd`, one level
// at a time with O_NOFOLLOW, each level being the entry FindFoldedAt finds (the name as given when none).
// With `create` missing levels are made. Invalid when a level is a link or no folder, cannot be made, or is
// "." or "..". `spelled` receives the path as found on disk ("/A/b"; "" for the base itself).
UniqueFd OpenFolderAt(int baseFd, std::string_view relative, bool create, std::string* spelled = nullptr);

// What the entry `name` of the open folder is; a link is reported as a link, never followed.
enum class EntryKind { Missing, File, Folder, Link, Other };
EntryKind EntryKindAt(int dirFd, const std::string& name);

// A new empty file "<prefix>XXXXXX<suffix>" in the open folder (X from [A-Za-z0-9], as mkstemp makes them),
// created exclusively and never through a link, mode 0644, opened for writing and locked as
// platform::CreateTempAt makes it. `name` receives its name.
UniqueFd CreateTempAt(int dirFd, std::string_view prefix, std::string_view suffix, std::string& name);

// Renames `from` to `to` inside the open folder without replacing: -1 with errno EEXIST when `to` exists.
// renameat2(RENAME_NOREPLACE), else a check and a plain renameat where the file system lacks it.
int RenameNoReplaceAt(int dirFd, const std::string& from, const std::string& to);
