// Deleting on the card (IDC_DELETE_FROM_CARD, the Delete key, the card menus) and removing rows from the PC
// lists (IDC_REMOVE). The file work is media/CardDeletion; this file picks the rows and rebuilds the lists.
#include "app/MainDlg.h"
#include "app/pages/BatchPage.h"
#include "app/pages/DvdPage.h"
#include "app/pages/CdPage.h"
#include "app/pages/DvdPage.h"
#include "app/pages/SavesPage.h"
#include "app/MainDlgServices.h"
#include "app/pages/PodcastsPage.h"
#include "media/CardDeletion.h"
#include "media/FileList.h"
#include "media/RemovableMemory.h"
#include "platform/MessageBox.h"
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
    if (m_BusyJobSlot.IsTaken() || !m_RemovableMemory.IsReady())
        return;
    skin::CVXListView* list = s.CardList(tab);
    if (!list || list->GetSelectedCount() == 0)
        return;
    // One pass over the rows selected now; videos take their thumbnails with them (on the DVD page too).
    const auto rows = SelectedRows(list, 5);
    std::vector<std::string> paths;
    for (const auto& r : rows)
        paths.push_back(r.second);
    const bool companions = tab == kTabVideo || tab == kTabDvd;
    // The card's file list is rebuilt from the card first: it may still hold another page's listing.
    m_pMedia->ListCardNow();
    const auto outcome = media::DeleteCardEntries(
        m_RemovableMemory, m_RemovableMemory.CardList(), paths, companions, [](const std::string& name) {
            return platform::ShowMessageBox(res::LoadString(res::IDS_CONFIRM_DELETE_GROUP) + "\r\n\r\n" + name,
                                            platform::MB_YESNO) == platform::IDYES;
        });
    for (size_t i = 0; i < rows.size(); ++i)
        if (outcome[i] == media::RowOutcome::Kept)
            list->SetItemSelected(rows[i].first, false);
    m_RemovableMemory.VerifyDrive();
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
