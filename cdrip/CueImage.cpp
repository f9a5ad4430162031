/*
 * Presents a cue sheet and the files it names as a disc whose tracks and sectors can be read.
 * CueSheetReader goes through the sheet once and lays the files' data and the silent gaps end to
 * end on one axis of frames, 75 to the second. Emit is the only place that adds an extent and
 * starts each where the last one ended, so the list is sorted and has no holes, which Read relies
 * on for its binary search. Open hands out a device only when the whole sheet was accepted.
 */
#include "cdrip/CueImage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

#include <strings.h>

#include "platform/FdIo.h"

namespace cdrip {

namespace {

constexpr size_t kMaxSheetBytes = 1 << 20;
constexpr int kMaxFiles = 2 * kMaxTracks + 1;
// A day of audio: far beyond any disc, and every frame count stays far inside an int.
constexpr int64_t kMaxDiscFrames = int64_t{24} * 3600 * 75;

// The length is compared first: a string_view has no closing zero byte, and "FILES" must not pass
// for "FILE".
bool Is(std::string_view word, const char* keyword)
{
    return word.size() == std::strlen(keyword) && ::strncasecmp(word.data(), keyword, word.size()) == 0;
}

// The words of a line, split at blanks and control bytes; a word in double quotes keeps its blanks.
std::vector<std::string> Words(std::string_view line, bool& quotedSecond)
{
    std::vector<std::string> words;
    quotedSecond = false;
    size_t i = 0;
    // Compared as unsigned, or the bytes of UTF-8 names would count as blanks where char is
    // signed.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (i < line.size()) {
        while (i < line.size() && blank(line[i]))
            ++i;
        if (i >= line.size())
            break;
        if (line[i] == '"') {
            const size_t close = line.find('"', i + 1);
            // A quote that is never closed runs to the end of the line.
            const size_t end = close == std::string_view::npos ? line.size() : close;
            // The second word is where a FILE line has its name; Read joins loose words only when
            // that name was not quoted.
            if (words.size() == 1)
                quotedSecond = true;
            words.emplace_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            const size_t start = i;
            while (i < line.size() && !blank(line[i]))
                ++i;
            words.emplace_back(line.substr(start, i - start));
        }
    }
    return words;
}

// "mm:ss:ff" in frames: ss below 60, ff below 75.
bool ParseMsf(const std::string& text, int64_t& frames)
{
    // Writes `frames` only on success.
    int64_t part[3] = {0, 0, 0};
    size_t p = 0;
    for (int k = 0; k < 3; ++k) {
        const size_t start = p;
        // At most four digits a part, so the sums stay small; a fifth digit fails the test for the
        // colon or for the end.
        while (p < text.size() && p - start < 4 && text[p] >= '0' && text[p] <= '9')
            part[k] = part[k] * 10 + (text[p++] - '0');
        if (p == start || (k < 2 && (p >= text.size() || text[p++] != ':')))
            return false;
    }
    if (p != text.size() || part[1] >= 60 || part[2] >= 75)
        return false;
    // 60 * 75 = 4500 frames a minute: "02:30:10" is 9000 + 2250 + 10 = 11260.
    frames = part[0] * 4500 + part[1] * 75 + part[2];
    return true;
}

// Leading zeros are fine, "01" is 1. Three digits at most keep the sum from overflowing. `out` may
// be changed even when the result is false.
bool ParseNumber(const std::string& text, int low, int high, int& out)
{
    if (text.empty() || text.size() > 3)
        return false;
    out = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        out = out * 10 + (c - '0');
    }
    return out >= low && out <= high;
}

// The bytes a sector of a track mode takes in its file; 0 for a mode of no CD.
int SectorBytesOf(std::string_view mode)
{
    struct Mode {
        const char* name;
        int bytes;
    };
    static const Mode modes[] = {{"AUDIO", 2352},      {"CDG", 2448},        {"MODE1/2048", 2048},
                                 {"MODE1/2352", 2352}, {"MODE2/2324", 2324}, {"MODE2/2336", 2336},
                                 {"MODE2/2352", 2352}, {"CDI/2336", 2336},   {"CDI/2352", 2352}};
    for (const Mode& m : modes)
        if (Is(mode, m.name))
            return m.bytes;
    return 0;
}

// Little-endian, as RIFF stores its numbers. The top byte is widened to unsigned first, because
// shifted as an int it could run into the sign bit.
uint32_t U32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
unsigned U16(const unsigned char* p) { return p[0] | (p[1] << 8); }

// The PCM of a RIFF WAVE file of CD audio (16 bits, two channels, 44,100 Hz): [begin, end) in the file.
bool WaveData(int fd, int64_t size, int64_t& begin, int64_t& end)
{
    unsigned char head[12];
    if (!platform::ReadExactlyAt(fd, head, sizeof head, 0) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4))
        return false;
    int64_t at = 12;
    bool cdAudio = false;
    // The bound on chunks ends the walk through a file made of countless tiny ones.
    for (int chunk = 0; chunk < 256 && at + 8 <= size; ++chunk) {
        unsigned char c[8];
        if (!platform::ReadExactlyAt(fd, c, sizeof c, at))
            return false;
        // Kept in 64 bits, so adding a length near 4 GiB to a position cannot wrap.
        const int64_t length = U32(c + 4);
        if (std::memcmp(c, "fmt ", 4) == 0) {
            // Zeroed because a plain format chunk has only 16 bytes; the sub-format at 24 is
            // looked at only when the chunk is long enough.
            unsigned char f[26] = {};
            if (length < 16 ||
                !platform::ReadExactlyAt(fd, f, static_cast<size_t>(std::min<int64_t>(length, sizeof f)), at + 8))
                return false;
            const unsigned tag = U16(f);
            // WAVE_FORMAT_EXTENSIBLE names PCM in the first two bytes of its sub-format.
            const bool pcm = tag == 1 || (tag == 0xFFFE && length >= 26 && U16(f + 24) == 1);
            cdAudio = pcm && U16(f + 2) == 2 && U32(f + 4) == 44100 && U16(f + 12) == 4 && U16(f + 14) == 16;
            if (!cdAudio)
                return false;
        } else if (std::memcmp(c, "data", 4) == 0) {
            begin = at + 8;
            // A length that claims more than the file holds, as in an unfinished recording, is cut
            // to the file's end.
            end = std::min(begin + length, size);
            // Still false when the data chunk comes before any format chunk, so such a file is
            // refused.
            return cdAudio;
        }
        // Chunks are padded to an even length: one of 5 bytes moves on by 8 + 5 + 1 = 14.
        at += 8 + length + (length & 1);
    }
    return false;
}

}  // namespace

// Reads a sheet into the device's files, extents and tracks.
class CueSheetReader {
public:
    explicit CueSheetReader(CueImageDevice& device) : m_d(device) {}
    bool Read(const std::string& cuePath);

private:
    // What is known of a track while its lines are read. The gaps are only remembered here and
    // placed on the disc later by Index and the end of Read; hasStart turns true at INDEX 01.
    struct TrackState {
        int sectorBytes = 0;
        bool audio = true;
        int64_t pregap = 0, postgap = 0;
        int lastIndex = -1;
        bool hasStart = false;
    };
    bool OpenFile(int dirFd, const std::string& name, const std::string& type, const std::string& fallback);
    bool Emit(int file, int64_t offset, int64_t frames, int sectorBytes);
    // File -1 marks an extent without data, for which Read gives back zeros.
    bool Silence(int64_t frames) { return Emit(-1, 0, frames, 0); }
    bool CutAt(int64_t frame);
    bool CutAtFileEnd();
    bool Index(int number, int64_t frame);

    CueImageDevice& m_d;
    // Identifies the sheet by device and inode, whatever name leads to it.
    struct stat m_sheet {};
    std::vector<TrackState> m_t;
    int64_t m_pos = 0;  // next frame on the disc
    // The run of the current file not yet placed on the disc: its first frame and byte, its sector size.
    int m_file = -1;
    // The frame counts within the current file, as the times of INDEX lines do, while m_pos counts
    // on the disc.
    int64_t m_runFrame = 0, m_runByte = 0;
    int m_runSector = 0;
};

bool CueSheetReader::OpenFile(int dirFd, const std::string& name, const std::string& type,
                              const std::string& fallback)
{
    if (static_cast<int>(m_d.m_files.size()) >= kMaxFiles)
        return false;
    if (!Is(type, "WAVE") && !Is(type, "BINARY") && !Is(type, "MOTOROLA"))
        return false;
    // The last part of the name only, in the sheet's folder.
    const size_t slash = name.find_last_of("/\\");
    // A name such as "C:\rips\disc.wav" becomes "disc.wav", so paths from another system work and
    // none leads out of the folder.
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    std::optional<std::string> found;
    if (!base.empty() && base != "." && base != "..")
        found = FindFoldedAt(dirFd, base);
    // The fallback is tried only after the name from the sheet was not found.
    if (!found && !fallback.empty())
        found = FindFoldedAt(dirFd, fallback);
    if (!found)
        return false;
    CueImageDevice::Source source;
    source.fd = UniqueFd(platform::OpenRegularFileAt(dirFd, *found, true));
    struct stat st {};
    // A sheet is never its own audio.
    if (!source.fd || ::fstat(source.fd.get(), &st) != 0 ||
        (st.st_dev == m_sheet.st_dev && st.st_ino == m_sheet.st_ino))
        return false;
    // A RIFF WAVE file is read as one whatever the sheet calls it: its header is no audio. A WAVE that is none
    // (FLAC, MP3) is not read.
    unsigned char head[12] = {};
    // Tells by content, not by the type on the FILE line; a file too short for the header is
    // simply not a WAVE.
    const bool wave = platform::ReadExactlyAt(source.fd.get(), head, sizeof head, 0) &&
                      std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
    int64_t begin = 0;
    source.end = st.st_size;
    // For a WAVE both ends shrink to its PCM data; otherwise the run covers the file from byte 0.
    if ((Is(type, "WAVE") || wave) && !WaveData(source.fd.get(), st.st_size, begin, source.end))
        return false;
    // MOTOROLA means big-endian samples, which Read turns round. A RIFF WAVE is little-endian
    // whatever the sheet says.
    source.swap = !wave && Is(type, "MOTOROLA");
    m_d.m_files.push_back(std::move(source));
    m_file = static_cast<int>(m_d.m_files.size()) - 1;
    m_runFrame = 0;
    m_runByte = begin;
    // A track may go on into a new file, so its sector size carries over. Before the first TRACK
    // it is unknown and stays 0 until that line sets it.
    m_runSector = m_t.empty() ? 0 : m_t.back().sectorBytes;
    return true;
}

bool CueSheetReader::Emit(int file, int64_t offset, int64_t frames, int sectorBytes)
{
    // Empty stretches succeed without an extent, so every extent has at least one frame and Read's
    // walk always moves forward.
    if (frames <= 0)
        return true;
    if (m_pos + frames > kMaxDiscFrames)
        return false;
    m_d.m_extents.push_back({m_pos, frames, file, offset, sectorBytes});
    m_pos += frames;
    return true;
}

bool CueSheetReader::CutAt(int64_t frame)
{
    // Times within a file may repeat but not go back. Cutting at the run's own start needs no
    // sector size, as nothing is placed.
    if (frame < m_runFrame || (frame > m_runFrame && m_runSector == 0))
        return false;
    const int64_t bytes = (frame - m_runFrame) * m_runSector;
    // With 2352-byte sectors and PCM that begins at byte 44, a cut at frame 150 places 150 frames
    // from byte 44 and leaves the run at 44 + 352800 = 352844. A time past the file's data is
    // refused.
    if (m_runByte + bytes > m_d.m_files[static_cast<size_t>(m_file)].end ||
        !Emit(m_file, m_runByte, frame - m_runFrame, m_runSector))
        return false;
    m_runFrame = frame;
    m_runByte += bytes;
    return true;
}

// Places what is left of the current file. The run itself is not moved on, because the callers
// then open another file, which resets it, or finish the sheet.
bool CueSheetReader::CutAtFileEnd()
{
    if (m_file < 0)
        return true;
    const int64_t left = m_d.m_files[static_cast<size_t>(m_file)].end - m_runByte;
    if (left <= 0)
        return true;
    // Data is left but no track has said how large its sectors are. Otherwise the count is rounded
    // up: 5000 bytes in sectors of 2352 make 3 frames.
    if (m_runSector == 0)
        return false;
    // A short last sector is read padded with zeros.
    return Emit(m_file, m_runByte, (left + m_runSector - 1) / m_runSector, m_runSector);
}

bool CueSheetReader::Index(int number, int64_t frame)
{
    if (m_t.empty() || m_file < 0)
        return false;
    TrackState& t = m_t.back();
    const bool first = t.lastIndex < 0;
    // Index numbers must rise within a track, though they may skip, and nothing above 01 may come
    // before 01.
    if (number <= t.lastIndex || (number == 1 && t.lastIndex > 0) || (number > 1 && !t.hasStart))
        return false;
    // The data before this index still belongs to what came earlier, so it is placed first, with
    // the old sector size; only then may gaps follow.
    if (!CutAt(frame))
        return false;
    // The previous track's POSTGAP ends its data; this track's PREGAP comes just before its INDEX 01.
    if (first && m_t.size() > 1 && !Silence(m_t[m_t.size() - 2].postgap))
        return false;
    if (number == 1) {
        if (!Silence(t.pregap))
            return false;
        t.hasStart = true;
        // The start is taken after the silence: a first track with a PREGAP of 150 frames and
        // INDEX 01 at 00:00:00 starts at frame 150.
        m_d.m_tracks.push_back({m_pos, t.audio});
    }
    t.lastIndex = number;
    // Changed only after the cut, since the bytes up to this index were laid out in the previous
    // size.
    m_runSector = t.sectorBytes;
    return true;
}

bool CueSheetReader::Read(const std::string& cuePath)
{
    std::string text;
    if (!platform::ReadRegularFile(cuePath, text, kMaxSheetBytes) || ::stat(cuePath.c_str(), &m_sheet) != 0)
        return false;
    const std::filesystem::path cue(cuePath);
    // Audio files are looked up relative to this open folder. A bare sheet name has no parent path
    // and means the current folder.
    const UniqueFd dir = OpenFolderPath(cue.has_parent_path() ? cue.parent_path().string() : std::string("."));
    if (!dir)
        return false;
    // All lines are split before any is acted on, because the fallback name depends on how many
    // FILE lines the whole sheet has.
    std::vector<std::vector<std::string>> lines;
    std::vector<bool> quoted;
    int files = 0;
    for (size_t at = 0; at < text.size();) {
        // Either character ends a line; the empty line seen between CR and LF has no words and is
        // dropped.
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        bool q = false;
        std::vector<std::string> words = Words(std::string_view(text).substr(at, end - at), q);
        if (!words.empty()) {
            // A byte-order mark before the first keyword.
            if (lines.empty() && words[0].rfind("\xEF\xBB\xBF", 0) == 0)
                words[0].erase(0, 3);
            files += Is(words[0], "FILE");
            lines.push_back(std::move(words));
            quoted.push_back(q);
        }
        at = end + 1;
    }
    // A sheet of one file that is not there reads the .bin of its own name, as renamed images are.
    const std::string fallback = files == 1 ? cue.stem().string() + ".bin" : std::string();

    for (size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string>& w = lines[i];
        const std::string_view key = w[0];
        if (Is(key, "FILE")) {
            // The rest of the old file must be on the disc before OpenFile moves the run to the
            // new one.
            if (w.size() < 3 || !CutAtFileEnd())
                return false;
            // An unquoted name of several words runs up to the type.
            std::string name = w[1];
            // FILE my song.wav WAVE has four words and gives "my song.wav". Several blanks in a
            // row come out as one.
            if (!quoted[i])
                for (size_t k = 2; k + 1 < w.size(); ++k)
                    name += " " + w[k];
            else if (w.size() != 3)
                return false;
            if (!OpenFile(dir.get(), name, w.back(), fallback))
                return false;
        } else if (Is(key, "TRACK")) {
            int number = 0;
            TrackState t;
            // A track needs an open file, and the one before it must have had its INDEX 01, or it
            // would have no place in the device's track list. The number is only checked for its
            // range: tracks count by their order in the sheet.
            if (w.size() != 3 || m_file < 0 || static_cast<int>(m_t.size()) >= kMaxTracks ||
                !ParseNumber(w[1], 1, 99, number) || (!m_t.empty() && !m_t.back().hasStart))
                return false;
            t.sectorBytes = SectorBytesOf(w[2]);
            t.audio = Is(w[2], "AUDIO");
            if (t.sectorBytes == 0)
                return false;
            m_t.push_back(t);
            // Only for the first track. Later the bytes up to the next INDEX still belong to the
            // previous track and keep its sector size.
            if (m_runSector == 0)
                m_runSector = t.sectorBytes;
        } else if (Is(key, "INDEX")) {
            int number = 0;
            int64_t frame = 0;
            if (w.size() != 3 || !ParseNumber(w[1], 0, 99, number) || !ParseMsf(w[2], frame) || !Index(number, frame))
                return false;
        } else if (Is(key, "PREGAP") || Is(key, "POSTGAP")) {
            int64_t frames = 0;
            const bool pre = Is(key, "PREGAP");
            // PREGAP has to come before the track's INDEX 01 and POSTGAP after it.
            if (w.size() != 2 || m_t.empty() || !ParseMsf(w[1], frames) || pre == m_t.back().hasStart)
                return false;
            (pre ? m_t.back().pregap : m_t.back().postgap) = frames;
        }
        // Texts, flags, catalogue numbers and remarks tell nothing about where the audio lies.
    }
    // The order matters: the last file's remaining data comes first, then the last track's closing
    // silence, and only then is the lead-out known.
    if (m_t.empty() || !m_t.back().hasStart || !CutAtFileEnd() || !Silence(m_t.back().postgap))
        return false;
    m_d.m_leadOut = m_pos;
    return true;
}

std::unique_ptr<CueImageDevice> CueImageDevice::Open(const std::string& cuePath)
{
    std::unique_ptr<CueImageDevice> device(new CueImageDevice);
    CueSheetReader reader(*device);
    // A refused sheet leaves the device partly filled; it is destroyed here together with the
    // files it opened.
    if (cuePath.empty() || !reader.Read(cuePath))
        return nullptr;
    return device;
}

int CueImageDevice::QueryTrackStart(int track)
{
    if (track < 1 || track > QueryTrackCount())
        return 0;
    // Track starts are kept from frame 0 of the image; callers get them with the lead-in added,
    // while Read takes its sector without it.
    return static_cast<int>(m_tracks[static_cast<size_t>(track - 1)].start) + kLeadInFrames;
}

int CueImageDevice::QueryTrackLength(int track)
{
    if (track < 1 || track > QueryTrackCount())
        return 0;
    // `track` counts from 1, so as an index it names the following track. Its start is its INDEX
    // 01, so a pause before that counts to the length of this track.
    const int64_t end = track < QueryTrackCount() ? m_tracks[static_cast<size_t>(track)].start : m_leadOut;
    return static_cast<int>(std::max<int64_t>(0, end - m_tracks[static_cast<size_t>(track - 1)].start));
}

int CueImageDevice::QueryDiscLength()
{
    if (m_tracks.empty())
        return 0;
    return static_cast<int>(m_leadOut - m_tracks.front().start + 1);
}

bool CueImageDevice::IsAudioTrack(int track)
{
    return track >= 1 && track <= QueryTrackCount() && m_tracks[static_cast<size_t>(track - 1)].audio;
}

bool CueImageDevice::Read(int lsn, int count, uint8_t* out)
{
    // Added in 64 bits, as the sum could overflow an int. A range that reaches past the lead-out
    // is refused whole.
    if (count <= 0 || lsn < 0 || int64_t{lsn} + count > m_leadOut)
        return false;
    int64_t at = lsn, left = count;
    // Finds the first extent that starts after the frame; the one before it holds the frame.
    auto e = std::upper_bound(m_extents.begin(), m_extents.end(), at,
                              [](int64_t frame, const Extent& x) { return frame < x.start; });
    if (e == m_extents.begin())
        return false;
    --e;
    for (; left > 0 && e != m_extents.end(); ++e) {
        // Not zero for the first extent only; the following ones are read from their start. With
        // 150 silent frames before the data, a read of 4 from 148 takes 2 zero frames at `in` 148,
        // then 2 from the file at `in` 0.
        const int64_t in = at - e->start;
        const int64_t n = std::min(left, e->frames - in);
        uint8_t* o = out + (at - lsn) * kFrameBytes;
        // Cleared first, so silence, a short last sector and sectors with fewer than 2352 bytes
        // need no padding later.
        std::memset(o, 0, static_cast<size_t>(n) * kFrameBytes);
        if (e->file >= 0) {
            const Source& s = m_files[static_cast<size_t>(e->file)];
            // Whole runs of CD-DA sectors in one read; other sectors one at a time, their first 2352 bytes.
            const int64_t step = e->sectorBytes == kFrameBytes ? n : 1;
            for (int64_t f = 0; f < n; f += step) {
                const int64_t from = e->offset + (in + f) * e->sectorBytes;
                // No more than one frame's bytes from each sector and nothing past the data's end.
                // A 2048-byte sector fills 2048 bytes and leaves 304 zeros; of 2448 bytes the last
                // 96 are skipped.
                const int64_t want = std::min<int64_t>(step * std::min(e->sectorBytes, kFrameBytes), s.end - from);
                if (want > 0 &&
                    !platform::ReadExactlyAt(s.fd.get(), o + f * kFrameBytes, static_cast<size_t>(want), from))
                    return false;
            }
            // Swaps in the caller's buffer, and only this extent's frames, since neighbouring
            // extents may come from files of the other byte order.
            if (s.swap)
                for (int64_t b = 0; b + 1 < n * kFrameBytes; b += 2)
                    std::swap(o[b], o[b + 1]);
        }
        at += n;
        left -= n;
    }
    return left == 0;
}

}  // namespace cdrip
