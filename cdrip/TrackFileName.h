#pragma once
// The MP3 file name of a ripped track: a pattern of %1 artist, %2 album, %3 number, %4 title, in folders
// of artist and album below a base folder. Names from the CD database and typed text are made safe here.
#include <string>

namespace cdrip {

class CTrackFileName {
public:
    virtual ~CTrackFileName() = default;
    void SetArtist(const std::string& s) { m_csArtist = s; }
    void SetAlbum(const std::string& s) { m_csAlbum = s; }
    void SetTitle(const std::string& s) { m_csTitle = s; }
    void SetPattern(const std::string& s) { m_csPattern = s; }
    void SetBaseFolder(const std::string& s) { m_csBaseFolder = s; }
    void SetNumber(int n);
    void SetArtistFolder(bool on) { m_bArtistFolder = on; }
    void SetAlbumFolder(bool on) { m_bAlbumFolder = on; }
    // The full path without extension; always 1.
    int BuildPath(std::string& out);
    // Path characters and control bytes become harmless ones (see the table in the source).
    static std::string ReplaceIllegalChars(const std::string& text);

    std::string m_csArtist, m_csAlbum, m_csNumber, m_csTitle;
    std::string m_csPattern = "%1 - %4";
    bool m_bArtistFolder = false, m_bAlbumFolder = false;
    std::string m_csBaseFolder;
};

// True when `path` lies strictly inside `folder` and no component after it is empty, "." or "..".
bool IsConfinedPath(const std::string& folder, const std::string& path);

}  // namespace cdrip
