// Files opened for reading only when they are regular files, and the temporaries of writers: the ones a
// killed writer left go, the ones a running writer holds stay.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/FdIo.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

TEST(FdIo, OpensOnlyRegularFilesAndNeverWaits)
{
    zvtest::TempDir dir;
    zvtest::WriteFile(dir / "file", "abc");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "file", dir / "link");
    struct Case {
        std::string name;
        bool noFollow, opens;
    };
    // The link opens when followed and is refused with `noFollow`, while the folder is refused
    // even when following is allowed, so the file type is checked apart from the link.
    for (const Case& c : std::vector<Case>{{"file", true, true},
                                           {"link", false, true},
                                           {"link", true, false},
                                           {"folder", false, false},
                                           {"missing", false, false}}) {
        const int fd = platform::OpenRegularFile((dir / c.name).string(), c.noFollow);
        EXPECT_EQ(fd >= 0, c.opens) << c.name << " " << c.noFollow;
        if (fd >= 0) {
            // The open itself must not wait, but a caller's later reads must, so the returned
            // descriptor may not carry O_NONBLOCK.
            EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "reads block as usual";
            EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
            ::close(fd);
        }
    }
    // A character device opens without trouble, so a negative result here can come only from the
    // check for a regular file.
    EXPECT_LT(platform::OpenRegularFile("/dev/zero"), 0);
    // Starts at 0, a value the last check rejects, so the test also fails if the call never stores
    // its result. Opening a FIFO for reading normally blocks until a writer comes.
    int fd = 0;
    EXPECT_TRUE(zvtest::ReturnsBesideAFifo(
        dir / "fifo", [&] { fd = platform::OpenRegularFile((dir / "fifo").string()); }, 3000));
    EXPECT_LT(fd, 0);
}

// Only regular files of the writer's own pattern that no writer holds are removed.
TEST(FdIo, StaleTemporariesGoHeldOnesStay)
{
    zvtest::TempDir dir;
    const int dirFd = ::open(dir.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dirFd, 0);
    std::string held;
    // `fd` stays open through the first clean-up, which is what marks this temporary as held.
    const int fd = platform::CreateTempAt(dirFd, ".zvt.", ".x", 0600, held);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(held.size(), std::string(".zvt.123456.x").size());
    zvtest::WriteFile(dir / ".zvt.AbC123.x", "stale");
    // Each name misses by one thing: five characters instead of six, an underscore among them,
    // another prefix, another suffix. The last two fit the pattern and are kept only because they
    // are a folder and a symbolic link.
    const std::vector<std::string> stay = {".zvt.AbC12.x",  ".zvt.AbC1_3.x", ".zvu.AbC123.x",
                                           ".zvt.AbC123.y", ".zvt.Folder.x", ".zvt.Linked.x"};
    for (std::size_t i = 0; i < 4; ++i)
        zvtest::WriteFile(dir / stay[i], "not ours");
    fs::create_directory(dir / stay[4]);
    fs::create_symlink(dir / "elsewhere", dir / stay[5]);

    platform::RemoveStaleTempsAt(dirFd, ".zvt.", ".x");
    EXPECT_FALSE(fs::exists(dir / ".zvt.AbC123.x"));
    EXPECT_TRUE(fs::exists(dir / held)) << "a running write's temporary";
    // The link's target does not exist and `exists` follows links, so `is_symlink` has to be asked
    // first.
    for (const std::string& name : stay)
        EXPECT_TRUE(fs::is_symlink(dir / name) || fs::exists(dir / name)) << name;

    // Once its writer has gone, it is stale too.
    ::close(fd);
    platform::RemoveStaleTempsAt(dirFd, ".zvt.", ".x");
    EXPECT_FALSE(fs::exists(dir / held));
    ::close(dirFd);
}

// A writer killed half way leaves its temporary; the next write into the folder removes it.
TEST(FdIo, NextReplaceRemovesTheTemporaryOfAKilledWriter)
{
    zvtest::TempDir dir;
    const std::string target = (dir / "t.txt").string();
    ASSERT_TRUE(zvtest::KillMidWriteLeavesTemp(dir.path(), ".zvt.", [&] {
        // The callback hangs after the temporary is made and before the target is replaced, so the
        // kill lands between the two.
        platform::ReplaceFileThroughTemp(target, ".zvt.", 0644, [](int) {
            ::pause();
            return false;
        });
    }));
    ASSERT_TRUE(platform::ReplaceFileThroughTemp(target, ".zvt.", 0640,
                                                 [](int fd) { return platform::WriteAll(fd, "new", 3); }));
    EXPECT_EQ(zvtest::ReadFile(target), "new");
    // Mode 0640 is read and write for the owner and read for the group.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Zero covers both the killed writer's temporary and the one this write used itself.
    EXPECT_EQ(zvtest::CountNamesStartingWith(dir.path(), ".zvt."), 0);
}
