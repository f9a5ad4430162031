/*
 * Holds the list's lock across the count, the selection tests and the text reads, so they agree; a
 * missing text becomes empty.
 */
#include "skin/ListRows.h"

#include "skin/VXListView.h"

namespace skin {

std::vector<std::pair<int, std::string>> SelectedRowTexts(CVXListView* list, int column)
{
    std::vector<std::pair<int, std::string>> rows;
    auto g = list->Lock();
    for (int i = 0, n = list->GetItemCount(); i < n; ++i)
        if (list->IsItemSelected(i))
            rows.emplace_back(i, list->GetSubItemText(i, column).value_or(""));
    return rows;
}

}  // namespace skin
