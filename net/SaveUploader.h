#pragma once
// URL encoding and the multipart save upload.
//
// Wire format of one upload (kept byte for byte as the server expects it):
//   POST <UPLOAD_URL><query>  with one "Content-Type: multipart/form-data, boundary=<B>" (a comma),
//   no "Expect", Content-Length = 238 + file size, where <B> is the 43-byte boundary below and the body is
//   head (189 bytes): <B> CRLF "Content-Disposition: form-data; filename=" <decimal references of
//                     "c:\tempupl2.bin"> CRLF "Content-Type: binary" CRLF CRLF
//   the file's bytes
//   tail (49 bytes):  CRLF <B> "--" CRLF
// The answer's first line beginning with "Result=1".."Result=4" (any case) decides; no more than the
// answer's first 64 KiB is read. An upload still running at its deadline (kUploadDeadline,
// net/HttpCommon.h) fails as a lost connection.
//
// The query's values are percent-encoded; the password is never logged or kept beyond the call.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QObject;

namespace platform {
class Event;
}

namespace net {

inline constexpr int WM_UPLOAD_PROGRESS = 0x8015;

class CUrlEncoder {
public:
    virtual ~CUrlEncoder() = default;
    // Each byte, read as a signed 8-bit number, as "&#<n>;".
    static std::string EncodeDecimal(std::string_view text);
    // 1 for the 21 escape characters, and for codes (signed 8-bit) at most 32 or above 122.
    static int IsUnsafe(char c);
    // "%XX" (upper case) for every byte IsUnsafe flags; the others as they are.
    static std::string PercentEncode(std::string_view text);
};

// The upload account, from the settings and the secret store.
struct UploadAccount {
    std::string userName;
    std::string password;
};

class CSaveUploader {
public:
    static constexpr std::string_view kBoundary = "-----------------------------7d4128309d02ac";

    CSaveUploader() = default;
    ~CSaveUploader();
    CSaveUploader(const CSaveUploader&) = delete;
    CSaveUploader& operator=(const CSaveUploader&) = delete;

    // One whole upload. 0 / 1 uploaded ("Result=1" / "Result=2"), -3 unknown user, -4 wrong password,
    // -5 no result line (or an HTTP error), -1 not sent / connection failed, -2 stopped.
    int Upload(const std::string& filePath, int uncompressedSize, const std::string& uploadUrl,
               const std::string& description, const std::string& saveName, const std::string& gameName,
               QObject* notify, const std::string& titleId, int officialSaves, int regionId,
               const platform::Event* stop, const UploadAccount& account);

    // "_" for < > #, " and " for &, " percent" for %.
    static std::string CleanText(std::string_view text);
    // Host (with any port) and path (with the query) of an address, after "http://".
    static void SplitUrl(std::string_view url, std::string& host, std::string& path);
    // The query appended to the upload address.
    std::string BuildQuery(const UploadAccount& account) const;
    void BuildMultipart();

    const std::string& Head() const { return m_head; }
    const std::string& Tail() const { return m_tail; }
    const std::string& ContentTypeHeader() const { return m_contentType; }
    std::uint64_t BytesSent() const { return m_bytesSent; }

    // Tests only: the piece size of the body (128 by default).
    void SetPieceSize(std::size_t n) { m_piece = n; }

private:
    struct Transfer;
    void Close();
    // The file into m_data; false (nothing kept) when it cannot be opened or read whole.
    bool ReadWhole(const std::string& filePath);

    std::uint64_t m_bytesSent = 0;
    int m_uncompressedSize = 0;
    QObject* m_notify = nullptr;
    int m_officialSaves = 0;
    int m_regionId = 0;
    std::string m_head, m_tail, m_contentType;
    std::string m_titleId, m_gameName, m_saveName, m_description, m_sizeText, m_uploadUrl;
    std::vector<char> m_data;
    std::size_t m_piece = 128;
};

// Cuts `text` to at most `max` bytes, never inside a UTF-8 sequence.
std::string CutUtf8(std::string_view text, std::size_t max);

}  // namespace net
