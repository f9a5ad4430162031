#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "net/SaveUploader.h"
#include "net/ServerEndpoints.h"
#include "platform/Event.h"
#include "tests/net/NetTestEnv.h"
#include "tests/servers/HttpTestServer.h"
#include "tests/support/TestEnv.h"

using namespace net;
using zvtest::RawHttpListener;

namespace {

std::string Bytes(std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    return s;
}

const std::string kHead =
    "-----------------------------7d4128309d02ac\r\n"
    "Content-Disposition: form-data; filename=&#99;&#58;&#9;&#101;&#109;&#112;&#117;&#112;&#108;&#50;&#46;&#98;"
    "&#105;&#110;\r\n"
    "Content-Type: binary\r\n\r\n";
const std::string kTail = "\r\n-----------------------------7d4128309d02ac--\r\n";

int CountOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t i = text.find(what); i != std::string::npos; i = text.find(what, i + 1))
        ++n;
    return n;
}

std::string Answer(const std::string& body, int status = 200)
{
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

struct Upload {
    RawHttpListener listener;
    zvtest::TempDir dir;
    std::string file;
    UploadAccount account{"me & you", "p=w+d#1"};
    Upload(std::size_t size = 1000)
    {
        file = (dir / "save.bin").string();
        zvtest::WriteFile(file, Bytes(size));
    }
    int Run(CSaveUploader& u, const platform::Event* stop = nullptr, QObject* notify = nullptr)
    {
        return u.Upload(file, 12345, listener.Base() + "/upload.asp?", "A \"great\" save", "Level 3 & boss",
                        "Mario <Galaxy> #1 100%", notify, "RMGE", 0, 2, stop, account);
    }
};

}  // namespace

TEST(SaveUpload, RequestIsByteExact)
{
    EXPECT_EQ(kHead.size(), 189u);
    EXPECT_EQ(kTail.size(), 49u);
    Upload up(1000);
    up.listener.SetAnswer(Answer("Result=1\r\n"));
    nettest::MessageLog log;
    CSaveUploader u;
    ASSERT_EQ(up.Run(u, nullptr, &log), 0);
    RawHttpListener::Captured c;
    ASSERT_TRUE(up.listener.Wait(c, 5000));
    ASSERT_TRUE(c.complete);
    const std::string line = c.head.substr(0, c.head.find("\r\n"));
    EXPECT_EQ(line,
              "POST /upload.asp?title_id=RMGE&game_name=Mario%20_Galaxy_%20_1%20100%20percent"
              "&save_name=Level%203%20and%20boss&user_name=me%20%26%20you&user_password=p%3Dw%2Bd%231"
              "&save_description=A%20%22great%22%20save&uncompressed_size=12345&quillstones=0&region_id=2 "
              "HTTP/1.1");
    EXPECT_EQ(CountOf(c.head, "\r\nContent-Type:"), 1);
    EXPECT_EQ(
        CountOf(c.head,
                "\r\nContent-Type: multipart/form-data, boundary=-----------------------------7d4128309d02ac\r\n"),
        1);
    EXPECT_EQ(CountOf(c.head, "\r\nContent-Length: 1238\r\n"), 1);
    EXPECT_EQ(CountOf(c.head, "\r\nExpect:"), 0);
    EXPECT_EQ(CountOf(c.head, "\r\nTransfer-Encoding:"), 0);
    EXPECT_EQ(CountOf(c.head, "\r\nUser-Agent: zelvora\r\n"), 1);
    EXPECT_EQ(c.body, kHead + Bytes(1000) + kTail);
    EXPECT_EQ(u.BytesSent(), 1000u);
    const auto progress = log.Take(WM_UPLOAD_PROGRESS);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().first, 1000);
}

TEST(SaveUpload, AnswersDecide)
{
    struct Case {
        std::string answer;
        int result;
    };
    const std::vector<Case> cases = {
        {Answer("Result=1\n"), 0},       {Answer("hello\nresult=2 ok\n"), 1},
        {Answer("Result=3\n"), -3},      {Answer("RESULT=4"), -4},
        {Answer("Result=5\n"), -5},      {Answer("nothing\n"), -5},
        {Answer(" Result=1\n"), -5},     {Answer("Result=1\n", 500), -5},
        {Answer("Result=3\n", 500), -3}, {"", -1},  // closed without an answer
    };
    for (const auto& c : cases) {
        Upload up(300);
        up.listener.SetAnswer(c.answer);
        CSaveUploader u;
        EXPECT_EQ(up.Run(u), c.result) << c.answer;
    }
}

TEST(SaveUpload, NothingSentForAMissingFileOrBadAddress)
{
    Upload up;
    CSaveUploader u;
    EXPECT_EQ(u.Upload((up.dir / "none.bin").string(), 1, up.listener.Base() + "/u?", "", "", "", nullptr, "", 0, 0,
                       nullptr, up.account),
              -1);
    EXPECT_EQ(u.Upload(up.file, 1, "ftp://127.0.0.1/u?", "", "", "", nullptr, "", 0, 0, nullptr, up.account), -1);
    RawHttpListener::Captured c;
    EXPECT_FALSE(up.listener.Wait(c, 200));
}

TEST(SaveUpload, StopBeforeTheFileSendsHeadAndTailOnly)
{
    Upload up(1000);
    platform::Event stop;
    stop.Set();
    nettest::MessageLog log;
    CSaveUploader u;
    EXPECT_EQ(up.Run(u, &stop, &log), -2);
    RawHttpListener::Captured c;
    ASSERT_TRUE(up.listener.Wait(c, 5000));
    EXPECT_FALSE(c.complete);
    EXPECT_EQ(c.body, kHead + kTail);
    EXPECT_EQ(u.BytesSent(), 0u);
}

TEST(SaveUpload, StopMidBody)
{
    Upload up(16 * 1024 * 1024);
    up.listener.SetSlowRead(4096, 2);
    platform::Event stop;
    std::thread stopper([&] {
        zvtest::WaitTill([&] { return up.listener.BytesReceived() >= 256 * 1024; }, 20000);
        stop.Set();
    });
    CSaveUploader u;
    u.SetPieceSize(65536);  // the server reads slowly anyway
    EXPECT_EQ(up.Run(u, &stop), -2);
    stopper.join();
    EXPECT_GT(u.BytesSent(), 0u);
    EXPECT_LT(u.BytesSent(), 16u * 1024 * 1024);
    RawHttpListener::Captured c;
    ASSERT_TRUE(up.listener.Wait(c, 5000));
    EXPECT_FALSE(c.complete);
}

// An answer that trickles is cut off at the upload's deadline; one that floods is read no further than
// its first 64 KiB, where the result line stands.
TEST(SaveUpload, AnswersEndAtTheDeadlineOrTheAnswerCap)
{
    nettest::ShortDeadlines deadline(std::chrono::milliseconds(3000));
    struct Case {
        std::string answer;
        std::size_t piece;
        int delayMs;
        int result;
    };
    const std::vector<Case> cases = {
        {Answer("Result=1\r\n" + std::string(200, ' ')), 1, 100, -1},
        {Answer("Result=2\r\n" + std::string(1 << 20, ' ')), 128 * 1024, 10000, 1},
    };
    for (const Case& c : cases) {
        Upload up(100);
        up.listener.SetAnswer(c.answer);
        up.listener.SetAnswerPace(c.piece, c.delayMs);
        CSaveUploader u;
        EXPECT_EQ(up.Run(u), c.result) << c.piece;
    }
}

TEST(SaveUpload, TextRules)
{
    const std::pair<std::string, std::string> clean[] = {
        {"Tom&Jerry", "Tom and Jerry"},
        {"Tom & Jerry", "Tom and Jerry"},
        {"&x", "and x"},
        {"x&", "x and"},
        {"50%", "50 percent"},
        {"<a>#b", "_a__b"},
    };
    for (const auto& [in, want] : clean)
        EXPECT_EQ(CSaveUploader::CleanText(in), want) << in;
    EXPECT_EQ(CUrlEncoder::EncodeDecimal("AB\xE9"), "&#65;&#66;&#-23;");
    EXPECT_EQ(CUrlEncoder::PercentEncode("aZ09-_.~{}|\r\n\xC3\xA9 &=+#%/?"),
              "aZ09-_.%7E%7B%7D%7C%0D%0A%C3%A9%20%26%3D%2B%23%25%2F%3F");
    // Cut to 1023 bytes, never inside a UTF-8 sequence.
    EXPECT_EQ(CutUtf8(std::string(1022, 'a') + "\xC3\xA9", 1023), std::string(1022, 'a'));
    EXPECT_EQ(CutUtf8(std::string(2000, 'd'), 1023), std::string(1023, 'd'));
    std::string host, path;
    CSaveUploader::SplitUrl("http://host.example:8080/up.asp?a=1", host, path);
    EXPECT_EQ(host, "host.example:8080");
    EXPECT_EQ(path, "/up.asp?a=1");
    CSaveUploader::SplitUrl("http://hpt.example/x", host, path);
    EXPECT_EQ(host, "hpt.example");
}

TEST(ServerEndpoints, ServerValuesAreNeverFormatsAndAccountsAreEncoded)
{
    EXPECT_EQ(LetterCountsUrl("http://h/a.asp?", true, 2), "http://h/a.asp?quillstone=1&region_id=2");
    EXPECT_EQ(GamesUrl("http://h/c.asp?", 1, 'Q', 77), "http://h/c.asp?region_id=1&az=Q&rnd=77");
    EXPECT_EQ(GameSavesUrl("http://h/g.asp?id=5", 9), "http://h/g.asp?id=5&rnd=9");
    EXPECT_EQ(RatingUrl("http://h/r.asp?p=100%s%i&", 12, 4), "http://h/r.asp?p=100%s%i&save_id=12&rating=4");
    EXPECT_EQ(DeleteSaveUrl("http://h/d.asp?", 3, "a b&c", "p=1#x"),
              "http://h/d.asp?save_id=3&user_name=a%20b%26c&user_password=p%3D1%23x");
    EXPECT_EQ(OwnUploadsUrl("http://h/u.asp?", "me", 1), "http://h/u.asp?region_id=3&user_name=me&rnd=1");
    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "ftp://h/x", "sh -c x", ""})
        EXPECT_FALSE(OpenWebPage(bad)) << bad;
}
