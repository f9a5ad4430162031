#pragma once
// The media library of the main window: the PC-side video, music and picture lists with their list files,
// drops onto the lists, the queue of files dropped onto a card list, and the card listing with its folder
// groups. The window owns one and implements IMediaHost; the methods run on the GUI thread unless said
// otherwise.
//
// List files (CFileList format) in the data folder <XDG data>/Orvanta/Zelvora:
//   "filelist video.fll", "filelist music.fll", "filelist images.fll"
// read from the program folder when the data folder's cannot be read; written to the data folder only.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/Thread.h"
#include "media/CardDeletion.h"
#include "media/FileList.h"
#include "media/MediaHost.h"
#include "media/RemovableMemory.h"
#include "media/Tabs.h"

class CFileList;
namespace convert {
class ThumbnailIndex;
}
class QMimeData;

namespace media {

// The music kinds the music page takes from the PC, copies and lists on the card (lower case).
extern const char* const kMusicExtensions[5];

class CRemovableMemory;

// Save-job arguments.
inline constexpr int kSaveVideo = 0;
inline constexpr int kSaveMusic = 1;
inline constexpr int kSaveMusicToo = 9;
inline constexpr int kSavePictures = 2;
inline constexpr int kSaveAllLists = 7;
inline constexpr int kSaveRated = 8;

class CMediaLibrary {
public:
    CMediaLibrary(IMediaHost& host, CRemovableMemory& card);
    // Joins the library's jobs, then frees the lists.
    ~CMediaLibrary();
    CMediaLibrary(const CMediaLibrary&) = delete;
    CMediaLibrary& operator=(const CMediaLibrary&) = delete;

    // Registers the bodies of the list jobs (start-up, once).
    static void RegisterJobs();

    // PC lists ----------------------------------------------------------------------------------------

    // Holds the lists still: the GUI thread changes them, jobs and the window's list fills read them. The
    // lock is recursive; every method below takes it itself.
    using ListsLock = std::unique_lock<std::recursive_mutex>;
    [[nodiscard]] ListsLock LockLists() const;
    // Under LockLists, for reading: the head of the current page's list; null before anything was listed.
    CFileList* CurrentPcList() const;
    // Under LockLists, for reading: the head of a page's list (video, music, pictures); null for other tabs.
    CFileList* TabFileList(int tab) const;
    // The list of a page becomes the current list (the tab handlers, after loading).
    void SelectTabList(int tab);
    // The current list back into the current page's member.
    void StoreTabFileList();
    // Every entry of the current list marked listed, so entries added later are the only new ones.
    void MarkCurrentListListed();
    // The current list sorted by name; the new head is stored back into the current page's member.
    void SortCurrentList();
    // The entry of the current list whose source path is `source`, byte for byte.
    struct ListedFile {
        std::string name;  // as the list shows it
        int64_t size = 0;
    };
    std::optional<ListedFile> FindListedFile(const std::string& source) const;
    // Removes a row's entry from the current list: the entry at `row` when its source is `source`, else the
    // entry with that source. False when there is none.
    bool RemoveListedFile(int row, const std::string& source);
    // A list gained or lost entries since the program started (the close sequence then writes all lists).
    bool HaveListsChanged() const { return m_bFileListsChanged.load() != 0; }
    void NoteListsChanged() { m_bFileListsChanged = 1; }
    // Files dropped on a card list that wait for the dropped-files job.
    int DroppedFileCount() const;

    // The slot of the load or save job.
    JobSlot& FileListSlot() { return m_pFileListJob; }
    // Starts the save job (kSave...) in its slot; false when the slot is taken.
    bool StartSaveFileLists(int which);

    static std::string ListFileName(int tab);
    // The data folder (made when missing); empty when unknown.
    static std::string DataFolder();

    // Starts the load job (initialisation).
    void StartLoadFileLists();
    // Job bodies.
    int LoadFileListsJob(const platform::Event& stop);
    int SaveFileListsJob(int argument);

    // 1 when the extension belongs to the tab (tab 2 upper-cases it in place).
    static int IsExtensionForCurrentTab(std::string& extension, int tab);
    // Why the file at `path` cannot join the lists of `tab` ("its path is too long", ...); "" when it can.
    static std::string WhyNotTaken(const std::string& path, int tab);
    // The first entry from `first` on whose source path equals `path` byte for byte.
    static CFileList* FindFileInList(CFileList* first, const std::string& path);
    void AddPcFile(const std::string& path, int moreFollow, const std::string& targetFolder);
    // Adds a converted video to the PC video list whatever page shows (the list file is saved); GUI thread.
    void AddPcVideoFile(const std::string& path);
    void AddFileToList(CFileList* entry, const std::string& path, const std::string& targetFolder);

    // Many files for the PC list of `tab` (ADD MEDIA, a drop) without holding up the window: each file is
    // checked (WhyNotTaken), and the list merged, sorted and its rows made, on the library's adding thread;
    // the window's thread shows the rows in one step, saves the list and then calls `done`. A few files
    // into a short list are added before the call returns. A file already listed is only marked new.
    struct PcAddResult {
        std::vector<std::pair<std::string, std::string>> refused;  // path, why
        std::string firstTaken;                                    // the first path taken, "" when none
        int added = 0;                                             // entries the list gained
    };
    void AddPcFiles(std::vector<std::string> paths, int tab, std::function<void(const PcAddResult&)> done);
    // Adds asked and not yet shown. Any thread.
    int PcAddsUnderWay() const { return m_pcAddsUnderWay.load(); }
    // Drops the adds not yet merged and waits for the adding thread to end (before the window's services go).
    void EndPcAdds();

    // Drops.
    void OnPcListFileDropped(const std::string& path, int moreFollow);
    void OnCardListFileDropped(const std::string& path, int moreFollow);
    // Calls `fn` once per local file of a drop, with the more-follow flag 0 on the last accepted file.
    static int ForEachDroppedFile(const QMimeData& data, const std::function<void(const std::string&, int)>& fn);
    void QueueDroppedFile(const std::string& path, int moreFollow);
    // Job body (busy slot).
    int CopyDroppedFilesJob(const platform::Event& stop);

    // Fills a cleared view from a list: folders first, then files, each group by name.
    void FillListFromFileList(IFileListView& view, int sortColumn, CFileList* list);
    // The same from a list no other thread sees (a listing's own), without the lists' lock; any thread. A set
    // `stop` cuts it short (rows that will never show).
    void FillListFromOwnList(IFileListView& view, int sortColumn, CFileList* list,
                             const platform::Event* stop = nullptr);
    // "%2.2i/%2.2i/%4.4i %2.2i:%2.2i:%2.2i" in local time; empty when the time cannot be converted.
    static std::string FormatDateText(uint32_t time);

    // Card listing ---------------------------------------------------------------------------------------

    // The open group of the music page (tab 1) or the pictures page (any other tab): "" at the top, else
    // "Party/2008".
    std::string OpenGroup(int tab) const;
    // The open group of the current page.
    std::string CurrentGroup() const { return OpenGroup(m_host.CurrentTab()); }
    // The card-list row clicked last (-1 none): set by a click or a group row's menu, cleared when the
    // open group changes.
    int ClickedGroupRow() const { return m_iClickedGroupRow.load(); }
    void SetClickedGroupRow(int row) { m_iClickedGroupRow = row; }
    // A group a copy went into on `tab` stays its clicked, selected row through the card listings still to
    // come when the copy ends (one under way or asked for): each shows it selected again, and the last of
    // them lets it go. With no listing to come, nothing is kept. Window thread.
    void KeepGroupThroughListing(int tab, const std::string& name);
    // The group to select again in the card rows just filled for `tab`, "" for none. Any thread.
    std::string GroupToSelectAgain(int tab);

    // Lists the card folder of the current page. On another thread than the window's, or before
    // ListInBackground, it is read and shown before the call returns. Otherwise it is read on the library's
    // listing thread and shown when read: before the call returns when that takes a moment only, else later,
    // the window answering meanwhile. A newer listing replaces one under way; only the newest is shown.
    void RefreshCardList();
    // The window's thread reads card folders on the listing thread from now on (the window, at start-up).
    void ListInBackground() { m_bListInBackground = true; }
    // Lists and shows before returning, on any thread.
    void ListCardNow();
    // Stops a listing under way; nothing more is shown (the close sequence). Any thread.
    void StopCardListing();
    // Stops a listing under way and waits for the listing thread to end (before the window's services go).
    void EndCardListings();
    // The card rows shown are those of `tab`'s page (VIDEO and DVD share theirs) and of the card in the drive
    // now: a row's path and folder flag are then its card list entry's. Any thread.
    bool ShownRowsAreOfCardNow(int tab) const;
    // The entries of the rows' card paths in a listing of `tab`'s page (in `group`) read now, on the calling
    // thread. Any thread.
    std::vector<CardEntryToDelete> FindOnCardPage(int tab, std::string group,
                                                  const std::vector<std::string>& rowPaths,
                                                  const platform::Event* stop);
    // A listing was asked and is not shown yet. Any thread.
    bool IsListingCard() const;
    // The card whose rows the card lists show: the last ready card listed (none before). Any thread.
    std::optional<CardIdentity> ListedCard() const;
    // The open group and the clicked group row of a copy belong to the card listed: `group`, or "" when a
    // card was listed and the card in the drive is another one now (the copy then goes to its root). Any
    // thread.
    std::string GroupForCopy(const std::string& group) const;

    // Scans `folder` (card-relative, resolved without regard to case) for names matching `mask` into `list`
    // (the card list when null): sub-folders as group entries with `folders`, else files. A set `stop` ends
    // it early.
    void ListCardFiles(const std::string& folder, const std::string& mask, int folders, CFileList* list = nullptr,
                       const platform::Event* stop = nullptr);
    // One read of `folder` for a whole page: with `groups` its sub-folders matching `groupMask` as group
    // entries, then the files matching each of `fileMasks`, mask by mask. A set `stop` ends it early.
    void ListCardFolder(const std::string& folder, bool groups, const std::vector<std::string>& fileMasks,
                        CFileList* list = nullptr, const platform::Event* stop = nullptr,
                        const std::string& groupMask = "*.*");
    void ListCardSaveFolders(const std::string& folder, CFileList* list = nullptr,
                             const platform::Event* stop = nullptr);
    // Adds to `list`'s tail (`tail`). `cardRoot`: the card's root when the caller looked it up already (a
    // listing does so once); `listedFolders`: the case-folded target names of the list's folder entries, kept
    // by a listing in place of a look through the list for each folder. Returns the list's tail afterwards:
    // the entry filled, or `tail` when none was.
    CFileList* AddCardListEntry(CFileList* tail, const std::string& path, const std::string& folder, int groupFlag,
                                const std::string* cardRoot = nullptr,
                                std::unordered_set<std::string>* listedFolders = nullptr);
    // The title from the trailer of the thumbnail beside a video; `thumbnails` (when given) keeps the folders
    // read for the next videos.
    static void ReadThumbnailTitle(const std::string& videoPath, std::string& title,
                                   convert::ThumbnailIndex* thumbnails = nullptr);
    void OnNewFolderGroup();
    void OnRenameCardItem();
    // 1 ask again, 0 done.
    int RenameCardItem(IFileListView& view, const std::string& folder);
    // The menu for a right click on the card list of the current page; 0 when none.
    int ChooseCardMenu();
    struct MenuItem {
        const char* text;  // null for a separator
        int command;
    };
    // The items of a card menu (598..602), in order; empty for another id.
    static std::vector<MenuItem> CardMenuItems(int menu);
    void OnCardMenuCommand(int command);
    void EnterGroup(const std::string& name);
    void OnUpLevel();

private:
    // One listing of the card: what it reads (taken on the asking thread) and what it found.
    struct CardListing;
    std::shared_ptr<CardListing> MakeListing();
    // Any thread: reads the card folder of `tab`'s page into `list`; an open `group` that is gone is cleared
    // and `groupGone` set.
    void ReadPageFolder(int tab, std::string& group, bool& groupGone, CFileList* list, const platform::Event* stop);
    // Any thread: reads the card into the listing's own list and makes its rows.
    void ReadListing(CardListing& listing);
    // Shows a listing read, when it is still the newest asked; true when it did.
    bool ShowListing(const std::shared_ptr<CardListing>& listing);
    // The listing thread: reads the listing asked last, then offers it to the window's thread.
    void ListingThreadRun();
    // A listing shown or left: what it holds is freed on the listing thread when that runs.
    void DisposeListing(std::shared_ptr<CardListing> listing);
    // The podcast rows show the titles their thumbnails carry.
    static void ShowPodcastTitles(IFileListView& view);

    // Adding many PC files: one add, checked and merged on the adding thread, shown on the window's.
    struct PcAdd;
    void CheckPcAdd(PcAdd& add);
    void MergePcAdd(PcAdd& add);
    void ShowPcAdd(const std::shared_ptr<PcAdd>& add);
    void AddThreadRun();

    // The list member of a tab's page (video, music, pictures); null for other tabs.
    CFileList** ListOfTab(int tab);
    // The open group member of the current page.
    std::string& CurrentGroupMember();
    void HandOverLoadedLists(CFileList* lists[3], const platform::Event& stop);
    void ShowListError(CFileList::Error error);
    // Any thread.
    static void ShowReadTimeError();

    CFileList* m_pCurrentPcList = nullptr;
    CFileList* m_pVideoList = nullptr;
    CFileList* m_pMusicList = nullptr;
    CFileList* m_pImageList = nullptr;
    CFileList* m_pDroppedFileList = nullptr;
    std::atomic<int> m_bFileListsChanged{0};
    // A list file that could not be read and could not be kept aside either: its list is not saved over it
    // until it can be (by list).
    std::atomic<bool> m_bUnreadListInPlace[3] = {false, false, false};
    mutable std::recursive_mutex m_listMutex;
    JobSlot m_pFileListJob;
    // Open groups of the music and pictures pages.
    std::string m_strCardMusicFolder;
    std::string m_strCardImageFolder;
    std::atomic<int> m_iClickedGroupRow{-1};
    // Card listings: the newest asked (numbers grow), the one waiting for the listing thread, the one it
    // reads; the card of the rows shown. Under m_listingMutex.
    std::atomic<bool> m_bListInBackground{false};
    std::atomic<uint64_t> m_newestListing{0};
    std::atomic<uint64_t> m_shownListing{0};
    mutable std::mutex m_listingMutex;
    std::condition_variable m_listingWake;
    std::shared_ptr<CardListing> m_waitingListing;
    std::shared_ptr<CardListing> m_readingListing;
    std::optional<CardIdentity> m_listedCard;
    int m_shownTab = -1;  // the page of the rows shown last
    bool m_bListingThreadQuits = false;
    std::vector<std::shared_ptr<CardListing>> m_oldLists;
    std::thread m_listingThread;
    // Shows one listing at a time; the number of the one being shown.
    std::mutex m_showMutex;
    std::atomic<uint64_t> m_showingListing{0};
    // The group kept through the listings to come (KeepGroupThroughListing), its page and the open group then.
    std::mutex m_keptGroupMutex;
    std::string m_strKeptGroup;
    int m_iKeptGroupTab = -1;
    std::string m_strKeptGroupParent;

    // The adding thread and its queue (under m_addMutex); adds shown, newest first (numbers grow).
    mutable std::mutex m_addMutex;
    std::condition_variable m_addWake;
    std::vector<std::shared_ptr<PcAdd>> m_waitingAdds;
    std::vector<std::shared_ptr<PcAdd>> m_oldAdds;
    bool m_bAddThreadQuits = false;
    std::thread m_addThread;
    std::atomic<int> m_pcAddsUnderWay{0};
    uint64_t m_newestAdd = 0;
    uint64_t m_shownAdd = 0;
    // Bumped under m_listMutex whenever a PC list changes otherwise than by an add's merge.
    uint64_t m_pcListChanges = 0;

    IMediaHost& m_host;
    CRemovableMemory& m_card;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace media

using media::CMediaLibrary;
