#pragma once
// Dialog templates as tables in dialog units, converted with fixed base units (6 x 13 px), so layouts never
// depend on a font that Linux lacks.
#include <QWidget>

#include "skin/Types.h"

#include <cstdint>
#include <cstdlib>

namespace skin {

// a * b / c rounded half away from zero, like MulDiv.
constexpr int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    std::int64_t p = static_cast<std::int64_t>(a) * b;
    std::int64_t q = (p < 0 ? -p : p) + (c < 0 ? -c : c) / 2;
    std::int64_t r = q / (c < 0 ? -c : c);
    return static_cast<int>(((p < 0) != (c < 0)) ? -r : r);
}

constexpr int DluX(int x) { return MulDiv(x, 6, 4); }
constexpr int DluY(int y) { return MulDiv(y, 13, 8); }

// One control of a dialog template.
struct DlgItem {
    int id;
    int x, y, w, h;  // dialog units
};

// Pixel rectangle of an item (each of x, y, width and height converted on its own).
inline QRect DluRect(const DlgItem& it) { return QRect(DluX(it.x), DluY(it.y), DluX(it.w), DluY(it.h)); }

// Control ids: each control widget carries its id; a dialog finds its controls by id (in place of GetDlgItem).
void SetCtrlId(QWidget* w, int id);
int CtrlId(const QWidget* w);                      // 0 when none
QWidget* FindCtrl(const QWidget* dialog, int id);  // a direct child with that id, else null

// Places `w` at the item's pixel rectangle and gives it the item's id.
void PlaceItem(QWidget* w, const DlgItem& item);

// A dialog that handles its controls' commands (a sent WM_COMMAND becomes this direct call).
class CommandTarget {
public:
    virtual ~CommandTarget() = default;
    virtual void OnCommand(int ctrlId) = 0;
};

// Sends a command for `ctrlId` to the widget's parent when it handles commands.
void SendCommand(QWidget* from, int ctrlId);

}  // namespace skin
