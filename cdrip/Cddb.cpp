/*
 * Looks up a CD in a CDDB database, over a line protocol on a socket or over HTTP, and reports
 * through callbacks. RunCddbLookup drives the steps from connecting to reading the chosen entry.
 * Both transports fill m_buffer, which ReadLine drains, so the parsing above it is shared. Results
 * travel as numbers: the server's three-digit status, a code of the client's own, or 0 when the
 * exchange broke off. Cancel sets a flag and signals an event descriptor that the socket waits
 * also watch. Background lookups stay in a global list until they are joined or detached.
 */
#include "cdrip/Cddb.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <thread>

#include "core/TextHelpers.h"

namespace cdrip {

namespace {

constexpr size_t kMaxLine = 4096;
constexpr size_t kMaxEntry = 256 * 1024;
constexpr size_t kMaxAnswer = 4 * kMaxEntry;  // lines kept and passed over
constexpr size_t kMaxMatches = 100;
// Stands for an answer that is too long or does not begin with three digits.
constexpr int kCorrupt = 403;

std::mutex g_threadsLock;
struct LookupThread {
    std::shared_ptr<CddbLookupState> state;
    std::thread thread;
};
std::list<LookupThread> g_threads;

// The caller holds g_threadsLock. The join comes before the erase because destroying a thread that
// is still joinable ends the program; it is short, since done is set at the end of RunCddbLookup.
void ReapEnded()
{
    for (auto it = g_threads.begin(); it != g_threads.end();) {
        if (it->state->done.load()) {
            if (it->thread.joinable())
                it->thread.join();
            it = g_threads.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

// ---- client ----------------------------------------------------------------------------------------------

CddbClient::CddbClient(Options options) : m_options(std::move(options))
{
    // The event is never read back, so once signalled it stays readable and each later poll
    // returns at once. If it cannot be created the descriptor is -1, which poll ignores, and a
    // cancel is then noticed only where m_cancelled is tested.
    m_cancelFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

CddbClient::~CddbClient()
{
    Close();
    if (m_cancelFd >= 0)
        ::close(m_cancelFd);
}

// Meant for another thread: it touches neither the socket nor the buffer. The flag is set before
// the event is signalled, so a wait that wakes up finds it set.
void CddbClient::Cancel()
{
    m_cancelled = true;
    if (m_cancelFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_cancelFd, &one, sizeof one);
    }
}

void CddbClient::Close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // Bytes left from the old connection would otherwise be read as the first answer of the next
    // one.
    m_buffer.clear();
}

// Tries the host's addresses in turn and returns the status of the server's greeting. Its own
// codes are 601 for no address, 600 for no socket, 602 for no connection and 0 for a cancel. A
// cancel during getaddrinfo takes effect only at the poll further down.
int CddbClient::Connect(const CddbSite& site)
{
    Close();
    if (m_cancelled)
        return 0;
    const std::string host = site.m_csHost;
    if (m_options.resolveFails && m_options.resolveFails(host))
        return 601;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(site.Port() > 0 ? site.Port() : 8880);
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found)
        return 601;
    int result = 602;
    for (addrinfo* a = found; a && m_fd < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            result = 600;
            continue;
        }
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
            ::close(fd);
            result = 602;
            continue;
        }
        pollfd p[2] = {{fd, POLLOUT, 0}, {m_cancelFd, POLLIN, 0}};
        // The time limit holds for each address, so three silent addresses at 5000 ms take 15
        // seconds.
        const int n = ::poll(p, 2, m_options.connectTimeoutMs);
        int err = 0;
        socklen_t len = sizeof err;
        // The wait also ends when a connection attempt fails, so SO_ERROR has to tell success from
        // failure. A poll result of 0 means the time ran out.
        if (n <= 0 || (p[1].revents & POLLIN) || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            ::close(fd);
            result = (p[1].revents & POLLIN) ? 0 : 602;
            if (m_cancelled)
                break;
            continue;
        }
        m_fd = fd;
    }
    freeaddrinfo(found);
    if (m_fd < 0)
        return result;
    std::string rest;
    return ReadStatus(rest);
}

// Returns 1 once the whole line is sent, otherwise 0. A send may take only part of the data; the
// deadline covers the entire line and does not start afresh with each part.
int CddbClient::SendLine(const std::string& line)
{
    if (m_fd < 0 || m_cancelled)
        return 0;
    const std::string data = line + "\r\n";
    size_t sent = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.receiveTimeoutMs);
    while (sent < data.size()) {
        // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE,
        // which by default ends the process.
        const ssize_t n = ::send(m_fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return 0;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0)
            return 0;
        pollfd p[2] = {{m_fd, POLLOUT, 0}, {m_cancelFd, POLLIN, 0}};
        if (::poll(p, 2, static_cast<int>(left)) <= 0 || (p[1].revents & POLLIN))
            return 0;
    }
    return 1;
}

// Hands out the next line without its line end and keeps the bytes after it in m_buffer for the
// next call. False means a timeout, a cancel, a closed connection or an answer over the limit;
// only the last sets corrupt.
bool CddbClient::ReadLine(std::string& line, bool& corrupt)
{
    corrupt = false;
    bool cut = false;  // the line's head is taken; the rest of it is passed over up to its end
    for (;;) {
        size_t nl = m_buffer.find('\n');
        if (!cut) {
            // A line of over 4096 bytes is cut as soon as that many have arrived, without waiting
            // for its end, so an endless line cannot make the buffer grow. Exactly 4096 bytes
            // still pass whole.
            if ((nl == std::string::npos ? m_buffer.size() : nl) > kMaxLine) {
                line = CutCddbLine(m_buffer.substr(0, kMaxLine));
                m_buffer.erase(0, kMaxLine);
                m_entryBytes += line.size() + 2;
                m_skippedBytes += kMaxLine - line.size();
                cut = true;
                // The erase has moved the buffer's content, so the position found earlier no
                // longer holds.
                nl = m_buffer.find('\n');
            } else if (nl != std::string::npos) {
                line = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                m_entryBytes += line.size() + 2;
                return true;
            }
        }
        if (cut) {
            const size_t drop = nl == std::string::npos ? m_buffer.size() : nl + 1;
            m_skippedBytes += drop;
            m_buffer.erase(0, drop);
            if (nl != std::string::npos)
                return true;
            // Bounds a line that never ends: once kept and skipped bytes together exceed 1 MiB,
            // the answer is given up as corrupt.
            if (m_entryBytes + m_skippedBytes > kMaxAnswer) {
                corrupt = true;
                return false;
            }
        }
        // An HTTP answer ends here: the whole body is already in the buffer and no socket is open
        // to bring more.
        if (m_fd < 0 || m_cancelled)
            return false;
        pollfd p[2] = {{m_fd, POLLIN, 0}, {m_cancelFd, POLLIN, 0}};
        // This limit starts afresh with each wait, so a slow answer may go on as long as bytes
        // keep coming.
        const int n = ::poll(p, 2, m_options.receiveTimeoutMs);
        if (n <= 0 || (p[1].revents & POLLIN))
            return false;
        char chunk[4096];
        const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (got <= 0)
            return false;
        m_buffer.append(chunk, static_cast<size_t>(got));
    }
}

int CddbClient::ReadStatus(std::string& rest)
{
    std::string line;
    bool corrupt = false;
    // The limits apply to one answer, which begins with its status line. The listing that follows
    // adds to the same counters.
    m_entryBytes = 0;
    m_skippedBytes = 0;
    if (!ReadLine(line, corrupt))
        return corrupt ? kCorrupt : 0;
    // Testing the digits first keeps atoi from making a number out of a line such as "2x0".
    if (line.size() < 3 || !std::isdigit(static_cast<unsigned char>(line[0])) ||
        !std::isdigit(static_cast<unsigned char>(line[1])) || !std::isdigit(static_cast<unsigned char>(line[2])))
        return kCorrupt;
    rest = line.size() > 3 ? TrimChars(line.substr(3)) : std::string();
    return std::atoi(line.substr(0, 3).c_str());
}

void CddbClient::UseHttp(const CddbSite& site)
{
    m_bHttp = true;
    m_site = site;
}

// Returns 0 when ReadStatus may be called, -1 when sending failed, or a positive code from
// HttpGet. Query and Read turn the -1 into 0, their sign for a broken exchange.
int CddbClient::Command(const std::string& line)
{
    if (m_bHttp)
        return HttpGet(line);
    return SendLine(line) ? 0 : -1;
}

namespace {

// Shared by both curl callbacks. It points at objects that have to outlive curl_easy_perform.
struct HttpBody {
    std::string* out;
    const std::atomic<bool>* cancelled;
    bool tooBig = false;
};

size_t OnHttpBody(char* data, size_t size, size_t count, void* user)
{
    auto* b = static_cast<HttpBody*>(user);
    const size_t n = size * count;
    if (b->out->size() + n > kMaxAnswer + kMaxLine) {
        // Returning 0 for a chunk makes curl abort with a write error; the flag lets HttpGet tell
        // this case from other failures.
        b->tooBig = true;
        return 0;
    }
    b->out->append(data, n);
    return n;
}

int OnHttpProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A value other than 0 makes curl abort the transfer, which is how a cancel reaches an HTTP
    // request.
    return static_cast<HttpBody*>(user)->cancelled->load() ? 1 : 0;
}

std::string UrlWords(const std::string& text)
{
    // Words joined by '+', each one percent-encoded.
    std::string out;
    static const char* hex = "0123456789ABCDEF";
    // A literal plus becomes %2B, so it cannot be mistaken for a space. The bytes are taken as
    // unsigned, which keeps isalnum and the hex index in range: 0xE9 gives %E9.
    for (unsigned char c : text) {
        if (c == ' ')
            out += '+';
        else if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
            out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

// Sends the command as a single request and leaves the body in m_buffer, as if it had come from
// the socket. It also returns 0 after a cancel or a broken transfer; the buffer is then empty, and
// ReadStatus reports 0 in turn.
int CddbClient::HttpGet(const std::string& command)
{
    m_buffer.clear();
    if (m_cancelled)
        return 0;
    if (m_options.resolveFails && m_options.resolveFails(m_site.m_csHost))
        return 601;
    const std::string path =
        !m_site.m_csAddress.empty() && m_site.m_csAddress[0] == '/' ? m_site.m_csAddress : "/~cddb/cddb.cgi";
    const std::string url =
        "http://" + m_site.m_csHost + ":" + std::to_string(m_site.Port() > 0 ? m_site.Port() : 80) + path +
        "?cmd=" + UrlWords(command) + "&hello=" + UrlWords("ZVRCD_User localhost ZVRCD v2.0") + "&proto=5";
    CURL* curl = curl_easy_init();
    if (!curl)
        return 600;
    std::string body;
    HttpBody sink{&body, &m_cancelled};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Lookups run on their own threads, where curl must not use signals for its timeouts.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A redirect is not followed and ends as a status other than 200 below.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_options.connectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(m_options.receiveTimeoutMs) * 3);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnHttpBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    // Curl calls the progress function only when this option is off.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnHttpProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    // Has to come before the tests of rc, since the write error it causes would otherwise be
    // returned as 0.
    if (sink.tooBig)
        return kCorrupt;
    if (rc == CURLE_COULDNT_RESOLVE_HOST)
        return 601;
    if (rc == CURLE_COULDNT_CONNECT)
        return 602;
    if (rc != CURLE_OK)
        return 0;
    // The HTTP status goes into the upper 16 bits above the 603: a 404 gives 0x0194025B.
    if (status != 200)
        return static_cast<int>((static_cast<uint32_t>(status & 0xFFFF) << 16) | 603u);
    m_buffer = body;
    // ReadLine returns only lines that have an end, so a closing "." without one would be lost.
    if (!m_buffer.empty() && m_buffer.back() != '\n')
        m_buffer += "\r\n";
    return 0;
}

int CddbClient::Hello()
{
    if (!SendLine("cddb hello ZVRCD_User localhost ZVRCD v2.0"))
        return 0;
    std::string rest;
    return ReadStatus(rest);
}

int CddbClient::Proto(int level)
{
    if (!SendLine("proto " + std::to_string(level)))
        return 0;
    std::string rest;
    return ReadStatus(rest);
}

int CddbClient::Query(const CddbDiscInfo& info, std::vector<CddbMatch>& matches)
{
    matches.clear();
    char id[16];
    std::snprintf(id, sizeof id, "%08x", info.m_dwDiscId);
    std::string line = "cddb query " + std::string(id) + " " + std::to_string(info.m_nTrackCount);
    // The track starts follow the id and the count, then the seconds: with m_nDiscSeconds at 402,
    // the line could read "cddb query 06019002 2 150 15150 402".
    for (uint32_t o : info.m_aOffsets)
        line += " " + std::to_string(o);
    line += " " + std::to_string(info.m_nDiscSeconds);
    if (const int failed = Command(line))
        return failed < 0 ? 0 : failed;
    std::string rest;
    const int code = ReadStatus(rest);
    // With 200 the match stands on the status line itself; with 210 and 211 a listing follows.
    // Matches that do not parse are passed over.
    if (code == 200) {
        CddbMatch m;
        if (m.Parse(rest))
            matches.push_back(m);
    } else if (code == 210 || code == 211) {
        const int ended = ReadListing([&](const std::string& l) {
            if (matches.size() >= kMaxMatches)
                return false;
            CddbMatch m;
            if (m.Parse(l))
                matches.push_back(m);
            return true;
        });
        if (ended != -1)
            return ended;
    } else {
        return code;
    }
    return matches.empty() ? 202 : code;
}

// Passes the lines to take up to a lone "." and then returns -1, which no status code can equal.
// Otherwise it returns 0 for a broken exchange, or kCorrupt for a listing that is too long or that
// take refuses.
int CddbClient::ReadListing(const std::function<bool(const std::string&)>& take)
{
    for (;;) {
        std::string l;
        bool corrupt = false;
        if (!ReadLine(l, corrupt))
            return corrupt ? kCorrupt : 0;
        if (l == ".")
            return -1;
        if (m_entryBytes > kMaxEntry)
            return kCorrupt;
        // A data line that begins with a dot arrives with a second one in front. The end test has
        // to come first: ".." becomes "." here and is data, not the end.
        if (l.rfind("..", 0) == 0)
            l.erase(0, 1);
        if (!take(l))
            return kCorrupt;
    }
}

int CddbClient::Read(const std::string& category, uint32_t id, int tracks, CddbEntry& entry)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", id);
    if (const int failed = Command("cddb read " + CleanCategory(category) + " " + hex))
        return failed < 0 ? 0 : failed;
    std::string rest;
    const int code = ReadStatus(rest);
    if (code != 210)
        return code;
    std::vector<std::string> lines;
    const int ended = ReadListing([&](const std::string& l) {
        lines.push_back(l);
        return true;
    });
    if (ended != -1)
        return ended;
    // The entry is written only after the listing has ended properly, so a failed read leaves the
    // caller's entry untouched.
    entry = ParseXmcd(lines, tracks);
    return 210;
}

void CddbClient::Quit()
{
    // HTTP keeps no session to end. On the socket the server's reply is awaited, but its code is
    // ignored.
    if (!m_bHttp && SendLine("quit")) {
        std::string rest;
        ReadStatus(rest);
    }
}

// ---- the lookup ------------------------------------------------------------------------------------------

void CddbLookupState::Cancel()
{
    // Set before the lock is taken, while RunCddbLookup publishes its client under the lock and
    // then tests stop. Whichever comes first, the client gets cancelled.
    stop = true;
    std::lock_guard<std::mutex> lock(clientLock);
    if (client)
        client->Cancel();
}

void RunCddbLookup(const std::shared_ptr<CddbLookupState>& st)
{
    CddbClient client(st->options);
    {
        std::lock_guard<std::mutex> lock(st->clientLock);
        st->client = &client;
        if (st->stop)
            client.Cancel();
    }
    auto status = [&](const std::string& s) {
        if (!st->stop && st->onStatus)
            st->onStatus(s);
    };
    // Stores the outcome even after a cancel from outside, but then keeps silent towards the
    // callbacks.
    auto fail = [&](int code, bool cancelled = false, const std::string& text = {}) {
        st->resultCode = code;
        st->userCancelled = cancelled;
        if (!st->stop && st->onError)
            st->onError(text.empty() ? CddbResultText(code) : text, cancelled);
    };
    // The steps sit in a lambda so that each early return still reaches the clean-up after it.
    auto body = [&] {
        if (st->stop)
            return;
        const int protocol = st->site.ProtocolCode();
        if (protocol != 1 && protocol != 2)
            return fail(602);
        status("Connecting...");
        int code = 0;
        if (protocol == 2) {
            // Each HTTP request carries hello and proto itself.
            client.UseHttp(st->site);
        } else {
            code = client.Connect(st->site);
            if (st->stop)
                return;
            if (code != 200 && code != 201)
                return fail(code);
            code = client.Hello();
            if (st->stop)
                return;
            if (code != 200)
                return fail(code);
            code = client.Proto(5);
            if (st->stop)
                return;
            if (code != 200 && code != 201)
                return fail(code);
        }
        status("Querying...");
        std::vector<CddbMatch> matches;
        code = client.Query(st->info, matches);
        if (st->stop)
            return;
        if (matches.empty())
            return fail(code == 200 || code == 210 || code == 211 ? 202 : code);
        size_t chosen = 0;
        if ((code == 210 || code == 211) && matches.size() > 1) {
            // The choice is asked for only with two or more listed matches. Without a chooser, or
            // with an index out of range, the lookup ends as cancelled by the user.
            const int pick = st->chooseMatch ? st->chooseMatch(matches) : -1;
            if (st->stop)
                return;
            if (pick < 0 || static_cast<size_t>(pick) >= matches.size())
                return fail(0, true, "User cancel operation");
            chosen = static_cast<size_t>(pick);
        }
        const CddbMatch& m = matches[chosen];
        status("Reading:\n" + CddbText(m.m_csTitle));
        CddbEntry entry;
        code = client.Read(m.m_csCategory, m.m_dwDiscId, st->info.m_nTrackCount, entry);
        if (st->stop)
            return;
        if (code != 210)
            return fail(code);
        status("Success.");
        client.Quit();
        client.Close();
        // The entry is in place before success is set and onDone is called, so whoever is told
        // finds it complete.
        st->entry = std::move(entry);
        st->success = true;
        if (!st->stop && st->onDone)
            st->onDone();
    };
    body();
    {
        std::lock_guard<std::mutex> lock(st->clientLock);
        // The client is a local object, so its pointer is withdrawn under the lock before it is
        // destroyed; a late Cancel then finds null.
        st->client = nullptr;
    }
    st->done = true;
}

// Each start first clears away ended threads, so they do not pile up. The lambda holds its own
// reference to the state, which lives on if the caller lets go.
void StartCddbLookupThread(std::shared_ptr<CddbLookupState> state)
{
    std::lock_guard<std::mutex> lock(g_threadsLock);
    ReapEnded();
    g_threads.push_back({state, std::thread([state] { RunCddbLookup(state); })});
}

bool JoinCddbLookups(int ms)
{
    std::list<LookupThread> threads;
    {
        std::lock_guard<std::mutex> lock(g_threadsLock);
        // Moving the list out lets the waiting go on without the lock, and leaves each thread to a
        // single caller for joining.
        threads.swap(g_threads);
    }
    // All lookups are cancelled before the first wait, so they wind down side by side.
    for (auto& t : threads)
        t.state->Cancel();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    bool all = true;
    for (auto& t : threads) {
        // The deadline is shared: with 500 ms, two slow lookups together get 500 and not 1000. A
        // thread not done by then is detached and makes the result false.
        while (!t.state->done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (t.state->done) {
            t.thread.join();
        } else {
            all = false;
            t.thread.detach();  // holds only its own state; ends at its next step
        }
    }
    return all;
}

}  // namespace cdrip
