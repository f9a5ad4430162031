/*
 * Keeps the last probe answer with its time and returns it again while it is younger than the hold
 * time.
 */
#include "net/ConnectivityProbe.h"

namespace net {

ProbeAnswer CConnectivityProbe::Answer(const std::function<ProbeAnswer()>& ask)
{
    unsigned resets = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_answer != ProbeAnswer::NotAsked && Clock::now() - m_when < m_hold)
            return m_answer;
        resets = m_resets;
    }
    const ProbeAnswer answer = ask();
    std::lock_guard lock(m_mutex);
    // A changed count means Reset ran during the question, so the answer is returned but not kept.
    if (answer != ProbeAnswer::NotAsked && resets == m_resets) {
        m_answer = answer;
        m_when = Clock::now();
    }
    return answer;
}

void CConnectivityProbe::Reset()
{
    std::lock_guard lock(m_mutex);
    m_answer = ProbeAnswer::NotAsked;
    ++m_resets;
}

}  // namespace net
