#include "net/VXXML.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "core/TextHelpers.h"

namespace net {

namespace {

// A blank: controls, space and every byte 0x80..0xFF.
inline bool IsBlank(char c) { return static_cast<signed char>(c) <= 32; }

inline bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view TrimRightView(std::string_view v)
{
    while (!v.empty() && IsAsciiSpace(v.back()))
        v.remove_suffix(1);
    return v;
}

// Leading blanks and trailing ASCII white space removed.
std::string_view TrimBothView(std::string_view v)
{
    std::size_t i = 0;
    while (i < v.size() && IsBlank(v[i]))
        ++i;
    return TrimRightView(v.substr(i));
}

// Position of `c` in s[from, n), or n.
inline std::size_t FindChar(const char* s, std::size_t from, std::size_t n, char c)
{
    if (from >= n)
        return n;
    const void* hit = std::memchr(s + from, c, n - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - s) : n;
}

// Position of the first of `a` or `b` in s[from, n), or n.
inline std::size_t FindEither(const char* s, std::size_t from, std::size_t n, char a, char b)
{
    for (std::size_t i = from; i < n; ++i)
        if (s[i] == a || s[i] == b)
            return i;
    return n;
}

inline std::size_t FindText(const char* s, std::size_t from, std::size_t n, std::string_view pat)
{
    if (from > n)
        return n;
    const std::size_t hit = std::string_view(s, n).find(pat, from);
    return hit == std::string_view::npos ? n : hit;
}

// True when s[i, ...) begins with `pat`.
inline bool HasAt(std::string_view s, std::size_t i, std::string_view pat)
{
    return s.size() - i >= pat.size() && std::memcmp(s.data() + i, pat.data(), pat.size()) == 0;
}

// Markup names: a name starts with a letter, "_", ":" or a byte of a multi-byte character, and ends at
// white space, ">" or "/".
inline bool IsNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
           static_cast<unsigned char>(c) >= 0x80;
}

inline bool IsNameEnd(char c) { return IsAsciiSpace(c) || c == '>' || c == '/'; }

// True when a registered tag text names an element ("<" and a name start).
inline bool NamesElement(std::string_view tag) { return tag.size() >= 2 && tag[0] == '<' && IsNameStart(tag[1]); }

// The ">" that ends the tag whose "<" is at s[p], or n. A ">" inside a quoted attribute value does not end it;
// a "<" inside quotes shows the quote was no delimiter (it cannot stand in a value), and then the first ">"
// ends the tag.
std::size_t StartTagEnd(const char* s, std::size_t n, std::size_t p)
{
    char quote = 0;
    for (std::size_t i = p + 1; i < n; ++i) {
        const char c = s[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            else if (c == '<')
                return FindChar(s, p + 1, n, '>');
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return quote ? FindChar(s, p + 1, n, '>') : n;
}

// The ">" that ends the document type declaration at s[p] ("<!DOCTYPE"), or n: the first one after its internal
// subset and outside its quoted literals. In the subset, quoted literals, comments and processing instructions
// hold no end.
std::size_t DoctypeEnd(const char* s, std::size_t n, std::size_t p)
{
    bool subset = false;
    for (std::size_t i = p + 9; i < n; ++i) {
        const char c = s[i];
        if (c == '"' || c == '\'') {
            i = FindChar(s, i + 1, n, c);
        } else if (!subset) {
            if (c == '>')
                return i;
            subset = c == '[';
        } else if (c == ']') {
            subset = false;
        } else if (c == '<' && i + 1 < n &&
                   (s[i + 1] == '?' || (s[i + 1] == '!' && HasAt(std::string_view(s, n), i, "<!--")))) {
            const std::string_view close = s[i + 1] == '?' ? "?>" : "-->";
            const std::size_t end = FindText(s, i + 2, n, close);
            if (end >= n)
                return n;
            i = end + close.size() - 1;
        }
    }
    return n;
}

// One past the end of a comment, CDATA section, processing instruction or declaration at s[p] ("<!" or "<?"),
// or n when it has no end (then `ended`, when given, is false). A processing instruction ends at its first "?>",
// quoted or not; a document type at the ">" after its internal subset (at its first ">" when that end is
// missing).
std::size_t MarkupDeclarationEnd(const char* s, std::size_t n, std::size_t p, bool* ended = nullptr)
{
    const std::string_view at(s + p, n - p);
    std::string_view close = ">";
    std::size_t from = p + 2;
    if (at.starts_with("<!DOCTYPE")) {
        if (const std::size_t gt = DoctypeEnd(s, n, p); gt < n) {
            if (ended)
                *ended = true;
            return gt + 1;
        }
    } else if (at.starts_with("<!--")) {
        close = "-->";
        from = p + 4;
    } else if (at.starts_with("<![CDATA[")) {
        close = "]]>";
        from = p + 9;
    } else if (at.starts_with("<?")) {
        close = "?>";
    }
    const std::size_t end = FindText(s, std::min(from, n), n, close);
    if (ended)
        *ended = end < n;
    return end >= n ? n : end + close.size();
}

// True at a processing instruction ("<?"), a comment or a document type: what XML allows before the root.
inline bool AtPrologueMarkup(const char* s, std::size_t n, std::size_t p)
{
    return n - p >= 2 && s[p] == '<' &&
           (s[p + 1] == '?' || HasAt(std::string_view(s, n), p, "<!--") ||
            HasAt(std::string_view(s, n), p, "<!DOCTYPE"));
}

// XML's white space (production S).
inline bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The element name of a registered tag text: "<title>" and "<guid" name "title" and "guid".
std::string_view ElementName(std::string_view tag)
{
    tag.remove_prefix(1);
    if (!tag.empty() && tag.back() == '>')
        tag.remove_suffix(1);
    return tag;
}

// Whole-element reading: the first end tag of `name` ("</", the name, white space, ">") in s[from, n), passing
// over CDATA sections and comments, whose "</" is text. Result one past its ">" with `at` = its "<"; 0 when
// there is none before the end (a section without its end included).
std::size_t FindEndTag(const char* s, std::size_t from, std::size_t n, std::string_view name, std::size_t& at)
{
    std::size_t i = from;
    while ((i = FindChar(s, i, n, '<')) + 1 < n) {
        if (s[i + 1] == '!') {
            const std::string_view rest(s + i, n - i);
            if (rest.starts_with("<![CDATA[") || rest.starts_with("<!--")) {
                i = MarkupDeclarationEnd(s, n, i);
                if (i >= n)
                    return 0;
                continue;
            }
        } else if (s[i + 1] == '/' && n - i - 2 > name.size() &&
                   std::memcmp(s + i + 2, name.data(), name.size()) == 0) {
            std::size_t q = i + 2 + name.size();
            while (q < n && IsXmlSpace(s[q]))
                ++q;
            if (q < n && s[q] == '>') {
                at = i;
                return q + 1;
            }
        }
        ++i;
    }
    return 0;
}

struct Latin1Entity {
    std::string_view name;  // between '&' and ';'
    unsigned char byte;
};

// The HTML Latin-1 names this dialect decodes, as ISO 8859-1 bytes.
constexpr Latin1Entity kLatin1[] = {
    {"Ccedil", 0xC7}, {"ccedil", 0xE7}, {"Ntilde", 0xD1}, {"ntilde", 0xF1}, {"THORN", 0xDE},  {"acirc", 0xE2},
    {"aacute", 0xE1}, {"agrave", 0xE0}, {"aring", 0xE5},  {"atilde", 0xE3}, {"auml", 0xE4},   {"eacute", 0xE9},
    {"ecirc", 0xEA},  {"egrave", 0xE8}, {"euml", 0xEB},   {"iacute", 0xED}, {"icirc", 0xEE},  {"igrave", 0xEC},
    {"iuml", 0xEF},   {"middot", 0xB7}, {"thorn", 0xFE},  {"Yacute", 0xDD}, {"yacute", 0xFD}, {"yuml", 0xFF},
    {"szlig", 0xDF},  {"AElig", 0xC6},  {"Aacute", 0xC1}, {"Acirc", 0xC2},  {"Agrave", 0xC0}, {"Aring", 0xC5},
    {"Atilde", 0xC3}, {"Auml", 0xC4},   {"aelig", 0xE6},  {"ETH", 0xD0},    {"Eacute", 0xC9}, {"Ecirc", 0xCA},
    {"Egrave", 0xC8}, {"Euml", 0xCB},   {"eth", 0xF0},    {"Iacute", 0xCD}, {"Icirc", 0xCE},  {"Igrave", 0xCC},
    {"Iuml", 0xCF},   {"Oacute", 0xD3}, {"Ocirc", 0xD4},  {"Ograve", 0xD2}, {"Oslash", 0xD8}, {"Otilde", 0xD5},
    {"Ouml", 0xD6},   {"oacute", 0xF3}, {"ocirc", 0xF4},  {"ograve", 0xF2}, {"oslash", 0xF8}, {"otilde", 0xF5},
    {"ouml", 0xF6},   {"Uacute", 0xDA}, {"Ucirc", 0xDB},  {"Ugrave", 0xD9}, {"Uuml", 0xDC},   {"uacute", 0xFA},
    {"ucirc", 0xFB},  {"ugrave", 0xF9}, {"uuml", 0xFC},   {"reg", 0xAE},    {"plusmn", 0xB1}, {"micro", 0xB5},
    {"para", 0xB6},   {"cent", 0xA2},   {"pound", 0xA3},  {"yen", 0xA5},    {"frac14", 0xBC}, {"frac12", 0xBD},
    {"frac34", 0xBE}, {"sup1", 0xB9},   {"sup2", 0xB2},   {"sup3", 0xB3},   {"iquest", 0xBF}, {"deg", 0xB0},
    {"brvbar", 0xA6}, {"sect", 0xA7},   {"laquo", 0xAB},  {"raquo", 0xBB},
};
static_assert(std::size(kLatin1) == 82);

struct BasicEntity {
    std::string_view pattern;  // from '&' on
    char byte;
};
constexpr BasicEntity kBasic[] = {
    {"&apos,", '\''}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&nbsp;", ' '},
};

// The basic name at the start of `rest` (its "&"): its length with `byte` its character, or 0.
std::size_t ReadBasicName(std::string_view rest, char& byte)
{
    if (rest.size() < 4)
        return 0;
    for (const auto& b : kBasic) {
        if (rest[1] == b.pattern[1] && HasAt(rest, 0, b.pattern)) {
            byte = b.byte;
            return b.pattern.size();
        }
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Text functions

void TrimRightAscii(std::string& text) { text.resize(TrimRightView(text).size()); }

void AddAnswerFrameTags(CVXXML& x)
{
    x.AddTag("<result>", XMLTAG_IGNORE);
    x.AddTag("<RESULT>", XMLTAG_IGNORE);
    x.AddTag("<folder>", XMLTAG_CONTAINER);
    x.AddTag("<save>", XMLTAG_CONTAINER);
    x.AddTag("<file>", XMLTAG_CONTAINER);
    x.AddTag("//", XMLTAG_LINE);
}

void DecodeEntities(std::string& text) { DecodeEntities(text, EntityMode::Server); }

namespace {

// "&#NNN;" or "&#xHH;" at the start of `rest`: the code point and the reference's length, or 0.
std::size_t ReadNumericReference(std::string_view rest, std::uint32_t& cp)
{
    if (rest.size() < 4 || rest[0] != '&' || rest[1] != '#')
        return 0;
    std::size_t i = 2;
    const bool hex = rest[i] == 'x' || rest[i] == 'X';
    if (hex)
        ++i;
    const std::size_t digits = i;
    std::uint32_t v = 0;
    for (; i < rest.size() && i < digits + 8; ++i) {
        const char c = rest[i];
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0)
            break;
        v = v * (hex ? 16u : 10u) + static_cast<std::uint32_t>(d);
    }
    if (i == digits || i >= rest.size() || rest[i] != ';')
        return 0;
    if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return 0;
    cp = v;
    return i + 1;
}

}  // namespace

void DecodeEntities(std::string& text, EntityMode mode)
{
    std::size_t i = FindChar(text.data(), 0, text.size(), '&');
    if (i >= text.size())
        return;
    std::string out;
    // Pass 1: "&amp;" -> "&", once, so that "&amp;lt;" ends as "<" and "&amp;amp;" as "&amp;".
    std::size_t copied = 0;
    for (; i < text.size(); i = FindChar(text.data(), i, text.size(), '&')) {
        if (!HasAt(text, i, "&amp;")) {
            ++i;
            continue;
        }
        if (out.empty())
            out.reserve(text.size());
        out.append(text, copied, i - copied);
        out.push_back('&');
        i += 5;
        copied = i;
    }
    if (copied != 0) {
        out.append(text, copied, std::string::npos);
        text.swap(out);
        out.clear();
    }
    // Pass 2: the other names. No replacement makes a new "&": one pass equals one pass per name.
    copied = 0;
    i = 0;
    while ((i = FindChar(text.data(), i, text.size(), '&')) < text.size()) {
        const std::string_view rest(text.data() + i, text.size() - i);
        std::size_t len = 0;
        std::uint32_t cp = 0;
        char byte = 0;
        if ((len = ReadBasicName(rest, byte)) != 0) {
            cp = static_cast<unsigned char>(byte);
        } else if (mode != EntityMode::Server && (len = ReadNumericReference(rest, cp)) != 0) {
            if (mode == EntityMode::FeedLatin1 && cp > 0xFF)
                len = 0;
        } else if (const std::size_t semi = rest.substr(0, 8).find(';', 1); semi != std::string_view::npos) {
            const std::string_view name = rest.substr(1, semi - 1);
            for (const auto& e : kLatin1) {
                if (name == e.name) {
                    cp = e.byte;
                    len = semi + 1;
                    break;
                }
            }
        }
        if (len == 0) {
            ++i;
            continue;
        }
        if (out.empty())
            out.reserve(text.size());
        out.append(text, copied, i - copied);
        // The basic names give ASCII; the rest follow the mode.
        if (mode == EntityMode::FeedUtf8)
            AppendUtf8(out, cp);
        else
            out.push_back(static_cast<char>(cp));
        i += len;
        copied = i;
    }
    if (copied != 0) {
        out.append(text, copied, std::string::npos);
        text.swap(out);
    }
}

void StripTags(std::string& text)
{
    if (text.find('<') == std::string::npos)
        return;
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    std::size_t leftOff = 0;  // where the previous removal left off in `out` (0: the very start)
    for (;;) {
        const std::size_t lt = text.find('<', i);
        if (lt == std::string::npos)
            break;
        const std::size_t gt = text.find('>', lt + 1);
        if (gt == std::string::npos)
            break;
        out.append(text, i, lt - i);
        if (out.size() != leftOff)
            out.push_back(' ');
        leftOff = out.size();
        i = gt + 1;
    }
    out.append(text, i, std::string::npos);
    text.swap(out);
}

// ---------------------------------------------------------------------------------------------
// Nodes

int CVXXMLNode::FindAttribute(std::string_view name) const
{
    for (std::size_t i = 0; i < m_attrs.size(); ++i)
        if (m_attrs[i].name == name)
            return static_cast<int>(i);
    return -1;
}

int CVXXMLNode::GetAttribute(std::string_view name, std::string& out) const
{
    const int i = FindAttribute(name);
    if (i < 0)
        return 0;
    out = m_attrs[static_cast<std::size_t>(i)].value;
    return 1;
}

int CVXXMLNode::GetChainCount() const
{
    int n = 0;
    for (const CVXXMLNode* p = this; p; p = p->m_pNext)
        ++n;
    return n;
}

CVXXMLNode* CVXXMLNode::GetChainNode(int n)
{
    if (n < 0)
        return nullptr;
    CVXXMLNode* p = this;
    while (p && n-- > 0)
        p = p->m_pNext;
    return p;
}

CVXXMLNode* CVXXMLNode::GetChainLast()
{
    CVXXMLNode* p = this;
    while (p->m_pNext)
        p = p->m_pNext;
    return p;
}

int CVXXMLNode::ExtractQuotedValue(std::string_view text, std::string_view name, std::string& out)
{
    return CVXXML::ExtractQuotedValue(text, name, out);
}

CVXXMLNode* CVXXMLNodeList::GetNode(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_nodes.size())
        return nullptr;
    return m_nodes[static_cast<std::size_t>(index)].get();
}

int CVXXMLNodeList::FindNode(int parent, std::string_view name, int occurrence) const
{
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        const CVXXMLNode& node = *m_nodes[i];
        if (node.m_parent == parent && node.m_name == name) {
            if (occurrence-- <= 0)
                return static_cast<int>(i);
        }
    }
    return -1;
}

int CVXXMLNodeList::AddNode(std::string_view name, int parent)
{
    auto node = std::make_unique<CVXXMLNode>(std::string(name), parent);
    if (!m_nodes.empty())
        m_nodes.back()->m_pNext = node.get();
    m_nodes.push_back(std::move(node));
    return static_cast<int>(m_nodes.size()) - 1;
}

int CVXXMLNodeList::SetAttribute(int index, std::string_view name, std::string_view value, bool append)
{
    if (!GetNode(index))
        return -1;
    std::string decoded(value);
    DecodeEntities(decoded, m_entityMode);
    return StoreAttribute(index, name, std::move(decoded), append);
}

int CVXXMLNodeList::SetElementText(int index, std::string_view name, std::string_view value, bool append)
{
    constexpr std::string_view kCdata = "<![CDATA[";
    if (m_entityMode == EntityMode::Server || value.find("<!") == std::string_view::npos)
        return SetAttribute(index, name, value, append);
    if (!GetNode(index))
        return -1;
    // Text is decoded; a CDATA section's text is kept as it stands, a comment is no text.
    std::string text;
    text.reserve(value.size());
    std::size_t i = 0;
    while (i < value.size()) {
        std::size_t open = value.find("<!", i);
        while (open != std::string_view::npos && value.compare(open, kCdata.size(), kCdata) != 0 &&
               value.compare(open, 4, "<!--") != 0)
            open = value.find("<!", open + 2);
        std::string plain(value.substr(i, open == std::string_view::npos ? std::string_view::npos : open - i));
        DecodeEntities(plain, m_entityMode);
        text += plain;
        if (open == std::string_view::npos)
            break;
        const bool cdata = value[open + 2] == '[';
        const std::size_t from = open + (cdata ? kCdata.size() : 4);
        const std::size_t close = value.find(cdata ? "]]>" : "-->", from);
        if (close == std::string_view::npos) {
            if (cdata)
                text.append(value.substr(from));
            break;
        }
        if (cdata)
            text.append(value.substr(from, close - from));
        i = close + 3;
    }
    return StoreAttribute(index, name, std::move(text), append);
}

int CVXXMLNodeList::StoreAttribute(int index, std::string_view name, std::string decoded, bool append)
{
    CVXXMLNode* node = GetNode(index);
    auto& attrs = node->m_attrs;
    const int at = node->FindAttribute(name);
    if (at < 0) {
        if (attrs.empty())
            attrs.reserve(8);  // an item's or a save's usual count: no regrowth on the way
        attrs.push_back({std::string(name), std::move(decoded)});
        return 0;
    }
    const auto pos = static_cast<std::size_t>(at);
    if (pos + 1 != attrs.size()) {
        // The pair moves to the end of the node's attributes.
        std::rotate(attrs.begin() + static_cast<std::ptrdiff_t>(pos),
                    attrs.begin() + static_cast<std::ptrdiff_t>(pos) + 1, attrs.end());
    }
    if (append)
        attrs.back().value += decoded;
    else
        attrs.back().value = std::move(decoded);
    return 0;
}

void CVXXMLNodeList::RemoveAll() { m_nodes.clear(); }

// ---------------------------------------------------------------------------------------------
// Tag table index

CVXXML::Trie::Trie() { Clear(); }

void CVXXML::Trie::Clear()
{
    nodes.assign(1, Node{});
    rootChild.fill(-1);
    Flatten();
}

void CVXXML::Trie::Flatten()
{
    byteClass.fill(0);
    classes = 1;
    auto classOf = [this](unsigned char c) {
        if (byteClass[c] == 0)
            byteClass[c] = static_cast<std::uint16_t>(classes++);
        return byteClass[c];
    };
    for (int c = 0; c < 256; ++c)
        if (rootChild[static_cast<std::size_t>(c)] >= 0)
            classOf(static_cast<unsigned char>(c));
    for (const Node& node : nodes)
        for (const auto& [ch, child] : node.children)
            classOf(ch);
    step.assign(nodes.size() * classes, -1);
    terminal.assign(nodes.size(), 0);
    for (int c = 0; c < 256; ++c)
        if (rootChild[static_cast<std::size_t>(c)] >= 0)
            step[byteClass[static_cast<std::size_t>(c)]] = rootChild[static_cast<std::size_t>(c)];
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        for (const auto& [ch, child] : nodes[k].children)
            step[k * classes + byteClass[ch]] = child;
        terminal[k] = nodes[k].ends.empty() ? 0 : 1;
    }
}

void CVXXML::Trie::Insert(std::string_view key, int entry)
{
    int cur = 0;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const auto c = static_cast<unsigned char>(key[i]);
        int next = -1;
        if (cur == 0) {
            next = rootChild[c];
        } else {
            for (const auto& [ch, child] : nodes[static_cast<std::size_t>(cur)].children)
                if (ch == c) {
                    next = child;
                    break;
                }
        }
        if (next < 0) {
            next = static_cast<int>(nodes.size());
            nodes.push_back(Node{});
            if (cur == 0)
                rootChild[c] = next;
            else
                nodes[static_cast<std::size_t>(cur)].children.emplace_back(c, next);
        }
        cur = next;
    }
    nodes[static_cast<std::size_t>(cur)].ends.push_back(entry);
    Flatten();
}

// The entry earliest in the current order whose key is a prefix of s[0, n). With whole names (mode 0 or 1),
// a key that names an element counts only where the text's name ends with it (mode 0: unless the tag text
// ends with ">" itself).
int CVXXML::BestAlong(const Trie& trie, const char* s, std::size_t n, int mode) const
{
    int best = -1;
    std::uint64_t bestOrder = std::numeric_limits<std::uint64_t>::max();
    auto consider = [&](const Trie::Node& node, std::size_t depth) {
        const bool nameEnds = depth >= n || IsNameEnd(s[depth]);
        for (int e : node.ends) {
            const std::uint64_t o = m_order[static_cast<std::size_t>(e)];
            if (o >= bestOrder)
                continue;
            if (mode >= 0 && !nameEnds) {
                const std::string_view tag = m_tags[static_cast<std::size_t>(e)].text;
                if (NamesElement(tag) && (mode == 1 || tag.back() != '>'))
                    continue;
            }
            bestOrder = o;
            best = e;
        }
    };
    consider(trie.nodes[0], 0);
    std::size_t cur = 0;
    for (std::size_t i = 0; i < n;) {
        const std::size_t k = trie.byteClass[static_cast<unsigned char>(s[i])];
        if (k == 0)
            break;
        const int next = trie.step[cur * trie.classes + k];
        if (next < 0)
            break;
        cur = static_cast<std::size_t>(next);
        ++i;
        if (trie.terminal[cur])
            consider(trie.nodes[cur], i);
    }
    return best;
}

// ---------------------------------------------------------------------------------------------
// Table

CVXXML::CVXXML() : m_pNodeList(&m_ownList) {}

CVXXML::~CVXXML() { ClearTags(); }

void CVXXML::AddTag(std::string_view text, int type)
{
    if (text.empty())
        return;  // would match everywhere without moving the cursor
    std::lock_guard lock(m_tableMutex);
    const int entry = static_cast<int>(m_tags.size());
    m_tags.push_back({std::string(text), std::string(), type});
    m_order.push_back(++m_nextOrder);
    if (text[0] != '<')
        m_plain.Insert(text, entry);
    m_mode0.Insert(text.substr(1), entry);
    if (text.size() >= 3 && text != "//")
        m_mode1.Insert(text.substr(1, text.size() - 2), entry);
}

void CVXXML::ClearTags()
{
    std::lock_guard lock(m_tableMutex);
    m_tags.clear();
    m_order.clear();
    m_plain.Clear();
    m_mode0.Clear();
    m_mode1.Clear();
}

int CVXXML::FirstWithPrefixLocked(std::string_view name) const
{
    int best = -1;
    for (std::size_t i = 0; i < m_tags.size(); ++i) {
        const std::string& t = m_tags[i].text;
        if (t.size() >= name.size() && std::memcmp(t.data(), name.data(), name.size()) == 0 &&
            (best < 0 || m_order[i] < m_order[static_cast<std::size_t>(best)]))
            best = static_cast<int>(i);
    }
    return best;
}

int CVXXML::GetValue(std::string_view name, std::string& out) const
{
    std::lock_guard lock(m_tableMutex);
    const int best = FirstWithPrefixLocked(name);
    if (best < 0)
        return 0;
    out = TrimRightView(m_tags[static_cast<std::size_t>(best)].value);
    return 1;
}

int CVXXML::SetValue(std::string_view name, std::string_view value)
{
    std::lock_guard lock(m_tableMutex);
    const int best = FirstWithPrefixLocked(name);
    if (best < 0)
        return 0;
    m_tags[static_cast<std::size_t>(best)].value = value;
    return 1;
}

std::vector<CVXXMLTag> CVXXML::GetTags() const
{
    std::lock_guard lock(m_tableMutex);
    std::vector<std::size_t> idx(m_tags.size());
    std::iota(idx.begin(), idx.end(), std::size_t{0});
    std::sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) { return m_order[a] < m_order[b]; });
    std::vector<CVXXMLTag> out;
    out.reserve(idx.size());
    for (std::size_t i : idx)
        out.push_back(m_tags[i]);
    return out;
}

int CVXXML::ExtractQuotedValue(std::string_view text, std::string_view name, std::string& out)
{
    out.clear();
    if (name.empty())
        return -1;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t from = 0;
    for (;;) {
        const std::size_t pos = text.find(name, from);
        if (pos == std::string_view::npos)
            return -1;
        from = pos + 1;
        // Values of several tags appended one after the other meet at a closing quote.
        if (pos > 0 && !blank(text[pos - 1]) && text[pos - 1] != '"' && text[pos - 1] != '\'')
            continue;
        std::size_t q = pos + name.size();
        while (q < text.size() && blank(text[q]))
            ++q;
        if (q >= text.size() || text[q] != '=')
            continue;
        ++q;
        while (q < text.size() && blank(text[q]))
            ++q;
        if (q < text.size() && (text[q] == '"' || text[q] == '\'')) {
            const std::size_t q2 = text.find(text[q], q + 1);
            if (q2 != std::string_view::npos)
                out.assign(text.substr(q + 1, q2 - q - 1));
        }
        return static_cast<int>(pos);
    }
}

int CVXXML::GetAttributeValue(std::string_view tag, std::string_view name, std::string& out) const
{
    out.clear();
    std::string value;
    if (!GetValue(tag, value))
        return -1;
    const int pos = ExtractQuotedValue(value, name, out);
    return pos < 0 ? -2 : pos;
}

void CVXXML::SetNodeList(CVXXMLNodeList* list) { m_pNodeList = list ? list : &m_ownList; }

void CVXXML::MoveToEnd(int entry, std::string value)
{
    m_tags[static_cast<std::size_t>(entry)].value = std::move(value);
    m_order[static_cast<std::size_t>(entry)] = ++m_nextOrder;
}

// ---------------------------------------------------------------------------------------------
// Matching

int CVXXML::MatchTag(std::string_view text, int& matchLength, bool& closing, int mode) const
{
    std::lock_guard lock(m_tableMutex);
    const void* nul = std::memchr(text.data(), 0, text.size());
    const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()) : text.size();
    return MatchLocked(text.data(), n, matchLength, closing, mode);
}

int CVXXML::MatchLocked(const char* s, std::size_t n, int& matchLength, bool& closing, int mode) const
{
    closing = false;
    matchLength = 0;
    if (n == 0) {
        matchLength = 1;
        return -1;
    }
    int e;
    if (s[0] != '<') {
        if (m_wholeElements)
            return -1;  // read whole, text is text: keys belong to the server's pages
        e = BestAlong(m_plain, s, n);
        if (e >= 0)
            matchLength = static_cast<int>(m_tags[static_cast<std::size_t>(e)].text.size());
        return e;
    }
    std::size_t from = 1;
    if (n >= 2 && s[1] == '/') {
        closing = true;
        from = 2;
    }
    const int names = m_wholeElements ? mode : -1;
    if (mode == 0) {
        e = BestAlong(m_mode0, s + from, n - from, names);
        if (e >= 0)
            matchLength = static_cast<int>(m_tags[static_cast<std::size_t>(e)].text.size());
    } else {
        e = BestAlong(m_mode1, s + from, n - from, names);
        if (e >= 0)
            matchLength = static_cast<int>(m_tags[static_cast<std::size_t>(e)].text.size()) - 1;
    }
    return e;
}

long CVXXML::FindClosingTag(std::string_view text, std::string_view tag)
{
    // A closing tag is "</" + the tag text without its first character, and what is compared ends at
    // the first ">" (no "<" before it): only a text with exactly one ">", at its end, can ever match.
    if (tag.size() < 2)
        return -1;
    const std::string_view want = tag.substr(1);
    if (want.back() != '>' || want.find('>') != want.size() - 1 || want.find('<') != std::string_view::npos)
        return -1;
    const char* s = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i + 2 + want.size() <= n) {
        const void* hit = std::memchr(s + i, '<', n - i);
        if (!hit)
            return -1;
        i = static_cast<std::size_t>(static_cast<const char*>(hit) - s);
        if (i + 2 + want.size() > n)
            return -1;
        if (s[i + 1] == '/' && std::memcmp(s + i + 2, want.data(), want.size()) == 0)
            return static_cast<long>(i);
        ++i;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Parsing

int CVXXML::ParseDocument(std::string_view text)
{
    CVXXMLNodeList* list = m_pNodeList;
    std::lock_guard listLock(*list);
    list->RemoveAll();
    std::lock_guard tableLock(m_tableMutex);
    const void* nul = std::memchr(text.data(), 0, text.size());
    const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()) : text.size();
    return ParseLocked(text.data(), n);
}

int CVXXML::Parse(std::string_view text)
{
    CVXXMLNodeList* list = m_pNodeList;
    std::lock_guard listLock(*list);
    std::lock_guard tableLock(m_tableMutex);
    const void* nul = std::memchr(text.data(), 0, text.size());
    const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()) : text.size();
    return ParseLocked(text.data(), n);
}

namespace {

// Steps over a tag that no entry matches; the cursor is on its "<". Returns the new cursor (> p).
std::size_t SkipUnknownTag(const char* s, std::size_t n, std::size_t p)
{
    const bool closeTag = p + 1 < n && s[p + 1] == '/';
    std::size_t q = FindEither(s, p + 1, n, '>', '\n');
    // A tag that closes itself ("<x .../>") encloses nothing: the next ">" belongs to the following tag.
    if (q < n && s[q] == '>' && q > p + 1 && s[q - 1] == '/')
        return q + 1;
    if (q < n)
        ++q;
    while (q < n && IsBlank(s[q]))
        ++q;
    q = FindEither(s, q, n, '>', '\n');
    if (q < n && s[q] == '\n')
        return q;  // the line goes on to the token skipper
    if (q >= n)
        return n;
    q = std::min(n, q + (closeTag ? 2 : 1));
    while (q < n && IsBlank(s[q]))
        ++q;
    return FindChar(s, q, n, '<');
}

}  // namespace

void CVXXML::ElementEnds::Build(const char* s, std::size_t n)
{
    built = true;
    next = 0;
    starts.clear();
    ends.clear();
    if (n >= std::numeric_limits<std::uint32_t>::max())
        return;  // no ends known: unknown tags are stepped over alone
    auto nameAt = [s, n](std::size_t at) {
        std::size_t end = at;
        while (end < n && !IsNameEnd(s[end]) && s[end] != '<')
            ++end;
        return std::string_view(s + at, end - at);
    };
    // Open elements, innermost last: the index into `starts` and the open element of its name that it hides
    // (index + 1, 0 none); per name the innermost open element (index + 1).
    struct Open {
        std::uint32_t element, hides;
    };
    std::vector<Open> open;
    std::unordered_map<std::string_view, std::uint32_t> innermost;
    std::size_t tags = 0;
    for (std::size_t at = 0; (at = FindChar(s, at, n, '<')) < n; ++at)
        ++tags;
    starts.reserve(tags);
    ends.reserve(tags);
    std::size_t i = 0;
    while ((i = FindChar(s, i, n, '<')) < n) {
        const char next = i + 1 < n ? s[i + 1] : '\0';
        if (next == '!' || next == '?') {
            i = MarkupDeclarationEnd(s, n, i);
            continue;
        }
        const bool closing = next == '/';
        const std::size_t nameStart = i + (closing ? 2 : 1);
        if (nameStart >= n || !IsNameStart(s[nameStart])) {
            ++i;
            continue;
        }
        const std::string_view name = nameAt(nameStart);
        const std::size_t gt = closing ? FindChar(s, nameStart + name.size(), n, '>') : StartTagEnd(s, n, i);
        if (gt >= n)
            break;
        if (closing) {
            // The innermost open element of that name ends here, with every element opened inside it that was
            // never closed; a closing tag that matches no open element is stray.
            const auto it = innermost.find(name);
            if (it != innermost.end() && it->second != 0) {
                const std::uint32_t element = it->second - 1;
                for (;;) {
                    const Open top = open.back();
                    open.pop_back();
                    innermost[nameAt(starts[top.element] + 1)] = top.hides;
                    if (top.element == element)
                        break;
                }
                ends[element] = static_cast<std::uint32_t>(gt + 1);
            }
        } else if (s[gt - 1] != '/') {
            const auto index = static_cast<std::uint32_t>(starts.size());
            std::uint32_t& inner = innermost[name];
            open.push_back({index, inner});
            inner = index + 1;
            starts.push_back(static_cast<std::uint32_t>(i));
            ends.push_back(0);
        }
        i = gt + 1;
    }
}

std::size_t CVXXML::ElementEnds::EndOf(std::size_t start)
{
    // The parser asks in document order: walk on from the last answer (back to a search when it goes back).
    if (next > 0 && (next > starts.size() || starts[next - 1] >= start))
        next = static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), start) - starts.begin());
    while (next < starts.size() && starts[next] < start)
        ++next;
    if (next == starts.size() || starts[next] != start)
        return 0;
    return ends[next++];
}

std::size_t CVXXML::SkipElementLocked(const char* s, std::size_t n, std::size_t p)
{
    const char next = p + 1 < n ? s[p + 1] : '\0';
    if (next == '!' || next == '?')
        return MarkupDeclarationEnd(s, n, p);
    if (next == '/') {
        const std::size_t gt = FindChar(s, p + 2, n, '>');
        return gt < n ? gt + 1 : n;
    }
    if (!IsNameStart(next)) {
        // A "<" that starts no tag is text: the rest of the line goes with it.
        const std::size_t lf = FindChar(s, p, n, '\n');
        return lf < n ? lf + 1 : n;
    }
    const std::size_t gt = StartTagEnd(s, n, p);
    if (gt >= n)
        return n;
    if (s[gt - 1] == '/')
        return gt + 1;
    if (!m_elementEnds.built)
        m_elementEnds.Build(s, n);
    const std::size_t end = m_elementEnds.EndOf(p);
    return end ? end : gt + 1;
}

int CVXXML::ReadTagWithAttributesLocked(Scan& sc, int e, int type, bool closing)
{
    const std::size_t gt = closing ? FindChar(sc.s, sc.p, sc.n, '>') : StartTagEnd(sc.s, sc.n, sc.p);
    if (gt >= sc.n)
        return kParseUnterminated;
    const bool selfClosing = !closing && sc.s[gt - 1] == '/';
    sc.p = gt + 1;
    if (type != XMLTAG_CONTAINER || selfClosing)
        return kParseOk;  // a stepped-over tag, or a container that holds nothing
    const std::string_view tag = m_tags[static_cast<std::size_t>(e)].text;
    return closing ? CloseContainerLocked(tag) : OpenContainerLocked(tag);
}

// The text s[0, n) holds no NUL; the cursor never passes n.
int CVXXML::OpenContainerLocked(std::string_view tag)
{
    if (m_iStackTop + 1 >= kMaxOpenContainers)
        return kParseBadToken;
    const int node = m_pNodeList->AddNode(tag, TopContainer());
    m_stack[static_cast<std::size_t>(++m_iStackTop)] = node;
    return kParseOk;
}

int CVXXML::CloseContainerLocked(std::string_view tag)
{
    if (m_iStackTop < 0)
        return kParseBadToken;
    if (!m_wholeElements) {
        --m_iStackTop;  // the innermost, whatever its name
        return kParseOk;
    }
    // Read whole, an end tag closes the innermost open container of its name with every one opened inside it;
    // one that names no open container is stepped over.
    const std::string_view name = ElementName(tag);
    for (int i = m_iStackTop; i >= 0; --i) {
        const CVXXMLNode* node = m_pNodeList->GetNode(m_stack[static_cast<std::size_t>(i)]);
        if (node && ElementName(node->GetName()) == name) {
            m_iStackTop = i - 1;
            break;
        }
    }
    return kParseOk;
}

void CVXXML::ReadLineValueLocked(Scan& sc, int e, int ml, int type)
{
    const char* s = sc.s;
    const std::size_t n = sc.n;
    std::size_t q = sc.p + static_cast<std::size_t>(ml);
    if (type == XMLTAG_KEYVALUE) {
        while (q < n && s[q] != '\n' && IsBlank(s[q]))
            ++q;
        if (q < n && s[q] == '=')
            ++q;
        while (q < n && s[q] != '\n' && IsBlank(s[q]))
            ++q;
    }
    const std::size_t lf = FindChar(s, q, n, '\n');
    MoveToEnd(e, std::string(TrimRightView(std::string_view(s + q, lf - q))));
    sc.p = lf < n ? lf + 1 : n;
}

int CVXXML::ReadElementTextLocked(Scan& sc, int e, int ml, std::string_view tag, int type)
{
    const std::size_t n = sc.n;
    const std::size_t start = sc.p + static_cast<std::size_t>(ml);
    std::size_t end = 0;
    if (type != XMLTAG_CONTENT && m_iStackTop < 0) {
        // No container to take the text: read whole, the element is stepped over to its end tag.
        const std::size_t after =
            m_wholeElements && tag.back() == '>' ? FindEndTag(sc.s, start, n, ElementName(tag), end) : 0;
        sc.p = after ? after : FindChar(sc.s, sc.p + 1, n, '>');
        return kParseOk;
    }
    if (m_wholeElements && tag.back() == '>') {
        sc.p = FindEndTag(sc.s, start, n, ElementName(tag), end);
        if (sc.p == 0)
            return kParseUnterminated;
    } else {
        const long off = FindClosingTag(std::string_view(sc.s + start, n - start), tag);
        if (off < 0)
            return kParseUnterminated;
        end = start + static_cast<std::size_t>(off);
        sc.p = std::min(n, end + tag.size() + 1);
    }
    const std::string_view text(sc.s + start, end - start);
    if (type == XMLTAG_CONTENT)
        MoveToEnd(e, std::string(TrimRightView(text)));
    else
        m_pNodeList->SetElementText(TopContainer(), tag, text, type == XMLTAG_TEXT_APPEND);
    return kParseOk;
}

int CVXXML::ReadDeclarationLocked(Scan& sc, int e, int ml, std::string_view tag, int type)
{
    const std::size_t start = sc.p + static_cast<std::size_t>(ml);
    const bool pi = tag.size() >= 2 && tag[0] == '<' && tag[1] == '?';
    const std::size_t end = pi ? FindText(sc.s, start, sc.n, "?>") : FindChar(sc.s, start, sc.n, '>');
    if (end >= sc.n)
        return kParseUnterminated;
    std::string value(TrimBothView(std::string_view(sc.s + start, end - start)));
    sc.p = end + (pi ? 2 : 1);
    if (type == XMLTAG_DECLARATION) {
        CVXXMLTag copy{std::string(tag), std::move(value), XMLTAG_DECLARATION};
        m_tags.push_back(std::move(copy));
        m_order.push_back(++m_nextOrder);
        return kParseOk;
    }
    MoveToEnd(e, std::move(value));
    return OpenContainerLocked(tag);
}

int CVXXML::ReadAttributeLocked(Scan& sc, std::string_view tag, int type, bool mode1, int registered)
{
    const char* s = sc.s;
    const std::size_t n = sc.n;
    const std::size_t start = std::min(n, sc.p + tag.size());
    std::size_t valueEnd = n;
    std::size_t after = n;
    bool found = false;
    // Read whole, a ">" inside a quoted value does not end the tag.
    const std::size_t gt = m_wholeElements ? StartTagEnd(s, n, sc.p) : FindChar(s, start, n, '>');
    const bool selfClosed = gt < n && gt > 0 && s[gt - 1] == '/';
    if (m_wholeElements && selfClosed && mode1 && registered != XMLTAG_ATTRIBUTES &&
        registered != XMLTAG_ATTRIBUTES_TO_CLOSE) {
        // A known element closed in its own tag is empty, whatever attributes it carries.
        if (m_iStackTop >= 0)
            m_pNodeList->SetElementText(TopContainer(), tag, {}, registered == XMLTAG_TEXT_APPEND);
        sc.p = gt + 1;
        return kParseOk;
    }
    // Read whole, a self-closed tag ends there whatever its type.
    if ((type == XMLTAG_ATTRIBUTES || m_wholeElements) && selfClosed) {
        valueEnd = std::max(start, gt - 1);
        after = gt + 1;
        found = true;
    } else if (m_wholeElements) {
        if (const std::string_view name = tag.substr(1); name.find('>') == std::string_view::npos) {
            after = FindEndTag(s, start, n, name, valueEnd);
            found = after != 0;
        }
    } else {
        std::string marker = "</";
        marker.append(tag.substr(1));
        marker.push_back('>');
        const std::size_t at = FindText(s, start, n, marker);
        if (at < n) {
            valueEnd = at;
            after = at + marker.size();
            found = true;
        }
    }
    if (found) {
        if (m_iStackTop >= 0)
            m_pNodeList->SetAttribute(TopContainer(), tag,
                                      TrimBothView(std::string_view(s + start, valueEnd - start)), true);
        sc.p = after;
        return kParseOk;
    }
    if (!mode1 || registered == XMLTAG_ATTRIBUTES || registered == XMLTAG_ATTRIBUTES_TO_CLOSE ||
        (m_iStackTop < 0 && !m_wholeElements))
        return kParseUnterminated;
    // An element written with attributes: its text runs from the opening tag's ">" to its closing tag.
    const std::size_t open = m_wholeElements ? StartTagEnd(s, n, sc.p) : FindChar(s, sc.p, n, '>');
    if (open >= n)
        return kParseUnterminated;
    std::size_t end = 0;
    if (m_wholeElements) {
        after = FindEndTag(s, open + 1, n, ElementName(tag), end);
        if (m_iStackTop < 0) {
            // No container to take the text: the element is stepped over (its tag alone when it has no end).
            sc.p = after ? after : open + 1;
            return kParseOk;
        }
        if (after == 0)
            return kParseUnterminated;
    } else {
        const long off = FindClosingTag(std::string_view(s + open + 1, n - open - 1), tag);
        if (off < 0)
            return kParseUnterminated;
        end = open + 1 + static_cast<std::size_t>(off);
        after = std::min(n, end + tag.size() + 1);
    }
    m_pNodeList->SetElementText(TopContainer(), tag, std::string_view(s + open + 1, end - open - 1),
                                registered == XMLTAG_TEXT_APPEND);
    sc.p = after;
    return kParseOk;
}

int CVXXML::ReadTagLocked(Scan& sc, int e, int ml, int type, bool mode1)
{
    const auto entry = static_cast<std::size_t>(e);
    // The text stays valid until the table grows (a declaration copies it before appending).
    const std::string_view tag = m_tags[entry].text;
    switch (type) {
    case XMLTAG_LINE:
    case XMLTAG_KEYVALUE:
        ReadLineValueLocked(sc, e, ml, type);
        return kParseOk;
    case XMLTAG_CONTAINER:
        sc.p += static_cast<std::size_t>(ml);
        return OpenContainerLocked(tag);
    case XMLTAG_CONTENT:
    case XMLTAG_TEXT:
    case XMLTAG_TEXT_APPEND:
        return ReadElementTextLocked(sc, e, ml, tag, type);
    case XMLTAG_SKIP: {
        // Read whole, a comment, CDATA section, processing instruction or document type ends at its own end,
        // whatever ">" it holds.
        if (m_wholeElements && sc.n - sc.p >= 2 && sc.s[sc.p] == '<' &&
            (sc.s[sc.p + 1] == '!' || sc.s[sc.p + 1] == '?')) {
            bool ended = false;
            sc.p = MarkupDeclarationEnd(sc.s, sc.n, sc.p, &ended);
            return ended ? kParseOk : kParseUnterminated;
        }
        const std::size_t gt = FindChar(sc.s, sc.p, sc.n, '>');
        if (gt >= sc.n)
            return kParseUnterminated;
        sc.p = gt + 1;
        return kParseOk;
    }
    case XMLTAG_DECLARATION:
    case XMLTAG_DECL_CONTAINER:
        return ReadDeclarationLocked(sc, e, ml, tag, type);
    case XMLTAG_ATTRIBUTES:
    case XMLTAG_ATTRIBUTES_TO_CLOSE:
        return ReadAttributeLocked(sc, tag, type, mode1, m_tags[entry].type);
    default:  // XMLTAG_IGNORE and unknown types: step over the tag
        sc.p += static_cast<std::size_t>(ml);
        return kParseOk;
    }
}

int CVXXML::ParseLocked(const char* s, std::size_t n)
{
    m_iStackTop = -1;
    m_failedAtFirst = false;
    m_elementEnds.built = false;
    bool first = true;
    Scan sc{s, n, 0};
    std::size_t& p = sc.p;
    auto lineEnd = [&](std::size_t from) {
        const std::size_t lf = FindChar(s, from, n, '\n');
        return lf < n ? lf + 1 : n;
    };

    for (;;) {
        while (p < n && IsBlank(s[p]))
            ++p;

        int ml = 0;
        bool closing = false;
        int e = MatchLocked(s + p, n - p, ml, closing, 0);
        if (first && e < 0 && m_wholeElements && AtPrologueMarkup(s, n, p)) {
            // Read whole, the processing instructions, comments and document type of the prologue are stepped
            // over, whatever their target; the first token comes after them.
            bool ended = false;
            p = MarkupDeclarationEnd(s, n, p, &ended);
            if (!ended)
                return kParseUnterminated;
            continue;
        }
        if (first && e < 0) {
            m_failedAtFirst = true;
            return kParseBadToken;
        }
        first = false;

        bool mode1 = false;
        if (e < 0) {
            if (p >= n)
                return kParseOk;
            if (s[p] != '<') {
                // Read whole, text between elements is stepped over to the next tag; else with its line.
                p = m_wholeElements ? FindChar(s, p, n, '<') : lineEnd(p);
                continue;
            }
            e = MatchLocked(s + p, n - p, ml, closing, 1);
            if (e < 0) {
                p = m_wholeElements ? SkipElementLocked(s, n, p) : SkipUnknownTag(s, n, p);
                continue;
            }
            mode1 = true;
            const int registered = m_tags[static_cast<std::size_t>(e)].type;
            if (m_wholeElements && (registered == XMLTAG_CONTAINER || registered == XMLTAG_IGNORE)) {
                if (const int code = ReadTagWithAttributesLocked(sc, e, registered, closing); code != kParseOk)
                    return code;
                continue;
            }
        }

        const int type = mode1 ? XMLTAG_ATTRIBUTES : m_tags[static_cast<std::size_t>(e)].type;
        if (closing) {
            if (type == XMLTAG_CONTAINER || type == XMLTAG_DECL_CONTAINER) {
                if (const int code = CloseContainerLocked(m_tags[static_cast<std::size_t>(e)].text); code != kParseOk)
                    return code;
            }
            if (m_wholeElements) {
                const std::size_t gt = FindChar(s, p, n, '>');
                p = gt < n ? gt + 1 : n;
            } else {
                p = std::min(n, p + static_cast<std::size_t>(ml) + 1);
            }
            continue;
        }
        if (const int code = ReadTagLocked(sc, e, ml, type, mode1); code != kParseOk)
            return code;
    }
}

}  // namespace net
