#pragma once
// Path splitting, extensions and names taken from outside. Paths are native POSIX paths with '/'.
// These functions work on the whole text (never on a cut copy), touch no file and may be called from
// any thread.
#include <optional>
#include <string>
#include <string_view>

// True when `path` exceeds the 259 bytes (plus terminator) of a stored path; such a path is refused by
// the helpers that use it, never cut.
bool IsPathTooLong(std::string_view path);

// The text after the last '/' or '\': empty when the path ends with a separator, the whole path when it
// has none.
std::string GetFileNamePart(std::string_view path);
std::string GetFileNameCs(std::string_view path);
// The text after the last '/' or '\' (':' is an ordinary character here), or the whole path.
std::string GetLastPathElement(std::string_view path);

// The text before the last '/', without it; empty when there is none. The leading '/' is never cut:
// the folder of "/b" is "/".
std::string GetFolderOfPath(std::string_view path);
// Keeps the text up to and including the last '/'; empty when there is none.
void GetFolderOfPathCs(std::string& path);
// Cuts the path at its last '/' (removed); "/b" gives "/", "/" stays; empty when there is none.
void RemoveLastPathPart(std::string& path);

// Index of the extension dot: the last '.' after the last '/', -1 when none (".ini" gives 0).
int FindExtension(std::string_view path);
// Cuts the text at the extension dot; returns its index, or -1 with the text unchanged.
int StripExtension(std::string& path);
void StripExtensionCs(std::string& path);
// The extension without its dot when one exists and it is shorter than `bufferSize`, else empty.
std::string GetFileExtension(std::string_view path, std::size_t bufferSize);

// Every run of two or more '/' becomes one. Returns 1 when something changed, else 0.
int CollapseBackslashes(std::string& path);
int CollapseBackslashesCs(std::string& path);

// One path component made from outside text (server, feeds, containers, CD database, typed names):
// '/', '\', ':' and NUL become '_'. Nothing for "", "." and "..".
std::optional<std::string> MakeSafeName(std::string_view outsideName);

// A name the console's FAT card takes: every character it refuses (\ / : * ? " < > | and control bytes)
// becomes '_'. Length unchanged. Every name written onto the card goes through it.
std::string MakeFatSafeName(std::string_view name);

// folder + "/" + MakeSafeName(outsideName), checked to lie inside `folder` also after resolving the
// symbolic links of what exists on disk. Nothing when the name is refused, the path would leave the
// folder or exceed the path limit. Use this wherever outside text becomes a file or folder name.
std::optional<std::string> JoinSafeName(std::string_view folder, std::string_view outsideName);
