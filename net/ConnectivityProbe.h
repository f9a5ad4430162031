#pragma once
// The connectivity probe: after a request failed with no connection, a public page tells whether the
// internet works. Its answer holds for the rest of that failure streak, so the page is not asked at every
// retry: it is asked again only once the requester has had an answer in between (Reset), or when the kept
// answer is older than the hold time.
//
// Threads: any thread. The page is asked outside the lock; two failures at the same moment may both ask.
#include <chrono>
#include <functional>
#include <mutex>

namespace net {

enum class ProbeAnswer {
    NotAsked,    // the page could not be asked (no address, stopped, refused): nothing is kept
    Works,       // the page answered: the internet works
    NoInternet,  // the page did not answer
};

// How long an answer holds within one failure streak.
inline constexpr std::chrono::minutes kProbeHold{5};

class CConnectivityProbe {
public:
    using Clock = std::chrono::steady_clock;
    explicit CConnectivityProbe(Clock::duration hold = kProbeHold) : m_hold(hold) {}

    // The answer of this failure streak while it holds, else the answer of `ask` (kept unless NotAsked).
    ProbeAnswer Answer(const std::function<ProbeAnswer()>& ask);
    // The requester had an answer: the streak ends, its next failure asks the page again.
    void Reset();

private:
    std::mutex m_mutex;
    Clock::duration m_hold;
    ProbeAnswer m_answer = ProbeAnswer::NotAsked;
    Clock::time_point m_when;
    unsigned m_resets = 0;  // an answer asked before a Reset is not kept after it
};

}  // namespace net
