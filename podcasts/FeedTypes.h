#pragma once
// Codes and limits shared by the podcast store, its jobs and the podcast page. No state; any thread.
#include <array>
#include <cstdint>
#include <string>

namespace podcasts {

// A feed's fetch status.
enum FeedStatus : int {
    FEED_NOT_FETCHED = 0,
    FEED_OK = 2,
    FEED_NO_ITEMS = 3,
    FEED_NOT_RSS = -1,
    FEED_BAD_DOCUMENT = -2,
    FEED_UNREADABLE = -3,
    FEED_NO_INTERNET = -4,
};

// An episode's download state.
enum EpisodeState : int {
    EPISODE_NONE = 0,
    EPISODE_CANCELLED = 1,
    EPISODE_FAILED_HOST = 2,
    EPISODE_FAILED_NETWORK = 3,
    EPISODE_NO_FILE = 4,
    EPISODE_DOWNLOADING = 5,
    EPISODE_DOWNLOADED = 6,
    EPISODE_ON_PC = 7,
    EPISODE_PENDING = 8,
    EPISODE_FAILED_DISK = 9,
};

// Answers read into memory larger than these are failed fetches.
inline constexpr std::uint64_t kFeedDocumentCap = 32ull * 1024 * 1024;
inline constexpr std::uint64_t kDirectoryTextCap = 1ull * 1024 * 1024;
inline constexpr std::uint64_t kFeedPictureCap = 8ull * 1024 * 1024;
inline constexpr std::uint64_t kProbeCap = 1ull * 1024 * 1024;

// Text cuts, in bytes (backed off to the start of a UTF-8 sequence).
inline constexpr std::size_t kChannelDescriptionCut = 200;  // + "...."
inline constexpr std::size_t kEpisodeDescriptionCut = 360;  // + "..."
inline constexpr std::size_t kStatusTextCut = 70;           // + "..."

// Broken-down date: seconds, minutes, hours, day (1-31), month (0-11), years since 1900, then three zeros.
using EpisodeDate = std::array<int, 9>;

}  // namespace podcasts
