#pragma once
// A CD image described by a cue sheet, read as a drive: one raw file for the whole disc, or one file per
// track, or a track whose INDEX 00 ends one file and whose INDEX 01 starts the next.
//
// The disc is the sheet's files one after the other, with the silence of PREGAP and POSTGAP statements
// (which no file holds) where they stand. A track starts at its INDEX 01; its length runs to the next
// track's start (so it holds the next track's INDEX 00 gap, as on a pressed disc) or to the end of the last
// file. Files: BINARY (raw sectors, audio little-endian), MOTOROLA (the same, audio big-endian) and WAVE
// (RIFF PCM, 16 bits, stereo, 44,100 Hz); a RIFF file is read as WAVE whatever the sheet calls it. A file's
// last sector may be short; it is read padded with zeros.
// FILE names come from outside: only the last part of a name is used, looked up in the sheet's own folder
// (letter case aside), never through a link. A sheet naming one file that is not there reads the .bin of
// the sheet's own name.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cdrip/CdDrive.h"
#include "core/FolderAt.h"

namespace cdrip {

class CueImageDevice final : public ICdDevice {
public:
    // Null when the sheet cannot be read whole: a file missing or of another kind, a statement out of place
    // or out of range, an index past its file's end, more than 99 tracks.
    static std::unique_ptr<CueImageDevice> Open(const std::string& cuePath);

    int QueryTrackCount() override { return static_cast<int>(m_tracks.size()); }
    int QueryTrackStart(int track) override;
    int QueryTrackLength(int track) override;
    int QueryDiscLength() override;
    bool IsAudioTrack(int track) override;
    // Any thread: the image does not change once open.
    bool Read(int lsn, int count, uint8_t* out) override;
    // An image has no audio output.
    bool Play(int, int) override { return false; }
    bool Stop() override { return false; }
    bool IsPlaying() override { return false; }

    struct Extent {
        int64_t start = 0;   // first frame on the disc, lead-in excluded
        int64_t frames = 0;  // frames on the disc
        int file = -1;       // index into m_files; -1: silence
        int64_t offset = 0;  // byte of the first frame in the file
        int sectorBytes = 0;
    };
    struct Source {
        UniqueFd fd;
        int64_t end = 0;  // byte after the file's data
        bool swap = false;
    };
    struct Track {
        int64_t start = 0;  // its INDEX 01, lead-in excluded
        bool audio = true;
    };

private:
    CueImageDevice() = default;
    friend class CueSheetReader;
    std::vector<Source> m_files;
    std::vector<Extent> m_extents;
    std::vector<Track> m_tracks;
    int64_t m_leadOut = 0;
};

}  // namespace cdrip
