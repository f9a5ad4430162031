#pragma once
// The card saves' game codes: reading a save's code from its "data.bin" and the built-in titles.
#include <string>

namespace saves {

// The code at offset 61732 of the file: read with one positioned read of 112 bytes; accepted when all 112
// bytes were read and the first is an ASCII letter or digit; its four characters, fewer when a NUL comes
// first (an export puts the console's network address right after them). Empty for anything else.
std::string ReadGameCode(const std::string& dataBinPath);

// The title of a code from the built-in table (the last matching row wins); the code itself when none.
std::string GameTitleForCode(const std::string& code);

}  // namespace saves
