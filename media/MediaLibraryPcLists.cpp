// The PC-side lists: list files, adding files, drops, the dropped-files queue and filling list views.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include <QMimeData>
#include <QUrl>

#include <sys/stat.h>

#include "core/FileHelpers.h"
#include "core/FolderHelpers.h"
#include "core/PathHelpers.h"
#include "core/TextHelpers.h"
#include "media/CardDeletion.h"
#include "media/FileList.h"
#include "media/MediaLibrary.h"
#include "media/StringLoader.h"
#include "media/RemovableMemory.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/ProcessGlobals.h"
#include "platform/UiBridge.h"
#include "res/strings/StringIds.h"

namespace media {

const char* const kMusicExtensions[5] = {"mp3", "ac3", "m4a", "m4b", "wma"};

namespace {

// The position is the list number used by the arrays for loading, handing over and saving and by
// m_bUnreadListInPlace; ListFileName indexes it by tab as well.
const char* const kListFiles[3] = {"filelist video.fll", "filelist music.fll", "filelist images.fll"};

const char* const kVideoExtensions[] = {"avi", "mpg", "mpeg", "vob", "wmv", "mov", "mpe",
                                        "3gp", "ogm", "asf",  "smr", "m4v", "mp4"};
// Upper case, unlike the two tables above, because the pictures branch of IsExtensionForCurrentTab
// raises the extension before comparing.
const char* const kPictureExtensions[30] = {
    "BMP", "CUT", "DDS", "GIF", "HDR", "ICO", "IFF", "LBM", "JNG", "JPG",   "JIF", "JPEG", "JPE",  "KOA", "MNG",
    "PBM", "PCD", "PCX", "PGM", "PNG", "PPM", "PPM", "RAS", "TGA", "TARGA", "TIF", "TIFF", "WBMP", "XBM", "XPM"};

// Changes ASCII letters only, whatever the locale, so the bytes of other UTF-8 characters come
// through untouched.
std::string AsciiCase(std::string s, bool upper)
{
    for (char& c : s) {
        if (upper && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (!upper && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

std::string Join(const std::string& folder, const std::string& name)
{
    std::string p = folder + "/" + name;
    CollapseBackslashes(p);
    return p;
}

// Moves the list file `list` of the data folder aside (KeepFileAside); true when done or when it is gone.
bool KeptAside(const std::string& data, int list) { return KeptAsideOrGone(Join(data, kListFiles[list])); }

// Paths the lists cannot hold: over 259 bytes, or holding a control byte or '\'.
bool IsListablePath(const std::string& path)
{
    if (path.empty() || !platform::FitsPathLimit(path))
        return false;
    // Compared as unsigned char, because a plain char can be signed: the UTF-8 byte 0xC3 would
    // then be -61 and pass for a control byte below 0x20.
    return std::none_of(path.begin(), path.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F || c == '\\';
    });
}

CFileList* NewHead()
{
    auto* head = new CFileList;
    head->SetUniqueNames(0);
    return head;
}

void FreeList(CFileList*& list)
{
    if (list) {
        list = list->RemoveAll();
        delete list;
        list = nullptr;
    }
}

std::string FileNameOf(const std::string& path)
{
    const size_t cut = path.rfind('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

CMediaLibrary::CMediaLibrary(IMediaHost& host, CRemovableMemory& card) : m_host(host), m_card(card) {}

// m_alive goes first, so steps already posted to the window's thread find the library gone. The
// adding thread and the jobs are ended before m_listMutex is taken, because they take it
// themselves and could otherwise never finish. The lists are freed last, when none of them can
// still be using one.
CMediaLibrary::~CMediaLibrary()
{
    m_alive.reset();
    EndCardListings();
    EndPcAdds();
    JoinOwnerJobs(this, 0);
    std::lock_guard lock(m_listMutex);
    FreeList(m_pVideoList);
    FreeList(m_pMusicList);
    FreeList(m_pImageList);
    FreeList(m_pDroppedFileList);
    m_pCurrentPcList = nullptr;
}

// Ties each job number to the method that does its work. The slot is released after that work, so
// IsTaken stays true as long as the job uses the lists. Loading and saving share m_pFileListJob,
// and a save asked for meanwhile is turned down by StartSaveFileLists.
void CMediaLibrary::RegisterJobs()
{
    RegisterJobBody<CMediaLibrary>(JOB_LOAD_FILE_LISTS, [](CMediaLibrary& lib, CThread& job) {
        const int r = lib.LoadFileListsJob(job.StopEvent());
        job.ReleaseSlot(lib.m_pFileListJob);
        return r;
    });
    RegisterJobBody<CMediaLibrary>(JOB_SAVE_FILE_LISTS, [](CMediaLibrary& lib, CThread& job) {
        const int r = lib.SaveFileListsJob(job.Argument());
        job.ReleaseSlot(lib.m_pFileListJob);
        return r;
    });
    RegisterJobBody<CMediaLibrary>(JOB_DROPPED_FILES, [](CMediaLibrary& lib, CThread& job) {
        const int r = lib.CopyDroppedFilesJob(job.StopEvent());
        // The host's busy slot: emptied here (compare-and-clear), the UI steps then run on the GUI thread.
        job.ReleaseSlot(lib.m_host.BusySlot());
        std::weak_ptr<int> alive = lib.m_alive;
        CMediaLibrary* self = &lib;
        platform::UiBridge::Post([alive, self] {
            if (alive.lock())
                self->m_host.OnDroppedFilesJobFinished();
        });
        return r;
    });
}

std::string CMediaLibrary::ListFileName(int tab) { return (tab >= 0 && tab < 3) ? kListFiles[tab] : std::string(); }

std::string CMediaLibrary::DataFolder() { return platform::DataFolderPath(true).value_or(std::string()); }

// Gives the address of the member, not the list, so a caller can put in a new head after creating
// or sorting. Null for a tab without a PC list. The caller holds m_listMutex for as long as it
// uses the result.
CFileList** CMediaLibrary::ListOfTab(int tab)
{
    switch (tab) {
    case kTabVideo:
        return &m_pVideoList;
    case kTabMusic:
        return &m_pMusicList;
    case kTabPictures:
        return &m_pImageList;
    default:
        return nullptr;
    }
}

void CMediaLibrary::StoreTabFileList()
{
    // SortCurrentList and RemoveListedFile call this with m_listMutex already held, so the mutex
    // has to be one that its owner can lock again.
    std::lock_guard lock(m_listMutex);
    if (CFileList** member = ListOfTab(m_host.CurrentTab()))
        *member = m_pCurrentPcList;
}

CMediaLibrary::ListsLock CMediaLibrary::LockLists() const { return ListsLock(m_listMutex); }

// The lock covers reading the pointer only. Whoever walks the list keeps LockLists() held from
// before this call, or a load may free the entries meanwhile.
CFileList* CMediaLibrary::CurrentPcList() const
{
    std::lock_guard lock(m_listMutex);
    return m_pCurrentPcList;
}

CFileList* CMediaLibrary::TabFileList(int tab) const
{
    std::lock_guard lock(m_listMutex);
    switch (tab) {
    case kTabVideo:
        return m_pVideoList;
    case kTabMusic:
        return m_pMusicList;
    case kTabPictures:
        return m_pImageList;
    default:
        return nullptr;
    }
}

void CMediaLibrary::SelectTabList(int tab)
{
    std::lock_guard lock(m_listMutex);
    if (CFileList** member = ListOfTab(tab))
        m_pCurrentPcList = *member;
}

void CMediaLibrary::MarkCurrentListListed()
{
    std::lock_guard lock(m_listMutex);
    if (m_pCurrentPcList)
        m_pCurrentPcList->MarkAllListed();
}

// SortByName can return another head, so both the current pointer and the tab's member take it.
// The raised change count makes an add still waiting to be shown discard its prepared rows.
void CMediaLibrary::SortCurrentList()
{
    std::lock_guard lock(m_listMutex);
    if (!m_pCurrentPcList)
        return;
    m_pCurrentPcList = m_pCurrentPcList->SortByName();
    ++m_pcListChanges;
    StoreTabFileList();
}

std::optional<CMediaLibrary::ListedFile> CMediaLibrary::FindListedFile(const std::string& source) const
{
    std::lock_guard lock(m_listMutex);
    if (!m_pCurrentPcList || source.empty())
        return std::nullopt;
    CFileList* e = m_pCurrentPcList->FindBySourcePath(source.c_str());
    if (!e || !e->GetTargetName())
        return std::nullopt;
    return ListedFile{e->GetTargetName(), e->GetSize()};
}

// The source path decides, and the row is just a first guess. If row 4 is asked for but a sort has
// moved the file to 7, entry 4 has another source, the walk finds index 7 and that one is removed.
// False when the path is not listed; the list is then unchanged.
bool CMediaLibrary::RemoveListedFile(int row, const std::string& source)
{
    std::lock_guard lock(m_listMutex);
    CFileList* head = m_pCurrentPcList;
    int index = row;
    CFileList* at = head ? head->GetAt(row) : nullptr;
    if (!at || !at->GetSourcePath() || source != at->GetSourcePath()) {
        index = -1;
        int i = 0;
        for (CFileList* p = head ? head->GetHead() : nullptr; p; p = p->GetNext(), ++i)
            if (p->GetSourcePath() && source == p->GetSourcePath()) {
                index = i;
                break;
            }
    }
    if (index < 0)
        return false;
    m_pCurrentPcList = RemoveFileListEntry(head, index);
    ++m_pcListChanges;
    m_bFileListsChanged = 1;
    StoreTabFileList();
    return true;
}

int CMediaLibrary::DroppedFileCount() const
{
    std::lock_guard lock(m_listMutex);
    return m_pDroppedFileList ? m_pDroppedFileList->GetCount() : 0;
}

// Starts nothing and returns false while a load or save holds the slot. AddPcFile and ShowPcAdd
// pass a tab number as which; SaveFileListsJob compares it with the kSave values.
bool CMediaLibrary::StartSaveFileLists(int which)
{
    if (m_pFileListJob.IsTaken())
        return false;
    CThread::StartJob(m_pFileListJob, this, JOB_SAVE_FILE_LISTS, which);
    return true;
}

void CMediaLibrary::StartLoadFileLists() { CThread::StartJob(m_pFileListJob, this, JOB_LOAD_FILE_LISTS, 0); }

// Reads each list into a head of its own without the mutex, since nobody else knows that head yet,
// and HandOverLoadedLists swaps them in together. A stop between two lists leaves the rest null,
// and their members keep what they hold.
int CMediaLibrary::LoadFileListsJob(const platform::Event& stop)
{
    const std::string data = DataFolder();
    const std::string program = g_szAppFolder;
    CFileList* loaded[3] = {nullptr, nullptr, nullptr};
    for (int i = 0; i < 3 && !stop.IsSet(); ++i) {
        CFileList* head = NewHead();
        using Load = CFileList::LoadResult;
        const Load r = data.empty() ? Load::NoFile : head->Load(Join(data, kListFiles[i]), 0, true);
        // Kept aside, so the next save of this list does not destroy what could not be read.
        const bool unread = r == Load::NotListFile || r == Load::NewerVersion || r == Load::Unreadable;
        // True when the unreadable file could not be moved aside either; SaveFileListsJob then
        // leaves that file alone until moving it succeeds.
        m_bUnreadListInPlace[i] = unread && !KeptAside(data, i);
        // The program folder's list is a fallback. A file that was read but holds no entries
        // counts as read, so a list saved empty stays empty.
        if (r != Load::Read && head->GetCount() == 0 && !program.empty())
            head->Load(Join(program, kListFiles[i]), 0, true);
        loaded[i] = head->SortByName();
    }
    HandOverLoadedLists(loaded, stop);
    if (!m_host.IsClosing() && !stop.IsSet()) {
        m_host.LoadRatedSaves(data, program);
        std::weak_ptr<int> alive = m_alive;
        platform::UiBridge::Post([alive, this] {
            if (!alive.lock())
                return;
            m_host.SelectTabFileList();
            MarkCurrentListListed();
            m_host.Repaint();
        });
    }
    return 0;
}

// The three lists change hands in one step; half-loaded heads are never seen.
void CMediaLibrary::HandOverLoadedLists(CFileList* lists[3], const platform::Event& stop)
{
    std::lock_guard lock(m_listMutex);
    CFileList** members[3] = {&m_pVideoList, &m_pMusicList, &m_pImageList};
    for (int i = 0; i < 3; ++i) {
        if (!lists[i])
            continue;
        // Done before FreeList, or the current pointer would be left on freed entries. When all
        // pointers are still null, the current list becomes the video list at i = 0, and at i = 1
        // it no longer equals the null music member, so it stays there.
        if (m_pCurrentPcList == *members[i])
            m_pCurrentPcList = lists[i];
        FreeList(*members[i]);
        *members[i] = lists[i];
        ++m_pcListChanges;
    }
}

// Turns the lists into bytes under the mutex and writes the files after letting it go, so nobody
// waits for the disk to get at a list. An argument that matches no kSave value leaves all flags 0,
// and nothing is written.
int CMediaLibrary::SaveFileListsJob(int argument)
{
    const std::string data = DataFolder();
    if (data.empty())
        return 0;
    if (argument == kSaveRated) {
        m_host.SaveRatedSaves(data);
        return 0;
    }
    int which[3] = {0, 0, 0};
    if (argument == kSaveVideo)
        which[0] = 1;
    else if (argument == kSaveMusic || argument == kSaveMusicToo)
        which[1] = 1;
    else if (argument == kSavePictures)
        which[2] = 1;
    else if (argument == kSaveAllLists)
        which[0] = which[1] = which[2] = 1;
    std::string bytes[3];
    {
        std::lock_guard lock(m_listMutex);
        CFileList* lists[3] = {m_pVideoList, m_pMusicList, m_pImageList};
        for (int i = 0; i < 3; ++i)
            if (which[i] && lists[i])
                bytes[i] = lists[i]->Serialise();
            else
                which[i] = 0;
    }
    for (int i = 0; i < 3; ++i) {
        if (which[i] && m_bUnreadListInPlace[i] && KeptAside(data, i))
            m_bUnreadListInPlace[i] = false;
        if (which[i] && !m_bUnreadListInPlace[i])
            CFileList::SaveBytes(Join(data, kListFiles[i]), bytes[i]);
    }
    return 0;
}

// The pictures branch also changes the caller's string to upper case; the video and music branches
// compare a lowered copy. Tabs 3 and 4 take nothing, while 5 and up take whatever extension is not
// empty.
int CMediaLibrary::IsExtensionForCurrentTab(std::string& extension, int tab)
{
    if (extension.empty())
        return 0;
    switch (tab) {
    case kTabVideo:
        return std::any_of(std::begin(kVideoExtensions), std::end(kVideoExtensions),
                           [&](const char* e) { return AsciiCase(extension, false) == e; });
    case kTabMusic:
        return std::any_of(std::begin(kMusicExtensions), std::end(kMusicExtensions),
                           [&](const char* e) { return AsciiCase(extension, false) == e; });
    case kTabPictures:
        extension = AsciiCase(extension, true);
        return std::any_of(std::begin(kPictureExtensions), std::end(kPictureExtensions),
                           [&](const char* e) { return extension == e; });
    case 3:
    case 4:
        return 0;
    default:
        return tab >= 5 ? 1 : 0;
    }
}

// An empty answer means the file is taken. The path is judged before the file is looked at, and
// the size before the extension, so a .txt file of zero bytes is refused for its size.
std::string CMediaLibrary::WhyNotTaken(const std::string& path, int tab)
{
    if (!platform::FitsPathLimit(path))
        return "its path is too long (more than " + std::to_string(platform::kMaxPathLength) + " characters)";
    if (!IsListablePath(path))
        return "its path holds characters the list cannot keep";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return "it is not a file that can be read";
    if (st.st_size == 0)
        return "it is zero bytes in length";
    std::string extension = AsciiCase(GetFileExtension(path, 259), false);
    if (!IsExtensionForCurrentTab(extension, tab)) {
        const char* page = tab == kTabVideo ? "videos" : tab == kTabMusic ? "music" : "pictures";
        // Lowered again, because the check for pictures has put the extension in upper case: on
        // that page notes.txt is still named as ".txt".
        return extension.empty() ? std::string("a file without an extension is not taken as ") + page
                                 : "\"." + AsciiCase(extension, false) + "\" files are not taken as " + page;
    }
    return {};
}

// Compares whole paths byte for byte, case included. The walk ends at the first entry without a
// source path, so a list with just an empty head gives null.
CFileList* CMediaLibrary::FindFileInList(CFileList* first, const std::string& path)
{
    for (CFileList* p = first; p && p->GetSourcePath(); p = p->GetNext())
        if (path == p->GetSourcePath())
            return p;
    return nullptr;
}

// Adds one file of a drop to the shown tab's list. moreFollow is non-zero for the files before the
// last; sorting, filling the view and saving wait for the last one, so a drop of 50 files is
// sorted once.
void CMediaLibrary::AddPcFile(const std::string& path, int moreFollow, const std::string& targetFolder)
{
    std::string extension = AsciiCase(GetFileExtension(path, 259), false);
    const int tab = m_host.CurrentTab();
    const bool accepted = IsExtensionForCurrentTab(extension, tab) != 0;
    {
        std::lock_guard lock(m_listMutex);
        if (!accepted) {
            // A refused last file still ends a drop that added others, or they would stay unsorted and unsaved.
            bool added = false;
            for (CFileList* p = m_pCurrentPcList ? m_pCurrentPcList->GetHead() : nullptr; p && !added;
                 p = p->GetNext())
                added = p->GetState() == CFileList::kNew;
            if (moreFollow || !added)
                return;
        }
        if (!m_pCurrentPcList) {
            m_pCurrentPcList = NewHead();
            if (CFileList** member = ListOfTab(tab))
                *member = m_pCurrentPcList;
        }
        ++m_pcListChanges;
        if (!accepted) {
            // nothing to add
        } else if (CFileList* found = FindFileInList(m_pCurrentPcList->GetHead(), path)) {
            found->SetState(CFileList::kNew);
            found->RefreshSizeAndTime();
        } else {
            AddFileToList(m_pCurrentPcList->GetTail(), path, targetFolder);
            m_bFileListsChanged = 1;
        }
        if (!moreFollow) {
            m_pCurrentPcList = m_pCurrentPcList->SortByName();
            if (CFileList** member = ListOfTab(tab))
                *member = m_pCurrentPcList;
        }
    }
    if (!moreFollow) {
        // The entries are still kNew while the view is filled, and MarkAllListed follows. That
        // state also tells a refused last file that others were added before it, so it has to last
        // until the drop ends.
        m_host.FillFileListView(kSidePc);
        {
            std::lock_guard lock(m_listMutex);
            m_pCurrentPcList->MarkAllListed();
        }
        StartSaveFileLists(tab);
        m_host.Repaint();
    }
    m_host.UpdateButtons();
}

// Works on the video list whichever tab is shown, and sorts after each new file. The current
// pointer and the view follow only when the video tab is the one shown. A file already listed is
// refreshed but, unlike in AddPcFile, not marked new.
void CMediaLibrary::AddPcVideoFile(const std::string& path)
{
    {
        std::lock_guard lock(m_listMutex);
        CFileList** member = ListOfTab(kTabVideo);
        if (!member)
            return;
        ++m_pcListChanges;
        if (!*member) {
            *member = NewHead();
            if (m_host.CurrentTab() == kTabVideo)
                m_pCurrentPcList = *member;
        }
        if (CFileList* found = FindFileInList((*member)->GetHead(), path)) {
            found->RefreshSizeAndTime();
        } else {
            AddFileToList((*member)->GetTail(), path, std::string());
            *member = (*member)->SortByName();
            if (m_host.CurrentTab() == kTabVideo)
                m_pCurrentPcList = *member;
            m_bFileListsChanged = 1;
        }
    }
    if (m_host.CurrentTab() == kTabVideo)
        m_host.FillFileListView(kSidePc);
    StartSaveFileLists(kTabVideo);
}

void CMediaLibrary::ShowListError(CFileList::Error error)
{
    platform::ShowMessageBox(error == CFileList::Error::NoMemory ? "Out of memory adding to file list"
                                                                 : "Unknown Filelist error");
}

void CMediaLibrary::ShowReadTimeError() { platform::ShowMessageBox("Error reading file to check date and time"); }

void CMediaLibrary::AddFileToList(CFileList* entry, const std::string& path, const std::string& targetFolder)
{
    // The list file cannot hold these, and the path functions would take '\' for a separator.
    if (!entry || !IsListablePath(path))
        return;
    struct stat st {};
    const bool haveStat = ::stat(path.c_str(), &st) == 0;
    const uint8_t attributes = haveStat ? AttributesFromMode(st.st_mode) : 0;
    // Only regular files have a size here; nothing is opened (a FIFO would block).
    const uint64_t size = (haveStat && S_ISREG(st.st_mode)) ? static_cast<uint64_t>(st.st_size) : 0;
    // A missing file, a folder and an empty file all have size 0 here and end with the same
    // message.
    if (size == 0) {
        std::string text = LoadString(res::IDS_FILE_ZERO_BYTES) + "\r\n\r\n" + path;
        text.resize(Utf8CutLength(text, 300));
        platform::ShowMessageBox(text);
        return;
    }
    std::string name;
    CFileList::MakeEntryName(path.c_str(), name, attributes);
    // The 1 stands for the separator between them: a folder of 200 units takes a name of 58 (259)
    // but not one of 59 (260).
    if (platform::Utf16Length(targetFolder) + 1 + platform::Utf16Length(name) >= 260)
        return;
    if (!haveStat) {
        ShowReadTimeError();
        return;
    }
    CFileList* target = entry->FreeOrInsertAfter(0);
    if (!target->SetEntry(name, static_cast<int64_t>(size), static_cast<uint32_t>(st.st_mtime), attributes, path))
        ShowListError(target->GetError());
}

void CMediaLibrary::OnPcListFileDropped(const std::string& path, int moreFollow)
{
    // A file the page does not take is named with why in the drop's one summary, never by a box of its own;
    // the last file still ends the drop.
    const bool taken = WhyNotTaken(path, m_host.CurrentTab()).empty();
    if (!taken && moreFollow)
        return;
    // An empty path has no extension, so AddPcFile adds nothing but still sorts, shows and saves
    // what the drop's earlier files brought in.
    AddPcFile(taken ? path : std::string(), moreFollow, std::string());
    if (m_host.CurrentTab() == kTabVideo)
        m_host.FillFileListView(kSidePc);
    m_host.UpdateButtons();
}

void CMediaLibrary::OnCardListFileDropped(const std::string& path, int moreFollow)
{
    // As on the PC lists: a file not taken is only named in the summary.
    const bool taken = WhyNotTaken(path, m_host.CurrentTab()).empty();
    QueueDroppedFile(taken ? path : std::string(), moreFollow);
}

// The local files are gathered first, because the last one must be known: three files and a web
// link give calls with 1, 1 and 0, and the link has no part in it. Without a local file fn is not
// called and the result is 0.
int CMediaLibrary::ForEachDroppedFile(const QMimeData& data, const std::function<void(const std::string&, int)>& fn)
{
    std::vector<std::string> files;
    for (const QUrl& url : data.urls())
        if (url.isLocalFile()) {
            const QByteArray local = url.toLocalFile().toUtf8();
            files.emplace_back(local.constData(), static_cast<size_t>(local.size()));
        }
    for (size_t i = 0; i < files.size(); ++i)
        fn(files[i], i + 1 < files.size() ? 1 : 0);
    return static_cast<int>(files.size());
}

// Collects a drop for the card and starts one job at its last file. While the busy slot is taken
// the file is ignored, which keeps the queue unchanged under a running copy. Without a ready card
// no job starts and the queue stays as it is.
void CMediaLibrary::QueueDroppedFile(const std::string& path, int moreFollow)
{
    std::string extension = AsciiCase(GetFileExtension(path, 259), false);
    if (m_host.BusySlot().IsTaken())
        return;
    const int tab = m_host.CurrentTab();
    {
        std::lock_guard lock(m_listMutex);
        if (IsExtensionForCurrentTab(extension, tab) && IsListablePath(path)) {
            if (!m_pDroppedFileList)
                m_pDroppedFileList = new CFileList;
            // Placed behind the head, which stays empty; CopyDroppedFilesJob therefore counts from
            // 1.
            CFileList* entry = m_pDroppedFileList->GetHead()->InsertAfter();
            if (!entry->SetEntry(FileNameOf(path), 1, 0, 0, path)) {
                // A failed entry leaves the queue as it was.
                entry->RemoveEntry();
                delete entry;
            }
        }
        if (moreFollow)
            return;
        if (!m_pDroppedFileList || m_pDroppedFileList->GetCount() == 0)
            return;
    }
    if (m_host.BusySlot().IsTaken() || !m_card.IsReady())
        return;
    // Told before the start, as a short job could otherwise report its end before its beginning.
    m_host.OnDroppedFilesJobStarted();
    CThread::StartJob(m_host.BusySlot(), this, JOB_DROPPED_FILES, 0);
    m_host.UpdateButtons();
}

// Takes one path at a time under the mutex and copies without it, so the lists stay usable during
// long copies. The tab is read once, so changing tabs halfway does not split a drop.
int CMediaLibrary::CopyDroppedFilesJob(const platform::Event& stop)
{
    const int tab = m_host.CurrentTab();
    for (int i = 1;; ++i) {
        std::string source;
        {
            std::lock_guard lock(m_listMutex);
            if (!m_pDroppedFileList || i > m_pDroppedFileList->GetCount())
                break;
            CFileList* entry = m_pDroppedFileList->GetAt(i);
            if (entry && entry->GetSourcePath())
                source = entry->GetSourcePath();
        }
        if (!source.empty() && (tab == kTabVideo || tab == kTabMusic || tab == kTabPictures))
            m_host.CopyDroppedFileToCard(tab, source, stop);
    }
    // Emptied before the busy slot is cleared, so a new drop is never inserted into a list being freed.
    std::lock_guard lock(m_listMutex);
    if (m_pDroppedFileList)
        m_pDroppedFileList = m_pDroppedFileList->RemoveAll();
    return 0;
}

// Local time as month/day/year: in UTC, 86400 gives 01/02/1970 00:00:00. tm_mon counts from 0 and
// tm_year from 1900, hence the + 1 and + 1900. The text is empty when the time cannot be
// converted.
std::string CMediaLibrary::FormatDateText(uint32_t time)
{
    const time_t t = static_cast<time_t>(time);
    struct tm tmv {};
    if (!localtime_r(&t, &tmv))
        return {};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%2.2i/%2.2i/%4.4i %2.2i:%2.2i:%2.2i", tmv.tm_mon + 1, tmv.tm_mday,
                  tmv.tm_year + 1900, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
    return buf;
}

void CMediaLibrary::FillListFromFileList(IFileListView& view, int sortColumn, CFileList* list)
{
    std::lock_guard lock(m_listMutex);
    FillListFromOwnList(view, sortColumn, list);
}

// Takes no lock: the caller has the list to itself or holds the mutex, as FillListFromFileList
// does. Folders go in first, then files, in two walks over the same list. A null list leaves the
// view untouched.
void CMediaLibrary::FillListFromOwnList(IFileListView& view, int sortColumn, CFileList* list,
                                        const platform::Event* stop)
{
    if (!list)
        return;
    const int bits = m_host.ListDisplayBits();
    const bool pictures = m_host.CurrentTab() == kTabPictures;
    static constexpr int kSets[4][3] = {{901, 900, 902}, {648, 647, 646}, {903, 905, 904}, {653, 652, 657}};
    const int* set = pictures ? ((bits & 0x20) ? kSets[0] : kSets[1]) : ((bits & 0x10) ? kSets[2] : kSets[3]);
    CFileList* const head = list->GetHead();
    int folders = 0;
    for (CFileList* e = head; e; e = e->GetNext()) {
        if (e->GetState() == CFileList::kEmpty || !e->IsFolder() || !e->GetTargetName())
            continue;
        FileListRow row;
        std::copy(set, set + 3, row.pictures);
        row.name = FileNameOf(e->GetTargetName());
        uint64_t files = 0;
        const uint64_t bytes = GetFolderSize(e->GetTargetName(), &files, CardTempPatterns());
        char text[128];
        std::snprintf(text, sizeof text, LoadString(res::IDS_SIZE_IN_FILES).c_str(),
                      FormatSize(static_cast<int64_t>(bytes), 0).c_str(), static_cast<int>(files));
        row.size = text;
        row.date = FormatDateText(e->GetModified());
        row.source = e->GetSourcePath() ? e->GetSourcePath() : "";
        row.folder = 1;
        view.AddRow(row);
        ++folders;
    }
    // Sorted before the file rows are added; the second sort gets the number of folder rows, so
    // the files are ordered behind them.
    view.SortItems(sortColumn, 0);
    int made = 0;
    for (CFileList* e = head; e; e = e->GetNext()) {
        if (e->GetState() == CFileList::kEmpty || e->IsFolder() || !e->GetTargetName())
            continue;
        // Asked at the files numbered 1024, 2048 and so on, to keep the test cheap. On a stop the
        // file rows added so far, 1023 at the first test, stay in the view without the final sort.
        if (stop && ++made % 1024 == 0 && stop->IsSet())
            return;
        FileListRow row;
        row.name = e->GetTargetName();
        row.size = FormatSize(e->GetSize(), 0);
        row.date = FormatDateText(e->GetModified());
        row.source = e->GetSourcePath() ? e->GetSourcePath() : "";
        row.folder = 0;
        view.AddRow(row);
    }
    view.SortItems(sortColumn, folders);
    view.RecalcItemHeights();
    view.RestoreScrollPos();
}

}  // namespace media
