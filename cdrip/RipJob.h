#pragma once
// One rip job: the chosen tracks of a disc ripped one after another into MP3 files below a destination folder,
// named "Artist - Album/Artist - Album - NN - Title.MP3". Titles too long for the folder are shortened (the
// drive keeps the shortened title); a track whose name cannot fit, or would lead outside the destination, is
// skipped. The owner runs it on its job thread and hears of it through IRipJobHost.
#include <string>
#include <vector>

namespace platform {
class Event;
}

namespace cdrip {

class CCdDrive;
class CCdRipper;
class CAudioEncoder;

// What a rip job tells its owner. Called on the job's thread.
class IRipJobHost {
public:
    virtual ~IRipJobHost() = default;
    // A track starts: the status line is emptied.
    virtual void ClearRipStatus() = 0;
    // While a track is ripped, every poll: `fileName` is shown when the status line is empty.
    virtual void ShowRipTrack(const std::string& fileName) = 0;
    // The track's progress in per cent, when it changed.
    virtual void ShowRipProgress(float percent) = 0;
    // A rip to the card: false once the card has gone.
    virtual bool RipCardStillThere() = 0;
    // The rip failed (a track could not start, read or be written, or the card went); the job ends.
    virtual void ReportRipFailure() = 0;
};

// How the next track came to start.
enum class NextTrack : int {
    Started = 0,
    Shortened = 1,  // started with its title shortened
    NoneLeft = -1,
    Skipped = -2,  // its name is too long or leads outside the destination
    Refused = -3,  // no such track, or the ripper would not start
};

struct RipJobSettings {
    std::vector<int> tracks;    // disc track numbers (1-based), in rip order
    std::string artist, album;  // empty: "Artist", "Album"
    // The folder the files go below; on the card also its "X:/..." form (the card's limits apply), else empty.
    std::string destination, cardForm;
    // To the card: the card must stay there for each track.
    bool toCard = false;
    int kbps = 128;
    int vbr = 0;
};

struct RipJobOutcome {
    bool failed = false;
    bool shortened = false;
    bool skipped = false;
    bool wroteCard = false;  // at least one track was written to the card
};

class CRipJob {
public:
    // `drive` and `encoder` may be null (every track is then refused).
    CRipJob(CCdDrive* drive, CAudioEncoder* encoder, RipJobSettings settings);

    // Starts the next track on `ripper`.
    NextTrack StartNextTrack(CCdRipper& ripper);
    // Rips every track left until one fails or `stop` is set; a stopped track's temporary file is removed, the
    // files of earlier tracks stay.
    RipJobOutcome Run(CCdRipper& ripper, IRipJobHost& host, const platform::Event& stop);

    // The file of the track started last and its name alone (empty before a start or after a skip).
    const std::string& OutputPath() const { return m_outputPath; }
    const std::string& DisplayName() const { return m_displayName; }

private:
    // Builds the path of `number` with `title`, cutting the title to the real limits; false to skip it.
    bool BuildPath(int number, std::string& title, bool& shortened);
    // Polls a started track until it ends; false when `stop` ended it.
    bool WaitForTrack(CCdRipper& ripper, IRipJobHost& host, const platform::Event& stop);

    CCdDrive* m_pDrive;
    CAudioEncoder* m_pEncoder;
    RipJobSettings m_settings;
    size_t m_nextIndex = 0;
    std::string m_outputPath, m_displayName;
};

}  // namespace cdrip
