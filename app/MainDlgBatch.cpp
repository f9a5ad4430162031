// The batch of the video tab: adding videos with their own settings, the batch list view, and
// JOB_BATCH_CONVERT over convert::RunBatch with the window, the converter and the card as its host.
#include <QCoreApplication>
#include <QMetaObject>

#include <filesystem>
#include <future>

#include "app/MainDlg.h"
#include "app/MediaPages.h"
#include "app/MainDlgServices.h"
#include "core/FileHelpers.h"
#include "core/Settings.h"
#include "core/TextHelpers.h"
#include "media/RemovableMemory.h"
#include "platform/MessageBox.h"
#include "platform/UiBridge.h"
#include "res/strings/StringTable.h"
#include "skin/SkinButton.h"
#include "app/MainDlgIds.h"

using namespace mainwin;

// Selected PC videos become entries of m_BatchList, each with its own encode settings, and
// FillBatchList rebuilds the visible list from a snapshot of them. StartBatchConvert locks that
// list, sets m_bBatchRunning and starts the job in the busy slot it shares with the window's other
// main jobs. The job hands the entries to convert::RunBatch, which calls back through BatchHost on
// the job's thread. When it ends, a call queued to the GUI thread unlocks and refills the lists.
// While m_bBatchRunning is set, nothing can be added.
bool CMainDlg::HasBatchMode() const { return true; }

void CMainDlg::OnBatchMode()
{
    // Recorded before the checks, so the choice is kept even when a running job stops the list
    // from switching now.
    m_bBatchChosen = 1;
    if (m_BusyJobSlot.IsTaken() || m_iListMode == kBatchListMode)
        return;
    m_iListMode = kBatchListMode;
    Button(IDC_BATCH_MODE)->SetForcedState(3);
    Button(IDC_NORMAL_LIST_MODE)->SetForcedState(0);
    FillBatchList();
    ShowTabPage();
    UpdateCardStatusText();
    update();
}

namespace {

// The source's probe report without blocking the GUI thread: remembered, or probed on a worker while
// events are processed.
convert::VideoInfo InfoOf(CMainDlg& dlg, const std::string& path)
{
    // A remembered report returns at once. Otherwise the probe runs on its own thread, with the
    // path copied and the converter held by reference; the future is always waited for here, so
    // the thread cannot outlive this call.
    convert::VideoInfo info;
    convert::VideoConverter& conv = dlg.Services().Converter();
    if (conv.KnownVideoInfo(path, info))
        return info;
    auto probe = std::async(std::launch::async, [&conv, path] {
        convert::VideoInfo i;
        conv.ProbeVideoInfo(path, nullptr, i);
        return i;
    });
    // Each round waits up to 20 ms and then handles pending events, so painting and timers go on.
    // User input is left queued, so a click cannot start a second add in the middle of this one.
    while (probe.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    return probe.get();
}

}  // namespace

// Adds one video, or silently does nothing when its type does not belong to the current tab or a
// batch is running. A nonzero `askName` asks for an output name first. A nonzero `moreToCome`
// leaves rebuilding the list to the caller.
void CMainDlg::AddToBatch(const std::string& path, int moreToCome, const std::string& label, int askName)
{
    (void)label;  // a label for the list entry only
    // The extension is compared without its dot and in lower case: "Clip.AVI" gives "avi", and a
    // name without an extension gives an empty string.
    std::string ext = std::filesystem::path(path).extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!media::CMediaLibrary::IsExtensionForCurrentTab(ext, m_iCurrentTab) || m_bBatchRunning)
        return;
    convert::BatchEntry e;
    e.source = path;
    e.target = std::filesystem::path(path).filename().string();
    e.size = static_cast<int64_t>(GetFileSize64(path));
    std::string output;
    if (askName) {
        const media::TransferItem item = media::ItemForFile(path);
        if (Services().Transfer().ChooseConvertOutputName(item, output) != 0) {
            m_BatchList.Remove(path);  // "skip": the entry goes
            FillBatchList();
            UpdateButtons();
            return;
        }
    }
    const convert::VideoInfo info = InfoOf(*this, path);
    // The panel's settings are captured now, so the entry carries its own copy. Source and output
    // are assigned afterwards so that they are the values that stand; an output left empty is
    // listed with the IDS_WII text as its destination.
    convert::FillEncodeSettings(e.settings, path, "", TakePanelSnapshot(path), info);
    e.settings.m_szSource = path;
    e.settings.m_szDest = output;
    m_BatchList.Add(std::move(e));
    if (!moreToCome)
        FillBatchList();
    UpdateButtons();
}

// Rebuilds every row in entry order, so a row's number equals its entry's index; RowChanged
// depends on that.
void CMainDlg::FillBatchList()
{
    skin::CVXListView* l = List(IDC_LIST_BATCH);
    if (!l)
        return;
    const std::vector<convert::BatchEntry> entries = m_BatchList.Snapshot();
    // Held across clearing and refilling, because RowChanged writes to this list from the job's
    // thread and must not meet it half built.
    auto lock = l->Lock();
    l->SaveScrollPos();
    l->DeleteAllItems();
    for (const convert::BatchEntry& e : entries) {
        const int row = l->AddNewItem();
        const convert::VideoEncodeSettings& s = e.settings;
        const std::string size = FormatSize(e.size, 0);
        const std::string dest = s.m_szDest.empty() ? res::LoadString(res::IDS_WII) : s.m_szDest;
        const std::string format = convert::BatchFormatText(s, FormatQualityText(s.m_iQuality));
        const std::string audio = convert::BatchAudioText(s);
        const std::string trim = convert::BatchTrimText(s);
        const std::string unknown = res::LoadString(res::IDS_UNKNOWN);
        // Cells are given by position. Column 5 holds the source path and column 14 the status,
        // which RowChanged updates by that number, so moving a cell means changing it there too.
        l->SetItemData(
            row, {std::monostate{}, std::string_view(e.target), std::string_view(""), std::string_view(size),
                  std::string_view(""), std::string_view(e.source), std::string_view(dest), std::string_view(unknown),
                  std::string_view(format), std::string_view(audio), std::intptr_t{0}, std::string_view(""),
                  std::string_view(""), std::string_view(trim), std::string_view(e.status)});
    }
    l->RestoreScrollPos();
    l->UpdateScrollRange();
}

void CMainDlg::StartBatchConvert()
{
    if (m_BusyJobSlot.IsTaken() || m_bClosing)
        return;
    // The lock and the flag are set before the job starts; set afterwards, they could overwrite
    // the reset of a job that had already finished. A failed start undoes both.
    List(IDC_LIST_BATCH)->SetInputLocked(true);
    m_bBatchRunning = true;
    // The placement is taken here on the GUI thread and travels as the job's payload.
    if (!CThread::StartJob(m_BusyJobSlot, this, JOB_BATCH_CONVERT, 2, {}, THREAD_PRIORITY_NORMAL,
                           std::any(std::make_shared<convert::VideoPlacement>(TakePlacement())))) {
        m_bBatchRunning = false;
        List(IDC_LIST_BATCH)->SetInputLocked(false);
        return;
    }
    m_RemovableMemory.SetProgressPercent(0.0f);
    Button(IDC_CANCEL_JOB)->setEnabled(true);
    Button(IDC_CANCEL_JOB)->show();
    UpdateButtons();
}

namespace {

// Lets convert::RunBatch reach the window, the converter and the card. Its methods run on the
// job's thread, so work on the PC list goes through the UI bridge.
class BatchHost : public convert::BatchJobHost {
public:
    BatchHost(CMainDlg& dlg, convert::VideoPlacement placement) : m_dlg(dlg), m_placement(placement) {}
    bool CardReady() override { return m_dlg.m_RemovableMemory.IsReady() != 0; }
    bool AskForCard() override
    {
        return platform::ShowMessageBox(res::LoadString(res::IDS_CONNECT_CARD_TO_CONVERT), platform::MB_OKCANCEL) ==
               platform::IDOK;
    }
    convert::ConvertOutcome Convert(const convert::VideoEncodeSettings& s, const platform::Event& stop) override
    {
        return m_dlg.Services().Converter().ConvertVideo(
            s, convert::kConvertShowStatus | convert::kConvertMakeThumbnail, &stop, m_placement);
    }
    std::string TempVideoPath(const std::string& source) override
    {
        return m_dlg.Services().Converter().MakeTempVideoPath(source);
    }
    int CopyToCard(const std::vector<std::string>& files, const platform::Event& stop) override
    {
        return static_cast<int>(m_dlg.Services().CopyVideosToCardRoot(files, stop));
    }
    bool OfferToKeep(const std::vector<std::string>& files) override
    {
        return m_dlg.Services().Transfer().OfferToKeepConvertedFiles(kTabVideo, &files) != media::KeepResult::NotKept;
    }
    void AddPcFile(const std::string& path) override
    {
        // The lambda refers to `path` by reference, so this relies on Invoke returning only after
        // the lambda has run.
        platform::UiBridge::Invoke(
            [&] {
                m_dlg.m_pMedia->AddPcVideoFile(path);
                return 0;
            },
            0);
    }
    // Rewrites just the status cell, without a rebuild. Both the entries and the visible rows are
    // checked against the index, since either may be shorter: with three entries, row 2 is the
    // last one accepted.
    void RowChanged(size_t row) override
    {
        const auto entries = m_dlg.m_BatchList.Snapshot();
        if (row >= entries.size())
            return;
        skin::CVXListView* l = m_dlg.List(IDC_LIST_BATCH);
        auto lock = l->Lock();
        if (static_cast<int>(row) < l->GetItemCount())
            l->SetSubItemData(static_cast<int>(row), 14, std::string_view(entries[row].status));
    }
    void Status(const std::string& text) override
    {
        m_dlg.SetStatusText(text);
        m_dlg.RepaintStatus();
    }

private:
    CMainDlg& m_dlg;
    convert::VideoPlacement m_placement;
};

}  // namespace

int CMainDlg::BatchConvertJob(CThread& job)
{
    const auto placement = job.Payload<convert::VideoPlacement>();
    BatchHost host(*this, placement ? *placement : TakePlacement());
    m_RemovableMemory.SetProgressPercent(0.0f);
    const convert::BatchSummary sum = convert::RunBatch(m_BatchList, host, job.StopEvent());
    // A batch cancelled at the card prompt ends without a summary message.
    if (!sum.cancelledAtCard)
        ShowStatusMessage(sum.text, 20);
    m_RemovableMemory.SetProgressPercent(0.0f);
    SetStatusText("");
    RepaintStatus();
    m_bBatchRunning = false;
    const bool refill = sum.pcListChanged;
    // Widgets belong to the GUI thread, so this is queued and the job does not wait for it.
    // `refill` is captured by value because `sum` is gone by the time it runs.
    QMetaObject::invokeMethod(
        this,
        [this, refill] {
            if (refill)
                FillFileListView(media::kSidePc);
            List(IDC_LIST_BATCH)->SetInputLocked(false);
            FillBatchList();
            RefreshCardView();
        },
        Qt::QueuedConnection);
    // Released before UpdateButtons, whose request is handled later on the GUI thread, so the slot
    // no longer counts as taken when the controls are worked out.
    job.ReleaseSlot(m_BusyJobSlot);
    UpdateButtons();
    job.PostJobFinished(this);
    return 0;
}

// One command with two meanings: it starts the batch while the video tab shows the batch list, and
// otherwise goes to the media pages.
void CMainDlg::OnFolderOrExecute()
{
    if (m_iCurrentTab == kTabVideo && m_iListMode == kBatchListMode) {
        StartBatchConvert();
        return;
    }
    MediaPages().OnNewFolderGroup();
}

void CMainDlg::AddSelectedToBatch(bool askName)
{
    std::vector<std::pair<int, std::string>> rows;
    {
        // The selection is copied first and the list lock dropped, because AddToBatch can open a
        // dialog or process events while it probes.
        auto lock = List(IDC_LIST_VIDEOS_PC)->Lock();
        for (int r = 0; r < List(IDC_LIST_VIDEOS_PC)->GetItemCount(); ++r)
            if (List(IDC_LIST_VIDEOS_PC)->IsItemSelected(r))
                rows.emplace_back(r, List(IDC_LIST_VIDEOS_PC)->GetSubItemText(r, 5).value_or(""));
    }
    if (rows.empty() || m_bBatchRunning)
        return;
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string& path = rows[i].second;
        if (askName) {
            AddToBatch(path, i + 1 < rows.size() ? 1 : 0, std::string(), 1);
        } else {
            // More entries are always announced, so adding ten videos rebuilds the list once,
            // after the loop, instead of ten times. The row is deselected even when AddToBatch
            // refused the file.
            AddToBatch(path, 1, path.substr(0, path.rfind('/')), 0);
            List(IDC_LIST_VIDEOS_PC)->SetItemSelected(rows[i].first, false);
        }
    }
    FillBatchList();
    UpdateButtons();
    update();
}
