// The window's command table: control id -> handler. Ids that the window routes to nothing stay in the table
// with an empty entry, so pressing one is harmless.
#include "app/MainDlg.h"
#include "app/CdPage.h"
#include "app/SavesPage.h"
#include "media/MediaHost.h"

using namespace mainwin;
using C = CMainDlg;

const std::map<int, CMainDlg::Command>& CMainDlg::CommandTable()
{
    static const std::map<int, Command> table = [] {
        std::map<int, Command> t;
        auto on = [&](int id, void (C::*h)()) { t[id] = Command{h, nullptr}; };
        auto onId = [&](int id, void (C::*h)(int)) { t[id] = Command{nullptr, h}; };
        auto none = [&](int id) { t[id] = Command{}; };
        // A page's handler: a captureless lambda taking (CMainDlg&, int id).
        auto onPage = [&](int id, void (*h)(C&, int)) { t[id] = Command{nullptr, nullptr, h}; };
        (void)onPage;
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
        on(IDC_NORMAL_LIST_MODE, &C::OnNormalListMode);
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
        on(IDC_DELETE_PC_SAVES, &C::OnDeletePcSaves);
        on(IDC_ASPECT_WIDE, &C::OnAspectWide);
        on(IDC_ASPECT_NORMAL, &C::OnAspectNormal);
        on(IDC_PC_VIEW_MODE, &C::OnPcListViewMode);
        on(IDC_CARD_VIEW_MODE, &C::OnCardListViewMode);
        on(IDC_UP_LEVEL, &C::OnUpLevel);
        on(IDC_FOLDER_OR_EXECUTE, &C::OnFolderOrExecute);
        on(media::kCmdRename, &C::OnRenameCardItem);
        on(media::kCmdDelete, &C::OnDeleteCardItem);
        on(media::kCmdNewGroup, &C::OnNewFolderGroup);
        on(media::kCmdOpenGroup, &C::OnOpenCardGroup);
        on(media::kCmdUpLevel, &C::OnMenuUpLevel);
        on(IDC_CLEAR_ALT_CARD_KIND, &C::OnClearAltCardKind);
        on(IDC_SET_ALT_CARD_KIND, &C::OnSetAltCardKind);
        on(IDC_ASPECT_CINEMA, &C::OnAspectCinema);
        // Video panel.
        on(IDC_PANEL_MODE, &C::OnToggleAdvancedPanel);
        on(IDC_PANEL_PAGE0, &C::OnPanelPage0);
        on(IDC_PANEL_PAGE1, &C::OnPanelPage1);
        on(IDC_PANEL_PAGE2, &C::OnPanelPage2);
        on(IDC_PANEL_PAGE3, &C::OnPanelPage3);
        on(IDC_SCREEN_ASPECT, &C::OnScreenAspect);
        on(IDC_FRAME_RATE, &C::OnPickFrameRate);
        on(IDC_AUDIO_FORMAT, &C::OnPickAudioFormat);
        on(IDC_PICTURE_SIZE, &C::OnPickPictureSize);
        for (int id : {IDC_POS_DOWN, IDC_POS_UP, IDC_POS_LEFT, IDC_POS_RIGHT, IDC_POS_CENTRE, IDC_STRETCH_TALLER,
                       IDC_STRETCH_SHORTER, IDC_STRETCH_NARROWER, IDC_STRETCH_WIDER, IDC_STRETCH_RESET, IDC_ZOOM_IN,
                       IDC_ZOOM_OUT, IDC_ZOOM_RESET})
            onId(id, &C::OnPlacementArrow);
        for (int id :
             {IDC_TRIM_START_HOURS_UP, IDC_TRIM_START_HOURS_DOWN, IDC_TRIM_START_MINUTES_UP,
              IDC_TRIM_START_MINUTES_DOWN, IDC_TRIM_START_SECONDS_UP, IDC_TRIM_START_SECONDS_DOWN,
              IDC_TRIM_START_FRAMES_UP, IDC_TRIM_START_FRAMES_DOWN, IDC_TRIM_END_HOURS_UP, IDC_TRIM_END_HOURS_DOWN,
              IDC_TRIM_END_MINUTES_UP, IDC_TRIM_END_MINUTES_DOWN, IDC_TRIM_END_SECONDS_UP, IDC_TRIM_END_SECONDS_DOWN,
              IDC_TRIM_END_FRAMES_UP, IDC_TRIM_END_FRAMES_DOWN})
            onId(id, &C::OnTrimSpinner);
        on(IDC_ESTIMATE_SIZE, &C::OnEstimateSize);
        on(IDC_BATCH_MODE, &C::OnBatchMode);
        on(IDC_RIP_FOLDER, &C::OnRipFolderButton);
        on(IDC_MP3_OPTION, &C::OnMp3OptionToggle);
        on(IDC_VIDEO_TO_CARD, &C::OnVideoToCard);
        on(IDC_VIDEO_CONVERT_ONLY, &C::OnVideoConvertOnly);
        on(IDC_VIDEO_STRAIGHT_COPY, &C::OnVideoStraightCopy);
        // Routed to nothing: the icon, placeholders, the last four trim pairs, the panel's picture and presets,
        // the captioned panel buttons that never show, and fit to size (there is no such search).
        for (int id : {IDC_ICON,
                       IDC_UNUSED_COMMAND2,
                       IDC_SPARE4,
                       IDC_UNUSED_COMMAND1,
                       IDC_UNUSED_COMMAND3,
                       IDC_TRIM_TOTAL_HOURS_UP,
                       IDC_TRIM_TOTAL_HOURS_DOWN,
                       IDC_TRIM_TOTAL_MINUTES_UP,
                       IDC_TRIM_TOTAL_MINUTES_DOWN,
                       IDC_TRIM_TOTAL_SECONDS_UP,
                       IDC_TRIM_TOTAL_SECONDS_DOWN,
                       IDC_TRIM_TOTAL_FRAMES_UP,
                       IDC_TRIM_TOTAL_FRAMES_DOWN,
                       IDC_SCREEN_PREVIEW,
                       IDC_PRESET_LOAD,
                       IDC_PRESET_SAVE,
                       IDC_PRESET_DELETE,
                       IDC_FIT_TO_SIZE,
                       IDC_ADV_COPY_TO_CARD,
                       IDC_ADV_CONVERT_ONLY})
            none(id);
        return t;
    }();
    return table;
}

void CMainDlg::OnCommand(int ctrlId)
{
    const auto& table = CommandTable();
    auto it = table.find(ctrlId);
    if (it == table.end())
        return;
    if (it->second.handler)
        (this->*(it->second.handler))();
    else if (it->second.idHandler)
        (this->*(it->second.idHandler))(ctrlId);
    else if (it->second.pageHandler)
        it->second.pageHandler(*this, ctrlId);
}

void CMainDlg::OnUploadOrReread()
{
    // The CD page reads the disc again; elsewhere the selected PC saves are uploaded.
    if (m_iCurrentTab == mainwin::kTabCd)
        CdPage().ReadAudioCd();
    else
        SavesPage().OnUploadSaves();
}

void CMainDlg::OnExit() { CloseWindow(); }
