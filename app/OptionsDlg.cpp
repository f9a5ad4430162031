/*
 * Builds and runs the modal options dialog, whose controls are spread over four pages. The
 * constructor creates the controls from static tables, DoModal fills them from the global
 * settings, and ShowPage decides which are visible. Commands reach OnCommand by control id. Edits,
 * the region and the podcast switches wait in widgets or members until OnOK stores and saves them,
 * while the fixed-drive switch and letter go into the settings at once. OK, Cancel and the update
 * check end the dialog through done, with m_bEnding marking that it is closing.
 */
#include "app/OptionsDlg.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPainter>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <span>
#include <vector>

#include "core/Settings.h"
#include "net/XMLRequest.h"
#include "platform/MessageBox.h"
#include "res/strings/StringTable.h"
#include "skin/Bitmaps.h"
#include "skin/Canvas.h"
#include "skin/Fonts.h"
#include "skin/TextCodec.h"
#include "skin/WidgetHelpers.h"

namespace {

using D = COptionsDlg;

// Colour arguments handed to CSkinButton in this order. kRadio differs from it in the first entry
// only.
constexpr skin::COLORREF kStd[4] = {0x504040, 0xFA6045, 0xFF7050, 0xD0D0D0};
constexpr skin::COLORREF kRadio[4] = {0x1F1, 0xFA6045, 0xFF7050, 0xD0D0D0};
constexpr skin::COLORREF kText = 0x1E1414;
constexpr skin::COLORREF kBack = 0xE5E5E5;
// Dialog size in dialog units, used when the background bitmap could not be loaded.
constexpr int kWidthDlu = 271, kHeightDlu = 298;

// The dialog's buttons, in declaration order: id, mode, faces, colour arguments.
struct ButtonSpec {
    int id, mode, normal, over, down;
    const skin::COLORREF* colours;
    skin::COLORREF firstColour;  // replaces colours[0] when not 0 (OK's disabled face)
};
// The constructor looks up each Button item of kItems here and uses the result without a check, so
// a button added there needs a row here too. paintEvent also walks this table, so its order is the
// drawing order. The switches and radios use face 496 for both normal and over, and 497 for down.
const ButtonSpec kButtons[] = {
    {D::IDC_OPT_CHECK_UPDATES, 0, 293, 295, 294, kStd, 0},
    {D::IDC_OPT_OK, 3, 239, 238, 237, kStd, 908},
    {D::IDC_OPT_CANCEL, 3, 243, 242, 241, kStd, 0},
    {D::IDC_OPT_BROWSE_SAVES, 0, 494, 495, 493, kStd, 0},
    {D::IDC_OPT_REGION_ALL, 0, 496, 496, 497, kRadio, 0},
    {D::IDC_OPT_REGION_US, 0, 496, 496, 497, kRadio, 0},
    {D::IDC_OPT_REGION_EUROPE, 0, 496, 496, 497, kRadio, 0},
    {D::IDC_OPT_REGION_JAPAN, 0, 496, 496, 497, kRadio, 0},
    {D::IDC_OPT_SIGN_UP, 0, 500, 499, 498, kStd, 0},
    {D::IDC_OPT_PAGE0, 0, 877, 879, 878, kStd, 0},
    {D::IDC_OPT_PAGE1, 0, 874, 876, 875, kStd, 0},
    {D::IDC_OPT_PAGE2, 0, 880, 870, 881, kStd, 0},
    {D::IDC_OPT_BROWSE_AUDIO, 0, 494, 495, 493, kStd, 0},
    {D::IDC_OPT_BROWSE_VIDEO, 0, 494, 495, 493, kStd, 0},
    {D::IDC_OPT_CONVERT_PODCASTS, 0, 496, 496, 497, kRadio, 0},
    {D::IDC_OPT_ADD_PODCASTS, 0, 496, 496, 497, kRadio, 0},
    {D::IDC_OPT_PAGE3, 0, 871, 873, 872, kStd, 0},
    {D::IDC_OPT_BROWSE_RIP, 0, 494, 495, 493, kStd, 0},
    {D::IDC_OPT_FIXED_DRIVE, 0, 496, 496, 497, kRadio, 0},
};

// Selects the widget the constructor builds. Edit and Password differ in echo mode alone, and
// Label and CentredLabel in wrapping and alignment.
enum class Kind { Group, Label, CentredLabel, Edit, Password, Button, Spin };
struct TplItem {
    int id;
    Kind kind;
    const char* text;
    int x, y, w, h;
};
// Template 233, in dialog units; group boxes first so that every other control lies above them.
const TplItem kItems[] = {
    {D::IDC_OPT_GROUP_UPPER, Kind::Group, "", 7, 49, 257, 69},
    {D::IDC_OPT_GROUP_LOWER, Kind::Group, "", 7, 124, 257, 39},
    {D::IDC_OPT_GROUP_ACCOUNT, Kind::Group, "", 7, 49, 257, 99},
    {D::IDC_OPT_GROUP_REGION, Kind::Group, "", 7, 152, 257, 39},
    {D::IDC_OPT_GROUP_SAVES_FOLDER, Kind::Group, "Saves Folder for downloads && backups to PC", 7, 194, 257, 39},
    {D::IDC_OPT_GROUP_PODCAST_CONVERSION, Kind::Group, "Video Podcast Conversion", 6, 171, 257, 90},
    {D::IDC_OPT_PAGE0, Kind::Button, "", 16, 29, 59, 14},
    {D::IDC_OPT_PAGE1, Kind::Button, "", 76, 29, 59, 14},
    {D::IDC_OPT_PAGE2, Kind::Button, "", 136, 29, 59, 14},
    {D::IDC_OPT_PAGE3, Kind::Button, "", 196, 29, 59, 14},
    {D::IDC_OPT_VERSION_TEXT, Kind::Label, "", 19, 58, 226, 32},
    {D::IDC_OPT_CHECK_UPDATES, Kind::Button, "", 18, 93, 96, 18},
    {D::IDC_OPT_FIXED_DRIVE, Kind::Button, "", 20, 140, 14, 11},
    {D::IDC_OPT_DRIVE_LETTER, Kind::CentredLabel, "D", 222, 140, 25, 12},
    {D::IDC_OPT_DRIVE_SPIN, Kind::Spin, "", 245, 148, 11, 14},
    {D::IDC_OPT_USER_NAME_LABEL, Kind::Label, "User Name:", 7, 66, 53, 11},
    {D::IDC_OPT_USER_NAME, Kind::Edit, "", 64, 63, 125, 13},
    {D::IDC_OPT_PASSWORD_LABEL, Kind::Label, "Password:", 7, 84, 53, 11},
    {D::IDC_OPT_PASSWORD, Kind::Password, "", 64, 82, 125, 13},
    {D::IDC_OPT_SIGN_UP_LABEL, Kind::Label, "Not registered? Need to create and account?", 12, 135, 182, 9},
    {D::IDC_OPT_SIGN_UP, Kind::Button, "", 200, 136, 41, 11},
    {D::IDC_OPT_REGION_ALL, Kind::Button, "", 19, 167, 14, 11},
    {D::IDC_OPT_REGION_EUROPE, Kind::Button, "", 65, 167, 13, 11},
    {D::IDC_OPT_REGION_US, Kind::Button, "", 114, 167, 11, 11},
    {D::IDC_OPT_REGION_JAPAN, Kind::Button, "", 158, 167, 12, 11},
    {D::IDC_OPT_SAVES_FOLDER, Kind::Edit, "", 19, 208, 202, 13},
    {D::IDC_OPT_BROWSE_SAVES, Kind::Button, "", 225, 207, 18, 14},
    {D::IDC_OPT_AUDIO_FOLDER_LABEL, Kind::Label, "", 10, 74, 38, 11},
    {D::IDC_OPT_AUDIO_FOLDER, Kind::Edit, "", 51, 72, 174, 13},
    {D::IDC_OPT_BROWSE_AUDIO, Kind::Button, "", 229, 72, 18, 14},
    {D::IDC_OPT_VIDEO_FOLDER_LABEL, Kind::Label, "", 10, 91, 38, 11},
    {D::IDC_OPT_VIDEO_FOLDER, Kind::Edit, "", 51, 89, 174, 13},
    {D::IDC_OPT_BROWSE_VIDEO, Kind::Button, "", 229, 89, 18, 14},
    {D::IDC_OPT_ADD_PODCASTS, Kind::Button, "", 18, 140, 12, 12},
    {D::IDC_OPT_PODCAST_NOTE, Kind::Label, "", 12, 183, 246, 45},
    {D::IDC_OPT_CONVERT_PODCASTS, Kind::Button, "", 18, 231, 12, 12},
    {D::IDC_OPT_RIP_FOLDER_LABEL, Kind::Label, "", 12, 83, 38, 11},
    {D::IDC_OPT_RIP_FOLDER, Kind::Edit, "", 51, 82, 174, 13},
    {D::IDC_OPT_BROWSE_RIP, Kind::Button, "", 229, 81, 18, 14},
    {D::IDC_OPT_OK, Kind::Button, "", 91, 269, 46, 14},
    {D::IDC_OPT_CANCEL, Kind::Button, "", 146, 269, 46, 14},
};

// What each edit keeps, in UTF-8 bytes.
const std::pair<int, int> kEditLimits[] = {
    {D::IDC_OPT_USER_NAME, 254},    {D::IDC_OPT_PASSWORD, 254},     {D::IDC_OPT_SAVES_FOLDER, 190},
    {D::IDC_OPT_AUDIO_FOLDER, 246}, {D::IDC_OPT_VIDEO_FOLDER, 246}, {D::IDC_OPT_RIP_FOLDER, 229},
};

// The items each page shows (the page buttons, OK and Cancel show on all).
constexpr int kPage0Items[] = {D::IDC_OPT_DRIVE_LETTER, D::IDC_OPT_DRIVE_SPIN,  D::IDC_OPT_CHECK_UPDATES,
                               D::IDC_OPT_VERSION_TEXT, D::IDC_OPT_FIXED_DRIVE, D::IDC_OPT_GROUP_UPPER,
                               D::IDC_OPT_GROUP_LOWER};
// An id missing from all the page lists is not switched by ShowPage, apart from kNeverShown, so a
// new control must be added to the page it belongs to.
constexpr int kPage1Items[] = {D::IDC_OPT_USER_NAME,          D::IDC_OPT_PASSWORD,      D::IDC_OPT_USER_NAME_LABEL,
                               D::IDC_OPT_PASSWORD_LABEL,     D::IDC_OPT_SIGN_UP_LABEL, D::IDC_OPT_SIGN_UP,
                               D::IDC_OPT_REGION_ALL,         D::IDC_OPT_REGION_EUROPE, D::IDC_OPT_REGION_US,
                               D::IDC_OPT_REGION_JAPAN,       D::IDC_OPT_SAVES_FOLDER,  D::IDC_OPT_BROWSE_SAVES,
                               D::IDC_OPT_GROUP_SAVES_FOLDER, D::IDC_OPT_GROUP_ACCOUNT, D::IDC_OPT_GROUP_REGION};
// Shares its upper and lower group boxes with page 0; ShowPage gives them a new title on each
// change.
constexpr int kPage2Items[] = {D::IDC_OPT_VIDEO_FOLDER,       D::IDC_OPT_BROWSE_VIDEO,
                               D::IDC_OPT_AUDIO_FOLDER,       D::IDC_OPT_BROWSE_AUDIO,
                               D::IDC_OPT_AUDIO_FOLDER_LABEL, D::IDC_OPT_VIDEO_FOLDER_LABEL,
                               D::IDC_OPT_PODCAST_NOTE,       D::IDC_OPT_GROUP_PODCAST_CONVERSION,
                               D::IDC_OPT_ADD_PODCASTS,       D::IDC_OPT_GROUP_UPPER,
                               D::IDC_OPT_GROUP_LOWER};
constexpr int kPage3Items[] = {D::IDC_OPT_RIP_FOLDER, D::IDC_OPT_BROWSE_RIP, D::IDC_OPT_RIP_FOLDER_LABEL,
                               D::IDC_OPT_GROUP_UPPER};
// Indexed by page number, in the same order as the page buttons.
const std::span<const int> kPages[] = {kPage0Items, kPage1Items, kPage2Items, kPage3Items};
// Hidden on every page: the conversion switch of video podcasts.
constexpr int kNeverShown[] = {D::IDC_OPT_CONVERT_PODCASTS};

// The string-table text serves as a printf format and is given one double, so it must hold a
// single floating-point conversion such as %.1f.
std::string VersionText()
{
    char text[256];
    std::snprintf(text, sizeof text, res::LoadString(res::IDS_CURRENT_VERSION).c_str(), 1.0);
    // The note is joined on after formatting, so the 256-byte buffer limits the version line but
    // not the note.
    return std::string(text) +
           "\nUpdates are available via the internet, click the button below to check for updates.";
}

// Accepts http and https addresses with a host. Strict parsing refuses malformed text, and a bare
// scheme with no host fails the last test. OnSignUpLink puts each page through this before opening
// it.
bool IsWebPage(const std::string& text)
{
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// Keeps the base palette and replaces the text and background colours alone, so the dialog, labels
// and edits share one look.
QPalette TextPalette(const QPalette& base)
{
    QPalette pal = base;
    pal.setColor(QPalette::WindowText, skin::ToQColor(kText));
    pal.setColor(QPalette::Text, skin::ToQColor(kText));
    pal.setColor(QPalette::Window, skin::ToQColor(kBack));
    pal.setColor(QPalette::Base, skin::ToQColor(kBack));
    return pal;
}

}  // namespace

// The limit is counted in bytes, which for names with accented letters is fewer characters than
// the number suggests.
std::string FolderTooLongText(const std::string& folder, int limit)
{
    return "The folder name is too long: at most " + std::to_string(limit) + " bytes are allowed.\n" + folder;
}

// ---- byte limit ------------------------------------------------------------------------------------------

QValidator::State CByteLimitValidator::validate(QString& input, int&) const
{
    // Counts UTF-8 bytes, not characters: an é takes two, so a 254-byte allowance holds 127 of
    // them. Returning Invalid makes the line edit refuse the input, so the user never sees a text
    // cut afterwards.
    return input.toUtf8().size() <= m_allowance ? Acceptable : Invalid;
}

// ---- drive letter arrows -----------------------------------------------------------------------------------

CDriveLetterSpin::CDriveLetterSpin(QWidget* parent, std::function<void(int)> onStep)
    : QWidget(parent), m_onStep(std::move(onStep))
{
    // The control ids 1 and 2 are local to this small widget; OnCommand below tells the arrows
    // apart by them.
    m_up = new skin::CSkinButton(this, 1, 0, skin::StringId(0), 763, 768, 765, kStd[0], kStd[1], kStd[2], kStd[3]);
    m_down = new skin::CSkinButton(this, 2, 0, skin::StringId(0), 767, 766, 764, kStd[0], kStd[1], kStd[2], kStd[3]);
    m_up->SizeToBitmap();
    m_down->SizeToBitmap();
    m_up->move(0, 0);
    m_down->move(0, m_up->height());
    // The arrows are stacked, so the height is the sum of both and the width that of the wider
    // one. The size is fixed to the bitmaps and ignores the one in kItems.
    setFixedSize(std::max(m_up->width(), m_down->width()), m_up->height() + m_down->height());
}

void CDriveLetterSpin::OnCommand(int ctrlId)
{
    // The up arrow goes to the next letter.
    if (m_onStep)
        m_onStep(ctrlId == 1 ? -1 : 1);
}

// ---- dialog ----------------------------------------------------------------------------------------------

COptionsDlg::COptionsDlg(QWidget* parent, net::CXMLRequest* request, Links links)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_pRequest(request), m_links(std::move(links))
{
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(QStringLiteral("Options"));
    m_bmpBackground = skin::LoadBitmap(296);
    m_font = skin::MakeFont("Arial", 13, 0, 700);
    // The podcast switches live in members while the dialog is open. Clicking them changes these
    // copies, and OnOK writes them back.
    m_bConvertVideoPodcasts = g_Settings.Get(settings::kConvertVideoPodcasts) != 0;
    m_bAddPodcastsToTabs = g_Settings.Get(settings::kAddEpisodesToLists) != 0;
    setPalette(TextPalette(palette()));

    // Creates the controls in table order, which also settles how they overlap, since a later
    // child lies above an earlier one. Each is entered in m_items under its id, and Item, Button
    // and Edit find it there.
    for (const TplItem& it : kItems) {
        const skin::DlgItem place{it.id, it.x, it.y, it.w, it.h};
        QWidget* w = nullptr;
        switch (it.kind) {
        case Kind::Group: {
            auto* g = new QGroupBox(QString::fromUtf8(it.text), this);
            g->setFont(m_font);
            // The title sits on the frame's top line.
            g->setStyleSheet(QStringLiteral(
                "QGroupBox { border: 1px solid #9aa3b0; border-radius: 3px; margin-top: 7px; }"
                "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; color: #14141e; }"));
            w = g;
            break;
        }
        case Kind::Label:
        case Kind::CentredLabel: {
            auto* l = new QLabel(QString::fromUtf8(it.text), this);
            // Plain text keeps characters such as < in a string from being read as markup.
            l->setTextFormat(Qt::PlainText);
            l->setWordWrap(it.kind == Kind::Label);
            l->setAlignment(it.kind == Kind::CentredLabel ? Qt::AlignHCenter | Qt::AlignTop
                                                          : Qt::AlignLeft | Qt::AlignTop);
            l->setFont(m_font);
            // A label standing on a group box's left edge keeps its text off the frame line.
            if (it.x <= 7)
                l->setContentsMargins(3, 0, 0, 0);
            // Statics paint the control background, as the edits do.
            l->setAutoFillBackground(true);
            w = l;
            break;
        }
        case Kind::Edit:
        case Kind::Password: {
            auto* e = new QLineEdit(this);
            if (it.kind == Kind::Password)
                e->setEchoMode(QLineEdit::Password);
            // The validator is a child of its edit and is deleted with it. The pointer kept in
            // m_validators lets SetEditText adjust the allowance later.
            for (const auto& [id, limit] : kEditLimits)
                if (id == it.id) {
                    auto* v = new CByteLimitValidator(limit, e);
                    e->setValidator(v);
                    m_validators[id] = v;
                }
            w = e;
            break;
        }
        case Kind::Spin:
            // The arrows set their own size, so this case moves the widget and enters it in
            // m_items itself, then skips the shared placing step below.
            m_spin = new CDriveLetterSpin(this, [this](int step) { OnDriveLetterSpin(step); });
            skin::SetCtrlId(m_spin, it.id);
            m_spin->move(skin::DluX(it.x), skin::DluY(it.y));
            m_items[it.id] = m_spin;
            continue;
        case Kind::Button: {
            for (const ButtonSpec& b : kButtons)
                if (b.id == it.id)
                    w = new skin::CSkinButton(this, b.id, b.mode, skin::StringId(0), b.normal, b.over, b.down,
                                              b.firstColour ? b.firstColour : b.colours[0], b.colours[1],
                                              b.colours[2], b.colours[3]);
            break;
        }
        }
        // Reached by all kinds except Spin, and w must be set by now: a Button item without a row
        // in kButtons would arrive here as null.
        w->setPalette(TextPalette(w->palette()));
        skin::PlaceItem(w, place);
        m_items[it.id] = w;
    }
    // The switches' and radios' labels beside them.
    for (int id : {IDC_OPT_REGION_ALL, IDC_OPT_REGION_US, IDC_OPT_REGION_EUROPE, IDC_OPT_REGION_JAPAN,
                   IDC_OPT_CONVERT_PODCASTS, IDC_OPT_ADD_PODCASTS, IDC_OPT_FIXED_DRIVE})
        Button(id)->SetFont("Arial", 12, 0, 400, false);
    // Browse buttons take their face's size, centred on their edit's line.
    for (int id : {IDC_OPT_BROWSE_SAVES, IDC_OPT_BROWSE_AUDIO, IDC_OPT_BROWSE_VIDEO, IDC_OPT_BROWSE_RIP}) {
        skin::CSkinButton* b = Button(id);
        // The template rectangle is read before SizeToBitmap changes it. With its centre at y =
        // 100 and a face 20 pixels high, the button goes to y = 90.
        const QRect r = b->geometry();
        b->SizeToBitmap();
        b->move(r.x(), r.center().y() - b->height() / 2);
    }
    for (int id : {IDC_OPT_OK, IDC_OPT_CANCEL, IDC_OPT_CHECK_UPDATES, IDC_OPT_SIGN_UP, IDC_OPT_PAGE0, IDC_OPT_PAGE1,
                   IDC_OPT_PAGE2, IDC_OPT_PAGE3})
        Button(id)->SizeToBitmap();
    // The Cancel button is hidden in the template; the initialisation shows it.
    Button(IDC_OPT_CANCEL)->hide();
    // The background bitmap sets the window size when it is there; otherwise the template size,
    // converted from dialog units, is used.
    setFixedSize(m_bmpBackground.isNull() ? QSize(skin::DluX(kWidthDlu), skin::DluY(kHeightDlu))
                                          : m_bmpBackground.size());
}

COptionsDlg::~COptionsDlg() = default;

// Returns null for an id that was never created. Many callers here use the result directly, so
// their ids must be in kItems.
QWidget* COptionsDlg::Item(int id) const
{
    auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : it->second;
}

// The cast gives null when the id belongs to another kind of control, as well as when it is
// unknown. Edit below works the same way.
skin::CSkinButton* COptionsDlg::Button(int id) const { return qobject_cast<skin::CSkinButton*>(Item(id)); }
QLineEdit* COptionsDlg::Edit(int id) const { return qobject_cast<QLineEdit*>(Item(id)); }

// Puts a stored text into an edit. Its length is measured after decoding and in UTF-8 bytes, the
// same way the validator counts, and the allowance is set before the text goes in.
void COptionsDlg::SetEditText(int id, const std::string& text)
{
    QLineEdit* e = Edit(id);
    const QString shown = skin::DecodeText(text);
    // The validator does not see texts set by the program: a stored text longer than the edit keeps
    // may be shortened, never lengthened.
    if (auto it = m_validators.find(id); it != m_validators.end())
        it->second->Allow(static_cast<int>(shown.toUtf8().size()));
    e->setText(shown);
}

// Turns the shown text back into the stored encoding, the reverse of SetEditText. The id must be
// that of an edit.
std::string COptionsDlg::EditText(int id) const { return skin::EncodeText(Edit(id)->text()); }

// Sets the text of a group box or a label, whichever the id names, and does nothing for other
// kinds.
void COptionsDlg::SetGroupText(int id, int stringId)
{
    const QString text = QString::fromStdString(res::LoadString(stringId));
    if (auto* g = qobject_cast<QGroupBox*>(Item(id)))
        g->setTitle(QString(text).replace(QLatin1Char('&'), QLatin1String("&&")));
    else if (auto* l = qobject_cast<QLabel*>(Item(id)))
        l->setText(text);
}

// Loads the current settings into the controls, on all pages and not just the visible one. OnOK
// writes every edit back, so an edit left unfilled here would overwrite its setting with an empty
// text.
void COptionsDlg::OnInitDialog()
{
    Button(IDC_OPT_CANCEL)->show();
    ShowPage(0);
    Button(IDC_OPT_FIXED_DRIVE)->SetForcedState(g_Settings.Get(settings::kFixedDriveMode) != 0 ? 3 : 0);
    // Also fills m_iRegion, which OnOK stores even if the user never opens that page.
    SelectRegion(g_Settings.Get(settings::kRegionFilter));
    ShowDriveLetter(g_Settings.Get(settings::kFixedDriveLetter));
    static_cast<QLabel*>(Item(IDC_OPT_VERSION_TEXT))->setText(QString::fromStdString(VersionText()));
    SetEditText(IDC_OPT_AUDIO_FOLDER, g_Settings.Get(settings::kAudioPodcastFolder));
    SetEditText(IDC_OPT_VIDEO_FOLDER, g_Settings.Get(settings::kVideoPodcastFolder));
    Button(IDC_OPT_CONVERT_PODCASTS)->LoadLabel(22, 2, skin::StringId(318), kText, 0);
    Button(IDC_OPT_ADD_PODCASTS)->LoadLabel(22, 2, skin::StringId(res::IDS_PODCASTS_TO_TABS), kText, 0);
    Button(IDC_OPT_FIXED_DRIVE)->LoadLabel(22, 2, skin::StringId(res::IDS_FIXED_DRIVE_OPTION), kText, 0);
    SetEditText(IDC_OPT_RIP_FOLDER, g_Settings.Get(settings::kMp3Folder));
    SetEditText(IDC_OPT_USER_NAME, g_Settings.Get(settings::kUserName));
    SetEditText(IDC_OPT_PASSWORD, g_Settings.Get(settings::kPassword));
    SetEditText(IDC_OPT_SAVES_FOLDER, g_Settings.Get(settings::kPCSavesFolder));
    // Centres the dialog on its owner: an owner centred at x = 800 and a dialog 600 wide give a
    // left edge of 500. Without an owner the position is left to the window system.
    if (QWidget* owner = parentWidget()) {
        const QPoint c = owner->mapToGlobal(owner->rect().center());
        move(c.x() - width() / 2, c.y() - height() / 2);
    }
}

// Fills the dialog, then blocks until done is called. The result is platform::IDOK,
// platform::IDCANCEL or kCheckRequested, and the caller must tell them apart.
int COptionsDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

// Switches the visible page without reading or storing any edits, so text typed on one page is
// still there when the user comes back.
void COptionsDlg::ShowPage(int page)
{
    m_iPage = page;
    const int pageButtons[4] = {IDC_OPT_PAGE0, IDC_OPT_PAGE1, IDC_OPT_PAGE2, IDC_OPT_PAGE3};
    for (int i = 0; i < 4; ++i)
        Button(pageButtons[i])->SetForcedState(i == page ? 3 : 0);
    // A page outside 0 to 3 gives an empty list: all page items are then hidden and no page button
    // is marked.
    const std::span<const int> shown = page >= 0 && page < 4 ? kPages[page] : std::span<const int>();
    // These ids are in no page list, so the loops below would leave them visible.
    for (int id : kNeverShown)
        Item(id)->hide();
    // Every page's items but the shown page's hide; an item two pages share is shown by its own page.
    for (const auto& items : kPages)
        for (int id : items)
            if (std::find(shown.begin(), shown.end(), id) == shown.end())
                Item(id)->hide();
    // Showing comes after hiding. Shared items, such as the upper group box, were spared above
    // because the test is against the shown page's list.
    for (int id : shown)
        Item(id)->show();
    // Texts and switch states that depend on the page are set here, after the page's items are
    // visible. The shared group boxes would otherwise keep the title of the page shown before.
    switch (page) {
    case 0:
        SetGroupText(IDC_OPT_GROUP_UPPER, res::IDS_CHECK_FOR_UPDATES);
        SetGroupText(IDC_OPT_GROUP_LOWER, res::IDS_DEVICE_DRIVE_GROUP);
        break;
    case 1:
        SetGroupText(IDC_OPT_GROUP_ACCOUNT, res::IDS_ACCOUNT_GROUP);
        SetGroupText(IDC_OPT_GROUP_REGION, res::IDS_SAVES_FILTER_GROUP);
        break;
    case 2:
        SetGroupText(IDC_OPT_GROUP_UPPER, res::IDS_PODCAST_FOLDERS_GROUP);
        SetGroupText(IDC_OPT_GROUP_LOWER, res::IDS_PODCASTS_TO_TABS);
        SetGroupText(IDC_OPT_AUDIO_FOLDER_LABEL, res::IDS_AUDIO_FOLDER_LABEL);
        SetGroupText(IDC_OPT_VIDEO_FOLDER_LABEL, res::IDS_VIDEO_FOLDER_LABEL);
        SetGroupText(IDC_OPT_PODCAST_NOTE, res::IDS_VIDEO_PODCAST_NOTE);
        // The switch faces are taken from the members, not the settings, so clicks not yet
        // confirmed with OK survive a change of page.
        Button(IDC_OPT_CONVERT_PODCASTS)->SetForcedState(m_bConvertVideoPodcasts ? 3 : 0);
        Button(IDC_OPT_ADD_PODCASTS)->SetForcedState(m_bAddPodcastsToTabs ? 3 : 0);
        break;
    case 3:
        SetGroupText(IDC_OPT_GROUP_UPPER, res::IDS_RIP_FOLDER_TITLE);
        SetGroupText(IDC_OPT_RIP_FOLDER_LABEL, res::IDS_FOLDER_LABEL);
        break;
    default:
        break;
    }
    // The radio labels are loaded again on each call, whichever page is being shown.
    const std::pair<int, int> radios[] = {{IDC_OPT_REGION_ALL, res::IDS_REGION_ALL},
                                          {IDC_OPT_REGION_US, res::IDS_REGION_US},
                                          {IDC_OPT_REGION_EUROPE, res::IDS_REGION_EUROPE},
                                          {IDC_OPT_REGION_JAPAN, res::IDS_REGION_JAPAN_ASIA}};
    for (const auto& [id, text] : radios)
        Button(id)->LoadLabel(22, 2, skin::StringId(text), kText, 0);
    // The labels are painted by the dialog itself in paintEvent, so it has to repaint when buttons
    // appear or disappear.
    update();
}

// Clears all four radios, then marks one, which keeps the choice exclusive. Nothing is stored
// until OnOK.
void COptionsDlg::SelectRegion(int region)
{
    m_iRegion = region;
    for (int id : {IDC_OPT_REGION_ALL, IDC_OPT_REGION_US, IDC_OPT_REGION_EUROPE, IDC_OPT_REGION_JAPAN})
        Button(id)->SetForcedState(0);
    // Position is the stored region code: 0 US, 1 Europe, 2 Japan, 3 all. OnCommand uses the same
    // numbers, so the two must be changed together. A code outside this range marks no radio but
    // is still kept in m_iRegion.
    const int radio[4] = {IDC_OPT_REGION_US, IDC_OPT_REGION_EUROPE, IDC_OPT_REGION_JAPAN, IDC_OPT_REGION_ALL};
    if (region >= 0 && region <= 3)
        Button(radio[region])->SetForcedState(3);
    update();
}

// Shows printable ASCII from 0x21 to 0x7E. The byte is read as unsigned so that values from 0x80
// up don't turn negative in the comparison.
void COptionsDlg::ShowDriveLetter(char letter)
{
    // A letter byte that is no character (an unset field) shows nothing.
    const auto byte = static_cast<unsigned char>(letter);
    static_cast<QLabel*>(Item(IDC_OPT_DRIVE_LETTER))
        ->setText(byte > 0x20 && byte < 0x7F ? QString(QChar::fromLatin1(letter)) : QString());
}

// Step -1 comes from the up arrow and moves forward because the step is subtracted: 'E' - (-1)
// gives 'F'. The ends wrap around, so up from 'Z' gives 'D' and down from 'D' gives 'Z'. The new
// letter goes into the settings at once, without waiting for OK.
void COptionsDlg::OnDriveLetterSpin(int step)
{
    int letter = static_cast<unsigned char>(g_Settings.Get(settings::kFixedDriveLetter)) - step;
    if (step <= 0 && letter > 'Z')
        letter = 'D';
    else if (step > 0 && letter < 'D')
        letter = 'Z';
    g_Settings.Set(settings::kFixedDriveLetter, static_cast<char>(letter));
    ShowDriveLetter(static_cast<char>(letter));
}

// Single entry point for the dialog's controls, keyed by control id. Ids without a case, such as
// those of labels and edits, are ignored. The Escape key is routed through here as well.
void COptionsDlg::OnCommand(int ctrlId)
{
    switch (ctrlId) {
    case IDC_OPT_OK:
        OnOK();
        break;
    case IDC_OPT_CANCEL:
        // Set before done, so that an OK or update request arriving while the dialog closes is
        // ignored.
        m_bEnding = true;
        done(platform::IDCANCEL);
        break;
    case IDC_OPT_CHECK_UPDATES:
        OnCheckUpdatesNow();
        break;
    case IDC_OPT_BROWSE_SAVES:
    case IDC_OPT_BROWSE_AUDIO:
    case IDC_OPT_BROWSE_VIDEO:
    case IDC_OPT_BROWSE_RIP:
        OnBrowse(ctrlId);
        break;
    case IDC_OPT_REGION_ALL:
        // The region numbers follow the radio table in SelectRegion, where "all" is 3, not 0.
        SelectRegion(3);
        break;
    case IDC_OPT_REGION_US:
        SelectRegion(0);
        break;
    case IDC_OPT_REGION_EUROPE:
        SelectRegion(1);
        break;
    case IDC_OPT_REGION_JAPAN:
        SelectRegion(2);
        break;
    case IDC_OPT_SIGN_UP:
        OnSignUpLink();
        break;
    case IDC_OPT_PAGE0:
        ShowPage(0);
        break;
    case IDC_OPT_PAGE1:
        ShowPage(1);
        break;
    case IDC_OPT_PAGE2:
        ShowPage(2);
        break;
    case IDC_OPT_PAGE3:
        ShowPage(3);
        break;
    case IDC_OPT_CONVERT_PODCASTS:
        // Changes the member copy only; Cancel therefore drops it.
        m_bConvertVideoPodcasts = !m_bConvertVideoPodcasts;
        Button(ctrlId)->SetForcedState(m_bConvertVideoPodcasts ? 3 : 0);
        break;
    case IDC_OPT_ADD_PODCASTS:
        m_bAddPodcastsToTabs = !m_bAddPodcastsToTabs;
        Button(ctrlId)->SetForcedState(m_bAddPodcastsToTabs ? 3 : 0);
        break;
    case IDC_OPT_FIXED_DRIVE: {
        // Unlike the podcast switches, this one writes to the settings straight away. Any non-zero
        // mode counts as on, and the click stores exactly 0 or 1.
        const int mode = g_Settings.Get(settings::kFixedDriveMode) != 0 ? 0 : 1;
        g_Settings.Set(settings::kFixedDriveMode, mode);
        Button(ctrlId)->SetForcedState(mode ? 3 : 0);
        break;
    }
    default:
        break;
    }
}

// Copies the edits and held choices into the settings, saves them and ends the dialog. The guard
// at the top keeps a second call from storing again once the dialog is ending.
void COptionsDlg::OnOK()
{
    if (m_bEnding)
        return;
    // Every edit holds at most what its field keeps: nothing is cut here.
    g_Settings.Set(settings::kMp3Folder, EditText(IDC_OPT_RIP_FOLDER));
    g_Settings.Set(settings::kUserName, EditText(IDC_OPT_USER_NAME));
    g_Settings.Set(settings::kPassword, EditText(IDC_OPT_PASSWORD));
    std::string saves = EditText(IDC_OPT_SAVES_FOLDER);
    // Drops trailing slashes but keeps a lone one: "/saves//" becomes "/saves", while "/" stays
    // the root folder.
    while (saves.size() > 1 && saves.back() == '/')
        saves.pop_back();
    g_Settings.Set(settings::kPCSavesFolder, saves);
    g_Settings.Set(settings::kRegionFilter, m_iRegion);
    g_Settings.Set(settings::kAudioPodcastFolder, EditText(IDC_OPT_AUDIO_FOLDER));
    g_Settings.Set(settings::kVideoPodcastFolder, EditText(IDC_OPT_VIDEO_FOLDER));
    g_Settings.Set(settings::kConvertVideoPodcasts, m_bConvertVideoPodcasts ? 1 : 0);
    g_Settings.Set(settings::kAddEpisodesToLists, m_bAddPodcastsToTabs ? 1 : 0);
    // Saved after the last Set, so that one save covers all the values, and before done, so the
    // caller finds them in place.
    SaveSettings();
    m_bEnding = true;
    done(platform::IDOK);
}

void COptionsDlg::OnCheckUpdatesNow()
{
    if (m_bEnding)
        return;
    // Ends without storing the edits; the caller asks for the check once the dialog has gone.
    m_bEnding = true;
    // A result code of its own, so the caller can tell this ending from OK and Cancel.
    done(kCheckRequested);
}

// Serves all four browse buttons. The chosen folder goes into the matching edit and reaches the
// settings only through OnOK.
void COptionsDlg::OnBrowse(int button)
{
    std::string folder;
    // Any result but 1, or an empty folder, leaves the edit as it was.
    if (BrowseForFolder(this, folder, nullptr, 1) != 1 || folder.empty())
        return;
    // The saves folder is allowed one byte less than the others. The size compared below is in
    // bytes of the folder string.
    const int limit = button == IDC_OPT_BROWSE_SAVES ? kBrowseLimit - 1 : kBrowseLimit;
    // Checked here because text set by the program bypasses the edit's validator. A folder that is
    // too long is refused with a message and never shortened, since a cut path would name a
    // different folder.
    if (static_cast<int>(folder.size()) > limit) {
        platform::ShowMessageBox(FolderTooLongText(folder, limit));
        return;
    }
    // The rip folder is the fallback of this chain, so a new browse button needs its own branch as
    // well as a case in OnCommand.
    const int edit = button == IDC_OPT_BROWSE_SAVES   ? IDC_OPT_SAVES_FOLDER
                     : button == IDC_OPT_BROWSE_AUDIO ? IDC_OPT_AUDIO_FOLDER
                     : button == IDC_OPT_BROWSE_VIDEO ? IDC_OPT_VIDEO_FOLDER
                                                      : IDC_OPT_RIP_FOLDER;
    SetEditText(edit, folder);
}

// Opens the registration page, trying the address from the server settings first, then the
// built-in sign-up page, then the home page. Without a server it stops at once with a message.
void COptionsDlg::OnSignUpLink()
{
    if (!m_links.hasServer) {
        platform::ShowMessageBox("There is no online saves server set up, so there is no account to register.");
        return;
    }
    std::string text;
    // The loader is optional and is skipped when not set. On -1 the text it filled in is shown as
    // the error message and nothing is opened.
    if (m_links.loadServerSettings && m_links.loadServerSettings(text) == -1) {
        platform::ShowMessageBox(text);
        return;
    }
    std::string url;
    if (m_pRequest)
        m_pRequest->GetValue("REGISTRATION_URL", url);
    // An address that is empty or not a web page is replaced by the built-in one, so a bad server
    // value does not end the attempt.
    if (url.empty() || !IsWebPage(url))
        url = m_links.signUpPage;
    // Succeeds only when the page passes the check, an open handler is set and that handler
    // reports success. The handler is tested first because calling an empty std::function throws.
    auto open = [&](const std::string& page) { return IsWebPage(page) && m_links.open && m_links.open(page); };
    // The home page is tried only after the first page fails, and the message appears only when
    // both do.
    if (!open(url) && !open(m_links.homePage))
        platform::ShowMessageBox(res::LoadString(res::IDS_BROWSER_OPEN_FAILED));
}

// Sends QDialog's own accept through the same storing path as the OK button. OnOK ends with done
// and not accept, so the two don't call each other in a loop.
void COptionsDlg::accept() { OnOK(); }

void COptionsDlg::reject()
{
    // Ends only through OK, Cancel or "Check For Updates Now".
}

void COptionsDlg::keyPressEvent(QKeyEvent* e)
{
    // Handled before QDialog sees it, because the base class answers Escape with reject.
    // Auto-repeat is filtered so that holding the key does not open the folder browser again and
    // again.
    if (e->key() == Qt::Key_Escape) {
        // Escape is command 2: the saves-folder browser.
        if (!e->isAutoRepeat())
            OnCommand(IDC_OPT_BROWSE_SAVES);
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

// Ignoring the event keeps the dialog open when the window system asks it to close, so it isn't
// left without one of its own result codes.
void COptionsDlg::closeEvent(QCloseEvent* e) { e->ignore(); }

// Paints the background first and the buttons over it. A label such as one loaded at x = 22 lies
// outside its button's own widget, so the dialog has to draw it. Buttons that are not visible are
// skipped, which removes their labels when the page changes.
void COptionsDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Plain fill for when the bitmap is missing, in the same colour the labels and edits use as
    // background.
    if (m_bmpBackground.isNull())
        p.fillRect(rect(), skin::ToQColor(kBack));
    skin::PainterCanvas dc(&p);
    if (!m_bmpBackground.isNull())
        dc.BitBlt(0, 0, m_bmpBackground.width(), m_bmpBackground.height(), m_bmpBackground, 0, 0);
    // The buttons and their labels, which reach beside them.
    for (const ButtonSpec& b : kButtons)
        if (auto* btn = Button(b.id); btn && btn->isVisible())
            btn->DrawButton(dc, false);
}
