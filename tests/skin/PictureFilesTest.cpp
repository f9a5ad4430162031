// Picture helpers on real files: BMP, PNG, JPEG and GIF, a corrupt file, untrusted bytes, saving through a
// temporary file, converting, and window pictures handed to FreeImage.
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <QBuffer>

#include <filesystem>
#include <sys/stat.h>

#include "skin/PictureFiles.h"
#include "tests/skin/SkinTestUtil.h"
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
