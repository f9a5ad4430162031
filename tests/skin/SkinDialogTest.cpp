// The skinned dialog base: shape from a colour-keyed picture, nine-slice background, drag and grip,
// work-area clamping, the missing-skin fallback, and the picture and folder helpers it uses.
#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

#include "skin/Bitmaps.h"
#include "skin/Drawing.h"
#include "skin/Fonts.h"
#include "skin/SkinBox.h"
#include "skin/SkinButton.h"
#include "skin/SkinDialog.h"
#include "skin/SkinRegion.h"
#include "skin/TextDraw.h"
#include "tests/skin/SkinTestUtil.h"
#include "tests/support/TestEnv.h"

using namespace skin;

namespace {
// A 740 x 520 skin with one colour per slice and pure blue corners (4 x 4) cut away.
QImage SliceSkin()
{
    QImage img(740, 520, QImage::Format_RGB32);
    const int xs[] = {0, 256, 484, 740}, ys[] = {0, 128, 392, 520};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            QPainter p(&img);
            p.fillRect(QRect(xs[c], ys[r], xs[c + 1] - xs[c], ys[r + 1] - ys[r]),
                       QColor::fromRgb(0x101010 * (r * 3 + c + 1)));
        }
    // A marker in the top tile's first column, to see the tiles repeat.
    for (int y = 0; y < 128; ++y)
        img.setPixel(256, y, 0xFFAA00);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            img.setPixel(x, y, 0x0000FF);
            img.setPixel(739 - x, 519 - y, 0x0000FF);
        }
    return img;
}

class TestDialog : public SkinDialog {
public:
    using SkinDialog::m_nSizeType;
    std::vector<std::tuple<int, int, int>> sizes;
    void OnSizeMessage(int type, int cx, int cy) override
    {
        sizes.emplace_back(type, cx, cy);
        m_nSizeType = type;
        if (IsResizable())
            OnSize(type, cx, cy);
    }
};

struct Fixture {
    zvtest::TempDir dir;
    std::vector<std::string> notices;
    TestDialog dlg;
    Fixture()
    {
        SkinDialog::SetNotifier([this](const std::string& t) { notices.push_back(t); });
        dlg.SetWorkAreaProvider([] { return QRect(0, 0, 1600, 1000); });
        SliceSkin().save(QString::fromStdString((dir / "Dialog Graphic.bmp").string()), "BMP");
    }
    ~Fixture() { SkinDialog::SetNotifier(nullptr); }
    void Load()
    {
        dlg.SetSkinFolder(dir.str() + "/");
        dlg.SetSkin(0, 0, "Dialog Graphic.bmp", 0xFF0000);
        dlg.SetResizableSkin((dir / "Dialog Graphic.bmp").string(), 256, 228, 128, 264);
        dlg.SetDragArea(new Rect{0, 0, 20000, 36});
        dlg.SetMinSize(740, 520);
    }
};
}  // namespace

TEST(SkinRegion, RunsRespectMarginsAndTheExactKey)
{
    // One row: key pixels at 2 and 6 in a row of 10.
    QImage row = skintest::Image(10, 1, 0x336699);
    row.setPixel(2, 0, 0x0000FF);
    row.setPixel(6, 0, 0x0000FF);
    row.setPixel(7, 0, 0x0000FE);  // not the key
    struct Case {
        int l, r;
        std::vector<QRect> want;
    } cases[] = {
        {0, 0, {QRect(0, 0, 2, 1), QRect(3, 0, 3, 1), QRect(7, 0, 3, 1)}},
        {0, 5, {QRect(0, 0, 2, 1), QRect(3, 0, 3, 1)}},  // a run starting left of the margin runs on
        {0, 4, {QRect(0, 0, 2, 1), QRect(3, 0, 3, 1)}},
        {7, 4, {}},  // L > W - R: starts at W - R = 6, a key pixel, then x = 7 is past the end
        {3, 0, {QRect(3, 0, 3, 1), QRect(7, 0, 3, 1)}},
        {-3, 20, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScanOpaqueRuns(row, 0x0000FF, c.l, c.r), c.want) << c.l << "," << c.r;
    // Only the right margin holds opaque pixels: nothing.
    QImage edge = skintest::Image(10, 1, 0x0000FF);
    edge.setPixel(9, 0, 0);
    EXPECT_TRUE(ScanOpaqueRuns(edge, 0x0000FF, 0, 2).empty());
}

TEST(SkinRegion, BatchesGiveTheSameShape)
{
    QImage chequer(120, 100, QImage::Format_RGB32);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 120; ++x)
            chequer.setPixel(x, y, (x + y) % 2 ? 0x0000FF : 0x808080);
    auto runs = ScanOpaqueRuns(chequer, 0x0000FF, 0, 0);
    ASSERT_EQ(runs.size(), 6000u);
    QRegion batched = RegionFromRuns(runs, 2000);
    QRegion whole = RegionFromRuns(runs, runs.size());
    EXPECT_TRUE((batched ^ whole).isEmpty());
    EXPECT_TRUE(batched.contains(QPoint(0, 0)));
    EXPECT_FALSE(batched.contains(QPoint(1, 0)));
    EXPECT_TRUE(batched.contains(QPoint(119, 99)) == ((119 + 99) % 2 == 0));
}

TEST(SkinRegion, NineSliceTilesAndKeepsCornersSharp)
{
    QImage src = SliceSkin();
    QImage out = ComposeBackground(src, 256, 228, 128, 264, 1000, 700);
    ASSERT_EQ(out.size(), QSize(1000, 700));
    const int DX = 1000 - 740 + 228, DY = 700 - 520 + 264;
    auto px = [&](int x, int y) { return out.pixel(x, y) & 0xFFFFFF; };
    EXPECT_EQ(px(0, 0), 0x0000FFu);
    EXPECT_EQ(px(10, 10), 0x101010u);
    EXPECT_EQ(px(256 + DX + 10, 10), 0x303030u);  // top-right corner, moved right
    EXPECT_EQ(px(999, 699), 0x0000FFu);           // bottom-right corner, moved
    EXPECT_EQ(px(500, 300), 0x505050u);           // centre
    EXPECT_EQ(px(10, 128 + DY - 1), 0x404040u);   // left edge repeated down to its end
    EXPECT_EQ(px(256, 5), 0xFFAA00u);             // top tile at its start...
    EXPECT_EQ(px(256 + 228, 5), 0xFFAA00u);       // ...again one tile on
    EXPECT_EQ(px(256 + 229, 5), 0x202020u);
    EXPECT_EQ(px(256 + DX - 1, 5), 0x202020u);  // the last tile is cut, not stretched
    EXPECT_TRUE(ComposeBackground(src, 256, 228, 128, 264, 10001, 700).isNull());
}

TEST(SkinRegion, PictureFilesAndFolders)
{
    zvtest::TempDir dir;
    QImage keep = skintest::Image(3, 3, 0x123456);
    QImage out = keep;
    zvtest::WriteFile(dir / "bad.bmp", "BM not a picture");
    EXPECT_EQ(LoadPictureFile((dir / "bad.bmp").string(), out), -1);
    EXPECT_EQ(LoadPictureFile((dir / "none.png").string(), out), -1);
    EXPECT_EQ(LoadPictureFile(dir.str(), out), -1);  // a folder
    EXPECT_EQ(out, keep);
    skintest::Image(7, 5, 0xFF0000).save(QString::fromStdString((dir / "ok.png").string()));
    Size s;
    EXPECT_EQ(LoadPictureFile((dir / "ok.png").string(), out, &s), 0);
    EXPECT_EQ(s, (Size{7, 5}));
    EXPECT_EQ(out.format(), QImage::Format_RGB32);

    struct Case {
        std::string in, want;
    } cases[] = {{"/a/b/file.bmp", "/a/b/"}, {"/a/b/", "/a/b/"}, {"/file", "/"}, {"/a//b", "/a//"}};
    for (const auto& c : cases)
        EXPECT_EQ(GetPathFolder(c.in), c.want) << c.in;
    EXPECT_EQ(GetPathFolder("rel/x.bmp"), std::filesystem::current_path().string() + "/rel/");
}

TEST(SkinDialog, ShapeAndBackgroundFollowResizes)
{
    Fixture f;
    f.Load();
    EXPECT_TRUE(f.notices.empty());
    EXPECT_TRUE(f.dlg.IsResizable());
    EXPECT_EQ(f.dlg.size(), QSize(740, 520));
    QRegion m = f.dlg.mask();
    EXPECT_FALSE(m.contains(QPoint(0, 0)));
    EXPECT_FALSE(m.contains(QPoint(3, 3)));
    EXPECT_TRUE(m.contains(QPoint(4, 0)));
    EXPECT_FALSE(m.contains(QPoint(739, 519)));

    f.dlg.ResizeDialog(1000, 700, 1, true, true);
    EXPECT_EQ(f.dlg.size(), QSize(1000, 700));
    EXPECT_EQ(f.dlg.SkinBitmap().size(), QSize(1000, 700));
    m = f.dlg.mask();
    EXPECT_FALSE(m.contains(QPoint(999, 699)));
    EXPECT_TRUE(m.contains(QPoint(995, 699)));
    EXPECT_FALSE(f.dlg.isVisible());  // hidden while starting up

    // Smaller than the source: the size is kept at the minimum and the background is not rebuilt below it.
    f.dlg.SetMinSize(100, 100);
    f.dlg.ResizeDialog(600, 400, 1, true, true);
    EXPECT_EQ(f.dlg.SkinBitmap().size(), QSize(1000, 700));
    // Fitting to the work area; minimum below the current size changes nothing.
    f.dlg.ResizeDialog(5000, 5000, 1, true, true);
    EXPECT_EQ(f.dlg.size(), QSize(1600, 1000));
    f.dlg.SetMinSize(200, 200);
    EXPECT_EQ(f.dlg.size(), QSize(1600, 1000));
    f.dlg.SetMinSize(1700, 1000);
    EXPECT_EQ(f.dlg.GetDialogWidth(), 1700);  // the minimum wins over the work area
}

TEST(SkinDialog, MissingSkinKeepsARectangleAndStillPaints)
{
    Fixture f;
    f.dlg.SetSkinFolder(f.dir.str() + "/");
    f.dlg.resize(200, 100);
    f.dlg.SetSkin(0, 0, "absent.bmp", 0xFF0000);
    ASSERT_EQ(f.notices, std::vector<std::string>{"Skindialog Failed BitmapToRegion"});
    EXPECT_TRUE(f.dlg.mask().isEmpty());
    int hooked = 0;
    f.dlg.SetPaintHook([&](Canvas& dc) {
        ++hooked;
        dc.FillRect({0, 0, 10, 10}, 0x0000FF);
    });
    QImage g = f.dlg.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(hooked, 1);
    EXPECT_EQ(g.pixel(5, 5) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(g.pixel(100, 50) & 0xFFFFFF, 0xE5E5E5u);
    f.dlg.SetResizableSkin((f.dir / "absent.bmp").string(), 256, 228, 128, 264);
    EXPECT_FALSE(f.dlg.IsResizable());
}

TEST(SkinDialog, ClampToWorkArea)
{
    Fixture f;
    struct Case {
        int l, t, r, b;
        int want;
        int wl, wt, wr, wb;
    } cases[] = {
        {0, 0, 1600, 1000, 2, 0, 0, 1600, 1000},
        {10, 10, 500, 400, 0, 10, 10, 500, 400},
        {1700, -5, 1800, 1200, 1, 0, 0, 1600, 1000},
        {-20, 0, 1600, 1000, 1, 0, 0, 1600, 1000},  // clamping made it equal: 1, not 2
    };
    for (auto c : cases) {
        int l = c.l, t = c.t, r = c.r, b = c.b;
        EXPECT_EQ(f.dlg.ClampToWorkArea(&l, &t, &r, &b), c.want) << c.l;
        EXPECT_EQ((std::vector<int>{l, t, r, b}), (std::vector<int>{c.wl, c.wt, c.wr, c.wb}));
    }
    f.dlg.SetWorkAreaProvider([] { return std::nullopt; });
    int l = -5, t = 0, r = 0, b = 0;
    EXPECT_EQ(f.dlg.ClampToWorkArea(&l, &t, &r, &b), 0);
    EXPECT_EQ(l, -5);
}

TEST(SkinDialog, DragByTheTopStripAndResizeByTheGrip)
{
    Fixture f;
    f.Load();
    f.dlg.ClearStartupFlag();
    f.dlg.move(100, 80);
    f.dlg.ResizeDialog(800, 600, 1, true, true);
    ASSERT_TRUE(f.dlg.isVisible());
    f.dlg.sizes.clear();

    // (W - 36, H - 36) is not in the grip zone (strict), and not in the drag strip either.
    QTest::mousePress(&f.dlg, Qt::LeftButton, {}, QPoint(764, 564));
    QTest::mouseMove(&f.dlg, QPoint(800, 600));
    QTest::mouseRelease(&f.dlg, Qt::LeftButton, {}, QPoint(800, 600));
    EXPECT_TRUE(f.dlg.sizes.empty());
    EXPECT_EQ(f.dlg.pos(), QPoint(100, 80));

    // One pixel further is: dragging it resizes through the size path.
    QTest::mousePress(&f.dlg, Qt::LeftButton, {}, QPoint(765, 565));
    QTest::mouseMove(&f.dlg, QPoint(815, 595));
    QTest::mouseRelease(&f.dlg, Qt::LeftButton, {}, QPoint(815, 595));
    ASSERT_FALSE(f.dlg.sizes.empty());
    EXPECT_EQ(f.dlg.sizes.back(), std::make_tuple(0, 850, 630));
    EXPECT_EQ(f.dlg.size(), QSize(850, 630));
    // It cannot go below the minimum: the cursor is held at the minimum from the top-left corner
    // (pressed 10 px inside the corner, so the window ends 10 px above the minimum).
    QTest::mousePress(&f.dlg, Qt::LeftButton, {}, QPoint(840, 620));
    QTest::mouseMove(&f.dlg, QPoint(10, 10));
    QTest::mouseRelease(&f.dlg, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(f.dlg.size(), QSize(750, 530));

    // The top strip drags the window.
    QTest::mousePress(&f.dlg, Qt::LeftButton, {}, QPoint(300, 20));
    QTest::mouseMove(&f.dlg, QPoint(350, 40));
    QTest::mouseRelease(&f.dlg, Qt::LeftButton, {}, QPoint(350, 40));
    EXPECT_EQ(f.dlg.pos(), QPoint(150, 100));

    // Maximised: neither grip nor drag.
    f.dlg.m_nSizeType = 2;
    f.dlg.sizes.clear();
    QTest::mousePress(&f.dlg, Qt::LeftButton, {}, QPoint(735, 515));
    QTest::mouseMove(&f.dlg, QPoint(760, 530));
    QTest::mouseRelease(&f.dlg, Qt::LeftButton, {}, QPoint(760, 530));
    QTest::mousePress(&f.dlg, Qt::LeftButton, {}, QPoint(300, 20));
    QTest::mouseMove(&f.dlg, QPoint(350, 40));
    QTest::mouseRelease(&f.dlg, Qt::LeftButton, {}, QPoint(350, 40));
    EXPECT_TRUE(f.dlg.sizes.empty());
    EXPECT_EQ(f.dlg.pos(), QPoint(150, 100));
}

TEST(SkinDialog, ScreenshotWithTheProgramSkin)
{
    TestDialog dlg;
    dlg.SetWorkAreaProvider([] { return QRect(0, 0, 1600, 1000); });
    const std::string qrd = (zvtest::BuildDir() / "Qrd").string() + "/";
    dlg.SetSkinFolder(qrd);
    dlg.SetSkin(0, 0, "Dialog Graphic.bmp", 0xFF0000);
    dlg.SetResizableSkin(qrd + "Dialog Graphic.bmp", 256, 228, 128, 264);
    dlg.SetDialogIcon(546);
    dlg.SetMinSize(740, 520);
    dlg.ClearStartupFlag();
    dlg.ResizeDialog(900, 560, 1, true, true);
    auto* tab = new CSkinButton(&dlg, 1017, 0, StringId(0), 208, 220, 292, 0x504040, 0xFA6045, 0xFF7050, 0xD0D0D0);
    tab->move(21, 44);
    auto* tab2 = new CSkinButton(&dlg, 1018, 0, StringId(0), 227, 226, 225, 0x504040, 0xFA6045, 0xFF7050, 0xD0D0D0);
    tab2->move(103, 44);
    tab->SetForcedState(3);
    auto* convert =
        new CSkinButton(&dlg, 1000, 0, StringId(0), 310, 307, 308, 0x504040, 0xFA6045, 0xFF7050, 0xD0D0D0);
    convert->move(30, 450);
    CSkinBox box;
    box.SetStyle(1, 0, 0xE5E5E5, 0x8C8C8C);
    box.SetBoxRect(30, 120, 870, 430);
    dlg.SetPaintHook([&](Canvas& dc) {
        box.Paint(dc, false);
        QImage l = skin::LoadBitmap(865), fill = skin::LoadBitmap(866), track = skin::LoadBitmap(863),
               r = skin::LoadBitmap(864);
        dc.SetFont(MakeFont("Arial", 16, 0, 400));
        DrawSkinProgressBar(dc, 42, {30, 505, 870, 528}, 0x24, "Converting video file", &l, fill, track, r, 0xEDEDED,
                            0xB0B0B0, 0xFFFFFF, 0x404040, 100, 0);
        for (CSkinButton* b : {tab, tab2, convert})
            b->DrawButton(dc, false);
    });
    for (CSkinButton* b : {tab, tab2, convert})
        b->show();
    QImage g = dlg.grab().toImage();
    // A redraw of a part (the progress strip, buttons) shows it as the whole window's paint does.
    for (const QRect part : {QRect(20, 495, 700, 40), QRect(10, 40, 200, 60), QRect(25, 440, 120, 80)})
        EXPECT_EQ(dlg.grab(part).toImage().convertToFormat(QImage::Format_RGB32),
                  g.copy(part).convertToFormat(QImage::Format_RGB32))
            << part.x() << "," << part.y();
    // Outside the mask the screenshot shows the key colour; paint it like a desktop for the eye.
    QImage shot(g.size(), QImage::Format_RGB32);
    shot.fill(QColor(0x50, 0x58, 0x66));
    QPainter p(&shot);
    p.setClipRegion(dlg.mask());
    p.drawImage(0, 0, g);
    p.end();
    skintest::Screenshot(shot, "skin_dialog");
    EXPECT_FALSE(dlg.windowIcon().isNull());
}
