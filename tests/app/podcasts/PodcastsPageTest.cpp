// The podcasts page on the program as main() starts it (offscreen), against a loopback podcast server: a feed
// subscribed through ADD RSS, its newest episode downloaded by itself, an episode fetched and copied to the
// card, a video episode converted with the real ffmpeg on its way to the card, the directory browsed by
// category. Screenshots go to the build folder's screenshots/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>
#include <QTest>

#include <filesystem>
#include <optional>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/MainDlg.h"
#include "app/MainDlgServices.h"
#include "app/MainDlgIds.h"
#include "app/pages/PodcastsPage.h"
#include "core/FolderAt.h"
#include "core/Settings.h"
#include "core/TextHelpers.h"
#include "media/MediaLibrary.h"
#include "media/Tabs.h"
#include "podcasts/PodcastRows.h"
#include "podcasts/RSSFeedOptionsDlg.h"
#include "net/RemoteImageCache.h"
#include "net/ServerSettings.h"
#include "platform/FdIo.h"
#include "platform/Paths.h"
#include "res/strings/StringTable.h"
#include "skin/Canvas.h"
#include "skin/Fonts.h"
#include "tests/app/AppWindow.h"
#include "tests/convert/MediaTools.h"
#include "tests/media/CardFixture.h"
#include "tests/servers/PodcastServer.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using zvtest::WaitTill;
using namespace mainwin;

namespace {

constexpr int kTitle = 1, kDescription = 3, kNewest = 8, kAction = 13, kList = 15;

std::string Cell(skin::CVXListView* l, int row, int col)
{
    auto g = l->Lock();
    return l->GetSubItemText(row, col).value_or("");
}

void Shoot(CMainDlg& dlg, const std::string& name)
{
    dlg.List(IDC_LIST_RSS_FEEDS)->grab();
    QApplication::processEvents();
    dlg.grab().save(QString::fromStdString((zvtest::ScreenshotDir() / ("podcasts_" + name + ".png")).string()));
}

// Presses the box button of `col` in `row` the way a user does.
void PressCell(CMainDlg& dlg, int row, int col)
{
    auto* list = dlg.List(IDC_LIST_RSS_FEEDS);
    // The last pressed button's flash is over (the list's own ticks).
    list->onTimerTick();
    list->onTimerTick();
    list->grab();
    QApplication::processEvents();
    for (const auto& h : list->HotCells()) {
        if (h.row == row && h.col == col) {
            const QPoint at =
                list->mapFrom(&dlg, QPoint((h.rect.left + h.rect.right) / 2, (h.rect.top + h.rect.bottom) / 2));
            // Apart from the last click by more than a double-click.
            QTest::mouseClick(list, Qt::LeftButton, {}, at, QApplication::doubleClickInterval() + 50);
            return;
        }
    }
    std::string cells;
    for (const auto& h : list->HotCells())
        cells += " " + std::to_string(h.row) + ":" + std::to_string(h.col);
    ADD_FAILURE() << "no button in row " << row << " column " << col << "; buttons:" << cells;
}

void ClickRow(CMainDlg& dlg, int row)
{
    auto* list = dlg.List(IDC_LIST_RSS_FEEDS);
    list->grab();
    QApplication::processEvents();
    const auto rects = list->VisibleRowRects();
    ASSERT_LT(static_cast<size_t>(row), rects.size());
    const skin::Rect& r = rects[static_cast<size_t>(row)];
    QTest::mouseClick(list, Qt::LeftButton, {}, list->mapFrom(&dlg, QPoint(r.left + 20, (r.top + r.bottom) / 2)),
                      QApplication::doubleClickInterval() + 50);
}

// Runs `act` on the feed options dialog once it shows (inside its modal loop).
void WhenOptionsShow(std::function<void(podcasts::CRSSFeedOptionsDlg&)> act)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dlg = qobject_cast<podcasts::CRSSFeedOptionsDlg*>(w); dlg && dlg->isVisible()) {
                timer->stop();
                timer->deleteLater();
                act(*dlg);
                return;
            }
        }
    });
    timer->start(10);
}

// The text the list's header strip draws ("" without a strip).
std::string HeaderShown(skin::CVXListView* l)
{
    skin::RecordingCanvas dc;
    l->PaintIt(dc, 1, 0, 0);
    for (const auto& op : dc.texts())
        if (op.rect.top < 32)
            return op.text;
    return {};
}

void Press(skin::CSkinButton* b) { QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center()); }

class PodcastsPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        card = sys.Card('E', mediatest::kGiB, mediatest::kGiB / 2);
        g_Settings.Set(settings::kAudioPodcastFolder, (pc / "Audio Podcast").string());
        g_Settings.Set(settings::kVideoPodcastFolder, (pc / "Video Podcast").string());
        // The server: its settings page names the directory; the probe page answers.
        server.Http().Set(net::kSettingsPagePath,
                          {200, "// settings\nQUILLSTONES_BL_URL=" + server.Url("/official.asp?") +
                                    "\nPODCAST_LIST_URL=" + server.Url("/directory.txt") + "\n"});
        server.Http().Set("/", {200, "<html><body>up</body></html>\n", "text/html"});
        conf = fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString()) /
               "Orvanta" / "Zelvora.conf";
        zvtest::WriteFile(conf, "[General]\nserver=" + server.Base() + "\nprobe=" + server.Url("/") + "\n");
        std::error_code ec;
        fs::remove_all(platform::DataFolderPath(false).value_or("/nonexistent"), ec);
    }
    void TearDown() override
    {
        win.reset();
        g_Settings.Set(settings::kAddEpisodesToLists, 0);
        std::error_code ec;
        fs::remove(conf, ec);
    }
    CMainDlg& Open()
    {
        win = std::make_unique<zvtest::AppWindow>();
        zvtest::OpenCardWindow(*win);
        CMainDlg& dlg = *win->dlg;
        dlg.OnCommand(IDC_TAB_PODCASTS);
        return dlg;
    }
    // The window on a subscribed feed whose one video episode (`seconds` long) is downloaded.
    CMainDlg& OpenWithVideoEpisode(int seconds)
    {
        const std::string clip = (media / "clip.mp4").string();
        EXPECT_TRUE(convtest::MakeClip(clip, seconds, "320x240", 25, 22050, 1));
        server.SetMedia("clip.mp4", zvtest::ReadFile(clip));
        server.SetFeed("video.xml",
                       zvtest::MakeFeed("Video Show", {{"Moving Pictures", server.Url("/media/clip.mp4"), "video/mp4",
                                                        0, "Tue, 02 Jan 2007 10:00:00 GMT"}}));
        CMainDlg& dlg = Open();
        auto* list = dlg.List(IDC_LIST_RSS_FEEDS);
        win->ui.promptAnswers.push_back({1, server.Url("/feeds/video.xml")});
        dlg.OnCommand(IDC_SELECT_ALL_PC);
        EXPECT_TRUE(WaitTill([&] { return Cell(list, 0, kAction) == res::LoadString(res::IDS_COPY_TO_CARD); }, 30000))
            << Cell(list, 0, kTitle) << "|" << Cell(list, 0, kAction) << "|" << Cell(list, 0, 6) << "|"
            << server.Count("/media/clip.mp4");
        return dlg;
    }
    std::string AviOnCard() const
    {
        for (const auto& e : fs::directory_iterator(card))
            if (e.path().extension() == ".avi")
                return e.path().string();
        return std::string();
    }
    // A feed of tests/podcasts/data with its "@MEDIA@" addresses on the server.
    std::string FeedFixture(const std::string& file) const
    {
        const char* src = std::getenv("ZV_SOURCE_DIR");
        std::string feed = zvtest::ReadFile(fs::path(src ? src : ".") / "tests/podcasts/data" / file);
        EXPECT_FALSE(feed.empty()) << file;
        for (std::size_t at; (at = feed.find("@MEDIA@")) != std::string::npos;)
            feed.replace(at, 7, server.Url("/media"));
        return feed;
    }
    struct ShownEpisode {
        ShownEpisode(std::string title_, std::string date_, std::string file_ = {},
                     std::optional<std::string> size_ = std::nullopt)
            : title(std::move(title_)), date(std::move(date_)), file(std::move(file_)), size(std::move(size_))
        {
        }
        std::string title, date;
        std::string file;                 // under /media: served, the address its row holds; empty for neither
        std::optional<std::string> size;  // the size its title shows ("" none); unset: not looked at
    };
    struct ShownFeed {
        const char* file;
        std::string title;
        std::vector<ShownEpisode> episodes;  // newest first
    };
    // Subscribes each feed through ADD RSS: its row shows its title and newest episode (which downloads by itself
    // when served). Then each feed's episode list holds every episode with its date (and address). Screenshots:
    // the feed rows as `shot`, the episodes of the feed in row `shotRow` as `episodesShot`.
    void ExpectFeedsShown(const std::vector<ShownFeed>& feeds, const std::string& shot, std::size_t shotRow,
                          const std::string& episodesShot)
    {
        CMainDlg& dlg = Open();
        auto* list = dlg.List(IDC_LIST_RSS_FEEDS);
        for (std::size_t row = 0; row < feeds.size(); ++row) {
            const ShownFeed& c = feeds[row];
            const ShownEpisode& newest = c.episodes[0];
            for (const ShownEpisode& e : c.episodes) {
                if (!e.file.empty())
                    server.SetMedia(e.file, zvtest::EpisodeBytes(2000 + e.file.size()));
            }
            server.SetFeed(c.file, FeedFixture(c.file));
            win->ui.promptAnswers.push_back({1, server.Url("/feeds/" + std::string(c.file))});
            dlg.OnCommand(IDC_SELECT_ALL_PC);
            const int r = static_cast<int>(row);
            const std::string shown = newest.title + " (" + newest.date + ")";
            EXPECT_TRUE(WaitTill(
                [&] {
                    return Cell(list, r, kTitle) == c.title && Cell(list, r, kNewest) == shown &&
                           (newest.file.empty() || Cell(list, r, kAction) == res::LoadString(res::IDS_COPY_TO_CARD));
                },
                30000))
                << c.file << ": " << Cell(list, r, kTitle) << "|" << Cell(list, r, kDescription) << "|"
                << Cell(list, r, kNewest) << "|" << Cell(list, r, kAction);
            if (!newest.file.empty()) {
                EXPECT_EQ(server.Count("/media/" + newest.file), 1) << c.file;
            }
        }
        Shoot(dlg, shot);
        for (std::size_t row = 0; row < feeds.size(); ++row) {
            const ShownFeed& c = feeds[row];
            SCOPED_TRACE(c.file);
            // The row is scrolled into view, as the user scrolls to it.
            list->ScrollToItem(static_cast<int>(row));
            QApplication::processEvents();
            PressCell(dlg, static_cast<int>(row), kList);
            const int n = static_cast<int>(c.episodes.size());
            EXPECT_TRUE(WaitTill(
                [&] { return list->GetItemCount() == n && Cell(list, 0, kTitle).rfind(c.episodes[0].title, 0) == 0; },
                5000))
                << list->GetItemCount() << " " << Cell(list, 0, kTitle);
            for (int i = 0; i < n && i < list->GetItemCount(); ++i) {
                const ShownEpisode& e = c.episodes[static_cast<std::size_t>(i)];
                if (e.size) {
                    EXPECT_EQ(Cell(list, i, kTitle), e.size->empty() ? e.title : e.title + " (" + *e.size + ")");
                } else {
                    EXPECT_EQ(Cell(list, i, kTitle).rfind(e.title, 0), 0u) << Cell(list, i, kTitle);
                }
                EXPECT_EQ(Cell(list, i, kDescription), e.date);
                if (!e.file.empty()) {
                    EXPECT_EQ(Cell(list, i, podcasts::kColUrl), server.Url("/media/" + e.file));
                }
            }
            if (row == shotRow)
                Shoot(dlg, episodesShot);
            dlg.OnCommand(IDC_REMOVE);
            ASSERT_TRUE(WaitTill([&] { return Cell(list, 0, kTitle) == feeds[0].title; }, 5000));
        }
    }
    std::string Mp3(const std::string& name)
    {
        const std::string path = (media / name).string();
        EXPECT_TRUE(convtest::MakeClip(path, 1, "", 0, 22050, 1, {"-c:a", "libmp3lame"}));
        return zvtest::ReadFile(path);
    }

    mediatest::FakeSystem sys;
    std::string card;
    zvtest::TempDir pc, media;
    zvtest::PodcastServer server;
    fs::path conf;
    std::unique_ptr<zvtest::AppWindow> win;
};

}  // namespace

TEST_F(PodcastsPage, SubscribeDownloadAndCopyToTheCard)
{
    const std::string newest = Mp3("new.mp3"), older = Mp3("old.mp3");
    server.SetMedia("new.mp3", newest);
    server.SetMedia("old.mp3", older);
    const std::string picture = (media / "show.png").string();
    ASSERT_TRUE(convtest::RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=240x240", "-frames:v", "1", picture}));
    server.Http().Set("/show.png", {200, zvtest::ReadFile(picture), "image/png"});
    server.SetFeed(
        "show.xml",
        zvtest::MakeFeed("Loopback Show",
                         {{"Newest <b>one</b>", server.Url("/media/new.mp3"), "audio/mpeg",
                           static_cast<long long>(newest.size()), "Tue, 02 Jan 2007 10:00:00 GMT", "$1 not a code"},
                          {"Older", server.Url("/media/old.mp3"), "audio/mpeg", static_cast<long long>(older.size()),
                           "Mon, 01 Jan 2007 10:00:00 GMT"}},
                         "<itunes:image href=\"" + server.Url("/show.png") + "\"/>\n"));
    g_Settings.Set(settings::kAddEpisodesToLists, 1);
    CMainDlg& dlg = Open();
    auto* list = dlg.List(IDC_LIST_RSS_FEEDS);
    EXPECT_EQ(list->GetItemCount(), 0);
    Shoot(dlg, "empty");

    // ADD RSS asks for the address; a feed that is missing on the server shows why.
    win->ui.promptAnswers.push_back({1, "  " + server.Url("/feeds/show.xml") + " "});
    dlg.OnCommand(IDC_SELECT_ALL_PC);
    win->ui.promptAnswers.push_back({1, server.Url("/feeds/missing.xml")});
    dlg.OnCommand(IDC_SELECT_ALL_PC);
    ASSERT_TRUE(
        WaitTill([&] { return list->GetItemCount() == 2 && Cell(list, 0, kTitle) == "Loopback Show"; }, 20000));
    ASSERT_TRUE(
        WaitTill([&] { return Cell(list, 1, kDescription) == res::LoadString(res::IDS_RSS_URL_MISSING); }, 20000));

    // The newest episode of a new subscription comes by itself.
    const fs::path newestFile = pc / "Audio Podcast" / "Newest _b_one__b_.mp3";
    ASSERT_TRUE(WaitTill(
        [&] { return fs::exists(newestFile) && Cell(list, 0, kAction) == res::LoadString(res::IDS_COPY_TO_CARD); },
        30000));
    EXPECT_EQ(zvtest::ReadFile(newestFile), newest);
    // The downloaded episode joined the PC music list (the settings ask for it).
    EXPECT_TRUE(WaitTill(
        [&] {
            auto lock = dlg.Media().LockLists();
            return media::CMediaLibrary::FindFileInList(dlg.Media().TabFileList(media::kTabMusic),
                                                        newestFile.string()) != nullptr;
        },
        5000));
    // The page worker fetches the feed's picture into its row.
    EXPECT_TRUE(WaitTill(
        [&] {
            auto g = list->Lock();
            return list->GetSubItemBitmap(0, 0) != nullptr;
        },
        20000));
    // A feed that could not be read shows the podcast placeholder, not an empty white box.
    {
        auto g = list->Lock();
        EXPECT_NE(list->GetSubItemBitmap(1, 0), nullptr);
    }
    Shoot(dlg, "subscribed");

    // The subscriptions were written to the feed list file.
    const std::string listFile = *platform::DataFolderPath(false) + "/RSSFeeds_s.txt";
    EXPECT_NE(zvtest::ReadFile(listFile).find(server.Url("/feeds/show.xml")), std::string::npos)
        << listFile << ": " << zvtest::ReadFile(listFile);

    // COPY TO SD puts the file on the card as it is.
    PressCell(dlg, 0, kAction);
    ASSERT_TRUE(WaitTill(
        [&] { return fs::exists(fs::path(card) / newestFile.filename()) && !dlg.BusySlot().IsTaken(); }, 30000));
    EXPECT_EQ(zvtest::ReadFile(fs::path(card) / newestFile.filename()), newest);
    // DELETE under the card list removes the selected podcast file from the card, and nothing else.
    auto* cardList = dlg.List(IDC_LIST_PODCASTS_CARD);
    zvtest::WriteFile(fs::path(card) / "keep.mp3", "other");
    dlg.RefreshCardView();
    ASSERT_TRUE(WaitTill([&] { return cardList->GetItemCount() == 2; }, 10000));
    const int row = Cell(cardList, 0, 5).find("keep.mp3") == std::string::npos ? 0 : 1;
    cardList->SetItemSelected(row, true);
    dlg.OnCommand(IDC_DELETE_FROM_CARD);
    EXPECT_FALSE(fs::exists(fs::path(card) / newestFile.filename()));
    EXPECT_TRUE(fs::exists(fs::path(card) / "keep.mp3"));

    // The episode list: the older episode downloads on request; a description keeps its '$' text.
    PressCell(dlg, 0, kList);
    ASSERT_TRUE(
        WaitTill([&] { return list->GetItemCount() == 2 && Cell(list, 1, kTitle).rfind("Older", 0) == 0; }, 5000))
        << list->GetItemCount() << " " << Cell(list, 0, kTitle) << "|" << Cell(list, 1, kTitle) << " enabled "
        << list->isEnabled() << " selected " << dlg.Podcasts().SelectedFeed();
    EXPECT_EQ(Cell(list, 0, 2), "$!$1 not a code");
    PressCell(dlg, 1, kAction);
    ASSERT_TRUE(WaitTill(
        [&] {
            return fs::exists(pc / "Audio Podcast" / "Older.mp3") &&
                   Cell(list, 1, kAction) == res::LoadString(res::IDS_COPY_TO_CARD);
        },
        30000));
    Shoot(dlg, "episodes");
    // BACK returns to the feeds.
    dlg.OnCommand(IDC_REMOVE);
    ASSERT_TRUE(WaitTill([&] { return Cell(list, 0, kTitle) == "Loopback Show"; }, 5000));
}

// A broadcaster's feed (a copy of its shape, with atom:link, podcast:transcript and other self-closing tags
// around the title, the items and the enclosures) shows its title and both episodes: the newest downloads by
// itself, and the one whose picture enclosure comes first downloads its sound.
TEST_F(PodcastsPage, BroadcasterFeedShowsItsTitleAndEpisodes)
{
    const std::string geneva = Mp3("geneva.mp3"), harvest = Mp3("harvest.mp3");
    server.SetMedia("geneva.mp3", geneva);
    server.SetMedia("harvest.mp3", harvest);
    server.SetFeed("world-tonight.rss", FeedFixture("broadcaster.xml"));
    CMainDlg& dlg = Open();
    auto* list = dlg.List(IDC_LIST_RSS_FEEDS);
    win->ui.promptAnswers.push_back({1, server.Url("/feeds/world-tonight.rss")});
    dlg.OnCommand(IDC_SELECT_ALL_PC);
    ASSERT_TRUE(WaitTill([&] { return Cell(list, 0, kTitle) == "The World Tonight"; }, 20000))
        << Cell(list, 0, kTitle) << "|" << Cell(list, 0, kDescription);
    EXPECT_EQ(Cell(list, 0, 2), "Example Radio 4");
    EXPECT_EQ(Cell(list, 0, kNewest).rfind("Talks resume in Geneva (", 0), 0u) << Cell(list, 0, kNewest);
    const fs::path newestFile = pc / "Audio Podcast" / "Talks resume in Geneva.mp3";
    ASSERT_TRUE(WaitTill(
        [&] { return fs::exists(newestFile) && Cell(list, 0, kAction) == res::LoadString(res::IDS_COPY_TO_CARD); },
        30000))
        << Cell(list, 0, kAction) << "|" << Cell(list, 0, 6);
    EXPECT_EQ(zvtest::ReadFile(newestFile), geneva);

    PressCell(dlg, 0, kList);
    ASSERT_TRUE(WaitTill(
        [&] { return list->GetItemCount() == 2 && Cell(list, 1, kTitle).rfind("Harvest on the plains", 0) == 0; },
        5000))
        << list->GetItemCount() << " " << Cell(list, 1, kTitle);
    EXPECT_EQ(Cell(list, 1, kAction), res::LoadString(res::IDS_DOWNLOAD_TO_PC));
    PressCell(dlg, 1, kAction);
    const fs::path harvestFile = pc / "Audio Podcast" / "Harvest on the plains.mp3";
    ASSERT_TRUE(WaitTill(
        [&] { return fs::exists(harvestFile) && Cell(list, 1, kAction) == res::LoadString(res::IDS_COPY_TO_CARD); },
        30000))
        << Cell(list, 1, kAction) << "|" << Cell(list, 1, 6);
    EXPECT_EQ(zvtest::ReadFile(harvestFile), harvest);
    EXPECT_EQ(server.Count("/media/harvest-cover.jpg"), 0);
    Shoot(dlg, "broadcaster_episodes");
}

// Feeds in the shapes real feeds take (copies of their shapes): another vocabulary's container over several
// lines in every item, an author in CDATA before the date with a byline whose job title is a <title>, the
// podcast namespace's live item and value block before the first item, a channel and items that carry
// attributes. Each feed row shows its own title and newest episode with its date, and its episode list holds
// every episode with its date.
TEST_F(PodcastsPage, FeedsOfOtherVocabulariesShowEveryEpisodeAndDate)
{
    ExpectFeedsShown(
        {{"podcast-namespace.xml",
          "Namespace Sampler",
          {{"Episode 3 - The Future", "11 Dec 2026, 04:30:38"},
           {"Episode 2 - The Present", "4 Dec 2026, 04:30:38"},
           {"Episode 1 - The Past", "27 Nov 2026, 04:30:38"}}},
         {"blog-dc-creator.xml",
          "Field Notes",
          {{"Episode 12: Glue", "15 Dec 2026, 08:12:44"}, {"Episode 11: Clamps", "8 Dec 2026, 07:00:00"}}},
         {"media-group.xml",
          "Workshop Hour",
          {{"Turning a bowl", "14 Dec 2026, 09:00:00"}, {"Sharpening chisels", "7 Dec 2026, 09:00:00"}}},
         {"channel-attributes.xml",
          "Les Matins",
          {{"Le journal de 8h", "17 Dec 2026, 08:00:00"}, {"L'invit\xC3\xA9 du jour", "17 Dec 2026, 07:40:00"}}},
         {"item-attributes.xml",
          "Night Desk",
          {{"Evening bulletin", "16 Dec 2026, 21:00:00"}, {"Morning bulletin", "16 Dec 2026, 07:00:00"}}}},
        "other_vocabularies", 0, "namespace_episodes");
}

// Feeds whose text before the root is XML the reader did not expect: a news feed's opening (a copy of its shape,
// two blanks after "<?xml"), a Latin-1 declaration over several CR LF lines with blanks around its "=", a
// declaration followed by a model, a stylesheet and other instructions and comments (more after the root), and
// an instruction as the first line. Each row shows its title and newest episode, which downloads by itself from
// its address, and its episode list holds every episode with its date and address.
TEST_F(PodcastsPage, FeedsWithEveryPrologueShowEveryEpisode)
{
    ExpectFeedsShown({{"news-opening.xml",
                       "Daily Ledger - Top Stories",
                       {{"Storm closes coastal roads", "25 Dec 2026, 21:58:00", "storm-bulletin.mp3"},
                        {"Markets close the year higher", "25 Dec 2026, 17:30:00", "markets-bulletin.mp3"}}},
                      {"declaration-blanks.xml",
                       "Caf\xE9 Radio",
                       {{"Caf\xE9 au lait", "24 Dec 2026, 18:00:00", "lait.mp3"},
                        {"Cr\xE8me br\xFBl\xE9\x65", "23 Dec 2026, 18:00:00", "creme.mp3"}}},
                      {"processing-instructions.xml",
                       "Model Railway Hour",
                       {{"Points and signals", "21 Dec 2026, 19:00:00", "points.mp3"},
                        {"Weathering wagons", "14 Dec 2026, 19:00:00", "wagons.mp3"}}},
                      {"pi-first.xml",
                       "Lighthouse Log",
                       {{"The harbour light", "20 Dec 2026, 06:15:00", "harbour.mp3"},
                        {"The north light", "19 Dec 2026, 06:15:00", "north.mp3"}}}},
                     "prologues", 1, "prologue_latin1_episodes");
}

// A news feed (a copy of its shape) whose 25 items each hold a picture address as the text of a one-line
// "<image>", and a feed whose document type ends where its root starts, with text between an item's elements
// and a picture address as the channel's "<image>": every episode shows with its title, size and date, holds its
// address, and the newest downloads by itself.
TEST_F(PodcastsPage, FeedsWithTextInContainersShowEveryEpisode)
{
    ExpectFeedsShown(
        {{"news-item-images.xml",
          "Harbour City Herald - Latest News",
          {
              {"Storm closes the harbour bridge", "25 Dec 2026, 22:40:00", "herald-2412.mp3", "2.50 Mb"},
              {"Council backs new tram line", "25 Dec 2026, 21:03:00", "herald-2411.mp3", "3.50 Mb"},
              {"Ferry crews vote to strike", "25 Dec 2026, 19:26:00", "herald-2410.mp3", "4.50 Mb"},
              {"Fire at the old cannery", "25 Dec 2026, 17:49:00", "herald-2409.mp3", "5.50 Mb"},
              {"Schools shut for the cold snap", "25 Dec 2026, 16:12:00", "herald-2408.mp3", "6.50 Mb"},
              {"Lighthouse keeper retires after forty years", "25 Dec 2026, 14:35:00", "herald-2407.mp3", "7.50 Mb"},
              {"Fish market moves to the north quay", "25 Dec 2026, 12:58:00", "herald-2406.mp3", "8.50 Mb"},
              {"Night buses return in January", "25 Dec 2026, 11:21:00", "herald-2405.mp3", "9 Kb"},
              {"Record crowds at the winter fair", "25 Dec 2026, 09:44:00", "herald-2404.mp3", "10.50 Mb"},
              {"Water main bursts on Quay Street", "25 Dec 2026, 08:07:00", "herald-2403.mp3", "11.50 Mb"},
              {"Hospital opens its new wing", "25 Dec 2026, 06:30:00", "herald-2402.mp3", "12.50 Mb"},
              {"Dock workers agree a pay deal", "25 Dec 2026, 04:53:00", "herald-2401.mp3", "13.50 Mb"},
              {"Museum finds a lost map of the bay", "25 Dec 2026, 03:16:00", "herald-2400.mp3", "14.50 Mb"},
              {"Snow closes the coast road", "25 Dec 2026, 01:39:00", "herald-2399.mp3", "15.50 Mb"},
              {"Mayor names a new harbour master", "25 Dec 2026, 00:02:00", "herald-2398.mp3", "16.50 Mb"},
              {"Library stays open on Sundays", "24 Dec 2026, 22:25:00", "herald-2397.mp3", "17.50 Mb"},
              {"Cyclists ask for a lane on the bridge", "24 Dec 2026, 20:48:00", "herald-2396.mp3", ""},
              {"Carol singers raise a record sum", "24 Dec 2026, 19:11:00", "herald-2395.mp3", "19.50 Mb"},
              {"Power cut hits the east end", "24 Dec 2026, 17:34:00", "herald-2394.mp3", "20.50 Mb"},
              {"Trawler towed home after engine failure", "24 Dec 2026, 15:57:00", "herald-2393.mp3", "21.50 Mb"},
              {"New bakery wins the city prize", "24 Dec 2026, 14:20:00", "herald-2392.mp3", "22.50 Mb"},
              {"Tide gauge shows the highest water in a decade", "24 Dec 2026, 12:43:00", "herald-2391.mp3",
               "23.50 Mb"},
              {"Park lights switched on for the holidays", "24 Dec 2026, 11:06:00", "herald-2390.mp3", "24.50 Mb"},
              {"Train times change from Monday", "24 Dec 2026, 09:29:00", "herald-2389.mp3", "25.50 Mb"},
              {"Harbour seals counted from the air", "24 Dec 2026, 07:52:00", "herald-2388.mp3", "26.50 Mb"},
          }},
         {"doctype-root-line.xml",
          "Valley Radio Bulletins",
          {{"Noon bulletin", "26 Dec 2026, 12:00:00", "noon.mp3", "2.50 Mb"},
           {"Morning bulletin", "26 Dec 2026, 08:00:00", "morning.mp3", "9 Kb"},
           {"Night bulletin", "25 Dec 2026, 23:00:00", "night.mp3", "3.50 Mb"}}}},
        "text_in_containers", 0, "news_item_images_episodes");
}

// An episode whose date cannot be read (none, or no day and year) shows "??" where the date goes, and the
// dated episode is the newest.
TEST_F(PodcastsPage, UndatedEpisodesShowQuestionMarks)
{
    server.SetFeed(
        "undated.xml",
        zvtest::MakeFeed("Undated Show",
                         {{"No date", server.Url("/media/a.mp3")},
                          {"Dated", server.Url("/media/b.mp3"), "audio/mpeg", 0, "Tue, 02 Jan 2007 10:00:00 GMT"},
                          {"Weekday only", server.Url("/media/c.mp3"), "audio/mpeg", 0, "Tuesday"}}));
    CMainDlg& dlg = Open();
    auto* list = dlg.List(IDC_LIST_RSS_FEEDS);
    win->ui.promptAnswers.push_back({1, server.Url("/feeds/undated.xml")});
    dlg.OnCommand(IDC_SELECT_ALL_PC);
    ASSERT_TRUE(WaitTill([&] { return Cell(list, 0, kNewest) == "Dated (2 Jan 2007, 10:00:00)"; }, 20000))
        << Cell(list, 0, kNewest);
    PressCell(dlg, 0, kList);
    ASSERT_TRUE(WaitTill([&] { return list->GetItemCount() == 3; }, 5000)) << list->GetItemCount();
    EXPECT_EQ(Cell(list, 0, kTitle).rfind("Dated", 0), 0u) << Cell(list, 0, kTitle);
    EXPECT_EQ(Cell(list, 0, kDescription), "2 Jan 2007, 10:00:00");
    EXPECT_EQ(Cell(list, 1, kTitle).rfind("No date", 0), 0u) << Cell(list, 1, kTitle);
    EXPECT_EQ(Cell(list, 1, kDescription), "??");
    EXPECT_EQ(Cell(list, 2, kTitle).rfind("Weekday only", 0), 0u) << Cell(list, 2, kTitle);
    EXPECT_EQ(Cell(list, 2, kDescription), "??");
    Shoot(dlg, "undated_episodes");
}

TEST_F(PodcastsPage, VideoEpisodeIsConvertedOnItsWayToTheCard)
{
    CMainDlg& dlg = OpenWithVideoEpisode(2);
    PressCell(dlg, 0, kAction);
    ASSERT_TRUE(WaitTill([&] { return !AviOnCard().empty() && !dlg.BusySlot().IsTaken(); }, 120000));
    const auto probe = convtest::Probe(AviOnCard());
    EXPECT_EQ(probe.at("v.codec_name"), "mjpeg");
    EXPECT_EQ(probe.at("a.codec_name"), "pcm_s16le");
    EXPECT_EQ(probe.at("a.channels"), "1");
    // The converted files on the PC are gone again.
    for (const auto& e : fs::directory_iterator(*platform::DataFolderPath(false)))
        EXPECT_NE(e.path().extension(), ".avi") << e.path();
}

// An episode's copy to the card shows Cancel, as every job does, and Cancel ends it with nothing on the card.
TEST_F(PodcastsPage, EpisodeCopyToTheCardCanBeCancelled)
{
    CMainDlg& dlg = OpenWithVideoEpisode(60);
    PressCell(dlg, 0, kAction);
    ASSERT_TRUE(dlg.BusySlot().IsTaken());
    skin::CSkinButton* cancel = dlg.Button(IDC_CANCEL_JOB);
    ASSERT_TRUE(cancel->isVisible() && cancel->isEnabled());
    ASSERT_TRUE(WaitTill([&] { return dlg.Services().Runner().RunningConverters() > 0; }, 60000));
    Press(cancel);
    ASSERT_TRUE(WaitTill([&] { return !dlg.BusySlot().IsTaken() && !cancel->isVisible(); }, 20000));
    EXPECT_TRUE(AviOnCard().empty());
}

TEST_F(PodcastsPage, DirectoryByCategory)
{
    server.SetFeed("news.xml", zvtest::MakeFeed("News Hour", {{"Today", server.Url("/media/today.mp3"), "audio/mpeg",
                                                               0, "Tue, 02 Jan 2007 10:00:00 GMT"},
                                                              {"Yesterday", server.Url("/media/yesterday.mp3"),
                                                               "audio/mpeg", 0, "Mon, 01 Jan 2007 10:00:00 GMT"}}));
    server.SetFeed("tunes.xml", zvtest::MakeFeed("Tunes", {{"Song", server.Url("/media/song.mp3")}}));
    server.SetDirectory("News\r\n" + server.Url("/feeds/news.xml") + ";explicit\r\nMusic\r\n" +
                        server.Url("/feeds/tunes.xml") + "\r\n");
    CMainDlg& dlg = Open();
    auto* list = dlg.List(IDC_LIST_RSS_FEEDS);
    dlg.OnCommand(IDC_SECTION2);
    ASSERT_TRUE(WaitTill([&] { return list->GetItemCount() == 2; }, 20000));
    EXPECT_EQ(Cell(list, 0, 0), "News");
    EXPECT_EQ(Cell(list, 1, 0), "Music");
    EXPECT_EQ(HeaderShown(list), "Podcast & Webcast Categories");
    Shoot(dlg, "directory");

    ClickRow(dlg, 0);
    ASSERT_TRUE(WaitTill([&] { return list->GetItemCount() == 1 && Cell(list, 0, kTitle) == "News Hour"; }, 20000));
    EXPECT_EQ(Cell(list, 0, kAction), res::LoadString(res::IDS_SUBSCRIBE));
    // The row names the feed's newest episode, as a subscription's row does.
    EXPECT_TRUE(WaitTill([&] { return Cell(list, 0, kNewest) == "Today (2 Jan 2007, 10:00:00)"; }, 20000))
        << Cell(list, 0, kNewest);
    EXPECT_EQ(HeaderShown(list), "News");  // the opened category heads the list
    {
        // The directory marks the feed explicit: its badge shows.
        auto g = list->Lock();
        EXPECT_NE(list->GetSubItemItem(0, 21), nullptr);
    }
    PressCell(dlg, 0, kAction);
    ASSERT_TRUE(WaitTill([&] { return Cell(list, 0, kAction) == res::LoadString(res::IDS_SUBSCRIBED); }, 5000));
    Shoot(dlg, "directory_category");
    // The subscription was written to the feed list file.
    const std::string listFile = *platform::DataFolderPath(false) + "/RSSFeeds_s.txt";
    EXPECT_NE(zvtest::ReadFile(listFile).find(server.Url("/feeds/news.xml")), std::string::npos);
    // Back to the categories; a failed directory never shows the error page as categories.
    dlg.OnCommand(IDC_REMOVE);
    ASSERT_TRUE(WaitTill([&] { return list->GetItemCount() == 2 && Cell(list, 1, 0) == "Music"; }, 5000));
}

TEST_F(PodcastsPage, FeedOptionsAndUnsubscribe)
{
    server.SetFeed("show.xml", zvtest::MakeFeed("Options Show", {{"One", server.Url("/media/missing.mp3")}}));
    CMainDlg& dlg = Open();
    auto* list = dlg.List(IDC_LIST_RSS_FEEDS);
    win->ui.promptAnswers.push_back({1, server.Url("/feeds/show.xml")});
    dlg.OnCommand(IDC_SELECT_ALL_PC);
    ASSERT_TRUE(WaitTill([&] { return Cell(list, 0, kTitle) == "Options Show"; }, 20000));
    // The switch as the options dialog shows it (closed with Cancel).
    auto autoDownload = [&] {
        int shownValue = -1;
        WhenOptionsShow([&](podcasts::CRSSFeedOptionsDlg& d) {
            shownValue = d.AutoDownload();
            Press(d.Button(4));
        });
        PressCell(dlg, 0, 18);
        return shownValue;
    };
    const std::string listFile = *platform::DataFolderPath(false) + "/RSSFeeds_s.txt";
    // Cancel keeps the switch as it was, whatever was clicked.
    bool shown = false;
    WhenOptionsShow([&](podcasts::CRSSFeedOptionsDlg& d) {
        shown = true;
        EXPECT_EQ(d.PageEdit()->text().toStdString(), "http://example.invalid/show");
        EXPECT_EQ(d.FeedEdit()->text().toStdString(), server.Url("/feeds/show.xml"));
        Press(d.Button(1195));
        const QImage shot = d.grab().toImage();
        shot.save(QString::fromStdString((zvtest::ScreenshotDir() / "podcasts_feed_options.png").string()));
        // The title, drawn at (16, 38), stands above the light field of the panel, never across its edge.
        const int titleBottom = 38 + QFontMetrics(skin::MakeFont("Arial", 18, 0, 700)).height();
        int fieldTop = -1;
        for (int y = 35; y < shot.height() && fieldTop < 0; ++y)
            if (shot.pixel(shot.width() - 30, y) != shot.pixel(shot.width() - 30, 35))
                fieldTop = y;
        EXPECT_GE(fieldTop, titleBottom);
        Press(d.Button(4));
    });
    PressCell(dlg, 0, 18);
    EXPECT_TRUE(shown);
    EXPECT_EQ(autoDownload(), 1);
    // OK stores it and writes the list file.
    WhenOptionsShow([&](podcasts::CRSSFeedOptionsDlg& d) {
        Press(d.Button(1195));
        Press(d.Button(1));
    });
    PressCell(dlg, 0, 18);
    EXPECT_EQ(autoDownload(), 0);
    EXPECT_NE(zvtest::ReadFile(listFile).find("\"Autodownload=0\""), std::string::npos);
    // UNSUBSCRIBE removes the last feed: the list file goes too.
    PressCell(dlg, 0, 16);
    ASSERT_TRUE(WaitTill([&] { return list->GetItemCount() == 0; }, 5000));
    EXPECT_FALSE(fs::exists(listFile));
}

// An error page is never read as the directory; the next opening of the page tries again.
TEST_F(PodcastsPage, FailedDirectoryIsFetchedAgain)
{
    server.Http().Set("/directory.txt", {500, "<html>\r\n<body>Server Error</body>\r\n</html>\r\n", "text/html"});
    CMainDlg& dlg = Open();
    auto* list = dlg.List(IDC_LIST_RSS_FEEDS);
    dlg.OnCommand(IDC_SECTION2);
    ASSERT_TRUE(WaitTill(
        [&] {
            return server.Count("/directory.txt") == 1 && !dlg.Slot(CMainDlg::WindowJob::PodcastDirectory).IsTaken();
        },
        20000));
    EXPECT_EQ(list->GetItemCount(), 0);
    server.SetDirectory("Comedy\r\n" + server.Url("/feeds/fun.xml") + "\r\n");
    dlg.OnCommand(IDC_SECTION1);
    dlg.OnCommand(IDC_SECTION2);
    ASSERT_TRUE(WaitTill([&] { return list->GetItemCount() == 1 && Cell(list, 0, 0) == "Comedy"; }, 20000));
    EXPECT_EQ(server.Count("/directory.txt"), 2);
}

// No server in the settings file: RECOMMENDED says so at once and asks nobody.
TEST_F(PodcastsPage, WithoutAServerRecommendedSaysSo)
{
    zvtest::WriteFile(conf, "[General]\nserver=\n");
    CMainDlg& dlg = Open();
    auto* list = dlg.List(IDC_LIST_RSS_FEEDS);
    dlg.OnCommand(IDC_SECTION2);
    QApplication::processEvents();
    EXPECT_EQ(list->EmptyText(), "There is no podcast server set up.");
    // The page worker passes over the page a few more times: still nothing is asked.
    const int passes = dlg.PageWorkerPasses();
    ASSERT_TRUE(WaitTill([&] { return dlg.PageWorkerPasses() >= passes + 3; }, 10000));
    EXPECT_EQ(list->EmptyText(), "There is no podcast server set up.");
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_EQ(server.Count(net::kSettingsPagePath), 0);
    EXPECT_EQ(server.Count("/directory.txt"), 0);
    Shoot(dlg, "no_server");
}

// Every start opens PODCASTS on the subscriptions and filters the online saves by all regions, whatever the
// last run was left on; a subscription made on RECOMMENDED keeps the feeds the list file already held.
TEST_F(PodcastsPage, EveryStartOpensTheSubscriptions)
{
    server.SetFeed("kept.xml", zvtest::MakeFeed("Kept Show", {{"One", server.Url("/media/one.mp3")}}));
    server.SetFeed("news.xml", zvtest::MakeFeed("News Hour", {{"Today", server.Url("/media/today.mp3")}}));
    server.SetDirectory("News\r\n" + server.Url("/feeds/news.xml") + "\r\n");
    const std::string listFile = *platform::DataFolderPath(true) + "/RSSFeeds_s.txt";
    const char* header =
        "\"Orvanta RSS XML Feed List. Version 1.00\"\r\n\"Format\"\r\n\"Generated\"\r\n\"x\"\r\n\"_\"\r\n";
    zvtest::WriteFile(listFile, header + ("\"" + server.Url("/feeds/kept.xml") +
                                          "\"\r\n\"Kept Show\"\r\n\"\"\r\n\"\"\r\n\"Autodownload=0\"\r\n\"\"\r\n"));
    {
        CMainDlg& dlg = Open();
        auto* list = dlg.List(IDC_LIST_RSS_FEEDS);
        Press(dlg.Button(IDC_SECTION2));
        ASSERT_TRUE(WaitTill([&] { return list->GetItemCount() == 1 && Cell(list, 0, 0) == "News"; }, 20000));
        ClickRow(dlg, 0);
        ASSERT_TRUE(WaitTill([&] { return Cell(list, 0, kTitle) == "News Hour"; }, 20000));
        PressCell(dlg, 0, kAction);
        ASSERT_TRUE(WaitTill([&] { return Cell(list, 0, kAction) == res::LoadString(res::IDS_SUBSCRIBED); }, 5000));
        const std::string written = zvtest::ReadFile(listFile);
        EXPECT_NE(written.find(server.Url("/feeds/kept.xml")), std::string::npos) << written;
        EXPECT_NE(written.find(server.Url("/feeds/news.xml")), std::string::npos) << written;
    }
    // Exit on RECOMMENDED, with Japan & Asia as the saves' region of the settings file.
    win.reset();
    g_Settings.Set(settings::kRegionFilter, 1);
    CMainDlg& dlg = Open();
    auto* list = dlg.List(IDC_LIST_RSS_FEEDS);
    EXPECT_EQ(g_Settings.Get(settings::kPodcastPage), 0);
    EXPECT_EQ(dlg.Button(IDC_SECTION1)->GetForcedState(), 3);
    EXPECT_EQ(dlg.Button(IDC_SECTION2)->GetForcedState(), 0);
    EXPECT_TRUE(WaitTill(
        [&] {
            return list->GetItemCount() == 2 && Cell(list, 0, kTitle) == "Kept Show" &&
                   Cell(list, 1, kTitle) == "News Hour";
        },
        20000))
        << list->GetItemCount() << " rows; " << Cell(list, 0, 0) << "|" << Cell(list, 0, kTitle);
    EXPECT_EQ(g_Settings.Get(settings::kRegionFilter), 3);
    Shoot(dlg, "after_restart");
}

// Feeds that arrive but cannot be read say why: Atom (whether the parser refuses it or reads it) and an RSS
// version above 2.0 are versions not read; a page that came whole but cannot be read (over the size cap, in
// UTF-16, a feed that breaks off, a binary file) says so with no Retry, as no retry makes it readable; an
// HTML page is told as a wrong address or a server that is down, with Retry (there is no probe page to ask).
TEST_F(PodcastsPage, UnreadableFeedsSayWhy)
{
    zvtest::WriteFile(conf, "[General]\nserver=" + server.Base() + "\n");
    const std::string atom =
        "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n<title>Atom Show</title>\n"
        "<entry><title>One</title></entry>\n</feed>\n";
    server.Http().Set("/feeds/atom.xml", {200, "<?xml version=\"1.0\"?>\n" + atom, "application/atom+xml"});
    server.Http().Set("/feeds/styled.xml",
                      {200, "<?xml-stylesheet href=\"s.xsl\"?>\n" + atom, "application/atom+xml"});
    server.SetFeed("v201.xml", "<rss version=\"2.01\">\n<channel>\n<item>\n</item>\n</channel>\n</rss>\n");
    // A feed served in UTF-16 arrived but is not read: the row says so and offers no Retry.
    server.SetFeed("utf16.xml", zvtest::EncodeWide(zvtest::MakeFeed("Wide", {{"x", "http://h/x.mp3"}}), 2, false));
    const char* src = std::getenv("ZV_SOURCE_DIR");
    const fs::path data = fs::path(src ? src : ".") / "tests/podcasts/data";
    std::string unclosed = zvtest::ReadFile(data / "unclosed-items.xml");
    for (int i = 0; i < 100000; ++i)
        unclosed += "<item>\n";
    server.SetFeed("unclosed.xml", unclosed);
    server.Http().Set("/feeds/binary.xml", {200, zvtest::ReadFile(data / "binary-page.mp3"), "audio/mpeg"});
    server.Http().Set("/feeds/page.html", {200, "<html><body>Our shows</body></html>\n", "text/html"});
    zvtest::RawHttpListener huge;
    huge.SetAnswer(
        "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\nContent-Length: 209715200\r\n"
        "Connection: close\r\n\r\n<rss version=\"2.0\">");
    CMainDlg& dlg = Open();
    auto* list = dlg.List(IDC_LIST_RSS_FEEDS);
    struct Case {
        std::string url;
        res::TextId text;
    };
    // In two rounds: the fill after a later feed would show an earlier row whose fetch told nobody.
    const std::vector<std::vector<Case>> rounds = {
        {{server.Url("/feeds/atom.xml"), res::IDS_RSS_VERSION_UNSUPPORTED},
         {server.Url("/feeds/styled.xml"), res::IDS_RSS_VERSION_UNSUPPORTED},
         {server.Url("/feeds/v201.xml"), res::IDS_RSS_VERSION_UNSUPPORTED}},
        {{huge.Base() + "/feeds/huge.xml", res::IDS_RSS_FEATURE_UNSUPPORTED},
         {server.Url("/feeds/utf16.xml"), res::IDS_RSS_FEATURE_UNSUPPORTED},
         {server.Url("/feeds/unclosed.xml"), res::IDS_RSS_FEATURE_UNSUPPORTED}},
        {{server.Url("/feeds/binary.xml"), res::IDS_RSS_FEATURE_UNSUPPORTED},
         {server.Url("/feeds/page.html"), res::IDS_RSS_URL_MISSING}}};
    int row = 0;
    for (const auto& cases : rounds) {
        for (const Case& c : cases) {
            win->ui.promptAnswers.push_back({1, c.url});
            dlg.OnCommand(IDC_SELECT_ALL_PC);
        }
        for (const Case& c : cases) {
            EXPECT_TRUE(WaitTill([&] { return Cell(list, row, kDescription) == res::LoadString(c.text); }, 20000))
                << c.url << ": " << Cell(list, row, kDescription);
            // Only a feed that may be readable later offers Retry.
            EXPECT_EQ(Cell(list, row, kAction),
                      c.text == res::IDS_RSS_URL_MISSING ? res::LoadString(res::IDS_RETRY) : std::string())
                << c.url;
            ++row;
        }
    }
    Shoot(dlg, "unreadable_feeds");
}

// FOLDERS with no program that opens folders: the user is told, once for both folders.
TEST_F(PodcastsPage, FoldersWithoutAFileManagerSaysSo)
{
    zvtest::WriteFile(pc / "Audio Podcast" / "one.mp3", "x");
    zvtest::WriteFile(pc / "Video Podcast" / "two.mp4", "x");
    std::vector<std::string> asked;
    CMainDlg::SetUrlOpener([&](const std::string& url) {
        asked.push_back(url);
        return false;
    });
    CMainDlg& dlg = Open();
    dlg.UpdateButtons();
    QApplication::processEvents();
    skin::CSkinButton* folders = dlg.Button(IDC_ACTION);
    ASSERT_TRUE(folders->isVisible());
    ASSERT_TRUE(folders->isEnabled());
    // The box is looked at and closed with its own button.
    win->ui.Pause();
    std::vector<std::string> boxes;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (skin::CSkinMsgBox* box = zvtest::BoxAnswerer::VisibleBox()) {
            boxes.push_back(box->TextLabel()->text().toStdString());
            box->grab().save(
                QString::fromStdString((zvtest::ScreenshotDir() / "podcasts_no_file_manager.png").string()));
            QTest::mouseClick(box->Button(0), Qt::LeftButton, {}, box->Button(0)->rect().center());
        }
    });
    user.start(10);
    QTest::mouseClick(folders, Qt::LeftButton, {}, folders->rect().center());
    ASSERT_TRUE(WaitTill([&] { return !boxes.empty(); }, 5000)) << asked.size();
    QTest::qWait(200);
    CMainDlg::SetUrlOpener({});
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(boxes, std::vector<std::string>{"No program is set up to open folders. Please install a file manager "
                                              "and associate it with folders."});
}

// A subscribed feed with no items says so in full, within the list, however long the line is for the room.
TEST_F(PodcastsPage, FeedWithoutItemsSaysSoInFull)
{
    server.SetFeed("quiet.xml", zvtest::MakeFeed("Quiet Show", {}));
    CMainDlg& dlg = Open();
    auto* list = dlg.List(IDC_LIST_RSS_FEEDS);
    win->ui.promptAnswers.push_back({1, server.Url("/feeds/quiet.xml")});
    dlg.OnCommand(IDC_SELECT_ALL_PC);
    const std::string none = res::LoadString(res::IDS_NO_FEED_PODCASTS);
    ASSERT_TRUE(WaitTill([&] { return Cell(list, 0, kAction) == "$1" + none; }, 20000)) << Cell(list, 0, kAction);
    Shoot(dlg, "feed_without_items");

    skin::RecordingCanvas measure, dc;
    list->PaintIt(measure, 1, 0, 0);
    list->PaintIt(dc, 1, 0, 0);
    std::string shown;
    for (const auto& op : dc.texts()) {
        if (none.find(op.text) == std::string::npos)
            continue;
        shown += (shown.empty() ? "" : " ") + op.text;
        EXPECT_LE(op.rect.right, list->width()) << "'" << op.text << "' runs past the list's edge";
    }
    EXPECT_EQ(shown, none);
}

// An episode download killed (SIGKILL) while its server stalls mid-body leaves its unfinished temporary in the
// audio podcast folder. The next start clears it when the page first finds the folder, and the disk-usage line
// counts the finished episode only: neither the killed download nor one this run is still writing.
TEST_F(PodcastsPage, AKilledDownloadIsGoneAfterTheNextStartAndIsNoEpisodeFile)
{
    const fs::path audio = pc / "Audio Podcast";
    fs::create_directories(audio);
    zvtest::WriteFile(audio / "Done.mp3", std::string(5000, 'd'));
    zvtest::WriteFile(audio / ".zvdl.AbC1234", std::string(10, 'u'));  // a user's name: seven letters
    zvtest::Route stalled{200, std::string(1 << 20, 'x'), "audio/mpeg"};
    stalled.closeAfter = 256 << 10;
    stalled.stallMs = 60000;
    server.Http().Set("/media/long.mp3", stalled);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        net::CRemoteImageCache downloader;
        downloader.DownloadToFile(server.Url("/media/long.mp3"), (audio / "Long.mp3").string(), nullptr, nullptr, -1);
        ::_exit(0);
    }
    const auto unfinished = [&] {
        for (const auto& e : fs::directory_iterator(audio))
            if (e.path().filename().string().size() == 12 && e.path().filename().string().starts_with(".zvdl.") &&
                e.file_size() > 0)
                return true;
        return false;
    };
    const bool midBody = WaitTill(unfinished, 20000);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(midBody) << "the download wrote nothing";

    // A download of this run, still writing.
    const UniqueFd audioFd(::open(audio.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string running;
    const UniqueFd held(platform::CreateTempAt(audioFd.get(), ".zvdl.", "", 0644, running));
    ASSERT_TRUE(held);
    ASSERT_EQ(::write(held.get(), std::string(2000, 'r').data(), 2000), 2000);

    CMainDlg& dlg = Open();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(audio))
        names.push_back(e.path().filename().string());
    std::vector<std::string> kept{".zvdl.AbC1234", "Done.mp3", running};
    std::sort(names.begin(), names.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names, kept);
    EXPECT_EQ(dlg.GetStatusMessage(), FormatSize(5010, 0) + " used on PC in 2 audio podcast files.");
    Shoot(dlg, "after_killed_download");
}

// The disk-usage line after a download that did not finish: a cancelled one and one whose server dropped the
// connection mid-body each show the folders' figure as it now stands, without their part-files.
TEST_F(PodcastsPage, DiskUsageShowsAfterACancelledAndAFailedDownload)
{
    const fs::path audio = pc / "Audio Podcast";
    fs::create_directories(audio);
    zvtest::WriteFile(audio / "Done.mp3", std::string(5000, 'd'));
    zvtest::Route stalled{200, std::string(1 << 20, 'x'), "audio/mpeg"};
    stalled.closeAfter = 256 << 10;
    stalled.stallMs = 60000;
    server.Http().Set("/media/stalled.mp3", stalled);
    server.SetFeed(
        "faulty.xml",
        zvtest::MakeFeed(
            "Faulty Show",
            {{"Stalled", server.Url("/media/stalled.mp3"), "audio/mpeg", 1 << 20, "Tue, 02 Jan 2007 10:00:00 GMT"},
             {"Dropped", server.Url("/media/dropped.mp3"), "audio/mpeg", 200000, "Mon, 01 Jan 2007 10:00:00 GMT"}}));
    CMainDlg& dlg = Open();
    auto* list = dlg.List(IDC_LIST_RSS_FEEDS);
    const std::string usage = FormatSize(5000, 0) + " used on PC in 1 audio podcast files.";
    const auto names = [&] {
        std::vector<std::string> all;
        for (const auto& e : fs::directory_iterator(audio))
            all.push_back(e.path().filename().string());
        return all;
    };
    const auto partWritten = [&] {
        for (const auto& e : fs::directory_iterator(audio))
            if (e.path().filename().string().starts_with(".zvdl.") && e.file_size() > 0)
                return true;
        return false;
    };
    // The timed line runs out, as it does while a download runs for long.
    const auto letLineRunOut = [&] {
        for (int i = 0; i < 1000 && !dlg.GetStatusMessage().empty(); ++i)
            dlg.OnTimer();
        ASSERT_EQ(dlg.GetStatusMessage(), "");
    };

    // The newest episode starts by itself and stalls mid-body; Cancel in its row ends it.
    win->ui.promptAnswers.push_back({1, server.Url("/feeds/faulty.xml")});
    dlg.OnCommand(IDC_SELECT_ALL_PC);
    ASSERT_TRUE(
        WaitTill([&] { return Cell(list, 0, kList) == res::LoadString(res::IDS_CANCEL) && partWritten(); }, 30000))
        << Cell(list, 0, kTitle) << "|" << Cell(list, 0, kAction) << "|" << Cell(list, 0, kList);
    ASSERT_NO_FATAL_FAILURE(letLineRunOut());
    PressCell(dlg, 0, kList);
    EXPECT_TRUE(WaitTill([&] { return dlg.GetStatusMessage() == usage; }, 10000)) << dlg.GetStatusMessage();
    EXPECT_EQ(names(), std::vector<std::string>{"Done.mp3"});

    // The older episode, fetched on request, loses its connection mid-body.
    PressCell(dlg, 0, kList);
    ASSERT_TRUE(
        WaitTill([&] { return list->GetItemCount() == 2 && Cell(list, 1, kTitle).rfind("Dropped", 0) == 0; }, 5000));
    ASSERT_NO_FATAL_FAILURE(letLineRunOut());
    PressCell(dlg, 1, kAction);
    EXPECT_TRUE(
        WaitTill([&] { return server.Count("/media/dropped.mp3") > 0 && dlg.GetStatusMessage() == usage; }, 20000))
        << dlg.GetStatusMessage();
    EXPECT_EQ(names(), std::vector<std::string>{"Done.mp3"});
    Shoot(dlg, "usage_after_failed_download");
}
