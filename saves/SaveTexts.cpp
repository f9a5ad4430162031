/*
 * Moves save texts between stored 16-bit units and the 8-bit text shown for editing.
 * ReadSaveTextsW picks the source, a header or the parameter file, and keeps the units as stored.
 * DecodeSaveTexts makes the readable copy. On the way back KeepOrWiden decodes the stored units
 * again to see whether a field changed, so both directions depend on DecodeSaveText.
 */
#include "saves/SaveTexts.h"

#include <sys/stat.h>

#include "core/TextHelpers.h"
#include "media/CardPaths.h"
#include "saves/PcSaves.h"
#include "saves/SaveContainer.h"
#include "saves/WiiSaveFile.h"

namespace saves {
namespace {

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string DecodeSaveText(std::u16string_view units)
{
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        // Sign extension turned byte 0xC3 into 0xFFC3, so the low eight bits give the byte back:
        // 0xFFC3 0xFFA9 becomes C3 A9.
        if (u < 0x80 || u >= 0xFF80) {
            out.push_back(static_cast<char>(u & 0xFF));
        } else if (IsHighSurrogate(u) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
            // Ten bits from each half: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            AppendUtf8(out, 0x10000 + ((static_cast<std::uint32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
            ++i;
        } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

SaveTextsW ReadHeaderTextsW(const std::uint8_t* header)
{
    SaveTextsW w;
    w.game = ReadSaveTextW(header + kSaveGameNameOffset, kSaveGameNameUnits);
    const std::u16string block = ReadSaveTextW(header + kSaveTextOffset, kSaveTextUnits - 1);
    SplitTextBlock(std::u16string_view(block), w.description, w.extra, w.author);
    return w;
}

SaveTexts DecodeSaveTexts(const SaveTextsW& w)
{
    return {DecodeSaveText(w.game), DecodeSaveText(w.description), DecodeSaveText(w.extra), DecodeSaveText(w.author)};
}

std::u16string KeepOrWiden(std::string_view text, std::u16string_view stored, std::size_t maxBytes)
{
    // Compared as decoded text, so a stored 0x00E9 matches the bytes C3 A9 and stays one unit. The
    // byte limit applies only to changed text.
    if (DecodeSaveText(stored) == text)
        return std::u16string(stored);
    return NarrowToWide(text.substr(0, Utf8CutLength(text, maxBytes)));
}

bool ReadSaveTextsW(const std::string& path, SaveTextsW& out)
{
    std::string headerPath = path;
    if (!IsWiiFilePath(path)) {
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            return false;
        const std::string folder = path.substr(0, slash);
        headerPath = folder + "/" + media::FindFoldedEntry(folder, kSaveInfoFile).value_or(kSaveInfoFile);
        struct stat st {};
        // The size must match exactly, and lstat does not follow a link, so a linked details file
        // counts as absent.
        if (::lstat(headerPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != kSaveHeaderSize) {
            // No details yet: the title the handheld stored is the game name.
            std::string saveId, title;
            if (!ReadParamSfo(folder, saveId, title))
                return false;
            out = SaveTextsW{NarrowToWide(title), {}, {}, {}};
            return true;
        }
    }
    std::uint8_t header[kSaveHeaderSize];
    // A failed read returns before the assignment, leaving the caller's texts as they were.
    if (CWiiSaveFile::ReadHeader(headerPath, header) != 0)
        return false;
    out = ReadHeaderTextsW(header);
    return true;
}

}  // namespace saves
