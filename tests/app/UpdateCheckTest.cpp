// The update check as a user meets it: WM_CHECK_UPDATE on the started window, the loopback update
// service, the real update dialog, and the upgrade program started when the package checks out.
#include <QApplication>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/UpdateCheckDlg.h"
#include "core/Settings.h"
#include "net/ServerSettings.h"
#include "platform/MessageBox.h"
#include "platform/PostedMessage.h"
#include "platform/ProcessGlobals.h"
#include "res/strings/StringTable.h"
#include "saves/UpgradePackage.h"
#include "tests/app/AppWindow.h"
#include "tests/servers/UpdateServer.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using zvtest::PackageEntry;

namespace {

// Runs during static initialisation, before any test body, so code that looks up the session bus
// later finds an address with no socket behind it. setenv gives 0 on success, which makes the
// constant true; SetUp() asserts it.
const bool kNoKeyringHere = [] {
    return setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zv-bus", 1) == 0;
}();

// Gives the first visible update dialog, or null when none is up. The dialog belongs to the
// program, so look it up afresh after events have run instead of keeping the pointer.
CUpdateCheckDlg* VisibleUpdateDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<CUpdateCheckDlg*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// The program's folder, the settings file naming the loopback server and the key, and the window.
class UpdateCheck : public ::testing::Test {
protected:
    // The window is not opened here, so a test can still change the server line or the settings
    // file before the program starts.
    void SetUp() override
    {
        ASSERT_TRUE(kNoKeyringHere);
        // As main() does before anything else.
        ASSERT_TRUE(saves::InitUpgradeSignatures());
        WriteConf(server.Base(), key.PublicHex());
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove(ConfPath(), ec);
        // The folder is a process-wide global that Open() points at a temporary folder; later
        // tests must not inherit that path.
        g_szAppFolder = platform::FindProgramFolder();
    }

    static fs::path ConfPath()
    {
        return fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString()) /
               "Orvanta" / "Zelvora.conf";
    }
    // Both keys are written on each call, so a test that changes only the server has to pass the
    // public key again.
    static void WriteConf(const std::string& serverBase, const std::string& keyHex)
    {
        zvtest::WriteFile(ConfPath(), "[General]\nserver=" + serverBase + "\nupdate_key=" + keyHex + "\n");
    }

    void Open()
    {
        ASSERT_NO_FATAL_FAILURE(win.Open());
        // Set once the window is up and before a check is posted, so an accepted package lands in
        // the temporary folder, where FolderNames() looks.
        g_szAppFolder = folder.str();
    }
    // Posts the check as the options dialog's button does (1) or the first run does (0), and waits until
    // the handler has ended.
    void Check(int lParam)
    {
        platform::PostMessageTo(win.dlg, WM_CHECK_UPDATE, 0, lParam);
        // Posting only queues the message. Without this pass the wait below could see no check
        // running simply because none had begun, and return at once.
        QApplication::processEvents();
        ASSERT_TRUE(zvtest::WaitTill([&] { return !win->IsCheckingUpdate() && !VisibleUpdateDialog(); }, 30000));
    }
    std::string Script() const
    {
        // $PWD is expanded when the script runs, so the marker file records the working directory
        // the program was started in; echo adds the newline the test expects.
        return "#!/bin/sh\necho \"$PWD\" > '" + (marker.path() / "started").string() + "'\n";
    }
    std::vector<std::string> FolderNames() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder.path()))
            names.push_back(e.path().filename().string());
        return names;
    }

    // Members are destroyed in reverse order: the window goes first, while the folders, the key
    // and the server it may still use exist.
    zvtest::HttpTestServer server;
    zvtest::UpgradeKeyPair key;
    zvtest::TempDir folder;  // the program folder
    // Kept apart from the program folder, so that the script's output does not turn up in
    // FolderNames().
    zvtest::TempDir marker;
    zvtest::AppWindow win;
};

std::string Text(int id) { return res::LoadString(id); }

}  // namespace

TEST_F(UpdateCheck, SignedNewerPackageIsWrittenStartedAndTheWindowCloses)
{
    zvtest::ServeUpdate(server, "/zelvora_1_102.bin",
                        zvtest::BuildUpgradePackage({{1, u"\\upgrade", Script()}}, &key));
    ASSERT_NO_FATAL_FAILURE(Open());
    // Answers are queued before the check because the boxes come up while Check() waits. A
    // first-run check (0) asks Text(57) ahead of the version question and needs two; a check with
    // 1 needs one.
    win.ui.boxAnswers = {platform::IDYES, platform::IDYES};
    Check(0);
    ASSERT_EQ(win.ui.boxes.size(), 2u);
    EXPECT_EQ(win.ui.boxes[0], Text(57));
    EXPECT_EQ(win.ui.boxes[1], "Version 1.02 is available. Upgrade now?");
    // The upgrade program runs in the program folder, and the window closes through its close sequence.
    ASSERT_TRUE(zvtest::WaitTill([&] { return fs::exists(marker / "started"); }, 20000));
    EXPECT_EQ(zvtest::ReadFile(marker / "started"), folder.str() + "\n");
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"upgrade"});
    ASSERT_TRUE(zvtest::WaitTill([&] { return win->IsClosing(); }, 20000));
}

TEST_F(UpdateCheck, NoUpgradeWhenTheServerHasNothingNewer)
{
    struct Case {
        const char* what;
        std::string packagePath;  // empty: no version key
        bool serverDown;
        std::vector<std::string> boxes;
    };
    // Each case starts its own window; the fixture's stays unopened and answers nothing.
    win.ui.Pause();
    const std::string down = "http://127.0.0.1:" + std::to_string(zvtest::ClosedPort());
    // The path's last number is the version: 102 is offered as 1.02, and 100 counts as the running
    // version. 050 is older whether read as decimal (50) or octal (40).
    const Case cases[] = {
        {"same version", "/zelvora_1_100.bin", false, {Text(60)}},
        {"older version, octal digits", "/zelvora_1_050.bin", false, {Text(60)}},
        {"no version key", "", false, {Text(85) + "\n\nPRO_VERSION"}},
        {"server down", "/zelvora_1_102.bin", true, {net::NetString(net::IDS_NET_COULD_NOT_CONNECT)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The package is properly signed in each case, so an empty folder afterwards is due to the
        // version or the server, not to a refused signature.
        zvtest::ServeUpdate(server, c.packagePath, zvtest::BuildUpgradePackage({{1, u"\\u", Script()}}, &key));
        if (c.serverDown)
            WriteConf(down, key.PublicHex());
        zvtest::AppWindow w;
        ASSERT_NO_FATAL_FAILURE(w.Open());
        g_szAppFolder = folder.str();
        // Check() works on the fixture's window, so its steps are repeated here for this case's
        // own window.
        platform::PostMessageTo(w.dlg, WM_CHECK_UPDATE, 0, 1);
        QApplication::processEvents();
        ASSERT_TRUE(zvtest::WaitTill([&] { return !w->IsCheckingUpdate(); }, 30000));
        EXPECT_EQ(w.ui.boxes, c.boxes);
        EXPECT_TRUE(FolderNames().empty());
        EXPECT_FALSE(w->IsClosing());
        if (c.serverDown)
            WriteConf(server.Base(), key.PublicHex());
    }
}

// No server in the settings file (the default): a first start asks nothing, and the check says why it
// cannot look; nothing is sent.
TEST_F(UpdateCheck, WithoutAServerTheFirstStartAsksNothingAndTheCheckSaysWhy)
{
    WriteConf("", key.PublicHex());
    // A first start: no settings file yet.
    std::error_code ec;
    fs::remove(SettingsFilePath(), ec);
    // StartUp() is called directly because Open() saves the settings first, which would bring back
    // the file just removed.
    win.dlg = win.app.StartUp();
    ASSERT_NE(win.dlg, nullptr);
    ASSERT_TRUE(zvtest::WaitTill([&] { return g_bFirstRun == 0 && !win->IsCheckingUpdate(); }, 10000));
    // A box that must not appear can only be ruled out by giving it time to appear.
    QTest::qWait(300);
    EXPECT_TRUE(win.ui.boxes.empty()) << win.ui.boxes.front();
    // The box is looked at and closed with its own button.
    win.ui.Pause();
    std::vector<std::string> boxes;
    QTimer user;
    // Check() does not return while the box is up, so the click has to come from a timer ticking
    // in the event loop.
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (skin::CSkinMsgBox* box = zvtest::BoxAnswerer::VisibleBox()) {
            boxes.push_back(box->TextLabel()->text().toStdString());
            box->grab().save(QString::fromStdString((zvtest::ScreenshotDir() / "update_no_server.png").string()));
            QTest::mouseClick(box->Button(0), Qt::LeftButton, {}, box->Button(0)->rect().center());
        }
    });
    user.start(10);
    Check(1);
    EXPECT_EQ(boxes,
              std::vector<std::string>{"There is no update server set up, so the program cannot check for a new "
                                       "version."});
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_FALSE(win->IsClosing());
}

TEST_F(UpdateCheck, RefusedPackagesLeaveNothingAndTheWindowStays)
{
    const std::string script = Script();
    const auto good = zvtest::BuildUpgradePackage({{1, u"\\upgrade", script}}, &key);
    const zvtest::UpgradeKeyPair other;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> package;
        std::string errorBox;
        zvtest::Route route;
    };
    auto tampered = good;
    // XOR with 0x40 flips one bit, so the byte is sure to differ while the package keeps its
    // length.
    tampered[tampered.size() - 100] ^= 0x40;
    std::vector<Case> cases = {
        {"unsigned", zvtest::BuildUpgradePackage({{1, u"\\upgrade", script}}, nullptr), Text(51), {}},
        {"signed with another key", zvtest::BuildUpgradePackage({{1, u"\\upgrade", script}}, &other), Text(51), {}},
        {"tampered", tampered, Text(64), {}},
        {"truncated", std::vector<std::uint8_t>(good.begin(), good.end() - 30), Text(64), {}},
        {"connection dropped mid-body", good, Text(279), {}},
        {"an error page", good, Text(279), {}},
    };
    // These indexes follow the order of the list above: 4 is the dropped connection, 5 the error
    // page. A case inserted before them shifts both.
    cases[4].route.closeAfter = 5000;
    cases[5].route.status = 404;
    ASSERT_NO_FATAL_FAILURE(Open());
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        zvtest::ServeUpdate(server, "/zelvora_5_102.bin", c.package);
        // Only the last two cases change the route. Theirs replaces the one ServeUpdate() has just
        // set for the same path, so it must come second.
        if (c.route.closeAfter >= 0 || c.route.status != 200) {
            zvtest::Route r = c.route;
            r.body.assign(c.package.begin(), c.package.end());
            server.Set("/zelvora_5_102.bin", r);
        }
        // All cases share one window, so boxes and answers are reset each round; the two boxes
        // expected are the version question and then the error.
        win.ui.boxes.clear();
        win.ui.boxAnswers = {platform::IDYES};
        Check(1);
        ASSERT_EQ(win.ui.boxes.size(), 2u);
        EXPECT_EQ(win.ui.boxes[1], c.errorBox);
        EXPECT_TRUE(FolderNames().empty());
        EXPECT_FALSE(fs::exists(marker / "started"));
        EXPECT_FALSE(win->IsClosing());
    }
}

TEST_F(UpdateCheck, CancelStopsTheDownloadAndClosesOnlyTheDialog)
{
    // A package that trickles in: the dialog shows its progress until Cancel.
    auto pkg = zvtest::BuildUpgradePackage({{1, u"\\upgrade", Script() + std::string(200000, '#')}}, &key);
    zvtest::ServeUpdate(server, "/zelvora_205_102.bin", pkg);
    zvtest::Route slow(200, std::string(pkg.begin(), pkg.end()), "application/octet-stream");
    // Taken byte for byte, 200000 bytes of padding make 100 pieces of 2000, at 50 ms each about 5
    // seconds: time enough to cancel, and well inside the 30 seconds Check() allows.
    slow.piece = 2000;
    slow.pieceDelayMs = 50;
    server.Set("/zelvora_205_102.bin", slow);
    ASSERT_NO_FATAL_FAILURE(Open());
    win.ui.boxAnswers = {platform::IDYES};

    bool shot = false;
    bool cancelPressed = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        CUpdateCheckDlg* d = VisibleUpdateDialog();
        // Progress above 2 percent shows that the download is really under way; the flag keeps
        // later ticks from pressing Cancel again.
        if (!d || cancelPressed || d->Percent() <= 2)
            return;
        EXPECT_EQ(d->TextLabel()->text().toStdString(), Text(58) + " 1.02");
        EXPECT_TRUE(d->IsJobRunning());
        shot = d->grab().save(QString::fromStdString((zvtest::ScreenshotDir() / "update_dialog.png").string()));
        // Set before the click, since handling the click may run events and let this timer tick
        // again.
        cancelPressed = true;
        QTest::mouseClick(d->CancelButton(), Qt::LeftButton, {}, d->CancelButton()->rect().center());
    });
    watch.start(10);
    Check(1);
    watch.stop();
    // Without this, a run in which the dialog never got past 2 percent could pass with Cancel
    // untested.
    EXPECT_TRUE(cancelPressed);
    EXPECT_TRUE(shot);
    // Cancel shows nothing more: only the question was asked.
    EXPECT_EQ(win.ui.boxes.size(), 1u);
    EXPECT_TRUE(FolderNames().empty());
    EXPECT_FALSE(win->IsClosing());
}
