// The close sequence: every job stopped within its limit, the changed lists saved, then the dialog ends.
// Waits keep processing events other than user input, so jobs waiting on the GUI thread drain; once
// closing has begun the UI bridge answers every question at once and job notifications do nothing.
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>

#include "app/MainDlg.h"
#include "app/MainDlgServices.h"
#include "app/core/Settings.h"
#include "media/RemovableMemory.h"
#include "net/XMLRequest.h"
#include "platform/UiBridge.h"
#include "res/strings/StringTable.h"
#include "skin/SkinButton.h"

namespace {

// Processes events (not user input) until `done` or `ms` have passed; true when done.
bool WaitWithEvents(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() >= ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    }
    return true;
}

void Pause(int ms)
{
    WaitWithEvents([] { return false; }, ms);
}

}  // namespace

void CMainDlg::ShutDown()
{
    if (m_bClosing)
        return;
    // A box or dialog open over the window ends with Cancel first; the sequence then runs from the event
    // loop, never inside that box's nested loop.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) {
        if (auto* box = qobject_cast<QDialog*>(modal))
            box->done(QDialog::Rejected);
        QMetaObject::invokeMethod(this, [this] { ShutDown(); }, Qt::QueuedConnection);
        return;
    }
    m_bClosing = 1;
    SaveWindowPlacement();
    // From here on questions are answered at once and no job starts a box or a new job.
    platform::UiBridge::BeginClosing();
    m_timer.stop();
    OnCancelButton();
    CThread::StopAndWait(m_pBusyJob, 8);
    for (auto* l : {m_vxlvNewMusicPC, m_vxlvNewMusicCard, m_vxlvNewImagesPC, m_vxlvNewImagesCard, m_vxlvNewVideos,
                    m_vxlvNewVideosCard, m_vxlvPCSaves, m_vxlvCardSaves, m_vxlvBatch, m_vxlvRSSFeeds,
                    m_vxlvPodcastsCard, m_vxlvCDRip, m_vxlvDVDRip, m_vxlvNewSaves})
        if (l)
            l->HideAndWait();
    CThread::StopAndWait(m_pPodcastViewJob, 4);
    CThread::StopAndWait(m_pAutoDownloadJob, 4);
    g_Settings.Set(settings::kListMode, m_iListMode.load());
    m_btn1003->SetForcedState(3);
    ShowStatusMessageId(139, -1);
    SetStatusText(res::LoadString(139));
    repaint();
    CThread::StopAndWait(m_pBusyJob, 4);

    // Changed lists are written; a list job already running is waited for (not stopped: a stopped load
    // leaves the lists unloaded, and a list that never loaded is never written).
    if (m_pServices) {
        media::CMediaLibrary& lib = m_pServices->m_library;
        WaitWithEvents([&] { return !lib.m_pFileListJob.IsTaken(); }, 50000);
        if (!lib.m_pFileListJob.IsTaken() && (lib.m_bFileListsChanged || m_bFileListsChanged)) {
            CThread::StartJob(lib.m_pFileListJob, &lib, JOB_SAVE_FILE_LISTS, media::kSaveAllLists);
            WaitWithEvents([&] { return !lib.m_pFileListJob.IsTaken(); }, 50000);
        }
        if (lib.m_pFileListJob.IsTaken())
            Pause(50);
        CThread::RequestStop(lib.m_pFileListJob);
    }
    CThread::RequestStop(m_pPcSavesJob);
    if (m_pPageWorkerJob.IsTaken())
        Pause(50);
    CThread::RequestStop(m_pPageWorkerJob);
    if (m_pBusyJob.IsTaken())
        Pause(110);
    CThread::RequestStop(m_pBusyJob);
    m_XMLRequest.Stop();
    CThread::StopAndWait(m_pPageWorkerJob, 4);
    CThread::StopAndWait(m_RemovableMemory.m_pMonitorThread, 4);
    CThread::StopAndWait(m_pVideoInfoJob, 4);
    if (m_pServices)
        m_pServices->m_runner.EndAll();
    done(QDialog::Accepted);
}

void CMainDlg::ReleaseServices()
{
    if (!m_pServices)
        return;
    platform::UiBridge::BeginClosing();
    m_pServices->m_runner.EndAll();
    CThread::RequestStop(m_pBusyJob);
    const bool transferDone = JoinOwnerJobs(&m_pServices->m_transfer, 30);
    const bool listsDone = JoinOwnerJobs(&m_pServices->m_library, 60);
    if (!transferDone || !listsDone) {
        // A job still runs and may use these objects: they stay until the process ends.
        (void)m_pServices.release();
        (void)m_pMedia.release();
        return;
    }
    m_pServices.reset();
}
