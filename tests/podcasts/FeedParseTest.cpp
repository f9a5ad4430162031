// Feed documents in the shapes real feeds take, dates, text cuts, the directory text and episode names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "net/HttpDownloader.h"
#include "net/XMLRequest.h"
#include "podcasts/Directory.h"
#include "podcasts/EpisodeFiles.h"
#include "podcasts/FeedParse.h"

using namespace podcasts;

namespace {

// Results of one run through the parser, kept stage by stage. `request` is what the text parser
// returned and `status` is the verdict on the parsed document, so a test can tell text that would
// not parse from text that parsed but is no acceptable feed.
struct Parsed {
    int request = 0;
    int status = 0;
    ChannelInfo channel;
    std::vector<EpisodeData> episodes;
};

// Runs the reading steps in the order they depend on each other: parsing fills `doc` and
// `version`, the verdict uses both, and the two readers then walk the same node list. Nothing
// stops early, so the channel and episodes are read even after a failed parse or a bad verdict.
// Callers therefore compare `request` and `status` before they give weight to the rest.
Parsed ParseText(const std::string& text)
{
    Parsed p;
    net::CVXXMLNodeList doc;
    std::string version;
    // Parsing comes before the lock below is taken; only the reading steps run under it.
    p.request = ParseFeedDocument(text, doc, version);
    // The node list is its own mutex. The lock is declared after `doc`, so it is released before
    // the list is destroyed when the function returns.
    std::lock_guard lock(doc);
    p.status = JudgeFeedDocument(doc, version);
    ReadChannelInfo(doc, p.channel);
    p.episodes = ReadEpisodes(doc);
    return p;
}

// Loads a file from the test data folder. The source root comes from the environment, with the
// current directory as the fallback, so a run from elsewhere needs `ZV_SOURCE_DIR` set. A file
// that cannot be opened raises no error here: it yields an empty string, which is why several
// tests assert that the text is not empty.
std::string ReadFixture(const char* name)
{
    const char* src = std::getenv("ZV_SOURCE_DIR");
    // Binary mode keeps the bytes as stored. Fixtures with CR LF line ends or Latin-1 characters
    // would otherwise depend on the platform's text translation.
    std::ifstream in(std::filesystem::path(src ? src : ".") / "tests/podcasts/data" / name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A `std::string`, not a plain literal, so that the cases can append to it with `+`. It ends in a
// line feed, which puts whatever follows at the start of its own line.
const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Compares field by field with EXPECT, not ASSERT, so one run reports every field listed here that
// differs. A field added to `ChannelInfo` is not covered until it gets a line here.
void ExpectChannel(const ChannelInfo& got, const ChannelInfo& want)
{
    EXPECT_EQ(got.title, want.title);
    EXPECT_EQ(got.author, want.author);
    EXPECT_EQ(got.link, want.link);
    EXPECT_EQ(got.description, want.description);
    EXPECT_EQ(got.explicitText, want.explicitText);
    EXPECT_EQ(got.imageUrl, want.imageUrl);
    EXPECT_EQ(got.channelImageUrl, want.channelImageUrl);
    EXPECT_EQ(got.category, want.category);
    EXPECT_EQ(got.language, want.language);
}

}  // namespace

// One row of the table below. `items` holds the expected title and address of each episode in
// document order; an empty address means the item has no enclosure to offer. For a rejected
// document `items` is not looked at.
struct FeedShape {
    const char* name;
    std::string text;
    int status;
    std::string channelTitle;
    std::vector<std::pair<std::string, std::string>> items;  // title, url
};

// Pins down what counts as a feed and which enclosure an item gets. Versions 0.91 and 2.0 pass,
// while 2.01 or a missing version gives FEED_NOT_RSS. An `<image>` ahead of the channel, or no
// channel, gives FEED_BAD_DOCUMENT. Among several enclosures an audio or video one wins over a
// picture, in whatever order the attributes stand, but a lone enclosure of another type is still
// used.
TEST(FeedParse, ShapesOfRealFeeds)
{
    // The "cdata" row shows two treatments of text. In the channel title the `<b>` becomes a
    // blank, so with the blank already before it the expected title ends in two. In the episode
    // title `&amp;` stays as written, because references inside CDATA are plain characters.
    const std::vector<FeedShape> cases = {
        {"plain",
         kHead +
             "<rss version=\"2.0\">\n<channel>\n<title>Show</title>\n<item>\n<title>One</title>\n"
             "<enclosure url=\"http://h/1.mp3\" length=\"10\" type=\"audio/mpeg\"/>\n</item>\n</channel>\n</rss>\n",
         FEED_OK,
         "Show",
         {{"One", "http://h/1.mp3"}}},
        {"single line",
         "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Flat</title><item><title>A</title>"
         "<enclosure url=\"http://h/a.mp3\" type=\"audio/mpeg\"/></item><item><title>B</title>"
         "<enclosure url=\"http://h/b.mp3\" type=\"audio/mpeg\"/></item></channel></rss>",
         FEED_OK,
         "Flat",
         {{"A", "http://h/a.mp3"}, {"B", "http://h/b.mp3"}}},
        {"cdata",
         kHead + "<rss version=\"2.0\"><channel><title><![CDATA[Tom & Jerry's <b>]]></title>\n<item>\n"
                 "<title><![CDATA[Ep &amp; more]]></title>\n<enclosure url=\"http://h/c.mp3\" type=\"audio/mpeg\"/>\n"
                 "</item></channel></rss>\n",
         FEED_OK,
         "Tom & Jerry's  ",
         {{"Ep &amp; more", "http://h/c.mp3"}}},
        {"single quotes",
         kHead + "<rss version='2.0'>\n<channel>\n<title>Q</title>\n<item>\n<title>S</title>\n"
                 "<enclosure url='http://h/s.mp3' length='5' type='audio/mpeg'/>\n</item>\n</channel>\n</rss>\n",
         FEED_OK,
         "Q",
         {{"S", "http://h/s.mp3"}}},
        {"video and image enclosures",
         kHead +
             "<rss version=\"2.0\">\n<channel>\n<title>V</title>\n<item>\n<title>Vid</title>\n"
             "<enclosure url=\"http://h/p.jpg\" length=\"1\" type=\"image/jpeg\"/>\n"
             "<enclosure url=\"http://h/v.m4v\" length=\"2\" type=\"video/x-m4v\"/>\n</item>\n</channel>\n</rss>\n",
         FEED_OK,
         "V",
         {{"Vid", "http://h/v.m4v"}}},
        {"version 0.91",
         kHead + "<rss version=\"0.91\">\n<channel>\n<title>Old</title>\n<item>\n<title>x</title>\n"
                 "</item>\n</channel>\n</rss>\n",
         FEED_OK,
         "Old",
         {{"x", ""}}},
        {"version 2.01",
         kHead + "<rss version=\"2.01\">\n<channel>\n<item>\n</item>\n</channel>\n</rss>\n",
         FEED_NOT_RSS,
         "",
         {}},
        {"no version", kHead + "<rss>\n<channel>\n<item>\n</item>\n</channel>\n</rss>\n", FEED_NOT_RSS, "", {}},
        {"empty channel",
         kHead + "<rss version=\"2.0\">\n<channel>\n<title>E</title>\n</channel>\n</rss>\n",
         FEED_NO_ITEMS,
         "E",
         {}},
        {"channel not second",
         kHead + "<rss version=\"2.0\">\n<image>\n<url>u</url>\n</image>\n<channel>\n</channel>\n</rss>\n",
         FEED_BAD_DOCUMENT,
         "",
         {}},
        {"no channel", kHead + "<rss version=\"2.0\">\n<item>\n</item>\n</rss>\n", FEED_BAD_DOCUMENT, "", {}},
        // Real RSS 2.0 feeds put self-closing tags of other vocabularies anywhere.
        {"atom self link before the title",
         kHead +
             "<rss version=\"2.0\" xmlns:atom=\"http://www.w3.org/2005/Atom\">\n<channel>\n"
             "<atom:link href=\"http://h/feed.rss\" rel=\"self\" type=\"application/rss+xml\"/>\n"
             "<title>Self</title>\n<item>\n<title>One</title>\n"
             "<enclosure url=\"http://h/1.mp3\" length=\"10\" type=\"audio/mpeg\"/>\n</item>\n</channel>\n</rss>\n",
         FEED_OK,
         "Self",
         {{"One", "http://h/1.mp3"}}},
        {"payment link before each item, transcript before the enclosure",
         kHead + "<rss version=\"2.0\">\n<channel>\n<title>Pay</title>\n"
                 "<atom:link rel=\"payment\" href=\"http://h/pay\"/>\n<item>\n<title>One</title>\n"
                 "<podcast:transcript url=\"http://h/1.vtt\" type=\"text/vtt\" />\n"
                 "<enclosure url=\"http://h/1.mp3\" type=\"audio/mpeg\"/>\n</item>\n"
                 "<atom:link rel=\"payment\" href=\"http://h/pay2\"/><item><title>Two</title>"
                 "<podcast:transcript url=\"http://h/2.vtt\"/><enclosure url=\"http://h/2.mp3\"/></item>\n"
                 "</channel>\n</rss>\n",
         FEED_OK,
         "Pay",
         {{"One", "http://h/1.mp3"}, {"Two", "http://h/2.mp3"}}},
        {"enclosures written type first",
         kHead + "<rss version=\"2.0\">\n<channel>\n<title>T</title>\n<item>\n<title>Pic first</title>\n"
                 "<enclosure type=\"image/jpeg\" url=\"http://h/cover.jpg\" length=\"1\"/>\n"
                 "<enclosure type=\"audio/mpeg\" url=\"http://h/sound.mp3\" length=\"2\"/>\n</item>\n"
                 "<item>\n<title>Mixed orders</title>\n"
                 "<enclosure url=\"http://h/a.jpg\" type=\"image/png\"/>\n"
                 "<enclosure type=\"video/mp4\" length=\"3\" url=\"http://h/v.mp4\"/>\n</item>\n"
                 "<item>\n<title>No media type</title>\n"
                 "<enclosure url=\"http://h/file.bin\" length=\"4\" type=\"application/octet-stream\"/>\n"
                 "</item>\n</channel>\n</rss>\n",
         FEED_OK,
         "T",
         {{"Pic first", "http://h/sound.mp3"},
          {"Mixed orders", "http://h/v.mp4"},
          {"No media type", "http://h/file.bin"}}},
        // What XML allows and feeds write: a document type ending on the root's line, text in a container and
        // between an item's elements.
        {"document type with a subset, root on its line",
         kHead + "<!DOCTYPE rss [<!ENTITY a \"b\">]><rss version=\"2.0\"><channel><title>C</title>\n<item><title>One"
                 "</title><enclosure url=\"http://h/1.mp3\" type=\"audio/mpeg\"/></item></channel></rss>\n",
         FEED_OK,
         "C",
         {{"One", "http://h/1.mp3"}}},
        {"'>' in the document type's quoted system id",
         kHead + "<!DOCTYPE rss SYSTEM \"http://x/a>b.dtd\"><rss version=\"2.0\"><channel><title>C</title>\n<item>"
                 "<title>One</title></item></channel></rss>\n",
         FEED_OK,
         "C",
         {{"One", ""}}},
        {"image text in the channel before the items",
         kHead + "<rss version=\"2.0\">\n<channel>\n<title>Pics</title>\n<image>http://h/c.jpg</image>\n<item>\n"
                 "<title>One</title>\n<enclosure url=\"http://h/1.mp3\" type=\"audio/mpeg\"/>\n</item>\n</channel>\n"
                 "</rss>\n",
         FEED_OK,
         "Pics",
         {{"One", "http://h/1.mp3"}}},
        {"text between an item's elements",
         kHead + "<rss version=\"2.0\"><channel><title>Dash</title>\n<item><title>One</title> - <enclosure "
                 "url=\"http://h/1.mp3\" type=\"audio/mpeg\"/></item>\n<item><title>Two</title></item>\n</channel>"
                 "</rss>\n",
         FEED_OK,
         "Dash",
         {{"One", "http://h/1.mp3"}, {"Two", ""}}},
        {"item without title",
         kHead + "<rss version=\"2.0\"><channel><item><title>T1</title></item>\n<item>"
                 "<enclosure url=\"http://h/n.mp3\" type=\"audio/mpeg\"/></item></channel></rss>\n",
         FEED_OK,
         "",
         {{"T1", ""}, {"", "http://h/n.mp3"}}},
    };
    for (const auto& c : cases) {
        // Adds the row's name to any failure message below; without it a failing table gives only
        // the line of the comparison.
        SCOPED_TRACE(c.name);
        const Parsed p = ParseText(c.text);
        // Holds for the rejected rows too: they are well enough formed to parse, and only the
        // verdict on the next line turns them down.
        EXPECT_EQ(p.request, net::XMLREQ_DONE);
        EXPECT_EQ(p.status, c.status);
        // Checked whatever the verdict, so the rejected rows also state that no title is picked up
        // from them.
        EXPECT_EQ(p.channel.title, c.channelTitle);
        // Episodes are compared only for documents accepted as feeds, the one without items
        // included, where the list must be empty. For the other verdicts the test makes no claim
        // about the list.
        if (c.status == FEED_OK || c.status == FEED_NO_ITEMS) {
            // An ASSERT because the loop indexes both lists with the same `i`. When it fails it
            // leaves the whole test, so the rows after it do not run.
            ASSERT_EQ(p.episodes.size(), c.items.size());
            for (std::size_t i = 0; i < c.items.size(); ++i) {
                EXPECT_EQ(p.episodes[i].title, c.items[i].first);
                EXPECT_EQ(p.episodes[i].url, c.items[i].second);
            }
        }
    }
}

// A broadcaster's podcast feed (a copy of its shape): self, payment and other namespaces' self-closing tags
// around the title, the items and the enclosures; an episode whose picture enclosure comes first.
TEST(FeedParse, BroadcasterFeed)
{
    std::string text = ReadFixture("broadcaster.xml");
    // Stops here when the fixture cannot be read; otherwise the failures below would look like
    // parser errors.
    ASSERT_FALSE(text.empty());
    // The 7 is the length of "@MEDIA@". The search starts again from the front on each round, and
    // it ends because the replacement does not contain the marker.
    for (std::size_t at; (at = text.find("@MEDIA@")) != std::string::npos;)
        text.replace(at, 7, "http://media.example.org");
    const Parsed p = ParseText(text);
    EXPECT_EQ(p.request, net::XMLREQ_DONE);
    EXPECT_EQ(p.status, FEED_OK);
    // Both pictures are expected side by side: with two in the feed, neither address displaces the
    // other. A feed with only a channel picture is treated differently, as the channel information
    // test shows.
    ExpectChannel(p.channel, {.title = "The World Tonight",
                              .author = "Example Radio 4",
                              .link = "https://www.example.org/programmes/world-tonight",
                              .description = "In-depth reporting, intelligent analysis and major interviews on the "
                                             "day's news.",
                              .explicitText = "false",
                              .imageUrl = "https://images.example.org/world-tonight-3000.jpg",
                              .channelImageUrl = "https://images.example.org/world-tonight-600.jpg",
                              .category = "News",
                              .language = "English"});
    // Guards the indexing of episodes 0 and 1 below.
    ASSERT_EQ(p.episodes.size(), 2u);
    EXPECT_EQ(p.episodes[0].title, "Talks resume in Geneva");
    EXPECT_EQ(p.episodes[0].url, "http://media.example.org/geneva.mp3");
    EXPECT_EQ(p.episodes[0].size, 43200000);
    EXPECT_EQ(p.episodes[1].title, "Harvest on the plains");
    EXPECT_EQ(p.episodes[1].description, "A farmer's year, told in the field.");
    // The size is the chosen enclosure's, not the picture's.
    EXPECT_EQ(p.episodes[1].url, "http://media.example.org/harvest.mp3");
    EXPECT_EQ(p.episodes[1].size, 42880000);
}

namespace {

// A fixture with "@MEDIA@" standing for the media host.
std::string MediaFixture(const char* name)
{
    // A missing fixture passes through as an empty string, since the loop then finds no marker.
    // Callers that do not assert on the text see it as a wrong status or episode count.
    std::string text = ReadFixture(name);
    // Same replacement as in the broadcaster test, with a very short host so that the expected
    // addresses in the tables stay readable.
    for (std::size_t at; (at = text.find("@MEDIA@")) != std::string::npos;)
        text.replace(at, 7, "http://m");
    return text;
}

struct EpisodeShape {
    std::string title, url, date;
};

// Checks the number of episodes, then title, address and date of each in document order. A failed
// ASSERT in here returns only from this helper, and the calling test goes on. A test that indexes
// the episodes afterwards must therefore check the size again itself.
void ExpectEpisodes(const Parsed& p, const std::vector<EpisodeShape>& want)
{
    ASSERT_EQ(p.episodes.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        // The position in the list is added to the message, on top of any trace the caller has
        // set.
        SCOPED_TRACE(i);
        EXPECT_EQ(p.episodes[i].title, want[i].title);
        EXPECT_EQ(p.episodes[i].url, want[i].url);
        // Compares through the formatter, so a failure shows two readable dates instead of raw
        // numbers. It also means that an error in `FormatEpisodeDate` shows up here as well as in
        // its own test.
        EXPECT_EQ(FormatEpisodeDate(p.episodes[i].date), want[i].date);
    }
}

}  // namespace

// Copies of real feeds' shapes: elements of other vocabularies over several lines, with CDATA, with children
// named like the feed's own (a live item's title, a byline's job title, a programme's title) and known tags
// that carry attributes. Every episode comes through with its date, and the channel keeps its own title.
TEST(FeedParse, FeedsWithOtherVocabularies)
{
    // Local to this test: a fixture's name, the channel's own title and the complete list of
    // episodes. Since the count must match, an item wrongly made out of a foreign element fails
    // the row too.
    struct Case {
        const char* file;
        std::string title;
        std::vector<EpisodeShape> episodes;
    };
    // Non-ASCII text is written as UTF-8 bytes; `\xC3\xA9` is one "é". The expected strings then
    // do not depend on the encoding the compiler assumes for the source.
    const Case cases[] = {
        {"media-group.xml",
         "Workshop Hour",
         {{"Turning a bowl", "http://m/bowl.mp3", "14 Dec 2026, 09:00:00"},
          {"Sharpening chisels", "http://m/chisels.mp3", "7 Dec 2026, 09:00:00"}}},
        {"blog-dc-creator.xml",
         "Field Notes",
         {{"Episode 12: Glue", "http://m/glue.mp3", "15 Dec 2026, 08:12:44"},
          {"Episode 11: Clamps", "http://m/clamps.mp3", "8 Dec 2026, 07:00:00"}}},
        {"podcast-namespace.xml",
         "Namespace Sampler",
         {{"Episode 3 - The Future", "http://m/episode3.mp3", "11 Dec 2026, 04:30:38"},
          {"Episode 2 - The Present", "http://m/episode2.mp3", "4 Dec 2026, 04:30:38"},
          {"Episode 1 - The Past", "http://m/episode1.mp3", "27 Nov 2026, 04:30:38"}}},
        {"channel-attributes.xml",
         "Les Matins",
         {{"L'invit\xC3\xA9 du jour", "http://m/invite.mp3", "17 Dec 2026, 07:40:00"},
          {"Le journal de 8h", "http://m/journal.mp3", "17 Dec 2026, 08:00:00"}}},
        {"item-attributes.xml",
         "Night Desk",
         {{"Evening bulletin", "http://m/bulletin-101.mp3", "16 Dec 2026, 21:00:00"},
          {"Morning bulletin", "http://m/bulletin-100.mp3", "16 Dec 2026, 07:00:00"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string text = MediaFixture(c.file);
        // Ends the test at the first fixture that cannot be read, leaving the later rows unrun.
        ASSERT_FALSE(text.empty());
        const Parsed p = ParseText(text);
        EXPECT_EQ(p.request, net::XMLREQ_DONE);
        EXPECT_EQ(p.status, FEED_OK);
        EXPECT_EQ(p.channel.title, c.title);
        ExpectEpisodes(p, c.episodes);
    }
    // The second part parses some fixtures again for fields that the table has no column for:
    // descriptions, sizes, links, pictures and categories.
    const Parsed blog = ParseText(MediaFixture("blog-dc-creator.xml"));
    ASSERT_EQ(blog.episodes.size(), 2u);
    EXPECT_EQ(blog.episodes[0].description, "All about glue: hide, PVA and epoxy.");
    EXPECT_EQ(blog.episodes[0].size, 1234567);
    const Parsed sampler = ParseText(MediaFixture("podcast-namespace.xml"));
    EXPECT_EQ(sampler.channel.link, "https://sampler.example.net/podcast");
    EXPECT_EQ(sampler.channel.description,
              "A made-up show that carries the podcast namespace's tags in the places they go.");
    EXPECT_EQ(sampler.channel.imageUrl, "https://sampler.example.net/img/cover-3000.jpg");
    EXPECT_EQ(sampler.channel.category, "Technology");
    const Parsed matins = ParseText(MediaFixture("channel-attributes.xml"));
    // The "c" and the "e" after an "é" are written `\x63` and `\x65` because a hex escape takes in
    // every hex digit that follows it. Written plainly, `\xA9c` would be read as one oversized
    // escape. The first "é" is followed by a blank and needs no such care.
    EXPECT_EQ(matins.channel.description, "L'actualit\xC3\xA9 du matin, d\xC3\xA9\x63rypt\xC3\xA9\x65.");
    EXPECT_EQ(matins.channel.author, "Radio Exemple");
    EXPECT_EQ(matins.channel.imageUrl, "https://radio.example.fr/img/les-matins-1400.jpg");
}

// An element the feed vocabulary does not know is stepped over whole, however it is written, and what
// follows it is read as if it were not there.
TEST(FeedParse, UnknownElementsOfEveryShape)
{
    // Builds a feed with one snippet ahead of the channel's title and another ahead of the first
    // episode's title. In those places a title or item that leaked out of an unknown element could
    // be taken for the feed's own. The second item follows the snippets' damage range and shows
    // that reading is back in step.
    auto feed = [](const std::string& channel, const std::string& item) {
        return kHead + "<rss version=\"2.0\">\n<channel>\n" + channel + "<title>Show</title>\n<item>\n" + item +
               "<title>One</title>\n<pubDate>Sat, 07 Sep 2002 10:00:00 GMT</pubDate>\n"
               "<enclosure url=\"http://h/1.mp3\" type=\"audio/mpeg\"/>\n</item>\n"
               "<item>\n<title>Two</title>\n<enclosure url=\"http://h/2.mp3\" type=\"audio/mpeg\"/>\n</item>\n"
               "</channel>\n</rss>\n";
    };
    // Builds 400 nested elements with a title and an empty item at the bottom. If the reader lost
    // count of the depth on the way in or out, "Deep" could become the channel's title or the
    // inner item an extra episode.
    std::string deep;
    for (int i = 0; i < 400; ++i)
        deep += "<x:n i=\"" + std::to_string(i) + "\">\n";
    deep += "<title>Deep</title>\n<item>\n</item>\n";
    for (int i = 0; i < 400; ++i)
        deep += "</x:n>\n";
    // The two snippets go to the channel and the item position of the `feed` lambda; an empty one
    // leaves that position as it is.
    struct Case {
        const char* name;
        std::string channel, item;
    };
    // Rows worth knowing before changing the skipping. The CDATA row contains the element's own
    // end tag, so a plain search for that tag stops too soon. In "children of its own name" the
    // first `</x:a>` closes an inner element, so the levels must be counted, and `<x:a/>` must not
    // add one. `itemCount`, `titles` and `guidance` begin with known names, so names must match
    // whole. An unclosed `<br>` must not swallow the title after it.
    const Case cases[] = {
        {"text on one line", "<x:note>note</x:note>\n", "<x:note a=\"1\">note</x:note>\n"},
        {"text over several lines", "<sy:updatePeriod>\n  hourly\n  </sy:updatePeriod>\n",
         "<x:summary>\nline one\nline two\n</x:summary>\n"},
        {"children over several lines",
         "<x:card>\n  <title>Not the channel</title>\n  <item>\n  </item>\n</x:card>\n",
         "<media:group>\n<media:content url=\"http://h/v.mp4\"/>\n<title>Not the episode</title>\n</media:group>\n"},
        {"CDATA", "<x:raw><![CDATA[</x:raw> <title>fake</title> <item>]]></x:raw>\n",
         "<dc:creator><![CDATA[Ann]]></dc:creator>\n"},
        {"'>' inside quoted attributes", "<x:a title=\"1 > 0\" b='>'>\n<title>Not the channel</title>\n</x:a>\n",
         "<x:b title=\"a > b\"/>\n<x:c q='x>y'>\n<title>inner</title>\n</x:c>\n"},
        {"children of its own name", "<x:a>\n<x:a/>\n<x:a>\n<title>in</title>\n</x:a>\n<title>in</title>\n</x:a>\n",
         "<x:a><x:a>\n</x:a><title>in</title></x:a>\n"},
        {"nested deeper than the container limit", deep, ""},
        {"comments", "<!--\n<item>\n<title>Old</title>\n</item>\n-->\n", "<!-- <title>old</title> > -->\n"},
        {"a known name's longer relative", "<itemCount>2</itemCount>\n<titles>\n<title>x</title>\n</titles>\n",
         "<guidance>\n<title>Not the episode</title>\n</guidance>\n"},
        {"unclosed tag, stray closing tag", "</x:gone>\n", "<br>\n</x:never>\n"},
        {"processing instruction", "<?x-page layout=\"<title>\"?>\n", "<?x-mark ?>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed p = ParseText(feed(c.channel, c.item));
        EXPECT_EQ(p.request, net::XMLREQ_DONE);
        EXPECT_EQ(p.status, FEED_OK);
        EXPECT_EQ(p.channel.title, "Show");
        ExpectEpisodes(p, {{"One", "http://h/1.mp3", "7 Sep 2002, 10:00:00"}, {"Two", "http://h/2.mp3", "??"}});
    }
}

// What XML allows before and after the root: the declaration with any white space between its parts, and
// processing instructions and comments of any target, in any number and order, with CR LF or on one line. Each
// feed reads whole, and a declaration naming Latin-1 reads as the one-blank form does.
TEST(FeedParse, ProloguesOfEveryShape)
{
    // Ends right after `</rss>` with no line feed, so that what follows the root is decided by
    // each row's `epilogue` alone.
    const std::string body =
        "<rss version=\"2.0\">\n<channel>\n<title>Show</title>\n<item>\n<title>One</title>\n"
        "<pubDate>Sat, 07 Sep 2002 10:00:00 GMT</pubDate>\n"
        "<enclosure url=\"http://h/1.mp3\" type=\"audio/mpeg\"/>\n</item>\n"
        "<item><title>Two</title><enclosure url=\"http://h/2.mp3\" type=\"audio/mpeg\"/></item>\n"
        "</channel>\n</rss>";
    // `epilogue` has a default, so rows that are only about the start of the document give two
    // values and end in a single line feed.
    struct Case {
        const char* name;
        std::string prologue, epilogue = "\n";
    };
    // Several rows hold a trap for simple searches. In `href="a.xsl?x=1>2"` the ">" is part of a
    // value, and the instruction ends only at its "?>". The `<rss version='9'>` in another row is
    // quoted text and must not be taken for the root. The rows with `\xEF\xBB\xBF` start with the
    // UTF-8 byte-order mark, which must not hide the declaration behind it.
    const Case cases[] = {
        {"two blanks after <?xml", "<?xml  version=\"1.0\" encoding=\"UTF-8\"?>\n"},
        {"tabs", "<?xml\tversion=\"1.0\"\tencoding=\"UTF-8\"?>\n"},
        {"line feed after <?xml", "<?xml\nversion=\"1.0\" encoding=\"UTF-8\"?>\n"},
        {"CR LF between every part", "<?xml\r\n version\r\n=\r\n\"1.0\"\r\n encoding='UTF-8'\r\n?>\r\n", "\r\n"},
        {"line feed between pseudo-attributes", "<?xml version=\"1.0\"\n encoding=\"UTF-8\"?>\n"},
        {"blanks around =", "<?xml version = \"1.0\" encoding =\t\"UTF-8\" standalone= 'yes' ?>\n"},
        {"byte-order mark and two blanks", "\xEF\xBB\xBF<?xml  version=\"1.0\" encoding=\"UTF-8\"?>\n"},
        {"byte-order mark, declaration over two lines", "\xEF\xBB\xBF<?xml version=\"1.0\"\n encoding=\"UTF-8\"?>\n"},
        {"a model after the declaration", "<?xml version=\"1.0\"?>\n<?xml-model href=\"x.rng\"?>\n"},
        {"an instruction as the first line", "<?foo bar?>\n"},
        {"several with comments between",
         "<?xml version=\"1.0\"?>\n<?a?>\n<!-- c -->\n<?b x=\"1\"?>\n<!--d--><?c\n  y=\"2\"\n?>\n\n"},
        {"all on one line", "<?xml version=\"1.0\"?><?xml-model href=\"x.rng\"?><!-- c --><?foo?>"},
        {"'>' in a stylesheet's quoted value, root on its line",
         "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl?x=1>2\"?>"},
        {"a tag inside a quoted value", "<?foo a=\"<rss version='9'>\"?>\n"},
        {"a document type after an instruction", "<?foo?>\n<!DOCTYPE rss [\n<!ENTITY x \"y\">\n]>\n"},
        {"instructions and comments after the root", "<?xml  version=\"1.0\"?>\r\n<?xml-model href=\"x.rng\"?>\r\n",
         "\r\n<?foo after?>\r\n<!-- end -->\r\n<?bar?>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The three parts are joined with nothing between them, so a prologue without a final line
        // feed puts the root on the prologue's last line.
        const Parsed p = ParseText(c.prologue + body + c.epilogue);
        EXPECT_EQ(p.request, net::XMLREQ_DONE);
        EXPECT_EQ(p.status, FEED_OK);
        EXPECT_EQ(p.channel.title, "Show");
        ExpectEpisodes(p, {{"One", "http://h/1.mp3", "7 Sep 2002, 10:00:00"}, {"Two", "http://h/2.mp3", "??"}});
    }
    // The Latin-1 feed: its bytes and references read as with a one-blank declaration.
    const Parsed cafe = ParseText(MediaFixture("declaration-blanks.xml"));
    EXPECT_EQ(cafe.status, FEED_OK);
    // "é" is expected as the single byte E9: text from a Latin-1 document is handed on in Latin-1
    // and is not converted to UTF-8.
    EXPECT_EQ(cafe.channel.title, "Caf\xE9 Radio");
    EXPECT_EQ(cafe.channel.description, "Talk from the caf\xE9.");
    ExpectEpisodes(cafe, {{"Cr\xE8me br\xFBl\xE9\x65", "http://m/creme.mp3", "23 Dec 2026, 18:00:00"},
                          {"Caf\xE9 au lait", "http://m/lait.mp3", "24 Dec 2026, 18:00:00"}});
    // Builds the comparison feed from the same fixture, so the declaration is the only difference
    // between the two documents.
    std::string plain = MediaFixture("declaration-blanks.xml");
    // `find` gives the position of "?>" and the 2 takes in those two characters, so the
    // declaration is replaced up to its last character. This relies on the fixture starting with
    // its declaration.
    plain.replace(0, plain.find("?>") + 2, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
    const Parsed one = ParseText(plain);
    // Compared with the earlier result and not with a literal: the point is that both forms of the
    // declaration lead to the same text.
    EXPECT_EQ(one.channel.title, cafe.channel.title);
    EXPECT_EQ(one.channel.description, cafe.channel.description);
    // The news feed's opening (a copy of its shape: two blanks after "<?xml").
    const Parsed news = ParseText(MediaFixture("news-opening.xml"));
    EXPECT_EQ(news.request, net::XMLREQ_DONE);
    EXPECT_EQ(news.status, FEED_OK);
    // Fields the feed does not supply are expected to be empty strings. The picture is found in
    // `imageUrl` while `channelImageUrl` is empty, the result for a channel with a single picture.
    ExpectChannel(news.channel, {.title = "Daily Ledger - Top Stories",
                                 .author = "",
                                 .link = "https://www.ledger.example.com/",
                                 .description = "The latest headlines from the Daily Ledger",
                                 .explicitText = "",
                                 .imageUrl = "https://www.ledger.example.com/static/rss-logo.png",
                                 .channelImageUrl = "",
                                 .category = "",
                                 .language = "English (GB)"});
    ExpectEpisodes(news,
                   {{"Storm closes coastal roads", "http://m/storm-bulletin.mp3", "25 Dec 2026, 21:58:00"},
                    {"Markets close the year higher", "http://m/markets-bulletin.mp3", "25 Dec 2026, 17:30:00"}});
    // The server's feeds before the root: a declaration and several instructions, or an instruction first.
    for (const char* file : {"processing-instructions.xml", "pi-first.xml"}) {
        SCOPED_TRACE(file);
        const Parsed p = ParseText(MediaFixture(file));
        EXPECT_EQ(p.request, net::XMLREQ_DONE);
        EXPECT_EQ(p.status, FEED_OK);
        // Only the count is checked for these two; titles, dates and addresses after such
        // prologues are covered by the table above.
        EXPECT_EQ(p.episodes.size(), 2u);
    }
}

// A known tag is that tag whatever attributes it carries (with ">" inside a quoted value); a self-closing
// container holds nothing.
TEST(FeedParse, KnownContainersWithAttributes)
{
    // Three items are written but two episodes are expected, since `<item/>` is closed at once and
    // must neither add an episode nor take in the item after it. Other details are an opening tag
    // split over two lines, `</item >` with a blank, and a ">" inside both an address and a
    // title's attribute.
    const Parsed p =
        ParseText(kHead +
                  "<rss version=\"2.0\">\n<channel xmlns:atom=\"http://www.w3.org/2005/Atom\" xml:lang='en'>\n"
                  "<title>Show</title>\n<item/>\n<item turbo=\"true\">\n<title>One</title>\n"
                  "<enclosure url=\"http://h/1.mp3?a>b\" type=\"audio/mpeg\"/>\n</item>\n<item\n  id=\"2\">"
                  "<title class='a>b'>Two</title></item >\n<image "
                  "class=\"x\">\n<url>http://h/p.png</url>\n</image>\n</channel>\n</rss>\n");
    EXPECT_EQ(p.status, FEED_OK);
    EXPECT_EQ(p.channel.title, "Show");
    // The only picture is the channel's own `<image>`, so its address is expected in the main
    // image field.
    EXPECT_EQ(p.channel.imageUrl, "http://h/p.png");
    ExpectEpisodes(p, {{"One", "http://h/1.mp3?a>b", "??"}, {"Two", "", "??"}});
}

// End tags with white space before their ">", self-closed known tags and CDATA sections holding end tags, in
// every element the store reads: each element ends where XML says, and the feed reads whole.
TEST(FeedParse, EndTagsWithBlanksSelfClosedTagsAndCdata)
{
    // The first half is about blanks before the ">" of end tags; an end tag that goes unrecognised
    // would let one field run on into the next.
    const Parsed late = ParseText(MediaFixture("end-tag-blanks.xml"));
    EXPECT_EQ(late.request, net::XMLREQ_DONE);
    EXPECT_EQ(late.status, FEED_OK);
    ExpectChannel(late.channel, {.title = "Late Edition",
                                 .author = "Late Desk",
                                 .link = "https://late.example.com/",
                                 .description = "News read late at night.",
                                 .explicitText = "",
                                 .imageUrl = "https://late.example.com/logo.png",
                                 .channelImageUrl = "",
                                 .category = "News",
                                 .language = "English (US)"});
    ExpectEpisodes(late, {{"Monday", "http://m/monday.mp3", "21 Dec 2026, 23:00:00"},
                          {"Tuesday", "http://m/tuesday.mp3", "22 Dec 2026, 23:00:00"}});
    // Repeats the check made in `ExpectEpisodes`, whose ASSERT does not leave this test; the
    // indexing below needs it.
    ASSERT_EQ(late.episodes.size(), 2u);
    EXPECT_EQ(late.episodes[0].description, "The Monday edition.");
    EXPECT_EQ(late.episodes[0].size, 1100);
    EXPECT_EQ(late.episodes[1].size, 1200);

    // The second half covers elements that close themselves and CDATA whose content looks like
    // markup.
    const Parsed cdata = ParseText(MediaFixture("self-closed-cdata.xml"));
    EXPECT_EQ(cdata.request, net::XMLREQ_DONE);
    EXPECT_EQ(cdata.status, FEED_OK);
    // The end tag inside the description's CDATA is text; as a tag in the text it becomes a blank.
    ExpectChannel(cdata.channel, {.title = "News & Views",
                                  .author = "Ann </itunes:author> Bee",
                                  .link = "https://cdata.example.com/?show=1&page=2",
                                  .description = "Ends at   not here",
                                  .explicitText = "",
                                  .imageUrl = "",
                                  .channelImageUrl = "",
                                  .category = "",
                                  .language = ""});
    // An end tag inside an episode title's CDATA is kept as text, just as in the author above,
    // whereas the channel's description has it turned into a blank. The third episode has no title
    // and must still keep its place, address and date.
    ExpectEpisodes(cdata, {{"Part one </title> is not the end", "http://m/one.mp3", "23 Dec 2026, 08:00:00"},
                           {"Two & a half", "http://m/two.mp3", "24 Dec 2026, 08:00:00"},
                           {"", "http://m/three.mp3", "25 Dec 2026, 08:00:00"}});
    ASSERT_EQ(cdata.episodes.size(), 3u);
    EXPECT_EQ(cdata.episodes[0].description, "Fish & chips & peas tonight");
    EXPECT_EQ(cdata.episodes[1].description, "Only the summary.");  // "<description/>" is empty
    // The untitled episode still gets its own enclosure's size.
    EXPECT_EQ(cdata.episodes[2].size, 2300);
}

// Copies of real feeds' shapes: a news feed whose 25 items each hold a picture address as the text of a one-line
// "<image>", and a feed whose document type ends where its root starts, with text between an item's elements and
// a picture address as the channel's "<image>". Every episode keeps its title, date, address and size.
TEST(FeedParse, TextInContainersAndDocumentTypes)
{
    // Its items hold bare text in `<image>`, an element that elsewhere contains a `<url>`. Reading
    // on for a child element there would upset the item around it.
    const Parsed news = ParseText(MediaFixture("news-item-images.xml"));
    EXPECT_EQ(news.request, net::XMLREQ_DONE);
    EXPECT_EQ(news.status, FEED_OK);
    ExpectChannel(news.channel, {.title = "Harbour City Herald - Latest News",
                                 .author = "",
                                 .link = "https://herald.example.net/",
                                 .description = "The latest news from the Harbour City Herald",
                                 .explicitText = "",
                                 .imageUrl = "https://herald.example.net/static/herald-logo.png",
                                 .channelImageUrl = "",
                                 .category = "",
                                 .language = "English (US)"});
    // Needed before the fixed indexes 7, 16 and 24 below.
    ASSERT_EQ(news.episodes.size(), 25u);
    EXPECT_EQ(news.episodes[0].title, "Storm closes the harbour bridge");
    EXPECT_EQ(news.episodes[0].description,
              "Storm closes the harbour bridge. Read the full story on the Herald's site.");
    EXPECT_EQ(FormatEpisodeDate(news.episodes[0].date), "25 Dec 2026, 22:40:00");
    // Positions 7 and 16 do not follow the size pattern used in the loop below, so they are
    // checked on their own and left out there.
    EXPECT_EQ(news.episodes[7].size, 9000);
    EXPECT_EQ(news.episodes[16].size, 0);  // no length
    EXPECT_EQ(news.episodes[24].title, "Harbour seals counted from the air");
    EXPECT_EQ(FormatEpisodeDate(news.episodes[24].date), "24 Dec 2026, 07:52:00");
    for (std::size_t i = 0; i < news.episodes.size(); ++i) {
        SCOPED_TRACE(i);
        // Addresses count down from 2412 for the first episode to 2388 for the last. A skipped,
        // doubled or reordered item therefore shows up as a wrong number at its position.
        EXPECT_EQ(news.episodes[i].url, "http://m/herald-" + std::to_string(2412 - i) + ".mp3");
        if (i != 7 && i != 16) {
            // Sizes grow by 1048576 from one position to the next. Position 0 gives 2 * 1048576 +
            // 524288 = 2621440 and position 24 gives 27787264. Since neighbours differ, a size
            // taken from the wrong item is noticed.
            EXPECT_EQ(news.episodes[i].size, static_cast<long long>(i + 2) * 1048576 + 524288);
        }
    }

    // The root starts on the line where the document type ends, so dropping that whole line would
    // lose `<rss>` and with it the version.
    const Parsed valley = ParseText(MediaFixture("doctype-root-line.xml"));
    EXPECT_EQ(valley.request, net::XMLREQ_DONE);
    EXPECT_EQ(valley.status, FEED_OK);
    ExpectChannel(valley.channel, {.title = "Valley Radio Bulletins",
                                   .author = "",
                                   .link = "https://valley.example.org/",
                                   .description = "Hourly bulletins from the valley.",
                                   .explicitText = "",
                                   .imageUrl = "",
                                   .channelImageUrl = "",
                                   .category = "",
                                   .language = "English"});
    ExpectEpisodes(valley, {{"Noon bulletin", "http://m/noon.mp3", "26 Dec 2026, 12:00:00"},
                            {"Morning bulletin", "http://m/morning.mp3", "26 Dec 2026, 08:00:00"},
                            {"Night bulletin", "http://m/night.mp3", "25 Dec 2026, 23:00:00"}});
    // Makes the three indexed checks below valid even if the helper above returned early.
    ASSERT_EQ(valley.episodes.size(), 3u);
    EXPECT_EQ(valley.episodes[0].size, 2621440);
    EXPECT_EQ(valley.episodes[1].size, 9000);
    EXPECT_EQ(valley.episodes[2].size, 3670016);
}

// Unlike a feed of the wrong version, a web page fails in the first step already, so the request
// result is what is compared. `ParseText` still runs the verdict and the readers on what is left,
// so these must cope with a document that did not parse.
TEST(FeedParse, HtmlPageIsNoFeed)
{
    EXPECT_EQ(ParseText("<html><body>Not found</body></html>").request, net::XMLREQ_PARSE_FAILED);
}

// Numeric references become UTF-8 in a UTF-8 document and Latin-1 bytes otherwise.
TEST(FeedParse, CharacterReferencesFollowTheDocumentsEncoding)
{
    // The declaration always says UTF-8; only the bytes placed in the title vary between the
    // checks.
    auto feed = [](const std::string& title) {
        return kHead + "<rss version=\"2.0\"><channel><title>" + title +
               "</title><item><title>i</title></item></channel></rss>\n";
    };
    // 8217 and hexadecimal 2019 are the same character, the curly apostrophe, so both must give
    // the bytes E2 80 99. The named `&eacute;` is converted as well.
    EXPECT_EQ(ParseText(feed("It&#8217;s &#x2019; &eacute; &amp;")).channel.title,
              "It\xE2\x80\x99s \xE2\x80\x99 \xC3\xA9 &");
    // The lone byte E9 followed by a blank is not valid UTF-8, so the text is handled as Latin-1
    // although the declaration says otherwise. 233 then becomes the single byte E9, while 8217
    // does not fit in one byte and stays as it was written.
    EXPECT_EQ(ParseText(feed("caf\xE9 &#233; &#8217;")).channel.title, "caf\xE9 \xE9 &#8217;");
    // References that name no character stay as written: zero, D800 from the surrogate range, and
    // one without its semicolon. Dropping them would silently change the title.
    EXPECT_EQ(ParseText(feed("bad &#0; &#xD800; &#12")).channel.title, "bad &#0; &#xD800; &#12");
}

TEST(FeedParse, ChannelInformation)
{
    // The markup in title and description is not escaped, so these fields must be read up to their
    // own end tags. "Chan <i>nel</i>" becomes "Chan", two blanks, "nel" and a last blank: one
    // blank was there and each tag adds one. The item has a `media:content` in place of an
    // enclosure, with its size in `fileSize`. The language code is in capitals and still has to
    // find its name.
    const std::string text =
        kHead +
        "<rss version=\"2.0\">\n<channel>\n<title>Chan <i>nel</i></title>\n<link>http://h/site</link>\n"
        "<description><p>Long</p> text</description>\n<language>EN-GB</language>\n"
        "<itunes:author>Ann</itunes:author>\n<itunes:explicit>clean</itunes:explicit>\n"
        "<itunes:category text=\"Comedy\"/>\n<image>\n<url>http://h/small.png</url>\n</image>\n"
        "<itunes:image href='http://h/big.png'/>\n<item>\n<title>x</title>\n"
        "<media:content url=\"http://h/x.mp3\" fileSize=\"5000000000\" "
        "type=\"audio/mpeg\"/>\n</item>\n</channel>\n</rss>\n";
    const Parsed p = ParseText(text);
    // Tags become one blank each (a tag at the very start none).
    ExpectChannel(p.channel, {.title = "Chan  nel ",
                              .author = "Ann",
                              .link = "http://h/site",
                              .description = "Long  text",
                              .explicitText = "clean",
                              .imageUrl = "http://h/big.png",
                              .channelImageUrl = "http://h/small.png",
                              .category = "Comedy",
                              .language = "English (GB)"});
    ASSERT_EQ(p.episodes.size(), 1u);
    // Larger than a 32-bit integer can hold, so a size cut down to 32 bits anywhere on the way
    // would fail here.
    EXPECT_EQ(p.episodes[0].size, 5000000000LL);

    // A plain category keeps its text; a channel picture alone moves into the image address.
    const Parsed q = ParseText(kHead +
                               "<rss version=\"2.0\"><channel><category>News</category>"
                               "<image><url>http://h/only.png</url></image><item></item></channel></rss>\n");
    EXPECT_EQ(q.channel.category, "News");
    EXPECT_EQ(q.channel.imageUrl, "http://h/only.png");
    // The address is moved and not copied: the field it came from is left empty.
    EXPECT_EQ(q.channel.channelImageUrl, "");
}

// The numbers of an `EpisodeDate` are second, minute, hour, day, month counted from 0 and year
// counted from 1900; the last three stay 0. "Sat, 07 Sep 2002 00:00:01" thus gives 1, 0, 0, 7, 8,
// 102. Index 4 is the month, and -1 there marks a date that could not be told.
TEST(FeedParse, PublicationDates)
{
    struct Case {
        const char* text;
        EpisodeDate date;
    };
    // Rules the rows fix. The zone is not applied: 14:05:09 +0100 keeps hour 14. A month name that
    // is not recognised counts as December, index 11, and case does not matter. Two-digit years
    // are split between centuries: 02 becomes 102, which is 2002, and 99 stays 99, which is 1999.
    // A missing time reads as midnight.
    const Case cases[] = {
        {"Sat, 07 Sep 2002 00:00:01 GMT", {1, 0, 0, 7, 8, 102, 0, 0, 0}},
        {"Wed, 02 Jun 2006 14:05:09 +0100", {9, 5, 14, 2, 5, 106, 0, 0, 0}},
        {"Sat, 07 Sep 2002", {0, 0, 0, 7, 8, 102, 0, 0, 0}},
        {"Mon, 1 Foo 2002 10:10:10", {10, 10, 10, 1, 11, 102, 0, 0, 0}},
        {"Tue, 03 mar 02 08:00:00", {0, 0, 8, 3, 2, 102, 0, 0, 0}},
        {"Tue, 03 Mar 99 08:00:00", {0, 0, 8, 3, 2, 99, 0, 0, 0}},
        // A date without a day of the month or a year cannot be told: its month is none.
        {"", {0, 0, 0, 0, -1, 0, 0, 0, 0}},
        {"Tuesday", {0, 0, 0, 0, -1, 0, 0, 0, 0}},
        {"Tue, 03 Mar", {0, 0, 0, 0, -1, 0, 0, 0, 0}},
        {"Tue, Mar 2002 08:00:00", {0, 0, 0, 0, -1, 0, 0, 0, 0}},
        // The weekday may be left out, or joined to the day by its comma.
        {"07 Sep 2002 00:00:01", {1, 0, 0, 7, 8, 102, 0, 0, 0}},
        {"25 Sep 2026 10:00:00 GMT", {0, 0, 10, 25, 8, 126, 0, 0, 0}},
        {" 5 sep 2026", {0, 0, 0, 5, 8, 126, 0, 0, 0}},
        {"Fri,25 Sep 2026 10:00:00 GMT", {0, 0, 10, 25, 8, 126, 0, 0, 0}},
        {"fri,5 Sep 2026", {0, 0, 0, 5, 8, 126, 0, 0, 0}},
        {"25 Foo 2026 10:00:00", {0, 0, 10, 25, 11, 126, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Compares all elements at once, so the unused ones at the end must be 0 as well.
        EXPECT_EQ(ParsePubDate(c.text), c.date);
    }
    // The day is shown without a leading zero, while hours, minutes and seconds keep two digits.
    EXPECT_EQ(FormatEpisodeDate(ParsePubDate("Sat, 07 Sep 2002 00:00:01 GMT")), "7 Sep 2002, 00:00:01");
    EXPECT_EQ(FormatEpisodeDate(ParsePubDate("")), "??");
    EXPECT_EQ(FormatEpisodeDate(ParsePubDate("Tuesday")), "??");
    // An undated episode sorts below every dated one.
    EXPECT_LT(CompareDates(ParsePubDate(""), ParsePubDate("Mon, 1 Jan 1900 00:00:00")), 0);
    // Starts from zeros and sets only the month. Valid months are 0 to 11, so 12 is the first
    // value past the end; the formatter has to turn it away instead of looking up a month name for
    // it.
    EpisodeDate bad{};
    bad[4] = 12;
    EXPECT_EQ(FormatEpisodeDate(bad), "??");
    // The other end of the range, and the value the parser uses for a date it could not tell.
    bad[4] = -1;
    EXPECT_EQ(FormatEpisodeDate(bad), "??");
}

TEST(FeedParse, CutsBackOffToCharacterStarts)
{
    // Text exactly as long as the limit is returned as it is, without the suffix.
    EXPECT_EQ(CutText("abc", 3, "..."), "abc");
    // The limit counts the kept text only. The suffix comes on top, so a limit of 3 gives 6
    // characters here.
    EXPECT_EQ(CutText("abcd", 3, "..."), "abc...");
    // "é" is two bytes: a cut inside it backs off before it.
    EXPECT_EQ(CutText("ab\xC3\xA9z", 3, "...."), "ab....");
    // A channel description keeps 200 bytes and gets four dots, so the result can be 204 bytes
    // long.
    EXPECT_EQ(ChannelDescription(std::string(250, 'x')), std::string(200, 'x') + "....");
    // Blanks at both ends are cut off, while a blank or tab inside the address is percent-encoded
    // as %20 or %09.
    EXPECT_EQ(EscapeFeedUrl("  http://h/a b\tc.mp3 "), "http://h/a%20b%09c.mp3");
}

// `PrepareFeedText` takes out XML declarations and keeps the text around them. Because the line
// feeds stay, later text keeps its line. The result ends in a line feed whether or not the input
// did.
TEST(FeedParse, SingleLineDeclarationKeepsTheRestOfTheLine)
{
    // The root on the declaration's line survives, since only the part up to "?>" is removed.
    EXPECT_EQ(PrepareFeedText("<?xml version=\"1.0\"?><rss>x</rss>"), "<rss>x</rss>\n");
    // What follows the declaration is kept as it is, down to the CR LF, which leaves an empty
    // first line.
    EXPECT_EQ(PrepareFeedText("<?xml version=\"1.0\"?>\r\n<rss>"), "\r\n<rss>\n");
    // The second line's declaration meets a "<" before any "?>", so that line's text goes and its
    // line feed stays. The third line has a complete declaration and keeps the "b" behind it. The
    // result is "a", an empty line, "b" and "c".
    EXPECT_EQ(PrepareFeedText("a\n<?xml version x\n<?xml version=\"1\"?>b\nc"), "a\n\nb\nc\n");
    // A declaration need not be on the first line to be removed, and a line feed already at the
    // end is not doubled.
    EXPECT_EQ(PrepareFeedText("\n<?xml version=\"1\"?><rss>\n"), "\n<rss>\n");
    // Even empty input comes back as one line feed, so the text handed on is not empty.
    EXPECT_EQ(PrepareFeedText(""), "\n");
    // Over several lines it ends at its "?>", its line feeds kept; one without its end before a "<" goes with
    // its line.
    EXPECT_EQ(PrepareFeedText("<?xml version=\"1.0\"\r\n encoding=\"UTF-8\"?>\r\n<rss>"), "\n\r\n<rss>\n");
    // Only the first declaration on a line is removed; a second one right behind it stays.
    EXPECT_EQ(PrepareFeedText("<?xml version=\"1.0\"?><?xml version=\"1.0\"?>\n<rss>"),
              "<?xml version=\"1.0\"?>\n<rss>\n");
    // The "?>" comes after the "<" of `<rss>`, so it does not count as the declaration's end. The
    // declaration's line is emptied and the next one is left alone, "?>" included.
    EXPECT_EQ(PrepareFeedText("<?xml version=\"1.0\"\n<rss>?>\n"), "\n<rss>?>\n");
}

// The directory is plain text in which a line holding an address is a feed and other lines that
// are not empty name a category. A feed belongs to the nearest category line above it.
TEST(Directory, CategoriesAndFeedLines)
{
    // Mixes CR LF, a lone CR after "Music" and plain LF, plus leading blanks, an empty line and an
    // address ahead of any category.
    const std::string text =
        "http://h/orphan.xml\r\nNews\r\n  http://h/news.xml;Explicit\nMusic\r"
        "!HTTPS://h/music.xml\n\nhttp://h/two.xml;clean;explicit\nNews\nhttp://h/late.xml;x\n";
    const auto cats = DirectoryCategories(text);
    // Categories are listed in file order and a repeated name is not merged, so "News" appears
    // twice.
    EXPECT_EQ(cats, (std::vector<std::string>{"News", "Music", "News"}));
    // Asking by name collects the feeds of both "News" sections, in file order. The address before
    // the first category is not among them.
    const auto news = DirectoryFeedsOf(text, "News");
    ASSERT_EQ(news.size(), 2u);
    EXPECT_EQ(news[0].url, "http://h/news.xml");
    // The word after the semicolon sets the tag without regard to case: "Explicit" gives 1.
    EXPECT_EQ(news[0].tag, 1);
    EXPECT_EQ(news[1].url, "http://h/late.xml");
    // A word that is not recognised, here "x", leaves the tag at 0, and the feed is still listed.
    EXPECT_EQ(news[1].tag, 0);
    const auto music = DirectoryFeedsOf(text, "Music");
    ASSERT_EQ(music.size(), 2u);
    // The "!" in front is dropped. A scheme in capitals is still seen as an address and keeps its
    // spelling.
    EXPECT_EQ(music[0].url, "HTTPS://h/music.xml");
    EXPECT_EQ(music[1].url, "http://h/two.xml");
    // "clean" gives 2 even with "explicit" after it on the same line.
    EXPECT_EQ(music[1].tag, 2);
    // Category names are matched with case, unlike the tag words, and an unknown name gives an
    // empty list.
    EXPECT_TRUE(DirectoryFeedsOf(text, "news").empty());
}

// Covers how an address leads to an extension and a media kind, and how a title becomes a file
// name.
TEST(EpisodeFiles, ExtensionsAndNames)
{
    struct Case {
        const char* url;
        const char* ext;
        MediaKind kind;
    };
    // The extension comes from the path alone: the ".mp4" in a query does not count, nor does the
    // ".com" of a host when the file has no extension. "ogg" is returned as an extension but its
    // kind is unsupported, whereas an overlong ending gives no extension at all.
    const Case cases[] = {
        {"http://h/a/b.MP3?x=1.mp4", "mp3", MediaKind::Audio},
        {"http://h/a.m4b", "m4b", MediaKind::Audio},
        {"http://h/v.M4V", "m4v", MediaKind::Video},
        {"http://h/v.mov", "mov", MediaKind::Video},
        {"http://host.com/file", "", MediaKind::Unsupported},
        {"http://h/a.ogg", "ogg", MediaKind::Unsupported},
        {"http://h/a.mp3extralongx", "", MediaKind::Unsupported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // The extension is expected in lower case whatever the address uses, and the kind on the
        // next line is looked up from that form.
        EXPECT_EQ(MediaExtension(c.url), c.ext);
        EXPECT_EQ(KindOfExtension(MediaExtension(c.url)), c.kind);
    }
    // Both path separators are replaced, so a title cannot lead into another folder.
    EXPECT_EQ(EpisodeFileName("a/b\\c", "http://h/x.mp3", "mp3"), "a_b_c.mp3");
    // Replacement works byte by byte: "é" has two bytes, so together with the "?" it gives three
    // underscores. Dots inside the name stay.
    EXPECT_EQ(EpisodeFileName("<x> .. caf\xC3\xA9?", "http://h/x.mp3", "mp3"), "_x_ .. caf___.mp3");
    // A leading dot is replaced because Unix systems hide files whose names start with one.
    EXPECT_EQ(EpisodeFileName(".hidden", "http://h/x.mp3", "mp3"), "_hidden.mp3");
    // Without a title the last part of the address serves as the name. The query is dropped, "%20"
    // is not decoded, and the extension is not added a second time.
    EXPECT_EQ(EpisodeFileName("", "http://h/dir/show%20one.mp3?t=1", "mp3"), "show%20one.mp3");
    const std::string longName = EpisodeFileName(std::string(400, 'a'), "http://h/x.mp3", "mp3");
    // The whole name is limited to 255 bytes, the limit of common file systems: 251 bytes of the
    // title plus the four of ".mp3".
    EXPECT_EQ(longName.size(), 255u);
    // The cut falls on the title and not on the extension, which would otherwise be lost with long
    // titles.
    EXPECT_EQ(longName.substr(251), ".mp3");
}

TEST(EpisodeFiles, DownloadResults)
{
    // With the same download result, the HTTP status decides whom to blame: a status means that
    // the server answered, so the failure is the host's.
    EXPECT_EQ(ClassifyDownload(net::DL_OPEN_FAILED, 404), EPISODE_DL_HOST);
    // Status 0 means that no answer arrived, which counts as a network failure.
    EXPECT_EQ(ClassifyDownload(net::DL_OPEN_FAILED, 0), EPISODE_DL_NETWORK);
    EXPECT_EQ(ClassifyDownload(net::DL_READ_FAILED, 200), EPISODE_DL_HOST);
    // A write failure is the disk's even though the server answered with 200.
    EXPECT_EQ(ClassifyDownload(net::DL_WRITE_FAILED, 200), EPISODE_DL_DISK);
    // A stopped download is not a failure: the episode goes back to the state of one that was not
    // downloaded, while the three results below each have a failed state of their own.
    EXPECT_EQ(EpisodeStateForResult(EPISODE_DL_STOPPED), EPISODE_NONE);
    EXPECT_EQ(EpisodeStateForResult(EPISODE_DL_NETWORK), EPISODE_FAILED_NETWORK);
    EXPECT_EQ(EpisodeStateForResult(EPISODE_DL_HOST), EPISODE_FAILED_HOST);
    EXPECT_EQ(EpisodeStateForResult(EPISODE_DL_DISK), EPISODE_FAILED_DISK);
}
