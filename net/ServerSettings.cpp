/*
 * Loads the server's settings page through a shared request object and sends commands that answer
 * with one number. RegisterTags names the tags and keys the request object is to collect; the
 * page's values are then read back with GetValue. Each exchange holds a lease on the request
 * object while it requests and waits. LoadServerSettings and FetchServerSettings both pass their
 * final status to NoteAnswer, which decides whether the connectivity probe may be asked again.
 */
#include "net/ServerSettings.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <thread>

#include "net/HttpCommon.h"
#include "net/XMLRequest.h"
#include "platform/Event.h"

namespace net {

namespace {

const char* const kItemTags[] = {
    "<name>",    "<url>",          "<description>",   "<png>",       "<game_title_id>", "<released>",
    "<save_id>", "<author>",       "<code_title_id>", "<posted>",    "<save_filesize>", "<rating>",
    "<posted>",  "<download_url>", "<download_size>", "<game_name>", "<votes>"};

const char* const kKeys[] = {"SAVES_URL",
                             "UPLOAD_URL",
                             "PRO_VERSION",
                             "PND_BL_VERSION_URL",
                             "QUILLSTONES_BL_URL",
                             "QUILLSTONES_URL",
                             "COMMUNITY_URL",
                             "COMMUNITY_USER_URL",
                             "COMMUNITY_USER_GAME_URL",
                             "REGISTRATION_URL",
                             "DELETE_SAVE_URL",
                             "PNG_URL",
                             "RATINGS_URL",
                             "RESULT",
                             "NUM_GAMES_LIST_URL",
                             "ALPHA_URL",
                             "PODCAST_LIST_URL",
                             "PODCAST_RATING_WARN_URL",
                             "UPGRADE_URL",
                             "UPGRADE_US_URL",
                             "DONGLE_DOC_URL",
                             "VISTA_DRIVERS_URL"};

// False while no application object exists, so GuiWaitGuard then does nothing.
bool OnGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// The GUI thread's waits process events; a second wait started from inside them is refused.
std::atomic<bool> g_guiWaiting{false};

// Held for the whole of a waiting call. Whoever creates one must test `refused` before taking a
// lease or sending anything.
struct GuiWaitGuard {
    bool gui = OnGuiThread();
    bool refused = false;
    GuiWaitGuard()
    {
        // The exchange tests and sets the flag in one step: the first guard gets false and goes
        // on, a nested one gets true and is refused. Other threads skip it and may wait at any
        // time.
        if (gui && g_guiWaiting.exchange(true))
            refused = true;
    }
    ~GuiWaitGuard()
    {
        // A refused guard must leave the flag alone, since it belongs to the outer wait that is
        // still running.
        if (gui && !refused)
            g_guiWaiting = false;
    }
};

}  // namespace

std::string NetString(int id, std::string_view site)
{
    switch (id) {
    case IDS_NET_NO_READ:
        return "Cannot read from the server, please check your internet connection and firewall settings";
    case IDS_NET_SERVER_DOWN:
        return "The online server is not functioning. Please try again later or update the program via the "
               "web site (" +
               std::string(site) + ")";
    case IDS_NET_NO_CONNECT:
        return "There is a problem with the internet connection or server. Cannot connect.";
    case IDS_NET_CONNECTING:
        return "Connecting to the internet......please wait";
    case IDS_NET_BAD_LINK:
        return "Server error, failed to load a page, URL doesn't exist. (bad link).";
    case IDS_NET_COULD_NOT_CONNECT:
        return "Couldn't connect to the server. Server may be down.";
    default:
        return {};
    }
}

CServerSettings::CServerSettings(CXMLRequest& request, ServerAddresses addresses)
    : m_request(request), m_addr(std::move(addresses))
{
}

void CServerSettings::RegisterTags(CXMLRequest& request)
{
    for (const char* t : kItemTags)
        request.AddTag(t, XMLTAG_TEXT);
    for (const char* k : kKeys)
        request.AddTag(k, XMLTAG_KEYVALUE);
    // Adds 36 tags, from "<CHAR_A>" to "<CHAR_9>", each registered with its angle brackets.
    for (char c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"))
        request.AddTag(std::string("<CHAR_") + c + ">", XMLTAG_CONTENT);
}

bool IsServerAddress(std::string_view a)
{
    auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    std::string scheme;
    // Without "://" the find gives npos and the whole text is copied as the scheme; the next test
    // then rejects it.
    for (char c : a.substr(0, a.find("://")))
        scheme += lower(c);
    if (a.find("://") == std::string_view::npos || (scheme != "http" && scheme != "https"))
        return false;
    std::string_view rest = a.substr(scheme.size() + 3);
    if (!rest.empty() && rest.back() == '/')
        rest.remove_suffix(1);
    std::string_view host = rest, port;
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        // "[]" has its bracket at 1 and is refused as empty. In "[::1]:8080" it is at 4, so the
        // host is "[::1]" and the port "8080".
        if (close == std::string_view::npos || close < 2)
            return false;
        for (char c : rest.substr(1, close - 1))
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
                return false;
        host = rest.substr(0, close + 1);
        if (close + 1 < rest.size()) {
            if (rest[close + 1] != ':')
                return false;
            port = rest.substr(close + 2);
            if (port.empty())
                return false;
        }
    } else {
        if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
            host = rest.substr(0, colon);
            port = rest.substr(colon + 1);
            if (port.empty())
                return false;
        }
        if (host.empty() || host.starts_with('.') || host.starts_with('-'))
            return false;
        for (char c : host)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-')
                return false;
    }
    // Five digits keep the number at 99999 or less, so the sum below cannot overflow.
    if (port.size() > 5)
        return false;
    long number = 0;
    for (char c : port) {
        if (c < '0' || c > '9')
            return false;
        number = number * 10 + (c - '0');
    }
    // No port at all is valid here, because a colon with nothing after it was already refused. "0"
    // and "65536" fail.
    return port.empty() || (number >= 1 && number <= 65535);
}

std::string CServerSettings::SettingsPageUrl() const
{
    if (!IsServerAddress(m_addr.server))
        return {};
    std::string base = m_addr.server;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + kSettingsPagePath;
}

// This one key stands for the whole page; the other keys are not looked at.
int CServerSettings::IsServerSettingsLoaded() const
{
    std::string v;
    m_request.GetValue("QUILLSTONES_BL_URL", v);
    return v.empty() ? 0 : 1;
}

int CServerSettings::LoadServerSettings(std::string& outText)
{
    if (IsServerSettingsLoaded())
        return 0;
    // No server, no service: nothing is sent.
    if (SettingsPageUrl().empty()) {
        outText = NetString(IDS_NET_COULD_NOT_CONNECT);
        return -1;
    }
    GuiWaitGuard guard;
    if (guard.refused) {
        outText = NetString(IDS_NET_COULD_NOT_CONNECT);
        return -1;
    }
    auto lease = m_request.TakeLease(true);
    // Stays in place when the lease or the request is refused, which then ends in message 185 like
    // a cancelled wait.
    int status = XMLREQ_CANCELLED;
    if (lease && m_request.Request(SettingsPageUrl()))
        status = m_request.WaitForResult(true);
    NoteAnswer(status);
    if (status == XMLREQ_DONE)
        return 0;
    outText = NetString(status == XMLREQ_URL_FAILED || status == XMLREQ_PARSE_FAILED ? IDS_NET_BAD_LINK
                                                                                     : IDS_NET_COULD_NOT_CONNECT);
    return -1;
}

int CServerSettings::FetchServerSettings(std::string& outValue, IServerListView* view, const platform::Event* stop,
                                         std::string& outText)
{
    // A failure's message stays shown while the page is tried again: the text does not flicker.
    if (view && m_pToldView.load() != view) {
        view->SetEmptyTextId(IDS_NET_CONNECTING);
        view->Repaint();
    }
    int status = XMLREQ_CANCELLED;
    const std::string page = SettingsPageUrl();
    {
        // One lease across the page and the probe.
        auto lease = page.empty() ? CXMLRequest::Lease{} : m_request.TakeLease(false);
        if (lease && m_request.Request(page))
            status = m_request.WaitForResult(false, stop);
        outValue.clear();
        // Read whatever the status was: a value that is still there after a failed try goes to the
        // caller and silences the default case below.
        m_request.GetValue("QUILLSTONES_BL_URL", outValue);
        // Comes before the probe, with the page's own status. The probe's result is kept in a
        // separate variable, so it never counts as an answer from the settings server.
        NoteAnswer(status);
        // No server, no service: nothing is sent, not even the probe.
        int message = page.empty() ? IDS_NET_NO_CONNECT : 0;
        if (!page.empty()) {
            switch (status) {
            case XMLREQ_DONE:
                break;
            case XMLREQ_URL_FAILED:
                message = IDS_NET_SERVER_DOWN;
                break;
            case XMLREQ_CANCELLED:
                message = IDS_NET_NO_READ;
                break;
            case XMLREQ_NO_CONNECTION: {
                // A page that arrives but is no settings page (status 5) means the internet works.
                const ProbeAnswer probe = m_probe.Answer([&] {
                    if (!lease || !IsHttpUrl(m_addr.probe) || !m_request.Request(m_addr.probe))
                        return ProbeAnswer::NotAsked;
                    const int s = m_request.WaitForResult(false, stop);
                    if (s == XMLREQ_CANCELLED)
                        return ProbeAnswer::NotAsked;
                    return s == XMLREQ_PARSE_FAILED ? ProbeAnswer::Works : ProbeAnswer::NoInternet;
                });
                message = probe == ProbeAnswer::Works ? IDS_NET_SERVER_DOWN : IDS_NET_NO_READ;
                break;
            }
            default:
                if (outValue.empty())
                    message = IDS_NET_NO_CONNECT;
                break;
            }
        }
        if (message) {
            outText = NetString(message, m_addr.site);
            if (view) {
                view->SetEmptyText(outText);
                // The pointer is only compared with later views, never followed. It makes the next
                // fetch for this view leave the message in place.
                m_pToldView = view;
            }
        } else if (view) {
            // With no failure on show, the next fetch displays "Connecting" again.
            m_pToldView = nullptr;
        }
    }
    if (view)
        view->Repaint();
    // A set stop wins even when the page has loaded. Otherwise the result is 0 for failures too,
    // so callers must look at outValue.
    if (stop && stop->IsSet())
        return -1;
    // The lease has ended with the block above, so the one-second pause does not hold the request
    // object.
    if (outValue.empty() && view && view->CurrentTab() == 4)
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    return 0;
}

void CServerSettings::NoteAnswer(int status)
{
    // The server answered (whatever it said): its next failure with no connection asks the probe again.
    if (status != XMLREQ_NO_CONNECTION && status != XMLREQ_CANCELLED)
        m_probe.Reset();
}

void CServerSettings::AskAnew()
{
    // Both must go: the first lets the probe be asked again, the second lets "Connecting" replace
    // the old message.
    m_probe.Reset();
    m_pToldView = nullptr;
}

int CServerSettings::SendServerCommand(const std::string& url)
{
    GuiWaitGuard guard;
    if (guard.refused)
        return 0;
    auto lease = m_request.TakeLease(true);
    if (!lease)
        return 0;
    // Cleared under the lease before sending, so an answer without the key cannot return the
    // previous command's number.
    m_request.SetValue("RESULT", "");
    if (!m_request.Request(url))
        return 0;
    if (m_request.WaitForResult(true) != XMLREQ_DONE)
        return 0;
    std::string v;
    m_request.GetValue("RESULT", v);
    int n = 0;
    // "%i" takes decimal, octal and hex: "12" gives 12, "0x1F" gives 31. Text after the number is
    // ignored, and a server's own 0 looks the same as a failure.
    if (std::sscanf(v.c_str(), "%i", &n) != 1)
        return 0;
    return n;
}

}  // namespace net
