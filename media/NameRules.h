#pragma once
// Name and text rules shared by the list and card code of this folder.
#include <cstddef>
#include <string>

namespace media {

// In-place forms of the shell's text helpers for the list's C buffers.
// Doubled '/' become one (native PC paths: '\' is an ordinary byte there).
void CollapseSlashes(char* path);
// The unique-names sanitising: file-name punctuation and lower case allowed. Length unchanged.
void SanitizeListName(char* name);
// Cuts trailing bytes of code 0..33 (never the first byte).
void TrimTrailingControls(char* text);
// Cuts a text to at most n bytes, backing up to the first byte of a UTF-8 sequence.
void CutUtf8(char* text, size_t n);

// Writes `data` to a temporary beside `path` (".zvlist." and six letters or digits), fsyncs it, renames it over
// `path` and syncs the folder. On any failure the temporary file is removed and `path` is left as it was.
bool ReplaceFileAtomically(const std::string& path, const std::string& data);

}  // namespace media
