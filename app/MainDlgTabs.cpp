// Tabs and control states: the tab handlers, ShowTabPage, UpdateButtons, the list panes and the sliders.
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QThread>

#include "app/MainDlg.h"
#include "app/CdPage.h"
#include "app/DvdPage.h"
#include "app/PodcastsPage.h"
#include "app/SavesPage.h"
#include "core/Settings.h"
#include "media/MediaLibrary.h"
#include "media/RemovableMemory.h"
#include "res/strings/StringTable.h"
#include "skin/DialogUnits.h"
#include "skin/SkinButton.h"
#include "skin/SkinScrollBar.h"
#include "skin/TextCodec.h"

using namespace mainwin;

namespace {

// Controls that only the video settings panel shows.
constexpr int kPanelControls[] = {IDC_PANEL_PAGE0,
                                  IDC_PANEL_PAGE1,
                                  IDC_PANEL_PAGE2,
                                  IDC_PANEL_PAGE3,
                                  IDC_SCREEN_ASPECT,
                                  IDC_FRAME_RATE,
                                  IDC_SCREEN_PREVIEW,
                                  IDC_AUDIO_FORMAT,
                                  IDC_ESTIMATE_SIZE,
                                  IDC_FIT_TO_SIZE,
                                  IDC_PICTURE_SIZE,
                                  IDC_SLIDER_VIDEO_QUALITY,
                                  IDC_ADV_COPY_TO_CARD,
                                  IDC_ADV_CONVERT_ONLY,
                                  IDC_PRESET_LOAD,
                                  IDC_PRESET_SAVE,
                                  IDC_PRESET_DELETE,
                                  IDC_POS_LEFT,
                                  IDC_POS_RIGHT,
                                  IDC_POS_UP,
                                  IDC_POS_DOWN,
                                  IDC_POS_CENTRE,
                                  IDC_STRETCH_NARROWER,
                                  IDC_STRETCH_WIDER,
                                  IDC_STRETCH_TALLER,
                                  IDC_STRETCH_SHORTER,
                                  IDC_STRETCH_RESET,
                                  IDC_ZOOM_IN,
                                  IDC_ZOOM_OUT,
                                  IDC_ZOOM_RESET,
                                  IDC_TRIM_START_HOURS_UP,
                                  IDC_TRIM_START_HOURS_DOWN,
                                  IDC_TRIM_START_MINUTES_UP,
                                  IDC_TRIM_START_MINUTES_DOWN,
                                  IDC_TRIM_START_SECONDS_UP,
                                  IDC_TRIM_START_SECONDS_DOWN,
                                  IDC_TRIM_END_HOURS_UP,
                                  IDC_TRIM_END_HOURS_DOWN,
                                  IDC_TRIM_END_MINUTES_UP,
                                  IDC_TRIM_END_MINUTES_DOWN,
                                  IDC_TRIM_END_SECONDS_UP,
                                  IDC_TRIM_END_SECONDS_DOWN,
                                  IDC_TRIM_TOTAL_HOURS_UP,
                                  IDC_TRIM_TOTAL_HOURS_DOWN,
                                  IDC_TRIM_TOTAL_MINUTES_UP,
                                  IDC_TRIM_TOTAL_MINUTES_DOWN,
                                  IDC_TRIM_TOTAL_SECONDS_UP,
                                  IDC_TRIM_TOTAL_SECONDS_DOWN,
                                  IDC_TRIM_START_FRAMES_UP,
                                  IDC_TRIM_START_FRAMES_DOWN,
                                  IDC_TRIM_END_FRAMES_UP,
                                  IDC_TRIM_END_FRAMES_DOWN,
                                  IDC_TRIM_TOTAL_FRAMES_UP,
                                  IDC_TRIM_TOTAL_FRAMES_DOWN};

ListState StateOf(skin::CVXListView* l)
{
    if (!l)
        return {};
    return {l->GetItemCount(), l->GetSelectedCount() > 0};
}

}  // namespace

PageState CMainDlg::GatherPageState()
{
    PageState s;
    s.tab = m_iCurrentTab;
    s.busy = m_BusyJobSlot.IsTaken();
    s.cardReady = m_RemovableMemory.IsReady() != 0;
    s.listMode = m_iListMode;
    s.advanced = m_bAdvancedMode != 0;
    s.browseLevel = SavesPage().BrowseLevel();
    s.onlineSection = SavesPage().OnlineSection();
    s.markedRow = SavesPage().MarkedRow();
    s.toPcPressed = m_btn1034->GetForcedState() == 3;
    s.toSdPressed = m_btn1035->GetForcedState() == 3;
    s.pcVideos = StateOf(m_vxlvNewVideos);
    s.cardVideos = StateOf(m_vxlvNewVideosCard);
    s.batch = StateOf(m_vxlvBatch);
    if (s.tab == kTabMusic) {
        s.pcList = StateOf(m_vxlvNewMusicPC);
        s.cardList = StateOf(m_vxlvNewMusicCard);
        s.openGroup = m_pMedia->OpenGroup(kTabMusic);
    } else if (s.tab == kTabImages) {
        s.pcList = StateOf(m_vxlvNewImagesPC);
        s.cardList = StateOf(m_vxlvNewImagesCard);
        s.openGroup = m_pMedia->OpenGroup(kTabImages);
    }
    s.onlineSaves = StateOf(m_vxlvNewSaves);
    s.cardSaves = StateOf(m_vxlvCardSaves);
    s.pcSaves = StateOf(m_vxlvPCSaves);
    s.podcastCard = StateOf(m_vxlvPodcastsCard);
    s.cdTracks = StateOf(m_vxlvCDRip);
    s.dvdTitles = StateOf(m_vxlvDVDRip);
    // Selected PC videos: probed information is in columns 7 (duration), 8 (video) and 10 (present).
    if (s.tab == kTabVideo && s.pcVideos.selected) {
        auto lock = m_vxlvNewVideos->Lock();
        const int n = m_vxlvNewVideos->GetItemCount();
        for (int row = 0; row < n; ++row) {
            if (!m_vxlvNewVideos->IsItemSelected(row))
                continue;
            SelectedVideo v;
            v.hasInfo = m_vxlvNewVideos->GetSubItemValue(row, 10) == 1;
            if (v.hasInfo) {
                const std::string video = m_vxlvNewVideos->GetSubItemText(row, 8).value_or("");
                v.codec = video.substr(0, video.find(','));
                const std::string dur = m_vxlvNewVideos->GetSubItemText(row, 7).value_or("");
                int h = 0, m = 0, sec = 0;
                if (std::sscanf(dur.c_str(), "%d:%d:%d", &h, &m, &sec) == 3)
                    v.durationSeconds = h * 3600 + m * 60 + sec;
            }
            s.selectedVideos.push_back(v);
        }
    }
    s.checkedCdTracks = CdPage().CountCheckedRows();
    s.checkedDvdTitles = static_cast<int>(DvdPage().CheckedDvdTitles().size());
    s.cardFileCount = 0;
    s.podcastSubPage = g_Settings.Get(settings::kPodcastPage);
    s.selectedFeed = Podcasts().SelectedFeed();
    s.podcastView = Podcasts().View();
    s.cdDriveCount = CdPage().DriveCount();
    return s;
}

void CMainDlg::ApplyDecisions(const Decisions& d)
{
    for (const auto& [id, c] : d.controls) {
        if (id == kCdOptionsBox) {
            if (c.show != Tri::Keep)
                m_boxCdOptions.SetVisible(c.show == Tri::On);
            continue;
        }
        QWidget* w = nullptr;
        if (id >= kTrimFieldFirst && id <= kTrimFieldLast) {
            for (QLineEdit* e : m_pTrimEdit)
                if (e && skin::CtrlId(e) == id)
                    w = e;
        } else
            w = Item(id);
        if (!w)
            continue;
        if (auto* b = qobject_cast<skin::CSkinButton*>(w)) {
            if (c.faces[0])
                b->SetBitmaps(c.faces[0], c.faces[1], c.faces[2], c.faces[3], 0, true);
            if (c.caption)
                b->LoadCaption(skin::StringId(c.caption));
        }
        if (c.enable != Tri::Keep)
            w->setEnabled(c.enable == Tri::On);
        if (c.show != Tri::Keep)
            w->setVisible(c.show == Tri::On);
    }
}

int CMainDlg::ShowTabPage()
{
    if (m_bClosing)
        return 0;
    if (!OnGuiThread()) {
        PostUiRequest(2);
        return 0;
    }
    if (m_iShowTabPageDepth > 0) {
        // A nested call (from a nested event loop): the outer call runs once more at its end.
        m_bShowTabPageAgain = true;
        return 0;
    }
    ++m_iShowTabPageDepth;
    do {
        m_bShowTabPageAgain = false;
        const int tab = m_iCurrentTab;
        for (int b : kTabButtons)
            if (auto* btn = Button(b))
                btn->SetForcedState(0);
        if (auto* btn = Button(TabButtonOf(tab)))
            btn->SetForcedState(3);
        if (tab == kTabHidden || tab == kTabOnline) {
            m_btn1020->SetForcedState(3);
            m_btn1029->SetForcedState(3);
        }
        const bool pastStartup = !IsStartup();
        if (pastStartup)
            setUpdatesEnabled(false);
        // The video panel: its controls for the tab, mode and page.
        if (!m_bAdvancedMode || (tab != kTabVideo && tab != kTabDvd)) {
            for (int id : kPanelControls)
                if (auto* w = Item(id))
                    w->hide();
            for (auto* e : m_pTrimEdit)
                if (e)
                    e->hide();
        }
        ApplyVideoPanelControls();
        UpdateOptionButtons();
        const PageState s = GatherPageState();
        const Decisions d = DecideTabPage(s);
        m_bShowCardSpace = d.showCardSpace ? 1 : 0;
        if (d.listModeSet)
            m_iListMode = *d.listModeSet;
        if (d.emptyTextCd)
            m_vxlvCDRip->SetEmptyText(*d.emptyTextCd ? res::LoadString(*d.emptyTextCd) : std::string(), 0);
        if (d.updateBitrateSlider)
            UpdateBitrateSlider(1);
        ApplyDecisions(d);
        // Each list's bar shows with its list.
        const std::pair<skin::CVXListView*, skin::CSkinScrollBar*> bars[] = {
            {m_vxlvNewVideos, m_VScrollbarNewVideos},
            {m_vxlvNewVideosCard, m_VScrollbarNewVideosCard},
            {m_vxlvNewSaves, m_VScrollbarNewSaves},
            {m_vxlvCardSaves, m_VScrollbarCardSaves},
            {m_vxlvPCSaves, m_VScrollbarPCSaves},
            {m_vxlvNewMusicPC, m_VScrollbarNewMusicPC},
            {m_vxlvNewMusicCard, m_VScrollbarNewMusicCard},
            {m_vxlvNewImagesPC, m_VScrollbarNewImagesPC},
            {m_vxlvNewImagesCard, m_VScrollbarNewImagesCard},
            {m_vxlvPodcastsCard, m_VScrollbarPodcastsCard},
            {m_vxlvBatch, m_VScrollbarBatch},
            {m_vxlvRSSFeeds, m_VScrollbarRSSFeeds},
            {m_vxlvCDRip, m_VScrollbarCDRip},
            {m_vxlvDVDRip, m_VScrollbarDVDRip},
        };
        for (const auto& [list, bar] : bars)
            bar->setVisible(list->isVisibleTo(this));
        LayoutListPanes();
        LayoutVideoPanelButtons();
        UpdateButtons();
        if (pastStartup)
            setUpdatesEnabled(true);
    } while (m_bShowTabPageAgain && !m_bClosing);
    --m_iShowTabPageDepth;
    update();
    return 0;
}

void CMainDlg::UpdateButtons()
{
    if (m_bClosing)
        return;
    if (!OnGuiThread()) {
        PostUiRequest(1);
        return;
    }
    const Decisions d = DecideButtons(GatherPageState());
    if (m_iCurrentTab == kTabCd)
        m_vxlvCDRip->SetColumnDimmed(6, d.cdColumn6Dimmed);
    ApplyDecisions(d);
    // The trim follows the selected video or the checked titles.
    if (m_iCurrentTab == kTabVideo)
        SetTrimFromVideo();
    else if (m_iCurrentTab == kTabDvd)
        SetTrimFromDvd();
    if (m_iCurrentTab == kTabVideo || m_iCurrentTab == kTabDvd)
        UpdateVideoSelectionText();
    // FOLDERS follows what the podcast folders hold.
    if (m_iCurrentTab == kTabPodcasts)
        Podcasts().UpdatePodcastFolderButton();
}

void CMainDlg::UpdateOptionButtons()
{
    const int tab = m_iCurrentTab;
    const int flags = g_Settings.Get(settings::kVideoFlags);
    auto press = [&](int id, bool on) {
        if (auto* b = Button(id))
            b->SetForcedState(on ? 3 : 0);
    };
    if (tab == kTabVideo || tab == kTabDvd) {
        if (m_bAdvancedMode)
            return;
        static constexpr int kLevels[6] = {IDC_QUALITY_LEVEL0, IDC_QUALITY_LEVEL1, IDC_QUALITY_LEVEL2,
                                           IDC_QUALITY_LEVEL3, IDC_QUALITY_LEVEL4, IDC_QUALITY_LEVEL5};
        for (int id : kLevels)
            press(id, false);
        const int level = flags & 0xF;
        if (level >= 0 && level <= 5)
            press(kLevels[level], true);
        if (flags & 0x10) {
            press(IDC_ASPECT_WIDE, true);
            press(IDC_ASPECT_CINEMA, false);
            press(IDC_ASPECT_NORMAL, false);
        } else {
            press(IDC_ASPECT_WIDE, false);
            press(IDC_ASPECT_CINEMA, (flags & 0x20) != 0);
            press(IDC_ASPECT_NORMAL, (flags & 0x20) == 0);
        }
        press(IDC_SET_ALT_CARD_KIND, (flags & 0x200) != 0);
        press(IDC_CLEAR_ALT_CARD_KIND, (flags & 0x200) == 0);
    } else if (tab == kTabImages) {
        const int mode = g_Settings.Get(settings::kImageCopyMode);
        static constexpr int kModes[4] = {IDC_QUALITY_LEVEL1, IDC_QUALITY_LEVEL2, IDC_QUALITY_LEVEL3,
                                          IDC_QUALITY_LEVEL4};
        if (mode >= 0 && mode <= 3)
            for (int i = 0; i < 4; ++i)
                press(kModes[i], i == mode);
    }
}

void CMainDlg::LayoutListPanes()
{
    PaneInputs in;
    in.width = GetDialogWidth();
    in.height = GetDialogHeight();
    in.page = m_iCurrentTab;
    in.advanced = m_bAdvancedMode != 0;
    in.copyW = m_btn1001->FaceWidth();
    in.copyH = m_btn1001->FaceHeight();
    in.toggleW = m_btn1122->FaceWidth();
    in.toggleH = m_btn1122->FaceHeight();
    in.sliderW = 200;
    const PaneLayout l = mainwin::LayoutListPanes(in);
    for (const auto& [id, r] : l.places)
        if (QWidget* w = Item(id))
            w->setGeometry(r.x, r.y, r.w, r.h);
    // The video page's conversion buttons sit above the panel's reference point.
    const int x1 = in.width / 2 - 153, y1 = in.height - in.height / 2 - 47;
    m_btn1126->move(x1 + 102, y1 - 114);
    m_btn1127->move(x1 + 102, y1 - 88);
    m_btn1128->move(x1 + 102, y1 - 62);
    m_rcPanelText = {x1 + 26, y1 - 14, x1 + 268, y1 + 50};
    m_rcListPanes = {l.listPanes.x, l.listPanes.y, l.listPanes.x + l.listPanes.w, l.listPanes.y + l.listPanes.h};
    m_rcStatus = {l.status.x, l.status.y, l.status.x + l.status.w, l.status.y + l.status.h};
    if (l.cdBox) {
        m_rcCdOptions = {l.cdBox->x, l.cdBox->y, l.cdBox->x + l.cdBox->w, l.cdBox->y + l.cdBox->h};
        m_boxCdOptions.SetBoxRect(m_rcCdOptions.left, m_rcCdOptions.top, m_rcCdOptions.right, m_rcCdOptions.bottom);
    }
}

void CMainDlg::PlaceTabButtons()
{
    for (const PlacedRect& r : TabButtonPlaces())
        if (QWidget* w = Item(r.id))
            w->setGeometry(r.x, r.y, r.w, r.h);
}

void CMainDlg::PlaceViewModeButtons()
{
    const QRect card = m_vxlvNewVideosCard->geometry();
    m_btn1023->move(card.left() + 7, card.top() - 34);
    m_btn1221->move(card.left() + 103, card.top() - 34);
}

void CMainDlg::SelectTabFileList(int refill)
{
    {
        m_pMedia->SelectTabList(m_iCurrentTab);
    }
    m_bUpdateButtonsOnTick = 0;
    if (refill == 1)
        FillFileListView(media::kSidePc);
}

// ---- tab handlers ---------------------------------------------------------------------------------------

namespace {
bool Refuses(CMainDlg& d, int tab) { return d.m_iCurrentTab == tab || d.m_BusyJobSlot.IsTaken(); }
}  // namespace

void CMainDlg::OnTabVideo()
{
    if (Refuses(*this, kTabVideo))
        return;
    m_iCurrentTab = kTabVideo;
    ShowTabPage();
    m_btn1023->SetBitmaps(630, 631, 626, 0, 0, true);
    if (m_bBatchChosen == 1)
        OnCommand(IDC_BATCH_MODE);
    SelectTabFileList(1);
    if (m_bVideoCardStale)
        RefreshCardView();
    SaveWindowPlacement();
    m_btn1017->setFocus();
    if (m_bAdvancedMode)
        UpdateVideoSelectionText();
    UpdateButtons();
    StartPageWorker();
    update();
}

void CMainDlg::OnTabMusic()
{
    if (Refuses(*this, kTabMusic))
        return;
    m_iCurrentTab = kTabMusic;
    ShowTabPage();
    m_btn1023->SetBitmaps(672, 672, 672, 0, 0, true);
    SelectTabFileList(1);
    RefreshCardView();
    SaveWindowPlacement();
    m_btn1018->setFocus();
    UpdateButtons();
    update();
}

void CMainDlg::OnTabImages()
{
    if (Refuses(*this, kTabImages))
        return;
    m_iCurrentTab = kTabImages;
    ShowTabPage();
    m_btn1023->SetBitmaps(672, 672, 672, 0, 0, true);
    SelectTabFileList(1);
    RefreshCardView();
    SaveWindowPlacement();
    m_btn1019->setFocus();
    UpdateButtons();
    update();
}

void CMainDlg::OnTabHidden()
{
    if (Refuses(*this, kTabHidden))
        return;
    m_iCurrentTab = kTabHidden;
    ShowTabPage();
    RefreshCardView();
    SaveWindowPlacement();
    m_btn1020->setFocus();
    StartPageWorker();
    update();
}

void CMainDlg::OnTabOnlineSaves()
{
    if (Refuses(*this, kTabOnline))
        return;
    m_iCurrentTab = kTabOnline;
    ShowTabPage();
    m_btn1023->SetBitmaps(672, 672, 672, 0, 0, true);
    if (!m_RemovableMemory.IsReady())
        SavesPage().MarkCardSavesStale();
    m_vxlvNewSaves->SetEmptyText(std::string(), 0);
    SaveWindowPlacement();
    m_btn1029->setFocus();
    UpdateButtons();
    StartPageWorker();
    update();
}

void CMainDlg::OnTabCardSaves()
{
    if (Refuses(*this, kTabCardSaves))
        return;
    m_iCurrentTab = kTabCardSaves;
    SavesPage().SetMarkedRow(m_vxlvCardSaves->GetHighlightItem());
    ShowTabPage();
    if (SavesPage().CardSavesStale())
        RefreshCardView();
    if (!m_RemovableMemory.IsReady())
        SavesPage().MarkCardSavesStale();
    SaveWindowPlacement();
    m_btn1032->setFocus();
    UpdateButtons();
    StartPageWorker();
    update();
}

void CMainDlg::OnTabPcSaves()
{
    if (Refuses(*this, kTabPcSaves) || m_pMedia->FileListSlot().IsTaken())
        return;
    m_iCurrentTab = kTabPcSaves;
    SavesPage().SetMarkedRow(m_vxlvPCSaves->GetHighlightItem());
    if (SavesPage().OnlineSection() == kSectionOwnUploads) {
        // The user name is an argument, never the format.
        const std::string user = g_Settings.Get(settings::kUserName);
        std::string text = res::LoadString(157);
        const auto at = text.find("%s");
        if (at != std::string::npos)
            text.replace(at, 2, user);
        m_vxlvNewSaves->SetEmptyText(text, 0);
    }
    ShowTabPage();
    RefreshCardView();
    SaveWindowPlacement();
    m_btn1033->setFocus();
    StartPageWorker();
    update();
}

void CMainDlg::OnPodcastsTab()
{
    if (Refuses(*this, kTabPodcasts))
        return;
    m_iCurrentTab = kTabPodcasts;
    ShowTabPage();
    // The section of the stored sub-page is built anew.
    const int page = g_Settings.Get(settings::kPodcastPage);
    g_Settings.Set(settings::kPodcastPage, -1);
    Podcasts().OnPodcastSection(page == 1 ? 2 : page == 2 ? 3 : 1);
    RefreshCardView();
    Podcasts().ShowPodcastDiskUsage();
    SaveWindowPlacement();
    m_btn1184->setFocus();
    UpdateButtons();
    update();
}

void CMainDlg::OnCdTab()
{
    if (m_iCurrentTab == kTabCd || m_BusyJobSlot.IsTaken())
        return;
    const bool readDisc = CdPage().OpenDriveOnce();
    m_iCurrentTab = kTabCd;
    LayoutListPanes();
    ShowTabPage();
    RefreshCardView();
    SaveWindowPlacement();
    m_btn1207->setFocus();
    UpdateButtons();
    update();
    // The disc and its lookup are read on the fourth tick after.
    if (readDisc)
        CdPage().ScheduleRead(5);
}

void CMainDlg::OnDvdTab()
{
    if (Refuses(*this, kTabDvd))
        return;
    m_iCurrentTab = kTabDvd;
    if (m_iPanelPage == 3)
        SelectPanelPage(0);
    ShowTabPage();
    if (m_vxlvDVDRip->GetItemCount() == 0)
        DvdPage().ListDvdTitles();
    if (m_bAdvancedMode) {
        SetTrimFromDvd();
        ShowTrimTimes();
        UpdateVideoSelectionText();
    }
    RefreshCardView();
    SaveWindowPlacement();
    m_btn1208->setFocus();
    UpdateButtons();
    update();
}

void CMainDlg::OnNormalListMode()
{
    m_bBatchChosen = 0;
    if (m_BusyJobSlot.IsTaken() || m_iListMode == 0)
        return;
    m_iListMode = 0;
    m_btn1023->SetForcedState(3);
    m_btn1221->SetForcedState(0);
    ShowTabPage();
    UpdateCardStatusText();
    update();
}

// ---- sliders and the panel's controls -----------------------------------------------------------------

void CMainDlg::UpdateQualitySlider(int move)
{
    const int q = ClampQuality(g_Settings.Get(settings::kVideoQuality));
    g_Settings.Set(settings::kVideoQuality, q);
    if (move == 1)
        m_VScrollbarVidQuality->SetPos(static_cast<unsigned>(20 - q));
    m_VScrollbarVidQuality->SetLabel(30, 19, FormatQualityText(q), 0x100000, 0);
    m_VScrollbarVidQuality->SetScrollSpeed(1, 100, 5, 3, 5, 100);
}

void CMainDlg::UpdateBitrateSlider(int force)
{
    const int index = ClampBitrateIndex(g_Settings.Get(settings::kRipBitrateIndex));
    g_Settings.Set(settings::kRipBitrateIndex, index);
    const int kbps = RipBitrateKbps(index);
    const bool changed = g_Settings.Get(settings::kRipBitrate) != kbps;
    g_Settings.Set(settings::kRipBitrate, kbps);
    if (changed || force == 1)
        m_VScrollbarCDRipBitrate->SetPos(static_cast<unsigned>(index - 1));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%i kbps", kbps);
    m_VScrollbarCDRipBitrate->SetLabel(99999, 19, buf, 0x100000, 0);
    m_VScrollbarCDRipBitrate->SetLabel(
        99999, -17, res::LoadString(219) + " (" + res::LoadString(BitrateWordString(kbps)) + "):", 0x100000, 1);
}

void CMainDlg::UpdateRipFolderButton()
{
    // The folder as "..." and its last 25 bytes when longer, cut forward to a whole character.
    std::string folder = g_Settings.Get(settings::kMp3Folder);
    if (folder.size() > 25) {
        std::size_t start = folder.size() - 25;
        while (start < folder.size() && (static_cast<unsigned char>(folder[start]) & 0xC0) == 0x80)
            ++start;
        folder = "..." + folder.substr(start);
    }
    m_btn1183->SetBitmaps(916, 919, 918, 0, 0, true);
    m_btn1183->SetCaptionText(folder);
    m_btn1183->LoadLabel(71, -17, skin::StringId(366), 0x100000, 0);
}

void CMainDlg::SetupVideoPanelControls()
{
    m_btn1064->SetFont("Arial", 12, 0, 700, false);
    m_btn1219->LoadLabel(-84, 2, skin::StringId(76), 0x100000, 0);
    m_btn1064->LoadLabel(-84, 2, skin::StringId(79), 0x100000, 0);
    m_btn1066->LoadLabel(-84, 2, skin::StringId(216), 0x100000, 0);
    m_btn1069->LoadLabel(-84, 2, skin::StringId(218), 0x100000, 0);
    m_VScrollbarVidQuality->SetFont("Arial", 12, 0, 700, false);
    m_VScrollbarVidQuality->SetRange(19, 0, 4);
    m_VScrollbarVidQuality->SetDrawStyle(3, 0xB2B2B2, 0x979797, 0, 0, 0xE5E5E5);
    m_VScrollbarVidQuality->LoadLabel(-84, 2, skin::StringId(217), 0x100000, 1);
    UpdateQualitySlider(1);
    // Its labels are drawn by the window and by the slider itself: in one font of its own.
    m_VScrollbarCDRipBitrate->SetFont("Arial", 12, 0, 400, false);
    m_VScrollbarCDRipBitrate->SetRange(15, 0, 1);
    m_VScrollbarCDRipBitrate->SetDrawStyle(3, 0xB2B2B2, 0x979797, 0, 0, 0xE5E5E5);
    m_VScrollbarCDRipBitrate->LoadLabel(-74, 2, skin::StringId(368), 0x100000, 1);
    m_btn1156->LoadLabel(-109, 3, skin::StringId(231), 0x100000, 0);
    m_btn1162->LoadLabel(-109, 3, skin::StringId(232), 0x100000, 0);
    m_btn1168->LoadLabel(-109, 3, skin::StringId(233), 0x100000, 0);
    m_btn1156->LoadLabel(-23, -14, skin::StringId(234), 0x100000, 1);
    m_btn1158->LoadLabel(-23, -14, skin::StringId(235), 0x100000, 1);
    m_btn1160->LoadLabel(-23, -14, skin::StringId(236), 0x100000, 1);
    m_btn1174->LoadLabel(-23, -14, skin::StringId(237), 0x100000, 1);
    CreateTrimEditFields();
    SetupVideoPanelExtras();
}

void CMainDlg::CreateTrimEditFields()
{
    if (m_pTrimEdit[0])
        return;
    static constexpr int kIds[12] = {206, 209, 210, 215, 207, 211, 212, 216, 208, 213, 214, 217};
    for (int i = 0; i < 12; ++i) {
        auto* e = new QLineEdit(this);
        e->setMaxLength(2);
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,2}")), e));
        e->setAlignment(Qt::AlignCenter);
        e->setFrame(true);
        e->setGeometry(0, 0, 10, 10);
        skin::SetCtrlId(e, kIds[i]);
        if (i >= 8)
            e->setReadOnly(true);
        e->hide();
        m_pTrimEdit[static_cast<size_t>(i)] = e;
    }
}
