#pragma once
// The saves kept in the PC saves folder: ".wii" containers and folder saves (a folder holding "PARAM.SFO",
// described by an optional "SAVE_INFO.PSH"), scanned into plain row data. No widgets; any thread.
//
// "PARAM.SFO" fields read: 64 bytes at 1296 (the save id) and 80 bytes at 4784 (the title), each up to its
// first zero byte; a field without one ends before a character that runs past it. "SAVE_INFO.PSH": one
// 4416-byte container header with checksum 0 and no entries.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Event;
}

namespace saves {

inline constexpr const char* kSaveInfoFile = "SAVE_INFO.PSH";
inline constexpr int kPcSavesMaxDepth = 32;

// One row of the PC saves list: columns 1..9 of the list, and the icon's bytes for column 0.
struct PcSaveRow {
    std::vector<std::uint8_t> icon;
    std::string cols[10];
};

// True when `path` ends in "wii" in any letter case: a ".wii" container; any other path of a PC save row stands
// for a folder save.
bool IsWiiFilePath(std::string_view path);

// The file name with '_' as blanks and a final ".wii" (exact case, names of 4 or more bytes) removed.
std::string SaveDisplayName(const std::string& fileName);

// Column 1: the description, two blanks and "(size)", or just "(size)".
std::string SaveRowTitle(const std::string& description, const std::string& sizeText);

// Scans `folder` and its sub-folders (no links followed, at most kPcSavesMaxDepth deep) in listing order.
// `add` gets each row; `status` (may be empty) each folder. 0, or -1 as soon as `stop` is set.
int ScanPCSaves(const std::string& folder, const platform::Event* stop, const std::function<void(PcSaveRow&&)>& add,
                const std::function<void(const std::string&)>& status = {});

// The save id and the title of a folder save's "PARAM.SFO", as stored; false when it does not open.
bool ReadParamSfo(const std::string& folder, std::string& saveId, std::string& title);

// The row of one folder save; false when the folder holds no "PARAM.SFO".
bool ReadFolderSaveRow(const std::string& folder, PcSaveRow& row);

// Applies edited details to a PC save. A folder save (path not ending in "wii") gets "SAVE_INFO.PSH" beside
// `path`; a ".wii" file is rewritten (temporary file, rename) with the texts and `author`, then renamed by
// MakeSaveFileName in `pcFolder` (never over another file). 0 done (`outPath` the final path); -1 unreadable
// (string 20), -2 corrupt (163), -3 not written (164).
int ApplySaveDetails(const std::string& path, const std::string& pcFolder, const std::string& game,
                     const std::string& description, const std::string& extra, const std::string& author,
                     const std::string& saveId, std::string& outPath);

}  // namespace saves
