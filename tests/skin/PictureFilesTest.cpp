// Picture helpers on real files: BMP, PNG, JPEG and GIF, a corrupt file, untrusted bytes, saving through a
// temporary file, converting, and window pictures handed to FreeImage.
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <QBuffer>

#include <filesystem>
#include <sys/stat.h>

#include "skin/PictureFiles.h"
#include "tests/skin/SkinTestUtil.h"
#include "tests/support/BmpFiles.h"
#include "tests/support/TestEnv.h"

using namespace skin;
namespace fs = std::filesystem;

namespace {
std::string Bytes(const QImage& img, const char* format)
{
    QByteArray b;
    QBuffer buf(&b);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return b.toStdString();
}

struct Files {
    zvtest::TempDir dir;
    std::string Path(const std::string& name) { return (dir / name).string(); }
    Files()
    {
        QImage img = skintest::Image(12, 8, 0x3366CC);
        zvtest::WriteFile(dir / "a.bmp", Bytes(img, "BMP"));
        zvtest::WriteFile(dir / "a.png", Bytes(img, "PNG"));
        zvtest::WriteFile(dir / "a.jpg", Bytes(img, "JPEG"));
        // Qt writes no GIF: FreeImage does, from an 8-bit palette picture.
        FIBITMAP* rgb = BitmapToFreeImage(img);
        FIBITMAP* rgb24 = FreeImage_ConvertTo24Bits(rgb);
        FIBITMAP* pal = FreeImage_ColorQuantize(rgb24, FIQ_WUQUANT);
        FreeImage_Save(FIF_GIF, pal, Path("a.gif").c_str(), 0);
        for (FIBITMAP* d : {rgb, rgb24, pal})
            FreeImage_Unload(d);
        zvtest::WriteFile(dir / "text.jpg", "this is not a picture\n");
        std::string png = Bytes(img, "PNG");
        zvtest::WriteFile(dir / "corrupt.png", png.substr(0, 40) + std::string(200, '\x5A'));
    }
};
}  // namespace

TEST(PictureFiles, LoadFilesOfEachFormatAndFailClearly)
{
    Files f;
    for (const char* name : {"a.bmp", "a.png", "a.jpg", "a.gif"}) {
        FIBITMAP* dib = nullptr;
        ASSERT_EQ(LoadImageFile(f.Path(name).c_str(), &dib), 0) << name;
        ASSERT_NE(dib, nullptr);
        EXPECT_EQ(FreeImage_GetWidth(dib), 12u) << name;
        EXPECT_EQ(FreeImage_GetHeight(dib), 8u) << name;
        FreeImage_Unload(dib);
    }
    FIBITMAP* keep = reinterpret_cast<FIBITMAP*>(0x1);
    EXPECT_EQ(LoadImageFile("", &keep), 1);
    EXPECT_EQ(keep, reinterpret_cast<FIBITMAP*>(0x1));  // untouched
    struct Case {
        std::string path;
        int code;
    } cases[] = {{f.Path("missing.png"), 1}, {f.dir.str(), 1}, {f.Path("text.jpg"), 2}, {f.Path("corrupt.png"), 4}};
    ASSERT_EQ(::mkfifo(f.Path("fifo.png").c_str(), 0600), 0);
    for (const auto& c : cases) {
        FIBITMAP* dib = keep;
        EXPECT_EQ(LoadImageFile(c.path.c_str(), &dib), c.code) << c.path;
        EXPECT_EQ(dib, nullptr);
    }
    FIBITMAP* dib = keep;
    EXPECT_EQ(LoadImageFile(f.Path("fifo.png").c_str(), &dib), 1);  // never blocks on a FIFO
    // Asked to, an unknown content is read as its name's type: a JPEG that does not load.
    EXPECT_EQ(LoadImageFile(f.Path("text.jpg").c_str(), &dib, false, true), 4);
    EXPECT_EQ(dib, nullptr);
}

namespace {

// The colour (0xAARRGGBB) of pixel x of row y counted from the top; alpha 0xFF where the picture has none.
uint32_t ColourAt(FIBITMAP* dib, unsigned x, unsigned y)
{
    RGBQUAD q{};
    FreeImage_GetPixelColor(dib, x, FreeImage_GetHeight(dib) - 1 - y, &q);
    const uint32_t a = FreeImage_GetBPP(dib) == 32 ? q.rgbReserved : 0xFF;
    return (a << 24) | (uint32_t{q.rgbRed} << 16) | (uint32_t{q.rgbGreen} << 8) | q.rgbBlue;
}

bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift : {0, 8, 16, 24})
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

}  // namespace

// BMPs as image tools write them, which FreeImage refuses (headers of version 4 and 5) or reads with wrong
// colours (colour masks other than its own, an unused fourth byte taken for a transparent alpha): each loads
// upright with the colours it holds, and an alpha the picture really has stays.
TEST(PictureFiles, BmpHeadersAndColourMasksOfOtherToolsLoadWithTheirColours)
{
    zvtest::TempDir dir;
    const std::array<uint32_t, 4> colours = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF806040};
    struct Case {
        const char* name;
        zvtest::BmpShape shape;
        int tolerance;
    };
    const Case cases[] = {
        {"24-bit, version 5 header", {24, 124}, 0},
        {"24-bit, version 4 header, top-down", {24, 108, 0, {}, 0, true}, 0},
        {"32-bit, unused fourth byte 0", {32, 40}, 0},
        {"32-bit masks, no alpha mask, fourth byte 0", {32, 40, 3, {0xFF0000, 0xFF00, 0xFF, 0}}, 0},
        {"32-bit masks in blue-green-red order", {32, 40, 3, {0xFF, 0xFF00, 0xFF0000, 0}}, 0},
        {"32-bit masks red first, version 5", {32, 124, 3, {0xFF000000, 0xFF0000, 0xFF00, 0xFF}}, 0},
        {"32-bit 10-bit masks", {32, 40, 3, {0x3FF00000, 0xFFC00, 0x3FF, 0}}, 1},
        {"32-bit 11-11-10 masks, version 3 header", {32, 56, 3, {0xFFE00000, 0x1FFC00, 0x3FF, 0}}, 1},
        {"16-bit 4-4-4-4 masks", {16, 56, 3, {0xF00, 0xF0, 0xF, 0xF000}}, 9},
        {"16-bit 5-6-5 masks", {16, 40, 3, {0xF800, 0x7E0, 0x1F, 0}}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zvtest::WriteFile(dir / "p.bmp", zvtest::BmpFile(16, 8, zvtest::Quadrants(16, 8, colours), c.shape));
        FIBITMAP* dib = nullptr;
        if (LoadImageFile((dir / "p.bmp").c_str(), &dib) != 0 || !dib) {
            ADD_FAILURE() << "not loaded";
            continue;
        }
        EXPECT_EQ(FreeImage_GetWidth(dib), 16u);
        EXPECT_EQ(FreeImage_GetHeight(dib), 8u);
        const unsigned at[4][2] = {{2, 1}, {13, 2}, {3, 6}, {12, 7}};
        for (int q = 0; q < 4; ++q)
            EXPECT_PRED3(Near, ColourAt(dib, at[q][0], at[q][1]), colours[static_cast<size_t>(q)], c.tolerance)
                << std::hex << ColourAt(dib, at[q][0], at[q][1]) << " quadrant " << q;
        FreeImage_Unload(dib);
    }
    // A real alpha stays: a half-transparent quadrant in a 32-bit picture with an alpha mask.
    const std::array<uint32_t, 4> seeThrough = {0xFFFF0000, 0x8000FF00, 0x000000FF, 0xFFFFFFFF};
    zvtest::WriteFile(dir / "alpha.bmp", zvtest::BmpFile(16, 8, zvtest::Quadrants(16, 8, seeThrough),
                                                         {32, 124, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}}));
    FIBITMAP* dib = nullptr;
    ASSERT_EQ(LoadImageFile((dir / "alpha.bmp").c_str(), &dib), 0);
    EXPECT_EQ(ColourAt(dib, 13, 2) >> 24, 0x80u);
    EXPECT_EQ(ColourAt(dib, 3, 6) >> 24, 0u);
    EXPECT_EQ(ColourAt(dib, 2, 1), 0xFFFF0000u);
    FreeImage_Unload(dib);
    // Pixels a cut file lacks are black, never what the memory held: a 32-bit one is refused, a 24-bit one
    // that Qt reads comes out black where its rows are missing.
    const std::string v5 = zvtest::BmpFile(16, 8, zvtest::Quadrants(16, 8, colours), {24, 124});
    zvtest::WriteFile(dir / "cut.bmp", v5.substr(0, v5.size() - 16 * 3 * 4));
    ASSERT_EQ(LoadImageFile((dir / "cut.bmp").c_str(), &dib), 0);
    EXPECT_EQ(ColourAt(dib, 2, 1), 0xFF000000u);
    EXPECT_EQ(ColourAt(dib, 12, 7), 0xFF806040u);
    FreeImage_Unload(dib);
    const std::string fields = zvtest::BmpFile(16, 8, zvtest::Quadrants(16, 8, colours), {32, 40});
    zvtest::WriteFile(dir / "cut.bmp", fields.substr(0, fields.size() - 1));
    EXPECT_EQ(LoadImageFile((dir / "cut.bmp").c_str(), &dib), 4);
    EXPECT_EQ(dib, nullptr);
}

TEST(PictureFiles, UntrustedBytesFromMemory)
{
    QImage img = skintest::Image(5, 4, 0x00FF00);
    std::string png = Bytes(img, "PNG");
    FIBITMAP* dib = nullptr;
    ASSERT_EQ(LoadImageFromMemory(png.data(), static_cast<int>(png.size()), &dib), 0);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(FreeImage_GetWidth(dib), 5u);
    FreeImage_Unload(dib);
    std::string text = "this is not a picture";
    EXPECT_EQ(LoadImageFromMemory(text.data(), static_cast<int>(text.size()), &dib), -1);
    EXPECT_EQ(dib, nullptr);
    std::string tiff = Bytes(img, "TIFF");
    if (!tiff.empty()) {
        EXPECT_EQ(LoadImageFromMemory(tiff.data(), static_cast<int>(tiff.size()), &dib), -1);  // not allowed
    }
    EXPECT_EQ(LoadImageFromMemory(png.data(), 0, &dib), -1);
    std::string broken = png.substr(0, 40) + std::string(100, '\x11');
    EXPECT_EQ(LoadImageFromMemory(broken.data(), static_cast<int>(broken.size()), &dib), 0);
    EXPECT_EQ(dib, nullptr);  // known type, no picture
    std::string huge = Bytes(skintest::Image(9000, 2, 0), "PNG");
    EXPECT_EQ(LoadImageFromMemory(huge.data(), static_cast<int>(huge.size()), &dib), 0);
    EXPECT_EQ(dib, nullptr);
}

TEST(PictureFiles, SaveThroughATemporaryFile)
{
    Files f;
    FIBITMAP* dib = BitmapToFreeImage(skintest::Image(6, 6, 0xFF0000));
    ASSERT_EQ(FreeImage_GetBPP(dib), 32u);
    EXPECT_EQ(SaveImageFile(dib, f.Path("out.xyz").c_str()), 3);
    EXPECT_FALSE(fs::exists(f.dir / "out.xyz"));
    EXPECT_EQ(SaveImageFile(dib, f.Path("out.jpg").c_str()), 0);  // 32-bit to JPEG through a 24-bit copy
    EXPECT_EQ(SaveImageFile(dib, f.Path("out.png").c_str()), 0);
    EXPECT_EQ(SaveImageFile(dib, f.Path("no/such/folder/out.png").c_str()), 5);
    FreeImage_Unload(dib);
    FIBITMAP* back = nullptr;
    ASSERT_EQ(LoadImageFile(f.Path("out.jpg").c_str(), &back), 0);
    RGBQUAD px;
    FreeImage_GetPixelColor(back, 3, 3, &px);
    EXPECT_GT(px.rgbRed, 200);
    EXPECT_LT(px.rgbBlue, 60);
    FreeImage_Unload(back);
    // Only the two pictures and the fixtures: no temporary file left behind.
    int leftovers = 0;
    for (auto& e : fs::directory_iterator(f.dir.path()))
        if (e.path().filename().string().rfind(".out", 0) == 0)
            ++leftovers;
    EXPECT_EQ(leftovers, 0);
}

TEST(PictureFiles, ConvertCodesAndFreeSpace)
{
    Files f;
    EXPECT_EQ(ConvertImageFile("", f.Path("x.jpg").c_str()), -1);
    EXPECT_EQ(ConvertImageFile(f.Path("missing.png").c_str(), f.Path("x.jpg").c_str()), -2);
    ASSERT_EQ(::mkfifo(f.Path("fifo").c_str(), 0600), 0);
    EXPECT_EQ(ConvertImageFile(f.Path("fifo").c_str(), f.Path("x.jpg").c_str()), -2);
    std::string asked;
    SetFreeSpaceQuery([&](const std::string& folder, std::uint64_t& bytes) {
        asked = folder;
        bytes = 0;
        return true;
    });
    // No free bytes: refused before anything is decoded (the source is not even a picture).
    EXPECT_EQ(ConvertImageFile(f.Path("text.jpg").c_str(), f.Path("deep/er/x.jpg").c_str()), -1);
    EXPECT_EQ(asked, f.dir.str());  // the nearest existing folder
    SetFreeSpaceQuery([](const std::string&, std::uint64_t&) { return false; });
    EXPECT_EQ(ConvertImageFile(f.Path("a.png").c_str(), f.Path("x.jpg").c_str()), -1);
    SetFreeSpaceQuery(nullptr);
    EXPECT_EQ(ConvertImageFile(f.Path("text.jpg").c_str(), f.Path("x.jpg").c_str()), 2);
    EXPECT_EQ(ConvertImageFile(f.Path("a.gif").c_str(), f.Path("a.conv.jpg").c_str()), 0);
    FIBITMAP* dib = nullptr;
    EXPECT_EQ(LoadImageFile(f.Path("a.conv.jpg").c_str(), &dib), 0);
    EXPECT_EQ(FreeImage_GetFileType(f.Path("a.conv.jpg").c_str(), 0), FIF_JPEG);
    FreeImage_Unload(dib);
}

TEST(PictureFiles, WindowPictureStaysUpright)
{
    QImage img = skintest::Image(2, 2, 0x000000);
    img.setPixel(0, 0, 0xFF0000);
    FIBITMAP* dib = BitmapToFreeImage(img);
    ASSERT_NE(dib, nullptr);
    RGBQUAD px;
    ASSERT_TRUE(FreeImage_GetPixelColor(dib, 0, 1, &px));  // FreeImage counts rows from the bottom
    EXPECT_EQ(px.rgbRed, 0xFF);
    EXPECT_EQ(px.rgbGreen, 0);
    EXPECT_EQ(px.rgbReserved, 0xFF);
    FreeImage_GetPixelColor(dib, 0, 0, &px);
    EXPECT_EQ(px.rgbRed, 0);
    FreeImage_Unload(dib);
}
