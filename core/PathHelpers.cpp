/*
 * Cuts paths and extensions by plain text search and turns outside text into names that can go on
 * disk. The splitting helpers look only at characters, so they also work on paths that do not
 * exist. Only the join of a folder with an outside name asks the file system, to see where
 * existing links lead. It builds on the name cleaning, the slash collapsing and the length test,
 * in that order, before it resolves anything.
 */
#include "core/PathHelpers.h"

#include <filesystem>
#include <system_error>

#include "platform/Paths.h"

namespace {

std::size_t LastSeparator(std::string_view path) { return path.find_last_of("/\\"); }

}  // namespace

bool IsPathTooLong(std::string_view path) { return !platform::FitsPathLimit(path); }

std::string GetFileNamePart(std::string_view path)
{
    const std::size_t sep = LastSeparator(path);
    // A separator at the very end makes sep + 1 equal the size, which substr accepts and answers
    // with empty text.
    return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

std::string GetFileNameCs(std::string_view path) { return GetFileNamePart(path); }

std::string GetLastPathElement(std::string_view path) { return GetFileNamePart(path); }

std::string GetFolderOfPath(std::string_view path)
{
    // Only '/' splits here, while GetFileNamePart also splits at a backslash: for "a\b" the name
    // is "b" but the folder is empty.
    const std::size_t sep = path.rfind('/');
    if (sep == std::string_view::npos)
        return {};
    return std::string(path.substr(0, sep == 0 ? 1 : sep));
}

void GetFolderOfPathCs(std::string& path)
{
    const std::size_t sep = path.rfind('/');
    if (sep == std::string::npos)
        path.clear();
    else
        path.resize(sep + 1);
}

void RemoveLastPathPart(std::string& path)
{
    const std::size_t sep = path.rfind('/');
    if (sep == std::string::npos)
        path.clear();
    else
        path.resize(sep == 0 ? 1 : sep);
}

int FindExtension(std::string_view path)
{
    // The index is tested before it is lowered, so an empty path never enters the loop. In
    // "/a.b/c" the scan meets the '/' before the dot and gives -1.
    for (std::size_t i = path.size(); i-- > 0;) {
        if (path[i] == '.')
            return static_cast<int>(i);
        if (path[i] == '/')
            return -1;
    }
    return -1;
}

int StripExtension(std::string& path)
{
    const int dot = FindExtension(path);
    if (dot >= 0)
        path.resize(static_cast<std::size_t>(dot));
    return dot;
}

void StripExtensionCs(std::string& path) { StripExtension(path); }

std::string GetFileExtension(std::string_view path, std::size_t bufferSize)
{
    const int dot = FindExtension(path);
    if (dot < 0)
        return {};
    std::string_view ext = path.substr(static_cast<std::size_t>(dot) + 1);
    // One byte is kept for a terminator: a size of 4 lets "avi" through and refuses "jpeg", which
    // comes back empty, not cut.
    if (ext.size() >= bufferSize)
        return {};
    return std::string(ext);
}

int CollapseBackslashes(std::string& path)
{
    if (path.find("//") == std::string::npos)
        return 0;  // nothing doubled: no copy
    std::string out = platform::CollapseDoubledSlashes(path);
    if (out.size() == path.size())
        return 0;
    path.swap(out);
    return 1;
}

int CollapseBackslashesCs(std::string& path) { return CollapseBackslashes(path); }

std::optional<std::string> MakeSafeName(std::string_view outsideName)
{
    if (outsideName.empty() || outsideName == "." || outsideName == "..")
        return std::nullopt;
    std::string name(outsideName);
    for (char& c : name) {
        if (c == '/' || c == '\\' || c == ':' || c == '\0')
            c = '_';
    }
    return name;
}

std::optional<std::string> JoinSafeName(std::string_view folder, std::string_view outsideName)
{
    namespace fs = std::filesystem;
    if (folder.empty())
        return std::nullopt;
    std::optional<std::string> name = MakeSafeName(outsideName);
    if (!name)
        return std::nullopt;
    std::string joined(folder);
    joined += '/';
    joined += *name;
    CollapseBackslashes(joined);
    if (IsPathTooLong(joined))
        return std::nullopt;

    // The name has no separator and is no dot name, so the join stays inside lexically; a symbolic
    // link of that name (or a folder that resolves elsewhere) may still lead out.
    std::error_code ec;
    // The target need not exist yet: the existing part is resolved and the rest only normalised.
    // The folder is resolved too, so one that is itself reached through a link still matches its
    // own contents.
    const fs::path base = fs::weakly_canonical(fs::path(std::string(folder)), ec);
    if (ec)
        return std::nullopt;
    const fs::path target = fs::weakly_canonical(fs::path(joined), ec);
    if (ec)
        return std::nullopt;
    const std::string baseText = base.string();
    const std::string targetText = target.string();
    // The closing '/' keeps "/data/ab" from passing as a child of "/data/a". The root already ends
    // with one.
    const std::string prefix = baseText.ends_with('/') ? baseText : baseText + '/';
    if (targetText.size() <= prefix.size() || !targetText.starts_with(prefix))
        return std::nullopt;
    // The path as joined is returned, not the resolved one, so links in the folder's own path stay
    // as the caller wrote them.
    return joined;
}

std::string MakeFatSafeName(std::string_view name)
{
    std::string out(name);
    for (char& c : out) {
        // Where char is signed, bytes from 0x80 up are negative and would count as control bytes,
        // which would destroy UTF-8 names.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
            c == '>' || c == '|')
            c = '_';
    }
    return out;
}
