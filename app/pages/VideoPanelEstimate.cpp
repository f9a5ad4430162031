// The converted-size estimate of page 2: JOB_SIZE_ESTIMATE_AVI on the estimate button, JOB_SIZE_ESTIMATE_MP4
// once at start-up. The job converts a short sample (SizeEstimate); the texts change on the GUI thread.
#include "app/pages/VideoPanel.h"

#include <QMetaObject>

#include "app/pages/PageHost.h"
#include "app/MainDlgLogic.h"
#include "net/ServerSettings.h"
#include "skin/DialogUnits.h"
#include "skin/SkinBox.h"
#include "skin/SkinDialog.h"
#include "skin/VXListView.h"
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
    // The tab is the one open when the request was made; for the DVD tab the job ends without an
    // estimate.
    int tab = 0;
    std::string source;
    // Set when the trim belongs to the video being estimated. Otherwise the two times below are
    // carried along but not used.
    bool trimIsSource = false;
    int64_t trimStart = 0, trimLength = 0;
    convert::EncodePanelSnapshot panel;
    convert::VideoPlacement placement;
};

}  // namespace

// The job reads this copy on its own thread instead of the list or the panel. It sits in a
// shared_ptr because the job asks its payload for the same type.
std::any CVideoPanel::MakeEstimateRequest()
{
    auto r = std::make_shared<EstimateRequest>();
    r->tab = m_host.CurrentTab();
    {
        skin::CVXListView* videos = m_host.List(IDC_LIST_VIDEOS_PC);
        auto lock = videos->Lock();
        for (int row = 0; row < videos->GetItemCount(); ++row)
            if (videos->IsItemSelected(row)) {
                // As with the panel's text, the first selected row counts. Without a selection the
                // source stays empty, and the job ends early.
                r->source = videos->GetSubItemText(row, 5).value_or("");
                break;
            }
    }
    r->panel = TakePanelSnapshot();
    r->placement = TakePlacement();
    // The test for an empty source keeps "no video selected" from matching a trim that has no
    // video either.
    r->trimIsSource = !r->source.empty() && r->source == m_Trim.video;
    r->trimStart = m_Trim.start;
    r->trimLength = m_Trim.length;
    return std::any(r);
}

void CVideoPanel::OnEstimateSize()
{
    if (!m_host.BusySlot().IsTaken() && !m_host.IsClosing()) {
        // The cancel button appears only if the job really started; the job's closing step hides
        // it again.
        if (m_host.StartWindowJob(m_host.BusySlot(), JOB_SIZE_ESTIMATE_AVI, 0, {}, THREAD_PRIORITY_NORMAL,
                                  MakeEstimateRequest())) {
            m_host.Button(IDC_CANCEL_JOB)->setEnabled(true);
            m_host.Button(IDC_CANCEL_JOB)->show();
        }
    }
    m_host.UpdateButtons();
    m_host.RepaintWindow();
}

int CVideoPanel::EstimateSizeJob(CThread& job, bool mp4)
{
    const std::shared_ptr<EstimateRequest> req = job.Payload<EstimateRequest>();
    // The start-up run has a slot of its own, so it doesn't hold the busy slot that other commands
    // test.
    JobSlot& slot = mp4 ? m_host.Slot(WindowJob::SizeEstimate) : m_host.BusySlot();
    auto gui = [this](std::function<void()> fn) { OnGuiThread(std::move(fn)); };
    // Every exit passes through here. The slot is released before the GUI step is queued, so that
    // step finds it free and hides the cancel button, unless another job has taken the slot
    // meanwhile.
    auto end = [&] {
        m_host.SetStatusText("");
        m_host.SetProgressMode(0);
        job.ReleaseSlot(slot);
        gui([this, mp4] {
            if (!mp4 && !m_host.BusySlot().IsTaken())
                m_host.Button(IDC_CANCEL_JOB)->hide();
            m_host.UpdateButtons();
            m_host.RepaintWindow();
        });
        m_host.RepaintStatus();
        return 0;
    };
    // No estimate for DVD titles; none without a selected video.
    if (!req || req->tab == kTabDvd || req->source.empty() || !m_host.HasServices())
        return end();
    convert::VideoConverter& conv = m_host.Services().Converter();
    const platform::Event& stop = job.StopEvent();
    const std::string folder = conv.WorkFolder();
    if (folder.empty())
        return end();
    convert::VideoInfo info;
    // The video is probed only when its details aren't known yet.
    if (!conv.KnownVideoInfo(req->source, info))
        conv.ProbeVideoInfo(req->source, &stop, info);
    convert::VideoEncodeSettings r;
    conv.FillEncodeSettings(r, req->source, folder + (mp4 ? "/temp.mp4" : "/temp.avi"), req->panel, &info, &stop);
    // A trim starting at 30 with a length of 10 gives a = 30 and s = 10. A video without its own
    // trim is estimated from 0 over its whole duration.
    const int64_t a = req->trimIsSource ? req->trimStart : 0;
    const int64_t s = req->trimIsSource ? req->trimLength : info.m_llDuration;

    const std::string waiting = res::LoadString(res::IDS_CALCULATING_SIZE);
    m_host.SetStatusText(waiting);
    m_host.SetProgressMode(2);
    gui([this, waiting] {
        // The flag is set already for the waiting text, so that a change of selection doesn't
        // replace it with the hint.
        m_bSizeEstimateShown = true;
        m_strEstimateText = waiting;
        m_host.RepaintWindow();
    });
    m_host.RepaintStatus();
    const convert::EstimateResult e =
        convert::EstimateConvertedSize(r, a, s, [&](const convert::VideoEncodeSettings& x) {
            return convert::ConvertSample(conv, x, &stop, req->placement);
        });
    m_llEstimatedSize = e.estimate;
    // A stop is tested before a zero estimate, so cancelling doesn't bring up the failure message.
    // The event is read as well, for a stop that came after the last sample.
    if (e.stopped || stop.IsSet()) {
        gui([this] {
            m_strEstimateText.clear();
            // The flag has to be cleared first, or UpdateVideoSelectionText would leave the text
            // empty instead of restoring the hint.
            m_bSizeEstimateShown = false;
            UpdateVideoSelectionText();
        });
    } else if (e.estimate == 0) {
        gui([this] {
            m_strEstimateText.clear();
            m_bSizeEstimateShown = false;
        });
        // No message box is opened while the window is closing.
        if (!m_host.IsClosing())
            platform::ShowMessageBox(res::LoadString(res::IDS_ESTIMATE_FAILED));
    } else {
        std::string text = res::LoadString(res::IDS_ESTIMATED_SIZE);
        // The size takes the place of the first %s. A string without one is shown as it stands.
        const size_t at = text.find("%s");
        if (at != std::string::npos)
            text.replace(at, 2, FormatSize(e.estimate, 0));
        gui([this, text] { m_strEstimateText = text; });
    }
    return end();
}

// With no video selected in the PC list the job ends before it converts anything.
void CVideoPanel::StartStartupEstimate()
{
    if (!m_host.Slot(WindowJob::SizeEstimate).IsTaken() && !m_host.IsClosing())
        m_host.StartWindowJob(m_host.Slot(WindowJob::SizeEstimate), JOB_SIZE_ESTIMATE_MP4, 0, {},
                              THREAD_PRIORITY_NORMAL, MakeEstimateRequest());
}
