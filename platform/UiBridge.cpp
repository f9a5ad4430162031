#include "platform/UiBridge.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace platform {
namespace {

std::atomic<bool> g_closing{false};
std::atomic<int> g_waiting{0};
std::mutex g_waitMutex;
std::condition_variable g_waitCond;

struct Pending {
    bool done = false;
    int result = 0;
};

// Work for the GUI thread waits in our own locked queue; Qt carries only a call by name. The hand-off is
// then one ThreadSanitizer sees (it cannot see inside Qt's event queue), and a race in the work still shows.
class Dispatcher : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void RunOne();
};

std::mutex g_queueMutex;
std::deque<std::function<void()>> g_queue;
Dispatcher* g_dispatcher = nullptr;
QCoreApplication* g_dispatcherApp = nullptr;

void Dispatcher::RunOne()
{
    std::function<void()> fn;
    {
        std::lock_guard lock(g_queueMutex);
        if (g_queue.empty())
            return;
        fn = std::move(g_queue.front());
        g_queue.pop_front();
    }
    fn();
}

// Made on the GUI thread as the application object is built (made later from a worker only as a fallback).
void MakeDispatcher()
{
    QCoreApplication* app = QCoreApplication::instance();
    std::lock_guard lock(g_queueMutex);
    if (app && g_dispatcherApp != app && QThread::currentThread() == app->thread()) {
        g_dispatcher = new Dispatcher;
        g_dispatcherApp = app;
    }
}
Q_COREAPP_STARTUP_FUNCTION(MakeDispatcher)

void Enqueue(QCoreApplication* app, std::function<void()> fn)
{
    Dispatcher* target = nullptr;
    {
        std::lock_guard lock(g_queueMutex);
        if (g_dispatcherApp != app) {
            // One per application object, living on its thread.
            g_dispatcher = new Dispatcher;
            g_dispatcher->moveToThread(app->thread());
            g_dispatcherApp = app;
        }
        g_queue.push_back(std::move(fn));
        target = g_dispatcher;
    }
    QMetaObject::invokeMethod(target, "RunOne", Qt::QueuedConnection);
}

}  // namespace

bool UiBridge::IsGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

int UiBridge::Invoke(const std::function<int()>& fn, int closingAnswer)
{
    if (g_closing.load())
        return closingAnswer;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return closingAnswer;
    if (IsGuiThread())
        return fn();

    auto pending = std::make_shared<Pending>();
    ++g_waiting;
    Enqueue(app, [pending, fn, closingAnswer] {
        const int r = g_closing.load() ? closingAnswer : fn();
        {
            std::lock_guard lock(g_waitMutex);
            pending->done = true;
            pending->result = r;
        }
        g_waitCond.notify_all();
    });

    std::unique_lock lock(g_waitMutex);
    g_waitCond.wait(lock, [&] { return pending->done || g_closing.load(); });
    --g_waiting;
    return pending->done ? pending->result : closingAnswer;
}

int UiBridge::WaitingCalls() { return g_waiting.load(); }

void UiBridge::Post(std::function<void()> fn)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        Enqueue(app, std::move(fn));
}

void UiBridge::BeginClosing()
{
    {
        std::lock_guard lock(g_waitMutex);
        g_closing.store(true);
    }
    g_waitCond.notify_all();
}

bool UiBridge::IsClosing() { return g_closing.load(); }

void UiBridge::ResetClosing()
{
    std::lock_guard lock(g_waitMutex);
    g_closing.store(false);
}

}  // namespace platform

#include "UiBridge.moc"
