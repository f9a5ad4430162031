#pragma once
// The scrambling of a ".wii" container's entry area (from offset 4416 to the end), the one definition
// every reader and writer of the format uses.
//
// Per byte i of the area, in order: b ^= kScrambleTable[c1]; b = rotl8(b, (kScrambleTable[c2] + i) & 7).
// The cursors c1 and c2 start at 0 and 37, advance by one per byte and wrap after the table's last entry.
// Unscrambling undoes the rotation first, then the XOR.
//
// The table, the cursor starts and the rule are fixed for good: every stored container was made with
// them. Plain C++, any thread.
#include <cstddef>
#include <cstdint>

namespace saves {

inline constexpr std::size_t kScrambleTableSize = 100;
inline constexpr std::size_t kScrambleStart1 = 0;
inline constexpr std::size_t kScrambleStart2 = 37;

inline constexpr std::uint8_t kScrambleTable[kScrambleTableSize] = {
    0xE8, 0x1B, 0xBC, 0xE4, 0x11, 0x63, 0x25, 0x26, 0xB2, 0xA5, 0x93, 0xB7, 0xC1, 0x1C, 0xC9, 0xE1, 0x2E,
    0xA2, 0x51, 0x85, 0xFF, 0xDF, 0x0A, 0x36, 0x69, 0x52, 0x32, 0x89, 0xF7, 0x13, 0xF0, 0x2D, 0xB5, 0xEE,
    0x1F, 0x84, 0x74, 0x75, 0x1F, 0xD0, 0x06, 0x8E, 0x9A, 0xD5, 0xDF, 0x4D, 0xAB, 0x89, 0xEF, 0x52, 0x80,
    0x2B, 0x8E, 0xD2, 0xA2, 0xC4, 0x1F, 0xA2, 0x34, 0x9A, 0x58, 0x70, 0x01, 0x13, 0x83, 0xA0, 0x4B, 0x5E,
    0xB7, 0x42, 0x10, 0x55, 0x1B, 0xBF, 0x61, 0xA0, 0x13, 0x85, 0x28, 0xBE, 0xF1, 0xC1, 0x04, 0x67, 0x2D,
    0x45, 0xD2, 0x62, 0x2A, 0x19, 0x94, 0x4E, 0x61, 0x28, 0x61, 0x26, 0x14, 0x43, 0x40, 0x52,
};

// Transform `length` bytes at `data` in place; each is the exact inverse of the other.
void ScrambleArea(std::uint8_t* data, std::uint64_t length);
void UnscrambleArea(std::uint8_t* data, std::uint64_t length);
// The same from `src` into `dst` (which may be `src`); `position` is the index in the area of src[0].
void ScrambleAreaTo(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t length, std::uint64_t position = 0);
void UnscrambleAreaTo(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t length, std::uint64_t position = 0);

}  // namespace saves
