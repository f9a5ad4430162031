#include "app/EnterKeyFilter.h"

#include <QFileDialog>
#include <QKeyEvent>
#include <QWidget>

namespace {

bool InFileDialog(QObject* o)
{
    for (; o; o = o->parent()) {
        if (qobject_cast<QFileDialog*>(o))
            return true;
        // A completion list is a window of its own whose focus proxy is the field it completes.
        const auto* w = qobject_cast<QWidget*>(o);
        if (w && w->isWindow() && w->focusProxy() && w->focusProxy() != w)
            return InFileDialog(w->focusProxy());
    }
    return false;
}

}  // namespace

bool EnterKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && watched->isWidgetType() && !InFileDialog(watched))
            return true;
    }
    return QObject::eventFilter(watched, event);
}
