/*
 * Answers CDDB clients over loopback TCP from a table holding one scripted reply per protocol
 * step. The constructor fills the table, binds the socket and starts a thread, which serves one
 * connection to its end before it accepts the next. Tests replace replies and read the log of
 * received lines under the mutex that the thread also takes, so a reply can change in the middle
 * of a connection. An eventfd polled beside the listening and client sockets lets the destructor
 * wake the thread.
 */
#include "tests/servers/CddbTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace zvtest {

CddbTestServer::CddbTestServer()
{
    // Each step needs an entry before the thread starts, because AnswerFor looks it up with at(),
    // which throws on a missing key.
    m_answers[Step::Banner] = Lines({"201 zvtest CDDBP server v1.5PL0 ready"});
    m_answers[Step::Hello] = Lines({"200 Hello and welcome ZVRCD_User@localhost running ZVRCD v2.0"});
    m_answers[Step::Proto] = Lines({"201 OK, CDDB protocol level now: 5"});
    m_answers[Step::Query] = Lines({"202 No match found"});
    m_answers[Step::Read] = Lines({"401 Specified CDDB entry not found"});
    m_answers[Step::Quit] = Lines({"230 Goodbye"});
    m_stop = eventfd(0, EFD_CLOEXEC);
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname reads the choice back below.
    addr.sin_port = 0;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listen, 8) != 0)
        throw std::runtime_error("cddb test server: no socket");
    socklen_t len = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { Run(); });
}

CddbTestServer::~CddbTestServer()
{
    const uint64_t one = 1;
    // Nothing reads the eventfd, so it stays readable after this write: a poll inside Serve sees
    // it, and so does the next poll in Run.
    [[maybe_unused]] ssize_t n = ::write(m_stop, &one, sizeof one);
    // The descriptors are closed only after the join, since the thread may still be polling them.
    m_thread.join();
    ::close(m_listen);
    ::close(m_stop);
}

std::string CddbTestServer::SiteLine() const
{
    return "127.0.0.1 cddbp " + std::to_string(m_port) + " - N000.00 W000.00 Test CD database";
}

void CddbTestServer::Set(Step step, Answer answer)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_answers[step] = std::move(answer);
}

CddbTestServer::Answer CddbTestServer::Lines(std::initializer_list<std::string> lines)
{
    Answer a;
    for (const auto& l : lines)
        a.bytes += l + "\r\n";
    return a;
}

std::vector<std::string> CddbTestServer::Received() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_received;
}

CddbTestServer::Answer CddbTestServer::AnswerFor(Step step) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Returns a copy, so the lock is free again while Serve sends or stays silent and Set can't be
    // held up by a slow client.
    return m_answers.at(step);
}

void CddbTestServer::Run()
{
    for (;;) {
        pollfd p[2] = {{m_listen, POLLIN, 0}, {m_stop, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 || (p[1].revents & POLLIN))
            return;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Counted before the banner goes out, so a client that has read the banner is already
        // included in Connections().
        ++m_connections;
        Serve(fd);
        ::close(fd);
    }
}

void CddbTestServer::Serve(int fd)
{
    // Sends an answer; false when the connection is to end.
    auto answer = [&](Step step) {
        const Answer a = AnswerFor(step);
        if (a.kind == Answer::Close)
            return false;
        // Input during the silence is read and dropped without reaching m_received. Reading it is
        // what reveals the client's close, as recv then returns 0.
        if (a.kind == Answer::Silent) {
            pollfd p[2] = {{fd, POLLIN, 0}, {m_stop, POLLIN, 0}};
            char c;
            while (::poll(p, 2, -1) > 0 && !(p[1].revents & POLLIN))
                if (::recv(fd, &c, 1, 0) <= 0)
                    break;
            return false;
        }
        size_t sent = 0;
        // send may take only part of the bytes, so the rest is offered again. MSG_NOSIGNAL makes a
        // vanished client an error return instead of a SIGPIPE that would end the test process.
        while (sent < a.bytes.size()) {
            const ssize_t n = ::send(fd, a.bytes.data() + sent, a.bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    };
    if (!answer(Step::Banner))
        return;
    std::string buffer;
    for (;;) {
        // One read can hold part of a line or several lines. After "proto 5\r\ncddb q" the line
        // "proto 5" is handled and "cddb q" waits in the buffer for more.
        const size_t nl = buffer.find('\n');
        if (nl == std::string::npos) {
            pollfd p[2] = {{fd, POLLIN, 0}, {m_stop, POLLIN, 0}};
            if (::poll(p, 2, -1) <= 0 || (p[1].revents & POLLIN))
                return;
            char chunk[1024];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return;
            buffer.append(chunk, static_cast<size_t>(n));
            continue;
        }
        std::string line = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        {
            // Logged before the answer is sent, so a test that has its reply finds the line in
            // Received().
            std::lock_guard<std::mutex> lock(m_lock);
            m_received.push_back(line);
        }
        // A line that matches none of the prefixes below counts as Quit: it gets that answer and
        // the connection ends.
        Step step = Step::Quit;
        if (line.rfind("cddb hello", 0) == 0)
            step = Step::Hello;
        else if (line.rfind("proto", 0) == 0)
            step = Step::Proto;
        else if (line.rfind("cddb query", 0) == 0)
            step = Step::Query;
        else if (line.rfind("cddb read", 0) == 0)
            step = Step::Read;
        if (!answer(step) || step == Step::Quit)
            return;
    }
}

}  // namespace zvtest
