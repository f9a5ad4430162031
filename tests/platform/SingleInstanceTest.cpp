#include "platform/SingleInstance.h"

#include <sys/stat.h>

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "platform/ChildProcess.h"
#include "tests/support/TestEnv.h"

using platform::ChildProcess;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const fs::path kProbe = zvtest::BuildDir() / "zv_single_instance_probe";

fs::path RuntimeDir() { return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString(); }

// A running probe; its standard input stays open until Quit.
struct Probe {
    std::unique_ptr<ChildProcess> p = std::make_unique<ChildProcess>();
    std::string first;  // "first" or "second"

    explicit Probe(const fs::path& exe = kProbe)
    {
        EXPECT_TRUE(p->Start(exe.string(), {}, ChildProcess::PipeStdin | ChildProcess::PipeStdout)) << p->ErrorText();
        first = NextLine();
    }
    std::string NextLine()
    {
        std::string line;
        return p->ReadLine(ChildProcess::Stream::Stdout, line, 10s) == ChildProcess::ReadStatus::Data ? line
                                                                                                      : "<none>";
    }
    int Quit()
    {
        p->CloseStdin();
        EXPECT_TRUE(p->WaitForExit(10s));
        return p->ExitCode();
    }
};

}  // namespace

TEST(SingleInstanceTest, SecondCopyRaisesTheFirstAndEnds)
{
    Probe a;
    ASSERT_EQ(a.first, "first");
    // The socket is in the runtime folder, not the shared temp folder, and only we may use it.
    struct stat st {};
    ASSERT_EQ(::stat((RuntimeDir() / "zv_single_instance_probe.sock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);

    Probe b;
    EXPECT_EQ(b.first, "second");
    EXPECT_TRUE(b.p->WaitForExit(10s));
    EXPECT_EQ(b.p->ExitCode(), 0);
    EXPECT_EQ(a.NextLine(), "raised");

    EXPECT_EQ(a.Quit(), 0);
    // The lock goes with its holder.
    Probe c;
    EXPECT_EQ(c.first, "first");
    EXPECT_EQ(c.Quit(), 0);
}

TEST(SingleInstanceTest, NameIsTheExecutableWithoutItsLastExtension)
{
    // "probe.v2.bin" and "probe.v3.bin" share the base name "probe" but are different programs.
    zvtest::TempDir dir;
    for (const char* n : {"probe.v2.bin", "probe.v3.bin"})
        fs::copy_file(kProbe, dir / n);
    Probe v2(dir / "probe.v2.bin");
    Probe v3(dir / "probe.v3.bin");
    EXPECT_EQ(v2.first, "first");
    EXPECT_EQ(v3.first, "first");
    EXPECT_TRUE(fs::exists(RuntimeDir() / "probe.v2.lock"));
    EXPECT_TRUE(fs::exists(RuntimeDir() / "probe.v3.lock"));
    EXPECT_EQ(v2.Quit(), 0);
    EXPECT_EQ(v3.Quit(), 0);
}

TEST(SingleInstanceTest, StaleSocketOfADeadCopyIsReplaced)
{
    {
        Probe dead;
        ASSERT_EQ(dead.first, "first");
        dead.p->Kill();  // no clean-up: the socket file stays behind
        ASSERT_TRUE(dead.p->WaitForExit(10s));
    }
    ASSERT_TRUE(fs::exists(RuntimeDir() / "zv_single_instance_probe.sock"));

    Probe a;
    EXPECT_EQ(a.first, "first");
    Probe b;
    EXPECT_EQ(b.first, "second");
    EXPECT_EQ(a.NextLine(), "raised");
    EXPECT_EQ(a.Quit(), 0);
}

TEST(SingleInstanceTest, NoRuntimeFolderNeverBlocksAStart)
{
    zvtest::TempDir dir;
    platform::SingleInstance one("zv", (dir / "missing").c_str());
    EXPECT_FALSE(one.IsAlreadyRunning());
    // In one process, two holders of the same name still exclude each other (flock is per open file).
    platform::SingleInstance first("zv", dir.str().c_str()), second("zv", dir.str().c_str());
    EXPECT_FALSE(first.IsAlreadyRunning());
    EXPECT_TRUE(second.IsAlreadyRunning());
}
