// The save-details editor and the star rating dialog through their real widgets: their skin pictures and
// skinned buttons, the texts where they belong and nothing clipped or overlapping, stars that follow the
// clicks, OK and Cancel. Screenshots go to the build folder's screenshots/.
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <string>
#include <vector>

#include "app/SaveDialogs.h"
#include "skin/Bitmaps.h"
#include "skin/SkinButton.h"
#include "tests/support/TestEnv.h"

namespace {

QImage Grab(QWidget* w)
{
    QApplication::processEvents();
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

void Shoot(QWidget* w, const std::string& name)
{
    Grab(w).save(QString::fromStdString((zvtest::ScreenshotDir() / ("savedlg_" + name + ".png")).string()));
}

bool SameImage(const QImage& a, const QImage& b)
{
    return a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

// Every visible control and painted text lies inside the dialog's rounded shape (20 pixels in from its
// corners), and none covers another.
void ExpectLaidOut(QDialog& d, const std::vector<QRect>& texts)
{
    std::vector<std::pair<std::string, QRect>> boxes;
    for (QWidget* w : d.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisible())
            boxes.emplace_back(w->metaObject()->className(), w->geometry());
    for (std::size_t i = 0; i < texts.size(); ++i)
        boxes.emplace_back("text " + std::to_string(i), texts[i]);
    const QRect inner = d.rect().adjusted(6, 6, -6, -6);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const auto& [name, r] = boxes[i];
        EXPECT_FALSE(r.isEmpty()) << name;
        EXPECT_TRUE(inner.contains(r)) << name << " leaves the dialog";
        for (std::size_t j = i + 1; j < boxes.size(); ++j)
            EXPECT_FALSE(r.intersects(boxes[j].second)) << name << " overlaps " << boxes[j].first;
    }
}

// Dark pixels (text) in a band of the image.
int DarkPixels(const QImage& img, const QRect& band)
{
    int n = 0;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x)
            if (qGray(img.pixel(x, y)) < 100)
                ++n;
    return n;
}

// The first and the last row of `band` that hold a dark pixel.
std::pair<int, int> InkRows(const QImage& img, const QRect& band)
{
    int first = -1, last = -1;
    for (int y = band.top(); y <= band.bottom(); ++y)
        if (DarkPixels(img, QRect(band.left(), y, band.width(), 1)) > 0) {
            if (first < 0)
                first = y;
            last = y;
        }
    return {first, last};
}

// The dialog's frame colour outside its rounded outline: a line the window's shape does not hold.
int FramePixelsOutsideTheShape(QWidget* d)
{
    const QImage img = d->grab().toImage();
    const QRegion shape = d->mask();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (!shape.contains(QPoint(x, y)) && QColor(img.pixel(x, y)) == QColor(0x9A, 0xA3, 0xB0))
                ++n;
    return n;
}

FIBITMAP* Icon()
{
    FIBITMAP* b = FreeImage_Allocate(64, 48, 32);
    RGBQUAD green{40, 160, 40, 255};
    FreeImage_FillBackground(b, &green);
    return b;
}

}  // namespace

TEST(SaveDialogs, DetailsEditorIsSkinnedAndReturnsWhatWasTyped)
{
    FIBITMAP* icon = Icon();
    CEditSaveDlg d(nullptr, "Wii Sports", "Bowling", icon, "RSPE",
                   "a very long author name that would run past the right edge of the dialog", "2026-12-17",
                   "Extra text");
    FreeImage_Unload(icon);
    d.show();
    const QImage shot = Grab(&d);
    Shoot(&d, "details");

    // The background picture and the message box's OK and Cancel faces.
    const QImage back = skin::LoadBitmap(475);
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(d.size(), back.size());
    for (const QPoint at : {QPoint(200, 15), QPoint(300, 170), QPoint(200, 400)})
        EXPECT_EQ(shot.pixel(at), back.pixel(at)) << at.x() << "," << at.y();
    EXPECT_TRUE(SameImage(Grab(d.OkButton()), skin::LoadBitmap(239)));
    EXPECT_TRUE(SameImage(Grab(d.CancelButton()), skin::LoadBitmap(243)));
    // The icon fills its box.
    EXPECT_EQ(QColor(shot.pixel(100, 100)), QColor(40, 160, 40));

    ExpectLaidOut(d, d.PaintedTextRects());
    EXPECT_EQ(FramePixelsOutsideTheShape(&d), 0) << "a frame line outside the rounded skin";
    // Each edit's label shows above it, and the author's and the date's beside them.
    for (QWidget* edit : {static_cast<QWidget*>(d.GameEdit()), static_cast<QWidget*>(d.DescriptionEdit()),
                          static_cast<QWidget*>(d.ExtraEdit())}) {
        const QRect g = edit->geometry();
        EXPECT_GT(DarkPixels(shot, QRect(g.left(), g.top() - 15, 100, 13)), 20) << "no label above y " << g.top();
    }
    const std::vector<QRect> painted = d.PaintedTextRects();
    for (const QRect& t : {painted[1], painted[2]})
        EXPECT_GT(DarkPixels(shot, QRect(t.left() - 40, t.top(), 38, t.height())), 10) << "no label at y " << t.top();
    // "By:" and "Date:" stand on their values' line: the capitals' tops of label and value are level, and the
    // date's digits end on the same row as "Date:".
    for (std::size_t i : {1u, 2u}) {
        const QRect value = painted[i].adjusted(0, -6, 0, 6);
        const QRect label(value.left() - 40, value.top(), 38, value.height());
        EXPECT_EQ(InkRows(shot, label).first, InkRows(shot, value).first) << "line " << i;
        if (i == 2) {
            EXPECT_EQ(InkRows(shot, label).second, InkRows(shot, value).second);
        }
    }

    EXPECT_EQ(d.GameEdit()->text(), "Wii Sports");
    d.DescriptionEdit()->selectAll();
    QTest::keyClicks(d.DescriptionEdit(), "Strike");
    QTest::mouseClick(d.OkButton(), Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.Description(), "Strike");
    EXPECT_EQ(d.Game(), "Wii Sports");
    EXPECT_EQ(d.Extra(), "Extra text");

    CEditSaveDlg cancelled(nullptr, "Game", "Save", nullptr, "ID", "me", "", "");
    cancelled.show();
    QTest::keyClicks(cancelled.DescriptionEdit(), "typed");
    QTest::mouseClick(cancelled.CancelButton(), Qt::LeftButton);
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
    EXPECT_EQ(cancelled.Description(), "Save");
}

TEST(SaveDialogs, RatingStarsFollowTheClicks)
{
    CRatingDlg d(nullptr);
    d.show();
    const QImage back = skin::LoadBitmap(502);
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(d.size(), back.size());
    const QImage full = skin::LoadBitmap(504), empty = skin::LoadBitmap(503);
    ASSERT_FALSE(SameImage(full, empty));
    auto stars = [&] {
        std::string s;
        for (int n = 1; n <= 5; ++n) {
            const QImage face = Grab(d.StarButton(n));
            s += SameImage(face, full) ? '*' : SameImage(face, empty) ? '.' : '?';
        }
        return s;
    };
    EXPECT_EQ(d.Rating(), 1);
    EXPECT_EQ(stars(), "*....");
    EXPECT_FALSE(d.StarButton(0)->isVisible());  // no way to send 0 stars
    Shoot(&d, "rating");
    ExpectLaidOut(d, {});
    EXPECT_EQ(FramePixelsOutsideTheShape(&d), 0) << "a frame line outside the rounded skin";
    EXPECT_GT(DarkPixels(Grab(&d), QRect(20, 45, d.width() - 40, 30)), 20) << "no prompt above the stars";

    struct Click {
        int star;
        const char* shown;
    };
    for (const Click c : {Click{4, "****."}, Click{2, "**..."}, Click{5, "*****"}}) {
        QTest::mouseClick(d.StarButton(c.star), Qt::LeftButton);
        EXPECT_EQ(d.Rating(), c.star);
        // The star under the mouse shows its hover face; the others show the rating.
        std::string shown = stars();
        shown[static_cast<std::size_t>(c.star - 1)] = c.shown[c.star - 1];
        EXPECT_EQ(shown, c.shown) << c.star;
    }
    Shoot(&d, "rating_five");
    QTest::mouseClick(d.OkButton(), Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.Rating(), 5);

    CRatingDlg cancelled(nullptr);
    cancelled.show();
    QTest::mouseClick(cancelled.StarButton(3), Qt::LeftButton);
    QTest::mouseClick(cancelled.CancelButton(), Qt::LeftButton);
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
}
