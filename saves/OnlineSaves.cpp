/*
 * Turns byte counts, title ids and server numbers into display texts and plain values. The
 * functions keep no state between calls; the three region functions read the same two id
 * characters through shared helpers that tolerate short ids.
 */
#include "saves/OnlineSaves.h"

#include <charconv>
#include <climits>
#include <cerrno>
#include <cstdlib>

namespace saves {

std::string SaveSizeText(std::int64_t bytes)
{
    if (bytes < 10240) {
        // Rounds up: 1 byte gives "1 Kb", 10239 gives 9 + 1 = "10 Kb".
        const std::int64_t kb = bytes / 1024 + (bytes % 1024 ? 1 : 0);
        return std::to_string(bytes < 0 ? 0 : kb) + " Kb";
    }
    float mb = static_cast<float>(static_cast<double>(bytes) / 1048576.0);
    // Only the narrowing to float can lose size here. 16777217 bytes narrows to exactly 16.0,
    // which is below the real size, so the text becomes "16.01Mb"; 16777216 stays "16.00Mb".
    if (static_cast<double>(mb) * 1048576.0 < static_cast<double>(bytes))
        mb += 0.01f;
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(mb), std::chars_format::fixed, 2);
    return std::string(buf, r.ptr) + "Mb";
}

namespace {
// Positions past the end read as NUL, so callers may test ids of any length.
char At(std::string_view id, std::size_t i) { return i < id.size() ? id[i] : '\0'; }
bool Pair(std::string_view id, const char* two) { return At(id, 2) == two[0] && At(id, 3) == two[1]; }
}  // namespace

std::string RegionLabel(std::string_view id)
{
    if (id.size() < 3)
        return "??";
    if (Pair(id, "US"))
        return "USA";
    if (Pair(id, "ES"))
        return "Europe";
    if (At(id, 2) == 'J')
        return "Japan";
    if (Pair(id, "AS"))
        return "Asia (JAP region disc)";
    if (Pair(id, "ET") || Pair(id, "MJ"))
        return "China (JAP region disc)";
    if (Pair(id, "KS"))
        return "Korea (JAP region disc)";
    return "??";
}

std::string RegionSuffix(std::string_view id)
{
    if (Pair(id, "US"))
        return " (US)";
    if (Pair(id, "ES"))
        return " (EUR)";
    if (At(id, 2) == 'J')
        return " (JAP)";
    return {};
}

// The Asian, Chinese and Korean pairs that RegionLabel names fall under 3 here, as do short ids.
int RegionIndex(std::string_view id)
{
    if (Pair(id, "US"))
        return 0;
    if (Pair(id, "ES"))
        return 1;
    if (At(id, 2) == 'J')
        return 2;
    return 3;
}

int ParseAnswerInt(std::string_view text)
{
    // strtoll needs a terminated string, which a view does not guarantee.
    const std::string s(text);
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    if (end == s.c_str())
        return 0;
    // strtoll saturates on overflow, so these clamps cover numbers too long even for long long.
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

std::string LetterRowText(char letter, int count)
{
    const bool digit = letter >= '0' && letter <= '9';
    return std::string(1, letter) + (digit ? "  (" : " (") + std::to_string(count) + ")";
}

// Expects 0 to 35: 25 gives 'Z', 26 gives '0'.
char LetterAt(int index) { return index < 26 ? static_cast<char>('A' + index) : static_cast<char>('0' + index - 26); }

}  // namespace saves
