#pragma once
// The podcast directory text: 8-bit lines (CR, LF or CR LF; leading blanks and '!' removed, at most 300
// bytes). A line whose first five bytes, ASCII lower-cased, are "http:" (or "https:") is a feed line
// "URL[;tag[;...]]" (tag "explicit" 1, "clean" 2, else 0); any other line is a category heading, kept and
// compared as exact bytes. Feed lines before the first heading belong to no category. Plain C++.
#include <string>
#include <string_view>
#include <vector>

namespace podcasts {

struct DirectoryLine {
    bool heading = false;
    std::string text;  // heading: the whole line; feed line: the URL
    int tag = 0;
};

// The lines of a directory text of `size` bytes (not terminated).
std::vector<DirectoryLine> ReadDirectoryLines(std::string_view text);
std::vector<std::string> DirectoryCategories(std::string_view text);

struct DirectoryFeed {
    std::string url;
    int tag = 0;
};
// The feed lines inside every section headed exactly `category`.
std::vector<DirectoryFeed> DirectoryFeedsOf(std::string_view text, const std::string& category);

}  // namespace podcasts
