#include "saves/SaveTexts.h"

#include <sys/stat.h>

#include "core/TextHelpers.h"
#include "media/CardPaths.h"
#include "saves/PcSaves.h"
#include "saves/SaveContainer.h"
#include "saves/WiiSaveFile.h"

namespace saves {
namespace {

void PutUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | cp >> 6));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | cp >> 12));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | cp >> 18));
        out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    }
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

bool EndsWithWii(const std::string& path)
{
    if (path.size() < 3)
        return false;
    std::string tail = path.substr(path.size() - 3);
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return tail == "wii";
}

}  // namespace

std::string DecodeSaveText(std::u16string_view units)
{
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u < 0x80 || u >= 0xFF80) {
            out.push_back(static_cast<char>(u & 0xFF));
        } else if (IsHighSurrogate(u) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
            PutUtf8(out, 0x10000 + ((static_cast<std::uint32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
            ++i;
        } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
            PutUtf8(out, 0xFFFD);
        } else {
            PutUtf8(out, u);
        }
    }
    return out;
}

SaveTextsW ReadHeaderTextsW(const std::uint8_t* header)
{
    SaveTextsW w;
    w.game = ReadSaveTextW(header + kSaveGameNameOffset, kSaveGameNameUnits);
    const std::u16string block = ReadSaveTextW(header + kSaveTextOffset, kSaveTextUnits - 1);
    // Description, then U+0002 and the extra description, then U+0001 and the author; either part may lack.
    const std::size_t first = block.find_first_of(u"\x0002\x0001");
    w.description = block.substr(0, first);
    if (first == std::u16string::npos)
        return w;
    if (block[first] == u'\x0002') {
        const std::size_t one = block.find(u'\x0001', first + 1);
        w.extra = block.substr(first + 1, one == std::u16string::npos ? one : one - first - 1);
        if (one != std::u16string::npos)
            w.author = block.substr(one + 1);
    } else {
        w.author = block.substr(first + 1);
    }
    return w;
}

SaveTexts DecodeSaveTexts(const SaveTextsW& w)
{
    return {DecodeSaveText(w.game), DecodeSaveText(w.description), DecodeSaveText(w.extra), DecodeSaveText(w.author)};
}

std::u16string KeepOrWiden(std::string_view text, std::u16string_view stored, std::size_t maxBytes)
{
    if (DecodeSaveText(stored) == text)
        return std::u16string(stored);
    return NarrowToWide(text.substr(0, Utf8CutLength(text, maxBytes)));
}

bool ReadSaveTextsW(const std::string& path, SaveTextsW& out)
{
    std::string headerPath = path;
    if (!EndsWithWii(path)) {
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            return false;
        const std::string folder = path.substr(0, slash);
        headerPath = folder + "/" + media::FindFoldedEntry(folder, kSaveInfoFile).value_or(kSaveInfoFile);
        struct stat st {};
        if (::lstat(headerPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != kSaveHeaderSize)
            return false;
    }
    std::uint8_t header[kSaveHeaderSize];
    if (CWiiSaveFile::ReadHeader(headerPath, header) != 0)
        return false;
    out = ReadHeaderTextsW(header);
    return true;
}

}  // namespace saves
