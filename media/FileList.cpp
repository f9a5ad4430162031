/*
 * Keeps a list of files as entries linked both ways, and saves it to and loads it from a binary
 * list file. The list has no object of its own: methods that need all of it first walk back to the
 * head from the entry they are called on. An emptied list still has one empty entry, so adding
 * takes two steps: FreeOrInsertAfter picks or makes the entry and SetEntry fills it, which is also
 * how Load adds its records. Removing and sorting can change the head, so callers go on with the
 * pointer returned. Only the file write is locked; the links are not, so threads must not change
 * one list at the same time.
 */
#include "media/FileList.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/FileOps.h"
#include "core/TextHelpers.h"
#include "media/NameRules.h"

namespace media {

// Bytes are compared as unsigned after folding, so bytes from 0x80 up do not turn negative and
// sort before the letters. SortByName takes its order from this.
int FoldCompare(const char* a, const char* b)
{
    const auto* pa = reinterpret_cast<const unsigned char*>(a);
    const auto* pb = reinterpret_cast<const unsigned char*>(b);
    for (;; ++pa, ++pb) {
        const unsigned char ca = static_cast<unsigned char>(FoldChar(static_cast<char>(*pa)));
        const unsigned char cb = static_cast<unsigned char>(FoldChar(static_cast<char>(*pb)));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
}

uint8_t AttributesFromMode(unsigned mode)
{
    uint8_t attr = 0;
    if (S_ISDIR(mode))
        attr |= CFileList::kAttrFolder;
    else if (S_ISREG(mode))
        attr |= CFileList::kAttrFile;
    // Read-only means that nobody has a write bit, whoever runs the program: 0444 gives the flag,
    // 0644 does not, since 0644 & 0222 leaves 0200.
    if ((mode & 0222) == 0)
        attr |= CFileList::kAttrReadOnly;
    return attr;
}

}  // namespace media

namespace {

// Ten bytes without a closing zero, so it is written and compared by sizeof, never as a C string.
constexpr char kMagic[10] = {'g', 'F', 'I', 'L', 'E', 'L', 'I', 'S', 'T', 'b'};
constexpr int32_t kVersion = 1;
constexpr size_t kLoadCut = 260;

// Allocates with malloc because FreeTexts releases with free. The text must not be null; the
// result is null when memory runs out.
char* DupText(const char* s)
{
    const size_t n = std::strlen(s);
    char* p = static_cast<char*>(std::malloc(n + 1));
    if (p)
        std::memcpy(p, s, n + 1);
    return p;
}

// A line feed would end the line early; a carriage return inside a line reads back as it was.
bool HasLineFeed(const char* s) { return s && std::strchr(s, '\n') != nullptr; }

// Low byte first whatever the machine's own order, so the file reads the same everywhere: 258 in 4
// bytes becomes 02 01 00 00. GetLe is the inverse.
void PutLe(std::string& out, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint64_t GetLe(const unsigned char* p, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Saves to one path never overlap.
std::mutex g_saveMutex;

// Counts steps along the links, separately for each thread. Not every loop over the list adds to
// it.
thread_local uint64_t t_entriesWalked = 0;

}  // namespace

CFileList::CFileList() = default;

CFileList::~CFileList() { FreeTexts(); }

// The pointers are cleared as well, so a second call, or the destructor after it, frees nothing
// twice.
void CFileList::FreeTexts()
{
    std::free(m_pszTargetName);
    std::free(m_pszSourcePath);
    m_pszTargetName = nullptr;
    m_pszSourcePath = nullptr;
}

const CFileList* CFileList::GetHeadConst() const
{
    const CFileList* p = this;
    for (; p->m_pPrev; ++t_entriesWalked)
        p = p->m_pPrev;
    return p;
}

CFileList* CFileList::GetHead()
{
    CFileList* p = this;
    for (; p->m_pPrev; ++t_entriesWalked)
        p = p->m_pPrev;
    return p;
}

CFileList* CFileList::GetTail()
{
    CFileList* p = this;
    for (; p->m_pNext; ++t_entriesWalked)
        p = p->m_pNext;
    return p;
}

// The flag is kept in each entry because lookups read it from the head, and removing or sorting
// can make another entry the head.
void CFileList::SetFoldSourcePaths(bool fold)
{
    for (CFileList* p = GetHead(); p; p = p->m_pNext)
        p->m_bFoldSourcePaths = fold;
}

CFileList* CFileList::InsertAfter()
{
    auto* entry = new CFileList;
    entry->m_bFoldSourcePaths = m_bFoldSourcePaths;
    entry->m_pPrev = this;
    entry->m_pNext = m_pNext;
    // The old follower has to be linked back while m_pNext still points to it; the next statement
    // overwrites that.
    if (m_pNext)
        m_pNext->m_pPrev = entry;
    m_pNext = entry;
    return entry;
}

// An empty entry is reused as it is, which is how an emptied list takes its first file without a
// blank entry in front. The mode is passed only to a newly made entry.
CFileList* CFileList::FreeOrInsertAfter(int uniqueNamesMode)
{
    if (m_iEntryState == kEmpty)
        return this;
    CFileList* entry = InsertAfter();
    entry->SetUniqueNames(uniqueNamesMode);
    return entry;
}

// Counts from 0 at the head and includes empty entries, which GetCount leaves out, so the two
// agree only while no entry is empty. Null when n is negative or past the end.
CFileList* CFileList::GetAt(int n)
{
    if (n < 0)
        return nullptr;
    CFileList* p = GetHead();
    while (p && n > 0) {
        p = p->m_pNext;
        --n;
        ++t_entriesWalked;
    }
    return p;
}

uint64_t CFileList::EntriesWalked() { return t_entriesWalked; }

int CFileList::GetCount()
{
    int count = 0;
    for (CFileList* p = GetHead(); p; p = p->m_pNext, ++t_entriesWalked)
        if (p->m_iEntryState != kEmpty)
            ++count;
    return count;
}

// Both texts must be writable, as they are edited in place, and must not be this entry's own
// texts, which are freed before the copies are made. A null name leaves the entry as it was and
// still returns it. Null is returned only on failure, with the entry empty and its texts freed.
CFileList* CFileList::SetEntry(char* pszName, int64_t size, uint32_t modified, uint8_t attributes,
                               char* pszSourcePath)
{
    if (pszSourcePath)
        media::CollapseSlashes(pszSourcePath);
    if (!pszName) {
        m_iError = Error::None;
        return this;
    }
    // Marked empty until all has succeeded. HasTargetName skips empty entries, so the entry cannot
    // clash with itself, and an early return leaves nothing half filled.
    m_iEntryState = kEmpty;
    FreeTexts();
    m_pszTargetName = DupText(pszName);
    m_pszSourcePath = DupText(pszSourcePath ? pszSourcePath : "");
    if (!m_pszTargetName || !m_pszSourcePath) {
        FreeTexts();
        m_iError = Error::NoMemory;
        return nullptr;
    }
    if (m_iUniqueNames == 1) {
        media::SanitizeListName(pszName);
        std::string numbered;
        int counter = 0;
        bool clash;
        do {
            clash = HasTargetName(pszName);
            if (clash) {
                // Each round renumbers the previous result: "clip.avi" becomes "cli0.avi", then
                // "cli1.avi", and after "cli9.avi" comes "cl10.avi".
                MakeNumberedName(pszName, numbered, counter);
                char* renamed = DupText(numbered.c_str());
                if (!renamed) {
                    FreeTexts();
                    m_iError = Error::NoMemory;
                    return nullptr;
                }
                std::free(m_pszTargetName);
                m_pszTargetName = renamed;
                // Same length as the buffer: the numbering never changes the length.
                std::memcpy(pszName, numbered.c_str(), numbered.size() + 1);
            }
            ++counter;
            // Bounds the search, since every further clash costs another walk through the whole
            // list.
            if (counter >= 9999) {
                FreeTexts();
                m_iError = Error::NoUniqueName;
                return nullptr;
            }
        } while (clash);
    }
    m_iEntryState = kNew;
    m_tModified = modified;
    m_i64Size = size;
    m_byAttributes = attributes;
    m_iError = Error::None;
    return this;
}

CFileList* CFileList::SetEntry(const char* pszName, int64_t size, uint32_t modified, uint8_t attributes,
                               const char* pszSourcePath)
{
    if (!pszName)
        return SetEntry(static_cast<char*>(nullptr), size, modified, attributes, nullptr);
    return SetEntry(std::string(pszName), size, modified, attributes,
                    std::string(pszSourcePath ? pszSourcePath : ""));
}

// The copies give the other overload its writable buffers, so the caller's strings stay unchanged
// and a name changed by numbering is found only in the entry. They also make it possible to pass
// an entry its own texts.
CFileList* CFileList::SetEntry(const std::string& name, int64_t size, uint32_t modified, uint8_t attributes,
                               const std::string& sourcePath)
{
    std::string n(name);
    std::string p(sourcePath);
    return SetEntry(n.data(), size, modified, attributes, p.data());
}

void CFileList::RefreshSizeAndTime()
{
    if (!m_pszSourcePath)
        return;
    struct stat st {};
    if (::stat(m_pszSourcePath, &st) != 0)
        return;
    // A folder keeps its recorded size and takes only the new time. When stat fails, both old
    // values stay.
    if (S_ISREG(st.st_mode))
        m_i64Size = st.st_size;
    m_tModified = static_cast<uint32_t>(st.st_mtime);
}

// Works on the whole list, not just this entry. Settings without a delete function are only
// forgotten here. Clearing both pointers makes a second call do nothing.
void CFileList::DeleteEncodeSettings()
{
    for (CFileList* p = GetHead(); p; p = p->m_pNext) {
        if (p->m_pEncodeSettings && p->m_pfnDeleteSettings)
            p->m_pfnDeleteSettings(p->m_pEncodeSettings);
        p->m_pEncodeSettings = nullptr;
        p->m_pfnDeleteSettings = nullptr;
    }
}

// Takes what follows the last '/', so a path ending in '/' gives an empty name. Files get a limit
// two lower than folders.
void CFileList::MakeEntryName(const char* pszSourcePath, std::string& name, uint8_t attributes)
{
    const char* s = pszSourcePath ? pszSourcePath : "";
    const char* cut = s;
    // Native paths: '\' is a byte of a name.
    for (const char* p = s; *p; ++p)
        if (*p == '/')
            cut = p + 1;
    name = cut;
    ShortenFileName(name, (attributes & kAttrFolder) ? 260 : 258);
}

void CFileList::GetExtension(const char* pszPath, std::string& extension)
{
    extension.clear();
    if (!pszPath)
        return;
    const char* slash = std::strrchr(pszPath, '/');
    // The dot is looked for only after the last '/', so "/a.b/c" has no extension. The result is
    // without its dot: "x.avi" gives "avi", and ".cfg" gives "cfg".
    const char* start = slash ? slash + 1 : pszPath;
    const char* dot = std::strrchr(start, '.');
    if (dot)
        extension = dot + 1;
}

// Puts the number over existing characters instead of adding any, so the result is as long as the
// name. SetEntry relies on this when it copies the result back into the caller's buffer.
void CFileList::MakeNumberedName(const char* pszName, std::string& out, int number)
{
    out = pszName;
    const std::string digits = std::to_string(number);
    const size_t len = out.size();
    const size_t nd = digits.size();
    size_t start = 0;
    for (size_t i = 0; i < len; ++i)
        if (out[i] == '/' || out[i] == '\\')
            start = i + 1;
    size_t dot = len;
    // Stops at the start of the last path part, so a dot in a folder name is not taken for the
    // extension's.
    for (size_t i = len; i > start; --i)
        if (out[i - 1] == '.') {
            dot = i - 1;
            break;
        }
    // With enough characters before the dot, the digits replace the last of them: "movie.avi" with
    // 12 has its dot at 5, so positions 3 and 4 change and give "mov12.avi".
    if (nd <= dot) {
        out.replace(dot - nd, nd, digits);
        return;
    }
    if (len < nd)
        return;
    // Too few characters before the dot: the digits come first and the extension is cut to the old
    // length. "a.avi" with 10 gives "10." and has room for two more, so "10.av".
    const std::string ext = dot < len ? out.substr(dot + 1) : std::string();
    std::string text = digits;
    if (nd < len - 1)
        text.push_back('.');
    text += ext.substr(0, std::min(ext.size(), len - text.size()));
    out = text;
}

// Takes the entry out of the list without deleting it, and returns the head of what remains. A
// sole entry is returned itself, now empty, so the list never vanishes.
CFileList* CFileList::RemoveEntry()
{
    // Found before unlinking, because afterwards this entry no longer leads to the others.
    CFileList* head = GetHead();
    CFileList* prev = m_pPrev;
    CFileList* next = m_pNext;
    m_iEntryState = kEmpty;
    m_i64Size = 0;
    m_tModified = 0;
    FreeTexts();
    if (prev)
        prev->m_pNext = next;
    if (next)
        next->m_pPrev = prev;
    m_pPrev = nullptr;
    m_pNext = nullptr;
    if (head != this)
        return head;
    return next ? next : this;
}

CFileList* CFileList::RemoveAll()
{
    // Must come before the entries are deleted, as their destructor frees only the texts.
    DeleteEncodeSettings();
    CFileList* head = GetHead();
    // Unlinked front to back in one pass (removing each entry on its own would walk back to the head each time).
    for (CFileList* p = head->m_pNext; p;) {
        // This may be the very entry the method was called on, so from here on only local pointers
        // are used. The head object survives; pointers to other entries become invalid.
        CFileList* next = p->m_pNext;
        delete p;
        p = next;
    }
    head->m_pNext = nullptr;
    head->m_iEntryState = kEmpty;
    head->m_i64Size = 0;
    head->m_tModified = 0;
    head->m_byAttributes = 0;
    head->FreeTexts();
    return head;
}

bool CFileList::HasTargetName(const char* pszName)
{
    if (!pszName)
        return false;
    for (CFileList* p = GetHead(); p; p = p->m_pNext, ++t_entriesWalked)
        if (p->m_iEntryState != kEmpty && p->m_pszTargetName && media::FoldEquals(p->m_pszTargetName, pszName))
            return true;
    return false;
}

// Both paths must be non-null. The lookups call this on the head, so its flag decides for the
// whole list.
bool CFileList::SourcePathEquals(const char* a, const char* b) const
{
    return m_bFoldSourcePaths ? media::FoldEquals(a, b) : std::strcmp(a, b) == 0;
}

bool CFileList::HasSourcePath(const char* pszPath)
{
    if (!pszPath)
        return false;
    CFileList* head = GetHead();
    for (CFileList* p = head; p; p = p->m_pNext)
        if (p->m_iEntryState != kEmpty && p->m_pszSourcePath && head->SourcePathEquals(p->m_pszSourcePath, pszPath))
            return true;
    return false;
}

CFileList* CFileList::FindBySourcePath(const char* pszPath)
{
    if (!pszPath)
        return nullptr;
    CFileList* head = GetHead();
    for (CFileList* p = head; p; p = p->m_pNext)
        if (p->m_pszSourcePath && head->SourcePathEquals(p->m_pszSourcePath, pszPath))
            return p;
    return nullptr;
}

// The search starts after this entry, so calling it again on the result finds the next match.
// Bytes must match exactly, case included, and a length of 0 matches the next entry that has a
// name.
CFileList* CFileList::FindByTargetPrefix(const char* text, int length)
{
    if (!text || length < 0)
        return nullptr;
    for (CFileList* p = m_pNext; p; p = p->m_pNext)
        if (p->m_pszTargetName && std::strlen(p->m_pszTargetName) >= static_cast<size_t>(length) &&
            std::memcmp(p->m_pszTargetName, text, static_cast<size_t>(length)) == 0)
            return p;
    return nullptr;
}

CFileList* CFileList::SortByName()
{
    CFileList* head = GetHead();
    if (head->m_iEntryState == kEmpty)
        return head;
    std::vector<CFileList*> named;
    std::vector<CFileList*> unnamed;
    for (CFileList* p = head; p; p = p->m_pNext)
        (p->m_pszTargetName ? named : unnamed).push_back(p);
    // Stable, so names that differ only in case keep their present order.
    std::stable_sort(named.begin(), named.end(), [](const CFileList* a, const CFileList* b) {
        return media::FoldCompare(a->m_pszTargetName, b->m_pszTargetName) < 0;
    });
    // Nameless entries go last because Serialise and MarkAllListed stop at the first one; in the
    // middle it would hide the named entries behind it.
    named.insert(named.end(), unnamed.begin(), unnamed.end());
    for (size_t i = 0; i < named.size(); ++i) {
        // Only the links change, so pointers to entries stay valid, but the head may now be
        // another entry.
        named[i]->m_pPrev = i ? named[i - 1] : nullptr;
        named[i]->m_pNext = i + 1 < named.size() ? named[i + 1] : nullptr;
    }
    return named.front();
}

void CFileList::MarkAllListed()
{
    for (CFileList* p = GetHead(); p && p->m_pszTargetName; p = p->m_pNext)
        if (p->m_iEntryState == kNew)
            p->m_iEntryState = kListed;
}

CFileList::SaveResult CFileList::Save(const std::string& path) { return SaveBytes(path, Serialise()); }

CFileList::SaveResult CFileList::SaveBytes(const std::string& path, const std::string& bytes)
{
    std::lock_guard lock(g_saveMutex);
    return media::ReplaceFileAtomically(path, bytes) ? SaveResult::Written : SaveResult::Failed;
}

// A record is two lines of text, then 13 bytes: size in 8, time in 4, attributes in 1. Name
// "a.avi" with source "/v/a.avi" takes 7 + 10 + 13 = 30 bytes. The entry state is not saved, so
// loaded entries count as new.
std::string CFileList::Serialise()
{
    std::string data(kMagic, sizeof kMagic);
    PutLe(data, static_cast<uint32_t>(kVersion), 4);
    for (CFileList* p = GetHead(); p && p->m_pszTargetName; p = p->m_pNext) {
        const char* src = p->m_pszSourcePath ? p->m_pszSourcePath : "";
        if (HasLineFeed(p->m_pszTargetName) || HasLineFeed(src))
            continue;  // would split its record and misalign every later one
        data += p->m_pszTargetName;
        data += "\r\n";
        data += src;
        data += "\r\n";
        PutLe(data, static_cast<uint64_t>(p->m_i64Size), 8);
        PutLe(data, p->m_tModified, 4);
        data.push_back(static_cast<char>(p->m_byAttributes));
    }
    return data;
}

// Adds to the list without clearing it first. Records read before an error or a cut-off end stay
// in the list, even when the result is Unreadable.
CFileList::LoadResult CFileList::Load(const std::string& path, int uniqueNamesMode, bool skipMissing)
{
    const int fd = OwnFileOps()->OpenForReading(path);
    if (fd < 0)
        return IsNotThere(errno) ? LoadResult::NoFile : LoadResult::Unreadable;
    FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        return LoadResult::Unreadable;
    }
    char magic[sizeof kMagic];
    if (std::fread(magic, 1, sizeof magic, f) != sizeof magic || std::memcmp(magic, kMagic, sizeof magic) != 0) {
        // Asked before fclose, which ends the stream; it tells a failed read from a file that is
        // too short or of another kind.
        const bool failed = std::ferror(f) != 0;
        std::fclose(f);
        return failed ? LoadResult::Unreadable : LoadResult::NotListFile;
    }
    unsigned char vbuf[4];
    const bool haveVersion = std::fread(vbuf, 1, 4, f) == 4;
    if (haveVersion && static_cast<int32_t>(GetLe(vbuf, 4)) > kVersion) {
        std::fclose(f);
        return LoadResult::NewerVersion;
    }
    // Carried along through the loop, so adding a record does not walk the list to its end each
    // time.
    CFileList* tail = GetTail();
    char name[520];
    char source[520];
    auto readLine = [f](char* buf) {
        if (!std::fgets(buf, 520, f))
            return false;
        // The record's own line end first: an empty line is an empty text, not a lone "\r".
        size_t n = std::strlen(buf);
        if (n && buf[n - 1] == '\n')
            buf[--n] = 0;
        if (n && buf[n - 1] == '\r')
            buf[--n] = 0;
        // Cut first: blanks the cut leaves at the end go too, so that a saved list reads back the same.
        media::CutUtf8(buf, kLoadCut);
        media::TrimTrailingControls(buf);
        return true;
    };
    while (haveVersion) {
        unsigned char bin[13];
        if (!readLine(name) || !readLine(source) || std::fread(bin, 1, sizeof bin, f) != sizeof bin)
            break;
        int64_t size = static_cast<int64_t>(GetLe(bin, 8));
        uint32_t modified = static_cast<uint32_t>(GetLe(bin + 8, 4));
        const uint8_t attributes = bin[12];
        struct stat st {};
        // What the disk says now wins over the saved size and time; the saved values remain for a
        // source that cannot be found, unless such records are skipped.
        if (::stat(source, &st) == 0) {
            if (S_ISREG(st.st_mode))
                size = st.st_size;
            modified = static_cast<uint32_t>(st.st_mtime);
        } else if (skipMissing) {
            // The record has been read in full by now, so the next one starts in the right place.
            continue;
        }
        CFileList* entry = tail->FreeOrInsertAfter(uniqueNamesMode);
        entry->SetEntry(name, size, modified, attributes, source);
        // If SetEntry failed, this entry is still empty, and the next record is put into it
        // instead of behind it.
        tail = entry;
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    return failed ? LoadResult::Unreadable : LoadResult::Read;
}
