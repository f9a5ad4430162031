#pragma once
// Hand-off from worker threads to the GUI thread.
//
// Workers never touch widgets. A worker that needs an answer from the user (a message box, a prompt,
// a file picker) calls Invoke: the function runs on the GUI thread and the worker blocks until it
// returns. Notifications (progress, job finished) are posted and never block.
// Once closing has begun, Invoke answers at once with the caller's closing answer and shows nothing.
#include <functional>

namespace platform {

class UiBridge {
public:
    // Any thread. Runs `fn` on the GUI thread and returns its result. On the GUI thread it runs at once.
    // Returns `closingAnswer` without running `fn` once closing has begun (also when closing begins while
    // the caller waits), and when there is no application object.
    static int Invoke(const std::function<int()>& fn, int closingAnswer);

    // Any thread. Queues `fn` on the GUI thread; dropped when there is no application object.
    static void Post(std::function<void()> fn);

    // Any thread: how many callers of Invoke on other threads wait for the GUI thread's answer now.
    static int WaitingCalls();

    // True on the thread that owns the application object.
    static bool IsGuiThread();

    // GUI thread: the close sequence has begun; every pending and later Invoke answers at once.
    static void BeginClosing();
    static bool IsClosing();
    // GUI thread: back to normal operation, as a new main window starts (tests start several in one run).
    static void ResetClosing();
};

}  // namespace platform
