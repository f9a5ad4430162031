#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/TextHelpers.h"
#include "media/RemovableMemory.h"
#include "platform/Event.h"
#include "platform/Paths.h"
#include "res/strings/StringTable.h"
#include "saves/ConsoleSaves.h"
#include "saves/GameCodes.h"
#include "saves/OnlineSaves.h"
#include "saves/PcSaves.h"
#include "saves/RatedSaveIds.h"
#include "saves/SaveSwap.h"
#include "tests/media/CardFixture.h"
#include "tests/saves/SaveFixtures.h"
#include "tests/support/TestEnv.h"

using namespace savestest;
using saves::CWiiSaveFile;

namespace {

class ConsoleSaves : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = sys.Card('E', mediatest::kGiB, mediatest::kGiB / 2);
        card.SetDriveSettings(true, 'E');
        card.Poll();
        ASSERT_TRUE(card.IsReady());
        savesDir = root + "/private/wii/title";
        std::filesystem::create_directories(savesDir);
        pc = sys.Folder("pc");
        sentinel = sys.Folder("sentinel");
        zvtest::WriteFile(std::filesystem::path(sentinel) / "keep", "keep");
    }
    int Install(Bytes b, bool ask = true)
    {
        return saves::InstallSave(b.data(), b.size(), true, false, "", ask, card);
    }
    std::string Trees() const
    {
        return zvtest::TreeSnapshot(root) + "|" + zvtest::TreeSnapshot(pc) + "|" + zvtest::TreeSnapshot(sentinel);
    }

    mediatest::FakeSystem sys;
    mediatest::ScriptedUi ui;
    media::CRemovableMemory card;
    std::string root, savesDir, pc, sentinel;
    zvtest::TempDir work;
};

}  // namespace

TEST_F(ConsoleSaves, InstallOntoTheCardAndBackUpAgain)
{
    const auto folder =
        MakeSaveFolder(work.path(), "RSPE", {{"data.bin", std::string(3000, 'd')}, {"icon0.png", "png"}});
    const Bytes packed = PackedBytes(folder, work / "s.wii", "Wii Sports", "Bowling");
    ASSERT_EQ(Install(packed), 0);
    EXPECT_EQ(zvtest::ReadFile(savesDir + "/RSPE/data.bin"), std::string(3000, 'd'));
    EXPECT_EQ(zvtest::ReadFile(savesDir + "/RSPE/icon0.png"), "png");
    EXPECT_TRUE(ui.boxes.empty());

    // Installing again asks; No leaves the card as it is, Yes replaces the save whole (a file of the old save
    // that the new one lacks goes with it).
    zvtest::WriteFile(savesDir + "/RSPE/other", "mine");
    zvtest::WriteFile(savesDir + "/RSPE/data.bin", "old");
    ui.boxAnswers = {platform::IDNO};
    const std::string before = Trees();
    EXPECT_EQ(Install(packed), 0);
    EXPECT_EQ(Trees(), before);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_NE(ui.boxes[0].find("already exists on your removable memory"), std::string::npos);
    EXPECT_NE(ui.boxes[0].find("Wii Sports\nRSPE"), std::string::npos);
    ui.boxAnswers = {platform::IDYES};
    EXPECT_EQ(Install(packed), 0);
    EXPECT_EQ(zvtest::ReadFile(savesDir + "/RSPE/data.bin"), std::string(3000, 'd'));
    EXPECT_FALSE(std::filesystem::exists(savesDir + "/RSPE/other"));
    EXPECT_EQ(mediatest::Listing(savesDir), std::vector<std::string>{"RSPE"});  // nothing staged is left
    zvtest::WriteFile(savesDir + "/RSPE/other", "mine");

    // The backup packs the card folder into the PC saves folder; each copy gets the next number.
    std::string out1, out2;
    ASSERT_EQ(saves::BackupCardSave(savesDir, "RSPE", "Wii Sports", "Bowling", "", "me", pc, out1), 0);
    ASSERT_EQ(saves::BackupCardSave(savesDir, "RSPE", "Wii Sports", "Bowling", "", "me", pc, out2), 0);
    EXPECT_EQ(out1, pc + "/Wii Sports - Bowling (2D2) - RSPE.wii");
    EXPECT_EQ(out2, pc + "/Wii Sports - Bowling (2D2) - RSPE 2.wii");
    Bytes back = ReadBytes(out1);
    saves::CheckedSave save;
    ASSERT_EQ(saves::CheckSaveContainer(back.data(), back.size(), &save), saves::SaveCheck::Ok);
    EXPECT_EQ(save.folder, "RSPE");
    EXPECT_EQ(save.files.size(), 3u);
    EXPECT_EQ(saves::BackupCardSave(savesDir, "..", "", "", "", "", pc, out1), -2);
    EXPECT_EQ(saves::BackupCardSave(savesDir, "RSPE", "", "", "", "", "", out1), -3);
}

TEST_F(ConsoleSaves, SpaceTestCountsTheReplacedSaveAsFree)
{
    const auto folder = MakeSaveFolder(work.path(), "BIG0", {{"data.bin", std::string(300000, 'x')}});
    const Bytes packed = PackedBytes(folder, work / "big.wii");
    media::SetStatedCardSpace('E', mediatest::kGiB, 100000);
    EXPECT_EQ(Install(packed), -1);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_NE(ui.boxes[0].find("There is not enough space"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(savesDir + "/BIG0"));
    MakeSaveFolder(savesDir, "BIG0", {{"data.bin", std::string(300000, 'o')}});
    ui.boxAnswers = {platform::IDYES};
    EXPECT_EQ(Install(packed), 0);
    EXPECT_EQ(zvtest::ReadFile(savesDir + "/BIG0/data.bin"), std::string(300000, 'x'));
}

// Containers from outside never write outside their save folder: each breaks one rule and is refused whole,
// with nothing created, changed or deleted on the card, in the PC folder or beside them.
TEST_F(ConsoleSaves, HostileContainersAreRefusedWhole)
{
    MakeSaveFolder(savesDir, "EVIL", {{"keep", "old save"}});
    const auto folder = MakeSaveFolder(work.path(), "GOOD", {{"a", "data"}});
    const Bytes good = PackedBytes(folder, work / "g.wii");
    auto withUnit = [](char16_t u) { return std::u16string(u"\\\\A") + u + u"B"; };
    Bytes noTerminator = Crafted().Folder(u"\\\\EVIL").buf;
    noTerminator.push_back(saves::kSaveKindFile);
    noTerminator.insert(noTerminator.end(), {1, 0, 0, 0});
    for (int i = 0; i < 260; ++i)
        noTerminator.insert(noTerminator.end(), {'A', 0});
    noTerminator.push_back('z');
    Crafted rawNoTerminator;
    rawNoTerminator.buf = noTerminator;
    Bytes oversized = Crafted().Folder(u"\\\\EVIL").File(u"\\EVIL\\a", "abcd").buf;
    saves::WriteLe32(oversized.data() + 4416 + 521 + 1, 0xFFFFFFF0u);
    Crafted rawOversized;
    rawOversized.buf = oversized;
    Bytes truncated = good;
    truncated.erase(truncated.end() - 2, truncated.end());
    Bytes lateFolder = Crafted().Folder(u"\\\\EVIL").File(u"\\EVIL\\a", "x").Seal();
    Bytes kind2 = Crafted().Folder(u"\\\\EVIL").File(u"\\EVIL\\a", "x").buf;
    kind2[4416 + 521] = 2;
    Crafted rawKind2;
    rawKind2.buf = kind2;

    Crafted manyEntries;
    manyEntries.Folder(u"\\\\EVIL");
    for (int i = 0; i < 1024; ++i)
        manyEntries.File(u"\\EVIL\\f" + NarrowToWide(std::to_string(i)), "x");

    struct Case {
        const char* what;
        Bytes bytes;
        int result;
        const char* message;
    };
    const char* corrupt = "The downloaded save file is corrupt";
    const std::vector<Case> cases = {
        {"folder ..", Crafted().Folder(u"\\\\..").File(u"\\..\\x", "x").Seal(), -3, corrupt},
        {"folder .", Crafted().Folder(u"\\\\.").Seal(), -3, corrupt},
        {"absolute folder", Crafted().Folder(u"\\\\/tmp/x").Seal(), -3, corrupt},
        {"folder with /", Crafted().Folder(u"\\\\EVIL/../..").Seal(), -3, corrupt},
        {"folder with \\", Crafted().Folder(u"\\\\EVIL\\..").Seal(), -3, corrupt},
        {"folder with :", Crafted().Folder(u"\\\\C:").Seal(), -3, corrupt},
        {"folder without the two backslashes", Crafted().Folder(u"EVIL").Seal(), -3, corrupt},
        {"empty folder name", Crafted().Folder(u"\\\\").Seal(), -3, corrupt},
        {"file ..", Crafted().Folder(u"\\\\EVIL").File(u"\\EVIL\\..", "x").Seal(), -3, corrupt},
        {"file leaving by ..", Crafted().Folder(u"\\\\EVIL").File(u"\\EVIL\\..\\..\\x", "x").Seal(), -3, corrupt},
        {"file with /", Crafted().Folder(u"\\\\EVIL").File(u"\\EVIL\\a/b", "x").Seal(), -3, corrupt},
        {"absolute file", Crafted().Folder(u"\\\\EVIL").File(u"/etc/passwd", "x").Seal(), -3, corrupt},
        {"file of another folder", Crafted().Folder(u"\\\\EVIL").File(u"\\OTHER\\a", "x").Seal(), -3, corrupt},
        {"file before the folder", Crafted().File(u"\\EVIL\\a", "x").Folder(u"\\\\EVIL").Seal(), -3, corrupt},
        {"second folder", Crafted().Folder(u"\\\\EVIL").Folder(u"\\\\OTHER").Seal(), -3, corrupt},
        {"unit posing as /", Crafted().Folder(withUnit(u'\x012F')).Seal(), -3, corrupt},
        {"control unit", Crafted().Folder(withUnit(u'\x0001')).Seal(), -3, corrupt},
        {"leaf over 255 bytes", Crafted().Folder(u"\\\\E").File(u"\\E\\" + std::u16string(256, u'a'), "x").Seal(), -3,
         corrupt},
        {"name without terminator", rawNoTerminator.Seal(), -3, corrupt},
        {"oversized length", rawOversized.Seal(), -3, corrupt},
        {"no closing bytes", Crafted().Folder(u"\\\\EVIL").File(u"\\EVIL\\a", "x").Seal(false), -3, corrupt},
        {"truncated data", truncated, -2, "Failed checksum"},
        {"kind 2", rawKind2.Seal(), -1, "Invalid Save File!! Old beta style!!"},
        {"newer version",
         [&] {
             Bytes b = lateFolder;
             std::memcpy(b.data() + 4, "DAVIRIZ002", 10);
             return b;
         }(),
         -1, "Cannot use this save"},
        {"over 1024 entries", manyEntries.Seal(), -3, corrupt},
        {"names differing in case",
         Crafted().Folder(u"\\\\EVIL").File(u"\\EVIL\\keep", "1").File(u"\\EVIL\\KEEP", "2").Seal(), -3, corrupt},
        {"repeated name", Crafted().Folder(u"\\\\EVIL").File(u"\\EVIL\\a", "1").File(u"\\EVIL\\a", "2").Seal(), -3,
         corrupt},
        {"not a save", Bytes(6000, 'x'), -3, corrupt},
        {"too short", Bytes(good.begin(), good.begin() + 4940), -3, corrupt},
    };
    const std::string before = Trees();
    for (const Case& c : cases) {
        ui.boxes.clear();
        ui.boxAnswers = {platform::IDYES};
        Bytes b = c.bytes;
        EXPECT_EQ(saves::InstallSave(b.data(), b.size(), true, true, pc + "/into", true, card), c.result) << c.what;
        ASSERT_FALSE(ui.boxes.empty()) << c.what;
        EXPECT_NE(ui.boxes.front().find(c.message), std::string::npos) << c.what << ": " << ui.boxes.front();
        EXPECT_EQ(Trees(), before) << c.what;
        Bytes r = c.bytes;
        saves::SaveInfo info;
        EXPECT_NE(saves::ReadSaveInfo(r.data(), r.size(), info, true), 0) << c.what;
    }
}

TEST_F(ConsoleSaves, StoreOnThePcNamesTheFileByItsTexts)
{
    const auto folder = MakeSaveFolder(work.path(), "ABCD", {{"a", "x"}});
    Bytes packed = PackedBytes(folder, work / "a.wii", "Racer", "abc");
    const Bytes original = packed;
    std::string path;
    ASSERT_EQ(saves::StoreSaveOnPC(pc, packed.data(), packed.size(), &path), 0);
    EXPECT_EQ(packed, original);  // stored as it came
    EXPECT_EQ(ReadBytes(path), original);
    const std::uint32_t sum = 0x126 + saves::ReadLe32(original.data());
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", sum);
    EXPECT_EQ(path, pc + "/Racer - abc (" + hex + ") - ABCD.wii");
    ui.boxAnswers = {platform::IDNO};
    EXPECT_EQ(saves::StoreSaveOnPC(pc, packed.data(), packed.size()), -3);
    EXPECT_EQ(saves::StoreSaveOnPC("", packed.data(), packed.size()), -1);

    // Containers whose check fails are stored byte for byte too, and the buffer is left as it came.
    Bytes flipped = original;
    ASSERT_GT(flipped.size(), 4500u);
    flipped[4500] ^= 1;
    Bytes twoFolders = Crafted().Folder(u"\\\\ONE0").Folder(u"\\\\TWO0").Seal();
    for (const Bytes& bad : {flipped, twoFolders}) {
        std::filesystem::remove(path);
        Bytes b = bad;
        std::string stored;
        ASSERT_EQ(saves::StoreSaveOnPC(pc, b.data(), b.size(), &stored), 0);
        EXPECT_EQ(b, bad);
        EXPECT_EQ(ReadBytes(stored), bad);
        std::filesystem::remove(stored);
    }
}

TEST(SaveNames, FileNameRule)
{
    struct Case {
        std::string game, description;
        std::uint32_t number;
        std::string folder;
        int copy;
        bool blanks;
        std::string name;
    };
    const Case cases[] = {
        {"Racer", "abc", 0, "ABCD", 1, false, "Racer - abc (126) - ABCD.wii"},
        {"Racer", "abc", 0, "ABCD", 3, false, "Racer - abc (126) - ABCD 3.wii"},
        {"G", "\xE9", 0, "F", 0, false, "G - _ (FFFFFFE9) - F.wii"},
        {"a/b\\c", "", 0, "../x", 0, false, "a_b_c -  (0) - .._x.wii"},
        {"Long game name that goes on", "d", 1, "FOLDERNAME12", 0, true,
         "Long_game_name_that_goes_-_d_(65)_-_FOLDERNAM.wii"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(saves::MakeSaveFileName(c.game, c.description, c.number, c.folder, c.copy, c.blanks), c.name);
}

TEST(RatedSaveIds, AddLoadAndSave)
{
    zvtest::TempDir dir;
    const std::string path = (dir / "rated.fll").string();
    saves::CRatedSaveIds ids;
    EXPECT_EQ(ids.Save(path), 1);
    EXPECT_FALSE(std::filesystem::exists(path));  // an empty set writes nothing
    EXPECT_EQ(ids.Add(7), 1);
    EXPECT_EQ(ids.Add(7), 0);
    EXPECT_EQ(ids.Add(-2), 1);
    EXPECT_EQ(ids.Save(path), 1);
    EXPECT_EQ(zvtest::ReadFile(path), std::string("\x07\0\0\0\xFE\xFF\xFF\xFF", 8));
    saves::CRatedSaveIds loaded;
    EXPECT_EQ(loaded.Load(path), 0);
    EXPECT_EQ(loaded.Contains(-2), 1);
    EXPECT_EQ(loaded.Contains(8), 0);
    zvtest::WriteFile(path, "123456");
    EXPECT_EQ(loaded.Load(path), -2);
    EXPECT_EQ(loaded.Count(), 0u);
    EXPECT_EQ(loaded.Load((dir / "none").string()), -1);
    saves::CRatedSaveIds full;
    for (int i = 0; i < 65536; ++i)
        ASSERT_EQ(full.Add(i), 1);
    EXPECT_EQ(full.Add(70000), 0);
}

TEST_F(ConsoleSaves, PcSavesScanListsContainersAndFolderSaves)
{
    const auto folder = MakeSaveFolder(work.path(), "RSPE", {{"a", "x"}});
    PackedBytes(folder, std::filesystem::path(pc) / "Good_one.wii", "Game & more", "desc");
    Bytes bad = PackedBytes(folder, work / "bad.wii");
    bad[5000] ^= 1;
    zvtest::WriteFile(std::filesystem::path(pc) / "bad.WII", std::string(bad.begin(), bad.end()));
    zvtest::WriteFile(std::filesystem::path(pc) / "text.wii", "not a save");
    std::string sfo(5000, '\0');
    std::memcpy(sfo.data() + 1296, "ULUS10041", 9);
    std::memcpy(sfo.data() + 4784, "Psp <Title>", 11);
    const auto fsave = MakeSaveFolder(pc, "PSPSAVE", {{"PARAM.SFO", sfo}, {"ICON0.PNG", "p"}});
    PackedBytes(folder, fsave / "inner.wii");
    std::filesystem::create_directory_symlink(sentinel, std::filesystem::path(pc) / "link");
    zvtest::WriteFile(std::filesystem::path(sentinel) / "outside.wii", std::string(5000, 'x'));
    std::vector<saves::PcSaveRow> rows;
    EXPECT_EQ(saves::ScanPCSaves(pc, nullptr, [&](saves::PcSaveRow&& r) { rows.push_back(std::move(r)); }), 0);
    std::map<std::string, saves::PcSaveRow> byPath;
    for (auto& r : rows)
        byPath[r.cols[9].substr(pc.size() + 1)] = r;
    ASSERT_EQ(byPath.size(), 4u);
    const auto& good = byPath["Good_one.wii"];
    EXPECT_EQ(good.cols[3], "Game   more");
    EXPECT_EQ(good.cols[4], "RSPE");
    EXPECT_EQ(good.cols[1].rfind("desc  (", 0), 0u);
    EXPECT_EQ(byPath["bad.WII"].cols[2], "<save is corrupt!!>");
    const auto& f = byPath["PSPSAVE/ICON0.PNG"];
    EXPECT_EQ(f.cols[4], "ULUS10041");
    EXPECT_EQ(f.cols[3], "Psp  Title ");
    EXPECT_TRUE(byPath.count("PSPSAVE/inner.wii"));
    EXPECT_EQ(saves::SaveDisplayName("My_save.wii"), "My save");
    EXPECT_EQ(saves::ScanPCSaves("", nullptr, [&](saves::PcSaveRow&&) { FAIL(); }), 0);
}

// A failed overwrite used to remove the whole folder, the save that was there before included.
TEST_F(ConsoleSaves, FailedOverwriteKeepsTheSaveThatWasThere)
{
    MakeSaveFolder(savesDir, "EVIL", {{"keep", "old save"}});
    // Valid names, but the card path of the long one is over the card's limit: the card writer refuses it.
    Bytes b = Crafted()
                  .Folder(u"\\\\EVIL")
                  .File(u"\\EVIL\\a", "new")
                  .File(u"\\EVIL\\" + std::u16string(253, u'a'), "x")
                  .Seal();
    ui.boxAnswers = {platform::IDYES};
    EXPECT_EQ(Install(b), -1);
    EXPECT_EQ(zvtest::ReadFile(savesDir + "/EVIL/keep"), "old save");
    // A save that was not there before leaves nothing behind.
    Bytes fresh = Crafted()
                      .Folder(u"\\\\NEW0")
                      .File(u"\\NEW0\\a", "new")
                      .File(u"\\NEW0\\" + std::u16string(253, u'a'), "x")
                      .Seal();
    EXPECT_EQ(Install(fresh), -1);
    EXPECT_FALSE(std::filesystem::exists(savesDir + "/NEW0"));
}

// The largest save the check takes (1024 entries) installs whole; a stop set before the install writes none
// of its files, tells nothing, and a save that was there before keeps its files.
TEST_F(ConsoleSaves, LargestSaveInstallsAndAStopEndsAnInstall)
{
    Crafted largest;
    largest.Folder(u"\\\\MANY");
    for (int i = 0; i < 1023; ++i)
        largest.File(u"\\MANY\\f" + NarrowToWide(std::to_string(i)), std::to_string(i));
    ASSERT_EQ(Install(largest.Seal()), 0);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(zvtest::ReadFile(savesDir + "/MANY/f1022"), "1022");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(savesDir + "/MANY"), {}), 1023);

    platform::Event stop;
    stop.Set();
    Bytes fresh = Crafted().Folder(u"\\\\STOP").File(u"\\STOP\\a", "x").File(u"\\STOP\\b", "y").Seal();
    EXPECT_EQ(saves::InstallSave(fresh.data(), fresh.size(), true, false, "", true, card, &stop), -1);
    EXPECT_FALSE(std::filesystem::exists(savesDir + "/STOP"));
    MakeSaveFolder(savesDir, "KEEP", {{"a", "old"}});
    Bytes replacing = Crafted().Folder(u"\\\\KEEP").File(u"\\KEEP\\a", "new").Seal();
    ui.boxAnswers = {platform::IDYES};
    EXPECT_EQ(saves::InstallSave(replacing.data(), replacing.size(), true, false, "", true, card, &stop), -1);
    EXPECT_EQ(zvtest::ReadFile(savesDir + "/KEEP/a"), "old");
    ASSERT_EQ(ui.boxes.size(), 1u);  // only the overwrite question
    EXPECT_NE(ui.boxes[0].find("already exists"), std::string::npos);
}

using SaveFiles = std::vector<std::pair<std::string, std::string>>;

// True when `folder` holds exactly the files of `save`, byte for byte.
bool HoldsSave(const std::string& folder, const SaveFiles& save)
{
    std::vector<std::string> names;
    for (const auto& [leaf, bytes] : save) {
        if (zvtest::ReadFile(folder + "/" + leaf) != bytes)
            return false;
        names.push_back(leaf);
    }
    std::sort(names.begin(), names.end());
    return std::filesystem::is_directory(folder) && mediatest::Listing(folder) == names;
}

// The names below `folder`, one level under another.
std::string Shape(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(std::filesystem::relative(e.path(), folder).string());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& n : names)
        out += " " + n;
    return out;
}

// What the data folder holds of old saves kept during a replace.
std::vector<std::string> HeldSaves()
{
    const auto data = platform::DataFolderPath(false);
    const std::string held = data ? *data + "/held-saves" : std::string();
    return !held.empty() && std::filesystem::is_directory(held) ? mediatest::Listing(held)
                                                                : std::vector<std::string>{};
}

// A child process installing two saves of one folder in turn is killed (SIGKILL) at random moments, on a card
// with room for both and on one where the old save has to make room; after the next start's recovery the
// folder holds the one save or the other, whole, and nothing staged or held is left.
TEST_F(ConsoleSaves, KilledInstallNeverMixesTwoSaves)
{
    auto files = [](char which, const std::string& only) {
        std::vector<std::pair<std::string, std::string>> out;
        for (int i = 0; i < 24; ++i)
            out.emplace_back("f" + std::to_string(i), std::string(1, which) + std::string(20000 + i, which));
        out.emplace_back(only, only);
        return out;
    };
    const auto a = files('a', "onlyA"), b = files('b', "onlyB");
    const Bytes packedA = PackedBytes(MakeSaveFolder(work / "a", "MIXD", a), work / "a.wii");
    const Bytes packedB = PackedBytes(MakeSaveFolder(work / "b", "MIXD", b), work / "b.wii");
    auto install = [&](const Bytes& packed) {
        Bytes copy = packed;
        return saves::InstallSave(copy.data(), copy.size(), true, false, "", false, card);
    };
    auto holds = [&](const SaveFiles& save) { return HoldsSave(savesDir + "/MIXD", save); };
    for (const bool room : {true, false}) {
        SCOPED_TRACE(room ? "room for both" : "no room for both");
        media::SetStatedCardSpace('E', mediatest::kGiB, mediatest::kGiB / 2);
        std::filesystem::remove_all(savesDir + "/MIXD");
        ASSERT_EQ(install(packedA), 0);
        if (!room)
            media::SetStatedCardSpace('E', mediatest::kGiB, 40000);
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_EQ(install(packedB), 0);
        const int micros = static_cast<int>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());

        std::mt19937 rng(33);
        int midInstall = 0, sawA = 0, sawB = 0;
        for (int round = 0; round < 20 || (midInstall < 5 && round < 300); ++round) {
            // A, B, A, ... in turn: 0..2 installs complete, then the kill lands somewhere in the next one.
            ASSERT_TRUE(zvtest::KillDuringStep([&](int k) { install(k % 2 ? packedA : packedB); }, round % 3,
                                               std::uniform_int_distribution<int>(0, micros + 200)(rng)))
                << "the child's install hangs";
            const auto names = mediatest::Listing(savesDir);
            midInstall += names.size() > 1 ? 1 : 0;
            // The next start.
            saves::RecoverSaveInstalls(card);
            ASSERT_EQ(mediatest::Listing(savesDir), std::vector<std::string>{"MIXD"}) << "round " << round;
            const bool isA = holds(a), isB = holds(b);
            std::string seen;
            for (const std::string& leaf : mediatest::Listing(savesDir + "/MIXD"))
                seen += " " + leaf + ":" + zvtest::ReadFile(savesDir + "/MIXD/" + leaf).substr(0, 1);
            ASSERT_TRUE(isA || isB) << "round " << round << ": a mixed save:" << seen;
            EXPECT_TRUE(HeldSaves().empty()) << "round " << round;
            sawA += isA;
            sawB += isB;
        }
        EXPECT_GT(midInstall, 0) << "no kill landed inside an install";
        EXPECT_GT(sawA + sawB, 0);
    }
}

// A save replacing another on a card (a small tmpfs) whose free space alone is too small: the new save fits
// into the free space plus the old save's room and is installed; one that does not fit after all (its
// files take more blocks than the container's bytes) fails with the card full and leaves the old one whole.
TEST_F(ConsoleSaves, ReplaceOnACardWithoutRoomForBoth)
{
    const SaveFiles oldSave = {{"data.bin", std::string(600 * 1024, 'o')}, {"icon0.png", "old"}};
    const SaveFiles newSave = {{"data.bin", std::string(600 * 1024, 'n')}, {"banner.bin", "new"}};
    SaveFiles manySmall;
    for (int i = 0; i < 60; ++i)
        manySmall.emplace_back("s" + std::to_string(i), std::string(100, 'm'));
    const SaveFiles smallOld = {{"data.bin", std::string(40 * 1024, 'o')}};
    const Bytes packedNew = PackedBytes(MakeSaveFolder(work / "new", "FULL", newSave), work / "new.wii");
    const Bytes packedSmall = PackedBytes(MakeSaveFolder(work / "small", "FULL", manySmall), work / "small.wii");
    const int r = zvtest::InOwnMountNamespace([&] {
        if (::mount("tmpfs", root.c_str(), "tmpfs", 0, "size=1000k") != 0)
            return 125;
        media::ClearStatedCardSpace();
        auto fail = [](int code, const std::string& why) {
            std::fprintf(stderr, "%s\n", why.c_str());
            return code;
        };
        std::filesystem::create_directories(savesDir);
        MakeSaveFolder(savesDir, "FULL", oldSave);
        card.RefreshSpace();
        if (card.GetFreeBytes() >= static_cast<std::int64_t>(packedNew.size()))
            return fail(2, "the card has room for both: " + std::to_string(card.GetFreeBytes()));
        ui.boxAnswers = {platform::IDYES};
        if (const int got = Install(packedNew); got != 0)
            return fail(3, "install gave " + std::to_string(got) + (ui.boxes.empty() ? "" : ": " + ui.boxes.back()));
        if (!HoldsSave(savesDir + "/FULL", newSave) ||
            mediatest::Listing(savesDir) != std::vector<std::string>{"FULL"})
            return fail(4, "the card does not hold the new save alone: " + zvtest::TreeSnapshot(savesDir));
        if (!HeldSaves().empty())
            return fail(5, "the data folder still holds the old save");
        // A small old save and 20 KiB free, then the save of many small files: the space test passes (its
        // container is smaller than the two), the card fills.
        std::filesystem::remove_all(savesDir + "/FULL");
        MakeSaveFolder(savesDir, "FULL", smallOld);
        card.RefreshSpace();
        zvtest::WriteFile(root + "/filler",
                          std::string(static_cast<std::size_t>(card.GetFreeBytes()) - 20 * 1024, 'f'));
        card.RefreshSpace();
        if (card.GetFreeBytes() + 40 * 1024 < static_cast<std::int64_t>(packedSmall.size()))
            return fail(10, "the space test would refuse the small files");
        ui.boxes.clear();
        ui.boxAnswers = {platform::IDYES};
        if (const int got = Install(packedSmall); got != -1)
            return fail(6, "the install that cannot fit gave " + std::to_string(got));
        if (ui.boxes.size() != 2 || ui.boxes[1] != "Out of space. The memory device is full.")
            return fail(7, "told: " + (ui.boxes.empty() ? std::string() : ui.boxes.back()));
        if (!HoldsSave(savesDir + "/FULL", smallOld) ||
            mediatest::Listing(savesDir) != std::vector<std::string>{"FULL"})
            return fail(8, "the old save is not back whole: " + zvtest::TreeSnapshot(savesDir));
        if (!HeldSaves().empty())
            return fail(9, "the data folder still holds the old save");
        // The data folder is the one without room for the old save: the box says so, not that the card is full,
        // and the card keeps the old save.
        const auto data = platform::DataFolderPath(true);
        if (!data || ::mount("tmpfs", data->c_str(), "tmpfs", 0, "size=64k") != 0)
            return fail(11, "no tmpfs for the data folder");
        std::filesystem::remove(root + "/filler");
        std::filesystem::remove_all(savesDir + "/FULL");
        MakeSaveFolder(savesDir, "FULL", oldSave);
        ui.boxes.clear();
        ui.boxAnswers = {platform::IDYES};
        if (const int got = Install(packedNew); got != -1)
            return fail(12, "the install without room in the data folder gave " + std::to_string(got));
        if (ui.boxes.size() != 2 || ui.boxes[1] != "Error writing to file! Out of disk space?")
            return fail(13, "told: " + (ui.boxes.empty() ? std::string() : ui.boxes.back()));
        if (!HoldsSave(savesDir + "/FULL", oldSave) ||
            mediatest::Listing(savesDir) != std::vector<std::string>{"FULL"} || !HeldSaves().empty())
            return fail(14, "the card or the data folder changed: " + zvtest::TreeSnapshot(savesDir));
        return 0;
    });
    if (r < 0 || r == 125)
        GTEST_SKIP() << "this system mounts no tmpfs for the test";
    EXPECT_EQ(r, 0);
}

namespace {

// A replace of the save "STEP" on a card whose free space is below the new save's room, free plus the old save
// above its container: the old one has to make room (held in the data folder).
class HeldReplace : public ConsoleSaves {
protected:
    void SetUp() override
    {
        ConsoleSaves::SetUp();
        for (int i = 0; i < 4; ++i) {
            oldSave.emplace_back("f" + std::to_string(i), std::string(9000 + i, 'o'));
            newSave.emplace_back("f" + std::to_string(i), std::string(5000 + i, 'n'));
        }
        oldSave.emplace_back("onlyOld", "o");
        newSave.emplace_back("onlyNew", "n");
        packed = PackedBytes(MakeSaveFolder(work / "new", "STEP", newSave), work / "new.wii");
        media::SetStatedCardSpace('E', mediatest::kGiB, 1000);
    }
    void TearDown() override { saves::SetSaveSwapStepHook(nullptr); }
    // The card's saves folder holding the old save alone.
    void Reset() const
    {
        std::filesystem::remove_all(savesDir);
        MakeSaveFolder(savesDir, "STEP", oldSave);
    }
    int InstallNew()
    {
        Bytes copy = packed;
        return saves::InstallSave(copy.data(), copy.size(), true, false, "", false, card);
    }
    bool HoldsNew() const { return HoldsSave(savesDir + "/STEP", newSave); }
    // The card holds the old save or the new one, whole, and nothing staged or held is left.
    void Settled(const std::string& when) const
    {
        ASSERT_EQ(mediatest::Listing(savesDir), std::vector<std::string>{"STEP"}) << when << ":" << Shape(savesDir);
        EXPECT_TRUE(HoldsSave(savesDir + "/STEP", oldSave) || HoldsNew()) << when << ":" << Shape(savesDir);
        EXPECT_TRUE(HeldSaves().empty()) << when << ": " << HeldSaves().size() << " held";
    }

    SaveFiles oldSave, newSave;
    Bytes packed;
};

// Runs `work` in a child process whose replace calls `atStep` at each of its steps (counting from 0); the
// child's pid.
pid_t ForkWithStepHook(const std::function<void(int step, std::string_view name)>& atStep,
                       const std::function<void()>& work)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        int steps = 0;
        saves::SetSaveSwapStepHook([&](const char* name) { atStep(steps++, name); });
        work();
        ::_exit(0);
    }
    return pid;
}

// The wait status of the child process `pid`.
int WaitFor(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// Runs `work` in a child process killed (SIGKILL) at the replace's step `name`; true when it was killed.
bool KilledAtStep(std::string_view name, const std::function<void()>& work)
{
    const int status = WaitFor(ForkWithStepHook(
        [name](int, std::string_view step) {
            if (step == name)
                ::raise(SIGKILL);
        },
        work));
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The start-up recovery of `card` by another user's copy of the program (a child process with another data
// folder, `data`); true when it ran through.
bool OtherUsersRecovery(media::CRemovableMemory& card, const std::string& data)
{
    const int status = WaitFor(ForkWithStepHook([](int, std::string_view) {},
                                                [&] {
                                                    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
                                                    saves::RecoverSaveInstalls(card);
                                                }));
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// A replace that must hold the old save out is killed (SIGKILL) at each of its steps in turn, and so is the
// next start's recovery of each cut-off replace: after a recovery the card holds the old save or the new one,
// whole, and nothing is left staged on the card or held in the data folder.
TEST_F(HeldReplace, KilledAtEachStepLeavesOneWholeSave)
{
    // Runs `work` in a child killed at its step `k`; true when it was killed there.
    auto killedAt = [](int k, const std::function<void()>& work) {
        const pid_t pid = ForkWithStepHook(
            [k](int step, std::string_view) {
                if (step == k)
                    ::raise(SIGKILL);
            },
            work);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    };
    auto install = [&] { InstallNew(); };
    int kills = 0, putBack = 0, replaced = 0;
    for (int k = 0; k < 100; ++k) {
        Reset();
        if (!killedAt(k, install)) {
            ASSERT_NO_FATAL_FAILURE(Settled("whole install"));
            EXPECT_TRUE(HoldsNew());
            break;
        }
        ++kills;
        const std::string left = Shape(savesDir);
        // The recovery killed at each of its own steps, each time followed by one that runs through.
        for (int j = 0;; ++j) {
            const bool cut = killedAt(j, [&] { saves::RecoverSaveInstalls(card); });
            saves::RecoverSaveInstalls(card);
            ASSERT_NO_FATAL_FAILURE(Settled("install killed at step " + std::to_string(k) + ", recovery at " +
                                            std::to_string(j) + ", leaving " + left));
            if (!cut) {
                (HoldsNew() ? replaced : putBack) += 1;
                break;
            }
            // The same cut-off replace again for the next recovery step.
            Reset();
            ASSERT_TRUE(killedAt(k, install));
        }
    }
    EXPECT_GE(kills, 6);
    EXPECT_GT(putBack, 0);
    EXPECT_GT(replaced, 0);
}

// Regression: with the card's path taken by another card mid-replace (one moved in at the same place), the
// replace went on by path: the other card's ".zv-out-" folder, there the only copy of its own old save, was
// deleted, and the new save's files went into its ".zv-new-". Another card is put in the card's place at each
// step of a replace in turn: it is left exactly as it was, the user is told the card is gone, and once the card
// is back its next start leaves one whole save.
TEST_F(HeldReplace, AnotherCardInTheCardsPlaceMidReplaceIsLeftAsItWas)
{
    const std::string away = root + ".away", other = sys.Folder("other card");
    const std::string otherSaves = other + "/private/wii/title";
    MakeSaveFolder(otherSaves, ".zv-out-STEP", {{"f0", "other's old save"}, {".zv-held-0123456789abcdef", ""}});
    MakeSaveFolder(otherSaves, ".zv-new-STEP", {{"f0", "other's staged save"}});
    MakeSaveFolder(otherSaves, "STEP", {{"f1", "other's save"}});
    const std::string otherTree = zvtest::TreeSnapshot(other);
    int swaps = 0, stopped = 0;
    for (int k = 0;; ++k) {
        Reset();
        bool swapped = false;
        saves::SetSaveSwapStepHook([&, step = 0](const char*) mutable {
            if (step++ == k) {
                std::filesystem::rename(root, away);
                std::filesystem::rename(other, root);
                swapped = true;
            }
        });
        ui.boxes.clear();
        const int got = InstallNew();
        saves::SetSaveSwapStepHook(nullptr);
        if (!swapped) {
            EXPECT_EQ(got, 0);
            EXPECT_TRUE(HoldsNew());
            break;
        }
        ++swaps;
        const std::string when = "card swapped at step " + std::to_string(k);
        EXPECT_EQ(zvtest::TreeSnapshot(root), otherTree) << when;
        if (got != 0) {
            ++stopped;
            ASSERT_FALSE(ui.boxes.empty()) << when;
            EXPECT_EQ(ui.boxes.back(), res::LoadString(res::IDS_CARD_NOT_FOUND)) << when;
        }
        // The card back, and the next start.
        std::filesystem::rename(root, other);
        std::filesystem::rename(away, root);
        saves::RecoverSaveInstalls(card);
        ASSERT_NO_FATAL_FAILURE(Settled(when));
        EXPECT_EQ(zvtest::TreeSnapshot(other), otherTree) << when;
    }
    EXPECT_GE(swaps, 6);
    EXPECT_GT(stopped, 0);
}

// Regression: the replace's lock was held in one process only, so a second copy of the program on the same card
// (another user's, or one started with sudo) undid a replace still running: its start-up recovery removed the
// staging folders, and the card held no save. A child process's replace is held still at each of its steps in
// turn while this process runs the start-up recovery: card and data folder stay as they are; the child is then
// killed, and the next recovery leaves one whole save.
TEST_F(HeldReplace, ARunningReplaceIsLeftAloneByAnotherProcessesRecovery)
{
    auto snapshot = [&] {
        const auto data = platform::DataFolderPath(false);
        return zvtest::TreeSnapshot(savesDir) + "|" + (data ? zvtest::TreeSnapshot(*data) : std::string());
    };
    int paused = 0;
    for (int k = 0;; ++k) {
        Reset();
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ForkWithStepHook(
            [k, out = fds[1]](int step, std::string_view) {
                if (step != k)
                    return;
                const char c = 'p';
                (void)!::write(out, &c, 1);
                for (;;)
                    ::pause();
            },
            [&] { InstallNew(); });
        ::close(fds[1]);
        char c = 0;
        const bool held = ::read(fds[0], &c, 1) == 1;
        ::close(fds[0]);
        if (!held) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_TRUE(HoldsNew());
            break;
        }
        ++paused;
        const std::string when = "replace held at step " + std::to_string(k);
        const std::string before = snapshot();
        saves::RecoverSaveInstalls(card);
        EXPECT_EQ(snapshot(), before) << when;
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        saves::RecoverSaveInstalls(card);
        ASSERT_NO_FATAL_FAILURE(Settled(when));
    }
    EXPECT_GE(paused, 6);
}

// Regression: another user's copy of the program recovering a replace cut off once the new save was in place
// removed the emptied old folder, and the 1 MB held copy in the owner's data folder stayed for good. That
// recovery leaves the folder, whose copy it cannot see, to the owner: the owner's next start removes both.
TEST_F(HeldReplace, AHeldCopyOfAnotherUsersReplaceIsLeftToItsOwner)
{
    Reset();
    ASSERT_TRUE(KilledAtStep("switched", [&] { InstallNew(); }));
    ASSERT_TRUE(HoldsNew());
    ASSERT_EQ(HeldSaves().size(), 1u);
    ASSERT_TRUE(OtherUsersRecovery(card, sys.Folder("other user's data")));
    EXPECT_TRUE(HoldsNew());
    EXPECT_TRUE(std::filesystem::exists(savesDir + "/.zv-out-STEP"));
    EXPECT_EQ(HeldSaves().size(), 1u);
    saves::RecoverSaveInstalls(card);
    ASSERT_NO_FATAL_FAILURE(Settled("the owner's recovery"));
    EXPECT_TRUE(HoldsNew());
}

// Regression: another user's copy of the program recovering a replace cut off while the old save was being
// held out put the save back whole, and the owner's copy of it (unfinished, or whole and not yet named held on
// the card) stayed in the owner's data folder for good. The replace is killed at each step of making the copy;
// another user's recovery puts back only a save whose copy may be unfinished, and leaves the others to the
// owner; the owner's recovery with another card in the card's place removes an unfinished copy and keeps a
// whole one; with the card back, it leaves the old save whole and nothing held.
TEST_F(HeldReplace, ACopyWhoseFolderAnotherUserPutBackIsNotLeftForGood)
{
    const std::string otherData = sys.Folder("other user's data"), away = root + ".away";
    struct Case {
        const char* step;
        bool putBackByOther;  // the copy may be unfinished
        std::size_t keptWithTheCardAway;
    };
    for (const Case& c : {Case{"copied", true, 0}, Case{"kept", false, 0}, Case{"held", false, 1}}) {
        SCOPED_TRACE(c.step);
        Reset();
        ASSERT_TRUE(KilledAtStep(c.step, [&] { InstallNew(); }));
        ASSERT_EQ(HeldSaves().size(), 1u);
        ASSERT_TRUE(OtherUsersRecovery(card, otherData));
        EXPECT_EQ(mediatest::Listing(savesDir), std::vector<std::string>{c.putBackByOther ? "STEP" : ".zv-out-STEP"});
        EXPECT_EQ(HeldSaves().size(), 1u);
        // The owner's start with another card in.
        const std::string other = sys.Folder(std::string("another card ") + c.step);
        MakeSaveFolder(other + "/private/wii/title", "OTHR", {{"f0", "other"}});
        std::filesystem::rename(root, away);
        std::filesystem::rename(other, root);
        saves::RecoverSaveInstalls(card);
        std::filesystem::rename(root, other);
        std::filesystem::rename(away, root);
        EXPECT_EQ(HeldSaves().size(), c.keptWithTheCardAway);
        // The card back.
        saves::RecoverSaveInstalls(card);
        ASSERT_NO_FATAL_FAILURE(Settled("the owner's recovery"));
        EXPECT_TRUE(HoldsSave(savesDir + "/STEP", oldSave));
    }
}

// A backup into a PC folder that cannot be made or written says nothing itself: the caller tells it once.
TEST_F(ConsoleSaves, BackupIntoAFolderThatCannotBeMadeTellsNothing)
{
    MakeSaveFolder(savesDir, "RSPE", {{"data.bin", "d"}});
    zvtest::WriteFile(std::filesystem::path(pc) / "file", "x");
    const std::string readOnly = sys.Folder("readonly");
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    struct Case {
        const char* what;
        std::string folder;
    };
    const std::vector<Case> cases = {{"below a file", pc + "/file/sub"}};
    std::vector<Case> all = cases;
    if (::geteuid() != 0)  // root writes anywhere
        all.push_back({"read-only folder", readOnly});
    for (const Case& c : all) {
        ui.boxes.clear();
        std::string out;
        EXPECT_EQ(saves::BackupCardSave(savesDir, "RSPE", "", "", "", "me", c.folder, out), -3) << c.what;
        EXPECT_TRUE(ui.boxes.empty()) << c.what << ": " << ui.boxes.front();
        EXPECT_TRUE(out.empty()) << c.what;
    }
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_all);
}

TEST(OnlineSaveTexts, SizesRegionsAndNumbers)
{
    struct Size {
        std::int64_t bytes;
        const char* text;
    };
    for (const Size& s : {Size{0, "0 Kb"}, Size{1024, "1 Kb"}, Size{1025, "2 Kb"}, Size{10239, "10 Kb"},
                          Size{10240, "0.01Mb"}, Size{1572864, "1.50Mb"}, Size{16777217, "16.01Mb"}})
        EXPECT_EQ(saves::SaveSizeText(s.bytes), s.text) << s.bytes;
    struct Region {
        const char* id;
        const char* label;
        const char* suffix;
        int index;
    };
    for (const Region& r :
         {Region{"RSUS", "USA", " (US)", 0}, Region{"RSES", "Europe", " (EUR)", 1},
          Region{"RSJX", "Japan", " (JAP)", 2}, Region{"RSAS", "Asia (JAP region disc)", "", 3},
          Region{"RSET", "China (JAP region disc)", "", 3}, Region{"RSMJ", "China (JAP region disc)", "", 3},
          Region{"RSKS", "Korea (JAP region disc)", "", 3}, Region{"RS", "??", "", 3}, Region{"", "??", "", 3}}) {
        EXPECT_EQ(saves::RegionLabel(r.id), r.label) << r.id;
        EXPECT_EQ(saves::RegionSuffix(r.id), r.suffix) << r.id;
        EXPECT_EQ(saves::RegionIndex(r.id), r.index) << r.id;
    }
    EXPECT_EQ(saves::ParseAnswerInt(" 42"), 42);
    EXPECT_EQ(saves::ParseAnswerInt("99999999999"), INT_MAX);
    EXPECT_EQ(saves::ParseAnswerInt("junk"), 0);
    EXPECT_EQ(saves::LetterRowText('A', 12), "A (12)");
    EXPECT_EQ(saves::LetterRowText('7', 3), "7  (3)");
}

TEST(CardSaves, GameCodesFromDataBin)
{
    zvtest::TempDir dir;
    auto make = [&](const std::string& name, const std::string& code, size_t total) {
        std::string bytes(total, '\0');
        for (size_t i = 0; i < code.size() && 61732 + i < total; ++i)
            bytes[61732 + i] = code[i];
        zvtest::WriteFile(dir / name, bytes);
        return (dir / name).string();
    };
    EXPECT_EQ(saves::ReadGameCode(make("ok.bin", "RSPE", 61732 + 112)), "RSPE");
    EXPECT_EQ(saves::GameTitleForCode("RSPE"), "Wii Sports");
    EXPECT_EQ(saves::GameTitleForCode("RSME"), "Super Monkey Ball: Bannana Blitz");  // the later row wins
    EXPECT_EQ(saves::GameTitleForCode("ZZZZ"), "ZZZZ");
    EXPECT_EQ(saves::ReadGameCode(make("short.bin", "RSPE", 61732 + 111)), "");
    EXPECT_EQ(saves::ReadGameCode(make("low.bin", "-ABC", 61732 + 112)), "");
    // The code is its four characters, whatever follows them (an export puts the console's address there).
    EXPECT_EQ(saves::ReadGameCode(make("mac.bin", std::string("RSPE\x34\xAF\x2C\x12\x34\x56", 10), 61732 + 112)),
              "RSPE");
    EXPECT_EQ(saves::ReadGameCode(make("long.bin", std::string(60, 'A'), 61732 + 112)), "AAAA");
    EXPECT_EQ(saves::ReadGameCode(make("full.bin", std::string(112, 'B'), 61732 + 112)), "BBBB");
    EXPECT_EQ(saves::ReadGameCode(make("nul.bin", std::string("RS\0PE", 5), 61732 + 112)), "RS");
    EXPECT_EQ(saves::ReadGameCode((dir / "missing.bin").string()), "");
}
