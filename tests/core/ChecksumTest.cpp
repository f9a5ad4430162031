#include "core/Checksum.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> v) { return std::vector<uint8_t>(v.begin(), v.end()); }

// The 29 bits of 0x1FFFFFF5, one a byte, bring the state to 0x1FFFFFF5; 0xFF then carries into bit 29.
std::vector<uint8_t> CarryVector()
{
    std::vector<uint8_t> v;
    for (int i = 0; i < 29; ++i)
        v.push_back((0x1FFFFFF5u >> i) & 1);
    v.push_back(0xFF);
    return v;
}

TEST(Checksum, FixedVectors)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        uint32_t expected;
    };
    const std::vector<Case> cases = {
        {"empty", {}, kCheckMask},
        {"4096 zeros", std::vector<uint8_t>(4096, 0), kCheckMask},
        {"byte 1", Bytes({1}), kCheckMask ^ 0x10000000u},
        {"bytes 1,1", Bytes({1, 1}), kCheckMask ^ 0x18000000u},
        {"byte 0xFF", Bytes({0xFF}), kCheckMask ^ 0x1000007Fu},
        {"carry past bit 29", CarryVector(), kCheckMask ^ 0x1000007Au},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CalcChecksum(c.data.data(), c.data.size()), c.expected) << c.name;
        EXPECT_EQ(CalcChecksumBytewise(c.data.data(), c.data.size()), c.expected) << c.name;
    }
}

// The eight-byte path must give exactly the byte rule, also where the state nears 2^29.
TEST(Checksum, FastPathEqualsByteRule)
{
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> byte(0, 255);
    for (size_t len = 0; len < 200; ++len) {
        std::vector<uint8_t> d(len);
        for (auto& b : d)
            b = static_cast<uint8_t>(byte(rng));
        ASSERT_EQ(CalcChecksum(d.data(), d.size()), CalcChecksumBytewise(d.data(), d.size())) << len;
    }
    // Long inputs: random (about 1 state in 8192 takes the slow path), all 0xFF, and the carry
    // vector at every alignment of the eight-byte blocks followed by random bytes.
    std::vector<uint8_t> big(1 << 20);
    for (auto& b : big)
        b = static_cast<uint8_t>(byte(rng));
    EXPECT_EQ(CalcChecksum(big.data(), big.size()), CalcChecksumBytewise(big.data(), big.size()));
    std::vector<uint8_t> ff(1 << 16, 0xFF);
    EXPECT_EQ(CalcChecksum(ff.data(), ff.size()), CalcChecksumBytewise(ff.data(), ff.size()));
    for (int zeros = 0; zeros < 8; ++zeros) {
        std::vector<uint8_t> d(zeros, 0);
        auto carry = CarryVector();
        d.insert(d.end(), carry.begin(), carry.end());
        d.insert(d.end(), big.begin(), big.begin() + 4096);
        ASSERT_EQ(CalcChecksum(d.data(), d.size()), CalcChecksumBytewise(d.data(), d.size())) << zeros;
    }
}

}  // namespace
