/*
 * Sends a save file as one HTTP POST and turns the server's text answer into a small result code.
 * Upload cleans and shortens the text fields, reads the file whole, puts the fields into the query
 * and builds the text that goes before and after the file. A Transfer then runs curl: OnRead
 * supplies head, file and tail in that order, OnProgress watches for a stop and OnAnswer collects
 * the reply. The three body parts must not change during the transfer, as their summed size is
 * announced beforehand. The file's bytes are freed before Upload returns.
 */
#include "net/SaveUploader.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "core/TextHelpers.h"
#include "net/HttpCommon.h"
#include "platform/Event.h"
#include "platform/FdIo.h"
#include "platform/PostedMessage.h"
#include "platform/UrlEscapeChars.h"

namespace net {

namespace {

constexpr std::size_t kMaxAnswer = 64 * 1024;
constexpr auto kProgressInterval = std::chrono::milliseconds(50);

// The upload's result from the answer's first "result=1".."result=4" line (any case) and the HTTP status.
int ResultOfAnswer(const std::string& a, long code)
{
    // Goes line by line and tests each from its first character. In "OK\nResult=2\n" the first
    // line is too short, the second matches and gives 1.
    std::size_t i = 0;
    while (i < a.size()) {
        std::size_t lf = a.find('\n', i);
        // The last line may lack its line feed; it then reaches to the end of the answer.
        if (lf == std::string::npos)
            lf = a.size();
        // Seven characters of "result=" and one digit: a shorter line cannot match, and the reads
        // below stay inside the line.
        if (lf - i >= 8) {
            bool match = true;
            const char* want = "result=";
            for (int k = 0; k < 7 && match; ++k)
                match = std::tolower(static_cast<unsigned char>(a[i + static_cast<std::size_t>(k)])) == want[k];
            const char digit = a[i + 7];
            // What follows the digit is not tested, so a line that ends in a carriage return
            // matches too.
            if (match && digit >= '1' && digit <= '4') {
                // An HTTP error overrules only the digits 1 and 2. Status 500 with "result=1"
                // gives -5, but with "result=3" it still gives -3.
                if (code >= 400 && (digit == '1' || digit == '2'))
                    return -5;
                return digit == '1' ? 0 : digit == '2' ? 1 : digit == '3' ? -3 : -4;
            }
        }
        i = lf + 1;
    }
    return -5;
}

}  // namespace

std::string CutUtf8(std::string_view text, std::size_t max)
{
    return std::string(text.substr(0, Utf8CutLength(text, max)));
}

// ---------------------------------------------------------------------------------------------

std::string CUrlEncoder::EncodeDecimal(std::string_view text)
{
    std::string out;
    for (char c : text) {
        out += "&#";
        // The byte is written as a signed number: 'A' becomes "&#65;" and the byte 0xE9 becomes
        // "&#-23;".
        out += std::to_string(static_cast<int>(static_cast<std::int8_t>(c)));
        out += ';';
    }
    return out;
}

int CUrlEncoder::IsUnsafe(char c)
{
    const int v = static_cast<signed char>(c);
    // Read as signed, bytes from 0x80 up are negative and fall under the first test, so UTF-8 text
    // is escaped byte by byte. Above 122 lie the braces, the bar, the tilde and DEL.
    if (v <= 32 || v > 122)
        return 1;
    return g_strUrlEscapeChars.find(c) != std::string_view::npos ? 1 : 0;
}

std::string CUrlEncoder::PercentEncode(std::string_view text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (IsUnsafe(c)) {
            // Unsigned, because a negative value would index outside kHex. A space becomes "%20",
            // the byte 0xC3 becomes "%C3".
            const auto b = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------

CSaveUploader::~CSaveUploader() { Close(); }

// The swap releases the memory of the file as well as its contents. Calling it again does no harm,
// which the destructor relies on.
void CSaveUploader::Close() { std::vector<char>().swap(m_data); }

// Replaces markup characters with plain words or underscores, so "A&B <1>" becomes "A and B _1_".
// Other bytes pass unchanged, UTF-8 sequences included.
std::string CSaveUploader::CleanText(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '<':
        case '>':
        case '#':
            out += '_';
            break;
        case '&':
            // Looks at the neighbours in the input, not in the output. "A & B" gets no extra
            // spaces, while "&&" becomes "and  and" with two.
            if (i > 0 && text[i - 1] != ' ')
                out += ' ';
            out += "and";
            if (i + 1 < text.size() && text[i + 1] != ' ')
                out += ' ';
            break;
        case '%':
            // Adds a space before the word but none after it: "50%" becomes "50 percent".
            out += " percent";
            break;
        default:
            out += c;
        }
    }
    return out;
}

void CSaveUploader::SplitUrl(std::string_view url, std::string& host, std::string& path)
{
    if (url.substr(0, 7) == "http://")
        url.remove_prefix(7);
    // The path keeps its leading slash: "host/up/x" splits into "host" and "/up/x". Without a
    // slash everything is the host and the path stays empty.
    const std::size_t slash = url.find('/');
    host = std::string(url.substr(0, slash));
    path = slash == std::string_view::npos ? std::string() : std::string(url.substr(slash));
}

// Adds no question mark, so the upload address has to end where the first parameter can follow.
// The result holds the account's password.
std::string CSaveUploader::BuildQuery(const UploadAccount& account) const
{
    std::string q;
    q += "title_id=" + CUrlEncoder::PercentEncode(m_titleId);
    q += "&game_name=" + CUrlEncoder::PercentEncode(m_gameName);
    q += "&save_name=" + CUrlEncoder::PercentEncode(m_saveName);
    q += "&user_name=" + CUrlEncoder::PercentEncode(account.userName);
    q += "&user_password=" + CUrlEncoder::PercentEncode(account.password);
    q += "&save_description=" + CUrlEncoder::PercentEncode(m_description);
    q += "&uncompressed_size=" + CUrlEncoder::PercentEncode(m_sizeText);
    // Plain integers contain nothing to escape; every text field goes through PercentEncode.
    q += "&quillstones=" + std::to_string(m_officialSaves);
    q += "&region_id=" + std::to_string(m_regionId);
    return q;
}

void CSaveUploader::BuildMultipart()
{
    static const char kName[] = {0x63, 0x3A, 0x09, 0x65, 0x6D, 0x70, 0x75, 0x70, 0x6C, 0x32, 0x2E, 0x62, 0x69, 0x6E};
    m_contentType = "Content-Type: multipart/form-data, boundary=" + std::string(kBoundary);
    // The length is passed along because the array has no terminating zero.
    m_head = std::string(kBoundary) + "\r\nContent-Disposition: form-data; filename=" +
             CUrlEncoder::EncodeDecimal(std::string_view(kName, sizeof kName)) + "\r\nContent-Type: binary\r\n\r\n";
    // The leading line break ends the file part and does not belong to the file; the two hyphens
    // after the boundary close the whole body.
    m_tail = "\r\n" + std::string(kBoundary) + "--\r\n";
}

// Progress of one POST, handed to each curl callback as its user pointer. It reads the body from
// the uploader, which therefore has to outlive it.
struct CSaveUploader::Transfer {
    CSaveUploader* self = nullptr;
    const platform::Event* stop = nullptr;
    std::size_t headPos = 0;
    std::size_t filePos = 0;
    std::size_t tailPos = 0;
    // `stopped` means the file part was cut short; `aborted` means the read callback has already
    // told curl to give up.
    bool stopped = false;
    bool aborted = false;
    std::uint64_t lastPosted = 0;
    std::chrono::steady_clock::time_point lastPost{};
    std::chrono::steady_clock::time_point stopSeen{};
    std::string answer;
    bool answerFull = false;  // the answer reached kMaxAnswer; the rest is not read

    void Post(bool force)
    {
        if (!self->m_notify)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - lastPost < kProgressInterval)
            return;
        // A forced post is dropped when this count has already gone out. A zero lastPost means
        // nothing was posted yet, so even a count of 0 passes.
        if (force && lastPosted == self->m_bytesSent && lastPost.time_since_epoch().count() != 0)
            return;
        lastPost = now;
        lastPosted = self->m_bytesSent;
        platform::PostMessageTo(self->m_notify, WM_UPLOAD_PROGRESS, static_cast<std::intptr_t>(self->m_bytesSent), 0);
    }

    std::size_t Copy(const std::string& from, std::size_t& pos, char* buf, std::size_t room)
    {
        // curl's buffer may be smaller than what is left, in which case later calls continue from
        // `pos`. Callers make sure that `pos` is not past the end.
        const std::size_t n = std::min(room, from.size() - pos);
        std::memcpy(buf, from.data() + pos, n);
        pos += n;
        return n;
    }

    // curl calls this until the announced length is reached. The positions decide which part comes
    // next, so each call returns bytes of one part only.
    static size_t OnRead(char* buf, size_t size, size_t nitems, void* user)
    {
        auto* t = static_cast<Transfer*>(user);
        CSaveUploader& u = *t->self;
        const size_t room = size * nitems;
        if (t->aborted)
            return CURL_READFUNC_ABORT;
        if (t->headPos < u.m_head.size())
            return t->Copy(u.m_head, t->headPos, buf, room);
        if (!t->stopped && t->filePos < u.m_data.size()) {
            if (t->stop && t->stop->IsSet()) {
                // From here the rest of the file is skipped and control falls through to the tail;
                // the abort follows once that is out.
                t->stopped = true;
                t->Post(true);
            } else {
                // m_piece limits each step even if curl offers more room, so that the stop event
                // is looked at and progress is counted often enough.
                const std::size_t n = std::min({room, u.m_piece, u.m_data.size() - t->filePos});
                std::memcpy(buf, u.m_data.data() + t->filePos, n);
                t->filePos += n;
                u.m_bytesSent += n;
                // The last piece forces the post, or the throttle could swallow the final count.
                t->Post(t->filePos == u.m_data.size());
                return n;
            }
        }
        if (t->tailPos < u.m_tail.size())
            return t->Copy(u.m_tail, t->tailPos, buf, room);
        if (t->stopped) {
            // Fewer bytes than announced have gone out, so the request is aborted instead of being
            // ended as if it were complete.
            t->aborted = true;
            return CURL_READFUNC_ABORT;
        }
        return 0;
    }

    // A stop is left to the read callback (head, tail, abort); the transfer itself is aborted when
    // the body is out (waiting for the answer), or when the read callback has not run for a second.
    static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        auto* t = static_cast<Transfer*>(user);
        // Any value other than 0 makes curl end the transfer, so without a stop this must return
        // 0.
        if (!t->stop || !t->stop->IsSet())
            return 0;
        if (t->aborted || t->tailPos >= t->self->m_tail.size())
            return 1;
        const auto now = std::chrono::steady_clock::now();
        // The first call that sees the stop only notes the time. A call 0.4 s later still returns
        // 0, one after 1.1 s returns 1.
        if (t->stopSeen.time_since_epoch().count() == 0)
            t->stopSeen = now;
        return now - t->stopSeen > std::chrono::seconds(1) ? 1 : 0;
    }

    static size_t OnAnswer(char* ptr, size_t size, size_t nmemb, void* user)
    {
        auto* t = static_cast<Transfer*>(user);
        const size_t n = size * nmemb;
        // The inner min keeps the unsigned subtraction from wrapping. With 65000 bytes held and
        // 1000 arriving, 536 are kept.
        const size_t keep = std::min(n, kMaxAnswer - std::min(kMaxAnswer, t->answer.size()));
        t->answer.append(ptr, keep);
        if (t->answer.size() < kMaxAnswer)
            return n;
        // The result line stands in the first 64 KiB: an endless answer is not drained.
        t->answerFull = true;
        // curl reports this as a write error; answerFull lets Upload tell it from a real failure.
        return 0;
    }

    // Posts head, file and tail to `url` and frees `curl`; the HTTP status in `code`.
    CURLcode Perform(CURL* curl, const std::string& url, long& code)
    {
        const std::string agent = ProgramAgentName();
        // The common options get no stop event, because this transfer handles a stop in its own
        // callbacks, set right after.
        ApplyCommonOptions(curl, agent, nullptr, true);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        // Past the deadline the upload fails as a lost connection (-1).
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(GetHttpTimeouts().uploadDeadline.count()));
        curl_slist* headers = nullptr;
        headers = curl_slist_append(headers, self->m_contentType.c_str());
        // A header name without a value removes that header. curl would otherwise ask for a "100
        // Continue" on larger bodies and wait before sending.
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // Must equal exactly what OnRead supplies; with a larger number the server would wait for
        // bytes that never come.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(self->m_head.size() + self->m_data.size() + self->m_tail.size()));
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, &Transfer::OnRead);
        curl_easy_setopt(curl, CURLOPT_READDATA, this);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::OnAnswer);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
        const CURLcode rc = curl_easy_perform(curl);
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        curl_easy_cleanup(curl);
        // curl does not copy the header list, so it has to live until the transfer is over.
        curl_slist_free_all(headers);
        return rc;
    }
};

// Leaves the whole file in m_data on success and an empty m_data on failure, so a partial read is
// never sent.
bool CSaveUploader::ReadWhole(const std::string& filePath)
{
    const int in = platform::OpenRegularFile(filePath);
    if (in < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(in, &st) == 0;
    try {
        if (ok)
            m_data.resize(static_cast<std::size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
        // A file too large for memory counts as unreadable instead of throwing out of Upload.
        ok = false;
    }
    ok = ok && platform::ReadExactly(in, m_data.data(), m_data.size());
    ::close(in);
    if (!ok)
        Close();
    return ok;
}

// Returns 0, 1, -3, -4 or -5 from the answer, -1 when the upload could not be prepared or the
// transfer failed, and -2 after a stop. Blocks until the transfer is over.
int CSaveUploader::Upload(const std::string& filePath, int uncompressedSize, const std::string& uploadUrl,
                          const std::string& description, const std::string& saveName, const std::string& gameName,
                          QObject* notify, const std::string& titleId, int officialSaves, int regionId,
                          const platform::Event* stop, const UploadAccount& account)
{
    m_uncompressedSize = uncompressedSize;
    m_sizeText = std::to_string(uncompressedSize);
    m_uploadUrl = uploadUrl;
    m_notify = notify;
    m_officialSaves = officialSaves;
    m_regionId = regionId;
    m_titleId = CutUtf8(titleId, 1023);
    // Cleaned before it is cut, since cleaning can lengthen the text: one "&" may become five
    // bytes. The other order could exceed the 1023-byte limit.
    m_gameName = CutUtf8(CleanText(gameName), 1023);
    m_saveName = CutUtf8(CleanText(saveName), 1023);
    m_description = CutUtf8(CleanText(description), 1023);

    // The file, read whole; a missing file or a short read sends nothing.
    if (!ReadWhole(filePath))
        return -1;
    if (!IsHttpUrl(m_uploadUrl)) {
        Close();
        return -1;
    }
    BuildMultipart();

    CURL* curl = curl_easy_init();
    if (!curl) {
        Close();
        return -1;
    }
    std::string url = m_uploadUrl + BuildQuery(account);
    Transfer t;
    t.self = this;
    t.stop = stop;
    long code = 0;
    const CURLcode rc = t.Perform(curl, url, code);
    // The query holds the account: wipe it.
    std::fill(url.begin(), url.end(), '\0');
    Close();

    // A stop wins even when the answer has already arrived, so -2 does not prove that the server
    // took nothing.
    if (t.stopped || (stop && stop->IsSet()))
        return -2;
    // A write error with a full answer is our own cut-off, and the kept part is still searched for
    // the result line.
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.answerFull))
        return -1;
    return ResultOfAnswer(t.answer, code);
}

}  // namespace net
