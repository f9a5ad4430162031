// The card listing of the media pages, thumbnail titles, and the folder groups on the card.
#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "convert/FolderThumbnails.h"
#include "core/FileHelpers.h"
#include "core/FolderHelpers.h"
#include "core/TextHelpers.h"
#include "media/CardPaths.h"
#include "media/CardUi.h"
#include "media/FileList.h"
#include "media/MediaLibrary.h"
#include "media/StringLoader.h"
#include "media/RemovableMemory.h"
#include "media/ThumbnailTitle.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/UiBridge.h"
#include "res/strings/StringIds.h"

namespace media {

namespace {

// The card-relative length "X:" + path below the root, in characters.
size_t CardLength(const std::string& root, const std::string& path)
{
    // Only the lengths are compared, so path must begin with root. A path no longer than the root
    // counts as the root itself, 3 characters.
    return path.size() > root.size() ? CardPathLength(std::string_view(path).substr(root.size())) : 3;
}

// Opens the card folder `folder` (card-relative, kept below the root) as `native`, one level at a time from
// the root and never through a link; null when there is no card, the path leaves the card, a level is a
// link or no folder, or the folder cannot be read.
DIR* OpenCardFolder(const std::string& root, const std::string& folder, std::string& native)
{
    UniqueFd fd = OpenCardFolderFd(root, folder, false, &native);
    if (!fd)
        return nullptr;
    // On success fdopendir takes over the descriptor and closedir will close it, so fd has to let
    // go of it; on failure fd still owns it.
    DIR* dir = ::fdopendir(fd.get());
    if (dir)
        fd.Release();
    return dir;
}

// Whether a folder of this target name is listed already; notes it when not.
bool FolderListed(CFileList* list, const std::string& name, std::unordered_set<std::string>* listed)
{
    // Without a set the list itself is searched and nothing is noted here; the name is found next
    // time once its entry is in the list.
    if (!listed)
        return list->HasTargetName(name.c_str());
    // insert reports false when the folded name is there already, so one look-up both tests and
    // notes. Names that fold alike count as one folder.
    return !listed->insert(FoldedName(name)).second;
}

// Directory entries read between two looks at a listing's stop.
constexpr size_t kEntriesBetweenStopTests = 256;

// A null stop means the listing cannot be interrupted.
bool Stopped(const platform::Event* stop) { return stop && stop->IsSet(); }

constexpr char kPathTooLong[] = "the path on the card would be longer than 259 characters";

// Tells the user why the name typed was not taken.
void ShowNameRefused(const std::string& typed, const std::string& reason)
{
    platform::ShowMessageBox("The name cannot be used on the memory card: " + reason + ".\r\n\r\n" + typed);
}

}  // namespace

// Returns a reference, so EnterGroup and OnUpLevel change the open group in place. Every tab other
// than music gets the picture page's group.
std::string& CMediaLibrary::CurrentGroupMember()
{
    return m_host.CurrentTab() == kTabMusic ? m_strCardMusicFolder : m_strCardImageFolder;
}

// Takes the tab as an argument and returns a copy, so a listing can hold the group it was asked
// for while the user moves on.
std::string CMediaLibrary::OpenGroup(int tab) const
{
    return tab == kTabMusic ? m_strCardMusicFolder : m_strCardImageFolder;
}

void CMediaLibrary::EnterGroup(const std::string& name)
{
    std::string& group = CurrentGroupMember();
    // Groups are kept without a leading slash, and an empty one stands for the card's root: "2019"
    // entered from "Trips" gives "Trips/2019", from the root just "2019".
    group = group.empty() ? name : group + "/" + name;
    m_iClickedGroupRow = -1;  // the rows are listed anew
    // A tab of -1 drops the group name kept for selecting again, which belonged to the level just
    // left.
    KeepGroupThroughListing(-1, {});
}

void CMediaLibrary::OnUpLevel()
{
    std::string& group = CurrentGroupMember();
    const size_t slash = group.rfind('/');
    // "Trips/2019" becomes "Trips", and "Trips" becomes empty, the root. At the root rfind finds
    // nothing and the group stays empty.
    group = slash == std::string::npos ? std::string() : group.substr(0, slash);
    m_iClickedGroupRow = -1;
    KeepGroupThroughListing(-1, {});
}

// A nonzero folders makes the mask choose groups and lists no files; zero makes it choose files
// and lists no groups.
void CMediaLibrary::ListCardFiles(const std::string& folder, const std::string& mask, int folders, CFileList* list,
                                  const platform::Event* stop)
{
    if (folders)
        ListCardFolder(folder, true, {}, list, stop, mask);
    else
        ListCardFolder(folder, false, {mask}, list, stop);
}

// Appends to list in two passes: names are sorted into buckets while the directory is open, then
// entries are made from the buckets. A stop can leave the list partly filled, so the caller must
// test its stop before showing it.
void CMediaLibrary::ListCardFolder(const std::string& folder, bool groups, const std::vector<std::string>& fileMasks,
                                   CFileList* list, const platform::Event* stop, const std::string& groupMask)
{
    if (!list)
        list = m_card.CardList() ? m_card.CardList() : m_card.ClearCardList();
    // The root is looked up once for the whole listing: each look-up reads the system's drives.
    const std::string root = m_card.GetCardRoot();
    // Filled with the opened folder's path, which the entries' paths are built from below.
    std::string native;
    DIR* dir = OpenCardFolder(root, folder, native);
    if (!dir)
        return;
    // The console's saves folder at the card root belongs to the saves pages: never a group of a media page.
    std::string savesTop;
    // The saves folder is looked for only when groups of the root are listed; in a deeper folder
    // the same name is an ordinary group.
    if (groups && ConfineCardRelative(folder).value_or("") == "/") {
        const std::string saves = m_card.GetFolderOfKind(kFolderSaves);
        const size_t start = saves.find_first_not_of('/');
        // Takes the first level of the path: "/apps/saves" gives start 1 and the next slash at 5,
        // so 4 characters, "apps". With no further slash the length is huge and substr cuts it at
        // the end of the string.
        if (start != std::string::npos)
            savesTop = saves.substr(start, saves.find('/', start) - start);
    }
    // One read of the folder: the groups, then the files of each mask in the masks' order.
    std::vector<std::vector<std::string>> found(fileMasks.size() + 1);
    size_t read = 0;
    while (const dirent* e = ::readdir(dir)) {
        // Leaves the loop rather than the method, so the directory is still closed below.
        if (++read % kEntriesBetweenStopTests == 0 && Stopped(stop))
            break;
        const std::string_view name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string text(name);
        const bool groupName = groups && MatchFolderMask(text, groupMask);
        // The first mask that matches decides the bucket, so a file matching two masks is listed
        // once. A kind equal to the number of masks means no file mask matched.
        size_t kind = 0;
        while (kind < fileMasks.size() && !MatchFolderMask(text, fileMasks[kind]))
            ++kind;
        // Names nobody asked for are dropped here, before the possible cost of a stat.
        if (!groupName && kind == fileMasks.size())
            continue;
        if (!savesTop.empty() && ::strcasecmp(e->d_name, savesTop.c_str()) == 0)
            continue;
        unsigned char type = e->d_type;
        // Some file systems do not report the type in the directory entry. The stat must not
        // follow links, or a link to a folder would pass as a folder and escape the test below.
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        }
        if (type == DT_LNK)
            continue;  // links are never followed
        if (type == DT_DIR) {
            // The last bucket, one past the masks, holds the groups. A folder that matches only a
            // file mask, such as one named "x.jpg", is dropped.
            if (groupName)
                found.back().push_back(text);
        } else if (kind < fileMasks.size()) {
            found[kind].push_back(text);
        }
    }
    ::closedir(dir);
    // The tail is carried from entry to entry, and the folders listed are kept by name: finding either anew
    // for each entry would walk the whole list each time.
    CFileList* tail = list->GetHead();
    std::unordered_set<std::string> listedFolders;
    // Notes the folders already in the list, as several listings may be added to one list, and
    // breaks before stepping to null so that tail ends on the last entry.
    for (;; tail = tail->GetNext()) {
        if (tail->GetState() != CFileList::kEmpty && tail->IsFolder() && tail->GetTargetName())
            listedFolders.insert(FoldedName(tail->GetTargetName()));
        if (!tail->GetNext())
            break;
    }
    size_t added = 0;
    // Returns false when stopped, which ends the whole listing and not just this bucket. The count
    // runs on across buckets, so many small ones still reach a test.
    auto add = [&](const std::vector<std::string>& names, int groupFlag) {
        for (const std::string& name : names) {
            if (++added % kEntriesBetweenStopTests == 0 && Stopped(stop))
                return false;
            // The result is the new entry, or the old tail when nothing was added, so it can be
            // passed straight to the next call.
            tail = AddCardListEntry(tail, JoinCardName(native, name), native, groupFlag, &root, &listedFolders);
        }
        return true;
    };
    // Groups go in before the files, so they come first in the list.
    if (!add(found.back(), 1))
        return;
    for (size_t kind = 0; kind < fileMasks.size(); ++kind)
        if (!add(found[kind], 0))
            return;
}

// Adds one entry behind tail and returns it; returns tail unchanged when the path is a duplicate,
// too long, unreadable or refused by the list. A null cardRoot or listedFolders costs a fresh
// look-up for the entry.
CFileList* CMediaLibrary::AddCardListEntry(CFileList* tail, const std::string& path, const std::string& folder,
                                           int groupFlag, const std::string* cardRoot,
                                           std::unordered_set<std::string>* listedFolders)
{
    struct stat st {};
    if (groupFlag) {
        std::string p = path;
        // Trailing slashes would make one folder look like two names: "/a/b//" becomes "/a/b". The
        // size test keeps a lone "/".
        while (p.size() > 1 && p.back() == '/')
            p.pop_back();
        const bool isFolder = ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (isFolder && FolderListed(tail->GetHead(), p, listedFolders))
            return tail;
        CFileList* entry = tail->FreeOrInsertAfter(0);
        // The row shows the folder's own modification time.
        const uint32_t modified = isFolder ? static_cast<uint32_t>(st.st_mtime) : 0;
        if (!entry->SetEntry(p, 0, modified, CFileList::kAttrFolder, p)) {
            ShowListError(entry->GetError());
            return tail;
        }
        return entry;
    }
    const bool haveStat = ::stat(path.c_str(), &st) == 0;
    const uint8_t attributes = haveStat ? AttributesFromMode(st.st_mode) : 0;
    std::string name;
    CFileList::MakeEntryName(path.c_str(), name, attributes);
    // The sum is folder, one separator and name, counted in UTF-16 units: 250 + 1 + 8 = 259 is
    // listed, 250 + 1 + 9 = 260 is not. It comes before the stat result is reported, so a path
    // that is too long is passed over without a message.
    if (CardLength(cardRoot ? *cardRoot : m_card.GetCardRoot(), folder) + 1 + platform::Utf16Length(name) >= 260)
        return tail;
    if (!haveStat) {
        ShowReadTimeError();
        return tail;
    }
    // The path is looked at anew here, so it may turn out to be a folder; it is then checked
    // against the same full-path names as the groups.
    if (S_ISDIR(st.st_mode) && FolderListed(tail->GetHead(), JoinCardName(folder, name), listedFolders))
        return tail;
    CFileList* entry = tail->FreeOrInsertAfter(0);
    // Anything but a regular file is listed with size 0.
    const int64_t size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
    if (!entry->SetEntry(name, size, static_cast<uint32_t>(st.st_mtime), attributes, path)) {
        ShowListError(entry->GetError());
        return tail;
    }
    return entry;
}

// Lists the subfolders of folder as saves. Names are gathered first and the directory closed, so
// it is not held open while each subfolder is looked into.
void CMediaLibrary::ListCardSaveFolders(const std::string& folder, CFileList* list, const platform::Event* stop)
{
    if (!list)
        list = m_card.CardList() ? m_card.CardList() : m_card.ClearCardList();
    std::string native;
    DIR* dir = OpenCardFolder(m_card.GetCardRoot(), folder, native);
    if (!dir)
        return;
    std::vector<std::string> names;
    size_t read = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (++read % kEntriesBetweenStopTests == 0 && Stopped(stop))
            break;
        // Leaves out ".", ".." and names that start with a dot.
        if (e->d_name[0] != '.')
            names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    CFileList* tail = list->GetTail();
    for (const std::string& name : names) {
        // Tested for each name, unlike the reading loop, because each one costs an lstat and a
        // look into the folder.
        if (Stopped(stop))
            return;
        const std::string path = JoinCardName(native, name);
        struct stat st {};
        // lstat does not follow links, so a link to a folder fails the folder test. A folder in
        // which no first entry is found is left out too.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !GetFirstFolderEntry(path, nullptr, nullptr))
            continue;
        CFileList* entry = tail->FreeOrInsertAfter(0);
        // A failure is shown and the loop goes on; tail moves only to an entry that was filled.
        if (!entry->SetEntry(name, st.st_size, static_cast<uint32_t>(st.st_mtime), CFileList::kAttrFolder, path))
            ShowListError(entry->GetError());
        else
            tail = entry;
    }
}

// Works on column 5, the path, and writes column 1, the name shown. Rows whose title lacks the
// prefix keep their text.
void CMediaLibrary::ShowPodcastTitles(IFileListView& view)
{
    static constexpr char kPodcastPrefix[] = "Podcast: ";
    convert::ThumbnailIndex thumbnails;  // each folder read once for all rows
    for (int row = 0; row < view.GetRowCount(); ++row) {
        std::string title;
        ReadThumbnailTitle(view.GetText(row, 5), title, &thumbnails);
        // rfind from position 0 matches only at the start. sizeof counts the closing null, so 10 -
        // 1 = 9 characters are cut: "Podcast: News" becomes "News".
        if (title.rfind(kPodcastPrefix, 0) == 0)
            view.SetText(row, 1, title.substr(sizeof kPodcastPrefix - 1));
    }
}

void CMediaLibrary::ReadThumbnailTitle(const std::string& videoPath, std::string& title,
                                       convert::ThumbnailIndex* thumbnails)
{
    // An empty title tells the caller there is none: the path has no slash, or no thumbnail was
    // found.
    title.clear();
    if (videoPath.find('/') == std::string::npos)
        return;
    // Used when the caller passes no index, and lost on return; a caller with many rows should
    // pass its own.
    convert::ThumbnailIndex single;
    const std::string thm = (thumbnails ? *thumbnails : single).Find(videoPath);
    if (!thm.empty())
        title = ReadThumbnailTrailer(thm);
}

void CMediaLibrary::OnNewFolderGroup()
{
    if (m_host.CurrentTab() == kTabVideo) {
        m_host.StartBatchConvert();
        return;
    }
    TextPromptRequest prompt;
    prompt.title = LoadString(res::IDS_ENTER_GROUP_NAME);
    prompt.maxLength = 33;
    if (ShowTextPrompt(prompt) == platform::IDOK && !prompt.text.empty()) {
        std::string name;
        ReplaceUnsafeChars(prompt.text, name, 0);
        if (m_card.IsReady() && m_card.CardStillThere()) {
            // The name is one name as the card takes it, its path within the limit; else the user hears why.
            std::string reason =
                name.empty() ? "none of its characters can be used in a group name" : CardNameRefusal(name);
            const std::string group = CurrentGroup();
            const std::string base = group.empty() ? m_card.GetFolderOfKind(kFolderPictures) : group;
            auto rel = ConfineCardRelative(base + "/" + name);
            // A missing rel is caught here too, so an empty reason afterwards means rel holds a
            // path and can be dereferenced below.
            if (reason.empty() && (!rel || CardPathLength(*rel) > kMaxCardPath))
                reason = kPathTooLong;
            if (reason.empty() && !MakeFoldersFolded(m_card.GetCardRoot(), *rel))
                reason = std::string("the folder could not be made (") + std::strerror(errno) + ")";
            if (!reason.empty())
                ShowNameRefused(prompt.text, reason);
            // Runs after a refusal as well, so the list shows the card as it is now.
            RefreshCardList();
        }
    }
    m_host.Repaint();
}

void CMediaLibrary::OnRenameCardItem()
{
    const int tab = m_host.CurrentTab();
    if (tab != kTabMusic && tab != kTabPictures)
        return;
    IFileListView* view = m_host.CardView();
    const std::string root = m_card.GetCardRoot();
    if (view && !root.empty()) {
        const std::string pageFolder = m_card.GetFolderOfKind(tab == kTabMusic ? kFolderMusic : kFolderPictures);
        auto rel = ConfineCardRelative(pageFolder + "/" + CurrentGroup());
        if (rel) {
            const std::string folder = ResolveFolded(root, *rel);
            // 1 means the name was refused or taken and the user is asked again; 0 ends the loop,
            // whether renamed, cancelled or failed.
            while (RenameCardItem(*view, folder) == 1) {
            }
        }
    }
    m_host.Repaint();
}

int CMediaLibrary::RenameCardItem(IFileListView& view, const std::string& folder)
{
    const int row = view.GetFirstSelectedItem();
    if (row < 0) {
        m_host.Repaint();
        return 0;
    }
    // Column 6 holds "1" on a group's row; it decides the prompt, the length limit and the kind
    // that may be renamed.
    const bool group = view.GetText(row, 6) == "1";
    const std::string oldName = view.GetText(row, 1);
    TextPromptRequest prompt;
    prompt.title = group ? LoadString(res::IDS_EDIT_GROUP_NAME) : LoadString(res::IDS_EDIT_FILE_NAME);
    prompt.maxLength = group ? 33 : 260;
    prompt.text = oldName;
    if (ShowTextPrompt(prompt) == platform::IDOK && !prompt.text.empty()) {
        const std::string& typed = prompt.text;
        const std::string oldPath = JoinCardName(folder, oldName);
        const std::string newPath = JoinCardName(folder, typed);
        // The new name is one name in the page's folder, as the card takes it; else the user hears why.
        std::string reason = CardNameRefusal(typed);
        // Checked before the card is touched, for the whole new path and not just the name.
        if (reason.empty() && CardLength(m_card.GetCardRoot(), newPath) > kMaxCardPath)
            reason = kPathTooLong;
        if (!reason.empty()) {
            ShowNameRefused(typed, reason);
            return 1;
        }
        if (!m_card.CardStillThere())
            return 0;
        // The folder is opened from the card root, never through a link; nothing is renamed in one that is.
        const std::string root = m_card.GetCardRoot();
        auto rel = CardRelativeOf(root, folder);
        // Set beforehand because nothing sets errno when rel is empty, and the message below reads
        // it.
        errno = ENOENT;
        const UniqueFd dir = rel ? OpenCardFolderFd(root, *rel, false) : UniqueFd();
        if (!dir) {
            platform::ShowMessageBox(oldPath + "\r\n\r\n" + std::strerror(errno));
            RefreshCardList();
            m_host.Repaint();
            return 0;
        }
        if (auto clash = FindFoldedAt(dir.get(), typed)) {
            const bool isFolder = EntryKindAt(dir.get(), *clash) == EntryKind::Folder;
            // The unchanged name gives text 133, a group meeting an existing folder 44, and other
            // clashes 43, such as a file given a folder's name.
            const int text = oldPath == newPath ? 133 : (group && isFolder) ? 44 : 43;
            platform::ShowMessageBox(LoadString(text) + "\r\n\r\n" + typed);
            return 1;
        }
        // Only the kind the row shows is renamed: a link in its place stays.
        const EntryKind kind = EntryKindAt(dir.get(), oldName);
        // Stays -1 when the kind does not match, so the errno chosen below goes through the same
        // message as a failed rename.
        int r = -1;
        if (kind == (group ? EntryKind::Folder : EntryKind::File))
            r = RenameNoReplaceAt(dir.get(), oldName, typed);
        else
            errno = kind == EntryKind::Missing ? ENOENT : EPERM;
        if (r != 0) {
            // Saved at once, since building the message could change errno.
            const int err = errno;
            platform::ShowMessageBox(oldPath + "\r\n\r\n" + std::strerror(err));
        }
        RefreshCardList();
    }
    m_host.Repaint();
    return 0;
}

// Picks the menu from the page, the clicked row and whether a group is open. 0 means no menu.
int CMediaLibrary::ChooseCardMenu()
{
    const int tab = m_host.CurrentTab();
    if (tab != kTabMusic && tab != kTabPictures)
        return 0;
    IFileListView* view = m_host.CardView();
    if (!view)
        return 0;
    const bool top = CurrentGroup().empty();
    const int row = view->GetClickedItem();
    if (row < 0)
        return top ? kMenuNoRowTop : kMenuNoRowInGroup;
    if (view->GetText(row, 6) == "1") {
        // Remembers which group was clicked; the row number is valid until the rows are listed
        // anew, when it is set back to -1.
        m_iClickedGroupRow = row;
        return kMenuGroupRow;
    }
    return top ? kMenuFileTop : kMenuFileInGroup;
}

// Inside a group, the file and empty-area menus offer "Up a level" in place of "New Group Folder".
// An entry with null text has no label, so the caller must test for null before using it.
std::vector<CMediaLibrary::MenuItem> CMediaLibrary::CardMenuItems(int menu)
{
    switch (menu) {
    case kMenuGroupRow:
        return {{"Open", kCmdOpenGroup},
                {"Rename", kCmdRename},
                {"Delete", kCmdDelete},
                {nullptr, 0},
                {"New Group Folder", kCmdNewGroup}};
    case kMenuFileTop:
        return {{"Rename", kCmdRename}, {"Delete", kCmdDelete}, {nullptr, 0}, {"New Group Folder", kCmdNewGroup}};
    case kMenuFileInGroup:
        return {{"Rename", kCmdRename}, {"Delete", kCmdDelete}, {nullptr, 0}, {"Up a level", kCmdUpLevel}};
    case kMenuNoRowTop:
        return {{"New Group Folder", kCmdNewGroup}};
    case kMenuNoRowInGroup:
        return {{"Up a level", kCmdUpLevel}};
    default:
        return {};
    }
}

// Rename and new group are handled here, while open, delete and up a level go through the host.
// Other numbers do nothing.
void CMediaLibrary::OnCardMenuCommand(int command)
{
    switch (command) {
    case kCmdOpenGroup:
        m_host.EnterCardFolderGroup();
        break;
    case kCmdRename:
        OnRenameCardItem();
        break;
    case kCmdDelete:
        m_host.OnDeleteFromCard();
        break;
    case kCmdNewGroup:
        OnNewFolderGroup();
        break;
    case kCmdUpLevel:
        m_host.OnMenuUpLevel();
        break;
    default:
        break;
    }
}

}  // namespace media
