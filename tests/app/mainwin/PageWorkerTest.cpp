// The page worker on the program as main() starts it (offscreen): real clips and pictures, the real ffmpeg, a
// folder registered as the card. The video tab's rows get their duration, video and audio texts and pictures,
// card videos their thumbnail titles; picture rows get thumbnails of their list's size; the close ends the
// worker while it waits on a converter that never answers. Screenshots go to the build folder's screenshots/.
#include <gtest/gtest.h>

#include <FreeImage.h>
#include <QApplication>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/MainDlg.h"
#include "app/MainDlgServices.h"
#include "convert/ConverterProcess.h"
#include "core/Settings.h"
#include "media/MediaLibrary.h"
#include "platform/Paths.h"
#include "tests/convert/MediaTools.h"
#include "tests/app/AppTestHelpers.h"
#include "tests/app/AppWindow.h"
#include "tests/media/CardFixture.h"
#include "tests/support/TestEnv.h"
#include "app/MainDlgIds.h"

namespace fs = std::filesystem;
using zvtest::WaitTill;

namespace {

// Columns of the video lists.
constexpr int kName = 1, kPath = 5, kDuration = 7, kVideo = 8, kAudio = 9, kProbed = 10;

void Shoot(CMainDlg& dlg, const std::string& name)
{
    QApplication::processEvents();
    const fs::path file = zvtest::ScreenshotDir() / ("pageworker_" + name + ".png");
    dlg.grab().save(QString::fromStdString(file.string()));
}

std::string Text(skin::CVXListView* l, int row, int col) { return l->GetSubItemText(row, col).value_or(""); }

// The size of the picture in column 0 of a video row (a bitmap) or a picture row (an item); 0x0 when none.
std::pair<unsigned, unsigned> PictureSize(skin::CVXListView* l, int row)
{
    auto g = l->Lock();
    FIBITMAP* b = l->GetSubItemBitmap(row, 0);
    if (!b)
        if (skin::CListBitmapItem* item = l->GetSubItemItem(row, 0))
            b = item->bitmaps[0];
    return b ? std::make_pair(FreeImage_GetWidth(b), FreeImage_GetHeight(b)) : std::make_pair(0u, 0u);
}

bool HasPicture(skin::CVXListView* l, int row) { return PictureSize(l, row).first != 0; }

class PageWorker : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_media = new zvtest::TempDir;
        ASSERT_TRUE(convtest::MakeClip(Media("clip.avi"), 8, "320x240", 25, 22050, 1));
        // A card thumbnail as the console keeps it: a 160x120 JPEG (NUL bytes and all).
        ASSERT_TRUE(
            convtest::RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120", "-frames:v", "1", Media("thumb.jpg")}));
        ASSERT_TRUE(
            convtest::RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=640x480", "-frames:v", "1", Media("a.jpg")}));
        ASSERT_TRUE(
            convtest::RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", Media("b.png")}));
    }
    static void TearDownTestSuite() { delete s_media; }
    static std::string Media(const std::string& name) { return (*s_media / name).string(); }

    void SetUp() override
    {
        root = sys.Card('E', mediatest::kGiB, mediatest::kGiB / 2);
        // Each test starts as a new user: no lists kept from an earlier window of this process.
        std::error_code ec;
        fs::remove_all(platform::DataFolderPath(false).value_or(""), ec);
    }
    void TearDown() override
    {
        Close();
        g_Settings.Set(settings::kListDisplayBits, 0);
    }
    // The program started as a user starts it, with the card found.
    void Open(int displayBits)
    {
        g_Settings.Set(settings::kListDisplayBits, displayBits);
        win = std::make_unique<zvtest::AppWindow>();
        ASSERT_NO_FATAL_FAILURE(zvtest::OpenCardWindow(*win));
        dlg = win->dlg;
    }
    void Close()
    {
        win.reset();
        dlg = nullptr;
    }
    // Files dropped on the current page's PC list; with `more` set the file waits for the rest of the drag.
    void Drop(const std::string& path, int more) { drag.Drop(*dlg, path, more); }
    zvtest::PcListDrag drag;

    mediatest::FakeSystem sys;
    std::string root;
    zvtest::TempDir pc;
    std::unique_ptr<zvtest::AppWindow> win;
    CMainDlg* dlg = nullptr;
    static inline zvtest::TempDir* s_media = nullptr;
};

}  // namespace

TEST_F(PageWorker, VideoRowsOnThePcAndTheCardGetTheirInformationAndPictures)
{
    // On the card: a converted video and its thumbnail with the title the card copy appended.
    fs::copy_file(Media("clip.avi"), root + "/clip Wii.avi");
    zvtest::WriteFile(root + "/clip Wii.THM", zvtest::ReadFile(Media("thumb.jpg")) + "Name:Holiday trip");
    // On the PC: a video without a thumbnail.
    const std::string video = (pc / "beach.avi").string();
    fs::copy_file(Media("clip.avi"), video);
    Open(0);
    Drop(video, 0);

    skin::CVXListView* pcList = dlg->List(mainwin::IDC_LIST_VIDEOS_PC);
    skin::CVXListView* cardList = dlg->List(mainwin::IDC_LIST_VIDEOS_CARD);
    ASSERT_EQ(pcList->GetItemCount(), 1);
    ASSERT_TRUE(WaitTill([&] { return cardList->GetItemCount() == 1; }));
    ASSERT_TRUE(WaitTill([&] {
        return pcList->GetSubItemValue(0, kProbed) == 1 && HasPicture(pcList, 0) &&
               cardList->GetSubItemValue(0, kProbed) == 1 && HasPicture(cardList, 0);
    })) << Text(pcList, 0, kVideo)
        << " | " << Text(cardList, 0, kVideo);

    for (skin::CVXListView* l : {pcList, cardList}) {
        SCOPED_TRACE(l == pcList ? "PC" : "card");
        EXPECT_TRUE(Text(l, 0, kDuration).starts_with("00:00:08 .")) << Text(l, 0, kDuration);
        EXPECT_TRUE(Text(l, 0, kVideo).starts_with("mpeg4, 25 fps")) << Text(l, 0, kVideo);
        EXPECT_TRUE(Text(l, 0, kVideo).ends_with(", 320x240")) << Text(l, 0, kVideo);
        EXPECT_EQ(Text(l, 0, kAudio), "22050 Hz Mono");
        EXPECT_EQ(PictureSize(l, 0), std::make_pair(160u, 120u));
    }
    EXPECT_TRUE(fs::exists(pc / "beach.thm")) << "the PC video's thumbnail is made beside it";
    EXPECT_EQ(Text(cardList, 0, kName), "Holiday trip") << "the title after the JPEG's own bytes";
    EXPECT_EQ(Text(cardList, 0, kPath), root + "/clip Wii.avi");
    Shoot(*dlg, "video_tab");
}

// The card's videos are listed by name (letter case aside), as its music is, not in the folder's own order.
TEST_F(PageWorker, TheCardsVideosAreListedByName)
{
    const std::vector<std::string> names = {"Echo.avi", "a.avi", "Delta Wii.avi", "charlie.avi", "b.avi"};
    for (const std::string& n : names)
        zvtest::WriteFile(root + "/" + n, "not a video");
    std::vector<std::string> folderOrder;
    for (const auto& e : fs::directory_iterator(root))
        folderOrder.push_back(e.path().filename().string());
    const std::vector<std::string> byName = {"a.avi", "b.avi", "charlie.avi", "Delta Wii.avi", "Echo.avi"};
    ASSERT_NE(folderOrder, byName) << "the folder lists them by name itself";
    Open(0);
    skin::CVXListView* cardList = dlg->List(mainwin::IDC_LIST_VIDEOS_CARD);
    ASSERT_TRUE(WaitTill([&] { return cardList->GetItemCount() == 5; }));
    std::vector<std::string> shown;
    for (int r = 0; r < cardList->GetItemCount(); ++r)
        shown.push_back(fs::path(Text(cardList, r, kPath)).filename().string());
    EXPECT_EQ(shown, byName);
}

// A PC video is probed once: switching tabs and dropping another video show its details from then on without
// running the converter for it again; only a changed file is probed again.
TEST_F(PageWorker, VideoRowsAreProbedOnceUntilTheirFileChanges)
{
    // The program's converter: the real one, each run noted with its arguments.
    zvtest::TempDir bin;
    const std::string log = (bin / "runs").string();
    zvtest::WriteFile(bin / "ffmpeg", "#!/bin/sh\necho \"$*\" >> '" + log + "'\nexec '" +
                                          convert::ConverterRunner::FindConverter("") + "' \"$@\"\n");
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", (bin.str() + ":" + path).c_str(), 1);
    const std::string first = (pc / "first.avi").string(), second = (pc / "second.avi").string();
    fs::copy_file(Media("clip.avi"), first);
    fs::copy_file(Media("clip.avi"), second);
    Open(0);
    ::setenv("PATH", path.c_str(), 1);
    auto runsOn = [&](const std::string& video) {
        const std::string runs = fs::exists(log) ? zvtest::ReadFile(log) : std::string();
        int n = 0;
        for (size_t at = runs.find(video); at != std::string::npos; at = runs.find(video, at + 1))
            ++n;
        return n;
    };
    skin::CVXListView* l = dlg->List(mainwin::IDC_LIST_VIDEOS_PC);
    auto row = [&](const std::string& video) { return l->FindItem(video, kPath, 0); };
    auto described = [&](const std::string& video) {
        const int r = row(video);
        return r >= 0 && l->GetSubItemValue(r, kProbed) == 1 && Text(l, r, kVideo).ends_with(", 320x240");
    };
    auto settled = [&](const std::string& video) {
        return WaitTill([&] { return described(video) && HasPicture(l, row(video)); }) &&
               WaitTill([&] { return dlg->Services().Runner().RunningConverters() == 0; });
    };
    Drop(first, 0);
    ASSERT_TRUE(settled(first));
    const int once = runsOn(first);
    ASSERT_GE(once, 1);

    for (int i = 0; i < 3; ++i) {
        dlg->OnCommand(mainwin::IDC_TAB_MUSIC);
        QApplication::processEvents();
        dlg->OnCommand(mainwin::IDC_TAB_VIDEO);
        QApplication::processEvents();
        EXPECT_TRUE(described(first)) << "the details show at once: " << Text(l, row(first), kVideo);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    Drop(second, 0);
    EXPECT_TRUE(described(first)) << "a drop keeps the other rows' details: " << Text(l, row(first), kVideo);
    ASSERT_TRUE(settled(second));
    EXPECT_EQ(runsOn(first), once) << "never probed again while unchanged";

    // A changed file is probed again and shows its new details.
    ASSERT_TRUE(convtest::MakeClip(first, 2, "176x144", 25, 22050, 1));
    dlg->OnCommand(mainwin::IDC_TAB_MUSIC);
    QApplication::processEvents();
    dlg->OnCommand(mainwin::IDC_TAB_VIDEO);
    QApplication::processEvents();
    EXPECT_TRUE(WaitTill([&] { return Text(l, row(first), kVideo).ends_with(", 176x144"); }))
        << Text(l, row(first), kVideo);
    EXPECT_GT(runsOn(first), once);
}

// A ".THM" without a title keeps the file name; one that is no picture leaves the row without one, and the
// row after it is still served.
TEST_F(PageWorker, CardThumbnailsWithoutATitleOrPicture)
{
    fs::copy_file(Media("clip.avi"), root + "/a.avi");
    zvtest::WriteFile(root + "/a.thm", zvtest::ReadFile(Media("thumb.jpg")) + "Name:");
    fs::copy_file(Media("clip.avi"), root + "/b.avi");
    zvtest::WriteFile(root + "/b.THM", "not a picture Name:Bee");
    fs::copy_file(Media("clip.avi"), root + "/c.avi");
    Open(0);
    skin::CVXListView* cardList = dlg->List(mainwin::IDC_LIST_VIDEOS_CARD);
    ASSERT_TRUE(WaitTill([&] { return cardList->GetItemCount() == 3; }));
    ASSERT_TRUE(WaitTill([&] {
        for (int r = 0; r < 3; ++r)
            if (cardList->GetSubItemValue(r, 6) != 1 || cardList->GetSubItemValue(r, kProbed) != 1)
                return false;
        return true;
    }));
    const int a = cardList->FindItem(root + "/a.avi", kPath, 0);
    const int b = cardList->FindItem(root + "/b.avi", kPath, 0);
    const int c = cardList->FindItem(root + "/c.avi", kPath, 0);
    ASSERT_TRUE(a >= 0 && b >= 0 && c >= 0);
    EXPECT_EQ(Text(cardList, a, kName), "a.avi") << "\"Name:\" followed by nothing";
    EXPECT_TRUE(HasPicture(cardList, a));
    EXPECT_EQ(Text(cardList, b, kName), "Bee");
    EXPECT_FALSE(HasPicture(cardList, b));
    EXPECT_EQ(Text(cardList, c, kName), "c.avi");
    EXPECT_FALSE(HasPicture(cardList, c));
    EXPECT_EQ(Text(cardList, c, kAudio), "22050 Hz Mono");
}

// Picture rows get thumbnails of their list's size: each list has its own small-picture bit. A file that
// does not load is passed over.
TEST_F(PageWorker, PictureRowsGetThumbnailsOfTheirListsSize)
{
    struct Case {
        int bits;
        std::pair<unsigned, unsigned> pcSize, cardSize;
    } cases[] = {
        {0x00, {96, 72}, {96, 72}},
        {0x40, {45, 34}, {96, 72}},
        {0x20, {96, 72}, {45, 34}},
    };
    zvtest::WriteFile(pc / "broken.jpg", "\xFF\xD8 not really");
    fs::copy_file(Media("a.jpg"), root + "/card.jpg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        Open(c.bits);
        dlg->OnCommand(mainwin::IDC_TAB_IMAGES);
        QApplication::processEvents();
        skin::CVXListView* pcList = dlg->List(mainwin::IDC_LIST_IMAGES_PC);
        skin::CVXListView* cardList = dlg->List(mainwin::IDC_LIST_IMAGES_CARD);
        // The rows come back with the saved list of the window before.
        if (pcList->GetItemCount() == 0) {
            Drop((pc / "broken.jpg").string(), 1);
            Drop(Media("a.jpg"), 1);
            Drop(Media("b.png"), 0);
        }
        ASSERT_EQ(pcList->GetItemCount(), 3);
        const int broken = pcList->FindItem((pc / "broken.jpg").string(), 5, 0);
        const int a = pcList->FindItem(Media("a.jpg"), 5, 0);
        const int b = pcList->FindItem(Media("b.png"), 5, 0);
        ASSERT_TRUE(broken >= 0 && a >= 0 && b >= 0);
        ASSERT_TRUE(WaitTill([&] {
            return HasPicture(pcList, a) && HasPicture(pcList, b) && cardList->GetItemCount() == 1 &&
                   HasPicture(cardList, 0);
        }));
        EXPECT_EQ(PictureSize(pcList, a), c.pcSize);
        EXPECT_EQ(PictureSize(pcList, b), c.pcSize);
        EXPECT_EQ(PictureSize(cardList, 0), c.cardSize);
        EXPECT_FALSE(HasPicture(pcList, broken));
        if (c.bits == 0)
            Shoot(*dlg, "pictures_tab");
        Close();
    }
}

// A camera picture stored on its side with an orientation mark shows in the PC list turned upright, as its card
// copy is: red left half and blue right half, marked "turn right", has red at the top and blue at the foot.
TEST_F(PageWorker, PcPictureThumbnailIsTurnedAsTheCameraSays)
{
    const std::string plain = (pc / "plain.jpg").string();
    ASSERT_TRUE(
        convtest::RunFfmpeg({"-f", "lavfi", "-i", "color=c=red:s=32x32", "-f", "lavfi", "-i", "color=c=blue:s=32x32",
                             "-filter_complex", "[0][1]hstack", "-frames:v", "1", plain}));
    // An EXIF block (little-endian TIFF) holding one entry: orientation (0x0112) = 6, turn right.
    const std::string exif(
        "\xFF\xE1\x00\x22"
        "Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0",
        36);
    const std::string bytes = zvtest::ReadFile(plain);
    ASSERT_EQ(bytes.substr(0, 2), "\xFF\xD8");
    const std::string turned = (pc / "turned.jpg").string();
    zvtest::WriteFile(turned, bytes.substr(0, 2) + exif + bytes.substr(2));

    Open(0);
    dlg->OnCommand(mainwin::IDC_TAB_IMAGES);
    QApplication::processEvents();
    skin::CVXListView* pcList = dlg->List(mainwin::IDC_LIST_IMAGES_PC);
    Drop(plain, 1);
    Drop(turned, 0);
    const int p = pcList->FindItem(plain, 5, 0), t = pcList->FindItem(turned, 5, 0);
    ASSERT_TRUE(p >= 0 && t >= 0);
    ASSERT_TRUE(WaitTill([&] { return HasPicture(pcList, p) && HasPicture(pcList, t); }));
    // Red or blue at a place of the thumbnail: x from the left, y from the top.
    auto redAt = [&](int row, unsigned x, unsigned y) {
        auto g = pcList->Lock();
        FIBITMAP* b = pcList->GetSubItemItem(row, 0)->bitmaps[0];
        RGBQUAD c{};
        EXPECT_TRUE(FreeImage_GetPixelColor(b, x, FreeImage_GetHeight(b) - 1 - y, &c));
        EXPECT_NE(c.rgbRed > 128, c.rgbBlue > 128) << "neither red nor blue at " << x << "," << y;
        return c.rgbRed > 128;
    };
    const struct {
        int row;
        bool topLeft, topRight, bottomLeft;
    } cases[] = {{p, true, false, true}, {t, true, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row == p ? "plain" : "turned");
        EXPECT_EQ(redAt(c.row, 5, 5), c.topLeft);
        EXPECT_EQ(redAt(c.row, 90, 5), c.topRight);
        EXPECT_EQ(redAt(c.row, 5, 66), c.bottomLeft);
    }
}

// The close sequence ends the worker and the thumbnail job while both wait on a converter that never
// answers (its input is a list naming a pipe nobody writes to).
TEST_F(PageWorker, CloseEndsTheWorkerInTheMiddleOfAProbe)
{
    ASSERT_EQ(::mkfifo((pc / "pipe.avi").c_str(), 0600), 0);
    const std::string stuck = (pc / "stuck.avi").string();
    zvtest::WriteFile(stuck, "ffconcat version 1.0\nfile 'pipe.avi'\n");
    Open(0);
    Drop(stuck, 0);
    convert::ConverterRunner& runner = dlg->Services().Runner();
    ASSERT_TRUE(WaitTill([&] { return runner.RunningConverters() == 2; }, 20000))
        << "the thumbnail job and the probe both wait on the converter";
    const std::shared_ptr<CThread> worker = dlg->Slot(CMainDlg::WindowJob::PageWorker).Get();
    const std::shared_ptr<CThread> thumbnail = dlg->Slot(CMainDlg::WindowJob::VideoInfo).Get();
    ASSERT_TRUE(worker && thumbnail);

    // When the worker ends, measured from the start of the close; the close gives it 4 s.
    const auto start = std::chrono::steady_clock::now();
    std::atomic<int64_t> workerEndedMs{-1};
    std::thread watch([&] {
        while (!worker->HasEnded() && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto took = std::chrono::steady_clock::now() - start;
        workerEndedMs = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    });
    dlg->CloseWindow();
    watch.join();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_TRUE(worker->HasEnded());
    EXPECT_LT(workerEndedMs.load(), 4000) << "the page worker ended within its limit";
    EXPECT_TRUE(thumbnail->HasEnded());
    EXPECT_FALSE(dlg->Slot(CMainDlg::WindowJob::PageWorker).IsTaken());
    EXPECT_EQ(runner.RunningConverters(), 0);
}
