/*
 * Runs one blocking GET through libcurl and puts the body into a vector or a stdio stream. Both
 * download methods fill a Sink with target, cap, stop event and notification object, then call
 * Run, which performs the transfer and turns the Sink's flags and curl's code into one result.
 * Meanwhile curl calls OnWrite, which tests the status once and cuts the data into pieces; Piece
 * tests stop and cap before it stores anything. Only the HTTP status and the over-cap flag stay in
 * the downloader afterwards.
 */
#include "net/HttpDownloader.h"

#include <curl/curl.h>

#include <chrono>
#include <cstring>

#include "net/HttpCommon.h"
#include "platform/Event.h"
#include "platform/MessageBox.h"
#include "platform/PostedMessage.h"

namespace net {

namespace {

// The most that is stored between two looks at the stop event and the cap. A 16384-byte block from
// curl becomes four pieces of 4095 bytes and one of 4.
constexpr std::size_t kPiece = 4095;
constexpr auto kProgressInterval = std::chrono::milliseconds(50);

void ShowAllocError(std::uint64_t bytes)
{
    platform::ShowMessageBox(
        "Error Allocating Memory! Out of memory?\r\n\r\nAllocating " + std::to_string(bytes) + " bytes",
        platform::MB_OK);
}

void ShowWriteError() { platform::ShowMessageBox("Error writing to file! Out of disk space?", platform::MB_OK); }

}  // namespace

// State of one transfer, on the stack of the method that calls Run. The flags tell why a callback
// gave up, because curl reports the same write error for each reason.
struct CHttpDownloader::Sink {
    CURL* curl = nullptr;
    const platform::Event* stop = nullptr;
    QObject* notify = nullptr;
    int id = 0;
    std::uint64_t cap = 0;
    // Memory target
    std::vector<std::uint8_t>* memory = nullptr;
    // File target
    std::FILE* file = nullptr;

    // Counts stored bytes only; a refused or failed piece is not in it.
    std::uint64_t total = 0;
    bool statusChecked = false;
    bool httpError = false;
    bool stopped = false;
    bool overCap = false;
    bool noMemory = false;
    bool writeFailed = false;
    std::uint64_t lastPosted = 0;
    std::chrono::steady_clock::time_point lastPost{};

    void Post(bool force)
    {
        // An unchanged total posts nothing, so the forced post at the end neither repeats the last
        // value nor follows an error answer.
        if (!notify || total == lastPosted)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - lastPost < kProgressInterval)
            return;
        lastPost = now;
        lastPosted = total;
        platform::PostMessageTo(notify, WM_DOWNLOAD_PROGRESS, id, static_cast<std::intptr_t>(total));
    }

    // One piece of at most 4095 bytes; false ends the transfer.
    bool Piece(const char* data, std::size_t n)
    {
        if (stop && stop->IsSet()) {
            stopped = true;
            return false;
        }
        // Reaching the cap exactly is allowed. With a cap of 10000, pieces of 4095, 4095 and 1810
        // pass and one byte more is refused.
        if (total + n > cap) {
            overCap = true;
            return false;
        }
        if (memory) {
            try {
                // Doubling keeps the number of reallocations low on long bodies. The first full
                // piece reserves 4095 + 65536 = 69631 bytes.
                if (memory->capacity() < total + n)
                    memory->reserve(std::max<std::size_t>(memory->capacity() * 2, total + n + 65536));
                memory->insert(memory->end(), data, data + n);
            } catch (const std::bad_alloc&) {
                // The exception has to end here: it must not travel through curl's C code.
                noMemory = true;
                return false;
            }
        } else if (file) {
            // The piece is written as one item, so a partly written piece also counts as failed.
            if (std::fwrite(data, n, 1, file) != 1) {
                writeFailed = true;
                return false;
            }
        }
        total += n;
        Post(false);
        return true;
    }

    static size_t OnWrite(char* ptr, size_t size, size_t nmemb, void* user)
    {
        auto* self = static_cast<Sink*>(user);
        const size_t n = size * nmemb;
        if (!self->statusChecked) {
            self->statusChecked = true;
            long code = 0;
            curl_easy_getinfo(self->curl, CURLINFO_RESPONSE_CODE, &code);
            // Tested before the first byte is stored, so the body of an error page never reaches
            // the target. Returning 0 for a non-empty block makes curl end the transfer.
            if (code < 200 || code > 299) {
                self->httpError = true;
                return 0;
            }
        }
        for (size_t off = 0; off < n; off += kPiece) {
            const size_t len = std::min(kPiece, n - off);
            if (!self->Piece(ptr + off, len))
                return 0;
        }
        return n;
    }
};

int CHttpDownloader::Open(const std::string&, QObject*) { return 1; }

int CHttpDownloader::Run(const std::string& url, const std::string& agent, Sink& sink)
{
    // Reset first, so that a failed curl_easy_init does not leave the values of an earlier
    // transfer.
    m_lastHttpStatus = 0;
    m_lastOverCap = false;
    platform::PostMessageTo(sink.notify, WM_DOWNLOAD_PROGRESS, sink.id, 0);
    CURL* curl = curl_easy_init();
    if (!curl)
        return DL_NO_SESSION;
    sink.curl = curl;
    ApplyCommonOptions(curl, agent, sink.stop, true);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Sink::OnWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    // An announced length over the cap is refused before the body comes.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.cap));
    // A server trickling a document holds its reader no longer than any request (files may take hours).
    if (sink.memory)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(GetHttpTimeouts().requestDeadline.count()));
    const CURLcode rc = curl_easy_perform(curl);
    long code = 0;
    // Has to be read before the cleanup frees the handle; it stays 0 when no answer came.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_cleanup(curl);
    m_lastHttpStatus = code;
    // A 404 that announces a huge page is an HTTP failure, not an over-cap download, hence the
    // status test.
    m_lastOverCap = (sink.overCap || rc == CURLE_FILESIZE_EXCEEDED) && code >= 200 && code <= 299;
    sink.Post(true);

    // The flags are tested before rc, which would only show a write error. A stop set after the
    // last byte still gives DL_STOPPED.
    if (sink.stopped || (sink.stop && sink.stop->IsSet()))
        return DL_STOPPED;
    if (sink.noMemory) {
        ShowAllocError(sink.total + kPiece);
        return DL_NO_MEMORY;
    }
    if (sink.writeFailed) {
        ShowWriteError();
        return DL_WRITE_FAILED;
    }
    if (sink.overCap)
        return DL_READ_FAILED;
    // An empty error answer never calls the write callback: test the status after the transfer too.
    const bool answered = rc == CURLE_OK || rc == CURLE_FILESIZE_EXCEEDED;
    // Comes before the size test below, so an error answer with too large an announced length
    // gives DL_OPEN_FAILED.
    if (sink.httpError || (answered && (code < 200 || code > 299)))
        return DL_OPEN_FAILED;
    if (rc == CURLE_FILESIZE_EXCEEDED)
        return DL_READ_FAILED;
    if (rc == CURLE_OUT_OF_MEMORY) {
        ShowAllocError(sink.total + kPiece);
        return DL_NO_MEMORY;
    }
    // A refused connection leaves total 0 and the status unchecked: DL_OPEN_FAILED. A reset after
    // 5000 bytes gives DL_READ_FAILED.
    if (rc != CURLE_OK)
        return sink.total == 0 && !sink.statusChecked ? DL_OPEN_FAILED : DL_READ_FAILED;
    if (sink.file) {
        // Bytes may still sit in the stdio buffer, so a full disk can show up only at this flush.
        if (std::fflush(sink.file) != 0 || std::ferror(sink.file)) {
            ShowWriteError();
            return DL_WRITE_FAILED;
        }
    }
    return DL_OK;
}

int CHttpDownloader::GetToMemory(const std::string& url, std::vector<std::uint8_t>& out, std::uint64_t& outSize,
                                 const platform::Event* stop, const std::string& agent, QObject* notify, int id,
                                 std::uint64_t cap)
{
    out.clear();
    outSize = 0;
    // Gathered apart from `out`, so a failed transfer leaves `out` empty instead of half filled.
    std::vector<std::uint8_t> gathered;
    Sink sink;
    sink.stop = stop;
    sink.notify = notify;
    sink.id = id;
    sink.memory = &gathered;
    sink.cap = cap;
    const int r = Run(url, agent, sink);
    if (r != DL_OK)
        return r;
    try {
        // A failed shrink is ignored: the vector keeps its contents and just holds more memory
        // than it needs.
        gathered.shrink_to_fit();
    } catch (const std::bad_alloc&) {
    }
    out.swap(gathered);
    outSize = out.size();
    return DL_OK;
}

int CHttpDownloader::GetToFile(const std::string& url, std::FILE* file, std::uint64_t& outSize,
                               const platform::Event* stop, const std::string& agent, QObject* notify, int id,
                               std::uint64_t cap)
{
    outSize = 0;
    Sink sink;
    sink.stop = stop;
    sink.notify = notify;
    sink.id = id;
    sink.file = file;
    sink.cap = cap;
    const int r = Run(url, agent, sink);
    // After a stop or a broken transfer this is the partial count, for example 8190 when the
    // connection dropped after two full pieces.
    outSize = (r == DL_NO_SESSION || r == DL_OPEN_FAILED) ? 0 : sink.total;
    return r;
}

}  // namespace net
