/*
 * Turns '/'-separated card texts into checked paths and matches them with what the disk holds. The
 * text side is purely lexical: split into parts, resolve dots, measure, join to the root. The disk
 * side goes down level by level, listing folders for the spelling they already use, by path or
 * through a descriptor opened from the root. Nothing is cached between calls, so an answer about
 * the disk describes the moment it was taken.
 */
#include "media/CardPaths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/TextHelpers.h"
#include "platform/Paths.h"
#include "media/FileList.h"

namespace media {

namespace {

// Never yields an empty part: "/a//b/" gives "a" and "b", while "" and "/" give an empty list.
// Callers can therefore join the parts without checking for doubled separators.
std::vector<std::string> SplitParts(std::string_view relative)
{
    std::vector<std::string> parts;
    std::string cur;
    for (char c : relative) {
        if (c == '/') {
            if (!cur.empty())
                parts.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty())
        parts.push_back(cur);
    return parts;
}

std::string JoinNative(const std::string& root, const std::string& name)
{
    if (root.empty() || root.back() != '/')
        return root + "/" + name;
    return root + name;
}

}  // namespace

std::string JoinCardName(const std::string& folder, const std::string& name)
{
    return (folder.empty() || folder.back() != '/') ? folder + "/" + name : folder + name;
}

size_t CardPathLength(std::string_view relative) { return 2 + platform::Utf16Length(relative); }

std::string NormaliseCardRelative(std::string_view relative)
{
    std::string out = "/";
    for (const std::string& part : SplitParts(relative)) {
        // `out` starts as "/", so a longer text means a part is already there and needs a
        // separator. "." and ".." pass through unchanged; resolving them is left to
        // ConfineCardRelative.
        if (out.size() > 1)
            out.push_back('/');
        out += part;
    }
    return out;
}

std::optional<std::string> ConfineCardRelative(std::string_view relative)
{
    std::vector<std::string> kept;
    for (const std::string& part : SplitParts(relative)) {
        if (part == ".")
            continue;
        if (part == "..") {
            // `kept` works as a stack, and climbing above the root fails at once, even if later
            // parts would come back down: "/a/../b" gives "/b", but "/a/../../a" gives nothing.
            if (kept.empty())
                return std::nullopt;
            kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    std::string out = "/";
    for (size_t i = 0; i < kept.size(); ++i)
        out += (i ? "/" : "") + kept[i];
    return out;
}

std::optional<std::string> JoinCardPath(std::string_view root, std::string_view relative)
{
    auto confined = ConfineCardRelative(relative);
    // Measured after the dots are resolved, so "/a/../b" counts as "/b". With 2 units for "X:",
    // the relative text may take 257 units including its leading '/'.
    if (!confined || CardPathLength(*confined) > kMaxCardPath)
        return std::nullopt;
    std::string base(root);
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (*confined == "/")
        return base;
    // The confined path brings its own '/', so a base of "/" is dropped: "/" and "/a" give "/a",
    // not "//a".
    return (base == "/" ? std::string() : base) + *confined;
}

bool IsPlainCardName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name) {
        // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20; the
        // cast lets UTF-8 names through.
        const auto b = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || b < 0x20 || b == 0x7F)
            return false;
    }
    return true;
}

std::string CardNameRefusal(std::string_view name)
{
    // Also catches the empty name, so back() further down always has a character to read.
    if (name.find_first_not_of(". ") == std::string_view::npos)
        return "it is made of dots and blanks only";
    if (!IsValidUtf8(name))
        return "it is not valid text";
    for (char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F)
            return "it holds a control character";
        if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos)
            return std::string("the card cannot store the character ") + c + " in a name";
    }
    if (name.back() == '.' || name.back() == ' ')
        return "it ends with a dot or a blank";
    // Device names, also with an extension ("AUX.txt"), in any case.
    std::string stem(name.substr(0, name.find('.')));
    // Blanks before the extension don't hide a device: "aux .txt" leaves "aux ", then "AUX". Only
    // the digits 1 to 9 count after COM and LPT, so "COM0" and "COM10" pass.
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    for (char& c : stem)
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
    const bool numbered =
        stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
    if (numbered || std::find(std::begin(kDevices), std::end(kDevices), stem) != std::end(kDevices))
        return stem + " is the name of a device";
    if (platform::Utf16Length(name) > 255)
        return "it is longer than 255 characters";
    return {};
}

std::optional<std::string> FindFoldedEntry(const std::string& folder, std::string_view name)
{
    const std::string wanted(name);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return std::nullopt;
    std::optional<std::string> found;
    while (const dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        if (std::string_view(n) == "." || std::string_view(n) == "..")
            continue;
        if (wanted == n) {
            found = wanted;
            break;
        }
        // The first folded match is kept but the listing goes on, since an exact one may follow:
        // asked for "SAVE" in a folder listing "Save" then "SAVE", the result is "SAVE".
        if (!found && FoldedNameEqual(n, wanted))
            found = n;
    }
    ::closedir(dir);
    return found;
}

std::string ResolveFolded(const std::string& root, std::string_view relative)
{
    std::string path = root;
    bool exists = true;
    for (const std::string& part : SplitParts(relative)) {
        if (exists) {
            if (auto actual = FindFoldedEntry(path, part)) {
                path = JoinNative(path, *actual);
                continue;
            }
            // Nothing can exist below a missing level, so the remaining parts are appended without
            // listing. With only "Save" under "/m", "/SAVE/new/x" becomes "/m/Save/new/x".
            exists = false;
        }
        path = JoinNative(path, part);
    }
    return path;
}

std::optional<std::string> MakeFoldersFolded(const std::string& root, std::string_view relative)
{
    std::string native;
    if (!OpenCardFolderFd(root, relative, true, &native))
        return std::nullopt;
    return native;
}

UniqueFd OpenCardFolderFd(const std::string& root, std::string_view relative, bool create, std::string* native)
{
    // Confined before any folder is opened or made, so a path leaving the root has no effect on
    // the disk. `native` is left untouched on failure.
    auto confined = ConfineCardRelative(relative);
    if (root.empty() || !confined)
        return UniqueFd();
    const UniqueFd rootFd = OpenFolderPath(root);
    if (!rootFd)
        return UniqueFd();
    std::string spelled;
    UniqueFd folder = OpenFolderAt(rootFd.get(), *confined, create, &spelled);
    if (folder && native) {
        std::string base = root;
        while (base.size() > 1 && base.back() == '/')
            base.pop_back();
        *native = spelled.empty() ? base : (base == "/" ? spelled : base + spelled);
    }
    return folder;
}

std::optional<std::string> CardRelativeOf(const std::string& root, const std::string& path)
{
    std::string base = root;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (base.empty())
        return std::nullopt;
    // The root "/" needs its own case: the separator test below would look at the character after
    // the slash, which is 'a' in "/a".
    if (base == "/")
        return NormaliseCardRelative(path);
    if (path == base)
        return std::string("/");
    // The separator test keeps "/m/card2" from passing as a path below "/m/card"; the length test
    // before it keeps the index in range.
    if (path.size() <= base.size() || path.compare(0, base.size(), base) != 0 || path[base.size()] != '/')
        return std::nullopt;
    return NormaliseCardRelative(path.substr(base.size()));
}

int RenameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // These two errors mean the flag or the call is not supported; others are real failures,
    // returned with their errno.
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    struct stat st {};
    // lstat looks at the name itself, so a dangling link also counts as existing.
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.c_str(), to.c_str());
}

}  // namespace media
