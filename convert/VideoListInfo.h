#pragma once
// The PC video list's background work: probing rows into their duration, video and audio columns,
// loading existing ".thm" pictures, and making a missing one in the video-information job.
// Runs on the page worker's and the job's threads.
#include <mutex>
#include <string>

#include "convert/VideoConverter.h"
#include "convert/VideoInfo.h"

namespace platform {
class Event;
}

namespace convert {

// Columns of the PC video list used here.
enum VideoListColumn {
    kColPicture = 0,
    kColPath = 5,
    kColThumbMarker = 6,
    kColDuration = 7,
    kColVideo = 8,
    kColAudio = 9,
    kColInfoMarker = 10,
    // Hidden values behind the texts: the duration in hundredths of a second, the frame rate in thousandths.
    kColDurationHundredths = 11,
    kColFpsThousandths = 12,
};

// What the list work needs of the window and its list view. Cell access is safe from any thread
// (the list's own cell lock); a row that no longer exists reads empty and ignores writes.
class IVideoListHost {
public:
    virtual ~IVideoListHost() = default;
    virtual int RowCount() = 0;
    virtual std::string CellText(int row, int column) = 0;
    virtual void SetCellText(int row, int column, const std::string& text) = 0;
    virtual bool HasPicture(int row) = 0;
    // Loads the picture file (no lock held) into the row's picture column, under ThumbnailLock and only while
    // the row is still its video; false when it cannot be loaded or the row changed.
    virtual bool SetPicture(int row, const std::string& path) = 0;
    virtual void Repaint() = 0;

    virtual bool IsClosing() = 0;
    virtual bool IsVideoTabShown() = 0;
    virtual bool CompactRows() = 0;  // the PC list shows compact rows (no pictures made)
    virtual bool ThumbnailJobRunning() = 0;
    // Stores the work item and starts JOB_VIDEO_INFO, whose body calls VideoThumbnailJob.
    virtual void StartThumbnailJob(const std::string& video, const std::string& thm, int row) = 0;

    // The window's shared record and its lock.
    virtual VideoInfo& SharedInfo() = 0;
    virtual std::recursive_mutex& SharedInfoLock() = 0;
    // The lock of the picture and thumbnail-marker columns. The window's thread takes it too: it is held only
    // while cells are set, never across a folder read, a picture load or a probe.
    virtual std::recursive_mutex& ThumbnailLock() = 0;
};

// The shared record of `path` as a probe of its row gives it, from the report of an earlier probe of the
// unchanged file; false when there is none (never probed, or changed since).
bool KnownRowInfo(const VideoConverter& conv, const std::string& path, VideoInfo& info);
// Probes a row into the shared record and fills its columns; marks it probed whatever the probe gave. A file
// probed before and unchanged since is not run again. 1 when the columns were filled.
int ProbeListRow(int row, IVideoListHost& list, VideoConverter& conv, const platform::Event* stop);
// One pass over the rows: pictures from existing thumbnails, at most one thumbnail job started,
// probes when `probe` is set. 1 when a picture was loaded or a row probed.
int RefreshVideoListInfo(IVideoListHost& list, VideoConverter& conv, const platform::Event* stop, bool probe);
// The body of JOB_VIDEO_INFO: makes the thumbnail of `video` and puts it in the row when it is still there.
int VideoThumbnailJob(const std::string& video, int row, IVideoListHost& list, VideoConverter& conv,
                      const platform::Event* stop);

}  // namespace convert
