#pragma once
// The main window: one skinned, frameless top-level dialog with its tab pages, lists, buttons, scroll bars,
// status strip and card gauge. Its methods are grouped by feature in app/MainDlg*.cpp. The rules that decide
// what a page shows and which controls apply are plain functions (app/MainDlgLogic.h); the controls are
// built from one table (app/MainDlgTables.h).
//
// Threads: everything here runs on the GUI thread unless a method says "any thread". Jobs never touch a
// widget: UpdateButtons and ShowTabPage called from a job post one coalesced request; RepaintStatus and a job's
// Repaint ask for a redraw, drawn a few times a second at most (RedrawPacer); the status texts sit behind one mutex.
#include <QPointer>
#include <QTimer>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/MainDlgLogic.h"
#include "app/RedrawPacer.h"
#include "app/pages/PageHost.h"
#include "core/Thread.h"
#include "media/MediaHost.h"
#include "net/ServerSettings.h"
#include "skin/ControlLayout.h"
#include "skin/DialogUnits.h"
#include "skin/SkinBox.h"
#include "skin/SkinDialog.h"
#include "skin/VXListView.h"

class QLineEdit;
struct FIBITMAP;
class CFileList;
namespace convert {
struct VideoInfo;
}  // namespace convert

// Internal: the coalesced UpdateButtons / ShowTabPage / repaint requests of jobs.
inline constexpr int WM_UI_REQUEST = 0x8100;

class CMainDlg;
// The one main dialog (set by the constructor, cleared by the destructor after its jobs have ended), and the
// dialog the paint hook draws (set when the window is initialised).
extern std::atomic<CMainDlg*> g_pMainDlg;
extern std::atomic<CMainDlg*> g_pPaintDlg;

class CMainDlg : public skin::SkinDialog, public skin::CommandTarget, public skin::IListOwner, public IPageHost {
    Q_OBJECT
public:
    // `server`: where the online services are (empty: none).
    explicit CMainDlg(const net::ServerAddresses& server = {}, QWidget* parent = nullptr);
    ~CMainDlg() override;

    // Builds the running window (the initialisation sequence). Runs once, before the window shows; exec()
    // and show() run it when it has not run yet.
    void OnInitDialog();
    bool IsInitialised() const { return m_bInitialised; }
    void setVisible(bool visible) override;

    // ---- commands
    void OnCommand(int ctrlId) override;
    // A table entry: a handler without arguments, one that takes the command id, or a call into a page
    // object (it gets the window and the id); all empty = nothing.
    struct Command {
        void (CMainDlg::*handler)() = nullptr;
        void (CMainDlg::*idHandler)(int) = nullptr;
        void (*pageHandler)(CMainDlg&, int) = nullptr;
    };
    // The id -> handler table; ids routed to nothing are present with an empty entry.
    static const std::map<int, Command>& CommandTable();
    void OnUploadOrReread();
    void OnExit();

    // ---- update check and upgrade (app/MainDlgUpdate.cpp)
    // WM_CHECK_UPDATE: lParam 0 asks first, 1 checks at once; on a ready upgrade starts it and closes.
    void OnCheckUpdate(intptr_t lParam);
    // True when the upgrade program is written and ready to be started.
    bool CheckForUpdate();
    // Starts the upgrade program; false (the file removed, the user told) when it could not start.
    bool RunUpgrade();
    // A status-line notice when the server has a newer version.
    void ShowNewVersionNotice(bool quiet) override;
    // Start-up: removes the upgrade program a finished upgrade left in the program folder; true when it did.
    bool DeleteUpgradeExe();
    // True while a check runs (its question or its download).
    bool IsCheckingUpdate() const { return m_bCheckingUpdate; }

    // ---- options dialog and option buttons (app/MainDlgOptions.cpp)
    // Button 1010: the options dialog; then the window applies what changed and saves the settings.
    void OnOptions();
    // The quality buttons: video quality level (low four bits of the video flags; refused while a main job
    // runs) or, on the pictures tab, the picture copy mode.
    void OnQualityLevel0();
    void OnQualityLevel1();
    void OnQualityLevel2();
    void OnQualityLevel3();
    void OnQualityLevel4();
    void OnQualityLevel5();
    void SetQualityLevel(int level, bool always);
    void SetImageCopyMode(int mode);
    // Repaints the strip of the quality buttons with the caption beside them.
    void InvalidateQualityArea();
    // Online saves: downloads to the PC (bit value 2) and to the card (1); each saves the settings.
    void OnDownloadToPcToggle();
    void OnDownloadToCardToggle();
    void ToggleDownloadDestination(skin::CSkinButton* button, int bit, bool needsCard);
    // CD page: the MP3 output folder (a folder over 191 bytes is refused) and the VBR switch.
    void OnRipFolderButton();
    void OnMp3OptionToggle();
    // Opens an http/https page in the browser (or the opener tests set); false when it could not.
    static bool OpenWebPage(const std::string& url);

    // ---- clicks, side buttons, aspect, PC saves (app/MainDlgClicks.cpp)
    void OnAspectWide();
    void OnAspectNormal();
    void OnDeletePcSaves();
    // A left press on the window or forwarded by a list (dialog coordinates): routed to what the clicked
    // list means on the current page, then the window's own press handling.
    void OnLButtonDown(unsigned flags, QPoint point);
    // The mouse's back and forward buttons: one level back. Returns 0.
    int OnXButtonDown();
    // Deletes the entries of `folder` matching `mask` ("*.*" every name; ASCII case-insensitive) that are
    // not folders, without entering sub-folders. Only a folder strictly inside the PC saves folder or the
    // program's data folder itself; failures are skipped. Returns how many were deleted.
    int DeleteFilesByMask(const std::string& folder, const std::string& mask);

    // ---- transfer, deleting on the card, closing (app/MainDlgTransfer.cpp, MainDlgDelete.cpp, MainDlgClose.cpp)
    void OnActionButton();
    void OnCopyToCard();
    void OnVideoToCard();
    void OnVideoConvertOnly();
    void OnVideoStraightCopy();
    void OnCancelButton();
    void OnSelectAllPcButton();
    void OnSelectAllCardButton();
    void OnClearAltCardKind();
    void OnSetAltCardKind();
    void OnDeleteFromCard() override;
    void OnRemoveButton();
    CMainDlgServices& Services() override;
    // False once the destructor has freed the services.
    bool HasServices() const override { return m_pServices != nullptr; }
    // Starts JOB_TRANSFER with the selection of the current page; `disable` are the controls it disables.
    bool StartTransfer(int argument, int priority, std::initializer_list<int> disable) override;
    // WM_JOB_FINISHED and WM_PROGRESS_CHANGED; false for other messages.
    bool OnFeatureMessage(int message, intptr_t wParam);
    void OnJobFinished(uint64_t id);
    void RemovePcRows();
    // True: go on closing. Asks first while an episode download slot is taken (reserved counts).
    bool ConfirmExit();
    void ShutDown();
    // Destructor, first phase: stops every job (bounded); a job that outlives the last wait ends the process.
    void StopAllJobs();
    // Destructor: joins the services' jobs (bounded) and frees them unless a job still runs.
    void ReleaseServices();

    // ---- tabs and control states (app/MainDlgTabs.cpp)
    int ShowTabPage() override;     // any thread
    void UpdateButtons() override;  // any thread
    void UpdateOptionButtons() override;
    void LayoutListPanes();
    void PlaceTabButtons();
    void PlaceViewModeButtons();
    void LayOutControls() override;
    void SelectTabFileList(int refill) override;
    void OnTabVideo();
    void OnTabMusic();
    void OnTabImages();
    void OnTabHidden();
    void OnTabOnlineSaves();
    void OnTabCardSaves();
    void OnTabPcSaves();
    void OnPodcastsTab();
    void OnCdTab();
    void OnDvdTab();
    void UpdateQualitySlider(int move) override;
    void UpdateBitrateSlider(int force) override;
    void UpdateRipFolderButton() override;
    // The state the page rules decide from, read from the controls and members.
    mainwin::PageState GatherPageState();

    // ---- timer and status line (app/MainDlgTimer.cpp)
    void OnTimer();
    void ShowStatusMessage(const std::string& text, int ticks) override;  // any thread
    void ShowStatusMessageId(int stringId, int ticks) override;           // any thread
    void RepaintStatus() override;                                        // any thread
    void SetStatusText(const std::string& text) override;                 // any thread
    std::string GetStatusText() const override;                           // any thread
    std::string GetStatusMessage() const;                                 // any thread; empty once expired
    // A message the running job's status text does not hide: that the job stops, or that the window closes.
    void ShowStatusMessageOverJob(int stringId, int ticks);
    void UpdateCardStatusText() override;
    void SaveWindowPlacement();

    // ---- lists (app/MainDlgLists.cpp)
    void SetupCdList() override;
    void SetupDvdList() override;
    void SetupPodcastLists();
    void SetupBatchList() override;
    void RefreshCardView() override;
    void RefreshCurrentTab() override;
    void OnDeleteKey();
    void ShowAboutBox();
    // IDC_BROWSE: add PC files (media pages), or the CD and DVD choosers on those pages.
    void OnBrowseButton();
    void OnHelpButton();
    void OnLButtonDblClk(QPoint p);
    // IListOwner
    void OnListPress(skin::CVXListView* list, Qt::MouseButton button, unsigned mkFlags, QPoint dialogPos) override;
    void OnListDoubleClick(skin::CVXListView* list, unsigned mkFlags) override;
    void OnListXButton(skin::CVXListView* list, Qt::MouseButton button, unsigned mkFlags, QPoint listPos) override;
    void OnListButton(skin::CVXListView* list, int row, int col) override;
    // Opens http/https addresses only; tests replace it. False when it could not open.
    static void SetUrlOpener(std::function<bool(const std::string&)> opener);

    // ---- media::IMediaHost (app/MainDlgMediaHost.cpp; the list calls go to the media pages)
    // Fills the PC-side (media::kSidePc) or card-side (media::kSideCard) list of the current tab from its
    // file list. GUI thread only: it rebuilds widgets; jobs reach it through the UI bridge.
    void FillFileListView(int side) override;
    std::unique_ptr<media::PreparedRows> PrepareCardRows(int tab, CFileList* list,
                                                         const platform::Event* stop) override;
    void ShowCardRows(int tab, media::PreparedRows& rows) override;
    std::unique_ptr<media::PreparedRows> PreparePcRows(int tab, CFileList* list) override;
    void ShowPcRows(int tab, media::PreparedRows& rows, const std::string& firstNew) override;
    void EnterCardFolderGroup() override;
    int CurrentTab() const override { return m_iCurrentTab; }
    int ListMode() const override { return m_iListMode; }
    bool IsClosing() const override { return m_bClosing; }
    JobSlot& BusySlot() override { return m_BusyJobSlot; }
    int ListDisplayBits() const override;
    int PodcastPage() const override;
    media::IFileListView* PcView() override;
    media::IFileListView* CardView() override;
    media::IFileListView* PodcastCardView() override;
    void SetCardEmptyTexts(const std::string& text) override;
    void Repaint() override;
    void SelectTabFileList() override { SelectTabFileList(1); }
    void FillPodcastList() override;
    void StartBatchConvert() override;
    void OnMenuUpLevel() override;
    void OnDroppedFilesJobStarted() override;
    void OnDroppedFilesJobFinished() override;
    void CopyDroppedFileToCard(int tab, const std::string& path, const platform::Event& stop) override;
    void LoadRatedSaves(const std::string& first, const std::string& second) override;
    void SaveRatedSaves(const std::string& path) override;

    // ---- podcasts (app/pages/PodcastsPage*.cpp)
    CPodcastsPage& Podcasts() override;
    // Opens an http/https address (through the test opener when one is set); false when refused or failed.
    static bool OpenHttpUrl(const std::string& url);
    static bool OpenLocalFile(const std::string& path);

    // ---- page worker and list pictures (app/MainDlgPageWorker.cpp)
    // Start-up, once: the bodies of JOB_PAGE_WORKER and JOB_VIDEO_INFO for main dialogs.
    static void RegisterJobs();
    // Starts JOB_PAGE_WORKER (below normal priority) when its slot is empty.
    void StartPageWorker() override;
    // Body of JOB_PAGE_WORKER: one pass of the current tab's background work after the other until closing.
    int PageWorkerJob(CThread& job);
    // The page worker's finished passes so far (any thread).
    int PageWorkerPasses() const { return m_iPageWorkerPasses.load(); }
    // Body of JOB_VIDEO_INFO: the thumbnail of one video row (the job's payload).
    int VideoThumbnailJob(CThread& job);
    // Body of JOB_DELETE_ON_CARD (app/MainDlgDelete.cpp): deletes the rows of its payload on the card.
    int DeleteOnCardJob(CThread& job);
    // Page worker: the picture of the first painted row of a picture list without one; true when it set one.
    bool LoadListThumbnail(skin::CVXListView* list);
    // Page worker: one pass over a video list (pictures, at most one thumbnail job, probes with `probe`).
    // True when a picture was loaded or a row probed.
    bool RefreshVideoListInfo(skin::CVXListView* list, const platform::Event* stop, bool probe);

    // ---- game saves (app/pages/SavesPage*.cpp own the saves tabs)
    // A server settings key's value, empty when unknown.
    std::string ServerKey(const char* key) const override;
    bool HasServer() const override;
    // ---- window (app/MainDlg.cpp)
    void OnMinimize();
    void OnMaximizeRestore();
    void OnSizeMessage(int type, int cx, int cy) override;
    void CloseWindow();  // the exit button and the close box
    void AddLayoutRules();
    void ApplyLayout(int width, int height);

    // ---- painting (app/MainDlgPaint.cpp)
    void PaintContent(skin::Canvas& dc);
    void PaintPageTexts(skin::Canvas& dc, int tab);
    void PaintOutsideLabels(skin::Canvas& dc);
    void PaintSimpleOptions(skin::Canvas& dc, int tab);
    void PaintStatusAndGauge(skin::Canvas& dc);
    void PaintVideoPanelTexts(skin::Canvas& dc);
    void PaintHeaderPictures(skin::Canvas& dc);
    void PaintCardGauge(skin::Canvas& dc, const std::string& text, int noCard);

    // ---- the page objects (created by the constructor, freed by the destructor once no job runs)
    CSavesPage& SavesPage() override;

    CCdPage& CdPage() override;

    CDvdPage& DvdPage() override;

    CVideoPanel& VideoPanel() override;

    CBatchPage& BatchPage() override;

    CMediaPages& MediaPages() override;

    // ---- controls by id (mainwin::ControlId): null for an id the window lacks. Any thread: the controls
    // are made by the constructor and live as long as the window.
    QWidget* Item(int id) const override;
    skin::CSkinButton* Button(int id) const override;
    skin::CSkinScrollBar* ScrollBar(int id) const override;
    skin::CVXListView* List(int id) const override;
    std::vector<skin::CVXListView*> AllLists() const override;

    // ---- IPageHost: the window as the pages see it
    bool OpenUrl(const std::string& url) override;
    bool OpenFile(const std::string& path) override;
    QWidget* Window() override { return this; }
    void RepaintWindow() override { update(); }
    int GetDialogWidth() const override { return SkinDialog::GetDialogWidth(); }
    int GetDialogHeight() const override { return SkinDialog::GetDialogHeight(); }
    bool StartWindowJob(JobSlot& slot, int job, int argument, CThread::Callback callback = {},
                        JobPriority priority = THREAD_PRIORITY_NORMAL, std::any payload = {}) override;

    // ---- what the pages share; the window owns it
    media::CRemovableMemory& RemovableMemory() override { return *m_pRemovableMemory; }
    media::CMediaLibrary& Media() override { return *m_pMedia; }
    net::CXMLRequest& XMLRequest() override { return *m_pXMLRequest; }
    net::CServerSettings& ServerSettings() override { return *m_pServerSettings; }
    std::recursive_mutex& ThumbnailLock() override { return m_ThumbnailLock; }
    // The record of the video row being probed, under VideoInfoLock.
    convert::VideoInfo& ProbedVideoInfo() { return *m_pVideoInfo; }
    std::recursive_mutex& VideoInfoLock() { return m_VideoInfoLock; }
    using WindowJob = ::WindowJob;
    JobSlot& Slot(WindowJob job) override;
    std::array<JobSlot, 3>& EpisodeDownloadSlots() override { return m_EpisodeDownloadJobSlots; }
    void SetCurrentTab(int tab) override { m_iCurrentTab = tab; }
    void SetListMode(int mode) override { m_iListMode = mode; }
    void SetProgressMode(int mode) override { m_iProgressMode = mode; }
    void MarkFileListsChanged() override { m_bFileListsChanged = true; }
    void EndHoldOff() override { m_iHoldOffTicks = 0; }
    int LastCardState() const override { return m_iLastCardState; }
    skin::CSkinBox& CdOptionsBox() override { return m_boxCdOptions; }
    const QFont& SmallFont() const override { return m_fontSmall; }
    // What the window shows: the card gauge's text and filled share as last painted, the status strip's and
    // the CD options box's rectangles.
    const std::string& ShownGaugeText() const { return m_strCardGaugeText; }
    double ShownGaugePercent() const { return m_dCardUsedPercent; }
    skin::Rect StatusRect() const { return m_rcStatus; }
    skin::Rect CdOptionsRect() const { return m_rcCdOptions; }
    // True while the options dialog is open.
    bool IsOptionsOpen() const { return m_iOptionsBusy != 0; }

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // The end of JOB_DELETE_ON_CARD on the window's thread: the rows kept are deselected on `tab`'s card
    // list, the controls given back and the card listed again.
    void OnDeleteOnCardFinished(int tab, const std::vector<std::string>& keptPaths);
    // ---- Boxes
    skin::CSkinBox m_boxCdOptions;

    // ---- Pictures, fonts, rectangles
    std::array<QImage, 16> m_bmpSkin;
    skin::Rect m_rcDragArea{0, 0, 20000, 36};
    QFont m_fontList, m_fontSmall, m_fontLarge;
    skin::Rect m_rcCardGauge{};
    double m_dCardUsedPercent = 0.0;
    std::string m_strCardGaugeText;  // the gauge's text as last painted
    skin::Rect m_rcStatus{};
    skin::Rect m_rcListPanes{};
    skin::Rect m_rcCdOptions{};

    // ---- Services
    std::unique_ptr<media::CRemovableMemory> m_pRemovableMemory;
    media::CRemovableMemory& m_RemovableMemory;
    std::unique_ptr<net::CXMLRequest> m_pXMLRequest;
    net::CXMLRequest& m_XMLRequest;
    // The settings page and server commands on m_XMLRequest.
    std::unique_ptr<net::CServerSettings> m_pServerSettings;
    // The PC lists, their list files and the card listing; its list lock (LockLists) is held by the
    // window's list fills.
    std::unique_ptr<media::CMediaLibrary> m_pMedia;
    std::recursive_mutex m_VideoInfoLock;
    // The record of the video row being probed, under m_VideoInfoLock.
    std::unique_ptr<convert::VideoInfo> m_pVideoInfo;
    std::recursive_mutex m_ThumbnailLock;

    // ---- Job slots
    JobSlot m_BusyJobSlot, m_FileListJobSlot, m_PageWorkerJobSlot, m_VideoInfoJobSlot, m_SizeEstimateJobSlot,
        m_PcSavesJobSlot, m_TrimWatchJobSlot, m_AutoDownloadJobSlot, m_PodcastDirectoryJobSlot, m_PodcastViewJobSlot;
    std::array<JobSlot, 3> m_EpisodeDownloadJobSlots;

    // ---- State of the window
    std::atomic<int> m_iCurrentTab{0};
    std::atomic<int> m_iListMode{0};
    std::atomic<bool> m_bClosing{false};
    std::atomic<bool> m_bFileListsChanged{false};
    std::atomic<int> m_iProgressMode{0};
    std::atomic<bool> m_bFullRepaint{true};
    // The redraws jobs ask for (RepaintStatus, Repaint off the GUI thread), a few a second at most.
    enum : int { kRedrawStrip = 1, kRedrawWindow = 2 };
    RedrawPacer m_redraws{[this](int asked) { Redraw(asked); }, 150};
    void Redraw(int asked);
    bool m_bStartupLayoutDone = true;
    QRect m_rcBeforeMaximise;  // the window's place and size when it was last maximised
    int m_iStartupTicks = 0;
    int m_iLastCardState = -1;
    uint64_t m_iLastCardChanges = 0;
    int m_iHoldOffTicks = 0;
    int m_iAnimationPhase = 0;
    int m_nTimerId = 0;
    std::atomic<bool> m_bShowCardSpace{true};
    bool m_bUpdateButtonsOnTick = true;
    std::string m_strCardStatus;
    std::atomic<int> m_iPageRestartRequest{-1};
    int m_iOptionsBusy = 0;

    bool m_bCheckingUpdate = false;
    // Set by the last check that wrote the upgrade program; only then is it started.
    bool m_bUpgradeReady = false;

    void BuildControls();
    void PrepareFolders();
    void SetUpSkin();
    void SetUpPages();
    void PlaceFromSettings();
    // `mkFlags`: the keys held at a press on a list (MK_CONTROL, MK_SHIFT).
    void RouteLeftPress(unsigned mkFlags = 0);
    void UpdateAspectArea();
    void ApplyDecisions(const mainwin::Decisions& d);
    void SetupListCommon(skin::CVXListView* list);
    void PostUiRequest(int which);
    void LoadSkinPictures();
    void StartTimer();
    void RegisterXmlTags();
    bool OnGuiThread() const;
    // Status line, guarded by m_StatusLock.
    mutable std::mutex m_StatusLock;
    std::string m_strStatusText;
    std::string m_strStatusMessage;
    int m_iStatusMessageTicks = 0;
    bool m_bMessageOverJob = false;  // the message hides the job's strip until its time is up
    bool m_bJobTextCleared = false;  // since then the stopped job's text went; a new text is a new job's

    std::unique_ptr<CMainDlgServices> m_pServices;

    // ---- page objects (one slot each; keep a blank line between slots)
    // saves page
    std::unique_ptr<CSavesPage> m_pSavesPage;

    // CD page
    std::unique_ptr<CCdPage> m_pCd;

    // DVD page
    std::unique_ptr<CDvdPage> m_pDvd;

    // video panel
    std::unique_ptr<CVideoPanel> m_pVideoPanel;

    // batch
    std::unique_ptr<CBatchPage> m_pBatchPage;

    // podcasts page
    std::unique_ptr<CPodcastsPage> m_pPodcasts;

    // media pages
    std::unique_ptr<CMediaPages> m_pMediaPages;

    std::map<int, QWidget*> m_items;
    QTimer m_timer;
    bool m_bInitialised = false;
    bool m_bConfirmingExit = false;
    bool m_bLayoutReady = false;
    QSize m_laidOutSize;
    skin::WidgetControlHost m_layoutHost{this};
    skin::CControlLayout m_layout;
    int m_iTimerGuard = 0;
    int m_iShowTabPageDepth = 0;
    bool m_bShowTabPageAgain = false;
    std::atomic<int> m_uiRequests{0};
    std::atomic<int> m_iPageWorkerPasses{0};
};
