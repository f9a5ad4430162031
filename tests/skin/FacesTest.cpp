// The generated faces of tabs and commands: each shows its own pictogram in every state it has, small labels
// stay readable, and faces never reach their side edges (so faces placed side by side never touch). Writes
// the face sheet, every face in every state, to <build>/screenshots/skin_faces.png.
#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "skin/Bitmaps.h"
#include "tests/skin/SkinTestUtil.h"

namespace {

struct FaceSet {
    QString kind;
    int w = 0, h = 0;
    std::vector<int> ids;  // by state; -1 left out
    QString icon, label;
    bool iconLeft = false;
};

std::vector<FaceSet> ReadFaces()
{
    std::vector<FaceSet> out;
    QFile f(QString::fromUtf8(std::getenv("ZV_SOURCE_DIR")) + "/res/skin_art.txt");
    EXPECT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        const QString body = line.section('|', 0, 0).trimmed();
        if (body.isEmpty() || body.startsWith('#'))
            continue;
        const QStringList p = body.split(' ', Qt::SkipEmptyParts);
        FaceSet s{p[0], p[1].toInt(), p[2].toInt(), {}, {}, line.contains('|') ? line.section('|', 1).trimmed() : ""};
        if (s.kind != "tab" && s.kind != "button" && !s.kind.startsWith("glyph-") && !s.kind.startsWith("check-"))
            continue;
        for (int i = 3; i < p.size(); ++i) {
            if (p[i].startsWith("icon="))
                s.icon = p[i].mid(5);
            else if (p[i] == "place=left")
                s.iconLeft = true;
            else if (!p[i].contains('='))
                s.ids.push_back(p[i] == "-" ? -1 : p[i].toInt());
        }
        out.push_back(s);
    }
    return out;
}

// Where a face shows its pictogram: tabs above their label, labelled buttons in their upper part, others
// centred, or at the left end.
QRect PictogramBox(const FaceSet& s)
{
    if (s.kind == "tab")
        return QRect((s.w - 24) / 2, 10, 24, 24);
    if (s.iconLeft)
        return QRect(7, 5, s.h - 10, s.h - 10);
    if (!s.label.isEmpty()) {
        const int side = static_cast<int>(std::lround(s.h * 0.42));
        return QRect((s.w - side) / 2, 3, side, side);
    }
    const int side = std::min(s.w, s.h) - 10;
    return QRect((s.w - side) / 2, (s.h - side) / 2, side, side);
}

int Luma(QRgb c) { return (qRed(c) * 3 + qGreen(c) * 6 + qBlue(c)) / 10; }

// Pixels of the area standing out from its most common brightness: the pictogram's (or label's) ink.
int InkPixels(const QImage& img, const QRect& area)
{
    std::map<int, int> histogram;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++histogram[Luma(img.pixel(x, y)) / 8];
    const int common =
        std::max_element(histogram.begin(), histogram.end(), [](auto a, auto b) { return a.second < b.second; })
            ->first *
        8;
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ink += std::abs(Luma(img.pixel(x, y)) - common) > 25 ? 1 : 0;
    return ink;
}

int DifferentPixels(const QImage& a, const QImage& b, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += std::abs(Luma(a.pixel(x, y)) - Luma(b.pixel(x, y))) > 40 ? 1 : 0;
    return n;
}

QImage Face(int id)
{
    QImage img = skin::LoadBitmap(id);
    EXPECT_FALSE(img.isNull()) << id;
    return img.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

TEST(Faces, TabsAndCommandsShowDistinctPictogramsInEveryState)
{
    const auto faces = ReadFaces();
    std::vector<const FaceSet*> withIcon;
    for (const auto& s : faces)
        if (!s.icon.isEmpty())
            withIcon.push_back(&s);
    int tabs = 0;
    for (const FaceSet* s : withIcon)
        tabs += s->kind == "tab" ? 1 : 0;
    EXPECT_EQ(tabs, 9);
    ASSERT_GT(withIcon.size(), 30u);

    for (const FaceSet* s : withIcon) {
        const QRect area = PictogramBox(*s);
        std::vector<QImage> states;
        for (int id : s->ids)
            if (id > 0)
                states.push_back(Face(id));
        for (size_t i = 0; i < states.size(); ++i) {
            EXPECT_GE(InkPixels(states[i], area), area.height() * area.height() / 10)
                << s->label.toStdString() << " " << s->icon.toStdString() << " state " << i << ": no pictogram";
            for (size_t j = 0; j < i; ++j)
                EXPECT_GT(DifferentPixels(states[i], states[j], QRect(0, 0, s->w, s->h)), 20)
                    << s->label.toStdString() << ": states " << j << " and " << i << " look the same";
        }
    }
    // Faces of different pictograms and the same kind differ where the pictogram is drawn.
    for (size_t i = 0; i < withIcon.size(); ++i)
        for (size_t j = 0; j < i; ++j) {
            const FaceSet& a = *withIcon[i];
            const FaceSet& b = *withIcon[j];
            if (a.icon == b.icon || a.kind != b.kind || a.w != b.w || a.h != b.h)
                continue;
            const QRect area = PictogramBox(a);
            EXPECT_GT(DifferentPixels(Face(a.ids[0]), Face(b.ids[0]), area), area.width() * area.height() / 10)
                << a.icon.toStdString() << " and " << b.icon.toStdString() << " look alike";
        }
    // The nine tabs have nine pictograms; a command keeps its pictogram wherever its label appears.
    QStringList tabIcons;
    std::map<QString, QString> iconOf;
    for (const FaceSet* s : withIcon) {
        if (s->kind == "tab") {
            EXPECT_FALSE(tabIcons.contains(s->icon)) << s->icon.toStdString();
            tabIcons << s->icon;
        }
        if (s->label.isEmpty())
            continue;
        auto [it, added] = iconOf.emplace(s->label, s->icon);
        EXPECT_EQ(it->second.toStdString(), s->icon.toStdString()) << s->label.toStdString();
    }
}

// Labels are as tall as a readable text (the small video buttons' as their neighbours'), and no label reaches
// the face's edge.
TEST(Faces, SmallLabelsReadableAndInsideTheirFace)
{
    for (const auto& s : ReadFaces()) {
        if (s.kind != "button" || !s.label.contains(QRegularExpression("[A-Za-z]")))
            continue;
        const QImage img = Face(s.ids[0]);
        // The label's dark ink, below the pictogram when there is one.
        const int top = s.icon.isEmpty() ? 0 : 4 + s.h * 4 / 10;
        int first = -1, last = -1, left = s.w, right = -1;
        for (int y = top; y < s.h - 1; ++y)
            for (int x = 1; x < s.w - 1; ++x) {
                const QRgb c = img.pixel(x, y);
                if (std::max({qRed(c), qGreen(c), qBlue(c)}) < 120) {
                    first = first < 0 ? y : first;
                    last = y;
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        ASSERT_GE(first, 0) << s.label.toStdString() << ": no label";
        // Capitals of a 9-pixel font stand 6 pixels tall, of an 11-pixel font 8.
        const bool videoButton = s.ids[0] == 942 || s.ids[0] == 943 || s.ids[0] == 944;
        EXPECT_GE(last - first + 1, videoButton ? 8 : 6)
            << s.label.toStdString() << " (" << s.ids[0] << ") too small to read";
        EXPECT_GE(left, 4) << s.label.toStdString();
        EXPECT_LE(right, s.w - 5) << s.label.toStdString();
    }
}

// Faces of buttons keep a column of the window's surface colour at each side.
TEST(Faces, ButtonFacesKeepClearOfTheirSideEdges)
{
    for (const auto& s : ReadFaces()) {
        if (s.kind != "button")
            continue;
        for (int id : s.ids) {
            if (id <= 0)
                continue;
            const QImage img = Face(id);
            for (int y = 0; y < img.height(); ++y)
                for (int x : {0, img.width() - 1})
                    ASSERT_EQ(img.pixel(x, y) & 0xFFFFFF, 0xEEF0F3u)
                        << s.label.toStdString() << " " << id << " at " << x << "," << y;
        }
    }
}

// Every face in every state, one set a row, for a person to look at.
TEST(Faces, FaceSheet)
{
    const auto faces = ReadFaces();
    QImage sheet(1500, 1700, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    QFont f("Liberation Sans");
    f.setPixelSize(11);
    p.setFont(f);
    int x = 8, y = 8, columnWidth = 0;
    for (const auto& s : faces) {
        const int rowW = 4 * (s.w + 6) + 90;
        if (y + s.h + 8 > sheet.height() - 8) {
            x += columnWidth + 16;
            y = 8;
            columnWidth = 0;
        }
        int cx = x;
        for (size_t i = 0; i < 4; ++i) {
            if (i < s.ids.size() && s.ids[i] > 0)
                p.drawImage(cx, y, Face(s.ids[i]));
            cx += s.w + 6;
        }
        p.setPen(Qt::darkGray);
        p.drawText(QRect(cx, y, 90, s.h), Qt::AlignVCenter | Qt::AlignLeft, s.icon.isEmpty() ? s.kind : s.icon);
        columnWidth = std::max(columnWidth, rowW);
        y += s.h + 6;
    }
    p.end();
    EXPECT_LE(x + columnWidth, sheet.width()) << "the sheet is too small for every face";
    skintest::Screenshot(sheet, "skin_faces");
}
