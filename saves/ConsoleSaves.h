#pragma once
// Console saves on their way to and from the card and the PC: installing a container, reading its header
// and icon, storing a downloaded container on the PC, the ".wii" file-name rule, and backing a card save up.
// Any thread; questions and messages go through the message box (the UI bridge), which answers No/Cancel
// once closing has begun.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace media {
class CRemovableMemory;
}
namespace platform {
class Event;
}

namespace saves {

// The ".wii" file name: game (24 bytes), description (24 bytes) + " (%X)" of the signed byte sum of the
// whole description plus `number`, folder (9 bytes), the copy number from 2 on, ".wii"; sanitised into one
// name ('/' and '\' become '_'); with `blanks` every byte up to 0x20 (signed) becomes '_' too.
std::string MakeSaveFileName(const std::string& game, const std::string& description, std::uint32_t number,
                             const std::string& folder, int copy, bool blanks);

// Installs a container (the bytes of a ".wii" file) onto the card's saves folder (`toCard`) and/or into
// `folder` (`toFolder`), asking before a save on the card is overwritten when `ask`. Nothing is written or
// deleted unless the whole container checks out. On the card the new save replaces the old one whole,
// through a staging folder beside it (saves/SaveSwap.h), the old one waiting in the data folder when the
// card has no room for both: however the install ends, the card keeps the one save or the other (the next
// start puts a held old save back). 0 installed or declined; -1 no data, newer version, old
// beta entry, no space or a write error; -2 bad checksum; -3 not a save (or a bad entry). The area is left
// plain after the checksum test. A set `stop` ends the install between files (-1, nothing told): a save
// that was there before keeps its files, a new one is removed.
int InstallSave(std::uint8_t* data, std::size_t size, bool toCard, bool toFolder, const std::string& folder, bool ask,
                media::CRemovableMemory& card, const platform::Event* stop = nullptr);

struct SaveInfo {
    std::uint8_t header[4416] = {};
    std::string folder;              // the checked folder entry's name
    std::vector<std::uint8_t> icon;  // the bytes of "icon0.png", when there is one
};
// 0 read; -1 not a save, newer or a refused walk; -2 bad checksum. With `rescramble` the bytes are left as
// they came on 0.
int ReadSaveInfo(std::uint8_t* data, std::size_t size, SaveInfo& info, bool rescramble);

// Stores a downloaded container (left scrambled, as it came) in the PC saves folder `pcFolder` under
// MakeSaveFileName. 0 written; -1 no data, no folder or cannot create; -2 not a save or a short write;
// -3 the user declined to overwrite. `outPath` receives the path written.
int StoreSaveOnPC(const std::string& pcFolder, std::uint8_t* data, std::size_t size, std::string* outPath = nullptr);

// Makes the PC saves folder when it is not there; true when it is a folder this user may write into.
bool MakePcSavesFolder(const std::string& pcFolder);

// What a backup of a card save would give the install: a save folder may hold names a FAT card cannot (it
// may be a folder standing in for the card), and the install refuses a container holding them.
enum class BackupCheck {
    Ok,
    NoFolder,     // no plain folder name, or no such folder
    BadName,      // a file name the install refuses (the name in `bad`)
    TooManyFiles  // more entries than a save may hold
};
// The card save `savesFolder`/`folderName` through the install's own name check.
BackupCheck CheckCardSaveForBackup(const std::string& savesFolder, const std::string& folderName, std::string* bad);

// Packs the card save folder `savesFolder`/`folderName` into a new ".wii" file in `pcFolder`.
// 0 done with `outPath`; -2 the name is no plain folder name; -3 no PC folder, every copy number taken
// or the pack failed; -4 the install would refuse the save's names (CheckCardSaveForBackup), nothing written.
int BackupCardSave(const std::string& savesFolder, const std::string& folderName, const std::string& game,
                   const std::string& description, const std::string& extra, const std::string& author,
                   const std::string& pcFolder, std::string& outPath);

}  // namespace saves
