#pragma once
// Console AVI conversion (MJPEG with 16-bit PCM, parts of at most 1200 s), the DVD first pass,
// ".thm" thumbnails and probes, all through one ConverterRunner. Job threads only.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "convert/ConvertArgs.h"
#include "convert/ConvertHost.h"
#include "convert/ConverterProcess.h"
#include "convert/EncodeSettingsFill.h"
#include "convert/VideoEncodeSettings.h"
#include "convert/VideoInfo.h"

#include "platform/Event.h"
#include "platform/StaleTemps.h"

class UniqueFd;

namespace convert {

// The converter's temporary outputs beside their targets: this, six letters or digits, ".avi".
inline constexpr std::string_view kPartTempPrefix = platform::kVideoPartTemp.prefix;

// Result codes of ConvertVideo and ConvertToMp4Ac3.
inline constexpr int kConvertOk = 0;
inline constexpr int kConvertFailed = 1;
inline constexpr int kConvertCancelled = 2;
inline constexpr int kConvertEmptyOutput = 4;  // string 84
inline constexpr int kConvertDiskFull = 5;     // string 144
inline constexpr int kConvertUndecodable = 6;  // string 319
inline constexpr int kConvertBadSource = 7;    // string 102
inline constexpr int kConvertNoVideo = 8;      // kNoVideoText: the source holds sound only

// What the user is told about a source without a video stream, followed by its name.
inline constexpr const char* kNoVideoText = "This file holds only sound, no picture, so it cannot become a video:";

// ConvertVideo flags.
inline constexpr int kConvertShowStatus = 1;
inline constexpr int kConvertMakeThumbnail = 2;

// The placement on the console screen, read from the settings and the panel at conversion time.
struct VideoPlacement {
    uint32_t videoFlags = 0;
    PictureAdjustArray adjust{0, 0, 0, 0};
};

struct ConvertOutcome {
    int code = kConvertFailed;
    std::string convertedFile;       // the first part's path
    std::vector<std::string> parts;  // every part's path, first first
    std::string thumbnail;           // the ".thm" made, empty when none
    int64_t lastTime = 0;            // last position read (the DVD job continues from it)
};

// How the DVD job wants the first pass's progress shown.
struct DvdPassProgress {
    ProgressParams params;   // known length, offset, divisor, base, percent mode
    int64_t trimLength = 0;  // the panel's trim length and the video's full duration
    int64_t fullDuration = 0;
};

// What a thumbnail run tells of its source on the way, for a conversion that waits for it.
struct SourceReport {
    platform::Event ready;   // set once `described` is settled, at the latest when the run ends
    bool described = false;  // `info` holds the source's report as a probe gives it
    VideoInfo info;
};

// The seek of a thumbnail's frame, in seconds: 20 for a video of 5,000,000 bytes and more, else 6; half the
// length of a video `info` knows to be no longer than that.
int ThumbnailSeek(uint64_t size, const VideoInfo* info);

class VideoConverter {
public:
    // `dataFolder`: the program's folder under the user's data folder; `appFolder` the fallback.
    VideoConverter(ConverterRunner& runner, IConvertHost& host, std::string dataFolder, std::string appFolder);

    // Tests: a shorter part length.
    void SetPartSeconds(int64_t seconds) { m_partSeconds = seconds; }

    // `dvdKnownSeconds` (the DVD job's second pass): the play time of the joined titles, which the progress
    // follows from 50 % to 100 % instead of the VOB's size.
    // `shownName`: what the status line names instead of the source (a source that is a temporary file).
    ConvertOutcome ConvertVideo(const VideoEncodeSettings& r, int flags, const platform::Event* stop,
                                const VideoPlacement& placement, int64_t dvdKnownSeconds = 0,
                                const std::string& shownName = {});
    ConvertOutcome ConvertToMp4Ac3(const VideoEncodeSettings& r, int flags, const platform::Event* stop,
                                   const DvdPassProgress& dvd);

    // Where a thumbnail goes: the program's own file (replaced) or beside a user's video (never replaced).
    enum class ThumbTarget { DataFolder, BesideVideo };
    // One frame of `source` as the 160x120 JPEG "<video without extension>.thm". 1 made (or tried),
    // -1 when the source is empty or missing. `thm` receives the thumbnail's path. For the data folder,
    // the picture this converter made beside the unchanged source (for the list) is copied, while it
    // is unchanged itself, instead of running the converter again. With `report`, the
    // run's description of the source is handed out as soon as it is printed (and remembered like a
    // probe's); a run that cannot start at once (another thumbnail is being made) describes nothing.
    int MakeVideoThumbnail(const std::string& source, const platform::Event* stop, const std::string& video,
                           std::string& thm, bool atStart, ThumbTarget target, SourceReport* report = nullptr);
    // The list's thumbnail of a PC video: nothing when one exists in any letter case or its disk is full.
    int MakeListThumbnail(const std::string& video, const platform::Event* stop, std::string& thm);

    // Fills `r` from the converter's report of `path`; -1 when the file is empty or missing. A complete
    // report is remembered (as the converter gave it) while the file stays unchanged.
    int RunVideoProbe(const std::string& path, const platform::Event* stop, VideoInfo& r);
    // Resets `r`, then probes.
    int ProbeVideoInfo(const std::string& path, const platform::Event* stop, VideoInfo& r);
    // Fills `r` for a conversion of `source`; when `info` is null it uses the remembered report of an
    // unchanged source, else probes it.
    void FillEncodeSettings(VideoEncodeSettings& r, const std::string& source, const std::string& dest,
                            const EncodePanelSnapshot& panel, const VideoInfo* info, const platform::Event* stop);

    // data folder + "/" + FAT-safe title + " Wii.avi"; empty when there is no folder to write to.
    std::string MakeTempVideoPath(const std::string& source) const;
    // The folder converted files and temporary files go to; empty when none.
    std::string WorkFolder() const;

    // The remembered report of `path` when the file is the one probed (same file, size and modification
    // time); false otherwise.
    bool KnownVideoInfo(const std::string& path, VideoInfo& out) const;

private:
    void ShowConverting(bool show, const std::string& source);
    void ClearStatus(bool show);
    // The record's destination, else `defaultName` in the work folder; empty when there is none.
    std::string OutputPath(const VideoEncodeSettings& r, const char* defaultName) const;
    // Runs the conversion's parts, each into a new temporary added to `temps` (held open in `holds`), until
    // one fails or a stop comes between them; the parts' final paths go to `out`. A kConvert code.
    int ConvertParts(const VideoEncodeSettings& r, const std::string& target, const VideoPlacement& placement,
                     int64_t dvdKnownSeconds, bool show, const platform::Event* stop, std::vector<std::string>& temps,
                     std::vector<UniqueFd>& holds, ConvertOutcome& out);
    // The converted file's thumbnail in the data folder, with its own status text.
    void MakeConvertedThumbnail(const std::string& source, bool show, const platform::Event* stop,
                                ConvertOutcome& out);

    ConverterRunner& m_runner;
    IConvertHost& m_host;
    std::string m_dataFolder;
    std::string m_appFolder;
    int64_t m_partSeconds = kPartSeconds;
    std::mutex m_thumbnailLock;  // one thumbnail at a time; taken before a converter place

    // What tells one state of a file from another: device, inode, size, modification and change times.
    struct FileIdentity {
        uint64_t device = 0, inode = 0, size = 0;
        int64_t modifiedNs = 0, changedNs = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    static bool Identify(const std::string& path, FileIdentity& id);
    // Reports of probed files, keyed by path, with the file's identity when it was probed.
    struct KnownInfo {
        FileIdentity identity;
        uint64_t order = 0;
        VideoInfo info;
    };
    void RememberVideoInfo(const std::string& path, const FileIdentity& identity, const VideoInfo& info);
    // Thumbnails made beside a source, with the source's and the picture's identity then.
    struct MadeThumbnail {
        FileIdentity source, picture;
        std::string path;
        int seek = 0;
    };
    // The thumbnail made beside the unchanged `source` with `seek`, itself unchanged; empty when none.
    std::string MadeThumbnailOf(const std::string& source, const FileIdentity& now, int seek) const;
    // Moves (data folder) or copies (beside a video) the finished `jpeg` to the video's ".thm".
    static int PlaceThumbnail(const std::string& jpeg, const std::string& video, ThumbTarget target,
                              std::string& thm);
    std::map<std::string, MadeThumbnail> m_made;  // under m_knownLock
    mutable std::mutex m_knownLock;
    std::map<std::string, KnownInfo> m_known;
    uint64_t m_knownOrder = 0;
};

// Start-up clean-up of the data folder: converted videos and thumbnails left by an earlier run
// ("*.avi", "*.thm" in any letter case) and the thumbnail's temporaries. Returns how many were deleted.
int DeleteConvertedLeftovers(const std::string& dataFolder);

// The ".thm" beside `video` as FolderThumbnails finds it ("clip.thm", "clip.THM"; "Clip.Thm" when no other
// video is "clip" in another case), or empty. One read of the folder: many videos use a ThumbnailIndex.
std::string FindThumbnail(const std::string& video);

}  // namespace convert
