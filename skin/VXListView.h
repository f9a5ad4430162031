#pragma once
// The owner-drawn list of the main window: rows of typed cells laid out as cards, selection modes, per-row
// heights, clickable cells, pictures, ratings, scrolling through a linked CSkinScrollBar, dropped files.
//
// The row store and all state shared with worker threads live in ListModel under its one lock; painting
// holds that lock for a whole pass. Workers change rows only through the model; the repaint is queued to
// the GUI thread. Operations that touch the widget or its bar run on the GUI thread; called from a worker
// they are queued in call order.
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "skin/Canvas.h"
#include "skin/ListModel.h"

namespace skin {

class CVXListView;
class CSkinScrollBar;

// Key-state bits passed to the owner.
inline constexpr unsigned MK_LBUTTON = 0x0001;
inline constexpr unsigned MK_RBUTTON = 0x0002;
inline constexpr unsigned MK_SHIFT = 0x0004;
inline constexpr unsigned MK_CONTROL = 0x0008;
inline constexpr unsigned MK_MBUTTON = 0x0010;
inline constexpr unsigned MK_XBUTTON1 = 0x0020;
inline constexpr unsigned MK_XBUTTON2 = 0x0040;

inline constexpr int WM_LIST_BUTTON = 0x8004;

// What the list tells its dialog. Called on the GUI thread, never under the list lock.
class IListOwner {
public:
    virtual ~IListOwner() = default;
    virtual void OnListPress(CVXListView* list, Qt::MouseButton button, unsigned mkFlags, QPoint dialogPos) = 0;
    virtual void OnListDoubleClick(CVXListView* list, unsigned mkFlags) = 0;
    virtual void OnListXButton(CVXListView* list, Qt::MouseButton button, unsigned mkFlags, QPoint listPos) = 0;
    virtual void OnListButton(CVXListView* list, int row, int col) = 0;
};

// Where the cursor is and which widget is under it; tests replace it.
struct ListCursorProbe {
    std::function<QPoint()> pos;
    std::function<QWidget*(const QPoint&)> widgetAt;
};

class CVXListView : public QWidget, public ListModel {
    Q_OBJECT
public:
    // `parent` is the dialog; the list sits over its placeholder's rectangle (set by the dialog) and keeps
    // `ctrlId` as its control id.
    CVXListView(QWidget* parent, int ctrlId, std::string instanceName);
    ~CVXListView() override;

    const std::string& InstanceName() const { return m_strInstanceName; }
    void SetOwner(IListOwner* owner) { m_pParent = owner; }

    // ---- set-up (any thread)
    int SetSubItemTitles(std::initializer_list<int> stringIds);
    void SetSelectionMode(int mode, int perItemHeights, int rowFrameStyle, int headerStrip);
    void SetColours(COLORREF back, COLORREF currentFill, COLORREF stateText, COLORREF text, COLORREF stateTextCurrent,
                    COLORREF textCurrent, COLORREF stateTextSelected, COLORREF textSelected, COLORREF imageFrame,
                    COLORREF line, COLORREF boxFill, COLORREF unused, COLORREF boxHover, COLORREF boxPressed);
    void SetDisabledColours(COLORREF stateText, COLORREF text);
    void SetHighlightItem(int row, COLORREF colour);
    void SetMarkupColours(COLORREF a, COLORREF b, COLORREF c);
    void SetFonts(const char* titleFace, int titleHeight, int titleWidth, int titleWeight, const char* textFace,
                  int textHeight, int textWidth, int textWeight, const char* thirdFace, int thirdHeight,
                  int thirdWidth, int thirdWeight, int shared);
    void SetBoxCellStyle(int width, int height, int gap, int centred, const char* face, int fontHeight, int fontWidth,
                         int fontWeight);
    void SetItemHeight(int unused, int height);
    void SetImageArea(int x, int y, int width, int height, int unscaled);
    int SetImageBackground(int bitmapId, int x, int y, int boxWidth, int boxHeight, int notBehind, int transparent,
                           COLORREF transparentColour);
    void SetShadowOffset(int px);
    void SetHotCellBackground(int margin, int darken);
    void SetImageGap(int px);
    void SetEmptyText(const std::string& text, int nearTop);
    void SetEmptyTextId(int stringId, int nearTop);
    const std::string& EmptyText() const { return m_strEmptyText; }
    void SetHeaderText(const std::string& text);
    void SetHeaderTextId(int stringId);
    void SetHeaderColours(COLORREF text, COLORREF fill, COLORREF frame);
    // A picture drawn in the header strip in place of its fill and text (its last column stretched to the
    // strip's width); 0 or -1 none.
    void SetHeaderPicture(int bitmapId);
    bool HasHeaderPicture() const;
    void SetRatingBitmaps(int fullId, int emptyId);
    void SetVotesFormats(const std::string& plural, const std::string& singular);
    void SetNoBackground(int flag);
    void SetScrollStep(int lines);
    void SetDropFilesCallback(std::function<void(const std::string& path, bool more)> cb);

    // ---- GUI-side operations (from a worker they are queued in call order)
    void SetScrollBar(CSkinScrollBar* bar, int placement);
    CSkinScrollBar* GetScrollBar() const;
    void Redraw(int erase = 0);
    void UpdateScrollRange();
    void SaveScrollPos();
    void RestoreScrollPos();
    // The row at the top, `within` past its start (scroll units), kept there while the rows are measured.
    void ScrollToItem(int row, int within = 0);
    void ScrollToItemText(int col, const std::string& text, int now);
    void SetPendingTopItem(int row);
    void RecalcItemHeights();
    // As DeleteAllItems, and forgets the painted rows' rectangles and the per-row heights.
    void ResetItems();
    // Hides the list, then takes and releases the lock once (no paint pass runs afterwards). The take is
    // bounded (kHideWaitSeconds on the wait clock); false when the lock stayed held.
    static constexpr int kHideWaitSeconds = 10;
    bool HideAndWait();

    // Lists of at most this many rows are measured whole after a change; longer ones as their rows show.
    static constexpr int kMeasureAllRows = 500;

    // ---- painting: into the own window (own = 1, list coordinates) or the dialog's picture (own = 0, at the
    // list's place in the dialog). Returns 1 when row heights changed, 0, -1 for place-only, -2 when hidden.
    int PaintIt(Canvas& dc, int own, int measureOnly, int placeOnly);

    // ---- for tests and the dialog painter
    void onTimerTick();
    static void SetCursorProbe(ListCursorProbe probe);
    std::vector<Rect> VisibleRowRects() const;
    struct HotCell {
        Rect rect;
        int row;
        int col;
    };
    std::vector<HotCell> HotCells() const;
    int GetLineHeight() const;
    QWidget* Dialog() const;
    // Runs the queued GUI operations now (GUI thread).
    void FlushQueued();

protected:
    // Queued calls by name: the call record is made inside Qt, so nothing of it is shared with the worker.
    Q_INVOKABLE void onQueuedUpdate();
    Q_INVOKABLE void onQueuedDrain();

    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

    void RowsChanged(unsigned flags) override;
    void PointerDropped(const void* p) override;

private:
    struct Colours {
        COLORREF c[14] = {};
        COLORREF shade[14] = {};
        COLORREF belowRows = 0, belowRowsDisabled = 0;
        COLORREF highlight = 0xFFC600, highlightDisabled = 0;
        COLORREF markup[3] = {0, 0, 0};
    };
    enum {
        cBack,
        cCurrentFill,
        cStateText,
        cText,
        cStateTextCurrent,
        cTextCurrent,
        cStateTextSelected,
        cTextSelected,
        cImageFrame,
        cLine,
        cBoxFill,
        cUnused,
        cBoxHover,
        cBoxPressed
    };
    struct Markup {
        int font = 0;
        int colour = 0;
        bool dimmed = false;
        std::string_view rest;
    };
    struct CellCursor {
        int x = 0, y = 0, lineStart = 0;
        int lowestPicture = 0;
    };
    struct RowLook {
        bool selected = false;
        bool current = false;
        COLORREF fill = 0;
    };

    // Runs `fn` now on the GUI thread (after what is queued), else queues it.
    void OnGui(std::function<void()> fn);
    void DrainQueue();
    void Place();
    void PlaceScrollBar();
    void UpdateScrollRangeNow();
    void OnScrollPos(CSkinScrollBar* bar);
    QPoint ToDialog(QPoint listPos) const;
    Rect ToDialog(const Rect& r) const;
    unsigned MkFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) const;
    void HandlePress(QMouseEvent* e, bool right);
    void RequestUpdate();

    // Painting (under the lock).
    COLORREF Col(int which, bool disabled) const;
    // The colour with `by` taken from each channel, at least 0.
    static COLORREF Shade(COLORREF c, int by);
    QFont TitleFont() const;
    QFont TextFont() const;
    std::optional<QFont> ThirdFont() const;
    static Markup ParseMarkup(std::string_view text);
    COLORREF MarkupColour(const Markup& m, COLORREF byLook) const;
    // One painting pass over the rows: where they go and how.
    struct RowsPass {
        Rect rows;         // inside the border, below the header strip
        QPoint toDialog;   // the list's offset in its dialog
        bool own = false;  // painting the list's own widget (else the dialog's canvas)
        bool measuring = false;
        bool measuringAll = false;
        bool disabled = false;
    };
    void PaintHeaderStrip(Canvas& dc, const Rect& R, const Rect& client0, bool own, const QFont& titleFont);
    // The first row painted at the scroll position; sets the first row's offset. Under the list lock.
    int FirstPaintedRowLocked(bool measuringAll);
    RowLook RowLookOf(int row, bool disabled) const;
    // Paints (or measures) the rows from the scroll position down; the y below the last one. Under the lock.
    int PaintRowsLocked(Canvas& dc, const RowsPass& pass, bool& heightsChanged);
    // The fill below the rows, the scroll bar on the dialog's canvas and the empty text.
    void PaintBelowRows(Canvas& dc, const Rect& R, int Y, bool own, bool disabled, const QFont& titleFont);
    // After rows changed height: the scroll range, then the kept or pending scroll position.
    void ScrollAfterRemeasure(int restorePos, int pendingTop, int scrolledTo);
    void DrawCell(Canvas& dc, int row, int col, const Rect& rowRect, const Rect& client, const RowLook& look,
                  CellCursor& cur, bool own, bool measuring, bool disabled);
    COLORREF TextColourOf(const RowLook& look, bool disabled) const;
    COLORREF StateColourOf(const RowLook& look, bool disabled) const;
    // The text cells: each sets its font and colour, draws (or wraps) and moves the cursor past it.
    void DrawTitledTextCell(Canvas& dc, int type, int col, std::string_view text, const Rect& client, CellCursor& cur,
                            COLORREF colour);
    void DrawPlainTextCell(Canvas& dc, int type, int prevType, std::string_view text, const Rect& client,
                           CellCursor& cur, COLORREF colour);
    void DrawStateTextCell(Canvas& dc, int type, std::string_view text, const Rect& client, CellCursor& cur,
                           COLORREF colour);
    // A box text in rows of one height: its text alone, one box advance down.
    void DrawFixedBoxText(Canvas& dc, int prevType, std::string_view text, CellCursor& cur, bool disabled);
    // The picture of a state-bitmap item for the row's look.
    FIBITMAP* StateBitmapOf(const CListBitmapItem& item, int row, const RowLook& look) const;
    void DrawPictureCell(Canvas& dc, FIBITMAP* bmp, unsigned flags, const Rect& client, int row, const RowLook& look,
                         CellCursor& cur, bool disabled);
    void DrawHotPicture(Canvas& dc, CListBitmapItem* item, int row, int col, const Rect& rowRect, const Rect& client,
                        const RowLook& look, CellCursor& cur, bool own);
    void DrawBoxCell(Canvas& dc, int type, int nextType, std::string_view text, int row, int col, const Rect& client,
                     CellCursor& cur, bool own, bool disabled);
    void DrawRating(Canvas& dc, int x, int y, double percent, int votes, bool disabled);
    void DrawFreeImage(Canvas& dc, int x, int y, int w, int h, FIBITMAP* bmp, unsigned flags);
    void DarkenBehind(Canvas& dc, int x, int y, int w, int h, COLORREF fill);
    // The width a picture cell takes in every row (texts beside it start past it).
    int PictureCellWidth() const;
    const QImage& ImageOf(FIBITMAP* bmp, bool redTransparent);
    int WrapText(Canvas& dc, std::string_view text, bool breakAnywhere, const Rect& client, CellCursor& cur,
                 bool underline, COLORREF underlineColour, int* pitch);

    std::string m_strInstanceName;
    int m_nCtrlId;
    IListOwner* m_pParent = nullptr;

    // Guarded by the list lock.
    Colours m_cr;
    COLORREF m_crHeaderText = 0, m_crHeaderFill = 0xA0A0A0, m_crHeaderFrame = 0x909090;
    std::string m_strHeaderText;
    QImage m_headerPicture;
    int m_bBoxTextCentred = 1;
    int m_nBoxWidth = 140, m_nBoxHeight = 16, m_nBoxAdvance = 18;
    QFont m_boxFont;
    int m_nHotCellMargin = 0, m_nHotCellDarken = 0;
    int m_nImageGap = 0;
    int m_nImageBoxWidth = 144, m_nBackWidth = 0, m_nImageBoxHeight = 80, m_nBackHeight = 0;
    int m_bNoBackBehindImage = 0;
    std::string m_strVotesPlural = "%2.0f%% (%i votes)", m_strVotesSingular = "%2.0f%% (%i vote)";
    QImage m_backBitmap;
    int m_nBackSrcWidth = 0, m_nBackSrcHeight = 0;
    int m_nImageOffsetX = 0, m_nImageOffsetY = 0;
    std::string m_strEmptyText = "No Items";
    int m_bEmptyTextNearTop = 0;
    int m_bBackUnscaled = 0;
    int m_bBackTransparent = 0;
    COLORREF m_crBackTransparent = 0;
    QImage m_backKeyed;
    int m_nShadowOffset = 2;
    int m_iRowFrameStyle = 0;
    int m_bNoBackground = 0;
    int m_nCellMargin = 5;
    int m_nBorderWidth = 1;
    int m_iScrollStep = 4;
    int m_nLineHeight = 16;
    std::optional<QFont> m_titleFont, m_textFont, m_thirdFont;
    int m_nStarFullId = 0, m_nStarEmptyId = 0;
    QImage m_starFull, m_starEmpty;
    bool m_starsLoaded = false;
    std::vector<Rect> m_VisibleRowRects;
    std::vector<HotCell> m_hotCells;
    Rect m_rcPressedHotCell;
    QPoint m_ptMouseParent{-100000, -100000};
    std::unordered_map<const void*, QImage> m_images, m_keyedImages;
    std::function<void(const std::string&, bool)> m_pfnDropFiles;

    // GUI thread only.
    QPointer<CSkinScrollBar> m_pScrollBar;
    int m_iScrollBarPlace = 0;
    int m_nWidth = -1, m_nHeight = -1;
    bool m_bPlaced = false;
    bool m_inResize = false;
    QTimer m_timer;
    bool m_bMouseOutside = false;
    bool m_bMouseMayBeBack = true;  // a mouse event came since the timer last found the cursor outside
    int m_wheelAccum = 0;

    std::atomic<bool> m_dirty{false};
    std::mutex m_queueMutex;
    std::deque<std::function<void()>> m_queue;
    bool m_drainPosted = false;
};

}  // namespace skin
