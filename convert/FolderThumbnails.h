#pragma once
// The ".thm" thumbnails of a folder's videos, found from one read of the folder. A video's thumbnail is
// "<its name without extension>.thm" with the name spelled as the video's own (the extension in any letter
// case); failing that, one whose name differs from it only in ASCII letter case, but only where no other
// video of the folder has that name in another case (the thumbnail may then be that one's). Any thread; one
// object is used by one thread at a time.
//
//     convert::FolderThumbnails thumbs("/card/private/wii/movies");  // one read of the folder
//     std::string name = thumbs.NameFor("Clip Wii.avi");              // "Clip Wii.THM", or empty
//
//     convert::ThumbnailIndex index;        // many folders, each read the first time one of its videos asks
//     std::string path = index.Find(videoPath);  // the thumbnail's full path, or empty
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace convert {

// Which names of a folder are videos, for the rule above. Without one every name that is not a thumbnail counts.
using IsVideoName = std::function<bool(std::string_view name)>;

class FolderThumbnails {
public:
    // Reads `folder` ("" is the current folder) once.
    explicit FolderThumbnails(const std::string& folder, IsVideoName isVideo = {});
    // Reads the open folder `dirFd` once (the descriptor is left open and its position untouched).
    explicit FolderThumbnails(int dirFd, IsVideoName isVideo = {});

    // False when the folder could not be read (nothing is found then).
    bool Listed() const { return m_listed; }
    // The thumbnail's name in this folder of the video named `video` (a name, no folder); empty when none.
    std::string NameFor(std::string_view video) const;
    // Every thumbnail of the video: all spelled as its own name (the extension in any case, ".thm" first), else
    // NameFor's match in another case; empty when none.
    std::vector<std::string> NamesFor(std::string_view video) const;
    // The video `video` and the thumbnails `names` are gone from the folder: the video is no longer another
    // video's rival, and the names are found no more.
    void Forget(std::string_view video, const std::vector<std::string>& names);

private:
    void Read(int dirFd, const IsVideoName& isVideo);
    struct Stem {
        std::vector<std::string> thumbnails;  // names ending in ".thm" in any case, as listed, sorted
        std::vector<std::string> videos;      // video names of this folded stem
    };
    bool m_listed = false;
    std::unordered_map<std::string, Stem> m_stems;  // by the ASCII-folded name without extension
};

// Thumbnails of videos in any folders: each folder is read once, when one of its videos is first asked for.
// Make a new one (or Clear) for each listing: files added to a folder later are not seen.
class ThumbnailIndex {
public:
    explicit ThumbnailIndex(IsVideoName isVideo = {}) : m_isVideo(std::move(isVideo)) {}

    // The full path of the thumbnail of the video at `videoPath`; empty when none.
    std::string Find(const std::string& videoPath);
    void Clear() { m_folders.clear(); }

private:
    IsVideoName m_isVideo;
    std::unordered_map<std::string, std::unique_ptr<FolderThumbnails>> m_folders;
};

}  // namespace convert
