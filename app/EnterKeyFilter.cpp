#include "app/EnterKeyFilter.h"

#include <QFileDialog>
#include <QKeyEvent>
#include <QWidget>

namespace {

bool InFileDialog(QObject* o)
{
    for (; o; o = o->parent())
        if (qobject_cast<QFileDialog*>(o))
            return true;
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
