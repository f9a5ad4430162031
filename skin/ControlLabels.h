#pragma once
// The two extra labels and the font of a skinned control. A label is a text at a place in a colour; labels
// are drawn in the control's own font, else the font its kind shares process-wide, else the canvas's font.
#include <QFont>

#include <optional>
#include <string>

#include "platform/gui/SharedFonts.h"
#include "skin/Canvas.h"
#include "skin/Types.h"

namespace skin {

struct ControlLabel {
    int x = 0, y = 0;
    std::string text;
    COLORREF colour = 0;
};

struct ControlLabels {
    // Label x that centres the label over the `centreIn` rectangle given to Draw.
    static constexpr int kCentred = 99999;

    ControlLabel first, second;

    // which = 0: the first label, any other: the second.
    void Set(int x, int y, const std::string& text, COLORREF colour, int which);
    void ClearTexts();
    bool Empty() const { return first.text.empty() && second.text.empty(); }
    // Each non-empty label at (ox + x, oy + y) in `font` (null: the canvas's); the canvas's font is put back.
    void Draw(Canvas& dc, const QFont* font, int ox, int oy, const Rect* centreIn = nullptr) const;
};

// A control's own font, else the font shared by every control of its slot.
class ControlFont {
public:
    explicit ControlFont(platform::SharedFonts::Slot slot) : m_slot(slot) {}
    // Arial without a face. Shared: the font of every control of the slot (kept while shared fonts live).
    void Set(const char* face, int height, int width, int weight, bool shared);
    void ResetOwn() { m_own.reset(); }
    // Null when neither is set.
    const QFont* Current() const;

private:
    platform::SharedFonts::Slot m_slot;
    std::optional<QFont> m_own;
};

}  // namespace skin
