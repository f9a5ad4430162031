/*
 * Turns the directory text into a list of heading and feed lines, from which both queries are
 * answered. Category names are the headings in order; a category's feeds are the feed lines
 * between its heading and the next. Nothing is cached, so each query parses the text again.
 */
#include "podcasts/Directory.h"

#include "core/TextHelpers.h"
#include "podcasts/FeedParse.h"

namespace podcasts {

std::vector<DirectoryLine> ReadDirectoryLines(std::string_view text)
{
    std::vector<DirectoryLine> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::string line;
        const int used = GetFirstTextLine(text.substr(pos), line, 300);
        // Stops when no bytes were consumed, since `pos` would not advance and the loop would
        // never end.
        if (used <= 0)
            break;
        pos += static_cast<std::size_t>(used);
        if (line.empty())
            continue;
        DirectoryLine l;
        if (StartsWithNoCase(line, "http:") || StartsWithNoCase(line, "https:")) {
            const std::size_t semi = line.find(';');
            l.text = line.substr(0, semi);
            if (semi != std::string::npos) {
                const std::size_t next = line.find(';', semi + 1);
                // Takes the field up to the next semicolon or the line's end, so "Explicit;x"
                // after the URL gives tag 1.
                const std::string tag = AsciiLower(
                    line.substr(semi + 1, next == std::string::npos ? std::string::npos : next - semi - 1));
                l.tag = tag == "explicit" ? 1 : tag == "clean" ? 2 : 0;
            }
        } else {
            l.heading = true;
            l.text = line;
        }
        out.push_back(std::move(l));
    }
    return out;
}

std::vector<std::string> DirectoryCategories(std::string_view text)
{
    std::vector<std::string> out;
    for (auto& l : ReadDirectoryLines(text))
        if (l.heading)
            out.push_back(std::move(l.text));
    return out;
}

std::vector<DirectoryFeed> DirectoryFeedsOf(std::string_view text, const std::string& category)
{
    std::vector<DirectoryFeed> out;
    bool inside = false;
    for (auto& l : ReadDirectoryLines(text)) {
        if (l.heading)
            inside = l.text == category;
        else if (inside)
            out.push_back({std::move(l.text), l.tag});
    }
    return out;
}

}  // namespace podcasts
