#include "core/Checksum.h"

#include <bit>
#include <cstring>

// Eight bytes at a time. With M = 2^29 - 1 one step maps v to (v + b) / 2 modulo M, so eight steps
// from v give rot29^8(v + C) with C = b1 + 2 b2 + ... + 128 b8, as long as no step's sum reaches M
// (only then does the byte rule differ from arithmetic modulo M). A state before a step is
// rot29^j(v + C_j) with C_j < 2^15 for j <= 7; with v < 2^29 - 2^16 none of the v + C_j comes near M,
// so the shortcut is exact. Other states (1 in 8192) take the byte rule.

namespace {

constexpr uint32_t kM = (1u << 29) - 1;
constexpr uint32_t kFastLimit = (1u << 29) - (1u << 16);

inline uint32_t Step(uint32_t v, uint8_t b)
{
    v += b;
    return (v >> 1) | ((v & 1u) << 28);
}

// b1 + 2 b2 + 4 b3 + ... + 128 b8 of eight little-endian bytes.
inline uint32_t WeightedSum(uint64_t x)
{
    constexpr uint64_t k8 = 0x00FF00FF00FF00FFull;
    constexpr uint64_t k16 = 0x0000FFFF0000FFFFull;
    uint64_t p = (x & k8) + (((x >> 8) & k8) << 1);     // four 16-bit lanes: b1 + 2 b2, ...
    uint64_t q = (p & k16) + (((p >> 16) & k16) << 2);  // two 32-bit lanes
    return static_cast<uint32_t>((q & 0xFFFFFFFFull) + ((q >> 32) << 4));
}

inline uint64_t LoadLe64(const uint8_t* p)
{
    uint64_t x;
    std::memcpy(&x, p, 8);
    if constexpr (std::endian::native == std::endian::big)
        x = __builtin_bswap64(x);
    return x;
}

inline uint32_t Rot8(uint32_t t) { return ((t >> 8) | (t << 21)) & kM; }

}  // namespace

uint32_t CalcChecksumBytewise(const void* data, size_t length)
{
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t v = 0;
    for (size_t i = 0; i < length; ++i)
        v = Step(v, p[i]);
    return v ^ kCheckMask;
}

uint32_t CalcChecksum(const void* data, size_t length) { return ChecksumRun(0, data, length) ^ kCheckMask; }

uint32_t ChecksumRun(uint32_t state, const void* data, size_t length)
{
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t v = state;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        if (v < kFastLimit) [[likely]] {
            v = Rot8(v + WeightedSum(LoadLe64(p + i)));
        } else {
            for (size_t k = 0; k < 8; ++k)
                v = Step(v, p[i + k]);
        }
    }
    for (; i < length; ++i)
        v = Step(v, p[i]);
    return v;
}
