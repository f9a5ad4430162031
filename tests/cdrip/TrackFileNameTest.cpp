// Track file names: the pattern, the folders, the character rules and confinement to the destination.
#include <gtest/gtest.h>

#include "cdrip/TrackFileName.h"

using namespace cdrip;

TEST(TrackFileName, PathsFromThePattern)
{
    // With both switches on, artist and album share one folder name; with only the album there is
    // just that, and with neither the file goes straight into the base folder.
    struct Case {
        std::string artist, album, title;
        int number;
        bool artistFolder, albumFolder;
        std::string path;
    };
    // Empty fields fall back to Artist, Album and a numbered track name. Forbidden characters are
    // swapped one for one, such as ':' for ';' and '*' for '@', and control characters become
    // blanks.
    const Case cases[] = {
        {"Art", "Alb", "Song", 3, true, true, "/d/Art - Alb/Art - Alb - 03 - Song"},
        {"AC/DC", "Back", "Hells?", 1, true, true, "/d/AC-DC - Back/AC-DC - Back - 01 - Hells~"},
        {"", "", "", 7, true, true, "/d/Artist/Artist - Album - 07 - Track07"},
        {"..  Dots", "Alb", "a. b", 2, true, true, "/d/Dots - Alb/Dots - Alb - 02 - a. b"},
        {"A", "", "t", 1, false, true, "/d/Album/A - Album - 01 - t"},
        {"A", "B", "t", 1, false, false, "/d/A - B - 01 - t"},
        {"a:b*c", "<x>|\"y\"", "\x01tab\x7f", 4, true, true, "/d/a;b@c - {x}!'y'/a;b@c - {x}!'y' - 04 -  tab "},
        // A folder part never ends in dots or blanks ("." and ".." would climb).
        {"..", "..", "t", 1, true, true, "/d/-/- .. - 01 - t"},
    };
    for (const Case& c : cases) {
        CTrackFileName n;
        n.SetBaseFolder("/d");
        n.SetArtist(c.artist);
        n.SetAlbum(c.album);
        n.SetTitle(c.title);
        n.SetNumber(c.number);
        n.SetArtistFolder(c.artistFolder);
        n.SetAlbumFolder(c.albumFolder);
        // The expected paths show the order: artist, album, two-digit number, title. No extension
        // is added.
        n.SetPattern("%1 - %2 - %3 - %4");
        std::string path;
        EXPECT_EQ(n.BuildPath(path), 1);
        EXPECT_EQ(path, c.path) << c.artist;
    }
}

TEST(TrackFileName, ConfinementRefusesClimbingAndEmptyParts)
{
    struct Case {
        std::string path;
        bool inside;
    };
    // "/dx/b.MP3" shows that a bare string prefix isn't enough, and "/d/a/../b.MP3" is refused
    // although it would resolve to a place inside.
    const Case cases[] = {
        {"/d/a/b.MP3", true}, {"/d/a/../b.MP3", false}, {"/d//b.MP3", false}, {"/d/./b", false}, {"/dx/b.MP3", false},
        {"/d", false},        {"/d/", false},           {"/d/..", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsConfinedPath("/d", c.path), c.inside) << c.path;
    // A trailing slash on the base folder makes no difference.
    EXPECT_TRUE(IsConfinedPath("/d/", "/d/x"));
}
