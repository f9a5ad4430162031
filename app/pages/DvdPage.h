#pragma once
// The DVD page: the title list of the chosen DVD folder with its check boxes, the folder chooser, and
// JOB_DVD_CONVERT towards the card or an AVI file on the PC.
//
// Threads: GUI thread, except DvdConvertJob (the job's thread) and DvdListInfoStep (the page worker).
#include <string>
#include <vector>

#include "convert/DvdTitles.h"
#include "skin/ListModel.h"

class IPageHost;
class CThread;
namespace platform {
class Event;
}

class CDvdPage {
public:
    explicit CDvdPage(IPageHost& host);
    ~CDvdPage();
    CDvdPage(const CDvdPage&) = delete;
    CDvdPage& operator=(const CDvdPage&) = delete;

    // Start-up: the title list.
    void Setup();
    void ListDvdTitles();
    void RefreshDvdTitles();
    void ToggleDvdRowCheck(int row);
    void ToggleDvdCheckAll();
    // The checked rows' IFO paths and play times, under the list lock.
    std::vector<std::string> CheckedDvdTitles(std::vector<convert::DvdPlayTime>* times = nullptr);
    // ACTION to the card: asks the title (one file-name component, "DVD Video" when left empty) and converts.
    void OnDvdToCard();
    // SELECT ALL PC: asks the AVI file and converts to it.
    void OnDvdToPc();
    // IDC_BROWSE on the DVD page; a path of 260 bytes or more is refused, never cut.
    bool ApplyDvdFolder(const std::string& folder);
    void ChooseDvdFolder();

    int DvdConvertJob(CThread& job);
    // Page worker: the video and audio columns of the first title not yet probed (its first VOB file); true
    // when a row changed.
    bool DvdListInfoStep(const platform::Event& stop);

private:
    // 0 to the card, 1 to the PC: JOB_DVD_CONVERT with the checked titles towards m_szDvdOutput.
    void StartDvdConvert(int argument);

    IPageHost& m_host;
    std::vector<convert::DvdPlayTime> m_dvdTimes;  // per row of the title list, as listed
    skin::CListBitmapItem m_checkOff{}, m_checkOn{};
    bool m_bDvdListed = false;
    // The title of the conversion to the card, or the path of the AVI file.
    char m_szDvdOutput[260] = {};
};
