// Every dialog and box of the program as laid out over the running window: controls inside the window and
// apart, texts inside their rectangles; the boxes' skins (no line outside a rounded skin, the about box's
// picture inside its text field); boxes and dialogs centred on the main window; Escape on the about box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBitmap>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "app/MainDlg.h"
#include "app/MainDlgIds.h"
#include "app/OptionsDlg.h"
#include "app/SaveDialogs.h"
#include "app/UpdateCheckDlg.h"
#include "cdrip/CddbDialogs.h"
#include "convert/VideoPanelModel.h"
#include "podcasts/RSSFeedOptionsDlg.h"
#include "skin/DlgSelector.h"
#include "skin/EditNewFolderDlg.h"
#include "skin/SkinMsgBox.h"
#include "tests/app/AppWindow.h"
#include "tests/support/DialogGeometry.h"
#include "tests/support/TestEnv.h"

namespace {

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        win = std::make_unique<zvtest::AppWindow>();
        ASSERT_NO_FATAL_FAILURE(win->Open());
        dlg = win->dlg;
    }
    void TearDown() override { win.reset(); }

    // Shows the dialog, checks it and saves a picture of it.
    void Check(QWidget* d, const std::string& name)
    {
        d->show();
        QApplication::processEvents();
        EXPECT_TRUE(zvtest::ControlsInsideApartAndTextsFit(d)) << name;
        d->grab().save(QString::fromStdString((zvtest::ScreenshotDir() / ("dialog_" + name + ".png")).string()));
        d->hide();
    }

    std::unique_ptr<zvtest::AppWindow> win;
    CMainDlg* dlg = nullptr;
};

// The first visible top-level widget of type T other than the window.
template <class T>
T* Showing()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
            return t;
    return nullptr;
}

// Runs `open` (which shows a modal T) and, once T shows, `inspect` and then `close`.
template <class T>
void WhileShowing(const std::function<void()>& open, const std::function<void(T&)>& inspect,
                  const std::function<void(T&)>& close)
{
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        T* t = Showing<T>();
        if (!t || seen)
            return;
        seen = true;
        QApplication::processEvents();
        inspect(*t);
        close(*t);
    });
    poll.start(10);
    open();
    poll.stop();
    EXPECT_TRUE(seen);
}

void ExpectCentredOn(const QWidget& d, const QWidget& on, const std::string& what)
{
    const QPoint a = d.frameGeometry().center(), b = on.frameGeometry().center();
    EXPECT_LE((a - b).manhattanLength(), 2)
        << what << " centred at " << a.x() << "," << a.y() << ", the window at " << b.x() << "," << b.y();
}

}  // namespace

TEST_F(Dialogs, ControlsInsideApartAndTextsInsideTheirRectangles)
{
    for (unsigned type : {0u, 1u, 3u, 4u, 5u, 0x9998u, 0x9999u}) {
        skin::CSkinMsgBox box(dlg, type, "A message of some length that takes two lines or so in the box.");
        Check(&box, "box_" + std::to_string(type));
    }
    skin::CEditNewFolderDlg prompt(dlg, "New Folder", "Holiday", 64, "Name:", 0, "", 0, "");
    Check(&prompt, "text_entry");
    for (auto [table, face] : {std::pair{convert::OptionTable::PictureSizes, "Courier New"},
                               std::pair{convert::OptionTable::FrameRates, "Courier New"},
                               std::pair{convert::OptionTable::AudioFormats, "Courier New"}}) {
        const std::vector<std::string> rows = convert::OptionRows(table);
        skin::CDlgSelector chooser(nullptr, 100, 100, 300, 400, 0xE5E5E5, 0x8C8C8C, &rows, 2);
        chooser.SetListFont(face, 17, 0, 400);
        Check(&chooser, "chooser_" + std::to_string(static_cast<int>(table)));
    }
    {
        COptionsDlg options(dlg, nullptr, {});
        for (int page = 0; page < 4; ++page) {
            options.ShowPage(page);
            Check(&options, "options_page" + std::to_string(page));
        }
    }
    CEditSaveDlg save(dlg, "Wii Sports", "Bowling", nullptr, "RSPE", "someone", "12/05/2008", "extra");
    Check(&save, "save_details");
    CRatingDlg rate(dlg);
    Check(&rate, "rate_save");
    CUpdateCheckDlg update(dlg, 0, nullptr, {});
    Check(&update, "update_check");
    podcasts::CRSSFeedOptionsDlg feed(dlg, 1, "https://example.org/", "https://example.org/feed.xml", "A Feed");
    Check(&feed, "feed_options");
    cdrip::CCddbMatchDlg match(dlg, {"Artist / Album", "Other Artist / Other Album"});
    Check(&match, "cddb_match");
}

// The about box: its picture button stands inside the text field (no edge of the field runs past it), the text
// ends above it; Escape closes the box as OK; the box opens centred on the window.
TEST_F(Dialogs, AboutBoxHoldsItsPictureInItsFieldAndClosesOnEscape)
{
    win->ui.Pause();
    dlg->move(dlg->x() + 37, dlg->y() + 23);
    QApplication::processEvents();
    int opened = 0;
    dlg->SetUrlOpener([&](const std::string&) {
        ++opened;
        return true;
    });
    WhileShowing<skin::CSkinMsgBox>(
        [&] { dlg->OnCommand(mainwin::IDC_HELP_BUTTON); },
        [&](skin::CSkinMsgBox& box) {
            EXPECT_TRUE(zvtest::ControlsInsideApartAndTextsFit(&box));
            ExpectCentredOn(box, *dlg, "the about box");
            const QImage shot = box.grab().toImage();
            shot.save(QString::fromStdString((zvtest::ScreenshotDir() / "dialog_about.png").string()));
            // Around the picture button lies field only, none of the box's background outside the field.
            const QRect logo = box.Button(1)->geometry().adjusted(-2, -2, 2, 2);
            const QRgb outside = shot.pixel(4, shot.height() / 2);
            int off = 0;
            for (int y = logo.top(); y <= logo.bottom(); ++y)
                for (int x : {logo.left(), logo.right()})
                    off += shot.pixel(x, y) == outside;
            for (int x = logo.left(); x <= logo.right(); ++x)
                for (int y : {logo.top(), logo.bottom()})
                    off += shot.pixel(x, y) == outside;
            EXPECT_EQ(off, 0) << "the field's edge runs past the picture button";
        },
        [&](skin::CSkinMsgBox& box) {
            QTest::keyClick(&box, Qt::Key_Escape);
            if (box.isVisible()) {
                ADD_FAILURE() << "Escape left the about box open";
                QTest::mouseClick(box.Button(0), Qt::LeftButton);
            }
        });
    EXPECT_EQ(opened, 0);
    // A box that asks stays open on Escape.
    WhileShowing<skin::CSkinMsgBox>(
        [&] { skin::ShowSkinMessageBox("Sure?", 4); },
        [&](skin::CSkinMsgBox& box) {
            ExpectCentredOn(box, *dlg, "a question box");
            QTest::keyClick(&box, Qt::Key_Escape);
            QApplication::processEvents();
            EXPECT_TRUE(box.isVisible());
        },
        [&](skin::CSkinMsgBox& box) { QTest::mouseClick(box.Button(1), Qt::LeftButton); });
}

// Dialogs the window opens stand centred on it, wherever it is.
TEST_F(Dialogs, DialogsOpenCentredOnTheWindow)
{
    dlg->move(dlg->x() + 41, dlg->y() + 17);
    QApplication::processEvents();
    WhileShowing<COptionsDlg>([&] { QTest::mouseClick(dlg->Button(mainwin::IDC_OPTIONS), Qt::LeftButton); },
                              [&](COptionsDlg& d) { ExpectCentredOn(d, *dlg, "the options dialog"); },
                              [](COptionsDlg& d) { d.OnCommand(COptionsDlg::IDC_OPT_CANCEL); });
}

// Maximise and Restore without a window manager: Restore brings the window back to its place and size, and
// the grip and dragging work again.
TEST_F(Dialogs, RestoreAfterMaximiseWorksWithoutAWindowManager)
{
    const QRect normal = dlg->geometry();
    dlg->OnCommand(mainwin::IDC_MAXIMIZE);
    ASSERT_TRUE(zvtest::WaitTill([&] { return dlg->isMaximized(); }, 5000));
    EXPECT_EQ(dlg->SizeType(), 2);
    dlg->OnCommand(mainwin::IDC_MAXIMIZE);
    ASSERT_TRUE(zvtest::WaitTill([&] { return !dlg->isMaximized() && dlg->geometry() == normal; }, 5000))
        << "at " << dlg->x() << "," << dlg->y() << " " << dlg->width() << "x" << dlg->height();
    EXPECT_EQ(dlg->SizeType(), 0);
}
