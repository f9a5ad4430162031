// The DVD tab: the title list read through libdvdread, the checks, and JOB_DVD_CONVERT towards the card or
// an AVI file on the PC (convert::RunDvdConvert with the window, the converter and the card as its host).
#include "app/pages/DvdPage.h"

#include <QFileDialog>
#include <QMetaObject>

#include <filesystem>

#include "app/pages/PageHost.h"
#include "app/MainDlgLogic.h"
#include "net/ServerSettings.h"
#include "skin/DialogUnits.h"
#include "skin/SkinBox.h"
#include "skin/SkinDialog.h"
#include "skin/VXListView.h"
#include "app/pages/VideoPanel.h"
#include "app/MainDlgServices.h"
#include "convert/DvdConvertHost.h"
#include "convert/DvdJob.h"
#include "convert/VideoInfoText.h"
#include "core/Settings.h"
#include "core/TextHelpers.h"
#include "media/RemovableMemory.h"
#include "media/Transfer.h"
#include "platform/MessageBox.h"
#include "platform/UiBridge.h"
#include "res/strings/StringTable.h"
#include "skin/Bitmaps.h"
#include "skin/EditNewFolderDlg.h"
#include "skin/PictureFiles.h"
#include "skin/SkinButton.h"
#include "app/MainDlgIds.h"

using namespace mainwin;

namespace {

constexpr size_t kPathLimit = 259;

FIBITMAP* ListBitmap(int id)
{
    const QImage img = skin::LoadBitmap(id);
    return img.isNull() ? nullptr : skin::BitmapToFreeImage(img);
}

}  // namespace

CDvdPage::CDvdPage(IPageHost& host) : m_host(host) {}

CDvdPage::~CDvdPage()
{
    // The title list no longer shows the check pictures before they go.
    if (auto* l = m_host.List(IDC_LIST_DVD_RIP)) {
        auto g = l->Lock();
        l->DeleteAllItems();
    }
}

void CDvdPage::Setup() { m_host.SetupDvdList(); }

void CDvdPage::ListDvdTitles()
{
    if (!m_checkOff.bitmaps[0]) {
        // The check lists' pictures, kept for the run (the list never frees them).
        m_checkOff.bitmaps[0] = ListBitmap(839);
        m_checkOff.bitmaps[1] = ListBitmap(836);
        m_checkOn.bitmaps[0] = ListBitmap(837);
        m_checkOn.bitmaps[1] = ListBitmap(838);
        m_checkOff.flags = m_checkOn.flags = skin::LBI_CALLER_KEEPS;
    }
    skin::CVXListView* l = m_host.List(IDC_LIST_DVD_RIP);
    l->SetEmptyText(res::LoadString(res::IDS_READING_DVD), 0);
    l->Redraw(1);
    const std::string folder = g_Settings.Get(settings::kDvdFolder);
    const convert::DvdListing listing = convert::ListDvdTitles(folder);
    if (listing.folderFound && listing.folder != folder)
        g_Settings.Set(settings::kDvdFolder, listing.folder);
    {
        auto lock = l->Lock();
        l->SaveScrollPos();
        l->DeleteAllItems();
        m_dvdTimes.clear();
        for (size_t i = 0; i < listing.rows.size(); ++i) {
            const convert::DvdTitleRow& t = listing.rows[i];
            const int row = l->AddNewItem();
            const std::string label = res::LoadString(res::IDS_VIDEO) + " " + std::to_string(t.number);
            const std::string time = convert::FormatPlayTime(t.time);
            const std::string size = FormatSize(t.size, 0);
            const std::string unknown = res::LoadString(res::IDS_UNKNOWN);
            skin::CListBitmapItem* check = static_cast<int>(i) == listing.bestRow ? &m_checkOn : &m_checkOff;
            l->SetItemData(row, {check, std::string_view(label), std::string_view(time), std::string_view(size),
                                 std::string_view(""), std::string_view(t.ifoPath), std::string_view(unknown),
                                 std::string_view(unknown)});
            m_dvdTimes.push_back(t.time);
        }
        l->RestoreScrollPos();
    }
    l->UpdateScrollRange();
    l->SetEmptyText(res::LoadString(res::IDS_NO_DVD_SELECTED), 0);
    m_bDvdListed = true;
    m_host.RepaintWindow();
}

void CDvdPage::RefreshDvdTitles()
{
    ListDvdTitles();
    m_host.List(IDC_LIST_VIDEOS_CARD)->DeleteAllItems();
    m_host.RefreshCardView();
    m_host.UpdateButtons();
    m_host.RepaintWindow();
}

std::vector<std::string> CDvdPage::CheckedDvdTitles(std::vector<convert::DvdPlayTime>* times)
{
    std::vector<std::string> out;
    skin::CVXListView* l = m_host.List(IDC_LIST_DVD_RIP);
    auto lock = l->Lock();
    for (int row = 0, n = l->GetItemCount(); row < n; ++row) {
        // Checked exactly when column 0 holds the checked picture (compared by identity).
        if (l->GetSubItemItem(row, 0) != &m_checkOn)
            continue;
        out.push_back(l->GetSubItemText(row, 5).value_or(""));
        if (times && static_cast<size_t>(row) < m_dvdTimes.size())
            times->push_back(m_dvdTimes[static_cast<size_t>(row)]);
    }
    return out;
}

void CDvdPage::ToggleDvdRowCheck(int row)
{
    skin::CVXListView* l = m_host.List(IDC_LIST_DVD_RIP);
    {
        auto lock = l->Lock();
        if (row < 0 || row >= l->GetItemCount())
            return;
        const bool on = l->GetSubItemItem(row, 0) == &m_checkOn;
        l->SetSubItemPointer(row, 0, on ? &m_checkOff : &m_checkOn);
    }
    l->Redraw();
    m_host.VideoPanel().SetTrimFromDvd();
    m_host.VideoPanel().ShowTrimTimes();
    m_host.UpdateButtons();
    m_host.RepaintWindow();
}

void CDvdPage::ToggleDvdCheckAll()
{
    skin::CVXListView* l = m_host.List(IDC_LIST_DVD_RIP);
    {
        auto lock = l->Lock();
        const int n = l->GetItemCount();
        bool all = n > 0;
        for (int row = 0; row < n; ++row)
            all = all && l->GetSubItemItem(row, 0) == &m_checkOn;
        for (int row = 0; row < n; ++row)
            l->SetSubItemPointer(row, 0, all ? &m_checkOff : &m_checkOn);
    }
    l->Redraw();
    m_host.VideoPanel().SetTrimFromDvd();
    m_host.VideoPanel().ShowTrimTimes();
    m_host.UpdateButtons();
    m_host.RepaintWindow();
}

bool CDvdPage::ApplyDvdFolder(const std::string& folder)
{
    if (folder.empty())
        return false;
    if (folder.size() >= 260) {
        platform::ShowMessageBox("The folder path is too long (259 bytes at most):\n\n" + folder,
                                 platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return false;
    }
    g_Settings.Set(settings::kDvdFolder, folder);
    ListDvdTitles();
    m_host.UpdateButtons();
    m_host.RepaintWindow();
    SaveSettings();
    return true;
}

void CDvdPage::ChooseDvdFolder()
{
    const QString start = QString::fromStdString(g_Settings.Get(settings::kDvdFolder));
    const QString dir = QFileDialog::getExistingDirectory(
        m_host.Window(), QString::fromStdString(res::LoadString(res::IDS_CHOOSE_DVD_FOLDER)), start,
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (dir.isEmpty())
        return;
    ApplyDvdFolder(dir.toStdString());
}

namespace {

struct DvdJobPayload {
    convert::DvdJobRequest request;
    convert::EncodePanelSnapshot panel;
    convert::VideoPlacement placement;
};

}  // namespace

void CDvdPage::StartDvdConvert(int argument)
{
    if (m_host.BusySlot().IsTaken() || m_host.IsClosing())
        return;
    auto p = std::make_shared<DvdJobPayload>();
    p->request.dataFolder = m_host.Services().Converter().WorkFolder();
    p->request.ifoPaths = CheckedDvdTitles();
    p->request.toCard = argument == 0 || argument == 2;
    p->request.output = m_szDvdOutput;
    // No trim: the DVD job never cuts.
    p->panel = m_host.VideoPanel().TakePanelSnapshot();
    p->panel.trimVideo.clear();
    p->placement = m_host.VideoPanel().TakePlacement();
    const std::string dest =
        p->request.toCard ? p->request.dataFolder + "/Temp/" + convert::MakeDvdVideoName(p->request.output) + ".avi"
                          : p->request.output;
    if (p->request.dataFolder.empty() || dest.size() > kPathLimit) {
        // Refused, never cut.
        platform::ShowMessageBox("The path of the converted video is too long (259 bytes at most):\n\n" + dest,
                                 platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return;
    }
    m_host.Button(IDC_OPTIONS)->setEnabled(false);
    m_host.List(IDC_LIST_DVD_RIP)->setEnabled(false);
    if (!m_host.StartWindowJob(m_host.BusySlot(), JOB_DVD_CONVERT, argument, {}, THREAD_PRIORITY_NORMAL,
                               std::any(p))) {
        m_host.Button(IDC_OPTIONS)->setEnabled(true);
        m_host.List(IDC_LIST_DVD_RIP)->setEnabled(true);
        return;
    }
    m_host.UpdateButtons();
    m_host.RemovableMemory().SetProgressPercent(0.0f);
    m_host.Button(IDC_CANCEL_JOB)->setEnabled(true);
    m_host.Button(IDC_CANCEL_JOB)->show();
}

void CDvdPage::OnDvdToCard()
{
    // The title on the card: one file-name component, "DVD Video" when left empty.
    skin::CEditNewFolderDlg dlg(nullptr, res::LoadString(res::IDS_ENTER_VIDEO_NAME).c_str(), "", 260, "", 0, "", 0,
                                "");
    dlg.SetTitleFont("verdana", 15, 0, 700);
    dlg.SetLabelFont("Arial", 14, 0, 400);
    const bool ok = dlg.DoModal() == platform::IDOK && !dlg.Result().empty();
    const std::string name = convert::MakeDvdVideoName(ok ? dlg.Result() : std::string());
    std::snprintf(m_szDvdOutput, sizeof m_szDvdOutput, "%s", name.c_str());
    StartDvdConvert(0);
}

void CDvdPage::OnDvdToPc()
{
    m_szDvdOutput[0] = '\0';
    // It starts in the folder of the last converted file (the documents folder until there is one), or the
    // nearest folder of it that is there.
    std::error_code ec;
    std::filesystem::path start(g_Settings.Get(settings::kDocumentsFolder));
    while (!start.empty() && !std::filesystem::is_directory(start, ec) && start != start.parent_path())
        start = start.parent_path();
    QFileDialog picker(m_host.Window(), QString(), QString::fromStdString(start.string()),
                       QStringLiteral("AVI Files (*.AVI *.avi);;All Files (*)"));
    picker.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets ".avi"; the dialog asks before replacing under that name.
    picker.setOption(QFileDialog::DontUseNativeDialog, true);
    picker.setDefaultSuffix(QStringLiteral("avi"));
    if (picker.exec() != QDialog::Accepted || picker.selectedFiles().isEmpty())
        return;
    const QString chosen = picker.selectedFiles().front();
    if (chosen.isEmpty())
        return;
    const std::string path = chosen.toStdString();
    if (path.size() > kPathLimit) {
        // Refused, never cut.
        platform::ShowMessageBox("The file path is too long (259 bytes at most):\n\n" + path,
                                 platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return;
    }
    std::snprintf(m_szDvdOutput, sizeof m_szDvdOutput, "%s", path.c_str());
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (!folder.empty() && folder.size() < 260)
        g_Settings.Set(settings::kDocumentsFolder, folder);
    if (!m_host.BusySlot().IsTaken())
        StartDvdConvert(1);
}

int CDvdPage::DvdConvertJob(CThread& job)
{
    const auto p = job.Payload<DvdJobPayload>();
    if (p && m_host.HasServices()) {
        CMainDlgServices& s = m_host.Services();
        convert::DvdConverterHost host(s.Converter(), s, p->panel, p->placement);
        host.onMessage = [](const std::string& text) { platform::ShowMessageBox(text); };
        host.onCopyToCard = [&s](const std::vector<std::string>& files, const platform::Event& stop, bool& kept) {
            const media::CardCopyResult c = s.CopyVideosToCardRoot(files, stop);
            // Failures are told as for a video sent to the card, then the files may be kept.
            std::string text;
            switch (c) {
            case media::CardCopyResult::Copied:
            case media::CardCopyResult::Stopped:
                return static_cast<int>(c);
            case media::CardCopyResult::SourceUnreadable:
                text = res::LoadString(res::IDS_OPEN_FILE_FAILED) + "\r\n" + files.front();
                break;
            case media::CardCopyResult::TargetRefused:
                text = res::LoadString(res::IDS_CARD_CREATE_FAILED) + "\r\n" +
                       files.front().substr(files.front().rfind('/') + 1);
                break;
            case media::CardCopyResult::WriteFailed:
                text = res::LoadString(res::IDS_CARD_WRITE_ERROR);
                break;
            case media::CardCopyResult::Skipped:
                break;
            case media::CardCopyResult::TooLarge:
                text = media::CTransfer::TooLargeText(files.front().substr(files.front().rfind('/') + 1));
                break;
            default:
                text = "Unknown error " + std::to_string(static_cast<int>(c)) + " writing to the SD card.";
                break;
            }
            if (!text.empty())
                platform::ShowMessageBox(text);
            kept = s.Transfer().OfferToKeepConvertedFiles(kTabDvd, &files) == media::KeepResult::Moved;
            return static_cast<int>(c);
        };
        host.onAddPcFile = [this](const std::string& path) {
            platform::UiBridge::Invoke(
                [&] {
                    m_host.Media().AddPcVideoFile(path);
                    return 0;
                },
                0);
        };
        convert::RunDvdConvert(p->request, host, job.StopEvent());
    }
    m_host.RemovableMemory().SetProgressPercent(0.0f);
    m_host.SetStatusText("");
    m_host.RepaintStatus();
    IPageHost* dlg = &m_host;
    QMetaObject::invokeMethod(
        m_host.Window(),
        [dlg] {
            dlg->Button(IDC_CANCEL_JOB)->hide();
            dlg->RefreshCardView();
        },
        Qt::QueuedConnection);
    job.ReleaseSlot(m_host.BusySlot());
    m_host.UpdateButtons();
    job.PostJobFinished(m_host.Window());
    return 0;
}

bool CDvdPage::DvdListInfoStep(const platform::Event& stop)
{
    if (!m_host.HasServices())
        return false;
    skin::CVXListView* l = m_host.List(IDC_LIST_DVD_RIP);
    const std::string unknown = res::LoadString(res::IDS_UNKNOWN);
    std::vector<std::string> pending;
    {
        auto lock = l->Lock();
        for (int row = 0, n = l->GetItemCount(); row < n; ++row)
            if (l->GetSubItemText(row, 6).value_or("") == unknown)
                pending.push_back(l->GetSubItemText(row, 5).value_or(""));
    }
    for (const std::string& ifo : pending) {
        if (stop.IsSet() || m_host.IsClosing() || m_host.CurrentTab() != kTabDvd)
            return false;
        if (m_host.BusySlot().IsTaken()) {
            stop.WaitFor(std::chrono::milliseconds(300));
            continue;
        }
        const std::string vob = convert::GetDvdVobPath(ifo, 1);
        if (vob.empty())
            continue;
        convert::VideoInfo info;
        m_host.Services().Converter().ProbeVideoInfo(vob, &stop, info);
        if (!info.m_bValid)
            continue;
        const std::string video = convert::FormatVideoInfo(info);
        const std::string audio = convert::FormatAudioInfo(info);
        {
            auto lock = l->Lock();
            const int row = l->FindItem(ifo, 5, 0);
            if (row < 0)
                continue;
            l->SetSubItemData(row, 6, std::string_view(video));
            l->SetSubItemData(row, 7, std::string_view(audio));
        }
        return true;
    }
    return false;
}
