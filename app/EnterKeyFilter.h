#pragma once
// Swallows Enter (Return and keypad Enter) for the whole program: it never presses a default button or
// closes a dialog. The file and folder pickers keep it.
#include <QObject>

class EnterKeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
