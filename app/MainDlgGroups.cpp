// Folder groups on the card and the card lists' menu. The group work (prompts, names, the card's folders)
// is the media library's; this file routes the commands and shows the menu.
#include <QAction>
#include <QMenu>

#include "app/MainDlg.h"
#include "media/MediaLibrary.h"
#include "app/MainDlgIds.h"

using namespace mainwin;

void CMainDlg::OnNewFolderGroup() { m_pMedia->OnNewFolderGroup(); }

void CMainDlg::OnRenameCardItem() { m_pMedia->OnRenameCardItem(); }

void CMainDlg::OnDeleteCardItem() { OnDeleteFromCard(); }

void CMainDlg::OnOpenCardGroup() { EnterCardFolderGroup(); }

void CMainDlg::OnCardListRightClick(skin::CVXListView* list, QPoint globalPos)
{
    const int tab = m_iCurrentTab;
    const skin::CVXListView* card =
        tab == kTabMusic ? List(IDC_LIST_MUSIC_CARD) : (tab == kTabImages ? List(IDC_LIST_IMAGES_CARD) : nullptr);
    if (!card || list != card)
        return;
    list->ClearClickedFlag();
    const int menuId = m_pMedia->ChooseCardMenu();
    if (menuId == 0)
        return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("cardMenu%1").arg(menuId));
    for (const auto& item : media::CMediaLibrary::CardMenuItems(menuId)) {
        if (!item.text) {
            menu.addSeparator();
            continue;
        }
        QAction* a = menu.addAction(QString::fromUtf8(item.text));
        a->setData(item.command);
    }
    UpdateButtons();
    const QAction* chosen = menu.exec(globalPos);
    if (chosen && !m_bClosing)
        m_pMedia->OnCardMenuCommand(chosen->data().toInt());
}
