#include "skin/SkinScrollBar.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>

#include "platform/PostedMessage.h"
#include "skin/Bitmaps.h"
#include "skin/DialogUnits.h"
#include "skin/Drawing.h"
#include "skin/Fonts.h"
#include "skin/TextDraw.h"

namespace skin {
namespace {
bool g_firstTickDone = false;
CursorProbe g_probe;
std::function<void(int)> g_sleeper;

void Sleep(int ms)
{
    if (g_sleeper)
        g_sleeper(ms);
    else if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}
}  // namespace

void CSkinScrollBar::SetCursorProbe(CursorProbe probe) { g_probe = std::move(probe); }
void CSkinScrollBar::SetSleeper(std::function<void(int)> sleeper) { g_sleeper = std::move(sleeper); }

QPoint ProbeCursorPos() { return g_probe.pos ? g_probe.pos() : QCursor::pos(); }

QPoint CSkinScrollBar::CursorPos() const { return ProbeCursorPos(); }

QWidget* CSkinScrollBar::WidgetAt(const QPoint& p) const
{
    return g_probe.widgetAt ? g_probe.widgetAt(p) : QApplication::widgetAt(p);
}

CSkinScrollBar::CSkinScrollBar(QWidget* parent, int ctrlId, int mode, const int (&bitmaps)[15], COLORREF track,
                             COLORREF trackHot, COLORREF frame, COLORREF background)
    : QWidget(parent), m_ctrlId(ctrlId), m_mode(mode)
{
    skin::SetCtrlId(this, ctrlId);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_tickTimer.setInterval(100);
    connect(&m_tickTimer, &QTimer::timeout, this, &CSkinScrollBar::onTick);
    m_pressTimer.setSingleShot(true);
    connect(&m_pressTimer, &QTimer::timeout, this, &CSkinScrollBar::onPressTick);
    SetDrawStyle(0, track, trackHot, frame, 0, background);
    SetBitmaps(bitmaps);
    SetScrollSpeed(1, 100, 5, 1, 5, 100);
}

CSkinScrollBar::~CSkinScrollBar() = default;

void CSkinScrollBar::SetBitmaps(const int (&ids)[15])
{
    m_mode = 0;
    for (int s = 0; s < 3; ++s) {
        m_arrow1[s] = LoadBitmap(ids[s]);
        m_arrow2[s] = LoadBitmap(ids[3 + s]);
        m_thumb[s] = LoadBitmap(ids[9 + s]);
        m_thumbTop[s] = QImage();
        m_thumbBottom[s] = QImage();
    }
    m_onePieceThumb = ids[6] == 0;
    if (!m_onePieceThumb)
        for (int s = 0; s < 3; ++s) {
            m_thumbTop[s] = LoadBitmap(ids[6 + s]);
            m_thumbBottom[s] = LoadBitmap(ids[12 + s]);
        }
    // A picture that did not load counts as 0 x 0.
    m_thumbMidHeight = m_thumb[0].height();
    m_thumbTopHeight = m_onePieceThumb ? 0 : m_thumbTop[0].height();
    m_thumbBottomHeight = m_onePieceThumb ? 0 : m_thumbBottom[0].height();
    m_arrowWidth = m_arrow1[0].width();
    m_arrowHeight = m_arrow1[0].height();
    m_thumbTopWidth = m_onePieceThumb ? 0 : m_thumbTop[0].width();
    m_thumbMidWidth = m_thumb[0].width();
    m_thumbLenV = 2 * m_thumbTopHeight + m_thumbMidHeight;
    m_thumbLenH = 2 * m_thumbTopWidth + m_thumbMidWidth;
    RecalcLayout();
}

void CSkinScrollBar::SetDrawStyle(int style, COLORREF track, COLORREF trackHot, COLORREF frame1, COLORREF frame2,
                                 COLORREF background)
{
    m_drawStyle = style;
    m_crTrack = track;
    m_crTrackHot = trackHot;
    m_crFrame1 = frame1;
    m_crFrame2 = frame2;
    m_crBackground = background;
}

void CSkinScrollBar::SetScrollSpeed(unsigned lineStep, int lineDelay, int quickSteps, unsigned pageSubSteps,
                                   int pageSubStepDelay, int pause)
{
    m_lineStep = lineStep;
    m_lineDelay = lineDelay;
    m_quickSteps = quickSteps;
    m_pageSubSteps = pageSubSteps;
    m_pageSubStepDelay = pageSubStepDelay;
    m_pause = pause;
}

void CSkinScrollBar::SetLabel(int x, int y, const std::string& text, COLORREF colour, int which)
{
    m_labels.Set(x, y, text, colour, which);
    update();
}

void CSkinScrollBar::LoadLabel(int x, int y, StringId text, COLORREF colour, int which)
{
    SetLabel(x, y, LoadString(text.id), colour, which);
}

void CSkinScrollBar::SetFont(const char* face, int height, int width, int weight, bool shared)
{
    m_font.Set(face, height, width, weight, shared);
}

void CSkinScrollBar::RecalcLayout()
{
    m_layout = LayoutScrollBar(m_rcBar, m_horizontal, m_horizontal ? m_arrowWidth : m_arrowHeight,
                               m_horizontal ? m_thumbLenH : m_thumbLenV, m_model.pos, m_model.max, m_drawStyle);
}

void CSkinScrollBar::NotifyOwner()
{
    if (!m_owner)
        return;
    // The full position above the scroll code 4 (SB_THUMBPOSITION); the bar itself in lParam.
    std::intptr_t w = (static_cast<std::intptr_t>(m_model.pos) << 16) | 4;
    platform::PostMessageTo(m_owner, WM_SCROLL_POS, w, reinterpret_cast<std::intptr_t>(this));
}

void CSkinScrollBar::SetRange(unsigned total, unsigned visible, unsigned page)
{
    if (m_model.SetRange(total, visible, page)) {
        RecalcLayout();
        NotifyOwner();
        Repaint();
    } else {
        RecalcLayout();
    }
}

void CSkinScrollBar::SetPos(unsigned pos)
{
    m_model.SetPos(pos);
    RecalcLayout();
    NotifyOwner();
    Repaint();
}

int CSkinScrollBar::LineUp(unsigned n)
{
    if (!m_model.LineUp(n))
        return 0;
    m_posChanged = true;
    RecalcLayout();
    return 1;
}

int CSkinScrollBar::LineDown(unsigned n)
{
    if (!m_model.LineDown(n))
        return 0;
    m_posChanged = true;
    RecalcLayout();
    return 1;
}

void CSkinScrollBar::PageUp() { PageBySubSteps(false); }

void CSkinScrollBar::PageDown() { PageBySubSteps(true); }

// One page in short sub-steps, each shown and reported, with a pause between them.
void CSkinScrollBar::PageBySubSteps(bool down)
{
    const double f = m_pageSubSteps ? static_cast<double>(m_model.page) / m_pageSubSteps : 0;
    for (unsigned i = 0; i < m_pageSubSteps; ++i) {
        if (!(down ? m_model.PageSubStepDown(f) : m_model.PageSubStepUp(f)))
            continue;
        RecalcLayout();
        NotifyOwner();
        Repaint();
        if (i + 1 < m_pageSubSteps)
            Sleep(m_pageSubStepDelay);
    }
}

void CSkinScrollBar::UpdatePlacement(int cx, int cy)
{
    m_width = cx;
    m_height = cy;
    m_horizontal = cy < cx;
    QWidget* parent = parentWidget();
    if (!parent || FindCtrl(parent, m_ctrlId) != this)
        return;
    const QPoint tl = pos();
    if (!m_horizontal)
        m_rcBar = {tl.x(), tl.y(), tl.x() + m_arrowWidth, tl.y() + cy};
    else
        m_rcBar = {tl.x(), tl.y(), tl.x() + cx, tl.y() + m_arrowHeight};
    RecalcLayout();
    m_tickTimer.start();
    m_placed = true;
}

void CSkinScrollBar::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    UpdatePlacement(width(), height());
}

void CSkinScrollBar::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    if (!m_placed)
        return;
    const QPoint tl = pos();
    if (!m_horizontal)
        m_rcBar = {tl.x(), tl.y(), tl.x() + m_arrowWidth, tl.y() + m_height};
    else
        m_rcBar = {tl.x(), tl.y(), tl.x() + m_width, tl.y() + m_arrowHeight};
    RecalcLayout();
}

void CSkinScrollBar::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    update();
}

void CSkinScrollBar::ResetPartStates()
{
    bool changed = m_arrow1State != 1 || m_arrow2State != 1 || m_trackState != 1;
    m_arrow1State = m_arrow2State = m_trackState = 1;
    if (changed)
        Repaint();
}

void CSkinScrollBar::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint c = e->position().toPoint();
    const int px = c.x() + m_layout.arrow1.left;
    const int py = c.y() + m_layout.arrow1.top;
    const Rect& th = m_layout.thumb;
    if (m_pressed && m_action == 5) {
        if (!m_horizontal) {
            while (py < th.top && LineUp(1)) {
            }
            while (py > th.bottom && LineDown(1)) {
            }
        } else {
            while (px < th.left && LineUp(1)) {
            }
            while (px > th.right && LineDown(1)) {
            }
        }
        if (m_posChanged) {
            m_posChanged = false;
            NotifyOwner();
            Repaint();
        }
        return;
    }
    if (m_pressed) {
        m_captured = true;
        return;
    }
    if (m_layout.arrow1.contains(px, py)) {
        if (m_arrow1State != 2) {
            m_arrow1State = 2;
            m_arrow2State = m_trackState = 1;
            Repaint();
        }
    } else if (m_layout.arrow2.contains(px, py)) {
        if (m_arrow2State != 2) {
            m_arrow2State = 2;
            m_arrow1State = m_trackState = 1;
            Repaint();
        }
    } else if (m_layout.track.contains(px, py)) {
        m_arrow1State = m_arrow2State = 1;
        if (m_trackState == 1) {
            m_trackState = 2;
            Repaint();
        }
        const bool before = m_horizontal ? px < th.left : py < th.top;
        if (m_trackHotPart != 0 && th.contains(px, py))
            m_trackHotPart = 0, Repaint();
        else if (m_trackHotPart != 1 && !th.contains(px, py) && before)
            m_trackHotPart = 1, Repaint();
        else if (m_trackHotPart != 2 && !th.contains(px, py) && !before)
            m_trackHotPart = 2, Repaint();
    } else {
        ResetPartStates();
    }
    if (m_captured) {
        ResetPartStates();
        m_captured = false;
    }
}

void CSkinScrollBar::leaveEvent(QEvent*)
{
    // Nothing follows the cursor outside without a held button: the hot looks end here.
    if (!m_pressed)
        ResetPartStates();
}

void CSkinScrollBar::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        // The mouse's side buttons belong to the window (back, up a level).
        if (e->button() == Qt::BackButton || e->button() == Qt::ForwardButton)
            e->ignore();
        return;
    }
    const QPoint c = e->position().toPoint();
    const bool inside = !m_horizontal ? (c.x() >= 0 && c.x() < m_arrowWidth && c.y() >= 0 && c.y() < m_height)
                                      : (c.x() >= 0 && c.x() < m_width && c.y() >= 0 && c.y() < m_arrowHeight);
    if (!inside) {
        m_captured = false;
        m_pressed = false;
        ResetPartStates();
        return;
    }
    m_captured = true;
    m_pressed = true;
    if (m_arrow1State == 2) {
        m_arrow1State = 3;
        m_action = 1;
        StartPress();
    } else if (m_arrow2State == 2) {
        m_arrow2State = 3;
        m_action = 2;
        StartPress();
    } else if (m_trackState == 2) {
        m_trackState = 3;
    }
    if (m_trackState != 1 && m_action == 0) {
        const Rect& th = m_layout.thumb;
        const int p = m_horizontal ? c.x() : c.y();
        const int start = m_horizontal ? th.left - m_rcBar.left : th.top - m_rcBar.top;
        const int end = m_horizontal ? th.right - m_rcBar.left : th.bottom - m_rcBar.top;
        if (p < start) {
            m_action = 3;
            StartPress();
        } else if (p >= end) {
            m_action = 4;
            StartPress();
        } else {
            m_action = 5;
        }
    }
    Repaint();
}

void CSkinScrollBar::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    m_action = 0;
    m_pressTimer.stop();
    if (m_captured) {
        ResetPartStates();
        m_captured = false;
    }
    if (!m_pressed)
        return;
    m_pressed = false;
    bool changed = false;
    for (int* s : {&m_arrow1State, &m_arrow2State, &m_trackState})
        if (*s == 3)
            *s = 2, changed = true;
    if (changed)
        Repaint();
    const QPoint c = e->position().toPoint();
    const bool inside = !m_horizontal ? (c.x() >= 0 && c.x() < m_arrowWidth && c.y() >= 0 && c.y() < m_height)
                                      : (c.x() >= 0 && c.x() < m_width && c.y() >= 0 && c.y() < m_arrowHeight);
    if (inside)
        SendCommand(this, m_ctrlId);
}

void CSkinScrollBar::StartPress()
{
    m_pressCountdown = m_quickSteps;
    m_pressFirst = true;
    m_pressTimer.stop();
    onPressTick();
}

// One pass of the press repeat: a step, then the wait (the step's delay plus the one-off pause).
void CSkinScrollBar::onPressTick()
{
    if (m_action == 0)
        return;
    int wait = 0;
    if (m_pressed) {
        const Rect& th = m_layout.thumb;
        const QPoint cur = CursorPos();
        const int barStart = m_horizontal ? m_rcBar.left : m_rcBar.top;
        const QPoint screen = mapToGlobal(QPoint(0, 0));
        const int winStart = m_horizontal ? screen.x() : screen.y();
        const int thumbStart = (m_horizontal ? th.left : th.top) - barStart + winStart;
        const int thumbEnd = (m_horizontal ? th.right : th.bottom) - barStart + winStart;
        const int c = m_horizontal ? cur.x() : cur.y();
        switch (m_action) {
        case 1:
            LineUp(m_lineStep);
            wait = m_lineDelay;
            break;
        case 2:
            LineDown(m_lineStep);
            wait = m_lineDelay;
            break;
        case 3:
            if (thumbStart > c)
                PageUp();
            wait = 100;
            break;
        case 4:
            if (thumbEnd < c)
                PageDown();
            wait = 100;
            break;
        default:
            break;
        }
    }
    if (m_action == 1 || m_action == 2) {
        if (m_pressCountdown >= 0 && --m_pressCountdown == 0)
            wait += m_pause;
    } else if (m_pressFirst) {
        wait += m_pause;
    }
    m_pressFirst = false;
    if (m_action != 0 && m_action != 5)
        m_pressTimer.start(wait);
}

void CSkinScrollBar::onTick()
{
    if (m_posChanged) {
        m_posChanged = false;
        RecalcLayout();
        NotifyOwner();
        Repaint();
    }
    m_cursor = CursorPos();
    const QPoint g = mapToGlobal(QPoint(0, 0));
    m_rcWindowScreen = {g.x(), g.y(), g.x() + width(), g.y() + height()};
    if (m_rcWindowScreen.contains(m_cursor.x(), m_cursor.y()) && WidgetAt(m_cursor) == this) {
        m_mouseOutside = false;
    } else {
        m_mouseOutside = true;
        ResetPartStates();
    }
    if (!g_firstTickDone) {
        g_firstTickDone = true;
        RecalcLayout();
        Repaint();
    }
}

// ---- Painting ----

void CSkinScrollBar::paintEvent(QPaintEvent*)
{
    if (!m_placed)
        UpdatePlacement(width(), height());
    QPainter p(this);
    PainterCanvas dc(&p);
    DrawScrollBar(dc, true);
}

void CSkinScrollBar::Frame(Canvas& dc, const Rect& r, bool style11)
{
    if (style11 || m_drawStyle == 2)
        DrawStyledRect(dc, r, 11, m_crFrame1, m_crFrame2);
    else
        DrawStyledRect(dc, r, 0, m_crFrame1);
}

void CSkinScrollBar::DrawTrack(Canvas& dc, int dx, int dy)
{
    const COLORREF fillBefore = (m_trackState != 1 && m_trackHotPart == 1) ? m_crTrackHot : m_crTrack;
    const COLORREF fillAfter = (m_trackState != 1 && m_trackHotPart == 2) ? m_crTrackHot : m_crTrack;
    const int st = m_drawStyle;
    if (!m_horizontal) {
        if (!m_model.scrollable) {
            Rect W = Rect{m_rcBar.left, m_rcBar.top, m_rcBar.right, m_rcBar.top + m_height}.offset(dx, dy);
            if (W.height() >= 1) {
                if (st == 2)
                    W.bottom += 2;
                Frame(dc, W, false);
                if (st == 0) {
                    W = {W.left + 1, W.top + 1, W.right - 1, W.bottom - 1};
                } else {
                    W = {W.left + 1, W.top + 1, W.right - 1, W.bottom};
                    if (W.height() <= 1)
                        W.bottom += 2;
                }
                DrawStyledRect(dc, W, 4, fillBefore);
            } else if (st == 2) {
                W.bottom += 2;
                Frame(dc, W, false);
            }
            return;
        }
        Rect A = m_layout.pageUp.offset(dx, dy);
        if (A.height() >= 1) {
            if (A.height() <= 1)
                A.bottom += 1;
            if (st == 2)
                A.bottom += 2;
            Frame(dc, A, false);
            if (st == 0) {
                A.left += 1;
                A.right -= 1;
            } else {
                A.left += 1;
                A.right -= 1;
                A.top += 1;
                if (A.height() <= 1)
                    A.bottom += 2;
            }
            DrawStyledRect(dc, A, 4, fillBefore);
        } else if (st == 2) {
            A.bottom += 2;
            Frame(dc, A, false);
        }
        Rect B = m_layout.pageDown.offset(dx, dy);
        if (B.height() >= 1) {
            Frame(dc, B, false);
            B.left += 1;
            B.right -= 1;
            if (st != 0)
                B.bottom -= 1;
            DrawStyledRect(dc, B, 4, fillAfter);
        }
        return;
    }
    if (!m_model.scrollable)
        return;
    const int q = m_rcBar.height() / 4;
    Rect A = m_layout.pageUp.offset(dx, dy);
    if (A.width() >= 1) {
        if (A.width() <= 1)
            A.right += 1;
        if (st == 2) {
            A.right += 2;
            Frame(dc, A, false);
        } else if (st == 3) {
            A.right += 2;
            DrawStyledRect(dc, {A.left, A.top, A.right, A.top + q}, 4, m_crBackground);
            DrawStyledRect(dc, {A.left, A.bottom - q, A.right, A.bottom}, 4, m_crBackground);
            A.top += q;
            A.bottom -= q;
            Frame(dc, A, true);
        } else {
            Frame(dc, A, false);
        }
        A.top += 1;
        A.bottom -= 1;
        if (st != 0) {
            A.left += 1;
            if (A.width() <= 1)
                A.right += 2;
        }
        DrawStyledRect(dc, A, 4, fillBefore);
    } else if (st == 2) {
        A.right += 2;
        Frame(dc, A, false);
    }
    Rect B = m_layout.pageDown.offset(dx, dy);
    if (B.width() >= 1) {
        if (st == 3) {
            B.right += 2;
            DrawStyledRect(dc, {B.left, B.top, B.right, B.top + q}, 4, m_crBackground);
            DrawStyledRect(dc, {B.left, B.bottom - q, B.right, B.bottom}, 4, m_crBackground);
            B.top += q;
            B.bottom -= q;
            Frame(dc, B, true);
        } else {
            Frame(dc, B, false);
        }
        B.top += 1;
        B.bottom -= 1;
        if (st != 0)
            B.right -= 1;
        DrawStyledRect(dc, B, 4, fillAfter);
    }
}

void CSkinScrollBar::DrawFirstArrow(Canvas& dc, int x, int y)
{
    dc.BitBlt(x, y, m_arrowWidth, m_arrowHeight, m_arrow1[m_arrow1State - 1], 0, 0);
}

void CSkinScrollBar::DrawSecondArrow(Canvas& dc, int x, int y)
{
    dc.BitBlt(x, y, m_arrowWidth, m_arrowHeight, m_arrow2[m_arrow2State - 1], 0, 0);
}

void CSkinScrollBar::DrawThumb(Canvas& dc, int x, int y)
{
    if (m_action == 5) {
        m_trackState = 3;
        m_trackHotPart = 0;
    }
    const int s = m_trackHotPart != 0 ? 0 : m_trackState - 1;
    if (m_onePieceThumb) {
        dc.BitBlt(x, y, m_arrowWidth, m_thumbMidHeight, m_thumb[s], 0, 0);
        return;
    }
    dc.BitBlt(x, y, m_arrowWidth, m_thumbTopHeight, m_thumbTop[s], 0, 0);
    dc.BitBlt(x, y + m_thumbTopHeight, m_arrowWidth, m_thumbMidHeight, m_thumb[s], 0, 0);
    dc.BitBlt(x, y + m_thumbTopHeight + m_thumbMidHeight, m_arrowWidth, m_thumbBottomHeight, m_thumbBottom[s], 0, 0);
}

void CSkinScrollBar::DrawScrollBar(Canvas& dc, bool own)
{
    // The bar's own flag, not its ancestors': a parent painting before it is shown still gets the bar.
    if (isHidden() || !m_placed)
        return;
    const int dx = own ? -m_rcBar.left : 0;
    const int dy = own ? -m_rcBar.top : 0;
    if (m_mode == 0) {
        DrawTrack(dc, dx, dy);
        if (m_model.scrollable) {
            DrawFirstArrow(dc, m_layout.arrow1.left + dx, m_layout.arrow1.top + dy);
            DrawSecondArrow(dc, m_layout.arrow2.left + dx, m_layout.arrow2.top + dy);
            const int along = m_drawStyle == 2 ? 1 : 0;
            DrawThumb(dc, m_layout.thumb.left + dx + (m_horizontal ? along : 0),
                      m_layout.thumb.top + dy + (m_horizontal ? 0 : along));
        }
    }
    const int ox = m_rcBar.left + dx, oy = m_rcBar.top + dy;
    const Rect bar{ox, oy, ox + m_rcBar.width(), oy + m_rcBar.height()};
    m_labels.Draw(dc, m_font.Current(), ox, oy, &bar);
}

}  // namespace skin
