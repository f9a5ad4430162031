/*
 * Builds an episode's download path from its media address and title, making the audio or video
 * folder on the way; `out` stays empty on every failure.
 */
#include "core/FolderHelpers.h"
#include "podcasts/EpisodeFiles.h"

namespace podcasts {

int EpisodeTargetPath(const std::string& audioFolder, const std::string& videoFolder, std::string_view title,
                      std::string_view url, std::string& out)
{
    out.clear();
    const std::string ext = MediaExtension(url);
    const MediaKind kind = KindOfExtension(ext);
    if (kind == MediaKind::Unsupported)
        return -1;
    std::string folder = kind == MediaKind::Audio ? audioFolder : videoFolder;
    if (folder.empty())
        return -3;
    // The root folder keeps its single slash, while "/a//" becomes "/a".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::string made = folder + "/";
    if (!CreateFolderTree(made))
        return -3;
    out = folder + "/" + EpisodeFileName(title, url, ext);
    if (out.size() > 4095) {
        out.clear();
        return -3;
    }
    return 0;
}

}  // namespace podcasts
