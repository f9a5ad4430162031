/*
 * Runs CXMLRequest against an HTTP test server and checks both the status of a fetch and what is
 * left in the object afterwards. A test registers Routes, passes their address to Request, blocks
 * in WaitForResult and then reads nodes or values from the same request object. Since one object
 * keeps its node list and values from fetch to fetch, several tests fetch a good answer first and
 * then look at what a later one changes. The rest deal with time and threads: a pending request, a
 * stall, a deadline, Stop, the idle end of the thread and the lease.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "net/XMLRequest.h"
#include "tests/net/NetTestEnv.h"
#include "tests/servers/HttpTestServer.h"
#include "tests/support/TestEnv.h"

using namespace net;
using zvtest::HttpTestServer;
using zvtest::Route;

namespace {

XMLRequestTiming FastTiming()
{
    XMLRequestTiming t;
    t.requestStep = std::chrono::milliseconds(10);
    t.requestSteps = 5;
    t.idleRound = std::chrono::milliseconds(20);
    t.idleRoundsMax = 21;
    t.stopWait = std::chrono::milliseconds(4000);
    return t;
}

std::unique_ptr<CXMLRequest> MakeRequest()
{
    auto r = std::make_unique<CXMLRequest>();
    r->SetTiming(FastTiming());
    r->AddTag("<name>", XMLTAG_TEXT);
    r->AddTag("RESULT", XMLTAG_KEYVALUE);
    return r;
}

// Runs one request to its end. -100 marks an address that Request did not take on; WaitForResult
// is skipped then, as there is no new result to wait for.
int Fetch(CXMLRequest& r, const std::string& url)
{
    if (!r.Request(url))
        return -100;
    return r.WaitForResult();
}

}  // namespace

TEST(XMLRequest, AnswersMapToStatuses)
{
    HttpTestServer server;
    const std::string xml = "<result>\n<save>\n<name>a &amp; b</name>\n</save>\n</result>\n";
    struct Case {
        const char* name;
        Route route;
        std::string url;  // empty: the route's own address
        int status;
        // Compared just for the three statuses that replace the list; in the other rows the 0 is
        // not looked at.
        int nodes;
    };
    Route redirect;
    redirect.location = server.Url("/xml");
    Route toFtp;
    toFtp.location = "ftp://127.0.0.1/x";
    // The case's own path redirects to /loop, and /loop, registered below with this same route,
    // redirects to itself.
    Route loop;
    loop.location = server.Url("/loop");
    Route reset;
    reset.body = std::string(100000, 'x');
    reset.closeAfter = 5000;
    // One byte over the limit. A chunked answer announces no total length, so the limit has to act
    // while the body is coming in.
    Route huge;
    huge.body = std::string(kMaxAnswerBytes + 1, 'x');
    huge.chunked = true;
    huge.piece = 1 << 20;
    // A bare wrapper is a valid answer without nodes, while an empty body is a parse failure. A
    // 404 is one too, although its body would parse. Rows with an empty route bring their own
    // address, and nothing is registered for them.
    const std::vector<Case> cases = {
        {"xml", {200, xml}, "", XMLREQ_DONE, 1},
        {"declaration line dropped", {200, "<?xml version=\"1.0\"?>\n" + xml}, "", XMLREQ_DONE, 1},
        {"crlf lines", {200, "<result>\r\n<save>\r\n<name>a</name>\r\n</save>\r\n</result>\r\n"}, "", XMLREQ_DONE, 1},
        {"wrapper only", {200, "<result></result>"}, "", XMLREQ_DONE, 0},
        {"empty", {200, ""}, "", XMLREQ_PARSE_FAILED, 0},
        {"html page", {200, "<html><body>x</body></html>\n"}, "", XMLREQ_PARSE_FAILED, 0},
        {"unterminated", {200, "<save>\n<name>x\n"}, "", XMLREQ_UNTERMINATED, 1},
        {"http error with xml body", {404, xml}, "", XMLREQ_PARSE_FAILED, 0},
        {"redirect", redirect, "", XMLREQ_DONE, 1},
        {"redirect to ftp", toFtp, "", XMLREQ_URL_FAILED, 0},
        {"redirect loop", loop, "", XMLREQ_URL_FAILED, 0},
        {"reset mid-body", reset, "", XMLREQ_NO_CONNECTION, 0},
        {"over 16 MiB", huge, "", XMLREQ_NO_MEMORY, 0},
        {"blank in address", {}, server.Url("/a b"), XMLREQ_URL_FAILED, 0},
        {"not http", {}, "file:///etc/passwd", XMLREQ_URL_FAILED, 0},
        {"address of 500 bytes", {}, server.Url("/" + std::string(500, 'a')), XMLREQ_URL_FAILED, 0},
        {"connection refused",
         {},
         "http://127.0.0.1:" + std::to_string(zvtest::ClosedPort()) + "/x",
         XMLREQ_NO_CONNECTION,
         0},
    };
    server.Set("/xml", {200, xml});
    server.Set("/loop", loop);
    // Counts just the rows served from a route, 13 of the 17, so their paths run from /case0 to
    // /case12.
    int i = 0;
    for (const auto& c : cases) {
        auto r = MakeRequest();
        // A good answer first: a failure must empty or keep it as the mapping says.
        ASSERT_EQ(Fetch(*r, server.Url("/xml")), XMLREQ_DONE);
        std::string url = c.url;
        if (url.empty()) {
            const std::string path = "/case" + std::to_string(i++);
            server.Set(path, c.route);
            url = server.Url(path);
        }
        EXPECT_EQ(Fetch(*r, url), c.status) << c.name;
        CVXXMLNodeList* list = r->GetNodeList();
        std::lock_guard lock(*list);
        // With these statuses the list holds what the latest answer gave: the "xml" row expects 1
        // node, not 2, because the second answer replaces the first instead of adding to it.
        if (c.status == XMLREQ_DONE || c.status == XMLREQ_PARSE_FAILED || c.status == XMLREQ_UNTERMINATED)
            EXPECT_EQ(list->GetCount(), c.nodes) << c.name;
        else
            EXPECT_EQ(list->GetCount(), 1) << c.name << ": the previous answer stays";
    }
    // Our own requests (a program elsewhere on the machine may reach the port while it aims at a closed one).
    int ours = 0;
    for (const auto& req : server.Requests()) {
        if (req.path == "/xml" || req.path == "/loop" || req.path.starts_with("/case")) {
            EXPECT_EQ(req.userAgent, "zelvora") << req.path;
            ++ours;
        }
    }
    // 17 first fetches of /xml plus 13 case paths make 17 * 2 - 4 = 30; the four rows with their
    // own address never reach this server's routes. Followed redirects add more, hence "at least".
    EXPECT_GE(ours, static_cast<int>(cases.size()) * 2 - 4);
}

TEST(XMLRequest, TargetGoesOutByteForByte)
{
    HttpTestServer server;
    server.Set("/q", {200, "<result></result>"});
    auto r = MakeRequest();
    // %41 is an escaped "A" and %2f an escaped slash: a client that tidied the address would send
    // other bytes.
    ASSERT_EQ(Fetch(*r, server.Url("/q?a=%41&b=%2f&c=~")), XMLREQ_DONE);
    ASSERT_FALSE(server.Requests().empty());
    EXPECT_EQ(server.Requests().back().target, "/q?a=%41&b=%2f&c=~");
    EXPECT_EQ(server.Requests().back().method, "GET");
}

// Values outlive the answer they came from, unlike the node list: neither a 500 carrying RESULT=9
// nor a good answer without RESULT replaces the 1.
TEST(XMLRequest, ValuesPersistAndHttpErrorsLeaveThemAlone)
{
    HttpTestServer server;
    server.Set("/one", {200, "RESULT=1\n"});
    server.Set("/err", {500, "RESULT=9\n"});
    server.Set("/none", {200, "// no result here\n"});
    auto r = MakeRequest();
    std::string v;
    ASSERT_EQ(Fetch(*r, server.Url("/one")), XMLREQ_DONE);
    ASSERT_EQ(Fetch(*r, server.Url("/err")), XMLREQ_PARSE_FAILED);
    r->GetValue("RESULT", v);
    EXPECT_EQ(v, "1");
    ASSERT_EQ(Fetch(*r, server.Url("/none")), XMLREQ_DONE);
    r->GetValue("RESULT", v);
    EXPECT_EQ(v, "1");
}

TEST(XMLRequest, OneRequestAtATime)
{
    HttpTestServer server;
    Route slow{200, "<result></result>"};
    // Longer than the 60 ms the second Request waits, and than the 500 ms bound below, so a
    // Request that sat out the first answer would fail the test.
    slow.delayMs = 600;
    server.Set("/slow", slow);
    server.Set("/fast", {200, "<result></result>"});
    auto r = MakeRequest();
    ASSERT_EQ(r->Request(server.Url("/slow")), 1);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(r->Request(server.Url("/fast")), 0);  // waited 10 ms + 5 x 10 ms, still pending
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    EXPECT_EQ(r->WaitForResult(), XMLREQ_DONE);
    // The refused request was dropped, not queued behind the slow one.
    EXPECT_EQ(server.Count("/fast"), 0);
    EXPECT_EQ(Fetch(*r, server.Url("/fast")), XMLREQ_DONE);
}

TEST(XMLRequest, StalledAnswerTimesOut)
{
    nettest::ShortStallTimeout shortStall;
    HttpTestServer server;
    Route stall{200, std::string(10000, 'x')};
    stall.closeAfter = 100;
    // The server holds on for 8 s, past the 7 s bound below, so a result in time has to come from
    // the client's stall limit.
    stall.stallMs = 8000;
    server.Set("/stall", stall);
    auto r = MakeRequest();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Fetch(*r, server.Url("/stall")), XMLREQ_NO_CONNECTION);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(7));
}

// A server that keeps sending a byte now and then (fast enough for the stall limit) is cut off at the
// request's deadline.
TEST(XMLRequest, TricklingAnswerEndsAtTheDeadline)
{
    nettest::ShortDeadlines deadline(std::chrono::milliseconds(1000));
    HttpTestServer server;
    // 109 bytes at one per 100 ms take nearly 11 s, far past the 1 s deadline. The RESULT line is
    // only 9 bytes and can be in before the cut, yet its value must not show up: a broken-off
    // answer is not evaluated.
    Route trickle{200, "RESULT=1\n" + std::string(100, '\n')};
    trickle.piece = 1;
    trickle.pieceDelayMs = 100;
    server.Set("/trickle", trickle);
    auto r = MakeRequest();
    EXPECT_EQ(Fetch(*r, server.Url("/trickle")), XMLREQ_NO_CONNECTION);
    std::string v;
    r->GetValue("RESULT", v);
    EXPECT_EQ(v, "");
}

TEST(XMLRequest, StopEndsAFetchAndTheThread)
{
    HttpTestServer server;
    Route slow{200, "<result></result>"};
    slow.delayMs = 10000;
    server.Set("/slow", slow);
    auto r = MakeRequest();
    ASSERT_EQ(r->Request(server.Url("/slow")), 1);
    // Without this wait Stop could come before the fetch has reached the server, and the test
    // would not interrupt anything.
    ASSERT_TRUE(zvtest::WaitTill([&] { return server.Count("/slow") == 1; })) << "the fetch is under way";
    const auto t0 = std::chrono::steady_clock::now();
    r->Stop();
    // Less than the 4000 ms stopWait set in FastTiming and the 10 s delay of the answer.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_FALSE(r->HasThread());
    EXPECT_EQ(r->WaitForResult(), XMLREQ_CANCELLED);
    EXPECT_EQ(r->GetStatus(), XMLREQ_CANCELLED);
    // A later request starts a new thread.
    server.Set("/fast", {200, "<result></result>"});
    EXPECT_EQ(Fetch(*r, server.Url("/fast")), XMLREQ_DONE);
}

TEST(XMLRequest, IdleThreadEndsAndRequestsNeverReadAsCancelled)
{
    HttpTestServer server;
    server.Set("/a", {200, "<result></result>"});
    auto r = MakeRequest();
    XMLRequestTiming t = FastTiming();
    t.idleRound = std::chrono::milliseconds(1);
    t.idleRoundsMax = 2;
    r->SetTiming(t);
    ASSERT_EQ(Fetch(*r, server.Url("/a")), XMLREQ_DONE);
    EXPECT_TRUE(zvtest::WaitTill([&] { return !r->HasThread(); }));
    EXPECT_EQ(r->GetStatus(), XMLREQ_CANCELLED);  // the thread has ended after its idle rounds
    // Requests landing at any moment of the idle rounds are all served.
    for (int i = 0; i < 40; ++i) {
        // Pauses of 0 to 1800 microseconds in steps of 300 spread the requests over the two 1 ms
        // idle rounds, up to about the moment the thread ends. A request landing there must not
        // pick up the CANCELLED that the ending thread leaves.
        std::this_thread::sleep_for(std::chrono::microseconds(300 * (i % 7)));
        ASSERT_EQ(Fetch(*r, server.Url("/a")), XMLREQ_DONE) << i;
    }
}

// Request, WaitForResult and reading the list are separate calls, so another thread's answer could
// replace the list between them. The lease covers the whole sequence; the two paths give 1 and 2
// nodes so that a mix-up shows.
TEST(XMLRequest, LeaseSerialisesRequesters)
{
    HttpTestServer server;
    server.Set("/a", {200, "<result>\n<save>\n</save>\n</result>\n"});
    server.Set("/b", {200, "<result>\n<save>\n</save>\n<save>\n</save>\n</result>\n"});
    auto r = MakeRequest();
    std::atomic<int> bad{0};
    auto requester = [&](const std::string& path, int nodes) {
        for (int i = 0; i < 10; ++i) {
            // Declared inside the loop, so each round gives the lease back and the other thread
            // gets its turn. The list lock, declared later, is released before it.
            CXMLRequest::Lease lease;
            // TakeLease can come back empty after its bounded wait, so it is tried again until it
            // holds.
            while (!(lease = r->TakeLease())) {
            }
            if (!r->Request(server.Url(path)) || r->WaitForResult() != XMLREQ_DONE)
                ++bad;
            CVXXMLNodeList* list = r->GetNodeList();
            std::lock_guard lock(*list);
            if (list->GetCount() != nodes)
                ++bad;
        }
    };
    std::thread a(requester, "/a", 1), b(requester, "/b", 2);
    a.join();
    b.join();
    EXPECT_EQ(bad, 0);

    // A held lease makes another taker give up after the bound.
    auto held = r->TakeLease();
    ASSERT_TRUE(held);
    std::thread other([&] { EXPECT_FALSE(r->TakeLease()); });
    other.join();
}

// The default waits, unshortened: a second request gives up after 100 ms + 80 x 100 ms.
TEST(XMLRequest, SecondRequestGivesUpAfterTheDefaultWaits)
{
    HttpTestServer server;
    Route slow{200, "<result></result>"};
    // Outlasts the 8100 ms of waiting, so the first request is still pending when the second gives
    // up.
    slow.delayMs = 9500;
    server.Set("/slow", slow);
    // Built directly, since MakeRequest would put in the short timing.
    CXMLRequest r;
    ASSERT_EQ(r.Request(server.Url("/slow")), 1);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(r.Request(server.Url("/slow")), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(8100));
    EXPECT_EQ(r.WaitForResult(), XMLREQ_DONE);
    EXPECT_EQ(server.Count("/slow"), 1);
}
