/*
 * Turns stored bytes into displayable text, measures that text, runs modal pickers, and answers
 * small screen and painting requests. Text to be fitted is measured through the same decoder that
 * produces the shown string, so widths agree with what is displayed. Both pickers build their
 * dialog inside a UiBridge call and hand the choice back through a captured local. The caller's
 * string receives a choice only after the checks that follow that call.
 */
#include "skin/WidgetHelpers.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QWidget>

#include "core/BrowseHelpers.h"
#include "core/FileHelpers.h"
#include "core/PathHelpers.h"
#include "core/TextHelpers.h"
#include "platform/MessageBox.h"
#include "platform/UiBridge.h"

namespace {

// CP1252 0x80..0x9F; the other bytes are Latin-1. Unassigned codes keep their C1 value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QString ToQString(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

QString DecodeShownText(std::string_view text)
{
    // Plain ASCII passes this test too, so only text with malformed high bytes reaches the
    // byte-by-byte path.
    if (IsValidUtf8(text))
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QString out;
    out.reserve(static_cast<qsizetype>(text.size()));
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would miss the range test
        // below.
        const unsigned char b = static_cast<unsigned char>(c);
        // Byte 0x80 takes entry 0, U+20AC, while 0xE9 lies outside the table range and becomes
        // U+00E9 directly.
        out.append(QChar(b >= 0x80 && b <= 0x9F ? kCp1252High[b - 0x80] : char16_t(b)));
    }
    return out;
}

int FitTextToWidth(const QFontMetrics& metrics, std::string_view text, int maxWidth, std::string& out)
{
    return FitTextToWidth(
        text, maxWidth, [&](std::string_view s) { return metrics.horizontalAdvance(DecodeShownText(s)); }, out);
}

int BrowseForFile(std::string& path, int mode, const char* filter)
{
    if (mode != 0 && mode != 1)
        return 1;
    std::string start = path;
    // A save target need not exist yet, so only open mode drops a missing start file.
    if (mode == 0 && !FileExists(start))
        start.clear();
    // This happens before the dialog runs, so in open mode a stale path comes back empty even when
    // the user cancels.
    if (mode == 0)
        path = start;
    const std::string filters = ConvertFileFilter(filter ? filter : kAllFilesFilter);
    std::string chosen;
    // The lambda writes `chosen` by reference, which relies on Invoke blocking until the dialog is
    // answered. The last argument is the result when the dialog cannot be run.
    const int result = platform::UiBridge::Invoke(
        [&]() -> int {
            QFileDialog dialog(QApplication::activeWindow());
            dialog.setOption(QFileDialog::DontUseNativeDialog, true);
            dialog.setNameFilters(ToQString(filters).split(QStringLiteral(";;")));
            if (mode == 0) {
                dialog.setAcceptMode(QFileDialog::AcceptOpen);
                dialog.setFileMode(QFileDialog::ExistingFile);
            } else {
                // No overwrite question and no default suffix, as before.
                dialog.setAcceptMode(QFileDialog::AcceptSave);
                dialog.setFileMode(QFileDialog::AnyFile);
                dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
            }
            if (!start.empty()) {
                const std::string folder = GetFolderOfPath(start);
                if (!folder.empty())
                    dialog.setDirectory(ToQString(folder));
                dialog.selectFile(ToQString(start));
            }
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
                return platform::IDCANCEL;
            chosen = dialog.selectedFiles().first().toStdString();
            return 1;
        },
        platform::IDCANCEL);
    if (result != 1)
        return platform::IDCANCEL;
    // Trimming comes before the checks, so the length limit and the empty test apply to the name
    // actually returned: "song.*" is checked as "song".
    if (mode == 1)
        TrimSaveExtension(chosen);
    if (chosen.empty() || IsPathTooLong(chosen) || (mode == 0 && !FileExists(chosen)))
        return platform::IDCANCEL;
    path = chosen;
    return 1;
}

int BrowseForFolder(QWidget* owner, std::string& out, const char* title, int)
{
    out.clear();
    const QString caption = title ? QString::fromUtf8(title) : QStringLiteral("Select folder");
    std::string chosen;
    const int result = platform::UiBridge::Invoke(
        [&]() -> int {
            const QString dir = QFileDialog::getExistingDirectory(
                owner, caption, QString(), QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
            if (dir.isEmpty())
                return 0;
            chosen = QDir(dir).absolutePath().toStdString();
            return 1;
        },
        0);
    // `out` was cleared on entry, so every failure leaves it empty rather than holding the
    // previous folder.
    if (result != 1 || chosen.empty() || IsPathTooLong(chosen))
        return 0;
    out = chosen;
    return 1;
}

int GetScreenColorDepth(const QWidget* window)
{
    if (window && window->screen())
        return window->screen()->depth();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        return screen->depth();
    return 32;
}

void BlitBitmap(QPainter* painter, const QPixmap* bitmap, int left, int top, int right, int bottom, int)
{
    if (!painter || !bitmap)
        return;
    // `left` selects only the source column: left 40 and right 60 copy a strip 20 wide to x 0,
    // whereas `top` positions both source and target.
    painter->drawPixmap(QPoint(0, top), *bitmap, QRect(left, top, right - left, bottom - top));
}
