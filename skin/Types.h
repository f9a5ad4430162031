#pragma once
// Plain value types of the skinned controls: colours as 0x00BBGGRR, rectangles with exclusive right/bottom.
#include <QColor>
#include <QRect>

#include <cstdint>

namespace skin {

using COLORREF = std::uint32_t;

constexpr COLORREF Rgb(int r, int g, int b)
{
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetR(COLORREF c) { return static_cast<int>(c & 0xFF); }
constexpr int GetG(COLORREF c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int GetB(COLORREF c) { return static_cast<int>((c >> 16) & 0xFF); }

// The one conversion from a COLORREF to Qt (QColor(QRgb) would swap red and blue).
inline QColor ToQColor(COLORREF c) { return QColor(GetR(c), GetG(c), GetB(c)); }

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    int cx = 0;
    int cy = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// Like RECT: right and bottom are exclusive.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool isEmpty() const { return right <= left || bottom <= top; }
    // Left and top inclusive, right and bottom exclusive.
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    Rect offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    QRect toQRect() const { return QRect(left, top, right - left, bottom - top); }
    static Rect fromQRect(const QRect& r) { return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A string-table id, kept apart from plain integers so that argument orders cannot be swapped silently.
struct StringId {
    int id = 0;
    explicit constexpr StringId(int v) : id(v) {}
};

}  // namespace skin
