#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <functional>
#include <chrono>
#include <thread>

#include "skin/WidgetHelpers.h"
#include "platform/MessageBox.h"
#include "platform/UiBridge.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

// Waits on the GUI thread for the next file dialog, hands it to `act` (which accepts or rejects it) and
// remembers how many dialogs were seen.
class DialogDriver {
public:
    explicit DialogDriver(std::function<void(QFileDialog*)> act) : m_act(std::move(act))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || dialog == m_last)
                return;
            m_last = dialog;
            ++seen;
            m_act(dialog);
        });
        m_timer.start();
    }
    int seen = 0;

private:
    std::function<void(QFileDialog*)> m_act;
    QTimer m_timer;
    QPointer<QFileDialog> m_last;  // a later dialog may reuse a freed one's address
};

// Types the path into the dialog's file-name box, as a user would, and accepts. (selectFile leaves the box
// alone while it has focus, and the folder model loads in the background, so it can select nothing.)
void Choose(QFileDialog* dialog, const std::string& path)
{
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(QString::fromStdString(path));
    static_cast<QDialog*>(dialog)->accept();
}

}  // namespace

TEST(WidgetHelpers, FitTextToWidthWithFontMetrics)
{
    const QFontMetrics metrics(QFont("Liberation Sans", 10));
    const std::string text = "Sunday Afternoon Podcast \xC3\xA9pisode";
    const int full = metrics.horizontalAdvance(QString::fromUtf8(text.c_str()));
    std::string out;
    EXPECT_EQ(FitTextToWidth(metrics, text, full, out), full);
    EXPECT_EQ(out, text);
    const int half = full / 2;
    const int width = FitTextToWidth(metrics, text, half, out);
    EXPECT_LE(width, half);
    EXPECT_EQ(width, metrics.horizontalAdvance(QString::fromStdString(out)));
    ASSERT_LT(out.size(), text.size());
    EXPECT_EQ(text.substr(0, out.size()), out);
    // One more character would not fit.
    EXPECT_GT(metrics.horizontalAdvance(QString::fromStdString(text.substr(0, out.size() + 1))), half);

    // CP1252 bytes are measured as the characters they show.
    EXPECT_EQ(DecodeShownText("caf\xE9 \x80"), QString::fromUtf8("café €"));
    std::string kept = "kept";
    EXPECT_EQ(FitTextToWidth(metrics, text, -1, kept), 0);
    EXPECT_EQ(kept, "kept");
}

TEST(WidgetHelpers, BrowseForFileOpen)
{
    zvtest::TempDir dir;
    const std::string clip = (dir / "clip.AVI").string();
    zvtest::WriteFile(clip, "RIFF");

    QStringList filters;
    bool nonNative = false;
    {
        DialogDriver driver([&](QFileDialog* d) {
            filters = d->nameFilters();
            nonNative = d->testOption(QFileDialog::DontUseNativeDialog);
            Choose(d, clip);
        });
        std::string path = (dir / "stale-missing.avi").string();
        EXPECT_EQ(BrowseForFile(path, 0, "AVI Files (*.AVI)|*.AVI|All Files (*.*)|*.*||"), 1);
        EXPECT_EQ(path, clip);
        EXPECT_EQ(driver.seen, 1);
    }
    EXPECT_TRUE(nonNative);
    EXPECT_EQ(filters, QStringList({"AVI Files (*.AVI)", "All Files (*)"}));

    {
        // A choice that can no longer be read (gone once the dialog closed) is no success.
        const fs::path gone = dir / "gone.avi";
        zvtest::WriteFile(gone, "x");
        DialogDriver driver([&](QFileDialog* d) {
            Choose(d, gone.string());
            fs::remove(gone);
        });
        // Start on the same file: the dialog selects its starting file in its list once the folder has
        // loaded in the background, and a list selection wins over the typed name.
        std::string path = gone.string();
        EXPECT_EQ(BrowseForFile(path, 0), platform::IDCANCEL);
        EXPECT_EQ(path, gone.string());
        EXPECT_EQ(driver.seen, 1);
    }
    {
        DialogDriver driver([](QFileDialog* d) { d->reject(); });
        std::string path = clip;
        EXPECT_EQ(BrowseForFile(path, 0), platform::IDCANCEL);
        EXPECT_EQ(path, clip);
    }
    std::string untouched = "x";
    EXPECT_EQ(BrowseForFile(untouched, 5), 1);  // unknown mode: no dialog
    EXPECT_EQ(untouched, "x");
}

TEST(WidgetHelpers, BrowseForFileSaveStartsInTheFolderAndTrimsDotStar)
{
    zvtest::TempDir dir;
    fs::create_directories(dir / "out");
    QString startDir;
    DialogDriver driver([&](QFileDialog* d) {
        startDir = d->directory().absolutePath();
        Choose(d, (dir / "out/movie.*").string());
    });
    const std::string cwd = fs::current_path().string();
    std::string path = (dir / "out/first.avi").string();
    EXPECT_EQ(BrowseForFile(path, 1, "AVI Files (*.AVI)|*.AVI|All Files (*.*)|*.*||"), 1);
    EXPECT_EQ(path, (dir / "out/movie").string());
    EXPECT_EQ(startDir.toStdString(), (dir / "out").string());
    EXPECT_EQ(fs::current_path().string(), cwd);  // never chdir
}

TEST(WidgetHelpers, BrowseFromAJobGoesThroughTheBridge)
{
    zvtest::TempDir dir;
    const std::string clip = (dir / "a.mp4").string();
    zvtest::WriteFile(clip, "x");
    platform::UiBridge::ResetClosing();
    DialogDriver driver([&](QFileDialog* d) { Choose(d, clip); });

    std::atomic<int> result{-1};
    std::string path;
    std::thread job([&] { result = BrowseForFile(path, 0); });
    // Bounded: should the dialog never be answered, closing releases the job and the test fails, not hangs.
    if (!zvtest::WaitTill([&] { return result != -1; }))
        platform::UiBridge::BeginClosing();
    job.join();
    platform::UiBridge::ResetClosing();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(path, clip);

    // Once closing has begun the job gets Cancel at once and no dialog opens.
    platform::UiBridge::BeginClosing();
    result = -1;
    std::string folder = "stale";
    std::atomic<int> folderResult{-1};
    std::thread closing([&] {
        result = BrowseForFile(path, 0);
        folderResult = BrowseForFolder(nullptr, folder);
    });
    closing.join();
    platform::UiBridge::ResetClosing();
    EXPECT_EQ(result, platform::IDCANCEL);
    EXPECT_EQ(folderResult, 0);
    EXPECT_EQ(folder, "");
    EXPECT_EQ(driver.seen, 1);
}

TEST(WidgetHelpers, BrowseForFolder)
{
    zvtest::TempDir dir;
    fs::create_directories(dir / "dvd/VIDEO_TS");
    const std::string target = (dir / "dvd/VIDEO_TS").string();
    QString title;
    {
        DialogDriver driver([&](QFileDialog* d) {
            title = d->windowTitle();
            d->setDirectory(QString::fromStdString(target));
            static_cast<QDialog*>(d)->accept();
        });
        std::string out = "stale";
        EXPECT_EQ(BrowseForFolder(nullptr, out), 1);
        EXPECT_EQ(out, target);
    }
    EXPECT_EQ(title, "Select folder");
    {
        DialogDriver driver([&](QFileDialog* d) {
            title = d->windowTitle();
            d->reject();
        });
        std::string out = "stale";
        EXPECT_EQ(BrowseForFolder(nullptr, out, "Select the DVD folder", 1), 0);
        EXPECT_EQ(out, "");
    }
    EXPECT_EQ(title, "Select the DVD folder");
}

TEST(WidgetHelpers, ScreenDepthAndBlit)
{
    QWidget window;
    EXPECT_EQ(GetScreenColorDepth(&window), 32);
    EXPECT_EQ(GetScreenColorDepth(nullptr), 32);

    // Source: left half red, right half blue, 40 x 20.
    QPixmap source(40, 20);
    source.fill(Qt::red);
    {
        QPainter p(&source);
        p.fillRect(20, 0, 20, 20, Qt::blue);
    }
    QImage target(40, 20, QImage::Format_ARGB32);
    target.fill(Qt::white);
    {
        QPainter p(&target);
        BlitBitmap(&p, &source, 20, 5, 30, 15, 0);  // a 10 x 10 blue piece from (20, 5) to (0, 5)
        BlitBitmap(&p, nullptr, 0, 0, 40, 20, 0);
    }
    EXPECT_EQ(target.pixelColor(0, 5), QColor(Qt::blue));
    EXPECT_EQ(target.pixelColor(9, 14), QColor(Qt::blue));
    EXPECT_EQ(target.pixelColor(10, 5), QColor(Qt::white));
    EXPECT_EQ(target.pixelColor(0, 4), QColor(Qt::white));
    EXPECT_EQ(target.pixelColor(0, 15), QColor(Qt::white));
    EXPECT_EQ(target.pixelColor(20, 5), QColor(Qt::white));  // destination x is 0, not left
}
