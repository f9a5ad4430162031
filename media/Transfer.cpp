// The transfer job: the walk over the selected rows and the per-file routines.
#include "media/Transfer.h"

#include <cerrno>
#include <cstdio>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Jobs.h"
#include "core/PathHelpers.h"
#include "core/Settings.h"
#include "core/TextHelpers.h"
#include "core/Thread.h"
#include "convert/ConvertArgs.h"
#include "convert/PictureConvert.h"
#include "media/CardPaths.h"
#include "media/FileList.h"
#include "media/MediaLibrary.h"
#include "media/MediaStrings.h"
#include "media/RemovableMemory.h"
#include "media/TransferFiles.h"
#include "media/TransferStrings.h"
#include "platform/Event.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/UiBridge.h"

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

std::string Format1(const char* format, const std::string& a)
{
    std::string out(format);
    const size_t at = out.find("%s");
    if (at != std::string::npos)
        out.replace(at, 2, a);
    return out;
}

std::string Format2(const char* format, const std::string& a, const std::string& b)
{
    return Format1(Format1(format, a).c_str(), b);
}

void Message(const std::string& text, unsigned type = platform::MB_OK)
{
    platform::ShowMessageBox(text, type);
}

bool IsSet(const platform::Event& e) { return e.IsSet(); }

void RemoveFile(const std::string& path)
{
    if (!path.empty())
        ::unlink(path.c_str());
}

// Deletes the converted files and the thumbnail beside each.
void DeleteConverted(const std::vector<std::string>& files)
{
    for (const std::string& f : files) {
        RemoveFile(f);
        RemoveFile(StemOf(f) + ".thm");
    }
}

}  // namespace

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

CTransfer::~CTransfer()
{
    JoinOwnerJobs(this, 0);
}

void CTransfer::RegisterJobs()
{
    RegisterJobBody<CTransfer>(JOB_TRANSFER, [](CTransfer& t, CThread& job) { return t.TransferJob(job); });
}

bool CTransfer::Start(int argument, TransferRequest request, int priority)
{
    if (m_host.IsClosing() || m_host.BusySlot().IsTaken())
        return false;
    auto payload = std::make_shared<TransferRequest>(std::move(request));
    CThread::StartJob(m_host.BusySlot(), this, JOB_TRANSFER, argument, {}, static_cast<JobPriority>(priority),
                      std::any(payload));
    return m_host.BusySlot().IsTaken();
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

void CTransfer::PostGui(std::function<void()> fn)
{
    std::weak_ptr<int> alive = m_alive;
    platform::UiBridge::Post([alive, this, fn = std::move(fn)] {
        if (alive.lock() && !platform::UiBridge::IsClosing() && !m_host.IsClosing())
            fn();
    });
}

std::string CTransfer::DataFolder() const
{
    return m_dataFolder.empty() ? m_converter.WorkFolder() : m_dataFolder;
}

int CTransfer::TransferJob(CThread& job)
{
    const platform::Event& stop = job.StopEvent();
    std::shared_ptr<TransferRequest> request = job.Payload<TransferRequest>();
    if (request) {
        switch (request->tab) {
        case 0:
            TransferSelected(*request, job.Argument() == 1 ? TRANSFER_CONVERT_ONLY : TRANSFER_TO_CARD, stop);
            break;
        case 1:
        case 2:
            TransferSelected(*request, TRANSFER_COPY, stop);
            m_bCardRelistedByJob = 1;
            break;
        case 4:
        case 6:
            m_host.RunSavesWork(request->tab, job.Argument(), stop);
            break;
        default:
            break;
        }
    }
    job.ReleaseSlot(m_host.BusySlot());
    if (!m_host.IsClosing())
        m_host.PostJobFinished(job);
    return 0;
}

void CTransfer::TransferSelected(const TransferRequest& request, int type, const platform::Event& stop)
{
    bool relist = false;
    bool refill = false;
    if (type == TRANSFER_CONVERT_ONLY) {
        // The converted files added later are then the only new entries.
        OnGui([this] {
            std::lock_guard lock(m_library.m_csListAccess);
            if (m_library.m_pCurrentPcList)
                m_library.m_pCurrentPcList->MarkAllListed();
            m_library.m_bFileListsChanged = 1;
        });
    }
    int result = 0;
    for (const TransferItem& item : request.items) {
        if (result == 2 || IsSet(stop))
            break;
        m_bNewEntries = 1;
        if (type == TRANSFER_COPY) {
            result = CopyMediaFileToCard(request, item, stop);
            continue;
        }
        if (type == TRANSFER_TO_CARD) {
            const std::string ext = ExtensionOf(item.source);
            if (ext.size() < 10 && ext == "vob") {
                Message(str::kNoVob);
                PostGui([this, tab = request.tab, item] { m_host.DeselectPcRow(tab, item.row, item.source); });
                continue;
            }
            relist = true;
        } else {
            refill = true;
        }
        result = ConvertAndWriteVideo(request, item, stop, type);
        PostGui([this, tab = request.tab, item] { m_host.DeselectPcRow(tab, item.row, item.source); });
    }
    m_bNewEntries = 0;
    if (relist)
        OnGui([this] { m_host.RefreshCardView(); });
    if (refill && !m_host.IsClosing()) {
        OnGui([this] {
            std::lock_guard lock(m_library.m_csListAccess);
            if (m_library.m_pCurrentPcList) {
                m_library.m_pCurrentPcList = m_library.m_pCurrentPcList->SortByName();
                m_library.StoreTabFileList();
            }
            m_host.FillPcListView();
            if (m_library.m_pCurrentPcList)
                m_library.m_pCurrentPcList->MarkAllListed();
        });
    }
}

int CTransfer::CopyMediaFileToCard(const TransferRequest& request, const TransferItem& item,
                                   const platform::Event& stop)
{
    const std::string ext = ExtensionOf(item.source);
    int result = 6;
    bool deselect = false;
    const bool pictures = request.tab == 2;
    if (pictures && (request.imageCopyMode != 0 || ext != "jpg")) {
        const std::string root = m_card.GetCardRoot();
        const std::string group = !request.openGroup.empty() ? request.openGroup : request.clickedGroup;
        {
            std::lock_guard lock(m_mutex);
            m_strLastTarget = request.openGroup.empty() ? request.clickedGroup : std::string();
        }
        PictureHost host(m_host, m_card);
        const int r = root.empty() ? convert::kPictureSaveFailed
                                   : convert::CopyImageToCard(item.source, request.imageCopyMode, root,
                                                              m_card.m_csPicturesFolder, group, host);
        if (r == convert::kPictureUnreadable) {
            SetStatus("");
            Message(std::string(str::kOpenFailed) + item.source);
        } else {
            deselect = true;
        }
    } else {
        const int r = CopyListItemToCard(request, item, stop, nullptr);
        if (r < 0)
            result = 2;
        else if (r == 0)
            deselect = true;
    }
    if (deselect)
        PostGui([this, tab = request.tab, item] { m_host.DeselectPcRow(tab, item.row, item.source); });
    if (IsSet(stop))
        return -1;
    const std::string target = LastTarget();
    const int tab = request.tab;
    OnGui([this, tab, target] {
        m_host.RefreshCardView();
        if (!target.empty())
            m_host.SelectCardGroupRow(tab, target);
    });
    return result;
}

int CTransfer::ConvertAndWriteVideo(const TransferRequest& request, const TransferItem& item,
                                    const platform::Event& stop, int type)
{
    if (item.source.empty())
        return -1;
    int result = 0;
    m_bKeepConverted = false;
    if (type == TRANSFER_TO_CARD) {
        SetConvertedFile("");
        if (request.copyWithoutConverting) {
            const std::vector<std::string> files{item.source};
            // A skip (1) goes on with the next video; failures end the walk.
            if (CopyListItemToCard(request, item, stop, &files) < 0)
                result = 2;
        } else {
            const std::string temp = m_converter.MakeTempVideoPath(item.source);
            SetConvertedFile(temp);
            // The thumbnail is taken from the source, so it is made while the video converts. A source
            // the list has not probed yet is described by the thumbnail run as it starts.
            convert::VideoInfo known;
            const bool isKnown = m_converter.KnownVideoInfo(item.source, known);
            convert::SourceReport report;
            std::string thm;
            std::thread thumbnail([&] {
                if (!temp.empty())
                    m_converter.MakeVideoThumbnail(item.source, &stop, temp, thm, false,
                                                   convert::VideoConverter::ThumbTarget::DataFolder,
                                                   isKnown ? nullptr : &report);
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
                if (::rename(thm.c_str(), (StemOf(out.parts.front()) + ".thm").c_str()) != 0)
                    RemoveFile(thm);
            } else if (!thm.empty() && out.code != convert::kConvertOk) {
                RemoveFile(thm);
            }
            switch (out.code) {
            case convert::kConvertOk:
                if (IsSet(stop)) {
                    result = 2;
                    DeleteConverted(out.parts);
                    break;
                }
                if (CopyListItemToCard(request, item, stop, &out.parts) < 0)
                    result = 2;
                if (!m_bKeepConverted)
                    DeleteConverted(out.parts);
                break;
            case convert::kConvertCancelled:
                result = 2;
                DeleteConverted(out.parts);
                break;
            case convert::kConvertFailed:
            case convert::kConvertEmptyOutput:
                Message(std::string(str::kUnsupportedEncoding) + "\r\n\r\n" + item.target);
                DeleteConverted(out.parts);
                break;
            case convert::kConvertDiskFull:
                Message(std::string(str::kOutOfSpace) + "\r\n\r\n" + item.target);
                DeleteConverted(out.parts);
                break;
            case convert::kConvertUndecodable:
                Message(std::string(str::kUndecodable) + "\r\n\r\n" + item.target);
                DeleteConverted(out.parts);
                break;
            case convert::kConvertBadSource:
                Message(std::string(str::kBadSource) + "\r\n\r\n" + item.target);
                break;
            default:
                DeleteConverted(out.parts);
                break;
            }
        }
    } else {
        std::string output;
        if (ChooseConvertOutputName(item, output) == 0) {
            SetConvertedFile(output);
            convert::VideoEncodeSettings r;
            m_converter.FillEncodeSettings(r, item.source, output, request.panel, nullptr, &stop);
            const convert::ConvertOutcome out =
                m_converter.ConvertVideo(r, convert::kConvertShowStatus | convert::kConvertMakeThumbnail, &stop,
                                         request.placement);
            switch (out.code) {
            case convert::kConvertOk:
                if (IsSet(stop)) {
                    DeleteConverted(out.parts);
                } else {
                    for (size_t i = 0; i < out.parts.size(); ++i) {
                        const std::string part = out.parts[i];
                        OnGui([this, part] { m_library.AddPcFile(part, 1, std::string()); });
                    }
                }
                break;
            case convert::kConvertCancelled:
                result = 2;
                DeleteConverted(out.parts);
                break;
            case convert::kConvertFailed:
            case convert::kConvertEmptyOutput:
                DeleteConverted(out.parts);
                Message(std::string(str::kUnsupportedEncoding) + "\r\n" + item.target);
                break;
            case convert::kConvertDiskFull:
                DeleteConverted(out.parts);
                Message(std::string(str::kOutOfSpace) + "\r\n" + item.target);
                break;
            case convert::kConvertUndecodable:
                DeleteConverted(out.parts);
                Message(std::string(str::kUndecodable) + "\r\n\r\n" + item.target);
                break;
            case convert::kConvertBadSource:
                Message(std::string(str::kBadSource) + "\r\n\r\n" + item.target);
                break;
            default:
                DeleteConverted(out.parts);
                break;
            }
        }
    }
    SetConvertedFile("");
    if (IsSet(stop))
        return -1;
    if (type == TRANSFER_TO_CARD && !request.items.empty() && &item != &request.items.back())
        OnGui([this] { m_host.RefreshCardView(); });
    return result;
}

void CTransfer::ShowCopyFailure(const std::string& text)
{
    // A card that went away says so; "out of space" would send the user looking for the wrong cause.
    if (!m_card.CardStillThere())
        Message(text + "\r\n\r\n" + str::kCardNotFound);
    else
        Message(text);
}

int CTransfer::CopyListItemToCard(const TransferRequest& request, const TransferItem& item,
                                  const platform::Event& stop, const std::vector<std::string>* converted)
{
    if (item.source.empty())
        return -1;
    m_card.m_fProgressPercent = 0.0f;
    {
        std::lock_guard lock(m_mutex);
        m_strLastTarget.clear();
    }
    SetStatus(CutStatus(std::string(str::kCopying) + " \"" + item.target + "\""));
    const int tab = request.tab;
    if (tab != 0) {
        m_card.RefreshSpace();
        const int64_t freeBytes = m_card.GetFreeBytes();
        if (item.size > freeBytes) {
            Message(Format2(str::kNotEnoughSpace, FormatSize(freeBytes, 0), FormatSize(item.size, 0)));
            SetStatus("");
            return -1;
        }
    }
    int r = 0;
    std::string target;
    if (tab == 1 || tab == 2) {
        std::string group = request.openGroup;
        if (group.empty() && !request.clickedGroup.empty()) {
            group = request.clickedGroup;
            std::lock_guard lock(m_mutex);
            m_strLastTarget = group;
        }
        target = m_card.MakeCardPath(group.empty() ? "/" : group, item.target);
        r = m_card.CopyFileToCard(item.source, target, tab == 1 ? 4 : 1, 1, &stop, &m_host, nullptr, 0, 0);
    } else {
        CardCopyRequest copy;
        copy.files = converted;
        copy.kind = request.altCardKind ? 3 : 2;
        copy.stop = &stop;
        copy.folder = m_card.m_csVideoFolder;
        copy.overwrite = 0;
        r = CopyFilesToCard(copy);
        target = m_card.GetLastWrittenPath();
    }
    m_card.RefreshSpace();
    SetStatus("");
    switch (r) {
    case 0:
        return 0;
    case 4:
        Message(std::string(str::kFailedToOpen) + "\r\n" + item.source);
        return -2;
    case 5: {
        ShowCopyFailure(std::string(str::kCreateError) + "\r\n" + NameOf(target.empty() ? item.target : target));
        if (converted || m_card.CardStillThere())
            m_bKeepConverted = OfferToKeepConvertedFiles(tab, converted) != 0 && converted;
        return -2;
    }
    case 6: {
        ShowCopyFailure(str::kWriteError);
        int kept = 0;
        if (converted || m_card.CardStillThere())
            kept = OfferToKeepConvertedFiles(tab, converted);
        m_bKeepConverted = kept != 0 && converted;
        return kept == 1 ? 0 : -2;
    }
    case 7:
    case 8:
        return 1;
    default: {
        char text[96];
        std::snprintf(text, sizeof text, str::kUnknownWriteError, r);
        Message(text);
        return -2;
    }
    }
}

int CTransfer::CopyFilesToCard(const CardCopyRequest& request)
{
    if (!request.files || request.files->empty())
        return 4;
    const std::vector<std::string>& files = *request.files;
    const int n = static_cast<int>(files.size());
    std::string thumbSource;
    int firstFailure = 0;
    int last = 0;
    for (int i = 0; i < n; ++i) {
        const std::string& path = files[static_cast<size_t>(i)];
        const std::string name = NameOf(path);
        std::string status = str::kCopying;
        if (n > 1)
            status += " (" + std::to_string(i + 1) + "/" + std::to_string(n) + ") ";
        SetStatus(status + " \"" + name + "\"");
        const std::string target = m_card.MakeCardPath(request.folder, name);
        const int r = m_card.CopyFileToCard(path, target, request.kind, 1, request.stop, &m_host, nullptr, 0,
                                            request.overwrite);
        if (r == 0) {
            if (i == 0) {
                thumbSource = convert::FindThumbnail(path);
                if (thumbSource.empty())
                    thumbSource = StemOf(path) + ".thm";
            }
            if (!thumbSource.empty()) {
                const std::string trailer = ThumbnailTrailer(path, i, n);
                const std::string thumbTarget = ThumbnailTarget(m_card.GetLastWrittenPath());
                struct stat st {};
                if (::stat(thumbSource.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                    m_card.CopyFileToCard(thumbSource, thumbTarget, 6, 1, request.stop, nullptr, &trailer, 1, 1);
            }
        } else if (firstFailure == 0 && (r == 4 || r == 5 || r == 6 || r == -99)) {
            firstFailure = r;
        }
        last = r;
        if (r == 7)
            break;
    }
    return firstFailure != 0 ? firstFailure : last;
}

std::string CTransfer::ThumbnailTrailer(const std::string& path, int index, int count)
{
    std::string title = StemOf(NameOf(path));
    if (count > 1) {
        // The part number goes; the position takes its place ("T Wii 10" -> "T Wii 10 of 12").
        size_t end = title.size();
        while (end > 0 && title[end - 1] >= '0' && title[end - 1] <= '9')
            --end;
        if (end == title.size())
            title += ' ';
        else
            title.resize(end);
        title += std::to_string(index + 1) + " of " + std::to_string(count);
    }
    std::string trailer = "Name:" + title;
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
    const size_t cut = Utf8CutLength(out, 255);
    if (cut <= nameStart)
        return {};
    return out.substr(0, cut) + ".mp4";
}

int CTransfer::ChooseConvertOutputName(const TransferItem& item, std::string& output)
{
    output = ConvertOutputFor(item.source);
    struct stat src {};
    const bool haveSource = ::stat(item.source.c_str(), &src) == 0;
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
        OnGui([&] {
            std::lock_guard lock(m_library.m_csListAccess);
            listed = m_library.m_pCurrentPcList && m_library.m_pCurrentPcList->FindBySourcePath(output.c_str());
        });
        const unsigned type = listed ? 0x9998 : 0x9999;
        std::vector<std::string> captions{str::kOverwrite, str::kRename, str::kSkip};
        if (!listed)
            captions.push_back(str::kAddToList);
        const int answer = platform::ShowMessageBox(platform::MessageBoxRequest{
            std::string(str::kDestinationExists) + output, type, m_host.BoxStyle(type, captions)});
        if (answer == platform::IDYES) {  // Overwrite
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
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
        ::unlink(path.c_str());
        return true;
    };
    if (canCreate(output))
        return 0;

    std::string folder = g_Settings.Get(settings::kDocumentsFolder);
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
            Message(std::string(str::kPathTooLong) + "\r\n\r\n" + chosen);
            continue;
        }
        if (isSource(chosen))
            continue;
        break;
    }
    g_Settings.Set(settings::kDocumentsFolder, chosen);
    output = chosen;
    return 0;
}

int CTransfer::OfferToKeepConvertedFiles(int tab, const std::vector<std::string>* files)
{
    const std::string dataFolder = DataFolder();
    if ((tab != 0 && tab != 10) || !files || files->empty() || dataFolder.empty() ||
        !IsInsideFolder(files->front(), dataFolder)) {
        Message(str::kNoSpaceFailedToCopy);
        return 0;
    }
    if (platform::ShowMessageBox(str::kKeepConverted, platform::MB_YESNO) != platform::IDYES)
        return 0;
    uint64_t total = 0;
    for (const std::string& f : *files) {
        struct stat st {};
        if (::stat(f.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            total += static_cast<uint64_t>(st.st_size);
    }
    Message(Format2(str::kSelectDestination, FormatSize(static_cast<int64_t>(total), 0), MountPointOf(dataFolder)));
    std::string chosen;
    if (m_host.BrowseFolder(chosen) != 1 || chosen.empty())
        return 0;
    for (const std::string& f : *files) {
        const std::string target = (chosen.back() == '/' ? chosen : chosen + "/") + NameOf(f);
        if (MoveFileNoReplace(f, target) != 0) {
            Message(std::string(str::kMoveFailed) + "\r\n\r\n" + f + "\r\n\r\n" + chosen);
            return -1;
        }
    }
    DeleteThumbnailsIn(dataFolder);
    return 1;
}

}  // namespace media
