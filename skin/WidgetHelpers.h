#pragma once
// Shell helpers that need Qt Widgets. The pickers may be called from any thread (a job's call goes
// through the UI bridge and blocks until answered); the others run on the GUI thread.
#include <string>
#include <string_view>

class QFontMetrics;
class QPainter;
class QPixmap;
class QString;
class QWidget;

// The text as shown: UTF-8 when valid, else CP1252.
QString DecodeShownText(std::string_view text);

// Drops whole characters from the end of `text` until its width in `metrics` is at most `maxWidth`;
// out = the rest; returns its width. A negative maximum returns 0 and leaves `out` unchanged.
int FitTextToWidth(const QFontMetrics& metrics, std::string_view text, int maxWidth, std::string& out);

// A file picker (Qt's own dialog, names matched case-insensitively) with a filter in the form
// "desc|p1;p2|...||" (default kAllFilesFilter). Mode 0 opens: the path starts empty unless it names a
// readable file; after OK the chosen file must be readable. Mode 1 saves: the dialog starts in the
// path's folder with the whole path as the name; a trailing "." or ".*" is removed from the choice.
// Returns 1 with `path` set, IDCANCEL (2) when cancelled, unreadable (open), over the path limit, or
// closing has begun. Any other mode returns 1 without a dialog.
int BrowseForFile(std::string& path, int mode, const char* filter = nullptr);

// A folder picker titled `title` (default "Select folder"). `out` is cleared first; 1 with the absolute
// path of the chosen folder, 0 when cancelled, over the path limit or closing. `newStyle` is accepted for
// its callers; Qt's dialog always has an edit box.
int BrowseForFolder(QWidget* owner, std::string& out, const char* title = nullptr, int newStyle = 0);

// Bits per pixel of the window's screen, else the primary screen's, else 32.
int GetScreenColorDepth(const QWidget* window);

// Copies the part of `bitmap` at (left, top), right - left wide and bottom - top high, to (0, top) of
// `painter`. Nothing without a bitmap. `stretch` copies the same size and changes nothing.
void BlitBitmap(QPainter* painter, const QPixmap* bitmap, int left, int top, int right, int bottom, int stretch);
