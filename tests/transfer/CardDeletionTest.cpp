/*
 * Checks that deleting from a memory card removes what the rows name and leaves everything else
 * alone. The fixture builds a fake card with files, folders and links that lead off it, and a file
 * list naming some of them. The tests pass paths or save names to the deletion functions, then
 * compare the reported outcomes with what is left on disk. A file in a folder outside the card is
 * the witness: its text must survive every attempt. The last test needs no card and works on the
 * linked list alone.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "media/CardDeletion.h"
#include "media/FileList.h"
#include "media/RemovableMemory.h"
#include "tests/media/CardFixture.h"

using namespace mediatest;
using zvtest::ReadFile;
using zvtest::WriteFile;
namespace fs = std::filesystem;

namespace {

class CardDeletion : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The card must be in its drive before the poll. If it is not ready, the failed assertion
        // ends SetUp and the test body is not run.
        root = sys.Card('E');
        card.SetDriveSettings(true, 'E');
        card.Poll();
        ASSERT_TRUE(card.IsReady());
        // "Bravi" and "Brthm" end in avi and thm without a dot, which catches a check that looks
        // at the last letters only. "clip Wii.THM" has its extension in capitals to test that case
        // is ignored.
        for (const char* f : {"clip Wii.avi", "clip Wii.THM", "clip Wii.txt", "song.mp3", "song.thm", "Bravi",
                              "Brthm", "Party/a.mp3", "private/wii/title/SAVE1/data.bin"})
            WriteFile(fs::path(root) / f, "x");
        fs::create_directories(fs::path(root) / "Empty");
        WriteFile(outside / "keep.txt", "mine");
        // Both links lead off the card, one to a folder and one to a file, so following either
        // would reach keep.txt.
        fs::create_directory_symlink(outside.path(), fs::path(root) / "evil");
        fs::create_symlink(outside / "keep.txt", fs::path(root) / "link.mp3");
        list.SetFoldSourcePaths(true);
        CFileList* tail = &list;
        auto add = [&](const std::string& path, uint8_t attr) {
            // The list's own head takes the first entry while it is empty; each later entry goes
            // behind the last one, so the list keeps the order of these calls.
            CFileList* e = tail->GetState() == CFileList::kEmpty ? tail : tail->InsertAfter();
            e->SetEntry(fs::path(path).filename().string(), 1, 0, attr, path);
            tail = e;
        };
        for (const char* f : {"clip Wii.avi", "song.mp3", "Bravi", "link.mp3"})
            add(root + "/" + f, CFileList::kAttrFile);
        for (const char* g : {"Empty", "Party", "evil"})
            add(root + "/" + g, CFileList::kAttrFolder);
        // The outside file and the card's root are listed as well, so when they are skipped later
        // it cannot be for want of a list entry.
        add(outside.str() + "/keep.txt", CFileList::kAttrFile);
        add(root, CFileList::kAttrFolder);
    }
    void TearDown() override { list.RemoveAll(); }
    bool Has(const std::string& rel)
    {
        // symlink_status looks at the link itself, so a link counts as present even when its
        // target is gone.
        return fs::symlink_status(fs::path(root) / rel).type() != fs::file_type::not_found;
    }

    FakeSystem sys;
    zvtest::TempDir outside;
    std::string root;
    media::CRemovableMemory card;
    CFileList list;
};

}  // namespace

TEST_F(CardDeletion, FilesGroupsAndCompanionsStayInsideTheCard)
{
    using media::RowOutcome;
    struct Case {
        std::string row;
        bool companions;
        // 1 agrees and 0 declines.
        int answer;  // -1 not asked
        RowOutcome outcome;
        std::vector<std::string> gone, kept;
    };
    // The cases run in order on one card, and what one deletes is gone for the next. "Party" must
    // therefore be declined first and agreed to afterwards. An empty folder goes without a
    // question, and a link to a file goes as a link, its target untouched.
    const std::vector<Case> cases = {
        {"clip Wii.avi", true, -1, RowOutcome::Deleted, {"clip Wii.avi", "clip Wii.THM"}, {"clip Wii.txt"}},
        {"song.mp3", false, -1, RowOutcome::Deleted, {"song.mp3"}, {"song.thm"}},
        {"Bravi", true, -1, RowOutcome::Deleted, {"Bravi"}, {"Brthm"}},
        {"Empty", false, -1, RowOutcome::Deleted, {"Empty"}, {}},
        {"Party", false, 0, RowOutcome::Kept, {}, {"Party/a.mp3"}},
        {"Party", false, 1, RowOutcome::Deleted, {"Party"}, {}},
        {"evil", false, 1, RowOutcome::Skipped, {}, {"evil"}},
        {"link.mp3", false, -1, RowOutcome::Deleted, {"link.mp3"}, {}},
        {"unlisted.mp3", false, -1, RowOutcome::Skipped, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row + " " + std::to_string(c.answer));
        std::vector<std::string> asked;
        const auto out =
            media::DeleteCardEntries(card, &list, {root + "/" + c.row}, c.companions, [&](const std::string& name) {
                asked.push_back(name);
                return c.answer == 1;
            });
        // Fatal, because out[0] is read next.
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], c.outcome);
        // "Party" expects one question whether the answer is 0 or 1, and "song.mp3" with -1
        // expects none. "evil" has answer 1 but expects none either: a link to a folder is skipped
        // before anyone is asked, so agreeing could not help it.
        EXPECT_EQ(asked.size(), c.answer < 0 ? 0u : (c.row == "evil" ? 0u : 1u));
        for (auto& g : c.gone)
            EXPECT_FALSE(Has(g)) << g;
        for (auto& k : c.kept)
            EXPECT_TRUE(Has(k)) << k;
    }
    // Nothing outside the root, and never the root itself.
    const auto out = media::DeleteCardEntries(card, &list, {outside.str() + "/keep.txt", root}, false,
                                              [](const std::string&) { return true; });
    // Both are skipped although they are listed and the callback agrees to everything.
    EXPECT_EQ(out, (std::vector<RowOutcome>{RowOutcome::Skipped, RowOutcome::Skipped}));
    // Also shows that deleting link.mp3 and trying "evil" did not reach through the links.
    EXPECT_EQ(ReadFile(outside / "keep.txt"), "mine");
    EXPECT_TRUE(fs::is_directory(root));
}

TEST_F(CardDeletion, CardSavesTakeOnePlainName)
{
    // The empty name and "." would mean the folder that holds all the saves, ".." the one above
    // it, and the last two are paths rather than names. Each must give 0 and delete nothing.
    for (const char* bad : {"", ".", "..", "a/b", "..\\x"})
        EXPECT_EQ(media::DeleteCardSave(card, bad), 0) << bad;
    EXPECT_TRUE(Has("private/wii/title/SAVE1/data.bin"));
    EXPECT_EQ(media::DeleteCardSave(card, "save1"), 1) << "found without regard to case";
    EXPECT_FALSE(Has("private/wii/title/SAVE1"));
    // The folder of the saves stays even when its last save is gone.
    EXPECT_TRUE(Has("private/wii/title"));
}

TEST_F(CardDeletion, NothingIsDeletedOnceTheCardHasGone)
{
    // The card's folder is moved away and an ordinary one with a file of the same name takes its
    // path, so the path alone still looks right. The card is not polled again after that: the
    // deletion itself has to notice that the card has gone.
    const std::string moved = root + ".away";
    fs::rename(root, moved);
    fs::create_directories(root);  // an empty mount point left behind
    WriteFile(fs::path(root) / "song.mp3", "system disk");
    sys.map->Unregister('E');
    // No callback is needed, as a file is deleted without a question.
    const auto out = media::DeleteCardEntries(card, &list, {root + "/song.mp3"}, false, {});
    EXPECT_EQ(out[0], media::RowOutcome::Skipped);
    EXPECT_EQ(ReadFile(fs::path(root) / "song.mp3"), "system disk");
}

// A group or a save that holds a mount (another folder bind-mounted inside it) keeps the mount and what it shows;
// the rest goes, and the folder that stays is told once.
TEST_F(CardDeletion, AGroupOrSaveNeverEntersAMountInside)
{
    ScriptedUi ui;
    // The mount points are made before the child starts, since a bind mount needs an existing
    // folder.
    WriteFile(fs::path(root) / "private/wii/title/SAVE1/mnt/.keep", "x");
    fs::create_directories(fs::path(root) / "Party/mnt");
    // Runs in a forked child, where a failed GoogleTest check would not reach this process, so
    // each check has an exit code of its own. What the child deletes is really gone from the disk,
    // but its changes to `ui` and `list` are lost, so the boxes are compared inside.
    const int r = zvtest::InOwnMountNamespace([&] {
        if (!zvtest::BindMount(outside.path(), fs::path(root) / "Party/mnt") ||
            !zvtest::BindMount(outside.path(), fs::path(root) / "private/wii/title/SAVE1/mnt"))
            return 2;
        const auto groups =
            media::DeleteCardEntries(card, &list, {root + "/Party"}, false, [](const std::string&) { return true; });
        const int saves = media::DeleteCardSave(card, "SAVE1");
        if (groups != std::vector<media::RowOutcome>{media::RowOutcome::Skipped} || saves != 0)
            return 3;
        if (Has("Party/a.mp3") || Has("private/wii/title/SAVE1/data.bin"))
            return 4;
        const std::string text = "Couldn't delete the folder:\n\n" + root;
        // The inner folder is told before the one around it, because a folder can only be removed
        // after its contents; the group comes before the save, in the order of the calls.
        if (ui.boxes != std::vector<std::string>{text + "/Party/mnt", text + "/Party",
                                                 text + "/private/wii/title/SAVE1/mnt",
                                                 text + "/private/wii/title/SAVE1"})
            return 5;
        return 0;
    });
    // -1 means that the system refused the namespace, which says nothing about the deletion.
    if (r < 0)
        GTEST_SKIP() << "this system makes no mount namespace for the test";
    ASSERT_NE(r, 2) << "the bind mount was refused";
    EXPECT_NE(r, 3) << "a folder holding a mount was reported deleted";
    EXPECT_NE(r, 4) << "what could go stayed";
    EXPECT_NE(r, 5) << "each folder that stays is told once, the mount too";
    EXPECT_EQ(r, 0);
    // The outside folder was visible through both mounts, so entering either one would have
    // deleted this file.
    EXPECT_EQ(ReadFile(outside / "keep.txt"), "mine");
}

TEST(RemoveFileListEntry, HeadMiddleAndLastEntry)
{
    // On the heap, as the head itself may be removed. The caller must go on with the pointer each
    // call returns, not the one it passed in.
    auto* head = new CFileList;
    head->SetEntry("a", 1, 0, CFileList::kAttrFile, "/a");
    head->InsertAfter()->SetEntry("b", 1, 0, CFileList::kAttrFile, "/b");
    head->GetTail()->InsertAfter()->SetEntry("c", 1, 0, CFileList::kAttrFile, "/c");
    // Index 1 is "b", so "a" and "c" remain and "c" moves up to index 1.
    head = media::RemoveFileListEntry(head, 1);
    EXPECT_EQ(head->GetCount(), 2);
    EXPECT_STREQ(head->GetAt(1)->GetSourcePath(), "/c");
    head = media::RemoveFileListEntry(head, 0);
    EXPECT_STREQ(head->GetSourcePath(), "/c");
    // One entry is left, so index 5 is out of range: nothing changes and the same head comes back.
    EXPECT_EQ(media::RemoveFileListEntry(head, 5), head);
    CFileList* last = media::RemoveFileListEntry(head, 0);
    EXPECT_EQ(last, head) << "the last entry stays as the emptied head";
    EXPECT_EQ(last->GetCount(), 0);
    delete last;
}
