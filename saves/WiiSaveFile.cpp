#include "saves/WiiSaveFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/Checksum.h"
#include "core/TextHelpers.h"
#include "platform/FdIo.h"
#include "platform/MessageBox.h"
#include "platform/StaleTemps.h"
#include "saves/SaveContainer.h"
#include "saves/SaveScramble.h"

namespace saves {
namespace {

using platform::ReadExactly;
using platform::WriteAll;

constexpr const char* kInfoFileName = "SAVE_INFO.PSH";
constexpr std::string_view kTempPrefix = platform::kSaveTemp.prefix;
constexpr std::size_t kDescriptionUnits = 1971;
constexpr std::uint64_t kMaxFileSize = 0xFFFFFFFFull;

bool EqualsFolded(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

void PutText(std::uint8_t* at, std::u16string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        at[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
        at[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
    }
}

// `text` kept to at most `units`, never cut inside a surrogate pair or a UTF-8 sequence widened byte by byte.
std::u16string_view CutUnits(std::u16string_view text, std::size_t units)
{
    if (units >= text.size())
        return text;
    if (units > 0 && text[units - 1] >= 0xD800 && text[units - 1] <= 0xDBFF && text[units] >= 0xDC00 &&
        text[units] <= 0xDFFF)
        return text.substr(0, units - 1);
    // Widened bytes stand for their byte, any other unit for a character of its own.
    const std::size_t from = units >= 3 ? units - 3 : 0;
    std::string bytes;
    for (std::size_t i = from; i <= units; ++i)
        bytes.push_back(text[i] < 0x80 || text[i] >= 0xFF80 ? static_cast<char>(text[i] & 0xFF) : 'x');
    return text.substr(0, from + Utf8CutLength(bytes, units - from));
}

std::u16string Widen(std::string_view text, std::size_t maxBytes)
{
    return NarrowToWide(text.substr(0, Utf8CutLength(text, maxBytes)));
}

void Show(const std::string& text) { platform::ShowMessageBox(text); }

// A file written through a temporary in its folder: appended in order (the device starts on every 8 MiB
// while more is written), then flushed and renamed into place, and the folder flushed. Removed unless
// committed.
class TempOutput {
public:
    ~TempOutput()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_temp.empty())
            ::unlink(m_temp.c_str());
    }

    bool Open(const std::string& path)
    {
        m_path = path;
        const std::size_t slash = path.rfind('/');
        m_folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        // Temporaries a killed write left behind go first; one a running write holds stays.
        m_fd = platform::CreateTempIn(m_folder, kTempPrefix, "", 0600, m_temp);
        return m_fd >= 0;
    }

    bool Append(const std::uint8_t* p, std::uint64_t n)
    {
        if (!WriteAll(m_fd, p, n))
            return false;
        m_written += n;
        if (m_written - m_started >= kWindow) {
            ::sync_file_range(m_fd, static_cast<off_t>(m_started), static_cast<off_t>(m_written - m_started),
                              SYNC_FILE_RANGE_WRITE);
            m_started = m_written;
        }
        return true;
    }

    int Fd() const { return m_fd; }

    bool Commit()
    {
        bool ok = ::fchmod(m_fd, 0644) == 0 && ::fsync(m_fd) == 0;
        ok = ok && ::rename(m_temp.c_str(), m_path.c_str()) == 0;
        // Closed after the rename: the temporary stays locked while it has its name.
        ::close(m_fd);
        m_fd = -1;
        if (!ok)
            return false;
        m_temp.clear();
        const int dir = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return true;
    }

private:
    static constexpr std::uint64_t kWindow = 8 << 20;
    std::string m_path, m_folder, m_temp;
    int m_fd = -1;
    std::uint64_t m_written = 0;
    std::uint64_t m_started = 0;
};

// A piece of the plain entry area and what it became, to prove the scrambling round trip.
struct Sample {
    std::uint64_t at = 0;
    std::vector<std::uint8_t> plain, scrambled;
};

// Samples of the plain area (its start, its end and a piece every MiB), to prove the round trip without
// a second pass over all of it.
class ScrambleSamples {
public:
    explicit ScrambleSamples(std::uint64_t area)
    {
        for (std::uint64_t at = 0; at < area; at += kStride)
            Take(at, area);
        if (area > kSample)
            Take(area - kSample, area);
    }

    // Keeps what of `n` bytes at `from` in the area falls into a sample, as it is before or after scrambling.
    void Copy(const std::uint8_t* p, std::uint64_t from, std::uint64_t n, bool plain)
    {
        for (Sample& s : m_samples) {
            const std::uint64_t lo = std::max(s.at, from);
            const std::uint64_t hi = std::min(s.at + s.plain.size(), from + n);
            if (lo < hi)
                std::memcpy((plain ? s.plain : s.scrambled).data() + (lo - s.at), p + (lo - from), hi - lo);
        }
    }

    bool RoundTrips() const
    {
        bool ok = true;
        std::vector<std::uint8_t> plain(kSample);
        for (const Sample& s : m_samples) {
            UnscrambleAreaTo(s.scrambled.data(), plain.data(), s.scrambled.size(), s.at);
            if (std::memcmp(plain.data(), s.plain.data(), s.plain.size()) != 0)
                ok = false;
        }
        return ok;
    }

private:
    static constexpr std::uint64_t kSample = 4000;  // whole periods of the scrambling
    static constexpr std::uint64_t kStride = 1000 * 1048;

    void Take(std::uint64_t at, std::uint64_t area)
    {
        at -= at % 200;
        const std::uint64_t n = std::min(kSample, area - at);
        m_samples.push_back({at, std::vector<std::uint8_t>(n), std::vector<std::uint8_t>(n)});
    }

    std::vector<Sample> m_samples;
};

constexpr std::size_t kPackPiece = 256 << 10;

// The entry area made piece by piece in one buffer: each piece is summed and scrambled while it is in the
// cache and written out. Once a write failed nothing more is written, but the pieces are still summed.
class AreaWriter {
public:
    AreaWriter(TempOutput& out, std::uint8_t* piece, ScrambleSamples& samples, std::uint32_t sum, bool written)
        : m_out(out), m_piece(piece), m_samples(samples), m_sum(sum), m_written(written)
    {
    }

    bool Written() const { return m_written; }
    // The running checksum of the header and the plain area so far.
    std::uint32_t Sum() const { return m_sum; }

    // The entry's kind, size and name, then its file's bytes; false when the file cannot be read whole
    // (it shrank, the card went).
    bool AddEntry(const SaveListEntry& e)
    {
        if (kPackPiece - m_used < 5 + kSaveEntryNameBytes)
            Flush();
        m_piece[m_used++] = e.folder ? kSaveKindFolder : kSaveKindFile;
        if (!e.folder) {
            WriteLe32(m_piece + m_used, static_cast<std::uint32_t>(e.size));
            m_used += 4;
        }
        std::memset(m_piece + m_used, 0, kSaveEntryNameBytes);
        PutText(m_piece + m_used, e.name);
        m_used += kSaveEntryNameBytes;
        if (e.folder || e.size == 0)
            return true;
        return AddFile(e);
    }

    // The closing bytes up to the area's end, and the last piece out.
    void Finish(std::uint64_t area)
    {
        while (m_written && m_done + m_used < area) {
            if (m_used == kPackPiece)
                Flush();
            const std::uint64_t n = std::min<std::uint64_t>(area - m_done - m_used, kPackPiece - m_used);
            std::memset(m_piece + m_used, 0, n);
            m_used += static_cast<std::size_t>(n);
        }
        if (m_written)
            Flush();
    }

private:
    bool AddFile(const SaveListEntry& e)
    {
        const int fd = platform::OpenRegularFile(e.path, true);
        bool read = fd >= 0;
        for (std::uint64_t left = e.size; read && left > 0;) {
            if (m_used == kPackPiece)
                Flush();
            const std::uint64_t n = std::min<std::uint64_t>(left, kPackPiece - m_used);
            read = ReadExactly(fd, m_piece + m_used, n);
            m_used += static_cast<std::size_t>(n);
            left -= n;
        }
        if (fd >= 0)
            ::close(fd);
        return read;
    }

    void Flush()
    {
        m_samples.Copy(m_piece, m_done, m_used, true);
        m_sum = ChecksumRun(m_sum, m_piece, m_used);
        ScrambleAreaTo(m_piece, m_piece, m_used, m_done);
        m_samples.Copy(m_piece, m_done, m_used, false);
        m_written = m_written && m_out.Append(m_piece, m_used);
        m_done += m_used;
        m_used = 0;
    }

    TempOutput& m_out;
    std::uint8_t* m_piece;
    ScrambleSamples& m_samples;
    std::uint32_t m_sum;
    bool m_written;
    std::uint64_t m_done = 0;  // of the area, written out
    std::size_t m_used = 0;    // of the piece
};

// The container's size (header and area); 0 (the message shown) when an entry cannot be packed or the
// whole is too large.
std::uint64_t PackedSize(const std::vector<SaveListEntry>& list)
{
    std::uint64_t total = kSaveHeaderSize;
    for (const SaveListEntry& e : list) {
        if (e.name.size() > kSaveEntryNameUnits - 1 || (!e.folder && e.size > kMaxFileSize)) {
            Show("This file cannot be packed into a save:\r\n\r\n" + e.path);
            return 0;
        }
        total += 1 + 4 + kSaveEntryNameBytes + (e.folder ? 0 : e.size);
    }
    if (total > kSaveSizeCap) {
        Show("This save is too large to be packed:\r\n\r\n" + list.front().path);
        return 0;
    }
    return total;
}

// Proves the scrambling and the stored checksum, then puts the file in place; false with the message shown.
bool CheckAndCommit(TempOutput& out, const ScrambleSamples& samples, std::uint32_t sum)
{
    const char* failure = nullptr;
    std::uint8_t stored[4];
    if (!samples.RoundTrips())
        failure = "Inernal Error: Scramble failed to verify!!!";
    if (!failure && (::pread(out.Fd(), stored, 4, 0) != 4 || ReadLe32(stored) != sum))
        failure = "Checksums failed check!!!!";
    if (failure) {
        Show(failure);
        return false;
    }
    if (!out.Commit()) {
        Show("Error writing to file! Out of disk space?");
        return false;
    }
    return true;
}

const std::string kCannotOpen =
    "Couldn't open the file. Check you have permission to access this file location.\r\n\r\n";

}  // namespace

void CWiiSaveFile::Scramble(std::uint8_t* data, std::uint64_t length) { ScrambleArea(data, length); }
void CWiiSaveFile::Unscramble(std::uint8_t* data, std::uint64_t length) { UnscrambleArea(data, length); }

void CWiiSaveFile::FillHeaderW(std::uint8_t* buf, std::uint64_t total, std::u16string_view game,
                               std::u16string_view description, std::u16string_view extra, std::u16string_view author)
{
    std::memset(buf, 0, kSaveHeaderSize);
    std::memcpy(buf + kSaveMagicOffset, kSaveMagic.data(), kSaveMagic.size());
    PutText(buf + kSaveGameNameOffset, CutUnits(game, kSaveGameNameUnits - 1));
    // The block holds description, U+0002, extra, U+0001, author and U+0000 in 2001 units.
    description = CutUnits(description, kDescriptionUnits);
    author = CutUnits(author, kSaveTextUnits - 3 - description.size());
    extra = CutUnits(extra, kSaveTextUnits - 3 - description.size() - author.size());
    std::u16string block(description);
    block += u'\x0002';
    block += extra;
    block += u'\x0001';
    block += author;
    PutText(buf + kSaveTextOffset, block);
    if (total > kSaveHeaderSize) {
        UnscrambleArea(buf + kSaveHeaderSize, total - kSaveHeaderSize);
        WriteLe32(buf, CalcChecksum(buf + 4, total - 4));
        ScrambleArea(buf + kSaveHeaderSize, total - kSaveHeaderSize);
    } else if (total > 0) {
        WriteLe32(buf, CalcChecksum(buf + 4, total - 4));
    }
}

void CWiiSaveFile::FillHeader(std::uint8_t* buf, std::uint64_t total, std::string_view game,
                              std::string_view description, std::string_view extra, std::string_view author)
{
    FillHeaderW(buf, total, Widen(game, 199), Widen(description, 1999), Widen(extra, 1673), Widen(author, 24));
}

int CWiiSaveFile::Verify(std::uint8_t* data, std::uint64_t size)
{
    if (!data || size < kSaveHeaderSize + 4 || size > kSaveSizeCap || !HasSaveMagicPrefix(data, size))
        return -4;
    if (CompareSaveVersion(data) > 0)
        return -1;
    UnscrambleArea(data + kSaveHeaderSize, size - kSaveHeaderSize);
    const bool ok = CalcChecksum(data + 4, size - 4) == ReadLe32(data);
    ScrambleArea(data + kSaveHeaderSize, size - kSaveHeaderSize);
    return ok ? 0 : -2;
}

int CWiiSaveFile::CheckFile(const std::string& path)
{
    const int fd = platform::OpenRegularFile(path);
    if (fd < 0)
        return errno == ENOENT ? -2 : -1;
    struct stat st {};
    std::uint8_t head[kSaveMagicOffset + kSaveMagicPrefix];
    int result = 0;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        result = -1;
    else if (static_cast<std::uint64_t>(st.st_size) < kSaveHeaderSize)
        result = -2;
    else if (!platform::ReadExactly(fd, head, sizeof head) || !HasSaveMagicPrefix(head, sizeof head))
        result = -1;
    ::close(fd);
    return result;
}

int CWiiSaveFile::ReadHeader(const std::string& path, std::uint8_t* header)
{
    const int fd = platform::OpenRegularFile(path);
    if (fd < 0)
        return -1;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    static_cast<std::uint64_t>(st.st_size) >= kSaveHeaderSize &&
                    platform::ReadExactly(fd, header, kSaveHeaderSize);
    ::close(fd);
    if (!ok)
        return -1;
    return HasSaveMagicPrefix(header, kSaveHeaderSize) ? 0 : -2;
}

void CWiiSaveFile::SplitText(std::string_view text, std::string& description, std::string& extra, std::string& author)
{
    SplitTextBlock(text, description, extra, author);
}

void CWiiSaveFile::SplitTextW(const std::uint8_t* block, std::string& description, std::string& extra,
                              std::string& author)
{
    SplitText(ReadSaveText(block, kSaveTextUnits - 1), description, extra, author);
}

bool CWiiSaveFile::ListSaveFolder(std::vector<SaveListEntry>& list, const std::string& folder)
{
    std::string dirPath = folder;
    while (dirPath.size() > 1 && dirPath.back() == '/')
        dirPath.pop_back();
    const std::size_t slash = dirPath.rfind('/');
    const std::string name = slash == std::string::npos ? dirPath : dirPath.substr(slash + 1);
    DIR* dir = ::opendir(dirPath.c_str());
    if (!dir) {
        Show("Error reading file to check date and time");
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view n = e->d_name;
        if (n == "." || n == ".." || EqualsFolded(n, kInfoFileName))
            continue;
        names.emplace_back(n);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    list.clear();
    SaveListEntry top;
    top.folder = true;
    top.path = dirPath;
    top.name = u"\\\\" + NarrowToWide(name);
    list.push_back(std::move(top));
    // Regular files only: a link or a device never carries an outside file into a save.
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        struct stat st {};
        const std::string path = dirPath + "/" + *it;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        SaveListEntry e;
        e.path = path;
        e.name = u"\\" + NarrowToWide(name) + u"\\" + NarrowToWide(*it);
        e.size = static_cast<std::uint64_t>(st.st_size);
        list.push_back(std::move(e));
    }
    return true;
}

std::uint64_t CWiiSaveFile::SumFileSizes(const std::vector<SaveListEntry>& list)
{
    std::uint64_t sum = 0;
    for (const SaveListEntry& e : list)
        if (!e.folder)
            sum += e.size;
    return sum;
}

int CWiiSaveFile::Pack(const std::vector<SaveListEntry>& list, const std::string& outPath, std::string_view game,
                       std::string_view description, std::string_view extra, std::string_view author)
{
    if (list.empty())
        return 0;
    const std::uint64_t total = PackedSize(list);
    if (total == 0)
        return 0;
    const std::uint64_t area = total - kSaveHeaderSize;
    std::unique_ptr<std::uint8_t[]> piece(new (std::nothrow) std::uint8_t[kPackPiece]);
    if (!piece) {
        Show("Failed to allocate " + std::to_string(kPackPiece) + " bytes, out of memory");
        return 0;
    }
    std::uint8_t header[kSaveHeaderSize];
    FillHeader(header, 0, game, description, extra, author);
    const std::uint32_t headerSum = ChecksumRun(0, header + 4, kSaveHeaderSize - 4);
    ScrambleSamples samples(area);

    TempOutput out;
    const bool opened = out.Open(outPath) && out.Append(header, kSaveHeaderSize);
    AreaWriter writer(out, piece.get(), samples, headerSum, opened);
    for (const SaveListEntry& e : list) {
        if (!writer.Written())
            break;
        if (!writer.AddEntry(e)) {
            Show(kCannotOpen + e.path);
            return 0;
        }
    }
    writer.Finish(area);
    // The checksum goes into the header last.
    const std::uint32_t sum = writer.Sum() ^ kCheckMask;
    std::uint8_t stored[4];
    WriteLe32(stored, sum);
    if (!writer.Written() || ::pwrite(out.Fd(), stored, 4, 0) != 4) {
        Show("Error writing to file! Out of disk space?");
        return 0;
    }
    return CheckAndCommit(out, samples, sum) ? 1 : 0;
}

int CWiiSaveFile::PackFolder(const std::string& folder, const std::string& outPath, std::string_view game,
                             std::string_view description, std::string_view extra, std::string_view author)
{
    std::vector<SaveListEntry> list;
    if (!ListSaveFolder(list, folder) || list.empty())
        return -1;
    return Pack(list, outPath, game, description, extra, author) ? 0 : -2;
}

void LoadedFileUnmap::operator()(std::uint8_t* p) const
{
    if (p)
        ::munmap(p, size);
}

namespace {

// `size` bytes of fresh memory for a whole file, on large pages where the system gives them (a pass over
// tens of MiB of small pages spends much of its time on the pages themselves). Freed with munmap(p, size).
std::uint8_t* MapBuffer(std::uint64_t size)
{
    constexpr std::uint64_t kLarge = 2 << 20;
    if (size < kLarge) {
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
    }
    // Mapped with room to start on a large-page boundary; the rest is given back.
    const std::uint64_t span = size + kLarge;
    void* p = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    const auto base = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t start = (base + kLarge - 1) & ~static_cast<std::uintptr_t>(kLarge - 1);
    if (start > base)
        ::munmap(p, start - base);
    if (base + span > start + size)
        ::munmap(reinterpret_cast<void*>(start + size), base + span - start - size);
    auto* data = reinterpret_cast<std::uint8_t*>(start);
    ::madvise(data, size, MADV_HUGEPAGE);
    return data;
}

}  // namespace

LoadedFile LoadFileWithLength(const std::string& path)
{
    LoadedFile out;
    const int fd = platform::OpenRegularFile(path);
    if (fd < 0)
        return out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<std::uint64_t>(st.st_size) <= kSaveSizeCap) {
        const auto size = static_cast<std::uint64_t>(st.st_size);
        std::unique_ptr<std::uint8_t, LoadedFileUnmap> data(MapBuffer(size), LoadedFileUnmap{size});
        // In pieces: one large read is copied past the cache, and the caller's pass over the bytes then
        // waits on memory.
        constexpr std::uint64_t kPiece = 256 << 10;
        bool read = data != nullptr;
        for (std::uint64_t at = 0; read && at < size; at += kPiece)
            read = ReadExactly(fd, data.get() + at, std::min(kPiece, size - at));
        if (read) {
            out.data = std::move(data);
            out.size = size;
        }
    }
    ::close(fd);
    return out;
}

bool WriteFileAtomically(const std::string& path, const std::uint8_t* data, std::uint64_t size)
{
    TempOutput out;
    return out.Open(path) && out.Append(data, size) && out.Commit();
}

void RemoveStaleSaveTemps(const std::string& folder) { platform::RemoveStaleTempsIn(folder, kTempPrefix); }

}  // namespace saves
