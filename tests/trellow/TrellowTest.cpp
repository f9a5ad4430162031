// The helper as a user starts it: the start-up main() runs, in a current folder of the test's own, with the
// real question box found on the screen and answered with its buttons or keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>

#include "tests/support/TestEnv.h"
#include "trellow/Cleanup.h"
#include "trellow/Trellow.h"

namespace fs = std::filesystem;

namespace {

// A fresh current folder and an empty data folder for one run; restores both afterwards.
class TrellowRun : public ::testing::Test {
protected:
    zvtest::TempDir cur;
    fs::path oldCwd = fs::current_path();
    fs::path pendrel = fs::path(std::getenv("XDG_DATA_HOME")) / "Orvanta/Pendrel";

    void SetUp() override { fs::current_path(cur.path()); }
    void TearDown() override
    {
        fs::current_path(oldCwd);
        fs::remove_all(pendrel.parent_path());
    }
};

// Watches for the question box and answers it once with `answer`; records what it showed.
struct Answerer {
    std::function<void(QDialog*)> answer;
    bool shown = false;
    QString text;
    QStringList buttons;
    QString defaultButton;
    Qt::WindowFlags flags;
    QTimer timer;

    explicit Answerer(std::function<void(QDialog*)> a) : answer(std::move(a))
    {
        QObject::connect(&timer, &QTimer::timeout, [this] { Look(); });
        timer.start(5);
    }

    void Look()
    {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (shown || !box || !box->isVisible() || box->objectName() != "trellowQuestion")
            return;
        shown = true;
        if (auto* label = box->findChild<QLabel*>())
            text = label->text();
        for (QPushButton* b : box->findChildren<QPushButton*>()) {
            buttons << b->text();
            if (b->isDefault())
                defaultButton = b->text();
        }
        flags = box->windowFlags();
        answer(box);
    }
};

std::function<void(QDialog*)> Click(const char* caption)
{
    return [caption](QDialog* box) {
        for (QPushButton* b : box->findChildren<QPushButton*>())
            if (b->text() == caption)
                return QTest::mouseClick(b, Qt::LeftButton);
        ADD_FAILURE() << "no button " << caption;
        box->reject();
    };
}

std::function<void(QDialog*)> Press(Qt::Key key)
{
    return [key](QDialog* box) { QTest::keyClick(box, key); };
}

TEST_F(TrellowRun, NothingToCleanEndsWithoutAsking)
{
    zvtest::WriteFile(cur / "notes.txt", "x");
    fs::create_directories(pendrel);
    zvtest::WriteFile(pendrel / "other.cfg", "x");
    Answerer a(Click(trellow::kDeleteText));

    EXPECT_EQ(trellow::Run(), 0);

    EXPECT_FALSE(a.shown);
    EXPECT_TRUE(fs::exists(cur / "notes.txt"));
    EXPECT_TRUE(fs::exists(pendrel / "other.cfg"));
}

TEST_F(TrellowRun, DeleteRemovesTheFilesOfBothPlacesAndTheFolder)
{
    zvtest::WriteFile(cur / "tempthm.gif", "x");
    zvtest::WriteFile(cur / "notes.txt", "mine");
    zvtest::WriteFile(pendrel / "PNDBL.CFG", "x");
    zvtest::WriteFile(pendrel / "filelist music.fll", "x");
    Answerer a([](QDialog* box) {
        QApplication::processEvents();
        box->grab().save(QString::fromStdString((zvtest::ScreenshotDir() / "trellow.png").string()));
        Click(trellow::kDeleteText)(box);
    });

    EXPECT_EQ(trellow::Run(), 0);

    ASSERT_TRUE(a.shown);
    EXPECT_EQ(a.text.toStdString(), trellow::kQuestionText);
    EXPECT_EQ(a.buttons.size(), 2);
    EXPECT_TRUE(a.buttons.contains(trellow::kDeleteText));
    EXPECT_EQ(a.defaultButton, trellow::kKeepText);
    EXPECT_TRUE(a.flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(fs::exists(cur / "tempthm.gif"));
    EXPECT_FALSE(fs::exists(pendrel));
    EXPECT_EQ(zvtest::ReadFile(cur / "notes.txt"), "mine");
}

TEST_F(TrellowRun, EveryOtherAnswerKeepsTheFiles)
{
    const std::pair<const char*, std::function<void(QDialog*)>> answers[] = {
        {"keep button", Click(trellow::kKeepText)},
        {"Enter", Press(Qt::Key_Return)},
        {"Esc", Press(Qt::Key_Escape)},
    };
    for (const auto& [name, answer] : answers) {
        SCOPED_TRACE(name);
        zvtest::WriteFile(cur / "rated.fll", "x");
        zvtest::WriteFile(pendrel / "PNDRL.CFG", "x");
        Answerer a(answer);

        EXPECT_EQ(trellow::Run(), 0);

        EXPECT_TRUE(a.shown);
        EXPECT_TRUE(fs::exists(cur / "rated.fll"));
        EXPECT_TRUE(fs::exists(pendrel / "PNDRL.CFG"));
    }
}

TEST_F(TrellowRun, WithoutAHomeTheCurrentFolderIsStillCleaned)
{
    const std::string home = std::getenv("HOME");
    unsetenv("HOME");
    zvtest::WriteFile(cur / "filelist video.fll", "x");
    Answerer a(Click(trellow::kDeleteText));

    const int rc = trellow::Run();
    setenv("HOME", home.c_str(), 1);

    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(a.shown);
    EXPECT_FALSE(fs::exists(cur / "filelist video.fll"));
}

}  // namespace
