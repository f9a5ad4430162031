#pragma once
// Set-up steps the window's list layouts share (app/MainDlgLists.cpp).
#include <initializer_list>

namespace skin {
class CVXListView;
class CSkinScrollBar;
}  // namespace skin

namespace listsetup {

// The column types of a list, by their numbers.
void Types(skin::CVXListView* l, std::initializer_list<int> types);
// The list's scroll bar, with the file lists' speeds and 16 units a row.
void Bar(skin::CVXListView* l, skin::CSkinScrollBar* bar);
// The columns of a picture or music list, full or compact.
void PictureOrMusicColumns(skin::CVXListView* l, bool compact);

}  // namespace listsetup
