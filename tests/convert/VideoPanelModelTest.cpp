// The video panel without widgets: option tables, slider, placement steps and captions, preview, layout.
#include <gtest/gtest.h>

#include "convert/VideoPanelModel.h"

using namespace convert;

// Checks the row counts and sample rows at fixed positions, because a choice is an index into its
// table: an inserted or reordered row would shift the meaning of those after it. The padding
// inside the texts is part of the comparison.
TEST(VideoPanelModel, TablesHoldTheirRowsExactly)
{
    const auto sizes = OptionRows(OptionTable::PictureSizes);
    const auto rates = OptionRows(OptionTable::FrameRates);
    const auto audio = OptionRows(OptionTable::AudioFormats);
    ASSERT_EQ(sizes.size(), 18u);
    ASSERT_EQ(rates.size(), 10u);
    ASSERT_EQ(audio.size(), 14u);
    EXPECT_EQ(sizes[8], "156x88 (16:9)");
    EXPECT_EQ(sizes[17], "160x120 (4:3)");
    EXPECT_EQ(rates[2], "60    (NTSC/PAL60)");
    EXPECT_EQ(rates[6], "23.98 (Cinematic)");
    EXPECT_EQ(rates[8], "12.5  (PAL)");
    EXPECT_EQ(audio[13], "11025 Hz Mono");
}

TEST(VideoPanelModel, SliderPositionGivesQuality)
{
    // Quality is 20 minus the position, held within 1 to 20: 10 gives 10, 19 gives 1, 25 would
    // give -5 and becomes 1, and -3 would give 23 and becomes 20.
    const std::pair<int, int> cases[] = {{0, 20}, {19, 1}, {20, 1}, {25, 1}, {-3, 20}, {10, 10}};
    for (auto [pos, q] : cases)
        EXPECT_EQ(QualityFromSliderPos(pos), q) << pos;
}

TEST(VideoPanelModel, PlacementStepsAndRefusals)
{
    struct Case {
        PictureAdjustArray before;
        int id;
        bool applied;
        PictureAdjustArray after;
    };
    // The four values are x, y, width and height in percent, changed in steps of 5. Shrinking
    // stops at -95. A step on both sizes is refused only when neither can move: {-95, -50} still
    // goes to {-95, -55}. The resets 1146 and 1151 clear their own pair and leave the other alone.
    const Case cases[] = {
        {{0, 0, 0, 0}, 1142, true, {-5, 0, 0, 0}},         {{0, 0, 0, 0}, 1145, true, {0, 5, 0, 0}},
        {{10, -5, 0, 0}, 1146, true, {0, 0, 0, 0}},        {{0, 0, 0, -95}, 1150, false, {0, 0, 0, -95}},
        {{0, 0, 0, -90}, 1150, true, {0, 0, 0, -95}},      {{0, 0, -95, -50}, 1153, true, {0, 0, -95, -55}},
        {{0, 0, -95, -95}, 1153, false, {0, 0, -95, -95}}, {{0, 0, 5, 5}, 1152, true, {0, 0, 10, 10}},
        {{0, 0, -95, 0}, 1147, false, {0, 0, -95, 0}},     {{0, 0, 0, 0}, 1148, true, {0, 0, 5, 0}},
        {{3, 3, 20, 30}, 1151, true, {3, 3, 0, 0}},        {{0, 0, 0, 0}, 1149, true, {0, 0, 0, 5}},
        {{0, 0, 0, 0}, 1141, false, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        PictureAdjustArray a = c.before;
        EXPECT_EQ(ApplyPlacementStep(a, c.id), c.applied) << c.id;
        EXPECT_EQ(a, c.after) << c.id;
    }
}

TEST(VideoPanelModel, Captions)
{
    // A stretch of 10 does not count as a move, so the position caption stays empty. Once one
    // value of its pair is set, both are shown, the zero too.
    EXPECT_EQ(PositionCaption({0, 0, 10, 0}), "");
    EXPECT_EQ(PositionCaption({-5, 0, 0, 0}), "-5% x, 0% y");
    EXPECT_EQ(StretchCaption({0, 0, 0, 0}), "");
    EXPECT_EQ(StretchCaption({0, 0, 15, -20}), "15% w, -20% h");
}

TEST(VideoPanelModel, PreviewPlacesThePictureOnTheScreenShape)
{
    // Nothing moved: the picture is the screen; 16:9 shape.
    PreviewRects r = ComputePreview(0x13, {0, 0, 0, 0}, 10, 20, 170, 90);
    // The last four arguments are left, top, width and height, and the inner area is 2 smaller on
    // each side: 10 + 2 = 12 and 10 + 170 - 2 = 178.
    EXPECT_EQ(r.inner, (PanelRect{12, 22, 178, 108}));
    EXPECT_EQ(r.screen, (PanelRect{39, 33, 144, 92}));
    EXPECT_EQ(r.picture, r.screen);
    // 4:3 and cinema shapes.
    EXPECT_EQ(ComputePreview(0x03, {0, 0, 0, 0}, 0, 0, 170, 90).screen, (PanelRect{44, 13, 120, 72}));
    EXPECT_EQ(ComputePreview(0x23, {0, 0, 0, 0}, 0, 0, 170, 90).screen, (PanelRect{29, 20, 134, 64}));
    // Zoom 20% wide on 105: 10.5 each side truncated; moved right 10% of 126 = 12.6.
    r = ComputePreview(0x10, {10, 0, 20, 0}, 0, 0, 170, 90);
    // The zoomed width is 105 * 1.2 = 126. The left edge moves by 12.6 - 10.5 = 2.1, cut to 2, and
    // the right one by 12.6 + 10.5 = 23.1, cut to 23. Truncating shift and growth separately would
    // give 22.
    EXPECT_EQ(r.picture, (PanelRect{29 + 2, 13, 134 + 23, 72}));
    // Truncation toward zero on the negative side.
    r = ComputePreview(0x10, {-10, 0, 0, 0}, 0, 0, 170, 90);
    // 10% of 105 is 10.5, and -10.5 becomes -10; rounding down would give -11.
    EXPECT_EQ(r.picture.left, 29 - 10);
}

TEST(VideoPanelModel, PopupAndLayout)
{
    // The popup is 200 by 216. Its left edge lies 20 inside the anchor's right edge, 258 - 20 =
    // 238, and its middle is at the anchor's own, 208.
    EXPECT_EQ(PickerPopupRect({100, 200, 258, 216}), (PanelRect{238, 100, 438, 316}));
    for (auto [w, h] : {std::pair{800, 600}, std::pair{1024, 768}, std::pair{801, 601}}) {
        const PanelLayout l = LayoutVideoPanel(w, h);
        // The odd size 801x601 tells the roundings apart: w / 2 rounds down to 400, while h - h /
        // 2 rounds up to 301.
        const int x1 = w / 2 - 153, y1 = h - h / 2 - 47;
        EXPECT_EQ(l.at.at(1059), (std::pair{w / 2 - 126, h - h / 2 - 78}));
        EXPECT_EQ(l.at.at(1062).first, w / 2 - 126 + 188);
        EXPECT_EQ(l.at.at(1219), (std::pair{x1 + 115, y1 + 6}));
        EXPECT_EQ(l.at.at(1144), (std::pair{x1 + 68, y1 + 140}));
        EXPECT_EQ(l.at.at(1148), (std::pair{x1 + 240, y1 + 166}));
        EXPECT_EQ(l.at.at(1177), (std::pair{x1 + 262, y1 + 61}));
        EXPECT_EQ(l.edits.at(217), (PanelRect{x1 + 237, y1 + 82, x1 + 261, y1 + 100}));
        EXPECT_EQ(l.panelText, (PanelRect{x1 + 26, y1 - 14, x1 + 268, y1 + 50}));
    }
}
