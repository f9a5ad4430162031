/*
 * Fetches one URL at a time on a background thread and parses the answer into the inherited tag
 * table and node list. A request stores the URL and sets the status to pending; the worker polls
 * for that, fetches, parses, and writes the final status last. Callers poll or wait on this status
 * and read the values afterwards. One mutex guards the URL slot and the thread's start and end,
 * while status and liveness are atomics read without it. The worker ends after enough idle rounds,
 * and the next request starts a new one.
 */
#include "net/XMLRequest.h"

#include <curl/curl.h>

#include <QCoreApplication>
#include <QThread>

#include <thread>

#include "core/WaitClock.h"
#include "net/HttpCommon.h"
#include "platform/Event.h"

namespace net {

struct CXMLRequest::Shared {
    std::mutex mutex;  // the URL slot, the thread and its running flag
    std::string url;
    std::atomic<int> status{0};
    std::thread thread;
    bool running = false;
    std::atomic<bool> alive{false};  // the fetch thread exists (read without the mutex)
    std::shared_ptr<platform::Event> stop;
    XMLRequestTiming timing;
};

namespace {

bool OnGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

struct Body {
    std::string data;
    bool overCap = false;
};

// Curl takes a return value other than the byte count as a failed write and ends the transfer with
// CURLE_WRITE_ERROR. overCap tells FetchAndParse that the cause was size or memory. The catch
// keeps the exception from passing through curl's C code.
size_t OnBody(char* ptr, size_t size, size_t nmemb, void* user)
{
    auto* body = static_cast<Body*>(user);
    const size_t n = size * nmemb;
    if (body->data.size() + n > kMaxAnswerBytes) {
        body->overCap = true;
        return 0;
    }
    try {
        body->data.append(ptr, n);
    } catch (const std::bad_alloc&) {
        body->overCap = true;
        return 0;
    }
    return n;
}

// The answer's lines (split on LF; CR stays), without "<?xml version" lines, each ended by LF.
std::string JoinLines(const std::string& body)
{
    std::string out;
    // One byte more than the body, since a last line without LF gains one.
    out.reserve(body.size() + 1);
    std::size_t i = 0;
    while (i < body.size()) {
        std::size_t lf = body.find('\n', i);
        if (lf == std::string::npos)
            lf = body.size();
        const std::string_view line(body.data() + i, lf - i);
        // The prefix is 13 characters and must stand at the line's start. For example, a
        // declaration line, LF and "<a>" come out as "<a>" and LF.
        if (line.substr(0, 13) != "<?xml version") {
            out.append(line);
            out.push_back('\n');
        }
        i = lf + 1;
    }
    return out;
}

}  // namespace

CXMLRequest::CXMLRequest() : m_shared(std::make_shared<Shared>()) { AddAnswerFrameTags(*this); }

// The worker calls ParseDocument on this object, so it must be joined before the members and the
// base class go.
CXMLRequest::~CXMLRequest() { Stop(); }

void CXMLRequest::SetTiming(const XMLRequestTiming& timing)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->timing = timing;
}

void CXMLRequest::EnsureThreadLocked()
{
    Shared& s = *m_shared;
    if (s.running)
        return;
    // Joining with the mutex held cannot deadlock: the worker clears running as its last act under
    // the mutex and never locks it again.
    if (s.thread.joinable())
        s.thread.join();  // the previous thread has left its loop
    // A new event for each thread, because the one set by Stop stays with the old thread and would
    // end the new one at once.
    auto stop = std::make_shared<platform::Event>();
    s.stop = stop;
    s.running = true;
    s.alive = true;
    try {
        s.thread = std::thread(&CXMLRequest::WorkerLoop, this, m_shared, stop);
    } catch (const std::system_error&) {
        s.running = false;
        s.alive = false;
    }
}

void CXMLRequest::StartThread()
{
    std::lock_guard lock(m_shared->mutex);
    EnsureThreadLocked();
}

bool CXMLRequest::HasThread() const { return m_shared->alive.load(); }

int CXMLRequest::Request(const std::string& url)
{
    Shared& s = *m_shared;
    XMLRequestTiming t;
    {
        std::lock_guard lock(s.mutex);
        EnsureThreadLocked();
        if (!s.running)
            return 0;
        t = s.timing;
    }
    if (s.status == XMLREQ_PENDING) {
        // Waits without the mutex, which the worker needs to go on. With a step of 100 ms and 3
        // steps, a busy request is given up after about 400 ms.
        std::this_thread::sleep_for(t.requestStep);
        for (int i = 0; i < t.requestSteps && s.status == XMLREQ_PENDING; ++i)
            std::this_thread::sleep_for(t.requestStep);
        if (s.status == XMLREQ_PENDING)
            return 0;
    }
    std::lock_guard lock(s.mutex);
    EnsureThreadLocked();  // the thread may have ended its idle rounds meanwhile
    if (!s.running)
        return 0;
    s.url = url;
    // URL and status change under one lock, so the worker never sees pending with an old URL.
    // Nothing wakes it: an idle worker notices the request after its current round.
    s.status = XMLREQ_PENDING;
    return 1;
}

int CXMLRequest::GetStatus() const
{
    // Once the worker has ended, even by idling out, this gives cancelled whatever the last result
    // was.
    if (!m_shared->alive)
        return XMLREQ_CANCELLED;
    return m_shared->status;
}

int CXMLRequest::WaitForResult(bool pumpEvents, const platform::Event* stop) const
{
    const bool pump = pumpEvents && OnGuiThread();
    for (;;) {
        // The status is read before liveness, so a result stored before the thread ended is still
        // returned.
        const int st = m_shared->status;
        if (st != XMLREQ_PENDING)
            return st;
        if (!m_shared->alive || (stop && stop->IsSet()))
            return XMLREQ_CANCELLED;
        if (pump)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void CXMLRequest::Stop()
{
    Shared& s = *m_shared;
    std::thread thread;
    std::chrono::milliseconds wait;
    {
        std::lock_guard lock(s.mutex);
        if (s.stop)
            s.stop->Set();
        wait = s.timing.stopWait;
        // Moved out so that the join runs without the mutex, which the worker must take to leave
        // its loop.
        thread = std::move(s.thread);
    }
    if (!thread.joinable())
        return;
    // Curl's progress callback ends a transfer within about a second, the connect timeout bounds a
    // connect: the join after the wait is bounded.
    waits::WaitWithEvents([&s] { return !s.alive; }, wait);
    thread.join();
}

void CXMLRequest::Lease::Release()
{
    if (!m_owner)
        return;
    {
        std::lock_guard lock(m_owner->m_leaseMutex);
        m_owner->m_leased = false;
    }
    m_owner->m_leaseFree.notify_one();
    m_owner = nullptr;
}

CXMLRequest::Lease CXMLRequest::TakeLease(bool pumpEvents)
{
    XMLRequestTiming t;
    {
        std::lock_guard lock(m_shared->mutex);
        t = m_shared->timing;
    }
    // The same span that Request waits for a busy worker: the first step plus requestSteps more.
    const auto until = std::chrono::steady_clock::now() + t.requestStep * (t.requestSteps + 1);
    const bool pump = pumpEvents && OnGuiThread();
    std::unique_lock lock(m_leaseMutex);
    while (m_leased) {
        if (std::chrono::steady_clock::now() >= until)
            return Lease();
        if (pump) {
            // Released while events run, since a handler may take or release a lease on this
            // thread and the mutex is not recursive.
            lock.unlock();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            lock.lock();
        } else {
            m_leaseFree.wait_until(lock, until);
        }
    }
    m_leased = true;
    return Lease(this);
}

void CXMLRequest::WorkerLoop(std::shared_ptr<Shared> shared, std::shared_ptr<platform::Event> stop)
{
    Shared& s = *shared;
    int idle = 0;
    for (;;) {
        std::string url;
        bool serve = false;
        XMLRequestTiming t;
        {
            std::lock_guard lock(s.mutex);
            t = s.timing;
            if (s.status == XMLREQ_PENDING) {
                url = s.url;
                serve = true;
            }
        }
        if (serve) {
            FetchAndParse(url, *stop);
        } else {
            stop->WaitFor(t.idleRound);
            ++idle;
        }
        std::lock_guard lock(s.mutex);
        const bool pending = s.status == XMLREQ_PENDING;
        // Decided under the mutex that Request holds to post: a request is either seen here as
        // pending, or finds running false and starts a new thread.
        if (stop->IsSet() || (idle >= t.idleRoundsMax && !pending)) {
            if (pending)
                s.status = XMLREQ_CANCELLED;
            s.running = false;
            s.alive = false;
            return;
        }
    }
}

// Each return leaves a status other than pending; otherwise the worker would serve the same URL
// again.
void CXMLRequest::FetchAndParse(const std::string& url, const platform::Event& stop)
{
    std::atomic<int>& status = m_shared->status;
    if (url.size() >= kMaxRequestUrl) {
        status = XMLREQ_URL_FAILED;
        return;
    }
    if (stop.IsSet()) {
        status = XMLREQ_CANCELLED;
        return;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        status = XMLREQ_NO_MEMORY;
        return;
    }
    Body body;
    const std::string agent = ProgramAgentName();
    ApplyCommonOptions(curl, agent, &stop, true);
    // Past the deadline the fetch fails as a lost connection (status 6).
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(GetHttpTimeouts().requestDeadline.count()));
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    const CURLcode rc = curl_easy_perform(curl);
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_cleanup(curl);

    // Checked before the curl result, so a stop gives cancelled even when the transfer finished,
    // and nothing is parsed.
    if (stop.IsSet()) {
        status = XMLREQ_CANCELLED;
        return;
    }
    switch (rc) {
    case CURLE_OK:
        break;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_TOO_MANY_REDIRECTS:
        status = XMLREQ_URL_FAILED;
        return;
    case CURLE_OUT_OF_MEMORY:
        status = XMLREQ_NO_MEMORY;
        return;
    case CURLE_WRITE_ERROR:
        status = body.overCap ? XMLREQ_NO_MEMORY : XMLREQ_NO_CONNECTION;
        return;
    case CURLE_ABORTED_BY_CALLBACK:
        status = XMLREQ_CANCELLED;
        return;
    default:
        status = XMLREQ_NO_CONNECTION;
        return;
    }
    if (code < 200 || code > 299) {
        // An error answer: not parsed, values untouched, the node list emptied.
        CVXXMLNodeList* list = GetNodeList();
        std::lock_guard lock(*list);
        list->RemoveAll();
        status = XMLREQ_PARSE_FAILED;
        return;
    }
    std::string text;
    try {
        text = JoinLines(body.data);
    } catch (const std::bad_alloc&) {
        status = XMLREQ_NO_MEMORY;
        return;
    }
    // Frees the raw answer before parsing, so that two copies of a large body are not held
    // meanwhile.
    body.data.clear();
    body.data.shrink_to_fit();
    const int r = ParseDocument(text);
    // Set only after parsing, as waiters read the values once it changes. 0 gives done, -2
    // unterminated and -1 parse failed.
    status = r == 0 ? XMLREQ_DONE : r == kParseUnterminated ? XMLREQ_UNTERMINATED : XMLREQ_PARSE_FAILED;
}

}  // namespace net
