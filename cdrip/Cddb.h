#pragma once
// The CD-database client: our own small client of the cddbp protocol (level 5), with the records the lookup
// hands around, the texts of its result codes, and the lookup's six steps.
//
// Lines sent (CR LF): "cddb hello ZVRCD_User localhost ZVRCD v2.0", "proto 5", "cddb query <id> <count>
// <offsets...> <seconds>", "cddb read <category> <id>", "quit". Answers are bounded: a line over 4 KiB is
// cut to its first 4 KiB (CutCddbLine) and the rest of it passed over; lines kept over 256 KiB, an answer
// over 1 MiB in all or more than 100 match lines is a corrupt answer (403). Each step waits at most the
// receive timeout for a line; Cancel (any thread) ends a waiting step at once.
//
// Result codes: the server's code of a failed step, 202 for an empty match list, 600 no socket, 601 host
// not found, 602 no connection, 0 timeout / closed / reset / cancelled; an HTTP status S gives (S << 16) | 603.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cdrip {

struct CddbDiscInfo {
    uint32_t m_dwDiscId = 0;
    int m_nTrackCount = 0;
    std::vector<uint32_t> m_aOffsets;  // track starts, lead-in included
    int m_nDiscSeconds = 0;            // lead-out in whole seconds
};

struct CddbSite {
    std::string m_csHost, m_csProtocol, m_csPort, m_csAddress, m_csLatitude, m_csLongitude, m_csDescription;
    void Reset();
    // Blank-separated host, protocol, port, address, latitude, longitude, then the description. 1 when all
    // seven were there.
    int Parse(const std::string& line);
    int ProtocolCode() const;  // 1 cddbp, 2 http, -1 other
    int Port() const;
};

struct CddbMatch {
    uint32_t m_dwDiscId = 0;
    std::string m_csCategory, m_csTitle;
    // "<category> <hex id> <title>"; false when the id is not hexadecimal.
    bool Parse(const std::string& line);
};

struct CddbEntry {
    std::string artist, album, genre, year;
    std::vector<std::string> titles;
};

std::string CddbResultText(int code);
std::string HttpStatusText(int status);
// The built-in public server, or the entry line in ZELVORA_CDDB_SITE when set.
void SetDefaultCddbSite(CddbSite& site);
inline constexpr char kDefaultCddbSiteLine[] =
    "gnudb.gnudb.org cddbp 8880 - N000.00 W000.00 Random gnudb server, CD database of the public";

// A category is used only when it is one token of ASCII letters and digits; anything else is empty.
std::string CleanCategory(const std::string& category);
// A field as UTF-8: kept when valid UTF-8, else read as Latin-1; control bytes become blanks.
std::string CddbText(const std::string& raw);
// The head of an over-long line as it is kept: it ends on a whole UTF-8 character and never on half of an
// escape (a single backslash at its end goes).
std::string CutCddbLine(std::string head);
// The escapes of an entry's value ("\n" newline, "\t" tab, "\\" backslash) translated; any other
// backslash stays as it is.
std::string UnescapeXmcd(const std::string& value);
// The xmcd lines of a read answer (dot-stuffing already removed) into an entry for a disc of `tracks`: the
// lines of one key are joined, then their escapes translated.
CddbEntry ParseXmcd(const std::vector<std::string>& lines, int tracks);

class CddbClient {
public:
    struct Options {
        int connectTimeoutMs = 20000;
        int receiveTimeoutMs = 20000;
        // Replaces name resolution (tests): false = not found.
        std::function<bool(const std::string& host)> resolveFails;
    };
    explicit CddbClient(Options options);
    CddbClient() : CddbClient(Options()) {}
    ~CddbClient();
    CddbClient(const CddbClient&) = delete;
    CddbClient& operator=(const CddbClient&) = delete;

    // Each returns the server's code (or a code of the list above).
    int Connect(const CddbSite& site);  // the banner: 200/201 go on
    int Hello();
    int Proto(int level);
    // 200: one match on the status line; 210/211: match lines up to ".".
    int Query(const CddbDiscInfo& info, std::vector<CddbMatch>& matches);
    int Read(const std::string& category, uint32_t id, int tracks, CddbEntry& entry);
    void Quit();
    void Close();
    // Any thread: ends the waiting step and every later one.
    void Cancel();
    // HTTP mode: every command is one GET of the site's CGI (http/https only) carrying hello and proto;
    // there is no connection, hello or proto step. A status S other than 200 gives (S << 16) | 603.
    void UseHttp(const CddbSite& site);

private:
    // Sends a command (a line, or an HTTP GET whose body becomes the answer); 0 when sent, else a result code.
    int Command(const std::string& line);
    int HttpGet(const std::string& command);
    int SendLine(const std::string& line);
    // One line without CR LF, an over-long one cut; false on timeout, close, reset, cancel or an answer over
    // its bound (`corrupt`).
    bool ReadLine(std::string& line, bool& corrupt);
    int ReadStatus(std::string& rest);
    // Reads a listing up to its "." line, handing on each line unstuffed; `take` refuses one past the limit.
    // -1 when the listing ended, else the result to give (0 for a lost connection).
    int ReadListing(const std::function<bool(const std::string&)>& take);
    Options m_options;
    int m_fd = -1;
    int m_cancelFd = -1;
    std::atomic<bool> m_cancelled{false};
    std::string m_buffer;
    size_t m_entryBytes = 0;    // of the answer's lines kept
    size_t m_skippedBytes = 0;  // of the answer's over-long lines passed over
    bool m_bHttp = false;
    CddbSite m_site;
};

// One lookup: what the worker needs, filled before it starts, and what it hands back. The worker holds it
// by shared pointer, so a worker that outlives its dialog touches nothing freed.
struct CddbLookupState {
    CddbSite site;
    CddbDiscInfo info;
    CddbClient::Options options;
    std::atomic<bool> stop{false};
    // Set by the worker: the client while a step runs (for Cancel).
    std::mutex clientLock;
    CddbClient* client = nullptr;
    // Results.
    std::atomic<bool> done{false};
    bool success = false;
    int resultCode = 0;
    bool userCancelled = false;
    CddbEntry entry;
    // Reports: statuses and the end; ChooseMatch answers the chosen index or -1. Set before the start.
    std::function<void(const std::string& status)> onStatus;
    std::function<void(const std::string& error, bool cancelled)> onError;
    std::function<void()> onDone;
    std::function<int(const std::vector<CddbMatch>& matches)> chooseMatch;
    // Any thread: stop the worker at once.
    void Cancel();
};

// The worker's body: connect, hello, proto, query (choosing among several matches), read, quit.
void RunCddbLookup(const std::shared_ptr<CddbLookupState>& state);

// Lookup threads: started here, joined (bounded) before the main window goes.
void StartCddbLookupThread(std::shared_ptr<CddbLookupState> state);
// Stops every lookup and waits up to `ms` for their threads; true when all ended.
bool JoinCddbLookups(int ms);

}  // namespace cdrip
