/*
 * Gives HTTP tests two loopback servers, each run by its own thread. HttpTestServer lets httplib
 * parse requests and looks up a scripted route by path, either sending the body whole or feeding
 * it piece by piece to produce stalls, trickles and cut connections. RawHttpListener works on the
 * bare socket, captures a request byte for byte, sends its scripted answer and then queues the
 * capture for Wait. In both, a mutex guards what tests and server threads share, and an atomic
 * stop flag cuts the scripted pauses short so that the destructors can join.
 */
#include "tests/servers/HttpTestServer.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>

namespace zvtest {

namespace {

// Sleeps in short steps; false once the server stops.
bool Nap(const std::atomic<bool>& stopping, int ms)
{
    // The wait is cut into 5 ms sleeps so that a stop is noticed soon, however long the scripted
    // pause is.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (stopping)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !stopping;
}

}  // namespace

void ClearProxyEnvironment()
{
    // This changes the environment of the whole process and isn't undone, so it also affects HTTP
    // clients created later in the same test.
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(v);
    ::setenv("no_proxy", "127.0.0.1", 1);
}

int ClosedPort()
{
    // The socket is bound but never put into the listening state; the kernel picks the port
    // because sin_port is left at zero.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

HttpTestServer::HttpTestServer() : m_server(std::make_unique<httplib::Server>())
{
    ClearProxyEnvironment();
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        Route route;
        bool known = false;
        {
            // The route is copied under the lock and used after it is released. Delays and
            // streaming then don't block other requests, and a Set during an answer affects only
            // later requests.
            std::lock_guard lock(m_mutex);
            // Recorded before the route is looked up and before any delay, so paths that end in
            // 404 are counted too.
            m_requests.push_back({req.method, req.path, req.target, req.get_header_value("User-Agent")});
            ++m_counts[req.path];
            auto it = m_routes.find(req.path);
            if (it != m_routes.end()) {
                route = it->second;
                known = true;
            }
        }
        if (!known) {
            res.status = 404;
            res.set_content("<html><body>Not found</body></html>", "text/html");
            return;
        }
        if (route.delayMs && !Nap(m_stopping, route.delayMs))
            return;
        if (!route.location.empty()) {
            // A status outside 300 to 399 becomes 302. A route left at 200 with a location answers
            // 302, while 307 is kept.
            res.status = (route.status >= 300 && route.status < 400) ? route.status : 302;
            res.set_header("Location", route.location);
            return;
        }
        res.status = route.status;
        // Without a scripted fault or pause the body goes out in one go, and `piece` has no
        // effect.
        if (!route.chunked && route.closeAfter < 0 && route.stallMs == 0 && route.pieceDelayMs == 0) {
            res.set_content(route.body, route.contentType.c_str());
            return;
        }
        // httplib calls the provider after this handler has returned, so the provider must own its
        // data: the body through a shared pointer, the route as a copy.
        auto body = std::make_shared<std::string>(route.body);
        auto provider = [this, body, route](std::size_t offset, httplib::DataSink& sink) {
            // With a 200000 byte body, closeAfter 50000 and piece 4096, the limit is 50000: twelve
            // full pieces make 49152 bytes, a last one adds 848, and the next call drops the
            // connection. A closeAfter at or beyond the body size cuts nothing.
            const std::size_t limit = route.closeAfter >= 0
                                          ? std::min(body->size(), static_cast<std::size_t>(route.closeAfter))
                                          : body->size();
            if (offset >= limit) {
                if (route.closeAfter >= 0 && limit < body->size()) {
                    if (route.stallMs)
                        Nap(m_stopping, route.stallMs);
                    return false;  // drop the connection mid-body
                }
                // A chunked body has no announced length, so done() has to send the closing chunk.
                if (route.chunked)
                    sink.done();
                return true;
            }
            const std::size_t n = std::min(route.piece, limit - offset);
            sink.write(body->data() + offset, n);
            // Offset 0 occurs only for the first piece, so this stall happens once. With
            // closeAfter set, the stall comes before the drop instead.
            if (route.stallMs && route.closeAfter < 0 && offset == 0)
                Nap(m_stopping, route.stallMs);
            if (route.pieceDelayMs)
                Nap(m_stopping, route.pieceDelayMs);
            // Returning false aborts the transfer, so a long trickle doesn't hold up the
            // destructor.
            return !m_stopping.load();
        };
        // The plain form announces the full body size even when closeAfter is smaller, which lets
        // the client see that the body was cut short.
        if (route.chunked)
            res.set_chunked_content_provider(route.contentType, provider);
        else
            res.set_content_provider(body->size(), route.contentType,
                                     [provider](std::size_t offset, std::size_t, httplib::DataSink& sink) mutable {
                                         return provider(offset, sink);
                                     });
    };
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
    // Binding here rather than in the thread makes the port known before the constructor returns.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpTestServer::~HttpTestServer()
{
    // Set before stop(), so that handlers in a pause give up and the join below doesn't wait out
    // their delays.
    m_stopping = true;
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

std::string HttpTestServer::Base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

void HttpTestServer::Set(const std::string& path, Route route)
{
    std::lock_guard lock(m_mutex);
    m_routes[path] = std::move(route);
}

int HttpTestServer::Count(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_counts.find(path);
    return it == m_counts.end() ? 0 : it->second;
}

std::vector<RecordedRequest> HttpTestServer::Requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// ---------------------------------------------------------------------------------------------

RawHttpListener::RawHttpListener()
{
    ClearProxyEnvironment();
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Keeps the kernel from absorbing much of a request while SetSlowRead is in force, so the
    // sender feels the slow reader. It is set on the listening socket because accepted sockets
    // inherit it on Linux.
    int small = 4096;
    ::setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_listen, 4);
    socklen_t len = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { Run(); });
}

RawHttpListener::~RawHttpListener()
{
    // No descriptor wakes the thread; Run polls for 20 ms at a time and Serve for 50 ms, and both
    // then check this flag.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_listen);
}

std::string RawHttpListener::Base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

void RawHttpListener::SetAnswer(std::string raw)
{
    std::lock_guard lock(m_mutex);
    m_answer = std::move(raw);
}

void RawHttpListener::SetSlowRead(std::size_t bytes, int delayMs)
{
    std::lock_guard lock(m_mutex);
    m_readBytes = bytes;
    m_readDelayMs = delayMs;
}

bool RawHttpListener::Wait(Captured& out, int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The queue is checked before the clock, so a timeout of 0 still picks up a capture that is
    // ready. Captures come out oldest first, each one once.
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (!m_done.empty()) {
                out = m_done.front();
                m_done.erase(m_done.begin());
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void RawHttpListener::SetAnswerPace(std::size_t bytes, int delayMs)
{
    std::lock_guard lock(m_mutex);
    m_answerPiece = bytes;
    m_answerDelayMs = delayMs;
}

void RawHttpListener::Run()
{
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        Serve(fd);
        ::close(fd);
    }
}

void RawHttpListener::Serve(int fd)
{
    std::size_t readBytes, answerPiece;
    int delayMs, answerDelayMs;
    std::string answer;
    {
        // The settings are read once per connection, so changes made while it is being served
        // apply from the next one.
        std::lock_guard lock(m_mutex);
        readBytes = m_readBytes;
        delayMs = m_readDelayMs;
        answer = m_answer;
        answerPiece = m_answerPiece ? m_answerPiece : std::max<std::size_t>(answer.size(), 1);
        answerDelayMs = m_answerDelayMs;
    }
    Captured c;
    std::string data;
    std::size_t headEnd = std::string::npos;
    std::size_t want = 0;
    // At least one byte, because recv with a zero length returns 0 and would look like a closed
    // connection.
    std::vector<char> buf(std::max<std::size_t>(readBytes, 1));
    for (;;) {
        // With a head of 80 bytes and Content-Length 10, the request is complete at 90 bytes.
        // Without that header `want` stays 0 and the end of the head completes it.
        if (headEnd != std::string::npos && data.size() - headEnd >= want) {
            c.complete = true;
            break;
        }
        pollfd p{fd, POLLIN, 0};
        const int pr = ::poll(&p, 1, 50);
        if (m_stop)
            break;
        if (pr <= 0)
            continue;
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0)
            break;  // the client closed or aborted
        data.append(buf.data(), static_cast<std::size_t>(n));
        m_received += static_cast<std::size_t>(n);
        if (headEnd == std::string::npos) {
            // Searches all the data so far, since the blank line may be split between two reads.
            const std::size_t e = data.find("\r\n\r\n");
            if (e != std::string::npos) {
                headEnd = e + 4;
                std::string lower = data.substr(0, headEnd);
                for (char& ch : lower)
                    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                // The leading CR LF ties the match to the start of a header line. The 17 skipped
                // below are those 2 characters and the 15 of the name with its colon; strtoull
                // passes over a following space. The lower-case copy serves this search only, and
                // the captured head keeps its case.
                const std::size_t cl = lower.find("\r\ncontent-length:");
                if (cl != std::string::npos)
                    want = std::strtoull(lower.c_str() + cl + 17, nullptr, 10);
            }
        }
        if (delayMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    }
    if (headEnd != std::string::npos) {
        c.head = data.substr(0, headEnd);
        c.body = data.substr(headEnd);
    } else {
        c.head = data;
    }
    // A request that was cut off gets no answer. With an empty answer the loop makes no pass, and
    // Run then closes the connection.
    if (c.complete) {
        // An answer of 100 bytes in pieces of 40 goes out as 40, 40 and 20.
        for (std::size_t off = 0; off < answer.size(); off += answerPiece) {
            const std::size_t n = std::min(answerPiece, answer.size() - off);
            if (::send(fd, answer.data() + off, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n))
                break;  // the client has gone
            if (answerDelayMs && !Nap(m_stop, answerDelayMs))
                break;
        }
    }
    // Queued after the answer was sent or given up, and also for broken requests, so callers of
    // Wait need to check `complete`.
    std::lock_guard lock(m_mutex);
    m_done.push_back(std::move(c));
}

}  // namespace zvtest
