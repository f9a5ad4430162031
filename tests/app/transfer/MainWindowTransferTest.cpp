// The main road on the real main window (offscreen): files dropped on the PC lists, the copy and
// convert-and-copy buttons pressed, the real ffmpeg, a folder registered as the card; deleting on the card;
// closing while a conversion runs. Screenshots go to the build folder's screenshots/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTest>

#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "core/Jobs.h"
#include "core/Thread.h"
#include "platform/MessageBox.h"

#include "app/MainDlg.h"
#include "app/MainDlgLogic.h"
#include "app/MainDlgServices.h"
#include "core/Settings.h"
#include "media/RemovableMemory.h"
#include "platform/Paths.h"
#include "platform/UiBridge.h"
#include "res/strings/StringTable.h"
#include "skin/Canvas.h"
#include "skin/SkinButton.h"
#include "tests/convert/MediaTools.h"
#include "skin/Bitmaps.h"
#include "tests/app/AppTestHelpers.h"
#include "tests/app/AppWindow.h"
#include "tests/media/CardFixture.h"
#include "tests/support/BmpFiles.h"
#include "tests/support/TestEnv.h"
#include "tests/transfer/TransferFixture.h"

using namespace mainwin;
using namespace mediatest;
using zvtest::ReadFile;
namespace fs = std::filesystem;

namespace {

using zvtest::WaitTill;

void Shoot(CMainDlg& dlg, const std::string& name)
{
    const auto dir = zvtest::ScreenshotDir();
    fs::create_directories(dir);
    dlg.grab().save(QString::fromStdString((dir / ("transfer_" + name + ".png")).string()));
}

bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Presses a button of the window the way a user does.
void Press(CMainDlg& dlg, int id)
{
    dlg.UpdateButtons();
    QApplication::processEvents();
    skin::CSkinButton* b = dlg.Button(id);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->isVisible()) << id;
    ASSERT_TRUE(b->isEnabled()) << id;
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
}

void SelectAll(skin::CVXListView* l)
{
    for (int i = 0; i < l->GetItemCount(); ++i)
        l->SetItemSelected(i, true);
}

class MainWindowTransfer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_media = new zvtest::TempDir;
        transfertest::MakeSampleMedia(*s_media, 60);
    }
    static void TearDownTestSuite() { delete s_media; }
    static std::string Media(const std::string& name) { return (*s_media / name).string(); }

    void SetUp() override
    {
        root = sys.Card('E', kGiB, kGiB / 2);
        // Each test starts as a new user: no lists kept from an earlier window of this process.
        std::error_code ec;
        fs::remove_all(DataFolder(), ec);
        OpenWindow();
    }
    void TearDown() override { win.reset(); }
    void OpenWindow()
    {
        win = std::make_unique<zvtest::AppWindow>();
        ASSERT_NO_FATAL_FAILURE(zvtest::OpenCardWindow(*win));
        dlg = win->dlg;
        ui = &win->ui;
    }
    // Files dropped on the current page's PC list; with `more` set the file waits for the rest of the drag.
    void Drop(const std::string& path, int more) { drag.Drop(*dlg, path, more); }
    zvtest::PcListDrag drag;
    // TO Wii on the long clip; returns once its conversion is under way.
    void StartLongConversion()
    {
        Drop(Media("long.avi"), 0);
        dlg->List(IDC_LIST_VIDEOS_PC)->SetItemSelected(0, true);
        Press(*dlg, IDC_VIDEO_TO_CARD);
        ASSERT_TRUE(WaitTill([&] { return dlg->RemovableMemory().GetProgressPercent() > 1.0f; }));
    }
    bool TransferDone()
    {
        return WaitTill([&] { return !dlg->BusySlot().IsTaken() && !dlg->Button(IDC_CANCEL_JOB)->isVisible(); });
    }
    // The used share the card gauge shows, as painted now.
    double GaugePercent()
    {
        QApplication::processEvents();
        (void)dlg->grab();
        return dlg->ShownGaugePercent();
    }
    std::string DataFolder() { return platform::DataFolderPath(false).value_or(""); }

    FakeSystem sys;
    std::string root;
    std::unique_ptr<zvtest::AppWindow> win;
    CMainDlg* dlg = nullptr;
    zvtest::BoxAnswerer* ui = nullptr;
    static inline zvtest::TempDir* s_media = nullptr;
};

}  // namespace

TEST_F(MainWindowTransfer, VideoMusicAndPicturesReachTheCardAndAreDeletedAgain)
{
    // A small card whose free space follows its files, so the gauge moves.
    media::SetStatedCardCapacity('E', 64 * 1024 * 1024);
    ASSERT_EQ(dlg->RemovableMemory().RefreshSpace(), 0);
    const double emptyCard = GaugePercent();

    // Videos: convert and copy.
    Drop(Media("clip.avi"), 0);
    ASSERT_EQ(dlg->List(IDC_LIST_VIDEOS_PC)->GetItemCount(), 1);
    dlg->List(IDC_LIST_VIDEOS_PC)->SetItemSelected(0, true);
    Press(*dlg, IDC_VIDEO_TO_CARD);
    ASSERT_TRUE(dlg->BusySlot().IsTaken());
    EXPECT_TRUE(dlg->Button(IDC_CANCEL_JOB)->isVisible()) << "Cancel shows while the job runs";
    ASSERT_TRUE(
        WaitTill([&] { return dlg->RemovableMemory().GetProgressPercent() > 0.0f || !dlg->BusySlot().IsTaken(); }));
    Shoot(*dlg, "during");
    ASSERT_TRUE(TransferDone());
    Shoot(*dlg, "after_video");
    EXPECT_TRUE(fs::exists(root + "/clip Wii.avi"));
    EXPECT_TRUE(EndsWith(ReadFile(root + "/clip Wii.thm"), "Name:clip Wii"));
    EXPECT_EQ(convtest::Probe(root + "/clip Wii.avi")["v.codec_name"], "mjpeg");
    EXPECT_EQ(dlg->List(IDC_LIST_VIDEOS_CARD)->GetItemCount(), 1) << "the card list was refreshed";
    EXPECT_TRUE(ui->boxes.empty());

    // Music: copy.
    dlg->OnCommand(IDC_TAB_MUSIC);
    QApplication::processEvents();
    Drop(Media("one.mp3"), 1);
    Drop(Media("two.mp3"), 0);
    ASSERT_EQ(dlg->List(IDC_LIST_MUSIC_PC)->GetItemCount(), 2);
    SelectAll(dlg->List(IDC_LIST_MUSIC_PC));
    Press(*dlg, IDC_COPY_TO_CARD);
    ASSERT_TRUE(TransferDone());
    EXPECT_EQ(ReadFile(root + "/one.mp3"), ReadFile(Media("one.mp3")));
    EXPECT_TRUE(fs::exists(root + "/two.mp3"));
    EXPECT_EQ(dlg->List(IDC_LIST_MUSIC_CARD)->GetItemCount(), 2);

    // Pictures: copy (the PNG becomes a JPEG).
    dlg->OnCommand(IDC_TAB_IMAGES);
    QApplication::processEvents();
    Drop(Media("a.jpg"), 1);
    Drop(Media("b.png"), 0);
    ASSERT_EQ(dlg->List(IDC_LIST_IMAGES_PC)->GetItemCount(), 2);
    SelectAll(dlg->List(IDC_LIST_IMAGES_PC));
    Press(*dlg, IDC_COPY_TO_CARD);
    ASSERT_TRUE(TransferDone());
    EXPECT_TRUE(fs::exists(root + "/a.jpg"));
    EXPECT_TRUE(fs::exists(root + "/b.jpg"));
    Shoot(*dlg, "after_pictures");
    const double fullCard = GaugePercent();
    EXPECT_GT(fullCard, emptyCard) << "the gauge shows what was written";

    // Deleting the card video takes its thumbnail with it.
    dlg->OnCommand(IDC_TAB_VIDEO);
    QApplication::processEvents();
    ASSERT_EQ(dlg->List(IDC_LIST_VIDEOS_CARD)->GetItemCount(), 1);
    dlg->List(IDC_LIST_VIDEOS_CARD)->SetItemSelected(0, true);
    dlg->OnCommand(IDC_DELETE_FROM_CARD);
    zvtest::WaitCardDeleteDone(*dlg);
    EXPECT_FALSE(fs::exists(root + "/clip Wii.avi"));
    EXPECT_FALSE(fs::exists(root + "/clip Wii.thm"));
    EXPECT_EQ(dlg->List(IDC_LIST_VIDEOS_CARD)->GetItemCount(), 0);
    EXPECT_TRUE(fs::exists(Media("clip.avi"))) << "PC files stay";
    EXPECT_LT(GaugePercent(), fullCard) << "the gauge shows what was deleted";
}

// A DELETE on the card leaves nothing behind that the next job trips over: TO WII right after it runs, ends
// and puts the video on the card again, and a second DELETE and copy on AUDIO go the same way.
TEST_F(MainWindowTransfer, ToWiiAfterADeleteRunsAndEnds)
{
    Drop(Media("clip.avi"), 0);
    dlg->List(IDC_LIST_VIDEOS_PC)->SetItemSelected(0, true);
    Press(*dlg, IDC_VIDEO_TO_CARD);
    ASSERT_TRUE(TransferDone());
    ASSERT_EQ(dlg->List(IDC_LIST_VIDEOS_CARD)->GetItemCount(), 1);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        dlg->List(IDC_LIST_VIDEOS_CARD)->SetItemSelected(0, true);
        Press(*dlg, IDC_DELETE_FROM_CARD);
        ASSERT_TRUE(WaitTill([&] {
            return !dlg->BusySlot().IsTaken() && dlg->List(IDC_LIST_VIDEOS_CARD)->isEnabled() &&
                   !dlg->Media().IsListingCard() && dlg->List(IDC_LIST_VIDEOS_CARD)->GetItemCount() == 0;
        })) << "the delete did not end";
        ASSERT_FALSE(fs::exists(root + "/clip Wii.avi"));
        dlg->List(IDC_LIST_VIDEOS_PC)->SetItemSelected(0, true);
        Press(*dlg, IDC_VIDEO_TO_CARD);
        EXPECT_TRUE(dlg->BusySlot().IsTaken()) << "TO WII started";
        ASSERT_TRUE(TransferDone()) << "TO WII ended";
        EXPECT_TRUE(fs::exists(root + "/clip Wii.avi"));
        EXPECT_TRUE(EndsWith(ReadFile(root + "/clip Wii.thm"), "Name:clip Wii"));
        EXPECT_TRUE(WaitTill([&] { return dlg->List(IDC_LIST_VIDEOS_CARD)->GetItemCount() == 1; }));
    }

    dlg->OnCommand(IDC_TAB_MUSIC);
    QApplication::processEvents();
    Drop(Media("one.mp3"), 0);
    dlg->List(IDC_LIST_MUSIC_PC)->SetItemSelected(0, true);
    Press(*dlg, IDC_COPY_TO_CARD);
    ASSERT_TRUE(TransferDone());
    ASSERT_TRUE(WaitTill([&] { return dlg->List(IDC_LIST_MUSIC_CARD)->GetItemCount() == 1; }));
    dlg->List(IDC_LIST_MUSIC_CARD)->SetItemSelected(0, true);
    Press(*dlg, IDC_DELETE_FROM_CARD);
    zvtest::WaitCardDeleteDone(*dlg);
    ASSERT_FALSE(fs::exists(root + "/one.mp3"));
    dlg->List(IDC_LIST_MUSIC_PC)->SetItemSelected(0, true);
    Press(*dlg, IDC_COPY_TO_CARD);
    ASSERT_TRUE(TransferDone()) << "the copy after the delete ended";
    EXPECT_EQ(ReadFile(root + "/one.mp3"), ReadFile(Media("one.mp3")));
    EXPECT_TRUE(ui->boxes.empty());
}

// BMPs that image tools write (a version-5 header; 32-bit colour masks of another order) arrive on the card
// as JPEGs of their own colours; a BMP that no reader can decode is refused as such, and nothing is written
// for it.
TEST_F(MainWindowTransfer, BmpsOfOtherToolsReachTheCardInTheirColoursAndAnUnreadableOneIsRefused)
{
    zvtest::TempDir pics;
    const std::array<uint32_t, 4> colours = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFE0C020};
    const auto picture = zvtest::Quadrants(64, 32, colours);
    zvtest::WriteFile(pics / "v5.bmp", zvtest::BmpFile(64, 32, picture, {24, 124}));
    zvtest::WriteFile(pics / "masks.bmp", zvtest::BmpFile(64, 32, picture, {32, 40, 3, {0xFF, 0xFF00, 0xFF0000, 0}}));
    std::string broken = zvtest::BmpFile(64, 32, picture, {24, 40});
    broken.replace(14, 4, "\x11\x22\x33\x44");  // an info header of no known size
    zvtest::WriteFile(pics / "broken.bmp", broken);

    dlg->OnCommand(IDC_TAB_IMAGES);
    QApplication::processEvents();
    Press(*dlg, IDC_QUALITY_LEVEL1);  // copied at their own size
    ASSERT_EQ(g_Settings.Get(settings::kImageCopyMode), 0);
    for (const char* name : {"v5.bmp", "masks.bmp"})
        Drop((pics / name).string(), 1);
    Drop((pics / "broken.bmp").string(), 0);
    ASSERT_EQ(dlg->List(IDC_LIST_IMAGES_PC)->GetItemCount(), 3);
    SelectAll(dlg->List(IDC_LIST_IMAGES_PC));
    Press(*dlg, IDC_COPY_TO_CARD);
    ASSERT_TRUE(TransferDone());

    for (const char* name : {"v5.jpg", "masks.jpg"}) {
        SCOPED_TRACE(name);
        QImage card(QString::fromStdString(root + "/" + name));
        if (card.size() != QSize(64, 32)) {
            ADD_FAILURE() << "not on the card at its size";
            continue;
        }
        const QPoint centres[4] = {{16, 8}, {48, 8}, {16, 24}, {48, 24}};
        for (int q = 0; q < 4; ++q) {
            const QRgb got = card.pixel(centres[q]), want = colours[static_cast<size_t>(q)];
            EXPECT_NEAR(qRed(got), qRed(want), 12) << "quadrant " << q;
            EXPECT_NEAR(qGreen(got), qGreen(want), 12) << "quadrant " << q;
            EXPECT_NEAR(qBlue(got), qBlue(want), 12) << "quadrant " << q;
        }
    }
    EXPECT_FALSE(fs::exists(root + "/broken.jpg"));
    ASSERT_EQ(ui->boxes.size(), 1u) << ui->boxes[0];
    EXPECT_EQ(ui->boxes[0], "Source file is invalid or corrupt.\r\n\r\n" + (pics / "broken.bmp").string());
    Shoot(*dlg, "after_bmps");
}

// A phone clip stored 320x180 and shown turned a quarter: its details, its conversion and its picture take the
// shown (upright) shape; and, shorter than the thumbnail's seek, it still gets its picture on the card.
TEST_F(MainWindowTransfer, APhoneClipShownTurnedKeepsItsShapeAndAShortOneGetsItsPicture)
{
    zvtest::TempDir pc;
    const std::string flat = (pc / "flat.mp4").string(), phone = (pc / "phone.mp4").string();
    ASSERT_TRUE(convtest::MakeClip(flat, 3, "320x180", 10, 22050, 1, {"-c:v", "mpeg4", "-c:a", "aac"}));
    ASSERT_TRUE(convtest::RunFfmpeg({"-i", flat, "-c", "copy", "-metadata:s:v:0", "rotate=90", phone}));
    Drop(phone, 0);
    skin::CVXListView* list = dlg->List(IDC_LIST_VIDEOS_PC);
    ASSERT_EQ(list->GetItemCount(), 1);
    const auto details = [&] { return list->GetSubItemText(0, 8).value_or(""); };
    ASSERT_TRUE(WaitTill([&] { return details().find('x') != std::string::npos; })) << details();
    EXPECT_NE(details().find("180x320"), std::string::npos) << details();

    list->SetItemSelected(0, true);
    Press(*dlg, IDC_VIDEO_TO_CARD);
    ASSERT_TRUE(TransferDone());
    auto made = convtest::Probe(root + "/phone Wii.avi");
    ASSERT_FALSE(made["v.width"].empty());
    EXPECT_LT(std::stoi(made["v.width"]), std::stoi(made["v.height"])) << "upright, not squeezed sideways";
    EXPECT_TRUE(EndsWith(ReadFile(root + "/phone Wii.thm"), "Name:phone Wii"));
    // The picture keeps its upright shape in the 160x120 thumbnail: black bars left and right of it.
    const std::string gray = (pc / "thm.gray").string();
    ASSERT_TRUE(convtest::RunFfmpeg({"-i", root + "/phone Wii.thm", "-f", "rawvideo", "-pix_fmt", "gray", gray}));
    const std::string px = ReadFile(gray);
    ASSERT_EQ(px.size(), 160u * 120u);
    const auto column = [&](int x) {
        int sum = 0;
        for (int y = 0; y < 120; ++y)
            sum += static_cast<unsigned char>(px[static_cast<size_t>(y * 160 + x)]);
        return sum / 120;
    };
    EXPECT_LT(column(5), 20) << "left edge";
    EXPECT_LT(column(154), 20) << "right edge";
    EXPECT_GT(column(80), 60) << "the picture";
    EXPECT_TRUE(ui->boxes.empty());
}

// Card writes fail once armed, after `onFail` ran (it takes the card away).
struct VanishingOps : media::CardFileOps {
    std::atomic<bool> armed{false};
    std::function<void()> onFail;
    bool Fail()
    {
        if (!armed.exchange(false))
            return false;
        onFail();
        errno = EIO;
        return true;
    }
    ssize_t Write(int fd, const void* d, size_t n) override { return Fail() ? -1 : CardFileOps::Write(fd, d, n); }
    ssize_t CopyRange(int in, int out, size_t n) override { return Fail() ? -1 : CardFileOps::CopyRange(in, out, n); }
};

TEST_F(MainWindowTransfer, ExistingNameAnsweredRenameAndACardThatVanishes)
{
    zvtest::WriteFile(root + "/clip Wii.avi", "OLD");
    Drop(Media("clip.avi"), 0);
    dlg->List(IDC_LIST_VIDEOS_PC)->SetItemSelected(0, true);
    ui->boxAnswers = {7};
    ui->promptAnswers = {{1, "renamed.avi"}};
    Press(*dlg, IDC_VIDEO_TO_CARD);
    ASSERT_TRUE(TransferDone());
    EXPECT_EQ(ReadFile(root + "/clip Wii.avi"), "OLD");
    EXPECT_TRUE(EndsWith(ReadFile(root + "/renamed.thm"), "Name:clip Wii"));
    ASSERT_EQ(ui->boxes.size(), 1u);
    EXPECT_NE(ui->boxes[0].find("Overwrite it?"), std::string::npos);

    // The card goes while a music file is written: a clear message, the PC files as they were.
    dlg->OnCommand(IDC_TAB_MUSIC);
    QApplication::processEvents();
    Drop(Media("one.mp3"), 0);
    SelectAll(dlg->List(IDC_LIST_MUSIC_PC));
    auto ops = std::make_shared<VanishingOps>();
    const std::string away = root + ".away";
    ops->onFail = [&] { fs::rename(root, away); };
    ops->armed = true;
    dlg->RemovableMemory().SetFileOps(ops);
    const std::string before = ReadFile(Media("one.mp3"));
    ui->boxes.clear();
    Press(*dlg, IDC_COPY_TO_CARD);
    ASSERT_TRUE(TransferDone());
    ASSERT_EQ(ui->boxes.size(), 1u);
    EXPECT_NE(ui->boxes[0].find("SD card not found"), std::string::npos);
    EXPECT_EQ(ReadFile(Media("one.mp3")), before);
    (void)GaugePercent();
    EXPECT_EQ(dlg->ShownGaugeText(), res::LoadString(res::IDS_CONNECT_CARD))
        << "a vanished card is no card, not a full one";
    Shoot(*dlg, "card_gone");
}

TEST_F(MainWindowTransfer, RemovedRowsAreSavedWhenTheWindowCloses)
{
    dlg->OnCommand(IDC_TAB_MUSIC);
    QApplication::processEvents();
    Drop(Media("one.mp3"), 1);
    Drop(Media("two.mp3"), 0);
    ASSERT_EQ(dlg->List(IDC_LIST_MUSIC_PC)->GetItemCount(), 2);
    const int row = dlg->List(IDC_LIST_MUSIC_PC)->FindItem(Media("one.mp3"), 5, 0);
    ASSERT_GE(row, 0);
    dlg->List(IDC_LIST_MUSIC_PC)->SetItemSelected(row, true);
    Press(*dlg, IDC_REMOVE);
    ASSERT_EQ(dlg->List(IDC_LIST_MUSIC_PC)->GetItemCount(), 1);
    EXPECT_TRUE(fs::exists(Media("one.mp3"))) << "removing a row never deletes the file";
    dlg->CloseWindow();
    const std::string list = ReadFile(fs::path(DataFolder()) / "filelist music.fll");
    EXPECT_NE(list.find(Media("two.mp3")), std::string::npos);
    EXPECT_EQ(list.find(Media("one.mp3")), std::string::npos);
}

// A stand-in main job under a number the program leaves unused: one that asks a question, or one that
// ends late and ignores its stop request for a while.
constexpr int kStandInJob = 9;
struct StandInJob {
    bool asks = false;
    JobSlot* slot = nullptr;
    std::atomic<int> answer{-1};
    std::atomic<bool> ended{false};
};

TEST_F(MainWindowTransfer, ClosingNeverDeadlocksWithAJobWaitingForAnAnswerOrEndingLate)
{
    RegisterJobBody<StandInJob>(kStandInJob, [](StandInJob& f, CThread& job) {
        if (f.asks)
            f.answer = platform::ShowMessageBox("Go on?", platform::MB_YESNO);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        f.ended = true;
        job.ReleaseSlot(*f.slot);
        return 0;
    });
    static StandInJob asking, late;
    asking.asks = true;
    // The job asks while the GUI thread does not answer; the close must not wait for it forever.
    asking.slot = &dlg->BusySlot();
    CThread::StartJob(dlg->BusySlot(), &asking, kStandInJob, 0);
    QElapsedTimer t;
    t.start();
    dlg->CloseWindow();
    EXPECT_LT(t.elapsed(), 12000);
    EXPECT_TRUE(asking.ended.load());
    EXPECT_EQ(asking.answer.load(), platform::IDNO) << "the closing answer, not a box";
    EXPECT_TRUE(ui->boxes.empty());
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    win.reset();

    // A job that ends late is waited for within its limit; nothing it uses is freed before.
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    late.slot = &dlg->BusySlot();
    CThread::StartJob(dlg->BusySlot(), &late, kStandInJob, 0);
    t.restart();
    dlg->CloseWindow();
    EXPECT_TRUE(late.ended.load());
    EXPECT_LT(t.elapsed(), 12000);
    EXPECT_EQ(RunningJobsOf(&late), 0);
}

TEST_F(MainWindowTransfer, CancelMidConversionLeavesNothingBehind)
{
    ASSERT_NO_FATAL_FAILURE(StartLongConversion());
    Press(*dlg, IDC_CANCEL_JOB);
    ASSERT_TRUE(TransferDone());
    EXPECT_TRUE(Listing(root).empty());
    const auto left = fs::exists(DataFolder()) ? Listing(DataFolder()) : std::vector<std::string>{};
    EXPECT_TRUE(std::none_of(left.begin(), left.end(), [](const std::string& n) {
        return EndsWith(n, ".avi") || EndsWith(n, ".thm");
    })) << "no converted file is left behind";
    EXPECT_TRUE(ui->boxes.empty());
}

namespace {

// What each paint of the window writes in its status strip: the timed message and the job's strip, as the
// window paints them (its own painter, called for every paint event).
class StatusPaints : public QObject {
public:
    explicit StatusPaints(CMainDlg& dlg) : m_dlg(dlg) { dlg.installEventFilter(this); }
    ~StatusPaints() override { m_dlg.removeEventFilter(this); }
    std::vector<std::vector<std::string>> paints;  // the texts of each paint, top to bottom
    // Paints now and returns what the strip showed.
    std::vector<std::string> PaintNow()
    {
        m_dlg.repaint();
        return paints.empty() ? std::vector<std::string>{} : paints.back();
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == &m_dlg && e->type() == QEvent::Paint) {
            skin::RecordingCanvas dc;
            m_dlg.PaintStatusAndGauge(dc);
            std::vector<std::string> texts;
            for (const auto& op : dc.texts())
                if (!op.text.empty())
                    texts.push_back(op.text);
            paints.push_back(texts);
        }
        return false;
    }

private:
    CMainDlg& m_dlg;
};

bool Shows(const std::vector<std::string>& texts, const std::string& prefix)
{
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.rfind(prefix, 0) == 0; });
}

}  // namespace

// CANCEL while a conversion writes its strip: "Cancelled" shows in every paint for its whole time (10 ticks),
// never hidden by the stopping job's text, then goes.
TEST_F(MainWindowTransfer, CancelShowsCancelledForItsWholeTime)
{
    const std::string cancelled = res::LoadString(res::IDS_CANCELLED);
    ASSERT_NO_FATAL_FAILURE(StartLongConversion());
    StatusPaints strip(*dlg);
    ASSERT_TRUE(Shows(strip.PaintNow(), "Converting")) << "the job's strip shows";
    Press(*dlg, IDC_CANCEL_JOB);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 2400) {
        const auto texts = strip.PaintNow();
        ASSERT_TRUE(Shows(texts, cancelled)) << "after " << t.elapsed() << " ms: " << testing::PrintToString(texts);
        EXPECT_FALSE(Shows(texts, "Converting")) << "the stopped job's strip stays under the message";
        QTest::qWait(50);
    }
    EXPECT_TRUE(TransferDone());
    EXPECT_TRUE(WaitTill([&] { return !Shows(strip.PaintNow(), cancelled); }, 3000)) << "its time ends";
}

// Counts the paints of every widget of the application.
class PaintCounts : public QObject {
public:
    PaintCounts() { qApp->installEventFilter(this); }
    ~PaintCounts() override { qApp->removeEventFilter(this); }
    int Of(const QObject* o) const { return m_counts.contains(o) ? m_counts.at(o) : 0; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++m_counts[o];
        return false;
    }

private:
    std::map<const QObject*, int> m_counts;
};

// A copy of many small files drew the window and its lists once or more a file, so that drawing took most of
// the program's time. It now draws them a few times a second, and its end (no file's text left) is drawn.
TEST_F(MainWindowTransfer, ACopyOfManyFilesDrawsAFewTimesASecondAndItsEnd)
{
    dlg->OnCommand(IDC_TAB_MUSIC);
    QApplication::processEvents();
    zvtest::TempDir pc;
    constexpr int kFiles = 300;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "track " + std::to_string(1000 + i) + ".mp3";
        zvtest::WriteFile(pc / name, std::string(16 * 1024, static_cast<char>('a' + i % 26)));
        Drop((pc / name).string(), i + 1 < kFiles);
    }
    ASSERT_EQ(dlg->List(IDC_LIST_MUSIC_PC)->GetItemCount(), kFiles);
    StatusPaints strip(*dlg);
    PaintCounts paints;
    QElapsedTimer took;
    took.start();
    Press(*dlg, IDC_SELECT_ALL_PC);
    Press(*dlg, IDC_COPY_TO_CARD);
    ASSERT_TRUE(TransferDone());
    const qint64 ms = took.elapsed();
    QTest::qWait(500);
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), kFiles);
    // At most ten a second, besides the start's and the end's own.
    const int allowed = 10 + static_cast<int>(ms / 100);
    const std::pair<const char*, const QObject*> drawn[] = {
        {"window", dlg}, {"PC list", dlg->List(IDC_LIST_MUSIC_PC)}, {"card list", dlg->List(IDC_LIST_MUSIC_CARD)}};
    for (const auto& [name, o] : drawn)
        EXPECT_LE(paints.Of(o), allowed) << name << ": " << kFiles << " files in " << ms << " ms";
    ASSERT_FALSE(strip.paints.empty());
    EXPECT_FALSE(Shows(strip.paints.back(), res::LoadString(res::IDS_COPYING)))
        << testing::PrintToString(strip.paints.back());
    // The strip counts the files with single blanks: "Copying: (7/300) "track 1006.mp3"".
    int counted = 0;
    for (const auto& texts : strip.paints)
        for (const std::string& t : texts)
            if (t.rfind("Copying:", 0) == 0) {
                EXPECT_EQ(t.find("  "), std::string::npos) << t;
                counted += t.rfind("Copying: (", 0) == 0 && t.find("/300) \"track 1") != std::string::npos;
            }
    EXPECT_GT(counted, 0);
}

// Closing while a conversion runs: "Cancelled" is painted first, then "Closing.....please wait" alone, with no
// percentage of the stopped job.
TEST_F(MainWindowTransfer, ClosingShowsCancelledThenTheClosingTextWithoutAPercentage)
{
    const std::string cancelled = res::LoadString(res::IDS_CANCELLED);
    const std::string closing = res::LoadString(res::IDS_CLOSING);
    ASSERT_NO_FATAL_FAILURE(StartLongConversion());
    StatusPaints strip(*dlg);
    dlg->CloseWindow();
    int firstCancelled = -1, firstClosing = -1;
    for (size_t i = 0; i < strip.paints.size(); ++i) {
        for (const std::string& text : strip.paints[i]) {
            if (text == cancelled && firstCancelled < 0)
                firstCancelled = static_cast<int>(i);
            if (text.find("Closing") != std::string::npos) {
                EXPECT_EQ(text, closing);
                if (firstClosing < 0)
                    firstClosing = static_cast<int>(i);
            }
        }
    }
    EXPECT_GE(firstCancelled, 0) << "\"Cancelled\" was painted";
    EXPECT_GT(firstClosing, firstCancelled) << "then the closing text";
}

TEST_F(MainWindowTransfer, ClosingWhileAConversionRunsEndsWithinTheLimits)
{
    ASSERT_NO_FATAL_FAILURE(StartLongConversion());
    QElapsedTimer t;
    t.start();
    dlg->CloseWindow();
    EXPECT_LT(t.elapsed(), 12000);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_FALSE(dlg->BusySlot().IsTaken());
    EXPECT_EQ(dlg->Services().Runner().RunningConverters(), 0);
    EXPECT_TRUE(Listing(root).empty());
}

// Regression: the program's boxes were answered 0 unseen, so a failed conversion ended silently.
TEST_F(MainWindowTransfer, AVideoThatIsNoVideoEndsWithAMessageAndNothingOnTheCard)
{
    zvtest::TempDir pc;
    std::string noise(256 * 1024, '\0');
    std::mt19937 rng(7);
    for (char& c : noise)
        c = static_cast<char>(rng());
    zvtest::WriteFile(pc / "noise.avi", noise);
    Drop((pc / "noise.avi").string(), 0);
    ASSERT_EQ(dlg->List(IDC_LIST_VIDEOS_PC)->GetItemCount(), 1);
    dlg->List(IDC_LIST_VIDEOS_PC)->SetItemSelected(0, true);
    Press(*dlg, IDC_VIDEO_TO_CARD);
    ASSERT_TRUE(TransferDone());
    // Seen on the screen as the program's own box, and answered there.
    ASSERT_FALSE(ui->boxes.empty()) << "the failure is reported";
    EXPECT_FALSE(ui->boxes[0].empty());
    EXPECT_TRUE(Listing(root).empty());
}

// Regression: converting onto a file that already exists asked nothing.
TEST_F(MainWindowTransfer, ConvertOntoAnExistingOutputAsksOverwriteRenameOrSkip)
{
    zvtest::TempDir pc;
    fs::copy_file(Media("clip.avi"), pc / "clip.avi");
    zvtest::WriteFile(pc / "clip Wii.avi", "OLD");
    Drop((pc / "clip.avi").string(), 0);
    dlg->List(IDC_LIST_VIDEOS_PC)->SetItemSelected(0, true);
    ui->boxAnswers = {platform::IDCANCEL};  // Skip
    Press(*dlg, IDC_VIDEO_CONVERT_ONLY);
    ASSERT_TRUE(TransferDone());
    ASSERT_EQ(ui->boxes.size(), 1u);
    EXPECT_NE(ui->boxes[0].find("clip Wii.avi"), std::string::npos) << ui->boxes[0];
    ASSERT_GE(ui->boxButtons[0].size(), 3u);
    EXPECT_EQ(std::vector<std::string>(ui->boxButtons[0].begin(), ui->boxButtons[0].begin() + 3),
              (std::vector<std::string>{"Overwrite", "Rename", "Skip"}));
    // Each caption stands on the blank face, not on a lettered OK or CANCEL face.
    const int blank = skin::LoadBitmap(405).width();
    for (int w : ui->boxFaceWidths[0])
        EXPECT_EQ(w, blank);
    ui->boxShots[0].save(QString::fromStdString((zvtest::ScreenshotDir() / "box_overwrite.png").string()));
    EXPECT_EQ(ReadFile(pc / "clip Wii.avi"), "OLD") << "skipped: the existing file stays";
    EXPECT_TRUE(Listing(root).empty());
}

// Regression: a card taken out while a video converts ended the job without a word.
TEST_F(MainWindowTransfer, ACardTakenOutMidConversionIsReported)
{
    ASSERT_NO_FATAL_FAILURE(StartLongConversion());
    const std::string away = root + ".away";
    fs::rename(root, away);
    ASSERT_TRUE(TransferDone());
    ASSERT_FALSE(ui->boxes.empty()) << "the lost card is reported";
    EXPECT_NE(ui->boxes[0].find("SD card not found"), std::string::npos) << ui->boxes[0];
    EXPECT_TRUE(Listing(away).empty()) << "nothing half-written is left on the card";
    fs::rename(away, root);
}

// Regression: a card swapped while the music page was open left the old card's files listed on the video
// page (with DELETE on their row) and its free space in the gauge; the card watcher saw the same letter
// ready and changed nothing.
TEST_F(MainWindowTransfer, ASwappedCardIsListedAnewOnEveryPage)
{
    struct Swap {
        const char* label;
        std::function<std::string()> swap;  // makes the new card; its folder
    } swaps[] = {
        {"the card folder removed and made again",
         [this] {
             fs::remove_all(root);
             fs::create_directories(root);
             return root;
         }},
        {"the drive table pointing at another folder",
         [this] {
             const std::string other = sys.Folder("other card");
             zvtest::WriteFile(sys.Options().tableFile, "E\tcard\t" + other + "\n");
             return other;
         }},
    };
    for (const Swap& s : swaps) {
        SCOPED_TRACE(s.label);
        media::SetStatedCardSpace('E', kGiB, kGiB / 2);
        for (const std::string& name : Listing(root))
            fs::remove_all(root + "/" + name);
        zvtest::WriteFile(root + "/old Wii.avi", "old video");
        zvtest::WriteFile(root + "/old.mp3", "old music");
        win.reset();
        ASSERT_NO_FATAL_FAILURE(OpenWindow());
        ASSERT_TRUE(WaitTill([&] { return dlg->List(IDC_LIST_VIDEOS_CARD)->GetItemCount() == 1; }));
        dlg->List(IDC_LIST_VIDEOS_CARD)->SetItemSelected(0, true);
        dlg->UpdateButtons();
        EXPECT_TRUE(dlg->Button(IDC_DELETE_FROM_CARD)->isEnabled());
        dlg->OnCommand(IDC_TAB_MUSIC);
        QApplication::processEvents();
        ASSERT_EQ(dlg->List(IDC_LIST_MUSIC_CARD)->GetItemCount(), 1);

        const std::string card = s.swap();
        zvtest::WriteFile(card + "/new.mp3", "new music");
        zvtest::WriteFile(card + "/new Wii.avi", "new video");
        media::SetStatedCardSpace('E', kGiB, kGiB / 4);
        // The window's own card watcher and timer notice it.
        EXPECT_TRUE(WaitTill(
            [&] {
                return dlg->RemovableMemory().IsReady() && dlg->List(IDC_LIST_MUSIC_CARD)->GetItemCount() == 1 &&
                       dlg->List(IDC_LIST_MUSIC_CARD)->GetSubItemText(0, 1).value_or("") == "new.mp3";
            },
            20000));
        EXPECT_EQ(dlg->List(IDC_LIST_VIDEOS_CARD)->GetItemCount(), 0) << "no row of the old card is left";
        (void)GaugePercent();
        EXPECT_EQ(dlg->ShownGaugeText(), CardGaugeText(static_cast<int64_t>(kGiB / 4), kGiB, 'E'));
        Shoot(*dlg, "card_swapped");

        dlg->OnCommand(IDC_TAB_VIDEO);
        QApplication::processEvents();
        ASSERT_EQ(dlg->List(IDC_LIST_VIDEOS_CARD)->GetItemCount(), 1);
        EXPECT_EQ(dlg->List(IDC_LIST_VIDEOS_CARD)->GetSubItemText(0, 1).value_or(""), "new Wii.avi");
        EXPECT_FALSE(dlg->Button(IDC_DELETE_FROM_CARD)->isEnabled());
        root = card;
    }
}
