#pragma once
// The saves tabs (online saves, card saves, PC saves): the online browser's levels and requests, the marked
// row, the refresh requests of the saves lists, the rated-save ids, save downloads and uploads, and their
// commands. Owned by CMainDlg; reaches the window only through IPageHost.
//
// Threads: commands run on the GUI thread; the page worker runs PagePass; the transfer job runs
// RunSavesWork; ListPcSavesJob is the body of JOB_LIST_PC_SAVES.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "saves/OnlineSavesBrowser.h"
#include "saves/RatedSaveIds.h"

class IPageHost;
class CThread;
class SaveDownload;
struct FIBITMAP;
namespace platform {
class Event;
}
namespace skin {
class CVXListView;
}
namespace saves {
enum class BackupCheck;
}

class CSavesPage : private saves::IOnlineSavesHost {
public:
    explicit CSavesPage(IPageHost& host);
    ~CSavesPage() override;
    CSavesPage(const CSavesPage&) = delete;
    CSavesPage& operator=(const CSavesPage&) = delete;

    // Start-up: the online list's rating pictures and vote texts, the first section.
    void Setup();

    // ---- commands (GUI thread)
    void OnSection1();
    void OnSection2();
    void OnSection3();
    void OnUploadSaves();
    // Tab 4 shown, its page requested, the page worker running.
    void ShowOnlineSavesPage();
    // The action, remove and select-all buttons of the saves tabs.
    void OnSavesAction();
    void OnSavesRemove();
    void OnSavesSelectAll();
    // A press on the online list: a letter, a game or a save (the list's clicked flag is taken).
    void OnOnlineListClick();
    // A double click on a letter row (`letter` 0: none): its games.
    void OnLetterChosen(char letter);
    // One level back on the online list. Returns 0.
    int OnlineBack();
    void DeleteCardSaves();
    // REFRESH on the online tab: the saves level again, else the level restarts.
    void RefreshOnline();
    // The online tab shown again: a server settings page that could not be read is asked for once more.
    void OnOnlineTabShown();
    // Waits (bounded, events processed) for the online fetch to end; false when it did not.
    bool WaitForOnlineFetch();

    // ---- state the window reads (any thread)
    int BrowseLevel() const { return m_browser.Level(); }
    int OnlineSection() const { return m_browser.Section(); }
    bool IsFetchBusy() const { return m_browser.IsFetchBusy(); }
    // The row the saves and media lists' buttons act on, -1 none.
    int MarkedRow() const { return m_iMarkedRow; }
    void SetMarkedRow(int row) { m_iMarkedRow = row; }
    // The card saves list is listed again when its tab shows (a card change, a download, a delete).
    void MarkCardSavesStale() { m_bRefreshSaves = true; }
    bool CardSavesStale() const { return m_bRefreshSaves; }
    void CardSavesListed() { m_bRefreshSaves = false; }
    // The PC saves are listed again on the page worker's next pass.
    void RequestPcSavesListing() { m_iPcSavesRefresh = 0; }

    // ---- the rated-save ids' file
    // A data-folder file that is there but cannot be read is kept aside before it could be written over, or where
    // it cannot be moved, never written. The file-list jobs' threads.
    void LoadRatedSaves(const std::string& first, const std::string& second);
    void SaveRatedSaves(const std::string& folder);

    // ---- jobs
    // The page worker: its run starts (the letters level); around each pass of any tab, the restart asked
    // before it is noted and, after it, applied together with a level asked meanwhile; one pass of tabs 4-6
    // (true: the job is to end).
    void OnWorkerStart();
    void OnPassStarting();
    void OnPassEnded();
    bool PagePass(int tab, const platform::Event& stop);
    // Body of JOB_LIST_PC_SAVES.
    int ListPcSavesJob(CThread& job);
    // The transfer job's saves work (its thread).
    void RunSavesWork(int tab, int argument, const platform::Event& stop);
    void CancelSaveDownload();
    // The progress messages of save downloads and uploads; false for other messages.
    bool OnSavesMessage(int message, intptr_t wParam, intptr_t lParam);

private:
    struct WorkerState;
    void SectionButton(int section);
    void RateMarkedSave();
    void BackupCardSaves();
    void SayBackupRefused(saves::BackupCheck why, const std::string& folder, const std::string& bad);
    void EditPcSaves();
    void SayNoServer();
    // What the details editor shows of a save.
    struct IconFree {
        void operator()(FIBITMAP* b) const;
    };
    struct SaveDetails {
        std::string game, description, extra, saveId, date, author;
        std::unique_ptr<FIBITMAP, IconFree> icon;
    };
    // Any thread. The editor's texts for `row` of `list` (a PC save's from the save at `path`); false when
    // the row is gone.
    bool ReadSaveDetails(skin::CVXListView* list, int row, const std::string& path, SaveDetails& d);
    // Any thread. Opens the details editor (GUI thread); true on OK with the edited texts in `d`.
    bool AskSaveDetails(SaveDetails& d);
    // Any thread. Opens the details editor (without `showDialog`: as if OK) for `row` of the PC saves list and
    // applies the texts. 0 applied, 1 cancelled, < 0 failed; `outPath` the save's final path.
    int EditSaveDetails(skin::CVXListView* list, int row, const std::string& path, bool showDialog,
                        const std::string* author, std::string* outPath);
    // saves::IOnlineSavesHost: the online list (its layouts on the page worker: rows under the list's lock,
    // buttons posted) and the server.
    void SetEmptyTextId(int stringId) override;
    void Repaint() override;
    int CurrentTab() const override;
    net::CXMLRequest& XmlRequest() override;
    net::CServerSettings& ServerSettings() override;
    void ShowNewVersionNotice() override;
    void SetupLettersList() override;
    void SetupGamesList(int section) override;
    void SetupSavesList(int section, const std::string& gameName) override;
    std::recursive_mutex& RowsLock() override;
    bool AddRow(const saves::OnlineRow& row) override;
    int RowCount() override;
    std::optional<std::string> IconlessRowKey(int row, int keyColumn) override;
    void SetRowIcon(int row, int keyColumn, const std::string& key, FIBITMAP* icon) override;
    void SetEmptyText(const std::string& text) override;
    void SortSaveRows() override;
    void UnlockList() override;
    void ListFilled() override;
    void UpdateButtons() override;

    void SetupPCSavesList();
    struct ListedPcSave;
    void ShowListedPcSaves(std::vector<ListedPcSave>& rows, bool stopped);
    bool CardSavesPass(WorkerState& st, const platform::Event& stop);
    // The titles and sizes the card saves rows still lack, read for a moment; true when a row got them.
    bool FillCardSaveRows(WorkerState& st, const platform::Event& stop);
    bool PcSavesPass(WorkerState& st, const platform::Event& stop);
    // The transfer job's parts.
    int DownloadOnlineSave(int row, const platform::Event* stop);
    int DownloadSave(const platform::Event* stop);
    int StoreDownloadedSave(std::uint8_t* data, std::size_t size, const platform::Event* stop = nullptr);
    int UploadSavesJob(const platform::Event& stop);
    struct UploadRow;
    struct Upload;
    std::vector<UploadRow> SelectedUploadRows();
    // 0: the save is ready to send (its container, texts and address in `up`); else the job's result.
    int PrepareUpload(const UploadRow& r, Upload& up, const platform::Event& stop);
    std::string UploadAddress(const platform::Event& stop);
    // The save carries another author: asked, then the account's name is written into it; false: cancelled.
    bool ClaimForUser(const UploadRow& r, Upload& up);
    // True when the service took it.
    bool SendUpload(const UploadRow& r, const Upload& up, const platform::Event& stop);
    void DeleteOwnUploads(const platform::Event& stop);
    void InstallPcSaves(const platform::Event& stop);
    int IsOnlineSaveOnCard();

    IPageHost& m_host;
    saves::COnlineSavesBrowser m_browser;
    std::unique_ptr<WorkerState> m_pWorker;  // the page worker's, from OnWorkerStart on
    mutable std::mutex m_SaveToShowLock;
    std::string m_strSaveToShow;
    saves::CRatedSaveIds m_RatedSaves;
    // The data folder's "rated.fll" could not be read and is still there: it is not written over.
    std::atomic<bool> m_bUnreadRatedInPlace{false};
    std::mutex m_SaveDownloadLock;
    std::shared_ptr<SaveDownload> m_pSaveDownload;
    std::atomic<int> m_iSaveDownloadSize{0};
    std::atomic<int> m_iUploadSize{0};
    std::atomic<bool> m_bRatingBusy{false};
    std::atomic<int> m_iMarkedRow{-1};
    std::atomic<int> m_iPcSavesRefresh{-1};
    std::atomic<bool> m_bRefreshSaves{true};
};
