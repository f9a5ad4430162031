#include "trellow/Cleanup.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace trellow {
namespace fs = std::filesystem;
namespace {

// A leftover the helper may remove: a regular file or a symbolic link (not followed).
bool IsRemovable(const fs::path& p)
{
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    return !ec && (fs::is_regular_file(st) || fs::is_symlink(st));
}

// A folder that is itself a folder, not a link to one.
bool IsRealFolder(const fs::path& p)
{
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(p, ec)) && !ec;
}

// The Pendrel folder when it and its parent are real folders; links out of the data folder are not
// followed.
std::optional<fs::path> UsablePendrel(const Places& places)
{
    if (!places.pendrel)
        return std::nullopt;
    const fs::path& p = *places.pendrel;
    if (!IsRealFolder(p.parent_path()) || !IsRealFolder(p))
        return std::nullopt;
    return p;
}

}  // namespace

std::optional<fs::path> DataFolder(const char* home, const char* xdgDataHome)
{
    if (!home || home[0] != '/')
        return std::nullopt;
    std::string base =
        (xdgDataHome && xdgDataHome[0] == '/') ? std::string(xdgDataHome) : std::string(home) + "/.local/share";
    base = fs::path(base).lexically_normal().string();
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (base == "/")
        return std::nullopt;
    return base;
}

Places PlacesFromEnvironment()
{
    Places places{".", std::nullopt};
    if (auto base = DataFolder(std::getenv("HOME"), std::getenv("XDG_DATA_HOME")))
        places.pendrel = *base / kPendrelSubfolder;
    return places;
}

bool AnyPresent(const Places& places)
{
    const auto pendrel = UsablePendrel(places);
    for (std::string_view name : kFileNames) {
        if (IsRemovable(places.current / name))
            return true;
        if (pendrel && IsRemovable(*pendrel / name))
            return true;
    }
    return false;
}

void DeleteAll(const Places& places)
{
    const auto pendrel = UsablePendrel(places);
    std::error_code ec;
    for (std::string_view name : kFileNames) {
        if (IsRemovable(places.current / name))
            fs::remove(places.current / name, ec);
        if (pendrel && IsRemovable(*pendrel / name))
            fs::remove(*pendrel / name, ec);
    }
    // Goes only when empty: remove() never deletes a folder's contents.
    if (pendrel)
        fs::remove(*pendrel, ec);
}

}  // namespace trellow
