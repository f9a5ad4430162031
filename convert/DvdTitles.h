#pragma once
// DVD-Video folders: title sets (VTS_NN_0.IFO) with their play times read through libdvdread, the sizes and
// paths of their video files (VOB), and the title listing. File names match without regard to ASCII case;
// the names are used as they stand on disk. Any thread; every call opens its own reader.
#include <cstdint>
#include <string>
#include <vector>

namespace convert {

// Play time of a title set: hours, minutes, seconds, frames.
struct DvdPlayTime {
    uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0;
    bool operator==(const DvdPlayTime&) const = default;
};

// The real name of the entry of `folder` that equals `name` without regard to ASCII case; empty when none.
// With `wantFolder` only folders match, otherwise only regular files.
std::string FindNoCase(const std::string& folder, const std::string& name, bool wantFolder = false);
// Regular files of `folder` whose names start with `prefix` and end with `suffix` (ASCII case folded),
// sorted by folded name. Names only.
std::vector<std::string> ListNoCase(const std::string& folder, const std::string& prefix, const std::string& suffix);

// The title number N of "VTS_NN_0.IFO" (any case, N 1..99); -1 for any other name.
int TitleSetNumber(const std::string& fileName);
// Sums BCD program-chain times (the two high bits of the frame byte are the rate and are masked):
// frames carry into seconds at 24, seconds and minutes at 60.
DvdPlayTime SumPlayTimes(const std::vector<DvdPlayTime>& chains);
// Decodes one BCD time as the IFO stores it.
DvdPlayTime DecodeBcdTime(uint8_t hour, uint8_t minute, uint8_t second, uint8_t frameU);

// 0 with the play time of all program chains of the title set, -1 (all zeros) when the file is no
// readable title-set IFO ("DVDVIDEO-VTS" at its start, a VTS_NN_0.IFO name, a program chain table).
int ReadIfoPlayTime(const std::string& path, DvdPlayTime& out);
// "hh:mm:ss .ff"
std::string FormatPlayTime(const DvdPlayTime& t);

// 1 when `folder` holds IFO files, or its VIDEO_TS sub-folder (any case) does: `folder` then names that
// sub-folder ("/" appended). 0 otherwise, and when the longer path would pass 259 bytes (`folder` unchanged).
int CheckDvdFolder(std::string& folder);
// Sum of the sizes of the title set's video files, the menu file (part 0) excluded; 0 when none.
int64_t GetDvdTitleSize(const std::string& ifoPath);
// The path of part n (1, 2, ...) of the title set when that file exists and is not empty, else empty.
std::string GetDvdVobPath(const std::string& ifoPath, int n);

struct DvdTitleRow {
    std::string ifoPath;
    DvdPlayTime time;
    int64_t size = 0;
    int number = 0;  // 1, 2, ... over the rows made
};
struct DvdListing {
    bool folderFound = false;  // CheckDvdFolder accepted the folder
    std::string folder;        // the folder as CheckDvdFolder left it
    std::vector<DvdTitleRow> rows;
    int bestRow = -1;  // the longest title (the first of equals); -1 when none is longer than zero
};
// Title sets of the DVD folder in name order; files the kit refuses (VIDEO_TS.IFO among them) get no row.
DvdListing ListDvdTitles(const std::string& folder);

}  // namespace convert
