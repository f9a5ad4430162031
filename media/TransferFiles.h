#pragma once
// File helpers of the transfer job: where converted files live, moving them out.
#include <string>

namespace media {

// True when `path` lies strictly inside `folder`, compared as canonical paths component by component.
bool IsInsideFolder(const std::string& path, const std::string& folder);
// Moves a file without ever replacing one: rename without replace; across file systems a synced copy
// whose size is checked, then the source is deleted. 0 moved, -1 failed (the source stays).
int MoveFileNoReplace(const std::string& from, const std::string& to);
// Deletes the plain files "*.thm" (any letter case) directly in `folder`.
void DeleteThumbnailsIn(const std::string& folder);

}  // namespace media
