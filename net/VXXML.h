#pragma once
// The server's markup dialect: a tag-driven parser that knows only the tags and keys its owner
// registered. Values land in the tag table (which keeps them across parses), containers and their child
// texts land in a node list with named attributes. Reads settings pages, XML answers and RSS feeds.
//
// Locks: the node list has its own mutex (readers hold it around a walk; the parser holds it while it
// empties and refills the list). The tag table has another one. Order: node list first, then table.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace net {

// How character references are decoded. Server answers keep the dialect's byte results; feed
// documents also decode numeric references, into UTF-8 when the document is valid UTF-8, else into
// one Latin-1 byte (references above 0xFF stay literal).
enum class EntityMode { Server, FeedUtf8, FeedLatin1 };

// Tag types.
enum : int {
    XMLTAG_TEXT = 0,                 // element text -> attribute of the innermost container
    XMLTAG_LINE = 1,                 // rest of the line -> value
    XMLTAG_KEYVALUE = 2,             // key [blanks] [=] [blanks] rest of line -> value
    XMLTAG_CONTAINER = 3,            // opens a node
    XMLTAG_IGNORE = 4,               // tag stepped over, content parsed
    XMLTAG_CONTENT = 5,              // element text -> value
    XMLTAG_DECLARATION = 6,          // text inside the tag -> value of a new copy of the entry
    XMLTAG_DECL_CONTAINER = 7,       // text inside the tag -> value, and a node is opened
    XMLTAG_ATTRIBUTES = 8,           // text after the tag name up to "/>" or the closing tag -> attribute
    XMLTAG_ATTRIBUTES_TO_CLOSE = 9,  // as 8, always up to the closing tag
    XMLTAG_TEXT_APPEND = 10,         // as 0, appended to an existing attribute
    XMLTAG_SKIP = 11,                // up to and including the next ">"
};

// Parse results.
inline constexpr int kParseOk = 0;
inline constexpr int kParseBadToken = -1;      // first token unknown, stray container close, too deep
inline constexpr int kParseUnterminated = -2;  // an element or declaration has no end

// Open containers at most; one more ends the parse with -1.
inline constexpr int kMaxOpenContainers = 255;

struct CVXXMLTag {
    std::string text;
    std::string value;
    int type = 0;
};

struct CVXXMLAttribute {
    std::string name;
    std::string value;
};

class CVXXMLNode {
public:
    CVXXMLNode(std::string name, int parent) : m_name(std::move(name)), m_parent(parent) {}

    const std::string& GetName() const { return m_name; }
    int GetParent() const { return m_parent; }
    CVXXMLNode* GetNext() const { return m_pNext; }

    // 1 and `out` = the value of the attribute named exactly `name`; 0 (out untouched) when absent.
    int GetAttribute(std::string_view name, std::string& out) const;
    int FindAttribute(std::string_view name) const;
    const std::vector<CVXXMLAttribute>& Attributes() const { return m_attrs; }

    // Walks along the chain from this node.
    int GetChainCount() const;
    CVXXMLNode* GetChainNode(int n);
    CVXXMLNode* GetChainLast();

    // Same as CVXXML::ExtractQuotedValue.
    static int ExtractQuotedValue(std::string_view text, std::string_view name, std::string& out);

private:
    friend class CVXXMLNodeList;
    std::vector<CVXXMLAttribute> m_attrs;
    std::string m_name;
    int m_parent;
    CVXXMLNode* m_pNext = nullptr;
};

// Nodes in creation order; a node's index is its position. Lookups and appends are O(1).
// Readers hold Lock/Unlock (or a std::lock_guard on the list) around a walk.
class CVXXMLNodeList {
public:
    CVXXMLNodeList() = default;
    CVXXMLNodeList(const CVXXMLNodeList&) = delete;
    CVXXMLNodeList& operator=(const CVXXMLNodeList&) = delete;

    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }
    void lock() { Lock(); }
    void unlock() { Unlock(); }

    int GetCount() const { return static_cast<int>(m_nodes.size()); }
    CVXXMLNode* GetNode(int index) const;
    CVXXMLNode* GetNodeAt(int index) const { return GetNode(index); }
    CVXXMLNode* GetHead() const { return m_nodes.empty() ? nullptr : m_nodes.front().get(); }
    int FindNode(int parent, std::string_view name, int occurrence) const;
    int AddNode(std::string_view name, int parent);
    // Value passes through DecodeEntities. -1 when no node has that index, else 0.
    int SetAttribute(int node, std::string_view name, std::string_view value, bool append);
    // Element text: as SetAttribute; in the feed modes "<![CDATA[" ... "]]>" sections are unwrapped
    // and kept verbatim (no decoding inside them).
    int SetElementText(int node, std::string_view name, std::string_view value, bool append);
    void RemoveAll();
    void SetEntityMode(EntityMode mode) { m_entityMode = mode; }
    EntityMode GetEntityMode() const { return m_entityMode; }

private:
    int StoreAttribute(int index, std::string_view name, std::string decoded, bool append);
    EntityMode m_entityMode = EntityMode::Server;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<CVXXMLNode>> m_nodes;
};

class CVXXML {
public:
    CVXXML();
    virtual ~CVXXML();
    CVXXML(const CVXXML&) = delete;
    CVXXML& operator=(const CVXXML&) = delete;

    // Appends {text, "", type}; registration order is the match order. An empty text is ignored.
    void AddTag(std::string_view text, int type);
    void ClearTags();
    // First entry (current order) whose text begins with `name`: out = value with trailing ASCII white
    // space removed, result 1. Not found: 0, `out` unchanged.
    int GetValue(std::string_view name, std::string& out) const;
    // Sets the value of the first entry whose text begins with `name` (clearing RESULT before a
    // command); 0 when there is none.
    int SetValue(std::string_view name, std::string_view value);
    // -1 tag not found, -2 name not in its value, else the position of `name` in the value.
    int GetAttributeValue(std::string_view tag, std::string_view name, std::string& out) const;
    // `name` counts only as an attribute name (at the start, after a blank or after a closing quote, then blanks and "="); the
    // value runs to the matching quote, single or double. Result: the position of the name, or -1 when
    // no such attribute is there; `out` empty when its value has no closing quote.
    static int ExtractQuotedValue(std::string_view text, std::string_view name, std::string& out);
    // The table in its current order (copies of type-6 entries included).
    std::vector<CVXXMLTag> GetTags() const;

    // Empties the node list, then parses. The document ends at its first NUL or at its size.
    int ParseDocument(std::string_view text);
    // Parses without emptying the node list first.
    int Parse(std::string_view text);

    // Index of the matching entry or -1; `text` ends at its size.
    int MatchTag(std::string_view text, int& matchLength, bool& closing, int mode) const;
    // Offset of the closing tag of `tag` in `text`, or -1.
    static long FindClosingTag(std::string_view text, std::string_view tag);

    // Documents written by others (feeds) are read element by element when this is on: an element the table
    // does not know is stepped over whole with all it encloses, however it is written (over several lines,
    // with CDATA, with ">" in a quoted attribute, nested to any depth); an unknown tag that is never closed
    // is stepped over alone. A registered name counts only as a whole name, a known container or stepped-over
    // tag is that tag whatever attributes it carries, and comments are stepped over whole. A known element ends at
    // its end tag with or without white space before the ">" (not at one inside a CDATA section or a comment),
    // and written self-closed it is empty. Text between elements is stepped over to the next tag (a container
    // that holds only text is empty) and never matches a key, an end tag closes the open container it names with
    // those opened inside it (one that names none is stepped over), and a document type ends after its internal
    // subset. Off (the server dialect): an unknown tag and text are stepped over by the line rules, an end tag
    // closes the innermost container and names match by prefix.
    void SetWholeElements(bool on) { m_wholeElements = on; }
    // After a parse that gave kParseBadToken: true when its first token was unknown (the text is no document
    // of this table), false when it broke off further on (containers too deep, a stray closing tag).
    bool FailedAtFirstToken() const { return m_failedAtFirst; }

    // Parsing fills `list` from now on; null selects the own list again. The caller keeps it alive.
    void SetNodeList(CVXXMLNodeList* list);
    CVXXMLNodeList* GetNodeList() const { return m_pNodeList; }

private:
    struct Trie {
        struct Node {
            std::vector<std::pair<unsigned char, int>> children;
            std::vector<int> ends;  // table entries whose compared text ends here
        };
        Trie();
        void Insert(std::string_view key, int entry);
        void Clear();
        std::vector<Node> nodes;
        std::array<int, 256> rootChild;
        // The same as one flat table for matching, made again after every change: each byte's class (0: in no
        // key), the child of each node by class (-1: none), and the nodes where keys end.
        void Flatten();
        std::array<std::uint16_t, 256> byteClass{};
        std::size_t classes = 1;
        std::vector<int> step;
        std::vector<std::uint8_t> terminal;
    };

    // Index of the first entry (current order) whose text begins with `name`, or -1.
    int FirstWithPrefixLocked(std::string_view name) const;
    int MatchLocked(const char* s, std::size_t n, int& matchLength, bool& closing, int mode) const;
    // `mode`: -1 any prefix; 0 or 1 with whole names (element names must end where the text's name ends).
    int BestAlong(const Trie& trie, const char* s, std::size_t n, int mode = -1) const;
    int ParseLocked(const char* s, std::size_t n);
    // The text being parsed and the position reached.
    struct Scan {
        const char* s;
        std::size_t n;
        std::size_t p;
    };
    // One opening tag matched at sc.p (table entry e, ml characters long, read as `type`); moves sc.p past
    // what it read. kParseOk to go on, else the parse's result.
    int ReadTagLocked(Scan& sc, int e, int ml, int type, bool mode1);
    void ReadLineValueLocked(Scan& sc, int e, int ml, int type);
    int ReadElementTextLocked(Scan& sc, int e, int ml, std::string_view tag, int type);
    int ReadDeclarationLocked(Scan& sc, int e, int ml, std::string_view tag, int type);
    int ReadAttributeLocked(Scan& sc, std::string_view tag, int type, bool mode1, int registered);
    int OpenContainerLocked(std::string_view tag);
    // The end tag of the container registered as `tag`: kParseBadToken when none is open.
    int CloseContainerLocked(std::string_view tag);
    // Whole-element reading: a known tag written with attributes (entry e, registered `type`) at sc.p.
    int ReadTagWithAttributesLocked(Scan& sc, int e, int type, bool closing);
    // Whole-element reading: steps over the unknown tag at s[p] ("<") and what it encloses; the new cursor.
    std::size_t SkipElementLocked(const char* s, std::size_t n, std::size_t p);
    int TopContainer() const { return m_iStackTop >= 0 ? m_stack[static_cast<std::size_t>(m_iStackTop)] : -1; }
    void MoveToEnd(int entry, std::string value);

    mutable std::mutex m_tableMutex;
    std::vector<CVXXMLTag> m_tags;
    std::vector<std::uint64_t> m_order;  // current order: ascending
    std::uint64_t m_nextOrder = 0;
    Trie m_plain;  // whole tag text, for text that does not start with "<"
    Trie m_mode0;  // tag text without its first character
    Trie m_mode1;  // tag text without its first and last character (non-empty, not "//")

    CVXXMLNodeList m_ownList;
    CVXXMLNodeList* m_pNodeList;
    std::array<int, kMaxOpenContainers> m_stack{};
    int m_iStackTop = -1;
    bool m_wholeElements = false;
    bool m_failedAtFirst = false;
    // Whole-element reading: where each element of the text being parsed that has an end tag ends (one past
    // its end tag), by the position of its "<"; made on the first unknown element of a parse.
    struct ElementEnds {
        bool built = false;
        std::vector<std::uint32_t> starts;  // ascending
        std::vector<std::uint32_t> ends;    // 0: never closed
        std::size_t next = 0;               // where EndOf looks first
        void Build(const char* s, std::size_t n);
        // One past the end tag of the element whose "<" is at `start`; 0 when it has none.
        std::size_t EndOf(std::size_t start);
    };
    ElementEnds m_elementEnds;
};

// The server answers' frame: "<result>" and "<RESULT>" stepped over, "<folder>", "<save>" and "<file>"
// containers, "//" comment lines.
void AddAnswerFrameTags(CVXXML& x);

// Replaces character entities in place ("&amp;" first, then the basic five, then 82 Latin-1 names as
// single ISO 8859-1 bytes). Numeric references and other names stay.
void DecodeEntities(std::string& text);
void DecodeEntities(std::string& text, EntityMode mode);
// Removes every <...>; a run of adjacent tags becomes one space, a tag at the start none.
void StripTags(std::string& text);
// Removes trailing ASCII white space (space, TAB, LF, VT, FF, CR).
void TrimRightAscii(std::string& text);

}  // namespace net
