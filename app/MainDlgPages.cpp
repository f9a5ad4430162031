// The window's page objects and the calls it hands on to them.
#include "app/MainDlg.h"

#include "app/pages/BatchPage.h"
#include "app/pages/CdPage.h"
#include "app/pages/DvdPage.h"
#include "app/pages/PodcastsPage.h"
#include "app/pages/SavesPage.h"
#include "app/pages/VideoPanel.h"
#include "net/ServerSettings.h"
#include "net/XMLRequest.h"

// Hands out the window's page objects by reference and forwards a few window calls to them. The
// accessors dereference their pointers unchecked, so a page must exist before its accessor is
// first called.
CBatchPage& CMainDlg::BatchPage() { return *m_pBatchPage; }

void CMainDlg::StartBatchConvert() { BatchPage().StartBatchConvert(); }

CCdPage& CMainDlg::CdPage() { return *m_pCd; }

CDvdPage& CMainDlg::DvdPage() { return *m_pDvd; }

CPodcastsPage& CMainDlg::Podcasts() { return *m_pPodcasts; }

void CMainDlg::FillPodcastList() { Podcasts().FillPodcastList(); }

// Also called on the page worker's thread, around every pass, so the page has to outlive that job.
CSavesPage& CMainDlg::SavesPage() { return *m_pSavesPage; }

void CMainDlg::LoadRatedSaves(const std::string& first, const std::string& second)
{
    SavesPage().LoadRatedSaves(first, second);
}

void CMainDlg::SaveRatedSaves(const std::string& folder) { SavesPage().SaveRatedSaves(folder); }

std::string CMainDlg::ServerKey(const char* key) const
{
    // Starts empty and is returned whatever GetValue reports; callers get only the text.
    std::string v;
    m_XMLRequest.GetValue(key, v);
    return v;
}

// Judged by the settings page URL alone: a non-empty one counts, whether or not the server
// answers.
bool CMainDlg::HasServer() const { return !m_pServerSettings->SettingsPageUrl().empty(); }

CVideoPanel& CMainDlg::VideoPanel() { return *m_pVideoPanel; }
bool CMainDlg::OpenUrl(const std::string& url) { return OpenHttpUrl(url); }

bool CMainDlg::OpenFile(const std::string& path) { return OpenLocalFile(path); }
