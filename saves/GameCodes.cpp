/*
 * Reads a fixed 112-byte window from a save file, takes a code of at most four characters from its
 * start, and maps codes to titles by scanning a constant table. The two functions share no mutable
 * state and report failure through their return value: an unreadable or unacceptable file gives an
 * empty string. That empty string passes through the title lookup unchanged, because no table row
 * before the end marker has an empty code.
 */
#include "saves/GameCodes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "core/TextHelpers.h"
#include "platform/FdIo.h"

namespace saves {
namespace {

struct GameId {
    const char* code;
    const char* title;
};
// Stored as written, misspellings included; RSME occurs twice. Ends with an empty code.
constexpr GameId kWiiGameIds[] = {
    {"RCDE", "Call Of Duty 3"},
    {"RSPE", "Wii Sports"},
    {"RKDE", "Trauma Center - Second Opinion"},
    {"RQ4E", "SpongeBob Squarepants - Creature F T Krusty Krab"},
    {"RRBE", "Rayman - Raving Rabbids"},
    {"super_mario_world_PAL", "Super Mario World (PAL)"},
    {"FAKE", "Legend of Zelda (NES)"},
    {"RSRE", "Sonic & the Secret Rings"},
    {"RNSE", "Need for Speed: Carbon"},
    {"RDBE", "Dragonball Z: Budokai Tenckaichi 2"},
    {"REDE", "Red Steel"},
    {"REXP", "Excite Truck"},
    {"RODP", "WarioWare - Smooth Moves"},
    {"RHAP", "Wii Play"},
    {"RTHE", "Tony Hawk's Downhill Jam"},
    {"RSME", "Super Monkey Ball Bannana Blitz"},
    {"RSXE", "SSX - Blur"},
    {"R8PE", "Super Paper Mario"},
    {"RS3E", "Spider-Man 3"},
    {"RGFE", "Godfather: Blackhand Edition"},
    {"PAAE", "Bomberman '93 (TurboGraphx 16)"},
    {"JAEE", "Donkey Kong Country (SNES)"},
    {"JACE", "F-Zero (SNES)"},
    {"RGTE", "GT Pro Series"},
    {"FA8E", "Kirby's Adventure (NES)"},
    {"RCPE", "Kororinpa: Marble Mania"},
    {"JADE", "Legend of Zelda: A Link to the Past (SNES)"},
    {"NACE", "Legend of Zelda: Ocarina of Time (N64)"},
    {"RMDE", "Madden NFL '07"},
    {"RMUE", "Marvel: Ultimate Alliance"},
    {"NABE", "Mario Kart 64 (N64)"},
    {"RMVE", "Medal of Honor: Vanguard"},
    {"RSME", "Super Monkey Ball: Bannana Blitz"},
    {"NAAP", "Super Mario 64 (N64)"},
    {"RPYE", "Super Swing Golf"},
    {"FAGE", "Super Mario Brothers (NES)"},
    {"JAAE", "Super Mario World (SNES)"},
    {"NADE", "StarFox 64 (N64)"},
    {"RT7E", "Tiger Woods PGA Tour '07"},
    {"RZDE", "Legend of Zelda - Twighlight Princes"},
    {"", ""},
};

// The window covers bytes 61732 to 61843, so a file shorter than 61844 bytes yields no code.
constexpr off_t kCodeOffset = 61732;
constexpr size_t kCodeBytes = 112;
constexpr size_t kCodeChars = 4;

}  // namespace

std::string ReadGameCode(const std::string& path)
{
    const int fd = platform::OpenRegularFile(path);
    if (fd < 0)
        return {};
    char buf[kCodeBytes];
    const ssize_t n = ::pread(fd, buf, kCodeBytes, kCodeOffset);
    ::close(fd);
    // The length test must come first: after a short or failed read buf[0] may be uninitialised.
    // The cast keeps negative chars out of isalnum, and the 0x80 test refuses letters that only a
    // locale would accept.
    if (n != static_cast<ssize_t>(kCodeBytes) || !std::isalnum(static_cast<unsigned char>(buf[0])) ||
        static_cast<unsigned char>(buf[0]) >= 0x80)
        return {};
    // The four code characters; what follows them in an export is the console's network address.
    const std::string_view field(buf, kCodeBytes);
    // Without a NUL, find gives npos and min picks 4; with "AB" and then a NUL it picks 2.
    const std::string_view code = field.substr(0, std::min(field.find('\0'), kCodeChars));
    return std::string(code.substr(0, Utf8CutLength(field, code.size())));
}

std::string GameTitleForCode(const std::string& code)
{
    std::string title = code;
    // There is no break, so for RSME the later row, spelled with a colon, replaces the earlier
    // title. The comparison is exact and case-sensitive.
    for (const GameId* g = kWiiGameIds; g->code[0]; ++g)
        if (code == g->code)
            title = g->title;
    return title;
}

}  // namespace saves
