// The generated skin art: every id of the table exists at its exact size, and the window skin is keyed only
// where the window is cut away.
#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QTextStream>

#include <cstdlib>
#include <map>

#include "skin/Bitmaps.h"
#include "tests/skin/SkinTestUtil.h"
#include "tests/support/TestEnv.h"

namespace {
struct Entry {
    int w, h;
};

// Reads rows of the form "word width height id id ...", ignoring what follows the first '|'. A row
// "x 66 26 239 - a=b" yields 239 with 66 x 26: the first word is unused, and "-" and tokens with
// '=' are no ids. An id listed twice keeps its first size.
std::map<int, Entry> ReadTable()
{
    std::map<int, Entry> out;
    // Needs ZV_SOURCE_DIR in the environment; without it the path starts at the root, and an empty
    // table then stops the test at its size check.
    QFile f(QString::fromUtf8(std::getenv("ZV_SOURCE_DIR")) + "/res/skin_art.txt");
    EXPECT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream in(&f);
    while (!in.atEnd()) {
        QString line = in.readLine().section('|', 0, 0).trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        QStringList p = line.split(' ', Qt::SkipEmptyParts);
        for (int i = 3; i < p.size(); ++i)
            if (p[i] != "-" && !p[i].contains('='))
                out.emplace(p[i].toInt(), Entry{p[1].toInt(), p[2].toInt()});
    }
    return out;
}
}  // namespace

TEST(SkinArt, EveryTableIdExistsAtItsSize)
{
    auto table = ReadTable();
    ASSERT_GT(table.size(), 200u);
    // The sizes the toolkit's layouts depend on.
    const std::map<int, std::pair<int, int>> fixed = {
        {230, {384, 250}}, {239, {66, 26}}, {243, {66, 26}}, {405, {86, 26}}, {569, {126, 48}},
        {528, {17, 17}},   {519, {17, 17}}, {510, {17, 8}},  {513, {17, 8}},  {516, {17, 8}},
        {726, {16, 20}},   {730, {16, 20}}, {719, {16, 20}}};
    for (auto [id, size] : fixed) {
        // Checked before the lookups below, because operator[] would insert a missing id with size
        // 0 x 0.
        ASSERT_TRUE(table.count(id)) << id;
        EXPECT_EQ(table[id].w, size.first) << id;
        EXPECT_EQ(table[id].h, size.second) << id;
    }
    // Contact sheet of every picture for a person to look at.
    QImage sheet(1200, 1400, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    int x = 4, y = 4, rowH = 0;
    for (auto [id, e] : table) {
        QImage img = skin::LoadBitmap(id);
        ASSERT_FALSE(img.isNull()) << id;
        EXPECT_EQ(img.width(), e.w) << id;
        EXPECT_EQ(img.height(), e.h) << id;
        EXPECT_EQ(img.format(), QImage::Format_RGB32);
        // Starts a new row when the picture would pass the 4 px right margin: at x = 1100 a width
        // of 100 ends at 1200, beyond 1196. The next row begins below the tallest picture of the
        // last one.
        if (x + img.width() > sheet.width() - 4) {
            x = 4;
            y += rowH + 4;
            rowH = 0;
        }
        p.drawImage(x, y, img);
        x += img.width() + 4;
        rowH = std::max(rowH, img.height());
    }
    p.end();
    // Crops the sheet to the rows used, at most its full height of 1400.
    skintest::Screenshot(sheet.copy(0, 0, 1200, std::min(1400, y + rowH + 4)), "skin_art");
    // An id outside the table gives a null image rather than some fallback picture.
    EXPECT_TRUE(skin::LoadBitmap(99999).isNull());
    EXPECT_EQ(skin::LoadIcon(546).availableSizes().size(), 3);
}

TEST(SkinArt, WindowSkinIsKeyedOnlyOutsideTheRoundedOutline)
{
    QImage skin(QString::fromStdString((zvtest::BuildDir() / "Qrd" / "Dialog Graphic.bmp").string()));
    ASSERT_EQ(skin.size(), QSize(740, 520));
    // A fixed format makes the pixel comparisons independent of how the file stores colours; the
    // mask drops the alpha byte.
    skin = skin.convertToFormat(QImage::Format_RGB32);
    int blue = 0;
    for (int y = 0; y < skin.height(); ++y)
        for (int x = 0; x < skin.width(); ++x)
            if ((skin.pixel(x, y) & 0xFFFFFF) == 0x0000FF) {
                ++blue;
                // The corners are 12 x 12 squares: 740 - 12 = 728 and 520 - 12 = 508.
                bool inCorner = (x < 12 || x >= 728) && (y < 12 || y >= 508);
                ASSERT_TRUE(inCorner) << "stray key pixel at " << x << "," << y;
            }
    // Guards against a skin with no key colour at all, which would pass the loop without a single
    // check.
    EXPECT_GT(blue, 4 * 10);
    EXPECT_EQ(skin.pixel(0, 0) & 0xFFFFFF, 0x0000FFu);
    // The repeated slices tile seamlessly: top tile columns equal, side tile rows equal, centre flat.
    for (int x = 256; x < 484; ++x)
        for (int y = 0; y < 128; ++y)
            ASSERT_EQ(skin.pixel(x, y), skin.pixel(256, y)) << x << "," << y;
    // Each row of the left band is compared with its first row, so the slice can repeat to any
    // height without a seam.
    for (int y = 128; y < 392; ++y)
        for (int x = 0; x < 256; ++x)
            ASSERT_EQ(skin.pixel(x, y), skin.pixel(x, 128)) << x << "," << y;
    // The bottom band gets the same column check as the top one, over its 128 rows.
    for (int y = 392; y < 520; ++y)
        for (int x = 256; x < 484; ++x)
            ASSERT_EQ(skin.pixel(x, y), skin.pixel(256, y)) << x << "," << y;
    skintest::Screenshot(skin, "skin_window_source");
}
