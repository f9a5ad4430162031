#pragma once
// Texts of the file pickers, kept apart from the dialogs so they can be tested. Any thread.
#include <string>
#include <string_view>

// "desc|p1;p2|desc2|p3||" -> "desc (p1 p2);;desc2 (p3)". "*.*" becomes "*" (Qt's "*.*" needs a dot);
// a description that already ends with its own "(...)" loses it, so the patterns are not listed twice.
std::string ConvertFileFilter(std::string_view filter);

// The default filter of BrowseForFile.
inline constexpr char kAllFilesFilter[] = "All Files (*.*)|*.*||";

// After a save dialog: a path that ends with "." or with ".*" loses that dot and what follows. Scanning
// from the end for '.', stopping at any byte below space (signed) and at index 0, the text is cut at the
// dot when the byte after it is '*' or the end.
void TrimSaveExtension(std::string& path);
