#include "app/MainDlg.h"
#include "app/CdPage.h"
#include "app/DvdPage.h"
#include "app/PodcastsPage.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <optional>

#include "app/MainDlgServices.h"
#include "app/MainDlgTables.h"
#include "app/SavesPage.h"
#include "core/Settings.h"
#include "convert/VideoConverter.h"
#include "platform/Paths.h"
#include "media/MediaLibrary.h"
#include "media/RemovableMemory.h"
#include "net/ServerSettings.h"
#include "net/XMLRequest.h"
#include "platform/PostedMessage.h"
#include "platform/ProcessGlobals.h"
#include "res/strings/StringTable.h"
#include "skin/Bitmaps.h"
#include "skin/DialogUnits.h"
#include "skin/Fonts.h"
#include "skin/SkinButton.h"
#include "skin/SkinScrollBar.h"

using namespace mainwin;

std::atomic<CMainDlg*> g_pMainDlg{nullptr};
std::atomic<CMainDlg*> g_pPaintDlg{nullptr};

namespace {

using ButtonMember = skin::CSkinButton* CMainDlg::*;
struct ButtonBinding {
    int id;
    ButtonMember member;
};
const ButtonBinding kButtonMembers[] = {{IDC_UP_LEVEL, &CMainDlg::m_btn1120},
                                        {IDC_PC_VIEW_MODE, &CMainDlg::m_btn1121},
                                        {IDC_CARD_VIEW_MODE, &CMainDlg::m_btn1119},
                                        {IDC_ACTION, &CMainDlg::m_btn1000},
                                        {IDC_COPY_TO_CARD, &CMainDlg::m_btn1001},
                                        {IDC_EXIT, &CMainDlg::m_btn1003},
                                        {IDC_MAXIMIZE, &CMainDlg::m_btn1004},
                                        {IDC_MINIMIZE, &CMainDlg::m_btn1005},
                                        {IDC_HELP_BUTTON, &CMainDlg::m_btn1008},
                                        {IDC_TRAY, &CMainDlg::m_btn1012},
                                        {IDC_BROWSE, &CMainDlg::m_btn1009},
                                        {IDC_OPTIONS, &CMainDlg::m_btn1010},
                                        {IDC_QUALITY_LEVEL0, &CMainDlg::m_btn1122},
                                        {IDC_QUALITY_LEVEL1, &CMainDlg::m_btn1022},
                                        {IDC_QUALITY_LEVEL2, &CMainDlg::m_btn1025},
                                        {IDC_QUALITY_LEVEL3, &CMainDlg::m_btn1026},
                                        {IDC_QUALITY_LEVEL4, &CMainDlg::m_btn1027},
                                        {IDC_QUALITY_LEVEL5, &CMainDlg::m_btn1028},
                                        {IDC_ASPECT_WIDE, &CMainDlg::m_btn1045},
                                        {IDC_ASPECT_CINEMA, &CMainDlg::m_btn1055},
                                        {IDC_ASPECT_NORMAL, &CMainDlg::m_btn1046},
                                        {IDC_CLEAR_ALT_CARD_KIND, &CMainDlg::m_btn1053},
                                        {IDC_SET_ALT_CARD_KIND, &CMainDlg::m_btn1054},
                                        {IDC_SELECT_ALL_PC, &CMainDlg::m_btn1011},
                                        {IDC_SELECT_ALL_CARD, &CMainDlg::m_btn1016},
                                        {IDC_DELETE_FROM_CARD, &CMainDlg::m_btn1014},
                                        {IDC_FOLDER_OR_EXECUTE, &CMainDlg::m_btn1021},
                                        {IDC_CANCEL_JOB, &CMainDlg::m_btn1015},
                                        {IDC_REMOVE, &CMainDlg::m_btn1013},
                                        {IDC_TAB_VIDEO, &CMainDlg::m_btn1017},
                                        {IDC_TAB_MUSIC, &CMainDlg::m_btn1018},
                                        {IDC_TAB_IMAGES, &CMainDlg::m_btn1019},
                                        {IDC_TAB_HIDDEN, &CMainDlg::m_btn1020},
                                        {IDC_TAB_ONLINE_SAVES, &CMainDlg::m_btn1029},
                                        {IDC_TAB_CARD_SAVES, &CMainDlg::m_btn1032},
                                        {IDC_TAB_PC_SAVES, &CMainDlg::m_btn1033},
                                        {IDC_DOWNLOAD_TO_PC, &CMainDlg::m_btn1034},
                                        {IDC_DOWNLOAD_TO_CARD, &CMainDlg::m_btn1035},
                                        {IDC_UPLOAD_OR_REREAD, &CMainDlg::m_btn1002},
                                        {IDC_DELETE_PC_SAVES, &CMainDlg::m_btn1006},
                                        {IDC_SECTION1, &CMainDlg::m_btn1036},
                                        {IDC_SECTION2, &CMainDlg::m_btn1037},
                                        {IDC_SECTION3, &CMainDlg::m_btn1038},
                                        {IDC_NORMAL_LIST_MODE, &CMainDlg::m_btn1023},
                                        {IDC_TAB_CD, &CMainDlg::m_btn1207},
                                        {IDC_TAB_DVD, &CMainDlg::m_btn1208},
                                        {IDC_PANEL_MODE, &CMainDlg::m_btn1058},
                                        {IDC_PANEL_PAGE0, &CMainDlg::m_btn1059},
                                        {IDC_PANEL_PAGE1, &CMainDlg::m_btn1060},
                                        {IDC_PANEL_PAGE2, &CMainDlg::m_btn1061},
                                        {IDC_PANEL_PAGE3, &CMainDlg::m_btn1062},
                                        {IDC_SCREEN_ASPECT, &CMainDlg::m_btn1064},
                                        {IDC_SCREEN_PREVIEW, &CMainDlg::m_btn1067},
                                        {IDC_PICTURE_SIZE, &CMainDlg::m_btn1219},
                                        {IDC_VIDEO_TO_CARD, &CMainDlg::m_btn1126},
                                        {IDC_VIDEO_CONVERT_ONLY, &CMainDlg::m_btn1127},
                                        {IDC_VIDEO_STRAIGHT_COPY, &CMainDlg::m_btn1128},
                                        {IDC_FRAME_RATE, &CMainDlg::m_btn1066},
                                        {IDC_AUDIO_FORMAT, &CMainDlg::m_btn1069},
                                        {IDC_ADV_COPY_TO_CARD, &CMainDlg::m_btnAdvCopyToCard},
                                        {IDC_ADV_CONVERT_ONLY, &CMainDlg::m_btn1141},
                                        {IDC_POS_LEFT, &CMainDlg::m_btn1142},
                                        {IDC_POS_RIGHT, &CMainDlg::m_btn1143},
                                        {IDC_POS_UP, &CMainDlg::m_btn1144},
                                        {IDC_POS_DOWN, &CMainDlg::m_btn1145},
                                        {IDC_POS_CENTRE, &CMainDlg::m_btn1146},
                                        {IDC_STRETCH_TALLER, &CMainDlg::m_btn1149},
                                        {IDC_STRETCH_WIDER, &CMainDlg::m_btn1148},
                                        {IDC_STRETCH_SHORTER, &CMainDlg::m_btn1150},
                                        {IDC_STRETCH_NARROWER, &CMainDlg::m_btn1147},
                                        {IDC_STRETCH_RESET, &CMainDlg::m_btn1151},
                                        {IDC_ZOOM_IN, &CMainDlg::m_btn1152},
                                        {IDC_ZOOM_OUT, &CMainDlg::m_btn1153},
                                        {IDC_ZOOM_RESET, &CMainDlg::m_btn1154},
                                        {IDC_MP3_OPTION, &CMainDlg::m_btn1188},
                                        {IDC_RIP_FOLDER, &CMainDlg::m_btn1183},
                                        {IDC_FIT_TO_SIZE, &CMainDlg::m_btn1068},
                                        {IDC_ESTIMATE_SIZE, &CMainDlg::m_btn1070},
                                        {IDC_TRIM_START_HOURS_UP, &CMainDlg::m_btn1156},
                                        {IDC_TRIM_START_HOURS_DOWN, &CMainDlg::m_btn1157},
                                        {IDC_TRIM_START_MINUTES_UP, &CMainDlg::m_btn1158},
                                        {IDC_TRIM_START_MINUTES_DOWN, &CMainDlg::m_btn1159},
                                        {IDC_TRIM_START_SECONDS_UP, &CMainDlg::m_btn1160},
                                        {IDC_TRIM_START_SECONDS_DOWN, &CMainDlg::m_btn1161},
                                        {IDC_TRIM_START_FRAMES_UP, &CMainDlg::m_btn1174},
                                        {IDC_TRIM_START_FRAMES_DOWN, &CMainDlg::m_btn1175},
                                        {IDC_TRIM_END_HOURS_UP, &CMainDlg::m_btn1162},
                                        {IDC_TRIM_END_HOURS_DOWN, &CMainDlg::m_btn1163},
                                        {IDC_TRIM_END_MINUTES_UP, &CMainDlg::m_btn1164},
                                        {IDC_TRIM_END_MINUTES_DOWN, &CMainDlg::m_btn1165},
                                        {IDC_TRIM_END_SECONDS_UP, &CMainDlg::m_btn1166},
                                        {IDC_TRIM_END_SECONDS_DOWN, &CMainDlg::m_btn1167},
                                        {IDC_TRIM_END_FRAMES_UP, &CMainDlg::m_btn1176},
                                        {IDC_TRIM_END_FRAMES_DOWN, &CMainDlg::m_btn1177},
                                        {IDC_TRIM_TOTAL_HOURS_UP, &CMainDlg::m_btn1168},
                                        {IDC_TRIM_TOTAL_HOURS_DOWN, &CMainDlg::m_btn1169},
                                        {IDC_TRIM_TOTAL_MINUTES_UP, &CMainDlg::m_btn1170},
                                        {IDC_TRIM_TOTAL_MINUTES_DOWN, &CMainDlg::m_btn1171},
                                        {IDC_TRIM_TOTAL_SECONDS_UP, &CMainDlg::m_btn1172},
                                        {IDC_TRIM_TOTAL_SECONDS_DOWN, &CMainDlg::m_btn1173},
                                        {IDC_TRIM_TOTAL_FRAMES_UP, &CMainDlg::m_btn1178},
                                        {IDC_TRIM_TOTAL_FRAMES_DOWN, &CMainDlg::m_btn1179},
                                        {IDC_PRESET_LOAD, &CMainDlg::m_btn1180},
                                        {IDC_PRESET_SAVE, &CMainDlg::m_btn1181},
                                        {IDC_PRESET_DELETE, &CMainDlg::m_btn1182},
                                        {IDC_TAB_PODCASTS, &CMainDlg::m_btn1184},
                                        {IDC_BATCH_MODE, &CMainDlg::m_btn1221}};

struct ListBinding {
    int id;
    skin::CVXListView* CMainDlg::*member;
};
const ListBinding kListMembers[] = {
    {IDC_LIST_MUSIC_PC, &CMainDlg::m_vxlvNewMusicPC},
    {IDC_LIST_MUSIC_CARD, &CMainDlg::m_vxlvNewMusicCard},
    {IDC_LIST_IMAGES_PC, &CMainDlg::m_vxlvNewImagesPC},
    {IDC_LIST_IMAGES_CARD, &CMainDlg::m_vxlvNewImagesCard},
    {IDC_LIST_VIDEOS_PC, &CMainDlg::m_vxlvNewVideos},
    {IDC_LIST_VIDEOS_CARD, &CMainDlg::m_vxlvNewVideosCard},
    {IDC_LIST_PC_SAVES, &CMainDlg::m_vxlvPCSaves},
    {IDC_LIST_CARD_SAVES, &CMainDlg::m_vxlvCardSaves},
    {IDC_LIST_BATCH, &CMainDlg::m_vxlvBatch},
    {IDC_LIST_RSS_FEEDS, &CMainDlg::m_vxlvRSSFeeds},
    {IDC_LIST_PODCASTS_CARD, &CMainDlg::m_vxlvPodcastsCard},
    {IDC_LIST_CD_RIP, &CMainDlg::m_vxlvCDRip},
    {IDC_LIST_DVD_RIP, &CMainDlg::m_vxlvDVDRip},
    {IDC_LIST_ONLINE_SAVES, &CMainDlg::m_vxlvNewSaves},
};

struct BarBinding {
    int id;
    skin::CSkinScrollBar* CMainDlg::*member;
};
const BarBinding kBarMembers[] = {
    {IDC_SCROLL_VIDEOS_PC, &CMainDlg::m_VScrollbarNewVideos},
    {IDC_SCROLL_VIDEOS_CARD, &CMainDlg::m_VScrollbarNewVideosCard},
    {IDC_SCROLL_ONLINE_SAVES, &CMainDlg::m_VScrollbarNewSaves},
    {IDC_SCROLL_CARD_SAVES, &CMainDlg::m_VScrollbarCardSaves},
    {IDC_SCROLL_PC_SAVES, &CMainDlg::m_VScrollbarPCSaves},
    {IDC_SCROLL_MUSIC_PC, &CMainDlg::m_VScrollbarNewMusicPC},
    {IDC_SCROLL_MUSIC_CARD, &CMainDlg::m_VScrollbarNewMusicCard},
    {IDC_SCROLL_IMAGES_PC, &CMainDlg::m_VScrollbarNewImagesPC},
    {IDC_SCROLL_IMAGES_CARD, &CMainDlg::m_VScrollbarNewImagesCard},
    {IDC_SCROLL_PODCASTS_CARD, &CMainDlg::m_VScrollbarPodcastsCard},
    {IDC_SCROLL_BATCH, &CMainDlg::m_VScrollbarBatch},
    {IDC_SLIDER_VIDEO_QUALITY, &CMainDlg::m_VScrollbarVidQuality},
    {IDC_SLIDER_RIP_BITRATE, &CMainDlg::m_VScrollbarCDRipBitrate},
    {IDC_SCROLL_RSS_FEEDS, &CMainDlg::m_VScrollbarRSSFeeds},
    {IDC_SCROLL_CD_RIP, &CMainDlg::m_VScrollbarCDRip},
    {IDC_SCROLL_DVD_RIP, &CMainDlg::m_VScrollbarDVDRip},
};

// A template item without a member: keeps its id and its place, shows nothing.
class PlaceholderItem : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {}
};

}  // namespace

CMainDlg::CMainDlg(const net::ServerAddresses& server, QWidget* parent)
    : skin::SkinDialog(parent),
      m_pRemovableMemory(std::make_unique<media::CRemovableMemory>()),
      m_RemovableMemory(*m_pRemovableMemory),
      m_pXMLRequest(std::make_unique<net::CXMLRequest>()),
      m_XMLRequest(*m_pXMLRequest),
      m_pServerSettings(std::make_unique<net::CServerSettings>(m_XMLRequest, server)),
      m_pMedia(std::make_unique<media::CMediaLibrary>(*this, *m_pRemovableMemory))
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinMaxButtonsHint);
    // The template's size until the initialisation resizes the window.
    resize(skin::DluX(kTemplateWidthDlu), skin::DluY(kTemplateHeightDlu));
    BuildControls();
    // The library's views: PC video, music, pictures; card video, music, pictures; card podcasts, card saves.
    {
        skin::CVXListView* views[] = {m_vxlvNewVideos,     m_vxlvNewMusicPC,   m_vxlvNewImagesPC,
                                      m_vxlvNewVideosCard, m_vxlvNewMusicCard, m_vxlvNewImagesCard,
                                      m_vxlvPodcastsCard,  m_vxlvCardSaves};
        for (size_t i = 0; i < std::size(views); ++i)
            m_views[i] = MakeListRows(views[i]);
    }
    m_RemovableMemory.SetBusySlot(&m_BusyJobSlot);
    m_RemovableMemory.SetDriveSettingsSource([] {
        return media::DriveSettings{g_Settings.Get(settings::kFixedDriveMode) != 0,
                                    g_Settings.Get(settings::kFixedDriveLetter)};
    });
    m_strNoItems = res::LoadString(24);
    m_timer.setInterval(300);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
    m_pServices = std::make_unique<CMainDlgServices>(*this);
    // Page objects (one line each; keep the blank lines between them).
    m_pSavesPage = std::make_unique<CSavesPage>(*this);

    m_pCd = std::make_unique<CCdPage>(*this);

    m_pDvd = std::make_unique<CDvdPage>(*this);

    m_pPodcasts = std::make_unique<CPodcastsPage>(*this);

    g_pMainDlg.store(this);
}

CMainDlg::~CMainDlg()
{
    m_bClosing = 1;
    m_timer.stop();
    qApp->removeEventFilter(this);
    // Nothing is freed before every job has ended.
    StopAllJobs();
    m_pCd->ReleaseCd();
    ReleaseServices();
    m_pSavesPage.reset();
    m_pMedia.reset();
    CMainDlg* self = this;
    g_pPaintDlg.compare_exchange_strong(self, nullptr);
    self = this;
    g_pMainDlg.compare_exchange_strong(self, nullptr);
}

void CMainDlg::BuildControls()
{
    for (const ControlSpec& c : Controls()) {
        const TemplateItem* t = FindTemplateItem(c.id);
        QWidget* w = nullptr;
        switch (c.kind) {
        case CtlKind::List: {
            auto* list = new skin::CVXListView(this, c.id, c.instanceName);
            list->SetOwner(this);
            for (const auto& b : kListMembers)
                if (b.id == c.id)
                    this->*(b.member) = list;
            w = list;
            break;
        }
        case CtlKind::ScrollBar: {
            auto* bar = new skin::CSkinScrollBar(this, c.id, c.mode, ScrollBarBitmaps(c.faces[0]), c.colours[0],
                                                 c.colours[1], c.colours[2], c.colours[3]);
            bar->SetOwner(this);
            for (const auto& b : kBarMembers)
                if (b.id == c.id)
                    this->*(b.member) = bar;
            w = bar;
            break;
        }
        case CtlKind::Button: {
            auto* btn = new skin::CSkinButton(this, c.id, c.mode, skin::StringId(c.caption), c.faces[0], c.faces[1],
                                              c.faces[2], c.colours[0], c.colours[1], c.colours[2], c.colours[3]);
            for (const auto& b : kButtonMembers)
                if (b.id == c.id)
                    this->*(b.member) = btn;
            w = btn;
            break;
        }
        }
        skin::SetCtrlId(w, c.id);
        m_items[c.id] = w;
        if (t) {
            w->setGeometry(skin::DluRect({t->id, t->x, t->y, t->w, t->h}));
            if (t->flags & kHidden)
                w->hide();
        }
    }
    for (int id : kPlaceholderIds) {
        const TemplateItem* t = FindTemplateItem(id);
        auto* w = new PlaceholderItem(this);
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
        skin::SetCtrlId(w, id);
        w->setGeometry(skin::DluRect({t->id, t->x, t->y, t->w, t->h}));
        // The icon item has no picture: it shows nothing and takes no room.
        if ((t->flags & kHidden) || t->kind == TplKind::Icon)
            w->hide();
        m_items[id] = w;
    }
}

QWidget* CMainDlg::Item(int id) const
{
    auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : it->second;
}

skin::CSkinButton* CMainDlg::Button(int id) const { return qobject_cast<skin::CSkinButton*>(Item(id)); }
skin::CSkinScrollBar* CMainDlg::ScrollBar(int id) const { return qobject_cast<skin::CSkinScrollBar*>(Item(id)); }
skin::CVXListView* CMainDlg::List(int id) const { return qobject_cast<skin::CVXListView*>(Item(id)); }

std::vector<skin::CVXListView*> CMainDlg::AllLists() const
{
    std::vector<skin::CVXListView*> out;
    for (const auto& b : kListMembers)
        out.push_back(this->*(b.member));
    return out;
}

bool CMainDlg::OnGuiThread() const { return QThread::currentThread() == thread(); }

// ---- commands -----------------------------------------------------------------------------------------

// ---- window --------------------------------------------------------------------------------------------

void CMainDlg::OnMinimize() { showMinimized(); }

void CMainDlg::OnMaximizeRestore()
{
    if (m_nSizeType == 2)
        showNormal();
    else
        showMaximized();
}

void CMainDlg::OnSizeMessage(int type, int cx, int cy)
{
    if (IsResizable()) {
        if (type == 0) {
            if (auto* b = Button(IDC_MAXIMIZE))
                b->SetBitmaps(285, 284, 283, 0, 0, true);
        } else if (type == 2) {
            if (const QScreen* s = screen())
                cy = std::min(cy, s->availableGeometry().height());
            if (auto* b = Button(IDC_MAXIMIZE))
                b->SetBitmaps(297, 299, 298, 0, 0, true);
        }
    }
    SkinDialog::OnSizeMessage(type, cx, cy);
}

void CMainDlg::changeEvent(QEvent* e) { SkinDialog::changeEvent(e); }

void CMainDlg::resizeEvent(QResizeEvent* e)
{
    SkinDialog::resizeEvent(e);
    // Every size change (the grip, maximise, restore, ResizeDialog) lays the panes and anchors out again.
    if (m_bLayoutReady && size() != m_laidOutSize) {
        m_laidOutSize = size();
        LayoutListPanes();
        ApplyLayout(width(), height());
        LayoutVideoPanelButtons();
        PlaceViewModeButtons();
        update();
    }
}

void CMainDlg::CloseWindow()
{
    // The close sequence (app/MainDlgClose.cpp); a request during it is ignored.
    if (m_bClosing)
        return;
    if (m_bConfirmingExit) {
        // A second request while the question is open: the question ends with Cancel, then the sequence runs.
        ShutDown();
        return;
    }
    m_bConfirmingExit = true;
    const int go = ConfirmExit();
    m_bConfirmingExit = false;
    if (go)
        ShutDown();
}

void CMainDlg::closeEvent(QCloseEvent* e)
{
    if (result() == QDialog::Accepted && m_bClosing)
        return e->accept();
    e->ignore();
    CloseWindow();
}

void CMainDlg::reject()
{
    // Escape and the window manager's close: the close sequence, never an end without saving.
    CloseWindow();
}

void CMainDlg::setVisible(bool visible)
{
    // The window is built before it first shows (exec() and show() both come here).
    if (visible && !m_bInitialised)
        OnInitDialog();
    SkinDialog::setVisible(visible);
}

void CMainDlg::mouseDoubleClickEvent(QMouseEvent* e) { OnLButtonDblClk(e->position().toPoint()); }

bool CMainDlg::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        QWidget* w = qobject_cast<QWidget*>(watched);
        if (w && (w == this || isAncestorOf(w))) {
            // F5, Delete and F1 act whichever child has focus, and the key goes on.
            if (k->key() == Qt::Key_F5 && !k->isAutoRepeat())
                RefreshCurrentTab();
            else if (k->key() == Qt::Key_Delete && !k->isAutoRepeat())
                OnDeleteKey();
            else if (k->key() == Qt::Key_F1 && !k->isAutoRepeat())
                ShowAboutBox();
        }
    }
    return SkinDialog::eventFilter(watched, e);
}

bool CMainDlg::event(QEvent* e)
{
    if (e->type() == platform::PostedMessage::EventType()) {
        auto* m = static_cast<platform::PostedMessage*>(e);
        if (m->message() == WM_UI_REQUEST) {
            const int which = m_uiRequests.exchange(0);
            if (m_bClosing)
                return true;
            if (which & 2)
                ShowTabPage();
            else if (which & 1)
                UpdateButtons();
            if (which & 4)
                update();
            return true;
        }
        if (m->message() == skin::WM_SCROLL_POS) {
            OnScrollPos(m->wParam(), m->lParam());
            return true;
        }
        if (m->message() == WM_CHECK_UPDATE) {
            OnCheckUpdate(m->lParam());
            return true;
        }
        if (!SavesPage().OnSavesMessage(m->message(), m->wParam(), m->lParam()) &&
            !Podcasts().OnPodcastMessage(m->message(), m->wParam(), m->lParam()))
            OnFeatureMessage(m->message(), m->wParam());
        return true;
    }
    return SkinDialog::event(e);
}

void CMainDlg::PostUiRequest(int which)
{
    if (m_bClosing)
        return;
    if (m_uiRequests.fetch_or(which) == 0)
        platform::PostMessageTo(this, WM_UI_REQUEST);
}

// ---- anchoring ----------------------------------------------------------------------------------------

namespace {
struct Anchor {
    int id;
    int type;
    int reference;
    int value1;
    int value2;
    QRect rect;  // measured at 740 x 520
};
std::vector<Anchor>& AnchorsOf(const CMainDlg* dlg)
{
    static std::map<const CMainDlg*, std::vector<Anchor>> all;
    return all[dlg];
}
constexpr int kMeasureWidth = 740, kMeasureHeight = 520;
}  // namespace

void CMainDlg::AddLayoutRules()
{
    auto& anchors = AnchorsOf(this);
    anchors.clear();
    QRect last;
    for (const LayoutRule& r : LayoutRules()) {
        QWidget* w = Item(r.id);
        QRect rect = w ? w->geometry() : QRect();
        if (r.id == IDC_UP_LEVEL && r.type == 18)
            rect = last;  // its rule takes the rectangle of IDC_LIST_VIDEOS_CARD
        else
            last = rect;
        anchors.push_back({r.id, r.type, r.reference, r.value1, r.value2, rect});
    }
}

void CMainDlg::ApplyLayout(int width, int height)
{
    const auto& anchors = AnchorsOf(this);
    for (const Anchor& a : anchors) {
        QWidget* w = Item(a.id);
        if (!w)
            continue;
        QRect g = w->geometry();
        switch (a.type) {
        case 21:  // keeps its distance from the right edge
            g.moveLeft(width - (kMeasureWidth - a.rect.left()));
            break;
        case 22:  // keeps its distance from the bottom edge
            g.moveTop(height - (kMeasureHeight - a.rect.top()));
            break;
        case 15:  // half the width plus the second value
            g.moveLeft(width / 2 + a.value2);
            break;
        case 17:
        case 18: {
            QWidget* ref = Item(a.reference);
            if (!ref || a.reference == a.id)
                break;
            const int x =
                (a.type == 17 ? ref->geometry().left() : ref->geometry().left() + ref->geometry().width()) + a.value1;
            g.moveLeft(x);
            break;
        }
        default:
            break;
        }
        if (g != w->geometry())
            w->setGeometry(g);
    }
}

// ---- initialisation -----------------------------------------------------------------------------------

void CMainDlg::LoadSkinPictures()
{
    static constexpr int kIds[16] = {861, 859, 867, 860, 865, 866, 863, 864, 921, 920, 922, 857, 858, 856, 869, 868};
    for (int i = 0; i < 16; ++i)
        m_bmpSkin[static_cast<size_t>(i)] = skin::LoadBitmap(kIds[i]);
}

void CMainDlg::OnInitDialog()
{
    if (m_bInitialised)
        return;
    m_bInitialised = true;
    g_pPaintDlg.store(this);

    // The data folder; converted videos and thumbnails left by an earlier run go.
    if (auto data = platform::DataFolderPath(true)) {
        g_szDataFolder = *data;
        convert::DeleteConvertedLeftovers(g_szDataFolder);
    } else {
        g_szDataFolder = g_szAppFolder;
    }

    if (g_szAppFolder.empty())
        g_szAppFolder = platform::FindProgramFolder();
    SetDialogIcon(546);
    const std::string skinFolder = g_szAppFolder + "/Qrd/";
    SetSkinFolder(skinFolder);
    SetSkin(0, 0, "Dialog Graphic.bmp", 0xFF0000);
    SetResizableSkin(skinFolder + "Dialog Graphic.bmp", 256, 228, 128, 264);
    setWindowTitle(QString::fromStdString(res::LoadString(1)));
    SetDragArea(&m_rcDragArea);
    g_Settings.Set(settings::kRegionFilter, 3);
    if (auto* w = Item(IDC_TAB_PODCASTS))
        w->show();
    LoadSkinPictures();
    SetPaintHook([this](skin::Canvas& dc) {
        if (g_pPaintDlg.load() == this)
            PaintContent(dc);
    });
    int listFont = g_Settings.Get(settings::kListFontHeight);
    m_fontList = skin::MakeFont("Arial", listFont > 0 ? listFont : 15, 0, 700);
    m_fontSmall = skin::MakeFont("Arial", 16, 0, 400);
    m_fontLarge = skin::MakeFont("Arial", 24, 0, 700);
    UpdateCardStatusText();

    // Lists.
    for (auto* l : AllLists())
        SetupListCommon(l);
    for (int id : {IDC_TAB_HIDDEN, IDC_SPARE1, IDC_SPARE2, IDC_SCROLL_BATCH})
        if (auto* w = Item(id))
            w->hide();
    SavesPage().Setup();

    for (auto* l : {m_vxlvNewVideos, m_vxlvNewVideosCard}) {
        l->SetImageBackground(580, 0, 0, 144, 80, 1, 0, 0);
        l->SetEmptyTextId(24, 0);
        l->SetSelectionMode(2, 1, 0, 0);
        l->SetMinItemHeight(84);
    }
    SetVideoListLayout(0);
    m_vxlvNewVideos->SetScrollStep(45);
    m_vxlvNewVideosCard->SetScrollStep(45);
    m_vxlvNewVideos->SetShadowOffset(3);

    for (auto* l : {m_vxlvNewMusicPC, m_vxlvNewMusicCard}) {
        l->SetImageBackground(603, 0, 0, 144, 80, 1, 0, 0);
        l->SetEmptyTextId(24, 0);
        l->SetSelectionMode(2, 1, 0, 0);
    }
    SetMusicListLayout(0);
    m_vxlvNewMusicPC->SetScrollStep(45);
    m_vxlvNewMusicCard->SetScrollStep(45);

    m_vxlvNewImagesPC->SetImageBackground(607, 0, 0, 144, 80, 1, 0, 0);
    m_vxlvNewImagesPC->SetEmptyText(res::LoadString(24) + " (jpg, bmp, gif, png, tif, pcx, ...)", 0);
    m_vxlvNewImagesPC->SetSelectionMode(2, 1, 0, 0);
    m_vxlvNewImagesCard->SetImageBackground(607, 0, 0, 34, 30, 1, 1, 255);
    m_vxlvNewImagesCard->SetEmptyTextId(24, 0);
    m_vxlvNewImagesCard->SetSelectionMode(2, 1, 0, 0);
    m_vxlvNewImagesCard->SetMinItemHeight(84);
    SetImageListLayout(0);
    m_vxlvNewImagesPC->SetScrollStep(45);
    m_vxlvNewImagesCard->SetScrollStep(45);

    m_pDvd->Setup();

    m_vxlvPodcastsCard->SetImageBackground(603, 0, 0, 144, 80, 1, 0, 0);
    m_vxlvPodcastsCard->SetEmptyTextId(24, 0);
    m_vxlvPodcastsCard->SetSelectionMode(2, 1, 0, 0);
    m_vxlvPodcastsCard->SetMinItemHeight(84);
    SetMusicListLayout(0);
    SetupPodcastLists();
    m_vxlvPodcastsCard->SetScrollStep(45);
    Podcasts().Setup();

    m_pCd->Setup();

    for (int id : {IDC_CARD_GAUGE, IDC_STATUS_STRIP})
        Item(id)->hide();

    // Measure the anchoring rules on the hidden window at 740 x 520 with the controls at their template places.
    SetMinSize(740, 520);
    ResizeDialog(740, 520, 1, true, true);
    AddLayoutRules();
    SetMinSize(768, 566);

    SetupVideoPanelControls();
    for (int id : {IDC_POS_LEFT,
                   IDC_POS_RIGHT,
                   IDC_POS_UP,
                   IDC_POS_DOWN,
                   IDC_STRETCH_TALLER,
                   IDC_STRETCH_WIDER,
                   IDC_STRETCH_SHORTER,
                   IDC_STRETCH_NARROWER,
                   IDC_ZOOM_IN,
                   IDC_ZOOM_OUT,
                   IDC_TRIM_START_HOURS_UP,
                   IDC_TRIM_START_HOURS_DOWN,
                   IDC_TRIM_START_MINUTES_UP,
                   IDC_TRIM_START_MINUTES_DOWN,
                   IDC_TRIM_START_SECONDS_UP,
                   IDC_TRIM_START_SECONDS_DOWN,
                   IDC_TRIM_START_FRAMES_UP,
                   IDC_TRIM_START_FRAMES_DOWN,
                   IDC_TRIM_END_HOURS_UP,
                   IDC_TRIM_END_HOURS_DOWN,
                   IDC_TRIM_END_MINUTES_UP,
                   IDC_TRIM_END_MINUTES_DOWN,
                   IDC_TRIM_END_SECONDS_UP,
                   IDC_TRIM_END_SECONDS_DOWN,
                   IDC_TRIM_END_FRAMES_UP,
                   IDC_TRIM_END_FRAMES_DOWN})
        Button(id)->SetAutoRepeat(true, 500, 150);
    for (int id : {IDC_ADV_COPY_TO_CARD, IDC_ADV_CONVERT_ONLY, IDC_PRESET_LOAD, IDC_PRESET_SAVE, IDC_PRESET_DELETE})
        Button(id)->SetCaption(skin::StringId(FindControl(id)->caption), 0, 0, 0, 0x909090);

    // Placement: the stored rectangle inside the work area; never maximised.
    {
        QRect wa = screen() ? screen()->availableGeometry() : QRect(0, 0, 1280, 900);
        int x = g_Settings.Get(settings::kWindowLeft), y = g_Settings.Get(settings::kWindowTop);
        int w = std::max(g_Settings.Get(settings::kWindowWidth), 768);
        int h = std::max(g_Settings.Get(settings::kWindowHeight), 566);
        if (x == -1 || y == -1) {
            x = wa.x() + (wa.width() - w) / 2;
            y = wa.y() + (wa.height() - h) / 2;
        }
        Placement p = ClampPlacement({x, y, w, h}, {wa.x(), wa.y(), wa.width(), wa.height()});
        ResizeDialog(p.w, p.h, 1, true, true);
        move(p.x, p.y);
    }

    PlaceTabButtons();
    OnTabVideo();  // refuses: tab 0 is current already
    PlaceViewModeButtons();
    m_btn1122->SetFont("Arial", 12, 0, 400, false);
    m_btn1045->SetFont("Arial", 12, 0, 400, false);
    m_btn1055->SetFont("Arial", 12, 0, 400, false);
    m_btn1015->hide();
    m_btn1023->SetFont("Arial", 27, 0, 400, false);

    // Drops: PC lists add files, card lists queue them for the card.
    // Files a drop brings that the page does not take are named, with why, once its last file is in.
    auto noteRefusal = [this](std::vector<std::string>& refused, const std::string& path, bool more) {
        const std::string why = media::CMediaLibrary::WhyNotTaken(path, m_iCurrentTab);
        if (!why.empty())
            refused.push_back(NotAddedLine(path, why));
        if (!more) {
            const std::vector<std::string> lines = std::move(refused);
            refused.clear();
            TellNotAdded(lines);
        }
    };
    for (auto* l : {m_vxlvNewVideos, m_vxlvNewMusicPC, m_vxlvNewImagesPC})
        l->SetDropFilesCallback(
            [this, l, noteRefusal, before = std::make_shared<std::optional<std::set<std::string>>>(),
             refused = std::make_shared<std::vector<std::string>>()](const std::string& path, bool more) {
                // The rows a drop adds come into view once its last file is in.
                if (!*before)
                    *before = ListedSources(l);
                m_pMedia->OnPcListFileDropped(path, more ? 1 : 0);
                if (!more) {
                    ShowRowsAddedSince(l, **before);
                    before->reset();
                }
                noteRefusal(*refused, path, more);
            });
    for (auto* l : {m_vxlvNewVideosCard, m_vxlvNewMusicCard, m_vxlvNewImagesCard})
        l->SetDropFilesCallback([this, noteRefusal, refused = std::make_shared<std::vector<std::string>>()](
                                    const std::string& path, bool more) {
            m_pMedia->OnCardListFileDropped(path, more ? 1 : 0);
            noteRefusal(*refused, path, more);
        });
    m_vxlvPodcastsCard->SetDropFilesCallback(
        [this](const std::string& path, bool more) { m_pMedia->OnCardListFileDropped(path, more ? 1 : 0); });
    m_pMedia->StartLoadFileLists();
    // A stored batch mode opens batch mode once it is built; until then the plain list, the stored value
    // left as it is (the close stores only a mode the window was in).
    const int savedMode = g_Settings.Get(settings::kListMode);
    m_iListMode = -1;
    if (savedMode != 0 && HasBatchMode())
        OnCommand(IDC_BATCH_MODE);
    else
        OnNormalListMode();
    if (auto* w = Item(IDC_SPARE4))
        w->hide();
    m_btn1221->show();
    SetupBatchList();
    m_vxlvBatch->SetDropFilesCallback([this](const std::string& path, bool more) {
        // Not while the batch runs: the job works on the entries.
        if (!m_bBatchRunning)
            AddToBatch(path, more ? 1 : 0, std::string(), 0);
    });

    // An upgrade program left by a finished upgrade goes; the about box then shows once the window is up.
    if (DeleteUpgradeExe()) {
        ClearStartupFlag();
        g_bFirstRun = 0;
        SaveSettings();
        QMetaObject::invokeMethod(
            this, [this] { ShowAboutBox(); }, Qt::QueuedConnection);
    }

    StartTimer();
    setFocus();
    // The fetch thread starts only once the tag table is complete.
    RegisterXmlTags();
    m_XMLRequest.StartThread();

    ShowTabPage();
    m_bAdvancedMode = 0;
    m_bLayoutReady = true;
    m_laidOutSize = size();
    LayoutListPanes();
    ApplyLayout(width(), height());
    PlaceViewModeButtons();
    qApp->installEventFilter(this);
    ClearStartupFlag();
    StartPageWorker();
}

void CMainDlg::RegisterXmlTags() { net::CServerSettings::RegisterTags(m_XMLRequest); }

void CMainDlg::StartTimer()
{
    m_timer.start();
    m_nTimerId = 1;
}
