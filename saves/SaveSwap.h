#pragma once
// A save on the card is replaced as one unit. The new save's files are written into ".zv-new-<name>" beside
// the save folder <name>; once they are all on the card that folder becomes ".zv-put-<name>" (complete), the
// old folder becomes ".zv-old-<name>", the complete one <name>, and the old one is removed, the card's file
// system flushed after each step. Whatever step an install is cut off at, the folder holds the old save or
// the new one, never a mix: the next install or RecoverSaveInstalls finishes a switch whose complete folder
// is there and removes a staging folder that never was.
//
// When the card has no room for both saves (HoldOut), the old folder becomes ".zv-out-<name>" and gets the
// empty marker ".zv-copy-<token>"; its files are copied, synced, into the data folder ("held-saves/<token>.part"),
// the marker becomes ".zv-keep-<token>", the copy is made whole (renamed "<token>"), the marker becomes
// ".zv-held-<token>", and the folder is emptied for the new save, staged as above. Once the new save is <name>,
// ".zv-out-<name>" and the held copy go. A failed or cut-off install makes ".zv-out-<name>" the save again: with
// the held marker after the held copy is put back into it, else (never emptied) as it stands. The token begins
// with the data folder's own id ("held-saves.id"): a folder with the keeping or the held marker is put back
// only by the data folder that made it, one with the copying marker by any; an unfinished copy is removed at
// the next recovery, a whole one only by its card's.
//
// Everything is done through the card's saves folder, opened once when the object is made, never through the
// card's path again: once that path leads elsewhere (the card pulled, another card in its place) the install
// stops where it is and the card's next recovery finishes or undoes it. The open saves folder is locked (flock)
// from the first step to the last, so that no other process (another user's copy of the program) recovers an
// install that runs; a recovery that finds the lock held does nothing.
//
// Any thread; one install or recovery at a time on a card.
#include <functional>
#include <memory>
#include <string>

#include "core/FolderAt.h"

namespace media {
class CRemovableMemory;
}

namespace saves {

class CSaveSwap {
public:
    // Opens the card's saves folder (made when `make`) and finishes or undoes what earlier installs left
    // there. Without `wait` nothing is done while another install runs.
    CSaveSwap(media::CRemovableMemory& card, bool make, bool wait = true);
    ~CSaveSwap();
    CSaveSwap(const CSaveSwap&) = delete;
    CSaveSwap& operator=(const CSaveSwap&) = delete;

    // False when the saves folder could not be opened and locked.
    explicit operator bool() const;
    // True once a step found the card gone or another one in its place: nothing more was done on it.
    bool CardGone() const;
    // Makes the staging folder for the save folder `name` (a stale one removed first) and opens it: the new
    // save's files are written into it. Invalid when the name is too long for it or it cannot be made.
    UniqueFd Stage(const std::string& name);
    // The staging folder's card-relative path ("/private/wii/title/.zv-new-<name>").
    std::string StagePath(const std::string& name) const;
    // Moves the save folder `name` off the card into the data folder, to make room for its replacement.
    // Unless Held the card is unchanged (or, when the card went, left for its next recovery);
    // DataFolderFull when the data folder has no room for the copy.
    enum class Hold { Held, DataFolderFull, Failed };
    Hold HoldOut(const std::string& name);
    // Puts the complete staging folder in place of `name` (the old save, if any, removed); false when a
    // step failed or the card went (the card then holds the old save, or the new one finished by the next
    // recovery). True once the new save is in place, even when the card went before the old one was removed.
    bool PutInPlace(const std::string& name);
    // Removes the staging folder of `name` (an install that failed or was stopped) and puts a held old save
    // back; nothing once the card went.
    void Discard(const std::string& name);

private:
    struct State;
    std::unique_ptr<State> m_p;
};

// Finishes or undoes, in the card's saves folder, every install that was cut off (at start, when the card
// is found); nothing while an install runs, in this process or another (it does the same first). An old save
// held out by another data folder (another user's) is left for that one's recovery, but for one whose copy may
// be unfinished, which is put back. Removes the unfinished copies of this data folder's cut-off installs.
void RecoverSaveInstalls(media::CRemovableMemory& card);

// Tests only: called with a step's name at every step of a replace that holds the old save out (null
// removes it).
void SetSaveSwapStepHook(std::function<void(const char* step)> hook);

}  // namespace saves
