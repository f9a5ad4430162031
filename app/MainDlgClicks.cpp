// Presses on the window and its lists: what a click on a list means, the mouse's side buttons, one folder
// group up, the screen-aspect and view-mode buttons, deleting PC saves and deleting files by mask.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QThread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <mutex>

#include "app/MainDlg.h"
#include "app/CdPage.h"
#include "app/PodcastsPage.h"
#include "app/SavesPage.h"
#include "core/FileHelpers.h"
#include "core/Settings.h"
#include "media/MediaLibrary.h"
#include "media/TransferFiles.h"
#include "platform/MessageBox.h"
#include "platform/ProcessGlobals.h"
#include "res/strings/StringTable.h"
#include "skin/ListRows.h"
#include "skin/SkinButton.h"

using namespace mainwin;
namespace fs = std::filesystem;

namespace {

// True (and the flag cleared) when the list's last press changed its current row.
bool TakeClick(skin::CVXListView* list)
{
    if (!list || !list->GetClickedFlag())
        return false;
    list->ClearClickedFlag();
    return true;
}

// The canonical form of an absolute path; empty when it cannot be resolved.
std::string Canonical(const std::string& path)
{
    if (path.empty() || path.front() != '/')
        return {};
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(path, ec);
    if (ec)
        return {};
    std::string out = p.lexically_normal().string();
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

}  // namespace

// ---- presses ------------------------------------------------------------------------------------------

void CMainDlg::mousePressEvent(QMouseEvent* e)
{
    switch (e->button()) {
    case Qt::LeftButton:
        RouteLeftPress();
        SkinDialog::mousePressEvent(e);
        break;
    case Qt::BackButton:
    case Qt::ForwardButton:
        e->accept();
        OnXButtonDown();
        break;
    default:
        SkinDialog::mousePressEvent(e);
        break;
    }
}

void CMainDlg::OnListPress(skin::CVXListView* list, Qt::MouseButton button, unsigned mkFlags, QPoint dialogPos)
{
    if (button == Qt::LeftButton) {
        OnLButtonDown(mkFlags, dialogPos);
        return;
    }
    UpdateButtons();
    if (button == Qt::RightButton)
        OnCardListRightClick(list, mapToGlobal(dialogPos));
}

void CMainDlg::OnListXButton(skin::CVXListView*, Qt::MouseButton button, unsigned, QPoint)
{
    if (button == Qt::BackButton || button == Qt::ForwardButton)
        OnXButtonDown();
}

void CMainDlg::OnLButtonDown(unsigned flags, QPoint point)
{
    RouteLeftPress();
    // The window's own handling of the press: dragging by the top strip. (A press forwarded from a list
    // never starts the resize grip.)
    if (!m_rcDragArea.contains(point.x(), point.y()))
        return;
    Qt::KeyboardModifiers mods;
    if (flags & skin::MK_SHIFT)
        mods |= Qt::ShiftModifier;
    if (flags & skin::MK_CONTROL)
        mods |= Qt::ControlModifier;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(point), QPointF(mapToGlobal(point)), Qt::LeftButton,
                      Qt::LeftButton, mods);
    SkinDialog::mousePressEvent(&press);
}

void CMainDlg::RouteLeftPress()
{
    const int tab = m_iCurrentTab;
    auto refresh = [this] {
        UpdateButtons();
        update();
    };
    auto mark = [&](skin::CVXListView* l) {
        SavesPage().SetMarkedRow(l->GetFirstSelectedItem());
        refresh();
    };

    if (tab == kTabImages || tab == kTabMusic) {
        skin::CVXListView* pc = tab == kTabImages ? m_vxlvNewImagesPC : m_vxlvNewMusicPC;
        skin::CVXListView* card = tab == kTabImages ? m_vxlvNewImagesCard : m_vxlvNewMusicCard;
        if (TakeClick(pc))
            mark(pc);
        else if (TakeClick(card))
            OnCardListClick(card);
    }
    if (tab == kTabDvd) {
        if (TakeClick(m_vxlvDVDRip))
            refresh();
        if (TakeClick(m_vxlvBatch))
            refresh();
        if (TakeClick(m_vxlvNewVideosCard))
            mark(m_vxlvNewVideosCard);
    }
    if (tab == kTabCd) {
        if (TakeClick(m_vxlvCDRip))
            refresh();
        if (TakeClick(m_vxlvBatch))
            refresh();
    }
    if (tab == kTabVideo) {
        if (TakeClick(m_vxlvNewVideos))
            mark(m_vxlvNewVideos);
        else if (TakeClick(m_vxlvNewVideosCard))
            mark(m_vxlvNewVideosCard);
        else if (TakeClick(m_vxlvBatch))
            refresh();
    }
    // A category of the podcast directory opens.
    if (Podcasts().OnPodcastListClick())
        return;
    // The online browser: a letter, a game or a save.
    if (tab == kTabHidden || tab == kTabOnline)
        SavesPage().OnOnlineListClick();
    // A saves row clicked again is unmarked.
    for (skin::CVXListView* saves : {m_vxlvPCSaves, m_vxlvCardSaves}) {
        if (TakeClick(saves)) {
            const int row = saves->GetClickedItem();
            SavesPage().SetMarkedRow(row == SavesPage().MarkedRow() ? -1 : row);
            refresh();
            break;
        }
    }
}

void CMainDlg::OnCardListClick(skin::CVXListView* list)
{
    const int row = list->GetLastToggledItem();
    SavesPage().SetMarkedRow(row);
    if (row == m_pMedia->ClickedGroupRow()) {
        // The same row a second time: it is let go.
        list->SetItemSelected(row, false);
        SavesPage().SetMarkedRow(list->GetFirstSelectedItem());
        list->ResetLastToggledItem();
        m_pMedia->SetClickedGroupRow(-1);
    } else {
        m_pMedia->SetClickedGroupRow(row);
    }
    UpdateButtons();
    update();
}

int CMainDlg::OnXButtonDown()
{
    const int tab = m_iCurrentTab;
    if (tab != kTabPodcasts && (SavesPage().IsFetchBusy() || m_BusyJobSlot.IsTaken()))
        return 0;
    if (!SavesPage().WaitForOnlineFetch())
        return 0;
    if (tab == kTabMusic || tab == kTabImages)
        OnUpLevel();
    if (tab == kTabPodcasts)
        Podcasts().OnPodcastBack();
    if (tab == kTabOnline)
        return SavesPage().OnlineBack();
    return 0;
}

void CMainDlg::OnUpLevel()
{
    const int tab = m_iCurrentTab;
    if (tab != kTabMusic && tab != kTabImages)
        return;
    if (m_pMedia->CurrentGroup().empty())
        return;
    m_pMedia->OnUpLevel();
    RefreshCardView();
    UpdateButtons();
    update();
}

void CMainDlg::OnMenuUpLevel() { OnUpLevel(); }

// ---- screen aspect and view modes ---------------------------------------------------------------------

void CMainDlg::OnAspectWide()
{
    if (m_BusyJobSlot.IsTaken())
        return;
    const int flags = g_Settings.Get(settings::kVideoFlags);
    g_Settings.Set(settings::kVideoFlags, (flags & ~0x20) | 0x10);
    UpdateOptionButtons();
    UpdateAspectArea();
}

void CMainDlg::OnAspectNormal()
{
    const int flags = g_Settings.Get(settings::kVideoFlags);
    if ((flags & 0x30) == 0 || m_BusyJobSlot.IsTaken())
        return;
    g_Settings.Set(settings::kVideoFlags, flags & ~0x30);
    UpdateOptionButtons();
    UpdateAspectArea();
}

void CMainDlg::UpdateAspectArea()
{
    // The aspect buttons and their captions: IDC_ASPECT_WIDE widened 100 right, 17 up and 20 down.
    QRect r = m_btn1045->geometry();
    r.adjust(0, -17, 100, 20);
    update(r);
}

namespace {

// The list of each tab and side whose rows switch between full and compact, with its display bit.
struct ViewModeList {
    int tab;
    int side;  // 1 the PC list, 2 the card list
    int bit;
    skin::CVXListView* CMainDlg::*list;
    void (CMainDlg::*layout)(int);
};
constexpr ViewModeList kViewModeLists[] = {
    {kTabVideo, 1, 0x02, &CMainDlg::m_vxlvNewVideos, &CMainDlg::SetVideoListLayout},
    {kTabMusic, 1, 0x08, &CMainDlg::m_vxlvNewMusicPC, &CMainDlg::SetMusicListLayout},
    {kTabImages, 1, 0x40, &CMainDlg::m_vxlvNewImagesPC, &CMainDlg::SetImageListLayout},
    {kTabVideo, 2, 0x04, &CMainDlg::m_vxlvNewVideosCard, &CMainDlg::SetVideoListLayout},
    {kTabMusic, 2, 0x10, &CMainDlg::m_vxlvNewMusicCard, &CMainDlg::SetMusicListLayout},
    {kTabImages, 2, 0x20, &CMainDlg::m_vxlvNewImagesCard, &CMainDlg::SetImageListLayout},
};

}  // namespace

bool CMainDlg::ToggleListViewMode(int side)
{
    for (const ViewModeList& v : kViewModeLists) {
        if (v.tab != m_iCurrentTab || v.side != side || !(this->*v.list))
            continue;
        g_Settings.Set(settings::kListDisplayBits, g_Settings.Get(settings::kListDisplayBits) ^ v.bit);
        (this->*v.list)->DeleteAllItems();
        (this->*v.layout)(side);
        return true;
    }
    return false;
}

void CMainDlg::OnPcListViewMode()
{
    {
        const auto lists = m_pMedia->LockLists();
        if (ToggleListViewMode(1)) {
            SelectTabFileList(1);
            RefreshCurrentTab();
        }
    }
    update();
}

void CMainDlg::OnCardListViewMode()
{
    {
        const auto lists = m_pMedia->LockLists();
        if (ToggleListViewMode(2) && (m_iLastCardState == 2 || m_iLastCardState == 4)) {
            SavesPage().MarkCardSavesStale();
            RefreshCardView();
        }
    }
    update();
}

// ---- deleting PC saves ----------------------------------------------------------------------------------

void CMainDlg::OnDeletePcSaves()
{
    if (m_iCurrentTab == kTabCd) {
        CdPage().OnRipToPc();
        return;
    }
    skin::CVXListView* list = m_vxlvPCSaves;
    const auto rows = skin::SelectedRowTexts(list, 9);
    const std::string savesFolder = Canonical(g_Settings.Get(settings::kPCSavesFolder));
    int handled = 0;
    for (const auto& [row, path] : rows) {
        list->SetItemSelected(row, false);
        if (path.empty())
            continue;
        std::string tail = path.size() >= 3 ? path.substr(path.size() - 3) : path;
        for (char& c : tail)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (tail != "wii") {
            // A folder save: the folder of its picture, and only inside the PC saves folder.
            const size_t slash = path.rfind('/');
            const std::string folder = Canonical(slash == std::string::npos ? std::string() : path.substr(0, slash));
            if (folder.empty() || savesFolder.empty() || !media::IsInsideFolder(folder, savesFolder))
                continue;
            DeleteFilesByMask(folder, "*.*");
            std::error_code ec;
            fs::remove(folder, ec);  // stays while it still holds sub-folders
        } else if (::unlink(path.c_str()) != 0) {
            platform::ShowMessageBox(res::LoadString(183) + "\n\n" + path);
        }
        ++handled;
    }
    if (handled)
        SavesPage().RequestPcSavesListing();
    UpdateButtons();
    update();
}

int CMainDlg::DeleteFilesByMask(const std::string& folder, const std::string& mask)
{
    // Only a folder strictly inside the PC saves folder, or the program's data folder itself.
    const std::string target = Canonical(folder);
    if (target.empty())
        return 0;
    const std::string saves = Canonical(g_Settings.Get(settings::kPCSavesFolder));
    const bool inSaves = !saves.empty() && media::IsInsideFolder(target, saves);
    const bool isData = !g_szDataFolder.empty() && target == Canonical(g_szDataFolder);
    if (!inSaves && !isData)
        return 0;
    DIR* dir = OpenFolderStream(target, true);
    if (!dir)
        return 0;
    const int dirFd = ::dirfd(dir);
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != ".." && MatchFolderMask(name, mask))
            names.emplace_back(name);
    }
    int deleted = 0;
    for (const std::string& name : names) {
        // Sub-folders are not entered; a link goes as a link, its target stays.
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
            continue;
        if (::unlinkat(dirFd, name.c_str(), 0) == 0)
            ++deleted;
    }
    ::closedir(dir);
    return deleted;
}
