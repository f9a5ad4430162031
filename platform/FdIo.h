// Whole reads and writes on a file descriptor, retried across interruptions and short transfers.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace platform {

// Writes all `n` bytes; false when a write fails or writes nothing.
bool WriteAll(int fd, const void* data, std::size_t n);
// Reads exactly `n` bytes; false when the file ends early or a read fails.
bool ReadExactly(int fd, void* data, std::size_t n);
// Makes a file from the mkostemp template `temp`, lets `write` fill it, gives it `mode`, flushes it to disk
// and renames it to `path`. On any failure the temporary file goes and `path` is untouched.
bool ReplaceFileThroughTemp(std::string temp, const std::string& path, unsigned mode,
                            const std::function<bool(int fd)>& write);

}  // namespace platform
