// Presses on the window and its lists: what a click on a list means, the mouse's side buttons, one folder
// group up, the screen-aspect buttons, deleting PC saves and deleting files by mask.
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
#include "app/pages/MediaPages.h"
#include "app/pages/CdPage.h"
#include "app/pages/PodcastsPage.h"
#include "app/pages/SavesPage.h"
#include "core/FileHelpers.h"
#include "core/Settings.h"
#include "media/MediaLibrary.h"
#include "media/TransferFiles.h"
#include "platform/MessageBox.h"
#include "platform/ProcessGlobals.h"
#include "res/strings/StringTable.h"
#include "skin/ListRows.h"
#include "skin/SkinButton.h"
#include "app/MainDlgIds.h"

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
        MediaPages().OnCardListRightClick(list, mapToGlobal(dialogPos));
}

void CMainDlg::OnListXButton(skin::CVXListView*, Qt::MouseButton button, unsigned, QPoint)
{
    if (button == Qt::BackButton || button == Qt::ForwardButton)
        OnXButtonDown();
}

void CMainDlg::OnLButtonDown(unsigned flags, QPoint point)
{
    RouteLeftPress(flags);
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

void CMainDlg::RouteLeftPress(unsigned mkFlags)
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
        skin::CVXListView* pc = tab == kTabImages ? List(IDC_LIST_IMAGES_PC) : List(IDC_LIST_MUSIC_PC);
        skin::CVXListView* card = tab == kTabImages ? List(IDC_LIST_IMAGES_CARD) : List(IDC_LIST_MUSIC_CARD);
        if (TakeClick(pc))
            mark(pc);
        else if (TakeClick(card))
            MediaPages().OnCardListClick(card, (mkFlags & skin::MK_CONTROL) != 0);
    }
    if (tab == kTabDvd) {
        if (TakeClick(List(IDC_LIST_DVD_RIP)))
            refresh();
        if (TakeClick(List(IDC_LIST_BATCH)))
            refresh();
        if (TakeClick(List(IDC_LIST_VIDEOS_CARD)))
            mark(List(IDC_LIST_VIDEOS_CARD));
    }
    if (tab == kTabCd) {
        if (TakeClick(List(IDC_LIST_CD_RIP)))
            refresh();
        if (TakeClick(List(IDC_LIST_BATCH)))
            refresh();
    }
    if (tab == kTabVideo) {
        if (TakeClick(List(IDC_LIST_VIDEOS_PC)))
            mark(List(IDC_LIST_VIDEOS_PC));
        else if (TakeClick(List(IDC_LIST_VIDEOS_CARD)))
            mark(List(IDC_LIST_VIDEOS_CARD));
        else if (TakeClick(List(IDC_LIST_BATCH)))
            refresh();
    }
    // A category of the podcast directory opens.
    if (Podcasts().OnPodcastListClick())
        return;
    // The online browser: a letter, a game or a save.
    if (tab == kTabHidden || tab == kTabOnline)
        SavesPage().OnOnlineListClick();
    // A saves row clicked again is unmarked.
    for (skin::CVXListView* saves : {List(IDC_LIST_PC_SAVES), List(IDC_LIST_CARD_SAVES)}) {
        if (TakeClick(saves)) {
            const int row = saves->GetClickedItem();
            SavesPage().SetMarkedRow(row == SavesPage().MarkedRow() ? -1 : row);
            refresh();
            break;
        }
    }
}

int CMainDlg::OnXButtonDown()
{
    const int tab = m_iCurrentTab;
    if (tab != kTabPodcasts && (SavesPage().IsFetchBusy() || m_BusyJobSlot.IsTaken()))
        return 0;
    if (!SavesPage().WaitForOnlineFetch())
        return 0;
    if (tab == kTabMusic || tab == kTabImages)
        MediaPages().OnUpLevel();
    if (tab == kTabPodcasts)
        Podcasts().OnPodcastBack();
    if (tab == kTabOnline)
        return SavesPage().OnlineBack();
    return 0;
}

// ---- screen aspect ---------------------------------------------------------------------------------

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
    QRect r = Button(IDC_ASPECT_WIDE)->geometry();
    r.adjust(0, -17, 100, 20);
    update(r);
}

// ---- deleting PC saves ----------------------------------------------------------------------------------

void CMainDlg::OnDeletePcSaves()
{
    if (m_iCurrentTab == kTabCd) {
        CdPage().OnRipToPc();
        return;
    }
    skin::CVXListView* list = List(IDC_LIST_PC_SAVES);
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
            platform::ShowMessageBox(res::LoadString(res::IDS_DELETE_FILE_FAILED) + "\n\n" + path);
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
