/*
 * Table-driven tests for the text helpers: cutting and cleaning file names, trimming, parsing and
 * formatting numbers, and converting between narrow and wide text. The tables record exact
 * results, including odd ones such as "-,123", so a change in rounding or cutting shows up at
 * once. Two concerns run through many cases: a limit counted in bytes must not split a UTF-8
 * character, and bytes of 0x80 and above must survive or be counted in a defined way. Output
 * strings often start as "stale" to show that they are really overwritten.
 */
#include <gtest/gtest.h>

#include <climits>

#include "core/TextHelpers.h"

// The limit n counts bytes and the extension is served first. For "abcdefgh.avi" with 8, ".avi"
// takes 4 and leaves 4 for the stem. For "Café.mp3" the 4 remaining bytes would end inside "é", so
// the stem backs off to "Caf".
TEST(TextHelpers, ShortenFileName)
{
    struct Case {
        const char* in;
        int n;
        const char* out;
    } cases[] = {
        {"abcdefgh.avi", 8, "abcd.avi"},
        {"abcdefghij", 8, "abcdefgh"},
        {"short.avi", 9, "short.avi"},
        {"ab.verylongext", 4, "a.ve"},  // extension of n or more is cut to n - 1
        {"ab.cdef", 0, ""},
        {"a.b.c", 3, "a.c"},         // only the last dot counts
        {"Café.mp3", 8, "Caf.mp3"},  // never split the two bytes of "é"
        {"Ölfass", 1, ""},
    };
    for (const Case& c : cases) {
        std::string s = c.in;
        ShortenFileName(s, c.n);
        EXPECT_EQ(s, c.out) << c.in << " n=" << c.n;
    }
}

// A cut backs off only to the lead byte of a sequence that runs past it; a stray continuation byte after a
// whole character leaves that character in.
TEST(TextHelpers, Utf8CutLengthKeepsWholeCharacters)
{
    struct Case {
        const char* text;
        std::size_t n, out;
    } cases[] = {
        {"A\xC3\xA9", 2, 1},      // "é" cut after its lead
        {"\xE6\x97\xA5x", 1, 0},  // "日" cut after 1 or 2 of its 3 bytes
        {"\xE6\x97\xA5x", 2, 0},
        {"\xE6\x97\xA5x", 3, 3},
        {"\xF0\x9F\x8E\xB5", 3, 0},
        {"RSPE\xAF,", 4, 4},             // ASCII then a byte that is no part of it
        {"\xC3\xA9\xA9", 2, 2},          // a whole "é" then a stray byte
        {"\xBD\xBD\xBD\xBD\xBD", 4, 4},  // not UTF-8: cut like any bytes
        {"caf\xE9s", 4, 4},              // Latin-1
        {"abc", 9, 3},
    };
    // A limit beyond the end gives the text's own length: 9 for "abc" returns 3.
    for (const Case& c : cases)
        EXPECT_EQ(Utf8CutLength(c.text, c.n), c.out) << c.text << " n=" << c.n;
}

// The return value is the number of bytes replaced. With lower off, small letters are replaced
// too, which turns "Party" into "P____". With forbid on, the comma and the semicolon are replaced
// as well, while blanks stay.
TEST(TextHelpers, SanitizeFileName)
{
    struct Case {
        const char* in;
        bool punct, lower, forbid;
        const char* out;
        int count;
    } cases[] = {
        {"a:b?c*d", true, false, false, "_______", 7},
        {"a:b?c*d", true, true, false, "a_b_c_d", 3},
        {"Party/2008", false, false, false, "P____/2008", 4},  // '/' always kept
        {"A\\B", true, true, false, "A_B", 1},                 // '\' is an ordinary byte
        {"x, y; z!%&'()+-.<=>", true, true, false, "x, y; z!%&'()+-.<=>", 0},
        {"x, y; z", true, true, true, "x_ y_ z", 2},
        {"Caf\xC3\xA9", true, true, false, "Caf__", 2},  // each byte >= 0x80
        {"#@$\"", true, true, false, "____", 4},
    };
    for (const Case& c : cases) {
        std::string s = c.in;
        EXPECT_EQ(SanitizeFileName(s, c.punct, c.lower, c.forbid), c.count) << c.in;
        EXPECT_EQ(s, c.out) << c.in;
    }
}

TEST(TextHelpers, ReplaceUnsafeChars)
{
    std::string out = "stale";
    // Five ASCII characters are unsafe here, and the two bytes of "é" count one by one, which
    // makes 7.
    EXPECT_EQ(ReplaceUnsafeChars("a&b%c<d>e#f\xC3\xA9", out, '_'), 7);
    EXPECT_EQ(out, "a_b_c_d_e_f__");
    // A replacement of 0 removes the unsafe characters instead of writing NULs, and they are still
    // counted.
    EXPECT_EQ(ReplaceUnsafeChars("a&b\xFF", out, 0), 2);
    EXPECT_EQ(out, "ab");
    EXPECT_EQ(ReplaceUnsafeChars("plain", out, '_'), 0);
    EXPECT_EQ(out, "plain");
}

TEST(TextHelpers, SmallTextEdits)
{
    // The first match counts, at 3, not the later one at 6.
    EXPECT_EQ(FindText("lo", "hello lo"), 3);
    EXPECT_EQ(FindText("LO", "hello"), -1);
    // An empty search text is found at the end, so the result is the length, 5.
    EXPECT_EQ(FindText("", "hello"), 5);

    std::string s = "a.b.c";
    ReplaceChar(s, '.', '/');
    EXPECT_EQ(s, "a/b/c");
    RemoveChar(s, '/');
    EXPECT_EQ(s, "abc");
    DeleteCharAt(s, 1);
    EXPECT_EQ(s, "ac");
    // Positions outside the text, on either side, are ignored.
    DeleteCharAt(s, 5);
    DeleteCharAt(s, -1);
    EXPECT_EQ(s, "ac");

    // The first result also drops trailing exclamation marks, the second just white space: "name
    // !" followed by a tab and a line end becomes "name" or "name !".
    struct Trim {
        const char* in;
        const char* trailingBlanks;
        const char* right;
    } trims[] = {
        {"name !\t\r\n", "name", "name !"},
        {"!!", "!", "!!"},                              // the first byte always stays
        {"Caf\xC3\xA9", "Caf\xC3\xA9", "Caf\xC3\xA9"},  // bytes >= 0x80 are kept
        {"x\xA0 ", "x\xA0", "x\xA0"},                   // only ASCII white space is trimmed
        {"", "", ""},
    };
    for (const Trim& t : trims) {
        std::string a = t.in, b = t.in;
        TrimTrailingBlanks(a);
        TrimRightCs(b);
        EXPECT_EQ(a, t.trailingBlanks) << t.in;
        EXPECT_EQ(b, t.right) << t.in;
    }
    EXPECT_EQ(StripLeadingBangs("!!!Title!"), "Title!");
    EXPECT_EQ(StripLeadingBangs("!!"), "");
}

// The return value says how far to advance, including skipped blanks, bangs, empty lines and the
// line end. For the second case that is 3 blanks, 2 bangs, 5 letters and 1 line end, 11 in all. A
// line cut at max is still consumed whole, so "long line" gives 9.
TEST(TextHelpers, GetFirstTextLine)
{
    struct Case {
        const char* text;
        int max;
        const char* line;
        int consumed;
    } cases[] = {
        {"first\r\nsecond", 100, "first", 7},
        {"  \t!!Title\nrest", 100, "Title", 11},
        {"\r\n\r\n  \n  next", 100, "next", 13},  // empty lines are skipped
        {"!!!\nreal\n", 100, "real", 9},          // a line of bangs counts as empty
        {"long line", 4, "long", 9},
        {"Caf\xC3\xA9", 4, "Caf", 5},  // the cut never splits "é"
        {"   ", 100, "", 3},
        {"", 100, "", 0},
    };
    for (const Case& c : cases) {
        std::string out = "stale";
        EXPECT_EQ(GetFirstTextLine(c.text, out, c.max), c.consumed) << c.text;
        EXPECT_EQ(out, c.line) << c.text;
    }
}

// Parsing stops at the first character that does not fit. "0X1F" therefore gives 0, as just the
// lower-case prefix is recognised. Too many digits wrap modulo 2 to the 64th: 18446744073709551617
// is that number plus 1 and yields 1.
TEST(TextHelpers, ParseNumbers)
{
    struct Case {
        const char* text;
        bool hex;
        int64_t value;
    } cases[] = {
        {"  -42", false, -42},
        {"0x1F", true, 31},
        {"0X1F", true, 0},
        {"0x1F", false, 0},
        {"", true, 0},
        {"   ", false, 0},
        {"12ab", false, 12},
        {"\xC3\xA9 7", false, 7},  // bytes >= 0x80 count as blanks (signed rule)
        {"9223372036854775807", false, INT64_MAX},
        {"-9223372036854775808", false, INT64_MIN},
        {"18446744073709551617", false, 1},  // wraps
        {"0xffffffffffffffff", true, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseInt64(c.text, c.hex), c.value) << c.text;

    EXPECT_EQ(ParseHex64("00aBcD!"), 0xABCDu);
    // With 17 digits the first one is shifted out and the last 16 remain. ParseHex does the same
    // with 8 digits.
    EXPECT_EQ(ParseHex64("1234567890abcdef1"), 0x234567890ABCDEF1u);
    EXPECT_EQ(ParseHex("123456789"), 0x23456789u);
    EXPECT_EQ(ParseHex("g1"), 0u);
}

// Mode 1 pads the decimal part to 19 digits and the hex part to 16, with the minus sign in front
// of the zeros. INT64_MIN is included because its magnitude does not fit in an int64_t.
TEST(TextHelpers, FormatNumbers)
{
    struct Case {
        int64_t value;
        int mode;
        bool hex;
        const char* text;
    } cases[] = {
        {0, 0, false, "0"},
        {0, 0, true, "0 (0 Hex)"},
        {-1, 0, true, "-1 (FFFFFFFFFFFFFFFF Hex)"},
        {255, 1, true, "0000000000000000255 (00000000000000FF Hex)"},
        {INT64_MIN, 1, false, "-9223372036854775808"},
        {INT64_MIN, 0, true, "-9223372036854775808 (8000000000000000 Hex)"},
        {-7, 1, false, "-0000000000000000007"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatInt64(c.value, c.mode, c.hex), c.text) << c.value;
    EXPECT_EQ(FormatHex64(0x0A0B, 0), "A0B");
    EXPECT_EQ(FormatHex64(0, 1), "0000000000000000");
}

// Kilobytes are rounded up, so 1025 gives 2 Kb, while larger units show two decimals. Style 3
// divides by powers of 1000 yet changes unit at 10240 and 1048576: 1048575 prints as 1.05 Mb and
// one byte more as 0.00 GB.
TEST(TextHelpers, FormatSize)
{
    struct Case {
        int64_t value;
        int style;
        const char* text;
    } cases[] = {
        {1234567, 1, "1,234,567"},
        {123456, 1, "123,456"},
        {-123, 1, "-,123"},  // the minus sign counts as a character
        {1023, 2, "1023 bytes"},
        {-5, 2, "-5 bytes"},
        {1024, 2, "1 Kb"},
        {1025, 2, "2 Kb"},
        {10239, 2, "10 Kb"},
        {10240, 2, "0.01 Mb"},
        {10239, 0, "10 Kb"},
        {0, 0, "0 Kb"},
        {1, 0, "1 Kb"},
        {10240, 0, "0.01 Mb"},
        {1572864, 0, "1.50 Mb"},
        {5368709120, 0, "5120.00 Mb"},
        {1001, 3, "2 Kb"},
        {10239, 3, "11 Kb"},
        {10240, 3, "0.01 Mb"},
        {1048575, 3, "1.05 Mb"},
        {1048576, 3, "0.00 GB"},
        {4700000000, 3, "4.70 GB"},
        {5000, 7, "5 Kb"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatSize(c.value, c.style), c.text) << c.value << " style " << c.style;
}

TEST(TextHelpers, WideAndNarrowRoundTripEveryByte)
{
    std::string bytes;
    // Starts at 1, so the byte b stands at index b - 1 in all the checks below.
    for (int b = 1; b < 256; ++b)
        bytes.push_back(static_cast<char>(b));
    const std::u16string wide = NarrowToWide(bytes);
    ASSERT_EQ(wide.size(), bytes.size());
    EXPECT_EQ(wide[0x41 - 1], u'A');
    // Bytes are widened with their sign, so 0x80 becomes 0xFF80. Narrowing keeps the low byte,
    // which is why the round trip is exact.
    EXPECT_EQ(static_cast<uint16_t>(wide[0x80 - 1]), 0xFF80);
    EXPECT_EQ(static_cast<uint16_t>(wide[0xFF - 1]), 0xFFFF);
    EXPECT_EQ(WideToNarrow(wide), bytes);
    // The three characters picked here are the bytes 0x7F, 0x80 and 0x81; with the flag set they
    // come back as 0, FF and FF.
    EXPECT_EQ(WideToNarrow(wide, true).substr(0x7E, 3), std::string("\0\xFF\xFF", 3));

    char16_t field[4];
    EXPECT_TRUE(NarrowToWide("abc", field, 4));
    EXPECT_EQ(field[3], 0);
    // Four characters and a terminator need five places. On refusal the field is left as an empty
    // text.
    EXPECT_FALSE(NarrowToWide("abcd", field, 4));  // refused, not cut
    EXPECT_EQ(field[0], 0);

    char out[4];
    // The limit of 3 leaves room for the terminator in the four-byte buffer, and the returned
    // count does not include it.
    EXPECT_EQ(WideToNarrow(u"abcdef", out, 3, false), 3);
    EXPECT_STREQ(out, "abc");
    const char16_t unterminated[2] = {u'x', u'y'};
    char out2[8];
    // With -1 as the limit, the length of the view ends the copy, as the source has no terminator
    // to stop at.
    EXPECT_EQ(WideToNarrow(std::u16string_view(unterminated, 2), out2, -1, false), 2);
    EXPECT_STREQ(out2, "xy");
}

TEST(TextHelpers, FitTextToWidthDropsWholeCharacters)
{
    // 10 pixels a character: a UTF-8 sequence is one character, other bytes one each.
    auto measure = [](std::string_view s) {
        // Counts every byte that is not a UTF-8 continuation byte. If the text as a whole is not
        // valid UTF-8, all of its bytes count.
        int chars = 0;
        for (char c : s)
            chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80 || !IsValidUtf8(s);
        return chars * 10;
    };
    struct Case {
        const char* text;
        int max;
        const char* out;
        int width;
    } cases[] = {
        {"abcdef", 35, "abc", 30},
        {"abc", 30, "abc", 30},
        {"abc", 5, "", 0},
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 25, "\xC3\xA9\xC3\xA9", 20},  // "ééé": whole sequences dropped
        {"caf\xE9s", 40, "caf\xE9", 40},                           // CP1252: one byte a character
    };
    for (const Case& c : cases) {
        std::string out = "stale";
        EXPECT_EQ(FitTextToWidth(c.text, c.max, measure, out), c.width) << c.text;
        EXPECT_EQ(out, c.out) << c.text;
    }
    // A negative width is rejected before the output is touched, unlike a width that is merely too
    // small, which empties it.
    std::string out = "kept";
    EXPECT_EQ(FitTextToWidth("abc", -1, measure, out), 0);
    EXPECT_EQ(out, "kept");

    EXPECT_TRUE(IsValidUtf8("plain \xC3\xA9 \xF0\x9F\x8E\xB5"));
    // In order: a lead byte standing alone, a two-byte sequence cut short, an overlong form of
    // "/", the surrogate U+D800, and a value above U+10FFFF.
    for (const char* bad : {"\xE9", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF5\x80\x80\x80"})
        EXPECT_FALSE(IsValidUtf8(bad)) << bad;
}
