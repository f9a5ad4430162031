// The window's command table: control id -> handler. Ids that the window routes to nothing stay in the table
// with an empty entry, so pressing one is harmless.
#include "app/MainDlg.h"
#include "app/pages/MediaPages.h"
#include "app/pages/BatchPage.h"
#include "app/pages/VideoPanel.h"
#include "app/pages/CdPage.h"
#include "app/pages/SavesPage.h"
#include "media/MediaHost.h"

using namespace mainwin;
using C = CMainDlg;

// Maps each control id to one of three kinds of handler and runs it when the control is pressed.
// CommandTable builds the map on its first call and hands out the same constant map afterwards;
// OnCommand looks the id up and calls whichever pointer of the entry is set. Window methods are
// stored as member pointers, page methods as small functions that fetch their page from the window
// at the time of the press. Two handlers at the end cover a button shared between tabs and the
// exit button.
const std::map<int, CMainDlg::Command>& CMainDlg::CommandTable()
{
    // A function-local static is initialised once, even if several threads make the first call
    // together. The reference returned below therefore stays valid, and the map needs no lock
    // because nothing changes it later.
    static const std::map<int, Command> table = [] {
        std::map<int, Command> t;
        // Each helper assigns through t[id], so registering an id twice keeps only the later
        // entry.
        auto on = [&](int id, void (C::*h)()) { t[id] = Command{h, nullptr}; };
        auto onId = [&](int id, void (C::*h)(int)) { t[id] = Command{nullptr, h}; };
        // An empty Command holds three null pointers; OnCommand finds the entry, passes all three
        // tests and does nothing.
        auto none = [&](int id) { t[id] = Command{}; };
        // A page's handler: a captureless lambda taking (CMainDlg&, int id).
        auto onPage = [&](int id, void (*h)(C&, int)) { t[id] = Command{nullptr, nullptr, h}; };
        (void)onPage;
        (void)onId;
        // Window and tabs.
        on(IDC_EXIT, &C::OnExit);
        on(IDC_MINIMIZE, &C::OnMinimize);
        on(IDC_MAXIMIZE, &C::OnMaximizeRestore);
        on(IDC_HELP_BUTTON, &C::OnHelpButton);
        on(IDC_BROWSE, &C::OnBrowseButton);
        on(IDC_TAB_VIDEO, &C::OnTabVideo);
        on(IDC_TAB_MUSIC, &C::OnTabMusic);
        on(IDC_TAB_IMAGES, &C::OnTabImages);
        on(IDC_TAB_HIDDEN, &C::OnTabHidden);
        on(IDC_TAB_ONLINE_SAVES, &C::OnTabOnlineSaves);
        on(IDC_TAB_CARD_SAVES, &C::OnTabCardSaves);
        on(IDC_TAB_PC_SAVES, &C::OnTabPcSaves);
        on(IDC_TAB_PODCASTS, &C::OnPodcastsTab);
        on(IDC_TAB_CD, &C::OnCdTab);
        on(IDC_TAB_DVD, &C::OnDvdTab);
        on(IDC_OPTIONS, &C::OnOptions);
        // Actions.
        on(IDC_COPY_TO_CARD, &C::OnCopyToCard);
        // The lambda must not capture anything, since only then does it convert to the plain
        // function pointer that the entry stores. The window arrives as an argument instead.
        onPage(IDC_NORMAL_LIST_MODE, [](C& d, int) { d.BatchPage().OnNormalListMode(); });
        on(IDC_DELETE_FROM_CARD, &C::OnDeleteFromCard);
        on(IDC_CANCEL_JOB, &C::OnCancelButton);
        on(IDC_SELECT_ALL_PC, &C::OnSelectAllPcButton);
        on(IDC_REMOVE, &C::OnRemoveButton);
        on(IDC_ACTION, &C::OnActionButton);
        on(IDC_SELECT_ALL_CARD, &C::OnSelectAllCardButton);
        on(IDC_QUALITY_LEVEL0, &C::OnQualityLevel0);
        on(IDC_QUALITY_LEVEL1, &C::OnQualityLevel1);
        on(IDC_QUALITY_LEVEL2, &C::OnQualityLevel2);
        on(IDC_QUALITY_LEVEL3, &C::OnQualityLevel3);
        on(IDC_QUALITY_LEVEL4, &C::OnQualityLevel4);
        on(IDC_QUALITY_LEVEL5, &C::OnQualityLevel5);
        on(IDC_DOWNLOAD_TO_PC, &C::OnDownloadToPcToggle);
        on(IDC_DOWNLOAD_TO_CARD, &C::OnDownloadToCardToggle);
        on(IDC_UPLOAD_OR_REREAD, &C::OnUploadOrReread);
        onPage(IDC_SECTION3, [](C& d, int) { d.SavesPage().OnSection3(); });
        onPage(IDC_SECTION2, [](C& d, int) { d.SavesPage().OnSection2(); });
        onPage(IDC_SECTION1, [](C& d, int) { d.SavesPage().OnSection1(); });
        // The handler depends on the current tab: on the CD tab OnDeletePcSaves starts a rip to
        // the PC and deletes nothing.
        on(IDC_DELETE_PC_SAVES, &C::OnDeletePcSaves);
        on(IDC_ASPECT_WIDE, &C::OnAspectWide);
        on(IDC_ASPECT_NORMAL, &C::OnAspectNormal);
        onPage(IDC_PC_VIEW_MODE, [](C& d, int) { d.MediaPages().OnPcListViewMode(); });
        onPage(IDC_CARD_VIEW_MODE, [](C& d, int) { d.MediaPages().OnCardListViewMode(); });
        onPage(IDC_UP_LEVEL, [](C& d, int) { d.MediaPages().OnUpLevel(); });
        onPage(IDC_FOLDER_OR_EXECUTE, [](C& d, int) { d.BatchPage().OnFolderOrExecute(); });
        onPage(media::kCmdRename, [](C& d, int) { d.MediaPages().OnRenameCardItem(); });
        onPage(media::kCmdDelete, [](C& d, int) { d.MediaPages().OnDeleteCardItem(); });
        onPage(media::kCmdNewGroup, [](C& d, int) { d.MediaPages().OnNewFolderGroup(); });
        onPage(media::kCmdOpenGroup, [](C& d, int) { d.MediaPages().OnOpenCardGroup(); });
        // The same action as IDC_UP_LEVEL under a second id, so a change to one route usually
        // belongs in both.
        onPage(media::kCmdUpLevel, [](C& d, int) { d.MediaPages().OnUpLevel(); });
        on(IDC_CLEAR_ALT_CARD_KIND, &C::OnClearAltCardKind);
        on(IDC_SET_ALT_CARD_KIND, &C::OnSetAltCardKind);
        onPage(IDC_ASPECT_CINEMA, [](C& d, int) { d.VideoPanel().OnAspectCinema(); });
        // Video panel.
        onPage(IDC_PANEL_MODE, [](C& d, int) { d.VideoPanel().OnToggleAdvancedPanel(); });
        onPage(IDC_PANEL_PAGE0, [](C& d, int) { d.VideoPanel().OnPanelPage0(); });
        onPage(IDC_PANEL_PAGE1, [](C& d, int) { d.VideoPanel().OnPanelPage1(); });
        onPage(IDC_PANEL_PAGE2, [](C& d, int) { d.VideoPanel().OnPanelPage2(); });
        onPage(IDC_PANEL_PAGE3, [](C& d, int) { d.VideoPanel().OnPanelPage3(); });
        onPage(IDC_SCREEN_ASPECT, [](C& d, int) { d.VideoPanel().OnScreenAspect(); });
        onPage(IDC_FRAME_RATE, [](C& d, int) { d.VideoPanel().OnPickFrameRate(); });
        onPage(IDC_AUDIO_FORMAT, [](C& d, int) { d.VideoPanel().OnPickAudioFormat(); });
        onPage(IDC_PICTURE_SIZE, [](C& d, int) { d.VideoPanel().OnPickPictureSize(); });
        // The lambda's own `id` parameter hides the loop variable and receives the id that
        // OnCommand was called with. Steps and resets share one handler, which tells them apart by
        // that id.
        for (int id : kPlacementSteps)
            onPage(id, [](C& d, int id) { d.VideoPanel().OnPlacementArrow(id); });
        for (int id : kPlacementResets)
            onPage(id, [](C& d, int id) { d.VideoPanel().OnPlacementArrow(id); });
        for (int id : kTrimSpinners)
            onPage(id, [](C& d, int id) { d.VideoPanel().OnTrimSpinner(id); });
        onPage(IDC_ESTIMATE_SIZE, [](C& d, int) { d.VideoPanel().OnEstimateSize(); });
        onPage(IDC_BATCH_MODE, [](C& d, int) { d.BatchPage().OnBatchMode(); });
        on(IDC_RIP_FOLDER, &C::OnRipFolderButton);
        on(IDC_MP3_OPTION, &C::OnMp3OptionToggle);
        on(IDC_VIDEO_TO_CARD, &C::OnVideoToCard);
        on(IDC_VIDEO_CONVERT_ONLY, &C::OnVideoConvertOnly);
        on(IDC_VIDEO_STRAIGHT_COPY, &C::OnVideoStraightCopy);
        // This runs last, so an id listed in kUnroutedCommands ends up empty even if a handler was
        // registered for it above.
        for (int id : kUnroutedCommands)
            none(id);
        return t;
    }();
    return table;
}

// An id that is not in the table is ignored without a message. The command runs inside this call,
// so it has finished when OnCommand returns.
void CMainDlg::OnCommand(int ctrlId)
{
    const auto& table = CommandTable();
    auto it = table.find(ctrlId);
    if (it == table.end())
        return;
    // At most one pointer is called, and the order of the tests decides which if an entry ever had
    // several. Only the second and third kinds receive the control id.
    if (it->second.handler)
        (this->*(it->second.handler))();
    else if (it->second.idHandler)
        (this->*(it->second.idHandler))(ctrlId);
    else if (it->second.pageHandler)
        it->second.pageHandler(*this, ctrlId);
}

// One control id serves two tabs, so the choice is made from m_iCurrentTab at the moment of the
// press, not when the table is built.
void CMainDlg::OnUploadOrReread()
{
    // The CD page reads the disc again; elsewhere the selected PC saves are uploaded.
    if (m_iCurrentTab == mainwin::kTabCd)
        CdPage().ReadAudioCd();
    else
        SavesPage().OnUploadSaves();
}

void CMainDlg::OnExit() { CloseWindow(); }
