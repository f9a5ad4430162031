#include "platform/UiBridge.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform {
namespace {

std::atomic<bool> g_closing{false};
std::mutex g_waitMutex;
std::condition_variable g_waitCond;

struct Pending {
    bool done = false;
    int result = 0;
};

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
    QMetaObject::invokeMethod(
        app,
        [pending, fn, closingAnswer] {
            const int r = g_closing.load() ? closingAnswer : fn();
            {
                std::lock_guard lock(g_waitMutex);
                pending->done = true;
                pending->result = r;
            }
            g_waitCond.notify_all();
        },
        Qt::QueuedConnection);

    std::unique_lock lock(g_waitMutex);
    g_waitCond.wait(lock, [&] { return pending->done || g_closing.load(); });
    return pending->done ? pending->result : closingAnswer;
}

void UiBridge::Post(std::function<void()> fn)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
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
