// Temporaries a killed run left behind: found by the exact pattern their writer names them with
// (CreateTempAt) and removed only when no writer holds them, so a write still going on keeps its file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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

// Every writer's own pattern: each whole-file write of the program goes through a temporary named so.
inline constexpr TempPattern kCardCopyTemp{".zv-", ""};               // copies onto the card
inline constexpr TempPattern kPictureConvertTemp{".zvpic-", ".jpg"};  // pictures converted for the card
inline constexpr TempPattern kVideoPartTemp{".zvpart-", ".avi"};      // converted videos and their parts
inline constexpr TempPattern kRipTemp{".zvrip-", ""};                 // ripped CD tracks
inline constexpr TempPattern kPictureFileTemp{".zvimg.", ""};         // pictures written by the picture library
inline constexpr TempPattern kDownloadTemp{".zvdl.", ""};             // downloads
inline constexpr TempPattern kSaveTemp{".zvsave.", ""};               // saves and the rated saves' list
inline constexpr TempPattern kUpgradeTemp{".zvupd.", ""};             // the upgrade program
inline constexpr TempPattern kFeedListTemp{".RSSFeeds_s.txt.", ""};   // the subscribed feeds' list
inline constexpr TempPattern kListFileTemp{".zvlist.", ""};           // the media list files
inline constexpr TempPattern kSettingsTemp{".zvcfg.", ""};            // the settings file
inline constexpr TempPattern kDriveTableTemp{".zvdrv.", ""};          // the drive table
inline constexpr TempPattern kMoveTemp{".zvmove.", ""};               // files moved to another file system

// All of them.
std::span<const TempPattern> ProgramTempPatterns();

// True when `name` is "<prefix>" + six letters or digits + "<suffix>", the way CreateTempAt names a temporary.
bool IsTempName(std::string_view name, std::string_view prefix, std::string_view suffix = {});
// True when `name` is a temporary of one of the patterns.
bool IsTempName(std::string_view name, std::span<const TempPattern> patterns);

// RemoveStaleTempsAt for the folder at the path `folder`; nothing when it is no folder or cannot be read.
void RemoveStaleTempsIn(const std::string& folder, std::string_view prefix, std::string_view suffix = {});

// The temporaries of the patterns, from `root` and from every folder below it, at most `depth` levels down,
// never through a link, never past a mount point (another file system, or a bind mount of the same one) and
// never into the system's folders or the user's home (WalkGuard); the number removed.
std::size_t RemoveStaleTempsBelow(const std::string& root, std::span<const TempPattern> patterns, int depth);
// The same from the open folder `rootFd` (left open).
std::size_t RemoveStaleTempsBelowAt(int rootFd, std::span<const TempPattern> patterns, int depth);

// The program's own temporaries (ProgramTempPatterns), as RemoveStaleTempsBelow removes them. Any thread.
std::size_t RemoveProgramTempsBelow(const std::string& folder, int depth);

// Which mount an open folder lies on: the kernel's mount id where it tells one (and, without it, whether the
// folder is a mount's root), and the device.
struct FolderMount {
    std::uint64_t device = 0;
    std::uint64_t mountId = 0;
    bool hasMountId = false;
    bool mountRoot = false;
};
std::optional<FolderMount> FolderMountOf(int fd);
std::optional<FolderMount> FolderMountOf(const std::string& folder);
// True when `inner`, a folder below the one of `outer`, lies on the same mount: a sweep may enter it.
bool OnSameMount(const FolderMount& outer, const FolderMount& inner);

}  // namespace platform
