/*
 * Drives the application object through its whole life, mostly inside the test process and in one
 * test as real child processes. Tests that need the main dialog arm WhenRunning first and then
 * call InitInstance, which blocks in the dialog's modal loop; the armed callback acts from inside
 * that loop and must end the dialog, or InitInstance would not return. Key handling is tested with
 * synthetic events against small dialogs and Qt's own file picker. The tests share process-wide
 * state, namely the settings, the home folder and the environment, so several of them remove files
 * before or after they run.
 */
#include "app/MainApp.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QAbstractItemView>
#include <QCompleter>
#include <QFileInfo>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/MainDlg.h"
#include "core/Jobs.h"
#include "core/Settings.h"
#include "core/Thread.h"
#include "platform/Event.h"
#include "net/ServerSettings.h"
#include "platform/ChildProcess.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/ProcessGlobals.h"
#include "platform/UiBridge.h"
#include "platform/gui/SharedFonts.h"
#include "tests/servers/HttpTestServer.h"
#include "tests/app/AppWindow.h"
#include "tests/support/TestEnv.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// No keyring in tests: the program must cope without one.
const bool kNoKeyring = [] { return setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zv-bus", 1) == 0; }();

// Delivers the press and the release synchronously through sendEvent, so application-wide event
// filters see them before the widget does and their effect can be checked straight after the call.
// A line edit inserts the event's text, not its key code, so a letter has to be passed in both
// forms.
void SendKey(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &release);
}

// A dialog with a text field and a default button that closes it.
struct DefaultButtonDialog {
    // Declared before the two widgets because their initialisers take its address as parent; it
    // also deletes them when the fixture ends.
    QDialog dlg;
    QLineEdit* edit = new QLineEdit(&dlg);
    QPushButton* ok = new QPushButton("OK", &dlg);
    int clicks = 0;
    DefaultButtonDialog()
    {
        auto* layout = new QVBoxLayout(&dlg);
        layout->addWidget(edit);
        layout->addWidget(ok);
        // A line edit lets Enter travel on to its dialog, and the dialog then clicks its default
        // button. That is the path the Enter test observes.
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, [this] {
            ++clicks;
            dlg.accept();
        });
        dlg.show();
        edit->setFocus();
    }
};

}  // namespace

// Checks the mapping from platform, major and minor number to a returned family and a version code
// written through the last argument.
TEST(MainAppTest, WindowsVersionTable)
{
    struct Case {
        int platform, major, minor, family, code;
    };
    // The rows sit on the edges of the ranges: on the 9x platform minor 9 still gives code 1 and
    // 10 gives 2, while 89 gives 2 and 90 gives 3. On NT, 7.0 is expected to give 5 and 10.1 to
    // give 6, the same codes as 5.0 and 5.1, so a major above 6 does not count as 6.
    const Case cases[] = {
        {kPlatformWin9x, 4, 0, 1, 1},  {kPlatformWin9x, 4, 9, 1, 1},  {kPlatformWin9x, 4, 10, 1, 2},
        {kPlatformWin9x, 4, 89, 1, 2}, {kPlatformWin9x, 4, 90, 1, 3}, {kPlatformWinNT, 6, 0, 2, 8},
        {kPlatformWinNT, 6, 1, 2, 8},  {kPlatformWinNT, 4, 0, 2, 4},  {kPlatformWinNT, 3, 51, 2, 4},
        {kPlatformWinNT, 5, 0, 2, 5},  {kPlatformWinNT, 5, 1, 2, 6},  {kPlatformWinNT, 5, 2, 2, 7},
        {kPlatformWinNT, 7, 0, 2, 5},  {kPlatformWinNT, 10, 1, 2, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.platform << " " << c.major << "." << c.minor);
        // Starts at a value no row expects, so a call that leaves the code unwritten fails the
        // row.
        int code = -1;
        EXPECT_EQ(GetWindowsVersion(c.platform, c.major, c.minor, code), c.family);
        EXPECT_EQ(code, c.code);
    }
    // A platform number outside the two known ones returns family 0 and must leave the caller's
    // variable as it was.
    int unchanged = 42;
    EXPECT_EQ(GetWindowsVersion(0, 6, 0, unchanged), 0);
    EXPECT_EQ(GetWindowsVersion(3, 6, 0, unchanged), 0);
    EXPECT_EQ(unchanged, 42);

    // The call without arguments must agree with the table's rows for NT 6.0 and 6.1: family 2 and
    // code 8.
    EXPECT_EQ(GetWindowsVersion(), 2);
    EXPECT_EQ(g_iOSVersion, 8);
}

// Covers both ends of the wait: a count that drops to zero in time, and one that never does.
TEST(MainAppTest, JobWaitIsBounded)
{
    std::atomic<int> jobs{1};
    std::thread ending([&] {
        std::this_thread::sleep_for(50ms);
        --jobs;
    });
    // The budget is 30 rounds of 10 ms, about 300 ms, and the job ends after about 50 ms, so the
    // wait should succeed with most of its rounds left.
    EXPECT_TRUE(WaitForRunningJobs(jobs, 30, 10ms));
    // Joined before the counter is used again, so the thread's decrement cannot fall into the
    // second half of the test.
    ending.join();

    jobs = 1;  // a job that never ends: the wait gives up after 30 x 10 ms
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(WaitForRunningJobs(jobs, 30, 10ms));
    auto took = std::chrono::steady_clock::now() - t0;
    // The lower bound shows that the rounds were really waited out; the upper one is wide so that
    // a busy machine does not fail the test.
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 3s);
}

// A window closed and its application object gone leave nothing that refuses later work: a job the process
// starts afterwards (a copy after a DELETE and the window's end, as in one benchmark run) starts and ends.
TEST(MainAppTest, AJobStartedAfterTheWindowEndedRuns)
{
    {
        // The inner scope ends the window and then its application object before the job below is
        // registered and started.
        zvtest::AppWindow win;
        ASSERT_NO_FATAL_FAILURE(win.Open());
    }
    // The job body runs on another thread and touches this object, so it is declared before the
    // slot and outlives it.
    struct Owner {
        platform::Event ran;
    } owner;
    constexpr int kAfterWindowJob = 9871;
    RegisterJobBody<Owner>(kAfterWindowJob, [](Owner& o, CThread&) {
        o.ran.Set();
        return 0;
    });
    JobSlot slot;
    ASSERT_TRUE(CThread::StartJob(slot, &owner, kAfterWindowJob, 0)) << "the job was refused";
    EXPECT_TRUE(owner.ran.WaitFor(10s)) << "the job did not run";
    // Waits for the job to leave its slot before the slot and the owner go out of scope.
    CThread::StopAndWait(slot, 5);
}

TEST(MainAppTest, EnterNeverPressesTheDefaultButton)
{
    // The main Enter key and the keypad's have different key codes, and the keypad one also
    // carries a modifier, so both are tried.
    for (auto [key, mods] :
         {std::pair{Qt::Key_Return, Qt::NoModifier}, std::pair{Qt::Key_Enter, Qt::KeypadModifier}}) {
        SCOPED_TRACE(key);
        {
            // The fixture is sound: without the application object, Enter closes the dialog.
            DefaultButtonDialog d;
            SendKey(d.edit, key, mods);
            EXPECT_TRUE(zvtest::WaitTill([&] { return d.clicks == 1; }));
            EXPECT_FALSE(d.dlg.isVisible());
        }
        // Created after the control dialog above is gone and destroyed at the end of the round, so
        // the next key's control again runs without an application object.
        CMainApp app;
        DefaultButtonDialog d;
        SendKey(d.edit, key, mods);
        // Neither clicked nor going down for a later click.
        QCoreApplication::processEvents();
        // A button can be pressed down first and clicked by a timer later, in which case the click
        // count alone would still be 0 here.
        EXPECT_FALSE(d.ok->isDown());
        EXPECT_EQ(d.clicks, 0);
        EXPECT_TRUE(d.dlg.isVisible());
        // Other keys still arrive.
        SendKey(d.edit, Qt::Key_A, Qt::NoModifier, "a");
        EXPECT_EQ(d.edit->text(), "a");
    }
}

// The counterpart of the default-button rule: in a file picker, Enter in the name field must still
// accept the dialog.
TEST(MainAppTest, FilePickersKeepEnter)
{
    zvtest::TempDir dir;
    CMainApp app;
    QFileDialog picker(nullptr, "Save", QString::fromStdString(dir.str()));
    // Qt's own dialog is needed because a native one would have no child widgets to find and send
    // keys to.
    picker.setOption(QFileDialog::DontUseNativeDialog);
    picker.setAcceptMode(QFileDialog::AcceptSave);
    picker.show();
    // This is the object name Qt gives the picker's name field, hence the null check before it is
    // used.
    auto* name = picker.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText("clip.avi");
    name->setFocus();
    SendKey(name, Qt::Key_Return);
    EXPECT_TRUE(zvtest::WaitTill([&] { return picker.result() == QDialog::Accepted; }));
    ASSERT_EQ(picker.selectedFiles().size(), 1);
    EXPECT_EQ(fs::path(picker.selectedFiles()[0].toStdString()).filename(), "clip.avi");
}

TEST(MainAppTest, EnterInAFilePickersCompletionListOpensTheFile)
{
    zvtest::TempDir dir;
    // The file has to exist, since the picker below accepts existing files only.
    zvtest::WriteFile(dir / "clip.avi", "x");
    CMainApp app;
    QFileDialog picker(nullptr, "Open", QString::fromStdString(dir.str()));
    picker.setOption(QFileDialog::DontUseNativeDialog);
    picker.setFileMode(QFileDialog::ExistingFiles);
    picker.show();
    auto* name = picker.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setFocus();
    name->setText(QString::fromStdString((dir / "clip.avi").string()));
    ASSERT_NE(name->completer(), nullptr);
    // Opens the completion list directly; setting the text from code does not count as typing and
    // would not bring it up.
    name->completer()->complete();
    QWidget* list = name->completer()->popup();
    ASSERT_TRUE(zvtest::WaitTill([&] { return list->isVisible(); }, 5000));
    // The user presses Enter while the list shows: the list closes; Enter in the field opens the file.
    SendKey(list, Qt::Key_Return);
    EXPECT_TRUE(zvtest::WaitTill([&] { return !list->isVisible(); }, 5000)) << "Enter reached the list";
    // The first Enter may already have accepted the picker, so the second is sent only while the
    // picker is still open.
    if (picker.isVisible())
        SendKey(name, Qt::Key_Return);
    EXPECT_TRUE(zvtest::WaitTill([&] { return picker.result() == QDialog::Accepted; }, 5000));
}

// The shared fonts exist exactly as long as the application object: none before it, empty slots
// while it lives and none after it.
TEST(MainAppTest, SharedFontsLiveBetweenApplicationAndAppObject)
{
    EXPECT_EQ(platform::SharedFonts::Current(), nullptr);
    {
        CMainApp app;
        platform::SharedFonts* fonts = platform::SharedFonts::Current();
        ASSERT_NE(fonts, nullptr);
        for (int s = 0; s < platform::SharedFonts::kSlotCount; ++s)
            EXPECT_FALSE(fonts->Get(static_cast<platform::SharedFonts::Slot>(s)).has_value());
        // The Windows faces the skins name resolve to the installed substitutes.
        EXPECT_EQ(QFontInfo(QFont("Arial", 12)).family(), "Liberation Sans");
        // QFontInfo reports the family really used, not the one asked for, so these checks need
        // the substitute fonts installed. The lower-case name below shows that letter case does
        // not matter.
        EXPECT_EQ(QFontInfo(QFont("Courier New", 12)).family(), "Liberation Mono");
        EXPECT_EQ(QFontInfo(QFont("verdana", 12)).family(), "DejaVu Sans");
    }
    EXPECT_EQ(platform::SharedFonts::Current(), nullptr);
}

// Runs `fn` once the program's main dialog runs its modal loop.
void WhenRunning(CMainApp& app, std::function<void(CMainDlg&)> fn)
{
    // On the heap because this function returns before the modal loop begins. The callback is
    // copied into the lambda, but the application object is held by reference and must outlive the
    // timer.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, &app, fn] {
        CMainDlg* dlg = app.MainDialog();
        // A visible dialog is not enough: ending it before its modal loop runs would not end that
        // loop. Loop level 0 means that no event loop is running on this thread yet, so the timer
        // tries again 10 ms later.
        if (!dlg || !dlg->isVisible() || QThread::currentThread()->loopLevel() == 0)
            return;
        // Stopped before the callback runs, because callbacks open boxes or wait with events being
        // handled, and the timer would otherwise fire again inside them.
        poll->stop();
        // Deferred, since deleting the timer here would destroy the lambda that is still running.
        poll->deleteLater();
        fn(*dlg);
    });
    poll->start(10);
}

// Ends the main dialog with three results and looks for the settings file afterwards. It also
// checks that a message box needs a living main dialog: before and after it, the call returns 0
// and shows nothing.
TEST(MainAppTest, OnlyAnOkEndSavesTheSettings)
{
    ASSERT_TRUE(kNoKeyring);
    const fs::path file = SettingsFilePath();
    struct Case {
        const char* name;
        int result;
        bool saved;
    };
    // The result 2 is neither Accepted nor Rejected, so it shows that an unknown result is treated
    // like a plain close and not like OK.
    for (const Case& c :
         {Case{"OK", QDialog::Accepted, true}, Case{"closed", QDialog::Rejected, false}, Case{"other", 2, false}}) {
        SCOPED_TRACE(c.name);
        zvtest::BoxAnswerer ui;
        int boxWithWindow = -1;
        bool ran = false;
        {
            CMainApp app;
            EXPECT_EQ(app.DoMessageBox("no window yet", platform::MB_OK), 0);
            WhenRunning(app, [&](CMainDlg& dlg) {
                ran = true;
                // The window's own start-up saved the settings once; from here only its end decides.
                std::error_code ec;
                fs::remove(file, ec);
                // Queued before the call below, which blocks in the box's own loop until the
                // answerer's timer finds the box and presses Yes.
                ui.boxAnswers = {platform::IDYES};
                boxWithWindow = app.DoMessageBox("with window", platform::MB_YESNO);
                dlg.done(c.result);
            });
            // The return value is 0 whichever way the dialog ended; the result matters only for
            // the saving.
            EXPECT_EQ(app.InitInstance(), 0);
            EXPECT_EQ(app.m_iOSFamily, 2);
            EXPECT_EQ(g_szAppFolder, QCoreApplication::applicationDirPath().toStdString());
            EXPECT_EQ(app.MainDialog(), nullptr);
            EXPECT_EQ(app.DoMessageBox("window gone", platform::MB_OK), 0);
        }
        EXPECT_TRUE(ran);
        EXPECT_EQ(boxWithWindow, platform::IDYES);
        EXPECT_EQ(ui.boxes, std::vector<std::string>{"with window"}) << "only the box with a window shows";
        // Looked up after the application object is gone, so a save made during its destruction
        // would be noticed too.
        EXPECT_EQ(fs::exists(file), c.saved);
    }
}

// Starts a second process while the main dialog is minimised and expects the dialog to be
// restored.
TEST(MainAppTest, SecondCopyBringsTheMainDialogForward)
{
    // A copy of the probe program named like this test binary counts as a second copy of it.
    zvtest::TempDir dir;
    // Keeps this test binary's file name but lies in a temporary folder, so the name matches while
    // the path differs.
    const fs::path twin = dir / QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
    fs::copy_file(zvtest::BuildDir() / "zv_single_instance_probe", twin);

    CMainApp app;
    bool wasMinimized = false, raised = false;
    std::string probeSaid;
    WhenRunning(app, [&](CMainDlg& dlg) {
        dlg.showMinimized();
        // Waits for the minimised state to be real; otherwise the later check could pass without
        // anything having been restored.
        wasMinimized = zvtest::WaitTill([&] { return dlg.isMinimized(); }, 5000);
        platform::ChildProcess second;
        std::string err;
        if (second.Start(twin.string(), {}, platform::ChildProcess::PipeStdout))
            second.ReadAll(probeSaid, err, 10s);
        raised = zvtest::WaitTill([&] { return !dlg.isMinimized() && dlg.isVisible(); }, 5000);
        // Reached even when the probe did not start, so InitInstance returns and the checks below
        // report the failure.
        dlg.done(QDialog::Rejected);
    });
    app.InitInstance();
    EXPECT_EQ(probeSaid, "second\n");
    EXPECT_TRUE(wasMinimized);
    EXPECT_TRUE(raised);
}

// Regression: the program's boxes were wired only by the tests, so the program showed none.
TEST(MainAppTest, TheStartedProgramShowsItsBoxesOverTheWindow)
{
    zvtest::AppWindow win;
    ASSERT_NO_FATAL_FAILURE(win.Open());
    // Stops the scripted answers, which would otherwise press a button before this test has looked
    // at the box.
    win.ui.Pause();
    std::atomic<int> answer{-1};
    // The call blocks the job's thread until the box is answered on the main thread, so the main
    // thread must keep handling events, which the wait below does.
    std::thread job([&] { answer = platform::ShowMessageBox("From a job", platform::MB_YESNO); });
    skin::CSkinMsgBox* box = nullptr;
    // The box runs its own modal loop: it is looked for from a timer, as a user finds it on the screen.
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        // Once set, the pointer stops later ticks from pressing again. It is only compared with
        // null after the box has closed.
        if (!box && (box = zvtest::BoxAnswerer::VisibleBox())) {
            EXPECT_EQ(box->TextLabel()->text(), QStringLiteral("From a job"));
            EXPECT_EQ(box->parentWidget(), win.dlg) << "over the main window";
            // Button 1 of a Yes/No box is No, which is why IDNO is expected at the end.
            QTest::mouseClick(box->Button(1), Qt::LeftButton, {}, box->Button(1)->rect().center());
        }
    });
    look.start(5);
    const bool answered = zvtest::WaitTill([&] { return answer != -1; });
    if (!answered)
        platform::UiBridge::BeginClosing();  // releases the job: the test fails, not hangs
    // The thread must be joined before it is destroyed, or the process would be terminated.
    job.join();
    EXPECT_TRUE(answered);
    EXPECT_NE(box, nullptr);
    EXPECT_EQ(answer.load(), platform::IDNO);
}

// Runs the built program twice as real processes and compares the file tree before and after the
// second one.
TEST(MainAppTest, SecondCopyOfTheProgramEndsTouchingNothing)
{
    ASSERT_TRUE(kNoKeyring);
    const std::string exe = (zvtest::BuildDir() / "zelvora").string();
    const fs::path runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString();
    const fs::path socket = runtime / "zelvora.sock";

    // Settings as a last run leaves them (the MP3 folder filled in), so the first copy's start-up saves none;
    // the data folder goes, so its return shows the first copy's window has started.
    g_Settings.Set(settings::kMp3Folder, zvtest::Home().string());
    ASSERT_TRUE(SaveSettings());
    const fs::path dataFolder = platform::DataFolderPath(false).value_or("");
    ASSERT_FALSE(dataFolder.empty());
    std::error_code ec;
    fs::remove_all(dataFolder, ec);
    platform::ChildProcess first;
    ASSERT_TRUE(first.Start(exe, {}, platform::ChildProcess::PipeStderr)) << first.ErrorText();
    // The second copy may start only once the first has its socket; before that it could take
    // itself for the first.
    ASSERT_TRUE(zvtest::WaitTill([&] { return fs::exists(socket); }, 10000));

    // Builds one string with the path of everything under the test home, so a file or folder added
    // or removed by the second copy changes it.
    auto listing = [&] {
        std::string s;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(zvtest::Home(), ec); it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->path().parent_path() != runtime)  // the first copy's lock and socket live here
                s += it->path().string() + "\n";
        return s;
    };
    ASSERT_TRUE(zvtest::WaitTill([&] { return fs::exists(dataFolder); }, 20000));
    // Taken only after the data folder is back, so files made by the first copy's own start are
    // less likely to be blamed on the second.
    const std::string before = listing();

    platform::ChildProcess second;
    ASSERT_TRUE(second.Start(exe, {}, platform::ChildProcess::NoPipes));
    ASSERT_TRUE(second.WaitForExit(10s));
    EXPECT_EQ(second.ExitCode(), 0);
    EXPECT_EQ(listing(), before);
    // The first copy must survive the second one's start and end.
    EXPECT_TRUE(first.IsRunning());
    first.Stop(2s);
}

// Writes a configuration file for each case, starts the program and loads the server settings from
// inside its modal loop. An absent, empty or non-HTTP address must fail without a single request
// reaching the test server.
TEST(MainAppTest, ServerAddressComesFromTheSettingsFile)
{
    ASSERT_TRUE(kNoKeyring);
    zvtest::HttpTestServer server;
    server.Set(net::kSettingsPagePath,
               {200, "// settings\nQUILLSTONES_BL_URL=" + server.Url("/official.asp?") + "\n"});
    server.Set("/", {200, "<html><body>up</body></html>\n", "text/html"});
    const fs::path conf =
        fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString()) / "Orvanta" /
        "Zelvora.conf";
    // The probe address points at the test server as well, so a probe request would be counted
    // with the others.
    const std::string probe = "probe=" + server.Url("/") + "\n";
    const std::string port = std::to_string(server.Port());
    // Holds the expected return of the load, 0 or -1, and the number of requests the server should
    // see during the whole run.
    struct Case {
        const char* label;
        std::string file;  // empty: no file
        int load;
        int requests;
    } cases[] = {
        {"no file", "", -1, 0},
        {"empty server", "[General]\nserver=\n" + probe, -1, 0},
        {"ftp", "[General]\nserver=ftp://127.0.0.1:" + port + "\n" + probe, -1, 0},
        {"file", "[General]\nserver=file:///etc\n" + probe, -1, 0},
        {"loopback", "[General]\nserver=" + server.Base() + "\n" + probe, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::error_code ec;
        // Removes the previous case's file, so the case without one really starts without one.
        fs::remove(conf, ec);
        if (!c.file.empty())
            zvtest::WriteFile(conf, c.file);
        // The server's list grows over all cases, so each case is judged by the difference.
        const size_t before = server.Requests().size();
        // A value the load is not expected to return, so a callback that never ran fails the
        // check.
        int load = 99;
        std::string text;
        CMainApp app;
        WhenRunning(app, [&](CMainDlg& dlg) {
            load = dlg.ServerSettings().LoadServerSettings(text);
            dlg.CloseWindow();
        });
        app.InitInstance();
        EXPECT_EQ(load, c.load);
        EXPECT_EQ(text, c.load == 0 ? "" : net::NetString(net::IDS_NET_COULD_NOT_CONNECT));
        const auto requests = server.Requests();
        // Stops here on a wrong count, so the last request is read only when there is one. With
        // exactly one request allowed and its path checked, a successful load is shown to ask for
        // the settings page and nothing else.
        ASSERT_EQ(requests.size() - before, static_cast<size_t>(c.requests));
        if (c.requests) {
            EXPECT_EQ(requests.back().path, net::kSettingsPagePath);
        }
    }
    // The next tests start without a server, as a new user does.
    std::error_code ec;
    fs::remove(conf, ec);
}
