#pragma once
// Display decoding of the program's 8-bit texts: UTF-8 when the bytes are valid UTF-8, else CP1252.
#include <QString>

#include <string>
#include <string_view>

namespace skin {

// The text as shown: UTF-8, or CP1252 when not valid UTF-8 (the shell's DecodeShownText).
QString DecodeText(std::string_view text);

// Typed or shown text back to the program's form (UTF-8).
std::string EncodeText(const QString& text);

// Byte offsets of the character boundaries of `text` in its display decoding (0 and size() included):
// one boundary per UTF-8 sequence for valid UTF-8, one per byte otherwise.
std::size_t PrevCharBoundary(std::string_view text, std::size_t pos);
std::size_t NextCharBoundary(std::string_view text, std::size_t pos);

}  // namespace skin
