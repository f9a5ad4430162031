// Episode downloads against a loopback server: three slots, progress, cancel, stop, every server fault,
// and the automatic download of new episodes.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "net/HttpDownloader.h"
#include "platform/PostedMessage.h"
#include "podcasts/EpisodeDownloads.h"
#include "podcasts/EpisodeFiles.h"
#include "podcasts/RSSFeeds.h"
#include "tests/servers/PodcastServer.h"
#include "tests/support/TestEnv.h"

using namespace podcasts;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Collects what the downloads report. The list is locked and the counters are atomic, so a test
// can poll Finished() while downloads are still reporting.
class Host : public IDownloadHost {
public:
    void OnEpisodeFinished(int, int result, const std::string&) override
    {
        std::lock_guard lock(mutex);
        results.push_back(result);
    }
    void OnUnsupportedEpisode() override { ++unsupported; }
    void OnEpisodesChanged() override { ++changes; }
    std::string CurrentPictureUrl() override { return {}; }
    std::size_t Finished()
    {
        std::lock_guard lock(mutex);
        return results.size();
    }
    std::mutex mutex;
    std::vector<int> results;
    std::atomic<int> unsupported{0}, changes{0};
};

// Keeps the latest progress value for each slot; later messages overwrite earlier ones, so after a
// download its final byte count remains.
class ProgressLog : public QObject {
public:
    bool event(QEvent* e) override
    {
        // The type check is what makes the cast below valid; other events go on to QObject.
        if (e->type() != platform::PostedMessage::EventType())
            return QObject::event(e);
        auto* m = static_cast<platform::PostedMessage*>(e);
        if (m->message() == net::WM_DOWNLOAD_PROGRESS)
            last[CEpisodeDownloads::SlotOfProgressId(static_cast<int>(m->wParam()))] = m->lParam();
        return true;
    }
    std::map<int, std::intptr_t> last;
};

// A subscribed, fetched feed whose episodes are the given media, plus the download slots.
class Downloads : public ::testing::Test {
protected:
    // Serves the feed, waits until the store has fetched it, then parses its episodes. A failed
    // ASSERT leaves only this helper, not the test that called it.
    void Subscribe(const std::vector<zvtest::FeedItem>& items, int autoDownload)
    {
        server.SetFeed("f.xml", zvtest::MakeFeed("F", items));
        feedUrl = server.Url("/feeds/f.xml");
        // A short interval lets the store notice the new feed quickly.
        store.SetPassInterval(50ms);
        store.Init(nullptr);
        {
            // The inner scope gives up access before the wait, whose condition takes access anew
            // on each poll.
            auto a = store.GetAccess();
            store.GetFeed(store.AddFeed(feedUrl, {}, 0))->m_bAutoDownload = autoDownload;
        }
        ASSERT_TRUE(zvtest::WaitTill(
            [&] {
                auto a = store.GetAccess();
                // An access object that tests false counts as not ready yet, and the poll goes on.
                return a && store.GetFeed(0)->m_iStatus == FEED_OK;
            },
            20000));
        auto a = store.GetAccess();
        store.ParseFeedEpisodes();
        ASSERT_EQ(store.GetFeed(0)->m_Episodes.size(), items.size());
    }
    int State(int episode)
    {
        auto a = store.GetAccess();
        return store.GetFeed(0)->m_Episodes[static_cast<std::size_t>(episode)].m_iState;
    }
    std::string Title(int episode)
    {
        auto a = store.GetAccess();
        return store.GetFeed(0)->m_Episodes[static_cast<std::size_t>(episode)].m_csTitle;
    }
    int Running()
    {
        int n = 0;
        for (int s = 0; s < 3; ++s)
            n += dl.GetSlot(s).state == CEpisodeDownloads::kRunning;
        return n;
    }
    // A leading dot marks a temporary. The iterator does not yield "." and "..", but it throws
    // when the audio folder does not exist.
    bool NoTemporaryFiles()
    {
        for (const auto& e : fs::directory_iterator(audio))
            if (e.path().filename().string()[0] == '.')
                return false;
        return true;
    }

    zvtest::PodcastServer server;
    zvtest::TempDir dir;
    std::string audio = (dir / "Audio Podcast").string();
    std::string feedUrl;
    CRSSFeeds store;
    Host host;
    std::array<JobSlot, 3> jobSlots;
    JobSlot scheduler;
    // Built from the members above, so it is declared after them: it is constructed last and
    // destroyed first.
    CEpisodeDownloads dl{store, host, jobSlots, scheduler};

    void SetUp() override { dl.SetFolders(audio, (dir / "Video Podcast").string()); }
    void TearDown() override
    {
        // The threads must have ended before the members they use are destroyed. The scheduler
        // goes first, then the slots, then the store.
        CThread::StopAndWait(scheduler, 10);
        for (auto& s : jobSlots)
            CThread::StopAndWait(s, 10);
        store.Stop();
    }
};

}  // namespace

TEST_F(Downloads, ThreeSlotsAtOnceAndAFourthWaits)
{
    std::vector<zvtest::FeedItem> items;
    for (int i = 0; i < 4; ++i) {
        server.SetMedia("s" + std::to_string(i) + ".mp3", "");
        // Each file has its own size, so its contents tell which one was saved. At 4000 bytes per
        // 120 ms a file takes about 1.2 seconds, long enough for three to overlap.
        zvtest::Route slow(200, zvtest::EpisodeBytes(40000 + static_cast<std::size_t>(i)), "audio/mpeg");
        slow.piece = 4000;
        slow.pieceDelayMs = 120;
        server.Http().Set("/media/s" + std::to_string(i) + ".mp3", slow);
        items.push_back({"Ep " + std::to_string(i), server.Url("/media/s" + std::to_string(i) + ".mp3"), "audio/mpeg",
                         40000, "Mon, 0" + std::to_string(i + 1) + " Jan 2007 10:00:00 GMT"});
    }
    Subscribe(items, 0);
    ProgressLog log;
    dl.SetProgressTarget(&log);
    // All four are accepted although there are only three slots; 1 means queued.
    for (int e = 0; e < 4; ++e)
        EXPECT_EQ(dl.QueueEpisodeDownload(0, e), 1);
    ASSERT_TRUE(zvtest::WaitTill([&] { return Running() == 3; }, 20000));
    int pendingOrDownloading = 0;
    // Only waiting episodes are counted: four queued less three running leaves one.
    for (int e = 0; e < 4; ++e)
        pendingOrDownloading += State(e) == EPISODE_PENDING;
    EXPECT_EQ(pendingOrDownloading, 1);
    ASSERT_TRUE(zvtest::WaitTill([&] { return host.Finished() == 4; }, 60000));
    for (int e = 0; e < 4; ++e) {
        EXPECT_EQ(State(e), EPISODE_DOWNLOADED);
        const std::string path = audio + "/" + Title(e) + ".mp3";
        // Episodes sort newest first: episode e is media 3 - e.
        EXPECT_EQ(zvtest::ReadFile(path), zvtest::EpisodeBytes(40000 + static_cast<std::size_t>(3 - e)));
    }
    // Delivers the progress messages still queued for the log, so the last one of each slot is
    // there to check.
    QCoreApplication::sendPostedEvents(&log);
    ASSERT_FALSE(log.last.empty());
    for (const auto& [slot, bytes] : log.last) {
        EXPECT_GE(slot, 0);
        EXPECT_LT(slot, 3);
        // The smallest file has 40000 bytes, so each slot that reported must have ended on a full
        // size.
        EXPECT_GE(bytes, 40000);
    }
    EXPECT_TRUE(NoTemporaryFiles());
    // An episode already on the PC is not queued again.
    EXPECT_EQ(dl.QueueEpisodeDownload(0, 0), 0);
    EXPECT_EQ(State(0), EPISODE_ON_PC);
}

// An error page or a short body is never kept as an episode.
TEST_F(Downloads, ServerFaultsBecomeStatesAndLeaveNoFile)
{
    // Nothing listens on this port, so the connection itself fails. That is a network failure,
    // unlike the host failures where a server answered.
    const std::string closed = "http://127.0.0.1:" + std::to_string(zvtest::ClosedPort()) + "/x.mp3";
    struct Case {
        std::string title, url;
        int state;
    };
    // Titles must be unique, as results are matched by them. The longest has 251 letters, and
    // ".mp3" brings the file name to 255.
    const std::vector<Case> cases = {
        {"missing", server.Url("/media/missing.mp3"), EPISODE_FAILED_HOST},
        {"error page", server.Url("/media/error.mp3"), EPISODE_FAILED_HOST},
        {"dropped", server.Url("/media/dropped.mp3"), EPISODE_FAILED_HOST},
        {"closed port", closed, EPISODE_FAILED_NETWORK},
        {"whole", server.Url("/media/whole.mp3"), EPISODE_DOWNLOADED},
        {"slow", server.Url("/media/slow.mp3"), EPISODE_DOWNLOADED},
        {"no length", server.Url("/media/chunked.mp3"), EPISODE_DOWNLOADED},
        // The longest name the file system takes: the temporary must not be longer.
        {std::string(251, 'L'), server.Url("/media/whole.mp3"), EPISODE_DOWNLOADED},
    };
    zvtest::Route chunked(200, zvtest::EpisodeBytes(20000), "audio/mpeg");
    // A chunked reply announces no length, which must not be taken for a short body.
    chunked.chunked = true;
    server.Http().Set("/media/chunked.mp3", chunked);
    server.SetMedia("whole.mp3", zvtest::EpisodeBytes(3000));
    std::vector<zvtest::FeedItem> items;
    // The day is a "0" and one digit, so this date form serves at most nine cases.
    for (std::size_t i = 0; i < cases.size(); ++i)
        items.push_back({cases[i].title, cases[i].url, "audio/mpeg", 0,
                         "Mon, 0" + std::to_string(i + 1) + " Jan 2007 10:00:00 GMT"});
    // The 2001 date sorts this unsupported episode last, behind all the cases.
    items.push_back({"ogg", server.Url("/media/a.ogg"), "audio/ogg", 0, "Mon, 01 Jan 2001 10:00:00 GMT"});
    Subscribe(items, 0);
    for (int e = 0; e < static_cast<int>(items.size()); ++e)
        dl.QueueEpisodeDownload(0, e);
    // The ogg episode is not expected to report a finish, so the wait counts the cases only.
    ASSERT_TRUE(zvtest::WaitTill([&] { return host.Finished() == cases.size(); }, 60000));
    for (int e = 0; e < static_cast<int>(cases.size()); ++e) {
        const std::string title = Title(e);
        SCOPED_TRACE(title);
        // Episodes are sorted by date, not in table order, so the expected state is looked up by
        // title.
        const auto it = std::find_if(cases.begin(), cases.end(), [&](const Case& c) { return c.title == title; });
        ASSERT_NE(it, cases.end());
        EXPECT_EQ(State(e), it->state);
        EXPECT_EQ(fs::exists(audio + "/" + title + ".mp3"), it->state == EPISODE_DOWNLOADED);
    }
    EXPECT_EQ(State(static_cast<int>(items.size()) - 1), EPISODE_NO_FILE);
    EXPECT_TRUE(NoTemporaryFiles());
}

TEST_F(Downloads, CancelAndStopRemoveThePartialFile)
{
    // 100 pieces at 100 ms take about 10 seconds, so both transfers are still under way when they
    // are stopped.
    zvtest::Route slow(200, zvtest::EpisodeBytes(400000), "audio/mpeg");
    slow.piece = 4000;
    slow.pieceDelayMs = 100;
    server.Http().Set("/media/long1.mp3", slow);
    server.Http().Set("/media/long2.mp3", slow);
    Subscribe({{"A", server.Url("/media/long1.mp3"), "audio/mpeg", 400000, "Mon, 02 Jan 2007 10:00:00 GMT"},
               {"B", server.Url("/media/long2.mp3"), "audio/mpeg", 400000, "Mon, 01 Jan 2007 10:00:00 GMT"}},
              0);
    dl.QueueEpisodeDownload(0, 0);
    dl.QueueEpisodeDownload(0, 1);
    // Running() is tested first, because SlotFetching gives -1 while the episode has no slot.
    // Waiting for downloading as well makes the cancel hit a live transfer.
    ASSERT_TRUE(
        zvtest::WaitTill([&] { return Running() == 2 && dl.GetSlot(dl.SlotFetching(0, 0)).downloading; }, 20000));
    dl.CancelEpisodeDownload(dl.SlotFetching(0, 0));
    // Checked without a wait: the cancel must change the state and free the episode from its slot
    // before it returns.
    EXPECT_EQ(State(0), EPISODE_CANCELLED);
    EXPECT_EQ(dl.SlotFetching(0, 0), -1);
    // Closing: the scheduler's end stops the slots; the stopped episode is back to none.
    CThread::StopAndWait(scheduler, 10);
    // The files are checked only once no slot is busy, since a stopping job may still be removing
    // its partial file.
    ASSERT_TRUE(zvtest::WaitTill([&] { return !dl.AnyBusy(); }, 20000));
    EXPECT_EQ(State(1), EPISODE_NONE);
    EXPECT_FALSE(fs::exists(audio + "/A.mp3"));
    EXPECT_FALSE(fs::exists(audio + "/B.mp3"));
    EXPECT_TRUE(NoTemporaryFiles());
}

TEST_F(Downloads, NewestEpisodeOfAnAutoDownloadFeedComesByItself)
{
    server.SetMedia("new.mp3", zvtest::EpisodeBytes(5000));
    server.SetMedia("old.mp3", zvtest::EpisodeBytes(6000));
    // The older item comes first in the feed, yet sorting by date makes "New" episode 0 and "Old"
    // episode 1.
    Subscribe({{"Old", server.Url("/media/old.mp3"), "audio/mpeg", 6000, "Mon, 01 Jan 2007 10:00:00 GMT"},
               {"New", server.Url("/media/new.mp3"), "audio/mpeg", 5000, "Tue, 02 Jan 2007 10:00:00 GMT"}},
              1);
    dl.StartScheduler();
    ASSERT_TRUE(zvtest::WaitTill([&] { return State(0) == EPISODE_DOWNLOADED; }, 20000));
    EXPECT_EQ(zvtest::ReadFile(audio + "/New.mp3"), zvtest::EpisodeBytes(5000));
    EXPECT_EQ(State(1), EPISODE_NONE);
    // The server's own count shows that the older episode was not even requested, not merely that
    // no file was kept.
    EXPECT_EQ(server.Count("/media/old.mp3"), 0);
}
