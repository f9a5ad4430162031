#include "saves/SaveScramble.h"

namespace saves {
namespace {

std::uint8_t RotateLeft(std::uint8_t b, unsigned n)
{
    n &= 7;
    return n == 0 ? b : static_cast<std::uint8_t>((b << n) | (b >> (8 - n)));
}

std::uint8_t RotateRight(std::uint8_t b, unsigned n)
{
    n &= 7;
    return n == 0 ? b : static_cast<std::uint8_t>((b >> n) | (b << (8 - n)));
}

}  // namespace

void ScrambleArea(std::uint8_t* data, std::uint64_t length)
{
    std::size_t c1 = kScrambleStart1;
    std::size_t c2 = kScrambleStart2;
    for (std::uint64_t i = 0; i < length; ++i) {
        const unsigned count = (kScrambleTable[c2] + static_cast<unsigned>(i & 7)) & 7;
        data[i] = RotateLeft(static_cast<std::uint8_t>(data[i] ^ kScrambleTable[c1]), count);
        c1 = c1 + 1 == kScrambleTableSize ? 0 : c1 + 1;
        c2 = c2 + 1 == kScrambleTableSize ? 0 : c2 + 1;
    }
}

void UnscrambleArea(std::uint8_t* data, std::uint64_t length)
{
    std::size_t c1 = kScrambleStart1;
    std::size_t c2 = kScrambleStart2;
    for (std::uint64_t i = 0; i < length; ++i) {
        const unsigned count = (kScrambleTable[c2] + static_cast<unsigned>(i & 7)) & 7;
        data[i] = static_cast<std::uint8_t>(RotateRight(data[i], count) ^ kScrambleTable[c1]);
        c1 = c1 + 1 == kScrambleTableSize ? 0 : c1 + 1;
        c2 = c2 + 1 == kScrambleTableSize ? 0 : c2 + 1;
    }
}

}  // namespace saves
