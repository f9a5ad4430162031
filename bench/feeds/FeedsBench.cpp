// Reads one 5 MB feed of 2,000 items with the program's feed reader and with libexpat; both find the
// same items (title and the audio or video enclosure's address), checked before timing.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "podcasts/FeedParse.h"

namespace {

// Times two ways of turning the same in-memory feed into a list of title and address pairs. The
// feed is generated once and shared. One side builds a node list and reads episodes from it; the
// other collects the pairs in expat callbacks that pass their progress through an ExpatState. The
// feed reader's benchmark first compares both results and ends the program if they differ.
constexpr int kItems = 2000;

// The description text is 82 bytes repeated until it reaches 2,100, which takes 26 rounds and
// gives 2,132 bytes. Its entities make both readers decode text and not just skip over it.
std::string MakeFeed()
{
    std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<rss version=\"2.0\" xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\" "
        "xmlns:media=\"http://search.yahoo.com/mrss/\">\n<channel>\n<title>Bench Show</title>\n"
        "<link>http://127.0.0.1/show</link>\n<description>A show</description>\n"
        "<itunes:author>Someone</itunes:author>\n<itunes:image href=\"http://127.0.0.1/i.png\"/>\n";
    std::string para;
    while (para.size() < 2100)
        para += "Talk about things &amp; more things, with &quot;quotes&quot; and it&#8217;s long. ";
    // Holds an item without its description. The longest comes to about 380 bytes; snprintf would
    // cut off anything beyond 511, so keep the size in step with the format.
    char buf[512];
    for (int i = 0; i < kItems; ++i) {
        // The picture enclosure stands before the audio one on purpose of the check: a reader that
        // took the first enclosure regardless of type would return the wrong address.
        std::snprintf(
            buf, sizeof buf,
            "<item>\n<title>Episode %d &amp; guests</title>\n<link>http://127.0.0.1/e/%d</link>\n"
            "<guid isPermaLink=\"false\">guid-%d</guid>\n<pubDate>Mon, %02d Jan 2007 10:%02d:00 GMT</pubDate>\n"
            "<itunes:duration>00:%02d:00</itunes:duration>\n"
            "<enclosure url=\"http://127.0.0.1/p/%d.jpg\" length=\"100\" type=\"image/jpeg\"/>\n"
            "<enclosure url=\"http://127.0.0.1/m/%d.mp3\" length=\"%d\" type=\"audio/mpeg\"/>\n",
            i, i, i, 1 + i % 28, i % 60, i % 60, i, i, 1000000 + i);
        doc += buf;
        doc += "<description>" + para + "</description>\n</item>\n";
    }
    doc += "</channel>\n</rss>\n";
    return doc;
}

const std::string& Feed()
{
    static const std::string doc = MakeFeed();
    return doc;
}

using Items = std::vector<std::pair<std::string, std::string>>;

Items ParseOurs(const std::string& doc)
{
    net::CVXXMLNodeList list;
    std::string version;
    podcasts::ParseFeedDocument(doc, list, version);
    // The list is its own mutex and is held while the episodes are read from it. It is declared
    // before the lock, so it is unlocked before it is destroyed.
    std::lock_guard lock(list);
    Items out;
    for (auto& e : podcasts::ReadEpisodes(list))
        out.emplace_back(std::move(e.title), std::move(e.url));
    return out;
}

// Carries what the callbacks must remember between calls, as expat keeps no tree.
struct ExpatState {
    Items items;
    int depth = 0;
    bool inItem = false;
    bool inTitle = false;
    std::string title, url, text;
};

void XMLCALL OnStart(void* ud, const XML_Char* name, const XML_Char** atts)
{
    auto* st = static_cast<ExpatState*>(ud);
    if (!std::strcmp(name, "item")) {
        st->inItem = true;
        st->title.clear();
        // An empty address also means that no enclosure has been accepted yet, so it must be
        // cleared for each item.
        st->url.clear();
    } else if (st->inItem && !std::strcmp(name, "title")) {
        // Reached only inside an item, which keeps the channel's own title out of the results.
        st->inTitle = true;
        st->text.clear();
    } else if (st->inItem && !std::strcmp(name, "enclosure") && st->url.empty()) {
        const char* url = nullptr;
        const char* type = nullptr;
        // Expat passes attributes as name and value in turn, ended by a null name, hence the step
        // of two.
        for (int i = 0; atts[i]; i += 2) {
            if (!std::strcmp(atts[i], "url"))
                url = atts[i + 1];
            else if (!std::strcmp(atts[i], "type"))
                type = atts[i + 1];
        }
        // Compares the first five letters only, so audio/mpeg passes. A refused image/jpeg leaves
        // the address empty and the next enclosure gets its turn.
        if (url && type && (!std::strncmp(type, "audio", 5) || !std::strncmp(type, "video", 5)))
            st->url = url;
    }
}

void XMLCALL OnEnd(void* ud, const XML_Char* name)
{
    auto* st = static_cast<ExpatState*>(ud);
    if (!std::strcmp(name, "item")) {
        st->inItem = false;
        st->items.emplace_back(st->title, st->url);
    } else if (st->inTitle && !std::strcmp(name, "title")) {
        st->inTitle = false;
        st->title = st->text;
    }
}

// Expat may deliver one title in several pieces, for instance around &amp;, and without a
// terminating null, so the pieces are appended by length.
void XMLCALL OnChars(void* ud, const XML_Char* s, int len)
{
    auto* st = static_cast<ExpatState*>(ud);
    if (st->inTitle)
        st->text.append(s, static_cast<std::size_t>(len));
}

Items ParseExpat(const std::string& doc)
{
    ExpatState st;
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetUserData(p, &st);
    XML_SetElementHandler(p, OnStart, OnEnd);
    XML_SetCharacterDataHandler(p, OnChars);
    // The final 1 marks this buffer as the whole document, so an unfinished one is reported as an
    // error.
    if (XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1) != XML_STATUS_OK)
        std::fprintf(stderr, "expat: %s\n", XML_ErrorString(XML_GetErrorCode(p)));
    XML_ParserFree(p);
    return st.items;
}

void CheckSameItems()
{
    // The library may enter a benchmark several times while it settles the iteration count; the
    // comparison is needed once.
    static bool checked = false;
    if (checked)
        return;
    checked = true;
    const Items ours = ParseOurs(Feed());
    const Items theirs = ParseExpat(Feed());
    // The count is tested too, because two readers that both found nothing would otherwise agree.
    if (ours.size() != kItems || ours != theirs) {
        std::fprintf(stderr, "feeds bench: the readers disagree (%zu vs %zu items)\n", ours.size(), theirs.size());
        std::exit(1);
    }
    std::fprintf(stderr, "feeds bench: %zu bytes, %zu items found by both readers\n", Feed().size(), ours.size());
}

void BM_FeedReader(benchmark::State& state)
{
    CheckSameItems();
    for (auto _ : state)
        benchmark::DoNotOptimize(ParseOurs(Feed()).size());
    // Total bytes read over all iterations, from which the library works out the throughput.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Feed().size()));
}
BENCHMARK(BM_FeedReader)->Unit(benchmark::kMillisecond);

void BM_Expat(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ParseExpat(Feed()).size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Feed().size()));
}
BENCHMARK(BM_Expat)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
