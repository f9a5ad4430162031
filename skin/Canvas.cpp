/*
 * Draws text, boxes and pictures through a QPainter, or records the same calls as a list of
 * operations. The base class measures text by calling the subclass's Advance, LineHeight and
 * AverageCharWidth, so one piece of layout code runs on either canvas. The painter version saves
 * the painter's state when built and restores it when destroyed, so the painter must outlive it,
 * and canvases nested on one painter must end in reverse order. Its text widths come from a cache
 * held per thread, so measuring needs no lock.
 */
#include "skin/Canvas.h"

#include <algorithm>
#include <vector>

#include <QFontMetrics>
#include <QHash>
#include <QPaintDevice>

#include "skin/Fonts.h"
#include "skin/TextCodec.h"

namespace skin {

QFont Canvas::DefaultFont()
{
    // The system font of a device context: a plain sans face.
    return MakeFont("MS Sans Serif", 16, 0, 400);
}

// The text is measured as a single line: line breaks add no height, and an empty text still has
// the full line height.
Size Canvas::TextExtent(std::string_view text) { return {Advance(DecodeText(text)), LineHeight()}; }

Size Canvas::TabbedTextExtent(std::string_view text)
{
    QString s = DecodeText(text);
    int tab = 8 * AverageCharWidth();
    int x = 0;
    qsizetype start = 0;
    // Runs one step past the last character so that the piece after the last tab is measured too.
    for (qsizetype i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == QLatin1Char('\t')) {
            x += Advance(s.mid(start, i - start));
            // Moves on to the next stop strictly beyond x. With an average width of 6 the stops
            // are 48 apart: x = 10 goes to 48, and x = 48 goes to 96. The check on tab avoids a
            // division by zero for a font that reports no average width.
            if (i < s.size() && tab > 0)
                x = (x / tab + 1) * tab;
            start = i + 1;
        }
    }
    return {x, LineHeight()};
}

// ---- PainterCanvas ----

namespace {
// A one-pixel pen and a solid brush for one outlined shape; the brush is dropped again afterwards.
class ShapePenAndBrush {
public:
    ShapePenAndBrush(QPainter* p, COLORREF pen, COLORREF brush) : m_p(p)
    {
        QPen qp(ToQColor(pen));
        // A cosmetic pen of width 0 stays one device pixel wide under any scale set on the
        // painter.
        qp.setWidth(0);
        qp.setCosmetic(true);
        m_p->setPen(qp);
        m_p->setBrush(ToQColor(brush));
    }
    // The pen stays as set; TextOut and the next shape each choose their own before drawing.
    ~ShapePenAndBrush() { m_p->setBrush(Qt::NoBrush); }
    ShapePenAndBrush(const ShapePenAndBrush&) = delete;
    ShapePenAndBrush& operator=(const ShapePenAndBrush&) = delete;

private:
    QPainter* m_p;
};
}  // namespace

PainterCanvas::PainterCanvas(QPainter* painter) : m_p(painter)
{
    m_p->save();
    m_p->setRenderHint(QPainter::Antialiasing, false);
    m_p->setRenderHint(QPainter::SmoothPixmapTransform, false);
    m_p->setRenderHint(QPainter::TextAntialiasing, true);
}

PainterCanvas::~PainterCanvas() { m_p->restore(); }

void PainterCanvas::FillRect(const Rect& r, COLORREF c)
{
    if (!r.isEmpty())
        m_p->fillRect(r.toQRect(), ToQColor(c));
}

void PainterCanvas::Rectangle(const Rect& r, COLORREF pen, COLORREF brush)
{
    if (r.width() < 1 || r.height() < 1)
        return;
    ShapePenAndBrush use(m_p, pen, brush);
    // A box one pixel wide or high is all border, so it is filled with the pen colour. For larger
    // ones drawRect's outline reaches one pixel beyond the width and height it is given, hence the
    // minus 1: a 10 x 5 box is passed as 9 x 4 and covers exactly 10 x 5 pixels.
    if (r.width() < 2 || r.height() < 2)
        m_p->fillRect(r.toQRect(), ToQColor(pen));
    else
        m_p->drawRect(QRect(r.left, r.top, r.width() - 1, r.height() - 1));
}

void PainterCanvas::RoundRect(const Rect& r, int ew, int eh, COLORREF pen, COLORREF brush)
{
    if (r.width() < 1 || r.height() < 1)
        return;
    ShapePenAndBrush use(m_p, pen, brush);
    // Qt takes radii where the caller gives the full axes of the corner ellipse: ew = 8 becomes a
    // radius of 4.
    m_p->drawRoundedRect(QRect(r.left, r.top, r.width() - 1, r.height() - 1), ew / 2.0, eh / 2.0, Qt::AbsoluteSize);
}

void PainterCanvas::TextOut(int x, int y, std::string_view text)
{
    m_p->setFont(Font());
    m_p->setPen(ToQColor(TextColor()));
    // drawText places the baseline, so the ascent is added to turn the top of the cell into a
    // baseline. The metrics are taken for the painter's device, as in LineHeight, so that drawn
    // and measured text agree on its resolution.
    QFontMetrics fm(Font(), m_p->device());
    m_p->drawText(QPoint(x, y + fm.ascent()), DecodeText(text));
}

void PainterCanvas::BitBlt(int x, int y, int w, int h, const QImage& src, int sx, int sy)
{
    if (src.isNull() || w <= 0 || h <= 0)
        return;
    m_p->drawImage(QPoint(x, y), src, QRect(sx, sy, w, h));
}

void PainterCanvas::StretchBlt(const Rect& dst, const QImage& src, const Rect& srcRect)
{
    if (src.isNull() || dst.isEmpty() || srcRect.isEmpty())
        return;
    m_p->drawImage(dst.toQRect(), src, srcRect.toQRect());
}

// Replaces the clip set before; clips are not intersected and do not nest.
void PainterCanvas::SetClip(const Rect& r) { m_p->setClipRect(r.toQRect()); }
void PainterCanvas::ClearClip() { m_p->setClipping(false); }

namespace {

// The widths of texts already measured, by font and resolution: a list lays out all its rows again after each
// refill, and the text drawing measures the same texts and their beginnings over and over.
int CachedAdvance(const QFont& font, QPaintDevice* device, const QString& text)
{
    struct Widths {
        QFont font;
        int dpiX = 0, dpiY = 0;
        QHash<QString, int> widths;
    };
    thread_local std::vector<Widths> cache;
    thread_local int entries = 0;
    // The resolution is part of the key because the same font can give other pixel widths on
    // another device.
    const int dpiX = device ? device->logicalDpiX() : 0, dpiY = device ? device->logicalDpiY() : 0;
    auto it = std::find_if(cache.begin(), cache.end(),
                           [&](const Widths& w) { return w.dpiX == dpiX && w.dpiY == dpiY && w.font == font; });
    // The count covers the widths of all fonts together. Once it passes 200000, or a 65th font and
    // resolution pair would be added, the whole cache is dropped and refilled on demand, which
    // bounds its memory without tracking use.
    if (it == cache.end() || entries > 200000) {
        if (entries > 200000 || cache.size() >= 64) {
            cache.clear();
            entries = 0;
        }
        cache.push_back({font, dpiX, dpiY, {}});
        // push_back may have moved the elements, so the iterator is taken anew from the end.
        it = cache.end() - 1;
    }
    if (auto known = it->widths.constFind(text); known != it->widths.constEnd())
        return known.value();
    const int width = QFontMetrics(font, device).horizontalAdvance(text);
    it->widths.insert(text, width);
    ++entries;
    return width;
}

}  // namespace

int PainterCanvas::Advance(const QString& text) { return CachedAdvance(Font(), m_p->device(), text); }
int PainterCanvas::LineHeight() { return QFontMetrics(Font(), m_p->device()).height(); }
int PainterCanvas::AverageCharWidth() { return QFontMetrics(Font(), m_p->device()).averageCharWidth(); }

// ---- RecordingCanvas ----

void RecordingCanvas::FillRect(const Rect& r, COLORREF c)
{
    if (!r.isEmpty())
        m_ops.push_back({Kind::Fill, r, c});
}

void RecordingCanvas::Rectangle(const Rect& r, COLORREF pen, COLORREF brush)
{
    m_ops.push_back({Kind::Rectangle, r, pen, brush});
}

void RecordingCanvas::RoundRect(const Rect& r, int, int, COLORREF pen, COLORREF brush)
{
    // The corner size is not kept in the recorded operation.
    m_ops.push_back({Kind::RoundRect, r, pen, brush});
}

void RecordingCanvas::TextOut(int x, int y, std::string_view text)
{
    // The extent is measured now, in the font selected at this moment. With a fixed cell of 8 x
    // 16, "Load" at (10, 20) is recorded as the rectangle (10, 20, 42, 36).
    Size s = TextExtent(text);
    Op op{Kind::Text, {x, y, x + s.cx, y + s.cy}, TextColor()};
    op.text = std::string(text);
    op.font = Font();
    m_ops.push_back(std::move(op));
}

void RecordingCanvas::BitBlt(int x, int y, int w, int h, const QImage& src, int sx, int sy)
{
    if (src.isNull() || w <= 0 || h <= 0)
        return;
    Op op{Kind::Blt, {x, y, x + w, y + h}};
    // The key stands in for the pixels: copies of a QImage share it until one of them is modified,
    // so a recorded picture can be matched against the image it came from.
    op.imageKey = src.cacheKey();
    op.src = {sx, sy, sx + w, sy + h};
    m_ops.push_back(std::move(op));
}

void RecordingCanvas::StretchBlt(const Rect& dst, const QImage& src, const Rect& srcRect)
{
    if (src.isNull() || dst.isEmpty())
        return;
    Op op{Kind::Stretch, dst};
    op.imageKey = src.cacheKey();
    op.src = srcRect;
    m_ops.push_back(std::move(op));
}

void RecordingCanvas::SetClip(const Rect& r) { m_ops.push_back({Kind::Clip, r}); }
void RecordingCanvas::ClearClip() { m_ops.push_back({Kind::Unclip, {}}); }

int RecordingCanvas::Advance(const QString& text)
{
    // Counts UTF-16 units, so a character outside the basic plane is two cells wide.
    if (m_fixed)
        return m_fixed->first * static_cast<int>(text.size());
    return QFontMetrics(Font()).horizontalAdvance(text);
}

int RecordingCanvas::LineHeight()
{
    if (m_fixed)
        return m_fixed->second;
    return QFontMetrics(Font()).height();
}

int RecordingCanvas::AverageCharWidth()
{
    if (m_fixed)
        return m_fixed->first;
    return QFontMetrics(Font()).averageCharWidth();
}

std::vector<RecordingCanvas::Op> RecordingCanvas::texts() const
{
    // Returns copies in drawing order, which stay valid after clear().
    std::vector<Op> out;
    for (const Op& op : m_ops)
        if (op.kind == Kind::Text)
            out.push_back(op);
    return out;
}

}  // namespace skin
