/*
 * Takes the chosen tracks in order, fits a file name for each, hands the track to the ripper and
 * polls until it ends. Run drives the loop: StartNextTrack fits the title, with BuildPath for the
 * real limits, and WaitForTrack watches progress and the stop event. The title being fitted is the
 * drive's own label, so a cut made for the file name also reaches the tag the ripper gives the
 * encoder. A skipped track lets the job go on; a refused, failed or cancelled one ends it.
 */
#include "cdrip/RipJob.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "cdrip/CdDrive.h"
#include "cdrip/Ripper.h"
#include "cdrip/TrackFileName.h"
#include "platform/Event.h"

namespace cdrip {

using namespace std::chrono_literals;

namespace {

constexpr size_t kNameMax = 255;
// The card's whole-path limit ("X:/..." form).
constexpr size_t kMaxCardPath = 259;
// The first length test: folder, names and title together, in bytes.
constexpr size_t kNameTestLimit = 250;

// `text` cut to at most `bytes` bytes, backing off to the start of a UTF-8 character.
std::string CutUtf8(const std::string& text, size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    // text[at] is the first byte to be dropped. While it is a continuation byte the cut would
    // split a character, so it moves back: the bytes 61 C3 A9 cut to 2 step from A9 to C3 and
    // leave only 61.
    size_t at = bytes;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    return text.substr(0, at);
}

// The longest component of `path` after `base` (bytes).
size_t LongestComponent(const std::string& base, const std::string& path)
{
    // `path` must begin with `base`, whose own components are not measured. With base /m, the path
    // /m/ab/c.MP3 has components of 2 and 5 bytes and gives 5.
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
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // syncfs flushes the whole file system the folder is on, so one call covers all tracks written
    // there. A folder that cannot be opened is passed over silently.
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

}  // namespace

CRipJob::CRipJob(CCdDrive* drive, CAudioEncoder* encoder, RipJobSettings settings)
    : m_pDrive(drive), m_pEncoder(encoder), m_settings(std::move(settings))
{
    if (m_settings.artist.empty())
        m_settings.artist = "Artist";
    if (m_settings.album.empty())
        m_settings.album = "Album";
}

bool CRipJob::BuildPath(int number, std::string& title, bool& shortened)
{
    const std::string& destination = m_settings.destination;
    const std::string& cardForm = m_settings.cardForm;
    // Each pass builds the path afresh and cuts the title by the worst overrun in bytes. The title
    // gets shorter every time, so the loop must end. A file name of 265 bytes is 10 over, so a
    // 200-byte title becomes 190 or a little less.
    for (;;) {
        CTrackFileName name;
        name.SetBaseFolder(destination);
        name.SetAlbum(m_settings.album);
        name.SetArtist(m_settings.artist);
        name.SetTitle(title);
        name.SetNumber(number);
        name.SetArtistFolder(true);
        name.SetAlbumFolder(true);
        name.SetPattern("%1 - %2 - %3 - %4");
        name.BuildPath(m_outputPath);
        m_outputPath += ".MP3";
        // Real limits: each component within NAME_MAX; on the card the whole path within 259 bytes.
        size_t excess = 0;
        const size_t longest = LongestComponent(destination, m_outputPath);
        if (longest > kNameMax)
            excess = longest - kNameMax;
        if (!cardForm.empty()) {
            const size_t cardLength = cardForm.size() + (m_outputPath.size() - destination.size());
            if (cardLength > kMaxCardPath)
                excess = std::max(excess, cardLength - kMaxCardPath);
        }
        if (excess == 0)
            return true;
        // Only the title can give way; when it cannot, the folder itself is too long.
        if (title.size() <= excess)
            return false;
        const std::string cut = CutUtf8(title, title.size() - excess);
        if (cut.empty() || cut == title)
            return false;
        title = cut;
        shortened = true;
    }
}

NextTrack CRipJob::StartNextTrack(CCdRipper& ripper)
{
    m_outputPath.clear();
    m_displayName.clear();
    if (m_nextIndex >= m_settings.tracks.size())
        return NextTrack::NoneLeft;
    // The index moves on before any check, so a skipped or refused track is not tried again.
    const int number = m_settings.tracks[m_nextIndex++];
    if (!m_pDrive || number < 1 || number > m_pDrive->GetTrackCount())
        return NextTrack::Refused;
    // The drive keeps a shortened title, as the list's rename does.
    std::string& title = m_pDrive->GetTrack(number - 1).m_csLabel;
    bool shortened = false;
    // The name's length test, in bytes, with the card's folder in its card-relative form.
    const std::string& base = m_settings.cardForm.empty() ? m_settings.destination : m_settings.cardForm;
    // With 20 bytes of folder, 60 of album, 40 of artist and 140 of title the sum is 267, which is
    // 17 over, and the title is cut to 123.
    const size_t testLength =
        base.size() + 1 + m_settings.album.size() + 3 + m_settings.artist.size() + 3 + title.size();
    if (testLength > kNameTestLimit) {
        const size_t over = testLength - kNameTestLimit;
        if (title.size() <= over)
            return NextTrack::Skipped;
        title = CutUtf8(title, title.size() - over);
        if (title.empty())
            return NextTrack::Skipped;
        shortened = true;
    }
    // Names from the CD database and typed text never lead outside the destination.
    if (!BuildPath(number, title, shortened) || !IsConfinedPath(m_settings.destination, m_outputPath)) {
        m_outputPath.clear();
        return NextTrack::Skipped;
    }
    m_displayName = std::filesystem::path(m_outputPath).filename().string();
    if (!ripper.Start(number, m_pDrive, m_pEncoder, m_outputPath, m_settings.kbps, m_settings.vbr))
        return NextTrack::Refused;
    return shortened ? NextTrack::Shortened : NextTrack::Started;
}

bool CRipJob::WaitForTrack(CCdRipper& ripper, IRipJobHost& host, const platform::Event& stop)
{
    // No real progress is -1, so the first poll reports even 0.
    int lastPermille = -1;
    while (ripper.IsRunning()) {
        host.ShowRipTrack(m_displayName.empty() ? "???" : m_displayName);
        const int permille = static_cast<int>(ripper.Progress());
        if (permille != lastPermille) {
            lastPermille = permille;
            host.ShowRipProgress(static_cast<float>(permille) / 10.0f);
        }
        if (stop.WaitFor(100ms)) {
            ripper.Abort();
            while (ripper.IsRunning())
                std::this_thread::sleep_for(5ms);
            // Joins the ripper's threads, so the temporary is no longer in use when it is
            // unlinked. A track that completed just before the abort has already been renamed, and
            // the unlink then finds nothing.
            ripper.Stop();
            if (m_pDrive)
                m_pDrive->Stop();
            // Only this track's temporary file; an earlier rip's MP3 stays.
            const std::string temp = ripper.TempPath();
            if (!temp.empty())
                ::unlink(temp.c_str());
            return false;
        }
    }
    return true;
}

RipJobOutcome CRipJob::Run(CCdRipper& ripper, IRipJobHost& host, const platform::Event& stop)
{
    RipJobOutcome out;
    const bool toCard = m_settings.toCard;
    auto fail = [&] {
        out.failed = true;
        host.ReportRipFailure();
    };
    while (!stop.IsSet()) {
        ripper.Renew();
        host.ClearRipStatus();
        if (toCard && !host.RipCardStillThere()) {
            fail();
            break;
        }
        const NextTrack r = StartNextTrack(ripper);
        if (r == NextTrack::NoneLeft)
            break;
        if (r == NextTrack::Skipped) {
            out.skipped = true;
            continue;
        }
        if (r == NextTrack::Refused) {
            fail();
            break;
        }
        out.shortened = out.shortened || r == NextTrack::Shortened;
        const bool finished = WaitForTrack(ripper, host, stop);
        // The threads are joined before the state is read, so the state is final.
        ripper.Stop();
        if (!finished || ripper.State() == RIPSTATE_CANCELLED)
            break;
        if (ripper.State() != RIPSTATE_DONE) {
            fail();
            break;
        }
        // Set only by a finished track; if a later one fails, the files before it are still synced
        // below.
        out.wroteCard = out.wroteCard || toCard;
    }
    // "Done" on the card means safe to remove.
    if (out.wroteCard && !m_settings.destination.empty())
        SyncFolder(m_settings.destination);
    return out;
}

}  // namespace cdrip
