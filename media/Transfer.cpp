// The transfer job: the walk over the selected rows and the per-file routines.
#include "media/Transfer.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/FolderAt.h"
#include "core/Jobs.h"
#include "core/PathHelpers.h"
#include "core/TextHelpers.h"
#include "core/Thread.h"
#include "convert/ConvertArgs.h"
#include "convert/PictureConvert.h"
#include "media/CardPaths.h"
#include "media/FileList.h"
#include "media/MediaLibrary.h"
#include "media/StringLoader.h"
#include "media/RemovableMemory.h"
#include "media/PictureHost.h"
#include "media/TransferFiles.h"
#include "platform/Event.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/UiBridge.h"
#include "res/strings/StringIds.h"

namespace media {

namespace {

constexpr size_t kStatusCut = 70;

std::string Lower(std::string s)
{
    for (char& c : s)
        c = FoldChar(c);
    return s;
}

// What follows the last '.' after the last '/', lower case.
std::string ExtensionOf(const std::string& path)
{
    std::string ext;
    CFileList::GetExtension(path.c_str(), ext);
    return Lower(ext);
}

std::string NameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The path without the extension of its last component.
std::string StemOf(const std::string& path)
{
    // A dot before the last slash belongs to a folder name: for "/v.1/clip" the dot is at 2 and
    // the slash at 4, so the path comes back whole.
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path;
    return path.substr(0, dot);
}

std::string CutStatus(const std::string& text)
{
    if (text.size() <= kStatusCut)
        return text;
    return text.substr(0, Utf8CutLength(text, kStatusCut)) + "...";
}

std::string Format1(const std::string& format, const std::string& a)
{
    std::string out = format;
    const size_t at = out.find("%s");
    if (at != std::string::npos)
        out.replace(at, 2, a);
    return out;
}

// The inner call uses up the first "%s", so the outer one finds the second. The first text must
// hold no "%s" itself, or the second would land inside it; the callers pass a formatted size
// there.
std::string Format2(const std::string& format, const std::string& a, const std::string& b)
{
    return Format1(Format1(format, a), b);
}

void Message(const std::string& text, unsigned type = platform::MB_OK) { platform::ShowMessageBox(text, type); }

bool IsSet(const platform::Event& e) { return e.IsSet(); }

// The result of unlink is ignored, since callers also name files that may not exist, such as a
// thumbnail that was not made.
void RemoveFile(const std::string& path)
{
    if (!path.empty())
        ::unlink(path.c_str());
}

bool IsFailure(ItemCopyResult r) { return r == ItemCopyResult::NotStarted || r == ItemCopyResult::Failed; }

// Deletes the converted files and the thumbnail beside each.
void DeleteConverted(const std::vector<std::string>& files)
{
    for (const std::string& f : files) {
        RemoveFile(f);
        RemoveFile(StemOf(f) + ".thm");
    }
}

}  // namespace

// The count goes before the first blank and quote, so quotes within the file name do not matter.
// With "Copying: " followed by a blank and the quoted name, and a count of " (2/5)", the head
// loses its last blank and the result reads Copying: (2/5) "a". A text without a quoted name gets
// the count at its end.
std::string WithFileCount(const std::string& text, const std::string& count)
{
    if (count.empty() || text.empty())
        return text;
    const size_t quote = text.find(" \"");
    if (quote == std::string::npos)
        return text + count;
    // "Copying: " already ends in a blank: the count follows it with no second one.
    std::string head = text.substr(0, quote);
    if (!head.empty() && head.back() == ' ' && count.front() == ' ')
        head.pop_back();
    return head + count + text.substr(quote);
}

TransferItem ItemForFile(const std::string& path, int row)
{
    TransferItem item;
    item.row = row;
    item.source = path;
    CFileList::MakeEntryName(path.c_str(), item.target, CFileList::kAttrFile);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        item.size = st.st_size;
    return item;
}

CTransfer::CTransfer(ITransferHost& host, CRemovableMemory& card, CMediaLibrary& library,
                     convert::VideoConverter& converter)
    : m_host(host), m_card(card), m_library(library), m_converter(converter)
{
}

// The job body and the callbacks it hands to the GUI thread use this object and its references, so
// the jobs it owns are joined before its members go.
CTransfer::~CTransfer() { JoinOwnerJobs(this, 0); }

void CTransfer::RegisterJobs()
{
    RegisterJobBody<CTransfer>(JOB_TRANSFER, [](CTransfer& t, CThread& job) { return t.TransferJob(job); });
}

// Refuses while the window closes or the busy slot is held, so one main job runs at a time. The
// request is moved into a shared object wrapped in std::any; TransferJob asks for that same type
// back, and the two must stay alike.
bool CTransfer::Start(int argument, TransferRequest request, int priority)
{
    if (m_host.IsClosing() || m_host.BusySlot().IsTaken())
        return false;
    auto payload = std::make_shared<TransferRequest>(std::move(request));
    return CThread::StartJob(m_host.BusySlot(), this, JOB_TRANSFER, argument, {}, static_cast<JobPriority>(priority),
                             std::any(payload));
}

std::string CTransfer::ConvertedFile() const
{
    std::lock_guard lock(m_mutex);
    return m_strConvertedFile;
}

std::string CTransfer::LastTarget() const
{
    std::lock_guard lock(m_mutex);
    return m_strLastTarget;
}

void CTransfer::SetConvertedFile(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    m_strConvertedFile = path;
}

void CTransfer::SetStatus(const std::string& text)
{
    m_host.SetStatusText(text);
    m_host.RepaintStatus();
}

// The third of twelve files gives " (3/12)". A walk of one file shows no count, and index 0 means
// that no walk is running.
std::string CTransfer::FileCount() const
{
    if (m_iWalkTotal < 2 || m_iWalkIndex == 0)
        return {};
    return " (" + std::to_string(m_iWalkIndex) + "/" + std::to_string(m_iWalkTotal) + ")";
}

void CTransfer::RelistSoon(int tab, const std::string& group)
{
    // Each relisting reads the whole card folder: one per file would make a copy of many files slow with
    // the square of their number.
    const auto now = std::chrono::steady_clock::now();
    // Skips the request while an earlier one still waits on the GUI thread, or too soon after the
    // last. A skipped request loses nothing, because TransferSelected refreshes the card view once
    // more when the walk ends.
    if (m_relistPending.load() || now - m_lastRelist < kRelistEvery)
        return;
    m_lastRelist = now;
    m_relistPending = true;
    PostGui([this, tab, group] {
        m_relistPending = false;
        m_host.RefreshCardView();
        if (!group.empty())
            m_host.SelectCardGroupRow(tab, group);
    });
}

void CTransfer::FinishRelist(int tab, const std::string& group)
{
    OnGui([this, tab, group] {
        m_host.RefreshCardView();
        if (!group.empty())
            m_host.SelectCardGroupRow(tab, group);
    });
    m_relistPending = false;
}

// Returns after fn has run, so fn may capture locals by reference and hand back a result, as the
// look-up in ChooseConvertOutputName does. When the window is closing fn is skipped and such a
// result keeps its starting value.
void CTransfer::OnGui(const std::function<void()>& fn)
{
    platform::UiBridge::Invoke(
        [&]() {
            if (!m_host.IsClosing())
                fn();
            return 0;
        },
        0);
}

// Does not wait, so fn must own what it uses; the callers capture by value. By the time it runs
// this object may be gone, so m_alive is tested first: m_host is reached through this object.
void CTransfer::PostGui(std::function<void()> fn)
{
    std::weak_ptr<int> alive = m_alive;
    platform::UiBridge::Post([alive, this, fn = std::move(fn)] {
        if (alive.lock() && !platform::UiBridge::IsClosing() && !m_host.IsClosing())
            fn();
    });
}

std::string CTransfer::DataFolder() const { return m_dataFolder.empty() ? m_converter.WorkFolder() : m_dataFolder; }

// Runs on the job thread. The tab picks the work: 0 converts or copies videos, 1 and 2 copy files,
// 4 and 6 go to the host's saves work. A missing payload or another tab does nothing, yet the slot
// is still released and the end posted.
int CTransfer::TransferJob(CThread& job)
{
    const platform::Event& stop = job.StopEvent();
    std::shared_ptr<TransferRequest> request = job.Payload<TransferRequest>();
    if (request) {
        m_strOutputPath = request->lastOutputPath;
        switch (request->tab) {
        case 0:
            TransferSelected(*request, job.Argument() == 1 ? TRANSFER_CONVERT_ONLY : TRANSFER_TO_CARD, stop);
            break;
        case 1:
        case 2:
            TransferSelected(*request, TRANSFER_COPY, stop);
            m_bCardListCurrent = 1;
            break;
        case 4:
        case 6:
            m_host.RunSavesWork(request->tab, job.Argument(), stop);
            break;
        default:
            break;
        }
    }
    // Released before the end is posted: Start refuses while the slot is taken, so a job started
    // in answer to that notice would otherwise be turned away.
    job.ReleaseSlot(m_host.BusySlot());
    if (!m_host.IsClosing())
        m_host.PostJobFinished(job);
    return 0;
}

// Walks the items in order until one asks to end or the stop event is set. Copies of music and
// pictures gather in m_group and are put in place in batches; videos are converted or copied one
// at a time. The views are refreshed after the loop, so they also show what a cancelled walk
// achieved.
void CTransfer::TransferSelected(const TransferRequest& request, int type, const platform::Event& stop)
{
    bool relist = false;
    bool refill = false;
    if (type == TRANSFER_CONVERT_ONLY) {
        // The converted files added later are then the only new entries.
        OnGui([this] {
            m_library.MarkCurrentListListed();
            m_library.NoteListsChanged();
        });
    }
    bool endWalk = false;
    m_iWalkTotal = request.items.size();
    m_iWalkIndex = 0;
    m_relistPending = false;
    // Made for a plain copy walk. Without a group, CommitGroup and CommitGroupWhenDue return true
    // at once.
    if (type == TRANSFER_COPY)
        m_group = std::make_unique<CardCopyGroup>();
    for (const TransferItem& item : request.items) {
        if (endWalk || IsSet(stop))
            break;
        ++m_iWalkIndex;
        m_bTransferRunning = 1;
        if (type == TRANSFER_COPY) {
            endWalk = CopyMediaFileToCard(request, item, stop) == MediaFileStep::EndWalk;
            continue;
        }
        if (type == TRANSFER_TO_CARD) {
            const std::string ext = ExtensionOf(item.source);
            if (ext.size() < 10 && ext == "vob") {
                Message(LoadString(res::IDS_VOB_COPY_REFUSED));
                PostGui([this, tab = request.tab, item] { m_host.DeselectPcRow(tab, item.row, item.source); });
                continue;
            }
            relist = true;
        } else {
            refill = true;
        }
        endWalk = ConvertAndWriteVideo(request, item, stop, type) == VideoStep::EndWalk;
        // The row is let go whatever the video came to. The item is captured by value because the
        // posted call may run after the request is gone.
        PostGui([this, tab = request.tab, item] { m_host.DeselectPcRow(tab, item.row, item.source); });
    }
    // The files written before a cancel or a failure count too, once in place.
    CommitGroup();
    m_group.reset();
    m_bTransferRunning = 0;
    const bool copied = type == TRANSFER_COPY && m_iWalkIndex > 0;
    m_iWalkIndex = 0;
    m_iWalkTotal = 0;
    // Also after a cancel: the card shows what the walk wrote before it.
    if (copied)
        FinishRelist(request.tab, LastTarget());
    if (relist)
        OnGui([this] { m_host.RefreshCardView(); });
    if (refill && !m_host.IsClosing()) {
        OnGui([this] {
            // The list lock is held across sorting, filling and marking, so the list cannot change
            // under its other users between the steps. Marking comes last: the new entries are
            // still unmarked while the view is filled.
            const auto lists = m_library.LockLists();
            m_library.SortCurrentList();
            m_host.FillPcListView();
            m_library.MarkCurrentListListed();
        });
    }
}

// A picture goes through the picture routine when a copy mode is set or its extension is not
// exactly "jpg", so ".jpeg" takes that way too; everything else is copied byte for byte by
// CopyListItemToCard.
MediaFileStep CTransfer::CopyMediaFileToCard(const TransferRequest& request, const TransferItem& item,
                                             const platform::Event& stop)
{
    const std::string ext = ExtensionOf(item.source);
    MediaFileStep result = MediaFileStep::GoOn;
    bool deselect = false;
    const bool pictures = request.tab == 2;
    if (pictures && (request.imageCopyMode != 0 || ext != "jpg")) {
        // The picture routine writes outside the group, so pending copies are put in place first;
        // if one of them fails the walk ends before this picture is touched.
        if (!CommitGroup())
            return MediaFileStep::EndWalk;
        const std::string root = m_card.GetCardRoot();
        // A group seen on another card than the one in the drive now is not carried over: the root.
        const std::string group =
            m_library.GroupForCopy(!request.openGroup.empty() ? request.openGroup : request.clickedGroup);
        {
            std::lock_guard lock(m_mutex);
            m_strLastTarget = request.openGroup.empty() ? group : std::string();
        }
        PictureHost host(m_host, m_card, FileCount());
        const int r = root.empty() ? convert::kPictureSaveFailed
                                   : convert::CopyImageToCard(item.source, request.imageCopyMode, root,
                                                              m_card.GetFolderOfKind(kFolderPictures), group, host);
        // An unreadable or undecodable picture is told and its row stays selected, but the walk
        // goes on.
        if (r == convert::kPictureUnreadable) {
            SetStatus("");
            Message(LoadString(res::IDS_OPEN_FILE_DENIED) + item.source);
        } else if (r == convert::kPictureUndecodable) {
            SetStatus("");
            Message(LoadString(res::IDS_SOURCE_INVALID) + "\r\n\r\n" + item.source);
        } else {
            deselect = true;
        }
    } else {
        const ItemCopyResult r = CopyListItemToCard(request, item, stop, nullptr);
        // A skipped file matches neither test: the walk goes on and its row stays selected.
        if (r == ItemCopyResult::NotStarted || r == ItemCopyResult::Failed)
            result = MediaFileStep::EndWalk;
        else if (r == ItemCopyResult::Copied)
            deselect = !m_bLastCopyPending;  // a pending copy is let go when its group is committed
    }
    if (deselect)
        PostGui([this, tab = request.tab, item] { m_host.DeselectPcRow(tab, item.row, item.source); });
    if (!CommitGroupWhenDue())
        result = MediaFileStep::EndWalk;
    if (IsSet(stop))
        return MediaFileStep::Stopped;
    RelistSoon(request.tab, LastTarget());
    return result;
}

// Handles one video in one of three ways: copied as it is, converted into a temporary and copied
// onto the card, or converted into a file on the PC that joins the list. EndWalk makes the caller
// give up the remaining videos; Stopped needs no handling there, as the loop tests the stop event
// itself.
VideoStep CTransfer::ConvertAndWriteVideo(const TransferRequest& request, const TransferItem& item,
                                          const platform::Event& stop, int type)
{
    if (item.source.empty())
        return VideoStep::Stopped;
    VideoStep result = VideoStep::Done;
    m_bKeepConverted = false;
    if (type == TRANSFER_TO_CARD) {
        SetConvertedFile("");
        if (request.copyWithoutConverting) {
            // The source stands in for the converted files. Nothing here deletes it, as
            // DeleteConverted is called for conversions alone.
            const std::vector<std::string> files{item.source};
            // A skip goes on with the next video; failures end the walk.
            if (IsFailure(CopyListItemToCard(request, item, stop, &files)))
                result = VideoStep::EndWalk;
        } else {
            const std::string temp = m_converter.MakeTempVideoPath(item.source);
            SetConvertedFile(temp);
            // The thumbnail is taken from the source, so it is made while the video converts. A source
            // the list has not probed yet is described by the thumbnail run as it starts.
            convert::VideoInfo known;
            const bool isKnown = m_converter.KnownVideoInfo(item.source, known);
            convert::SourceReport report;
            std::string thm;
            // The thread uses locals by reference, so it has to be joined before they go out of
            // scope; thm must not be read until then.
            std::thread thumbnail([&] {
                if (!temp.empty())
                    m_converter.MakeVideoThumbnail(item.source, &stop, temp, thm, false,
                                                   convert::VideoConverter::ThumbTarget::DataFolder,
                                                   isKnown ? nullptr : &report);
                // Set at the end whatever happened, so that the wait below cannot hang when temp
                // is empty and no thumbnail is made.
                report.ready.Set();
            });
            const convert::VideoInfo* info = isKnown ? &known : nullptr;
            if (!isKnown) {
                report.ready.Wait();
                if (report.described)
                    info = &report.info;
            }
            convert::VideoEncodeSettings r;
            m_converter.FillEncodeSettings(r, item.source, temp, request.panel, info, &stop);
            const convert::ConvertOutcome out =
                m_converter.ConvertVideo(r, convert::kConvertShowStatus, &stop, request.placement);
            thumbnail.join();
            // Parts are named "<title> Wii 1.avi", ...: the thumbnail goes beside the first.
            if (!thm.empty() && !out.parts.empty() && out.code == convert::kConvertOk &&
                StemOf(out.parts.front()) + ".thm" != thm) {
                // With parts, "T Wii.thm" becomes "T Wii 1.thm" beside "T Wii 1.avi". A thumbnail
                // that cannot be renamed is removed at once, because DeleteConverted goes by the
                // names of the parts and would not find it under its old name.
                if (::rename(thm.c_str(), (StemOf(out.parts.front()) + ".thm").c_str()) != 0)
                    RemoveFile(thm);
            } else if (!thm.empty() && out.code != convert::kConvertOk) {
                RemoveFile(thm);
            }
            result = OnConvertOutcome(out, item, "\r\n\r\n", [&] {
                if (IsSet(stop)) {
                    DeleteConverted(out.parts);
                    return VideoStep::EndWalk;
                }
                const VideoStep step = IsFailure(CopyListItemToCard(request, item, stop, &out.parts))
                                           ? VideoStep::EndWalk
                                           : VideoStep::Done;
                // CopyListItemToCard sets the flag through TellCopyResult when the user kept the
                // files or a move failed; otherwise the temporaries go, whether or not they were
                // copied.
                if (!m_bKeepConverted)
                    DeleteConverted(out.parts);
                return step;
            });
        }
    } else {
        std::string output;
        if (ChooseConvertOutputName(item, output) == 0) {
            SetConvertedFile(output);
            convert::VideoEncodeSettings r;
            m_converter.FillEncodeSettings(r, item.source, output, request.panel, nullptr, &stop);
            const convert::ConvertOutcome out = m_converter.ConvertVideo(
                r, convert::kConvertShowStatus | convert::kConvertMakeThumbnail, &stop, request.placement);
            result = OnConvertOutcome(out, item, "\r\n", [&] {
                if (IsSet(stop)) {
                    DeleteConverted(out.parts);
                } else {
                    for (const std::string& part : out.parts)
                        OnGui([this, part] { m_library.AddPcFile(part, 1, std::string()); });
                }
                return VideoStep::Done;
            });
        }
    }
    SetConvertedFile("");
    if (IsSet(stop))
        return VideoStep::Stopped;
    // The address tells the last item, so item must be an element of request.items and not a copy.
    // After the last one TransferSelected refreshes the view itself.
    if (type == TRANSFER_TO_CARD && !request.items.empty() && &item != &request.items.back())
        RelistSoon(request.tab, std::string());
    return result;
}

// What a conversion came to: `converted` takes the converted files; every other outcome is told here
// and its files deleted. The two kinds of conversion part their unsupported-encoding and out-of-space
// messages from the name with their own line breaks.
VideoStep CTransfer::OnConvertOutcome(const convert::ConvertOutcome& out, const TransferItem& item,
                                      const char* lineBreak, const std::function<VideoStep()>& converted)
{
    switch (out.code) {
    case convert::kConvertOk:
        return converted();
    case convert::kConvertCancelled:
        DeleteConverted(out.parts);
        return VideoStep::EndWalk;
    case convert::kConvertFailed:
    case convert::kConvertEmptyOutput:
        DeleteConverted(out.parts);
        Message(LoadString(res::IDS_CONVERT_UNSUPPORTED) + lineBreak + item.target);
        return VideoStep::Done;
    case convert::kConvertDiskFull:
        DeleteConverted(out.parts);
        Message(LoadString(res::IDS_CARD_FULL) + lineBreak + item.target);
        return VideoStep::Done;
    case convert::kConvertUndecodable:
        DeleteConverted(out.parts);
        Message(LoadString(res::IDS_CONVERT_UNDECODABLE) + "\r\n\r\n" + item.target);
        return VideoStep::Done;
    case convert::kConvertBadSource:
        Message(LoadString(res::IDS_SOURCE_INVALID) + "\r\n\r\n" + item.target);
        return VideoStep::Done;
    case convert::kConvertNoVideo:
        Message(std::string(convert::kNoVideoText) + "\r\n\r\n" + item.target);
        return VideoStep::Done;
    default:
        DeleteConverted(out.parts);
        return VideoStep::Done;
    }
}

void CTransfer::ShowCopyFailure(const std::string& text)
{
    // A card that went away says so; "out of space" would send the user looking for the wrong cause.
    if (!m_card.CardStillThere())
        Message(text + "\r\n\r\n" + LoadString(res::IDS_CARD_NOT_FOUND));
    else
        Message(text);
}

// Copies one item in three steps: check the free space, write, then refresh the space and tell the
// result. Tabs 1 and 2 write a single file and may leave it pending in the group; other tabs hand
// their list of finished files to CopyFilesToCard.
ItemCopyResult CTransfer::CopyListItemToCard(const TransferRequest& request, const TransferItem& item,
                                             const platform::Event& stop, const std::vector<std::string>* converted)
{
    if (item.source.empty())
        return ItemCopyResult::NotStarted;
    m_card.SetProgressPercent(0.0f);
    {
        std::lock_guard lock(m_mutex);
        m_strLastTarget.clear();
    }
    SetStatus(WithFileCount(CutStatus(LoadString(res::IDS_COPYING) + " \"" + item.target + "\""), FileCount()));
    const int tab = request.tab;
    // For tab 0 item.size is the size of the source, which does not tell how large the converted
    // video is, so no check is made here; a full card shows as WriteFailed.
    if (tab != 0) {
        // The first file of a walk reads the card's space; the others go by what the walk wrote since.
        if (m_iWalkIndex == 1)
            m_card.RefreshSpace();
        else
            m_card.RefreshSpaceAfterWrite(0);
        // Reads 0 when no card is ready, so without a card a file of one byte or more is refused
        // here.
        const int64_t freeBytes = m_card.GetFreeBytes();
        if (item.size > freeBytes) {
            Message(
                Format2(LoadString(res::IDS_CARD_SPACE_NEEDED), FormatSize(freeBytes, 0), FormatSize(item.size, 0)));
            SetStatus("");
            return ItemCopyResult::NotStarted;
        }
    }
    CardCopyResult r = CardCopyResult::Copied;
    std::string target;
    if (tab == 1 || tab == 2) {
        // A group seen on another card than the one in the drive now is not carried over: the root.
        std::string group = m_library.GroupForCopy(request.openGroup);
        if (request.openGroup.empty() && !request.clickedGroup.empty()) {
            group = m_library.GroupForCopy(request.clickedGroup);
            std::lock_guard lock(m_mutex);
            m_strLastTarget = group;
        }
        target = m_card.MakeCardPath(group.empty() ? "/" : group, item.target);
        // A second file of the same name waits for the first to be in place, so that it is asked about.
        const auto sameName = [&](const GroupItem& g) { return FoldedNameEqual(g.target, target); };
        if (std::any_of(m_groupItems.begin(), m_groupItems.end(), sameName) && !CommitGroup()) {
            SetStatus("");
            return ItemCopyResult::Failed;
        }
        CopyToCardRequest copy;
        copy.source = item.source;
        copy.target = target;
        copy.folderKind = tab == 1 ? kFolderMusic : kFolderPictures;
        copy.stop = &stop;
        copy.progress = &m_host;
        copy.group = m_group.get();
        // The result Copied does not tell a pending file from one already in place; the growth of
        // the group does.
        const size_t before = m_group ? m_group->Size() : 0;
        r = m_card.CopyFileToCard(copy);
        m_bLastCopyPending = m_group && m_group->Size() > before;
        if (m_bLastCopyPending) {
            if (m_groupItems.empty())
                m_groupStart = std::chrono::steady_clock::now();
            // One entry for each file the group took, in the same order: CommitGroup matches
            // results to items by index, so the two lists must grow together.
            m_groupItems.push_back({item, tab, target});
        }
    } else {
        CopyFilesRequest copy;
        copy.files = converted;
        copy.kind = request.altCardKind ? kFolderVideoAlt : kFolderVideo;
        copy.stop = &stop;
        copy.folder = m_card.GetFolderOfKind(kFolderVideo);
        r = CopyFilesToCard(copy);
        target = m_card.GetLastWrittenPath();
    }
    if (tab == 1 || tab == 2)
        m_card.RefreshSpaceAfterWrite(r == CardCopyResult::Copied ? item.size : 0);
    else
        m_card.RefreshSpace();
    SetStatus("");
    return TellCopyResult(r, tab, item, target, converted);
}

// Turns a result into its message and into what the walk needs to know. CommitGroup passes no
// converted files, so a file that fails there gets a message and no offer to keep anything.
ItemCopyResult CTransfer::TellCopyResult(CardCopyResult r, int tab, const TransferItem& item,
                                         const std::string& target, const std::vector<std::string>* converted)
{
    switch (r) {
    case CardCopyResult::Copied:
        return ItemCopyResult::Copied;
    case CardCopyResult::SourceUnreadable:
        Message(LoadString(res::IDS_OPEN_FILE_FAILED) + "\r\n" + item.source);
        return ItemCopyResult::Failed;
    case CardCopyResult::TargetRefused:
        ShowCopyFailure(LoadString(res::IDS_CARD_CREATE_FAILED) + "\r\n" +
                        NameOf(target.empty() ? item.target : target));
        // Only converted files of ours can be kept; anything else already has its one message.
        if (HoldsConvertedFiles(converted))
            m_bKeepConverted = OfferToKeepConvertedFiles(tab, converted) != KeepResult::NotKept;
        return ItemCopyResult::Failed;
    case CardCopyResult::WriteFailed: {
        ShowCopyFailure(LoadString(res::IDS_CARD_WRITE_ERROR));
        KeepResult kept = KeepResult::NotKept;
        // Converted files of ours are offered for keeping; a video copied as it is gets the full card's text
        // alone, unless the card went away (which the first message already said).
        if (HoldsConvertedFiles(converted) || (converted && m_card.CardStillThere()))
            kept = OfferToKeepConvertedFiles(tab, converted);
        m_bKeepConverted = kept != KeepResult::NotKept;
        // Files moved to a folder of the user's choice count as delivered, so the walk goes on
        // although the card did not take them. A failed move ends it, but its files are kept.
        return kept == KeepResult::Moved ? ItemCopyResult::Copied : ItemCopyResult::Failed;
    }
    case CardCopyResult::TooLarge:
        Message(TooLargeText(item.target));
        if (HoldsConvertedFiles(converted))
            m_bKeepConverted = OfferToKeepConvertedFiles(tab, converted) != KeepResult::NotKept;
        return ItemCopyResult::Failed;
    case CardCopyResult::Stopped:
    case CardCopyResult::Skipped:
        return ItemCopyResult::StoppedOrSkipped;
    default: {
        char text[96];
        std::snprintf(text, sizeof text, "Unknown error %i writing to the SD card.", static_cast<int>(r));
        Message(text);
        return ItemCopyResult::Failed;
    }
    }
}

bool CTransfer::CommitGroup()
{
    if (!m_group || m_groupItems.empty())
        return true;
    const std::vector<CardCopyResult> results = m_group->Commit();
    std::vector<GroupItem> items;
    // m_groupItems is emptied along with the group, so that the next file starts a new batch with
    // its own start time.
    items.swap(m_groupItems);
    bool ok = true;
    std::vector<TransferItem> done;
    for (size_t i = 0; i < items.size() && i < results.size(); ++i) {
        // Files in place are gathered for one posted call. Of the failures the first alone is
        // told: it turns ok false, so a card pulled out under forty pending files does not give
        // forty messages.
        if (results[i] == CardCopyResult::Copied)
            done.push_back(items[i].item);
        else if (ok)
            ok = TellCopyResult(results[i], items[i].tab, items[i].item, items[i].target, nullptr) ==
                 ItemCopyResult::Copied;
    }
    if (!done.empty())
        PostGui([this, tab = items.front().tab, done] {
            for (const TransferItem& item : done)
                m_host.DeselectPcRow(tab, item.row, item.source);
        });
    return ok;
}

// Commits when the group has enough files, enough bytes or has waited long enough, whichever comes
// first. There is no timer: the age is looked at when a file has been handled.
bool CTransfer::CommitGroupWhenDue()
{
    if (!m_group || m_groupItems.empty())
        return true;
    if (m_group->Size() < kGroupFiles && m_group->Bytes() < kGroupBytes &&
        std::chrono::steady_clock::now() - m_groupStart < kGroupWait)
        return true;
    return CommitGroup();
}

std::string CTransfer::TooLargeText(const std::string& name)
{
    return "The memory card's file system (FAT32) cannot hold files of 4 GB or more:\r\n\r\n" + name;
}

CardCopyResult CTransfer::CopyFilesToCard(const CopyFilesRequest& request)
{
    if (!request.files || request.files->empty())
        return CardCopyResult::SourceUnreadable;
    const std::vector<std::string>& files = *request.files;
    const int n = static_cast<int>(files.size());
    std::string thumbSource;
    std::optional<CardCopyResult> firstFailure;
    CardCopyResult last = CardCopyResult::Copied;
    for (int i = 0; i < n; ++i) {
        const std::string& path = files[static_cast<size_t>(i)];
        const std::string name = NameOf(path);
        std::string status = LoadString(res::IDS_COPYING);
        if (n > 1)
            status += " (" + std::to_string(i + 1) + "/" + std::to_string(n) + ") ";
        SetStatus(status + " \"" + name + "\"");
        CopyToCardRequest copy;
        copy.source = path;
        copy.target = m_card.MakeCardPath(request.folder, name);
        copy.folderKind = request.kind;
        copy.stop = request.stop;
        copy.progress = &m_host;
        copy.overwriteSilently = request.overwrite;
        const CardCopyResult r = m_card.CopyFileToCard(copy);
        if (r == CardCopyResult::Copied) {
            if (i == 0) {
                thumbSource = convert::FindThumbnail(path);
                if (thumbSource.empty())
                    thumbSource = StemOf(path) + ".thm";
            }
            struct stat st {};
            if (!thumbSource.empty() && ::stat(thumbSource.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                CopyToCardRequest thumb;
                thumb.source = thumbSource;
                // Built from the path last written, so that the thumbnail follows a file renamed
                // at the prompt.
                thumb.target = ThumbnailTarget(m_card.GetLastWrittenPath());
                thumb.folderKind = kFolderNone;
                thumb.stop = request.stop;
                thumb.append = ThumbnailTrailer(path, i, n);
                thumb.reportProgress = false;
                thumb.overwriteSilently = true;
                // The result is dropped: a video without its thumbnail still counts as copied.
                m_card.CopyFileToCard(thumb);
            }
        } else if (!firstFailure && r != CardCopyResult::Stopped && r != CardCopyResult::Skipped) {
            firstFailure = r;
        }
        last = r;
        if (r == CardCopyResult::Stopped)
            break;
    }
    // WriteFailed followed by Stopped gives WriteFailed; Copied followed by Skipped gives Skipped.
    // A real failure is not hidden by what came after it.
    return firstFailure ? *firstFailure : last;
}

std::string CTransfer::ThumbnailTrailer(const std::string& path, int index, int count)
{
    std::string title = StemOf(NameOf(path));
    if (count > 1) {
        // The part number goes; the position takes its place ("T Wii 10" -> "T Wii 10 of 12").
        size_t end = title.size();
        while (end > 0 && title[end - 1] >= '0' && title[end - 1] <= '9')
            --end;
        // As the last of three parts, "T Wii 3" loses its 3 and becomes "T Wii 3 of 3"; a title
        // without a number gets a blank first, as in "T Wii 1 of 2".
        if (end == title.size())
            title += ' ';
        else
            title.resize(end);
        title += std::to_string(index + 1) + " of " + std::to_string(count);
    }
    std::string trailer = "Name:" + title;
    // ReadThumbnailTrailer looks at the last 200 bytes of the file; a longer trailer would push
    // its "Name:" out of that window and the title would not be found.
    if (trailer.size() > 200)
        trailer.resize(Utf8CutLength(trailer, 200));
    return trailer;
}

std::string CTransfer::ThumbnailTarget(const std::string& written)
{
    if (written.empty())
        return {};
    const size_t slash = written.rfind('/');
    const size_t dot = written.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return written + ".thm";
    return written.substr(0, dot + 1) + "thm";
}

std::string CTransfer::ConvertOutputFor(const std::string& source)
{
    std::string out = StemOf(source) + " Wii.avi";
    if (out.size() < 260)
        return out;
    // Cut inside the file-name part, on a character boundary; otherwise the user picks another place.
    const size_t nameStart = source.rfind('/') == std::string::npos ? 0 : source.rfind('/') + 1;
    // 255 bytes and the four of ".mp4" make at most 259, within the limit tested above. A cut that
    // falls in the folder part leaves no name, and the empty result sends ChooseConvertOutputName
    // to its save dialog.
    const size_t cut = Utf8CutLength(out, 255);
    if (cut <= nameStart)
        return {};
    return out.substr(0, cut) + ".mp4";
}

// Settles where a video converted on the PC goes: 0 with the path in output, 1 when this video is
// not to be converted. An existing file is asked about first, then the path is tried, and if it
// cannot be created the user picks one.
int CTransfer::ChooseConvertOutputName(const TransferItem& item, std::string& output)
{
    output = ConvertOutputFor(item.source);
    struct stat src {};
    const bool haveSource = ::stat(item.source.c_str(), &src) == 0;
    // Compares device and inode, not text, so the source is also known through a link or another
    // spelling. Overwriting it would destroy the file about to be read.
    auto isSource = [&](const std::string& path) {
        struct stat st {};
        return haveSource && ::stat(path.c_str(), &st) == 0 && st.st_dev == src.st_dev && st.st_ino == src.st_ino;
    };
    auto existsRegular = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    };

    while (!output.empty() && existsRegular(output)) {
        bool listed = false;
        OnGui([&] { listed = m_library.FindListedFile(output).has_value(); });
        const unsigned type = listed ? 0x9998 : 0x9999;
        std::vector<std::string> captions{LoadString(res::IDS_OVERWRITE), LoadString(res::IDS_RENAME),
                                          LoadString(res::IDS_SKIP)};
        if (!listed)
            captions.push_back(LoadString(res::IDS_ADD_TO_LIST));
        const int answer = platform::ShowMessageBox(platform::MessageBoxRequest{
            LoadString(res::IDS_DEST_EXISTS_ASK) + output, type, m_host.BoxStyle(type, captions)});
        if (answer == platform::IDYES) {  // Overwrite
            // Deleting it would lose the source itself, so the question is asked again.
            if (isSource(output))
                continue;
            ::unlink(output.c_str());
            break;
        }
        if (answer == platform::IDNO) {  // Rename
            std::string chosen = output;
            if (m_host.BrowseSaveFile(chosen, "MP4 Files (*.MP4 *.mp4);;All Files (*)") != 1 || chosen.empty())
                return 1;
            if (!platform::FitsPathLimit(chosen) || isSource(chosen))
                continue;
            if (existsRegular(chosen))
                ::unlink(chosen.c_str());
            output = chosen;
            break;
        }
        if (answer == 0x9999) {  // Add To List
            const std::string existing = output;
            OnGui([&] { m_library.AddPcFile(existing, 0, std::string()); });
        }
        return 1;
    }

    // The output must be creatable; the probe leaves nothing behind.
    auto canCreate = [](const std::string& path) {
        if (path.empty())
            return false;
        // O_EXCL makes the probe fail on anything already there, so it cannot truncate or then
        // delete a file it did not make. A folder of that name therefore leads to the dialog too.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
        ::unlink(path.c_str());
        return true;
    };
    if (canCreate(output))
        return 0;

    // The remembered path can name the file chosen last time. If that file still exists, its
    // folder is the starting point; if it is gone, the Documents folder is used, or the data
    // folder when there is none.
    std::string folder = m_strOutputPath;
    struct stat st {};
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0) {
        auto docs = platform::SpecialFolderPath(platform::SpecialFolder::Documents);
        folder = docs ? *docs : DataFolder();
    } else if (!S_ISDIR(st.st_mode)) {
        folder = FolderOf(folder);
    }
    const std::string name = output.empty() ? StemOf(NameOf(item.source)) + " Wii.avi" : NameOf(output);
    std::string chosen = folder + "/" + name;
    for (;;) {
        if (m_host.BrowseSaveFile(chosen, "MP4 Files (*.MP4 *.mp4);;All Files (*)") != 1 || chosen.empty())
            return 1;
        if (!platform::FitsPathLimit(chosen)) {
            Message("The path is too long:\r\n\r\n" + chosen);
            continue;
        }
        if (isSource(chosen))
            continue;
        break;
    }
    m_strOutputPath = chosen;
    m_host.RememberOutputPath(chosen);
    output = chosen;
    return 0;
}

// Tells our own temporaries from the user's files by their place: the first file has to lie in the
// data folder. Without this test a video copied as it is could be offered for moving away from its
// own folder.
bool CTransfer::HoldsConvertedFiles(const std::vector<std::string>* files) const
{
    const std::string dataFolder = DataFolder();
    return files && !files->empty() && !dataFolder.empty() && IsInsideFolder(files->front(), dataFolder);
}

// A result other than NotKept makes the caller leave the files alone. The tests at the top repeat
// HoldsConvertedFiles, because a video copied as it is also comes here and then gets the full-card
// text alone.
KeepResult CTransfer::OfferToKeepConvertedFiles(int tab, const std::vector<std::string>* files)
{
    const std::string dataFolder = DataFolder();
    if ((tab != 0 && tab != 10 && tab != 12) || !files || files->empty() || dataFolder.empty() ||
        !IsInsideFolder(files->front(), dataFolder)) {
        Message(LoadString(res::IDS_CARD_FULL_COPY_FAILED));
        return KeepResult::NotKept;
    }
    if (platform::ShowMessageBox(LoadString(res::IDS_KEEP_CONVERTED_FILES), platform::MB_YESNO) != platform::IDYES)
        return KeepResult::NotKept;
    uint64_t total = 0;
    for (const std::string& f : *files) {
        struct stat st {};
        if (::stat(f.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            total += static_cast<uint64_t>(st.st_size);
    }
    // The folder that holds them: a move within its drive needs no room.
    Message(Format2(LoadString(res::IDS_CHOOSE_KEEP_FOLDER), FormatSize(static_cast<int64_t>(total), 0), dataFolder));
    std::string chosen;
    // Cancelling the folder choice counts as not keeping, and the converted files are then deleted
    // by ConvertAndWriteVideo.
    if (m_host.BrowseFolder(chosen) != 1 || chosen.empty())
        return KeepResult::NotKept;
    for (const std::string& f : *files) {
        const std::string target = (chosen.back() == '/' ? chosen : chosen + "/") + NameOf(f);
        // Stops at the first file that cannot be moved. Those moved before it stay in the chosen
        // folder and the rest in the data folder; MoveFailed keeps the caller from deleting them.
        if (MoveFileNoReplace(f, target) != 0) {
            Message("Couldn't move the file into the chosen folder:\r\n\r\n" + f + "\r\n\r\n" + chosen);
            return KeepResult::MoveFailed;
        }
    }
    DeleteThumbnailsIn(dataFolder);
    return KeepResult::Moved;
}

}  // namespace media
