/*
 * Checks the scrambling of the container's entry area apart from the container. A frozen hash ties
 * the output to what stored files already contain, and a round trip over several lengths shows
 * that the two directions cancel out. The last test scrambles and unscrambles in pieces and
 * expects the same bytes as in one call, which holds only if each piece is told its position in
 * the whole.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "saves/SaveScramble.h"

namespace {

std::string Sha256Hex(const std::vector<std::uint8_t>& data)
{
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, data.data(), data.size());
    char hex[2 * sizeof hash + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return hex;
}

}  // namespace

// Every stored container was scrambled with this table, these cursor starts and this rule: a change to
// any of them must fail here.
TEST(SaveScramble, FrozenOutputOfAKnownArea)
{
    ASSERT_GE(sodium_init(), 0);
    std::vector<std::uint8_t> area(300);
    // A fixed formula makes the input the same on each run; the mask keeps the value in one byte.
    for (std::size_t i = 0; i < area.size(); ++i)
        area[i] = static_cast<std::uint8_t>((7 * i + 3) & 0xFF);
    saves::ScrambleArea(area.data(), area.size());
    EXPECT_EQ(area[0], 0x7D);  // (3 ^ 0xE8) rotated left by (T[37] + 0) & 7 = 5
    EXPECT_EQ(Sha256Hex(area), "75eec85d3b046437431844b40388d8880639ad8a61ccd85b6c2986d0223ef998");
}

TEST(SaveScramble, UnscrambleRestoresEveryLength)
{
    // Includes an empty area, lengths on both sides of 100 and one past 256.
    for (std::size_t len : {0u, 1u, 99u, 100u, 101u, 257u, 1000u}) {
        std::vector<std::uint8_t> data(len);
        for (std::size_t i = 0; i < len; ++i)
            data[i] = static_cast<std::uint8_t>(i * 31 + 5);
        std::vector<std::uint8_t> copy = data;
        saves::ScrambleArea(data.data(), len);
        // Very short areas are left out of this check: an empty one equals its copy by definition,
        // and a few bytes might come out unchanged.
        if (len > 8) {
            EXPECT_NE(data, copy) << len;
        }
        saves::UnscrambleArea(data.data(), len);
        EXPECT_EQ(data, copy) << len;
    }
}

TEST(SaveScramble, PiecesAtTheirPositionsMatchTheWhole)
{
    std::vector<std::uint8_t> data(1237);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    std::vector<std::uint8_t> whole = data;
    saves::ScrambleArea(whole.data(), whole.size());
    std::vector<std::uint8_t> pieces(data.size());
    // The offset goes in as the last argument, so each piece continues where the one before it
    // ended. The pieces start at 0, 333, 666 and 999, and the last has 238 bytes.
    for (std::size_t at = 0; at < data.size(); at += 333)
        saves::ScrambleAreaTo(data.data() + at, pieces.data() + at, std::min<std::size_t>(333, data.size() - at), at);
    EXPECT_EQ(pieces, whole);
    std::vector<std::uint8_t> back(data.size());
    // Another piece size than before, so the cuts used for reading need not match those used for
    // writing.
    for (std::size_t at = 0; at < data.size(); at += 451)
        saves::UnscrambleAreaTo(whole.data() + at, back.data() + at, std::min<std::size_t>(451, data.size() - at),
                                at);
    EXPECT_EQ(back, data);
}
