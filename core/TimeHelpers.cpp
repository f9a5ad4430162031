/*
 * Converts between seconds and clock texts; parsing checks the eight-byte layout before it reads
 * any number, so the two-digit helper can index without checks.
 */
#include "core/TimeHelpers.h"

#include <cstdio>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int Digits2(std::string_view t, std::size_t at) { return (t[at] - '0') * 10 + (t[at + 1] - '0'); }

// The decimal digits from `at` up to the first other byte.
int NumberAt(std::string_view t, std::size_t at)
{
    // Unsigned, so a long digit run wraps modulo 2^32 instead of overflowing a signed int; no
    // digit at `at` gives 0.
    uint32_t value = 0;
    for (std::size_t i = at; i < t.size() && IsDigit(t[i]); ++i)
        value = value * 10 + static_cast<uint32_t>(t[i] - '0');
    return static_cast<int>(value);
}

}  // namespace

int64_t ParseTimeText(std::string_view text, int* fraction)
{
    if (text.size() < 8)
        return 0;
    for (std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u}) {
        if (!IsDigit(text[i]))
            return 0;
    }
    if (text[2] != ':' || text[5] != ':')
        return 0;
    if (fraction) {
        if (text.size() > 8 && text[8] == '.')
            *fraction = NumberAt(text, 9);
        else if (text.size() >= 11)
            *fraction = NumberAt(text, 10);
        else
            *fraction = 0;
    }
    // "01:02:03" gives 3600 + 120 + 3 = 3723. Minutes and seconds above 59 are accepted:
    // "00:75:00" gives 4500.
    return int64_t{Digits2(text, 0)} * 3600 + Digits2(text, 3) * 60 + Digits2(text, 6);
}

std::string FormatTimeText(int seconds, int fraction)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%2.2i:%2.2i:%2.2i .%i", seconds / 3600, seconds % 3600 / 60, seconds % 60,
                  fraction);
    return buf;
}
