// The window's command table: control id -> handler. Ids that the window routes to nothing stay in the table
// with an empty entry, so pressing one is harmless.
#include "app/MainDlg.h"

using C = CMainDlg;

const std::map<int, CMainDlg::Command>& CMainDlg::CommandTable()
{
    static const std::map<int, Command> table = [] {
        std::map<int, Command> t;
        auto on = [&](int id, void (C::*h)()) { t[id] = Command{h, nullptr}; };
        auto onId = [&](int id, void (C::*h)(int)) { t[id] = Command{nullptr, h}; };
        auto none = [&](int id) { t[id] = Command{}; };
        // Window and tabs.
        on(1003, &C::OnExit);
        on(1005, &C::OnMinimize);
        on(1004, &C::OnMaximizeRestore);
        on(1008, &C::OnHelpButton);
        on(1009, &C::OnBrowseButton);
        on(1017, &C::OnTabVideo);
        on(1018, &C::OnTabMusic);
        on(1019, &C::OnTabImages);
        on(1020, &C::OnTabHidden);
        on(1029, &C::OnTabOnlineSaves);
        on(1032, &C::OnTabCardSaves);
        on(1033, &C::OnTabPcSaves);
        on(1184, &C::OnPodcastsTab);
        on(1207, &C::OnCdTab);
        on(1208, &C::OnDvdTab);
        on(1010, &C::OnOptions);
        // Actions.
        on(1001, &C::OnCopyToCard);
        on(1023, &C::OnNormalListMode);
        on(1014, &C::OnDeleteFromCard);
        on(1015, &C::OnCancelButton);
        on(1011, &C::OnSelectAllPcButton);
        on(1013, &C::OnRemoveButton);
        on(1000, &C::OnActionButton);
        on(1016, &C::OnSelectAllCardButton);
        on(1122, &C::OnQualityLevel0);
        on(1022, &C::OnQualityLevel1);
        on(1025, &C::OnQualityLevel2);
        on(1026, &C::OnQualityLevel3);
        on(1027, &C::OnQualityLevel4);
        on(1028, &C::OnQualityLevel5);
        on(1034, &C::OnDownloadToPcToggle);
        on(1035, &C::OnDownloadToCardToggle);
        on(1002, &C::OnButton1002);
        on(1038, &C::OnSection3);
        on(1037, &C::OnSection2);
        on(1036, &C::OnSection1);
        on(1006, &C::OnDeletePcSaves);
        on(1045, &C::OnAspectWide);
        on(1046, &C::OnAspectNormal);
        on(1121, &C::OnPcListViewMode);
        on(1119, &C::OnCardListViewMode);
        on(1120, &C::OnUpLevel);
        on(1021, &C::OnFolderGroupOrBatchStart);
        on(32776, &C::OnMenuRename);
        on(32777, &C::OnMenuDelete);
        on(32778, &C::OnMenuNewGroup);
        on(32779, &C::OnMenuOpenGroup);
        on(32781, &C::OnMenuUpLevel);
        on(1053, &C::OnOption1053);
        on(1054, &C::OnOption1054);
        on(1055, &C::OnOption1055);
        // Video panel.
        on(1058, &C::OnVideoPanelButton);
        on(1059, &C::OnPanelPage0);
        on(1060, &C::OnPanelPage1);
        on(1061, &C::OnPanelPage2);
        on(1062, &C::OnPanelPage3);
        on(1064, &C::OnPanelPageFrame);
        on(1066, &C::OnFrameRateChooser);
        on(1069, &C::OnAudioChooser);
        on(1219, &C::OnPictureSizeChooser);
        for (int id : {1145, 1144, 1142, 1143, 1146, 1149, 1150, 1147, 1148, 1151, 1152, 1153, 1154})
            onId(id, &C::OnPictureAdjust);
        for (int id : {1156, 1157, 1158, 1159, 1160, 1161, 1174, 1175, 1162, 1163, 1164, 1165, 1166, 1167, 1176, 1177})
            onId(id, &C::OnTrimSpinner);
        on(1070, &C::OnEstimateSize);
        on(1221, &C::OnBatchMode);
        on(1183, &C::OnRipFolderButton);
        on(1188, &C::OnMp3OptionToggle);
        on(1126, &C::OnVideoToCard);
        on(1127, &C::OnVideoConvertOnly);
        on(1128, &C::OnVideoStraightCopy);
        // Routed to nothing: the icon, placeholders, the last four trim pairs, the panel's picture and presets,
        // the captioned panel buttons that never show, and fit to size (there is no such search).
        for (int id : {1088, 1030, 1131, 1024, 1215, 1168, 1169, 1170, 1171, 1172, 1173, 1178, 1179, 1067, 1180, 1181,
                       1182, 1068, 1140, 1141})
            none(id);
        return t;
    }();
    return table;
}

void CMainDlg::onCommand(int ctrlId)
{
    const auto& table = CommandTable();
    auto it = table.find(ctrlId);
    if (it == table.end())
        return;
    if (it->second.handler)
        (this->*(it->second.handler))();
    else if (it->second.idHandler)
        (this->*(it->second.idHandler))(ctrlId);
}

void CMainDlg::OnButton1002()
{
    // The CD page reads the disc again; elsewhere the selected PC saves are uploaded.
    if (m_iCurrentTab == mainwin::kTabCd)
        ReadAudioCd();
    else
        OnUploadSaves();
}

void CMainDlg::OnExit() { CloseWindow(); }
