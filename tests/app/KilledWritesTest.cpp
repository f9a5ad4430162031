// The program's whole-file writes in its data folder (the media list files, the settings, the rated saves' list)
// go through temporaries of their own names. One a kill (SIGKILL) left half written goes at the next start, as do
// the fixed names earlier versions wrote, while a user's file that only looks alike stays.
#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <set>
#include <string>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "media/FileList.h"
#include "platform/Paths.h"
#include "tests/app/AppWindow.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

std::set<std::string> Names(const fs::path& folder)
{
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        out.insert(e.path().filename().string());
    return out;
}

}  // namespace

TEST(KilledWrites, AListFileWriteKilledHalfWayLeavesNothingAfterTheNextStart)
{
    const fs::path data = platform::DataFolderPath(true).value_or("");
    ASSERT_FALSE(data.empty());
    const fs::path list = data / "filelist music.fll";
    const std::string bytes = CFileList().Serialise();
    ASSERT_EQ(CFileList::SaveBytes(list.string(), bytes), CFileList::SaveResult::Written);
    const std::set<std::string> before = Names(data);

    // The list's writer, killed at growing moments until a kill lands inside a write.
    const auto leftover = [&] {
        for (const std::string& name : Names(data))
            if (!before.contains(name))
                return true;
        return false;
    };
    for (int round = 0; round < 60 && !leftover(); ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            for (;;)
                CFileList::SaveBytes(list.string(), bytes);
        ::usleep(static_cast<useconds_t>(1000 + (round % 20) * 3000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    ASSERT_TRUE(leftover()) << "no kill landed inside a write";
    // Killed writes of earlier versions (fixed names) and of the other writers; a user's name alike.
    zvtest::WriteFile(data / "filelist video.fll.tmp", "half a list");
    zvtest::WriteFile(data / "ZVR.CFG.tmp", "half the settings");
    zvtest::WriteFile(data / ".zvsave.Q1w2E3", "half the rated saves");
    zvtest::WriteFile(data / ".zvcfg.Aa11Bb", "half the settings");
    zvtest::WriteFile(data / ".zvlist.AbC1234", "a user's file: seven letters");

    zvtest::AppWindow win;
    ASSERT_NO_FATAL_FAILURE(win.Open());
    std::vector<std::string> left;
    for (const std::string& name : Names(data))
        if (name.ends_with(".tmp") || name.starts_with(".zv") || name.starts_with(".RSSFeeds"))
            left.push_back(name);
    EXPECT_EQ(left, std::vector<std::string>{".zvlist.AbC1234"});
    EXPECT_EQ(zvtest::ReadFile(list), bytes) << "the list as last written whole";
}
