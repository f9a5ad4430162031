#include "saves/SaveScramble.h"

#include <array>
#include <cstring>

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

// Whole periods are done 16 bytes at a time over a span of two periods (400 bytes, 25 blocks): XOR with the
// span's keys, then each rotation count as its three bits, every byte rotated by 1, 2 and 4 where its bit is
// set. The rotation of the inverse is by (8 - count) & 7.
constexpr std::size_t kSpan = 2 * kPeriod;
constexpr std::size_t kWords = kSpan / 8;

using Block = std::uint64_t __attribute__((vector_size(16)));

// Per phase: the XOR key and the rotation count; per count: the rotated value of every byte (for the ends
// that are no whole span). Per word of the span: the keys and the bytes to rotate by 1, 2 and 4, each way.
struct Tables {
    std::array<std::uint8_t, kPeriod> key{};
    std::array<std::uint8_t, kPeriod> count{};
    std::array<std::array<std::uint8_t, 256>, 8> left{};
    std::array<std::array<std::uint8_t, 256>, 8> right{};
    alignas(16) std::array<std::uint64_t, kWords> spanKey{};
    alignas(16) std::array<std::array<std::uint64_t, kWords>, 3> forward{};
    alignas(16) std::array<std::array<std::uint64_t, kWords>, 3> backward{};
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
    for (std::size_t j = 0; j < kSpan; ++j) {
        const std::size_t word = j / 8;
        const unsigned shift = static_cast<unsigned>(8 * (j % 8));
        const unsigned count = t.count[j % kPeriod];
        const unsigned back = (8 - count) & 7;
        t.spanKey[word] |= static_cast<std::uint64_t>(t.key[j % kPeriod]) << shift;
        for (unsigned bit = 0; bit < 3; ++bit) {
            if (count & (1u << bit))
                t.forward[bit][word] |= 0xFFull << shift;
            if (back & (1u << bit))
                t.backward[bit][word] |= 0xFFull << shift;
        }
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

inline Block Splat(std::uint64_t v) { return Block{v, v}; }

// Every byte rotated left by `k` (1, 2 or 4) where `select` holds 0xFF, the others kept.
template <unsigned k>
inline Block RotateWhere(Block x, Block select)
{
    constexpr std::uint64_t kLow = 0x0101010101010101ull * (0xFFu >> (8 - k));  // the bits that wrap round
    const Block rotated = ((x << k) & Splat(~kLow)) | ((x >> (8 - k)) & Splat(kLow));
    return x ^ ((rotated ^ x) & select);
}

inline Block LoadBlock(const std::uint8_t* p)
{
    Block b;
    std::memcpy(&b, p, sizeof b);
    return b;
}

inline Block LoadWords(const std::uint64_t* p)
{
    Block b;
    std::memcpy(&b, p, sizeof b);
    return b;
}

template <bool kForward>
void ApplySpan(const Tables& t, const std::uint8_t* src, std::uint8_t* dst)
{
    const auto& masks = kForward ? t.forward : t.backward;
    for (std::size_t w = 0; w < kWords; w += 2) {
        Block x = LoadBlock(src + 8 * w);
        const Block key = LoadWords(&t.spanKey[w]);
        if constexpr (kForward)
            x ^= key;
        x = RotateWhere<1>(x, LoadWords(&masks[0][w]));
        x = RotateWhere<2>(x, LoadWords(&masks[1][w]));
        x = RotateWhere<4>(x, LoadWords(&masks[2][w]));
        if constexpr (!kForward)
            x ^= key;
        std::memcpy(dst + 8 * w, &x, sizeof x);
    }
}

template <bool kForward>
void Apply(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t length, std::uint64_t position)
{
    const Tables& t = GetTables();
    std::uint64_t i = 0;
    // Up to the next whole span, then whole spans, then what is left.
    std::size_t phase = static_cast<std::size_t>(position % kSpan);
    while (i < length && phase != 0) {
        dst[i] = Step<kForward>(t, phase % kPeriod, src[i]);
        ++i;
        phase = phase + 1 == kSpan ? 0 : phase + 1;
    }
    for (; length - i >= kSpan; i += kSpan)
        ApplySpan<kForward>(t, src + i, dst + i);
    for (std::size_t p = 0; i < length; ++i, ++p)
        dst[i] = Step<kForward>(t, p % kPeriod, src[i]);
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
