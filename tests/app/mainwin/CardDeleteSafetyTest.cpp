// DELETE on the card through the real window (offscreen) when the world does not hold still: the card's path
// taken by another folder while a DELETE of many files runs (a link put in its place, or a folder mounted on
// it), and a group whose files cannot all be deleted.
#include <gtest/gtest.h>

#include <QApplication>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include "app/MainDlg.h"
#include "app/MainDlgIds.h"
#include "core/FileOps.h"
#include "media/MediaLibrary.h"
#include "media/RemovableMemory.h"
#include "platform/MessageBox.h"
#include "res/strings/StringTable.h"
#include "skin/VXListView.h"
#include "tests/app/AppTestHelpers.h"
#include "tests/app/AppWindow.h"
#include "tests/media/CardFixture.h"
#include "tests/support/TestEnv.h"

using namespace mainwin;
using namespace mediatest;
using zvtest::WaitTill;
namespace fs = std::filesystem;

namespace {

constexpr int kSongs = 30000;
constexpr int kHomeFiles = 1001;

std::string SongName(int i) { return "song " + std::to_string(100000 + i) + ".mp3"; }

void MakeEmptyFiles(const fs::path& folder, int from, int to)
{
    fs::create_directories(folder);
    for (int i = from; i < to; ++i) {
        const int fd = ::open((folder / SongName(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
}

int RowNamed(skin::CVXListView* list, const std::string& name, int column = 1)
{
    for (int r = 0; r < list->GetItemCount(); ++r)
        if (list->GetSubItemText(r, column).value_or("") == name)
            return r;
    return -1;
}

size_t CountEntries(const fs::path& folder)
{
    size_t n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        ++n;
    return n;
}

// The file calls of the program's own file work, with unlinks of one name failing as a file that will not go
// (in use, a read-only card, an I/O error) does.
class StuckFile : public FileOps {
public:
    explicit StuckFile(std::string name, int error) : m_name(std::move(name)), m_error(error) {}
    int UnlinkAt(int dirFd, const char* name, int flags) override
    {
        if (m_name == name) {
            errno = m_error;
            return -1;
        }
        return FileOps::UnlinkAt(dirFd, name, flags);
    }

private:
    std::string m_name;
    int m_error;
};

// Puts the file seam back when the test ends, however it ends.
struct OwnFileOpsInstalled {
    explicit OwnFileOpsInstalled(std::shared_ptr<FileOps> ops) { SetOwnFileOps(std::move(ops)); }
    ~OwnFileOpsInstalled() { SetOwnFileOps(nullptr); }
};

class CardDeleteSafety : public ::testing::Test {
protected:
    void SetUp() override { root = sys.Card('E', 8 * kGiB, 4 * kGiB); }

    void Open(int tab)
    {
        ASSERT_NO_FATAL_FAILURE(zvtest::OpenCardWindow(win));
        dlg = win.dlg;
        dlg->OnCommand(tab);
    }

    // A card folder of `kSongs` songs and a full group "Full", a folder standing for the user's home holding
    // files of the last songs' names and a "Full" of its own; SELECT ALL and DELETE, and `swap` puts the home
    // in the card's place while the job waits on the group question.
    void DeleteAllWhileTheCardIsSwapped(const std::function<void()>& swap)
    {
        ASSERT_NO_FATAL_FAILURE(MakeEmptyFiles(root, 0, kSongs));
        zvtest::WriteFile(fs::path(root) / "Full" / "inside.mp3", "card");
        ASSERT_NO_FATAL_FAILURE(MakeEmptyFiles(home, kSongs - kHomeFiles, kSongs));
        zvtest::WriteFile(fs::path(home) / "Full" / "inside.mp3", "mine");
        ASSERT_NO_FATAL_FAILURE(Open(IDC_TAB_MUSIC));
        skin::CVXListView* list = dlg->List(IDC_LIST_MUSIC_CARD);
        ASSERT_TRUE(
            WaitTill([&] { return list->GetItemCount() == kSongs + 1 && !dlg->Media().IsListingCard(); }, 60000))
            << list->GetItemCount();
        ASSERT_NO_FATAL_FAILURE(zvtest::PressItem(*dlg, IDC_SELECT_ALL_CARD));
        ASSERT_EQ(list->GetSelectedCount(), kSongs + 1);
        const std::string question = res::LoadString(res::IDS_CONFIRM_DELETE_GROUP) + "\r\n\r\nFull";
        win.ui.beforeAnswer = [&, swapped = false](const std::string& text) mutable {
            if (text == question && !swapped) {
                swapped = true;
                swap();
            }
        };
        win.ui.boxAnswers.push_back(platform::IDYES);
        ASSERT_NO_FATAL_FAILURE(zvtest::PressItem(*dlg, IDC_DELETE_FROM_CARD));
        zvtest::WaitCardDeleteDone(*dlg);
        win.ui.beforeAnswer = nullptr;
    }

    // Nothing of the home was deleted, and the user was told the card is gone.
    void ExpectHomeKeptAndCardWords()
    {
        EXPECT_EQ(CountEntries(home), static_cast<size_t>(kHomeFiles + 1));
        EXPECT_EQ(zvtest::ReadFile(fs::path(home) / "Full" / "inside.mp3"), "mine");
        for (int i = kSongs - kHomeFiles; i < kSongs; i += 100)
            EXPECT_TRUE(fs::exists(fs::path(home) / SongName(i))) << i;
        EXPECT_TRUE(fs::exists(fs::path(home) / SongName(kSongs - 1)));
        ASSERT_FALSE(win.ui.boxes.empty());
        EXPECT_EQ(win.ui.boxes.back(), res::LoadString(res::IDS_CARD_NOT_FOUND));
    }

    FakeSystem sys;
    std::string root;
    const std::string home = sys.Folder("home stand-in");
    zvtest::AppWindow win;
    CMainDlg* dlg = nullptr;
};

}  // namespace

// Regression: a DELETE of a big card folder went on by path once the card's folder had been renamed and a link
// to the home put in its place: every file of the home named like a song of the card was deleted.
TEST_F(CardDeleteSafety, ALinkPutInTheCardsPlaceDuringADeleteKeepsWhatItLeadsTo)
{
    const std::string away = root + ".away";
    ASSERT_NO_FATAL_FAILURE(DeleteAllWhileTheCardIsSwapped([&] {
        fs::rename(root, away);
        fs::create_directory_symlink(home, root);
    }));
    ExpectHomeKeptAndCardWords();
    // The group answered before the swap went from the card it was asked on; the rest stayed.
    EXPECT_FALSE(fs::exists(fs::path(away) / "Full"));
    EXPECT_GT(CountEntries(away), 0u) << "the delete stopped once the card had gone";
    win.Close();
    fs::remove(root);
    fs::rename(away, root);
}

// Regression: the same with the home mounted on the card's folder (a bind mount, as a card pulled and another
// mounted at the same place is): the delete followed the mount.
TEST_F(CardDeleteSafety, AFolderMountedOnTheCardDuringADeleteKeepsItsFiles)
{
    if (!zvtest::EnterOwnMountNamespace())
        GTEST_SKIP() << "no mount namespace of its own can be made here (needs root): " << std::strerror(errno);
    bool mounted = false;
    ASSERT_NO_FATAL_FAILURE(DeleteAllWhileTheCardIsSwapped([&] { mounted = zvtest::BindMount(home, root); }));
    ASSERT_TRUE(mounted) << std::strerror(errno);
    ExpectHomeKeptAndCardWords();
    win.Close();
    ASSERT_EQ(::umount2(root.c_str(), MNT_DETACH), 0) << std::strerror(errno);
    EXPECT_FALSE(fs::exists(fs::path(root) / "Full")) << "the group answered went from the card";
    EXPECT_GT(CountEntries(root), 0u) << "the delete stopped once the card had changed";
}

// Regression: a group holding a file that would not go was deleted in silence, and the files after it in
// folder order stayed although they could go. Every entry is tried once, what can go goes, the group and its
// row stay with what is left, and the user is told once.
TEST_F(CardDeleteSafety, AGroupThatCannotAllGoLeavesOnlyWhatWillNotGoAndSaysSo)
{
    const fs::path party = fs::path(root) / "Party";
    for (const char* f : {"a.mp3", "stuck.mp3", "sub/b.mp3", "z.mp3"})
        zvtest::WriteFile(party / f, "m");
    zvtest::WriteFile(fs::path(root) / "other.mp3", "m");
    const OwnFileOpsInstalled seam(std::make_shared<StuckFile>("stuck.mp3", EIO));
    ASSERT_NO_FATAL_FAILURE(Open(IDC_TAB_MUSIC));
    skin::CVXListView* list = dlg->List(IDC_LIST_MUSIC_CARD);
    ASSERT_TRUE(WaitTill([&] { return list->GetItemCount() == 2 && !dlg->Media().IsListingCard(); }, 15000));
    ASSERT_NO_FATAL_FAILURE(zvtest::ClickRow(*dlg, list, RowNamed(list, "Party")));
    win.ui.boxAnswers.push_back(platform::IDYES);
    ASSERT_NO_FATAL_FAILURE(zvtest::PressItem(*dlg, IDC_DELETE_FROM_CARD));
    zvtest::WaitCardDeleteDone(*dlg);
    ASSERT_TRUE(WaitTill([&] { return win.ui.boxes.size() >= 2; }, 5000));
    EXPECT_EQ(win.ui.boxes,
              (std::vector<std::string>{res::LoadString(res::IDS_CONFIRM_DELETE_GROUP) + "\r\n\r\nParty",
                                        "Couldn't delete the folder:\n\n" + party.string()}));
    EXPECT_EQ(win.ui.boxTypes.back(), static_cast<unsigned>(platform::MB_OK));
    EXPECT_TRUE(fs::exists(party / "stuck.mp3"));
    for (const char* f : {"a.mp3", "sub", "z.mp3"})
        EXPECT_FALSE(fs::exists(party / f)) << f;
    EXPECT_TRUE(fs::exists(fs::path(root) / "other.mp3"));
    ASSERT_TRUE(WaitTill([&] { return list->GetItemCount() == 2; }, 5000));
    EXPECT_GE(RowNamed(list, "Party"), 0) << "the group's row stays with what is left";
}

// The same for a console save on the card: what can go goes, the save's folder and row stay, and the box says so.
TEST_F(CardDeleteSafety, ACardSaveThatCannotAllGoLeavesOnlyWhatWillNotGoAndSaysSo)
{
    const fs::path saves = fs::path(root) / "private/wii/title";
    for (const char* f : {"RSPE/banner.bin", "RSPE/data.bin", "RSPE/stuck.bin", "RZDE/data.bin"})
        zvtest::WriteFile(saves / f, std::string(3000, 'd'));
    const OwnFileOpsInstalled seam(std::make_shared<StuckFile>("stuck.bin", EACCES));
    ASSERT_NO_FATAL_FAILURE(Open(IDC_TAB_CARD_SAVES));
    skin::CVXListView* list = dlg->List(IDC_LIST_CARD_SAVES);
    ASSERT_TRUE(WaitTill([&] { return list->GetItemCount() == 2 && RowNamed(list, "RSPE", 2) >= 0; }, 15000));
    ASSERT_NO_FATAL_FAILURE(zvtest::ClickRow(*dlg, list, RowNamed(list, "RSPE", 2)));
    ASSERT_NO_FATAL_FAILURE(zvtest::PressItem(*dlg, IDC_ACTION));
    ASSERT_TRUE(WaitTill([&] { return !win.ui.boxes.empty(); }, 15000));
    EXPECT_EQ(win.ui.boxes,
              (std::vector<std::string>{"Couldn't delete the folder:\n\n" + (saves / "RSPE").string()}));
    EXPECT_TRUE(fs::exists(saves / "RSPE/stuck.bin"));
    EXPECT_FALSE(fs::exists(saves / "RSPE/banner.bin"));
    EXPECT_FALSE(fs::exists(saves / "RSPE/data.bin"));
    EXPECT_TRUE(fs::exists(saves / "RZDE/data.bin"));
    ASSERT_TRUE(WaitTill([&] { return list->GetItemCount() == 2 && RowNamed(list, "RSPE", 2) >= 0; }, 15000))
        << "the save's row stays with what is left";
}

// Regression: on a card folder that tells letter case apart, DELETE of "a.avi" also took "A.THM", the thumbnail
// of "A.avi". A video takes its own thumbnail; one in another case only where no other video of that name is
// there (as on a FAT card, where nothing changes).
TEST_F(CardDeleteSafety, AVideoTakesItsOwnThumbnailAndNoOtherVideos)
{
    for (const char* f : {"a.avi", "A.avi", "a.thm", "A.THM", "Clip.avi", "CLIP.THM", "Twin.avi", "TWIN.avi",
                          "twin.thm", "Dup.avi", "Dup.thm", "Dup.THM"})
        zvtest::WriteFile(fs::path(root) / f, "v");
    ASSERT_NO_FATAL_FAILURE(Open(IDC_TAB_VIDEO));
    skin::CVXListView* list = dlg->List(IDC_LIST_VIDEOS_CARD);
    ASSERT_TRUE(WaitTill([&] { return list->GetItemCount() == 6 && !dlg->Media().IsListingCard(); }, 15000))
        << list->GetItemCount();
    for (const char* name : {"a.avi", "Clip.avi", "Twin.avi", "Dup.avi"}) {
        const int row = RowNamed(list, name);
        ASSERT_GE(row, 0) << name;
        list->SetItemSelected(row, true);
    }
    dlg->UpdateButtons();  // as a click on a row does
    ASSERT_NO_FATAL_FAILURE(zvtest::PressItem(*dlg, IDC_DELETE_FROM_CARD));
    zvtest::WaitCardDeleteDone(*dlg);
    EXPECT_EQ(Listing(root), (std::vector<std::string>{"A.THM", "A.avi", "TWIN.avi", "twin.thm"}));
    EXPECT_TRUE(win.ui.boxes.empty());
    ASSERT_TRUE(WaitTill([&] { return list->GetItemCount() == 2; }, 5000));
}
