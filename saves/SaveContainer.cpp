#include "saves/SaveContainer.h"

#include <algorithm>
#include <cstring>

#include "core/Checksum.h"
#include "saves/SaveScramble.h"

namespace saves {

std::uint32_t ReadLe32(const std::uint8_t* p)
{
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
    const std::size_t at = buf.size();
    buf.resize(at + 4);
    WriteLe32(buf.data() + at, size);
    AppendName(buf, name);
    if (size > 0)
        buf.insert(buf.end(), data, data + size);
}

void SealSaveContainer(std::vector<std::uint8_t>& buf)
{
    WriteLe32(buf.data(), CalcChecksum(buf.data() + 4, buf.size() - 4));
    ScrambleArea(buf.data() + kSaveHeaderSize, buf.size() - kSaveHeaderSize);
}

}  // namespace saves
