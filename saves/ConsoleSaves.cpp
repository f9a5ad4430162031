/*
 * Turns save containers held in memory into files on the card or the PC, and packs card folders
 * back into such files. InstallSave checks the container as a whole, then feeds the resulting file
 * list to the card writer, through a CSaveSwap staging folder for the card and directly for a
 * plain folder. StoreSaveOnPC runs ReadSaveInfo first, both for the folder part of the name and to
 * have the bytes scrambled again before they are written. BackupCardSave goes the other way: name
 * check, free file name, then packing. Checking changes the caller's buffer in place, so the same
 * bytes must not be used elsewhere during a call.
 */
#include "saves/ConsoleSaves.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/FileHelpers.h"
#include "core/FolderHelpers.h"
#include "core/PathHelpers.h"
#include "core/TextHelpers.h"
#include "media/CardPaths.h"
#include "media/RemovableMemory.h"
#include "platform/Event.h"
#include "platform/MessageBox.h"
#include "res/strings/StringTable.h"
#include "saves/SaveContainer.h"
#include "saves/SaveScramble.h"
#include "saves/SaveSwap.h"
#include "saves/WiiSaveFile.h"

namespace saves {
namespace {

const char* const kTextNewer =
    "Cannot use this save. It is made for a newer version of the media manager application. Please check for "
    "updates by clicking the options button and then the \"check for updates\" button.";
const char* const kTextCorrupt =
    "The downloaded save file is corrupt. Please try downloading it again or wait for a working version to appear.";
const char* const kTextChecksum =
    "Failed checksum: The downloaded save file is corrupt. Please try downloading it again or wait for a working "
    "version to appear.";
const char* const kTextOldBeta = "Invalid Save File!! Old beta style!!";
const char* const kTextOverwrite =
    "A save for this game already exists on your removable memory.\n\nAre you sure you want to overwrite it?";
const char* const kTextWriteError = "Error writing to memory device. May be out of free space.";
const char* const kTextOutOfSpace = "Out of space. The memory device is full.";
const char* const kTextCannotCreate = "Could not create a file on the memory device.";
const char* const kTextPcExists = "The save already exists on your PC.\nOverwrite the existing file?";
const char* const kTextCouldntCreate = "Error: Couldn't create the file";
// Used for the PC's disk: when the data folder cannot take a held-out save, and when the container
// file cannot be written.
const char* const kTextDiskFull = "Error writing to file! Out of disk space?";

std::string NoSpaceText(std::int64_t free, std::int64_t need)
{
    return "There is not enough space on you memory stick to complete this operation.\n\nSpace on memory stick is " +
           FormatSize(free, 0) + ".\n\nNeed " + FormatSize(need, 0) + ".";
}

// lstat does not follow links, so a link whose target is missing still counts as a taken name.
bool PathExists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// With folder ABC and leaf X.BIN the result is \ABC\X.BIN. A null leaf gives the folder's own
// entry, which starts with two backslashes: \\ABC.
std::u16string EntryName(const std::string& folder, const std::string* leaf)
{
    return leaf ? u"\\" + NarrowToWide(folder) + u"\\" + NarrowToWide(*leaf) : u"\\\\" + NarrowToWide(folder);
}

// syncfs flushes the whole file system that holds `root`, so renames and deletions reach the card
// along with file contents. If the root cannot be opened the flush is skipped without a word;
// callers have their result by then.
void SyncCard(const std::string& root)
{
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

// The message of an entry the card writer could not write.
void ShowWriteFailure(media::CRemovableMemory& card, media::CardWriteResult r, std::uint32_t size)
{
    switch (r) {
    case media::CardWriteResult::Written:
    case media::CardWriteResult::Stopped:
        return;
    case media::CardWriteResult::ShortWrite:
        // The failed write has used up space itself, so the free count is read again before it is
        // compared. A 5,000,000 byte file with 2,000,000 bytes left reports a full card; with
        // 9,000,000 left it reports a write error.
        card.RefreshSpace();
        platform::ShowMessageBox(size >= card.GetFreeBytes() ? kTextOutOfSpace : kTextWriteError);
        return;
    case media::CardWriteResult::NotCreated:
        platform::ShowMessageBox(kTextCannotCreate);
        return;
    default:
        platform::ShowMessageBox("Unknown error " + std::to_string(static_cast<int>(r)) +
                                 " writing to the SD card.\nWriting " + std::to_string(size) + " bytes, managed " +
                                 std::to_string(card.GetLastWriteSize()) + ".");
        return;
    }
}

// The save's files as the card writer takes them, named "\\<folder>\\<leaf>" (or only "<leaf>" for an empty
// `folder`); `names` holds the texts.
std::vector<media::CardBatchFile> SaveBatch(const CheckedSave& save, const std::string& folder,
                                            std::vector<std::u16string>& names)
{
    names.clear();
    // This reserve is required, not just a speed-up. The batch entries keep pointers from c_str(),
    // and short texts live inside the string object, so a growing vector would move them and leave
    // earlier pointers dangling. For the same reason the caller must keep `names` alive and
    // unchanged until the card writer returns.
    names.reserve(save.files.size());
    std::vector<media::CardBatchFile> files;
    files.reserve(save.files.size());
    for (const CheckedSaveFile& f : save.files) {
        names.push_back(folder.empty() ? NarrowToWide(f.leaf) : EntryName(folder, &f.leaf));
        files.push_back({names.back().c_str(), f.data, f.size});
    }
    return files;
}

// The save's folder entry (named `folderName`), then its files in one batch of the card writer into `folder`;
// each failure is shown. With `goOn` the other files are still written after a failure. False after a failure.
bool WriteSave(media::CRemovableMemory& card, const CheckedSave& save, const std::string& folderName,
               const std::string& folder, bool goOn, const platform::Event* stop)
{
    if (stop && stop->IsSet())
        return false;
    // Null data and size 0 make this the folder entry; it goes first so that the files have a
    // folder to land in.
    const media::CardWriteResult made =
        card.WriteCardFile(EntryName(folderName, nullptr).c_str(), nullptr, 0, 0, media::kFolderSaves, &folder);
    ShowWriteFailure(card, made, 0);
    if (made != media::CardWriteResult::Written && !goOn)
        return false;
    std::vector<std::u16string> names;
    // The callback's answer decides whether the batch continues after a failed file. Its index
    // counts in the order of save.files, because SaveBatch adds one entry per file in that order.
    const media::CardWriteResult r = card.WriteCardFiles(
        SaveBatch(save, folderName, names), media::kFolderSaves, &folder,
        [&](std::size_t i, media::CardWriteResult failed) {
            ShowWriteFailure(card, failed, save.files[i].size);
            return goOn;
        },
        stop);
    // With `goOn` the batch may succeed after the folder entry failed, so both results count.
    return made == media::CardWriteResult::Written && r == media::CardWriteResult::Written;
}

// The save's files into the open staging folder `stage` on the card (card-relative path `stagePath`), in one
// batch of the card writer; the first failure is shown. False after a failure.
bool WriteSaveAt(media::CRemovableMemory& card, const CheckedSave& save, int stage, const std::string& stagePath,
                 const platform::Event* stop)
{
    if (stop && stop->IsSet())
        return false;
    std::vector<std::u16string> names;
    // The empty folder name makes SaveBatch give bare leaf names, as `stage` is already the folder
    // they belong in. Returning false from the callback ends the batch at the first failure: a
    // staged save with a file missing is of no use.
    const media::CardWriteResult r = card.WriteCardFilesAt(
        stage, stagePath, SaveBatch(save, {}, names),
        [&](std::size_t i, media::CardWriteResult failed) {
            ShowWriteFailure(card, failed, save.files[i].size);
            return false;
        },
        stop);
    return r == media::CardWriteResult::Written;
}

// The room the save's files take in the folder `folder`'s file system: each file in whole blocks, plus a
// block for the save's folder.
std::uint64_t RoomFor(const CheckedSave& save, const std::string& folder)
{
    struct statvfs vs {};
    // When the file system gives no block size, 32768 is assumed, so the division below never
    // meets a zero.
    const std::uint64_t block = ::statvfs(folder.c_str(), &vs) == 0 && vs.f_frsize ? vs.f_frsize : 32768;
    // Starts at one block for the folder. With 32768 byte blocks, files of 1 and 40000 bytes take
    // 32768 and 65536, which makes 131072 in all. An empty file adds nothing.
    std::uint64_t room = block;
    for (const CheckedSaveFile& f : save.files)
        room += (f.size + block - 1) / block * block;
    return room;
}

}  // namespace

std::string MakeSaveFileName(const std::string& game, const std::string& description, std::uint32_t number,
                             const std::string& folder, int copy, bool blanks)
{
    // Unsigned, so the sum wraps instead of overflowing. "AB" with number 0 gives 65 + 66 = 131,
    // shown as (83). Bytes from 0x80 up count as negative: 0xE9 takes 23 away. The whole
    // description is summed although only 24 bytes of it are shown, so long texts with the same
    // beginning can still get different names.
    std::uint32_t sum = number;
    for (const char c : description)
        sum += static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
    char hex[16];
    std::snprintf(hex, sizeof hex, " (%X)", sum);
    std::string name = game.substr(0, 24) + " - " + description.substr(0, 24) + hex + " - " + folder.substr(0, 9);
    // Copies 0 and 1 both leave the name without a number; the second file is the first to carry
    // one, as " 2".
    if (copy >= 2)
        name += " " + std::to_string(copy);
    // The cut comes before the extension is added, so ".wii" always survives it.
    if (name.size() >= 256)
        name.resize(255);
    name += ".wii";
    SanitizeFileName(name, true, true, false);
    for (char& c : name) {
        // A separator left in the texts would make the name point into another folder once it is
        // joined to a path.
        if (c == '/' || c == '\\')
            c = '_';
        // The signed comparison also catches bytes from 0x80 up, so with `blanks` a two-byte UTF-8
        // letter turns into two underscores.
        if (blanks && static_cast<signed char>(c) <= 0x20)
            c = '_';
    }
    return name;
}

int InstallSave(std::uint8_t* data, std::size_t size, bool toCard, bool toFolder, const std::string& folder, bool ask,
                media::CRemovableMemory& card, const platform::Event* stop)
{
    if (!data || size == 0)
        return -1;
    card.RefreshSpace();
    CheckedSave save;
    // Everything after this switch relies on Ok: `save` is used only once the whole container has
    // passed, and each other result returns before the card or folder is touched.
    switch (CheckSaveContainer(data, size, &save)) {
    case SaveCheck::Ok:
        break;
    case SaveCheck::Newer:
        platform::ShowMessageBox(kTextNewer);
        return -1;
    case SaveCheck::BadChecksum:
        platform::ShowMessageBox(kTextChecksum);
        return -2;
    case SaveCheck::OldBeta:
        platform::ShowMessageBox(kTextOldBeta);
        return -1;
    case SaveCheck::NotSave:
    case SaveCheck::BadEntry:
        platform::ShowMessageBox(kTextCorrupt);
        return -3;
    }
    const std::string game = ReadSaveText(data + kSaveGameNameOffset, kSaveGameNameUnits);
    if (toCard) {
        // An empty root or a card that has gone ends the install here, before any path is built
        // from it.
        const std::string root = card.GetCardRoot();
        if (root.empty() || !card.CardStillThere()) {
            platform::ShowMessageBox(kTextCannotCreate);
            return -1;
        }
        const std::string saves = card.FolderOfKindPath(media::kFolderSaves);
        // The folder as the card writer names it, spelled as the card already has it.
        std::string name = MakeFatSafeName(save.folder);
        std::uint64_t existing = 0;
        if (auto found = media::FindFoldedEntry(saves, name)) {
            name = *found;
            const std::string target = saves + "/" + name;
            if (ask && GetFirstFolderEntry(target, nullptr, nullptr) == 1) {
                const std::string q = std::string(kTextOverwrite) + "\n\n" + game + "\n" + save.folder;
                // Declining returns 0 for the whole call, so a copy asked for with `toFolder` is
                // not written either.
                if (platform::ShowMessageBox(q, platform::MB_YESNO) != platform::IDYES)
                    return 0;
            }
            existing = GetFolderSize(target);
        }
        card.RefreshSpace();
        // A negative free count is raised to 0 first; cast to unsigned it would look like enormous
        // room.
        const auto free = static_cast<std::uint64_t>(std::max<std::int64_t>(card.GetFreeBytes(), 0));
        // The old save's size counts as room because the new one replaces it. With 300 KB free and
        // 500 KB existing, a 700 KB container passes, though the old save must then be held out; a
        // 900 KB one is refused.
        if (free + existing < size) {
            platform::ShowMessageBox(NoSpaceText(card.GetFreeBytes(), static_cast<std::int64_t>(size)));
            return -1;
        }
        // The new save is written beside the old one and switched in whole: the folder holds the one or
        // the other, never a mix, whenever the install ends. Without room for both, the old one waits in
        // the data folder until the new one is whole.
        const bool holdOut = existing > 0 && free < RoomFor(save, saves);
        CSaveSwap swap(card, true);
        if (holdOut && swap.HoldOut(name) == CSaveSwap::Hold::DataFolderFull) {
            platform::ShowMessageBox(kTextDiskFull);
            return -1;
        }
        // The descriptor stays open for the writes below and closes by itself at the end of this
        // block.
        const UniqueFd stage = swap.Stage(name);
        // The order matters: PutInPlace runs only when every file was written, so a partial stage
        // never replaces the old save.
        const bool ok =
            stage && WriteSaveAt(card, save, stage.get(), swap.StagePath(name), stop) && swap.PutInPlace(name);
        if (!ok) {
            // Discard comes before any message, so the clean-up does not wait for the user to
            // answer. Failed file writes were already shown by WriteSaveAt.
            swap.Discard(name);
            // A card that went or changed is told so; the next recovery on it puts the old save back.
            if (swap.CardGone())
                platform::ShowMessageBox(res::LoadString(res::IDS_CARD_NOT_FOUND));
            else if (!stage)
                platform::ShowMessageBox(kTextCannotCreate);
            SyncCard(root);
            return -1;
        }
        // Flushed before success is returned, so a card pulled out right afterwards holds the new
        // save.
        SyncCard(root);
    }
    if (toFolder && !folder.empty()) {
        // The folder writer goes on after a failed entry so that as much as possible arrives.
        if (!WriteSave(card, save, save.folder, folder, true, stop) && stop && stop->IsSet())
            return -1;
    }
    return 0;
}

int ReadSaveInfo(std::uint8_t* data, std::size_t size, SaveInfo& info, bool rescramble)
{
    // Cleared first, so after a failure the caller finds an empty folder and icon, not those of an
    // earlier save.
    info = SaveInfo{};
    CheckedSave save;
    const SaveCheck check = CheckSaveContainer(data, size, &save);
    if (check != SaveCheck::Ok) {
        // Every other result but these two left the area plain.
        if (check != SaveCheck::NotSave && check != SaveCheck::Newer && rescramble)
            ScrambleArea(data + kSaveHeaderSize, size - kSaveHeaderSize);
        return check == SaveCheck::BadChecksum ? -2 : -1;
    }
    // SaveInfo's header array must be at least kSaveHeaderSize bytes long.
    std::memcpy(info.header, data, kSaveHeaderSize);
    info.folder = save.folder;
    for (const CheckedSaveFile& f : save.files) {
        std::string leaf = f.leaf;
        // Only ASCII letters are lowered, so "ICON0.PNG" matches too. The first match wins.
        for (char& c : leaf)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 32);
        if (leaf == "icon0.png") {
            // Copied before the area is scrambled again below, so `info` owns plain bytes that
            // outlast the buffer.
            info.icon.assign(f.data, f.data + f.size);
            break;
        }
    }
    if (rescramble)
        ScrambleArea(data + kSaveHeaderSize, size - kSaveHeaderSize);
    return 0;
}

int StoreSaveOnPC(const std::string& pcFolder, std::uint8_t* data, std::size_t size, std::string* outPath)
{
    if (!data || size == 0) {
        platform::ShowMessageBox(kTextCorrupt);
        return -1;
    }
    // The header reads further down depend on this length test.
    if (size < kSaveHeaderSize || !HasSaveMagicPrefix(data, size)) {
        platform::ShowMessageBox(kTextCorrupt);
        return -2;
    }
    if (pcFolder.empty()) {
        platform::ShowMessageBox(kTextCouldntCreate);
        return -1;
    }
    // The folder part of the name comes only from a checked folder entry.
    SaveInfo info;
    // A container that fails the full check is still stored, only with an empty folder part, so
    // its name ends in " - .wii".
    const std::string folder = ReadSaveInfo(data, size, info, true) == 0 ? info.folder : std::string();
    std::string description, extra, author;
    CWiiSaveFile::SplitTextW(data + kSaveTextOffset, description, extra, author);
    std::string game = ReadSaveText(data + kSaveGameNameOffset, kSaveGameNameUnits);
    game.resize(Utf8CutLength(game, 201));
    // The number is the container's first four bytes, where BackupCardSave passes 0. Copy 0 adds
    // no counter, so storing the same container twice meets the existing file and asks.
    const std::string name = MakeSaveFileName(game, description, ReadLe32(data), folder, 0, false);
    const std::string path = pcFolder + "/" + name;
    if (PathExists(path)) {
        const std::string q = std::string(kTextPcExists) + "\n\n" + name;
        if (platform::ShowMessageBox(q, platform::MB_YESNO) != platform::IDYES)
            return -3;
    }
    struct stat st {};
    // The folder is not created here: it must exist already, or be a link to one.
    if (::stat(pcFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        platform::ShowMessageBox(std::string(kTextCouldntCreate) + path);
        return -1;
    }
    if (!WriteFileAtomically(path, data, size)) {
        platform::ShowMessageBox(kTextDiskFull);
        return -2;
    }
    if (outPath)
        *outPath = path;
    return 0;
}

bool MakePcSavesFolder(const std::string& pcFolder)
{
    if (pcFolder.empty())
        return false;
    std::string folder = pcFolder;
    CreateFolderTree(folder);
    struct stat st {};
    // The answer comes from looking at the folder afterwards, so one that already existed passes
    // as well.
    return ::stat(pcFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(pcFolder.c_str(), W_OK) == 0;
}

namespace {

std::string CardSaveSource(const std::string& savesFolder, const std::string& folderName)
{
    // Uses the spelling found on the card; without a match the given name is kept, and the
    // caller's folder test then fails on it.
    return savesFolder + "/" + media::FindFoldedEntry(savesFolder, folderName).value_or(folderName);
}

}  // namespace

BackupCheck CheckCardSaveForBackup(const std::string& savesFolder, const std::string& folderName, std::string* bad)
{
    // The name is tested before it is joined to a path.
    if (savesFolder.empty() || !IsSaveComponent(folderName))
        return BackupCheck::NoFolder;
    const std::string source = CardSaveSource(savesFolder, folderName);
    struct stat st {};
    std::vector<SaveListEntry> list;
    if (::stat(source.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !CWiiSaveFile::ListSaveFolder(list, source))
        return BackupCheck::NoFolder;
    if (list.size() > kSaveMaxEntries)
        return BackupCheck::TooManyFiles;
    // One object sees all entries in list order, so it must live outside the loop.
    SaveEntryNames names;
    for (const SaveListEntry& e : list) {
        // The folder entry is tested under the name asked for, a file under the part after its
        // last slash. Without a slash, rfind's npos + 1 wraps to 0 and the whole path is taken.
        const std::string leaf = e.folder ? folderName : e.path.substr(e.path.rfind('/') + 1);
        if (!(e.folder ? names.Folder(leaf) : names.File(leaf))) {
            if (bad)
                *bad = leaf;
            return BackupCheck::BadName;
        }
    }
    return BackupCheck::Ok;
}

int BackupCardSave(const std::string& savesFolder, const std::string& folderName, const std::string& game,
                   const std::string& description, const std::string& extra, const std::string& author,
                   const std::string& pcFolder, std::string& outPath)
{
    outPath.clear();
    if (!IsSaveComponent(folderName))
        return -2;
    if (pcFolder.empty() || savesFolder.empty())
        return -3;
    if (CheckCardSaveForBackup(savesFolder, folderName, nullptr) != BackupCheck::Ok)
        return -4;
    std::string path;
    // The first free name wins: "Game - AB (83) - ABCD.wii", then "Game - AB (83) - ABCD 2.wii".
    // An existing backup is therefore never overwritten and no question is needed.
    for (int copy = 1; copy <= 9998; ++copy) {
        const std::string candidate =
            pcFolder + "/" + MakeSaveFileName(game, description, 0, folderName, copy, false);
        if (!PathExists(candidate)) {
            path = candidate;
            break;
        }
    }
    // The folder is made last, once a usable name is known. If it did not exist before, the loop
    // simply took the first candidate.
    if (path.empty() || IsPathTooLong(path) || !MakePcSavesFolder(pcFolder))
        return -3;
    if (CWiiSaveFile::PackFolder(CardSaveSource(savesFolder, folderName), path, game, description, extra, author) !=
        0)
        return -3;
    outPath = path;
    return 0;
}

}  // namespace saves
