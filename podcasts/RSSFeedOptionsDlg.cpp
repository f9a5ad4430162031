/*
 * Builds and runs a frameless modal dialog that shows a feed's addresses and lets the user switch
 * automatic downloads. The constructor creates the controls from a table of positions, and
 * UpdateControls then fills them from the members. Button presses arrive in OnCommand by control
 * id: the check flips the switch and redraws, the others end the dialog with a Result. The dialog
 * opens no page itself; DoModal hands the code back and the caller acts on it.
 */
#include "podcasts/RSSFeedOptionsDlg.h"

#include <QGroupBox>
#include <QLabel>
#include <QPainter>

#include "res/strings/StringTable.h"
#include "skin/Bitmaps.h"
#include "skin/Fonts.h"
#include "skin/Types.h"

namespace podcasts {

namespace {

constexpr skin::COLORREF kBack = 0xE5E5E5;  // RGB(229, 229, 229)
// A COLORREF keeps red in the lowest byte, so 0x1E1414 is blue 30, green 20, red 20. Writing it in
// the usual web order would swap red and blue.
constexpr skin::COLORREF kText = 0x1E1414;  // RGB(20, 20, 30)
constexpr skin::COLORREF kButtonColours[4] = {0x504040, 0xFA6045, 0xFF7050, 0xD0D0D0};

// Template 621, in dialog units.
constexpr skin::DlgItem kOkItem{1, 76, 194, 50, 14};
// Cancel has id 4, and OnCommand tests for that number, so the two must change together.
constexpr skin::DlgItem kCancelItem{4, 146, 194, 50, 14};
// The groups are 251 units wide from x 10, which leaves 10 units free at the right of the 271 unit
// dialog. Downwards they end at 78, 130 and 182, so the buttons at 194 stay clear of them.
constexpr skin::DlgItem kGroupDownload{1204, 10, 44, 251, 34};
constexpr skin::DlgItem kCheck{1195, 20, 58, 14, 11};
constexpr skin::DlgItem kCheckText{0, 38, 59, 210, 10};
constexpr skin::DlgItem kGroupPage{1205, 10, 86, 251, 44};
constexpr skin::DlgItem kPageEdit{1200, 20, 103, 170, 14};
constexpr skin::DlgItem kPageButton{1196, 198, 101, 57, 18};
constexpr skin::DlgItem kGroupFeed{1191, 10, 138, 251, 44};
constexpr skin::DlgItem kFeedEdit{1201, 20, 155, 170, 14};
constexpr skin::DlgItem kFeedButton{1197, 198, 153, 57, 18};

// Window and Base get the same grey, so the read-only edits blend into the dialog instead of
// showing as white boxes.
void Colour(QWidget* w)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, skin::ToQColor(kText));
    pal.setColor(QPalette::Text, skin::ToQColor(kText));
    pal.setColor(QPalette::Window, skin::ToQColor(kBack));
    pal.setColor(QPalette::Base, skin::ToQColor(kBack));
    w->setPalette(pal);
}

}  // namespace

// Any nonzero `autoDownload` is stored as 1. The controls are children of the dialog, so Qt
// deletes them with it and the plain pointers need no clean-up.
CRSSFeedOptionsDlg::CRSSFeedOptionsDlg(QWidget* parent, int autoDownload, std::string webPage, std::string feedUrl,
                                       std::string title)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_bAutoDownload(autoDownload ? 1 : 0),
      m_csWebPage(std::move(webPage)),
      m_csFeedUrl(std::move(feedUrl)),
      m_csTitle(std::move(title))
{
    setWindowModality(Qt::ApplicationModal);
    m_textFont = skin::MakeFont("Arial", 14, 0, 400);
    m_titleFont = skin::MakeFont("Arial", 18, 0, 700);
    m_background = skin::LoadBitmap(827);
    setFixedSize(skin::DluX(271), skin::DluY(218));
    Colour(this);
    for (const auto& [item, text] :
         {std::pair{kGroupDownload, "Download Options"}, std::pair{kGroupPage, "Podcasts Web Page"},
          std::pair{kGroupFeed, "Podcasts RSS XML Feed"}}) {
        auto* g = new QGroupBox(QString::fromLatin1(text), this);
        g->setFont(m_textFont);
        Colour(g);
        skin::PlaceItem(g, item);
    }
    auto* label = new QLabel(QStringLiteral("Download new episodes automatically"), this);
    label->setFont(m_textFont);
    Colour(label);
    skin::PlaceItem(label, kCheckText);
    m_page = new QLineEdit(this);
    m_feed = new QLineEdit(this);
    for (auto [edit, item] : {std::pair{m_page, kPageEdit}, std::pair{m_feed, kFeedEdit}}) {
        edit->setReadOnly(true);
        edit->setFont(m_textFont);
        Colour(edit);
        skin::PlaceItem(edit, item);
    }
    // `slot` is the place in m_buttons that UpdateControls addresses by number: 2 is the check, 3
    // the page button and 4 the feed button. A null caption leaves the button with its bitmaps
    // alone.
    auto make = [&](int slot, const skin::DlgItem& item, int a, int b, int c, const char* caption) {
        auto* btn = new skin::CSkinButton(this, item.id, 0, skin::StringId(0), a, b, c, kButtonColours[0],
                                          kButtonColours[1], kButtonColours[2], kButtonColours[3]);
        skin::PlaceItem(btn, item);
        if (caption)
            btn->SetCaptionText(caption);
        m_buttons[slot] = btn;
    };
    make(0, kOkItem, 239, 238, 237, nullptr);
    make(1, kCancelItem, 243, 242, 241, nullptr);
    make(2, kCheck, 496, 496, 496, nullptr);
    make(3, kPageButton, 405, 407, 406, "Open");
    make(4, kFeedButton, 405, 407, 406, "Open");
    // Has to come last, because it uses the edits and buttons without testing them for null.
    UpdateControls();
}

CRSSFeedOptionsDlg::~CRSSFeedOptionsDlg() = default;

// Searches by control id, not by slot, and gives null for an id no button has.
skin::CSkinButton* CRSSFeedOptionsDlg::Button(int id) const
{
    for (auto* b : m_buttons)
        if (b && b->CtrlId() == id)
            return b;
    return nullptr;
}

void CRSSFeedOptionsDlg::UpdateControls()
{
    // The check is a plain button whose picture carries the state: 497 is on, 496 off, with the
    // same picture for all three bitmaps.
    const int check = m_bAutoDownload ? 497 : 496;
    m_buttons[2]->SetBitmaps(check, check, check, 0, 0, true);
    const std::string unavailable = res::LoadString(res::IDS_UNAVAILABLE);
    m_page->setText(QString::fromStdString(m_csWebPage.empty() ? unavailable : m_csWebPage));
    // Without an address the button is disabled, so a press cannot end the dialog asking for a
    // page that is not there.
    m_buttons[3]->setEnabled(!m_csWebPage.empty());
    m_feed->setText(QString::fromStdString(m_csFeedUrl.empty() ? unavailable : m_csFeedUrl));
    m_buttons[4]->setEnabled(!m_csFeedUrl.empty());
    update();
}

int CRSSFeedOptionsDlg::DoModal()
{
    if (QWidget* p = parentWidget()) {
        // Centred on the parent in screen coordinates: a parent centre at x 500 and a width of 300
        // put the left edge at 350. Without a parent the position is left to Qt.
        const QPoint c = p->mapToGlobal(p->rect().center());
        move(c.x() - width() / 2, c.y() - height() / 2);
    }
    exec();
    // This is the value given to done(). kOk is 0, the same number as QDialog::Rejected, so
    // compare it with Result only.
    return result();
}

void CRSSFeedOptionsDlg::OnCommand(int ctrlId)
{
    switch (ctrlId) {
    case 1195:
        // The member changes at once and Cancel does not restore it, so AutoDownload() is
        // meaningful only together with the result.
        m_bAutoDownload = !m_bAutoDownload;
        UpdateControls();
        break;
    case 1:
        done(kOk);
        break;
    case 4:
        done(kCancel);
        break;
    case 1196:
        done(kOpenPage);
        break;
    case 1197:
        done(kOpenFeed);
        break;
    default:
        break;
    }
}

// Escape and the close box mean Cancel.
void CRSSFeedOptionsDlg::reject() { done(kCancel); }

void CRSSFeedOptionsDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The fill comes first, so the dialog still has its grey ground where the bitmap does not
    // reach or could not be loaded.
    p.fillRect(rect(), skin::ToQColor(kBack));
    if (!m_background.isNull())
        p.drawImage(0, 0, m_background);
    p.setFont(m_titleFont);
    p.setPen(skin::ToQColor(kText));
    // drawText takes the baseline, so adding the ascent puts the top of the title's text at y 38.
    p.drawText(16, 38 + QFontMetrics(m_titleFont).ascent(), QString::fromStdString(m_csTitle));
}

}  // namespace podcasts
