#pragma once
// A manual-reset event: stays signalled until Reset. Any thread may call any method.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

class Event {
public:
    void Set();
    void Reset();
    // Zero-wait test.
    bool IsSet() const;
    // Waits up to `timeout` for the event; true when it is set. Wakes at once on Set.
    bool WaitFor(std::chrono::milliseconds timeout) const;
    // Waits without a limit.
    void Wait() const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cond;
    bool m_set = false;
};

}  // namespace platform
