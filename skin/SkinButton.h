#pragma once
// The push button of every dialog: bitmap faces (normal, over, down, disabled), a flat face with a raised or
// sunken edge (mode 1) or a rounded face (mode 2), a caption drawn over the face, two extra labels, an
// optional draw callback, auto-repeat while held and a forced state. A click reaches the parent dialog as
// OnCommand(control id). The parent may also paint the button into its own buffer (DrawButton with own = false).
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "skin/Canvas.h"
#include "skin/ControlLabels.h"
#include "skin/Types.h"

namespace skin {

class CSkinButton : public QWidget {
    Q_OBJECT
public:
    using DrawCallback = std::function<void(Canvas& dc, int x, int y, int w, int h)>;

    // Mode 0: v1..v3 are the normal, over and down bitmap ids. Mode 3: the same, and the normal and over
    // caption-colour arguments are the disabled and extra bitmap ids (the button is then mode 0).
    // Modes 1 and 2: v1..v3 are the face colours.
    CSkinButton(QWidget* parent, int ctrlId, int mode, StringId caption, int v1, int v2, int v3,
                COLORREF captionNormal, COLORREF captionOver, COLORREF captionDown, COLORREF captionDisabled);
    ~CSkinButton() override;

    void SetBitmaps(int normal, int over, int down, int disabled = 0, int extra = 0, bool noResize = false);
    void ReplaceBitmaps(int normal, int over, int down);
    void SizeToBitmap();
    void SetCaption(StringId caption, COLORREF normal, COLORREF over, COLORREF down, COLORREF disabled);
    void LoadCaption(StringId caption);
    void SetCaptionText(const std::string& text);
    const std::string& CaptionText() const { return m_strCaption; }
    void SetFont(const char* face, int height, int width, int weight, bool shared);
    void SetAutoRepeat(bool on, int delayMs, int intervalMs);
    void SetLabel(int x, int y, const std::string& text, COLORREF colour, int which);
    void LoadLabel(int x, int y, StringId text, COLORREF colour, int which);
    void SetDrawCallback(DrawCallback cb);
    void SetForcedState(int state);
    int GetForcedState() const { return m_nForcedState; }
    // Placement from another dialog's control, taken again at the next paint.
    void PlaceOver(QWidget* dialog, int ctrlId);
    // The button's rectangle on the screen; unchanged when the button is not its parent's control.
    void GetPlaceholderRect(Rect& out);
    int GetWidth() const { return m_rcPlacement.width(); }
    int GetHeight() const { return m_rcPlacement.height(); }
    int GetRepeatCount() const { return m_nRepeatCount; }
    void SetUserValue(int v) { m_nUserValue = v; }
    int GetUserValue() const { return m_nUserValue; }
    int CtrlId() const { return m_nCtrlId; }

    // Paints the button: own = true into its own area at (0, 0), else into the parent's canvas at its place.
    void DrawButton(Canvas& dc, bool own);

    // Display state (1 normal, 2 over, 3 down), face size, mode: for painters and tests.
    int State() const { return m_nState; }
    int FaceWidth() const { return m_nWidth; }
    int FaceHeight() const { return m_nHeight; }
    // What the button paints, in its parent's coordinates: a bitmap face at its own size from the button's
    // top-left corner (a window larger than its face leaves the rest unpainted), else the whole window.
    QRect FaceRect() const;
    int Mode() const { return m_nMode; }
    bool IsPressed() const { return m_bPressed; }
    // The auto-repeat timer's tick (its delays are SetAutoRepeat's), exposed for tests.
    void onRepeatTick();
    bool RepeatActive() const { return m_repeatTimer.isActive(); }
    int RepeatWaitMs() const { return m_repeatTimer.interval(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent*) override {}
    void leaveEvent(QEvent*) override;
    void hideEvent(QHideEvent*) override;
    void changeEvent(QEvent* e) override;
    bool event(QEvent* e) override;
    void moveEvent(QMoveEvent* e) override;

private:
    void SetState(int state);
    void DrawCaption(Canvas& dc, int x, int y, bool enabled);
    void CaptureMouse();
    void ReleaseMouse();
    void Click();
    void TakePlacement(bool ownPaint);
    bool IsOwnControl() const;
    void StartRepeat();
    void RepeatPass();
    void StopRepeat();

    bool m_bPlaced = false;
    bool m_bPressed = false;
    bool m_bCaptured = false;
    int m_nState = 1;
    int m_nHeight = 0;
    int m_nWidth = 0;
    QImage m_bmpDown, m_bmpOver, m_bmpNormal, m_bmpDisabled, m_bmpExtra;
    int m_nMode = 0;
    std::string m_strCaption;
    Rect m_rcLocal;
    Rect m_rcPlacement;
    int m_nUserValue = 0;
    bool m_bAutoRepeat = false;
    bool m_bRepeatRunning = false;
    int m_nRepeatDelay = 0;
    int m_nRepeatInterval = 0;
    ControlLabels m_labels;
    DrawCallback m_pfnDrawCallback;
    int m_nRepeatCount = 1;
    ControlFont m_font{platform::SharedFonts::Button};
    int m_nCtrlId = 0;
    COLORREF m_crFace1 = 0, m_crFace2 = 0, m_crFace3 = 0;
    COLORREF m_crCaption = 0, m_crCaptionOver = 0, m_crCaptionDown = 0, m_crCaptionDisabled = 0;
    int m_nForcedState = 0;
    Rect m_rcHit;
    bool m_hitSet = false;
    // Auto-repeat state machine.
    QTimer m_repeatTimer;
    int m_repeatCountdown = 5;
    bool m_repeatFirst = true;
    bool m_afterLaterPass = false;
};

}  // namespace skin
