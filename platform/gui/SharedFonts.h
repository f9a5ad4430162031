#pragma once
// The five fonts shared process-wide: three of every list view (title, text, third), the skinned
// buttons' and the skinned scroll bars' font. One object holds them; it is made after the QApplication
// and destroyed before it, since no font may outlive the application. Slots start empty and are filled
// by the classes that use them. GUI thread only.
#include <QFont>

#include <array>
#include <optional>

namespace platform {

class SharedFonts {
public:
    enum Slot { ListTitle, ListText, ListThird, Button, ScrollBar, kSlotCount };

    // Also makes the Windows faces resolve to the installed substitutes.
    SharedFonts();
    ~SharedFonts();
    SharedFonts(const SharedFonts&) = delete;
    SharedFonts& operator=(const SharedFonts&) = delete;

    // The newest living object (a set made while another lives hands the place back when it goes), or
    // null before one is made and after all are gone.
    static SharedFonts* Current();

    // Empty until created.
    const std::optional<QFont>& Get(Slot slot) const { return m_fonts[slot]; }
    void Set(Slot slot, const QFont& font) { m_fonts[slot] = font; }
    void Delete(Slot slot) { m_fonts[slot].reset(); }

private:
    SharedFonts* m_previous = nullptr;
    std::array<std::optional<QFont>, kSlotCount> m_fonts;
};

// Arial, MS Sans Serif and MS Shell Dlg -> Liberation Sans, Courier New -> Liberation Mono,
// verdana -> DejaVu Sans.
void InstallFontSubstitutes();

}  // namespace platform
