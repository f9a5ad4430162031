#pragma once
// The transfer services of the main window: the converter and the transfer job, with the job's view of the
// window (ITransferHost) over the dialog's widgets. Owned by CMainDlg; the media library is the dialog's.
// GUI thread unless a method says otherwise.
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

class CMainDlgServices : public media::ITransferHost {
public:
    explicit CMainDlgServices(CMainDlg& dlg);
    ~CMainDlgServices() override;

    // The converter processes, the converter, the dialog's media library and the transfer job.
    convert::ConverterRunner& Runner() { return m_runner; }
    convert::VideoConverter& Converter() { return m_converter; }
    media::CMediaLibrary& Library() { return m_library; }
    media::CTransfer& Transfer() { return m_transfer; }

    // The tab's PC and card list views (null for tabs without one).
    skin::CVXListView* PcList(int tab) const;
    skin::CVXListView* CardList(int tab) const;

    // Converted videos copied into the card's root, overwriting; a card that went away fails the copy and
    // nothing is written elsewhere (a job's thread).
    media::CardCopyResult CopyVideosToCardRoot(const std::vector<std::string>& files, const platform::Event& stop);

    // One file dropped on a card list (the dropped-files job's thread).
    void CopyDroppedFile(int tab, const std::string& path, const platform::Event& stop);

    // ITransferHost
    bool IsClosing() const override;
    JobSlot& BusySlot() override;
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
    void RememberOutputPath(const std::string& path) override;
    void RunSavesWork(int tab, int argument, const platform::Event& stop) override;
    std::shared_ptr<const platform::MessageBoxStyle> BoxStyle(unsigned type,
                                                              const std::vector<std::string>& captions) override;

    // The queued WM_PROGRESS_CHANGED is being handled: the next change queues a new one.
    void ProgressHandled() { m_bProgressQueued = false; }

private:
    CMainDlg& m_dlg;
    convert::ConverterRunner m_runner;
    convert::VideoConverter m_converter;
    media::CMediaLibrary& m_library;
    media::CTransfer m_transfer;
    // A WM_PROGRESS_CHANGED is queued; later ones merge into it until it is handled.
    std::atomic<bool> m_bProgressQueued{false};
};
