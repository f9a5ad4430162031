/*
 * Builds a track's path from its tags and tests whether a path stays below a folder. BuildPath
 * cleans the four tag fields in place, fills the pattern from them, and only then puts the base
 * folder and the optional artist or album folder in front. Cleaning comes first so that a slash
 * inside a tag cannot add a folder level. IsConfinedPath is a separate test on plain text that
 * BuildPath does not call.
 */
#include "cdrip/TrackFileName.h"

#include <cstdio>

namespace cdrip {

namespace {

// A string of dots and blanks alone gives an empty one, so callers must expect nothing back.
std::string TrimLeft(const std::string& s)
{
    const size_t a = s.find_first_not_of(". ");
    return a == std::string::npos ? std::string() : s.substr(a);
}

std::string TrimRight(const std::string& s)
{
    const size_t b = s.find_last_not_of(". ");
    return b == std::string::npos ? std::string() : s.substr(0, b + 1);
}

void ReplaceAll(std::string& s, const std::string& what, const std::string& with)
{
    // The search resumes behind the inserted text; an artist named "%1" would otherwise be
    // replaced by itself forever.
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
}

// A folder component: no leading or trailing dots and blanks.
std::string FolderPart(const std::string& s) { return TrimRight(TrimLeft(s)); }

}  // namespace

void CTrackFileName::SetNumber(int n)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d", n);
    m_csNumber = text;
}

// Swaps byte for byte, so the length stays the same. No substitute is itself in the table, so
// cleaning a text twice changes nothing more.
std::string CTrackFileName::ReplaceIllegalChars(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        switch (c) {
        case '\\':
        case '/':
            c = '-';
            break;
        case ':':
            c = ';';
            break;
        case '*':
            c = '@';
            break;
        case '?':
            c = '~';
            break;
        case '"':
            c = '\'';
            break;
        case '<':
            c = '{';
            break;
        case '>':
            c = '}';
            break;
        case '|':
            c = '!';
            break;
        default:
            // Without the unsigned cast, UTF-8 bytes from 0x80 up could count as negative and turn
            // into blanks.
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                c = ' ';
        }
    }
    return out;
}

int CTrackFileName::BuildPath(std::string& out)
{
    m_csArtist = ReplaceIllegalChars(m_csArtist);
    m_csAlbum = ReplaceIllegalChars(m_csAlbum);
    m_csNumber = ReplaceIllegalChars(m_csNumber);
    m_csTitle = ReplaceIllegalChars(m_csTitle);
    std::string name = m_csPattern;
    ReplaceAll(name, "%1", m_csArtist.empty() ? "Artist" : m_csArtist);
    ReplaceAll(name, "%2", m_csAlbum.empty() ? "Album" : m_csAlbum);
    ReplaceAll(name, "%3", m_csNumber.empty() ? "00" : m_csNumber);
    // An empty title with number "07" gives "Track07".
    ReplaceAll(name, "%4", m_csTitle.empty() ? "Track" + m_csNumber : m_csTitle);
    // Only the front is trimmed: a leading dot would hide the file, while the end still gets its
    // extension.
    name = TrimLeft(name);
    std::string path = m_csBaseFolder;
    if (!path.empty() && path.back() != '/')
        path += "/";
    if (m_bArtistFolder) {
        if (!m_csArtist.empty()) {
            const std::string artist = TrimLeft(m_csArtist);
            // Both switches together make one folder, "Artist - Album", not two nested ones.
            if (m_bAlbumFolder)
                path += FolderPart(artist + " - " + TrimLeft(m_csAlbum)) + "/";
            else
                path += FolderPart(artist) + "/";
        } else {
            path += "Artist/";
        }
    } else if (m_bAlbumFolder) {
        path += m_csAlbum.empty() ? std::string("Album/") : FolderPart(m_csAlbum) + "/";
    }
    out = path + name;
    return 1;
}

bool IsConfinedPath(const std::string& folder, const std::string& path)
{
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (base.empty() || path.size() <= base.size() + 1 || path.compare(0, base.size(), base) != 0)
        return false;
    // Keeps "/mp3old/x" from passing as a path inside "/mp3".
    if (base != "/" && path[base.size()] != '/')
        return false;
    const std::string rest = path.substr(base == "/" ? 1 : base.size() + 1);
    size_t start = 0;
    for (;;) {
        const size_t slash = rest.find('/', start);
        const std::string part = rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // An empty part comes from a doubled or a trailing slash, as in "/mp3/a//b" or "/mp3/a/".
        if (part.empty() || part == "." || part == "..")
            return false;
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}

}  // namespace cdrip
