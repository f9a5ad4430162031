// Deleting on the card (IDC_DELETE_FROM_CARD, the Delete key, the card menus) and removing rows from the PC
// lists (IDC_REMOVE). The file work is media/CardDeletion; this file picks the rows and rebuilds the lists.
#include <QPointer>

#include "app/MainDlg.h"
#include "app/pages/BatchPage.h"
#include "app/pages/DvdPage.h"
#include "app/pages/CdPage.h"
#include "app/pages/DvdPage.h"
#include "app/pages/SavesPage.h"
#include "app/MainDlgServices.h"
#include "app/pages/MediaPages.h"
#include "app/pages/PodcastsPage.h"
#include "media/CardDeletion.h"
#include "media/FileList.h"
#include "media/MediaLibrary.h"
#include "media/RemovableMemory.h"
#include "platform/MessageBox.h"
#include "platform/UiBridge.h"
#include "res/strings/StringTable.h"
#include "skin/SkinButton.h"
#include "app/MainDlgIds.h"

using namespace mainwin;

namespace {

// The selected rows' texts of one column, taken once: a list whose input is locked ignores deselects.
std::vector<std::pair<int, std::string>> SelectedRows(skin::CVXListView* list, int column)
{
    std::vector<std::pair<int, std::string>> rows;
    for (int i = 0, n = list->GetItemCount(); i < n; ++i)
        if (list->IsItemSelected(i))
            rows.emplace_back(i, list->GetSubItemText(i, column).value_or(""));
    return rows;
}

}  // namespace

namespace {

// What JOB_DELETE_ON_CARD deletes: the selected rows of one card list as they were when DELETE was pressed.
struct CardDeleteRequest {
    int tab = 0;
    std::string group;  // the page's open group
    bool companions = false;
    bool rowsListed = false;  // the rows are the card list's entries (ShownRowsAreOfCardNow)
    std::vector<std::string> paths;
    std::vector<bool> folders;
};

}  // namespace

void CMainDlg::OnDeleteFromCard()
{
    const int tab = m_iCurrentTab;
    CMainDlgServices& s = Services();
    if ((tab == kTabVideo || tab == kTabDvd) && m_iListMode == kBatchListMode) {
        BatchPage().RemoveSelectedBatchRows();
        return;
    }
    if (tab == kTabPodcasts) {
        Podcasts().DeletePodcastOnCard();
        return;
    }
    if (tab == kTabOnline) {
        SavesPage().DeleteCardSaves();
        SavesPage().MarkCardSavesStale();
        s.RefreshCardView();
        UpdateButtons();
        update();
        return;
    }
    if (tab != kTabVideo && tab != kTabDvd && tab != kTabMusic && tab != kTabImages)
        return;
    if (m_bClosing || m_BusyJobSlot.IsTaken() || !m_RemovableMemory.IsReady())
        return;
    skin::CVXListView* list = s.CardList(tab);
    if (!list || list->GetSelectedCount() == 0)
        return;
    // One pass over the rows selected now; videos take their thumbnails with them (on the DVD page too).
    auto request = std::make_shared<CardDeleteRequest>();
    request->tab = tab;
    request->group = m_pMedia->OpenGroup(tab);
    request->companions = tab == kTabVideo || tab == kTabDvd;
    // Rows of another page's listing or of another card are looked up in a listing of the card made by the job.
    request->rowsListed = m_pMedia->ShownRowsAreOfCardNow(tab);
    // Folder groups are rows of the music and pictures pages, marked in column 6.
    const bool groupsListed = tab == kTabMusic || tab == kTabImages;
    for (const auto& [row, path] : SelectedRows(list, 5)) {
        request->paths.push_back(path);
        request->folders.push_back(groupsListed && list->GetSubItemValue(row, 6) == 1);
    }
    // The file work runs in the busy slot, as a transfer does; the lists take no clicks meanwhile.
    for (skin::CVXListView* l : AllLists())
        l->setEnabled(false);
    Button(IDC_OPTIONS)->setEnabled(false);
    if (!CThread::StartJob(m_BusyJobSlot, this, JOB_DELETE_ON_CARD, 0, {}, THREAD_PRIORITY_NORMAL, request)) {
        for (skin::CVXListView* l : AllLists())
            l->setEnabled(true);
        Button(IDC_OPTIONS)->setEnabled(true);
    }
    UpdateButtons();
}

int CMainDlg::DeleteOnCardJob(CThread& job)
{
    const auto request = job.Payload<CardDeleteRequest>();
    std::vector<std::string> kept;
    if (request) {
        std::vector<media::CardEntryToDelete> entries;
        if (request->rowsListed) {
            for (size_t i = 0; i < request->paths.size(); ++i)
                entries.push_back({request->paths[i], request->folders[i], true});
        } else {
            entries = m_pMedia->FindOnCardPage(request->tab, request->group, request->paths, &job.StopEvent());
        }
        const auto outcome = media::DeleteCardEntryList(
            m_RemovableMemory, entries, request->companions,
            [](const std::string& name) {
                return platform::ShowMessageBox(res::LoadString(res::IDS_CONFIRM_DELETE_GROUP) + "\r\n\r\n" + name,
                                                platform::MB_YESNO) == platform::IDYES;
            },
            &job.StopEvent());
        for (size_t i = 0; i < outcome.rows.size(); ++i)
            if (outcome.rows[i] == media::RowOutcome::Kept)
                kept.push_back(entries[i].path);
        // The card went or another stands in its place: nothing more was deleted.
        if (outcome.cardLost)
            platform::ShowMessageBox(res::LoadString(res::IDS_CARD_NOT_FOUND), platform::MB_OK);
        m_RemovableMemory.VerifyDriveAfterDelete(outcome.freedBytes);
    }
    job.ReleaseSlot(m_BusyJobSlot);
    const int tab = request ? request->tab : -1;
    const QPointer<CMainDlg> alive(this);
    platform::UiBridge::Post([alive, tab, kept = std::move(kept)] {
        if (alive)
            alive->OnDeleteOnCardFinished(tab, kept);
    });
    return 0;
}

void CMainDlg::OnDeleteOnCardFinished(int tab, const std::vector<std::string>& keptPaths)
{
    if (m_bClosing)
        return;
    for (skin::CVXListView* l : AllLists())
        l->setEnabled(true);
    Button(IDC_OPTIONS)->setEnabled(true);
    CMainDlgServices& s = Services();
    if (skin::CVXListView* list = tab == m_iCurrentTab ? s.CardList(tab) : nullptr) {
        for (const std::string& path : keptPaths) {
            const int row = list->FindItem(path, 5, 0);
            if (row >= 0)
                list->SetItemSelected(row, false);
        }
        // The rows that followed the deleted ones stand where the first of those stood.
        MediaPages().KeepRowAtTop(tab, MediaPages().RowToKeepAtTop(tab));
    }
    UpdateCardStatusText();
    s.RefreshCardView();
    UpdateButtons();
    update();
}

void CMainDlg::OnRemoveButton()
{
    const int tab = m_iCurrentTab;
    if (tab == kTabVideo || tab == kTabMusic || tab == kTabImages) {
        RemovePcRows();
        return;
    }
    if (tab == kTabOnline || tab == kTabCardSaves || tab == kTabPcSaves) {
        SavesPage().OnSavesRemove();
        return;
    }
    if (tab == kTabHidden || tab == 7 || tab == 8 || tab == 9)
        return;
    if (tab == kTabDvd) {
        DvdPage().ToggleDvdCheckAll();
        return;
    }
    if (tab == kTabPodcasts) {
        OnXButtonDown();
        return;
    }
    if (tab == kTabCd) {
        CdPage().OnRemove();
        return;
    }
}

void CMainDlg::RemovePcRows()
{
    CMainDlgServices& s = Services();
    const int tab = m_iCurrentTab;
    skin::CVXListView* list = s.PcList(tab);
    if (!list)
        return;
    if (list->GetItemCount() == 0) {
        Button(IDC_REMOVE)->setEnabled(false);
        Button(IDC_ACTION)->setEnabled(false);
        return;
    }
    const auto rows = SelectedRows(list, 5);
    {
        const auto lists = s.Library().LockLists();
        // From the last row up, so the earlier indexes stay valid.
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            const auto& [row, source] = *it;
            list->RemoveItem(row);
            if (s.Library().RemoveListedFile(row, source))
                m_bFileListsChanged = true;
        }
    }
    list->UpdateScrollRange();
    UpdateButtons();
    update();
    // The video list file is written at once; music and pictures when the program closes.
    if (tab == kTabVideo)
        s.Library().StartSaveFileLists(media::kSaveVideo);
}
