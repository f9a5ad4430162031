#pragma once
// The transfer job (JOB_TRANSFER): the selected music and pictures to the card, the selected videos
// converted (or copied unchanged) onto the card with their thumbnails and the ".thm" title trailer, or
// converted and kept on the PC. Its owner is the CTransfer object of the main window; the command that
// starts it passes a TransferRequest as the job's payload.
//
// Card thumbnail trailer: the card copy of a ".thm" is the PC thumbnail's bytes followed by the 8-bit text
// "Name:" + title (no length, no terminator, no line break), at most 200 bytes so that readers find it
// within the file's last 200 bytes.
//
// Threads: everything here runs on the job thread unless said otherwise.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/RemovableMemory.h"
#include "media/TransferHost.h"

class CThread;

namespace platform {
class Event;
}

namespace media {

class CMediaLibrary;

// What copying one list entry onto the card came to (CopyListItemToCard).
enum class ItemCopyResult : int {
    Copied = 0,
    StoppedOrSkipped = 1,
    NotStarted = -1,  // no entry, or not enough space on the card
    Failed = -2,
};
// The walk's step after one music or picture file (CopyMediaFileToCard).
enum class MediaFileStep : int {
    GoOn = 6,
    EndWalk = 2,
    Stopped = -1,
};
// The walk's step after one video (ConvertAndWriteVideo).
enum class VideoStep : int {
    Done = 0,
    EndWalk = 2,   // cancelled, or the card copy failed
    Stopped = -1,  // no entry, or the stop event was set
};
// What became of converted files the card could not take (OfferToKeepConvertedFiles).
enum class KeepResult : int {
    Moved = 1,        // every file went to the folder the user chose
    NotKept = 0,      // the caller deletes them
    MoveFailed = -1,  // the user asked to keep them but a move failed: the caller must leave them
};

// One request to put converted files on the card.
struct CopyFilesRequest {
    const std::vector<std::string>* files = nullptr;  // PC files in order; the first one's thumbnail serves all
    int kind = 2;                                     // 2, or 3 for the alternative card kind
    const platform::Event* stop = nullptr;
    std::string folder = "/";  // card-relative destination folder
    int overwrite = 0;         // 1 replace without asking
};

class CTransfer {
public:
    CTransfer(ITransferHost& host, CRemovableMemory& card, CMediaLibrary& library,
              convert::VideoConverter& converter);
    // Joins the running job.
    ~CTransfer();
    CTransfer(const CTransfer&) = delete;
    CTransfer& operator=(const CTransfer&) = delete;

    // Start-up, once: the body of JOB_TRANSFER for CTransfer owners.
    static void RegisterJobs();

    // GUI thread: starts JOB_TRANSFER with `argument` in the host's busy slot; false when it is taken or
    // closing has begun.
    bool Start(int argument, TransferRequest request, int priority);

    // State the window reads (any thread).
    // True while the walk over the selected rows runs.
    bool IsTransferRunning() const { return m_bTransferRunning.load() != 0; }
    // True once after the job copied music or pictures and relisted the card itself; the call clears it.
    bool TakeCardListCurrent() { return m_bCardListCurrent.exchange(0) != 0; }
    std::string ConvertedFile() const;  // the output being converted; "" when none
    std::string LastTarget() const;     // group of the last music or picture copy, or ""

    // The job's steps.
    int TransferJob(CThread& job);
    void TransferSelected(const TransferRequest& request, int type, const platform::Event& stop);
    MediaFileStep CopyMediaFileToCard(const TransferRequest& request, const TransferItem& item,
                                      const platform::Event& stop);
    VideoStep ConvertAndWriteVideo(const TransferRequest& request, const TransferItem& item,
                                   const platform::Event& stop, int type);
    // 1 skip this video, 0 convert to `output`. A place the user is asked for starts at the last one chosen.
    int ChooseConvertOutputName(const TransferItem& item, std::string& output);
    ItemCopyResult CopyListItemToCard(const TransferRequest& request, const TransferItem& item,
                                      const platform::Event& stop, const std::vector<std::string>* converted);
    // The first real failure (source unreadable, target refused, write failed, no buffer) among the files,
    // else the last file's result.
    CardCopyResult CopyFilesToCard(const CopyFilesRequest& request);
    KeepResult OfferToKeepConvertedFiles(int tab, const std::vector<std::string>* files);
    // True when `files` are converted files in the data folder, which the user may keep after a failed copy.
    bool HoldsConvertedFiles(const std::vector<std::string>* files) const;

    // The message for a file too large for the card's file system (CardCopyResult::TooLarge).
    static std::string TooLargeText(const std::string& name);
    // The trailer text for file `index` of `count` copied from `path`.
    static std::string ThumbnailTrailer(const std::string& path, int index, int count);
    // The card thumbnail's path for a written card file: its extension replaced by "thm", or ".thm" added.
    static std::string ThumbnailTarget(const std::string& written);
    // "<source without extension> Wii.avi"; empty when the name cannot be made (then a folder is asked).
    static std::string ConvertOutputFor(const std::string& source);

    // Tests: the data folder converted files live in (default: the converter's work folder).
    void SetDataFolder(std::string folder) { m_dataFolder = std::move(folder); }

private:
    void SetStatus(const std::string& text);
    // " (3/1000)" while a walk over several files is at its third; "" otherwise.
    std::string FileCount() const;
    // The card list shown anew without waiting for it: at once, or, when one was asked for less than
    // kRelistEvery ago or has not been shown yet, left to the walk's end (FinishRelist).
    void RelistSoon(int tab, const std::string& group);
    // The walk's last relist, waited for; the clicked group's row is selected again.
    void FinishRelist(int tab, const std::string& group);
    void OnGui(const std::function<void()>& fn);
    void PostGui(std::function<void()> fn);
    void SetConvertedFile(const std::string& path);
    std::string DataFolder() const;
    void ShowCopyFailure(const std::string& text);
    // Tells the user why a card copy of `item` (to `target`) failed; its step in the walk.
    ItemCopyResult TellCopyResult(CardCopyResult r, int tab, const TransferItem& item, const std::string& target,
                                  const std::vector<std::string>* converted);
    // The music and picture copies of a walk are put in place in groups (one flush for many small files): each
    // counts as done (its row let go) only once its group is committed. False when a copy of it failed.
    bool CommitGroup();
    // Commits the group when it holds enough files or bytes, or its first file waited long enough.
    bool CommitGroupWhenDue();
    VideoStep OnConvertOutcome(const convert::ConvertOutcome& out, const TransferItem& item, const char* lineBreak,
                               const std::function<VideoStep()>& converted);

    ITransferHost& m_host;
    CRemovableMemory& m_card;
    CMediaLibrary& m_library;
    convert::VideoConverter& m_converter;
    std::string m_dataFolder;
    std::atomic<int> m_bTransferRunning{0};
    std::atomic<int> m_bCardListCurrent{0};
    mutable std::mutex m_mutex;
    std::string m_strConvertedFile;
    std::string m_strLastTarget;
    // Where a converted file was last put by choice: the request's, then each new choice (job thread).
    std::string m_strOutputPath;
    // Set when the user chose to keep converted files that could not all be moved.
    bool m_bKeepConverted = false;
    // The walk's place (1-based) and length, for the status text; 0 outside a walk (job thread).
    size_t m_iWalkIndex = 0;
    size_t m_iWalkTotal = 0;
    // Relists asked of the GUI thread during a walk (job thread, but for the pending flag).
    static constexpr std::chrono::milliseconds kRelistEvery{500};
    std::chrono::steady_clock::time_point m_lastRelist{};
    std::atomic<bool> m_relistPending{false};
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    // The copy group of a music or picture walk and the items waiting in it (job thread).
    struct GroupItem {
        TransferItem item;
        int tab = 0;
        std::string target;
    };
    static constexpr size_t kGroupFiles = 64;
    static constexpr int64_t kGroupBytes = 32 << 20;
    static constexpr std::chrono::milliseconds kGroupWait{500};
    std::unique_ptr<CardCopyGroup> m_group;
    std::vector<GroupItem> m_groupItems;
    std::chrono::steady_clock::time_point m_groupStart{};
    bool m_bLastCopyPending = false;
};

}  // namespace media

using media::CTransfer;
