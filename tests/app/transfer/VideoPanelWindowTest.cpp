// The video panel, the trim, the size estimate, the batch and the DVD tab on the real main window (offscreen),
// with the real ffmpeg, a folder registered as the card and DVD folders authored with dvdauthor.
// Screenshots go to the build folder's screenshots/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <filesystem>
#include <functional>
#include <set>

#include "app/pages/BatchPage.h"
#include "app/MainDlg.h"
#include "app/pages/DvdPage.h"
#include "app/MainDlgServices.h"
#include "app/pages/VideoPanel.h"
#include "core/Settings.h"
#include "media/FileList.h"
#include "media/MediaLibrary.h"
#include "media/RemovableMemory.h"
#include "platform/Paths.h"
#include "res/strings/StringTable.h"
#include "skin/DlgSelector.h"
#include "skin/Fonts.h"
#include "skin/SkinButton.h"
#include "skin/SkinScrollBar.h"
#include "tests/app/AppTestHelpers.h"
#include "tests/app/AppWindow.h"
#include "tests/convert/DvdTools.h"
#include "tests/convert/MediaTools.h"
#include "tests/media/CardFixture.h"
#include "tests/support/TestEnv.h"
#include "app/MainDlgIds.h"

using namespace mainwin;
using namespace mediatest;
namespace fs = std::filesystem;
using zvtest::WaitTill;

namespace {

void Shoot(CMainDlg& dlg, const std::string& name)
{
    const auto dir = zvtest::ScreenshotDir();
    fs::create_directories(dir);
    dlg.grab().save(QString::fromStdString((dir / (name + ".png")).string()));
}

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

QLineEdit* TrimEdit(CMainDlg& dlg, int id) { return dlg.VideoPanel().TrimEdit(id); }

// The trim's end in seconds when the trim is `source`'s own; 0 otherwise.
int64_t TrimEnd(CMainDlg& dlg, const std::string& source)
{
    const convert::EncodePanelSnapshot s = dlg.VideoPanel().TakePanelSnapshot();
    return s.trimVideo == source ? s.trimEnd : 0;
}

class VideoPanelWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_media = new zvtest::TempDir;
        const auto at = [](const char* n) { return (*s_media / n).string(); };
        // Sound that ends with the picture, so each clip lasts its whole seconds.
        const std::vector<std::string> pcm = {"-c:v", "mpeg4", "-c:a", "pcm_s16le"};
        ASSERT_TRUE(convtest::MakeClip(at("a.avi"), 6, "640x480", 25, 44100, 2, pcm));
        ASSERT_TRUE(convtest::MakeClip(at("b.avi"), 4, "320x240", 25, 22050, 1, pcm));
        ASSERT_TRUE(convtest::MakeClip(at("c.avi"), 3, "320x240", 25, 44100, 2, pcm));
        ASSERT_TRUE(convtest::MakeDvdFolder(at("disc"), {3, 7}));
    }
    static void TearDownTestSuite() { delete s_media; }
    static std::string Media(const std::string& name) { return (*s_media / name).string(); }

    void SetUp() override
    {
        root = sys.Card('E', kGiB, kGiB / 2);
        std::error_code ec;
        fs::remove_all(platform::DataFolderPath(false).value_or(""), ec);
        g_Settings.Set(settings::kListMode, 0);
        g_Settings.Set(settings::kPictureSize, "Keep Source");
        g_Settings.Set(settings::kFrameRate, "Keep Source");
        g_Settings.Set(settings::kAudioFormat, "Keep Source");
        g_Settings.Set(settings::kDvdFolder, "");
        win = std::make_unique<zvtest::AppWindow>();
        ASSERT_NO_FATAL_FAILURE(zvtest::OpenCardWindow(*win));
        dlg = win->dlg;
        ui = &win->ui;
    }
    void TearDown() override { win.reset(); }

    // Adds a PC video and waits until the page worker has probed it (its duration shows).
    void AddVideo(const std::string& path)
    {
        zvtest::DropFiles(dlg->Services().PcList(dlg->CurrentTab()), {path});
        ASSERT_TRUE(WaitTill([&] {
            const int row = dlg->List(IDC_LIST_VIDEOS_PC)->FindItem(path, 5, 0);
            return row >= 0 && dlg->List(IDC_LIST_VIDEOS_PC)->GetSubItemValue(row, 10) == 1;
        }));
    }
    void Select(const std::string& path)
    {
        dlg->List(IDC_LIST_VIDEOS_PC)->SelectNone();
        dlg->List(IDC_LIST_VIDEOS_PC)->SetItemSelected(dlg->List(IDC_LIST_VIDEOS_PC)->FindItem(path, 5, 0), true);
        dlg->UpdateButtons();
        QApplication::processEvents();
    }
    void Advanced(int page)
    {
        if (!dlg->VideoPanel().IsAdvancedMode())
            Press(*dlg, IDC_PANEL_MODE);
        Press(*dlg, IDC_PANEL_PAGE0 + page);
        QApplication::processEvents();
    }
    bool JobDone()
    {
        return WaitTill([&] { return !dlg->BusySlot().IsTaken() && !dlg->Button(IDC_CANCEL_JOB)->isVisible(); },
                        120000);
    }
    // Types the trim's end seconds and frames into their fields; true once the trim of `source` takes them.
    bool TypeTrimEnd(const std::string& source, int seconds, int frames)
    {
        for (auto [id, value] : {std::pair{212, seconds}, std::pair{216, frames}}) {
            QLineEdit* e = TrimEdit(*dlg, id);
            e->setFocus();
            e->selectAll();
            QTest::keyClicks(e, QString::asprintf("%02d", value));
        }
        return WaitTill(
            [&] {
                const convert::EncodePanelSnapshot s = dlg->VideoPanel().TakePanelSnapshot();
                return s.trimVideo == source && s.trimEnd == seconds && s.trimEndFrame == frames;
            },
            3000);
    }
    // Picks `row` in the picker that `id` opens, as a user clicks it.
    void Pick(int id, int row)
    {
        bool picked = false;
        QTimer t;
        QObject::connect(&t, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* s = qobject_cast<skin::CDlgSelector*>(w);
                    s && s->isVisible() && s->IsPainted() && !picked) {
                    QListWidget* l = s->List();
                    pickerFonts.push_back(l->font());
                    pickerRects.push_back(s->frameGeometry());
                    const QRect r = l->visualItemRect(l->item(row));
                    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, r.center());
                    picked = true;
                }
        });
        t.start(20);
        Press(*dlg, id);
        EXPECT_TRUE(picked);
    }

    std::vector<QFont> pickerFonts;  // each picker's list font, as shown
    std::vector<QRect> pickerRects;  // each picker on the screen
    FakeSystem sys;
    std::string root;
    std::unique_ptr<zvtest::AppWindow> win;
    CMainDlg* dlg = nullptr;
    zvtest::BoxAnswerer* ui = nullptr;
    static inline zvtest::TempDir* s_media = nullptr;
};

}  // namespace

TEST_F(VideoPanelWindow, PanelChoicesAndTrimReachTheConvertedVideo)
{
    ASSERT_NO_FATAL_FAILURE(AddVideo(Media("a.avi")));
    Select(Media("a.avi"));
    // The 4:3 screen, so the 4:3 picture size shows unchanged.
    g_Settings.Set(settings::kVideoFlags, 0x03);
    Advanced(0);
    Shoot(*dlg, "panel_page0");
    // The selection text starts below the page buttons: none of them hides a piece of it.
    for (int id : {IDC_PANEL_PAGE0, IDC_PANEL_PAGE1, IDC_PANEL_PAGE2, IDC_PANEL_PAGE3})
        EXPECT_LE(dlg->Item(id)->geometry().bottom(), dlg->VideoPanel().PanelTextRect().top) << id;
    // Pickers: a row chosen in the real popup lands in the settings and on the caption.
    Pick(IDC_PICTURE_SIZE, 15);  // "320x240 (4:3)"
    EXPECT_EQ(g_Settings.Get(settings::kPictureSize), "320x240 (4:3)");
    EXPECT_EQ(dlg->Button(IDC_PICTURE_SIZE)->CaptionText(), "320x240 (4:3)");
    Pick(IDC_FRAME_RATE, 7);  // "15    (NTSC/PAL60)"
    EXPECT_EQ(g_Settings.Get(settings::kFrameRate), "15    (NTSC/PAL60)");
    Pick(IDC_AUDIO_FORMAT, 11);  // "22050 Hz Mono"
    EXPECT_EQ(g_Settings.Get(settings::kAudioFormat), "22050 Hz Mono");
    // The picture sizes list in Arial; the frame-rate and audio rows line their numbers up with blanks, in the
    // fixed-pitch Courier New. Each 17 high, weight 400.
    ASSERT_EQ(pickerFonts.size(), 3u);
    const QFont arial = skin::MakeFont("Arial", 17, 0, 400), courier = skin::MakeFont("Courier New", 17, 0, 400);
    EXPECT_TRUE(QFontInfo(courier).fixedPitch());
    EXPECT_NE(QFontInfo(arial).family(), QFontInfo(courier).family());
    const QFont* want[3] = {&arial, &courier, &courier};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(QFontInfo(pickerFonts[i]).family().toStdString(), QFontInfo(*want[i]).family().toStdString())
            << "picker " << i;
        EXPECT_EQ(pickerFonts[i].pixelSize(), want[i]->pixelSize()) << "picker " << i;
        EXPECT_EQ(pickerFonts[i].weight(), QFont::Normal) << "picker " << i;
    }
    // No picker covers the card's free-space bar.
    const QRect gauge(dlg->mapToGlobal(dlg->Item(IDC_CARD_GAUGE)->geometry().topLeft()),
                      dlg->Item(IDC_CARD_GAUGE)->size());
    for (const QRect& r : pickerRects)
        EXPECT_FALSE(r.intersects(gauge)) << r.bottom() << " reaches the bar at " << gauge.top();
    // The quality slider at its top is quality 20.
    dlg->ScrollBar(IDC_SLIDER_VIDEO_QUALITY)->SetPos(0);
    QApplication::processEvents();
    ASSERT_TRUE(WaitTill([&] { return g_Settings.Get(settings::kVideoQuality) == 20; }, 5000));

    // Placement: one step left shows in the caption and in the preview.
    Advanced(1);
    Press(*dlg, IDC_POS_LEFT);
    EXPECT_EQ(dlg->VideoPanel().TakePlacement().adjust[0], -5);
    Shoot(*dlg, "panel_page1");
    {
        // Around the screen the preview shows its own light art, not a piece of the window's dark title band.
        QWidget* preview = dlg->Item(IDC_SCREEN_PREVIEW);
        const QImage face = preview->grab().toImage();
        for (const QPoint at : {QPoint(10, 4), QPoint(face.width() - 10, face.height() - 4)})
            EXPECT_GT(qGray(face.pixel(at)), 200) << at.x() << "," << at.y();
    }

    // Trim: from 0:00:01 to 0:00:04.
    Advanced(3);
    Press(*dlg, IDC_TRIM_START_SECONDS_UP);
    for (int i = 0; i < 2; ++i)
        Press(*dlg, IDC_TRIM_END_SECONDS_DOWN);
    EXPECT_EQ(TrimEdit(*dlg, 210)->text(), "01");
    EXPECT_EQ(TrimEdit(*dlg, 212)->text(), "04");
    EXPECT_EQ(TrimEdit(*dlg, 214)->text(), "03");
    Shoot(*dlg, "panel_page3");
    // The total time is not set by hand: where the other rows have spinners it shows the panel, nothing drawn.
    {
        const QImage shot = dlg->grab().toImage();
        for (const int id : {IDC_TRIM_TOTAL_HOURS_UP, IDC_TRIM_TOTAL_MINUTES_UP, IDC_TRIM_TOTAL_SECONDS_UP}) {
            const QRect r = dlg->Button(id)->geometry();
            const QImage part = shot.copy(r);
            int marks = 0;
            for (int y = 0; y < part.height(); ++y)
                for (int x = 0; x < part.width(); ++x)
                    marks += part.pixel(x, y) != part.pixel(0, 0);
            EXPECT_EQ(marks, 0) << "button " << id;
        }
    }

    Press(*dlg, IDC_VIDEO_TO_CARD);
    ASSERT_TRUE(JobDone());
    const std::string out = root + "/a Wii.avi";
    ASSERT_TRUE(fs::exists(out)) << ::testing::PrintToString(Listing(root));
    const auto p = convtest::Probe(out);
    // The 320-wide picture moved 5% left: 16 px cropped on the left, padded on the right.
    EXPECT_EQ(p.at("v.width"), "336");
    EXPECT_EQ(p.at("v.height"), "240");
    EXPECT_EQ(p.at("v.r_frame_rate"), "15/1");
    EXPECT_EQ(p.at("a.sample_rate"), "22050");
    EXPECT_EQ(p.at("a.channels"), "1");
    EXPECT_NEAR(convtest::Seconds(p), 3.0, 0.3);
}

TEST_F(VideoPanelWindow, TypedTrimFieldKeepsBothDigits)
{
    ASSERT_NO_FATAL_FAILURE(AddVideo(Media("a.avi")));
    Select(Media("a.avi"));
    Advanced(3);
    QLineEdit* end = TrimEdit(*dlg, 212);
    ASSERT_TRUE(end->isVisible());
    end->setFocus();
    end->selectAll();
    QTest::keyClicks(end, "03");
    EXPECT_EQ(end->text(), "03");
    // The watcher picks it up while the box keeps its text.
    ASSERT_TRUE(WaitTill([&] { return TrimEnd(*dlg, Media("a.avi")) == 3; }, 3000));
    EXPECT_EQ(end->text(), "03");
    EXPECT_EQ(TrimEdit(*dlg, 214)->text(), "03");
}

// The trim page shown again, after the simple panel or another tab, picks up typed times as when it was
// first opened.
TEST_F(VideoPanelWindow, TheTrimPageShownAgainPicksUpTypedTimes)
{
    ASSERT_NO_FATAL_FAILURE(AddVideo(Media("a.avi")));
    Select(Media("a.avi"));
    Advanced(3);
    const std::pair<const char*, std::vector<int>> ways[] = {
        {"simple panel and back", {IDC_PANEL_MODE, IDC_PANEL_MODE}},
        {"music tab and back", {IDC_TAB_MUSIC, IDC_TAB_VIDEO}},
    };
    int typed = 5;
    for (const auto& [way, presses] : ways) {
        SCOPED_TRACE(way);
        for (int id : presses)
            Press(*dlg, id);
        Select(Media("a.avi"));
        QLineEdit* end = TrimEdit(*dlg, 212);
        ASSERT_TRUE(end->isVisible());
        end->setFocus();
        end->selectAll();
        QTest::keyClicks(end, QString::asprintf("%02d", --typed));
        EXPECT_TRUE(WaitTill([&] { return TrimEnd(*dlg, Media("a.avi")) == typed; }, 3000))
            << TrimEnd(*dlg, Media("a.avi"));
    }
}

// A trim field is checked once it is complete: both digits typed, or the focus gone from it. The watcher
// passing between two keys never cuts a number in half.
TEST_F(VideoPanelWindow, TrimFieldIsCheckedOnlyWhenComplete)
{
    zvtest::TempDir dir;
    const std::string ten = (dir / "ten.avi").string();
    ASSERT_TRUE(convtest::MakeClip(ten, 10, "160x120", 25, 22050, 1, {"-c:v", "mpeg4", "-c:a", "pcm_s16le"}));
    ASSERT_NO_FATAL_FAILURE(AddVideo(ten));
    Select(ten);
    Advanced(3);
    QLineEdit* end = TrimEdit(*dlg, 212);
    ASSERT_TRUE(end->isVisible());
    struct Case {
        const char* what;
        std::vector<const char*> keys;  // the watcher ticks between two keys
        bool leave;                     // the focus goes on to the next field
        const char* shown;
        int64_t endSeconds;
    };
    const Case cases[] = {
        {"0 then 8", {"0", "8"}, false, "08", 8},
        {"7, then the focus leaves", {"7"}, true, "07", 7},
        {"0, then the focus leaves: an empty trim is not allowed", {"0"}, true, "01", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dlg->activateWindow();
        end->setFocus();
        ASSERT_TRUE(WaitTill([&] { return end->hasFocus(); }, 2000));
        end->selectAll();
        for (const char* key : c.keys) {
            QTest::keyClicks(end, key);
            QTest::qWait(700);
        }
        if (c.leave)
            QTest::keyClick(end, Qt::Key_Tab);
        ASSERT_TRUE(WaitTill([&] { return TrimEnd(*dlg, ten) == c.endSeconds; }, 3000)) << TrimEnd(*dlg, ten);
        EXPECT_EQ(end->text().toStdString(), c.shown);
        EXPECT_EQ(c.leave, !end->hasFocus());
    }
    Shoot(*dlg, "trim_typed");
}

// The trim fields show the selected video's own trim: a new selection starts at its whole length, none
// shows 00. A batch row's trim text is what its conversion converts: the trimmed video its stretch, a
// video that is not the trim's own all of it (no trim text).
TEST_F(VideoPanelWindow, TrimFieldsFollowTheSelectionAndBatchRowsShowTheTrimTheyConvert)
{
    for (const char* n : {"a.avi", "b.avi", "c.avi"})
        ASSERT_NO_FATAL_FAILURE(AddVideo(Media(n)));
    const int start = 210, end = 212, total = 214;  // the seconds fields
    auto fields = [&] {
        return TrimEdit(*dlg, start)->text().toStdString() + "/" + TrimEdit(*dlg, end)->text().toStdString() + "/" +
               TrimEdit(*dlg, total)->text().toStdString();
    };
    Select(Media("a.avi"));
    Advanced(3);
    Press(*dlg, IDC_TRIM_START_SECONDS_UP);
    Press(*dlg, IDC_TRIM_START_SECONDS_UP);
    ASSERT_EQ(fields(), "02/06/04");
    Select(Media("b.avi"));
    EXPECT_EQ(fields(), "00/04/04") << "b's own whole length";
    dlg->List(IDC_LIST_VIDEOS_PC)->SelectNone();
    dlg->UpdateButtons();
    EXPECT_EQ(fields(), "00/00/00") << "no selected video";
    for (int id : kTrimFieldIds)
        EXPECT_EQ(TrimEdit(*dlg, id)->text().toStdString(), "00") << id;

    // Batch: a trimmed to 2.48 (12 frames at 25 fps) .. 5; then b and c together right after it (the trim is
    // b's, the first selected; c converts its whole length).
    Press(*dlg, IDC_BATCH_MODE);
    ASSERT_EQ(dlg->ListMode(), kBatchListMode);
    Select(Media("a.avi"));
    Press(*dlg, IDC_TRIM_START_SECONDS_UP);
    Press(*dlg, IDC_TRIM_START_SECONDS_UP);
    for (int i = 0; i < 12; ++i)
        Press(*dlg, IDC_TRIM_START_FRAMES_UP);
    Press(*dlg, IDC_TRIM_END_SECONDS_DOWN);
    Press(*dlg, IDC_VIDEO_TO_CARD);
    Select(Media("b.avi"));
    skin::CVXListView* pcList = dlg->List(IDC_LIST_VIDEOS_PC);
    pcList->SetItemSelected(pcList->FindItem(Media("c.avi"), 5, 0), true);
    dlg->UpdateButtons();
    Press(*dlg, IDC_VIDEO_TO_CARD);
    skin::CVXListView* batch = dlg->List(IDC_LIST_BATCH);
    ASSERT_EQ(batch->GetItemCount(), 3);
    struct Row {
        const char* name;
        const char* trimText;
        double seconds;
    };
    const Row rows[] = {{"a.avi", "Start 00:00:02.48, Duration 00:00:02.52", 2.52},
                        {"b.avi", "Start 00:00:00.00, Duration 00:00:04.00", 4.0},
                        {"c.avi", "Start 00:00:00.00, Duration 00:00:03.00", 3.0}};
    for (const Row& r : rows) {
        const int row = batch->FindItem(Media(r.name), 5, 0);
        ASSERT_GE(row, 0) << r.name;
        EXPECT_EQ(batch->GetSubItemText(row, 13).value_or(""), r.trimText) << r.name;
    }
    Press(*dlg, IDC_FOLDER_OR_EXECUTE);
    ASSERT_TRUE(JobDone());
    for (const Row& r : rows) {
        const std::string out = root + "/" + fs::path(r.name).stem().string() + " Wii.avi";
        ASSERT_TRUE(fs::exists(out)) << out;
        EXPECT_NEAR(convtest::Seconds(convtest::Probe(out)), r.seconds, 0.3) << r.name;
    }
}

// A conversion of the whole video lasts as long as the source, to the frame, whatever the list shows of the
// fraction: TO Wii and CONVERT in both modes and the batch in both modes. The trim's end frame comes from the
// row's stored duration. A typed trim still cuts where typed.
TEST_F(VideoPanelWindow, WholeLengthConversionsLastTheSourceToTheFrame)
{
    if (dlg->VideoPanel().IsAdvancedMode())
        Press(*dlg, IDC_PANEL_MODE);
    zvtest::TempDir pc;
    struct Clip {
        const char* stem;
        double seconds;
        int fps;
        const char* endFrames;  // the end-frames field of the whole length
    };
    const Clip clips[] = {{"end88", 7.88, 25, "22"}, {"end50", 7.50, 20, "10"}};
    auto source = [&](const Clip& c) { return (pc / (std::string(c.stem) + ".avi")).string(); };
    for (const Clip& c : clips) {
        ASSERT_TRUE(convtest::MakeClip(source(c), c.seconds, "160x120", c.fps, 22050, 1,
                                       {"-c:v", "mpeg4", "-c:a", "pcm_s16le"}));
        ASSERT_NEAR(convtest::Seconds(convtest::Probe(source(c))), c.seconds, 0.001);
        ASSERT_NO_FATAL_FAILURE(AddVideo(source(c)));
    }
    // The output of `c` lasts `seconds` within one frame; it is removed for the next way.
    auto expectLength = [&](const std::string& out, const Clip& c, double seconds, const std::string& way) {
        ASSERT_TRUE(fs::exists(out)) << way << " " << out;
        EXPECT_NEAR(convtest::Seconds(convtest::Probe(out)), seconds, 1.0 / c.fps + 0.001) << way << " " << c.stem;
        fs::remove(out);
    };
    auto onCard = [&](const Clip& c) { return root + "/" + c.stem + " Wii.avi"; };
    auto onPc = [&](const Clip& c) { return (pc / (std::string(c.stem) + " Wii.avi")).string(); };

    for (bool advanced : {false, true}) {
        const std::string mode = advanced ? "advanced " : "simple ";
        if (advanced)
            Advanced(3);
        for (const Clip& c : clips) {
            Select(source(c));
            EXPECT_EQ(TrimEdit(*dlg, 212)->text().toStdString(), "07") << c.stem;
            EXPECT_EQ(TrimEdit(*dlg, 216)->text().toStdString(), c.endFrames) << c.stem;
            Press(*dlg, IDC_VIDEO_TO_CARD);
            ASSERT_TRUE(JobDone());
            expectLength(onCard(c), c, c.seconds, mode + "TO Wii");
            Select(source(c));  // the done rows were let go
            Press(*dlg, IDC_VIDEO_CONVERT_ONLY);
            ASSERT_TRUE(JobDone());
            expectLength(onPc(c), c, c.seconds, mode + "CONVERT");
        }
    }
    Press(*dlg, IDC_BATCH_MODE);
    for (bool advanced : {true, false}) {
        if (!advanced)
            Press(*dlg, IDC_PANEL_MODE);
        ASSERT_EQ(dlg->VideoPanel().IsAdvancedMode(), advanced);
        for (const Clip& c : clips) {
            Select(source(c));
            Press(*dlg, IDC_VIDEO_TO_CARD);
        }
        ASSERT_EQ(dlg->List(IDC_LIST_BATCH)->GetItemCount(), 2);
        if (advanced) {
            EXPECT_EQ(dlg->List(IDC_LIST_BATCH)->GetSubItemText(0, 13).value_or(""),
                      "Start 00:00:00.00, Duration 00:00:07.88");
        }
        Press(*dlg, IDC_FOLDER_OR_EXECUTE);
        ASSERT_TRUE(JobDone());
        for (const Clip& c : clips)
            expectLength(onCard(c), c, c.seconds, advanced ? "advanced batch" : "simple batch");
    }
    Press(*dlg, IDC_NORMAL_LIST_MODE);

    // Typed: the end at 5 s and 10 frames.
    Advanced(3);
    for (const Clip& c : clips) {
        Select(source(c));
        ASSERT_TRUE(TypeTrimEnd(source(c), 5, 10));
        Press(*dlg, IDC_VIDEO_CONVERT_ONLY);
        ASSERT_TRUE(JobDone());
        expectLength(onPc(c), c, 5.0 + 10.0 / c.fps, "typed trim");
    }
}

// A video over 1200 s goes in parts of at most 1200 s whatever is chosen with it: TO Wii and the batch with the
// trim another's (the whole video), CONVERT with its own trim kept beside another row. A tiny picture at 2 fps
// keeps the 1210 s quick.
TEST_F(VideoPanelWindow, AVideoOverTwentyMinutesGoesInPartsWhateverIsChosenWithIt)
{
    zvtest::TempDir pc;
    const std::string along = (pc / "along.avi").string();
    ASSERT_TRUE(convtest::MakeClip(along, 1210, "64x48", 2, 8000, 1));
    const double length = convtest::Seconds(convtest::Probe(along));  // 1210.5: the last frame's half second
    ASSERT_NEAR(length, 1210.5, 0.1);
    for (const std::string& v : {Media("a.avi"), along, Media("b.avi")})
        ASSERT_NO_FATAL_FAILURE(AddVideo(v));
    skin::CVXListView* pcList = dlg->List(IDC_LIST_VIDEOS_PC);
    // The rows in list order: the trim is the first selected one's.
    auto choose = [&](std::vector<std::string> videos) {
        pcList->SelectNone();
        for (const std::string& v : videos)
            pcList->SetItemSelected(pcList->FindItem(v, 5, 0), true);
        dlg->UpdateButtons();
        QApplication::processEvents();
    };
    ASSERT_LT(pcList->FindItem(Media("a.avi"), 5, 0), pcList->FindItem(along, 5, 0));
    ASSERT_LT(pcList->FindItem(along, 5, 0), pcList->FindItem(Media("b.avi"), 5, 0));
    // `stem` came out as exactly the numbered parts, each at most 1200 s, the last ending with the source;
    // `first` is where the first part starts in the source. Every output of `stem` is removed for the next way.
    auto expectParts = [&](const std::string& folder, const std::string& stem, double first, const std::string& way) {
        const std::string one = folder + "/" + stem + " Wii.avi", p1 = folder + "/" + stem + " Wii 1.avi",
                          p2 = folder + "/" + stem + " Wii 2.avi", p3 = folder + "/" + stem + " Wii 3.avi";
        EXPECT_FALSE(fs::exists(one)) << way << ": one file of " << convtest::Seconds(convtest::Probe(one)) << " s";
        EXPECT_FALSE(fs::exists(p3)) << way;
        const bool parts = fs::exists(p1) && fs::exists(p2);
        EXPECT_TRUE(parts) << way << ": " << ::testing::PrintToString(Listing(folder));
        if (parts) {
            const double s1 = convtest::Seconds(convtest::Probe(p1)), s2 = convtest::Seconds(convtest::Probe(p2));
            EXPECT_NEAR(s1, 1200.0, 1.0) << way;
            EXPECT_LE(s1, 1200.5) << way;
            // The second part starts 6 s early, 1194 s after the first part's start, and runs to the end.
            EXPECT_NEAR(s2, length - (first + 1194.0), 1.0) << way;
        }
        std::error_code ec;
        for (const std::string& p : {one, p1, p2, p3})
            fs::remove(p, ec);
    };
    auto expectWhole = [&](const std::string& out, double seconds, const std::string& way) {
        ASSERT_TRUE(fs::exists(out)) << way << " " << out;
        EXPECT_NEAR(convtest::Seconds(convtest::Probe(out)), seconds, 0.3) << way << " " << out;
        fs::remove(out);
    };

    // TO Wii with the trim a's: the long video converts whole, in parts.
    choose({Media("a.avi"), along, Media("b.avi")});
    Press(*dlg, IDC_VIDEO_TO_CARD);
    ASSERT_TRUE(JobDone());
    expectParts(root, "along", 0, "TO Wii");
    expectWhole(root + "/a Wii.avi", 6.0, "TO Wii");
    expectWhole(root + "/b Wii.avi", 4.0, "TO Wii");
    Shoot(*dlg, "long_video_parts");

    // CONVERT with the long video's own trim from 2 s, b chosen with it: the trim stays its own.
    choose({along});
    Advanced(3);
    Press(*dlg, IDC_TRIM_START_SECONDS_UP);
    Press(*dlg, IDC_TRIM_START_SECONDS_UP);
    ASSERT_EQ(TrimEdit(*dlg, 210)->text(), "02");
    choose({along, Media("b.avi")});
    ASSERT_EQ(TrimEdit(*dlg, 210)->text(), "02") << "the first chosen keeps its trim";
    Press(*dlg, IDC_VIDEO_CONVERT_ONLY);
    ASSERT_TRUE(JobDone());
    expectParts(pc.str(), "along", 2, "CONVERT");
    expectWhole((fs::path(Media("b.avi")).parent_path() / "b Wii.avi").string(), 4.0, "CONVERT");

    // The batch, with the trim a's again: the long video's entry converts whole, in parts.
    Press(*dlg, IDC_BATCH_MODE);
    ASSERT_EQ(dlg->ListMode(), kBatchListMode);
    choose({Media("a.avi"), along});
    Press(*dlg, IDC_VIDEO_TO_CARD);
    ASSERT_EQ(dlg->List(IDC_LIST_BATCH)->GetItemCount(), 2);
    EXPECT_EQ(dlg->List(IDC_LIST_BATCH)->GetSubItemText(1, 13).value_or(""),
              "Start 00:00:00.00, Duration 00:20:10.50");
    Press(*dlg, IDC_FOLDER_OR_EXECUTE);
    ASSERT_TRUE(JobDone());
    expectParts(root, "along", 0, "batch");
    expectWhole(root + "/a Wii.avi", 6.0, "batch");
}

// An h264 + aac ".mp4" as ffmpeg and phones write it (a language on each stream) shows its frame rate like the
// same streams in a ".mov", and its trim counts frames at that rate.
TEST_F(VideoPanelWindow, AnMp4RowShowsItsFrameRateAndItsTrimCountsAtIt)
{
    zvtest::TempDir pc;
    for (const char* ext : {"mp4", "mov"}) {
        const std::string path = (pc / (std::string("phone.") + ext)).string();
        ASSERT_TRUE(convtest::MakeClip(
            path, 4, "320x180", 30, 44100, 2,
            {"-c:v", "libx264", "-c:a", "aac", "-metadata:s:v", "language=eng", "-metadata:s:a", "language=eng"}));
        ASSERT_NO_FATAL_FAILURE(AddVideo(path));
        const int row = dlg->List(IDC_LIST_VIDEOS_PC)->FindItem(path, 5, 0);
        const std::string video = dlg->List(IDC_LIST_VIDEOS_PC)->GetSubItemText(row, 8).value_or("");
        EXPECT_TRUE(video.starts_with("h264, 30 fps, ")) << ext << ": " << video;
    }
    // The end typed as 3 s and 15 frames is 3.5 s at 30 fps.
    const std::string mp4 = (pc / "phone.mp4").string();
    Select(mp4);
    Advanced(3);
    EXPECT_EQ(dlg->VideoPanel().TakePanelSnapshot().trimFps, 30);
    ASSERT_TRUE(TypeTrimEnd(mp4, 3, 15));
    Press(*dlg, IDC_VIDEO_CONVERT_ONLY);
    ASSERT_TRUE(JobDone());
    const std::string out = (pc / "phone Wii.avi").string();
    ASSERT_TRUE(fs::exists(out));
    EXPECT_NEAR(convtest::Seconds(convtest::Probe(out)), 3.5, 1.0 / 30 + 0.001);
}

// A video without sound says "No sound" in its batch row as in the PC list.
TEST_F(VideoPanelWindow, ABatchRowOfAVideoWithoutSoundSaysNoSound)
{
    zvtest::TempDir pc;
    const std::string silent = (pc / "silent.avi").string();
    ASSERT_TRUE(convtest::MakeClip(silent, 2, "160x120", 25, 0, 0));
    ASSERT_NO_FATAL_FAILURE(AddVideo(silent));
    skin::CVXListView* pcList = dlg->List(IDC_LIST_VIDEOS_PC);
    EXPECT_EQ(pcList->GetSubItemText(pcList->FindItem(silent, 5, 0), 9).value_or(""), "No sound");
    Press(*dlg, IDC_BATCH_MODE);
    for (bool advanced : {false, true}) {
        if (advanced)
            Advanced(2);
        Select(silent);
        Press(*dlg, IDC_VIDEO_TO_CARD);
        ASSERT_EQ(dlg->List(IDC_LIST_BATCH)->GetItemCount(), 1);
        EXPECT_EQ(dlg->List(IDC_LIST_BATCH)->GetSubItemText(0, 9).value_or(""), "No sound")
            << (advanced ? "advanced" : "simple");
    }
}

// An estimate asked while the selected video's row is not yet probed stays when the probe and the job end.
TEST_F(VideoPanelWindow, AnEstimateStaysWhileItsVideoStaysSelected)
{
    // Three rows at once: the worker probes them in order, the last one last.
    zvtest::DropFiles(dlg->Services().PcList(dlg->CurrentTab()), {Media("a.avi"), Media("b.avi"), Media("c.avi")});
    skin::CVXListView* videos = dlg->List(IDC_LIST_VIDEOS_PC);
    const int row = videos->FindItem(Media("c.avi"), 5, 0);
    ASSERT_GE(row, 0);
    videos->SetItemSelected(row, true);
    ASSERT_EQ(videos->GetSubItemText(row, 7).value_or(""), res::LoadString(res::IDS_UNKNOWN)) << "not yet probed";
    Advanced(2);
    Press(*dlg, IDC_ESTIMATE_SIZE);
    ASSERT_TRUE(JobDone());
    ASSERT_TRUE(WaitTill([&] { return videos->GetSubItemValue(row, 10) == 1; })) << "the row is probed";
    for (int i = 0; i < 3; ++i) {
        dlg->UpdateButtons();
        QTest::qWait(350);
    }
    EXPECT_NE(dlg->VideoPanel().EstimateText().find("approximatly"), std::string::npos)
        << dlg->VideoPanel().EstimateText();
    // Another selection lets it go.
    Select(Media("a.avi"));
    EXPECT_EQ(dlg->VideoPanel().EstimateText().find("approximatly"), std::string::npos);
}

TEST_F(VideoPanelWindow, EstimateShowsASizeAndCanBeStopped)
{
    ASSERT_NO_FATAL_FAILURE(AddVideo(Media("a.avi")));
    Select(Media("a.avi"));
    Advanced(2);
    Press(*dlg, IDC_ESTIMATE_SIZE);
    EXPECT_TRUE(dlg->Button(IDC_CANCEL_JOB)->isVisible()) << "Cancel shows while it runs";
    ASSERT_TRUE(JobDone());
    QApplication::processEvents();
    const std::string& estimate = dlg->VideoPanel().EstimateText();
    EXPECT_NE(estimate.find("approximatly"), std::string::npos) << estimate;
    Shoot(*dlg, "panel_page2");

    // Stopped: no failure box, the text cleared.
    Press(*dlg, IDC_ESTIMATE_SIZE);
    Press(*dlg, IDC_CANCEL_JOB);
    ASSERT_TRUE(JobDone());
    QApplication::processEvents();
    EXPECT_TRUE(ui->boxes.empty()) << ui->boxes.front();
}

TEST_F(VideoPanelWindow, BatchOfThreeToCardAndPcReportsTheFailedCardCopy)
{
    for (const char* n : {"a.avi", "b.avi", "c.avi"})
        ASSERT_NO_FATAL_FAILURE(AddVideo(Media(n)));
    Press(*dlg, IDC_BATCH_MODE);
    ASSERT_EQ(dlg->ListMode(), kBatchListMode);
    Advanced(0);
    // a: to the card at 160x120; b: to the PC at 240x180 mono; c: to the card, but the card refuses it.
    g_Settings.Set(settings::kPictureSize, "160x120 (4:3)");
    Select(Media("a.avi"));
    Press(*dlg, IDC_VIDEO_TO_CARD);
    g_Settings.Set(settings::kPictureSize, "240x180 (4:3)");
    g_Settings.Set(settings::kAudioFormat, "11025 Hz Mono");
    Select(Media("b.avi"));
    Press(*dlg, IDC_VIDEO_CONVERT_ONLY);
    g_Settings.Set(settings::kPictureSize, "320x240 (4:3)");
    Select(Media("c.avi"));
    Press(*dlg, IDC_VIDEO_TO_CARD);
    ASSERT_EQ(dlg->List(IDC_LIST_BATCH)->GetItemCount(), 3);
    EXPECT_EQ(dlg->List(IDC_LIST_BATCH)->GetSubItemText(0, 6).value_or(""), "Wii");
    fs::create_directory(root + "/c Wii.avi");  // the card refuses this name
    Press(*dlg, IDC_FOLDER_OR_EXECUTE);
    // While the batch runs nothing joins it: the job works on its entries.
    ASSERT_TRUE(dlg->BatchPage().IsBatchRunning());
    dlg->BatchPage().AddToBatch(Media("a.avi"), false, std::string(), false);
    EXPECT_EQ(dlg->List(IDC_LIST_BATCH)->GetItemCount(), 3);
    ASSERT_TRUE(JobDone());
    QApplication::processEvents();
    Shoot(*dlg, "batch_done");
    EXPECT_EQ(dlg->List(IDC_LIST_BATCH)->GetSubItemText(0, 14).value_or(""),
              res::LoadString(res::IDS_BATCH_ROW_CONVERTED));
    EXPECT_EQ(dlg->List(IDC_LIST_BATCH)->GetSubItemText(1, 14).value_or(""),
              res::LoadString(res::IDS_BATCH_ROW_CONVERTED));
    EXPECT_EQ(dlg->List(IDC_LIST_BATCH)->GetSubItemText(2, 14).value_or(""),
              res::LoadString(res::IDS_BATCH_ROW_FAILED));
    EXPECT_EQ(dlg->GetStatusMessage(), "Failed to convert 1 files. Converted 2 files successfully.");
    EXPECT_EQ(convtest::Probe(root + "/a Wii.avi").at("v.width"), "160");
    const std::string pc = (fs::path(Media("b.avi")).parent_path() / "b Wii.avi").string();
    const auto pb = convtest::Probe(pc);
    EXPECT_EQ(pb.at("v.width"), "240");
    EXPECT_EQ(pb.at("a.sample_rate"), "11025");
    EXPECT_GE(dlg->Services().Library().FindListedFile(pc).has_value() ? 1 : 0, 1)
        << "the PC output joins the video list";
    EXPECT_TRUE(fs::is_directory(root + "/c Wii.avi"));
    // The card entries still go to the card.
    EXPECT_EQ(dlg->List(IDC_LIST_BATCH)->GetSubItemText(2, 6).value_or(""), "Wii");
    fs::remove(pc);
}

// Each way into the batch ends by writing the video list file: TO Wii for the selected videos, and a drop
// onto the batch list.
TEST_F(VideoPanelWindow, AddingToTheBatchWritesTheVideoList)
{
    for (const char* n : {"a.avi", "b.avi"})
        ASSERT_NO_FATAL_FAILURE(AddVideo(Media(n)));
    Press(*dlg, IDC_BATCH_MODE);
    const fs::path listFile = fs::path(*platform::DataFolderPath(false)) / "filelist video.fll";
    const auto add = std::vector<std::pair<const char*, std::function<void()>>>{
        {"TO Wii",
         [&] {
             Select(Media("a.avi"));
             Press(*dlg, IDC_VIDEO_TO_CARD);
         }},
        {"drop on the batch", [&] { zvtest::DropFiles(dlg->List(IDC_LIST_BATCH), {Media("b.avi")}); }},
    };
    int rows = 0;
    for (const auto& [way, act] : add) {
        SCOPED_TRACE(way);
        // The list file written by the additions to the PC list is gone.
        ASSERT_TRUE(WaitTill([&] { return !dlg->Media().FileListSlot().IsTaken(); }));
        fs::remove(listFile);
        act();
        ASSERT_EQ(dlg->List(IDC_LIST_BATCH)->GetItemCount(), ++rows);
        EXPECT_TRUE(WaitTill([&] { return fs::exists(listFile); }, 5000));
        const std::string written = zvtest::ReadFile(listFile);
        for (const char* n : {"a.avi", "b.avi"})
            EXPECT_NE(written.find(Media(n)), std::string::npos) << n;
    }
}

// CANCEL during a batch: the rows say they were not converted, and the status line says the batch was
// cancelled, never that it converted all of its 0 files.
TEST_F(VideoPanelWindow, CancelledBatchSaysSoInTheStatusLine)
{
    zvtest::TempDir tmp;
    const std::string longClip = (tmp / "long.avi").string();
    ASSERT_TRUE(convtest::RunFfmpeg({"-y", "-stream_loop", "49", "-i", Media("a.avi"), "-c", "copy", longClip}));
    ASSERT_NO_FATAL_FAILURE(AddVideo(longClip));
    Press(*dlg, IDC_BATCH_MODE);
    Select(longClip);
    Press(*dlg, IDC_VIDEO_TO_CARD);
    ASSERT_EQ(dlg->List(IDC_LIST_BATCH)->GetItemCount(), 1);
    Press(*dlg, IDC_FOLDER_OR_EXECUTE);
    ASSERT_TRUE(WaitTill([&] {
        return dlg->List(IDC_LIST_BATCH)->GetSubItemText(0, 14).value_or("") ==
               res::LoadString(res::IDS_BATCH_ROW_CONVERTING);
    }));
    Press(*dlg, IDC_CANCEL_JOB);
    ASSERT_TRUE(JobDone());
    QApplication::processEvents();
    EXPECT_EQ(dlg->List(IDC_LIST_BATCH)->GetSubItemText(0, 14).value_or(""),
              res::LoadString(res::IDS_BATCH_ROW_CANCELLED));
    EXPECT_EQ(dlg->GetStatusMessage(), "Cancelled");
    Shoot(*dlg, "batch_cancelled");
    for (const auto& e : fs::directory_iterator(root))
        EXPECT_NE(e.path().extension(), ".avi") << e.path();
}

TEST_F(VideoPanelWindow, DeleteInBatchModeTakesTheSelectedRowsOffTheBatch)
{
    for (const char* n : {"a.avi", "b.avi", "c.avi"})
        ASSERT_NO_FATAL_FAILURE(AddVideo(Media(n)));
    Press(*dlg, IDC_BATCH_MODE);
    for (const char* n : {"a.avi", "b.avi", "c.avi"}) {
        Select(Media(n));
        Press(*dlg, IDC_VIDEO_TO_CARD);
    }
    skin::CVXListView* batch = dlg->List(IDC_LIST_BATCH);
    ASSERT_EQ(batch->GetItemCount(), 3);
    const std::string card = zvtest::TreeSnapshot(root);
    Shoot(*dlg, "batch_before_delete");
    zvtest::ClickRow(*dlg, batch, 0);
    zvtest::ClickRow(*dlg, batch, 1, Qt::ControlModifier);
    Press(*dlg, IDC_DELETE_FROM_CARD);
    ASSERT_EQ(batch->GetItemCount(), 1);
    EXPECT_EQ(batch->GetSubItemText(0, 5).value_or(""), Media("c.avi"));
    // The batch itself lost them: the list filled again from it holds the one row left.
    Press(*dlg, IDC_NORMAL_LIST_MODE);
    Press(*dlg, IDC_BATCH_MODE);
    ASSERT_EQ(batch->GetItemCount(), 1);
    EXPECT_EQ(batch->GetSubItemText(0, 5).value_or(""), Media("c.avi"));
    EXPECT_EQ(zvtest::TreeSnapshot(root), card) << "nothing on the card is touched";
    for (const char* n : {"a.avi", "b.avi"})
        EXPECT_TRUE(fs::exists(Media(n))) << "the source stays";
    Shoot(*dlg, "batch_after_delete");
}

TEST_F(VideoPanelWindow, DvdTabListsBothTitlesAndConvertsOneToTheCard)
{
    g_Settings.Set(settings::kDvdFolder, Media("disc"));
    fs::copy_file(Media("c.avi"), root + "/old Wii.avi");
    Press(*dlg, IDC_TAB_DVD);
    QApplication::processEvents();
    ASSERT_EQ(dlg->List(IDC_LIST_DVD_RIP)->GetItemCount(), 2);
    // The card's video shows its real details here too.
    skin::CVXListView* card = dlg->List(IDC_LIST_VIDEOS_CARD);
    ASSERT_TRUE(WaitTill([&] { return card->GetItemCount() == 1 && card->GetSubItemValue(0, 10) == 1; }));
    EXPECT_EQ(card->GetSubItemText(0, 7).value_or("").substr(0, 8), "00:00:03");
    EXPECT_NE(card->GetSubItemText(0, 8).value_or("").find("320x240"), std::string::npos);
    EXPECT_NE(card->GetSubItemText(0, 9).value_or(""), res::LoadString(res::IDS_UNKNOWN));
    EXPECT_EQ(dlg->List(IDC_LIST_DVD_RIP)->GetSubItemText(0, 1).value_or(""), "Video 1");
    EXPECT_EQ(dlg->List(IDC_LIST_DVD_RIP)->GetSubItemText(0, 2).value_or("").substr(0, 8), "00:00:03");
    EXPECT_EQ(dlg->List(IDC_LIST_DVD_RIP)->GetSubItemText(1, 2).value_or("").substr(0, 8), "00:00:07");
    EXPECT_EQ(g_Settings.Get(settings::kDvdFolder), Media("disc") + "/VIDEO_TS/");
    // The longest title is checked; a click in column 0 toggles a check.
    const std::vector<std::string> second{dlg->List(IDC_LIST_DVD_RIP)->GetSubItemText(1, 5).value_or("")};
    EXPECT_EQ(dlg->DvdPage().CheckedDvdTitles(), second);
    // The page worker fills the video and audio columns from each title's first VOB file.
    EXPECT_TRUE(WaitTill(
        [&] { return dlg->List(IDC_LIST_DVD_RIP)->GetSubItemText(1, 6).value_or("").rfind("mpeg2video", 0) == 0; },
        20000));
    Shoot(*dlg, "dvd_tab");
    dlg->OnListButton(dlg->List(IDC_LIST_DVD_RIP), 0, 0);
    EXPECT_EQ(dlg->DvdPage().CheckedDvdTitles().size(), 2u);
    dlg->OnListButton(dlg->List(IDC_LIST_DVD_RIP), 0, 0);
    ASSERT_EQ(dlg->DvdPage().CheckedDvdTitles(), second);
    ui->promptAnswers.push_back({1, "My/DVD"});
    // The status strip names what is made, never the job's temporary files.
    std::set<std::string> statuses;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { statuses.insert(dlg->GetStatusText()); });
    watch.start(5);
    Press(*dlg, IDC_COPY_TO_CARD);
    ASSERT_TRUE(JobDone());
    watch.stop();
    EXPECT_TRUE(statuses.count("Converting video file \"My_DVD.avi\"")) << ::testing::PrintToString(statuses);
    QApplication::processEvents();
    Shoot(*dlg, "dvd_done");
    const std::string out = root + "/My_DVD.avi";
    ASSERT_TRUE(fs::exists(out)) << ::testing::PrintToString(Listing(root));
    EXPECT_TRUE(fs::exists(root + "/My_DVD.thm"));
    EXPECT_NEAR(convtest::Seconds(convtest::Probe(out)), 7.0, 0.5);
    EXPECT_FALSE(fs::exists(platform::DataFolderPath(false).value_or("") + "/Temp"));
    EXPECT_TRUE(ui->boxes.empty());
}

TEST_F(VideoPanelWindow, DvdTitleToAnAviOnThePcAndAPathTooLongIsRefused)
{
    g_Settings.Set(settings::kDvdFolder, Media("disc"));
    Press(*dlg, IDC_TAB_DVD);
    QApplication::processEvents();
    ASSERT_EQ(dlg->DvdPage().CheckedDvdTitles().size(), 1u);
    zvtest::TempDir pc;
    // The dialog starts in the folder of converted files (the documents folder at first), never in the folder
    // ADD MEDIA used last.
    zvtest::TempDir docs, added;
    g_Settings.Set(settings::kDocumentsFolder, docs.str());
    g_Settings.Set(settings::kAddFilesFolder, added.str() + "/");
    std::vector<std::string> startedIn;
    std::string chosen;
    QTimer t;
    QObject::connect(&t, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<QFileDialog*>(w); f && f->isVisible()) {
                EXPECT_EQ(f->nameFilters().front(), "AVI Files (*.AVI *.avi)");
                startedIn.push_back(f->directory().absolutePath().toStdString());
                // Typed into the name field of the dialog in the chosen file's folder.
                const fs::path c(chosen);
                f->setDirectory(QString::fromStdString(c.parent_path().string()));
                if (auto* name = f->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    name->setText(QString::fromStdString(c.filename().string()));
                // Save, as the dialog's button does.
                QMetaObject::invokeMethod(f, "accept", Qt::QueuedConnection);
                t.stop();
            }
    });
    t.start(20);
    // A path over 259 bytes is refused with a message, never cut, and starts nothing.
    const fs::path deep = pc.path() / std::string(100, 'x') / std::string(100, 'y') / std::string(60, 'z');
    fs::create_directories(deep);
    chosen = (deep / "film.avi").string();
    Press(*dlg, IDC_SELECT_ALL_PC);
    ASSERT_TRUE(WaitTill([&] { return !ui->boxes.empty(); }, 10000));
    EXPECT_FALSE(dlg->BusySlot().IsTaken());
    ASSERT_EQ(ui->boxes.size(), 1u);
    EXPECT_NE(ui->boxes[0].find(chosen), std::string::npos) << ui->boxes[0];

    // A name typed without an extension gets the AVI one.
    EXPECT_EQ(startedIn, std::vector<std::string>{docs.str()});
    chosen = pc.str() + "/film";
    t.start(20);
    Press(*dlg, IDC_SELECT_ALL_PC);
    ASSERT_TRUE(JobDone());
    t.stop();
    EXPECT_FALSE(fs::exists(chosen));
    chosen += ".avi";
    ASSERT_TRUE(fs::exists(chosen)) << ::testing::PrintToString(Listing(pc.str()));
    EXPECT_NEAR(convtest::Seconds(convtest::Probe(chosen)), 7.0, 0.5);
    ASSERT_TRUE(dlg->Services().Library().TabFileList(kTabVideo) != nullptr);
    EXPECT_NE(media::CMediaLibrary::FindFileInList(dlg->Services().Library().TabFileList(kTabVideo), chosen), nullptr)
        << "the AVI joins the PC video list";
    EXPECT_EQ(ui->boxes.size(), 1u);
    // The next one starts in the folder chosen for this one.
    EXPECT_EQ(fs::path(g_Settings.Get(settings::kDocumentsFolder)), pc.path());
}

// Setting up the sliders reports position 0 from each; the stored quality and rip bitrate stay as they were.
TEST(VideoPanelSliders, StartUpKeepsTheStoredSliderValues)
{
    g_Settings.Set(settings::kVideoQuality, 7);
    g_Settings.Set(settings::kRipBitrateIndex, 9);
    zvtest::AppWindow win;
    ASSERT_NO_FATAL_FAILURE(win.Open());
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    EXPECT_EQ(g_Settings.Get(settings::kVideoQuality), 7);
    EXPECT_EQ(g_Settings.Get(settings::kRipBitrateIndex), 9);
}

// The choosers' labels stand left of the choosers, in the window's own picture: they show as soon as the panel
// opens, before the choosers have painted themselves once.
TEST(VideoPanelLabels, ChooserLabelsShowWhenThePanelOpens)
{
    zvtest::AppWindow win;
    ASSERT_NO_FATAL_FAILURE(win.Open());
    CMainDlg& dlg = *win;
    Press(dlg, IDC_PANEL_MODE);
    ASSERT_TRUE(dlg.VideoPanel().IsAdvancedMode());
    const QImage shot = dlg.grab().toImage();
    for (int id : {IDC_PICTURE_SIZE, IDC_FRAME_RATE, IDC_AUDIO_FORMAT}) {
        ASSERT_TRUE(dlg.Button(id)->isVisible()) << id;
        const QRect b = dlg.Button(id)->geometry();
        int dark = 0;
        for (int y = b.top(); y < b.bottom(); ++y)
            for (int x = b.left() - 84; x < b.left() - 10; ++x)
                dark += qGray(shot.pixel(x, y)) < 100 ? 1 : 0;
        EXPECT_GT(dark, 20) << "no label left of chooser " << id;
    }
}
