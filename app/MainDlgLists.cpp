// The window's lists: column layouts and set-ups, the card lists' empty texts, keys, double-clicks and the
// about box.
#include <QDesktopServices>
#include <QUrl>

#include <mutex>

#include "app/MainDlg.h"
#include "app/CdPage.h"
#include "app/DvdPage.h"
#include "app/PodcastsPage.h"
#include "app/SavesPage.h"
#include "core/Settings.h"
#include "media/MediaLibrary.h"
#include "media/RemovableMemory.h"
#include "res/strings/StringTable.h"
#include "skin/SkinButton.h"
#include "skin/SkinMsgBox.h"
#include "skin/SkinScrollBar.h"

using namespace mainwin;

namespace {

std::mutex g_openerMutex;
std::function<bool(const std::string&)> g_urlOpener;

// The maker's site, opened by the about box's picture button.
constexpr char kMakerSite[] = "https://www.orvanta.example/";

void Types(skin::CVXListView* l, std::initializer_list<int> types)
{
    std::vector<skin::ItemType> t;
    for (int v : types)
        t.push_back(static_cast<skin::ItemType>(v));
    l->SetListTypes(t);
}

void Bar(skin::CVXListView* l, skin::CSkinScrollBar* bar)
{
    l->SetScrollBar(bar, 1);
    bar->SetScrollSpeed(16, 100, 5, 1, 5, 100);
    l->SetScrollUnitsPerItem(16);
}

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

}  // namespace

void CMainDlg::SetUrlOpener(std::function<bool(const std::string&)> opener)
{
    std::lock_guard<std::mutex> lock(g_openerMutex);
    g_urlOpener = std::move(opener);
}

bool CMainDlg::OpenHttpUrl(const std::string& url)
{
    const QUrl q(QString::fromStdString(url));
    if (!q.isValid() || q.host().isEmpty() ||
        (q.scheme() != QLatin1String("http") && q.scheme() != QLatin1String("https")))
        return false;
    std::function<bool(const std::string&)> opener;
    {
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

void CMainDlg::SetupListCommon(skin::CVXListView* l)
{
    l->SetColours(0xFFFFFF, 0xE5E5E5, 0x412D2D, 0x6E6464, 0x2D2D2D, 0x2D2D2D, 0xFFFFFF, 0xFFFFFF, 0x8C8C8C, 0xB4B4B4,
                  0xA0A0A0, 0x909090, 0xC0C0C0, 0xC0C0C0);
    l->SetFonts("Arial", 15, 0, 700, "Arial", 15, 0, 400, nullptr, 15, 0, 400, 1);
    l->SetHighlightItem(-1, 0xFFC600);
}

void CMainDlg::SetImageListLayout(int which)
{
    const int bits = g_Settings.Get(settings::kListDisplayBits);
    auto one = [&](skin::CVXListView* l, skin::CSkinScrollBar* bar, bool compact) {
        Bar(l, bar);
        if (compact) {
            l->SetMinItemHeight(24);
            l->SetImageBackground(617, 0, 0, 45, 34, 1, 0, 0);
            l->SetItemHeight(2000, 44);
            l->SetImageArea(0, 0, 40, 30, 0);
        } else {
            l->SetMinItemHeight(84);
            l->SetImageBackground(586, 0, 0, 96, 72, 1, 0, 0);
            l->SetItemHeight(2000, 84);
            l->SetImageArea(0, 0, 96, 72, 0);
        }
        PictureOrMusicColumns(l, compact);
    };
    if (which == 0 || which == 1)
        one(m_vxlvNewImagesPC, m_VScrollbarNewImagesPC, bits & 0x40);
    if (which == 0 || which == 2)
        one(m_vxlvNewImagesCard, m_VScrollbarNewImagesCard, bits & 0x20);
}

void CMainDlg::SetMusicListLayout(int which)
{
    const int bits = g_Settings.Get(settings::kListDisplayBits);
    auto one = [&](skin::CVXListView* l, skin::CSkinScrollBar* bar, bool compact, int compactMin, int compactRow) {
        Bar(l, bar);
        if (compact) {
            l->SetMinItemHeight(compactMin);
            l->SetItemHeight(2000, compactRow);
            l->SetImageArea(0, 0, 40, 30, 0);
        } else {
            l->SetMinItemHeight(84);
            l->SetItemHeight(2000, 84);
            l->SetImageArea(0, 0, 96, 72, 0);
        }
        PictureOrMusicColumns(l, compact);
    };
    if (which == 0 || which == 1)
        one(m_vxlvNewMusicPC, m_VScrollbarNewMusicPC, bits & 0x08, 24, 24);
    if (which == 0 || which == 2)
        one(m_vxlvNewMusicCard, m_VScrollbarNewMusicCard, bits & 0x10, 26, 44);
}

void CMainDlg::SetVideoListLayout(int which)
{
    const int bits = g_Settings.Get(settings::kListDisplayBits);
    auto one = [&](skin::CVXListView* l, skin::CSkinScrollBar* bar, bool compact) {
        Bar(l, bar);
        l->SetItemHeight(2000, compact ? 38 : 84);
        l->SetImageArea(0, 0, 96, 72, 0);
        if (compact) {
            // Size and path share column 3's line; columns 4 and 5 are kept but not shown.
            Types(l, {14, 9, 8, 1, 7, 7, 14, 1, 1, 1, 14});
            l->SetSubItemTitles({0, 0, 17, 0, 0, 0, 0, 223, 224, 225, 0});
        } else {
            Types(l, {4, 9, 8, 1, 1, 1, 14, 1, 1, 1, 14});
            l->SetSubItemTitles({0, 155, 0, 140, 23, 16, 0, 223, 224, 225, 0});
        }
    };
    if (which == 0 || which == 1)
        one(m_vxlvNewVideos, m_VScrollbarNewVideos, bits & 0x02);
    if (which == 0 || which == 2)
        one(m_vxlvNewVideosCard, m_VScrollbarNewVideosCard, bits & 0x04);
}

namespace {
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
    bar->SetScrollSpeed(5, 10, 10, 5, 7, 200);
}
}  // namespace

void CMainDlg::SetupCdList()
{
    CheckListSetup(m_vxlvCDRip, m_VScrollbarCDRip, 323);
    Types(m_vxlvCDRip, {6, 12, 1, 1, 16, 16, 16, 16});
    m_vxlvCDRip->SetSubItemTitles({0, 0, 223, 140, 0, 0, 0, 0});
}

void CMainDlg::SetupDvdList()
{
    CheckListSetup(m_vxlvDVDRip, m_VScrollbarDVDRip, 853);
    Types(m_vxlvDVDRip, {6, 12, 1, 1, 15, 7, 1, 1});
    m_vxlvDVDRip->SetSubItemTitles({0, 0, 223, 140, 0, 0, 224, 225});
}

void CMainDlg::SetupPodcastLists()
{
    // The feed list's own set-up belongs to the podcasts feature; the card podcast list is set up here.
    m_vxlvPodcastsCard->SetItemHeight(2000, 84);
    m_vxlvPodcastsCard->SetImageArea(0, 0, 96, 72, 0);
    Bar(m_vxlvPodcastsCard, m_VScrollbarPodcastsCard);
    PictureOrMusicColumns(m_vxlvPodcastsCard, false);
    m_vxlvRSSFeeds->SetScrollBar(m_VScrollbarRSSFeeds, 1);
    m_vxlvRSSFeeds->SetEmptyTextId(24, 0);
}

void CMainDlg::SetupBatchList()
{
    auto* l = m_vxlvBatch;
    l->SetMarkupColours(0xFF6060, 0x60FF60, 0x6060FF);
    l->SetImageBackground(580, 0, 0, 144, 80, 1, 0, 0);
    l->SetEmptyTextId(24, 0);
    l->SetSelectionMode(2, 1, 0, 0);
    l->SetMinItemHeight(84);
    l->SetScrollStep(45);
    m_VScrollbarBatch->SetScrollSpeed(5, 14, 10, 5, 7, 200);
    l->SetItemHeight(2000, 84);
    l->SetImageArea(0, 0, 96, 72, 0);
    Bar(l, m_VScrollbarBatch);
    Types(l, {4, 9, 8, 1, 2, 1, 1, 7, 2, 2, 14, 2, 2, 2, 2});
    l->SetSubItemTitles({0, 155, 0, 140, 23, 16, 366, 223, 224, 225, 0, 258, 259, 260, 346});
}

void CMainDlg::RefreshCardView()
{
    (void)m_RemovableMemory.GetState();
    if (m_BusyJobSlot.IsTaken())
        return;
    m_pMedia->RefreshCardList();
}

void CMainDlg::ForgetHiddenCardLists()
{
    const int tab = m_iCurrentTab;
    if (tab != kTabVideo && tab != kTabDvd) {
        const auto lists = m_pMedia->LockLists();
        std::lock_guard<std::recursive_mutex> thumbs(m_ThumbnailLock);
        m_vxlvNewVideosCard->DeleteAllItems();
        m_bVideoCardStale = true;
    }
    if (tab != kTabMusic)
        m_vxlvNewMusicCard->DeleteAllItems();
    if (tab != kTabImages)
        m_vxlvNewImagesCard->DeleteAllItems();
    if (tab != kTabPodcasts)
        m_vxlvPodcastsCard->DeleteAllItems();
    if (tab != kTabCardSaves)
        ClearCardSavesList();
}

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
    std::string text = res::LoadString(257);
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
    if (result != 2)
        return;
    if (!OpenWebPage(kMakerSite))
        skin::ShowSkinMessageBox(res::LoadString(13), 0);
}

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
    const int tab = m_iCurrentTab;
    if ((tab == kTabMusic && list == m_vxlvNewMusicCard) || (tab == kTabImages && list == m_vxlvNewImagesCard)) {
        EnterCardFolderGroup();
        return;
    }
    if (list == m_vxlvNewSaves && list->GetClickedFlag() && SavesPage().BrowseLevel() == 0) {
        list->ClearClickedFlag();
        SavesPage().OnLetterChosen(BrowseLetterForRow(list->GetClickedItem()));
    }
    UpdateButtons();
}

void CMainDlg::OnListButton(skin::CVXListView* list, int row, int col)
{
    if (list == m_vxlvDVDRip && m_iCurrentTab == kTabDvd) {
        if (col == 0)
            DvdPage().ToggleDvdRowCheck(row);
        return;
    }
    if (list == m_vxlvRSSFeeds && m_iCurrentTab == kTabPodcasts) {
        Podcasts().OnPodcastListButton(row, col);
        return;
    }
    if (list == m_vxlvCDRip && m_iCurrentTab == kTabCd) {
        CdPage().OnCdListButton(row, col);
        return;
    }
    UpdateButtons();
}
