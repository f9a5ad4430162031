// Folder groups on the card through the real window (offscreen), as a user reaches them: FOLDER, the card
// lists' right-click menus and their commands, a double click on a group row, UP, a copy into an open group,
// the group rows' pictures and the console's saves folder kept off the media pages. Screenshots of every menu
// and of a group row; a menu whose item text has no room fails.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <array>
#include <deque>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include "app/MainDlg.h"
#include "app/MainDlgServices.h"
#include "app/pages/MediaPages.h"
#include "core/FolderAt.h"
#include "core/Settings.h"
#include "core/TextHelpers.h"
#include "media/MediaHost.h"
#include "media/MediaLibrary.h"
#include "media/RemovableMemory.h"
#include "platform/FdIo.h"
#include "res/strings/StringTable.h"
#include "skin/Canvas.h"
#include "skin/SkinButton.h"
#include "tests/app/AppTestHelpers.h"
#include "tests/app/AppWindow.h"
#include "tests/media/CardFixture.h"
#include "tests/support/TestEnv.h"
#include "app/MainDlgIds.h"

using namespace mainwin;
using namespace mediatest;
using zvtest::ClickRow;
using zvtest::WaitTill;
using zvtest::WriteFile;
namespace fs = std::filesystem;

namespace {

// Answers the next pop-up menus like a user: notes each menu's items, shoots it, checks that each item's text
// has its room on the screen, then clicks the item named by the next choice ("" presses Escape).
class MenuPicker {
public:
    struct Seen {
        std::string name;
        std::vector<std::pair<std::string, int>> items;  // separators as {"-", 0}
    };

    MenuPicker()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Look(); });
        m_timer.start(5);
    }
    std::deque<std::string> choices;
    std::vector<Seen> seen;

private:
    void Look()
    {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible() || menu == m_last)
            return;
        m_last = menu;
        Seen s{menu->objectName().toStdString(), {}};
        const QFontMetrics fm(menu->font());
        const QRect screen = menu->screen()->geometry();
        EXPECT_TRUE(screen.contains(menu->geometry())) << s.name << " leaves the screen";
        QAction* pick = nullptr;
        const std::string choice = choices.empty() ? std::string() : choices.front();
        if (!choices.empty())
            choices.pop_front();
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) {
                s.items.emplace_back("-", 0);
                continue;
            }
            const std::string text = a->text().toStdString();
            s.items.emplace_back(text, a->data().toInt());
            const QRect g = menu->actionGeometry(a);
            EXPECT_TRUE(menu->rect().contains(g)) << s.name << ": \"" << text << "\" is cut by its menu";
            EXPECT_LE(fm.horizontalAdvance(a->text()) + 2 * fm.averageCharWidth(), g.width())
                << s.name << ": \"" << text << "\" has no room in " << g.width() << " pixels";
            if (text == choice)
                pick = a;
        }
        menu->grab().save(QString::fromStdString((zvtest::ScreenshotDir() / (s.name + ".png")).string()));
        seen.push_back(s);
        if (pick) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(pick).center());
        } else {
            EXPECT_TRUE(choice.empty()) << s.name << " has no item \"" << choice << "\"";
            QTest::keyClick(menu, Qt::Key_Escape);
        }
    }

    QTimer m_timer;
    QPointer<QMenu> m_last;
};

// The centre of a painted row (-1: a point below the last row), as a point of the list.
QPoint RowPoint(CMainDlg& dlg, skin::CVXListView* list, int row)
{
    if (row >= 0) {
        const auto at = zvtest::RowCentre(dlg, list, row);
        EXPECT_TRUE(at) << "row " << row << " not painted";
        return at.value_or(QPoint());
    }
    list->grab();
    QApplication::processEvents();
    return {list->width() / 2, list->height() - 6};
}

int RowNamed(skin::CVXListView* list, const std::string& name)
{
    for (int r = 0; r < list->GetItemCount(); ++r)
        if (list->GetSubItemText(r, 1).value_or("") == name)
            return r;
    return -1;
}

std::vector<std::string> Names(skin::CVXListView* list)
{
    std::vector<std::string> out;
    for (int r = 0; r < list->GetItemCount(); ++r)
        out.push_back(list->GetSubItemText(r, 1).value_or(""));
    return out;
}

using Items = std::vector<std::pair<std::string, int>>;

class CardGroups : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = sys.Card('E');
        for (const char* f : {"a.mp3", "Party/d.mp3", "Party/2008/c.mp3", "p.jpg", "Trips/q.jpg",
                              "private/wii/title/00010000/data.bin"})
            WriteFile(fs::path(root) / f, "x");
        fs::create_directories(fs::path(root) / "Empty");
        // Compact rows leave room below the last row.
        g_Settings.Set(settings::kListDisplayBits, 0x30);
        win = std::make_unique<zvtest::AppWindow>();
        ASSERT_NO_FATAL_FAILURE(zvtest::OpenCardWindow(*win));
        dlg = win->dlg;
        ui = &win->ui;
    }
    void TearDown() override { win.reset(); }

    void Tab(int button)
    {
        dlg->OnCommand(button);
        QApplication::processEvents();
    }
    skin::CVXListView* Card() const
    {
        return dlg->CurrentTab() == 1 ? dlg->List(IDC_LIST_MUSIC_CARD) : dlg->List(IDC_LIST_IMAGES_CARD);
    }
    // A right press on a row (-1: below the rows); returns once the menu and its command are done.
    void RightClick(int row, const std::string& choice)
    {
        picker.choices.push_back(choice);
        const size_t before = picker.seen.size();
        QTest::mouseClick(Card(), Qt::RightButton, {}, RowPoint(*dlg, Card(), row));
        QApplication::processEvents();
        ASSERT_EQ(picker.seen.size(), before + 1) << "no menu showed";
    }
    void RightClickRow(const std::string& name, const std::string& choice)
    {
        const int row = RowNamed(Card(), name);
        ASSERT_GE(row, 0) << name << " is not listed";
        RightClick(row, choice);
    }
    void DoubleClick(const std::string& name)
    {
        const int row = RowNamed(Card(), name);
        ASSERT_GE(row, 0) << name << " is not listed";
        zvtest::DoubleClickRow(*dlg, Card(), row);
        QApplication::processEvents();
    }
    void Press(int id)
    {
        dlg->UpdateButtons();
        QApplication::processEvents();
        skin::CSkinButton* b = dlg->Button(id);
        ASSERT_TRUE(b->isVisible() && b->isEnabled()) << id;
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        QApplication::processEvents();
    }
    std::string Group() const { return dlg->Services().Library().CurrentGroup(); }
    const MenuPicker::Seen& LastMenu() const { return picker.seen.back(); }

    FakeSystem sys;
    zvtest::TempDir pc;
    std::string root;
    std::unique_ptr<zvtest::AppWindow> win;
    CMainDlg* dlg = nullptr;
    zvtest::BoxAnswerer* ui = nullptr;
    MenuPicker picker;
};

}  // namespace

TEST_F(CardGroups, EachRowAndLevelGetsItsMenuAndTheMenuOpensAndLeavesGroups)
{
    Tab(IDC_TAB_IMAGES);
    ASSERT_EQ(Names(Card()), (std::vector<std::string>{"Empty", "Party", "Trips", "p.jpg"}))
        << "groups first; the console's saves folder is not a group";

    const Items group{{"Open", 32779}, {"Rename", 32776}, {"Delete", 32777}, {"-", 0}, {"New Group Folder", 32778}};
    const Items fileTop{{"Rename", 32776}, {"Delete", 32777}, {"-", 0}, {"New Group Folder", 32778}};
    const Items fileInGroup{{"Rename", 32776}, {"Delete", 32777}, {"-", 0}, {"Up a level", 32781}};

    RightClickRow("p.jpg", "");
    EXPECT_EQ(LastMenu().name, "cardMenu599");
    EXPECT_EQ(LastMenu().items, fileTop);
    RightClick(-1, "");
    EXPECT_EQ(LastMenu().name, "cardMenu601");
    EXPECT_EQ(LastMenu().items, (Items{{"New Group Folder", 32778}}));

    RightClickRow("Party", "Open");
    EXPECT_EQ(LastMenu().name, "cardMenu598");
    EXPECT_EQ(LastMenu().items, group);
    EXPECT_EQ(Group(), "Party");
    EXPECT_EQ(Names(Card()), std::vector<std::string>{"2008"}) << "the group's folders and pictures, no songs";

    WriteFile(fs::path(root) / "Party/r.jpg", "x");
    dlg->RefreshCardView();
    RightClickRow("r.jpg", "");
    EXPECT_EQ(LastMenu().name, "cardMenu600");
    EXPECT_EQ(LastMenu().items, fileInGroup);
    RightClick(-1, "Up a level");
    EXPECT_EQ(LastMenu().name, "cardMenu602");
    EXPECT_EQ(LastMenu().items, (Items{{"Up a level", 32781}}));
    EXPECT_EQ(Group(), "");
    EXPECT_EQ(RowNamed(Card(), "Party"), 1);

    // Other pages have no card menu.
    Tab(IDC_TAB_VIDEO);
    const size_t before = picker.seen.size();
    QTest::mouseClick(dlg->List(IDC_LIST_VIDEOS_CARD), Qt::RightButton, {}, QPoint(20, 20));
    QApplication::processEvents();
    EXPECT_EQ(picker.seen.size(), before);
}

TEST_F(CardGroups, DoubleClickOpensAGroupUpLeavesItAndACopyLandsInTheOpenGroup)
{
    WriteFile(pc / "song.mp3", "ID3 song");
    Tab(IDC_TAB_MUSIC);
    dlg->MediaPages().AddChosenFiles({(pc / "song.mp3").string()});
    QApplication::processEvents();

    DoubleClick("a.mp3");
    EXPECT_EQ(Group(), "") << "a file row is no group";
    DoubleClick("Party");
    EXPECT_EQ(Group(), "Party");
    EXPECT_EQ(Names(Card()), (std::vector<std::string>{"2008", "d.mp3"}));
    DoubleClick("2008");
    EXPECT_EQ(Group(), "Party/2008");
    EXPECT_EQ(Names(Card()), (std::vector<std::string>{"c.mp3"}));

    // The copy arrow puts the song into the open group.
    ClickRow(*dlg, dlg->List(IDC_LIST_MUSIC_PC), 0);
    Press(IDC_COPY_TO_CARD);
    ASSERT_TRUE(WaitTill([&] { return !dlg->BusySlot().IsTaken(); }, 30000));
    QApplication::processEvents();
    EXPECT_EQ(zvtest::ReadFile(fs::path(root) / "Party/2008/song.mp3"), "ID3 song");
    EXPECT_FALSE(fs::exists(fs::path(root) / "song.mp3"));
    ASSERT_TRUE(WaitTill([&] { return RowNamed(Card(), "song.mp3") >= 0; }, 5000)) << "the open group is listed";

    Press(IDC_UP_LEVEL);
    EXPECT_EQ(Group(), "Party");
    Press(IDC_UP_LEVEL);
    EXPECT_EQ(Group(), "");
    EXPECT_EQ(Names(Card()), (std::vector<std::string>{"Empty", "Party", "Trips", "a.mp3"}));
    dlg->UpdateButtons();
    EXPECT_FALSE(dlg->Button(IDC_UP_LEVEL)->isEnabled()) << "nothing to leave at the top";
}

// A click on a group row, then the PC row, then the pointer goes to the copy arrow and leaves the card list:
// the copy lands in the clicked group, on both pages. A relisting forgets the click, so the next click on the
// group selects it again rather than letting it go.
TEST_F(CardGroups, ACopyLandsInTheClickedGroupAndARelistingForgetsTheClick)
{
    struct Case {
        int tab, pcList;
        const char* file;
    };
    const Case cases[] = {{IDC_TAB_MUSIC, IDC_LIST_MUSIC_PC, "song.mp3"},
                          {IDC_TAB_IMAGES, IDC_LIST_IMAGES_PC, "pic.jpg"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.tab == IDC_TAB_IMAGES) {
            QImage picture(32, 24, QImage::Format_RGB32);
            picture.fill(Qt::red);
            ASSERT_TRUE(picture.save(QString::fromStdString((pc / c.file).string()), "JPG"));
        } else {
            WriteFile(pc / c.file, "ID3 song");
        }
        Tab(c.tab);
        dlg->MediaPages().AddChosenFiles({(pc / c.file).string()});
        QApplication::processEvents();
        skin::CVXListView* pcList = dlg->List(c.pcList);
        ASSERT_EQ(pcList->GetItemCount(), 1);

        // A new group relists the card: the earlier click on Party is forgotten.
        ClickRow(*dlg, Card(), RowNamed(Card(), "Party"));
        ui->promptAnswers.push_back({1, std::string("Zed ") + c.file});
        Press(IDC_FOLDER_OR_EXECUTE);
        const int party = RowNamed(Card(), "Party");
        ASSERT_GE(party, 0);
        ClickRow(*dlg, Card(), party);
        ASSERT_TRUE(Card()->IsItemSelected(party)) << "the first click after a relisting selects the group";

        ClickRow(*dlg, pcList, 0);
        skin::CSkinButton* copy = dlg->Button(IDC_COPY_TO_CARD);
        QCursor::setPos(copy->mapToGlobal(copy->rect().center()));
        ASSERT_TRUE(WaitTill([&] { return Card()->GetClickedItem() == -1; }, 5000)) << "the pointer left the list";
        Press(IDC_COPY_TO_CARD);
        ASSERT_TRUE(WaitTill([&] { return !dlg->BusySlot().IsTaken(); }, 30000));
        QApplication::processEvents();
        EXPECT_TRUE(fs::exists(fs::path(root) / "Party" / c.file));
        EXPECT_FALSE(fs::exists(fs::path(root) / c.file)) << "not at the card's root";
        const int after = RowNamed(Card(), "Party");
        ASSERT_GE(after, 0);
        EXPECT_TRUE(Card()->IsItemSelected(after)) << "the group stays selected after the copy";
    }
}

TEST_F(CardGroups, FolderAndTheMenuMakeGroupsOnlyFromPlainNames)
{
    Tab(IDC_TAB_MUSIC);
    // FOLDER: the prompt (string 37, 33 characters at most); "&" is taken out, the blanks stay.
    ui->promptAnswers.push_back({1, "Rock & Roll"});
    Press(IDC_FOLDER_OR_EXECUTE);
    ASSERT_EQ(ui->prompts.size(), 1u);
    EXPECT_TRUE(fs::is_directory(fs::path(root) / "Rock  Roll"));
    EXPECT_GE(RowNamed(Card(), "Rock  Roll"), 0);
    EXPECT_EQ(Group(), "") << "a new group is not entered";

    // Names that would leave the folder, or are no names, make nothing.
    const std::string before = zvtest::TreeSnapshot(root);
    for (const char* bad : {"a/b", "..", ".", "x\\y", "c:d", "tab\there"}) {
        ui->promptAnswers.push_back({1, bad});
        Press(IDC_FOLDER_OR_EXECUTE);
    }
    EXPECT_EQ(zvtest::TreeSnapshot(root), before);

    // The menu's New Group Folder inside a group makes it there.
    DoubleClick("Party");
    ui->promptAnswers.push_back({1, "Live"});
    RightClickRow("d.mp3", "");
    RightClick(-1, "");
    EXPECT_EQ(LastMenu().name, "cardMenu602") << "inside a group below the rows: only Up a level";
    RightClickRow("2008", "New Group Folder");
    EXPECT_TRUE(fs::is_directory(fs::path(root) / "Party/Live"));
    EXPECT_GE(RowNamed(Card(), "Live"), 0);
}

TEST_F(CardGroups, RenameAsksAgainOnAClashAndDeleteAsksBeforeAFullGroup)
{
    Tab(IDC_TAB_MUSIC);
    // A case-only rename of a group is a clash (string 44), and so is another group's name; then it is renamed.
    ui->promptAnswers.push_back({1, "PARTY"});
    ui->promptAnswers.push_back({1, "Empty"});
    ui->promptAnswers.push_back({1, "Disco"});
    RightClickRow("Party", "Rename");
    EXPECT_EQ(ui->prompts, (std::vector<std::string>{"Party", "Party", "Party"}));
    ASSERT_EQ(ui->boxes.size(), 2u);
    EXPECT_EQ(ui->boxes[0], res::LoadString(res::IDS_FOLDER_NAME_EXISTS) + "\r\n\r\nPARTY");
    EXPECT_EQ(ui->boxes[1], res::LoadString(res::IDS_FOLDER_NAME_EXISTS) + "\r\n\r\nEmpty");
    EXPECT_TRUE(fs::is_directory(fs::path(root) / "Disco/2008"));
    EXPECT_FALSE(fs::exists(fs::path(root) / "Party"));
    EXPECT_TRUE(fs::is_directory(fs::path(root) / "Empty")) << "a move never replaces a folder";
    EXPECT_GE(RowNamed(Card(), "Disco"), 0);

    // A file: its own name (string 133), a group's name (string 43), then cancelled.
    ui->boxes.clear();
    ui->prompts.clear();
    ui->promptAnswers.push_back({1, "a.mp3"});
    ui->promptAnswers.push_back({1, "disco"});
    ui->promptAnswers.push_back({2, ""});
    RightClickRow("a.mp3", "Rename");
    EXPECT_EQ(ui->boxes, (std::vector<std::string>{res::LoadString(res::IDS_SOURCE_IS_DESTINATION) + "\r\n\r\na.mp3",
                                                   res::LoadString(res::IDS_FILE_NAME_EXISTS) + "\r\n\r\ndisco"}));
    EXPECT_EQ(ui->prompts.size(), 3u);
    EXPECT_TRUE(fs::exists(fs::path(root) / "a.mp3"));
    ui->promptAnswers.push_back({1, "b.mp3"});
    RightClickRow("a.mp3", "Rename");
    EXPECT_TRUE(fs::exists(fs::path(root) / "b.mp3"));
    EXPECT_GE(RowNamed(Card(), "b.mp3"), 0);

    // Delete: an empty group goes without a question; a full one asks (string 56), No keeps it, Yes removes it.
    ui->boxes.clear();
    RightClickRow("Empty", "Delete");
    zvtest::WaitCardDeleteDone(*dlg);
    EXPECT_TRUE(ui->boxes.empty());
    EXPECT_FALSE(fs::exists(fs::path(root) / "Empty"));
    ui->boxAnswers.push_back(platform::IDNO);
    RightClickRow("Disco", "Delete");
    zvtest::WaitCardDeleteDone(*dlg);
    ASSERT_EQ(ui->boxes.size(), 1u);
    EXPECT_EQ(ui->boxes[0], res::LoadString(res::IDS_CONFIRM_DELETE_GROUP) + "\r\n\r\nDisco");
    EXPECT_TRUE(fs::exists(fs::path(root) / "Disco/2008/c.mp3"));
    ui->boxAnswers.push_back(platform::IDYES);
    RightClickRow("Disco", "Delete");
    zvtest::WaitCardDeleteDone(*dlg);
    EXPECT_FALSE(fs::exists(fs::path(root) / "Disco"));
    EXPECT_TRUE(fs::exists(fs::path(root) / "private/wii/title/00010000/data.bin")) << "the saves stay";
    EXPECT_EQ(Names(Card()), (std::vector<std::string>{"Trips", "b.mp3"}));
}

// Both row sizes of both pages, switched with the card list's view-mode button: the group row carries its
// page's three folder pictures, draws one inside its row, and its texts have their room in the row.
TEST_F(CardGroups, GroupRowsShowTheirFolderPictureAndTheirTextsHaveRoom)
{
    struct Case {
        int tab;
        std::array<int, 3> compact, large;
        const char* shot;
    };
    const Case cases[] = {{IDC_TAB_MUSIC, {903, 905, 904}, {653, 652, 657}, "card_group_row_music"},
                          {IDC_TAB_IMAGES, {901, 900, 902}, {648, 647, 646}, "card_group_row_pictures"}};
    for (const Case& c : cases) {
        Tab(c.tab);
        for (const bool compact : {true, false}) {
            const std::string what = std::string(c.shot) + (compact ? "_compact" : "");
            const int row = RowNamed(Card(), "Party");
            ASSERT_GE(row, 0) << what;
            const skin::CListBitmapItem* item = Card()->GetSubItemItem(row, 0);
            ASSERT_NE(item, nullptr) << what;
            for (int i = 0; i < 3; ++i) {
                const int id = (compact ? c.compact : c.large)[static_cast<size_t>(i)];
                EXPECT_NE(CMediaPages::SkinBitmap(id), nullptr) << "picture " << id << " is in the art";
                EXPECT_EQ(item->bitmaps[i], CMediaPages::SkinBitmap(id)) << what << " picture " << i;
            }
            ClickRow(*dlg, Card(), row);

            // Painted twice (the first pass measures the rows), in the real fonts.
            skin::RecordingCanvas dc;
            Card()->PaintIt(dc, 1, 0, 0);
            skin::RecordingCanvas shown;
            Card()->PaintIt(shown, 1, 0, 0);
            const auto rects = Card()->VisibleRowRects();
            // The rows' rectangles are the window's; the list paints in its own.
            const QPoint at = Card()->mapFrom(dlg, QPoint(0, 0));
            const skin::Rect rowRect =
                rects.at(static_cast<size_t>(row - Card()->GetFirstVisibleRow())).offset(at.x(), at.y());
            auto inside = [&](const skin::Rect& r) {
                return r.left >= rowRect.left && r.right <= rowRect.right && r.top >= rowRect.top &&
                       r.bottom <= rowRect.bottom;
            };
            int pictures = 0, texts = 0;
            for (const auto& op : shown.ops()) {
                const bool inRow = op.rect.top >= rowRect.top && op.rect.top < rowRect.bottom;
                if (!inRow)
                    continue;
                if (op.kind == skin::RecordingCanvas::Kind::Blt || op.kind == skin::RecordingCanvas::Kind::Stretch)
                    pictures += inside(op.rect) ? 1 : 0;
                if (op.kind == skin::RecordingCanvas::Kind::Text && !op.text.empty()) {
                    ++texts;
                    EXPECT_TRUE(inside(op.rect)) << what << ": \"" << op.text << "\" is cut by its row";
                }
            }
            EXPECT_GE(pictures, 1) << what << ": no picture drawn in the group row";
            EXPECT_GE(texts, 2) << what << ": the name and the size text";
            dlg->grab().save(QString::fromStdString((zvtest::ScreenshotDir() / (what + ".png")).string()));
            // The other row size, as the user switches it.
            Press(IDC_CARD_VIEW_MODE);
        }
    }
}

// A group row gives its folder's own modification time, as painted in the row (not the start of 1970).
TEST_F(CardGroups, AGroupRowShowsWhenItsFolderWasChanged)
{
    constexpr time_t kChanged = 1199369109;
    const timespec times[2] = {{kChanged, 0}, {kChanged, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (fs::path(root) / "Party").c_str(), times, 0), 0);
    const std::string date = media::CMediaLibrary::FormatDateText(kChanged);
    for (const int tab : {IDC_TAB_MUSIC, IDC_TAB_IMAGES}) {
        Tab(tab);
        Press(IDC_CARD_VIEW_MODE);  // the large rows show the date
        const int row = RowNamed(Card(), "Party");
        ASSERT_GE(row, 0);
        EXPECT_EQ(Card()->GetSubItemText(row, 4).value_or(""), date) << tab;
        skin::RecordingCanvas measure, shown;
        Card()->PaintIt(measure, 1, 0, 0);
        Card()->PaintIt(shown, 1, 0, 0);
        const auto rects = Card()->VisibleRowRects();
        const QPoint at = Card()->mapFrom(dlg, QPoint(0, 0));
        const skin::Rect rowRect =
            rects.at(static_cast<size_t>(row - Card()->GetFirstVisibleRow())).offset(at.x(), at.y());
        std::string painted;
        for (const auto& op : shown.texts())
            if (op.rect.top >= rowRect.top && op.rect.top < rowRect.bottom)
                painted += op.text + "|";
        EXPECT_NE(painted.find(date), std::string::npos) << tab << ": " << painted;
        Press(IDC_CARD_VIEW_MODE);
    }
}

// A name holding '\' is one name on a folder card: its row stands for that entry in every action, never for
// the entry named by the part after the '\'.
TEST_F(CardGroups, BackslashNamesStandForTheirOwnEntries)
{
    for (const char* room : {"Empty", "Trips", "Party"})
        fs::remove_all(fs::path(root) / room);
    WriteFile(fs::path(root) / "x\\b.mp3", "xb");
    WriteFile(fs::path(root) / "b.mp3", "b");
    WriteFile(fs::path(root) / "back\\slash/in.mp3", "in");
    fs::create_directories(fs::path(root) / "slash");
    WriteFile(pc / "song.mp3", "ID3 song");
    Tab(IDC_TAB_MUSIC);
    dlg->MediaPages().AddChosenFiles({(pc / "song.mp3").string()});
    QApplication::processEvents();
    const std::vector<std::string> names = Names(Card());
    EXPECT_EQ(std::count(names.begin(), names.end(), "b.mp3"), 1);
    EXPECT_GE(RowNamed(Card(), "x\\b.mp3"), 0);
    EXPECT_GE(RowNamed(Card(), "back\\slash"), 0);

    ui->promptAnswers.push_back({1, "c.mp3"});
    RightClickRow("x\\b.mp3", "Rename");
    EXPECT_EQ(zvtest::ReadFile(fs::path(root) / "c.mp3"), "xb");
    EXPECT_EQ(zvtest::ReadFile(fs::path(root) / "b.mp3"), "b") << "the file beside it stays";
    EXPECT_FALSE(fs::exists(fs::path(root) / "x\\b.mp3"));

    DoubleClick("back\\slash");
    EXPECT_EQ(Group(), "back\\slash");
    EXPECT_EQ(Names(Card()), std::vector<std::string>{"in.mp3"});
    ClickRow(*dlg, dlg->List(IDC_LIST_MUSIC_PC), 0);
    Press(IDC_COPY_TO_CARD);
    ASSERT_TRUE(WaitTill([&] { return !dlg->BusySlot().IsTaken(); }, 30000));
    QApplication::processEvents();
    EXPECT_EQ(zvtest::ReadFile(fs::path(root) / "back\\slash/song.mp3"), "ID3 song");
    EXPECT_FALSE(fs::exists(fs::path(root) / "slash/song.mp3"));
}

// An open group swapped for a link once listed what the link led to (the system's folders for "/").
TEST_F(CardGroups, AnOpenGroupSwappedForALinkIsLeftForTheCardsRoot)
{
    zvtest::TempDir outside;
    WriteFile(outside / "outside.mp3", "o");
    Tab(IDC_TAB_MUSIC);
    DoubleClick("Party");
    ASSERT_EQ(Group(), "Party");
    fs::remove_all(fs::path(root) / "Party");
    fs::create_directory_symlink(outside.path(), fs::path(root) / "Party");
    dlg->RefreshCardView();
    QApplication::processEvents();
    EXPECT_EQ(Group(), "");
    EXPECT_EQ(RowNamed(Card(), "outside.mp3"), -1);
    EXPECT_GE(RowNamed(Card(), "a.mp3"), 0);
}

// New groups and renames follow one rule, the card's, and a refused name always says why.
TEST_F(CardGroups, RefusedGroupNamesAndRenamesSayWhy)
{
    fs::create_directories(fs::path(root) / std::string(120, 'd') / std::string(120, 'e'));
    Tab(IDC_TAB_MUSIC);
    std::string umlauts;
    for (int i = 0; i < 20; ++i)
        umlauts += "\xC3\xA4";
    const std::string before = zvtest::TreeSnapshot(root);
    struct {
        std::string typed;
        const char* why;
    } cases[] = {
        {"CON", "CON is the name of a device"},
        {"nul", "NUL is the name of a device"},
        {"AUX.txt", "AUX is the name of a device"},
        {"com7", "COM7 is the name of a device"},
        {"...", "it is made of dots and blanks only"},
        {" ", "it is made of dots and blanks only"},
        {"trail.", "it ends with a dot or a blank"},
        {"q\"<>|", "the card cannot store the character \" in a name"},
        {"a*b", "the card cannot store the character * in a name"},
        {umlauts, "none of its characters can be used in a group name"},
        {"&%#", "none of its characters can be used in a group name"},
    };
    for (const auto& c : cases) {
        ui->boxes.clear();
        ui->promptAnswers.push_back({1, c.typed});
        Press(IDC_FOLDER_OR_EXECUTE);
        ASSERT_EQ(ui->boxes.size(), 1u) << c.typed;
        EXPECT_EQ(ui->boxes[0],
                  "The name cannot be used on the memory card: " + std::string(c.why) + ".\r\n\r\n" + c.typed);
    }
    EXPECT_EQ(zvtest::TreeSnapshot(root), before);

    // Nested past the path limit: nothing made, and the user hears why.
    DoubleClick(std::string(120, 'd'));
    DoubleClick(std::string(120, 'e'));
    ui->boxes.clear();
    ui->promptAnswers.push_back({1, std::string(33, 'f')});
    Press(IDC_FOLDER_OR_EXECUTE);
    ASSERT_EQ(ui->boxes.size(), 1u);
    EXPECT_NE(ui->boxes[0].find("longer than 259 characters"), std::string::npos);
    EXPECT_EQ(zvtest::TreeSnapshot(root), before);
    Press(IDC_UP_LEVEL);
    Press(IDC_UP_LEVEL);

    // A rename is held to the same rule and asks again; a non-ASCII name is taken.
    ui->boxes.clear();
    ui->promptAnswers.push_back({1, "CON.mp3"});
    ui->promptAnswers.push_back({1, "trail."});
    ui->promptAnswers.push_back({1, "\xC3\x84rger.mp3"});
    RightClickRow("a.mp3", "Rename");
    EXPECT_EQ(ui->boxes,
              (std::vector<std::string>{
                  "The name cannot be used on the memory card: CON is the name of a device.\r\n\r\nCON.mp3",
                  "The name cannot be used on the memory card: it ends with a dot or a blank.\r\n\r\ntrail.",
              }));
    EXPECT_TRUE(fs::exists(fs::path(root) / "\xC3\x84rger.mp3"));
}

// A group copy of 64 songs killed (SIGKILL) half way leaves its temporaries in the group folder. The next start
// takes the card and removes every one of them, in each folder of the card, before the group row and the card's
// free space are shown; the temporary of a copy still going on in this run stays and is not counted, and a
// user's names that only look alike, or a folder reached through a link, are left alone.
TEST(CardGroupsAfterAKill, TheNextStartLeavesNoTemporaryAndCountsOnlyTheFiles)
{
    FakeSystem sys;
    zvtest::TempDir pc, outside;
    const std::string root = sys.Card('E');
    media::SetStatedCardCapacity('E', kGiB);
    const fs::path party = fs::path(root) / "Party";
    WriteFile(party / "keep.mp3", std::string(3000, 'k'));
    WriteFile(party / ".zv-AbC1234", std::string(100, 'u'));  // a user's file: seven letters
    WriteFile(outside / ".zv-Linked", "not on the card");
    fs::create_directory_symlink(outside.path(), fs::path(root) / "Linked");
    WriteFile(fs::path(root) / "private/wii/title/00010000/.zv-Q1w2E3", std::string(500, 's'));
    WriteFile(party / "2008/.zv-Zz9876", std::string(700, 's'));
    // A picture converted onto the card and a video converted onto it, both killed; a user's name alike.
    WriteFile(party / "2008/.zvpic-Ab12Cd.jpg", std::string(600, 'p'));
    WriteFile(fs::path(root) / ".zvpart-Xy12Zz.avi", std::string(800, 'v'));
    WriteFile(fs::path(root) / ".zvpic-Ab12Cd.png", "user");
    // A rip onto the card, a picture written there and a save put there, all killed.
    WriteFile(party / "2008/.zvrip-Rr12Ss", std::string(900, 'r'));
    WriteFile(party / ".zvimg.Ii34Jj", std::string(400, 'i'));
    WriteFile(fs::path(root) / "private/wii/title/.zvsave.Ss56Tt", std::string(300, 's'));
    constexpr int kSongs = 64;
    for (int i = 0; i < kSongs; ++i)
        WriteFile(pc / ("song" + std::to_string(i) + ".mp3"),
                  std::string(256 << 10, static_cast<char>('a' + i % 26)));

    {
        media::CRemovableMemory card;
        card.SetDriveSettings(true, 'E');
        card.Poll();
        ASSERT_TRUE(card.IsReady());
        media::CardCopyGroup group;
        ASSERT_TRUE(zvtest::KillDuringStep(
            [&](int k) {
                media::CopyToCardRequest r;
                r.source = (pc / ("song" + std::to_string(k % kSongs) + ".mp3")).string();
                r.target = (party / ("song" + std::to_string(k % kSongs) + ".mp3")).string();
                r.reportProgress = false;
                r.group = &group;
                card.CopyFileToCard(r);
            },
            kSongs / 2, 0));
    }
    ASSERT_GE(zvtest::CountNamesStartingWith(party, ".zv-"), 1 + kSongs / 2) << "the kill left no temporaries";

    // A copy of this run, still writing.
    const UniqueFd partyFd(::open(party.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string running;
    const UniqueFd held(platform::CreateTempAt(partyFd.get(), ".zv-", "", 0644, running));
    ASSERT_TRUE(held);
    ASSERT_EQ(::write(held.get(), std::string(2000, 'r').data(), 2000), 2000);

    g_Settings.Set(settings::kListDisplayBits, 0x30);
    zvtest::AppWindow win;
    ASSERT_NO_FATAL_FAILURE(zvtest::OpenCardWindow(win));
    win->OnCommand(IDC_TAB_MUSIC);
    QApplication::processEvents();

    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(root, fs::directory_options::none))
        if (e.path().filename().string().starts_with(".zv"))
            left.push_back(fs::relative(e.path(), root).string());
    std::vector<std::string> kept{".zvpic-Ab12Cd.png", "Party/.zv-AbC1234", "Party/" + running};
    std::sort(left.begin(), left.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(left, kept);
    EXPECT_TRUE(fs::exists(outside / ".zv-Linked")) << "a link was followed";

    skin::CVXListView* list = win->List(IDC_LIST_MUSIC_CARD);
    const int row = RowNamed(list, "Party");
    ASSERT_GE(row, 0);
    EXPECT_EQ(list->GetSubItemText(row, 3).value_or(""), FormatSize(3100, 0) + " in 2 files");
    // What the gauge shows: the files, and the bytes the running copy has written so far.
    EXPECT_EQ(win->RemovableMemory().GetFreeBytes(), static_cast<int64_t>(kGiB) - 3100 - 4 - 2000);
    win->grab().save(QString::fromStdString((zvtest::ScreenshotDir() / "card_group_after_kill.png").string()));

    zvtest::DoubleClickRow(*win, list, row);
    QApplication::processEvents();
    EXPECT_EQ(Names(list), (std::vector<std::string>{"2008", "keep.mp3"}));
}

namespace {

// What the window paints while the card is read: a paint counts when the window has taken the card as ready
// and its music list has no rows yet. Records the status strip's texts and the list's empty text of each.
class PaintsWhileRead : public QObject {
public:
    PaintsWhileRead(CMainDlg& dlg, skin::CVXListView& list) : m_dlg(dlg), m_list(list)
    {
        dlg.installEventFilter(this);
        list.installEventFilter(this);
    }
    ~PaintsWhileRead() override
    {
        m_dlg.removeEventFilter(this);
        m_list.removeEventFilter(this);
    }
    struct Paint {
        std::vector<std::string> status;
        std::string listText;
    };
    std::vector<Paint> paints;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::Paint || m_dlg.LastCardState() != media::kStateReady || m_list.GetItemCount() != 0)
            return false;
        skin::RecordingCanvas dc;
        m_dlg.PaintStatusAndGauge(dc);
        Paint p;
        for (const auto& op : dc.texts())
            if (!op.text.empty())
                p.status.push_back(op.text);
        p.listText = m_list.EmptyText();
        paints.push_back(p);
        return false;
    }

private:
    CMainDlg& m_dlg;
    skin::CVXListView& m_list;
};

}  // namespace

// A card with thousands of songs in its root, put in while the AUDIO page shows: while the card is read the
// window keeps painting; its card gauge shows the card and the list says the card is being read, never that
// it is missing; then every song is listed.
TEST(BigCardFolder, WhileItIsReadTheWindowPaintsAndNeverTellsTheCardMissing)
{
    FakeSystem sys;
    const std::string root = sys.Card('E');
    // Enough songs that reading them takes longer than the moment a small card is shown in at once.
    constexpr int kSongs = 40000;
    for (int i = 0; i < kSongs; ++i) {
        const std::string song = (fs::path(root) / ("song " + std::to_string(100000 + i) + ".mp3")).string();
        const int fd = ::open(song.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << song;
        ::close(fd);
    }
    ASSERT_TRUE(sys.map->Unregister('E'));  // not put in yet
    g_Settings.Set(settings::kFixedDriveMode, 1);
    g_Settings.Set(settings::kFixedDriveLetter, 'E');
    zvtest::AppWindow win;
    ASSERT_NO_FATAL_FAILURE(win.Open());
    CMainDlg& dlg = *win.dlg;
    ASSERT_TRUE(WaitTill([&] { return dlg.LastCardState() == media::kStateNotFound; }, 15000));
    dlg.OnCommand(IDC_TAB_MUSIC);
    QApplication::processEvents();
    skin::CVXListView& list = *dlg.List(IDC_LIST_MUSIC_CARD);
    ASSERT_EQ(list.EmptyText(), res::LoadString(res::IDS_CARD_NOT_FOUND));

    PaintsWhileRead seen(dlg, list);
    ASSERT_EQ(sys.map->Register('E', platform::DriveKind::Removable, root), platform::RegisterResult::Ok);
    ASSERT_TRUE(WaitTill([&] { return list.GetItemCount() == kSongs; }, 30000)) << list.GetItemCount();

    ASSERT_FALSE(seen.paints.empty()) << "the window did not paint while the card was read";
    for (const auto& p : seen.paints) {
        const std::string strip = testing::PrintToString(p.status);
        EXPECT_NE(strip.find("Drive E"), std::string::npos) << "the card's gauge shows: " << strip;
        EXPECT_EQ(strip.find(res::LoadString(res::IDS_CONNECT_CARD)), std::string::npos) << strip;
        EXPECT_EQ(p.listText, res::LoadString(res::IDS_CARD_FOUND_READING));
    }
    EXPECT_EQ(list.EmptyText(), res::LoadString(res::IDS_NO_ITEMS));
}
