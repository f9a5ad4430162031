#pragma once
// Shared by the HTTP tests: curl set up once before any test thread, the agent fixed, short timeouts,
// and a receiver that collects posted messages.
#include <QObject>

#include <chrono>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

namespace nettest {

// Makes a stall after a few bytes show within about two seconds, for one test.
class ShortStallTimeout {
public:
    ShortStallTimeout();
    ~ShortStallTimeout();

private:
    long m_limit, m_seconds;
};

// Shortens the whole-transfer deadlines of requests and uploads, for one test.
class ShortDeadlines {
public:
    explicit ShortDeadlines(std::chrono::milliseconds deadline);
    ~ShortDeadlines();

private:
    std::chrono::milliseconds m_request, m_upload;
};

// Collects platform::PostedMessage numbers and parameters on the GUI thread.
class MessageLog : public QObject {
public:
    bool event(QEvent* e) override;
    // Processes pending events, then returns what arrived with `message`.
    std::vector<std::pair<std::intptr_t, std::intptr_t>> Take(int message);

private:
    std::vector<std::tuple<int, std::intptr_t, std::intptr_t>> m_all;
};

}  // namespace nettest
