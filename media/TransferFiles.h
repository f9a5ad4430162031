#pragma once
// File helpers of the transfer job: where converted files live, moving them out, the picture copy's host.
#include <string>

#include "convert/PictureConvert.h"

namespace media {

class CRemovableMemory;
class ITransferHost;

// True when `path` lies strictly inside `folder`, compared as canonical paths component by component.
bool IsInsideFolder(const std::string& path, const std::string& folder);
// The mount point of the file system holding `path` ("/" when nothing better is known).
std::string MountPointOf(const std::string& path);
// Moves a file without ever replacing one: rename without replace; across file systems a synced copy
// whose size is checked, then the source is deleted. 0 moved, -1 failed (the source stays).
int MoveFileNoReplace(const std::string& from, const std::string& to);
// Deletes the plain files "*.thm" (any letter case) directly in `folder`.
void DeleteThumbnailsIn(const std::string& folder);

// The picture copy's view of the window: the card's progress value, the status line, the questions.
class PictureHost : public convert::PictureCopyHost {
public:
    PictureHost(ITransferHost& host, CRemovableMemory& card) : m_host(host), m_card(card) {}
    void SetCardProgress(int percent, bool notify) override;
    void SetStatusText(const std::string& text) override;
    void RepaintStatus() override;
    convert::OverwriteAnswer AskOverwrite(const std::string& cardName) override;
    bool AskSaveName(std::string& path) override;
    void ShowMessage(const std::string& text) override;

private:
    ITransferHost& m_host;
    CRemovableMemory& m_card;
};

}  // namespace media
