// The podcasts page's jobs and actions: the view job, the directory download, the row buttons, download
// progress, and copying an episode onto the card.
#include <QThread>

#include <cstdio>
#include <filesystem>

#include "app/MainDlg.h"
#include "app/MainDlgIds.h"
#include "app/MainDlgPodcasts.h"
#include "app/MainDlgServices.h"
#include "core/FileHelpers.h"
#include "core/PathHelpers.h"
#include "core/Settings.h"
#include "core/TextHelpers.h"
#include "media/CardUi.h"
#include "media/MediaLibrary.h"
#include "media/RemovableMemory.h"
#include "media/Tabs.h"
#include "net/HttpDownloader.h"
#include "net/RemoteImageCache.h"
#include "net/ServerSettings.h"
#include "net/XMLRequest.h"
#include "platform/Event.h"
#include "platform/MessageBox.h"
#include "platform/PostedMessage.h"
#include "podcasts/EpisodeFiles.h"
#include "podcasts/FeedParse.h"
#include "podcasts/RSSFeedOptionsDlg.h"
#include "res/strings/StringTable.h"
#include "skin/SkinButton.h"
#include "skin/SkinMsgBox.h"

using namespace podcasts;
using media::kTabPodcasts;
using namespace std::chrono_literals;

namespace {

// These numbers match the Col enum of MainDlgPodcasts.cpp, whose fill writes the cells that are
// read here. A column moved there must move here too, and in the bare case labels 14, 16, 18 and
// 21 below.
constexpr int kColAction = 13, kColList = 15, kColUrl = 20, kColLink = 19;

std::string Str(int id) { return res::LoadString(id); }

// Opens a downloaded episode in the desktop's player; says so when no player takes its type.
void PlayEpisodeFile(const std::string& path)
{
    if (CMainDlg::OpenLocalFile(path))
        return;
    const std::string ext = GetFileExtension(path, 8);
    char buf[512];
    // The table text is itself the format, so entry 359 has to take exactly two strings, both
    // given the same extension. A longer result is cut to fit the buffer.
    std::snprintf(buf, sizeof buf, Str(359).c_str(), ext.c_str(), ext.c_str());
    skin::ShowSkinMessageBox(buf, 0);
}

// Ends the downloads of a feed that goes, and moves the later feeds' slots down one.
void EndFeedDownloads(CPodcastsPage& p, int feed)
{
    // Slots are matched by the feed's present index, so the cancels come before the shift. The
    // other way round, a later feed's slot could already carry the index being removed and lose
    // its download.
    for (int s = 0; s < 3; ++s)
        if (p.m_downloads.GetSlot(s).feed == feed)
            p.m_downloads.CancelEpisodeDownload(s);
    // With feed 2 going, a slot at work for feed 5 now says 4. The caller must take the feed out
    // of the store next, or slots and store disagree about which feed an index means.
    p.m_downloads.ShiftSlotFeedIndexes(feed);
}

}  // namespace

// StartJob is given a job number, an object and perhaps a payload, so the number needs its body
// bound here. A job added to the page needs a line of its own. Each lambda turns the dialog and
// thread into a member call.
void CMainDlg::RegisterPodcastJobs()
{
    CRSSFeeds::RegisterJobs();
    CEpisodeDownloads::RegisterJobs();
    RegisterJobBody<CMainDlg>(JOB_PODCAST_VIEW, [](CMainDlg& d, CThread& job) { return d.PodcastViewJob(job); });
    RegisterJobBody<CMainDlg>(JOB_PODCAST_DIRECTORY,
                              [](CMainDlg& d, CThread& job) { return d.DownloadPodcastDirectoryJob(job); });
    RegisterJobBody<CMainDlg>(JOB_PODCAST_TO_SD, [](CMainDlg& d, CThread& job) { return d.CopyPodcastToSdJob(job); });
}

// ---- the view job ------------------------------------------------------------------------------------------

void CMainDlg::OnFeedsUpdated()
{
    if (m_bClosing)
        return;
    // The slot keeps this to one view job at a time. The job stays alive between updates, so later
    // calls just add to the counter below.
    if (!m_PodcastViewJobSlot.IsTaken())
        CThread::StartJob(m_PodcastViewJobSlot, this, JOB_PODCAST_VIEW, 0, {}, THREAD_PRIORITY_BELOW_NORMAL);
    // Each count buys one pass of the job's loop. It is added whether or not the job was just
    // started, since the loop polls the counter and finds it within 200 ms.
    ++Podcasts().m_iPodcastViewRefresh;
}

// Waits for counted requests, has both stores parse their fetched feeds, then refills the visible
// list. The parsing is done here so that the window's thread need not wait for it. The loop ends
// on the stop event or when the dialog closes.
int CMainDlg::PodcastViewJob(CThread& job)
{
    const platform::Event& stop = job.StopEvent();
    CPodcastsPage& p = *m_pPodcasts;
    while (!stop.IsSet() && !m_bClosing) {
        int pending = p.m_iPodcastViewRefresh.load();
        // Takes one request off the counter: 3 becomes 2. If another thread changed it since the
        // load, the exchange fails, nothing is lost, and the loop tries again after the wait. The
        // test for 0 keeps the counter from going negative.
        if (pending <= 0 || !p.m_iPodcastViewRefresh.compare_exchange_strong(pending, pending - 1)) {
            stop.WaitFor(200ms);
            continue;
        }
        const int page = g_Settings.Get(settings::kPodcastPage);
        // Page 2 shows neither store, so the request is used up without any parsing. Opening
        // another section fills the list itself.
        if (page == 2)
            continue;
        // The store on show is parsed first, so a long parse of the other one does not come before
        // it.
        CRSSFeeds& first = page == 0 ? p.m_RSSFeeds : p.m_PodcastDirectory;
        CRSSFeeds& second = page == 0 ? p.m_PodcastDirectory : p.m_RSSFeeds;
        for (CRSSFeeds* store : {&first, &second}) {
            // The access object lives for one turn of the loop, so one store is let go before the
            // next is asked for. It tests false when the stop event ends the wait, and that store
            // is then skipped.
            CRSSFeeds::Access a = store->GetAccessUntil(stop);
            if (a)
                store->ParseFeedEpisodes();
        }
        if (stop.IsSet())
            break;
        // Page 2 was sorted out above, so page is 0 or 1 here and can serve directly as the fill's
        // directory flag.
        if (m_iCurrentTab == kTabPodcasts && !(page == 1 && m_iPodcastView == 0))
            FillPodcastList(page);
        else if (m_iCurrentTab == kTabPodcasts)
            FillPodcastList(1);
    }
    // While the slot is taken OnFeedsUpdated starts no new job, so it is given back as the last
    // step.
    job.ReleaseSlot(m_PodcastViewJobSlot);
    return 0;
}

// ---- the directory ------------------------------------------------------------------------------------------

int CMainDlg::DownloadPodcastDirectoryJob(CThread& job)
{
    const platform::Event& stop = job.StopEvent();
    std::string url;
    m_XMLRequest.GetValue("PODCAST_LIST_URL", url);
    // The address may be known from an earlier settings request. If not, the server settings are
    // fetched and the same key is read once more; if it is still empty, the job ends as not
    // loaded.
    if (url.empty() && m_pServerSettings) {
        std::string value, text;
        m_pServerSettings->FetchServerSettings(value, nullptr, &stop, text);
        m_XMLRequest.GetValue("PODCAST_LIST_URL", url);
    }
    bool loaded = false;
    if (!url.empty() && !stop.IsSet()) {
        net::CRemoteImageCache cache;
        const int r = cache.DownloadToMemory(url, &stop, nullptr, -1, kDirectoryTextCap);
        // The stop event is looked at again after the download, so a text that arrived while the
        // job was being stopped is dropped and counts as not loaded.
        if (r == net::DL_OK && !stop.IsSet()) {
            const auto& b = cache.DownloadBuffer();
            // The text goes in as a shared constant string. A fill that is still reading the
            // previous one keeps its own reference, so replacing it here does not pull it away.
            Podcasts().SetDirectoryText(std::make_shared<const std::string>(b.begin(), b.end()));
            loaded = true;
        }
    }
    // A missing key, a failed or stopped download: the next opening of the page tries again.
    if (!loaded)
        m_bDirectoryPending = 1;
    // This has to come before the fill below: FillPodcastList shows the "downloading" text for as
    // long as this slot is taken.
    job.ReleaseSlot(m_PodcastDirectoryJobSlot);
    if (!stop.IsSet() && !m_bClosing) {
        // Refills just when the category list is on show. On another page or inside a category the
        // text waits in the page object until the next fill reads it.
        if (loaded && m_iPodcastView == 0 && g_Settings.Get(settings::kPodcastPage) == 1)
            FillPodcastList(1);
        Repaint();
        if (loaded)
            Podcasts().m_downloads.StartScheduler();
    }
    return 0;
}

// ---- row buttons -------------------------------------------------------------------------------------------

void CMainDlg::OnPodcastListButton(int row, int col)
{
    CPodcastsPage& p = Podcasts();
    const int page = g_Settings.Get(settings::kPodcastPage);
    auto* l = m_vxlvRSSFeeds;
    // Redraws after a change to a store. It uses the page number read at entry, so it fills the
    // list that the click came from.
    auto refresh = [&] {
        FillPodcastList(page == 1 ? 1 : 0);
        UpdateButtons();
        update();
    };
    if (page == 1) {
        // Directory rows are found by address, not by row number. The fill leaves out feeds of
        // other categories, so row 3 here may be feed 12 of the store.
        const std::string url = l->GetSubItemText(row, kColUrl).value_or("");
        if (url.empty())
            return;
        // Adding or removing a subscription can change what an index in the store means, so an
        // opened feed is forgotten before either happens.
        if (col == kColAction || col == kColList)
            m_iSelectedFeed = -1;
        if (col == kColAction) {
            bool added = false;
            // added stays false when the store is busy or already has the address; the row is then
            // left as it was and nothing is saved. The lock ends with this block, before the save.
            if (CRSSFeeds::Access a = p.m_RSSFeeds.GetAccess()) {
                if (!p.m_RSSFeeds.HasFeed(url)) {
                    p.m_RSSFeeds.Init(&p);
                    p.m_RSSFeeds.AddFeed(url, {}, 0);
                    added = true;
                }
            }
            if (added) {
                // The row is changed in place instead of refilling the list. Texts 303 and 270 are
                // the ones FillPodcastList gives a subscribed row, so a later fill shows the same.
                l->SetSubItemData(row, kColAction, skin::Cell(std::string_view(Str(303))));
                l->SetSubItemData(row, kColList, skin::Cell(std::string_view(Str(270))));
                l->Redraw();
                SaveFeedList(1);
            }
        } else if (col == kColList) {
            bool removed = false;
            // Stays -1 when the store is busy as well as when the address is not in it; either way
            // the removal is skipped.
            int i = -1;
            if (CRSSFeeds::Access a = p.m_RSSFeeds.GetAccess())
                i = p.m_RSSFeeds.FindFeed(url);
            if (i >= 0) {
                // The downloads of the feed end first; no store lock is held while they are waited for.
                EndFeedDownloads(p, i);
                // The lock was given up while the downloads ended, so the feed is removed by its
                // address rather than by the index found earlier. A result of 0 means it was
                // removed.
                if (CRSSFeeds::Access a = p.m_RSSFeeds.GetAccess())
                    removed = p.m_RSSFeeds.RemoveFeedByUrl(url) == 0;
            }
            if (removed)
                SaveFeedList(1);
            l->SetSubItemData(row, kColAction, skin::Cell(std::string_view(Str(301))));
            l->SetSubItemData(row, kColList, skin::Cell(std::string_view("")));
            l->Redraw();
        } else if (col == 18) {
            OpenFeedPage(row, 0);
        } else if (col == 21) {
            std::string warn;
            m_XMLRequest.GetValue("PODCAST_RATING_WARN_URL", warn);
            if (!warn.empty() && !OpenHttpUrl(warn))
                skin::ShowSkinMessageBox(Str(193), 0);
        }
        return;
    }
    // Page 1 returned above and page 2 has no rows with buttons, which leaves the subscriptions.
    if (page != 0)
        return;
    // With no feed opened, the fill adds one row per subscribed feed in store order, so the row
    // number is the feed's index.
    if (m_iSelectedFeed < 0) {
        const int feed = row;
        std::string feedUrl, path;
        int status = 0, onPc = 0, episodes = 0;
        {
            // What the actions need is copied out under the lock, which ends with this block. The
            // actions queue downloads, open boxes or take the lock themselves, and must not run
            // while it is held here.
            CRSSFeeds::Access a = p.m_RSSFeeds.GetAccess();
            if (!a)
                return;
            CRSSFeed* f = p.m_RSSFeeds.GetFeed(feed);
            if (!f)
                return;
            feedUrl = f->m_csURL;
            status = f->m_iStatus;
            episodes = static_cast<int>(f->m_Episodes.size());
            if (episodes > 0)
                onPc = p.m_downloads.GetEpisodeFile(feed, 0, path);
        }
        // Whether a click means "cancel" is decided by what the row shows. Text 46 is put in this
        // column by the fill and by OnDownloadProgress while the newest episode downloads.
        const bool downloading = l->GetSubItemText(row, kColList).value_or("") == Str(46);
        switch (col) {
        case kColAction:
            if (episodes > 0) {
                // A result of 1 means the newest episode, index 0, is on the computer, so the
                // button copies it to the card. With any other result the button queues its
                // download.
                if (onPc == 1) {
                    // One slot serves the copying jobs, and a click while it is taken does
                    // nothing. The record carries its own copy of the path, since the job outlives
                    // this call.
                    if (!m_BusyJobSlot.IsTaken()) {
                        auto rec = std::make_shared<PodcastCopyRecord>(PodcastCopyRecord{path, feed, 0});
                        CThread::StartJob(m_BusyJobSlot, this, JOB_PODCAST_TO_SD, 0, {}, THREAD_PRIORITY_NORMAL, rec);
                    }
                } else {
                    p.m_downloads.QueueEpisodeDownload(feed, 0);
                }
            } else if (status == FEED_NOT_FETCHED || status == FEED_UNREADABLE || status == FEED_NO_INTERNET) {
                // The failed status is reset so that the feed counts as not fetched again. The
                // lock is let go at the end of this statement, before the refresh starts.
                if (CRSSFeeds::Access a = p.m_RSSFeeds.GetAccess())
                    if (CRSSFeed* f = p.m_RSSFeeds.GetFeed(feed))
                        f->m_iStatus = FEED_NOT_FETCHED;
                p.m_RSSFeeds.StartRefresh();
            } else {
                // Reached by feeds that were read but hold no episodes, and by those whose status
                // offers no retry, such as an address that is no feed.
                skin::ShowSkinMessageBox(Str(300), 0);
            }
            break;
        case 14:
            if (onPc == 1)
                PlayEpisodeFile(path);
            break;
        case kColList:
            if (downloading) {
                // The download may have ended since the row was drawn. The slot is then negative,
                // and the refill alone puts the row right.
                const int slot = p.m_downloads.SlotFetching(feed, 0);
                if (slot >= 0)
                    p.m_downloads.CancelEpisodeDownload(slot);
                refresh();
                break;
            }
            // Set before the calls below, because FillPodcastList decides by this index whether to
            // draw feeds or episodes.
            m_iSelectedFeed = feed;
            SetupEpisodeList();
            l->ScrollToItem(0);
            refresh();
            break;
        case 16: {
            // Downloads end first, while the index still fits. The feed then goes by the address
            // copied at the start, in case the list has changed during the wait.
            EndFeedDownloads(p, feed);
            if (CRSSFeeds::Access a = p.m_RSSFeeds.GetAccess())
                p.m_RSSFeeds.RemoveFeedByUrl(feedUrl);
            refresh();
            SaveFeedList(1);
            break;
        }
        case 18:
            ShowFeedOptions(feed);
            break;
        default:
            break;
        }
        return;
    }
    // One feed's episodes.
    const int feed = m_iSelectedFeed;
    std::string path;
    int state = 0, onPc = 0;
    {
        CRSSFeeds::Access a = p.m_RSSFeeds.GetAccess();
        if (!a)
            return;
        CRSSFeed* f = p.m_RSSFeeds.GetFeed(feed);
        // The row is checked against the episodes of this moment, since the store may have changed
        // after the list was drawn. A click on the single "no episodes" row of an empty feed also
        // ends here.
        if (!f || row < 0 || row >= static_cast<int>(f->m_Episodes.size()))
            return;
        state = f->m_Episodes[static_cast<std::size_t>(row)].m_iState;
        onPc = p.m_downloads.GetEpisodeFile(feed, row, path);
    }
    switch (col) {
    case 16:
        if (onPc == 1)
            PlayEpisodeFile(path);
        break;
    case kColAction:
        // After a network or host failure the button queues the episode again even if a file is
        // found. In other states a file on the computer is copied to the card, and a missing one
        // is downloaded.
        if (state == EPISODE_FAILED_NETWORK || state == EPISODE_FAILED_HOST || onPc != 1) {
            p.m_downloads.QueueEpisodeDownload(feed, row);
            refresh();
        } else if (!m_BusyJobSlot.IsTaken()) {
            auto rec = std::make_shared<PodcastCopyRecord>(PodcastCopyRecord{path, feed, row});
            CThread::StartJob(m_BusyJobSlot, this, JOB_PODCAST_TO_SD, 0, {}, THREAD_PRIORITY_NORMAL, rec);
        }
        break;
    case kColList:
        // Column 15 acts by state: a waiting episode goes back to EPISODE_NONE, a running download
        // is cancelled, and a finished file is deleted from the computer. The state was read under
        // an earlier lock, so feed and row are looked up afresh before writing.
        if (state == EPISODE_PENDING) {
            if (CRSSFeeds::Access a = p.m_RSSFeeds.GetAccess())
                if (CRSSFeed* f = p.m_RSSFeeds.GetFeed(feed); f && row < static_cast<int>(f->m_Episodes.size()))
                    f->m_Episodes[static_cast<std::size_t>(row)].m_iState = EPISODE_NONE;
        } else if (state == EPISODE_DOWNLOADING) {
            const int slot = p.m_downloads.SlotFetching(feed, row);
            if (slot >= 0)
                p.m_downloads.CancelEpisodeDownload(slot);
        } else if (onPc == 1) {
            std::error_code ec;
            // The overload with an error code does not throw, so a file that is already gone or in
            // use merely stays as it is, and the refill shows what is true.
            std::filesystem::remove(path, ec);
            ShowPodcastDiskUsage();
        }
        refresh();
        break;
    default:
        break;
    }
}

// Collects the feed's values under the lock, shows the dialog without it, then applies the answer.
// Holding the lock through DoModal would keep the fills and jobs from the store until the user is
// done.
void CMainDlg::ShowFeedOptions(int feed)
{
    CPodcastsPage& p = Podcasts();
    int autoDownload = 0;
    std::string link, url, title;
    {
        CRSSFeeds::Access a = p.m_RSSFeeds.GetAccess();
        if (!a)
            return;
        CRSSFeed* f = p.m_RSSFeeds.GetFeed(feed);
        if (!f)
            return;
        // The link is in the parsed document, so a feed without one leaves it empty. The
        // document's own lock is taken inside the store access, the same order as in the fill.
        if (f->m_iStatus == FEED_OK && f->m_pDocument) {
            ChannelInfo info;
            std::lock_guard docLock(*f->m_pDocument);
            ReadChannelInfo(*f->m_pDocument, info);
            link = info.link;
        }
        autoDownload = f->m_bAutoDownload;
        url = f->m_csURL;
        title = f->m_csTitle;
    }
    CRSSFeedOptionsDlg dlg(this, autoDownload, link, url, title);
    const int result = dlg.DoModal();
    if (result == CRSSFeedOptionsDlg::kCancel)
        return;
    // Each answer but cancel stores the flag, including the two that go on to open a page.
    SetFeedAutoDownload(feed, dlg.AutoDownload());
    if (result == CRSSFeedOptionsDlg::kOpenPage || result == CRSSFeedOptionsDlg::kOpenFeed)
        OpenFeedPage(feed, result == CRSSFeedOptionsDlg::kOpenFeed ? 1 : 0);
}

void CMainDlg::SetFeedAutoDownload(int feed, int flag)
{
    CPodcastsPage& p = Podcasts();
    // A feed that has gone meanwhile makes GetFeed return null, and no flag is changed. The lock
    // ends with this statement, before the list is saved.
    if (CRSSFeeds::Access a = p.m_RSSFeeds.GetAccess())
        if (CRSSFeed* f = p.m_RSSFeeds.GetFeed(feed))
            f->m_bAutoDownload = flag ? 1 : 0;
    SaveFeedList(1);
}

// Takes the address from the row's hidden cells, so it serves directory and subscriptions alike;
// ShowFeedOptions can pass a feed index because the two agree there. Rows not yet fetched or in
// error have no link cell, so with which 0 nothing opens for them.
void CMainDlg::OpenFeedPage(int row, int which)
{
    const std::string url = m_vxlvRSSFeeds->GetSubItemText(row, which == 1 ? kColUrl : kColLink).value_or("");
    if (url.empty())
        return;
    QThread::msleep(10);
    if (!OpenHttpUrl(url))
        skin::ShowSkinMessageBox(Str(193), 0);
}

// ---- messages ------------------------------------------------------------------------------------------------

void CMainDlg::OnDownloadProgress(intptr_t id, intptr_t bytes)
{
    // A negative id belongs to no download slot, and without a page there is nothing to update, so
    // just the status area is repainted.
    if (!m_pPodcasts || id < 0) {
        RepaintStatus();
        return;
    }
    CPodcastsPage& p = *m_pPodcasts;
    const int slot = CEpisodeDownloads::SlotOfProgressId(static_cast<int>(id));
    const auto serial = CEpisodeDownloads::SerialOfProgressId(static_cast<int>(id));
    auto info = p.m_downloads.GetSlot(slot);
    if (g_Settings.Get(settings::kPodcastPage) != 0 || m_iCurrentTab != kTabPodcasts)
        return;
    int percent = 0;
    std::string text;
    // With a known size, 3,000,000 of 12,000,000 bytes gives 25. An unknown size, or more bytes
    // than announced, shows the amount received instead.
    if (info.size > 0 && bytes <= info.size) {
        percent = static_cast<int>(static_cast<double>(bytes) * 100.0 / static_cast<double>(info.size));
        char buf[128];
        std::snprintf(buf, sizeof buf, Str(281).c_str(), static_cast<double>(percent));
        text = buf;
    } else {
        const std::string f = Str(312);
        const std::size_t at = f.find("%s");
        text = f.substr(0, at) + FormatSize(bytes, 0) + f.substr(at + 2);
        // Without a size this is no real percentage but a step counter, raised by one so that the
        // value differs from the last one noted.
        percent = info.percent + 1;
    }
    // The serial goes along with the slot number because slots are used again. Drawing goes on
    // only if the progress is accepted and info then holds this same percentage.
    if (!p.m_downloads.NoteProgress(slot, serial, percent, info) || info.percent != percent)
        return;
    auto* l = m_vxlvRSSFeeds;
    int row = -1;
    // The feed list shows just episode 0 of a feed, so feed 3 updates row 3 there and its older
    // episodes update nothing. With feed 3 opened, its episode 2 updates row 2.
    if (m_iSelectedFeed < 0 && info.episode == 0)
        row = info.feed;
    else if (m_iSelectedFeed >= 0 && m_iSelectedFeed == info.feed)
        row = info.episode;
    if (row < 0 || row >= l->GetItemCount())
        return;
    l->SetSubItemData(row, kColAction, skin::Cell(std::string_view(text)));
    // This text is also what OnPodcastListButton looks for to treat the next click as a cancel.
    l->SetSubItemData(row, kColList, skin::Cell(std::string_view(Str(46))));
    l->Redraw();
}

// Returns true when the message belongs to this page. While the dialog closes, a WM_PODCAST_UI
// message is swallowed without any work, and foreign messages still return false.
bool CMainDlg::OnPodcastMessage(int message, intptr_t wParam, intptr_t lParam)
{
    if (message == WM_FEEDS_UPDATED) {
        OnFeedsUpdated();
        return true;
    }
    if (message == WM_DOWNLOAD_PROGRESS) {
        OnDownloadProgress(wParam, lParam);
        return true;
    }
    if (message != WM_PODCAST_UI || m_bClosing)
        return message == WM_PODCAST_UI;
    switch (wParam) {
    case kPodcastUnsupported:
        skin::ShowSkinMessageBox(Str(295), 0);
        break;
    case kPodcastFinished:
        // Downloaded episodes join the PC music or video list when the settings ask for it.
        for (const std::string& path : Podcasts().TakeFinishedFiles()) {
            // The files have already been taken from the page, so one skipped here is not offered
            // again if the setting is turned on later.
            if (!g_Settings.Get(settings::kAddEpisodesToLists) || !m_pMedia)
                continue;
            const std::string ext = MediaExtension(path);
            const int tab = ext == "mp3"                                     ? media::kTabMusic
                            : (ext == "m4v" || ext == "mov" || ext == "mp4") ? media::kTabVideo
                                                                             : -1;
            if (tab < 0)
                continue;
            // Held over both the search and the adding, so no other holder of the lock can put the
            // same file in between.
            auto lock = m_pMedia->LockLists();
            CFileList* head = m_pMedia->TabFileList(tab);
            if (head && !media::CMediaLibrary::FindFileInList(head, path)) {
                m_pMedia->AddFileToList(head, path, {});
                m_pMedia->NoteListsChanged();
                m_bFileListsChanged = 1;
            }
        }
        UpdatePodcastFolderButton();
        // The result is that of the download which sent this message. The loop above may have
        // handled files of several downloads, as it takes all that are waiting.
        if (lParam == EPISODE_DL_OK) {
            UpdateCardStatusText();
            ShowPodcastDiskUsage();
            RefreshCardView();
        }
        [[fallthrough]];
    case kPodcastRefill:
        if (m_iCurrentTab == kTabPodcasts && g_Settings.Get(settings::kPodcastPage) == 0) {
            FillPodcastList(0);
            UpdateButtons();
            update();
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

// ---- copying to the card -------------------------------------------------------------------------------------

int CMainDlg::CopyPodcastToSdJob(CThread& job)
{
    const auto rec = job.Payload<PodcastCopyRecord>();
    m_RemovableMemory.SetProgressPercent(0);
    // Posted while the busy slot is taken, so the refill draws the card buttons as unusable. The
    // second post, after the slot is released, makes them usable again.
    platform::PostMessageTo(this, WM_PODCAST_UI, kPodcastRefill);
    if (rec) {
        const std::string ext = AsciiLower(GetFileExtension(rec->m_csPath, 21));
        // These two types are turned away with a message. An mp3 is copied as it is (kind 0), and
        // everything else is treated as video and converted first (kind 2).
        if (ext == "m4a" || ext == "m4b")
            platform::ShowMessageBox(Str(103), platform::MB_OK);
        else
            CopyPodcastToCard(rec->m_csPath, ext == "mp3" ? 0 : 2, job.StopEvent());
    }
    job.ReleaseSlot(m_BusyJobSlot);
    job.PostJobFinished(this);
    platform::PostMessageTo(this, WM_PODCAST_UI, kPodcastRefill);
    return 0;
}

// Copies a file, or converts it and copies the parts, then turns the transfer's code into a
// result: 0 for done, -1 for too little room, -2 for a reported error, 1 when nothing was copied
// or it was stopped without a message.
int CMainDlg::CopyPodcastToCard(const std::string& path, int kind, const platform::Event& stop)
{
    m_RemovableMemory.SetProgressPercent(0);
    std::string status = Str(72) + " \"" + path + "\"";
    status = CutText(status, kStatusTextCut, "...");
    SetStatusText(status);
    RepaintStatus();
    // Stays 8 on every path that does not reach a transfer, such as a failed conversion. That case
    // has shown its own message where there is one, and 8 adds no second box below.
    int code = 8;
    std::string target;
    std::vector<std::string> made;
    if (kind == 0) {
        std::error_code ec;
        const auto size = static_cast<int64_t>(std::filesystem::file_size(path, ec));
        // If the size cannot be read this test is passed over and the copy itself reports the
        // trouble. A file exactly as large as the free space is let through.
        if (!ec && size > m_RemovableMemory.GetFreeBytes()) {
            char buf[512];
            std::snprintf(buf, sizeof buf, Str(203).c_str(), FormatSize(m_RemovableMemory.GetFreeBytes(), 0).c_str(),
                          FormatSize(size, 0).c_str());
            platform::ShowMessageBox(buf, platform::MB_OK);
            SetStatusText({});
            return -1;
        }
        const std::string root = m_RemovableMemory.GetCardRoot();
        target =
            root + (root.empty() || root.back() != '/' ? "/" : "") + std::filesystem::path(path).filename().string();
        media::CopyToCardRequest r;
        r.source = path;
        r.target = target;
        // The request holds pointers to the stop event and to the local progress object, so both
        // must live until CopyFileToCard returns.
        r.stop = &stop;
        media::PostedCardProgress progress(this);
        r.progress = &progress;
        code = static_cast<int>(m_RemovableMemory.CopyFileToCard(r));
    } else if (m_pServices) {
        convert::VideoConverter& conv = m_pServices->Converter();
        convert::VideoInfo info;
        conv.ProbeVideoInfo(path, &stop, info);
        convert::VideoEncodeSettings s;
        s.m_szSource = path;
        s.m_szDest = conv.MakeTempVideoPath(path);
        s.m_iQuality = 1;
        // One channel stays one; 0, 2 or 6 channels all become 2.
        s.m_iChannels = info.m_iChannels == 1 ? 1 : 2;
        s.m_iSampleRate = info.m_iSampleRate;
        s.m_iWidth = info.m_iWidth;
        s.m_iHeight = info.m_iHeight;
        s.m_fFps = info.m_fFps;
        // Length and end are both set to the full duration, so nothing is trimmed off.
        s.m_i64TrimLength = info.m_llDuration;
        s.m_i64TrimEnd = info.m_llDuration;
        s.m_iTrimEndFrame = info.m_iDurationFraction;
        const convert::ConvertOutcome out = conv.ConvertVideo(s, 3, &stop, {});
        // Kept whatever the outcome, so that parts written before a failure or stop are also
        // deleted at the end.
        made = out.parts;
        if (out.code == convert::kConvertNoVideo) {
            platform::ShowMessageBox(std::string(convert::kNoVideoText) + "\r\n\r\n" + path, platform::MB_OK);
        } else if (out.code == convert::kConvertEmptyOutput || out.code == convert::kConvertDiskFull ||
                   out.code == convert::kConvertUndecodable) {
            const int id = out.code == convert::kConvertEmptyOutput ? 84
                           : out.code == convert::kConvertDiskFull  ? 144
                                                                    : 319;
            platform::ShowMessageBox(Str(id) + "\r\n\r\n" + path, platform::MB_OK);
        } else if (out.code == convert::kConvertOk && !made.empty()) {
            media::CopyFilesRequest r;
            r.files = &made;
            r.kind = 2;
            r.stop = &stop;
            code = static_cast<int>(m_pServices->Transfer().CopyFilesToCard(r));
            target = made.front();
        }
    }
    m_RemovableMemory.RefreshSpace();
    SetStatusText({});
    RepaintStatus();
    int result = 0;
    switch (code) {
    case 0:
        break;
    case 4:
        platform::ShowMessageBox(Str(20) + "\r\n" + target, platform::MB_OK);
        result = -2;
        break;
    case 5:
        platform::ShowMessageBox(Str(54) + "\r\n" + target, platform::MB_OK);
        result = -2;
        break;
    case 6:
        platform::ShowMessageBox(Str(53), platform::MB_OK);
        result = -2;
        break;
    case 7:
    case 8:
        result = 1;
        break;
    default: {
        char buf[128];
        std::snprintf(buf, sizeof buf, "Unknown error %i writing to the SD card.", code);
        platform::ShowMessageBox(buf, platform::MB_OK);
        result = -2;
        break;
    }
    }
    // The converted parts are temporary. After a failed copy, except code 4, the user may keep
    // them: if they were moved, the job counts as done and nothing is deleted. Otherwise each part
    // goes together with its thumbnail, "clip.thm" beside "clip.mp4".
    if (kind != 0 && m_pServices) {
        if (result == -2 && code != 4 &&
            m_pServices->Transfer().OfferToKeepConvertedFiles(kTabPodcasts, &made) == media::KeepResult::Moved)
            return 0;
        for (const auto& f : made) {
            std::error_code ec;
            std::filesystem::remove(f, ec);
            std::string thm = f;
            StripExtension(thm);
            std::filesystem::remove(thm + ".thm", ec);
        }
    }
    return result;
}

// ---- deleting on the card ------------------------------------------------------------------------------------

void CMainDlg::DeletePodcastOnCard()
{
    auto* l = m_vxlvPodcastsCard;
    if (!m_RemovableMemory.IsReady() || l->GetSelectedCount() == 0)
        return;
    const int row = l->GetFirstSelectedItem();
    const std::string path = l->GetSubItemText(row, 5).value_or("");
    l->SetItemSelected(row, false);
    namespace fs = std::filesystem;
    // Only a regular file inside the card root of this moment.
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(m_RemovableMemory.GetCardRoot(), ec);
    const fs::path file = fs::weakly_canonical(path, ec);
    // The slash matters for the prefix test: without it a root "/media/card" would also match a
    // file in "/media/card2".
    const std::string r = root.string() + "/";
    // The type is read from the path as listed, without following links, so a symbolic link is not
    // deleted even if it leads to a file on the card.
    if (!path.empty() && !root.empty() && file.string().rfind(r, 0) == 0 &&
        fs::is_regular_file(fs::symlink_status(path, ec)))
        fs::remove(file, ec);
    m_RemovableMemory.VerifyDrive();
    RefreshCardView();
    UpdateButtons();
    update();
}
