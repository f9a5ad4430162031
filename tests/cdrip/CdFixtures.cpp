/*
 * Generates the CD data that tests compare against, with one sine formula behind all the tone
 * audio. ToneSample fills the image written by WriteCdImage, the expected PCM from ToneFrames and
 * the answers of FakeCdDevice::Read, so the three agree sample for sample when given the same
 * track number and sample index. Sizes rest on one CD frame being 588 stereo pairs of 16-bit
 * samples, 2352 bytes, with 75 frames to the second. The remaining helpers load stored entries,
 * wrap PCM in a WAVE header and list what a directory holds.
 */
#include "tests/cdrip/CdFixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace zvtest {

namespace {

// Frames to the cue sheet's minute:second:frame form: 15750 gives 03:30:00, from 15750 / 4500 = 3
// and 210 s % 60 = 30.
std::string Msf(int frames)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", frames / 4500, (frames / 75) % 60, frames % 75);
    return text;
}

}  // namespace

std::vector<std::string> XmcdFixture(const std::string& name)
{
    // Without ZV_SOURCE_DIR the path is relative to the working directory. A file that cannot be
    // opened gives an empty list, not an error.
    const char* src = std::getenv("ZV_SOURCE_DIR");
    std::ifstream in(std::filesystem::path(src ? src : ".") / "tests/cdrip/data" / name, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void ToneSample(int track, int64_t k, int16_t& left, int16_t& right)
{
    const double t = static_cast<double>(k) / 44100.0;
    // Left and right differ in pitch and amplitude, so swapped channels do not compare equal.
    left = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * track * t));
    right = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 330.0 * track * t));
}

std::filesystem::path WriteCdImage(const std::filesystem::path& dir, const std::string& name,
                                   const std::vector<ImageTrack>& tracks, bool sparse)
{
    const auto cue = dir / (name + ".cue");
    const auto bin = dir / (name + ".bin");
    std::ofstream c(cue, std::ios::binary);
    c << "FILE \"" << name << ".bin\" BINARY\n";
    std::ofstream b(bin, std::ios::binary);
    // Counts frames from the start of the .bin, without the 150-frame lead-in; lengths 15750 and
    // 14100 put track 3 at 29850, written as 06:38:00.
    int at = 0;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const int number = static_cast<int>(i) + 1;
        char head[64];
        std::snprintf(head, sizeof head, "  TRACK %02d %s\n", number, tracks[i].audio ? "AUDIO" : "MODE1/2352");
        c << head << "    INDEX 01 " << Msf(at) << "\n";
        if (sparse) {
            b.seekp(static_cast<std::streamoff>(at) * 2352);
            const int16_t mark[2] = {static_cast<int16_t>(0x5A00 + number), static_cast<int16_t>(0x5A00 + number)};
            b.write(reinterpret_cast<const char*>(mark), sizeof mark);
        } else {
            std::vector<int16_t> frame(588 * 2);
            for (int f = 0; f < tracks[i].frames; ++f) {
                for (int s = 0; s < 588; ++s) {
                    if (tracks[i].audio)
                        ToneSample(number, static_cast<int64_t>(f) * 588 + s, frame[2 * s], frame[2 * s + 1]);
                    else
                        frame[2 * s] = frame[2 * s + 1] = 0;
                }
                b.write(reinterpret_cast<const char*>(frame.data()), 2352);
            }
        }
        at += tracks[i].frames;
    }
    // Closing flushes the markers before the resize, which extends the file from the last marker
    // to the full length of the last track.
    b.close();
    if (sparse)
        std::filesystem::resize_file(bin, static_cast<uintmax_t>(at) * 2352);
    return cue;
}

std::string ToneFrames(int track, int from, int frames)
{
    std::string pcm(static_cast<size_t>(frames) * 2352, '\0');
    auto* out = reinterpret_cast<int16_t*>(pcm.data());
    // The sample index runs on from the track's start, so a piece taken at frame 10 begins with
    // pair 5880 and matches the middle of a longer read.
    for (int64_t k = 0; k < static_cast<int64_t>(frames) * 588; ++k)
        ToneSample(track, static_cast<int64_t>(from) * 588 + k, out[2 * k], out[2 * k + 1]);
    return pcm;
}

std::string WavFile(const std::string& pcm, int rate, int channels)
{
    auto u32 = [](uint32_t v) {
        return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                           static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
    };
    auto u16 = [](unsigned v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
    // The RIFF size counts "WAVE" (4), the LIST chunk (8 + 4), the format chunk (8 + 16), the data
    // header (8) and the PCM.
    const auto size = static_cast<uint32_t>(pcm.size());
    // A LIST chunk before the format, as tagging tools write it.
    return "RIFF" + u32(4 + 12 + 24 + 8 + size) + "WAVE" + "LIST" + u32(4) + "INFO" + "fmt " + u32(16) + u16(1) +
           u16(static_cast<unsigned>(channels)) + u32(static_cast<uint32_t>(rate)) +
           u32(static_cast<uint32_t>(rate * channels * 2)) + u16(static_cast<unsigned>(channels * 2)) + u16(16) +
           "data" + u32(size) + pcm;
}

bool FakeCdDevice::Read(int lsn, int count, uint8_t* out)
{
    // Counted and logged before the failure check, so failed reads use up a call index too.
    const int call = reads++;
    readLog.emplace_back(lsn, count);
    if (failRead && failRead(lsn, count, call))
        return false;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const int first = tracks[i].start - 150;
        // The whole read must lie in one track: with 300 frames starting at 150, lsn 298 for 2
        // frames succeeds and lsn 299 for 2 fails.
        if (lsn >= first && lsn + count <= first + tracks[i].frames) {
            auto* pcm = reinterpret_cast<int16_t*>(out);
            for (int64_t k = 0; k < static_cast<int64_t>(count) * 588; ++k)
                ToneSample(static_cast<int>(i) + 1, static_cast<int64_t>(lsn - first) * 588 + k, pcm[2 * k],
                           pcm[2 * k + 1]);
            return true;
        }
    }
    return false;
}

std::vector<std::string> FilesUnder(const std::filesystem::path& dir)
{
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    // With the error code, a directory that cannot be opened yields the end iterator and so an
    // empty list.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file())
            out.push_back(fs::relative(it->path(), dir).string());
    // Directory iteration order is unspecified; sorting lets tests compare against a fixed list.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace zvtest
