/*
 * Measures, wraps and draws byte strings on a Canvas, and paints two kinds of progress bar. Widths
 * are taken from the decoded text, while cuts are byte offsets into the original, so the wrapping
 * code can slice string views without converting back. The wrapping functions take one line at a
 * time from the front of the remaining text, and each pass has to consume something for the loop
 * to end. Both bars clamp the percentage, paint their body first and then share one caption
 * routine, which leaves the canvas clip cleared.
 */
#include "skin/TextDraw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/TextHelpers.h"
#include "skin/Bitmaps.h"
#include "skin/TextCodec.h"

namespace skin {
namespace {
// The cast matters where char is signed: UTF-8 lead and continuation bytes would otherwise be
// negative and count as separators.
bool IsSeparator(char c) { return static_cast<unsigned char>(c) < 0x21; }

int Width(Canvas& dc, std::string_view s) { return dc.Advance(DecodeText(s)); }

// Drops whole characters from the end of `s` until it is at most `maxWidth` wide (never below one character).
std::size_t CutToWidth(Canvas& dc, std::string_view s, int maxWidth)
{
    std::size_t n = s.size();
    while (n > 0 && Width(dc, s.substr(0, n)) > maxWidth) {
        std::size_t p = PrevCharBoundary(s, n);
        // A previous boundary of 0 means one character is left; it is kept even if too wide, so
        // non-empty text never yields 0.
        if (p == 0)
            break;
        n = p;
    }
    return n;
}

std::string_view SkipSpaces(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    return s.substr(i);
}

// Text cut from its end to `maxWidth` (whole characters), as the caption of a progress bar needs.
std::string FitToWidth(Canvas& dc, std::string_view s, int maxWidth)
{
    std::string out(s);
    ::FitTextToWidth(
        s, maxWidth, [&](std::string_view t) { return Width(dc, t); }, out);
    return out;
}

void DrawCaption(Canvas& dc, const Rect& r, int top, double percent, int flags, std::string_view text,
                 COLORREF textColour, COLORREF shadow)
{
    dc.SetTextColor(textColour);
    // Bars wider than 50 leave 20 units free for the caption, so 200 gives 180; narrower ones use
    // their full width.
    int maxw = r.width() > 50 ? r.width() - 20 : r.width();
    std::string cap = FitToWidth(dc, text, maxw);
    // The name is fitted first and the percentage is appended to the result. The second fit cuts
    // from the end again, so when space is short the percentage goes before the name.
    if (flags & PB_PERCENT)
        cap = FitToWidth(dc, cap + " (" + FormatPercent(percent) + ")", maxw);
    dc.SetClip(r);
    // The shadow goes down first, one unit right and below, so the caption proper lies over it.
    if (!(flags & PB_NOSHADOW)) {
        dc.SetTextColor(shadow);
        DrawCenteredText(dc, r, top, cap, 1, 1);
        dc.SetTextColor(textColour);
    }
    DrawCenteredText(dc, r, top, cap, 0, 0);
    dc.ClearClip();
}
}  // namespace

int GetTextWidth(Canvas& dc, std::string_view text, bool tabbed) { return GetTextSize(dc, text, tabbed).cx; }

Size GetTextSize(Canvas& dc, std::string_view text, bool tabbed)
{
    return tabbed ? dc.TabbedTextExtent(text) : dc.TextExtent(text);
}

void DrawCenteredText(Canvas& dc, const Rect& r, int y, std::string_view text, int dx, int dy)
{
    int x = r.left + (r.width() >> 1) - (GetTextWidth(dc, text) >> 1) + dx;
    dc.TextOut(x, y + dy, text);
}

void DrawCenteredTextId(Canvas& dc, const Rect& r, int y, StringId id, int dx, int dy)
{
    DrawCenteredText(dc, r, y, LoadString(id.id), dx, dy);
}

int CountWords(std::string_view text)
{
    int n = 0;
    bool inWord = false;
    for (char c : text) {
        bool sep = IsSeparator(c);
        // A word is counted on its first byte, so runs of separators and blanks at either end add
        // nothing.
        if (!sep && !inWord)
            ++n;
        inWord = !sep;
    }
    return n;
}

int FindWordStart(std::string_view text, int n)
{
    if (n <= 0)
        return 0;
    // Blank text is caught here, because the loop below would otherwise end by returning the full
    // length.
    std::size_t i = 0;
    while (i < text.size() && IsSeparator(text[i]))
        ++i;
    if (i == text.size())
        return 0;
    int words = 0;
    while (i < text.size()) {
        while (i < text.size() && IsSeparator(text[i]))
            ++i;
        if (i == text.size())
            break;
        while (i < text.size() && !IsSeparator(text[i]))
            ++i;
        // The position includes leading separators: in " ab cd", word 1 ends at 3 and word 2 at 6.
        if (++words == n)
            return static_cast<int>(i);
    }
    return static_cast<int>(text.size());
}

void DrawWrappedText(Canvas& dc, const Rect& r, int y, std::string_view text, int dx, int dy)
{
    const int W = r.width();
    const int h = dc.TextExtent("8").cy;
    const int allWords = CountWords(text);
    dc.SetClip(r);
    std::string_view rest = text;
    auto drawLine = [&](std::string_view line) {
        int x = r.left + (W >> 1) - (Width(dc, line) >> 1) + dx;
        dc.TextOut(x, y + dy, line);
    };
    do {
        std::string_view line = rest;
        // The count starts from the words of the whole text on every line. Once fewer remain,
        // FindWordStart returns the full rest for the surplus counts, which costs extra passes but
        // gives the same cut.
        int count = allWords;
        while (Width(dc, line) > W) {
            // Words are dropped from the end until the line fits. A single word is the shortest
            // line, and if it is still too wide the clip trims it.
            int n = count - 1;
            if (n < 1)
                break;
            count = n;
            line = rest.substr(0, static_cast<std::size_t>(FindWordStart(rest, n)));
        }
        std::string_view after = SkipSpaces(rest.substr(line.size()));
        if ((line.empty() && !rest.empty()) || (!rest.empty() && after.size() == rest.size())) {
            // No cut possible: the remainder is the last line, clipped.
            drawLine(rest);
            break;
        }
        drawLine(line);
        rest = after;
        // dy doubles as the running line offset, advancing by the text height plus 2.
        dy += h + 2;
    } while (!rest.empty());
    dc.ClearClip();
}

int DrawWrappedTextEx(Canvas& dc, const Rect& r, int y, std::string_view text, bool breakAnywhere, int, const char*,
                      const char*, int* lineCount, int* linePitch, bool centred, bool measureOnly, int dx, int dy,
                      bool underline, COLORREF underlineColour)
{
    const int W = r.width();
    const int h = dc.TextExtent("8").cy;
    int lines = 0;
    std::string_view rest = text;
    do {
        std::size_t cut;
        if (Width(dc, rest) <= W) {
            cut = rest.size();
        } else if (!breakAnywhere) {
            // The whole rest is already known to be too wide, so the search starts one word short
            // of it. It stops at one word, which may still be too wide and is then cut by
            // characters further down.
            int n = std::max(CountWords(rest) - 1, 1);
            cut = static_cast<std::size_t>(FindWordStart(rest, n));
            while (n > 1 && Width(dc, rest.substr(0, cut)) > W) {
                --n;
                cut = static_cast<std::size_t>(FindWordStart(rest, n));
            }
            if (cut == 0)  // nothing but separators: cut by characters below
                cut = rest.size();
        } else {
            cut = CutToWidth(dc, rest, W);
            // Where the line holds a blank, or a '/' inside a path (a word that starts with '/'), after its
            // first character, it ends there instead, so words are not split ("kb/s" stays whole).
            const std::size_t first = rest.find_first_not_of("/ ");
            std::size_t sep = std::string_view::npos;
            // The scan runs backwards and stays beyond the first character that is neither '/' nor
            // blank, so a line never ends on its leading slashes alone. With "/usr/lib" and room
            // for six bytes, it finds the '/' at 4 and the line becomes "/usr/".
            if (cut > 0 && cut < rest.size() && first != std::string_view::npos)
                for (std::size_t p = cut; p-- > first + 1;) {
                    if (rest[p] == ' ') {
                        sep = p;
                        break;
                    }
                    if (rest[p] == '/') {
                        // The byte after the preceding blank, or the first byte of the rest, shows
                        // whether this word is a path. In "a kb/s" it is 'k', so the slash is
                        // passed over and the line ends after the blank.
                        const std::size_t blank = rest.find_last_of(' ', p);
                        if (rest[blank == std::string_view::npos ? 0 : blank + 1] == '/') {
                            sep = p;
                            break;
                        }
                    }
                }
            if (sep != std::string_view::npos)
                cut = sep + 1;
        }
        // One word (or character) that does not fit alone: drop characters until it fits.
        if (Width(dc, rest.substr(0, cut)) > W)
            cut = CutToWidth(dc, rest.substr(0, cut), W);
        // Empty text keeps a cut of 0 here, so it counts as one empty line and the loop ends.
        if (cut == 0)
            cut = NextCharBoundary(rest, 0);
        std::string_view line = rest.substr(0, cut);
        if (!measureOnly) {
            int lw = Width(dc, line);
            int x = centred ? r.left + (W >> 1) - (lw >> 1) + dx : r.left;
            dc.TextOut(x, y + dy, line);
            if (underline) {
                int uy = y + dy + dc.LineHeight();
                dc.FillRect({r.left, uy, r.left + lw, uy + 1}, underlineColour);
            }
        }
        // Blanks at the break are dropped so the next line does not start with them; other
        // separators stay.
        rest = SkipSpaces(rest.substr(cut));
        dy += h + 2;
        ++lines;
    } while (!rest.empty());
    if (lineCount)
        *lineCount = lines;
    if (linePitch)
        *linePitch = h + 2;
    return 0;
}

std::string FormatPercent(double percent)
{
    char buf[32];
    // The width of 2 pads single digits with a blank: 7.4 gives " 7%".
    std::snprintf(buf, sizeof buf, "%2.0f%%", percent);
    return buf;
}

void DrawGradientProgressBar(Canvas& dc, double percent, const Rect& rect, int flags, std::string_view text,
                             int startR, int startG, int startB, int endR, int endG, int endB, int stepR, int stepG,
                             int stepB, COLORREF background, COLORREF frame, COLORREF textColour, COLORREF shadow,
                             int bands, int textDy)
{
    percent = std::clamp(percent, 0.0, 100.0);
    Rect r = rect;
    if (flags & PB_FRAME) {
        dc.FillRect(r, frame);
        r = {r.left + 2, r.top + 1, r.right - 2, r.bottom - 1};
    }
    dc.FillRect(r, background);
    // This shadow line is painted before the bands, which also start at r.top, so it stays visible
    // only where the bar is unfilled.
    if (!(flags & PB_NOSHADOW))
        dc.FillRect({r.left, r.top, r.right, std::min(r.top + 2, r.bottom)}, shadow);
    // F is the filled width and B the width of one band. With a width of 200, 10 bands and 45
    // percent, F is 90 and B is 20, so bands start at 0, 20, 40, 60 and 80. The last is drawn
    // whole and reaches past the fill point. Without bands, any percentage above 0 fills the bar.
    const double F = percent / 100.0 * (r.right - r.left);
    const double B = bands > 0 ? static_cast<double>(r.right - r.left) / bands : r.right - r.left;
    int c[3] = {startR & 0xFF, startG & 0xFF, startB & 0xFF};
    const int e[3] = {endR & 0xFF, endG & 0xFF, endB & 0xFF};
    const int s[3] = {stepR & 0xFF, stepG & 0xFF, stepB & 0xFF};
    if (B > 0) {
        for (int i = 0;; ++i) {
            const double x = r.left + i * B;
            if (!(r.left + F > x))
                break;
            int bl = static_cast<int>(std::trunc(x));
            int br = std::min(static_cast<int>(std::trunc(x + B + 1)), r.right);
            dc.FillRect({bl, r.top + 3, br, r.bottom - 1}, Rgb(c[0], c[1], c[2]));
            // The darker shade is normally a 3-unit strip along the top; bands ending within 8
            // units of the left edge get it over their full height.
            int stripBottom = br < r.left + 8 ? r.bottom - 1 : r.top + 3;
            dc.FillRect({bl, r.top, br, stripBottom},
                        Rgb(std::max(c[0] - 50, 0), std::max(c[1] - 50, 0), std::max(c[2] - 50, 0)));
            // Each channel climbs by its step and stops at its end value: start 100, step 30 and
            // end 150 give 100, 130, 150.
            for (int k = 0; k < 3; ++k)
                c[k] = c[k] + s[k] >= e[k] ? e[k] : c[k] + s[k];
        }
    }
    const int top = r.top + (r.height() - dc.TextExtent("8Z").cy) / 2 + textDy;
    DrawCaption(dc, r, top, percent, flags, text, textColour, shadow);
}

void DrawSkinProgressBar(Canvas& dc, double percent, const Rect& rect, int flags, std::string_view text,
                         const QImage* leftCap, const QImage& fill, const QImage& track, const QImage& rightCap,
                         COLORREF background, COLORREF frame, COLORREF textColour, COLORREF shadow, int, int textDy)
{
    percent = std::clamp(percent, 0.0, 100.0);
    Rect r = rect;
    if (flags & PB_FRAME) {
        dc.FillRect(r, frame);
        r = {r.left + 2, r.top + 1, r.right - 2, r.bottom - 1};
    }
    if (leftCap && !leftCap->isNull()) {
        const int lw = leftCap->width();
        const int rw = rightCap.width();
        dc.BitBlt(r.left, r.top, lw, leftCap->height(), *leftCap, 0, 0);
        dc.BitBlt(r.right - rw, r.top, rw, rightCap.height(), rightCap, 0, 0);
        // When the caps meet exactly there is no middle left to stretch the track over.
        if (r.left + lw != r.right - rw && !track.isNull())
            dc.StretchBlt({r.left + lw, r.top, r.right - rw, r.top + track.height()}, track,
                          {0, 0, track.width(), track.height()});
        // From here on the rectangle is the space between the caps, so both fill and caption are
        // measured there: 200 wide with caps of 10 leaves 180, and 50 percent fills 90.
        r = {r.left + lw, r.top, r.right - rw, r.bottom};
    } else {
        dc.FillRect(r, background);
    }
    if (!fill.isNull()) {
        int fr = std::min(static_cast<int>(std::trunc(r.left + percent / 100.0 * (r.right - r.left))), r.right);
        // A fill that truncates to nothing is skipped, which avoids stretching into an empty
        // rectangle.
        if (fr > r.left)
            dc.StretchBlt({r.left, r.top, fr, r.top + fill.height()}, fill, {0, 0, fill.width(), fill.height()});
    }
    const int top = r.top + (r.height() - dc.TextExtent("8Z").cy) / 2 - 1 + textDy;
    DrawCaption(dc, r, top, percent, flags, text, textColour, shadow);
}

}  // namespace skin
