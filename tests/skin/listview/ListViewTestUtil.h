#pragma once
// A dialog with one list and its scroll bar, recording what the list tells its owner.
#include <FreeImage.h>

#include <QApplication>
#include <QWidget>

#include <string>
#include <vector>

#include "skin/Fonts.h"
#include "skin/SkinScrollBar.h"
#include "skin/VXListView.h"

namespace listtest {

inline constexpr int kListBar[15] = {528, 530, 529, 519, 521, 520, 510, 512, 511, 513, 515, 514, 516, 532, 517};

struct Call {
    std::string what;  // press, dblclick, xbutton, button
    int a = 0, b = 0;  // button / row, mk flags / column
    QPoint p;
};

class OwnerDialog : public QWidget, public skin::IListOwner {
public:
    OwnerDialog() { resize(440, 330); }
    void OnListPress(skin::CVXListView*, Qt::MouseButton button, unsigned mk, QPoint dialogPos) override
    {
        calls.push_back({"press", static_cast<int>(button), static_cast<int>(mk), dialogPos});
    }
    void OnListDoubleClick(skin::CVXListView*, unsigned mk) override
    {
        calls.push_back({"dblclick", 0, static_cast<int>(mk), {}});
    }
    void OnListXButton(skin::CVXListView*, Qt::MouseButton button, unsigned mk, QPoint listPos) override
    {
        calls.push_back({"xbutton", static_cast<int>(button), static_cast<int>(mk), listPos});
    }
    void OnListButton(skin::CVXListView*, int row, int col) override { calls.push_back({"button", row, col, {}}); }
    std::vector<Call> calls;
};

// A solid picture (0xRRGGBB), owned by the caller until a list takes it.
inline FIBITMAP* SolidBitmap(int w, int h, unsigned rgb)
{
    FIBITMAP* b = FreeImage_Allocate(w, h, 24);
    RGBQUAD q{static_cast<BYTE>(rgb & 0xFF), static_cast<BYTE>((rgb >> 8) & 0xFF), static_cast<BYTE>(rgb >> 16), 0};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            FreeImage_SetPixelColor(b, x, y, &q);
    return b;
}

struct ListFixture {
    OwnerDialog dlg;
    skin::CVXListView* list;
    skin::CSkinScrollBar* bar;
    explicit ListFixture(int mode, bool perItem, QSize size = QSize(300, 240))
    {
        skin::InstallFontSubstitutions();
        list = new skin::CVXListView(&dlg, 1050, "m_vxlvTest");
        list->setGeometry(20, 30, size.width(), size.height());
        bar = new skin::CSkinScrollBar(&dlg, 1051, 0, kListBar, 0xB2B2B2, 0x979797, 0, 0);
        list->SetFonts("Arial", 15, 0, 700, "Arial", 15, 0, 400, nullptr, 15, 0, 400, 0);
        list->SetSelectionMode(mode, perItem ? 1 : 0, 0, 0);
        list->SetScrollBar(bar, 1);
        dlg.show();
        QApplication::processEvents();
    }
    // Paints the list (recording the hit rectangles) and delivers what the paint queued.
    QImage Paint()
    {
        QImage img = list->grab().toImage();
        QApplication::processEvents();
        return img;
    }
    // The centre of a painted row, in list coordinates.
    QPoint RowPoint(int row) const
    {
        auto rects = list->VisibleRowRects();
        int i = row - list->GetFirstVisibleRow();
        const skin::Rect& r = rects.at(static_cast<std::size_t>(i));
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2) - list->pos();
    }
    // `count` text rows of 30 pixels, each reading "row", painted.
    void TextRows(int count)
    {
        list->SetItemHeight(2000, 30);
        list->SetListTypes({skin::ITEMTYPE_TEXT});
        for (int i = 0; i < count; ++i)
            list->SetItemData(list->AddNewItem(), {"row"});
        Paint();
    }
};

}  // namespace listtest
