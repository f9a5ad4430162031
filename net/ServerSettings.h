#pragma once
// The server settings page, its keys and the one-number commands, on the main request object.
//
// The server and the probe page are settings of the program ("scheme://host[:port]", http or https
// only); the page's path is appended to the server. Every other address comes from the page's keys.
// No server (empty or not of that form) means no online service: nothing is ever sent.
#include <atomic>
#include <string>
#include <string_view>

#include "net/ConnectivityProbe.h"

namespace platform {
class Event;
}

namespace net {

class CXMLRequest;

// Message texts of this subsystem, by string number.
enum : int {
    IDS_NET_NO_READ = 174,
    IDS_NET_SERVER_DOWN = 175,
    IDS_NET_NO_CONNECT = 176,
    IDS_NET_CONNECTING = 177,
    IDS_NET_BAD_LINK = 184,
    IDS_NET_COULD_NOT_CONNECT = 185,
};
// The text of string `id`; `site` fills 175's parentheses.
std::string NetString(int id, std::string_view site = {});

// True for "http://host[:port]" or "https://host[:port]" (one '/' may end it); a host is a name, an IPv4
// address or a bracketed IPv6 address; no user, path, query or fragment.
bool IsServerAddress(std::string_view address);

struct ServerAddresses {
    std::string server;  // "http://host[:port]" or "https://..."
    std::string probe;   // a public page that tells whether the internet works
    std::string site;    // the maker's web site, named by message 175
};

inline constexpr const char* kSettingsPagePath = "/harbexwii_settings.asp";

// Where FetchServerSettings shows its progress: a list's empty text and a repaint of the window.
// Called on the fetching thread; an implementation for widgets queues the work to the GUI thread.
class IServerListView {
public:
    virtual ~IServerListView() = default;
    virtual void SetEmptyTextId(int stringId) = 0;
    // A whole message (one that names the web site).
    virtual void SetEmptyText(const std::string& text) = 0;
    virtual void Repaint() = 0;
    // The main window's current tab (4: online saves).
    virtual int CurrentTab() const = 0;
};

class CServerSettings {
public:
    CServerSettings(CXMLRequest& request, ServerAddresses addresses);

    // Registers the item tags, the settings keys and the letter counts on the request object.
    static void RegisterTags(CXMLRequest& request);

    // The settings page's address; empty when there is no server (IsServerAddress fails).
    std::string SettingsPageUrl() const;

    // 1 when "QUILLSTONES_BL_URL" has a value.
    int IsServerSettingsLoaded() const;
    // GUI thread (options dialog): loads the page unless loaded; 0, or -1 with 184/185 in `outText`
    // (185 at once, with nothing sent, when there is no server).
    int LoadServerSettings(std::string& outText);
    // Any thread: requests the page, shows progress and failures in `view` (may be null); the value
    // of "QUILLSTONES_BL_URL" goes to `outValue`. 0, or -1 when `stop` was set.
    // While the page keeps failing, `view` keeps the failure's message (no "Connecting" between the
    // tries), and the probe page is asked once for the failures with no connection (CConnectivityProbe).
    int FetchServerSettings(std::string& outValue, IServerListView* view, const platform::Event* stop,
                            std::string& outText);
    // Any thread: the user asks again; the next fetch starts as a first one (its progress shown, the
    // probe page asked when the page fails with no connection).
    void AskAnew();
    // Any thread: requests a command address and returns its "RESULT" number, 0 on any failure.
    // On the GUI thread, events are processed while it waits.
    int SendServerCommand(const std::string& url);

    const ServerAddresses& Addresses() const { return m_addr; }

private:
    // The settings page's fetch ended with `status`.
    void NoteAnswer(int status);

    CXMLRequest& m_request;
    ServerAddresses m_addr;
    CConnectivityProbe m_probe;
    // The view that shows the message of the page's last failure, null when none does.
    std::atomic<IServerListView*> m_pToldView{nullptr};
};

}  // namespace net
