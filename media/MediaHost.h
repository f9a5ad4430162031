#pragma once
// What the media library needs of the main window: its list views as rows, its state (tab, busy slot,
// closing), and the window operations it triggers. The main dialog implements this; tests fake it.
// Unless said otherwise, the library calls these on the GUI thread.
#include <cstdint>
#include <memory>
#include <string>

class JobSlot;
class CFileList;

namespace platform {
class Event;
}

namespace media {

// One row of a file list view: picture (folders only; three bitmap ids normal, hover, selected), name, an
// empty text, size text, date text, source path, folder flag. The values are pointer-width where the list
// view reads them so.
struct FileListRow {
    int pictures[3] = {0, 0, 0};
    std::string name;
    std::string empty;
    std::string size;
    std::string date;
    std::string source;
    intptr_t folder = 0;
};

// A list view of the window, as the library uses it.
class IFileListView {
public:
    virtual ~IFileListView() = default;
    virtual int AddRow(const FileListRow& row) = 0;
    virtual int GetRowCount() const = 0;
    // Sorts the rows from `fromRow` on by the text of `column` (text mode 0).
    virtual void SortItems(int column, int fromRow) = 0;
    virtual void RecalcItemHeights() = 0;
    virtual void RestoreScrollPos() = 0;
    virtual void SetEmptyText(const std::string& text) = 0;
    virtual std::string GetText(int row, int column) const = 0;
    virtual void SetText(int row, int column, const std::string& text) = 0;
    // -1 when none.
    virtual int GetFirstSelectedItem() const = 0;
    virtual int GetClickedItem() const = 0;
};

// The rows of a card list made by a listing away from the window's thread, shown later in one step.
class PreparedRows {
public:
    virtual ~PreparedRows() = default;
    // The rows as the library reads and writes them (the podcast titles).
    virtual IFileListView& Rows() = 0;
};

// Page sides for FillFileListView.
inline constexpr int kSidePc = 1086;
inline constexpr int kSideCard = 1087;

// Card context menus and their commands.
inline constexpr int kMenuGroupRow = 598;
inline constexpr int kMenuFileTop = 599;
inline constexpr int kMenuFileInGroup = 600;
inline constexpr int kMenuNoRowTop = 601;
inline constexpr int kMenuNoRowInGroup = 602;
inline constexpr int kCmdRename = 32776;
inline constexpr int kCmdDelete = 32777;
inline constexpr int kCmdNewGroup = 32778;
inline constexpr int kCmdOpenGroup = 32779;
inline constexpr int kCmdUpLevel = 32781;

class IMediaHost {
public:
    virtual ~IMediaHost() = default;

    // State (any thread).
    virtual int CurrentTab() const = 0;
    virtual int ListMode() const = 0;
    virtual bool IsClosing() const = 0;
    virtual JobSlot& BusySlot() = 0;
    // The list views' layout bits (compact rows, small pictures) and the podcast page's sub-page (0 the
    // subscribed feeds).
    virtual int ListDisplayBits() const = 0;
    virtual int PodcastPage() const = 0;

    // Views of the current page: the PC list, the card list, the podcast card list; the five card views.
    virtual IFileListView* PcView() = 0;
    virtual IFileListView* CardView() = 0;
    virtual IFileListView* PodcastCardView() = 0;
    virtual void SetCardEmptyTexts(const std::string& text) = 0;

    // Window operations.
    virtual void FillFileListView(int side) = 0;
    // Any thread, touching no widget: the rows the card list of `tab` shows for `list` (a listing's own list,
    // not yet in place); null when the window fills that list itself (FillFileListView). A set `stop` may
    // cut the work short (the rows are then never shown).
    virtual std::unique_ptr<PreparedRows> PrepareCardRows(int tab, CFileList* list, const platform::Event* stop)
    {
        return nullptr;
    }
    // The card list of `tab` shows the rows of `rows` (made by PrepareCardRows) in place of its own; `rows`
    // is left with the old ones, freed wherever the caller lets go of it.
    virtual void ShowCardRows(int tab, PreparedRows& rows) {}
    // Any thread, touching no widget, under the lists' lock: the rows the PC list of `tab` shows for `list`
    // (the page's list); null when the window fills that list itself (FillFileListView).
    virtual std::unique_ptr<PreparedRows> PreparePcRows(int tab, CFileList* list) { return nullptr; }
    // The PC list of `tab` shows `rows` (made by PreparePcRows) in place of its own, the row whose source is
    // `firstNew` brought to the top when it is not empty; `rows` is left with the old ones.
    virtual void ShowPcRows(int tab, PreparedRows& rows, const std::string& firstNew) {}
    virtual void UpdateButtons() = 0;
    virtual void Repaint() = 0;
    // After the lists were loaded: make the current page's list current and refill its PC view.
    virtual void SelectTabFileList() = 0;
    // Podcast feed list refill (tab 10, sub-page 0).
    virtual void FillPodcastList() = 0;
    virtual void StartBatchConvert() = 0;
    virtual void EnterCardFolderGroup() = 0;
    virtual void OnDeleteFromCard() = 0;
    virtual void OnMenuUpLevel() = 0;
    // Dropped-files job: before it starts (disable the options button and the lists, show Cancel) and after
    // it ended (hide Cancel, card status text, enable, repaint).
    virtual void OnDroppedFilesJobStarted() = 0;
    virtual void OnDroppedFilesJobFinished() = 0;

    // Job thread: put one dropped file on the card (tab 0 converts, tabs 1 and 2 copy); returns at once
    // once `stop` is set.
    virtual void CopyDroppedFileToCard(int tab, const std::string& path, const platform::Event& stop) = 0;
    // Job thread: the rated save ids (a list file of the saves subsystem).
    virtual void LoadRatedSaves(const std::string& dataFolder, const std::string& programFolder) = 0;
    virtual void SaveRatedSaves(const std::string& dataFolder) = 0;
};

}  // namespace media
