// Stands in for the start-up of main(): curl set up once, the job bodies registered, short timeouts.
#include <gtest/gtest.h>

#include "net/HttpCommon.h"
#include "net/RemoteImageCache.h"
#include "podcasts/EpisodeDownloads.h"
#include "podcasts/RSSFeeds.h"
#include "tests/servers/HttpTestServer.h"

namespace {

class PodcastEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        zvtest::ClearProxyEnvironment();
        net::NetGlobalInit();
        net::SetProgramAgentName("zelvora");
        net::RegisterNetJobs();
        podcasts::CRSSFeeds::RegisterJobs();
        podcasts::CEpisodeDownloads::RegisterJobs();
        net::HttpTimeouts t;
        t.connectSeconds = 5;
        net::SetHttpTimeouts(t);
    }
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new PodcastEnvironment);

}  // namespace
