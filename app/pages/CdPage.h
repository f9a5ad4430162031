#pragma once
// The CD page: the drive (or registered CD image) and its chooser, reading and looking up the disc, the track
// list with its check boxes and row buttons, playing a track, the artist and album names, and JOB_CD_RIP, which
// rips the checked tracks (or one row's) to MP3 files on the PC or the card through cdrip::CRipJob.
//
// Threads: GUI thread, except RipCdTracksJob (the job's thread) and the marked "any thread" methods.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

class IPageHost;
class CThread;

namespace cdrip {
class CCdDrive;
class CCdRipper;
}  // namespace cdrip
namespace skin {
struct CListBitmapItem;
}

class CCdPage {
public:
    explicit CCdPage(IPageHost& host);
    ~CCdPage();
    CCdPage(const CCdPage&) = delete;
    CCdPage& operator=(const CCdPage&) = delete;

    // Start-up: the default MP3 folder, the MP3 folder button, the option box and the track list.
    void Setup();
    // The CD tab's first opening: loads the encoders and opens the stored drive (else the first one); true when
    // there is a disc to read.
    bool OpenDriveOnce();

    // Reads the disc again (closing the old drive), looks it up and fills the list; false (nothing done) while a
    // main job runs.
    bool ReadAudioCd();
    void LookUpCdTrackNames();
    void FillCdTrackList();
    // Has the timer read the disc after `ticks` - 1 ticks.
    void ScheduleRead(int ticks = 2);
    bool IsReadScheduled() const { return m_iCdReadCountdown > 0; }
    // The timer's tick: the scheduled read, retried while a rip runs.
    void OnTimerTick();
    // Timer: clears the playing row once the drive has stopped playing.
    void PollCdPlay();
    // Stops a playing track (closing, a rip).
    void StopPlay();

    // The first checked row at or after `start`, -1 when none.
    int FindNextCheckedRow(int start) const;  // any thread
    int CountCheckedRows() const;             // any thread
    void ToggleCheckAll();
    void ToggleRowCheck(int row);
    // A row's buttons: 0 check, 4 rename, 5 play/stop, 6 to the card, 7 to the PC.
    void OnCdListButton(int row, int button);
    void OnRipToSd();
    void OnRipToPc();
    void EditArtistAlbum();
    // REMOVE on the CD page: the names when there are tracks, else the disc read again.
    void OnRemove();
    // The names shown above the list (empty before a disc was looked up).
    const std::string& Artist() const { return m_strCdArtist; }
    const std::string& Album() const { return m_strCdAlbum; }
    // The CD drives and images found when the tab first opened.
    int DriveCount() const { return m_iCdDriveCount; }

    // IDC_BROWSE on the CD page: the CD drives libcdio finds and the registered CD images, by letter.
    struct CdChoice {
        char letter;
        std::string path;
        std::string label;
    };
    static std::vector<CdChoice> ListCdChoices();
    // Stores the letter and has the timer read the CD; a choice libcdio cannot open is refused (string 375).
    bool ApplyCdChoice(const CdChoice& choice);
    void ChooseCdDrive();

    // Body of JOB_CD_RIP.
    int RipCdTracksJob(CThread& job);
    // Stops the drive's play and frees ripper, drive and encoders (the destructor, once no job runs).
    void ReleaseCd();

private:
    // The drives of the drive map that can hold an audio CD (optical devices, .cue images): the first letter
    // ('.' none) and the count.
    static char FindFirstCdDrive();
    static int CountCdDrives();
    static bool IsCdDriveLetter(char letter);
    // The stored drive letter, or the first drive when the stored one is gone.
    static char StoredDriveLetter();
    // Starts JOB_CD_RIP (`row`: the action row, -1 none); false while a main job runs.
    bool StartRip(int argument, int row);
    // The tracks a rip with `argument` takes (0/1 the checked rows, 2/3 the action row).
    std::vector<int> RipTracks(int argument) const;
    // The folder a rip writes below, and its card form ("X:/...", on the card only); false when it cannot be made.
    bool RipDestination(bool toCard, std::string& destination, std::string& cardForm);
    void RenameTrack(int row, int track);

    IPageHost& m_host;
    std::unique_ptr<cdrip::CCdDrive> m_pCdDrive;
    std::unique_ptr<cdrip::CCdRipper> m_pCdRipper;
    int m_nCdActionRow = -1;
    // The track number of each CD list row (GUI thread fills it; the rip job reads it while the list is locked).
    std::vector<int> m_aCdRowTracks;
    // The check-list guard of the list fill, taken before the list lock.
    std::atomic<int> m_iCheckListBusy{0};
    std::unique_ptr<skin::CListBitmapItem> m_pCheckOff, m_pCheckOn;
    std::string m_strCdArtist, m_strCdAlbum;
    std::atomic<int> m_iPlayingTrack{0};  // playing row + 1, 0 none
    int m_iCdDriveCount = 0;
    int m_iCdReadCountdown = 0;
};
