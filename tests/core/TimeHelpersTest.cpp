/*
 * Checks the parser and the formatter of clock texts against fixed cases, then against each other.
 */
#include <gtest/gtest.h>

#include "core/TimeHelpers.h"

TEST(TimeHelpers, ParseTimeText)
{
    struct Case {
        const char* text;
        int64_t seconds;
        int fraction;  // -1: left untouched
    } cases[] = {
        {"01:02:03.5", 3723, 5},   {"00:01:02.50", 62, 50},  // the converter's form
        {"10:00:00 .7", 36000, 7},                           // our own form
        {"00:00:10", 10, 0},                                 // ends after the seconds
        {"00:00:10 ", 10, 0},                                // too short to hold a fraction at 10
        {"00:00:10 .", 10, 0},     {"99:59:59", 99 * 3600 + 59 * 60 + 59, 0},
        {"1:02:03", 0, -1},        {"01:02:0x", 0, -1},
        {"01-02-03", 0, -1},       {"", 0, -1},
    };
    for (const Case& c : cases) {
        // No parse stores -1, so a refused text leaves it in place, while an accepted text without
        // a readable fraction sets 0.
        int fraction = -1;
        EXPECT_EQ(ParseTimeText(c.text, &fraction), c.seconds) << c.text;
        EXPECT_EQ(fraction, c.fraction) << c.text;
    }
    EXPECT_EQ(ParseTimeText("00:00:05.1"), 5);
}

TEST(TimeHelpers, FormatTimeTextRoundTrips)
{
    EXPECT_EQ(FormatTimeText(3723, 5), "01:02:03 .5");
    EXPECT_EQ(FormatTimeText(0, 0), "00:00:00 .0");
    // Hours grow past two digits instead of wrapping: 360000 / 3600 = 100.
    EXPECT_EQ(FormatTimeText(360000, 9), "100:00:00 .9");
    int fraction = 0;
    // 4000 s are 01:06:40, so hours, minutes and seconds are all nonzero on the way there and
    // back.
    EXPECT_EQ(ParseTimeText(FormatTimeText(4000, 3), &fraction), 4000);
    EXPECT_EQ(fraction, 3);
}
