#pragma once
// The program's scroll bar and slider: bitmap arrows and thumb, a drawn track, two labels. Position changes
// reach the owner as a queued WM_SCROLL_POS (0x8003) event carrying the bar and the position. Holding an arrow
// or the track repeats steps on a GUI-thread timer; dragging the thumb steps until it is under the cursor;
// a 100 ms tick reports line steps and tracks whether the cursor is still over the bar (it runs only while
// there is a step to report or a part looks hot or pressed).
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "skin/Canvas.h"
#include "skin/ControlLabels.h"
#include "skin/ScrollModel.h"

namespace skin {

inline constexpr int WM_SCROLL_POS = 0x8003;

// Where the cursor is and which widget is under it (QCursor::pos, QApplication::widgetAt); tests replace it.
struct CursorProbe {
    std::function<QPoint()> pos;
    std::function<QWidget*(const QPoint&)> widgetAt;
};

// The cursor position through the installed probe (QCursor::pos() without one).
QPoint ProbeCursorPos();

class CSkinScrollBar : public QWidget {
    Q_OBJECT
public:
    // Bitmap ids: five sets of normal, hot, pressed: first arrow, second arrow, thumb top cap, thumb middle,
    // thumb bottom cap. A top cap id of 0 makes a one-piece thumb of the middle set.
    CSkinScrollBar(QWidget* parent, int ctrlId, int mode, const int (&bitmaps)[15], COLORREF track, COLORREF trackHot,
                   COLORREF frame, COLORREF background);
    ~CSkinScrollBar() override;

    void SetOwner(QObject* owner) { m_pOwner = owner; }
    void SetDrawStyle(int style, COLORREF track, COLORREF trackHot, COLORREF frame1, COLORREF frame2,
                      COLORREF background);
    void SetScrollSpeed(unsigned lineStep, int lineDelay, int quickSteps, unsigned pageSubSteps, int pageSubStepDelay,
                        int pause);
    // x = ControlLabels::kCentred (99999) centres the label over the bar.
    void SetLabel(int x, int y, const std::string& text, COLORREF colour, int which);
    void LoadLabel(int x, int y, StringId text, COLORREF colour, int which);
    void SetFont(const char* face, int height, int width, int weight, bool shared);
    void SetRange(unsigned total, unsigned visible, unsigned page);
    void SetPos(unsigned pos);
    unsigned GetPos() const { return m_model.pos; }
    unsigned GetMax() const { return m_model.max; }
    int GetPage() const { return m_model.page; }
    bool IsScrollable() const { return m_model.scrollable; }
    int LineUp(unsigned n);
    int LineDown(unsigned n);
    void PageUp();
    void PageDown();
    void DrawScrollBar(Canvas& dc, bool own);
    int GetArrowWidth() const { return m_nArrowWidth; }
    int GetArrowHeight() const { return m_nArrowHeight; }

    // For painters and tests.
    bool IsPlaced() const { return m_bPlaced; }
    bool IsHorizontal() const { return m_bHorizontal; }
    const ScrollLayout& Layout() const { return m_layout; }
    Rect BarRect() const { return m_rcBar; }
    int Action() const { return m_nAction; }
    int Arrow1State() const { return m_nArrow1State; }
    int Arrow2State() const { return m_nArrow2State; }
    int TrackState() const { return m_nTrackState; }
    int TrackHotPart() const { return m_nTrackHotPart; }
    const ControlLabels& Labels() const { return m_labels; }
    // The 100 ms tick, and the press timer's tick with the wait it asks for next.
    void onTick();
    void onPressTick();
    bool PressActive() const { return m_pressTimer.isActive(); }
    int PressWaitMs() const { return m_pressTimer.interval(); }
    // Process-wide; an empty probe restores the real cursor.
    static void SetCursorProbe(CursorProbe probe);
    // Sleeps of the page sub-steps (synchronous); tests replace it.
    static void SetSleeper(std::function<void(int ms)> sleeper);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent*) override {}
    void leaveEvent(QEvent*) override;

private:
    void PageBySubSteps(bool down);
    void SetBitmaps(const int (&ids)[15]);
    void UpdatePlacement(int cx, int cy);
    void RecalcLayout();
    void NotifyOwner();
    void WakeTick();
    void Repaint() { update(); }
    void ResetPartStates();
    void HoverAt(QPoint c);
    void StartPress();
    void DrawTrack(Canvas& dc, int dx, int dy);
    // The track of a bar with nothing to scroll (vertical).
    void DrawIdleTrack(Canvas& dc, int dx, int dy, COLORREF fill);
    // The two page areas either side of the thumb.
    void DrawVerticalPages(Canvas& dc, int dx, int dy, COLORREF fillBefore, COLORREF fillAfter);
    void DrawHorizontalPages(Canvas& dc, int dx, int dy, COLORREF fillBefore, COLORREF fillAfter);
    // Style 3: background bands over the top and bottom quarter of `r`, the frame between them (`r` left at
    // the frame, widened by 2).
    void FrameBetweenBands(Canvas& dc, Rect& r);
    void DrawFirstArrow(Canvas& dc, int x, int y);
    void DrawSecondArrow(Canvas& dc, int x, int y);
    void DrawThumb(Canvas& dc, int x, int y);
    void Frame(Canvas& dc, const Rect& r, bool style11);
    QPoint CursorPos() const;
    QWidget* WidgetAt(const QPoint& p) const;

    ScrollModel m_model;
    bool m_bPosChanged = false;
    bool m_bHorizontal = false;
    unsigned m_nPageSubSteps = 1;
    int m_nQuickSteps = 5;
    int m_nPageSubStepDelay = 5;
    int m_nPause = 100;
    int m_nDrawStyle = 0;
    int m_nAction = 0;
    unsigned m_nLineStep = 1;
    int m_nLineDelay = 100;
    ControlLabels m_labels;
    bool m_bPlaced = false;
    bool m_bPressed = false;
    bool m_bCaptured = false;
    int m_nArrowHeight = 0, m_nArrowWidth = 0;
    QImage m_bmArrow1[3], m_bmArrow2[3], m_bmThumb[3], m_bmThumbTop[3], m_bmThumbBottom[3];
    Rect m_rcBar;
    Rect m_rcWindowScreen;
    QPoint m_ptCursor;
    bool m_bMouseOutside = false;
    QTimer m_tickTimer;
    int m_nThumbMidHeight = 0, m_nThumbTopHeight = 0, m_nThumbBottomHeight = 0;
    ControlFont m_font{platform::SharedFonts::ScrollBar};
    int m_nCtrlId = 0;
    COLORREF m_crTrack = 0, m_crTrackHot = 0, m_crFrame1 = 0, m_crFrame2 = 0, m_crBackground = 0;
    int m_nHeight = 0, m_nWidth = 0;
    int m_nThumbTopWidth = 0, m_nThumbMidWidth = 0;
    ScrollLayout m_layout;
    int m_nArrow1State = 1, m_nArrow2State = 1, m_nTrackState = 1;
    int m_nTrackHotPart = 0;
    QPointer<QObject> m_pOwner;
    int m_nThumbLenV = 0, m_nThumbLenH = 0;
    bool m_bOnePieceThumb = false;
    int m_mode = 0;
    // Press repeat state machine.
    QTimer m_pressTimer;
    int m_pressCountdown = 0;
    bool m_pressFirst = true;
};

}  // namespace skin
