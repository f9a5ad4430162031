/*
 * Cuts, cleans, parses and formats text byte by byte, without asking the locale. ShortenFileName,
 * GetFirstTextLine and, for valid UTF-8, FitTextToWidth take their cut points from Utf8CutLength,
 * so a character is not halved there. The number code is layered: FormatSize uses FormatInt64,
 * which uses FormatHex64 for its hex part, and ParseInt64 hands hex text to ParseHex64. The
 * string-returning wide and narrow conversions size a buffer for the text plus a terminator and
 * call the raw-buffer forms.
 */
#include "core/TextHelpers.h"

#include "platform/Paths.h"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace {

// Whether plain char is signed depends on the platform; the cast settles it, so 0xE9 is -23
// everywhere.
int8_t Signed(char c) { return static_cast<int8_t>(c); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The order of the tests matters: '/' is accepted before anything can refuse it, and the ban on
// ',' and ';' comes before the punctuation test that would let them through.
bool AllowedInName(unsigned char c, bool punctuation, bool lower, bool forbidCommaSemicolon)
{
    if (c == '/')
        return true;
    if (forbidCommaSemicolon && (c == ',' || c == ';'))
        return false;
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_')
        return true;
    if (lower && c >= 'a' && c <= 'z')
        return true;
    if (punctuation) {
        if (c == ' ' || c == '!' || c == ';' || c == '<' || c == '=' || c == '>')
            return true;
        // In ASCII '%' to '/' is one unbroken run, so a range test covers it once '*' is taken
        // out.
        if (c >= '%' && c <= '/' && c != '*')
            return true;
    }
    return false;
}

// "%2.2f" without the locale: two decimals, correctly rounded.
std::string Fixed2(double v)
{
    // The largest size FormatSize passes gives about 8.8e12, which is 16 characters with its
    // decimals, so the buffer has ample room.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    return std::string(buf, r.ptr);
}

// Integer quotient rounded up (the quotient plus 1 when the quotient times the divisor is below v).
int64_t DivRoundUp(int64_t v, int64_t d)
{
    int64_t q = v / d;
    // 1025 / 1024 is 1 and 1 * 1024 is below 1025, so the result is 2, while 1024 stays 1.
    // Negative values need no step, since the division already truncates towards zero.
    if (q * d < v)
        ++q;
    return q;
}

// A megabyte-style quotient: 0.01 is added when the quotient multiplied back is below v.
double Quotient(int64_t v, double d)
{
    double q = static_cast<double>(v) / d;
    // Dividing by 1048576.0, a power of two, loses nothing, so the product gives the value back
    // and nothing is added. Only a divisor such as 1000000.0 can round to a product below it.
    if (q * d < static_cast<double>(v))
        q += 0.01;
    return q;
}

}  // namespace

std::size_t Utf8CutLength(std::string_view text, std::size_t n)
{
    // Past this test n is a valid index, which the read of the byte at n below relies on.
    if (n >= text.size())
        return text.size();
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto continuation = [&](std::size_t i) { return (byte(i) & 0xC0) == 0x80; };
    // A sequence is at most 4 bytes: its lead byte is at most 3 before the cut.
    std::size_t p = n;
    // For the bytes 61 C3 A9 and n 2, p steps back from A9 to C3. That lead byte announces 2 bytes
    // but only 1 lies before the cut, so the result is 1. When n already starts a character, p
    // equals n and both outcomes are the same.
    while (p > 0 && n - p < 3 && continuation(p))
        --p;
    const unsigned char lead = byte(p);
    const std::size_t length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    // Only a sequence that runs past the cut goes; continuation bytes that belong to none are cut like any byte.
    return length > n - p ? p : n;
}

std::u16string Utf8OrLatin1ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::uint32_t cp = 0;
        std::size_t len = platform::Utf8CharAt(text, i, cp);
        // No sequence was decoded here, so the byte itself becomes the code unit and reading
        // resumes at the next byte.
        if (len == 0) {
            cp = static_cast<unsigned char>(text[i]);
            len = 1;
        }
        // Code points above the 16-bit range need a surrogate pair. U+1F600 less 0x10000 is
        // 0xF600; its upper bits 0x3D give D83D and its low ten bits 0x200 give DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

void AppendUtf8(std::string& out, std::uint32_t cp)
{
    // The ranges follow the number of payload bits: 7, 11, 16, then 21. U+20AC takes the
    // three-byte form E2 82 AC. The caller must pass a valid code point, as none is rejected.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void ShortenFileName(std::string& name, int n)
{
    if (n < 0)
        n = 0;
    const std::size_t max = static_cast<std::size_t>(n);
    if (name.size() <= max)
        return;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        name.resize(Utf8CutLength(name, max));
        return;
    }
    std::string ext = name.substr(dot);
    // Stopping at max - 1 leaves a byte for the front part: "ab.jpeg" with n 5 has a 5-byte
    // extension, which becomes ".jpe", and the name ends as "a.jpe".
    if (ext.size() >= max)
        ext.resize(max == 0 ? 0 : Utf8CutLength(ext, max - 1));
    // "holiday.txt" with n 8 keeps the 4-byte extension and 4 bytes of the front, giving
    // "holi.txt".
    const std::size_t head = Utf8CutLength(name, max - ext.size());
    name = name.substr(0, head) + ext;
}

int SanitizeFileName(std::string& text, bool allowPunctuation, bool allowLower, bool forbidCommaSemicolon)
{
    int replaced = 0;
    for (char& c : text) {
        // The test is per byte, so a two-byte UTF-8 letter turns into two '_' and counts twice.
        if (!AllowedInName(static_cast<unsigned char>(c), allowPunctuation, allowLower, forbidCommaSemicolon)) {
            c = '_';
            ++replaced;
        }
    }
    return replaced;
}

int ReplaceUnsafeChars(std::string_view source, std::string& out, char replacement)
{
    // Cleared before the source is read, so `source` must not be a view of `out`.
    out.clear();
    int found = 0;
    for (char c : source) {
        const bool unsafe =
            c == '&' || c == '%' || c == '<' || c == '>' || c == '#' || static_cast<unsigned char>(c) >= 0x80;
        if (!unsafe) {
            out.push_back(c);
            continue;
        }
        ++found;
        if (replacement != 0)
            out.push_back(replacement);
    }
    return found;
}

std::string BlankUnsafeChars(std::string_view source)
{
    std::string out;
    ReplaceUnsafeChars(source, out, ' ');
    return out;
}

int FindText(std::string_view needle, std::string_view text)
{
    // Handled apart because string_view::find would answer 0 for an empty needle.
    if (needle.empty())
        return static_cast<int>(text.size());
    const std::size_t pos = text.find(needle);
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

void ReplaceChar(std::string& text, char from, char to)
{
    for (char& c : text) {
        if (c == from)
            c = to;
    }
}

void RemoveChar(std::string& text, char c) { std::erase(text, c); }

void DeleteCharAt(std::string& text, int index)
{
    if (index >= 0 && static_cast<std::size_t>(index) < text.size())
        text.erase(static_cast<std::size_t>(index), 1);
}

void TrimTrailingBlanks(std::string& text)
{
    std::size_t n = text.size();
    // The unsigned comparison keeps bytes from 0x80 up; as signed values they would be below 33,
    // and a trailing accented letter would be eaten.
    while (n > 1 && static_cast<unsigned char>(text[n - 1]) <= 33)
        --n;
    text.resize(n);
}

int GetFirstTextLine(std::string_view text, std::string& out, int maxLength)
{
    const std::size_t max = maxLength > 0 ? static_cast<std::size_t>(maxLength) : 0;
    auto blank = [&](std::size_t i) { return text[i] == ' ' || text[i] == '\t'; };
    auto lineEnd = [&](std::size_t i) { return text[i] == '\r' || text[i] == '\n'; };

    out.clear();
    std::size_t p = 0;
    while (p < text.size() && blank(p))
        ++p;
    // Counts the skipped blanks too, so the result is an offset from the start of `text`.
    std::size_t consumed = p;
    while (p < text.size()) {
        const std::size_t start = p;
        while (p < text.size() && blank(p))
            ++p;
        const std::size_t begin = p;
        while (p < text.size() && !lineEnd(p))
            ++p;
        std::string_view line = text.substr(begin, p - begin);
        // The limit applies before the '!' are stripped: "!!abc" with a maximum of 3 is cut to
        // "!!a" and gives "a".
        out.assign(line.substr(0, Utf8CutLength(line, max)));
        // Swallows the whole run of line ends, so "\r\n" counts as one break and empty lines that
        // follow are consumed with this line.
        while (p < text.size() && lineEnd(p))
            ++p;
        out = StripLeadingBangs(out);
        consumed += p - start;
        // With "\n!!\nab\ncd" and a maximum of 2 or more, the first two lines come out empty, the
        // third gives "ab", and 7 is returned, the index of 'c'. If no line qualifies, `out` is
        // empty and the whole length is returned.
        if (!out.empty())
            break;
    }
    return static_cast<int>(consumed);
}

std::string StripLeadingBangs(std::string_view text)
{
    const std::size_t first = text.find_first_not_of('!');
    return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

std::string TrimChars(std::string_view text, std::string_view set)
{
    const std::size_t a = text.find_first_not_of(set);
    if (a == std::string_view::npos)
        return {};
    // A byte outside the set was found above, so this search succeeds too and b is at least a.
    const std::size_t b = text.find_last_not_of(set);
    return std::string(text.substr(a, b - a + 1));
}

void TrimRightCs(std::string& text)
{
    std::size_t n = text.size();
    while (n > 0 && IsAsciiSpace(text[n - 1]))
        --n;
    text.resize(n);
}

bool IsValidUtf8(std::string_view text) { return platform::Utf16Units(text).has_value(); }

int FitTextToWidth(std::string_view text, int maxWidth, const std::function<int(std::string_view)>& measure,
                   std::string& out)
{
    if (maxWidth < 0)
        return 0;
    // Checked once for the whole text: cuts at character starts leave a valid prefix valid.
    const bool utf8 = IsValidUtf8(text);
    std::size_t n = text.size();
    int width = measure(text.substr(0, n));
    while (width > maxWidth && n > 0) {
        // Each pass drops at least one byte, so the loop ends at the latest with empty text, whose
        // measured width is then returned even if it is above the maximum.
        --n;
        if (utf8)
            n = Utf8CutLength(text, n);
        width = measure(text.substr(0, n));
    }
    out.assign(text.substr(0, n));
    return width;
}

int64_t ParseInt64(std::string_view text, bool allowHex)
{
    if (text.empty())
        return 0;
    // The prefix must be lower case and at the very start: " 0x10" and "0X10" are read as decimal,
    // stop at the 'x' and give 0.
    if (allowHex && text.starts_with("0x"))
        return static_cast<int64_t>(ParseHex64(text.substr(2)));
    std::size_t i = 0;
    // As signed values, bytes from 0x80 up are negative and so are skipped together with blanks
    // and controls.
    while (i < text.size() && Signed(text[i]) <= 32)
        ++i;
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    // Unsigned arithmetic makes overflow wrap instead of being undefined, and 0 - value negates
    // modulo 2^64, so the smallest int64_t is read correctly as well.
    uint64_t value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i)
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    if (negative)
        value = 0 - value;
    return static_cast<int64_t>(value);
}

uint64_t ParseHex64(std::string_view text)
{
    uint64_t value = 0;
    for (char c : text) {
        const int h = HexValue(c);
        if (h < 0)
            break;
        // Beyond 16 digits the earliest ones are shifted out and the last 16 remain.
        value = (value << 4) | static_cast<uint64_t>(h);
    }
    return value;
}

uint32_t ParseHex(std::string_view text) { return static_cast<uint32_t>(ParseHex64(text)); }

std::string FormatInt64(int64_t value, int mode, bool withHex)
{
    const uint64_t bits = static_cast<uint64_t>(value);
    // Negated as unsigned because the smallest int64_t has no positive counterpart.
    const uint64_t magnitude = value < 0 ? 0 - bits : bits;
    std::string digits = std::to_string(magnitude);
    std::string out = value < 0 ? "-" : "";
    // 19 is the digit count of the largest int64_t. The sign is not part of the padding, so -42
    // becomes '-', seventeen zeros and 42.
    if (mode == 1 && digits.size() < 19)
        out.append(19 - digits.size(), '0');
    out += digits;
    if (withHex)
        out += " (" + FormatHex64(bits, mode) + " Hex)";
    return out;
}

std::string FormatHex64(uint64_t value, int mode)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out(16, '0');
    // Filled from the right, lowest four bits first; the untouched case is already '0'.
    for (int i = 15; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
        value >>= 4;
    }
    if (mode == 1)
        return out;
    const std::size_t first = out.find_first_not_of('0');
    return first == std::string::npos ? "0" : out.substr(first);
}

std::string FormatSize(int64_t v, int style)
{
    switch (style) {
    case 1: {
        std::string text = FormatInt64(v, 0, false);
        // A ',' before every third character from the right while one character remains in front
        // (a minus sign counts).
        for (std::size_t pos = text.size(); pos > 3;) {
            // An insertion leaves the positions in front of it unchanged, so pos stays right:
            // 1234567 gets commas at 4 and then 1.
            pos -= 3;
            text.insert(pos, 1, ',');
        }
        return text;
    }
    case 2:
        if (v < 1024)
            return FormatInt64(v, 0, false) + " bytes";
        // 5000 is 4.88 units and shows as "5 Kb". From 10240 on megabytes are used, where the
        // first value shows as "0.01 Mb".
        if (v < 10240)
            return std::to_string(DivRoundUp(v, 1024)) + " Kb";
        return Fixed2(Quotient(v, 1048576.0)) + " Mb";
    case 3:
        if (v < 10240)
            return std::to_string(DivRoundUp(v, 1000)) + " Kb";
        if (v < 1048576)
            return Fixed2(Quotient(v, 1000000.0)) + " Mb";
        {
            double gb = static_cast<double>(v) / 1000000.0 / 1000.0;
            if (gb == 0.0)
                gb = 0.1;
            return Fixed2(gb) + " GB";
        }
    default:
        if (v < 10240)
            return std::to_string(DivRoundUp(v, 1024)) + " Kb";
        return Fixed2(Quotient(v, 1048576.0)) + " Mb";
    }
}

bool NarrowToWide(std::string_view text, char16_t* out, std::size_t outUnits)
{
    if (outUnits == 0)
        return false;
    if (text.size() + 1 > outUnits) {
        out[0] = 0;
        return false;
    }
    std::size_t i = 0;
    // The step through int16_t extends the sign: 0xE9 becomes 0xFFE9, where a direct unsigned
    // widening would give 0x00E9.
    for (char c : text)
        out[i++] = static_cast<char16_t>(static_cast<uint16_t>(static_cast<int16_t>(Signed(c))));
    out[i] = 0;
    return true;
}

std::u16string NarrowToWide(std::string_view text)
{
    // The extra unit holds the terminator the raw form writes; pop_back then drops it.
    std::u16string out(text.size() + 1, u'\0');
    NarrowToWide(text, out.data(), out.size());
    out.pop_back();
    return out;
}

int WideToNarrow(std::u16string_view text, char* out, int maxCount, bool highByte)
{
    int copied = 0;
    for (char16_t unit : text) {
        if (unit == 0)
            break;
        // A negative maximum never stops the copy, so `out` must then hold the whole text plus the
        // terminator.
        if (maxCount >= 0 && copied == maxCount)
            break;
        const uint16_t u = static_cast<uint16_t>(unit);
        // With `highByte`, 0x0041 writes a 0 byte and copying goes on, since only a whole 0 unit
        // ends it.
        out[copied++] = static_cast<char>(highByte ? (u >> 8) : (u & 0xFF));
    }
    out[copied] = '\0';
    return copied;
}

std::string WideToNarrow(std::u16string_view text, bool highByte)
{
    std::string out(text.size() + 1, '\0');
    out.resize(static_cast<std::size_t>(WideToNarrow(text, out.data(), -1, highByte)));
    return out;
}
