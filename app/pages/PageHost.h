#pragma once
// What the page objects (saves, CD, DVD, video panel, batch, podcasts, media pages) need of the main window:
// its controls, status line, job slots, shared services and the other pages. CMainDlg implements it; a page
// holds an IPageHost& and never sees the window's class.
//
// Threads: as the window's own methods (GUI thread unless the method says "any thread").
#include <any>
#include <array>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "core/Thread.h"
#include "media/MediaHost.h"

class QFont;
class QWidget;
class CMainDlgServices;
class CSavesPage;
class CCdPage;
class CDvdPage;
class CVideoPanel;
class CBatchPage;
class CPodcastsPage;
class CMediaPages;

namespace skin {
class CSkinBox;
class CSkinButton;
class CSkinScrollBar;
class CVXListView;
}  // namespace skin
namespace media {
class CRemovableMemory;
class CMediaLibrary;
}  // namespace media
namespace net {
class CXMLRequest;
class CServerSettings;
}  // namespace net

// Private messages of the main window (queued events that keep their numbers).
inline constexpr int WM_CHECK_UPDATE = 0x8011;
inline constexpr int WM_PROGRESS_CHANGED = 0x8013;
inline constexpr int WM_FEEDS_UPDATED = 0x801A;
inline constexpr int WM_UPLOAD_PROGRESS = 0x8017;
inline constexpr int WM_DOWNLOAD_PROGRESS = 0x8018;
inline constexpr int WM_CLOSE_READY = 0x8020;

// The window's job slots.
enum class WindowJob {
    Busy,
    FileList,
    PageWorker,
    VideoInfo,
    SizeEstimate,
    PcSaves,
    TrimWatch,
    AutoDownload,
    PodcastDirectory,
    PodcastView,
};

class IPageHost : public media::IMediaHost {
public:
    // ---- the window
    // The window as a widget: parent of the pages' dialogs and target of their jobs' posted messages.
    virtual QWidget* Window() = 0;
    // Schedules a repaint of the whole window (GUI thread).
    virtual void RepaintWindow() = 0;
    virtual int GetDialogWidth() const = 0;
    virtual int GetDialogHeight() const = 0;
    virtual const QFont& SmallFont() const = 0;
    virtual skin::CSkinBox& CdOptionsBox() = 0;

    // ---- controls by id (mainwin::ControlId): null for an id the window lacks; any thread
    virtual QWidget* Item(int id) const = 0;
    virtual skin::CSkinButton* Button(int id) const = 0;
    virtual skin::CSkinScrollBar* ScrollBar(int id) const = 0;
    virtual skin::CVXListView* List(int id) const = 0;
    virtual std::vector<skin::CVXListView*> AllLists() const = 0;

    // ---- commands, tabs and control states
    virtual void OnCommand(int ctrlId) = 0;
    virtual int ShowTabPage() = 0;  // any thread
    virtual void UpdateOptionButtons() = 0;
    // Every control where a resize of the window to its present size puts it.
    virtual void LayOutControls() = 0;
    virtual void SelectTabFileList(int refill) = 0;
    using media::IMediaHost::SelectTabFileList;
    virtual void UpdateQualitySlider(int move) = 0;
    virtual void UpdateBitrateSlider(int force) = 0;
    virtual void UpdateRipFolderButton() = 0;
    virtual void SetCurrentTab(int tab) = 0;
    virtual void SetListMode(int mode) = 0;
    virtual void SetupCdList() = 0;
    virtual void SetupDvdList() = 0;
    virtual void SetupBatchList() = 0;
    virtual void RefreshCardView() = 0;
    virtual void RefreshCurrentTab() = 0;
    // Starts the page worker (below normal priority) when its slot is empty.
    virtual void StartPageWorker() = 0;
    // Starts JOB_TRANSFER with the selection of the current page; `disable` are the controls it disables.
    virtual bool StartTransfer(int argument, int priority, std::initializer_list<int> disable) = 0;

    // ---- status line and gauge
    // A status-line notice when the server has a newer version.
    virtual void ShowNewVersionNotice(bool quiet) = 0;
    virtual void ShowStatusMessage(const std::string& text, int ticks) = 0;  // any thread
    virtual void ShowStatusMessageId(int stringId, int ticks) = 0;           // any thread
    virtual void RepaintStatus() = 0;                                        // any thread
    virtual void SetStatusText(const std::string& text) = 0;                 // any thread
    virtual std::string GetStatusText() const = 0;                           // any thread
    virtual void UpdateCardStatusText() = 0;
    // 0 none, 1 the PC saves listing, 2 the size estimate: what the progress gauge stands for.
    virtual void SetProgressMode(int mode) = 0;
    // Lets the next timer tick act at once (GUI thread).
    virtual void EndHoldOff() = 0;
    // The card state the window last showed (media::kState...; -1 before the first).
    virtual int LastCardState() const = 0;

    // ---- jobs
    virtual JobSlot& Slot(WindowJob job) = 0;
    virtual std::array<JobSlot, 3>& EpisodeDownloadSlots() = 0;
    // Starts job `job` of the window in `slot`, as CThread::StartJob; the body is registered for IPageHost.
    virtual bool StartWindowJob(JobSlot& slot, int job, int argument, CThread::Callback callback = {},
                                JobPriority priority = THREAD_PRIORITY_NORMAL, std::any payload = {}) = 0;

    // ---- shared services
    virtual media::CRemovableMemory& RemovableMemory() = 0;
    virtual media::CMediaLibrary& Media() = 0;
    virtual net::CXMLRequest& XMLRequest() = 0;
    virtual net::CServerSettings& ServerSettings() = 0;
    virtual CMainDlgServices& Services() = 0;
    // False once the destructor has freed the services.
    virtual bool HasServices() const = 0;
    // A server settings key's value, empty when unknown.
    virtual std::string ServerKey(const char* key) const = 0;
    virtual bool HasServer() const = 0;
    // The PC lists changed and are saved at the next chance.
    virtual void MarkFileListsChanged() = 0;
    // Guards the pictures of the list rows (taken after the video-info lock, before a list's lock).
    virtual std::recursive_mutex& ThumbnailLock() = 0;

    // Opens an http/https address (through the test opener when one is set), a local file or folder; false
    // when refused or failed.
    virtual bool OpenUrl(const std::string& url) = 0;
    virtual bool OpenFile(const std::string& path) = 0;

    // ---- the other pages
    virtual CSavesPage& SavesPage() = 0;
    virtual CCdPage& CdPage() = 0;
    virtual CDvdPage& DvdPage() = 0;
    virtual CVideoPanel& VideoPanel() = 0;
    virtual CBatchPage& BatchPage() = 0;
    virtual CPodcastsPage& Podcasts() = 0;
    virtual CMediaPages& MediaPages() = 0;
};
