// Whole reads and writes on a file descriptor, retried across interruptions and short transfers; files opened
// for reading only when they are regular files; temporary files beside their targets.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Writes all `n` bytes; false when a write fails or writes nothing.
bool WriteAll(int fd, const void* data, std::size_t n);
// Reads exactly `n` bytes; false when the file ends early or a read fails.
bool ReadExactly(int fd, void* data, std::size_t n);
// The same from byte `at` of the file, leaving its offset alone (pread): any thread may read at once.
bool ReadExactlyAt(int fd, void* data, std::size_t n, long long at);

// Opens `path` for reading when it is a regular file, else -1 (errno EINVAL for a FIFO, device, socket or
// folder). The open never waits on a FIFO or device, the descriptor is close-on-exec and its reads block as
// usual. With `noFollow` a link in the last place is refused.
int OpenRegularFile(const std::string& path, bool noFollow = false);
// The same for the entry `name` of the open folder `dirFd`.
int OpenRegularFileAt(int dirFd, const std::string& name, bool noFollow = false);
// OpenRegularFile as a binary stdio stream; null when it cannot be opened.
std::FILE* OpenRegularStream(const std::string& path, bool noFollow = false);
// The whole of a regular file; false when it cannot be opened or read, or holds more than `cap` bytes.
bool ReadRegularFile(const std::string& path, std::string& out, std::size_t cap, bool noFollow = false);

// Temporaries are named "<prefix>" + six letters or digits + "<suffix>" and live in their target's folder.
// A writer holds an exclusive flock on its temporary for as long as the descriptor is open, so that one
// left by a killed writer can be told from one being written.

// Makes a new empty temporary in the open folder, exclusively and never through a link, with `mode`, open
// for writing and locked. -1 with errno on failure (ENAMETOOLONG when the name does not fit the file
// system); `name` receives its name.
int CreateTempAt(int dirFd, std::string_view prefix, std::string_view suffix, unsigned mode, std::string& name);
// Removes the temporaries of this pattern from the open folder that no writer holds: regular files of this
// process's user only; links, folders and other users' files stay.
void RemoveStaleTempsAt(int dirFd, std::string_view prefix, std::string_view suffix);
// Removes the temporaries `names` (found in the open folder) that no writer holds, as RemoveStaleTempsAt does;
// the number removed.
std::size_t RemoveUnheldTempsAt(int dirFd, const std::vector<std::string>& names);
// Removes the stale temporaries of the pattern from `folder`, then makes a new one there as CreateTempAt
// does; `path` receives its path.
int CreateTempIn(const std::string& folder, std::string_view prefix, std::string_view suffix, unsigned mode,
                 std::string& path);

// Makes a temporary of the pattern `prefix` in the folder of `path` (stale ones of it removed first), lets
// `write` fill it, gives it `mode`, flushes it to disk and renames it to `path`. On any failure the temporary
// goes and `path` is untouched; errno tells why.
bool ReplaceFileThroughTemp(const std::string& path, std::string_view prefix, unsigned mode,
                            const std::function<bool(int fd)>& write);

}  // namespace platform
