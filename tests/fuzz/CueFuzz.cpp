// libFuzzer target for CD images: the input is a .cue sheet beside a .bin of 300 frames, opened as the program
// opens an image drive. Track starts and lengths are never negative, the disc has at most 99 tracks, and no
// read succeeds that would reach past the .bin's last frame (it would hand a rip undefined bytes).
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool binWritten = [] {
        const std::vector<std::uint8_t> bin(static_cast<std::size_t>(kBinFrames) * kFrameBytes, 0x5A);
        fuzzfile::Write("disc.bin", bin.data(), bin.size());
        return true;
    }();
    (void)binWritten;
    const std::string cue = fuzzfile::Write("disc.cue", data, size);
    std::unique_ptr<ICdDevice> device = LibcdioDevice::Open(cue);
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
    // Reads at each track's start and around the disc's end, as a rip asks for them.
    std::vector<int> starts = {0, kBinFrames - 1, kBinFrames, drive.DiscLengthFrames() - 1};
    for (int i = 0; i < n; ++i)
        starts.push_back(drive.GetTrack(i).m_nStartFrame - kLeadInFrames);
    for (const int lsn : starts) {
        for (const int count : {1, 4}) {
            std::unique_ptr<std::uint8_t[]> out;
            if (drive.ReadSectors(lsn, count, out) > 0 && (lsn < 0 || lsn + count > kBinFrames))
                std::abort();
        }
    }
    return 0;
}
