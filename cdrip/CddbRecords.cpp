// The CD database's records and the texts of its answers: no network here.
#include "cdrip/Cddb.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "core/TextHelpers.h"

namespace cdrip {

namespace {

// ASCII letters only, whatever the locale; bytes of UTF-8 characters pass unchanged.
std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Splits off the next blank-separated word of `s` from `pos`.
std::string NextWord(const std::string& s, size_t& pos)
{
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t'))
        ++pos;
    const size_t start = pos;
    // A line end stops the word but is not passed over as a blank is, so further calls return
    // empty words and a second line is never read as fields.
    while (pos < s.size() && s[pos] != ' ' && s[pos] != '\t' && s[pos] != '\r' && s[pos] != '\n')
        ++pos;
    return s.substr(start, pos - start);
}

}  // namespace

// ---- records ---------------------------------------------------------------------------------------------

void CddbSite::Reset()
{
    m_csHost.clear();
    m_csProtocol.clear();
    m_csPort.clear();
    // Unlike the other fields the address has a placeholder instead of being empty.
    m_csAddress = "-";
    m_csLatitude.clear();
    m_csLongitude.clear();
    m_csDescription.clear();
}

// Fields are stored as they are met. A line that ends early returns 0 with its leading fields set
// and the rest as Reset left them; the former contents are lost either way.
int CddbSite::Parse(const std::string& input)
{
    Reset();
    const std::string line = TrimChars(input);
    size_t pos = 0;
    std::string word = NextWord(line, pos);
    if (word.empty())
        return 0;
    m_csHost = word;
    word = NextWord(line, pos);
    if (word.empty())
        return 0;
    const std::string proto = Lower(word);
    // An unknown protocol does not stop the parsing: the field stays empty, ProtocolCode gives -1,
    // and the result can still be 1.
    if (proto == "cddbp" || proto == "http")
        m_csProtocol = proto;
    word = NextWord(line, pos);
    if (word.empty())
        return 0;
    // strtol takes the leading digits, so "8880x" counts as 8880. A word without a number, zero or
    // a negative one leaves the port empty, which Port() reads as 0.
    const long port = std::strtol(word.c_str(), nullptr, 10);
    m_csPort = port > 0 ? std::to_string(port) : std::string();
    word = NextWord(line, pos);
    if (word.empty())
        return 0;
    m_csAddress = word;
    word = NextWord(line, pos);
    if (word.empty())
        return 0;
    m_csLatitude = word;
    word = NextWord(line, pos);
    if (word.empty())
        return 0;
    m_csLongitude = word;
    std::string rest = line.substr(std::min(pos, line.size()));
    // Without a line end find_first_of gives npos, and substr then keeps the whole rest.
    rest = rest.substr(0, rest.find_first_of("\r\n"));
    m_csDescription = TrimChars(rest);
    return m_csDescription.empty() ? 0 : 1;
}

int CddbSite::ProtocolCode() const
{
    // Lowered again because the field is public and can be set without Parse.
    const std::string p = Lower(m_csProtocol);
    return p == "cddbp" ? 1 : p == "http" ? 2 : -1;
}

int CddbSite::Port() const { return static_cast<int>(std::strtol(m_csPort.c_str(), nullptr, 10)); }

// The fields are filled even when the result is false, so the caller has to look at the result
// before using them.
bool CddbMatch::Parse(const std::string& line)
{
    size_t pos = 0;
    m_csCategory = NextWord(line, pos);
    const std::string id = NextWord(line, pos);
    char* end = nullptr;
    const unsigned long v = std::strtoul(id.c_str(), &end, 16);
    m_dwDiscId = static_cast<uint32_t>(v);
    m_csTitle = TrimChars(line.substr(std::min(pos, line.size())));
    // The number must take up the whole word: "12g4" stops at the g and is refused. The empty word
    // needs its own test, as its end pointer also stands on a zero byte. Where long has 64 bits,
    // the last test refuses ids of more than 32 bits, such as "123456789".
    return !id.empty() && end && *end == 0 && v <= 0xFFFFFFFFul;
}

std::string HttpStatusText(int status)
{
    switch (status) {
    case 200:
        return "200 OK";
    case 201:
        return "201 Created";
    case 202:
        return "202 Accepted";
    case 204:
        return "204 No Content";
    case 300:
        return "300 Multiple Choices";
    case 301:
        return "301 Moved Permanently";
    case 302:
        return "302 Moved Temporarily";
    case 304:
        return "304 Not Modified";
    case 400:
        return "400 Bad Request";
    case 401:
        return "401 Unauthorized";
    case 403:
        return "403 Forbidden";
    case 404:
        return "404 Not Found";
    case 500:
        return "500 Internal Server Error";
    case 501:
        return "501 Not Implemented";
    case 502:
        return "502 Bad Gateway";
    case 503:
        return "503 Service Unavailable";
    default:
        return "HTTP err: " + std::to_string(status);
    }
}

std::string CddbResultText(int code)
{
    // The low 16 bits hold the code and the high ones an HTTP status, if there is one. 404 arrives
    // as (404 << 16) | 603 = 26477147; the mask gives 603 and the shift below gives 404 back.
    switch (code & 0xFFFF) {
    case 0:
        return "General send/recieve error, timed out.";
    case 202:
        return "No match found";
    case 401:
        return "Specified CDDB entry not found | No site information available.";
    case 402:
        return "Server error";
    case 403:
        return "Database entry is corrupt";
    case 409:
        return "No handshake";
    case 431:
        return "Handshake not successful, closing connection";
    case 432:
        return "No connections allowed: permission denied";
    case 433:
        return "No connections allowed: X users allowed, Y currently active";
    case 434:
        return "No connections allowed: system load too high";
    case 501:
        return "Illegal protocol level.";
    case 502:
        return "Protocol level already cur_level.";
    case 600:
        return "Create socket fail";
    case 601:
        return "Remote server not found.";
    case 602:
        return "Failed to connect to server!";
    case 603:
        // Made unsigned before the shift, so a set top bit does not turn the status negative.
        return "HTTP error: " + HttpStatusText(static_cast<int>(static_cast<uint32_t>(code) >> 16)) +
               "\nCheck your proxy settings!";
    default:
        return "Uknown error";
    }
}

void SetDefaultCddbSite(CddbSite& site)
{
    const char* env = std::getenv("ZELVORA_CDDB_SITE");
    // A variable that is set but empty counts as not set.
    site.Parse(env && *env ? env : kDefaultCddbSiteLine);
}

// Nothing is repaired: one other character, even a blank, empties the whole category. "rock"
// passes, "rock&x" gives "".
std::string CleanCategory(const std::string& category)
{
    if (category.empty())
        return {};
    for (char c : category)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return {};
    return category;
}

std::string CddbText(const std::string& raw)
{
    std::string out;
    // Decided for the text as a whole: a single invalid byte makes every byte of it Latin-1.
    if (IsValidUtf8(raw)) {
        out = raw;
    } else {
        for (char ch : raw) {
            const auto c = static_cast<unsigned char>(ch);
            if (c < 0x80) {
                out += ch;
            } else {
                // Latin-1 bytes from 0x80 up are the code points of the same number and take two
                // bytes in UTF-8: 0xE9 becomes 0xC3 0xA9.
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
    }
    // Newlines and tabs that UnescapeXmcd produced become blanks here too. The cast matters where
    // char is signed: bytes of UTF-8 characters would be negative and pass for control bytes.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return out;
}

std::string CutCddbLine(std::string head)
{
    // A character whose bytes run past the cut goes whole.
    size_t lead = head.size();
    // Steps back over at most three continuation bytes, the most a character can have, so that
    // head[lead - 1] is the byte that should begin the last character.
    while (lead > 0 && head.size() - lead < 3 && (static_cast<unsigned char>(head[lead - 1]) & 0xC0) == 0x80)
        --lead;
    if (lead > 0) {
        const auto c = static_cast<unsigned char>(head[lead - 1]);
        const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // A head of 4096 bytes ending in 0xE2 0x82 has its lead byte at 4094; three bytes from
        // there would need 4097, so both go. A character that is complete passes the test and
        // stays.
        if (c >= 0xC0 && lead - 1 + length > head.size())
            head.erase(lead - 1);
    }
    // Counted after the cut above, which can bring a backslash to the end. Backslashes pair up as
    // escapes, so an odd count means that the last one has lost its partner: of three, the first
    // two stay.
    size_t backslashes = 0;
    while (backslashes < head.size() && head[head.size() - 1 - backslashes] == '\\')
        ++backslashes;
    if (backslashes % 2 == 1)
        head.pop_back();
    return head;
}

std::string UnescapeXmcd(const std::string& value)
{
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has no partner and is copied as it is.
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[i + 1];
            const char meant = next == 'n' ? '\n' : next == 't' ? '\t' : next == '\\' ? '\\' : 0;
            if (meant) {
                out += meant;
                // Both characters of the escape are used up, so the second backslash of a pair
                // cannot begin another escape: two backslashes and an n give one backslash and an
                // n, not a newline.
                ++i;
                continue;
            }
        }
        out += value[i];
    }
    return out;
}

CddbEntry ParseXmcd(const std::vector<std::string>& lines, int tracks)
{
    std::string dtitle, dyear, dgenre;
    std::vector<std::string> titles(static_cast<size_t>(std::max(0, tracks)));
    // Kept apart from the texts, because a title can be given and yet be empty.
    std::vector<bool> seen(titles.size(), false);
    for (const std::string& line : lines) {
        if (line.empty() || line[0] == '#')
            continue;
        // Split at the first sign only, so a value may hold further ones.
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        // Keys that repeat continue the value; escapes are translated once it is whole.
        if (key == "DTITLE") {
            dtitle += value;
        } else if (key == "DYEAR") {
            dyear += value;
        } else if (key == "DGENRE") {
            dgenre += value;
        } else if (key.rfind("TTITLE", 0) == 0 && key.size() > 6 &&
                   std::all_of(key.begin() + 6, key.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                   key.size() <= 9) {
            // The key has one to three digits here, so atoi cannot overflow. Numbers count from 0:
            // TTITLE0 is the first track, and those from `tracks` up are dropped.
            const int n = std::atoi(key.c_str() + 6);
            if (n >= 0 && n < tracks) {
                titles[static_cast<size_t>(n)] += value;
                seen[static_cast<size_t>(n)] = true;
            }
        }
    }
    CddbEntry entry;
    // Unescaping and the UTF-8 test work on the joined value, so an escape or a character split
    // between two lines is whole again.
    dtitle = CddbText(UnescapeXmcd(dtitle));
    const size_t sep = dtitle.find(" / ");
    // Only the first separator counts: "A / B / C" is artist "A" and album "B / C". Without one,
    // the text serves as both.
    if (sep == std::string::npos) {
        entry.artist = entry.album = TrimChars(dtitle, " ");
    } else {
        entry.artist = TrimChars(dtitle.substr(0, sep), " ");
        entry.album = TrimChars(dtitle.substr(sep + 3), " ");
    }
    entry.year = TrimChars(CddbText(UnescapeXmcd(dyear)), " ");
    entry.genre = TrimChars(CddbText(UnescapeXmcd(dgenre)), " ");
    // Titles run up to the last one given; those missing before it stay empty.
    size_t last = 0;
    // With five tracks and only TTITLE0 and TTITLE2 given, `last` becomes 3: three titles, the
    // middle one empty.
    for (size_t i = 0; i < seen.size(); ++i)
        if (seen[i])
            last = i + 1;
    for (size_t i = 0; i < last; ++i)
        entry.titles.push_back(CddbText(UnescapeXmcd(titles[i])));
    return entry;
}

}  // namespace cdrip
