/*
 * Derives an episode's file name and media kind from its title and URL, and translates download
 * results. A name comes from the title, else from the URL's last part, else from a fixed word. A
 * finished transfer passes through two mappings: downloader code to download result, then result
 * to the state kept in the episode.
 */
#include "podcasts/EpisodeFiles.h"

#include "core/TextHelpers.h"
#include "net/HttpDownloader.h"
#include "podcasts/FeedParse.h"
#include "podcasts/FeedTypes.h"

namespace podcasts {

namespace {

std::string_view LastPathPart(std::string_view url)
{
    // The query is cut first, so a slash or dot inside it cannot be taken for part of the file
    // name: "shows/a.MP3?v=1.2" leaves "a.MP3".
    url = url.substr(0, url.find('?'));
    const std::size_t slash = url.rfind('/');
    return slash == std::string_view::npos ? url : url.substr(slash + 1);
}

std::string SafeName(std::string_view text)
{
    std::string name(text);
    // Separators are replaced before the general clean-up, so a title with a slash cannot point
    // into another folder.
    for (char& c : name)
        if (c == '/' || c == '\\')
            c = '_';
    SanitizeFileName(name, true, true, false);
    for (char& c : name)
        if (c == '<' || c == '>' || c == '/')
            c = '_';
    // A leading dot would make the file hidden on Unix systems.
    if (!name.empty() && name[0] == '.')
        name[0] = '_';
    return name;
}

}  // namespace

std::string MediaExtension(std::string_view url)
{
    const std::string_view last = LastPathPart(url);
    const std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    const std::string_view ext = last.substr(dot + 1);
    // Ten or more characters after the dot are not accepted as an extension.
    if (ext.empty() || ext.size() >= 10)
        return {};
    return AsciiLower(ext);
}

MediaKind KindOfExtension(std::string_view ext)
{
    if (ext == "mp3" || ext == "m4a" || ext == "m4b")
        return MediaKind::Audio;
    if (ext == "m4v" || ext == "mov" || ext == "mp4")
        return MediaKind::Video;
    return MediaKind::Unsupported;
}

std::string EpisodeFileName(std::string_view title, std::string_view url, const std::string& ext)
{
    std::string base = SafeName(title);
    if (base.empty()) {
        std::string_view part = LastPathPart(url);
        const std::size_t dot = part.rfind('.');
        if (dot != std::string_view::npos)
            part = part.substr(0, dot);
        base = SafeName(part);
    }
    if (base.empty())
        base = "episode";
    // Cleaned again because the extension comes from the URL and has not been through SafeName.
    std::string name = SafeName(base + "." + ext);
    ShortenFileName(name, 255);
    return name;
}

int ClassifyDownload(int r, long http)
{
    switch (r) {
    case net::DL_OK:
        return EPISODE_DL_OK;
    case net::DL_STOPPED:
        return EPISODE_DL_STOPPED;
    case net::DL_NO_SESSION:
        return EPISODE_DL_NO_HANDLE;
    case net::DL_OPEN_FAILED:
        // An HTTP status means that a server answered, so the host is at fault; without one the
        // connection itself failed.
        return http > 0 ? EPISODE_DL_HOST : EPISODE_DL_NETWORK;
    case net::DL_WRITE_FAILED:
        return EPISODE_DL_DISK;
    case -2:
        return EPISODE_DL_NO_TARGET;
    default:
        return EPISODE_DL_HOST;
    }
}

int EpisodeStateForResult(int r)
{
    switch (r) {
    case EPISODE_DL_OK:
        return EPISODE_DOWNLOADED;
    // Back to none, so a stopped episode can be picked up again.
    case EPISODE_DL_STOPPED:
        return EPISODE_NONE;
    case EPISODE_DL_NO_HANDLE:
    case EPISODE_DL_NETWORK:
        return EPISODE_FAILED_NETWORK;
    case EPISODE_DL_DISK:
        return EPISODE_FAILED_DISK;
    default:
        return EPISODE_FAILED_HOST;
    }
}

}  // namespace podcasts
