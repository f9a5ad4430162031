#pragma once
// The services the main window's commands call: the media library with the PC lists and the card listing,
// the converter, and the transfer job. Their view of the window (IMediaHost, ITransferHost) is implemented
// here over the dialog's widgets. Owned by CMainDlg; GUI thread unless a method says otherwise.
#include <atomic>
#include <string>

#include "convert/ConverterProcess.h"
#include "convert/VideoConverter.h"
#include "media/MediaHost.h"
#include "media/MediaLibrary.h"
#include "media/Transfer.h"
#include "media/TransferHost.h"

class CMainDlg;
namespace skin {
class CVXListView;
}

// A list view of the dialog as the media library uses it.
class CListViewAdapter : public media::IFileListView {
public:
    skin::CVXListView* list = nullptr;
    int AddRow(const media::FileListRow& row) override;
    int GetRowCount() const override;
    void SortItems(int column, int fromRow) override;
    void RecalcItemHeights() override;
    void RestoreScrollPos() override;
    void SetEmptyText(const std::string& text) override;
    std::string GetText(int row, int column) const override;
    void SetText(int row, int column, const std::string& text) override;
    int GetFirstSelectedItem() const override;
    int GetClickedItem() const override;
};

class CMainDlgServices : public media::IMediaHost, public media::ITransferHost {
public:
    explicit CMainDlgServices(CMainDlg& dlg);
    ~CMainDlgServices() override;

    CMainDlg& m_dlg;
    convert::ConverterRunner m_runner;
    convert::VideoConverter m_converter;
    media::CMediaLibrary m_library;
    media::CTransfer m_transfer;

    // The tab's PC and card list views (null for tabs without one).
    skin::CVXListView* PcList(int tab) const;
    skin::CVXListView* CardList(int tab) const;

    // IMediaHost
    int CurrentTab() const override;
    int ListMode() const override;
    bool IsClosing() const override;
    JobSlot& BusySlot() override;
    media::IFileListView* PcView() override;
    media::IFileListView* CardView() override;
    media::IFileListView* PodcastCardView() override;
    void SetCardEmptyTexts(const std::string& text) override;
    void FillFileListView(int side) override;
    void UpdateButtons() override;
    void Repaint() override;
    void SelectTabFileList() override;
    void FillPodcastList() override;
    void StartBatchConvert() override;
    void EnterCardFolderGroup() override;
    void OnDeleteFromCard() override;
    void OnMenuUpLevel() override;
    void OnDroppedFilesJobStarted() override;
    void OnDroppedFilesJobFinished() override;
    void CopyDroppedFileToCard(int tab, const std::string& path, const platform::Event& stop) override;
    void LoadRatedSaves(const std::string& dataFolder, const std::string& programFolder) override;
    void SaveRatedSaves(const std::string& dataFolder) override;

    // ITransferHost
    std::atomic<float>& Progress() override;
    void SetStatusText(const std::string& text) override;
    void SetProgressMode(int mode) override;
    void RepaintStatus() override;
    void ProgressChanged() override;
    void PostJobFinished(const CThread& job) override;
    void DeselectPcRow(int tab, int row, const std::string& source) override;
    void RefreshCardView() override;
    void SelectCardGroupRow(int tab, const std::string& name) override;
    void FillPcListView() override;
    int BrowseSaveFile(std::string& path, const std::string& filter) override;
    int BrowseFolder(std::string& folder) override;
    void RunSavesWork(int tab, int argument, const platform::Event& stop) override;

    // A WM_PROGRESS_CHANGED is queued; later ones merge into it until it is handled.
    std::atomic<bool> m_bProgressQueued{false};

private:
    CListViewAdapter m_pcAdapter, m_cardAdapter, m_podcastAdapter;
};
