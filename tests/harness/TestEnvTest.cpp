/*
 * Checks that the home and XDG folders of a test process share one temporary root and that a
 * scratch folder disappears with its object.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/TestEnv.h"

// The test mains must never let a test touch the real user's folders.
TEST(TestEnv, HomeAndXdgPointIntoTemporaryTree)
{
    const std::string home = zvtest::Home().string();
    ASSERT_FALSE(home.empty());
    EXPECT_EQ(std::string(getenv("HOME")), home);
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
        EXPECT_EQ(std::string(getenv(var)).rfind(home, 0), 0u) << var;
}

TEST(TestEnv, TempDirIsRemovedWithItsContents)
{
    std::filesystem::path p;
    {
        zvtest::TempDir d;
        p = d.path();
        zvtest::WriteFile(d / "a/b.txt", "x");
        EXPECT_EQ(zvtest::ReadFile(d / "a/b.txt"), "x");
    }
    // The inner scope has closed, so the destructor of the folder has already run.
    EXPECT_FALSE(std::filesystem::exists(p));
}
