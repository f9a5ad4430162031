#include "app/MainDlg.h"
#include "app/pages/MediaPages.h"
#include "app/pages/BatchPage.h"
#include "app/pages/CdPage.h"
#include "app/pages/DvdPage.h"
#include "app/pages/PodcastsPage.h"
#include "app/pages/VideoPanel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
#include <optional>
#include <span>

#include "app/MainDlgServices.h"
#include "app/MainDlgTables.h"
#include "app/pages/SavesPage.h"
#include "core/Settings.h"
#include "convert/VideoConverter.h"
#include "platform/FdIo.h"
#include "platform/Paths.h"
#include "platform/StaleTemps.h"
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

// A template item that is no control: keeps its id and its place, shows nothing.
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
      m_pMedia(std::make_unique<media::CMediaLibrary>(*this, *m_pRemovableMemory)),
      m_pVideoInfo(std::make_unique<convert::VideoInfo>())
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinMaxButtonsHint);
    // The template's size until the initialisation resizes the window.
    resize(skin::DluX(kTemplateWidthDlu), skin::DluY(kTemplateHeightDlu));
    BuildControls();
    m_RemovableMemory.SetBusySlot(&m_BusyJobSlot);
    m_RemovableMemory.SetDriveSettingsSource([] {
        return media::DriveSettings{g_Settings.Get(settings::kFixedDriveMode) != 0,
                                    g_Settings.Get(settings::kFixedDriveLetter)};
    });
    m_timer.setInterval(300);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
    m_pServices = std::make_unique<CMainDlgServices>(*this);
    // Page objects (one line each; keep the blank lines between them).
    m_pSavesPage = std::make_unique<CSavesPage>(*this);

    m_pCd = std::make_unique<CCdPage>(*this);

    m_pDvd = std::make_unique<CDvdPage>(*this);

    m_pVideoPanel = std::make_unique<CVideoPanel>(*this);

    m_pBatchPage = std::make_unique<CBatchPage>(*this);

    m_pPodcasts = std::make_unique<CPodcastsPage>(*this);

    m_pMediaPages = std::make_unique<CMediaPages>(*this);

    g_pMainDlg.store(this);
}

bool CMainDlg::StartWindowJob(JobSlot& slot, int job, int argument, CThread::Callback callback, JobPriority priority,
                              std::any payload)
{
    return CThread::StartJob(slot, static_cast<IPageHost*>(this), job, argument, std::move(callback), priority,
                             std::move(payload));
}

JobSlot& CMainDlg::Slot(WindowJob job)
{
    switch (job) {
    case WindowJob::Busy:
        return m_BusyJobSlot;
    case WindowJob::FileList:
        return m_FileListJobSlot;
    case WindowJob::PageWorker:
        return m_PageWorkerJobSlot;
    case WindowJob::VideoInfo:
        return m_VideoInfoJobSlot;
    case WindowJob::SizeEstimate:
        return m_SizeEstimateJobSlot;
    case WindowJob::PcSaves:
        return m_PcSavesJobSlot;
    case WindowJob::TrimWatch:
        return m_TrimWatchJobSlot;
    case WindowJob::AutoDownload:
        return m_AutoDownloadJobSlot;
    case WindowJob::PodcastDirectory:
        return m_PodcastDirectoryJobSlot;
    case WindowJob::PodcastView:
        return m_PodcastViewJobSlot;
    }
    return m_BusyJobSlot;
}

CMainDlg::~CMainDlg()
{
    m_bClosing = true;
    m_timer.stop();
    qApp->removeEventFilter(this);
    // Nothing is freed before every job has ended.
    StopAllJobs();
    m_pCd->ReleaseCd();
    ReleaseServices();
    // The pages go before the window's own members: their destructors still reach its controls.
    m_pPodcasts.reset();
    m_pSavesPage.reset();
    m_pMedia.reset();
    m_pMediaPages.reset();
    m_pBatchPage.reset();
    m_pVideoPanel.reset();
    m_pDvd.reset();
    m_pCd.reset();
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
            w = list;
            break;
        }
        case CtlKind::ScrollBar: {
            auto* bar = new skin::CSkinScrollBar(this, c.id, c.mode, ScrollBarBitmaps(c.faces[0]), c.colours[0],
                                                 c.colours[1], c.colours[2], c.colours[3]);
            bar->SetOwner(this);
            w = bar;
            break;
        }
        case CtlKind::Button: {
            auto* btn = new skin::CSkinButton(this, c.id, c.mode, skin::StringId(c.caption), c.faces[0], c.faces[1],
                                              c.faces[2], c.colours[0], c.colours[1], c.colours[2], c.colours[3]);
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
    for (const ControlSpec& c : Controls())
        if (c.kind == CtlKind::List)
            out.push_back(List(c.id));
    return out;
}

bool CMainDlg::OnGuiThread() const { return QThread::currentThread() == thread(); }

// ---- commands -----------------------------------------------------------------------------------------

// ---- window --------------------------------------------------------------------------------------------

void CMainDlg::OnMinimize() { showMinimized(); }

void CMainDlg::OnMaximizeRestore()
{
    if (m_nSizeType == 2) {
        showNormal();
        // Without a window manager nothing puts the window back: the place it had before is set here.
        if (m_rcBeforeMaximise.isValid() && geometry() != m_rcBeforeMaximise) {
            m_nSizeType = 0;
            setGeometry(m_rcBeforeMaximise);
        }
    } else {
        m_rcBeforeMaximise = geometry();
        showMaximized();
    }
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
        LayOutControls();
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
    const bool go = ConfirmExit();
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
            return true;
        }
        if (m->message() == skin::WM_SCROLL_POS) {
            VideoPanel().OnScrollPos(m->wParam(), m->lParam());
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

void CMainDlg::AddLayoutRules()
{
    // Measured on the hidden window at 740 x 520 with the controls at their template places.
    m_layout.RemoveAll();
    m_layout.SetOwner(&m_layoutHost);
    m_layout.SetSize(width(), height());
    QRect last;
    for (const LayoutRule& r : LayoutRules()) {
        QWidget* w = Item(r.id);
        QRect rect = w ? QRect(w->mapToGlobal(QPoint(0, 0)), w->size()) : QRect();
        if (r.id == IDC_UP_LEVEL && r.type == 18)
            rect = last;  // its rule takes the rectangle of IDC_LIST_VIDEOS_CARD
        else
            last = rect;
        m_layout.AddRule(rect, r.id, r.type, r.reference, r.value1, r.value2);
    }
}

void CMainDlg::ApplyLayout(int width, int height) { m_layout.ApplyLayout(width, height, false); }

void CMainDlg::LayOutControls()
{
    // The panes first: the anchored buttons and the view-mode buttons take their places from the card list.
    LayoutListPanes();
    ApplyLayout(width(), height());
    VideoPanel().LayoutVideoPanelButtons();
    PlaceViewModeButtons();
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
    PrepareFolders();
    SetUpSkin();
    SetUpPages();
    // Measure the anchoring rules on the hidden window at 740 x 520 with the controls at their template places.
    SetMinSize(740, 520);
    ResizeDialog(740, 520, 1, true, true);
    AddLayoutRules();
    SetMinSize(768, 566);

    VideoPanel().SetupVideoPanelControls();

    PlaceFromSettings();
    PlaceTabButtons();
    OnTabVideo();  // refuses: tab 0 is current already
    PlaceViewModeButtons();
    Button(IDC_QUALITY_LEVEL0)->SetFont("Arial", 12, 0, 400, false);
    Button(IDC_ASPECT_WIDE)->SetFont("Arial", 12, 0, 400, false);
    Button(IDC_ASPECT_CINEMA)->SetFont("Arial", 12, 0, 400, false);
    Button(IDC_CANCEL_JOB)->hide();
    Button(IDC_NORMAL_LIST_MODE)->SetFont("Arial", 27, 0, 400, false);

    List(IDC_LIST_PODCASTS_CARD)->SetDropFilesCallback([this](const std::string& path, bool more) {
        m_pMedia->OnCardListFileDropped(path, more ? 1 : 0);
    });
    m_pMedia->StartLoadFileLists();
    // Card folders are read away from the window's thread: it answers while a big one is read.
    m_pMedia->ListInBackground();
    BatchPage().Setup();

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
    m_bLayoutReady = true;
    m_laidOutSize = size();
    LayOutControls();
    qApp->installEventFilter(this);
    ClearStartupFlag();
    StartPageWorker();
}

namespace {

// The fixed temporary names earlier versions wrote beside the list files, the settings and the drive table.
const std::vector<std::string> kOldFixedTemps = {"filelist video.fll.tmp", "filelist music.fll.tmp",
                                                 "filelist images.fll.tmp", "ZVR.CFG.tmp", "drives.txt.tmp"};

// What killed writes left in one of the program's own folders goes: the temporaries of every writer, a level
// down too, and the old fixed names.
void RemoveKilledWrites(const std::string& folder)
{
    if (folder.empty())
        return;
    platform::RemoveProgramTempsBelow(folder, 1);
    if (const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        platform::RemoveUnheldTempsAt(fd, kOldFixedTemps);
        ::close(fd);
    }
}

}  // namespace

// The data folder (converted videos and thumbnails left by an earlier run go) and the program folder; the
// temporaries of writes a killed run left there, and in the settings' folder, go.
void CMainDlg::PrepareFolders()
{
    if (auto data = platform::DataFolderPath(true)) {
        g_szDataFolder = *data;
        convert::DeleteConvertedLeftovers(g_szDataFolder);
        RemoveKilledWrites(g_szDataFolder);
    } else {
        g_szDataFolder = g_szAppFolder;
    }

    if (g_szAppFolder.empty())
        g_szAppFolder = platform::FindProgramFolder();
    const std::string settings = SettingsFilePath();
    RemoveKilledWrites(settings.substr(0, settings.rfind('/')));
    platform::RemoveProgramTempsBelow(g_szAppFolder, 0);
}

// The skin, its pictures and the fonts.
void CMainDlg::SetUpSkin()
{
    SetDialogIcon(546);
    const std::string skinFolder = g_szAppFolder + "/Qrd/";
    SetSkinFolder(skinFolder);
    SetSkin(0, 0, "Dialog Graphic.bmp", 0xFF0000);
    SetResizableSkin(skinFolder + "Dialog Graphic.bmp", 256, 228, 128, 264);
    setWindowTitle(QString::fromStdString(res::LoadString(res::IDS_APP_NAME)));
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
}

// The lists and each page's set-up.
void CMainDlg::SetUpPages()
{
    for (auto* l : AllLists())
        SetupListCommon(l);
    for (int id : {IDC_TAB_HIDDEN, IDC_SPARE1, IDC_SPARE2, IDC_SCROLL_BATCH})
        if (auto* w = Item(id))
            w->hide();
    SavesPage().Setup();

    MediaPages().Setup();

    m_pDvd->Setup();

    List(IDC_LIST_PODCASTS_CARD)->SetImageBackground(603, 0, 0, 144, 80, 1, 0, 0);
    List(IDC_LIST_PODCASTS_CARD)->SetEmptyTextId(res::IDS_NO_ITEMS, 0);
    List(IDC_LIST_PODCASTS_CARD)->SetSelectionMode(2, 1, 0, 0);
    List(IDC_LIST_PODCASTS_CARD)->SetMinItemHeight(84);
    MediaPages().SetMusicListLayout(0);
    SetupPodcastLists();
    List(IDC_LIST_PODCASTS_CARD)->SetScrollStep(45);
    Podcasts().Setup();

    m_pCd->Setup();

    for (int id : {IDC_CARD_GAUGE, IDC_STATUS_STRIP})
        Item(id)->hide();
}

// The stored rectangle inside the work area; never maximised.
void CMainDlg::PlaceFromSettings()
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

void CMainDlg::RegisterXmlTags() { net::CServerSettings::RegisterTags(m_XMLRequest); }

void CMainDlg::StartTimer()
{
    m_timer.start();
    m_nTimerId = 1;
}
