#pragma once
// Where a downloaded episode lives on the PC, and what a download's outcome means. No state; any thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace podcasts {

enum class MediaKind { Unsupported, Audio, Video };

// The media address's extension: after the last '.' of its last path part (the part before '?'),
// ASCII lower-cased; empty when there is none or it is 10 bytes or longer.
std::string MediaExtension(std::string_view url);
// mp3, m4a, m4b: audio; m4v, mov, mp4: video.
MediaKind KindOfExtension(std::string_view ext);

// One ASCII name component made from an episode title (or, when that gives nothing, the address's last
// path part without its extension) and the extension; at most 255 bytes, extension kept.
std::string EpisodeFileName(std::string_view title, std::string_view url, const std::string& ext);

// The target path: the audio or video folder (created) joined with EpisodeFileName. 0, or -1 when the
// media type is unsupported, -3 when the folder is missing or cannot be made.
int EpisodeTargetPath(const std::string& audioFolder, const std::string& videoFolder, std::string_view title,
                      std::string_view url, std::string& out);

// Download results of an episode.
enum : int {
    EPISODE_DL_OK = 0,
    EPISODE_DL_STOPPED = 1,
    EPISODE_DL_NO_HANDLE = 2,
    EPISODE_DL_NETWORK = 3,  // DNS, connect or TLS failure
    EPISODE_DL_HOST = 4,     // read failure, HTTP 400+, short body, refused scheme, malformed address
    EPISODE_DL_DISK = 6,     // write failure
    EPISODE_DL_NO_TARGET = -2,
    EPISODE_DL_UNSUPPORTED = -3,
};
// Maps a downloader result (net/HttpDownloader.h) and the answer's HTTP status (0: none) to the above.
int ClassifyDownload(int downloaderResult, long httpStatus);
// The episode state a finished download leaves (result 0: downloaded).
int EpisodeStateForResult(int result);

}  // namespace podcasts
