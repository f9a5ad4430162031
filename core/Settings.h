#pragma once
// The settings block and its file "ZVR.CFG".
//
// File layout (4100 bytes): the 4096 bytes of the block as held in memory, then the 32-bit
// little-endian CalcChecksum (core/Checksum.h) of exactly those 4096 bytes. In the block,
// integers are 32-bit little-endian signed at offsets that are multiples of 4; texts are
// zero-terminated 8-bit strings in fixed fields. Bytes 0-9 hold "ZVRSETS001": the format name
// "ZVRSETS0" and the two-digit format version "01"; a file whose version bytes are no two digits is
// refused. One of a newer version, or one that is there but cannot be opened or read (another user's, say), is
// refused and renamed "ZVR.CFG.unread" (or "ZVR.CFG.unread.1" and on, never over one kept earlier) by the next
// save before it writes; a save that cannot move it writes nothing, and when no name is left the user is told
// once. Reserved bytes are kept as read.
//
// The account password (0x360) is never written into the file: the written copy holds zeros there,
// the password goes to the secret store (core/SettingsSecretStore.h), and the checksum covers the
// bytes written. A file that still holds a password is read and moved to the store at the next save.
//
// Location: <GenericDataLocation>/Orvanta/Zelvora/ZVR.CFG; the program folder's ZVR.CFG when the data
// folder is unknown (and, for reading, when the data folder's file cannot be opened).
//
// Threads: integer fields are read and written atomically (std::atomic_ref); texts and letters are
// copied in and out under one mutex. Any thread may read or write a field.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace settings {

inline constexpr size_t kBlockSize = 4096;
inline constexpr size_t kFileSize = kBlockSize + 4;
inline constexpr char kMagic[] = "ZVRSETS001";
inline constexpr size_t kMagicSize = 10;

// A 32-bit integer field.
struct IntField {
    size_t offset;
    consteval explicit IntField(size_t off) : offset(off)
    {
        if (off % 4 != 0 || off + 4 > kBlockSize)
            throw "integer field misplaced";
    }
};

// A zero-terminated text field of `size` bytes (at most size - 1 characters).
struct TextField {
    size_t offset;
    size_t size;
    consteval TextField(size_t off, size_t sz) : offset(off), size(sz)
    {
        if (sz < 2 || off + sz > kBlockSize)
            throw "text field misplaced";
    }
};

// A one-byte letter field.
struct CharField {
    size_t offset;
    consteval explicit CharField(size_t off) : offset(off)
    {
        if (off >= kBlockSize)
            throw "letter field misplaced";
    }
};

// Column widths: two sets of five at 0x00C and 0x020.
inline constexpr IntField kColumnWidths[2][5] = {
    {IntField(0x00C), IntField(0x010), IntField(0x014), IntField(0x018), IntField(0x01C)},
    {IntField(0x020), IntField(0x024), IntField(0x028), IntField(0x02C), IntField(0x030)},
};
inline constexpr TextField kPCSavesFolder{0x034, 260};
inline constexpr IntField kImageCopyMode{0x138};      // 0 straight, 1 stretch 16:9, 2 800x600, 3 1600x1200
inline constexpr IntField kFixedDriveMode{0x13C};     // non-zero: the card only on kFixedDriveLetter
inline constexpr CharField kFixedDriveLetter{0x140};  // 'D'..'Z'
inline constexpr IntField kReserved144{0x144};
inline constexpr IntField kWindowLeft{0x148};  // -1 = not stored
inline constexpr IntField kWindowTop{0x14C};   // -1 = not stored
inline constexpr IntField kWindowWidth{0x150};
inline constexpr IntField kWindowHeight{0x154};
inline constexpr IntField kListFontHeight{0x158};
inline constexpr TextField kAddFilesFolder{0x15C, 260};  // empty = the documents folder
inline constexpr TextField kUserName{0x260, 256};
inline constexpr TextField kPassword{0x360, 256};         // in memory only; zeros in the file
inline constexpr TextField kDocumentsFolder{0x460, 260};  // the documents folder found at the first run
inline constexpr IntField kVideoFlags{0x668};
inline constexpr IntField kSaveDestinations{0x66C};  // bit 0 the card, bit 1 the PC
inline constexpr IntField kRegionFilter{0x670};      // 0..3, 3 = all
inline constexpr IntField kListDisplayBits{0x674};
inline constexpr IntField kVideoQuality{0x678};
inline constexpr IntField kSecondRate{0x67C};      // added into the output-size estimate
inline constexpr CharField kCdDriveLetter{0x680};  // '.' = none
inline constexpr IntField kFitMode{0x684};         // kept as read; no reader
inline constexpr IntField kFitPreset{0x688};       // kept as read; no reader
inline constexpr IntField kFitTarget{0x68C};       // kept as read; no reader
inline constexpr IntField kListMode{0x690};
inline constexpr TextField kAudioPodcastFolder{0x694, 260};
inline constexpr TextField kVideoPodcastFolder{0x798, 260};
inline constexpr IntField kAddEpisodesToLists{0x89C};
inline constexpr IntField kPodcastPage{0x8A0};
inline constexpr IntField kConvertVideoPodcasts{0x8A4};
inline constexpr TextField kDvdFolder{0x9AC, 260};
inline constexpr TextField kAudioFormat{0xACE, 260};
inline constexpr TextField kMp3Folder{0xBD2, 260};
inline constexpr TextField kPictureSize{0xCD6, 260};
inline constexpr TextField kFrameRate{0xDDA, 260};
inline constexpr IntField kRipBitrate{0xEE0};
inline constexpr IntField kRipBitrateIndex{0xEE4};  // 1..16; 0 or above 16 counts as 16
inline constexpr IntField kMp3Options{0xEE8};       // bit 0 variable bit rate
inline constexpr IntField kUnused128{0xEEC};        // written with the defaults, read by nothing
inline constexpr IntField kUnused320{0xEF0};        // written with the defaults, read by nothing
inline constexpr IntField kScreenSize{0xEF4};       // 0..3

inline constexpr size_t kReservedZeroOffset = 0xAB0;  // 30 bytes, zero with the defaults
inline constexpr size_t kReservedZeroSize = 30;

}  // namespace settings

class SettingsBlock {
public:
    SettingsBlock() { m_bytes.fill(0); }
    SettingsBlock(const SettingsBlock&) = delete;
    SettingsBlock& operator=(const SettingsBlock&) = delete;

    int32_t Get(settings::IntField f) const;
    void Set(settings::IntField f, int32_t value);

    // Bounded by the field: a stored text without its terminator ends at the field's last byte.
    std::string Get(settings::TextField f) const;
    // Refuses (false, field unchanged) a value longer than size - 1 bytes or holding a NUL.
    bool Set(settings::TextField f, std::string_view value);

    char Get(settings::CharField f) const;
    void Set(settings::CharField f, char value);

    // Raw bytes of an area that holds no integer field (the magic, reserved bytes).
    void SetBytes(size_t offset, std::string_view bytes);

    // The whole block as one consistent copy, and replacing it whole.
    std::array<uint8_t, settings::kBlockSize> Snapshot() const;
    void Replace(const uint8_t* bytes);

private:
    alignas(8) std::array<uint8_t, settings::kBlockSize> m_bytes;
    mutable std::mutex m_textMutex;
};

extern SettingsBlock g_Settings;
// 1 when LoadSettings used the defaults, 0 when it read a valid file.
extern std::atomic<int> g_bFirstRun;

// The folders the settings file and the folder defaults come from. Empty = unknown.
struct SettingsFolders {
    std::string appData;  // the user's application-data folder (the file goes to appData/Orvanta/Zelvora)
    std::string documents;
    std::string music;
    std::string home;     // absolute $HOME, for the "$HOME/MP3" default
    std::string program;  // the program folder
};
// The system's folders (platform/Paths.h, the program folder).
SettingsFolders SystemSettingsFolders();
// Tests: replace the folder source; an empty function restores the system's.
void SetSettingsFoldersProvider(std::function<SettingsFolders()> provider);

// The MP3 output folder the defaults give: the music folder, else $HOME/MP3; empty when neither is known.
std::string DefaultMp3Folder();

// The settings file LoadSettings reads first and SaveSettings writes.
std::string SettingsFilePath();

// Start-up, before the main dialog exists: fills g_Settings from the file or the defaults.
void LoadSettings();
// GUI thread. Writes the file whole (temporary file, fsync, rename); on failure the old file stays.
// Nothing is reported but a refused file with no name left to keep it aside under (once a run); the result
// says whether the file was written.
bool SaveSettings();
// GUI thread, once the window is up: when the file LoadSettings could not take in has no name left to be kept
// aside under, so that no save can write, the user is told (once a run, as a save that meets it tells).
void TellWhenSettingsCannotBeSaved();
