#pragma once
// Fonts by LOGFONT values. The Windows faces the skin asks for are mapped to installed fonts by substitution,
// so text widths do not depend on what fontconfig happens to pick.
#include <QFont>

#include <string>

namespace skin {

// GUI thread, once after the application object exists (idempotent): Arial, MS Sans Serif and MS Shell Dlg
// -> Liberation Sans, Courier New -> Liberation Mono, verdana -> DejaVu Sans.
void InstallFontSubstitutions();

// The LOGFONT fields the program sets. A positive height is the cell height (ascent + descent),
// a negative one the character height (pixel size). Weight is on the 100-900 scale; 0 means normal.
// Width 0 is the font's own; other widths are not honoured. An empty face means "Arial".
struct LogFont {
    std::string face;
    int height = 0;
    int width = 0;
    int weight = 0;
};

// Builds the font in pixel sizes (never point sizes).
QFont MakeFont(const LogFont& lf);
inline QFont MakeFont(const char* face, int height, int width, int weight)
{
    return MakeFont(LogFont{face ? std::string(face) : std::string(), height, width, weight});
}

}  // namespace skin
