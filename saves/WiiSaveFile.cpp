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
#include <new>

#include "core/Checksum.h"
#include "core/TextHelpers.h"
#include "platform/FdIo.h"
#include "platform/MessageBox.h"
#include "saves/SaveContainer.h"
#include "saves/SaveScramble.h"

namespace saves {
namespace {

constexpr const char* kInfoFileName = "SAVE_INFO.PSH";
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

std::u16string Widen(std::string_view text, std::size_t maxBytes)
{
    return NarrowToWide(text.substr(0, Utf8CutLength(text, maxBytes)));
}

void Show(const std::string& text) { platform::ShowMessageBox(text); }

// A zeroed buffer mapped with its pages populated at once: faulting in tens of MiB page by page costs more
// than the packing itself.
class ZeroedBuffer {
public:
    explicit ZeroedBuffer(std::uint64_t size) : m_size(size)
    {
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        m_data = p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
    }
    ~ZeroedBuffer()
    {
        if (m_data)
            ::munmap(m_data, m_size);
    }
    ZeroedBuffer(const ZeroedBuffer&) = delete;
    ZeroedBuffer& operator=(const ZeroedBuffer&) = delete;
    explicit operator bool() const { return m_data != nullptr; }
    std::uint8_t* get() const { return m_data; }

private:
    std::uint8_t* m_data = nullptr;
    std::uint64_t m_size = 0;
};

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
    PutText(buf + kSaveGameNameOffset, game.substr(0, kSaveGameNameUnits - 1));
    // The block holds description, U+0002, extra, U+0001, author and U+0000 in 2001 units.
    description = description.substr(0, kDescriptionUnits);
    author = author.substr(0, kSaveTextUnits - 3 - description.size());
    extra = extra.substr(0, kSaveTextUnits - 3 - description.size() - author.size());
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
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
    description.clear();
    extra.clear();
    author.clear();
    const std::size_t first = text.find_first_of("\x02\x01");
    description = std::string(text.substr(0, first));
    if (first == std::string_view::npos)
        return;
    if (text[first] == '\x02') {
        const std::string_view rest = text.substr(first + 1);
        const std::size_t one = rest.find('\x01');
        extra = std::string(rest.substr(0, one));
        if (one != std::string_view::npos)
            author = std::string(rest.substr(one + 1));
    } else {
        author = std::string(text.substr(first + 1));
    }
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
    // Zeroed pages straight from the allocator: the name fields and the closing bytes stay zero.
    ZeroedBuffer buf(total);
    if (!buf) {
        Show("Failed to allocate " + std::to_string(total) + " bytes, out of memory");
        return 0;
    }
    std::uint64_t off = kSaveHeaderSize;
    for (const SaveListEntry& e : list) {
        buf.get()[off++] = e.folder ? kSaveKindFolder : kSaveKindFile;
        if (!e.folder) {
            WriteLe32(buf.get() + off, static_cast<std::uint32_t>(e.size));
            off += 4;
        }
        PutText(buf.get() + off, e.name);
        off += kSaveEntryNameBytes;
        if (e.folder || e.size == 0)
            continue;
        // A source that cannot be read whole (it shrank, the card went) fails the pack.
        const int fd = ::open(e.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        const bool read = fd >= 0 && platform::ReadExactly(fd, buf.get() + off, e.size);
        if (fd >= 0)
            ::close(fd);
        if (!read) {
            Show(kCannotOpen + e.path);
            return 0;
        }
        off += e.size;
    }
    FillHeader(buf.get(), 0, game, description, extra, author);
    const std::uint32_t sum = CalcChecksum(buf.get() + 4, total - 4);
    WriteLe32(buf.get(), sum);
    // Samples of the plain area (its start, its end and a piece every MiB), to prove the round trip after the
    // write without a second pass over all of it.
    constexpr std::uint64_t kSample = 4000;  // whole periods of the scrambling
    constexpr std::uint64_t kStride = 1000 * 1048;
    const std::uint64_t area = total - kSaveHeaderSize;
    std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> samples;
    auto take = [&](std::uint64_t at) {
        at -= at % 200;
        const std::uint64_t n = std::min(kSample, area - at);
        const std::uint8_t* p = buf.get() + kSaveHeaderSize + at;
        samples.emplace_back(at, std::vector<std::uint8_t>(p, p + n));
    };
    for (std::uint64_t at = 0; at < area; at += kStride)
        take(at);
    if (area > kSample)
        take(area - kSample);
    ScrambleArea(buf.get() + kSaveHeaderSize, area);
    if (!WriteFileAtomically(outPath, buf.get(), total)) {
        Show("Error writing to file! Out of disk space?");
        return 0;
    }
    const char* failure = nullptr;
    std::vector<std::uint8_t> piece(kSample);
    for (const auto& [at, plain] : samples) {
        UnscrambleAreaTo(buf.get() + kSaveHeaderSize + at, piece.data(), plain.size(), at);
        if (std::memcmp(piece.data(), plain.data(), plain.size()) != 0)
            failure = "Inernal Error: Scramble failed to verify!!!";
    }
    if (!failure && ReadLe32(buf.get()) != sum)
        failure = "Checksums failed check!!!!";
    if (failure) {
        ::unlink(outPath.c_str());
        Show(failure);
        return 0;
    }
    return 1;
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

LoadedFile LoadFileWithLength(const std::string& path)
{
    LoadedFile out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<std::uint64_t>(st.st_size) <= kSaveSizeCap) {
        const auto size = static_cast<std::uint64_t>(st.st_size);
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        std::unique_ptr<std::uint8_t, LoadedFileUnmap> data(p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p),
                                                            LoadedFileUnmap{size});
        if (data && platform::ReadExactly(fd, data.get(), size)) {
            out.data = std::move(data);
            out.size = size;
        }
    }
    ::close(fd);
    return out;
}

bool WriteFileAtomically(const std::string& path, const std::uint8_t* data, std::uint64_t size)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    return platform::ReplaceFileThroughTemp(folder + ".zvsave.XXXXXX", path, 0644,
                                            [&](int fd) { return platform::WriteAll(fd, data, size); });
}

}  // namespace saves
