#pragma once
// Text measuring and drawing, words, wrapped text and the two progress bars. Texts are UTF-8 (else CP1252)
// bytes; positions are byte offsets, and cuts land on character boundaries.
#include <QImage>

#include <string>
#include <string_view>

#include "skin/Canvas.h"

namespace skin {

// Width / size in the canvas's current font. `tabbed`: tab stops every 8 average character widths
// (set only where the control asked for tabbed measuring).
int GetTextWidth(Canvas& dc, std::string_view text, bool tabbed = false);
Size GetTextSize(Canvas& dc, std::string_view text, bool tabbed = false);

// Text at x = left + (width >> 1) - (text width >> 1) + dx, top of cell at y + dy.
void DrawCenteredText(Canvas& dc, const Rect& r, int y, std::string_view text, int dx = 0, int dy = 0);
void DrawCenteredTextId(Canvas& dc, const Rect& r, int y, StringId id, int dx = 0, int dy = 0);

// Words are runs of bytes from 0x21 up (bytes from 0x80 up are word bytes); separators are bytes below 0x21.
int CountWords(std::string_view text);
// Byte position just after the n-th word; the text's length when it has fewer words; 0 for n <= 0 or a blank text.
int FindWordStart(std::string_view text, int n);

// Centred lines broken at words (never below two words a line), clipped to the rectangle.
void DrawWrappedText(Canvas& dc, const Rect& r, int y, std::string_view text, int dx = 0, int dy = 0);

// Lines broken at words, or anywhere; left-aligned (or centred), optional underline. Returns 0.
// `lineCount` receives the number of lines and `linePitch` the line height + 2, when given.
// The no-effect flag and the two marker texts are accepted and not used.
int DrawWrappedTextEx(Canvas& dc, const Rect& r, int y, std::string_view text, bool breakAnywhere, int noEffect,
                      const char* ellipsis, const char* continuation, int* lineCount, int* linePitch, bool centred,
                      bool measureOnly, int dx, int dy, bool underline, COLORREF underlineColour);

// Progress bar flags.
inline constexpr int PB_PERCENT = 4;  // append " (P%)" to the caption
inline constexpr int PB_FRAME = 8;    // frame in the frame colour
inline constexpr int PB_NOSHADOW = 0x20;

// The percentage text, "%2.0f%%" in the C numeric format.
std::string FormatPercent(double percent);

void DrawGradientProgressBar(Canvas& dc, double percent, const Rect& r, int flags, std::string_view text, int startR,
                             int startG, int startB, int endR, int endG, int endB, int stepR, int stepG, int stepB,
                             COLORREF background, COLORREF frame, COLORREF textColour, COLORREF shadow, int bands,
                             int textDy);

// `leftCap` null: the background colour replaces cap, track and right cap.
void DrawSkinProgressBar(Canvas& dc, double percent, const Rect& r, int flags, std::string_view text,
                         const QImage* leftCap, const QImage& fill, const QImage& track, const QImage& rightCap,
                         COLORREF background, COLORREF frame, COLORREF textColour, COLORREF shadow, int bands,
                         int textDy);

}  // namespace skin
