// The converted-size estimate of page 2: JOB_SIZE_ESTIMATE_AVI on the estimate button, JOB_SIZE_ESTIMATE_MP4
// once at start-up. The job converts a short sample (SizeEstimate); the texts change on the GUI thread.
#include <QMetaObject>

#include "app/MainDlg.h"
#include "app/MainDlgServices.h"
#include "convert/SizeEstimate.h"
#include "core/TextHelpers.h"
#include "platform/MessageBox.h"
#include "res/strings/StringTable.h"
#include "skin/SkinButton.h"
#include "app/MainDlgIds.h"

using namespace mainwin;

namespace {

// What the job needs, taken on the GUI thread when it starts.
struct EstimateRequest {
    int tab = 0;
    std::string source;
    // True when the trim range was set for this very source. When false the job ignores trimStart
    // and trimLength, although they are filled in all the same.
    bool trimIsSource = false;
    int64_t trimStart = 0, trimLength = 0;
    convert::EncodePanelSnapshot panel;
    convert::VideoPlacement placement;
};

// Takes the first selected row of the PC video list, even if more are selected. With no selection
// the source stays empty and the job ends without an estimate.
std::shared_ptr<EstimateRequest> MakeRequest(CMainDlg& dlg)
{
    auto r = std::make_shared<EstimateRequest>();
    r->tab = dlg.m_iCurrentTab;
    {
        // The list stays locked over the whole scan, so the row found selected is also the row
        // whose text is read.
        auto lock = dlg.List(IDC_LIST_VIDEOS_PC)->Lock();
        for (int row = 0; row < dlg.List(IDC_LIST_VIDEOS_PC)->GetItemCount(); ++row)
            if (dlg.List(IDC_LIST_VIDEOS_PC)->IsItemSelected(row)) {
                r->source = dlg.List(IDC_LIST_VIDEOS_PC)->GetSubItemText(row, 5).value_or("");
                break;
            }
    }
    r->panel = dlg.TakePanelSnapshot(r->source);
    r->placement = dlg.TakePlacement();
    r->trimIsSource = !r->source.empty() && r->source == dlg.m_Trim.video;
    r->trimStart = dlg.m_Trim.start;
    r->trimLength = dlg.m_Trim.length;
    return r;
}

}  // namespace

void CMainDlg::OnEstimateSize()
{
    // The estimate shares the busy slot with the other long jobs, so a press while one runs starts
    // nothing. The cancel button appears only if the job really started.
    if (!m_BusyJobSlot.IsTaken() && !m_bClosing) {
        if (CThread::StartJob(m_BusyJobSlot, this, JOB_SIZE_ESTIMATE_AVI, 0, {}, THREAD_PRIORITY_NORMAL,
                              std::any(MakeRequest(*this)))) {
            Button(IDC_CANCEL_JOB)->setEnabled(true);
            Button(IDC_CANCEL_JOB)->show();
        }
    }
    UpdateButtons();
    update();
}

// Runs on the job's thread. `mp4` chooses the slot to release and the sample's file name, and must
// match the slot the job was started in.
int CMainDlg::EstimateSizeJob(CThread& job, bool mp4)
{
    const std::shared_ptr<EstimateRequest> req = job.Payload<EstimateRequest>();
    JobSlot& slot = mp4 ? m_SizeEstimateJobSlot : m_BusyJobSlot;
    // Queued calls run later on the GUI thread in the order they were posted, so what they need is
    // captured by value, not by reference.
    auto gui = [this](std::function<void()> fn) {
        QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
    };
    // Each way out passes through here, otherwise the slot would stay taken. Status and progress
    // are cleared before the release, since another job may take the slot right after it. For the
    // same reason the queued part hides the cancel button only if the slot is still free.
    auto end = [&] {
        SetStatusText("");
        m_iProgressMode = 0;
        job.ReleaseSlot(slot);
        gui([this, mp4] {
            if (!mp4 && !m_BusyJobSlot.IsTaken())
                Button(IDC_CANCEL_JOB)->hide();
            UpdateButtons();
            update();
        });
        RepaintStatus();
        return 0;
    };
    // No estimate for DVD titles; none without a selected video.
    if (!req || req->tab == kTabDvd || req->source.empty() || !m_pServices)
        return end();
    convert::VideoConverter& conv = Services().Converter();
    const platform::Event& stop = job.StopEvent();
    const std::string folder = conv.WorkFolder();
    if (folder.empty())
        return end();
    convert::VideoInfo info;
    if (!conv.KnownVideoInfo(req->source, info))
        conv.ProbeVideoInfo(req->source, &stop, info);
    convert::VideoEncodeSettings r;
    // The two kinds of estimate have separate slots and can overlap, so each writes its own
    // temporary file.
    conv.FillEncodeSettings(r, req->source, folder + (mp4 ? "/temp.mp4" : "/temp.avi"), req->panel, &info, &stop);
    // A trim start of 100 and length of 50 set for this video give a = 100 and s = 50; otherwise a
    // = 0 and s is the full duration.
    const int64_t a = req->trimIsSource ? req->trimStart : 0;
    const int64_t s = req->trimIsSource ? req->trimLength : info.m_llDuration;

    const std::string waiting = res::LoadString(res::IDS_CALCULATING_SIZE);
    SetStatusText(waiting);
    m_iProgressMode = 2;
    gui([this, waiting] {
        m_bSizeEstimateShown = 1;
        m_strEstimateText = waiting;
        update();
    });
    RepaintStatus();
    const convert::EstimateResult e =
        convert::EstimateConvertedSize(r, a, s, [&](const convert::VideoEncodeSettings& x) {
            return convert::ConvertSample(conv, x, &stop, req->placement);
        });
    m_llEstimatedSize = e.estimate;
    // The stop event is tested as well, because a stop may come after the sample was finished.
    if (e.stopped || stop.IsSet()) {
        gui([this] {
            m_strEstimateText.clear();
            m_bSizeEstimateShown = 0;
            UpdateVideoSelectionText();
        });
    } else if (e.estimate == 0) {
        // An estimate of 0 means failure. The texts are cleared first, then the user is told,
        // unless the window is closing.
        gui([this] {
            m_strEstimateText.clear();
            m_bSizeEstimateShown = 0;
        });
        if (!m_bClosing)
            platform::ShowMessageBox(res::LoadString(res::IDS_ESTIMATE_FAILED));
    } else {
        std::string text = res::LoadString(res::IDS_ESTIMATED_SIZE);
        const size_t at = text.find("%s");
        if (at != std::string::npos)
            text.replace(at, 2, FormatSize(e.estimate, 0));
        // Only the text changes here; the repaint comes from the update queued by `end`.
        gui([this, text] { m_strEstimateText = text; });
    }
    return end();
}

// Uses its own slot, so it doesn't keep the user from starting a transfer, and it shows no cancel
// button.
void CMainDlg::StartStartupEstimate()
{
    if (!m_SizeEstimateJobSlot.IsTaken() && !m_bClosing)
        CThread::StartJob(m_SizeEstimateJobSlot, this, JOB_SIZE_ESTIMATE_MP4, 0, {}, THREAD_PRIORITY_NORMAL,
                          std::any(MakeRequest(*this)));
}
