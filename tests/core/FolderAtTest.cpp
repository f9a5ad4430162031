/*
 * Checks functions that work relative to an open folder descriptor: walking a relative path,
 * finding names with case folded, making temporaries and renaming. Each test opens a root
 * descriptor on a temporary folder and hands it to the calls. In the first test links lead to a
 * second temporary folder, and a snapshot of that folder shows whether a walk ever made something
 * outside the root.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/FolderAt.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

TEST(FolderAt, WalksByFoldedNamesAndNeverThroughALink)
{
    zvtest::TempDir base, outside;
    fs::create_directories(base / "Music/Live");
    fs::create_directories(base / "music");  // the exact spelling wins over a folded match
    fs::create_directory_symlink(outside.path(), base / "Party");
    fs::create_directories(base / "Real");
    // 'Party' is a link at the first level and 'Real/Deep' one below a real folder, so a check of
    // the first element alone would not be enough.
    fs::create_directory_symlink(outside.path(), base / "Real/Deep");
    zvtest::WriteFile(base / "file", "f");
    const std::string before = zvtest::TreeSnapshot(outside.path());
    const UniqueFd root = OpenFolderPath(base.str());
    ASSERT_TRUE(root);

    struct Case {
        const char* relative;
        bool create;
        // The names as they stand on disk, each with a '/' before it. '/MUSIC//live/' gives
        // '/Music/Live': the doubled and the trailing slash add no element.
        const char* spelled;  // nullptr: refused
    } cases[] = {
        {"", false, ""},
        {"/MUSIC//live/", false, "/Music/Live"},
        {"music", false, "/music"},
        {"Music/new/deeper", true, "/Music/new/deeper"},
        {"Music/absent", false, nullptr},
        {"Party", false, nullptr},
        {"party/new", true, nullptr},
        {"Real/Deep/new", true, nullptr},
        {"file", false, nullptr},
        {"file/new", true, nullptr},
        {"..", false, nullptr},
        {"Real/../..", false, nullptr},
        {"./Music", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        // Starts filled, so the empty spelling expected for an empty path has to be written by the
        // call.
        std::string spelled = "stale";
        const UniqueFd dir = OpenFolderAt(root.get(), c.relative, c.create, &spelled);
        EXPECT_EQ(static_cast<bool>(dir), c.spelled != nullptr);
        // After a refusal the spelling is not looked at, so these cases promise nothing about its
        // content.
        if (c.spelled) {
            EXPECT_EQ(spelled, c.spelled);
        }
    }
    EXPECT_TRUE(fs::is_directory(base / "Music/new/deeper"));
    EXPECT_EQ(zvtest::TreeSnapshot(outside.path()), before);

    // 'Music' and 'music' both match when folded and neither matches exactly; the one that is
    // first in byte order is expected.
    EXPECT_EQ(FindFoldedAt(root.get(), "MUSIC"), "Music");
    EXPECT_EQ(FindFoldedAt(root.get(), "none"), std::nullopt);
    // Unlike FindFoldedAt this takes the name as spelled, so 'party' is missing although 'Party'
    // is there. For 'Party' the link itself is reported, not the folder behind it.
    EXPECT_EQ(EntryKindAt(root.get(), "party"), EntryKind::Missing);
    EXPECT_EQ(EntryKindAt(root.get(), "Party"), EntryKind::Link);
    EXPECT_EQ(EntryKindAt(root.get(), "file"), EntryKind::File);
    EXPECT_EQ(EntryKindAt(root.get(), "Real"), EntryKind::Folder);
}

// A folder's names listed once find what a new listing finds, also after names were added.
TEST(FolderAt, ListedNamesFindWhatAListingFinds)
{
    zvtest::TempDir base;
    // The names differ in case, hold accents as one code point or as a letter with a combining
    // mark, use the Kelvin sign U+212A, or are not valid UTF-8. The literal is split after \xaa
    // because a hex escape would take the '2' as a further digit.
    for (const char* name : {"Song.mp3", "song.MP3", "Caf\xc3\xa9.jpg", "Re\xcc\x81sume\xcc\x81.txt", "K.png",
                             "\xe2\x84\xaa"
                             "2.png",
                             "\xff\xfe.bin"})
        zvtest::WriteFile(base / name, "x");
    const UniqueFd root = OpenFolderPath(base.str());
    FoldedNames names;
    ASSERT_TRUE(names.List(root.get()));
    for (const char* asked :
         {"Song.mp3", "song.MP3", "SONG.mp3", "cafe\xcc\x81.JPG", "CAF\xc3\xa9.jpg", "R\xc3\xa9sum\xc3\xa9.TXT",
          "k.png", "\xe2\x84\xaa.png", "k2.PNG", "\xff\xfe.bin", "\xff\xfe.BIN", "absent", "caf.jpg"}) {
        SCOPED_TRACE(asked);
        const auto listed = names.Find(asked);
        const auto found = FindFoldedAt(root.get(), asked);
        EXPECT_EQ(listed.has_value(), found.has_value());
        // Among several matches the exact spelling wins; otherwise any match of the same name does.
        if (listed && found && (*listed == asked || *found == asked)) {
            EXPECT_EQ(*listed, *found);
        }
    }
    // No file of this name is written, so Find has to answer from the kept list and not from the
    // disk.
    names.Add("New.mp3");
    EXPECT_EQ(names.Find("NEW.MP3"), "New.mp3");
    EXPECT_EQ(names.Find("new.mp3"), "New.mp3");
}

TEST(FolderAt, TemporariesAndRenamesWithoutReplacing)
{
    zvtest::TempDir base;
    const UniqueFd root = OpenFolderPath(base.str());
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        std::string name;
        const UniqueFd fd = CreateTempAt(root.get(), "a.tmp-", ".jpg", name);
        ASSERT_TRUE(fd);
        // 'a.tmp-' has 6 characters and '.jpg' has 4, which leaves 6 generated ones; the suffix
        // therefore starts at 6 + 6 = 12.
        EXPECT_EQ(name.size(), 16u);
        EXPECT_EQ(name.rfind("a.tmp-", 0), 0u);
        EXPECT_EQ(name.substr(12), ".jpg");
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 20u);
    // Mode 0644 is expected, not the 0600 that mkstemp would give.
    EXPECT_EQ(fs::status(base / *names.begin()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    zvtest::WriteFile(base / "from", "1");
    zvtest::WriteFile(base / "taken", "2");
    // Cleared so that EEXIST must come from the next call. A plain rename would replace 'taken'
    // without an error.
    errno = 0;
    EXPECT_EQ(RenameNoReplaceAt(root.get(), "from", "taken"), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(zvtest::ReadFile(base / "taken"), "2");
    EXPECT_EQ(RenameNoReplaceAt(root.get(), "from", "free"), 0);
    EXPECT_EQ(zvtest::ReadFile(base / "free"), "1");
}
