/*
 * Keeps the program's settings in one fixed-layout block, g_Settings, and moves it between memory,
 * ZVR.CFG and the password store. LoadSettings reads and checks a file, falls back to
 * WriteDefaults, fills gaps with Repair and asks the store for the password last, because that
 * step looks at the loaded block. SaveSettings snapshots the block, blanks the password in the
 * copy, checksums the copy and replaces the file. Load and save are linked by mutex-guarded state:
 * the refused file, and the password the store is known to hold. LoadSettings has to run before
 * the first save, which would otherwise write an all-zero block.
 */
#include "core/Settings.h"

#include "core/Checksum.h"
#include "core/FileHelpers.h"
#include "core/FileOps.h"
#include "core/FolderHelpers.h"
#include "core/PathHelpers.h"
#include "core/SettingsSecretStore.h"
#include "platform/FdIo.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/ProcessGlobals.h"

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace settings;

SettingsBlock g_Settings;
std::atomic<int> g_bFirstRun{0};

namespace {

// Every field of the block, in order: none may overlap another.
struct Span {
    size_t offset;
    size_t size;
};
// A new field needs an entry here at its place by offset, or the check below does not see it. Gaps
// between entries are allowed: the magic ends at 0x00A and the widths start at 0x00C.
constexpr Span kLayout[] = {
    {0x000, kMagicSize},
    {0x00C, 40},  // both column-width sets
    {kPCSavesFolder.offset, kPCSavesFolder.size},
    {kImageCopyMode.offset, 4},
    {kFixedDriveMode.offset, 4},
    {kFixedDriveLetter.offset, 1},
    {kReserved144.offset, 4},
    {kWindowLeft.offset, 4},
    {kWindowTop.offset, 4},
    {kWindowWidth.offset, 4},
    {kWindowHeight.offset, 4},
    {kListFontHeight.offset, 4},
    {kAddFilesFolder.offset, kAddFilesFolder.size},
    {kUserName.offset, kUserName.size},
    {kPassword.offset, kPassword.size},
    {kDocumentsFolder.offset, kDocumentsFolder.size},
    {kVideoFlags.offset, 4},
    {kSaveDestinations.offset, 4},
    {kRegionFilter.offset, 4},
    {kListDisplayBits.offset, 4},
    {kVideoQuality.offset, 4},
    {kSecondRate.offset, 4},
    {kCdDriveLetter.offset, 1},
    {kFitMode.offset, 4},
    {kFitPreset.offset, 4},
    {kFitTarget.offset, 4},
    {kListMode.offset, 4},
    {kAudioPodcastFolder.offset, kAudioPodcastFolder.size},
    {kVideoPodcastFolder.offset, kVideoPodcastFolder.size},
    {kAddEpisodesToLists.offset, 4},
    {kPodcastPage.offset, 4},
    {kConvertVideoPodcasts.offset, 4},
    {kDvdFolder.offset, kDvdFolder.size},
    {kReservedZeroOffset, kReservedZeroSize},
    {kAudioFormat.offset, kAudioFormat.size},
    {kMp3Folder.offset, kMp3Folder.size},
    {kPictureSize.offset, kPictureSize.size},
    {kFrameRate.offset, kFrameRate.size},
    {kRipBitrate.offset, 4},
    {kRipBitrateIndex.offset, 4},
    {kMp3Options.offset, 4},
    {kUnused128.offset, 4},
    {kUnused320.offset, 4},
    {kScreenSize.offset, 4},
};
constexpr bool LayoutIsOrderedAndDisjoint()
{
    // Comparing neighbours is enough because a list that passes is also sorted. Touching is
    // allowed: the reserved bytes end at 0xAB0 + 30 = 0xACE, exactly where kAudioFormat starts.
    for (size_t i = 1; i < std::size(kLayout); ++i)
        if (kLayout[i - 1].offset + kLayout[i - 1].size > kLayout[i].offset)
            return false;
    return kLayout[std::size(kLayout) - 1].offset + kLayout[std::size(kLayout) - 1].size <= kBlockSize;
}
static_assert(LayoutIsOrderedAndDisjoint(), "settings fields overlap");
// Ties the literal 40 in kLayout to the real columns: the last width is at 0x030, so it ends at
// 0x034.
static_assert(kColumnWidths[1][4].offset + 4 == kPCSavesFolder.offset);
// Offsets are the file format, so shifting a field would misread files already written. These
// three pin points far apart in the block.
static_assert(kScreenSize.offset == 0xEF4 && kMp3Folder.offset == 0xBD2 && kPassword.offset == 0x360);

// The 260-byte folder fields less their terminating zero.
constexpr size_t kMaxStoredPath = 259;

// The swap is its own inverse, so Get and Set both use this one function.
inline int32_t FromLe(int32_t v)
{
    if constexpr (std::endian::native == std::endian::big)
        return static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(v)));
    return v;
}

std::string CollapseSlashes(std::string s)
{
    CollapseBackslashes(s);
    return s;
}

// A folder answer of the system, or empty when it is unknown or not an absolute path.
std::string CleanFolder(std::string s)
{
    s = CollapseSlashes(std::move(s));
    // The size test keeps a lone "/" as the root. Elsewhere the slash goes, "/srv/mp3/" becoming
    // "/srv/mp3", so that callers can append "/Name".
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    if (s.empty() || s[0] != '/')
        return {};
    return s;
}

std::mutex g_providerMutex;
std::function<SettingsFolders()> g_foldersProvider;

SettingsFolders CurrentFolders()
{
    std::function<SettingsFolders()> provider;
    {
        // The provider is copied under the lock and called after it is released, so one that
        // itself sets a new provider does not deadlock.
        std::lock_guard lock(g_providerMutex);
        provider = g_foldersProvider;
    }
    return provider ? provider() : SystemSettingsFolders();
}

std::string SettingsFolderOf(const SettingsFolders& f)
{
    // Empty when neither folder is known; SaveSettings takes that as having nowhere to write.
    if (!f.appData.empty())
        return CollapseSlashes(f.appData + "/Orvanta/Zelvora");
    return f.program;
}

// Password store state: what the store is known to hold (nullopt = unknown).
std::mutex g_secretMutex;
std::shared_ptr<SettingsSecretStore> g_secretStore;
std::function<void()> g_passwordNotice;
std::optional<std::string> g_storedPassword;
// Holds the notice back after the first time, until ResetSettingsSecretState clears it.
bool g_toldUser = false;

// Hands out a shared owner, so a store in use lives on when SetSettingsSecretStore replaces it
// meanwhile.
std::shared_ptr<SettingsSecretStore> SecretStore()
{
    std::lock_guard lock(g_secretMutex);
    return g_secretStore;
}

void TellPasswordNotStored()
{
    std::function<void()> notice;
    {
        std::lock_guard lock(g_secretMutex);
        if (g_toldUser)
            return;
        // Set before the notice runs, so a save made while the message is showing does not raise a
        // second one. The notice itself runs without the lock, since it may call back into
        // functions that take it.
        g_toldUser = true;
        notice = g_passwordNotice;
    }
    if (notice) {
        notice();
        return;
    }
    platform::ShowMessageBox(
        "The password could not be saved in the system keyring.\n\n"
        "It is kept until the program ends; enter it again after the next start.",
        platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

// Fills the password field from the store and records what the store holds, which decides whether
// SavePasswordToStore writes. Not found counts as known and empty, so saving an empty password
// then writes nothing. A failed read stays unknown.
void LoadPasswordFromStore()
{
    std::optional<std::string> known;
    if (!g_Settings.Get(kPassword).empty()) {
        // A password still held in the file: moved into the store at the next save.
        known.reset();
    } else if (auto store = SecretStore()) {
        std::string password;
        switch (store->ReadPassword(password)) {
        case SettingsSecretStore::ReadResult::Found:
            // Set refuses a password over 255 bytes or one with a NUL. The contents then stay
            // unknown, and a save with the field still empty leaves the store's entry alone
            // instead of erasing it.
            if (g_Settings.Set(kPassword, password))
                known = password;
            break;
        case SettingsSecretStore::ReadResult::NotFound:
            known = std::string();
            break;
        case SettingsSecretStore::ReadResult::Failed:
            break;
        }
    }
    std::lock_guard lock(g_secretMutex);
    g_storedPassword = known;
}

// Writes only on a difference. With "abc" known to be stored and the field now empty, the empty
// text is written over it. On failure the known value stays as it was, so the next save tries
// again; the user is told only when there is a password to lose.
void SavePasswordToStore(const std::string& password)
{
    {
        std::lock_guard lock(g_secretMutex);
        if (g_storedPassword && *g_storedPassword == password)
            return;
        // Unknown store contents and nothing to keep: leave the store alone.
        if (!g_storedPassword && password.empty())
            return;
    }
    // The mutex must be free here, because SecretStore takes it again. It also means other threads
    // do not wait on a slow store.
    auto store = SecretStore();
    if (store && store->WritePassword(password)) {
        std::lock_guard lock(g_secretMutex);
        g_storedPassword = password;
        return;
    }
    if (!password.empty())
        TellPasswordNotStored();
}

// Reads up to `n` bytes; fewer at the end of the file. `failed` is set when a read fails.
size_t ReadUpTo(int fd, uint8_t* buf, size_t n, bool& failed)
{
    // A single read may return less than asked or be interrupted by a signal, hence the loop. The
    // end of the file leaves `failed` alone, so LoadSettings can tell a short file from an
    // unreadable one.
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::read(fd, buf + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            failed = true;
        if (r <= 0)
            break;
        got += static_cast<size_t>(r);
    }
    return got;
}

// Success is judged by what exists afterwards: a folder that was already there counts, a plain
// file of that name does not.
bool CreateFolders(std::string path)
{
    CreateFolderTree(path);
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The format version of a magic's bytes 8-9; -1 unless both are decimal digits.
int VersionOf(const uint8_t* magic)
{
    // The caller must have read all ten magic bytes. "01" gives 1, "1x" gives -1.
    const auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
    if (!digit(magic[8]) || !digit(magic[9]))
        return -1;
    return (magic[8] - '0') * 10 + (magic[9] - '0');
}

int OwnVersion() { return VersionOf(reinterpret_cast<const uint8_t*>(kMagic)); }

// The settings file LoadSettings found there but could not take in: one it cannot open or read, or one of a
// newer version. The next save keeps it aside as "<file>.unread" (or the next free "<file>.unread.<n>",
// KeepFileAside) before it writes, so settings this program cannot read are not lost to its defaults.
std::mutex g_refusedFileMutex;
std::string g_refusedFile;
bool g_toldNotSaved = false;

// Once a run: the refused file could not be kept aside, and so no save writes.
void TellSettingsNotSaved(const std::string& path)
{
    {
        // Takes the mutex itself, so callers must have released it.
        std::lock_guard lock(g_refusedFileMutex);
        if (g_toldNotSaved)
            return;
        g_toldNotSaved = true;
    }
    // The box is of a fixed size: the text is kept to what fits it.
    platform::ShowMessageBox(
        "The settings cannot be saved: this file cannot be read, and no name is left to keep "
        "it aside under.\n\n" +
            path + "\n\nMove the ZVR.CFG.unread files beside it elsewhere.",
        platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

// False when the refused file at `target` could not be kept aside (the save must not overwrite it).
bool KeepRefusedFileAside(const std::string& target)
{
    std::unique_lock lock(g_refusedFileMutex);
    // The paths can differ when the folders have changed since the load; the file now being
    // written is then not the refused one.
    if (g_refusedFile.empty() || g_refusedFile != target)
        return true;
    if (!KeptAsideOrGone(target)) {
        // errno is read at once, before another call can change it. EEXIST is the case of no free
        // name; other failures only make the save return false.
        const bool noName = errno == EEXIST;
        lock.unlock();
        if (noName)
            TellSettingsNotSaved(target);
        return false;
    }
    // From here on the target is this program's own file, and later saves replace it directly.
    g_refusedFile.clear();
    return true;
}

// The music folder, else $HOME/MP3; empty when neither is known or fits the field.
std::string Mp3FolderOf(const SettingsFolders& folders)
{
    std::string music = CleanFolder(folders.music);
    // The home folder is checked by itself first: an unknown one would turn into "/MP3", which
    // looks like a valid absolute path.
    if (music.empty() || music.size() > kMaxStoredPath)
        music = CleanFolder(folders.home).empty() ? std::string() : CleanFolder(folders.home + "/MP3");
    return music.size() > kMaxStoredPath ? std::string() : music;
}

// The block is not cleared first. LoadSettings has just put in whatever it read, so fields not set
// here, such as kFitMode, keep those bytes, or zeros when nothing was read.
void WriteDefaults(const SettingsFolders& folders)
{
    SettingsBlock& s = g_Settings;
    static constexpr int32_t kWidths[5] = {0, 184, 86, 172, 400};
    for (auto& set : kColumnWidths)
        for (int i = 0; i < 5; ++i)
            s.Set(set[i], kWidths[i]);
    s.Set(kImageCopyMode, 1);
    s.Set(kFixedDriveMode, 1);
    s.Set(kFixedDriveLetter, 'D');
    s.Set(kReserved144, 0);
    s.Set(kWindowLeft, -1);
    s.Set(kWindowTop, -1);
    s.Set(kWindowWidth, 780);
    s.Set(kWindowHeight, 570);
    s.Set(kListFontHeight, 15);
    s.Set(kAddFilesFolder, "");
    s.Set(kUserName, "");
    s.Set(kPassword, "");
    s.Set(kVideoFlags, 0x13);
    s.Set(kSaveDestinations, 1);
    s.Set(kRegionFilter, 3);
    s.Set(kListDisplayBits, 1);
    s.Set(kVideoQuality, 208);
    s.Set(kSecondRate, 64);
    s.Set(kCdDriveLetter, '.');
    s.Set(kListMode, 0);
    s.Set(kAddEpisodesToLists, 0);
    s.Set(kPodcastPage, 0);
    s.Set(kConvertVideoPodcasts, 1);
    s.Set(kDvdFolder, "");
    s.SetBytes(kReservedZeroOffset, std::string(kReservedZeroSize, '\0'));
    s.Set(kAudioFormat, "Keep Source");
    s.Set(kPictureSize, "25% of Source");
    s.Set(kFrameRate, "Keep Source");
    s.Set(kRipBitrate, 256);
    s.Set(kRipBitrateIndex, 0);
    s.Set(kMp3Options, 0);
    s.Set(kUnused128, 128);
    s.Set(kUnused320, 320);
    s.Set(kScreenSize, 0);

    // Folder defaults. A folder that is unknown or too long for its field leaves the field as it is.
    std::string docs = CleanFolder(folders.documents);
    const bool docsKnown = !docs.empty() && docs.size() <= kMaxStoredPath;
    if (docsKnown) {
        s.Set(kDocumentsFolder, docs);
        // The subfolder can be too long where the folder itself fits: 255 bytes plus the 9 of
        // "/WiiSaves" is over 259. Set then refuses it and the field stays unchanged.
        s.Set(kPCSavesFolder, CollapseSlashes(docs + "/WiiSaves"));
    }
    const std::string music = Mp3FolderOf(folders);
    if (!music.empty())
        s.Set(kMp3Folder, music);
    // Only the podcast folders fall back to the program folder; the documents and saves fields are
    // left alone when the documents folder is unknown.
    const std::string base = docsKnown ? docs : CleanFolder(folders.program);
    if (!base.empty()) {
        s.Set(kAudioPodcastFolder, CollapseSlashes(base + "/Audio Podcast"));
        s.Set(kVideoPodcastFolder, CollapseSlashes(base + "/Video Podcast"));
    }
}

// Runs after defaults as well as after a valid file, since a correct checksum does not rule out
// empty texts or zero widths.
void Repair()
{
    SettingsBlock& s = g_Settings;
    if (s.Get(kPictureSize).empty())
        s.Set(kPictureSize, "25% of Source");
    if (s.Get(kAudioFormat).empty())
        s.Set(kAudioFormat, "Keep Source");
    if (s.Get(kFrameRate).empty())
        s.Set(kFrameRate, "Keep Source");
    static constexpr int32_t kWidths[5] = {0, 184, 86, 172, 400};
    // Starts at 1 because zero is the proper default of the first column.
    for (auto& set : kColumnWidths)
        for (int i = 1; i < 5; ++i)
            if (s.Get(set[i]) == 0)
                s.Set(set[i], kWidths[i]);
}

}  // namespace

// ---- SettingsBlock ----

int32_t SettingsBlock::Get(IntField f) const
{
    // atomic_ref needs an aligned, non-const integer. IntField's multiple-of-4 offsets and the
    // block's 8-byte alignment give the first, the cast the second; the load changes nothing.
    auto* p = reinterpret_cast<int32_t*>(const_cast<uint8_t*>(m_bytes.data() + f.offset));
    return FromLe(std::atomic_ref<int32_t>(*p).load());
}

void SettingsBlock::Set(IntField f, int32_t value)
{
    auto* p = reinterpret_cast<int32_t*>(m_bytes.data() + f.offset);
    std::atomic_ref<int32_t>(*p).store(FromLe(value));
}

std::string SettingsBlock::Get(TextField f) const
{
    std::lock_guard lock(m_textMutex);
    // With no zero in a 260-byte field the text ends after 259 characters.
    const char* p = reinterpret_cast<const char*>(m_bytes.data() + f.offset);
    return std::string(p, strnlen(p, f.size - 1));
}

bool SettingsBlock::Set(TextField f, std::string_view value)
{
    // A NUL is refused because Get would cut the text there.
    if (value.size() > f.size - 1 || value.find('\0') != std::string_view::npos)
        return false;
    std::lock_guard lock(m_textMutex);
    std::memcpy(m_bytes.data() + f.offset, value.data(), value.size());
    // Clears the whole rest of the field, at least one byte, so the text is terminated and no tail
    // of a longer earlier value reaches the file.
    std::memset(m_bytes.data() + f.offset + value.size(), 0, f.size - value.size());
    return true;
}

char SettingsBlock::Get(CharField f) const
{
    std::lock_guard lock(m_textMutex);
    return static_cast<char>(m_bytes[f.offset]);
}

void SettingsBlock::Set(CharField f, char value)
{
    std::lock_guard lock(m_textMutex);
    m_bytes[f.offset] = static_cast<uint8_t>(value);
}

void SettingsBlock::SetBytes(size_t offset, std::string_view bytes)
{
    // Written as a subtraction so that a huge size cannot wrap the sum; the offset is tested first
    // so that the subtraction cannot wrap either. An area that does not fit is ignored without a
    // sign.
    if (offset > kBlockSize || bytes.size() > kBlockSize - offset)
        return;
    std::lock_guard lock(m_textMutex);
    std::memcpy(m_bytes.data() + offset, bytes.data(), bytes.size());
}

std::array<uint8_t, kBlockSize> SettingsBlock::Snapshot() const
{
    std::array<uint8_t, kBlockSize> out;
    std::lock_guard lock(m_textMutex);
    // The mutex holds texts and letters still, but integer setters do not take it, so the copy
    // goes word by word with atomic loads and no integer is torn. Bytes keep their stored order,
    // ready for the file.
    for (size_t i = 0; i < kBlockSize; i += 4) {
        auto* p = reinterpret_cast<int32_t*>(const_cast<uint8_t*>(m_bytes.data() + i));
        int32_t w = std::atomic_ref<int32_t>(*p).load();
        std::memcpy(out.data() + i, &w, 4);
    }
    return out;
}

// `bytes` must point to kBlockSize bytes. They need no alignment, as each word goes through
// memcpy.
void SettingsBlock::Replace(const uint8_t* bytes)
{
    std::lock_guard lock(m_textMutex);
    for (size_t i = 0; i < kBlockSize; i += 4) {
        int32_t w;
        std::memcpy(&w, bytes + i, 4);
        std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(m_bytes.data() + i)).store(w);
    }
}

// ---- folders ----

SettingsFolders SystemSettingsFolders()
{
    SettingsFolders f;
    const char* home = std::getenv("HOME");
    // A relative or empty HOME leaves the folder unknown.
    if (home && home[0] == '/')
        f.home = CleanFolder(home);
    f.appData = platform::SpecialFolderPath(platform::SpecialFolder::AppData).value_or("");
    f.documents = platform::SpecialFolderPath(platform::SpecialFolder::Documents).value_or("");
    f.music = platform::SpecialFolderPath(platform::SpecialFolder::Music).value_or("");
    f.program = CleanFolder(g_szAppFolder.empty() ? platform::FindProgramFolder() : g_szAppFolder);
    return f;
}

void SetSettingsFoldersProvider(std::function<SettingsFolders()> provider)
{
    std::lock_guard lock(g_providerMutex);
    g_foldersProvider = std::move(provider);
}

std::string DefaultMp3Folder() { return Mp3FolderOf(CurrentFolders()); }

std::string SettingsFilePath() { return SettingsFolderOf(CurrentFolders()) + "/ZVR.CFG"; }

// ---- secret store ----

void SetSettingsSecretStore(std::shared_ptr<SettingsSecretStore> store)
{
    std::lock_guard lock(g_secretMutex);
    g_secretStore = std::move(store);
    // What was known concerned the previous store. Kept, it would let SavePasswordToStore skip
    // writing an unchanged password to the new one.
    g_storedPassword.reset();
}

// An empty function brings back the message box.
void SetPasswordNotStoredNotice(std::function<void()> notice)
{
    std::lock_guard lock(g_secretMutex);
    g_passwordNotice = std::move(notice);
}

// Store and notice stay in place. The next save writes a non-empty password again, and a failure
// is reported again.
void ResetSettingsSecretState()
{
    std::lock_guard lock(g_secretMutex);
    g_storedPassword.reset();
    g_toldUser = false;
}

// ---- load and save ----

void LoadSettings()
{
    // Asked once, so that reading, defaults and the refused-file check all work with the same
    // folders.
    const SettingsFolders folders = CurrentFolders();
    const auto ops = OwnFileOps();
    alignas(8) std::array<uint8_t, kBlockSize> block{};
    bool valid = false;
    // The first file found there but not taken in.
    std::string refused;

    std::string path;
    int fd = -1;
    const auto open = [&](const std::string& file) {
        path = file;
        fd = ops->OpenForReading(path);
        // A missing file is the normal first start and is not refused. Only the first refusal is
        // kept, so the data folder's file takes precedence.
        if (fd < 0 && !IsNotThere(errno) && refused.empty())
            refused = path;
    };
    if (!folders.appData.empty())
        open(SettingsFolderOf(folders) + "/ZVR.CFG");
    // Tried only when the first file could not be opened; one that opens but proves invalid leads
    // to the defaults, not here.
    if (fd < 0 && !folders.program.empty())
        open(folders.program + "/ZVR.CFG");
    if (fd >= 0) {
        uint8_t* b = block.data();
        bool failed = false;
        if (ReadUpTo(fd, b, kMagicSize, failed) == kMagicSize) {
            const int version = VersionOf(b);
            const bool ownName = std::memcmp(b, kMagic, 8) == 0;
            // With own version 1, "ZVRSETS002" is refused and later kept aside. A foreign name, a
            // short file or a wrong checksum is not: the defaults apply and the next save replaces
            // the file.
            if (version > OwnVersion() && ownName && refused.empty())
                refused = path;
            if (version >= 0 && version <= OwnVersion() && ownName &&
                ReadUpTo(fd, b + kMagicSize, kBlockSize - kMagicSize, failed) == kBlockSize - kMagicSize) {
                uint8_t c[4];
                if (ReadUpTo(fd, c, 4, failed) == 4) {
                    const uint32_t stored =
                        uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 | uint32_t(c[3]) << 24;
                    valid = stored == CalcChecksum(b, kBlockSize);
                }
            }
        }
        // A failed read says nothing about the contents, so the file is treated like one that
        // could not be opened.
        if (failed) {
            valid = false;
            if (refused.empty())
                refused = path;
        }
        ::close(fd);
    }
    // Only the file saves go to is kept aside; another refused one stays as it is.
    const std::string target = SettingsFolderOf(folders) + "/ZVR.CFG";
    // The refusal can outlive a good load: if the data folder's file could not be opened and the
    // program folder's was valid, the next save still moves the former aside.
    if (refused != target)
        refused.clear();
    {
        std::lock_guard lock(g_refusedFileMutex);
        g_refusedFile = refused;
        g_toldNotSaved = false;
    }

    g_Settings.Replace(block.data());
    // Also 1 after a damaged or refused file, not just when there was none.
    g_bFirstRun = valid ? 0 : 1;
    if (!valid)
        WriteDefaults(folders);
    Repair();
    LoadPasswordFromStore();
}

bool SaveSettings()
{
    // Needed after defaults, which do not set the magic; it also stamps the current version on a
    // block read from an older one.
    g_Settings.SetBytes(0, std::string_view(kMagic, kMagicSize));
    std::array<uint8_t, kFileSize> file{};
    const auto block = g_Settings.Snapshot();
    std::memcpy(file.data(), block.data(), kBlockSize);

    const std::string password = g_Settings.Get(kPassword);
    // Only the copy is blanked, so the password stays usable in memory. This must precede the
    // checksum, which would otherwise cover bytes that are not in the file.
    std::memset(file.data() + kPassword.offset, 0, kPassword.size);
    // Done before the folder checks, so the password reaches the store even when the file cannot
    // be written.
    SavePasswordToStore(password);

    const uint32_t sum = CalcChecksum(file.data(), kBlockSize);
    // Lowest byte first, as LoadSettings puts it together: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        file[kBlockSize + i] = static_cast<uint8_t>(sum >> (8 * i));

    const SettingsFolders folders = CurrentFolders();
    const std::string folder = SettingsFolderOf(folders);
    if (folder.empty())
        return false;
    // Only the data folder's path is created; the program folder is taken as it is.
    if (!folders.appData.empty() && !CreateFolders(folder))
        return false;

    const std::string target = folder + "/ZVR.CFG";
    if (!KeepRefusedFileAside(target))
        return false;
    // Through a temporary of its own pattern, made new (never through a planted link); one a killed save
    // left goes at the next start.
    return platform::ReplaceFileThroughTemp(target, platform::kSettingsTemp.prefix, 0600,
                                            [&](int fd) { return platform::WriteAll(fd, file.data(), file.size()); });
}

void TellWhenSettingsCannotBeSaved()
{
    std::string refused;
    {
        std::lock_guard lock(g_refusedFileMutex);
        // Copied out because TellSettingsNotSaved locks the same mutex. Nothing is renamed here;
        // moving the file is left to the next save.
        refused = g_refusedFile;
    }
    if (!refused.empty() && !AsideNameFree(refused))
        TellSettingsNotSaved(refused);
}
