// Temporaries a killed run left behind: found by the exact pattern their writer names them with
// (CreateTempAt) and removed only when no writer holds them, so a write still going on keeps its file.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// The letters and digits after a temporary's prefix.
inline constexpr std::size_t kTempLetters = 6;

// How one writer names its temporaries.
struct TempPattern {
    std::string_view prefix;
    std::string_view suffix;
};

// True when `name` is "<prefix>" + six letters or digits + "<suffix>", the way CreateTempAt names a temporary.
bool IsTempName(std::string_view name, std::string_view prefix, std::string_view suffix = {});
// True when `name` is a temporary of one of the patterns.
bool IsTempName(std::string_view name, std::span<const TempPattern> patterns);

// RemoveStaleTempsAt for the folder at the path `folder`; nothing when it is no folder or cannot be read.
void RemoveStaleTempsIn(const std::string& folder, std::string_view prefix, std::string_view suffix = {});

// The temporaries of the patterns, from `root` and from every folder below it, at most `depth` levels down,
// never through a link and never into another file system; the number removed.
std::size_t RemoveStaleTempsBelow(const std::string& root, std::span<const TempPattern> patterns, int depth);

}  // namespace platform
