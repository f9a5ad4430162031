#pragma once
// Single files and folder entries on disk. Paths longer than 259 bytes are refused (the result for a
// missing file), never cut. Any thread.
#include <cstdint>
#include <string>
#include <string_view>

#include <dirent.h>

#include "core/FileOps.h"

// 1 when `path` names a regular file that can be opened for reading, else 0 (folders, FIFOs, devices
// give 0; opening never blocks).
int FileExists(const std::string& path);
// The size of a regular file that can be opened for reading, else 0.
uint64_t GetFileSize64(const std::string& path);
// GetFileSize64 after collapsing doubled '/' in `path` (the caller sees the collapsed path).
uint64_t GetFileSize64Fixed(std::string& path);
// 0 missing, 1 file (anything not a folder), 2 folder. The exact name: '*' and '?' are ordinary here.
int GetPathType(const std::string& path);

// Folder entry attributes.
inline constexpr int kAttrReadOnly = 0x01;
inline constexpr int kAttrFolder = 0x10;
inline constexpr int kAttrFile = 0x20;

// `folder` opened for a listing through a descriptor of its own (::dirfd gives it for the *at calls);
// with `noFollow` a link in the last place is refused. Null when it cannot be opened; ::closedir ends it.
DIR* OpenFolderStream(const std::string& folder, bool noFollow = false);

// 1 when `folder` holds an entry other than "." and ".." that matches `mask` (all entries without one),
// else 0. When `name` is given, it and `attributes` receive the first such entry in name order and its
// attributes (folder or file, plus read-only when no write bit is set).
int GetFirstFolderEntry(const std::string& folder, std::string* name, int* attributes, const char* mask = nullptr);
// Windows mask rules, ASCII case-insensitive: '*' any run, '?' one byte; "*.*" matches every name, a
// mask ending in ".*" also matches the name without that extension, one ending in "." names without a dot.
bool MatchFolderMask(std::string_view name, std::string_view mask);

// Always empty (no time text is produced).
std::string GetFileTimeText(const std::string& path);
// FormatSize style 0 of the file's size.
std::string FormatFileSizeOf(const std::string& path);

// Deletes a regular file and checks it is gone: while it can still be opened for reading and budget
// remains, unlink it, and wait 10 ms when it still opens; each round costs 10 ms of `budgetMs` (at least
// one round). Anything that is not a regular file, or cannot be opened, is left alone.
void DeleteFileRetry(const std::string& path, int budgetMs, FileOps& ops = RealFileOps());

// Moves the file at `path` aside, for a file the program cannot read and must not overwrite: to
// "<path>.unread", or to the first of "<path>.unread.1", ".2", ... not there, never over a file kept aside
// earlier (two programs keeping files aside at once take two names). The name taken; empty when the file was
// not moved (it stays as it was; errno ENOENT when it is not there, EEXIST when no name is left).
std::string KeepFileAside(const std::string& path, FileOps& ops = RealFileOps());
// KeepFileAside through OwnFileOps(), for the program's own files; true when the file was moved or is not there
// (errno as KeepFileAside left it).
bool KeptAsideOrGone(const std::string& path);
// False when every name KeepFileAside could take for `path` is in use now.
bool AsideNameFree(const std::string& path);
