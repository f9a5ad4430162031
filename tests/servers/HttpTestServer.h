#pragma once
// A scriptable loopback HTTP server for the tests (cpp-httplib, 127.0.0.1, ephemeral port).
// Each path gets a route: status, body, delay, chunked stream, close after N bytes, redirect, stall,
// trickle.
// Every request is recorded (method, raw target, User-Agent) with a count per path.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace zvtest {

struct Route {
    Route() = default;
    Route(int status_, std::string body_, std::string type = "text/plain")
        : status(status_), body(std::move(body_)), contentType(std::move(type))
    {
    }
    int status = 200;
    std::string body;
    std::string contentType = "text/plain";
    int delayMs = 0;       // before the answer starts
    bool chunked = false;  // no Content-Length
    long closeAfter = -1;  // send this many body bytes, then drop the connection
    int stallMs = 0;       // after `closeAfter` bytes (or the first piece), send nothing this long
    std::string location;  // a redirect: Location header (status defaults to 302)
    std::size_t piece = 4096;
    int pieceDelayMs = 0;  // a pause after every piece: a server that trickles its answer
};

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string target;  // as sent, query included
    std::string userAgent;
};

class HttpTestServer {
public:
    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int Port() const { return m_port; }
    // "http://127.0.0.1:<port>"
    std::string Base() const;
    std::string Url(const std::string& pathAndQuery) const { return Base() + pathAndQuery; }

    void Set(const std::string& path, Route route);
    int Count(const std::string& path) const;
    std::vector<RecordedRequest> Requests() const;

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::map<std::string, Route> m_routes;
    std::map<std::string, int> m_counts;
    std::vector<RecordedRequest> m_requests;
};

// A raw socket server for byte-exact requests: reads the headers up to CRLF CRLF, then exactly
// Content-Length bytes (across any number of reads), then answers with a scripted text or closes.
class RawHttpListener {
public:
    struct Captured {
        std::string head;  // request line and headers, up to and including CRLF CRLF
        std::string body;
        bool complete = false;  // Content-Length bytes arrived
    };

    RawHttpListener();
    ~RawHttpListener();
    int Port() const { return m_port; }
    std::string Base() const;

    // The bytes sent back after a whole request; empty: close without answering.
    void SetAnswer(std::string raw);
    // Reads at most `bytes` per read and sleeps `delayMs` after each (slow reader).
    void SetSlowRead(std::size_t bytes, int delayMs);
    // Sends the answer in pieces of `bytes` with a pause of `delayMs` after each (a trickling server).
    void SetAnswerPace(std::size_t bytes, int delayMs);
    // Waits for the next finished connection; false on timeout.
    bool Wait(Captured& out, int timeoutMs);
    // Bytes read so far from all connections.
    std::size_t BytesReceived() const { return m_received.load(); }

private:
    void Run();
    void Serve(int fd);

    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<std::size_t> m_received{0};
    std::mutex m_mutex;
    std::string m_answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    std::size_t m_readBytes = 65536;
    int m_readDelayMs = 0;
    std::size_t m_answerPiece = 0;  // 0: the answer in one send
    int m_answerDelayMs = 0;
    std::vector<Captured> m_done;
};

// Test environment for HTTP: no proxy, loopback only.
void ClearProxyEnvironment();
// A loopback port on which nothing listens (bound and closed again).
int ClosedPort();

}  // namespace zvtest
