/*
 * Drives the XML and settings-page parser with literal documents and checks what comes out: a
 * result code, a flat list of nodes that name their parent by index, and a table of key values. A
 * parsing test fills a tag table with AddTag or RegisterSavesTags, calls ParseDocument, then reads
 * back through GetNodeList, GetValue or the helpers Value, Attr and Tree. Tag order is part of the
 * input, since an earlier entry wins when two match. Two dialects are covered: the default one for
 * server answers, and the one switched on with SetWholeElements before the parse for feeds. The
 * tests share no parser, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "net/VXXML.h"

using namespace net;

namespace {

// The main dialog's kind of table: wrappers, containers, item texts, settings keys.
void RegisterSavesTags(CVXXML& x)
{
    // Goes first, so the frame tags take the lowest table positions. The tests count on them for
    // the result wrapper, the save, folder and file containers and the double-slash line entry,
    // none of which is added below.
    AddAnswerFrameTags(x);
    for (const char* t : {"<name>", "<url>", "<description>", "<rating>", "<download_url>"})
        x.AddTag(t, XMLTAG_TEXT);
    // Keys carry no delimiter of their own. One matches at the start of a longer word too, as the
    // settings test shows with UPLOAD_URLupload-rest.
    for (const char* k : {"SAVES_URL", "UPLOAD_URL", "QUILLSTONES_BL_URL", "RESULT"})
        x.AddTag(k, XMLTAG_KEYVALUE);
}

// GetValue leaves its output alone on a miss, so the preset marker comes back for an unknown key,
// while a key that is present but blank gives an empty string. Returning only the string would
// hide that difference without the marker.
std::string Value(const CVXXML& x, const char* key)
{
    std::string v = "<unset>";
    x.GetValue(key, v);
    return v;
}

// Gives the marker both for a node index out of range and for an attribute the node lacks. A test
// that must tell the two apart has to check GetCount first.
std::string Attr(CVXXMLNodeList* list, int node, const char* name)
{
    std::string v = "<none>";
    // GetNode answers null for an index outside the list, so it has to be tested before the
    // attribute is read.
    const CVXXMLNode* n = list->GetNode(node);
    if (n)
        n->GetAttribute(name, v);
    return v;
}

// A name without its "<" and ">".
std::string Bare(std::string_view name)
{
    // The two ends are stripped independently because some registered names have no closing
    // bracket: the rss and enclosure entries lose just their first character.
    if (name.starts_with("<"))
        name.remove_prefix(1);
    if (name.ends_with(">"))
        name.remove_suffix(1);
    return std::string(name);
}

// The nodes under `parent` as text: each node's name, its attributes in brackets, its children in parentheses,
// as in "rss(channel[title=C](item[title=One]))".
std::string Tree(const CVXXMLNodeList& list, int parent = -1)
{
    // Recursive: every call scans the whole list and keeps the nodes whose parent is the index it
    // was given, so siblings appear in list order. The default parent of -1 selects the top level.
    std::string out;
    for (int i = 0; i < list.GetCount(); ++i) {
        const CVXXMLNode* node = list.GetNode(i);
        if (node->GetParent() != parent)
            continue;
        // The separator is written before every sibling but the first, and only after the parent
        // check, so nodes of other levels leave no stray commas.
        if (!out.empty())
            out += ",";
        out += Bare(node->GetName());
        // Attributes are joined with semicolons, since commas already separate sibling nodes. An
        // enclosure whose stored text is url="u1" therefore prints as enclosure=url="u1".
        std::string attrs;
        for (const auto& a : node->Attributes())
            attrs += (attrs.empty() ? "" : ";") + Bare(a.name) + "=" + a.value;
        if (!node->Attributes().empty())
            out += "[" + attrs + "]";
        // The index of this node becomes the parent for the next level. A leaf yields an empty
        // string and gets no parentheses, so a container that held only text prints as its bare
        // name.
        if (const std::string children = Tree(list, i); !children.empty())
            out += "(" + children + ")";
    }
    return out;
}

}  // namespace

TEST(VXXML, WorkedExampleBuildsOneNodeWithDecodedAttributes)
{
    // The result wrapper is expected to leave no node, which is why the save element gets index 0
    // and parent -1 although it is nested in the text.
    CVXXML x;
    RegisterSavesTags(x);
    const std::string doc =
        "<result>\n<save>\n<name>Example &amp; Co</name>\n<rating>4</rating>\n</save>\n</result>\n";
    ASSERT_EQ(x.ParseDocument(doc), kParseOk);
    CVXXMLNodeList* list = x.GetNodeList();
    // ASSERT rather than EXPECT: it leaves the test on a wrong count, so the GetNode(0) calls
    // below cannot dereference null.
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetNode(0)->GetName(), "<save>");
    EXPECT_EQ(list->GetNode(0)->GetParent(), -1);
    EXPECT_EQ(Attr(list, 0, "<name>"), "Example & Co");
    EXPECT_EQ(Attr(list, 0, "<rating>"), "4");
    EXPECT_EQ(list->GetNode(1), nullptr);
    EXPECT_EQ(list->GetNode(-1), nullptr);
}

TEST(VXXML, NestedContainersAndTreeWalk)
{
    CVXXML x;
    RegisterSavesTags(x);
    const std::string doc =
        "<result>\n<folder>\n<name>F</name>\n<save>\n<name>A</name>\n</save>\n<save>\n<name>B</name>\n"
        "</save>\n</folder>\n<file>\n</file>\n</result>\n";
    ASSERT_EQ(x.ParseDocument(doc), kParseOk);
    CVXXMLNodeList* list = x.GetNodeList();
    // Nodes are numbered in document order as their start tags are met: folder 0, the two saves 1
    // and 2, file 3.
    ASSERT_EQ(list->GetCount(), 4);
    EXPECT_EQ(list->FindNode(-1, "<folder>", 0), 0);
    EXPECT_EQ(list->FindNode(-1, "<file>", 0), 3);
    // The last argument counts matches among the children of the given parent, but the result is
    // an index into the whole list: match 0 under the folder is node 1, match 1 is node 2, and
    // match 2 does not exist.
    EXPECT_EQ(list->FindNode(0, "<save>", 0), 1);
    EXPECT_EQ(list->FindNode(0, "<save>", 1), 2);
    EXPECT_EQ(list->FindNode(0, "<save>", 2), -1);
    EXPECT_EQ(list->FindNode(0, "<SAVE>", 0), -1);
    EXPECT_EQ(Attr(list, 2, "<name>"), "B");
    // The chain from the head links all nodes in list order whatever their depth, so it counts 4
    // here although only two nodes are at the top level.
    EXPECT_EQ(list->GetHead()->GetChainCount(), 4);
    EXPECT_EQ(list->GetHead()->GetChainNode(2), list->GetNode(2));
    EXPECT_EQ(list->GetHead()->GetChainNode(4), nullptr);
    EXPECT_EQ(list->GetHead()->GetChainLast(), list->GetNode(3));
}

TEST(VXXML, ParseResultsForBadAndUnterminatedDocuments)
{
    struct Case {
        const char* name;
        std::string doc;
        int result;
        int nodes;
    };
    // A bad result does not discard what was read before it. In the row with one close too many,
    // the save is opened and closed, then the folder end tag finds nothing open: kParseBadToken,
    // with one node kept. Reaching the end with a container open is accepted, but a text element
    // without its own end tag gives kParseUnterminated. Input without a first token counts as a
    // bad token, not as an empty success.
    const std::vector<Case> cases = {
        {"html page", "<html>\n<body>hi</body>\n</html>\n", kParseBadToken, 0},
        {"empty", "", kParseBadToken, 0},
        {"blank lines only", "\n \r\n\t\n", kParseBadToken, 0},
        {"plain text first", "hello world\n<save>\n", kParseBadToken, 0},
        {"stray container close", "<result>\n</save>\n", kParseBadToken, 0},
        {"close too many", "<save>\n</save>\n</folder>\n", kParseBadToken, 1},
        {"text without closing", "<save>\n<name>abc\n", kParseUnterminated, 1},
        {"closing of other tag", "<save>\n<name>abc</url>\n", kParseUnterminated, 1},
        {"ok after comment", "// comment\n<save>\n</save>\n", kParseOk, 1},
        {"unclosed container is fine", "<save>\n<name>x</name>\n", kParseOk, 1},
        {"result wrapper only", "<result></result>\n", kParseOk, 0},
        {"no final line feed", "<save><name>x</name>", kParseOk, 1},
    };
    for (const auto& c : cases) {
        CVXXML x;
        RegisterSavesTags(x);
        EXPECT_EQ(x.ParseDocument(c.doc), c.result) << c.name;
        EXPECT_EQ(x.GetNodeList()->GetCount(), c.nodes) << c.name;
    }
}

TEST(VXXML, UnterminatedForEveryEndSeekingType)
{
    struct Case {
        const char* tag;
        int type;
        const char* doc;
    };
    // Each document contains the start its type needs but not its end. A lone closing bracket is
    // not enough in the last two rows, nor for the declaration, which waits for a question mark
    // and bracket together.
    const Case cases[] = {
        {"<c>", XMLTAG_CONTENT, "<c>value\n"},
        {"<!", XMLTAG_SKIP, "<! no end\n"},
        {"<?pi", XMLTAG_DECLARATION, "<?pi a=1 >\n"},
        {"<d", XMLTAG_DECL_CONTAINER, "<d abc\n"},
        {"<g", XMLTAG_ATTRIBUTES_TO_CLOSE, "<save>\n<g a=\"1\">x\n"},
        {"<i", XMLTAG_ATTRIBUTES, "<save>\n<i a=\"1\">x\n"},
    };
    for (const auto& c : cases) {
        CVXXML x;
        // Opened by the two attribute rows, so that those elements stand inside a container.
        x.AddTag("<save>", XMLTAG_CONTAINER);
        x.AddTag(c.tag, c.type);
        EXPECT_EQ(x.ParseDocument(c.doc), kParseUnterminated) << c.tag;
    }
}

TEST(VXXML, SettingsLinesAndKeyValueRules)
{
    CVXXML x;
    RegisterSavesTags(x);
    const std::string page =
        "// settings\n"
        "SAVES_URL = http://h/saves?\r\n"
        "UPLOAD_URLupload-rest \t\n"
        "QUILLSTONES_BL_URL=\xC3\xA9t\xC3\xA9\n"
        "RESULT\n"
        "UNKNOWN_KEY=1\n";
    // Succeeds despite the unknown key on the last line: an unregistered line is fatal as the
    // first token of a document, but is passed over once a registered one has been read.
    ASSERT_EQ(x.ParseDocument(page), kParseOk);
    EXPECT_EQ(Value(x, "SAVES_URL"), "http://h/saves?");     // CR trimmed
    EXPECT_EQ(Value(x, "UPLOAD_URL"), "upload-rest");        // key matches a longer word
    EXPECT_EQ(Value(x, "QUILLSTONES_BL_URL"), "t\xC3\xA9");  // leading bytes >= 0x80 are blanks
    EXPECT_EQ(Value(x, "RESULT"), "");                       // empty value takes no next line
    EXPECT_EQ(Value(x, "//"), " settings");                  // a line value keeps its leading blank
    EXPECT_EQ(Value(x, "NOPE"), "<unset>");                  // miss leaves out untouched

    // Values persist across answers; a key the next page does not name keeps its value.
    ASSERT_EQ(x.ParseDocument("RESULT=1\n"), kParseOk);
    EXPECT_EQ(Value(x, "RESULT"), "1");
    EXPECT_EQ(Value(x, "SAVES_URL"), "http://h/saves?");
}

TEST(VXXML, TrailingWhiteSpaceIsAsciiOnly)
{
    CVXXML x;
    // Trimming differs at the two ends of a value. Here the blank, vertical tab, form feed and
    // carriage return go, but the final bytes C3 A9 stay, whereas the settings test loses the same
    // two bytes at the start of a value.
    x.AddTag("K", XMLTAG_KEYVALUE);
    ASSERT_EQ(x.ParseDocument("K=caf\xC3\xA9 \x0B\x0C\r\n"), kParseOk);
    EXPECT_EQ(Value(x, "K"), "caf\xC3\xA9");
}

TEST(VXXML, ValuedEntriesMoveToTheEndAndChangeTheTieBreak)
{
    // "AB" is registered first and wins "ABx"; once valued it moves behind "A", which then wins.
    CVXXML x;
    // Traced: ABx matches AB, which takes "x" and moves to the end, leaving the order A, AB. ABy
    // then matches A, which takes "By" and moves to the end in turn, so the final order is AB, A.
    x.AddTag("AB", XMLTAG_KEYVALUE);
    x.AddTag("A", XMLTAG_LINE);
    ASSERT_EQ(x.ParseDocument("ABx\nABy\n"), kParseOk);
    const auto tags = x.GetTags();
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].text, "AB");
    EXPECT_EQ(tags[0].value, "x");
    EXPECT_EQ(tags[1].text, "A");
    EXPECT_EQ(tags[1].value, "By");  // matched "A": the rest of the line
    // GetValue takes the first entry in the current order that begins with the name.
    EXPECT_EQ(Value(x, "A"), "x");
    EXPECT_EQ(Value(x, ""), "x");
}

TEST(VXXML, RssDeclarationContainerAndQuotedAttribute)
{
    CVXXML x;
    // The stylesheet, rss, guid and image names are registered without a closing bracket, so that
    // attributes may follow them. The title entry has one, yet the item's title with a lang
    // attribute must still be found.
    x.AddTag("<?xml-stylesheet", XMLTAG_DECLARATION);
    x.AddTag("<rss", XMLTAG_DECL_CONTAINER);
    x.AddTag("<item>", XMLTAG_CONTAINER);
    x.AddTag("<title>", XMLTAG_TEXT);
    x.AddTag("<guid", XMLTAG_ATTRIBUTES_TO_CLOSE);
    x.AddTag("<itunes:image", XMLTAG_ATTRIBUTES);
    x.AddTag("<category>", XMLTAG_TEXT_APPEND);
    const std::string feed =
        "<?xml-stylesheet href=\"a.xsl\" ?>\n"
        "<rss version=\"2.0\">\n"
        "<title>Feed</title>\n"
        "<item>\n"
        "<title lang=\"en\">Ep &amp;lt;1&gt;</title>\n"
        "<guid isPermaLink=\"false\">g-1</guid>\n"
        "<itunes:image href=\"http://h/i.png\"/>\n"
        "<category>a</category><category>b</category>\n"
        "</item>\n"
        "</rss>\n";
    // The second round uses the same parser to show what a parse resets and what it keeps: the
    // node list is rebuilt and still holds two nodes, while the table has gained another
    // declaration entry.
    for (int round = 1; round <= 2; ++round) {
        ASSERT_EQ(x.ParseDocument(feed), kParseOk);
        std::string v;
        EXPECT_EQ(x.GetAttributeValue("<rss", "version", v), 0);
        EXPECT_EQ(v, "2.0");
        // The negative codes differ: -2 means the entry exists but has no such attribute, -1 means
        // that no entry has that name.
        EXPECT_EQ(x.GetAttributeValue("<rss", "encoding", v), -2);
        EXPECT_EQ(x.GetAttributeValue("<nope", "version", v), -1);
        // Each declaration appends a copy; the registered entry keeps its empty value.
        EXPECT_EQ(Value(x, "<?xml-stylesheet"), "");
        // Value cannot see the appended copies, because it stops at the registered entry ahead of
        // them. They have to be counted by walking the table: one after the first round, two after
        // the second.
        int copies = 0;
        for (const auto& t : x.GetTags())
            if (t.text == "<?xml-stylesheet" && t.value == "href=\"a.xsl\"")
                ++copies;
        EXPECT_EQ(copies, round);
    }
    CVXXMLNodeList* list = x.GetNodeList();
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->GetNode(1)->GetParent(), 0);
    EXPECT_EQ(Attr(list, 0, "<title>"), "Feed");
    EXPECT_EQ(Attr(list, 1, "<title>"), "Ep <1>");  // element with attributes: its text, decoded once
    // This type stores the raw text between the tag name and the end tag, so the value includes
    // the bracket that ends the start tag as well as the content. The image entry below stops
    // before the slash of its self-closing tag.
    EXPECT_EQ(Attr(list, 1, "<guid"), "isPermaLink=\"false\">g-1");
    EXPECT_EQ(Attr(list, 1, "<itunes:image"), "href=\"http://h/i.png\"");
    // The second category is appended to the first without a separator: "a" and then "b" give
    // "ab".
    EXPECT_EQ(Attr(list, 1, "<category>"), "ab");
    std::string href;
    EXPECT_EQ(CVXXMLNode::ExtractQuotedValue(Attr(list, 1, "<itunes:image"), "href", href), 0);
    EXPECT_EQ(href, "http://h/i.png");
}

TEST(VXXML, SkipRulesForUnknownAndIgnoredText)
{
    CVXXML x;
    // These two entries must stay in this order. Both match the document type line, and the
    // shorter one wins only because it was registered first; swapped, the line entry would take a
    // value and the check below would fail.
    x.AddTag("<!", XMLTAG_SKIP);
    x.AddTag("<!DOCTYPE", XMLTAG_LINE);
    RegisterSavesTags(x);
    const std::string doc =
        "<!DOCTYPE html>\n"
        "<result>\n"
        "<save>\n"
        "<unknown>skipped</unknown>\n"
        "<name>kept</name>\n"
        "</save>\n"
        "<save>junk <name>lost</name>\n"
        "<url>u</url>\n"
        "</save>\n"
        "<name>outside</name> <url>also lost</url>\n"
        "</result>\n";
    ASSERT_EQ(x.ParseDocument(doc), kParseOk);
    EXPECT_EQ(Value(x, "<!DOCTYPE"), "");  // "<!" registered first wins
    CVXXMLNodeList* list = x.GetNodeList();
    // The unknown element costs only its own line, so the name after it is kept. In the second
    // save the word "junk" takes the rest of its line with it, including the name element, while
    // the url on the next line is read. The name and url outside both saves add no node.
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(Attr(list, 0, "<name>"), "kept");
    EXPECT_EQ(Attr(list, 1, "<name>"), "<none>");
    EXPECT_EQ(Attr(list, 1, "<url>"), "u");
}

// A self-closing unknown tag is stepped over alone: the tag or key after it is read, wherever it stands.
TEST(VXXML, SelfClosingUnknownTagHidesNothing)
{
    CVXXML x;
    RegisterSavesTags(x);
    // The neighbours vary on purpose. The url follows a self-closing tag on the same line, the
    // x:wide tag spans two lines, and x:last stands between the root's end and a settings key. The
    // x:el element is not self-closing, so it is skipped with its content.
    const std::string doc =
        "<result>\n"
        "<x:link href=\"http://h/self\" rel=\"self\"/>\n"
        "<save>\n"
        "<x:empty/>\n"
        "<name>first</name>\n"
        "<x:pay href=\"a\" /><url>u</url>\n"
        "<x:el a=\"1\">text</x:el>\n"
        "<description>d</description>\n"
        "<x:wide a=\"1\"\n"
        "   b=\"2\"/>\n"
        "<rating>5</rating>\n"
        "</save>\n"
        "<x:gap/>\n"
        "<save>\n"
        "<name>second</name>\n"
        "</save>\n"
        "</result>\n"
        "<x:last/>\n"
        "RESULT = 3\n";
    ASSERT_EQ(x.ParseDocument(doc), kParseOk);
    CVXXMLNodeList* list = x.GetNodeList();
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(Attr(list, 0, "<name>"), "first");
    EXPECT_EQ(Attr(list, 0, "<url>"), "u");
    EXPECT_EQ(Attr(list, 0, "<description>"), "d");
    EXPECT_EQ(Attr(list, 0, "<rating>"), "5");
    EXPECT_EQ(Attr(list, 1, "<name>"), "second");
    EXPECT_EQ(Value(x, "RESULT"), "3");
}

// Read whole (feeds), an element ends at its end tag whatever white space stands before the ">", not at an end
// tag inside a CDATA section or a comment, and a self-closed known tag is an empty element. Every case is
// followed by a "<name>" element that must still be read.
TEST(VXXML, WholeElementsEndWhereXmlSays)
{
    struct Case {
        const char* doc;
        const char* attr;
        const char* value;
    };
    // Text types give the element's real text: CDATA is unwrapped, comments are dropped, and
    // entities are decoded outside CDATA only. Attribute types keep raw text instead, so the CDATA
    // markers survive in the last row, and that value begins with the bracket because the
    // registered guid name does not include it. For a self-closed guid the slash and the line feed
    // before it are dropped.
    const Case cases[] = {
        {"<title>a</title\n>", "<title>", "a"},
        {"<title>a</title \t\r\n >", "<title>", "a"},
        {"<title><![CDATA[a</title>b]]></title>", "<title>", "a</title>b"},
        {"<title>a<!-- </title> -->b</title>", "<title>", "ab"},
        {"<title>x &amp; <![CDATA[&amp;]]>z</title >", "<title>", "x & &amp;z"},
        {"<title lang=\"en\">t</title\n>", "<title>", "t"},
        {"<title lang=\"en\"><![CDATA[</title>]]></title>", "<title>", "</title>"},
        {"<title/>", "<title>", ""},
        {"<title />", "<title>", ""},
        {"<title lang=\"en\"/>", "<title>", ""},
        {"<category>a</category ><category><![CDATA[</category>]]></category>", "<category>", "a</category>"},
        {"<enclosure url=\"u\"></enclosure\n>", "<enclosure", "url=\"u\">"},
        {"<guid/>", "<guid", ""},
        {"<guid a=\"1\"\n/>", "<guid", "a=\"1\""},
        {"<guid a=\"1\">g</guid >", "<guid", "a=\"1\">g"},
        {"<guid><![CDATA[x</guid>]]></guid>", "<guid", "><![CDATA[x</guid>]]>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doc);
        CVXXML x;
        RegisterSavesTags(x);
        x.AddTag("<title>", XMLTAG_TEXT);
        x.AddTag("<category>", XMLTAG_TEXT_APPEND);
        x.AddTag("<enclosure", XMLTAG_ATTRIBUTES);
        x.AddTag("<guid", XMLTAG_ATTRIBUTES_TO_CLOSE);
        x.AddTag("<!", XMLTAG_SKIP);
        x.SetWholeElements(true);
        // SetAttribute stores decoded text, so the mode has to be chosen before the parse fills
        // the list.
        x.GetNodeList()->SetEntityMode(EntityMode::FeedUtf8);
        // The name and the empty save after the tested element catch an end found too early or too
        // late: either the name would be missing or the node count would not be 2.
        const std::string doc = std::string("<save>\n") + c.doc + "\n<name>after</name>\n</save>\n<save>\n</save>\n";
        EXPECT_EQ(x.ParseDocument(doc), kParseOk);
        CVXXMLNodeList* list = x.GetNodeList();
        EXPECT_EQ(list->GetCount(), 2);
        EXPECT_EQ(Attr(list, 0, c.attr), c.value);
        EXPECT_EQ(Attr(list, 0, "<name>"), "after");
    }
    // The server dialect still ends an element only at its exact end tag.
    CVXXML server;
    RegisterSavesTags(server);
    EXPECT_EQ(server.ParseDocument("<save>\n<name>a</name >\n</save>\n"), kParseUnterminated);
}

// Read whole, the declaration in any white space XML allows and every processing instruction and comment before
// or after the root are stepped over, whatever their target, with or without "<!" registered; a processing
// instruction ends at its first "?>". The server dialect still wants a registered first token.
TEST(VXXML, WholeElementsStepOverEveryPrologue)
{
    struct Case {
        const char* name;
        std::string prologue, epilogue;
        // Rows that leave this out expect success, so only the failing prologues name a result.
        int result = kParseOk;
    };
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::vector<Case> cases = {
        {"declaration", decl, ""},
        {"two blanks in the declaration", "<?xml  version=\"1.0\" encoding=\"UTF-8\"?>\n", ""},
        {"line feed and tabs in the declaration", "<?xml\n\tversion=\"1.0\"\tencoding=\"UTF-8\"\n?>\n", ""},
        {"CR LF and blanks around its =",
         "<?xml version = \"1.0\"\r\n encoding =\t'UTF-8' standalone= \"yes\" ?>\r\n", "\r\n"},
        {"byte-order mark, then two blanks", "\xEF\xBB\xBF<?xml  version=\"1.0\"?>", ""},
        {"declaration, then a model", decl + "<?xml-model href=\"x.rng\"?>\n", ""},
        {"instruction first", "<?foo bar?>\n", ""},
        {"instruction without data", "<?foo?>", ""},
        {"several, comments between", decl + "<?a?>\n<!-- c -->\r\n<?b x=\"1\"?><!--d--><?c\n  y='2'\n?>\n", ""},
        {"'>' and '<' inside quoted values", "<?x-page a=\"1 > 0\" b='<save>'?>\n<?xml-stylesheet href=\"a>b\"?>",
         ""},
        {"after the root", decl, "<?foo after?>\n<!-- end -->\r\n<?bar?>"},
        {"document type, root on its line", decl + "<!DOCTYPE result [<!ENTITY a \"b\">]>", ""},
        {"subset over lines, ']>' on the root's line", "<!DOCTYPE result [\n<!ENTITY a \"b\">\n<!-- ]> -->\n]>", ""},
        {"a subset without its end: to the first '>'", "<!DOCTYPE result [<!ENTITY a \"b\">\n", ""},
        {"instruction without its end", "<?foo bar\n", "", kParseUnterminated},
        {"comment without its end", "<!-- c\n", "", kParseUnterminated},
        {"'?>' inside a quoted value ends it", "<?foo a=\"?>\"?>\n", "", kParseBadToken},
    };
    const std::string root = "<result>\n<save>\n<name>a</name>\n</save>\n<save><name>b</name></save>\n</result>\n";
    // Each row runs with and without the skip entry, so stepping over comments and document types
    // cannot come to depend on a table entry.
    for (const bool skipRegistered : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (skipRegistered ? " (\"<!\" registered)" : ""));
            CVXXML x;
            RegisterSavesTags(x);
            // Registered with exactly one blank. The rows with two blanks, tabs or a line feed do
            // not match this text and pass only if the declaration is recognised by its structure.
            x.AddTag("<?xml version", XMLTAG_DECLARATION);
            x.AddTag("<?xml-stylesheet", XMLTAG_SKIP);
            if (skipRegistered)
                x.AddTag("<!", XMLTAG_SKIP);
            x.SetWholeElements(true);
            EXPECT_EQ(x.ParseDocument(c.prologue + root + c.epilogue), c.result);
            CVXXMLNodeList* list = x.GetNodeList();
            if (c.result == kParseOk) {
                EXPECT_EQ(list->GetCount(), 2);
                EXPECT_EQ(Attr(list, 0, "<name>"), "a");
                EXPECT_EQ(Attr(list, 1, "<name>"), "b");
            } else {
                // The failing rows stop ahead of the root, so no node has been made. With the
                // question mark and bracket inside quotes, for example, the instruction ends there
                // and the leftover quote becomes the first token.
                EXPECT_EQ(list->GetCount(), 0);
            }
        }
    }
    for (const char* first : {"<?foo bar?>\n", "<?xml  version=\"1.0\"?>\n"}) {
        SCOPED_TRACE(first);
        CVXXML server;
        RegisterSavesTags(server);
        EXPECT_EQ(server.ParseDocument(first + root), kParseBadToken);
        // The result code alone does not tell where a parse failed, since a surplus end tag late
        // in a document gives kParseBadToken as well.
        EXPECT_TRUE(server.FailedAtFirstToken());
    }
}

// Read whole, a document type ends at the ">" after its internal subset and outside its quoted literals, wherever
// the root starts; text where a container's children stand is stepped over to the next tag, a container that
// holds only text is empty, and an end tag closes the container it names.
TEST(VXXML, WholeElementsReadDocumentTypesAndTextAsXml)
{
    const std::string decl = "<?xml version=\"1.0\"?>\n";
    // The channel and rss elements are left open here. The loop appends their end tags to every
    // case, so the document strings stop after the last item.
    const std::string root = "<rss version=\"2.0\"><channel><title>C</title><item><title>One</title></item>";
    const std::string rss1 = "rss(channel[title=C](item[title=One]))";
    struct Case {
        const char* name;
        std::string doc, tree;
    };
    // In the row where an end tag closes what it names, the item's end tag also closes the image
    // still open inside it, so the next item lands under the channel and not under the image. In
    // the last row the rss end tag empties the stack: the two titles have no node to go to, and
    // the second rss starts a new top-level tree.
    const Case cases[] = {
        {"document type with a subset, root on its line", decl + "<!DOCTYPE rss [<!ENTITY a \"b\">]>" + root, rss1},
        {"subset over several lines, ']>' and the root on one line",
         decl + "<!DOCTYPE rss [\n<!ENTITY a \"b\">\n<!ENTITY c 'd'>\n]>" + root, rss1},
        {"'>' in a quoted system id", decl + "<!DOCTYPE rss SYSTEM \"http://x/a>b.dtd\">" + root, rss1},
        {"']>' in a literal, a comment and an instruction of the subset",
         "<!DOCTYPE rss PUBLIC \"-//X//EN\" 'http://x/b.dtd' [<!ENTITY c \"]>\"><!-- ]> --><?pi ]>?>]>" + root, rss1},
        {"image text on its line in each item",
         "<rss version=\"2.0\">\n<channel>\n<item>\n<title>One</title>\n<image>http://h/1.jpg</image>\n"
         "<enclosure url=\"u1\"/>\n</item>\n<item>\n<image>http://h/2.jpg</image>\n<title>Two</title>\n</item>\n",
         "rss(channel(item[title=One;enclosure=url=\"u1\"](image),item[title=Two](image)))"},
        {"image text in the channel before the items",
         "<rss version=\"2.0\"><channel><image>http://h/c.jpg</image><item><title>One</title></item>",
         "rss(channel(image,item[title=One]))"},
        {"text between an item's elements",
         "<rss version=\"2.0\"><channel><item><title>One</title> - <enclosure url=\"u1\"/></item>"
         "<item><title>Two</title></item>",
         "rss(channel(item[title=One;enclosure=url=\"u1\"],item[title=Two]))"},
        {"text only, of every container kind, and text before the root's children",
         "<rss version=\"2.0\">v<channel>c <item>only text</item><image>// not a key</image><item>&amp; x<title>Two"
         "</title></item>",
         "rss(channel(item,image,item[title=Two]))"},
        {"an end tag closes the container it names and those inside it",
         "<rss version=\"2.0\"><channel><item><image><title>One</title></item><item><title>Two</title></item>",
         "rss(channel(item(image[title=One]),item[title=Two]))"},
        {"an end tag that names no open container is stepped over",
         "<rss version=\"2.0\"><channel><item></image><title>One</title></item><item></x:a></item>",
         "rss(channel(item[title=One],item))"},
        {"elements outside every container, on the root's line",
         "<rss version=\"2.0\"></rss><title>a</title> <title b=\"1\">c</title> <rss version=\"2.0\"><channel><item>"
         "<title>One</title></item>",
         "rss,rss(channel(item[title=One]))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CVXXML x;
        x.AddTag("<!", XMLTAG_SKIP);
        x.AddTag("<rss", XMLTAG_DECL_CONTAINER);
        x.AddTag("<enclosure", XMLTAG_ATTRIBUTES);
        for (const char* t : {"<channel>", "<image>", "<item>"})
            x.AddTag(t, XMLTAG_CONTAINER);
        x.AddTag("<title>", XMLTAG_TEXT);
        AddAnswerFrameTags(x);  // "//" among them: in a feed it is text
        x.SetWholeElements(true);
        EXPECT_EQ(x.ParseDocument(c.doc + "\n</channel>\n</rss>\n"), kParseOk);
        EXPECT_EQ(Tree(*x.GetNodeList()), c.tree);
    }
    // The server dialect keeps its rules: an end tag closes the innermost container whatever it names, and text
    // goes with the rest of its line.
    CVXXML server;
    RegisterSavesTags(server);
    // Traced: the folder end tag closes the inner save, so the folder stays open and the next save
    // becomes its second child. The name after "junk" is lost with its line.
    ASSERT_EQ(server.ParseDocument("<folder>\n<save>\n</folder>\n<save>junk <name>lost</name>\n</save>\n"), kParseOk);
    EXPECT_EQ(Tree(*server.GetNodeList()), "folder(save,save)");
    CVXXML whole;
    RegisterSavesTags(whole);
    whole.SetWholeElements(true);
    // With the same document, apart from the name's text, the folder end tag now closes both the
    // save and the folder. The next save is therefore at the top level, and its name is read
    // although text stands before it.
    ASSERT_EQ(whole.ParseDocument("<folder>\n<save>\n</folder>\n<save>junk <name>kept</name>\n</save>\n"), kParseOk);
    EXPECT_EQ(Tree(*whole.GetNodeList()), "folder(save),save[name=kept]");
}

TEST(VXXML, ContentTagsFillTheTableUndecoded)
{
    CVXXML x;
    x.AddTag("<result>", XMLTAG_IGNORE);
    x.AddTag("<CHAR_A>", XMLTAG_CONTENT);
    x.AddTag("<CHAR_B>", XMLTAG_CONTENT);
    // Values of this type go to the key table instead of a node, which is why no container is
    // registered. The blank after 12 is trimmed like that of a settings value, while the entity is
    // stored as written.
    ASSERT_EQ(x.ParseDocument("<result>\n<CHAR_A>12 </CHAR_A>\n<CHAR_B>&amp;</CHAR_B>\n</result>\n"), kParseOk);
    EXPECT_EQ(Value(x, "<CHAR_A>"), "12");
    EXPECT_EQ(Value(x, "<CHAR_B>"), "&amp;");
}

TEST(VXXML, AttributesSetReplaceAndAppend)
{
    CVXXMLNodeList list;
    // With no node at that index nothing is stored and -1 is returned. AddNode returns the index
    // that later calls have to use.
    EXPECT_EQ(list.SetAttribute(0, "a", "1", false), -1);
    ASSERT_EQ(list.AddNode("<n>", -1), 0);
    list.SetAttribute(0, "a", "1", false);
    list.SetAttribute(0, "b", "2", false);
    list.SetAttribute(0, "a", "3", false);    // replaced and moved to the end
    list.SetAttribute(0, "b", "&lt;", true);  // appended, decoded, moved to the end
    const auto& attrs = list.GetNode(0)->Attributes();
    // Order after each call: a; a, b; b, a; a, b. Both updates reuse the existing name, so there
    // are still two attributes, and "2" followed by the decoded bracket gives the final value of
    // b.
    ASSERT_EQ(attrs.size(), 2u);
    EXPECT_EQ(attrs[0].name, "a");
    EXPECT_EQ(attrs[0].value, "3");
    EXPECT_EQ(attrs[1].name, "b");
    EXPECT_EQ(attrs[1].value, "2<");
    EXPECT_EQ(list.GetNode(0)->FindAttribute("c"), -1);
    list.RemoveAll();
    EXPECT_EQ(list.GetCount(), 0);
    // An emptied list has no head, so code that walks the chain must test for null first.
    EXPECT_EQ(list.GetHead(), nullptr);
}

TEST(VXXML, DecodeEntitiesByteRules)
{
    // Named letters become single Latin-1 bytes, so a string that already holds UTF-8 ends up
    // mixed, as in the row with two accented letters. An ampersand freed by decoding may start
    // another entity, but not a second ampersand: "&amp;lt;" becomes a bracket while "&amp;amp;"
    // stops at "&amp;". Numeric references, unknown names and names without their semicolon stay
    // as they are, except for the apostrophe, which is also accepted with a comma.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"no entities", "no entities"},
        {"&amp;lt;", "<"},
        {"&amp;amp;", "&amp;"},
        {"&ccedil;&Ccedil;", "\xE7\xC7"},
        {"&copy; &#65; &unknown;", "&copy; &#65; &unknown;"},
        {"&apos,&apos;&lt;&gt;&quot;&nbsp;", "''<>\" "},
        {"&frac34;&yuml;&AElig;&raquo;&szlig;", "\xBE\xFF\xC6\xBB\xDF"},
        {"caf\xC3\xA9 &eacute;", "caf\xC3\xA9 \xE9"},
        {"&&lt;&", "&<&"},
        {"&eacute", "&eacute"},
    };
    for (const auto& [in, want] : cases) {
        // DecodeEntities edits its argument in place, so it works on a copy and the input remains
        // available for the failure message.
        std::string s = in;
        DecodeEntities(s);
        EXPECT_EQ(s, want) << in;
    }
}

TEST(VXXML, StripTagsSpacing)
{
    // A run of tags turns into one blank, and only when text comes before it: leading tags vanish,
    // a trailing one leaves a blank at the end, and input made of tags alone becomes empty. A
    // bracket that is never closed is kept as text.
    const std::pair<std::string, std::string> cases[] = {
        {"<p>Hello</b><i>world</i>", "Hello world "},
        {"plain", "plain"},
        {"a<b", "a<b"},
        {"a<b>c<d", "a c<d"},
        {"x<br/><br/>y", "x y"},
        {"<a><b>", ""},
    };
    for (const auto& [in, want] : cases) {
        std::string s = in;
        StripTags(s);
        EXPECT_EQ(s, want) << in;
    }
}

TEST(VXXML, FindClosingTagAndMatchTag)
{
    EXPECT_EQ(CVXXML::FindClosingTag("abc</name>", "<name>"), 3);
    // The end tag must match in full. The longer word at offset 3 is passed over, and the result
    // is the offset of the real end tag: 3 plus the 8 characters of the first one.
    EXPECT_EQ(CVXXML::FindClosingTag("abc</names></name>", "<name>"), 11);
    EXPECT_EQ(CVXXML::FindClosingTag("abc</name", "<name>"), -1);
    EXPECT_EQ(CVXXML::FindClosingTag("abc</guid>", "<guid"), -1);  // no ">" in the tag text
    EXPECT_EQ(CVXXML::FindClosingTag("</", "<"), -1);

    CVXXML x;
    x.AddTag("<name>", XMLTAG_TEXT);
    x.AddTag("//", XMLTAG_LINE);
    x.AddTag("<guid", XMLTAG_ATTRIBUTES);
    int len = 0;
    bool closing = false;
    // The return value is the table index in registration order. An end tag gives the same index
    // as its start tag, and only the closing flag tells them apart.
    EXPECT_EQ(x.MatchTag("<name>x", len, closing, 0), 0);
    EXPECT_EQ(len, 6);
    EXPECT_FALSE(closing);
    EXPECT_EQ(x.MatchTag("</name>", len, closing, 0), 0);
    EXPECT_TRUE(closing);
    // With 0 as the last argument a tag registered with its bracket must match literally. With 1
    // it may carry attributes, and the reported length then covers only the 5 characters before
    // them.
    EXPECT_EQ(x.MatchTag("<name a=1>", len, closing, 0), -1);
    EXPECT_EQ(x.MatchTag("<name a=1>", len, closing, 1), 0);
    EXPECT_EQ(len, 5);
    EXPECT_EQ(x.MatchTag("<guid x>", len, closing, 0), 2);
    EXPECT_EQ(x.MatchTag("// c", len, closing, 0), 1);
    EXPECT_EQ(len, 2);
    EXPECT_EQ(x.MatchTag("", len, closing, 0), -1);
    // The length is set to 1 even when nothing matches, so only the return value says whether
    // there was a match.
    EXPECT_EQ(len, 1);
}

TEST(VXXML, StackBoundEndsTheParseAndKeepsEarlierNodes)
{
    CVXXML x;
    x.AddTag("<save>", XMLTAG_CONTAINER);
    std::string ok, deep;
    // Fills the stack exactly to its limit without closing anything, which is still a valid
    // document. One further start tag is refused and adds no node.
    for (int i = 0; i < kMaxOpenContainers; ++i)
        ok += "<save>\n";
    deep = ok + "<save>\n";
    EXPECT_EQ(x.ParseDocument(ok), kParseOk);
    EXPECT_EQ(x.GetNodeList()->GetCount(), kMaxOpenContainers);
    EXPECT_EQ(x.ParseDocument(deep), kParseBadToken);
    // The same count as after the first parse: the list was rebuilt rather than extended, and the
    // nodes read before the failure are kept.
    EXPECT_EQ(x.GetNodeList()->GetCount(), kMaxOpenContainers);
    EXPECT_EQ(x.GetNodeList()->GetNode(254)->GetParent(), 253);
}

TEST(VXXML, ExternalNodeListIsFilledInstead)
{
    CVXXML x;
    RegisterSavesTags(x);
    CVXXMLNodeList mine;
    x.SetNodeList(&mine);
    ASSERT_EQ(x.ParseDocument("<save>\n<name>n</name>\n</save>\n"), kParseOk);
    EXPECT_EQ(mine.GetCount(), 1);
    // Null switches back to the parser's own list, which is still empty because the first parse
    // went to the other one. It also detaches the local list, which is destroyed before the
    // parser, as locals go in reverse order.
    x.SetNodeList(nullptr);
    EXPECT_EQ(x.GetNodeList()->GetCount(), 0);
    ASSERT_EQ(x.ParseDocument("<save>\n</save>\n<save>\n</save>\n"), kParseOk);
    EXPECT_EQ(x.GetNodeList()->GetCount(), 2);
    EXPECT_EQ(mine.GetCount(), 1);
}

TEST(VXXML, ExtractQuotedValue)
{
    std::string out = "x";
    EXPECT_EQ(CVXXML::ExtractQuotedValue("a version=\"2.0\" b", "version", out), 2);
    EXPECT_EQ(out, "2.0");
    // An opening quote without a closing one still returns the position of the name, with an empty
    // output. A result of 0 or more therefore means that the name was found, not that it had a
    // value.
    EXPECT_EQ(CVXXML::ExtractQuotedValue("version=\"2.0", "version", out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(CVXXML::ExtractQuotedValue("abc", "version", out), -1);
}

// Every truncation and random corruption of a real answer ends with a defined result and in bounds.
TEST(VXXML, TruncatedAndBinaryInputGiveDefinedResults)
{
    const std::string doc =
        "<?xml-stylesheet a ?>\n<rss version=\"2\">\n<result>\n<save>\n"
        "<name>N &amp; &eacute;</name>\n<guid a=\"b\">g</guid>\n<x:y/>\n"
        "<title t=\"1\">T</title>\n<!-- c -->\n</save>\n</result>\nRESULT = 7\n";
    auto make = [] {
        auto x = std::make_unique<CVXXML>();
        RegisterSavesTags(*x);
        x->AddTag("<?xml-stylesheet", XMLTAG_DECLARATION);
        x->AddTag("<rss", XMLTAG_DECL_CONTAINER);
        x->AddTag("<guid", XMLTAG_ATTRIBUTES_TO_CLOSE);
        x->AddTag("<x:y", XMLTAG_ATTRIBUTES);
        x->AddTag("<title>", XMLTAG_TEXT_APPEND);
        x->AddTag("<!--", XMLTAG_SKIP);
        return x;
    };
    // One parser takes all the damaged documents in turn, so each parse also starts from the table
    // that the earlier ones left behind.
    auto x = make();
    ASSERT_EQ(x->ParseDocument(doc), kParseOk);
    EXPECT_EQ(Value(*x, "RESULT"), "7");
    for (std::size_t cut = 0; cut <= doc.size(); ++cut) {
        // Copying the prefix keeps the rest of the document from lying directly behind the cut,
        // where a read past the end would find plausible text.
        const std::string part = doc.substr(0, cut);
        const int r = x->ParseDocument(std::string_view(part.data(), part.size()));
        EXPECT_TRUE(r == kParseOk || r == kParseBadToken || r == kParseUnterminated) << cut;
    }
    // The fixed seed makes every run corrupt the same bytes, so a failing round can be repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        std::string s = doc;
        // One to eight bytes are overwritten. The same position may be drawn twice, and the new
        // byte may equal the old one.
        const int flips = 1 + static_cast<int>(rng() % 8);
        for (int f = 0; f < flips; ++f)
            s[rng() % s.size()] = static_cast<char>(rng() & 0xFF);
        const int r = x->ParseDocument(s);
        EXPECT_TRUE(r == kParseOk || r == kParseBadToken || r == kParseUnterminated);
    }
    // A NUL ends the document.
    const std::string withNul = std::string("<save>\n", 7) + std::string(1, '\0') + "<save>\n";
    EXPECT_EQ(x->ParseDocument(withNul), kParseOk);
    EXPECT_EQ(x->GetNodeList()->GetCount(), 1);
}

// Readers walk under the list lock while another thread parses into the same object.
TEST(VXXML, ReadersUnderTheLockSeeWholeAnswers)
{
    CVXXML x;
    RegisterSavesTags(x);
    std::string doc = "<result>\n";
    for (int i = 0; i < 50; ++i)
        doc += "<save>\n<name>n</name>\n</save>\n";
    doc += "</result>\n";
    std::atomic<bool> stop{false};
    // The thread captures the parser, the document and the flag by reference, so it has to be
    // joined before any of them goes out of scope.
    std::thread parser([&] {
        while (!stop)
            x.ParseDocument(doc);
    });
    for (int i = 0; i < 200; ++i) {
        CVXXMLNodeList* list = x.GetNodeList();
        // Held for one round only: node pointers and the count are used under it, and its release
        // lets the parser thread replace the list before the next round.
        std::lock_guard lock(*list);
        const int n = list->GetCount();
        // Zero is legal because the first parse may not have finished yet. EXPECT is used instead
        // of ASSERT since an early return would destroy a thread that can still be joined, which
        // terminates the program.
        EXPECT_TRUE(n == 0 || n == 50) << n;
        std::string v;
        for (int k = 0; k < n; ++k)
            EXPECT_EQ(list->GetNode(k)->GetAttribute("<name>", v), 1);
        // Reads the key table with the list lock still held, while the other thread may be
        // parsing, so a conflict between the two shows up here.
        x.GetValue("RESULT", v);
    }
    // Has to come before the join, because the parser thread loops until it sees the flag.
    stop = true;
    parser.join();
}
