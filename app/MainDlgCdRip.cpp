// JOB_CD_RIP: the checked tracks (or one row's track) ripped one after another to MP3 files on the PC or the
// card. The job never touches a widget: the Cancel button, the list's input lock, the status line and the
// progress go the queued way, the messages through the blocking UI bridge.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/MainDlg.h"
#include "cdrip/AudioEncoder.h"
#include "cdrip/TrackFileName.h"
#include "core/PathHelpers.h"
#include "core/Settings.h"
#include "media/CardPaths.h"
#include "media/MediaLibrary.h"
#include "media/RemovableMemory.h"
#include "platform/MessageBox.h"
#include "platform/UiBridge.h"
#include "res/strings/StringTable.h"
#include "skin/SkinButton.h"
#include "skin/TextCodec.h"
#include "app/MainDlgIds.h"

using namespace mainwin;
using namespace std::chrono_literals;

namespace {

// Two methods share the work. RipCdTracksJob collects track numbers in m_aRipTracks, prepares the
// destination folder and loops; StartNextRipTrack takes the next number, fits its file name to the
// length limits and starts the ripper. The return code tells the loop whether to wait, skip the
// track or end. The list, m_nRipNextIndex and m_pRipEncoder are members read by the second method,
// so they must be set before the first start. Waiting means polling the ripper's state until it is
// neither STARTED nor ENCODING.
constexpr size_t kNameMax = 255;

// `text` cut to at most `bytes` bytes, backing off to the start of a UTF-8 character.
std::string CutUtf8(const std::string& text, size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back until it stands
    // before a lead byte. Cutting "aé" (61 C3 A9) to 2 bytes would land on A9; it backs off to C3
    // and returns "a". The result can be empty.
    size_t at = bytes;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    return text.substr(0, at);
}

// The longest component of `path` after `base` (bytes).
size_t LongestComponent(const std::string& base, const std::string& path)
{
    // Repeated slashes are skipped and count for nothing. With base "/m" and path "/m/Ab/Cde.MP3"
    // the components measure 2 and 7, so 7 is returned. `path` has to begin with `base`.
    size_t longest = 0, start = base.size();
    while (start < path.size()) {
        while (start < path.size() && path[start] == '/')
            ++start;
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        longest = std::max(longest, end - start);
        start = end;
    }
    return longest;
}

void SyncFolder(const std::string& folder)
{
    // syncfs flushes the whole file system that holds the folder, so one call covers every file
    // just written there. If the folder cannot be opened, nothing is flushed and the caller is not
    // told.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

}  // namespace

// Returns 0 when the track was started, 1 when started with a shortened title, -1 when the list is
// used up, -2 when no usable name fits (the caller goes on to the next track) and -3 when the
// whole job has to end.
int CMainDlg::StartNextRipTrack(cdrip::CCdRipper& ripper, const std::string& destination, const std::string& cardForm)
{
    m_csRipDisplayName.clear();
    if (m_nRipNextIndex >= static_cast<int>(m_aRipTracks.size()))
        return -1;
    // The index moves on before any check, so a track refused with -2 is not offered again;
    // otherwise the caller's `continue` would loop on it forever.
    const int number = m_aRipTracks[static_cast<size_t>(m_nRipNextIndex++)];
    m_nRipTrack = number;
    if (!m_pCdDrive || number < 1 || number > m_pCdDrive->GetTrackCount())
        return -3;
    // Track numbers count from 1, GetTrack from 0. This is a reference: cutting m_csLabel below
    // changes the drive's own entry, not a local copy.
    cdrip::CCdTrack& track = m_pCdDrive->GetTrack(number - 1);
    const std::string artist = m_strCdArtist.empty() ? "Artist" : m_strCdArtist;
    const std::string album = m_strCdAlbum.empty() ? "Album" : m_strCdAlbum;
    bool shortened = false;
    // The name's length test, in bytes, with the card's folder in its card-relative form.
    const std::string base = cardForm.empty() ? destination : cardForm;
    // Example: base 20, album 100, artist 100 and title 60 bytes give 20+1+100+3+100+3+60 = 287.
    // That is 37 over 250, so the title is cut to at most 23 bytes.
    const size_t testLength = base.size() + 1 + album.size() + 3 + artist.size() + 3 + track.m_csLabel.size();
    if (testLength > 250) {
        const size_t over = testLength - 250;
        if (track.m_csLabel.size() <= over)
            return -2;
        track.m_csLabel = CutUtf8(track.m_csLabel, track.m_csLabel.size() - over);
        if (track.m_csLabel.empty())
            return -2;
        shortened = true;
    }
    std::string path;
    // The path is rebuilt after each cut because only the finished path shows its real lengths.
    // The title loses at least `excess` bytes per pass, so the loop ends. If an artist or album
    // folder is what exceeds the limit, the title shrinks until it cannot give more and -2
    // results.
    for (;;) {
        cdrip::CTrackFileName name;
        name.SetBaseFolder(destination);
        name.SetAlbum(album);
        name.SetArtist(artist);
        name.SetTitle(track.m_csLabel);
        name.SetNumber(number);
        name.SetArtistFolder(true);
        name.SetAlbumFolder(true);
        name.SetPattern("%1 - %2 - %3 - %4");
        name.BuildPath(path);
        path += ".MP3";
        // Real limits: each component within NAME_MAX; on the card the whole path within 259 bytes.
        size_t excess = 0;
        const size_t longest = LongestComponent(destination, path);
        if (longest > kNameMax)
            excess = longest - kNameMax;
        if (!cardForm.empty()) {
            // Swaps the mount folder's length for that of the card form. With a 40-byte
            // destination, a 290-byte path and a 12-byte card form the card path counts 12 + 250 =
            // 262 bytes.
            const size_t cardLength = cardForm.size() + (path.size() - destination.size());
            if (cardLength > media::kMaxCardPath)
                excess = std::max(excess, cardLength - media::kMaxCardPath);
        }
        if (excess == 0)
            break;
        // Only the title can give way; when it cannot, the folder itself is too long.
        if (track.m_csLabel.size() <= excess)
            return -2;
        const std::string cut = CutUtf8(track.m_csLabel, track.m_csLabel.size() - excess);
        if (cut.empty() || cut == track.m_csLabel)
            return -2;
        track.m_csLabel = cut;
        shortened = true;
    }
    // Names from the CD database and typed text never lead outside the destination.
    if (!cdrip::IsConfinedPath(destination, path))
        return -2;
    m_csRipOutputPath = path;
    m_csRipDisplayName = std::filesystem::path(path).filename().string();
    const int kbps = g_Settings.Get(settings::kRipBitrate);
    const int vbr = g_Settings.Get(settings::kMp3Options) & 1;
    if (!ripper.Start(number, m_pCdDrive.get(), m_pRipEncoder, m_csRipOutputPath, kbps, vbr))
        return -3;
    return shortened ? 1 : 0;
}

// Arguments 0 and 2 write to the card, others to the PC; 2 and 3 take only the row in
// m_nCdActionRow, others the checked rows. The return value is 0 however the job ends, since
// failures are reported by message box.
int CMainDlg::RipCdTracksJob(CThread& job)
{
    const int argument = job.Argument();
    const bool toCard = argument == 0 || argument == 2;
    m_RemovableMemory.SetProgressPercent(0);
    // The posted lambdas run later on the GUI thread, when the window may already be gone; the
    // QPointer then reads as null.
    QPointer<CMainDlg> self(this);
    platform::UiBridge::Post([self] {
        if (self) {
            self->Button(IDC_CANCEL_JOB)->setEnabled(true);
            self->Button(IDC_CANCEL_JOB)->show();
        }
    });
    SetStatusText("");
    RepaintStatus();
    // A borrowed pointer: g_aEncoders keeps ownership. It is null when no encoder is registered.
    m_pRipEncoder = cdrip::g_aEncoders.empty() ? nullptr : cdrip::g_aEncoders[0].get();
    m_nRipNextIndex = 0;
    m_aRipTracks.clear();
    if (argument == 2 || argument == 3) {
        if (m_nCdActionRow >= 0 && m_nCdActionRow < static_cast<int>(m_aCdRowTracks.size()))
            m_aRipTracks.push_back(m_aCdRowTracks[static_cast<size_t>(m_nCdActionRow)]);
    } else {
        for (int row = FindNextCheckedRow(List(IDC_LIST_CD_RIP), 0); row >= 0;
             row = FindNextCheckedRow(List(IDC_LIST_CD_RIP), row + 1))
            if (row < static_cast<int>(m_aCdRowTracks.size()))
                m_aRipTracks.push_back(m_aCdRowTracks[static_cast<size_t>(row)]);
    }
    // Playback and ripping use the same drive, so a playing track is stopped before the ripper
    // starts. The exchange clears the playing mark in the same step that tests it.
    if (m_iPlayingTrack.exchange(0) && m_pCdDrive)
        m_pCdDrive->Stop();
    m_pCdRipper = std::make_unique<cdrip::CCdRipper>();
    cdrip::CCdRipper& ripper = *m_pCdRipper;

    bool failed = false, shortened = false, skipped = false, wroteCard = false;
    auto fail = [&] {
        failed = true;
        platform::ShowMessageBox("Failed to rip CD", platform::MB_OK);
    };
    std::string destination, cardForm;
    // With nothing to rip no folder is created, and the first StartNextRipTrack call ends the loop
    // with -1.
    if (!m_aRipTracks.empty()) {
        if (toCard) {
            const std::string root = m_RemovableMemory.GetCardRoot();
            std::string relative = m_RemovableMemory.GetFolderOfKind(media::kFolderMusic) + "/" +
                                   (m_pMedia ? m_pMedia->OpenGroup(kTabMusic) : std::string());
            relative = media::NormaliseCardRelative(relative);
            const auto confined = media::ConfineCardRelative(relative);
            // Nothing is ever made below an empty mount point on the system disk.
            const auto made = (!root.empty() && confined && m_RemovableMemory.CardStillThere())
                                  ? media::MakeFoldersFolded(root, *confined)
                                  : std::nullopt;
            if (made) {
                destination = *made;
                cardForm = std::string(1, m_RemovableMemory.GetDriveLetter()) + ":" + *confined;
                // Trailing slashes would count towards the path length. A bare root such as "E:/"
                // keeps its slash because it is only 3 characters long.
                while (cardForm.size() > 3 && cardForm.back() == '/')
                    cardForm.pop_back();
            } else {
                fail();
            }
        } else {
            destination = g_Settings.Get(settings::kMp3Folder);
            if (destination.empty())
                destination = DefaultMp3Folder();
            CollapseBackslashesCs(destination);
            while (destination.size() > 1 && destination.back() == '/')
                destination.pop_back();
            if (!cdrip::CreateDirectoryRecursive(destination))
                fail();
        }
    }
    while (!failed && !job.StopRequested()) {
        // One ripper serves all tracks, so the state left by the previous track is reset before
        // the next start.
        ripper.m_nState = cdrip::RIPSTATE_NEW;
        SetStatusText("");
        if (toCard && !m_RemovableMemory.CardStillThere()) {
            fail();
            break;
        }
        const int r = StartNextRipTrack(ripper, destination, cardForm);
        if (r == -1)
            break;
        if (r == -2) {
            skipped = true;
            continue;
        }
        if (r == -3) {
            fail();
            break;
        }
        if (r == 1)
            shortened = true;
        // Starting at -1 makes the first pass report even a progress of 0. Later passes repaint
        // only on a change; a value of 437 is shown as 43.7 percent.
        int lastPermille = -1;
        bool cancelled = false;
        while (ripper.m_nState == cdrip::RIPSTATE_STARTED || ripper.m_nState == cdrip::RIPSTATE_ENCODING) {
            // The text was cleared before the start, so the name is set once per track and a
            // status set meanwhile by other code is not overwritten.
            if (GetStatusText().empty()) {
                const std::string name = m_csRipDisplayName.empty() ? "???" : m_csRipDisplayName;
                SetStatusText(res::LoadString(toCard ? res::IDS_COPYING : res::IDS_COPYING_TO_PC) + " \"" + name +
                              "\"");
                RepaintStatus();
            }
            const int permille = static_cast<int>(ripper.m_fProgress.load());
            if (permille != lastPermille) {
                lastPermille = permille;
                m_RemovableMemory.SetProgressPercent(static_cast<float>(permille) / 10.0f);
                RepaintStatus();
            }
            // This wait also paces the polling. On a stop request the abort flag is set and the
            // ripper's state must leave STARTED and ENCODING before the drive is stopped and the
            // temporary file removed.
            if (job.StopEvent().WaitFor(100ms)) {
                ripper.m_bAbort = 1;
                while (ripper.m_nState == cdrip::RIPSTATE_STARTED || ripper.m_nState == cdrip::RIPSTATE_ENCODING)
                    std::this_thread::sleep_for(5ms);
                ripper.Stop();
                if (m_pCdDrive)
                    m_pCdDrive->Stop();
                // Only this track's temporary file; an earlier rip's MP3 stays.
                const std::string temp = ripper.TempPath();
                if (!temp.empty())
                    ::unlink(temp.c_str());
                cancelled = true;
                break;
            }
        }
        ripper.Stop();
        const int state = ripper.m_nState;
        if (cancelled || state == cdrip::RIPSTATE_CANCELLED)
            break;
        if (state != cdrip::RIPSTATE_DONE) {
            fail();
            break;
        }
        // Set only after a completed track and kept from then on, so finished files are flushed
        // even if a later track fails or is cancelled.
        wroteCard = wroteCard || toCard;
    }
    // "Done" on the card means safe to remove.
    if (wroteCard && !destination.empty())
        SyncFolder(destination);
    if (shortened)
        platform::ShowMessageBox(res::LoadString(res::IDS_TRACK_NAMES_SHORTENED), platform::MB_OK);
    if (skipped)
        platform::ShowMessageBox(res::LoadString(res::IDS_TRACK_NAMES_TOO_LONG), platform::MB_OK);

    m_aRipTracks.clear();
    m_RemovableMemory.SetProgressPercent(0);
    SetStatusText("");
    RepaintStatus();
    platform::UiBridge::Post([self] {
        if (self) {
            self->Button(IDC_CANCEL_JOB)->hide();
            self->List(IDC_LIST_CD_RIP)->SetInputLocked(false);
        }
    });
    // The slot is given up only after the message boxes are closed and the shared track list is
    // cleared, so the next holder does not meet this job's leftovers. UpdateButtons follows, when
    // the slot no longer counts as taken.
    job.ReleaseSlot(m_BusyJobSlot);
    UpdateButtons();
    job.PostJobFinished(this);
    return 0;
}
