#pragma once
// A drawn panel (filled rectangle or rounded rectangle with an outline and optional shadow, or an outline
// alone) that its owner paints behind a group of controls. It has no window.
#include "skin/Canvas.h"

namespace skin {

class CSkinBox {
public:
    // Styles: 0 rounded box with shadow, 1 box with shadow, 2 box without shadow, 3 outline only.
    void SetStyle(int style, int shadowOffset, COLORREF fill, COLORREF border);
    // In the owner's coordinates; takes effect at the next paint.
    void SetBoxRect(int left, int top, int right, int bottom);
    void SetVisible(bool visible) { m_bVisible = visible; }
    bool IsVisible() const { return m_bVisible; }
    // atOrigin: drawn at (0, 0) with its size, else at its rectangle.
    void Paint(Canvas& dc, bool atOrigin);

private:
    Rect m_rcSet;
    Rect m_rcBox;
    bool m_bPlaced = false;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nStyle = 0;
    bool m_bRectSet = false;
    int m_nShadowOffset = 3;
    COLORREF m_crFill = 0xFFFFFF;
    COLORREF m_crBorder = 0;
    COLORREF m_crShadow = 0xBF977E;
    bool m_bVisible = true;
};

}  // namespace skin
