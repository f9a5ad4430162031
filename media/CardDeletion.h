#pragma once
// Deleting on the card: files with their thumbnails, folder groups, console saves, and removing an entry
// of a PC file list. Every deletion is confined to the card: its path (the folder resolved, the last
// component as it is) must lie strictly inside the card's root, never the root itself; anything else is
// skipped like an undeletable file. GUI thread; nothing here shows a widget but the confirmation, which
// goes through the caller's callback. Any thread: the window runs a deletion on its busy job's thread.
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

// True when `path` lies strictly inside `root`: the folder part resolved (links followed), the last
// component taken as it is.
bool IsInsideCard(const std::string& root, const std::string& path);

// Deletes a card file; with companions also "<name without extension>.thm" in any letter case beside it.
// 1 deleted, 0 not (refused or failed).
int DeleteCardFile(const std::string& root, const std::string& path, bool withCompanions);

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

// The card's console save `name` (column 2): root + saves folder + "/" + name, removed whole. `name` must
// be one plain component. 1 removed, 0 not.
int DeleteCardSave(const CRemovableMemory& card, const std::string& name);

// Unlinks the entry at `index` and frees it; returns the new head. The last entry of a list stays, emptied,
// as its head. An index without an entry changes nothing.
CFileList* RemoveFileListEntry(CFileList* head, int index);

}  // namespace media
