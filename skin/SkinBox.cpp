/*
 * Keeps a requested rectangle apart from the one in use and adopts it in Paint, which then draws
 * by style number. Until SetBoxRect has been called, Paint draws nothing.
 */
#include "skin/SkinBox.h"

#include "skin/Drawing.h"

namespace skin {

void CSkinBox::SetStyle(int style, int shadowOffset, COLORREF fill, COLORREF border)
{
    m_nStyle = style;
    m_nShadowOffset = shadowOffset;
    m_crFill = fill;
    m_crBorder = border;
}

void CSkinBox::SetBoxRect(int left, int top, int right, int bottom)
{
    m_rcSet = {left, top, right, bottom};
    m_bRectSet = true;
    // Makes the next Paint copy the new rectangle and recompute the size.
    m_bPlaced = false;
}

void CSkinBox::Paint(Canvas& dc, bool atOrigin)
{
    // Runs before the visibility test, so a hidden box takes up its new rectangle too.
    if (!m_bPlaced) {
        if (!m_bRectSet)
            return;
        m_rcBox = m_rcSet;
        m_nWidth = m_rcBox.width();
        m_nHeight = m_rcBox.height();
        m_bPlaced = true;
    }
    if (!m_bVisible)
        return;
    Rect r = atOrigin ? Rect{0, 0, m_nWidth, m_nHeight} : m_rcBox;
    switch (m_nStyle) {
    case 0:
        DrawRoundBox(dc, r, m_crFill, m_crBorder, 1, m_crShadow, m_nShadowOffset);
        break;
    case 1:
        DrawBox(dc, r, m_crFill, m_crBorder, 1, m_crShadow, m_nShadowOffset);
        break;
    case 2:
        DrawBox(dc, r, m_crFill, m_crBorder, 0, m_crShadow, m_nShadowOffset);
        break;
    case 3:
        DrawStyledRect(dc, r, 0, m_crBorder);
        break;
    // An unknown style draws nothing.
    default:
        break;
    }
}

}  // namespace skin
