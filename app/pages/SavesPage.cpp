// The commands of the saves tabs: the online browser's sections, clicks and way back, the download
// destinations, rating, backing up and deleting card saves, editing PC saves, and the rated-save ids' file.
// GUI thread unless a method says otherwise.
#include "app/pages/SavesPage.h"

#include <FreeImage.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <filesystem>

#include "app/pages/MediaPages.h"
#include "app/pages/PageHost.h"
#include "app/MainDlgLogic.h"
#include "net/ServerSettings.h"
#include "skin/DialogUnits.h"
#include "skin/SkinBox.h"
#include "skin/SkinDialog.h"
#include "skin/VXListView.h"
#include "app/pages/PodcastsPage.h"
#include "app/SaveDialogs.h"
#include "core/FileHelpers.h"
#include "core/FolderHelpers.h"
#include "core/Settings.h"
#include "media/CardDeletion.h"
#include "media/CardPaths.h"
#include "media/MediaLibrary.h"
#include "media/RemovableMemory.h"
#include "media/TransferFiles.h"
#include "skin/SkinScrollBar.h"
#include "net/ServerEndpoints.h"
#include "platform/MessageBox.h"
#include "platform/UiBridge.h"
#include "res/strings/StringTable.h"
#include "saves/ConsoleSaves.h"
#include "saves/PcSaves.h"
#include "saves/SaveContainer.h"
#include "saves/SaveTexts.h"
#include "saves/WiiSaveFile.h"
#include "skin/ListRows.h"
#include "skin/SkinButton.h"
#include "app/MainDlgIds.h"

using namespace mainwin;
namespace fs = std::filesystem;

namespace {

// The same name is used in whichever folder is passed to LoadRatedSaves or SaveRatedSaves.
constexpr const char* kRatedFile = "rated.fll";
// The marker of the online list's marked row: a COLORREF (0x00BBGGRR), i.e. RGB(0, 198, 255).
constexpr skin::COLORREF kMarkColour = 0xFFC600;
// How long a side-button press waits for the online fetch to end before it gives up.
constexpr int kFetchWaitMs = 10000;

// Tests and clears the click flag in one go, so that one click is acted on once. A missing list
// counts as not clicked.
bool TakeClick(skin::CVXListView* list)
{
    if (!list || !list->GetClickedFlag())
        return false;
    list->ClearClickedFlag();
    return true;
}

}  // namespace

// Sets up the three saves lists, their scroll bars and the buttons around them. The column order
// given here is what the other methods rely on when they read cells by number.
void CSavesPage::Setup()
{
    // The temporaries of writes a killed run left in the PC saves folder go (its sub-folders' go when they
    // are listed).
    saves::RemoveStaleSaveTemps(g_Settings.Get(settings::kPCSavesFolder));
    m_host.List(IDC_LIST_ONLINE_SAVES)->SetRatingBitmaps(437, 438);
    // Agrees with the forced state given to the first section button further down. Change one and
    // the other must follow.
    m_browser.SetSection(0);
    m_host.List(IDC_LIST_ONLINE_SAVES)
        ->SetVotesFormats(res::LoadString(res::IDS_RATING_VOTES), res::LoadString(res::IDS_RATING_ONE_VOTE));
    m_host.List(IDC_LIST_ONLINE_SAVES)->SetScrollBar(m_host.ScrollBar(IDC_SCROLL_ONLINE_SAVES), 1);
    m_host.List(IDC_LIST_CARD_SAVES)->SetScrollBar(m_host.ScrollBar(IDC_SCROLL_CARD_SAVES), 1);
    m_host.List(IDC_LIST_PC_SAVES)->SetScrollBar(m_host.ScrollBar(IDC_SCROLL_PC_SAVES), 1);
    // The download destination switches are small blank pills: a label beside each names it.
    for (auto [id, text] : {std::pair{IDC_DOWNLOAD_TO_PC, "TO PC"}, std::pair{IDC_DOWNLOAD_TO_CARD, "TO SD"}}) {
        skin::CSkinButton* b = m_host.Button(id);
        b->SetFont("Arial", 11, 0, 700, false);
        // The label starts 4 pixels right of the button and is centred for a text 13 pixels high:
        // a button 21 high puts it at (21 - 13) / 2 = 4.
        b->SetLabel(b->width() + 4, (b->height() - 13) / 2, text, 0x504040, 0);
    }
    // State 3 marks the chosen button, as in SectionButton, and matches section 0 set above.
    m_host.Button(IDC_SECTION1)->SetForcedState(3);
    for (auto* b : {m_host.Button(IDC_SECTION1), m_host.Button(IDC_SECTION2), m_host.Button(IDC_SECTION3)})
        b->hide();
    m_host.List(IDC_LIST_ONLINE_SAVES)->SetSelectionMode(1, 1, 0, 0);
    m_host.List(IDC_LIST_CARD_SAVES)->SetSelectionMode(2, 1, 0, 0);
    m_host.List(IDC_LIST_PC_SAVES)->SetSelectionMode(2, 1, 0, 0);
    for (auto* l : {m_host.List(IDC_LIST_ONLINE_SAVES), m_host.List(IDC_LIST_CARD_SAVES)}) {
        l->SetImageArea(0, 0, 128, 90, 0);
        l->SetScrollStep(45);
    }
    m_host.List(IDC_LIST_CARD_SAVES)->SetMinItemHeight(105);
    // Six columns, in the same order as the titles below. Column 2 holds the save id that the
    // delete and the backup read, and column 4 the size by which ReadSaveDetails tells whether a
    // row has been read.
    m_host.List(IDC_LIST_CARD_SAVES)
        ->SetListTypes(std::vector<skin::ItemType>{skin::ITEMTYPE_BITMAP, skin::ITEMTYPE_STATE_TEXT,
                                                   skin::ITEMTYPE_TEXT, skin::ITEMTYPE_TEXT, skin::ITEMTYPE_TEXT,
                                                   skin::ITEMTYPE_HIDDEN_TEXT});
    m_host.List(IDC_LIST_CARD_SAVES)->SetColumnTitles({"", "", "Save ID:", "Last Updated:", "Size:", ""});
    for (auto* l :
         {m_host.List(IDC_LIST_CARD_SAVES), m_host.List(IDC_LIST_ONLINE_SAVES), m_host.List(IDC_LIST_PC_SAVES)})
        l->SetImageBackground(420, 7, 7, 144, 80, 0, 0, 0);
    m_host.List(IDC_LIST_CARD_SAVES)->SetScrollStep(8);
    m_host.List(IDC_LIST_ONLINE_SAVES)->SetScrollStep(4);
    m_host.List(IDC_LIST_PC_SAVES)->SetScrollStep(8);
    for (auto* bar : {m_host.ScrollBar(IDC_SCROLL_CARD_SAVES), m_host.ScrollBar(IDC_SCROLL_ONLINE_SAVES),
                      m_host.ScrollBar(IDC_SCROLL_PC_SAVES)})
        bar->SetScrollSpeed(5, 14, 10, 5, 7, 200);
}

// ---- rated saves -----------------------------------------------------------------------------------------

void CSavesPage::LoadRatedSaves(const std::string& first, const std::string& second)
{
    using Ids = saves::CRatedSaveIds;
    // Load's answer is kept because three cases differ: no file, a file that cannot be read, and
    // one that was read. An empty folder name counts as no file.
    const int r = first.empty() ? Ids::kNoFile : m_RatedSaves.Load(first + "/" + kRatedFile);
    // Kept aside, so the next save does not destroy ids that could not be read.
    m_bUnreadRatedInPlace = r == Ids::kUnreadable && !KeptAsideOrGone(first + "/" + kRatedFile);
    // The second folder is tried when the first has no file, or has an unreadable one that yielded
    // no ids at all. Ids saved from a damaged file are kept instead.
    if ((r == Ids::kNoFile || (r == Ids::kUnreadable && m_RatedSaves.Count() == 0)) && !second.empty())
        m_RatedSaves.Load(second + "/" + kRatedFile);
}

void CSavesPage::SaveRatedSaves(const std::string& folder)
{
    // With no folder there is nowhere to write, and the ids stay in memory.
    if (folder.empty())
        return;
    const std::string path = folder + "/" + kRatedFile;
    // The unreadable file is still in its place, so moving it aside is tried once more. The flag
    // drops only when that works.
    if (m_bUnreadRatedInPlace && KeptAsideOrGone(path))
        m_bUnreadRatedInPlace = false;
    // While the old file cannot be moved nothing is written, because Save would overwrite ids that
    // might still be recovered.
    if (!m_bUnreadRatedInPlace)
        m_RatedSaves.Save(path);
}

// ---- sections, destinations, the way back ---------------------------------------------------------------

void CSavesPage::SectionButton(int section)
{
    // The same three buttons serve the podcasts tab, where sections count from 1: the first button
    // passes 0 here and becomes 1 there.
    if (m_host.CurrentTab() == kTabPodcasts) {
        m_host.Podcasts().OnPodcastSection(section + 1);
        return;
    }
    // In the own uploads section a second press beyond level 0 asks for nothing.
    if (m_browser.Section() == section) {
        // The section shown is asked again: its first level, loaded anew when it is already there.
        if (m_browser.Level() == 0)
            m_browser.RequestRestart();
        else if (section != kSectionOwnUploads)
            m_browser.RequestLevel(0);
        return;
    }
    // A change of section is refused while a job holds the busy slot. Asking again for the section
    // already shown, above, is not.
    if (m_host.BusySlot().IsTaken())
        return;
    // Exactly one button gets state 3. Section 1, for example, gives 0, 3, 0.
    m_host.Button(IDC_SECTION1)->SetForcedState(section == 0 ? 3 : 0);
    m_host.Button(IDC_SECTION2)->SetForcedState(section == 1 ? 3 : 0);
    m_host.Button(IDC_SECTION3)->SetForcedState(section == 2 ? 3 : 0);
    m_host.RepaintWindow();
    // Must come before the requests below, since they are meant for the new section.
    m_browser.SetSection(section);
    // Here the page is shown first and level 0 asked for afterwards, so this request comes after
    // the RequestFirstLevel made inside ShowOnlineSavesPage. The other sections do it the other
    // way round.
    if (section == kSectionOwnUploads) {
        ShowOnlineSavesPage();
        m_browser.RequestLevel(0);
        return;
    }
    if (m_browser.Level() == 0)
        m_browser.RequestRestart();
    else
        m_browser.RequestLevel(0);
    ShowOnlineSavesPage();
}

void CSavesPage::OnSection1() { SectionButton(0); }
void CSavesPage::OnSection2() { SectionButton(1); }
void CSavesPage::OnSection3() { SectionButton(2); }

// Brings the online tab to the front if needed, lets a running fetch finish, then asks for the
// first level and starts the worker.
void CSavesPage::ShowOnlineSavesPage()
{
    if (m_host.CurrentTab() != kTabOnline) {
        // The tab is set first, because ShowTabPage takes no argument and has to go by the current
        // one.
        m_host.SetCurrentTab(kTabOnline);
        m_host.ShowTabPage();
    }
    m_host.RefreshCardView();
    // The answer is not looked at: after a wait of ten seconds the page goes on even if the fetch
    // is still running.
    WaitForOnlineFetch();
    m_browser.RequestFirstLevel();
    // Started after the request is placed, so the worker finds it waiting.
    m_host.StartPageWorker();
    m_host.UpdateButtons();
    m_host.RepaintWindow();
}

// What a click means depends on the browser's level: a letter at level 0, a game at level 1, and
// at level 2 a save to be marked.
void CSavesPage::OnOnlineListClick()
{
    if (!TakeClick(m_host.List(IDC_LIST_ONLINE_SAVES)))
        return;
    const int row = m_host.List(IDC_LIST_ONLINE_SAVES)->GetClickedItem();
    switch (m_browser.Level()) {
    case 0: {
        const std::string text = m_host.List(IDC_LIST_ONLINE_SAVES)->GetSubItemText(row, 0).value_or("");
        // Only the first character of the row's text is passed on. An empty or missing row chooses
        // nothing.
        if (!text.empty()) {
            m_browser.ChooseLetter(text[0]);
        }
        break;
    }
    case 1: {
        auto cell = [&](int col) {
            const std::string t = m_host.List(IDC_LIST_ONLINE_SAVES)->GetSubItemText(row, col).value_or("");
            return t.empty() ? std::string("??") : t;
        };
        {
            saves::ChosenGame game;
            game.row = row;
            game.icon = m_host.List(IDC_LIST_ONLINE_SAVES)->GetSubItemBitmap(row, 0);
            game.name = cell(1);
            game.titleId = cell(2);
            game.region = cell(3);
            game.iconKey = m_host.List(IDC_LIST_ONLINE_SAVES)->GetSubItemText(row, 5).value_or("");
            m_browser.ChooseGame(game);
        }
        break;
    }
    case 2:
        // Clicking the marked row takes the mark off: with row 4 marked, a click on 4 gives -1 and
        // a click on 6 gives 6.
        m_iMarkedRow = row == m_iMarkedRow ? -1 : row;
        // Comes after the mark has changed, so the buttons are judged by the new row.
        m_host.UpdateButtons();
        m_host.List(IDC_LIST_ONLINE_SAVES)->SetHighlightItem(m_iMarkedRow, kMarkColour);
        m_host.RepaintWindow();
        break;
    default:
        break;
    }
}

void CSavesPage::OnLetterChosen(char letter)
{
    // A zero character means that no letter was picked, and the present level stays.
    if (!letter)
        return;
    m_browser.ChooseLetter(letter);
}

void CSavesPage::RefreshOnline()
{
    // A list of saves is asked for again with request 5, as RateMarkedSave does after a rating.
    // The other levels start over.
    if (m_browser.Level() == 2)
        m_browser.RequestLevel(5);
    else
        m_browser.RequestRestart();
}

void CSavesPage::OnOnlineTabShown()
{
    // Coming back to the tab tries again only after a server failure; otherwise what was loaded
    // stays.
    if (m_browser.IsServerFailed())
        m_browser.RequestRestart();
}

// Returns true once no fetch is running, and false when kFetchWaitMs has passed first. It runs on
// the GUI thread and keeps the window alive meanwhile.
bool CSavesPage::WaitForOnlineFetch()
{
    QElapsedTimer t;
    t.start();
    while (m_browser.IsFetchBusy()) {
        if (t.elapsed() >= kFetchWaitMs)
            return false;
        // User input is held back, so the window still repaints and takes messages but a click
        // cannot start another command inside this wait.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        // Asked a second time so that a fetch that ended during the event processing does not cost
        // another 10 ms.
        if (m_browser.IsFetchBusy())
            QThread::msleep(10);
    }
    return true;
}

// Goes up one level: from the saves to the games, from the games to the letters. At level 0
// nothing is requested.
int CSavesPage::OnlineBack()
{
    if (m_browser.Level() == 1)
        m_browser.RequestLevel(0);
    else if (m_browser.Level() == 2)
        m_browser.RequestLevel(1);
    return 0;
}

// ---- the buttons of the saves tabs --------------------------------------------------------------------------

void CSavesPage::OnSavesAction()
{
    switch (m_host.CurrentTab()) {
    case kTabOnline: {
        if (m_browser.Level() != 2)
            return;
        // The list is locked before the checks, so its selection cannot change under them. Each
        // way out that starts no job must unlock it again, or the list would stop taking clicks.
        m_host.List(IDC_LIST_ONLINE_SAVES)->SetInputLocked(true);
        if (m_host.BusySlot().IsTaken()) {
            m_host.List(IDC_LIST_ONLINE_SAVES)->SetInputLocked(false);
            return;
        }
        // State 3 on this button means that the card is the chosen destination, so only then does
        // a card have to be ready.
        if (m_host.Button(IDC_DOWNLOAD_TO_CARD)->GetForcedState() == 3 && !m_host.RemovableMemory().IsReady()) {
            platform::ShowMessageBox(res::LoadString(res::IDS_CARD_NOT_CONNECTED));
            m_host.Button(IDC_SELECT_ALL_PC)->setEnabled(true);
            m_host.List(IDC_LIST_ONLINE_SAVES)->SetInputLocked(false);
            return;
        }
        if (!m_host.HasServer()) {
            m_host.List(IDC_LIST_ONLINE_SAVES)->SetInputLocked(false);
            SayNoServer();
            return;
        }
        // The job unlocks the list when it ends.
        if (!m_host.StartTransfer(
                0, THREAD_PRIORITY_NORMAL,
                {IDC_ACTION, IDC_OPTIONS, IDC_REMOVE, IDC_SECTION3, IDC_SECTION2, IDC_SECTION1, IDC_TAB_VIDEO,
                 IDC_TAB_MUSIC, IDC_TAB_IMAGES, IDC_TAB_HIDDEN, IDC_TAB_ONLINE_SAVES, IDC_TAB_CARD_SAVES,
                 IDC_TAB_PC_SAVES, IDC_SELECT_ALL_PC, IDC_LIST_VIDEOS_PC, IDC_LIST_VIDEOS_CARD, IDC_SELECT_ALL_CARD}))
            m_host.List(IDC_LIST_ONLINE_SAVES)->SetInputLocked(false);
        m_host.RepaintWindow();
        break;
    }
    case kTabCardSaves:
        DeleteCardSaves();
        break;
    case kTabPcSaves:
        EditPcSaves();
        // BackupCardSaves makes the same reset after a successful backup: both may have changed
        // files that the PC list shows.
        m_iPcSavesRefresh = 0;
        m_host.RepaintWindow();
        break;
    default:
        break;
    }
}

void CSavesPage::OnSavesRemove()
{
    switch (m_host.CurrentTab()) {
    case kTabOnline:
        // In the own uploads section the button starts transfer 2. In the other sections it is the
        // way back up, one level per press.
        if (m_browser.Section() == kSectionOwnUploads) {
            // With no rows there is nothing to act on, so both buttons are turned off and no job
            // is started.
            if (m_host.List(IDC_LIST_ONLINE_SAVES)->GetItemCount() == 0) {
                m_host.Button(IDC_REMOVE)->setEnabled(false);
                m_host.Button(IDC_ACTION)->setEnabled(false);
                return;
            }
            if (!m_host.HasServer()) {
                SayNoServer();
                return;
            }
            // Locked for the job, and unlocked here only if the job could not start.
            m_host.List(IDC_LIST_ONLINE_SAVES)->SetInputLocked(true);
            if (!m_host.StartTransfer(2, THREAD_PRIORITY_HIGHEST, {}))
                m_host.List(IDC_LIST_ONLINE_SAVES)->SetInputLocked(false);
            return;
        }
        if (m_browser.Level() == 1) {
            // A fetch still running for this level is given time to end before the browser is sent
            // back.
            WaitForOnlineFetch();
            m_browser.RequestLevel(0);
        } else if (m_browser.Level() == 2) {
            m_browser.RequestLevel(1);
        }
        break;
    case kTabCardSaves:
        BackupCardSaves();
        break;
    case kTabPcSaves:
        // Without a ready card the press has no effect and no message is shown.
        if (m_host.RemovableMemory().IsReady())
            m_host.StartTransfer(1, THREAD_PRIORITY_HIGHEST, {IDC_OPTIONS, IDC_LIST_VIDEOS_PC, IDC_LIST_VIDEOS_CARD});
        break;
    default:
        break;
    }
}

void CSavesPage::OnSavesSelectAll()
{
    // Rows that can be selected or rated exist only at level 2.
    if (m_browser.Level() != 2)
        return;
    if (m_browser.Section() == kSectionOwnUploads) {
        skin::CVXListView* l = m_host.List(IDC_LIST_ONLINE_SAVES);
        // The button toggles: if everything is selected it clears, otherwise it selects all. An
        // empty list compares 0 with 0, counts as all selected, and ends with no mark.
        const bool all = l->GetSelectedCount() == l->GetItemCount();
        if (all)
            l->SelectNone();
        else
            l->SelectAll();
        // The mark follows the selection: none after clearing, the first selected row after
        // selecting all.
        m_iMarkedRow = all ? -1 : l->GetFirstSelectedItem();
        l->SetHighlightItem(m_iMarkedRow, kMarkColour);
        m_host.UpdateButtons();
        m_host.RepaintWindow();
        return;
    }
    // Outside the own uploads section the same button rates the marked save.
    RateMarkedSave();
}

void CSavesPage::RateMarkedSave()
{
    // One rating at a time: the wait for the answer processes events.
    if (m_bRatingBusy.exchange(true))
        return;
    // The destructor enables the button and clears the busy flag on every way out below. It is
    // created only after the flag was won, so a call turned away above cannot clear the flag of
    // the one still running.
    struct Done {
        CSavesPage& page;
        ~Done()
        {
            page.m_host.Button(IDC_SELECT_ALL_PC)->setEnabled(true);
            page.m_bRatingBusy = false;
        }
    } done{*this};
    m_host.Button(IDC_SELECT_ALL_PC)->setEnabled(false);
    // Copied once, because events handled during the dialogs may change m_iMarkedRow.
    const int row = m_iMarkedRow;
    std::intptr_t id = 0;
    std::string author;
    {
        // One lock covers the range check and both reads, so a refill cannot remove the row in
        // between. It is released before a message box or dialog opens.
        auto g = m_host.List(IDC_LIST_ONLINE_SAVES)->Lock();
        if (row < 0 || row >= m_host.List(IDC_LIST_ONLINE_SAVES)->GetItemCount())
            return;
        // Column 10 carries the save's id as a value, and column 5 its author.
        id = m_host.List(IDC_LIST_ONLINE_SAVES)->GetSubItemValue(row, 10);
        author = m_host.List(IDC_LIST_ONLINE_SAVES)->GetSubItemText(row, 5).value_or("");
    }
    // The rated ids are looked up and stored as 32-bit numbers, so the cell's wider value is
    // narrowed once here.
    const auto saveId = static_cast<std::int32_t>(id);
    // Both refusals come before the dialog, so the user is not asked for a rating that cannot be
    // sent.
    if (m_RatedSaves.Contains(saveId)) {
        platform::ShowMessageBox(res::LoadString(res::IDS_ALREADY_RATED));
        return;
    }
    if (author == g_Settings.Get(settings::kUserName)) {
        platform::ShowMessageBox(res::LoadString(res::IDS_RATE_OWN_SAVE));
        return;
    }
    CRatingDlg dlg(m_host.Window());
    if (dlg.exec() != QDialog::Accepted)
        return;
    const std::string address = m_host.ServerKey("RATINGS_URL");
    // A missing address is explained only if no server is set up at all. With a server that names
    // no ratings address the method ends without a word.
    if (address.empty()) {
        if (!m_host.HasServer())
            SayNoServer();
        return;
    }
    // Only the answer 1 marks the save as rated, so after a failed send the user can try again.
    if (m_host.ServerSettings().SendServerCommand(net::RatingUrl(address, saveId, dlg.Rating())) == 1)
        m_RatedSaves.Add(saveId);
    // The list is asked for again whether or not the rating got through, and the mark is dropped
    // because its row may soon show another save.
    m_browser.RequestLevel(5);
    m_host.List(IDC_LIST_ONLINE_SAVES)->SetHighlightItem(-1, 0);
    m_iMarkedRow = -1;
    m_host.Media().StartSaveFileLists(media::kSaveRated);
}

void CSavesPage::SayNoServer()
{
    platform::ShowMessageBox("There is no online saves server set up, so nothing was sent.");
}

// ---- card saves ----------------------------------------------------------------------------------------------

void CSavesPage::DeleteCardSaves()
{
    // Without a ready card the selection is left as it is.
    if (!m_host.RemovableMemory().IsReady())
        return;
    std::vector<std::string> names;
    // After the delete the list shows the rows that followed the deleted ones where they stood.
    const CMediaPages::RowAtTop top = m_host.MediaPages().RowToKeepAtTop(kTabCardSaves);
    // The selected rows are gathered once before the loop starts, so clearing them inside it is
    // harmless. Names that IsSaveComponent turns down are deselected but not deleted.
    for (const auto& [row, name] : skin::SelectedRowTexts(m_host.List(IDC_LIST_CARD_SAVES), 2)) {
        m_host.List(IDC_LIST_CARD_SAVES)->SetItemSelected(row, false);
        if (saves::IsSaveComponent(name))
            names.push_back(name);
    }
    if (names.empty())
        return;
    // All on the card the first one is found on; a card that goes or changes meanwhile stops it.
    const media::CardSavesOutcome out = media::DeleteCardSaveList(m_host.RemovableMemory(), names);
    // Losing the card partway does not undo what was deleted before. That is why out.removed is
    // tested on its own below.
    if (out.cardLost)
        platform::ShowMessageBox(res::LoadString(res::IDS_CARD_NOT_FOUND), platform::MB_OK);
    m_host.RemovableMemory().RefreshSpace();
    if (out.removed) {
        // The row to keep and the refresh flag are set before RefreshCardView, so that they are in
        // place when the view is refreshed.
        m_host.MediaPages().KeepRowAtTop(kTabCardSaves, top);
        m_bRefreshSaves = 1;
        m_host.RefreshCardView();
    }
    m_host.UpdateButtons();
    m_host.RepaintWindow();
}

void CSavesPage::BackupCardSaves()
{
    // The folders and the user name are read once, so every backup of this run uses the same ones.
    const std::string saves = m_host.RemovableMemory().FolderOfKindPath(media::kFolderSaves);
    const std::string pc = g_Settings.Get(settings::kPCSavesFolder);
    const std::string user = g_Settings.Get(settings::kUserName);
    skin::CVXListView* list = m_host.List(IDC_LIST_CARD_SAVES);
    int done = 0;
    for (const auto& [row, name] : skin::SelectedRowTexts(list, 2)) {
        // What makes a backup impossible is told before its details are asked. The details come before the
        // pack: the backup is written once, whole, under the name they give, and a Cancel or a run ended
        // meanwhile leaves nothing in the PC saves folder.
        SaveDetails d;
        std::string path;
        std::string bad;
        // Tested from left to right, stopping at the first failure: the PC folder must exist or be
        // made, the name must be acceptable, and the row must still be readable.
        if (!saves::MakePcSavesFolder(pc) || !saves::IsSaveComponent(name) ||
            !ReadSaveDetails(list, row, std::string(), d)) {
            platform::ShowMessageBox("Couldn't create a file!");
        } else if (const saves::BackupCheck c = saves::CheckCardSaveForBackup(saves, name, &bad);
                   c != saves::BackupCheck::Ok) {
            SayBackupRefused(c, name, bad);
        } else if (AskSaveDetails(d)) {
            // 0 means the backup was written, and path then names it.
            if (saves::BackupCardSave(saves, name, d.game, d.description, d.extra, user, pc, path) == 0) {
                // The path is shared with other code under this lock. With several saves selected,
                // the last successful backup is the one left in it.
                std::lock_guard lock(m_SaveToShowLock);
                m_strSaveToShow = path;
                ++done;
            } else {
                platform::ShowMessageBox("Couldn't create a file!");
            }
        }
        // A failed row is let go too, and the other saves are still backed up.
        list->SetItemSelected(row, false);
        m_host.RepaintWindow();
    }
    // If every save was refused or cancelled, the PC folder has nothing new to list.
    if (done)
        m_iPcSavesRefresh = 0;
    m_host.UpdateButtons();
}

void CSavesPage::SayBackupRefused(saves::BackupCheck why, const std::string& folder, const std::string& bad)
{
    // A missing folder gets the general message, as there is no file name to show.
    if (why == saves::BackupCheck::NoFolder) {
        platform::ShowMessageBox("Couldn't create a file!");
        return;
    }
    if (why == saves::BackupCheck::TooManyFiles) {
        platform::ShowMessageBox(
            "This save holds more files than a save may hold, so its backup could not be "
            "installed again. Nothing was backed up.\r\n\r\n" +
            folder);
        return;
    }
    // Control characters are shown as '?'.
    std::string shown = bad;
    // The cast matters where char is signed: the bytes of a letter such as "é" would be negative
    // there, fall below 0x20 and turn into '?'. As it is, only real control characters do.
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20)
            c = '?';
    platform::ShowMessageBox(
        "This save holds a file name an SD card cannot hold (or two names alike but for letter "
        "case), so its backup could not be installed again. Nothing was backed up.\r\n\r\n" +
        folder + ": " + shown);
}

void CSavesPage::EditPcSaves()
{
    // Column 9 holds the save's path.
    for (const auto& [row, path] : skin::SelectedRowTexts(m_host.List(IDC_LIST_PC_SAVES), 9)) {
        // Takes the path that the edit ends up with; it is not needed here.
        std::string scratch;
        EditSaveDetails(m_host.List(IDC_LIST_PC_SAVES), row, path, true, nullptr, &scratch);
        // The mark is read back from the list, since it may have moved while the dialog was open.
        m_iMarkedRow = m_host.List(IDC_LIST_PC_SAVES)->GetHighlightItem();
        m_host.RepaintWindow();
        m_host.List(IDC_LIST_PC_SAVES)->SetItemSelected(row, false);
    }
}

// Fills d from one row of the card list or the PC list, and from the save itself where the cells
// fall short. False means no list or no such row; a save that cannot be read still gives true. The
// path is used only for PC saves.
bool CSavesPage::ReadSaveDetails(skin::CVXListView* list, int row, const std::string& path, SaveDetails& d)
{
    if (row < 0 || !list)
        return false;
    // The two lists keep the same facts in different columns, so which list it is decides how the
    // row is read.
    const bool card = list == m_host.List(IDC_LIST_CARD_SAVES);
    d.author = g_Settings.Get(settings::kUserName);
    {
        // Covers the range check and every cell of the row. The block ends before the slower reads
        // from disk below.
        auto g = list->Lock();
        if (row >= list->GetItemCount())
            return false;
        auto text = [&](int col) { return list->GetSubItemText(row, col).value_or(""); };
        if (card) {
            // A save whose game could not be read carries a label there, not a game name. A row the page
            // worker has not read yet (no size) is read now.
            d.game = text(4).empty() ? std::string() : text(1);
            if (d.game == res::LoadString(res::IDS_SAVE_CORRUPT))
                d.game.clear();
            d.saveId = text(2);
        } else {
            d.game = text(3);
            d.saveId = text(4);
            d.date = text(6);
            // SplitText needs somewhere to put an author, but it is dropped: d.author remains the
            // user name set above. The extra text it finds is replaced by column 2 as well.
            std::string author;
            saves::CWiiSaveFile::SplitText(text(8), d.description, d.extra, author);
            d.extra = text(2);
        }
        // The bitmap belongs to the list, which may free it on a refill, so d keeps a copy of its
        // own. IconFree releases that copy.
        if (FIBITMAP* b = list->GetSubItemBitmap(row, 0))
            d.icon.reset(FreeImage_Clone(b));
    }
    // Also reached after a corrupt label was cleared above, so the card gets a second chance to
    // supply the name.
    if (card && d.game.empty() && !d.saveId.empty()) {
        std::string title, size;
        CMediaPages::ReadCardSaveCells(
            m_host.RemovableMemory().FolderOfKindPath(media::kFolderSaves) + "/" + d.saveId, title, size);
        // If the label comes back again the game stays empty, so it never appears in the editor as
        // a name.
        if (title != res::LoadString(res::IDS_SAVE_CORRUPT))
            d.game = title;
    }
    // The list shows its texts narrowed and blanked: the editor starts from the save's own texts.
    if (saves::SaveTextsW stored; !card && saves::ReadSaveTextsW(path, stored)) {
        // These replace the cells' texts only if the file could be read; otherwise the row's own
        // texts stand.
        const saves::SaveTexts t = saves::DecodeSaveTexts(stored);
        d.game = t.game;
        d.description = t.description;
        d.extra = t.extra;
    }
    return true;
}

// Shows the editor and writes the three texts into d only on OK. After a Cancel d is unchanged,
// which EditSaveDetails and BackupCardSaves rely on.
bool CSavesPage::AskSaveDetails(SaveDetails& d)
{
    // The dialog is handed to the GUI bridge, because windows may only be opened on that thread.
    // The false at the end is the fallback answer and reads like a Cancel.
    return platform::UiBridge::Invoke(
        [&] {
            CEditSaveDlg dlg(m_host.Window(), d.game, d.description, d.icon.get(), d.saveId, d.author, d.date,
                             d.extra);
            if (dlg.exec() != QDialog::Accepted)
                return false;
            d.game = dlg.Game();
            d.description = dlg.Description();
            d.extra = dlg.Extra();
            return true;
        },
        false);
}

// Returns -1 if the row cannot be read, 1 on Cancel, 0 if no text was changed, and otherwise what
// ApplySaveDetails returns. outPath is left untouched in the first two cases.
int CSavesPage::EditSaveDetails(skin::CVXListView* list, int row, const std::string& path, bool showDialog,
                                const std::string* author, std::string* outPath)
{
    SaveDetails d;
    if (!ReadSaveDetails(list, row, path, d))
        return -1;
    if (showDialog) {
        // Kept from before the dialog, because AskSaveDetails overwrites the texts in d.
        const std::string game = d.game, description = d.description, extra = d.extra;
        if (!AskSaveDetails(d))
            return 1;
        // OK that changes no text leaves the save as it is, its author too.
        if (d.game == game && d.description == description && d.extra == extra) {
            // The file was not rewritten, so its old path is still the right one.
            if (outPath)
                *outPath = path;
            return 0;
        }
    }
    std::string final;
    // An author passed in takes precedence; without one the save gets the user name that
    // ReadSaveDetails put in d. With showDialog false, the row's texts are applied without asking.
    const int r = saves::ApplySaveDetails(path, g_Settings.Get(settings::kPCSavesFolder), d.game, d.description,
                                          d.extra, author ? *author : d.author, d.saveId, final);
    if (outPath)
        *outPath = final;
    return r;
}

// Frees the copies made with FreeImage_Clone. They must go back through FreeImage_Unload, not
// delete.
void CSavesPage::IconFree::operator()(FIBITMAP* b) const
{
    if (b)
        FreeImage_Unload(b);
}
