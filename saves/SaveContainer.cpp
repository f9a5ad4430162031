/*
 * Builds and checks save containers held in memory. A writer starts from a blank header, appends
 * the folder and its files, then seals the buffer, which must come last because it checksums the
 * plain bytes and scrambles them in place. A reader goes the other way: the check unscrambles in
 * place, compares the checksum and then validates each entry. The plain walk expects an area that
 * is already unscrambled and applies looser rules, with no look at the names.
 */
#include "saves/SaveContainer.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "core/Checksum.h"
#include "saves/SaveScramble.h"

namespace saves {

std::uint32_t ReadLe32(const std::uint8_t* p)
{
    // The bytes are widened before the shift, since a top byte of 0x80 or more shifted by 24 would
    // overflow an int. Reading byte by byte also works at odd addresses.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void WriteLe32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool HasSaveMagicPrefix(const std::uint8_t* data, std::size_t size)
{
    return size >= kSaveMagicOffset + kSaveMagicPrefix &&
           std::memcmp(data + kSaveMagicOffset, kSaveMagic.data(), kSaveMagicPrefix) == 0;
}

SaveWalkResult WalkSaveEntries(const std::uint8_t* data, std::size_t size,
                               const std::function<bool(const SaveEntryView&)>& visit)
{
    const std::uint64_t total = size;
    std::uint64_t off = kSaveHeaderSize;
    // The first test keeps the unsigned subtraction from wrapping on tiny input. An entry must
    // start before the last 4 bytes, though here it may run into them.
    while (total >= 4 && off < total - 4) {
        SaveEntryView e;
        e.offset = off;
        e.kind = data[off];
        if (e.kind == kSaveKindFolder) {
            if (off + 1 + kSaveEntryNameBytes > total)
                return SaveWalkResult::OutOfBounds;
            e.name = data + off + 1;
            off += 1 + kSaveEntryNameBytes;
        } else if (e.kind == kSaveKindFile) {
            if (off + 5 + kSaveEntryNameBytes > total)
                return SaveWalkResult::OutOfBounds;
            e.size = ReadLe32(data + off + 1);
            e.name = data + off + 5;
            // The sum is made in 64 bits, so a stored size near 4 GiB cannot wrap around and pass
            // the bound.
            if (off + 5 + kSaveEntryNameBytes + e.size > total)
                return SaveWalkResult::OutOfBounds;
            e.data = data + off + 5 + kSaveEntryNameBytes;
            off += 5 + kSaveEntryNameBytes + e.size;
        } else {
            return SaveWalkResult::UnknownKind;
        }
        if (!visit(e))
            break;
    }
    return SaveWalkResult::Ok;
}

bool SaveEntryNameIs(const std::uint8_t* field, std::u16string_view name)
{
    // A name of 260 units would fill the field and leave no room for its terminator. The loop runs
    // one step past the name to compare that zero, so a longer stored name with the same start
    // does not match.
    if (name.size() >= kSaveEntryNameBytes / 2)
        return false;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        const char16_t unit = static_cast<char16_t>(field[2 * i] | field[2 * i + 1] << 8);
        if (unit != (i < name.size() ? name[i] : u'\0'))
            return false;
    }
    return true;
}

std::vector<std::uint8_t> NewSaveContainer()
{
    std::vector<std::uint8_t> buf(kSaveHeaderSize, 0);
    std::memcpy(buf.data() + kSaveMagicOffset, kSaveMagic.data(), kSaveMagic.size());
    return buf;
}

namespace {

void AppendName(std::vector<std::uint8_t>& buf, std::u16string_view name)
{
    const std::size_t at = buf.size();
    buf.resize(at + kSaveEntryNameBytes, 0);
    // Cut to 259 units, so the zeroed field still ends in a terminator.
    const std::size_t units = std::min(name.size(), kSaveEntryNameBytes / 2 - 1);
    for (std::size_t i = 0; i < units; ++i) {
        buf[at + 2 * i] = static_cast<std::uint8_t>(name[i] & 0xFF);
        buf[at + 2 * i + 1] = static_cast<std::uint8_t>(name[i] >> 8);
    }
}

}  // namespace

void AppendSaveFolderEntry(std::vector<std::uint8_t>& buf, std::u16string_view name)
{
    buf.push_back(kSaveKindFolder);
    AppendName(buf, name);
}

void AppendSaveFileEntry(std::vector<std::uint8_t>& buf, std::u16string_view name, const std::uint8_t* data,
                         std::uint32_t size)
{
    buf.push_back(kSaveKindFile);
    // An index rather than a pointer, because the resize may move the buffer.
    const std::size_t at = buf.size();
    buf.resize(at + 4);
    WriteLe32(buf.data() + at, size);
    AppendName(buf, name);
    if (size > 0)
        buf.insert(buf.end(), data, data + size);
}

void SealSaveContainer(std::vector<std::uint8_t>& buf)
{
    // The buffer must hold at least the full header, or the unsigned lengths wrap. Bytes appended
    // after this would be neither summed nor scrambled.
    WriteLe32(buf.data(), CalcChecksum(buf.data() + 4, buf.size() - 4));
    ScrambleArea(buf.data() + kSaveHeaderSize, buf.size() - kSaveHeaderSize);
}

}  // namespace saves

namespace saves {

bool IsSaveComponent(std::string_view name)
{
    if (name.empty() || name.size() > 255 || name == "." || name == "..")
        return false;
    for (const char c : name) {
        // Compared as unsigned, so bytes from 0x80 up pass where a signed char would count as
        // below 0x20.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || c == '/' || c == '\\' || c == ':')
            return false;
    }
    return true;
}

// The attempt is counted even when the name is refused. The folder's name stays out of the folded
// set, so a file may share it.
bool SaveEntryNames::Folder(std::string_view name) { return Count() && IsSaveComponent(name); }

bool SaveEntryNames::File(std::string_view leaf)
{
    if (!Count() || !IsSaveComponent(leaf))
        return false;
    // The card matches names without regard to ASCII case: two that match would be one file there.
    std::string key(leaf);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    // "Save.bin" and "SAVE.BIN" both fold to "save.bin", so the second insert fails and the file
    // is refused.
    return m_folded.insert(std::move(key)).second;
}

int CompareSaveVersion(const std::uint8_t* data)
{
    for (std::size_t i = 0; i < kSaveMagic.size(); ++i) {
        const auto want = static_cast<unsigned char>(kSaveMagic[i]);
        // The first differing byte decides: "DAVIRIZ002" gives 1. The data must reach at least to
        // offset 14.
        if (data[kSaveMagicOffset + i] != want)
            return data[kSaveMagicOffset + i] > want ? 1 : -1;
    }
    return 0;
}

std::u16string ReadSaveTextW(const std::uint8_t* field, std::size_t units)
{
    std::u16string out;
    for (std::size_t i = 0; i < units; ++i) {
        const auto u = static_cast<char16_t>(field[2 * i] | field[2 * i + 1] << 8);
        if (u == 0)
            break;
        out.push_back(u);
    }
    return out;
}

std::string ReadSaveText(const std::uint8_t* field, std::size_t units)
{
    std::string out;
    // Only the low byte is kept, so U+0141 becomes "A". That is tolerable for shown text; entry
    // names go through the stricter EntryName.
    for (const char16_t u : ReadSaveTextW(field, units))
        out.push_back(static_cast<char>(u & 0xFF));
    return out;
}

namespace {

// The narrowed name of an entry's 520-byte field; nothing when it has no terminator or holds a unit whose
// low byte could pose as another character (controls, 0x0100-0xFF7F).
std::optional<std::string> EntryName(const std::uint8_t* field)
{
    std::string out;
    for (std::size_t i = 0; i < kSaveEntryNameUnits; ++i) {
        const auto u = static_cast<char16_t>(field[2 * i] | field[2 * i + 1] << 8);
        if (u == 0)
            return out;
        // Units from 0xFF80 up are let through as sign-extended bytes: 0xFFE9 narrows to 0xE9,
        // just as 0x00E9 does.
        if (u < 0x20 || (u >= 0x0100 && u < 0xFF80))
            return std::nullopt;
        out.push_back(static_cast<char>(u & 0xFF));
    }
    return std::nullopt;
}

}  // namespace

SaveCheck CheckSaveContainer(std::uint8_t* data, std::size_t size, CheckedSave* out)
{
    if (!data || size < kSaveMinSize || size > kSaveSizeCap || !HasSaveMagicPrefix(data, size))
        return SaveCheck::NotSave;
    if (CompareSaveVersion(data) > 0)
        return SaveCheck::Newer;
    // One pass: each piece is unscrambled and summed while it is in the cache.
    constexpr std::size_t kPiece = 64 * 1024;
    // The sum starts after the first 4 bytes, which hold the stored checksum itself.
    std::uint32_t sum = ChecksumRun(0, data + 4, kSaveHeaderSize - 4);
    for (std::size_t at = kSaveHeaderSize; at < size; at += kPiece) {
        const std::size_t n = std::min(kPiece, size - at);
        // Each piece passes its position within the area, so the second one continues at 65536
        // rather than starting over.
        UnscrambleAreaTo(data + at, data + at, n, at - kSaveHeaderSize);
        sum = ChecksumRun(sum, data + at, n);
    }
    if ((sum ^ kCheckMask) != ReadLe32(data))
        return SaveCheck::BadChecksum;

    // The closing 4 bytes belong to no entry. A folder and one file of 100 bytes take 4416 + 521 +
    // 625 = 5562, so the container is 5566 bytes long.
    const std::uint64_t end = static_cast<std::uint64_t>(size) - 4;
    std::uint64_t off = kSaveHeaderSize;
    CheckedSave save;
    bool haveFolder = false;
    SaveEntryNames names;
    while (off < end) {
        const std::uint8_t kind = data[off];
        if (kind == kSaveKindFolder) {
            if (haveFolder || off + 1 + kSaveEntryNameBytes > end)
                return SaveCheck::BadEntry;
            const auto name = EntryName(data + off + 1);
            // The length is tested first, so both backslashes can be indexed; 3 is the two of them
            // plus one character.
            if (!name || name->size() < 3 || (*name)[0] != '\\' || (*name)[1] != '\\' ||
                !names.Folder(std::string_view(*name).substr(2)))
                return SaveCheck::BadEntry;
            save.folder = name->substr(2);
            haveFolder = true;
            off += 1 + kSaveEntryNameBytes;
        } else if (kind == kSaveKindFile) {
            if (!haveFolder || off + 5 + kSaveEntryNameBytes > end)
                return SaveCheck::BadEntry;
            const std::uint32_t fileSize = ReadLe32(data + off + 1);
            if (off + 5 + kSaveEntryNameBytes + fileSize > end)
                return SaveCheck::BadEntry;
            const auto name = EntryName(data + off + 5);
            const std::string prefix = "\\" + save.folder + "\\";
            // A name shorter than the prefix compares unequal, so substr is reached only when the
            // prefix is there. For folder "ABC", "\ABC\DATA.BIN" leaves "DATA.BIN"; a further
            // backslash in the leaf is refused, so files cannot sit in sub-folders.
            if (!name || name->compare(0, prefix.size(), prefix) != 0 ||
                !names.File(std::string_view(*name).substr(prefix.size())))
                return SaveCheck::BadEntry;
            // The data pointer refers to the caller's buffer, which must outlive the result and
            // not be moved.
            save.files.push_back({name->substr(prefix.size()), off, data + off + 5 + kSaveEntryNameBytes, fileSize});
            off += 5 + kSaveEntryNameBytes + fileSize;
        } else {
            return SaveCheck::OldBeta;
        }
    }
    if (off != end || !haveFolder)
        return SaveCheck::BadEntry;
    // Filled only here, so a failed check leaves the caller's object untouched.
    if (out)
        *out = std::move(save);
    return SaveCheck::Ok;
}

}  // namespace saves
