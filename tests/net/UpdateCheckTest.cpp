#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/ServerSettings.h"
#include "net/UpdateCheck.h"
#include "net/XMLRequest.h"
#include "platform/MessageBox.h"
#include "tests/servers/HttpTestServer.h"
#include "tests/servers/UpdateServer.h"

using namespace net;

TEST(UpdateCheck, VersionAndSizeFromThePackageAddress)
{
    struct Case {
        const char* address;
        int version;
        std::uint64_t size;
    };
    const Case cases[] = {
        {"http://h/zelvora_2048_101.exe", 101, 2048000},
        {"http://h/zelvora_2048_100.bin", 100, 2048000},
        {"http://h/zelvora_0_102.bin", 102, 0},
        {"http://h/zelvora_512_050.bin", 40, 512000},   // a leading 0 reads octal
        {"http://h/zelvora_-5_101.bin", 101, 0},        // negative size: unknown, version stays
        {"http://h/zelvora_99999999_101.bin", 101, 0},  // above the download cap: unknown
        {"http://h/zelvora_99999999999999999999_101.bin", 101, 0},
        {"http://h/zelvora_2048_abc.bin", 0, 2048000},  // no digit read
        {"http://h/zelvora-no-underscore", 0, 7},       // last dot in the host
        {"ab.c", 0, 7},                                 // fewer than 3 before the dot
        {"abcd.e", 0, 7},                               // p - 5 below 3
        {"_b_101.x", 0, 7},                             // "_" found below index 3
        {"nodot", 0, 7},
        {"", 0, 7},
    };
    for (const Case& c : cases) {
        std::uint64_t size = 7;
        EXPECT_EQ(ParseVersionAddress(c.address, &size), c.version) << c.address;
        EXPECT_EQ(size, c.size) << c.address;
    }
    EXPECT_EQ(ParseVersionAddress("http://h/z_1_101.bin", nullptr), 101);
}

namespace {

struct Service {
    zvtest::HttpTestServer server;
    CXMLRequest request;
    std::vector<std::string> boxes;
    Service()
    {
        XMLRequestTiming t;
        t.requestStep = std::chrono::milliseconds(10);
        t.idleRound = std::chrono::milliseconds(20);
        request.SetTiming(t);
        CServerSettings::RegisterTags(request);
        platform::SetMessageBoxPresenter([this](const platform::MessageBoxRequest& r) {
            boxes.push_back(r.text);
            return platform::IDOK;
        });
    }
    ~Service() { platform::SetMessageBoxPresenter({}); }
    std::string Page() const { return server.Url(kSettingsPagePath); }
};

const std::string kMissing = "Failed to connect to server or find update information.\n\nPRO_VERSION";

}  // namespace

TEST(UpdateCheck, LatestVersionFromTheLoopbackServer)
{
    Service s;
    zvtest::ServeUpdate(s.server, "/zelvora_3_102.bin", {1, 2, 3});
    std::uint64_t size = 0;
    EXPECT_EQ(GetLatestVersion(s.request, s.Page(), &size, false), 102);
    EXPECT_EQ(size, 3000u);
    // Known now: asked again without a second request.
    EXPECT_EQ(GetLatestVersion(s.request, s.Page(), nullptr, false), 102);
    EXPECT_EQ(s.server.Count(kSettingsPagePath), 1);
    EXPECT_TRUE(s.boxes.empty());
}

TEST(UpdateCheck, SameVersionIsNotNewer)
{
    Service s;
    zvtest::ServeUpdate(s.server, "/zelvora_3_100.bin", {});
    EXPECT_EQ(GetLatestVersion(s.request, s.Page(), nullptr, false), kOwnVersion);
}

TEST(UpdateCheck, NoVersionKeyOrNoServerIsReportedUnlessQuiet)
{
    {
        Service s;
        zvtest::ServeUpdate(s.server, "", {});
        EXPECT_EQ(GetLatestVersion(s.request, s.Page(), nullptr, true), 0);
        EXPECT_TRUE(s.boxes.empty());
        EXPECT_EQ(GetLatestVersion(s.request, s.Page(), nullptr, false), 0);
        EXPECT_EQ(s.boxes, std::vector<std::string>{kMissing});
    }
    {
        Service s;
        const std::string down = "http://127.0.0.1:" + std::to_string(zvtest::ClosedPort()) + kSettingsPagePath;
        EXPECT_EQ(GetLatestVersion(s.request, down, nullptr, false), 0);
        EXPECT_EQ(s.boxes, std::vector<std::string>{kMissing});
    }
}
