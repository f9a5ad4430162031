// The card's folder groups on the music and pictures pages and the card lists' menu; the media lists' view
// modes and layouts. The group work (prompts, names, the card's folders) is the media library's; this file
// routes the commands, shows the menu and lays the lists out.
#include <QAction>
#include <QMenu>

#include "app/ListSetup.h"
#include "app/pages/PageHost.h"
#include "app/MainDlgLogic.h"
#include "net/ServerSettings.h"
#include "skin/DialogUnits.h"
#include "skin/SkinBox.h"
#include "skin/SkinDialog.h"
#include "skin/VXListView.h"
#include "app/pages/MediaPages.h"
#include "app/pages/SavesPage.h"
#include "core/Settings.h"
#include "media/MediaLibrary.h"
#include "skin/SkinScrollBar.h"
#include "app/MainDlgIds.h"

using namespace mainwin;
using listsetup::Bar;
using listsetup::PictureOrMusicColumns;
using listsetup::Types;

void CMediaPages::OnNewFolderGroup() { m_host.Media().OnNewFolderGroup(); }

void CMediaPages::OnRenameCardItem() { m_host.Media().OnRenameCardItem(); }

void CMediaPages::OnDeleteCardItem() { m_host.OnDeleteFromCard(); }

// No row is passed on: EnterCardFolderGroup reads the pressed row from the list itself, so the
// menu and a double click open a group by the same path.
void CMediaPages::OnOpenCardGroup() { EnterCardFolderGroup(); }

void CMediaPages::OnCardListRightClick(skin::CVXListView* list, QPoint globalPos)
{
    IPageHost& d = m_host;
    const int tab = d.CurrentTab();
    const skin::CVXListView* card =
        tab == kTabMusic ? d.List(IDC_LIST_MUSIC_CARD) : (tab == kTabImages ? d.List(IDC_LIST_IMAGES_CARD) : nullptr);
    // On other tabs `card` is null. The second test turns away a press from a list that is not the
    // current tab's card list, since the menu and its commands work on the current tab.
    if (!card || list != card)
        return;
    list->ClearClickedFlag();
    const int menuId = d.Media().ChooseCardMenu();
    // Menu id 0 means there is no menu for this press, and the buttons are then left as they are.
    if (menuId == 0)
        return;
    QMenu menu(d.Window());
    menu.setObjectName(QStringLiteral("cardMenu%1").arg(menuId));
    for (const auto& item : media::CMediaLibrary::CardMenuItems(menuId)) {
        // An entry without text stands for a separator and carries no command.
        if (!item.text) {
            menu.addSeparator();
            continue;
        }
        QAction* a = menu.addAction(QString::fromUtf8(item.text));
        // The command number travels in the action's data, because exec() below hands back just
        // the chosen action.
        a->setData(item.command);
    }
    d.UpdateButtons();
    const QAction* chosen = menu.exec(globalPos);
    // exec() runs its own event loop and returns null when the menu is dismissed. The window may
    // have begun to close while the menu was open, so no command is started then.
    if (chosen && !d.IsClosing())
        d.Media().OnCardMenuCommand(chosen->data().toInt());
}

// Takes the row from the list, checks that it is a group with a usable name, tells the media
// library to enter it and then has the card listed again. A row that is no group changes no
// folder, but the pressed state is still cleared and the buttons updated.
void CMediaPages::EnterCardFolderGroup()
{
    IPageHost& d = m_host;
    const int tab = d.CurrentTab();
    skin::CVXListView* l =
        tab == kTabImages ? d.List(IDC_LIST_IMAGES_CARD) : (tab == kTabMusic ? d.List(IDC_LIST_MUSIC_CARD) : nullptr);
    if (!l)
        return;
    // From here to the unlock below there must be no early return, or the music list would stay
    // locked against input.
    if (tab == kTabMusic)
        l->SetInputLocked(true);
    l->ClearClickedFlag();
    // The last toggled row comes first; the clicked row stands in when there is none (-1).
    int row = l->GetLastToggledItem();
    if (row == -1)
        row = l->GetClickedItem();
    d.SavesPage().SetMarkedRow(row);
    bool entered = false;
    // A value of 1 in column 6 marks a group row, and column 1 holds its name. The row is tested
    // first, as it can still be -1 here.
    if (row >= 0 && l->GetSubItemValue(row, 6) == 1) {
        const std::string name = l->GetSubItemText(row, 1).value_or("");
        // Never a name that would leave the group: '/', "." or "..". A '\' is a byte of the folder's name.
        if (!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos) {
            d.Media().EnterGroup(name);
            entered = true;
        }
    }
    // Forgotten before the refresh: the row number belongs to the rows listed so far and could
    // point at something else in the new ones.
    l->ResetLastToggledItem();
    if (entered)
        d.RefreshCardView();
    if (tab == kTabMusic)
        l->SetInputLocked(false);
    d.UpdateButtons();
    d.RepaintWindow();
}

// The media library remembers the group row clicked last, and this compares the new press with it.
// For example, with -1 remembered, a press on row 3 stores 3; the next press on row 3 finds it
// equal, deselects it and stores -1 again.
void CMediaPages::OnCardListClick(skin::CVXListView* list, bool ctrl)
{
    IPageHost& d = m_host;
    const int row = list->GetLastToggledItem();
    d.Media().KeepGroupThroughListing(-1, {});  // the user chooses anew
    if (ctrl && row != list->GetClickedItem()) {
        // A Ctrl-click took the clicked row out; the last toggled row is an older one and stays as it is.
        d.SavesPage().SetMarkedRow(list->GetFirstSelectedItem());
        d.Media().SetClickedGroupRow(-1);
        d.UpdateButtons();
        d.RepaintWindow();
        return;
    }
    d.SavesPage().SetMarkedRow(row);
    if (row == d.Media().ClickedGroupRow()) {
        // The same row a second time: it is let go.
        list->SetItemSelected(row, false);
        // Read after the row was deselected, so the mark moves to a row that is still selected, if
        // there is one.
        d.SavesPage().SetMarkedRow(list->GetFirstSelectedItem());
        list->ResetLastToggledItem();
        d.Media().SetClickedGroupRow(-1);
    } else {
        d.Media().SetClickedGroupRow(row);
    }
    d.UpdateButtons();
    d.RepaintWindow();
}

bool CMediaPages::OnCardListDoubleClick(skin::CVXListView* list)
{
    const int tab = m_host.CurrentTab();
    if ((tab == kTabMusic && list == m_host.List(IDC_LIST_MUSIC_CARD)) ||
        (tab == kTabImages && list == m_host.List(IDC_LIST_IMAGES_CARD))) {
        EnterCardFolderGroup();
        // True says that the list was one of the two handled here, even when the row was no group
        // and nothing opened.
        return true;
    }
    return false;
}

void CMediaPages::OnUpLevel()
{
    IPageHost& d = m_host;
    const int tab = d.CurrentTab();
    if (tab != kTabMusic && tab != kTabImages)
        return;
    // An empty group name is the top level, with nothing above it.
    if (d.Media().CurrentGroup().empty())
        return;
    // The library changes the current group first, so that the refresh lists the parent.
    d.Media().OnUpLevel();
    d.RefreshCardView();
    d.UpdateButtons();
    d.RepaintWindow();
}

// ---- view modes -------------------------------------------------------------------------------------------

namespace {

// The list of each tab and side whose rows switch between full and compact, with its display bit.
struct ViewModeList {
    int tab;
    int side;  // 1 the PC list, 2 the card list
    // A mask within settings::kListDisplayBits; when it is set, the rows are compact.
    int bit;
    int list;
    void (CMediaPages::*layout)(int);
};
// The layout methods below test the same bits by number, so a changed bit must be changed in both
// places. The pictures page has its higher bit on the PC side, unlike the other two.
constexpr ViewModeList kViewModeLists[] = {
    {kTabVideo, 1, 0x02, IDC_LIST_VIDEOS_PC, &CMediaPages::SetVideoListLayout},
    {kTabMusic, 1, 0x08, IDC_LIST_MUSIC_PC, &CMediaPages::SetMusicListLayout},
    {kTabImages, 1, 0x40, IDC_LIST_IMAGES_PC, &CMediaPages::SetImageListLayout},
    {kTabVideo, 2, 0x04, IDC_LIST_VIDEOS_CARD, &CMediaPages::SetVideoListLayout},
    {kTabMusic, 2, 0x10, IDC_LIST_MUSIC_CARD, &CMediaPages::SetMusicListLayout},
    {kTabImages, 2, 0x20, IDC_LIST_IMAGES_CARD, &CMediaPages::SetImageListLayout},
};

}  // namespace

bool CMediaPages::ToggleListViewMode(int side)
{
    for (const ViewModeList& v : kViewModeLists) {
        skin::CVXListView* list = m_host.List(v.list);
        if (v.tab != m_host.CurrentTab() || v.side != side || !list)
            continue;
        // Stored before the layout call, which reads the setting again. XOR flips one list and
        // leaves the others: 0x0A ^ 0x08 gives 0x02, so the PC music list returns to full rows
        // while the PC video list stays compact.
        g_Settings.Set(settings::kListDisplayBits, g_Settings.Get(settings::kListDisplayBits) ^ v.bit);
        // The list stays empty until the caller fills it again.
        list->DeleteAllItems();
        (this->*v.layout)(side);
        return true;
    }
    return false;
}

void CMediaPages::OnPcListViewMode()
{
    {
        // Held from the emptying to the refill, and released before the repaint.
        const auto lists = m_host.Media().LockLists();
        if (ToggleListViewMode(1)) {
            m_host.SelectTabFileList(1);
            m_host.RefreshCurrentTab();
        }
    }
    m_host.RepaintWindow();
}

void CMediaPages::OnCardListViewMode()
{
    IPageHost& d = m_host;
    {
        const auto lists = d.Media().LockLists();
        // The toggle runs first, whatever the card state; the state decides just whether the card
        // is listed again.
        if (ToggleListViewMode(2) && (d.LastCardState() == 2 || d.LastCardState() == 4)) {
            d.SavesPage().MarkCardSavesStale();
            d.RefreshCardView();
        }
    }
    d.RepaintWindow();
}

// ---- layouts ----------------------------------------------------------------------------------------------

void CMediaPages::SetImageListLayout(int which)
{
    const int bits = g_Settings.Get(settings::kListDisplayBits);
    auto one = [&](skin::CVXListView* l, skin::CSkinScrollBar* bar, bool compact) {
        Bar(l, bar);
        // Both picture areas keep the 4:3 shape: 40 by 30 in compact rows, 96 by 72 in full ones.
        // Each branch sets every value the other sets, so that switching back leaves nothing
        // behind.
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
        one(m_host.List(IDC_LIST_IMAGES_PC), m_host.ScrollBar(IDC_SCROLL_IMAGES_PC), bits & 0x40);
    if (which == 0 || which == 2)
        one(m_host.List(IDC_LIST_IMAGES_CARD), m_host.ScrollBar(IDC_SCROLL_IMAGES_CARD), bits & 0x20);
}

void CMediaPages::SetMusicListLayout(int which)
{
    const int bits = g_Settings.Get(settings::kListDisplayBits);
    // The compact heights are parameters because the two sides differ: 24 and 24 for the PC list,
    // 26 and 44 for the card list. Full rows are 84 on both.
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
        one(m_host.List(IDC_LIST_MUSIC_PC), m_host.ScrollBar(IDC_SCROLL_MUSIC_PC), bits & 0x08, 24, 24);
    if (which == 0 || which == 2)
        one(m_host.List(IDC_LIST_MUSIC_CARD), m_host.ScrollBar(IDC_SCROLL_MUSIC_CARD), bits & 0x10, 26, 44);
}

void CMediaPages::SetVideoListLayout(int which)
{
    const int bits = g_Settings.Get(settings::kListDisplayBits);
    auto one = [&](skin::CVXListView* l, skin::CSkinScrollBar* bar, bool compact) {
        Bar(l, bar);
        // Unlike the other two layouts, the picture area stays 96 by 72 in both modes; the row
        // height and the columns make the difference.
        l->SetItemHeight(2000, compact ? 38 : 84);
        l->SetImageArea(0, 0, 96, 72, 0);
        if (compact) {
            // Size and path share column 3's line; columns 4 and 5 are kept but not shown.
            Types(l, {14, 9, 8, 1, 7, 7, 14, 1, 1, 1, 14, 14, 14});
            l->SetSubItemTitles({0, 0, 17, 0, 0, 0, 0, 223, 224, 225, 0, 0, 0});
        } else {
            // Both calls list 13 entries, one per column in order, and so do the compact ones.
            // Between the modes the types differ at columns 0, 4 and 5, counted from 0, so an
            // added column needs an entry in all four lists.
            Types(l, {4, 9, 8, 1, 1, 1, 14, 1, 1, 1, 14, 14, 14});
            l->SetSubItemTitles({0, 155, 0, 140, 23, 16, 0, 223, 224, 225, 0, 0, 0});
        }
    };
    if (which == 0 || which == 1)
        one(m_host.List(IDC_LIST_VIDEOS_PC), m_host.ScrollBar(IDC_SCROLL_VIDEOS_PC), bits & 0x02);
    if (which == 0 || which == 2)
        one(m_host.List(IDC_LIST_VIDEOS_CARD), m_host.ScrollBar(IDC_SCROLL_VIDEOS_CARD), bits & 0x04);
}
