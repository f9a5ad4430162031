/*
 * Tests the helpers that answer questions about the system: special folders, free space of a
 * drive, the order of dates and write access to the program folder. Where an answer would depend
 * on the machine, the test installs its own folder provider or drive map first and removes it at
 * the end, since both are process-wide. Results come back as 1 or 0, and the value goes through an
 * output argument whose content after a failure is checked too.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <filesystem>

#include "core/SystemHelpers.h"
#include "platform/DriveMap.h"
#include "platform/Paths.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

TEST(SystemHelpers, SpecialFoldersThroughTheProvider)
{
    zvtest::TempDir dir;
    const std::string base = dir.str();
    // The lambda refers to a local string, so the provider must be replaced before the test
    // returns.
    platform::SetSpecialFolderProvider([&](platform::SpecialFolder id) -> std::string {
        switch (id) {
        case platform::SpecialFolder::AppData:
            return base + "//data";
        case platform::SpecialFolder::Documents:
            return base + "/docs";
        case platform::SpecialFolder::Music:
            return "";  // the folder library is missing
        }
        return "";
    });
    // The old content makes it visible that a failed lookup clears the string.
    std::string out = "stale";
    EXPECT_EQ(GetAppDataFolder(out), 1);
    EXPECT_EQ(out, base + "/data");
    EXPECT_TRUE(fs::is_directory(out));  // made when missing
    EXPECT_EQ(GetMyDocumentsFolder(out), 1);
    EXPECT_EQ(out, base + "/docs");
    EXPECT_EQ(GetMyMusicFolder(out), 0);
    EXPECT_EQ(out, "");
    out = "stale";
    // An id without a matching folder fails just like a folder the provider cannot name.
    EXPECT_EQ(GetSpecialFolder(out, 38), 0);
    EXPECT_EQ(out, "");

    platform::SetSpecialFolderProvider([&](platform::SpecialFolder) { return base + "/" + std::string(300, 'x'); });
    EXPECT_EQ(GetAppDataFolder(out), 0);  // over the path limit: unknown, not cut
    platform::SetSpecialFolderProvider({});

    EXPECT_EQ(GetAppDataFolder(out), 1);  // the real provider under the test HOME
    EXPECT_EQ(out, (zvtest::Home() / ".local/share").string());
}

// Looks up a letter in a private drive map and asks for the space behind its folder.
TEST(SystemHelpers, DriveFreeSpaceThroughTheDriveMap)
{
    zvtest::TempDir dir;
    fs::create_directories(dir / "card");
    // With an empty mount list and an empty sysfs tree, the map sees none of the machine's real
    // drives.
    zvtest::WriteFile(dir / "mountinfo", "");
    fs::create_directories(dir / "sys");
    platform::DriveMap::Options options;
    options.mountInfo = (dir / "mountinfo").string();
    options.sysfsRoot = (dir / "sys").string();
    options.tableFile = (dir / "drives.txt").string();
    auto map = std::make_shared<platform::DriveMap>(options);
    ASSERT_EQ(map->Register('E', platform::DriveKind::Removable, (dir / "card").string()),
              platform::RegisterResult::Ok);
    platform::InstallDriveMap(map);

    // The odd start value shows below that a failed call leaves the argument alone.
    uint64_t bytes = 7;
    EXPECT_EQ(GetDriveFreeSpace('E', &bytes), 1);
    EXPECT_GT(bytes, 0u);
    // Other processes write to the same disk meanwhile: the figures agree within a margin.
    const auto space = platform::QueryPathSpace((dir / "card").string());
    ASSERT_TRUE(space.has_value());
    // The empty card folder is a card of at most 32 GiB.
    const uint64_t margin = 512ull << 20;
    const uint64_t cardFree = std::min(space->free, platform::kCardFolderCapacity);
    // The margin is added on either side instead of subtracted, because an unsigned difference
    // below zero would wrap to a huge number.
    EXPECT_LE(bytes, cardFree + margin);
    EXPECT_GE(bytes + margin, cardFree);
    EXPECT_LE(bytes, std::min(space->total, platform::kCardFolderCapacity));

    bytes = 7;
    EXPECT_EQ(GetDriveFreeSpace('Q', &bytes), 0);  // unknown letter
    EXPECT_EQ(bytes, 7u);
    fs::remove(dir / "card");  // the card is gone
    EXPECT_EQ(GetDriveFreeSpace('E', &bytes), 0);
    EXPECT_EQ(bytes, 7u);
    platform::InstallDriveMap(nullptr);
}

// The answer depends on whether the month stands before the day in the short date pattern. A
// leading year does not matter, so 1970-12-18 counts as month first.
TEST(SystemHelpers, MonthFirstDateByPattern)
{
    struct Case {
        const char* locale;
        int monthFirst;
    } cases[] = {
        {"de_DE", 0},  // 18.12.70
        {"en_GB", 0},  // 18/12/1970
        {"ar_EG", 0},  // day first in Arabic-Indic digits
        {"en_US", 1},  // 12/18/70
        {"sv_SE", 1},  // 1970-12-18
        {"ja_JP", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsMonthFirstDate(QLocale(c.locale)), c.monthFirst)
            << c.locale << " " << QLocale(c.locale).dateFormat(QLocale::ShortFormat).toStdString();
    // The locale of the machine is not known here, so just the range and a repeatable answer can
    // be checked.
    const int first = IsMonthFirstDate();
    EXPECT_TRUE(first == 0 || first == 1);
    EXPECT_EQ(IsMonthFirstDate(), first);
}

// For 0x220 the answer follows the folder: 1 if it can be written to, 0 if it is missing. The
// neighbouring 0x221 gives 0 even for the same writable folder.
TEST(SystemHelpers, AdministratorsMeansTheProgramFolderIsWritable)
{
    zvtest::TempDir dir;
    EXPECT_EQ(IsBuiltinGroupMember(0x220, dir.str()), 1);
    EXPECT_EQ(IsBuiltinGroupMember(0x220, dir.str() + "/missing"), 0);
    EXPECT_EQ(IsBuiltinGroupMember(0x221, dir.str()), 0);
    EXPECT_EQ(IsBuiltinGroupMember(0x221), 0);
}
