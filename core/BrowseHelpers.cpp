/*
 * Rewrites file dialog filters from the bar-separated form into Qt's, and tidies the path a save
 * dialog returns. ConvertFileFilter cuts the text into description and pattern pairs with Split,
 * cleans each with TrimSpaces and joins the pairs that have patterns.
 */
#include "core/BrowseHelpers.h"

#include <cstdint>
#include <vector>

namespace {

// Gives one part more than there are separators, so an empty text yields one empty part. The parts
// point into the caller's text and must not outlive it.
std::vector<std::string_view> Split(std::string_view text, char sep)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t pos = text.find(sep, start);
        parts.push_back(text.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
        if (pos == std::string_view::npos)
            return parts;
        start = pos + 1;
    }
}

std::string_view TrimSpaces(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

}  // namespace

std::string ConvertFileFilter(std::string_view filter)
{
    // Everything after the "||" that ends the list is ignored.
    const std::size_t end = filter.find("||");
    if (end != std::string_view::npos)
        filter = filter.substr(0, end);
    const std::vector<std::string_view> fields = Split(filter, '|');
    std::string out;
    // Takes the fields in pairs; a last description without patterns is dropped.
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
        std::string_view desc = TrimSpaces(fields[i]);
        if (desc.ends_with(')')) {
            const std::size_t open = desc.rfind('(');
            if (open != std::string_view::npos)
                desc = TrimSpaces(desc.substr(0, open));
        }
        std::string patterns;
        for (std::string_view p : Split(fields[i + 1], ';')) {
            p = TrimSpaces(p);
            if (p.empty())
                continue;
            if (!patterns.empty())
                patterns += ' ';
            patterns += p == "*.*" ? std::string_view("*") : p;
        }
        if (patterns.empty())
            continue;
        if (!out.empty())
            out += ";;";
        out += desc;
        out += desc.empty() ? "(" : " (";
        out += patterns;
        out += ')';
    }
    return out.empty() ? "All Files (*)" : out;
}

void TrimSaveExtension(std::string& path)
{
    if (path.empty())
        return;
    // "/a/b.*" is scanned back to the dot at index 4 and becomes "/a/b", while "/a/b.txt" stays,
    // because a 't' follows its dot.
    std::size_t i = path.size() - 1;
    while (i > 0 && path[i] != '.' && static_cast<int8_t>(path[i]) >= ' ')
        --i;
    if (path[i] != '.')
        return;
    if (i + 1 == path.size() || path[i + 1] == '*')
        path.resize(i);
}
