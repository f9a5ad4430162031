#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/DriveMap.h"
#include "tests/platform/AliasDriveFiles.h"
#include "tests/platform/FakeMounts.h"
#include "tests/support/TestEnv.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

using platformtest::RealMajMin;
using FakeSystem = platformtest::FakeMounts;

std::string Letters(const std::vector<DriveInfo>& drives)
{
    std::string s;
    for (auto& d : drives)
        s += d.letter;
    return s;
}

}  // namespace

TEST(DriveMap, DecodesMountInfoEscapes)
{
    const std::pair<std::string, std::string> cases[] = {
        {"/media/u/WII\\040CARD", "/media/u/WII CARD"},
        {"a\\011b\\012c\\134d", "a\tb\nc\\d"},
        {"plain", "plain"},
        {"\\04", "\\04"},    // cut short
        {"\\089", "\\089"},  // not octal
        {"end\\", "end\\"},
    };
    for (auto& [in, out] : cases)
        EXPECT_EQ(DecodeMountField(in), out) << in;
}

TEST(DriveMap, FindsRemovableCardsAndSkipsFixedDisks)
{
    FakeSystem sys;
    sys.AddDisk("vda", "254:0", false);
    sys.AddDisk("sda", "8:0", false);
    sys.AddPartition("sda", "sda1", "8:1");
    sys.AddDisk("sdb", "8:16", true, 512);
    sys.AddPartition("sdb", "sdb1", "8:17");
    sys.AddDisk("mmcblk0", "179:0", false, 512, "SD");  // card in a built-in reader
    sys.AddPartition("mmcblk0", "mmcblk0p1", "179:1");
    sys.AddDisk("mmcblk1", "179:8", false, 512, "MMC");  // soldered eMMC
    sys.Mount("8:1", sys.Folder("data"), "/dev/sda1");
    const std::string card = sys.Folder("WII CARD");
    sys.Mount("8:17", card, "/dev/sdb1");
    sys.Mount("8:17", sys.Folder("bind"), "/dev/sdb1", "/sub");  // a folder of the card bound elsewhere
    sys.Mount("8:17", sys.Folder("again"), "/dev/sdb1");         // the same card twice
    sys.Mount("179:8", sys.Folder("emmc"), "/dev/mmcblk1");
    sys.Mount("179:1", sys.Folder("sd"), "/dev/mmcblk0p1");
    sys.Mount("9:9", sys.Folder("nosys"), "/dev/md9");  // not in sysfs

    DriveMap map(sys.Options());
    const auto drives = map.Drives();
    ASSERT_EQ(Letters(drives), "DE");
    EXPECT_EQ(drives[0].root, card);
    EXPECT_EQ(drives[0].mountPoint, card);
    EXPECT_EQ(drives[0].device, "/dev/sdb1");
    EXPECT_EQ(drives[0].kind, DriveKind::Removable);
    EXPECT_TRUE(drives[0].removable);
    EXPECT_EQ(drives[0].sectorSize, 512u);
    EXPECT_FALSE(drives[0].registered);
    EXPECT_EQ(drives[1].root, sys.Media() / "sd");
    EXPECT_EQ(map.Find('e')->root, sys.Media() / "sd");
    EXPECT_EQ(map.Find('F'), std::nullopt);
}

TEST(DriveMap, SectorSizeComesFromTheDisk)
{
    FakeSystem sys;
    sys.AddDisk("sdc", "8:32", true, 4096);
    sys.Mount("8:32", sys.Folder("big"), "/dev/sdc");  // no partition table
    DriveMap map(sys.Options());
    ASSERT_TRUE(map.Find('D'));
    EXPECT_EQ(map.Find('D')->sectorSize, 4096u);
}

TEST(DriveMap, LettersStayWhileMountedAndComeBack)
{
    FakeSystem sys;
    sys.AddDisk("sdb", "8:16", true);
    sys.AddDisk("sdc", "8:32", true);
    sys.AddDisk("sdd", "8:48", true);
    const std::string a = sys.Folder("A"), b = sys.Folder("B"), c = sys.Folder("C");
    sys.Mount("8:16", a, "/dev/sdb");
    sys.Mount("8:32", b, "/dev/sdc");
    DriveMap map(sys.Options());
    EXPECT_EQ(map.Find('D')->root, a);
    EXPECT_EQ(map.Find('E')->root, b);

    sys.Unmount(a);  // card A taken out
    EXPECT_EQ(map.Find('D'), std::nullopt);
    EXPECT_EQ(map.Find('E')->root, b);  // B does not move

    sys.Mount("8:16", a, "/dev/sdb");  // put back
    EXPECT_EQ(map.Find('D')->root, a);
    EXPECT_EQ(map.Find('E')->root, b);

    sys.Unmount(a);
    sys.Mount("8:48", c, "/dev/sdd");  // another card: the first free letter
    EXPECT_EQ(map.Find('D')->root, c);
    sys.Mount("8:16", a, "/dev/sdb");
    EXPECT_EQ(map.Find('F')->root, a);
    EXPECT_EQ(Letters(map.Drives()), "DEF");
}

TEST(DriveMap, SpaceOnlyWhileTheCardIsMounted)
{
    FakeSystem sys;
    const std::string card = sys.Folder("card");
    const std::string majMin = RealMajMin(card);
    sys.AddDisk("card0", majMin, true);
    sys.Mount(majMin, card, "/dev/card0");
    DriveMap map(sys.Options());

    const auto space = map.Space('D');
    ASSERT_TRUE(space);
    const auto drive = map.Find('D');
    ASSERT_TRUE(drive);
    EXPECT_TRUE(map.StillThere(*drive));
    struct statvfs v {};
    ASSERT_EQ(statvfs(card.c_str(), &v), 0);
    EXPECT_EQ(space->total, uint64_t(v.f_blocks) * v.f_frsize);
    EXPECT_LE(space->free, space->total);
    const double avail = double(v.f_bavail) * v.f_frsize;  // what a user can write, not f_bfree
    EXPECT_NEAR(double(space->free), avail, 256.0 * 1024 * 1024);

    // Unknown letters never answer.
    for (char l : {'C', 'E', 'Z', '.', '\0'})
        EXPECT_EQ(map.Space(l), std::nullopt) << l;

    // The card vanished: the empty folder left behind must not answer for the system disk.
    sys.Unmount(card);
    EXPECT_TRUE(fs::is_directory(card));
    EXPECT_EQ(map.Space('D'), std::nullopt);
    EXPECT_EQ(map.Find('D'), std::nullopt);
    EXPECT_FALSE(map.StillThere(*drive));
}

TEST(DriveMap, MountPointWithoutItsFileSystemGivesNoSpace)
{
    // mountinfo still lists the card, but the folder is on another file system (unmounted meanwhile).
    FakeSystem sys;
    sys.AddDisk("sdb", "8:16", true);
    sys.Mount("8:16", sys.Folder("card"), "/dev/sdb");
    DriveMap map(sys.Options());
    ASSERT_TRUE(map.Find('D'));
    EXPECT_EQ(map.Space('D'), std::nullopt);
    EXPECT_FALSE(map.StillThere(*map.Find('D')));
}

TEST(DriveMap, OpticalDrivesTakeLettersFromZ)
{
    FakeSystem sys;
    sys.AddDisk("sr0", "11:0", true, 2048, "5");
    sys.AddDisk("sr1", "11:1", true, 2048, "5");
    sys.AddDisk("sdb", "8:16", true);
    const std::string disc = sys.Folder("AUDIO CD");
    sys.Mount("11:1", disc, "/dev/sr1");  // a mounted disc is no removable drive
    sys.Mount("8:16", sys.Folder("card"), "/dev/sdb");
    DriveMap map(sys.Options());

    ASSERT_EQ(Letters(map.Drives()), "DYZ");
    const auto z = map.Find('Z');
    EXPECT_EQ(z->kind, DriveKind::Optical);
    EXPECT_EQ(z->root, "/dev/sr0");
    EXPECT_EQ(z->sectorSize, 2048u);
    EXPECT_TRUE(z->mountPoint.empty());
    EXPECT_EQ(map.Space('Z'), std::nullopt);  // no disc
    EXPECT_TRUE(map.StillThere(*z));
    EXPECT_EQ(map.Find('Y')->root, "/dev/sr1");
    EXPECT_EQ(map.Find('Y')->mountPoint, disc);
    EXPECT_EQ(map.Find('D')->kind, DriveKind::Removable);
}

TEST(DriveMap, RegisteredFolderActsAsCard)
{
    FakeSystem sys;
    sys.AddDisk("sdb", "8:16", true);
    const std::string folder = sys.Folder("my card");
    DriveMap map(sys.Options());

    char chosen = 0;
    ASSERT_EQ(map.Register('d', DriveKind::Removable, folder, &chosen), RegisterResult::Ok);
    EXPECT_EQ(chosen, 'D');
    sys.Mount("8:16", sys.Folder("usb"), "/dev/sdb");  // a real card goes around it

    const auto d = map.Find('D');
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->registered);
    EXPECT_TRUE(d->removable);
    EXPECT_EQ(d->sectorSize, 512u);
    EXPECT_EQ(d->root, folder);
    EXPECT_TRUE(map.Space('D'));
    EXPECT_EQ(map.Find('E')->root, sys.Media() / "usb");

    // Kept in the table file and read back by the next run.
    EXPECT_EQ(zvtest::ReadFile(sys.Options().tableFile), "# zelvora drive table 1\nD\tcard\t" + folder + "\n");
    EXPECT_EQ(zvtest::CountNamesStartingWith(fs::path(sys.Options().tableFile).parent_path(), ".zvdrv."), 0);
    {
        DriveMap next(sys.Options());
        EXPECT_EQ(next.Find('D')->root, folder);
    }

    // A registered folder that is gone is no drive, but stays registered.
    EXPECT_TRUE(map.StillThere(*d));
    fs::remove(folder);
    EXPECT_FALSE(map.StillThere(*d));
    EXPECT_EQ(map.Find('D'), std::nullopt);
    EXPECT_EQ(map.Space('D'), std::nullopt);
    EXPECT_EQ(Letters(map.Registered()), "D");

    EXPECT_TRUE(map.Unregister('D'));
    EXPECT_FALSE(map.Unregister('D'));
    EXPECT_EQ(zvtest::ReadFile(sys.Options().tableFile), "# zelvora drive table 1\n");
}

TEST(DriveMap, RegistrationTakesTheLetterOfAMount)
{
    FakeSystem sys;
    sys.AddDisk("sdb", "8:16", true);
    sys.Mount("8:16", sys.Folder("usb"), "/dev/sdb");
    DriveMap map(sys.Options());
    ASSERT_EQ(map.Find('D')->root, sys.Media() / "usb");
    ASSERT_EQ(map.Register('D', DriveKind::Removable, sys.Folder("mine")), RegisterResult::Ok);
    EXPECT_EQ(map.Find('D')->root, sys.Media() / "mine");
    EXPECT_EQ(map.Find('E')->root, sys.Media() / "usb");
}

TEST(DriveMap, AutomaticRegistrationLetters)
{
    FakeSystem sys;
    sys.AddDisk("sr0", "11:0", true, 2048, "5");
    DriveMap map(sys.Options());
    zvtest::WriteFile(sys.Media() / "album.cue", "FILE \"album.bin\" BINARY\n");
    char card = 0, image = 0;
    ASSERT_EQ(map.Register(0, DriveKind::Removable, sys.Folder("c"), &card), RegisterResult::Ok);
    ASSERT_EQ(map.Register(0, DriveKind::Image, (sys.Media() / "album.cue").string(), &image), RegisterResult::Ok);
    EXPECT_EQ(card, 'D');
    EXPECT_EQ(image, 'Y');  // Z is the drive
    EXPECT_EQ(map.Find('Y')->kind, DriveKind::Image);
    EXPECT_EQ(map.Space('Y'), std::nullopt);
    EXPECT_EQ(Letters(map.Drives()), "DYZ");
}

TEST(DriveMap, RegistrationRefusesBadInput)
{
    FakeSystem sys;
    DriveMap map(sys.Options());
    const std::string folder = sys.Folder("f");
    zvtest::WriteFile(sys.Media() / "file.bin", "x");
    const std::string file = (sys.Media() / "file.bin").string();
    struct Case {
        char letter;
        DriveKind kind;
        std::string path;
        RegisterResult expected;
    } cases[] = {
        {'C', DriveKind::Removable, folder, RegisterResult::BadLetter},
        {'[', DriveKind::Removable, folder, RegisterResult::BadLetter},
        {'1', DriveKind::Removable, folder, RegisterResult::BadLetter},
        {'D', DriveKind::Removable, "relative/f", RegisterResult::BadPath},
        {'D', DriveKind::Removable, folder + "/missing", RegisterResult::BadPath},
        {'D', DriveKind::Removable, file, RegisterResult::BadPath},
        {'D', DriveKind::Image, folder, RegisterResult::BadPath},
        {'D', DriveKind::Removable, folder + "\n", RegisterResult::BadPath},
        {'D', DriveKind::Removable, "/" + std::string(300, 'x'), RegisterResult::BadPath},
    };
    for (const auto& c : cases)
        EXPECT_EQ(map.Register(c.letter, c.kind, c.path), c.expected) << c.letter << " " << c.path;
    EXPECT_TRUE(map.Registered().empty());
    EXPECT_FALSE(fs::exists(sys.Options().tableFile));
}

TEST(DriveMap, FailedTableWriteChangesNothing)
{
    FakeSystem sys;
    DriveMap map(sys.Options());
    const std::string table = sys.Options().tableFile;
    ASSERT_EQ(map.Register('D', DriveKind::Removable, sys.Folder("a")), RegisterResult::Ok);
    const std::string before = zvtest::ReadFile(table);

    const std::string other = sys.Folder("b");
    zvtest::UnwritableFolder locked(fs::path(table).parent_path());  // the temporary file cannot be made
    if (!locked.Held())
        GTEST_SKIP() << "this file system cannot make a folder unwritable";
    EXPECT_EQ(map.Register('E', DriveKind::Removable, other), RegisterResult::NotStored);
    EXPECT_FALSE(map.Unregister('D'));
    EXPECT_EQ(zvtest::ReadFile(table), before);
    EXPECT_EQ(Letters(map.Registered()), "D");

    DriveMap noTable({sys.MountInfo(), sys.Sys().string(), "", nullptr});
    EXPECT_EQ(noTable.Register('D', DriveKind::Removable, sys.Folder("a")), RegisterResult::NotStored);
}

TEST(DriveMap, ReadsHandWrittenTable)
{
    FakeSystem sys;
    const std::string a = sys.Folder("a\tb"), c = sys.Folder("c");
    zvtest::WriteFile(sys.Media() / "d.cue", "");
    zvtest::WriteFile(sys.Options().tableFile,
                      "# comment\n"
                      "\n"
                      "e\tcard\t" +
                          a +
                          "\r\n"  // lower case, tab in the path, CRLF
                          "E\tcard\t" +
                          c +
                          "\n"  // second line of a letter: ignored
                          "F\tfloppy\t" +
                          c +
                          "\n"                   // unknown kind
                          "G\tcard\trelative\n"  // not absolute
                          "C\tcard\t" +
                          c +
                          "\n"  // not a drive letter
                          "H card " +
                          c +
                          "\n"  // no tabs
                          "Z\timage\t" +
                          (sys.Media() / "d.cue").string() + "\n");
    DriveMap map(sys.Options());
    const auto reg = map.Registered();
    ASSERT_EQ(Letters(reg), "EZ");
    EXPECT_EQ(reg[0].root, a);
    EXPECT_EQ(reg[1].kind, DriveKind::Image);
    EXPECT_EQ(map.Find('E')->root, a);
}

TEST(DriveMap, TableThatIsNoSmallFileIsNotWaitedOnNorReadWhole)
{
    FakeSystem sys;
    const std::string table = sys.Options().tableFile;
    EXPECT_TRUE(zvtest::ReturnsBesideAFifo(table, [&] {
        DriveMap map(sys.Options());
        EXPECT_TRUE(map.Registered().empty());
    })) << "a FIFO as the drive table blocked the start";
    fs::remove(table);

    // Only the first MiB is read, and a line the limit cuts through is not taken for a shorter path.
    const std::string a = sys.Folder("a"), c = sys.Folder("c"), g = sys.Folder("g");
    std::string text = "D\tcard\t" + a + "\n";
    const std::string cut = "E\tcard\t" + c;
    const size_t limit = 1 << 20;
    text += "#" + std::string(limit - text.size() - cut.size() - 2, 'x') + "\n" + cut;
    ASSERT_EQ(text.size(), limit);
    text += "-more\n" + std::string(limit, '#') + "\nG\tcard\t" + g + "\n";
    zvtest::WriteFile(table, text);
    DriveMap map(sys.Options());
    EXPECT_EQ(Letters(map.Registered()), "D");
}

TEST(DriveMap, TableChangedByHandIsReadAgain)
{
    FakeSystem sys;
    const std::string a = sys.Folder("a"), b = sys.Folder("b");
    DriveMap map(sys.Options());
    EXPECT_EQ(map.Find('D'), std::nullopt);
    zvtest::WriteFile(sys.Options().tableFile, "D\tcard\t" + a + "\n");
    ASSERT_TRUE(map.Find('D'));
    EXPECT_EQ(map.Find('D')->root, a);
    // Same size, other folder: the modification time or inode tells.
    zvtest::WriteFile(sys.Options().tableFile, "D\tcard\t" + b + "\n");
    EXPECT_EQ(map.Find('D')->root, b);
    EXPECT_EQ(Letters(map.Registered()), "D");
    fs::remove(sys.Options().tableFile);
    EXPECT_EQ(map.Find('D'), std::nullopt);
    EXPECT_TRUE(map.Registered().empty());
    // A registration is written on top of what the file holds now.
    zvtest::WriteFile(sys.Options().tableFile, "E\tcard\t" + a + "\n");
    ASSERT_EQ(map.Register('F', DriveKind::Removable, b), RegisterResult::Ok);
    EXPECT_EQ(Letters(map.Drives()), "EF");
}

TEST(DriveMap, RegisteredCardFolderIsACardOfItsOwn)
{
    zvtest::TempDir dir;
    zvtest::WriteFile(dir / "x.avi", std::string(3000, 'x'));
    zvtest::WriteFile(dir / "sub" / "y.mp3", std::string(1000, 'y'));
    fs::create_directory_symlink("/usr", dir / "link");  // not followed
    constexpr uint64_t GiB = 1ull << 30;
    struct Case {
        const char* label;
        DriveSpace disk;
        DriveSpace card;
    } cases[] = {
        {"large disk", {250 * GiB, 100 * GiB}, {32 * GiB, 32 * GiB - 4000}},
        {"large disk nearly full", {250 * GiB, GiB}, {32 * GiB, GiB}},
        {"small disk", {8 * GiB, 6 * GiB}, {8 * GiB, 6 * GiB}},
        {"files above the total", {3000, 3000}, {3000, 0}},
    };
    for (const Case& c : cases) {
        const DriveSpace got = CardFolderSpace(dir.str(), c.disk);
        EXPECT_EQ(got.total, c.card.total) << c.label;
        EXPECT_EQ(got.free, c.card.free) << c.label;
    }

    // The map answers the same for a registered folder, however large its real disk.
    FakeSystem sys;
    DriveMap map(sys.Options());
    ASSERT_EQ(map.Register('D', DriveKind::Removable, dir.str()), RegisterResult::Ok);
    const auto space = map.Space('D');
    const auto disk = QueryPathSpace(dir.str());
    ASSERT_TRUE(space && disk);
    EXPECT_EQ(space->total, std::min(disk->total, 32 * GiB));
    EXPECT_LE(space->free, space->total - 4000);
}

TEST(DriveMap, InstalledMapIsTheCurrentOne)
{
    FakeSystem sys;
    auto map = std::make_shared<DriveMap>(sys.Options());
    InstallDriveMap(map);
    EXPECT_EQ(CurrentDriveMap(), map);
    InstallDriveMap(nullptr);
    const auto system = CurrentDriveMap();
    EXPECT_NE(system, map);
    EXPECT_EQ(system->options().mountInfo, "/proc/self/mountinfo");
    EXPECT_EQ(system->options().tableFile, (zvtest::Home() / ".local/share/Orvanta/Zelvora/drives.txt").string());
}

TEST(DriveMap, QueriesWhileRegistering)
{
    FakeSystem sys;
    sys.AddDisk("sdb", "8:16", true);
    sys.Mount("8:16", sys.Folder("usb"), "/dev/sdb");
    DriveMap map(sys.Options());
    const std::string folder = sys.Folder("reg");
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            while (!stop) {
                if (const auto d = map.Find('D')) {
                    EXPECT_FALSE(d->root.empty());
                }
                map.Space('D');
                map.Drives();
            }
        });
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(map.Register('D', DriveKind::Removable, folder), RegisterResult::Ok);
        EXPECT_TRUE(map.Unregister('D'));
    }
    stop = true;
    for (auto& t : readers)
        t.join();
    // The card is on one letter: D, or E when a query saw D registered.
    const auto drives = map.Drives();
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].root, sys.Media() / "usb");
}

// "/" registered as the card was taken: its pages listed /usr and the rest as groups a Delete could remove.
TEST(DriveMap, CardFoldersHoldingTheSystemOrTheHomeAreRefused)
{
    FakeSystem sys;
    const std::string card = sys.Folder("card");
    const fs::path home = std::getenv("HOME");
    fs::create_directories(home / "Wii card");
    const std::string lines[] = {
        "D\tcard\t/",
        "E\tcard\t/usr/",
        "F\tcard\t" + home.string(),
        "G\tcard\t" + home.parent_path().string(),
        "H\tcard\t" + card,
        "I\tcard\t" + (home / "Wii card").string(),
        "Z\toptical\t/",
    };
    std::string table;
    for (const std::string& l : lines)
        table += l + "\n";
    zvtest::WriteFile(sys.Options().tableFile, table);
    DriveMap map(sys.Options());
    EXPECT_EQ(Letters(map.Registered()), "HIZ") << "a folder inside the home is a card; an optical drive is no card";
    EXPECT_EQ(map.TakeRefusedLines(), (std::vector<std::string>{"line 1: " + lines[0], "line 2: " + lines[1],
                                                                "line 3: " + lines[2], "line 4: " + lines[3]}));
    EXPECT_TRUE(map.TakeRefusedLines().empty()) << "each line is told once";
    EXPECT_FALSE(map.Find('D'));
    for (const std::string& path : {std::string("/"), std::string("/usr"), home.string() + "/"})
        EXPECT_EQ(map.Register('K', DriveKind::Removable, path), RegisterResult::BadPath) << path;
}

// A bind mount of the home folder registered as the card passed the check of names, and the card's sweep
// deleted a user's file named like a temporary through it: a folder is refused as the card when it is one
// of the guarded folders by device and inode, whatever path reaches it.
TEST(DriveMap, CardFolderThatIsTheSystemOrTheHomeByAnotherPathIsRefused)
{
    const fs::path home = std::getenv("HOME");
    fs::create_directories(home / "Wii card");
    const struct {
        const char* name;
        std::string as;  // the folder the card folder is another path to; empty: none
        bool refused;
    } cases[] = {
        {"the home", home.string(), true},
        {"the folder above the home", home.parent_path().string(), true},
        {"the root", "/", true},
        {"/usr", "/usr", true},
        {"a folder inside the home", (home / "Wii card").string(), false},
        {"a folder of its own", "", false},
    };
    for (const auto& c : cases) {
        FakeSystem sys;
        auto files = std::make_shared<platformtest::AliasDriveFiles>(sys.MountInfo());
        const std::string folder = sys.Folder("mnt");
        files->Alias(folder, c.as);
        DriveMap::Options options = sys.Options();
        options.files = files;
        {
            DriveMap map(options);
            EXPECT_EQ(map.Register('D', DriveKind::Removable, folder),
                      c.refused ? RegisterResult::BadPath : RegisterResult::Ok)
                << c.name;
        }
        zvtest::WriteFile(options.tableFile, "E\tcard\t" + folder + "\n");
        DriveMap map(options);
        EXPECT_EQ(Letters(map.Drives()), c.refused ? "" : "E") << c.name;
        EXPECT_EQ(map.TakeRefusedLines().size(), c.refused ? 1u : 0u) << c.name;
    }
}

// The home a bind mount of "<data>/u" and "<data>" registered as the card: the names and identities of the
// home and its parents passed, the card was taken and its sweep deleted the user's files through "<data>/u".
// The mount table tells where the home comes from: a folder that holds the home's source is no card. Here the
// mount line is written, not mounted (the real mount: RemovableMemoryTest).
TEST(DriveMap, CardFolderHoldingTheHomesMountSourceIsRefused)
{
    const fs::path home = std::getenv("HOME");
    const struct {
        const char* name;
        std::string sub;  // the card folder below <data>; empty: <data> itself
        bool refused;
    } cases[] = {
        {"the folder above the home's source", "", true},
        {"the home's source", "u", true},
        {"a folder inside the home's source", "u/Wii card", false},
        {"a folder beside the home's source", "other", false},
    };
    for (const auto& c : cases) {
        FakeSystem sys;
        const fs::path data = sys.Folder("data");
        fs::create_directories(data / "u/Wii card");
        fs::create_directories(data / "other");
        const std::string folder = c.sub.empty() ? data.string() : (data / c.sub).string();
        zvtest::WriteFile(sys.Options().tableFile, "E\tcard\t" + folder + "\n");
        DriveMap map(sys.Options());
        ASSERT_EQ(Letters(map.Drives()), "E") << c.name << ": the home is no mount yet";

        // The home mounted from <data>/u of the root file system (as `mount --bind <data>/u $HOME` writes it).
        sys.Mount("254:0", fs::canonical(home).string(), "/dev/vda", (data / "u").string());
        EXPECT_EQ(Letters(map.Drives()), c.refused ? "" : "E") << c.name;
        EXPECT_EQ(map.TakeRefusedLines().size(), c.refused ? 1u : 0u) << c.name;
        EXPECT_EQ(map.Register('F', DriveKind::Removable, folder),
                  c.refused ? RegisterResult::BadPath : RegisterResult::Ok)
            << c.name;
        DriveMap reread(sys.Options());
        EXPECT_EQ(Letters(reread.Registered()), c.refused ? "" : "EF") << c.name << ": a table read afresh";
    }
}

// The table was read while the folder was a folder of its own; the home mounted on it afterwards makes it no
// card for every query from then on, and the user is told of the line once.
TEST(DriveMap, CardFolderMountedOverWithTheHomeLaterIsNoLongerACard)
{
    FakeSystem sys;
    auto files = std::make_shared<platformtest::AliasDriveFiles>(sys.MountInfo());
    const std::string folder = sys.Folder("card");
    DriveMap::Options options = sys.Options();
    options.files = files;
    zvtest::WriteFile(options.tableFile, "# drives\nD\tcard\t" + folder + "\n");
    DriveMap map(options);
    const auto drive = map.Find('D');
    ASSERT_TRUE(drive);
    ASSERT_TRUE(map.StillThere(*drive));

    files->Alias(folder, std::getenv("HOME"));
    EXPECT_FALSE(map.StillThere(*drive)) << "a write checking the card it looked up earlier";
    EXPECT_FALSE(map.Find('D'));
    EXPECT_EQ(Letters(map.Drives()), "");
    EXPECT_FALSE(map.Space('D'));
    EXPECT_EQ(map.TakeRefusedLines(), std::vector<std::string>{"line 2: D\tcard\t" + folder});
    map.Find('D');
    EXPECT_TRUE(map.TakeRefusedLines().empty()) << "each line is told once";

    files->Alias(folder, "");
    EXPECT_TRUE(map.Find('D')) << "unmounted, the folder is a card again";
}
