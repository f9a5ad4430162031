#pragma once
// The ".wii" save container: layout, the bounded entry walk, and the plain building blocks of a writer.
//
// All numbers little-endian, offsets from the start of the file:
//   0x0000  4     checksum: CalcChecksum of bytes 4..end, taken over the plain (unscrambled) entry area
//   0x0004  10    magic "DAVIRIZ001"; readers compare the first 7 bytes ("DAVIRIZ")
//   0x000E  400   game name, UTF-16 (char16_t), zero-terminated inside the field
//   0x019E  4002  text block, UTF-16: description U+0002 extra U+0001 author U+0000
//   0x1140  ...   entry area, scrambled as a whole (saves/SaveScramble.h):
//                   kind u8 (0 folder, 1 file) | size u32 (files only) | name 520 bytes UTF-16 | data
// Readers walk from 0x1140 while the offset is below the total size minus 4.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <string_view>
#include <vector>

namespace saves {

inline constexpr std::size_t kSaveHeaderSize = 4416;
inline constexpr std::size_t kSaveMagicOffset = 4;
inline constexpr std::string_view kSaveMagic = "DAVIRIZ001";
inline constexpr std::size_t kSaveMagicPrefix = 7;
inline constexpr std::size_t kSaveEntryNameBytes = 520;
inline constexpr std::uint8_t kSaveKindFolder = 0;
inline constexpr std::uint8_t kSaveKindFile = 1;
// The largest container any reader accepts (the save download cap).
inline constexpr std::uint64_t kSaveSizeCap = 64ull * 1024 * 1024;

std::uint32_t ReadLe32(const std::uint8_t* p);
void WriteLe32(std::uint8_t* p, std::uint32_t v);

// True when the 7 bytes at offset 4 are "DAVIRIZ" (the caller made sure the data is long enough).
bool HasSaveMagicPrefix(const std::uint8_t* data, std::size_t size);

// One entry of a plain entry area; the pointers point into the walked buffer.
struct SaveEntryView {
    std::uint64_t offset = 0;  // of the kind byte
    std::uint8_t kind = 0;
    const std::uint8_t* name = nullptr;  // 520 bytes
    const std::uint8_t* data = nullptr;  // files only
    std::uint32_t size = 0;
};

enum class SaveWalkResult {
    Ok,
    UnknownKind,  // an entry of another kind than folder or file
    OutOfBounds,  // an entry would run past the end of the data
};

// Walks the plain entry area of `data` (the whole container, `size` bytes, at least the header long).
// Every entry is bounds-checked before it is reported; `visit` returns false to stop early (Ok).
SaveWalkResult WalkSaveEntries(const std::uint8_t* data, std::size_t size,
                               const std::function<bool(const SaveEntryView&)>& visit);

// True when the 520-byte name field holds `name` exactly, followed by its terminating zero unit.
bool SaveEntryNameIs(const std::uint8_t* field, std::u16string_view name);

// Writer blocks over a plain buffer: a zeroed header with the magic, then entries appended in order.
std::vector<std::uint8_t> NewSaveContainer();
void AppendSaveFolderEntry(std::vector<std::uint8_t>& buf, std::u16string_view name);
void AppendSaveFileEntry(std::vector<std::uint8_t>& buf, std::u16string_view name, const std::uint8_t* data,
                         std::uint32_t size);
// Stores the checksum of the plain buffer at offset 0, then scrambles the entry area.
void SealSaveContainer(std::vector<std::uint8_t>& buf);

}  // namespace saves

namespace saves {

// Field sizes of the header.
inline constexpr std::size_t kSaveGameNameOffset = 0x0E;
inline constexpr std::size_t kSaveGameNameUnits = 200;
inline constexpr std::size_t kSaveTextOffset = 0x19E;
inline constexpr std::size_t kSaveTextUnits = 2001;
inline constexpr std::size_t kSaveEntryNameUnits = kSaveEntryNameBytes / 2;
// The most entries (the folder and its files) a container may hold; a real save holds tens.
inline constexpr std::size_t kSaveMaxEntries = 1024;
// The smallest container a reader looks into: the header, one folder entry and the 4 closing bytes.
inline constexpr std::size_t kSaveMinSize = kSaveHeaderSize + 1 + kSaveEntryNameBytes + 4;

// True when `name` may be a save's folder or file name: one component, not empty, not "." or "..", no '/',
// '\', ':' or byte below 0x20, at most 255 bytes.
bool IsSaveComponent(std::string_view name);

// The names of one save's entries as the card must hold them, met in order: the folder, then its files. Each
// is a plain name (IsSaveComponent), no two files alike when ASCII letter case is ignored, at most
// kSaveMaxEntries entries in all. The container check and the backup's check both go through it.
class SaveEntryNames {
public:
    bool Folder(std::string_view name);
    bool File(std::string_view leaf);

private:
    bool Count() { return ++m_entries <= kSaveMaxEntries; }
    std::unordered_set<std::string> m_folded;
    std::size_t m_entries = 0;
};

// What the one container check found.
enum class SaveCheck {
    Ok,
    NotSave,      // too short, too large, or the magic does not start with "DAVIRIZ"
    Newer,        // made by a newer format version (not walked)
    BadChecksum,  // the plain area does not match the stored checksum
    OldBeta,      // an entry of a kind other than folder or file
    BadEntry,     // an entry out of bounds, a bad name, a second folder, a file of another folder
};

struct CheckedSaveFile {
    std::string leaf;                    // narrowed, checked
    std::uint64_t offset = 0;            // of the entry's kind byte
    const std::uint8_t* data = nullptr;  // into the checked buffer
    std::uint32_t size = 0;
};

struct CheckedSave {
    std::string folder;  // narrowed, checked
    std::vector<CheckedSaveFile> files;
};

// Compares the 10 magic bytes with "DAVIRIZ001" as unsigned bytes: > 0 newer, 0 equal, < 0 older.
int CompareSaveVersion(const std::uint8_t* data);

// The one check of a container from anywhere, before any entry is used: size (kSaveMinSize..kSaveSizeCap),
// prefix, version, then (unscrambling the area in place) the checksum and the whole walk, which must end
// exactly 4 bytes before the end. Every entry name is checked: the first entry is the only folder,
// "\\" + F; every other entry a file "\" + F + "\" + leaf, no two leaves alike without regard to ASCII
// letter case, at most kSaveMaxEntries entries in all. NotSave and Newer leave the data as it was;
// the other results leave the area plain. `out` (may be null) is filled on Ok.
SaveCheck CheckSaveContainer(std::uint8_t* data, std::size_t size, CheckedSave* out);

// The narrowed text of a UTF-16 field of `units` units, up to its first 0 unit or the field's end.
std::string ReadSaveText(const std::uint8_t* field, std::size_t units);
std::u16string ReadSaveTextW(const std::uint8_t* field, std::size_t units);

}  // namespace saves
