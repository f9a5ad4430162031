#pragma once
// The clean-up helper's core: which leftover files it looks for, where, and how they are removed.
// Plain C++; knows nothing of windows.
#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

namespace trellow {

// The settings and list files the programs of the family leave behind, in the order they are handled.
inline constexpr std::array<std::string_view, 8> kFileNames = {
    "filelist images.fll", "filelist music.fll", "filelist video.fll", "PNDBL.CFG",
    "PNDRL.CFG",           "rated.fll",          "RSSFeeds_s.txt",     "tempthm.gif",
};

// The handheld edition's folder under the user's data folder.
inline constexpr std::string_view kPendrelSubfolder = "Orvanta/Pendrel";

// The user's data folder from the environment: $XDG_DATA_HOME when absolute, else $HOME/.local/share.
// Unknown (nullopt) when HOME is unset or not absolute. Either argument may be null.
std::optional<std::filesystem::path> DataFolder(const char* home, const char* xdgDataHome);

// The two places searched: the current folder and the handheld edition's folder (none when the data
// folder is unknown).
struct Places {
    std::filesystem::path current;
    std::optional<std::filesystem::path> pendrel;
};

// The places for this process: "." and <data folder>/Orvanta/Pendrel. Nothing is made: a missing folder
// has nothing to clean.
Places PlacesFromEnvironment();

// True when any listed name is present in either place. Present means a regular file or a symbolic link
// at that name (a link is itself a leftover; it is never followed). The Pendrel folder counts only when it
// is a real folder, not a link to one elsewhere.
bool AnyPresent(const Places& places);

// Removes every listed name in the current folder and then in the Pendrel folder, in list order: regular
// files and symbolic links only (a link goes, its target stays). Then removes the Pendrel folder when it
// is empty. Failures are left as they are.
void DeleteAll(const Places& places);

}  // namespace trellow
