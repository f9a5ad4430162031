#pragma once
// CFileList: one entry of a doubly linked list of files. The list is handled through any of its entries;
// whole-list operations walk back to the head first. A list is never empty as an object: its head may be an
// empty entry (state 0).
//
// List file ("gFILELISTb"), little-endian, no padding:
//   offset  size  content
//   0       10    the ASCII bytes "gFILELISTb", no terminator
//   10      4     version, int32; written as 1, anything above 1 is refused
//   14      ...   records until the end of the file, each:
//                   target name, "\r\n"
//                   source path, "\r\n"
//                   size             int64
//                   modification     uint32 (low 32 bits of st_mtime, seconds since 1970 UTC)
//                   attribute byte   0x10 folder, 0x20 regular file, +0x01 when not writable
// There is no record count and no end marker. Entries whose name or path holds CR or LF are not written.
// Files are replaced atomically: a temporary file beside the list file, fsync, rename.
#include <cstdint>
#include <string>
#include <string_view>

struct VideoEncodeSettings;

class CFileList {
public:
    // Entry states.
    static constexpr int kEmpty = 0;
    static constexpr int kListed = 1;
    static constexpr int kNew = 2;

    // SetEntry errors.
    enum class Error { None = 0, NoUniqueName = 1, NoMemory = 2 };
    // Load results.
    // Unreadable: a file is there that cannot be opened or read (another user's, a failing disk).
    enum class LoadResult { Read = 0, NoFile = -1, NotListFile = -2, NewerVersion = -3, Unreadable = -4 };
    // Save results.
    enum class SaveResult { Written = 0, Failed = -1 };

    static constexpr uint8_t kAttrReadOnly = 0x01;
    static constexpr uint8_t kAttrFolder = 0x10;
    static constexpr uint8_t kAttrFile = 0x20;

    CFileList();
    // Frees the entry's texts (not its encode settings, which belong to the list; see DeleteEncodeSettings).
    ~CFileList();
    CFileList(const CFileList&) = delete;
    CFileList& operator=(const CFileList&) = delete;

    void SetUniqueNames(int mode) { m_iUniqueNames = mode; }

    // Source paths compare byte-exact unless the list folds them (card paths, FAT rules). The flag is read
    // from the head; SetFoldSourcePaths sets it on every entry, and InsertAfter passes it on.
    void SetFoldSourcePaths(bool fold);
    bool FoldsSourcePaths() const { return GetHeadConst()->m_bFoldSourcePaths; }

    CFileList* GetHead();
    CFileList* GetTail();
    CFileList* GetNext() { return m_pNext; }
    CFileList* GetPrev() { return m_pPrev; }
    // A new empty entry (unique-names mode 1) linked directly after this one.
    CFileList* InsertAfter();
    // This entry when it is empty, else a new entry after it with the given unique-names mode (how writers
    // append at the tail).
    CFileList* FreeOrInsertAfter(int uniqueNamesMode);
    // The n-th entry from the head; NULL for a negative n or past the tail.
    CFileList* GetAt(int n);
    // Entries whose state is not 0.
    int GetCount();
    // Diagnostics: entries stepped over by the list's own walks on the calling thread since it started.
    static uint64_t EntriesWalked();

    // Stores copies of the name and the source path; state 2. Returns this entry, or NULL with error 1
    // (no unique name within 9999 tries) or 2 (out of memory), the entry then being empty.
    // Both buffers are the caller's and are changed in place: doubled '/' in the path are collapsed and, in
    // unique-names mode, the name is sanitised and renumbered. A NULL name returns the entry unchanged.
    CFileList* SetEntry(char* pszName, int64_t size, uint32_t modified, uint8_t attributes, char* pszSourcePath);
    // The same with copies of the texts.
    CFileList* SetEntry(const char* pszName, int64_t size, uint32_t modified, uint8_t attributes,
                        const char* pszSourcePath);
    CFileList* SetEntry(const std::string& name, int64_t size, uint32_t modified, uint8_t attributes,
                        const std::string& sourcePath);

    Error GetError() const { return m_iError; }
    int GetState() const { return m_iEntryState; }
    void SetState(int state) { m_iEntryState = state; }
    int64_t GetSize() const { return m_i64Size; }
    // The name at the target and the source's full path; null for an empty entry.
    const char* GetTargetName() const { return m_pszTargetName; }
    const char* GetSourcePath() const { return m_pszSourcePath; }
    uint32_t GetModified() const { return m_tModified; }
    uint8_t GetAttributes() const { return m_byAttributes; }
    bool IsFolder() const { return (m_byAttributes & kAttrFolder) != 0; }

    // Re-reads size (regular files only) and modification time of the source path.
    void RefreshSizeAndTime();

    // The list owns the settings; `deleter` frees them (the settings type is complete only where made).
    void SetEncodeSettings(VideoEncodeSettings* settings, void (*deleter)(VideoEncodeSettings*))
    {
        m_pEncodeSettings = settings;
        m_pfnDeleteSettings = deleter;
    }
    template <class T>
    void SetEncodeSettings(T* settings)
    {
        SetEncodeSettings(settings, [](VideoEncodeSettings* p) { delete static_cast<T*>(p); });
    }
    VideoEncodeSettings* GetEncodeSettings() const { return m_pEncodeSettings; }
    // Deletes the settings of every entry of the list and clears the pointers.
    void DeleteEncodeSettings();

    // The target name for a source path: its file name (after the last '/' or '\'), shortened (keeping the
    // extension) to 258 bytes, or 260 for a folder; never cut inside a UTF-8 sequence.
    static void MakeEntryName(const char* pszSourcePath, std::string& name, uint8_t attributes);
    // What follows the last '.' after the last '/', or empty.
    static void GetExtension(const char* pszPath, std::string& extension);
    // The name with `number` written before its extension dot, keeping its length (video.avi, 3 -> vide3.avi;
    // a.mp3, 12 -> 12.mp).
    static void MakeNumberedName(const char* pszName, std::string& out, int number);

    // Empties and unlinks this entry; returns the head of the remaining list (this entry when it was alone).
    // The caller deletes the removed entry unless it was returned.
    CFileList* RemoveEntry();
    // Deletes the encode settings and every entry but the head, which is emptied and returned.
    CFileList* RemoveAll();

    // Whether a listed entry has this target name (ASCII case folded).
    bool HasTargetName(const char* pszName);
    // Whether a listed entry has this source path (byte-exact, or folded on a folding list).
    bool HasSourcePath(const char* pszPath);
    // The first entry, listed or not, with this source path; NULL when none.
    CFileList* FindBySourcePath(const char* pszPath);
    // From the entry after this one: the first whose target name starts with the first `length` bytes of
    // `text` (case-sensitive); NULL when none.
    CFileList* FindByTargetPrefix(const char* text, int length);

    // Stable sort by folded target name; returns the new head. An empty head leaves the list unchanged.
    CFileList* SortByName();
    // From the head up to the first entry without a target name, state 2 becomes 1.
    void MarkAllListed();

    // Written, or Failed (the previous file stays as it was).
    SaveResult Save(const std::string& path);
    // The bytes Save writes; a snapshot to write later. An entry with a line feed in a text is left out (its
    // record could not be read back); a carriage return inside a text is kept.
    std::string Serialise();
    static SaveResult SaveBytes(const std::string& path, const std::string& bytes);
    // Read; NoFile also for anything but a regular file (never waited on); the list is unchanged unless
    // Read, or Unreadable after a read failed midway (the records before it are kept). Records are appended at
    // the tail; missing source files are dropped when `skipMissing` is set. Opened through OwnFileOps().
    LoadResult Load(const std::string& path, int uniqueNamesMode, bool skipMissing);

private:
    const CFileList* GetHeadConst() const;
    void FreeTexts();
    bool SourcePathEquals(const char* a, const char* b) const;

    uint8_t m_byAttributes = 0;
    int64_t m_i64Size = 0;
    int m_iUniqueNames = 1;
    uint32_t m_tModified = 0;
    char* m_pszTargetName = nullptr;
    char* m_pszSourcePath = nullptr;
    VideoEncodeSettings* m_pEncodeSettings = nullptr;
    Error m_iError = Error::None;
    int m_iEntryState = kEmpty;
    CFileList* m_pNext = nullptr;
    CFileList* m_pPrev = nullptr;
    bool m_bFoldSourcePaths = false;
    void (*m_pfnDeleteSettings)(VideoEncodeSettings*) = nullptr;
};

namespace media {

// ASCII case-insensitive comparison (A-Z/a-z only; bytes >= 0x80 compare as they are). Independent of
// the locale. Negative, 0 or positive like strcmp.
int FoldCompare(const char* a, const char* b);
inline bool FoldEquals(const char* a, const char* b) { return FoldCompare(a, b) == 0; }
inline char FoldChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// A name as the lists compare names: ASCII letters folded.
inline std::string FoldedName(std::string_view name)
{
    std::string out(name);
    for (char& c : out)
        c = FoldChar(c);
    return out;
}

// The attribute byte of a stat result.
uint8_t AttributesFromMode(unsigned mode);

}  // namespace media
