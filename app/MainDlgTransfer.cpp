// The transfer commands of the main window: the action and copy buttons, the video row actions, Cancel, the
// card-kind options, the select-all toggles, and the end of a main job. The job itself is media::CTransfer.
#include <QDir>

#include "app/MainDlg.h"
#include "app/pages/MediaPages.h"
#include "app/pages/BatchPage.h"
#include "app/pages/VideoPanel.h"
#include "app/pages/DvdPage.h"
#include "app/pages/CdPage.h"
#include "app/pages/DvdPage.h"
#include "app/pages/SavesPage.h"
#include "app/MainDlgServices.h"
#include "app/pages/PodcastsPage.h"
#include "core/Settings.h"
#include "skin/WidgetHelpers.h"
#include "media/FileList.h"
#include "media/RemovableMemory.h"
#include "platform/Paths.h"
#include "platform/PostedMessage.h"
#include "platform/ProcessGlobals.h"
#include "platform/UiBridge.h"
#include "res/strings/StringTable.h"
#include "skin/SkinButton.h"
#include "skin/EditNewFolderDlg.h"
#include "skin/SkinMsgBox.h"
#include "convert/DvdJob.h"
#include "app/MainDlgIds.h"

using namespace mainwin;

// ---- services ---------------------------------------------------------------------------------------------

CMainDlgServices::CMainDlgServices(CMainDlg& dlg)
    : m_dlg(dlg),
      m_runner(convert::ConverterRunner::FindConverter(g_szAppFolder)),
      m_converter(m_runner, *this, platform::DataFolderPath(true).value_or(""), g_szAppFolder),
      m_library(dlg.Media()),
      m_transfer(*this, dlg.RemovableMemory(), m_library, m_converter)
{
}

CMainDlgServices::~CMainDlgServices() = default;

skin::CVXListView* CMainDlgServices::PcList(int tab) const { return m_dlg.MediaPages().PcListOf(tab); }

// Maps a tab to the list on its card side. Video and DVD share one answer: the batch list in batch
// mode, else the card's video list. Tabs without a case here give nullptr, so callers must test
// the result, as StartTransfer does.
skin::CVXListView* CMainDlgServices::CardList(int tab) const
{
    switch (tab) {
    case kTabVideo:
    case kTabDvd:
        return m_dlg.ListMode() == kBatchListMode ? m_dlg.List(IDC_LIST_BATCH) : m_dlg.List(IDC_LIST_VIDEOS_CARD);
    case kTabMusic:
        return m_dlg.List(IDC_LIST_MUSIC_CARD);
    case kTabImages:
        return m_dlg.List(IDC_LIST_IMAGES_CARD);
    case kTabPodcasts:
        return m_dlg.List(IDC_LIST_PODCASTS_CARD);
    default:
        return nullptr;
    }
}

bool CMainDlgServices::IsClosing() const { return m_dlg.IsClosing(); }
JobSlot& CMainDlgServices::BusySlot() { return m_dlg.BusySlot(); }

media::CardCopyResult CMainDlgServices::CopyVideosToCardRoot(const std::vector<std::string>& files,
                                                             const platform::Event& stop)
{
    // Both checks come before the request is built, so a card that is not ready or has gone gives
    // WriteFailed without a copy being tried.
    if (!m_dlg.RemovableMemory().IsReady() || !m_dlg.RemovableMemory().CardStillThere())
        return media::CardCopyResult::WriteFailed;
    media::CopyFilesRequest r;
    // The request holds pointers to the caller's list and stop event, not copies, so both must
    // stay alive until CopyFilesToCard returns.
    r.files = &files;
    r.kind = media::kFolderVideo;
    r.stop = &stop;
    r.folder = "/";
    r.overwrite = 1;
    return m_transfer.CopyFilesToCard(r);
}

// Builds a request with a single item straight from the settings, without the selection or the
// panel that StartTransfer reads. Video goes through conversion, music and images are copied as
// they are, and any other tab does nothing.
void CMainDlgServices::CopyDroppedFile(int tab, const std::string& path, const platform::Event& stop)
{
    media::TransferRequest r;
    r.tab = tab;
    r.imageCopyMode = g_Settings.Get(settings::kImageCopyMode);
    r.altCardKind = (g_Settings.Get(settings::kVideoFlags) & 0x200) != 0;
    r.panel.videoFlags = static_cast<uint32_t>(g_Settings.Get(settings::kVideoFlags));
    // The panel and the placement each carry the video flags; filling one from the other keeps
    // them equal even if the setting changes in between.
    r.placement.videoFlags = r.panel.videoFlags;
    r.items.push_back(media::ItemForFile(path));
    if (tab == kTabVideo)
        m_transfer.ConvertAndWriteVideo(r, r.items.front(), stop, media::TRANSFER_TO_CARD);
    else if (tab == kTabMusic || tab == kTabImages)
        m_transfer.CopyMediaFileToCard(r, r.items.front(), stop);
}

// The path stored here comes back as lastOutputPath in the next request that StartTransfer builds.
void CMainDlgServices::RememberOutputPath(const std::string& path)
{
    g_Settings.Set(settings::kDocumentsFolder, path);
}

// Hands out a reference to the value held by the RemovableMemory object, so a job that writes
// progress here changes the same atomic that the rest of the program sees.
std::atomic<float>& CMainDlgServices::Progress() { return m_dlg.RemovableMemory().ProgressValue(); }
void CMainDlgServices::SetStatusText(const std::string& text) { m_dlg.SetStatusText(text); }
void CMainDlgServices::SetProgressMode(int mode) { m_dlg.SetProgressMode(mode); }
void CMainDlgServices::RepaintStatus() { m_dlg.RepaintStatus(); }

void CMainDlgServices::ProgressChanged()
{
    // Coalesced: one queued repaint at a time; the handler reads the value itself. Never blocks.
    if (!m_bProgressQueued.exchange(true))
        platform::PostMessageTo(&m_dlg, WM_PROGRESS_CHANGED);
}

void CMainDlgServices::PostJobFinished(const CThread& job) { job.PostJobFinished(&m_dlg); }

void CMainDlgServices::DeselectPcRow(int tab, int row, const std::string& source)
{
    skin::CVXListView* list = PcList(tab);
    if (!list)
        return;
    // The row number may be out of date by now, so column 5, the source path, decides. If a file
    // was at row 4 and now stands at row 6, the text at row 4 differs and the search by path gives
    // 6. A negative result leaves the selection alone.
    if (list->GetSubItemText(row, 5).value_or("") != source)
        row = list->FindItem(source, 5, 0);
    if (row >= 0)
        list->SetItemSelected(row, false);
    m_dlg.UpdateButtons();
}

// The list is refreshed first because UpdateCardStatusText also updates the buttons, which then
// reflect the new rows; the repaint comes last to show both.
void CMainDlgServices::RefreshCardView()
{
    m_library.RefreshCardList();
    m_dlg.UpdateCardStatusText();
    m_dlg.update();
}

void CMainDlgServices::SelectCardGroupRow(int tab, const std::string& name)
{
    m_dlg.MediaPages().SelectCardGroupRow(tab, name);
    m_dlg.update();
    // A listing still under way, or asked for while one ran, shows the rows afresh later: the row is selected
    // again then.
    m_library.KeepGroupThroughListing(tab, name);
}

void CMainDlgServices::FillPcListView() { m_dlg.FillFileListView(media::kSidePc); }

int CMainDlgServices::BrowseSaveFile(std::string& path, const std::string& filter)
{
    // The helper takes "desc|patterns|...||"; its names match without regard to case.
    const char* helperFilter = filter.rfind("MP4", 0) == 0 ? "MP4 Files (*.mp4)|*.mp4|All Files (*)|*||" : nullptr;
    // Only a result of 1 counts as a chosen file. A filter that does not begin with "MP4" is
    // dropped, and the helper gets a null filter instead.
    return BrowseForFile(path, 1, helperFilter) == 1 ? 1 : 0;
}

int CMainDlgServices::BrowseFolder(std::string& folder)
{
    // The dialog is opened through the UI bridge rather than directly, since jobs may call this
    // from their own thread. The lambda writes into the caller's folder by reference, and any
    // result but 1 is reported as 0.
    return platform::UiBridge::Invoke([&] { return BrowseForFolder(&m_dlg, folder); }, 0) == 1 ? 1 : 0;
}

void CMainDlgServices::RunSavesWork(int tab, int argument, const platform::Event& stop)
{
    m_dlg.SavesPage().RunSavesWork(tab, argument, stop);
}

std::shared_ptr<const platform::MessageBoxStyle> CMainDlgServices::BoxStyle(unsigned type,
                                                                            const std::vector<std::string>& captions)
{
    // Two box types alone get a style of their own; the rest receive an empty pointer. The caption
    // count picks the variant: three captions pass false, four pass true.
    if (type != 0x9998 && type != 0x9999)
        return {};
    return media::OverwriteBoxStyle(captions.size() > 3);
}

// ---- commands -----------------------------------------------------------------------------------------------

CMainDlgServices& CMainDlg::Services() { return *m_pServices; }

// Collects all that the job needs into one request, then hands it over, so the job does not have
// to read the window's selection itself. Returns true only if the job started; on false the
// controls named in disable are enabled again.
bool CMainDlg::StartTransfer(int argument, int priority, std::initializer_list<int> disable)
{
    CMainDlgServices& s = Services();
    const int tab = m_iCurrentTab;
    // Fetched before the refusal below, so this call happens even when no job can start. The value
    // 1, set by OnVideoStraightCopy, means copy without converting; every other value leaves
    // conversion on.
    const int rowAction = MediaPages().TakeRowAction();
    if (m_bClosing || m_BusyJobSlot.IsTaken())
        return false;
    media::TransferRequest r;
    r.tab = tab;
    r.copyWithoutConverting = rowAction == 1;
    r.altCardKind = (g_Settings.Get(settings::kVideoFlags) & 0x200) != 0;
    r.imageCopyMode = g_Settings.Get(settings::kImageCopyMode);
    r.placement = VideoPanel().TakePlacement();
    r.lastOutputPath = g_Settings.Get(settings::kDocumentsFolder);
    {
        // One consistent picture of the selection, taken under the list lock.
        const auto lists = s.Library().LockLists();
        if (skin::CVXListView* list = s.PcList(tab)) {
            for (int row = 0, n = list->GetItemCount(); row < n; ++row) {
                if (!list->IsItemSelected(row))
                    continue;
                media::TransferItem item;
                // Row and source path are kept together because a row number alone can go stale
                // while the job runs; DeselectPcRow checks the one against the other.
                item.row = row;
                item.source = list->GetSubItemText(row, 5).value_or("");
                // A selected row whose path the library does not know is skipped, so the request
                // can hold fewer items than the list shows as selected, or none at all.
                const auto listed = s.Library().FindListedFile(item.source);
                if (!listed)
                    continue;
                item.target = listed->name;
                item.size = listed->size;
                r.items.push_back(std::move(item));
            }
        }
        if (tab == kTabMusic || tab == kTabImages) {
            r.openGroup = s.Library().CurrentGroup();
            // The group row the user clicked last, not the list's hover row: that goes when the pointer leaves.
            if (skin::CVXListView* card = s.CardList(tab)) {
                const int clicked = s.Library().ClickedGroupRow();
                // Column 6 must hold 1 for the row to count as a group, and column 1 gives its
                // name. With no clicked row (a negative index) or another kind of row,
                // clickedGroup stays as it was created.
                if (clicked >= 0 && card->GetSubItemValue(clicked, 6) == 1)
                    r.clickedGroup = card->GetSubItemText(clicked, 1).value_or("");
            }
        }
    }
    // The panel's choices; the trim goes to its own video, whatever is chosen with it.
    r.panel = VideoPanel().TakePanelSnapshot();
    for (int id : disable)
        if (QWidget* w = Item(id))
            w->setEnabled(false);
    // The request is moved into the job here, so r must not be read after this line.
    if (!s.Transfer().Start(argument, std::move(r), priority)) {
        for (int id : disable)
            if (QWidget* w = Item(id))
                w->setEnabled(true);
        return false;
    }
    UpdateButtons();
    m_RemovableMemory.SetProgressPercent(0.0f);
    Button(IDC_CANCEL_JOB)->setEnabled(true);
    Button(IDC_CANCEL_JOB)->show();
    return true;
}

// Chooses by tab and list mode. Branches with their own handling return early; whatever is left
// reaches StartTransfer with argument 1, where OnCopyToCard passes 0.
void CMainDlg::OnActionButton()
{
    const int tab = m_iCurrentTab;
    if (tab == kTabVideo && m_iListMode == kBatchListMode) {
        MediaPages().SetRowAction(0);
        BatchPage().AddSelectedToBatch(true);
        return;
    }
    if (tab == kTabDvd) {
        MediaPages().SetRowAction(0);
        DvdPage().RefreshDvdTitles();
        return;
    }
    if (tab == kTabCd) {
        CdPage().OnRipToSd();
        return;
    }
    if (tab == kTabOnline || tab == kTabCardSaves || tab == kTabPcSaves) {
        SavesPage().OnSavesAction();
        return;
    }
    if (tab == kTabPodcasts)
        Podcasts().OpenPodcastFolders();
    StartTransfer(1, THREAD_PRIORITY_NORMAL, {IDC_OPTIONS, IDC_LIST_VIDEOS_PC});
}

// Adding to the batch comes before the card check, so it works with no card and during a job. The
// DVD copy and the normal transfer both need a ready card and a free job slot.
void CMainDlg::OnCopyToCard()
{
    const int tab = m_iCurrentTab;
    if (tab == kTabVideo && m_iListMode == kBatchListMode) {
        MediaPages().SetRowAction(0);
        BatchPage().AddSelectedToBatch(false);
        return;
    }
    if (m_BusyJobSlot.IsTaken() || !m_RemovableMemory.IsReady()) {
        // A path that ends before StartTransfer has to reset the row action itself. Otherwise the
        // 1 from OnVideoStraightCopy would stay behind and turn a later, ordinary transfer into a
        // copy without conversion.
        MediaPages().SetRowAction(0);
        return;
    }
    if (tab == kTabDvd) {
        MediaPages().SetRowAction(0);
        DvdPage().OnDvdToCard();
        return;
    }
    StartTransfer(0, THREAD_PRIORITY_HIGHEST,
                  {IDC_OPTIONS, IDC_LIST_VIDEOS_PC, IDC_LIST_MUSIC_PC, IDC_LIST_IMAGES_PC, IDC_LIST_MUSIC_CARD,
                   IDC_LIST_IMAGES_CARD});
}

namespace {
bool HasSelection(skin::CVXListView* l) { return l && l->GetSelectedCount() > 0; }
}  // namespace

void CMainDlg::OnVideoToCard()
{
    if (!HasSelection(List(IDC_LIST_VIDEOS_PC)))
        return;
    MediaPages().SetRowAction(0);
    OnCopyToCard();
}

void CMainDlg::OnVideoConvertOnly()
{
    if (!HasSelection(List(IDC_LIST_VIDEOS_PC)))
        return;
    MediaPages().SetRowAction(0);
    OnActionButton();
}

void CMainDlg::OnVideoStraightCopy()
{
    if (!HasSelection(List(IDC_LIST_VIDEOS_PC)))
        return;
    // Set only after the selection check, so a click with nothing selected leaves no row action
    // waiting. It must precede OnCopyToCard, which either resets it or passes on to StartTransfer,
    // where it is read.
    MediaPages().SetRowAction(1);
    OnCopyToCard();
}

void CMainDlg::OnCancelButton()
{
    // Both: a running transfer must stay cancellable whatever else runs.
    SavesPage().CancelSaveDownload();
    // These calls only ask the jobs to stop. The main slot stays taken until the job's finished
    // message reaches OnJobFinished, so no new transfer can start before then.
    CThread::RequestStop(m_PcSavesJobSlot);
    CThread::RequestStop(m_BusyJobSlot);
    // Ten ticks of the 300 ms timer keep the message for about three seconds.
    ShowStatusMessageOverJob(res::IDS_CANCELLED, 10);
    // Greyed so that it cannot be pressed again while the job winds down; OnJobFinished hides it
    // and enables it for the next job.
    Button(IDC_CANCEL_JOB)->setEnabled(false);
    Button(IDC_CANCEL_JOB)->update();
    RepaintStatus();
}

namespace {
// Changes the 0x200 bit and keeps the other flags: 0x203 switched off becomes 0x003, and switching
// on brings 0x203 back. Refused while a main job runs; when the bit already has the wanted value,
// nothing is written or redrawn.
void SetAltCardKind(CMainDlg& d, bool on)
{
    if (d.BusySlot().IsTaken())
        return;
    const int flags = g_Settings.Get(settings::kVideoFlags);
    if (((flags & 0x200) != 0) == on)
        return;
    g_Settings.Set(settings::kVideoFlags, on ? (flags | 0x200) : (flags & ~0x200));
    d.UpdateOptionButtons();
    d.update();
}
}  // namespace

void CMainDlg::OnClearAltCardKind() { SetAltCardKind(*this, false); }
void CMainDlg::OnSetAltCardKind() { SetAltCardKind(*this, true); }

namespace {
void Toggle(CMainDlg& d, skin::CVXListView* l)
{
    if (!l)
        return;
    // A partial selection is completed first: with 3 of 5 rows selected all 5 become selected, and
    // the next press clears them. An empty list compares 0 with 0 and takes the SelectNone branch.
    if (l->GetSelectedCount() == l->GetItemCount())
        l->SelectNone();
    else
        l->SelectAll();
    d.UpdateButtons();
    d.update();
}
}  // namespace

// The button's meaning depends on the tab. Where there is a plain list it toggles the selection,
// but on the DVD tab it starts the copy to the PC and on the podcasts tab it adds an address.
void CMainDlg::OnSelectAllPcButton()
{
    switch (m_iCurrentTab) {
    case kTabVideo:
        Toggle(*this, List(IDC_LIST_VIDEOS_PC));
        break;
    case kTabMusic:
        Toggle(*this, List(IDC_LIST_MUSIC_PC));
        break;
    case kTabImages:
        Toggle(*this, List(IDC_LIST_IMAGES_PC));
        break;
    case kTabCardSaves:
        Toggle(*this, List(IDC_LIST_CARD_SAVES));
        break;
    case kTabPcSaves:
        Toggle(*this, List(IDC_LIST_PC_SAVES));
        break;
    case kTabDvd:
        DvdPage().OnDvdToPc();
        break;
    case kTabPodcasts:
        Podcasts().AddPodcastUrl();
        break;
    case kTabCd:
        CdPage().ToggleCheckAll();
        break;
    case kTabOnline:
        SavesPage().OnSavesSelectAll();
        break;
    default:
        break;
    }
}

void CMainDlg::OnSelectAllCardButton()
{
    switch (m_iCurrentTab) {
    case kTabImages:
        Toggle(*this, List(IDC_LIST_IMAGES_CARD));
        break;
    case kTabMusic:
        Toggle(*this, List(IDC_LIST_MUSIC_CARD));
        break;
    case kTabVideo:
    case kTabDvd:
        Toggle(*this, m_iListMode == kBatchListMode ? List(IDC_LIST_BATCH) : List(IDC_LIST_VIDEOS_CARD));
        break;
    case kTabPodcasts:
        Toggle(*this, List(IDC_LIST_PODCASTS_CARD));
        break;
    // The same card saves list is reached from the other button when the card saves tab is open;
    // on the online tab it belongs to this one.
    case kTabOnline:
        Toggle(*this, List(IDC_LIST_CARD_SAVES));
        break;
    default:
        break;
    }
}

// ---- messages from jobs ---------------------------------------------------------------------------------

bool CMainDlg::OnFeatureMessage(int message, intptr_t wParam)
{
    if (message == WM_JOB_FINISHED) {
        OnJobFinished(JobFinishedId(wParam));
        return true;
    }
    if (message == WM_PROGRESS_CHANGED) {
        if (m_pServices)
            m_pServices->ProgressHandled();
        // While closing, the repaint is dropped, but the message still counts as handled.
        if (!m_bClosing)
            RepaintStatus();
        return true;
    }
    return false;
}

// Ends a main job on the window's side: frees the slot, restores the controls, checks the drive,
// then brings the card view up to date.
void CMainDlg::OnJobFinished(uint64_t id)
{
    if (m_bClosing)
        return;
    // The id guards against a late message: if job 7 reports its end when job 8 already holds the
    // slot, the slot stays taken and the block below is skipped.
    m_BusyJobSlot.ClearIf(id);
    UpdateButtons();
    // Another main job already holds the slot: its controls stay as they are.
    if (!m_BusyJobSlot.IsTaken()) {
        Button(IDC_CANCEL_JOB)->hide();
        Button(IDC_CANCEL_JOB)->setEnabled(true);
        // Every control that a StartTransfer caller disables must be in this list, or it would
        // stay disabled after the job. Ids without a widget are passed over.
        for (int id2 : {IDC_OPTIONS,          IDC_QUALITY_LEVEL0, IDC_QUALITY_LEVEL1,   IDC_QUALITY_LEVEL2,
                        IDC_QUALITY_LEVEL3,   IDC_QUALITY_LEVEL4, IDC_QUALITY_LEVEL5,   IDC_ASPECT_WIDE,
                        IDC_ASPECT_CINEMA,    IDC_ASPECT_NORMAL,  IDC_TAB_MUSIC,        IDC_TAB_VIDEO,
                        IDC_TAB_IMAGES,       IDC_TAB_HIDDEN,     IDC_TAB_ONLINE_SAVES, IDC_TAB_CARD_SAVES,
                        IDC_TAB_PC_SAVES,     IDC_LIST_CD_RIP,    IDC_LIST_DVD_RIP,     IDC_LIST_VIDEOS_PC,
                        IDC_LIST_VIDEOS_CARD, IDC_LIST_MUSIC_PC,  IDC_LIST_IMAGES_PC,   IDC_LIST_MUSIC_CARD,
                        IDC_LIST_IMAGES_CARD})
            if (QWidget* w = Item(id2))
                w->setEnabled(true);
    }
    // The drive is verified before the status text is built, because that text is made from the
    // card state and drive letter.
    m_RemovableMemory.VerifyDrive();
    UpdateCardStatusText();
    const bool relisted = m_pServices && m_pServices->Transfer().TakeCardListCurrent();
    // The refresh is skipped only when the transfer reports its card list as current and the list
    // mode is 0. In any other mode, or without that report, the card is listed again.
    if (!(relisted && m_iListMode == 0) && m_pServices)
        m_pServices->RefreshCardView();
    UpdateButtons();
    update();
}
