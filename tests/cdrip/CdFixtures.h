#pragma once
// CD fixtures made at test time: .cue/.bin images of short tone tracks (optionally sparse, with marked
// samples at the track starts), and an in-memory device with scripted failures.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cdrip/CdDrive.h"

namespace zvtest {

struct ImageTrack {
    int frames = 0;
    bool audio = true;
};

// Writes <dir>/<name>.cue and <dir>/<name>.bin; tracks follow each other from the start of the .bin (the
// first starts at frame 150). Audio frames hold a tone per track (440 Hz x track number) unless `sparse`:
// then the .bin is only sized, and each track's first sample is the marker 0x5A00 + track number.
std::filesystem::path WriteCdImage(const std::filesystem::path& dir, const std::string& name,
                                   const std::vector<ImageTrack>& tracks, bool sparse = false);

// Every regular file below `dir` (relative paths, sorted), hidden ones included: what a rip left.
std::vector<std::string> FilesUnder(const std::filesystem::path& dir);

// The lines of the CD-database entry tests/cdrip/data/<name> (without line ends).
std::vector<std::string> XmcdFixture(const std::string& name);

// The 16-bit stereo sample pair k of a tone track made by WriteCdImage.
void ToneSample(int track, int64_t k, int16_t& left, int16_t& right);

// `frames` CD frames of track `track`'s tone from its frame `from`, as raw 16-bit little-endian stereo PCM.
std::string ToneFrames(int track, int from, int frames);
// The PCM as a RIFF WAVE file: 16-bit PCM of `channels` channels at `rate` Hz.
std::string WavFile(const std::string& pcm, int rate = 44100, int channels = 2);

// A device over PCM in memory. `failRead` decides, per read (lsn, count, call index from 0), whether it fails.
class FakeCdDevice : public cdrip::ICdDevice {
public:
    struct Track {
        int start = 150;
        int frames = 0;
        bool audio = true;
    };
    std::vector<Track> tracks;
    int reportedCount = -1;  // -1: the number of tracks
    std::function<bool(int lsn, int count, int call)> failRead;
    int reads = 0;
    std::vector<std::pair<int, int>> readLog;  // (lsn, count)

    int QueryTrackCount() override { return reportedCount >= 0 ? reportedCount : static_cast<int>(tracks.size()); }
    int QueryTrackStart(int t) override { return Valid(t) ? tracks[t - 1].start : 0; }
    int QueryTrackLength(int t) override { return Valid(t) ? tracks[t - 1].frames : 0; }
    int QueryDiscLength() override
    {
        return tracks.empty() ? 0 : tracks.back().start + tracks.back().frames - tracks.front().start + 1;
    }
    bool IsAudioTrack(int t) override { return Valid(t) && tracks[t - 1].audio; }
    bool Read(int lsn, int count, uint8_t* out) override;
    bool Play(int, int) override { return true; }
    bool Stop() override { return true; }
    bool IsPlaying() override { return false; }

private:
    bool Valid(int t) const { return t >= 1 && t <= static_cast<int>(tracks.size()); }
};

}  // namespace zvtest
