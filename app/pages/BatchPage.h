#pragma once
// The batch of the video tab: videos added with their own settings, the batch list view and the job that
// converts them one after the other (JOB_BATCH_CONVERT). Owned by CMainDlg; GUI thread except
// BatchConvertJob (the job's thread) and IsBatchRunning (any thread).
#include <QObject>

#include <atomic>
#include <string>

#include "convert/BatchJob.h"

class IPageHost;
class CThread;

class CBatchPage {
public:
    explicit CBatchPage(IPageHost& host);
    ~CBatchPage();
    CBatchPage(const CBatchPage&) = delete;
    CBatchPage& operator=(const CBatchPage&) = delete;

    // Start-up (once): the batch list and its drops, and the list mode stored at the last close.
    void Setup();

    // ---- commands
    // The list-mode buttons: the batch list or the plain PC list (not while a main job runs).
    void OnBatchMode();
    void OnNormalListMode();
    // IDC_FOLDER_OR_EXECUTE: runs the batch in batch mode, else a new card folder group.
    void OnFolderOrExecute();
    // Whether batch mode was the last list mode chosen (the video tab opens it again).
    bool IsBatchChosen() const { return m_bBatchChosen; }
    // Whether batch mode exists; the stored list mode is applied and written only then.
    bool HasBatchMode() const;

    // ---- the batch
    // Adds one video: `moreToCome` leaves the list to be filled (and the video list saved) by the caller;
    // `label` is read only for its length; `askName` asks for a PC output.
    void AddToBatch(const std::string& path, bool moreToCome, const std::string& label, bool askName);
    // 1000/1001 in batch mode: the selected PC videos into the batch.
    void AddSelectedToBatch(bool askName);
    // DELETE in batch mode: the selected batch rows leave the batch (not while a job runs).
    void RemoveSelectedBatchRows();
    void FillBatchList();
    void StartBatchConvert();
    int BatchConvertJob(CThread& job);
    bool IsBatchRunning() const { return m_bBatchRunning.load(); }

private:
    // After an addition: the PC videos are all listed, and the video list file is written.
    void SaveVideoList();

    IPageHost& m_host;
    // The context of the page's queued calls: they end with the page.
    QObject m_context;
    convert::BatchList m_BatchList;
    std::atomic<bool> m_bBatchRunning{false};
    bool m_bBatchChosen = false;
};
