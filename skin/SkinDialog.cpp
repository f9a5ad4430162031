#include "skin/SkinDialog.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "skin/Bitmaps.h"
#include "skin/SkinRegion.h"

namespace skin {
namespace {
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
    m_minWidth = width() + 1;
    m_minHeight = height() + 1;
    setMinimumSize(m_minWidth, m_minHeight);
}

void SkinDialog::SetDialogIcon(int iconId) { setWindowIcon(LoadIcon(iconId)); }

void SkinDialog::SetSkin(int leftMargin, int rightMargin, const std::string& fileName, COLORREF transparent)
{
    m_bmpSkin = QImage();
    const std::string path = GetPathFolder(m_skinFolder) + fileName;
    LoadPictureFile(path, m_bmpSkin);
    LoadPictureFile(path, m_bmpRegion);
    // COLORREF 0x00BBGGRR to pixel order 0x00RRGGBB.
    m_transparent = ((transparent & 0xFF) << 16) | (transparent & 0xFF00) | ((transparent >> 16) & 0xFF);
    SetSkinRegion(m_bmpRegion, leftMargin, rightMargin, m_transparent);
}

QRegion SkinDialog::BitmapToRegion(const QImage& bmp, unsigned keyRgb, int, int leftMargin, int rightMargin)
{
    m_regionWidth = bmp.width();
    m_regionHeight = bmp.height();
    return RegionFromRuns(ScanOpaqueRuns(bmp, keyRgb, leftMargin, rightMargin));
}

void SkinDialog::SetSkinRegion(const QImage& bmp, int leftMargin, int rightMargin, unsigned keyRgb)
{
    if (bmp.isNull()) {
        m_regionWidth = m_regionHeight = 0;
        Notice("Skindialog Failed BitmapToRegion");
        return;
    }
    QRegion r = BitmapToRegion(bmp, keyRgb, 0x101010, leftMargin, rightMargin);
    setMask(r);
    update();
}

void SkinDialog::SetResizableSkin(const std::string& path, int cornerWidth, int tileWidth, int cornerHeight,
                                  int tileHeight)
{
    Size s;
    if (LoadPictureFile(path, m_bmpSliceSource, &s) != 0)
        return;
    m_sourceWidth = m_width = s.cx;
    m_sourceHeight = m_height = s.cy;
    m_cornerWidth = cornerWidth;
    m_tileWidth = tileWidth;
    m_cornerHeight = cornerHeight;
    m_tileHeight = tileHeight;
    m_resizable = true;
}

void SkinDialog::SetDragArea(const Rect* r) { m_dragArea = r ? *r : Rect{0, 0, 99999, 99999}; }

void SkinDialog::SetMinSize(int width, int height)
{
    m_minWidth = width;
    m_minHeight = height;
    if (this->width() < width || this->height() < height)
        ResizeDialog(std::max(this->width(), width), std::max(this->height(), height), 1, true, false);
    setMinimumSize(std::min(width, m_width), std::min(height, m_height));
}

std::optional<QRect> SkinDialog::WorkArea() const
{
    if (m_workArea)
        return m_workArea();
    if (QScreen* s = QGuiApplication::primaryScreen())
        return s->availableGeometry();
    return std::nullopt;
}

void SkinDialog::ResizeDialog(int width, int height, int, bool fitToWorkArea, bool keepRedraw)
{
    ++m_resizeCount;
    if (fitToWorkArea) {
        if (auto wa = WorkArea()) {
            const int bottom = wa->y() + wa->height(), right = wa->x() + wa->width();
            if (height > bottom)
                height = bottom;
            if (width > right)
                width = right;
        }
    }
    width = std::max(width, m_minWidth);
    height = std::max(height, m_minHeight);
    if (width > 10000 || height > 10000)
        return;
    m_width = width;
    m_height = height;
    m_left = x();
    m_top = y();
    RebuildBackground(width, height);
    m_sizeJustSet = QSize(width, height);
    setGeometry(m_left, m_top, width, height);
    if (m_startup)
        hide();
    else
        show();
    raise();
    if (!keepRedraw && m_resizeCount > 5) {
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
    if (width > 10000 || height > 10000 || !m_resizable || width < m_sourceWidth || height < m_sourceHeight)
        return;
    QImage bg = ComposeNineSlice(m_bmpSliceSource, m_cornerWidth, m_tileWidth, m_cornerHeight, m_tileHeight, width,
                                 height);
    if (bg.isNull())
        return;
    m_bmpSkin = bg;
    m_bmpRegion = bg;
    SetSkinRegion(m_bmpRegion, 0, 0, m_transparent);
}

void SkinDialog::OnSizeMessage(int type, int cx, int cy)
{
    m_sizeType = type;
    OnSize(type, cx, cy);
}

void SkinDialog::OnSize(int type, int cx, int cy)
{
    if (type == 1)
        return;
    if (type == 0) {
        if (m_gripSize != 0)
            ResizeDialog(cx, cy, 1, true, false);
    } else if (type == 2) {
        if (m_gripSize == 0)
            return;
        if (auto wa = WorkArea())
            cy = std::min(cy, wa->y() + wa->height());
        ResizeDialog(cx, cy, 1, true, false);
        m_sizeJustSet = QSize(m_width, m_height);
        setGeometry(0, 0, m_width, m_height);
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
}

void SkinDialog::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    m_left = x();
    m_top = y();
}

void SkinDialog::paintEvent(QPaintEvent*)
{
    if (m_painting)
        return;  // nested paint
    m_painting = true;
    QImage buffer;
    if (!m_bmpSkin.isNull() && m_regionWidth > 0 && m_regionHeight > 0) {
        buffer = QImage(m_regionWidth, m_regionHeight, QImage::Format_RGB32);
        buffer.fill(QColor(0xE5, 0xE5, 0xE5));
        QPainter b(&buffer);
        b.drawImage(0, 0, m_bmpSkin);
    } else {
        // Without a skin: a plain background, and the owner still paints.
        buffer = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
        buffer.fill(QColor(0xE5, 0xE5, 0xE5));
    }
    if (m_paintHook) {
        QPainter b(&buffer);
        PainterCanvas dc(&b);
        m_paintHook(dc);
    }
    QPainter p(this);
    p.drawImage(QPoint(0, 0), buffer, rect());
    m_painting = false;
}

QPoint SkinDialog::RelativeToWindow(const QPoint& global) const { return global - frameGeometry().topLeft(); }

bool SkinDialog::InGrip(const QPoint& rel) const
{
    return rel.x() > m_width - m_gripSize && rel.y() > m_height - m_gripSize;
}

void SkinDialog::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint global = e->globalPosition().toPoint();
    m_mouseDown = true;
    m_grab = RelativeToWindow(global);
    if (InGrip(m_grab)) {
        if (m_sizeType == 2) {
            m_mouseDown = false;
        } else {
            m_sizing = true;
            m_lastSizing = global;
            setCursor(Qt::SizeFDiagCursor);
            if (SystemMoveOnly() && windowHandle()) {
                m_mouseDown = m_sizing = false;
                windowHandle()->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
            }
        }
        return;
    }
    const bool inDrag = m_grab.x() >= m_dragArea.left && m_grab.x() <= m_dragArea.right &&
                        m_grab.y() >= m_dragArea.top && m_grab.y() <= m_dragArea.bottom;
    if (!inDrag) {
        m_mouseDown = false;
    } else if (SystemMoveOnly() && windowHandle() && m_sizeType != 2) {
        m_mouseDown = false;
        windowHandle()->startSystemMove();
    }
}

void SkinDialog::mouseMoveEvent(QMouseEvent* e)
{
    QPoint pt = e->globalPosition().toPoint();
    const QPoint rel = RelativeToWindow(pt);
    if (m_sizeType != 2 && InGrip(rel))
        setCursor(Qt::SizeFDiagCursor);
    else if (!m_sizing)
        unsetCursor();
    if (m_mouseDown && m_sizing) {
        const QPoint tl = frameGeometry().topLeft();
        pt.setX(std::max(pt.x(), tl.x() + m_minWidth));
        pt.setY(std::max(pt.y(), tl.y() + m_minHeight));
        const int w = m_width + (pt.x() - m_lastSizing.x());
        const int h = m_height + (pt.y() - m_lastSizing.y());
        if (w != m_width || h != m_height) {
            OnSizeMessage(0, w, h);
            m_lastSizing = pt;
        }
    } else if (m_mouseDown && m_sizeType != 2) {
        move(pt - m_grab);
    }
}

void SkinDialog::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !m_mouseDown)
        return;
    m_mouseDown = false;
    m_sizing = false;
    unsetCursor();
    update();
}

}  // namespace skin
