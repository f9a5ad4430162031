/*
 * Builds signed upgrade packages and runs them through the extractor, which must either write one
 * executable named "upgrade" or write nothing and show one message. Packages are saved containers,
 * so a changed one can be given a valid checksum again, and then the signature is the only thing
 * left to refuse it. The fixture holds the signing key, an empty target folder and the recorded
 * messages. Many checks read the folder after the call, because a leftover temporary would be as
 * wrong as a written program.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/MessageBox.h"
#include "saves/SaveContainer.h"
#include "saves/SaveScramble.h"
#include "saves/UpgradePackage.h"
#include "tests/servers/UpdateServer.h"
#include "tests/support/TestEnv.h"

using zvtest::BuildUpgradePackage;
using zvtest::PackageEntry;
using zvtest::UpgradeKeyPair;

namespace {

const char* const kCorrupt =
    "The downloaded save file is corrupt. Please try downloading it again or wait for a working version to appear.";
const char* const kBadChecksum =
    "Failed checksum: The downloaded save file is corrupt. Please try downloading it again or wait for a working "
    "version to appear.";

// Each test gets a fresh key pair and folder, so nothing depends on a fixed key or on files from
// another test.
class UpgradePackage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Runs before a test builds or checks a package; if it fails, the test body is not run.
        ASSERT_TRUE(saves::InitUpgradeSignatures());
        platform::SetMessageBoxPresenter([this](const platform::MessageBoxRequest& r) {
            boxes.push_back(r.text);
            return platform::IDOK;
        });
    }
    void TearDown() override { platform::SetMessageBoxPresenter({}); }

    // The package is taken by value because ExtractUpgrade gets a writable pointer. The caller's
    // package stays as built and can be used again.
    int Extract(std::vector<std::uint8_t> pkg, const std::string& key)
    {
        return saves::ExtractUpgrade(pkg.data(), pkg.size(), folder.str(), key);
    }
    // Lists whatever is in the target folder under any name, so a temporary file would show up
    // too.
    std::vector<std::string> FolderNames() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder.path()))
            names.push_back(e.path().filename().string());
        return names;
    }

    UpgradeKeyPair key;
    zvtest::TempDir folder;
    std::vector<std::string> boxes;
};

}  // namespace

TEST_F(UpgradePackage, SignedPackageWritesTheConcatenatedPayloadExecutable)
{
    // A folder entry is skipped; the file entries are joined in order.
    const auto pkg = BuildUpgradePackage(
        {{0, u"\\\\upgrade", ""}, {1, u"\\upgrade\\a", "#!/bin/sh\n"}, {1, u"\\upgrade\\b", "echo hi\n"}}, &key);
    ASSERT_EQ(Extract(pkg, key.PublicHex()), 0);
    EXPECT_TRUE(boxes.empty());
    // The two file entries follow each other without a separator, and their entry names play no
    // part in the output's name.
    EXPECT_EQ(zvtest::ReadFile(folder / "upgrade"), "#!/bin/sh\necho hi\n");
    struct stat st {};
    ASSERT_EQ(::stat((folder / "upgrade").c_str(), &st), 0);
    // The mask removes the file type bits that st_mode also carries and leaves the permissions
    // with the set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"upgrade"});

    // A second package replaces the first.
    ASSERT_EQ(Extract(BuildUpgradePackage({{1, u"\\x", "new"}}, &key), key.PublicHex()), 0);
    EXPECT_EQ(zvtest::ReadFile(folder / "upgrade"), "new");
    // The first call removes the program; the second finds none and returns false.
    EXPECT_TRUE(saves::DeleteUpgradeProgram(folder.str()));
    EXPECT_FALSE(saves::DeleteUpgradeProgram(folder.str()));
}

TEST_F(UpgradePackage, RefusedPackagesWriteNothing)
{
    const UpgradeKeyPair other;
    const std::vector<PackageEntry> good = {{1, u"\\upgrade", "payload"}};
    const auto signedPkg = BuildUpgradePackage(good, &key);
    // Unscrambles the area, lets `change` edit the plain bytes, then makes the checksum anew and
    // scrambles again. The result is a well-formed container whose checksum is true but whose
    // signed content is different.
    auto resealed = [](std::vector<std::uint8_t> pkg, auto change) {
        saves::UnscrambleArea(pkg.data() + saves::kSaveHeaderSize, pkg.size() - saves::kSaveHeaderSize);
        change(pkg);
        saves::SealSaveContainer(pkg);
        return pkg;
    };
    // Flips a bit of the finished package and leaves the checksum as it was, unlike the helper
    // above.
    auto flipByte = [&](std::size_t at) {
        auto p = signedPkg;
        p[at] ^= 0x01;
        return p;
    };
    auto sigEntry = [&](const std::string& sig) {
        return PackageEntry{1, std::u16string(saves::kUpgradeSignatureName), sig};
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> pkg;
        std::string key;
        int result;
        const char* box;
    };
    // The results tell the stages apart: -2 for a package whose form is wrong, -3 for a false
    // checksum, -4 for the signature or the key. An entry is a kind byte, a four-byte length and
    // the name field, so the first payload byte lies at 5 + kSaveEntryNameBytes and the length at
    // 1 after the header.
    const std::vector<Case> cases = {
        {"no signature entry", BuildUpgradePackage(good, nullptr), key.PublicHex(), -4, kCorrupt},
        {"signed with another key", BuildUpgradePackage(good, &other), key.PublicHex(), -4, kCorrupt},
        {"payload changed and checksum made again",
         resealed(signedPkg, [](auto& p) { p[saves::kSaveHeaderSize + 5 + saves::kSaveEntryNameBytes] ^= 1; }),
         key.PublicHex(), -4, kCorrupt},
        {"header text changed and checksum made again", resealed(signedPkg, [](auto& p) { p[0x0E] = 'X'; }),
         key.PublicHex(), -4, kCorrupt},
        {"an entry after the signature",
         resealed(signedPkg, [](auto& p) { saves::AppendSaveFileEntry(p, u"\\more", nullptr, 0); }), key.PublicHex(),
         -4, kCorrupt},
        {"two signature entries", BuildUpgradePackage({good[0], sigEntry(std::string(64, 'x'))}, &key),
         key.PublicHex(), -4, kCorrupt},
        {"signature of 63 bytes", BuildUpgradePackage({good[0], sigEntry(std::string(63, 'x'))}, nullptr),
         key.PublicHex(), -4, kCorrupt},
        {"no payload", BuildUpgradePackage({}, &key), key.PublicHex(), -2, kCorrupt},
        {"empty key setting", signedPkg, "", -4, kCorrupt},
        {"key with a stray character", signedPkg, key.PublicHex().substr(0, 63) + "g", -4, kCorrupt},
        {"key one byte short", signedPkg, key.PublicHex().substr(0, 62), -4, kCorrupt},
        {"scrambled byte flipped", flipByte(signedPkg.size() - 10), key.PublicHex(), -3, kBadChecksum},
        {"checksum flipped", flipByte(0), key.PublicHex(), -3, kBadChecksum},
        {"wrong magic", flipByte(4 + 6), key.PublicHex(), -2, kCorrupt},
        {"truncated in the signature", std::vector<std::uint8_t>(signedPkg.begin(), signedPkg.end() - 20),
         key.PublicHex(), -3, kBadChecksum},
        {"header only", std::vector<std::uint8_t>(signedPkg.begin(), signedPkg.begin() + 4416), key.PublicHex(), -2,
         kCorrupt},
        {"empty", {}, key.PublicHex(), -2, kCorrupt},
        {"entry length past the end",
         resealed(signedPkg, [](auto& p) { saves::WriteLe32(p.data() + saves::kSaveHeaderSize + 1, 0x7FFFFFF0); }),
         key.PublicHex(), -2, kCorrupt},
        {"unknown entry kind", BuildUpgradePackage({good[0], {7, u"", ""}}, &key), key.PublicHex(), -2,
         "Invalid Save File!! Old beta style!!"},
    };
    for (const Case& c : cases) {
        // The fixture serves all cases, so old messages have to go before the next one is counted.
        boxes.clear();
        EXPECT_EQ(Extract(c.pkg, c.key), c.result) << c.what;
        // Compares the whole list, so a second message fails the case as much as a wrong text
        // does.
        EXPECT_EQ(boxes, std::vector<std::string>{c.box}) << c.what;
        EXPECT_TRUE(FolderNames().empty()) << c.what;
    }
}

// Bytes appended after the signature entry, checksum made again: the signature covers the header and every
// entry before it, and only those entries are written. The walk never reads the last 4 bytes (the format's
// closing bytes), so up to 4 appended bytes are taken and never used; more are an entry of their own after the
// signature, and the package is refused.
TEST_F(UpgradePackage, BytesAfterTheSignatureAreNeverUsed)
{
    const auto signedPkg = BuildUpgradePackage({{1, u"\\upgrade", "payload"}}, &key);
    // The bytes are added to the plain area, after the existing end, and then sealed; appended to
    // the scrambled package they would just fail the checksum.
    auto appended = [&](std::size_t n, std::uint8_t byte) {
        auto pkg = signedPkg;
        saves::UnscrambleArea(pkg.data() + saves::kSaveHeaderSize, pkg.size() - saves::kSaveHeaderSize);
        pkg.insert(pkg.end(), n, byte);
        saves::SealSaveContainer(pkg);
        return pkg;
    };
    for (std::size_t n : {1, 4}) {
        SCOPED_TRACE(n);
        boxes.clear();
        ASSERT_EQ(Extract(appended(n, 0xEE), key.PublicHex()), 0);
        EXPECT_EQ(zvtest::ReadFile(folder / "upgrade"), "payload");
        // Removes the written program, so the next round cannot pass on an old file and the second
        // loop starts with an empty folder.
        ASSERT_TRUE(saves::DeleteUpgradeProgram(folder.str()));
    }
    // 5 is the first length beyond the four bytes that are not read. The byte values begin the
    // appended entry as a folder (0), as a file (1) or as an unknown kind (0xEE).
    for (std::size_t n : {5, 521, 525 + 7}) {
        for (std::uint8_t byte : {0x00, 0x01, 0xEE}) {
            SCOPED_TRACE(std::to_string(n) + " bytes of " + std::to_string(byte));
            boxes.clear();
            // Just a negative result is asked, since the reason may differ with the kind and
            // length of the appended entry.
            EXPECT_LT(Extract(appended(n, byte), key.PublicHex()), 0);
            EXPECT_EQ(boxes.size(), 1u);
            EXPECT_TRUE(FolderNames().empty());
        }
    }
}

TEST_F(UpgradePackage, UnwritableFolderReportsThePathAndLeavesNoTempFile)
{
    const auto pkg = BuildUpgradePackage({{1, u"\\upgrade", "payload"}}, &key);
    // A folder in the way of the rename: the temp file is written, then must go again.
    std::filesystem::create_directory(folder / "upgrade");
    // A file inside keeps the folder from being replaced as if it were empty.
    zvtest::WriteFile(folder / "upgrade" / "keep", "x");
    EXPECT_EQ(Extract(pkg, key.PublicHex()), -1);
    EXPECT_EQ(boxes, std::vector<std::string>{"Error: Couldn't create the file\n" + (folder / "upgrade").string()});
    // Just the folder from before is left, so the temporary was removed after the failed rename.
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"upgrade"});

    boxes.clear();
    // The temporary copy lives until the end of the whole call, so its pointer stays valid while
    // the package is extracted. The target folder does not exist, so here no output can be created
    // at all.
    EXPECT_EQ(saves::ExtractUpgrade(std::vector<std::uint8_t>(pkg).data(), pkg.size(), (folder / "missing").string(),
                                    key.PublicHex()),
              -1);
    EXPECT_EQ(boxes.size(), 1u);
}
