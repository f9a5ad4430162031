// The text-entry dialog: template placement, limits, OK/Cancel/Escape results, confirming on the release of
// Enter, the painted title, and prompts asked for from a worker thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <thread>

#include "platform/UiBridge.h"
#include "skin/EditNewFolderDlg.h"
#include "tests/skin/SkinTestUtil.h"
#include "tests/support/TestEnv.h"

using namespace skin;

TEST(EditDlg, TemplateInPixelsAndLimits)
{
    // After the title come the first field's initial text, limit and label. The int that follows
    // switches the second field on (1) or off (0), and the last three arguments are that field's
    // text, limit and label.
    CEditNewFolderDlg dlg(nullptr, "Enter a name for the folder group", "", 33, nullptr, 0, nullptr, 0, nullptr);
    dlg.open();
    EXPECT_EQ(dlg.size(), QSize(384, 250));
    EXPECT_EQ(dlg.Field(0)->geometry(), QRect(36, 122, 305, 21));
    EXPECT_EQ(dlg.OkButton()->pos(), QPoint(111, 215));
    EXPECT_EQ(dlg.OkButton()->size(), QSize(66, 26));
    EXPECT_FALSE(dlg.Field(1)->isVisible());
    // A widget only has focus while its window is active. Where the platform activates no window,
    // focusWidget() is null, and that is accepted too.
    EXPECT_TRUE(dlg.Field(0)->hasFocus() || QApplication::focusWidget() == nullptr);
    // Forty keys are sent against a limit of 33, so the last seven must be dropped.
    QTest::keyClicks(dlg.Field(0), QString(40, QLatin1Char('x')));
    EXPECT_EQ(dlg.Field(0)->text().size(), 33);  // typing beyond the limit is refused
    dlg.done(2);

    // With the switch at 1 both labels show, and the second field follows its own limit: 70 keys
    // leave 60 characters.
    CEditNewFolderDlg two(nullptr, "Edit Artist and Album Name", "", 60, "Artist", 1, "", 60, "Album");
    two.open();
    EXPECT_TRUE(two.Field(1)->isVisible());
    EXPECT_EQ(two.Label(0)->text(), QStringLiteral("Artist"));
    EXPECT_EQ(two.Label(1)->text(), QStringLiteral("Album"));
    QTest::keyClicks(two.Field(1), QString(70, QLatin1Char('a')));
    EXPECT_EQ(two.Field(1)->text().size(), 60);
    two.done(2);
}

TEST(EditDlg, OkCancelEscapeAndEnterRelease)
{
    {
        // The second field is switched off here but still carries text, which OK has to hand back
        // unchanged.
        CEditNewFolderDlg dlg(nullptr, "Rename", "old name", 260, nullptr, 0, "hidden", 260, nullptr);
        dlg.open();
        // C3 A9 is the UTF-8 form of one accented letter. The field holds it as a QString, and
        // Result() must return the same bytes.
        dlg.Field(0)->setText(QString::fromUtf8("Caf\xC3\xA9 / live"));
        QTest::mouseClick(dlg.OkButton(), Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_EQ(dlg.result(), 1);
        EXPECT_EQ(dlg.Result(), "Caf\xC3\xA9 / live");
        EXPECT_EQ(dlg.Result2(), "hidden");  // the hidden field's initial text
    }
    {
        CEditNewFolderDlg dlg(nullptr, "Rename", "typed", 260, nullptr, 1, "more", 260, nullptr);
        dlg.open();
        // Both fields start with text, so the empty results below show that cancelling discards it
        // rather than returning the initial values.
        QTest::keyClick(dlg.Field(0), Qt::Key_Escape);
        EXPECT_EQ(dlg.result(), 2);
        EXPECT_TRUE(dlg.Result().empty());
        EXPECT_TRUE(dlg.Result2().empty());
    }
    {
        CEditNewFolderDlg dlg(nullptr, "Edit Track Title", "", 256, nullptr, 0, nullptr, 0, nullptr);
        dlg.open();
        QTest::keyClicks(dlg.Field(0), "Track 1");
        // An auto-repeat release of a held key does not confirm.
        QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(dlg.Field(0), &repeat);
        EXPECT_TRUE(dlg.isVisible());
        // No key press is sent first: the release alone confirms, provided it is not an
        // auto-repeat.
        QTest::keyRelease(dlg.Field(0), Qt::Key_Return);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), 1);
        EXPECT_EQ(dlg.Result(), "Track 1");
    }
}

TEST(EditDlg, TitleIsCentredOnLine63WithOrWithoutItsFont)
{
    // The dialog is never opened; DrawContent paints straight onto the recording canvas.
    CEditNewFolderDlg dlg(nullptr, "Edit the file name", "", 260, nullptr, 0, nullptr, 0, nullptr);
    RecordingCanvas rec(8, 16);
    dlg.DrawContent(rec);
    auto t = rec.texts();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].rect.top, 63);
    // The title has 18 characters of 8 pixels each, 144 in all. Half of that, taken from the
    // middle of the 384-pixel box, gives 192 - 72 = 120.
    EXPECT_EQ(t[0].rect.left, 192 - (18 * 8) / 2);
    EXPECT_EQ(t[0].c1, 0x1E1414u);
    dlg.SetTitleFont("verdana", 15, 0, 700);
    // Without clearing, texts()[0] would still be the title recorded before the font was set.
    rec.clear();
    dlg.DrawContent(rec);
    EXPECT_EQ(QFontInfo(rec.texts()[0].font).family(), QStringLiteral("DejaVu Sans"));
}

TEST(EditDlg, WorkerThreadPromptAndClosing)
{
    // The worker uses req, res and done by reference, so they must outlive it, and res may be read
    // only after the join.
    TextPromptRequest req;
    req.title = "Rename";
    req.text = "clip.avi";
    req.maxLen = 260;
    req.titleFont = LogFont{"verdana", 15, 0, 700};
    TextPromptResult res;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        res = ShowTextPrompt(req);
        done = true;
    });
    bool typed = false;
    QTimer user;
    // The timer fires on this thread while events are pumped, so it may touch the widgets. It
    // looks for the dialog among the top-level windows because the worker never gets a pointer to
    // it.
    QObject::connect(&user, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<CEditNewFolderDlg*>(w); dlg && dlg->isVisible() && !typed) {
                // Set before the click, so that later ticks leave the dialog alone.
                typed = true;
                dlg->Field(0)->setText("clip (2).avi");
                QTest::mouseClick(dlg->OkButton(), Qt::LeftButton, {}, QPoint(5, 5));
            }
    });
    user.start(5);
    // Pumps until the answer is in: the worker may be slow to ask on a busy machine. Should it never come,
    // closing answers the worker so the test fails instead of hanging in the join.
    EXPECT_TRUE(zvtest::WaitTill([&] { return done.load(); })) << "no answer within a minute";
    if (!(done))
        platform::UiBridge::BeginClosing();
    worker.join();
    // The closing state is global; left on, it would answer the prompts of later tests too.
    platform::UiBridge::ResetClosing();
    EXPECT_EQ(res.code, 1);
    EXPECT_EQ(res.result, "clip (2).avi");

    platform::UiBridge::BeginClosing();
    // This thread goes straight into the join and pumps no events, so the answer must come without
    // its help. It also has to replace the code 1 and the text left in res by the first prompt.
    std::thread late([&] { res = ShowTextPrompt(req); });
    late.join();
    platform::UiBridge::ResetClosing();
    EXPECT_EQ(res.code, 2);
    EXPECT_TRUE(res.result.empty());
}

// The ADD RSS prompt's title is wider than the box: it wraps inside the panel, above the field.
TEST(EditDlg, ALongTitleWrapsInsideThePanel)
{
    CEditNewFolderDlg dlg(nullptr, "Enter the URL to the Podcast (should end in \".xml\")", "", 260, nullptr, 0,
                          nullptr, 0, nullptr);
    dlg.SetTitleFont("verdana", 15, 0, 700);
    RecordingCanvas rec;
    dlg.DrawContent(rec);
    const auto t = rec.texts();
    // Two or more recorded texts prove that the title was broken into lines.
    ASSERT_GE(t.size(), 2u);
    for (const auto& line : t) {
        // Each line is measured in the font it was drawn with and must stay between x = 12 and x =
        // 372 of the 384-pixel box.
        const int w = QFontMetrics(line.font).horizontalAdvance(QString::fromStdString(line.text));
        EXPECT_GE(line.rect.left, 12) << line.text;
        EXPECT_LE(line.rect.left + w, dlg.width() - 12) << line.text;
        EXPECT_LT(line.rect.top + QFontMetrics(line.font).height(), dlg.Field(0)->geometry().top()) << line.text;
    }
    dlg.open();
    skintest::Screenshot(&dlg, "text_entry_long_title");
    dlg.done(2);
}

TEST(EditDlg, Screenshots)
{
    CEditNewFolderDlg one(nullptr, "Enter a name for the folder group", "Holidays", 33, nullptr, 0, nullptr, 0,
                          nullptr);
    one.SetTitleFont("verdana", 15, 0, 700);
    one.SetLabelFont("Arial", 14, 0, 400);
    one.open();
    EXPECT_TRUE(skintest::ChildrenInsideAndApart(&one));
    skintest::Screenshot(&one, "text_entry");
    one.done(2);
    CEditNewFolderDlg two(nullptr, "Edit Artist and Album Name", "Various Artists", 60, "Artist", 1, "Summer Hits",
                          60, "Album");
    two.open();
    EXPECT_TRUE(skintest::ChildrenInsideAndApart(&two));
    skintest::Screenshot(&two, "text_entry_two_fields");
    two.done(2);
}
