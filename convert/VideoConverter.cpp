/*
 * Runs an external converter through ConverterRunner to turn videos into AVI parts, make the first
 * pass for a DVD, grab thumbnail frames and read video details. A conversion plans its parts,
 * writes each into a temporary file, and gives them their final names once all have succeeded; a
 * thumbnail may follow. Probe reports and list thumbnails are remembered in two maps under
 * m_knownLock, each tied to the file's identity so that a changed file is not mistaken for the old
 * one. Thumbnail making is serialized by m_thumbnailLock because its working files have fixed
 * names.
 */
#include "convert/VideoConverter.h"

#include "convert/FolderThumbnails.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "core/FileHelpers.h"
#include "core/FolderHelpers.h"
#include "core/PathHelpers.h"
#include "convert/ImageFiles.h"
#include "platform/Event.h"
#include "platform/FdIo.h"

#include <FreeImage.h>

namespace convert {

namespace {

// A null event counts as not set, so callers without a stop event can pass nullptr.
bool IsSet(const platform::Event* e) { return e && e->IsSet(); }

// Probe reports remembered at most.
constexpr size_t kKnownLimit = 1024;

std::string WithoutExtension(const std::string& path)
{
    std::string s = path;
    StripExtension(s);
    return s;
}

// Folds ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 characters,
// must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

bool IsVobPath(const std::string& path)
{
    const int dot = FindExtension(path);
    return dot >= 0 && EqualsNoCase(std::string_view(path).substr(static_cast<size_t>(dot)), ".vob");
}

void RemoveFile(const std::string& path)
{
    if (!path.empty())
        ::unlink(path.c_str());
}

void RemoveFiles(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths)
        RemoveFile(path);
}

// Renames each temporary to its part; when one fails, the temporaries and the parts already renamed go.
bool RenameParts(const std::vector<std::string>& temps, const std::vector<std::string>& parts)
{
    // Example with three parts: if the second rename fails, k is 1, so parts[0] is deleted along
    // with the remaining temporaries. The unlink of a temporary that was already renamed finds
    // nothing and does no harm.
    for (size_t k = 0; k < temps.size(); ++k) {
        if (::rename(temps[k].c_str(), parts[k].c_str()) != 0) {
            RemoveFiles(temps);
            for (size_t j = 0; j < k; ++j)
                RemoveFile(parts[j]);
            return false;
        }
    }
    return true;
}

// Copies `from` into a new file `to` that must not exist yet; a partial copy is removed.
bool CopyToNewFile(const std::string& from, const std::string& to)
{
    const int in = platform::OpenRegularFile(from);
    if (in < 0)
        return false;
    // O_EXCL makes the open fail when `to` exists, and that return comes before any unlink, so a
    // file already there is left untouched.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    char buf[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0)
            break;
        // A short write counts as a failure too, since the rest of the block would be missing from
        // the copy.
        if (n < 0 || ::write(out, buf, static_cast<size_t>(n)) != n) {
            ok = false;
            break;
        }
    }
    // fsync and close stand before `&& ok` so that they run even after a failed copy; a write
    // error reported only at this point still makes the copy fail.
    ok = ::fsync(out) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    ::close(in);
    if (!ok)
        ::unlink(to.c_str());
    return ok;
}

// Translates a run into a kConvert code. A run that ended normally still fails if the disk filled
// up, the exit code is not 0 or the output has no bytes. Lack of space is tested first because it
// can also be the cause of an empty output.
int CodeForRun(const RunReport& run, const std::string& output)
{
    switch (run.result) {
    case kRunOk:
        if (run.noSpace)
            return kConvertDiskFull;
        if (run.outputEmpty || run.exitCode != 0 || GetFileSize64(output) == 0)
            return kConvertEmptyOutput;
        return kConvertOk;
    case kRunStopped:
        return kConvertCancelled;
    case kRunDiskFull:
        return kConvertDiskFull;
    case kRunDecodeFailed:
        return kConvertUndecodable;
    case kRunNoVideo:
        return kConvertNoVideo;
    default:
        return kConvertFailed;
    }
}

}  // namespace

std::string FindThumbnail(const std::string& video) { return ThumbnailIndex().Find(video); }

// The runner and the host are kept as references, so both must outlive the converter.
VideoConverter::VideoConverter(ConverterRunner& runner, IConvertHost& host, std::string dataFolder,
                               std::string appFolder)
    : m_runner(runner), m_host(host), m_dataFolder(std::move(dataFolder)), m_appFolder(std::move(appFolder))
{
}

std::string VideoConverter::WorkFolder() const
{
    // The fallback applies only to an empty data folder: a relative data folder gives an empty
    // result even when the app folder would be usable.
    const std::string& f = !m_dataFolder.empty() ? m_dataFolder : m_appFolder;
    if (f.empty() || f.front() != '/')
        return {};
    std::string folder = f;
    CreateFolderTree(folder);
    // The trailing slash goes because callers append "/" and a name; a lone "/" is kept.
    return folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
}

std::string VideoConverter::MakeTempVideoPath(const std::string& source) const
{
    const std::string folder = WorkFolder();
    if (folder.empty())
        return {};
    // The name ends in ".avi", so DeleteConvertedLeftovers matches the file if it stays behind in
    // the folder it cleans.
    return folder + "/" + MakeFatSafeName(MakeVideoTitle(source)) + " Wii.avi";
}

void VideoConverter::ShowConverting(bool show, const std::string& source)
{
    if (!show)
        return;
    std::string text = "Converting video file \"" + source + "\"";
    // The limit counts bytes, and the three dots come on top of it. CutUtf8 does the cutting
    // because a plain substr could split a character.
    if (text.size() > kStatusLimit)
        text = CutUtf8(text, kStatusLimit) + "...";
    m_host.SetStatusText(text);
    m_host.RepaintStatus();
}

void VideoConverter::ClearStatus(bool show)
{
    if (!show)
        return;
    m_host.SetStatusText("");
    m_host.SetProgressMode(0);
    m_host.RepaintStatus();
}

std::string VideoConverter::OutputPath(const VideoEncodeSettings& r, const char* defaultName) const
{
    if (!r.m_szDest.empty())
        return MakeAbsolute(r.m_szDest);
    const std::string folder = WorkFolder();
    return folder.empty() ? std::string() : folder + "/" + defaultName;
}

// Leaves the temporaries in place whatever the result: ConvertVideo renames them on success and
// removes them otherwise. `out.parts` gets a path before its temporary exists, so after a failure
// it can be one entry longer than `temps`.
int VideoConverter::ConvertParts(const VideoEncodeSettings& r, const std::string& target,
                                 const VideoPlacement& placement, int64_t dvdKnownSeconds, bool show,
                                 const platform::Event* stop, std::vector<std::string>& temps,
                                 std::vector<UniqueFd>& holds, ConvertOutcome& out)
{
    const std::string folder = GetFolderOfPath(target);
    const bool vob = IsVobPath(r.m_szSource);
    const std::vector<PartPlan> plan = PlanParts(r, vob, m_partSeconds);
    const int n = static_cast<int>(plan.size());
    const std::string title = MakeVideoTitle(r.m_szSource);
    std::string chain;
    // Hours of -1 mark simple mode, which passes an empty crop and pad chain on to the arguments.
    if (r.m_iStartHours != -1)
        chain =
            BuildCropPadChain(r.m_iWidth, r.m_iHeight,
                              BuildCropPadOptions(r.m_iWidth, r.m_iHeight, placement.videoFlags, placement.adjust));

    const std::string stem = WithoutExtension(target);
    int code = kConvertOk;
    for (int k = 0; k < n && code == kConvertOk; ++k) {
        // A stop before the first part is left to the runner, which gets the same event through
        // the options.
        if (k > 0 && IsSet(stop))
            return kConvertCancelled;
        // With three parts "clip.avi" becomes "clip 1.avi", "clip 2.avi" and "clip 3.avi"; a
        // single part keeps the target's name unchanged.
        const std::string final = n > 1 ? stem + " " + std::to_string(k + 1) + ".avi" : target;
        out.parts.push_back(final);
        UniqueFd hold;
        const std::string temp = MakeTempFile(folder, kPartTempPrefix, ".avi", hold);
        if (temp.empty())
            return kConvertFailed;
        temps.push_back(temp);
        // The descriptor moves to the caller's vector and so stays open beyond this loop turn,
        // through the later parts and the renames.
        holds.push_back(std::move(hold));

        RunOptions options;
        options.stop = stop;
        options.spaceFolder = folder;
        options.needsVideo = true;
        // The percentage at which part k starts, cut to a whole number: with three parts 0, 33 and
        // 66.
        const int64_t base = static_cast<int64_t>(100.0 / n * k);
        if (show) {
            options.progress.progress = &m_host.Progress();
            options.progress.repaint = [this] { m_host.RepaintStatus(); };
            m_host.Progress().store(static_cast<float>(base));
        }
        options.progress.llProgressBase = base;
        if (vob && dvdKnownSeconds > 0) {
            // A byte-joined VOB reports the duration of its first piece only: the known play time counts.
            options.progress.llConvertLength = dvdKnownSeconds;
            options.progress.llTimeDivisor = 2;
            // The first pass has filled the first half, so this one starts at 50 and the divisor
            // of 2 gives it the other half. This replaces the base set above.
            options.progress.llProgressBase = 50;
            options.progress.bDvdProgress = true;
        } else if (vob) {
            // Estimates the play time from the file size; a VOB too small for one full second
            // would give 0 and is raised to 1.
            options.progress.llConvertLength =
                std::max<int64_t>(1, static_cast<int64_t>(GetFileSize64(r.m_szSource) / kVobBytesPerSecond));
        } else {
            // Each part is measured against its own length and counts for one n-th of the whole.
            options.progress.llPartLength = plan[k].LengthHundredths();
            options.progress.llTimeDivisor = n;
        }
        const RunReport run = m_runner.Run(BuildConvertArgs(r, plan[k], title, chain, temp), options);
        out.lastTime = run.lastTime;
        code = CodeForRun(run, temp);
    }
    return code;
}

void VideoConverter::MakeConvertedThumbnail(const std::string& source, bool show, const platform::Event* stop,
                                            ConvertOutcome& out)
{
    if (show) {
        m_host.SetProgressMode(2);
        m_host.SetStatusText("Making video icon image file");
        m_host.RepaintStatus();
    }
    // The ".thm" takes its name from the first part, not from the source. The return value is not
    // used: if no picture can be made, `out.thumbnail` stays empty and the conversion still counts
    // as successful.
    MakeVideoThumbnail(source, stop, out.convertedFile, out.thumbnail, false, ThumbTarget::DataFolder);
    if (show)
        m_host.Progress().store(0.0f);
}

ConvertOutcome VideoConverter::ConvertVideo(const VideoEncodeSettings& r, int flags, const platform::Event* stop,
                                            const VideoPlacement& placement, int64_t dvdKnownSeconds,
                                            const std::string& shownName)
{
    // The outcome starts as kConvertFailed, so the early return without a code, taken when there
    // is no output path, reports a failure.
    ConvertOutcome out;
    const bool show = (flags & kConvertShowStatus) != 0;
    ShowConverting(show, shownName.empty() ? r.m_szSource : shownName);
    if (GetFileSize64(r.m_szSource) == 0) {
        out.code = kConvertBadSource;
        ClearStatus(show);
        return out;
    }
    const std::string target = OutputPath(r, "TEMP.AVI");
    if (target.empty()) {
        ClearStatus(show);
        return out;
    }

    // Every part goes to a temporary of its own; the final names are taken only once all parts succeeded.
    std::vector<std::string> temps;
    std::vector<UniqueFd> holds;
    const int code = ConvertParts(r, target, placement, dvdKnownSeconds, show, stop, temps, holds, out);
    // One failed or cancelled part discards the finished ones as well. `convertedFile` still names
    // the intended first part, though nothing has been renamed to it.
    if (code != kConvertOk) {
        RemoveFiles(temps);
        ClearStatus(show);
        out.code = code;
        out.convertedFile = out.parts.empty() ? target : out.parts.front();
        return out;
    }
    if (!RenameParts(temps, out.parts)) {
        ClearStatus(show);
        out.code = kConvertFailed;
        return out;
    }
    out.convertedFile = out.parts.front();
    out.code = kConvertOk;
    // A stop that arrives after the renames skips only the thumbnail; the finished video is kept
    // and reported as kConvertOk.
    if ((flags & kConvertMakeThumbnail) && !IsSet(stop))
        MakeConvertedThumbnail(r.m_szSource, show, stop, out);
    ClearStatus(show);
    return out;
}

ConvertOutcome VideoConverter::ConvertToMp4Ac3(const VideoEncodeSettings& r, int flags, const platform::Event* stop,
                                               const DvdPassProgress& dvd)
{
    ConvertOutcome out;
    const bool show = (flags & kConvertShowStatus) != 0;
    auto clearStatus = [&] { ClearStatus(show); };
    ShowConverting(show, r.m_szSource);
    const std::string target = OutputPath(r, "ZVRTEMP.MP4");
    if (target.empty()) {
        clearStatus();
        return out;
    }
    out.parts.push_back(target);
    out.convertedFile = target;
    UniqueFd hold;
    // The temporary lies in the target's own folder, so the later rename stays within one file
    // system and needs no copying. It is named ".avi" even though the target may be an ".MP4".
    const std::string temp = MakeTempFile(GetFolderOfPath(target), kPartTempPrefix, ".avi", hold);
    if (temp.empty()) {
        clearStatus();
        return out;
    }
    RunOptions options;
    options.stop = stop;
    options.spaceFolder = GetFolderOfPath(target);
    // Takes over the caller's length, base and divisor; the scale and the progress pointer are
    // then set here, whatever the caller's params held.
    options.progress = dvd.params;
    options.progress.fProgressScale = 1.0f;
    // Scales progress when only a part of the video is converted: a full duration of 6000 and a
    // trim of 1500 give 4. The tests for values above 0 also rule out a division by zero.
    if (r.m_bAdvanced && dvd.trimLength > 0 && dvd.trimLength != dvd.fullDuration && dvd.fullDuration > 0)
        options.progress.fProgressScale = static_cast<float>(static_cast<double>(dvd.fullDuration) / dvd.trimLength);
    if (show) {
        options.progress.progress = &m_host.Progress();
        options.progress.repaint = [this] { m_host.RepaintStatus(); };
    } else {
        options.progress.progress = nullptr;
    }
    const RunReport run = m_runner.Run(BuildDvdPassArgs(r.m_szSource, temp), options);
    out.lastTime = run.lastTime;
    out.code = CodeForRun(run, temp);
    // A failed rename changes the code first, so that the check below also removes the temporary.
    if (out.code == kConvertOk && ::rename(temp.c_str(), target.c_str()) != 0)
        out.code = kConvertFailed;
    if (out.code != kConvertOk)
        RemoveFile(temp);
    clearStatus();
    return out;
}

// Example for a file of 5,000,000 bytes or more: at 25 s, 2500 hundredths exceed 2000 and the seek
// stays 20; at 8 s, 800 / 200 gives 4, half the length. A video shorter than 2 s gives 0, its
// start. A missing or zero duration leaves the choice to the size alone.
int ThumbnailSeek(uint64_t size, const VideoInfo* info)
{
    const int seek = size >= 5000000 ? 20 : 6;
    if (!info || (info->m_llDuration == 0 && info->m_iDurationFraction == 0))
        return seek;
    const int64_t hundredths = info->m_llDuration * 100 + info->m_iDurationFraction;
    return hundredths > seek * 100 ? seek : static_cast<int>(hundredths / 200);
}

// A return of 1 does not mean that a picture exists: callers must look at `thm`, which is cleared
// first and filled only when the thumbnail is in place.
int VideoConverter::MakeVideoThumbnail(const std::string& source, const platform::Event* stop,
                                       const std::string& video, std::string& thm, bool atStart, ThumbTarget target,
                                       SourceReport* report)
{
    // Whatever happens, a waiting conversion learns that nothing more will come.
    struct Settle {
        SourceReport* report;
        ~Settle()
        {
            if (report)
                report->ready.Set();
        }
    } settle{report};
    thm.clear();
    const uint64_t size = GetFileSize64(source);
    if (size == 0)
        return -1;
    // Tries the lock without blocking first, so that a conversion waiting on `report` is released
    // at once instead of sitting through another thumbnail. Clearing `report` then keeps the later
    // run from writing to it.
    std::unique_lock turn(m_thumbnailLock, std::try_to_lock);
    if (!turn.owns_lock()) {
        if (report)
            report->ready.Set();
        report = nullptr;
        turn.lock();
    }
    const std::string folder = WorkFolder();
    if (folder.empty())
        return 1;
    const std::string frame = folder + "/tempthm.png";
    const std::string jpeg = folder + "/tempthm.jpg";
    // A frame left from an earlier run would pass the size check below as the result of this one.
    RemoveFile(frame);
    FileIdentity identity;
    // Identified before the run, so a source that changes meanwhile no longer matches what is
    // remembered about it.
    const bool identified = Identify(source, identity);
    VideoInfo known;
    int seek = atStart ? 0 : ThumbnailSeek(size, KnownVideoInfo(source, known) ? &known : nullptr);
    bool made = false;
    // With a report the converter has to run in any case, since its description of the source is
    // what the caller waits for.
    if (!report && identified && target == ThumbTarget::DataFolder) {
        // The picture made beside the unchanged source for the list is the one a run would make.
        const std::string earlier = MadeThumbnailOf(source, identity, seek);
        RemoveFile(jpeg);
        // CopyToNewFile refuses an existing file, hence the removal just before. Working on a copy
        // leaves the list's picture where it is when PlaceThumbnail renames the file.
        made = !earlier.empty() && CopyToNewFile(earlier, jpeg);
        if (made)
            return PlaceThumbnail(jpeg, video, target, thm);
    }
    RunOptions options;
    options.stop = stop;
    options.spaceFolder = folder;
    VideoInfo described;
    // Called while the converter is still running. `ready` is set last, after `info` and
    // `described`, so a waiting thread finds both complete. Without an identity nothing is handed
    // out here and `described` stays false.
    options.onInputDescribed = [&](std::string_view head) {
        ParseMediaInfo(head, described);
        if (report && identified) {
            report->info = described;
            RememberVideoInfo(source, identity, report->info);
            report->described = true;
            report->ready.Set();
        }
    };
    RunReport run = m_runner.Run(BuildThumbnailArgs(source, seek, frame), options);
    // A grab that came out empty (a video shorter than the seek, or one whose picture ends just before it) is
    // made again inside the video: at half its length, or at its start when its length is unknown. An input the
    // converter could not read is not tried again.
    const int64_t hundredths = described.m_llDuration * 100 + described.m_iDurationFraction;
    // Example: a 3 s video first tried at 6 s gives 300 / 200 = 1, so the second try is at 1 s. An
    // invalid description yields `seek` itself, which fails the `inside < seek` test and so
    // prevents a second run.
    const int inside = !described.m_bValid ? seek : hundredths > 0 ? static_cast<int>(hundredths / 200) : 0;
    if (!atStart && inside < seek && run.result != kRunStopped && GetFileSize64(frame) == 0 && !IsSet(stop)) {
        seek = inside;
        // The report may already be in use by the waiting thread, so the second run must not write
        // to it again.
        options.onInputDescribed = nullptr;
        run = m_runner.Run(BuildThumbnailArgs(source, seek, frame), options);
    }
    if (run.result == kRunOk && GetFileSize64(frame) > 0) {
        FIBITMAP* dib = LoadPicture(frame);
        FIBITMAP* ready = MakeJpegReady(dib);
        UnloadPicture(dib);
        // The picture is stretched to exactly 160x120 whatever its proportions. FreeImage_Rescale
        // returns a new bitmap, so the old one has to be released separately.
        if (ready && (FreeImage_GetWidth(ready) != 160 || FreeImage_GetHeight(ready) != 120)) {
            FIBITMAP* scaled = FreeImage_Rescale(ready, 160, 120, FILTER_BOX);
            UnloadPicture(ready);
            ready = scaled;
        }
        made = SaveJpeg(ready, jpeg);
        UnloadPicture(ready);
    }
    RemoveFile(frame);
    if (made) {
        PlaceThumbnail(jpeg, video, target, thm);
        FileIdentity picture;
        // An empty `thm` means the picture could not be placed, for instance because a ".thm" was
        // already there; then there is nothing to remember.
        if (identified && target == ThumbTarget::BesideVideo && !thm.empty() && Identify(thm, picture)) {
            std::lock_guard lock(m_knownLock);
            // At the limit the entry with the lowest path in map order makes room; a source
            // already in the map is overwritten and needs none.
            if (m_made.size() >= kKnownLimit && m_made.find(source) == m_made.end())
                m_made.erase(m_made.begin());
            // Stores the seek actually used, which after a second try differs from the first
            // choice. MadeThumbnailOf compares it, so a picture from another position is not
            // reused.
            m_made[source] = MadeThumbnail{identity, picture, thm, seek};
        }
    }
    // Needed when saving failed partway; after PlaceThumbnail the file is already gone.
    RemoveFile(jpeg);
    return 1;
}

int VideoConverter::PlaceThumbnail(const std::string& jpeg, const std::string& video, ThumbTarget target,
                                   std::string& thm)
{
    const std::string m = WithoutExtension(video) + ".thm";
    // The rename replaces an older ".thm" in one step, while the copy gives up if one exists,
    // which protects a user's own file.
    const bool placed =
        target == ThumbTarget::DataFolder ? ::rename(jpeg.c_str(), m.c_str()) == 0 : CopyToNewFile(jpeg, m);
    if (placed)
        thm = m;
    RemoveFile(jpeg);
    return 1;
}

std::string VideoConverter::MadeThumbnailOf(const std::string& source, const FileIdentity& now, int seek) const
{
    std::string path;
    {
        std::lock_guard lock(m_knownLock);
        const auto it = m_made.find(source);
        // A hit needs the same source state and the same seek; below, the picture itself must also
        // be as it was when made, so one that was edited, replaced or deleted is not used.
        if (it == m_made.end() || !(it->second.source == now) || it->second.seek != seek)
            return {};
        path = it->second.path;
        FileIdentity picture;
        if (!Identify(path, picture) || !(picture == it->second.picture))
            return {};
    }
    return path;
}

int VideoConverter::MakeListThumbnail(const std::string& video, const platform::Event* stop, std::string& thm)
{
    thm = FindThumbnail(video);
    if (!thm.empty())
        return 1;
    uint64_t free = 0;
    // Only a known free space of 0 stops the work; if the space cannot be read, the thumbnail is
    // tried anyway.
    if (StatvfsFreeSpace(GetFolderOfPath(video), free) && free == 0)
        return -1;
    return MakeVideoThumbnail(video, stop, video, thm, false, ThumbTarget::BesideVideo);
}

// Returns 0 even when the run failed, so callers must judge the report by its own fields. `r` is
// not reset here; ProbeVideoInfo does that.
int VideoConverter::RunVideoProbe(const std::string& path, const platform::Event* stop, VideoInfo& r)
{
    if (GetFileSize64(path) == 0)
        return -1;
    // The file is identified before the run: a change during it never passes for the probed file.
    FileIdentity identity;
    const bool identified = Identify(path, identity);
    RunOptions options;
    options.stop = stop;
    options.collect = &r;
    const RunReport run = m_runner.Run(BuildProbeArgs(path), options);
    // Only a report that is valid, done and from a normal run is kept; a stopped or partial one
    // would otherwise be served until the file changes.
    if (identified && run.result == kRunOk && r.m_bValid && r.m_bDone)
        RememberVideoInfo(path, identity, r);
    return 0;
}

int VideoConverter::ProbeVideoInfo(const std::string& path, const platform::Event* stop, VideoInfo& r)
{
    r.Reset();
    return RunVideoProbe(path, stop, r);
}

void VideoConverter::FillEncodeSettings(VideoEncodeSettings& r, const std::string& source, const std::string& dest,
                                        const EncodePanelSnapshot& panel, const VideoInfo* info,
                                        const platform::Event* stop)
{
    VideoInfo probed;
    if (!info) {
        // A failed probe is not reported: the settings are then filled from whatever the reset
        // record holds.
        if (!KnownVideoInfo(source, probed))
            ProbeVideoInfo(source, stop, probed);
        info = &probed;
    }
    // The `convert::` prefix is needed because this method hides the free function of the same
    // name.
    convert::FillEncodeSettings(r, source, dest, panel, *info);
}

bool VideoConverter::Identify(const std::string& path, FileIdentity& id)
{
    struct stat st {};
    // stat follows symbolic links, so the identity is that of the file a link points to; folders
    // and devices are refused.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    id.device = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
    id.size = static_cast<uint64_t>(st.st_size);
    id.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // The change time also moves when a program sets the modification time back, so such an edit
    // is still noticed.
    id.changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return true;
}

bool VideoConverter::KnownVideoInfo(const std::string& path, VideoInfo& out) const
{
    FileIdentity now;
    // The file is examined before the lock is taken, so a slow disk does not hold up other users
    // of the maps. `out` is left alone unless true is returned.
    if (!Identify(path, now))
        return false;
    std::lock_guard lock(m_knownLock);
    const auto it = m_known.find(path);
    if (it == m_known.end() || !(it->second.identity == now))
        return false;
    out = it->second.info;
    return true;
}

void VideoConverter::RememberVideoInfo(const std::string& path, const FileIdentity& identity, const VideoInfo& info)
{
    std::lock_guard lock(m_knownLock);
    // Updating a path already in the map removes nothing, as the map does not grow.
    if (m_known.size() >= kKnownLimit && m_known.find(path) == m_known.end()) {
        // The report remembered longest ago makes room.
        auto oldest = m_known.begin();
        for (auto it = m_known.begin(); it != m_known.end(); ++it)
            if (it->second.order < oldest->second.order)
                oldest = it;
        m_known.erase(oldest);
    }
    KnownInfo& k = m_known[path];
    k.identity = identity;
    // The number rises with each stored report, not with lookups, so a report that is often read
    // still ages.
    k.order = ++m_knownOrder;
    k.info = info;
}

// Chooses files by name alone, directly in this folder, so nothing worth keeping may be stored
// there under these extensions. An empty or relative path is refused, as it would depend on the
// current directory.
int DeleteConvertedLeftovers(const std::string& dataFolder)
{
    if (dataFolder.empty() || dataFolder.front() != '/')
        return 0;
    DIR* dir = ::opendir(dataFolder.c_str());
    if (!dir)
        return 0;
    // The names are collected first and deleted after the folder is closed, so the listing is not
    // changed while it is being read.
    std::vector<std::string> doomed;
    while (dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        // A length above 4 asks for at least one character before the extension, so a file called
        // just ".avi" stays.
        const bool converted = name.size() > 4 && (EqualsNoCase(name.substr(name.size() - 4), ".avi") ||
                                                   EqualsNoCase(name.substr(name.size() - 4), ".thm"));
        if (converted || name == "tempthm.png" || name == "tempthm.jpg")
            doomed.push_back(dataFolder + "/" + std::string(name));
    }
    ::closedir(dir);
    int deleted = 0;
    // Counts successful deletions only; a file that cannot be removed is passed over and the rest
    // still go.
    for (const std::string& path : doomed)
        if (GetPathType(path) == 1 && FileExists(path) && ::unlink(path.c_str()) == 0)
            ++deleted;
    return deleted;
}

}  // namespace convert
