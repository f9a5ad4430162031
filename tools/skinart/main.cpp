// Draws the program's skin art from the table res/skin_art.txt.
//
//   zv_skinart <table> <out-dir> <qrd-dir>
//
// Writes <out-dir>/bmp/<id>.png for every id of the table, <out-dir>/icon/546_<16|32|48>.png,
// <out-dir>/skinart.qrc listing them, and <qrd-dir>/Dialog Graphic.bmp (24-bit, pure blue where the window
// is cut away). Pictures are drawn opaque; only the window skin uses a colour key.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QTextStream>

#include <cmath>
#include <cstdio>

#include "tools/skinart/Pictograms.h"

namespace {

// One look: light surfaces, soft rounded shapes, one blue accent.
const QColor kSurface(0xEE, 0xF0, 0xF3);  // window and panel background
const QColor kFaceTop(0xFF, 0xFF, 0xFF);
const QColor kFaceBottom(0xE9, 0xEC, 0xF0);
const QColor kBorder(0xB8, 0xBF, 0xC9);
const QColor kText(0x2B, 0x30, 0x38);
const QColor kAccent(0x2F, 0x6F, 0xDE);
const QColor kAccentDark(0x24, 0x58, 0xB5);
const QColor kAccentLight(0xE3, 0xEC, 0xFC);
const QColor kDisabledFace(0xE8, 0xEA, 0xED);
const QColor kDisabledText(0xA9, 0xAF, 0xB8);
const QColor kKey(0, 0, 255);  // the window skin's cut-away colour

enum State { Normal = 0, Over = 1, Down = 2, Disabled = 3 };

struct Row {
    QString kind;
    int w = 0;
    int h = 0;
    QList<int> ids;  // -1: state left out
    QString label;
    QString icon;           // icon=<pictogram>
    bool iconLeft = false;  // place=left: the pictogram at the left end, the rest left for a caption
    int labelPx = 0;        // fit=<group>: the label's size, shared by the group's faces (0: its own fit)
};

QFont LabelFont(int px, bool bold = true)
{
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(px);
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// Fits the label into the width by shrinking the font.
QFont FitFont(const QString& text, int maxW, int maxPx)
{
    for (int px = maxPx; px > 6; --px) {
        QFont f = LabelFont(px);
        if (QFontMetrics(f).horizontalAdvance(text) <= maxW)
            return f;
    }
    return LabelFont(6);
}

// The largest size up to `maxPx` at which the label fits the width.
int FitPx(const QString& text, int maxW, int maxPx)
{
    for (int px = maxPx; px > 6; --px)
        if (QFontMetrics(LabelFont(px)).horizontalAdvance(text) <= maxW)
            return px;
    return 6;
}

QImage NewImage(int w, int h, const QColor& fill = kSurface)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(fill);
    return img;
}

void BeginSmooth(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
}

QRectF Inset(const QImage& img, double d) { return QRectF(d, d, img.width() - 2 * d, img.height() - 2 * d); }

double Radius(int w, int h, double max = 6.0) { return std::min({max, w / 2.0 - 0.5, h / 2.0 - 0.5}); }

// A rounded push face with the state's colours; returns the label colour. `margin` columns at each side stay
// the surface colour, so faces placed side by side never touch.
QColor Face(QPainter& p, const QImage& img, State s, double radius, double margin = 0)
{
    QRectF r = Inset(img, 0.5).adjusted(margin, 0, -margin, 0);
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    QLinearGradient g(0, 0, 0, img.height());
    QColor border = kBorder, label = kText;
    switch (s) {
    case Normal:
        g.setColorAt(0, kFaceTop);
        g.setColorAt(1, kFaceBottom);
        break;
    case Over:
        g.setColorAt(0, QColor(0xF5, 0xF9, 0xFF));
        g.setColorAt(1, kAccentLight);
        border = kAccent;
        label = kAccentDark;
        break;
    case Down:
        g.setColorAt(0, kAccentDark);
        g.setColorAt(1, kAccent);
        border = kAccentDark;
        label = Qt::white;
        break;
    case Disabled:
        g.setColorAt(0, kDisabledFace);
        g.setColorAt(1, kDisabledFace);
        border = QColor(0xD3, 0xD7, 0xDD);
        label = kDisabledText;
        break;
    }
    p.fillPath(path, g);
    p.setPen(QPen(border, 1));
    p.drawPath(path);
    return label;
}

void Label(QPainter& p, const QImage& img, const QString& text, const QColor& c, int maxPx, QPointF shift = {})
{
    if (text.isEmpty())
        return;
    p.setFont(FitFont(text, img.width() - 8, maxPx));
    p.setPen(c);
    p.drawText(QRectF(0, 0, img.width(), img.height()).translated(shift), Qt::AlignCenter, text);
}

// The soft fill of a pictogram's shapes in each state.
QColor SoftFill(State s)
{
    switch (s) {
    case Down:
        return QColor(255, 255, 255, 70);
    case Over:
        return QColor(0xC9, 0xDA, 0xF8);
    case Disabled:
        return kDisabledFace;
    default:
        return kAccentLight;
    }
}

// The pictogram's ink: the accent on light faces, the label colour when pressed or disabled.
QColor IconInk(State s, const QColor& label) { return (s == Normal || s == Over) ? kAccent : label; }

void Icon(QPainter& p, const Row& row, State s, const QRectF& box, const QColor& label)
{
    if (!skinart::DrawPictogram(p, row.icon, box, IconInk(s, label), SoftFill(s)))
        std::fprintf(stderr, "skinart: unknown pictogram %s\n", qPrintable(row.icon));
}

// A push face: its label centred; with a pictogram, the pictogram above the label (or alone, centred, or at
// the left end for a face whose caption the program draws).
QImage DrawButton(const Row& row, State s)
{
    QImage img = NewImage(row.w, row.h);
    QPainter p(&img);
    BeginSmooth(p);
    QColor c = Face(p, img, s, Radius(row.w, row.h), 1);
    const QPointF shift = s == Down ? QPointF(0, 1) : QPointF();
    if (row.icon.isEmpty()) {
        Label(p, img, row.label, c, row.labelPx > 0 ? row.labelPx : std::min(13, row.h - 4), shift);
        return img;
    }
    if (row.iconLeft) {
        const double side = row.h - 10;
        Icon(p, row, s, QRectF(7, (row.h - side) / 2.0, side, side).translated(shift), c);
    } else if (row.label.isEmpty()) {
        const double side = std::min(row.w, row.h) - 10;
        Icon(p, row, s, QRectF((row.w - side) / 2.0, (row.h - side) / 2.0, side, side).translated(shift), c);
    } else {
        const double side = std::round(row.h * 0.42);
        Icon(p, row, s, QRectF((row.w - side) / 2.0, 3, side, side).translated(shift), c);
        p.setFont(FitFont(row.label, row.w - 8, 11));
        p.setPen(c);
        p.drawText(QRectF(0, 3 + side, row.w, row.h - 4 - side).translated(shift), Qt::AlignCenter, row.label);
    }
    return img;
}

// The strip behind the tabs: a light gradient over a two-pixel accent line. The tabs carry it too, so the strip
// runs unbroken from the first tab to the window's right edge.
void HeaderStrip(QPainter& p, int w, int h)
{
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, QColor(0xF8, 0xF9, 0xFB));
    g.setColorAt(1, QColor(0xE6, 0xE9, 0xEE));
    p.fillRect(QRect(0, 0, w, h), g);
    p.fillRect(QRect(0, h - 2, w, 2), kAccent);
}

QImage DrawTab(const Row& row, State s)
{
    QImage img = NewImage(row.w, row.h);
    QPainter p(&img);
    HeaderStrip(p, row.w, row.h);
    BeginSmooth(p);
    QRectF r(3.5, 6.5, row.w - 7, row.h - 9);
    QPainterPath path;
    path.addRoundedRect(r, 8, 8);
    QColor fill = s == Down ? kAccent : (s == Over ? kAccentLight : QColor(0xFA, 0xFB, 0xFC));
    QColor edge = s == Down ? kAccentDark : (s == Over ? kAccent : kBorder);
    QColor text = s == Down ? Qt::white : (s == Over ? kAccentDark : kText);
    if (s == Disabled) {
        fill = kDisabledFace;
        edge = QColor(0xD3, 0xD7, 0xDD);
        text = kDisabledText;
    }
    p.fillPath(path, fill);
    p.setPen(QPen(edge, 1));
    p.drawPath(path);
    const double side = 24;
    Icon(p, row, s, QRectF((row.w - side) / 2.0, 10, side, side), text);
    p.setFont(FitFont(row.label, row.w - 12, 11));
    p.setPen(text);
    p.drawText(QRectF(0, 36, row.w, 18), Qt::AlignHCenter | Qt::AlignVCenter, row.label);
    return img;
}

// A switch: a small rounded slot; "down" (also the forced on state) is filled with the accent.
QImage DrawToggle(const Row& row, State s)
{
    QImage img = NewImage(row.w, row.h);
    QPainter p(&img);
    BeginSmooth(p);
    QRectF r = Inset(img, 0.5);
    double rad = std::min(r.width(), r.height()) / 2.0;
    QColor fill = s == Down ? kAccent : (s == Over ? kAccentLight : Qt::white);
    QColor edge = s == Down ? kAccentDark : (s == Over ? kAccent : kBorder);
    if (s == Disabled) {
        fill = kDisabledFace;
        edge = QColor(0xD3, 0xD7, 0xDD);
    }
    p.setPen(QPen(edge, 1));
    p.setBrush(fill);
    p.drawRoundedRect(r, rad, rad);
    if (s == Down) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        double d = std::min(r.width(), r.height()) * 0.35;
        p.drawEllipse(r.center(), d / 2, d / 2);
    }
    return img;
}

QImage DrawCheck(const Row& row, State s, bool on)
{
    QImage img = NewImage(row.w, row.h);
    QPainter p(&img);
    BeginSmooth(p);
    int side = std::min(row.h, row.w) - 4;
    QRectF box((row.w - side) / 2.0 + 0.5, (row.h - side) / 2.0 + 0.5, side - 1, side - 1);
    QColor fill = on ? kAccent : Qt::white;
    QColor edge = on ? kAccentDark : (s == Over ? kAccent : kBorder);
    if (s == Over && !on)
        fill = kAccentLight;
    if (s == Over && on)
        fill = QColor(0x4A, 0x85, 0xE8);
    if (s == Disabled) {
        fill = kDisabledFace;
        edge = QColor(0xD3, 0xD7, 0xDD);
    }
    p.setPen(QPen(edge, 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, 3, 3);
    if (on) {
        QPen pen(s == Disabled ? kDisabledText : Qt::white, std::max(1.5, side / 8.0));
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        QPainterPath tick;
        tick.moveTo(box.left() + side * 0.25, box.top() + side * 0.52);
        tick.lineTo(box.left() + side * 0.43, box.top() + side * 0.70);
        tick.lineTo(box.left() + side * 0.75, box.top() + side * 0.32);
        p.drawPath(tick);
    }
    return img;
}

// A chevron or symbol centred in the rectangle.
void Symbol(QPainter& p, const QString& name, const QRectF& r, const QColor& c)
{
    QPen pen(c, std::max(1.5, std::min(r.width(), r.height()) / 8.0));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPointF m = r.center();
    double a = std::min(r.width(), r.height()) * 0.22;
    QPainterPath path;
    auto chevron = [&](double dx, double dy) {
        // points toward (dx, dy)
        QPointF tip = m + QPointF(dx * a * 0.6, dy * a * 0.6);
        QPointF side1 = tip - QPointF(dx * a * 1.2, dy * a * 1.2) + QPointF(dy * a * 1.2, dx * a * 1.2);
        QPointF side2 = tip - QPointF(dx * a * 1.2, dy * a * 1.2) - QPointF(dy * a * 1.2, dx * a * 1.2);
        path.moveTo(side1);
        path.lineTo(tip);
        path.lineTo(side2);
    };
    if (name == "up" || name == "spin-up")
        chevron(0, -1);
    else if (name == "down" || name == "spin-down")
        chevron(0, 1);
    else if (name == "left")
        chevron(-1, 0);
    else if (name == "right")
        chevron(1, 0);
    else if (name == "close") {
        path.moveTo(m + QPointF(-a, -a));
        path.lineTo(m + QPointF(a, a));
        path.moveTo(m + QPointF(a, -a));
        path.lineTo(m + QPointF(-a, a));
    } else if (name == "min" || name == "minus" || name == "dash") {
        path.moveTo(m + QPointF(-a, name == "min" ? a * 0.8 : 0));
        path.lineTo(m + QPointF(a, name == "min" ? a * 0.8 : 0));
    } else if (name == "plus") {
        path.moveTo(m + QPointF(-a, 0));
        path.lineTo(m + QPointF(a, 0));
        path.moveTo(m + QPointF(0, -a));
        path.lineTo(m + QPointF(0, a));
    } else if (name == "max") {
        path.addRect(QRectF(m.x() - a, m.y() - a, 2 * a, 2 * a));
    } else if (name == "restore") {
        path.addRect(QRectF(m.x() - a, m.y() - a * 0.4, 1.4 * a, 1.4 * a));
        path.moveTo(m + QPointF(-a * 0.4, -a * 0.4));
        path.lineTo(m + QPointF(-a * 0.4, -a));
        path.lineTo(m + QPointF(a, -a));
        path.lineTo(m + QPointF(a, a * 0.4));
        path.lineTo(m + QPointF(a * 0.4, a * 0.4));
    } else if (name == "centre") {
        p.setBrush(c);
        path.addEllipse(m, a * 0.55, a * 0.55);
    } else if (name == "view") {
        for (int i = -1; i <= 1; ++i) {
            path.moveTo(m + QPointF(-a, i * a * 0.8));
            path.lineTo(m + QPointF(a, i * a * 0.8));
        }
    } else if (name == "uplevel") {
        path.moveTo(m + QPointF(a, a));
        path.lineTo(m + QPointF(-a * 0.3, a));
        path.lineTo(m + QPointF(-a * 0.3, -a));
        path.moveTo(m + QPointF(-a, -a * 0.3));
        path.lineTo(m + QPointF(-a * 0.3, -a));
        path.lineTo(m + QPointF(a * 0.4, -a * 0.3));
    } else if (name == "copy") {
        path.moveTo(m + QPointF(-a * 1.4, 0));
        path.lineTo(m + QPointF(a * 1.4, 0));
        path.moveTo(m + QPointF(a * 0.5, -a * 0.9));
        path.lineTo(m + QPointF(a * 1.4, 0));
        path.lineTo(m + QPointF(a * 0.5, a * 0.9));
    } else if (name == "folder") {
        path.moveTo(m + QPointF(-a * 1.2, a * 0.9));
        path.lineTo(m + QPointF(-a * 1.2, -a * 0.9));
        path.lineTo(m + QPointF(-a * 0.3, -a * 0.9));
        path.lineTo(m + QPointF(0, -a * 0.5));
        path.lineTo(m + QPointF(a * 1.2, -a * 0.5));
        path.lineTo(m + QPointF(a * 1.2, a * 0.9));
        path.closeSubpath();
    }
    p.drawPath(path);
}

QImage DrawGlyph(const Row& row, State s, const QString& name)
{
    QImage img = NewImage(row.w, row.h);
    QPainter p(&img);
    BeginSmooth(p);
    QColor c = Face(p, img, s, Radius(row.w, row.h, 5));
    if (name == "close" && s == Down) {
        // The close button turns red when pressed.
        QPainterPath path;
        path.addRoundedRect(Inset(img, 0.5), Radius(row.w, row.h, 5), Radius(row.w, row.h, 5));
        p.fillPath(path, QColor(0xD9, 0x3A, 0x3A));
        c = Qt::white;
    }
    const QRectF area = QRectF(0, 0, row.w, row.h).translated(0, s == Down ? 1 : 0);
    if (row.icon.isEmpty()) {
        Symbol(p, name, area, c);
    } else {
        const double side = std::min(row.w, row.h) - 10;
        Icon(p, row, s, QRectF(area.center().x() - side / 2, area.center().y() - side / 2, side, side), c);
    }
    return img;
}

// Scroll arrows: flat squares on the grey track with a chevron.
QImage DrawArrow(const Row& row, State s, const QString& dir)
{
    QColor bg = s == Down ? kAccent : (s == Over ? kAccentLight : QColor(0xE4, 0xE7, 0xEB));
    QImage img = NewImage(row.w, row.h, QColor(0xB2, 0xB2, 0xB2));
    QPainter p(&img);
    BeginSmooth(p);
    p.setPen(QPen(s == Normal ? QColor(0xA5, 0xAC, 0xB6) : kAccentDark, 1));
    p.setBrush(bg);
    p.drawRoundedRect(Inset(img, 0.5), 3, 3);
    Symbol(p, dir, QRectF(0, 0, row.w, row.h), s == Down ? Qt::white : (s == Over ? kAccentDark : kText));
    return img;
}

QColor ThumbColour(State s)
{
    return s == Down ? kAccent : (s == Over ? QColor(0x6D, 0x9B, 0xEB) : QColor(0x8C, 0x95, 0xA3));
}

// The list thumb: top cap, middle and bottom cap stack into one rounded bar on the grey track.
QImage DrawThumbPiece(const Row& row, State s, int piece)
{
    QImage img = NewImage(row.w, row.h, QColor(0xB2, 0xB2, 0xB2));
    QPainter p(&img);
    BeginSmooth(p);
    QColor c = ThumbColour(s);
    double x0 = 2.5, x1 = row.w - 2.5;
    QPainterPath path;
    if (piece == 0)
        path.addRoundedRect(QRectF(x0, 1, x1 - x0, row.h + 8), 5, 5);
    else if (piece == 2)
        path.addRoundedRect(QRectF(x0, -8, x1 - x0, row.h + 7), 5, 5);
    else
        path.addRect(QRectF(x0, 0, x1 - x0, row.h));
    p.fillPath(path, c);
    if (piece == 1) {
        p.setPen(QPen(QColor(255, 255, 255, 150), 1));
        for (int i = 0; i < 3; ++i)
            p.drawLine(QPointF(x0 + 3, 1.5 + i * 2.5), QPointF(x1 - 3, 1.5 + i * 2.5));
    }
    return img;
}

// The slider knob, drawn over the slider's groove margins (0xE5E5E5).
QImage DrawSliderThumb(const Row& row, State s)
{
    QImage img = NewImage(row.w, row.h, QColor(0xE5, 0xE5, 0xE5));
    QPainter p(&img);
    BeginSmooth(p);
    QRectF r(1.5, 1.5, row.w - 3, row.h - 3);
    p.setPen(QPen(s == Normal ? kAccentDark : kAccentDark.darker(115), 1));
    p.setBrush(s == Down ? kAccentDark : (s == Over ? QColor(0x4A, 0x85, 0xE8) : kAccent));
    p.drawRoundedRect(r, 5, 5);
    p.setPen(QPen(QColor(255, 255, 255, 170), 1));
    for (int i = -1; i <= 1; ++i)
        p.drawLine(QPointF(row.w / 2.0 + i * 3, 6), QPointF(row.w / 2.0 + i * 3, row.h - 6));
    return img;
}

QImage DrawSliderArrow(const Row& row, State s, const QString& dir)
{
    QImage img = NewImage(row.w, row.h, QColor(0xE5, 0xE5, 0xE5));
    QPainter p(&img);
    BeginSmooth(p);
    p.setPen(Qt::NoPen);
    p.setBrush(s == Down ? kAccent : (s == Over ? kAccentLight : QColor(0xE5, 0xE5, 0xE5)));
    p.drawEllipse(QRectF(0.5, 2.5, row.w - 1, row.w - 1).translated(0, (row.h - row.w) / 2.0 - 2));
    Symbol(p, dir, QRectF(0, 0, row.w, row.h), s == Down ? Qt::white : kAccentDark);
    return img;
}

// The face of the message box and the text-entry dialog: a light panel under an accent band. The options
// dialog's face ("panel-grey") has a grey field reaching further down, the colour of its controls.
// `box`: the message box's panel, whose text field reaches down to just above its row of buttons (the about
// box's picture button stands inside the field).
// `titled`: the program writes a title under the band, so the light field starts below it.
QImage DrawPanel(const Row& row, bool grey = false, bool box = false, bool titled = false)
{
    QImage img = NewImage(row.w, row.h);
    QPainter p(&img);
    BeginSmooth(p);
    QLinearGradient band(0, 0, 0, 34);
    band.setColorAt(0, QColor(0x3A, 0x7B, 0xE6));
    band.setColorAt(1, kAccent);
    p.fillRect(QRect(0, 0, row.w, 34), band);
    p.fillRect(QRect(0, 34, row.w, 1), kAccentDark);
    p.setPen(Qt::white);
    p.setFont(LabelFont(14));
    p.drawText(QRect(14, 0, row.w - 28, 34), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("zelvora"));
    // Soft light field for the text.
    QPainterPath field;
    const double top = titled ? 62.5 : 44.5;
    field.addRoundedRect(QRectF(grey ? 6.5 : 12.5, top, row.w - (grey ? 13 : 25),
                                row.h - (top - 44.5) -
                                    (grey  ? 56
                                     : box ? 88
                                           : 100)),
                         8, 8);
    p.fillPath(field, grey ? QColor(0xE5, 0xE5, 0xE5) : QColor(0xF8, 0xF9, 0xFB));
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(0x9A, 0xA3, 0xB0));
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, row.w - 1, row.h - 1);
    return img;
}

// The console screen behind the video preview: a light card with a dark set whose screen holds the widest
// picture shape the preview draws (105 x 59 from (29, 13) on a 163 x 85 face).
QImage DrawScreenArt(const Row& row)
{
    QImage img = NewImage(row.w, row.h);
    QPainter p(&img);
    BeginSmooth(p);
    QPainterPath card;
    card.addRoundedRect(Inset(img, 0.5), 6, 6);
    QLinearGradient g(0, 0, 0, row.h);
    g.setColorAt(0, kFaceTop);
    g.setColorAt(1, kFaceBottom);
    p.fillPath(card, g);
    p.setPen(QPen(kBorder, 1));
    p.drawPath(card);
    const double cx = row.w / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4A, 0x50, 0x5A));
    p.drawRoundedRect(QRectF(cx - 58, 8, 116, 69), 4, 4);
    p.drawRoundedRect(QRectF(cx - 16, 78, 32, 3), 1.5, 1.5);
    p.setBrush(QColor(0x9A, 0xA0, 0xA8));
    p.drawRect(QRectF(cx - 52.5, 13, 105, 59));
    return img;
}

QImage DrawPicture(const Row& row, State s)
{
    QImage img = NewImage(row.w, row.h);
    QPainter p(&img);
    BeginSmooth(p);
    QPainterPath path;
    path.addRoundedRect(Inset(img, 0.5), 10, 10);
    QLinearGradient g(0, 0, row.w, row.h);
    g.setColorAt(0, s == Over ? QColor(0x4A, 0x88, 0xEE) : kAccent);
    g.setColorAt(1, s == Over ? kAccent : kAccentDark);
    p.fillPath(path, g);
    p.setPen(Qt::white);
    p.setFont(LabelFont(std::min(22, row.h - 10)));
    p.drawText(QRectF(0, 0, row.w, row.h), Qt::AlignCenter, QStringLiteral("zelvora"));
    return img;
}

// Backdrop of a list's picture cell while the row has no picture: a light card with the list's sign.
QImage DrawBackdrop(const Row& row, const QString& sign)
{
    QImage img = NewImage(row.w, row.h);
    QPainter p(&img);
    BeginSmooth(p);
    QPainterPath card;
    card.addRoundedRect(Inset(img, 0.5), std::min(8, row.h / 5), std::min(8, row.h / 5));
    QLinearGradient g(0, 0, 0, row.h);
    g.setColorAt(0, kFaceTop);
    g.setColorAt(1, kFaceBottom);
    p.fillPath(card, g);
    p.setPen(QPen(kBorder, 1));
    p.drawPath(card);
    const double s = std::min(row.w, row.h) * 0.5;
    const QRectF r((row.w - s) / 2.0, (row.h - s) / 2.0, s, s);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccentLight);
    p.drawEllipse(r.adjusted(-s * 0.12, -s * 0.12, s * 0.12, s * 0.12));
    p.setBrush(kAccent);
    if (sign == "video") {
        p.drawRoundedRect(QRectF(r.left(), r.top() + s * 0.25, s * 0.62, s * 0.5), s * 0.08, s * 0.08);
        QPolygonF lens{{r.left() + s * 0.68, r.center().y()},
                       {r.right(), r.top() + s * 0.25},
                       {r.right(), r.bottom() - s * 0.25}};
        p.drawPolygon(lens);
    } else if (sign == "music") {
        p.drawEllipse(QRectF(r.left() + s * 0.1, r.bottom() - s * 0.32, s * 0.36, s * 0.28));
        p.drawRect(QRectF(r.left() + s * 0.4, r.top() + s * 0.08, s * 0.08, s * 0.74));
        p.drawRect(QRectF(r.left() + s * 0.4, r.top() + s * 0.08, s * 0.42, s * 0.12));
    } else if (sign == "picture") {
        p.setPen(QPen(kAccent, std::max(1.0, s * 0.07)));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(0, s * 0.12, 0, -s * 0.12), s * 0.06, s * 0.06);
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        QPolygonF hill{{r.left() + s * 0.08, r.bottom() - s * 0.18},
                       {r.left() + s * 0.4, r.top() + s * 0.42},
                       {r.left() + s * 0.62, r.bottom() - s * 0.34},
                       {r.left() + s * 0.74, r.top() + s * 0.52},
                       {r.right() - s * 0.08, r.bottom() - s * 0.18}};
        p.drawPolygon(hill);
        p.drawEllipse(QRectF(r.left() + s * 0.62, r.top() + s * 0.22, s * 0.16, s * 0.16));
    } else if (sign == "podcast") {  // a feed: a dot and two arcs
        p.drawEllipse(QRectF(r.left() + s * 0.1, r.bottom() - s * 0.3, s * 0.2, s * 0.2));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kAccent, std::max(1.5, s * 0.1), Qt::SolidLine, Qt::RoundCap));
        for (double k : {0.45, 0.75})
            p.drawArc(QRectF(r.left() + s * 0.2 - s * k, r.bottom() - s * 0.2 - s * k, 2 * s * k, 2 * s * k), 0,
                      90 * 16);
    } else {  // save: a small memory card
        QPainterPath c;
        c.moveTo(r.left() + s * 0.2, r.top());
        c.lineTo(r.right() - s * 0.15, r.top());
        c.lineTo(r.right() - s * 0.15, r.bottom());
        c.lineTo(r.left() + s * 0.15, r.bottom());
        c.lineTo(r.left() + s * 0.15, r.top() + s * 0.15);
        c.closeSubpath();
        p.drawPath(c);
        p.setBrush(kAccentLight);
        for (int i = 0; i < 3; ++i)
            p.drawRect(QRectF(r.left() + s * (0.3 + i * 0.16), r.top() + s * 0.08, s * 0.08, s * 0.22));
    }
    return img;
}

// A folder group's row picture: the folder pictogram on a card, with the page's sign on the folder. Over
// tints the card, Down (the selected row) fills it with the accent.
QImage DrawGroupArt(const Row& row, State s, const QString& sign)
{
    QImage img = NewImage(row.w, row.h);
    QPainter p(&img);
    BeginSmooth(p);
    const double radius = std::min(8, row.h / 5);
    QPainterPath card;
    card.addRoundedRect(Inset(img, 0.5), radius, radius);
    QLinearGradient g(0, 0, 0, row.h);
    g.setColorAt(0, s == Down ? QColor(0x4A, 0x88, 0xEE) : s == Over ? kAccentLight : kFaceTop);
    g.setColorAt(1, s == Down ? kAccentDark : s == Over ? QColor(0xCF, 0xDD, 0xF8) : kFaceBottom);
    p.fillPath(card, g);
    p.setPen(QPen(s == Down ? kAccentDark : kBorder, 1));
    p.drawPath(card);
    const double side = std::min(row.w, row.h) * 0.86;
    const QRectF box((row.w - side) / 2.0, (row.h - side) / 2.0, side, side);
    const QColor ink = s == Down ? Qt::white : kAccent;
    const QColor soft = s == Down ? QColor(0x6E, 0x9E, 0xF0) : kAccentLight;
    skinart::DrawPictogram(p, QStringLiteral("folder"), box, ink, soft);
    // The sign sits on the folder's front, below its fold.
    const double u = side / 6.0;
    const QPointF c(box.center().x(), box.top() + side * 0.61);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    if (sign == "music") {
        p.drawEllipse(QRectF(c.x() - u * 0.7, c.y() + u * 0.05, u * 0.75, u * 0.55));
        p.drawRect(QRectF(c.x() - u * 0.05, c.y() - u * 0.75, u * 0.18, u * 1.1));
        p.drawRect(QRectF(c.x() - u * 0.05, c.y() - u * 0.75, u * 0.75, u * 0.2));
    } else {
        QPolygonF hill{{c.x() - u * 0.9, c.y() + u * 0.55},
                       {c.x() - u * 0.25, c.y() - u * 0.35},
                       {c.x() + u * 0.2, c.y() + u * 0.15},
                       {c.x() + u * 0.45, c.y() - u * 0.1},
                       {c.x() + u * 0.9, c.y() + u * 0.55}};
        p.drawPolygon(hill);
        p.drawEllipse(QRectF(c.x() + u * 0.3, c.y() - u * 0.7, u * 0.4, u * 0.4));
    }
    return img;
}

// Pieces of the progress strips: caps, fill and track, drawn for their height.
QImage DrawBarPiece(const Row& row, const QString& part, bool dim)
{
    QColor trackTop = dim ? QColor(0xE2, 0xE4, 0xE8) : QColor(0x9F, 0xA8, 0xB5);
    QColor trackBottom = dim ? QColor(0xD6, 0xD9, 0xDE) : QColor(0x8A, 0x93, 0xA1);
    QImage img = NewImage(row.w, row.h);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, row.h);
    if (part == "fill") {
        g.setColorAt(0, QColor(0x4C, 0x89, 0xEC));
        g.setColorAt(1, kAccentDark);
    } else {
        g.setColorAt(0, trackTop);
        g.setColorAt(1, trackBottom);
    }
    p.fillRect(img.rect(), g);
    if (part == "left" || part == "right") {
        BeginSmooth(p);
        // Rounded end on the surface colour.
        QImage end = NewImage(row.w * 2, row.h);
        QPainter q(&end);
        BeginSmooth(q);
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, row.w * 4, row.h), row.w, row.w);
        if (part == "right")
            path.translate(-row.w * 2, 0);
        q.fillPath(path, g);
        q.end();
        p.drawImage(0, 0, end, part == "left" ? 0 : row.w, 0, row.w, row.h);
    }
    return img;
}

QImage DrawHeader(const Row& row, const QString& part)
{
    QImage img = NewImage(row.w, row.h);
    QPainter p(&img);
    HeaderStrip(p, row.w, row.h);
    if (part == "mark") {
        img.fill(kSurface);
        BeginSmooth(p);
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawEllipse(QPointF(row.w / 2.0, row.h / 2.0), 3, 3);
    }
    return img;
}

QImage DrawStar(const Row& row, bool on)
{
    QImage img = NewImage(row.w, row.h, Qt::white);
    QPainter p(&img);
    BeginSmooth(p);
    QPainterPath star;
    QPointF c(row.w / 2.0, row.h / 2.0 + 0.5);
    double R = row.w / 2.0 - 0.5, r = R * 0.45;
    for (int i = 0; i < 10; ++i) {
        double a = -M_PI / 2 + i * M_PI / 5;
        QPointF pt = c + QPointF(std::cos(a), std::sin(a)) * (i % 2 ? r : R);
        if (i == 0)
            star.moveTo(pt);
        else
            star.lineTo(pt);
    }
    star.closeSubpath();
    p.fillPath(star, on ? QColor(0xF2, 0xA9, 0x1E) : QColor(0xD5, 0xD9, 0xDF));
    return img;
}

// The grey of the save dialogs' fields and of everything drawn on them (their controls' background).
const QColor kDialogField(0xE5, 0xE5, 0xE5);

// A star face of the rating dialog: empty (normal), outlined in the accent (over), filled (down).
QImage DrawStarButton(const Row& row, State s)
{
    QImage img = NewImage(row.w, row.h, kDialogField);
    QPainter p(&img);
    BeginSmooth(p);
    QPainterPath star;
    const QPointF c(row.w / 2.0, row.h / 2.0 + 0.5);
    const double R = std::min(row.w, row.h) / 2.0 - 0.5, r = R * 0.45;
    for (int i = 0; i < 10; ++i) {
        const double a = -M_PI / 2 + i * M_PI / 5;
        const QPointF pt = c + QPointF(std::cos(a), std::sin(a)) * (i % 2 ? r : R);
        if (i == 0)
            star.moveTo(pt);
        else
            star.lineTo(pt);
    }
    star.closeSubpath();
    const bool filled = s == Down;
    p.fillPath(star, filled ? QColor(0xF2, 0xA9, 0x1E) : s == Over ? kAccentLight : Qt::white);
    p.setPen(QPen(filled ? QColor(0xC9, 0x85, 0x0C) : s == Over ? kAccent : QColor(0x9A, 0xA3, 0xB0), 1));
    p.drawPath(star);
    return img;
}

// The "no stars" face: a ring with a slash.
QImage DrawNoStar(const Row& row, State s)
{
    QImage img = NewImage(row.w, row.h, kDialogField);
    QPainter p(&img);
    BeginSmooth(p);
    const double d = std::min(row.w, row.h) - 4;
    const QRectF ring((row.w - d) / 2.0, (row.h - d) / 2.0, d, d);
    p.setPen(QPen(s == Over ? kAccent : QColor(0x9A, 0xA3, 0xB0), 1.5));
    p.drawEllipse(ring);
    p.drawLine(ring.bottomLeft() + QPointF(d * 0.15, -d * 0.15), ring.topRight() + QPointF(-d * 0.15, d * 0.15));
    return img;
}

// A save dialog's face: the accent band with the title, the grey field, and the texts and frames that sit at
// the dialog's fixed places (its controls are laid out in dialog units; these are their pixel places).
QImage DrawSaveDialog(const Row& row, bool rating)
{
    QImage img = NewImage(row.w, row.h);
    QPainter p(&img);
    BeginSmooth(p);
    QLinearGradient band(0, 0, 0, 34);
    band.setColorAt(0, QColor(0x3A, 0x7B, 0xE6));
    band.setColorAt(1, kAccent);
    p.fillRect(QRect(0, 0, row.w, 34), band);
    p.fillRect(QRect(0, 34, row.w, 1), kAccentDark);
    p.setPen(Qt::white);
    p.setFont(LabelFont(14));
    p.drawText(QRect(24, 0, row.w - 48, 34), Qt::AlignVCenter | Qt::AlignLeft, row.label);
    QPainterPath field;
    field.addRoundedRect(QRectF(6.5, 42.5, row.w - 13, row.h - 49), 10, 10);
    p.fillPath(field, kDialogField);
    p.setPen(kText);
    auto text = [&](const QRect& r, int flags, const QString& t, bool bold = true) {
        p.setFont(LabelFont(12, bold));
        p.drawText(r, flags, t);
    };
    if (rating) {
        text(QRect(10, 50, row.w - 20, 20), Qt::AlignCenter, QStringLiteral("Click the stars to rate this save:"),
             false);
    } else {
        // The icon's frame (the icon is stretched into 144 x 80 at (29, 63)).
        QPainterPath frame;
        frame.addRoundedRect(QRectF(26.5, 60.5, 149, 85), 4, 4);
        p.fillPath(frame, Qt::white);
        p.setPen(QPen(kBorder, 1));
        p.drawPath(frame);
        p.setPen(kText);
        const int left = Qt::AlignLeft | Qt::AlignBottom;
        text(QRect(24, 160, 200, 34), left, QStringLiteral("Game:"));
        text(QRect(24, 208, 200, 34), left, QStringLiteral("Save Name:"));
        text(QRect(24, 254, 200, 34), left, QStringLiteral("Extra Description:"));
        // The author and the date, with their "By:" and "Date:", the dialog paints on one line each.
    }
    // The frame follows the window's rounded outline (corners of 20 pixels), inside it.
    p.setPen(QPen(QColor(0x9A, 0xA3, 0xB0), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(1, 1, row.w - 2, row.h - 2), 19, 19);
    return img;
}

// The header strip of a list: a light band, uniform along its width (the list stretches its last column to
// its own width), with a pictogram and a title at its left end.
QImage DrawListHeader(const Row& row)
{
    QImage img = NewImage(row.w, row.h);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, row.h);
    g.setColorAt(0, QColor(0xF8, 0xF9, 0xFB));
    g.setColorAt(1, QColor(0xE3, 0xE7, 0xED));
    p.fillRect(QRect(0, 0, row.w, row.h), g);
    p.fillRect(QRect(0, row.h - 1, row.w, 1), kBorder);
    BeginSmooth(p);
    const double side = row.h - 12;
    if (!row.icon.isEmpty())
        Icon(p, row, Normal, QRectF(8, 6, side, side), kText);
    p.setPen(kText);
    p.setFont(LabelFont(13));
    p.drawText(QRectF(16 + side, 0, row.w - 24 - side, row.h), Qt::AlignVCenter | Qt::AlignLeft, row.label);
    return img;
}

QImage DrawBadge(const Row& row, State s)
{
    QImage img = NewImage(row.w, row.h, Qt::white);
    QPainter p(&img);
    BeginSmooth(p);
    QPainterPath path;
    path.addRoundedRect(Inset(img, 0.5), 4, 4);
    p.fillPath(path, s == Over ? kAccent : QColor(0x8C, 0x95, 0xA3));
    p.setPen(Qt::white);
    p.setFont(FitFont(row.label, row.w - 4, 9));
    p.drawText(QRectF(0, 0, row.w, row.h), Qt::AlignCenter, row.label);
    return img;
}

QImage DrawRow(const Row& row, State s)
{
    const QString& k = row.kind;
    if (k == "button")
        return DrawButton(row, s);
    if (k == "tab")
        return DrawTab(row, s);
    if (k == "toggle")
        return DrawToggle(row, s);
    if (k == "check-off" || k == "check-on")
        return DrawCheck(row, s, k == "check-on");
    if (k == "blank")
        return NewImage(row.w, row.h);
    if (k.startsWith("glyph-"))
        return DrawGlyph(row, s, k.mid(6));
    if (k == "arrow-up" || k == "arrow-down")
        return DrawArrow(row, s, k.mid(6));
    if (k == "arrow-left" || k == "arrow-right")
        return DrawSliderArrow(row, s, k.mid(6));
    if (k == "thumb-top")
        return DrawThumbPiece(row, s, 0);
    if (k == "thumb-mid")
        return DrawThumbPiece(row, s, 1);
    if (k == "thumb-bottom")
        return DrawThumbPiece(row, s, 2);
    if (k == "slider-thumb")
        return DrawSliderThumb(row, s);
    if (k == "panel" || k == "panel-grey" || k == "panel-box" || k == "panel-titled")
        return DrawPanel(row, k == "panel-grey", k == "panel-box", k == "panel-titled");
    if (k == "picture")
        return DrawPicture(row, s);
    if (k == "screen")
        return DrawScreenArt(row);
    if (k.startsWith("backdrop-"))
        return DrawBackdrop(row, k.mid(9));
    if (k.startsWith("group-"))
        return DrawGroupArt(row, s, k.mid(6));
    if (k.startsWith("bar-")) {
        QString part = k.mid(4);
        bool dim = part.endsWith("-dim");
        return DrawBarPiece(row, dim ? part.chopped(4) : part, dim);
    }
    if (k.startsWith("header-"))
        return DrawHeader(row, k.mid(7));
    if (k == "star-on" || k == "star-off")
        return DrawStar(row, k == "star-on");
    if (k == "badge")
        return DrawBadge(row, s);
    if (k == "star-button")
        return DrawStarButton(row, s);
    if (k == "star-none")
        return DrawNoStar(row, s);
    if (k == "dialog-save" || k == "dialog-rate")
        return DrawSaveDialog(row, k == "dialog-rate");
    if (k == "list-header")
        return DrawListHeader(row);
    std::fprintf(stderr, "skinart: unknown kind %s\n", qPrintable(k));
    return {};
}

// ---- The main window's skin: 740 x 520 nine-slice source ----
// Corners 256 x 128; the top and bottom tiles vary only vertically and the side tiles only horizontally,
// so every repeated slice tiles seamlessly. Pure blue appears only outside the rounded outline.
QImage DrawWindowSkin()
{
    const int W = 740, H = 520, radius = 10, band = 36;
    QImage img(W, H, QImage::Format_RGB32);
    const QColor border(0x8E, 0x98, 0xA6);
    for (int y = 0; y < H; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < W; ++x) {
            QColor c;
            if (y < band) {
                double t = y / double(band);
                c = QColor::fromRgbF(0.23 * (1 - t) + 0.184 * t, 0.48 * (1 - t) + 0.435 * t,
                                     0.90 * (1 - t) + 0.87 * t);
            } else if (y == band) {
                c = kAccentDark;
            } else if (y < band + 4) {
                c = QColor(0xDD, 0xE2, 0xE9).lighter(100 + (y - band) * 2);
            } else {
                c = kSurface;
            }
            if (x == 0 || y == 0 || x == W - 1 || y == H - 1)
                c = border;
            line[x] = c.rgb();
        }
    }
    // Rounded corners: outside the arc is the key colour; the arc edge is blended with the border colour.
    auto cornerPixel = [&](int x, int y, double cx, double cy) {
        double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        if (d > radius)
            line[x] = kKey.rgb();
        else if (d > radius - 1.5)
            line[x] = border.rgb();
    };
    for (int y = 0; y < radius; ++y)
        for (int x = 0; x < radius; ++x) {
            cornerPixel(x, y, radius, radius);
            cornerPixel(W - 1 - x, y, W - radius, radius);
            cornerPixel(x, H - 1 - y, radius, H - radius);
            cornerPixel(W - 1 - x, H - 1 - y, W - radius, H - radius);
        }
    QPainter p(&img);
    BeginSmooth(p);
    // Title: the program's name on the band (top-left corner slice only).
    p.setPen(Qt::white);
    p.setFont(LabelFont(16));
    p.drawText(QRect(16, 0, 200, band), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("zelvora"));
    // Resize grip: dots in the bottom-right 36 x 36.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xA3, 0xAB, 0xB7));
    for (int a = 0; a < 4; ++a)
        for (int b = 0; a + b < 4; ++b)
            p.drawEllipse(QPointF(W - 8.5 - a * 5.0, H - 8.5 - b * 5.0), 1.3, 1.3);
    p.end();
    return img;
}

QImage DrawIcon(int size)
{
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    BeginSmooth(p);
    QPainterPath path;
    double r = size * 0.2;
    path.addRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), r, r);
    QLinearGradient g(0, 0, 0, size);
    g.setColorAt(0, QColor(0x4A, 0x88, 0xEE));
    g.setColorAt(1, kAccentDark);
    p.fillPath(path, g);
    // A stylised card with a "z".
    QPen pen(Qt::white, std::max(1.5, size / 10.0));
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    double m = size * 0.28;
    QPainterPath z;
    z.moveTo(m, m);
    z.lineTo(size - m, m);
    z.lineTo(m, size - m);
    z.lineTo(size - m, size - m);
    p.drawPath(z);
    return img;
}

bool Save(const QImage& img, const QString& path, const char* format)
{
    if (img.isNull() || !img.save(path, format)) {
        std::fprintf(stderr, "skinart: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: zv_skinart <table> <out-dir> <qrd-dir>\n");
        return 2;
    }
    const QString table = QString::fromLocal8Bit(argv[1]);
    const QDir out(QString::fromLocal8Bit(argv[2]));
    const QDir qrd(QString::fromLocal8Bit(argv[3]));
    out.mkpath(QStringLiteral("bmp"));
    out.mkpath(QStringLiteral("icon"));
    qrd.mkpath(QStringLiteral("."));

    QFile f(table);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "skinart: cannot read %s\n", qPrintable(table));
        return 1;
    }
    QStringList files;
    QSet<int> done;
    int lineNo = 0;
    bool ok = true;
    QTextStream in(&f);
    QStringList lines;
    while (!in.atEnd())
        lines << in.readLine();
    // Faces of one fit= group share the largest label size at which every one of their labels fits.
    QHash<QString, int> groupPx;
    for (const QString& whole : lines) {
        const int bar = whole.indexOf(QLatin1Char('|'));
        if (bar < 0 || whole.trimmed().startsWith(QLatin1Char('#')))
            continue;
        const QStringList parts = whole.left(bar).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& part : parts)
            if (part.startsWith(QLatin1String("fit=")) && parts.size() > 2) {
                const int px =
                    FitPx(whole.mid(bar + 1).trimmed(), parts[1].toInt() - 8, std::min(13, parts[2].toInt() - 4));
                const QString group = part.mid(4);
                groupPx[group] = groupPx.contains(group) ? std::min(groupPx[group], px) : px;
            }
    }
    for (QString line : lines) {
        ++lineNo;
        QString label;
        int bar = line.indexOf(QLatin1Char('|'));
        if (bar >= 0) {
            label = line.mid(bar + 1).trimmed();
            line = line.left(bar);
        }
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() < 4) {
            std::fprintf(stderr, "skinart: %s:%d: bad line\n", qPrintable(table), lineNo);
            return 1;
        }
        Row row;
        row.kind = parts[0];
        row.w = parts[1].toInt();
        row.h = parts[2].toInt();
        row.label = label;
        for (int i = 3; i < parts.size(); ++i) {
            if (parts[i].startsWith(QLatin1String("icon=")))
                row.icon = parts[i].mid(5);
            else if (parts[i] == QLatin1String("place=left"))
                row.iconLeft = true;
            else if (parts[i].startsWith(QLatin1String("fit=")))
                row.labelPx = groupPx.value(parts[i].mid(4));
            else
                row.ids.append(parts[i] == QLatin1String("-") ? -1 : parts[i].toInt());
        }
        if (!row.icon.isEmpty() && !skinart::PictogramNames().contains(row.icon)) {
            std::fprintf(stderr, "skinart: %s:%d: unknown pictogram %s\n", qPrintable(table), lineNo,
                         qPrintable(row.icon));
            return 1;
        }
        for (int s = 0; s < row.ids.size() && s < 4; ++s) {
            int id = row.ids[s];
            if (id < 0 || done.contains(id))
                continue;
            done.insert(id);
            QImage img = DrawRow(row, static_cast<State>(s));
            if (img.size() != QSize(row.w, row.h)) {
                std::fprintf(stderr, "skinart: %s:%d: id %d not drawn at %dx%d\n", qPrintable(table), lineNo, id,
                             row.w, row.h);
                return 1;
            }
            QString name = QStringLiteral("bmp/%1.png").arg(id);
            ok = Save(img, out.filePath(name), "PNG") && ok;
            files << name;
        }
    }
    for (int size : {16, 32, 48}) {
        QString name = QStringLiteral("icon/546_%1.png").arg(size);
        ok = Save(DrawIcon(size), out.filePath(name), "PNG") && ok;
        files << name;
    }
    QImage skin = DrawWindowSkin().convertToFormat(QImage::Format_RGB888);
    ok = Save(skin, qrd.filePath(QStringLiteral("Dialog Graphic.bmp")), "BMP") && ok;

    QFile qrc(out.filePath(QStringLiteral("skinart.qrc")));
    if (!qrc.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return 1;
    QTextStream q(&qrc);
    q << "<RCC>\n";
    for (const char* prefix : {"bmp", "icon"}) {
        q << "  <qresource prefix=\"/" << prefix << "\">\n";
        for (const QString& name : files)
            if (name.startsWith(QLatin1String(prefix) + QLatin1Char('/')))
                q << "    <file alias=\"" << name.section(QLatin1Char('/'), 1) << "\">" << name << "</file>\n";
        q << "  </qresource>\n";
    }
    q << "</RCC>\n";
    return ok ? 0 : 1;
}
