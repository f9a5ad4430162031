// Tabs and control states: the tab handlers, ShowTabPage, UpdateButtons, the list panes and the sliders.
#include <QLineEdit>
#include <QThread>

#include <algorithm>
#include <cstdint>

#include "app/MainDlg.h"
#include "app/pages/MediaPages.h"
#include "app/pages/BatchPage.h"
#include "app/pages/VideoPanel.h"
#include "app/pages/DvdPage.h"
#include "app/pages/CdPage.h"
#include "app/pages/DvdPage.h"
#include "app/pages/PodcastsPage.h"
#include "app/pages/SavesPage.h"
#include "convert/VideoListInfo.h"
#include "core/Settings.h"
#include "media/MediaLibrary.h"
#include "media/RemovableMemory.h"
#include "res/strings/StringTable.h"
#include "skin/DialogUnits.h"
#include "skin/SkinButton.h"
#include "skin/SkinScrollBar.h"
#include "skin/TextCodec.h"
#include "app/MainDlgIds.h"

using namespace mainwin;

namespace {

// Turns the current tab into widget states and switches between tabs. A tab handler refuses or
// stores the new tab in m_iCurrentTab, then calls ShowTabPage, which snapshots the window into a
// PageState, has DecideTabPage work out the result and writes it through ApplyDecisions.
// ShowTabPage ends with UpdateButtons, which repeats the same gather, decide and apply round with
// DecideButtons. Since the snapshot reads members and live widgets, whatever a page depends on has
// to be set before ShowTabPage runs. The layout and slider methods stand beside this path and read
// their inputs from the dialog size and the settings.
ListState StateOf(skin::CVXListView* l)
{
    if (!l)
        return {};
    return {l->GetItemCount(), l->GetSelectedCount() > 0};
}

}  // namespace

// The snapshot that both decision functions work from. It reads widgets directly, so it belongs on
// the GUI thread; ShowTabPage and UpdateButtons check the thread before they call it. pcList,
// cardList and openGroup are filled for the music and images tabs and keep their defaults
// elsewhere, and selectedVideos stays empty unless the video tab has a selection.
PageState CMainDlg::GatherPageState()
{
    PageState s;
    s.tab = m_iCurrentTab;
    s.busy = m_BusyJobSlot.IsTaken();
    s.cardReady = m_RemovableMemory.IsReady() != 0;
    s.listMode = m_iListMode;
    s.advanced = VideoPanel().IsAdvancedMode();
    s.browseLevel = SavesPage().BrowseLevel();
    s.onlineSection = SavesPage().OnlineSection();
    s.markedRow = SavesPage().MarkedRow();
    // Forced state 3 is the pressed look, the same value that UpdateOptionButtons sets; here the
    // button itself holds the user's choice.
    s.toPcPressed = Button(IDC_DOWNLOAD_TO_PC)->GetForcedState() == 3;
    s.toSdPressed = Button(IDC_DOWNLOAD_TO_CARD)->GetForcedState() == 3;
    s.pcVideos = StateOf(List(IDC_LIST_VIDEOS_PC));
    s.cardVideos = StateOf(List(IDC_LIST_VIDEOS_CARD));
    s.batch = StateOf(List(IDC_LIST_BATCH));
    if (s.tab == kTabMusic) {
        s.pcList = StateOf(List(IDC_LIST_MUSIC_PC));
        s.cardList = StateOf(List(IDC_LIST_MUSIC_CARD));
        s.openGroup = m_pMedia->OpenGroup(kTabMusic);
    } else if (s.tab == kTabImages) {
        s.pcList = StateOf(List(IDC_LIST_IMAGES_PC));
        s.cardList = StateOf(List(IDC_LIST_IMAGES_CARD));
        s.openGroup = m_pMedia->OpenGroup(kTabImages);
    }
    s.onlineSaves = StateOf(List(IDC_LIST_ONLINE_SAVES));
    s.cardSaves = StateOf(List(IDC_LIST_CARD_SAVES));
    s.pcSaves = StateOf(List(IDC_LIST_PC_SAVES));
    s.podcastCard = StateOf(List(IDC_LIST_PODCASTS_CARD));
    s.cdTracks = StateOf(List(IDC_LIST_CD_RIP));
    s.dvdTitles = StateOf(List(IDC_LIST_DVD_RIP));
    // Selected PC videos: probed information is in columns 8 (video), 10 (present) and 11 (the duration).
    if (s.tab == kTabVideo && s.pcVideos.selected) {
        // The lock is held over the count and the whole loop, because each row number is used in
        // several separate calls.
        auto lock = List(IDC_LIST_VIDEOS_PC)->Lock();
        const int n = List(IDC_LIST_VIDEOS_PC)->GetItemCount();
        for (int row = 0; row < n; ++row) {
            if (!List(IDC_LIST_VIDEOS_PC)->IsItemSelected(row))
                continue;
            SelectedVideo v;
            // A row that has not been probed is still added, with hasInfo false and its codec and
            // duration left at their defaults, so the number of entries matches the selected rows.
            v.hasInfo = List(IDC_LIST_VIDEOS_PC)->GetSubItemValue(row, 10) == 1;
            if (v.hasInfo) {
                const std::string video = List(IDC_LIST_VIDEOS_PC)->GetSubItemText(row, 8).value_or("");
                // The codec is the text before the first comma: "h264, 640x480" gives "h264".
                // Without a comma find returns npos and substr keeps the whole text; a missing
                // cell gives an empty codec.
                v.codec = video.substr(0, video.find(','));
                const std::intptr_t hundredths =
                    List(IDC_LIST_VIDEOS_PC)->GetSubItemValue(row, convert::kColDurationHundredths);
                // Whole seconds, with the rest cut off: 12345 hundredths become 123. The cap is
                // applied before the cast because intptr_t can hold more than an int.
                v.durationSeconds = static_cast<int>(std::min<std::intptr_t>(hundredths / 100, INT32_MAX));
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

// Writes a decision to the widgets, touching the controls it lists and no others. Tri::Keep leaves
// a property as it is, and an id without a widget is skipped, so a decision may name controls that
// are absent.
void CMainDlg::ApplyDecisions(const Decisions& d)
{
    for (const auto& [id, c] : d.controls) {
        // The options box is not a widget, so it can't go through Item; only its visibility can be
        // decided.
        if (id == kCdOptionsBox) {
            if (c.show != Tri::Keep)
                m_boxCdOptions.SetVisible(c.show == Tri::On);
            continue;
        }
        QWidget* w = nullptr;
        // The trim fields come from the video panel by id range, not from the dialog's own items.
        if (id >= kTrimFieldFirst && id <= kTrimFieldLast)
            w = VideoPanel().TrimEdit(id);
        else
            w = Item(id);
        if (!w)
            continue;
        // Faces and captions apply to skin buttons alone. A zero first face or a zero caption id
        // means no change, so a decision can enable or hide a button without restating its look.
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

// Rebuilds the page for m_iCurrentTab. On another thread it only posts a request and returns, so
// such a caller can't count on the page having changed yet. The result is 0 on every path and
// carries no information.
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
        // Cleared at the start of the pass, so a nested call made during this pass leads to
        // another one. The tab is read again in each pass, which lets a tab change made by the
        // nested code take effect.
        m_bShowTabPageAgain = false;
        const int tab = m_iCurrentTab;
        for (int b : kTabButtons)
            if (auto* btn = Button(b))
                btn->SetForcedState(0);
        if (auto* btn = Button(TabButtonOf(tab)))
            btn->SetForcedState(3);
        // These two tabs light both buttons together, whichever of them is current.
        if (tab == kTabHidden || tab == kTabOnline) {
            Button(IDC_TAB_HIDDEN)->SetForcedState(3);
            Button(IDC_TAB_ONLINE_SAVES)->SetForcedState(3);
        }
        // Kept in a local so that the disable here and the enable at the end of the pass always
        // pair up, even if the startup state changes in between. With updates off, the
        // half-switched page is not painted.
        const bool pastStartup = !IsStartup();
        if (pastStartup)
            setUpdatesEnabled(false);
        // The video panel: its controls for the tab, mode and page.
        if (!VideoPanel().IsAdvancedMode() || (tab != kTabVideo && tab != kTabDvd)) {
            // In simple mode, or on a tab other than video and DVD, everything of the panel is
            // hidden first; ApplyVideoPanelControls then starts from a blank panel.
            for (int id : kPanelControls)
                if (auto* w = Item(id))
                    w->hide();
            VideoPanel().HideTrimFields();
        }
        VideoPanel().ApplyVideoPanelControls();
        UpdateOptionButtons();
        const PageState s = GatherPageState();
        const Decisions d = DecideTabPage(s);
        m_bShowCardSpace = d.showCardSpace;
        // Stored before UpdateButtons below takes its own snapshot, so the button decisions
        // already see the new list mode.
        if (d.listModeSet)
            m_iListMode = *d.listModeSet;
        // No value leaves the list's text alone, while a value of 0 clears it; other values are
        // string ids.
        if (d.emptyTextCd)
            List(IDC_LIST_CD_RIP)->SetEmptyText(*d.emptyTextCd ? res::LoadString(*d.emptyTextCd) : std::string(), 0);
        if (d.updateBitrateSlider)
            UpdateBitrateSlider(1);
        ApplyDecisions(d);
        // Each list's bar shows with its list.
        const std::pair<skin::CVXListView*, skin::CSkinScrollBar*> bars[] = {
            {List(IDC_LIST_VIDEOS_PC), ScrollBar(IDC_SCROLL_VIDEOS_PC)},
            {List(IDC_LIST_VIDEOS_CARD), ScrollBar(IDC_SCROLL_VIDEOS_CARD)},
            {List(IDC_LIST_ONLINE_SAVES), ScrollBar(IDC_SCROLL_ONLINE_SAVES)},
            {List(IDC_LIST_CARD_SAVES), ScrollBar(IDC_SCROLL_CARD_SAVES)},
            {List(IDC_LIST_PC_SAVES), ScrollBar(IDC_SCROLL_PC_SAVES)},
            {List(IDC_LIST_MUSIC_PC), ScrollBar(IDC_SCROLL_MUSIC_PC)},
            {List(IDC_LIST_MUSIC_CARD), ScrollBar(IDC_SCROLL_MUSIC_CARD)},
            {List(IDC_LIST_IMAGES_PC), ScrollBar(IDC_SCROLL_IMAGES_PC)},
            {List(IDC_LIST_IMAGES_CARD), ScrollBar(IDC_SCROLL_IMAGES_CARD)},
            {List(IDC_LIST_PODCASTS_CARD), ScrollBar(IDC_SCROLL_PODCASTS_CARD)},
            {List(IDC_LIST_BATCH), ScrollBar(IDC_SCROLL_BATCH)},
            {List(IDC_LIST_RSS_FEEDS), ScrollBar(IDC_SCROLL_RSS_FEEDS)},
            {List(IDC_LIST_CD_RIP), ScrollBar(IDC_SCROLL_CD_RIP)},
            {List(IDC_LIST_DVD_RIP), ScrollBar(IDC_SCROLL_DVD_RIP)},
        };
        // isVisibleTo ignores whether the window itself is shown yet, so the bars come out right
        // during startup too, where isVisible would be false for every list. This has to follow
        // ApplyDecisions, which sets the lists' visibility.
        for (const auto& [list, bar] : bars)
            bar->setVisible(list->isVisibleTo(this));
        // The panel's mode changes the card list's width: what is anchored to it follows at once.
        LayOutControls();
        // Runs on the page as just applied, so where both decisions name a control, the one from
        // DecideButtons stands.
        UpdateButtons();
        if (pastStartup)
            setUpdatesEnabled(true);
    } while (m_bShowTabPageAgain && !m_bClosing);
    --m_iShowTabPageDepth;
    update();
    return 0;
}

// Refreshes the control states without rebuilding the page, for changes such as a new selection.
// It takes a fresh snapshot on each call and, like ShowTabPage, posts a request when called from
// another thread.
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
        List(IDC_LIST_CD_RIP)->SetColumnDimmed(6, d.cdColumn6Dimmed);
    ApplyDecisions(d);
    // The trim follows the selected video or the checked titles.
    if (m_iCurrentTab == kTabVideo)
        VideoPanel().SetTrimFromVideo();
    else if (m_iCurrentTab == kTabDvd)
        VideoPanel().SetTrimFromDvd();
    if (m_iCurrentTab == kTabVideo || m_iCurrentTab == kTabDvd)
        VideoPanel().UpdateVideoSelectionText();
    // FOLDERS follows what the podcast folders hold.
    if (m_iCurrentTab == kTabPodcasts)
        Podcasts().UpdatePodcastFolderButton();
}

// Shows the stored options as pressed buttons. For video and DVD they are packed in one flags
// value: the low four bits are the level, 0x10 and 0x20 choose the aspect and 0x200 the card kind.
// Flags of 0x212 press level 2, the wide aspect and the alternative card kind.
void CMainDlg::UpdateOptionButtons()
{
    const int tab = m_iCurrentTab;
    const int flags = g_Settings.Get(settings::kVideoFlags);
    auto press = [&](int id, bool on) {
        if (auto* b = Button(id))
            b->SetForcedState(on ? 3 : 0);
    };
    if (tab == kTabVideo || tab == kTabDvd) {
        // Advanced mode leaves these buttons untouched.
        if (VideoPanel().IsAdvancedMode())
            return;
        for (int id : kQualityLevels)
            press(id, false);
        // Four bits can hold up to 15 but there are six level buttons; a level of 6 or more leaves
        // them all released.
        const int level = flags & 0xF;
        if (level >= 0 && level <= 5)
            press(kQualityLevels[level], true);
        // 0x10 wins over 0x20: with both set, wide is pressed and cinema is not.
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
        // The images tab reuses four of the level buttons for its copy mode, shifted by one: mode
        // 0 presses IDC_QUALITY_LEVEL1 and mode 3 presses IDC_QUALITY_LEVEL4. A mode outside 0 to
        // 3 changes nothing.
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
    in.advanced = VideoPanel().IsAdvancedMode();
    in.copyW = Button(IDC_COPY_TO_CARD)->FaceWidth();
    in.copyH = Button(IDC_COPY_TO_CARD)->FaceHeight();
    in.toggleW = Button(IDC_QUALITY_LEVEL0)->FaceWidth();
    in.toggleH = Button(IDC_QUALITY_LEVEL0)->FaceHeight();
    in.sliderW = 200;
    // The qualifier is needed: inside this method the plain name finds the member itself. The free
    // function computes the places from sizes alone, and the widgets are moved here.
    const PaneLayout l = mainwin::LayoutListPanes(in);
    for (const auto& [id, r] : l.places)
        if (QWidget* w = Item(id))
            w->setGeometry(r.x, r.y, r.w, r.h);
    // The video page's conversion buttons sit above the panel's reference point.
    const int x1 = in.width / 2 - 153, y1 = in.height - in.height / 2 - 47;
    // The buttons stack 26 pixels apart. In a 1000 x 700 dialog x1 is 347 and y1 is 303, which
    // puts them at x 449 and y 189, 215 and 241.
    Button(IDC_VIDEO_TO_CARD)->move(x1 + 102, y1 - 114);
    Button(IDC_VIDEO_CONVERT_ONLY)->move(x1 + 102, y1 - 88);
    Button(IDC_VIDEO_STRAIGHT_COPY)->move(x1 + 102, y1 - 62);
    // The layout works in position and size, while these members hold left, top, right and bottom,
    // so the far edges are sums.
    m_rcListPanes = {l.listPanes.x, l.listPanes.y, l.listPanes.x + l.listPanes.w, l.listPanes.y + l.listPanes.h};
    m_rcStatus = {l.status.x, l.status.y, l.status.x + l.status.w, l.status.y + l.status.h};
    // On a page without the box, m_rcCdOptions and the box keep their last place.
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

// Measured from the card's video list, 34 pixels above its top, so the list must have its final
// geometry before this is called.
void CMainDlg::PlaceViewModeButtons()
{
    const QRect card = List(IDC_LIST_VIDEOS_CARD)->geometry();
    Button(IDC_NORMAL_LIST_MODE)->move(card.left() + 7, card.top() - 34);
    Button(IDC_BATCH_MODE)->move(card.left() + 103, card.top() - 34);
}

// Points the library at the current tab's list, so m_iCurrentTab must be set first. A refill of 1
// also refills the PC list view; other values only switch. The pending button update is dropped,
// and the handlers that call this run UpdateButtons themselves afterwards.
void CMainDlg::SelectTabFileList(int refill)
{
    {
        m_pMedia->SelectTabList(m_iCurrentTab);
    }
    m_bUpdateButtonsOnTick = false;
    if (refill == 1)
        FillFileListView(media::kSidePc);
}

// ---- tab handlers ---------------------------------------------------------------------------------------

namespace {
// True for the tab already shown and while a job holds the busy slot. The handlers test this
// before changing anything, so a refused click leaves the page as it was.
bool Refuses(CMainDlg& d, int tab) { return d.CurrentTab() == tab || d.BusySlot().IsTaken(); }
}  // namespace

void CMainDlg::OnTabVideo()
{
    if (Refuses(*this, kTabVideo))
        return;
    // Set before ShowTabPage, which reads the tab from this member.
    m_iCurrentTab = kTabVideo;
    ShowTabPage();
    Button(IDC_NORMAL_LIST_MODE)->SetBitmaps(630, 631, 626, 0, 0, true);
    // Batch mode is entered again through its own command, after the page is up, so the return to
    // this tab takes the same path as a click.
    if (BatchPage().IsBatchChosen())
        OnCommand(IDC_BATCH_MODE);
    SelectTabFileList(1);
    // What another program put on the card or took from it meanwhile shows, as on the other pages.
    RefreshCardView();
    SaveWindowPlacement();
    Button(IDC_TAB_VIDEO)->setFocus();
    if (VideoPanel().IsAdvancedMode())
        VideoPanel().UpdateVideoSelectionText();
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
    Button(IDC_NORMAL_LIST_MODE)->SetBitmaps(672, 672, 672, 0, 0, true);
    SelectTabFileList(1);
    RefreshCardView();
    SaveWindowPlacement();
    Button(IDC_TAB_MUSIC)->setFocus();
    UpdateButtons();
    update();
}

void CMainDlg::OnTabImages()
{
    if (Refuses(*this, kTabImages))
        return;
    m_iCurrentTab = kTabImages;
    ShowTabPage();
    Button(IDC_NORMAL_LIST_MODE)->SetBitmaps(672, 672, 672, 0, 0, true);
    SelectTabFileList(1);
    RefreshCardView();
    SaveWindowPlacement();
    Button(IDC_TAB_IMAGES)->setFocus();
    UpdateButtons();
    update();
}

void CMainDlg::OnTabHidden()
{
    if (Refuses(*this, kTabHidden))
        return;
    // No UpdateButtons call follows in this handler; the one at the end of ShowTabPage serves.
    m_iCurrentTab = kTabHidden;
    ShowTabPage();
    RefreshCardView();
    SaveWindowPlacement();
    Button(IDC_TAB_HIDDEN)->setFocus();
    StartPageWorker();
    update();
}

void CMainDlg::OnTabOnlineSaves()
{
    if (Refuses(*this, kTabOnline))
        return;
    m_iCurrentTab = kTabOnline;
    ShowTabPage();
    Button(IDC_NORMAL_LIST_MODE)->SetBitmaps(672, 672, 672, 0, 0, true);
    // Without a ready card the saves list can't be relied on; the mark makes OnTabCardSaves read
    // the card again on its next visit.
    if (!m_RemovableMemory.IsReady())
        SavesPage().MarkCardSavesStale();
    // Removes the "receiving" text that OnTabPcSaves may have left in this list.
    List(IDC_LIST_ONLINE_SAVES)->SetEmptyText(std::string(), 0);
    SavesPage().OnOnlineTabShown();
    SaveWindowPlacement();
    Button(IDC_TAB_ONLINE_SAVES)->setFocus();
    UpdateButtons();
    StartPageWorker();
    update();
}

void CMainDlg::OnTabCardSaves()
{
    if (Refuses(*this, kTabCardSaves))
        return;
    m_iCurrentTab = kTabCardSaves;
    // The marked row is part of the snapshot, so it is taken from the highlight before ShowTabPage
    // runs.
    SavesPage().SetMarkedRow(List(IDC_LIST_CARD_SAVES)->GetHighlightItem());
    ShowTabPage();
    // Unlike the other tabs with a card view, this one reads the card again only when its list was
    // marked stale; otherwise the rows already loaded are kept.
    if (SavesPage().CardSavesStale())
        RefreshCardView();
    // Marked after the refresh, so a card put in later is read at the next visit.
    if (!m_RemovableMemory.IsReady())
        SavesPage().MarkCardSavesStale();
    SaveWindowPlacement();
    Button(IDC_TAB_CARD_SAVES)->setFocus();
    UpdateButtons();
    StartPageWorker();
    update();
}

void CMainDlg::OnTabPcSaves()
{
    // This tab also waits for the library's file list job, not only for the busy slot.
    if (Refuses(*this, kTabPcSaves) || m_pMedia->FileListSlot().IsTaken())
        return;
    m_iCurrentTab = kTabPcSaves;
    SavesPage().SetMarkedRow(List(IDC_LIST_PC_SAVES)->GetHighlightItem());
    if (SavesPage().OnlineSection() == kSectionOwnUploads) {
        // The user name is an argument, never the format.
        const std::string user = g_Settings.Get(settings::kUserName);
        std::string text = res::LoadString(res::IDS_RECEIVING_GAME_SAVES);
        // Only the first "%s" is replaced and the result is not scanned again, so a name that
        // itself contains "%s" appears as typed. A text without the placeholder is shown
        // unchanged.
        const auto at = text.find("%s");
        if (at != std::string::npos)
            text.replace(at, 2, user);
        List(IDC_LIST_ONLINE_SAVES)->SetEmptyText(text, 0);
    }
    ShowTabPage();
    RefreshCardView();
    SaveWindowPlacement();
    Button(IDC_TAB_PC_SAVES)->setFocus();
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
    // The stored page is read first and then overwritten with -1, so no section counts as the
    // current one when the next call opens it. Stored page 1 opens section 2, page 2 opens section
    // 3, and anything else opens section 1.
    g_Settings.Set(settings::kPodcastPage, -1);
    Podcasts().OnPodcastSection(page == 1 ? 2 : page == 2 ? 3 : 1);
    RefreshCardView();
    Podcasts().ShowPodcastDiskUsage();
    SaveWindowPlacement();
    Button(IDC_TAB_PODCASTS)->setFocus();
    UpdateButtons();
    update();
}

void CMainDlg::OnCdTab()
{
    if (m_iCurrentTab == kTabCd || m_BusyJobSlot.IsTaken())
        return;
    m_iCurrentTab = kTabCd;
    // The pane layout takes the page as an input, and this page has the options box to place, so
    // the panes are laid out before the page shows.
    LayoutListPanes();
    ShowTabPage();
    RefreshCardView();
    SaveWindowPlacement();
    Button(IDC_TAB_CD)->setFocus();
    update();
    // The page shows before a box about its drive stands over it, and again with the drives it counted
    // (the chooser shows when there are several).
    const bool readDisc = CdPage().OpenDriveOnce();
    ShowTabPage();
    // The disc and its lookup are read on the fourth tick after.
    if (readDisc)
        CdPage().ScheduleRead(5);
}

void CMainDlg::OnDvdTab()
{
    if (Refuses(*this, kTabDvd))
        return;
    m_iCurrentTab = kTabDvd;
    // Panel page 3 is not kept on this tab. The switch comes before ShowTabPage, which applies the
    // panel's controls for the chosen page.
    if (VideoPanel().PanelPage() == 3)
        VideoPanel().SelectPanelPage(0);
    ShowTabPage();
    // Titles are listed only into an empty list, so coming back to the tab keeps the rows and
    // their check marks.
    if (List(IDC_LIST_DVD_RIP)->GetItemCount() == 0)
        DvdPage().ListDvdTitles();
    // ShowTabPage set the trim before the titles were listed, so it is set again from the rows
    // that are there now.
    if (VideoPanel().IsAdvancedMode()) {
        VideoPanel().SetTrimFromDvd();
        VideoPanel().ShowTrimTimes();
        VideoPanel().UpdateVideoSelectionText();
    }
    RefreshCardView();
    SaveWindowPlacement();
    Button(IDC_TAB_DVD)->setFocus();
    UpdateButtons();
    update();
}

// ---- sliders and the panel's controls -----------------------------------------------------------------

void CMainDlg::UpdateQualitySlider(int move)
{
    // The clamped value is written back, so a stored quality out of range is corrected for later
    // readers as well.
    const int q = ClampQuality(g_Settings.Get(settings::kVideoQuality));
    g_Settings.Set(settings::kVideoQuality, q);
    // The slider runs against the value: quality 5 sits at position 15 and quality 20 at position
    // 0. With another argument only the label and speed are refreshed and the thumb stays where it
    // is.
    if (move == 1)
        ScrollBar(IDC_SLIDER_VIDEO_QUALITY)->SetPos(static_cast<unsigned>(20 - q));
    ScrollBar(IDC_SLIDER_VIDEO_QUALITY)->SetLabel(30, 19, FormatQualityText(q), 0x100000, 0);
    ScrollBar(IDC_SLIDER_VIDEO_QUALITY)->SetScrollSpeed(1, 100, 5, 3, 5, 100);
}

// Derives the rate from the stored index and keeps both settings in step. The thumb moves when the
// rate changed or force is 1, which ShowTabPage passes to place it on a page just shown.
void CMainDlg::UpdateBitrateSlider(int force)
{
    const int index = ClampBitrateIndex(g_Settings.Get(settings::kRipBitrateIndex));
    g_Settings.Set(settings::kRipBitrateIndex, index);
    const int kbps = RipBitrateKbps(index);
    // Compared before the new rate is stored; afterwards the two would always be equal.
    const bool changed = g_Settings.Get(settings::kRipBitrate) != kbps;
    g_Settings.Set(settings::kRipBitrate, kbps);
    // The index counts from 1 and the slider from 0, so index 1 is position 0.
    if (changed || force == 1)
        ScrollBar(IDC_SLIDER_RIP_BITRATE)->SetPos(static_cast<unsigned>(index - 1));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%i kbps", kbps);
    ScrollBar(IDC_SLIDER_RIP_BITRATE)->SetLabel(99999, 19, buf, 0x100000, 0);
    ScrollBar(IDC_SLIDER_RIP_BITRATE)
        ->SetLabel(
            99999, -17,
            res::LoadString(res::IDS_SAMPLE_RATE_LABEL) + " (" + res::LoadString(BitrateWordString(kbps)) + "):",
            0x100000, 1);
}

void CMainDlg::UpdateRipFolderButton()
{
    // The folder as "..." and its last 25 bytes when longer, cut forward to a whole character.
    std::string folder = g_Settings.Get(settings::kMp3Folder);
    if (folder.size() > 25) {
        std::size_t start = folder.size() - 25;
        // UTF-8 continuation bytes have the form 10xxxxxx, which the mask picks out. For a 30-byte
        // folder the cut starts at byte 5; if that is the second byte of a two-byte character it
        // moves to 6, leaving 24 bytes after the dots.
        while (start < folder.size() && (static_cast<unsigned char>(folder[start]) & 0xC0) == 0x80)
            ++start;
        folder = "..." + folder.substr(start);
    }
    Button(IDC_RIP_FOLDER)->SetBitmaps(916, 919, 918, 0, 0, true);
    Button(IDC_RIP_FOLDER)->SetCaptionText(folder);
    Button(IDC_RIP_FOLDER)->LoadLabel(71, -17, skin::StringId(res::IDS_DESTINATION_LABEL), 0x100000, 0);
}
