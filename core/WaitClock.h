#pragma once
// The clock of bounded waits (job stops, the close sequence's pauses, list and request waits).
//
// Every bounded wait measures its limit on the installed clock and blocks in steps. The default is the
// steady clock. A virtual clock lets a test run long limits quickly: each step blocks for a small real
// time (so other threads and queued events still get to run) and then moves the clock on by the whole
// step.
#include <atomic>
#include <chrono>
#include <functional>

namespace waits {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class WaitClock {
public:
    virtual ~WaitClock() = default;
    virtual Clock::time_point Now() const = 0;
    // The real time that a step of `d` on this clock blocks for.
    virtual Clock::duration RealSpan(Clock::duration d) const = 0;
    // A step of `d` has been waited (it blocked for RealSpan(d), or less when woken early).
    virtual void Passed(Clock::duration d) = 0;
};

// Time runs `scale` times faster than real time while bounded waits wait; it stands still otherwise.
class VirtualWaitClock : public WaitClock {
public:
    explicit VirtualWaitClock(int scale = 200) : m_scale(scale) {}
    Clock::time_point Now() const override { return Clock::time_point(Clock::duration(m_now.load())); }
    Clock::duration RealSpan(Clock::duration d) const override
    {
        return std::max<Clock::duration>(d / m_scale, 20us);
    }
    void Passed(Clock::duration d) override { m_now.fetch_add(d.count()); }
    // The virtual time waited so far.
    Clock::duration Elapsed() const { return Clock::duration(m_now.load()); }

private:
    int m_scale;
    std::atomic<Clock::rep> m_now{0};
};

// Any thread. The installed clock (the steady clock unless a test installed another).
WaitClock& CurrentClock();
// Installs `clock` (nullptr: the steady clock again). The clock must outlive every wait that uses it.
void InstallClock(WaitClock* clock);

// Any thread. Blocks for `d` on the current clock.
void Sleep(Clock::duration d);

// Waits until `done` or until `limit` has passed on the current clock; checks `done` every `step`. On the
// GUI thread, events other than user input are processed between checks. True when done.
bool WaitWithEvents(const std::function<bool()>& done, Clock::duration limit, Clock::duration step = 10ms);

// As WaitWithEvents for a fixed time.
void Pause(Clock::duration d);

}  // namespace waits
