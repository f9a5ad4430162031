// The feed store against a loopback server: subscribing, refreshing, each fetch outcome, the list file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "podcasts/RSSFeeds.h"
#include "tests/servers/PodcastServer.h"
#include "tests/support/TestEnv.h"

using namespace podcasts;
using namespace std::chrono_literals;

namespace {

// The count is atomic because the test polls it in WaitTill while the store may be calling back
// from another thread.
class Owner : public IFeedsOwner {
public:
    void OnFeedsUpdated(CRSSFeeds&) override { ++updates; }
    std::atomic<int> updates{0};
};

// Gives a feed's status under a lock of its own, so callers need not hold access. An address the
// store does not know gives -100 instead of a null dereference.
int StatusOf(CRSSFeeds& store, const std::string& url)
{
    // Held until the return, so the lookup, the pointer into the store and the status read all
    // belong to one state of the list.
    auto a = store.GetAccess();
    CRSSFeed* f = store.GetFeed(store.FindFeed(url));
    return f ? f->m_iStatus : -100;
}

// Waits until the status leaves FEED_NOT_FETCHED. A failed fetch ends the wait just as a good one
// does, so a true result says nothing about success and callers check the status themselves. The
// lock is free between polls, as StatusOf takes and drops it on each call.
bool Fetched(CRSSFeeds& store, const std::string& url)
{
    return zvtest::WaitTill([&] { return StatusOf(store, url) != FEED_NOT_FETCHED; }, 20000);
}

}  // namespace

TEST(FeedStore, SubscribeRefreshAndReadEpisodes)
{
    zvtest::PodcastServer server;
    // The older episode stands first in the document, so finding "New" at index 0 later shows that
    // the list is ordered by date and not by position. Size 10 belongs to "Old" and is therefore
    // expected at index 1.
    server.SetFeed(
        "show.xml",
        zvtest::MakeFeed("Show",
                         {{"Old", server.Url("/media/old.mp3"), "audio/mpeg", 10, "Mon, 01 Jan 2007 10:00:00 GMT"},
                          {"New", server.Url("/media/new.mp3"), "audio/mpeg", 20, "Tue, 02 Jan 2007 10:00:00 GMT"}}));
    CRSSFeeds store;
    store.SetPassInterval(50ms);
    Owner owner;
    store.Init(&owner);
    const std::string url = server.Url("/feeds/show.xml");
    {
        // The block drops the lock before the wait below, where each poll has to take it again.
        auto a = store.GetAccess();
        EXPECT_EQ(store.AddFeed(url, {}, 0), 0);
        // Another letter case is the same feed.
        std::string upper = url;
        // The whole address changes case, host and path included. AddFeed must then return index 0
        // of the feed already there, and the count stays 1. The cast to unsigned char is needed
        // because toupper is undefined for negative values.
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(store.AddFeed(upper, {}, 0), 0);
        EXPECT_EQ(store.GetFeedCount(), 1);
    }
    ASSERT_TRUE(Fetched(store, url));
    // The new status may be visible before the owner has been called, so the callback gets its own
    // wait.
    EXPECT_TRUE(zvtest::WaitTill([&] { return owner.updates > 0; }, 5000));
    auto a = store.GetAccess();
    // GetAccess gives up after a bounded wait and then tests false, so the lock is checked before
    // the feed is touched.
    ASSERT_TRUE(a);
    CRSSFeed* f = store.GetFeed(0);
    EXPECT_EQ(f->m_iStatus, FEED_OK);
    EXPECT_EQ(f->m_csTitle, "Show");
    EXPECT_EQ(f->m_csAuthor, "The Author");
    EXPECT_EQ(f->m_iInfoState, 1);
    // Title, author and status are there after the fetch alone; the episode list is read only
    // after this call.
    store.ParseFeedEpisodes();
    ASSERT_EQ(f->m_Episodes.size(), 2u);
    EXPECT_EQ(f->m_Episodes[0].m_csTitle, "New");  // newest first
    EXPECT_EQ(f->m_Episodes[1].m_iSize, 10);
    // Two AddFeed calls for one feed must still lead to a single download.
    EXPECT_EQ(server.Count("/feeds/show.xml"), 1);
}

// Each document shape and each transport outcome ends in its own status.
TEST(FeedStore, FetchOutcomes)
{
    zvtest::PodcastServer server;
    server.SetFeed("single.xml",
                   "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>S</title><item>"
                   "<title>a</title></item></channel></rss>");
    server.SetFeed("cdata.xml", zvtest::MakeFeed("<![CDATA[C & D]]>", {{"x", "http://h/x.mp3"}}));
    // Single quotes around the version are as good as double ones. The feed has no title, so
    // FEED_OK goes with an empty title here.
    server.SetFeed("quoted.xml", "<rss version='2.0'>\n<channel>\n<item>\n</item>\n</channel>\n</rss>\n");
    // "2.01" begins with "2.0", so this catches a version test that compares only the start of the
    // value.
    server.SetFeed("v201.xml", "<rss version=\"2.01\">\n<channel>\n<item>\n</item>\n</channel>\n</rss>\n");
    server.SetFeed("empty.xml", "<rss version=\"2.0\">\n<channel>\n</channel>\n</rss>\n");
    server.SetFeed("html.xml", "<html><body>hello</body></html>");
    server.SetFeed("rdf.xml",
                   "<?xml version=\"1.0\"?>\n<rdf:RDF xmlns:rdf=\"x\">\n<channel><title>R</title></channel>\n"
                   "</rdf:RDF>\n");
    // The body is a feed with an item, so only the 404 can make this fail. A store that looked at
    // the body first would report FEED_OK.
    server.Http().Set("/feeds/gone.xml", {404,
                                          "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><item>"
                                          "</item></channel></rss>",
                                          "text/xml"});
    // The connection ends before the announced feed is complete. That counts as a failed transfer,
    // FEED_UNREADABLE, unlike the unclosed feed below, which arrives in full and is
    // FEED_BAD_DOCUMENT.
    zvtest::Route shortBody(200, zvtest::MakeFeed("Short", {{"x", "http://h/x.mp3"}}), "text/xml");
    shortBody.closeAfter = 40;
    server.Http().Set("/feeds/short.xml", shortBody);
    zvtest::Route chunked(200, zvtest::MakeFeed("Chunked", {{"x", "http://h/x.mp3"}}), "text/xml");
    chunked.chunked = true;
    server.Http().Set("/feeds/chunked.xml", chunked);
    // Small pieces with pauses between them: a slow answer must still be collected to its end and
    // read as FEED_OK.
    zvtest::Route slow(200, zvtest::MakeFeed("Slow", {{"x", "http://h/x.mp3"}}), "text/xml");
    slow.piece = 64;
    slow.pieceDelayMs = 20;
    server.Http().Set("/feeds/slow.xml", slow);
    server.Http().Set("/probe", {200, "<!DOCTYPE html><html></html>", "text/html"});
    // A feed served in UTF-16 or UTF-32 arrived: it is not read, and no retry changes that.
    const std::string wideFeed = zvtest::MakeFeed("Wide", {{"x", "http://h/x.mp3"}});
    // The arguments give the bytes per unit (2 or 4) and whether the high byte comes first. The
    // last case also passes false for the byte order mark, so the encoding has to be noticed
    // without it.
    server.SetFeed("utf16le.xml", zvtest::EncodeWide(wideFeed, 2, false));
    server.SetFeed("utf16be.xml", zvtest::EncodeWide(wideFeed, 2, true));
    server.SetFeed("utf32le.xml", zvtest::EncodeWide(wideFeed, 4, false));
    server.SetFeed("utf32be.xml", zvtest::EncodeWide(wideFeed, 4, true));
    server.SetFeed("utf16-no-mark.xml", zvtest::EncodeWide(wideFeed, 2, false, false));
    // Served and whole, but no document to read: a feed that breaks off (100,000 items never closed), a
    // binary file, a feed over the size cap (announced, or sent without a length).
    const char* src = std::getenv("ZV_SOURCE_DIR");
    const std::filesystem::path data = std::filesystem::path(src ? src : ".") / "tests/podcasts/data";
    std::string unclosed = zvtest::ReadFile(data / "unclosed-items.xml");
    // Without the file's opening part the text would be nothing but open item tags, a different
    // case, so the test stops here.
    ASSERT_FALSE(unclosed.empty());
    for (int i = 0; i < 100000; ++i)
        unclosed += "<item>\n";
    server.SetFeed("unclosed.xml", unclosed);
    const std::string binary = zvtest::ReadFile(data / "binary-page.mp3");
    ASSERT_FALSE(binary.empty());
    server.Http().Set("/feeds/binary.xml", {200, binary, "audio/mpeg"});
    // A complete feed followed by as many blanks as the cap allows in total, so the text exceeds
    // the cap by exactly the length of the feed. White space after the root element is legal XML,
    // which leaves size as the only ground for refusal.
    const std::string oversize =
        zvtest::MakeFeed("Big", {{"x", "http://h/x.mp3"}}) + std::string(kFeedDocumentCap, ' ');
    server.Http().Set("/feeds/big.xml", {200, oversize, "text/xml"});
    // No length is announced here, so the cap has to be noticed while the data comes in.
    zvtest::Route bigChunked(200, oversize, "text/xml");
    bigChunked.chunked = true;
    server.Http().Set("/feeds/big-chunked.xml", bigChunked);

    // The title is empty for every case that does not end in FEED_OK, even where the document has
    // one, as rdf.xml and big.xml do.
    struct Case {
        std::string url;
        int status;
        std::string title;
    };
    const std::string closed = "http://127.0.0.1:" + std::to_string(zvtest::ClosedPort()) + "/feed.xml";
    // Some neighbours differ on purpose: an HTML page ends as FEED_UNREADABLE, while an RDF root
    // is FEED_NOT_RSS. A file address gives FEED_BAD_DOCUMENT, not the status of an unreachable
    // server.
    const std::vector<Case> cases = {
        {server.Url("/feeds/single.xml"), FEED_OK, "S"},
        {server.Url("/feeds/cdata.xml"), FEED_OK, "C & D"},
        {server.Url("/feeds/quoted.xml"), FEED_OK, ""},
        {server.Url("/feeds/v201.xml"), FEED_NOT_RSS, ""},
        {server.Url("/feeds/empty.xml"), FEED_NO_ITEMS, ""},
        {server.Url("/feeds/html.xml"), FEED_UNREADABLE, ""},
        {server.Url("/feeds/rdf.xml"), FEED_NOT_RSS, ""},
        {server.Url("/feeds/gone.xml"), FEED_UNREADABLE, ""},
        {server.Url("/feeds/short.xml"), FEED_UNREADABLE, ""},  // the probe page answers
        {server.Url("/feeds/chunked.xml"), FEED_OK, "Chunked"},
        {server.Url("/feeds/slow.xml"), FEED_OK, "Slow"},
        {server.Url("/feeds/utf16le.xml"), FEED_BAD_DOCUMENT, ""},
        {server.Url("/feeds/utf16be.xml"), FEED_BAD_DOCUMENT, ""},
        {server.Url("/feeds/utf32le.xml"), FEED_BAD_DOCUMENT, ""},
        {server.Url("/feeds/utf32be.xml"), FEED_BAD_DOCUMENT, ""},
        {server.Url("/feeds/utf16-no-mark.xml"), FEED_BAD_DOCUMENT, ""},
        {server.Url("/feeds/unclosed.xml"), FEED_BAD_DOCUMENT, ""},
        {server.Url("/feeds/binary.xml"), FEED_BAD_DOCUMENT, ""},
        {server.Url("/feeds/big.xml"), FEED_BAD_DOCUMENT, ""},
        {server.Url("/feeds/big-chunked.xml"), FEED_BAD_DOCUMENT, ""},
        {closed, FEED_UNREADABLE, ""},
        {"file:///etc/passwd", FEED_BAD_DOCUMENT, ""},
    };
    CRSSFeeds store;
    store.SetPassInterval(50ms);
    // The probe page decides between FEED_UNREADABLE and FEED_NO_INTERNET. Serving it from
    // loopback keeps that choice independent of the machine's real connection.
    store.SetProbeUrl(server.Url("/probe"));
    Owner owner;
    store.Init(&owner);
    {
        auto a = store.GetAccess();
        for (const auto& c : cases)
            store.AddFeed(c.url, {}, 0);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        ASSERT_TRUE(Fetched(store, c.url));
        auto a = store.GetAccess();
        CRSSFeed* f = store.GetFeed(store.FindFeed(c.url));
        EXPECT_EQ(f->m_iStatus, c.status);
        EXPECT_EQ(f->m_csTitle, c.title);
    }
    // The 404 page was never parsed: no document kept.
    {
        auto a = store.GetAccess();
        EXPECT_EQ(store.GetFeed(store.FindFeed(server.Url("/feeds/gone.xml")))->m_pDocument, nullptr);
    }
    // Without any answer from the probe page either, the internet is unreachable.
    CRSSFeeds offline;
    // The same closed address gave FEED_UNREADABLE in the first store. Only the probe address
    // differs here, so the changed status can come from nothing else.
    offline.SetPassInterval(50ms);
    offline.SetProbeUrl("http://127.0.0.1:" + std::to_string(zvtest::ClosedPort()) + "/probe");
    offline.Init(&owner);
    {
        auto a = offline.GetAccess();
        offline.AddFeed(closed, {}, 0);
    }
    ASSERT_TRUE(Fetched(offline, closed));
    EXPECT_EQ(StatusOf(offline, closed), FEED_NO_INTERNET);
    // The owner is declared after this store and so is destroyed before it. The store is stopped
    // while the object it reports to still exists.
    store.Stop();
    offline.Stop();
}

// Feeds that cannot be reached one after another share one answer of the probe page; after a feed that
// answered, the next one asks it again.
TEST(FeedStore, FeedsUnreachableInARowShareOneProbe)
{
    zvtest::PodcastServer server;
    server.SetFeed("single.xml", zvtest::MakeFeed("S", {{"x", "http://h/x.mp3"}}));
    server.Http().Set("/probe", {200, "<!DOCTYPE html><html></html>", "text/html"});
    const std::string closed = "http://127.0.0.1:" + std::to_string(zvtest::ClosedPort());
    // The order is the test: a and b share the first probe, the feed that answers ends its
    // validity, and c and d share the second. A probe for each failure would count 4, one kept for
    // good would count 1.
    const std::vector<std::string> feeds = {closed + "/a.xml", closed + "/b.xml", server.Url("/feeds/single.xml"),
                                            closed + "/c.xml", closed + "/d.xml"};
    CRSSFeeds store;
    store.SetPassInterval(50ms);
    store.SetProbeUrl(server.Url("/probe"));
    Owner owner;
    store.Init(&owner);
    {
        // One lock around all five additions keeps the list from being seen half filled, which
        // could change how the failures follow one another.
        auto a = store.GetAccess();
        for (const auto& url : feeds)
            store.AddFeed(url, {}, 0);
    }
    for (const auto& url : feeds) {
        SCOPED_TRACE(url);
        ASSERT_TRUE(Fetched(store, url));
        EXPECT_EQ(StatusOf(store, url), url.starts_with(closed) ? FEED_UNREADABLE : FEED_OK);
    }
    EXPECT_EQ(server.Http().Count("/probe"), 2);
    store.Stop();
}

// Feeds written as XML allows: end tags with white space before ">", self-closed known tags, CDATA sections
// that hold end tags, dates without a weekday or without a blank after its comma. Each reads whole.
TEST(FeedStore, FeedsInEveryFormXmlAllows)
{
    zvtest::PodcastServer server;
    const char* src = std::getenv("ZV_SOURCE_DIR");
    const std::filesystem::path data = std::filesystem::path(src ? src : ".") / "tests/podcasts/data";
    // The url is only a path; server.Url completes it when the episodes are compared.
    struct Episode {
        std::string title, url;
        int size;
        EpisodeDate date;
    };
    struct Case {
        const char* file;
        std::string title, author;
        std::vector<Episode> episodes;  // newest first
    };
    // In each list the fourth date field falls from entry to entry, 22 then 21, and 25, 24, 23,
    // which is the newest-first order. The empty title is the expected result of a self-closed
    // tag, and end tags inside CDATA stay as plain text.
    const Case cases[] = {
        {"end-tag-blanks.xml",
         "Late Edition",
         "Late Desk",
         {{"Tuesday", "/media/tuesday.mp3", 1200, {0, 0, 23, 22, 11, 126, 0, 0, 0}},
          {"Monday", "/media/monday.mp3", 1100, {0, 0, 23, 21, 11, 126, 0, 0, 0}}}},
        {"self-closed-cdata.xml",
         "News & Views",
         "Ann </itunes:author> Bee",
         {{"", "/media/three.mp3", 2300, {0, 0, 8, 25, 11, 126, 0, 0, 0}},
          {"Two & a half", "/media/two.mp3", 2200, {0, 0, 8, 24, 11, 126, 0, 0, 0}},
          {"Part one </title> is not the end", "/media/one.mp3", 2100, {0, 0, 8, 23, 11, 126, 0, 0, 0}}}},
    };
    CRSSFeeds store;
    store.SetPassInterval(50ms);
    Owner owner;
    store.Init(&owner);
    for (const auto& c : cases) {
        std::string text = zvtest::ReadFile(data / c.file);
        ASSERT_FALSE(text.empty()) << c.file;
        // Puts the running server's address in place of each 7-character mark. The loop ends
        // because the replacement does not contain the mark itself.
        for (std::size_t at; (at = text.find("@MEDIA@")) != std::string::npos;)
            text.replace(at, 7, server.Url("/media"));
        server.SetFeed(c.file, text);
        // The feed is already being served when its address is added, so the first fetch cannot
        // come too early. The lock ends with each turn of the loop.
        auto a = store.GetAccess();
        store.AddFeed(server.Url(std::string("/feeds/") + c.file), {}, 0);
    }
    for (const auto& c : cases)
        ASSERT_TRUE(Fetched(store, server.Url(std::string("/feeds/") + c.file))) << c.file;
    {
        auto a = store.GetAccess();
        // One call parses the episodes of both feeds, so it has to follow the waits for both.
        store.ParseFeedEpisodes();
    }
    auto a = store.GetAccess();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        CRSSFeed* f = store.GetFeed(store.FindFeed(server.Url(std::string("/feeds/") + c.file)));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->m_iStatus, FEED_OK);
        EXPECT_EQ(f->m_csTitle, c.title);
        EXPECT_EQ(f->m_csAuthor, c.author);
        // Must stop the test on a mismatch, since the loop below indexes both lists by the
        // expected length.
        ASSERT_EQ(f->m_Episodes.size(), c.episodes.size());
        for (std::size_t i = 0; i < c.episodes.size(); ++i) {
            SCOPED_TRACE(i);
            const CRSSEpisode& e = f->m_Episodes[i];
            EXPECT_EQ(e.m_csTitle, c.episodes[i].title);
            EXPECT_EQ(e.m_csURL, server.Url(c.episodes[i].url));
            EXPECT_EQ(e.m_iSize, c.episodes[i].size);
            EXPECT_EQ(e.m_Date, c.episodes[i].date);
        }
    }
}

TEST(FeedStore, AccessLockWaitsForItsHolderAndGivesUp)
{
    CRSSFeeds store;
    std::atomic<bool> held{false}, release{false};
    // Takes the lock on a second thread and keeps it until release is set. The lock object dies
    // when the lambda returns, so after join the lock is free.
    std::thread holder([&] {
        auto a = store.GetAccess();
        held = true;
        while (!release)
            std::this_thread::yield();
    });
    // Without this wait the main thread could get the lock first and the refusal below would not
    // be tested.
    ASSERT_TRUE(zvtest::WaitTill([&] { return held.load(); }, 5000));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(store.GetAccess());  // the bounded wait runs out
    // Only a lower bound is checked, so a busy machine that takes longer does not fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 500ms);
    release = true;
    holder.join();
    EXPECT_TRUE(store.GetAccess());
}

// Each test gets a fresh fixture and with it its own directory. The order of the members matters:
// path is built from dir, so dir has to be declared first.
class FeedListFile : public ::testing::Test {
protected:
    zvtest::TempDir dir;
    std::string path = (dir / "RSSFeeds_s.txt").string();
    // Five quoted lines ending in CR LF. They are compared byte for byte with what SaveList
    // writes, so a change to the header there has to be made here too.
    static constexpr const char* kHeader =
        "\"Orvanta RSS XML Feed List. Version 1.00\"\r\n\"Format is: URL, Title, Author, Description, Category\"\r\n"
        "\"This file is generated by the application, please do not modify by hand.\"\r\n\"Generated by zelvora\"\r\n"
        "\"________________________________________________________________________\"\r\n";
};

TEST_F(FeedListFile, WrittenByteExactAndReadBack)
{
    {
        CRSSFeeds store;
        store.SetListFile(path);
        auto a = store.GetAccess();
        // No refresh may start: the addresses lead nowhere and nothing is fetched before Stop.
        store.Stop();
        CRSSFeeds writer;
        writer.SetListFile(path);
        auto w = writer.GetAccess();
        writer.AddFeed("http://h/a.xml", "Cat", 0);
        writer.AddFeed("http://h/b.xml", {}, 0);
        CRSSFeed* f = writer.GetFeed(0);
        // The list holds one quoted value per line, so a quote or a line break inside a value
        // would break the record. Saving drops them: Ti"tle, CR, LF, X becomes TitleX.
        f->m_csTitle = "Ti\"tle\r\nX";
        // A valid two-byte letter followed by 0xFF, which can never occur in UTF-8. Both must pass
        // through the file unchanged.
        f->m_csAuthor = "\xC3\xA9\xFF";
        f->m_csDescription = "D";
        writer.GetFeed(1)->m_bAutoDownload = 0;
        ASSERT_EQ(writer.SaveList(), 0);
        EXPECT_EQ(f->m_csTitle, "TitleX");  // the characters left the feed too
        writer.Stop();
    }
    // Each feed takes six lines: address, title, author, description, the Autodownload line and
    // category. Empty values still write a pair of quotes, which keeps the count at six. The first
    // feed's setting was never touched, so its 1 is the default.
    EXPECT_EQ(zvtest::ReadFile(path),
              std::string(kHeader) +
                  "\"http://h/a.xml\"\r\n\"TitleX\"\r\n\"\xC3\xA9\xFF\"\r\n\"D\"\r\n"
                  "\"Autodownload=1\"\r\n\"Cat\"\r\n"
                  "\"http://h/b.xml\"\r\n\"\"\r\n\"\"\r\n\"\"\r\n\"Autodownload=0\"\r\n\"\"\r\n");
    CRSSFeeds reader;
    reader.SetListFile(path);
    reader.LoadList();
    {
        auto a = reader.GetAccess();
        ASSERT_EQ(reader.GetFeedCount(), 2);
        EXPECT_EQ(reader.GetFeed(0)->m_csAuthor, "\xC3\xA9\xFF");
        // A feed loaded from the list has info state 2, whereas one just fetched has 1.
        EXPECT_EQ(reader.GetFeed(0)->m_iInfoState, 2);
        EXPECT_EQ(reader.GetFeed(1)->m_bAutoDownload, 0);
        // Removing the last feeds deletes the file.
        reader.RemoveAllFeeds();
    }
    reader.Stop();
    // The list is empty by now, and saving an empty list removes the file instead of writing a
    // bare header.
    ASSERT_EQ(reader.SaveList(), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(FeedListFile, DamagedAndHandEditedFilesLoadWhatIsWhole)
{
    // Blank lines before the first record are skipped. The second record repeats the first address
    // in capitals and is dropped as a duplicate, and the third breaks off inside its author and is
    // dropped as incomplete, so one feed remains.
    zvtest::WriteFile(path, std::string(kHeader) + "\n\n\"http://h/a.xml\"\r\n\"T\"\r\n\"A\"\r\n\"" +
                                std::string(250, 'd') +
                                "\"\r\n\"autodownload=1\"\r\n\"C\"\r\n"
                                "\"HTTP://H/A.XML\"\r\n\"dup\"\r\n\"\"\r\n\"\"\r\n\"Autodownload=1\"\r\n\"\"\r\n"
                                "\"http://h/cut.xml\"\r\n\"T\"\r\n\"A");
    CRSSFeeds store;
    store.SetListFile(path);
    store.LoadList();
    auto a = store.GetAccess();
    ASSERT_EQ(store.GetFeedCount(), 1);
    CRSSFeed* f = store.GetFeed(0);
    EXPECT_EQ(f->m_csTitle, "T");
    // The 250 characters are cut to 200 and four dots are added, 204 in all.
    EXPECT_EQ(f->m_csDescription, std::string(200, 'd') + "....");
    // The file says "autodownload=1" with a small a. Only the exact spelling counts, so the
    // setting reads as 0.
    EXPECT_EQ(f->m_bAutoDownload, 0);
    EXPECT_EQ(f->m_csCategory, "C");
    store.RemoveAllFeeds();
}

// A cut description reads back as it was written, also when the cut fell inside a letter; restarts do not
// cut it again.
TEST_F(FeedListFile, CutDescriptionsStayAsTheyWereAcrossRestarts)
{
    // The accented letter fills bytes 200 and 201, so a cut after 200 bytes would split it. The
    // whole letter goes, leaving 199 characters and four dots.
    const std::string accents = std::string(199, 'd') + "\xC3\xA9" + std::string(50, 'e');
    zvtest::WriteFile(path, std::string(kHeader) + "\"http://h/a.xml\"\r\n\"T\"\r\n\"A\"\r\n\"" + accents +
                                "\"\r\n\"Autodownload=1\"\r\n\"C\"\r\n");
    std::string first;
    // Each turn loads what the previous one saved. The shortened text is 203 bytes, still over
    // 200, so a cut by length alone would shorten it again on the second start.
    for (int start = 0; start < 3; ++start) {
        CRSSFeeds store;
        store.SetListFile(path);
        store.LoadList();
        auto a = store.GetAccess();
        ASSERT_EQ(store.GetFeedCount(), 1);
        const std::string description = store.GetFeed(0)->m_csDescription;
        if (start == 0) {
            EXPECT_EQ(description, std::string(199, 'd') + "....");
            first = description;
        }
        EXPECT_EQ(description, first) << "start " << start;
        // Has to come before the feeds are removed, since saving an empty list would delete the
        // file the next turn reads.
        ASSERT_EQ(store.SaveList(), 0);
        store.RemoveAllFeeds();
    }
}

// A FIFO in place of the list is not waited on: opening the page must not hang.
TEST_F(FeedListFile, FifoInPlaceOfTheListIsNotWaitedOn)
{
    CRSSFeeds store;
    store.SetListFile(path);
    // Opening a FIFO for reading normally blocks until a writer appears, so a plain open in
    // LoadList would not return in the time given.
    EXPECT_TRUE(zvtest::ReturnsBesideAFifo(
        path, [&] { store.LoadList(); }, 3000));
    auto a = store.GetAccess();
    EXPECT_EQ(store.GetFeedCount(), 0);
}

// A save killed half way leaves its temporary; the next save removes it.
TEST_F(FeedListFile, NextSaveRemovesTheTemporaryOfAKilledOne)
{
    CRSSFeeds s;
    s.SetListFile(path);
    {
        auto a = s.GetAccess();
        s.Stop();
        // 3000 descriptions of 150 bytes make at least 450,000 bytes, so the write lasts long
        // enough to be interrupted.
        for (int i = 0; i < 3000; ++i)
            s.GetFeed(s.AddFeed("http://h/" + std::to_string(i) + ".xml", {}, 0))->m_csDescription =
                std::string(150, 'x');
    }
    // The temporary lies in the list's own directory under a dotted name that starts with the
    // list's file name; the count below looks for that prefix.
    ASSERT_TRUE(zvtest::KillMidWriteLeavesTemp(dir.path(), ".RSSFeeds_s.txt.", [&] { s.SaveList(); }));
    ASSERT_EQ(s.SaveList(), 0);
    EXPECT_EQ(zvtest::CountNamesStartingWith(dir.path(), ".RSSFeeds_s.txt."), 0);
    auto a = s.GetAccess();
    s.RemoveAllFeeds();
}

// A save killed at any moment leaves either the old list or the new one, never a torn file.
TEST_F(FeedListFile, KilledSaveNeverTearsTheList)
{
    // Fills a store with 3000 feeds that differ between calls only in the title. "old" and "new"
    // are equally long, so both lists have the same size in bytes, and the size check at the end
    // depends on that.
    auto fill = [](CRSSFeeds& s, const std::string& title) {
        auto a = s.GetAccess();
        s.Stop();
        for (int i = 0; i < 3000; ++i) {
            auto& f = *s.GetFeed(s.AddFeed("http://h/" + std::to_string(i) + ".xml", {}, 0));
            f.m_csTitle = title;
            f.m_csDescription = std::string(150, 'x');
        }
    };
    {
        CRSSFeeds old;
        old.SetListFile(path);
        fill(old, "old");
        ASSERT_EQ(old.SaveList(), 0);
        old.RemoveAllFeeds();
    }
    const std::string oldBytes = zvtest::ReadFile(path);
    // The pause grows from 2,000 to 37,000 microseconds over the six rounds, so the kill falls at
    // different points of the child's work.
    for (int round = 0; round < 6; ++round) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            CRSSFeeds s;
            s.SetListFile(path);
            fill(s, "new");
            // The child saves without end until it is killed, so it never reaches the parent's
            // checks.
            for (;;)
                s.SaveList();
        }
        ::usleep(static_cast<useconds_t>(2000 + round * 7000));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        // waitpid has returned, so the child is gone and nothing writes to the list while it is
        // read. After a completed save this may already be the new list, and later rounds then
        // start from it.
        const std::string now = zvtest::ReadFile(path);
        CRSSFeeds check;
        check.SetListFile(path);
        check.LoadList();
        auto a = check.GetAccess();
        EXPECT_EQ(check.GetFeedCount(), 3000) << "round " << round;
        EXPECT_TRUE(now == oldBytes || now.size() == oldBytes.size()) << "round " << round;
        check.RemoveAllFeeds();
    }
}
