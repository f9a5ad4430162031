/*
 * Takes a fetched RSS body through to channel fields and episode records. PrepareFeedText evens
 * out the lines and drops XML declarations, ParseFeedDocument runs the result through a fresh
 * parser that fills the node list, and JudgeFeedDocument turns that list and the version text into
 * a feed status. ReadChannelInfo and ReadEpisodes then read the same list, under a lock the caller
 * holds. The body checks and the date, text and address helpers work on their arguments alone and
 * share no state.
 */
#include "podcasts/FeedParse.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <utility>

#include "core/TextHelpers.h"
#include "net/XMLRequest.h"

namespace podcasts {

namespace {

constexpr const char* kTextTags[] = {
    "<itunes:subtitle>",
    "<itunes:summary>",
    "<title>",
    "<link>",
    "<description>",
    "<language>",
    "<copyright>",
    "<managingEditor>",
    "<webMaster>",
    "<pubDate>",
    "<lastBuildDate>",
    "<generator>",
    "<docs>",
    "<cloud>",
    "<ttl>",
    "<rating>",
    "<textInput>",
    "<skipHours>",
    "<skipDays>",
    "<url>",
    "<author>",
    "<width>",
    "<height>",
    "<itunes:keywords>",
    "<itunes:explicit>",
    "<itunes:author>",
    "<itunes:owner>",
    "<itunes:email>",
    "<itunes:duration>",
    "<content:encoded>",
    "<feedburner:browserFriendly>",
    "<feedburner:origLink>",
    "<feedburner:awareness>",
    "<feedburner:origEnclosureLink>",
};
// These 34 and the 17 tags registered by hand in RegisterRssTags make up the 51 that the header
// promises; a tag added or lost here stops the build.
static_assert(std::size(kTextTags) == 34);

// Upper case, because ParsePubDate upper-cases its text before searching it; kMonthNames is the
// spelling for output. Both are indexed by month 0 to 11.
constexpr const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                   "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

inline bool IsWordBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Leading blanks, an optional sign, then decimal digits; 0 when there are none. Locale-free.
int ReadInt(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && IsWordBlank(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        negative = s[i++] == '-';
    long long v = 0;
    // The cap is applied at each digit, so v * 10 cannot overflow however long the number is:
    // "99999999999" stays at 1000000000, which fits an int with either sign.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        v = std::min<long long>(v * 10 + (s[i] - '0'), 1000000000);
    return static_cast<int>(negative ? -v : v);
}

// Turns a null node or an absent attribute into empty text, which the episode reader treats alike.
std::string Attr(const net::CVXXMLNode* node, std::string_view name)
{
    std::string v;
    if (node)
        node->GetAttribute(name, v);
    return v;
}

int FindFirstRss(const net::CVXXMLNodeList& doc)
{
    for (int i = 0; i < doc.GetCount(); ++i)
        if (doc.GetNode(i)->GetName() == "<rss")
            return i;
    return -1;
}

std::string StripTagsOf(std::string text)
{
    net::StripTags(text);
    return text;
}

// The flags tell an attribute that is present but empty from one that is absent, and they are what
// shows SplitEnclosures that an attribute has come again.
struct Enclosure {
    std::string url, type, length;
    bool hasUrl = false, hasType = false, hasLength = false;
};

// The item's enclosures from their attribute texts written one after the other: an enclosure ends where
// one of its url, type or length attributes comes again. Values are quoted with " or '.
std::vector<Enclosure> SplitEnclosures(std::string_view text)
{
    // Starting with one blank record keeps out.back() valid. Text without enclosures returns just
    // that record, which ChooseEnclosure passes over because hasUrl is false.
    std::vector<Enclosure> out(1);
    auto isNameChar = [](char c) {
        return !IsWordBlank(c) && c != '=' && c != '"' && c != '\'' && c != '<' && c != '>' && c != '/';
    };
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isNameChar(text[i])) {
            ++i;
            continue;
        }
        const std::size_t nameStart = i;
        while (i < text.size() && isNameChar(text[i]))
            ++i;
        const std::string_view name = text.substr(nameStart, i - nameStart);
        // The look-ahead runs on q, so a bare word or an unquoted value leaves i just past the
        // name and the scan goes on from there.
        std::size_t q = i;
        while (q < text.size() && IsWordBlank(text[q]))
            ++q;
        if (q >= text.size() || text[q] != '=')
            continue;
        ++q;
        while (q < text.size() && IsWordBlank(text[q]))
            ++q;
        if (q >= text.size() || (text[q] != '"' && text[q] != '\''))
            continue;
        const std::size_t close = text.find(text[q], q + 1);
        // A quote that never closes ends the scan; what was collected before it is kept.
        if (close == std::string_view::npos)
            break;
        const std::string_view value = text.substr(q + 1, close - q - 1);
        // Stepping past the whole value before the name is judged keeps text inside it, such as
        // "?url=1" in an address, from being read as another attribute.
        i = close + 1;
        auto slot = [&name](Enclosure& e) -> std::pair<std::string*, bool*> {
            if (name == "url")
                return {&e.url, &e.hasUrl};
            if (name == "type")
                return {&e.type, &e.hasType};
            if (name == "length")
                return {&e.length, &e.hasLength};
            return {nullptr, nullptr};
        };
        auto target = slot(out.back());
        if (!target.first)
            continue;
        // With url="a" type="t" url="b" the second url finds hasUrl set and opens a new record,
        // giving {a, t} and {b}. The slot is asked for again because emplace_back may move the
        // records and leave the earlier pointers dangling.
        if (*target.second)
            target = slot(out.emplace_back());
        target.first->assign(value);
        *target.second = true;
    }
    return out;
}

// The first enclosure of an audio or video type; else the last one that has a type and an address; else
// the first that has an address. Null when no enclosure has one.
const Enclosure* ChooseEnclosure(const std::vector<Enclosure>& all)
{
    // The result points into `all`, so the vector has to outlive it.
    for (const Enclosure& e : all)
        if (e.hasUrl && (StartsWithNoCase(e.type, "audio") || StartsWithNoCase(e.type, "video")))
            return &e;
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (it->hasUrl && it->hasType)
            return &*it;
    for (const Enclosure& e : all)
        if (e.hasUrl)
            return &e;
    return nullptr;
}

}  // namespace

std::string AsciiLower(std::string_view text)
{
    // Bytes from 0x80 up are left alone, so UTF-8 sequences survive and the result does not depend
    // on the locale.
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && AsciiLower(a) == AsciiLower(b);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// The spelling given here, with or without the closing ">", is the key the readers later pass to
// FindNode and GetAttribute, so a change has to be made in both places.
void RegisterRssTags(net::CVXXML& x)
{
    using namespace net;
    x.AddTag("<!", XMLTAG_SKIP);
    x.AddTag("<rss", XMLTAG_DECL_CONTAINER);
    x.AddTag("<?xml version", XMLTAG_DECLARATION);
    x.AddTag("<?xml-stylesheet", XMLTAG_SKIP);
    x.AddTag("<itunes:image", XMLTAG_ATTRIBUTES);
    x.AddTag("<media:content", XMLTAG_ATTRIBUTES);
    x.AddTag("<itunes:category", XMLTAG_ATTRIBUTES);
    x.AddTag("<atom10:link", XMLTAG_ATTRIBUTES);
    x.AddTag("<enclosure", XMLTAG_ATTRIBUTES);
    x.AddTag("<category>", XMLTAG_TEXT_APPEND);
    x.AddTag("<guid", XMLTAG_ATTRIBUTES_TO_CLOSE);
    x.AddTag("<channel>", XMLTAG_CONTAINER);
    x.AddTag("<image>", XMLTAG_CONTAINER);
    x.AddTag("<item>", XMLTAG_CONTAINER);
    for (const char* t : kTextTags)
        x.AddTag(t, XMLTAG_TEXT);
    x.AddTag("<furl:rating", XMLTAG_ATTRIBUTES);
    x.AddTag("<furl:clipping", XMLTAG_ATTRIBUTES);
    x.AddTag("<!DOCTYPE", XMLTAG_LINE);
}

std::string PrepareFeedText(std::string_view body)
{
    constexpr std::string_view kDecl = "<?xml version";
    const std::size_t n = body.size();
    std::string out;
    // Text is only dropped, apart from one closing LF, so this reservation is enough for the whole
    // result.
    out.reserve(n + 1);
    std::size_t i = 0;
    while (i < n) {
        // The next line that begins with the declaration; the text before it is copied whole.
        std::size_t at = i;
        // A declaration counts only at the start of the body or right after an LF. Once one has
        // been dropped, i stands in the middle of a line, so a second one on that line is copied
        // as text.
        if ((i > 0 && body[i - 1] != '\n') || body.compare(i, kDecl.size(), kDecl) != 0) {
            const std::size_t hit = body.find("\n<?xml version", i);
            if (hit == std::string_view::npos) {
                out.append(body.substr(i));
                break;
            }
            // `hit` is the LF itself; the + 1 keeps it with the text that is copied.
            at = hit + 1;
        }
        out.append(body.substr(i, at - i));
        // The declaration ends at its "?>", on its own line or a later one (it holds no "<"); its line feeds stay.
        const std::string_view decl = body.substr(at, std::min(body.find('<', at + 1), n) - at);
        if (const std::size_t close = decl.find("?>"); close != std::string_view::npos) {
            // A declaration broken before its "?>" leaves one LF, so its two lines followed by
            // "<rss>" become an empty line and "<rss>".
            out.append(static_cast<std::size_t>(std::count(decl.begin(), decl.begin() + close, '\n')), '\n');
            i = at + close + 2;
            continue;
        }
        // No end: the line goes.
        const std::size_t lf = body.find('\n', at);
        i = lf == std::string_view::npos ? n : lf;  // the line's LF is copied with the text that follows
    }
    // An empty body comes out as a single LF.
    if (out.empty() || out.back() != '\n')
        out.push_back('\n');
    return out;
}

int ParseFeedDocument(std::string_view body, net::CVXXMLNodeList& doc, std::string& version, bool* notMarkup)
{
    version.clear();
    net::CVXXML parser;
    net::AddAnswerFrameTags(parser);
    RegisterRssTags(parser);
    parser.SetWholeElements(true);
    parser.SetNodeList(&doc);
    {
        // The mode has to be in place before parsing decodes any references. Character 233, for
        // example, becomes two bytes in a UTF-8 body and one byte in a Latin-1 body. The lock is
        // let go before ParseDocument runs.
        std::lock_guard lock(doc);
        doc.SetEntityMode(IsValidUtf8(body) ? net::EntityMode::FeedUtf8 : net::EntityMode::FeedLatin1);
    }
    const int r = parser.ParseDocument(PrepareFeedText(body));
    // Read whatever the parse returned, so a document that breaks off later can still report its
    // version.
    parser.GetAttributeValue("<rss", "version", version);
    parser.SetNodeList(nullptr);
    if (notMarkup)
        *notMarkup = r == net::kParseBadToken && parser.FailedAtFirstToken();
    if (r == net::kParseOk)
        return net::XMLREQ_DONE;
    return r == net::kParseUnterminated ? net::XMLREQ_UNTERMINATED : net::XMLREQ_PARSE_FAILED;
}

bool IsOtherFeedFormat(std::string_view body)
{
    if (body.starts_with("\xEF\xBB\xBF"))
        body.remove_prefix(3);
    for (;;) {
        while (!body.empty() && IsWordBlank(body.front()))
            body.remove_prefix(1);
        // The comment opener has to be tested before the plain "<!", or a comment such as "<!-- a
        // > b -->" would end at its inner ">" and the rest would be taken for the first element.
        std::string_view close;
        if (body.starts_with("<?"))
            close = "?>";
        else if (body.starts_with("<!--"))
            close = "-->";
        else if (body.starts_with("<!"))
            close = ">";
        else
            break;
        const std::size_t end = body.find(close);
        if (end == std::string_view::npos)
            return false;
        body.remove_prefix(end + close.size());
    }
    for (std::string_view root : {"<feed", "<rdf:RDF"}) {
        if (!body.starts_with(root))
            continue;
        // The name must end here, so "<feed xmlns" matches while "<feedback>" does not. A body
        // that stops right after the name gives false.
        const std::string_view rest = body.substr(root.size());
        if (!rest.empty() && (rest.front() == '>' || rest.front() == '/' || IsWordBlank(rest.front())))
            return true;
    }
    return false;
}

bool IsWideEncoded(std::string_view body)
{
    using namespace std::string_view_literals;
    // The sv suffix keeps the NUL bytes in the lengths. As plain C strings "\0<" would be empty,
    // and every body starts with an empty prefix. A UTF-32 little-endian mark is covered by the
    // first entry, since it begins with the same two bytes.
    for (std::string_view start : {"\xFF\xFE"sv, "\xFE\xFF"sv, "\0\0\xFE\xFF"sv, "<\0"sv, "\0<"sv, "\0\0\0<"sv})
        if (body.starts_with(start))
            return true;
    return false;
}

bool LooksBinary(std::string_view body)
{
    const std::string_view head = body.substr(0, 8192);
    std::size_t controls = 0;
    for (char c : head) {
        const auto b = static_cast<unsigned char>(c);
        // UTF-16 text in Latin letters holds NUL bytes and so counts as binary here; IsWideEncoded
        // is what tells the two apart.
        if (b == 0)
            return true;
        if ((b < 0x20 && !IsWordBlank(c) && c != '\v' && c != '\f') || b == 0x7F)
            ++controls;
    }
    // A full 8192-byte head needs 512 control bytes, so a few stray ones are tolerated in a long
    // text, but one is enough in a head of 16 bytes or fewer. Without the empty test, 0 >= 0 would
    // call an empty body binary.
    return !head.empty() && controls * 16 >= head.size();
}

bool IsSupportedRssVersion(std::string_view version)
{
    // std::from_chars does not skip leading white space, so it is done by hand.
    std::size_t i = 0;
    while (i < version.size() && IsWordBlank(version[i]))
        ++i;
    float v = 0.0f;
    const auto [ptr, ec] = std::from_chars(version.data() + i, version.data() + version.size(), v);
    if (ec != std::errc() || ptr == version.data() + i)
        return false;
    // Text after the number is not looked at: "0.91 beta" passes as 0.91. Both limits are
    // included.
    return !(v > 2.0f || v < 0.1f);
}

int JudgeFeedDocument(const net::CVXXMLNodeList& doc, std::string_view version)
{
    // The version is judged first, so a page without any rss element, whose version is empty, is
    // FEED_NOT_RSS rather than a bad document.
    if (!IsSupportedRssVersion(version))
        return FEED_NOT_RSS;
    const int rss = FindFirstRss(doc);
    const int channel = rss < 0 ? -1 : doc.FindNode(rss, "<channel>", 0);
    const int item = channel < 0 ? -1 : doc.FindNode(channel, "<item>", 0);
    // FEED_NO_ITEMS needs the plain shape, with rss as node 0 and the channel as node 1. A list
    // without items in any other shape is FEED_BAD_DOCUMENT.
    if (rss < 0 || channel < 0 || item < 0)
        return rss == 0 && channel == 1 && item < 0 ? FEED_NO_ITEMS : FEED_BAD_DOCUMENT;
    return FEED_OK;
}

void ReadChannelInfo(const net::CVXXMLNodeList& doc, ChannelInfo& info)
{
    const int rss = FindFirstRss(doc);
    if (rss < 0)
        return;
    const int channelIndex = doc.FindNode(rss, "<channel>", 0);
    const net::CVXXMLNode* channel = doc.GetNode(channelIndex);
    if (!channel)
        return;
    std::string v;
    // Title and description may carry markup of their own, so they go through a copy that is
    // stripped; the other fields are stored as read.
    if (channel->GetAttribute("<title>", v))
        info.title = StripTagsOf(v);
    channel->GetAttribute("<itunes:author>", info.author);
    channel->GetAttribute("<link>", info.link);
    if (channel->GetAttribute("<description>", v))
        info.description = StripTagsOf(v);
    channel->GetAttribute("<itunes:explicit>", info.explicitText);
    std::string category;
    // The iTunes category wins over the plain one. Its value is attribute text, so text="Arts"
    // gives Arts; when no quoted text attribute is found, the raw attribute text is kept.
    if (channel->GetAttribute("<itunes:category", category) && !category.empty()) {
        std::string text;
        if (net::CVXXML::ExtractQuotedValue(category, "text", text) >= 0)
            category = text;
        info.category = category;
    } else if (channel->GetAttribute("<category>", category)) {
        info.category = category;
    }
    if (channel->GetAttribute("<language>", v)) {
        // Lower case is used for the comparison only; a code without a name here is stored as the
        // feed wrote it.
        const std::string lower = AsciiLower(v);
        info.language = lower == "en-gb"   ? "English (GB)"
                        : lower == "en-us" ? "English (US)"
                        : lower == "en"    ? "English"
                                           : v;
    }
    const net::CVXXMLNode* image = doc.GetNode(doc.FindNode(channelIndex, "<image>", 0));
    if (image)
        image->GetAttribute("<url>", info.channelImageUrl);
    // An iTunes image without an href still overwrites imageUrl with empty text, which lets the
    // fallback below step in.
    if (channel->GetAttribute("<itunes:image", v)) {
        std::string href;
        net::CVXXML::ExtractQuotedValue(v, "href", href);
        info.imageUrl = href;
    }
    // The channel picture moves up when there is no iTunes one, and its own field is cleared so
    // that the same address is not held twice.
    if (info.imageUrl.empty() && !info.channelImageUrl.empty()) {
        info.imageUrl = info.channelImageUrl;
        info.channelImageUrl.clear();
    }
}

std::vector<EpisodeData> ReadEpisodes(const net::CVXXMLNodeList& doc)
{
    std::vector<EpisodeData> out;
    const int rss = FindFirstRss(doc);
    if (rss < 0)
        return out;
    const int channel = doc.FindNode(rss, "<channel>", 0);
    if (channel < 0)
        return out;
    for (int i = channel + 1; i < doc.GetCount(); ++i) {
        const net::CVXXMLNode* item = doc.GetNode(i);
        // The parent test leaves out items nested deeper or belonging to another channel.
        if (item->GetParent() != channel || item->GetName() != "<item>")
            continue;
        EpisodeData e;
        e.title = Attr(item, "<title>");
        e.description = StripTagsOf(Attr(item, "<description>"));
        if (e.description.empty())
            e.description = StripTagsOf(Attr(item, "<itunes:summary>"));
        std::string v;
        net::CVXXML::ExtractQuotedValue(Attr(item, "<media:content"), "fileSize", v);
        // A size of 0 stands for unknown: fileSize is taken first, and the enclosure's length is
        // used only when that gives 0.
        e.size = ParseInt64(v, false);
        // Held in a named vector because `chosen` points into it. An item without an address is
        // still listed, with an empty url.
        const std::vector<Enclosure> enclosures = SplitEnclosures(Attr(item, "<enclosure"));
        const Enclosure* chosen = ChooseEnclosure(enclosures);
        if (e.size == 0 && chosen)
            e.size = ParseInt64(chosen->length, false);
        if (chosen)
            e.url = chosen->url;
        e.date = ParsePubDate(Attr(item, "<pubDate>"));
        out.push_back(std::move(e));
    }
    return out;
}

EpisodeDate ParsePubDate(std::string_view text)
{
    EpisodeDate d{};
    std::string t(text.substr(0, std::min<std::size_t>(text.size(), 299)));
    for (char& c : t)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    // The words are meant to be weekday, day, month and year; the time is found separately by its
    // colon.
    std::string words[4];
    std::size_t p = 0;
    for (auto& w : words) {
        while (p < t.size() && IsWordBlank(t[p]))
            ++p;
        const std::size_t start = p;
        while (p < t.size() && !IsWordBlank(t[p]))
            ++p;
        w = t.substr(start, std::min<std::size_t>(p - start, 19));
    }
    // The weekday is optional: a first word that is a number is the day, and a weekday written against the
    // day ("FRI,25") is split at its comma.
    const std::size_t comma = words[0].find(',');
    const bool noWeekday = !words[0].empty() && words[0][0] >= '0' && words[0][0] <= '9';
    if (noWeekday || (comma != std::string::npos && comma + 1 < words[0].size())) {
        // Moved from the back so that no word is overwritten before it is used. "2 JUN 2006 14:05"
        // becomes day 2, month JUN, year 2006, and the time drops out of the words.
        words[3] = std::move(words[2]);
        words[2] = std::move(words[1]);
        words[1] = noWeekday ? std::move(words[0]) : words[0].substr(comma + 1);
    }
    // Looking for the first colon makes the time independent of the word positions. h walks back
    // to the start of that word, so "14:05:09" gives hour 14, minute 5, second 9. A zone after it
    // is not applied.
    const std::size_t colon = t.find(':');
    if (colon != std::string::npos) {
        std::size_t h = colon;
        while (h > 0 && !IsWordBlank(t[h - 1]))
            --h;
        for (int k = 0; k < 2 && h < colon && t[h] == '0'; ++k)
            ++h;
        d[2] = ReadInt(std::string_view(t).substr(h));
        std::size_t m = colon + 1;
        if (m < t.size() && t[m] == '0')
            ++m;
        d[1] = ReadInt(std::string_view(t).substr(m));
        const std::size_t colon2 = t.find(':', colon + 1);
        if (colon2 != std::string::npos) {
            std::size_t s = colon2 + 1;
            if (s < t.size() && t[s] == '0')
                ++s;
            d[0] = ReadInt(std::string_view(t).substr(s));
        }
    }
    d[3] = ReadInt(words[1]);
    const std::string& year = words[3];
    const bool twoDigits = year.size() == 2 && year[0] >= '0' && year[0] <= '9' && year[1] >= '0' && year[1] <= '9';
    const int y = ReadInt(year);
    // Years are counted from 1900: "06" gives 106, "99" gives 99 and "2006" gives 106.
    d[5] = twoDigits ? (y < 50 ? 100 + y : y) : y - 1900;
    d[4] = 11;
    for (int i = 0; i < 12; ++i) {
        // A search within the word, so "JUNE" matches as well as "JUN".
        if (words[2].find(kMonths[i]) != std::string::npos) {
            d[4] = i;
            break;
        }
    }
    // Without a day of the month or a year there is no date to show or to sort by.
    if (d[3] < 1 || d[3] > 31 || year.find_first_of("0123456789") == std::string::npos) {
        d = EpisodeDate{};
        d[4] = -1;
    }
    return d;
}

int CompareDates(const EpisodeDate& a, const EpisodeDate& b)
{
    // Seconds come first in the array, so the indexes run backwards to compare the most
    // significant part first. The last three elements are not compared.
    for (int i : {5, 4, 3, 2, 1, 0}) {
        if (a[static_cast<std::size_t>(i)] != b[static_cast<std::size_t>(i)])
            return a[static_cast<std::size_t>(i)] < b[static_cast<std::size_t>(i)] ? -1 : 1;
    }
    return 0;
}

std::string FormatEpisodeDate(EpisodeDate d)
{
    // This also guards the kMonthNames index below.
    if (d[4] < 0 || d[4] > 11)
        return "??";
    // The date is a by-value copy, so raising negative time parts to 0 for display does not change
    // the caller's.
    for (int i = 0; i < 3; ++i)
        d[static_cast<std::size_t>(i)] = std::max(0, d[static_cast<std::size_t>(i)]);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%i %s %i, %2.2i:%2.2i:%2.2i", d[3], kMonthNames[d[4]], d[5] + 1900, d[2], d[1],
                  d[0]);
    return buf;
}

std::string CutText(std::string_view text, std::size_t maxBytes, std::string_view suffix)
{
    if (text.size() <= maxBytes)
        return std::string(text);
    // text[n] exists, because the text is longer than maxBytes. Cutting "a" plus a two-byte letter
    // to 2 bytes finds a continuation byte at index 2 and backs off to 1. The suffix comes on top
    // of the limit.
    std::size_t n = maxBytes;
    // Back off to the start of a UTF-8 sequence.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    std::string out(text.substr(0, n));
    out.append(suffix);
    return out;
}

std::string ChannelDescription(std::string text)
{
    // Stripping comes before the cut, so the limit counts plain text and cannot fall inside a tag.
    net::StripTags(text);
    return CutText(text, kChannelDescriptionCut, "....");
}

std::string EscapeFeedUrl(std::string_view url)
{
    while (!url.empty() && IsWordBlank(url.front()))
        url.remove_prefix(1);
    while (!url.empty() && IsWordBlank(url.back()))
        url.remove_suffix(1);
    std::string out;
    out.reserve(url.size());
    for (char c : url) {
        // Unsigned, or UTF-8 bytes would compare as negative and be escaped. "%" is copied as it
        // is, so "a b%20c" becomes "a%20b%20c" without escaping anything twice.
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", b);
            out += hex;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace podcasts
