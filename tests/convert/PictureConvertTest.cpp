/*
 * Checks the box rule for picture sizes, the names given to pictures, and the copying of real
 * picture files into temporary folders that stand for a card. The copy tests make their sources
 * with MakePicture, hand CopyImageToCard a ScriptedHost that plays the user, and then compare the
 * returned code, the written path and what the host recorded. Host answers must be set before the
 * call they are meant for, and its records pile up from one copy to the next, so the order of
 * calls inside a test matters.
 */
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <filesystem>

#include "convert/PictureConvert.h"
#include "tests/support/TestEnv.h"

using namespace convert;
namespace fs = std::filesystem;

namespace {

// The answers are read at the moment of each call, so one host can skip, rename and overwrite in
// turn. The recorded lists are never cleared between copies.
class ScriptedHost : public IPictureCopyHost {
public:
    OverwriteAnswer answer = OverwriteAnswer::Skip;
    std::string renameTo;  // empty: the save dialog is cancelled
    std::vector<int> percents;
    std::vector<std::string> messages, asked;
    // Starts as a non-empty word so that a status text cleared by the copy can be told from one
    // that was never set.
    std::string status = "unset";
    void SetCardProgress(int percent, bool) override { percents.push_back(percent); }
    void SetStatusText(const std::string& text) override { status = text; }
    void RepaintStatus() override {}
    OverwriteAnswer AskOverwrite(const std::string& cardName) override
    {
        asked.push_back(cardName);
        return answer;
    }
    bool AskSaveName(std::string& path) override
    {
        if (renameTo.empty())
            return false;
        path = renameTo;
        return true;
    }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
};

// A picture of `bpp` bits (32: half transparent) saved in `fif`.
std::string MakePicture(const fs::path& path, int w, int h, int bpp, FREE_IMAGE_FORMAT fif)
{
    FIBITMAP* dib = FreeImage_Allocate(w, h, bpp);
    for (int y = 0; y < h; ++y) {
        BYTE* line = FreeImage_GetScanLine(dib, y);
        // Counts bytes, not pixels: 1000 pixels of 24 bits are 3000 bytes. Rows are fetched one by
        // one because FreeImage may pad them.
        for (int x = 0; x < w * bpp / 8; ++x)
            line[x] = static_cast<BYTE>((x * 7 + y * 3) & 0xFF);
        // The pattern above also filled the alpha bytes, so this pass must come after it. With a
        // width of 64, pixels 0 to 31 become fully transparent and 32 to 63 opaque.
        if (bpp == 32)
            for (int x = 0; x < w; ++x)
                line[x * 4 + 3] = x < w / 2 ? 0 : 255;
    }
    EXPECT_TRUE(FreeImage_Save(fif, dib, path.c_str(), 0));
    FreeImage_Unload(dib);
    return path.string();
}

void ExpectJpeg(const fs::path& path, unsigned w, unsigned h)
{
    ASSERT_TRUE(fs::exists(path)) << path;
    // The type is read from the file's contents, so a PNG that was merely named ".jpg" fails here.
    EXPECT_EQ(FreeImage_GetFileType(path.c_str(), 0), FIF_JPEG);
    FIBITMAP* dib = FreeImage_Load(FIF_JPEG, path.c_str(), 0);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(FreeImage_GetWidth(dib), w);
    EXPECT_EQ(FreeImage_GetHeight(dib), h);
    FreeImage_Unload(dib);
}

}  // namespace

TEST(PictureSizeForMode, Boxes)
{
    struct Case {
        int mode, w, h, nw, nh;
    };
    // Modes 2 and 3 shrink into 800x600 and 1600x1200 and keep the shape: 1000x700 is scaled by
    // 0.8 to 800x560, while 700x1000 is bound by its height, 600 / 1000, and gives 420x600. A
    // picture that fits, such as 640x480, is not enlarged. Mode 1 gives 2340x1320 whatever the
    // shape. For 10000x1 the height would fall to 0.08, so a side never drops below 1.
    const Case cases[] = {
        {2, 1000, 700, 800, 560},   {2, 700, 1000, 420, 600},  {2, 640, 480, 640, 480}, {3, 4000, 3000, 1600, 1200},
        {3, 2000, 3000, 800, 1200}, {1, 480, 640, 2340, 1320}, {2, 10000, 1, 800, 1},   {2, 1, 10000, 1, 600},
    };
    for (const Case& c : cases) {
        int nw = 0, nh = 0;
        EXPECT_TRUE(PictureSizeForMode(c.mode, c.w, c.h, nw, nh));
        EXPECT_EQ(nw, c.nw) << c.mode << " " << c.w << "x" << c.h;
        EXPECT_EQ(nh, c.nh) << c.mode << " " << c.w << "x" << c.h;
    }
    int nw = 0, nh = 0;
    // Mode 0 has no box and reports false; the copy test below uses it for copies that keep their
    // size.
    EXPECT_FALSE(PictureSizeForMode(0, 10, 10, nw, nh));
    EXPECT_EQ(CardPictureName("Holiday", "/p/photo.png"), "Holiday/photo.jpg");
    EXPECT_EQ(CardPictureName("a:b", "/p/12:30 shot"), "a_b/12_30 shot.jpg");
}

TEST(CopyImageToCard, ShrinksStretchesAndCopiesStraight)
{
    zvtest::TempDir pics, card;
    ScriptedHost host;
    const std::string big = MakePicture(pics / "big.png", 1000, 700, 24, FIF_PNG);
    std::string written;
    ASSERT_EQ(CopyImageToCard(big, 2, card.str(), "", "", host, &written), kPictureDone);
    EXPECT_EQ(written, card.str() + "/big.jpg");
    ExpectJpeg(written, 800, 560);
    // The whole list is compared, so this has to stand before the next copy adds its own steps.
    EXPECT_EQ(host.percents, (std::vector<int>{5, 20, 30, 100}));
    EXPECT_EQ(host.status, "");

    const std::string portrait = MakePicture(pics / "portrait.bmp", 120, 200, 24, FIF_BMP);
    ASSERT_EQ(CopyImageToCard(portrait, 1, card.str(), "", "", host, &written), kPictureDone);
    ExpectJpeg(written, 2340, 1320);

    // Transparent and 16-bit pictures become JPEG too; straight copies keep their size.
    const std::string clear = MakePicture(pics / "clear.png", 64, 48, 32, FIF_PNG);
    ASSERT_EQ(CopyImageToCard(clear, 0, card.str(), "", "", host, &written), kPictureDone);
    ExpectJpeg(written, 64, 48);
    FIBITMAP* grey16 = FreeImage_AllocateT(FIT_UINT16, 40, 30);
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, grey16, (pics / "deep.png").c_str(), 0));
    FreeImage_Unload(grey16);
    ASSERT_EQ(CopyImageToCard((pics / "deep.png").string(), 0, card.str(), "", "", host, &written), kPictureDone);
    ExpectJpeg(written, 40, 30);
    EXPECT_TRUE(host.messages.empty());

    // Into a group, with names the card refuses made safe.
    fs::create_directory(card / "Holi_day");
    // Both names change: the group "Holi:day" finds the folder made above, and "10:30" becomes
    // "10_30".
    const std::string odd = MakePicture(pics / "10:30.png", 16, 16, 24, FIF_PNG);
    ASSERT_EQ(CopyImageToCard(odd, 0, card.str(), "", "Holi:day", host, &written), kPictureDone);
    EXPECT_EQ(written, card.str() + "/Holi_day/10_30.jpg");

    // A file no reader decodes is told apart from one that cannot be opened.
    zvtest::WriteFile(pics / "junk.png", "not a picture");
    EXPECT_EQ(CopyImageToCard((pics / "junk.png").string(), 0, card.str(), "", "", host), kPictureUndecodable);
    EXPECT_EQ(CopyImageToCard((pics / "gone.png").string(), 0, card.str(), "", "", host), kPictureUnreadable);
    for (const auto& e : fs::directory_iterator(card.path()))
        EXPECT_NE(e.path().filename().string()[0], '.') << "temporary left";
}

TEST(CopyImageToCard, ExistingNamesIgnoreLetterCase)
{
    zvtest::TempDir pics, card;
    const std::string photo = MakePicture(pics / "photo.png", 32, 24, 24, FIF_PNG);
    zvtest::WriteFile(card / "Photo.JPG", "old");
    ScriptedHost host;

    host.answer = OverwriteAnswer::Skip;
    EXPECT_EQ(CopyImageToCard(photo, 0, card.str(), "", "", host), kPictureSkipped);
    // The question carries the name the new picture would get, not the spelling already on the
    // card.
    EXPECT_EQ(host.asked, (std::vector<std::string>{"photo.jpg"}));
    EXPECT_EQ(zvtest::ReadFile(card / "Photo.JPG"), "old");

    host.answer = OverwriteAnswer::Rename;
    // `renameTo` is still empty, so AskSaveName returns false and the copy counts as skipped, not
    // failed.
    EXPECT_EQ(CopyImageToCard(photo, 0, card.str(), "", "", host), kPictureSkipped) << "save dialog cancelled";
    host.renameTo = (card / "photo2.jpg").string();
    std::string written;
    EXPECT_EQ(CopyImageToCard(photo, 0, card.str(), "", "", host, &written), kPictureDone);
    EXPECT_EQ(written, host.renameTo);
    EXPECT_EQ(zvtest::ReadFile(card / "Photo.JPG"), "old");

    host.answer = OverwriteAnswer::Overwrite;
    EXPECT_EQ(CopyImageToCard(photo, 0, card.str(), "", "", host, &written), kPictureDone);
    EXPECT_EQ(written, card.str() + "/Photo.JPG") << "the existing file is replaced, not doubled";
    ExpectJpeg(written, 32, 24);
    // Needs a file system that tells letter case apart; there it proves that no second file was
    // made.
    EXPECT_FALSE(fs::exists(card / "photo.jpg"));
}

// A group folder or a card name that is a link once had the picture written outside the card.
TEST(CopyImageToCard, LinksOnTheCardAreNeverFollowed)
{
    zvtest::TempDir pics, card, outside;
    const std::string photo = MakePicture(pics / "photo.png", 16, 16, 24, FIF_PNG);
    // Has the same name as the copy would get, so writing through a link would change it and show
    // up in the snapshot.
    zvtest::WriteFile(outside / "photo.jpg", "keep");
    const std::string before = zvtest::TreeSnapshot(outside.path());
    fs::create_directory_symlink(outside.path(), card / "Party");
    fs::create_directories(card / "Trips");
    fs::create_directory_symlink(outside.path(), card / "Trips/Rome");
    fs::create_symlink(outside / "photo.jpg", card / "photo.jpg");
    ScriptedHost host;
    // Consent to overwrite is given, so a refusal below can't come from the user's answer.
    host.answer = OverwriteAnswer::Overwrite;
    // In turn: a linked group, the same link found in another letter case, a link below a real
    // folder, and no group, where the picture's own name is the link.
    for (const char* group : {"Party", "party", "Trips/Rome", ""}) {
        SCOPED_TRACE(group);
        EXPECT_EQ(CopyImageToCard(photo, 0, card.str(), "", group, host), kPictureSaveFailed);
    }
    EXPECT_EQ(CopyImageToCard(photo, 0, card.str(), "/Party", "", host), kPictureSaveFailed) << "pictures folder";
    EXPECT_EQ(zvtest::TreeSnapshot(outside.path()), before);
    // The link itself must also survive, neither deleted nor replaced by a real picture.
    EXPECT_TRUE(fs::is_symlink(card / "photo.jpg"));
    for (const auto& e : fs::directory_iterator(card.path()))
        EXPECT_NE(e.path().filename().string()[0], '.') << "temporary left";
}
