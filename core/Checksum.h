#pragma once
// The 32-bit checksum of the settings file, the save container and the update package.
//
// Definition: v = 0; for each byte b (unsigned) in order: v += b, then v = v >> 1 with bit 28 set
// when the sum was odd. The result is v XOR kCheckMask.
//
// kCheckMask is fixed for good: every stored settings file, save container and update package
// carries a checksum made with it, and changing it would make all of them fail to load.
#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kCheckMask = 0x5A17C3E9u;

// Any thread. Checksum of `length` bytes at `data`.
uint32_t CalcChecksum(const void* data, size_t length);

// The same in pieces: the state starts at 0, each run of bytes in order carries it on, and the checksum is
// the last state XOR kCheckMask.
uint32_t ChecksumRun(uint32_t state, const void* data, size_t length);

// The same function one byte at a time; the reference for tests and for odd ends.
uint32_t CalcChecksumBytewise(const void* data, size_t length);
