#pragma once
// Loopback podcast server for the tests: RSS feeds in the shapes real feeds take, the directory text and
// episode files, some of them faulty.
//
// Routes (all on one HttpTestServer):
//   /feeds/<name>.xml   feeds made by MakeFeed or the shape texts below
//   /directory.txt      the directory text
//   /media/<name>       episode bytes (EpisodeBytes), and the faults:
//     /media/missing.mp3   404
//     /media/error.mp3     200-less HTML error page (500)
//     /media/dropped.mp3   Content-Length sent, connection dropped mid-body
//     /media/slow.mp3      a slow body (pieces with pauses)
#include <string>
#include <vector>

#include "tests/servers/HttpTestServer.h"

namespace zvtest {

struct FeedItem {
    FeedItem(std::string title_, std::string url_, std::string type_ = "audio/mpeg", long long length_ = 0,
             std::string pubDate_ = {}, std::string description_ = {})
        : title(std::move(title_)),
          url(std::move(url_)),
          type(std::move(type_)),
          length(length_),
          pubDate(std::move(pubDate_)),
          description(std::move(description_))
    {
    }
    std::string title;
    std::string url;  // enclosure address
    std::string type;
    long long length;
    std::string pubDate;
    std::string description;
};

// An RSS 2.0 document with one channel and `items`.
std::string MakeFeed(const std::string& title, const std::vector<FeedItem>& items,
                     const std::string& extraChannel = {});

// An ASCII `text` written in UTF-16 (`unitBytes` 2) or UTF-32 (4), byte-order mark first when `bom`.
std::string EncodeWide(const std::string& text, int unitBytes, bool bigEndian, bool bom = true);

// `n` bytes of a recognisable pattern.
std::string EpisodeBytes(std::size_t n);

class PodcastServer {
public:
    PodcastServer();
    HttpTestServer& Http() { return m_http; }
    std::string Url(const std::string& path) const { return m_http.Url(path); }
    std::string Base() const { return m_http.Base(); }
    void SetFeed(const std::string& name, const std::string& text)
    {
        m_http.Set("/feeds/" + name, {200, text, "application/rss+xml"});
    }
    void SetDirectory(const std::string& text) { m_http.Set("/directory.txt", {200, text}); }
    void SetMedia(const std::string& name, const std::string& bytes)
    {
        m_http.Set("/media/" + name, {200, bytes, "audio/mpeg"});
    }
    int Count(const std::string& path) const { return m_http.Count(path); }

private:
    HttpTestServer m_http;
};

}  // namespace zvtest
