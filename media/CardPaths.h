#pragma once
// Paths on the card. Card-relative texts use '/' between levels ('\' is a byte of a name, as on the disk); native paths are the card's root
// followed by the relative path. Names on the card follow FAT rules: they match without regard to ASCII
// case, which is done here by listing folders, never by trusting the file system (a test folder is
// case-sensitive). Names are bytes; no Qt file names are used.
#include <optional>
#include <string>
#include <string_view>

#include "core/FolderAt.h"

namespace media {

// Longest card path in its card-relative form "X:" + relative path, in characters (UTF-16 units, as the
// card's long names count them).
inline constexpr size_t kMaxCardPath = 259;

// The length of "X:" + `relative` in characters.
size_t CardPathLength(std::string_view relative);

// Doubled '/' collapse, a leading '/' is added. "" gives "/".
std::string NormaliseCardRelative(std::string_view relative);

// `folder` + "/" + `name`, with no second '/' when the folder ends with one.
std::string JoinCardName(const std::string& folder, const std::string& name);

// Resolves "." and ".." of a normalised relative path; nothing when it would leave the root.
std::optional<std::string> ConfineCardRelative(std::string_view relative);

// The native path root + relative (normalised and confined), or nothing when the relative path leaves
// the root or its card-relative form "X:" + relative exceeds kMaxCardPath.
std::optional<std::string> JoinCardPath(std::string_view root, std::string_view relative);

// True when `name` is usable as one name typed or taken from outside: not empty, not "." or "..", and free
// of '/', '\', ':' and control bytes.
bool IsPlainCardName(std::string_view name);

// Why `name` cannot be one name on the card, as its file system (FAT long names) and the console take
// names: empty when it can. The reason is a text for the user ("it ends with a dot or a blank").
std::string CardNameRefusal(std::string_view name);

// The entry of `folder` whose name equals `name` under ASCII folding; the exact spelling wins when both
// exist. Nothing when none (or the folder cannot be read).
std::optional<std::string> FindFoldedEntry(const std::string& folder, std::string_view name);

// The native path `root` + `relative` with each existing component replaced by its spelling on the card
// (folded lookup); missing components are kept as given. The relative path must be confined.
std::string ResolveFolded(const std::string& root, std::string_view relative);

// Makes every folder along root + relative, reusing existing folders of another case. Returns the native
// path as resolved; nothing when a component exists as a file or a link, or a folder cannot be made.
std::optional<std::string> MakeFoldersFolded(const std::string& root, std::string_view relative);

// The card folder `relative` opened from the card root's descriptor one level at a time (folded lookup),
// never through a link: every write, rename and new folder on the card goes through it. With `create`
// missing levels are made. `native` receives root + the path as spelled on the card. Invalid when a level
// is a link or a file, is missing (without `create`), or the path leaves the root.
UniqueFd OpenCardFolderFd(const std::string& root, std::string_view relative, bool create,
                          std::string* native = nullptr);

// The card-relative form "/a/b" of a native path below `root` ("/" for the root itself); nothing when the
// path is not below it.
std::optional<std::string> CardRelativeOf(const std::string& root, const std::string& path);

// Renames without replacing: -1 with errno EEXIST when `to` exists (by the file system's own lookup);
// renameat2(RENAME_NOREPLACE), else a plain rename after a check where the file system lacks it.
int RenameNoReplace(const std::string& from, const std::string& to);

}  // namespace media
