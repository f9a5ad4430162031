#pragma once
// Native POSIX paths ('/' only), the user's special folders and the program's data folder.
// Any thread may call these functions.
#include <cstddef>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A path holds at most 259 characters, counted as long file names count them (UTF-16 units). A longer
// path is refused wherever it would be stored or used, never cut.
inline constexpr std::size_t kMaxPathBuffer = 260;
inline constexpr std::size_t kMaxPathLength = kMaxPathBuffer - 1;

// The length of the valid UTF-8 character at text[i] (1 to 4) with its code point in `cp`; 0 when none starts
// there (a stray byte, a cut sequence, overlong forms, surrogates and values past U+10FFFF).
std::size_t Utf8CharAt(std::string_view text, std::size_t i, std::uint32_t& cp);
// The UTF-16 units of a UTF-8 text (one for each character, two above U+FFFF); nothing when it is not valid
// UTF-8 (overlong forms, surrogates and values past U+10FFFF included).
std::optional<std::size_t> Utf16Units(std::string_view text);
// Characters of `text` counted in UTF-16 units; a text that is not valid UTF-8 counts its bytes.
std::size_t Utf16Length(std::string_view text);

inline bool FitsPathLimit(std::string_view path) { return Utf16Length(path) <= kMaxPathLength; }

// Every run of two or more '/' becomes one.
std::string CollapseDoubledSlashes(std::string_view path);

// Copies `path` with its terminator into `buffer` of `size` bytes when it fits both the buffer and the
// path limit; otherwise leaves `buffer` empty (when size > 0) and returns false.
bool CopyPathToBuffer(std::string_view path, char* buffer, std::size_t size);

enum class SpecialFolder {
    AppData,    // XDG data folder (~/.local/share)
    Documents,  // XDG documents folder
    Music,      // XDG music folder
};

// Gives the raw location of a special folder; empty means "not available". The default provider asks
// QStandardPaths; tests install their own.
using SpecialFolderProvider = std::function<std::string(SpecialFolder)>;

// Installs a provider; an empty function restores the default one.
void SetSpecialFolderProvider(SpecialFolderProvider provider);

// The default provider's answer: empty when HOME is unset, empty or not absolute (Qt would answer
// "//.local/share" then). A relative XDG_DATA_HOME is ignored in favour of $HOME/.local/share.
std::string QtSpecialFolderLocation(SpecialFolder id);

// The folder as an absolute path without doubled or trailing '/', or nothing when the provider has
// no answer, the answer is not absolute, is the root or exceeds the path limit. With `create`, a
// missing folder is made (with its parents; new folders of the data location get mode 0700) and
// nothing is returned when that fails.
std::optional<std::string> SpecialFolderPath(SpecialFolder id, bool create = false);

// The program's data folder below the XDG data folder.
inline constexpr char kDataSubfolder[] = "Orvanta/Zelvora";

// <AppData>/Orvanta/Zelvora, made when missing with `create`. Nothing when the data location is
// unknown, the result exceeds the path limit or cannot be made.
std::optional<std::string> DataFolderPath(bool create = false);

}  // namespace platform
