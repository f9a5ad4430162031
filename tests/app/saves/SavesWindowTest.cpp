// The saves tabs on the program as main() starts it (offscreen), with a folder registered as the card, a PC
// saves folder and the online saves service on loopback servers: browsing by section, region and letter,
// downloading to the PC and the card, rating once, uploading and deleting with an account, backing up and
// installing. Screenshots of the three saves pages go to the build folder's screenshots/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "app/MainDlg.h"
#include "app/pages/SavesPage.h"
#include "app/SaveDialogs.h"
#include "res/strings/StringTable.h"
#include "core/Settings.h"
#include "media/MediaLibrary.h"
#include "platform/Paths.h"
#include "saves/OnlineSaves.h"
#include "saves/SaveContainer.h"
#include "skin/Bitmaps.h"
#include "tests/app/AppTestHelpers.h"
#include "tests/app/AppWindow.h"
#include "tests/media/CardFixture.h"
#include "tests/saves/SaveFixtures.h"
#include "tests/servers/SavesServer.h"
#include "tests/support/LockedFileOps.h"
#include "tests/support/TestEnv.h"
#include "app/MainDlgIds.h"

namespace fs = std::filesystem;
using namespace mainwin;
using zvtest::ClickRow;
using zvtest::PressItem;
using zvtest::WaitTill;

namespace {

constexpr const char* kUser = "tester";
constexpr const char* kPassword = "p@ss w%rd&x";

fs::path ConfPath()
{
    return fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString()) /
           "Orvanta" / "Zelvora.conf";
}

std::string Text(skin::CVXListView* l, int row, int col) { return l->GetSubItemText(row, col).value_or(""); }

std::vector<std::string> Column(skin::CVXListView* l, int col)
{
    std::vector<std::string> out;
    for (int i = 0; i < l->GetItemCount(); ++i)
        out.push_back(Text(l, i, col));
    return out;
}

void Shoot(CMainDlg& dlg, const std::string& name)
{
    QApplication::processEvents();
    dlg.grab().save(QString::fromStdString((zvtest::ScreenshotDir() / ("saves_" + name + ".png")).string()));
}

// Answers the next save-details editor or rating dialog that opens: `fill` runs on it, then OK.
template <class Dlg>
void AnswerNext(std::function<void(Dlg&)> fill)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, fill] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<Dlg*>(w); d && d->isVisible()) {
                timer->stop();
                timer->deleteLater();
                fill(*d);
                QTest::mouseClick(d->OkButton(), Qt::LeftButton);
                return;
            }
    });
    timer->start(5);
}

bool Idle(CMainDlg& dlg) { return !dlg.BusySlot().IsTaken(); }

// The list draws picture `id` at the left of its header strip, the rows below it.
void ExpectHeaderPicture(skin::CVXListView* l, int id)
{
    ASSERT_TRUE(l->HasHeaderPicture());
    const QImage pic = skin::LoadBitmap(id).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(pic.isNull());
    QApplication::processEvents();
    const QImage shot = l->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect part(0, 0, std::min(pic.width(), shot.width() - 4), 30);
    EXPECT_EQ(shot.copy(part.translated(2, 1)), pic.copy(part)) << "header picture " << id;
    const auto rows = l->VisibleRowRects();
    if (!rows.empty()) {
        EXPECT_GE(rows.front().top - l->geometry().top(), 32);
    }
}

// The online list shows `level` with `rows` rows, all filled in (a row is added before its cells are set).
bool Shows(CMainDlg& dlg, int level, int rows)
{
    skin::CVXListView* l = dlg.List(IDC_LIST_ONLINE_SAVES);
    if (dlg.SavesPage().BrowseLevel() != level || l->GetItemCount() != rows)
        return false;
    for (int i = 0; i < rows; ++i)
        if (Text(l, i, level == 0 ? 0 : 1).empty())
            return false;
    return true;
}

class SavesWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = sys.Card('E', mediatest::kGiB, mediatest::kGiB / 2);
        savesDir = root + "/private/wii/title";
        fs::create_directories(savesDir);
        pc = sys.Folder("pcsaves");
        g_Settings.Set(settings::kPCSavesFolder, pc);
        g_Settings.Set(settings::kUserName, kUser);
        g_Settings.Set(settings::kPassword, kPassword);
        g_Settings.Set(settings::kRegionFilter, 0);
        g_Settings.Set(settings::kSaveDestinations, 3);
        zvtest::WriteFile(ConfPath(), "[General]\nserver=" + server.Base() + "\n");
        server.ServeSettings();
        server.ServeLetters({{'R', 1}, {'W', 2}, {'3', 1}});
        game.folder = "RSPE";
        game.name = "Wii Sports & more";
        game.titleId = "RSES";
        game.png = server.http.Url("/icons/rspe.png");
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        server.http.Set("/icons/rspe.png", {200, png.toStdString(), "image/png"});
        game.saves = {Save(7, "RSPE", "Bowling", "someone"), Save(8, "RSPE", "Golf", "other")};
        server.ServeGames("/official.asp", {game});
        OnlineGame community;
        community.folder = "COMM";
        community.name = "Community game";
        community.titleId = "RCMP";
        server.ServeGames("/community.asp", {community});
        server.ServeResult("/rate.asp", 1);
        server.ServeResult("/delete.asp", 1);
    }
    void TearDown() override
    {
        win.Close();
        std::error_code ec;
        fs::remove(ConfPath(), ec);
        g_Settings.Set(settings::kPassword, "");
        g_Settings.Set(settings::kPCSavesFolder, "");
    }

    using OnlineGame = zvtest::OnlineGame;
    using OnlineSave = zvtest::OnlineSave;

    OnlineSave Save(int id, const std::string& folder, const std::string& name, const std::string& author)
    {
        const auto dir = savestest::MakeSaveFolder(work.path() / std::to_string(id), folder,
                                                   {{"data.bin", std::string(5000, 'd')}, {"icon0.png", "png"}});
        OnlineSave s;
        s.id = id;
        s.name = name;
        s.author = author;
        s.container = savestest::PackedBytes(dir, work / (std::to_string(id) + ".wii"), "Wii Sports", name);
        return s;
    }

    void Open()
    {
        ASSERT_NO_FATAL_FAILURE(zvtest::OpenCardWindow(win));
        // The window starts with every region shown; the password lives in the session (no keyring here).
        g_Settings.Set(settings::kRegionFilter, 0);
        g_Settings.Set(settings::kPassword, kPassword);
    }
    std::string Boxes() const
    {
        std::string all;
        for (const std::string& b : win.ui.boxes)
            all += "[" + b + "]";
        return all + " status: " + win->GetStatusText();
    }

    // The online tab at the letters of the current section.
    void ShowLetters(int rows)
    {
        PressItem(*win, IDC_TAB_ONLINE_SAVES);
        ASSERT_TRUE(WaitTill([&] { return Shows(*win, 0, rows); }, 20000))
            << win->List(IDC_LIST_ONLINE_SAVES)->GetItemCount();
    }
    void OpenGame()
    {
        ASSERT_NO_FATAL_FAILURE(ShowLetters(3));
        ClickRow(*win, win->List(IDC_LIST_ONLINE_SAVES), 1);  // W
        ASSERT_TRUE(WaitTill([&] { return Shows(*win, 1, 1); }));
        ClickRow(*win, win->List(IDC_LIST_ONLINE_SAVES), 0);
        ASSERT_TRUE(WaitTill([&] { return Shows(*win, 2, 2); }));
    }

    mediatest::FakeSystem sys;
    zvtest::SavesServer server;
    zvtest::TempDir work;
    zvtest::AppWindow win;
    OnlineGame game;
    std::string root, savesDir, pc;
};

}  // namespace

TEST_F(SavesWindow, OnlinePagesBySectionRegionAndLetter)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(ShowLetters(3));
    EXPECT_EQ(Column(win->List(IDC_LIST_ONLINE_SAVES), 0), (std::vector<std::string>{"R (1)", "W (2)", "3  (1)"}));
    EXPECT_FALSE(win->List(IDC_LIST_ONLINE_SAVES)->HasHeaderPicture());
    ASSERT_NO_FATAL_FAILURE(ClickRow(*win, win->List(IDC_LIST_ONLINE_SAVES), 1));
    ASSERT_TRUE(WaitTill([&] { return Shows(*win, 1, 1); }));
    skin::CVXListView* l = win->List(IDC_LIST_ONLINE_SAVES);
    ExpectHeaderPicture(l, 393);
    Shoot(*win, "online_games");
    EXPECT_EQ(Text(l, 0, 1), "Wii Sports   more");
    EXPECT_EQ(Text(l, 0, 3), "Europe");
    // The game's picture arrives from the service and fills column 0.
    ASSERT_TRUE(WaitTill([&] { return l->GetSubItemBitmap(0, 0) != nullptr; }, 15000));
    EXPECT_EQ(Text(l, 0, 2), "RSES");
    ASSERT_NO_FATAL_FAILURE(ClickRow(*win, l, 0));
    ASSERT_TRUE(WaitTill([&] { return Shows(*win, 2, 2); }));
    ExpectHeaderPicture(l, 392);
    Shoot(*win, "online");
    std::vector<std::string> names = Column(l, 1);
    std::sort(names.begin(), names.end());
    const std::string size = saves::SaveSizeText(static_cast<std::int64_t>(game.saves[0].container.size()));
    EXPECT_EQ(names, (std::vector<std::string>{"Bowling  (" + size + ")", "Golf  (" + size + ")"}));
    EXPECT_EQ(Text(l, 0, 3), "Wii Sports   more (EUR)");

    // The letters carry no "rnd"; the games and the saves a rising one.
    const auto letters = server.Targets("/alpha.asp");
    ASSERT_FALSE(letters.empty());
    EXPECT_EQ(letters.back(), "/alpha.asp?quillstone=1&region_id=0");
    const auto games = server.Targets("/official.asp");
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].rfind("/official.asp?region_id=0&az=W&rnd=", 0), 0u) << games[0];
    const auto savesList = server.Targets("/game_RSPE.asp");
    ASSERT_EQ(savesList.size(), 1u);
    const int rndGames = std::stoi(games[0].substr(games[0].rfind('=') + 1));
    const int rndSaves = std::stoi(savesList[0].substr(savesList[0].rfind('=') + 1));
    EXPECT_GT(rndSaves, rndGames);
    EXPECT_EQ(savesList[0].rfind("/game_RSPE.asp?game=RSPE&rnd=", 0), 0u);

    // Back twice: the games, then the letters.
    PressItem(*win, IDC_REMOVE);
    ASSERT_TRUE(WaitTill([&] { return Shows(*win, 1, 1); }));
    PressItem(*win, IDC_REMOVE);
    ASSERT_TRUE(WaitTill([&] { return Shows(*win, 0, 3); }));

    // The community section asks its own letters; a letter missing from this answer keeps the count of the
    // last answer that gave it.
    server.ServeLetters({{'A', 2}, {'W', 5}}, false);
    g_Settings.Set(settings::kRegionFilter, 3);
    PressItem(*win, IDC_SECTION2);
    ASSERT_TRUE(
        WaitTill([&] { return server.Targets("/alpha.asp").size() >= letters.size() + 1 && Shows(*win, 0, 4); }));
    EXPECT_EQ(Column(l, 0), (std::vector<std::string>{"A (2)", "R (1)", "W (5)", "3  (1)"}));
    EXPECT_EQ(server.Targets("/alpha.asp").back(), "/alpha.asp?quillstone=0&region_id=3");
}

TEST_F(SavesWindow, DownloadToThePcAndTheCardAndRefuseAHostileSave)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(OpenGame());
    skin::CVXListView* l = win->List(IDC_LIST_ONLINE_SAVES);
    const int bowling = Text(l, 0, 1).rfind("Bowling", 0) == 0 ? 0 : 1;
    ASSERT_NO_FATAL_FAILURE(ClickRow(*win, l, bowling));
    ASSERT_EQ(win->SavesPage().MarkedRow(), bowling);
    PressItem(*win, IDC_ACTION);
    ASSERT_TRUE(WaitTill([&] { return Idle(*win) && fs::exists(savesDir + "/RSPE/data.bin"); }, 30000));
    EXPECT_EQ(zvtest::ReadFile(savesDir + "/RSPE/data.bin"), std::string(5000, 'd'));
    std::vector<std::string> stored;
    for (const auto& e : fs::directory_iterator(pc))
        stored.push_back(e.path().filename().string());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(zvtest::ReadFile(fs::path(pc) / stored[0]),
              std::string(game.saves[0].container.begin(), game.saves[0].container.end()));
    EXPECT_TRUE(win.ui.boxes.empty()) << win.ui.boxes.front();

    // A save whose folder would leave the card's saves folder: refused, nothing stored anywhere.
    const std::string before = zvtest::TreeSnapshot(root) + zvtest::TreeSnapshot(pc);
    savestest::Crafted evil;
    game.saves[0].container = evil.Folder(u"\\\\..").File(u"\\..\\x", "x").Seal();
    server.ServeGames("/official.asp", {game});
    ASSERT_NO_FATAL_FAILURE(ClickRow(*win, l, bowling));
    if (win->SavesPage().MarkedRow() != bowling) {
        ASSERT_NO_FATAL_FAILURE(ClickRow(*win, l, bowling));
    }
    PressItem(*win, IDC_ACTION);
    ASSERT_TRUE(WaitTill([&] { return Idle(*win) && !win.ui.boxes.empty(); }, 30000));
    EXPECT_NE(win.ui.boxes.back().find("corrupt"), std::string::npos) << win.ui.boxes.back();
    EXPECT_EQ(zvtest::TreeSnapshot(root) + zvtest::TreeSnapshot(pc), before);
}

// The height of the label's ink on a face: the rows with a pixel far from the face at the row's left end.
static int LabelInkHeight(const QImage& face)
{
    int top = -1, bottom = -1;
    for (int y = 3; y < face.height() - 3; ++y) {
        const int ground = qGray(face.pixel(5, y));
        for (int x = 6; x < face.width() - 6; ++x)
            if (std::abs(qGray(face.pixel(x, y)) - ground) > 90) {
                top = top < 0 ? y : top;
                bottom = y;
                break;
            }
    }
    return top < 0 ? 0 : bottom - top + 1;
}

// OFFICIAL, COMMUNITY and MY UPLOADS are lettered in one size.
TEST_F(SavesWindow, SectionButtonsShareOneLetterSize)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(ShowLetters(3));
    Shoot(*win, "online_sections");
    std::vector<int> heights;
    for (const int id : {IDC_SECTION1, IDC_SECTION2, IDC_SECTION3}) {
        ASSERT_TRUE(win->Button(id)->isVisible()) << id;
        heights.push_back(LabelInkHeight(win->grab(win->Button(id)->geometry()).toImage()));
    }
    EXPECT_GT(heights[0], 5);
    EXPECT_EQ(heights, std::vector<int>(3, heights[0]));
}

TEST_F(SavesWindow, RatingIsSentOncePerSave)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(OpenGame());
    skin::CVXListView* l = win->List(IDC_LIST_ONLINE_SAVES);
    const int bowling = Text(l, 0, 1).rfind("Bowling", 0) == 0 ? 0 : 1;
    ASSERT_NO_FATAL_FAILURE(ClickRow(*win, l, bowling));
    AnswerNext<CRatingDlg>([](CRatingDlg& d) { QTest::mouseClick(d.StarButton(4), Qt::LeftButton); });
    PressItem(*win, IDC_SELECT_ALL_PC);
    ASSERT_EQ(server.Targets("/rate.asp"), std::vector<std::string>{"/rate.asp?save_id=7&rating=4"});
    // The list is asked again, the same save marked, and a second vote refused before any request.
    ASSERT_TRUE(WaitTill([&] { return Shows(*win, 2, 2) && server.Targets("/game_RSPE.asp").size() == 2; }));
    const int again = Text(l, 0, 1).rfind("Bowling", 0) == 0 ? 0 : 1;
    ASSERT_NO_FATAL_FAILURE(ClickRow(*win, l, again));
    PressItem(*win, IDC_SELECT_ALL_PC);
    ASSERT_FALSE(win.ui.boxes.empty());
    EXPECT_EQ(win.ui.boxes.back(), "You have already rated this save. Sorry, but you are only allowed one vote.");
    EXPECT_EQ(server.Targets("/rate.asp").size(), 1u);
}

TEST_F(SavesWindow, UploadAndDeleteWithAnAccountKeepThePasswordOutOfSight)
{
    const auto dir = savestest::MakeSaveFolder(work.path() / "up", "RSPE", {{"data.bin", "upload me"}});
    // Made by another author: the upload asks, and on OK the file becomes the user's before it is sent.
    ASSERT_EQ(saves::CWiiSaveFile::PackFolder(dir.string(), pc + "/mine.wii", "Wii Sports", "Strike", "x", "other"),
              0);
    OnlineSave own = Save(21, "RSPE", "Mine", "TESTER");  // the user's name in another case
    OnlineSave foreign = Save(22, "RSPE", "Theirs", "someone");
    server.ServeOwnUploads({own, foreign});
    ASSERT_NO_FATAL_FAILURE(Open());
    PressItem(*win, IDC_TAB_PC_SAVES);
    skin::CVXListView* pcl = win->List(IDC_LIST_PC_SAVES);
    ASSERT_TRUE(
        WaitTill([&] { return pcl->GetItemCount() == 1 && !win->Slot(CMainDlg::WindowJob::PcSaves).IsTaken(); }));
    ASSERT_NO_FATAL_FAILURE(ClickRow(*win, pcl, 0));
    ASSERT_EQ(pcl->GetSelectedCount(), 1);
    win.ui.boxAnswers = {platform::IDOK};
    PressItem(*win, IDC_UPLOAD_OR_REREAD);
    zvtest::RawHttpListener::Captured sent;
    bool got = false;
    ASSERT_TRUE(WaitTill([&] { return got = got || server.upload.Wait(sent, 0); }, 30000)) << Boxes();
    ASSERT_TRUE(WaitTill([&] { return Idle(*win); }, 30000));
    EXPECT_EQ(pcl->GetSelectedCount(), 0);  // the uploaded row is let go
    EXPECT_NE(sent.head.find("user_name=tester"), std::string::npos) << sent.head;
    EXPECT_NE(sent.head.find("p%40ss%20w%25rd%26x"), std::string::npos) << sent.head;
    ASSERT_EQ(win.ui.boxes.size(), 1u);
    EXPECT_NE(win.ui.boxes[0].find("You are not the author of this save"), std::string::npos) << win.ui.boxes[0];
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(pc))
        files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0].filename().string().find("Strike"), std::string::npos) << files[0];
    const std::string file = zvtest::ReadFile(files[0]);
    std::string description, extra, author;
    saves::CWiiSaveFile::SplitTextW(reinterpret_cast<const std::uint8_t*>(file.data()) + saves::kSaveTextOffset,
                                    description, extra, author);
    EXPECT_EQ(author, kUser);
    EXPECT_EQ(description, "Strike");
    EXPECT_NE(sent.body.find(file), std::string::npos);
    EXPECT_EQ(sent.body.size(), file.size() + 238);

    // The own uploads: the save by the user's name in another case is listed, another author's is not.
    PressItem(*win, IDC_TAB_ONLINE_SAVES);
    PressItem(*win, IDC_SECTION3);
    skin::CVXListView* l = win->List(IDC_LIST_ONLINE_SAVES);
    ASSERT_TRUE(WaitTill([&] { return Shows(*win, 2, 1); }, 20000));
    EXPECT_EQ(Text(l, 0, 5), "TESTER");
    EXPECT_EQ(server.Targets("/user.asp").back().rfind("/user.asp?region_id=3&user_name=tester&rnd=", 0), 0u);
    PressItem(*win, IDC_SELECT_ALL_PC);
    PressItem(*win, IDC_REMOVE);
    ASSERT_TRUE(WaitTill([&] { return Idle(*win) && !server.Targets("/delete.asp").empty(); }, 20000));
    EXPECT_EQ(server.Targets("/delete.asp"),
              std::vector<std::string>{"/delete.asp?save_id=21&user_name=tester&user_password=p%40ss%20w%25rd%26x"});
    // The deleted row is let go (it reads "<Deleted>" until the list is asked again).
    bool seen = false, stillSelected = false;
    ASSERT_TRUE(WaitTill(
                    [&] {
                        if (l->GetItemCount() != 1 || Text(l, 0, 1) != "<Deleted>")
                            return false;
                        seen = true;
                        stillSelected = l->IsItemSelected(0);
                        return true;
                    },
                    5000) ||
                server.Targets("/user.asp").size() >= 2);
    EXPECT_FALSE(seen && stillSelected);
    for (const std::string& box : win.ui.boxes)
        EXPECT_EQ(box.find("w%rd"), std::string::npos) << box;
    EXPECT_EQ(win->GetStatusText().find("w%rd"), std::string::npos);
    // The rating request carries no account fields.
    for (const auto& r : server.http.Requests())
        if (r.path == "/rate.asp") {
            EXPECT_EQ(r.target.find("user"), std::string::npos);
        }
}

// The user's way through the three pages: back up the card's save, install one from the PC, download one
// from the service onto the card.
TEST_F(SavesWindow, BackUpInstallAndDownloadThroughTheWindow)
{
    std::string data(70000, 'c');
    std::memcpy(data.data() + 61732, "RSPE", 5);
    savestest::MakeSaveFolder(savesDir, "RSPE", {{"data.bin", data}});
    const auto zelda =
        savestest::MakeSaveFolder(work.path() / "z", "RZDE", {{"data.bin", "zelda"}, {"icon0.png", "z"}});
    ASSERT_EQ(saves::CWiiSaveFile::PackFolder(zelda.string(), pc + "/zelda.wii", "Zelda", "Temple", "", kUser), 0);
    game.saves[0] = Save(7, "RMCE", "Kart", "someone");
    server.ServeGames("/official.asp", {game});
    ASSERT_NO_FATAL_FAILURE(Open());

    // Card saves: back up the one save; the details editor names it.
    PressItem(*win, IDC_TAB_CARD_SAVES);
    skin::CVXListView* card = win->List(IDC_LIST_CARD_SAVES);
    ASSERT_TRUE(WaitTill([&] { return card->GetItemCount() == 1; }, 15000));
    EXPECT_EQ(Text(card, 0, 2), "RSPE");
    Shoot(*win, "card");
    ASSERT_NO_FATAL_FAILURE(ClickRow(*win, card, 0));
    AnswerNext<CEditSaveDlg>([](CEditSaveDlg& d) { d.DescriptionEdit()->setText("Bowling"); });
    PressItem(*win, IDC_REMOVE);
    ASSERT_TRUE(WaitTill([&] { return fs::exists(pc + "/Wii Sports - Bowling (2D2) - RSPE.wii"); }, 15000))
        << Boxes() << zvtest::TreeSnapshot(pc).substr(0, 300);

    // PC saves: both listed; install Zelda onto the card.
    PressItem(*win, IDC_TAB_PC_SAVES);
    skin::CVXListView* pcl = win->List(IDC_LIST_PC_SAVES);
    ASSERT_TRUE(WaitTill(
        [&] { return pcl->GetItemCount() == 2 && !win->Slot(CMainDlg::WindowJob::PcSaves).IsTaken(); }, 15000));
    const int z = Text(pcl, 0, 3) == "Zelda" ? 0 : 1;
    EXPECT_EQ(Text(pcl, 1 - z, 4), "RSPE");
    Shoot(*win, "pc");
    ASSERT_NO_FATAL_FAILURE(ClickRow(*win, pcl, z));
    PressItem(*win, IDC_REMOVE);
    ASSERT_TRUE(WaitTill([&] { return Idle(*win) && fs::exists(savesDir + "/RZDE/data.bin"); }, 15000));
    EXPECT_EQ(zvtest::ReadFile(savesDir + "/RZDE/data.bin"), "zelda");

    // Card saves: DELETE removes the marked save's folder, and only it.
    PressItem(*win, IDC_TAB_CARD_SAVES);
    ASSERT_TRUE(WaitTill([&] { return card->GetItemCount() == 2 && !Text(card, 1, 2).empty(); }, 15000));
    const int rz = Text(card, 0, 2) == "RZDE" ? 0 : 1;
    ASSERT_NO_FATAL_FAILURE(ClickRow(*win, card, rz));
    PressItem(*win, IDC_ACTION);
    ASSERT_TRUE(WaitTill([&] { return !fs::exists(savesDir + "/RZDE"); }, 15000));
    EXPECT_TRUE(fs::exists(savesDir + "/RSPE/data.bin"));

    // Online: download Kart onto the card.
    g_Settings.Set(settings::kSaveDestinations, 1);
    ASSERT_NO_FATAL_FAILURE(OpenGame());
    skin::CVXListView* l = win->List(IDC_LIST_ONLINE_SAVES);
    const int kart = Text(l, 0, 1).rfind("Kart", 0) == 0 ? 0 : 1;
    ASSERT_NO_FATAL_FAILURE(ClickRow(*win, l, kart));
    PressItem(*win, IDC_ACTION);
    ASSERT_TRUE(WaitTill([&] { return Idle(*win) && fs::exists(savesDir + "/RMCE/data.bin"); }, 30000));
    Shoot(*win, "online_downloaded");
    EXPECT_TRUE(win.ui.boxes.empty()) << win.ui.boxes.front();
}

// A double click on a letters row asks page 1 of the letter the row's place stands for (rows 0-25 "a"-"z",
// 26-35 "0"-"9"), whatever the row reads.
TEST_F(SavesWindow, DoubleClickOnALetterRowAsksTheLetterOfItsPlace)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(ShowLetters(3));
    skin::CVXListView* l = win->List(IDC_LIST_ONLINE_SAVES);
    l->grab();
    QApplication::processEvents();
    const auto rects = l->VisibleRowRects();
    ASSERT_GT(rects.size(), 1u);
    const skin::Rect& r = rects[1];
    QTest::mouseDClick(l, Qt::LeftButton, {},
                       l->mapFrom(&*win, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2)));
    ASSERT_TRUE(WaitTill([&] { return Shows(*win, 1, 1); }));
    const auto games = server.Targets("/official.asp");
    ASSERT_FALSE(games.empty());
    EXPECT_NE(games.back().find("&az=b&"), std::string::npos) << games.back();
}

// The mouse's back button does nothing while the online list is being fetched; once it is in, it goes back
// one level.
TEST_F(SavesWindow, BackButtonWaitsForNoOnlineFetch)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(ShowLetters(3));
    ClickRow(*win, win->List(IDC_LIST_ONLINE_SAVES), 1);  // W
    ASSERT_TRUE(WaitTill([&] { return Shows(*win, 1, 1); }));
    zvtest::Route slow(200, "<result>\n</result>\n");
    slow.delayMs = 1500;
    server.http.Set("/game_RSPE.asp", slow);
    ClickRow(*win, win->List(IDC_LIST_ONLINE_SAVES), 0);
    ASSERT_TRUE(WaitTill([&] { return win->SavesPage().IsFetchBusy(); }, 15000));
    auto back = [&] { QTest::mouseClick(&*win, Qt::BackButton, {}, QPoint(win->width() / 2, win->height() - 10)); };
    back();
    EXPECT_TRUE(win->SavesPage().IsFetchBusy()) << "the press neither waited for the fetch nor went back";
    // The saves level comes in empty.
    ASSERT_TRUE(WaitTill(
        [&] {
            QApplication::processEvents();
            return !win->SavesPage().IsFetchBusy() && win->SavesPage().BrowseLevel() == 2 &&
                   win->List(IDC_LIST_ONLINE_SAVES)->EmptyText() == res::LoadString(res::IDS_NO_SAVES_FOR_GAME);
        },
        15000));
    // Now one level back: the games, not the letters.
    back();
    ASSERT_TRUE(WaitTill([&] { return Shows(*win, 1, 1) || win->SavesPage().BrowseLevel() == 0; }));
    EXPECT_EQ(win->SavesPage().BrowseLevel(), 1);
}

// A card save whose game cannot be read is backed up under its folder name: the label on its row is no game.
TEST_F(SavesWindow, CorruptCardSaveIsBackedUpUnderItsFolderName)
{
    savestest::MakeSaveFolder(savesDir, "BADS", {{"junk", "no game here"}});
    ASSERT_NO_FATAL_FAILURE(Open());
    PressItem(*win, IDC_TAB_CARD_SAVES);
    skin::CVXListView* card = win->List(IDC_LIST_CARD_SAVES);
    ASSERT_TRUE(WaitTill([&] { return card->GetItemCount() == 1; }, 15000));
    EXPECT_EQ(Text(card, 0, 1), "This save file is corrupt!");
    ASSERT_NO_FATAL_FAILURE(ClickRow(*win, card, 0));
    std::string shownGame = "(not shown)";
    AnswerNext<CEditSaveDlg>([&](CEditSaveDlg& d) { shownGame = d.GameEdit()->text().toStdString(); });
    PressItem(*win, IDC_REMOVE);
    ASSERT_TRUE(WaitTill([&] { return !fs::is_empty(pc); }, 15000)) << Boxes();
    EXPECT_EQ(shownGame, "");
    const std::string name = fs::directory_iterator(pc)->path().filename().string();
    EXPECT_EQ(name.find("corrupt"), std::string::npos) << name;
    EXPECT_NE(name.find("BADS"), std::string::npos) << name;
}

// A console save exported with a network address that does not start with a zero byte right after its
// game code lists under the code's game.
TEST_F(SavesWindow, CardSaveGameIsNamedByItsFourCodeCharacters)
{
    std::string data(61732 + 112, '\0');
    std::memcpy(data.data() + 61732, "RSPE\x34\xAF\x2C\x12\x34\x56", 10);
    savestest::MakeSaveFolder(savesDir, "RSPE", {{"data.bin", data}});
    ASSERT_NO_FATAL_FAILURE(Open());
    PressItem(*win, IDC_TAB_CARD_SAVES);
    skin::CVXListView* card = win->List(IDC_LIST_CARD_SAVES);
    ASSERT_TRUE(WaitTill([&] { return card->GetItemCount() == 1; }, 15000));
    EXPECT_EQ(Text(card, 0, 1), "Wii Sports");
    EXPECT_EQ(Text(card, 0, 2), "RSPE");
}

// TO SD with two handheld folder saves and a ".wii" selected: the ".wii" goes onto the card, the folder
// saves stay where they are and one message names them.
TEST_F(SavesWindow, ToSdInstallsTheWiiSavesAndTellsOnceOfTheFolderSaves)
{
    for (const std::string id : {"ULUS10041", "ULES00151"}) {
        std::string sfo(5000, '\0');
        std::memcpy(sfo.data() + 1296, id.data(), id.size());
        const std::string title = "Handheld " + id;
        std::memcpy(sfo.data() + 4784, title.data(), title.size());
        savestest::MakeSaveFolder(pc, id, {{"PARAM.SFO", sfo}, {"DATA.BIN", "handheld"}});
    }
    const auto zelda = savestest::MakeSaveFolder(work.path() / "z", "RZDE", {{"data.bin", "zelda"}});
    ASSERT_EQ(saves::CWiiSaveFile::PackFolder(zelda.string(), pc + "/zelda.wii", "Zelda", "Temple", "", kUser), 0);
    ASSERT_NO_FATAL_FAILURE(Open());
    PressItem(*win, IDC_TAB_PC_SAVES);
    skin::CVXListView* pcl = win->List(IDC_LIST_PC_SAVES);
    ASSERT_TRUE(WaitTill(
        [&] { return pcl->GetItemCount() == 3 && !win->Slot(CMainDlg::WindowJob::PcSaves).IsTaken(); }, 15000));
    for (int r = 0; r < 3; ++r)
        ASSERT_NO_FATAL_FAILURE(ClickRow(*win, pcl, r, r == 0 ? Qt::NoModifier : Qt::ControlModifier));
    ASSERT_EQ(pcl->GetSelectedCount(), 3);
    PressItem(*win, IDC_REMOVE);
    ASSERT_TRUE(WaitTill([&] { return Idle(*win) && fs::exists(savesDir + "/RZDE/data.bin"); }, 15000)) << Boxes();
    EXPECT_EQ(mediatest::Listing(savesDir), std::vector<std::string>{"RZDE"});
    ASSERT_EQ(win.ui.boxes.size(), 1u) << Boxes();
    for (const char* id : {"ULUS10041", "ULES00151"})
        EXPECT_NE(win.ui.boxes[0].find(std::string("Handheld ") + id), std::string::npos) << win.ui.boxes[0];
    Shoot(*win, "pc_folder_saves_skipped");
}

// A container over the size a save may have lists as corrupt, and TO SD on it wrote nothing and said nothing.
TEST_F(SavesWindow, ToSdOnASaveTooLargeToReadShowsTheCorruptBox)
{
    const auto zelda = savestest::MakeSaveFolder(work.path() / "z", "RZDE", {{"data.bin", "zelda"}});
    const std::string big = pc + "/big.wii";
    ASSERT_EQ(saves::CWiiSaveFile::PackFolder(zelda.string(), big, "Zelda", "Temple", "", kUser), 0);
    fs::resize_file(big, fs::file_size(big) + (70ull << 20));
    ASSERT_NO_FATAL_FAILURE(Open());
    PressItem(*win, IDC_TAB_PC_SAVES);
    skin::CVXListView* pcl = win->List(IDC_LIST_PC_SAVES);
    ASSERT_TRUE(WaitTill(
        [&] { return pcl->GetItemCount() == 1 && !win->Slot(CMainDlg::WindowJob::PcSaves).IsTaken(); }, 15000));
    ASSERT_EQ(Text(pcl, 0, 2), "<save is corrupt!!>");
    ASSERT_NO_FATAL_FAILURE(ClickRow(*win, pcl, 0));
    PressItem(*win, IDC_REMOVE);
    ASSERT_TRUE(WaitTill([&] { return Idle(*win) && !win.ui.boxes.empty(); }, 15000)) << Boxes();
    EXPECT_EQ(win.ui.boxes, std::vector<std::string>{res::LoadString(res::IDS_SAVE_DOWNLOAD_CORRUPT)}) << Boxes();
    EXPECT_TRUE(mediatest::Listing(savesDir).empty());
}

TEST_F(SavesWindow, NoServerSendsNothing)
{
    zvtest::WriteFile(ConfPath(), "[General]\nserver=\n");
    ASSERT_NO_FATAL_FAILURE(Open());
    PressItem(*win, IDC_TAB_ONLINE_SAVES);
    ASSERT_TRUE(WaitTill(
        [&] {
            QApplication::processEvents();
            return win->List(IDC_LIST_ONLINE_SAVES)->GetItemCount() == 0 && !win->SavesPage().IsFetchBusy() &&
                   server.http.Requests().empty();
        },
        3000));
    // The page worker passes over the page a few more times and still asks for nothing.
    const int passes = win->PageWorkerPasses();
    ASSERT_TRUE(WaitTill([&] { return win->PageWorkerPasses() >= passes + 3; }, 10000));
    EXPECT_TRUE(server.http.Requests().empty());
    EXPECT_EQ(win->List(IDC_LIST_ONLINE_SAVES)->EmptyText(), "There is no online saves server set up.");
}

// A save install cut off before its switch was done is finished when the card is found (the new save whole in
// place), one cut off while writing is undone; the card saves page lists the one save.
TEST_F(SavesWindow, CutOffInstallsAreSettledWhenTheCardIsFound)
{
    savestest::MakeSaveFolder(savesDir, "RSPE", {{"data.bin", "old"}, {"only.old", "x"}});
    savestest::MakeSaveFolder(savesDir, ".zv-put-RSPE", {{"data.bin", "new"}, {"icon0.png", "png"}});
    savestest::MakeSaveFolder(savesDir, ".zv-new-HALF", {{"data.bin", "part"}});
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(mediatest::Listing(savesDir), std::vector<std::string>{"RSPE"});
    EXPECT_EQ(mediatest::Listing(savesDir + "/RSPE"), (std::vector<std::string>{"data.bin", "icon0.png"}));
    EXPECT_EQ(zvtest::ReadFile(savesDir + "/RSPE/data.bin"), "new");
    PressItem(*win, IDC_TAB_CARD_SAVES);
    ASSERT_TRUE(WaitTill([&] { return win->List(IDC_LIST_CARD_SAVES)->GetItemCount() == 1; }, 15000));
    EXPECT_EQ(Text(win->List(IDC_LIST_CARD_SAVES), 0, 2), "RSPE");
}

// The saves server down while the internet works (its settings page sends the program on to a closed port, the
// probe page answers as slowly as a site far away): the list says so, naming the maker's web site. The page
// worker asks the settings page again pass after pass, the probe page only once, and the text holds still
// meanwhile. F5 and the tab shown again ask the probe page anew; once the server answers, the letters come with
// no click.
TEST_F(SavesWindow, ServerDownIsAskedAgainWhileTheProbeAndTheTextRest)
{
    zvtest::HttpTestServer probe;
    zvtest::Route up(200, "<html><body>up</body></html>\n", "text/html");
    up.delayMs = 300;
    probe.Set("/", up);
    zvtest::WriteFile(ConfPath(), "[General]\nserver=" + server.Base() + "\nprobe=" + probe.Url("/") +
                                      "\nhome_page=http://home.example/\n");
    const std::string settingsPage = "/harbexwii_settings.asp";
    zvtest::Route moved;
    moved.location = "http://127.0.0.1:" + std::to_string(zvtest::ClosedPort()) + settingsPage;
    server.http.Set(settingsPage, moved);
    ASSERT_NO_FATAL_FAILURE(Open());
    skin::CVXListView* l = win->List(IDC_LIST_ONLINE_SAVES);
    const std::string told = res::LoadString(175) + " (http://home.example/)";
    PressItem(*win, IDC_TAB_ONLINE_SAVES);
    ASSERT_TRUE(WaitTill([&] { return l->EmptyText() == told; }, 15000)) << l->EmptyText();
    EXPECT_EQ(probe.Count("/"), 1);
    const int asked = server.http.Count(settingsPage);
    // 9 s of passes: the list's text as it stands, looked at all the time, and the list as drawn every 0.5 s.
    QApplication::processEvents();
    const QImage drawn = l->grab().toImage();
    std::vector<std::string> others;
    int grabs = 0, changedGrabs = 0;
    QElapsedTimer clock;
    clock.start();
    WaitTill(
        [&] {
            if (const std::string t = l->EmptyText(); t != told && std::ranges::find(others, t) == others.end())
                others.push_back(t);
            if (clock.elapsed() >= 500 * (grabs + 1)) {
                ++grabs;
                changedGrabs += l->grab().toImage() != drawn;
            }
            return clock.elapsed() >= 9000;
        },
        10000);
    EXPECT_GE(server.http.Count(settingsPage), asked + 2) << "the settings page is asked again";
    EXPECT_EQ(probe.Count("/"), 1) << "one probe for the failure streak";
    EXPECT_TRUE(others.empty()) << "the text also showed: " << others.front();
    EXPECT_GE(grabs, 9);
    EXPECT_EQ(changedGrabs, 0) << "of " << grabs << " looks at the list";
    Shoot(*win, "server_down");
    // The user asks again: the probe page too.
    QTest::keyClick(win.dlg, Qt::Key_F5);
    ASSERT_TRUE(WaitTill([&] { return probe.Count("/") == 2 && l->EmptyText() == told; }, 15000))
        << probe.Count("/") << " " << l->EmptyText();
    PressItem(*win, IDC_TAB_CARD_SAVES);
    PressItem(*win, IDC_TAB_ONLINE_SAVES);
    ASSERT_TRUE(WaitTill([&] { return probe.Count("/") == 3 && l->EmptyText() == told; }, 15000))
        << probe.Count("/") << " " << l->EmptyText();
    // The server answers: the letters, with nothing asked by the user.
    server.ServeSettings();
    ASSERT_TRUE(WaitTill([&] { return Shows(*win, 0, 3); }, 15000)) << l->EmptyText();
    EXPECT_EQ(Column(l, 0), (std::vector<std::string>{"R (1)", "W (2)", "3  (1)"}));
    EXPECT_EQ(probe.Count("/"), 3);
}

// The saves server down at start-up (string 174 in the list); once it answers, the next pass reads the settings
// page and the letters follow, with nothing asked by the user.
TEST_F(SavesWindow, SettingsPageIsAskedAgainUntilTheServerAnswers)
{
    zvtest::WriteFile(ConfPath(), "[General]\nserver=" + server.Base() +
                                      "\nprobe=http://127.0.0.1:" + std::to_string(zvtest::ClosedPort()) + "/\n");
    zvtest::Route down(200, "// down");
    down.closeAfter = 0;
    server.http.Set("/harbexwii_settings.asp", down);
    ASSERT_NO_FATAL_FAILURE(Open());
    skin::CVXListView* l = win->List(IDC_LIST_ONLINE_SAVES);
    PressItem(*win, IDC_TAB_ONLINE_SAVES);
    ASSERT_TRUE(WaitTill([&] { return l->EmptyText() == res::LoadString(174); }, 15000)) << l->EmptyText();
    const int first = server.http.Count("/harbexwii_settings.asp");
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(WaitTill([&] { return server.http.Count("/harbexwii_settings.asp") >= first + 2; }, 15000));
    EXPECT_LE(server.http.Count("/harbexwii_settings.asp") - first, clock.elapsed() / 1000 + 1);
    ASSERT_TRUE(WaitTill([&] { return l->EmptyText() == res::LoadString(174); }, 5000)) << l->EmptyText();
    Shoot(*win, "server_back_down");
    server.ServeSettings();
    ASSERT_TRUE(WaitTill([&] { return Shows(*win, 0, 3); }, 15000)) << l->EmptyText();
    EXPECT_EQ(Column(l, 0), (std::vector<std::string>{"R (1)", "W (2)", "3  (1)"}));
    Shoot(*win, "server_back");
}

// A click on the section shown loads its letters again.
TEST_F(SavesWindow, SectionShownIsAskedAgainOnItsButton)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(ShowLetters(3));
    const std::size_t asked = server.Targets("/alpha.asp").size();
    server.ServeLetters({{'R', 1}, {'W', 2}, {'3', 1}, {'K', 6}});
    PressItem(*win, IDC_SECTION1);
    ASSERT_TRUE(WaitTill([&] { return Shows(*win, 0, 4); }, 15000)) << server.Targets("/alpha.asp").size();
    EXPECT_EQ(server.Targets("/alpha.asp").size(), asked + 1);
    EXPECT_EQ(Text(win->List(IDC_LIST_ONLINE_SAVES), 0, 0), "K (6)");
}

// Letters that all count 0: the list stays empty with the section's text, and the letters are asked again
// about every second.
TEST_F(SavesWindow, EmptyLettersAreAskedAgain)
{
    server.ServeLetters({});
    ASSERT_NO_FATAL_FAILURE(Open());
    g_Settings.Set(settings::kRegionFilter, 3);
    PressItem(*win, IDC_TAB_ONLINE_SAVES);
    ASSERT_TRUE(WaitTill([&] { return server.Targets("/alpha.asp").size() >= 3; }, 10000));
    EXPECT_EQ(win->List(IDC_LIST_ONLINE_SAVES)->GetItemCount(), 0);
    server.ServeLetters({{'Z', 4}});
    ASSERT_TRUE(WaitTill([&] { return Shows(*win, 0, 1); }, 5000));
    EXPECT_EQ(Text(win->List(IDC_LIST_ONLINE_SAVES), 0, 0), "Z (4)");
}

// Downloads that fail or bring no usable save: each says why, and nothing reaches the card or the PC.
TEST_F(SavesWindow, FailedDownloadsStoreNothing)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(OpenGame());
    skin::CVXListView* l = win->List(IDC_LIST_ONLINE_SAVES);
    const int bowling = Text(l, 0, 1).rfind("Bowling", 0) == 0 ? 0 : 1;
    const std::string good(game.saves[0].container.begin(), game.saves[0].container.end());
    std::string newer = good;
    std::memcpy(newer.data() + 4, "DAVIRIZ002", 10);
    std::string flipped = good;
    flipped[6000] = static_cast<char>(flipped[6000] ^ 1);
    auto lookup = [&](const std::string& url) {
        return zvtest::Route(200, "<result>\n<file>\n<download_url>" + url + "</download_url>\n</file>\n</result>\n");
    };
    zvtest::Route huge(200, std::string(65 * 1024 * 1024, 'x'), "application/octet-stream");
    huge.chunked = true;
    struct Case {
        const char* what;
        zvtest::Route info;
        zvtest::Route file;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"no download address",
         {200, "<result>\n<file>\n</file>\n</result>\n"},
         {200, good},
         "Sorry, cannot download"},
        {"lookup fails", {500, "error"}, {200, good}, "Sorry, cannot download"},
        {"not http", lookup("ftp://127.0.0.1/7.wii"), {200, good}, "Failed to download the save"},
        {"download 404",
         lookup(server.http.Url("/dl/7.wii")),
         {404, "<html>not here</html>", "text/html"},
         "Failed to download the save"},
        {"over 64 MiB", lookup(server.http.Url("/dl/7.wii")), huge, "Failed to download the save"},
        {"newer version", lookup(server.http.Url("/dl/7.wii")), {200, newer}, "Cannot use this save"},
        {"bad checksum", lookup(server.http.Url("/dl/7.wii")), {200, flipped}, "Failed checksum"},
    };
    g_Settings.Set(settings::kSaveDestinations, 1);
    const std::string before = zvtest::TreeSnapshot(root) + zvtest::TreeSnapshot(pc);
    for (const Case& c : cases) {
        server.http.Set("/info_7.asp", c.info);
        server.http.Set("/dl/7.wii", c.file);
        win.ui.boxes.clear();
        if (win->SavesPage().MarkedRow() != bowling) {
            ASSERT_NO_FATAL_FAILURE(ClickRow(*win, l, bowling)) << c.what;
        }
        QApplication::processEvents();
        ASSERT_TRUE(WaitTill([&] { return win->Item(IDC_ACTION)->isEnabled(); }, 5000))
            << c.what << " marked " << win->SavesPage().MarkedRow() << " busy " << win->BusySlot().IsTaken()
            << " level " << win->SavesPage().BrowseLevel() << " pc "
            << win->Button(IDC_DOWNLOAD_TO_PC)->GetForcedState() << " card "
            << win->Button(IDC_DOWNLOAD_TO_CARD)->GetForcedState();
        PressItem(*win, IDC_ACTION);
        ASSERT_TRUE(WaitTill([&] { return Idle(*win) && !win.ui.boxes.empty(); }, 30000)) << c.what;
        EXPECT_NE(win.ui.boxes.back().find(c.message), std::string::npos) << c.what << ": " << win.ui.boxes.back();
        EXPECT_EQ(zvtest::TreeSnapshot(root) + zvtest::TreeSnapshot(pc), before) << c.what;
        ASSERT_TRUE(WaitTill([&] { return Shows(*win, 2, 2); }, 10000)) << c.what;
    }
}

// The upload service's answers: a refused user name or password, and no answer, are each told in a box; the
// password appears in none of them.
TEST_F(SavesWindow, UploadAnswersAreTold)
{
    const auto dir = savestest::MakeSaveFolder(work.path() / "up", "RSPE", {{"data.bin", "upload me"}});
    ASSERT_EQ(saves::CWiiSaveFile::PackFolder(dir.string(), pc + "/mine.wii", "Wii Sports", "Strike", "x", kUser), 0);
    ASSERT_NO_FATAL_FAILURE(Open());
    PressItem(*win, IDC_TAB_PC_SAVES);
    skin::CVXListView* pcl = win->List(IDC_LIST_PC_SAVES);
    ASSERT_TRUE(
        WaitTill([&] { return pcl->GetItemCount() == 1 && !win->Slot(CMainDlg::WindowJob::PcSaves).IsTaken(); }));
    struct Case {
        std::string answer;
        const char* message;
    };
    const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: ";
    const std::vector<Case> cases = {
        {head + "10\r\n\r\nResult=3\r\n", "your usename doesn't exist"},
        {head + "10\r\n\r\nresult=4\r\n", "your password is incorrect"},
        {head + "6\r\n\r\nHello\n", "Upload Failed!! Error in communication."},
        {"", "Couldn't connect to the upload server."},
    };
    for (const Case& c : cases) {
        server.upload.SetAnswer(c.answer);
        win.ui.boxes.clear();
        if (pcl->GetSelectedCount() == 0) {
            ASSERT_NO_FATAL_FAILURE(ClickRow(*win, pcl, 0));
        }
        ASSERT_TRUE(WaitTill([&] { return win->Item(IDC_UPLOAD_OR_REREAD)->isEnabled(); }, 5000));
        PressItem(*win, IDC_UPLOAD_OR_REREAD);
        ASSERT_TRUE(WaitTill([&] { return Idle(*win) && !win.ui.boxes.empty(); }, 30000)) << c.answer;
        EXPECT_NE(win.ui.boxes.back().find(c.message), std::string::npos) << c.answer << ": " << win.ui.boxes.back();
        for (const std::string& box : win.ui.boxes)
            EXPECT_EQ(box.find("w%rd"), std::string::npos) << box;
        // The row stays selected for another try.
        EXPECT_EQ(pcl->GetSelectedCount(), 1);
    }
}

namespace {

std::string RatedIds(std::initializer_list<std::int32_t> ids)
{
    std::string bytes;
    for (const std::int32_t id : ids)
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>(static_cast<std::uint32_t>(id) >> (8 * i));
    return bytes;
}

struct RatedFileCase {
    const char* what;
    std::string bytes;                                // the file as the window starts
    std::optional<zvtest::LockedFileOps::Lock> lock;  // how the file seam refuses it
    std::string kept;                                 // "rated.fll.unread" after the rating (empty: none)
    std::string after;                                // "rated.fll" after the rating and after the close
};

void PrintTo(const RatedFileCase& c, std::ostream* os) { *os << c.what; }

class RatedFile : public SavesWindow, public ::testing::WithParamInterface<RatedFileCase> {
protected:
    void TearDown() override
    {
        SavesWindow::TearDown();
        SetOwnFileOps(nullptr);
        fs::remove(File());
        fs::remove(File().string() + ".unread");
    }
    static fs::path File() { return fs::path(platform::DataFolderPath(true).value_or("")) / "rated.fll"; }
};

using Lock = zvtest::LockedFileOps::Lock;
const std::string kTheirs = RatedIds({5, 6, 9});

}  // namespace

// Regression: a "rated.fll" that could not be opened (another user's) or read to its end loaded as an empty or
// shorter set, and the save after the next rating wrote that set over it. Kept aside it is, or where it cannot
// be moved, never written; one of a wrong size holds no ids and is replaced.
TEST_P(RatedFile, OutlivesARatingAndAClose)
{
    const RatedFileCase& c = GetParam();
    zvtest::WriteFile(File(), c.bytes);
    if (c.lock)
        SetOwnFileOps(std::make_shared<zvtest::LockedFileOps>("rated.fll", *c.lock, 8));
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(OpenGame());
    ASSERT_TRUE(WaitTill([&] { return !win->Media().FileListSlot().IsTaken(); }));
    skin::CVXListView* l = win->List(IDC_LIST_ONLINE_SAVES);
    ASSERT_NO_FATAL_FAILURE(ClickRow(*win, l, Text(l, 0, 1).rfind("Bowling", 0) == 0 ? 0 : 1));
    AnswerNext<CRatingDlg>([](CRatingDlg& d) { QTest::mouseClick(d.StarButton(4), Qt::LeftButton); });
    PressItem(*win, IDC_SELECT_ALL_PC);
    ASSERT_EQ(server.Targets("/rate.asp"), std::vector<std::string>{"/rate.asp?save_id=7&rating=4"});
    ASSERT_TRUE(WaitTill([&] { return !win->Media().FileListSlot().IsTaken(); }));
    const fs::path aside = File().string() + ".unread";
    EXPECT_EQ(zvtest::ReadFile(File()), c.after);
    EXPECT_EQ(fs::exists(aside), !c.kept.empty());
    if (!c.kept.empty()) {
        EXPECT_EQ(zvtest::ReadFile(aside), c.kept);
    }
    win.Close();
    EXPECT_EQ(zvtest::ReadFile(File()), c.after) << "written at the close";
    EXPECT_TRUE(win.ui.boxes.empty()) << "nothing is said: " << win.ui.boxes.front();
}

INSTANTIATE_TEST_SUITE_P(
    SavesWindow, RatedFile,
    ::testing::Values(RatedFileCase{"Unopenable", kTheirs, Lock::Open, kTheirs, RatedIds({7})},
                      RatedFileCase{"UnopenableAndStuck", kTheirs, Lock::OpenAndMove, "", kTheirs},
                      RatedFileCase{"ReadFailsPartWay", kTheirs, Lock::ReadPartWay, kTheirs, RatedIds({5, 6, 7})},
                      RatedFileCase{"WrongSize", kTheirs.substr(0, 6), std::nullopt, "", RatedIds({7})}),
    [](const auto& info) { return std::string(info.param.what); });
