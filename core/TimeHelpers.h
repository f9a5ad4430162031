#pragma once
// Time texts "hh:mm:ss". No state; any thread.
#include <cstdint>
#include <string>
#include <string_view>

// Seconds of a text of at least 8 bytes with digits at 0, 1, 3, 4, 6, 7 and ':' at 2 and 5; 0 for any
// other text, with `fraction` untouched. `fraction` (when given) receives the number after a '.' at
// position 8 ("hh:mm:ss.f", the converter's form), else the number from position 10 ("hh:mm:ss .f")
// when the text has at least 11 bytes, else 0.
int64_t ParseTimeText(std::string_view text, int* fraction = nullptr);

// "%2.2i:%2.2i:%2.2i .%i" of hours, minutes and seconds of `seconds`, and `fraction`.
std::string FormatTimeText(int seconds, int fraction);
