#pragma once
// Byte-exact text, name and number helpers. Texts are UTF-8 bytes and "character" means byte, except
// that cuts never split a UTF-8 sequence. Where a rule compares a byte with a code, it compares it as a
// signed 8-bit value (bytes 0x80..0xFF count below every printable character) unless said otherwise.
// No state; any thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Names ---------------------------------------------------------------------------------------------

// A name longer than n bytes is cut to n, keeping its extension (from its last '.'): the part before the
// extension is shortened; an extension of n bytes or more is itself cut to n - 1 (nothing for n 0). A
// name without a dot is cut to n. Cuts back off to the start of a UTF-8 character, so the result may be
// shorter than n.
void ShortenFileName(std::string& name, int n);

// Replaces every byte outside the allowed set by '_' and returns how many were replaced. Always allowed:
// 0-9, A-Z, '_' and '/' (which is always kept). a-z with `allowLower`. With `allowPunctuation` also
// space ! % & ' ( ) + , - . ; < = >. With `forbidCommaSemicolon`, ',' and ';' are replaced whatever
// the other flags. Bytes 0x80 and above and '\' are replaced. The result is not a safe single name.
int SanitizeFileName(std::string& text, bool allowPunctuation, bool allowLower, bool forbidCommaSemicolon);

// out = source with every '&', '%', '<', '>', '#' and every byte 0x80 and above replaced by
// `replacement`, or left out when it is 0. Returns how many were found.
int ReplaceUnsafeChars(std::string_view source, std::string& out, char replacement);
// `source` with each of those characters a blank.
std::string BlankUnsafeChars(std::string_view source);

// Texts ---------------------------------------------------------------------------------------------

// Index of the first occurrence of `needle` in `text`, -1 when absent; an empty needle gives the length
// of `text`.
int FindText(std::string_view needle, std::string_view text);
void ReplaceChar(std::string& text, char from, char to);
void RemoveChar(std::string& text, char c);
// Removes the byte at `index`; nothing for an index outside the text.
void DeleteCharAt(std::string& text, int index);
// Removes trailing bytes with codes 0..33 (controls, space, '!'); bytes 0x80 and above are kept. The
// first byte is never removed.
void TrimTrailingBlanks(std::string& text);
// out = the first line that is not empty once its leading '!' are removed (leading blanks skipped, at
// most `maxLength` bytes of it). Returns the number of bytes consumed up to the start of the next line.
int GetFirstTextLine(std::string_view text, std::string& out, int maxLength);
std::string StripLeadingBangs(std::string_view text);
// Removes trailing ASCII white space.
void TrimRightCs(std::string& text);
// `text` without the bytes of `set` at either end.
std::string TrimChars(std::string_view text, std::string_view set = " \t\r\n");
// Drops whole characters (UTF-8 sequences when the text is valid UTF-8, else bytes) from the end of
// `text` until `measure` of the rest is at most `maxWidth`; out = the rest; returns its width. A
// negative maximum returns 0 and leaves `out` unchanged. The widget form measures with font metrics.
int FitTextToWidth(std::string_view text, int maxWidth, const std::function<int(std::string_view)>& measure,
                   std::string& out);
bool IsValidUtf8(std::string_view text);

// Numbers -------------------------------------------------------------------------------------------

// Empty text gives 0. With `allowHex` and a leading "0x", the rest is read by ParseHex64. Otherwise
// leading bytes with (signed) codes up to 32 are skipped, an optional '-' follows, then decimal digits
// up to the first other byte. Values beyond 64 bits wrap.
int64_t ParseInt64(std::string_view text, bool allowHex);
// Hexadecimal digits (both cases) up to the first other byte.
uint64_t ParseHex64(std::string_view text);
uint32_t ParseHex(std::string_view text);
// '-' for negative values, then mode 0 the digits without leading zeros, mode 1 all 19 digits. With
// `withHex`, " (" + FormatHex64 of the value (two's complement) in the same mode + " Hex)" follows.
std::string FormatInt64(int64_t value, int mode, bool withHex);
// Upper-case hexadecimal: mode 0 without leading zeros ("0" for 0), mode 1 all 16 digits.
std::string FormatHex64(uint64_t value, int mode);
// Style 1: grouped decimal ("1,234,567"); 2: bytes / Kb / Mb; 3: decimal Kb / Mb / GB; other: Kb / Mb.
std::string FormatSize(int64_t bytes, int style);

// Wide and narrow text ------------------------------------------------------------------------------

// Each byte becomes one 16-bit unit by sign extension (0x80..0xFF become 0xFF80..0xFFFF), then a 0
// unit. Returns false and stores only a 0 unit (when `outUnits` > 0) when text + terminator do not fit.
bool NarrowToWide(std::string_view text, char16_t* out, std::size_t outUnits);
std::u16string NarrowToWide(std::string_view text);
// Copies the low byte (with `highByte`, the high byte) of each unit of `text` up to its first 0 unit or
// its end into `out`, followed by a 0. With `maxCount` >= 0, at most maxCount bytes are copied and
// out[maxCount] = 0 (out holds maxCount + 1 bytes). Returns the number of bytes copied.
int WideToNarrow(std::u16string_view text, char* out, int maxCount, bool highByte);
std::string WideToNarrow(std::u16string_view text, bool highByte = false);

// Length of the longest prefix of `text` of at most `n` bytes that does not split a UTF-8 sequence. Stray
// continuation bytes of text that is not UTF-8 are cut like any other byte.
std::size_t Utf8CutLength(std::string_view text, std::size_t n);
// UTF-16 of 8-bit text for showing: its valid UTF-8 sequences decoded, every other byte taken as Latin-1.
std::u16string Utf8OrLatin1ToUtf16(std::string_view text);
// Appends the UTF-8 form of the code point `cp`.
void AppendUtf8(std::string& out, std::uint32_t cp);
