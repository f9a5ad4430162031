#include "tests/net/NetTestEnv.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "net/HttpCommon.h"
#include "platform/PostedMessage.h"
#include "tests/servers/HttpTestServer.h"

namespace nettest {

bool MessageLog::event(QEvent* e)
{
    if (e->type() == platform::PostedMessage::EventType()) {
        auto* m = static_cast<platform::PostedMessage*>(e);
        m_all.emplace_back(m->message(), m->wParam(), m->lParam());
        return true;
    }
    return QObject::event(e);
}

std::vector<std::pair<std::intptr_t, std::intptr_t>> MessageLog::Take(int message)
{
    QCoreApplication::sendPostedEvents(this);
    std::vector<std::pair<std::intptr_t, std::intptr_t>> out;
    for (const auto& [m, w, l] : m_all)
        if (m == message)
            out.emplace_back(w, l);
    m_all.clear();
    return out;
}

ShortStallTimeout::ShortStallTimeout()
{
    net::HttpTimeouts t = net::GetHttpTimeouts();
    m_limit = t.lowSpeedBytesPerSecond;
    m_seconds = t.lowSpeedSeconds;
    t.lowSpeedBytesPerSecond = 50000;
    t.lowSpeedSeconds = 2;
    net::SetHttpTimeouts(t);
}

ShortStallTimeout::~ShortStallTimeout()
{
    net::HttpTimeouts t = net::GetHttpTimeouts();
    t.lowSpeedBytesPerSecond = m_limit;
    t.lowSpeedSeconds = m_seconds;
    net::SetHttpTimeouts(t);
}

ShortDeadlines::ShortDeadlines(std::chrono::milliseconds deadline)
{
    net::HttpTimeouts t = net::GetHttpTimeouts();
    m_request = t.requestDeadline;
    m_upload = t.uploadDeadline;
    t.requestDeadline = deadline;
    t.uploadDeadline = deadline;
    net::SetHttpTimeouts(t);
}

ShortDeadlines::~ShortDeadlines()
{
    net::HttpTimeouts t = net::GetHttpTimeouts();
    t.requestDeadline = m_request;
    t.uploadDeadline = m_upload;
    net::SetHttpTimeouts(t);
}

namespace {

// Stands in for main(): curl is set up once before any thread starts.
class NetEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        zvtest::ClearProxyEnvironment();
        net::NetGlobalInit();
        net::SetProgramAgentName("zelvora");
        net::HttpTimeouts t;
        t.connectSeconds = 5;
        net::SetHttpTimeouts(t);
    }
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new NetEnvironment);

}  // namespace

}  // namespace nettest
