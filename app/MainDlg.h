#pragma once
// The main window: one skinned, frameless top-level dialog with its tab pages, lists, buttons, scroll bars,
// status strip and card gauge. Its methods are grouped by feature in app/MainDlg*.cpp. The rules that decide
// what a page shows and which controls apply are plain functions (app/MainDlgLogic.h); the controls are
// built from one table (app/MainDlgTables.h).
//
// Threads: everything here runs on the GUI thread unless a method says "any thread". Jobs never touch a
// widget: UpdateButtons and ShowTabPage called from a job post one coalesced request; RepaintStatus posts
// the repaint; the status texts sit behind one mutex.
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
#include <set>
#include <string>
#include <vector>

#include "app/MainDlgLogic.h"
#include "convert/BatchJob.h"
#include "convert/EncodeSettingsFill.h"
#include "convert/TrimModel.h"
#include "convert/VideoConverter.h"
#include "convert/VideoInfo.h"
#include "core/Thread.h"
#include "media/MediaHost.h"
#include "net/ServerSettings.h"
#include "skin/DialogUnits.h"
#include "skin/SkinBox.h"
#include "skin/SkinDialog.h"
#include "skin/VXListView.h"

class QLineEdit;
class CMainDlgServices;
class CPodcastsPage;
class CSavesPage;
class CCdPage;
class CDvdPage;
class CVideoPanel;
class CBatchPage;
class CMediaPages;
struct FIBITMAP;
class CFileList;

namespace skin {
class CSkinButton;
class CSkinScrollBar;
}  // namespace skin
namespace media {
class CRemovableMemory;
class CMediaLibrary;
}  // namespace media
namespace net {
class CXMLRequest;
}

// Private messages of the main window (queued events that keep their numbers).
inline constexpr int WM_CHECK_UPDATE = 0x8011;
inline constexpr int WM_PROGRESS_CHANGED = 0x8013;
inline constexpr int WM_FEEDS_UPDATED = 0x801A;
inline constexpr int WM_UPLOAD_PROGRESS = 0x8017;
inline constexpr int WM_DOWNLOAD_PROGRESS = 0x8018;
inline constexpr int WM_CLOSE_READY = 0x8020;
// Internal: the coalesced UpdateButtons / ShowTabPage / repaint requests of jobs.
inline constexpr int WM_UI_REQUEST = 0x8100;

class CMainDlg;
// The one main dialog (set by the constructor, cleared by the destructor after its jobs have ended), and the
// dialog the paint hook draws (set when the window is initialised).
extern std::atomic<CMainDlg*> g_pMainDlg;
extern std::atomic<CMainDlg*> g_pPaintDlg;

class CMainDlg : public skin::SkinDialog,
                 public skin::CommandTarget,
                 public skin::IListOwner,
                 public media::IMediaHost {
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
    // 1 when the upgrade program is written and ready to be started, else 0.
    int CheckForUpdate();
    // Starts the upgrade program; false (the file removed, the user told) when it could not start.
    bool RunUpgrade();
    // A status-line notice when the server has a newer version.
    void ShowNewVersionNotice(bool quiet);
    // Start-up: removes the upgrade program a finished upgrade left in the program folder; true when it did.
    bool DeleteUpgradeExe();
    bool m_bCheckingUpdate = false;
    // Set by the last check that wrote the upgrade program; only then is it started.
    bool m_bUpgradeReady = false;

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

    // ---- card folder groups and the card lists' menu (app/MainDlgGroups.cpp)
    // FOLDER and the menu's "New Group Folder": a new group in the open one.
    void OnNewFolderGroup();
    // The menu's "Rename": the selected row, asked again while the name clashes.
    void OnRenameCardItem();
    // The menu's "Delete": the selection, as the card list's delete button does.
    void OnDeleteCardItem();
    // The menu's "Open": the group row pressed last.
    void OnOpenCardGroup();
    // A right press on the card list of the music or pictures page: the menu for the row under the press (at
    // `globalPos`), and the chosen command.
    void OnCardListRightClick(skin::CVXListView* list, QPoint globalPos);
    // A skin picture by bitmap id, made once and kept for the run; null when the art lacks it.
    static FIBITMAP* SkinBitmap(int id);

    // ---- video panel, trim, size estimate (app/MainDlgVideoPanel.cpp, MainDlgTrim.cpp, MainDlgEstimate.cpp)
    void OnAspectCinema();
    void OnToggleAdvancedPanel();
    void OnPanelPage0();
    void OnPanelPage1();
    void OnPanelPage2();
    void OnPanelPage3();
    void OnScreenAspect();
    void OnPickFrameRate();
    void OnPickAudioFormat();
    void OnPickPictureSize();
    void OnPlacementArrow(int id);
    void OnScrollPos(intptr_t wParam, intptr_t lParam);
    // Lays the panel out and shows its controls for the tab, mode and page.
    void ShowVideoPanel(int forceControls, int relayout, int updateButtons);
    void SelectPanelPage(int page);
    // The page buttons' faces and the shown page's captions, fields and slider.
    void RefreshPanelPage();
    void LayoutVideoPanelButtons();
    // The controls of the panel for the current tab, mode and page (called by ShowTabPage).
    void ApplyVideoPanelControls();
    // Start-up: the watcher timer, the preview painter, the trim boxes' hooks, the start-up estimate.
    void SetupVideoPanelExtras();
    static void RegisterVideoPanelJobs();
    // The start-up run of the estimate (JOB_SIZE_ESTIMATE_MP4, once).
    void StartStartupEstimate();
    // IDC_FOLDER_OR_EXECUTE: runs the batch in batch mode, else a new card folder group.
    void OnFolderOrExecute();
    // 1000/1001 in batch mode: the selected PC videos into the batch.
    void AddSelectedToBatch(bool askName);
    void UpdatePlacementCaptions();
    void DrawScreenPreview(skin::Canvas& dc, int x, int y, int w, int h);
    // The panel's choices, trim and placement for a conversion (GUI thread).
    convert::EncodePanelSnapshot TakePanelSnapshot(const std::string& source);
    convert::VideoPlacement TakePlacement() const;
    void OnTrimSpinner(int id);
    void SetTrimFromVideo();
    void SetTrimFromDvd();
    void ShowTrimTimes();
    void WriteTrimFields();
    // `finished`: a field whose editing ended (focus left, Enter); it is taken even when incomplete.
    void OnTrimWatchTick(QLineEdit* finished = nullptr);
    void OnEstimateSize();
    // Bodies of JOB_SIZE_ESTIMATE_AVI / _MP4.
    int EstimateSizeJob(CThread& job, bool mp4);
    std::array<std::atomic<int>, 4> m_iPictureAdjust{};
    convert::TrimState m_Trim;  // GUI thread; jobs copy it through TakePanelSnapshot
    QTimer m_trimWatch;
    std::atomic<int64_t> m_llEstimatedSize{0};

    // ---- batch (app/MainDlgBatch.cpp)
    void OnBatchMode();
    // Whether batch mode exists; the stored list mode is applied and written only then.
    bool HasBatchMode() const;
    // Adds one video: `label` is read only for its length; `askName` asks for a PC output.
    void AddToBatch(const std::string& path, int moreToCome, const std::string& label, int askName);
    void FillBatchList();
    int BatchConvertJob(CThread& job);
    bool IsBatchRunning() const { return m_bBatchRunning.load(); }
    convert::BatchList m_BatchList;
    std::atomic<bool> m_bBatchRunning{false};

    // ---- clicks, side buttons, aspect, view modes, PC saves (app/MainDlgClicks.cpp)
    void OnUpLevel();
    void OnAspectWide();
    void OnAspectNormal();
    void OnPcListViewMode();
    void OnCardListViewMode();
    // Switches the display bit of the current tab's list on `side` (1 PC, 2 card), empties it and lays it
    // out again; false when the tab has no such list.
    bool ToggleListViewMode(int side);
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
    CMainDlgServices& Services();
    // Starts JOB_TRANSFER with the selection of the current page; `disable` are the controls it disables.
    bool StartTransfer(int argument, int priority, std::initializer_list<int> disable);
    // WM_JOB_FINISHED and WM_PROGRESS_CHANGED; false for other messages.
    bool OnFeatureMessage(int message, intptr_t wParam);
    void OnJobFinished(uint64_t id);
    void RemovePcRows();
    // DELETE in batch mode: the selected batch rows leave the batch (not while a job runs).
    void RemoveSelectedBatchRows();
    // 1 = go on closing; asks first while an episode download slot is taken (reserved counts).
    int ConfirmExit();
    void ShutDown();
    // Destructor, first phase: stops every job (bounded); a job that outlives the last wait ends the process.
    void StopAllJobs();
    // Destructor: joins the services' jobs (bounded) and frees them unless a job still runs.
    void ReleaseServices();
    std::unique_ptr<CMainDlgServices> m_pServices;

    // ---- tabs and control states (app/MainDlgTabs.cpp)
    int ShowTabPage();              // any thread
    void UpdateButtons() override;  // any thread
    void UpdateOptionButtons();
    void LayoutListPanes();
    void PlaceTabButtons();
    void PlaceViewModeButtons();
    void SelectTabFileList(int refill);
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
    void OnNormalListMode();
    void UpdateQualitySlider(int move);
    void UpdateBitrateSlider(int force);
    void UpdateRipFolderButton();
    void SetupVideoPanelControls();
    void CreateTrimEditFields();
    // The state the page rules decide from, read from the controls and members.
    mainwin::PageState GatherPageState();

    // ---- timer and status line (app/MainDlgTimer.cpp)
    void OnTimer();
    void ShowStatusMessage(const std::string& text, int ticks);  // any thread
    void ShowStatusMessageId(int stringId, int ticks);           // any thread
    void RepaintStatus();                                        // any thread
    void SetStatusText(const std::string& text);                 // any thread
    std::string GetStatusText() const;                           // any thread
    std::string GetStatusMessage() const;                        // any thread; empty once expired
    void UpdateCardStatusText();
    void SaveWindowPlacement();

    // ---- lists (app/MainDlgLists.cpp)
    void SetImageListLayout(int which);
    void SetMusicListLayout(int which);
    void SetVideoListLayout(int which);
    void SetupCdList();
    void SetupDvdList();
    void SetupPodcastLists();
    void SetupBatchList();
    void RefreshCardView();
    // The card changed: the card lists of the other pages lose the old card's rows; the video page lists
    // the card anew when it opens (the other pages do so anyway).
    void ForgetHiddenCardLists();
    void RefreshCurrentTab();
    void OnDeleteKey();
    void ShowAboutBox();
    // IDC_BROWSE: add PC files (media tabs); the CD and DVD choosers belong to those features.
    void OnBrowseButton();
    // Adds chosen files to the current PC list; files the page does not take (type, path too long, no file)
    // are named with their reason in one box. Returns how many were not added.
    int AddChosenFiles(const std::vector<std::string>& paths);
    // One line of the not-added box: the file's name and why; the box itself (nothing when no lines).
    static std::string NotAddedLine(const std::string& path, const std::string& why);
    static void TellNotAdded(const std::vector<std::string>& lines);
    // The sources (column 5) of a file list's rows; after an add, the first row whose source was not among
    // them is brought to the top of the list.
    static std::set<std::string> ListedSources(skin::CVXListView* list);
    static void ShowRowsAddedSince(skin::CVXListView* list, const std::set<std::string>& before);
    void OnHelpButton();
    void OnLButtonDblClk(QPoint p);
    // IListOwner
    void OnListPress(skin::CVXListView* list, Qt::MouseButton button, unsigned mkFlags, QPoint dialogPos) override;
    void OnListDoubleClick(skin::CVXListView* list, unsigned mkFlags) override;
    void OnListXButton(skin::CVXListView* list, Qt::MouseButton button, unsigned mkFlags, QPoint listPos) override;
    void OnListButton(skin::CVXListView* list, int row, int col) override;
    // Opens http/https addresses only; tests replace it. False when it could not open.
    static void SetUrlOpener(std::function<bool(const std::string&)> opener);

    // ---- lists of the media library (app/MainDlgMedia.cpp)
    // Fills the PC-side (media::kSidePc) or card-side (media::kSideCard) list of the current tab from its
    // file list. GUI thread only: it rebuilds widgets; jobs reach it through the UI bridge.
    void FillFileListView(int side) override;
    void AttachMusicNotes(skin::CVXListView* l, bool compact);
    void EnterCardFolderGroup() override;
    void ClearCardSavesList();
    std::unique_ptr<media::IFileListView> m_views[8];
    static std::unique_ptr<media::IFileListView> MakeListRows(skin::CVXListView* list);
    // media::IMediaHost
    int CurrentTab() const override { return m_iCurrentTab; }
    int ListMode() const override { return m_iListMode; }
    bool IsClosing() const override { return m_bClosing != 0; }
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

    // ---- podcasts (app/PodcastsPage*.cpp)
    CPodcastsPage& Podcasts();
    // Opens an http/https address (through the test opener when one is set); false when refused or failed.
    static bool OpenHttpUrl(const std::string& url);
    static bool OpenLocalFile(const std::string& path);

    // ---- page worker and list pictures (app/MainDlgPageWorker.cpp)
    // Start-up, once: the bodies of JOB_PAGE_WORKER and JOB_VIDEO_INFO for main dialogs.
    static void RegisterJobs();
    // Starts JOB_PAGE_WORKER (below normal priority) when its slot is empty.
    void StartPageWorker();
    // Body of JOB_PAGE_WORKER: one pass of the current tab's background work after the other until closing.
    int PageWorkerJob(CThread& job);
    // Body of JOB_VIDEO_INFO: the thumbnail of one video row (the job's payload).
    int VideoThumbnailJob(CThread& job);
    // Page worker: the picture of the first painted row of a picture list without one; 1 when it set one.
    int LoadListThumbnail(skin::CVXListView* list);
    // Page worker: one pass over a video list (pictures, at most one thumbnail job, probes with `probe`).
    // 1 when a picture was loaded or a row probed.
    int RefreshVideoListInfo(skin::CVXListView* list, const platform::Event* stop, bool probe);
    // The record of the video row being probed, under m_VideoInfoLock.
    convert::VideoInfo m_VideoInfo;

    // ---- game saves (app/SavesPage*.cpp own the saves tabs)
    // A server settings key's value, empty when unknown.
    std::string ServerKey(const char* key) const;
    bool HasServer() const;
    // ---- window (app/MainDlg.cpp)
    void OnMinimize();
    void OnMaximizeRestore();
    void OnSizeMessage(int type, int cx, int cy) override;
    void CloseWindow();  // the exit button and the close box
    void AddLayoutRules();
    void ApplyLayout(int width, int height);

    // ---- painting (app/MainDlgPaint.cpp)
    void PaintContent(skin::Canvas& dc);
    void PaintVideoPanelTexts(skin::Canvas& dc);
    void PaintHeaderPictures(skin::Canvas& dc);
    void PaintCardGauge(skin::Canvas& dc, const std::string& text, int noCard);
    void UpdateVideoSelectionText();

    // ---- the page objects (created by the constructor, freed by the destructor once no job runs)
    CSavesPage& SavesPage();

    CCdPage& CdPage();

    CDvdPage& DvdPage();

    CVideoPanel& VideoPanel();

    CBatchPage& BatchPage();

    CMediaPages& MediaPages();

    // ---- controls by id
    QWidget* Item(int id) const;
    skin::CSkinButton* Button(int id) const;
    skin::CSkinScrollBar* ScrollBar(int id) const;
    skin::CVXListView* List(int id) const;
    std::vector<skin::CVXListView*> AllLists() const;

    // ---- Lists
    skin::CVXListView* m_vxlvNewMusicPC = nullptr;
    skin::CVXListView* m_vxlvNewMusicCard = nullptr;
    skin::CVXListView* m_vxlvNewImagesPC = nullptr;
    skin::CVXListView* m_vxlvNewImagesCard = nullptr;
    skin::CVXListView* m_vxlvNewVideos = nullptr;
    skin::CVXListView* m_vxlvNewVideosCard = nullptr;
    skin::CVXListView* m_vxlvPCSaves = nullptr;
    skin::CVXListView* m_vxlvCardSaves = nullptr;
    skin::CVXListView* m_vxlvBatch = nullptr;
    skin::CVXListView* m_vxlvRSSFeeds = nullptr;
    skin::CVXListView* m_vxlvPodcastsCard = nullptr;
    skin::CVXListView* m_vxlvCDRip = nullptr;
    skin::CVXListView* m_vxlvDVDRip = nullptr;
    skin::CVXListView* m_vxlvNewSaves = nullptr;
    // ---- Scroll bars
    skin::CSkinScrollBar* m_VScrollbarNewVideos = nullptr;
    skin::CSkinScrollBar* m_VScrollbarNewVideosCard = nullptr;
    skin::CSkinScrollBar* m_VScrollbarNewSaves = nullptr;
    skin::CSkinScrollBar* m_VScrollbarCardSaves = nullptr;
    skin::CSkinScrollBar* m_VScrollbarPCSaves = nullptr;
    skin::CSkinScrollBar* m_VScrollbarNewMusicPC = nullptr;
    skin::CSkinScrollBar* m_VScrollbarNewMusicCard = nullptr;
    skin::CSkinScrollBar* m_VScrollbarNewImagesPC = nullptr;
    skin::CSkinScrollBar* m_VScrollbarNewImagesCard = nullptr;
    skin::CSkinScrollBar* m_VScrollbarPodcastsCard = nullptr;
    skin::CSkinScrollBar* m_VScrollbarBatch = nullptr;
    skin::CSkinScrollBar* m_VScrollbarVidQuality = nullptr;
    skin::CSkinScrollBar* m_VScrollbarCDRipBitrate = nullptr;
    skin::CSkinScrollBar* m_VScrollbarRSSFeeds = nullptr;
    skin::CSkinScrollBar* m_VScrollbarCDRip = nullptr;
    skin::CSkinScrollBar* m_VScrollbarDVDRip = nullptr;
    // ---- Buttons (m_btn + control id; IDC_ADV_COPY_TO_CARD is m_btnAdvCopyToCard)
    skin::CSkinButton* m_btn1120 = nullptr;
    skin::CSkinButton* m_btn1121 = nullptr;
    skin::CSkinButton* m_btn1119 = nullptr;
    skin::CSkinButton* m_btn1000 = nullptr;
    skin::CSkinButton* m_btn1001 = nullptr;
    skin::CSkinButton* m_btn1003 = nullptr;
    skin::CSkinButton* m_btn1004 = nullptr;
    skin::CSkinButton* m_btn1005 = nullptr;
    skin::CSkinButton* m_btn1008 = nullptr;
    skin::CSkinButton* m_btn1012 = nullptr;
    skin::CSkinButton* m_btn1009 = nullptr;
    skin::CSkinButton* m_btn1010 = nullptr;
    skin::CSkinButton* m_btn1122 = nullptr;
    skin::CSkinButton* m_btn1022 = nullptr;
    skin::CSkinButton* m_btn1025 = nullptr;
    skin::CSkinButton* m_btn1026 = nullptr;
    skin::CSkinButton* m_btn1027 = nullptr;
    skin::CSkinButton* m_btn1028 = nullptr;
    skin::CSkinButton* m_btn1045 = nullptr;
    skin::CSkinButton* m_btn1055 = nullptr;
    skin::CSkinButton* m_btn1046 = nullptr;
    skin::CSkinButton* m_btn1053 = nullptr;
    skin::CSkinButton* m_btn1054 = nullptr;
    skin::CSkinButton* m_btn1011 = nullptr;
    skin::CSkinButton* m_btn1016 = nullptr;
    skin::CSkinButton* m_btn1014 = nullptr;
    skin::CSkinButton* m_btn1021 = nullptr;
    skin::CSkinButton* m_btn1015 = nullptr;
    skin::CSkinButton* m_btn1013 = nullptr;
    skin::CSkinButton* m_btn1017 = nullptr;
    skin::CSkinButton* m_btn1018 = nullptr;
    skin::CSkinButton* m_btn1019 = nullptr;
    skin::CSkinButton* m_btn1020 = nullptr;
    skin::CSkinButton* m_btn1029 = nullptr;
    skin::CSkinButton* m_btn1032 = nullptr;
    skin::CSkinButton* m_btn1033 = nullptr;
    skin::CSkinButton* m_btn1034 = nullptr;
    skin::CSkinButton* m_btn1035 = nullptr;
    skin::CSkinButton* m_btn1002 = nullptr;
    skin::CSkinButton* m_btn1006 = nullptr;
    skin::CSkinButton* m_btn1036 = nullptr;
    skin::CSkinButton* m_btn1037 = nullptr;
    skin::CSkinButton* m_btn1038 = nullptr;
    skin::CSkinButton* m_btn1023 = nullptr;
    skin::CSkinButton* m_btn1207 = nullptr;
    skin::CSkinButton* m_btn1208 = nullptr;
    skin::CSkinButton* m_btn1058 = nullptr;
    skin::CSkinButton* m_btn1059 = nullptr;
    skin::CSkinButton* m_btn1060 = nullptr;
    skin::CSkinButton* m_btn1061 = nullptr;
    skin::CSkinButton* m_btn1062 = nullptr;
    skin::CSkinButton* m_btn1064 = nullptr;
    skin::CSkinButton* m_btn1067 = nullptr;
    skin::CSkinButton* m_btn1219 = nullptr;
    skin::CSkinButton* m_btn1126 = nullptr;
    skin::CSkinButton* m_btn1127 = nullptr;
    skin::CSkinButton* m_btn1128 = nullptr;
    skin::CSkinButton* m_btn1066 = nullptr;
    skin::CSkinButton* m_btn1069 = nullptr;
    skin::CSkinButton* m_btnAdvCopyToCard = nullptr;
    skin::CSkinButton* m_btn1141 = nullptr;
    skin::CSkinButton* m_btn1142 = nullptr;
    skin::CSkinButton* m_btn1143 = nullptr;
    skin::CSkinButton* m_btn1144 = nullptr;
    skin::CSkinButton* m_btn1145 = nullptr;
    skin::CSkinButton* m_btn1146 = nullptr;
    skin::CSkinButton* m_btn1149 = nullptr;
    skin::CSkinButton* m_btn1148 = nullptr;
    skin::CSkinButton* m_btn1150 = nullptr;
    skin::CSkinButton* m_btn1147 = nullptr;
    skin::CSkinButton* m_btn1151 = nullptr;
    skin::CSkinButton* m_btn1152 = nullptr;
    skin::CSkinButton* m_btn1153 = nullptr;
    skin::CSkinButton* m_btn1154 = nullptr;
    skin::CSkinButton* m_btn1188 = nullptr;
    skin::CSkinButton* m_btn1183 = nullptr;
    skin::CSkinButton* m_btn1068 = nullptr;
    skin::CSkinButton* m_btn1070 = nullptr;
    skin::CSkinButton* m_btn1156 = nullptr;
    skin::CSkinButton* m_btn1157 = nullptr;
    skin::CSkinButton* m_btn1158 = nullptr;
    skin::CSkinButton* m_btn1159 = nullptr;
    skin::CSkinButton* m_btn1160 = nullptr;
    skin::CSkinButton* m_btn1161 = nullptr;
    skin::CSkinButton* m_btn1174 = nullptr;
    skin::CSkinButton* m_btn1175 = nullptr;
    skin::CSkinButton* m_btn1162 = nullptr;
    skin::CSkinButton* m_btn1163 = nullptr;
    skin::CSkinButton* m_btn1164 = nullptr;
    skin::CSkinButton* m_btn1165 = nullptr;
    skin::CSkinButton* m_btn1166 = nullptr;
    skin::CSkinButton* m_btn1167 = nullptr;
    skin::CSkinButton* m_btn1176 = nullptr;
    skin::CSkinButton* m_btn1177 = nullptr;
    skin::CSkinButton* m_btn1168 = nullptr;
    skin::CSkinButton* m_btn1169 = nullptr;
    skin::CSkinButton* m_btn1170 = nullptr;
    skin::CSkinButton* m_btn1171 = nullptr;
    skin::CSkinButton* m_btn1172 = nullptr;
    skin::CSkinButton* m_btn1173 = nullptr;
    skin::CSkinButton* m_btn1178 = nullptr;
    skin::CSkinButton* m_btn1179 = nullptr;
    skin::CSkinButton* m_btn1180 = nullptr;
    skin::CSkinButton* m_btn1181 = nullptr;
    skin::CSkinButton* m_btn1182 = nullptr;
    skin::CSkinButton* m_btn1184 = nullptr;
    skin::CSkinButton* m_btn1221 = nullptr;

    // ---- Boxes and trim fields
    skin::CSkinBox m_boxVideoPanel;
    skin::CSkinBox m_boxCdOptions;
    std::array<QLineEdit*, 12> m_pTrimEdit{};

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
    std::recursive_mutex m_ThumbnailLock;
    CFileList* m_pBatchList = nullptr;

    // ---- Job slots
    JobSlot m_BusyJobSlot, m_FileListJobSlot, m_PageWorkerJobSlot, m_VideoInfoJobSlot, m_SizeEstimateJobSlot,
        m_PcSavesJobSlot, m_TrimWatchJobSlot, m_AutoDownloadJobSlot, m_PodcastDirectoryJobSlot, m_PodcastViewJobSlot;
    std::array<JobSlot, 3> m_EpisodeDownloadJobSlots;

    // ---- State of the window
    std::atomic<int> m_iCurrentTab{0};
    std::atomic<int> m_iListMode{0};
    int m_bBatchChosen = 0;
    std::atomic<int> m_bClosing{0};
    std::atomic<int> m_bFileListsChanged{0};
    std::atomic<int> m_iProgressMode{0};
    std::atomic<int> m_bFullRepaint{1};
    int m_bStartupLayoutDone = 1;
    int m_iStartupTicks = 0;
    int m_iLastCardState = -1;
    int m_iHoldOffTicks = 0;
    int m_iAnimationPhase = 0;
    int m_nTimerId = 0;
    std::atomic<int> m_bShowCardSpace{1};
    int m_bUpdateButtonsOnTick = 1;
    std::string m_strCardStatus;
    std::atomic<int> m_iPageRestartRequest{-1};
    int m_iOptionsBusy = 0;
    // Video panel.
    int m_bSizeEstimateShown = 0;
    int m_bAdvancedMode = 0;
    int m_iPanelState = 0;
    int m_iPanelPage = 0;
    std::string m_strEstimateText, m_strVideoSelection, m_strFitText;
    skin::Rect m_rcPanelText{};
    int m_bVideoSelected = 0;
    // Card lists.
    std::string m_strNoItems;
    bool m_bVideoCardStale = false;  // the card video list was emptied by a card change
    int m_iRowAction = 0;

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
    void BuildControls();
    void RouteLeftPress();
    void OnCardListClick(skin::CVXListView* list);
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

    // ---- page objects (one slot each; keep a blank line between slots)
    // saves page
    std::unique_ptr<CSavesPage> m_pSavesPage;

    // CD page
    std::unique_ptr<CCdPage> m_pCd;

    // DVD page
    std::unique_ptr<CDvdPage> m_pDvd;

    // video panel

    // batch

    // podcasts page
    std::unique_ptr<CPodcastsPage> m_pPodcasts;

    // media pages

    std::map<int, QWidget*> m_items;
    QTimer m_timer;
    bool m_bInitialised = false;
    bool m_bConfirmingExit = false;
    bool m_bLayoutReady = false;
    QSize m_laidOutSize;
    int m_iTimerGuard = 0;
    int m_iShowTabPageDepth = 0;
    bool m_bShowTabPageAgain = false;
    std::atomic<int> m_uiRequests{0};
};
