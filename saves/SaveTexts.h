#pragma once
// The texts of a save header (game name; description, extra description and author in one block) as the
// details editor reads and writes them. The program widens its own 8-bit (UTF-8) texts byte by byte with sign
// extension; other writers store real UTF-16. Reading keeps both apart from no text: a widened byte gives back
// its byte, any other unit its UTF-8. Writing keeps a field's stored units whenever its text is unchanged, so
// an edit that changes nothing changes no byte.
#include <cstdint>
#include <string>
#include <string_view>

namespace saves {

// Byte limits of the edited texts (the widened units of a new text).
inline constexpr std::size_t kGameTextBytes = 199, kDescriptionTextBytes = 1999, kExtraTextBytes = 1673,
                             kAuthorTextBytes = 24;

struct SaveTexts {
    std::string game, description, extra, author;
};

struct SaveTextsW {
    std::u16string game, description, extra, author;
};

// 8-bit text of header units: units below 0x80 and widened bytes (0xFF80..0xFFFF) give their byte, a
// surrogate pair its character's UTF-8, a lone surrogate U+FFFD's, any other unit its UTF-8.
std::string DecodeSaveText(std::u16string_view units);

// The texts of a 4416-byte header, as stored.
SaveTextsW ReadHeaderTextsW(const std::uint8_t* header);
SaveTexts DecodeSaveTexts(const SaveTextsW& w);

// `stored` when it reads as `text`, else `text` cut to `maxBytes` (whole UTF-8 sequences) and widened.
std::u16string KeepOrWiden(std::string_view text, std::u16string_view stored, std::size_t maxBytes);

// The header texts of a PC save: a ".wii" file's header, or the "SAVE_INFO.PSH" beside a folder save's
// path; a folder save without one gives the title of its "PARAM.SFO" (widened) as its game. False when there
// is none (unreadable, not a save, no details and no "PARAM.SFO").
bool ReadSaveTextsW(const std::string& path, SaveTextsW& out);

}  // namespace saves
