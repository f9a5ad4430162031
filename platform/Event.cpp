/*
 * A flag guarded by a mutex and paired with a condition variable; waiting never clears it, so one
 * Set releases every waiter.
 */
#include "platform/Event.h"

namespace platform {

void Event::Set()
{
    {
        std::lock_guard lock(m_mutex);
        m_set = true;
    }
    m_cond.notify_all();
}

void Event::Reset()
{
    std::lock_guard lock(m_mutex);
    m_set = false;
}

bool Event::IsSet() const
{
    std::lock_guard lock(m_mutex);
    return m_set;
}

bool Event::WaitFor(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // The predicate is tested before sleeping too, so an earlier Set returns at once.
    return m_cond.wait_for(lock, timeout, [this] { return m_set; });
}

void Event::Wait() const
{
    std::unique_lock lock(m_mutex);
    m_cond.wait(lock, [this] { return m_set; });
}

}  // namespace platform
