#pragma once
// The application object: start-up in a fixed order, the single copy, message boxes routed to the
// program's own box, Enter swallowed everywhere, and a bounded wait for running jobs at the end.
#include <QDialog>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

class CMainDlg;
class EnterKeyFilter;
namespace platform {
class SingleInstance;
class SharedFonts;
}  // namespace platform

// Platform ids of the old Windows version query.
inline constexpr int kPlatformWin9x = 1;
inline constexpr int kPlatformWinNT = 2;

// The family of a system reporting (platform, major, minor): 1 the 9x family, 2 NT, 0 other. Sets
// `osVersion` to its code (1-3 9x, 4-8 NT); another platform leaves it unchanged.
int GetWindowsVersion(int platform, int major, int minor, int& osVersion);
// The running program: family 2, g_iOSVersion 8.
int GetWindowsVersion();

// Sleeps in `step`s, at most `tries` of them, while `jobs` is above zero. True when it reached zero.
bool WaitForRunningJobs(const std::atomic<int>& jobs, int tries, std::chrono::milliseconds step);

class CMainApp {
public:
    // Made after the QApplication, destroyed before it. GUI thread.
    CMainApp();
    // Ends a main dialog still running (as Finish with Cancel), then waits up to 30 x 10 ms for running jobs;
    // when some still run, ends the process at once (stdio flushed) instead of destroying what they use.
    ~CMainApp();
    CMainApp(const CMainApp&) = delete;
    CMainApp& operator=(const CMainApp&) = delete;

    // The program: StartUp, the main dialog's modal run, Finish. Returns 0 (the program ends) in every case.
    int InitInstance();

    // The start-up sequence up to the running main window, and the one place where the program is wired:
    // the single copy, the system version, the program folder, the settings; the process's services (the
    // message box and text prompt over the main dialog, strings, job bodies); the main dialog, made and shown
    // (its initialisation runs); then the window's background jobs.
    // Returns the shown main dialog; null when another copy runs (nothing was read, written or shown).
    CMainDlg* StartUp();

    // After the main dialog ended with `result`: the settings are saved when it is QDialog::Accepted (IDOK)
    // only, the dialog is destroyed and boxes answer 0 again (there is no main window).
    void Finish(int result);

    // 1 when another copy runs (it was asked to come forward), else 0; this copy then holds the lock.
    int IsAlreadyRunning();

    // Any thread. The program's message box over the main window; 0 when there is no main window.
    // The help id is ignored.
    int DoMessageBox(const std::string& text, unsigned type, unsigned helpId = 0);

    // The running main dialog; null before StartUp and after Finish.
    CMainDlg* MainDialog() const { return m_dlg.get(); }
    QDialog* MainWindow() const { return m_pMainWnd; }

    // Result of GetWindowsVersion: 2 here.
    int m_iOSFamily = 0;

private:
    // The process's services the window and its jobs reach through their own small interfaces.
    void WireServices();
    void UnwireServices();
    // The jobs that run beside the window for its whole life.
    void StartJobs(CMainDlg& dlg);
    void RaiseMainWindow();

    std::unique_ptr<platform::SharedFonts> m_fonts;
    std::unique_ptr<EnterKeyFilter> m_enterFilter;
    std::unique_ptr<platform::SingleInstance> m_single;
    std::unique_ptr<CMainDlg> m_dlg;
    QPointer<QDialog> m_pMainWnd;
    std::atomic<bool> m_hasMainWnd{false};
};
