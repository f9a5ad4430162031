// The options dialog and the option buttons as a user meets them: the started window, its OPTIONS button,
// the real dialog's controls, the real folder picker, and the settings block and file behind them.
#include <QApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "app/KeyringPasswordStore.h"
#include "app/MainDlgIds.h"
#include "app/OptionsDlg.h"
#include "core/Settings.h"
#include "core/SettingsSecretStore.h"
#include "net/ServerSettings.h"
#include "net/XMLRequest.h"
#include "platform/FakeSecretStore.h"
#include "platform/ProcessGlobals.h"
#include "res/strings/StringTable.h"
#include "tests/app/AppTestHelpers.h"
#include "tests/app/AppWindow.h"
#include "tests/servers/HttpTestServer.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using D = COptionsDlg;
using mainwin::IDC_OPTIONS;

namespace {

using zvtest::FolderPicker;
using zvtest::IntAt;

// This runs during static initialisation, before a test can ask for the session bus, and replaces
// an address that is already set. The value is true when setenv succeeds, which SetUp insists on,
// so the tests do not reach the user's real keyring.
const bool kNoKeyringHere = [] {
    return setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zv-bus", 1) == 0;
}();

// The assertion for a null widget leaves this helper alone: the test is marked as failed, but the
// caller goes on with its next line.
void Click(QWidget* w)
{
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// A dialog that is hidden but not yet deleted does not count. The result is null when none is
// showing.
COptionsDlg* VisibleOptions()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<COptionsDlg*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Presses OPTIONS on the window; `act` drives the dialog once it shows and ends it. A dialog that `act`
// leaves open (a failed assertion) is cancelled, so the test never hangs.
void WithOptions(zvtest::AppWindow& win, const std::function<void(COptionsDlg&)>& act)
{
    // Set before `act` runs, because `act` may start event loops of its own, such as a folder
    // picker's, and a further tick must not run it a second time.
    bool acted = false;
    QTimer look;
    look.setInterval(5);
    QObject::connect(&look, &QTimer::timeout, [&] {
        // `act` usually ends the dialog, which may delete it. The guarded pointer turns null in
        // that case, so the check after `act` never touches a dead object.
        QPointer<COptionsDlg> d = VisibleOptions();
        if (!d || acted)
            return;
        acted = true;
        look.stop();
        act(*d);
        if (d && d->isVisible())
            d->OnCommand(D::IDC_OPT_CANCEL);
    });
    // The timer has to run before the click, because the click does not return until the dialog
    // has ended. The locals that the handler captures by reference stay alive for that whole time.
    look.start();
    Click(win->Button(IDC_OPTIONS));
    // False when the click came back without a dialog having shown, in which case none of the
    // checks inside `act` were made.
    EXPECT_TRUE(acted);
    EXPECT_EQ(VisibleOptions(), nullptr);
}

// The picture is for people to look at: what is tested is that it could be saved, not what it
// shows.
void Shot(QWidget* w, const std::string& name)
{
    EXPECT_TRUE(w->grab().save(QString::fromStdString((zvtest::ScreenshotDir() / (name + ".png")).string())));
}

// The old text is removed first, so the result is the new text alone, as far as the edit accepts
// it.
void Type(QLineEdit* e, const QString& text)
{
    e->selectAll();
    e->del();
    // Keys for ASCII; other letters arrive as an input method commits them.
    for (QChar ch : text) {
        if (ch.unicode() < 0x80) {
            QTest::keyClick(e, ch.toLatin1());
        } else {
            // The letter goes in at the cursor, which stands behind the keys typed before it, so
            // mixed text such as "wii-fan é" keeps its order.
            e->insert(QString(ch));
        }
    }
}

// A folder whose absolute path is exactly `bytes` bytes long, below `base`.
std::string FolderOfLength(const zvtest::TempDir& base, std::size_t bytes, char fill = 'f')
{
    // The slash counts towards the length: with a base of 30 bytes, a folder of 190 bytes gets 159
    // fill letters.
    const std::string prefix = base.str() + "/";
    // A function that returns a value cannot use the ASSERT form, so a base that is too long is
    // reported here without stopping.
    EXPECT_GT(bytes, prefix.size());
    const std::string path = prefix + std::string(bytes - prefix.size(), fill);
    fs::create_directories(path);
    return path;
}

// Reads up to the first zero byte, so the field must be terminated. Bytes left behind that zero
// are not looked at.
std::string TextAt(const std::array<std::uint8_t, settings::kFileSize>& f, std::size_t offset)
{
    return std::string(reinterpret_cast<const char*>(f.data() + offset));
}

// Every test leaves the settings and the password store as it found them.
class Options : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kNoKeyringHere);
        // The snapshot is taken before the password is emptied, so it holds the block just as the
        // test found it.
        m_saved = g_Settings.Snapshot();
        g_Settings.Set(settings::kPassword, "");
    }
    void TearDown() override
    {
        // The window closes before the settings are put back, because its close saves them and
        // would otherwise write over the restored ones.
        win.Close();
        // An opener set by a test refers to that test's local variables, which are gone by now, so
        // it must not stay behind.
        CMainDlg::SetUrlOpener({});
        g_Settings.Replace(m_saved.data());
        g_Settings.Set(settings::kPassword, "");
        // The in-memory keyring is taken away before the save, so the restored settings are not
        // saved through a test's store. The secret state is reset last, after the save has
        // finished with it.
        SetSettingsSecretStore(nullptr);
        SaveSettings();
        ResetSettingsSecretState();
    }
    // The window, with the keyring a working one in memory.
    void Open()
    {
        // The store is set once the window is up, so this one is in place whatever the start has
        // set. If the window fails to open, the function returns early, and callers check for that
        // too.
        ASSERT_NO_FATAL_FAILURE(win.Open());
        SetSettingsSecretStore(std::make_shared<KeyringPasswordStore>(keyring));
    }

    // Shared with the password store, so a test can read the entries directly. It outlives a
    // closed window: a second Open in the same test puts a new store over the same entries.
    std::shared_ptr<platform::FakeSecretBackend> keyring = std::make_shared<platform::FakeSecretBackend>();
    zvtest::AppWindow win;

private:
    std::array<std::uint8_t, settings::kBlockSize> m_saved{};
};

// One text edit: the page it is on, as an index into kPageButtons, its control, and the settings
// field behind it. The typed and the stored text are kept apart because OK may tidy what was
// typed.
struct EditCase {
    int page;
    int edit;
    settings::TextField field;
    std::string value;  // typed
    std::string stored;
};

// The last letter is outside ASCII and takes two bytes in the file, so the name also tests the
// other branch of Type. It is defined ahead of kEdits, which copies it during initialisation.
const std::string kName = "wii-fan é";
// The saves folder is the one value that changes on its way: its three trailing slashes are
// dropped.
const std::vector<EditCase> kEdits = {
    {1, D::IDC_OPT_USER_NAME, settings::kUserName, kName, kName},
    {1, D::IDC_OPT_PASSWORD, settings::kPassword, "s3cret pass", "s3cret pass"},
    {1, D::IDC_OPT_SAVES_FOLDER, settings::kPCSavesFolder, "/home/u/Wii Saves///", "/home/u/Wii Saves"},
    {2, D::IDC_OPT_AUDIO_FOLDER, settings::kAudioPodcastFolder, "/home/u/Podcasts/Audio", "/home/u/Podcasts/Audio"},
    {2, D::IDC_OPT_VIDEO_FOLDER, settings::kVideoPodcastFolder, "/home/u/Podcasts/Video", "/home/u/Podcasts/Video"},
    {3, D::IDC_OPT_RIP_FOLDER, settings::kMp3Folder, "/home/u/Music/Rips", "/home/u/Music/Rips"},
};
// Indexed by page number, so the order must match the pages.
const int kPageButtons[4] = {D::IDC_OPT_PAGE0, D::IDC_OPT_PAGE1, D::IDC_OPT_PAGE2, D::IDC_OPT_PAGE3};

}  // namespace

TEST_F(Options, EveryFieldIsStoredOnOkAndShownAgainAfterARestart)
{
    // Starts at 0 so that the one click on the podcast switch has to turn it on.
    g_Settings.Set(settings::kAddEpisodesToLists, 0);
    ASSERT_NO_FATAL_FAILURE(Open());
    WithOptions(win, [&](COptionsDlg& d) {
        EXPECT_EQ(d.CurrentPage(), 0);
        Shot(&d, "options_page0");
        for (const EditCase& c : kEdits) {
            // An edit can be typed into only while its page shows. The texts of pages left behind
            // must survive the switches until OK.
            Click(d.Button(kPageButtons[c.page]));
            ASSERT_TRUE(d.Edit(c.edit)->isVisible()) << c.edit;
            Type(d.Edit(c.edit), QString::fromStdString(c.value));
        }
        Click(d.Button(D::IDC_OPT_PAGE1));
        Click(d.Button(D::IDC_OPT_REGION_EUROPE));
        Shot(&d, "options_page1");
        Click(d.Button(D::IDC_OPT_PAGE2));
        Click(d.Button(D::IDC_OPT_ADD_PODCASTS));
        EXPECT_EQ(d.Button(D::IDC_OPT_ADD_PODCASTS)->GetForcedState(), 3);
        Shot(&d, "options_page2");
        Click(d.Button(D::IDC_OPT_PAGE3));
        Shot(&d, "options_page3");
        Click(d.Button(D::IDC_OPT_OK));
    });
    // In the block, and in ZVR.CFG, with the password in the keyring and zeros in the file.
    const auto file = zvtest::SettingsFileBytes();
    for (const EditCase& c : kEdits) {
        SCOPED_TRACE(c.edit);
        EXPECT_EQ(g_Settings.Get(c.field), c.stored);
        // The password's whole field is checked for zeros, not just its first byte, so no part of
        // the text may be left behind a terminator.
        if (c.field.offset == settings::kPassword.offset) {
            for (std::size_t i = 0; i < c.field.size; ++i) {
                ASSERT_EQ(file[c.field.offset + i], 0) << i;
            }
        } else {
            EXPECT_EQ(TextAt(file, c.field.offset), c.stored);
        }
    }
    // Europe is stored as 1. The click was on another page than the one showing at OK.
    EXPECT_EQ(IntAt(file, settings::kRegionFilter.offset), 1);
    EXPECT_EQ(IntAt(file, settings::kAddEpisodesToLists.offset), 1);
    ASSERT_EQ(keyring->entries.size(), 1u);
    EXPECT_EQ(keyring->entries.begin()->second, "s3cret pass");

    // The next run reads them back (the window's start saves first, so the file is read here alone).
    win.Close();
    // Each field gets a wrong value first, so a right one afterwards can only come from the load.
    // The password has to come from the keyring, since the file holds zeros for it.
    for (const EditCase& c : kEdits)
        g_Settings.Set(c.field, "stale");
    LoadSettings();
    for (const EditCase& c : kEdits)
        EXPECT_EQ(g_Settings.Get(c.field), c.stored) << c.edit;

    ASSERT_NO_FATAL_FAILURE(Open());
    WithOptions(win, [&](COptionsDlg& d) {
        for (const EditCase& c : kEdits) {
            // What the password edit shows is left out of this comparison; its value was checked
            // after the load above.
            if (c.edit != D::IDC_OPT_PASSWORD) {
                EXPECT_EQ(d.Edit(c.edit)->text().toStdString(), c.stored) << c.edit;
            }
        }
        // The region filter starts at "all" in every run, whatever was stored.
        EXPECT_EQ(d.Button(D::IDC_OPT_REGION_ALL)->GetForcedState(), 3);
        // Europe was stored as 1 before the restart, yet its button must now be out.
        EXPECT_EQ(d.Button(D::IDC_OPT_REGION_EUROPE)->GetForcedState(), 0);
        Click(d.Button(D::IDC_OPT_CANCEL));
    });
}

TEST_F(Options, EachPageShowsItsOwnItemsAndTitlesTheSharedGroups)
{
    // The shown list holds samples of a page's items, not a full inventory.
    struct PageCase {
        int page;
        std::vector<int> shown;
        const char* upperTitle;  // "": the upper group is hidden
    };
    const PageCase cases[] = {
        {0,
         {D::IDC_OPT_DRIVE_LETTER, D::IDC_OPT_CHECK_UPDATES, D::IDC_OPT_FIXED_DRIVE, D::IDC_OPT_GROUP_LOWER},
         "Check For Updates"},
        {1,
         {D::IDC_OPT_USER_NAME, D::IDC_OPT_SIGN_UP_LABEL, D::IDC_OPT_REGION_JAPAN, D::IDC_OPT_BROWSE_SAVES,
          D::IDC_OPT_GROUP_ACCOUNT, D::IDC_OPT_GROUP_REGION},
         ""},
        {2,
         {D::IDC_OPT_AUDIO_FOLDER, D::IDC_OPT_BROWSE_VIDEO, D::IDC_OPT_PODCAST_NOTE, D::IDC_OPT_ADD_PODCASTS,
          D::IDC_OPT_GROUP_PODCAST_CONVERSION, D::IDC_OPT_GROUP_LOWER},
         "Podcast Download Folders"},
        {3,
         {D::IDC_OPT_RIP_FOLDER, D::IDC_OPT_BROWSE_RIP, D::IDC_OPT_RIP_FOLDER_LABEL},
         "Destination Folder For Ripped CD Music (MP3's)"},
    };
    // Items of one page each: every page but their own hides them.
    const int kOwned[] = {D::IDC_OPT_DRIVE_LETTER, D::IDC_OPT_USER_NAME, D::IDC_OPT_BROWSE_SAVES,
                          D::IDC_OPT_AUDIO_FOLDER, D::IDC_OPT_RIP_FOLDER};
    ASSERT_NO_FATAL_FAILURE(Open());
    // One dialog is taken through the pages in order, so a page must also hide what the one before
    // it had shown.
    WithOptions(win, [&](COptionsDlg& d) {
        for (const PageCase& c : cases) {
            SCOPED_TRACE(c.page);
            Click(d.Button(kPageButtons[c.page]));
            for (int id : c.shown)
                EXPECT_TRUE(d.Item(id)->isVisible()) << id;
            // On page 1 the user name and the saves button are in the shown list and skipped here,
            // while the drive letter, the audio folder and the rip folder must be hidden. The
            // lower group belongs to pages 0 and 2, so it cannot be in this list.
            for (int id : kOwned) {
                if (std::find(c.shown.begin(), c.shown.end(), id) == c.shown.end()) {
                    EXPECT_FALSE(d.Item(id)->isVisible()) << id;
                }
            }
            // This item must stay hidden on all four pages.
            EXPECT_FALSE(d.Item(D::IDC_OPT_CONVERT_PODCASTS)->isVisible());
            auto* upper = qobject_cast<QGroupBox*>(d.Item(D::IDC_OPT_GROUP_UPPER));
            ASSERT_NE(upper, nullptr);
            // The title's first character decides: an empty title means that the group must not
            // show, and its text is then not compared.
            EXPECT_EQ(upper->isVisible(), *c.upperTitle != 0);
            if (*c.upperTitle) {
                EXPECT_EQ(upper->title().toStdString(), c.upperTitle);
            }
        }
        Click(d.Button(D::IDC_OPT_CANCEL));
    });
}

TEST_F(Options, EditsRefuseMoreBytesThanTheirFieldKeeps)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    struct Case {
        int page, edit, limit;
    };
    // The limits count bytes of UTF-8, not letters, and differ from field to field.
    const Case cases[] = {
        {1, D::IDC_OPT_USER_NAME, 254},    {1, D::IDC_OPT_PASSWORD, 254},     {1, D::IDC_OPT_SAVES_FOLDER, 190},
        {2, D::IDC_OPT_AUDIO_FOLDER, 246}, {2, D::IDC_OPT_VIDEO_FOLDER, 246}, {3, D::IDC_OPT_RIP_FOLDER, 229},
    };
    WithOptions(win, [&](COptionsDlg& d) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.edit);
            Click(d.Button(kPageButtons[c.page]));
            QLineEdit* e = d.Edit(c.edit);
            // Typing stops at the limit.
            Type(e, QString(c.limit + 3, QLatin1Char('a')));
            // For a limit of 254, 257 keys were sent and the last three must have been dropped.
            EXPECT_EQ(e->text().toUtf8().size(), c.limit);
            // A paste that does not fit is refused whole; a two-byte letter needs two bytes.
            Type(e, QString(c.limit - 3, QLatin1Char('b')));
            // With 251 of 254 bytes used, four more would make 255, so the edit must stay at 251
            // instead of taking the three that fit.
            e->end(false);
            e->insert(QStringLiteral("xyzw"));
            EXPECT_EQ(e->text().toUtf8().size(), c.limit - 3);
            // One byte and two bytes fill the remaining three exactly: 251 becomes 254.
            e->insert(QStringLiteral("xé"));
            EXPECT_EQ(e->text().toUtf8().size(), c.limit);
            // Removing "é" frees two bytes, 254 to 252. The "y" makes it 253, and the next "é"
            // would need 255, so it is refused.
            e->backspace();
            e->insert(QStringLiteral("y"));
            e->insert(QStringLiteral("é"));
            EXPECT_EQ(e->text().toUtf8().size(), c.limit - 1);
        }
        Click(d.Button(D::IDC_OPT_OK));
    });
    // OK stores what the edits hold, whole.
    EXPECT_EQ(g_Settings.Get(settings::kUserName).size(), 253u);
    // One less than the limit of 190, as the last refused letter left the edit one byte short.
    EXPECT_EQ(g_Settings.Get(settings::kPCSavesFolder).size(), 189u);
    EXPECT_EQ(g_Settings.Get(settings::kMp3Folder).size(), 228u);
}

TEST_F(Options, AStoredTextLongerThanItsEditKeepsIsShownWholeAndNeverGrows)
{
    // An older file may hold a 255-byte user name; the edit keeps 254.
    const std::string name(255, 'n');
    // Set directly in the block, because the edit itself would not take 255 bytes.
    g_Settings.Set(settings::kUserName, name);
    ASSERT_NO_FATAL_FAILURE(Open());
    WithOptions(win, [&](COptionsDlg& d) {
        Click(d.Button(D::IDC_OPT_PAGE1));
        QLineEdit* e = d.Edit(D::IDC_OPT_USER_NAME);
        EXPECT_EQ(e->text().toStdString(), name);
        e->end(false);
        // The text is already over the edit's own limit, so a further key must change nothing.
        QTest::keyClick(e, 'x');
        EXPECT_EQ(e->text().size(), 255);
        // Down to 254 and up to 255 again: the stored length, not the usual 254, is the bound for
        // this text.
        e->backspace();
        QTest::keyClick(e, 'm');
        EXPECT_EQ(e->text().size(), 255);
        Click(d.Button(D::IDC_OPT_OK));
    });
    // The changed last letter shows that OK stored the edit's text whole, without cutting it to
    // 254.
    EXPECT_EQ(g_Settings.Get(settings::kUserName), std::string(254, 'n') + "m");
}

TEST_F(Options, BrowseButtonsRefuseAFolderOverTheirLimit)
{
    zvtest::TempDir base;
    ASSERT_NO_FATAL_FAILURE(Open());
    struct Case {
        const char* what;
        int page, button, edit;
        std::size_t length;
        bool taken;
    };
    // A picked folder has a lower limit than typed text for some edits: the video folder takes 246
    // bytes by keyboard, but one of 200 is refused here. The limit is 190 for the saves folder and
    // 191 for the others, tested on both sides for the saves folder.
    const Case cases[] = {
        {"saves folder of 190 bytes", 1, D::IDC_OPT_BROWSE_SAVES, D::IDC_OPT_SAVES_FOLDER, 190, true},
        {"saves folder of 191 bytes", 1, D::IDC_OPT_BROWSE_SAVES, D::IDC_OPT_SAVES_FOLDER, 191, false},
        {"audio folder of 191 bytes", 2, D::IDC_OPT_BROWSE_AUDIO, D::IDC_OPT_AUDIO_FOLDER, 191, true},
        {"video folder of 200 bytes", 2, D::IDC_OPT_BROWSE_VIDEO, D::IDC_OPT_VIDEO_FOLDER, 200, false},
        {"rip folder of 192 bytes", 3, D::IDC_OPT_BROWSE_RIP, D::IDC_OPT_RIP_FOLDER, 192, false},
        {"rip folder of 100 bytes", 3, D::IDC_OPT_BROWSE_RIP, D::IDC_OPT_RIP_FOLDER, 100, true},
    };
    WithOptions(win, [&](COptionsDlg& d) {
        char fill = 'a';
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Click(d.Button(kPageButtons[c.page]));
            // A known text goes in first, so a refused folder can be told from one that was taken.
            Type(d.Edit(c.edit), QStringLiteral("/before"));
            // The next fill letter is used for each case, so the folders differ even when their
            // lengths are the same.
            const std::string folder = FolderOfLength(base, c.length, fill++);
            win.ui.boxes.clear();
            // Made before the click, because the click brings up the picker and it has to be
            // answered from there. It ends with the round, before the next one is made.
            FolderPicker picker(folder);
            Click(d.Button(c.button));
            EXPECT_EQ(picker.seen, 1);
            if (c.taken) {
                EXPECT_EQ(d.Edit(c.edit)->text().toStdString(), folder);
                EXPECT_TRUE(win.ui.boxes.empty());
            } else {
                EXPECT_EQ(d.Edit(c.edit)->text().toStdString(), "/before");
                const int limit = c.button == D::IDC_OPT_BROWSE_SAVES ? 190 : 191;
                // Exactly one message, naming the refused folder and the limit of that button.
                EXPECT_EQ(win.ui.boxes, std::vector<std::string>{FolderTooLongText(folder, limit)});
            }
        }
        // A cancelled picker changes nothing.
        FolderPicker cancel("");
        Click(d.Button(D::IDC_OPT_BROWSE_RIP));
        EXPECT_EQ(cancel.seen, 1);
        // The last case took a folder of 100 bytes, and that text must still be there.
        EXPECT_EQ(d.Edit(D::IDC_OPT_RIP_FOLDER)->text().size(), 100);
        Click(d.Button(D::IDC_OPT_CANCEL));
    });
}

TEST_F(Options, CancelDropsEditsButKeepsTheDriveChoicesStoredAtOnce)
{
    // Mode off and letter D are the known start, so the click and the two arrow presses below lead
    // to 1 and F.
    g_Settings.Set(settings::kFixedDriveMode, 0);
    g_Settings.Set(settings::kFixedDriveLetter, 'D');
    g_Settings.Set(settings::kUserName, "before");
    ASSERT_NO_FATAL_FAILURE(Open());
    WithOptions(win, [&](COptionsDlg& d) {
        EXPECT_EQ(d.Button(D::IDC_OPT_FIXED_DRIVE)->GetForcedState(), 0);
        Click(d.Button(D::IDC_OPT_FIXED_DRIVE));
        EXPECT_EQ(d.Button(D::IDC_OPT_FIXED_DRIVE)->GetForcedState(), 3);
        // Two presses go from D over E to F.
        Click(d.Spin()->UpArrow());
        Click(d.Spin()->UpArrow());
        EXPECT_EQ(static_cast<QLabel*>(d.Item(D::IDC_OPT_DRIVE_LETTER))->text(), "F");
        Click(d.Button(D::IDC_OPT_PAGE1));
        Type(d.Edit(D::IDC_OPT_USER_NAME), QStringLiteral("after"));
        Click(d.Button(D::IDC_OPT_REGION_JAPAN));
        Click(d.Button(D::IDC_OPT_CANCEL));
    });
    EXPECT_EQ(g_Settings.Get(settings::kUserName), "before");
    // Japan is stored as 3. The region outlives Cancel as the drive choices do, unlike the typed
    // name.
    EXPECT_EQ(g_Settings.Get(settings::kRegionFilter), 3);
    // The window saves after every close of the dialog.
    const auto file = zvtest::SettingsFileBytes();
    EXPECT_EQ(IntAt(file, settings::kFixedDriveMode.offset), 1);
    // The letter is a single byte in the file, so it is compared as a byte and not read as an int.
    EXPECT_EQ(file[settings::kFixedDriveLetter.offset], 'F');
    EXPECT_EQ(TextAt(file, settings::kUserName.offset), "before");
}

TEST_F(Options, TheDriveLetterWrapsBetweenDAndZ)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    struct Case {
        char from;
        bool up;
        char to;
    };
    // The letters A to C are skipped: up from Z goes to D, and down from D goes to Z. The other
    // two cases are plain steps.
    const Case cases[] = {{'Z', true, 'D'}, {'D', false, 'Z'}, {'E', true, 'F'}, {'F', false, 'E'}};
    WithOptions(win, [&](COptionsDlg& d) {
        for (const Case& c : cases) {
            // The setting is changed behind the open dialog, so the arrow must step from the
            // stored letter and not from the one its label still shows.
            g_Settings.Set(settings::kFixedDriveLetter, c.from);
            Click(c.up ? d.Spin()->UpArrow() : d.Spin()->DownArrow());
            EXPECT_EQ(g_Settings.Get(settings::kFixedDriveLetter), c.to) << c.from;
            EXPECT_EQ(static_cast<QLabel*>(d.Item(D::IDC_OPT_DRIVE_LETTER))->text(), QString(QLatin1Char(c.to)));
        }
        Click(d.Button(D::IDC_OPT_OK));
    });
}

TEST_F(Options, EscapeOpensTheSavesFolderPickerAndACloseRequestIsIgnored)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    zvtest::TempDir base;
    // The base path must be well below 60 bytes for this length to be possible.
    const std::string folder = FolderOfLength(base, 60);
    WithOptions(win, [&](COptionsDlg& d) {
        FolderPicker picker(folder);
        // The dialog is still on its first page, while the saves folder edit belongs to page 1, so
        // the key works whichever of the two is showing.
        QTest::keyClick(&d, Qt::Key_Escape);
        EXPECT_EQ(picker.seen, 1);
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(d.Edit(D::IDC_OPT_SAVES_FOLDER)->text().toStdString(), folder);
        d.close();
        // Pending events are handled before the check, so a close that takes effect late would be
        // noticed as well.
        QApplication::processEvents();
        EXPECT_TRUE(d.isVisible());
        // Since a close request is ignored, the dialog has to be ended by one of its buttons, and
        // OK also stores the picked folder.
        Click(d.Button(D::IDC_OPT_OK));
    });
    EXPECT_EQ(g_Settings.Get(settings::kPCSavesFolder), folder);
}

TEST_F(Options, CheckForUpdatesNowDropsTheEditsAndChecksAfterTheDialog)
{
    // No server named in the settings file.
    std::error_code ec;
    // The error code keeps a file that does not exist from throwing.
    fs::remove(fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString()) /
                   "Orvanta" / "Zelvora.conf",
               ec);
    g_Settings.Set(settings::kUserName, "before");
    ASSERT_NO_FATAL_FAILURE(Open());
    WithOptions(win, [&](COptionsDlg& d) {
        Click(d.Button(D::IDC_OPT_PAGE1));
        Type(d.Edit(D::IDC_OPT_USER_NAME), QStringLiteral("after"));
        // The update button is on page 0, so the edited page is left before the click.
        Click(d.Button(D::IDC_OPT_PAGE0));
        win.ui.boxes.clear();
        Click(d.Button(D::IDC_OPT_CHECK_UPDATES));
        // Nothing is checked while the dialog is up.
        EXPECT_FALSE(win->IsCheckingUpdate());
    });
    // The name typed on page 1 is gone, although neither OK nor Cancel was clicked.
    EXPECT_EQ(g_Settings.Get(settings::kUserName), "before");
    // No server is named: once the dialog has gone, the check says there is none to ask.
    ASSERT_TRUE(zvtest::WaitTill([&] { return !win.ui.boxes.empty(); }, 10000));
    // The whole list is compared, so the check must report once and no other box may have come up.
    EXPECT_EQ(win.ui.boxes,
              std::vector<std::string>{"There is no update server set up, so the program cannot check for a new "
                                       "version."});
}

TEST_F(Options, TheSignUpLinkOpensOnlyWebPages)
{
    zvtest::HttpTestServer server;
    const fs::path conf =
        fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString()) / "Orvanta" /
        "Zelvora.conf";
    // The file names the server and two pages to fall back on: one for signing up and the home
    // page.
    zvtest::WriteFile(conf, "[General]\nserver=" + server.Base() +
                                "\nsignup_page=https://signup.example/new\nhome_page=https://home.example/\n");
    struct Case {
        const char* what;
        std::string registration;  // the server's value; empty: none
        int failingOpens;          // the opener fails this many times first
        std::vector<std::string> opened;
        std::vector<std::string> boxes;
    };
    // The server's address is used if it is a web page; otherwise the sign-up page from the file
    // takes its place. If opening that fails, the home page is tried, and if that fails too, a
    // message appears. A file address or a bare path is never handed to the opener.
    const std::vector<Case> cases = {
        {"the server's page", "https://accounts.example/join", 0, {"https://accounts.example/join"}, {}},
        {"no page from the server", "", 0, {"https://signup.example/new"}, {}},
        {"a file address", "file:///etc/passwd", 0, {"https://signup.example/new"}, {}},
        {"a path", "/etc/passwd", 0, {"https://signup.example/new"}, {}},
        {"the page fails, the home page opens",
         "http://accounts.example/join",
         1,
         {"http://accounts.example/join", "https://home.example/"},
         {}},
        {"no browser",
         "",
         2,
         {"https://signup.example/new", "https://home.example/"},
         {res::LoadString(res::IDS_BROWSER_OPEN_FAILED)}},
    };
    ASSERT_NO_FATAL_FAILURE(Open());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string page = "QUILLSTONES_BL_URL=" + server.Url("/official.asp?") + "\n";
        // For a case without a registration address the line is left out of the page altogether.
        if (!c.registration.empty())
            page += "REGISTRATION_URL=" + c.registration + "\n";
        server.Set(net::kSettingsPagePath, {200, page});
        // What an earlier round learned from the server is wiped. Otherwise the second case would
        // still find the first one's registration page.
        win->XMLRequest().SetValue("QUILLSTONES_BL_URL", "");
        win->XMLRequest().SetValue("REGISTRATION_URL", "");
        std::vector<std::string> opened;
        int fails = c.failingOpens;
        // The count falls with each call and the opener succeeds once it has reached zero: with 1,
        // the first call fails and the second works; with 2, both fail. The captured variables
        // belong to this round, and a new opener is set before the next click.
        CMainDlg::SetUrlOpener([&](const std::string& url) {
            opened.push_back(url);
            return fails-- <= 0;
        });
        win.ui.boxes.clear();
        WithOptions(win, [&](COptionsDlg& d) {
            Click(d.Button(D::IDC_OPT_PAGE1));
            Click(d.Button(D::IDC_OPT_SIGN_UP));
            Click(d.Button(D::IDC_OPT_CANCEL));
        });
        // The order counts as well: the sign-up page must be tried before the home page.
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(win.ui.boxes, c.boxes);
    }
    // The server cannot be reached: its message, and nothing opened.
    win.Close();
    // The file is rewritten between the close and the next open, so that the new window starts
    // with it. Nothing listens on this port, so the connection fails.
    zvtest::WriteFile(conf, "[General]\nserver=http://127.0.0.1:" + std::to_string(zvtest::ClosedPort()) + "\n");
    ASSERT_NO_FATAL_FAILURE(Open());
    std::vector<std::string> opened;
    // This opener would succeed, so an empty list means that it was not called, not that it
    // failed.
    CMainDlg::SetUrlOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    win.ui.boxes.clear();
    WithOptions(win, [&](COptionsDlg& d) {
        Click(d.Button(D::IDC_OPT_PAGE1));
        Click(d.Button(D::IDC_OPT_SIGN_UP));
        Click(d.Button(D::IDC_OPT_CANCEL));
    });
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(win.ui.boxes, std::vector<std::string>{net::NetString(net::IDS_NET_COULD_NOT_CONNECT)});
    // No server set up: said as everywhere else, and nothing opened.
    win.Close();
    // A sign-up page is still named here, but without a server it must not be opened.
    zvtest::WriteFile(conf, "[General]\nserver=\nsignup_page=https://signup.example/new\n");
    ASSERT_NO_FATAL_FAILURE(Open());
    win.ui.boxes.clear();
    WithOptions(win, [&](COptionsDlg& d) {
        Click(d.Button(D::IDC_OPT_PAGE1));
        Click(d.Button(D::IDC_OPT_SIGN_UP));
        Click(d.Button(D::IDC_OPT_CANCEL));
    });
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(win.ui.boxes, std::vector<std::string>{
                                "There is no online saves server set up, so there is no account to register."});
    // Removed so that later tests do not start with this file.
    fs::remove(conf);
}

// The CD page's Destination shows the rip folder the rips use once OPTIONS has changed it.
TEST_F(Options, TheCdDestinationFollowsTheRipFolderSetInOptions)
{
    // Both paths are shorter than 25 bytes, so the caption shows them whole and can be compared
    // directly.
    g_Settings.Set(settings::kMp3Folder, "/music/before");
    ASSERT_NO_FATAL_FAILURE(Open());
    win->OnCommand(mainwin::IDC_TAB_CD);
    ASSERT_EQ(win->Button(mainwin::IDC_RIP_FOLDER)->CaptionText(), "/music/before");
    WithOptions(win, [&](COptionsDlg& d) {
        Click(d.Button(D::IDC_OPT_PAGE3));
        // Typed and not picked, so the caption has to follow the stored setting and not just a
        // picker's result.
        Type(d.Edit(D::IDC_OPT_RIP_FOLDER), "/music/after");
        Click(d.Button(D::IDC_OPT_OK));
    });
    EXPECT_EQ(g_Settings.Get(settings::kMp3Folder), "/music/after");
    // The CD page stayed open throughout, so the caption was renewed without a change of tab.
    EXPECT_EQ(win->Button(mainwin::IDC_RIP_FOLDER)->CaptionText(), "/music/after");
}

TEST_F(Options, ASecondOptionsCommandWhileTheDialogIsOpenDoesNothing)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    WithOptions(win, [&](COptionsDlg& d) {
        // Sent straight to the window from inside the running dialog, as a second press would be.
        win->OnCommand(IDC_OPTIONS);
        int shown = 0;
        // All top-level windows are counted, since VisibleOptions stops at the first dialog and
        // would miss a second.
        for (QWidget* w : QApplication::topLevelWidgets())
            shown += qobject_cast<COptionsDlg*>(w) && w->isVisible() ? 1 : 0;
        EXPECT_EQ(shown, 1);
        Click(d.Button(D::IDC_OPT_CANCEL));
    });
    // The window must know that the dialog has gone, or OPTIONS could not be opened again.
    EXPECT_FALSE(win->IsOptionsOpen());
}

TEST_F(Options, AfterTheDialogANewerVersionKnownFromTheServerIsNoted)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    struct Case {
        std::string value;
        std::string notice;
    };
    // The number at the end of the name becomes the version shown: 102 reads as 1.02. A missing
    // value and a name ending in 100 give no notice.
    const Case cases[] = {
        {"", ""},
        {"http://127.0.0.1/zelvora_1_100.bin", ""},
        {"http://127.0.0.1/zelvora_2048_102.bin",
         "Version 1.02 of this software is available. To update, click the \"Options\" button, then click \"Check "
         "for "
         "updates\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The status text is emptied first, so a notice from an earlier round cannot pass for a
        // new one.
        win->ShowStatusMessage("", 0);
        // The value is put in directly, in place of an answer from the server.
        ASSERT_TRUE(win->XMLRequest().SetValue("PRO_VERSION", c.value));
        // Cancel is enough: the notice depends on the dialog closing, not on its edits being
        // stored.
        WithOptions(win, [&](COptionsDlg& d) { Click(d.Button(D::IDC_OPT_CANCEL)); });
        EXPECT_EQ(win->GetStatusMessage(), c.notice);
    }
}
