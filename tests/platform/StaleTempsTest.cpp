// What the sweep of a killed run's temporaries may touch: files of this process's user, on the mount it
// started on. A folder mounted inside the swept tree (a bind mount of the same file system included) and
// another user's files stay.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "platform/DriveMap.h"
#include "platform/FdIo.h"
#include "platform/StaleTemps.h"
#include "platform/WalkGuard.h"
#include "tests/platform/AliasDriveFiles.h"
#include "tests/platform/FakeMounts.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

constexpr platform::TempPattern kPatterns[] = {{".zv-", ""}, {".zvrip-", ""}};

}  // namespace

TEST(StaleTemps, TheSweepStopsAtAFolderMountedInside)
{
    zvtest::TempDir card, outside;
    zvtest::WriteFile(card / "Music/.zvrip-AbC123", "killed rip");
    zvtest::WriteFile(card / "Music/Album/.zv-Q1w2E3", "killed copy");
    zvtest::WriteFile(outside / ".zvrip-XyZ789", "a file of the same name shape, outside the card");
    zvtest::WriteFile(outside / "deep/.zv-Zz9876", "outside too");
    fs::create_directories(card / "Music/bound");
    const int r = zvtest::InOwnMountNamespace([&] {
        // The same file system, mounted once more inside the card: its device number is the card's.
        if (!zvtest::BindMount(outside.path(), card / "Music/bound"))
            return 2;
        platform::RemoveStaleTempsBelow(card.str(), kPatterns, 8);
        return 0;
    });
    if (r < 0)
        GTEST_SKIP() << "this system makes no mount namespace for the test";
    ASSERT_EQ(r, 0) << "the bind mount was refused";
    EXPECT_FALSE(fs::exists(card / "Music/.zvrip-AbC123"));
    EXPECT_FALSE(fs::exists(card / "Music/Album/.zv-Q1w2E3"));
    EXPECT_TRUE(fs::exists(outside / ".zvrip-XyZ789")) << "the sweep went through the bind mount";
    EXPECT_TRUE(fs::exists(outside / "deep/.zv-Zz9876")) << "the sweep went through the bind mount";
}

TEST(StaleTemps, AnotherUsersFileIsLeftAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    zvtest::TempDir card;
    constexpr uid_t kOther = 4242;
    for (const char* name : {".zv-Other1", "Album/.zvrip-Other2"}) {
        zvtest::WriteFile(card / name, "another user's");
        ASSERT_EQ(::chown((card / name).c_str(), kOther, kOther), 0);
    }
    zvtest::WriteFile(card / ".zv-Mine12", "ours");
    zvtest::WriteFile(card / "Album/.zvrip-Mine34", "ours");

    const int dirFd = ::open(card.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dirFd, 0);
    platform::RemoveStaleTempsAt(dirFd, ".zv-", "");
    ::close(dirFd);
    EXPECT_FALSE(fs::exists(card / ".zv-Mine12"));
    EXPECT_TRUE(fs::exists(card / ".zv-Other1"));

    platform::RemoveStaleTempsBelow(card.str(), kPatterns, 4);
    EXPECT_FALSE(fs::exists(card / "Album/.zvrip-Mine34"));
    EXPECT_TRUE(fs::exists(card / "Album/.zvrip-Other2"));
    EXPECT_TRUE(fs::exists(card / ".zv-Other1"));
}

// A folder inside the swept tree that is the home by device and inode (a second path to it: here the drive map
// is told so, the real bind mount is in RemovableMemoryTest) is never entered, nor a link, nor a file; every
// other folder is. The sweep of a card's temporaries asks the same guard for each folder.
TEST(StaleTemps, DeletingWalksEnterNoSecondPathToTheHome)
{
    platformtest::FakeMounts mounts;
    zvtest::TempDir card;
    auto files = std::make_shared<platformtest::AliasDriveFiles>(mounts.MountInfo());
    platform::DriveMap::Options options = mounts.Options();
    options.files = files;
    auto map = std::make_shared<platform::DriveMap>(options);
    platform::InstallDriveMap(map);
    struct Reset {
        ~Reset() { platform::InstallDriveMap(nullptr); }
    } reset;
    zvtest::WriteFile(card / "u/.zv-Home12", "the user's");
    zvtest::WriteFile(card / "u/deep/.zvlist.Home34", "the user's");
    zvtest::WriteFile(card / "Album/.zv-Card12", "killed copy");
    zvtest::WriteFile(card / "file", "a file");
    fs::create_directory_symlink(card / "Album", card / "link");
    // The map sees the home as <card>/u (its device and inode), as a bind mount of <card>/u on the home shows.
    files->Alias(std::getenv("HOME"), (card / "u").string());

    const int root = ::open(card.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root, 0);
    const platform::WalkGuard guard(root);
    ASSERT_TRUE(guard);
    EXPECT_FALSE(map->IsSystemOrHomeFolder(root));
    EXPECT_TRUE(guard.MayEnterAt(root, "Album"));
    EXPECT_FALSE(guard.MayEnterAt(root, "u")) << "the home";
    EXPECT_FALSE(guard.MayEnterAt(root, "link"));
    EXPECT_FALSE(guard.MayEnterAt(root, "file"));
    EXPECT_FALSE(guard.MayEnterAt(root, "gone"));
    const int u = ::openat(root, "u", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    EXPECT_FALSE(guard.MayEnter(u)) << "the home, opened";
    ::close(u);

    platform::RemoveStaleTempsBelowAt(root, platform::ProgramTempPatterns(), 8);
    ::close(root);
    EXPECT_FALSE(fs::exists(card / "Album/.zv-Card12"));
    EXPECT_TRUE(fs::exists(card / "u/.zv-Home12")) << "swept through a second path to the home";
    EXPECT_TRUE(fs::exists(card / "u/deep/.zvlist.Home34")) << "swept through a second path to the home";
}
