// The same 60-second stereo WAV encoded to MP3 at 128 kbit/s (constant rate, CRC on) through the lame_enc
// plug-in (the encoder host's chunked calls and file writes, as a rip makes them) and by the `lame` program
// (in plain stereo as the plug-in encodes; no ReplayGain analysis, no tag frame: the plug-in makes neither at a
// constant rate), alternately in one run. Whole wall time; ratio = plug-in / lame.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cdrip/AudioEncoder.h"
#include "platform/ChildProcess.h"

namespace {

using Clock = std::chrono::steady_clock;

// Holds the same sound twice: as a WAV file for the lame program and as samples in memory for the
// plug-in. If the file could not be made, pcm stays empty, which the benchmark checks before it
// starts.
struct Setup {
    std::filesystem::path dir;
    std::string wav;
    std::vector<int16_t> pcm;  // interleaved stereo
    Setup()
    {
        char tmpl[] = "/tmp/zvbench.XXXXXX";
        // mkdtemp writes the chosen name over the X characters, so the template must be a writable
        // array and not a literal.
        dir = ::mkdtemp(tmpl);
        wav = (dir / "in.wav").string();
        platform::ChildProcess make;
        // Two mono sources, a tone and pink noise, are merged into the two channels, so left and
        // right differ. The child must have finished before the file is read below.
        make.Start(
            "/usr/bin/ffmpeg",
            {"-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=60",
             "-f", "lavfi", "-i", "anoisesrc=color=pink:sample_rate=44100:duration=60:amplitude=0.2",
             "-filter_complex", "[0][1]amerge=inputs=2", "-ac", "2", "-c:a", "pcm_s16le", wav},
            platform::ChildProcess::NoPipes);
        make.WaitForExit(std::chrono::milliseconds(-1));
        std::ifstream in(wav, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The samples of the "data" chunk.
        size_t at = 12;
        // Walks the RIFF chunks after the 12-byte file header; each has a 4-byte name and a 4-byte
        // length before its content. The condition keeps both reads inside the buffer.
        while (at + 8 <= bytes.size()) {
            uint32_t size = 0;
            std::memcpy(&size, &bytes[at + 4], 4);
            if (std::memcmp(&bytes[at], "data", 4) == 0) {
                // The declared length is limited to the bytes really present, then halved to count
                // 16-bit samples. Sixty seconds give 60 * 44100 * 2 = 5,292,000 samples from
                // 10,584,000 bytes.
                const size_t n = std::min<size_t>(size, bytes.size() - at - 8) / 2;
                pcm.resize(n);
                std::memcpy(pcm.data(), &bytes[at + 8], n * 2);
                break;
            }
            // Chunks are padded to an even length: one of 5 bytes moves on by 8 + 5 + 1 = 14.
            at += 8 + size + (size & 1);
        }
    }
    ~Setup() { std::filesystem::remove_all(dir); }
};

// Created on the first call and destroyed at normal program exit, so the folder lasts for all
// iterations.
Setup& Shared()
{
    static Setup s;
    return s;
}

// The clock covers opening the output, starting the encoder, each chunk, the final flush and both
// closes, to match a lame process timed from start to exit.
double ThroughPlugin(cdrip::CLameEncoder& enc, const std::vector<int16_t>& pcm, const std::string& out)
{
    const auto t0 = Clock::now();
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    enc.SetBitrate(128, 0, 320);
    cdrip::CAudioTag tag;
    tag.m_csTitle = "bench";
    tag.m_csOutputPath = out;
    // Init fills both: samples is the chunk length, counted in single 16-bit values and not in
    // stereo pairs, and size is the output buffer to allocate. The buffer can therefore only be
    // made after Init.
    uint32_t samples = 0, size = 0;
    if (fd < 0 || enc.Init(tag, samples, size) != 0) {
        std::fprintf(stderr, "the plug-in did not start\n");
        // std::exit still runs the destructors of static objects, so the temporary folder is
        // removed on this path too.
        std::exit(1);
    }
    std::vector<uint8_t> buffer(size);
    uint32_t bytes = 0;
    for (size_t at = 0; at < pcm.size(); at += samples) {
        // The last chunk takes what is left. If samples were 2304, there would be 2296 full chunks
        // and a last one of 2016.
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(samples, pcm.size() - at));
        enc.EncodeChunk(n, pcm.data() + at, buffer.data(), bytes);
        // A chunk may yield no output yet, in which case nothing is written. A short write ends
        // the program, since a truncated file would spoil the comparison.
        if (bytes && ::write(fd, buffer.data(), bytes) != static_cast<ssize_t>(bytes))
            std::exit(1);
    }
    // Fetches what the encoder still holds after the last chunk, so it must come after the loop
    // and before Close.
    enc.Finish(buffer.data(), bytes);
    if (bytes && ::write(fd, buffer.data(), bytes) != static_cast<ssize_t>(bytes))
        std::exit(1);
    ::close(fd);
    enc.Close();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double ThroughLame(const std::string& wav, const std::string& out)
{
    const auto t0 = Clock::now();
    platform::ChildProcess child;
    child.Start("/usr/bin/lame", {"--quiet", "--noreplaygain", "-m", "s", "-b", "128", "--cbr", "-p", "-t", wav, out},
                platform::ChildProcess::NoPipes);
    child.WaitForExit(std::chrono::milliseconds(-1));
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_PluginVersusLame(benchmark::State& state)
{
    // Fetched before the loop, so generating the WAV is not timed.
    Setup& s = Shared();
    cdrip::CLameEncoder enc(ZV_PLUGIN_PATH);
    if (!enc.IsValid() || s.pcm.empty() || !std::filesystem::exists("/usr/bin/lame")) {
        state.SkipWithError("plug-in, WAV or lame missing");
        return;
    }
    double ours = 0, lame = 0;
    for (auto _ : state) {
        const double a = ThroughPlugin(enc, s.pcm, (s.dir / "plugin.mp3").string());
        const double b = ThroughLame(s.wav, (s.dir / "lame.mp3").string());
        ours += a;
        lame += b;
        // With manual time the reported iteration is the sum of both encodings; the counters below
        // separate them.
        state.SetIterationTime(a + b);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["plugin_s"] = ours / n;
    state.counters["lame_s"] = lame / n;
    // Dividing the sums gives the same ratio as dividing the averages. Sums of 3.0 s and 2.5 s
    // over 5 iterations give 0.6, 0.5 and a ratio of 1.2, the plug-in being slower.
    state.counters["ratio"] = ours / lame;
    // Sizes of the files from the last iteration, as each run overwrites the one before. At 128
    // kbit/s, 60 seconds come to about 960,000 bytes, so a size far from that shows that the two
    // did not do the same work.
    state.counters["plugin_bytes"] = static_cast<double>(std::filesystem::file_size(s.dir / "plugin.mp3"));
    state.counters["lame_bytes"] = static_cast<double>(std::filesystem::file_size(s.dir / "lame.mp3"));
}

}  // namespace

BENCHMARK(BM_PluginVersusLame)->Iterations(5)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
