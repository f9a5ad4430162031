/*
 * Draws and drives a skinned scroll bar whose position lives in m_model and whose rectangles live
 * in m_layout, in the parent's coordinates. A change of position has to be followed by
 * RecalcLayout, then NotifyOwner and Repaint. The mouse handlers set m_nAction (1 and 2 arrows, 3
 * and 4 pages, 5 thumb drag) and the part states (1 normal, 2 hot, 3 pressed), which drawing turns
 * into pictures and colours. m_pressTimer repeats a held arrow or page, while m_tickTimer reports
 * the steps marked in m_bPosChanged and ends hot looks. Nothing is drawn before UpdatePlacement
 * has set m_bPlaced.
 */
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

// A sleeper that is set gets zero and negative values as well; without one these return at once,
// since a negative value cast to unsigned long would be a very long sleep.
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
    : QWidget(parent), m_nCtrlId(ctrlId), m_mode(mode)
{
    skin::SetCtrlId(this, ctrlId);
    // Without tracking, moves would arrive just while a button is held and HoverAt would see no
    // free cursor.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_tickTimer.setInterval(100);
    connect(&m_tickTimer, &QTimer::timeout, this, &CSkinScrollBar::onTick);
    m_pressTimer.setSingleShot(true);
    connect(&m_pressTimer, &QTimer::timeout, this, &CSkinScrollBar::onPressTick);
    // The style comes before the bitmaps, as SetBitmaps ends in RecalcLayout, which reads it.
    SetDrawStyle(0, track, trackHot, frame, 0, background);
    SetBitmaps(bitmaps);
    SetScrollSpeed(1, 100, 5, 1, 5, 100);
}

CSkinScrollBar::~CSkinScrollBar() = default;

void CSkinScrollBar::SetBitmaps(const int (&ids)[15])
{
    m_mode = 0;
    // The ids come in threes of normal, hot, pressed: from 0 the first arrow, 3 the second arrow,
    // 6 the thumb top, 9 the thumb middle, 12 the thumb bottom. Here s is the part state less one.
    for (int s = 0; s < 3; ++s) {
        m_bmArrow1[s] = LoadBitmap(ids[s]);
        m_bmArrow2[s] = LoadBitmap(ids[3 + s]);
        m_bmThumb[s] = LoadBitmap(ids[9 + s]);
        m_bmThumbTop[s] = QImage();
        m_bmThumbBottom[s] = QImage();
    }
    // A zero at ids[6] means the middle picture is the whole thumb; the end pieces then count as 0
    // high and wide.
    m_bOnePieceThumb = ids[6] == 0;
    if (!m_bOnePieceThumb)
        for (int s = 0; s < 3; ++s) {
            m_bmThumbTop[s] = LoadBitmap(ids[6 + s]);
            m_bmThumbBottom[s] = LoadBitmap(ids[12 + s]);
        }
    // A picture that did not load counts as 0 x 0.
    m_nThumbMidHeight = m_bmThumb[0].height();
    m_nThumbTopHeight = m_bOnePieceThumb ? 0 : m_bmThumbTop[0].height();
    m_nThumbBottomHeight = m_bOnePieceThumb ? 0 : m_bmThumbBottom[0].height();
    m_nArrowWidth = m_bmArrow1[0].width();
    m_nArrowHeight = m_bmArrow1[0].height();
    m_nThumbTopWidth = m_bOnePieceThumb ? 0 : m_bmThumbTop[0].width();
    m_nThumbMidWidth = m_bmThumb[0].width();
    // The top piece is counted for both ends: 4 with a middle of 10 gives 18, and a one-piece
    // thumb of 10 stays 10.
    m_nThumbLenV = 2 * m_nThumbTopHeight + m_nThumbMidHeight;
    m_nThumbLenH = 2 * m_nThumbTopWidth + m_nThumbMidWidth;
    RecalcLayout();
}

void CSkinScrollBar::SetDrawStyle(int style, COLORREF track, COLORREF trackHot, COLORREF frame1, COLORREF frame2,
                                  COLORREF background)
{
    m_nDrawStyle = style;
    m_crTrack = track;
    m_crTrackHot = trackHot;
    m_crFrame1 = frame1;
    m_crFrame2 = frame2;
    m_crBackground = background;
}

void CSkinScrollBar::SetScrollSpeed(unsigned lineStep, int lineDelay, int quickSteps, unsigned pageSubSteps,
                                    int pageSubStepDelay, int pause)
{
    // Delays and pause are in milliseconds. With pageSubSteps at 0 a page press moves nothing.
    m_nLineStep = lineStep;
    m_nLineDelay = lineDelay;
    m_nQuickSteps = quickSteps;
    m_nPageSubSteps = pageSubSteps;
    m_nPageSubStepDelay = pageSubStepDelay;
    m_nPause = pause;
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
    // Arrow and thumb lengths are taken along the bar, so heights for a vertical one and widths
    // for a horizontal one. Needed after a change of position, range, place or bitmaps, as hit
    // tests and drawing read m_layout.
    m_layout = LayoutScrollBar(m_rcBar, m_bHorizontal, m_bHorizontal ? m_nArrowWidth : m_nArrowHeight,
                               m_bHorizontal ? m_nThumbLenH : m_nThumbLenV, m_model.pos, m_model.max, m_nDrawStyle);
}

void CSkinScrollBar::NotifyOwner()
{
    if (!m_pOwner)
        return;
    // The full position above the scroll code 4 (SB_THUMBPOSITION); the bar itself in lParam.
    std::intptr_t w = (static_cast<std::intptr_t>(m_model.pos) << 16) | 4;
    // Position 300 travels as 300 * 65536 + 4 = 19660804. lParam is a bare pointer, so it passes
    // no ownership and is good just while the bar exists.
    platform::PostMessageTo(m_pOwner, WM_SCROLL_POS, w, reinterpret_cast<std::intptr_t>(this));
}

void CSkinScrollBar::SetRange(unsigned total, unsigned visible, unsigned page)
{
    // Read before SetRange overwrites it; it is needed to see the change to an unscrollable bar.
    const bool wasScrollable = m_model.scrollable;
    if (m_model.SetRange(total, visible, page)) {
        RecalcLayout();
        NotifyOwner();
        Repaint();
    } else {
        RecalcLayout();
        // Nothing to scroll any more: the arrows and thumb drawn before must go.
        if (wasScrollable)
            Repaint();
    }
}

void CSkinScrollBar::SetPos(unsigned pos)
{
    // Reports even a position that did not change, so an owner must not answer the message with a
    // SetPos of its own, which would post another.
    m_model.SetPos(pos);
    RecalcLayout();
    NotifyOwner();
    Repaint();
}

// The tick runs while it has something to do: a step to report or a look to end; an idle bar sleeps.
void CSkinScrollBar::WakeTick()
{
    if (m_bPlaced && !m_tickTimer.isActive())
        m_tickTimer.start();
}

int CSkinScrollBar::LineUp(unsigned n)
{
    // Steps mark m_bPosChanged and leave the report to onTick or the drag code, so several steps
    // between two ticks reach the owner as one message. The result 0 tells a calling loop that
    // nothing moved.
    if (!m_model.LineUp(n))
        return 0;
    m_bPosChanged = true;
    WakeTick();
    RecalcLayout();
    return 1;
}

int CSkinScrollBar::LineDown(unsigned n)
{
    if (!m_model.LineDown(n))
        return 0;
    m_bPosChanged = true;
    WakeTick();
    RecalcLayout();
    return 1;
}

void CSkinScrollBar::PageUp() { PageBySubSteps(false); }

void CSkinScrollBar::PageDown() { PageBySubSteps(true); }

// One page in short sub-steps, each shown and reported, with a pause between them.
void CSkinScrollBar::PageBySubSteps(bool down)
{
    // A page of 10 in 4 sub-steps moves 2.5 at a time; the fraction is passed on as a double.
    const double f = m_nPageSubSteps ? static_cast<double>(m_model.page) / m_nPageSubSteps : 0;
    for (unsigned i = 0; i < m_nPageSubSteps; ++i) {
        if (!(down ? m_model.PageSubStepDown(f) : m_model.PageSubStepUp(f)))
            continue;
        RecalcLayout();
        NotifyOwner();
        Repaint();
        // Blocks the calling thread, for 15 ms in a page of 4 sub-steps at 5 ms. The last one
        // needs no wait.
        if (i + 1 < m_nPageSubSteps)
            Sleep(m_nPageSubStepDelay);
    }
}

void CSkinScrollBar::UpdatePlacement(int cx, int cy)
{
    m_nWidth = cx;
    m_nHeight = cy;
    // The shape of the window decides, and a square one counts as vertical.
    m_bHorizontal = cy < cx;
    // Without a parent, or if the id leads to another control, a new bar stays unplaced: it has no
    // tick and is not drawn.
    QWidget* parent = parentWidget();
    if (!parent || FindCtrl(parent, m_nCtrlId) != this)
        return;
    // The strip is in the parent's coordinates and as thick as the arrow picture, however thick
    // the window is.
    const QPoint tl = pos();
    if (!m_bHorizontal)
        m_rcBar = {tl.x(), tl.y(), tl.x() + m_nArrowWidth, tl.y() + cy};
    else
        m_rcBar = {tl.x(), tl.y(), tl.x() + cx, tl.y() + m_nArrowHeight};
    // The bar paints only its strip: where the window is thicker than the strip (a slider with its labels), the
    // parent paints beneath first, else an old label would stay under the new one.
    setAttribute(Qt::WA_OpaquePaintEvent, m_bHorizontal ? cy <= m_nArrowHeight : cx <= m_nArrowWidth);
    RecalcLayout();
    m_tickTimer.start();
    m_bPlaced = true;
}

void CSkinScrollBar::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    UpdatePlacement(width(), height());
}

void CSkinScrollBar::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    if (!m_bPlaced)
        return;
    const QPoint tl = pos();
    if (!m_bHorizontal)
        m_rcBar = {tl.x(), tl.y(), tl.x() + m_nArrowWidth, tl.y() + m_nHeight};
    else
        m_rcBar = {tl.x(), tl.y(), tl.x() + m_nWidth, tl.y() + m_nArrowHeight};
    RecalcLayout();
}

void CSkinScrollBar::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    update();
}

void CSkinScrollBar::ResetPartStates()
{
    bool changed = m_nArrow1State != 1 || m_nArrow2State != 1 || m_nTrackState != 1;
    m_nArrow1State = m_nArrow2State = m_nTrackState = 1;
    if (changed)
        Repaint();
}

void CSkinScrollBar::mouseMoveEvent(QMouseEvent* e)
{
    WakeTick();
    const QPoint c = e->position().toPoint();
    // The event is relative to the window and the layout to the parent, so the first arrow's
    // corner serves as the offset between them.
    const int px = c.x() + m_layout.arrow1.left;
    const int py = c.y() + m_layout.arrow1.top;
    const Rect& th = m_layout.thumb;
    if (m_bPressed && m_nAction == 5) {
        if (!m_bHorizontal) {
            // th refers to m_layout, which LineUp recomputes, so the test sees the thumb move. The
            // loop ends when the thumb reaches the cursor or LineUp returns 0.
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
        // One message for the whole jump; clearing the flag keeps onTick from sending it again.
        if (m_bPosChanged) {
            m_bPosChanged = false;
            NotifyOwner();
            Repaint();
        }
        return;
    }
    if (m_bPressed) {
        m_bCaptured = true;
        return;
    }
    HoverAt(c);
    if (m_bCaptured) {
        ResetPartStates();
        m_bCaptured = false;
    }
}

// The part under a point of the bar's own window becomes hot, the others normal.
void CSkinScrollBar::HoverAt(QPoint c)
{
    const int px = c.x() + m_layout.arrow1.left;
    const int py = c.y() + m_layout.arrow1.top;
    const Rect& th = m_layout.thumb;
    if (m_layout.arrow1.contains(px, py)) {
        if (m_nArrow1State != 2) {
            m_nArrow1State = 2;
            m_nArrow2State = m_nTrackState = 1;
            Repaint();
        }
    } else if (m_layout.arrow2.contains(px, py)) {
        if (m_nArrow2State != 2) {
            m_nArrow2State = 2;
            m_nArrow1State = m_nTrackState = 1;
            Repaint();
        }
    } else if (m_layout.track.contains(px, py)) {
        m_nArrow1State = m_nArrow2State = 1;
        if (m_nTrackState == 1) {
            m_nTrackState = 2;
            Repaint();
        }
        // Hot part 0 is the thumb, 1 the page before it and 2 the page after it.
        const bool before = m_bHorizontal ? px < th.left : py < th.top;
        if (m_nTrackHotPart != 0 && th.contains(px, py))
            m_nTrackHotPart = 0, Repaint();
        else if (m_nTrackHotPart != 1 && !th.contains(px, py) && before)
            m_nTrackHotPart = 1, Repaint();
        else if (m_nTrackHotPart != 2 && !th.contains(px, py) && !before)
            m_nTrackHotPart = 2, Repaint();
    } else {
        ResetPartStates();
    }
}

void CSkinScrollBar::leaveEvent(QEvent*)
{
    // Nothing follows the cursor outside without a held button: the hot looks end here.
    if (!m_bPressed)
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
    // Measured against the strip and not the window, which may be wider to hold labels.
    const bool inside = !m_bHorizontal ? (c.x() >= 0 && c.x() < m_nArrowWidth && c.y() >= 0 && c.y() < m_nHeight)
                                       : (c.x() >= 0 && c.x() < m_nWidth && c.y() >= 0 && c.y() < m_nArrowHeight);
    if (!inside) {
        m_bCaptured = false;
        m_bPressed = false;
        ResetPartStates();
        return;
    }
    // The release ends the hot looks; the press finds its part itself, so a click without a move between
    // still steps.
    HoverAt(c);
    m_bCaptured = true;
    m_bPressed = true;
    if (m_nArrow1State == 2) {
        m_nArrow1State = 3;
        m_nAction = 1;
        StartPress();
    } else if (m_nArrow2State == 2) {
        m_nArrow2State = 3;
        m_nAction = 2;
        StartPress();
    } else if (m_nTrackState == 2) {
        m_nTrackState = 3;
    }
    if (m_nTrackState != 1 && m_nAction == 0) {
        const Rect& th = m_layout.thumb;
        const int p = m_bHorizontal ? c.x() : c.y();
        // In strip coordinates: a bar at 100 with its thumb from 140 to 158 gives 40 and 58, so a
        // press at 30 pages up, 58 pages down and 45 starts a drag.
        const int start = m_bHorizontal ? th.left - m_rcBar.left : th.top - m_rcBar.top;
        const int end = m_bHorizontal ? th.right - m_rcBar.left : th.bottom - m_rcBar.top;
        if (p < start) {
            m_nAction = 3;
            StartPress();
        } else if (p >= end) {
            m_nAction = 4;
            StartPress();
        } else {
            m_nAction = 5;
        }
    }
    Repaint();
}

void CSkinScrollBar::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // Cleared before the looks are reset, so that neither the timer nor DrawThumb can go on with
    // the old action.
    m_nAction = 0;
    m_pressTimer.stop();
    if (m_bCaptured) {
        ResetPartStates();
        m_bCaptured = false;
    }
    if (!m_bPressed)
        return;
    m_bPressed = false;
    bool changed = false;
    for (int* s : {&m_nArrow1State, &m_nArrow2State, &m_nTrackState})
        if (*s == 3)
            *s = 2, changed = true;
    if (changed)
        Repaint();
    const QPoint c = e->position().toPoint();
    const bool inside = !m_bHorizontal ? (c.x() >= 0 && c.x() < m_nArrowWidth && c.y() >= 0 && c.y() < m_nHeight)
                                       : (c.x() >= 0 && c.x() < m_nWidth && c.y() >= 0 && c.y() < m_nArrowHeight);
    // The click command goes out on release and follows paging and dragging as well as arrow
    // steps.
    if (inside)
        SendCommand(this, m_nCtrlId);
}

void CSkinScrollBar::StartPress()
{
    m_pressCountdown = m_nQuickSteps;
    m_pressFirst = true;
    m_pressTimer.stop();
    onPressTick();
}

// One pass of the press repeat: a step, then the wait (the step's delay plus the one-off pause).
void CSkinScrollBar::onPressTick()
{
    if (m_nAction == 0)
        return;
    int wait = 0;
    if (m_bPressed) {
        const Rect& th = m_layout.thumb;
        // Asked for anew at each pass: the repeat has no event of its own, and the cursor may have
        // moved since the press.
        const QPoint cur = CursorPos();
        const int barStart = m_bHorizontal ? m_rcBar.left : m_rcBar.top;
        const QPoint screen = mapToGlobal(QPoint(0, 0));
        const int winStart = m_bHorizontal ? screen.x() : screen.y();
        // From parent to screen coordinates: thumb 140, bar 100 and window at 500 give 540.
        const int thumbStart = (m_bHorizontal ? th.left : th.top) - barStart + winStart;
        const int thumbEnd = (m_bHorizontal ? th.right : th.bottom) - barStart + winStart;
        const int c = m_bHorizontal ? cur.x() : cur.y();
        switch (m_nAction) {
        case 1:
            LineUp(m_nLineStep);
            wait = m_nLineDelay;
            break;
        case 2:
            LineDown(m_nLineStep);
            wait = m_nLineDelay;
            break;
        case 3:
            // Paging rests once the thumb no longer starts past the cursor, but the timer runs on,
            // so it resumes if the cursor moves further up.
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
    if (m_nAction == 1 || m_nAction == 2) {
        // With 5 quick steps and the constructor's delays the countdown reaches 0 on the fifth
        // pass, which waits 100 + 100 ms. It then drops to -1 and stays there, so later passes
        // wait 100 ms.
        if (m_pressCountdown >= 0 && --m_pressCountdown == 0)
            wait += m_nPause;
    } else if (m_pressFirst) {
        // Pages wait longer after the first pass alone: with a pause of 100, 200 ms and then 100
        // ms.
        wait += m_nPause;
    }
    m_pressFirst = false;
    if (m_nAction != 0 && m_nAction != 5)
        m_pressTimer.start(wait);
}

void CSkinScrollBar::onTick()
{
    if (m_bPosChanged) {
        // Cleared before the calls, so a step made during them is kept for the next tick.
        m_bPosChanged = false;
        RecalcLayout();
        NotifyOwner();
        Repaint();
    }
    // Only a hot or pressed part has a look to end: with none, the cursor is not asked for (an idle window's
    // bars would otherwise ask the display ten times a second each).
    if (m_nArrow1State != 1 || m_nArrow2State != 1 || m_nTrackState != 1) {
        m_ptCursor = CursorPos();
        const QPoint g = mapToGlobal(QPoint(0, 0));
        m_rcWindowScreen = {g.x(), g.y(), g.x() + width(), g.y() + height()};
        // Both tests are needed: another window may lie over the bar, and then the cursor is
        // inside the rectangle but not on this widget.
        if (m_rcWindowScreen.contains(m_ptCursor.x(), m_ptCursor.y()) && WidgetAt(m_ptCursor) == this) {
            m_bMouseOutside = false;
        } else {
            m_bMouseOutside = true;
            // Ends the looks alone; a held press keeps m_nAction and goes on repeating.
            ResetPartStates();
        }
    }
    if (!g_firstTickDone) {
        g_firstTickDone = true;
        RecalcLayout();
        Repaint();
    }
    // Stops when there is no step to report, no button held and no look to end; WakeTick starts it
    // again.
    if (!m_bPosChanged && !m_bPressed && m_nArrow1State == 1 && m_nArrow2State == 1 && m_nTrackState == 1)
        m_tickTimer.stop();
}

// ---- Painting ----

void CSkinScrollBar::paintEvent(QPaintEvent*)
{
    if (!m_bPlaced)
        UpdatePlacement(width(), height());
    QPainter p(this);
    PainterCanvas dc(&p);
    DrawScrollBar(dc, true);
}

void CSkinScrollBar::Frame(Canvas& dc, const Rect& r, bool style11)
{
    if (style11 || m_nDrawStyle == 2)
        DrawStyledRect(dc, r, 11, m_crFrame1, m_crFrame2);
    else
        DrawStyledRect(dc, r, 0, m_crFrame1);
}

void CSkinScrollBar::DrawTrack(Canvas& dc, int dx, int dy)
{
    // The hot part keeps its last value after ResetPartStates, so the track state has to be tested
    // as well or a page would stay lit.
    const COLORREF fillBefore = (m_nTrackState != 1 && m_nTrackHotPart == 1) ? m_crTrackHot : m_crTrack;
    const COLORREF fillAfter = (m_nTrackState != 1 && m_nTrackHotPart == 2) ? m_crTrackHot : m_crTrack;
    if (!m_bHorizontal) {
        if (!m_model.scrollable)
            DrawIdleTrack(dc, dx, dy, fillBefore);
        else
            DrawVerticalPages(dc, dx, dy, fillBefore, fillAfter);
        return;
    }
    if (m_model.scrollable)
        DrawHorizontalPages(dc, dx, dy, fillBefore, fillAfter);
}

void CSkinScrollBar::DrawIdleTrack(Canvas& dc, int dx, int dy, COLORREF fill)
{
    const int st = m_nDrawStyle;
    Rect W = Rect{m_rcBar.left, m_rcBar.top, m_rcBar.right, m_rcBar.top + m_nHeight}.offset(dx, dy);
    if (W.height() >= 1) {
        if (st == 2)
            W.bottom += 2;
        Frame(dc, W, false);
        // In style 0 the fill stays one pixel inside the frame's rectangle on four sides; in the
        // others it runs down to the bottom edge.
        if (st == 0) {
            W = {W.left + 1, W.top + 1, W.right - 1, W.bottom - 1};
        } else {
            W = {W.left + 1, W.top + 1, W.right - 1, W.bottom};
            if (W.height() <= 1)
                W.bottom += 2;
        }
        DrawStyledRect(dc, W, 4, fill);
    } else if (st == 2) {
        W.bottom += 2;
        Frame(dc, W, false);
    }
}

void CSkinScrollBar::DrawVerticalPages(Canvas& dc, int dx, int dy, COLORREF fillBefore, COLORREF fillAfter)
{
    const int st = m_nDrawStyle;
    Rect A = m_layout.pageUp.offset(dx, dy);
    if (A.height() >= 1) {
        if (A.height() <= 1)
            A.bottom += 1;
        // Style 2 runs 2 pixels under the thumb, which is painted later: an area from 16 to 40 is
        // framed to 42 and filled from 17 to 42.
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
        // With no room before the thumb, an area of height 0, style 2 still draws a frame 2 pixels
        // high.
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
}

void CSkinScrollBar::FrameBetweenBands(Canvas& dc, Rect& r)
{
    // A strip 16 high gives bands of 4 in the background colour and a frame over the middle 8. r
    // is changed in place, so the caller fills the narrowed area.
    const int q = m_rcBar.height() / 4;
    r.right += 2;
    DrawStyledRect(dc, {r.left, r.top, r.right, r.top + q}, 4, m_crBackground);
    DrawStyledRect(dc, {r.left, r.bottom - q, r.right, r.bottom}, 4, m_crBackground);
    r.top += q;
    r.bottom -= q;
    Frame(dc, r, true);
}

void CSkinScrollBar::DrawHorizontalPages(Canvas& dc, int dx, int dy, COLORREF fillBefore, COLORREF fillAfter)
{
    const int st = m_nDrawStyle;
    Rect A = m_layout.pageUp.offset(dx, dy);
    if (A.width() >= 1) {
        if (A.width() <= 1)
            A.right += 1;
        if (st == 2) {
            A.right += 2;
            Frame(dc, A, false);
        } else if (st == 3) {
            FrameBetweenBands(dc, A);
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
        if (st == 3)
            FrameBetweenBands(dc, B);
        else
            Frame(dc, B, false);
        B.top += 1;
        B.bottom -= 1;
        if (st != 0)
            B.right -= 1;
        DrawStyledRect(dc, B, 4, fillAfter);
    }
}

void CSkinScrollBar::DrawFirstArrow(Canvas& dc, int x, int y)
{
    dc.BitBlt(x, y, m_nArrowWidth, m_nArrowHeight, m_bmArrow1[m_nArrow1State - 1], 0, 0);
}

void CSkinScrollBar::DrawSecondArrow(Canvas& dc, int x, int y)
{
    dc.BitBlt(x, y, m_nArrowWidth, m_nArrowHeight, m_bmArrow2[m_nArrow2State - 1], 0, 0);
}

void CSkinScrollBar::DrawThumb(Canvas& dc, int x, int y)
{
    // A drag keeps the pressed picture although onTick may have reset the state.
    if (m_nAction == 5) {
        m_nTrackState = 3;
        m_nTrackHotPart = 0;
    }
    // With the cursor on a page area the thumb shows its normal picture.
    const int s = m_nTrackHotPart != 0 ? 0 : m_nTrackState - 1;
    if (m_bOnePieceThumb) {
        dc.BitBlt(x, y, m_nArrowWidth, m_nThumbMidHeight, m_bmThumb[s], 0, 0);
        return;
    }
    dc.BitBlt(x, y, m_nArrowWidth, m_nThumbTopHeight, m_bmThumbTop[s], 0, 0);
    dc.BitBlt(x, y + m_nThumbTopHeight, m_nArrowWidth, m_nThumbMidHeight, m_bmThumb[s], 0, 0);
    dc.BitBlt(x, y + m_nThumbTopHeight + m_nThumbMidHeight, m_nArrowWidth, m_nThumbBottomHeight, m_bmThumbBottom[s],
              0, 0);
}

void CSkinScrollBar::DrawScrollBar(Canvas& dc, bool own)
{
    // The bar's own flag, not its ancestors': a parent painting before it is shown still gets the bar.
    if (isHidden() || !m_bPlaced)
        return;
    // The layout is in the parent's coordinates, which suits a parent painting the bar itself; in
    // the bar's own window a strip at (300, 40) is shifted by (-300, -40).
    const int dx = own ? -m_rcBar.left : 0;
    const int dy = own ? -m_rcBar.top : 0;
    if (m_mode == 0) {
        DrawTrack(dc, dx, dy);
        if (m_model.scrollable) {
            DrawFirstArrow(dc, m_layout.arrow1.left + dx, m_layout.arrow1.top + dy);
            DrawSecondArrow(dc, m_layout.arrow2.left + dx, m_layout.arrow2.top + dy);
            // Style 2 sets the thumb one pixel further along, over the widened track.
            const int along = m_nDrawStyle == 2 ? 1 : 0;
            DrawThumb(dc, m_layout.thumb.left + dx + (m_bHorizontal ? along : 0),
                      m_layout.thumb.top + dy + (m_bHorizontal ? 0 : along));
        }
    }
    const int ox = m_rcBar.left + dx, oy = m_rcBar.top + dy;
    const Rect bar{ox, oy, ox + m_rcBar.width(), oy + m_rcBar.height()};
    // Labels come last, on top of the bar, placed from its top left corner and drawn whatever the
    // mode.
    m_labels.Draw(dc, m_font.Current(), ox, oy, &bar);
}

}  // namespace skin
