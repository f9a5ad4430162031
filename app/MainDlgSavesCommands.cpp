// The commands of the saves tabs: the online browser's sections, clicks and way back, the download
// destinations, rating, backing up and deleting card saves, editing PC saves, and the rated-save ids' file.
// GUI thread unless a method says otherwise.
#include <FreeImage.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <filesystem>

#include "app/MainDlg.h"
#include "app/PodcastsPage.h"
#include "app/SaveDialogs.h"
#include "core/FolderHelpers.h"
#include "core/Settings.h"
#include "media/CardPaths.h"
#include "media/MediaLibrary.h"
#include "media/RemovableMemory.h"
#include "media/TransferFiles.h"
#include "net/ServerEndpoints.h"
#include "platform/MessageBox.h"
#include "platform/UiBridge.h"
#include "res/strings/StringTable.h"
#include "saves/ConsoleSaves.h"
#include "saves/PcSaves.h"
#include "saves/SaveContainer.h"
#include "saves/WiiSaveFile.h"
#include "skin/ListRows.h"
#include "skin/SkinButton.h"

using namespace mainwin;
namespace fs = std::filesystem;

namespace {

// LoadRatedSaves and SaveRatedSaves both append this name to a folder, so changing it orphans the
// lists already saved.
constexpr const char* kRatedFile = "rated.fll";
// The marker of the online list's marked row: a COLORREF (0x00BBGGRR), i.e. RGB(0, 198, 255).
constexpr skin::COLORREF kMarkColour = 0xFFC600;

// Turns the list's click flag into a one-time event: the flag is cleared as it is read, so one
// click is handled once. A null list counts as not clicked.
bool TakeClick(skin::CVXListView* list)
{
    if (!list || !list->GetClickedFlag())
        return false;
    list->ClearClickedFlag();
    return true;
}

}  // namespace

// ---- rated saves -----------------------------------------------------------------------------------------

void CMainDlg::LoadRatedSaves(const std::string& first, const std::string& second)
{
    // A result of -1 from Load counts as "nothing loaded here" and lets the second folder be
    // tried. Any other result ends the search, so the two files are never merged.
    if (!first.empty() && m_RatedSaves.Load(first + "/" + kRatedFile) != -1)
        return;
    if (!second.empty())
        m_RatedSaves.Load(second + "/" + kRatedFile);
}

void CMainDlg::SaveRatedSaves(const std::string& folder)
{
    // Without this check an empty folder would give "/rated.fll", a path at the root of the file
    // system.
    if (!folder.empty())
        m_RatedSaves.Save(folder + "/" + kRatedFile);
}

// ---- sections, destinations, the way back ---------------------------------------------------------------

namespace {
// Shared by the three section buttons, with section counted from 0. On the podcasts tab it only
// forwards the click; otherwise it switches the online section and queues requests that the page
// worker carries out.
void SectionButton(CMainDlg& d, int section)
{
    // The podcasts page counts its sections from 1, so button 0 arrives there as section 1.
    if (d.m_iCurrentTab == kTabPodcasts) {
        d.Podcasts().OnPodcastSection(section + 1);
        return;
    }
    // A click on the section already chosen goes back to its top level. At level 0, or in the own
    // uploads, there is nothing to go back to and the click does nothing.
    if (d.m_iOnlineSection == section) {
        if (section != kSectionOwnUploads && d.m_iBrowseLevel != 0)
            d.m_iPageRequest = 0;
        return;
    }
    // While a job holds the slot the section stays as it is. This comes before the button states
    // change, so the buttons keep matching m_iOnlineSection.
    if (d.m_BusyJobSlot.IsTaken())
        return;
    // At most one of the three gets state 3 and the others are reset to 0, which makes them work
    // as a radio group.
    d.m_btn1036->SetForcedState(section == 0 ? 3 : 0);
    d.m_btn1037->SetForcedState(section == 1 ? 3 : 0);
    d.m_btn1038->SetForcedState(section == 2 ? 3 : 0);
    d.update();
    d.m_iOnlineSection = section;
    if (section == kSectionOwnUploads) {
        // The page is shown first because that call waits for a running fetch and leaves a pending
        // request alone. The plain store after it then puts 0 in place of whatever was pending.
        d.ShowOnlineSavesPage();
        d.m_iPageRequest = 0;
        return;
    }
    // The request is stored before the page is shown. At level 0 a restart is asked for, at a
    // deeper level a return to level 0.
    if (d.m_iBrowseLevel == 0)
        d.m_iPageRestartRequest = 0;
    else
        d.m_iPageRequest = 0;
    d.ShowOnlineSavesPage();
}
}  // namespace

void CMainDlg::OnSection1() { SectionButton(*this, 0); }
void CMainDlg::OnSection2() { SectionButton(*this, 1); }
void CMainDlg::OnSection3() { SectionButton(*this, 2); }

// Brings up the online tab and makes sure the worker has something to do. Callers may queue their
// own request beforehand, and it survives this call.
void CMainDlg::ShowOnlineSavesPage()
{
    if (m_iCurrentTab != kTabOnline) {
        m_iCurrentTab = kTabOnline;
        ShowTabPage();
    }
    RefreshCardView();
    // The wait comes before the request is looked at and the worker started, so a fetch still
    // running has ended by then.
    WaitForOnlineFetch();
    int none = -1;
    // -1 means that no request is pending, and only then is 0 stored. A pending 2, for example,
    // stays 2 where a plain assignment would lose it.
    m_iPageRequest.compare_exchange_strong(none, 0);
    StartPageWorker();
    UpdateButtons();
    update();
}

// What a click means depends on the browse level: at 0 it picks a letter, at 1 a game, at 2 it
// marks a save. Levels 0 and 1 only store the choice and queue the next level's number as the
// request.
void CMainDlg::OnOnlineListClick()
{
    if (!TakeClick(m_vxlvNewSaves))
        return;
    const int row = m_vxlvNewSaves->GetClickedItem();
    switch (m_iBrowseLevel) {
    case 0: {
        const std::string text = m_vxlvNewSaves->GetSubItemText(row, 0).value_or("");
        // A row without text has no letter to browse by, so it queues nothing.
        if (!text.empty()) {
            m_chBrowseLetter = text[0];
            m_iPageRequest = 1;
        }
        break;
    }
    case 1: {
        auto cell = [&](int col) {
            const std::string t = m_vxlvNewSaves->GetSubItemText(row, col).value_or("");
            return t.empty() ? std::string("??") : t;
        };
        {
            // The fields are filled under one lock, so that a reader holding it sees one game and
            // not a mix of two.
            std::lock_guard lock(m_ChosenGameLock);
            m_ChosenGame.row = row;
            // Only the pointer is kept, not a copy of the picture. It relies on the online icons
            // staying alive while the window does.
            m_ChosenGame.icon = m_vxlvNewSaves->GetSubItemBitmap(row, 0);
            m_ChosenGame.name = cell(1);
            m_ChosenGame.titleId = cell(2);
            m_ChosenGame.region = cell(3);
            m_ChosenGame.iconKey = m_vxlvNewSaves->GetSubItemText(row, 5).value_or("");
        }
        // Queued after the lock is released and the record is complete, so a worker that sees
        // request 2 finds the new game.
        m_iPageRequest = 2;
        break;
    }
    case 2:
        // A second click on the marked row takes the mark away: with row 4 marked, clicking 4
        // gives -1 and clicking 6 gives 6.
        m_iMarkedRow = row == m_iMarkedRow ? -1 : row;
        UpdateButtons();
        m_vxlvNewSaves->SetHighlightItem(m_iMarkedRow, kMarkColour);
        update();
        break;
    default:
        break;
    }
}

// Goes up one level by request only: 2 asks for 1, and 1 asks for 0. m_iBrowseLevel itself is not
// changed here, and at level 0 nothing happens.
int CMainDlg::OnlineBack()
{
    if (m_iBrowseLevel == 1)
        m_iPageRequest = 0;
    else if (m_iBrowseLevel == 2)
        m_iPageRequest = 1;
    return 0;
}

// ---- the buttons of the saves tabs --------------------------------------------------------------------------

void CMainDlg::OnSavesAction()
{
    switch (m_iCurrentTab) {
    case kTabOnline: {
        if (m_iBrowseLevel != 2)
            return;
        // The list is locked before the checks so that the selection can't change under the job.
        // Each way out that starts no job must therefore unlock it again.
        m_vxlvNewSaves->SetInputLocked(true);
        if (m_BusyJobSlot.IsTaken()) {
            m_vxlvNewSaves->SetInputLocked(false);
            return;
        }
        // The card is demanded only while this button is in state 3; in its other states the
        // transfer starts without one.
        if (m_btn1035->GetForcedState() == 3 && !m_RemovableMemory.IsReady()) {
            platform::ShowMessageBox(res::LoadString(158));
            m_btn1011->setEnabled(true);
            m_vxlvNewSaves->SetInputLocked(false);
            return;
        }
        if (!HasServer()) {
            m_vxlvNewSaves->SetInputLocked(false);
            SayNoServer();
            return;
        }
        // The job unlocks the list when it ends.
        if (!StartTransfer(
                0, THREAD_PRIORITY_NORMAL,
                {IDC_ACTION, IDC_OPTIONS, IDC_REMOVE, IDC_SECTION3, IDC_SECTION2, IDC_SECTION1, IDC_TAB_VIDEO,
                 IDC_TAB_MUSIC, IDC_TAB_IMAGES, IDC_TAB_HIDDEN, IDC_TAB_ONLINE_SAVES, IDC_TAB_CARD_SAVES,
                 IDC_TAB_PC_SAVES, IDC_SELECT_ALL_PC, IDC_LIST_VIDEOS_PC, IDC_LIST_VIDEOS_CARD, IDC_SELECT_ALL_CARD}))
            m_vxlvNewSaves->SetInputLocked(false);
        update();
        break;
    }
    case kTabCardSaves:
        DeleteCardSaves();
        break;
    case kTabPcSaves:
        EditPcSaves();
        m_iPcSavesRefresh = 0;
        update();
        break;
    default:
        break;
    }
}

void CMainDlg::OnSavesRemove()
{
    switch (m_iCurrentTab) {
    case kTabOnline:
        // The own uploads use this button to start job 2, not to go back. An empty list just
        // disables the two buttons.
        if (m_iOnlineSection == kSectionOwnUploads) {
            if (m_vxlvNewSaves->GetItemCount() == 0) {
                m_btn1013->setEnabled(false);
                m_btn1000->setEnabled(false);
                return;
            }
            if (!HasServer()) {
                SayNoServer();
                return;
            }
            // The list stays locked if the job starts; it is unlocked here only when StartTransfer
            // refuses.
            m_vxlvNewSaves->SetInputLocked(true);
            if (!StartTransfer(2, THREAD_PRIORITY_HIGHEST, {}))
                m_vxlvNewSaves->SetInputLocked(false);
            return;
        }
        if (m_iBrowseLevel == 1) {
            // Going back from the games first waits for the fetch in progress, and only then asks
            // for level 0.
            WaitForOnlineFetch();
            m_iPageRequest = 0;
        } else if (m_iBrowseLevel == 2) {
            m_iPageRequest = 1;
        }
        break;
    case kTabCardSaves:
        BackupCardSaves();
        break;
    case kTabPcSaves:
        // Without a ready card the click is dropped with no message.
        if (m_RemovableMemory.IsReady())
            StartTransfer(1, THREAD_PRIORITY_HIGHEST, {IDC_OPTIONS, IDC_LIST_VIDEOS_PC, IDC_LIST_VIDEOS_CARD});
        break;
    default:
        break;
    }
}

void CMainDlg::OnSavesSelectAll()
{
    // The button has two uses at level 2: it toggles the whole selection in the own uploads and
    // rates the marked save in the other sections.
    if (m_iBrowseLevel != 2)
        return;
    if (m_iOnlineSection == kSectionOwnUploads) {
        skin::CVXListView* l = m_vxlvNewSaves;
        // With 3 of 3 rows selected the click clears them, with 2 of 3 it selects the rest. An
        // empty list compares 0 with 0 and takes the clearing path, which sets the mark to -1.
        const bool all = l->GetSelectedCount() == l->GetItemCount();
        if (all)
            l->SelectNone();
        else
            l->SelectAll();
        m_iMarkedRow = all ? -1 : l->GetFirstSelectedItem();
        l->SetHighlightItem(m_iMarkedRow, kMarkColour);
        UpdateButtons();
        update();
        return;
    }
    RateMarkedSave();
}

void CMainDlg::RateMarkedSave()
{
    // One rating at a time: the wait for the answer processes events.
    if (m_bRatingBusy.exchange(true))
        return;
    // Its destructor runs on every return below, so the button and the busy flag are restored
    // however the rating ends.
    struct Done {
        CMainDlg& d;
        ~Done()
        {
            d.m_btn1011->setEnabled(true);
            d.m_bRatingBusy = false;
        }
    } done{*this};
    m_btn1011->setEnabled(false);
    const int row = m_iMarkedRow;
    std::intptr_t id = 0;
    std::string author;
    {
        // Id and author are copied under the list lock, which ends with this block. The message
        // boxes and the dialog then run without it, and a list refilled meanwhile can't change
        // which save is rated.
        auto g = m_vxlvNewSaves->Lock();
        if (row < 0 || row >= m_vxlvNewSaves->GetItemCount())
            return;
        id = m_vxlvNewSaves->GetSubItemValue(row, 10);
        author = m_vxlvNewSaves->GetSubItemText(row, 5).value_or("");
    }
    const auto saveId = static_cast<std::int32_t>(id);
    // Saves already rated and the user's own are turned away before the dialog opens, so no rating
    // is asked for in vain.
    if (m_RatedSaves.Contains(saveId)) {
        platform::ShowMessageBox(res::LoadString(173));
        return;
    }
    if (author == g_Settings.Get(settings::kUserName)) {
        platform::ShowMessageBox(res::LoadString(172));
        return;
    }
    CRatingDlg dlg(this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    const std::string address = ServerKey("RATINGS_URL");
    if (address.empty()) {
        if (!HasServer())
            SayNoServer();
        return;
    }
    // The id is remembered only when the command returns 1, so after a failure the same save can
    // be rated again. The request and the clearing of the mark below happen either way.
    if (m_pServerSettings->SendServerCommand(net::RatingUrl(address, saveId, dlg.Rating())) == 1)
        m_RatedSaves.Add(saveId);
    m_iPageRequest = 5;
    m_vxlvNewSaves->SetHighlightItem(-1, 0);
    m_iMarkedRow = -1;
    m_pMedia->StartSaveFileLists(media::kSaveRated);
}

void CMainDlg::SayNoServer()
{
    platform::ShowMessageBox("There is no online saves server set up, so nothing was sent.");
}

// ---- card saves ----------------------------------------------------------------------------------------------

void CMainDlg::DeleteCardSaves()
{
    // Deletes the selected saves one by one, checking each name and path again just before its
    // folder goes. A row that fails a check is skipped and the others still run.
    if (!m_RemovableMemory.IsReady())
        return;
    const std::string root = m_RemovableMemory.GetCardRoot();
    if (root.empty())
        return;
    const std::string saves = media::ResolveFolded(root, m_RemovableMemory.GetFolderOfKind(media::kFolderSaves));
    std::error_code ec;
    // The card root with its links resolved is what each target is compared with. If it can't be
    // resolved it stays empty, and every row is then skipped.
    const std::string realRoot = fs::canonical(root, ec).string();
    int removed = 0;
    for (const auto& [row, name] : skin::SelectedRowTexts(m_vxlvCardSaves, 2)) {
        m_vxlvCardSaves->SetItemSelected(row, false);
        // The name comes from a list cell and must pass as a single save component before it is
        // joined to a path. The card is asked for again on each row, as it can be pulled out
        // during the loop.
        if (!saves::IsSaveComponent(name) || !m_RemovableMemory.CardStillThere())
            continue;
        // Finds the entry as it is really spelled on the card, which can differ in case from the
        // text in the list.
        const auto found = media::FindFoldedEntry(saves, name);
        if (!found)
            continue;
        const std::string target = saves + "/" + *found;
        struct stat st {};
        // lstat doesn't follow links, so a symbolic link is not taken for a directory and is left
        // alone.
        if (::lstat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        const std::string real = fs::canonical(target, ec).string();
        // The resolved path must lie strictly inside the card: the root itself is refused, and so
        // is a folder that a link higher up leads off the card.
        if (ec || realRoot.empty() || real == realRoot || !media::IsInsideFolder(real, realRoot))
            continue;
        if (DeleteFolderTree(real) == 0)
            ++removed;
        m_RemovableMemory.RefreshSpace();
        UpdateButtons();
    }
    if (removed) {
        m_bRefreshSaves = 1;
        RefreshCardView();
    }
    UpdateButtons();
    update();
}

void CMainDlg::BackupCardSaves()
{
    const std::string root = m_RemovableMemory.GetCardRoot();
    // An empty root is kept as an empty path, so the folder lookup never runs without a card.
    const std::string saves =
        root.empty() ? std::string()
                     : media::ResolveFolded(root, m_RemovableMemory.GetFolderOfKind(media::kFolderSaves));
    const std::string pc = g_Settings.Get(settings::kPCSavesFolder);
    const std::string user = g_Settings.Get(settings::kUserName);
    int done = 0;
    for (const auto& [row, name] : skin::SelectedRowTexts(m_vxlvCardSaves, 2)) {
        std::string path;
        // On 0, path holds the new file, which EditSaveDetails then completes with the details the
        // user enters.
        if (saves::BackupCardSave(saves, name, "", "", "", user, pc, path) == 0) {
            std::string final;
            EditSaveDetails(m_vxlvCardSaves, row, path, true, nullptr, &final);
            {
                // The path is handed over under its own lock. With several rows selected, the last
                // one handled is the one kept.
                std::lock_guard lock(m_SaveToShowLock);
                m_strSaveToShow = final;
            }
            ++done;
        } else {
            platform::ShowMessageBox("Couldn't create a file!");
        }
        // A failed row is let go too, and the other saves are still backed up.
        m_vxlvCardSaves->SetItemSelected(row, false);
        update();
    }
    if (done)
        m_iPcSavesRefresh = 0;
    UpdateButtons();
}

void CMainDlg::EditPcSaves()
{
    // Column 9 holds the file path of a PC save. The rows are edited one after another, each with
    // its own dialog.
    for (const auto& [row, path] : skin::SelectedRowTexts(m_vxlvPCSaves, 9)) {
        std::string scratch;
        EditSaveDetails(m_vxlvPCSaves, row, path, true, nullptr, &scratch);
        m_iMarkedRow = m_vxlvPCSaves->GetHighlightItem();
        update();
        m_vxlvPCSaves->SetItemSelected(row, false);
    }
}

// Collects a row's details, lets the user change them if showDialog is set, and applies them to
// the file at path. Returns -1 for a missing list or row, 1 when the user cancels, and otherwise
// the result of ApplySaveDetails. outPath is written only in that last case.
int CMainDlg::EditSaveDetails(skin::CVXListView* list, int row, const std::string& path, bool showDialog,
                              const std::string* author, std::string* outPath)
{
    if (row < 0 || !list)
        return -1;
    // The two lists keep their details in different columns, and only for a card save is the file
    // deleted on cancel.
    const bool card = list == m_vxlvCardSaves;
    std::string game, description, extra, saveId, date, block, shownAuthor = g_Settings.Get(settings::kUserName);
    FIBITMAP* icon = nullptr;
    {
        auto g = list->Lock();
        if (row >= list->GetItemCount())
            return -1;
        auto text = [&](int col) { return list->GetSubItemText(row, col).value_or(""); };
        if (card) {
            // A save whose game could not be read carries a label there, not a game name.
            game = text(1);
            if (game == res::LoadString(163))
                game.clear();
            saveId = text(2);
        } else {
            game = text(3);
            block = text(8);
            saveId = text(4);
            date = text(6);
            std::string a;
            saves::CWiiSaveFile::SplitText(block, description, extra, a);
            // The text of column 2 replaces the extra part that SplitText has just taken from the
            // block; only the description is kept from there.
            extra = text(2);
        }
        if (FIBITMAP* b = list->GetSubItemBitmap(row, 0))
            icon = FreeImage_Clone(b);
    }
    // Starts at 1, so a call without the dialog goes straight on to applying the details.
    int answer = 1;
    if (showDialog) {
        // The lambda works on this method's locals by reference, and they change only when the
        // dialog is accepted.
        answer = platform::UiBridge::Invoke(
            [&] {
                CEditSaveDlg dlg(this, game, description, icon, saveId, shownAuthor, date, extra);
                if (dlg.exec() != QDialog::Accepted)
                    return 0;
                game = dlg.Game();
                description = dlg.Description();
                extra = dlg.Extra();
                return 1;
            },
            0);
    }
    if (icon)
        FreeImage_Unload(icon);
    if (answer != 1) {
        // A backup just made is taken back.
        if (card)
            ::unlink(path.c_str());
        return 1;
    }
    std::string final;
    // A given author takes precedence; with a null pointer the user name from the settings is
    // written.
    const int r = saves::ApplySaveDetails(path, g_Settings.Get(settings::kPCSavesFolder), game, description, extra,
                                          author ? *author : shownAuthor, saveId, final);
    if (outPath)
        *outPath = final;
    return r;
}
