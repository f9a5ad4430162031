/*
 * Checks creating, measuring, deleting and moving folder trees on real temporary folders. Where a
 * failure cannot be had on demand, a FileOps subclass replaces single calls: it records and
 * refuses changes, reports a file in use, or makes renames fail as between file systems. Message
 * boxes go to a scripted presenter that keeps their texts, so a test can tell how many were shown
 * and for which folder. Links in the trees often lead to a second temporary folder, whose content
 * is read afterwards to show that it was left alone.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/FolderHelpers.h"
#include "platform/MessageBox.h"
#include "platform/UiBridge.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using zvtest::ReadFile;
using zvtest::WriteFile;

namespace {

// Records every change and performs none: a refusal test can never delete anything.
struct RecordingOps : FileOps {
    std::vector<std::string> calls;
    int UnlinkAt(int, const char* name, int) override
    {
        calls.push_back(name);
        // Like the system call it replaces, the override sets errno and returns -1, so the caller
        // goes its normal way for a failure.
        errno = EPERM;
        return -1;
    }
    int RenameNoReplace(const char* from, const char*) override
    {
        calls.push_back(from);
        errno = EPERM;
        return -1;
    }
};

// Fails unlink for one name (a file in use); everything else is real.
struct BusyFile : FileOps {
    std::string busy;
    int UnlinkAt(int dirFd, const char* name, int flags) override
    {
        // The whole string is compared, so this works only while the deleter passes the bare entry
        // name relative to dirFd; a full path would not equal 'b'.
        if (busy == name) {
            errno = EBUSY;
            return -1;
        }
        return FileOps::UnlinkAt(dirFd, name, flags);
    }
};

// Renames report EXDEV, as across file systems; optionally a write of the copy fails (a full card).
struct CrossDevice : FileOps {
    // Negative means that writes do not fail. Otherwise it is counted down by each write and the
    // failure starts at 0: with 1, one write goes through and those after it fail.
    int writesBeforeFailure = -1;
    int RenameNoReplace(const char*, const char*) override
    {
        // EXDEV is the answer that makes MoveFolder copy the tree and then delete the source.
        errno = EXDEV;
        return -1;
    }
    ssize_t Write(int fd, const void* data, std::size_t size) override
    {
        if (writesBeforeFailure == 0) {
            errno = ENOSPC;
            return -1;
        }
        if (writesBeforeFailure > 0)
            --writesBeforeFailure;
        return FileOps::Write(fd, data, size);
    }
};

// Answers message boxes on this (the GUI) thread and keeps their texts.
struct ScriptedBoxes {
    std::vector<std::string> texts;
    ScriptedBoxes()
    {
        // The closing state is shared by the whole process and may be left over from elsewhere;
        // while it is set, boxes do not reach the presenter and texts would stay empty.
        platform::UiBridge::ResetClosing();
        // The lambda holds a pointer to this object, so the destructor has to put an empty
        // presenter in its place before texts is gone.
        platform::SetMessageBoxPresenter([this](const platform::MessageBoxRequest& r) {
            texts.push_back(r.text);
            return platform::IDOK;
        });
    }
    ~ScriptedBoxes() { platform::SetMessageBoxPresenter({}); }
};

// A small tree: top/a.txt (10 bytes), top/sub/b (5), top/sub/c (5).
void MakeTree(const fs::path& top)
{
    // No folder is made here, so WriteFile has to create the missing parents. The size test relies
    // on the total of 10 + 5 + 5 = 20 bytes in three files.
    WriteFile(top / "a.txt", "0123456789");
    WriteFile(top / "sub/b", "01234");
    WriteFile(top / "sub/c", "56789");
}

}  // namespace

TEST(FolderHelpers, CreateFolderTree)
{
    zvtest::TempDir dir;
    std::string path = dir.str() + "//a///b/c";
    EXPECT_EQ(CreateFolderTree(path), 1);
    EXPECT_EQ(path, dir.str() + "/a/b/c");  // the caller sees the collapsed path
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));

    std::string trailing = dir.str() + "/t/u/";
    EXPECT_EQ(CreateFolderTree(trailing), 1);
    EXPECT_TRUE(fs::is_directory(dir / "t/u"));

    std::string again = dir.str() + "/a/b/c";
    EXPECT_EQ(CreateFolderTree(again), 1);  // existing folders are no error

    std::string empty;
    EXPECT_EQ(CreateFolderTree(empty), 0);
    // The last part is too long for a single name as well as for the path limit. The length has to
    // be checked before the first folder is made, or 'long' would be left behind.
    std::string tooLong = dir.str() + "/long/" + std::string(300, 'x');
    EXPECT_EQ(CreateFolderTree(tooLong), 0);
    EXPECT_FALSE(fs::exists(dir / "long"));  // nothing made, not even the prefix
}

TEST(FolderHelpers, FolderSizeCountsFilesAndNeverFollowsLinks)
{
    zvtest::TempDir dir, outside;
    const fs::path top = dir / "top";
    MakeTree(top);
    // A wrong start value: getting 3 shows that the count is set and not added to.
    uint64_t count = 99;
    EXPECT_EQ(GetFolderSize(top.string(), &count), 20u);
    EXPECT_EQ(count, 3u);

    WriteFile(outside / "huge", std::string(1000, 'x'));
    fs::create_symlink(outside.path(), top / "sub/out");  // a link to a folder outside the tree
    fs::create_symlink(top, top / "sub/loop");            // and one back to the top
    // Following 'out' would add the 1000 bytes of 'huge', and following 'loop' would count the
    // tree over again.
    EXPECT_EQ(GetFolderSize(top.string(), &count), 20u);
    EXPECT_EQ(count, 5u);  // the two links count as entries of size 0

    // The count still holds 5 from the call before, so a folder that cannot be read must reset it
    // too.
    EXPECT_EQ(GetFolderSize((dir / "missing").string(), &count), 0u);
    EXPECT_EQ(count, 0u);
    // A file in place of a folder gives 0 and not its own 10 bytes. The count can be left out.
    EXPECT_EQ(GetFolderSize((top / "a.txt").string()), 0u);
}

TEST(FolderHelpers, DeleteFolderTreeRemovesTreeButNotLinkTargets)
{
    ScriptedBoxes boxes;
    zvtest::TempDir dir, outside;
    const fs::path top = dir / "top";
    MakeTree(top);
    WriteFile(outside / "keep.txt", "precious");
    fs::create_symlink(outside.path(), top / "sub/outlink");
    fs::create_symlink(outside / "keep.txt", top / "filelink");
    // A FIFO is neither file, folder nor link, but it has to be removed as well, or the folder
    // would not be empty and could not go.
    ASSERT_EQ(::mkfifo((top / "fifo").c_str(), 0600), 0);

    EXPECT_EQ(DeleteFolderTree(top.string() + "/"), 0);
    EXPECT_FALSE(fs::exists(top));
    EXPECT_EQ(ReadFile(outside / "keep.txt"), "precious");
    EXPECT_TRUE(boxes.texts.empty());
}

TEST(FolderHelpers, DeleteFolderTreeLeavesReadOnlyFileAndSaysSoOnce)
{
    ScriptedBoxes boxes;
    zvtest::TempDir dir;
    const fs::path top = dir / "top";
    MakeTree(top);
    WriteFile(top / "ro.sav", "x");
    // Unlinking needs write permission on the folder and not on the file, so the system would let
    // this file go. It stays only because the helper looks at the file's mode itself.
    fs::permissions(top / "ro.sav", fs::perms::owner_read);  // stays even for root

    EXPECT_EQ(DeleteFolderTree(top.string()), -1);
    EXPECT_TRUE(fs::exists(top / "ro.sav"));
    EXPECT_FALSE(fs::exists(top / "a.txt"));
    EXPECT_FALSE(fs::exists(top / "sub"));
    // 'sub' could be emptied and removed, so the top folder is the only one left to report.
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Couldn't delete the folder:\n\n" + top.string());
}

TEST(FolderHelpers, DeleteFolderTreeReportsFileInUse)
{
    ScriptedBoxes boxes;
    zvtest::TempDir dir;
    const fs::path top = dir / "top";
    MakeTree(top);
    BusyFile ops;
    ops.busy = "b";
    EXPECT_EQ(DeleteFolderTree(top.string(), ops), -1);
    EXPECT_TRUE(fs::exists(top / "sub/b"));
    // The failure at 'b' does not end the walk: the other file in the same folder is still
    // deleted.
    EXPECT_FALSE(fs::exists(top / "sub/c"));
    // The sub-folder and the folder itself each report that they stay.
    ASSERT_EQ(boxes.texts.size(), 2u);
    // A sub-folder is finished before its parent, so its box comes first. The parent then fails
    // because the sub-folder is still in it.
    EXPECT_EQ(boxes.texts[0], "Couldn't delete the folder:\n\n" + top.string() + "/sub");
    EXPECT_EQ(boxes.texts[1], "Couldn't delete the folder:\n\n" + top.string());

    // While closing the box answers at once; the result is still -1.
    platform::UiBridge::BeginClosing();
    EXPECT_EQ(DeleteFolderTree(top.string(), ops), -1);
    // The closing state outlives this test, so it is undone at once.
    platform::UiBridge::ResetClosing();
    EXPECT_EQ(boxes.texts.size(), 2u);
}

TEST(FolderHelpers, DeleteFolderTreeRefusals)
{
    ScriptedBoxes boxes;
    zvtest::TempDir dir;
    MakeTree(dir / "top");
    fs::create_symlink(dir / "top", dir / "toplink");
    const std::string home = zvtest::Home().string();

    // The home folder comes in three spellings because a plain comparison of text would let home +
    // '/.' through. The other rows are the root, a system folder, a link to a folder, a plain
    // file, a missing entry, an empty path and one over the length limit.
    const std::string refused[] = {
        "/",
        "//",
        "/proc",
        home,
        home + "/",
        home + "/.",
        dir.str() + "/toplink",
        dir.str() + "/top/a.txt",
        dir.str() + "/missing",
        "",
        dir.str() + "/" + std::string(300, 'x'),
    };
    for (const std::string& path : refused) {
        RecordingOps ops;
        EXPECT_EQ(DeleteFolderTree(path, ops), -1) << path;
        // The result alone would prove little, since RecordingOps fails each change and that could
        // lead to -1 too. What counts is that no change was even tried.
        EXPECT_TRUE(ops.calls.empty()) << path;
    }
    // A refusal is silent, whereas a deletion that starts and fails shows a box.
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_TRUE(fs::exists(dir / "top/a.txt"));
}

TEST(FolderHelpers, DeleteFolderTreeNeverEntersHomeInsideTheTree)
{
    // A tree that holds the user's home (deleting its parent) keeps the home untouched.
    ScriptedBoxes boxes;
    zvtest::TempDir dir;
    const fs::path parent = dir / "users";
    const fs::path home = parent / "me";
    WriteFile(home / "notes.txt", "mine");
    WriteFile(parent / "other.txt", "x");
    // Copied into a string because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const std::string oldHome = std::getenv("HOME");
    setenv("HOME", home.c_str(), 1);
    // HOME belongs to the whole process, so it is changed for this one call and put back before
    // the results are looked at.
    const int result = DeleteFolderTree(parent.string());
    setenv("HOME", oldHome.c_str(), 1);
    // The parent cannot be removed while the home is still in it, but what lies beside the home is
    // deleted.
    EXPECT_EQ(result, -1);
    EXPECT_EQ(ReadFile(home / "notes.txt"), "mine");
    EXPECT_FALSE(fs::exists(parent / "other.txt"));
}

TEST(FolderHelpers, MoveFolderOnOneFileSystem)
{
    zvtest::TempDir dir;
    MakeTree(dir / "src");
    EXPECT_EQ(MoveFolder((dir / "src").string(), (dir / "dst").string()), 1);
    EXPECT_FALSE(fs::exists(dir / "src"));
    EXPECT_EQ(ReadFile(dir / "dst/sub/b"), "01234");

    fs::create_directories(dir / "empty");
    // With no file to move, the folder itself still has to arrive.
    EXPECT_EQ(MoveFolder((dir / "empty").string(), (dir / "empty2").string()), 1);
    EXPECT_TRUE(fs::is_directory(dir / "empty2"));

    // Existing targets, targets inside the source, and bad sources change nothing.
    WriteFile(dir / "file", "f");
    struct Case {
        std::string source, target;
        // -3 means that a file stands at the target, -2 that a folder does, and -1 covers the
        // other refusals. 'dst/../dst/y' lies inside 'dst' once it is resolved, so comparing the
        // texts would miss it. The cases share 'dst', so one that moved it would spoil those after
        // it.
        int result;
    } cases[] = {
        {(dir / "dst").string(), (dir / "file").string(), -3},
        {(dir / "dst").string(), (dir / "empty2").string(), -2},
        {(dir / "dst").string(), (dir / "dst/sub/x").string(), -1},  // "Party/x" inside "Party"
        {(dir / "dst").string(), (dir / "dst/x").string(), -1},
        {(dir / "dst").string() + "/", (dir / "dst/../dst/y").string(), -1},
        {(dir / "missing").string(), (dir / "m2").string(), -1},
        {(dir / "file").string(), (dir / "f2").string(), -1},
        {(dir / "dst").string(), (dir / "no/such/parent").string(), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MoveFolder(c.source, c.target), c.result) << c.source << " -> " << c.target;
    EXPECT_EQ(ReadFile(dir / "dst/a.txt"), "0123456789");
    EXPECT_FALSE(fs::exists(dir / "dst/x"));
    EXPECT_FALSE(fs::exists(dir / "m2"));
}

TEST(FolderHelpers, MoveFolderCopiesAcrossFileSystems)
{
    zvtest::TempDir dir, outside;
    const fs::path src = dir / "src";
    MakeTree(src);
    WriteFile(outside / "t", "target");
    fs::create_symlink(outside / "t", src / "sub/link");
    // Mode 0640 differs from the usual 0644 of a new file, so finding it on the copy shows that
    // the mode was carried over.
    fs::permissions(src / "a.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    CrossDevice ops;
    ASSERT_EQ(MoveFolder(src.string(), (dir / "dst").string(), ops), 1);
    EXPECT_FALSE(fs::exists(src));
    EXPECT_EQ(ReadFile(dir / "dst/a.txt"), "0123456789");
    EXPECT_EQ(ReadFile(dir / "dst/sub/c"), "56789");
    // The link has to be made anew with the same target; copying what it leads to would leave a
    // regular file here.
    EXPECT_TRUE(fs::is_symlink(dir / "dst/sub/link"));
    EXPECT_EQ(fs::read_symlink(dir / "dst/sub/link"), outside / "t");
    EXPECT_EQ(fs::status(dir / "dst/a.txt").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Deleting the source after the copy must remove the link and not the file behind it.
    EXPECT_EQ(ReadFile(outside / "t"), "target");
}

TEST(FolderHelpers, MoveFolderFailedCopyKeepsTheSource)
{
    zvtest::TempDir dir;
    const fs::path src = dir / "src";
    MakeTree(src);
    CrossDevice ops;
    ops.writesBeforeFailure = 1;  // the card fills up during the second file
    EXPECT_EQ(MoveFolder(src.string(), (dir / "dst").string(), ops), -1);
    // The part copied so far is taken away again, and all three source files are still there: the
    // source may be deleted only after the whole copy has succeeded.
    EXPECT_FALSE(fs::exists(dir / "dst"));
    EXPECT_EQ(ReadFile(src / "a.txt"), "0123456789");
    EXPECT_EQ(ReadFile(src / "sub/b"), "01234");
    EXPECT_EQ(ReadFile(src / "sub/c"), "56789");
}

TEST(FolderHelpers, MoveFolderToAnotherRealFileSystem)
{
    zvtest::TempDir dir;
    struct stat a {
    }, b{};
    // Different st_dev values mean two file systems, where a real rename gives EXDEV. A machine
    // without a second writable one skips the test and does not fail it.
    if (::stat("/dev/shm", &b) != 0 || ::access("/dev/shm", W_OK) != 0 || ::stat(dir.str().c_str(), &a) != 0 ||
        a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second writable file system at /dev/shm";
    MakeTree(dir / "src");
    // The process id keeps runs at the same time apart. The target must not exist yet, or
    // MoveFolder would answer -2.
    const fs::path target = fs::path("/dev/shm") / ("zvmove." + std::to_string(::getpid()));
    EXPECT_EQ(MoveFolder((dir / "src").string(), target.string()), 1);
    EXPECT_FALSE(fs::exists(dir / "src"));
    EXPECT_EQ(ReadFile(target / "sub/b"), "01234");
    std::error_code ec;
    // The target lies outside dir and so needs its own removal; with the error_code this cannot
    // throw when the move failed and nothing is there.
    fs::remove_all(target, ec);
}
