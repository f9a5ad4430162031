#pragma once
// CWiiSaveFile: building, checking, packing and splitting ".wii" containers (layout in saves/SaveContainer.h).
// Plain C++; every operation works on its caller's buffers and may run on any thread. Messages go through
// the message box (platform/MessageBox.h), which reaches the GUI thread through the UI bridge.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace saves {

// One entry of a save folder listing: the folder first, then its files.
struct SaveListEntry {
    bool folder = false;
    std::string path;        // native path of the source
    std::u16string name;     // entry name: "\\F" or "\F\leaf" (widened)
    std::uint64_t size = 0;  // files only
};

// A whole file read into memory (LoadFileWithLength).
struct LoadedFileUnmap {
    std::uint64_t size = 0;
    void operator()(std::uint8_t* p) const;
};
struct LoadedFile {
    std::unique_ptr<std::uint8_t, LoadedFileUnmap> data;
    std::uint64_t size = 0;
    explicit operator bool() const { return data != nullptr; }
};

// A header's text block split into its parts: the description, then U+0002 and the extra description, then
// U+0001 and the author; either later part may lack. For narrowed (char) and stored (char16_t) text alike.
template <class Char>
void SplitTextBlock(std::basic_string_view<Char> text, std::basic_string<Char>& description,
                    std::basic_string<Char>& extra, std::basic_string<Char>& author)
{
    const Char marks[] = {Char(2), Char(1)};
    description.clear();
    extra.clear();
    author.clear();
    const std::size_t first = text.find_first_of(std::basic_string_view<Char>(marks, 2));
    description = std::basic_string<Char>(text.substr(0, first));
    if (first == std::basic_string_view<Char>::npos)
        return;
    if (text[first] == marks[0]) {
        const std::basic_string_view<Char> rest = text.substr(first + 1);
        const std::size_t one = rest.find(marks[1]);
        extra = std::basic_string<Char>(rest.substr(0, one));
        if (one != std::basic_string_view<Char>::npos)
            author = std::basic_string<Char>(rest.substr(one + 1));
    } else {
        author = std::basic_string<Char>(text.substr(first + 1));
    }
}

class CWiiSaveFile {
public:
    CWiiSaveFile() = default;
    virtual ~CWiiSaveFile() = default;

    static void Scramble(std::uint8_t* data, std::uint64_t length);
    static void Unscramble(std::uint8_t* data, std::uint64_t length);

    // Builds the 4416 header bytes in place. With `total` above 0 the buffer holds the whole container
    // (entry area scrambled): the checksum is computed over the plain area and the area left scrambled.
    // The description is kept to 1971 units, the author whole; the extra description gets what is left of
    // the 2001-unit block. The game name is cut to 199 units.
    static void FillHeaderW(std::uint8_t* buf, std::uint64_t total, std::u16string_view game,
                            std::u16string_view description, std::u16string_view extra, std::u16string_view author);
    // The same with 8-bit texts, cut to 199, 1999, 1673 and 24 bytes (never inside a UTF-8 sequence).
    static void FillHeader(std::uint8_t* buf, std::uint64_t total, std::string_view game,
                           std::string_view description, std::string_view extra, std::string_view author);

    // 0 valid (area left scrambled); -4 not a save (or too short); -1 newer version; -2 bad checksum.
    static int Verify(std::uint8_t* data, std::uint64_t size);
    // 0 at least 4416 bytes with the magic prefix; -2 shorter or missing; -1 unreadable or another magic.
    static int CheckFile(const std::string& path);
    // 0 the first 4416 bytes read and the prefix matches; -2 another magic; -1 unreadable or short.
    static int ReadHeader(const std::string& path, std::uint8_t* header);

    static void SplitText(std::string_view text, std::string& description, std::string& extra, std::string& author);
    // `block` is the header's text block (2001 units at most are read; it ends at its first 0 unit).
    static void SplitTextW(const std::uint8_t* block, std::string& description, std::string& extra,
                           std::string& author);

    // The save folder and its regular files (no links, no sub-folders, no "SAVE_INFO.PSH"), sorted by name
    // bytes, the files after the folder in reverse order. False when the folder cannot be read.
    static bool ListSaveFolder(std::vector<SaveListEntry>& list, const std::string& folder);
    // Writes the container through a temporary file (checked writes, fsync, rename). 1 written, 0 failed
    // (the message shown, nothing left behind).
    static int Pack(const std::vector<SaveListEntry>& list, const std::string& outPath, std::string_view game,
                    std::string_view description, std::string_view extra, std::string_view author);
    // 0 packed, -1 nothing could be listed, -2 packing failed.
    static int PackFolder(const std::string& folder, const std::string& outPath, std::string_view game,
                          std::string_view description, std::string_view extra, std::string_view author);
    static std::uint64_t SumFileSizes(const std::vector<SaveListEntry>& list);
};

// Reads a whole regular file of 1 byte up to the save cap (64 MiB); empty on any failure.
LoadedFile LoadFileWithLength(const std::string& path);

// Writes `size` bytes as `path` through a temporary file in its folder (checked writes, fsync, close,
// rename). False (only the temporary file removed) on any failure.
bool WriteFileAtomically(const std::string& path, const std::uint8_t* data, std::uint64_t size);

// Removes from `folder` the saves' own temporaries (".zvsave." and six letters or digits) that no running
// write holds: those a killed run left.
void RemoveStaleSaveTemps(const std::string& folder);

}  // namespace saves
