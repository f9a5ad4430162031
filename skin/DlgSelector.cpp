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
    if (r.width() > W)
        r.right = r.left + W;
    g.list = {3, 3, r.width() - 3, r.height() - 3};
    g.columnWidth = g.list.width() - 4 - (g.scrollRoom ? 22 : 0);
    return g;
}

CDlgSelector::CDlgSelector(QWidget* parent, int left, int top, int right, int bottom, COLORREF background,
                         COLORREF border, const std::vector<std::string>* items, int flags)
    : QDialog(parent, Qt::Popup | Qt::FramelessWindowHint), m_rcWindow{left, top, right, bottom},
      m_background(background), m_border(border), m_items(items), m_flags(flags)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Template 941 (186 x 90 dialog units): a Cancel button (hidden in the list-only form) and the list.
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    PlaceItem(m_cancel, {2, 158, 0, 28, 10});
    m_list = new QListWidget(this);
    PlaceItem(m_list, {1220, 0, 16, 185, 73});
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setTextElideMode(Qt::ElideRight);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);
    resize(DluX(186), DluY(90));
    move(left, top);
    connect(m_list, &QListWidget::clicked, this, [this] { Pick(); });
    connect(m_list, &QListWidget::doubleClicked, this, [this] { Pick(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { CloseNow(); });
    m_tick.setInterval(300);
    connect(&m_tick, &QTimer::timeout, this, &CDlgSelector::onTick);
}

CDlgSelector::~CDlgSelector() = default;

void CDlgSelector::SetListFont(const char* face, int height, int width, int weight)
{
    m_font = MakeFont(face ? face : "Arial", height, width, weight);
    if (m_initialised)
        m_list->setFont(*m_font);
}

void CDlgSelector::Init()
{
    if (m_initialised)
        return;
    m_initialised = true;
    if (m_font)
        m_list->setFont(*m_font);
    QPalette pal = m_list->palette();
    pal.setColor(QPalette::Base, ToQColor(m_background));
    pal.setColor(QPalette::Highlight, QColor(0x2F, 0x6F, 0xDE));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    m_list->setPalette(pal);
    RecordingCanvas measure;
    measure.SetFont(m_list->font());
    m_maxTextWidth = 0;
    if (m_items)
        for (const std::string& s : *m_items) {
            m_list->addItem(DecodeText(s));
            m_maxTextWidth = std::max(m_maxTextWidth, GetTextWidth(measure, s));
        }
    if (m_items && !m_items->empty()) {
        const int h = m_list->sizeHintForRow(0);
        const SelectorGeometry g = SizeSelector(m_rcWindow, static_cast<int>(m_items->size()), h, m_maxTextWidth);
        m_rcWindow = g.window;
        setGeometry(m_rcWindow.toQRect());
        m_rcClient = {0, 0, m_rcWindow.width(), m_rcWindow.height()};
        m_rcList = g.list;
        m_list->setGeometry(m_rcList.toQRect());
        m_cancel->hide();
    } else {
        m_rcClient = {0, 0, width(), height()};
        m_rcList = Rect::fromQRect(m_list->geometry());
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
    m_list->setFocus();
}

void CDlgSelector::paintEvent(QPaintEvent*)
{
    m_painted = true;
    QPainter p(this);
    PainterCanvas dc(&p);
    const Rect c{0, 0, width(), height()};
    DrawStyledRect(dc, {1, 1, c.right - 1, c.bottom - 1}, 4, m_background);
    DrawStyledRect(dc, c, 0, m_border);
    DrawStyledRect(dc, {m_rcList.left - 1, m_rcList.top - 1, m_rcList.right + 1, m_rcList.bottom + 1}, 0, m_border);
}

void CDlgSelector::Pick()
{
    if (m_closing)
        return;
    const int row = m_list->currentRow();
    QListWidgetItem* item = row >= 0 ? m_list->item(row) : nullptr;
    m_selected = item && item->isSelected() ? row : -1;
    CloseSoon();
}

void CDlgSelector::CloseSoon()
{
    if (m_closing)
        return;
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
    if (e->type() == QEvent::ActivationChange && !isActiveWindow() && m_painted)
        CloseSoon();
}

bool CDlgSelector::eventFilter(QObject* o, QEvent* e)
{
    if (o == m_list->viewport() && e->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (!m_list->indexAt(me->position().toPoint()).isValid()) {
            // A click on no row: closes with -1.
            m_list->clearSelection();
            Pick();
        }
    } else if (o == m_list && e->type() == QEvent::FocusOut && m_painted) {
        CloseSoon();
    }
    return QDialog::eventFilter(o, e);
}

void CDlgSelector::onTick()
{
    m_cursor = ProbeCursorPos();
    const QPoint g = mapToGlobal(QPoint(0, 0));
    const Rect screen{g.x(), g.y(), g.x() + width(), g.y() + height()};
    if (screen.contains(m_cursor.x(), m_cursor.y())) {
        m_cursorOutside = false;
    } else if (!m_cursorOutside) {
        m_cursorOutside = true;
        update();
    }
}

}  // namespace skin
