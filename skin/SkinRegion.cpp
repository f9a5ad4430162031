/*
 * Cuts a window shape from a colour-keyed picture, composes a resizable background and handles
 * picture files and folders, without shared state. ScanOpaqueRuns yields row-sorted runs, and
 * RegionFromRuns depends on that order when it turns them into a region. ComposeBackground does
 * its copying through TileArea, which also absorbs empty pieces.
 */
#include "skin/SkinRegion.h"

#include <QImageReader>
#include <QPainter>

#include <filesystem>

namespace skin {

std::vector<QRect> ScanOpaqueRuns(const QImage& source, unsigned keyRgb, int L, int R)
{
    std::vector<QRect> runs;
    if (source.isNull())
        return runs;
    // Four bytes a pixel, so that a scan line can be read as QRgb below.
    const QImage img = source.convertToFormat(QImage::Format_RGB32);
    const int W = img.width(), H = img.height();
    R = std::clamp(R, 0, W);
    // A left margin past the right one is pulled back to W - R, which leaves nothing to scan.
    if (L > W - R)
        L = W - R;
    if (L < 0)
        L = 0;
    keyRgb &= 0xFFFFFF;
    for (int y = 0; y < H; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        int x = L;
        while (x < W - R) {
            const int x0 = x;
            // Bounded by W and not W - R: with W = 10 and R = 3 a run begun at 6 may reach 9, but
            // none begins at 7.
            while (x < W && (line[x] & 0xFFFFFF) != keyRgb)
                ++x;
            if (x > x0)
                runs.emplace_back(x0, y, x - x0, 1);
            ++x;
        }
    }
    return runs;
}

QRegion RegionFromRuns(const std::vector<QRect>& runs, std::size_t batch)
{
    QRegion result;
    // Runs are Y-X sorted, one pixel high and never touching: what setRects expects.
    for (std::size_t i = 0; i < runs.size(); i += batch) {
        // 4500 runs in batches of 2000 give 2000, 2000 and 500; batch must be above zero or i
        // would stand still.
        const std::size_t n = std::min(batch, runs.size() - i);
        QRegion part;
        part.setRects(runs.data() + i, static_cast<int>(n));
        result = result.united(part);
    }
    return result;
}

void TileArea(QImage& target, const QImage& src, const QRect& block, const QRect& area)
{
    // An empty block would give the loops a step of zero.
    if (block.isEmpty() || area.isEmpty())
        return;
    QPainter p(&target);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (int y = area.top(); y < area.top() + area.height(); y += block.height()) {
        // A block 10 high over an area of 25 gives tiles of 10, 10 and 5.
        const int h = std::min(block.height(), area.top() + area.height() - y);
        for (int x = area.left(); x < area.left() + area.width(); x += block.width()) {
            const int w = std::min(block.width(), area.left() + area.width() - x);
            p.drawImage(QPoint(x, y), src, QRect(block.x(), block.y(), w, h));
        }
    }
}

QImage ComposeBackground(const QImage& src, int C, int T, int E, int S, int W, int H)
{
    if (W > 10000 || H > 10000 || W <= 0 || H <= 0)
        return {};
    QImage out(W, H, QImage::Format_RGB32);
    out.fill(Qt::black);
    // What the middle column must fill: a source 25 wide with T = 5 and W = 100 gives 80, between
    // two corners of 10. A result of zero or less leaves the middle unpainted.
    const int DX = W - src.width() + T;
    const int DY = H - src.height() + S;
    auto copy = [&](int sx, int sy, int w, int h, int dx, int dy) {
        TileArea(out, src, QRect(sx, sy, w, h), QRect(dx, dy, w, h));
    };
    copy(0, 0, C, E, 0, 0);
    TileArea(out, src, QRect(C, 0, T, E), QRect(C, 0, DX, E));
    copy(C + T, 0, C, E, C + DX, 0);
    TileArea(out, src, QRect(0, E, C, S), QRect(0, E, C, DY));
    TileArea(out, src, QRect(C, E, T, S), QRect(C, E, DX, DY));
    TileArea(out, src, QRect(C + T, E, C, S), QRect(C + DX, E, C, DY));
    copy(0, E + S, C, E, 0, E + DY);
    TileArea(out, src, QRect(C, E + S, T, E), QRect(C, E + DY, DX, E));
    copy(C + T, E + S, C, E, C + DX, E + DY);
    return out;
}

int LoadPictureFile(const std::string& path, QImage& out, Size* size)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return -1;
    QImageReader reader(QString::fromStdString(path));
    QImage img = reader.read();
    if (img.isNull())
        return -1;
    out = img.convertToFormat(QImage::Format_RGB32);
    if (size)
        *size = {out.width(), out.height()};
    return 0;
}

std::string GetPathFolder(const std::string& path)
{
    std::error_code ec;
    std::string full = std::filesystem::absolute(path.empty() ? std::string(".") : path, ec).string();
    if (ec)
        full = path;
    if (!full.empty() && full.back() == '/')
        return full;
    const auto slash = full.rfind('/');
    // For "/file" the slash is at 0, the folder is empty and the added slash gives "/".
    std::string folder = slash == std::string::npos ? std::string() : full.substr(0, slash);
    return folder + "/";
}

}  // namespace skin
