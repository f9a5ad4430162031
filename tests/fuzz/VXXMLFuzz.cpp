// libFuzzer target for the markup parser. Input: a count byte (its low three bits the number of extra tags,
// bit 3 whole-element reading), that many extra tags (type byte, length byte, text), then the document. The
// parser must end with 0, -1 or -2 and stay in bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "net/VXXML.h"

using namespace net;

namespace {

void RegisterStandard(CVXXML& x)
{
    AddAnswerFrameTags(x);
    x.AddTag("<name>", XMLTAG_TEXT);
    x.AddTag("<url>", XMLTAG_TEXT);
    x.AddTag("RESULT", XMLTAG_KEYVALUE);
    x.AddTag("SAVES_URL", XMLTAG_KEYVALUE);
    x.AddTag("<CHAR_A>", XMLTAG_CONTENT);
    x.AddTag("<?xml-stylesheet", XMLTAG_DECLARATION);
    x.AddTag("<rss", XMLTAG_DECL_CONTAINER);
    x.AddTag("<item>", XMLTAG_CONTAINER);
    x.AddTag("<title>", XMLTAG_TEXT_APPEND);
    x.AddTag("<guid", XMLTAG_ATTRIBUTES_TO_CLOSE);
    x.AddTag("<enclosure", XMLTAG_ATTRIBUTES);
    x.AddTag("<!", XMLTAG_SKIP);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view in(reinterpret_cast<const char*>(data), size);
    CVXXML x;
    RegisterStandard(x);
    if (!in.empty()) {
        int extra = static_cast<unsigned char>(in[0]) % 8;
        x.SetWholeElements((static_cast<unsigned char>(in[0]) & 8) != 0);
        in.remove_prefix(1);
        while (extra-- > 0 && in.size() >= 2) {
            const int type = static_cast<unsigned char>(in[0]) % 13;  // 12: not a valid type
            const std::size_t len = static_cast<unsigned char>(in[1]) % 16;
            in.remove_prefix(2);
            const std::size_t take = len < in.size() ? len : in.size();
            x.AddTag(in.substr(0, take), type);
            in.remove_prefix(take);
        }
    }
    // Own copy without a terminator: every scan must stop at the size.
    char* doc = static_cast<char*>(std::malloc(in.size() ? in.size() : 1));
    if (!in.empty())
        std::memcpy(doc, in.data(), in.size());
    const std::string_view text(doc, in.size());
    for (int round = 0; round < 2; ++round) {
        const int r = x.ParseDocument(text);
        if (r != kParseOk && r != kParseBadToken && r != kParseUnterminated)
            std::abort();
    }
    CVXXMLNodeList* list = x.GetNodeList();
    std::string v;
    for (int i = 0; i < list->GetCount(); ++i) {
        const CVXXMLNode* n = list->GetNode(i);
        if (n->GetParent() >= i)
            std::abort();
        for (const auto& a : n->Attributes())
            CVXXMLNode::ExtractQuotedValue(a.value, "href", v);
    }
    x.GetValue("RESULT", v);
    x.GetAttributeValue("<rss", "version", v);
    std::string s(text);
    DecodeEntities(s);
    StripTags(s);
    std::free(doc);
    return 0;
}
