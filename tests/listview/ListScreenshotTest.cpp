// A filled list of each layout of the main window, written to <build>/screenshots/ for review.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "skin/Bitmaps.h"
#include "tests/listview/ListViewTestUtil.h"
#include "tests/support/TestEnv.h"

using namespace skin;
using namespace listtest;

namespace {

// A picture with a diagonal gradient, standing in for a thumbnail.
FIBITMAP* Thumb(int w, int h, unsigned from, unsigned to)
{
    FIBITMAP* b = FreeImage_Allocate(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Blends one colour channel along the diagonal, in whole numbers. From 0xC0 to 0x80 on
            // a 96x72 picture, the pixels with x + y = 84 get 192 + (-64 * 84) / 168 = 160. The
            // sum x + y ends at w + h - 2, so the last pixel stops just short of the end colour.
            auto mix = [&](int shift) {
                int a = (from >> shift) & 0xFF, c = (to >> shift) & 0xFF;
                return static_cast<BYTE>(a + (c - a) * (x + y) / (w + h));
            };
            RGBQUAD q{mix(0), mix(8), mix(16), 0};
            // FreeImage counts rows from the bottom, so the row is flipped to put y = 0 at the
            // top.
            FreeImage_SetPixelColor(b, x, h - 1 - y, &q);
        }
    return b;
}

// Copies a skin bitmap into a new FreeImage bitmap that the caller has to unload. Converting to
// RGB32 first gives both sides four bytes a pixel, which lets whole rows be copied; the row order
// is reversed because FreeImage stores the bottom row first.
FIBITMAP* FromSkin(int id)
{
    QImage img = LoadBitmap(id).convertToFormat(QImage::Format_RGB32);
    FIBITMAP* b = FreeImage_Allocate(img.width(), img.height(), 32);
    for (int y = 0; y < img.height(); ++y)
        memcpy(FreeImage_GetScanLine(b, img.height() - 1 - y), img.constScanLine(y), img.width() * 4);
    return b;
}

// Colours and fonts shared by all five layouts. Each test calls it before its own settings, so a
// layout can still override a value, as SavesLayout does with the highlighted row.
void MainLook(CVXListView* l)
{
    l->SetColours(0xFFFFFF, 0xE5E5E5, 0x412D2D, 0x6E6464, 0x2D2D2D, 0x2D2D2D, 0xFFFFFF, 0xFFFFFF, 0x8C8C8C, 0xB4B4B4,
                  0xA0A0A0, 0x909090, 0xC0C0C0, 0xC0C0C0);
    l->SetHighlightItem(-1, 0xFFC600);
    l->SetFonts("Arial", 15, 0, 700, "Arial", 15, 0, 400, nullptr, 15, 0, 400, 0);
}

// Call this once the rows are in: heights are recalculated from the current content before
// painting. The picture is of the whole dialog, not just the list. A failed save ends only this
// function, so the calling test still goes on to its cleanup.
void Shot(ListFixture& f, const std::string& name)
{
    f.list->RecalcItemHeights();
    f.Paint();
    f.Paint();
    QImage img = f.dlg.grab().toImage();
    auto path = zvtest::ScreenshotDir() / (name + ".png");
    ASSERT_TRUE(img.save(QString::fromStdString(path.string()), "PNG")) << path;
}

}  // namespace

TEST(ListScreenshots, VideosLayout)
{
    ListFixture f(2, true, QSize(400, 290));
    MainLook(f.list);
    f.list->SetMinItemHeight(84);
    f.list->SetItemHeight(2000, 84);
    f.list->SetImageArea(0, 0, 96, 72, 0);
    // Types, titles and the cells of a row are matched by position, eleven of each here. A column
    // added to one list has to be added at the same place in the others.
    f.list->SetListTypes({ITEMTYPE_BITMAP_AUTOFREE, ITEMTYPE_STATE_TEXT, ITEMTYPE_PLAIN_TEXT, ITEMTYPE_TEXT,
                          ITEMTYPE_TEXT, ITEMTYPE_TEXT, ITEMTYPE_HIDDEN_VALUE, ITEMTYPE_TEXT, ITEMTYPE_TEXT,
                          ITEMTYPE_TEXT, ITEMTYPE_HIDDEN_VALUE});
    f.list->SetColumnTitles(
        {"", "Save Name:", "", "Size:", "Date:", "Path:", "", "Duration:", "Video:", "Audio:", ""});
    const char* names[] = {"Holiday 2007.avi", "Birthday party.mpg", "Skate park.vob", "Garden.mov"};
    for (int i = 0; i < 4; ++i) {
        std::string path = std::string("/home/anna/Videos/") + names[i];
        // Each row brightens the start colour by 16 per channel: row 3 starts at 0x6090F0, still
        // without a carry between channels. Row 2 is the .vob file and shows a long message
        // instead of a duration. The zeros are written as intptr_t because a bare 0 could also be
        // taken as a null pointer.
        f.list->SetItemData(
            f.list->AddNewItem(),
            {Thumb(96, 72, 0x3060C0 + i * 0x101010, 0xF0D080), names[i], "", "24.51 Mb", "12/05/2007 14:22:01",
             std::string_view(path), std::intptr_t(0), i == 2 ? "Not currently available for VOB files" : "00:03:12",
             "Unknown", "Unknown", std::intptr_t(0)});
    }
    f.list->SetItemSelected(1, true);
    Shot(f, "listview_videos");
}

TEST(ListScreenshots, MusicLayout)
{
    ListFixture f(2, true, QSize(400, 290));
    MainLook(f.list);
    f.list->SetMinItemHeight(84);
    f.list->SetImageArea(0, 0, 96, 72, 0);
    f.list->SetListTypes({ITEMTYPE_BITMAP_BMI, ITEMTYPE_STATE_TEXT, ITEMTYPE_PLAIN_TEXT, ITEMTYPE_TEXT, ITEMTYPE_TEXT,
                          ITEMTYPE_TEXT, ITEMTYPE_HIDDEN_VALUE});
    f.list->SetColumnTitles({"", "Save Name:", "", "Size:", "Date:", "Path:", ""});
    const char* names[] = {"01 - Overture.mp3", "02 - Morning.mp3", "03 - The long road home.mp3"};
    for (int i = 0; i < 3; ++i) {
        // One item per row, with a picture of its own. Neither is released in this test, unlike
        // the shared item in PodcastsLayout, which is flagged LBI_CALLER_KEEPS.
        auto* note = new CListBitmapItem;
        note->bitmaps[0] = Thumb(96, 72, 0x202020, 0x8080FF);
        note->flags = LBI_RED_TRANSPARENT | LBI_UNLOAD_BITMAPS;
        std::string path = std::string("/home/anna/Music/") + names[i];
        f.list->SetItemData(f.list->AddNewItem(), {note, names[i], "", "4.20 Mb", "01/03/2007 09:15:00",
                                                   std::string_view(path), std::intptr_t(0)});
    }
    Shot(f, "listview_music");
}

TEST(ListScreenshots, PicturesLayout)
{
    ListFixture f(2, true, QSize(400, 290));
    MainLook(f.list);
    f.list->SetMinItemHeight(24);
    f.list->SetImageArea(0, 0, 40, 30, 0);
    f.list->SetListTypes({ITEMTYPE_BITMAP_BMI, ITEMTYPE_STATE_TEXT, ITEMTYPE_PLAIN_TEXT, ITEMTYPE_TEXT,
                          ITEMTYPE_HIDDEN_TEXT, ITEMTYPE_HIDDEN_TEXT, ITEMTYPE_HIDDEN_VALUE});
    f.list->SetColumnTitles({"", "", "Info:", "Size:", "", "", ""});
    for (int i = 0; i < 7; ++i) {
        auto* pic = new CListBitmapItem;
        // Only red changes from row to row, by 15 each time: 0x20 in the first row, 0x7A in the
        // seventh, so nothing spills over into another channel.
        pic->bitmaps[0] = Thumb(40, 30, 0x20A040 + i * 0x0F0000, 0xFFFFFF);
        pic->flags = LBI_UNLOAD_BITMAPS;
        // Gives IMG_0040.jpg to IMG_0046.jpg. The size below is built from the same single digit,
        // 1.20 to 1.26 Mb.
        std::string name = "IMG_00" + std::to_string(40 + i) + ".jpg";
        std::string info = "1.2" + std::to_string(i) + " Mb    /home/anna/Pictures/" + name;
        f.list->SetItemData(f.list->AddNewItem(),
                            {pic, std::string_view(name), "", std::string_view(info), "", "", std::intptr_t(0)});
    }
    f.list->SetItemSelected(2, true);
    f.list->SetItemSelected(3, true);
    Shot(f, "listview_pictures");
}

TEST(ListScreenshots, SavesLayout)
{
    ListFixture f(1, true, QSize(420, 290));
    MainLook(f.list);
    f.list->SetRatingBitmaps(437, 438);
    // The two formats differ only in "votes" and "vote". A rating cell holds the percentage and
    // the count in one text, so "92 1" belongs to "92% (1 vote)" and "35 4" to "35% (4 votes)".
    f.list->SetVotesFormats("%2.0f%% (%i votes)", "%2.0f%% (%i vote)");
    f.list->SetImageArea(0, 0, 64, 48, 0);
    f.list->SetListTypes({ITEMTYPE_BITMAP_AUTOFREE, ITEMTYPE_STATE_TEXT, ITEMTYPE_PLAIN_TEXT, ITEMTYPE_TEXT,
                          ITEMTYPE_TEXT, ITEMTYPE_TEXT, ITEMTYPE_TEXT, ITEMTYPE_RATING, ITEMTYPE_HIDDEN_TEXT,
                          ITEMTYPE_HIDDEN_TEXT, ITEMTYPE_HIDDEN_VALUE, ITEMTYPE_HIDDEN_VALUE});
    f.list->SetColumnTitles({"", "Save Name:", "", "Game:", "Save ID:", "By:", "Last Updated:", "", "", "", "", ""});
    const struct {
        const char* name;
        const char* rating;
    } saves[] = {{"All stars unlocked  (1.2 Mb)", "67.5 12"},
                 {"100% complete  (0.8 Mb)", "92 1"},
                 {"Start of chapter 3  (1.0 Mb)", "35 4"}};
    for (const auto& s : saves)
        f.list->SetItemData(f.list->AddNewItem(), {Thumb(64, 48, 0xC04030, 0x30C0F0), s.name, "Unlocks every course.",
                                                   "Wii Sports (USA)", "RSPE", "anna", "12/05/2007 14:22:01",
                                                   s.rating, "", "", std::intptr_t(0), std::intptr_t(0)});
    f.list->SetHighlightItem(1, 0xFFC600);
    Shot(f, "listview_saves");
}

TEST(ListScreenshots, PodcastsLayout)
{
    ListFixture f(3, true, QSize(390, 290));
    MainLook(f.list);
    f.list->SetBoxCellStyle(100, 17, 2, 0, "Arial", 12, 0, 700);
    f.list->SetImageArea(0, 0, 60, 60, 0);
    f.list->SetHotCellBackground(2, 30);
    f.list->SetMarkupColours(0xFF6060, 0x60FF60, 0x6060FF);
    // A row has 22 columns: these 13, six boxes and three closing ones. Only the first nine get a
    // title below.
    std::vector<ItemType> types = {
        ITEMTYPE_BITMAP,     ITEMTYPE_STATE_TEXT,  ITEMTYPE_TEXT_WORDS, ITEMTYPE_PLAIN_TEXT, ITEMTYPE_TEXT,
        ITEMTYPE_TEXT,       ITEMTYPE_STATE_TEXT,  ITEMTYPE_TEXT,       ITEMTYPE_TEXT_WORDS, ITEMTYPE_TEXT_WORDS,
        ITEMTYPE_TEXT_WORDS, ITEMTYPE_HIDDEN_TEXT, ITEMTYPE_HIDDEN_TEXT};
    for (int i = 0; i < 6; ++i)
        types.push_back(ITEMTYPE_BOX_TEXT_INLINE);
    types.insert(types.end(), {ITEMTYPE_HIDDEN_TEXT, ITEMTYPE_HIDDEN_TEXT, ITEMTYPE_BITMAP_ITEM});
    f.list->SetListTypes(types);
    f.list->SetColumnTitles({"", "", "By:", "", "Category:", "Language:", "", "", "Current Episode:"});
    FIBITMAP* feedPicture = Thumb(60, 60, 0x4040A0, 0xA0F0F0);  // type 3: the caller keeps it
    // Both rows point to this one local item, so it must outlive them. Its slots 0 and 2 share a
    // bitmap.
    CListBitmapItem clean;
    clean.bitmaps[0] = clean.bitmaps[2] = FromSkin(810);
    clean.bitmaps[1] = FromSkin(811);
    clean.x = 320;
    clean.y = 8;
    clean.flags = LBI_CALLER_KEEPS | LBI_PLACED | LBI_DARKEN_BACK;
    const char* titles[] = {"Science Weekly", "The History Hour"};
    for (const char* t : titles) {
        std::vector<Cell> row = {feedPicture,
                                 t,
                                 "Radio Example",
                                 "News and ideas from the lab, every week.",
                                 "Science",
                                 "English",
                                 "2 new episodes",
                                 "",
                                 "$bThe ocean floor",
                                 "",
                                 "",
                                 "",
                                 ""};
        // These six texts fill columns 13 to 18, the inline boxes; the item added after them lands
        // in column 21, the bitmap item.
        for (const char* b : {"Play", "Download", "Options", "$DCopy", "Unsubscribe", "Web page"})
            row.push_back(b);
        row.insert(row.end(), {"", "", &clean});
        f.list->SetItemData(f.list->AddNewItem(), row);
    }
    Shot(f, "listview_podcasts");
    // The rows go first, while the pictures and the item they point to still exist. The fixture
    // was declared before the item and is destroyed after it, so rows left in the list would point
    // to a dead object.
    f.list->DeleteAllItems();
    FreeImage_Unload(feedPicture);
    // Slot 2 is not unloaded, since it holds the same bitmap as slot 0 and would be freed twice.
    FreeImage_Unload(clean.bitmaps[0]);
    FreeImage_Unload(clean.bitmaps[1]);
}
