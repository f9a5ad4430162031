// The save-details editor keeps every text as it is: OK without an edit leaves a PC save's header and name
// byte for byte whatever script or bytes its texts hold, typed texts in any script come back as typed, and
// every text the editor returns keeps within its limit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "app/MainDlg.h"
#include "app/MainDlgIds.h"
#include "app/SaveDialogs.h"
#include "core/Settings.h"
#include "core/TextHelpers.h"
#include "saves/SaveTexts.h"
#include "saves/WiiSaveFile.h"
#include "tests/app/AppTestHelpers.h"
#include "tests/app/AppWindow.h"
#include "tests/media/CardFixture.h"
#include "tests/saves/SaveFixtures.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using namespace mainwin;
using zvtest::ClickRow;
using zvtest::PressItem;
using zvtest::WaitTill;

namespace {

constexpr const char* kUser = "tester";

// Answers every save-details editor that opens until stopped: `fill` runs on it, then OK.
class EditorAnswerer {
public:
    explicit EditorAnswerer(std::function<void(CEditSaveDlg&)> fill = {}) : m_fill(std::move(fill))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<CEditSaveDlg*>(w); d && d->isVisible()) {
                    ++answered;
                    if (m_fill)
                        m_fill(*d);
                    QTest::mouseClick(d->OkButton(), Qt::LeftButton);
                    return;
                }
        });
        m_timer.start(5);
    }
    int answered = 0;

private:
    std::function<void(CEditSaveDlg&)> m_fill;
    QTimer m_timer;
};

struct HeaderCase {
    const char* name;
    std::u16string game, description, extra;
    std::u16string shownGame;  // what the editor shows of the game
    std::u16string author = u"tester";
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

// Real UTF-16 in several scripts, units whose low byte poses as a separator or a comma, bytes widened the
// program's way (valid UTF-8 and Latin-1 bytes that are not), and a lone surrogate.
const HeaderCase kCases[] = {
    {"latin", u"Pokémon Émeraude", u"Sauvegarde n°1", u"éxtra", u"Pokémon Émeraude"},
    {"cjk", u"ポケモン 日本", u"セーブ Ă 本", u"三", u"ポケモン 日本"},
    {"emoji", u"Mario 😀", u"🎮 run", u"👍", u"Mario 😀"},
    {"widened_utf8", NarrowToWide("Zo\xC3\xAB \xE6\x97\xA5"), NarrowToWide("d\xC3\xA9j\xC3\xA0"), u"", u"Zoë 日"},
    {"widened_bytes", NarrowToWide("Caf\xE9"), NarrowToWide("n\xB0 1"), NarrowToWide(std::string(600, '\xE9')),
     u"Café"},
    {"lone_surrogate", u"A\xD800Z", u"x", u"y", u"A\xFFFDZ"},
    // Made by someone else: OK without an edit does not make it the user's.
    {"other_author", u"Made-up Racer: Édition Spéciale", u"Tour 1", u"", u"Made-up Racer: Édition Spéciale",
     u"someone"},
};

class SaveDetailsTexts : public zvtest::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        sys.Card('E', mediatest::kGiB, mediatest::kGiB / 2);
        pc = sys.Folder("pcsaves");
        g_Settings.Set(settings::kPCSavesFolder, pc);
        g_Settings.Set(settings::kUserName, kUser);
    }

    // A ".wii" save at `name` in the PC saves folder whose header holds the case's texts as given.
    void PlaceSave(const HeaderCase& c, const std::string& name)
    {
        const auto dir = savestest::MakeSaveFolder(work.path() / c.name, "RPKE", {{"data.bin", c.name}});
        const std::string path = pc + "/" + name;
        ASSERT_EQ(saves::CWiiSaveFile::PackFolder(dir.string(), path, "x", "x", "x", kUser), 0);
        savestest::Bytes bytes = savestest::ReadBytes(path);
        saves::CWiiSaveFile::FillHeaderW(bytes.data(), bytes.size(), c.game, c.description, c.extra, c.author);
        zvtest::WriteFile(path, std::string(bytes.begin(), bytes.end()));
    }

    void OpenPcSaves(int rows)
    {
        ASSERT_NO_FATAL_FAILURE(zvtest::OpenCardWindow(win));
        PressItem(*win, IDC_TAB_PC_SAVES);
        list = win->List(IDC_LIST_PC_SAVES);
        ASSERT_TRUE(WaitTill(
            [&] { return list->GetItemCount() == rows && !win->Slot(CMainDlg::WindowJob::PcSaves).IsTaken(); },
            15000));
    }

    // Selects the rows and presses EDIT; returns once every editor was answered and the list is back.
    void EditAll(EditorAnswerer& answer, int rows)
    {
        for (int r = 0; r < rows; ++r)
            ASSERT_NO_FATAL_FAILURE(ClickRow(*win, list, r, r == 0 ? Qt::NoModifier : Qt::ControlModifier));
        const int before = answer.answered;
        PressItem(*win, IDC_ACTION);
        ASSERT_TRUE(WaitTill([&] { return answer.answered == before + rows; }, 15000)) << answer.answered;
        // Listed again: every row names a file that is there.
        ASSERT_TRUE(WaitTill(
            [&] {
                if (list->GetItemCount() != rows || win->Slot(CMainDlg::WindowJob::PcSaves).IsTaken())
                    return false;
                for (int r = 0; r < rows; ++r)
                    if (!fs::exists(list->GetSubItemText(r, 9).value_or("")))
                        return false;
                return true;
            },
            15000));
    }

    // Every file below the PC saves folder by its path there, with its bytes.
    std::map<std::string, std::string> Folder() const
    {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(pc))
            if (e.is_regular_file())
                out[fs::relative(e.path(), pc).string()] = zvtest::ReadFile(e.path());
        return out;
    }

    // A folder save in the PC saves folder: "PARAM.SFO" with `title` (bytes as the handheld writes them),
    // its icon and data, and "SAVE_INFO.PSH" with `header` when given.
    void PlaceFolderSave(const std::string& name, const std::string& title, const HeaderCase* header = nullptr)
    {
        std::string sfo(5000, '\0');
        std::memcpy(sfo.data() + 1296, "ULUS10041", 9);
        std::memcpy(sfo.data() + 4784, title.data(), title.size());
        const auto dir = savestest::MakeSaveFolder(
            pc, name, {{"PARAM.SFO", sfo}, {"ICON0.PNG", "png"}, {"DATA.BIN", std::string(3000, 'd')}});
        if (header) {
            std::uint8_t psh[saves::kSaveHeaderSize];
            saves::CWiiSaveFile::FillHeaderW(psh, 0, header->game, header->description, header->extra,
                                             header->author);
            zvtest::WriteFile(dir / "SAVE_INFO.PSH", std::string(psh, psh + sizeof psh));
        }
    }

    mediatest::FakeSystem sys;
    zvtest::TempDir work;
    std::string pc;
    skin::CVXListView* list = nullptr;
};

class UneditedSave : public SaveDetailsTexts, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(UneditedSave, OkWithoutAnEditChangesNoByteAndNoName)
{
    const HeaderCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(PlaceSave(c, std::string("save ") + c.name + ".wii"));
    const auto before = Folder();
    ASSERT_NO_FATAL_FAILURE(OpenPcSaves(1));

    QString shownGame;
    EditorAnswerer answer([&](CEditSaveDlg& d) { shownGame = d.GameEdit()->text(); });
    ASSERT_NO_FATAL_FAILURE(EditAll(answer, 1));

    const auto after = Folder();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after.begin()->first, before.begin()->first) << "renamed";
    EXPECT_TRUE(after.begin()->second == before.begin()->second) << "the file changed";
    EXPECT_EQ(shownGame, QString::fromStdU16String(c.shownGame));
}

INSTANTIATE_TEST_SUITE_P(Scripts, UneditedSave, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder save described by its "PARAM.SFO" alone shows its accented title blanked in the list; the editor
// shows it whole, OK without an edit writes nothing, and an edit of another text keeps the title as stored.
TEST_F(SaveDetailsTexts, FolderSavesKeepWhatWasNotEdited)
{
    const std::string title =
        "Made-up Racer: \xC3\x89"
        "dition Sp\xC3\xA9"
        "ciale";
    const HeaderCase described = {"psh", u"Caf\u00E9 Racer", u"n\u00B0 1", u"\u00E9tape", u"", u"someone"};
    ASSERT_NO_FATAL_FAILURE(PlaceFolderSave("RACER", title));
    ASSERT_NO_FATAL_FAILURE(PlaceFolderSave("CAFE", title, &described));
    const auto before = Folder();
    ASSERT_NO_FATAL_FAILURE(OpenPcSaves(2));
    const int racer = list->GetSubItemText(0, 9).value_or("").find("/RACER/") != std::string::npos ? 0 : 1;
    EXPECT_EQ(list->GetSubItemText(racer, 3).value_or(""), "Made-up Racer:   dition Sp  ciale");

    std::vector<QString> shown;
    {
        EditorAnswerer answer([&](CEditSaveDlg& d) { shown.push_back(d.GameEdit()->text()); });
        ASSERT_NO_FATAL_FAILURE(EditAll(answer, 2));
    }
    EXPECT_TRUE(Folder() == before) << "a file changed or was added";
    EXPECT_NE(std::find(shown.begin(), shown.end(), QString::fromStdString(title)), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), QStringLiteral("Café Racer")), shown.end());

    // Only the description typed: the title goes into the new details as stored.
    const int row = list->GetSubItemText(0, 9).value_or("").find("/RACER/") != std::string::npos ? 0 : 1;
    ASSERT_NO_FATAL_FAILURE(ClickRow(*win, list, row));
    EditorAnswerer typed([](CEditSaveDlg& d) { d.DescriptionEdit()->setText("Tour 2"); });
    PressItem(*win, IDC_ACTION);
    ASSERT_TRUE(WaitTill([&] { return typed.answered == 1 && fs::exists(pc + "/RACER/SAVE_INFO.PSH"); }, 15000));
    saves::SaveTextsW stored;
    ASSERT_TRUE(saves::ReadSaveTextsW(pc + "/RACER/ICON0.PNG", stored));
    const saves::SaveTexts t = saves::DecodeSaveTexts(stored);
    EXPECT_EQ(t.game, title);
    EXPECT_EQ(t.description, "Tour 2");
}

// The title's 80-byte field of "PARAM.SFO" ends inside "é": the part before it is the title, in the list, in
// the editor and in the details an edit writes, and the list reads those back the same.
TEST_F(SaveDetailsTexts, TitleCutByItsFieldEndsOnACharacter)
{
    const std::string kept(79, 'A');
    ASSERT_NO_FATAL_FAILURE(PlaceFolderSave("LONG", kept + "\xC3\xA9"));
    ASSERT_NO_FATAL_FAILURE(OpenPcSaves(1));
    EXPECT_EQ(list->GetSubItemText(0, 3).value_or(""), kept);

    QString shown;
    EditorAnswerer typed([&](CEditSaveDlg& d) {
        shown = d.GameEdit()->text();
        d.DescriptionEdit()->setText("Tour 2");
    });
    ASSERT_NO_FATAL_FAILURE(ClickRow(*win, list, 0));
    PressItem(*win, IDC_ACTION);
    ASSERT_TRUE(WaitTill([&] { return typed.answered == 1 && fs::exists(pc + "/LONG/SAVE_INFO.PSH"); }, 15000));
    EXPECT_EQ(shown, QString::fromStdString(kept));
    saves::SaveTextsW stored;
    ASSERT_TRUE(saves::ReadSaveTextsW(pc + "/LONG/ICON0.PNG", stored));
    EXPECT_TRUE(stored.game == std::u16string(79, u'A')) << saves::DecodeSaveText(stored.game);
    ASSERT_TRUE(WaitTill(
        [&] {
            return list->GetItemCount() == 1 && !win->Slot(CMainDlg::WindowJob::PcSaves).IsTaken() &&
                   list->GetSubItemText(0, 1).value_or("").rfind("Tour 2", 0) == 0;
        },
        15000));
    EXPECT_EQ(list->GetSubItemText(0, 3).value_or(""), kept);
}

// The hidden text of a row (the texts an upload sends) is cut at 1674 bytes, never inside a character: a
// ".wii" save and a folder save's details alike.
TEST_F(SaveDetailsTexts, LongDescriptionCutEndsOnACharacter)
{
    std::string description = "A";
    for (int i = 0; i < 900; ++i)
        description += "\xC3\xA9";
    const HeaderCase long_ = {"long", u"Racer", NarrowToWide(description), u"", u"Racer"};
    ASSERT_NO_FATAL_FAILURE(PlaceSave(long_, "long.wii"));
    ASSERT_NO_FATAL_FAILURE(PlaceFolderSave("FOLDER", "Racer", &long_));
    ASSERT_NO_FATAL_FAILURE(OpenPcSaves(2));
    for (int r = 0; r < 2; ++r)
        EXPECT_EQ(list->GetSubItemText(r, 8).value_or(""), description.substr(0, 1673))
            << list->GetSubItemText(r, 9).value_or("");
}

TEST_F(SaveDetailsTexts, TypedTextsInAnyScriptComeBackAsTyped)
{
    ASSERT_NO_FATAL_FAILURE(PlaceSave(kCases[0], "one.wii"));
    ASSERT_NO_FATAL_FAILURE(OpenPcSaves(1));
    const QString game = QStringLiteral("Zelda ゼルダ 😀"), description = QStringLiteral("Ĳssel, café №2"),
                  extra = QStringLiteral("Ünïcödé\n日本語 🎮");
    {
        EditorAnswerer typed([&](CEditSaveDlg& d) {
            d.GameEdit()->setText(game);
            d.DescriptionEdit()->setText(description);
            d.ExtraEdit()->setPlainText(extra);
        });
        ASSERT_NO_FATAL_FAILURE(EditAll(typed, 1));
    }
    ASSERT_EQ(Folder().size(), 1u);
    const std::string path = fs::directory_iterator(pc)->path().string();
    saves::SaveTextsW stored;
    ASSERT_TRUE(saves::ReadSaveTextsW(path, stored)) << path;
    const saves::SaveTexts t = saves::DecodeSaveTexts(stored);
    EXPECT_EQ(t.game, game.toStdString());
    EXPECT_EQ(t.description, description.toStdString());
    EXPECT_EQ(t.extra, extra.toStdString());
    EXPECT_EQ(t.author, kUser);

    // The editor opened again shows them as typed, and OK keeps the file as it is.
    const auto before = Folder();
    QString shown[3];
    EditorAnswerer again([&](CEditSaveDlg& d) {
        shown[0] = d.GameEdit()->text();
        shown[1] = d.DescriptionEdit()->text();
        shown[2] = d.ExtraEdit()->toPlainText();
    });
    ASSERT_NO_FATAL_FAILURE(EditAll(again, 1));
    EXPECT_EQ(shown[0], game);
    EXPECT_EQ(shown[1], description);
    EXPECT_EQ(shown[2], extra);
    EXPECT_TRUE(Folder() == before);
}

// Starting texts over the limits (here bytes that are not UTF-8) come back within them, edited or not; a
// starting text within its limit comes back byte for byte.
TEST(SaveDetailsLimits, EveryReturnedTextKeepsItsLimit)
{
    const std::string invalid(3000, '\xBD'), latin(3000, '\xE9');
    for (bool edit : {false, true}) {
        CEditSaveDlg d(nullptr, latin, invalid, nullptr, "ID", "me", "", latin);
        d.show();
        QApplication::processEvents();
        if (edit)
            d.GameEdit()->setText(d.GameEdit()->text() + "x");
        QTest::mouseClick(d.OkButton(), Qt::LeftButton);
        EXPECT_LE(d.Game().size(), 199u) << edit;
        EXPECT_LE(d.Description().size(), 299u) << edit;
        EXPECT_LE(d.Extra().size(), 1672u) << edit;
        EXPECT_GT(d.Extra().size(), 1000u) << "a text is cut, not emptied";
        EXPECT_TRUE(IsValidUtf8(d.Game()) == edit) << "an edited text is UTF-8, an unedited one its own bytes";
    }
    const std::string fits = "Caf\xE9 \xFF";
    CEditSaveDlg d(nullptr, fits, fits, nullptr, "ID", "me", "", fits);
    EXPECT_EQ(d.GameEdit()->text(), QStringLiteral("Café ÿ"));
    d.show();
    QTest::mouseClick(d.OkButton(), Qt::LeftButton);
    EXPECT_EQ(d.Game(), fits);
    EXPECT_EQ(d.Description(), fits);
    EXPECT_EQ(d.Extra(), fits);
}

}  // namespace
