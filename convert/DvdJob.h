#pragma once
// The DVD conversion job: every VOB part of the checked title sets through the first pass into
// <data folder>/Temp/k.vob, the pieces joined into 0.vob, the second pass to the console AVI, then the card
// copy or the PC list. The window's side (converter runs, messages, card, PC list) is a DvdJobHost.
// Job thread only, except where said.
#include <cstdint>
#include <string>
#include <vector>

#include "convert/ConvertHost.h"
#include "platform/Event.h"

namespace convert {

// Result codes of JoinVobFiles.
inline constexpr int kJoinOk = 0;
inline constexpr int kJoinOpenTarget = -1;
inline constexpr int kJoinNoBuffer = -2;
inline constexpr int kJoinOpenSource = -3;
inline constexpr int kJoinWriteFailed = -4;  // a read, write, flush or close failed, or a size came up short
inline constexpr int kJoinDiskFull = -5;     // a write failed for want of space

// Appends paths[1..] to paths[0] in order through one 128 KB buffer; a piece is deleted only once its whole
// size is in the target. Fewer than two paths: kJoinOk.
int JoinVobFiles(const std::vector<std::string>& paths);

// The typed card name as one file-name component: '/', '\', control bytes and : * ? " < > | become '_';
// empty, "." and ".." give "DVD Video".
std::string MakeDvdVideoName(const std::string& typed);

// The job's work folder <dataFolder>/Temp: made (leftovers cleared) and checked to be a real folder
// directly inside the known data folder. Empty when refused (no data folder, a link, no folder).
std::string PrepareDvdTempFolder(const std::string& dataFolder);
// Deletes the work folder only when its canonical path is exactly <canonical data folder>/Temp.
bool RemoveDvdTempFolder(const std::string& dataFolder);

struct DvdJobRequest {
    std::string dataFolder;
    std::vector<std::string> ifoPaths;  // the checked title sets, in list order (a snapshot)
    bool toCard = true;
    std::string output;  // to the card: the video's name; to the PC: the AVI path
};

// What the job needs of the window and the converter. Tests fake it.
class IDvdJobHost {
public:
    virtual ~IDvdJobHost() = default;
    // The first pass of one VOB into `out` (a conversion result code, kConvert...). `timeOffset`/`knownDuration` drive the
    // progress; `lastTime` receives the last position read.
    virtual int FirstPass(const std::string& vob, const std::string& out, const platform::Event& stop,
                          int64_t knownDuration, int64_t timeOffset, int64_t& lastTime) = 0;
    // The second pass of the joined file into `dest` with its thumbnail; `outputs` receives the files made.
    virtual int SecondPass(const std::string& source, const std::string& dest, const platform::Event& stop,
                           int64_t knownDuration, std::vector<std::string>& outputs) = 0;
    // OK message box (through the UI bridge).
    virtual void Message(const std::string& text) = 0;
    // The converted files onto the card (a card-copy result: 0 copied, 7 stopped, others failed); the host
    // reports failures as for a video and offers to keep the files. `kept` is set when they were moved out.
    virtual int CopyToCard(const std::vector<std::string>& files, const platform::Event& stop, bool& kept) = 0;
    // Adds a converted file to the PC video list.
    virtual void AddPcFile(const std::string& path) = 0;
    // Status line: text and progress (0..100).
    virtual void Status(const std::string& text, float percent) = 0;
};

struct DvdJobOutcome {
    int firstPassCode = 0;    // the code that ended the first pass (0 when every part converted)
    int secondPassCode = -1;  // -1 when the second pass did not run
    int copyCode = -1;        // -1 when nothing was copied
    int joinCode = 0;
    int pieces = 0;  // first-pass outputs made
};

// The whole job. Messages as the DVD job shows them; the work folder is gone at the end.
DvdJobOutcome RunDvdConvert(const DvdJobRequest& request, IDvdJobHost& host, const platform::Event& stop);

// The mount point of the file system holding `path` (walks up while the device stays the same).
std::string DvdMountPointOf(const std::string& path);

}  // namespace convert
