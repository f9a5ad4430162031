#pragma once
// Texts and numbers of the online saves browser: size texts, region labels and indexes, numbers read from
// server answers. Plain C++, C locale; any thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace saves {

// Below 10240 bytes the size in KB rounded up and " Kb"; from 10240 on "%2.2fMb" of the size in MB as a
// 32-bit float (+0.01 when that float fell below the size).
std::string SaveSizeText(std::int64_t bytes);
// The games list's region label of a title id (characters 3 and 4).
std::string RegionLabel(std::string_view titleId);
// The saves list's game suffix: " (US)", " (EUR)", " (JAP)" or nothing.
std::string RegionSuffix(std::string_view titleId);
// The region index an upload sends: "US" 0, "ES" 1, 'J' 2, else 3.
int RegionIndex(std::string_view titleId);
// A number from a server answer: decimal (leading blanks and a sign allowed), clamped to int; garbage 0.
int ParseAnswerInt(std::string_view text);
// "A (12)" for letters, "0  (3)" for digits.
std::string LetterRowText(char letter, int count);
// The 36 letter tags in answer order: A..Z then 0..9.
char LetterAt(int index);

}  // namespace saves
