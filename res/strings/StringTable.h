#pragma once
// The program's string table: numbered texts of the main window and its dialogs, exactly as the program
// shows them. Plain C++, any thread.
#include <cstddef>
#include <string>

#include "res/strings/StringIds.h"

namespace res {

// The text of `id`, or null when the table has none.
const char* FindString(int id);
// The text of `id`, or "" when the table has none.
std::string LoadString(int id);
size_t StringCount();

}  // namespace res
