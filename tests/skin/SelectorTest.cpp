// The pop-up chooser: sizing arithmetic, picking a row, clicking beside the rows, Escape, and closing on
// deactivation only after the first paint.
#include <gtest/gtest.h>

#include <QTest>

#include "skin/DlgSelector.h"
#include "tests/support/TestEnv.h"
#include "tests/skin/SkinTestUtil.h"

using namespace skin;

TEST(SelectorSizing, ShrinksToTheRowsOrAddsScrollRoom)
{
    // Four rows of 16 in 200 px: H = 74, centred (top + 63).
    SelectorGeometry g = SizeSelector({100, 100, 400, 300}, 4, 16, 120);
    EXPECT_EQ(g.window, (Rect{100, 163, 100 + 138, 163 + 74}));
    EXPECT_FALSE(g.scrollRoom);
    EXPECT_EQ(g.list, (Rect{3, 3, 135, 71}));
    EXPECT_EQ(g.columnWidth, 132 - 4);
    // More rows than fit: height kept, 22 px more width, the column 26 px narrower than the list.
    g = SizeSelector({100, 100, 400, 150}, 10, 16, 120);
    EXPECT_EQ(g.window.height(), 50);
    EXPECT_TRUE(g.scrollRoom);
    EXPECT_EQ(g.window.width(), 120 + 18 + 22);
    EXPECT_EQ(g.columnWidth, g.list.width() - 26);
    // A narrow request stays (plus the scroll room when the list scrolls).
    g = SizeSelector({0, 0, 50, 500}, 3, 16, 200);
    EXPECT_EQ(g.window.width(), 50);
    g = SizeSelector({0, 0, 50, 20}, 3, 16, 200);
    EXPECT_EQ(g.window.width(), 72);
}

namespace {
const std::vector<std::string> kRates = {"23.976", "25", "29.97", "30"};

struct Popup {
    CDlgSelector dlg;
    Popup() : dlg(nullptr, 100, 100, 300, 400, 0xE5E5E5, 0x8C8C8C, &kRates, 2)
    {
        dlg.SetListFont("Courier New", 17, 0, 400);
        dlg.open();
        QCoreApplication::processEvents();
    }
    QPoint RowCentre(int row) { return dlg.List()->visualItemRect(dlg.List()->item(row)).center(); }
};
}  // namespace

TEST(Selector, SizesItselfAroundItsRows)
{
    Popup p;
    const int h = p.dlg.List()->sizeHintForRow(0);
    EXPECT_EQ(p.dlg.height(), 4 * h + 10);
    EXPECT_EQ(p.dlg.width(), p.dlg.MaxTextWidth() + 18);
    EXPECT_EQ(QFontInfo(p.dlg.List()->font()).family(), QStringLiteral("Liberation Mono"));
    EXPECT_EQ(p.dlg.List()->geometry(), QRect(3, 3, p.dlg.width() - 6, p.dlg.height() - 6));
}

TEST(Selector, PickingARowClosesAfterAMomentWithThatRow)
{
    Popup p;
    QTest::mouseClick(p.dlg.List()->viewport(), Qt::LeftButton, {}, p.RowCentre(2));
    EXPECT_EQ(p.dlg.GetSelected(), 2);
    EXPECT_TRUE(p.dlg.isVisible());  // closes 100 ms later
    QTest::mouseClick(p.dlg.List()->viewport(), Qt::LeftButton, {}, p.RowCentre(0));
    EXPECT_EQ(p.dlg.GetSelected(), 2);  // further requests are ignored meanwhile
    EXPECT_TRUE(zvtest::WaitTill([&] { return !p.dlg.isVisible(); }));
    EXPECT_EQ(p.dlg.GetSelected(), 2);
}

TEST(Selector, ClickBesideTheRowsAndEscapeGiveMinusOne)
{
    {
        std::vector<std::string> one = {"only"};
        CDlgSelector single(nullptr, 100, 100, 300, 400, 0xE5E5E5, 0x8C8C8C, &one, 2);
        single.open();
        // The list is one row; below it (inside the list) there is no row.
        const QRect list = single.List()->viewport()->rect();
        QTest::mouseClick(single.List()->viewport(), Qt::LeftButton, {}, QPoint(5, list.height() - 2));
        EXPECT_EQ(single.GetSelected(), -1);
        EXPECT_TRUE(zvtest::WaitTill([&] { return !single.isVisible(); }));
    }
    Popup p;
    QTest::keyClick(p.dlg.List(), Qt::Key_Escape);
    EXPECT_FALSE(p.dlg.isVisible());
    EXPECT_EQ(p.dlg.GetSelected(), -1);
}

TEST(Selector, DeactivationClosesOnlyOncePainted)
{
    std::vector<std::string> items = {"a", "b"};
    CDlgSelector dlg(nullptr, 10, 10, 200, 300, 0xE5E5E5, 0x8C8C8C, &items, 2);
    dlg.open();
    QEvent deact(QEvent::ActivationChange);
    ASSERT_FALSE(dlg.IsPainted());
    QApplication::sendEvent(&dlg, &deact);
    EXPECT_FALSE(dlg.IsClosing()) << "not painted yet: it stays";
    EXPECT_TRUE(dlg.isVisible());
    dlg.grab();
    ASSERT_TRUE(dlg.IsPainted());
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(dlg.List(), &out);
    EXPECT_TRUE(dlg.IsClosing());
    EXPECT_TRUE(zvtest::WaitTill([&] { return !dlg.isVisible(); }));
    EXPECT_EQ(dlg.GetSelected(), -1);
}

TEST(Selector, Screenshot)
{
    const std::vector<std::string> sizes = {"640 x 480 (4:3)", "720 x 480 (NTSC)", "720 x 576 (PAL)",
                                            "848 x 480 (16:9)", "320 x 240 (small)"};
    CDlgSelector dlg(nullptr, 100, 100, 300, 400, 0xE5E5E5, 0x8C8C8C, &sizes, 2);
    dlg.SetListFont("Arial", 17, 0, 400);
    dlg.open();
    dlg.List()->setCurrentRow(1);
    EXPECT_TRUE(skintest::ChildrenInsideAndApart(&dlg));
    // Every choice shows whole in the list.
    for (int i = 0; i < dlg.List()->count(); ++i)
        EXPECT_TRUE(dlg.List()->viewport()->rect().contains(dlg.List()->visualItemRect(dlg.List()->item(i)))) << i;
    skintest::Screenshot(&dlg, "chooser");
    dlg.done(0);
}
