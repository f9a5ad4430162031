#include "saves/SaveScramble.h"

#include <array>

namespace saves {
namespace {

// Byte i of an area is transformed by the rule's phase i mod 200: the XOR cursor repeats every 100 bytes,
// the rotation every lcm(100, 8) = 200. Both directions are tabled per phase and byte value.
constexpr std::size_t kPeriod = 200;

constexpr std::uint8_t RotateLeft(std::uint8_t b, unsigned n)
{
    n &= 7;
    return n == 0 ? b : static_cast<std::uint8_t>((b << n) | (b >> (8 - n)));
}

constexpr std::uint8_t RotateRight(std::uint8_t b, unsigned n)
{
    n &= 7;
    return n == 0 ? b : static_cast<std::uint8_t>((b >> n) | (b << (8 - n)));
}

struct Tables {
    std::array<std::array<std::uint8_t, 256>, kPeriod> forward{};
    std::array<std::array<std::uint8_t, 256>, kPeriod> backward{};
};

Tables MakeTables()
{
    Tables t;
    for (std::size_t p = 0; p < kPeriod; ++p) {
        const std::uint8_t key = kScrambleTable[(kScrambleStart1 + p) % kScrambleTableSize];
        const unsigned count =
            (kScrambleTable[(kScrambleStart2 + p) % kScrambleTableSize] + static_cast<unsigned>(p & 7)) & 7;
        for (unsigned b = 0; b < 256; ++b) {
            t.forward[p][b] = RotateLeft(static_cast<std::uint8_t>(b ^ key), count);
            t.backward[p][b] = static_cast<std::uint8_t>(RotateRight(static_cast<std::uint8_t>(b), count) ^ key);
        }
    }
    return t;
}

const Tables& GetTables()
{
    static const Tables tables = MakeTables();
    return tables;
}

void Apply(const std::array<std::array<std::uint8_t, 256>, kPeriod>& table, const std::uint8_t* src,
           std::uint8_t* dst, std::uint64_t length, std::uint64_t position)
{
    std::uint64_t i = 0;
    // Up to the next whole period, then whole periods.
    std::size_t phase = static_cast<std::size_t>(position % kPeriod);
    while (i < length && phase != 0) {
        dst[i] = table[phase][src[i]];
        ++i;
        phase = phase + 1 == kPeriod ? 0 : phase + 1;
    }
    while (i < length) {
        const std::uint64_t run = length - i < kPeriod ? length - i : kPeriod;
        for (std::size_t p = 0; p < run; ++p)
            dst[i + p] = table[p][src[i + p]];
        i += run;
    }
}

}  // namespace

void ScrambleArea(std::uint8_t* data, std::uint64_t length) { Apply(GetTables().forward, data, data, length, 0); }

void UnscrambleArea(std::uint8_t* data, std::uint64_t length) { Apply(GetTables().backward, data, data, length, 0); }

void ScrambleAreaTo(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t length, std::uint64_t position)
{
    Apply(GetTables().forward, src, dst, length, position);
}

void UnscrambleAreaTo(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t length, std::uint64_t position)
{
    Apply(GetTables().backward, src, dst, length, position);
}

}  // namespace saves
