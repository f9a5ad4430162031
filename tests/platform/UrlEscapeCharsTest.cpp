#include "platform/UrlEscapeChars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

TEST(UrlEscapeCharsTest, ExactlyTheListedCharactersInOrder)
{
    const uint8_t codes[] = {0x22, 0x3C, 0x3E, 0x25, 0x5C, 0x5E, 0x5B, 0x5D, 0x60, 0x2B, 0x24,
                             0x2C, 0x40, 0x3A, 0x3B, 0x2F, 0x21, 0x23, 0x3F, 0x3D, 0x26};
    ASSERT_EQ(g_strUrlEscapeChars.size(), std::size(codes));
    for (size_t i = 0; i < std::size(codes); ++i)
        EXPECT_EQ(static_cast<uint8_t>(g_strUrlEscapeChars[i]), codes[i]) << i;

    // Every byte, including those negative as signed bytes (UTF-8 lead and follow bytes), is in the set
    // only when listed.
    for (int v = INT8_MIN; v <= INT8_MAX; ++v) {
        const char c = static_cast<char>(static_cast<int8_t>(v));
        const bool listed =
            v >= 0 && std::find(std::begin(codes), std::end(codes), static_cast<uint8_t>(v)) != std::end(codes);
        EXPECT_EQ(g_strUrlEscapeChars.find(c) != std::string_view::npos, listed) << v;
    }
}
