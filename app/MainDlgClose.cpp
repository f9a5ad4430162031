// The close sequence: every job stopped within its limit, the changed lists saved, then the dialog ends.
// Waits keep processing events other than user input, so jobs waiting on the GUI thread drain; once
// closing has begun the UI bridge answers every question at once and job notifications do nothing.
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>

#include <algorithm>
#include <chrono>

#include "app/MainDlg.h"
#include "app/pages/BatchPage.h"
#include "app/pages/CdPage.h"
#include "app/MainDlgServices.h"
#include "app/pages/PodcastsPage.h"
#include "core/Settings.h"
#include "core/WaitClock.h"
#include "media/RemovableMemory.h"
#include "net/XMLRequest.h"
#include "platform/MessageBox.h"
#include "platform/UiBridge.h"
#include "res/strings/StringTable.h"
#include "skin/SkinButton.h"
#include "app/MainDlgIds.h"

namespace {

using namespace std::chrono_literals;

// Limits of the destructor's stops that the sequence leaves open ("until it ends"): generous, but bounded.
constexpr int kUntilEndedSeconds = 60;
// The last wait for every job still running before the window's objects go.
constexpr int kLastJoinSeconds = 30;

}  // namespace

bool CMainDlg::ConfirmExit()
{
    const bool downloading = std::any_of(m_EpisodeDownloadJobSlots.begin(), m_EpisodeDownloadJobSlots.end(),
                                         [](const JobSlot& s) { return s.IsTaken(); });
    if (!downloading)
        return true;
    return platform::ShowMessageBox(res::LoadString(res::IDS_CONFIRM_EXIT_DOWNLOADS), platform::MB_YESNO) !=
           platform::IDNO;
}

void CMainDlg::ShutDown()
{
    if (m_bClosing)
        return;
    // A box or dialog open over the window ends with Cancel first; the sequence then runs from the event
    // loop, never inside that box's nested loop.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) {
        if (auto* box = qobject_cast<QDialog*>(modal))
            box->done(QDialog::Rejected);
        QMetaObject::invokeMethod(
            this, [this] { ShutDown(); }, Qt::QueuedConnection);
        return;
    }
    m_bClosing = true;
    SaveWindowPlacement();
    // From here on questions are answered at once and no job starts a box or a new job.
    platform::UiBridge::BeginClosing();
    m_timer.stop();
    // A card folder being read is left at once; nothing of it is shown.
    m_pMedia->StopCardListing();
    OnCancelButton();
    repaint();  // "Cancelled" is seen before the wait
    CThread::StopAndWait(m_BusyJobSlot, 8);
    for (auto* l : AllLists())
        l->HideAndWait();
    CThread::StopAndWait(m_PodcastViewJobSlot, 4);
    CThread::StopAndWait(m_AutoDownloadJobSlot, 4);
    if (BatchPage().HasBatchMode() && (m_iListMode == 0 || m_iListMode == mainwin::kBatchListMode))
        g_Settings.Set(settings::kListMode, m_iListMode.load());
    Button(mainwin::IDC_EXIT)->SetForcedState(3);
    ShowStatusMessageOverJob(res::IDS_CLOSING, -1);
    repaint();
    // It may have been started anew meanwhile.
    CThread::StopAndWait(m_PodcastViewJobSlot, 4);
    CThread::StopAndWait(m_BusyJobSlot, 4);
    Podcasts().Stop();

    // Changed lists are written; a list job already running is waited for (not stopped: a stopped load
    // leaves the lists unloaded, and a list that never loaded is never written).
    media::CMediaLibrary* lib = m_pServices ? &m_pServices->Library() : nullptr;
    auto listJobRuns = [&] { return m_FileListJobSlot.IsTaken() || (lib && lib->FileListSlot().IsTaken()); };
    waits::WaitWithEvents([&] { return !listJobRuns(); }, 50s);
    if (lib && !listJobRuns() && (lib->HaveListsChanged() || m_bFileListsChanged)) {
        CThread::StartWhileClosing allow;
        lib->StartSaveFileLists(media::kSaveAllLists);
        waits::WaitWithEvents([&] { return !lib->FileListSlot().IsTaken(); }, 50s);
    }
    if (listJobRuns())
        waits::Pause(50ms);
    CThread::RequestStop(m_PcSavesJobSlot);
    CThread::RequestStop(m_FileListJobSlot);
    if (lib)
        CThread::RequestStop(lib->FileListSlot());
    if (m_PageWorkerJobSlot.IsTaken())
        waits::Pause(50ms);
    CThread::RequestStop(m_PageWorkerJobSlot);
    if (m_BusyJobSlot.IsTaken())
        waits::Pause(110ms);
    CThread::RequestStop(m_BusyJobSlot);
    m_XMLRequest.Stop();
    CThread::StopAndWait(m_PageWorkerJobSlot, 4);
    CThread::StopAndWait(m_PodcastDirectoryJobSlot, 4);
    CThread::StopAndWait(m_RemovableMemory.MonitorSlot(), 4);
    CThread::StopAndWait(m_VideoInfoJobSlot, 4);
    if (m_pServices)
        m_pServices->Runner().EndAll();
    done(QDialog::Accepted);
}

void CMainDlg::StopAllJobs()
{
    m_bClosing = true;
    platform::UiBridge::BeginClosing();
    if (m_pCd)
        m_pCd->StopPlay();
    // A reserved episode slot becomes free; a started download gets its limit.
    for (JobSlot& slot : m_EpisodeDownloadJobSlots) {
        slot.CancelReservation();
        CThread::StopAndWait(slot, 4);
    }
    m_XMLRequest.Stop();
    CThread::StopAndWait(m_PageWorkerJobSlot, 4);
    CThread::StopAndWait(m_PodcastDirectoryJobSlot, 4);
    CThread::StopAndWait(m_RemovableMemory.MonitorSlot(), 4);
    // The listing thread makes rows with the window's services: it ends before they go.
    m_pMedia->EndCardListings();
    m_pMedia->EndPcAdds();
    if (m_pServices) {
        // A conversion's process ends first: the transfer job waits for it.
        m_pServices->Runner().EndAll();
        CThread::StopAndWait(m_pServices->Library().FileListSlot(), kUntilEndedSeconds);
    }
    CThread::StopAndWait(m_FileListJobSlot, kUntilEndedSeconds);
    CThread::StopAndWait(m_SizeEstimateJobSlot, kUntilEndedSeconds);
    CThread::StopAndWait(m_BusyJobSlot, 4);
    CThread::StopAndWait(m_TrimWatchJobSlot, 4);
    // Every job still registered, slotted or not, is asked to stop and waited for. One that outlives this
    // wait ends the process: nothing it may use is freed while it runs.
    ReleaseAllOrExit(kLastJoinSeconds);
}

void CMainDlg::ReleaseServices()
{
    if (!m_pServices)
        return;
    platform::UiBridge::BeginClosing();
    m_pServices->Runner().EndAll();
    CThread::RequestStop(m_BusyJobSlot);
    const bool transferDone = JoinOwnerJobs(&m_pServices->Transfer(), 30);
    const bool listsDone = JoinOwnerJobs(&m_pServices->Library(), 60);
    if (!transferDone || !listsDone) {
        // A job still runs and may use these objects: they stay until the process ends.
        (void)m_pServices.release();
        (void)m_pMedia.release();
        return;
    }
    m_pServices.reset();
}
