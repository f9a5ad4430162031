// The PC saves' scan sweeps the saves' temporaries a killed run left only on the saves folder's own mount: a
// folder mounted inside it (here a bind mount of the same file system) is never swept.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "saves/PcSaves.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

TEST(PcSavesScan, AFolderMountedInsideIsNeverSwept)
{
    zvtest::TempDir pc, outside;
    zvtest::WriteFile(pc / "Zelda/.zvsave.AbC123", "killed write");
    zvtest::WriteFile(outside / ".zvsave.XyZ789", "outside the saves folder");
    zvtest::WriteFile(outside / "Game/.zvsave.Q1w2E3", "outside the saves folder");
    fs::create_directories(pc / "bound");
    const int r = zvtest::InOwnMountNamespace([&] {
        if (!zvtest::BindMount(outside.path(), pc / "bound"))
            return 2;
        saves::ScanPCSaves(pc.str(), nullptr, [](saves::PcSaveRow&&) {});
        return 0;
    });
    if (r < 0)
        GTEST_SKIP() << "this system makes no mount namespace for the test";
    ASSERT_EQ(r, 0) << "the bind mount was refused";
    EXPECT_FALSE(fs::exists(pc / "Zelda/.zvsave.AbC123"));
    EXPECT_TRUE(fs::exists(outside / ".zvsave.XyZ789")) << "swept through the bind mount";
    EXPECT_TRUE(fs::exists(outside / "Game/.zvsave.Q1w2E3")) << "swept through the bind mount";
}
