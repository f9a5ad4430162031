// Parses one 10 MB online-saves answer with CVXXML and with libexpat; both build the same nodes
// (a node per container, each child element's decoded text as a named attribute).
#include <benchmark/benchmark.h>
#include <expat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "net/ServerSettings.h"
#include "net/VXXML.h"
#include "net/XMLRequest.h"

using namespace net;

namespace {

// The item element names the program registers on the main request object ("<name>" -> "name"), for expat.
const std::vector<std::string>& ItemNames()
{
    // Built once, on the first call, and handed out by reference afterwards, so registering the
    // tags costs nothing in a timed loop that runs after an earlier call.
    static const std::vector<std::string> names = [] {
        CXMLRequest x;
        CServerSettings::RegisterTags(x);
        std::vector<std::string> out;
        // The size check comes first, so front() and back() never see an empty string and a bare
        // "<>" is dropped. "<name>" has 6 characters, and substr(1, 4) leaves "name".
        for (const CVXXMLTag& t : x.GetTags())
            if (t.type == XMLTAG_TEXT && t.text.size() > 2 && t.text.front() == '<' && t.text.back() == '>')
                out.push_back(t.text.substr(1, t.text.size() - 2));
        return out;
    }();
    return names;
}

// One save per container, one element per line, as the server writes them.
std::string MakeAnswer(std::size_t bytes)
{
    std::string doc = "<result>\n";
    char buf[1024];
    // Whole saves are appended until the size is reached, so the text overshoots by less than one
    // save plus the closing tag and is never cut inside an element.
    for (int i = 0; doc.size() < bytes; ++i) {
        // The values depend on i alone, so each run parses the same bytes. For i = 100 the rating
        // is 4, the votes 3, the file size 1100, the title RMGE00 and the day 17. The name and
        // description carry entities, so both parsers have to decode text and not just copy it;
        // "%%" prints a single percent sign.
        std::snprintf(buf, sizeof buf,
                      "<save>\n<author>player%d</author>\n<rating>%d</rating>\n<votes>%d</votes>\n"
                      "<save_filesize>%d</save_filesize>\n<name>Save number %d &amp; friends</name>\n"
                      "<game_title_id>RMGE%02d</game_title_id>\n<posted>2008-10-%02d</posted>\n"
                      "<url>http://127.0.0.1/saves/detail.asp?id=%d</url>\n<save_id>%d</save_id>\n"
                      "<png>http://127.0.0.1/png/%d.png</png>\n"
                      "<description>All stars collected, 120 &quot;power moons&quot; &lt;100%%&gt;</description>\n"
                      "</save>\n",
                      i, i % 6, i % 97, 1000 + i, i, i % 100, 1 + i % 28, i, i, i);
        doc += buf;
    }
    doc += "</result>\n";
    return doc;
}

// Both parsers read this one string. Callers fetch it before their clock starts, which keeps the
// generation out of the measurements.
const std::string& Answer()
{
    static const std::string doc = MakeAnswer(10 * 1024 * 1024);
    return doc;
}

// libexpat building the same nodes.
struct ExpatNode {
    std::string name;
    // Index into ExpatState::nodes, or -1 for a container with no open container around it. An
    // index stays valid when the vector grows, where a pointer would not.
    int parent;
    std::vector<std::pair<std::string, std::string>> attrs;
};
// The user data the three expat callbacks share during one parse. The stack holds the indices of
// the containers still open, innermost last; text collects the item being read and counts only
// while inText is set.
struct ExpatState {
    std::vector<ExpatNode> nodes;
    std::vector<int> stack;
    std::string text;
    bool inText = false;
};

// The "result" root is not among these, so it makes no node and each save gets parent -1.
bool IsContainer(const char* n)
{
    return !std::strcmp(n, "save") || !std::strcmp(n, "folder") || !std::strcmp(n, "file");
}
bool IsItem(const char* n)
{
    const std::vector<std::string>& names = ItemNames();
    return std::find(names.begin(), names.end(), n) != names.end();
}

void XMLCALL OnStart(void* ud, const XML_Char* name, const XML_Char**)
{
    auto* st = static_cast<ExpatState*>(ud);
    if (IsContainer(name)) {
        // The parent is read from the stack before the new node's own index goes on it. The first
        // save becomes node 0 with parent -1 and the stack holds {0}; once it has closed, the
        // second becomes node 1, again with parent -1.
        st->nodes.push_back({name, st->stack.empty() ? -1 : st->stack.back(), {}});
        st->stack.push_back(static_cast<int>(st->nodes.size()) - 1);
    } else if (IsItem(name)) {
        st->inText = true;
        st->text.clear();
    }
}

// Expat reports balanced tags, so each pop here matches the push OnStart made for the same
// container. An item's text is stored on the innermost open container, and is dropped when none is
// open.
void XMLCALL OnEnd(void* ud, const XML_Char* name)
{
    auto* st = static_cast<ExpatState*>(ud);
    if (IsContainer(name)) {
        if (!st->stack.empty())
            st->stack.pop_back();
    } else if (st->inText) {
        st->inText = false;
        if (!st->stack.empty()) {
            auto& attrs = st->nodes[static_cast<std::size_t>(st->stack.back())].attrs;
            // A repeated name replaces the earlier value: the old pair is erased and the new one
            // goes to the end, so names stay unique within a node and the last value wins.
            auto it = std::find_if(attrs.begin(), attrs.end(), [&](const auto& a) { return a.first == name; });
            if (it != attrs.end())
                attrs.erase(it);
            attrs.emplace_back(name, st->text);
        }
    }
}

// Expat may deliver one text in several pieces, for instance around an entity such as &amp;, so
// the pieces are appended. They are not null-terminated, hence the length. Line breaks between
// elements arrive while inText is false and are ignored.
void XMLCALL OnChars(void* ud, const XML_Char* s, int len)
{
    auto* st = static_cast<ExpatState*>(ud);
    if (st->inText)
        st->text.append(s, static_cast<std::size_t>(len));
}

// Parser and state are new for each call, so their setup and release are part of the measured
// time. The handlers run inside XML_Parse, so the state on the stack outlives every use of it.
std::size_t ParseExpat(const std::string& doc)
{
    ExpatState st;
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetUserData(p, &st);
    XML_SetElementHandler(p, OnStart, OnEnd);
    XML_SetCharacterDataHandler(p, OnChars);
    // The final 1 marks the buffer as the whole document, which makes expat report an unclosed
    // element as an error. The length must fit an int, as about 10 MB does. The error code has to
    // be read before the parser is freed.
    if (XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1) != XML_STATUS_OK)
        std::fprintf(stderr, "expat: %s\n", XML_ErrorString(XML_GetErrorCode(p)));
    XML_ParserFree(p);
    return st.nodes.size();
}

// Unlike ParseExpat this works on an object the caller keeps, so the tags are registered once and
// not once per parse. A failure is only printed; the count is returned either way.
std::size_t ParseOurs(CVXXML& x, const std::string& doc)
{
    if (x.ParseDocument(doc) != kParseOk)
        std::fprintf(stderr, "CVXXML failed\n");
    return static_cast<std::size_t>(x.GetNodeList()->GetCount());
}

void BM_CVXXML(benchmark::State& state)
{
    const std::string& doc = Answer();
    CXMLRequest x;
    CServerSettings::RegisterTags(x);
    for (auto _ : state)
        benchmark::DoNotOptimize(ParseOurs(x, doc));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_CVXXML)->Unit(benchmark::kMillisecond);

void BM_Expat(benchmark::State& state)
{
    const std::string& doc = Answer();
    // Called only to fill the static list now; otherwise the first item element inside the timed
    // loop would pay for it.
    ItemNames();
    for (auto _ : state)
        benchmark::DoNotOptimize(ParseExpat(doc));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_Expat)->Unit(benchmark::kMillisecond);

// Takes the shortest of seven runs, since other load on the machine can only lengthen a run. It
// also hides one-time costs of the first run.
template <class F>
double BestMs(F f)
{
    double best = 1e300;
    for (int i = 0; i < 7; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const std::string& doc = Answer();
    CXMLRequest x;
    CServerSettings::RegisterTags(x);
    std::size_t ours = 0, theirs = 0;
    // Each lambda also stores its node count, so the line printed below shows whether both parsers
    // built equally many nodes.
    const double a = BestMs([&] { ours = ParseOurs(x, doc); });
    const double b = BestMs([&] { theirs = ParseExpat(doc); });
    // The ratio is expat's time over CVXXML's: 20 ms against 50 ms prints 2.50, and a value above
    // 1 means CVXXML was faster.
    std::printf(
        "markup: %.1f MB answer, %zu nodes (expat %zu); CVXXML %.1f ms, expat %.1f ms, "
        "expat/CVXXML = %.2f\n",
        static_cast<double>(doc.size()) / (1024.0 * 1024.0), ours, theirs, a, b, b / a);
    benchmark::Shutdown();
    return 0;
}
