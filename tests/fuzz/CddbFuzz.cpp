// libFuzzer target for the CD database's answers. Input: a track-count byte, then answer lines. Every line goes
// through the match and entry-line readers and the cut of an over-long line, all lines through the entry reader.
// The texts handed on must be valid UTF-8 without control bytes, with no more titles than tracks; a cut line is
// a head of the line, valid UTF-8 when the line was, and never ends on half an escape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cdrip/Cddb.h"
#include "core/TextHelpers.h"

using namespace cdrip;

namespace {

void Check(const std::string& text)
{
    if (!IsValidUtf8(text))
        std::abort();
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int tracks = data[0] % 100;
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= body.size()) {
        const size_t nl = body.find('\n', start);
        const size_t end = nl == std::string::npos ? body.size() : nl;
        lines.push_back(body.substr(start, end - start));
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    for (const std::string& line : lines) {
        const std::string cut = CutCddbLine(line.substr(0, 4096));
        if (line.compare(0, cut.size(), cut) != 0 || (IsValidUtf8(line) && !IsValidUtf8(cut)))
            std::abort();
        if (UnescapeXmcd(cut + "n").back() != 'n')
            std::abort();
        CddbMatch m;
        m.Parse(line);
        Check(CddbText(m.m_csTitle));
        const std::string category = CleanCategory(m.m_csCategory);
        for (char c : category)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
                std::abort();
        CddbSite site;
        site.Parse(line);
        if (!site.m_csProtocol.empty() && site.m_csProtocol != "cddbp" && site.m_csProtocol != "http")
            std::abort();
    }
    const CddbEntry e = ParseXmcd(lines, tracks);
    if (e.titles.size() > static_cast<size_t>(tracks))
        std::abort();
    for (const std::string* t : {&e.artist, &e.album, &e.genre, &e.year})
        Check(*t);
    for (const std::string& t : e.titles)
        Check(t);
    return 0;
}
