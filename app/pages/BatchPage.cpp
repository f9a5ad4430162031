// The batch of the video tab: adding videos with their own settings, the batch list view, and
// JOB_BATCH_CONVERT over convert::RunBatch with the window, the converter and the card as its host.
#include "app/pages/BatchPage.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <filesystem>
#include <future>

#include "app/pages/PageHost.h"
#include "app/MainDlgLogic.h"
#include "net/ServerSettings.h"
#include "skin/DialogUnits.h"
#include "skin/SkinBox.h"
#include "skin/SkinDialog.h"
#include "skin/VXListView.h"
#include "app/pages/MediaPages.h"
#include "app/MainDlgServices.h"
#include "app/pages/VideoPanel.h"
#include "convert/VideoInfoText.h"
#include "core/FileHelpers.h"
#include "core/Settings.h"
#include "core/TextHelpers.h"
#include "media/MediaLibrary.h"
#include "media/RemovableMemory.h"
#include "platform/MessageBox.h"
#include "platform/UiBridge.h"
#include "res/strings/StringTable.h"
#include "skin/SkinButton.h"
#include "app/MainDlgIds.h"

using namespace mainwin;

CBatchPage::CBatchPage(IPageHost& host) : m_host(host) {}

CBatchPage::~CBatchPage() = default;

void CBatchPage::Setup()
{
    // A stored batch mode opens batch mode once it is built; until then the plain list, the stored value
    // left as it is (the close stores only a mode the window was in).
    const int savedMode = g_Settings.Get(settings::kListMode);
    // -1 differs from 0, so OnNormalListMode below does not take the plain list for already set
    // and return early.
    m_host.SetListMode(-1);
    if (savedMode != 0 && HasBatchMode())
        m_host.OnCommand(IDC_BATCH_MODE);
    else
        OnNormalListMode();
    if (auto* w = m_host.Item(IDC_SPARE4))
        w->hide();
    m_host.Button(IDC_BATCH_MODE)->show();
    m_host.SetupBatchList();
    // `more` becomes moreToCome, so a drop of several files refills and saves the list at its last
    // file instead of once per file.
    m_host.List(IDC_LIST_BATCH)->SetDropFilesCallback([this](const std::string& path, bool more) {
        // Not while the batch runs: the job works on the entries.
        if (!m_bBatchRunning)
            AddToBatch(path, more, std::string(), false);
    });
}

bool CBatchPage::HasBatchMode() const { return true; }

void CBatchPage::OnBatchMode()
{
    // Recorded even when the switch is refused below: IsBatchChosen() tells what the user last
    // chose, ListMode() what the window is in now.
    m_bBatchChosen = true;
    if (m_host.BusySlot().IsTaken() || m_host.ListMode() == kBatchListMode)
        return;
    // The mode is set before the page is shown and the texts are refreshed, since those calls go
    // by the host's current state. The two mode buttons take opposite forced states, 3 for the
    // chosen one and 0 for the other.
    m_host.SetListMode(kBatchListMode);
    m_host.Button(IDC_BATCH_MODE)->SetForcedState(3);
    m_host.Button(IDC_NORMAL_LIST_MODE)->SetForcedState(0);
    FillBatchList();
    m_host.ShowTabPage();
    m_host.UpdateCardStatusText();
    m_host.RepaintWindow();
}

void CBatchPage::OnNormalListMode()
{
    m_bBatchChosen = false;
    if (m_host.BusySlot().IsTaken() || m_host.ListMode() == 0)
        return;
    m_host.SetListMode(0);
    m_host.Button(IDC_NORMAL_LIST_MODE)->SetForcedState(3);
    m_host.Button(IDC_BATCH_MODE)->SetForcedState(0);
    m_host.ShowTabPage();
    m_host.UpdateCardStatusText();
    m_host.RepaintWindow();
}

namespace {

// The source's probe report without blocking the GUI thread: remembered, or probed on a worker while
// events are processed.
convert::VideoInfo InfoOf(IPageHost& dlg, const std::string& path)
{
    convert::VideoInfo info;
    convert::VideoConverter& conv = dlg.Services().Converter();
    if (conv.KnownVideoInfo(path, info))
        return info;
    // The path is captured by value, the converter by reference; the latter holds because this
    // function does not return before the worker has finished.
    auto probe = std::async(std::launch::async, [&conv, path] {
        convert::VideoInfo i;
        conv.ProbeVideoInfo(path, nullptr, i);
        return i;
    });
    // Each round waits up to 20 ms for the worker, then handles pending events for up to 20 ms.
    // User input is held back meanwhile, so a click cannot start another command in the middle of
    // an addition, while repaints and queued calls still run.
    while (probe.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    return probe.get();
}

}  // namespace

void CBatchPage::AddToBatch(const std::string& path, bool moreToCome, const std::string& label, bool askName)
{
    (void)label;  // a label for the list entry only
    // Brings the extension into the form the library is asked with: "/v/Clip.MP4" gives ".MP4",
    // then "MP4", then "mp4". A file without an extension is asked about as an empty string.
    std::string ext = std::filesystem::path(path).extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A file the current tab does not take is dropped without a message, and so is each addition
    // while the batch job works on the entries.
    if (!media::CMediaLibrary::IsExtensionForCurrentTab(ext, m_host.CurrentTab()) || m_bBatchRunning)
        return;
    convert::BatchEntry e;
    e.source = path;
    e.target = std::filesystem::path(path).filename().string();
    e.size = static_cast<int64_t>(GetFileSize64(path));
    std::string output;
    // Asked before the probe, so a skipped video costs no probing. A skip also removes an entry
    // already present for this path, which is why the list is refilled here even when more files
    // follow.
    if (askName) {
        const media::TransferItem item = media::ItemForFile(path);
        if (m_host.Services().Transfer().ChooseConvertOutputName(item, output) != 0) {
            m_BatchList.Remove(path);  // "skip": the entry goes
            FillBatchList();
            if (!moreToCome)
                SaveVideoList();
            m_host.UpdateButtons();
            return;
        }
    }
    // Events may be handled during this call, so the entry is built in a local and joins the batch
    // only once it is complete.
    const convert::VideoInfo info = InfoOf(m_host, path);
    // The panel's settings are copied into the entry at this moment; each video keeps the settings
    // it was added with.
    convert::FillEncodeSettings(e.settings, path, "", m_host.VideoPanel().TakePanelSnapshot(), info);
    e.settings.m_szSource = path;
    // Stays empty when no name was asked for; FillBatchList then shows the IDS_WII text as the
    // destination.
    e.settings.m_szDest = output;
    e.noSound = convert::HasNoSound(info);
    m_BatchList.Add(std::move(e));
    // With more to come neither the view nor the file is touched here: the caller does both once,
    // after its last addition.
    if (!moreToCome) {
        FillBatchList();
        SaveVideoList();
    }
    m_host.UpdateButtons();
}

void CBatchPage::SaveVideoList()
{
    m_host.Media().MarkCurrentListListed();
    // The DVD page's batch writes no list.
    if (m_host.CurrentTab() == kTabVideo)
        m_host.Media().StartSaveFileLists(media::kSaveVideo);
}

void CBatchPage::FillBatchList()
{
    skin::CVXListView* l = m_host.List(IDC_LIST_BATCH);
    if (!l)
        return;
    // Copied before the list is locked, in the same order as in RowChanged, so the rows are built
    // from one consistent state of the batch even if a job changes a status meanwhile.
    const std::vector<convert::BatchEntry> entries = m_BatchList.Snapshot();
    auto lock = l->Lock();
    // Deleting the rows would lose the place the user had scrolled to, so it is saved before and
    // restored once the new rows are in.
    l->SaveScrollPos();
    l->DeleteAllItems();
    for (const convert::BatchEntry& e : entries) {
        const int row = l->AddNewItem();
        const convert::VideoEncodeSettings& s = e.settings;
        const std::string size = FormatSize(e.size, 0);
        const std::string dest = s.m_szDest.empty() ? res::LoadString(res::IDS_WII) : s.m_szDest;
        const std::string format = convert::BatchFormatText(s, FormatQualityText(s.m_iQuality));
        const std::string audio = convert::BatchAudioText(s, e.noSound);
        const std::string trim = convert::BatchTrimText(s);
        const std::string unknown = res::LoadString(res::IDS_UNKNOWN);
        // The cell order is relied on elsewhere: SelectedSources reads the source path back from
        // column 5, and RowChanged rewrites the status in column 14. A cell inserted before either
        // of them shifts both.
        l->SetItemData(
            row, {std::monostate{}, std::string_view(e.target), std::string_view(""), std::string_view(size),
                  std::string_view(""), std::string_view(e.source), std::string_view(dest), std::string_view(unknown),
                  std::string_view(format), std::string_view(audio), std::intptr_t{0}, std::string_view(""),
                  std::string_view(""), std::string_view(trim), std::string_view(e.status)});
    }
    l->RestoreScrollPos();
    l->UpdateScrollRange();
}

void CBatchPage::StartBatchConvert()
{
    if (m_host.BusySlot().IsTaken() || m_host.IsClosing())
        return;
    // Locked and flagged before the start, because the job may end before StartWindowJob returns.
    // Its end lowers both again; raising them afterwards could leave the list locked with no job
    // running.
    m_host.List(IDC_LIST_BATCH)->SetInputLocked(true);
    m_bBatchRunning = true;
    // The placement is read from the panel here on the GUI thread and travels as the job's
    // payload. If the job does not start, nobody else would undo the flag and the lock, so that is
    // done here.
    if (!m_host.StartWindowJob(
            m_host.BusySlot(), JOB_BATCH_CONVERT, 2, {}, THREAD_PRIORITY_NORMAL,
            std::any(std::make_shared<convert::VideoPlacement>(m_host.VideoPanel().TakePlacement())))) {
        m_bBatchRunning = false;
        m_host.List(IDC_LIST_BATCH)->SetInputLocked(false);
        return;
    }
    m_host.RemovableMemory().SetProgressPercent(0.0f);
    m_host.Button(IDC_CANCEL_JOB)->setEnabled(true);
    m_host.Button(IDC_CANCEL_JOB)->show();
    m_host.UpdateButtons();
}

namespace {

// Connects convert::RunBatch to the window, the converter and the card. It lives on the stack of
// BatchConvertJob and holds references to the page's batch and host, so it must not outlive that
// call. Its methods run on the job's thread and therefore reach the media list through UiBridge
// and the list view under its lock.
class BatchHost : public convert::IBatchJobHost {
public:
    BatchHost(IPageHost& host, convert::BatchList& batch, convert::VideoPlacement placement)
        : m_host(host), m_batch(batch), m_placement(placement)
    {
    }
    bool CardReady() override { return m_host.RemovableMemory().IsReady() != 0; }
    bool AskForCard() override
    {
        // Only OK counts as consent; another answer is passed on as a refusal.
        return platform::ShowMessageBox(res::LoadString(res::IDS_CONNECT_CARD_TO_CONVERT), platform::MB_OKCANCEL) ==
               platform::IDOK;
    }
    convert::ConvertOutcome Convert(const convert::VideoEncodeSettings& s, const platform::Event& stop) override
    {
        // The placement is the one taken at the start, the same for each video of the batch, even
        // if the panel is changed while it runs.
        return m_host.Services().Converter().ConvertVideo(
            s, convert::kConvertShowStatus | convert::kConvertMakeThumbnail, &stop, m_placement);
    }
    std::string TempVideoPath(const std::string& source) override
    {
        return m_host.Services().Converter().MakeTempVideoPath(source);
    }
    int CopyToCard(const std::vector<std::string>& files, const platform::Event& stop) override
    {
        return static_cast<int>(m_host.Services().CopyVideosToCardRoot(files, stop));
    }
    bool OfferToKeep(const std::vector<std::string>& files) override
    {
        return m_host.Services().Transfer().OfferToKeepConvertedFiles(kTabVideo, &files) !=
               media::KeepResult::NotKept;
    }
    void AddPcFile(const std::string& path) override
    {
        // The lambda captures by reference, which is valid only as long as Invoke does not return
        // before the lambda has run.
        platform::UiBridge::Invoke(
            [&] {
                m_host.Media().AddPcVideoFile(path);
                return 0;
            },
            0);
    }
    void RowChanged(size_t row) override
    {
        // The row is checked twice, against the batch and against the view, because the two are
        // filled separately and may differ in length until the next FillBatchList.
        const auto entries = m_batch.Snapshot();
        if (row >= entries.size())
            return;
        skin::CVXListView* l = m_host.List(IDC_LIST_BATCH);
        auto lock = l->Lock();
        if (static_cast<int>(row) < l->GetItemCount())
            l->SetSubItemData(static_cast<int>(row), 14, std::string_view(entries[row].status));
    }
    void Status(const std::string& text) override
    {
        m_host.SetStatusText(text);
        m_host.RepaintStatus();
    }

private:
    IPageHost& m_host;
    convert::BatchList& m_batch;
    convert::VideoPlacement m_placement;
};

}  // namespace

int CBatchPage::BatchConvertJob(CThread& job)
{
    const auto placement = job.Payload<convert::VideoPlacement>();
    // The payload is the normal source of the placement; the panel is asked only if the job was
    // started without one.
    BatchHost host(m_host, m_BatchList, placement ? *placement : m_host.VideoPanel().TakePlacement());
    m_host.RemovableMemory().SetProgressPercent(0.0f);
    const convert::BatchSummary sum = convert::RunBatch(m_BatchList, host, job.StopEvent());
    // A user who declined at the card question gets no summary.
    if (!sum.cancelledAtCard)
        m_host.ShowStatusMessage(sum.text, 20);
    m_host.RemovableMemory().SetProgressPercent(0.0f);
    m_host.SetStatusText("");
    m_host.RepaintStatus();
    m_bBatchRunning = false;
    const bool refill = sum.pcListChanged;
    // Runs on the GUI thread, where m_context lives, and is dropped if the page goes first. The
    // flag is copied because sum ends with this function. The list is unlocked here and not
    // earlier, just before it is refilled with the final statuses.
    QMetaObject::invokeMethod(
        &m_context,
        [this, refill] {
            if (refill)
                m_host.FillFileListView(media::kSidePc);
            m_host.List(IDC_LIST_BATCH)->SetInputLocked(false);
            FillBatchList();
            m_host.RefreshCardView();
        },
        Qt::QueuedConnection);
    // Freed before UpdateButtons, so that the button states are worked out with the slot empty.
    job.ReleaseSlot(m_host.BusySlot());
    m_host.UpdateButtons();
    job.PostJobFinished(m_host.Window());
    return 0;
}

void CBatchPage::OnFolderOrExecute()
{
    if (m_host.CurrentTab() == kTabVideo && m_host.ListMode() == kBatchListMode) {
        StartBatchConvert();
        return;
    }
    m_host.MediaPages().OnNewFolderGroup();
}

namespace {

// The selected rows of a file list and their sources (column 5), taken once under the list's lock.
std::vector<std::pair<int, std::string>> SelectedSources(skin::CVXListView* list)
{
    // The paths are copied, so the result stays valid after the lock is released and the list
    // changes.
    std::vector<std::pair<int, std::string>> rows;
    auto lock = list->Lock();
    for (int r = 0; r < list->GetItemCount(); ++r)
        if (list->IsItemSelected(r))
            rows.emplace_back(r, list->GetSubItemText(r, 5).value_or(""));
    return rows;
}

}  // namespace

void CBatchPage::AddSelectedToBatch(bool askName)
{
    const auto rows = SelectedSources(m_host.List(IDC_LIST_VIDEOS_PC));
    if (rows.empty() || m_bBatchRunning)
        return;
    // With askName and three rows, moreToCome is true, true, false, so the last AddToBatch refills
    // and saves. Without it each call gets true, and the refill and the save follow after the
    // loop.
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string& path = rows[i].second;
        if (askName) {
            AddToBatch(path, i + 1 < rows.size(), std::string(), true);
        } else {
            AddToBatch(path, true, path.substr(0, path.rfind('/')), false);
            // Deselected one by one as they are handed over, so the same rows are not added again
            // by the next command.
            m_host.List(IDC_LIST_VIDEOS_PC)->SetItemSelected(rows[i].first, false);
        }
    }
    FillBatchList();
    m_host.UpdateButtons();
    if (!askName)
        SaveVideoList();
    m_host.RepaintWindow();
}

void CBatchPage::RemoveSelectedBatchRows()
{
    if (m_host.BusySlot().IsTaken() || m_bBatchRunning)
        return;
    skin::CVXListView* list = m_host.List(IDC_LIST_BATCH);
    const auto rows = SelectedSources(list);
    if (rows.empty())
        return;
    // From the last row up, so the earlier indexes stay valid.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        // The entry is found by its source path and the row by its index, so view and batch shrink
        // together without a refill.
        m_BatchList.Remove(it->second);
        list->RemoveItem(it->first);
    }
    list->UpdateScrollRange();
    m_host.UpdateButtons();
    m_host.RepaintWindow();
}
