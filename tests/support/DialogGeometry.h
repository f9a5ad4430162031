#pragma once
// A dialog's controls as laid out: each visible control lies inside its parent, no two visible controls of one
// parent overlap (a control on a group box lies inside the box's frame), and every text a control shows fits
// its rectangle: a label's text (wrapped as the label wraps it), a group box's title, a push button's caption,
// a skinned button's caption on its face.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

#include <sstream>
#include <string>
#include <vector>

#include "skin/Canvas.h"
#include "skin/SkinButton.h"

namespace zvtest {

namespace geometry_detail {

inline std::string Name(const QWidget* w)
{
    std::ostringstream s;
    s << w->metaObject()->className() << " " << skin::CtrlId(w) << " at " << w->x() << "," << w->y() << " "
      << w->width() << "x" << w->height();
    return s.str();
}

// The room a group box leaves for its controls: inside its frame, below its title.
inline QRect GroupInside(const QGroupBox* g)
{
    const int title = g->title().isEmpty() ? 0 : g->fontMetrics().height() / 2;
    return g->geometry().adjusted(1, title + 1, -1, -1);
}

// What of a control takes room: a label only its text.
inline QRect Area(const QWidget* w)
{
    if (auto* label = qobject_cast<const QLabel*>(w); label && !label->text().isEmpty()) {
        const int flags = static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
        return label->fontMetrics()
            .boundingRect(label->contentsRect(), flags, label->text())
            .translated(label->pos())
            .intersected(label->geometry());
    }
    if (auto* b = qobject_cast<const skin::CSkinButton*>(w))
        return b->FaceRect();
    return w->geometry();
}

inline void CheckText(const QWidget* w, std::vector<std::string>& faults)
{
    if (auto* label = qobject_cast<const QLabel*>(w); label && !label->text().isEmpty()) {
        const QRect room = label->contentsRect();
        const int flags = static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
        const QRect need = label->fontMetrics().boundingRect(room, flags, label->text());
        if (!room.contains(need))
            faults.push_back("the text \"" + label->text().toStdString() + "\" of " + Name(w) + " needs " +
                             std::to_string(need.width()) + "x" + std::to_string(need.height()));
    } else if (auto* g = qobject_cast<const QGroupBox*>(w); g && !g->title().isEmpty()) {
        if (g->fontMetrics().horizontalAdvance(g->title()) + 16 > g->width())
            faults.push_back("the title of " + Name(w) + " is wider than its box");
    } else if (auto* b = qobject_cast<const skin::CSkinButton*>(w); b && !b->CaptionText().empty()) {
        skin::RecordingCanvas dc;
        skin::CSkinButton* button = const_cast<skin::CSkinButton*>(b);
        button->DrawButton(dc, true);
        for (const auto& t : dc.texts())
            if (t.text == b->CaptionText() && (t.rect.left < 0 || t.rect.right > b->FaceWidth()))
                faults.push_back("the caption \"" + t.text + "\" of " + Name(w) + " leaves its face");
    } else if (auto* pb = qobject_cast<const QAbstractButton*>(w); pb && !pb->text().isEmpty()) {
        if (pb->fontMetrics().horizontalAdvance(pb->text()) > pb->width())
            faults.push_back("the caption of " + Name(w) + " is wider than the button");
    }
}

inline void CheckChildren(const QWidget* parent, std::vector<std::string>& faults)
{
    std::vector<const QWidget*> kids;
    for (const QObject* o : parent->children())
        if (auto* k = qobject_cast<const QWidget*>(o); k && k->isVisibleTo(parent) && !k->isWindow())
            kids.push_back(k);
    for (std::size_t i = 0; i < kids.size(); ++i) {
        const QWidget* a = kids[i];
        if (a->geometry().isEmpty() || !parent->rect().contains(a->geometry()))
            faults.push_back(Name(a) + " is not inside " + Name(parent));
        CheckText(a, faults);
        for (std::size_t j = i + 1; j < kids.size(); ++j) {
            const QWidget* b = kids[j];
            if (!Area(a).intersects(Area(b)))
                continue;
            auto* ga = qobject_cast<const QGroupBox*>(a);
            auto* gb = qobject_cast<const QGroupBox*>(b);
            if (ga && !gb && GroupInside(ga).contains(Area(b)))
                continue;
            if (gb && !ga && GroupInside(gb).contains(Area(a)))
                continue;
            faults.push_back(Name(a) + " overlaps " + Name(b));
        }
        // Controls made of controls: theirs are checked the same way (a list's or an edit's parts are not).
        if (!qobject_cast<const QAbstractScrollArea*>(a) && !a->children().isEmpty())
            CheckChildren(a, faults);
    }
}

}  // namespace geometry_detail

inline ::testing::AssertionResult ControlsInsideApartAndTextsFit(const QWidget* dialog)
{
    std::vector<std::string> faults;
    geometry_detail::CheckChildren(dialog, faults);
    if (faults.empty())
        return ::testing::AssertionSuccess();
    auto r = ::testing::AssertionFailure();
    for (const std::string& f : faults)
        r << "\n  " << f;
    return r;
}

}  // namespace zvtest
