/*
 * Checks the loop that reads converter output and the runner that starts, limits and ends
 * converter processes. The loop is fed by ScriptedSource, which makes the number of reads exact
 * and needs no waiting, while the runner starts a shell script whose first argument picks its
 * behaviour. Both hand back a RunReport and both watch the stop event in RunOptions. The runner
 * tests depend on real time and on /proc, so their time limits are chosen to tell one outcome from
 * another. The last one forks and needs a real ffmpeg.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "convert/ConverterProcess.h"
#include "platform/Event.h"
#include "tests/support/TestEnv.h"

using namespace convert;
using namespace std::chrono_literals;

namespace {

// Hands out scripted pieces of output; a null piece is a silent poll.
class ScriptedSource : public OutputSource {
public:
    struct Step {
        Status status;
        std::string text;
    };
    // Running out of steps counts as the end of the output, so a script needs no closing step.
    std::deque<Step> steps;
    int reads = 0;
    bool ended = false;
    // Called inside Read before the step is handed out, so an event set here is already set when
    // that same read returns.
    std::function<void(int)> onRead;

    Status Read(std::string& out, size_t max, std::chrono::milliseconds) override
    {
        ++reads;
        if (onRead)
            onRead(reads);
        if (steps.empty())
            return Status::Eof;
        Step s = steps.front();
        steps.pop_front();
        // The reader's size limit holds for the script too; longer text has to be split into
        // several steps.
        EXPECT_LE(s.text.size(), max);
        out += s.text;
        return s.status;
    }
    // Only records the request. Tests use it to see that an early exit also told the converter to
    // end.
    void End() override { ended = true; }
    void Add(int n, const std::string& text, Status st = Status::Data)
    {
        for (int i = 0; i < n; ++i)
            steps.push_back({st, text});
    }
};

// A fake converter: a shell script that acts by its first argument.
std::string WriteFakeConverter(const zvtest::TempDir& dir)
{
    // Named ffmpeg so that FindConverter can also discover it in the folder.
    const std::string path = (dir / "ffmpeg").string();
    // The first case exits with 1, as ffmpeg does when given no output file. The last starts a
    // background sleep, prints its process id and waits, which gives the test a grandchild to
    // follow.
    zvtest::WriteFile(path,
                      "#!/bin/sh\n"
                      "case \"$1\" in\n"
                      "normal) echo '  Duration: 00:00:10.00, start: 0.0'; printf 'frame=1 time=00:00:05.00 x\\r';"
                      " echo 'At least one output file must be specified'; exit 1;;\n"
                      "hold) sleep \"$2\"; echo done;;\n"
                      "silent) sleep 30 & echo \"pid=$!\"; wait;;\n"
                      "esac\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

// A killed process keeps its /proc entry as a zombie until its parent collects it, so state Z
// counts as gone just like a missing entry.
bool ProcessGone(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    // The program name stands in parentheses and may itself contain spaces or parentheses, so only
    // the last one is a reliable mark. In "12 (sh) Z 1" the state is two characters after it.
    size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

}  // namespace

TEST(ReadConverterOutput, FreeSpaceChecksAndDiskFull)
{
    struct Case {
        uint64_t free;
        int reads;
        int expectedQueries;
    };
    // First read always checks; then every read under 100,000 bytes, every 10 under 4 GiB, every 100 above.
    const Case cases[] = {{99999, 20, 20}, {1000000000ULL, 21, 3}, {5000000000ULL, 101, 2}};
    // With 1,000,000,000 bytes free, 21 reads make the first query and two more. With
    // 5,000,000,000 free, the 100 reads after the first add just one.
    for (const Case& c : cases) {
        ScriptedSource src;
        src.Add(c.reads, "frame=1 x\r");
        int queries = 0;
        RunOptions o;
        o.spaceFolder = "/out";
        RunReport r = ReadConverterOutput(src, o, [&](const std::string& folder, uint64_t& free) {
            EXPECT_EQ(folder, "/out");
            ++queries;
            free = c.free;
            return true;
        });
        EXPECT_EQ(r.result, kRunOk);
        EXPECT_EQ(queries, c.expectedQueries) << c.free;
    }

    ScriptedSource full;
    full.Add(5, "frame=1 x\r");
    RunOptions o;
    o.spaceFolder = "/out";
    int queries = 0;
    RunReport r = ReadConverterOutput(full, o, [&](const std::string&, uint64_t& free) {
        // The first answer is under 100,000, so the very next read asks again, gets 0 and ends the
        // run at read 2 of 5.
        free = ++queries < 2 ? 50000 : 0;
        return true;
    });
    EXPECT_EQ(r.result, kRunDiskFull);
    EXPECT_TRUE(full.ended);
    EXPECT_EQ(full.reads, 2);

    // A full disk that never reads exactly 0: ffmpeg's own message ends the run.
    ScriptedSource says;
    says.Add(1, "[avi @ 0x1] Error writing: No space left on device\n");
    says.Add(3, "frame=1 x\r");
    // No folder and no query function are given, so the message text alone must end the run.
    r = ReadConverterOutput(says, RunOptions{}, nullptr);
    EXPECT_EQ(r.result, kRunDiskFull);
    EXPECT_TRUE(says.ended);
}

TEST(ReadConverterOutput, DecodeFailuresStopAndReadErrors)
{
    ScriptedSource ten;
    // Ten decode errors are tolerated and the eleventh ends the run, leaving the remaining pieces
    // unread.
    ten.Add(10, "Error while decoding stream #0:0: Invalid data found\n");
    EXPECT_EQ(ReadConverterOutput(ten, RunOptions{}, nullptr).result, kRunOk);
    ScriptedSource eleven;
    eleven.Add(11, "Error while decoding stream #0:0: Invalid data found\n");
    eleven.Add(5, "more\n");
    RunReport r = ReadConverterOutput(eleven, RunOptions{}, nullptr);
    EXPECT_EQ(r.result, kRunDecodeFailed);
    EXPECT_EQ(eleven.reads, 11);
    EXPECT_TRUE(eleven.ended);

    // Cancel while the converter is silent: noticed at the next poll.
    platform::Event stop;
    ScriptedSource silent;
    silent.Add(1000, "", OutputSource::Status::Timeout);
    silent.onRead = [&](int n) {
        if (n == 3)
            stop.Set();
    };
    RunOptions o;
    o.stop = &stop;
    r = ReadConverterOutput(silent, o, nullptr);
    EXPECT_EQ(r.result, kRunStopped);
    EXPECT_EQ(silent.reads, 3);
    EXPECT_TRUE(silent.ended);

    // A read error is the end of the output, never a loop.
    ScriptedSource broken;
    broken.Add(1, "frame=1 x\r");
    broken.Add(1, "", OutputSource::Status::Error);
    broken.Add(100, "never read\n");
    // A read error does not turn into a failed result: what was read before it stands, and the run
    // reports as ended normally.
    EXPECT_EQ(ReadConverterOutput(broken, RunOptions{}, nullptr).result, kRunOk);
    EXPECT_EQ(broken.reads, 2);
}

TEST(ReadConverterOutput, ProbeCollectsAndProgressPublishes)
{
    ScriptedSource probe;
    // The duration is cut in the middle of a number, so text must be carried over between reads:
    // "00:00:0" and "7.50" together give 7 s and 50 hundredths.
    probe.Add(1, "  Duration: 00:00:0");
    probe.Add(1, "7.50, start: 0.000000, bitrate: 10 kb/s\n  Stream #0:0: Video: mjpeg, yuvj420p, 160x120, 10 fps\n");
    VideoInfo info;
    std::atomic<float> shown{42};
    RunOptions o;
    o.collect = &info;
    o.progress.progress = &shown;
    ReadConverterOutput(probe, o, nullptr);
    EXPECT_EQ(info.m_bDone, 1);
    EXPECT_EQ(info.m_llDuration, 7);
    EXPECT_EQ(info.m_iDurationFraction, 50);
    EXPECT_EQ(info.m_iWidth, 160);
    EXPECT_FLOAT_EQ(shown.load(), 42.0f) << "a probe never touches the progress value";

    ScriptedSource conv;
    conv.Add(1, "  Duration: 00:00:10.00, start: 0.0\n");
    conv.Add(1, "frame=1 time=00:00:02.50 x\r");
    int repaints = 0;
    RunOptions p;
    p.progress.progress = &shown;
    p.progress.repaint = [&] { ++repaints; };
    ReadConverterOutput(conv, p, nullptr);
    // 2.5 s of 10 s is a quarter, yet 20 is expected, so the published value is not the plain
    // percentage.
    EXPECT_FLOAT_EQ(shown.load(), 20.0f);
    EXPECT_GE(repaints, 2);
}

TEST(ConverterRunner, RealChildProcesses)
{
    zvtest::TempDir dir;
    const std::string fake = WriteFakeConverter(dir);
    EXPECT_EQ(ConverterRunner::FindConverter(dir.str()), fake);
    ::chmod(fake.c_str(), 0644);
    EXPECT_NE(ConverterRunner::FindConverter(dir.str()), fake) << "not executable: taken from PATH instead";
    ::chmod(fake.c_str(), 0755);

    ConverterRunner runner(fake);
    VideoInfo info;
    RunOptions probe;
    probe.collect = &info;
    RunReport r = runner.Run({"normal"}, probe);
    EXPECT_EQ(r.result, kRunOk);
    // The exit code is reported beside the result and does not decide it; a probe names no output
    // and so ends with 1 although it succeeded.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(info.m_llDuration, 10);
    EXPECT_EQ(runner.RunningConverters(), 0);

    // A stop token already set: nothing runs.
    platform::Event stop;
    stop.Set();
    RunOptions stopped;
    stopped.stop = &stop;
    EXPECT_EQ(runner.Run({"hold", "5"}, stopped).result, kRunStopped);

    // Missing or unusable converter.
    EXPECT_EQ(ConverterRunner("").Run({"normal"}, RunOptions{}).result, kRunNotStarted);
    EXPECT_EQ(ConverterRunner((dir / "nothing").string()).Run({"normal"}, RunOptions{}).result, kRunNotStarted);
}

TEST(ConverterRunner, AtMostTwoAtOnce)
{
    zvtest::TempDir dir;
    ConverterRunner runner(WriteFakeConverter(dir));
    std::atomic<int> most{0};
    std::atomic<bool> done{false};
    std::thread watch([&] {
        while (!done) {
            // Sampling every 5 ms is fine enough to see runs that last 400 ms, and the highest
            // count is kept.
            most = std::max(most.load(), runner.RunningConverters());
            std::this_thread::sleep_for(5ms);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> runs;
    std::atomic<int> ok{0};
    for (int i = 0; i < 3; ++i)
        runs.emplace_back([&] { ok += runner.Run({"hold", "0.4"}, RunOptions{}).result == kRunOk; });
    for (auto& t : runs)
        t.join();
    // Set only after the three runs have ended, and the watcher is joined before its maximum is
    // read.
    done = true;
    watch.join();
    EXPECT_EQ(ok.load(), 3);
    EXPECT_EQ(most.load(), 2);
    // Two runs of 0.4 s go side by side and the third follows, about 0.8 s in all. Three at once
    // would finish in about half that.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 750ms) << "the third run waited for a place";

    // A queued run gives up on its stop token.
    platform::Event stop;
    std::thread a([&] { runner.Run({"hold", "1"}, RunOptions{}); });
    std::thread b([&] { runner.Run({"hold", "1"}, RunOptions{}); });
    // Both places must be taken first, or the queued run would start at once and its wait would
    // not be tested.
    EXPECT_TRUE(zvtest::WaitTill([&] { return runner.RunningConverters() == 2; }));
    RunOptions queued;
    queued.stop = &stop;
    std::thread c([&] {
        std::this_thread::sleep_for(100ms);
        stop.Set();
    });
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(runner.Run({"hold", "1"}, queued).result, kRunStopped);
    // The places stay taken for a second and the stop comes after about 100 ms, so returning
    // within 600 ms means the wait was given up, not that a place came free.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 600ms);
    a.join();
    b.join();
    c.join();
}

TEST(ConverterRunner, StopAndCloseEndTheWholeChildGroup)
{
    zvtest::TempDir dir;
    ConverterRunner runner(WriteFakeConverter(dir));
    platform::Event stop;
    std::thread later([&] {
        std::this_thread::sleep_for(300ms);
        stop.Set();
    });
    RunOptions o;
    o.stop = &stop;
    const auto t0 = std::chrono::steady_clock::now();
    RunReport r = runner.Run({"silent"}, o);
    later.join();
    EXPECT_EQ(r.result, kRunStopped);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1300ms);
    const size_t at = r.tail.find("pid=");
    ASSERT_NE(at, std::string::npos);
    // The four characters of "pid=" are skipped, and stoi ends at the first character that is not
    // a digit.
    const pid_t grandchild = std::stoi(r.tail.substr(at + 4));
    // The group is killed by then; the kernel takes a moment to finish it on a busy machine.
    EXPECT_TRUE(zvtest::WaitTill([&] { return ProcessGone(grandchild); }, 10000))
        << "the converter's own children end with it";

    // The close sequence ends a live run and refuses new ones.
    std::thread closer([&] {
        std::this_thread::sleep_for(300ms);
        runner.EndAll();
    });
    // No stop event is passed here, so the result can only come from EndAll on the other thread.
    EXPECT_EQ(runner.Run({"silent"}, RunOptions{}).result, kRunStopped);
    closer.join();
    // The refusal lasts: even a run that would end at once is turned away after EndAll.
    EXPECT_EQ(runner.Run({"normal"}, RunOptions{}).result, kRunStopped);
}

// A killed program leaves no converter behind: its ffmpeg (real, on an endless source) dies with it.
TEST(ConverterRunner, ConverterDiesWithTheProgram)
{
    const std::string ffmpeg = ConverterRunner::FindConverter("");
    ASSERT_FALSE(ffmpeg.empty());
    zvtest::TempDir dir;
    const std::string out = (dir / "out.avi").string();
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    // The forked child plays the program. It blocks in Run on an endless source until it is
    // killed, and leaves through _exit so that it never goes on with the parent's tests.
    if (program == 0) {
        ConverterRunner runner(ffmpeg);
        runner.Run({"-nostdin", "-y", "-re", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", out}, RunOptions{});
        ::_exit(0);
    }
    // The converter is the program's child that writes the output.
    pid_t converter = -1;
    EXPECT_TRUE(zvtest::WaitTill(
        [&] {
            for (const auto& e : std::filesystem::directory_iterator("/proc")) {
                std::ifstream stat(e.path() / "stat");
                std::string line;
                // Entries without a readable stat file are skipped; processes may also vanish
                // while the folder is being walked.
                if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
                    continue;
                // The text after the name starts with the state letter and the parent's process
                // id.
                std::istringstream rest(line.substr(line.rfind(')') + 2));
                char state = 0;
                pid_t parent = 0;
                rest >> state >> parent;
                if (parent == program)
                    converter = std::stoi(e.path().filename().string());
            }
            // The output file has to exist as well, since a freshly forked child already shows up
            // under the program before it has become the converter.
            return converter > 0 && std::filesystem::exists(out);
        },
        10000));
    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);
    // Checked only after the program has been killed and collected, so a failure here does not
    // leave it running.
    ASSERT_GT(converter, 0);
    EXPECT_TRUE(zvtest::WaitTill([&] { return ProcessGone(converter); }, 10000)) << "the converter outlived it";
    // Keeps a failed test from leaving an endless ffmpeg behind.
    if (!ProcessGone(converter))
        ::kill(converter, SIGKILL);
}
