#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "tests/support/TestEnv.h"

using platform::ChildProcess;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string kSh = "/bin/sh";

// Runs sh -c `script` to its end and returns stdout, stderr and the exit code.
struct Outcome {
    std::string out, err;
    int code = -1;
};
Outcome RunSh(const std::string& script, unsigned pipes = ChildProcess::PipeStdout | ChildProcess::PipeStderr)
{
    ChildProcess p;
    EXPECT_TRUE(p.Start(kSh, {"-c", script}, pipes)) << p.ErrorText();
    Outcome o;
    EXPECT_TRUE(p.ReadAll(o.out, o.err, 10s));
    EXPECT_TRUE(p.WaitForExit(10s));
    o.code = p.ExitCode();
    return o;
}

bool IsReaped(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD; }

}  // namespace

TEST(ChildProcessTest, ArgumentsReachTheChildVerbatim)
{
    // No shell between us and the program: each argument arrives as one word, untouched.
    const std::vector<std::string> args = {"two words",   "\"double\"", "it's", "$HOME",   "*",          "a;b|c&d",
                                           "back\\slash", "",           "-y",   "ünïcode", "line\nbreak"};
    std::vector<std::string> argv = {"[%s]\n"};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess p;
    ASSERT_TRUE(p.Start("/usr/bin/printf", argv, ChildProcess::PipeStdout)) << p.ErrorText();
    std::string out, err;
    ASSERT_TRUE(p.ReadAll(out, err, 10s));
    std::string expected;
    for (const auto& a : args)
        expected += "[" + a + "]\n";
    EXPECT_EQ(out, expected);
    ASSERT_TRUE(p.WaitForExit(10s));
    EXPECT_EQ(p.ExitCode(), 0);
}

TEST(ChildProcessTest, SeparateAndMergedStreamsAndExitCode)
{
    Outcome o = RunSh("echo out; echo err >&2; exit 3");
    EXPECT_EQ(o.out, "out\n");
    EXPECT_EQ(o.err, "err\n");
    EXPECT_EQ(o.code, 3);

    // Merged: both streams arrive interleaved in one pipe, in the order written.
    Outcome m = RunSh("echo a; echo b >&2; echo c", ChildProcess::PipeStdout | ChildProcess::MergeStderr);
    EXPECT_EQ(m.out, "a\nb\nc\n");
    EXPECT_EQ(m.err, "");
    EXPECT_EQ(m.code, 0);

    // Streams without a pipe go to /dev/null: the child can write and read without failing.
    Outcome quiet = RunSh("echo lost; echo lost >&2; read x; test -z \"$x\"", ChildProcess::NoPipes);
    EXPECT_EQ(quiet.code, 0);
}

TEST(ChildProcessTest, LinesEndAtNewlineOrCarriageReturn)
{
    ChildProcess p;
    ASSERT_TRUE(p.Start(kSh, {"-c", "printf 'frame=1\\rframe=2\\rdone\\r\\n\\nlast'"}, ChildProcess::PipeStdout));
    std::vector<std::string> lines;
    std::string line;
    ChildProcess::ReadStatus st;
    while ((st = p.ReadLine(ChildProcess::Stream::Stdout, line, 10s)) == ChildProcess::ReadStatus::Data)
        lines.push_back(line);
    EXPECT_EQ(st, ChildProcess::ReadStatus::Eof);
    // "\r\n" ends one line; the following "\n" ends an empty one; the unterminated tail comes last.
    EXPECT_EQ(lines, (std::vector<std::string>{"frame=1", "frame=2", "done", "", "last"}));
}

TEST(ChildProcessTest, StdinForwardedWhileAnotherThreadReads)
{
    // cat echoes 2 MiB back: far more than a pipe holds, so writing and reading must overlap.
    std::string input;
    for (int i = 0; input.size() < (2u << 20); ++i)
        input += "line " + std::to_string(i) + "\n";
    ChildProcess p;
    ASSERT_TRUE(p.Start("/bin/cat", {}, ChildProcess::PipeStdin | ChildProcess::PipeStdout));
    bool written = false;
    std::thread writer([&] {
        written = p.Write(input);
        p.CloseStdin();
    });
    std::string out;
    ChildProcess::ReadStatus st;
    while ((st = p.Read(ChildProcess::Stream::Stdout, out, 65536, 10s)) == ChildProcess::ReadStatus::Data) {
    }
    writer.join();
    EXPECT_EQ(st, ChildProcess::ReadStatus::Eof);
    EXPECT_TRUE(written);
    EXPECT_EQ(out.size(), input.size());
    EXPECT_TRUE(out == input);
    ASSERT_TRUE(p.WaitForExit(10s));
    EXPECT_EQ(p.ExitCode(), 0);
}

TEST(ChildProcessTest, WriteToAChildThatClosedItsInputFailsQuietly)
{
    ChildProcess p;
    ASSERT_TRUE(p.Start("/bin/true", {}, ChildProcess::PipeStdin));
    ASSERT_TRUE(p.WaitForExit(10s));
    // Without care this raises SIGPIPE and ends the test binary.
    EXPECT_FALSE(p.Write(std::string(1 << 20, 'x')));
    EXPECT_EQ(p.ExitCode(), 0);
}

TEST(ChildProcessTest, StopEndsAChildWithinItsBoundAndReapsIt)
{
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        bool endsOnTerm;
        int signal;
    };
    const Case cases[] = {
        {"obeys SIGTERM", {"/bin/sleep", "30"}, true, SIGTERM},
        // sh ignores SIGTERM here; its sleeps are short, so nothing outlives the test.
        {"ignores SIGTERM", {kSh, "-c", "trap '' TERM; echo ready; while :; do sleep 0.05; done"}, false, SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChildProcess p;
        std::vector<std::string> args(c.argv.begin() + 1, c.argv.end());
        ASSERT_TRUE(p.Start(c.argv[0], args, ChildProcess::PipeStdout));
        std::string line;
        if (!c.endsOnTerm) {  // the trap must be in place before we ask
            ASSERT_EQ(p.ReadLine(ChildProcess::Stream::Stdout, line, 10s), ChildProcess::ReadStatus::Data);
        }
        EXPECT_FALSE(p.WaitForExit(20ms));
        EXPECT_TRUE(p.IsRunning());
        EXPECT_EQ(p.ExitCode(), -1);

        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(p.Stop(300ms), c.endsOnTerm);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
        EXPECT_FALSE(p.IsRunning());
        EXPECT_EQ(p.TermSignal(), c.signal);
        EXPECT_EQ(p.ExitCode(), 128 + c.signal);
        EXPECT_TRUE(IsReaped(p.Pid()));
    }
}

TEST(ChildProcessTest, DestructorKillsAndReaps)
{
    pid_t pid;
    {
        ChildProcess p;
        ASSERT_TRUE(p.Start("/bin/sleep", {"30"}, ChildProcess::PipeStdin | ChildProcess::PipeStdout));
        pid = p.Pid();
    }
    EXPECT_TRUE(IsReaped(pid));
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST(ChildProcessTest, ProgramThatCannotRunIsAClearFailure)
{
    zvtest::TempDir dir;
    zvtest::WriteFile(dir / "not-executable", "#!/bin/sh\necho hi\n");
    struct Case {
        std::string program;
        int err;
    };
    const Case cases[] = {
        {"/no/such/program", ENOENT},
        {"sh", EINVAL},  // relative: no PATH search
        {"", EINVAL},
        {(dir / "not-executable").string(), EACCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        ChildProcess p;
        EXPECT_FALSE(p.Start(c.program, {"x"}, ChildProcess::PipeStdin | ChildProcess::PipeStdout));
        EXPECT_EQ(p.StartErrno(), c.err);
        EXPECT_NE(p.ErrorText().find("Cannot start \"" + c.program + "\""), std::string::npos) << p.ErrorText();
        EXPECT_FALSE(p.Started());
        EXPECT_FALSE(p.IsRunning());
        EXPECT_FALSE(p.Write("x"));
        std::string out;
        EXPECT_EQ(p.Read(ChildProcess::Stream::Stdout, out, 10, 10ms), ChildProcess::ReadStatus::Error);
    }
}

TEST(ChildProcessTest, ChildInheritsOnlyItsStandardStreams)
{
    zvtest::TempDir dir;
    // A descriptor opened without O_CLOEXEC, as a careless library might.
    int leaky = ::open((dir / "leak").c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(leaky, 0);
    ChildProcess p;
    ASSERT_TRUE(
        p.Start("/bin/sleep", {"30"}, ChildProcess::PipeStdin | ChildProcess::PipeStdout | ChildProcess::PipeStderr));
    // The dynamic loader opens the program's libraries for a moment after the exec: wait until the child
    // has settled. An inherited descriptor never goes away, so it still fails once the wait is over.
    const std::set<std::string> standard{"0", "1", "2"};
    std::set<std::string> fds;
    zvtest::WaitTill(
        [&] {
            fds.clear();
            std::error_code ec;
            for (fs::directory_iterator it("/proc/" + std::to_string(p.Pid()) + "/fd", ec), end; !ec && it != end;
                 it.increment(ec))
                fds.insert(it->path().filename().string());
            return fds == standard;
        },
        10000);
    EXPECT_EQ(fds, standard);
    ::close(leaky);
}
