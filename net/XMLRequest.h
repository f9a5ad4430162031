#pragma once
// The server request object: a markup parser with one address slot, a status and a fetch thread of
// its own. A requester takes the lease, requests, waits for the status that ends the wait, reads the
// answer (only after status 2), then lets the lease go. A fetch still running at its deadline
// (kRequestDeadline, net/HttpCommon.h) ends as a lost connection (status 6).
//
// Threads: any thread may request and read. The fetch thread is a std::thread held through shared
// state; it serves one request at a time, ends after 21 idle rounds of 500 ms (served requests do not
// reset the count) or on Stop, and the next Request starts a new one.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "net/VXXML.h"

namespace platform {
class Event;
}

namespace net {

enum : int {
    XMLREQ_PENDING = 1,
    XMLREQ_DONE = 2,
    XMLREQ_URL_FAILED = 4,
    XMLREQ_PARSE_FAILED = 5,
    XMLREQ_NO_CONNECTION = 6,
    XMLREQ_NO_MEMORY = 7,
    XMLREQ_CANCELLED = 8,
    XMLREQ_UNTERMINATED = 9,
};

// Addresses of this length or more are refused (status 4), never cut.
inline constexpr std::size_t kMaxRequestUrl = 500;
// Answers larger than this give status 7.
inline constexpr std::size_t kMaxAnswerBytes = 16u * 1024 * 1024;

struct XMLRequestTiming {
    std::chrono::milliseconds requestStep{100};  // Request: 100 ms, then up to 80 more steps
    int requestSteps = 80;
    std::chrono::milliseconds idleRound{500};  // worker: idle round length
    int idleRoundsMax = 21;                    // the worker ends after this many idle rounds
    std::chrono::milliseconds stopWait{4000};  // Stop: wait before the join
};

class CXMLRequest : public CVXXML {
public:
    CXMLRequest();
    ~CXMLRequest() override;

    // Tests only: shorter waits.
    void SetTiming(const XMLRequestTiming& timing);

    // Starts the fetch thread when none runs.
    void StartThread();
    // Accepts a request: 1 when queued (status 1), 0 when the previous one stayed pending.
    int Request(const std::string& url);
    // The status; 8 while no fetch thread exists.
    int GetStatus() const;
    // Waits while the status is 1 and returns the status that ended the wait (8 when the thread
    // ended without serving, or when `stop` was set: the fetch itself goes on). With `pumpEvents` on the
    // GUI thread, events are processed meanwhile.
    int WaitForResult(bool pumpEvents = false, const platform::Event* stop = nullptr) const;
    void AcknowledgeResult() {}
    // Signals the fetch thread, waits up to 4 s, then joins it.
    void Stop();
    // True while a fetch thread exists.
    bool HasThread() const;

    // Requesters sharing one object hold a lease from Request until they have read the answer.
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& o) noexcept : m_owner(std::exchange(o.m_owner, nullptr)) {}
        Lease& operator=(Lease&& o) noexcept
        {
            if (this != &o) {
                Release();
                m_owner = std::exchange(o.m_owner, nullptr);
            }
            return *this;
        }
        ~Lease() { Release(); }
        explicit operator bool() const { return m_owner != nullptr; }
        void Release();

    private:
        friend class CXMLRequest;
        explicit Lease(CXMLRequest* owner) : m_owner(owner) {}
        CXMLRequest* m_owner = nullptr;
    };
    // Waits at most the Request bound; an empty lease means not accepted. With `pumpEvents` on the GUI
    // thread, events are processed meanwhile.
    Lease TakeLease(bool pumpEvents = false);

private:
    struct Shared;
    void WorkerLoop(std::shared_ptr<Shared> shared, std::shared_ptr<platform::Event> stop);
    void FetchAndParse(const std::string& url, const platform::Event& stop);
    void EnsureThreadLocked();

    std::shared_ptr<Shared> m_shared;
    std::mutex m_leaseMutex;
    std::condition_variable m_leaseFree;
    bool m_leased = false;
};

}  // namespace net
