// libFuzzer target for the feed list file: the input is the file, loaded into the feed list as at start-up (no
// refresh runs). Every feed has an address, no address comes twice, and the list written from what was read
// reads back to the same feeds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "podcasts/RSSFeeds.h"
#include "tests/fuzz/FuzzFile.h"

using namespace podcasts;

namespace {

struct Row {
    std::string url, title, author, description, category;
    int autoDownload;
    bool operator==(const Row&) const = default;
};

std::vector<Row> Rows(CRSSFeeds& feeds)
{
    std::vector<Row> rows;
    for (int i = 0; i < feeds.GetFeedCount(); ++i) {
        const CRSSFeed* f = feeds.GetFeed(i);
        rows.push_back(
            {f->m_csURL, f->m_csTitle, f->m_csAuthor, f->m_csDescription, f->m_csCategory, f->m_bAutoDownload});
    }
    return rows;
}

CRSSFeeds& Feeds()
{
    // Stopped once: a feed that is added starts no refresh.
    static CRSSFeeds* feeds = [] {
        auto* f = new CRSSFeeds;
        f->Stop();
        return f;
    }();
    return *feeds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CRSSFeeds& feeds = Feeds();
    feeds.SetListFile(fuzzfile::Write("RSSFeeds_s.txt", data, size));
    feeds.RemoveAllFeeds();
    feeds.LoadList();
    const std::vector<Row> read = Rows(feeds);
    for (std::size_t i = 0; i < read.size(); ++i) {
        if (read[i].url.empty() || feeds.FindFeed(read[i].url) != static_cast<int>(i))
            std::abort();
    }
    // Line breaks inside a value are not written back: such a list is not compared after the round trip.
    const auto hasBreak = [](const Row& r) {
        for (const std::string* v : {&r.url, &r.title, &r.author, &r.description, &r.category})
            if (v->find_first_of("\r\n") != std::string::npos)
                return true;
        return false;
    };
    if (read.empty() || std::any_of(read.begin(), read.end(), hasBreak))
        return 0;
    feeds.SetListFile(fuzzfile::Folder() + "/again.txt");
    if (feeds.SaveList() != 0)
        std::abort();
    feeds.RemoveAllFeeds();
    feeds.LoadList();
    if (Rows(feeds) != read)
        std::abort();
    return 0;
}
