/*
 * Runs bounded waits on a replaceable clock: a wait takes its deadline from the clock, blocks in
 * steps and reports each step back, which is what moves a virtual clock towards that deadline.
 */
#include "core/WaitClock.h"

#include "platform/UiBridge.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <thread>

namespace waits {

namespace {

class SteadyWaitClock : public WaitClock {
public:
    Clock::time_point Now() const override { return Clock::now(); }
    Clock::duration RealSpan(Clock::duration d) const override { return d; }
    void Passed(Clock::duration) override {}
};

SteadyWaitClock g_steady;
std::atomic<WaitClock*> g_clock{&g_steady};

}  // namespace

WaitClock& CurrentClock() { return *g_clock.load(); }

void InstallClock(WaitClock* clock) { g_clock.store(clock ? clock : &g_steady); }

void Sleep(Clock::duration d)
{
    if (d <= Clock::duration::zero())
        return;
    WaitClock& clock = CurrentClock();
    std::this_thread::sleep_for(clock.RealSpan(d));
    clock.Passed(d);
}

bool WaitWithEvents(const std::function<bool()>& done, Clock::duration limit, Clock::duration step)
{
    WaitClock& clock = CurrentClock();
    const bool gui = platform::UiBridge::IsGuiThread();
    const auto until = clock.Now() + limit;
    for (;;) {
        // Events run before the check, so what they change counts in this round; checking `done`
        // ahead of the deadline gives even a zero limit one check.
        if (gui)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (done && done())
            return true;
        const auto now = clock.Now();
        if (now >= until)
            return false;
        // The last step is cut to the time left: a 25 ms limit with 10 ms steps asks for about 10,
        // 10 and 5.
        Sleep(std::min<Clock::duration>(step, until - now));
    }
}

void Pause(Clock::duration d) { WaitWithEvents({}, d); }

}  // namespace waits
