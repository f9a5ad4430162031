#include "tools/skinart/Pictograms.h"

#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <functional>
#include <map>

namespace skinart {
namespace {

// A pictogram drawn on the unit square: (0, 0) top-left, (1, 1) bottom-right.
struct Pen {
    QPainter& p;
    QRectF box;
    QColor ink;
    QColor soft;
    double width;

    QPointF at(double x, double y) const { return {box.left() + x * box.width(), box.top() + y * box.height()}; }
    QRectF rect(double x0, double y0, double x1, double y1) const { return QRectF(at(x0, y0), at(x1, y1)); }
    double len(double d) const { return d * box.width(); }

    void stroke(const QPainterPath& path, bool filled = false) const
    {
        QPen pen(ink, width);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(filled ? QBrush(soft) : QBrush(Qt::NoBrush));
        p.drawPath(path);
    }
    void fill(const QPainterPath& path) const
    {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPath(path);
    }
    void line(double x0, double y0, double x1, double y1) const
    {
        QPainterPath path;
        path.moveTo(at(x0, y0));
        path.lineTo(at(x1, y1));
        stroke(path);
    }
    QPainterPath poly(std::initializer_list<std::pair<double, double>> pts, bool close) const
    {
        QPainterPath path;
        bool first = true;
        for (auto [x, y] : pts) {
            if (first)
                path.moveTo(at(x, y));
            else
                path.lineTo(at(x, y));
            first = false;
        }
        if (close)
            path.closeSubpath();
        return path;
    }
    QPainterPath round(double x0, double y0, double x1, double y1, double r) const
    {
        QPainterPath path;
        path.addRoundedRect(rect(x0, y0, x1, y1), len(r), len(r));
        return path;
    }
    QPainterPath circle(double cx, double cy, double r) const
    {
        QPainterPath path;
        path.addEllipse(at(cx, cy), len(r), len(r));
        return path;
    }
    // An arc of the circle at (cx, cy), from `start` degrees through `span` (counter-clockwise, 0 = east).
    QPainterPath arc(double cx, double cy, double r, double start, double span) const
    {
        QPainterPath path;
        const QRectF rr(at(cx - r, cy - r), at(cx + r, cy + r));
        path.arcMoveTo(rr, start);
        path.arcTo(rr, start, span);
        return path;
    }
    // An arrow head at (x, y) pointing along (dx, dy).
    void head(double x, double y, double dx, double dy, double size) const
    {
        const double n = std::hypot(dx, dy);
        dx /= n;
        dy /= n;
        const double x0 = x - size * (dx - dy), y0 = y - size * (dy + dx);
        const double x1 = x - size * (dx + dy), y1 = y - size * (dy - dx);
        stroke(poly({{x0, y0}, {x, y}, {x1, y1}}, false));
    }
};

void Disc(const Pen& g) { g.stroke(g.circle(0.5, 0.5, 0.4), true); }

void Star(const Pen& g, double cx, double cy, double r, bool filled)
{
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const double a = -M_PI / 2 + i * M_PI / 5;
        const double rr = i % 2 ? r * 0.45 : r;
        const QPointF pt = g.at(cx + std::cos(a) * rr, cy + std::sin(a) * rr);
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    path.closeSubpath();
    g.stroke(path, filled);
}

void Feed(const Pen& g, double scale, double dx, double dy)
{
    auto X = [&](double x) { return dx + x * scale; };
    auto Y = [&](double y) { return dy + y * scale; };
    g.fill(g.circle(X(0.24), Y(0.76), 0.09 * scale));
    g.stroke(g.arc(X(0.2), Y(0.8), 0.34 * scale, 0, 90));
    g.stroke(g.arc(X(0.2), Y(0.8), 0.6 * scale, 0, 90));
}

void Folder(const Pen& g)
{
    g.stroke(g.poly({{0.1, 0.8}, {0.1, 0.2}, {0.38, 0.2}, {0.46, 0.3}, {0.9, 0.3}, {0.9, 0.8}}, true), true);
    g.line(0.1, 0.4, 0.9, 0.4);
}

using Drawer = std::function<void(const Pen&)>;

const std::map<QString, Drawer>& Drawers()
{
    static const std::map<QString, Drawer> table = {
        // ---- tabs ----
        {"dvd",
         [](const Pen& g) {
             Disc(g);
             g.fill(g.poly({{0.4, 0.32}, {0.68, 0.5}, {0.4, 0.68}}, true));
         }},
        {"film",
         [](const Pen& g) {
             g.stroke(g.round(0.1, 0.18, 0.9, 0.82, 0.06));
             for (double x : {0.22, 0.41, 0.59, 0.78}) {
                 g.fill(g.round(x - 0.045, 0.24, x + 0.045, 0.32, 0.01));
                 g.fill(g.round(x - 0.045, 0.68, x + 0.045, 0.76, 0.01));
             }
             g.stroke(g.round(0.24, 0.4, 0.76, 0.6, 0.02), true);
         }},
        {"cd",
         [](const Pen& g) {
             Disc(g);
             g.stroke(g.circle(0.5, 0.5, 0.1));
             g.stroke(g.arc(0.5, 0.5, 0.26, 100, 70));
             g.stroke(g.arc(0.5, 0.5, 0.26, 280, 70));
         }},
        {"note",
         [](const Pen& g) {
             QPainterPath h1, h2;
             h1.addEllipse(g.at(0.31, 0.74), g.len(0.13), g.len(0.1));
             h2.addEllipse(g.at(0.71, 0.66), g.len(0.13), g.len(0.1));
             g.fill(h1);
             g.fill(h2);
             g.line(0.43, 0.72, 0.43, 0.24);
             g.line(0.83, 0.64, 0.83, 0.16);
             g.fill(g.poly({{0.43, 0.24}, {0.83, 0.16}, {0.83, 0.27}, {0.43, 0.35}}, true));
         }},
        {"picture",
         [](const Pen& g) {
             g.stroke(g.round(0.1, 0.2, 0.9, 0.8, 0.05), true);
             g.fill(g.poly({{0.16, 0.74}, {0.4, 0.44}, {0.56, 0.62}, {0.66, 0.52}, {0.84, 0.74}}, true));
             g.fill(g.circle(0.68, 0.36, 0.07));
         }},
        {"feed",
         [](const Pen& g) {
             g.stroke(g.round(0.1, 0.1, 0.9, 0.9, 0.16), true);
             Feed(g, 0.72, 0.16, 0.12);
         }},
        {"savecard",  // a floppy: the save sign
         [](const Pen& g) {
             g.stroke(g.poly({{0.14, 0.14}, {0.74, 0.14}, {0.86, 0.26}, {0.86, 0.86}, {0.14, 0.86}}, true), true);
             g.stroke(g.poly({{0.3, 0.14}, {0.3, 0.36}, {0.66, 0.36}, {0.66, 0.14}}, false));
             g.fill(g.round(0.54, 0.19, 0.6, 0.31, 0.01));
             g.stroke(g.round(0.27, 0.54, 0.73, 0.86, 0.02));
         }},
        {"console",
         [](const Pen& g) {
             g.stroke(g.round(0.2, 0.1, 0.5, 0.9, 0.06), true);
             g.line(0.28, 0.26, 0.42, 0.26);
             g.stroke(g.round(0.62, 0.34, 0.82, 0.9, 0.08), true);
             g.fill(g.circle(0.72, 0.46, 0.045));
         }},
        {"globe",
         [](const Pen& g) {
             Disc(g);
             QPainterPath meridian;
             meridian.addEllipse(g.at(0.5, 0.5), g.len(0.17), g.len(0.4));
             g.stroke(meridian);
             g.line(0.1, 0.5, 0.9, 0.5);
             g.line(0.18, 0.3, 0.82, 0.3);
             g.line(0.18, 0.7, 0.82, 0.7);
         }},
        // ---- commands ----
        {"copy",
         [](const Pen& g) {
             g.line(0.12, 0.5, 0.86, 0.5);
             g.head(0.88, 0.5, 1, 0, 0.24);
         }},
        {"gear",
         [](const Pen& g) {
             QPainterPath cog;
             const int teeth = 8;
             for (int i = 0; i < teeth * 2; ++i) {
                 const double a0 = (i - 0.5) * M_PI / teeth, a1 = (i + 0.5) * M_PI / teeth;
                 const double r = i % 2 ? 0.3 : 0.42;
                 const QPointF p0 = g.at(0.5 + std::cos(a0) * r, 0.5 + std::sin(a0) * r);
                 const QPointF p1 = g.at(0.5 + std::cos(a1) * r, 0.5 + std::sin(a1) * r);
                 if (i == 0)
                     cog.moveTo(p0);
                 else
                     cog.lineTo(p0);
                 cog.lineTo(p1);
             }
             cog.closeSubpath();
             g.stroke(cog, true);
             g.stroke(g.circle(0.5, 0.5, 0.12));
         }},
        {"folder", Folder},
        {"plus",
         [](const Pen& g) {
             g.line(0.5, 0.15, 0.5, 0.85);
             g.line(0.15, 0.5, 0.85, 0.5);
         }},
        {"minus",
         [](const Pen& g) {
             g.stroke(g.circle(0.5, 0.5, 0.38), true);
             g.line(0.3, 0.5, 0.7, 0.5);
         }},
        {"trash",
         [](const Pen& g) {
             g.line(0.14, 0.24, 0.86, 0.24);
             g.stroke(g.poly({{0.38, 0.24}, {0.4, 0.12}, {0.6, 0.12}, {0.62, 0.24}}, false));
             g.stroke(g.poly({{0.22, 0.24}, {0.28, 0.88}, {0.72, 0.88}, {0.78, 0.24}}, false), true);
             g.line(0.42, 0.38, 0.43, 0.76);
             g.line(0.58, 0.38, 0.57, 0.76);
         }},
        {"pencil",
         [](const Pen& g) {
             g.stroke(g.poly({{0.16, 0.84}, {0.2, 0.64}, {0.66, 0.18}, {0.82, 0.34}, {0.36, 0.8}}, true), true);
             g.line(0.58, 0.26, 0.74, 0.42);
             g.line(0.16, 0.84, 0.84, 0.84);
         }},
        {"sdcard",
         [](const Pen& g) {
             g.stroke(g.poly({{0.26, 0.1}, {0.8, 0.1}, {0.8, 0.9}, {0.2, 0.9}, {0.2, 0.26}, {0.26, 0.2}}, true),
                      true);
             for (double x : {0.36, 0.5, 0.64})
                 g.line(x, 0.2, x, 0.34);
             g.line(0.34, 0.62, 0.66, 0.62);
         }},
        {"monitor",
         [](const Pen& g) {
             g.stroke(g.round(0.1, 0.16, 0.9, 0.68, 0.05), true);
             g.line(0.5, 0.68, 0.5, 0.84);
             g.line(0.3, 0.86, 0.7, 0.86);
         }},
        {"refresh",
         [](const Pen& g) {
             g.stroke(g.arc(0.5, 0.52, 0.32, 60, 290));
             g.head(0.66, 0.24, 0.9, 0.45, 0.17);
         }},
        {"selectall",
         [](const Pen& g) {
             g.stroke(g.round(0.3, 0.1, 0.9, 0.7, 0.06));
             g.stroke(g.round(0.1, 0.3, 0.7, 0.9, 0.06), true);
             g.stroke(g.poly({{0.22, 0.6}, {0.36, 0.74}, {0.6, 0.46}}, false));
         }},
        {"star", [](const Pen& g) { Star(g, 0.5, 0.54, 0.42, true); }},
        {"back",
         [](const Pen& g) {
             g.line(0.86, 0.5, 0.14, 0.5);
             g.head(0.12, 0.5, -1, 0, 0.26);
         }},
        {"upload",
         [](const Pen& g) {
             g.line(0.5, 0.66, 0.5, 0.12);
             g.head(0.5, 0.1, 0, -1, 0.24);
             g.stroke(g.poly({{0.14, 0.62}, {0.14, 0.88}, {0.86, 0.88}, {0.86, 0.62}}, false));
         }},
        {"download",
         [](const Pen& g) {
             g.line(0.5, 0.1, 0.5, 0.64);
             g.head(0.5, 0.66, 0, 1, 0.24);
             g.stroke(g.poly({{0.14, 0.62}, {0.14, 0.88}, {0.86, 0.88}, {0.86, 0.62}}, false));
         }},
        {"play",
         [](const Pen& g) {
             g.stroke(g.circle(0.5, 0.5, 0.4), true);
             g.fill(g.poly({{0.42, 0.32}, {0.68, 0.5}, {0.42, 0.68}}, true));
         }},
        {"addfeed",
         [](const Pen& g) {
             Feed(g, 0.8, 0.0, 0.2);
             g.line(0.74, 0.1, 0.74, 0.46);
             g.line(0.56, 0.28, 0.92, 0.28);
         }},
        {"list",
         [](const Pen& g) {
             for (double y : {0.24, 0.5, 0.76}) {
                 g.fill(g.circle(0.16, y, 0.06));
                 g.line(0.32, y, 0.88, y);
             }
         }},
        {"batch",
         [](const Pen& g) {
             g.stroke(g.round(0.3, 0.1, 0.9, 0.5, 0.05));
             g.stroke(g.round(0.2, 0.3, 0.8, 0.7, 0.05), true);
             g.stroke(g.round(0.1, 0.5, 0.7, 0.9, 0.05), true);
         }},
        {"viewmode",  // rows with a picture and two lines: the picture layout and the compact one
         [](const Pen& g) {
             for (double y : {0.12, 0.56}) {
                 g.stroke(g.round(0.1, y, 0.38, y + 0.32, 0.04), true);
                 g.line(0.5, y + 0.08, 0.9, y + 0.08);
                 g.line(0.5, y + 0.24, 0.78, y + 0.24);
             }
         }},
        {"uplevel",
         [](const Pen& g) {
             g.stroke(g.poly({{0.86, 0.84}, {0.4, 0.84}, {0.4, 0.16}}, false));
             g.head(0.4, 0.14, 0, -1, 0.24);
         }},
        {"sliders",
         [](const Pen& g) {
             const double knobs[3] = {0.66, 0.32, 0.55};
             for (int i = 0; i < 3; ++i) {
                 const double y = 0.2 + i * 0.3;
                 g.line(0.1, y, 0.9, y);
                 g.stroke(g.circle(knobs[i], y, 0.09), true);
             }
         }},
    };
    return table;
}

}  // namespace

const QStringList& PictogramNames()
{
    static const QStringList names = [] {
        QStringList out;
        for (const auto& [name, draw] : Drawers())
            out << name;
        return out;
    }();
    return names;
}

bool DrawPictogram(QPainter& p, const QString& name, const QRectF& box, const QColor& ink, const QColor& soft)
{
    const auto& table = Drawers();
    auto it = table.find(name);
    if (it == table.end())
        return false;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const Pen g{p, box, ink, soft, std::max(1.3, box.width() / 12.0)};
    it->second(g);
    p.restore();
    return true;
}

}  // namespace skinart
