// Painting of the list: frame, header strip, rows by selection state, the cells of each type, measuring of
// per-row heights, the area below the rows and the empty text. Runs under the list lock for a whole pass.
#include <FreeImage.h>

#include <QThread>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>

#include "skin/Bitmaps.h"
#include "skin/Drawing.h"
#include "skin/SkinScrollBar.h"
#include "skin/TextCodec.h"
#include "skin/TextDraw.h"
#include "skin/VXListView.h"

namespace skin {
namespace {

// Lays out without drawing: measures in the real canvas's font metrics.
class MeasureCanvas : public Canvas {
public:
    // Turns the drawing calls into no-ops and lets the wrapped canvas answer the metrics, so the
    // same row code can work out heights without putting down a pixel.
    explicit MeasureCanvas(Canvas& inner) : m_inner(inner) {}
    void FillRect(const Rect&, COLORREF) override {}
    void Rectangle(const Rect&, COLORREF, COLORREF) override {}
    void RoundRect(const Rect&, int, int, COLORREF, COLORREF) override {}
    void TextOut(int, int, std::string_view) override {}
    void BitBlt(int, int, int, int, const QImage&, int, int) override {}
    void StretchBlt(const Rect&, const QImage&, const Rect&) override {}
    void SetClip(const Rect&) override {}
    void ClearClip() override {}
    int Advance(const QString& text) override { return m_inner.Advance(text); }
    int LineHeight() override { return m_inner.LineHeight(); }
    int AverageCharWidth() override { return m_inner.AverageCharWidth(); }

protected:
    // Passed on at once, because widths and line heights come from the inner canvas and would
    // otherwise be taken in its previous font. The inner canvas therefore keeps the last font set
    // while measuring.
    void FontChanged() override { m_inner.SetFont(Font()); }

private:
    Canvas& m_inner;
};

// Asked about the column before a cell, with 0 standing for no such column. In rows of one height,
// a plain or box text that follows one of these types moves the cursor 5 pixels further down.
bool IsStateTextType(int t) { return t == 9 || t == 10 || t == 12; }

// The percentage and the vote count of a rating text; false when it does not begin with a digit.
bool ParseRating(std::string_view s, double& percent, int& votes)
{
    // The digit test comes first because from_chars would also take a minus sign, "inf" or "nan"
    // as a number.
    if (s.empty() || s[0] < '0' || s[0] > '9')
        return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), percent, std::chars_format::fixed);
    if (ec != std::errc())
        return false;
    const char* end = s.data() + s.size();
    // Skips what is left of an odd number: in "4.5.2 17" the percentage is 4.5, ".2" is passed
    // over and 17 becomes the vote count.
    while (p < end && ((*p >= '0' && *p <= '9') || *p == '.'))
        ++p;
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    // -1 means that no count is known, and DrawRating then shows the percentage alone. "85 120"
    // gives 85 and 120; "85% 12" gives 85 and -1, since the scan stops at the percent sign.
    votes = -1;
    if (p < end && *p >= '0' && *p <= '9') {
        // Read as a wider type so that a count above INT_MAX ends as -1, not as a wrapped number.
        long long v = 0;
        auto [q, ec2] = std::from_chars(p, end, v);
        votes = (ec2 == std::errc() && v <= INT_MAX) ? static_cast<int>(v) : -1;
    }
    return true;
}

}  // namespace

COLORREF CVXListView::Col(int which, bool disabled) const { return disabled ? m_cr.shade[which] : m_cr.c[which]; }

// Takes the leading two-character codes off a text, in whatever order they stand; a later font or
// colour code replaces an earlier one. "$1$bText" gives font 1, colour 2 and the rest "Text". An
// unknown code is dropped without effect, and a lone "$" stays as text. The rest is a view into
// the caller's string, so that string must outlive the result.
CVXListView::Markup CVXListView::ParseMarkup(std::string_view text)
{
    Markup m;
    while (text.size() >= 2 && text[0] == '$') {
        const char c = text[1];
        if (c == '!') {
            // "$!" ends the codes: the rest is shown as it stands (outside text that begins with '$').
            text.remove_prefix(2);
            break;
        }
        std::size_t len = NextCharBoundary(text, 1);  // a non-ASCII character is taken whole
        if (c >= '1' && c <= '4')
            m.font = c - '0';
        else if (c == 'a' || c == 'b' || c == 'c')
            m.colour = c - 'a' + 1;
        else if (c == 'D')
            m.dimmed = true;
        // At least the two bytes of the code go in each round, so the loop ends.
        text.remove_prefix(std::max<std::size_t>(len, 2));
    }
    m.rest = text;
    return m;
}

COLORREF CVXListView::MarkupColour(const Markup& m, COLORREF byLook) const
{
    // Dimming wins over a colour code and shares the third markup colour with "$c". With neither
    // code the caller's colour for the row's look is used.
    if (m.dimmed)
        return m_cr.markup[2];
    if (m.colour)
        return m_cr.markup[m.colour - 1];
    return byLook;
}

// Converts a bitmap once and keeps the result under its address, in one cache for opaque pictures
// and another for those with red cut out. The address is the whole key: if a bitmap's pixels
// change, or its address is used again for another picture, the old image is shown until the entry
// is removed.
const QImage& CVXListView::ImageOf(FIBITMAP* bmp, bool redTransparent)
{
    auto& cache = redTransparent ? m_keyedImages : m_images;
    auto it = cache.find(bmp);
    if (it != cache.end())
        return it->second;
    QImage img;
    FIBITMAP* standard = nullptr;
    FIBITMAP* src = bmp;
    // Pictures with other than ordinary 8-bit channels or palettes are first scaled to a standard
    // bitmap. If that fails, src is null and the image stays null.
    if (FreeImage_GetImageType(bmp) != FIT_BITMAP) {
        standard = FreeImage_ConvertToStandardType(bmp, TRUE);
        src = standard;
    }
    FIBITMAP* b32 = src ? FreeImage_ConvertTo32Bits(src) : nullptr;
    if (b32) {
        const int w = static_cast<int>(FreeImage_GetWidth(b32));
        const int h = static_cast<int>(FreeImage_GetHeight(b32));
        img = QImage(w, h, redTransparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        for (int y = 0; y < h && !img.isNull(); ++y) {
            // FreeImage keeps rows bottom-up; BGRA bytes are 0xAARRGGBB words on little-endian.
            const auto* in = reinterpret_cast<const std::uint32_t*>(FreeImage_GetScanLine(b32, h - 1 - y));
            auto* out = reinterpret_cast<std::uint32_t*>(img.scanLine(y));
            for (int x = 0; x < w; ++x) {
                // The source's own alpha is ignored: pixels are made opaque, and in the keyed
                // cache pure red alone becomes transparent. A near red such as 0xFFFE0000 stays
                // visible.
                std::uint32_t px = in[x] | 0xFF000000u;
                if (redTransparent && px == 0xFFFF0000u)
                    px = 0;
                out[x] = px;
            }
        }
        FreeImage_Unload(b32);
    }
    // The two conversions are temporaries of this method and are released here; bmp itself is left
    // to its holder.
    if (standard)
        FreeImage_Unload(standard);
    // A failed conversion is stored too, as a null image, so it isn't tried again on each repaint.
    // The reference stays good while other entries are added, because unordered_map doesn't move
    // its elements.
    return cache.emplace(bmp, std::move(img)).first->second;
}

void CVXListView::DrawFreeImage(Canvas& dc, int x, int y, int w, int h, FIBITMAP* bmp, unsigned flags)
{
    // Callers may pass null for a cell without a picture; nothing is drawn then.
    if (!bmp)
        return;
    const QImage& img = ImageOf(bmp, flags & LBI_RED_TRANSPARENT);
    if (img.isNull())
        return;
    // The whole picture is stretched to w by h, without keeping its proportions.
    dc.StretchBlt({x, y, x + w, y + h}, img, {0, 0, img.width(), img.height()});
}

void CVXListView::DarkenBehind(Canvas& dc, int x, int y, int w, int h, COLORREF fill)
{
    const int m = m_nHotCellMargin;
    // The area starts one margin inside the picture and ends two margins past its right and bottom
    // edges. With x 10, w 50 and margin 3 it runs from 13 to 66, so a 6 pixel strip shows beside
    // the picture drawn over it.
    dc.FillRect({x + m, y + m, x + w + 2 * m, y + h + 2 * m}, Shade(fill, m_nHotCellDarken));
}

COLORREF CVXListView::Shade(COLORREF c, int by)
{
    return Rgb(std::max(GetR(c) - by, 0), std::max(GetG(c) - by, 0), std::max(GetB(c) - by, 0));
}

// Draws the text wrapped from the cursor and returns the number of lines, with the distance
// between them in pitch. The cursor isn't moved: callers step down by (lines - 1) * pitch and then
// past the last line. On a measuring canvas the same call just counts.
int CVXListView::WrapText(Canvas& dc, std::string_view text, bool breakAnywhere, const Rect& client, CellCursor& cur,
                          bool underline, COLORREF underlineColour, int* pitch)
{
    int lines = 1;
    *pitch = m_nLineHeight;
    // A text with a word that does not fit beside what stands before it on the line (its first word when broken
    // anywhere, any word when broken between words), but fits a whole line, starts on the next line at the line
    // start rather than being split inside the word.
    int x = cur.x, y = cur.y, movedDown = 0;
    int wordWidth = 0;
    // At the line start a move down would gain no room, so the widths are measured only when
    // something stands before the text.
    if (cur.x > cur.lineStart) {
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = std::min(text.find(' ', at), text.size());
            wordWidth = std::max(wordWidth, GetTextWidth(dc, text.substr(at, end - at)));
            if (breakAnywhere)
                break;
            at = end + 1;
        }
    }
    // With the right edge at 300, the cursor at 250 and the line start at 20, a word 80 wide
    // exceeds the 50 left but fits the full 280, so the text goes down a line. A word of 290 fits
    // neither and is left to the wrapping where it stands.
    if (wordWidth > client.right - cur.x && wordWidth <= client.right - cur.lineStart) {
        x = cur.lineStart;
        y += dc.TextExtent("8").cy + 2;  // the pitch of the wrapped lines
        movedDown = 1;
    }
    // The room reaches a full list height below y and not just to the end of the row, since the
    // row's height may still have to follow from the line count. The right edge is kept past x so
    // the width is at least 1.
    const Rect r{x, y, std::max(client.right, x + 1), y + client.height()};
    DrawWrappedTextEx(dc, r, y, text, breakAnywhere, 0, "...", "<cont>..", &lines, pitch, false, false, 0, 0,
                      underline, underlineColour);
    // The line skipped by moving down counts as well, otherwise the next cell would be laid over
    // the last line of this one.
    return lines + movedDown;
}

void CVXListView::PaintHeaderStrip(Canvas& dc, const Rect& R, const Rect& client0, bool own, const QFont& titleFont)
{
    // The strip is 33 pixels high while the frame starts 32 down, so it covers the frame's top
    // line; with a border of 1 the rows begin right below it. It must be painted after the frame.
    Rect strip =
        own ? Rect{1, 0, 1 + R.width() + 1, 33} : Rect{R.left, client0.top, R.left + R.width() + 1, client0.top + 33};
    dc.SetClip(strip);
    DrawStyledRect(dc, strip, 0, m_crHeaderFrame);
    strip = {strip.left + 1, strip.top + 1, strip.right - 1, strip.bottom - 1};
    if (!m_headerPicture.isNull()) {
        const QImage& pic = m_headerPicture;
        // A picture larger than the strip is cut, not scaled: the inner height is 31, so one 40
        // high shows its top 31 lines.
        const int w = std::min(pic.width(), strip.width()), h = std::min(pic.height(), strip.height());
        dc.BitBlt(strip.left, strip.top, w, h, pic, 0, 0);
        if (strip.width() > w)
            dc.StretchBlt({strip.left + w, strip.top, strip.right, strip.top + h}, pic,
                          {pic.width() - 1, 0, pic.width(), h});
    } else if (!m_bNoBackground) {
        DrawStyledRect(dc, strip, 4, m_crHeaderFill);
    }
    if (m_headerPicture.isNull() && !m_strHeaderText.empty()) {
        std::optional<QFont> third = ThirdFont();
        dc.SetFont(third ? *third : titleFont);
        dc.SetTextColor(m_crHeaderText);
        strip = {strip.left + 6, strip.top + 4, strip.right - 6, strip.bottom - 4};
        // With m_bNoBackground set and no picture, the strip shows just its frame: the fill and
        // the text are both left out.
        if (!m_bNoBackground)
            DrawCenteredText(dc, strip, strip.top, m_strHeaderText);
    }
    dc.ClearClip();
}

// Turns the scroll position into a row and the number of pixels of it hidden above the top. The
// result is also kept in m_iFirstVisibleRow and m_nFirstRowOffset.
int CVXListView::FirstPaintedRowLocked(bool measuringAll)
{
    int row;
    if (measuringAll) {
        row = 0;
        m_nFirstRowOffset = 0;
    } else if (m_bVariableHeights) {
        int off = 0;
        row = std::max(RowAtPositionLocked(m_iScrollPos, &off), 0);
        // With per-row heights the scroll position counts pixels, so the distance from the row's
        // start is the hidden part as it is.
        m_nFirstRowOffset = m_iScrollPos - off;
    } else {
        // In rows of one height a row is several scroll units tall. With 4 units, a height of 100
        // and position 10, the first row is 2, and the 2 units left over hide 50 pixels of it. The
        // lower bound of 1 prevents a division by zero.
        const int units = std::max(m_nUnitsPerItem, 1);
        row = m_iScrollPos / units;
        const int rem = m_iScrollPos % units;
        m_nFirstRowOffset = rem ? static_cast<int>(static_cast<float>(rem) / units * m_nItemHeight) : 0;
    }
    m_iFirstVisibleRow = row;
    return row;
}

// Fill and text colours are decided separately. The selected and current marks, which choose the
// text colours, are set in modes 1 and 2 alone, and in mode 1 only for the highlighted row; a
// current row there gets its own fill but the normal text colours. Mode 3 keeps the plain
// background for every row. Where both apply, the highlight fill wins over the current fill.
CVXListView::RowLook CVXListView::RowLookOf(int row, bool disabled) const
{
    RowLook look;
    if (m_iSelectionMode == 1) {
        look.selected = row == m_iHighlightItem;
    } else if (m_iSelectionMode == 2) {
        look.selected = m_states[row] & 1;
        look.current = row == m_iCurrentItem;
    }
    const COLORREF B = Col(cBack, disabled);
    const COLORREF hl = disabled ? m_cr.highlightDisabled : m_cr.highlight;
    if (m_iSelectionMode == 3)
        look.fill = B;
    else if (m_iSelectionMode == 2)
        look.fill = look.selected ? hl : look.current ? Col(cCurrentFill, disabled) : B;
    else
        look.fill = row == m_iHighlightItem ? hl : row == m_iCurrentItem ? Col(cCurrentFill, disabled) : B;
    return look;
}

// Walks down from the first visible row to the bottom of the list, or through all rows when
// measuring the whole list. With per-row heights, drawing a row is also what measures it: if the
// cells end at another height than the stored one, that height is corrected and the row is laid
// out again before the next one starts.
int CVXListView::PaintRowsLocked(Canvas& dc, const RowsPass& pass, bool& heightsChanged)
{
    const Rect& R = pass.rows;
    const int T = R.top;
    int row = FirstPaintedRowLocked(pass.measuringAll);
    // The first row may start above the top edge; the clip cuts off its hidden part.
    int Y = T - m_nFirstRowOffset;
    int relayouts = 0;
    while ((pass.measuringAll || Y < R.bottom) && row < m_iNumItems) {
        const int H = RowHeightLocked(row);
        // The row's last pixel line belongs to the separator and is left out of the cells'
        // rectangle.
        const Rect rowRect{R.left, Y, R.right, Y + H - 1};
        Rect clip{R.left, std::max(Y, T), R.right, std::min(Y + H, R.bottom)};
        if (!pass.measuring)
            dc.SetClip(clip);
        // Kept in dialog coordinates in both cases: on the dialog's canvas the clip is there
        // already, in the list's own window it has to be moved.
        m_VisibleRowRects.push_back(pass.own ? clip.offset(pass.toDialog.x(), pass.toDialog.y()) : clip);

        const RowLook look = RowLookOf(row, pass.disabled);
        if (!pass.measuring) {
            dc.FillRect({rowRect.left, rowRect.top, rowRect.right, rowRect.bottom}, look.fill);
            dc.FillRect({R.left, Y + H - 1, R.right, Y + H}, m_cr.c[cLine]);
        }

        // One cursor is shared by the cells of a row, in column order. Text cells move y down and
        // bring x back to lineStart; a picture cell moves lineStart itself to the right, so the
        // columns after it stand beside the picture.
        CellCursor cur;
        cur.x = cur.lineStart = R.left + m_nCellMargin;
        cur.y = Y;
        // A first row that shrank when measured can end above the top. With 90 pixels hidden and a
        // height going from 100 to 60 nothing of it shows; its cells are skipped, the measured
        // height stays 0 and the row keeps the 60.
        if (Y + H > T || pass.measuringAll) {
            if (!pass.measuring)
                dc.SetClip({clip.left, clip.top, clip.right, std::min(clip.bottom, Y + H - 1)});
            for (int col = 0; col < m_iNumSubitems; ++col)
                DrawCell(dc, row, col, rowRect, R, look, cur, pass.own, pass.measuring, pass.disabled);
        }
        if (!pass.measuring) {
            dc.SetClip(R);
            dc.FillRect({R.left, Y + H - 1, R.right, Y + H}, m_cr.c[cLine]);
        }
        if (m_bVariableHeights && m_itemHeights.size() == static_cast<std::size_t>(m_iNumItems)) {
            // The height is what the cursor passed or the lowest hot picture, whichever is more.
            // Three lines of 16 make 48, with a margin of 5 that is 53, and a minimum of 90 raises
            // it to 90. DrawPictureCell adds just its top margin to the cursor, so room for its
            // picture has to come from the text or the minimum.
            int h = std::max(cur.y - Y, cur.lowestPicture);
            if (h != 0) {
                h += m_nCellMargin;
                h = std::max(h, m_nMinItemHeight);
            }
            // Zero means the cells took no space, and the stored height stays. The limit of two
            // new layouts per row keeps a height that won't settle from looping forever.
            if (h != 0 && h != H && relayouts < 2) {
                SetMeasuredHeight(row, h);
                heightsChanged = true;
                ++relayouts;
                // The rectangle and the hot cells noted for the discarded layout go, or the row
                // would be listed twice.
                m_VisibleRowRects.pop_back();
                while (!m_hotCells.empty() && m_hotCells.back().row == row)
                    m_hotCells.pop_back();
                continue;  // the same row again with its new height
            }
        }
        Y += H;
        ++row;
        relayouts = 0;
    }
    // One past the last row reached, not the last row itself.
    m_iEndVisibleRow = std::min(row, m_iNumItems);
    return Y;
}

void CVXListView::PaintBelowRows(Canvas& dc, const Rect& R, int Y, bool own, bool disabled, const QFont& titleFont)
{
    if (Y < R.bottom)
        dc.FillRect({R.left, std::max(Y, R.top), R.right, R.bottom},
                    disabled ? m_cr.belowRowsDisabled : m_cr.belowRows);
    if (!own && m_pScrollBar && !m_pScrollBar->isHidden())
        m_pScrollBar->DrawScrollBar(dc, false);
    if (m_iNumItems == 0 && !m_strEmptyText.empty()) {
        dc.SetClip(R);
        dc.SetFont(titleFont);
        const int y = m_bEmptyTextNearTop ? R.top + m_nLineHeight : R.height() / 2 + R.top - m_nLineHeight;
        // The empty text is drawn twice, first in the line colour one pixel lower and then in the
        // text colour over it, which gives it an edge below.
        dc.SetTextColor(m_cr.c[cLine]);
        DrawWrappedText(dc, R, y + 1, m_strEmptyText);
        dc.SetTextColor(Col(cText, disabled));
        DrawWrappedText(dc, R, y, m_strEmptyText);
    }
    dc.ClearClip();
}

// Called by PaintIt on the GUI thread once the lock is released. Later position settings win over
// earlier ones: the row scrolled to comes before the pending top row, and that before the restored
// position.
void CVXListView::ScrollAfterRemeasure(int restorePos, int pendingTop, int scrolledTo)
{
    // A list shown to its end stays at its end when the rows there grew as they were measured.
    const bool atEnd =
        m_pScrollBar && m_pScrollBar->IsScrollable() && m_pScrollBar->GetPos() >= m_pScrollBar->GetMax();
    UpdateScrollRangeNow();
    if (!m_pScrollBar)
        return;
    if (atEnd && restorePos == 0 && pendingTop == -1 && scrolledTo == -1 && m_pScrollBar->IsScrollable() &&
        m_pScrollBar->GetPos() < m_pScrollBar->GetMax()) {
        m_pScrollBar->SetPos(m_pScrollBar->GetMax());
        update();
    }
    if (restorePos != 0)
        m_pScrollBar->SetPos(static_cast<unsigned>(restorePos));
    if (pendingTop != -1)
        m_pScrollBar->SetPos(static_cast<unsigned>(std::max(GetItemOffset(pendingTop), 0)));
    if (scrolledTo != -1) {
        // Limited to the row's last pixel so the top stays within that row: with 150 asked for and
        // a measured height of 120, 119 is used.
        const int within = std::min(m_iScrolledToWithin, std::max(GetItemHeight(scrolledTo) - 1, 0));
        m_pScrollBar->SetPos(static_cast<unsigned>(std::max(GetItemOffset(scrolledTo), 0) + within));
        update();
    }
}

int CVXListView::PaintIt(Canvas& realDc, int own, int measureOnly, int placeOnly)
{
    if (isHidden())
        return -2;
    if (placeOnly) {
        // Placing touches the widget, so it is done on the GUI thread alone, and not when painting
        // for the dialog.
        if (own && QThread::currentThread() == thread())
            Place();
        return -1;
    }
    QWidget* dlg = Dialog();
    RowsPass pass;
    pass.toDialog = dlg == this ? QPoint(0, 0) : mapTo(dlg, QPoint(0, 0));
    pass.own = own != 0;
    pass.disabled = !isEnabled();
    const QPoint origin = own ? QPoint(0, 0) : pass.toDialog;
    const Rect client0{origin.x(), origin.y(), origin.x() + width(), origin.y() + height()};

    bool heightsChanged = false;
    int restorePos = 0, pendingTop = -1, scrolledTo = -1;
    {
        auto g = Lock();
        // A short list is measured whole, so its range is exact at once; a longer one row by row as each
        // row first shows (measuring every row of a big card folder took the window away for seconds).
        pass.measuringAll = m_bVariableHeights && m_bRemeasure && m_iNumItems <= kMeasureAllRows;
        pass.measuring = measureOnly || pass.measuringAll;
        MeasureCanvas measurer(realDc);
        Canvas& dc = pass.measuring ? static_cast<Canvas&>(measurer) : realDc;
        const QFont titleFont = TitleFont();

        Rect R = client0;
        if (m_bHeaderStrip)
            R.top += 32;
        if (!pass.measuring && !m_bNoBackground) {
            for (int i = 0; i < m_nBorderWidth; ++i)
                DrawStyledRect(dc, {R.left + i, R.top + i, R.right - i, R.bottom - i}, 0, m_cr.c[cImageFrame]);
        }
        // The rows keep clear of the border's width even when m_bNoBackground leaves the border
        // undrawn.
        R = {R.left + m_nBorderWidth, R.top + m_nBorderWidth, R.right - m_nBorderWidth, R.bottom - m_nBorderWidth};
        pass.rows = R;
        if (m_bHeaderStrip && !pass.measuring)
            PaintHeaderStrip(dc, R, client0, pass.own, titleFont);

        // Both lists are built anew by each pass; between passes they describe the last one.
        m_VisibleRowRects.clear();
        m_hotCells.clear();
        const int Y = PaintRowsLocked(dc, pass, heightsChanged);

        if (heightsChanged) {
            // The scroll wishes are taken and cleared under the lock but carried out after it is
            // released. The row scrolled to is copied and not cleared, so it keeps its place while
            // passes still change heights; the first pass without a change lets it go.
            restorePos = m_iRestoreScrollPos;
            m_iRestoreScrollPos = 0;
            pendingTop = m_iPendingTopItem;
            m_iPendingTopItem = -1;
            scrolledTo = m_iScrolledToItem;
        } else {
            m_iScrolledToItem = -1;
        }
        m_bRemeasure = false;
        if (!pass.measuring)
            PaintBelowRows(dc, R, Y, pass.own, pass.disabled, titleFont);
    }
    if (heightsChanged && QThread::currentThread() == thread())
        ScrollAfterRemeasure(restorePos, pendingTop, scrolledTo);
    return heightsChanged ? 1 : 0;
}

COLORREF CVXListView::TextColourOf(const RowLook& look, bool disabled) const
{
    return look.selected  ? Col(cTextSelected, disabled)
           : look.current ? Col(cTextCurrent, disabled)
                          : Col(cText, disabled);
}

COLORREF CVXListView::StateColourOf(const RowLook& look, bool disabled) const
{
    return look.selected  ? Col(cStateTextSelected, disabled)
           : look.current ? Col(cStateTextCurrent, disabled)
                          : Col(cStateText, disabled);
}

// Picks the drawing for the column's type. A cell whose stored value is of another kind than the
// type expects gives a null pointer from get_if, and a text cell without text takes no space.
void CVXListView::DrawCell(Canvas& dc, int row, int col, const Rect& rowRect, const Rect& client, const RowLook& look,
                           CellCursor& cur, bool own, bool measuring, bool disabled)
{
    const int type = m_types[col];
    // Cells lie row after row in one vector: with 6 columns, row 2 and column 3 are at index 15.
    const StoredCell& cell = m_cells[static_cast<std::size_t>(row) * m_iNumSubitems + col];
    const std::string* text = std::get_if<std::string>(&cell.v);
    const int prevType = col > 0 ? m_types[col - 1] : 0;
    switch (type) {
    case ITEMTYPE_TEXT:
    case ITEMTYPE_TEXT_WORDS:
        if (text && !text->empty())
            DrawTitledTextCell(dc, type, col, *text, client, cur, TextColourOf(look, disabled));
        return;
    case ITEMTYPE_PLAIN_TEXT:
    case ITEMTYPE_PLAIN_TEXT_WORDS:
        if (text && !text->empty())
            DrawPlainTextCell(dc, type, prevType, *text, client, cur, TextColourOf(look, disabled));
        return;
    case ITEMTYPE_STATE_TEXT:
    case ITEMTYPE_STATE_TEXT_UNDERLINED:
    case ITEMTYPE_STATE_TEXT_WORDS:
        if (text && !text->empty())
            DrawStateTextCell(dc, type, *text, client, cur, StateColourOf(look, disabled));
        return;
    case ITEMTYPE_RATING: {
        double percent = 0;
        int votes = -1;
        // Set from the row's bottom right corner and not at the cursor: a row at 100 with height
        // 90 has its rating at y 150. The cursor stays where it is, so a rating adds nothing to a
        // measured height.
        if (text && ParseRating(*text, percent, votes))
            DrawRating(dc, rowRect.right - 116, rowRect.bottom + 1 - 40, percent, votes, disabled);
        return;
    }
    case ITEMTYPE_BITMAP:
    case ITEMTYPE_BITMAP_AUTOFREE: {
        auto* b = std::get_if<FIBITMAP*>(&cell.v);
        // A null bitmap still goes on, to get the empty frame or backdrop and to move the texts
        // right. The item types below draw nothing for a null item and leave the cursor alone.
        DrawPictureCell(dc, b ? *b : nullptr, 0, client, row, look, cur, disabled);
        return;
    }
    case ITEMTYPE_BITMAP_BMI: {
        auto* pi = std::get_if<CListBitmapItem*>(&cell.v);
        if (pi && *pi)
            DrawPictureCell(dc, StateBitmapOf(**pi, row, look), (*pi)->flags, client, row, look, cur, disabled);
        return;
    }
    case ITEMTYPE_BITMAP_ITEM: {
        auto* pi = std::get_if<CListBitmapItem*>(&cell.v);
        if (pi && *pi)
            DrawHotPicture(dc, *pi, row, col, rowRect, client, look, cur, own);
        return;
    }
    case ITEMTYPE_BOX_TEXT:
    case ITEMTYPE_BOX_TEXT_INLINE: {
        if (!text || text->empty())
            return;
        if (!m_bVariableHeights) {
            DrawFixedBoxText(dc, prevType, *text, cur, disabled);
            return;
        }
        const int nextType = col + 1 < m_iNumSubitems ? m_types[col + 1] : 0;
        DrawBoxCell(dc, type, nextType, *text, row, col, client, cur, own, disabled);
        return;
    }
    default:
        return;  // 0, 7, 14: nothing
    }
    (void)measuring;
}

// Draws the column's title and then the value beside it. Both may carry markup, of which just the
// colour counts here: a font digit is removed but changes nothing. With a title 50 wide and a
// margin of 5 the value starts 55 further right; if it wraps into 3 lines at a pitch of 18, the
// cursor goes down 2 * 18 plus a line height of 16, which is 52.
void CVXListView::DrawTitledTextCell(Canvas& dc, int type, int col, std::string_view text, const Rect& client,
                                     CellCursor& cur, COLORREF colour)
{
    const bool anywhere = type == ITEMTYPE_TEXT;
    int pitch = m_nLineHeight;
    dc.SetFont(TitleFont());
    const Markup tm = ParseMarkup(m_titles[col]);
    dc.SetTextColor(MarkupColour(tm, colour));
    if (m_bVariableHeights) {
        if (!tm.rest.empty()) {
            int lines = WrapText(dc, tm.rest, anywhere, client, cur, false, 0, &pitch);
            // A title on several lines has its value on the line below its last one, not over it.
            if (lines < 2)
                cur.x += GetTextWidth(dc, tm.rest) + m_nCellMargin;
            else
                cur.y += lines * pitch;
        }
    } else if (!tm.rest.empty()) {
        dc.TextOut(cur.x, cur.y, tm.rest);
        cur.x += GetTextWidth(dc, tm.rest) + m_nCellMargin;
    }
    dc.SetFont(TextFont());
    const Markup vm = ParseMarkup(text);
    dc.SetTextColor(MarkupColour(vm, colour));
    if (m_bVariableHeights) {
        int lines = WrapText(dc, vm.rest, anywhere, client, cur, false, 0, &pitch);
        cur.y += (lines - 1) * pitch;
    } else {
        dc.TextOut(cur.x, cur.y, vm.rest);
    }
    cur.y += m_nLineHeight;
    cur.x = cur.lineStart;
}

void CVXListView::DrawPlainTextCell(Canvas& dc, int type, int prevType, std::string_view text, const Rect& client,
                                    CellCursor& cur, COLORREF colour)
{
    int pitch = m_nLineHeight;
    dc.SetFont(TextFont());
    // Plain text isn't parsed for markup, so a leading "$" is shown.
    dc.SetTextColor(colour);
    if (m_bVariableHeights) {
        int lines = WrapText(dc, text, type == ITEMTYPE_PLAIN_TEXT, client, cur, false, 0, &pitch);
        if (lines > 1)
            cur.y += (lines - 1) * pitch;
        cur.y += m_nLineHeight;
    } else {
        dc.TextOut(cur.x, cur.y, text);
        cur.y += m_nLineHeight + (IsStateTextType(prevType) ? 5 : 0);
    }
    cur.x = cur.lineStart;
}

void CVXListView::DrawStateTextCell(Canvas& dc, int type, std::string_view text, const Rect& client, CellCursor& cur,
                                    COLORREF colour)
{
    int pitch = m_nLineHeight;
    dc.SetFont(TitleFont());
    dc.SetTextColor(colour);
    if (m_bVariableHeights) {
        int lines = WrapText(dc, text, type != ITEMTYPE_STATE_TEXT_WORDS, client, cur,
                             type == ITEMTYPE_STATE_TEXT_UNDERLINED, colour, &pitch);
        cur.y += (lines - 1) * pitch;
    } else {
        dc.TextOut(cur.x, cur.y, text);
    }
    // State text has 5 extra pixels below it in both kinds of rows.
    cur.y += m_nLineHeight + 5;
    cur.x = cur.lineStart;
}

FIBITMAP* CVXListView::StateBitmapOf(const CListBitmapItem& item, int row, const RowLook& look) const
{
    if (item.flags & (LBI_STATE_BITMAPS | LBI_STATE_BITMAPS2)) {
        if (look.selected)
            return item.bitmaps[2];
        // Compared with the current item directly, because look.current is set in selection mode 2
        // alone. Slot 2 is for a selected row, 1 for the current one, 0 for the rest.
        if (row == m_iCurrentItem)
            return item.bitmaps[1];
    }
    return item.bitmaps[0];
}

void CVXListView::DrawFixedBoxText(Canvas& dc, int prevType, std::string_view text, CellCursor& cur, bool disabled)
{
    dc.SetFont(TextFont());
    const Markup m = ParseMarkup(text);
    dc.SetTextColor(MarkupColour(m, Col(cText, disabled)));
    dc.TextOut(cur.x, cur.y, m.rest);
    cur.y += m_nBoxAdvance + (IsStateTextType(prevType) ? 5 : 0);
    cur.x = cur.lineStart;
}

// Draws a picture scaled to the common box size, over the backdrop or a framed box with a shadow.
// Without a picture the backdrop or box stands alone.
void CVXListView::DrawPictureCell(Canvas& dc, FIBITMAP* bmp, unsigned flags, const Rect& client, int row,
                                  const RowLook& look, CellCursor& cur, bool disabled)
{
    (void)client;
    const int w = m_nImageBoxWidth, h = m_nImageBoxHeight;
    // The margin stays in y, so the texts beside the picture begin level with its top.
    cur.y += m_nCellMargin;
    const int x = cur.x, y = cur.y;
    const bool hasBack = !m_backBitmap.isNull();
    const COLORREF back = Col(cBack, disabled);
    auto drawBack = [&](bool keyed) {
        if (m_bBackUnscaled)
            dc.BitBlt(x, y, m_nBackSrcWidth, m_nBackSrcHeight, m_backBitmap, 0, 0);
        else
            dc.StretchBlt({x, y, x + m_nBackWidth, y + m_nBackHeight}, keyed ? m_backKeyed : m_backBitmap,
                          {0, 0, m_nBackSrcWidth, m_nBackSrcHeight});
    };
    if (bmp) {
        if (!hasBack) {
            // Black shadow for a current or selected row, the line colour for others.
            const COLORREF shadow = (row == m_iCurrentItem || look.selected) ? 0 : m_cr.c[cLine];
            DrawBox(dc, {x - 1, y - 1, x + w + 1, y + h + 1}, back, m_cr.c[cImageFrame], 1, shadow, m_nShadowOffset);
        } else if (!m_bNoBackBehindImage) {
            drawBack(false);
        }
        if (m_nHotCellMargin > 0)
            DarkenBehind(dc, x, y, w, h, look.fill);
        DrawFreeImage(dc, x + m_nImageOffsetX, y + m_nImageOffsetY, w, h, bmp, flags);
    } else {
        if (m_nHotCellMargin > 0)
            DarkenBehind(dc, x, y, w, h, look.fill);
        if (hasBack) {
            drawBack(m_bBackTransparent != 0);
        } else {
            const COLORREF shadow = row == m_iCurrentItem ? 0 : m_cr.c[cLine];
            DrawBox(dc, {x - m_nImageOffsetX, y - m_nImageOffsetY, x + w + m_nImageOffsetX, y + h + m_nImageOffsetY},
                    back, m_cr.c[cImageFrame], 1, shadow, m_nShadowOffset);
        }
    }
    // Moved whether or not there is a picture, so the texts of rows without one still line up.
    // With a box of 144, shadow 2, margin 5 and no offset, gap or backdrop, they start 151 further
    // right.
    cur.lineStart += PictureCellWidth() + m_nCellMargin + m_nImageGap;
    cur.x = cur.lineStart;
}

int CVXListView::PictureCellWidth() const
{
    // Whatever the cell may cover: the picture at its offset, the frame with its shadow, or the backdrop
    // at the width it is drawn. The same for every row, so the texts of all rows line up.
    const int w = m_nImageBoxWidth;
    const int picture = m_nImageOffsetX + w;
    if (m_backBitmap.isNull())
        return std::max(picture, w + m_nShadowOffset);
    const int back = m_bBackUnscaled ? m_nBackSrcWidth : m_nBackWidth;
    return std::max({picture, m_nBackSrcWidth, back});
}

void CVXListView::DrawHotPicture(Canvas& dc, CListBitmapItem* item, int row, int col, const Rect& rowRect,
                                 const Rect& client, const RowLook& look, CellCursor& cur, bool own)
{
    // The choice uses the hover cell known before this cell is tested against the mouse below, so
    // a newly entered picture changes in the next pass.
    FIBITMAP* bmp =
        (row == m_iHoverHotRow && col == m_iHoverHotCol && item->bitmaps[1]) ? item->bitmaps[1] : item->bitmaps[0];
    const int pw = bmp ? static_cast<int>(FreeImage_GetWidth(bmp)) : 0;
    const int ph = bmp ? static_cast<int>(FreeImage_GetHeight(bmp)) : 0;
    int px, py;
    // A placed picture is positioned from the list's left edge and the row's top and leaves the
    // text cursor alone; others stand at the cursor and push it on.
    if (item->flags & LBI_PLACED) {
        px = client.left + item->x;
        py = rowRect.top + item->y;
    } else {
        cur.y += m_nCellMargin;
        px = cur.x;
        py = cur.y;
    }
    Rect r{px, py, px + pw, py + ph};
    // Hot rectangles are kept in dialog coordinates, the ones m_ptMouseParent is compared in,
    // while drawing goes on in the canvas's own.
    if (own)
        r = ToDialog(r);
    m_hotCells.push_back({r, row, col});
    if (r.contains(m_ptMouseParent.x(), m_ptMouseParent.y())) {
        m_iHoverHotRow = row;
        m_iHoverHotCol = col;
        m_rcPressedHotCell = r;
    }
    if ((item->flags & LBI_DARKEN_BACK) && m_nHotCellMargin > 0)
        DarkenBehind(dc, px, py, pw, ph, look.fill);
    DrawFreeImage(dc, px + m_nImageOffsetX, py + m_nImageOffsetY, pw, ph, bmp, item->flags);
    if (!(item->flags & LBI_PLACED)) {
        // Either the following cells move to the right of this picture, or they go on below it.
        if (item->flags & LBI_CONTINUE_RIGHT) {
            cur.lineStart += pw + m_nCellMargin + m_nShadowOffset + m_nImageGap;
            cur.x = cur.lineStart;
        } else {
            cur.y += ph + ((item->flags & LBI_DARKEN_BACK) ? m_nHotCellMargin : 0);
        }
    }
    // Lets a placed picture make its row taller although it doesn't move the cursor: one at y 60
    // and 20 high, without an offset, needs 84 from the row's top.
    cur.lowestPicture = std::max(cur.lowestPicture, py + m_nImageOffsetY + ph + 4 - rowRect.top);
}

// The font code decides what the cell becomes: 1 and 2 a line of text, 3 and 4 a label that the
// next inline cell can follow, and no code a box. A box is clickable unless dimmed.
void CVXListView::DrawBoxCell(Canvas& dc, int type, int nextType, std::string_view text, int row, int col,
                              const Rect& client, CellCursor& cur, bool own, bool disabled)
{
    dc.SetFont(TextFont());
    const Rect box{cur.x, cur.y, cur.x + m_nBoxWidth, cur.y + m_nBoxHeight};
    Rect inner{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1};
    const Markup m = ParseMarkup(text);
    COLORREF colour = MarkupColour(m, Col(cText, disabled));
    if (m.dimmed)
        colour = m_cr.shade[cText];
    const bool clickable = !m.dimmed && m.font == 0;
    int pitch = m_nLineHeight;
    if (m.font == 1 || m.font == 2) {
        if (m.font == 2)
            dc.SetFont(TitleFont());
        dc.SetTextColor(colour);
        if (GetTextWidth(dc, m.rest) <= client.right - inner.left) {
            dc.TextOut(inner.left, inner.top, m.rest);
        } else {
            // A line longer than the room to the edge is wrapped between words rather than cut there.
            CellCursor at = cur;
            at.x = inner.left;
            at.y = inner.top;
            cur.y += (WrapText(dc, m.rest, false, client, at, false, 0, &pitch) - 1) * pitch;
        }
    } else if (m.font == 3 || m.font == 4) {
        if (m.font == 4)
            dc.SetFont(TitleFont());
        dc.SetTextColor(colour);
        // Wrapped from a copy, so the text can start inside the box while the row's cursor moves
        // only by the result.
        CellCursor at = cur;
        at.x = inner.left;
        at.y = inner.top;
        const int lines = WrapText(dc, m.rest, false, client, at, false, 0, &pitch);
        // This step to the right lasts only if the next column is inline too; otherwise the end of
        // the method returns x to the line start.
        if (lines < 2)
            cur.x += GetTextWidth(dc, m.rest) + m_nCellMargin;
        else
            cur.y += (lines - 1) * pitch;
    } else {
        // The box is drawn in canvas coordinates, but its hit area is kept in dialog coordinates.
        Rect hit = own ? ToDialog(box) : box;
        const bool isHover = clickable && row == m_iHoverHotRow && col == m_iHoverHotCol;
        if (clickable) {
            m_hotCells.push_back({hit, row, col});
            if (hit.contains(m_ptMouseParent.x(), m_ptMouseParent.y())) {
                m_iHoverHotRow = row;
                m_iHoverHotCol = col;
                m_rcPressedHotCell = hit;
            }
        }
        // While the press countdown runs, the hovered box has its pressed frame and fill, and its
        // text shifts by one pixel down and right.
        if (m_iPressCountdown > 0 && isHover) {
            DrawStyledRect(dc, box, 6, 0);
            dc.FillRect(inner, m_cr.c[cBoxPressed]);
            inner = inner.offset(1, 1);
        } else {
            DrawStyledRect(dc, box, 8, 0);
            dc.FillRect(inner, isHover ? m_cr.c[cBoxHover] : m_cr.c[cBoxFill]);
        }
        dc.SetFont(m_boxFont);
        dc.SetTextColor(colour);
        if (m_bBoxTextCentred)
            DrawCenteredText(dc, inner, inner.top, m.rest);
        else
            dc.TextOut(inner.left + 3, inner.top, m.rest);
    }
    // Neighbouring inline cells share a line: with a width of 140 and a margin of 5 the next
    // starts 145 further on. The last of them ends the line and moves down one box advance.
    if (type == ITEMTYPE_BOX_TEXT_INLINE && nextType == ITEMTYPE_BOX_TEXT_INLINE) {
        cur.x += m_nBoxWidth + m_nCellMargin;
    } else {
        cur.y += m_nBoxAdvance;
        cur.x = cur.lineStart;
    }
}

void CVXListView::DrawRating(Canvas& dc, int x, int y, double percent, int votes, bool disabled)
{
    dc.SetTextColor(Col(cText, disabled));
    dc.SetFont(TitleFont());
    percent = std::clamp(percent, 0.0, 100.0);
    char buf[160];
    // With the default formats, 85 and 120 give "85% (120 votes)", and a count of 1 takes the
    // singular text. A count of 0 is plural.
    if (votes == -1)
        std::snprintf(buf, sizeof buf, "%2.0f%%", percent);
    else
        std::snprintf(buf, sizeof buf, votes == 1 ? m_strVotesSingular.c_str() : m_strVotesPlural.c_str(), percent,
                      votes);
    dc.TextOut(x, y + m_nLineHeight + 6, buf);
    if (m_nStarFullId && m_nStarEmptyId) {
        // Loaded when a rating is first drawn and kept for as long as m_starsLoaded stays set.
        if (!m_starsLoaded) {
            m_starFull = LoadBitmap(m_nStarFullId);
            m_starEmpty = LoadBitmap(m_nStarEmptyId);
            m_starsLoaded = true;
        }
        // The percentage is already drawn by now, so without the star picture the text still
        // shows.
        if (m_starFull.isNull())
            return;
        const int sw = m_starFull.width(), sh = m_starFull.height();
        DrawStyledRect(dc, {x, y, x + 5 * sw + 2, y + sh + 2}, 0, m_cr.c[cLine]);
        // Rounds to the nearest whole star: 85 percent is 4.25 and gives 4, 90 is 4.5 and gives 5,
        // and below 10 none is full.
        const int stars = static_cast<int>(std::floor(percent / 20.0 + 0.5));
        for (int i = 0; i < 5; ++i) {
            const QImage& img = i < stars ? m_starFull : m_starEmpty;
            dc.BitBlt(x + 1 + i * sw, y + 1, img.width(), img.height(), img, 0, 0);
        }
    }
}

}  // namespace skin
