// libFuzzer target for feed reading: a fetched RSS document through the parser, the verdict, the channel
// information, the episodes with their dates and file names; an input whose first byte is 'D' is read as
// a directory text instead.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "podcasts/Directory.h"
#include "podcasts/EpisodeFiles.h"
#include "podcasts/FeedParse.h"

using namespace podcasts;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!text.empty() && text[0] == 'D') {
        for (const auto& c : DirectoryCategories(text.substr(1)))
            (void)DirectoryFeedsOf(text.substr(1), c);
        return 0;
    }
    net::CVXXMLNodeList doc;
    std::string version;
    const int r = ParseFeedDocument(text, doc, version);
    if (r != 2 && r != 5 && r != 9)
        std::abort();
    std::lock_guard lock(doc);
    const int status = JudgeFeedDocument(doc, version);
    if (status != FEED_OK && status != FEED_NO_ITEMS && status != FEED_NOT_RSS && status != FEED_BAD_DOCUMENT)
        std::abort();
    ChannelInfo info;
    ReadChannelInfo(doc, info);
    (void)ChannelDescription(info.description);
    for (const auto& e : ReadEpisodes(doc)) {
        (void)FormatEpisodeDate(e.date);
        const std::string ext = MediaExtension(e.url);
        const std::string name = EpisodeFileName(e.title, e.url, ext);
        if (name.empty() || name.size() > 255 || name.find('/') != std::string::npos || name[0] == '.')
            std::abort();
        (void)EscapeFeedUrl(e.url);
        (void)CutText(e.description, kEpisodeDescriptionCut, "...");
    }
    return 0;
}
