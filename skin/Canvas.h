#pragma once
// A drawing surface with device-context semantics: the current font and text colour are state, text is placed
// by the top of its cell, rectangles have exclusive right and bottom edges, and shapes and pictures are drawn
// without antialiasing. PainterCanvas draws through QPainter; RecordingCanvas keeps a list of the calls
// (tests read texts and places from it).
#include <QFont>
#include <QImage>
#include <QPainter>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "skin/Types.h"

namespace skin {

class Canvas {
public:
    virtual ~Canvas() = default;

    // Selected font; without one, the canvas's default font is used.
    void SetFont(const QFont& f)
    {
        m_font = f;
        m_hasFont = true;
        FontChanged();
    }
    void ResetFont()
    {
        m_font = DefaultFont();
        m_hasFont = false;
        FontChanged();
    }
    const QFont& Font() const { return m_font; }
    bool HasFont() const { return m_hasFont; }
    void SetTextColor(COLORREF c) { m_textColor = c; }
    COLORREF TextColor() const { return m_textColor; }

    // Filled rectangle (FillRect).
    virtual void FillRect(const Rect& r, COLORREF c) = 0;
    // GDI Rectangle: 1-px pen inside the box, filled with the brush.
    virtual void Rectangle(const Rect& r, COLORREF pen, COLORREF brush) = 0;
    // GDI RoundRect with a corner ellipse of ew x eh.
    virtual void RoundRect(const Rect& r, int ew, int eh, COLORREF pen, COLORREF brush) = 0;
    // Text (UTF-8, else CP1252) with the top of its cell at y, transparent background, current colour and font.
    virtual void TextOut(int x, int y, std::string_view text) = 0;
    // Copies w x h of `src` from (sx, sy) to (x, y), unscaled.
    virtual void BitBlt(int x, int y, int w, int h, const QImage& src, int sx, int sy) = 0;
    // Copies the source rectangle into the target rectangle, nearest neighbour.
    virtual void StretchBlt(const Rect& dst, const QImage& src, const Rect& srcRect) = 0;
    // Clipping to one rectangle, and back to none.
    virtual void SetClip(const Rect& r) = 0;
    virtual void ClearClip() = 0;

    // Measuring in the current font.
    virtual int Advance(const QString& text) = 0;
    virtual int LineHeight() = 0;
    virtual int AverageCharWidth() = 0;

    Size TextExtent(std::string_view text);
    // With tab stops every 8 average character widths.
    Size TabbedTextExtent(std::string_view text);

protected:
    Canvas() : m_font(DefaultFont()) {}
    virtual void FontChanged() {}
    static QFont DefaultFont();

private:
    QFont m_font;
    bool m_hasFont = false;
    COLORREF m_textColor = 0;
};

// Selects `font` (null: keeps the current one) for its lifetime, then restores the previous selection,
// or no selection when there was none.
class ScopedCanvasFont {
public:
    ScopedCanvasFont(Canvas& dc, const QFont* font) : m_dc(dc), m_saved(dc.Font()), m_had(dc.HasFont())
    {
        if (font)
            dc.SetFont(*font);
    }
    ~ScopedCanvasFont()
    {
        if (m_had)
            m_dc.SetFont(m_saved);
        else
            m_dc.ResetFont();
    }
    ScopedCanvasFont(const ScopedCanvasFont&) = delete;
    ScopedCanvasFont& operator=(const ScopedCanvasFont&) = delete;

private:
    Canvas& m_dc;
    QFont m_saved;
    bool m_had;
};

class PainterCanvas : public Canvas {
public:
    explicit PainterCanvas(QPainter* painter);
    ~PainterCanvas() override;

    QPainter* painter() const { return m_p; }

    void FillRect(const Rect& r, COLORREF c) override;
    void Rectangle(const Rect& r, COLORREF pen, COLORREF brush) override;
    void RoundRect(const Rect& r, int ew, int eh, COLORREF pen, COLORREF brush) override;
    void TextOut(int x, int y, std::string_view text) override;
    void BitBlt(int x, int y, int w, int h, const QImage& src, int sx, int sy) override;
    void StretchBlt(const Rect& dst, const QImage& src, const Rect& srcRect) override;
    void SetClip(const Rect& r) override;
    void ClearClip() override;
    int Advance(const QString& text) override;
    int LineHeight() override;
    int AverageCharWidth() override;

private:
    QPainter* m_p;
};

// Keeps every call. Measures with the real font metrics, or with a fixed cell when given one
// (every character `charWidth` wide, every line `lineHeight` high).
class RecordingCanvas : public Canvas {
public:
    enum class Kind { Fill, Rectangle, RoundRect, Text, Blt, Stretch, Clip, Unclip };
    struct Op {
        Kind kind = Kind::Fill;
        Rect rect{};      // target rectangle (text: x, y and the measured extent)
        COLORREF c1 = 0;  // fill / pen / text colour
        COLORREF c2 = 0;  // brush
        std::string text{};
        QFont font{};
        qint64 imageKey = 0;
        Rect src{};
    };

    RecordingCanvas() = default;
    RecordingCanvas(int charWidth, int lineHeight) : m_fixed(std::make_pair(charWidth, lineHeight)) {}

    void FillRect(const Rect& r, COLORREF c) override;
    void Rectangle(const Rect& r, COLORREF pen, COLORREF brush) override;
    void RoundRect(const Rect& r, int ew, int eh, COLORREF pen, COLORREF brush) override;
    void TextOut(int x, int y, std::string_view text) override;
    void BitBlt(int x, int y, int w, int h, const QImage& src, int sx, int sy) override;
    void StretchBlt(const Rect& dst, const QImage& src, const Rect& srcRect) override;
    void SetClip(const Rect& r) override;
    void ClearClip() override;
    int Advance(const QString& text) override;
    int LineHeight() override;
    int AverageCharWidth() override;

    const std::vector<Op>& ops() const { return m_ops; }
    std::vector<Op> texts() const;
    void clear() { m_ops.clear(); }

private:
    std::optional<std::pair<int, int>> m_fixed;
    std::vector<Op> m_ops;
};

}  // namespace skin
