// The rows of the window's file lists as painted, in both view modes, PC and card side, with and without
// pictures, a row selected: no text is drawn over a picture of its row, a path shows once and wraps at its
// separators. Rows that ADD MEDIA or a drop adds come into view.
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <filesystem>
#include <sstream>

#include "app/MainDlg.h"
#include "app/pages/MediaPages.h"
#include "core/Settings.h"
#include "media/MediaLibrary.h"
#include "skin/Canvas.h"
#include "skin/SkinScrollBar.h"
#include "tests/app/AppWindow.h"
#include "tests/media/CardFixture.h"
#include "tests/support/TestEnv.h"
#include "app/MainDlgIds.h"

using namespace mediatest;
namespace fs = std::filesystem;

namespace {

using zvtest::WaitTill;

FIBITMAP* Solid(int w, int h)
{
    FIBITMAP* b = FreeImage_Allocate(w, h, 24);
    RGBQUAD q{0x40, 0x90, 0xD0, 0};
    FreeImage_FillBackground(b, &q, 0);
    return b;
}

// Gives every other row a picture in column 0 as the page worker does, when column 0 holds pictures.
void GivePictures(skin::CVXListView* l)
{
    auto lock = l->Lock();
    const int type = l->GetColumnType(0);
    for (int r = 0; r < l->GetItemCount(); r += 2) {
        if (type == skin::ITEMTYPE_BITMAP_AUTOFREE) {
            l->SetSubItemPointer(r, 0, Solid(120, 90));
        } else if (type == skin::ITEMTYPE_BITMAP_BMI) {
            auto* item = new skin::CListBitmapItem;
            item->bitmaps[0] = Solid(120, 90);
            item->flags = skin::LBI_UNLOAD_BITMAPS;
            l->SetSubItemPointer(r, 0, item);
        }
    }
}

struct Painted {
    std::vector<skin::RecordingCanvas::Op> pictures, texts;
};

// Paints the list as its own window does (twice: the first pass may measure) and sorts the second pass's
// pictures and texts by the painted row they fall in.
std::vector<Painted> PaintRows(skin::CVXListView* l)
{
    l->RecalcItemHeights();
    skin::RecordingCanvas dc;
    l->PaintIt(dc, 1, 0, 0);
    dc.clear();
    l->PaintIt(dc, 1, 0, 0);
    std::vector<Painted> rows;
    std::vector<skin::Rect> rects;
    for (const skin::Rect& r : l->VisibleRowRects()) {
        rects.push_back(r.offset(-l->x(), -l->y()));
        rows.emplace_back();
    }
    for (const auto& op : dc.ops()) {
        using Kind = skin::RecordingCanvas::Kind;
        const bool picture = op.kind == Kind::Blt || op.kind == Kind::Stretch;
        if (!picture && op.kind != Kind::Text)
            continue;
        for (size_t i = 0; i < rects.size(); ++i)
            if (op.rect.top >= rects[i].top && op.rect.top < rects[i].bottom)
                (picture ? rows[i].pictures : rows[i].texts).push_back(op);
    }
    return rows;
}

std::string Show(const skin::Rect& r)
{
    std::ostringstream s;
    s << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
    return s.str();
}

// A row's path (column 5) shows at most once, and where it is wrapped each line ends after a '/' or a blank,
// or ends the path.
void ExpectPathShownOnceAndWrappedAtSeparators(const Painted& row, const std::string& path, const std::string& what)
{
    std::string all;
    for (const auto& t : row.texts) {
        all += t.text;
        const auto slash = t.text.find('/');
        if (slash == std::string::npos || path.find(t.text.substr(slash)) == std::string::npos)
            continue;
        const std::string piece = t.text.substr(slash);
        const bool endsPath =
            path.size() >= piece.size() && path.compare(path.size() - piece.size(), piece.size(), piece) == 0;
        EXPECT_TRUE(endsPath || piece.back() == '/' || piece.back() == ' ')
            << what << ": \"" << t.text << "\" breaks " << path << " inside a name";
    }
    size_t count = 0;
    for (size_t at = all.find(path); at != std::string::npos; at = all.find(path, at + 1))
        ++count;
    EXPECT_LE(count, 1u) << what << ": " << path << " in \"" << all << "\"";
}

// Every painted row has texts, and none of them lies on a picture of its row; returns the rows with pictures.
int ExpectTextsClearOfPictures(skin::CVXListView* l, const std::string& what)
{
    const auto rows = PaintRows(l);
    EXPECT_FALSE(rows.empty()) << what;
    int withPictures = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        EXPECT_FALSE(rows[r].texts.empty()) << what << " row " << r;
        const std::string path =
            l->GetColumnCount() > 5 ? l->GetSubItemText(static_cast<int>(r), 5).value_or("") : "";
        if (path.find('/') != std::string::npos)
            ExpectPathShownOnceAndWrappedAtSeparators(rows[r], path, what + " row " + std::to_string(r));
        withPictures += rows[r].pictures.empty() ? 0 : 1;
        for (const auto& p : rows[r].pictures)
            for (const auto& t : rows[r].texts) {
                const skin::Rect& a = p.rect;
                const skin::Rect& b = t.rect;
                const bool overlap = a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
                EXPECT_FALSE(overlap) << what << " row " << r << ": \"" << t.text << "\" at " << Show(b)
                                      << " lies on the picture at " << Show(a);
            }
    }
    return withPictures;
}

class ListRowsLook : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Settings.Set(settings::kListDisplayBits, 0);
        root = sys.Card('E');
        for (const char* name : {"clip Wii.avi", "song.mp3", "tune.mp3", "a.jpg", "b.jpg"})
            zvtest::WriteFile(fs::path(root) / name, std::string(2048, 'c'));
        for (const char* name : {"clip.mp4", "holiday.avi", "song.mp3", "tune.mp3", "a.jpg", "b.png"})
            zvtest::WriteFile(pc / kFolder / name, std::string(4096, 'p'));
        win = std::make_unique<zvtest::AppWindow>();
        ASSERT_NO_FATAL_FAILURE(zvtest::OpenCardWindow(*win));
        dlg = win->dlg;
    }
    void TearDown() override
    {
        win.reset();
        g_Settings.Set(settings::kListDisplayBits, 0);
    }
    // A long folder name with blanks, so the paths wrap in the rows.
    static constexpr const char* kFolder = "Summer holiday 2024 by the sea";
    std::string Pc(const char* name) const { return (pc / kFolder / name).string(); }

    // Shows the tab with its PC files added and the card listed.
    void ShowTab(int button, std::vector<std::string> files)
    {
        dlg->OnCommand(button);
        QApplication::processEvents();
        dlg->MediaPages().AddChosenFiles(files);
        dlg->RefreshCardView();
        QApplication::processEvents();
    }

    void Shoot(const std::string& name)
    {
        dlg->grab().save(QString::fromStdString((zvtest::ScreenshotDir() / (name + ".png")).string()));
    }

    // Checks both lists of the tab in this view mode, with pictures and a selected row.
    void CheckPair(skin::CVXListView* pcList, skin::CVXListView* cardList, const std::string& what)
    {
        for (auto [l, side] : {std::pair{pcList, "PC"}, std::pair{cardList, "card"}}) {
            ASSERT_TRUE(WaitTill([&] { return l->GetItemCount() >= 2; })) << what << " " << side;
            GivePictures(l);
            l->SetItemSelected(0, true);
            l->SetItemSelected(1, true);
            ExpectTextsClearOfPictures(l, what + " " + side);
        }
    }

    // Both view modes of the tab's two lists, switched by the view-mode buttons.
    void CheckBothViewModes(skin::CVXListView* pcList, skin::CVXListView* cardList, const std::string& what)
    {
        CheckPair(pcList, cardList, what + " full");
        dlg->OnCommand(1121);
        dlg->OnCommand(1119);
        QApplication::processEvents();
        CheckPair(pcList, cardList, what + " compact");
        Shoot("rows_" + what + "_compact");
        dlg->OnCommand(1121);
        dlg->OnCommand(1119);
        QApplication::processEvents();
        ASSERT_TRUE(WaitTill([&] { return cardList->GetItemCount() >= 2; }));
        GivePictures(pcList);
        GivePictures(cardList);
        pcList->SetItemSelected(0, true);
        cardList->SetItemSelected(0, true);
        Shoot("rows_" + what);
    }

    FakeSystem sys;
    std::string root;
    zvtest::TempDir pc;
    std::unique_ptr<zvtest::AppWindow> win;
    CMainDlg* dlg = nullptr;
};

}  // namespace

TEST_F(ListRowsLook, VideoRowsTextsStandRightOfThePicture)
{
    ShowTab(1017, {Pc("clip.mp4"), Pc("holiday.avi")});
    // The card list needs a second video.
    zvtest::WriteFile(fs::path(root) / "other Wii.avi", std::string(2048, 'c'));
    dlg->RefreshCardView();
    CheckBothViewModes(dlg->List(mainwin::IDC_LIST_VIDEOS_PC), dlg->List(mainwin::IDC_LIST_VIDEOS_CARD), "video");
}

TEST_F(ListRowsLook, MusicRowsTextsStandRightOfThePicture)
{
    ShowTab(1018, {Pc("song.mp3"), Pc("tune.mp3")});
    CheckBothViewModes(dlg->List(mainwin::IDC_LIST_MUSIC_PC), dlg->List(mainwin::IDC_LIST_MUSIC_CARD), "music");
}

// Every song row, PC or card, shows the note picture in its first column, in both view modes.
TEST_F(ListRowsLook, SongRowsOnBothSidesShowTheNote)
{
    ShowTab(1018, {Pc("song.mp3"), Pc("tune.mp3")});
    for (int mode = 0; mode < 2; ++mode) {
        for (auto* l : {dlg->List(mainwin::IDC_LIST_MUSIC_PC), dlg->List(mainwin::IDC_LIST_MUSIC_CARD)}) {
            ASSERT_TRUE(WaitTill([&] { return l->GetItemCount() == 2; }));
            for (int r = 0; r < 2; ++r) {
                const skin::CListBitmapItem* note = l->GetSubItemItem(r, 0);
                EXPECT_TRUE(note && note->bitmaps[0])
                    << l->objectName().toStdString() << " row " << r << " mode " << mode;
            }
        }
        dlg->OnCommand(1121);
        dlg->OnCommand(1119);
        QApplication::processEvents();
    }
}

TEST_F(ListRowsLook, PictureRowsTextsStandRightOfThePicture)
{
    ShowTab(1019, {Pc("a.jpg"), Pc("b.png")});
    CheckBothViewModes(dlg->List(mainwin::IDC_LIST_IMAGES_PC), dlg->List(mainwin::IDC_LIST_IMAGES_CARD), "pictures");
}

// The card saves rows: the backdrop framing the banner, and the banner itself.
TEST_F(ListRowsLook, CardSaveRowsTextsStandRightOfTheBanner)
{
    dlg->OnCommand(1032);
    QApplication::processEvents();
    skin::CVXListView* l = dlg->List(mainwin::IDC_LIST_CARD_SAVES);
    {
        const auto lists = dlg->Media().LockLists();
        dlg->MediaPages().ClearCardSavesList();
        for (int i = 0; i < 2; ++i) {
            const int r = l->AddNewItem();
            l->SetItemData(
                r, {i == 0 ? skin::Cell(Solid(192, 64)) : skin::Cell(std::monostate{}),
                    std::string_view("Game of the year"), std::string_view("RSPE"),
                    std::string_view("01/02/2024 10:00:00"), std::string_view("1.2 Mb"), std::string_view("0")});
        }
    }
    l->SetItemSelected(0, true);
    EXPECT_EQ(ExpectTextsClearOfPictures(l, "card saves"), 2);
    const auto lists = dlg->Media().LockLists();
    dlg->MediaPages().ClearCardSavesList();
}

// Rows that ADD MEDIA or a drop puts into a long list come into view, wherever the list was scrolled.
TEST_F(ListRowsLook, AddedRowsComeIntoView)
{
    std::vector<std::string> many;
    for (int i = 0; i < 12; ++i) {
        const std::string name = (i < 10 ? "a0" : "a") + std::to_string(i) + ".avi";
        zvtest::WriteFile(pc / name, std::string(1024, 'v'));
        many.push_back((pc / name).string());
    }
    ShowTab(1017, many);
    skin::CVXListView* l = dlg->List(mainwin::IDC_LIST_VIDEOS_PC);
    ASSERT_EQ(l->GetItemCount(), 12);
    skin::CSkinScrollBar* bar = l->GetScrollBar();
    auto rowInView = [&](const std::string& name) {
        (void)l->grab();  // paints, measuring the rows and taking a pending scroll
        QApplication::processEvents();
        (void)l->grab();
        const int row = l->FindItem(name, 1, 0);
        const auto rects = l->VisibleRowRects();
        const int i = row - l->GetFirstVisibleRow();
        if (row < 0 || i < 0 || i >= static_cast<int>(rects.size()))
            return false;
        const QRect list = l->geometry();
        const skin::Rect& r = rects[static_cast<size_t>(i)];
        return r.top >= list.top() && r.bottom <= list.bottom();
    };
    ASSERT_TRUE(bar->IsScrollable());

    // ADD MEDIA with the list at its top: the new last row shows.
    bar->SetPos(0);
    ASSERT_FALSE(rowInView("zz last.avi"));
    zvtest::WriteFile(pc / "zz last.avi", std::string(1024, 'v'));
    dlg->MediaPages().AddChosenFiles({(pc / "zz last.avi").string()});
    EXPECT_TRUE(rowInView("zz last.avi"));

    // A drop of two files with the list at its end: the first of the new rows shows.
    bar->SetPos(1u << 20);
    ASSERT_FALSE(rowInView("a00.avi"));
    zvtest::WriteFile(pc / "a00 b.avi", std::string(1024, 'v'));
    zvtest::WriteFile(pc / "a05 b.avi", std::string(1024, 'v'));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString((pc / "a05 b.avi").string())),
                  QUrl::fromLocalFile(QString::fromStdString((pc / "a00 b.avi").string()))});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(l, &enter);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(l, &drop);
    ASSERT_TRUE(WaitTill([&] { return l->GetItemCount() == 15; }, 5000));
    EXPECT_TRUE(rowInView("a00 b.avi"));
    EXPECT_EQ(l->GetFirstVisibleRow(), l->FindItem("a00 b.avi", 1, 0));
}
