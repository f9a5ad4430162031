/*
 * Shows strings in a frameless pop-up sized to its rows and keeps the index of the clicked row.
 * DoModal and showEvent both go through Init, which fills and measures the list once and starts
 * the cursor tick; exec then blocks until the window is hidden. A click ends in Pick, which
 * records the row and calls CloseSoon; losing focus or activation goes straight to CloseSoon and
 * leaves the recorded row as it was. The shared m_closing flag lets the first of these win.
 */
#include "skin/DlgSelector.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "skin/Canvas.h"
#include "skin/DialogUnits.h"
#include "skin/Drawing.h"
#include "skin/Fonts.h"
#include "skin/SkinScrollBar.h"
#include "skin/TextCodec.h"
#include "skin/TextDraw.h"

namespace skin {

// Fits the window to its rows: 3 rows of 16 px need 58 px. A requested height of 100 is more than
// that, so the window shrinks to 58 and moves down 21 to stay centred. A height of 50, or exactly
// 58, keeps its place and gains 22 px of width for the scroll bar.
SelectorGeometry SizeSelector(const Rect& requested, int n, int h, int maxTextWidth)
{
    SelectorGeometry g{requested, {}, 0, false};
    Rect& r = g.window;
    const int H = n * h + 10;
    int W = maxTextWidth + 18;
    if (r.height() > H) {
        r.top += (r.height() - H) / 2;
        r.bottom = r.top + H;
    } else {
        r.right += 22;
        W += 22;
        g.scrollRoom = true;
    }
    // The width only shrinks here. With 80 px of text the limit is 98, or 120 with scroll room;
    // the column comes out at 88 either way, since the list loses 6 px to its margins, 4 more are
    // taken off, and the scroll room is subtracted again.
    if (r.width() > W)
        r.right = r.left + W;
    g.list = {3, 3, r.width() - 3, r.height() - 3};
    g.columnWidth = g.list.width() - 4 - (g.scrollRoom ? 22 : 0);
    return g;
}

CDlgSelector::CDlgSelector(QWidget* parent, int left, int top, int right, int bottom, COLORREF background,
                           COLORREF border, const std::vector<std::string>* items, int flags)
    : QDialog(parent, Qt::Popup | Qt::FramelessWindowHint),
      m_rcWindow{left, top, right, bottom},
      m_crBackground(background),
      m_crBorder(border),
      m_paItems(items),
      m_iFlags(flags)
{
    // Qt then skips erasing the background, so paintEvent has to cover the whole window itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Template 941 (186 x 90 dialog units): a Cancel button (hidden in the list-only form) and the list.
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    PlaceItem(m_cancel, {2, 158, 0, 28, 10});
    m_pList = new QListWidget(this);
    PlaceItem(m_pList, {1220, 0, 16, 185, 73});
    m_pList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pList->setTextElideMode(Qt::ElideRight);
    m_pList->setFrameShape(QFrame::NoFrame);
    m_pList->setUniformItemSizes(true);
    // Mouse events arrive at the viewport but focus events at the list itself, so both need the
    // filter.
    m_pList->viewport()->installEventFilter(this);
    m_pList->installEventFilter(this);
    // The template size stays only when there are no items; otherwise Init replaces it with the
    // computed window and hides the Cancel button.
    resize(DluX(186), DluY(90));
    move(left, top);
    connect(m_pList, &QListWidget::clicked, this, [this] { Pick(); });
    connect(m_pList, &QListWidget::doubleClicked, this, [this] { Pick(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { CloseNow(); });
    m_tick.setInterval(300);
    connect(&m_tick, &QTimer::timeout, this, &CDlgSelector::onTick);
}

CDlgSelector::~CDlgSelector() = default;

// Set the font before Init runs if it is to count in the sizing: a later call changes the list's
// font but measures nothing again.
void CDlgSelector::SetListFont(const char* face, int height, int width, int weight)
{
    m_font = MakeFont(face ? face : "Arial", height, width, weight);
    if (m_initialised)
        m_pList->setFont(*m_font);
}

// Runs once, whichever of DoModal and showEvent comes first. The item vector is borrowed, not
// copied, and has to live until this has read it.
void CDlgSelector::Init()
{
    if (m_initialised)
        return;
    m_initialised = true;
    if (m_font)
        m_pList->setFont(*m_font);
    QPalette pal = m_pList->palette();
    pal.setColor(QPalette::Base, ToQColor(m_crBackground));
    pal.setColor(QPalette::Highlight, QColor(0x2F, 0x6F, 0xDE));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    m_pList->setPalette(pal);
    RecordingCanvas measure;
    measure.SetFont(m_pList->font());
    m_iMaxTextWidth = 0;
    if (m_paItems)
        for (const std::string& s : *m_paItems) {
            m_pList->addItem(DecodeText(s));
            m_iMaxTextWidth = std::max(m_iMaxTextWidth, GetTextWidth(measure, s));
        }
    if (m_paItems && !m_paItems->empty()) {
        // The row height is taken from the first row, so the font must be set and the items added
        // before this point.
        const int h = m_pList->sizeHintForRow(0);
        const SelectorGeometry g = SizeSelector(m_rcWindow, static_cast<int>(m_paItems->size()), h, m_iMaxTextWidth);
        m_rcWindow = g.window;
        setGeometry(m_rcWindow.toQRect());
        m_rcClient = {0, 0, m_rcWindow.width(), m_rcWindow.height()};
        m_rcList = g.list;
        m_pList->setGeometry(m_rcList.toQRect());
        m_cancel->hide();
    } else {
        m_rcClient = {0, 0, width(), height()};
        m_rcList = Rect::fromQRect(m_pList->geometry());
    }
    m_tick.start();
    update();
}

int CDlgSelector::DoModal()
{
    Init();
    exec();
    return 0;
}

void CDlgSelector::showEvent(QShowEvent* e)
{
    Init();
    QDialog::showEvent(e);
    m_pList->setFocus();
}

void CDlgSelector::paintEvent(QPaintEvent*)
{
    m_bPainted = true;
    QPainter p(this);
    PainterCanvas dc(&p);
    const Rect c{0, 0, width(), height()};
    DrawStyledRect(dc, {1, 1, c.right - 1, c.bottom - 1}, 4, m_crBackground);
    DrawStyledRect(dc, c, 0, m_crBorder);
    DrawStyledRect(dc, {m_rcList.left - 1, m_rcList.top - 1, m_rcList.right + 1, m_rcList.bottom + 1}, 0, m_crBorder);
}

// Stores the current row only if it is also selected. The current row can outlive clearSelection,
// so this test is what turns a click on empty space into -1.
void CDlgSelector::Pick()
{
    if (m_closing)
        return;
    const int row = m_pList->currentRow();
    QListWidgetItem* item = row >= 0 ? m_pList->item(row) : nullptr;
    m_iSelected = item && item->isSelected() ? row : -1;
    CloseSoon();
}

void CDlgSelector::CloseSoon()
{
    if (m_closing)
        return;
    // Set at once rather than when the timer fires, so a focus loss during the 100 ms wait can
    // neither start a second close nor let another Pick change the result.
    m_closing = true;
    QPointer<CDlgSelector> self(this);
    QTimer::singleShot(100, this, [self] {
        if (self)
            self->done(0);
    });
}

void CDlgSelector::CloseNow()
{
    m_closing = true;
    done(0);
}

void CDlgSelector::hideEvent(QHideEvent* e)
{
    // Hidden (also by an outside click, which closes a Qt::Popup): the modal loop ends with the window.
    m_tick.stop();
    QDialog::hideEvent(e);
}

void CDlgSelector::changeEvent(QEvent* e)
{
    QDialog::changeEvent(e);
    // Before the first paint, activation changes are ignored, so the pop-up does not close while
    // it is still opening.
    if (e->type() == QEvent::ActivationChange && !isActiveWindow() && m_bPainted)
        CloseSoon();
}

bool CDlgSelector::eventFilter(QObject* o, QEvent* e)
{
    if (o == m_pList->viewport() && e->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (!m_pList->indexAt(me->position().toPoint()).isValid()) {
            // A click on no row: closes with -1.
            m_pList->clearSelection();
            Pick();
        }
    } else if (o == m_pList && e->type() == QEvent::FocusOut && m_bPainted) {
        CloseSoon();
    }
    // The event is passed on even after a close was requested, so the list still does its own
    // handling of it.
    return QDialog::eventFilter(o, e);
}

// Repaints only when the cursor goes from inside to outside; further ticks outside change nothing
// until it has been back in.
void CDlgSelector::onTick()
{
    m_ptCursor = ProbeCursorPos();
    const QPoint g = mapToGlobal(QPoint(0, 0));
    const Rect screen{g.x(), g.y(), g.x() + width(), g.y() + height()};
    if (screen.contains(m_ptCursor.x(), m_ptCursor.y())) {
        m_bCursorOutside = false;
    } else if (!m_bCursorOutside) {
        m_bCursorOutside = true;
        update();
    }
}

}  // namespace skin
