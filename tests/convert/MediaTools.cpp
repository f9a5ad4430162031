/*
 * Runs ffmpeg and ffprobe as child processes to make small test clips and to read back what a
 * converted file holds. RunFfmpeg and Probe both go through Tool, which finds the program, and
 * Run, which waits for it and collects its output. MakeClip turns its arguments into one ffmpeg
 * command line, and Probe flattens ffprobe's report into a map that Seconds and the tests look
 * values up in.
 */
#include "tests/convert/MediaTools.h"

#include <gtest/gtest.h>

#include <FreeImage.h>

#include <algorithm>
#include <sstream>

#include "convert/ConverterProcess.h"
#include "platform/ChildProcess.h"

namespace convtest {

namespace {

// Takes the folder of the ffmpeg that the converter itself finds, so /usr/bin/ffmpeg gives
// /usr/bin/ffprobe. For a path without a slash, npos + 1 wraps to 0 and the bare name is left.
std::string Tool(const char* name)
{
    std::string ffmpeg = convert::ConverterRunner::FindConverter("");
    return ffmpeg.substr(0, ffmpeg.rfind('/') + 1) + name;
}

// False when the program does not start or exits with anything but 0. Its error text is read as
// well but dropped.
bool Run(const std::string& program, const std::vector<std::string>& args, std::string& out)
{
    platform::ChildProcess child;
    if (!child.Start(program, args, platform::ChildProcess::PipeStdout | platform::ChildProcess::PipeStderr))
        return false;
    std::string err;
    child.ReadAll(out, err, std::chrono::seconds(60));
    child.WaitForExit(std::chrono::seconds(60));
    return child.ExitCode() == 0;
}

}  // namespace

bool RunFfmpeg(const std::vector<std::string>& args)
{
    std::string out;
    // These go before the caller's arguments: -nostdin keeps ffmpeg off the terminal, and -y
    // overwrites an existing file instead of asking.
    std::vector<std::string> all = {"-nostdin", "-y", "-v", "error"};
    all.insert(all.end(), args.begin(), args.end());
    return Run(Tool("ffmpeg"), all, out);
}

bool MakeClip(const std::string& path, double seconds, const std::string& size, int fps, int sampleRate, int channels,
              const std::vector<std::string>& codec)
{
    std::vector<std::string> args;
    const std::string d = std::to_string(seconds);
    if (!size.empty()) {
        args.insert(args.end(), {"-f", "lavfi", "-i",
                                 "testsrc=size=" + size + ":rate=" + std::to_string(fps) + ":duration=" + d});
    }
    if (sampleRate > 0) {
        args.insert(args.end(), {"-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=" + std::to_string(sampleRate) + ":duration=" + d});
        // Placed after the last input, -ac applies to the output and spreads the mono sine tone
        // over the wanted channels.
        args.insert(args.end(), {"-ac", std::to_string(channels)});
    }
    // Options come in pairs, and a last one without a value is dropped. A codec is passed only if
    // its stream exists: with an empty size, "-c:v mpeg4" is left out and "-c:a libmp3lame" stays.
    // Other options pass regardless.
    for (size_t i = 0; i + 1 < codec.size(); i += 2) {
        const bool video = codec[i] == "-c:v";
        if ((video && !size.empty()) || (!video && sampleRate > 0) || (codec[i] != "-c:v" && codec[i] != "-c:a"))
            args.insert(args.end(), {codec[i], codec[i + 1]});
    }
    args.push_back(path);
    return RunFfmpeg(args);
}

std::map<std::string, std::string> Probe(const std::string& path)
{
    // One line a section: "stream|codec_name=mjpeg|codec_type=video|..." and "format|duration=..|tag:title=..".
    std::string out;
    Run(Tool("ffprobe"),
        {"-v", "error", "-show_entries",
         "stream=codec_type,codec_name,pix_fmt,width,height,r_frame_rate,sample_rate,channels,bit_rate:format="
         "duration:"
         "format_tags=title",
         "-of", "compact", path},
        out);
    std::map<std::string, std::string> m;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        // Fields are held back until the line ends, because codec_name comes before the codec_type
        // that decides its prefix.
        std::vector<std::pair<std::string, std::string>> fields;
        std::string prefix;
        std::istringstream parts(line);
        std::string field;
        while (std::getline(parts, field, '|')) {
            const size_t eq = field.find('=');
            if (eq == std::string::npos)
                continue;
            std::string key = field.substr(0, eq), value = field.substr(eq + 1);
            if (key == "codec_type")
                prefix = value == "video" ? "v." : value == "audio" ? "a." : "o.";
            fields.emplace_back(key, value);
        }
        const bool format = line.rfind("format", 0) == 0;
        for (auto& [key, value] : fields) {
            // emplace keeps the first value for a key, so with two audio streams "a.codec_name" is
            // that of the first.
            if (format)
                m.emplace(key.rfind("tag:", 0) == 0 ? "tag." + key.substr(4) : "format." + key, value);
            else if (key != "codec_type")
                m.emplace(prefix + key, value);
        }
    }
    return m;
}

std::vector<std::string> Entries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order, so sorting lets tests compare the list with a
    // literal one.
    std::sort(names.begin(), names.end());
    return names;
}

double Seconds(const std::map<std::string, std::string>& p)
{
    auto it = p.find("format.duration");
    return it == p.end() ? -1 : std::stod(it->second);
}

// Settings that keep the whole clip: trim 0..length.
convert::VideoEncodeSettings Whole(const std::string& src, int64_t length)
{
    convert::VideoEncodeSettings r;
    r.m_szSource = src;
    r.m_i64TrimLength = length;
    r.m_i64TrimEnd = length;
    r.m_iQuality = 5;
    return r;
}

// The type is read from the file's contents, so the extension does not matter. A failed ASSERT
// leaves only this function, and the calling test goes on. The size checks use EXPECT so that
// FreeImage_Unload is still reached.
void ExpectJpegThumbnail(const std::string& path)
{
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(FreeImage_GetFileType(path.c_str(), 0), FIF_JPEG);
    FIBITMAP* dib = FreeImage_Load(FIF_JPEG, path.c_str(), 0);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(FreeImage_GetWidth(dib), 160u);
    EXPECT_EQ(FreeImage_GetHeight(dib), 120u);
    EXPECT_EQ(FreeImage_GetBPP(dib), 24u);
    FreeImage_Unload(dib);
}

}  // namespace convtest
