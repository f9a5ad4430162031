#pragma once
// The clean-up helper's start-up, shared by main() and the tests. Needs a QApplication.
#include <QIcon>

namespace trellow {

// The question's texts.
inline constexpr const char* kQuestionText =
    "Would you like to delete all settings files too? These include the configuration file and file "
    "library lists.";
inline constexpr const char* kDeleteText = "Delete";
inline constexpr const char* kKeepText = "No, keep the files";

// The about box, reached through the question's right-press menu.
inline constexpr const char* kAboutEntry = "&About Nothing!";
inline constexpr const char* kAboutCaption = "About trellow";
inline constexpr const char* kAboutVersion = "trellow Version 1.0";
inline constexpr const char* kAboutLine = "Uninstall extra files remover";

// The program's icon (its windows and the about box).
QIcon ProgramIcon();

// Looks for the leftover files in the current folder and the handheld edition's folder; when any is
// there, asks whether to delete them and, on "Delete", deletes them all and removes that folder.
// Returns the process's exit code (always 0: nothing is reported).
int Run();

}  // namespace trellow
