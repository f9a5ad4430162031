#pragma once
// A loopback CD-database (cddbp) server for tests: one thread on 127.0.0.1 at an ephemeral port, CR LF lines,
// one connection at a time. Each step's answer is scripted: any bytes, silence (until the client goes or the
// server stops) or closing the connection.
#include <atomic>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zvtest {

class CddbTestServer {
public:
    enum class Step { Banner, Hello, Proto, Query, Read, Quit };
    struct Answer {
        enum Kind { Bytes, Silent, Close } kind = Bytes;
        std::string bytes;
    };

    CddbTestServer();
    ~CddbTestServer();
    CddbTestServer(const CddbTestServer&) = delete;
    CddbTestServer& operator=(const CddbTestServer&) = delete;

    int Port() const { return m_port; }
    // An entry line naming this server.
    std::string SiteLine() const;
    void Set(Step step, Answer answer);
    // Lines joined with CR LF, the last one ended too.
    static Answer Lines(std::initializer_list<std::string> lines);
    static Answer Silent() { return {Answer::Silent, {}}; }
    static Answer CloseIt() { return {Answer::Close, {}}; }
    // The lines received, in order (all connections).
    std::vector<std::string> Received() const;
    int Connections() const { return m_connections.load(); }

private:
    void Run();
    void Serve(int fd);
    Answer AnswerFor(Step step) const;
    int m_listen = -1;
    int m_stop = -1;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::map<Step, Answer> m_answers;
    std::vector<std::string> m_received;
    std::atomic<int> m_connections{0};
};

}  // namespace zvtest
