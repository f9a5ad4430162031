// Shapes, text measuring and drawing, words and wrapping, progress bars, the canvas and the codec.
#include <gtest/gtest.h>

#include <QPainter>

#include "skin/Canvas.h"
#include "skin/DialogUnits.h"
#include "skin/Drawing.h"
#include "skin/Fonts.h"
#include "skin/TextCodec.h"
#include "skin/TextDraw.h"
#include "tests/skin/SkinTestUtil.h"

using namespace skin;

namespace {
QRgb Px(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

// Paints with a PainterCanvas on a white RGB32 image.
template <typename F>
QImage Paint(int w, int h, F&& f)
{
    QImage img = skintest::Image(w, h, 0xFFFFFF);
    QPainter p(&img);
    PainterCanvas dc(&p);
    f(dc);
    return img;
}
}  // namespace

TEST(Colour, ColorrefIsBgrAndConvertsOnce)
{
    // 0xFA6045 is the blue caption colour: red 0x45, green 0x60, blue 0xFA.
    QColor c = ToQColor(0xFA6045);
    EXPECT_EQ(c.red(), 0x45);
    EXPECT_EQ(c.green(), 0x60);
    EXPECT_EQ(c.blue(), 0xFA);
    EXPECT_EQ(Rgb(0x45, 0x60, 0xFA), 0xFA6045u);
    QImage img = Paint(4, 4, [](Canvas& dc) { dc.FillRect({0, 0, 2, 2}, 0xFA6045); });
    EXPECT_EQ(Px(img, 1, 1), 0x4560FAu);
    EXPECT_EQ(Px(img, 2, 2), 0xFFFFFFu);  // right and bottom are exclusive
}

TEST(DialogUnits, MulDivRoundsHalvesAwayFromZero)
{
    struct Case {
        int a, b, c, want;
    } cases[] = {{1, 6, 4, 2},  {3, 6, 4, 5},    {-1, 6, 4, -2}, {5, 13, 8, 8},
                 {4, 13, 8, 7}, {-5, 13, 8, -8}, {7, 1, 0, -1}};
    for (auto c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
    // Template 315 (256 x 154 dialog units) is exactly the 384 x 250 face of bitmap 230.
    EXPECT_EQ(DluX(256), 384);
    EXPECT_EQ(DluY(154), 250);
}

TEST(Shapes, StyledRectStyles)
{
    QImage img = Paint(40, 10, [](Canvas& dc) {
        DrawStyledRect(dc, {0, 0, 10, 1}, 0, 0x0000FF);  // one-pixel-high outline: one red row
        DrawStyledRect(dc, {10, 0, 20, 10}, 11, 0x00FF00, 0xFF0000);
        DrawStyledRect(dc, {20, 0, 30, 10}, 6, 0, 0);
        DrawStyledRect(dc, {30, 0, 40, 10}, 4, 0x123456);
        DrawStyledRect(dc, {30, 0, 30, 10}, 4, 0);  // empty: nothing
        DrawStyledRect(dc, {0, 5, 10, 10}, 3, 0);   // unused style: nothing
    });
    EXPECT_EQ(Px(img, 5, 0), 0xFF0000u);
    EXPECT_EQ(Px(img, 5, 1), 0xFFFFFFu);
    // Style 11: top/left colour 1, right/bottom colour 2 drawn last (owns top-right and bottom-left corners).
    EXPECT_EQ(Px(img, 10, 5), 0x00FF00u);
    EXPECT_EQ(Px(img, 19, 0), 0x0000FFu);
    EXPECT_EQ(Px(img, 10, 9), 0x0000FFu);
    EXPECT_EQ(Px(img, 15, 5), 0xFFFFFFu);
    // Style 6: sunken.
    EXPECT_EQ(Px(img, 20, 5), 0x000000u);
    EXPECT_EQ(Px(img, 29, 5), 0xDFDFDFu);
    EXPECT_EQ(Px(img, 35, 5), 0x563412u);
    EXPECT_EQ(Px(img, 5, 7), 0xFFFFFFu);
}

TEST(Shapes, BoxDrawsPenInsideAndShadowOnlyWithOffset)
{
    QImage img = Paint(30, 30, [](Canvas& dc) {
        DrawBox(dc, {2, 2, 12, 12}, 0x00FF00, 0x000000, 1, 0x0000FF, 3);
        DrawBox(dc, {16, 2, 26, 12}, 0x00FF00, 0x000000, 1, 0x0000FF, 0);
    });
    EXPECT_EQ(Px(img, 2, 2), 0x000000u);    // pen at the top-left
    EXPECT_EQ(Px(img, 11, 11), 0x000000u);  // ...and inside at the bottom-right
    EXPECT_EQ(Px(img, 12, 12), 0xFF0000u);  // the shadow shows beyond it
    EXPECT_EQ(Px(img, 6, 6), 0x00FF00u);
    EXPECT_EQ(Px(img, 14, 14), 0xFF0000u);
    EXPECT_EQ(Px(img, 26, 12), 0xFFFFFFu);  // offset 0: no shadow
    RecordingCanvas rec;
    DrawRoundBox(rec, {0, 0, 10, 10}, 1, 2, 1, 3, 0);  // round box draws its shadow even at offset 0
    ASSERT_EQ(rec.ops().size(), 2u);
    EXPECT_EQ(rec.ops()[0].c1, 3u);
    EXPECT_EQ(rec.ops()[0].rect, (Rect{0, 0, 10, 10}));
}

TEST(Words, CountAndFind)
{
    struct Case {
        const char* text;
        int words;
    } counts[] = {{"", 0}, {"   ", 0}, {"\t", 0}, {" a b ", 2}, {"caf\xC3\xA9 ok", 2}, {"r\xE9sum\xE9", 1}};
    for (auto c : counts)
        EXPECT_EQ(CountWords(c.text), c.words) << c.text;
    struct Find {
        const char* text;
        int n;
        int want;
    } finds[] = {{"one two three", 2, 7}, {"one two three", 5, 13}, {"one two three", 0, 0},
                 {"   ", 1, 0},           {"  one two", 1, 5},      {"", 1, 0}};
    for (auto f : finds)
        EXPECT_EQ(FindWordStart(f.text, f.n), f.want) << f.text << " n=" << f.n;
}

TEST(Text, CentredAndTabbedMeasuring)
{
    RecordingCanvas rec(10, 12);
    EXPECT_EQ(GetTextWidth(rec, "abc"), 30);
    EXPECT_EQ(GetTextSize(rec, "abc").cy, 12);
    // Tab stops every 8 average widths (80 px); a text without tabs measures the same either way.
    EXPECT_EQ(GetTextWidth(rec, "ab\tc", true), 90);
    EXPECT_EQ(GetTextWidth(rec, "abc", true), 30);
    // x = left + (width >> 1) - (text >> 1) + dx; odd halves go toward minus infinity.
    DrawCenteredText(rec, {-5, 0, 100, 20}, 7, "abc", 2, 3);
    auto t = rec.texts();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].rect.left, -5 + 52 - 15 + 2);
    EXPECT_EQ(t[0].rect.top, 10);
}

TEST(Text, WrappedExBreaksAtWordsAndInsideLongWords)
{
    struct Case {
        const char* text;
        bool anywhere;
        int width;
        std::vector<std::string> lines;
    } cases[] = {
        {"short", false, 100, {"short"}},
        {"aaa bbb ccc", false, 75, {"aaa bbb", "ccc"}},
        {"aaaaaaaaaa", false, 50, {"aaaaa", "aaaaa"}},  // a word twice as wide continues on the next line
        {"abcdef", true, 40, {"abcd", "ef"}},
        // Break-anywhere lines end after the last '/' or blank that fits, past the line's first character.
        {"/tmp/ab/notavideo.avi", true, 140, {"/tmp/ab/", "notavideo.avi"}},
        {"4 Kb    /tmp/clip.mp4", true, 140, {"4 Kb    /tmp/", "clip.mp4"}},
        {"/abcdefghij", true, 50, {"/abcd", "efghi", "j"}},  // only the leading '/': cut anywhere
        // A '/' inside a word that is no path is no place to break: the line ends at the blank before it.
        {"25 fps, 452 kb/s, 640x480", true, 150, {"25 fps, 452 ", "kb/s, 640x480"}},
        {"", false, 50, {""}},
        {"\xC3\xA9\xC3\xA9\xC3\xA9", true, 20, {"\xC3\xA9\xC3\xA9", "\xC3\xA9"}},  // whole code points
        {"\t\t\t\t\t\t", false, 20, {"\t\t", "\t\t", "\t\t"}},                     // no word at all: still ends
    };
    for (const auto& c : cases) {
        RecordingCanvas rec(10, 12);
        int count = -1, pitch = -1;
        DrawWrappedTextEx(rec, {0, 0, c.width, 100}, 5, c.text, c.anywhere, 1, "...", "<cont>..", &count, &pitch,
                          false, false, 0, 0, false, 0);
        auto t = rec.texts();
        ASSERT_EQ(t.size(), c.lines.size()) << c.text;
        for (size_t i = 0; i < t.size(); ++i) {
            EXPECT_EQ(t[i].text, c.lines[i]) << c.text;
            EXPECT_EQ(t[i].rect.top, 5 + static_cast<int>(i) * 14);
        }
        EXPECT_EQ(count, static_cast<int>(c.lines.size()));
        EXPECT_EQ(pitch, 14);
    }
}

TEST(Text, WrappedExUnderlines)
{
    RecordingCanvas rec(10, 12);
    DrawWrappedTextEx(rec, {3, 0, 100, 50}, 0, "ab", false, 1, "...", "<cont>..", nullptr, nullptr, false, false, 0,
                      0, true, 0x123456);
    ASSERT_EQ(rec.ops().size(), 2u);
    EXPECT_EQ(rec.ops()[1].kind, RecordingCanvas::Kind::Fill);
    EXPECT_EQ(rec.ops()[1].rect, (Rect{3, 12, 23, 13}));
}

TEST(Text, WrappedCutsDownToSingleWordsAndAlwaysEnds)
{
    struct Case {
        const char* text;
        int width;
        std::vector<std::string> lines;
    } cases[] = {
        {"aa bb cc dd", 60, {"aa bb", "cc dd"}},
        {"aaaa bbbb", 50, {"aaaa", "bbbb"}},         // a pair wider than the room is two lines
        {"aaaa bbbb", 30, {"aaaa", "bbbb"}},         // each word wider still: drawn alone, clipped
        {"\t\t\t\t\t\t\t", 20, {"\t\t\t\t\t\t\t"}},  // no word: the remainder is the last line
        {"aa bb cc", 200, {"aa bb cc"}},
    };
    for (const auto& c : cases) {
        RecordingCanvas rec(10, 12);
        DrawWrappedText(rec, {0, 0, c.width, 100}, 0, c.text);
        auto t = rec.texts();
        ASSERT_EQ(t.size(), c.lines.size()) << c.text;
        for (size_t i = 0; i < t.size(); ++i)
            EXPECT_EQ(t[i].text, c.lines[i]);
        EXPECT_EQ(rec.ops().front().kind, RecordingCanvas::Kind::Clip);
        EXPECT_EQ(rec.ops().back().kind, RecordingCanvas::Kind::Unclip);
    }
}

TEST(ProgressBars, PercentClampedAndCaptionRoom)
{
    EXPECT_EQ(FormatPercent(42.4), "42%");
    EXPECT_EQ(FormatPercent(5), " 5%");
    struct Case {
        double pct;
        const char* shown;
    } cases[] = {{150, "100%"}, {-5, " 0%"}};
    for (auto c : cases) {
        RecordingCanvas rec(10, 12);
        DrawGradientProgressBar(rec, c.pct, {0, 0, 200, 20}, 0x2C, "x", 0xB0, 0xB0, 0xF0, 0xBF, 0xBF, 0xFF, 5, 5,
                                0x45, 0xE5E5E5, 0, 0x808080, 0, 10, 0);
        auto t = rec.texts();
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0].text, std::string("x (") + c.shown + ")");
    }
    // 60 px wide: 40 px for the caption; 45 px wide (not over 50): all of it.
    for (auto [w, room] : {std::pair{60, 40}, std::pair{45, 45}}) {
        RecordingCanvas rec(10, 12);
        DrawGradientProgressBar(rec, 50, {0, 0, w, 20}, 0x20, "abcdefghij", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10,
                                0);
        EXPECT_EQ(rec.texts().at(0).text.size() * 10, static_cast<size_t>(room / 10 * 10));
    }
}

TEST(ProgressBars, GradientBandsAndColours)
{
    // 60 bands over 200 px: B = 3.33; 50% fills bands while left + F > x.
    RecordingCanvas rec(10, 12);
    DrawGradientProgressBar(rec, 50, {0, 0, 200, 20}, 0x20, "", 0xB0, 0xB0, 0xF0, 0xBF, 0xBF, 0xFF, 5, 5, 0x45,
                            0xE5E5E5, 0, 0x808080, 0, 60, 0);
    std::vector<RecordingCanvas::Op> bands;
    for (const auto& op : rec.ops())
        if (op.kind == RecordingCanvas::Kind::Fill && op.rect.top == 3)
            bands.push_back(op);
    ASSERT_EQ(bands.size(), 30u);  // x = 0, 3.33, ... 96.67 < 100
    EXPECT_EQ(bands[1].rect.left, 3);
    EXPECT_EQ(bands[1].rect.right, 7);  // trunc(3.33 + 3.33 + 1)
    EXPECT_EQ(bands[0].c1, Rgb(0xB0, 0xB0, 0xF0));
    EXPECT_EQ(bands[3].c1, Rgb(0xBF, 0xBF, 0xFF));  // end colour from the fourth band on
}

TEST(ProgressBars, SkinBarPieces)
{
    QImage cap = skintest::Image(4, 10, 0xFF0000), fill = skintest::Image(2, 10, 0x00FF00),
           track = skintest::Image(2, 10, 0x0000FF), right = skintest::Image(6, 10, 0x111111);
    QImage img = Paint(100, 10, [&](Canvas& dc) {
        DrawSkinProgressBar(dc, 50, {0, 0, 100, 10}, 0x20, "", &cap, fill, track, right, 0, 0, 0, 0, 100, 0);
    });
    EXPECT_EQ(Px(img, 0, 5), 0xFF0000u);
    EXPECT_EQ(Px(img, 97, 5), 0x111111u);
    EXPECT_EQ(Px(img, 4 + 44, 5), 0x00FF00u);  // fill up to 4 + 0.5 * 90 = 49
    EXPECT_EQ(Px(img, 4 + 46, 5), 0x0000FFu);
}

TEST(Codec, Utf8ElseCp1252AndCharacterBoundaries)
{
    EXPECT_EQ(DecodeText("caf\xC3\xA9"), QString::fromUtf8("caf\xC3\xA9"));
    EXPECT_EQ(DecodeText("caf\xE9 \x80\x93"), QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC\xE2\x80\x9C"));
    std::string s =
        "a\xC3\xA9"
        "b";
    EXPECT_EQ(NextCharBoundary(s, 1), 3u);
    EXPECT_EQ(PrevCharBoundary(s, 3), 1u);
    std::string latin =
        "a\xE9"
        "b";
    EXPECT_EQ(NextCharBoundary(latin, 1), 2u);
    EXPECT_EQ(EncodeText(DecodeText(s)), s);
}

TEST(Fonts, LogFontToPixelSizesOnSubstitutedFaces)
{
    InstallFontSubstitutions();
    QFont f = MakeFont("Arial", 12, 0, 700);
    EXPECT_EQ(QFontInfo(f).family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(f.weight(), QFont::Bold);
    EXPECT_EQ(f.pixelSize(), 11);  // about 12 / 1.117
    EXPECT_EQ(MakeFont("Arial", -17, 0, 400).pixelSize(), 17);
    EXPECT_EQ(QFontInfo(MakeFont("Courier New", 17, 0, 400)).family(), QStringLiteral("Liberation Mono"));
    EXPECT_EQ(QFontInfo(MakeFont("verdana", 15, 0, 700)).family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(QFontInfo(MakeFont(nullptr, 13, 0, 400)).family(), QStringLiteral("Liberation Sans"));
    // A positive height is the cell height: the font's line is that tall.
    QFontMetrics fm(MakeFont("Arial", 17, 0, 400));
    EXPECT_NEAR(fm.ascent() + fm.descent(), 17, 1);
}

TEST(Fonts, ScopedCanvasFontPutsBackTheSelectionOrNone)
{
    const QFont bold = MakeFont("Arial", 12, 0, 700), mono = MakeFont("Courier New", -20, 0, 400);
    RecordingCanvas dc;
    {
        ScopedCanvasFont use(dc, &bold);
        EXPECT_TRUE(dc.HasFont());
        EXPECT_EQ(dc.Font(), bold);
    }
    EXPECT_FALSE(dc.HasFont());  // nothing was selected before: nothing is after
    dc.SetFont(mono);
    {
        ScopedCanvasFont use(dc, &bold);
        EXPECT_EQ(dc.Font(), bold);
    }
    EXPECT_TRUE(dc.HasFont());
    EXPECT_EQ(dc.Font(), mono);
    {
        ScopedCanvasFont use(dc, nullptr);  // no font: the selection stays
        EXPECT_EQ(dc.Font(), mono);
    }
    EXPECT_EQ(dc.Font(), mono);
}
