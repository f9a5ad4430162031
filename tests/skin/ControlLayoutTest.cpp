// Control anchoring over a fake host (owner at screen (100, 50)) and over real widgets.
#include <gtest/gtest.h>

#include <map>

#include "skin/ControlLayout.h"
#include "skin/DialogUnits.h"
#include "tests/skin/SkinTestUtil.h"

using namespace skin;

namespace {
// Keeps control rectangles in client coordinates. A move updates the rectangle and is also logged,
// so tests can check both the final place and how many moves led to it.
class FakeHost : public IControlHost {
public:
    std::map<int, QRect> rects;
    std::vector<std::pair<int, QRect>> moves;
    QSize size{800, 600};
    bool ControlRect(int id, QRect& out) const override
    {
        auto it = rects.find(id);
        // An unknown id reports false and leaves the output untouched.
        if (it == rects.end())
            return false;
        out = it->second;
        return true;
    }
    void MoveControl(int id, const QRect& r) override
    {
        rects[id] = r;
        moves.emplace_back(id, r);
    }
    QSize ClientSize() const override { return size; }
    // Screen (800, 70) becomes client (700, 20), the inverse of the Screen helper below.
    QPoint MapFromScreen(const QPoint& p) const override { return p - QPoint(100, 50); }
};

// The screen rectangle of a control, as a caller reads it.
QRect Screen(const FakeHost& h, int id) { return h.rects.at(id).translated(100, 50); }
}  // namespace

TEST(CControlLayout, EdgesAndCentreFollowTheOwner)
{
    FakeHost host;
    host.rects = {{1, {700, 20, 50, 20}}, {2, {10, 550, 60, 20}}, {3, {362, 300, 40, 20}}, {4, {10, 10, 5, 5}}};
    CControlLayout layout;
    layout.SetOwner(&host);
    // Rules take screen rectangles and record distances at the current 800 x 600 size, so they are
    // added before the host is resized.
    layout.AddRule(Screen(host, 1), 1, 21, -1, 0, 0);
    layout.AddRule(Screen(host, 2), 2, 22, -1, 0, 0);
    layout.AddRule(Screen(host, 3), 3, 15, -1, 0, -38);
    layout.AddRule(Screen(host, 4), 4, 13, -1, 0, 0);
    host.size = QSize(900, 600);  // 100 wider
    layout.ApplyLayout(900, 600, false);
    // Kept 100 px from the right edge: 800 - 700 = 100, and 900 - 100 = 800.
    EXPECT_EQ(host.rects[1].topLeft(), QPoint(800, 20));
    EXPECT_EQ(host.rects[2].topLeft(), QPoint(10, 550));
    EXPECT_EQ(host.rects[3].x(), 450 - 38);  // 38 left of the centre, for every width
    EXPECT_EQ(host.rects[4].x(), 11);        // 900 * (10 / 800) truncated
    host.size = QSize(900, 650);
    layout.ApplyLayout(900, 650, false);
    // Kept 50 px from the bottom: 650 - 50 = 600. The earlier pass changed only the width, so y
    // stayed at 550.
    EXPECT_EQ(host.rects[2].y(), 600);
    EXPECT_EQ(layout.LastWidth(), 900);
    EXPECT_EQ(layout.LastHeight(), 650);
}

TEST(CControlLayout, ControlAnchorsCombineAndMoveOnlyOnChange)
{
    FakeHost host;
    host.rects = {{10, {100, 100, 80, 30}}, {11, {190, 100, 40, 30}}, {12, {100, 400, 80, 30}}};
    CControlLayout layout;
    layout.SetOwner(&host);
    // 11 keeps 10 px right of 10's right edge; already there: no move.
    layout.AddRule(Screen(host, 11), 11, 18, 10, 10, 0);
    // 12: two rules (bottom edge, then x after control 10) end in a single move carrying both.
    layout.AddRule(Screen(host, 12), 12, 22, -1, 0, 0);
    layout.AddRule(Screen(host, 12), 12, 17, 10, 0, 0);
    // At the unchanged size each rule computes the place its control already has, so nothing
    // moves.
    layout.ApplyLayout(800, 600, false);
    EXPECT_TRUE(host.moves.empty());
    host.rects[10].moveLeft(150);
    host.size = QSize(800, 700);
    layout.ApplyLayout(800, 700, false);
    // Control 10 now ends at 150 + 80 = 230, and the gap of 10 gives 240.
    EXPECT_EQ(host.rects[11].x(), 240);
    int movesOf12 = 0;
    for (auto& [id, r] : host.moves)
        if (id == 12)
            ++movesOf12;
    EXPECT_EQ(movesOf12, 1);
    // x follows control 10 to 150; y keeps 200 px from the bottom, 700 - 200 = 500.
    EXPECT_EQ(host.rects[12].topLeft(), QPoint(150, 500));
}

TEST(CControlLayout, ForceMovesKeptControlsAndEmptyCasesDoNothing)
{
    FakeHost host;
    host.rects = {{1, {5, 5, 10, 10}}, {2, {20, 20, 10, 10}}};
    CControlLayout layout;
    layout.ApplyLayout(800, 600, true);  // no owner, no rules
    layout.SetOwner(&host);
    layout.ApplyLayout(800, 600, true);
    EXPECT_TRUE(host.moves.empty());
    // A call without rules doesn't even record the size.
    EXPECT_EQ(layout.LastWidth(), 0);
    layout.AddRule(Screen(host, 1), 1, 11, -1, 0, 0);
    layout.AddRule(Screen(host, 2), 2, 4, -1, 0, 0);
    layout.ApplyLayout(800, 600, false);
    EXPECT_TRUE(host.moves.empty());
    // Nothing has changed since the last call, yet force sends one move per control, to the same
    // rectangle.
    layout.ApplyLayout(800, 600, true);
    ASSERT_EQ(host.moves.size(), 2u);
    EXPECT_EQ(host.moves[0].second, QRect(5, 5, 10, 10));
}

TEST(CControlLayout, ZeroOwnerSizeRecordsNoRatio)
{
    FakeHost host;
    // A zero width can't be divided by, so the rule stores ratio 0 and the control later lands at
    // 500 * 0 = 0.
    host.size = QSize(0, 0);
    host.rects = {{1, {30, 40, 10, 10}}};
    CControlLayout layout;
    layout.SetOwner(&host);
    const auto* r = layout.AddRule(Screen(host, 1), 1, 13, -1, 0, 0);
    EXPECT_EQ(r->ratio, 0.0f);
    host.size = QSize(500, 500);
    layout.ApplyLayout(500, 500, false);
    EXPECT_EQ(host.rects[1].x(), 0);
}

TEST(CControlLayout, MoveControlAndReferenceRules)
{
    FakeHost host;
    host.rects = {{1, {30, 40, 10, 10}}, {2, {200, 100, 50, 20}}};
    CControlLayout layout;
    layout.SetOwner(&host);
    EXPECT_EQ(layout.MoveControl(1, 300, 300, 0, -1), 0);  // no rule
    layout.AddRule(Screen(host, 1), 1, 6, -1, 0, 0);
    // Takes screen coordinates: (150, 90) minus the owner's (100, 50) is (50, 40).
    EXPECT_EQ(layout.MoveControl(1, 150, 90, 0, -1), 1);
    EXPECT_EQ(host.rects[1], QRect(50, 40, 10, 10));  // size kept
    // The last two arguments are the right and bottom edges on the screen: 180 - 150 = 30 wide and
    // 100 - 90 = 10 high.
    EXPECT_EQ(layout.MoveControl(1, 150, 90, 180, 100), 1);
    EXPECT_EQ(host.rects[1], QRect(50, 40, 30, 10));
    // Type 2 with a reference rectangle: keeps its distance from 2's right edge.
    QRect ref = Screen(host, 2);
    layout.AddRule(Screen(host, 1), 1, 2, 2, &ref, 0);
    // Control 2 ends at 200 + 50 = 250 and control 1 starts at 50, so the offset is -200.
    EXPECT_EQ(layout.Rules().back().offsetX, 50 - 250);
    host.rects[2].moveLeft(300);
    layout.ApplyLayout(800, 600, false);
    // The right edge moved to 350, and 350 - 200 = 150.
    EXPECT_EQ(host.rects[1].x(), 150);
    layout.RemoveAll();
    EXPECT_TRUE(layout.Rules().empty());
}

TEST(CControlLayout, RealWidgetsAfterAResize)
{
    skintest::Host dlg;
    dlg.setWindowFlag(Qt::FramelessWindowHint);
    dlg.resize(400, 300);
    QWidget* btn = new QWidget(&dlg);
    // The id is how the widget host finds the button when the rule names 1003.
    SetCtrlId(btn, 1003);
    btn->setGeometry(360, 5, 18, 20);
    dlg.show();
    WidgetControlHost host(&dlg);
    CControlLayout layout;
    layout.SetOwner(&host);
    // Taken after the dialog is shown, since the global position depends on where the window ended
    // up.
    layout.AddRule(QRect(btn->mapToGlobal(QPoint(0, 0)), btn->size()), 1003, 21, -1, 0, 0);
    dlg.resize(500, 300);
    layout.ApplyLayout(500, 300, false);
    // The left edge stays 40 px from the right: 400 - 360 = 40, and 500 - 40 = 460.
    EXPECT_EQ(btn->geometry(), QRect(460, 5, 18, 20));
}
