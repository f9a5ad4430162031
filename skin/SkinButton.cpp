/*
 * Turns mouse, timer and window events into a display state and paints the face, caption and
 * labels that go with it. Event handlers change the state through SetState, which asks both the
 * button and its parent to repaint, and DrawButton then serves the button's own paint or a caller
 * with the parent's canvas. The first draw takes the placement and later draws reuse it until
 * SetCaption clears it. Commands leave through Click: at the release for a plain button, at the
 * press and on timer passes with auto-repeat.
 */
#include "skin/SkinButton.h"

#include <QMouseEvent>
#include <QPainter>

#include "skin/Bitmaps.h"
#include "skin/DialogUnits.h"
#include "skin/Drawing.h"
#include "skin/Fonts.h"
#include "skin/TextDraw.h"

namespace skin {

CSkinButton::CSkinButton(QWidget* parent, int ctrlId, int mode, StringId caption, int v1, int v2, int v3,
                         COLORREF captionNormal, COLORREF captionOver, COLORREF captionDown, COLORREF captionDisabled)
    : QWidget(parent), m_nCtrlId(ctrlId)
{
    skin::SetCtrlId(this, ctrlId);
    // Qt reports moves without a held button only when tracking is on, and the over state depends
    // on them.
    setMouseTracking(true);
    // Single shot, because RepeatPass starts the timer anew with either the first delay or the
    // shorter-lived interval value.
    m_repeatTimer.setSingleShot(true);
    connect(&m_repeatTimer, &QTimer::timeout, this, &CSkinButton::onRepeatTick);
    SetCaption(caption, captionNormal, captionOver, captionDown, captionDisabled);
    m_nMode = mode;
    if (mode == 0) {
        // With noResize true the widget keeps its size for now; TakePlacement fits it to the face
        // at the first draw.
        SetBitmaps(v1, v2, v3, 0, 0, true);
    } else if (mode == 3) {
        SetBitmaps(v1, v2, v3, static_cast<int>(captionNormal), static_cast<int>(captionOver), true);
    } else {
        m_crFace1 = static_cast<COLORREF>(v1);
        m_crFace2 = static_cast<COLORREF>(v2);
        m_crFace3 = static_cast<COLORREF>(v3);
    }
}

CSkinButton::~CSkinButton() = default;

// True only when the lookup by id finds this very widget. Without a parent, or when the id leads
// to another widget, the button counts as placed over something else.
bool CSkinButton::IsOwnControl() const { return parentWidget() && FindCtrl(parentWidget(), m_nCtrlId) == this; }

void CSkinButton::SetBitmaps(int normal, int over, int down, int disabled, int extra, bool noResize)
{
    m_nMode = 0;
    m_bmpNormal = LoadBitmap(normal);
    m_bmpOver = LoadBitmap(over);
    m_bmpDown = LoadBitmap(down);
    // The smallest of the three sizes is used, so a blit never reads past the edge of one of them:
    // widths 80, 82 and 79 give 79. A null image counts as 0 and makes the face empty.
    m_nWidth = std::min({m_bmpNormal.width(), m_bmpOver.width(), m_bmpDown.width()});
    m_nHeight = std::min({m_bmpNormal.height(), m_bmpOver.height(), m_bmpDown.height()});
    if (disabled)
        m_bmpDisabled = LoadBitmap(disabled);
    if (extra)
        m_bmpExtra = LoadBitmap(extra);
    m_rcHit = {0, 0, m_nWidth, m_nHeight};
    m_hitSet = true;
    if (!noResize)
        SizeToBitmap();
    update();
}

QRect CSkinButton::FaceRect() const
{
    if (m_nMode != 0)
        return geometry();
    return QRect(pos(), QSize(m_nWidth, m_nHeight)).intersected(geometry());
}

// Size, hit area and mode stay as SetBitmaps left them, so the new pictures are drawn at the old
// face size.
void CSkinButton::ReplaceBitmaps(int normal, int over, int down)
{
    m_bmpNormal = LoadBitmap(normal);
    m_bmpOver = LoadBitmap(over);
    m_bmpDown = LoadBitmap(down);
    update();
}

void CSkinButton::SizeToBitmap()
{
    if (IsOwnControl()) {
        resize(m_nWidth, m_nHeight);
        raise();
    }
}

// Also a reset: it drops the forced state, the draw callback, the label texts and the placement,
// so set those after this call. Auto-repeat settings survive. Caption id 0 or -1 keeps the present
// text.
void CSkinButton::SetCaption(StringId caption, COLORREF normal, COLORREF over, COLORREF down, COLORREF disabled)
{
    m_bPlaced = false;
    m_bPressed = false;
    m_bCaptured = false;
    m_nForcedState = 0;
    m_pfnDrawCallback = nullptr;
    m_nState = 1;
    m_font.ResetOwn();
    m_crCaption = normal;
    m_crCaptionOver = over;
    m_crCaptionDown = down;
    m_crCaptionDisabled = disabled;
    if (caption.id != 0)
        LoadCaption(caption);
    m_labels.ClearTexts();
    update();
}

void CSkinButton::LoadCaption(StringId caption)
{
    if (caption.id != -1)
        SetCaptionText(LoadString(caption.id));
}

void CSkinButton::SetCaptionText(const std::string& text)
{
    m_strCaption = text;
    update();
}

void CSkinButton::SetFont(const char* face, int height, int width, int weight, bool shared)
{
    m_font.Set(face, height, width, weight, shared);
    update();
}

// A timer already started is not stopped here; with m_bRepeatRunning false, onRepeatTick ignores
// its tick.
void CSkinButton::SetAutoRepeat(bool on, int delayMs, int intervalMs)
{
    m_bAutoRepeat = on;
    m_nRepeatDelay = delayMs;
    m_nRepeatInterval = intervalMs;
    m_bRepeatRunning = false;
    m_nRepeatCount = 1;
}

void CSkinButton::SetLabel(int x, int y, const std::string& text, COLORREF colour, int which)
{
    m_labels.Set(x, y, text, colour, which);
    update();
}

void CSkinButton::LoadLabel(int x, int y, StringId text, COLORREF colour, int which)
{
    SetLabel(x, y, LoadString(text.id), colour, which);
}

void CSkinButton::SetDrawCallback(DrawCallback cb) { m_pfnDrawCallback = std::move(cb); }

void CSkinButton::SetForcedState(int state)
{
    m_nForcedState = state;
    // Back to normal first, so that a state forced earlier does not linger when 0 hands control
    // back to the mouse. A nonzero value is copied into m_nState at each draw.
    SetState(1);
    // The face follows at the next paint; ask for it here and at the parent.
    update();
    if (parentWidget())
        parentWidget()->update();
}

void CSkinButton::PlaceOver(QWidget* dialog, int ctrlId)
{
    QWidget* c = FindCtrl(dialog, ctrlId);
    if (!c)
        return;
    // The control may belong to another window, so its corner goes through screen coordinates into
    // those of this button's parent.
    QPoint tl = c->mapToGlobal(QPoint(0, 0));
    if (parentWidget())
        tl = parentWidget()->mapFromGlobal(tl);
    if (m_nMode == 0)
        m_rcPlacement = {tl.x(), tl.y(), tl.x() + m_nWidth, tl.y() + m_nHeight};
    else
        m_rcPlacement = {tl.x(), tl.y(), tl.x() + c->width(), tl.y() + c->height()};
}

void CSkinButton::GetPlaceholderRect(Rect& out)
{
    if (!IsOwnControl())
        return;
    QPoint g = mapToGlobal(QPoint(0, 0));
    out = {g.x(), g.y(), g.x() + width(), g.y() + height()};
}

void CSkinButton::SetState(int state)
{
    // Mouse moves call this again and again; an unchanged state must not cost a repaint of button
    // and parent.
    if (state == m_nState)
        return;
    m_nState = state;
    update();
    if (parentWidget())
        parentWidget()->update();
}

void CSkinButton::TakePlacement(bool ownPaint)
{
    if (m_nMode == 0) {
        m_bPlaced = true;
        if (IsOwnControl()) {
            m_rcPlacement = Rect::fromQRect(geometry());
            if (size() != QSize(m_nWidth, m_nHeight))
                resize(m_nWidth, m_nHeight);
        }
        return;
    }
    // A control of the dialog knows its place before it paints itself: the dialog's picture (the labels
    // outside the face) is drawn first. A control placed over another one waits for its own paint.
    if (!ownPaint && !IsOwnControl())
        return;
    m_bPlaced = true;
    if (IsOwnControl()) {
        m_rcPlacement = Rect::fromQRect(geometry());
        m_nWidth = width();
        m_nHeight = height();
        m_rcLocal = {0, 0, m_nWidth, m_nHeight};
        if (!m_hitSet) {
            m_rcHit = m_rcLocal;
            m_hitSet = true;
        }
    }
}

void CSkinButton::DrawCaption(Canvas& dc, int x, int y, bool enabled)
{
    if (m_strCaption.empty())
        return;
    // Selected before measuring, since the text size must come from the font that draws it.
    ScopedCanvasFont use(dc, m_font.Current());
    Size s = GetTextSize(dc, m_strCaption);
    // Centres the text on the face: a face 80 wide and a text 31 wide give 40 - 15 = 25 from the
    // left. The pressed state then shifts it one pixel right and down; a disabled button is never
    // shifted.
    int tx = x + m_nWidth / 2 - s.cx / 2;
    int ty = y + m_nHeight / 2 - s.cy / 2;
    if (!enabled) {
        dc.SetTextColor(m_crCaptionDisabled);
    } else if (m_nState == 3) {
        dc.SetTextColor(m_crCaptionDown);
        ++tx;
        ++ty;
    } else {
        dc.SetTextColor(m_nState == 2 ? m_crCaptionOver : m_crCaption);
    }
    dc.TextOut(tx, ty, m_strCaption);
}

void CSkinButton::DrawButton(Canvas& dc, bool own)
{
    if (!isVisible())
        return;
    // Written straight to the field: SetState would ask for another repaint from inside this one.
    if (m_nForcedState != 0)
        m_nState = m_nForcedState;
    const bool enabled = isEnabled();
    if (m_nMode == 0) {
        if (!m_bPlaced)
            TakePlacement(own);
        const QImage* face;
        if (!enabled)
            face = m_bmpDisabled.isNull() ? &m_bmpNormal : &m_bmpDisabled;
        else
            face = m_nState == 3 ? &m_bmpDown : (m_nState == 2 ? &m_bmpOver : &m_bmpNormal);
        // The own canvas starts at the button's corner, the parent's canvas at the parent's, hence
        // the offset.
        int ox = own ? 0 : x();
        int oy = own ? 0 : y();
        // The face is copied, then the caption drawn on the target: faces are never changed.
        dc.BitBlt(ox, oy, m_nWidth, m_nHeight, *face, 0, 0);
        DrawCaption(dc, ox, oy, enabled);
        if (m_pfnDrawCallback)
            m_pfnDrawCallback(dc, ox, oy, m_nWidth, m_nHeight);
        m_labels.Draw(dc, m_font.Current(), own ? 0 : m_rcPlacement.left, own ? 0 : m_rcPlacement.top);
        return;
    }
    if (!m_bPlaced) {
        TakePlacement(own);
        if (!m_bPlaced)
            return;
    }
    // Both rectangles have the same role in different coordinates: local for the own paint, the
    // parent's for its canvas.
    Rect r = own ? m_rcLocal : m_rcPlacement;
    COLORREF face = m_nState == 3 ? m_crFace3 : (m_nState == 2 ? m_crFace2 : m_crFace1);
    if (m_nMode == 1) {
        DrawStyledRect(dc, r, m_nState == 3 ? 6 : 8, 0, 0);
        // The face colour goes one pixel inside the edge on each side: 0, 0, 80, 24 becomes 1, 1,
        // 79, 23.
        DrawStyledRect(dc, {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, 4, face);
    } else {
        // The pen is the canvas's default: black.
        dc.RoundRect(r, 10, 10, 0, face);
        // The second shape covers all but a one-pixel line of the first. For 80 by 24 it is 1, 1,
        // 80, 24 when down, leaving the line at the top and left, and 0, 0, 79, 23 otherwise,
        // leaving it at the bottom and right.
        Rect r2 = m_nState == 3 ? Rect{r.left + 1, r.top + 1, r.right, r.bottom}
                                : Rect{r.left, r.top, r.right - 1, r.bottom - 1};
        dc.RoundRect(r2, 10, 10, 0, face);
    }
    DrawCaption(dc, r.left, r.top, enabled);
    m_labels.Draw(dc, m_font.Current(), r.left, r.top);
}

void CSkinButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    PainterCanvas dc(&p);
    DrawButton(dc, true);
}

void CSkinButton::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    // The stored rectangle is in parent coordinates and must follow the widget; before the first
    // placement there is nothing to follow.
    if (m_bPlaced) {
        int w = m_rcPlacement.width(), h = m_rcPlacement.height();
        m_rcPlacement = {x(), y(), x() + w, y() + h};
    }
}

void CSkinButton::CaptureMouse() { m_bCaptured = true; }

// Works on the flag and the display state only; no Qt mouse grab is taken or dropped. State 1
// follows, so a caller wanting another state must set it afterwards.
void CSkinButton::ReleaseMouse()
{
    m_bCaptured = false;
    SetState(1);
}

void CSkinButton::Click() { SendCommand(this, m_nCtrlId); }

void CSkinButton::mouseMoveEvent(QMouseEvent* e)
{
    QPoint pt = e->position().toPoint();
    if (!m_rcHit.contains(pt.x(), pt.y())) {
        // While a press is held the down look stays even with the cursor outside.
        if (!m_bPressed)
            ReleaseMouse();
        return;
    }
    CaptureMouse();
    SetState((e->buttons() & Qt::LeftButton) && m_bPressed ? 3 : 2);
}

void CSkinButton::leaveEvent(QEvent*)
{
    // Without a held button nothing follows the cursor outside: the hover look ends here.
    if (!m_bPressed)
        ReleaseMouse();
}

void CSkinButton::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        // The mouse's side buttons belong to the window (back, up a level).
        if (e->button() == Qt::BackButton || e->button() == Qt::ForwardButton)
            e->ignore();
        return;
    }
    QPoint pt = e->position().toPoint();
    // Tested against the face, not the widget, which may be larger than its bitmap.
    if (!Rect{0, 0, m_nWidth, m_nHeight}.contains(pt.x(), pt.y())) {
        ReleaseMouse();
        m_bPressed = false;
    } else {
        CaptureMouse();
        m_bPressed = true;
        SetState(3);
    }
    // With auto-repeat the command goes out at the press. This comes last because the command may
    // delete the button.
    if (m_bPressed && m_bAutoRepeat) {
        if (!m_bRepeatRunning)
            StartRepeat();
        else
            Click();
    }
}

void CSkinButton::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    ReleaseMouse();
    StopRepeat();
    if (m_bPressed) {
        // Cleared before the command: it may open a modal box with its own event loop.
        m_bPressed = false;
        QPoint pt = e->position().toPoint();
        // Letting go outside the face cancels the click. An auto-repeat button has already sent
        // its commands during the hold.
        if (Rect{0, 0, m_nWidth, m_nHeight}.contains(pt.x(), pt.y()) && !m_bAutoRepeat)
            Click();
    }
}

void CSkinButton::StartRepeat()
{
    m_bRepeatRunning = true;
    m_repeatCountdown = 5;
    m_repeatFirst = true;
    RepeatPass();
}

// One pass of the repeat: a command, then the wait before the next pass.
void CSkinButton::RepeatPass()
{
    // The command may delete the button, and this pointer then turns null. It may also hide or
    // disable it, which clears m_bRepeatRunning.
    QPointer<CSkinButton> self(this);
    Click();
    if (!self || !m_bRepeatRunning)
        return;
    if (!m_bPressed) {
        StopRepeat();
        return;
    }
    m_afterLaterPass = !m_repeatFirst;
    // With a delay of 400 and an interval of 100, commands go out at about 0, 400, 500 and 600 ms.
    m_repeatTimer.start(m_repeatFirst ? m_nRepeatDelay : m_nRepeatInterval);
    m_repeatFirst = false;
}

void CSkinButton::onRepeatTick()
{
    if (!m_bRepeatRunning)
        return;
    // The tick after the first pass is not counted, then each fifth one raises the count: the
    // first six commands of a hold see 1, the next five see 2.
    if (m_afterLaterPass && --m_repeatCountdown == 0) {
        m_repeatCountdown = 5;
        ++m_nRepeatCount;
    }
    if (m_bPressed)
        RepeatPass();
    else
        StopRepeat();
}

void CSkinButton::StopRepeat()
{
    m_repeatTimer.stop();
    m_bRepeatRunning = false;
    m_nRepeatCount = 1;
}

void CSkinButton::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    // Hiding ends the press without a command, so a later release finds nothing to complete.
    m_bPressed = false;
    StopRepeat();
}

void CSkinButton::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if ((e->type() == QEvent::EnabledChange && !isEnabled()) ||
        (e->type() == QEvent::ActivationChange && !isActiveWindow())) {
        // A button disabled or deactivated mid-press never gets its release.
        if (m_bPressed) {
            m_bPressed = false;
            ReleaseMouse();
        }
        StopRepeat();
    }
}

bool CSkinButton::event(QEvent* e)
{
    // Losing the mouse grab also ends a press without a command; the event still goes on to the
    // base class.
    if (e->type() == QEvent::UngrabMouse) {
        if (m_bPressed) {
            m_bPressed = false;
            ReleaseMouse();
        }
        StopRepeat();
    }
    return QWidget::event(e);
}

}  // namespace skin
