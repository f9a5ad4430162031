#pragma once
// A small modal pop-up list at a given place on the screen that returns the row the user clicks. It closes
// after a pick (100 ms later), on Escape or an outside click, and, once painted, when it loses the focus,
// is hidden or the application is deactivated.
#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <optional>
#include <string>
#include <vector>

#include "skin/Types.h"

namespace skin {

struct SelectorGeometry {
    Rect window;      // screen coordinates
    Rect list;        // client coordinates
    int columnWidth;  // of the single column
    bool scrollRoom;  // 22 px added for the list's scroll bar
};

// The sizing step of the list-only form for n rows of height rowHeight.
SelectorGeometry SizeSelector(const Rect& requested, int n, int rowHeight, int maxTextWidth);

class CDlgSelector : public QDialog {
    Q_OBJECT
public:
    CDlgSelector(QWidget* parent, int left, int top, int right, int bottom, COLORREF background, COLORREF border,
                 const std::vector<std::string>* items, int flags);
    ~CDlgSelector() override;

    void SetListFont(const char* face, int height, int width, int weight);
    // Runs the pop-up; the result carries no meaning, the chosen row is GetSelected().
    int DoModal();
    int GetSelected() const { return m_iSelected; }

    QListWidget* List() const { return m_pList; }
    bool IsPainted() const { return m_bPainted; }
    // True once it is set to close (a pick, Escape, or losing the focus after its first paint).
    bool IsClosing() const { return m_closing; }
    int MaxTextWidth() const { return m_iMaxTextWidth; }
    // The 300 ms cursor tick.
    void onTick();

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void Init();
    void Pick();
    void CloseSoon();
    void CloseNow();

    int m_iSelected = -1;
    Rect m_rcWindow;
    Rect m_rcClient;
    Rect m_rcList;
    COLORREF m_crBackground;
    COLORREF m_crBorder;
    const std::vector<std::string>* m_paItems;
    QListWidget* m_pList = nullptr;
    QPushButton* m_cancel = nullptr;
    int m_iFlags;
    int m_iMaxTextWidth = 0;
    bool m_bCursorOutside = false;
    QPoint m_ptCursor;
    bool m_bPainted = false;
    std::optional<QFont> m_font;
    QTimer m_tick;
    bool m_closing = false;
    bool m_initialised = false;
};

}  // namespace skin
