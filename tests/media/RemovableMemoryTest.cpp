#include "media/RemovableMemory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "media/CardPaths.h"
#include "platform/Event.h"
#include "platform/StaleTemps.h"
#include "tests/media/CardFixture.h"
#include "tests/platform/AliasDriveFiles.h"
#include "tests/support/TestEnv.h"

using namespace mediatest;
using media::CRemovableMemory;

TEST(CardPoll, StateFollowsFactsCountsAndMode)
{
    struct Case {
        const char* label;
        int fixedMode;
        char fixedLetter;
        bool registerE;
        uint64_t total;
        uint64_t free;
        int state;
        char letter;
        int64_t shownTotal;
    } cases[] = {
        {"fixed, 1 GiB card", 1, 'E', true, kGiB, kGiB / 2, 2, 'E', static_cast<int64_t>(kGiB)},
        {"fixed, 31 GiB card", 1, 'E', true, 31 * kGiB, kGiB, 2, 'E', static_cast<int64_t>(31 * kGiB)},
        {"fixed, 32 GiB card", 1, 'E', true, 32 * kGiB, kGiB, 2, 'E', static_cast<int64_t>(32 * kGiB)},
        {"fixed, folder on a 33 GiB disk", 1, 'E', true, 33 * kGiB, kGiB, 2, 'E', static_cast<int64_t>(32 * kGiB)},
        {"fixed, card without free bytes", 1, 'E', true, kGiB, 0, 2, 'E', static_cast<int64_t>(kGiB)},
        {"fixed, unmapped letter", 1, 'G', true, kGiB, kGiB, 5, 'G', 0},
        {"search, card on E", 0, 'D', true, kGiB, kGiB / 2, 2, 'E', static_cast<int64_t>(kGiB)},
        {"search, 31 GiB card", 0, 'D', true, 31 * kGiB, kGiB, 2, 'E', static_cast<int64_t>(31 * kGiB)},
        {"search, folder on a 33 GiB disk", 0, 'D', true, 33 * kGiB, kGiB, 2, 'E', static_cast<int64_t>(32 * kGiB)},
        {"search, no free bytes", 0, 'D', true, kGiB, 0, 5, 'L', 0},
        {"search, nothing at all", 0, 'D', false, 0, 0, 5, 'L', 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeSystem sys;
        if (c.registerE)
            sys.Card('E', c.total, c.free);
        CRemovableMemory card;
        card.SetDriveSettings(c.fixedMode != 0, c.fixedLetter);
        EXPECT_EQ(card.GetDriveLetter(), 0);
        card.Poll();
        EXPECT_EQ(card.GetState(), c.state);
        EXPECT_EQ(card.GetDriveLetter(), c.letter);
        EXPECT_EQ(card.GetTotalBytes(), c.shownTotal);
        EXPECT_EQ(card.IsReady(), c.state == 2 ? 1 : 0);
        EXPECT_EQ(card.IsIdle(), 1);
    }
}

TEST(CardPoll, RemovedCardIsLostWithinThreePassesAndFoundAgain)
{
    struct Removal {
        const char* label;
        void (*remove)(FakeSystem&, const std::string&);
    } removals[] = {
        {"unregistered", [](FakeSystem& s, const std::string&) { s.map->Unregister('E'); }},
        {"folder deleted", [](FakeSystem&, const std::string& f) { fs::remove_all(f); }},
    };
    for (const Removal& r : removals) {
        SCOPED_TRACE(r.label);
        FakeSystem sys;
        const std::string folder = sys.Card('E');
        CRemovableMemory card;
        card.SetDriveSettings(false, 'D');
        card.Poll();
        ASSERT_EQ(card.GetState(), 2);
        r.remove(sys, folder);
        int passes = 0;
        while (card.GetState() == 2 && passes < 5) {
            card.Poll();
            ++passes;
        }
        EXPECT_EQ(card.GetState(), 0);
        EXPECT_LE(passes, 3);
        EXPECT_EQ(card.GetTotalBytes(), 0);
        card.Poll();  // searches again
        EXPECT_EQ(card.GetState(), 5);

        fs::create_directories(folder);
        sys.map->Register('E', platform::DriveKind::Removable, folder);
        card.Poll();
        EXPECT_EQ(card.GetState(), 2);
        EXPECT_EQ(card.GetDriveLetter(), 'E');
    }
}

TEST(CardPoll, EveryPassReadsTheDriveSettingsAnew)
{
    FakeSystem sys;
    sys.Card('E');
    sys.Card('F', kGiB, kGiB / 2, "other");
    media::DriveSettings chosen{true, 'e'};
    CRemovableMemory card;
    card.SetDriveSettingsSource([&] { return chosen; });
    card.Poll();
    ASSERT_EQ(card.GetState(), 2);
    EXPECT_EQ(card.GetDriveLetter(), 'E');
    chosen.fixedLetter = 'F';  // changed in the options while the card is found
    card.Poll();
    EXPECT_EQ(card.GetState(), 2);
    EXPECT_EQ(card.GetDriveLetter(), 'F');
    chosen.fixedLetter = 'G';
    card.Poll();
    EXPECT_EQ(card.GetState(), 5);
}

TEST(CardPoll, FakedMountsTakeRemovableCardsAndSkipFixedDisks)
{
    FakeSystem sys;
    const std::string stick = sys.Folder("FIXED DISK");
    const std::string sd = sys.Folder("WII CARD");
    const std::string mm = RealMajMin(sd);
    // The fixed disk and the card sit on the same real file system: give them their own sysfs entries.
    sys.AddDisk("sdb", mm, false);
    sys.Mount(mm, stick, "/dev/sdb1");
    CRemovableMemory card;
    card.SetDriveSettings(false, 'D');
    card.Poll();
    EXPECT_EQ(card.GetState(), 5);  // a fixed disk gets no letter at all

    FakeSystem sys2;
    const std::string sd2 = sys2.Folder("WII CARD");
    sys2.AddDisk("mmcblk0", RealMajMin(sd2), false, 512, "SD");  // built-in SD slots report 0 but count
    sys2.Mount(RealMajMin(sd2), sd2, "/dev/mmcblk0p1");
    media::SetStatedCardSpace('D', 2 * kGiB, kGiB);
    CRemovableMemory card2;
    card2.SetDriveSettings(false, 'D');
    card2.Poll();
    ASSERT_EQ(card2.GetState(), 2);
    EXPECT_EQ(card2.GetDriveLetter(), 'D');
    EXPECT_EQ(card2.GetCardRoot(), sd2);
    EXPECT_EQ(card2.VerifyDrive(), 0);

    // The mount line goes while the folder stays: that is a removal, never the system disk below it.
    sys2.Unmount(sd2);
    EXPECT_EQ(card2.IsDriveReady('D'), 0);
    EXPECT_EQ(card2.RefreshSpace(), -1);
    card2.SetState(media::kStateReady);  // the stored counts show while the state says ready
    EXPECT_EQ(card2.GetFreeBytes(), 0);
    EXPECT_EQ(card2.GetTotalBytes(), static_cast<int64_t>(2 * kGiB));  // total kept
    // Lost within three passes (the pass that sees it gone at once, since it checks which card is there).
    for (int i = 0; i < 3 && card2.GetState() == media::kStateReady; ++i)
        card2.Poll();
    EXPECT_EQ(card2.GetState(), 0);
}

TEST(CardVerify, SectorsRemovableAndSize)
{
    FakeSystem sys;
    sys.Card('E', 31 * kGiB, 2 * kGiB);
    CRemovableMemory card;
    EXPECT_EQ(card.VerifyDrive(), -1);  // letter 0
    card.SetDriveSettings(true, 'E');
    card.Poll();
    EXPECT_EQ(card.VerifyDrive(), 0);
    EXPECT_EQ(card.GetFreeBytes(), static_cast<int64_t>(2 * kGiB));
    EXPECT_EQ(card.GetTotalBytes(), static_cast<int64_t>(31 * kGiB));
    EXPECT_EQ(card.IsIdle(), 1);

    // A 4096-byte-sector disk fails the sector test.
    FakeSystem sys2;
    const std::string sd = sys2.Folder("card");
    sys2.AddDisk("sdc", RealMajMin(sd), true, 4096);
    sys2.Mount(RealMajMin(sd), sd, "/dev/sdc1");
    media::SetStatedCardSpace('D', kGiB, kGiB);
    CRemovableMemory card2;
    card2.SetDriveSettings(true, 'D');
    card2.Poll();
    EXPECT_EQ(card2.GetState(), 2);
    EXPECT_EQ(card2.VerifyDrive(), -1);
    media::SetStatedCardSpace('D', kGiB, 2 * kGiB);  // free above total
    EXPECT_EQ(card2.RefreshSpace(), -1);
    EXPECT_EQ(card2.GetFreeBytes(), 0);
    EXPECT_EQ(card2.GetState(), 2);  // neither changes the state
}

TEST(CardPoll, AMountAbove32GiBIsNoCard)
{
    for (int fixedMode : {1, 0}) {
        SCOPED_TRACE(fixedMode);
        FakeSystem sys;
        const std::string sd = sys.Folder("BIG STICK");
        sys.AddDisk("sdb", RealMajMin(sd), true);
        sys.Mount(RealMajMin(sd), sd, "/dev/sdb1");
        media::SetStatedCardSpace('D', 33 * kGiB, 2 * kGiB);
        CRemovableMemory card;
        card.SetDriveSettings(fixedMode != 0, 'D');
        card.Poll();
        EXPECT_EQ(card.GetState(), 5);
        EXPECT_EQ(card.IsReady(), 0);
    }
    // Checked on its letter, it fails with no free bytes.
    FakeSystem sys;
    const std::string sd = sys.Folder("BIG STICK");
    sys.AddDisk("sdb", RealMajMin(sd), true);
    sys.Mount(RealMajMin(sd), sd, "/dev/sdb1");
    media::SetStatedCardSpace('D', 33 * kGiB, 2 * kGiB);
    CRemovableMemory card;
    card.SetDriveSettings(true, 'D');
    card.Poll();
    EXPECT_EQ(card.VerifyDrive(), -1);
    card.SetState(media::kStateReady);  // the stored count shows while the state says ready
    EXPECT_EQ(card.GetFreeBytes(), 0);
}

TEST(CardPoll, FolderOnTheSystemDiskIsACardOfItsOwn)
{
    FakeSystem sys;
    const std::string folder = sys.Folder("wii");
    ASSERT_EQ(sys.map->Register('D', platform::DriveKind::Removable, folder), platform::RegisterResult::Ok);
    CRemovableMemory card;
    card.SetDriveSettings(true, 'D');
    card.Poll();
    ASSERT_EQ(card.GetState(), 2) << "a plain folder is a card whatever the size of its disk";
    const auto disk = platform::QueryPathSpace(folder);
    ASSERT_TRUE(disk);
    EXPECT_EQ(static_cast<uint64_t>(card.GetTotalBytes()), std::min(disk->total, 32 * kGiB));

    zvtest::WriteFile(fs::path(folder) / "sub" / "clip.avi", std::string(3 << 20, 'x'));
    ASSERT_EQ(card.RefreshSpace(), 0);
    const uint64_t total = static_cast<uint64_t>(card.GetTotalBytes());
    EXPECT_LE(static_cast<uint64_t>(card.GetFreeBytes()), total - (3u << 20)) << "the folder's files count as used";
    if (disk->free > 33 * kGiB) {
        EXPECT_EQ(static_cast<uint64_t>(card.GetFreeBytes()), total - (3u << 20));
    }
    EXPECT_EQ(card.VerifyDrive(), 0);
}

// "/" registered as the card was taken (and read as 0% used); now it is no card, and the user is told once
// which line of the drive table was left out.
TEST(CardPoll, RootOrHomeAsTheCardIsRefusedNamingTheTableLine)
{
    FakeSystem sys;
    ScriptedUi ui;
    zvtest::WriteFile(sys.Options().tableFile, "# zelvora drive table 1\nD\tcard\t/\n");
    CRemovableMemory card;
    card.SetDriveSettings(true, 'D');
    card.Poll();
    card.Poll();
    EXPECT_EQ(card.GetState(), 5);
    EXPECT_EQ(ui.boxes, (std::vector<std::string>{
                            "A folder that holds the system or your home folder cannot be the memory card; this line "
                            "of the drive table is left out:\r\n\r\n" +
                            sys.Options().tableFile + ", line 2: D card /"}));
}

// The home was mounted on the card folder after the drive table was read: the card's sweep deleted a user's
// file named like a temporary through it. The card is looked at again when it is taken and before a write.
TEST(CardPoll, CardFolderThatBecameTheHomeIsNeitherSweptNorWritten)
{
    FakeSystem sys;
    ScriptedUi ui;
    auto files = std::make_shared<platformtest::AliasDriveFiles>(sys.MountInfo());
    platform::DriveMap::Options options = sys.Options();
    options.files = files;
    const std::string folder = sys.Folder("card");
    zvtest::WriteFile(options.tableFile, "D\tcard\t" + folder + "\n");
    auto map = std::make_shared<platform::DriveMap>(options);
    platform::InstallDriveMap(map);
    const std::string userFile = folder + "/.zv-homef1";
    zvtest::WriteFile(userFile, "the user's");

    files->Alias(folder, std::getenv("HOME"));
    CRemovableMemory card;
    card.SetDriveSettings(true, 'D');
    card.Poll();
    EXPECT_NE(card.GetState(), 2);
    EXPECT_TRUE(fs::exists(userFile)) << "swept through another path to the home";
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_NE(ui.boxes[0].find("line 1: D card " + folder), std::string::npos) << ui.boxes[0];

    // Taken while it was a folder of its own, then the home mounted on it: writes find no card.
    files->Alias(folder, "");
    card.Poll();
    ASSERT_EQ(card.GetState(), 2);
    EXPECT_FALSE(fs::exists(userFile)) << "a card of its own is swept as before";
    files->Alias(folder, std::getenv("HOME"));
    EXPECT_FALSE(card.CardStillThere());
    EXPECT_EQ(card.CardRootStillThere(), "");
    EXPECT_EQ(card.WriteCardFile(u"new.bin", "data", 4, 1, media::kFolderPictures, nullptr),
              media::CardWriteResult::NotCreated);
    EXPECT_FALSE(fs::exists(folder + "/new.bin"));
}

// The same with a real bind mount, where the system lets the test make one: the home mounted on the card
// folder after the table was read, and a second mount of the home registered as the card.
TEST(CardPoll, BindMountOfTheHomeIsNoCard)
{
    FakeSystem sys;
    ScriptedUi ui;
    const fs::path home = std::getenv("HOME");
    zvtest::WriteFile(home / "Documents/.zv-homef1", "the user's");
    const std::string folder = sys.Card('D');
    const std::string other = sys.Folder("h");
    const int r = zvtest::InOwnMountNamespace([&] {
        if (!zvtest::BindMount(home, folder) || !zvtest::BindMount(home, other))
            return 2;
        CRemovableMemory card;
        card.SetDriveSettings(true, 'D');
        card.Poll();
        if (card.GetState() == 2)
            return 3;
        if (sys.map->Register('E', platform::DriveKind::Removable, other) != platform::RegisterResult::BadPath)
            return 4;
        return 0;
    });
    if (r < 0)
        GTEST_SKIP() << "this system makes no mount namespace for the test";
    ASSERT_NE(r, 2) << "the bind mount was refused";
    EXPECT_NE(r, 3) << "the home mounted on the card folder was taken as the card";
    EXPECT_NE(r, 4) << "a second mount of the home was registered as the card";
    EXPECT_EQ(r, 0);
    EXPECT_EQ(zvtest::ReadFile(home / "Documents/.zv-homef1"), "the user's");
}

// The home a bind mount of "<data>/u" and "<data>" registered as the card: no box, the card was taken and its
// sweep deleted the user's files in the home named like temporaries, four levels down. The folder that holds the
// home's source is no card, a sweep begun there never enters the source, and a real card beside it stays a card.
TEST(CardPoll, FolderHoldingTheSourceOfABindMountedHomeIsNoCard)
{
    FakeSystem sys;
    ScriptedUi ui;
    const fs::path home = std::getenv("HOME");
    const fs::path data = sys.Folder("data");
    const std::string users[] = {"u/.zv-Home01", "u/a/.zvlist.Home02", "u/a/b/.zvcfg.Home03", "u/a/b/c/.zvrip-Home04",
                                 "u/a/b/c/d/.zv-Home05"};
    for (const std::string& name : users)
        zvtest::WriteFile(data / name, "the user's");
    const fs::path card = sys.Folder("card");
    zvtest::WriteFile(card / "Music/.zv-Card01", "killed copy");
    zvtest::WriteFile(sys.Options().tableFile, "D\tcard\t" + data.string() + "\nE\tcard\t" + card.string() + "\n");
    media::SetStatedCardSpace('E', kGiB, kGiB / 2);
    const int r = zvtest::InOwnMountNamespace([&] {
        if (!zvtest::BindMount(data / "u", home))
            return 2;
        platform::DriveMap::Options options = sys.Options();
        options.mountInfo = "/proc/self/mountinfo";
        auto map = std::make_shared<platform::DriveMap>(options);
        platform::InstallDriveMap(map);
        CRemovableMemory onD;
        onD.SetDriveSettings(true, 'D');
        onD.Poll();
        if (onD.GetState() == 2)
            return 3;
        if (ui.boxes.size() != 1 || ui.boxes[0].find("line 1: D card " + data.string()) == std::string::npos)
            return 4;
        if (map->Register('F', platform::DriveKind::Removable, data.string()) != platform::RegisterResult::BadPath)
            return 5;
        // The walk's own guard, without the card's: a sweep begun at <data> leaves the home's source alone.
        platform::RemoveStaleTempsBelow(data.string(), platform::ProgramTempPatterns(), 8);
        CRemovableMemory onE;
        onE.SetDriveSettings(true, 'E');
        onE.Poll();
        return onE.GetState() == 2 ? 0 : 6;
    });
    if (r < 0)
        GTEST_SKIP() << "this system makes no mount namespace for the test";
    ASSERT_NE(r, 2) << "the bind mount was refused";
    EXPECT_NE(r, 3) << "the folder holding the home's source was taken as the card";
    EXPECT_NE(r, 4) << "the user was not told of the refused line";
    EXPECT_NE(r, 5) << "the folder holding the home's source was registered as the card";
    EXPECT_NE(r, 6) << "the real card beside it is no card";
    EXPECT_EQ(r, 0);
    for (const std::string& name : users)
        EXPECT_EQ(zvtest::ReadFile(data / name), "the user's") << name;
    EXPECT_FALSE(fs::exists(card / "Music/.zv-Card01")) << "the real card is swept as before";
}

TEST(CardPoll, TableWrittenWhileRunningIsFoundByTheMonitor)
{
    CRemovableMemory::RegisterJobs();
    FakeSystem sys;
    const std::string folder = sys.Folder("late card");
    CRemovableMemory card;
    card.SetDriveSettings(true, 'D');
    card.Poll();
    ASSERT_EQ(card.GetState(), 5);
    card.StartMonitor();
    // Written by hand, not through the map.
    zvtest::WriteFile(sys.Options().tableFile, "D\tcard\t" + folder + "\n");
    EXPECT_TRUE(zvtest::WaitTill([&] { return card.GetState() == 2; }, 10000));
    EXPECT_EQ(card.GetCardRoot(), folder);
}

TEST(CardPoll, ACardThatVanishesDuringAJobHasNoSpace)
{
    FakeSystem sys;
    const std::string folder = sys.Card('E');
    CRemovableMemory card;
    EXPECT_FALSE(card.SpaceAnswered());
    card.SetDriveSettings(true, 'E');
    card.Poll();
    ASSERT_EQ(card.GetState(), 2);
    EXPECT_TRUE(card.SpaceAnswered());
    fs::rename(folder, folder + ".away");
    EXPECT_EQ(card.RefreshSpace(), -1);
    EXPECT_FALSE(card.SpaceAnswered());
    EXPECT_EQ(card.GetState(), 2) << "the state is the monitor's";
    EXPECT_EQ(card.VerifyDrive(), -1);
    EXPECT_FALSE(card.SpaceAnswered());
    fs::rename(folder + ".away", folder);
    EXPECT_EQ(card.VerifyDrive(), 0);
    EXPECT_TRUE(card.SpaceAnswered());
}

TEST(CardPoll, ASecondPassWhileOneRunsChangesNothing)
{
    FakeSystem sys;
    sys.Card('E');
    CRemovableMemory card;
    card.SetDriveSettings(true, 'E');
    // The first pass is held inside its space query until the second one has returned.
    std::atomic<int> queries{0};
    platform::Event release;
    media::SetSpaceQueryHook([&](char) {
        if (queries.fetch_add(1) == 0)
            release.Wait();
    });
    std::thread first([&] { card.Poll(); });
    struct Join {
        platform::Event& release;
        std::thread& thread;
        ~Join()
        {
            release.Set();
            if (thread.joinable())
                thread.join();
            media::SetSpaceQueryHook(nullptr);
        }
    } join{release, first};
    ASSERT_TRUE(zvtest::WaitTill([&] { return queries.load() == 1; }));
    EXPECT_EQ(card.IsIdle(), 0);
    card.Poll();
    EXPECT_EQ(queries.load(), 1) << "the second pass queried nothing";
    EXPECT_EQ(card.GetState(), 0);
    release.Set();
    first.join();
    EXPECT_EQ(card.GetState(), 2);
    EXPECT_EQ(card.IsIdle(), 1);
}

TEST(CardPaths, JoinConfineAndLimit)
{
    struct {
        const char* relative;
        const char* out;  // "" = refused
    } cases[] = {
        {"/private//wii/title/GAME", "/r/private/wii/title/GAME"},
        {"/a\\b/c", "/r/a\\b/c"},  // '\' is a byte of a name
        {"//a//b/", "/r/a/b"},
        {"", "/r"},
        {"a/./b/../c", "/r/a/c"},
        {"..", ""},
        {"a/../../etc", ""},
        {"\\..\\x", "/r/\\..\\x"},
    };
    for (const auto& c : cases) {
        auto p = media::JoinCardPath("/r", c.relative);
        EXPECT_EQ(p.value_or(""), c.out) << c.relative;
    }
    // 257 bytes of relative path fit ("E:" + 257 = 259), 258 do not, however long the mount point is.
    const std::string longRoot = "/media/" + std::string(200, 'm');
    EXPECT_TRUE(media::JoinCardPath(longRoot, "/" + std::string(256, 'x')).has_value());
    EXPECT_FALSE(media::JoinCardPath(longRoot, "/" + std::string(257, 'x')).has_value());

    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "c:d", "tab\there"})
        EXPECT_FALSE(media::IsPlainCardName(bad)) << bad;
    EXPECT_TRUE(media::IsPlainCardName("Rock  Roll é.mp3"));
}

TEST(CardPaths, FoldedLookupPrefersExactSpellingAndReusesFolders)
{
    zvtest::TempDir dir;
    fs::create_directories(dir / "PRIVATE/WII");
    zvtest::WriteFile(dir / "Clip.avi", "1");
    zvtest::WriteFile(dir / "clip.avi", "2");
    EXPECT_EQ(media::FindFoldedEntry(dir.str(), "clip.avi").value_or(""), "clip.avi");
    EXPECT_EQ(media::FindFoldedEntry(dir.str(), "CLIP.AVI").value_or("").size(), 8u);
    EXPECT_FALSE(media::FindFoldedEntry(dir.str(), "clíp.avi").has_value());

    auto made = media::MakeFoldersFolded(dir.str(), "/private/wii/title/00010000");
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(*made, (dir / "PRIVATE/WII/title/00010000").string());
    EXPECT_TRUE(fs::is_directory(*made));
    EXPECT_FALSE(fs::exists(dir / "private"));
    EXPECT_EQ(media::ResolveFolded(dir.str(), "/private/Wii/TITLE/new"), (dir / "PRIVATE/WII/title/new").string());
    EXPECT_FALSE(media::MakeFoldersFolded(dir.str(), "/CLIP.AVI/x").has_value());  // a file on the way

    zvtest::WriteFile(dir / "a", "a");
    zvtest::WriteFile(dir / "b", "b");
    EXPECT_EQ(media::RenameNoReplace((dir / "a").string(), (dir / "b").string()), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(zvtest::ReadFile(dir / "b"), "b");
    EXPECT_EQ(media::RenameNoReplace((dir / "a").string(), (dir / "c").string()), 0);
}

TEST(CardPaths, CardPathsAndFolders)
{
    FakeSystem sys;
    const std::string root = sys.Card('E');
    CRemovableMemory card;
    card.SetDriveSettings(true, 'E');
    card.Poll();
    EXPECT_EQ(card.MakeCardPath(card.GetFolderOfKind(media::kFolderSaves), "GAME"), root + "/private/wii/title/GAME");
    EXPECT_EQ(card.MakeCardPath("/", "x.jpg"), root + "/x.jpg");
    EXPECT_EQ(card.MakeCardPath("/", "../x.jpg"), "");
    std::string out;
    EXPECT_EQ(card.GetTargetPath(1, "photo.jpg", out), 0);
    EXPECT_EQ(out, root + "/photo.jpg");
    EXPECT_EQ(card.GetTargetPath(1, "../photo.jpg", out), -1);
    EXPECT_EQ(out, "");
    // A folder of a kind takes the spelling the card has; the missing rest stays as given.
    std::filesystem::create_directories(std::filesystem::path(root) / "PRIVATE/Wii");
    EXPECT_EQ(card.FolderOfKindPath(media::kFolderSaves), root + "/PRIVATE/Wii/title");
    CRemovableMemory none;
    none.SetDriveSettings(true, 'Q');
    none.Poll();
    EXPECT_EQ(none.FolderOfKindPath(media::kFolderSaves), "");
}

TEST(CardMonitor, PollsUntilStoppedAndPausesWhileAMainJobRuns)
{
    CRemovableMemory::RegisterJobs();
    FakeSystem sys;
    sys.Card('E');
    JobSlot busy;
    ASSERT_TRUE(busy.Reserve());  // a main job holds the busy slot
    CRemovableMemory card;
    card.SetDriveSettings(true, 'E');
    card.SetBusySlot(&busy);
    card.StartMonitor();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(card.GetState(), 0);
    EXPECT_TRUE(CThread::StopAndWait(card.MonitorSlot(), 1));
    EXPECT_FALSE(card.MonitorSlot().IsTaken());

    busy.CancelReservation();
    card.StartMonitor();
    EXPECT_TRUE(zvtest::WaitTill([&] { return card.GetState() == 2; }, 5000));
    const auto t1 = std::chrono::steady_clock::now();
    EXPECT_TRUE(CThread::StopAndWait(card.MonitorSlot(), 4));
    EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::milliseconds(1500));  // the 2 s wait wakes on stop
}
