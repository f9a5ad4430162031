#pragma once
// The longest time the GUI thread's event loop did not run since Start: a timer on that thread notes each of
// its turns. "The window answers" is this figure staying within 0.25 s.
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace zvtest {

// The longest gap a test lets through. ThreadSanitizer runs the window's own steps many times slower, so
// there the figure only catches a window that stops for good.
#if defined(__SANITIZE_THREAD__)
inline constexpr double kAnswersWithinSeconds = 2.5;
#else
inline constexpr double kAnswersWithinSeconds = 0.25;
#endif

class LoopGaps {
public:
    using Clock = std::chrono::steady_clock;
    LoopGaps()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_timer.start(5);
    }
    void Start()
    {
        m_last = Clock::now();
        m_longest = {};
    }
    double LongestSeconds() const
    {
        return std::chrono::duration<double>(std::max(m_longest, Clock::now() - m_last)).count();
    }

private:
    QTimer m_timer;
    Clock::time_point m_last = Clock::now();
    Clock::duration m_longest{};
};

}  // namespace zvtest
