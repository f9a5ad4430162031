#pragma once
// Flat shapes of the skinned controls: styled frames and fills, boxes and rounded boxes with a drop shadow.
#include "skin/Canvas.h"

namespace skin {

// Styles: 0 outline in c1; 4 filled with c1; 6 sunken edge; 8 raised edge; 11 top/left in c1, right/bottom in c2.
// Other styles draw nothing.
void DrawStyledRect(Canvas& dc, const Rect& r, int style, COLORREF c1, COLORREF c2 = 0);

// Flag 1: draw a shadow (DrawBox only when the offset is above 0; DrawRoundBox always).
void DrawBox(Canvas& dc, const Rect& r, COLORREF fill, COLORREF outline, int flags, COLORREF shadow, int offset);
void DrawRoundBox(Canvas& dc, const Rect& r, COLORREF fill, COLORREF outline, int flags, COLORREF shadow, int offset);

}  // namespace skin
