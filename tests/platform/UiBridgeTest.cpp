#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <future>
#include <thread>

#include "platform/Event.h"
#include "platform/UiBridge.h"
#include "tests/support/TestEnv.h"

using platform::UiBridge;

namespace {
// Runs `work` on a worker thread while the GUI thread spins its event loop until the worker ends.
int RunWorker(const std::function<int()>& work)
{
    std::atomic<bool> finished{false};
    int result = -1;
    std::thread t([&] {
        result = work();
        finished = true;
    });
    EXPECT_TRUE(zvtest::WaitTill([&] { return finished.load(); }));
    t.join();
    return result;
}
}  // namespace

TEST(UiBridge, WorkerAsksAndGetsGuiThreadAnswer)
{
    UiBridge::ResetClosing();
    std::thread::id ranOn;
    const int r = RunWorker([&] {
        EXPECT_FALSE(UiBridge::IsGuiThread());
        return UiBridge::Invoke(
            [&] {
                ranOn = std::this_thread::get_id();
                return 6;
            },
            2);
    });
    EXPECT_EQ(r, 6);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(UiBridge, GuiThreadCallRunsAtOnce)
{
    UiBridge::ResetClosing();
    EXPECT_TRUE(UiBridge::IsGuiThread());
    EXPECT_EQ(UiBridge::Invoke([] { return 7; }, 2), 7);
}

TEST(UiBridge, ClosingAnswersAtOnceWithoutRunning)
{
    UiBridge::BeginClosing();
    bool ran = false;
    const int r = RunWorker([&] {
        return UiBridge::Invoke(
            [&] {
                ran = true;
                return 1;
            },
            2);
    });
    EXPECT_EQ(r, 2);
    EXPECT_FALSE(ran);
    UiBridge::ResetClosing();
}

// A worker already waiting when the close sequence begins must be released, even though the GUI
// thread never gets to run its question.
TEST(UiBridge, ClosingReleasesAWaitingWorker)
{
    UiBridge::ResetClosing();
    int result = -1;
    std::thread t([&] { result = UiBridge::Invoke([] { return 1; }, 7); });
    // Watched from another thread: the GUI thread processes no events, so the queued question never runs.
    const bool waiting = std::async(std::launch::async, [] {
                             return zvtest::WaitTill([] { return UiBridge::WaitingCalls() == 1; });
                         }).get();
    EXPECT_TRUE(waiting);
    UiBridge::BeginClosing();
    t.join();
    EXPECT_EQ(result, 7);
    EXPECT_EQ(UiBridge::WaitingCalls(), 0);
    QCoreApplication::processEvents();  // the queued call now sees "closing" and does nothing
    UiBridge::ResetClosing();
}

TEST(UiBridge, PostedCallsRunInOrderOnGuiThread)
{
    std::vector<int> seen;
    std::thread t([&] {
        for (int i = 0; i < 5; ++i)
            UiBridge::Post([&seen, i] { seen.push_back(i); });
    });
    t.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(Event, TimedWaitWakesOnSet)
{
    platform::Event e;
    EXPECT_FALSE(e.IsSet());
    EXPECT_FALSE(e.WaitFor(std::chrono::milliseconds(1)));
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        e.Set();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(e.WaitFor(std::chrono::seconds(10)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    t.join();
    EXPECT_TRUE(e.IsSet());  // manual reset: stays set
    e.Reset();
    EXPECT_FALSE(e.IsSet());
}
