/*
 * Draws up to two extra labels on a control and picks the font for them. ControlFont::Current
 * gives the pointer that Draw takes; it points into the control's own font or the shared set, so
 * it is fetched for each use rather than kept.
 */
#include "skin/ControlLabels.h"

#include "skin/Fonts.h"
#include "skin/TextDraw.h"

namespace skin {

void ControlLabels::Set(int x, int y, const std::string& text, COLORREF colour, int which)
{
    (which == 0 ? first : second) = ControlLabel{x, y, text, colour};
}

void ControlLabels::ClearTexts()
{
    first.text.clear();
    second.text.clear();
}

void ControlLabels::Draw(Canvas& dc, const QFont* font, int ox, int oy, const Rect* centreIn) const
{
    if (Empty())
        return;
    ScopedCanvasFont use(dc, font);
    // The second label is drawn last and so lies on top where they overlap.
    for (const ControlLabel* l : {&first, &second}) {
        if (l->text.empty())
            continue;
        dc.SetTextColor(l->colour);
        // Centring replaces ox as well as the label's x, while oy still applies.
        if (centreIn && l->x == kCentred)
            DrawCenteredText(dc, *centreIn, oy + l->y, l->text);
        else
            dc.TextOut(ox + l->x, oy + l->y, l->text);
    }
}

void ControlFont::Set(const char* face, int height, int width, int weight, bool shared)
{
    QFont f = MakeFont(face ? face : "Arial", height, width, weight);
    if (shared) {
        // Without a live shared set the request is dropped.
        if (auto* fonts = platform::SharedFonts::Current())
            fonts->Set(m_slot, f);
    } else {
        m_own = f;
    }
}

const QFont* ControlFont::Current() const
{
    // An own font hides the shared one until ResetOwn, even if the shared one is set later.
    if (m_own)
        return &*m_own;
    auto* fonts = platform::SharedFonts::Current();
    return fonts && fonts->Get(m_slot) ? &*fonts->Get(m_slot) : nullptr;
}

}  // namespace skin
