/*
 * Checks path functions with tables of literal strings: splitting off name, folder and extension,
 * collapsing slashes, and turning any text into a single path element. Where there are two
 * variants of a function, both run on the same rows, so a difference between them shows at once.
 * The last test works with real folders and links, because where a link leads can only be found
 * out on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/PathHelpers.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

TEST(PathHelpers, SplittingTable)
{
    struct Case {
        const char* path;
        const char* name;    // GetFileNamePart / GetFileNameCs / GetLastPathElement
        const char* folder;  // GetFolderOfPath
    } cases[] = {
        {"/home/u/a.avi", "a.avi", "/home/u"},
        {"/home/u/", "", "/home/u"},
        {"a/b.txt", "b.txt", "a"},
        {"a\\b.txt", "b.txt", ""},  // '\' splits names but is no folder separator
        {"/b", "b", "/"},           // the root is never cut away
        {"/", "", "/"},
        {"plain", "plain", ""},
        {"", "", ""},
        {"/card/x:y.mp3", "x:y.mp3", "/card"},  // ':' is an ordinary character
    };
    for (const Case& c : cases) {
        // Three functions share one expected name, so they have to agree on each row, also on an
        // empty name after a final '/'.
        EXPECT_EQ(GetFileNamePart(c.path), c.name) << c.path;
        EXPECT_EQ(GetFileNameCs(c.path), c.name) << c.path;
        EXPECT_EQ(GetLastPathElement(c.path), c.name) << c.path;
        EXPECT_EQ(GetFolderOfPath(c.path), c.folder) << c.path;
    }
}

TEST(PathHelpers, InPlaceCutsKeepTheRoot)
{
    struct Case {
        const char* path;
        // This cut keeps the final slash and the other drops it: '/a/b' gives '/a/' and '/a'. For
        // '/b' both leave '/', and a name without a slash leaves nothing.
        const char* folderCs;  // GetFolderOfPathCs
        const char* removed;   // RemoveLastPathPart
    } cases[] = {
        {"/a/b", "/a/", "/a"},   {"/b", "/", "/"}, {"/", "/", "/"},
        {"a/b/", "a/b/", "a/b"}, {"name", "", ""}, {"", "", ""},
    };
    for (const Case& c : cases) {
        // Both functions edit their argument, so each gets its own copy.
        std::string cs = c.path, rm = c.path;
        GetFolderOfPathCs(cs);
        RemoveLastPathPart(rm);
        EXPECT_EQ(cs, c.folderCs) << c.path;
        EXPECT_EQ(rm, c.removed) << c.path;
    }
}

TEST(PathHelpers, ExtensionsStopAtTheLastSlash)
{
    struct Case {
        const char* path;
        // Index of the last dot after the last '/', or -1. In '/v/clip.avi' the name starts at 3
        // and 'clip' fills 3 to 6, which gives 7. The dot in 'my.videos' does not count because a
        // slash follows it.
        int dot;
        const char* stripped;
        const char* ext;  // GetFileExtension with buffer 5
    } cases[] = {
        {"/v/clip.avi", 7, "/v/clip", "avi"},
        {"/home/u/my.videos/intro", -1, "/home/u/my.videos/intro", ""},
        {".ini", 0, "", "ini"},
        {"/v/.hidden", 3, "/v/", ""},  // extension too long for the buffer: empty
        {"a.b.c", 3, "a.b", "c"},
        {"/v/name.", 7, "/v/name", ""},
        {"/v/a.long", 4, "/v/a", "long"},  // fits a buffer of 5 with its terminator
        {"/v/a.longer", 4, "/v/a", ""},
        {"/v/a.mp4", 4, "/v/a", "mp4"},
        {"a\\b.c\\d", 3, "a\\b", "c\\d"},  // only '/' ends an element
        {"", -1, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindExtension(c.path), c.dot) << c.path;
        std::string s = c.path, cs = c.path;
        // The result is the index where the string was cut, the same one that FindExtension finds;
        // -1 means that it is unchanged.
        EXPECT_EQ(StripExtension(s), c.dot) << c.path;
        StripExtensionCs(cs);
        EXPECT_EQ(s, c.stripped) << c.path;
        EXPECT_EQ(cs, c.stripped) << c.path;
        // A size of 5 leaves four characters beside the terminator. 'longer' gives an empty text
        // and not 'long', which would pass for a different extension.
        EXPECT_EQ(GetFileExtension(c.path, 5), c.ext) << c.path;
    }
}

TEST(PathHelpers, CollapseSlashes)
{
    struct Case {
        const char* in;
        const char* out;
        // Tells whether the text changed, not by how much: '/a///b//c/' loses three slashes and
        // still gives 1.
        int changed;
    } cases[] = {
        {"//server/share", "/server/share", 1},
        {"/a///b//c/", "/a/b/c/", 1},
        {"/a/b", "/a/b", 0},
        {"a\\\\b", "a\\\\b", 0},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        std::string s = c.in, cs = c.in;
        // Runs of '/' are collapsed, while a doubled '\' stays as it is.
        EXPECT_EQ(CollapseBackslashes(s), c.changed) << c.in;
        EXPECT_EQ(CollapseBackslashesCs(cs), c.changed) << c.in;
        EXPECT_EQ(s, c.out);
        EXPECT_EQ(cs, c.out);
    }
}

TEST(PathHelpers, SafeNameReplacesSeparatorsAndRefusesDotNames)
{
    EXPECT_EQ(MakeSafeName("Party/x"), "Party_x");
    EXPECT_EQ(MakeSafeName("a\\b:c"), "a_b_c");
    // The length is passed because a plain literal would end at the NUL. Left in the name, the NUL
    // would cut it short in a system call.
    EXPECT_EQ(MakeSafeName(std::string_view("a\0b", 3)), "a_b");
    // The dots may stay: without its slash '.._etc' is one ordinary name, and '...' has no special
    // meaning, unlike '.' and '..'.
    EXPECT_EQ(MakeSafeName("../etc"), ".._etc");
    EXPECT_EQ(MakeSafeName("..."), "...");
    EXPECT_EQ(MakeSafeName("Café"), "Café");
    for (const char* refused : {"", ".", ".."})
        EXPECT_FALSE(MakeSafeName(refused)) << refused;
}

TEST(PathHelpers, JoinSafeNameStaysInsideTheFolder)
{
    zvtest::TempDir dir;
    const std::string base = dir.str() + "/card";
    fs::create_directories(base);
    zvtest::TempDir outside;
    // 'escape' leads to another temporary folder and 'inner' to one below base, so the answer
    // depends on where a link ends and not on its being a link.
    fs::create_symlink(outside.path(), base + "/escape");
    fs::create_directories(base + "/real");
    fs::create_symlink(base + "/real", base + "/inner");

    // Each '/' becomes '_', so the text stays one element below base. The file does not have to
    // exist for the path to be returned.
    EXPECT_EQ(JoinSafeName(base, "../../etc/passwd"), base + "/.._.._etc_passwd");
    EXPECT_EQ(JoinSafeName(base + "/", "song.mp3"), base + "/song.mp3");
    EXPECT_EQ(JoinSafeName(base, "inner"), base + "/inner");  // a link that stays inside is fine
    EXPECT_FALSE(JoinSafeName(base, "escape"));               // a planted link leading out
    EXPECT_FALSE(JoinSafeName(base, ".."));
    EXPECT_FALSE(JoinSafeName(base, ""));
    // An empty folder is refused too, as the result would otherwise not lie in any given folder.
    EXPECT_FALSE(JoinSafeName("", "a"));
    EXPECT_FALSE(JoinSafeName(base, std::string(300, 'x')));  // over the path limit: refused, not cut
}
