// The helper as a user starts it: the start-up main() runs, in a current folder of the test's own, with the
// real question box found on the screen and answered with its buttons or keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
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
    // Read while the fixture is constructed, before SetUp changes the current folder.
    fs::path oldCwd = fs::current_path();
    // XDG_DATA_HOME must be set before a fixture is built, as a path cannot be made from a null
    // pointer. The path is fixed here, so a test that changes the variable later does not move
    // what TearDown removes.
    fs::path pendrel = fs::path(std::getenv("XDG_DATA_HOME")) / "Orvanta/Pendrel";

    void SetUp() override { fs::current_path(cur.path()); }
    void TearDown() override
    {
        // Leave the temporary folder first; it is destroyed with the fixture, after this method.
        fs::current_path(oldCwd);
        // Removes the whole Orvanta folder, so nothing leaks into the next test. remove_all
        // accepts a path that does not exist.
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
    // Run() blocks the test while the question is open, so the answer has to come from a timer
    // that the box's own event loop serves.
    QTimer timer;

    explicit Answerer(std::function<void(QDialog*)> a) : answer(std::move(a))
    {
        // The lambda keeps a pointer to this object, which therefore has to stay where it was
        // built. The connection ends when the timer is destroyed with it.
        QObject::connect(&timer, &QTimer::timeout, [this] { Look(); });
        timer.start(5);
    }

    void Look()
    {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Most ticks end here: no modal box yet, one not visible yet, a different box, or the
        // question already answered.
        if (shown || !box || !box->isVisible() || box->objectName() != "trellowQuestion")
            return;
        // Set before answering, because an answer may process events, and a tick arriving then
        // would enter Look again and answer twice.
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

// Makes an answer that presses the button with exactly this caption. Only the pointer is captured,
// so the caption must outlive the answer.
std::function<void(QDialog*)> Click(const char* caption)
{
    return [caption](QDialog* box) {
        for (QPushButton* b : box->findChildren<QPushButton*>())
            if (b->text() == caption)
                return QTest::mouseClick(b, Qt::LeftButton);
        ADD_FAILURE() << "no button " << caption;
        // Without a match the box is still closed, otherwise Run() would wait forever and the
        // failure would never be reported.
        box->reject();
    };
}

std::function<void(QDialog*)> Press(Qt::Key key)
{
    // The key goes to the dialog rather than to a button, so the dialog itself decides what Enter
    // and Esc mean.
    return [key](QDialog* box) { QTest::keyClick(box, key); };
}

TEST_F(TrellowRun, NothingToCleanEndsWithoutAsking)
{
    zvtest::WriteFile(cur / "notes.txt", "x");
    fs::create_directories(pendrel);
    zvtest::WriteFile(pendrel / "other.cfg", "x");
    // Set to delete, so a question that wrongly appears is answered and noticed through shown
    // instead of hanging the test.
    Answerer a(Click(trellow::kDeleteText));

    EXPECT_EQ(trellow::Run(), 0);

    EXPECT_FALSE(a.shown);
    EXPECT_TRUE(fs::exists(cur / "notes.txt"));
    EXPECT_TRUE(fs::exists(pendrel / "other.cfg"));
}

// A data folder that is not there stays away: the helper makes no folder, whatever it finds.
TEST_F(TrellowRun, AMissingDataFolderIsNotMade)
{
    // A copy, since the pointer from getenv may not stay valid once setenv changes the variable.
    const std::string xdg = std::getenv("XDG_DATA_HOME");
    const fs::path data = cur / "data";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    // The round without a leftover comes first, while the current folder is still empty; the
    // second adds one file and expects the question.
    for (const bool leftover : {false, true}) {
        SCOPED_TRACE(leftover ? "a leftover here" : "nothing to clean");
        if (leftover)
            zvtest::WriteFile(cur / "PNDBL.CFG", "x");
        Answerer a(Click(trellow::kDeleteText));

        EXPECT_EQ(trellow::Run(), 0);

        EXPECT_EQ(a.shown, leftover);
        // Holds in both rounds: the file was never written in the first and is deleted in the
        // second.
        EXPECT_FALSE(fs::exists(cur / "PNDBL.CFG"));
        EXPECT_FALSE(fs::exists(data));
    }
    // The environment belongs to the whole process, so later tests need the old value. The checks
    // above are EXPECTs, which do not return early and skip this line.
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
}

TEST_F(TrellowRun, DeleteRemovesTheFilesOfBothPlacesAndTheFolder)
{
    zvtest::WriteFile(cur / "tempthm.gif", "x");
    zvtest::WriteFile(cur / "notes.txt", "mine");
    zvtest::WriteFile(pendrel / "PNDBL.CFG", "x");
    zvtest::WriteFile(pendrel / "filelist music.fll", "x");
    Answerer a([](QDialog* box) {
        // Lets pending paint and layout events run before the picture is taken. The Answerer's
        // timer can fire in here too, which its shown flag absorbs.
        QApplication::processEvents();
        box->grab().save(QString::fromStdString((zvtest::ScreenshotDir() / "trellow.png").string()));
        Click(trellow::kDeleteText)(box);
    });

    EXPECT_EQ(trellow::Run(), 0);

    // If the box never appeared, the recorded text and buttons are empty and the checks below
    // would only add noise.
    ASSERT_TRUE(a.shown);
    EXPECT_EQ(a.text.toStdString(), trellow::kQuestionText);
    EXPECT_EQ(a.buttons.size(), 2);
    EXPECT_TRUE(a.buttons.contains(trellow::kDeleteText));
    // Keeping is the default, so a careless Enter deletes nothing.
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
        // Written again in each round, so a round does not depend on the files having survived the
        // one before.
        zvtest::WriteFile(cur / "rated.fll", "x");
        zvtest::WriteFile(pendrel / "PNDRL.CFG", "x");
        Answerer a(answer);

        EXPECT_EQ(trellow::Run(), 0);

        EXPECT_TRUE(a.shown);
        EXPECT_TRUE(fs::exists(cur / "rated.fll"));
        EXPECT_TRUE(fs::exists(pendrel / "PNDRL.CFG"));
    }
}

// Texts and buttons of a fixed-size box each show whole, inside the box, without covering each other.
void ExpectLaidOut(QWidget* box)
{
    std::vector<QWidget*> items;
    for (QWidget* w : box->findChildren<QWidget*>())
        if (qobject_cast<QLabel*>(w) || qobject_cast<QPushButton*>(w))
            items.push_back(w);
    for (QWidget* w : items) {
        const QString name = w->objectName().isEmpty() ? w->property("text").toString() : w->objectName();
        SCOPED_TRACE(name.toStdString());
        // geometry() is relative to the widget's parent, so comparing it with the box's rect fits
        // labels and buttons placed directly in the box.
        EXPECT_TRUE(box->rect().contains(w->geometry()));
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            // A button's hint adds the style's minimum width; its caption must fit with a margin.
            EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()) + 12);
            EXPECT_GE(b->height(), b->fontMetrics().height() + 4);
        } else {
            EXPECT_GE(w->width(), w->sizeHint().width());
            EXPECT_GE(w->height(), w->sizeHint().height());
        }
        for (QWidget* other : items)
            if (other != w) {
                // Touching edges are fine; only shared pixels count as an overlap.
                EXPECT_FALSE(w->geometry().intersects(other->geometry()));
            }
    }
}

// The right-press menu of the question opens the about box; OK returns to the question, which still
// decides alone (here: keep).
TEST_F(TrellowRun, TheQuestionsMenuOpensTheAboutBox)
{
    zvtest::WriteFile(cur / "rated.fll", "x");
    QStringList entries;
    bool questionIcon = false, aboutShown = false, aboutIcon = false;
    QString caption;
    QStringList texts, buttons;
    // Progress of the watcher: 0 waits for the question, 1 has posted the right press, 2 has
    // clicked the menu entry, 3 has handled the about box, 4 has answered the question. Each
    // branch asks for its own step, so repeated ticks do not act twice.
    int step = 0;
    QElapsedTimer waited;
    waited.start();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (waited.elapsed() > 20000) {
            // Stuck: close whatever is open so the run ends and the expectations below tell.
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            else if (auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                open->reject();
            return;
        }
        const QString shot = QString::fromStdString(zvtest::ScreenshotDir().string());
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()); menu && step == 1) {
            // Moved on before the click, because the click can open the about box in a nested
            // event loop, where this watcher runs again and must already see step 2.
            step = 2;
            for (QAction* a : menu->actions())
                entries << a->text();
            menu->grab().save(shot + "/trellow-menu.png");
            // Clicks the centre of the first entry, with the position taken in the menu's own
            // coordinates.
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().value(0)).center());
            return;
        }
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if (box->objectName() == "trellowQuestion" && step == 0) {
            step = 1;
            questionIcon = !box->windowIcon().isNull();
            // Through the window, as the system delivers a press: the right press makes the context menu. Posted,
            // so the menu's own loop runs outside this watcher.
            QTimer::singleShot(
                0, box, [box] { QTest::mouseClick(box->windowHandle(), Qt::RightButton, {}, QPoint(30, 30)); });
        } else if (box->objectName() == "trellowAbout" && step == 2) {
            step = 3;
            aboutShown = true;
            caption = box->windowTitle();
            for (QLabel* l : box->findChildren<QLabel*>()) {
                // A label with a picture is taken as the icon; the others are collected as text.
                if (!l->pixmap().isNull()) {
                    const QImage img = l->pixmap().toImage();
                    // The picture must be at least 32 wide and not transparent at a point halfway
                    // across and two thirds down: for 48 by 48, the pixel at 24, 32. This catches
                    // a picture that loads but is blank there.
                    aboutIcon = img.width() >= 32 && qAlpha(img.pixel(img.width() / 2, img.height() * 2 / 3)) > 0;
                } else {
                    texts << l->text();
                }
            }
            for (QPushButton* b : box->findChildren<QPushButton*>())
                buttons << b->text();
            // Measured while the box is still open, before its button is pressed.
            ExpectLaidOut(box);
            box->grab().save(shot + "/trellow-about.png");
            for (QPushButton* b : box->findChildren<QPushButton*>())
                QTest::mouseClick(b, Qt::LeftButton);
        } else if (box->objectName() == "trellowQuestion" && step == 3) {
            // Reached only if the question is still open and active after the about box has
            // closed.
            step = 4;
            Click(trellow::kKeepText)(box);
        }
    });
    timer.start(5);

    EXPECT_EQ(trellow::Run(), 0);

    // Any lower number tells at which stage the sequence stopped.
    EXPECT_EQ(step, 4);
    EXPECT_TRUE(questionIcon);
    // The ampersand marks the shortcut letter and is part of the text an action returns.
    EXPECT_EQ(entries, QStringList{"&About Nothing!"});
    ASSERT_TRUE(aboutShown);
    EXPECT_EQ(caption, "About trellow");
    EXPECT_TRUE(texts.contains("trellow Version 1.0"));
    EXPECT_EQ(buttons, QStringList{"OK"});
    EXPECT_TRUE(aboutIcon);
    EXPECT_TRUE(fs::exists(cur / "rated.fll")) << "the about box deletes nothing";
}

TEST(TrellowDesktopEntry, DescribesTheProgram)
{
    std::ifstream in(ZV_TRELLOW_DESKTOP);
    ASSERT_TRUE(in) << ZV_TRELLOW_DESKTOP;
    std::stringstream text;
    text << in.rdbuf();
    const std::string entry = text.str();
    // rfind with position 0 can match only at the very start, so the header must be the first
    // line.
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
    // The newline on both sides makes each a whole-line match: "GenericName=trellow" would not
    // pass for "Name=trellow". The last line of the file therefore needs its newline as well.
    for (const char* line : {"\nType=Application\n", "\nName=trellow\n", "\nExec=trellow\n",
                             "\nComment=Uninstall extra files remover\n"})
        EXPECT_NE(entry.find(line), std::string::npos) << line;
}

TEST_F(TrellowRun, WithoutAHomeTheCurrentFolderIsStillCleaned)
{
    // Copied before unsetenv, so the value is still there to restore.
    const std::string home = std::getenv("HOME");
    unsetenv("HOME");
    zvtest::WriteFile(cur / "filelist video.fll", "x");
    Answerer a(Click(trellow::kDeleteText));

    // The result is kept so that HOME is back in place before any check runs.
    const int rc = trellow::Run();
    setenv("HOME", home.c_str(), 1);

    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(a.shown);
    EXPECT_FALSE(fs::exists(cur / "filelist video.fll"));
}

}  // namespace
