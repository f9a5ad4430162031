/*
 * Finds the user's special folders and the program's data folder, and checks paths against the
 * length limit. SpecialFolderPath takes the provider's raw answer, collapses its slashes, tests it
 * and makes the folder if asked; DataFolderPath builds on that result. The limit is counted by
 * decoding UTF-8 with Utf8CharAt and adding up UTF-16 units. The installed provider is the only
 * state shared between calls, guarded by g_providerMutex.
 */
#include "platform/Paths.h"

#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

namespace platform {
namespace {

std::mutex g_providerMutex;
SpecialFolderProvider g_provider;

// "//a///b/" -> "/a/b"; the root stays "/".
std::string CollapseSlashes(std::string_view path)
{
    std::string out = CollapseDoubledSlashes(path);
    if (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

bool IsFolder(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes `path` and its missing parents; new folders get `mode` (less the umask). `path` is absolute
// and collapsed.
bool MakeFolders(const std::string& path, mode_t mode)
{
    if (IsFolder(path))
        return true;
    // Starts past the leading '/', then makes one level at a time: "/a/b" gives mkdir "/a", then
    // "/a/b".
    for (std::size_t pos = 1;; ++pos) {
        pos = path.find('/', pos);
        const std::string prefix = path.substr(0, pos);
        if (::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST)
            return false;
        if (pos == std::string::npos)
            break;
    }
    // EEXIST is also the answer when a plain file has the name, so the result is checked to be a
    // folder.
    return IsFolder(path);
}

std::string ToNative(const QString& s) { return QFile::encodeName(s).toStdString(); }

}  // namespace

std::string CollapseDoubledSlashes(std::string_view path)
{
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out.push_back(c);
    }
    return out;
}

std::size_t Utf8CharAt(std::string_view text, std::size_t i, std::uint32_t& cp)
{
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte sets the length. 0xC0 and 0xC1 could only begin overlong two-byte forms and
    // are refused here, so the overlong test below needs only lengths 3 and 4.
    std::size_t n = 0;
    if (b < 0x80) {
        cp = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        cp = b & 0x07;
    } else {
        return 0;
    }
    if (i + n > text.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: C3 A9 starts with 3, then (3 << 6) | 0x29 gives
        // U+00E9.
        cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF.
    const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

std::optional<std::size_t> Utf16Units(std::string_view text)
{
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        // ASCII runs eight bytes at a time.
        if (i + 8 <= text.size()) {
            std::uint64_t w;
            std::memcpy(&w, text.data() + i, 8);
            // No high bit set in any of the eight bytes means eight ASCII characters, whatever the
            // byte order. Otherwise one character is decoded and the test is tried again after it.
            if ((w & 0x8080808080808080ull) == 0) {
                i += 8;
                units += 8;
                continue;
            }
        }
        std::uint32_t cp = 0;
        const std::size_t n = Utf8CharAt(text, i, cp);
        if (n == 0)
            return std::nullopt;
        // Code points from U+10000 up take a surrogate pair, so the four bytes of U+1F600 count as
        // 2.
        units += cp >= 0x10000 ? 2 : 1;
        i += n;
    }
    return units;
}

std::size_t Utf16Length(std::string_view text) { return Utf16Units(text).value_or(text.size()); }

bool CopyPathToBuffer(std::string_view path, char* buffer, std::size_t size)
{
    if (size == 0)
        return false;
    // The path limit counts UTF-16 units but the buffer counts bytes: 200 two-byte characters pass
    // the limit yet need 401 bytes with the terminator. An embedded NUL is refused because a C
    // string would end there.
    if (!FitsPathLimit(path) || path.size() >= size || path.find('\0') != std::string_view::npos) {
        buffer[0] = '\0';
        return false;
    }
    std::memcpy(buffer, path.data(), path.size());
    buffer[path.size()] = '\0';
    return true;
}

void SetSpecialFolderProvider(SpecialFolderProvider provider)
{
    std::lock_guard lock(g_providerMutex);
    g_provider = std::move(provider);
}

std::string QtSpecialFolderLocation(SpecialFolder id)
{
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/')
        return {};
    const std::string homeData = std::string(home) + "/.local/share";
    switch (id) {
    case SpecialFolder::AppData: {
        const char* xdg = std::getenv("XDG_DATA_HOME");
        if (xdg && xdg[0] != '\0' && xdg[0] != '/')
            return homeData;
        const std::string loc = ToNative(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
        return loc.starts_with('/') ? loc : homeData;
    }
    case SpecialFolder::Documents:
        return ToNative(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    case SpecialFolder::Music:
        return ToNative(QStandardPaths::writableLocation(QStandardPaths::MusicLocation));
    }
    return {};
}

std::optional<std::string> SpecialFolderPath(SpecialFolder id, bool create)
{
    SpecialFolderProvider provider;
    {
        // Copied under the lock and called outside it, so a slow provider holds up no other thread
        // and one that installs another provider does not deadlock.
        std::lock_guard lock(g_providerMutex);
        provider = g_provider;
    }
    const std::string raw = provider ? provider(id) : QtSpecialFolderLocation(id);
    if (!raw.starts_with('/'))
        return std::nullopt;
    std::string path = CollapseSlashes(raw);
    // Tested after collapsing, so "//" is recognised as the root too.
    if (path == "/" || !FitsPathLimit(path))
        return std::nullopt;
    // Data folders are private to the user; Documents and Music leave the permissions to the
    // umask.
    if (create && !MakeFolders(path, id == SpecialFolder::AppData ? 0700 : 0777))
        return std::nullopt;
    return path;
}

std::optional<std::string> DataFolderPath(bool create)
{
    // Check the whole path before anything is made.
    auto base = SpecialFolderPath(SpecialFolder::AppData, false);
    if (!base)
        return std::nullopt;
    std::string path = *base + "/" + kDataSubfolder;
    if (!FitsPathLimit(path))
        return std::nullopt;
    // The subfolder has two levels, and MakeFolders gives each one it makes mode 0700.
    if (create && (!SpecialFolderPath(SpecialFolder::AppData, true) || !MakeFolders(path, 0700)))
        return std::nullopt;
    return path;
}

}  // namespace platform
