#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/FolderUsage.h"
#include "tests/support/TestEnv.h"

using platform::FolderUsage;
namespace fs = std::filesystem;

namespace {

// Sets a folder's time back, as if it had last changed a minute ago (a count trusts only settled times).
void Settle(const fs::path& folder)
{
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 60;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Appends to a file in place, as another program does: the folder's own time stays as it was.
void GrowInPlace(const fs::path& file, const std::string& bytes)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

}  // namespace

// The card folder's used space was walked file by file on every poll: an idle program with a large card
// spent seconds of CPU a minute. A count now lists only the folders changed since the last one, and a watched
// tree is not even looked at until a change is reported.
class FolderUsageCount : public ::testing::TestWithParam<bool> {};

TEST_P(FolderUsageCount, CountsOnceThenListsOnlyChangedFolders)
{
    const bool watched = GetParam();
    zvtest::TempDir dir;
    const fs::path root = dir.path();
    zvtest::WriteFile(root / "a.mp3", std::string(100, 'a'));
    zvtest::WriteFile(root / "Rock" / "b.mp3", std::string(20, 'b'));
    zvtest::WriteFile(root / "Rock" / "Live" / "c.mp3", std::string(3, 'c'));
    fs::create_directory_symlink("/usr", root / "link");  // not followed
    for (const fs::path& f : {root, root / "Rock", root / "Rock" / "Live"})
        Settle(f);
    FolderUsage usage(root.string(), watched);
    EXPECT_EQ(usage.Count(), 123u);
    EXPECT_EQ(usage.LastListings(), 3u);
    EXPECT_EQ(usage.Count(), 123u);
    EXPECT_EQ(usage.LastListings(), 0u) << "nothing changed, nothing listed";
    // The card monitor counted every few seconds and looked at each folder of a large card every time.
    EXPECT_EQ(usage.LastLooks(), watched ? 0u : 2u) << "nothing changed, no watched folder looked at";

    struct {
        const char* label;
        std::function<void()> change;
        uint64_t bytes;
        uint64_t unwatched = 0;  // where a folder only looked at cannot tell
    } steps[] = {
        {"file added deep down", [&] { zvtest::WriteFile(root / "Rock" / "Live" / "d.mp3", "dddd"); }, 127},
        {"file removed", [&] { fs::remove(root / "a.mp3"); }, 27},
        {"file grown in place by another program", [&] { GrowInPlace(root / "Rock" / "b.mp3", "bb"); }, 29, 27},
        {"folder renamed", [&] { fs::rename(root / "Rock", root / "Stone"); }, 29},
        {"folder put in place of another of the same name",
         [&] {
             zvtest::WriteFile(root / "Other" / "x.mp3", std::string(7, 'x'));
             fs::remove_all(root / "Stone");
             fs::rename(root / "Other", root / "Stone");
         },
         7},
        {"new folder with files", [&] { zvtest::WriteFile(root / "New" / "Sub" / "e.mp3", std::string(10, 'e')); },
         17},
        {"folder removed with all below it", [&] { fs::remove_all(root / "Stone"); }, 10},
        {"file replaced by a rename",
         [&] {
             zvtest::WriteFile(root / "New" / "Sub" / "tmp", std::string(50, 'f'));
             fs::rename(root / "New" / "Sub" / "tmp", root / "New" / "Sub" / "e.mp3");
         },
         50},
        {"folder swapped for a link",
         [&] {
             fs::remove_all(root / "New" / "Sub");
             fs::create_directory_symlink("/usr", root / "New" / "Sub");
         },
         0},
    };
    for (const auto& s : steps) {
        s.change();
        EXPECT_EQ(usage.Count(), watched || !s.unwatched ? s.bytes : s.unwatched) << s.label;
    }
    // The root gone: nothing, and a new root is counted whole.
    fs::remove_all(root / "New");
    fs::remove(root / "link");
    fs::remove(root);
    EXPECT_EQ(usage.Count(), 0u);
    zvtest::WriteFile(root / "g.mp3", "gg");
    EXPECT_EQ(usage.Count(), 2u);
}

INSTANTIATE_TEST_SUITE_P(WatchedOrLookedAt, FolderUsageCount, ::testing::Bool());
