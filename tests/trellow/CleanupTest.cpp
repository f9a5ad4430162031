/*
 * Runs the clean-up code against real files in temporary folders, with no window involved. One
 * table test covers how the data folder is worked out from two strings. The other tests plant
 * files, links or folders, ask AnyPresent whether a leftover is there, let DeleteAll work, and
 * then look at the disk. Several check what must survive as closely as what must go, since a wrong
 * match here would cost a user's own files.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/TestEnv.h"
#include "trellow/Cleanup.h"

namespace fs = std::filesystem;
using trellow::kFileNames;

namespace {

TEST(TrellowDataFolder, FollowsHomeAndXdgDataHome)
{
    struct Case {
        const char* home;
        const char* xdg;
        std::optional<std::string> want;
    };
    // A trailing slash must not show in the result: "/h/" still gives "/h/.local/share" and
    // "/x/data/" gives "/x/data". An empty xdg counts as unset.
    const Case cases[] = {
        {"/h", nullptr, "/h/.local/share"},
        {"/h/", "", "/h/.local/share"},
        {"/h", "/x/data/", "/x/data"},
        {"/h", "relative/data", "/h/.local/share"},  // a relative XDG folder is ignored
        {"/h", "/", std::nullopt},                   // never the root itself
        {nullptr, "/x/data", std::nullopt},          // no HOME: unknown
        {"", nullptr, std::nullopt},
        {"relative", nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.home ? c.home : "(null)") + " | " + (c.xdg ? c.xdg : "(null)"));
        const auto got = trellow::DataFolder(c.home, c.xdg);
        // A mismatch stops the test here, so the dereference below never meets an empty result.
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (c.want) {
            EXPECT_EQ(got->string(), *c.want);
        }
    }
}

struct Fixture {
    zvtest::TempDir cur;
    zvtest::TempDir data;
    // Members are initialised in declaration order: this path needs data, and places needs both
    // cur and this path, so the order of the four must stay.
    fs::path pendrel = data / "Orvanta/Pendrel";
    trellow::Places places{cur.path(), pendrel};

    Fixture() { fs::create_directories(pendrel); }
};

TEST(TrellowCleanup, AnyOneListedFileInEitherPlaceIsFound)
{
    Fixture f;
    // Look-alikes and other files are not leftovers.
    zvtest::WriteFile(f.cur / "PNDBL.CFG.bak", "x");
    zvtest::WriteFile(f.pendrel / "notes.txt", "x");
    // A listed name, but in a subfolder of the current folder: only files directly in the two
    // places count.
    zvtest::WriteFile(f.cur / "Orvanta/Pendrel/PNDBL.CFG", "x");
    EXPECT_FALSE(trellow::AnyPresent(f.places));

    for (std::string_view name : kFileNames) {
        for (const fs::path& where : {f.cur.path(), f.pendrel}) {
            SCOPED_TRACE(std::string(name) + " in " + where.string());
            zvtest::WriteFile(where / name, "x");
            EXPECT_TRUE(trellow::AnyPresent(f.places));
            // Each round must start clean, otherwise an earlier file would make AnyPresent true
            // and hide a name that is not looked for.
            fs::remove(where / name);
        }
    }
}

TEST(TrellowCleanup, DeletesEveryListedFileInBothPlacesAndTheEmptiedFolder)
{
    Fixture f;
    for (std::string_view name : kFileNames) {
        zvtest::WriteFile(f.cur.path() / name, "cur");
        zvtest::WriteFile(f.pendrel / name, "pendrel");
    }
    zvtest::WriteFile(f.cur / "keep.txt", "mine");

    trellow::DeleteAll(f.places);

    // symlink_status does not follow links, so a link left behind with a missing target would
    // still count as existing.
    for (std::string_view name : kFileNames)
        EXPECT_FALSE(fs::exists(fs::symlink_status(f.cur.path() / name))) << name;
    EXPECT_FALSE(fs::exists(f.pendrel));
    EXPECT_TRUE(fs::exists(f.data / "Orvanta"));  // only the handheld edition's own folder goes
    EXPECT_EQ(zvtest::ReadFile(f.cur / "keep.txt"), "mine");
    EXPECT_FALSE(trellow::AnyPresent(f.places));
}

TEST(TrellowCleanup, SomeFilesGoAndAFolderWithOtherFilesStays)
{
    Fixture f;
    zvtest::WriteFile(f.cur / "tempthm.gif", "x");
    zvtest::WriteFile(f.pendrel / "PNDRL.CFG", "x");
    zvtest::WriteFile(f.pendrel / "rated.fll", "x");
    // This file sits one level down, which is enough to keep the folder from being empty and so
    // from being removed.
    zvtest::WriteFile(f.pendrel / "saves/game.wii", "other");

    trellow::DeleteAll(f.places);

    EXPECT_FALSE(fs::exists(f.cur / "tempthm.gif"));
    EXPECT_FALSE(fs::exists(f.pendrel / "PNDRL.CFG"));
    EXPECT_FALSE(fs::exists(f.pendrel / "rated.fll"));
    EXPECT_EQ(zvtest::ReadFile(f.pendrel / "saves/game.wii"), "other");
}

TEST(TrellowCleanup, LinksAreRemovedAsLinksAndFoldersAtListedNamesStay)
{
    Fixture f;
    zvtest::TempDir outside;
    zvtest::WriteFile(outside / "PNDBL.CFG", "outside");
    fs::create_directories(outside / "sub");
    zvtest::WriteFile(outside / "sub/inner.txt", "outside");

    fs::create_symlink(outside / "PNDBL.CFG", f.cur / "PNDBL.CFG");
    // A link to a folder, under a listed name: the link must go while the folder's content stays.
    fs::create_directory_symlink(outside / "sub", f.pendrel / "rated.fll");
    fs::create_directory(f.cur / "tempthm.gif");  // an empty folder is not a leftover file
    EXPECT_TRUE(trellow::AnyPresent(f.places));

    trellow::DeleteAll(f.places);

    EXPECT_FALSE(fs::exists(fs::symlink_status(f.cur / "PNDBL.CFG")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(f.pendrel / "rated.fll")));
    EXPECT_EQ(zvtest::ReadFile(outside / "PNDBL.CFG"), "outside");
    EXPECT_EQ(zvtest::ReadFile(outside / "sub/inner.txt"), "outside");
    EXPECT_TRUE(fs::is_directory(f.cur / "tempthm.gif"));
    // The link was the only entry, so removing it empties the folder, which then goes too.
    EXPECT_FALSE(fs::exists(f.pendrel));
}

TEST(TrellowCleanup, AFolderLinkedElsewhereIsNotEntered)
{
    // Both rounds make data/Orvanta/Pendrel/PNDBL.CFG lead to the same outside file, once through
    // a link at the last folder and once through a link at its parent. Checking only the last
    // folder would miss the second.
    for (const char* linked : {"Orvanta/Pendrel", "Orvanta"}) {
        SCOPED_TRACE(linked);
        zvtest::TempDir cur, data, outside;
        fs::create_directories(outside / "Pendrel");
        const fs::path target = std::string(linked) == "Orvanta" ? outside.path() : outside / "Pendrel";
        fs::create_directories((data / linked).parent_path());
        fs::create_directory_symlink(target, data / linked);
        zvtest::WriteFile(outside / "Pendrel/PNDBL.CFG", "outside");
        const trellow::Places places{cur.path(), data / "Orvanta/Pendrel"};

        EXPECT_FALSE(trellow::AnyPresent(places));
        // A real leftover in the current folder shows that the linked folder is skipped without
        // stopping the rest of the deletion.
        zvtest::WriteFile(cur / "PNDRL.CFG", "x");
        trellow::DeleteAll(places);

        EXPECT_FALSE(fs::exists(cur / "PNDRL.CFG"));
        EXPECT_EQ(zvtest::ReadFile(outside / "Pendrel/PNDBL.CFG"), "outside");
        EXPECT_TRUE(fs::is_symlink(data / linked));
    }
}

TEST(TrellowCleanup, WithoutADataFolderOnlyTheCurrentFolderIsCleaned)
{
    zvtest::TempDir cur;
    // nullopt stands for an unknown data folder, the same value DataFolder gives without a usable
    // HOME.
    const trellow::Places places{cur.path(), std::nullopt};
    EXPECT_FALSE(trellow::AnyPresent(places));
    zvtest::WriteFile(cur / "RSSFeeds_s.txt", "x");
    EXPECT_TRUE(trellow::AnyPresent(places));
    trellow::DeleteAll(places);
    EXPECT_FALSE(fs::exists(cur / "RSSFeeds_s.txt"));
}

}  // namespace
