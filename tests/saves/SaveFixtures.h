#pragma once
// Containers for the saves tests: real save folders packed by the writer, and crafted ones built entry by
// entry (sealed with the real checksum and scrambling) to break one rule each.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Checksum.h"
#include "saves/SaveContainer.h"
#include "saves/SaveScramble.h"
#include "saves/WiiSaveFile.h"
#include "tests/support/TestEnv.h"

namespace savestest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadBytes(const std::filesystem::path& p)
{
    const std::string s = zvtest::ReadFile(p);
    return Bytes(s.begin(), s.end());
}

// A save folder `name` in `parent` with the given files (name, bytes).
inline std::filesystem::path MakeSaveFolder(const std::filesystem::path& parent, const std::string& name,
                                            const std::vector<std::pair<std::string, std::string>>& files)
{
    const auto dir = parent / name;
    std::filesystem::create_directories(dir);
    for (const auto& [leaf, bytes] : files)
        zvtest::WriteFile(dir / leaf, bytes);
    return dir;
}

// Packs a folder with fixed texts and returns the container's bytes.
inline Bytes PackedBytes(const std::filesystem::path& folder, const std::filesystem::path& out,
                         const std::string& game = "Racer", const std::string& description = "abc")
{
    if (saves::CWiiSaveFile::PackFolder(folder.string(), out.string(), game, description, "extra", "me") != 0)
        return {};
    return ReadBytes(out);
}

// A raw entry area under construction (plain), sealed into a container by Seal.
struct Crafted {
    Bytes buf = saves::NewSaveContainer();
    Crafted& Folder(const std::u16string& name)
    {
        saves::AppendSaveFolderEntry(buf, name);
        return *this;
    }
    Crafted& File(const std::u16string& name, const std::string& data)
    {
        saves::AppendSaveFileEntry(buf, name, reinterpret_cast<const std::uint8_t*>(data.data()),
                                   static_cast<std::uint32_t>(data.size()));
        return *this;
    }
    // Adds the 4 closing bytes, the checksum over the plain area, and scrambles the area.
    Bytes Seal(bool closing = true)
    {
        Bytes out = buf;
        if (closing)
            out.insert(out.end(), 4, 0);
        saves::SealSaveContainer(out);
        return out;
    }
};

}  // namespace savestest
