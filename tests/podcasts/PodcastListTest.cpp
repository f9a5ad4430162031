// The podcast list's rows and row buttons on real feed stores, with a recording list and window in place of
// the widgets: what each feed and episode state shows, and what each button does to the stores and files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <vector>

#include "core/TextHelpers.h"
#include "podcasts/EpisodeDownloads.h"
#include "podcasts/FeedParse.h"
#include "podcasts/PodcastButtons.h"
#include "podcasts/PodcastRows.h"
#include "podcasts/RSSFeeds.h"
#include "res/strings/StringTable.h"
#include "tests/servers/PodcastServer.h"
#include "tests/support/TestEnv.h"

using namespace podcasts;
namespace fs = std::filesystem;

namespace {

std::string Str(int id) { return res::LoadString(id); }

class NoHost : public IDownloadHost, public IFeedsOwner {
public:
    void OnEpisodeFinished(int, int, const std::string&) override {}
    void OnUnsupportedEpisode() override {}
    void OnEpisodesChanged() override {}
    std::string CurrentPictureUrl() override { return {}; }
    void OnFeedsUpdated(CRSSFeeds&) override {}
};

// The list as the fill leaves it.
class Rows : public IPodcastRows {
public:
    struct Row {
        std::map<int, std::string> cells;
        std::vector<std::pair<std::string, std::string>> pictures;
        int badge = 0;
    };
    int AddRow() override
    {
        rows.emplace_back();
        return static_cast<int>(rows.size()) - 1;
    }
    void SetText(int row, int col, const std::string& text) override { rows.at(row).cells[col] = text; }
    void SetPicture(int row, const std::string& url, const std::string& fallback) override
    {
        rows.at(row).pictures.emplace_back(url, fallback);
    }
    void SetBadge(int row, int which) override { rows.at(row).badge = which; }
    bool CardUsable() override { return cardUsable; }
    std::string Cell(int row, int col) const
    {
        const auto& c = rows.at(row).cells;
        auto it = c.find(col);
        return it == c.end() ? std::string() : it->second;
    }
    std::vector<Row> rows;
    bool cardUsable = true;
};

// The window as a row button sees it; records what was asked.
class Window : public IPodcastButtonsHost {
public:
    std::string CellText(int row, int col) override { return cells[{row, col}]; }
    void SetRowButtons(int row, const std::string& action, const std::string& list) override
    {
        cells[{row, kColAction}] = action;
        cells[{row, kColList}] = list;
        calls.push_back("buttons");
    }
    void Refresh() override { calls.push_back("refresh"); }
    void SaveFeedList() override { calls.push_back("save"); }
    void CopyToCard(const std::string& path, int feed, int episode) override
    {
        calls.push_back("copy " + path + " " + std::to_string(feed) + " " + std::to_string(episode));
    }
    void PlayFile(const std::string& path) override { calls.push_back("play " + path); }
    void OpenFeedPage(int row, int which) override
    {
        calls.push_back("page " + std::to_string(row) + " " + std::to_string(which));
    }
    void ShowFeedOptions(int feed) override { calls.push_back("options " + std::to_string(feed)); }
    void OpenRatingNotes() override { calls.push_back("rating"); }
    void LeaveEpisodes() override { calls.push_back("feeds"); }
    void ShowEpisodes(int feed) override { calls.push_back("episodes " + std::to_string(feed)); }
    void ShowMessage(int stringId) override { calls.push_back("message " + std::to_string(stringId)); }
    void ShowDiskUsage() override { calls.push_back("usage"); }
    std::map<std::pair<int, int>, std::string> cells;
    std::vector<std::string> calls;
};

// A store of feeds in the states the tests name, with the download folders in a temporary folder. No job
// body is registered here, so nothing fetches or downloads behind the test's back.
class PodcastList : public ::testing::Test {
protected:
    PodcastList() : downloads(feeds, host, slots, scheduler)
    {
        downloads.SetFolders((folder / "audio").string(), (folder / "video").string());
    }
    // A feed fetched with `xml` (its episodes read from it); its index.
    int Fetched(const std::string& url, const std::string& xml)
    {
        auto a = feeds.GetAccess();
        const int i = feeds.AddFeed(url, {}, 0);
        CRSSFeed* f = feeds.GetFeed(i);
        f->m_pDocument = std::make_unique<net::CVXXMLNodeList>();
        std::string version;
        ParseFeedDocument(xml, *f->m_pDocument, version);
        f->m_iStatus = JudgeFeedDocument(*f->m_pDocument, version);
        feeds.ParseFeedEpisodes();
        return i;
    }
    int WithStatus(const std::string& url, int status)
    {
        auto a = feeds.GetAccess();
        const int i = feeds.AddFeed(url, {}, 0);
        feeds.GetFeed(i)->m_iStatus = status;
        return i;
    }
    CRSSEpisode& Episode(int feed, int e) { return feeds.GetFeed(feed)->m_Episodes.at(static_cast<std::size_t>(e)); }
    // Puts the episode's file on the PC; its path.
    std::string OnPc(int feed, int e)
    {
        auto a = feeds.GetAccess();
        std::string path;
        downloads.GetEpisodeFile(feed, e, path);
        zvtest::WriteFile(path, "bytes");
        return path;
    }
    Rows Subscribed()
    {
        Rows r;
        auto a = feeds.GetAccess();
        FillSubscribedFeeds(r, feeds, downloads);
        return r;
    }
    Rows Episodes(int feed)
    {
        Rows r;
        auto a = feeds.GetAccess();
        FillEpisodes(r, feeds, downloads, feed);
        return r;
    }

    zvtest::TempDir folder;
    NoHost host;
    std::array<JobSlot, 3> slots;
    JobSlot scheduler;
    CRSSFeeds feeds;
    CEpisodeDownloads downloads;
};

const std::string kShow = zvtest::MakeFeed(
    "$Show",
    {{"Newest", "http://127.0.0.1:1/new.mp3", "audio/mpeg", 2048, "Tue, 02 Jan 2007 10:00:00 GMT", "$1 text"},
     {"Older", "http://127.0.0.1:1/old.mp3", "audio/mpeg", 0, "Mon, 01 Jan 2007 10:00:00 GMT"}},
    "<itunes:explicit>Explicit</itunes:explicit>\n<itunes:image href=\"http://127.0.0.1:1/show.png\"/>\n");

}  // namespace

TEST_F(PodcastList, SubscribedFeedsShowTheirStateAndNewestEpisode)
{
    const int show = Fetched("http://127.0.0.1:1/show.xml", kShow);
    WithStatus("http://127.0.0.1:1/gone.xml", FEED_UNREADABLE);
    WithStatus("http://127.0.0.1:1/html.xml", FEED_NOT_RSS);
    {
        auto a = feeds.GetAccess();
        const int i = feeds.AddFeed("http://127.0.0.1:1/kept.xml", {}, 0);
        feeds.GetFeed(i)->m_csTitle = "Kept Title";
        feeds.GetFeed(i)->m_iInfoState = 2;
    }
    Rows r = Subscribed();
    ASSERT_EQ(r.rows.size(), 4u);
    // A fetched feed: its channel, its badge, its newest episode to download.
    EXPECT_EQ(r.Cell(0, kColTitle), "$!$Show") << "feed text is never read for codes";
    EXPECT_EQ(r.Cell(0, kColUrl), "http://127.0.0.1:1/show.xml");
    EXPECT_EQ(r.Cell(0, kColNewest).rfind("Newest (", 0), 0u) << r.Cell(0, kColNewest);
    EXPECT_EQ(r.Cell(0, kColAction), Str(306));
    EXPECT_EQ(r.Cell(0, kColList), Str(268));
    EXPECT_EQ(r.Cell(0, kColPlay), "");
    EXPECT_EQ(r.rows[0].badge, 1);
    ASSERT_EQ(r.rows[0].pictures.size(), 1u);
    EXPECT_EQ(r.rows[0].pictures[0].first, "http://127.0.0.1:1/show.png");
    // Feeds that could not be read: why, the placeholder, and a retry only where one can help.
    EXPECT_EQ(r.Cell(1, kColDescription), Str(299));
    EXPECT_EQ(r.Cell(1, kColAction), Str(379));
    EXPECT_EQ(r.rows[1].pictures, (std::vector<std::pair<std::string, std::string>>{{"", ""}}));
    EXPECT_EQ(r.Cell(2, kColDescription), Str(297));
    EXPECT_EQ(r.Cell(2, kColAction), "");
    // Not fetched yet: what the list file kept.
    EXPECT_EQ(r.Cell(3, kColTitle), "Kept Title");
    EXPECT_EQ(r.Cell(3, kColOptions), Str(192));

    // On the PC: onto the card (dimmed while the card cannot take it), and play.
    OnPc(show, 0);
    r = Subscribed();
    EXPECT_EQ(r.Cell(0, kColAction), Str(305));
    EXPECT_EQ(r.Cell(0, kColPlay), Str(834));
    Rows dimmed;
    dimmed.cardUsable = false;
    {
        auto a = feeds.GetAccess();
        FillSubscribedFeeds(dimmed, feeds, downloads);
    }
    EXPECT_EQ(dimmed.Cell(0, kColAction), "$D" + Str(305));
}

TEST_F(PodcastList, NewestEpisodeStates)
{
    const int show = Fetched("http://127.0.0.1:1/show.xml", kShow);
    struct Case {
        int state;
        std::string action, list, status;
        int after;
    } cases[] = {
        {EPISODE_FAILED_NETWORK, Str(306), Str(313), Str(314), EPISODE_FAILED_NETWORK},
        {EPISODE_FAILED_HOST, Str(306), Str(313), Str(308), EPISODE_FAILED_HOST},
        {EPISODE_FAILED_DISK, Str(306), Str(313), Str(392), EPISODE_FAILED_DISK},
        {EPISODE_PENDING, Str(347), Str(268), "", EPISODE_PENDING},
        // Marked downloading while no slot fetches it: pending again.
        {EPISODE_DOWNLOADING, Str(347), Str(268), "", EPISODE_PENDING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        Episode(show, 0).m_iState = c.state;
        const Rows r = Subscribed();
        EXPECT_EQ(r.Cell(0, kColAction), c.action);
        EXPECT_EQ(r.Cell(0, kColList), c.list);
        EXPECT_EQ(r.Cell(0, kColStatus), c.status);
        EXPECT_EQ(Episode(show, 0).m_iState, c.after);
    }
}

TEST_F(PodcastList, EpisodesOfOneFeed)
{
    const int show = Fetched("http://127.0.0.1:1/show.xml", kShow);
    Episode(show, 1).m_iState = EPISODE_PENDING;
    Episode(show, 0).m_csDescription = std::string(400, 'd');
    OnPc(show, 0);
    const Rows r = Episodes(show);
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.Cell(0, kColTitle), "Newest (" + FormatSize(2048, 0) + ")");
    EXPECT_EQ(r.Cell(0, kColAuthor), std::string(kEpisodeDescriptionCut, 'd') + "...");
    EXPECT_EQ(r.Cell(0, kColAction), Str(305));
    EXPECT_EQ(r.Cell(0, kColList), Str(55));
    EXPECT_EQ(r.Cell(0, kColUnsubscribe), Str(316));
    EXPECT_EQ(r.Cell(1, kColAction), Str(347));
    EXPECT_EQ(r.Cell(1, kColList), Str(46));
    EXPECT_EQ(r.rows[1].pictures.size(), 1u);

    // A feed without items says so in a row; a feed that is gone shows nothing.
    const int empty = WithStatus("http://127.0.0.1:1/empty.xml", FEED_NO_ITEMS);
    const Rows none = Episodes(empty);
    ASSERT_EQ(none.rows.size(), 1u);
    EXPECT_EQ(none.Cell(0, kColTitle), Str(309));
    EXPECT_TRUE(Episodes(99).rows.empty());
}

TEST_F(PodcastList, DirectoryCategoriesAndTheirFeeds)
{
    const std::string text =
        "$News\r\nhttp://127.0.0.1:1/a.xml;explicit\r\nhttp://127.0.0.1:1/b.xml\r\n"
        "Music\r\nhttp://127.0.0.1:1/c.xml;clean\r\n";
    Rows categories;
    FillCategories(categories, text);
    ASSERT_EQ(categories.rows.size(), 2u);
    EXPECT_EQ(categories.Cell(0, 0), "$!$News");
    EXPECT_EQ(categories.Cell(1, 0), "Music");

    CRSSFeeds directory;
    {
        auto a = feeds.GetAccess();
        feeds.AddFeed("http://127.0.0.1:1/b.xml", {}, 0);
    }
    Rows r;
    {
        auto a = feeds.GetAccess();
        auto d = directory.GetAccess();
        FillDirectoryCategory(r, directory, feeds, text, "$News");
    }
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.Cell(0, kColTitle), "http://127.0.0.1:1/a.xml");
    EXPECT_EQ(r.Cell(0, kColAction), Str(301));
    EXPECT_EQ(r.Cell(0, kColList), "");
    EXPECT_EQ(r.rows[0].badge, 1);
    // Already subscribed: it offers to unsubscribe.
    EXPECT_EQ(r.Cell(1, kColAction), Str(303));
    EXPECT_EQ(r.Cell(1, kColList), Str(270));
    {
        auto d = directory.GetAccess();
        EXPECT_EQ(directory.GetFeedCount(), 2) << "only the category's feeds are added";
        EXPECT_EQ(directory.GetFeed(0)->m_csCategory, "$News");
    }
}

TEST_F(PodcastList, DirectoryButtonsSubscribeAndUnsubscribe)
{
    Window w;
    const std::string url = "http://127.0.0.1:1/a.xml";
    w.cells[{0, kColUrl}] = url;
    PressDirectoryButton(w, feeds, downloads, host, 0, kColAction);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"feeds", "buttons", "save"}));
    EXPECT_EQ((w.cells[{0, kColAction}]), Str(303));
    {
        auto a = feeds.GetAccess();
        EXPECT_TRUE(feeds.HasFeed(url));
    }
    // A second press adds nothing and writes nothing.
    w.calls.clear();
    PressDirectoryButton(w, feeds, downloads, host, 0, kColAction);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"feeds"}));

    w.calls.clear();
    PressDirectoryButton(w, feeds, downloads, host, 0, kColList);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"feeds", "save", "buttons"}));
    EXPECT_EQ((w.cells[{0, kColAction}]), Str(301));
    {
        auto a = feeds.GetAccess();
        EXPECT_FALSE(feeds.HasFeed(url));
    }
    w.calls.clear();
    PressDirectoryButton(w, feeds, downloads, host, 0, kColOptions);
    PressDirectoryButton(w, feeds, downloads, host, 0, kColBadge);
    PressDirectoryButton(w, feeds, downloads, host, 1, kColAction);  // a row without an address
    EXPECT_EQ(w.calls, (std::vector<std::string>{"page 0 0", "rating"}));
}

TEST_F(PodcastList, FeedButtons)
{
    const int show = Fetched("http://127.0.0.1:1/show.xml", kShow);
    const int broken = WithStatus("http://127.0.0.1:1/gone.xml", FEED_UNREADABLE);
    const int empty = WithStatus("http://127.0.0.1:1/empty.xml", FEED_NO_ITEMS);
    Window w;
    // Unreadable: fetched again; read but without items: the user is told.
    PressFeedButton(w, feeds, downloads, broken, kColAction);
    {
        auto a = feeds.GetAccess();
        EXPECT_EQ(feeds.GetFeed(broken)->m_iStatus, FEED_NOT_FETCHED);
    }
    PressFeedButton(w, feeds, downloads, empty, kColAction);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"message 300"}));

    // The newest episode on the PC: onto the card, play; the list button opens the episodes.
    const std::string path = OnPc(show, 0);
    w.calls.clear();
    PressFeedButton(w, feeds, downloads, show, kColAction);
    PressFeedButton(w, feeds, downloads, show, kColPlay);
    PressFeedButton(w, feeds, downloads, show, kColList);
    PressFeedButton(w, feeds, downloads, show, kColOptions);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"copy " + path + " 0 0", "play " + path, "episodes 0", "refresh",
                                                 "options 0"}));
    // While it downloads the list button cancels instead.
    w.calls.clear();
    w.cells[{show, kColList}] = Str(46);
    PressFeedButton(w, feeds, downloads, show, kColList);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"refresh"}));

    // Unsubscribe: the feed goes, the list is redrawn and written.
    w.calls.clear();
    PressFeedButton(w, feeds, downloads, empty, kColUnsubscribe);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"refresh", "save"}));
    {
        auto a = feeds.GetAccess();
        EXPECT_FALSE(feeds.HasFeed("http://127.0.0.1:1/empty.xml"));
        EXPECT_EQ(feeds.GetFeedCount(), 2);
    }
    // A row past the feeds does nothing.
    w.calls.clear();
    PressFeedButton(w, feeds, downloads, 7, kColUnsubscribe);
    EXPECT_TRUE(w.calls.empty());
}

TEST_F(PodcastList, EpisodeButtons)
{
    const int show = Fetched("http://127.0.0.1:1/show.xml", kShow);
    const std::string path = OnPc(show, 0);
    Window w;
    PressEpisodeButton(w, feeds, downloads, show, 0, kColAction);
    PressEpisodeButton(w, feeds, downloads, show, 0, kColUnsubscribe);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"copy " + path + " 0 0", "play " + path}));

    // A failed download is tried again rather than copied.
    w.calls.clear();
    Episode(show, 0).m_iState = EPISODE_FAILED_NETWORK;
    PressEpisodeButton(w, feeds, downloads, show, 0, kColAction);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"refresh"}));

    // The list button: a pending episode is no longer pending; a file on the PC is deleted.
    w.calls.clear();
    Episode(show, 1).m_iState = EPISODE_PENDING;
    PressEpisodeButton(w, feeds, downloads, show, 1, kColList);
    EXPECT_EQ(Episode(show, 1).m_iState, EPISODE_NONE);
    Episode(show, 0).m_iState = EPISODE_NONE;
    PressEpisodeButton(w, feeds, downloads, show, 0, kColList);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(w.calls, (std::vector<std::string>{"refresh", "usage", "refresh"}));

    // Rows and feeds that do not exist do nothing.
    w.calls.clear();
    PressEpisodeButton(w, feeds, downloads, show, 2, kColList);
    PressEpisodeButton(w, feeds, downloads, show, -1, kColAction);
    PressEpisodeButton(w, feeds, downloads, 5, 0, kColAction);
    EXPECT_TRUE(w.calls.empty());
}
