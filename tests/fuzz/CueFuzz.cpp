// libFuzzer target for CD images: the input is a .cue sheet beside three files it may name (disc.bin of 300
// frames, b.bin of 150, c.wav of 75 and a short one), opened as the program opens an image drive. Track
// starts and lengths are never negative, the disc has at most 99 tracks, no read succeeds that would reach
// past the disc's lead-out, and every byte read is audio of one of the files or silence, never a header
// byte or memory of any other kind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cdrip/CdDrive.h"
#include "tests/fuzz/FuzzFile.h"

using namespace cdrip;

namespace {

constexpr int kBinFrames = 300;

void WriteFiles()
{
    const std::vector<std::uint8_t> bin(static_cast<std::size_t>(kBinFrames) * kFrameBytes, 0x5A);
    fuzzfile::Write("disc.bin", bin.data(), bin.size());
    const std::vector<std::uint8_t> b(150 * static_cast<std::size_t>(kFrameBytes), 0x6B);
    fuzzfile::Write("b.bin", b.data(), b.size());
    // 75 frames and 100 bytes of PCM: 16 bits, stereo, 44,100 Hz.
    const std::uint32_t data = 75 * kFrameBytes + 100;
    std::string wav = "RIFF";
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            wav += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    u32(36 + data);
    wav += "WAVEfmt ";
    u32(16);
    wav += std::string("\x01\x00\x02\x00", 4);
    u32(44100);
    u32(44100 * 4);
    wav += std::string("\x04\x00\x10\x00", 4);
    wav += "data";
    u32(data);
    wav += std::string(data, '\x7C');
    fuzzfile::Write("c.wav", reinterpret_cast<const std::uint8_t*>(wav.data()), wav.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool filesWritten = [] {
        WriteFiles();
        return true;
    }();
    (void)filesWritten;
    const std::string cue = fuzzfile::Write("disc.cue", data, size);
    std::unique_ptr<ICdDevice> device = OpenCdDevice(cue);
    ICdDevice* raw = device.get();
    CCdDrive drive('Z', std::move(device));
    if (!raw)
        return 0;
    const int n = drive.GetTrackCount();
    if (n < 0 || n > kMaxTracks || drive.DiscLengthFrames() < 0)
        std::abort();
    for (int i = 0; i < n; ++i) {
        const CCdTrack& t = drive.GetTrack(i);
        if (t.m_nStartFrame < 0 || t.m_nLengthFrames < 0)
            std::abort();
    }
    const int leadOut = n > 0 ? drive.GetTrack(0).m_nStartFrame - kLeadInFrames + drive.DiscLengthFrames() - 1 : 0;
    // Reads at each track's start and around the disc's and the files' ends, as a rip asks for them.
    std::vector<int> starts = {0, kBinFrames - 1, kBinFrames, kBinFrames + 150, leadOut - 1, leadOut};
    for (int i = 0; i < n; ++i)
        starts.push_back(drive.GetTrack(i).m_nStartFrame - kLeadInFrames);
    for (const int lsn : starts) {
        for (const int count : {1, 4}) {
            std::unique_ptr<std::uint8_t[]> out;
            if (drive.ReadSectors(lsn, count, out) <= 0)
                continue;
            if (lsn < 0 || lsn + count > leadOut)
                std::abort();
            for (int k = 0; k < count * kFrameBytes; ++k)
                if (out[k] != 0 && out[k] != 0x5A && out[k] != 0x6B && out[k] != 0x7C)
                    std::abort();
        }
    }
    return 0;
}
