#pragma once
// Test helpers: clips made with ffmpeg's lavfi sources, and ffprobe's view of a file.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/ConvertHost.h"
#include "convert/VideoConverter.h"
#include "tests/support/TestEnv.h"
#include "convert/VideoEncodeSettings.h"

namespace convtest {

// Runs ffmpeg with `args`; true on exit 0.
bool RunFfmpeg(const std::vector<std::string>& args);
// A clip of `seconds` with testsrc video (none when size is empty) and a sine tone (none when rate is 0).
bool MakeClip(const std::string& path, double seconds, const std::string& size, int fps, int sampleRate, int channels,
              const std::vector<std::string>& codec = {"-c:v", "mpeg4", "-c:a", "libmp3lame"});
// ffprobe's stream and format entries: "v.codec_name", "a.sample_rate", "format.duration", "tag.title", ...
std::map<std::string, std::string> Probe(const std::string& path);

// Records what the converter shows in the status line.
class RecordingHost : public convert::IConvertHost {
public:
    std::atomic<float> progress{0};
    std::mutex mutex;
    std::vector<std::string> texts;
    std::vector<int> modes;
    float highest = 0;
    std::atomic<float>& Progress() override { return progress; }
    void SetStatusText(const std::string& text) override
    {
        std::lock_guard lock(mutex);
        texts.push_back(text);
    }
    void SetProgressMode(int mode) override
    {
        std::lock_guard lock(mutex);
        modes.push_back(mode);
    }
    void RepaintStatus() override
    {
        std::lock_guard lock(mutex);
        highest = std::max(highest, progress.load());
    }
};

// Sorted names in a folder.
std::vector<std::string> Entries(const std::filesystem::path& folder);
// ffprobe's format duration in seconds, -1 when missing.
double Seconds(const std::map<std::string, std::string>& probe);
// Settings that keep the whole clip: trim 0..length.
convert::VideoEncodeSettings Whole(const std::string& src, int64_t length);
// Checks that `path` is a 160x120 24-bit JPEG.
void ExpectJpegThumbnail(const std::string& path);

// A converter on the real ffmpeg writing into a fresh data folder, with clips shared by a suite:
// a suite lists its clips in `Clips()` (name, seconds, size, fps, sample rate, channels).
struct ClipSpec {
    const char* name;
    double seconds;
    const char* size;
    int fps, sampleRate, channels;
};

template <const ClipSpec* Specs, size_t Count>
class ConverterFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_clips = new zvtest::TempDir;
        for (size_t i = 0; i < Count; ++i)
            ASSERT_TRUE(MakeClip(Clip(Specs[i].name), Specs[i].seconds, Specs[i].size, Specs[i].fps,
                                 Specs[i].sampleRate, Specs[i].channels));
    }
    static void TearDownTestSuite() { delete s_clips; }
    static std::string Clip(const std::string& name) { return (*s_clips / name).string(); }

    zvtest::TempDir data;
    RecordingHost host;
    convert::ConverterRunner runner{convert::ConverterRunner::FindConverter("")};
    convert::VideoConverter conv{runner, host, data.str(), ""};
    static inline zvtest::TempDir* s_clips = nullptr;
};

}  // namespace convtest
