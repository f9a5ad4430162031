#include "saves/SaveScramble.h"

#include <array>

namespace saves {
namespace {

// Byte i of an area is transformed by the rule's phase i mod 200: the XOR cursor repeats every 100 bytes,
// the rotation count every lcm(100, 8) = 200.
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

// Per phase: the XOR key and the rotation count; per count: the rotated value of every byte (2 KiB each way,
// so the tables stay in the first-level cache).
struct Tables {
    std::array<std::uint8_t, kPeriod> key{};
    std::array<std::uint8_t, kPeriod> count{};
    std::array<std::array<std::uint8_t, 256>, 8> left{};
    std::array<std::array<std::uint8_t, 256>, 8> right{};
};

Tables MakeTables()
{
    Tables t;
    for (std::size_t p = 0; p < kPeriod; ++p) {
        t.key[p] = kScrambleTable[(kScrambleStart1 + p) % kScrambleTableSize];
        t.count[p] = static_cast<std::uint8_t>(
            (kScrambleTable[(kScrambleStart2 + p) % kScrambleTableSize] + static_cast<unsigned>(p & 7)) & 7);
    }
    for (unsigned c = 0; c < 8; ++c)
        for (unsigned b = 0; b < 256; ++b) {
            t.left[c][b] = RotateLeft(static_cast<std::uint8_t>(b), c);
            t.right[c][b] = RotateRight(static_cast<std::uint8_t>(b), c);
        }
    return t;
}

const Tables& GetTables()
{
    static const Tables tables = MakeTables();
    return tables;
}

template <bool kForward>
inline std::uint8_t Step(const Tables& t, std::size_t phase, std::uint8_t b)
{
    if constexpr (kForward)
        return t.left[t.count[phase]][static_cast<std::uint8_t>(b ^ t.key[phase])];
    else
        return static_cast<std::uint8_t>(t.right[t.count[phase]][b] ^ t.key[phase]);
}

template <bool kForward>
void Apply(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t length, std::uint64_t position)
{
    const Tables& t = GetTables();
    std::uint64_t i = 0;
    // Up to the next whole period, then whole periods.
    std::size_t phase = static_cast<std::size_t>(position % kPeriod);
    while (i < length && phase != 0) {
        dst[i] = Step<kForward>(t, phase, src[i]);
        ++i;
        phase = phase + 1 == kPeriod ? 0 : phase + 1;
    }
    while (i < length) {
        const std::uint64_t run = length - i < kPeriod ? length - i : kPeriod;
        for (std::size_t p = 0; p < run; ++p)
            dst[i + p] = Step<kForward>(t, p, src[i + p]);
        i += run;
    }
}

}  // namespace

void ScrambleArea(std::uint8_t* data, std::uint64_t length) { Apply<true>(data, data, length, 0); }

void UnscrambleArea(std::uint8_t* data, std::uint64_t length) { Apply<false>(data, data, length, 0); }

void ScrambleAreaTo(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t length, std::uint64_t position)
{
    Apply<true>(src, dst, length, position);
}

void UnscrambleAreaTo(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t length, std::uint64_t position)
{
    Apply<false>(src, dst, length, position);
}

}  // namespace saves
