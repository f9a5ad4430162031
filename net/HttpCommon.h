#pragma once
// What every HTTP transfer of the program shares: process set-up, the options each curl handle gets,
// the in-memory cookie store, the agent names and the timeouts.
//
// Each transfer uses its own easy handle on one thread. Only http and https are fetched, also after a
// redirect. Proxies come from the environment (http_proxy, https_proxy, no_proxy). Cookies live in
// memory only, shared by every handle. Addresses are never logged with their query.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

typedef void CURL;

namespace platform {
class Event;
}

namespace net {

// Call once from main() before any thread starts (curl_global_init). Later calls do nothing.
void NetGlobalInit();

// The agent of the request thread and the upload: the program file's name without extension
// (basename of /proc/self/exe). Tests override it.
std::string ProgramAgentName();
void SetProgramAgentName(std::string name);
// The agent of downloads and the picture cache.
inline constexpr const char* kDownloadAgent = "Orvanta Zelvora";

// Whole-transfer deadlines of a request of the request object and of a save upload: a server that
// trickles its answer (fast enough for the stall limit) holds neither longer.
inline constexpr std::chrono::milliseconds kRequestDeadline = std::chrono::minutes(3);
inline constexpr std::chrono::milliseconds kUploadDeadline = std::chrono::minutes(10);

// Timeouts of every transfer (a timeout is a connection failure). Tests shorten them.
struct HttpTimeouts {
    long connectSeconds = 30;
    long lowSpeedBytesPerSecond = 1;
    long lowSpeedSeconds = 60;
    std::chrono::milliseconds requestDeadline = kRequestDeadline;
    std::chrono::milliseconds uploadDeadline = kUploadDeadline;
};
HttpTimeouts GetHttpTimeouts();
void SetHttpTimeouts(const HttpTimeouts& t);

// Sets the options every handle gets: no signals, http/https only (also for redirects), the shared
// in-memory cookies, the timeouts, the agent, and a progress callback that aborts the transfer once
// `stop` is set (`stop` may be null). `follow` makes GETs follow up to 10 redirects.
void ApplyCommonOptions(CURL* curl, const std::string& agent, const platform::Event* stop, bool follow);

// "scheme://host[:port]/path" of an address as curl reads it, without user information, query or
// fragment; for logs and messages. An address curl cannot read loses everything up to its last '@'.
std::string UrlForLog(std::string_view url);

// True when `url` begins with "http://" or "https://" (case-insensitive) and names a host.
bool IsHttpUrl(std::string_view url);

}  // namespace net
