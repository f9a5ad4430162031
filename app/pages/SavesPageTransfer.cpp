// The saves work of the transfer job: downloading online saves (to the PC and the card), deleting the
// account's own uploads, installing PC saves on the card, uploading PC saves; and their progress messages.
//
// Threads: the job's thread unless a method says otherwise. Widgets are touched through posted calls or the
// UI bridge; lists through their model's lock. No list lock is held across a request or a message box.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>

#include <chrono>

#include "app/pages/PageHost.h"
#include "app/MainDlgLogic.h"
#include "net/ServerSettings.h"
#include "skin/DialogUnits.h"
#include "skin/SkinBox.h"
#include "skin/SkinDialog.h"
#include "skin/VXListView.h"
#include "app/pages/SavesPage.h"
#include "core/FileHelpers.h"
#include "core/FolderHelpers.h"
#include "core/Settings.h"
#include "media/CardPaths.h"
#include "media/RemovableMemory.h"
#include "net/HttpDownloader.h"
#include "net/RemoteImageCache.h"
#include "net/SaveUploader.h"
#include "net/ServerEndpoints.h"
#include "net/XMLRequest.h"
#include "platform/Event.h"
#include "platform/FdIo.h"
#include "platform/MessageBox.h"
#include "platform/ProcessGlobals.h"
#include "platform/UiBridge.h"
#include "res/strings/StringTable.h"
#include "saves/ConsoleSaves.h"
#include "saves/OnlineSaves.h"
#include "saves/PcSaves.h"
#include "saves/SaveContainer.h"
#include "saves/SaveScramble.h"
#include "saves/WiiSaveFile.h"
#include "skin/ListRows.h"
#include "skin/SkinButton.h"
#include "app/MainDlgIds.h"

using namespace mainwin;
using namespace std::chrono_literals;

// The save download of the moment; Cancel reaches it under m_SaveDownloadLock.
class SaveDownload {
public:
    // DownloadSave holds its own shared_ptr to this object, so the cache outlives the moment
    // m_pSaveDownload is reset.
    net::CRemoteImageCache cache;
};

namespace {

// Bits of settings::kSaveDestinations: 3 asks for both places, and a value with neither bit makes
// the download end before any request.
constexpr int kDestCard = 1, kDestPc = 2;

// The bounds test and the read share one lock. A row that is -1, or that has gone since it was
// noted, reads as an empty string, which callers treat like a missing cell.
std::string Cell(skin::CVXListView* list, int row, int col)
{
    auto g = list->Lock();
    return row >= 0 && row < list->GetItemCount() ? list->GetSubItemText(row, col).value_or("") : std::string();
}

// Same rule as Cell, with 0 for a row out of range. A size read as 0 leaves the progress bar where
// it is, since OnSavesMessage ignores sizes that are not positive.
std::intptr_t Value(skin::CVXListView* list, int row, int col)
{
    auto g = list->Lock();
    return row >= 0 && row < list->GetItemCount() ? list->GetSubItemValue(row, col) : 0;
}

// The one message for the folder saves an install left out (the console cannot use a handheld's saves),
// naming the first few by game and save id.
std::string FolderSavesNotCopied(const std::vector<std::string>& names)
{
    // With 12 names the box lists ten and ends in "..."; with exactly ten there is no "...".
    constexpr std::size_t kNamed = 10;
    std::string text = "The Wii can't use a handheld's folder saves, so these were not copied to the SD card:\n";
    for (std::size_t i = 0; i < names.size() && i < kNamed; ++i)
        text += "\n" + names[i];
    if (names.size() > kNamed)
        text += "\n...";
    return text;
}

// Showing also enables and hiding also disables, so a button greyed by Enable comes back usable
// through Show. The host is captured by reference and must outlive the posted call.
void Show(IPageHost& d, int id, bool show)
{
    platform::UiBridge::Post([&d, id, show] {
        if (QWidget* w = d.Item(id)) {
            w->setEnabled(show);
            w->setVisible(show);
        }
    });
}

void Enable(IPageHost& d, std::initializer_list<int> ids, bool on)
{
    // The ids are copied because the array behind an initializer_list is gone by the time the
    // posted call runs.
    std::vector<int> list(ids);
    platform::UiBridge::Post([&d, list, on] {
        for (int id : list)
            if (QWidget* w = d.Item(id))
                w->setEnabled(on);
    });
}

}  // namespace

// The lock keeps DownloadSave from clearing the pointer between the test and the call. With no
// download under way this does nothing; otherwise DownloadSave finds the cancel through
// IsCancelled and reports it.
void CSavesPage::CancelSaveDownload()
{
    std::lock_guard lock(m_SaveDownloadLock);
    if (m_pSaveDownload)
        m_pSaveDownload->cache.Cancel();
}

// Answers for m_iMarkedRow, so the caller must set that first. Whatever cannot be settled (another
// tab, no usable name, no saves folder) gives 0, and then no overwrite question is asked.
int CSavesPage::IsOnlineSaveOnCard()
{
    if (m_host.CurrentTab() != kTabOnline)
        return 0;
    const std::string name = Cell(m_host.List(IDC_LIST_ONLINE_SAVES), m_iMarkedRow, 3);
    // Server text: only one plain name is ever joined to a card path.
    if (!saves::IsSaveComponent(name))
        return 0;
    const std::string saves = m_host.RemovableMemory().FolderOfKindPath(media::kFolderSaves);
    if (saves.empty())
        return 0;
    // The path is built from the entry found on the card, which may be spelled differently from
    // the server's name. A match alone is not enough: GetFirstFolderEntry must also answer 1 for
    // it.
    const auto found = media::FindFoldedEntry(saves, name);
    return found && GetFirstFolderEntry(saves + "/" + *found, nullptr, nullptr) == 1 ? 1 : 0;
}

// Picks the job from the tab, the open section and the argument: on the PC tab 1 installs and
// anything else uploads; on the online tab 2 deletes, but just in the own uploads section, and
// everything else downloads. The PC jobs unlock their own list and return early; the online jobs
// share the clean-up at the end.
void CSavesPage::RunSavesWork(int tab, int argument, const platform::Event& stop)
{
    if (tab == kTabPcSaves) {
        if (argument == 1) {
            InstallPcSaves(stop);
        } else {
            Enable(m_host, {IDC_OPTIONS}, false);
            UploadSavesJob(stop);
            Enable(m_host, {IDC_OPTIONS}, true);
        }
        return;
    }
    if (tab != kTabOnline)
        return;
    if (m_browser.Section() == kSectionOwnUploads && argument == 2) {
        DeleteOwnUploads(stop);
    } else if (m_browser.Section() == kSectionOwnUploads) {
        m_host.ShowStatusMessage(std::string(), 0);
        // The selected rows are gathered once before the loop, so deselecting a row inside it does
        // not disturb the walk.
        for (const auto& [row, unused] : skin::SelectedRowTexts(m_host.List(IDC_LIST_ONLINE_SAVES), 10)) {
            // Needed on each pass, because DownloadSave greys Cancel once a save's bytes have
            // arrived.
            Show(m_host, IDC_CANCEL_JOB, true);
            m_host.RemovableMemory().SetProgressPercent(0.0f);
            DownloadOnlineSave(row, &stop);
            // A row is let go when its turn ends without a stop, whether or not the save was
            // stored. After a stop, that row and the ones behind it stay selected.
            if (!stop.IsSet())
                m_host.List(IDC_LIST_ONLINE_SAVES)->SetItemSelected(row, false, true);
            m_host.Repaint();
            if (stop.IsSet())
                break;
        }
        Show(m_host, IDC_CANCEL_JOB, false);
    } else {
        Enable(m_host, {IDC_COPY_TO_CARD}, false);
        m_host.RemovableMemory().SetProgressPercent(0.0f);
        Show(m_host, IDC_CANCEL_JOB, true);
        // Outside the own uploads section one job downloads one save, the marked row, whatever
        // else is selected.
        DownloadOnlineSave(m_iMarkedRow, &stop);
        m_bRefreshSaves = 1;
        platform::UiBridge::Post([this] { m_host.RefreshCardView(); });
        m_host.UpdateButtons();
        m_host.Repaint();
        m_host.List(IDC_LIST_ONLINE_SAVES)->SetHighlightItem(-1, 0);
        m_host.List(IDC_LIST_ONLINE_SAVES)->SetClickedItem(-1);
        m_host.List(IDC_LIST_ONLINE_SAVES)->SelectNone();
        Show(m_host, IDC_CANCEL_JOB, false);
    }
    // The common end of downloads and deletions: the buttons come back and the online list takes
    // input again. A new online job that returns before this point would leave them as they were.
    Enable(
        m_host,
        {IDC_OPTIONS, IDC_REMOVE, IDC_SECTION1, IDC_SECTION2, IDC_SECTION3, IDC_DOWNLOAD_TO_PC, IDC_DOWNLOAD_TO_CARD},
        true);
    m_host.List(IDC_LIST_ONLINE_SAVES)->SetInputLocked(false);
    m_host.Repaint();
}

// Gives -1 for no row and 0 otherwise, even after a refusal or a failed download, so the result
// does not tell whether a save was stored.
int CSavesPage::DownloadOnlineSave(int row, const platform::Event* stop)
{
    if (row == -1)
        return -1;
    // IsOnlineSaveOnCard and DownloadSave take no row; they read this field, so it is set before
    // either is called.
    m_iMarkedRow = row;
    const int dest = g_Settings.Get(settings::kSaveDestinations);
    // With both destinations chosen and no card ready the download goes on for the PC alone; with
    // just the card chosen it ends here.
    const bool toCard = (dest & kDestCard) && m_host.RemovableMemory().IsReady();
    if (!(dest & kDestPc) && !toCard)
        return 0;
    // The question is asked before anything is fetched. Answering No drops the whole download,
    // including the PC copy when both destinations are chosen.
    bool go = true;
    if (toCard && IsOnlineSaveOnCard())
        go = platform::ShowMessageBox(res::LoadString(res::IDS_SAVE_EXISTS_OVERWRITE), platform::MB_YESNO) ==
             platform::IDYES;
    if (go)
        DownloadSave(stop);
    platform::UiBridge::Post([this] { m_host.RefreshCardView(); });
    return 0;
}

// Claims the single download slot, asks the server for the save's details, fetches the save into
// memory and hands it to StoreDownloadedSave. It gives -1 when the slot is taken or no row is
// marked, and 0 for every other outcome; failures are told to the user here.
int CSavesPage::DownloadSave(const platform::Event* stop)
{
    const int row = m_iMarkedRow;
    auto download = std::make_shared<SaveDownload>();
    {
        // Test and claim happen under one lock, so two callers cannot both find the slot free.
        std::lock_guard lock(m_SaveDownloadLock);
        if (m_pSaveDownload || row == -1)
            return -1;
        m_pSaveDownload = download;
    }
    // Frees the slot on every return below; without it the next download would be turned away with
    // -1. It stands after the block above so that the lock is no longer held when the destructor
    // takes it.
    struct Clear {
        CSavesPage& page;
        ~Clear()
        {
            std::lock_guard lock(page.m_SaveDownloadLock);
            page.m_pSaveDownload.reset();
        }
    } clear{*this};
    m_host.RemovableMemory().SetProgressPercent(0.0f);
    if (stop)
        Enable(m_host, {IDC_CANCEL_JOB}, true);
    // Tested again because the card can go while the overwrite question is open. With no place
    // left to store the save, nothing is requested.
    const int dest = g_Settings.Get(settings::kSaveDestinations);
    if (!(dest & kDestPc) && !((dest & kDestCard) && m_host.RemovableMemory().IsReady()))
        return 0;
    m_host.ShowStatusMessageId(res::IDS_DOWNLOADING_SAVE, -1);
    m_host.SetStatusText(res::LoadString(res::IDS_DOWNLOADING_SAVE));
    m_host.RepaintStatus();
    // The save's details: its download address, read only from this answer.
    std::string url;
    const std::string info = Cell(m_host.List(IDC_LIST_ONLINE_SAVES), row, 9);
    {
        // The lease covers the details request alone and ends with this block, before the longer
        // download starts. Without a lease, or with an empty details cell, no request is sent and
        // url stays empty.
        auto lease = m_host.XMLRequest().TakeLease(false);
        if (lease && !info.empty() && m_host.XMLRequest().Request(info) &&
            m_host.XMLRequest().WaitForResult(false, stop) == net::XMLREQ_DONE) {
            if (net::CVXXMLNodeList* nodes = m_host.XMLRequest().GetNodeList()) {
                // The node list stays locked while its first node is read; later nodes are
                // ignored.
                std::lock_guard lock(*nodes);
                if (nodes->GetCount() > 0)
                    nodes->GetNode(0)->GetAttribute("<download_url>", url);
            }
        }
    }
    // Every failure above ends up here as an empty address: no lease, a failed request, no node or
    // no attribute. After a stop the box is left out, as the user already knows.
    if (url.empty()) {
        m_host.ShowStatusMessage(std::string(), 0);
        m_host.SetStatusText(std::string());
        if (!(stop && stop->IsSet()))
            platform::ShowMessageBox(res::LoadString(res::IDS_SAVE_MISSING_ON_SERVER));
        return 0;
    }
    // Must be set before the download starts, because OnSavesMessage divides the bytes received by
    // it.
    m_iSaveDownloadSize = static_cast<int>(Value(m_host.List(IDC_LIST_ONLINE_SAVES), row, 11));
    const int result = download->cache.DownloadToMemory(url, stop, m_host.Window(), -1, saves::kSaveSizeCap);
    m_host.SetStatusText(std::string());
    m_host.RepaintStatus();
    // All three are tested, so a cancel that arrives together with the last bytes still counts and
    // nothing is stored.
    if (result == 0 && !(stop && stop->IsSet()) && !download->cache.IsCancelled()) {
        // From here the save is being stored, so Cancel is greyed.
        Enable(m_host, {IDC_CANCEL_JOB}, false);
        m_host.Repaint();
        // Takes the first DownloadSize() bytes of the buffer into a copy, since
        // StoreDownloadedSave needs bytes it may change in place.
        std::vector<std::uint8_t> bytes(
            download->cache.DownloadBuffer().begin(),
            download->cache.DownloadBuffer().begin() + static_cast<std::ptrdiff_t>(download->cache.DownloadSize()));
        StoreDownloadedSave(bytes.data(), bytes.size(), stop);
    } else if (download->cache.IsCancelled() || (stop && stop->IsSet())) {
        m_host.ShowStatusMessageId(res::IDS_CANCELLED, 20);
    } else {
        m_host.ShowStatusMessage(std::string(), 0);
        platform::ShowMessageBox(res::LoadString(res::IDS_SAVE_DOWNLOAD_FAILED));
    }
    return 0;
}

// Checks the container, refuses bad ones with a message, then stores to the PC and after that to
// the card, as the settings say. It works on the caller's buffer in place and gives 0 in every
// case.
int CSavesPage::StoreDownloadedSave(std::uint8_t* data, std::size_t size, const platform::Event* stop)
{
    // The mark is dropped even if the save is then refused; DownloadSave works from its own copy
    // of the row.
    m_iMarkedRow = -1;
    const int dest = g_Settings.Get(settings::kSaveDestinations);
    // One check before either store; the PC copy keeps the bytes as they came.
    const saves::SaveCheck check = saves::CheckSaveContainer(data, size, nullptr);
    // Has to come before both stores, which are given this same buffer. The length is an unsigned
    // difference, so every check result let through here relies on size being at least
    // kSaveHeaderSize.
    if (check != saves::SaveCheck::NotSave && check != saves::SaveCheck::Newer)
        saves::ScrambleArea(data + saves::kSaveHeaderSize, size - saves::kSaveHeaderSize);
    // Nothing is stored for these results. Newer is not among them: it passes this test and the
    // next and goes on to the stores.
    if (check == saves::SaveCheck::NotSave || check == saves::SaveCheck::BadEntry ||
        check == saves::SaveCheck::OldBeta) {
        m_host.ShowStatusMessage(std::string(), 0);
        platform::ShowMessageBox(res::LoadString(res::IDS_SAVE_DOWNLOAD_CORRUPT));
        return 0;
    }
    if (check == saves::SaveCheck::BadChecksum) {
        m_host.ShowStatusMessage(std::string(), 0);
        platform::ShowMessageBox(res::LoadString(res::IDS_SAVE_CHECKSUM_FAILED));
        return 0;
    }
    if (dest & kDestPc) {
        m_host.ShowStatusMessageId(res::IDS_DOWNLOADED_SAVING_PC, -1);
        m_host.RepaintStatus();
        // An empty folder setting skips the creation and is handed to StoreSaveOnPC as it is.
        std::string folder = g_Settings.Get(settings::kPCSavesFolder);
        if (!folder.empty())
            CreateFolderTree(folder);
        m_iPcSavesRefresh = 0;
        saves::StoreSaveOnPC(folder, data, size);
    }
    // The card is asked for again here, as it may have been removed during the download or the PC
    // store.
    if (m_host.RemovableMemory().IsReady() && (dest & kDestCard)) {
        m_host.ShowStatusMessageId(res::IDS_DOWNLOADED_SAVING, -1);
        m_host.RepaintStatus();
        saves::InstallSave(data, size, true, false, std::string(), true, m_host.RemovableMemory(), stop);
        m_bRefreshSaves = 1;
        m_host.RemovableMemory().RefreshSpace();
    }
    platform::UiBridge::Post([this] {
        m_host.UpdateCardStatusText();
        m_host.RefreshCardView();
    });
    m_host.RemovableMemory().VerifyDrive();
    m_host.ShowStatusMessage(std::string(), 0);
    return 0;
}

// Sends one delete request per selected row, looks for a stop between rows, and asks the browser
// to restart at the end, even after a stop.
void CSavesPage::DeleteOwnUploads(const platform::Event& stop)
{
    if (m_host.List(IDC_LIST_ONLINE_SAVES)->GetItemCount() == 0) {
        Enable(m_host, {IDC_REMOVE, IDC_ACTION}, false);
        Show(m_host, IDC_CANCEL_JOB, false);
        m_host.List(IDC_LIST_ONLINE_SAVES)->SetInputLocked(false);
        m_host.UpdateButtons();
        return;
    }
    m_host.ShowStatusMessageId(res::IDS_DELETING_SAVE, -1);
    m_host.Repaint();
    Enable(m_host, {IDC_REMOVE}, false);
    const std::string base = m_host.ServerKey("DELETE_SAVE_URL");
    const std::string user = g_Settings.Get(settings::kUserName);
    const std::string password = g_Settings.Get(settings::kPassword);
    for (const auto& [row, unused] : skin::SelectedRowTexts(m_host.List(IDC_LIST_ONLINE_SAVES), 10)) {
        // Without a delete address from the server no request is sent; the restart below still
        // happens.
        if (stop.IsSet() || base.empty())
            break;
        const auto id = static_cast<int>(Value(m_host.List(IDC_LIST_ONLINE_SAVES), row, 10));
        // The address carries the password: it is built here, sent, and never logged or shown.
        if (m_host.ServerSettings().SendServerCommand(net::DeleteSaveUrl(base, id, user, password)) == 1) {
            // Let go first: a row that reads "<Deleted>" is never still selected.
            m_host.List(IDC_LIST_ONLINE_SAVES)->SetItemSelected(row, false, true);
            {
                // The list was not locked during the request and may have become shorter, so the
                // row is checked again under the lock before it is written.
                auto g = m_host.List(IDC_LIST_ONLINE_SAVES)->Lock();
                if (row < m_host.List(IDC_LIST_ONLINE_SAVES)->GetItemCount())
                    m_host.List(IDC_LIST_ONLINE_SAVES)->SetSubItemData(row, 1, std::string_view("<Deleted>"));
            }
            m_host.Repaint();
        }
    }
    m_browser.RequestRestart();
    m_host.ShowStatusMessage(std::string(), 0);
}

void CSavesPage::InstallPcSaves(const platform::Event& stop)
{
    if (!m_host.RemovableMemory().IsReady()) {
        platform::ShowMessageBox(res::LoadString(res::IDS_CARD_NOT_FOUND));
    } else {
        // Input stays locked through the loop, so the user cannot change the list while its saves
        // are being installed.
        skin::CVXListView* list = m_host.List(IDC_LIST_PC_SAVES);
        list->SetInputLocked(true);
        std::vector<std::string> folderSaves;
        for (const auto& [row, path] : skin::SelectedRowTexts(list, 9)) {
            if (stop.IsSet())
                break;
            // Folder saves are not containers: the user is told once, after the others are installed.
            if (!saves::IsWiiFilePath(path)) {
                // Game "Golf" with id "ABCD" is listed as "Golf (ABCD)"; if one of the two is
                // empty, the other stands alone.
                const std::string game = Cell(list, row, 3), id = Cell(list, row, 4);
                folderSaves.push_back(game.empty() ? id : id.empty() ? game : game + " (" + id + ")");
                continue;
            }
            // The loaded file owns its bytes until the end of this pass; InstallSave works on them
            // through the bare pointer.
            saves::LoadedFile file = saves::LoadFileWithLength(path);
            if (!file) {
                // Over the size a save may have, or gone unreadable since it was listed: refused as any
                // container that does not check out is.
                platform::ShowMessageBox(res::LoadString(res::IDS_SAVE_DOWNLOAD_CORRUPT));
                continue;
            }
            saves::InstallSave(file.data.get(), static_cast<std::size_t>(file.size), true, false, std::string(), true,
                               m_host.RemovableMemory(), &stop);
            m_bRefreshSaves = 1;
            m_host.UpdateButtons();
            m_host.Repaint();
        }
        // Unlocked before the closing message, so the list is not held while the box is open.
        list->SetInputLocked(false);
        if (!folderSaves.empty())
            platform::ShowMessageBox(FolderSavesNotCopied(folderSaves));
    }
    m_bRefreshSaves = 1;
}

// An empty selection or a running job is passed over silently; a missing server is told. The rows
// are not read here but by the job itself, in SelectedUploadRows.
void CSavesPage::OnUploadSaves()
{
    if (m_host.List(IDC_LIST_PC_SAVES)->GetSelectedCount() == 0 || m_host.BusySlot().IsTaken())
        return;
    if (!m_host.HasServer()) {
        SayNoServer();
        return;
    }
    m_host.StartTransfer(0, THREAD_PRIORITY_NORMAL, {});
    m_host.RemovableMemory().SetProgressPercent(0.0f);
    m_host.UpdateButtons();
}

namespace {

// The string of an upload's answer (0 and 1: uploaded).
int UploadResultText(int result)
{
    // The results are string ids for LoadString. A code not listed, such as -1 or 2, falls to 167,
    // so SendUpload has a text for every answer.
    switch (result) {
    case 0:
    case 1:
        return 165;
    case -5:
        return 166;
    case -4:
        return 169;
    case -3:
        return 168;
    case -2:
        return 486;
    default:
        return 167;
    }
}

// Whether the file opens within ten tries 50 ms apart (another program may still hold it).
bool OpensSoon(const std::string& path, const platform::Event& stop)
{
    // Ten waits of 50 ms make about half a second at most. The wait is on the stop event, so a
    // stop ends it at once with false, which the caller treats like a file that never opened.
    for (int i = 0; i < 10; ++i) {
        // Opened as a test and closed again; the uploader is given the path, not this descriptor.
        const int fd = platform::OpenRegularFile(path);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        if (stop.WaitFor(50ms))
            return false;
    }
    return false;
}

}  // namespace

// One selected row of the PC saves list, as the upload reads it.
struct CSavesPage::UploadRow {
    // The row's place when the copy was made; ClaimForUser checks it against the list's count
    // before writing back.
    int row;
    // `block` is the save's joined text, which SplitText divides into description, extra and
    // author. `path` decides whether the save is a container or a folder.
    std::string game, block, shown, path, titleId, extra;
};

// One save on its way: the container sent, its texts, the account.
struct CSavesPage::Upload {
    // One Upload serves the whole job. PrepareUpload sets container and the texts anew for each
    // row, while user, password and temp hold for all rows. container is the file really sent: the
    // row's own file, the packed temp, or the path an edit gave it.
    std::string container, description, extra, author, url, user, password, temp;
    // True when the row's path is not a container; then container is temp, packed from the folder.
    bool folderSave = false;
};

// Copies everything the upload needs under one lock, so the requests and message boxes that follow
// need no list lock.
std::vector<CSavesPage::UploadRow> CSavesPage::SelectedUploadRows()
{
    skin::CVXListView* list = m_host.List(IDC_LIST_PC_SAVES);
    std::vector<UploadRow> rows;
    auto g = list->Lock();
    for (int i = 0, n = list->GetItemCount(); i < n; ++i)
        if (list->IsItemSelected(i)) {
            auto t = [&](int c) { return list->GetSubItemText(i, c).value_or(""); };
            // The order must follow the fields of UploadRow: game is column 3, block 8, shown 1,
            // path 9, titleId 4 and extra 2. All but the row are strings, so a swap would still
            // compile.
            rows.push_back({i, t(3), t(8), t(1), t(9), t(4), t(2)});
        }
    return rows;
}

// Prepares and sends the selected rows one after another. A row that cannot be prepared or opened
// ends the whole job with its code; a row whose sending fails is left selected and the next one is
// tried.
int CSavesPage::UploadSavesJob(const platform::Event& stop)
{
    skin::CVXListView* list = m_host.List(IDC_LIST_PC_SAVES);
    // Locked before the selection is read, so the user cannot change it between the copy and the
    // uploads.
    list->SetInputLocked(true);
    const std::vector<UploadRow> rows = SelectedUploadRows();
    Upload up;
    up.user = g_Settings.Get(settings::kUserName);
    up.password = g_Settings.Get(settings::kPassword);
    // Without a data folder there is no temporary path, and PrepareUpload then refuses folder
    // saves; containers do not need it.
    up.temp = g_szDataFolder.empty() ? std::string() : g_szDataFolder + "/SAVETMP.wii";
    int uploaded = 0;
    // Every way out: the temporary container removed, the status cleared, the list unlocked.
    auto finish = [&](int code) {
        if (!up.temp.empty())
            ::unlink(up.temp.c_str());
        m_host.SetStatusText(std::string());
        m_host.RepaintStatus();
        m_host.UpdateButtons();
        list->SetInputLocked(false);
        // An early end still counts what went before: if two rows were sent and the third fails,
        // the own uploads section is loaded again.
        if (uploaded && (m_browser.Section() == kSectionOwnUploads || (code == 0 && m_browser.Section() == 1)))
            m_browser.RequestLevel(0);
        return code;
    };
    if (rows.empty())
        return finish(-1);
    for (const UploadRow& r : rows) {
        if (const int code = PrepareUpload(r, up, stop); code != 0)
            return finish(code);
        // Comes after PrepareUpload, which may have pointed container at the packed file or at a
        // new path.
        if (!OpensSoon(up.container, stop))
            return finish(-7);
        if (SendUpload(r, up, stop)) {
            ++uploaded;
            // Deselecting sent rows means that a second upload takes just the ones that are left.
            list->SetItemSelected(r.row, false, true);
            m_host.RemovableMemory().SetProgressPercent(0.0f);
            // Leaves the result text in the status line for a second, and ends the job at once if
            // a stop comes meanwhile.
            if (stop.WaitFor(1000ms))
                break;
        }
        if (stop.IsSet())
            break;
    }
    if (!up.temp.empty())
        ::unlink(up.temp.c_str());
    m_host.ShowTabPage();
    m_host.UpdateButtons();
    m_host.SetStatusText(std::string());
    list->SetInputLocked(false);
    if (uploaded && (m_browser.Section() == 1 || m_browser.Section() == kSectionOwnUploads))
        m_browser.RequestLevel(0);
    return 0;
}

// Gets one row ready, in the order pack, account, address, description, header, author; 0 means it
// can be sent. Any other code makes UploadSavesJob stop, so no later row is tried.
int CSavesPage::PrepareUpload(const UploadRow& r, Upload& up, const platform::Event& stop)
{
    if (r.path.empty())
        return -2;
    up.container = r.path;
    up.folderSave = !saves::IsWiiFilePath(r.path);
    // These texts come from the list. They serve the packing and the test for an empty
    // description, and are replaced by the container's own further down.
    saves::CWiiSaveFile::SplitText(r.block, up.description, up.extra, up.author);
    if (up.folderSave) {
        // The path names a file inside the save's folder, and the folder is what gets packed:
        // "/saves/ABCD/data.bin" gives "/saves/ABCD". A path without a slash has no folder to pack
        // and is refused.
        const std::size_t slash = r.path.rfind('/');
        if (up.temp.empty() || slash == std::string::npos ||
            saves::CWiiSaveFile::PackFolder(r.path.substr(0, slash), up.temp, r.game, up.description, up.extra,
                                            up.user) != 0) {
            platform::ShowMessageBox("Failed to make tempory save file for upload!");
            return -6;
        }
        up.container = up.temp;
    }
    m_host.SetStatusText(m_host.ServerSettings().IsServerSettingsLoaded() ? "Uploading: " + r.game + " - " + r.shown
                                                                          : res::LoadString(res::IDS_CONNECTING));
    m_host.RemovableMemory().SetProgressPercent(1.0f);
    m_host.RepaintStatus();
    // Tested before UploadAddress, so without an account no server request is made.
    if (up.user.empty() || up.password.empty()) {
        platform::ShowMessageBox(res::LoadString(res::IDS_ACCOUNT_NEEDED));
        return -3;
    }
    m_host.SetStatusText("Uploading: " + r.game + " - " + r.shown);
    m_host.RepaintStatus();
    up.url = UploadAddress(stop);
    if (up.url.empty()) {
        platform::ShowMessageBox(res::LoadString(res::IDS_SERVER_NO_CONNECT));
        return -3;
    }
    if (up.description.empty()) {
        platform::ShowMessageBox(res::LoadString(res::IDS_SAVE_NAME_NEEDED));
        return -1;
    }
    struct stat st {};
    // The mask keeps the size within a non-negative int. A file that cannot be read gives 0, and
    // the bar then does not move.
    m_iUploadSize = ::stat(up.container.c_str(), &st) == 0 ? static_cast<int>(st.st_size & 0x7FFFFFFF) : 0;
    m_host.RepaintStatus();
    std::uint8_t header[saves::kSaveHeaderSize];
    // An unreadable header ends the job without a message box; the browser is asked for level 5
    // instead.
    if (saves::CWiiSaveFile::ReadHeader(up.container, header) != 0) {
        m_browser.RequestLevel(5);
        return -1;
    }
    // From here the texts are those in the container, which is what gets sent, rather than those
    // shown in the list.
    saves::CWiiSaveFile::SplitTextW(header + saves::kSaveTextOffset, up.description, up.extra, up.author);
    // The question is asked just when the author in the container differs from the account's user;
    // Cancel there ends the job with -6.
    if (up.author != up.user && !ClaimForUser(r, up))
        return -6;
    return 0;
}

std::string CSavesPage::UploadAddress(const platform::Event& stop)
{
    std::string url = m_host.ServerKey("UPLOAD_URL");
    if (url.empty() && m_host.HasServer()) {
        // The settings page names it; it is read once more.
        auto lease = m_host.XMLRequest().TakeLease(false);
        // The wait's result is not looked at: the key is read again below, and if it is still
        // empty PrepareUpload reports that the server cannot be reached.
        if (lease && m_host.XMLRequest().Request(m_host.ServerSettings().SettingsPageUrl()))
            m_host.XMLRequest().WaitForResult(false, &stop);
        url = m_host.ServerKey("UPLOAD_URL");
    }
    return url;
}

// Puts the account's user in as author after asking. False means the user did not agree, and
// nothing has been changed then.
bool CSavesPage::ClaimForUser(const UploadRow& r, Upload& up)
{
    if (platform::ShowMessageBox(res::LoadString(res::IDS_NOT_SAVE_AUTHOR), platform::MB_OKCANCEL) != platform::IDOK)
        return false;
    skin::CVXListView* list = m_host.List(IDC_LIST_PC_SAVES);
    std::string newPath;
    // For a folder save the packed container is edited, and newPath is not taken over: container
    // stays temp, the file UploadSavesJob removes.
    if (up.folderSave) {
        saves::ApplySaveDetails(up.container, std::string(), r.game, up.description, up.extra, up.user, r.titleId,
                                newPath);
    } else {
        // For a container the user's own file is edited. The edit may give it a new path, which
        // must then be the one sent; an empty newPath leaves container as it was.
        EditSaveDetails(list, r.row, up.container, false, &up.user, &newPath);
        if (!newPath.empty())
            up.container = newPath;
    }
    {
        // The row is checked again, since the list was not locked while the question was open.
        // Column 5 then shows the account's user.
        auto g = list->Lock();
        if (r.row < list->GetItemCount())
            list->SetSubItemData(r.row, 5, std::string_view(up.user));
    }
    m_host.Repaint();
    return true;
}

// Uploads the prepared container and turns the result code into a status text. True means the
// server has the save, and UploadSavesJob counts and deselects the row on it.
bool CSavesPage::SendUpload(const UploadRow& r, const Upload& up, const platform::Event& stop)
{
    net::CSaveUploader uploader;
    const int result =
        uploader.Upload(up.container, m_iUploadSize, up.url, up.extra, up.description, r.game, m_host.Window(),
                        r.titleId, 0, saves::RegionIndex(r.titleId), &stop, net::UploadAccount{up.user, up.password});
    const int text = UploadResultText(result);
    m_host.SetStatusText(res::LoadString(text));
    m_host.RepaintStatus();
    // -2 gets its text in the status line but no box; every other failure gets both.
    if (result != 0 && result != 1 && result != -2)
        platform::ShowMessageBox(res::LoadString(text));
    return result == 0 || result == 1;
}

// Turns the progress messages of uploads and save downloads into the bar's percentage. True means
// the message was handled here.
bool CSavesPage::OnSavesMessage(int message, intptr_t wParam, intptr_t lParam)
{
    // The bar shows `done` bytes of `size`.
    auto progress = [this](intptr_t done, int size) {
        // 512 of 2048 bytes gives 25. More bytes than the expected size, such as 3000 of 2000, are
        // held at 100. Multiplying as double keeps large byte counts from overflowing.
        if (size > 0)
            m_host.RemovableMemory().SetProgressPercent(
                std::min(100.0f, static_cast<float>(static_cast<double>(done) * 100.0 / size)));
        m_host.RepaintStatus();
        return true;
    };
    if (message == net::WM_UPLOAD_PROGRESS)
        return progress(wParam, m_iUploadSize);
    // Uploads carry their byte count in wParam, downloads in lParam, where a wParam of -1 marks
    // the save download. Progress with another wParam is left to other handlers.
    if (message == net::WM_DOWNLOAD_PROGRESS && wParam == -1)
        return progress(lParam, m_iSaveDownloadSize);
    return false;
}
