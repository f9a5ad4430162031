#pragma once
// A save on the card is replaced as one unit. The new save's files are written into ".zv-new-<name>" beside
// the save folder <name>; once they are all on the card that folder becomes ".zv-put-<name>" (complete), the
// old folder becomes ".zv-old-<name>", the complete one <name>, and the old one is removed, the card's file
// system flushed after each step. Whatever step an install is cut off at, the folder holds the old save or
// the new one, never a mix: the next install or RecoverSaveInstalls finishes a switch whose complete folder
// is there and removes a staging folder that never was.
//
// When the card has no room for both saves (HoldOut), the old folder becomes ".zv-out-<name>" and gets the
// empty marker ".zv-copy-<token>"; its files are copied, synced, into the data folder
// ("held-saves/<token>", whole once renamed from "<token>.part"), the marker becomes ".zv-held-<token>",
// and the folder is emptied for the new save, staged as above. Once the new save is <name>, ".zv-out-<name>"
// and the held copy go. A failed or cut-off install makes ".zv-out-<name>" the save again: with the held
// marker after the held copy is put back into it, else (never emptied) as it stands.
//
// Any thread; one install or recovery at a time in the process.
#include <functional>
#include <memory>
#include <string>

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

    // False when the saves folder could not be opened.
    explicit operator bool() const;
    // The staging folder's name for the save folder `name` (empty a stale one first); empty when the name
    // is too long for it.
    std::string Stage(const std::string& name);
    // Moves the save folder `name` off the card into the data folder, to make room for its replacement;
    // false (the card unchanged) when it could not be copied there whole.
    bool HoldOut(const std::string& name);
    // Puts the complete staging folder in place of `name` (the old save, if any, removed); false when a
    // step failed (the card then holds the old save, or the new one finished by the next recovery).
    bool PutInPlace(const std::string& name);
    // Removes the staging folder of `name` (an install that failed or was stopped) and puts a held old save
    // back.
    void Discard(const std::string& name);

private:
    struct State;
    std::unique_ptr<State> m_p;
};

// Finishes or undoes, in the card's saves folder, every install that was cut off (at start, when the card
// is found); nothing while an install runs (it does the same first).
void RecoverSaveInstalls(media::CRemovableMemory& card);

// Tests only: called with a step's name at every step of a replace that holds the old save out (null
// removes it).
void SetSaveSwapStepHook(std::function<void(const char* step)> hook);

}  // namespace saves
