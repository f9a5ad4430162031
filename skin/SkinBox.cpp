#include "skin/SkinBox.h"

#include "skin/Drawing.h"

namespace skin {

void CSkinBox::SetStyle(int style, int shadowOffset, COLORREF fill, COLORREF border)
{
    m_style = style;
    m_shadowOffset = shadowOffset;
    m_fill = fill;
    m_border = border;
}

void CSkinBox::SetBoxRect(int left, int top, int right, int bottom)
{
    m_rcSet = {left, top, right, bottom};
    m_rectSet = true;
    m_placed = false;
}

void CSkinBox::Paint(Canvas& dc, bool atOrigin)
{
    if (!m_placed) {
        if (!m_rectSet)
            return;
        m_rcBox = m_rcSet;
        m_width = m_rcBox.width();
        m_height = m_rcBox.height();
        m_placed = true;
    }
    if (!m_visible)
        return;
    Rect r = atOrigin ? Rect{0, 0, m_width, m_height} : m_rcBox;
    switch (m_style) {
    case 0:
        DrawRoundBox(dc, r, m_fill, m_border, 1, m_shadow, m_shadowOffset);
        break;
    case 1:
        DrawBox(dc, r, m_fill, m_border, 1, m_shadow, m_shadowOffset);
        break;
    case 2:
        DrawBox(dc, r, m_fill, m_border, 0, m_shadow, m_shadowOffset);
        break;
    case 3:
        DrawStyledRect(dc, r, 0, m_border);
        break;
    default:
        break;
    }
}

}  // namespace skin
