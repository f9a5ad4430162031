// Whole reads and writes on a file descriptor, retried across interruptions and short transfers.
#pragma once

#include <cstddef>

namespace platform {

// Writes all `n` bytes; false when a write fails or writes nothing.
bool WriteAll(int fd, const void* data, std::size_t n);
// Reads exactly `n` bytes; false when the file ends early or a read fails.
bool ReadExactly(int fd, void* data, std::size_t n);

}  // namespace platform
