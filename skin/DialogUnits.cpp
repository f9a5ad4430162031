/*
 * Ties widgets to the numeric ids of dialog templates by keeping the id in a dynamic property of
 * the widget. PlaceItem stores it through SetCtrlId, FindCtrl reads it back from a dialog's direct
 * children, and SendCommand hands an id to the parent widget.
 */
#include "skin/DialogUnits.h"

#include <QVariant>

namespace skin {
namespace {
constexpr const char* kIdProperty = "zvCtrlId";
}

void SetCtrlId(QWidget* w, int id)
{
    if (w)
        w->setProperty(kIdProperty, id);
}

int CtrlId(const QWidget* w)
{
    if (!w)
        return 0;
    QVariant v = w->property(kIdProperty);
    return v.isValid() ? v.toInt() : 0;
}

QWidget* FindCtrl(const QWidget* dialog, int id)
{
    // An untagged child reads as id 0, so a search for 0 would match it.
    if (!dialog || id == 0)
        return nullptr;
    for (QObject* o : dialog->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && CtrlId(w) == id)
            return w;
    }
    return nullptr;
}

void PlaceItem(QWidget* w, const DlgItem& item)
{
    if (!w)
        return;
    SetCtrlId(w, item.id);
    w->setGeometry(DluRect(item));
}

void SendCommand(QWidget* from, int ctrlId)
{
    if (!from)
        return;
    if (auto* t = dynamic_cast<CommandTarget*>(from->parentWidget()))
        t->OnCommand(ctrlId);
}

}  // namespace skin
