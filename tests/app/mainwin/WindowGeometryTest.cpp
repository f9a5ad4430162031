// The real window's pages as laid out and painted, normal and maximised: visible controls do not overlap,
// every text the window or a control draws has its room (measured in the real fonts), is not cut by a clip
// or a control, does not lie on another text, and is the same wherever both the window and the control draw
// it. The tab strip spans the window. Screenshots of every page, normal and maximised, and of the CD page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "app/MainDlg.h"
#include "app/pages/MediaPages.h"
#include "app/pages/VideoPanel.h"
#include "core/Settings.h"
#include "media/Tabs.h"
#include "skin/Canvas.h"
#include "skin/SkinButton.h"
#include "skin/SkinScrollBar.h"
#include "tests/app/AppWindow.h"
#include "tests/media/CardFixture.h"
#include "tests/support/TestEnv.h"
#include "app/MainDlgIds.h"

using namespace mediatest;
using Op = skin::RecordingCanvas::Op;
using Kind = skin::RecordingCanvas::Kind;

namespace {

struct Page {
    int button;
    const char* name;
};
const Page kPages[] = {{1208, "rip_dvd"},  {1017, "video"},     {1207, "rip_cd"},
                       {1018, "audio"},    {1019, "images"},    {1184, "podcasts"},
                       {1033, "saves_pc"}, {1032, "saves_wii"}, {1029, "saves_web"}};

// Controls meant to lie on another: a list's own scroll bar sits on the list's right edge.
bool MeantToOverlap(CMainDlg& dlg, QWidget* a, QWidget* b)
{
    for (skin::CVXListView* l : dlg.AllLists()) {
        QWidget* bar = l->GetScrollBar();
        if ((a == l && b == bar) || (a == bar && b == l))
            return true;
    }
    return false;
}

std::string Show(const skin::Rect& r)
{
    std::ostringstream s;
    s << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
    return s.str();
}
std::string Show(const QRect& r) { return Show(skin::Rect::fromQRect(r)); }

bool Overlap(const skin::Rect& a, const skin::Rect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
bool Inside(const skin::Rect& inner, const skin::Rect& outer)
{
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}
bool Same(const Op& a, const Op& b) { return a.text == b.text && a.rect == b.rect && a.font == b.font; }

// A text as drawn, with the clip in force when it was drawn.
struct Text {
    Op op;
    std::optional<skin::Rect> clip;
    std::string by;  // "window" or the control's id
};

// Where a text's glyphs are, from the top of its line: what a person sees of it.
skin::Rect InkRect(const Op& op)
{
    const QFontMetrics fm(op.font);
    const QRect ink = fm.boundingRect(QString::fromUtf8(op.text.c_str()));
    const int baseline = op.rect.top + fm.ascent();
    return {op.rect.left + ink.left(), baseline + ink.top(), op.rect.left + ink.right() + 1,
            baseline + ink.bottom() + 1};
}

// The texts of a recording, each at its ink, moved by `offset`.
std::vector<Text> TextsOf(const skin::RecordingCanvas& dc, const std::string& by, QPoint offset = {})
{
    std::vector<Text> out;
    std::optional<skin::Rect> clip;
    for (Op op : dc.ops()) {
        op.rect = op.rect.offset(offset.x(), offset.y());
        if (op.kind == Kind::Clip) {
            clip = op.rect;
        } else if (op.kind == Kind::Unclip) {
            clip.reset();
        } else if (op.kind == Kind::Text && op.text.find_first_not_of(' ') != std::string::npos) {
            op.rect = InkRect(op);
            out.push_back({op, clip, by});
        }
    }
    return out;
}

// What a control shows: a button its face, others their window.
QRect Area(QWidget* w)
{
    auto* b = qobject_cast<skin::CSkinButton*>(w);
    return b ? b->FaceRect() : w->geometry();
}

class WindowGeometry : public ::testing::Test {
protected:
    void SetUp() override
    {
        sys.Card('E');
        g_Settings.Set(settings::kMp3Folder, "/home/someone/Music/Ripped from my own CDs");
        win = std::make_unique<zvtest::AppWindow>();
        ASSERT_NO_FATAL_FAILURE(zvtest::OpenCardWindow(*win));
        dlg = win->dlg;
    }
    void TearDown() override { win.reset(); }

    std::vector<QWidget*> Visible() const
    {
        std::vector<QWidget*> out;
        for (QObject* o : dlg->children())
            if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow() && w->isVisible())
                out.push_back(w);
        return out;
    }

    static std::string Name(QWidget* w) { return std::to_string(skin::CtrlId(w)); }

    void ExpectNoOverlappingControls(const std::string& what)
    {
        const auto shown = Visible();
        for (size_t i = 0; i < shown.size(); ++i)
            for (size_t j = 0; j < i; ++j)
                if (Area(shown[i]).intersects(Area(shown[j])) && !MeantToOverlap(*dlg, shown[i], shown[j]))
                    ADD_FAILURE() << what << ": " << Name(shown[i]) << " " << Show(Area(shown[i])) << " overlaps "
                                  << Name(shown[j]) << " " << Show(Area(shown[j]));
    }

    // Everything the window and its buttons and sliders write, each in the window's coordinates.
    void ExpectTextsHaveTheirRoom(const std::string& what)
    {
        skin::RecordingCanvas window;
        dlg->PaintContent(window);
        const std::vector<Text> drawnByWindow = TextsOf(window, "window");
        std::vector<Text> all = drawnByWindow;
        const skin::Rect dialog{0, 0, dlg->width(), dlg->height()};
        const auto shown = Visible();
        for (QWidget* w : shown) {
            skin::RecordingCanvas own;
            if (auto* b = qobject_cast<skin::CSkinButton*>(w))
                b->DrawButton(own, true);
            else if (auto* bar = qobject_cast<skin::CSkinScrollBar*>(w))
                bar->DrawScrollBar(own, true);
            else
                continue;
            const skin::Rect area = skin::Rect::fromQRect(Area(w));
            for (const Text& t : TextsOf(own, Name(w), w->pos())) {
                all.push_back(t);
                if (Inside(t.op.rect, area))
                    continue;
                // Reaching outside its control, it shows only where the window draws it too, the same way.
                const bool alsoByWindow = std::any_of(drawnByWindow.begin(), drawnByWindow.end(),
                                                      [&](const Text& d) { return Same(d.op, t.op); });
                EXPECT_TRUE(alsoByWindow) << what << ": \"" << t.op.text << "\" of " << t.by << " at "
                                          << Show(t.op.rect) << " is cut at its control " << Show(area);
            }
        }
        const skin::Rect cdBox = dlg->CdOptionsRect();
        const bool cdPage = dlg->CurrentTab() == media::kTabCd;
        for (size_t i = 0; i < all.size(); ++i) {
            const Text& t = all[i];
            const std::string at = what + ": \"" + t.op.text + "\" (" + t.by + ") at " + Show(t.op.rect);
            EXPECT_TRUE(Inside(t.op.rect, dialog)) << at << " leaves the window";
            if (t.clip) {
                EXPECT_TRUE(Inside(t.op.rect, *t.clip)) << at << " is cut by its clip " << Show(*t.clip);
            }
            if (cdPage) {
                EXPECT_TRUE(Inside(t.op.rect, cdBox) || !Overlap(t.op.rect, cdBox))
                    << at << " crosses the option box " << Show(cdBox);
            }
            // A text of the window lies on no control, unless it is that control's own text drawn the same.
            if (t.by == "window")
                for (QWidget* w : shown) {
                    if (!Overlap(t.op.rect, skin::Rect::fromQRect(Area(w))))
                        continue;
                    const bool ownText = std::any_of(
                        all.begin(), all.end(), [&](const Text& o) { return o.by == Name(w) && Same(o.op, t.op); });
                    EXPECT_TRUE(ownText) << at << " lies under control " << Name(w) << " " << Show(Area(w));
                }
            for (size_t j = 0; j < i; ++j) {
                const Text& u = all[j];
                if (Overlap(t.op.rect, u.op.rect) && !Same(t.op, u.op))
                    ADD_FAILURE() << at << " lies on \"" << u.op.text << "\" (" << u.by << ") at " << Show(u.op.rect);
            }
        }
    }

    // The strip behind the tabs: its accent line runs from the first tab to the right end.
    void ExpectTabStripSpansTheWindow(const QImage& shot, const std::string& what)
    {
        const QRect first = dlg->Item(1208)->geometry();
        const int y = first.top() + first.height() - 1;
        int gaps = 0;
        for (int x = first.left(); x < dlg->width() - 24; ++x) {
            const QRgb c = shot.pixel(x, y);
            gaps += (qBlue(c) > 0xC0 && qRed(c) < 0x70) ? 0 : 1;
        }
        EXPECT_EQ(gaps, 0) << what << ": the strip's line is missing on " << gaps << " columns of row " << y;
    }

    void CheckPage(const Page& p, const std::string& size)
    {
        dlg->OnCommand(p.button);
        QApplication::processEvents();
        const std::string what = std::string(p.name) + " " + size;
        ExpectNoOverlappingControls(what);
        ExpectTextsHaveTheirRoom(what);
        const QImage shot = dlg->grab().toImage();
        ExpectTabStripSpansTheWindow(shot, what);
        const std::string file = "page_" + std::string(p.name) + "_" + size + ".png";
        shot.save(QString::fromStdString((zvtest::ScreenshotDir() / file).string()));
    }

    // Every word of a list's first row is drawn whole on one line: no value is split inside a word
    // ("Unknow" / "n"). Paths may break between their names, so words holding '/' are left out.
    void ExpectListWordsWhole(const std::string& what)
    {
        for (skin::CVXListView* l : dlg->AllLists()) {
            if (!l->isVisible() || l->GetItemCount() == 0)
                continue;
            skin::RecordingCanvas first, dc;
            l->PaintIt(first, 1, 0, 0);
            l->PaintIt(dc, 1, 0, 0);
            std::set<std::string> drawn;
            for (const Op& op : dc.ops())
                if (op.kind == Kind::Text) {
                    std::istringstream words(op.text);
                    for (std::string w; words >> w;)
                        drawn.insert(w);
                }
            for (int col = 0; col < 24; ++col) {
                std::string text = l->GetSubItemText(0, col).value_or("");
                while (text.size() >= 2 && text[0] == '$')
                    text.erase(0, 2);
                std::istringstream words(text);
                for (std::string w; words >> w;) {
                    if (w.find('/') != std::string::npos)
                        continue;
                    EXPECT_TRUE(drawn.count(w)) << what << ": \"" << w << "\" of column " << col << " of list "
                                                << skin::CtrlId(l) << " is not drawn whole";
                }
            }
        }
    }

    FakeSystem sys;
    std::unique_ptr<zvtest::AppWindow> win;
    CMainDlg* dlg = nullptr;
};

}  // namespace

TEST_F(WindowGeometry, EveryPageNormalAndMaximised)
{
    for (const Page& p : kPages)
        CheckPage(p, "normal");
    const QSize normal = dlg->size();
    dlg->OnCommand(1004);
    ASSERT_TRUE(zvtest::WaitTill([&] { return dlg->isMaximized() && dlg->size() != normal; }, 5000));
    QApplication::processEvents();
    EXPECT_EQ(dlg->GetDialogWidth(), dlg->width());
    for (const Page& p : kPages)
        CheckPage(p, "maximised");
}

// The CD page's option panel at every bitrate (its words differ in length) and with a long MP3 folder.
TEST_F(WindowGeometry, CdOptionPanelHoldsItsTextsAtEveryBitrate)
{
    dlg->OnCommand(1207);
    QApplication::processEvents();
    for (int index = 1; index <= 16; ++index) {
        g_Settings.Set(settings::kRipBitrateIndex, index);
        dlg->UpdateBitrateSlider(1);
        ExpectTextsHaveTheirRoom("CD page, bitrate " + std::to_string(index));
    }
    // The panel holds its title, the VBR option, the bitrate slider and the folder button with their texts.
    skin::RecordingCanvas window;
    dlg->PaintContent(window);
    std::string texts;
    for (const Text& t : TextsOf(window, "window"))
        texts += t.op.text + "|";
    for (const char* want : {"Recording Options|", "VBR Encoding (Recommended)|", "Destination:|",
                             "Audio Sample Rate:", "...ic/Ripped from my own CDs|"})
        EXPECT_NE(texts.find(want), std::string::npos) << want << " in " << texts;
    dlg->grab().save(QString::fromStdString((zvtest::ScreenshotDir() / "page_rip_cd_panel.png").string()));
}

// The pictures page's copy-mode texts wrap inside their column.
TEST_F(WindowGeometry, ImageCopyModeTextsWrapInTheirColumn)
{
    dlg->OnCommand(1019);
    for (int mode = 0; mode < 4; ++mode) {
        g_Settings.Set(settings::kImageCopyMode, mode);
        dlg->ShowTabPage();
        ExpectTextsHaveTheirRoom("copy mode " + std::to_string(mode));
    }
}

// With SETTINGS open the lists are narrow: their values keep whole words, and the card gauge shows a text that
// fits (the percentage and then the drive's size drop out) rather than one cut inside a word.
TEST_F(WindowGeometry, NarrowListsAndGaugeKeepWholeWords)
{
    zvtest::TempDir dir;
    zvtest::WriteFile(dir / "holiday.avi", std::string(4096, 'x'));
    media::SetStatedCardSpace('E', 32ull * 1000 * 1000 * 1000, 29ull * 1000 * 1000 * 1000);
    dlg->OnCommand(1017);
    dlg->MediaPages().AddChosenFiles({(dir / "holiday.avi").string()});
    ASSERT_TRUE(zvtest::WaitTill([&] { return dlg->List(mainwin::IDC_LIST_VIDEOS_PC)->GetItemCount() == 1; }, 5000));
    dlg->OnCommand(1058);  // SETTINGS
    QApplication::processEvents();
    ExpectListWordsWhole("video, settings open");
    skin::RecordingCanvas window;
    dlg->PaintContent(window);
    bool gauge = false;
    for (const Text& t : TextsOf(window, "window"))
        if (t.op.text.find("free") != std::string::npos) {
            gauge = true;
            EXPECT_EQ(t.op.text.rfind("...", 0), std::string::npos) << t.op.text;
            EXPECT_TRUE(t.op.text.ends_with("free") || t.op.text.ends_with(")")) << "cut: " << t.op.text;
        }
    EXPECT_TRUE(gauge);
    dlg->grab().save(QString::fromStdString((zvtest::ScreenshotDir() / "page_video_settings_open.png").string()));
}

// Each page of the video settings panel keeps its controls apart: the trim spinners beside their fields, the
// pickers, the pads.
TEST_F(WindowGeometry, VideoPanelPagesKeepTheirControlsApart)
{
    dlg->OnCommand(1017);
    dlg->OnCommand(1058);  // SETTINGS
    for (int page = 0; page < 4; ++page) {
        dlg->OnCommand(1059 + page);
        QApplication::processEvents();
        const std::string what = "video panel page " + std::to_string(page);
        ExpectNoOverlappingControls(what);
        dlg->grab().save(QString::fromStdString(
            (zvtest::ScreenshotDir() / ("page_video_panel" + std::to_string(page) + ".png")).string()));
    }
}

// Opening and closing SETTINGS on the video page places every control at once where a resize to the window's
// present size places it (the view-mode buttons, LIST/BATCH, DELETE and SELECT ALL follow the narrowed card
// list), at the smallest and at a large size, and the next picture shows them there.
TEST_F(WindowGeometry, SettingsPlacesTheControlsAsAResizeDoes)
{
    using Places = std::map<int, QRect>;
    const auto places = [&] {
        Places out;
        for (QWidget* w : Visible())
            out[skin::CtrlId(w)] = w->geometry();
        return out;
    };
    const auto resizeTo = [&](QSize s) {
        dlg->ResizeDialog(s.width(), s.height(), 1, false, true);
        QApplication::processEvents();
    };
    dlg->OnCommand(1017);
    const QSize smallest = dlg->minimumSize();
    for (const QSize size : {smallest, QSize(1400, 980)}) {
        resizeTo(size);
        ASSERT_EQ(dlg->size(), size);
        for (const bool open : {true, false}) {
            const std::string what =
                std::string(open ? "opening" : "closing") + " SETTINGS at " + std::to_string(size.width());
            skin::CSkinButton* settings = dlg->Button(mainwin::IDC_PANEL_MODE);
            QTest::mouseClick(settings, Qt::LeftButton, {}, settings->rect().center());
            QApplication::processEvents();
            ASSERT_EQ(dlg->VideoPanel().IsAdvancedMode(), open) << what;
            const Places shown = places();
            const QImage painted = dlg->grab().toImage();
            resizeTo(size + QSize(60, 40));
            resizeTo(size);
            const Places laidOut = places();
            for (const auto& [id, at] : laidOut) {
                const auto it = shown.find(id);
                if (it == shown.end())
                    ADD_FAILURE() << what << ": " << id << " shows only after a resize";
                else
                    EXPECT_EQ(it->second, at)
                        << what << ": " << id << " at " << Show(it->second) << ", after a resize at " << Show(at);
            }
            EXPECT_EQ(shown.size(), laidOut.size()) << what;
            EXPECT_TRUE(painted == dlg->grab().toImage()) << what << ": the picture differs from a resized one";
        }
    }
}
