/*
 * Resolves a drive letter to a disc device, copies its track list into memory, computes the disc
 * id, and passes play and raw read requests on to the device. The drive map gives a path, its
 * extension picks the device class, and ReadTrackList fills the CCdDisc base at construction and
 * whenever it is called again; GetTrack then answers from that copy. LibcdioDevice takes its mutex
 * in the query, read and play methods, and the helpers ending in Locked expect it to be held.
 * Track starts and play positions include the lead-in, while sector reads do not.
 */
#include "cdrip/CdDrive.h"
#include "cdrip/CueImage.h"

#include "platform/DriveMap.h"
#include "platform/FdIo.h"

#include <cdio/cdio.h>
#include <cdio/audio.h>
#include <cdio/mmc.h>
#include <cdio/logging.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include <strings.h>

namespace cdrip {

namespace {

void QuietLog(cdio_log_level_t, const char*) {}

CdIo_t* Cd(void* p) { return static_cast<CdIo_t*>(p); }

// Takes the digits from the last to the first: 182 gives 2 + 8 + 1 = 11. Zero gives 0, as the loop
// never starts.
int DigitSum(int n)
{
    int sum = 0;
    while (n > 0) {
        sum += n % 10;
        n /= 10;
    }
    return sum;
}

// Frames between the end of an audio session and the data track of the next session (Enhanced CD).
constexpr int kSessionGapFrames = 11400;

}  // namespace

void InstallCdioLogHandler()
{
    // Devices may be opened on several threads at once: one of them sets the handler and the
    // others wait until it is in place.
    static std::once_flag once;
    std::call_once(once, [] { cdio_log_set_handler(QuietLog); });
}

// Clears the texts along with the tracks, so that reading a disc again never leaves the artist or
// album of the previous one.
void CCdDisc::Reset()
{
    m_aTracks.clear();
    m_csArtist.clear();
    m_csAlbum.clear();
    m_csGenre.clear();
    m_csYear.clear();
    m_nDiscLengthFrames = 0;
    m_dwDiscId = 0;
}

// Two tracks at frames 150 and 15150 with the lead-out at 30150 start at seconds 2 and 202, so the
// digit sums add up to 2 + 4 = 6. The playing time is 402 - 2 = 400 seconds (0x190), and the id
// becomes 0x06019002.
uint32_t CCdDisc::ComputeDiscId()
{
    int sum = 0;
    for (const CCdTrack& t : m_aTracks)
        sum += DigitSum(t.m_nStartFrame / 75);
    // The playing time in whole seconds as the CD database counts it: lead-out seconds minus first track
    // seconds, each rounded down on its own.
    const int first = m_aTracks.empty() ? 0 : m_aTracks.front().m_nStartFrame;
    // The stored length is lead-out minus first start plus 1, so this gives the lead-out frame
    // back. An unknown length of 0 makes the lead-out equal to the start and the playing time 0.
    const int leadOut = m_nDiscLengthFrames > 0 ? m_nDiscLengthFrames - 1 + first : first;
    // A first track at frame 224 and a lead-out at 30150 give 402 - 2 = 400; dividing the
    // difference of 29926 once would give 399 and another id.
    const int seconds = m_aTracks.empty() ? m_nDiscLengthFrames / 75 : leadOut / 75 - first / 75;
    m_dwDiscId = (static_cast<uint32_t>(sum % 255) << 24) | (static_cast<uint32_t>(seconds & 0xFFFF) << 8) |
                 static_cast<uint32_t>(m_aTracks.size() & 0xFF);
    return m_dwDiscId;
}

// ---- libcdio device --------------------------------------------------------------------------------------

namespace {

// libcdio's cue reader writes past its track table when a sheet holds more than 99 TRACK statements. Its
// keywords are tokens between blanks; here any control byte or blank parts them and any case counts, so
// no sheet it would overrun gets through. A sheet over 1 MiB is no CD's sheet either.
bool CueSheetFitsLibcdio(const std::string& cue)
{
    std::string text;
    if (!platform::ReadRegularFile(cue, text, 1 << 20))
        return false;
    // Without the cast, bytes from 0x80 up are negative where char is signed, and would count as
    // blanks inside accented titles.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    int tracks = 0;
    for (size_t i = 0; i < text.size();) {
        while (i < text.size() && blank(text[i]))
            ++i;
        const size_t start = i;
        while (i < text.size() && !blank(text[i]))
            ++i;
        // The hundredth TRACK refuses the sheet. The word counts wherever it stands alone, in a
        // title too, so the count errs towards refusing.
        if (i - start == 5 && ::strncasecmp(text.data() + start, "TRACK", 5) == 0 && ++tracks > kMaxTracks)
            return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<LibcdioDevice> LibcdioDevice::Open(const std::string& path)
{
    InstallCdioLogHandler();
    if (path.empty())
        return nullptr;
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    // A sheet is CueImageDevice's; any other file is read through the sheet of its base name, when there is one.
    if (ext == ".cue")
        return nullptr;
    std::error_code ec;
    // With the error code, a path that cannot be examined gives false instead of an exception. A
    // device node is no regular file, so it skips the sheet check.
    const bool image = std::filesystem::is_regular_file(path, ec);
    if (image) {
        const std::string sheet = std::filesystem::path(path).replace_extension(".cue").string();
        // For disc.bin this looks at disc.cue. It has to come before cdio_open, because libcdio
        // parses the sheet inside that call.
        if (std::filesystem::exists(sheet, ec) && !CueSheetFitsLibcdio(sheet))
            return nullptr;
    }
    CdIo_t* cd = cdio_open(path.c_str(), DRIVER_UNKNOWN);
    if (!cd)
        return nullptr;
    return std::unique_ptr<LibcdioDevice>(new LibcdioDevice(cd, image));
}

LibcdioDevice::~LibcdioDevice()
{
    // Lets a call already inside the mutex finish before the handle goes. Calls that begin later
    // are not covered, so the owner has to end other threads' use first.
    std::lock_guard<std::mutex> lock(m_mutex);
    cdio_destroy(Cd(m_cdio));
}

// On a disc whose numbering begins at 5, position 3 is libcdio's track 5 + 3 - 1 = 7. The other
// methods use this sum to get from a position to a track number.
int LibcdioDevice::FirstTrackLocked() const
{
    const track_t first = cdio_get_first_track_num(Cd(m_cdio));
    return first == CDIO_INVALID_TRACK ? 0 : first;
}

// An invalid first track number also counts as no tracks, so the callers' range tests reject each
// position before they would calculate with it.
int LibcdioDevice::CountLocked() const
{
    const track_t n = cdio_get_num_tracks(Cd(m_cdio));
    if (n == CDIO_INVALID_TRACK || FirstTrackLocked() == 0)
        return 0;
    return std::min<int>(n, kMaxTracks);
}

int LibcdioDevice::StartLocked(int track) const
{
    if (track < 1 || track > CountLocked())
        return 0;
    const lba_t lba = cdio_get_track_lba(Cd(m_cdio), static_cast<track_t>(FirstTrackLocked() + track - 1));
    return lba == CDIO_INVALID_LBA ? 0 : lba;
}

int LibcdioDevice::QueryTrackCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return CountLocked();
}

int LibcdioDevice::QueryTrackStart(int track)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return StartLocked(track);
}

int LibcdioDevice::QueryTrackLength(int track)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int count = CountLocked();
    if (track < 1 || track > count)
        return 0;
    const track_t t = static_cast<track_t>(FirstTrackLocked() + track - 1);
    int length = static_cast<int>(cdio_get_track_sec_count(Cd(m_cdio), t));
    if (length <= 0)
        return 0;
    // An audio track followed by the data track of a later session ends before the session gap.
    if (!m_bImage && track < count && cdio_get_track_format(Cd(m_cdio), t) == TRACK_FORMAT_AUDIO &&
        cdio_get_track_format(Cd(m_cdio), static_cast<track_t>(t + 1)) != TRACK_FORMAT_AUDIO) {
        lsn_t lastSession = 0;
        // Taking off the lead-in turns the start into an LSN, the unit in which
        // cdio_get_last_session answers.
        const int next = StartLocked(track + 1) - kLeadInFrames;
        // The gap comes off only when the data track lies in a later session; a single session
        // starts at 0 and keeps the full length. A track of 30000 frames becomes 18600, and one of
        // 11400 or fewer stays as it is, so the result is never 0 or negative.
        if (cdio_get_last_session(Cd(m_cdio), &lastSession) == DRIVER_OP_SUCCESS && lastSession > 0 &&
            next >= lastSession && length > kSessionGapFrames)
            length -= kSessionGapFrames;
    }
    return length;
}

int LibcdioDevice::QueryDiscLength()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (CountLocked() == 0)
        return 0;
    const lba_t leadOut = cdio_get_track_lba(Cd(m_cdio), CDIO_CDROM_LEADOUT_TRACK);
    const int first = StartLocked(1);
    if (leadOut == CDIO_INVALID_LBA || first == 0 || leadOut < first)
        return 0;
    // ComputeDiscId and PlayTracks undo this + 1 to get the lead-out back, so the three have to
    // change together.
    return leadOut - first + 1;
}

bool LibcdioDevice::IsAudioTrack(int track)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (track < 1 || track > CountLocked())
        return false;
    return cdio_get_track_format(Cd(m_cdio), static_cast<track_t>(FirstTrackLocked() + track - 1)) ==
           TRACK_FORMAT_AUDIO;
}

bool LibcdioDevice::Read(int lsn, int count, uint8_t* out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (count <= 0 || lsn < 0)
        return false;
    // An image answers a read past its end with success and undefined bytes: refuse it here.
    const lsn_t leadOut = cdio_get_track_lsn(Cd(m_cdio), CDIO_CDROM_LEADOUT_TRACK);
    // Adding in 64 bits keeps a large lsn from overflowing past the test. Ending exactly at the
    // lead-out is allowed: 10 frames from 29990 fit when it is 30000.
    if (leadOut == CDIO_INVALID_LSN || static_cast<int64_t>(lsn) + count > leadOut)
        return false;
    return cdio_read_audio_sectors(Cd(m_cdio), out, lsn, static_cast<uint32_t>(count)) == DRIVER_OP_SUCCESS;
}

bool LibcdioDevice::Play(int fromFrame, int toFrame)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bImage || toFrame <= fromFrame)
        return false;
    msf_t from{}, to{};
    // The frames already include the lead-in, which is what the LBA conversion expects: frame 150
    // becomes 00:02:00.
    cdio_lba_to_msf(fromFrame, &from);
    cdio_lba_to_msf(toFrame, &to);
    return cdio_audio_play_msf(Cd(m_cdio), &from, &to) == DRIVER_OP_SUCCESS;
}

bool LibcdioDevice::Stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bImage)
        return false;
    cdio_audio_stop(Cd(m_cdio));
    return true;
}

bool LibcdioDevice::IsPlaying()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bImage)
        return false;
    cdio_subchannel_t sub{};
    if (cdio_audio_read_subchannel(Cd(m_cdio), &sub) != DRIVER_OP_SUCCESS)
        return false;
    // A paused disc still counts as playing.
    return sub.audio_status == CDIO_MMC_READ_SUB_ST_PLAY || sub.audio_status == CDIO_MMC_READ_SUB_ST_PAUSED;
}

// ---- the drive -----------------------------------------------------------------------------------------

std::string CdDevicePathOf(char letter)
{
    auto map = platform::CurrentDriveMap();
    if (!map)
        return {};
    const auto info = map->Find(letter);
    if (!info)
        return {};
    if (info->kind == platform::DriveKind::Optical) {
        // A device libcdio lists, or any block device node; a folder registered as optical is no CD drive.
        const std::string node = info->device.empty() ? info->root : info->device;
        bool listed = false;
        InstallCdioLogHandler();
        // The list is an array that ends with a null pointer and belongs to the caller, hence the
        // explicit free.
        if (char** devices = cdio_get_devices(DRIVER_DEVICE)) {
            for (char** d = devices; *d && !listed; ++d)
                listed = node == *d;
            cdio_free_device_list(devices);
        }
        std::error_code ec;
        return listed || std::filesystem::is_block_file(node, ec) ? node : std::string();
    }
    // A trial open: its device is dropped at once, and OpenCdDevice opens the path again.
    if (info->kind == platform::DriveKind::Image && CueImageDevice::Open(info->root))
        return info->root;
    return {};
}

std::unique_ptr<ICdDevice> OpenCdDevice(const std::string& path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".cue")
        return CueImageDevice::Open(path);
    return LibcdioDevice::Open(path);
}

CCdDrive::CCdDrive(char letter) : CCdDrive(letter, OpenCdDevice(CdDevicePathOf(letter))) {}

CCdDrive::CCdDrive(char letter, std::unique_ptr<ICdDevice> device)
    : m_cDriveLetter(letter), m_pDevice(std::move(device))
{
    // Works with a null device too: the queries then give 0, which leaves no tracks and an id of
    // 0.
    ReadTrackList();
}

CCdDrive::~CCdDrive() = default;

// A reader thread has to be finished before this call, since the device's mutex guards calls into
// the device but not the pointer to it.
void CCdDrive::Close()
{
    m_pDevice.reset();
    Reset();
}

int CCdDrive::QueryTrackCount() { return m_pDevice ? std::clamp(m_pDevice->QueryTrackCount(), 0, kMaxTracks) : 0; }
int CCdDrive::QueryTrackStart(int t) { return m_pDevice ? std::max(0, m_pDevice->QueryTrackStart(t)) : 0; }
int CCdDrive::QueryTrackLength(int t) { return m_pDevice ? std::max(0, m_pDevice->QueryTrackLength(t)) : 0; }
int CCdDrive::QueryDiscLength() { return m_pDevice ? std::max(0, m_pDevice->QueryDiscLength()) : 0; }
bool CCdDrive::IsAudioTrack(int t) { return m_pDevice && m_pDevice->IsAudioTrack(t); }

// The length and the tracks both have to be in place before ComputeDiscId, which reads them from
// the base class.
void CCdDrive::ReadTrackList()
{
    Reset();
    SetDiscLength(QueryDiscLength());
    const int n = QueryTrackCount();
    for (int t = 1; t <= n; ++t) {
        CCdTrack track;
        track.m_nNumber = t;
        track.m_csLabel = std::string("Track ") + (t < 10 ? "0" : "") + std::to_string(t);
        track.m_nStartFrame = QueryTrackStart(t);
        track.m_nLengthFrames = QueryTrackLength(t);
        track.m_bAudio = IsAudioTrack(t) ? 1 : 0;
        AddTrack(track);
    }
    ComputeDiscId();
}

// Judges by the first track alone, so a disc that opens with data gives false even if audio
// follows.
bool CCdDrive::HasAudio() const { return GetTrackCount() > 0 && GetTrack(0).m_bAudio; }

bool CCdDrive::PlayTrack(int track) { return PlayTracks(track, 1); }

bool CCdDrive::PlayTracks(int track, int count)
{
    if (!m_pDevice || track < 1 || track > GetTrackCount())
        return false;
    const int from = GetTrack(track - 1).m_nStartFrame;
    // Play ends where the track after the last wanted one starts, or at the lead-out. Of 12
    // tracks, 3 and 4 end at GetTrack(4), the start of track 5, while 11 and 12 end at the
    // lead-out.
    const int to = track + count > GetTrackCount() ? DiscLengthFrames() - 1 + GetTrack(0).m_nStartFrame
                                                   : GetTrack(track + count - 1).m_nStartFrame;
    return m_pDevice->Play(from, to);
}

bool CCdDrive::Stop() { return m_pDevice && m_pDevice->Stop(); }

bool CCdDrive::IsPlaying() { return m_pDevice && m_pDevice->IsPlaying(); }

// The position goes to the device as an LSN, so a caller who starts from m_nStartFrame has to
// subtract kLeadInFrames: frame 150 is read at 0. A count of 0 or less leaves the buffer null.
int CCdDrive::ReadSectors(int lba, int count, std::unique_ptr<uint8_t[]>& out)
{
    out.reset();
    if (count <= 0)
        return 0;
    out = std::make_unique<uint8_t[]>(static_cast<size_t>(count) * kFrameBytes);
    if (!m_pDevice || !m_pDevice->Read(lba, count, out.get()))
        return 0;
    return count * kFrameBytes;
}

}  // namespace cdrip
