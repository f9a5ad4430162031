// The skinned message box: type table, buttons and result codes, custom skins and captions, Escape and
// close, dragging, and boxes asked for from a worker thread through the UI bridge.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <thread>

#include "platform/UiBridge.h"
#include "skin/Bitmaps.h"
#include "skin/SkinMsgBox.h"
#include "tests/skin/SkinTestUtil.h"
#include "tests/support/TestEnv.h"

using namespace skin;

namespace {
// The point is given explicitly, counted from the widget's top-left corner; (5, 5) lies inside
// even the smallest button used here, 66 by 26.
void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, 5)); }

// Style for the three-button (0x9998) or four-button (0x9999) prompt. Both arrays have 20 entries:
// four caption string ids, one for each button, then four groups of four, the first group for
// button 0 and so on. In skins a group holds bitmap ids, in captions it holds colours.
MsgBoxStyle OverwriteStyle(bool four)
{
    MsgBoxStyle s;
    s.hasSkins = true;
    // With three buttons the fourth has caption id 0, and its bitmap group starts with -1 instead
    // of 405.
    s.skins = {87,  88,  89, four ? 91 : 0,   405, 407, 406, 0, 405, 407, 406, 0, 405,
               407, 406, 0,  four ? 405 : -1, 407, 406, 0};
    s.hasCaptions = true;
    const int c[4] = {0x1E1414, 0x786E6E, 0x1E1414, 0};
    // Colours for the fourth button's group when only three buttons are in use.
    const int std4[4] = {0x504040, 0xFA6045, 0xFF7050, 0xD0D0D0};
    s.captions = {87,
                  88,
                  89,
                  four ? 91 : 0,
                  c[0],
                  c[1],
                  c[2],
                  c[3],
                  c[0],
                  c[1],
                  c[2],
                  c[3],
                  c[0],
                  c[1],
                  c[2],
                  c[3],
                  four ? c[0] : std4[0],
                  four ? c[1] : std4[1],
                  four ? c[2] : std4[2],
                  four ? c[3] : std4[3]};
    return s;
}

// Supplies the caption texts for as long as it lives, then removes the loader so that later tests
// do not see it. Declare it before the box, so that it is destroyed after it. Ids not listed give
// an empty string.
struct Strings {
    Strings()
    {
        SetStringLoader([](int id) -> std::string {
            switch (id) {
            case 52:
                return "OK";
            case 87:
                return "Overwrite";
            case 88:
                return "Rename";
            case 89:
                return "Skip";
            case 91:
                return "Add To List";
            }
            return {};
        });
    }
    ~Strings() { SetStringLoader(nullptr); }
};
}  // namespace

// Checks the lookup alone, without a window. For ordinary types the low nibble picks the buttons
// and higher bits do not matter: 0x24 and 0x134 both end in 4 and give codes 6 and 7, as plain 4
// does. The 0x999x values are whole types of their own, and the fourth button of 0x9999 returns
// the type number itself.
TEST(MsgBoxType, TableWithIconBitsAndCustomTypes)
{
    struct Case {
        unsigned type;
        bool about;
        int n;
        std::array<int, 4> codes;
    } cases[] = {
        {0, false, 1, {1, 0, 0, 0}},
        {1, false, 2, {1, 2, 0, 0}},
        {2, false, 1, {1, 0, 0, 0}},
        {3, false, 3, {6, 7, 2, 0}},
        {4, false, 2, {6, 7, 0, 0}},
        {5, false, 2, {4, 2, 0, 0}},
        {0x30, false, 1, {1, 0, 0, 0}},
        {0x24, false, 2, {6, 7, 0, 0}},
        {0x134, false, 2, {6, 7, 0, 0}},
        {0x9998, false, 3, {6, 7, 2, 0}},
        {0x9999, false, 4, {6, 7, 2, 0x9999}},
        {0x9997, false, 2, {6, 7, 0, 0}},  // low nibble 7: unknown -> type 0 below
        {0x9997, true, 2, {1, 2, 0, 0}},
    };
    for (auto c : cases) {
        MsgBoxType t = ResolveMsgBoxType(c.type, c.about);
        // Only the about box knows 0x9997. Elsewhere it is reported as unknown and falls back to a
        // single button.
        if (c.type == 0x9997 && !c.about) {
            EXPECT_FALSE(t.known);
            EXPECT_EQ(t.numButtons, 1);
            continue;
        }
        EXPECT_EQ(t.numButtons, c.n) << std::hex << c.type;
        EXPECT_EQ(t.results, c.codes) << std::hex << c.type;
    }
}

TEST(MsgBox, EachTypeShowsItsButtonsAndReturnsTheirCodes)
{
    // xs holds the left edges of the visible buttons, codes their results in the same order. A
    // lone 66-pixel button is centred in the 384-pixel box: (384 - 66) / 2 = 159.
    struct Case {
        unsigned type;
        std::vector<int> xs;
        std::vector<int> codes;
    } cases[] = {
        {0, {159}, {1}},         {0x30, {159}, {1}},         {1, {100, 199}, {1, 2}}, {3, {50, 150, 250}, {6, 7, 2}},
        {4, {100, 199}, {6, 7}}, {0x24, {100, 199}, {6, 7}}, {5, {100, 199}, {4, 2}}};
    for (const auto& c : cases)
        for (size_t pick = 0; pick < c.codes.size(); ++pick) {
            // A click closes the box, so each button is tried on a fresh one.
            CSkinMsgBox box(nullptr, c.type, "Question?");
            box.open();
            ASSERT_TRUE(box.isVisible());
            EXPECT_EQ(box.size(), QSize(384, 250));
            EXPECT_EQ(box.TextLabel()->geometry(), QRect(30, 50, 324, 156));  // the field, above the buttons
            // All four button objects exist whatever the type; those beyond the type's count are
            // hidden.
            for (int i = 0; i < 4; ++i) {
                CSkinButton* b = box.Button(i);
                ASSERT_EQ(b->isVisible(), i < static_cast<int>(c.xs.size()));
                if (b->isVisible()) {
                    EXPECT_EQ(b->pos(), QPoint(c.xs[static_cast<size_t>(i)], 211));
                    EXPECT_EQ(b->size(), QSize(66, 26));
                }
            }
            Click(box.Button(static_cast<int>(pick)));
            EXPECT_FALSE(box.isVisible());
            EXPECT_EQ(box.result(), c.codes[pick]) << c.type << " button " << pick;
        }
}

TEST(MsgBox, EscapeAndCloseLeaveItOpenAndDraggingMovesIt)
{
    CSkinMsgBox box(nullptr, 4, "Delete the files?");
    box.open();
    // A known starting place for the drag sums below.
    box.move(100, 100);
    QTest::keyClick(&box, Qt::Key_Escape);
    // Neither Escape nor close() may end the box, so the caller always gets the code of a button.
    box.close();
    EXPECT_TRUE(box.isVisible());
    // Press on the text (it lets the press through) and drag.
    QTest::mousePress(box.TextLabel(), Qt::LeftButton, {}, QPoint(100, 20));
    // The text starts at (30, 50), so the press was at (130, 70) in the box. Moving to (160, 110)
    // is a step of 30 and 40, which takes the box from (100, 100) to (130, 140).
    QTest::mouseMove(&box, QPoint(160, 110));
    QTest::mouseRelease(&box, Qt::LeftButton, {}, QPoint(160, 110));
    EXPECT_EQ(box.pos(), QPoint(130, 140));
    // Pressing a button does not start a drag.
    QTest::mousePress(box.Button(0), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(&box, QPoint(10, 10));
    EXPECT_EQ(box.pos(), QPoint(130, 140));
    // The release completes the click on the first button, which for type 4 gives 6.
    QTest::mouseRelease(box.Button(0), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(box.result(), 6);
}

TEST(MsgBox, OverwritePromptsWithCallerSkinsAndCaptions)
{
    Strings strings;
    for (bool four : {false, true}) {
        // The type sets how many buttons there are and what they return, the style only how they
        // look, so both must be chosen for the same count.
        CSkinMsgBox box(nullptr, four ? 0x9999 : 0x9998, "The file exists.");
        box.ApplyStyle(OverwriteStyle(four));
        box.open();
        EXPECT_EQ(box.NumButtons(), four ? 4 : 3);
        // With these skins the buttons are 86 pixels wide instead of the plain 66.
        EXPECT_EQ(box.Button(0)->size(), QSize(86, 26));
        EXPECT_EQ(box.Button(0)->CaptionText(), "Overwrite");
        EXPECT_EQ(box.Button(2)->CaptionText(), "Skip");
        if (four) {
            EXPECT_EQ(box.Button(3)->CaptionText(), "Add To List");
            EXPECT_EQ(box.Button(3)->pos(), QPoint(295, 211));
            // The fourth button ends at 381, just inside the box's width of 384.
            EXPECT_LE(295 + 86, 384);
            Click(box.Button(3));
            EXPECT_EQ(box.result(), 0x9999);
        } else {
            // The middle button keeps the left edge it has in a plain three-button box.
            EXPECT_EQ(box.Button(1)->pos(), QPoint(150, 211));
            Click(box.Button(2));
            EXPECT_EQ(box.result(), 2);
        }
    }
}

TEST(MsgBox, AboutBoxPlacesThePictureButton)
{
    Strings strings;
    CAboutMsgBox box(nullptr, 0x9997, "zelvora 1.00");
    MsgBoxStyle s;
    s.hasSkins = true;
    // Same layout as in OverwriteStyle: button 0 has caption 52 and the usual bitmaps, button 1
    // has no caption but its own picture, and the groups starting with -1 belong to the two unused
    // buttons.
    s.skins = {52, 0, 0, 0, 405, 407, 406, 0, 569, 570, 569, 0, -1, 0, 0, 0, -1, 0, 0, 0};
    s.hasCaptions = true;
    s.captions = {52,       0, 0,        0,        0x1E1414, 0x786E6E, 0x1E1414, 0,        0x1E1414, 0x786E6E,
                  0x1E1414, 0, 0x504040, 0xFA6045, 0xFF7050, 0xD0D0D0, 0x504040, 0xFA6045, 0xFF7050, 0xD0D0D0};
    box.ApplyStyle(s);
    box.open();
    // Both buttons are centred by their own widths: (384 - 86) / 2 = 149 and (384 - 126) / 2 =
    // 129. The picture ends at 156 + 48 = 204, above the OK button's top at 211.
    EXPECT_EQ(box.Button(0)->pos(), QPoint(149, 211));
    EXPECT_EQ(box.Button(1)->pos(), QPoint(129, 156));
    EXPECT_EQ(box.Button(1)->size(), QSize(126, 48));
    Click(box.Button(1));
    EXPECT_EQ(box.result(), 2);
}

TEST(MsgBox, WorkerThreadAsksThroughTheBridge)
{
    InstallMessageBoxPresenter(nullptr);
    // -1 is no button's code, so it marks that no answer has come yet.
    std::atomic<int> answer{-1};
    std::thread worker([&] { answer = ShowSkinMessageBox("Overwrite the file on the card?", 4); });
    // The GUI thread shows the box (its own modal loop); the user answers No.
    bool clicked = false;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<CSkinMsgBox*>(w); box && box->isVisible() && !clicked) {
                EXPECT_EQ(box->TextLabel()->text(), QStringLiteral("Overwrite the file on the card?"));
                // Set before the click, so that a later tick cannot click again.
                clicked = true;
                Click(box->Button(1));
            }
    });
    user.start(5);
    // Pumps until the answer is in: the worker may be slow to ask on a busy machine. Should it never come,
    // closing answers the worker so the test fails instead of hanging in the join.
    EXPECT_TRUE(zvtest::WaitTill([&] { return answer != -1; })) << "no answer within a minute";
    if (!(answer != -1))
        platform::UiBridge::BeginClosing();
    worker.join();
    platform::UiBridge::ResetClosing();
    // Closing also yields an answer, so this confirms that the code came from the button.
    EXPECT_TRUE(clicked);
    EXPECT_EQ(answer, 7);

    // Closing: answered at once without a box.
    platform::UiBridge::BeginClosing();
    // The worker is joined without pumping events here, so a box waiting for this thread would
    // hang the test. The answer for 0x9998 while closing is 2, the same as its third button's.
    std::thread late([&] { answer = ShowSkinMessageBox("?", 0x9998); });
    late.join();
    EXPECT_EQ(answer, 2);
    platform::UiBridge::ResetClosing();
    // The presenter is global too and is taken out again for the tests that follow.
    platform::SetMessageBoxPresenter(nullptr);
}

TEST(MsgBox, Screenshots)
{
    // Needed by the two styled boxes, whose captions are looked up by id when the style is used.
    Strings strings;
    struct Shot {
        unsigned type;
        const char* text;
        const char* name;
        bool styled;
    } shots[] = {{0, "The settings were saved.", "msgbox_ok", false},
                 {4, "Do you really want to delete the 3 selected files from the SD card?", "msgbox_yesno", false},
                 {0x9998, "\"Holiday 2009 Wii.avi\" already exists on the SD card. What do you want to do?",
                  "msgbox_overwrite", true},
                 {0x9999, "\"Holiday 2009 Wii.avi\" already exists on the SD card.", "msgbox_overwrite4", true}};
    for (const auto& s : shots) {
        CSkinMsgBox box(nullptr, s.type, s.text);
        if (s.styled)
            box.ApplyStyle(OverwriteStyle(s.type == 0x9999));
        box.open();
        EXPECT_TRUE(skintest::ChildrenInsideAndApart(&box)) << s.name;
        skintest::Screenshot(&box, s.name);
        // close() leaves this box open, so done() is used to end it without a click.
        box.done(0);
    }
}
