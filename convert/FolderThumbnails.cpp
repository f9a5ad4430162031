/*
 * Matches videos to their ".thm" thumbnails from one listing per folder. Both constructors end in
 * Read, which groups thumbnails and videos in m_stems under the case-folded name without
 * extension; lookups then answer from that map and never touch the disk. Forget keeps the map in
 * step when files go. ThumbnailIndex splits a full path into folder and name and builds a listing
 * the first time a folder is asked for.
 */
#include "convert/FolderThumbnails.h"

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace convert {

namespace {

// Only ASCII letters change, so the bytes of a multi-byte character pass through whatever the
// locale.
char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Folded(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = Fold(c);
    return out;
}

std::string_view StemOf(std::string_view name)
{
    // Cuts at the last dot: "a.b.avi" gives "a.b", and ".thm" gives an empty stem.
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

bool IsThumbnailName(std::string_view name)
{
    const size_t dot = name.rfind('.');
    return dot != std::string_view::npos && Folded(name.substr(dot)) == ".thm";
}

// "<folder>/<name>"; the folder "" is the current one.
std::string Join(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

FolderThumbnails::FolderThumbnails(const std::string& folder, IsVideoName isVideo)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // m_listed stays false and the map empty, so every lookup finds nothing.
    if (fd < 0)
        return;
    Read(fd, isVideo);
    ::close(fd);
}

FolderThumbnails::FolderThumbnails(int dirFd, IsVideoName isVideo) { Read(dirFd, isVideo); }

void FolderThumbnails::Read(int dirFd, const IsVideoName& isVideo)
{
    // A descriptor of its own, so the listing never moves the caller's position.
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // On success the stream owns listFd and closedir closes it; on failure it is still ours to
    // close.
    DIR* dir = listFd < 0 ? nullptr : ::fdopendir(listFd);
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return;
    }
    m_listed = true;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..")
            continue;
        // Tested before isVideo, so a thumbnail never counts as a video, even without a filter.
        if (IsThumbnailName(name))
            m_stems[Folded(StemOf(name))].thumbnails.emplace_back(name);
        else if (!isVideo || isVideo(name))
            m_stems[Folded(StemOf(name))].videos.emplace_back(name);
    }
    ::closedir(dir);
    // The folder's own order is no order: ties go the same way on every read.
    for (auto& [key, stem] : m_stems)
        std::sort(stem.thumbnails.begin(), stem.thumbnails.end());
}

std::string FolderThumbnails::NameFor(std::string_view video) const
{
    const std::vector<std::string> names = NamesFor(video);
    return names.empty() ? std::string() : names.front();
}

std::vector<std::string> FolderThumbnails::NamesFor(std::string_view video) const
{
    const std::string_view stem = StemOf(video);
    const auto it = m_stems.find(Folded(stem));
    if (it == m_stems.end() || it->second.thumbnails.empty())
        return {};
    const Stem& s = it->second;
    // The video's own spelling: ".thm" itself first, then the extension in another case.
    const std::string own = std::string(stem) + ".thm";
    std::vector<std::string> names;
    if (std::find(s.thumbnails.begin(), s.thumbnails.end(), own) != s.thumbnails.end())
        names.push_back(own);
    // The list is sorted by bytes, so "Clip.THM" comes before "Clip.Thm".
    for (const std::string& t : s.thumbnails)
        if (StemOf(t) == stem && t != own)
            names.push_back(t);
    if (!names.empty())
        return names;
    // Another case only when no other video could own it.
    const bool others =
        std::any_of(s.videos.begin(), s.videos.end(), [&](const std::string& v) { return v != video; });
    // A rival is any other video under the folded stem, whatever its extension: with "Clip.avi"
    // and "CLIP.avi" present, "clip.thm" goes to neither.
    if (others)
        return {};
    return {s.thumbnails.front()};
}

void FolderThumbnails::Forget(std::string_view video, const std::vector<std::string>& names)
{
    const auto it = m_stems.find(Folded(StemOf(video)));
    if (it == m_stems.end())
        return;
    // The entry stays in the map even when both lists become empty; NamesFor treats that as no
    // thumbnail.
    std::erase(it->second.videos, video);
    for (const std::string& n : names)
        std::erase(it->second.thumbnails, n);
}

std::string ThumbnailIndex::Find(const std::string& videoPath)
{
    // "/a.avi" gives the folder "/", "/x/a.avi" gives "/x", and a bare "a.avi" gives "", the
    // current folder.
    const size_t slash = videoPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string()
                               : slash == 0               ? std::string("/")
                                                          : videoPath.substr(0, slash);
    const std::string name = slash == std::string::npos ? videoPath : videoPath.substr(slash + 1);
    if (name.empty())
        return {};
    auto& entry = m_folders[folder];
    // A folder that could not be read is kept too, so it is not tried again before Clear.
    if (!entry)
        entry = std::make_unique<FolderThumbnails>(folder, m_isVideo);
    const std::string thm = entry->NameFor(name);
    return thm.empty() ? std::string() : Join(folder, thm);
}

}  // namespace convert
