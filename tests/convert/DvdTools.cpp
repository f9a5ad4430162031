/*
 * Builds a PAL DVD folder for tests by running two external tools in turn: for each title ffmpeg
 * renders a clip and dvdauthor adds it as a title set, then a last dvdauthor run writes the table
 * of contents. The first failing step ends the work with false and leaves what is already in the
 * folder.
 */
#include "tests/convert/DvdTools.h"

#include <filesystem>

#include "platform/ChildProcess.h"
#include "tests/convert/MediaTools.h"

namespace convtest {

namespace {

bool RunDvdauthor(const std::vector<std::string>& args)
{
    // VIDEO_FORMAT has to be set before Start, because dvdauthor takes the TV standard from its
    // environment.
    platform::ChildProcess child;
    ::setenv("VIDEO_FORMAT", "PAL", 1);
    if (!child.Start("/usr/bin/dvdauthor", args,
                     platform::ChildProcess::PipeStdout | platform::ChildProcess::PipeStderr))
        return false;
    std::string out, err;
    child.ReadAll(out, err, std::chrono::seconds(120));
    child.WaitForExit(std::chrono::seconds(120));
    return child.ExitCode() == 0;
}

}  // namespace

bool MakeDvdFolder(const std::string& folder, const std::vector<double>& titleSeconds)
{
    std::filesystem::create_directories(folder);
    int i = 0;
    for (double s : titleSeconds) {
        const std::string mpg = folder + "/t" + std::to_string(++i) + ".mpg";
        const std::string d = std::to_string(s);
        if (!RunFfmpeg({"-f", "lavfi", "-i", "testsrc=duration=" + d + ":size=720x576:rate=25", "-f", "lavfi", "-i",
                        "sine=duration=" + d, "-target", "pal-dvd", mpg}))
            return false;
        if (!RunDvdauthor({"-o", folder, "-t", mpg}))
            return false;
        std::filesystem::remove(mpg);
    }
    // -T indexes the title sets found in the folder, so it must follow the last of them.
    return RunDvdauthor({"-o", folder, "-T"});
}

}  // namespace convtest
