#pragma once
// The media pages of the main window (videos, music, pictures) and the card lists: the list views as rows
// for the media library, the fills of the PC and card lists of the current tab, files added from the PC,
// the card's folder groups with their menu, and the lists' view modes. GUI thread unless a method says
// otherwise; the media library (media/MediaLibrary.h) does the work that needs no widget.
#include <QPoint>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/MediaHost.h"

class CFileList;
class IPageHost;
struct FIBITMAP;
namespace platform {
class Event;
}
namespace skin {
class CVXListView;
}

class CMediaPages {
public:
    explicit CMediaPages(IPageHost& host);
    ~CMediaPages();
    CMediaPages(const CMediaPages&) = delete;
    CMediaPages& operator=(const CMediaPages&) = delete;

    // Start-up: the media lists' looks and layouts, and the PC and card lists as drop targets.
    void Setup();

    // ---- the lists as the media library sees them
    // Fills the PC-side (media::kSidePc) or card-side (media::kSideCard) list of the current tab from its
    // file list.
    void FillFileListView(int side);
    // Any thread, touching no widget: the rows of the card list of `tab` for `list`, in a list of their own;
    // null for a tab without a card list, and for the card saves when they are listed already.
    std::unique_ptr<media::PreparedRows> PrepareCardRows(int tab, CFileList* list, const platform::Event* stop);
    // The card list of `tab` takes the rows over and keeps its place: the row at its top stays there when it
    // is still listed (the row KeepRowAtTop named, after a DELETE), else its scroll position is kept. `rows`
    // keeps the old rows.
    void ShowCardRows(int tab, media::PreparedRows& rows);
    // Any thread: counts the times a card list was given new rows, so that work over its rows starts again.
    uint64_t CardRowsListed() const { return m_cardRowsListed.load(); }
    // The same for the card saves list.
    uint64_t CardSavesListed() const { return m_cardSavesListed.load(); }
    // Any thread, no lock held: the game title and size texts of a card save's row, from one read of its
    // folder (the size of its files, and its data.bin: the exact name first, else one in other letter case).
    static void ReadCardSaveCells(const std::string& saveFolder, std::string& title, std::string& size);
    // A row of a card list by its key (the save's folder name, else the card path), and how far the list is
    // scrolled past its start.
    struct RowAtTop {
        std::string key;
        int within = 0;
    };
    // Before a DELETE on `tab`'s card list: the first row from the top that stays (not selected, or with
    // `goneRow` not that row), where the top row stands; no key for none. KeepRowAtTop then puts that row
    // there in the next rows the list shows. GUI thread.
    RowAtTop RowToKeepAtTop(int tab, int goneRow = -1);
    void KeepRowAtTop(int tab, const RowAtTop& row);
    // Makes the group row `name` of `tab`'s card list its clicked, selected row (the group copies go into).
    // Any thread.
    void SelectCardGroupRow(int tab, const std::string& name);
    media::IFileListView* PcView();
    media::IFileListView* CardView();
    media::IFileListView* PodcastCardView();
    void SetCardEmptyTexts(const std::string& text);
    // A skin picture by bitmap id, made once and kept for the run; null when the art lacks it. Any thread.
    static FIBITMAP* SkinBitmap(int id);
    // The library's rows of a list view, as the media pages show them.
    static std::unique_ptr<media::IFileListView> MakeListRows(skin::CVXListView* list);

    // ---- card lists
    // The card changed: the card lists of the other pages lose the old card's rows; each page lists the
    // card anew when it opens.
    void ForgetHiddenCardLists();
    void ClearCardSavesList();
    // The dropped-files job's window steps and its copies (the copy on the job's thread).
    void OnDroppedFilesJobStarted();
    void OnDroppedFilesJobFinished();

    // ---- card folder groups and the card lists' menu
    // Opens the group row last pressed in the card list of the music or pictures page.
    void EnterCardFolderGroup();
    // FOLDER and the menu's "New Group Folder": a new group in the open one.
    void OnNewFolderGroup();
    // The menu's "Rename": the selected row, asked again while the name clashes.
    void OnRenameCardItem();
    // The menu's "Delete": the selection, as the card list's delete button does.
    void OnDeleteCardItem();
    // The menu's "Open": the group row pressed last.
    void OnOpenCardGroup();
    // A right press on the card list of the music or pictures page: the menu for the row under the press (at
    // `globalPos`), and the chosen command.
    void OnCardListRightClick(skin::CVXListView* list, QPoint globalPos);
    // The PC list of a tab's page (video, music, pictures); null for other tabs.
    skin::CVXListView* PcListOf(int tab);
    // The same rows for the PC list of `tab` (video, music, pictures), read under the lists' lock; null for other
    // tabs. ShowPcRows puts them in place, the row of `firstNew` brought to the top.
    std::unique_ptr<media::PreparedRows> PreparePcRows(int tab, CFileList* list);
    void ShowPcRows(int tab, media::PreparedRows& rows, const std::string& firstNew);
    // A left press that changed the card list's row: a row pressed twice is let go.
    // `ctrl`: the press held Ctrl (it toggled one row).
    void OnCardListClick(skin::CVXListView* list, bool ctrl);
    // A double click: a group row of the music or pictures card list opens; false for other lists.
    bool OnCardListDoubleClick(skin::CVXListView* list);
    // One folder group up (music and pictures pages).
    void OnUpLevel();

    // ---- view modes and layouts (`which`: 0 both lists, 1 the PC list, 2 the card list)
    void SetImageListLayout(int which);
    void SetMusicListLayout(int which);
    void SetVideoListLayout(int which);
    // Switches the display bit of the current tab's list on `side` (1 PC, 2 card), empties it and lays it
    // out again; false when the tab has no such list.
    bool ToggleListViewMode(int side);
    void OnPcListViewMode();
    void OnCardListViewMode();

    // ---- files from the PC
    // IDC_BROWSE on the video, music and pictures pages: the chosen files join the PC list.
    void OnBrowseButton();
    // Adds chosen files to the current PC list; files the page does not take (type, path too long, no file)
    // are named with their reason in one box. Many files are added while the window answers: the rows show
    // when all are in (media::CMediaLibrary::AddPcFiles).
    void AddChosenFiles(const std::vector<std::string>& paths);

    // ---- the row action buttons: 1 copies the selected video without converting, 0 converts it
    void SetRowAction(int action) { m_iRowAction = action; }
    // The action, reset to 0 for the next command.
    int TakeRowAction();

private:
    // The card list of a tab's page (videos also on the DVD page, podcasts); null for other tabs.
    skin::CVXListView* CardListOf(int tab);
    // Files from the PC join the PC list of the current page; the box names those not taken.
    void AddFilesFromPc(std::vector<std::string> paths, bool chosen);
    void SetupDrops();
    // The card saves rows of a listing: the texts of the list's entries, and of as many saves as the rows can
    // wait for their game title and size; the page worker reads the rest once they show. Null when the list
    // is listed already (CSavesPage::CardSavesStale).
    std::unique_ptr<media::PreparedRows> PrepareCardSaveRows(CFileList* list, const platform::Event* stop);
    // The card saves list after its rows changed: the tab has the focus, or the list tells why it is empty.
    void CardSavesShown();
    IPageHost& m_host;
    // PC video, music, pictures; card video, music, pictures; card podcasts, card saves.
    std::unique_ptr<media::IFileListView> m_views[8];
    std::string m_strNoItems;
    int m_iRowAction = 0;
    std::atomic<uint64_t> m_cardRowsListed{0};
    std::atomic<uint64_t> m_cardSavesListed{0};
    // The rows to put at the top of the next rows of a card list, by tab (KeepRowAtTop).
    std::mutex m_keptTopLock;
    std::map<int, RowAtTop> m_keptTop;
};
