#include "saves/PcSaves.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "core/FolderHelpers.h"
#include "core/TextHelpers.h"
#include "media/CardPaths.h"
#include "platform/Event.h"
#include "platform/FdIo.h"
#include "platform/MessageBox.h"
#include "platform/StaleTemps.h"
#include "saves/ConsoleSaves.h"
#include "saves/SaveContainer.h"
#include "saves/SaveTexts.h"
#include "saves/WiiSaveFile.h"

namespace saves {
namespace {

bool EndsWithFolded(std::string_view s, std::string_view tail)
{
    if (s.size() < tail.size())
        return false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char c = s[s.size() - tail.size() + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
        if (c != tail[i])
            return false;
    }
    return true;
}

// The text of a fixed field: up to its first zero byte, or cut at the field's end before a character that
// runs past it (the bytes after the field tell).
std::string ReadField(int fd, off_t offset, std::size_t bytes)
{
    std::vector<char> buf(bytes + 3, 0);
    const ssize_t n = ::pread(fd, buf.data(), buf.size(), offset);
    if (n <= 0)
        return {};
    const std::string_view read(buf.data(), static_cast<std::size_t>(n));
    const std::size_t end = std::min(read.find('\0'), bytes);
    return std::string(read.substr(0, Utf8CutLength(read, end)));
}

// A text kept to at most `bytes`, never cut inside a character.
std::string CutText(std::string text, std::size_t bytes)
{
    text.resize(Utf8CutLength(text, bytes));
    return text;
}

const char* const kCorrupt = "<save is corrupt!!>";
// The longest game name and hidden text (the header's text block) a row keeps.
constexpr std::size_t kGameNameBytes = 201, kHiddenTextBytes = 1674;

void AddWiiRow(const std::string& path, const std::string& name, std::uint64_t size,
               const std::function<void(PcSaveRow&&)>& add)
{
    const std::string sizeText = FormatSize(static_cast<std::int64_t>(size), 0);
    const std::string display = SaveDisplayName(name);
    const std::string rowText = (display.empty() ? std::string() : display + "  ") + "(" + sizeText + ")";
    PcSaveRow row;
    SaveInfo info;
    LoadedFile file;
    if (size <= kSaveSizeCap)
        file = LoadFileWithLength(path);
    if (file && ReadSaveInfo(file.data.get(), static_cast<std::size_t>(file.size), info, false) == 0) {
        std::string description, extra, author;
        CWiiSaveFile::SplitTextW(info.header + kSaveTextOffset, description, extra, author);
        row.icon = std::move(info.icon);
        row.cols[1] = SaveRowTitle(description, sizeText);
        row.cols[2] = extra;
        row.cols[3] = BlankUnsafeChars(ReadSaveText(info.header + kSaveGameNameOffset, kSaveGameNameUnits));
        row.cols[4] = info.folder;
        row.cols[5] = author;
        row.cols[8] = CutText(ReadSaveText(info.header + kSaveTextOffset, kSaveTextUnits - 1), kHiddenTextBytes);
    } else if (CWiiSaveFile::CheckFile(path) == 0) {
        row.cols[1] = rowText;
        for (int c = 2; c <= 5; ++c)
            row.cols[c] = kCorrupt;
    } else {
        return;
    }
    row.cols[9] = path;
    add(std::move(row));
}

// `mount`: the saves folder's mount (null at the top, where it is read).
int Scan(const std::string& folder, int depth, const platform::Event* stop,
         const std::function<void(PcSaveRow&&)>& add, const std::function<void(const std::string&)>& status,
         const platform::FolderMount* mount = nullptr)
{
    if (status)
        status(folder);
    // What a killed write left here goes before anything is listed or measured (a sub-folder's went
    // before its folder save was measured). Only on the saves folder's own mount: a folder mounted inside
    // it (another file system, or a bind mount of one from elsewhere) is listed but never swept.
    std::optional<platform::FolderMount> top;
    if (depth == 0) {
        RemoveStaleSaveTemps(folder);
        top = platform::FolderMountOf(folder);
        mount = top ? &*top : nullptr;
    }
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir))
        names.emplace_back(e->d_name);
    ::closedir(dir);
    for (const std::string& name : names) {
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            if (S_ISREG(st.st_mode) && EndsWithFolded(name, ".wii")) {
                AddWiiRow(path, name, static_cast<std::uint64_t>(st.st_size), add);
            } else if (S_ISDIR(st.st_mode) && depth < kPcSavesMaxDepth) {
                const auto here = platform::FolderMountOf(path);
                if (mount && here && platform::OnSameMount(*mount, *here))
                    RemoveStaleSaveTemps(path);
                PcSaveRow row;
                if (ReadFolderSaveRow(path, row))
                    add(std::move(row));
                if (Scan(path, depth + 1, stop, add, status, mount) < 0)
                    return -1;
            }
        }
        if (stop && stop->IsSet())
            return -1;
    }
    return 0;
}

}  // namespace

std::string SaveDisplayName(const std::string& fileName)
{
    std::string name = fileName;
    std::replace(name.begin(), name.end(), '_', ' ');
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".wii") == 0)
        name.resize(name.size() - 4);
    return name;
}

bool IsWiiFilePath(std::string_view path) { return EndsWithFolded(path, "wii"); }

std::string SaveRowTitle(const std::string& description, const std::string& sizeText)
{
    return (description.empty() ? std::string() : description + "  ") + "(" + sizeText + ")";
}

int ScanPCSaves(const std::string& folder, const platform::Event* stop, const std::function<void(PcSaveRow&&)>& add,
                const std::function<void(const std::string&)>& status)
{
    // No folder set means no PC saves: never a scan of "/".
    if (folder.empty())
        return 0;
    return Scan(folder, 0, stop, add, status);
}

bool ReadParamSfo(const std::string& folder, std::string& saveId, std::string& title)
{
    const auto sfo = media::FindFoldedEntry(folder, "PARAM.SFO");
    if (!sfo)
        return false;
    const int fd = platform::OpenRegularFile(folder + "/" + *sfo, true);
    if (fd < 0)
        return false;
    saveId = ReadField(fd, 1296, 64);
    title = ReadField(fd, 4784, 80);
    ::close(fd);
    return true;
}

bool ReadFolderSaveRow(const std::string& folder, PcSaveRow& row)
{
    std::string saveId, title;
    if (!ReadParamSfo(folder, saveId, title))
        return false;
    title = BlankUnsafeChars(title);
    const std::string sizeText = FormatSize(static_cast<std::int64_t>(GetFolderSize(folder) & 0xFFFFFFFFu), 0);
    std::string description, extra, author, block;
    if (const auto info = media::FindFoldedEntry(folder, kSaveInfoFile)) {
        const std::string infoPath = folder + "/" + *info;
        struct stat st {};
        std::uint8_t header[kSaveHeaderSize];
        if (::lstat(infoPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == kSaveHeaderSize &&
            CWiiSaveFile::ReadHeader(infoPath, header) == 0) {
            CWiiSaveFile::SplitTextW(header + kSaveTextOffset, description, extra, author);
            title = CutText(ReadSaveText(header + kSaveGameNameOffset, kSaveGameNameUnits), kGameNameBytes);
            block = CutText(ReadSaveText(header + kSaveTextOffset, kSaveTextUnits - 1), kHiddenTextBytes);
        }
    }
    row = PcSaveRow{};
    row.cols[1] = SaveRowTitle(description, sizeText);
    row.cols[2] = extra;
    row.cols[3] = title;
    row.cols[4] = saveId;
    row.cols[5] = author;
    row.cols[8] = block;
    row.cols[9] = folder + "/" + media::FindFoldedEntry(folder, "icon0.png").value_or("icon0.png");
    return true;
}

int ApplySaveDetails(const std::string& path, const std::string& pcFolder, const std::string& game,
                     const std::string& description, const std::string& extra, const std::string& author,
                     const std::string& saveId, std::string& outPath)
{
    outPath = path;
    // What the header holds now: a text that was not changed keeps its units byte for byte.
    SaveTextsW stored;
    const auto texts = [&] {
        return SaveTextsW{KeepOrWiden(game, stored.game, kGameTextBytes),
                          KeepOrWiden(description, stored.description, kDescriptionTextBytes),
                          KeepOrWiden(extra, stored.extra, kExtraTextBytes),
                          KeepOrWiden(author, stored.author, kAuthorTextBytes)};
    };
    if (!IsWiiFilePath(path)) {
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            return 0;
        ReadSaveTextsW(path, stored);
        const SaveTextsW w = texts();
        std::uint8_t header[kSaveHeaderSize];
        CWiiSaveFile::FillHeaderW(header, 0, w.game, w.description, w.extra, w.author);
        if (!WriteFileAtomically(path.substr(0, slash + 1) + kSaveInfoFile, header, kSaveHeaderSize)) {
            platform::ShowMessageBox("Failed to write to the file:\n" + path);
            return -3;
        }
        return 0;
    }
    LoadedFile file = LoadFileWithLength(path);
    if (!file) {
        platform::ShowMessageBox("Failed to open the file:\n" + path);
        return -1;
    }
    if (CWiiSaveFile::Verify(file.data.get(), file.size) != 0) {
        platform::ShowMessageBox("This save file is corrupt!" + path);
        return -2;
    }
    stored = ReadHeaderTextsW(file.data.get());
    const SaveTextsW w = texts();
    std::vector<std::uint8_t> before(file.data.get(), file.data.get() + kSaveHeaderSize);
    CWiiSaveFile::FillHeaderW(file.data.get(), file.size, w.game, w.description, w.extra, w.author);
    // Details that change nothing leave the file and its name alone.
    if (std::memcmp(before.data(), file.data.get(), kSaveHeaderSize) == 0)
        return 0;
    if (!WriteFileAtomically(path, file.data.get(), file.size)) {
        platform::ShowMessageBox("Failed to write to the file:\n" + path);
        return -3;
    }
    if (pcFolder.empty())
        return 0;
    // Named from the narrowed header texts, as a backup is: a kept text keeps its name.
    const std::string gameName = WideToNarrow(w.game), descriptionName = WideToNarrow(w.description);
    // The new name: the first copy number whose name is this file's own or free; another save is never
    // replaced.
    for (int copy = 1; copy < 9998; ++copy) {
        const std::string candidate =
            pcFolder + "/" + MakeSaveFileName(gameName, descriptionName, 0, saveId, copy, false);
        if (candidate == path)
            return 0;
        if (media::RenameNoReplace(path, candidate) == 0) {
            outPath = candidate;
            return 0;
        }
        if (errno != EEXIST)
            return 0;
    }
    return 0;
}

}  // namespace saves
