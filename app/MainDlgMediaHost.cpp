// The window as the media library's host: the list calls go to the media pages, the rest is the window's.
#include "app/MainDlg.h"
#include "app/pages/CdPage.h"
#include "app/pages/DvdPage.h"
#include "app/MainDlgServices.h"
#include "app/pages/MediaPages.h"
#include "core/Settings.h"

using namespace mainwin;

// The pointer is used without a check, so the media pages must exist before any of the forwarding
// calls below is made.
CMediaPages& CMainDlg::MediaPages() { return *m_pMediaPages; }

int CMainDlg::ListDisplayBits() const { return g_Settings.Get(settings::kListDisplayBits); }
int CMainDlg::PodcastPage() const { return g_Settings.Get(settings::kPodcastPage); }

// The window passes on a plain pointer from the pages and keeps no copy, so there is no second
// view table to hold in step.
media::IFileListView* CMainDlg::PcView() { return MediaPages().PcView(); }
media::IFileListView* CMainDlg::CardView() { return MediaPages().CardView(); }
media::IFileListView* CMainDlg::PodcastCardView() { return MediaPages().PodcastCardView(); }
void CMainDlg::SetCardEmptyTexts(const std::string& text) { MediaPages().SetCardEmptyTexts(text); }
void CMainDlg::FillFileListView(int side) { MediaPages().FillFileListView(side); }
// Listing is split in two: this call returns prepared rows that the caller owns, and ShowCardRows
// later takes them by reference. The tab is passed to both calls, so the rows stay tied to the
// page they were made for even if the current tab changes in between.
std::unique_ptr<media::PreparedRows> CMainDlg::PrepareCardRows(int tab, CFileList* list, const platform::Event* stop)
{
    return MediaPages().PrepareCardRows(tab, list, stop);
}
void CMainDlg::ShowCardRows(int tab, media::PreparedRows& rows) { MediaPages().ShowCardRows(tab, rows); }
std::unique_ptr<media::PreparedRows> CMainDlg::PreparePcRows(int tab, CFileList* list)
{
    return MediaPages().PreparePcRows(tab, list);
}
// firstNew goes through unchanged with the rows; the PC side has the same two steps, but its
// preparation takes no stop event.
void CMainDlg::ShowPcRows(int tab, media::PreparedRows& rows, const std::string& firstNew)
{
    MediaPages().ShowPcRows(tab, rows, firstNew);
}
void CMainDlg::EnterCardFolderGroup() { MediaPages().EnterCardFolderGroup(); }
void CMainDlg::OnMenuUpLevel() { MediaPages().OnUpLevel(); }
void CMainDlg::OnDroppedFilesJobStarted() { MediaPages().OnDroppedFilesJobStarted(); }
void CMainDlg::OnDroppedFilesJobFinished() { MediaPages().OnDroppedFilesJobFinished(); }

// Only the GUI thread may call update() on a widget. Another thread leaves a kRedrawWindow request
// in m_redraws instead.
void CMainDlg::Repaint()
{
    if (OnGuiThread())
        update();
    else
        m_redraws.Ask(kRedrawWindow);
}

void CMainDlg::CopyDroppedFileToCard(int tab, const std::string& path, const platform::Event& stop)
{
    // The transfer's per-file routines (app/MainDlgTransfer.cpp).
    if (m_pServices)
        m_pServices->CopyDroppedFile(tab, path, stop);
}

// CD and DVD choose a drive or folder. Any other tab is passed to the media pages without a check
// here, including tabs that have no files to add.
void CMainDlg::OnBrowseButton()
{
    const int tab = m_iCurrentTab;
    if (tab == kTabCd)
        CdPage().ChooseCdDrive();
    else if (tab == kTabDvd)
        DvdPage().ChooseDvdFolder();
    else
        MediaPages().OnBrowseButton();
}
