/*
 * Packs small real folders into save containers and checks the result from both sides: the exact
 * bytes the writer produces and what the readers make of them. One group freezes the format by
 * size and hash, another patches single bytes and compares the verdicts of the in-memory and file
 * checks. The rest covers how header texts share their fields, which inputs the packer refuses,
 * and how files are read and written around FIFOs and killed writes. The tests share a fixture
 * with a temporary folder and a recorder for message boxes, so a refusal can be checked for its
 * result, its message and the files it leaves.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/TextHelpers.h"
#include "platform/MessageBox.h"
#include "saves/ConsoleSaves.h"
#include "saves/PcSaves.h"
#include "saves/RatedSaveIds.h"
#include "saves/SaveContainer.h"
#include "saves/WiiSaveFile.h"
#include "tests/saves/SaveFixtures.h"

using namespace savestest;
using saves::CWiiSaveFile;
using saves::SaveCheck;

namespace {

std::string Sha256Hex(const Bytes& data)
{
    // The hex text takes two characters per hash byte plus the terminating zero that
    // sodium_bin2hex writes, hence 2 * sizeof hash + 1.
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, data.data(), data.size());
    char hex[2 * sizeof hash + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return hex;
}

class SaveContainer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // sodium_init returns 1 when the library was already initialised, as happens from the
        // second test on in one process, so only a negative result is a failure.
        ASSERT_GE(sodium_init(), 0);
        // The presenter answers at once, so no test waits for a user. It captures this fixture,
        // which is why TearDown has to remove it before the object goes.
        platform::SetMessageBoxPresenter([this](const platform::MessageBoxRequest& r) {
            boxes.push_back(r.text);
            return platform::IDOK;
        });
    }
    void TearDown() override { platform::SetMessageBoxPresenter({}); }
    zvtest::TempDir dir;
    std::vector<std::string> boxes;
};

}  // namespace

// Every stored ".wii" was made with this table, these cursors, this rule and this checksum: a change to any
// of them must fail here.
TEST_F(SaveContainer, FrozenEmptySaveOfAKnownFolder)
{
    // The folder has no files, so the bytes depend only on its name, the fixed texts and the
    // format itself.
    const auto folder = MakeSaveFolder(dir.path(), "ABCD", {});
    const Bytes bytes = PackedBytes(folder, dir / "out.wii");
    // 4416 bytes of header and 525 after it for a container without files.
    ASSERT_EQ(bytes.size(), 4941u);
    // The first four bytes hold the checksum; the ten characters of the magic follow, the last
    // three being the version.
    EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 14), "DAVIRIZ001");
    EXPECT_EQ(Sha256Hex(bytes), "f85fa554030b8d268388f9a695c6cd0b5766e70a41ec394fc8fc256746591d98");
}

TEST_F(SaveContainer, PackedFolderReadsBackBitForBit)
{
    // 4097 is one byte more than 4096, and the varying pattern shows shifted or repeated blocks
    // that a constant fill would hide.
    std::string big(4097, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 13 + 7);
    // The sizes 99, 100 and 101 lie on both sides of 100, and an empty file checks that an entry
    // without data survives. The last file must be left out by its name.
    const std::vector<std::pair<std::string, std::string>> files = {{"empty.bin", ""},
                                                                    {"one", "x"},
                                                                    {"n99", std::string(99, 'a')},
                                                                    {"n100", std::string(100, 'b')},
                                                                    {"n101", big.substr(0, 101)},
                                                                    {"icon0.png", big},
                                                                    {"SAVE_INFO.PSH", "not packed"}};
    const auto folder = MakeSaveFolder(dir.path(), "RSPE", files);
    std::filesystem::create_directory(folder / "sub");                  // sub-folders are not packed
    std::filesystem::create_symlink("/etc/hostname", folder / "link");  // nor links
    Bytes bytes = PackedBytes(folder, dir / "out.wii");
    ASSERT_FALSE(bytes.empty());
    // Seven times 525 stands for the folder and the six packed files; the data adds 4398 bytes, so
    // the total is 12489. SAVE_INFO.PSH, the sub-folder and the link would each make it larger.
    EXPECT_EQ(bytes.size(), 4416u + 525u * 7 + 0 + 1 + 99 + 100 + 101 + 4097);
    // The same buffer goes to CheckSaveContainer next, which works only because Verify leaves the
    // area scrambled as it found it.
    EXPECT_EQ(CWiiSaveFile::Verify(bytes.data(), bytes.size()), 0);

    saves::CheckedSave save;
    ASSERT_EQ(saves::CheckSaveContainer(bytes.data(), bytes.size(), &save), SaveCheck::Ok);
    EXPECT_EQ(save.folder, "RSPE");
    std::map<std::string, std::string> got;
    // A map would hide the order of the entries, so the names are also collected as they come.
    // They compare as text, not as numbers: "n99" sorts after "n101".
    std::vector<std::string> order;
    for (const auto& f : save.files) {
        got[f.leaf] = std::string(reinterpret_cast<const char*>(f.data), f.size);
        order.push_back(f.leaf);
    }
    // Files follow the folder in the reverse of the name order.
    EXPECT_EQ(order, (std::vector<std::string>{"one", "n99", "n101", "n100", "icon0.png", "empty.bin"}));
    for (const auto& [leaf, data] : files)
        if (leaf != "SAVE_INFO.PSH") {
            // A name missing from the map would give an empty string here, equal to the data of
            // empty.bin. The order check above is what proves that this file was packed.
            EXPECT_EQ(got[leaf], data) << leaf;
        }

    std::string description, extra, author;
    CWiiSaveFile::SplitTextW(bytes.data() + saves::kSaveTextOffset, description, extra, author);
    EXPECT_EQ(description, "abc");
    EXPECT_EQ(extra, "extra");
    EXPECT_EQ(author, "me");
    EXPECT_EQ(saves::ReadSaveText(bytes.data() + saves::kSaveGameNameOffset, 200), "Racer");
    // A successful pack and check must not show a message.
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SaveContainer, VerifyAndCheckCodes)
{
    const auto folder = MakeSaveFolder(dir.path(), "ABCD", {{"a", "hello"}});
    const Bytes good = PackedBytes(folder, dir / "good.wii");
    // Each case overwrites a good container at offset `at` with the text in `bytes`; null leaves
    // it as packed. The length comes from strlen, so a patch cannot contain a zero byte.
    struct Case {
        const char* what;
        std::size_t at;
        const char* bytes;
        int verify;
        SaveCheck check;
    };
    // The magic starts at offset 4, so its seventh byte is at 10 and the version at 11. The newer
    // versions and wrong magics keep a checksum that is no longer true, yet are not reported as
    // bad checksums: magic and version are judged first. Offset 5000 lies in the scrambled area of
    // this 5471-byte container.
    const Case cases[] = {
        {"as packed", 0, nullptr, 0, SaveCheck::Ok},
        {"older version 000", 11, "000", 0, SaveCheck::Ok},  // the checksum covers the magic: fixed below
        {"newer version 002", 11, "002", -1, SaveCheck::Newer},
        {"newer version 010", 11, "010", -1, SaveCheck::Newer},
        {"seventh byte not Z", 10, "E", -4, SaveCheck::NotSave},
        {"old magic", 4, "WIISAVE", -4, SaveCheck::NotSave},
        {"a flipped data byte", 5000, "\x01", -2, SaveCheck::BadChecksum},
    };
    for (const Case& c : cases) {
        Bytes b = good;
        if (c.bytes)
            std::memcpy(b.data() + c.at, c.bytes, std::strlen(c.bytes));
        // Only the version 000 case gets here: it must be accepted, so its checksum has to match
        // the changed header.
        if (c.at == 11 && c.verify == 0) {
            // A rewritten header keeps its checksum true.
            CWiiSaveFile::Unscramble(b.data() + 4416, b.size() - 4416);
            // The checksum covers the plain area and everything from byte 4 on, so it is computed
            // between unscrambling and scrambling again. Taken over scrambled bytes it would not
            // match.
            saves::WriteLe32(b.data(), CalcChecksum(b.data() + 4, b.size() - 4));
            CWiiSaveFile::Scramble(b.data() + 4416, b.size() - 4416);
        }
        // Verify gets its own copy because it takes a writable buffer. The copy is compared with
        // the original only after a success, and CheckSaveContainer below still gets the untouched
        // bytes.
        Bytes v = b;
        EXPECT_EQ(CWiiSaveFile::Verify(v.data(), v.size()), c.verify) << c.what;
        if (c.verify == 0) {
            EXPECT_EQ(v, b) << c.what << ": Verify leaves the area scrambled";
        }
        // A null result pointer asks for the verdict alone.
        EXPECT_EQ(saves::CheckSaveContainer(b.data(), b.size(), nullptr), c.check) << c.what;
    }
    // The magic is right, but 100 bytes cannot hold the 4416-byte header, so the length alone
    // gives -4.
    EXPECT_EQ(CWiiSaveFile::Verify(const_cast<std::uint8_t*>(good.data()), 100), -4);

    // The file checks test the size before the magic.
    zvtest::WriteFile(dir / "short.wii", std::string(4415, 'x'));
    // 5000 bytes are enough for a header, so this file passes the size test and fails on its
    // magic; the 4415-byte one is a single byte short.
    zvtest::WriteFile(dir / "text.wii", std::string(5000, 'x'));
    EXPECT_EQ(CWiiSaveFile::CheckFile((dir / "good.wii").string()), 0);
    EXPECT_EQ(CWiiSaveFile::CheckFile((dir / "short.wii").string()), -2);
    EXPECT_EQ(CWiiSaveFile::CheckFile((dir / "missing.wii").string()), -2);
    EXPECT_EQ(CWiiSaveFile::CheckFile((dir / "text.wii").string()), -1);
    std::uint8_t header[4416];
    // The codes are the other way round from CheckFile: here a wrong magic gives -2 and a file
    // that is too short gives -1.
    EXPECT_EQ(CWiiSaveFile::ReadHeader((dir / "good.wii").string(), header), 0);
    EXPECT_EQ(CWiiSaveFile::ReadHeader((dir / "text.wii").string(), header), -2);
    EXPECT_EQ(CWiiSaveFile::ReadHeader((dir / "short.wii").string(), header), -1);
}

TEST_F(SaveContainer, HeaderTextsAreCutToTheirFields)
{
    std::uint8_t header[4416];
    // 2000 + 1673 + 24 units do not fit in 2001: the description stops at 1971, the author stays whole and
    // the extra description gets the rest.
    CWiiSaveFile::FillHeader(header, 0, std::string(300, 'g'), std::string(2000, 'd'), std::string(1700, 'e'),
                             std::string(30, 'a'));
    std::string description, extra, author;
    CWiiSaveFile::SplitTextW(header + saves::kSaveTextOffset, description, extra, author);
    // Three units of the 2001 are set aside, and 1971 + 24 more leave 2001 - 3 - 1971 - 24 = 3 for
    // the extra description, which therefore comes back as "eee".
    EXPECT_EQ(description, std::string(1971, 'd'));
    EXPECT_EQ(author, std::string(24, 'a'));
    EXPECT_EQ(extra, std::string(2001 - 3 - 1971 - 24, 'e'));
    // The field has 200 units, and 199 of them can hold text.
    EXPECT_EQ(saves::ReadSaveText(header + saves::kSaveGameNameOffset, 200), std::string(199, 'g'));
    EXPECT_EQ(saves::ReadLe32(header), 0u);
    // A byte 0xE9 is stored as U+FFE9 and reads back as 0xE9; a UTF-8 sequence is never split by a cut.
    CWiiSaveFile::FillHeader(header, 0, "\xE9", std::string(1998, 'x') + "\xC3\xA9", "", "");
    // The game name starts right after the four checksum bytes and the ten of the magic, at 0x0E.
    // Units are stored low byte first, so U+FFE9 appears as E9 FF.
    EXPECT_EQ(header[0x0E], 0xE9);
    EXPECT_EQ(header[0x0F], 0xFF);
    CWiiSaveFile::SplitTextW(header + saves::kSaveTextOffset, description, extra, author);
    EXPECT_EQ(description, std::string(1971, 'x'));
    // Stored units are cut by the fields too, never inside a widened UTF-8 sequence or a surrogate pair.
    const std::u16string e = NarrowToWide("\xC3\xA9");
    // The UTF-8 character widens to two units. The name has room for 199, so 198 + 2 is one too
    // many; the extra description has 2001 - 3 - 1971 = 27, so 26 + 2 is one too many as well. In
    // both the whole character goes and one unit stays unused.
    CWiiSaveFile::FillHeaderW(header, 0, std::u16string(198, u'g') + e, std::u16string(1971, u'd'),
                              std::u16string(26, u'e') + e, u"");
    CWiiSaveFile::SplitTextW(header + saves::kSaveTextOffset, description, extra, author);
    EXPECT_EQ(extra, std::string(26, 'e'));
    EXPECT_EQ(saves::ReadSaveText(header + saves::kSaveGameNameOffset, 200), std::string(198, 'g'));
    CWiiSaveFile::FillHeaderW(header, 0, u"g", std::u16string(1970, u'd') + e, u"", u"");
    CWiiSaveFile::SplitTextW(header + saves::kSaveTextOffset, description, extra, author);
    EXPECT_EQ(description, std::string(1970, 'd'));
    CWiiSaveFile::FillHeaderW(header, 0, u"g", std::u16string(1970, u'd') + u"\U0001F600", u"", u"");
    // Read as raw units, the separator stands at index 1970, directly after the last "d": no half
    // of the surrogate pair is left before it.
    EXPECT_EQ(saves::ReadSaveTextW(header + saves::kSaveTextOffset, 2001).substr(0, 1971),
              std::u16string(1970, u'd') + u'\x0002');

    struct Split {
        std::string text, d, e, a;
    };
    // \x02 starts the extra description and \x01 the author. If \x01 comes first, everything after
    // it belongs to the author, even a later \x02.
    for (const Split& s : {Split{"abc\x02", "abc", "", ""}, Split{"abc\x02x\x01y", "abc", "x", "y"},
                           Split{"abc\x01y\x02z", "abc", "", "y\x02z"}, Split{"plain", "plain", "", ""}}) {
        CWiiSaveFile::SplitText(s.text, description, extra, author);
        EXPECT_EQ(description + "|" + extra + "|" + author, s.d + "|" + s.e + "|" + s.a) << s.text;
    }
}

TEST_F(SaveContainer, PackRefusesWhatWouldLoseData)
{
    const auto folder = MakeSaveFolder(dir.path(), "ABCD", {{"a", "hello"}});
    std::vector<saves::SaveListEntry> list;
    // Entry 0 is the folder and entry 1 the file "a", which is the one changed below.
    ASSERT_TRUE(CWiiSaveFile::ListSaveFolder(list, folder.string()));
    // The source shrank after it was listed: no output, not a zero-filled save.
    list[1].size = 50;
    // Pack reports a refusal with 0, whereas PackFolder returns 0 for success.
    EXPECT_EQ(CWiiSaveFile::Pack(list, (dir / "shrunk.wii").string(), "g", "d", "e", "a"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "shrunk.wii"));
    // A name the console could not find and a file too large for the size field are refused.
    list[1].size = 5;
    list[1].name = std::u16string(300, u'n');
    EXPECT_EQ(CWiiSaveFile::Pack(list, (dir / "long.wii").string(), "g", "d", "e", "a"), 0);
    // The name is made valid again so that only the size can be the reason. 0x100000000 is one
    // more than 32 bits can hold and would be stored as 0 if it were cut.
    list[1].name = u"\\ABCD\\a";
    list[1].size = 0x100000000ull;
    EXPECT_EQ(CWiiSaveFile::Pack(list, (dir / "huge.wii").string(), "g", "d", "e", "a"), 0);
    EXPECT_EQ(CWiiSaveFile::PackFolder((dir / "missing").string(), (dir / "m.wii").string(), "", "", "", ""), -1);
    // Four refusals gave four messages.
    EXPECT_EQ(boxes.size(), 4u);
    // Neither an output nor its temporary is left.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string(), "ABCD") << e.path();
}

// A FIFO where a reader expects a file of the PC or card folders is refused at once, never waited on.
TEST_F(SaveContainer, ReadersRefuseAFifoAtOnce)
{
    std::uint8_t header[saves::kSaveHeaderSize];
    // Each reader checks its own result inside the lambda, because the result types and failure
    // values differ.
    const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> readers = {
        {"check", [](const std::string& p) { EXPECT_EQ(CWiiSaveFile::CheckFile(p), -1); }},
        {"header", [&](const std::string& p) { EXPECT_EQ(CWiiSaveFile::ReadHeader(p, header), -1); }},
        {"load", [](const std::string& p) { EXPECT_FALSE(saves::LoadFileWithLength(p)); }},
        {"rated", [](const std::string& p) { EXPECT_EQ(saves::CRatedSaveIds().Load(p), -1); }},
        {"PARAM.SFO",
         [](const std::string& p) {
             // This reader takes a folder and finds the file inside it by name, so it gets the
             // parent of the path.
             saves::PcSaveRow row;
             EXPECT_FALSE(saves::ReadFolderSaveRow(std::filesystem::path(p).parent_path().string(), row));
         }},
    };
    for (const auto& [name, read] : readers) {
        // Each reader has its own folder, and its label is also the file name there. For PARAM.SFO
        // that name matters, since the reader looks for it.
        const auto folder = dir / ("f-" + name);
        std::filesystem::create_directory(folder);
        const std::string path = (folder / name).string();
        EXPECT_TRUE(zvtest::ReturnsBesideAFifo(
            path, [&] { read(path); }, 3000))
            << name;
    }
}

// A write killed half way leaves its temporary in the PC saves folder; the next write there removes it.
TEST_F(SaveContainer, NextWriteRemovesTheTemporaryOfAKilledOne)
{
    // 24 MiB, large enough for the write to be interrupted before it is complete.
    const std::vector<std::uint8_t> big(24 << 20, 0x5a);
    const std::string target = (dir / "Backup.wii").string();
    ASSERT_TRUE(zvtest::KillMidWriteLeavesTemp(dir.path(), ".zvsave.",
                                               [&] { saves::WriteFileAtomically(target, big.data(), big.size()); }));
    const std::uint8_t small[] = {1, 2, 3};
    // A different target name on purpose: the leftover is found by its prefix in the folder, not
    // by the file being written.
    ASSERT_TRUE(saves::WriteFileAtomically((dir / "Other.wii").string(), small, sizeof small));
    EXPECT_EQ(zvtest::CountNamesStartingWith(dir.path(), ".zvsave."), 0);
}
