#pragma once
// Reading a list's rows out in one go, under its lock.
#include <string>
#include <utility>
#include <vector>

namespace skin {

class CVXListView;

// The selected rows and their texts in `column`, taken once: a list whose input is locked ignores deselects.
std::vector<std::pair<int, std::string>> SelectedRowTexts(CVXListView* list, int column);

}  // namespace skin
