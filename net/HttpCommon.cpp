/*
 * Sets up libcurl once per process, gives easy handles a common set of options, and trims or
 * checks addresses. ApplyCommonOptions runs the one-time set-up itself before it attaches a handle
 * to the shared cookie store. Agent name and timeouts sit behind one mutex and are handed out as
 * copies, so a change reaches only handles prepared afterwards. The stop event is kept in the
 * handle as a bare pointer and must outlive the transfer.
 */
#include "net/HttpCommon.h"

#include <curl/curl.h>

#include <cctype>
#include <filesystem>
#include <mutex>

#include "platform/Event.h"

namespace net {

namespace {

std::once_flag g_initOnce;

std::mutex g_configMutex;
HttpTimeouts g_timeouts;
std::string g_agent;
// Kept apart from the name, so that even an empty name set by a caller counts as set and is not
// replaced by the program's.
bool g_agentSet = false;

// The cookie store shared by every handle, with real locks per data kind.
struct CookieShare {
    // Stays null when curl cannot create the share; handles then go without shared cookies.
    CURLSH* share = nullptr;
    std::mutex locks[CURL_LOCK_DATA_LAST];

    CookieShare()
    {
        share = curl_share_init();
        if (!share)
            return;
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Unlock);
        // Curl hands this pointer back to Lock and Unlock, so the object must never move or be
        // freed while a handle uses the share.
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user)
    {
        static_cast<CookieShare*>(user)->locks[data].lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* user)
    {
        static_cast<CookieShare*>(user)->locks[data].unlock();
    }
};

CookieShare& Cookies()
{
    // Lives until the process ends: handles on late threads may still use it.
    static CookieShare* s = new CookieShare;
    return *s;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A nonzero return makes curl abort the transfer; a null event never stops it.
    const auto* stop = static_cast<const platform::Event*>(user);
    return stop && stop->IsSet() ? 1 : 0;
}

}  // namespace

void NetGlobalInit()
{
    std::call_once(g_initOnce, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        Cookies();
    });
}

std::string ProgramAgentName()
{
    std::lock_guard lock(g_configMutex);
    if (!g_agentSet) {
        std::error_code ec;
        // The link gives the program's full path, of which stem keeps the last part without its
        // extension: /opt/app/tool.bin becomes tool.
        const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        g_agent = ec ? std::string("zelvora") : exe.stem().string();
        g_agentSet = true;
    }
    return g_agent;
}

void SetProgramAgentName(std::string name)
{
    std::lock_guard lock(g_configMutex);
    g_agent = std::move(name);
    g_agentSet = true;
}

HttpTimeouts GetHttpTimeouts()
{
    std::lock_guard lock(g_configMutex);
    return g_timeouts;
}

void SetHttpTimeouts(const HttpTimeouts& t)
{
    std::lock_guard lock(g_configMutex);
    g_timeouts = t;
}

void ApplyCommonOptions(CURL* curl, const std::string& agent, const platform::Event* stop, bool follow)
{
    NetGlobalInit();
    const HttpTimeouts t = GetHttpTimeouts();
    // Without this, curl may use signals to time out name lookups, which is unsafe in a program
    // with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    if (Cookies().share)
        curl_easy_setopt(curl, CURLOPT_SHARE, Cookies().share);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, t.connectSeconds);
    // With the default values, a transfer slower than 1 byte per second for 60 seconds is ended.
    // The request and upload deadlines are not set here.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, t.lowSpeedBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, t.lowSpeedSeconds);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
    // Curl has progress reports off by default and would then never call OnProgress, leaving the
    // stop event without effect.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<platform::Event*>(stop));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
}

std::string UrlForLog(std::string_view url)
{
    // Read as curl reads it; the user information, query and fragment are dropped.
    const std::string text(url);
    std::string out;
    if (CURLU* u = curl_url()) {
        // The flag lets curl also parse schemes it cannot fetch, so those addresses are stripped
        // here too instead of falling to the cruder cut below.
        if (curl_url_set(u, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
            for (CURLUPart part :
                 {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_QUERY, CURLUPART_FRAGMENT})
                curl_url_set(u, part, nullptr, 0);
            char* full = nullptr;
            if (curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK && full)
                out = full;
            curl_free(full);
        }
        curl_url_cleanup(u);
    }
    if (!out.empty())
        return out;

    // An address curl cannot read (a password holding '/', '?' or '#' makes one): everything up to the
    // last '@' may be user information, so it goes, and the query and fragment after it.
    std::string_view rest = url;
    const std::size_t sep = rest.find("://");
    if (sep != std::string_view::npos) {
        out = std::string(rest.substr(0, sep + 3));
        rest.remove_prefix(sep + 3);
    }
    const std::size_t at = rest.rfind('@');
    if (at != std::string_view::npos)
        rest.remove_prefix(at + 1);
    out += rest.substr(0, rest.find_first_of("?#"));
    return out;
}

bool IsHttpUrl(std::string_view url)
{
    auto startsWithNoCase = [&](std::string_view p) {
        if (url.size() < p.size())
            return false;
        // Only the address is lowered, so the prefix must be given in lower case. The cast keeps
        // bytes above 127 from reaching tolower as negative values.
        for (std::size_t i = 0; i < p.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != p[i])
                return false;
        return true;
    };
    std::size_t skip = 0;
    if (startsWithNoCase("http://"))
        skip = 7;
    else if (startsWithNoCase("https://"))
        skip = 8;
    else
        return false;
    return url.size() > skip && url[skip] != '/';
}

}  // namespace net
