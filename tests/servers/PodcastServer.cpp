/*
 * Builds podcast test data and serves it through an HttpTestServer: RSS text from a list of items,
 * wide-character encodings of it, and patterned episode bytes. The constructor installs the faulty
 * media routes, and tests add their feeds, directory and good episodes on top.
 */
#include "tests/servers/PodcastServer.h"

namespace zvtest {

std::string MakeFeed(const std::string& title, const std::vector<FeedItem>& items, const std::string& extraChannel)
{
    // Texts are inserted as they are, without XML escaping, so the caller passes them already
    // escaped.
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
        "xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\">\n<channel>\n<title>" +
        title + "</title>\n<link>http://example.invalid/show</link>\n<description>About " + title +
        "</description>\n<itunes:author>The Author</itunes:author>\n<language>en-us</language>\n" + extraChannel;
    for (const auto& i : items) {
        s += "<item>\n<title>" + i.title + "</title>\n";
        if (!i.description.empty())
            s += "<description>" + i.description + "</description>\n";
        if (!i.pubDate.empty())
            s += "<pubDate>" + i.pubDate + "</pubDate>\n";
        s += "<enclosure url=\"" + i.url + "\" length=\"" + std::to_string(i.length) + "\" type=\"" + i.type +
             "\"/>\n</item>\n";
    }
    s += "</channel>\n</rss>\n";
    return s;
}

std::string EncodeWide(const std::string& text, int unitBytes, bool bigEndian, bool bom)
{
    std::string out;
    auto put = [&](unsigned code) {
        for (int i = 0; i < unitBytes; ++i) {
            // For 0xFEFF in two bytes, big-endian shifts by 8 then 0 and gives FE FF;
            // little-endian shifts by 0 then 8 and gives FF FE.
            const int shift = 8 * (bigEndian ? unitBytes - 1 - i : i);
            out.push_back(static_cast<char>((code >> shift) & 0xFF));
        }
    };
    if (bom)
        put(0xFEFF);
    for (char c : text)
        put(static_cast<unsigned char>(c));
    return out;
}

std::string EpisodeBytes(std::size_t n)
{
    std::string s(n, '\0');
    // The i / 251 term moves the 26-letter cycle on by one every 251 bytes: byte 251 is 'q' where
    // the plain cycle would give 'p'.
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

PodcastServer::PodcastServer()
{
    m_http.Set("/media/missing.mp3", {404, "not here", "text/plain"});
    m_http.Set("/media/error.mp3", {500, "<html><body><h1>Internal Server Error</h1></body></html>", "text/html"});
    Route dropped(200, EpisodeBytes(200000), "audio/mpeg");
    dropped.closeAfter = 50000;
    m_http.Set("/media/dropped.mp3", dropped);
    // 65536 bytes in pieces of 4096 make 16 pauses of 150 ms, about 2.4 seconds in all.
    Route slow(200, EpisodeBytes(64 * 1024), "audio/mpeg");
    slow.piece = 4096;
    slow.pieceDelayMs = 150;
    m_http.Set("/media/slow.mp3", slow);
}

}  // namespace zvtest
