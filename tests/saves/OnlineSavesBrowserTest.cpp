// The online saves browser against a loopback service: the levels it walks, the rows it gives its host, and
// what it asks (nothing without a server).
#include "saves/OnlineSavesBrowser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "core/Settings.h"
#include "net/XMLRequest.h"
#include "platform/Event.h"
#include "tests/servers/SavesServer.h"

namespace {

using saves::OnlineRow;

// The online list as a record of rows and texts.
class ListHost : public saves::IOnlineSavesHost {
public:
    // Both references are kept, not copied, so the request object and the settings must outlive
    // this host.
    ListHost(net::CXMLRequest& request, net::CServerSettings& settings) : m_request(request), m_settings(settings) {}
    // Ids are stored with a leading "#", so a failed assertion that prints emptyText shows whether
    // the browser set a numbered text or a literal one.
    void SetEmptyTextId(int id) override { emptyText = "#" + std::to_string(id); }
    void Repaint() override {}
    int CurrentTab() const override { return 4; }
    net::CXMLRequest& XmlRequest() override { return m_request; }
    net::CServerSettings& ServerSettings() override { return m_settings; }
    void ShowNewVersionNotice() override {}
    void SetupLettersList() override { Layout("letters"); }
    void SetupGamesList(int section) override { Layout("games " + std::to_string(section)); }
    void SetupSavesList(int section, const std::string& game) override
    {
        Layout("saves " + std::to_string(section) + " " + game);
    }
    std::recursive_mutex& RowsLock() override { return m_lock; }
    bool AddRow(const OnlineRow& row) override
    {
        // Rows are stored as they come, without sorting or dropping duplicates, and the answer is
        // always true, so this host never refuses a row.
        rows.push_back(row);
        return true;
    }
    int RowCount() override { return static_cast<int>(rows.size()); }
    std::optional<std::string> IconlessRowKey(int, int) override { return std::nullopt; }
    void SetRowIcon(int, int, const std::string&, FIBITMAP*) override {}
    void SetEmptyText(const std::string& text) override { emptyText = text; }
    void SortSaveRows() override {}
    void UnlockList() override { ++unlocked; }
    void ListFilled() override {}
    void UpdateButtons() override {}

    // Collects one column over all rows. A row with too few texts gives an empty string, so a
    // short row fails the comparison instead of reading past its end.
    std::vector<std::string> Texts(std::size_t column) const
    {
        std::vector<std::string> out;
        for (const OnlineRow& r : rows)
            out.push_back(column < r.texts.size() ? r.texts[column] : "");
        return out;
    }

    std::vector<std::string> layouts;
    std::vector<OnlineRow> rows;
    std::string emptyText;
    int unlocked = 0;

private:
    // Records the layout and empties the rows, since a new layout starts a new list. Without the
    // clearing, the rows of two levels would add up: two letters and one game would count as
    // three.
    void Layout(const std::string& name)
    {
        layouts.push_back(name);
        rows.clear();
    }
    net::CXMLRequest& m_request;
    net::CServerSettings& m_settings;
    std::recursive_mutex m_lock;
};

// Drives the browser without its worker thread: the tests call the pass hooks themselves, so they
// decide what happens between two steps. Only the requests go through a real thread and a loopback
// server.
class OnlineSavesBrowser : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Settings.Set(settings::kRegionFilter, 0);
        // The own uploads test matches this name against a save whose author is "TESTER".
        g_Settings.Set(settings::kUserName, "Tester");
        net::CServerSettings::RegisterTags(request);
        request.StartThread();
        server.ServeSettings();
        server.ServeLetters({{'R', 1}, {'W', 2}});
        zvtest::OnlineGame game;
        game.folder = "RSPE";
        game.name = "Wii <Sports>";
        game.titleId = "RSES";
        zvtest::OnlineSave bowling;
        bowling.id = 7;
        bowling.name = "Bowling";
        // The name is 254 + 2 = 256 bytes long, so a plain cut at 255 would keep the first byte of
        // the last character without its second.
        bowling.author = std::string(254, 's') + "\xC3\xA9";  // the list's 255-byte cut falls inside "é"
        bowling.size = 2048;
        game.saves = {bowling};
        server.ServeGames("/official.asp", {game});
    }

    // Passes as the page worker runs them until the host has had one more layout with `rows` rows (bounded).
    bool RunToLayout(saves::COnlineSavesBrowser& b, ListHost& host, std::size_t rows)
    {
        // The row count alone cannot show that a new level has arrived, because a games list and a
        // saves list may both have one row. The layout count taken before the passes tells them
        // apart.
        const std::size_t before = host.layouts.size();
        return RunUntil(b, [&] { return host.layouts.size() > before && host.rows.size() == rows; });
    }
    // Passes as the page worker runs them until `done` holds (bounded).
    bool RunUntil(saves::COnlineSavesBrowser& b, const std::function<bool()>& done)
    {
        // The condition is tested before each pass, so nothing runs if it already holds. After 200
        // passes the loop gives up, and a browser that never gets there fails the test instead of
        // hanging it.
        for (int i = 0; i < 200 && !done(); ++i) {
            b.OnPassStarting();
            if (b.Pass(stop))
                return false;
            b.OnPassEnded();
        }
        // The condition is evaluated once more here, after the loop has already tested it, so a
        // predicate that counts its own calls sees one extra.
        return done();
    }

    // Members are destroyed in reverse order, so the request object goes before the server it
    // talks to. A test's own settings, host and browser are locals and are gone before either.
    zvtest::SavesServer server;
    net::CXMLRequest request;
    platform::Event stop;
};

TEST_F(OnlineSavesBrowser, WalksFromLettersToAGameAndItsSaves)
{
    net::CServerSettings settings(request, {server.Base(), "", ""});
    ListHost host(request, settings);
    // The host has to be declared before the browser: it cannot be copied, so the browser works on
    // this very object.
    saves::COnlineSavesBrowser browser(host);
    browser.OnWorkerStart();
    ASSERT_TRUE(RunUntil(browser, [&] { return host.rows.size() == 2; })) << host.emptyText;
    EXPECT_EQ(browser.Level(), saves::kLevelLetters);
    EXPECT_EQ(host.Texts(0), (std::vector<std::string>{"R (1)", "W (2)"}));
    EXPECT_EQ(host.layouts.back(), "letters");

    browser.ChooseLetter('W');
    ASSERT_TRUE(RunToLayout(browser, host, 1));
    EXPECT_EQ(browser.Level(), saves::kLevelGames);
    EXPECT_EQ(host.layouts.back(), "games 0");
    // A copy, because the next layout clears host.rows and a reference into it would dangle. The
    // texts are still needed below to choose the game.
    const OnlineRow game = host.rows[0];
    ASSERT_EQ(game.texts.size(), 5u);
    // "<" and ">" each become one space, which leaves two spaces in the middle and one at the end.
    EXPECT_EQ(game.texts[0], "Wii  Sports ") << "unsafe characters are blanked";
    EXPECT_EQ(game.texts[1], "RSES");
    EXPECT_EQ(game.texts[2], "Europe");
    const auto gamesAsked = server.Targets("/official.asp");
    ASSERT_FALSE(gamesAsked.empty());
    // Looks at the latest request only, and checks that the chosen letter went to the server
    // rather than being applied to a full list.
    EXPECT_NE(gamesAsked.back().find("W"), std::string::npos) << gamesAsked.back();

    saves::ChosenGame chosen;
    // The choice is built from the row as shown, so the blanked name is what comes back in the
    // saves layout below.
    chosen.row = 0;
    chosen.name = game.texts[0];
    chosen.titleId = game.texts[1];
    browser.ChooseGame(chosen);
    // One row before and one row after: here the wait depends wholly on the new layout.
    ASSERT_TRUE(RunToLayout(browser, host, 1)) << host.emptyText;
    EXPECT_EQ(browser.Level(), saves::kLevelSaves);
    EXPECT_EQ(host.layouts.back(), "saves 0 Wii  Sports ");
    const OnlineRow save = host.rows[0];
    ASSERT_EQ(save.texts.size(), 9u);
    // The size is shown in units of 1024 bytes: 2048 / 1024 = 2.
    EXPECT_EQ(save.texts[0], "Bowling  (2 Kb)");
    // The whole last character is dropped, not half of it: 254 bytes remain although 255 would
    // fit.
    EXPECT_EQ(save.texts[4], std::string(254, 's'));
    // The row carries the save's id and its exact size in bytes next to the rounded text.
    EXPECT_EQ(save.values, (std::vector<std::intptr_t>{7, 2048}));

    // One level back: the games again, fetched anew.
    const std::size_t asked = server.Targets("/official.asp").size();
    browser.RequestLevel(saves::kLevelGames);
    ASSERT_TRUE(RunToLayout(browser, host, 1));
    EXPECT_EQ(host.layouts.back(), "games 0");
    EXPECT_GT(server.Targets("/official.asp").size(), asked);
}

// A restart asked (F5) while the worker's pass takes an earlier one is not lost: the level is loaded twice more.
TEST_F(OnlineSavesBrowser, RestartAskedDuringAPassIsNotLost)
{
    net::CServerSettings settings(request, {server.Base(), "", ""});
    ListHost host(request, settings);
    saves::COnlineSavesBrowser browser(host);
    browser.OnWorkerStart();
    ASSERT_TRUE(RunUntil(browser, [&] { return host.rows.size() == 2; })) << host.emptyText;
    const std::size_t asked = server.Targets("/alpha.asp").size();
    // The first restart is taken by OnPassStarting. The second comes after that and before Pass,
    // so it must stay pending for a later pass rather than be cleared along with the first.
    browser.RequestRestart();
    browser.OnPassStarting();
    browser.RequestRestart();
    ASSERT_FALSE(browser.Pass(stop));
    browser.OnPassEnded();
    int passes = 0;
    // The predicate is false for its first ten calls, so exactly ten passes run unless one ends
    // early. That is more than the pending restart needs, so a level that kept reloading would
    // exceed the expected two requests.
    RunUntil(browser, [&] { return ++passes > 10; });
    EXPECT_EQ(server.Targets("/alpha.asp").size(), asked + 2);
}

TEST_F(OnlineSavesBrowser, OwnUploadsSkipToTheAccountsSavesOnly)
{
    zvtest::OnlineSave mine, theirs;
    mine.id = 1;
    mine.name = "Mine";
    mine.author = "TESTER";  // the name compares without case
    mine.gameName = "My game";
    mine.codeTitleId = "RMGE";
    theirs.id = 2;
    theirs.author = "other";
    server.ServeOwnUploads({mine, theirs});
    net::CServerSettings settings(request, {server.Base(), "", ""});
    ListHost host(request, settings);
    saves::COnlineSavesBrowser browser(host);
    // The section is set before the worker starts, so the first level loaded is already that of
    // the own uploads.
    browser.SetSection(saves::kSectionOwn);
    browser.OnWorkerStart();
    // The level alone does not say that the rows are in, so the wait also asks for the list to
    // have been unlocked.
    ASSERT_TRUE(RunUntil(browser, [&] { return browser.Level() == saves::kLevelSaves && host.unlocked > 0; }));
    // The server returns both saves; the one by "other" is filtered out on this side.
    ASSERT_EQ(host.rows.size(), 1u) << host.emptyText;
    EXPECT_EQ(host.rows[0].texts[2], "My game");
    EXPECT_EQ(host.rows[0].texts[3], "RMGE");
    // The section goes straight to the saves: the games page is not asked on the way.
    EXPECT_TRUE(server.Targets("/official.asp").empty());
}

TEST_F(OnlineSavesBrowser, WithoutAServerNothingIsAsked)
{
    net::CServerSettings settings(request, {});
    ListHost host(request, settings);
    saves::COnlineSavesBrowser browser(host);
    browser.OnWorkerStart();
    // One pass is run by hand, since there is no later state to wait for: the message must be
    // there after the first.
    browser.OnPassStarting();
    EXPECT_FALSE(browser.Pass(stop));
    browser.OnPassEnded();
    EXPECT_EQ(host.emptyText, "There is no online saves server set up.");
    EXPECT_TRUE(host.rows.empty());
    EXPECT_TRUE(server.http.Requests().empty());
}

}  // namespace
