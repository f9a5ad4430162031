#pragma once
// The update dialog: asks the server for the newest version, downloads the update package into memory
// with a progress bar, checks it and writes the upgrade program into the program folder
// (saves/UpgradePackage.h). The download runs as JOB_UPDATE_DOWNLOAD; the job never touches the widgets:
// texts, faces and its end reach the dialog as queued calls.
#include <QDialog>
#include <QLabel>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/Thread.h"
#include "skin/DialogUnits.h"
#include "skin/SkinButton.h"
#include "skin/Types.h"

namespace net {
class CXMLRequest;
class CRemoteImageCache;
}  // namespace net

// What the dialog works with, given by the main dialog.
struct UpdateCheckSetup {
    std::string settingsPageUrl;  // the server settings page
    std::string programFolder;    // where "upgrade" is written
    std::string publicKey;        // the package key setting, 64 hex digits
};

class CUpdateCheckDlg : public QDialog, public skin::CommandTarget {
    Q_OBJECT
public:
    CUpdateCheckDlg(QWidget* parent, int unused, net::CXMLRequest* request, UpdateCheckSetup setup);
    ~CUpdateCheckDlg() override;

    // Start-up: registers the job body.
    static void RegisterJobs();

    int DoModal();
    // 3 before an answer; 1 no newer version; 0 the upgrade program is written and ready.
    int DownloadState() const { return m_iDownloadState.load(); }
    int LatestVersion() const { return m_iLatestVersion.load(); }
    bool IsJobRunning() const { return m_pJob.IsTaken(); }

    QLabel* TextLabel() const { return m_text; }
    skin::CSkinButton* CancelButton() const { return m_cancel; }
    double Percent() const { return m_fPercent; }

    void OnCommand(int ctrlId) override;
    void reject() override;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;

private:
    // Job thread.
    int DownloadJob(CThread& job);
    bool DownloadPackage(const platform::Event& stop);
    void QueueText(const std::string& text);
    void QueueOkFaces();
    void QueueFinished(bool close);
    // GUI thread.
    void OnJobFinished(bool close);
    void DrawProgress(skin::Canvas& dc);

    QWidget* m_pParent;
    net::CXMLRequest* m_pRequest;
    UpdateCheckSetup m_setup;
    std::unique_ptr<net::CRemoteImageCache> m_pDownload;  // the job's while it runs
    JobSlot m_pJob;
    std::atomic<int> m_iLatestVersion{0};
    std::atomic<std::uint64_t> m_nPackageSize{0};
    std::atomic<int> m_iDownloadState{3};
    std::atomic<bool> m_bCancelled{false};
    QRect m_rcProgress;
    double m_fPercent = 0;
    std::uint64_t m_nBytesDone = 0;
    QImage m_background;
    QLabel* m_text = nullptr;
    skin::CSkinButton* m_cancel = nullptr;
};
