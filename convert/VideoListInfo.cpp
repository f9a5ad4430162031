/*
 * Fills the list's rows in the background. RefreshVideoListInfo walks the rows, loads a picture or
 * starts a job for a missing one, and hands rows without information to ProbeListRow;
 * VideoThumbnailJob later makes the picture and puts it in. The marker cells record what has been
 * tried, so later passes skip it. Rows can change during the slow work, so a row's path is
 * compared again before a picture, a text or a thumbnail marker is stored.
 */
#include "convert/VideoListInfo.h"

#include "convert/FolderThumbnails.h"

#include <thread>

#include "core/FileHelpers.h"
#include "core/PathHelpers.h"
#include "convert/VideoInfoText.h"
#include "platform/Event.h"

namespace convert {

namespace {

// A null event counts as not set, so callers may pass no stop event.
bool IsSet(const platform::Event* e) { return e && e->IsSet(); }

// The row's thumbnail has been looked up, when the row still is the video at `path`.
void MarkLookedUp(IVideoListHost& list, int row, const std::string& path)
{
    // The path check and the write share one hold of the lock.
    std::lock_guard lock(list.ThumbnailLock());
    if (list.CellText(row, kColPath) == path)
        list.SetCellText(row, kColThumbMarker, "1");
}

}  // namespace

bool KnownRowInfo(const VideoConverter& conv, const std::string& path, VideoInfo& info)
{
    return conv.KnownVideoInfo(path, info);
}

int ProbeListRow(int row, IVideoListHost& list, VideoConverter& conv, const platform::Event* stop)
{
    // Held for the whole probe, because info refers to the shared record; anyone else who takes
    // this lock waits until the probe has ended.
    std::lock_guard lock(list.SharedInfoLock());
    VideoInfo& info = list.SharedInfo();
    const std::string path = list.CellText(row, kColPath);
    info.Reset();
    if (!KnownRowInfo(conv, path, info)) {
        // Clears whatever the unsuccessful lookup may have left before the probe fills the record.
        info.Reset();
        conv.RunVideoProbe(path, stop, info);
    }
    if (list.IsClosing())
        return 0;
    int result = 0;
    if (!path.empty() && list.CellText(row, kColPath) == path && info.m_bValid && info.m_bDone) {
        const VideoColumns cols = MakeVideoColumns(info, path);
        if (!cols.duration.empty())
            list.SetCellText(row, kColDuration, cols.duration);
        list.SetCellText(row, kColVideo, cols.video);
        list.SetCellText(row, kColAudio, cols.audio);
        list.SetCellText(row, kColDurationHundredths, std::to_string(cols.durationHundredths));
        list.SetCellText(row, kColFpsThousandths, std::to_string(cols.fpsThousandths));
        result = 1;
    }
    // Set after a failed probe as well, since RefreshVideoListInfo probes only rows with an empty
    // marker and would otherwise run the same file again in each pass.
    list.SetCellText(row, kColInfoMarker, "1");
    return result;
}

int RefreshVideoListInfo(IVideoListHost& list, VideoConverter& conv, const platform::Event* stop, bool probe)
{
    int result = 0;
    // Each folder is read once a pass, and no lock is held while it is read or a picture loaded.
    ThumbnailIndex thumbnails;
    for (int row = 0; row < list.RowCount() && !IsSet(stop); ++row) {
        if (!list.HasPicture(row) && !list.IsClosing()) {
            const std::string path = list.CellText(row, kColPath);
            if (list.CellText(row, kColThumbMarker).empty() && !path.empty()) {
                const std::string thm = thumbnails.Find(path);
                if (!thm.empty()) {
                    // When the picture cannot be loaded the marker stays empty, so the next pass
                    // tries again.
                    if (list.SetPicture(row, thm)) {
                        MarkLookedUp(list, row, path);
                        result = 1;
                    }
                } else if (!list.ThumbnailJobRunning()) {
                    if (!list.CompactRows() && GetFileSize64(path) > 0) {
                        std::string stem = path;
                        StripExtension(stem);
                        list.StartThumbnailJob(path, stem + ".thm", row);
                    }
                    // Marked as soon as the job is started, not when it succeeds, so a video whose
                    // thumbnail fails is not tried again. The return ends the pass here; this
                    // row's probe and the later rows wait for the next one.
                    MarkLookedUp(list, row, path);
                    return result;
                } else if (list.IsVideoTabShown()) {
                    // While another job runs, the pass slows down for a quarter of a second, less
                    // if stop is set, and then goes on to this row's probe.
                    if (stop)
                        stop->WaitFor(std::chrono::milliseconds(250));
                    else
                        std::this_thread::sleep_for(std::chrono::milliseconds(250));
                }
            }
        }
        // The probe stands left of the || so that it runs even when result is already 1.
        if (probe && !list.IsClosing() && list.CellText(row, kColInfoMarker).empty())
            result = ProbeListRow(row, list, conv, stop) || result;
        if (!list.IsVideoTabShown() || list.IsClosing())
            break;
    }
    return result;
}

int VideoThumbnailJob(const std::string& video, int row, IVideoListHost& list, VideoConverter& conv,
                      const platform::Event* stop)
{
    if (conv.WorkFolder().empty())
        return -1;
    std::string thm;
    if (conv.MakeListThumbnail(video, stop, thm) < 0 || thm.empty())
        return -1;
    // The picture is loaded with no lock held; SetPicture puts it only into the row of its video.
    if (row < list.RowCount() && !list.HasPicture(row) && list.CellText(row, kColPath) == video &&
        list.SetPicture(row, thm)) {
        MarkLookedUp(list, row, video);
        list.Repaint();
    }
    return 0;
}

}  // namespace convert
