#pragma once
// The main window's rules as plain functions: which controls a page shows and which of them apply
// (from the tab, the busy slot, the card and the lists' selections), the list-pane arithmetic, the card
// status and gauge texts and the slider texts. No widgets: the dialog gathers a PageState, applies the
// decisions, and tests drive these directly.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/MainDlgIds.h"
#include "media/Tabs.h"

namespace mainwin {

// Tabs: the library's numbers; the window calls the pictures page "images".
using media::kTabCardSaves, media::kTabCd, media::kTabDvd, media::kTabHidden, media::kTabMusic, media::kTabOnline,
    media::kTabPcSaves, media::kTabPodcasts, media::kTabVideo;
inline constexpr int kTabImages = media::kTabPictures;
inline constexpr int kBatchListMode = 3;
// Online sections.
inline constexpr int kSectionOwnUploads = 2;

// Control ids that are not template items: the lists' own enable rules and the trim fields.
inline constexpr int kTrimFieldFirst = 206, kTrimFieldLast = 217;
// The CD page's recording-options box (no window; shown with the page).
inline constexpr int kCdOptionsBox = -1;

struct ListState {
    int rows = 0;
    bool selected = false;
};

// One selected PC video as the copy check sees it.
struct SelectedVideo {
    bool hasInfo = false;  // columns 8-10 hold probed information
    std::string codec;     // video codec name
    int durationSeconds = 0;
};

// Everything UpdateButtons and ShowTabPage decide from.
struct PageState {
    int tab = kTabVideo;
    bool busy = false;  // the busy slot holds a main job
    bool cardReady = false;
    int listMode = 0;
    bool advanced = false;  // video panel in advanced mode
    int browseLevel = -1;
    int onlineSection = 0;
    int markedRow = -1;
    bool toPcPressed = false;  // IDC_DOWNLOAD_TO_PC forced state 3
    bool toSdPressed = false;  // IDC_DOWNLOAD_TO_CARD forced state 3
    ListState pcVideos, cardVideos, batch;
    ListState pcList, cardList;  // pages 1 and 2: the page's PC and card lists
    std::string openGroup;       // pages 1 and 2: the open card folder group
    ListState onlineSaves, cardSaves, pcSaves, podcastCard, cdTracks, dvdTitles;
    std::vector<SelectedVideo> selectedVideos;  // in list order
    int checkedCdTracks = 0;
    int checkedDvdTitles = 0;
    int cardFileCount = 0;  // entries of the card's file list
    int podcastSubPage = 0;
    int selectedFeed = -1;
    int podcastView = 0;
    int cdDriveCount = 0;
};

enum class Tri : std::int8_t { Keep, Off, On };

struct ControlDecision {
    Tri enable = Tri::Keep;
    Tri show = Tri::Keep;
    // Faces (normal, over, down, disabled; 0 = keep) and caption string (0 = keep).
    int faces[4] = {0, 0, 0, 0};
    int caption = 0;
};

struct Decisions {
    std::map<int, ControlDecision> controls;
    bool cdColumn6Dimmed = false;      // page 11
    std::optional<int> emptyTextCd;    // page 11: string id for the CD list's empty text (0 = "")
    std::optional<int> listModeSet;    // page 12 sets the list mode to 0
    bool updateBitrateSlider = false;  // page 11
    bool showCardSpace = true;

    const ControlDecision* find(int id) const
    {
        auto it = controls.find(id);
        return it == controls.end() ? nullptr : &it->second;
    }
    Tri enableOf(int id) const
    {
        auto* d = find(id);
        return d ? d->enable : Tri::Keep;
    }
    Tri showOf(int id) const
    {
        auto* d = find(id);
        return d ? d->show : Tri::Keep;
    }
    ControlDecision& at(int id) { return controls[id]; }
    void enable(int id, bool on) { controls[id].enable = on ? Tri::On : Tri::Off; }
    void show(int id, bool on) { controls[id].show = on ? Tri::On : Tri::Off; }
    void faces(int id, int n, int o, int d, int x = 0);
};

// Copy check of the selected videos (COPY ONLY): 0 none selected, 1 every one MJPEG and none longer than
// 1260 s, 2 every one MJPEG but one longer, 3 one is not MJPEG or not yet probed.
int CopyCheck(const std::vector<SelectedVideo>& selected);

// UpdateButtons: the enable (and for IDC_VIDEO_STRAIGHT_COPY and IDC_FIT_TO_SIZE the
// visibility) decisions of the current page.
Decisions DecideButtons(const PageState& s);

// ShowTabPage: visibility, faces and captions of every control for the page, before UpdateButtons runs.
Decisions DecideTabPage(const PageState& s);

// The tab button of a page (0 for none), and the tab buttons in order.
int TabButtonOf(int tab);
inline constexpr int kTabButtons[] = {IDC_TAB_VIDEO,        IDC_TAB_MUSIC,      IDC_TAB_IMAGES,   IDC_TAB_HIDDEN,
                                      IDC_TAB_ONLINE_SAVES, IDC_TAB_CARD_SAVES, IDC_TAB_PC_SAVES, IDC_TAB_PODCASTS,
                                      IDC_TAB_CD,           IDC_TAB_DVD};

// The page a tab button selects (-1 for another id).
int TabOfButton(int id);

// PlaceTabButtons: the nine visible tab buttons left to right from (21, 37), 82 x 61 each.
struct PlacedRect {
    int id;
    int x, y, w, h;
};
std::vector<PlacedRect> TabButtonPlaces();

// LayoutListPanes in window coordinates.
struct PaneInputs {
    int width = 0, height = 0;  // the window's size
    int page = 0;
    bool advanced = false;
    int copyW = 0, copyH = 0;      // IDC_COPY_TO_CARD's face size
    int toggleW = 0, toggleH = 0;  // IDC_QUALITY_LEVEL0's face size
    int sliderW = 200;             // the bitrate slider's width
};
struct PaneLayout {
    std::map<int, PlacedRect> places;  // id -> window rectangle (x, y, w, h)
    PlacedRect listPanes{};            // m_rcListPanes
    PlacedRect status{};               // m_rcStatus (IDC_STATUS_STRIP)
    std::optional<PlacedRect> cdBox;   // m_boxCdOptions (page 11 only)
};
PaneLayout LayoutListPanes(const PaneInputs& in);

// The card status text's parts: string id and whether the drive letter follows after a space.
struct CardStatusText {
    int stringId;
    bool withLetter;
};
CardStatusText CardStatusFor(int state, bool fixedDriveMode);
std::string CardStatusString(int state, bool fixedDriveMode, char letter);

// Card gauge: used percent from free and total bytes (0 for a total of 0), computed in double.
double CardUsedPercent(std::int64_t freeBytes, std::int64_t totalBytes);
// "%2.1fMb free (%iMb Drive %c)" with the card's values.
std::string CardGaugeText(std::int64_t freeBytes, std::int64_t totalBytes, char letter);

// Simple-options words: the quality word's string for levels 0..5, the copy-mode text for modes 0..3;
// 0 for any other value (nothing is drawn).
int QualityWordString(int level);
int CopyModeString(int mode);

// Quality slider: a setting outside 1..20 becomes 1; the text "Quality %i (%s)".
int ClampQuality(int q);
std::string FormatQualityText(int q);
// Bitrate slider: an index outside 1..16 becomes 16; kbps of an index 1..16; its quality word string.
int ClampBitrateIndex(int index);
int RipBitrateKbps(int index);
int BitrateWordString(int kbps);

// Window placement (start-up): a stored rectangle brought inside the work area (x, y, w, h in and out).
struct Placement {
    int x, y, w, h;
};
Placement ClampPlacement(Placement stored, Placement workArea);

// Double-click zones of the window's drag strip: 1 exit, 2 about box, 3 maximise/restore, 0 none.
int DoubleClickZone(int x, int y, int dragBottom);
// The browse letter for a row of the letters list; 0 for rows outside 0..35.
char BrowseLetterForRow(int row);

}  // namespace mainwin
