// The podcasts page's jobs and actions: the view job, the directory download, the row buttons, download
// progress, and copying an episode onto the card.
#include <QThread>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "app/pages/PageHost.h"
#include "app/MainDlgLogic.h"
#include "skin/DialogUnits.h"
#include "skin/SkinBox.h"
#include "skin/SkinDialog.h"
#include "app/MainDlgIds.h"
#include "app/MainDlgServices.h"
#include "app/pages/MediaPages.h"
#include "app/pages/PodcastsPage.h"
#include "core/FileHelpers.h"
#include "core/PathHelpers.h"
#include "core/Settings.h"
#include "core/TextHelpers.h"
#include "media/CardDeletion.h"
#include "media/CardUi.h"
#include "media/MediaLibrary.h"
#include "media/RemovableMemory.h"
#include "media/Tabs.h"
#include "media/Transfer.h"
#include "net/HttpDownloader.h"
#include "net/RemoteImageCache.h"
#include "net/ServerSettings.h"
#include "net/XMLRequest.h"
#include "platform/Event.h"
#include "platform/MessageBox.h"
#include "platform/PostedMessage.h"
#include "podcasts/EpisodeFiles.h"
#include "podcasts/FeedParse.h"
#include "podcasts/PodcastButtons.h"
#include "podcasts/PodcastRows.h"
#include "podcasts/RSSFeedOptionsDlg.h"
#include "res/strings/StringTable.h"
#include "skin/SkinButton.h"
#include "skin/SkinMsgBox.h"
#include "skin/VXListView.h"

using namespace podcasts;
using media::kTabPodcasts;
using namespace std::chrono_literals;

namespace {

// Opens a downloaded episode in the desktop's player; says so when no player takes its type.
void PlayEpisodeFile(IPageHost& host, const std::string& path)
{
    // A true answer means a player took the file, and nothing more is shown.
    if (host.OpenFile(path))
        return;
    // The extension fills both text slots of the message format, so the string resource may hold
    // no more than two "%s". snprintf cuts a longer result to fit buf.
    const std::string ext = GetFileExtension(path, 8);
    char buf[512];
    std::snprintf(buf, sizeof buf, res::LoadString(res::IDS_NO_PLAYER_FOR_TYPE).c_str(), ext.c_str(), ext.c_str());
    skin::ShowSkinMessageBox(buf, 0);
}

}  // namespace

// Ties each job id to the method that runs it. The StartJob calls below pass only the page and an
// id, so a job id added to this page needs its body registered here as well.
void CPodcastsPage::RegisterJobs()
{
    CRSSFeeds::RegisterJobs();
    CEpisodeDownloads::RegisterJobs();
    RegisterJobBody<CPodcastsPage>(JOB_PODCAST_VIEW,
                                   [](CPodcastsPage& p, CThread& job) { return p.PodcastViewJob(job); });
    RegisterJobBody<CPodcastsPage>(JOB_PODCAST_DIRECTORY,
                                   [](CPodcastsPage& p, CThread& job) { return p.DownloadPodcastDirectoryJob(job); });
    RegisterJobBody<CPodcastsPage>(JOB_PODCAST_TO_SD,
                                   [](CPodcastsPage& p, CThread& job) { return p.CopyPodcastToSdJob(job); });
}

// ---- the view job ------------------------------------------------------------------------------------------

void CPodcastsPage::OnFeedsUpdated()
{
    // A closing window gets no new job, and the request is dropped.
    if (m_host.IsClosing())
        return;
    // One view job serves all requests: it keeps its slot for as long as it loops, so a later
    // message finds the slot taken and only raises the count.
    if (!m_host.Slot(WindowJob::PodcastView).IsTaken())
        CThread::StartJob(m_host.Slot(WindowJob::PodcastView), this, JOB_PODCAST_VIEW, 0, {},
                          THREAD_PRIORITY_BELOW_NORMAL);
    // The count is the job's queue. Three messages in a row make it 3, and the job takes one off
    // per pass. Raising it after StartJob is harmless, because the job looks at it again every 200
    // ms.
    ++m_iPodcastViewRefresh;
}

// Loops on its own thread until it is stopped or the window closes. Each request it takes parses
// both feed stores and then fills the list that is showing.
int CPodcastsPage::PodcastViewJob(CThread& job)
{
    const platform::Event& stop = job.StopEvent();
    while (!stop.IsSet() && !m_host.IsClosing()) {
        // Takes exactly one request, for example 2 becomes 1. If another thread raised the count
        // between the read and the exchange, the exchange fails, nothing is lost, and the next
        // turn tries again.
        int pending = m_iPodcastViewRefresh.load();
        if (pending <= 0 || !m_iPodcastViewRefresh.compare_exchange_strong(pending, pending - 1)) {
            // Waits on the stop event rather than sleeping, so a stop ends the pause early.
            stop.WaitFor(200ms);
            continue;
        }
        const int page = g_Settings.Get(settings::kPodcastPage);
        // The request is already counted off here, so on page 2 it is dropped without parsing. The
        // next turn comes round to the wait once the count is down to 0.
        if (page == 2)
            continue;
        // The store behind the showing page goes first: the feeds for page 0, the directory for
        // page 1.
        CRSSFeeds& first = page == 0 ? m_RSSFeeds : m_PodcastDirectory;
        CRSSFeeds& second = page == 0 ? m_PodcastDirectory : m_RSSFeeds;
        for (CRSSFeeds* store : {&first, &second}) {
            // The wait for access gives up when the job is stopped, and the store is then skipped.
            // The access ends with each turn of the loop, so this job never holds both stores at
            // once.
            CRSSFeeds::Access a = store->GetAccessUntil(stop);
            if (a)
                store->ParseFeedEpisodes();
        }
        // A stop during the parsing must not go on to touch the list.
        if (stop.IsSet())
            break;
        // Rows are filled only while the podcasts tab is current. On another tab the parsed
        // episodes stay in the stores and the list is left alone.
        if (m_host.CurrentTab() == kTabPodcasts && !(page == 1 && m_iPodcastView == 0))
            FillPodcastList(page);
        else if (m_host.CurrentTab() == kTabPodcasts)
            FillPodcastList(1);
    }
    // Released last, so OnFeedsUpdated cannot start a second view job while this one still works
    // on the list.
    job.ReleaseSlot(m_host.Slot(WindowJob::PodcastView));
    return 0;
}

// ---- the directory ------------------------------------------------------------------------------------------

int CPodcastsPage::DownloadPodcastDirectoryJob(CThread& job)
{
    const platform::Event& stop = job.StopEvent();
    std::string url;
    m_host.XMLRequest().GetValue("PODCAST_LIST_URL", url);
    // Without the key the server settings are fetched first and the key is then looked up again.
    // The two texts that the fetch returns are not used here.
    if (url.empty()) {
        std::string value, text;
        m_host.ServerSettings().FetchServerSettings(value, nullptr, &stop, text);
        m_host.XMLRequest().GetValue("PODCAST_LIST_URL", url);
    }
    // Stays false on each path that brings no text: no address, a stop, or a failed download.
    bool loaded = false;
    if (!url.empty() && !stop.IsSet()) {
        net::CRemoteImageCache cache;
        // Held in memory, with kDirectoryTextCap passed as the limit on its size.
        const int r = cache.DownloadToMemory(url, &stop, nullptr, -1, kDirectoryTextCap);
        if (r == net::DL_OK && !stop.IsSet()) {
            const auto& b = cache.DownloadBuffer();
            // The bytes are copied out because the buffer belongs to the local cache and goes with
            // it at the end of this block. The text is handed over as a shared constant string.
            SetDirectoryText(std::make_shared<const std::string>(b.begin(), b.end()));
            loaded = true;
        }
    }
    // A missing key, a failed or stopped download: the next opening of the page tries again.
    if (!loaded)
        m_bDirectoryPending = true;
    // The pending flag is set before the slot is released, so code that finds the slot free also
    // finds the flag up to date.
    job.ReleaseSlot(m_host.Slot(WindowJob::PodcastDirectory));
    if (!stop.IsSet() && !m_host.IsClosing()) {
        // Only the directory's view 0 on page 1 is refilled here. With another view or page
        // showing, the new text is stored and the rows stay as they are.
        if (loaded && m_iPodcastView == 0 && g_Settings.Get(settings::kPodcastPage) == 1)
            FillPodcastList(1);
        m_host.Repaint();
        if (loaded)
            Downloads().StartScheduler();
    }
    return 0;
}

// ---- row buttons -------------------------------------------------------------------------------------------

// What a row button asks of the window.
class CPodcastsPage::ButtonHost : public IPodcastButtonsHost {
public:
    // Built on the stack for a single press, so the page reference and the list pointer looked up
    // here need to last only for that press.
    explicit ButtonHost(CPodcastsPage& page) : m_page(page), m_list(page.m_host.List(mainwin::IDC_LIST_RSS_FEEDS)) {}
    // A missing cell reads as empty text, so the button code needs no separate case for it.
    std::string CellText(int row, int col) override { return m_list->GetSubItemText(row, col).value_or(""); }
    void SetRowButtons(int row, const std::string& action, const std::string& list) override
    {
        // Both cells are set before the one redraw, so the row is not drawn with one new and one
        // old button.
        m_list->SetSubItemData(row, kColAction, skin::Cell(std::string_view(action)));
        m_list->SetSubItemData(row, kColList, skin::Cell(std::string_view(list)));
        m_list->Redraw();
    }
    void Refresh() override
    {
        // Page 1 refills the directory; any other page fills list 0.
        m_page.FillPodcastList(g_Settings.Get(settings::kPodcastPage) == 1 ? 1 : 0);
        m_page.m_host.UpdateButtons();
        m_page.m_host.RepaintWindow();
    }
    void SaveFeedList() override { m_page.SaveFeedList(true); }
    void CopyToCard(const std::string& path, int feed, int episode) override
    {
        m_page.StartCopyToCard(path, feed, episode);
    }
    void PlayFile(const std::string& path) override { PlayEpisodeFile(m_page.m_host, path); }
    void OpenFeedPage(int row, int which) override { m_page.OpenFeedPage(row, which); }
    void ShowFeedOptions(int feed) override { m_page.ShowFeedOptions(feed); }
    void OpenRatingNotes() override
    {
        // With no address set nothing opens and nothing is said. The message is for an address
        // that is there but could not be opened.
        std::string warn;
        m_page.m_host.XMLRequest().GetValue("PODCAST_RATING_WARN_URL", warn);
        if (!warn.empty() && !m_page.m_host.OpenUrl(warn))
            skin::ShowSkinMessageBox(res::LoadString(res::IDS_BROWSER_OPEN_FAILED), 0);
    }
    // -1 stands for no feed opened, which OnPodcastListButton and OnDownloadProgress read as the
    // list of feeds. The rows themselves are not changed here.
    void LeaveEpisodes() override { m_page.m_iSelectedFeed = -1; }
    void ShowEpisodes(int feed) override
    {
        // The feed is noted before the list is set up for it. Scrolling comes last, so the
        // episodes start at the top and not where the feeds list was left.
        m_page.m_iSelectedFeed = feed;
        m_page.SetupEpisodeList();
        m_list->ScrollToItem(0);
    }
    void ShowMessage(res::TextId stringId) override { skin::ShowSkinMessageBox(res::LoadString(stringId), 0); }
    void ShowDiskUsage() override { m_page.ShowPodcastDiskUsage(); }

private:
    CPodcastsPage& m_page;
    skin::CVXListView* m_list;
};

// The page and the opened feed decide what a row means: a directory entry on page 1, a feed on
// page 0 while m_iSelectedFeed is negative, otherwise an episode of that feed. On page 2 a press
// does nothing.
void CPodcastsPage::OnPodcastListButton(int row, int col)
{
    ButtonHost host(*this);
    const int page = g_Settings.Get(settings::kPodcastPage);
    if (page == 1)
        PressDirectoryButton(host, m_RSSFeeds, Downloads(), *this, row, col);
    else if (page == 0 && m_iSelectedFeed < 0)
        PressFeedButton(host, m_RSSFeeds, Downloads(), row, col);
    else if (page == 0)
        PressEpisodeButton(host, m_RSSFeeds, Downloads(), m_iSelectedFeed, row, col);
}

// Only starts the job; CopyPodcastToSdJob does the work on its own thread. While another job holds
// the busy slot the press is ignored without a message.
void CPodcastsPage::StartCopyToCard(const std::string& path, int feed, int episode)
{
    if (m_host.BusySlot().IsTaken())
        return;
    // The record travels with the job as a shared payload, so it outlives this call. The job
    // fetches it with Payload under the same type.
    auto rec = std::make_shared<PodcastCopyRecord>(PodcastCopyRecord{path, feed, episode});
    // A job that did not start must not bring up the Cancel button, since there would be no job
    // end to hide it again.
    if (!CThread::StartJob(m_host.BusySlot(), this, JOB_PODCAST_TO_SD, 0, {}, THREAD_PRIORITY_NORMAL, rec))
        return;
    // Cancel stops the copy as it does every job; the job's end hides it again.
    m_host.Button(mainwin::IDC_CANCEL_JOB)->setEnabled(true);
    m_host.Button(mainwin::IDC_CANCEL_JOB)->show();
}

// Copies what the dialog needs out of the store, shows the dialog without holding the store, then
// writes the choice back. The feed is looked up again by its index at that point.
void CPodcastsPage::ShowFeedOptions(int feed)
{
    int autoDownload = 0;
    std::string link, url, title;
    {
        // This block ends before the dialog opens, so the feeds are not locked for as long as the
        // user leaves it on screen.
        CRSSFeeds::Access a = m_RSSFeeds.GetAccess();
        if (!a)
            return;
        CRSSFeed* f = m_RSSFeeds.GetFeed(feed);
        if (!f)
            return;
        // The page link comes from the parsed document. A feed without a good one still gets its
        // dialog, with an empty link.
        if (f->m_iStatus == FEED_OK && f->m_pDocument) {
            ChannelInfo info;
            // Store access first, then the document's lock. Code that needs both must keep this
            // order, or two threads could wait for each other.
            std::lock_guard docLock(*f->m_pDocument);
            ReadChannelInfo(*f->m_pDocument, info);
            link = info.link;
        }
        autoDownload = f->m_bAutoDownload;
        url = f->m_csURL;
        title = f->m_csTitle;
    }
    CRSSFeedOptionsDlg dlg(m_host.Window(), autoDownload, link, url, title);
    // Each result except Cancel stores the auto-download switch, the two that go on to open a page
    // included.
    const int result = dlg.DoModal();
    if (result == CRSSFeedOptionsDlg::kCancel)
        return;
    SetFeedAutoDownload(feed, dlg.AutoDownload() != 0);
    // The feed's index is used as the row, which holds while the list shows the feeds in store
    // order. The 1 picks the feed's own address, the 0 its page link.
    if (result == CRSSFeedOptionsDlg::kOpenPage || result == CRSSFeedOptionsDlg::kOpenFeed)
        OpenFeedPage(feed, result == CRSSFeedOptionsDlg::kOpenFeed ? 1 : 0);
}

// The access lasts only for the if statement, so SaveFeedList runs after it has been given up. A
// feed that is gone by now changes nothing, but the list is still saved.
void CPodcastsPage::SetFeedAutoDownload(int feed, bool on)
{
    if (CRSSFeeds::Access a = m_RSSFeeds.GetAccess())
        if (CRSSFeed* f = m_RSSFeeds.GetFeed(feed))
            f->m_bAutoDownload = on ? 1 : 0;
    SaveFeedList(true);
}

void CPodcastsPage::OpenFeedPage(int row, int which)
{
    // The address is read from the row's cell, not from the store, so no access is needed. The row
    // must belong to the list now showing.
    const std::string url =
        m_host.List(mainwin::IDC_LIST_RSS_FEEDS)->GetSubItemText(row, which == 1 ? kColUrl : kColLink).value_or("");
    if (url.empty())
        return;
    QThread::msleep(10);
    if (!m_host.OpenUrl(url))
        skin::ShowSkinMessageBox(res::LoadString(res::IDS_BROWSER_OPEN_FAILED), 0);
}

// ---- messages ------------------------------------------------------------------------------------------------

void CPodcastsPage::OnDownloadProgress(intptr_t id, intptr_t bytes)
{
    // A negative id names no download slot and asks only for the status line to be repainted.
    if (id < 0) {
        m_host.RepaintStatus();
        return;
    }
    // The id packs a slot and a serial. Both go to NoteProgress, so a late message about an
    // earlier download can be told from the slot's present one.
    const int slot = CEpisodeDownloads::SlotOfProgressId(static_cast<int>(id));
    const auto serial = CEpisodeDownloads::SerialOfProgressId(static_cast<int>(id));
    auto info = m_downloads.GetSlot(slot);
    // Progress is drawn only in the rows of page 0 while the podcasts tab is current.
    if (g_Settings.Get(settings::kPodcastPage) != 0 || m_host.CurrentTab() != kTabPodcasts)
        return;
    int percent = 0;
    std::string text;
    // Needs a known size that the byte count does not exceed, which also rules out division by
    // zero. Doubles keep bytes * 100 from overflowing, and the cast rounds down: 2 of 3 bytes
    // gives 66.
    if (info.size > 0 && bytes <= info.size) {
        percent = static_cast<int>(static_cast<double>(bytes) * 100.0 / static_cast<double>(info.size));
        char buf[128];
        // The percentage is passed as a double to suit the format; an int in its place would be
        // misread by snprintf.
        std::snprintf(buf, sizeof buf, res::LoadString(res::IDS_DOWNLOADING_PERCENT).c_str(),
                      static_cast<double>(percent));
        text = buf;
    } else {
        const std::string f = res::LoadString(res::IDS_DOWNLOADING_UNKNOWN_SIZE);
        // The size is put in place of "%s" by hand, and the 2 skips those two characters. The
        // string must therefore contain "%s" in every language.
        const std::size_t at = f.find("%s");
        text = f.substr(0, at) + FormatSize(bytes, 0) + f.substr(at + 2);
        // With no usable size the percentage serves as a counter. One more than the last noted
        // value makes each message count as a change, so the byte text keeps moving.
        percent = info.percent + 1;
    }
    // NoteProgress also brings info up to date. If it refuses the message, or the slot now holds
    // another percentage, the row is left alone.
    if (!m_downloads.NoteProgress(slot, serial, percent, info) || info.percent != percent)
        return;
    auto* l = m_host.List(mainwin::IDC_LIST_RSS_FEEDS);
    const int selected = m_iSelectedFeed;
    // The feeds list shows progress only for episode 0 of a feed; an opened feed shows its own
    // episodes. With no feed open, feed 3 episode 0 is row 3 and feed 3 episode 5 has no row. With
    // feed 3 open, that episode is row 5.
    int row = -1;
    if (selected < 0 && info.episode == 0)
        row = info.feed;
    else if (selected >= 0 && selected == info.feed)
        row = info.episode;
    // The list may hold fewer rows than the stores have entries, for instance while it is being
    // refilled.
    if (row < 0 || row >= l->GetItemCount())
        return;
    l->SetSubItemData(row, kColAction, skin::Cell(std::string_view(text)));
    l->SetSubItemData(row, kColList, skin::Cell(std::string_view(res::LoadString(res::IDS_CANCEL))));
    l->Redraw();
}

bool CPodcastsPage::OnPodcastMessage(int message, intptr_t wParam, intptr_t lParam)
{
    if (message == WM_FEEDS_UPDATED) {
        OnFeedsUpdated();
        return true;
    }
    if (message == WM_DOWNLOAD_PROGRESS) {
        OnDownloadProgress(wParam, lParam);
        return true;
    }
    // While the window closes, a WM_PODCAST_UI message is reported as handled but does nothing. A
    // message of any other kind returns false, so the caller can look elsewhere.
    if (message != WM_PODCAST_UI || m_host.IsClosing())
        return message == WM_PODCAST_UI;
    switch (wParam) {
    case kPodcastUnsupported:
        skin::ShowSkinMessageBox(res::LoadString(res::IDS_PODCAST_TYPE_UNSUPPORTED), 0);
        break;
    case kPodcastFinished:
        // Goes on into the refill, because the rows of ended downloads must show their new state.
        OnEpisodesFinished(lParam);
        [[fallthrough]];
    case kPodcastRefill:
        // The posted request may arrive after the user has moved on, so the tab and the page are
        // checked now and not when it was sent.
        if (m_host.CurrentTab() == kTabPodcasts && g_Settings.Get(settings::kPodcastPage) == 0) {
            FillPodcastList(0);
            m_host.UpdateButtons();
            m_host.RepaintWindow();
        }
        break;
    case kPodcastFolderButton:
        UpdatePodcastFolderButton();
        ShowPodcastDiskUsage();
        break;
    default:
        break;
    }
    return true;
}

// Downloads ended: episodes downloaded in full join the PC music or video list when the settings ask for it;
// the disk-usage line shows the folders again.
void CPodcastsPage::OnEpisodesFinished(intptr_t result)
{
    // The setting is tested inside the loop, so the finished paths are taken whether or not they
    // are added to a list.
    media::CMediaLibrary* lib = &m_host.Media();
    for (const std::string& path : TakeFinishedFiles()) {
        if (!g_Settings.Get(settings::kAddEpisodesToLists) || !lib)
            continue;
        const std::string ext = MediaExtension(path);
        // An mp3 goes to the music list; m4v, mov and mp4 go to the video list. Another type, such
        // as m4a, joins neither.
        const int tab = ext == "mp3"                                     ? media::kTabMusic
                        : (ext == "m4v" || ext == "mov" || ext == "mp4") ? media::kTabVideo
                                                                         : -1;
        if (tab < 0)
            continue;
        // Held from the search to the insertion, so no other thread can add the same path in
        // between and list it twice. It is released before the next path.
        auto lock = lib->LockLists();
        CFileList* head = lib->TabFileList(tab);
        if (head && !media::CMediaLibrary::FindFileInList(head, path)) {
            lib->AddFileToList(head, path, {});
            lib->NoteListsChanged();
            m_host.MarkFileListsChanged();
        }
    }
    UpdatePodcastFolderButton();
    if (result == EPISODE_DL_OK) {
        m_host.UpdateCardStatusText();
        m_host.RefreshCardView();
    }
    // Whatever the end, the folders as they now stand: a download that did not finish has taken its part-file
    // away by now. An episode of a type not downloaded never began.
    if (result != EPISODE_DL_UNSUPPORTED)
        ShowPodcastDiskUsage();
}

// ---- copying to the card -------------------------------------------------------------------------------------

int CPodcastsPage::CopyPodcastToSdJob(CThread& job)
{
    // Without a record the job skips the copy but still goes through its ending below.
    const auto rec = job.Payload<PodcastCopyRecord>();
    // The old percentage is cleared and a refill is posted before the copy starts.
    // OnPodcastMessage carries out the refill when the window gets the message.
    m_host.RemovableMemory().SetProgressPercent(0);
    platform::PostMessageTo(m_host.Window(), WM_PODCAST_UI, kPodcastRefill);
    if (rec) {
        // Lower-cased, so "M4A" is refused just like "m4a". Past that refusal, mp3 is passed on as
        // kind 0 and copied as it is, and everything else as kind 2 and converted as video.
        const std::string ext = AsciiLower(GetFileExtension(rec->m_csPath, 21));
        if (ext == "m4a" || ext == "m4b")
            platform::ShowMessageBox(res::LoadString(res::IDS_M4A_ENHANCED_REFUSED), platform::MB_OK);
        else
            CopyPodcastToCard(rec->m_csPath, ext == "mp3" ? 0 : 2, job.StopEvent());
    }
    // The slot is released before the two messages are posted, so the window finds it free when it
    // handles them.
    job.ReleaseSlot(m_host.BusySlot());
    job.PostJobFinished(m_host.Window());
    platform::PostMessageTo(m_host.Window(), WM_PODCAST_UI, kPodcastRefill);
    return 0;
}

// Copies one episode, tells the user how it went, and clears up the converted files. Kind 0 goes
// through CopyAudioToCard, any other through CopyVideoToCard.
PodcastCopyResult CPodcastsPage::CopyPodcastToCard(const std::string& path, int kind, const platform::Event& stop)
{
    media::CRemovableMemory& card = m_host.RemovableMemory();
    card.SetProgressPercent(0);
    std::string status = res::LoadString(res::IDS_COPYING) + " \"" + path + "\"";
    status = CutText(status, kStatusTextCut, "...");
    m_host.SetStatusText(status);
    m_host.RepaintStatus();
    // 8 is the code for nothing copied. It stands when a video has no services to convert it, and
    // TellCopyResult shows no message for it.
    int code = 8;
    std::string target;
    std::vector<std::string> made;
    if (kind == 0) {
        // No value means the user has already been told about the lack of room, so TellCopyResult
        // is passed over.
        const std::optional<int> copied = CopyAudioToCard(path, stop, target);
        if (!copied)
            return PodcastCopyResult::NoRoom;
        code = *copied;
    } else if (m_host.HasServices()) {
        code = CopyVideoToCard(path, stop, target, made);
    }
    // Done whatever the code, since a copy that broke off may have changed the free space too.
    card.RefreshSpace();
    m_host.SetStatusText({});
    m_host.RepaintStatus();
    const PodcastCopyResult result = TellCopyResult(code, target);
    if (kind != 0 && m_host.HasServices()) {
        // If the card refused the converted files they can still be kept on the PC, and that
        // counts as Copied. Code 4 gets no such offer. Once the files are moved, the return skips
        // the clean-up below.
        if (result == PodcastCopyResult::Failed && code != 4 &&
            m_host.Services().Transfer().OfferToKeepConvertedFiles(kTabPodcasts, &made) == media::KeepResult::Moved)
            return PodcastCopyResult::Copied;
        for (const auto& f : made) {
            // Files that were not moved are temporary and go after success and failure alike. The
            // error code version of remove does not throw when a file is missing.
            std::error_code ec;
            std::filesystem::remove(f, ec);
            std::string thm = f;
            // The thumbnail has the video's name with another ending: for "ep.mp4", "ep.thm" is
            // removed as well.
            StripExtension(thm);
            std::filesystem::remove(thm + ".thm", ec);
        }
    }
    return result;
}

// The file as it stands onto the card's root: the copy's code; none when it does not fit (told).
std::optional<int> CPodcastsPage::CopyAudioToCard(const std::string& path, const platform::Event& stop,
                                                  std::string& target)
{
    media::CRemovableMemory& card = m_host.RemovableMemory();
    std::error_code ec;
    const auto size = static_cast<int64_t>(std::filesystem::file_size(path, ec));
    // If the size cannot be read the check is skipped, and the copy itself reports the trouble. A
    // file exactly as large as the free space passes.
    if (!ec && size > card.GetFreeBytes()) {
        char buf[512];
        std::snprintf(buf, sizeof buf, res::LoadString(res::IDS_CARD_SPACE_NEEDED).c_str(),
                      FormatSize(card.GetFreeBytes(), 0).c_str(), FormatSize(size, 0).c_str());
        platform::ShowMessageBox(buf, platform::MB_OK);
        // The caller returns early on an empty result, before it clears the status text, so that
        // is done here.
        m_host.SetStatusText({});
        return std::nullopt;
    }
    const std::string root = card.GetCardRoot();
    // A slash is added only if the root does not end in one: "/mnt/card" and "/mnt/card/" both
    // give "/mnt/card/ep.mp3".
    target = root + (root.empty() || root.back() != '/' ? "/" : "") + std::filesystem::path(path).filename().string();
    media::CopyToCardRequest r;
    r.source = path;
    r.target = target;
    // The request holds plain pointers to the stop event and to the local progress object, so both
    // must live until CopyFileToCard returns.
    r.stop = &stop;
    media::PostedCardProgress progress(m_host.Window());
    r.progress = &progress;
    return static_cast<int>(card.CopyFileToCard(r));
}

// A video episode converted for the console, then its parts onto the card (`made`: the converted files).
int CPodcastsPage::CopyVideoToCard(const std::string& path, const platform::Event& stop, std::string& target,
                                   std::vector<std::string>& made)
{
    convert::VideoConverter& conv = m_host.Services().Converter();
    convert::VideoInfo info;
    conv.ProbeVideoInfo(path, &stop, info);
    convert::VideoEncodeSettings s;
    s.m_szSource = path;
    s.m_szDest = conv.MakeTempVideoPath(path);
    s.m_iQuality = 1;
    // Mono stays mono. Any other count, such as 6 or an unread 0, becomes stereo.
    s.m_iChannels = info.m_iChannels == 1 ? 1 : 2;
    s.m_iSampleRate = info.m_iSampleRate;
    s.m_iWidth = info.m_iWidth;
    s.m_iHeight = info.m_iHeight;
    s.m_fFps = info.m_fFps;
    // Length and end are both the full duration, so nothing is trimmed.
    s.m_i64TrimLength = info.m_llDuration;
    s.m_i64TrimEnd = info.m_llDuration;
    s.m_iTrimEndFrame = info.m_iDurationFraction;
    const convert::ConvertOutcome out = conv.ConvertVideo(s, 3, &stop, {});
    // Set before the outcome is looked at, so the caller can remove the parts of a failed
    // conversion too.
    made = out.parts;
    // Conversion failures are told here with the source path and end in code 8, which keeps
    // TellCopyResult from showing a second message.
    if (out.code == convert::kConvertNoVideo) {
        platform::ShowMessageBox(std::string(convert::kNoVideoText) + "\r\n\r\n" + path, platform::MB_OK);
    } else if (out.code == convert::kConvertEmptyOutput || out.code == convert::kConvertDiskFull ||
               out.code == convert::kConvertUndecodable) {
        const res::TextId id = out.code == convert::kConvertEmptyOutput ? res::IDS_CONVERT_UNSUPPORTED
                               : out.code == convert::kConvertDiskFull  ? res::IDS_CARD_FULL
                                                                        : res::IDS_CONVERT_UNDECODABLE;
        platform::ShowMessageBox(res::LoadString(id) + "\r\n\r\n" + path, platform::MB_OK);
    } else if (out.code == convert::kConvertOk && !made.empty()) {
        media::CopyFilesRequest r;
        r.files = &made;
        r.kind = 2;
        r.stop = &stop;
        // The first part stands for all of them in a later error message.
        target = made.front();
        return static_cast<int>(m_host.Services().Transfer().CopyFilesToCard(r));
    }
    // Also reached without a message, for example when a conversion succeeds but yields no parts.
    return 8;
}

// Tells the user why a copy failed.
PodcastCopyResult CPodcastsPage::TellCopyResult(int code, const std::string& target)
{
    // Turns the copy code into the page's result. Codes 7 and 8 pass without a message; the other
    // failures each show one.
    switch (code) {
    case 0:
        return PodcastCopyResult::Copied;
    case 4:
        platform::ShowMessageBox(res::LoadString(res::IDS_OPEN_FILE_FAILED) + "\r\n" + target, platform::MB_OK);
        return PodcastCopyResult::Failed;
    case 5:
        platform::ShowMessageBox(res::LoadString(res::IDS_CARD_CREATE_FAILED) + "\r\n" + target, platform::MB_OK);
        return PodcastCopyResult::Failed;
    case 6:
        platform::ShowMessageBox(res::LoadString(res::IDS_CARD_WRITE_ERROR), platform::MB_OK);
        return PodcastCopyResult::Failed;
    case 7:
    case 8:
        return PodcastCopyResult::NothingCopied;
    case static_cast<int>(media::CardCopyResult::TooLarge):
        // Only the file name is shown: "/a/b.mp4" gives "b.mp4". Without a slash rfind returns
        // npos, adding 1 wraps it to 0, and the whole text is used.
        platform::ShowMessageBox(media::CTransfer::TooLargeText(target.substr(target.rfind('/') + 1)),
                                 platform::MB_OK);
        return PodcastCopyResult::Failed;
    default: {
        // A code with no case of its own still reaches the user, with its number in the text.
        char buf[128];
        std::snprintf(buf, sizeof buf, "Unknown error %i writing to the SD card.", code);
        platform::ShowMessageBox(buf, platform::MB_OK);
        return PodcastCopyResult::Failed;
    }
    }
}

// ---- deleting on the card ------------------------------------------------------------------------------------

void CPodcastsPage::DeletePodcastOnCard()
{
    auto* l = m_host.List(mainwin::IDC_LIST_PODCASTS_CARD);
    media::CRemovableMemory& card = m_host.RemovableMemory();
    if (!card.IsReady() || l->GetSelectedCount() == 0)
        return;
    // One row is deleted per call, the first of the selection. Its path comes from column 5.
    const int row = l->GetFirstSelectedItem();
    const std::string path = l->GetSubItemText(row, 5).value_or("");
    // The rows that followed the deleted one stand where it stood.
    m_host.MediaPages().KeepRowAtTop(mainwin::kTabPodcasts,
                                     m_host.MediaPages().RowToKeepAtTop(mainwin::kTabPodcasts, row));
    l->SetItemSelected(row, false);
    // Deleted on the card as it stands now, through its opened root, never by a path another folder took.
    if (!path.empty() && media::DeleteCardEntryList(card, {{path, false, true}}, false, {}).cardLost)
        platform::ShowMessageBox(res::LoadString(res::IDS_CARD_NOT_FOUND), platform::MB_OK);
    // The card is checked and the view rebuilt even when the delete failed, so the list shows what
    // the card really holds.
    card.VerifyDrive();
    m_host.RefreshCardView();
    m_host.UpdateButtons();
    m_host.RepaintWindow();
}
