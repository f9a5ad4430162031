#pragma once
// Deleting on the card: files with their thumbnails, folder groups, console saves, and removing an entry
// of a PC file list. Every deletion stays on the card it started on: the card's root folder is opened once
// and everything is deleted relative to it, one level at a time, never through a link, never into another
// mount or a guarded folder (platform::WalkGuard); a path not strictly below the root is skipped like an
// undeletable file. Before each entry the card's path must still lead to that folder; when it does not (the
// card pulled, another card, a mount or a link in its place) the deletion stops. The unlinks go through
// OwnFileOps(). Nothing here shows a widget but the confirmation, which goes through the caller's callback,
// and DeleteFolderTreeAt's message for a folder that stays. Any thread: the window runs a deletion on its
// busy job's thread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CFileList;

namespace platform {
class Event;
}

namespace media {

class CRemovableMemory;

// Asked before a non-empty folder group goes: its own name; true = delete.
using ConfirmGroup = std::function<bool(const std::string& name)>;

// What happened to one selected row.
enum class RowOutcome { Deleted, Kept, Skipped };

// A selected row's entry of the card list: its card path and whether it is a folder group; `listed` false
// when the list has no entry of that path (the row is passed over).
struct CardEntryToDelete {
    std::string path;
    bool folder = false;
    bool listed = true;
};

struct CardDeleteOutcome {
    std::vector<RowOutcome> rows;  // one a given entry, in order
    int64_t freedBytes = 0;        // sizes of the files removed, thumbnails and groups' contents included
    bool cardLost = false;         // the card went or changed: the deletion stopped (or never began)
};

// One pass over the entries in order: a folder group is removed whole after `confirm` when it holds
// anything, a file is deleted (with companions when asked; each folder is read once for them). A set
// `stop` leaves the entries not reached yet as they are (Skipped).
CardDeleteOutcome DeleteCardEntryList(const CRemovableMemory& card, const std::vector<CardEntryToDelete>& entries,
                                      bool withCompanions, const ConfirmGroup& confirm,
                                      const platform::Event* stop = nullptr);

// The entries of the rows' card paths (column 5) in `cardList`, looked up without regard to case.
std::vector<CardEntryToDelete> FindCardEntries(CFileList* cardList, const std::vector<std::string>& rowPaths);

// One pass over the selected rows' card paths (column 5): each is looked up in the card list (folded);
// a folder group (attribute 0x10) is removed whole after `confirm` when it holds anything, a file is
// deleted (with companions when asked). Kept rows (a group the user declined) are to be deselected.
std::vector<RowOutcome> DeleteCardEntries(const CRemovableMemory& card, CFileList* cardList,
                                          const std::vector<std::string>& rowPaths, bool withCompanions,
                                          const ConfirmGroup& confirm);

// The card's console saves `names` (column 2), each the folder root + saves folder + "/" + name (found
// without regard to case), removed whole; a name must be one plain component. A save folder that cannot all
// be removed keeps what could not go and says so ("Couldn't delete the folder:").
struct CardSavesOutcome {
    int removed = 0;
    int64_t freedBytes = 0;
    bool cardLost = false;  // the card went or changed: the deletion stopped (or never began)
};
CardSavesOutcome DeleteCardSaveList(const CRemovableMemory& card, const std::vector<std::string>& names);
// One save: 1 removed, 0 not.
int DeleteCardSave(const CRemovableMemory& card, const std::string& name);

// Unlinks the entry at `index` and frees it; returns the new head. The last entry of a list stays, emptied,
// as its head. An index without an entry changes nothing.
CFileList* RemoveFileListEntry(CFileList* head, int index);

}  // namespace media
