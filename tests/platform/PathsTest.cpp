/*
 * Drives the path helpers through changed environment variables, an injected folder provider and
 * temporary homes. Results are compared as exact strings, and the file system is then inspected to
 * see what was or was not created. The environment and the provider are process-wide state, so
 * each test has to put back what it changes before the next one runs.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "platform/Paths.h"
#include "tests/support/TestEnv.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Sets environment variables for one test and puts the old values back.
class EnvGuard {
public:
    // An empty optional means the variable was not set before, which differs from set to an empty
    // string, so it is unset again.
    ~EnvGuard()
    {
        for (auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    void Set(const std::string& name, const char* value)
    {
        Save(name);
        if (value)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
    }

private:
    // Only the first value seen for a name is kept. A second Set of the same name would otherwise
    // save the test's own value as the old one.
    void Save(const std::string& name)
    {
        for (auto& s : m_saved)
            if (s.first == name)
                return;
        // The value is copied because a later setenv may invalidate the pointer getenv returned.
        const char* v = getenv(name.c_str());
        m_saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// The mask drops the file type bits and keeps the permissions with the setuid, setgid and sticky
// bits.
mode_t PermissionsOf(const fs::path& p)
{
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

}  // namespace

TEST(Paths, CopyPathToBufferRefusesInsteadOfCutting)
{
    char buf[kMaxPathBuffer];
    const std::string longest(kMaxPathLength, 'a');
    EXPECT_TRUE(CopyPathToBuffer(longest, buf, sizeof buf));
    EXPECT_EQ(std::string(buf), longest);

    EXPECT_FALSE(CopyPathToBuffer(longest + "b", buf, sizeof buf));
    EXPECT_STREQ(buf, "");

    // Prefilled so that an empty result proves the buffer was written. "/home/u/a" needs 9
    // characters plus the terminator, too many for 8; "/home/u" needs 7 + 1 and just fits.
    char small[8] = "xxxxxxx";
    EXPECT_FALSE(CopyPathToBuffer("/home/u/a", small, sizeof small));
    EXPECT_STREQ(small, "");
    EXPECT_TRUE(CopyPathToBuffer("/home/u", small, sizeof small));
    EXPECT_STREQ(small, "/home/u");
}

TEST(Paths, UnknownHomeGivesNoFolderNeverTheRoot)
{
    // The cast gives all the list elements one type; a bare nullptr beside string literals would
    // not deduce.
    for (const char* home : {static_cast<const char*>(nullptr), "", "relative/home", "~"}) {
        SCOPED_TRACE(home ? home : "(unset)");
        EnvGuard env;
        env.Set("HOME", home);
        env.Set("XDG_DATA_HOME", nullptr);
        for (auto id : {SpecialFolder::AppData, SpecialFolder::Documents, SpecialFolder::Music})
            EXPECT_EQ(SpecialFolderPath(id, true), std::nullopt);
        EXPECT_EQ(DataFolderPath(true), std::nullopt);
    }
    // An unknown home treated as an empty prefix would have made this folder at the root.
    EXPECT_FALSE(fs::exists("/.local/share/Orvanta"));
}

TEST(Paths, DataLocationFollowsXdgRules)
{
    zvtest::TempDir home;
    struct Case {
        const char* xdg;  // nullptr = unset
        std::string expected;
    } cases[] = {
        {nullptr, home.str() + "/.local/share"},
        {"", home.str() + "/.local/share"},
        {"rel/data", home.str() + "/.local/share"},  // relative: ignored
        {"/x//y///data/", "/x/y/data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
        EnvGuard env;
        // The trailing slash must not survive as a double slash in the expected paths.
        env.Set("HOME", (home.str() + "/").c_str());
        env.Set("XDG_DATA_HOME", c.xdg);
        EXPECT_EQ(SpecialFolderPath(SpecialFolder::AppData), c.expected);
    }
}

TEST(Paths, DocumentsAndMusicUnderHome)
{
    zvtest::TempDir home;
    EnvGuard env;
    env.Set("HOME", home.str().c_str());
    // Points the configuration lookup into the empty home, so the real user's folder settings
    // cannot change the answer.
    env.Set("XDG_CONFIG_HOME", (home.str() + "/.config").c_str());
    EXPECT_EQ(SpecialFolderPath(SpecialFolder::Documents), home.str() + "/Documents");
    EXPECT_EQ(SpecialFolderPath(SpecialFolder::Music), home.str() + "/Music");
    EXPECT_FALSE(fs::exists(home / "Music"));  // not made unless asked
}

TEST(Paths, CreateMakesMissingFoldersDataPrivate)
{
    zvtest::TempDir home;
    EnvGuard env;
    env.Set("HOME", home.str().c_str());
    env.Set("XDG_DATA_HOME", nullptr);
    env.Set("XDG_CONFIG_HOME", (home.str() + "/.config").c_str());

    const auto data = DataFolderPath(true);
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, home.str() + "/.local/share/Orvanta/Zelvora");
    EXPECT_TRUE(fs::is_directory(*data));
    // Both missing parents must be made for the owner only, not just the last folder.
    EXPECT_EQ(PermissionsOf(home / ".local"), 0700u);
    EXPECT_EQ(PermissionsOf(home / ".local/share"), 0700u);

    EXPECT_EQ(SpecialFolderPath(SpecialFolder::Music, true), home.str() + "/Music");
    EXPECT_TRUE(fs::is_directory(home / "Music"));

    // A file in the way: no folder.
    zvtest::WriteFile(home / "Documents", "x");
    EXPECT_EQ(SpecialFolderPath(SpecialFolder::Documents, true), std::nullopt);
}

TEST(Paths, InjectedProviderAnswersAreChecked)
{
    zvtest::TempDir dir;
    std::string answer;
    // The provider captures answer by reference, so assigning to it changes the next lookup
    // without installing a new provider.
    SetSpecialFolderProvider([&](SpecialFolder) { return answer; });
    // The last two cases straddle the limit: a slash plus kMaxPathLength letters is one too long,
    // and one letter fewer fits exactly.
    struct Case {
        std::string raw;
        std::optional<std::string> expected;
    } cases[] = {
        {"", std::nullopt},  // no shell library
        {"relative/x", std::nullopt},
        {"//", std::nullopt},
        {"/", std::nullopt},
        {"//a//b/", "/a/b"},
        {"/" + std::string(kMaxPathLength, 'a'), std::nullopt},
        {"/" + std::string(kMaxPathLength - 1, 'a'), "/" + std::string(kMaxPathLength - 1, 'a')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        answer = c.raw;
        EXPECT_EQ(SpecialFolderPath(SpecialFolder::Documents), c.expected);
    }

    // The data folder would pass the limit: refused, nothing made.
    const std::string base = dir.str() + "/" + std::string(kMaxPathLength - dir.str().size() - 10, 'd');
    // The base is kMaxPathLength - 9 long and valid by itself. Adding the 16 characters of
    // "/Orvanta/Zelvora" makes it 7 too long.
    answer = base;
    EXPECT_EQ(DataFolderPath(true), std::nullopt);
    EXPECT_FALSE(fs::exists(base));

    answer = dir.str() + "//share";
    EXPECT_EQ(DataFolderPath(true), dir.str() + "/share/Orvanta/Zelvora");
    EXPECT_TRUE(fs::is_directory(dir / "share/Orvanta/Zelvora"));
    // The provider refers to locals of this test, so it must be removed before they go.
    SetSpecialFolderProvider({});
}

// Path limits count characters as long file names do, not UTF-8 bytes.
TEST(Paths, LengthsInUtf16Units)
{
    const struct {
        std::string text;
        std::optional<std::size_t> units;
    } cases[] = {
        {"", 0},
        {"plain ascii text longer than eight", 34},
        {"\xC3\xA4", 1},
        {"\xE3\x81\x82\xE3\x81\x82", 2},
        {"\xF0\x9F\x8E\xB5", 2},  // above U+FFFF: a surrogate pair
        {"\xC3", std::nullopt},
        {"\xED\xA0\x80", std::nullopt},  // a surrogate written as UTF-8
        {"\xC0\xAF", std::nullopt},      // overlong
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::Utf16Units(c.text), c.units) << c.text;
        // Invalid UTF-8 has no unit count, so the length falls back to bytes: the encoded
        // surrogate counts as 3.
        EXPECT_EQ(platform::Utf16Length(c.text), c.units.value_or(c.text.size())) << c.text;
    }
    // One slash and 258 three-byte characters make 259 units; the extra "a" makes 260 and is
    // refused.
    std::string japanese = "/";
    for (int i = 0; i < 258; ++i)
        japanese += "\xE3\x81\x82";
    EXPECT_TRUE(platform::FitsPathLimit(japanese)) << "259 characters in 775 bytes";
    EXPECT_FALSE(platform::FitsPathLimit(japanese + "a"));
}
