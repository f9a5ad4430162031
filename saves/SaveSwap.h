#pragma once
// A save on the card is replaced as one unit. The new save's files are written into ".zv-new-<name>" beside
// the save folder <name>; once they are all on the card that folder becomes ".zv-put-<name>" (complete), the
// old folder becomes ".zv-old-<name>", the complete one <name>, and the old one is removed, the card's file
// system flushed after each step. Whatever step an install is cut off at, the folder holds the old save or
// the new one, never a mix: the next install or RecoverSaveInstalls finishes a switch whose complete folder
// is there and removes a staging folder that never was.
//
// Any thread; one install or recovery at a time in the process.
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
    // Puts the complete staging folder in place of `name` (the old save, if any, removed); false when a
    // step failed (the card then holds the old save, or the new one finished by the next recovery).
    bool PutInPlace(const std::string& name);
    // Removes the staging folder of `name` (an install that failed or was stopped).
    void Discard(const std::string& name);

private:
    struct State;
    std::unique_ptr<State> m_p;
};

// Finishes or undoes, in the card's saves folder, every install that was cut off (at start, when the card
// is found); nothing while an install runs (it does the same first).
void RecoverSaveInstalls(media::CRemovableMemory& card);

}  // namespace saves
