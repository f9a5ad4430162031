#pragma once
// The audio CD: its tracks, the disc's CD-database id, play through the drive and raw CD-DA reads.
//
// Frames: every position and length counts CD frames (sectors) of 1/75 s; an audio frame is 2352 bytes
// (588 stereo samples of 16 bits at 44,100 Hz). Track starts include the 150-frame lead-in, as a drive
// reports them: the first track of a disc normally starts at frame 150.
//
// A CCdDrive reads through an ICdDevice: LibcdioDevice over a device node (libcdio), CueImageDevice over a
// .cue sheet and the files it names (CueImage.h), or a fake in tests. One mutex per device guards every libcdio call, because a CdIo_t is not thread-safe:
// the GUI thread plays and stops while a rip's reader thread reads.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cdrip {

inline constexpr int kFrameBytes = 2352;
inline constexpr int kLeadInFrames = 150;
inline constexpr int kMaxTracks = 99;

// The process's libcdio message handler: messages go nowhere, never to stderr, and an error-level message
// never ends the program (the library's own handler calls exit(1)). Call before any libcdio call; later
// calls do nothing.
void InstallCdioLogHandler();

class CCdTrack {
public:
    virtual ~CCdTrack() = default;
    int m_nNumber = 0;      // 1-based
    std::string m_csLabel;  // "Track %02d" until looked up or renamed
    int m_nStartFrame = 0;  // lead-in included
    int m_nLengthFrames = 0;
    int m_bAudio = 0;
};

class CCdDisc {
public:
    CCdDisc() { Reset(); }
    virtual ~CCdDisc() = default;
    void Reset();
    int GetTrackCount() const { return static_cast<int>(m_aTracks.size()); }
    // i is 0-based; out of range throws std::out_of_range.
    CCdTrack& GetTrack(int i) { return m_aTracks.at(static_cast<size_t>(i)); }
    const CCdTrack& GetTrack(int i) const { return m_aTracks.at(static_cast<size_t>(i)); }
    const std::vector<CCdTrack>& Tracks() const { return m_aTracks; }
    // The usual CD-database id: digit sums of the track starts in whole seconds, the playing time as lead-out
    // seconds minus first track seconds, the track count.
    uint32_t ComputeDiscId();
    uint32_t DiscId() const { return m_dwDiscId; }
    // Lead-out - first track start + 1.
    int DiscLengthFrames() const { return m_nDiscLengthFrames; }

    const std::string& Artist() const { return m_csArtist; }
    const std::string& Album() const { return m_csAlbum; }
    const std::string& Genre() const { return m_csGenre; }
    const std::string& Year() const { return m_csYear; }
    void SetArtist(const std::string& s) { m_csArtist = s; }
    void SetAlbum(const std::string& s) { m_csAlbum = s; }
    void SetGenre(const std::string& s) { m_csGenre = s; }
    void SetYear(const std::string& s) { m_csYear = s; }

protected:
    void AddTrack(const CCdTrack& track) { m_aTracks.push_back(track); }
    void SetDiscLength(int frames) { m_nDiscLengthFrames = frames; }

private:
    std::string m_csArtist, m_csAlbum, m_csGenre, m_csYear;
    int m_nDiscLengthFrames = 0;
    uint32_t m_dwDiscId = 0;
    std::vector<CCdTrack> m_aTracks;
};

// What a drive answers. Track numbers are 1-based positions on the disc (the first track on the disc is 1,
// whatever number the disc gives it). Every failed query counts 0 / not audio.
class ICdDevice {
public:
    virtual ~ICdDevice() = default;
    virtual int QueryTrackCount() = 0;
    virtual int QueryTrackStart(int track) = 0;   // lead-in included
    virtual int QueryTrackLength(int track) = 0;  // frames
    virtual int QueryDiscLength() = 0;            // lead-out - first track start + 1
    virtual bool IsAudioTrack(int track) = 0;
    // Reads `count` CD-DA frames from `lsn` (start without the lead-in) into `out` (count x 2352 bytes).
    // True only when every byte was read. Any thread.
    virtual bool Read(int lsn, int count, uint8_t* out) = 0;
    // Plays the frames [from, to) (lead-in included) through the drive's audio output.
    virtual bool Play(int fromFrame, int toFrame) = 0;
    virtual bool Stop() = 0;
    virtual bool IsPlaying() = 0;
};

class LibcdioDevice final : public ICdDevice {
public:
    // `path`: a device node, or a .bin read through the .cue of its base name. A .cue itself is no device of
    // libcdio's (OpenCdDevice reads it). Nothing opens on failure.
    static std::unique_ptr<LibcdioDevice> Open(const std::string& path);
    ~LibcdioDevice() override;
    int QueryTrackCount() override;
    int QueryTrackStart(int track) override;
    int QueryTrackLength(int track) override;
    int QueryDiscLength() override;
    bool IsAudioTrack(int track) override;
    bool Read(int lsn, int count, uint8_t* out) override;
    bool Play(int fromFrame, int toFrame) override;
    bool Stop() override;
    bool IsPlaying() override;

private:
    LibcdioDevice(void* cdio, bool image) : m_cdio(cdio), m_bImage(image) {}
    int FirstTrackLocked() const;
    int CountLocked() const;
    int StartLocked(int track) const;
    void* m_cdio;
    bool m_bImage;
    std::mutex m_mutex;
};

// The device of `path`: a .cue sheet is read as a CD image (CueImageDevice), anything else by libcdio.
// Null when it cannot be opened.
std::unique_ptr<ICdDevice> OpenCdDevice(const std::string& path);

// The path a drive letter stands for: the device node of an optical drive, or a registered .cue image
// that opens with all its files; empty otherwise.
std::string CdDevicePathOf(char letter);

class CCdDrive : public CCdDisc {
public:
    // Opens the drive (or image) on `letter` through the drive map and reads the track list. Never fails: a
    // drive that cannot be opened gives a disc without tracks.
    explicit CCdDrive(char letter);
    // Tests: a drive over `device` (may be null).
    CCdDrive(char letter, std::unique_ptr<ICdDevice> device);
    ~CCdDrive() override;

    void Close();
    void ReadTrackList();
    int QueryTrackCount();
    int QueryTrackStart(int track);
    int QueryTrackLength(int track);
    int QueryDiscLength();
    bool IsAudioTrack(int track);
    bool HasAudio() const;
    bool IsOpen() const { return m_pDevice != nullptr; }
    // Plays disc track `track` (1-based); false on images and drives without audio play.
    bool PlayTrack(int track);
    bool PlayTracks(int track, int count);
    bool Stop();
    bool IsPlaying();
    // Any thread. Reads `count` frames from `lba` (lead-in excluded) into a new buffer handed out in `out`
    // (also on failure); returns count x 2352 on full success, else 0.
    int ReadSectors(int lba, int count, std::unique_ptr<uint8_t[]>& out);
    char DriveLetter() const { return m_cDriveLetter; }

private:
    char m_cDriveLetter = '.';
    std::unique_ptr<ICdDevice> m_pDevice;
};

}  // namespace cdrip
