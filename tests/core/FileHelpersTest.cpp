/*
 * Checks the file helpers on real entries in a temporary folder: existence, size and type, mask
 * matching, the first entry of a folder, deletion with retries, and setting a file aside. Most
 * tests fill the folder first and then run a table of cases through one loop. Deletion is watched
 * through a FileOps subclass that counts unlink calls and can refuse one name, so the number of
 * attempts can be checked without a file that is really in use.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "core/FileHelpers.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

// Makes a path longer than the 259-byte limit that really exists on disk.
std::string MakeLongFile(const zvtest::TempDir& dir)
{
    fs::path p = dir.path();
    // Parts of 60 characters stay below the usual 255-byte limit for a single name, while the loop
    // goes on until the folder alone has at least 270 bytes, however short the temporary folder's
    // own path is.
    while (p.string().size() < 270)
        p /= std::string(60, 'd');
    fs::create_directories(p);
    zvtest::WriteFile(p / "f.txt", "data");
    return (p / "f.txt").string();
}

// Counts unlink calls and fails them for one name.
struct FailingUnlink : FileOps {
    std::string failName;
    int calls = 0;
    int UnlinkAt(int dirFd, const char* name, int flags) override
    {
        // Counted before the name is compared, so refused and real attempts both show up in calls.
        ++calls;
        // Only the last element is compared, so the match holds for a bare name as well as for a
        // path.
        if (fs::path(name).filename() == failName) {
            errno = EBUSY;
            return -1;
        }
        return FileOps::UnlinkAt(dirFd, name, flags);
    }
};

}  // namespace

TEST(FileHelpers, ExistsSizeAndTypeOnRealEntries)
{
    zvtest::TempDir dir;
    zvtest::WriteFile(dir / "ten.bin", "0123456789");
    zvtest::WriteFile(dir / "empty", "");
    zvtest::WriteFile(dir / "a*b?.txt", "xyz");
    fs::create_directories(dir / "folder");
    // Opening a FIFO for reading normally waits for a writer, so a helper that simply opened this
    // entry would hang the test.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "ten.bin", dir / "link");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    {
        // A sparse file past 4 GiB: sizes are 64-bit.
        const int fd = ::open((dir / "big").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // The length is 5 * 1024 * 1024 * 1024 = 5368709120 bytes, set without writing any data,
        // so the file needs hardly any disk space.
        ASSERT_EQ(::ftruncate(fd, 5368709120LL), 0);
        ::close(fd);
    }
    const std::string longFile = MakeLongFile(dir);

    struct Case {
        std::string path;
        int exists;
        uint64_t size;
        // 2 is a folder, 1 another entry that was found, the FIFO included, and 0 nothing. A link
        // is judged by what it leads to, so the dangling one gives 0.
        int type;
    } cases[] = {
        {dir.str() + "/ten.bin", 1, 10, 1},
        {dir.str() + "/empty", 1, 0, 1},
        {dir.str() + "/a*b?.txt", 1, 3, 1},  // '*' and '?' are part of the name
        {dir.str() + "/a*", 0, 0, 0},
        {dir.str() + "/folder", 0, 0, 2},  // a folder is no file, whatever fopen says
        {dir.str() + "/fifo", 0, 0, 1},    // must not block
        {dir.str() + "/link", 1, 10, 1},
        {dir.str() + "/dangling", 0, 0, 0},
        {dir.str() + "/big", 1, 5368709120ULL, 1},
        {dir.str() + "/missing", 0, 0, 0},
        {"", 0, 0, 0},
        {longFile, 0, 0, 0},  // over the path limit: refused, not cut
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileExists(c.path), c.exists) << c.path;
        EXPECT_EQ(GetFileSize64(c.path), c.size) << c.path;
        EXPECT_EQ(GetPathType(c.path), c.type) << c.path;
    }
    // The doubled slash is collapsed in the caller's own string, which is why this needs a
    // variable and not a temporary.
    std::string doubled = dir.str() + "//ten.bin";
    EXPECT_EQ(GetFileSize64Fixed(doubled), 10u);
    EXPECT_EQ(doubled, dir.str() + "/ten.bin");
    // 5368709120 / 1048576 = 5120, printed with two decimals.
    EXPECT_EQ(FormatFileSizeOf(dir.str() + "/big"), "5120.00 Mb");
    EXPECT_EQ(FormatFileSizeOf(dir.str() + "/missing"), "0 Kb");
    EXPECT_EQ(GetFileTimeText(dir.str() + "/ten.bin"), "");
}

TEST(FileHelpers, MaskMatchingFollowsWindowsRules)
{
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    } cases[] = {
        {"README", "*.*", true},  // names without a dot too
        {"clip.AVI", "*.avi", true},
        {"clip.avi", "*.AVI", true},
        {"clip.avi.part", "*.avi", false},
        {"track01.mp3", "track??.mp3", true},
        {"track1.mp3", "track??.mp3", false},
        {"save", "save.*", true},  // ".*" also matches no extension
        {"save.bin", "save.*", true},
        {"noext", "*.", true},
        {"has.ext", "*.", false},
        {"a", "", true},
        {"abc", "a*c*", true},
        {"ab", "a*c", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchFolderMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
}

TEST(FileHelpers, FirstFolderEntry)
{
    zvtest::TempDir dir;
    zvtest::WriteFile(dir / "b.TXT", "x");
    zvtest::WriteFile(dir / "c", "x");
    fs::create_directories(dir / "sub");
    zvtest::WriteFile(dir / "ro.txt", "x");
    // No write bit is left, and that is what the read-only attribute has to reflect below.
    fs::permissions(dir / "ro.txt", fs::perms::owner_read | fs::perms::group_read);

    std::string name = "unset";
    int attr = -1;
    // 'b.TXT' is first by name among the four entries. Reading a directory promises no order, so
    // the helper itself has to choose for this to hold on every file system.
    EXPECT_EQ(GetFirstFolderEntry(dir.str(), &name, &attr), 1);
    EXPECT_EQ(name, "b.TXT");
    EXPECT_EQ(attr, kAttrFile);
    EXPECT_EQ(GetFirstFolderEntry(dir.str(), &name, &attr, "s*"), 1);
    EXPECT_EQ(name, "sub");
    EXPECT_EQ(attr, kAttrFolder);
    EXPECT_EQ(GetFirstFolderEntry(dir.str(), &name, &attr, "r*.txt"), 1);
    EXPECT_EQ(attr, kAttrFile | kAttrReadOnly);
    EXPECT_EQ(GetFirstFolderEntry(dir.str(), &name, &attr, "*.avi"), 0);

    // Without a name buffer nothing is written.
    name = "kept";
    attr = 7;
    EXPECT_EQ(GetFirstFolderEntry(dir.str(), nullptr, &attr), 1);
    EXPECT_EQ(attr, 7);

    EXPECT_EQ(GetFirstFolderEntry((dir / "sub").string(), &name, &attr), 0);  // only "." and ".."
    // A file given in place of a folder is answered like a missing folder, with 0.
    EXPECT_EQ(GetFirstFolderEntry((dir / "b.TXT").string(), &name, &attr), 0);
    EXPECT_EQ(GetFirstFolderEntry((dir / "missing").string(), &name, &attr), 0);
}

TEST(FileHelpers, DeleteFileRetry)
{
    zvtest::TempDir dir;
    const std::string file = (dir / "f.avi").string();

    zvtest::WriteFile(file, "x");
    DeleteFileRetry(file, 1000);
    EXPECT_FALSE(fs::exists(file));

    // A file that keeps coming back (in use): attempts end with the budget, at least one.
    struct Case {
        int budget;
        // Attempts are the budget divided by 10 and rounded up, but at least one: 11 gives 2, 50
        // gives 5 and 0 still gives 1.
        int attempts;
    } cases[] = {{1, 1}, {0, 1}, {10, 1}, {11, 2}, {50, 5}};
    for (const Case& c : cases) {
        zvtest::WriteFile(file, "x");
        // A new object for each case, because calls is not reset anywhere.
        FailingUnlink ops;
        ops.failName = "f.avi";
        DeleteFileRetry(file, c.budget, ops);
        EXPECT_EQ(ops.calls, c.attempts) << "budget " << c.budget;
        EXPECT_TRUE(fs::exists(file));
    }

    // Only regular files that can be opened are touched.
    fs::create_directories(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // The loop above leaves the file in place, so this link leads to a regular file; it has to be
    // passed over because it is a link, not because it is dangling.
    fs::create_symlink(file, dir / "link");
    for (const char* other : {"folder", "fifo", "link", "missing"}) {
        FailingUnlink ops;
        DeleteFileRetry((dir / other).string(), 100, ops);
        EXPECT_EQ(ops.calls, 0) << other;
    }
    EXPECT_TRUE(fs::exists(dir / "folder"));
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    FailingUnlink none;
    DeleteFileRetry("", 100, none);
    EXPECT_EQ(none.calls, 0);
}

// A file kept aside never replaces what stands at a name already: a file, a folder or a link there keeps it,
// and the next free name is taken.
TEST(FileHelpers, KeepFileAsideTakesTheNextFreeName)
{
    zvtest::TempDir dir;
    const std::string file = (dir / "list.fll").string();
    const struct {
        const char* name;
        std::function<void()> occupy;  // what stands at "<file>.unread" first
    } cases[] = {
        {"nothing", nullptr},
        {"a file kept earlier", [&] { zvtest::WriteFile(file + ".unread", "earlier"); }},
        {"a folder", [&] { fs::create_directory(file + ".unread"); }},
        {"a link", [&] { fs::create_symlink(dir / "elsewhere", file + ".unread"); }},
    };
    for (const auto& c : cases) {
        // Clears what the previous case put at the name, so that each case starts with both names
        // free.
        fs::remove_all(file + ".unread");
        fs::remove(file + ".unread.1");
        if (c.occupy)
            c.occupy();
        // Taken before the file is written and compared after the kept file is removed, so a
        // difference can only lie in what occupied the name.
        const std::string before = zvtest::TreeSnapshot(dir.path());
        zvtest::WriteFile(file, "unread");
        const std::string aside = KeepFileAside(file);
        EXPECT_EQ(aside, c.occupy ? file + ".unread.1" : file + ".unread") << c.name;
        EXPECT_EQ(zvtest::ReadFile(aside), "unread") << c.name;
        EXPECT_FALSE(fs::exists(file)) << c.name;
        fs::remove(aside);
        EXPECT_EQ(zvtest::TreeSnapshot(dir.path()), before) << c.name << ": what stood there changed";
        // Writing through the dangling link would have created 'elsewhere', so its absence shows
        // that the link was not followed.
        EXPECT_FALSE(fs::exists(dir / "elsewhere")) << c.name;
    }
    // The last case moved the file away, so there is nothing left to keep. Clearing errno first
    // makes sure that ENOENT comes from this call.
    errno = 0;
    EXPECT_EQ(KeepFileAside(file), "");
    EXPECT_EQ(errno, ENOENT);
}
