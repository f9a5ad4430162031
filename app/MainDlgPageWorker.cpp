// The page worker: the background work of the current tab, one small piece a pass, for as long as the window
// lives; and the video-information job that makes one list thumbnail.
//
// Threads: everything here runs on the page worker's or the thumbnail job's thread. Rows change only through
// the list model (its own lock); widget work is posted to the GUI thread. Lock order: m_VideoInfoLock,
// then m_ThumbnailLock, then a list's lock (a leaf). No box, prompt or server request is made while one of
// them is held.
#include <FreeImage.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "app/MainDlg.h"
#include "app/pages/VideoPanel.h"
#include "app/pages/DvdPage.h"
#include "app/pages/CdPage.h"
#include "app/pages/DvdPage.h"
#include "app/pages/SavesPage.h"
#include "app/MainDlgServices.h"
#include "app/pages/MediaPages.h"
#include "app/pages/PodcastsPage.h"
#include "convert/FolderThumbnails.h"
#include "convert/VideoConverter.h"
#include "convert/VideoListInfo.h"
#include "core/Jobs.h"
#include "core/Settings.h"
#include "core/TextHelpers.h"
#include "media/FileList.h"
#include "media/ThumbnailTitle.h"
#include "skin/PictureFiles.h"
#include "app/MainDlgIds.h"

using namespace mainwin;
using namespace std::chrono_literals;

namespace {

// Display bits of the settings' list display field that the worker reads.
constexpr int kPcVideoCompact = 0x02;
constexpr int kCardVideoNoPictures = 0x04;
constexpr int kCardPicturesSmall = 0x20;
constexpr int kPcPicturesSmall = 0x40;

// Picture-list thumbnails.
constexpr int kThumbWidth = 96, kThumbHeight = 72;
constexpr int kSmallThumbWidth = 45, kSmallThumbHeight = 34;
// Columns of the picture lists.
constexpr int kPictureColumn = 0;
constexpr int kPicturePathColumn = 5;
// The card video list's title column.
constexpr int kTitleColumn = 1;

int DisplayBits() { return g_Settings.Get(settings::kListDisplayBits); }

bool IsPictureColumn(int type)
{
    return type == skin::ITEMTYPE_BITMAP_AUTOFREE || type == skin::ITEMTYPE_BITMAP_BMI ||
           type == skin::ITEMTYPE_BITMAP_ITEM;
}

// The name of `path` without its folder and extension, upper-cased (ASCII), to tell a video's thumbnail.
std::string StemKey(const std::string& path)
{
    std::string name = path.substr(path.rfind('/') + 1);
    if (const size_t dot = name.rfind('.'); dot != std::string::npos)
        name.resize(dot);
    for (char& c : name)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return name;
}

// The work item of JOB_VIDEO_INFO, read when the job starts.
struct ThumbWork {
    skin::CVXListView* list = nullptr;
    std::string video;
    std::string thm;
    int row = -1;
};

// A video list of the window (PC, card or batch) as the list work sees it. Marker columns are hidden values
// in the video lists and texts in the batch list: "1" reads and writes either.
class VideoRows : public convert::IVideoListHost {
public:
    VideoRows(CMainDlg& dlg, skin::CVXListView* list) : m_dlg(dlg), m_l(list) {}

    int RowCount() override { return m_l->GetItemCount(); }
    std::string CellText(int row, int column) override
    {
        auto g = m_l->Lock();
        if (m_l->GetColumnType(column) == skin::ITEMTYPE_HIDDEN_VALUE) {
            const std::intptr_t v = m_l->GetSubItemValue(row, column);
            return v ? std::to_string(v) : std::string();
        }
        return m_l->GetSubItemText(row, column).value_or("");
    }
    void SetCellText(int row, int column, const std::string& text) override
    {
        auto g = m_l->Lock();
        if (row < 0 || row >= m_l->GetItemCount())
            return;
        if (m_l->GetColumnType(column) == skin::ITEMTYPE_HIDDEN_VALUE)
            m_l->SetSubItemPointer(row, column, static_cast<std::intptr_t>(ParseInt64(text, false)));
        else if (skin::IsTextType(m_l->GetColumnType(column)))
            m_l->SetSubItemData(row, column, std::string_view(text));
    }
    bool HasPicture(int row) override
    {
        auto g = m_l->Lock();
        return m_l->GetSubItemBitmap(row, convert::kColPicture) || m_l->GetSubItemItem(row, convert::kColPicture);
    }
    // A list shown without pictures has nothing to show: the picture counts as looked up. The file is read
    // with no lock held; the row takes the picture under the rows' lock.
    bool SetPicture(int row, const std::string& path) override
    {
        if (!ShowsPictures())
            return !IsPictureColumn(m_l->GetColumnType(convert::kColPicture));
        FIBITMAP* bmp = nullptr;
        if (skin::LoadImageFile(path.c_str(), &bmp) != 0 || !bmp)
            return false;
        if (PutPicture(row, path, bmp))
            return true;
        FreeImage_Unload(bmp);
        return false;
    }
    bool ShowsPictures() const { return m_l->GetColumnType(convert::kColPicture) == skin::ITEMTYPE_BITMAP_AUTOFREE; }
    // Only into the row of the video the picture `path` belongs to, and only when it still has none. Takes
    // `bmp` when true.
    bool PutPicture(int row, const std::string& path, FIBITMAP* bmp)
    {
        std::lock_guard rowsLock(m_dlg.ThumbnailLock());
        auto g = m_l->Lock();
        if (row < m_l->GetItemCount() && ShowsPictures() && !HasPicture(row) &&
            StemKey(m_l->GetSubItemText(row, convert::kColPath).value_or("")) == StemKey(path)) {
            m_l->SetSubItemPointer(row, convert::kColPicture, bmp);
            return true;
        }
        return false;
    }
    void Repaint() override { m_dlg.Repaint(); }

    bool IsClosing() override { return m_dlg.IsClosing(); }
    bool IsVideoTabShown() override { return m_dlg.CurrentTab() == kTabVideo; }
    bool CompactRows() override { return (DisplayBits() & kPcVideoCompact) != 0; }
    bool ThumbnailJobRunning() override { return m_dlg.Slot(CMainDlg::WindowJob::VideoInfo).IsTaken(); }
    void StartThumbnailJob(const std::string& video, const std::string& thm, int row) override
    {
        auto work = std::make_shared<ThumbWork>();
        work->list = m_l;
        work->video = video;
        work->thm = thm;
        work->row = row;
        CThread::StartJob(m_dlg.Slot(CMainDlg::WindowJob::VideoInfo), &m_dlg, JOB_VIDEO_INFO, 0, {},
                          THREAD_PRIORITY_NORMAL, std::move(work));
    }

    convert::VideoInfo& SharedInfo() override { return m_dlg.ProbedVideoInfo(); }
    std::recursive_mutex& SharedInfoLock() override { return m_dlg.VideoInfoLock(); }
    std::recursive_mutex& ThumbnailLock() override { return m_dlg.ThumbnailLock(); }

private:
    CMainDlg& m_dlg;
    skin::CVXListView* m_l;
};

// What the GUI thread asked, read once at the start of a pass.
struct PageRequests {
    int tab = 0;
    int listMode = 0;
};

enum class Pass { Done, EndJob };

// A sleep of the worker: a timed wait on its stop event. EndJob when the event is set.
Pass Idle(const platform::Event& stop, std::chrono::milliseconds ms)
{
    return stop.WaitFor(ms) ? Pass::EndJob : Pass::Done;
}

// Where the page worker is in the card video list: rows before the cursor have been looked at, and the
// thumbnails of the listing's folders, each folder read once a listing. Page worker only.
struct CardVideoWalk {
    uint64_t listing = ~uint64_t(0);  // CMediaPages::CardRowsListed of these rows
    int cursor = 0;
    int doneInARow = 0;    // rows found with nothing to do since the last work
    bool settled = false;  // every row is done
    convert::ThumbnailIndex thumbnails{[](std::string_view name) {
        return name.size() > 4 && media::FoldedName(name.substr(name.size() - 4)) == ".avi";
    }};
};

// The card video row `row` has no picture and was never looked up: its ".THM" beside it gives the title the
// card copy appended and, unless the list is shown without pictures, the row's picture. The thumbnail is
// found and read with no lock held; the cells are set under the rows' lock, when the row still is that video.
void CardThumbnailStep(CMainDlg& dlg, VideoRows& rows, CardVideoWalk& walk, int row)
{
    const std::string video = rows.CellText(row, convert::kColPath);
    const std::string thm = video.empty() ? std::string() : walk.thumbnails.Find(video);
    std::string title;
    FIBITMAP* bmp = nullptr;
    if (!thm.empty()) {
        title = media::ReadThumbnailTrailer(thm);
        if (!(DisplayBits() & kCardVideoNoPictures) && rows.ShowsPictures() &&
            (skin::LoadImageFile(thm.c_str(), &bmp) != 0 || !bmp))
            bmp = nullptr;
    }
    std::lock_guard lock(dlg.ThumbnailLock());
    if (rows.CellText(row, convert::kColPath) == video) {
        if (!title.empty())
            rows.SetCellText(row, kTitleColumn, title);
        if (bmp && rows.PutPicture(row, thm, bmp))
            bmp = nullptr;
        rows.SetCellText(row, convert::kColThumbMarker, "1");
    }
    if (bmp)
        FreeImage_Unload(bmp);
}

// The card video list, from the walk's cursor: a row without a picture that was never looked up gets its
// title and picture; a row never probed is probed, which ends the pass (one probe a pass). A pass looks at a
// few hundred rows at most, so that it ends soon; true when a column changed.
bool CardVideoStep(CMainDlg& dlg, CardVideoWalk& walk, const platform::Event& stop)
{
    if (!dlg.HasServices())
        return false;
    if (const uint64_t listing = dlg.MediaPages().CardRowsListed(); listing != walk.listing) {
        walk = {};
        walk.listing = listing;
    }
    if (walk.settled)
        return false;
    constexpr int kRowsAPass = 256;
    const auto deadline = std::chrono::steady_clock::now() + 20ms;
    VideoRows rows(dlg, dlg.List(IDC_LIST_VIDEOS_CARD));
    bool changed = false;
    for (int looked = 0; looked < kRowsAPass && !stop.IsSet() && !dlg.IsClosing(); ++looked) {
        const int count = rows.RowCount();
        if (walk.doneInARow >= count) {
            walk.settled = true;  // until the next listing
            break;
        }
        if (walk.cursor >= count)
            walk.cursor = 0;
        const int row = walk.cursor;
        bool work = false;
        if (!rows.HasPicture(row) && rows.CellText(row, convert::kColThumbMarker).empty()) {
            CardThumbnailStep(dlg, rows, walk, row);
            work = changed = true;
        }
        if (rows.CellText(row, convert::kColInfoMarker).empty()) {
            convert::ProbeListRow(row, rows, dlg.Services().Converter(), &stop);
            walk.doneInARow = 0;
            return true;
        }
        ++walk.cursor;
        walk.doneInARow = work ? 0 : walk.doneInARow + 1;
        if (std::chrono::steady_clock::now() > deadline)
            break;
    }
    return changed;
}

Pass VideoTabPass(CMainDlg& dlg, const PageRequests& req, CardVideoWalk& walk, const platform::Event& stop)
{
    bool changed = false;
    if (req.listMode == kBatchListMode)
        changed = dlg.RefreshVideoListInfo(dlg.List(IDC_LIST_BATCH), &stop, false);
    if (req.tab == kTabVideo) {
        changed = dlg.RefreshVideoListInfo(dlg.List(IDC_LIST_VIDEOS_PC), &stop, true) || changed;
        if (stop.IsSet())
            return Pass::EndJob;
        changed = CardVideoStep(dlg, walk, stop) || changed;
    }
    if (stop.IsSet())
        return Pass::EndJob;
    if (changed) {
        dlg.Repaint();
        return Pass::Done;
    }
    return Idle(stop, 100ms);
}

Pass PictureTabPass(CMainDlg& dlg, const platform::Event& stop)
{
    const bool transferring = dlg.HasServices() && dlg.Services().Transfer().IsTransferRunning();
    if (!transferring && (dlg.LoadListThumbnail(dlg.List(IDC_LIST_IMAGES_PC)) ||
                          dlg.LoadListThumbnail(dlg.List(IDC_LIST_IMAGES_CARD)))) {
        dlg.Repaint();
        return Idle(stop, 10ms);
    }
    return Idle(stop, transferring ? 1000ms : 100ms);
}

// One pass of the current tab's work. The podcasts (10) and the DVD titles (12) have their own steps; until
// then they idle like every other tab.
Pass RunPagePass(CMainDlg& dlg, const PageRequests& req, CardVideoWalk& walk, const platform::Event& stop)
{
    switch (req.tab) {
    case kTabOnline:
    case kTabCardSaves:
    case kTabPcSaves:
        return dlg.SavesPage().PagePass(req.tab, stop) ? Pass::EndJob : Pass::Done;
    case kTabVideo:
        return VideoTabPass(dlg, req, walk, stop);
    case kTabImages:
        return PictureTabPass(dlg, stop);
    case kTabDvd:
        // The page shows the card's videos too: they get their details as on the video page.
        if (dlg.DvdPage().DvdListInfoStep(stop) || (!stop.IsSet() && CardVideoStep(dlg, walk, stop))) {
            dlg.Repaint();
            return Pass::Done;
        }
        return Idle(stop, 400ms);
    case kTabPodcasts:
        return Idle(stop, std::chrono::milliseconds(dlg.Podcasts().PodcastPicturesPass()));
    default:
        return Idle(stop, 400ms);
    }
}

}  // namespace

void CMainDlg::RegisterJobs()
{
    RegisterJobBody<CMainDlg>(JOB_PAGE_WORKER, [](CMainDlg& dlg, CThread& job) { return dlg.PageWorkerJob(job); });
    RegisterJobBody<CMainDlg>(JOB_VIDEO_INFO, [](CMainDlg& dlg, CThread& job) { return dlg.VideoThumbnailJob(job); });
    RegisterJobBody<CMainDlg>(JOB_DELETE_ON_CARD,
                              [](CMainDlg& dlg, CThread& job) { return dlg.DeleteOnCardJob(job); });
    CVideoPanel::RegisterVideoPanelJobs();
    // Jobs the pages start (IPageHost::StartWindowJob).
    RegisterJobBody<IPageHost>(JOB_LIST_PC_SAVES,
                               [](IPageHost& dlg, CThread& job) { return dlg.SavesPage().ListPcSavesJob(job); });
    RegisterJobBody<IPageHost>(JOB_CD_RIP,
                               [](IPageHost& dlg, CThread& job) { return dlg.CdPage().RipCdTracksJob(job); });
    CPodcastsPage::RegisterJobs();
}

void CMainDlg::StartPageWorker()
{
    if (!m_PageWorkerJobSlot.IsTaken())
        CThread::StartJob(m_PageWorkerJobSlot, this, JOB_PAGE_WORKER, 0, {}, THREAD_PRIORITY_BELOW_NORMAL);
}

int CMainDlg::PageWorkerJob(CThread& job)
{
    const platform::Event& stop = job.StopEvent();
    SavesPage().OnWorkerStart();
    CardVideoWalk walk;
    while (!m_bClosing) {
        PageRequests req;
        req.tab = m_iCurrentTab;
        req.listMode = m_iListMode;
        SavesPage().OnPassStarting();
        if (RunPagePass(*this, req, walk, stop) == Pass::EndJob)
            break;
        ++m_iPageWorkerPasses;
        SavesPage().OnPassEnded();
        if (stop.IsSet())
            break;
    }
    job.ReleaseSlot(m_PageWorkerJobSlot);
    return 0;
}

bool CMainDlg::RefreshVideoListInfo(skin::CVXListView* list, const platform::Event* stop, bool probe)
{
    if (!list || !m_pServices)
        return 0;
    VideoRows rows(*this, list);
    return convert::RefreshVideoListInfo(rows, m_pServices->Converter(), stop, probe) != 0;
}

int CMainDlg::VideoThumbnailJob(CThread& job)
{
    int result = -1;
    const std::shared_ptr<ThumbWork> work = job.Payload<ThumbWork>();
    if (work && work->list && m_pServices && !m_bClosing) {
        VideoRows rows(*this, work->list);
        result = convert::VideoThumbnailJob(work->video, work->row, rows, m_pServices->Converter(), &job.StopEvent());
    }
    job.ReleaseSlot(m_VideoInfoJobSlot);
    return result;
}

bool CMainDlg::LoadListThumbnail(skin::CVXListView* list)
{
    const int smallBit = list == List(IDC_LIST_IMAGES_PC) ? kPcPicturesSmall : kCardPicturesSmall;
    const bool small = (DisplayBits() & smallBit) != 0;
    int first = 0, end = 0;
    {
        auto g = list->Lock();
        if (!IsPictureColumn(list->GetColumnType(kPictureColumn)))
            return false;
        first = list->GetFirstVisibleRow();
        end = std::min(list->GetEndVisibleRow(), list->GetItemCount());
    }
    for (int row = first; row < end && !m_bClosing; ++row) {
        std::string path;
        {
            auto g = list->Lock();
            if (row >= list->GetItemCount())
                break;
            if (list->GetSubItemItem(row, kPictureColumn))
                continue;
            path = list->GetSubItemText(row, kPicturePathColumn).value_or("");
        }
        if (path.empty())
            continue;
        FIBITMAP* loaded = nullptr;
        // A PC picture shows as its card copy will be: turned as the camera says.
        if (skin::LoadImageFile(path.c_str(), &loaded, list == List(IDC_LIST_IMAGES_PC)) != 0 || !loaded)
            continue;
        FIBITMAP* scaled = small ? FreeImage_Rescale(loaded, kSmallThumbWidth, kSmallThumbHeight, FILTER_BOX)
                                 : FreeImage_Rescale(loaded, kThumbWidth, kThumbHeight, FILTER_BOX);
        FreeImage_Unload(loaded);
        if (!scaled)
            continue;
        auto item = std::make_unique<skin::CListBitmapItem>();
        item->bitmaps[0] = scaled;
        item->flags = skin::LBI_UNLOAD_BITMAPS;
        {
            std::lock_guard lock(m_ThumbnailLock);
            auto g = list->Lock();
            // The rows may have been filled anew meanwhile: only the row of this file, still without one.
            if (row < list->GetItemCount() && !list->GetSubItemItem(row, kPictureColumn) &&
                list->GetSubItemText(row, kPicturePathColumn).value_or("") == path &&
                IsPictureColumn(list->GetColumnType(kPictureColumn))) {
                list->SetSubItemPointer(row, kPictureColumn, item.release());
                return true;
            }
        }
        FreeImage_Unload(scaled);
        return false;
    }
    return false;
}
