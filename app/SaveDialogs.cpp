/*
 * Runs two application-modal dialogs that share a frame and a maker for their OK and Cancel
 * buttons. Both build their controls from a template in dialog units and then act on the control
 * ids given to OnCommand. The editor keeps three versions of each text: the bytes it was given,
 * the text as first shown, and what the widget holds now. OK settles which bytes the getters
 * return, while Cancel leaves the given ones. The rating dialog changes its number at each star
 * press, so its caller must look at exec()'s result before using the rating.
 */
#include "app/SaveDialogs.h"

#include <FreeImage.h>

#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QRegion>

#include <cstring>

#include "core/TextHelpers.h"
#include "skin/Bitmaps.h"
#include "skin/Fonts.h"
#include "skin/SkinButton.h"

namespace {

// Byte limits, applied while the user types and once more when OK takes the texts.
constexpr std::size_t kGameLimit = 199, kDescriptionLimit = 299, kExtraLimit = 1672;
constexpr skin::COLORREF kBack = skin::Rgb(229, 229, 229);
constexpr skin::COLORREF kText = skin::Rgb(20, 20, 30);
// The message box's caption colours: normal, over, down, disabled.
constexpr skin::COLORREF kCaption[4] = {skin::Rgb(64, 64, 80), skin::Rgb(69, 96, 250), skin::Rgb(80, 112, 255),
                                        skin::Rgb(208, 208, 208)};

constexpr int kIdOk = 1, kIdCancel = 2;
constexpr int kIdGame = 1107, kIdDescription = 1108, kIdHidden = 1109, kIdExtra = 1110;
// The same number as kIdHidden: an id only has to be unique within its own dialog.
constexpr int kIdNoStars = 1109;
constexpr int kStarEmpty = 503, kStarOver = 507, kStarFull = 504;

// Save details (dialog units).
constexpr skin::DlgItem kEditTemplate[] = {{kIdOk, 55, 258, 50, 14},      {kIdCancel, 145, 258, 50, 14},
                                           {kIdGame, 16, 121, 238, 13},   {kIdDescription, 16, 151, 238, 13},
                                           {kIdHidden, 49, 212, 204, 13}, {kIdExtra, 15, 179, 238, 27}};
// Rating: OK, Cancel, "no stars", stars 1 to 5.
constexpr skin::DlgItem kRatingTemplate[] = {
    {kIdOk, 44, 97, 46, 14}, {kIdCancel, 112, 97, 46, 14}, {1109, 59, 37, 13, 11},  {1110, 63, 53, 13, 11},
    {1111, 80, 53, 13, 11},  {1112, 96, 53, 13, 11},       {1113, 112, 53, 13, 11}, {1114, 128, 53, 13, 11}};

// The painted texts' places: save id, author, date.
constexpr QPoint kSaveIdAt(190, 63), kAuthorAt(76, 347), kDateAt(61, 372);
// Pixels kept free between a painted text's right end and the dialog's edge.
constexpr int kTextMargin = 16;

// The dialog's shape: a rectangle of the background's size with round corners of 40 x 40 pixels.
void RoundCorners(QWidget* w, QSize size)
{
    // The radius of 20 is half of a 40-pixel corner. A mask is a region of whole pixels, hence the
    // step from the path to an integer polygon.
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 20, 20);
    w->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

// A frameless fixed-size dialog on its background picture.
QImage SetUpFrame(QDialog* d, const char* name, const char* title, int bitmapId)
{
    d->setObjectName(name);
    d->setWindowTitle(title);
    d->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    d->setWindowModality(Qt::ApplicationModal);
    // The picture sets the window's size, so the mask and the painting both fit it. The image is
    // handed back for the caller to keep, since paintEvent draws it each time.
    QImage back = skin::LoadBitmap(bitmapId);
    d->setFixedSize(back.size());
    RoundCorners(d, back.size());
    QPalette pal = d->palette();
    for (auto role : {QPalette::Window, QPalette::Base})
        pal.setColor(role, skin::ToQColor(kBack));
    for (auto role : {QPalette::WindowText, QPalette::Text})
        pal.setColor(role, skin::ToQColor(kText));
    d->setPalette(pal);
    return back;
}

skin::CSkinButton* OkCancel(QWidget* parent, const skin::DlgItem& place)
{
    // The id must be one of the two: whatever is not OK gets the Cancel pictures. The button
    // belongs to its Qt parent, so the dialogs keep plain pointers and delete nothing.
    const bool ok = place.id == kIdOk;
    auto* b = new skin::CSkinButton(parent, place.id, 0, skin::StringId(0), ok ? 239 : 243, ok ? 238 : 242,
                                    ok ? 237 : 241, kCaption[0], kCaption[1], kCaption[2], kCaption[3]);
    skin::PlaceItem(b, place);
    b->SizeToBitmap();
    return b;
}

// Keeps a line edit's text within `limit` UTF-8 bytes.
void LimitBytes(QLineEdit* edit, std::size_t limit)
{
    // setText raises textChanged again, but the shortened text passes the check and the recursion
    // ends there. With a limit of 199, 198 bytes plus a two-byte letter make 200, and the whole
    // letter goes, not half of it. An overlong text set before this connection stays until it is
    // edited.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit, limit](const QString& text) {
        const std::string bytes = text.toStdString();
        if (bytes.size() > limit)
            edit->setText(QString::fromStdString(bytes.substr(0, Utf8CutLength(bytes, limit))));
    });
}

QImage ToImage(FIBITMAP* bmp)
{
    // A missing picture, or one that cannot be converted, becomes a null image, which paintEvent
    // leaves out. The caller's bitmap is only read; the 32-bit copy is freed here.
    if (!bmp)
        return {};
    FIBITMAP* b32 = FreeImage_ConvertTo32Bits(bmp);
    if (!b32)
        return {};
    const int w = static_cast<int>(FreeImage_GetWidth(b32)), h = static_cast<int>(FreeImage_GetHeight(b32));
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        std::memcpy(img.scanLine(h - 1 - y), FreeImage_GetScanLine(b32, y), static_cast<std::size_t>(w) * 4);
    FreeImage_Unload(b32);
    return img;
}

QString Shown(const std::string& text) { return QString::fromStdU16String(Utf8OrLatin1ToUtf16(text)); }

// The text a field returns: its starting bytes while it still shows them, else what it holds; within `limit`.
std::string Returned(const QString& now, const QString& shown, const std::string& start, std::size_t limit)
{
    // A lone byte E9 is shown as Latin-1 and would come back as the two bytes C3 A9; returning the
    // starting bytes avoids that. The comparison is by content, so a text changed and then typed
    // back also counts as untouched.
    std::string text = now == shown ? start : now.toStdString();
    // The cut covers the starting bytes too, which may have come in over the limit.
    text.resize(Utf8CutLength(text, limit));
    return text;
}

QFont FontOf(const char* face, int height, int width, int weight)
{
    return skin::MakeFont(face && *face ? face : "Arial", height, width, weight);
}

}  // namespace

// ---- save details -------------------------------------------------------------------------------------

CEditSaveDlg::CEditSaveDlg(QWidget* parent, const std::string& game, const std::string& description, FIBITMAP* icon,
                           const std::string& saveId, const std::string& author, const std::string& date,
                           const std::string& extra)
    : QDialog(parent),
      m_strGame(game),
      m_strDescription(description),
      m_strExtra(extra),
      m_saveId(saveId),
      m_author(author),
      m_date(date),
      m_textFont(FontOf("Arial", 14, 0, 400)),
      m_titleFont(FontOf("verdana", 15, 0, 700)),
      m_icon(ToImage(icon))
{
    m_bmpBackground = SetUpFrame(this, "CEditSaveDlg", "Save details", 475);
    m_game = new QLineEdit(Shown(game), this);
    m_description = new QLineEdit(Shown(description), this);
    m_hidden = new QLineEdit(this);
    m_extra = new QPlainTextEdit(Shown(extra), this);
    // Read back from the widgets and not taken from Shown(): a plain text edit turns CR LF into
    // LF, and only its own reading can equal a text nobody touched.
    m_shownGame = m_game->text();
    m_shownDescription = m_description->text();
    m_shownExtra = m_extra->toPlainText();
    for (const skin::DlgItem& it : kEditTemplate) {
        switch (it.id) {
        case kIdOk:
            m_ok = OkCancel(this, it);
            break;
        case kIdCancel:
            m_cancel = OkCancel(this, it);
            break;
        case kIdGame:
            skin::PlaceItem(m_game, it);
            break;
        case kIdDescription:
            skin::PlaceItem(m_description, it);
            break;
        case kIdHidden:
            skin::PlaceItem(m_hidden, it);
            break;
        default:
            skin::PlaceItem(m_extra, it);
            break;
        }
    }
    m_hidden->hide();
    LimitBytes(m_game, kGameLimit);
    LimitBytes(m_description, kDescriptionLimit);
    // A plain text edit has no length limit of its own.
    connect(m_extra, &QPlainTextEdit::textChanged, this, [this] {
        const std::string bytes = m_extra->toPlainText().toStdString();
        if (bytes.size() > kExtraLimit) {
            // setPlainText would call this handler again, so the signals are held back. It also
            // puts the cursor at the start, so the cursor is moved to the end, where the cut was
            // made.
            const QSignalBlocker block(m_extra);
            m_extra->setPlainText(QString::fromStdString(bytes.substr(0, Utf8CutLength(bytes, kExtraLimit))));
            m_extra->moveCursor(QTextCursor::End);
        }
    });
    // Touches all four edits, so it has to follow their creation.
    ApplyTextFont();
    m_description->setFocus();
    m_description->setCursorPosition(static_cast<int>(m_description->text().size()));
}

void CEditSaveDlg::SetTitleFont(const char* face, int height, int width, int weight)
{
    // Only painting uses the title font, so a repaint is enough; the text font also has to reach
    // the edits.
    m_titleFont = FontOf(face, height, width, weight);
    update();
}

void CEditSaveDlg::SetTextFont(const char* face, int height, int width, int weight)
{
    m_textFont = FontOf(face, height, width, weight);
    ApplyTextFont();
}

void CEditSaveDlg::ApplyTextFont()
{
    for (QWidget* w : {static_cast<QWidget*>(m_game), static_cast<QWidget*>(m_description),
                       static_cast<QWidget*>(m_hidden), static_cast<QWidget*>(m_extra)})
        w->setFont(m_textFont);
    update();
}

void CEditSaveDlg::OnCommand(int ctrlId)
{
    if (ctrlId == kIdOk) {
        // Returned takes each member as the starting bytes and its result then overwrites them, so
        // this runs once, just before the dialog closes.
        m_strGame = Returned(m_game->text(), m_shownGame, m_strGame, kGameLimit);
        m_strDescription = Returned(m_description->text(), m_shownDescription, m_strDescription, kDescriptionLimit);
        m_strExtra = Returned(m_extra->toPlainText(), m_shownExtra, m_strExtra, kExtraLimit);
        accept();
    } else if (ctrlId == kIdCancel) {
        reject();
    }
}

std::vector<QRect> CEditSaveDlg::PaintedTextRects() const
{
    std::vector<QRect> out;
    // paintEvent walks the same three texts and takes their places by index, so the two lists must
    // keep the same order.
    const std::pair<const std::string*, QPoint> texts[] = {
        {&m_saveId, kSaveIdAt}, {&m_author, kAuthorAt}, {&m_date, kDateAt}};
    for (const auto& [text, at] : texts) {
        // The font is picked by the string's address, not its content, so an author equal to the
        // save id still gets the text font.
        const QFontMetrics fm(text == &m_saveId ? m_titleFont : m_textFont);
        // In a window 400 pixels wide the save id, starting at 190, has 400 - 16 - 190 = 194
        // pixels; a longer text ends in an ellipsis.
        const int room = width() - kTextMargin - at.x();
        const QString shown = fm.elidedText(Shown(*text), Qt::ElideRight, room);
        out.emplace_back(at, QSize(fm.horizontalAdvance(shown), fm.height()));
    }
    return out;
}

void CEditSaveDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, m_bmpBackground);
    // The icon is stretched to 144 x 80 whatever its own size.
    if (!m_icon.isNull())
        p.drawImage(QRect(29, 63, 144, 80), m_icon);
    p.setPen(skin::ToQColor(kText));
    const std::vector<QRect> rects = PaintedTextRects();
    const std::string* texts[] = {&m_saveId, &m_author, &m_date};
    for (std::size_t i = 0; i < rects.size(); ++i) {
        p.setFont(i == 0 ? m_titleFont : m_textFont);
        const QFontMetrics fm(p.font());
        // The same font and the same room give the same shortening that PaintedTextRects measured;
        // with a different one the text would no longer fit its rectangle.
        const QString shown = fm.elidedText(Shown(*texts[i]), Qt::ElideRight, width() - kTextMargin - rects[i].x());
        p.drawText(rects[i], Qt::AlignLeft | Qt::AlignTop, shown);
    }
    // "By:" and "Date:" end just before their values, on the same line in the same font.
    p.setFont(m_textFont);
    const QFontMetrics fm(m_textFont);
    for (auto [label, value] : {std::pair{"By:", rects[1]}, std::pair{"Date:", rects[2]}}) {
        const QString text = QString::fromLatin1(label);
        // With the author at x = 76 the label's rectangle ends at 72, and it is just as wide as
        // the label in this font.
        const int w = fm.horizontalAdvance(text);
        p.drawText(QRect(value.left() - 4 - w, value.top(), w, fm.height()), Qt::AlignLeft | Qt::AlignTop, text);
    }
}

void CEditSaveDlg::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The constructor chose this edit before the window was visible; it is chosen again so that
    // typing starts here whenever the dialog appears.
    m_description->setFocus();
}

// ---- rating ------------------------------------------------------------------------------------------

CRatingDlg::CRatingDlg(QWidget* parent) : QDialog(parent)
{
    m_bmpBackground = SetUpFrame(this, "CRatingDlg", "Rate this save", 502);
    for (const skin::DlgItem& it : kRatingTemplate) {
        if (it.id == kIdOk) {
            m_ok = OkCancel(this, it);
            continue;
        }
        if (it.id == kIdCancel) {
            m_cancel = OkCancel(this, it);
            continue;
        }
        const bool none = it.id == kIdNoStars;
        auto* b =
            new skin::CSkinButton(this, it.id, 0, skin::StringId(0), none ? 506 : kStarEmpty, none ? 501 : kStarOver,
                                  none ? 506 : kStarFull, kCaption[0], kCaption[1], kCaption[2], kCaption[3]);
        skin::PlaceItem(b, it);
        b->SizeToBitmap();
        // Ids 1109 to 1114 become indexes 0 to 5, so index n is star n; OnCommand turns an id into
        // a rating with the same subtraction.
        m_stars[it.id - kIdNoStars] = b;
    }
    // Ratings sent are 1 to 5.
    m_stars[0]->hide();
    // Needs the star buttons in place, as ShowStars follows their pointers without a check.
    ShowStars();
}

void CRatingDlg::OnCommand(int ctrlId)
{
    if (ctrlId == kIdOk) {
        accept();
    } else if (ctrlId == kIdCancel) {
        reject();
    } else if (ctrlId >= kIdNoStars && ctrlId <= kIdNoStars + 5) {
        // Pressing id 1112 gives 1112 - 1109 = 3 stars. The dialog stays open, so the choice may
        // change until OK.
        m_rating = ctrlId - kIdNoStars;
        ShowStars();
    }
}

void CRatingDlg::ShowStars()
{
    // A rating of 3 fills stars 1 to 3 and empties 4 and 5; the other two pictures are the same
    // for each star.
    for (int n = 1; n <= 5; ++n)
        m_stars[n]->ReplaceBitmaps(n <= m_rating ? kStarFull : kStarEmpty, kStarOver, kStarFull);
}

void CRatingDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, m_bmpBackground);
}
