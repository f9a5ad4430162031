/*
 * Runs a frameless window whose shape and background come from a picture, and lets the mouse drag
 * it or size it by a corner. Size changes from Qt, from the window state and from the grip go
 * through OnSizeMessage to OnSize and on to ResizeDialog, which limits the size, rebuilds picture
 * and mask and sets the geometry. m_sizeJustSet keeps that geometry change from coming back
 * through resizeEvent. Painting starts from a cached plain skin, adds the hook's drawing on a copy
 * and restores the skin under visible child controls.
 */
#include "skin/SkinDialog.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include "skin/Bitmaps.h"
#include "skin/SkinButton.h"
#include "skin/SkinRegion.h"

namespace skin {
namespace {
// Shared by all dialogs; while it is empty, Notice shows a message box.
SkinDialog::Notifier g_notifier;

bool SystemMoveOnly()
{
    // Under xcb (and offscreen) the window moves itself; other platforms get the system's move and resize.
    const QString p = QGuiApplication::platformName();
    return p != QLatin1String("xcb") && p != QLatin1String("offscreen") && p != QLatin1String("minimal");
}
}  // namespace

void SkinDialog::SetNotifier(Notifier n) { g_notifier = std::move(n); }

SkinDialog::SkinDialog(QWidget* parent) : QDialog(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setMouseTracking(true);
    // With this and the next attribute Qt erases nothing before a paint, so the plain skin is the
    // only background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

SkinDialog::~SkinDialog() = default;

void SkinDialog::Notice(const std::string& text)
{
    // The only unskinned boxes of the program.
    if (g_notifier)
        g_notifier(text);
    else
        QMessageBox::warning(this, QStringLiteral("SkinDialog"), QString::fromStdString(text), QMessageBox::Ok);
}

void SkinDialog::InitDialog()
{
    m_nMinWidth = width() + 1;
    m_nMinHeight = height() + 1;
    // Qt enlarges a window that is below its new minimum, so 320 by 240 grows to 321 by 241.
    setMinimumSize(m_nMinWidth, m_nMinHeight);
}

void SkinDialog::SetDialogIcon(int iconId) { setWindowIcon(LoadIcon(iconId)); }

void SkinDialog::SetSkin(int leftMargin, int rightMargin, const std::string& fileName, COLORREF transparent)
{
    m_bmpSkin = QImage();
    const std::string path = GetPathFolder(m_strSkinFolder) + fileName;
    LoadPictureFile(path, m_bmpSkin);
    LoadPictureFile(path, m_bmpRegion);
    // COLORREF 0x00BBGGRR to pixel order 0x00RRGGBB.
    m_crTransparent = ((transparent & 0xFF) << 16) | (transparent & 0xFF00) | ((transparent >> 16) & 0xFF);
    SetSkinRegion(m_bmpRegion, leftMargin, rightMargin, m_crTransparent);
}

QRegion SkinDialog::BitmapToRegion(const QImage& bmp, unsigned keyRgb, int, int leftMargin, int rightMargin)
{
    // PlainSkin paints at this size and treats 0 as having no skin.
    m_nRegionWidth = bmp.width();
    m_nRegionHeight = bmp.height();
    return RegionFromRuns(ScanOpaqueRuns(bmp, keyRgb, leftMargin, rightMargin));
}

void SkinDialog::SetSkinRegion(const QImage& bmp, int leftMargin, int rightMargin, unsigned keyRgb)
{
    if (bmp.isNull()) {
        // Zero sizes make PlainSkin fall back to plain grey. The earlier mask stays in place.
        m_nRegionWidth = m_nRegionHeight = 0;
        Notice("Skindialog Failed BitmapToRegion");
        return;
    }
    QRegion r = BitmapToRegion(bmp, keyRgb, 0x101010, leftMargin, rightMargin);
    // The mask also shapes the mouse area: clicks outside it do not reach this window.
    setMask(r);
    update();
}

// Only stores the picture and its slices; the background is composed at the next ResizeDialog. The
// tracked size becomes the picture's size, while the window itself is not resized here. After a
// failed load the slice sizes and the resizable flag stay as they were.
void SkinDialog::SetResizableSkin(const std::string& path, int cornerWidth, int tileWidth, int cornerHeight,
                                  int tileHeight)
{
    Size s;
    if (LoadPictureFile(path, m_bmpSliceSource, &s) != 0)
        return;
    m_nSourceWidth = m_nWidth = s.cx;
    m_nSourceHeight = m_nHeight = s.cy;
    m_nCornerWidth = cornerWidth;
    m_nTileWidth = tileWidth;
    m_nCornerHeight = cornerHeight;
    m_nTileHeight = tileHeight;
    m_bResizable = true;
}

void SkinDialog::SetDragArea(const Rect* r) { m_rcDragArea = r ? *r : Rect{0, 0, 99999, 99999}; }

void SkinDialog::SetMinSize(int width, int height)
{
    // Stored before the resize, because ResizeDialog raises the size to these values.
    m_nMinWidth = width;
    m_nMinHeight = height;
    if (this->width() < width || this->height() < height)
        ResizeDialog(std::max(this->width(), width), std::max(this->height(), height), 1, true, false);
    // Qt's own minimum is held at or below the tracked size: a minimum of 400 with a tracked width
    // of 320 gives 320.
    setMinimumSize(std::min(width, m_nWidth), std::min(height, m_nHeight));
}

std::optional<QRect> SkinDialog::WorkArea() const
{
    // A provider has the last word: when it returns no area, the screen is not asked.
    if (m_workArea)
        return m_workArea();
    if (QScreen* s = QGuiApplication::primaryScreen())
        return s->availableGeometry();
    return std::nullopt;
}

void SkinDialog::ResizeDialog(int width, int height, int, bool fitToWorkArea, bool keepRedraw)
{
    ++m_nResizeCount;
    if (fitToWorkArea) {
        if (auto wa = WorkArea()) {
            // The limits are edge coordinates, not the area's size: an area at y 40 with height
            // 1000 allows a height of 1040.
            const int bottom = wa->y() + wa->height(), right = wa->x() + wa->width();
            if (height > bottom)
                height = bottom;
            if (width > right)
                width = right;
        }
    }
    // Applied after the work area, so the minimum wins when the two conflict.
    width = std::max(width, m_nMinWidth);
    height = std::max(height, m_nMinHeight);
    // Too large a size leaves everything but the resize counter unchanged.
    if (width > 10000 || height > 10000)
        return;
    m_nWidth = width;
    m_nHeight = height;
    m_nLeft = x();
    m_nTop = y();
    RebuildBackground(width, height);
    // Noted before setGeometry, which can call resizeEvent before it returns; otherwise the new
    // size would start another resize.
    m_sizeJustSet = QSize(width, height);
    setGeometry(m_nLeft, m_nTop, width, height);
    if (m_bStartup)
        hide();
    else
        show();
    raise();
    // From the sixth resize on, switching updates off and on makes Qt repaint the whole window,
    // unless the caller asked to keep drawing as it is.
    if (!keepRedraw && m_nResizeCount > 5) {
        setUpdatesEnabled(false);
        setUpdatesEnabled(true);
    }
}

int SkinDialog::ClampToWorkArea(int* left, int* top, int* right, int* bottom)
{
    const auto wa = WorkArea();
    if (!wa || !left || !top || !right || !bottom)
        return 0;
    const int wl = wa->x(), wt = wa->y(), wr = wa->x() + wa->width(), wb = wa->y() + wa->height();
    if (*left == wl && *top == wt && *right == wr && *bottom == wb)
        return 2;
    const int l = *left, t = *top, r = *right, b = *bottom;
    // The sides are limited one by one, so the size can change. In an area of 1920 by 1080 at 0,
    // 0, a window from x 1800 to 2100 ends at 1920, and one from 2000 to 2300 becomes 0 to 1920.
    if (*left > wr)
        *left = wl;
    if (*top > wb)
        *top = wt;
    if (*left < wl)
        *left = wl;
    if (*top < wt)
        *top = wt;
    if (*right > wr)
        *right = wr;
    if (*bottom > wb)
        *bottom = wb;
    return (l != *left || t != *top || r != *right || b != *bottom) ? 1 : 0;
}

void SkinDialog::RebuildBackground(int width, int height)
{
    // The slices can be stretched but not shrunk below the source picture; for a smaller size the
    // old background stays.
    if (width > 10000 || height > 10000 || !m_bResizable || width < m_nSourceWidth || height < m_nSourceHeight)
        return;
    QImage bg = ComposeBackground(m_bmpSliceSource, m_nCornerWidth, m_nTileWidth, m_nCornerHeight, m_nTileHeight,
                                  width, height);
    if (bg.isNull())
        return;
    m_bmpSkin = bg;
    m_bmpRegion = bg;
    SetSkinRegion(m_bmpRegion, 0, 0, m_crTransparent);
}

void SkinDialog::OnSizeMessage(int type, int cx, int cy)
{
    // Recorded first, as the mouse handlers use it to refuse moving and sizing while maximised.
    m_nSizeType = type;
    OnSize(type, cx, cy);
}

void SkinDialog::OnSize(int type, int cx, int cy)
{
    if (type == 1)
        return;
    if (type == 0) {
        if (m_nGripSize != 0)
            ResizeDialog(cx, cy, 1, true, false);
    } else if (type == 2) {
        if (m_nGripSize == 0)
            return;
        // Maximised fills the work area, also where no window manager has resized the window.
        if (auto wa = WorkArea()) {
            cx = std::max(cx, wa->width());
            // At least the area's height, at most its bottom edge: with y 40 and height 1000, the
            // result lies between 1000 and 1040.
            cy = std::min(std::max(cy, wa->height()), wa->y() + wa->height());
        }
        ResizeDialog(cx, cy, 1, true, false);
        // ResizeDialog keeps the old position, so the window is moved to the corner here. The size
        // is noted again in case ResizeDialog gave up before noting it.
        m_sizeJustSet = QSize(m_nWidth, m_nHeight);
        setGeometry(0, 0, m_nWidth, m_nHeight);
        show();
    } else {
        return;
    }
    update();
}

void SkinDialog::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (size() == m_sizeJustSet)
        return;  // our own ResizeDialog: not fed back
    OnSizeMessage(isMaximized() ? 2 : 0, width(), height());
}

void SkinDialog::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange)
        return;
    if (isMinimized())
        OnSizeMessage(1, width(), height());
    else if (isMaximized())
        OnSizeMessage(2, width(), height());
    else if (static_cast<QWindowStateChangeEvent*>(e)->oldState() & (Qt::WindowMaximized | Qt::WindowMinimized))
        OnSizeMessage(0, width(), height());  // restored, with or without a window manager resizing it
}

void SkinDialog::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    m_nLeft = x();
    m_nTop = y();
}

const QImage& SkinDialog::PlainSkin()
{
    const bool skinned = !m_bmpSkin.isNull() && m_nRegionWidth > 0 && m_nRegionHeight > 0;
    const QSize size =
        skinned ? QSize(m_nRegionWidth, m_nRegionHeight) : QSize(std::max(1, width()), std::max(1, height()));
    const qint64 key = skinned ? m_bmpSkin.cacheKey() : 0;
    // The cache key changes with the skin's content, so a rebuilt background of the same size also
    // renews the picture. The unskinned size is at least 1 by 1, since an empty QImage would be
    // null.
    if (m_plain.size() != size || m_plainKey != key || m_plain.isNull()) {
        m_plain = QImage(size, QImage::Format_RGB32);
        m_plain.fill(QColor(0xE5, 0xE5, 0xE5));
        if (skinned) {
            QPainter b(&m_plain);
            b.drawImage(0, 0, m_bmpSkin);
        }
        m_plainKey = key;
    }
    return m_plain;
}

void SkinDialog::paintEvent(QPaintEvent* e)
{
    // A hook that forces a repaint would otherwise enter this function again while the buffer is
    // in use.
    if (m_painting)
        return;  // nested paint
    m_painting = true;
    // Only the part asked for is composed: a redraw of the status strip does not build the whole window.
    const QImage& plain = PlainSkin();
    const QRect dirty = e->rect() & rect() & plain.rect();
    if (!dirty.isEmpty()) {
        // A copy, so the hook's drawing never gets into the cached skin.
        QImage buffer = plain.copy(dirty);
        if (m_pfnPaintHook) {
            // The owner's drawing stays outside the visible controls: a control's area shows the plain skin
            // under the control's own painting, as a control that erases its background would.
            QPainter b(&buffer);
            // Lets the hook draw in window coordinates: with the dirty part starting at (0, 300),
            // the point (10, 310) lands at (10, 10) in the buffer.
            b.translate(-dirty.topLeft());
            {
                PainterCanvas dc(&b);
                m_pfnPaintHook(dc);
            }
            // The hook may leave a clip or a transform behind, which would misplace the restored
            // areas; the reset also removes the offset, so it is set again.
            b.setClipping(false);
            b.resetTransform();
            b.translate(-dirty.topLeft());
            b.setCompositionMode(QPainter::CompositionMode_Source);
            for (QObject* o : children())
                if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow() && w->isVisible()) {
                    const auto* button = qobject_cast<CSkinButton*>(w);
                    // A button gives back only its face, so the owner's drawing remains visible
                    // where the widget is larger than its bitmap.
                    const QRect area = (button ? button->FaceRect() : w->geometry()) & dirty;
                    if (!area.isEmpty())
                        b.drawImage(area.topLeft(), plain, area);
                }
        }
        QPainter p(this);
        p.drawImage(dirty.topLeft(), buffer);
    }
    m_painting = false;
}

QPoint SkinDialog::RelativeToWindow(const QPoint& global) const { return global - frameGeometry().topLeft(); }

bool SkinDialog::InGrip(const QPoint& rel) const
{
    // At 800 by 600 with a grip of 36, this means x above 764 and y above 564.
    return rel.x() > m_nWidth - m_nGripSize && rel.y() > m_nHeight - m_nGripSize;
}

void SkinDialog::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint global = e->globalPosition().toPoint();
    m_bMouseDown = true;
    // Kept for the whole drag: the move handler places the window so that this point stays under
    // the cursor.
    m_ptGrab = RelativeToWindow(global);
    if (InGrip(m_ptGrab)) {
        if (m_nSizeType == 2) {
            m_bMouseDown = false;
        } else {
            m_bSizing = true;
            m_ptLastSizing = global;
            setCursor(Qt::SizeFDiagCursor);
            if (SystemMoveOnly() && windowHandle()) {
                // Cleared before the system takes over, as the release may then never arrive here.
                m_bMouseDown = m_bSizing = false;
                windowHandle()->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
            }
        }
        return;
    }
    const bool inDrag = m_ptGrab.x() >= m_rcDragArea.left && m_ptGrab.x() <= m_rcDragArea.right &&
                        m_ptGrab.y() >= m_rcDragArea.top && m_ptGrab.y() <= m_rcDragArea.bottom;
    if (!inDrag) {
        m_bMouseDown = false;
    } else if (SystemMoveOnly() && windowHandle() && m_nSizeType != 2) {
        m_bMouseDown = false;
        windowHandle()->startSystemMove();
    }
}

void SkinDialog::mouseMoveEvent(QMouseEvent* e)
{
    QPoint pt = e->globalPosition().toPoint();
    const QPoint rel = RelativeToWindow(pt);
    if (m_nSizeType != 2 && InGrip(rel))
        setCursor(Qt::SizeFDiagCursor);
    else if (!m_bSizing)
        unsetCursor();
    if (m_bMouseDown && m_bSizing) {
        const QPoint tl = frameGeometry().topLeft();
        // The cursor is held at the minimum size before the difference is taken: with the window
        // at x 100 and a minimum of 400 it counts as 500 or more. Pulling further inwards thus
        // builds up no offset.
        pt.setX(std::max(pt.x(), tl.x() + m_nMinWidth));
        pt.setY(std::max(pt.y(), tl.y() + m_nMinHeight));
        const int w = m_nWidth + (pt.x() - m_ptLastSizing.x());
        const int h = m_nHeight + (pt.y() - m_ptLastSizing.y());
        if (w != m_nWidth || h != m_nHeight) {
            OnSizeMessage(0, w, h);
            // The next difference starts from the point already used, or the same movement would
            // be added twice.
            m_ptLastSizing = pt;
        }
    } else if (m_bMouseDown && m_nSizeType != 2) {
        // Grabbed at (50, 10) and with the cursor at (400, 300), the window goes to (350, 290).
        move(pt - m_ptGrab);
    }
}

void SkinDialog::mouseReleaseEvent(QMouseEvent* e)
{
    // Presses outside the drag area or handed to the system have cleared the flag, so their
    // release ends here.
    if (e->button() != Qt::LeftButton || !m_bMouseDown)
        return;
    m_bMouseDown = false;
    m_bSizing = false;
    unsetCursor();
    update();
}

}  // namespace skin
