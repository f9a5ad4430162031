// The window's lists: column layouts and set-ups, the card lists' empty texts, keys, double-clicks and the
// about box.
#include <QDesktopServices>
#include <QUrl>

#include <mutex>

#include "app/MainDlg.h"
#include "app/ListSetup.h"
#include "app/pages/MediaPages.h"
#include "app/pages/DvdPage.h"
#include "app/pages/CdPage.h"
#include "app/pages/DvdPage.h"
#include "app/pages/PodcastsPage.h"
#include "app/pages/SavesPage.h"
#include "core/Settings.h"
#include "media/MediaLibrary.h"
#include "media/RemovableMemory.h"
#include "res/strings/StringTable.h"
#include "skin/SkinButton.h"
#include "skin/SkinMsgBox.h"
#include "skin/SkinScrollBar.h"
#include "app/MainDlgIds.h"

using namespace mainwin;

namespace {

// Guards g_urlOpener. The readers copy the function under the lock and call the copy after
// releasing it.
std::mutex g_openerMutex;
// Takes the place of the desktop's own opening of addresses and files; while empty,
// QDesktopServices is used.
std::function<bool(const std::string&)> g_urlOpener;

// The maker's site, opened by the about box's picture button.
constexpr char kMakerSite[] = "https://www.orvanta.example/";

}  // namespace

namespace listsetup {

// One type number for each column, from the left. The numbers are cast unchecked, so they must be
// valid ItemType values.
void Types(skin::CVXListView* l, std::initializer_list<int> types)
{
    std::vector<skin::ItemType> t;
    for (int v : types)
        t.push_back(static_cast<skin::ItemType>(v));
    l->SetListTypes(t);
}

// Also sets the bar's speeds, so a caller that wants other speeds has to set them after this call,
// as CheckListSetup does.
void Bar(skin::CVXListView* l, skin::CSkinScrollBar* bar)
{
    l->SetScrollBar(bar, 1);
    bar->SetScrollSpeed(16, 100, 5, 1, 5, 100);
    l->SetScrollUnitsPerItem(16);
}

// Both layouts have seven columns, so column indexes stay valid in either. They differ in the
// types of columns 4 and 5 and in the titles.
void PictureOrMusicColumns(skin::CVXListView* l, bool compact)
{
    if (compact) {
        Types(l, {5, 9, 8, 1, 7, 7, 14});
        l->SetSubItemTitles({0, 0, 17, 140, 0, 0, 0});
    } else {
        Types(l, {5, 9, 8, 1, 1, 1, 14});
        l->SetSubItemTitles({0, 155, 0, 140, 23, 16, 0});
    }
}

}  // namespace listsetup

using listsetup::Bar;
using listsetup::PictureOrMusicColumns;
using listsetup::Types;

// Replaces the opener for OpenHttpUrl, OpenLocalFile and OpenWebPage together. An empty function
// brings the desktop's handler back.
void CMainDlg::SetUrlOpener(std::function<bool(const std::string&)> opener)
{
    std::lock_guard<std::mutex> lock(g_openerMutex);
    g_urlOpener = std::move(opener);
}

// Opens only well-formed http and https addresses that name a host, and returns false for the
// rest, such as a file address. QUrl lower-cases the scheme, so HTTPS in capitals passes too.
bool CMainDlg::OpenHttpUrl(const std::string& url)
{
    const QUrl q(QString::fromStdString(url));
    if (!q.isValid() || q.host().isEmpty() ||
        (q.scheme() != QLatin1String("http") && q.scheme() != QLatin1String("https")))
        return false;
    std::function<bool(const std::string&)> opener;
    {
        // The lock ends before the opener is called, so an opener that itself calls SetUrlOpener
        // can't deadlock.
        std::lock_guard<std::mutex> lock(g_openerMutex);
        opener = g_urlOpener;
    }
    return opener ? opener(url) : QDesktopServices::openUrl(q);
}

bool CMainDlg::OpenLocalFile(const std::string& path)
{
    const QUrl q = QUrl::fromLocalFile(QString::fromStdString(path));
    std::function<bool(const std::string&)> opener;
    {
        std::lock_guard<std::mutex> lock(g_openerMutex);
        opener = g_urlOpener;
    }
    return opener ? opener(q.toString().toStdString()) : QDesktopServices::openUrl(q);
}

// CheckListSetup repeats these fonts and the first ten colours and has its own last four, so a
// change to the common look belongs in both places.
void CMainDlg::SetupListCommon(skin::CVXListView* l)
{
    l->SetColours(0xFFFFFF, 0xE5E5E5, 0x412D2D, 0x6E6464, 0x2D2D2D, 0x2D2D2D, 0xFFFFFF, 0xFFFFFF, 0x8C8C8C, 0xB4B4B4,
                  0xA0A0A0, 0x909090, 0xC0C0C0, 0xC0C0C0);
    l->SetFonts("Arial", 15, 0, 700, "Arial", 15, 0, 400, nullptr, 15, 0, 400, 1);
    l->SetHighlightItem(-1, 0xFFC600);
}

namespace {
// The look shared by the CD and DVD lists. Their columns differ and are set by the callers
// afterwards.
void CheckListSetup(skin::CVXListView* l, skin::CSkinScrollBar* bar, int emptyText)
{
    l->SetEmptyTextId(emptyText, 0);
    l->SetHighlightItem(-1, 0xFFC600);
    l->SetFonts("Arial", 15, 0, 700, "Arial", 15, 0, 400, nullptr, 15, 0, 400, 1);
    l->SetColours(0xFFFFFF, 0xE5E5E5, 0x412D2D, 0x6E6464, 0x2D2D2D, 0x2D2D2D, 0xFFFFFF, 0xFFFFFF, 0x8C8C8C, 0xB4B4B4,
                  0xDCDCDC, 0xDCDCDC, 0xECECEC, 0xCCCCCC);
    l->SetDisabledColours(0x808080, 0xA0A0A0);
    l->SetBoxCellStyle(100, 17, 2, 0, "Arial", 12, 0, 700);
    l->SetSelectionMode(3, 1, 0, 0);
    l->SetMinItemHeight(40);
    l->SetItemHeight(2000, 84);
    l->SetImageArea(0, 0, 120, 120, 0);
    l->SetHotCellBackground(2, 30);
    l->SetImageGap(2);
    Bar(l, bar);
    l->SetScrollStep(45);
    // Must follow Bar, which would otherwise put its default speeds back.
    bar->SetScrollSpeed(5, 10, 10, 5, 7, 200);
}
}  // namespace

void CMainDlg::SetupCdList()
{
    CheckListSetup(List(IDC_LIST_CD_RIP), ScrollBar(IDC_SCROLL_CD_RIP), 323);
    Types(List(IDC_LIST_CD_RIP), {6, 12, 1, 1, 16, 16, 16, 16});
    List(IDC_LIST_CD_RIP)->SetSubItemTitles({0, 0, 223, 140, 0, 0, 0, 0});
}

void CMainDlg::SetupDvdList()
{
    CheckListSetup(List(IDC_LIST_DVD_RIP), ScrollBar(IDC_SCROLL_DVD_RIP), 853);
    // Types and titles both run from column 0 and need one entry for each of the eight columns.
    // Column 0 is the one whose clicks OnListButton turns into a check toggle.
    Types(List(IDC_LIST_DVD_RIP), {6, 12, 1, 1, 15, 7, 1, 1});
    List(IDC_LIST_DVD_RIP)->SetSubItemTitles({0, 0, 223, 140, 0, 0, 224, 225});
}

void CMainDlg::SetupPodcastLists()
{
    // The feed list's own set-up belongs to the podcasts feature; the card podcast list is set up here.
    List(IDC_LIST_PODCASTS_CARD)->SetItemHeight(2000, 84);
    List(IDC_LIST_PODCASTS_CARD)->SetImageArea(0, 0, 96, 72, 0);
    Bar(List(IDC_LIST_PODCASTS_CARD), ScrollBar(IDC_SCROLL_PODCASTS_CARD));
    // False picks the layout with titles over columns 1, 3, 4 and 5.
    PictureOrMusicColumns(List(IDC_LIST_PODCASTS_CARD), false);
    List(IDC_LIST_RSS_FEEDS)->SetScrollBar(ScrollBar(IDC_SCROLL_RSS_FEEDS), 1);
    List(IDC_LIST_RSS_FEEDS)->SetEmptyTextId(res::IDS_NO_ITEMS, 0);
}

void CMainDlg::SetupBatchList()
{
    auto* l = List(IDC_LIST_BATCH);
    l->SetMarkupColours(0xFF6060, 0x60FF60, 0x6060FF);
    l->SetImageBackground(580, 0, 0, 144, 80, 1, 0, 0);
    l->SetEmptyTextId(res::IDS_NO_ITEMS, 0);
    l->SetSelectionMode(2, 1, 0, 0);
    l->SetMinItemHeight(84);
    l->SetScrollStep(45);
    ScrollBar(IDC_SCROLL_BATCH)->SetScrollSpeed(5, 14, 10, 5, 7, 200);
    l->SetItemHeight(2000, 84);
    l->SetImageArea(0, 0, 96, 72, 0);
    Bar(l, ScrollBar(IDC_SCROLL_BATCH));
    // Fifteen columns; a column added here needs an entry in the titles below at the same
    // position.
    Types(l, {4, 9, 8, 1, 2, 1, 1, 7, 2, 2, 14, 2, 2, 2, 2});
    l->SetSubItemTitles({0, 155, 0, 140, 23, 16, 366, 223, 224, 225, 0, 258, 259, 260, 346});
}

// The card's state is queried even while a job runs, but the list is left alone then, since the
// job may be changing the card. A job's finishing code therefore calls this again once the slot is
// free, as OnDeleteOnCardFinished does.
void CMainDlg::RefreshCardView()
{
    (void)m_RemovableMemory.GetState();
    if (m_BusyJobSlot.IsTaken())
        return;
    m_pMedia->RefreshCardList();
}

// Reads the current tab's content again; tabs without a case here are left as they are.
void CMainDlg::RefreshCurrentTab()
{
    switch (m_iCurrentTab) {
    case kTabCd:
        CdPage().ReadAudioCd();
        break;
    case kTabDvd:
        DvdPage().RefreshDvdTitles();
        break;
    case kTabOnline:
        SavesPage().RefreshOnline();
        break;
    case kTabCardSaves:
        // Marked before the refresh, because RefreshCardView returns early while a job is busy.
        SavesPage().MarkCardSavesStale();
        RefreshCardView();
        break;
    case kTabPcSaves:
        SavesPage().RequestPcSavesListing();
        break;
    default:
        break;
    }
}

// Sends the command of the button that deletes on the current tab, so key and button take the same
// path. On the online tab this holds only at browse level 2 of the user's own uploads; elsewhere
// in that tab the key does nothing.
void CMainDlg::OnDeleteKey()
{
    const int tab = m_iCurrentTab;
    if (tab == kTabOnline && SavesPage().BrowseLevel() == 2 && SavesPage().OnlineSection() == kSectionOwnUploads)
        OnCommand(IDC_REMOVE);
    else if (tab == kTabCardSaves)
        OnCommand(IDC_ACTION);
    else if (tab == kTabPcSaves)
        OnCommand(IDC_DELETE_PC_SAVES);
}

void CMainDlg::ShowAboutBox()
{
    std::string text = res::LoadString(res::IDS_ABOUT);
    // The placeholder is five characters long, hence the 5 below. A text without it is shown
    // unchanged.
    const auto at = text.find("%1.2f");
    if (at != std::string::npos)
        text.replace(at, 5, "1.00");
    // One: "OK" on the blank face; Two: the maker's picture, no caption; Three and Four keep theirs.
    skin::MsgBoxStyle style;
    style.about = true;
    style.hasSkins = true;
    style.skins = {52, 0, 0, 0, 405, 407, 406, 0, 569, 570, 569, 0, -1, 0, 0, 0, -1, 0, 0, 0};
    style.hasCaptions = true;
    style.captions = {52,       0, 0,        0,        0x1E1414, 0x786E6E, 0x1E1414, 0,        0x1E1414, 0x786E6E,
                      0x1E1414, 0, 0x504040, 0xFA6045, 0xFF7050, 0xD0D0D0, 0x504040, 0xFA6045, 0xFF7050, 0xD0D0D0};
    const int result = skin::ShowSkinMessageBox(text, 0x9997, &style);
    update();
    // Result 2 is the picture button; any other answer just closes the box.
    if (result != 2)
        return;
    if (!OpenWebPage(kMakerSite))
        skin::ShowSkinMessageBox(res::LoadString(res::IDS_WEB_SITE_OPEN_FAILED), 0);
}

// Checks the scheme alone, while OpenHttpUrl also requires a valid address with a host. False
// means the address was refused or could not be opened, and ShowAboutBox then shows a message.
bool CMainDlg::OpenWebPage(const std::string& url)
{
    std::function<bool(const std::string&)> opener;
    {
        std::lock_guard<std::mutex> lock(g_openerMutex);
        opener = g_urlOpener;
    }
    const QUrl q(QString::fromStdString(url));
    if (q.scheme() != QLatin1String("http") && q.scheme() != QLatin1String("https"))
        return false;
    return opener ? opener(url) : QDesktopServices::openUrl(q);
}

void CMainDlg::OnHelpButton() { ShowAboutBox(); }

// DoubleClickZone sorts the point by its position and the bottom edge of the drag area: 1 closes
// the window, 2 shows the about box, 3 maximizes or restores. Other results are ignored.
void CMainDlg::OnLButtonDblClk(QPoint p)
{
    switch (DoubleClickZone(p.x(), p.y(), m_rcDragArea.bottom)) {
    case 1:
        CloseWindow();
        return;
    case 2:
        ShowAboutBox();
        return;
    case 3:
        OnMaximizeRestore();
        return;
    default:
        break;
    }
}

void CMainDlg::OnListDoubleClick(skin::CVXListView* list, unsigned)
{
    // A group row of the music or pictures card list opens.
    if (MediaPages().OnCardListDoubleClick(list))
        return;
    // Rows stand for letters only at browse level 0. The clicked flag must be set, and it is
    // cleared before the letter opens, so the same click isn't used twice.
    if (list == List(IDC_LIST_ONLINE_SAVES) && list->GetClickedFlag() && SavesPage().BrowseLevel() == 0) {
        list->ClearClickedFlag();
        SavesPage().OnLetterChosen(BrowseLetterForRow(list->GetClickedItem()));
    }
    UpdateButtons();
}

// A list's button click counts only while its own tab is current. The page that takes the click
// ends the handling here; clicks that no page takes just update the buttons.
void CMainDlg::OnListButton(skin::CVXListView* list, int row, int col)
{
    if (list == List(IDC_LIST_DVD_RIP) && m_iCurrentTab == kTabDvd) {
        // Only column 0 toggles the row's check; clicks in other DVD columns end here without
        // effect.
        if (col == 0)
            DvdPage().ToggleDvdRowCheck(row);
        return;
    }
    if (list == List(IDC_LIST_RSS_FEEDS) && m_iCurrentTab == kTabPodcasts) {
        Podcasts().OnPodcastListButton(row, col);
        return;
    }
    if (list == List(IDC_LIST_CD_RIP) && m_iCurrentTab == kTabCd) {
        CdPage().OnCdListButton(row, col);
        return;
    }
    UpdateButtons();
}
