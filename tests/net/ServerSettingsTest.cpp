#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "net/ServerSettings.h"
#include "net/XMLRequest.h"
#include "platform/Event.h"
#include "tests/servers/HttpTestServer.h"

using namespace net;
using zvtest::HttpTestServer;
using zvtest::Route;

namespace {

class FakeView : public IServerListView {
public:
    void SetEmptyTextId(int id) override { SetEmptyText(NetString(id)); }
    void SetEmptyText(const std::string& text) override
    {
        std::lock_guard lock(m);
        texts.push_back(text);
    }
    void Repaint() override { ++repaints; }
    int CurrentTab() const override { return tab; }
    std::mutex m;
    std::vector<std::string> texts;
    int repaints = 0;
    int tab = 0;
};

std::string SettingsPage(const HttpTestServer& s)
{
    return "// zelvora server settings\n"
           "SAVES_URL=" +
           s.Url("/saves.asp?") +
           "\n"
           "UPLOAD_URL = " +
           s.Url("/upload.asp?") +
           "\r\n"
           "QUILLSTONES_BL_URL=" +
           s.Url("/official.asp?") +
           "\n"
           "COMMUNITY_USER_URL=" +
           s.Url("/mine.asp?") +
           "\n"
           "RATINGS_URL=" +
           s.Url("/rate.asp?x=100%&") +
           "\n"
           "DELETE_SAVE_URL=" +
           s.Url("/delete.asp?") + "\n";
}

struct Fixture {
    HttpTestServer server;
    std::unique_ptr<HttpTestServer> probe = std::make_unique<HttpTestServer>();
    CXMLRequest request;
    std::unique_ptr<CServerSettings> settings;
    // `server_`: the server setting; empty = this fixture's loopback server. `noServer`: no setting at all.
    explicit Fixture(std::string server_ = {}, bool noServer = false)
    {
        XMLRequestTiming t;
        t.requestStep = std::chrono::milliseconds(10);
        t.idleRound = std::chrono::milliseconds(20);
        request.SetTiming(t);
        CServerSettings::RegisterTags(request);
        probe->Set("/", {200, "<html><body>The internet works</body></html>\n", "text/html"});
        settings =
            std::make_unique<CServerSettings>(request, ServerAddresses{noServer          ? std::string()
                                                                       : server_.empty() ? server.Base()
                                                                                         : server_,
                                                                       probe->Url("/"), "http://site.example"});
    }
};

std::string Value(CXMLRequest& r, const char* key)
{
    std::string v;
    r.GetValue(key, v);
    return v;
}

std::string Closed() { return "http://127.0.0.1:" + std::to_string(zvtest::ClosedPort()); }

}  // namespace

TEST(ServerSettings, PageLoadsKeysThatPointBack)
{
    Fixture f;
    f.server.Set(kSettingsPagePath, {200, SettingsPage(f.server)});
    EXPECT_EQ(f.settings->SettingsPageUrl(), f.server.Base() + "/harbexwii_settings.asp");
    EXPECT_EQ(f.settings->IsServerSettingsLoaded(), 0);
    std::string text;
    ASSERT_EQ(f.settings->LoadServerSettings(text), 0);
    EXPECT_EQ(f.settings->IsServerSettingsLoaded(), 1);
    EXPECT_EQ(Value(f.request, "UPLOAD_URL"), f.server.Url("/upload.asp?"));
    EXPECT_EQ(Value(f.request, "RATINGS_URL"), f.server.Url("/rate.asp?x=100%&"));
    EXPECT_EQ(Value(f.request, "PODCAST_LIST_URL"), "");
    // Loaded: no second request.
    ASSERT_EQ(f.settings->LoadServerSettings(text), 0);
    EXPECT_EQ(f.server.Count(kSettingsPagePath), 1);
}

TEST(ServerSettings, LoadFailuresGiveTheirTexts)
{
    struct Case {
        const char* name;
        Route page;
        bool serverDown;
        int string;
    };
    const std::vector<Case> cases = {
        {"html page", {200, "<html>\n<body>oops</body>\n</html>\n"}, false, IDS_NET_BAD_LINK},
        {"http error", {500, "SAVES_URL=x\n"}, false, IDS_NET_BAD_LINK},
        {"missing page", {}, false, IDS_NET_BAD_LINK},
        {"server down", {}, true, IDS_NET_COULD_NOT_CONNECT},
    };
    for (const auto& c : cases) {
        Fixture f(c.serverDown ? Closed() : std::string());
        if (!c.page.body.empty())
            f.server.Set(kSettingsPagePath, c.page);
        std::string text;
        EXPECT_EQ(f.settings->LoadServerSettings(text), -1) << c.name;
        EXPECT_EQ(text, NetString(c.string)) << c.name;
        EXPECT_EQ(f.settings->IsServerSettingsLoaded(), 0) << c.name;
    }
}

TEST(ServerSettings, ServerAddressForm)
{
    for (const char* good : {"http://127.0.0.1:8080", "https://wii.example.net", "HTTPS://Wii.Example.net/",
                             "http://host:1", "http://host:65535", "http://[::1]:8080", "http://[::1]"})
        EXPECT_TRUE(IsServerAddress(good)) << good;
    for (const char* bad : {"",
                            "ftp://127.0.0.1",
                            "file:///etc/passwd",
                            "javascript:alert(1)",
                            "127.0.0.1:80",
                            "http://",
                            "http:///x",
                            "http://host/path",
                            "http://host//",
                            "http://user@host",
                            "http://host?x=1",
                            "http://host#f",
                            "http://ho st",
                            "http://host:",
                            "http://host:0",
                            "http://host:65536",
                            "http://host:8o",
                            "http://-host",
                            "http://[::1",
                            "http://[]",
                            "http://[::1]x",
                            "http://host\n"})
        EXPECT_FALSE(IsServerAddress(bad)) << bad;
}

TEST(ServerSettings, NoServerMeansNothingIsSent)
{
    for (const char* setting : {"", "ftp://127.0.0.1", "file:///etc", "http://127.0.0.1/elsewhere"}) {
        SCOPED_TRACE(setting);
        Fixture f(setting, *setting == 0);
        f.server.Set(kSettingsPagePath, {200, SettingsPage(f.server)});
        EXPECT_EQ(f.settings->SettingsPageUrl(), "");
        std::string text;
        EXPECT_EQ(f.settings->LoadServerSettings(text), -1);
        EXPECT_EQ(text, NetString(IDS_NET_COULD_NOT_CONNECT));
        FakeView view;
        std::string value;
        text.clear();
        EXPECT_EQ(f.settings->FetchServerSettings(value, &view, nullptr, text), 0);
        EXPECT_EQ(text, NetString(IDS_NET_NO_CONNECT));
        EXPECT_EQ(view.texts,
                  (std::vector<std::string>{NetString(IDS_NET_CONNECTING), NetString(IDS_NET_NO_CONNECT)}));
        EXPECT_EQ(f.settings->IsServerSettingsLoaded(), 0);
        EXPECT_TRUE(f.server.Requests().empty());
        EXPECT_TRUE(f.probe->Requests().empty()) << "not even the probe";
    }
}

TEST(ServerSettings, FetchShowsWhatWentWrong)
{
    struct Case {
        const char* name;
        int pageStatus;  // 0: server down
        std::string body;
        bool probeUp;
        int message;  // 0: none
    };
    const std::vector<Case> cases = {
        {"loaded", 200, "QUILLSTONES_BL_URL=http://127.0.0.1/x?\n", true, 0},
        {"page without the key", 200, "// nothing\n", true, 0},
        {"server down, internet works", 0, "", true, IDS_NET_SERVER_DOWN},
        {"no internet", 0, "", false, IDS_NET_NO_READ},
        {"http error", 404, "<html>x</html>\n", true, IDS_NET_NO_CONNECT},
        {"not a settings page", 200, "<html>x</html>\n", true, IDS_NET_NO_CONNECT},
    };
    for (const auto& c : cases) {
        Fixture f(c.pageStatus == 0 ? Closed() : std::string());
        if (c.pageStatus)
            f.server.Set(kSettingsPagePath, {c.pageStatus, c.body});
        if (!c.probeUp)
            f.probe.reset();
        FakeView view;
        std::string value = "old", text;
        EXPECT_EQ(f.settings->FetchServerSettings(value, &view, nullptr, text), 0) << c.name;
        ASSERT_FALSE(view.texts.empty());
        EXPECT_EQ(view.texts.front(), NetString(IDS_NET_CONNECTING));
        if (c.message) {
            // The list shows the whole text, the web site named.
            EXPECT_EQ(view.texts.back(), NetString(c.message, "http://site.example")) << c.name;
            EXPECT_EQ(text, view.texts.back()) << c.name;
        } else {
            EXPECT_EQ(view.texts.size(), 1u) << c.name;
            EXPECT_EQ(text, "") << c.name;
        }
        EXPECT_GE(view.repaints, 2);
    }
}

TEST(ServerSettings, FetchAsksEveryTimeAndHonoursStop)
{
    Fixture f;
    f.server.Set(kSettingsPagePath, {200, SettingsPage(f.server)});
    std::string value, text;
    ASSERT_EQ(f.settings->FetchServerSettings(value, nullptr, nullptr, text), 0);
    EXPECT_EQ(value, f.server.Url("/official.asp?"));
    platform::Event stop;
    stop.Set();
    EXPECT_EQ(f.settings->FetchServerSettings(value, nullptr, &stop, text), -1);
    // The stopped caller does not wait for the page; the request it made still goes out.
    EXPECT_NE(f.request.WaitForResult(), XMLREQ_PENDING);
    EXPECT_EQ(f.server.Count(kSettingsPagePath), 2);
}

// A stop set while the settings page is awaited ends the wait at once, not when the page arrives.
TEST(ServerSettings, StopEndsTheWaitForThePage)
{
    Fixture f;
    Route slow{200, SettingsPage(f.server)};
    slow.delayMs = 20000;
    f.server.Set(kSettingsPagePath, slow);
    platform::Event stop;
    std::string value, text;
    int result = 0;
    std::thread fetch([&] { result = f.settings->FetchServerSettings(value, nullptr, &stop, text); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (f.server.Count(kSettingsPagePath) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(f.server.Count(kSettingsPagePath), 1);
    stop.Set();
    fetch.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(f.request.GetStatus(), XMLREQ_PENDING) << "the wait ended before the page came";
}

TEST(ServerSettings, CommandsNeverReturnAStaleResult)
{
    Fixture f;
    f.server.Set("/ok", {200, "RESULT=1\n"});
    f.server.Set("/two", {200, "<result>\nRESULT = 2\n</result>\n"});
    f.server.Set("/noresult", {200, "// done\n"});
    f.server.Set("/words", {200, "RESULT=yes\n"});
    f.server.Set("/error", {500, "RESULT=1\n"});
    f.server.Set("/html", {200, "<html>RESULT=1</html>\n"});
    struct Case {
        std::string url;
        int result;
    };
    const std::vector<Case> cases = {
        {f.server.Url("/ok"), 1},    {f.server.Url("/noresult"), 0}, {f.server.Url("/ok"), 1},
        {f.server.Url("/error"), 0}, {f.server.Url("/ok"), 1},       {f.server.Url("/html"), 0},
        {f.server.Url("/ok"), 1},    {Closed() + "/ok", 0},          {f.server.Url("/two"), 2},
        {f.server.Url("/words"), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.settings->SendServerCommand(c.url), c.result) << c.url;
}

// The page failing with no connection again and again (the list asking at every pass): the probe page is asked
// once for the streak and the list keeps the message, with no "Connecting" between the tries; a fetch without a
// list changes neither. After the page answered, or when the user asks anew, the next failure is a first one.
TEST(ServerSettings, FailuresInARowShareOneProbeAndOneText)
{
    Fixture f;
    Route moved;
    moved.location = Closed() + kSettingsPagePath;
    f.server.Set(kSettingsPagePath, moved);
    const std::string connecting = NetString(IDS_NET_CONNECTING);
    const std::string down = NetString(IDS_NET_SERVER_DOWN, "http://site.example");
    FakeView view;
    std::string value, text;
    auto fetch = [&](IServerListView* v) {
        text.clear();
        ASSERT_EQ(f.settings->FetchServerSettings(value, v, nullptr, text), 0);
    };
    for (int i = 0; i < 3; ++i) {
        ASSERT_NO_FATAL_FAILURE(fetch(&view));
        ASSERT_NO_FATAL_FAILURE(fetch(nullptr));
        EXPECT_EQ(text, down);
    }
    EXPECT_EQ(f.server.Count(kSettingsPagePath), 6);
    EXPECT_EQ(f.probe->Count("/"), 1);
    EXPECT_EQ(view.texts, (std::vector<std::string>{connecting, down, down, down}));

    // The page answers, then fails again: a new streak.
    f.server.Set(kSettingsPagePath, {200, SettingsPage(f.server)});
    ASSERT_NO_FATAL_FAILURE(fetch(&view));
    EXPECT_EQ(text, "");
    f.server.Set(kSettingsPagePath, moved);
    view.texts.clear();
    ASSERT_NO_FATAL_FAILURE(fetch(&view));
    ASSERT_NO_FATAL_FAILURE(fetch(&view));
    EXPECT_EQ(f.probe->Count("/"), 2);
    EXPECT_EQ(view.texts, (std::vector<std::string>{connecting, down, down}));

    // The user asks anew.
    f.settings->AskAnew();
    view.texts.clear();
    ASSERT_NO_FATAL_FAILURE(fetch(&view));
    EXPECT_EQ(f.probe->Count("/"), 3);
    EXPECT_EQ(view.texts, (std::vector<std::string>{connecting, down}));

    // Asked anew, the kept answer goes: with the probe page gone too, there is no internet.
    f.probe.reset();
    f.settings->AskAnew();
    for (int i = 0; i < 2; ++i) {
        ASSERT_NO_FATAL_FAILURE(fetch(&view));
        EXPECT_EQ(text, NetString(IDS_NET_NO_READ));
    }
}
