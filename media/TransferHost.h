#pragma once
// What the transfer job needs of the main window, and the snapshot the window hands it at the start.
// The window implements ITransferHost; tests fake it. The job never touches widgets: methods marked
// "GUI thread" are called by the transfer code through the UI bridge (never once closing has begun).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/MessageBox.h"

#include "convert/ConvertHost.h"
#include "convert/EncodeSettingsFill.h"
#include "convert/VideoConverter.h"
#include "media/CardUi.h"

class CThread;
class JobSlot;

namespace platform {
class Event;
}

namespace media {

// Transfer types.
inline constexpr int TRANSFER_COPY = 1;
inline constexpr int TRANSFER_CONVERT_ONLY = 2;
inline constexpr int TRANSFER_TO_CARD = 3;

// One selected PC row as it was when the job started.
struct TransferItem {
    int row = -1;
    std::string source;  // the PC file
    std::string target;  // the name shown in the list
    int64_t size = 0;
};

// The item for the PC file `path`: its list entry name as target and its size (0 when it cannot be read).
TransferItem ItemForFile(const std::string& path, int row = -1);

// A status text with the place of its file in a walk over several: " (3/1000)" put before the quoted
// name (`Copying:  (3/1000) "a.mp3"`), or after the text when it quotes none. `count` empty: unchanged.
std::string WithFileCount(const std::string& text, const std::string& count);

// Taken on the GUI thread under the list lock by the command that starts JOB_TRANSFER; the job reads
// nothing else of the window's lists.
struct TransferRequest {
    int tab = 0;
    bool copyWithoutConverting = false;  // the copy-unchanged row action
    bool altCardKind = false;            // video option bit 0x200
    int imageCopyMode = 0;               // 0 unchanged .. 3
    std::vector<TransferItem> items;     // selected rows of the tab's PC list, in list order
    std::string openGroup;               // the card folder group the card list shows ("" the root)
    std::string clickedGroup;            // the card row clicked last when it is a group row, else ""
    std::string lastOutputPath;          // where a converted file was last put by choice (settings)
    convert::EncodePanelSnapshot panel;  // the video panel's choices
    convert::VideoPlacement placement;
};

class ITransferHost : public convert::IConvertHost, public ICardProgress {
public:
    // Any thread.
    virtual bool IsClosing() const = 0;
    virtual JobSlot& BusySlot() = 0;
    // Job thread, last step: queues WM_JOB_FINISHED with the job's id; never blocks.
    virtual void PostJobFinished(const CThread& job) = 0;

    // GUI thread.
    virtual void DeselectPcRow(int tab, int row, const std::string& source) = 0;
    virtual void RefreshCardView() = 0;
    // Selects and marks clicked the card row of the group `name` (case-insensitive) on the tab's card list.
    virtual void SelectCardGroupRow(int tab, const std::string& name) = 0;
    // Refills the PC list view of the current tab from its list.
    virtual void FillPcListView() = 0;

    // Job thread; the window shows its dialog through the UI bridge. 1 chosen, 0 cancelled (and while
    // closing). `path` is the start on entry and the choice on return.
    virtual int BrowseSaveFile(std::string& path, const std::string& filter) = 0;
    virtual int BrowseFolder(std::string& folder) = 0;
    // The look of the overwrite boxes (0x9998 three buttons, 0x9999 four), passed as the request's extra.
    virtual std::shared_ptr<const platform::MessageBoxStyle> BoxStyle(unsigned type,
                                                                      const std::vector<std::string>& captions)
    {
        (void)type;
        (void)captions;
        return {};
    }

    // Job thread: a place chosen for a converted file, to be offered first the next time.
    virtual void RememberOutputPath(const std::string& path) = 0;

    // Job thread: the saves work of the online-saves and PC-saves tabs.
    virtual void RunSavesWork(int tab, int argument, const platform::Event& stop) = 0;
};

}  // namespace media
