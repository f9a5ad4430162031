#pragma once
// One HTTP GET into memory or into an open file, with progress and a stop event.
//
// Progress: WM_DOWNLOAD_PROGRESS (id, bytes so far) is posted to the notification object: (id, 0)
// before the transfer starts, then after pieces of at most 4095 bytes (coalesced; the last value is
// always delivered). An error answer (status outside 2xx) is never a download: nothing is kept or
// written and no progress beyond the first (id, 0) is posted.
//
// Threads: one thread uses a downloader at a time.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class QObject;

namespace platform {
class Event;
}

namespace net {

inline constexpr int WM_DOWNLOAD_PROGRESS = 0x8018;

// Results of both downloads; a stop (1) wins over every other.
enum : int {
    DL_OK = 0,
    DL_STOPPED = 1,
    DL_NO_SESSION = 2,
    DL_OPEN_FAILED = 3,   // failure before the first body byte (address, connect, TLS, HTTP error)
    DL_READ_FAILED = 4,   // failure after bytes began (reset, short body, stall), or over the cap
    DL_NO_MEMORY = 5,     // string 393 shown
    DL_WRITE_FAILED = 6,  // string 392 shown (file downloads)
};

// Byte caps of downloads to memory.
inline constexpr std::uint64_t kPictureCap = 8ull * 1024 * 1024;
inline constexpr std::uint64_t kLargeCap = 64ull * 1024 * 1024;  // saves, podcast directory, update
// Byte cap of downloads to a file (episodes, videos).
inline constexpr std::uint64_t kFileCap = 4ull * 1024 * 1024 * 1024;

// Message boxes of this part.
inline constexpr int IDS_WRITE_ERROR = 392;  // "Error writing to file! Out of disk space?"
inline constexpr int IDS_ALLOC_ERROR = 393;  // "Error Allocating Memory! ..."

class CHttpDownloader {
public:
    CHttpDownloader() = default;
    virtual ~CHttpDownloader() = default;

    // Kept for callers: there is no session to open with curl. Always 1.
    int Open(const std::string& agent, QObject* notify);

    // GET into `out` (exact size; empty for 0 bytes). Over `cap` bytes, or past the request deadline of
    // net/HttpCommon.h: result 4 (3 before the first byte), no message.
    int GetToMemory(const std::string& url, std::vector<std::uint8_t>& out, std::uint64_t& outSize,
                    const platform::Event* stop, const std::string& agent, QObject* notify, int id,
                    std::uint64_t cap);
    // GET into the caller's stream (binary, left open); `outSize` = bytes written. Flushes before 0.
    // Over `cap` bytes: result 4, no message (the caller drops what was written).
    int GetToFile(const std::string& url, std::FILE* file, std::uint64_t& outSize, const platform::Event* stop,
                  const std::string& agent, QObject* notify, int id, std::uint64_t cap = kFileCap);

    // The HTTP status of the last transfer's answer; 0 when no answer came (address, connection, TLS).
    long LastHttpStatus() const { return m_lastHttpStatus; }
    // True when the last transfer was answered with success but its body was over the cap (announced or sent).
    bool LastOverCap() const { return m_lastOverCap; }

private:
    struct Sink;
    long m_lastHttpStatus = 0;
    bool m_lastOverCap = false;
    int Run(const std::string& url, const std::string& agent, Sink& sink);
};

}  // namespace net
