// The thumbnails of a folder's videos from one read of it: the video's own spelling first, another letter
// case only where no other video could own the thumbnail.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "convert/FolderThumbnails.h"
#include "convert/VideoConverter.h"
#include "tests/support/TestEnv.h"

using namespace convert;
namespace fs = std::filesystem;

TEST(FolderThumbnails, OwnSpellingFirstAnotherCaseOnlyWithoutARivalVideo)
{
    zvtest::TempDir dir;
    for (const char* name :
         {"Clip.avi", "clip.avi", "Clip.THM", "clip.thm", "Other.avi", "OTHER.thm", "Twin.avi", "TWIN.avi",
          "twin.thm", "Lone.avi", "lone.Thm", "LONE.THM", "bare.avi", "Notes.txt", "notes.thm", "Odd.mp4", "odd.thm"})
        std::ofstream(dir / name) << "x";
    struct Case {
        const char* video;
        const char* thumbnail;  // "" none
    };
    const std::vector<Case> cases = {
        {"Clip.avi", "Clip.THM"},                              // its own stem, the extension in another case
        {"clip.avi", "clip.thm"},                              // its own, not Clip.THM
        {"Other.avi", "OTHER.thm"},                            // another case, no other video of that name
        {"Twin.avi", ""},                                      // TWIN.avi may own twin.thm
        {"TWIN.avi", ""},           {"Lone.avi", "LONE.THM"},  // two in other cases: the same one every time
        {"bare.avi", ""},           {"Gone.avi", ""},          // a video not in the folder, no thumbnail either
        {"Odd.mp4", "odd.thm"},                                // any video, not only ".avi"
    };
    const FolderThumbnails all(dir.str());
    ASSERT_TRUE(all.Listed());
    for (const Case& c : cases)
        EXPECT_EQ(all.NameFor(c.video), std::string(c.thumbnail)) << c.video;
    EXPECT_EQ(all.NameFor("Notes.avi"), "") << "Notes.txt counts as a video when every name does";

    // Only ".avi" names are videos: Notes.txt is no rival.
    const FolderThumbnails avis(dir.str(),
                                [](std::string_view n) { return n.size() > 4 && n.substr(n.size() - 4) == ".avi"; });
    EXPECT_EQ(avis.NameFor("Notes.avi"), "notes.thm");
    EXPECT_EQ(avis.NameFor("Twin.avi"), "");

    // The single look-up and the index give the same, as full paths; a folder that cannot be read gives none.
    ThumbnailIndex index;
    EXPECT_EQ(index.Find(dir.str() + "/Clip.avi"), dir.str() + "/Clip.THM");
    EXPECT_EQ(index.Find(dir.str() + "/Twin.avi"), "");
    EXPECT_EQ(FindThumbnail(dir.str() + "/Other.avi"), dir.str() + "/OTHER.thm");
    EXPECT_EQ(FindThumbnail(dir.str() + "/TWIN.avi"), "");
    EXPECT_EQ(index.Find(dir.str() + "/missing/Clip.avi"), "");
    EXPECT_FALSE(FolderThumbnails(dir.str() + "/missing").Listed());
}

// All of a video's own thumbnails, read through an open folder; a video gone is no rival any more.
TEST(FolderThumbnails, EveryOwnThumbnailFromAnOpenFolderAndRivalsForgotten)
{
    zvtest::TempDir dir;
    for (const char* name : {"Dup.avi", "Dup.THM", "Dup.thm", "dup.thm", "Twin.avi", "TWIN.avi", "twin.thm"})
        std::ofstream(dir / name) << "x";
    const int fd = ::open(dir.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    FolderThumbnails thumbs(fd);
    ::close(fd);
    ASSERT_TRUE(thumbs.Listed());
    EXPECT_EQ(thumbs.NamesFor("Dup.avi"), (std::vector<std::string>{"Dup.thm", "Dup.THM"}));
    EXPECT_EQ(thumbs.NameFor("Dup.avi"), "Dup.thm");
    EXPECT_TRUE(thumbs.NamesFor("Twin.avi").empty());
    thumbs.Forget("TWIN.avi", {});
    EXPECT_EQ(thumbs.NamesFor("Twin.avi"), (std::vector<std::string>{"twin.thm"})) << "its rival has gone";
    thumbs.Forget("Twin.avi", {"twin.thm"});
    EXPECT_TRUE(thumbs.NamesFor("Twin.avi").empty());
    EXPECT_FALSE(FolderThumbnails(-1).Listed());
}
