/*
 * Runs the HTTP downloader and the remote image cache against a local test server and compares
 * result codes, received bytes, progress messages and leftover files with what each served route
 * should give. A test sets up a route (a status and body, optionally cut short, stalled, chunked
 * or delayed), starts a download from its URL, then looks at the outcome. Bodies come from a
 * computed byte pattern, so the expected content can be built again at the point of comparison.
 * Stops and deadlines are tested by timing, with a second thread raising the stop event while the
 * download blocks the test's own thread.
 */
#include <gtest/gtest.h>

#include <FreeImage.h>
#include <QCoreApplication>

#include <filesystem>
#include <optional>
#include <thread>

#include "core/Thread.h"
#include "net/HttpCommon.h"
#include "net/HttpDownloader.h"
#include "net/RemoteImageCache.h"
#include "platform/Event.h"
#include "platform/MessageBox.h"
#include "tests/net/NetTestEnv.h"
#include "tests/servers/HttpTestServer.h"
#include "tests/support/TestEnv.h"

using namespace net;
using zvtest::HttpTestServer;
using zvtest::Route;
namespace fs = std::filesystem;

namespace {

// Byte i is (i * 131 + 7) mod 256, so the body starts 7, 138, 13 and goes through the 256 byte
// values, zero included, before it repeats. The value depends on i alone: a shorter body is a
// prefix of a longer one, which lets a test compare against Bytes(70000).substr(0, n).
std::string Bytes(std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    return s;
}

// Encodes a plain red picture in memory, so the picture tests need no files on disk.
std::string Png(int w, int h)
{
    FIBITMAP* bmp = FreeImage_Allocate(w, h, 24);
    // RGBQUAD lists blue, green, red and a reserved byte in that order on little-endian machines,
    // so 255 in third place is red.
    RGBQUAD red{0, 0, 255, 0};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            FreeImage_SetPixelColor(bmp, x, y, &red);
    FIMEMORY* mem = FreeImage_OpenMemory();
    FreeImage_SaveToMemory(FIF_PNG, bmp, mem, 0);
    BYTE* data = nullptr;
    DWORD size = 0;
    FreeImage_AcquireMemory(mem, &data, &size);
    // The acquired pointer belongs to the memory stream, so the bytes are copied out before
    // FreeImage_CloseMemory ends its life.
    std::string out(reinterpret_cast<char*>(data), size);
    FreeImage_CloseMemory(mem);
    FreeImage_Unload(bmp);
    return out;
}

// Records message boxes instead of showing them.
struct BoxRecorder {
    std::vector<std::string> texts;
    BoxRecorder()
    {
        // The presenter holds a pointer to this recorder, which is why the destructor has to take
        // it out again. It answers IDOK at once, so code that shows a box goes on without a user.
        platform::SetMessageBoxPresenter([this](const platform::MessageBoxRequest& r) {
            texts.push_back(r.text);
            return platform::IDOK;
        });
    }
    // Sets an empty presenter instead of restoring an earlier one, so recorders must not be
    // nested.
    ~BoxRecorder() { platform::SetMessageBoxPresenter({}); }
};

// A base URL on a port where nobody listens, for a connection that is refused.
std::string Closed() { return "http://127.0.0.1:" + std::to_string(zvtest::ClosedPort()); }

}  // namespace

TEST(HttpDownloader, MemoryDownloadsAroundPieceBoundaries)
{
    HttpTestServer server;
    nettest::MessageLog log;
    // An empty body, sizes one below, at and one above 4096, one just under twice that, and one
    // that needs many pieces. Each goes out both with and without chunked encoding.
    for (std::size_t n : {0u, 1u, 4095u, 4096u, 4097u, 8190u, 100000u}) {
        for (bool chunked : {false, true}) {
            Route r{200, Bytes(n)};
            r.chunked = chunked;
            server.Set("/bin", r);
            CHttpDownloader d;
            // The buffer and the size start with stale values, so a download that appended, or
            // that left them alone for the empty body, would fail the comparisons below.
            std::vector<std::uint8_t> out{1, 2, 3};
            std::uint64_t size = 99;
            ASSERT_EQ(d.GetToMemory(server.Url("/bin"), out, size, nullptr, kDownloadAgent, &log, 7, kPictureCap),
                      DL_OK)
                << n;
            EXPECT_EQ(size, n);
            EXPECT_EQ(std::string(out.begin(), out.end()), Bytes(n)) << n;
            const auto progress = log.Take(WM_DOWNLOAD_PROGRESS);
            ASSERT_FALSE(progress.empty());
            // Progress messages carry the caller's id (7) and a byte count. The first reports 0
            // and the last the full length, also when no length was announced.
            EXPECT_EQ(progress.front(), std::make_pair(std::intptr_t{7}, std::intptr_t{0}));
            EXPECT_EQ(progress.back().second, static_cast<std::intptr_t>(n));
        }
    }
    EXPECT_EQ(server.Requests().back().userAgent, "Orvanta Zelvora");
}

// Failures fall into two groups. An error status, a refused connection or an unacceptable URL or
// redirect target gives DL_OPEN_FAILED; a body that breaks off, stalls or exceeds the cap gives
// DL_READ_FAILED. In both the output stays empty, even where thousands of bytes had already
// arrived, and no message box appears.
TEST(HttpDownloader, ServerFaultsNeverBecomeDownloads)
{
    HttpTestServer server;
    nettest::MessageLog log;
    Route reset{200, Bytes(50000)};
    reset.closeAfter = 10000;
    // Ten bytes over the cap. With an announced length the excess is known from the header; the
    // chunked copy below shows it only once too much has arrived.
    Route overLength{200, Bytes(kPictureCap + 10)};
    Route overChunked = overLength;
    overChunked.chunked = true;
    overChunked.piece = 1 << 16;
    Route toFtp;
    toFtp.location = "ftp://127.0.0.1/x";
    Route redirect;
    redirect.location = server.Url("/ok");
    Route stall{200, Bytes(20000)};
    stall.closeAfter = 5000;
    stall.stallMs = 8000;
    server.Set("/ok", {200, "fine"});
    struct Case {
        const char* name;
        Route route;
        std::string url;
        int result;
        std::string body;
        bool shortStall = false;  // only the stall waits for the low-speed limit; a slow machine fails no other
    };
    const std::vector<Case> cases = {
        {"404 page", {404, "<html>Not here</html>"}, "", DL_OPEN_FAILED, ""},
        {"empty 500", {500, ""}, "", DL_OPEN_FAILED, ""},
        {"reset mid-body", reset, "", DL_READ_FAILED, ""},
        {"over the cap with length", overLength, "", DL_READ_FAILED, ""},
        {"over the cap chunked", overChunked, "", DL_READ_FAILED, ""},
        {"stalled", stall, "", DL_READ_FAILED, "", true},
        {"redirect to ftp", toFtp, "", DL_OPEN_FAILED, ""},
        {"redirect", redirect, "", DL_OK, "fine"},
        {"refused", {}, Closed() + "/x", DL_OPEN_FAILED, ""},
        {"malformed", {}, server.Url("/a b"), DL_OPEN_FAILED, ""},
        {"not http", {}, "file:///etc/hostname", DL_OPEN_FAILED, ""},
    };
    BoxRecorder boxes;
    int i = 0;
    for (const auto& c : cases) {
        std::string url = c.url;
        // Cases without a URL of their own get a fresh path (/c0, /c1 and so on), so no case meets
        // the route of another. The others bring a URL that does not depend on a route.
        if (url.empty()) {
            const std::string path = "/c" + std::to_string(i++);
            server.Set(path, c.route);
            url = server.Url(path);
        }
        CHttpDownloader d;
        std::vector<std::uint8_t> out;
        std::uint64_t size = 0;
        // Lives for one turn of the loop, so the shortened limit is gone before the next case
        // starts.
        std::optional<nettest::ShortStallTimeout> shortStall;
        if (c.shortStall)
            shortStall.emplace();
        EXPECT_EQ(d.GetToMemory(url, out, size, nullptr, kDownloadAgent, &log, -1, kPictureCap), c.result) << c.name;
        EXPECT_EQ(std::string(out.begin(), out.end()), c.body) << c.name;
        // Taking the messages also empties the log, so the count below belongs to this case alone.
        const auto progress = log.Take(WM_DOWNLOAD_PROGRESS);
        if (c.result == DL_OPEN_FAILED) {
            EXPECT_EQ(progress.size(), 1u) << c.name << ": only the first (id, 0)";
        }
    }
    EXPECT_TRUE(boxes.texts.empty());
}

// The stop comes about 200 ms into a body that cannot finish by then. The bound of 2500 ms lies
// below the route's 3000 ms stall, so a download that noticed the stop only after sitting out the
// stall would fail. The part already received is thrown away: empty buffer, size 0.
TEST(HttpDownloader, StopWinsAndDropsTheData)
{
    HttpTestServer server;
    Route slow{200, Bytes(400000)};
    slow.chunked = true;
    slow.piece = 1000;
    slow.stallMs = 3000;
    server.Set("/slow", slow);
    platform::Event stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.Set();
    });
    CHttpDownloader d;
    std::vector<std::uint8_t> out;
    std::uint64_t size = 0;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(d.GetToMemory(server.Url("/slow"), out, size, &stop, kDownloadAgent, nullptr, -1, kLargeCap),
              DL_STOPPED);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2500));
    stopper.join();
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(size, 0u);
}

// A server that trickles its body (fast enough for the stall limit) holds a download to memory no longer
// than the request deadline, and a stop ends the wait at once.
TEST(HttpDownloader, TricklingBodyEndsAtTheDeadlineOrTheStop)
{
    HttpTestServer server;
    // 100 bytes, one each 100 ms, take about 10 seconds in full, well past both the 1000 ms
    // deadline and the stop at 500 ms. A download that ignored them would end with DL_OK.
    Route trickle{200, std::string(100, 'x')};
    trickle.piece = 1;
    trickle.pieceDelayMs = 100;
    server.Set("/trickle", trickle);
    for (const bool byStop : {false, true}) {
        // In the stop round the deadline is 60 seconds, so the stop alone can end the download; in
        // the other round the event is never set and the deadline has to do it.
        nettest::ShortDeadlines deadline(std::chrono::milliseconds(byStop ? 60000 : 1000));
        platform::Event stop;
        std::thread stopper([&] {
            if (!byStop)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            stop.Set();
        });
        CHttpDownloader d;
        std::vector<std::uint8_t> out;
        std::uint64_t size = 0;
        EXPECT_EQ(d.GetToMemory(server.Url("/trickle"), out, size, &stop, kDownloadAgent, nullptr, -1, kLargeCap),
                  byStop ? DL_STOPPED : DL_READ_FAILED)
            << byStop;
        // The thread refers to the event of this turn, so it must be finished before the event
        // goes out of scope.
        stopper.join();
        EXPECT_TRUE(out.empty()) << byStop;
    }
}

TEST(HttpDownloader, FileDownloadsWriteOnlyGoodAnswers)
{
    HttpTestServer server;
    server.Set("/file", {200, Bytes(70000)});
    server.Set("/missing", {404, "<html>no</html>"});
    zvtest::TempDir dir;
    const fs::path p = dir / "out.bin";
    for (const auto& [path, result, bytes] : std::vector<std::tuple<std::string, int, std::size_t>>{
             {"/file", DL_OK, 70000}, {"/missing", DL_OPEN_FAILED, 0}}) {
        // Opening with "wb" empties the file, so the 404 round proves that the error page was not
        // written, not that old content survived. The handle stays the caller's: the download
        // leaves it open, and it is closed before reading back so that buffered bytes reach the
        // file.
        std::FILE* f = std::fopen(p.c_str(), "wb");
        CHttpDownloader d;
        std::uint64_t size = 1;
        EXPECT_EQ(d.GetToFile(server.Url(path), f, size, nullptr, kDownloadAgent, nullptr, 0), result) << path;
        std::fclose(f);
        EXPECT_EQ(size, bytes);
        EXPECT_EQ(zvtest::ReadFile(p), Bytes(70000).substr(0, bytes)) << path;
    }
    // A full disk shows at write or flush: result 6 and string 392, never success.
    BoxRecorder boxes;
    // On Linux this device can be opened but fails each write with "no space left", which gives a
    // full disk without filling one.
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    CHttpDownloader d;
    std::uint64_t size = 0;
    EXPECT_EQ(d.GetToFile(server.Url("/file"), full, size, nullptr, kDownloadAgent, nullptr, 0), DL_WRITE_FAILED);
    std::fclose(full);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Error writing to file! Out of disk space?");
}

TEST(RemoteImageCache, DownloadToFileReplacesOnlyOnSuccess)
{
    HttpTestServer server;
    server.Set("/ep", {200, Bytes(30000)});
    Route reset{200, Bytes(30000)};
    reset.closeAfter = 1000;
    server.Set("/reset", reset);
    server.Set("/gone", {404, "<html>gone</html>"});
    zvtest::TempDir dir;
    const fs::path target = dir / "episode.mp3";
    // The old content must survive a transfer that breaks off after 1000 of 30000 bytes as well as
    // a 404, since a listener would otherwise lose a good episode to a failed update.
    zvtest::WriteFile(target, "old episode");
    nettest::MessageLog log;
    CRemoteImageCache cache;
    for (const char* path : {"/reset", "/gone"}) {
        EXPECT_NE(cache.DownloadToFile(server.Url(path), target.string(), nullptr, &log, 1), DL_OK) << path;
        EXPECT_EQ(zvtest::ReadFile(target), "old episode") << path;
    }
    EXPECT_EQ(cache.DownloadToFile(server.Url("/ep"), target.string(), nullptr, &log, 1), DL_OK);
    EXPECT_EQ(zvtest::ReadFile(target), Bytes(30000));
    EXPECT_EQ(cache.DownloadSize(), 30000u);
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 1) << "no temporary file left behind";
    // Drops the messages of the downloads above, so the check below concerns the missing folder
    // alone: that call fails before it reports any progress, not even the opening 0.
    log.Take(WM_DOWNLOAD_PROGRESS);
    EXPECT_EQ(cache.DownloadToFile(server.Url("/ep"), (dir / "no/such/folder/x").string(), nullptr, &log, 1), -2);
    EXPECT_TRUE(log.Take(WM_DOWNLOAD_PROGRESS).empty());
}

// A body over the cap is refused whether its length is announced or not, and leaves no file behind.
// Targets up to the file system's longest name download; a longer one is a write failure, never the
// server's, and leaves no temporary.
TEST(RemoteImageCache, DownloadToFileTakesEveryNameTheFileSystemTakes)
{
    HttpTestServer server;
    server.Set("/ep", {200, Bytes(3000)});
    zvtest::TempDir dir;
    // Common Linux file systems allow 255 bytes in a name. At 247 and 255 there is little or no
    // room left, so a temporary named by adding a long suffix to the target would fail although
    // the target itself is valid.
    for (const auto& [length, result] :
         std::vector<std::pair<std::size_t, int>>{{10, DL_OK}, {247, DL_OK}, {255, DL_OK}, {256, DL_WRITE_FAILED}}) {
        const fs::path target = dir / std::string(length, 'n');
        CRemoteImageCache cache;
        EXPECT_EQ(cache.DownloadToFile(server.Url("/ep"), target.string(), nullptr, nullptr, 1), result) << length;
        if (result == DL_OK) {
            EXPECT_EQ(zvtest::ReadFile(target), Bytes(3000)) << length;
        }
    }
    // The targets consist of the letter n, so an entry that starts with a dot can only be a
    // leftover temporary.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

// The cap is inclusive: 5000 bytes pass a cap of 5000 and fail one of 4999. In the chunked case
// four pieces make 4000 and still fit, and the fifth goes over. The refusals run first because
// they expect an empty folder, which the first success ends.
TEST(RemoteImageCache, DownloadToFileRefusesABodyOverTheCap)
{
    HttpTestServer server;
    server.Set("/sized", {200, Bytes(5000)});
    Route chunked{200, Bytes(5000)};
    chunked.chunked = true;
    chunked.piece = 1000;
    server.Set("/chunked", chunked);
    zvtest::TempDir dir;
    const fs::path target = dir / "episode.mp3";
    CRemoteImageCache cache;
    for (const char* path : {"/sized", "/chunked"}) {
        EXPECT_EQ(cache.DownloadToFile(server.Url(path), target.string(), nullptr, nullptr, 1, 4999), DL_READ_FAILED)
            << path;
        EXPECT_TRUE(fs::is_empty(dir.path())) << path;
    }
    for (const char* path : {"/sized", "/chunked"}) {
        EXPECT_EQ(cache.DownloadToFile(server.Url(path), target.string(), nullptr, nullptr, 1, 5000), DL_OK) << path;
        EXPECT_EQ(zvtest::ReadFile(target), Bytes(5000)) << path;
    }
}

TEST(RemoteImageCache, DownloadToMemoryKeepsTheBuffer)
{
    HttpTestServer server;
    server.Set("/save", {200, Bytes(5000)});
    CRemoteImageCache cache;
    ASSERT_EQ(cache.DownloadToMemory(server.Url("/save?user=me&pw=secret"), nullptr, nullptr, -1, kLargeCap), DL_OK);
    EXPECT_EQ(cache.DownloadSize(), 5000u);
    EXPECT_EQ(std::string(cache.DownloadBuffer().begin(), cache.DownloadBuffer().end()), Bytes(5000));
    cache.FreeDownloadBuffer();
    EXPECT_TRUE(cache.DownloadBuffer().empty());
    // The stored URL loses everything from the question mark on, so a name and password in the
    // query do not show up wherever the current URL is displayed. The download above still used
    // the full URL.
    cache.SetCurrentUrl(server.Url("/save?user=me&pw=secret"));
    EXPECT_EQ(cache.GetCurrentUrl(), server.Url("/save"));
    EXPECT_FALSE(cache.IsCancelled());
    cache.Cancel();
    EXPECT_TRUE(cache.IsCancelled());
}

// Tries tells outcomes apart and is no count of requests: 0 after a usable picture, 1 when the
// server had none, 2 when something arrived that could not be used as a picture. The request
// counts at the end show that a failed item is not asked for again.
TEST(RemoteImageCache, PicturesAreFetchedOnceEach)
{
    RegisterNetJobs();
    HttpTestServer server;
    server.Set("/a.png", {200, Png(3, 2), "image/png"});
    server.Set("/text.png", {200, "<html>an error page</html>", "text/html"});
    // A valid PNG, refused for its width of 4097 pixels.
    server.Set("/huge.png", {200, Png(4097, 1), "image/png"});
    // The first 60 bytes hold the PNG signature (8) and the header chunk (25) but not the complete
    // picture, so the data looks like a PNG and fails in decoding.
    Route broken{200, Png(8, 8).substr(0, 60), "image/png"};
    server.Set("/broken.png", broken);
    CRemoteImageCache cache;
    EXPECT_EQ(cache.AddItem(server.Url("/a.png"), "Game.PNG"), 1);
    cache.AddItem(server.Url("/text.png"), "text");
    cache.AddItem(server.Url("/missing.png"), "missing");
    cache.AddItem(server.Url("/huge.png"), "huge");
    cache.AddItem(server.Url("/broken.png"), "broken");
    cache.AddItem(server.Url("/a.png"), "game.png");  // same key again: FindItem returns the first
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int newImages = 0;
    // StartFetching does nothing while a job runs, so it can be called on each turn to pick up
    // what is still pending. The time limit keeps a hanging fetch from blocking the test run.
    do {
        cache.StartFetching();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (cache.HasNewImage()) {
            ++newImages;
            cache.ClearNewImage();
        }
    } while ((cache.IsFetching() || cache.Pending() > 0) && std::chrono::steady_clock::now() < until);
    // Names match without regard to case: this spelling differs from both added ones and finds the
    // first of them.
    RemoteImageItem* game = cache.FindItem("GAME.png");
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(cache.ItemTries(game), 0);
    const QImage img = cache.ItemImage(game);
    ASSERT_EQ(img.size(), QSize(3, 2));
    // QImage gives 0xAARRGGBB and the mask drops the alpha. Red and blue swapped on the way from
    // decoder to QImage would read 0x0000FF here.
    EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(cache.ItemTries(cache.FindItem("text")), 2);
    EXPECT_EQ(cache.ItemTries(cache.FindItem("missing")), 1);
    EXPECT_EQ(cache.ItemTries(cache.FindItem("huge")), 2);
    EXPECT_EQ(cache.ItemTries(cache.FindItem("broken")), 2);
    EXPECT_EQ(cache.FindItem("nothing"), nullptr);
    EXPECT_EQ(server.Count("/a.png"), 2);  // two items, each fetched once
    EXPECT_EQ(server.Count("/missing.png"), 1);
    EXPECT_EQ(server.Count("/text.png"), 1);
    // Nothing pending: further rounds fetch nothing.
    cache.StartFetching();
    EXPECT_FALSE(cache.IsFetching());
}

TEST(RemoteImageCache, DestroyedWhileAFetchRuns)
{
    RegisterNetJobs();
    HttpTestServer server;
    Route slow{200, Png(4, 4), "image/png"};
    // The answer is held back for 1500 ms, so the job is still waiting for it when the cache is
    // destroyed below.
    slow.delayMs = 1500;
    server.Set("/slow.png", slow);
    auto cache = std::make_unique<CRemoteImageCache>();
    cache->SetDestructorWait(1, 10);
    cache->AddItem(server.Url("/slow.png"), "slow");
    cache->StartFetching();
    ASSERT_TRUE(cache->IsFetching());
    cache->StartFetching();  // one job at a time: starts nothing
    EXPECT_EQ(cache->Pending(), 1);
    cache.reset();  // the job keeps the cache's state until it ends
    // Waiting for the job here also keeps it from running on into the server's destruction and the
    // next test.
    EXPECT_TRUE(zvtest::WaitTill([] { return RunningJobs() == 0; }));
}
