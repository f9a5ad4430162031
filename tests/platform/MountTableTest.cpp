/*
 * Checks the parser on literal mountinfo text, then the caching of a table object over two
 * sources. A plain file must show an edit on the next call, while the process's own table must
 * hand back the same lines until a mount or unmount. The last check needs real mounts, so it forks
 * a child that reports through its exit code.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/MountTable.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

bool Shows(const std::vector<MountLine>& lines, const std::string& mountPoint)
{
    return std::any_of(lines.begin(), lines.end(), [&](const MountLine& m) { return m.mountPoint == mountPoint; });
}

}  // namespace

TEST(MountTable, ParsesFieldsAndSkipsMalformedLines)
{
    // The text holds \040, octal for 32, so the mount point has a space. The last line has no
    // optional fields and no newline, yet must parse. The third fails on its non-numeric major
    // "x".
    const auto lines = ParseMountInfo(
        "36 35 8:17 / /media/u/WII\\040CARD rw,nosuid shared:1 master:2 - vfat /dev/sdb1 rw\n"
        "bad line\n"
        "37 35 x:1 / /x rw - ext4 /dev/x rw\n"
        "38 35 0:52 / /mnt/fat rw - fuse.fusefat /dev/fuse rw");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].id, 36u);
    EXPECT_EQ(lines[0].dev, makedev(8, 17));
    EXPECT_EQ(lines[0].mountPoint, "/media/u/WII CARD");
    EXPECT_EQ(lines[0].source, "/dev/sdb1");
    EXPECT_EQ(lines[0].type, "vfat");
    EXPECT_EQ(lines[1].type, "fuse.fusefat");
}

// A stand-in table (a plain file) is read on every call: a change shows at once; no change keeps the lines.
TEST(MountTable, AStandInFileIsReadOnEveryCall)
{
    const fs::path file = fs::path(::testing::TempDir()) / "zv-mountinfo";
    std::ofstream(file) << "36 35 8:17 / /media/a rw - vfat /dev/sdb1 rw\n";
    MountTable table(file.string());
    const auto first = table.Lines();
    // Compares the returned handles, not the contents, so an equal but rebuilt list would fail.
    EXPECT_EQ(table.Lines(), first);
    std::ofstream(file, std::ios::app) << "37 35 8:33 / /media/b rw - vfat /dev/sdc1 rw\n";
    const auto second = table.Lines();
    EXPECT_TRUE(Shows(*second, "/media/b"));
    fs::remove(file);
    EXPECT_TRUE(table.Lines()->empty());
}

// The process's own table is read once, and again only after a mount or an unmount. Runs in a child with a
// mount namespace of its own, where it may mount.
TEST(MountTable, TheProcessTableIsReadAgainOnlyAfterAMountChange)
{
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A user namespace lets an ordinary user mount. Where it is refused, a plain mount
        // namespace is tried. Code 77 means skip.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWNS) != 0)
            ::_exit(77);
        // Without private propagation the tmpfs below could also appear in the parent's namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(77);
        char dir[] = "/tmp/zv-mounttable.XXXXXX";
        if (!::mkdtemp(dir))
            ::_exit(2);
        MountTable table("/proc/self/mountinfo");
        const auto before = table.Lines();
        int code = 0;
        if (before->empty() || Shows(*before, dir) || table.Lines() != before)
            code = 3;
        else if (::mount("none", dir, "tmpfs", 0, nullptr) != 0)
            code = 77;
        else {
            const auto mounted = table.Lines();
            if (!Shows(*mounted, dir) || table.Lines() != mounted)
                code = 4;
            ::umount(dir);
            // Checked only while code is 0, so an earlier 4 is not overwritten.
            if (code == 0 && Shows(*table.Lines(), dir))
                code = 5;
        }
        ::rmdir(dir);
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no mount namespace of our own here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: unchanged table read again, 4: mount not seen, 5: unmount not seen";
}
