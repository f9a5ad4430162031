#pragma once
// Reading RSS documents: the feed vocabulary of the markup parser, the verdict on a fetched document,
// channel information, episodes and their dates. Plain C++ (no Qt): the fuzz target and the bench link it.
//
// A document is one net::CVXXMLNodeList per feed. Functions taking a node list expect the caller to hold
// its lock (ParseFeedDocument takes it itself).
#include <string>
#include <string_view>
#include <vector>

#include "net/VXXML.h"
#include "podcasts/FeedTypes.h"

namespace podcasts {

// Registers the 51 feed tags in their order. "<?xml-stylesheet" is stepped over (its value is never
// read), so a long-lived table does not grow with every document.
void RegisterRssTags(net::CVXXML& parser);

// The answer as the parser reads it: lines split on LF (CR kept), each ended by LF; a line's leading
// "<?xml version ... ?>" declaration is dropped (over several lines, their line feeds kept), the rest of its last
// line kept; a declaration without its end goes with its line.
std::string PrepareFeedText(std::string_view body);

// Parses `body` into `doc` (emptied first) with a fresh feed parser, which steps over the elements of other
// vocabularies whole. Entity references decode to UTF-8 when the body is valid UTF-8, else to Latin-1 bytes.
// Returns net::XMLREQ_DONE, XMLREQ_PARSE_FAILED or XMLREQ_UNTERMINATED; `version` = the rss element's quoted
// version value (empty when none). `notMarkup` (when given) = the parse failed at the body's first token
// (an HTML page, plain text, a binary file), as against a document that breaks off further on.
int ParseFeedDocument(std::string_view body, net::CVXXMLNodeList& doc, std::string& version,
                      bool* notMarkup = nullptr);

// True when the start of `body` shows a binary file: a NUL byte, or control bytes other than white space
// making up a sixteenth or more of its first 8 KB.
bool LooksBinary(std::string_view body);

// True when `body` is a feed of another format than RSS 0.1-2.0: its first element (after a byte-order
// mark, blanks, processing instructions, comments and a document type) is Atom's "feed" or RSS 1.0's
// "rdf:RDF".
bool IsOtherFeedFormat(std::string_view body);

// True when `body` is written in UTF-16 or UTF-32, which the parser does not read: it begins with such a
// byte-order mark, or its first character "<" is written in two or four bytes.
bool IsWideEncoded(std::string_view body);

// True when `version` reads (locale-free) as a number from 0.1 to 2.0.
bool IsSupportedRssVersion(std::string_view version);

// The status of a parsed document: FEED_NOT_RSS, FEED_BAD_DOCUMENT, FEED_NO_ITEMS or FEED_OK.
int JudgeFeedDocument(const net::CVXXMLNodeList& doc, std::string_view version);

struct ChannelInfo {
    std::string title, author, link, description, explicitText, imageUrl, channelImageUrl, category, language;
};
// Reads the channel's fields; fields whose element is absent keep the value they came with.
void ReadChannelInfo(const net::CVXXMLNodeList& doc, ChannelInfo& info);

struct EpisodeData {
    std::string title;
    std::string description;
    std::string url;
    std::int64_t size = 0;
    EpisodeDate date{};
};
// The items of the document's channel in document order (unsorted).
std::vector<EpisodeData> ReadEpisodes(const net::CVXXMLNodeList& doc);

// RFC 822 date words ("Wed, 02 Jun 2006 14:05:00 +0100", the weekday optional, also "Wed,02 ..."); missing parts
// give zeros, an unknown month December; a two-digit year is 2000 + n for 00-49 and 1900 + n for 50-99. A date
// without a day of the month (1 to 31) or a year cannot be told: all zeros with the month -1, older than every
// date.
EpisodeDate ParsePubDate(std::string_view text);
// Compares year, month, day, hour, minute, second: -1, 0 or 1.
int CompareDates(const EpisodeDate& a, const EpisodeDate& b);
// "%i %s %i, %2.2i:%2.2i:%2.2i" (day, month name, year, time); "??" for a month outside 0..11.
std::string FormatEpisodeDate(EpisodeDate date);

// `text` cut to `maxBytes` (backed off to a UTF-8 sequence start) followed by `suffix` when it is longer.
std::string CutText(std::string_view text, std::size_t maxBytes, std::string_view suffix);
// A channel description as stored: tags removed, cut to 200 bytes + "....".
std::string ChannelDescription(std::string text);

// ASCII-only case helpers.
std::string AsciiLower(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// A feed-supplied address with inner spaces and control bytes percent-encoded (outer blanks trimmed).
std::string EscapeFeedUrl(std::string_view url);

}  // namespace podcasts
