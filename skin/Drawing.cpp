/*
 * Draws each shape as plain fills or rectangles on a Canvas. Right and bottom are exclusive, so a
 * one-pixel edge runs from right - 1 to right. The styles with two-coloured edges share Edges.
 */
#include "skin/Drawing.h"

namespace skin {
namespace {
// The bottom-right colour is painted last and so takes the two corners that both colours touch,
// top right and bottom left.
void Edges(Canvas& dc, const Rect& r, COLORREF topLeft, COLORREF bottomRight)
{
    dc.FillRect({r.left, r.top, r.right, r.top + 1}, topLeft);
    dc.FillRect({r.left, r.top, r.left + 1, r.bottom}, topLeft);
    dc.FillRect({r.right - 1, r.top, r.right, r.bottom}, bottomRight);
    dc.FillRect({r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
}
}  // namespace

void DrawStyledRect(Canvas& dc, const Rect& r, int style, COLORREF c1, COLORREF c2)
{
    switch (style) {
    case 0:
        dc.FillRect({r.left, r.top, r.right, r.top + 1}, c1);
        dc.FillRect({r.left, r.bottom - 1, r.right, r.bottom}, c1);
        dc.FillRect({r.left, r.top, r.left + 1, r.bottom}, c1);
        dc.FillRect({r.right - 1, r.top, r.right, r.bottom}, c1);
        break;
    case 4:
        dc.FillRect(r, c1);
        break;
    case 6:
        Edges(dc, r, 0x000000, 0xDFDFDF);
        break;
    case 8:
        Edges(dc, r, 0xFFFFFF, 0x606066);
        break;
    case 11:
        Edges(dc, r, c1, c2);
        break;
    default:
        break;
    }
}

void DrawBox(Canvas& dc, const Rect& r, COLORREF fill, COLORREF outline, int flags, COLORREF shadow, int offset)
{
    // The shadow goes first so that the box covers it: an offset of 3 leaves a 3 px strip at the
    // right and bottom.
    if ((flags & 1) && offset > 0)
        dc.Rectangle(r.offset(offset, offset), shadow, shadow);
    dc.Rectangle(r, outline, fill);
}

void DrawRoundBox(Canvas& dc, const Rect& r, COLORREF fill, COLORREF outline, int flags, COLORREF shadow, int offset)
{
    if (flags & 1)
        dc.RoundRect(r.offset(offset, offset), 30, 30, shadow, shadow);
    // The canvas takes the outline before the fill, the reverse of this function's own parameters.
    dc.RoundRect(r, 30, 30, outline, fill);
}

}  // namespace skin
