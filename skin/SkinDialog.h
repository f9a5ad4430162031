#pragma once
// Base of the main window: a frameless top-level whose shape is cut from a colour-keyed skin picture,
// whose background is a nine-slice picture rebuilt on resize, dragged by its top strip and resized by a
// grip in its bottom-right corner. The owner paints its content into the same buffer through a paint hook.
#include <QImage>
#include <QRegion>
#include <QDialog>

#include <functional>
#include <optional>
#include <string>

#include "skin/Canvas.h"

namespace skin {

class SkinDialog : public QDialog {
    Q_OBJECT
public:
    using PaintHook = std::function<void(Canvas& dc)>;
    using WorkAreaProvider = std::function<std::optional<QRect>()>;
    using Notifier = std::function<void(const std::string& text)>;

    explicit SkinDialog(QWidget* parent = nullptr);
    ~SkinDialog() override;

    // Minimum = the window's size now plus one pixel each way (called when the dialog is set up).
    void InitDialog();
    void SetDialogIcon(int iconId);
    void SetSkinFolder(const std::string& folder) { m_strSkinFolder = folder; }
    // Loads the skin picture from the skin folder and cuts the window's shape from it.
    void SetSkin(int leftMargin, int rightMargin, const std::string& fileName, COLORREF transparent);
    virtual void SetSkinRegion(const QImage& bmp, int leftMargin, int rightMargin, unsigned keyRgb);
    void SetResizableSkin(const std::string& path, int cornerWidth, int tileWidth, int cornerHeight, int tileHeight);
    void SetDragArea(const Rect* r);
    void SetPaintHook(PaintHook hook) { m_pfnPaintHook = std::move(hook); }
    void SetMinSize(int width, int height);
    void ClearStartupFlag() { m_bStartup = false; }
    bool IsStartup() const { return m_bStartup; }

    void ResizeDialog(int width, int height, int reserved, bool fitToWorkArea, bool keepRedraw);
    // 2 when the values equal the work area, else 1 when one was changed, else 0 (also without a work area).
    int ClampToWorkArea(int* left, int* top, int* right, int* bottom);
    int GetDialogWidth() const { return m_nWidth; }
    int GetDialogHeight() const { return m_nHeight; }
    int GetDialogLeft() const { return m_nLeft; }
    int GetDialogTop() const { return m_nTop; }
    int GetMinWidth() const { return m_nMinWidth; }
    int GetMinHeight() const { return m_nMinHeight; }
    bool IsResizable() const { return m_bResizable; }
    int SizeType() const { return m_nSizeType; }
    int ResizeCount() const { return m_nResizeCount; }
    const QImage& SkinBitmap() const { return m_bmpSkin; }

    // Every size change passes here: the derived handler (this default records the type and calls OnSize).
    virtual void OnSizeMessage(int type, int cx, int cy);

    // Test and platform seams.
    void SetWorkAreaProvider(WorkAreaProvider p) { m_workArea = std::move(p); }
    static void SetNotifier(Notifier n);

protected:
    // The base size handler (0 restored, 1 minimised, 2 maximised).
    void OnSize(int type, int cx, int cy);
    QRegion BitmapToRegion(const QImage& bmp, unsigned keyRgb, int tolerance, int leftMargin, int rightMargin);
    void RebuildBackground(int width, int height);
    std::optional<QRect> WorkArea() const;

    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void changeEvent(QEvent* e) override;

    int m_nSizeType = 0;

private:
    void Notice(const std::string& text);
    QPoint RelativeToWindow(const QPoint& global) const;
    bool InGrip(const QPoint& rel) const;

    Rect m_rcDragArea{0, 0, 99999, 99999};
    QImage m_bmpRegion;
    PaintHook m_pfnPaintHook;
    int m_nGripSize = 36;
    int m_nResizeCount = 0;
    QPoint m_ptLastSizing;
    int m_nRegionWidth = 0, m_nRegionHeight = 0;
    unsigned m_crTransparent = 0;
    std::string m_strSkinFolder;
    QImage m_bmpSkin;
    QImage m_bmpSliceSource;
    bool m_bResizable = false;
    int m_nHeight = 240, m_nWidth = 320;
    int m_nSourceHeight = 0, m_nSourceWidth = 0;
    int m_nCornerWidth = 0, m_nTileWidth = 0, m_nCornerHeight = 0, m_nTileHeight = 0;
    bool m_bStartup = true;
    bool m_bMouseDown = false;
    bool m_bSizing = false;
    QPoint m_ptGrab;
    int m_nMinHeight = 100, m_nMinWidth = 100;
    int m_nLeft = 0, m_nTop = 0;
    bool m_painting = false;
    // The skin at the window's size with nothing drawn on it, made again when the skin or the size changes.
    const QImage& PlainSkin();
    QImage m_plain;
    qint64 m_plainKey = 0;
    QSize m_sizeJustSet;
    WorkAreaProvider m_workArea;
};

}  // namespace skin
