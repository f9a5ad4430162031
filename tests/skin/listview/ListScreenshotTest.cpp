// A filled list of each layout of the main window, written to <build>/screenshots/ for review.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <cstdlib>
#include <vector>

#include "skin/Bitmaps.h"
#include "tests/skin/listview/ListViewTestUtil.h"
#include "tests/support/TestEnv.h"

using namespace skin;
using namespace listtest;

namespace {

// A picture with a diagonal gradient, standing in for a thumbnail.
FIBITMAP* Thumb(int w, int h, unsigned from, unsigned to)
{
    // The caller owns the returned bitmap. The tests hand it to a cell or a CListBitmapItem, or
    // unload it themselves.
    FIBITMAP* b = FreeImage_Allocate(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Blends one colour channel along the diagonal, multiplying before dividing so the
            // integer division keeps its steps. With 0x3060C0 to 0xF0D080 at 96 x 72, red starts
            // at 48 and ends at 48 + 192 * 166 / 168 = 237, just short of 240. The signed
            // arithmetic lets a channel fall as well, as blue does here.
            auto mix = [&](int shift) {
                int a = (from >> shift) & 0xFF, c = (to >> shift) & 0xFF;
                return static_cast<BYTE>(a + (c - a) * (x + y) / (w + h));
            };
            // RGBQUAD starts with blue, so shift 0 (the low byte of 0xRRGGBB) comes first.
            RGBQUAD q{mix(0), mix(8), mix(16), 0};
            // FreeImage counts rows from the bottom, so the row is flipped to put y = 0 at the
            // top.
            FreeImage_SetPixelColor(b, x, h - 1 - y, &q);
        }
    return b;
}

// Copies a skin bitmap into a new 32-bit FreeImage bitmap, which the caller must unload.
FIBITMAP* FromSkin(int id)
{
    QImage img = LoadBitmap(id).convertToFormat(QImage::Format_RGB32);
    FIBITMAP* b = FreeImage_Allocate(img.width(), img.height(), 32);
    // The conversion to Format_RGB32 gives 4 bytes a pixel, the same as the 32-bit target, so
    // whole rows can be copied. Only their order is reversed, as FreeImage stores the bottom row
    // first.
    for (int y = 0; y < img.height(); ++y)
        memcpy(FreeImage_GetScanLine(b, img.height() - 1 - y), img.constScanLine(y), img.width() * 4);
    return b;
}

void MainLook(CVXListView* l)
{
    l->SetColours(0xFFFFFF, 0xE5E5E5, 0x412D2D, 0x6E6464, 0x2D2D2D, 0x2D2D2D, 0xFFFFFF, 0xFFFFFF, 0x8C8C8C, 0xB4B4B4,
                  0xA0A0A0, 0x909090, 0xC0C0C0, 0xC0C0C0);
    // List colours are 0x00BBGGRR, the reverse of the order Thumb takes: 0xFFC600 is RGB 00 C6 FF,
    // a light blue.
    l->SetHighlightItem(-1, 0xFFC600);
    l->SetFonts("Arial", 15, 0, 700, "Arial", 15, 0, 400, nullptr, 15, 0, 400, 0);
}

// The picture as the list gets it, for finding it in a screenshot.
QImage ToImage(FIBITMAP* b)
{
    // The result holds its own pixels, so it stays valid after the list or the test has unloaded
    // the bitmap.
    const int w = static_cast<int>(FreeImage_GetWidth(b)), h = static_cast<int>(FreeImage_GetHeight(b));
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            RGBQUAD q;
            FreeImage_GetPixelColor(b, static_cast<unsigned>(x), static_cast<unsigned>(h - 1 - y), &q);
            img.setPixel(x, y, qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue));
        }
    return img;
}

// The tolerance applies to each channel separately and includes its limit: 0x30 matches 0x38 but
// not 0x39.
bool Near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 8 && std::abs(qGreen(a) - qGreen(b)) <= 8 &&
           std::abs(qBlue(a) - qBlue(b)) <= 8;
}

// Where `pic` shows whole and untouched in `area` of the shot; an empty rectangle when nowhere.
QRect FindPicture(const QImage& shot, const QImage& pic, const QRect& area)
{
    // QRect::bottom() and right() are the last pixel inside, hence the + 1: an area from 10 with
    // height 72 ends at 81, and a picture 72 high is still tried at y = 10. The area must lie
    // within the shot, as the pixels are read without a range check here.
    for (int y = area.top(); y + pic.height() <= area.bottom() + 1; ++y)
        for (int x = area.left(); x + pic.width() <= area.right() + 1; ++x) {
            bool all = true;
            // Both loops test the flag, so a position is given up at its first differing pixel.
            for (int py = 0; all && py < pic.height(); ++py)
                for (int px = 0; all && px < pic.width(); ++px)
                    all = Near(shot.pixel(x + px, y + py), pic.pixel(px, py));
            if (all)
                return QRect(x, y, pic.width(), pic.height());
        }
    return {};
}

// Each whole row of the shot shows its picture untouched (no text runs over it) and has text beside it.
void ExpectTextsClearOfPictures(ListFixture& f, const QImage& shot, const std::vector<QImage>& pictures)
{
    // The shot is of the whole dialog, so the list's geometry and the row rectangles are used in
    // dialog coordinates, without subtracting the list's position.
    const QRect listRect = f.list->geometry();
    ASSERT_TRUE(shot.rect().contains(listRect));
    const auto rows = f.list->VisibleRowRects();
    int checked = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int row = f.list->GetFirstVisibleRow() + static_cast<int>(i);
        const QRect r(rows[i].left, rows[i].top, rows[i].right - rows[i].left, rows[i].bottom - rows[i].top);
        // Rows cut off by the list's edge are skipped, since their picture cannot be expected to
        // show whole.
        if (row >= static_cast<int>(pictures.size()) || !listRect.contains(r))
            continue;
        const QImage& pic = pictures[static_cast<std::size_t>(row)];
        if (r.height() < pic.height())
            continue;
        // The extra 30 pixels of width let the picture start anywhere from 0 to 30 pixels into the
        // row, which leaves room for borders and margins.
        const QRect at = FindPicture(shot, pic, QRect(r.left(), r.top(), pic.width() + 30, r.height()));
        // A failed ASSERT leaves only this function, so Shot still goes on to save the image for
        // inspection.
        ASSERT_FALSE(at.isEmpty()) << "row " << row << ": its picture is covered or missing";
        // Text ink: pixels right of the picture far from the row's fill (its colour at the row's right end).
        const QRgb fill = shot.pixel(r.right() - 2, r.top() + 2);
        int ink = 0;
        // The scan starts two pixels past at.right(), the picture's last column, so one column
        // beside the picture is left out.
        for (int y = r.top(); y < r.bottom(); ++y)
            for (int x = at.right() + 2; x < r.right(); ++x) {
                const QRgb c = shot.pixel(x, y);
                // The sum is compared with 120 before it is added, so each pixel counts as 0 or 1.
                // On white, text of 2D2D2D differs by 3 * 210 = 630 and counts, while a shade of
                // E5E5E5 differs by 3 * 26 = 78 and does not.
                ink += std::abs(qRed(c) - qRed(fill)) + std::abs(qGreen(c) - qGreen(fill)) +
                           std::abs(qBlue(c) - qBlue(fill)) >
                       120;
            }
        EXPECT_GT(ink, 40) << "row " << row << ": no text beside its picture";
        ++checked;
    }
    // Without this, a list whose rows were all skipped would pass with nothing compared.
    EXPECT_GT(checked, 0);
}

// Paints the list, checks its rows against their pictures and writes the shot.
void Shot(ListFixture& f, const std::string& name, const std::vector<QImage>& pictures)
{
    // Painting measures the rows, and a row whose height changes is laid out again, so the second
    // paint shows the final heights before the grab.
    f.list->RecalcItemHeights();
    f.Paint();
    f.Paint();
    QImage img = f.dlg.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ExpectTextsClearOfPictures(f, img, pictures);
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
    // Types, titles and the cells of a row go by the same column index, here 11 of each. A column
    // added to one has to be added to the others at the same place.
    f.list->SetListTypes({ITEMTYPE_BITMAP_AUTOFREE, ITEMTYPE_STATE_TEXT, ITEMTYPE_PLAIN_TEXT, ITEMTYPE_TEXT,
                          ITEMTYPE_TEXT, ITEMTYPE_TEXT, ITEMTYPE_HIDDEN_VALUE, ITEMTYPE_TEXT, ITEMTYPE_TEXT,
                          ITEMTYPE_TEXT, ITEMTYPE_HIDDEN_VALUE});
    f.list->SetColumnTitles(
        {"", "Save Name:", "", "Size:", "Date:", "Path:", "", "Duration:", "Video:", "Audio:", ""});
    const char* names[] = {"Holiday 2007.avi", "Birthday party.mpg", "Skate park.vob", "Garden.mov"};
    std::vector<QImage> pictures;
    for (int i = 0; i < 4; ++i) {
        std::string path = std::string("/home/anna/Videos/") + names[i];
        // Each row's picture starts 16 higher in every channel, twice the tolerance of Near, so
        // one row's picture cannot pass for another's. The last row starts at 0x6090F0, still
        // without a carry between channels.
        FIBITMAP* thumb = Thumb(96, 72, 0x3060C0 + i * 0x101010, 0xF0D080);
        // The comparison copy is taken before the cell gets the bitmap, because an AUTOFREE cell
        // unloads it when released.
        pictures.push_back(ToImage(thumb));
        f.list->SetItemData(
            f.list->AddNewItem(),
            {thumb, names[i], "", "24.51 Mb", "12/05/2007 14:22:01", std::string_view(path), std::intptr_t(0),
             i == 2 ? "Not currently available for VOB files" : "00:03:12", "Unknown", "Unknown", std::intptr_t(0)});
    }
    // A selected row has another fill; the text check still works because it samples the fill from
    // each row.
    f.list->SetItemSelected(1, true);
    Shot(f, "listview_videos", pictures);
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
    std::vector<QImage> pictures;
    for (int i = 0; i < 3; ++i) {
        auto* note = new CListBitmapItem;
        note->bitmaps[0] = Thumb(96, 72, 0x202020, 0x8080FF);
        pictures.push_back(ToImage(note->bitmaps[0]));
        // The colour key makes pure red see-through. This gradient has none (red stays at or below
        // 0x80), so the picture can still be matched whole. The second flag leaves unloading the
        // bitmap to the list.
        note->flags = LBI_RED_TRANSPARENT | LBI_UNLOAD_BITMAPS;
        std::string path = std::string("/home/anna/Music/") + names[i];
        f.list->SetItemData(f.list->AddNewItem(), {note, names[i], "", "4.20 Mb", "01/03/2007 09:15:00",
                                                   std::string_view(path), std::intptr_t(0)});
    }
    Shot(f, "listview_music", pictures);
}

TEST(ListScreenshots, PicturesLayout)
{
    ListFixture f(2, true, QSize(400, 290));
    MainLook(f.list);
    // The minimum is below the picture's 30 pixels, so the rows depend on being measured: one left
    // at 24 would be skipped by the check.
    f.list->SetMinItemHeight(24);
    f.list->SetImageArea(0, 0, 40, 30, 0);
    f.list->SetListTypes({ITEMTYPE_BITMAP_BMI, ITEMTYPE_STATE_TEXT, ITEMTYPE_PLAIN_TEXT, ITEMTYPE_TEXT,
                          ITEMTYPE_HIDDEN_TEXT, ITEMTYPE_HIDDEN_TEXT, ITEMTYPE_HIDDEN_VALUE});
    f.list->SetColumnTitles({"", "", "Info:", "Size:", "", "", ""});
    std::vector<QImage> pictures;
    for (int i = 0; i < 7; ++i) {
        auto* pic = new CListBitmapItem;
        // Only red changes, by 15 a row, which is still more than Near allows; the seventh row
        // reaches 0x20 + 90 = 0x7A.
        pic->bitmaps[0] = Thumb(40, 30, 0x20A040 + i * 0x0F0000, 0xFFFFFF);
        pictures.push_back(ToImage(pic->bitmaps[0]));
        pic->flags = LBI_UNLOAD_BITMAPS;
        std::string name = "IMG_00" + std::to_string(40 + i) + ".jpg";
        std::string info = "1.2" + std::to_string(i) + " Mb    /home/anna/Pictures/" + name;
        f.list->SetItemData(f.list->AddNewItem(),
                            {pic, std::string_view(name), "", std::string_view(info), "", "", std::intptr_t(0)});
    }
    f.list->SetItemSelected(2, true);
    f.list->SetItemSelected(3, true);
    Shot(f, "listview_pictures", pictures);
}

TEST(ListScreenshots, SavesLayout)
{
    ListFixture f(1, true, QSize(420, 290));
    MainLook(f.list);
    f.list->SetRatingBitmaps(437, 438);
    // The first format is for several votes, the second for exactly one. A rating cell holds the
    // percentage and the vote count separated by a space, so "92 1" reads "92% (1 vote)".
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
    std::vector<QImage> pictures;
    for (const auto& s : saves) {
        FIBITMAP* thumb = Thumb(64, 48, 0xC04030, 0x30C0F0);
        pictures.push_back(ToImage(thumb));
        f.list->SetItemData(f.list->AddNewItem(),
                            {thumb, s.name, "Unlocks every course.", "Wii Sports (USA)", "RSPE", "anna",
                             "12/05/2007 14:22:01", s.rating, "", "", std::intptr_t(0), std::intptr_t(0)});
    }
    // This row is highlighted without being selected, unlike the rows marked in the videos and
    // pictures tests.
    f.list->SetHighlightItem(1, 0xFFC600);
    Shot(f, "listview_saves", pictures);
}

TEST(ListScreenshots, PodcastsLayout)
{
    ListFixture f(3, true, QSize(390, 290));
    MainLook(f.list);
    f.list->SetBoxCellStyle(100, 17, 2, 0, "Arial", 12, 0, 700);
    f.list->SetImageArea(0, 0, 60, 60, 0);
    f.list->SetHotCellBackground(2, 30);
    f.list->SetMarkupColours(0xFF6060, 0x60FF60, 0x6060FF);
    // These 13 types, the six boxes and the three added after them make 22 columns, matched by the
    // cells built for each row below. The titles stop after the ninth column.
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
    // The rows store the address of this local item, so they must be deleted before it goes out of
    // scope; the fixture, declared earlier, is destroyed after it.
    CListBitmapItem clean;
    // Slots 0 and 2 share one bitmap, which is why only slots 0 and 1 are unloaded at the end.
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
        // The "$D" prefix draws the box dimmed and is not part of its text; such a box is not a
        // hot cell.
        for (const char* b : {"Play", "Download", "Options", "$DCopy", "Unsubscribe", "Web page"})
            row.push_back(b);
        row.insert(row.end(), {"", "", &clean});
        f.list->SetItemData(f.list->AddNewItem(), row);
    }
    // Both rows show the same feed picture, so it is passed once for each row.
    Shot(f, "listview_podcasts", {ToImage(feedPicture), ToImage(feedPicture)});
    // The rows go first, because their cells still point to the feed picture and the item whose
    // bitmaps are unloaded next.
    f.list->DeleteAllItems();
    FreeImage_Unload(feedPicture);
    FreeImage_Unload(clean.bitmaps[0]);
    FreeImage_Unload(clean.bitmaps[1]);
}
