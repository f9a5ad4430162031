/*
 * Handles set-up, input and scrolling for a skinned row list, working with a separate scroll bar
 * widget that sits beside it. List state is guarded by the lock that Lock() takes; GUI work asked
 * for on another thread, or while the lock is held, goes through OnGui() and runs later on the
 * widget's thread. Presses and moves are matched against row and hot-cell rectangles kept in
 * dialog coordinates, and the current, selected and hover state they set is shown by the next
 * paint. The bar reports its position through posted messages, and its range is worked out again
 * when size or rows change. A 300 ms timer ends hover and press states once the cursor has gone.
 */
#include "skin/VXListView.h"

#include <QApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QUrl>
#include <QWheelEvent>

#include <cstdio>
#include <cstring>

#include "core/WaitClock.h"
#include "platform/PostedMessage.h"
#include "platform/gui/SharedFonts.h"
#include "skin/Bitmaps.h"
#include "skin/DialogUnits.h"
#include "skin/Fonts.h"
#include "skin/SkinScrollBar.h"

namespace skin {
namespace {

// Shared by all lists. onTimerTick() uses each of its functions when it is set and asks Qt
// otherwise.
ListCursorProbe g_probe;

// The fonts of SetFonts(..., 1), shared by every list whose own font is null. Guarded by their own mutex;
// painters copy the values under it.
std::mutex g_sharedFontsMutex;
// Three slots in the order title, text, third, used while there is no current
// platform::SharedFonts.
std::optional<QFont>* FallbackSharedFonts()
{
    static auto* fonts = new std::optional<QFont>[3];  // outlives the application on purpose
    return fonts;
}
// Hands out a reference into shared storage, so the caller must hold g_sharedFontsMutex until it
// has finished reading or writing. The index must be 0 (title), 1 (text) or 2 (third); it is not
// checked. The current SharedFonts is looked up on each call, so a font put in the fallback slots
// is not found here once such an object exists.
std::optional<QFont>& SharedListFont(int which)
{
    if (auto* sf = platform::SharedFonts::Current()) {
        const platform::SharedFonts::Slot kListSlots[3] = {
            platform::SharedFonts::ListTitle, platform::SharedFonts::ListText, platform::SharedFonts::ListThird};
        // The cast lets SetFonts() write through the same accessor that the painters read from.
        return const_cast<std::optional<QFont>&>(sf->Get(kListSlots[which]));
    }
    return FallbackSharedFonts()[which];
}

// A vote format must hold one floating conversion followed by one integer conversion (and "%%").
bool ValidVotesFormat(const std::string& f)
{
    // For "%2.0f%% (%i votes)" the state goes to 1 at the f, passes over the "%%" and ends at 2 on
    // the i. "%i %f" fails at its first conversion, because an integer is accepted only in state
    // 1, and a third conversion fails because nothing is accepted in state 2.
    int seen = 0;  // 0 none, 1 the float, 2 the integer
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%')
            continue;
        if (i + 1 < f.size() && f[i + 1] == '%') {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        // Flags, width and precision are skipped. A '*' or a length letter such as the l of "%ld"
        // is not in this set, so it is taken as the conversion and refused; a '*' would need an
        // argument of its own.
        while (j < f.size() && std::strchr("-+ #0123456789.", f[j]))
            ++j;
        if (j >= f.size())
            return false;
        char conv = f[j];
        if (seen == 0 && std::strchr("fFeEgG", conv))
            seen = 1;
        else if (seen == 1 && (conv == 'i' || conv == 'd'))
            seen = 2;
        else
            return false;
        i = j;
    }
    return seen == 2;
}

}  // namespace

// Gives the list its defaults through the same setters that callers use, so derived values such as
// the shaded colours and the box advance are filled in as well. A parent that is not an IListOwner
// leaves m_pParent null, and the event handlers then skip their notifications.
CVXListView::CVXListView(QWidget* parent, int ctrlId, std::string instanceName)
    : QWidget(parent), m_strInstanceName(std::move(instanceName)), m_nCtrlId(ctrlId)
{
    SetCtrlId(this, ctrlId);
    m_pParent = dynamic_cast<IListOwner*>(parent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    // Qt does not clear the widget before painting with this set, so the paint code has to cover
    // the whole area itself. SetNoBackground() switches it off again.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    // The timer is only set up here; Place() starts it and hideEvent() stops it.
    m_timer.setInterval(300);
    connect(&m_timer, &QTimer::timeout, this, [this] { onTimerTick(); });

    // These are COLORREF values with red in the low byte, so 0xFF0000 (state text of a selected
    // row) is blue.
    SetColours(0xFFFFFF, 0x505050, 0, 0, 0, 0x404040, 0xFF0000, 0xFFFFFF, 0x606060, 0xFFFFFF, 0xA0A0A0, 0x909090,
               0xC0C0C0, 0xC0C0C0);
    SetScrollUnitsPerItem(8);
    SetEmptyText("No Items", 0);
    SetSelectionMode(0, 0, 0, 0);
    SetItemHeight(3000, 80);
    SetShadowOffset(2);
    SetMinItemHeight(40);
    SetBoxCellStyle(140, 16, 2, 1, "Arial", 10, 0, 700);
    m_nLineHeight = GetLineHeight();
}

CVXListView::~CVXListView()
{
    m_timer.stop();
    auto g = Lock();
    ReleaseAllRows();
    m_iNumItems = 0;
    m_cells.clear();
}

// A list without a parent is its own dialog, and ToDialog() then leaves positions as they are.
QWidget* CVXListView::Dialog() const { return parentWidget() ? parentWidget() : const_cast<CVXListView*>(this); }

// ---- queued GUI operations

void CVXListView::OnGui(std::function<void()> fn)
{
    const bool gui = QThread::currentThread() == thread();
    // Work runs at once only on the widget's thread with the list lock free. A caller that holds
    // the lock gets its work queued even on that thread, so that fn does not run in the middle of
    // the caller's change. Older entries are drained first, which keeps the order of the calls.
    if (gui && !m_DataAccess.HeldByThisThread()) {
        DrainQueue();
        fn();
        return;
    }
    std::lock_guard<std::mutex> q(m_queueMutex);
    m_queue.push_back(std::move(fn));
    // One posted drain serves however many entries follow. DrainQueue() clears the flag under the
    // same mutex in which it finds the queue empty, so no entry can slip in without a drain to
    // come.
    if (!m_drainPosted) {
        m_drainPosted = true;
        QMetaObject::invokeMethod(this, "onQueuedDrain", Qt::QueuedConnection);
    }
}

void CVXListView::onQueuedDrain() { DrainQueue(); }

void CVXListView::onQueuedUpdate()
{
    // Cleared before update(), so a request arriving from now on posts a new repaint and is not
    // lost.
    m_dirty.store(false);
    update();
}

// Takes one entry at a time and runs it with the queue mutex released, because an entry may call
// OnGui() itself. Such a nested call drains the rest first: with A and B queued, and A calling
// OnGui(C), B and then C run before A returns.
void CVXListView::DrainQueue()
{
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> q(m_queueMutex);
            if (m_queue.empty()) {
                m_drainPosted = false;
                return;
            }
            fn = std::move(m_queue.front());
            m_queue.pop_front();
        }
        fn();
    }
}

// Runs the waiting operations on the calling thread, so it must be called on the GUI thread and
// without the list lock.
void CVXListView::FlushQueued() { DrainQueue(); }

// Can be called from any thread. While one repaint is pending further calls post nothing, so a
// hundred row changes in a loop cost one queued event.
void CVXListView::RequestUpdate()
{
    if (!m_dirty.exchange(true))
        QMetaObject::invokeMethod(this, "onQueuedUpdate", Qt::QueuedConnection);
}

void CVXListView::RowsChanged(unsigned flags)
{
    if (flags & (kRepaint | kRedrawErase))
        RequestUpdate();
    if (flags & kScrollRange)
        OnGui([this] { UpdateScrollRangeNow(); });
}

// The picture caches are keyed by address. An entry left behind could be found again for a new
// object that happens to be allocated at the same address.
void CVXListView::PointerDropped(const void* p)
{
    m_images.erase(p);
    m_keyedImages.erase(p);
}

// ---- set-up

int CVXListView::SetSubItemTitles(std::initializer_list<int> stringIds)
{
    std::vector<std::string> titles;
    // An id of 0 gives an empty title but keeps its column: {5, 0, 7} makes three titles.
    for (int id : stringIds)
        titles.push_back(id ? LoadString(id) : std::string());
    return SetColumnTitles(titles);
}

// In mode 0 a press makes a row current; in modes 1 and 2 the current row also follows the mouse,
// and mode 2 keeps a selected state per row. Mode 3 ignores rows and tracks hot cells under the
// cursor instead. The call also clears the header text and resets the header colours, so header
// setters have to come after it.
void CVXListView::SetSelectionMode(int mode, int perItemHeights, int rowFrameStyle, int headerStrip)
{
    {
        auto g = Lock();
        m_iSelectionMode = mode;
        m_iRowFrameStyle = rowFrameStyle;
        m_bHeaderStrip = headerStrip != 0;
        m_strHeaderText.clear();
        m_crHeaderText = 0;
        m_crHeaderFill = 0xA0A0A0;
        m_crHeaderFrame = 0x909090;
    }
    SetPerItemHeights(perItemHeights != 0);
    OnGui([this, perItemHeights] {
        if (!m_pScrollBar)
            return;
        if (perItemHeights)
            m_pScrollBar->SetScrollSpeed(1, 100, 5, 1, 5, 100);
        // The bar starts below the header strip when there is one.
        PlaceScrollBar();
    });
    // With heights per item the scroll position counts pixels, so one step of the bar must equal
    // one unit.
    if (perItemHeights)
        SetScrollUnitsPerItem(1);
    RequestUpdate();
}

// Fills two tables: the colours as given, and the shaded set whose text entries
// SetDisabledColours() replaces. Calling this again overwrites those replacements, so
// SetDisabledColours() has to come afterwards.
void CVXListView::SetColours(COLORREF back, COLORREF currentFill, COLORREF stateText, COLORREF text,
                             COLORREF stateTextCurrent, COLORREF textCurrent, COLORREF stateTextSelected,
                             COLORREF textSelected, COLORREF imageFrame, COLORREF line, COLORREF boxFill,
                             COLORREF unused, COLORREF boxHover, COLORREF boxPressed)
{
    {
        auto g = Lock();
        // The tables are indexed by constants such as cStateText and cImageFrame, so this order
        // must match theirs.
        const COLORREF c[14] = {
            back,         currentFill, stateText, text,    stateTextCurrent, textCurrent, stateTextSelected,
            textSelected, imageFrame,  line,      boxFill, unused,           boxHover,    boxPressed};
        for (int i = 0; i < 14; ++i) {
            m_cr.c[i] = c[i];
            // Entries 0 to 9 are shaded except the image frame; the last four, from the box fill
            // on, are the same in both tables.
            m_cr.shade[i] = (i < 10 && i != cImageFrame) ? Shade(c[i], 50) : c[i];
        }
        m_cr.belowRows = Shade(back, 10);
        m_cr.belowRowsDisabled = Shade(m_cr.belowRows, 50);
    }
    RequestUpdate();
}

// Asks for no repaint, so the new colours show with the next paint.
void CVXListView::SetDisabledColours(COLORREF stateText, COLORREF text)
{
    auto g = Lock();
    m_cr.shade[cStateText] = stateText;
    m_cr.shade[cText] = text;
}

void CVXListView::SetHighlightItem(int row, COLORREF colour)
{
    {
        auto g = Lock();
        m_iHighlightItem = row;
        m_cr.highlight = colour;
        m_cr.highlightDisabled = Shade(colour, 50);
    }
    RequestUpdate();
}

void CVXListView::SetMarkupColours(COLORREF a, COLORREF b, COLORREF c)
{
    auto g = Lock();
    m_cr.markup[0] = a;
    m_cr.markup[1] = b;
    m_cr.markup[2] = c;
}

// Builds the fonts before taking a lock, then stores them for this list or, with shared set, for
// every list that has none of its own. A null thirdFace leaves the earlier third font in place. A
// list's own fonts still win after a shared call.
void CVXListView::SetFonts(const char* titleFace, int titleHeight, int titleWidth, int titleWeight,
                           const char* textFace, int textHeight, int textWidth, int textWeight, const char* thirdFace,
                           int thirdHeight, int thirdWidth, int thirdWeight, int shared)
{
    QFont title = MakeFont(titleFace, titleHeight, titleWidth, titleWeight);
    QFont text = MakeFont(textFace, textHeight, textWidth, textWeight);
    std::optional<QFont> third;
    if (thirdFace)
        third = MakeFont(thirdFace, thirdHeight, thirdWidth, thirdWeight);
    if (shared) {
        std::lock_guard<std::mutex> f(g_sharedFontsMutex);
        SharedListFont(0) = title;
        SharedListFont(1) = text;
        if (third)
            SharedListFont(2) = third;
    } else {
        auto g = Lock();
        m_titleFont = title;
        m_textFont = text;
        if (third)
            m_thirdFont = third;
    }
    // GetLineHeight() measures with whichever fonts now apply. Other lists that use the shared
    // fonts measure theirs again when they are next placed.
    const int lh = GetLineHeight();
    auto g = Lock();
    m_nLineHeight = lh;
}

void CVXListView::SetBoxCellStyle(int width, int height, int gap, int centred, const char* face, int fontHeight,
                                  int fontWidth, int fontWeight)
{
    QFont f = MakeFont(face, fontHeight, fontWidth, fontWeight);
    auto g = Lock();
    m_nBoxWidth = width;
    m_nBoxHeight = height;
    // Distance from the top of one box to the top of the next: the constructor's height 16 and gap
    // 2 give 18.
    m_nBoxAdvance = height + gap;
    m_bBoxTextCentred = centred;
    m_boxFont = f;
}

// The first argument is ignored: the constructor's SetItemHeight(3000, 80) sets a height of 80.
void CVXListView::SetItemHeight(int, int height)
{
    SetFixedItemHeight(height);
    UpdateScrollRange();
}

void CVXListView::SetImageArea(int x, int y, int width, int height, int unscaled)
{
    auto g = Lock();
    m_nImageOffsetX = x;
    m_nImageOffsetY = y;
    m_nImageBoxWidth = width;
    m_nImageBoxHeight = height;
    m_nBackSrcWidth = width;
    m_nBackSrcHeight = height;
    m_bBackUnscaled = unscaled;
}

// Returns 1 when a picture was loaded and 0 otherwise. A bitmapId of -1 removes the background and
// returns early, with the image offsets and item height already reset but the minimum item height
// untouched. The picture is loaded before the lock is taken, so other threads are not held up by
// it.
int CVXListView::SetImageBackground(int bitmapId, int x, int y, int boxWidth, int boxHeight, int notBehind,
                                    int transparent, COLORREF transparentColour)
{
    QImage img = bitmapId == -1 ? QImage() : LoadBitmap(bitmapId);
    int minHeight;
    int result;
    {
        auto g = Lock();
        m_nImageOffsetX = m_nImageOffsetY = 0;
        // The item height starts again from 96 and a loaded picture adds its y offset, so y = 4
        // gives 100. A height set earlier with SetItemHeight() is lost.
        m_nItemHeight = 96;
        m_bNoBackBehindImage = notBehind;
        m_bBackTransparent = transparent;
        m_crBackTransparent = transparentColour;
        m_backBitmap = QImage();
        m_backKeyed = QImage();
        if (bitmapId == -1)
            return 0;
        if (!img.isNull()) {
            m_backBitmap = img.convertToFormat(QImage::Format_RGB32);
            // Exact pixels of the transparent colour become see-through.
            m_backKeyed = m_backBitmap.convertToFormat(QImage::Format_ARGB32);
            // COLORREF has red in the low byte and QRgb has blue there, so the key is rebuilt
            // channel by channel: 0x0000FF becomes a QRgb with red 255. qRgb() also sets the alpha
            // byte, which is why the comparison below masks it out.
            const QRgb key = qRgb(GetR(transparentColour), GetG(transparentColour), GetB(transparentColour));
            for (int yy = 0; yy < m_backKeyed.height(); ++yy) {
                auto* line = reinterpret_cast<QRgb*>(m_backKeyed.scanLine(yy));
                for (int xx = 0; xx < m_backKeyed.width(); ++xx)
                    if ((line[xx] & 0xFFFFFF) == (key & 0xFFFFFF))
                        line[xx] = 0;
            }
            m_nBackWidth = m_nBackSrcWidth = img.width();
            m_nBackHeight = m_nBackSrcHeight = img.height();
            m_nImageBoxWidth = boxWidth;
            m_nImageBoxHeight = boxHeight;
            m_nImageOffsetX = x;
            m_nImageOffsetY = y;
            m_nItemHeight += y;
            // The row must hold the picture and a margin above and below: 60 pixels with a margin
            // of 2 need 64.
            minHeight = img.height() + 2 * m_nCellMargin;
            result = 1;
        } else {
            m_nBackWidth = m_nBackSrcWidth = m_nBackHeight = m_nBackSrcHeight = 0;
            m_nImageBoxWidth = m_nImageBoxHeight = 0;
            minHeight = 2 * m_nCellMargin;
            result = 0;
        }
        SetMinItemHeight(minHeight);
    }
    RequestUpdate();
    return result;
}

void CVXListView::SetShadowOffset(int px)
{
    auto g = Lock();
    m_nShadowOffset = px;
}

void CVXListView::SetHotCellBackground(int margin, int darken)
{
    auto g = Lock();
    m_nHotCellMargin = margin;
    m_nHotCellDarken = darken;
}

void CVXListView::SetImageGap(int px)
{
    auto g = Lock();
    m_nImageGap = px;
}

void CVXListView::SetEmptyText(const std::string& text, int nearTop)
{
    {
        auto g = Lock();
        m_strEmptyText = text;
        m_bEmptyTextNearTop = nearTop;
    }
    RequestUpdate();
}

void CVXListView::SetEmptyTextId(int stringId, int nearTop)
{
    // Id 0 clears the text and leaves the near-top setting as it was; no repaint is requested.
    if (stringId == 0) {
        auto g = Lock();
        m_strEmptyText.clear();
        return;
    }
    SetEmptyText(LoadString(stringId), nearTop);
}

void CVXListView::SetHeaderText(const std::string& text)
{
    {
        auto g = Lock();
        m_strHeaderText = text;
    }
    RequestUpdate();
}

void CVXListView::SetHeaderTextId(int stringId) { SetHeaderText(stringId ? LoadString(stringId) : std::string()); }

void CVXListView::SetHeaderPicture(int bitmapId)
{
    // An id of 0 or less gives a null image, which removes the picture and makes
    // HasHeaderPicture() false.
    QImage picture = bitmapId > 0 ? LoadBitmap(bitmapId) : QImage();
    {
        auto g = Lock();
        m_headerPicture = std::move(picture);
    }
    RequestUpdate();
}

bool CVXListView::HasHeaderPicture() const
{
    auto g = Lock();
    return !m_headerPicture.isNull();
}

void CVXListView::SetHeaderColours(COLORREF text, COLORREF fill, COLORREF frame)
{
    auto g = Lock();
    m_crHeaderText = text;
    m_crHeaderFill = fill;
    m_crHeaderFrame = frame;
}

// Only notes the ids; the cleared flag marks pictures loaded for the earlier ids as out of date.
void CVXListView::SetRatingBitmaps(int fullId, int emptyId)
{
    auto g = Lock();
    m_nStarFullId = fullId;
    m_nStarEmptyId = emptyId;
    m_starsLoaded = false;
}

// A format that fails the check is replaced by the built-in text, since a printf-style call with
// mismatched arguments has undefined behaviour.
void CVXListView::SetVotesFormats(const std::string& plural, const std::string& singular)
{
    auto g = Lock();
    m_strVotesPlural = ValidVotesFormat(plural) ? plural : "%2.0f%% (%i votes)";
    m_strVotesSingular = ValidVotesFormat(singular) ? singular : "%2.0f%% (%i vote)";
}

void CVXListView::SetNoBackground(int flag)
{
    {
        auto g = Lock();
        m_bNoBackground = flag;
    }
    OnGui([this, flag] { setAttribute(Qt::WA_OpaquePaintEvent, flag == 0); });
}

void CVXListView::SetScrollStep(int lines)
{
    auto g = Lock();
    m_iScrollStep = lines;
}

void CVXListView::SetDropFilesCallback(std::function<void(const std::string&, bool)> cb)
{
    auto g = Lock();
    m_pfnDropFiles = std::move(cb);
}

// The list's own font wins, then the shared one, then Arial. It reads m_titleFont without locking,
// so the caller should hold the list lock, as GetLineHeight() does. That makes the lock order list
// first, fonts second; taking the list lock while holding g_sharedFontsMutex could deadlock.
QFont CVXListView::TitleFont() const
{
    if (m_titleFont)
        return *m_titleFont;
    std::lock_guard<std::mutex> f(g_sharedFontsMutex);
    const auto& s = SharedListFont(0);
    return s ? *s : MakeFont("Arial", 16, 0, 700);
}

QFont CVXListView::TextFont() const
{
    if (m_textFont)
        return *m_textFont;
    std::lock_guard<std::mutex> f(g_sharedFontsMutex);
    const auto& s = SharedListFont(1);
    return s ? *s : MakeFont("Arial", 16, 0, 400);
}

// Unlike the title and text fonts this one has no built-in default, so callers must handle an
// empty result.
std::optional<QFont> CVXListView::ThirdFont() const
{
    if (m_thirdFont)
        return m_thirdFont;
    std::lock_guard<std::mutex> f(g_sharedFontsMutex);
    return SharedListFont(2);
}

// The taller of the two fonts decides, so that either fits on a line. The fonts are copied under
// the lock and measured after it is released.
int CVXListView::GetLineHeight() const
{
    QFont text, title;
    {
        auto g = Lock();
        text = TextFont();
        title = TitleFont();
    }
    return std::max(QFontMetrics(text).height(), QFontMetrics(title).height());
}

// ---- scrolling (GUI thread; queued from workers)

CSkinScrollBar* CVXListView::GetScrollBar() const { return m_pScrollBar; }

void CVXListView::SetScrollBar(CSkinScrollBar* bar, int placement)
{
    // The bar is held by a QPointer because it may be deleted before a queued call runs; the list
    // then simply ends up without a bar.
    OnGui([this, bar = QPointer<CSkinScrollBar>(bar), placement] {
        m_pScrollBar = bar;
        m_iScrollBarPlace = placement;
        if (!bar)
            return;
        bar->SetOwner(this);
        // An empty range until UpdateScrollRangeNow() sets the real one.
        bar->SetRange(0, 1, 0);
        PlaceScrollBar();
    });
}

void CVXListView::Redraw(int) { RequestUpdate(); }

void CVXListView::UpdateScrollRange()
{
    OnGui([this] { UpdateScrollRangeNow(); });
}

// Works in pixels when rows have their own heights, and otherwise in units per item: 10 rows of 8
// units with 5 visible give a total of 80 and 40 visible. Must run on the GUI thread. A height of
// -1 means the list has not been sized yet, so there is nothing to compute.
void CVXListView::UpdateScrollRangeNow()
{
    if (!m_pScrollBar || m_nHeight == -1)
        return;
    unsigned total, visible, page;
    bool fits = false;
    {
        auto g = Lock();
        // The rows show below the header strip and inside the border: that is the height they must fit.
        const int rowsArea = std::max(m_nHeight - (m_bHeaderStrip ? 32 : 0) - 2 * m_nBorderWidth, 0);
        if (m_bVariableHeights) {
            RecomputeOffsets();
            // A total of 0 tells the bar that there is nothing to scroll when the rows fit.
            total = m_nTotalHeight > rowsArea ? static_cast<unsigned>(m_nTotalHeight) : 0;
            visible = static_cast<unsigned>(rowsArea);
            page = static_cast<unsigned>(m_nHeight * 0.8);
            fits = rowsArea >= m_nTotalHeight;
        } else {
            total = static_cast<unsigned>(m_iNumItems * m_nUnitsPerItem);
            visible = static_cast<unsigned>(GetVisibleItemCount() * m_nUnitsPerItem);
            page = 0;
        }
    }
    // The bar is called only after the lock is released.
    m_pScrollBar->SetRange(total, visible, page);
    // Once all rows fit, an old position would leave the top rows scrolled out of view.
    if (fits && m_pScrollBar->GetPos() != 0)
        m_pScrollBar->SetPos(0);
}

void CVXListView::SaveScrollPos()
{
    OnGui([this] {
        // Without a bar, or with nothing to scroll, the saved position is 0.
        int pos = (m_pScrollBar && m_pScrollBar->IsScrollable()) ? static_cast<int>(m_pScrollBar->GetPos()) : 0;
        auto g = Lock();
        m_iSavedScrollPos = m_iRestoreScrollPos = pos;
    });
}

void CVXListView::RestoreScrollPos()
{
    OnGui([this] {
        int saved;
        {
            auto g = Lock();
            saved = m_iSavedScrollPos;
            // A position that cannot be applied now is forgotten, and a later restore goes to the
            // top. The rows and the range must therefore be back before this is called.
            if (!(m_pScrollBar && m_pScrollBar->IsScrollable()))
                m_iSavedScrollPos = 0;
        }
        if (m_pScrollBar && m_pScrollBar->IsScrollable())
            m_pScrollBar->SetPos(static_cast<unsigned>(saved));
    });
}

// Moves to a row plus an offset inside it, in the bar's units: with 8 units per item, row 5 and
// within 3 give 43. A negative within counts as 0, and a negative offset for the row leaves the
// bar alone. The target is remembered even when the bar cannot move.
void CVXListView::ScrollToItem(int row, int within)
{
    OnGui([this, row, within] {
        int off;
        {
            auto g = Lock();
            m_iScrolledToItem = row;
            m_iScrolledToWithin = std::max(within, 0);
            off = m_bVariableHeights ? GetItemOffset(row) : row * m_nUnitsPerItem;
            if (off >= 0)
                off += m_iScrolledToWithin;
        }
        if (m_pScrollBar && m_pScrollBar->IsScrollable() && off >= 0)
            m_pScrollBar->SetPos(static_cast<unsigned>(off));
    });
}

void CVXListView::ScrollToItemText(int col, const std::string& text, int now)
{
    OnGui([this, col, text, now] {
        int row = FindItem(text, col, 0);
        int off = -1;
        {
            auto g = Lock();
            // While heights still wait to be measured the row offsets are out of date, so the row
            // is set aside as the pending top item. A nonzero now skips the wait and uses the
            // offsets as they stand.
            if (!now && m_bVariableHeights && m_bRemeasure) {
                m_iPendingTopItem = row;
                return;
            }
            // A search that finds no existing row leaves off at -1 and the bar where it is.
            if (RowExists(row))
                off = m_bVariableHeights ? GetItemOffset(row) : row * m_nUnitsPerItem;
        }
        if (m_pScrollBar && off >= 0)
            m_pScrollBar->SetPos(static_cast<unsigned>(off));
    });
}

void CVXListView::SetPendingTopItem(int row)
{
    OnGui([this, row] {
        {
            auto g = Lock();
            m_iPendingTopItem = row;
        }
        if (m_pScrollBar)
            m_pScrollBar->SetPos(0);
    });
}

// paintEvent() paints twice when it finds this flag set on a list with heights per item.
void CVXListView::RecalcItemHeights()
{
    {
        auto g = Lock();
        m_bRemeasure = true;
    }
    RequestUpdate();
    UpdateScrollRange();
}

// The rectangles stand for rows by index, so they go before the rows do; otherwise a press before
// the next paint could hit a row that is no longer there.
void CVXListView::ResetItems()
{
    {
        auto g = Lock();
        m_VisibleRowRects.clear();
        m_hotCells.clear();
        m_iHoverHotRow = m_iHoverHotCol = -1;
    }
    ListModel::ResetItems();
}

// On the GUI thread the list hides at once; from another thread the hiding is only queued.
bool CVXListView::HideAndWait()
{
    if (QThread::currentThread() == thread())
        hide();
    else
        OnGui([this] { hide(); });
    // A data change under way on another thread ends first; events keep flowing meanwhile.
    return waits::WaitWithEvents(
        [this] {
            // The lock is tried, not waited for, so the event loop keeps running for a thread that
            // may need it to finish. It is let go as soon as this check returns, so success means
            // that nobody else held it at that moment, not that the caller holds it now.
            std::unique_lock<ListMutex> g(m_DataAccess, std::try_to_lock);
            return g.owns_lock();
        },
        std::chrono::seconds(kHideWaitSeconds));
}

void CVXListView::OnScrollPos(CSkinScrollBar* bar)
{
    // The pointer comes out of a posted message and is only compared here, so a late message from
    // a replaced bar is dropped before the pointer is used.
    if (!bar || bar != m_pScrollBar)
        return;
    setFocus();
    const int pos = static_cast<int>(bar->GetPos());
    bool changed = false;
    {
        auto g = Lock();
        if (pos != m_iScrollPos) {
            m_iScrollPos = pos;
            changed = true;
        }
        // The rows have moved under the cursor, so the hover no longer belongs to the same cell.
        m_iHoverHotRow = -1;
    }
    if (changed)
        update();
}

// ---- placement

void CVXListView::Place()
{
    // Runs when the list is shown, or resized while not hidden: it takes over the size, starts the
    // timer and recomputes the range.
    m_nWidth = width();
    m_nHeight = height();
    SetViewHeight(m_nHeight);
    if (!m_timer.isActive())
        m_timer.start();
    m_bMouseMayBeBack = true;  // shown or moved: the cursor may be over it now
    setAcceptDrops(true);
    const int lh = GetLineHeight();
    {
        auto g = Lock();
        m_nLineHeight = lh;
    }
    UpdateScrollRangeNow();
    m_bPlaced = true;
}

// Puts the bar against one side of the list, as thick as its arrows. For a list at (10, 20) of 200
// by 300 with a header strip and arrows 16 wide, placement 1 gives x 210, y 52 and height 268.
// Placement 2 is the left side, 4 the left side without leaving room for the header, and 3 below
// the list. Other values leave the bar where it is.
void CVXListView::PlaceScrollBar()
{
    if (!m_pScrollBar)
        return;
    // The bar is a sibling of the list: both in the dialog's coordinates.
    const QRect g = geometry();
    const int w = m_nWidth >= 0 ? m_nWidth : g.width();
    const int h = m_nHeight >= 0 ? m_nHeight : g.height();
    const int header = HeaderStrip() ? 32 : 0;
    const int aw = m_pScrollBar->GetArrowWidth();
    const int ah = m_pScrollBar->GetArrowHeight();
    switch (m_iScrollBarPlace) {
    case 1:
        m_pScrollBar->setGeometry(g.x() + w, g.y() + header, aw, h - header);
        break;
    case 2:
        m_pScrollBar->setGeometry(g.x() - aw, g.y() + header, aw, h - header);
        break;
    case 4:
        m_pScrollBar->setGeometry(g.x() - aw, g.y(), aw, h);
        break;
    case 3:
        m_pScrollBar->setGeometry(g.x(), g.y() + h, w, ah);
        break;
    default:
        return;
    }
    m_pScrollBar->raise();
}

void CVXListView::resizeEvent(QResizeEvent*)
{
    // Input is locked while the list takes its new size, and unlocked after it whoever had locked it.
    SetInputLocked(true);
    m_inResize = true;
    m_nWidth = width();
    m_nHeight = height();
    SetViewHeight(m_nHeight);
    m_bPlaced = false;
    // A hidden list only notes its size; showEvent() does the rest.
    if (!isHidden())
        Place();
    PlaceScrollBar();
    m_inResize = false;
    SetInputLocked(false);
}

void CVXListView::moveEvent(QMoveEvent*)
{
    m_bPlaced = false;
    PlaceScrollBar();
}

void CVXListView::showEvent(QShowEvent*)
{
    Place();
    PlaceScrollBar();
    // As a sibling the bar does not follow the list's visibility by itself, so it is shown here
    // and hidden in hideEvent().
    if (m_pScrollBar)
        m_pScrollBar->show();
    update();
}

void CVXListView::hideEvent(QHideEvent*)
{
    if (m_pScrollBar)
        m_pScrollBar->hide();
    m_timer.stop();
}

bool CVXListView::event(QEvent* e)
{
    if (e->type() == platform::PostedMessage::EventType()) {
        auto* m = static_cast<platform::PostedMessage*>(e);
        if (m->message() == WM_SCROLL_POS) {
            // lParam carries the address of the sending bar, which OnScrollPos() checks before
            // using it.
            OnScrollPos(reinterpret_cast<CSkinScrollBar*>(m->lParam()));
            return true;
        }
    }
    return QWidget::event(e);
}

void CVXListView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    PainterCanvas dc(&p);
    bool remeasure;
    {
        auto g = Lock();
        // Read before the first pass, since painting may change the flag. The second pass then
        // draws with the heights found by the first.
        remeasure = m_bRemeasure && m_bVariableHeights;
    }
    PaintIt(dc, 1, 0, 0);
    if (remeasure)
        PaintIt(dc, 1, 0, 0);
}

// ---- input

QPoint CVXListView::ToDialog(QPoint listPos) const
{
    QWidget* d = Dialog();
    return d == this ? listPos : mapTo(d, listPos);
}

// Only shifts the rectangle: for a list at (10, 20), {0, 0, 50, 30} becomes {10, 20, 60, 50}.
Rect CVXListView::ToDialog(const Rect& r) const
{
    QPoint o = ToDialog(QPoint(0, 0));
    return r.offset(o.x(), o.y());
}

unsigned CVXListView::MkFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) const
{
    unsigned f = 0;
    if (buttons & Qt::LeftButton)
        f |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        f |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        f |= MK_MBUTTON;
    if (buttons & Qt::XButton1)
        f |= MK_XBUTTON1;
    if (buttons & Qt::XButton2)
        f |= MK_XBUTTON2;
    if (mods & Qt::ShiftModifier)
        f |= MK_SHIFT;
    if (mods & Qt::ControlModifier)
        f |= MK_CONTROL;
    return f;
}

void CVXListView::mousePressEvent(QMouseEvent* e)
{
    e->accept();
    m_bMouseMayBeBack = true;
    switch (e->button()) {
    case Qt::LeftButton:
        HandlePress(e, false);
        break;
    case Qt::RightButton:
        HandlePress(e, true);
        break;
    case Qt::XButton1:
    case Qt::XButton2:
        // The position passed here is relative to the list, while OnListPress() gets dialog
        // coordinates.
        if (m_pParent)
            m_pParent->OnListXButton(this, e->button(), MkFlags(e->buttons(), e->modifiers()),
                                     e->position().toPoint());
        break;
    default:
        break;
    }
}

// Finds the row and hot cell under a press, updates the selection under the lock, and tells the
// owner once the lock is released, so the owner sees the new state. Ctrl and Shift count for the
// left button only, so a right press in mode 2 selects just the row under it. m_bClicked ends as 1
// only if a row was hit.
void CVXListView::HandlePress(QMouseEvent* e, bool right)
{
    if (isHidden() || IsInputLocked() || m_inResize)
        return;
    setFocus();
    const QPoint P = ToDialog(e->position().toPoint());
    const bool ctrl = !right && (e->modifiers() & Qt::ControlModifier);
    const bool shift = !right && (e->modifiers() & Qt::ShiftModifier);
    bool repaint = false;
    {
        auto g = Lock();
        m_bClicked.store(0);
        m_ptMouseParent = P;
        if (m_iSelectionMode != 3) {
            int r = -1;
            for (std::size_t i = 0; i < m_VisibleRowRects.size(); ++i) {
                if (m_VisibleRowRects[i].contains(P.x(), P.y())) {
                    // Rectangle i belongs to row m_iFirstVisibleRow + i: with first row 12, index
                    // 3 is row 15.
                    r = m_iFirstVisibleRow + static_cast<int>(i);
                    break;
                }
            }
            // Rows may have gone since the last paint.
            if (RowExists(r)) {
                m_iCurrentItem = r;
                if (m_iSelectionMode == 2) {
                    // Without Ctrl the old selection goes first. A plain press on row 3 selects it
                    // and makes it the anchor; Shift on row 6 then selects 3 to 6, and Shift on
                    // row 1 selects 1 to 3, because Shift does not move the anchor. If the anchor
                    // row no longer exists, Shift acts like a plain press.
                    if (!ctrl) {
                        std::fill(m_states.begin(), m_states.end(), 0);
                        if (!shift || !RowExists(m_iAnchorItem)) {
                            m_states[r] = 1;
                            m_iAnchorItem = r;
                        } else {
                            const int a = std::min(m_iAnchorItem, r), b = std::max(m_iAnchorItem, r);
                            for (int i = a; i <= b && i < m_iNumItems; ++i)
                                m_states[i] = 1;
                        }
                        m_iLastToggledItem = r;
                    } else {
                        // Ctrl toggles one row and leaves the others alone. The row becomes the
                        // anchor even when the toggle deselects it.
                        m_iAnchorItem = r;
                        if (m_states[r] & 1) {
                            m_states[r] = 0;
                            if (m_iLastToggledItem == r)
                                m_iLastToggledItem = -1;
                        } else {
                            m_states[r] = 1;
                            m_iLastToggledItem = r;
                        }
                    }
                }
                m_bClicked.store(1);
                repaint = true;
            } else {
                // A press below the rows names no row.
                m_iCurrentItem = -1;
            }
        }
        // A left or right press arms the hot cell under it; the next left release fires it.
        if (m_iPressCountdown == 0) {
            m_iHoverHotRow = -1;
            // There is no early exit, so where hot cells overlap the last one wins.
            for (const HotCell& h : m_hotCells) {
                if (h.rect.contains(P.x(), P.y()) && RowExists(h.row)) {
                    m_iHoverHotRow = m_iPressedHotRow = h.row;
                    m_iHoverHotCol = m_iPressedHotCol = h.col;
                    m_rcPressedHotCell = h.rect;
                    // Two timer ticks, so the pressed state lasts between 300 and 600 ms. Until it
                    // reaches 0 another press arms no cell and mode 3 does not change the hover.
                    m_iPressCountdown = 2;
                    repaint = true;
                }
            }
        }
    }
    if (repaint)
        update();
    if (m_pParent)
        m_pParent->OnListPress(this, e->button(), MkFlags(e->buttons(), e->modifiers()), P);
}

void CVXListView::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
    const QPoint P = ToDialog(e->position().toPoint());
    if (e->button() != Qt::LeftButton)
        return;
    int row = -1, col = -1;
    {
        auto g = Lock();
        // The row is checked again because rows may have been removed between press and release.
        // The arming ends below whether or not it fires, so one press gives at most one
        // OnListButton().
        if (m_iPressedHotRow != -1 && m_rcPressedHotCell.contains(P.x(), P.y()) && RowExists(m_iPressedHotRow)) {
            row = m_iPressedHotRow;
            col = m_iPressedHotCol;
        }
        m_iPressedHotRow = m_iPressedHotCol = -1;
    }
    if (row != -1 && m_pParent)
        m_pParent->OnListButton(this, row, col);
}

// Qt sends this in place of the second press, so no hot cell is armed and the release that follows
// fires nothing. The selected states are left as they are too.
void CVXListView::mouseDoubleClickEvent(QMouseEvent* e)
{
    e->accept();
    m_bMouseMayBeBack = true;
    if (e->button() != Qt::LeftButton || !m_pParent)
        return;
    // The second press of a double click: the row under it becomes the clicked row again (the first press's
    // flag was taken by the dialog's click routing).
    if (!isHidden() && !IsInputLocked() && !m_inResize && m_iSelectionMode != 3) {
        const QPoint P = ToDialog(e->position().toPoint());
        auto g = Lock();
        for (std::size_t i = 0; i < m_VisibleRowRects.size(); ++i) {
            const int r = m_iFirstVisibleRow + static_cast<int>(i);
            if (m_VisibleRowRects[i].contains(P.x(), P.y()) && RowExists(r)) {
                m_iCurrentItem = r;
                m_bClicked.store(1);
                break;
            }
        }
    }
    m_pParent->OnListDoubleClick(this, MkFlags(e->buttons(), e->modifiers()));
}

// In modes 1 and 2 the row under the cursor becomes current, and m_bClicked is 1 from the move
// that reaches a new row until the next move. In mode 3 the hot cell under the cursor is tracked
// instead. In mode 0 only the position is recorded.
void CVXListView::mouseMoveEvent(QMouseEvent* e)
{
    e->accept();
    m_bMouseMayBeBack = true;
    if (IsInputLocked() || m_inResize)
        return;
    const QPoint P = ToDialog(e->position().toPoint());
    bool repaint = false;
    {
        auto g = Lock();
        m_ptMouseParent = P;
        if (m_iSelectionMode == 1 || m_iSelectionMode == 2) {
            m_bClicked.store(0);
            int r = -1;
            for (std::size_t i = 0; i < m_VisibleRowRects.size(); ++i) {
                if (m_VisibleRowRects[i].contains(P.x(), P.y())) {
                    r = m_iFirstVisibleRow + static_cast<int>(i);
                    break;
                }
            }
            if (!RowExists(r))
                r = -1;
            if (r != -1 && r != m_iCurrentItem) {
                m_iCurrentItem = r;
                m_bClicked.store(1);
                repaint = true;
            } else if (r == -1 && m_iCurrentItem != -1) {
                m_iCurrentItem = -1;
                repaint = true;
            }
        } else if (m_iSelectionMode == 3 && m_iPressCountdown == 0) {
            const HotCell* hit = nullptr;
            for (const HotCell& h : m_hotCells) {
                if (h.rect.contains(P.x(), P.y())) {
                    hit = &h;
                    break;
                }
            }
            if (hit && (hit->row != m_iHoverHotRow || hit->col != m_iHoverHotCol)) {
                m_iHoverHotRow = hit->row;
                m_iHoverHotCol = hit->col;
                // onTimerTick() tests the cursor against this rectangle to end the hover.
                m_rcPressedHotCell = hit->rect;
                repaint = true;
            } else if (!hit && m_iHoverHotRow != -1) {
                m_iHoverHotRow = m_iHoverHotCol = -1;
                repaint = true;
            }
        }
    }
    if (repaint)
        update();
    // Hovering is enough to take the focus, so the arrow and page keys scroll without a click
    // first.
    if (!hasFocus())
        setFocus();
}

void CVXListView::enterEvent(QEnterEvent*) { m_bMouseMayBeBack = true; }

void CVXListView::leaveEvent(QEvent*)
{
    auto g = Lock();
    m_iPressedHotRow = m_iPressedHotCol = -1;
}

// Qt reports 120 for one notch of an ordinary wheel, while finer devices send smaller amounts,
// which are added up. Three events of 50 make 150: one notch is scrolled and 30 is kept for the
// next event. Each notch moves m_iScrollStep lines.
void CVXListView::wheelEvent(QWheelEvent* e)
{
    e->accept();
    m_bMouseMayBeBack = true;
    const int dy = e->angleDelta().y();
    if (dy == 0 || !m_pScrollBar || !m_pScrollBar->IsScrollable())
        return;
    m_wheelAccum += dy;
    int step;
    {
        auto g = Lock();
        step = m_iScrollStep;
    }
    while (m_wheelAccum >= 120 || m_wheelAccum <= -120) {
        const bool up = m_wheelAccum > 0;
        m_wheelAccum += up ? -120 : 120;
        for (int i = 0; i < step; ++i) {
            if (up)
                m_pScrollBar->LineUp(1);
            else
                m_pScrollBar->LineDown(1);
        }
    }
}

void CVXListView::keyPressEvent(QKeyEvent* e)
{
    const int key = e->key();
    if (key != Qt::Key_PageUp && key != Qt::Key_PageDown && key != Qt::Key_Up && key != Qt::Key_Down) {
        // Other keys are passed on to the parent. The four scroll keys are accepted even when
        // nothing can scroll, so the parent does not get them.
        e->ignore();
        return;
    }
    e->accept();
    if (!m_pScrollBar || !m_pScrollBar->IsScrollable())
        return;
    int step;
    {
        auto g = Lock();
        step = m_iScrollStep;
    }
    switch (key) {
    case Qt::Key_PageUp:
        m_pScrollBar->PageUp();
        break;
    case Qt::Key_PageDown:
        m_pScrollBar->PageDown();
        break;
    case Qt::Key_Up:
        for (int i = 0; i < step; ++i)
            m_pScrollBar->LineUp(1);
        break;
    // Only Key_Down is left here, because the test at the top lets just four keys through.
    default:
        for (int i = 0; i < step; ++i)
            m_pScrollBar->LineDown(1);
        break;
    }
}

void CVXListView::SetCursorProbe(ListCursorProbe probe) { g_probe = std::move(probe); }

// Ends states that mouse events alone would leave standing: the current row once the cursor has
// left, the hover, and the pressed look of a hot cell.
void CVXListView::onTimerTick()
{
    // With the cursor seen outside and nothing left to end, the display is not asked again until a mouse event
    // says the cursor may be back (every shown list would otherwise ask it three times a second).
    {
        auto g = Lock();
        if (m_bMouseOutside && !m_bMouseMayBeBack && m_iCurrentItem == -1 && m_iHoverHotRow == -1 &&
            m_iPressCountdown == 0)
            return;
    }
    const QPoint cursor = g_probe.pos ? g_probe.pos() : QCursor::pos();
    QWidget* under = g_probe.widgetAt ? g_probe.widgetAt(cursor) : QApplication::widgetAt(cursor);
    // Both tests are needed: a cursor within the bounds but over another window or widget that
    // covers the list counts as outside.
    const bool inside = QRect(mapToGlobal(QPoint(0, 0)), size()).contains(cursor) && under == this;
    bool redrawAll = false, redraw = false;
    {
        auto g = Lock();
        if (inside) {
            m_bMouseOutside = false;
        } else if (!m_bMouseOutside || m_iCurrentItem != -1) {
            m_bMouseOutside = true;
            m_iCurrentItem = -1;
            // Mode 2 keeps the clicked flag when the cursor leaves; the other modes drop it.
            if (m_iSelectionMode != 2)
                m_bClicked.store(0);
            redrawAll = true;
        }
        if (m_iHoverHotRow != -1 && !m_rcPressedHotCell.contains(m_ptMouseParent.x(), m_ptMouseParent.y())) {
            m_iHoverHotRow = -1;
            redraw = true;
        }
        if (m_iPressCountdown > 0 && --m_iPressCountdown == 0)
            redraw = true;
        if (!inside) {
            // This point lies outside any cell, so a hover still standing ends on the next tick:
            // the first tick outside sets the point, the second clears the hover, and after that
            // the early return above can apply.
            m_ptMouseParent = QPoint(-100000, -100000);
            m_bMouseMayBeBack = false;
        }
    }
    if (redraw || redrawAll)
        update();
    if (redrawAll && parentWidget())
        parentWidget()->update();
}

// ---- dropped files

namespace {
// Returns the dropped local files in their order as file system bytes. URLs that are not local
// files are skipped, so a mixed drop still delivers the local ones, and an empty result makes the
// drag handlers refuse it.
std::vector<std::string> LocalFiles(const QMimeData* md)
{
    std::vector<std::string> out;
    if (!md || !md->hasUrls())
        return out;
    for (const QUrl& u : md->urls()) {
        if (!u.isLocalFile())
            continue;
        QByteArray b = QFile::encodeName(u.toLocalFile());
        if (!b.isEmpty())
            out.emplace_back(b.constData(), static_cast<std::size_t>(b.size()));
    }
    return out;
}
}  // namespace

void CVXListView::dragEnterEvent(QDragEnterEvent* e)
{
    m_bMouseMayBeBack = true;
    if (!LocalFiles(e->mimeData()).empty())
        e->acceptProposedAction();
    else
        e->ignore();
}

void CVXListView::dragMoveEvent(QDragMoveEvent* e)
{
    if (!LocalFiles(e->mimeData()).empty())
        e->acceptProposedAction();
    else
        e->ignore();
}

void CVXListView::dropEvent(QDropEvent* e)
{
    std::vector<std::string> files = LocalFiles(e->mimeData());
    if (files.empty()) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    // Delivered after the drop returns, so that a box in the callback does not hold up the drag source.
    QMetaObject::invokeMethod(
        this,
        [this, files = std::move(files)] {
            std::function<void(const std::string&, bool)> cb;
            {
                // The callback is copied under the lock and called without it, so it can use the
                // list or set another callback.
                auto g = Lock();
                cb = m_pfnDropFiles;
            }
            if (cb) {
                // The flag says that more files follow: three files arrive with true, true, false,
                // and a single file with false.
                for (std::size_t i = 0; i < files.size(); ++i)
                    cb(files[i], i + 1 < files.size());
            }
            update();
        },
        Qt::QueuedConnection);
}

// Returns a copy taken under the lock, in dialog coordinates; entry 0 is the first visible row.
std::vector<Rect> CVXListView::VisibleRowRects() const
{
    auto g = Lock();
    return m_VisibleRowRects;
}

std::vector<CVXListView::HotCell> CVXListView::HotCells() const
{
    auto g = Lock();
    return m_hotCells;
}

}  // namespace skin
