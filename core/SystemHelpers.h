#pragma once
// The user's special folders, drive free space, the date order of the locale and the upgrade's
// permission check. Any thread.
#include <cstdint>
#include <string>

class QLocale;

// Folder ids.
inline constexpr int CSIDL_PERSONAL = 5;  // documents
inline constexpr int CSIDL_MYMUSIC = 13;  // music
inline constexpr int CSIDL_APPDATA = 26;  // XDG data folder

// Clears `out`; for a known id, sets it to the folder (made when missing) and returns 1. 0 when the folder
// is unknown (no usable HOME, no provider answer), cannot be made or exceeds the path limit.
int GetSpecialFolder(std::string& out, int csidl);
int GetAppDataFolder(std::string& out);
int GetMyMusicFolder(std::string& out);
int GetMyDocumentsFolder(std::string& out);

// 1 with `freeBytes` = the bytes the user can write on the drive's file system; 0 with `freeBytes`
// untouched for an unknown letter, a vanished mount or a failed query.
int GetDriveFreeSpace(char letter, uint64_t* freeBytes);

// 1 when the locale's short date does not begin with the day (month or year first), else 0. Decided
// by the date pattern, so digits of any script give the same answer. The parameterless form asks the
// system locale once and keeps the answer for the process.
int IsMonthFirstDate();
int IsMonthFirstDate(const QLocale& locale);

// Only the administrators group (0x220) has a meaning: 1 when the program folder is writable (what the
// upgrade needs), else 0. Other ids give 0.
int IsBuiltinGroupMember(int rid);
int IsBuiltinGroupMember(int rid, const std::string& programFolder);
