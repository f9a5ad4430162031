/*
 * Checks how the settings block is loaded from disk, repaired, saved and kept consistent under
 * threads. Most tests share one fixture that points every settings folder into a temporary
 * directory and swaps the password store for an in-memory fake. A typical test builds a file image
 * byte by byte, writes it where the loader looks, calls LoadSettings, then inspects the global
 * g_Settings and g_bFirstRun, or calls SaveSettings and reads the bytes back. Because g_Settings
 * is one global, values from an earlier load are still in it when the next load starts, and
 * several tests rely on that. The SettingsBlock tests at the end use a block of their own and need
 * no files.
 */
#include "core/Checksum.h"
#include "core/FileOps.h"
#include "core/Settings.h"
#include "core/SettingsSecretStore.h"

#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace fs = std::filesystem;
using namespace settings;

namespace {

// In-memory password store that tests can steer and inspect. The failing flag is looked at before
// anything else, so a failing store reports Failed even when it holds a password.
class FakeSecretStore : public SettingsSecretStore {
public:
    ReadResult ReadPassword(std::string& password) override
    {
        // Counted before the failure check, so attempts that fail are included.
        ++reads;
        if (failing)
            return ReadResult::Failed;
        // On NotFound, as on Failed, the caller's string is left as it was.
        if (!has)
            return ReadResult::NotFound;
        password = stored;
        return ReadResult::Found;
    }
    bool WritePassword(std::string_view password) override
    {
        ++writes;
        if (failing)
            return false;
        stored = std::string(password);
        // Writing an empty password empties the store: the next read answers NotFound instead of
        // Found with an empty text.
        has = !password.empty();
        return true;
    }
    bool failing = false;
    bool has = false;
    std::string stored;
    int reads = 0;
    int writes = 0;
};

// A 4100-byte settings file image: magic, the given bytes, checksum of the block.
std::string FileImage(const std::function<void(uint8_t*)>& edit = {}, const char* magic = kMagic)
{
    // The zero fill gives every field that a test does not set the value 0 or an empty text, and
    // it supplies the terminator for texts copied in by PutText.
    std::vector<uint8_t> b(kFileSize, 0);
    std::memcpy(b.data(), magic, kMagicSize);
    if (edit)
        edit(b.data());
    // Summed after the edit, so an edited image is still valid. Tests that want a damaged file
    // flip a bit after this function returns.
    uint32_t sum = CalcChecksum(b.data(), kBlockSize);
    // The sum follows the block with its lowest byte first: 0x11223344 is stored as 44 33 22 11.
    // IntAt reads the same order back.
    for (int i = 0; i < 4; ++i)
        b[kBlockSize + i] = static_cast<uint8_t>(sum >> (8 * i));
    return std::string(b.begin(), b.end());
}

// Writes the value lowest byte first at the field's offset. The cast to unsigned makes the shift
// work on the plain bit pattern, so -1 becomes FF FF FF FF.
void PutInt(uint8_t* b, IntField f, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[f.offset + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// Copies the characters without a terminator and without a length check. The text must be shorter
// than the field and the target bytes already zero, as they are in a fresh FileImage.
void PutText(uint8_t* b, TextField f, const std::string& s) { std::memcpy(b + f.offset, s.data(), s.size()); }

// Reads a 32-bit value stored lowest byte first. Each char goes through uint8_t before it is
// widened: 208 is stored as D0 00 00 00, and a signed char D0 widened directly would fill the
// upper bytes with ones.
int32_t IntAt(const std::string& file, size_t off)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(uint8_t(file[off + i])) << (8 * i);
    return static_cast<int32_t>(v);
}

// Fixture that redirects the process-wide hooks of the settings code (folders, password store,
// notice) to its own members. SetUp installs them before any load, and TearDown takes them out
// again.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folders.appData = (tmp / "data").string();
        folders.documents = (tmp / "Documents").string();
        folders.music = (tmp / "Music").string();
        folders.home = tmp.str();
        folders.program = (tmp / "prog").string();
        fs::create_directories(tmp / "prog");
        // The member is read when the provider is called, so a test can change a folder between
        // two loads without installing a new provider.
        SetSettingsFoldersProvider([this] { return folders; });
        store = std::make_shared<FakeSecretStore>();
        SetSettingsSecretStore(store);
        notices = 0;
        SetPasswordNotStoredNotice([this] { ++notices; });
        ResetSettingsSecretState();
    }
    void TearDown() override
    {
        // The installed lambdas hold a pointer to this fixture, so they must be gone before it is
        // destroyed.
        SetSettingsFoldersProvider({});
        SetSettingsSecretStore(nullptr);
        SetPasswordNotStoredNotice({});
    }
    // Where saves go while the data folder is known. SetUp does not create any of these levels, so
    // a first save has to make them itself.
    fs::path DataFile() const { return tmp / "data/Orvanta/Zelvora/ZVR.CFG"; }
    // Read when the data folder's file cannot be used, and also written when the data folder is
    // unknown.
    fs::path ProgramFile() const { return tmp / "prog/ZVR.CFG"; }
    void WriteDataFile(const std::string& bytes)
    {
        fs::create_directories(DataFile().parent_path());
        zvtest::WriteFile(DataFile(), bytes);
    }

    zvtest::TempDir tmp;
    SettingsFolders folders;
    std::shared_ptr<FakeSecretStore> store;
    int notices = 0;
};

// With no file in either folder the load reports a first run and fills in defaults. The folder
// defaults are built from the provider's answers, the rest are fixed values.
TEST_F(SettingsTest, NoFileGivesDefaultsWithSlashFolders)
{
    // The doubled and the trailing slash must both disappear: the expected paths below contain
    // neither.
    folders.documents = tmp.str() + "//Documents/";
    LoadSettings();
    EXPECT_EQ(g_bFirstRun, 1);
    const std::string docs = tmp.str() + "/Documents";
    EXPECT_EQ(g_Settings.Get(kDocumentsFolder), docs);
    EXPECT_EQ(g_Settings.Get(kPCSavesFolder), docs + "/WiiSaves");
    EXPECT_EQ(g_Settings.Get(kAudioPodcastFolder), docs + "/Audio Podcast");
    EXPECT_EQ(g_Settings.Get(kVideoPodcastFolder), docs + "/Video Podcast");
    EXPECT_EQ(g_Settings.Get(kMp3Folder), tmp.str() + "/Music");
    EXPECT_EQ(g_Settings.Get(kFrameRate), "Keep Source");
    EXPECT_EQ(g_Settings.Get(kAudioFormat), "Keep Source");
    EXPECT_EQ(g_Settings.Get(kPictureSize), "25% of Source");
    EXPECT_EQ(g_Settings.Get(kFixedDriveLetter), 'D');
    EXPECT_EQ(g_Settings.Get(kCdDriveLetter), '.');
    const std::pair<IntField, int32_t> ints[] = {
        {kImageCopyMode, 1},        {kFixedDriveMode, 1},       {kWindowLeft, -1},        {kWindowTop, -1},
        {kWindowWidth, 780},        {kWindowHeight, 570},       {kListFontHeight, 15},    {kVideoFlags, 0x13},
        {kSaveDestinations, 1},     {kRegionFilter, 3},         {kListDisplayBits, 1},    {kVideoQuality, 208},
        {kSecondRate, 64},          {kConvertVideoPodcasts, 1}, {kRipBitrate, 256},       {kRipBitrateIndex, 0},
        {kUnused128, 128},          {kUnused320, 320},          {kColumnWidths[0][0], 0}, {kColumnWidths[1][1], 184},
        {kColumnWidths[1][4], 400},
    };
    // The table carries no field names, so a mismatch prints the field's offset in hex to identify
    // it.
    for (auto [field, value] : ints)
        EXPECT_EQ(g_Settings.Get(field), value) << std::hex << field.offset;
}

TEST_F(SettingsTest, UnknownFoldersLeaveTheirFields)
{
    // No documents folder: 0x034 and 0x460 stay empty, podcasts go below the program folder.
    // No music folder: $HOME/MP3. A documents folder too long for its field counts as unknown.
    for (std::string docs : {std::string(), "/" + std::string(300, 'd')}) {
        // No file is written in this test, so both rounds take the first-run path. The second name
        // is 301 bytes long and must give the same result as an empty one, not a shortened path.
        folders.documents = docs;
        folders.music.clear();
        LoadSettings();
        EXPECT_EQ(g_Settings.Get(kDocumentsFolder), "");
        EXPECT_EQ(g_Settings.Get(kPCSavesFolder), "");
        EXPECT_EQ(g_Settings.Get(kAudioPodcastFolder), folders.program + "/Audio Podcast");
        EXPECT_EQ(g_Settings.Get(kMp3Folder), tmp.str() + "/MP3");
    }
}

TEST_F(SettingsTest, SaveThenLoadKeepsValuesAndChecksumsTheWrittenBytes)
{
    LoadSettings();
    g_Settings.Set(kVideoQuality, 7);
    g_Settings.Set(kFitTarget, 123456);
    g_Settings.Set(kDvdFolder, "/media/dvd");
    ASSERT_TRUE(SaveSettings());
    const std::string file = zvtest::ReadFile(DataFile());
    ASSERT_EQ(file.size(), kFileSize);
    EXPECT_EQ(file.substr(0, kMagicSize), kMagic);
    // The sum is recomputed from the bytes on disk, not from the block in memory. The two can
    // differ, because the password is blanked in the file.
    EXPECT_EQ(static_cast<uint32_t>(IntAt(file, kBlockSize)), CalcChecksum(file.data(), kBlockSize));
    EXPECT_EQ(zvtest::CountNamesStartingWith(DataFile().parent_path(), ".zvcfg."), 0);

    // Overwritten in memory first, so the 7 expected below can only come from the file.
    g_Settings.Set(kVideoQuality, 1);
    LoadSettings();
    EXPECT_EQ(g_bFirstRun, 0);
    EXPECT_EQ(g_Settings.Get(kVideoQuality), 7);
    EXPECT_EQ(g_Settings.Get(kFitTarget), 123456);
    EXPECT_EQ(g_Settings.Get(kDvdFolder), "/media/dvd");
}

// Runs accepted and refused files through the same load. A refused file counts as a first run and
// gets the default quality.
TEST_F(SettingsTest, FilesAcceptedAndRefused)
{
    const std::string good = FileImage([](uint8_t* b) { PutInt(b, kVideoQuality, 9); });
    struct Case {
        const char* name;
        std::string bytes;
        bool valid;
    };
    std::string badSum = good;
    // Flips one bit of the stored sum and leaves the block intact, so the checksum is the sole
    // reason to refuse it.
    badSum[kBlockSize] ^= 1;
    std::string badName = FileImage([](uint8_t* b) { PutInt(b, kVideoQuality, 9); }, "ZVRSETX001");
    // The full-size images carry quality 9, so 9 after the load means the file was used and 208,
    // the default, that it was refused. The magic is passed as a pointer and copied by length,
    // which lets the NUL bytes of one case reach the image.
    const std::vector<Case> cases = {
        {"version 01", good, true},
        {"version 00", FileImage([](uint8_t* b) { PutInt(b, kVideoQuality, 9); }, "ZVRSETS000"), true},
        {"version 02", FileImage([](uint8_t* b) { PutInt(b, kVideoQuality, 9); }, "ZVRSETS002"), false},
        {"version 10", FileImage([](uint8_t* b) { PutInt(b, kVideoQuality, 9); }, "ZVRSETS010"), false},
        // Version bytes that are no two digits read as a small number; they are refused all the same.
        {"version 0/", FileImage([](uint8_t* b) { PutInt(b, kVideoQuality, 9); }, "ZVRSETS00/"), false},
        {"version blanks", FileImage([](uint8_t* b) { PutInt(b, kVideoQuality, 9); }, "ZVRSETS0  "), false},
        {"version NULs", FileImage([](uint8_t* b) { PutInt(b, kVideoQuality, 9); }, "ZVRSETS0\0\0"), false},
        {"other name", badName, false},
        {"checksum cut short (4099 bytes)", good.substr(0, kFileSize - 1), false},
        {"block cut short", good.substr(0, 2000), false},
        {"only 9 bytes", good.substr(0, 9), false},
        {"empty", "", false},
        {"wrong checksum", badSum, false},
    };
    for (const auto& c : cases) {
        // Accepted cases leave 9 in the global settings, so a refused case that follows them also
        // shows that the default really overwrites the old value.
        WriteDataFile(c.bytes);
        LoadSettings();
        EXPECT_EQ(g_bFirstRun, c.valid ? 0 : 1) << c.name;
        EXPECT_EQ(g_Settings.Get(kVideoQuality), c.valid ? 9 : 208) << c.name;
    }
}

// A file of a newer version is refused, and the next save keeps it aside instead of overwriting it;
// a file refused for damage is simply replaced.
TEST_F(SettingsTest, NewerFileIsKeptAsideBeforeTheNextSave)
{
    const std::string newer = FileImage([](uint8_t* b) { PutInt(b, kVideoQuality, 9); }, "ZVRSETS002");
    const fs::path aside = DataFile().string() + ".unread";
    WriteDataFile(newer);
    LoadSettings();
    EXPECT_EQ(g_bFirstRun, 1);
    EXPECT_EQ(zvtest::ReadFile(DataFile()), newer) << "loading alone changes nothing";
    ASSERT_TRUE(SaveSettings());
    EXPECT_EQ(zvtest::ReadFile(aside), newer);
    // The refused load put the default 208 in memory, and that is what the save wrote; the 9
    // survives in the file kept aside.
    EXPECT_EQ(IntAt(zvtest::ReadFile(DataFile()), kVideoQuality.offset), 208);

    // The file written now is valid: later saves replace it in place.
    LoadSettings();
    ASSERT_EQ(g_bFirstRun, 0);
    // The valid load in between ends the need to set anything aside. Without that, this save would
    // move the program's own file away.
    g_Settings.Set(kVideoQuality, 5);
    ASSERT_TRUE(SaveSettings());
    EXPECT_EQ(zvtest::ReadFile(aside), newer);
    EXPECT_EQ(IntAt(zvtest::ReadFile(DataFile()), kVideoQuality.offset), 5);

    // Removed so that the final check can tell whether the damaged file was set aside too.
    fs::remove(aside);
    std::string damaged = FileImage();
    // The magic still names an accepted version, so the refusal comes from the checksum and not
    // from the version.
    damaged[kBlockSize] ^= 1;
    WriteDataFile(damaged);
    LoadSettings();
    ASSERT_TRUE(SaveSettings());
    EXPECT_FALSE(fs::exists(aside));
}

// A data-folder file that cannot be opened (EACCES: another user's) sends the reader to the program folder's
// file, as the Part's fallback says; the next save still keeps the data-folder file aside rather than writing
// over it. Only the file saves go to is kept aside: an unopenable program-folder file stays where it is.
TEST_F(SettingsTest, UnopenableFileIsKeptAsideEvenWhenTheProgramFolderOneIsRead)
{
    // Refuses to open one chosen path for reading and passes the other operations on to FileOps.
    // Failing in code works for any user, whereas a process running as root can open files
    // regardless of their mode bits.
    struct Locked : FileOps {
        std::string path;
        int OpenForReading(const std::string& p) override
        {
            if (p == path) {
                // The reason travels in errno next to the -1, in the manner of open().
                errno = EACCES;
                return -1;
            }
            return FileOps::OpenForReading(p);
        }
    };
    auto locked = std::make_shared<Locked>();
    SetOwnFileOps(locked);
    // The two qualities differ, 11 and 12, so the value in memory shows which file was read.
    const std::string theirs = FileImage([](uint8_t* b) { PutInt(b, kVideoQuality, 11); });
    const std::string program = FileImage([](uint8_t* b) { PutInt(b, kVideoQuality, 12); });
    const fs::path aside = DataFile().string() + ".unread";

    // The installed object is shared with the test, so changing its path takes effect without
    // installing it again.
    locked->path = DataFile().string();
    WriteDataFile(theirs);
    zvtest::WriteFile(ProgramFile(), program);
    LoadSettings();
    EXPECT_EQ(g_bFirstRun, 0);
    EXPECT_EQ(g_Settings.Get(kVideoQuality), 12) << "read from the program folder";
    ASSERT_TRUE(SaveSettings());
    EXPECT_TRUE(zvtest::ReadFile(aside) == theirs);
    // The value came from the program folder, but the save goes to the data folder, so 12 now
    // stands there.
    EXPECT_EQ(IntAt(zvtest::ReadFile(DataFile()), kVideoQuality.offset), 12);
    fs::remove(aside);

    // The program folder's file, unopenable, while the data folder has none: the save leaves it alone.
    fs::remove(DataFile());
    // From here on the refused path is the fallback file. With no data file either, nothing can be
    // read and the load falls back to defaults.
    locked->path = ProgramFile().string();
    LoadSettings();
    EXPECT_EQ(g_bFirstRun, 1);
    ASSERT_TRUE(SaveSettings());
    EXPECT_TRUE(zvtest::ReadFile(ProgramFile()) == program);
    EXPECT_FALSE(fs::exists(ProgramFile().string() + ".unread"));
    // The fixture's TearDown does not touch this hook, so the test takes it out itself.
    SetOwnFileOps(nullptr);
}

// The newer program run again, then this one: its second file replaced the first one kept aside.
TEST_F(SettingsTest, EachNewerFileIsKeptAsideUnderANameOfItsOwn)
{
    const std::string aside = DataFile().string() + ".unread";
    fs::remove(aside);
    fs::remove(aside + ".1");
    std::string newer[2];
    for (int i = 0; i < 2; ++i) {
        // Round 0 stores quality 10 and round 1 stores 11, so the two files kept aside can be told
        // apart.
        newer[i] = FileImage([i](uint8_t* b) { PutInt(b, kVideoQuality, 10 + i); }, "ZVRSETS002");
        WriteDataFile(newer[i]);
        LoadSettings();
        // Leaves a valid file in place, which the next round overwrites with another newer one
        // before it loads again.
        ASSERT_TRUE(SaveSettings());
    }
    // The first file keeps the plain suffix. The second finds that name taken and gets a numbered
    // one instead of replacing it.
    EXPECT_EQ(zvtest::ReadFile(aside), newer[0]);
    EXPECT_EQ(zvtest::ReadFile(aside + ".1"), newer[1]);
    EXPECT_EQ(IntAt(zvtest::ReadFile(DataFile()), kVideoQuality.offset), 208);
    fs::remove(aside);
    fs::remove(aside + ".1");
}

// Whatever stands at the temporary name (a hard link to another file, a link) is replaced, never written
// through.
TEST_F(SettingsTest, TemporaryNameIsNeverWrittenThrough)
{
    // The first save creates the data folder, which has to exist before a link can be placed in
    // it.
    LoadSettings();
    ASSERT_TRUE(SaveSettings());
    const fs::path temp = DataFile().string() + ".tmp";
    const fs::path victim = tmp / "victim";
    zvtest::WriteFile(victim, "precious");
    // Both names now refer to the same file contents, so opening the temporary name for writing
    // would change the victim as well.
    fs::create_hard_link(victim, temp);
    g_Settings.Set(kVideoQuality, 12);
    ASSERT_TRUE(SaveSettings());
    EXPECT_EQ(zvtest::ReadFile(victim), "precious");
    EXPECT_EQ(IntAt(zvtest::ReadFile(DataFile()), kVideoQuality.offset), 12);
    // The save's own temporary is new and gone once it is renamed; the old fixed name is not its own.
    for (const auto& e : fs::directory_iterator(DataFile().parent_path()))
        EXPECT_FALSE(e.path().filename().string().starts_with(".zvcfg.")) << e.path();
    // A symbolic link cannot be created over an existing name, so the hard link has to go first.
    fs::remove(temp);

    fs::create_symlink(victim, temp);
    g_Settings.Set(kVideoQuality, 13);
    ASSERT_TRUE(SaveSettings());
    EXPECT_EQ(zvtest::ReadFile(victim), "precious");
    EXPECT_EQ(IntAt(zvtest::ReadFile(DataFile()), kVideoQuality.offset), 13);
}

// A refused file is not thrown away entirely. Its bytes still reach memory and the defaults are
// laid over them, so fields that have no default keep what the file said.
TEST_F(SettingsTest, RefusedFileKeepsFieldsWithoutDefaults)
{
    std::string bytes = FileImage([](uint8_t* b) {
        PutInt(b, kFitMode, 2);
        PutInt(b, kFitPreset, 5);
        PutInt(b, kFitTarget, 700);
        PutInt(b, kVideoFlags, 0x7);
        b[0x564] = 'r';  // reserved
    });
    // One flipped bit in the third byte of the stored sum makes the file invalid while the block
    // stays as built.
    bytes[kBlockSize + 2] ^= 0x40;
    WriteDataFile(bytes);
    LoadSettings();
    EXPECT_EQ(g_bFirstRun, 1);
    EXPECT_EQ(g_Settings.Get(kFitMode), 2);
    EXPECT_EQ(g_Settings.Get(kFitPreset), 5);
    EXPECT_EQ(g_Settings.Get(kFitTarget), 700);
    // This byte is read from a snapshot of the raw block, at its offset.
    EXPECT_EQ(g_Settings.Snapshot()[0x564], 'r');
    // This field does have a default, so the file's 0x7 is replaced.
    EXPECT_EQ(g_Settings.Get(kVideoFlags), 0x13);
}

// A valid file can still hold values that get repaired on load: zero column widths and certain
// empty texts receive defaults, while usable values stay.
TEST_F(SettingsTest, RepairsAfterAValidLoad)
{
    WriteDataFile(FileImage([](uint8_t* b) {
        PutInt(b, kColumnWidths[0][0], 0);
        PutInt(b, kColumnWidths[0][2], 55);
        PutText(b, kFrameRate, "25");
        // Column widths 0, picture size / audio format empty.
    }));
    LoadSettings();
    ASSERT_EQ(g_bFirstRun, 0);
    // In the first list the stored 55 stands where the second gets the default 86. The first
    // column is 0 in both, since 0 is its own default.
    const int32_t want[2][5] = {{0, 184, 55, 172, 400}, {0, 184, 86, 172, 400}};
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(g_Settings.Get(kColumnWidths[s][i]), want[s][i]) << s << "," << i;
    EXPECT_EQ(g_Settings.Get(kPictureSize), "25% of Source");
    EXPECT_EQ(g_Settings.Get(kAudioFormat), "Keep Source");
    EXPECT_EQ(g_Settings.Get(kFrameRate), "25");
    // Valid file: no folder defaults.
    EXPECT_EQ(g_Settings.Get(kPCSavesFolder), "");
}

TEST_F(SettingsTest, ProgramFolderFallbacks)
{
    const std::string inProgram = FileImage([](uint8_t* b) { PutInt(b, kVideoQuality, 4); });
    zvtest::WriteFile(ProgramFile(), inProgram);
    // The data folder's file cannot be opened (a folder stands in its place): the program folder's is read.
    fs::create_directories(DataFile());
    LoadSettings();
    EXPECT_EQ(g_bFirstRun, 0);
    EXPECT_EQ(g_Settings.Get(kVideoQuality), 4);
    // The folder was standing where the file belongs; with it gone, the check at the end can show
    // that no data file was made.
    fs::remove(DataFile());

    // Data folder unknown: read from and written beside the program.
    folders.appData.clear();
    LoadSettings();
    EXPECT_EQ(g_Settings.Get(kVideoQuality), 4);
    g_Settings.Set(kVideoQuality, 6);
    // With no data folder, the file that was read is also the one written.
    ASSERT_TRUE(SaveSettings());
    EXPECT_EQ(IntAt(zvtest::ReadFile(ProgramFile()), kVideoQuality.offset), 6);
    EXPECT_FALSE(fs::exists(DataFile()));
}

// The password lives in memory and in the store, while its field in the file stays zero. Loading
// joins the two sources again.
TEST_F(SettingsTest, PasswordGoesToTheStoreNotTheFile)
{
    LoadSettings();
    // The store is asked once per load, even when there is no settings file.
    EXPECT_EQ(store->reads, 1);
    g_Settings.Set(kUserName, "wii");
    g_Settings.Set(kPassword, "s3cret");
    ASSERT_TRUE(SaveSettings());
    EXPECT_EQ(store->stored, "s3cret");
    const std::string file = zvtest::ReadFile(DataFile());
    // The whole field is compared, not just its first byte, so leftovers behind a terminator would
    // show.
    EXPECT_EQ(file.substr(kPassword.offset, kPassword.size), std::string(kPassword.size, '\0'));
    EXPECT_EQ(file.find("s3cret"), std::string::npos);
    EXPECT_EQ(g_Settings.Get(kPassword), "s3cret");  // memory keeps it

    // Checksum over the written bytes: the file loads as valid and the password comes back from the store.
    g_Settings.Set(kPassword, "");
    // The password in memory was just emptied and the file holds none, so the value seen
    // afterwards must come from the store.
    LoadSettings();
    EXPECT_EQ(g_bFirstRun, 0);
    EXPECT_EQ(g_Settings.Get(kUserName), "wii");
    EXPECT_EQ(g_Settings.Get(kPassword), "s3cret");

    // Saving again with an unchanged password leaves the store alone.
    const int writes = store->writes;
    // The password in memory equals the one the store has just delivered, so there is nothing new
    // to write.
    ASSERT_TRUE(SaveSettings());
    EXPECT_EQ(store->writes, writes);
}

// A password found in the file wins over the one in the store. The next save moves it there,
// replacing the old one, and blanks it in the file.
TEST_F(SettingsTest, LegacyPasswordInTheFileMovesToTheStore)
{
    store->has = true;
    store->stored = "old";
    WriteDataFile(FileImage([](uint8_t* b) { PutText(b, kPassword, "legacy"); }));
    LoadSettings();
    EXPECT_EQ(g_Settings.Get(kPassword), "legacy");
    ASSERT_TRUE(SaveSettings());
    EXPECT_EQ(store->stored, "legacy");
    EXPECT_EQ(zvtest::ReadFile(DataFile()).find("legacy"), std::string::npos);
}

TEST_F(SettingsTest, FailingStoreKeepsPasswordForTheRunAndTellsOnce)
{
    store->failing = true;
    LoadSettings();
    g_Settings.Set(kPassword, "pw");
    // The save succeeds although the store refuses the password, since the other settings are
    // written regardless. The second save must not raise the notice again.
    ASSERT_TRUE(SaveSettings());
    ASSERT_TRUE(SaveSettings());
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(g_Settings.Get(kPassword), "pw");
    EXPECT_EQ(zvtest::ReadFile(DataFile()).find("pw"), std::string::npos);
    LoadSettings();
    EXPECT_EQ(g_bFirstRun, 0);
}

TEST_F(SettingsTest, FailedSaveKeepsTheOldFile)
{
    LoadSettings();
    g_Settings.Set(kVideoQuality, 3);
    ASSERT_TRUE(SaveSettings());
    const std::string before = zvtest::ReadFile(DataFile());

    // A file-size limit of one block: the write fails after 4096 bytes.
    g_Settings.Set(kVideoQuality, 11);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that SaveSettings can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit limit = old;
    // The file has 4100 bytes, so the block fits and the four checksum bytes do not. Just the soft
    // limit is lowered, which allows it to be raised again afterwards.
    limit.rlim_cur = kBlockSize;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    // The result is kept and checked after the limit is lifted, because the limit covers every
    // file the process writes, including a test report.
    const bool saved = SaveSettings();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved);
    EXPECT_EQ(zvtest::ReadFile(DataFile()), before);
    for (const auto& e : fs::directory_iterator(DataFile().parent_path()))
        EXPECT_FALSE(e.path().filename().string().starts_with(".zvcfg.")) << "the failed save's temporary stayed";

    // The folder cannot be made (a file stands in the way): nothing written.
    folders.appData = (tmp / "blocked").string();
    // A plain file takes the name the data folder would need, so no folder can be created below
    // it.
    zvtest::WriteFile(tmp / "blocked", "x");
    EXPECT_FALSE(SaveSettings());
    EXPECT_EQ(zvtest::ReadFile(tmp / "blocked"), "x");
}

TEST(SettingsBlock, TextFieldsAreBoundedAndRefuseWhatDoesNotFit)
{
    SettingsBlock block;
    // One byte of the field is needed for the terminator: 255 characters fit and 256 do not.
    EXPECT_TRUE(block.Set(kUserName, std::string(255, 'u')));
    EXPECT_EQ(block.Get(kUserName).size(), 255u);
    EXPECT_FALSE(block.Set(kUserName, std::string(256, 'v')));
    // A text with a NUL inside would read back as just "a", so it is refused rather than
    // shortened.
    EXPECT_FALSE(block.Set(kUserName, std::string("a\0b", 3)));
    // Both refused calls must leave the earlier value untouched.
    EXPECT_EQ(block.Get(kUserName), std::string(255, 'u'));
    // A short text over a long one must not let the old characters show through.
    EXPECT_TRUE(block.Set(kUserName, "x"));
    EXPECT_EQ(block.Get(kUserName), "x");

    // A field read from a file without its terminator ends at the field's last byte.
    std::array<uint8_t, kBlockSize> raw{};
    // The fill runs four bytes past the field, so a read that simply went on to the next NUL would
    // return more than 255 characters.
    std::memset(raw.data() + kPassword.offset, 'p', kPassword.size + 4);
    block.Replace(raw.data());
    EXPECT_EQ(block.Get(kPassword), std::string(255, 'p'));
}

// One thread reads while another writes. The reader may see old or new values, but not a mixture
// of both.
TEST(SettingsBlock, ConcurrentReadersAndWriters)
{
    SettingsBlock block;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            int32_t q = block.Get(kVideoQuality);
            std::string t = block.Get(kDvdFolder);
            auto snap = block.Snapshot();
            // A failed ASSERT here returns from the lambda and so ends the reader thread, not the
            // test function.
            ASSERT_TRUE(q >= 0 && q < 1000);
            ASSERT_TRUE(t.empty() || t == "/a" || t == "/bb");
            (void)snap;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        block.Set(kVideoQuality, i % 1000);
        // The two texts differ in length and content, so a half-finished write could show up as
        // something like "/ab".
        block.Set(kDvdFolder, i % 2 ? "/a" : "/bb");
    }
    // The reader loops until it sees this flag. It has to be joined before the block it uses goes
    // out of scope.
    stop = true;
    reader.join();
}

}  // namespace

namespace {

// Runs without the fixture, so no folder provider of a test is in place and the path comes from
// the environment.
TEST(SettingsLocation, SystemFileLivesUnderTheXdgDataFolder)
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // The test run has to set this variable. Stopping here avoids building a std::string from a
    // null pointer below.
    ASSERT_NE(xdg, nullptr);
    EXPECT_EQ(SettingsFilePath(), std::string(xdg) + "/Orvanta/Zelvora/ZVR.CFG");
}

}  // namespace
