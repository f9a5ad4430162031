/*
 * Turns the VOB parts of the requested title sets into one converted video. RunDvdConvert drives
 * it in a fixed order: sum the play time, prepare the work folder, convert each part to a numbered
 * piece, join the pieces, convert the joined file, then hand over the outputs. Conversion,
 * messages, card copy and PC list go through the host, so only file handling and sequencing live
 * here. Progress and result codes gather in one DvdJobOutcome that the helpers fill by reference.
 * Once the work folder has been requested, each way out runs the same clean-up, so whatever must
 * survive has to leave that folder first.
 */
#include "convert/DvdJob.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "convert/DvdTitles.h"
#include "core/FileHelpers.h"
#include "core/FolderHelpers.h"
#include "core/PathHelpers.h"
#include "platform/FdIo.h"
#include "res/strings/StringTable.h"

namespace convert {

namespace {

constexpr size_t kBufferSize = 131072;
constexpr size_t kPathLimit = 259;

// Resolves links and dots to an absolute path; an empty string stands for failure, so callers must
// not let two failures compare as equal.
std::string Canonical(const std::string& path)
{
    std::error_code ec;
    const auto p = std::filesystem::canonical(path, ec);
    return ec ? std::string() : p.string();
}

// Uses lstat, which does not follow a link in the last component, so a link that points to a
// folder is refused.
bool IsRealFolder(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// With onlyEmpty, files that already hold data stay on disk and just the zero-length ones go.
void DeleteFiles(const std::vector<std::string>& files, bool onlyEmpty)
{
    for (const std::string& f : files) {
        if (onlyEmpty && GetFileSize64(f) != 0)
            continue;
        std::remove(f.c_str());
    }
}

}  // namespace

int JoinVobFiles(const std::vector<std::string>& paths)
{
    if (paths.size() < 2)
        return kJoinOk;
    // Append mode keeps what paths[0] already holds, since the first piece is itself the start of
    // the joined file.
    FILE* target = std::fopen(paths[0].c_str(), "ab");
    if (!target)
        return kJoinOpenTarget;
    // The nothrow form gives null instead of an exception, so the failure can be returned as a
    // code after closing the target.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBufferSize]);
    if (!buffer) {
        std::fclose(target);
        return kJoinNoBuffer;
    }
    auto fail = [&](int code) {
        std::fclose(target);
        return code;
    };
    for (size_t j = 1; j < paths.size(); ++j) {
        // The size is taken before copying and is the yardstick for success: a piece that turns
        // out shorter or longer fails the join and is not deleted. An empty piece skips the loop,
        // matches at 0 and is removed.
        const uint64_t size = GetFileSize64(paths[j]);
        FILE* source = platform::OpenRegularStream(paths[j]);
        if (!source)
            return fail(kJoinOpenSource);
        uint64_t copied = 0;
        bool readError = false;
        while (copied < size) {
            // A piece of 300000 bytes arrives as 131072, 131072 and 37856 bytes. A read of nothing
            // before the size is reached counts as an error, even at a plain end of file.
            const size_t got = std::fread(buffer.get(), 1, kBufferSize, source);
            if (got == 0) {
                readError = std::ferror(source) != 0 || copied < size;
                break;
            }
            if (std::fwrite(buffer.get(), 1, got, target) != got) {
                // errno is read before fclose, which may overwrite it.
                const bool full = errno == ENOSPC;
                std::fclose(source);
                return fail(full ? kJoinDiskFull : kJoinWriteFailed);
            }
            copied += got;
        }
        std::fclose(source);
        if (readError || copied != size)
            return fail(kJoinWriteFailed);
        // Pushes buffered bytes out now, so that a full disk shows up while the source piece still
        // exists; without it the failure could surface after the delete below.
        if (std::fflush(target) != 0)
            return fail(errno == ENOSPC ? kJoinDiskFull : kJoinWriteFailed);
        // Only once its whole size is in the target.
        std::remove(paths[j].c_str());
    }
    // Closing can report a late write error as well, so its result decides the final code.
    if (std::fclose(target) != 0)
        return errno == ENOSPC ? kJoinDiskFull : kJoinWriteFailed;
    return kJoinOk;
}

std::string MakeDvdVideoName(const std::string& typed)
{
    std::string out = typed;
    for (char& c : out) {
        // The unsigned copy matters where char is signed: bytes from 0x80 up, as in UTF-8 letters,
        // would be negative and fall under the control-byte test. They pass through unchanged.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
            c == '<' || c == '>' || c == '|')
            c = '_';
    }
    if (out.empty() || out == "." || out == "..")
        return "DVD Video";
    return out;
}

std::string PrepareDvdTempFolder(const std::string& dataFolder)
{
    if (dataFolder.empty() || !IsRealFolder(dataFolder))
        return {};
    std::string temp = dataFolder + "/Temp";
    CollapseBackslashes(temp);
    struct stat st {};
    if (::lstat(temp.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            return {};  // a link or a file: never used, never deleted
        // Leftovers of an earlier run.
        std::error_code ec;
        // The folder itself stays and just its entries go. remove_all deletes a link as a link and
        // does not enter its target.
        for (const auto& e : std::filesystem::directory_iterator(temp, ec))
            std::filesystem::remove_all(e.path(), ec);
    } else if (::mkdir(temp.c_str(), 0700) != 0) {
        return {};
    }
    // Compares resolved paths, so a link further up cannot lead the job elsewhere. If neither path
    // resolves, an empty string is compared with "/Temp" and the folder is refused.
    if (Canonical(temp) != Canonical(dataFolder) + "/Temp")
        return {};
    return temp;
}

bool RemoveDvdTempFolder(const std::string& dataFolder)
{
    if (dataFolder.empty())
        return false;
    const std::string data = Canonical(dataFolder);
    std::string temp = dataFolder + "/Temp";
    CollapseBackslashes(temp);
    // Repeats the checks of the preparation step instead of relying on them, because the clean-up
    // also runs after that step has refused the folder.
    if (data.empty() || !IsRealFolder(temp) || Canonical(temp) != data + "/Temp")
        return false;
    return DeleteFolderTree(temp) == 0;
}

std::string DvdMountPointOf(const std::string& path)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
    if (ec || p.empty())
        return "/";
    struct stat st {};
    // The path need not exist yet: climb to the nearest ancestor that does, so that st holds a
    // real device number.
    while (::stat(p.c_str(), &st) != 0 && p.has_parent_path() && p != p.parent_path())
        p = p.parent_path();
    const dev_t dev = st.st_dev;
    // Climb while the parent is on the same device. With a disk mounted on /mnt/data,
    // /mnt/data/a/b climbs to /mnt/data and stops there, because /mnt has another device number.
    while (p.has_parent_path() && p != p.parent_path()) {
        struct stat up {};
        if (::stat(p.parent_path().c_str(), &up) != 0 || up.st_dev != dev)
            break;
        p = p.parent_path();
    }
    return p.string();
}

namespace {

// Whole seconds of every checked title; 0 (unknown) when one cannot be read.
int64_t KnownDuration(const std::vector<std::string>& ifoPaths)
{
    int64_t known = 0;
    for (const std::string& ifo : ifoPaths) {
        DvdPlayTime t;
        if (ReadIfoPlayTime(ifo, t) != 0)
            return 0;
        // Frames are dropped: 1:30:15 adds 5400 + 15 = 5415 seconds.
        known += t.hours * 3600 + t.minutes * 60 + t.seconds;
    }
    return known;
}

// Pieces count from 0, so piece 0 is also the join target and the source of the second pass.
std::string PiecePath(const std::string& temp, int k) { return temp + "/" + std::to_string(k) + ".vob"; }

void ShowTempDiskFull(IDvdJobHost& host, const std::string& dataFolder)
{
    std::string text = res::LoadString(res::IDS_TEMP_DISK_FULL);
    // Puts the mount point where the text has its first "%c"; a text without that mark is shown as
    // it is.
    const size_t at = text.find("%c");
    if (at != std::string::npos)
        text.replace(at, 2, DvdMountPointOf(dataFolder));
    host.Message(text);
}

// The message for a first pass that ended the job with code `r` on `source`.
void ShowFirstPassFailure(IDvdJobHost& host, int r, const std::string& source, const std::string& dataFolder)
{
    if (r == 4)
        host.Message(res::LoadString(res::IDS_DVD_PROTECTED));
    else if (r == 5)
        ShowTempDiskFull(host, dataFolder);
    else if (r == 6)
        host.Message(res::LoadString(res::IDS_CONVERT_UNDECODABLE) + "\r\n\r\n" + source);
}

// Every VOB part of every title set through the first pass into the numbered pieces of `temp`, in order.
// False when a stop or a failing pass ended it (its code in o.firstPassCode).
bool RunFirstPasses(const DvdJobRequest& request, IDvdJobHost& host, const platform::Event& stop,
                    const std::string& temp, int64_t known, DvdJobOutcome& o)
{
    int64_t timeOffset = 0;
    for (const std::string& ifo : request.ifoPaths) {
        // Part numbers start at 1, as part 0 is the menu. The first part that is absent or empty
        // ends the title set.
        for (int n = 1;; ++n) {
            const std::string source = GetDvdVobPath(ifo, n);
            if (source.empty())
                break;
            if (stop.IsSet()) {
                o.firstPassCode = 2;
                return false;
            }
            int64_t lastTime = 0;
            // o.pieces runs on across title sets: three parts followed by two give 0.vob to 4.vob,
            // so the join order is the playing order.
            const int r = host.FirstPass(source, PiecePath(temp, o.pieces), stop, known, timeOffset, lastTime);
            // Moves the progress base on, so that the next part continues where this one ended.
            timeOffset += lastTime;
            // Codes above 6 do not end the job: the part still counts as a piece and the next one
            // follows. Codes 1 to 6 and negative ones stop it.
            if (r == 0 || r > 6) {
                ++o.pieces;
                continue;
            }
            o.firstPassCode = r;
            ShowFirstPassFailure(host, r, source, request.dataFolder);
            return false;
        }
    }
    return true;
}

// Where the second pass writes: to the card, the typed name directly in the work folder; to the PC, the
// chosen path. Empty when refused.
std::string SecondPassTarget(const DvdJobRequest& request, const std::string& temp)
{
    if (request.toCard) {
        const std::string dest = temp + "/" + MakeDvdVideoName(request.output) + ".avi";
        // Directly in the work folder, never elsewhere.
        if (dest.size() > kPathLimit || dest.rfind('/') != temp.size())
            return {};
        return dest;
    }
    if (request.output.empty() || request.output.size() > kPathLimit)
        return {};
    return request.output;
}

// The second pass's outputs after its code `r`: copied to the card or listed on the PC when it converted,
// otherwise removed (those left empty, or all of them) with the message for the failure.
void HandleSecondPass(int r, const DvdJobRequest& request, IDvdJobHost& host, const platform::Event& stop,
                      const std::string& dest, const std::vector<std::string>& outputs, DvdJobOutcome& o)
{
    switch (r) {
    case 0:
        if (request.toCard) {
            bool kept = false;
            // The copy must finish here, because the caller deletes the work folder, where the
            // card target lies, right afterwards.
            o.copyCode = host.CopyToCard(outputs, stop, kept);
        } else {
            for (const std::string& f : outputs)
                host.AddPcFile(f);
        }
        break;
    case 2:
        // After a stop, an output that already has content is kept on this path.
        DeleteFiles(outputs, true);
        break;
    case 4:
        host.Message(res::LoadString(res::IDS_CONVERT_UNSUPPORTED) + "\r\n" + dest);
        DeleteFiles(outputs, false);
        break;
    case 5:
        host.Message(res::LoadString(res::IDS_CARD_FULL) + "\r\n" + dest);
        DeleteFiles(outputs, true);
        break;
    case 6:
        DeleteFiles(outputs, true);
        host.Message(res::LoadString(res::IDS_CONVERT_UNDECODABLE) + "\r\n\r\n" + dest);
        break;
    default:
        break;
    }
}

}  // namespace

DvdJobOutcome RunDvdConvert(const DvdJobRequest& request, IDvdJobHost& host, const platform::Event& stop)
{
    DvdJobOutcome o;
    host.Status("", 0.0f);
    const int64_t known = KnownDuration(request.ifoPaths);
    const std::string temp = PrepareDvdTempFolder(request.dataFolder);
    // Shared by the returns below: it removes the work folder, clears the status line and gives
    // back the outcome as filled so far.
    auto finish = [&] {
        RemoveDvdTempFolder(request.dataFolder);
        host.Status("", 0.0f);
        return o;
    };
    if (temp.empty()) {
        o.firstPassCode = 1;
        return finish();
    }
    if (!RunFirstPasses(request, host, stop, temp, known, o))
        return finish();

    std::vector<std::string> pieces;
    for (int k = 0; k < o.pieces; ++k)
        pieces.push_back(PiecePath(temp, k));
    o.joinCode = JoinVobFiles(pieces);
    if (o.joinCode != kJoinOk) {
        if (o.joinCode == kJoinDiskFull)
            ShowTempDiskFull(host, request.dataFolder);
        return finish();  // a partial 0.vob is never converted
    }

    const std::string dest = SecondPassTarget(request, temp);
    if (dest.empty())
        return finish();
    // A stop during the join is noticed here, since JoinVobFiles does not look at the event;
    // secondPassCode then stays -1.
    if (stop.IsSet())
        return finish();
    std::vector<std::string> outputs;
    o.secondPassCode = host.SecondPass(PiecePath(temp, 0), dest, stop, known, outputs);
    HandleSecondPass(o.secondPassCode, request, host, stop, dest, outputs, o);
    return finish();
}

}  // namespace convert
