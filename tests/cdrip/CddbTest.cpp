// The cddbp client and the lookup's steps against the loopback CD-database server; the entry parser and
// the records' text rules.
#include <gtest/gtest.h>

#include <chrono>

#include "cdrip/Cddb.h"
#include "tests/cdrip/CdFixtures.h"
#include "tests/servers/CddbTestServer.h"
#include "tests/servers/HttpTestServer.h"
#include "tests/support/TestEnv.h"

using namespace cdrip;
using Server = zvtest::CddbTestServer;
using Step = Server::Step;

namespace {

// The disc ID follows from the other values by the standard CDDB sum. The offsets are frames at 75
// a second, so the tracks start at seconds 2, 212 and 400, whose digits add up to 11 (0x0B). 602
// less the 2 of the first start is 600 (0x0258), and the last byte is the 3 tracks. Change one
// value and the others must follow.
CddbDiscInfo ThreeTracks()
{
    CddbDiscInfo info;
    info.m_dwDiscId = 0x0B025803;
    info.m_nTrackCount = 3;
    info.m_aOffsets = {150, 15900, 30000};
    info.m_nDiscSeconds = 602;
    return info;
}

// One timeout serves both connecting and receiving, so a test can shorten every wait with a single
// number. The site line comes from the running server, which must therefore exist before the state
// is built.
std::shared_ptr<CddbLookupState> Lookup(const Server& server, int timeoutMs = 5000)
{
    auto st = std::make_shared<CddbLookupState>();
    st->site.Parse(server.SiteLine());
    st->info = ThreeTracks();
    st->options.connectTimeoutMs = timeoutMs;
    st->options.receiveTimeoutMs = timeoutMs;
    return st;
}

struct Outcome {
    std::vector<std::string> statuses;
    std::string error;
    bool errorCancelled = false;
    bool done = false;
    std::vector<std::vector<CddbMatch>> choices;
};

// Runs the lookup on the calling thread and returns what its callbacks reported. They write to the
// local outcome by reference, so they are good for this one run only; a state used again must come
// through here again, which replaces them. `pick` is what the chooser answers: an index into the
// matches, or -1 for a cancel.
Outcome RunLookup(const std::shared_ptr<CddbLookupState>& st, int pick = 0)
{
    Outcome o;
    st->onStatus = [&](const std::string& s) { o.statuses.push_back(s); };
    st->onError = [&](const std::string& e, bool c) {
        o.error = e;
        o.errorCancelled = c;
    };
    st->onDone = [&] { o.done = true; };
    st->chooseMatch = [&, pick](const std::vector<CddbMatch>& m) {
        o.choices.push_back(m);
        return pick;
    };
    RunCddbLookup(st);
    return o;
}

// The answer to a read, with the cases a parser must handle: a title split over two TTITLE2 lines
// ("Th" + "ree" gives "Three"), a title number beyond the three tracks, a line whose leading dot
// is doubled, and the lone dot that ends the answer.
const Server::Answer kEntry =
    Server::Lines({"210 rock 0b025803 CD database entry follows", "# xmcd", "DISCID=0b025803",
                   "DTITLE=The Artist / The Album", "DYEAR=1999", "DGENRE=Rock", "TTITLE0=One", "TTITLE1=Two",
                   "TTITLE2=Th", "TTITLE2=ree", "TTITLE7=ignored", "..dotted", "."});

}  // namespace

TEST(Cddb, SingleMatchIsReadAndTheLinesSentAreTheProtocols)
{
    Server server;
    // Only the query and the read get an answer here; the banner, the hello and the proto step are
    // left to the server's defaults.
    server.Set(Step::Query, Server::Lines({"200 rock 0b025803 The Artist / The Album"}));
    server.Set(Step::Read, kEntry);
    auto st = Lookup(server);
    const Outcome o = RunLookup(st);
    ASSERT_TRUE(o.done) << o.error;
    EXPECT_TRUE(st->success);
    EXPECT_TRUE(o.choices.empty());
    EXPECT_EQ(st->entry.artist, "The Artist");
    EXPECT_EQ(st->entry.album, "The Album");
    EXPECT_EQ(st->entry.year, "1999");
    EXPECT_EQ(st->entry.genre, "Rock");
    EXPECT_EQ(st->entry.titles, (std::vector<std::string>{"One", "Two", "Three"}));
    EXPECT_EQ(o.statuses, (std::vector<std::string>{"Connecting...", "Querying...",
                                                    "Reading:\nThe Artist / The Album", "Success."}));
    // Compared whole, so an added, missing or reordered command fails. The ID goes out as eight
    // lower-case hex digits with its leading zero, followed by the track count, the offsets and
    // the seconds. The read is element 3, which the tests below rely on.
    EXPECT_EQ(server.Received(), (std::vector<std::string>{"cddb hello ZVRCD_User localhost ZVRCD v2.0", "proto 5",
                                                           "cddb query 0b025803 3 150 15900 30000 602",
                                                           "cddb read rock 0b025803", "quit"}));
}

TEST(Cddb, SeveralMatchesGoThroughTheChooserAndOneInexactMatchDoesNot)
{
    {
        Server server;
        // The category differs from the usual "rock", so the read line proves that it was taken
        // from the match line.
        server.Set(Step::Query, Server::Lines({"211 close matches found", "misc 0b025803 Only One", "."}));
        server.Set(Step::Read, kEntry);
        const Outcome o = RunLookup(Lookup(server));
        EXPECT_TRUE(o.done);
        EXPECT_TRUE(o.choices.empty());
        EXPECT_EQ(server.Received()[3], "cddb read misc 0b025803");
    }
    {
        Server server;
        // The second match differs from the first in both category and ID, so picking 1 shows that
        // both parts of the read command come from the chosen line.
        server.Set(Step::Query, Server::Lines({"210 found exact matches", "rock 0b025803 Title",
                                               "misc 1234abcd Title", "data 0b025803 Title", "."}));
        server.Set(Step::Read, kEntry);
        const Outcome o = RunLookup(Lookup(server), 1);
        EXPECT_TRUE(o.done);
        ASSERT_EQ(o.choices.size(), 1u);
        EXPECT_EQ(o.choices[0].size(), 3u);
        EXPECT_EQ(server.Received()[3], "cddb read misc 1234abcd");
    }
    {
        // The user cancels the choice: nothing is read.
        Server server;
        server.Set(Step::Query, Server::Lines({"211 close", "rock 0b025803 A", "misc 0b025803 B", "."}));
        auto st = Lookup(server);
        const Outcome o = RunLookup(st, -1);
        EXPECT_FALSE(o.done);
        EXPECT_TRUE(o.errorCancelled);
        EXPECT_EQ(o.error, "User cancel operation");
        // The three lines are hello, proto and query; neither a read nor a quit has followed them.
        EXPECT_EQ(server.Received().size(), 3u);
    }
}

TEST(Cddb, EachFailingStepReportsItsCode)
{
    struct Case {
        Step step;
        Server::Answer answer;
        std::string text;
    };
    // The expected text is the client's own for the code, not an echo of the server's line: the
    // 431 answer lacks the ", closing connection" that is reported. Where the query succeeds with
    // 200, no read answer is set, so the failure comes from the server's default one. A banner
    // with no leading code counts as a corrupt entry.
    const Case cases[] = {
        {Step::Banner, Server::Lines({"432 No connections allowed: permission denied"}),
         "No connections allowed: permission denied"},
        {Step::Hello, Server::Lines({"431 Handshake not successful"}),
         "Handshake not successful, closing connection"},
        {Step::Proto, Server::Lines({"501 Illegal protocol level."}), "Illegal protocol level."},
        {Step::Query, Server::Lines({"202 No match found"}), "No match found"},
        // An empty list after 211 is no match, never match 0 of nothing.
        {Step::Query, Server::Lines({"211 close matches", "."}), "No match found"},
        {Step::Query, Server::Lines({"403 Database entry is corrupt"}), "Database entry is corrupt"},
        {Step::Query, Server::Lines({"200 rock 0b025803 T"}),
         "Specified CDDB entry not found | No site information available."},
        {Step::Hello, Server::CloseIt(), "General send/recieve error, timed out."},
        // An over-long match line is cut to its head, which names no disc.
        {Step::Query, {Server::Answer::Bytes, "211 x\r\n" + std::string(5000, 'a') + "\r\n.\r\n"}, "No match found"},
        {Step::Banner, {Server::Answer::Bytes, "hello there\r\n"}, "Database entry is corrupt"},
    };
    for (const Case& c : cases) {
        // A new server for each case, so that a failing answer set for one step cannot reach the
        // next case.
        Server server;
        server.Set(c.step, c.answer);
        auto st = Lookup(server);
        const Outcome o = RunLookup(st);
        EXPECT_FALSE(o.done);
        // Only the first 40 bytes of the answer go into the failure message, as one case holds a
        // line of 5000.
        EXPECT_EQ(o.error, c.text) << c.answer.bytes.substr(0, 40);
    }
}

TEST(Cddb, OversizedAnswersEndTheLookup)
{
    Server server;
    std::string many = "211 many\r\n";
    // One match line too many: 101 of them are refused as a whole, rather than cut to a shorter
    // list for the chooser.
    for (int i = 0; i < 101; ++i)
        many += "rock 0b025803 T" + std::to_string(i) + "\r\n";
    server.Set(Step::Query, {Server::Answer::Bytes, many + ".\r\n"});
    EXPECT_EQ(RunLookup(Lookup(server)).error, "Database entry is corrupt");

    Server big;
    big.Set(Step::Query, Server::Lines({"200 rock 0b025803 T"}));
    std::string entry = "210 rock 0b025803\r\n";
    // Each line is 4005 bytes before its line end, short enough to be read whole, so it is the sum
    // of about 320,000 bytes that ends the lookup and not the length of one line.
    for (int i = 0; i < 80; ++i)
        entry += "EXTD=" + std::string(4000, 'x') + "\r\n";
    big.Set(Step::Read, {Server::Answer::Bytes, entry + ".\r\n"});
    EXPECT_EQ(RunLookup(Lookup(big)).error, "Database entry is corrupt");

    // A line that never ends.
    Server endless;
    endless.Set(Step::Query, Server::Lines({"200 rock 0b025803 T"}));
    // 3 MiB with neither a line end nor the closing dot. The error must be the one for a corrupt
    // entry: the time-out text would mean that the client had gone on waiting for the end of the
    // line.
    endless.Set(Step::Read, {Server::Answer::Bytes, "210 rock 0b025803\r\nEXTD=" + std::string(3 << 20, 'x')});
    EXPECT_EQ(RunLookup(Lookup(endless)).error, "Database entry is corrupt");
}

// A line longer than the client reads whole does not spoil the entry: an entry with a 5065-byte EXTD line (a
// field the program does not use) is read in full; a title line of 5000 bytes keeps its head, cut on a whole
// character, and the lines after it are read.
TEST(Cddb, OverLongLinesAreCutAndTheRestOfTheEntryIsRead)
{
    // Puts the status line before the entry and the closing dot after it. The lines go out as they
    // are, with no doubling of a leading dot, so none of them may start with one.
    const auto serve = [](const std::vector<std::string>& lines) {
        std::string entry = "210 rock 0b025803 CD database entry follows\r\n";
        for (const std::string& l : lines)
            entry += l + "\r\n";
        return Server::Answer{Server::Answer::Bytes, entry + ".\r\n"};
    };
    {
        Server server;
        server.Set(Step::Query, Server::Lines({"200 rock 0b025803 The Liner Notes Band / Everything Written Down"}));
        const auto lines = zvtest::XmcdFixture("long_extd.xmcd");
        ASSERT_GT(lines.size(), 16u);
        // Pins the fixture itself: if its long line were ever shortened, the checks below would
        // pass without testing the cut.
        ASSERT_EQ(lines[16].size(), 5065u);
        server.Set(Step::Read, serve(lines));
        auto st = Lookup(server);
        const Outcome o = RunLookup(st);
        ASSERT_TRUE(o.done) << o.error;
        EXPECT_EQ(st->entry.artist, "The Liner Notes Band");
        EXPECT_EQ(st->entry.album, "Everything Written Down");
        EXPECT_EQ(st->entry.year, "1978");
        EXPECT_EQ(st->entry.titles, (std::vector<std::string>{"Overture", "The Long Song", "Coda"}));
    }
    {
        // The 4096th byte of the title line starts a two-byte character.
        Server server;
        server.Set(Step::Query, Server::Lines({"200 rock 0b025803 A / B"}));
        // The key and "=" take 8 bytes and the a's 4087, so \xC3 is byte 4096 and \xA9 byte 4097.
        // A plain cut at 4096 would keep half of the character; the client has to step back to
        // 4095, which leaves the 4087 a's as the title.
        const std::string longTitle = "TTITLE1=" + std::string(4095 - 8, 'a') + "\xC3\xA9" + std::string(900, 'b');
        server.Set(Step::Read, serve({"DTITLE=A / B", "TTITLE0=One", longTitle, "TTITLE2=Three"}));
        auto st = Lookup(server);
        const Outcome o = RunLookup(st);
        ASSERT_TRUE(o.done) << o.error;
        ASSERT_EQ(st->entry.titles.size(), 3u);
        EXPECT_EQ(st->entry.titles[1], std::string(4095 - 8, 'a'));
        EXPECT_EQ(st->entry.titles[2], "Three");
    }
}

// The escapes of the entry format: "\n", "\t" and "\\" inside a value are translated once the lines of one key
// are joined (an escape may be split over two lines); a newline or tab then becomes a blank like any control
// byte, and a backslash stays one.
TEST(Cddb, EscapedCharactersAreTranslated)
{
    const CddbEntry e = ParseXmcd(zvtest::XmcdFixture("escaped_entry.xmcd"), 3);
    EXPECT_EQ(e.artist, "AC\\DC");
    EXPECT_EQ(e.album, "Live at Donington");
    EXPECT_EQ(e.genre, "Hard Rock");
    EXPECT_EQ(e.titles, (std::vector<std::string>{"Back\\Black", "Line one Line two", "Thunder struck"}));

    struct Case {
        std::vector<std::string> lines;
        std::string title;
    };
    // The literals are raw, so each backslash is a real byte. In the last two cases the pair
    // exists only after joining: "a\" and "\b" give an escaped backslash, "a\" and "tb" give a tab
    // and so a blank. Translating line by line would miss both.
    const Case cases[] = {
        {{R"(TTITLE0=a\\nb)"}, R"(a\nb)"},  // an escaped backslash, then a plain n
        {{R"(TTITLE0=a\\\nb)"}, R"(a\ b)"},
        {{R"(TTITLE0=50\% \x\)"}, R"(50\% \x\)"},  // no escape: kept as it stands
        {{R"(TTITLE0=a\)", R"(TTITLE0=\b)"}, R"(a\b)"},
        {{R"(TTITLE0=a\)", R"(TTITLE0=tb)"}, "a b"},
    };
    for (const Case& c : cases) {
        const CddbEntry t = ParseXmcd(c.lines, 1);
        ASSERT_EQ(t.titles.size(), 1u) << c.lines[0];
        EXPECT_EQ(t.titles[0], c.title) << c.lines[0];
    }
}

TEST(Cddb, SilentServerTimesOutAndCancelEndsAtOnce)
{
    Server server;
    server.Set(Step::Query, Server::Silent());
    EXPECT_EQ(RunLookup(Lookup(server, 300)).error, "General send/recieve error, timed out.");

    // Cancelled while the server is silent (20 s timeout): ends at once and reports nothing more.
    auto st = Lookup(server, 20000);
    // These callbacks run on the lookup's thread and write to this local, so nothing may read it
    // until the join below has succeeded. RunLookup cannot be used here because it returns only
    // when the lookup has ended.
    Outcome o;
    st->onError = [&](const std::string& e, bool) { o.error = e; };
    st->onDone = [&] { o.done = true; };
    StartCddbLookupThread(st);
    // Three lines is the count after hello, proto and query; the cancel is held back until the
    // server's list has that many.
    ASSERT_TRUE(zvtest::WaitTill([&] { return server.Received().size() >= 3; }, 10000));
    const auto t0 = std::chrono::steady_clock::now();
    st->Cancel();
    // The join must succeed within 5 s, well short of the 20 s receive timeout, so it is the
    // cancel that ends the wait.
    EXPECT_TRUE(JoinCddbLookups(5000));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_TRUE(o.error.empty());
    EXPECT_FALSE(o.done);
}

TEST(Cddb, NetworkFailuresHaveTheirCodes)
{
    CddbClient::Options opt;
    opt.connectTimeoutMs = 2000;
    // Fails the resolving of every name, so the result does not hang on the network or the name
    // server of the machine running the test.
    opt.resolveFails = [](const std::string&) { return true; };
    CddbClient resolver(opt);
    CddbSite site;
    site.Parse("nowhere.invalid cddbp 8880 - N000.00 W000.00 x");
    EXPECT_EQ(resolver.Connect(site), 601);
    EXPECT_EQ(CddbResultText(601), "Remote server not found.");

    // A port nobody listens on: refused.
    int port = 0;
    {
        // The server lives only for this block. Its port was really in use, and is given up before
        // the client tries it.
        Server gone;
        port = gone.Port();
    }
    CddbClient refused(CddbClient::Options{2000, 2000, {}});
    site.Parse("127.0.0.1 cddbp " + std::to_string(port) + " - N000.00 W000.00 x");
    EXPECT_EQ(refused.Connect(site), 602);
}

TEST(Cddb, EntryTextsAndRecords)
{
    // Latin-1 becomes UTF-8, valid UTF-8 stays, control bytes become blanks; no " / " gives both the whole text.
    const CddbEntry e = ParseXmcd({"DTITLE=Bj\xF6rk", "TTITLE0=Caf\xC3\xA9\x01x", "DYEAR=2001"}, 2);
    EXPECT_EQ(e.artist, "Bj\xC3\xB6rk");
    EXPECT_EQ(e.album, "Bj\xC3\xB6rk");
    ASSERT_EQ(e.titles.size(), 1u);
    EXPECT_EQ(e.titles[0], "Caf\xC3\xA9 x");

    EXPECT_EQ(CleanCategory("rock"), "rock");
    // The category becomes part of the read command, where a line break would start a second
    // command. Such a text gives an empty category, not a shortened one.
    EXPECT_EQ(CleanCategory("rock 0b025803\r\nquit"), "");
    EXPECT_EQ(CleanCategory("../x"), "");

    CddbSite site;
    EXPECT_EQ(site.Parse("  host.example CDDBP 8880 - N000.00 W000.00 Random server  \r\n"), 1);
    EXPECT_EQ(site.m_csProtocol, "cddbp");
    EXPECT_EQ(site.ProtocolCode(), 1);
    EXPECT_EQ(site.Port(), 8880);
    EXPECT_EQ(site.m_csDescription, "Random server");
    // The site still holds the values of the good line above. A refused line must clear them, or
    // the old protocol and port would stay in use.
    EXPECT_EQ(site.Parse("host gopher 0 -"), 0);
    EXPECT_EQ(site.m_csProtocol, "");
    EXPECT_EQ(site.m_csPort, "");
    EXPECT_EQ(site.ProtocolCode(), -1);

    CddbMatch m;
    EXPECT_TRUE(m.Parse("rock 0B025803  The Title \r\n"));
    EXPECT_EQ(m.m_dwDiscId, 0x0B025803u);
    EXPECT_EQ(m.m_csTitle, "The Title");

    // A failed HTTP request packs two numbers into one result: the status in the upper 16 bits and
    // the client's code 603 in the lower.
    EXPECT_EQ(CddbResultText((500 << 16) | 603), "HTTP error: 500 Internal Server Error\nCheck your proxy settings!");
    EXPECT_EQ(CddbResultText(999), "Uknown error");
    EXPECT_EQ(HttpStatusText(418), "HTTP err: 418");
}

// An entry line naming "http": one GET of the CGI per command; its body is the answer, its status an error.
TEST(Cddb, HttpEntryGoesThroughTheCgi)
{
    zvtest::HttpTestServer web;
    // One body that answers the query (one match line) and the read (entry lines) alike.
    web.Set("/~cddb/cddb.cgi", zvtest::Route(200,
                                             "210 rock 0b025803 found\r\nrock 0b025803 The Title\r\n"
                                             "DTITLE=A / B\r\nTTITLE0=One\r\n.\r\n"));
    auto st = std::make_shared<CddbLookupState>();
    st->site.Parse("127.0.0.1 http " + std::to_string(web.Port()) + " /~cddb/cddb.cgi N000.00 W000.00 web");
    st->info = ThreeTracks();
    const Outcome o = RunLookup(st);
    ASSERT_TRUE(o.done) << o.error;
    EXPECT_EQ(st->entry.artist, "A");
    EXPECT_EQ(st->entry.titles, std::vector<std::string>{"One"});
    const auto requests = web.Requests();
    // Two requests and no more: hello and proto travel as parameters of each request instead of
    // being commands of their own.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target,
              "/~cddb/cddb.cgi?cmd=cddb+query+0b025803+3+150+15900+30000+602"
              "&hello=ZVRCD_User+localhost+ZVRCD+v2.0&proto=5");
    EXPECT_EQ(requests[1].target,
              "/~cddb/cddb.cgi?cmd=cddb+read+rock+0b025803&hello=ZVRCD_User+localhost+ZVRCD+v2.0&proto=5");

    // The state of the successful run is used again, so this also shows that its earlier result
    // does not hide the new error.
    web.Set("/~cddb/cddb.cgi", zvtest::Route(500, "oops"));
    EXPECT_EQ(RunLookup(st).error, "HTTP error: 500 Internal Server Error\nCheck your proxy settings!");
}
