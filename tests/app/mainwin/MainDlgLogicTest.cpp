// The main window's rules: UpdateButtons as a decision table over tab, busy slot, card and selections;
// ShowTabPage's visibility; list panes; card status and gauge; slider texts; placement and clicks.
#include <gtest/gtest.h>

#include <functional>

#include "app/MainDlgLogic.h"
#include "res/strings/StringTable.h"

using namespace mainwin;

namespace {

// Enable decision as 1 on, 0 off, -1 unchanged.
int En(const Decisions& d, int id)
{
    // The default branch catches the undecided state, so -1 means the rules said nothing about
    // this id. Keeping it apart from 0 lets a row prove that a page leaves a button alone instead
    // of switching it off.
    switch (d.enableOf(id)) {
    case Tri::On:
        return 1;
    case Tri::Off:
        return 0;
    default:
        return -1;
    }
}
// Same mapping as En but for the show decision. It works on the result of either DecideTabPage or
// DecideButtons, since both return Decisions and both can decide visibility.
int Vis(const Decisions& d, int id)
{
    switch (d.showOf(id)) {
    case Tri::On:
        return 1;
    case Tri::Off:
        return 0;
    default:
        return -1;
    }
}

// The tab is set before the tweak runs, and every field the tweak leaves out keeps PageState's
// default. Many rows lean on those defaults (no card, not busy, nothing selected), so changing a
// default in PageState changes what these tests mean.
PageState Page(int tab, std::function<void(PageState&)> tweak = {})
{
    PageState s;
    s.tab = tab;
    // An empty std::function tests false, and calling one would throw std::bad_function_call.
    if (tweak)
        tweak(s);
    return s;
}

// The leading true marks the video as already probed; codec and length in seconds follow.
SelectedVideo Mjpeg(int seconds) { return {true, "mjpeg", seconds}; }

}  // namespace

// The same button ids serve several pages, so an expectation belongs to the pair of tab and id,
// not to the id alone. IDC_REMOVE, for instance, goes back on the online and podcast pages and
// sends saves to the card on the PC saves page. Neighbouring rows often differ in one field, which
// shows that this field decides the outcome.
TEST(UpdateButtons, DecisionTable)
{
    // The state is fully built when the array is initialised. Each row then checks one id, so a
    // state that matters for two buttons needs two rows.
    struct Row {
        const char* name;
        PageState state;
        int id;
        int expect;  // 1 enabled, 0 disabled, -1 untouched
    };
    const Row rows[] = {
        // Videos, normal mode.
        {"video idle no selection",
         Page(0,
              [](auto& s) {
                  // The pair holds the number of rows in the list and whether something is
                  // selected. Three rows without a selection leave the action off.
                  s.pcVideos = {3, false};
              }),
         IDC_ACTION, 0},
        {"video selected idle",
         Page(0,
              [](auto& s) {
                  s.pcVideos = {3, true};
              }),
         IDC_ACTION, 1},
        {"video selected busy",
         Page(0,
              [](auto& s) {
                  // Selection is present here, so the 0 can only come from the busy slot.
                  s.pcVideos = {3, true};
                  s.busy = true;
              }),
         IDC_REMOVE, 0},
        {"video rows idle select-all",
         Page(0,
              [](auto& s) {
                  // Select-all looks at the rows and ignores the selection: {3, false} is enough
                  // to turn it on.
                  s.pcVideos = {3, false};
              }),
         IDC_SELECT_ALL_PC, 1},
        {"video copy needs card",
         Page(0,
              [](auto& s) {
                  // A selection without a ready card is not enough in normal list mode. The next
                  // row adds cardReady and flips the result to 1.
                  s.pcVideos = {3, true};
              }),
         IDC_COPY_TO_CARD, 0},
        {"video copy with card",
         Page(0,
              [](auto& s) {
                  s.pcVideos = {3, true};
                  s.cardReady = true;
              }),
         IDC_COPY_TO_CARD, 1},
        {"video card delete needs selection",
         Page(0,
              [](auto& s) {
                  // The card is ready and has two rows, so the missing selection alone keeps
                  // delete off.
                  s.cardReady = true;
                  s.cardVideos = {2, false};
              }),
         IDC_DELETE_FROM_CARD, 0},
        {"video card delete busy too",
         Page(0,
              [](auto& s) {
                  s.cardReady = true;
                  s.cardVideos = {2, true};
                  // On the videos page a busy slot does not block deleting from the card. The
                  // pictures page decides the same button the other way, so the two must not share
                  // one rule.
                  s.busy = true;
              }),
         IDC_DELETE_FROM_CARD, 1},
        {"video card select-all rows only",
         Page(0,
              [](auto& s) {
                  // cardReady stays at its default and the slot is busy, yet select-all is on: the
                  // row count decides.
                  s.cardVideos = {2, false};
                  s.busy = true;
              }),
         IDC_SELECT_ALL_CARD, 1},
        {"video add busy", Page(0, [](auto& s) { s.busy = true; }), IDC_BROWSE, 0},
        {"video trim untouched in simple",
         Page(0,
              [](auto& s) {
                  // In simple mode the trim buttons get no decision even with a video selected, so
                  // whatever state they had before stays.
                  s.pcVideos = {1, true};
              }),
         IDC_TRIM_START_HOURS_UP, -1},
        {"video trim in advanced",
         Page(0,
              [](auto& s) {
                  s.pcVideos = {1, true};
                  s.advanced = true;
                  // Advanced mode brings the trim buttons under the rules, and a busy slot does
                  // not turn them off.
                  s.busy = true;
              }),
         IDC_TRIM_START_HOURS_UP, 1},
        {"video trim field in advanced", Page(0, [](auto& s) { s.advanced = true; }), 210, 0},
        {"video estimate in advanced",
         Page(0,
              [](auto& s) {
                  s.pcVideos = {1, true};
                  s.advanced = true;
              }),
         IDC_ESTIMATE_SIZE, 1},
        // Videos, batch mode.
        {"batch copy without card",
         Page(0,
              [](auto& s) {
                  // List mode 3 is batch mode. With a selection the copy button is on although no
                  // card is ready and the slot is busy, both of which matter to other video
                  // buttons in normal mode.
                  s.listMode = 3;
                  s.pcVideos = {1, true};
                  s.busy = true;
              }),
         IDC_COPY_TO_CARD, 1},
        {"batch execute rows idle",
         Page(0,
              [](auto& s) {
                  s.listMode = 3;
                  // Execute needs queued rows, not a selection: {2, false} turns it on while idle,
                  // and the busy row below turns it off.
                  s.batch = {2, false};
              }),
         IDC_FOLDER_OR_EXECUTE, 1},
        {"batch execute busy",
         Page(0,
              [](auto& s) {
                  s.listMode = 3;
                  s.batch = {2, false};
                  s.busy = true;
              }),
         IDC_FOLDER_OR_EXECUTE, 0},
        {"batch delete needs selection",
         Page(0,
              [](auto& s) {
                  s.listMode = 3;
                  // In batch mode this button follows the batch list instead of the card list. The
                  // next row turns it on with a batch selection alone, without a ready card.
                  s.batch = {2, false};
              }),
         IDC_DELETE_FROM_CARD, 0},
        {"batch delete selected",
         Page(0,
              [](auto& s) {
                  s.listMode = 3;
                  s.batch = {2, true};
              }),
         IDC_DELETE_FROM_CARD, 1},
        // Music and pictures.
        {"music up needs group", Page(1, [](auto& s) { s.cardReady = true; }), IDC_UP_LEVEL, 0},
        {"music up in group",
         Page(1,
              [](auto& s) {
                  s.cardReady = true;
                  // A ready card by itself does not enable the up button; a non-empty group name
                  // does.
                  s.openGroup = "Party";
              }),
         IDC_UP_LEVEL, 1},
        {"pictures folder needs card", Page(2), IDC_FOLDER_OR_EXECUTE, 0},
        {"pictures folder with card", Page(2, [](auto& s) { s.cardReady = true; }), IDC_FOLDER_OR_EXECUTE, 1},
        {"pictures card delete busy",
         Page(2,
              [](auto& s) {
                  s.cardReady = true;
                  s.cardList = {1, true};
                  // Selected and ready, but busy wins here, unlike on the videos page.
                  s.busy = true;
              }),
         IDC_DELETE_FROM_CARD, 0},
        {"music select-all card",
         Page(1,
              [](auto& s) {
                  // As on the videos page, card select-all is on from rows alone, without
                  // cardReady being set.
                  s.cardList = {1, false};
              }),
         IDC_SELECT_ALL_CARD, 1},
        // Online saves.
        {"online busy untouched",
         Page(4,
              [](auto& s) {
                  s.busy = true;
                  // A marked row would normally enable the action, but while busy the online page
                  // makes no decision at all. The expected value is -1, not 0.
                  s.markedRow = 2;
              }),
         IDC_ACTION, -1},
        {"online marked",
         Page(4,
              [](auto& s) {
                  s.markedRow = 2;
                  // At level 1 a marked row is enough. The download destination only comes into
                  // play at level 2.
                  s.browseLevel = 1;
              }),
         IDC_ACTION, 1},
        {"online level 0 back untouched", Page(4, [](auto& s) { s.browseLevel = 0; }), IDC_REMOVE, -1},
        {"online level 1 back", Page(4, [](auto& s) { s.browseLevel = 1; }), IDC_REMOVE, 1},
        {"online level 2 download needs toggle",
         Page(4,
              [](auto& s) {
                  s.browseLevel = 2;
                  // Row 0 counts as marked, so tests for a mark must not treat zero as none. The
                  // download stays off here because neither destination toggle is pressed.
                  s.markedRow = 0;
              }),
         IDC_ACTION, 0},
        {"online level 2 download to pc",
         Page(4,
              [](auto& s) {
                  s.browseLevel = 2;
                  s.markedRow = 0;
                  // Same state as the row before plus the PC toggle, and the download turns on. No
                  // card is needed for this destination.
                  s.toPcPressed = true;
              }),
         IDC_ACTION, 1},
        {"online level 2 to sd without card",
         Page(4,
              [](auto& s) {
                  s.browseLevel = 2;
                  s.markedRow = 0;
                  // Choosing the card as destination brings the card requirement in: pressed
                  // without a card gives 0, and the next row with cardReady gives 1.
                  s.toSdPressed = true;
              }),
         IDC_ACTION, 0},
        {"online level 2 to sd with card",
         Page(4,
              [](auto& s) {
                  s.browseLevel = 2;
                  s.markedRow = 0;
                  s.toSdPressed = true;
                  s.cardReady = true;
              }),
         IDC_ACTION, 1},
        {"online rate needs mark", Page(4, [](auto& s) { s.browseLevel = 2; }), IDC_SELECT_ALL_PC, 0},
        {"own uploads delete needs mark",
         Page(4,
              [](auto& s) {
                  s.browseLevel = 2;
                  // Section 2 is the user's own uploads, where this button deletes instead of
                  // going back. It therefore needs a marked row even at level 2.
                  s.onlineSection = 2;
              }),
         IDC_REMOVE, 0},
        {"own uploads select-all",
         Page(4,
              [](auto& s) {
                  // Select-all in own uploads is on at level 0 and without a mark, while the
                  // ordinary section at level 2 asks for a marked row on the same button.
                  s.browseLevel = 0;
                  s.onlineSection = 2;
              }),
         IDC_SELECT_ALL_PC, 1},
        {"online no card card pair off",
         Page(4,
              [](auto& s) {
                  // The saves are selected, but cardReady is still false, so the card buttons get
                  // an explicit off and not -1.
                  s.cardSaves = {2, true};
              }),
         IDC_DELETE_FROM_CARD, 0},
        // Card saves.
        {"card saves busy still acts",
         Page(5,
              [](auto& s) {
                  s.cardSaves = {2, true};
                  // The card saves page ignores the busy slot for its action, which separates it
                  // from the PC saves page.
                  s.busy = true;
              }),
         IDC_ACTION, 1},
        {"card saves card pair",
         Page(5,
              [](auto& s) {
                  s.cardReady = true;
                  // The card pair on this page looks at the file count of a ready card. The
                  // following row leaves the count at its default and gets 0.
                  s.cardFileCount = 2;
              }),
         IDC_SELECT_ALL_CARD, 1},
        {"card saves card pair empty", Page(5, [](auto& s) { s.cardReady = true; }), IDC_SELECT_ALL_CARD, 0},
        // PC saves.
        {"pc saves to sd needs card",
         Page(6,
              [](auto& s) {
                  // Sending to the card needs the card; the upload row below has the same
                  // selection and is enabled without one.
                  s.pcSaves = {2, true};
              }),
         IDC_REMOVE, 0},
        {"pc saves upload",
         Page(6,
              [](auto& s) {
                  s.pcSaves = {2, true};
              }),
         IDC_UPLOAD_OR_REREAD, 1},
        {"pc saves busy",
         Page(6,
              [](auto& s) {
                  s.pcSaves = {2, true};
                  // Busy blocks deleting PC saves even with two rows and a selection.
                  s.busy = true;
              }),
         IDC_DELETE_PC_SAVES, 0},
        {"pc saves card pair needs selection", Page(6, [](auto& s) { s.cardReady = true; }), IDC_DELETE_FROM_CARD, 0},
        // Podcasts.
        {"podcast back with feed", Page(10, [](auto& s) { s.selectedFeed = 1; }), IDC_REMOVE, 1},
        {"podcast back without feed", Page(10), IDC_REMOVE, 0},
        {"podcast directory category",
         Page(10,
              [](auto& s) {
                  // Sub-page 1 with view 1 gives the back button a second reason to be on, with no
                  // feed selected.
                  s.podcastSubPage = 1;
                  s.podcastView = 1;
              }),
         IDC_REMOVE, 1},
        {"podcast card delete",
         Page(10,
              [](auto& s) {
                  s.cardReady = true;
                  // Podcasts keep their own card list state, so neither cardVideos nor cardList
                  // affects this button.
                  s.podcastCard = {1, true};
              }),
         IDC_DELETE_FROM_CARD, 1},
        // CD.
        {"cd to sd needs card", Page(11, [](auto& s) { s.checkedCdTracks = 2; }), IDC_ACTION, 0},
        {"cd to pc", Page(11, [](auto& s) { s.checkedCdTracks = 2; }), IDC_DELETE_PC_SAVES, 1},
        {"cd nothing checked", Page(11), IDC_DELETE_PC_SAVES, 0},
        {"cd busy slider", Page(11, [](auto& s) { s.busy = true; }), IDC_SLIDER_RIP_BITRATE, 0},
        {"cd idle list", Page(11), IDC_LIST_CD_RIP, 1},
        // DVD.
        {"dvd copy needs card", Page(12, [](auto& s) { s.checkedDvdTitles = 1; }), IDC_COPY_TO_CARD, 0},
        {"dvd copy with card",
         Page(12,
              [](auto& s) {
                  // A checked title is not enough in normal mode; together with the ready card it
                  // is.
                  s.checkedDvdTitles = 1;
                  s.cardReady = true;
              }),
         IDC_COPY_TO_CARD, 1},
        {"dvd copy in batch",
         Page(12,
              [](auto& s) {
                  s.checkedDvdTitles = 1;
                  // Batch mode stands in for the card here. DecideTabPage resets the list mode on
                  // the DVD page, but DecideButtons still honours a batch mode it is given.
                  s.listMode = 3;
              }),
         IDC_COPY_TO_CARD, 1},
        {"dvd busy refresh", Page(12, [](auto& s) { s.busy = true; }), IDC_ACTION, 0},
        {"dvd advanced estimate off",
         Page(12,
              [](auto& s) {
                  // The estimate button stays off on the DVD page although a title is checked and
                  // advanced mode is on. On the videos page the matching state turns it on.
                  s.advanced = true;
                  s.checkedDvdTitles = 1;
              }),
         IDC_ESTIMATE_SIZE, 0},
        {"dvd advanced trim",
         Page(12,
              [](auto& s) {
                  // Trim does work for DVD titles, so advanced mode cannot be switched off as a
                  // whole on this page.
                  s.advanced = true;
                  s.checkedDvdTitles = 1;
              }),
         IDC_TRIM_END_HOURS_UP, 1},
        // Hidden tab.
        {"hidden tab card pair", Page(3, [](auto& s) { s.cardReady = true; }), IDC_DELETE_FROM_CARD, 1},
    };
    // EXPECT_EQ carries on after a failure, so one run lists each broken row by its name.
    for (const auto& r : rows)
        EXPECT_EQ(En(DecideButtons(r.state), r.id), r.expect) << r.name;
}

// CopyCheck gives one verdict for the whole selection: 0 for no videos, 1 when all qualify, 2 when
// one is too long, 3 when one has another codec or is not probed. DecideButtons turns verdict 1
// into a visible, enabled button.
TEST(UpdateButtons, CopyOnlyFollowsEverySelectedVideo)
{
    // An empty selection has its own verdict, so it is not taken for one where all videos qualify.
    EXPECT_EQ(CopyCheck({}), 0);
    // The limit is inclusive: 1260 seconds, or 21 minutes, still passes, and 1261 is the first
    // length that does not.
    EXPECT_EQ(CopyCheck({Mjpeg(1260)}), 1);
    EXPECT_EQ(CopyCheck({Mjpeg(1261)}), 2);
    // An over-long earlier row is not hidden by a short last one.
    EXPECT_EQ(CopyCheck({Mjpeg(2000), Mjpeg(10)}), 2);
    // Both videos are well below the length limit, so the codec of the second one alone produces
    // 3.
    EXPECT_EQ(CopyCheck({Mjpeg(10), {true, "h264", 10}}), 3);
    EXPECT_EQ(CopyCheck({Mjpeg(10), {false, "", 0}}), 3);  // not probed yet: not offered

    // The pair says there are two rows with a selection, while selectedVideos lists what is
    // selected. The copy verdict is taken from the latter.
    auto page = Page(0, [](auto& s) {
        s.pcVideos = {2, true};
        s.selectedVideos = {Mjpeg(1260)};
    });
    Decisions d = DecideButtons(page);
    EXPECT_EQ(En(d, IDC_VIDEO_STRAIGHT_COPY), 1);
    EXPECT_EQ(Vis(d, IDC_VIDEO_STRAIGHT_COPY), 1);
    // One second more is the only change to the page. Both the enable and the show decision must
    // flip, because DecideButtons owns the visibility of this button.
    page.selectedVideos = {Mjpeg(1261)};
    d = DecideButtons(page);
    EXPECT_EQ(En(d, IDC_VIDEO_STRAIGHT_COPY), 0);
    EXPECT_EQ(Vis(d, IDC_VIDEO_STRAIGHT_COPY), 0);
    // Fit to size never shows.
    EXPECT_EQ(Vis(d, IDC_FIT_TO_SIZE), 0);
}

TEST(UpdateButtons, OnlineToSdFaceFollowsTheCard)
{
    // No card is ready here and the face is 488. The second state has the card and gets 439, so
    // the face tells the user whether the card can be used.
    auto d = DecideButtons(Page(4, [](auto& s) { s.busy = true; }));
    EXPECT_EQ(d.find(IDC_DOWNLOAD_TO_CARD)->faces[0], 488);
    d = DecideButtons(Page(4, [](auto& s) { s.cardReady = true; }));
    EXPECT_EQ(d.find(IDC_DOWNLOAD_TO_CARD)->faces[0], 439);
}

// The column is clear only when the card is ready and the slot is idle. The three checks cover no
// card, ready and idle, and ready but busy.
TEST(UpdateButtons, CdColumnDimmedUnlessReadyAndIdle)
{
    EXPECT_TRUE(DecideButtons(Page(11)).cdColumn6Dimmed);
    EXPECT_FALSE(DecideButtons(Page(11, [](auto& s) { s.cardReady = true; })).cdColumn6Dimmed);
    EXPECT_TRUE(DecideButtons(Page(11, [](auto& s) {
                    s.cardReady = true;
                    s.busy = true;
                })).cdColumn6Dimmed);
}

// These rows go through DecideTabPage, which runs on a page change. Here -1 means the page leaves
// visibility alone, as with the quality and aspect buttons in advanced mode.
TEST(ShowTabPage, VisibilityTable)
{
    struct Row {
        const char* name;
        PageState state;
        int id;
        int expect;
    };
    // Many rows form pairs that must stay complementary. Batch mode, for example, swaps the card
    // list for the batch list in the same place, so one goes to 0 as the other goes to 1.
    const Row rows[] = {
        {"video pc list", Page(0), IDC_LIST_VIDEOS_PC, 1},
        {"video card list", Page(0), IDC_LIST_VIDEOS_CARD, 1},
        {"batch hides card list", Page(0, [](auto& s) { s.listMode = 3; }), IDC_LIST_VIDEOS_CARD, 0},
        {"batch shows batch list", Page(0, [](auto& s) { s.listMode = 3; }), IDC_LIST_BATCH, 1},
        {"batch execute", Page(0, [](auto& s) { s.listMode = 3; }), IDC_FOLDER_OR_EXECUTE, 1},
        {"video no execute", Page(0), IDC_FOLDER_OR_EXECUTE, 0},
        {"video action hidden", Page(0), IDC_ACTION, 0},
        {"video copy hidden", Page(0), IDC_COPY_TO_CARD, 0},
        {"video row actions", Page(0), IDC_VIDEO_CONVERT_ONLY, 1},
        {"music view button", Page(1), IDC_CARD_VIEW_MODE, 1},
        {"music up", Page(1), IDC_UP_LEVEL, 1},
        {"music copy", Page(1), IDC_COPY_TO_CARD, 1},
        {"pictures copy modes", Page(2), IDC_QUALITY_LEVEL4, 1},
        {"pictures quality hidden", Page(2), IDC_QUALITY_LEVEL0, 0},
        {"video simple quality", Page(0), IDC_QUALITY_LEVEL5, 1},
        {"video advanced quality untouched", Page(0, [](auto& s) { s.advanced = true; }), IDC_QUALITY_LEVEL5, -1},
        {"video simple aspect hidden", Page(0), IDC_ASPECT_WIDE, 0},
        {"video advanced aspect untouched", Page(0, [](auto& s) { s.advanced = true; }), IDC_ASPECT_WIDE, -1},
        {"online level 0 hides back", Page(4, [](auto& s) { s.browseLevel = 0; }), IDC_REMOVE, 0},
        {"online level 1 shows back", Page(4, [](auto& s) { s.browseLevel = 1; }), IDC_REMOVE, 1},
        {"online level 2 toggles", Page(4, [](auto& s) { s.browseLevel = 2; }), IDC_DOWNLOAD_TO_CARD, 1},
        {"online level 1 toggles hidden", Page(4, [](auto& s) { s.browseLevel = 1; }), IDC_DOWNLOAD_TO_PC, 0},
        {"own uploads toggles", Page(4, [](auto& s) { s.onlineSection = 2; }), IDC_DOWNLOAD_TO_PC, 1},
        {"online sections", Page(4), IDC_SECTION3, 1},
        {"podcasts sections", Page(10), IDC_SECTION2, 1},
        {"podcasts no third section", Page(10), IDC_SECTION3, 0},
        {"card saves list", Page(5), IDC_LIST_CARD_SAVES, 1},
        {"pc saves extras", Page(6), IDC_UPLOAD_OR_REREAD, 1},
        {"cd empty hides actions", Page(11), IDC_ACTION, 0},
        {"cd rows show actions",
         Page(11,
              [](auto& s) {
                  // Three tracks make the action buttons appear. The row above shows an empty CD
                  // page hiding them.
                  s.cdTracks = {3, false};
              }),
         IDC_DELETE_PC_SAVES, 1},
        {"cd one drive no chooser", Page(11, [](auto& s) { s.cdDriveCount = 1; }), IDC_BROWSE, 0},
        {"cd two drives chooser", Page(11, [](auto& s) { s.cdDriveCount = 2; }), IDC_BROWSE, 1},
        {"cd box", Page(11), kCdOptionsBox, 1},
        {"dvd list", Page(12), IDC_LIST_DVD_RIP, 1},
        {"dvd never batch", Page(12, [](auto& s) { s.listMode = 3; }), IDC_LIST_BATCH, 0},
        {"dvd card list", Page(12, [](auto& s) { s.listMode = 3; }), IDC_LIST_VIDEOS_CARD, 1},
        {"hidden tab mode untouched", Page(3), IDC_PANEL_MODE, -1},
        {"panel captions never show", Page(0), IDC_ADV_CONVERT_ONLY, 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(Vis(DecideTabPage(r.state), r.id), r.expect) << r.name;
}

// Faces are bitmap ids and captions are string ids. As pages share buttons, each page has to set
// the face again or the one from the previous page would remain.
TEST(ShowTabPage, FacesAndCaptionsPerPage)
{
    auto d = DecideTabPage(Page(0, [](auto& s) { s.listMode = 3; }));
    // String 262 is "Batch to SD", which replaces the normal caption while batch mode is on.
    EXPECT_EQ(d.find(IDC_ADV_COPY_TO_CARD)->caption, 262);
    EXPECT_EQ(d.find(IDC_ADV_CONVERT_ONLY)->caption, 263);
    EXPECT_EQ(d.find(IDC_FOLDER_OR_EXECUTE)->faces[0], 796);
    // The music and pictures pages put FOLDER back on the button batch mode left as EXECUTE.
    for (int page : {1, 2}) {
        d = DecideTabPage(Page(page, [](auto& s) { s.listMode = 3; }));
        // find returns null for a button the page did not decide, so the assertion stops the test
        // before the pointer is used. The page number in the message tells which pass failed.
        ASSERT_NE(d.find(IDC_FOLDER_OR_EXECUTE), nullptr) << page;
        EXPECT_EQ(d.find(IDC_FOLDER_OR_EXECUTE)->faces[0], 594) << page;
    }
    // Normal mode has to undo the batch captions and faces, so the same ids are checked again with
    // their other values.
    d = DecideTabPage(Page(0));
    EXPECT_EQ(d.find(IDC_ADV_CONVERT_ONLY)->caption, 4);
    EXPECT_EQ(d.find(IDC_NORMAL_LIST_MODE)->faces[0], 630);
    d = DecideTabPage(Page(12, [](auto& s) { s.listMode = 3; }));
    // The DVD page answers with an explicit list mode of 0, which takes the window out of batch
    // mode on entry.
    EXPECT_EQ(d.listModeSet, 0);
    EXPECT_EQ(d.find(IDC_ACTION)->faces[0], 848);
    EXPECT_EQ(d.find(IDC_NORMAL_LIST_MODE)->faces[0], 672);
    d = DecideTabPage(Page(11, [](auto& s) { s.cdTracks = {1, false}; }));
    EXPECT_EQ(d.find(IDC_REMOVE)->faces[0], 462);  // EDIT, not the typo 3
    // Zero means no message over the list, because there is a track to show. With an empty list
    // the text id is 334 instead.
    EXPECT_EQ(d.emptyTextCd, 0);
    // DecideTabPage also gives enable decisions: EDIT is visible with its face set but starts out
    // disabled.
    EXPECT_EQ(En(d, IDC_REMOVE), 0);
    d = DecideTabPage(Page(11));
    EXPECT_EQ(d.emptyTextCd, 334);
    EXPECT_EQ(d.find(IDC_REMOVE)->faces[0], 848);
    // From here the same two or three buttons are followed across pages. IDC_REMOVE alone carries
    // 430, 892 and 470 on podcasts, own uploads and PC saves.
    d = DecideTabPage(Page(10));
    EXPECT_EQ(d.find(IDC_REMOVE)->faces[0], 430);
    EXPECT_EQ(d.find(IDC_SELECT_ALL_PC)->faces[0], 813);
    d = DecideTabPage(Page(4, [](auto& s) { s.onlineSection = 2; }));
    EXPECT_EQ(d.find(IDC_REMOVE)->faces[0], 892);
    EXPECT_EQ(d.find(IDC_SELECT_ALL_PC)->faces[0], 889);
    d = DecideTabPage(Page(6));
    EXPECT_EQ(d.find(IDC_ACTION)->faces[0], 895);
    EXPECT_EQ(d.find(IDC_REMOVE)->faces[0], 470);
    // The media pages give the add button back its own face after the CD or DVD page's "...".
    for (int tab : {0, 1, 2})
        EXPECT_EQ(DecideTabPage(Page(tab)).find(IDC_BROWSE)->faces[0], 249) << tab;
}

// LayoutListPanes works from plain numbers, so the layout can be checked without a window. All
// expected values below follow from a client area of 740 by 520 and the button sizes passed in.
TEST(ListPanes, AtTheMinimumSize)
{
    PaneInputs in;
    in.width = 740;
    in.height = 520;
    in.copyW = 54;
    in.copyH = 33;
    in.toggleW = 10;
    in.toggleH = 15;
    PaneLayout l = LayoutListPanes(in);
    // Status strip: (90, h - 29) to (w - 30, h - 4).
    EXPECT_EQ(l.status.x, 90);
    // 520 - 29 = 491. The right edge is 740 - 30 = 710, so the width is 710 - 90 = 620, and the
    // height is 516 - 491 = 25.
    EXPECT_EQ(l.status.y, 491);
    EXPECT_EQ(l.status.w, 620);
    EXPECT_EQ(l.status.h, 25);
    // at() throws for a missing id, so a control the layout forgot fails the test; operator[]
    // would quietly add an empty rectangle.
    const auto& pc = l.places.at(IDC_LIST_VIDEOS_PC);
    EXPECT_EQ(pc.x, 14);
    EXPECT_EQ(pc.y, 140);
    EXPECT_EQ(pc.w, 282);  // (740 - 176) / 2
    // The pane ends at 140 + 270 = 410. The checks on the gauge and the DVD list's lower edge
    // build on this value.
    EXPECT_EQ(pc.h, 270);
    const auto& card = l.places.at(IDC_LIST_VIDEOS_CARD);
    // The right edge sits 30 from the window edge, so the card list starts at 428. The PC list
    // ends at 296, which leaves 132 pixels between them for the buttons.
    EXPECT_EQ(card.x + card.w, 710);
    EXPECT_EQ(card.w, 282);
    EXPECT_EQ(l.places.at(IDC_LIST_RSS_FEEDS).w, 382);
    EXPECT_EQ(l.places.at(IDC_LIST_DVD_RIP).h, 270 - 138);
    // The DVD list gives up 138 pixels of height and ends at 272; this area starts 8 below it, at
    // 280.
    EXPECT_EQ(l.listPanes.y, 410 - 138 + 8);
    EXPECT_EQ(l.places.at(IDC_LIST_ONLINE_SAVES).w, 696);
    // The gauge starts 2 pixels below the lists' lower edge of 410 and is 14 wider than a pane.
    const auto& gauge = l.places.at(IDC_CARD_GAUGE);
    EXPECT_EQ(gauge.y, 412);
    EXPECT_EQ(gauge.w, 282 + 14);
    // Half the window width is 370, so x is 332. With copyW at 54 the button ends at 386, inside
    // the gap from 296 to 428.
    EXPECT_EQ(l.places.at(IDC_COPY_TO_CARD).x, 14 + 370 - 52);
    EXPECT_EQ(l.places.at(IDC_QUALITY_LEVEL1).x - l.places.at(IDC_QUALITY_LEVEL0).x, 14);
    EXPECT_FALSE(l.cdBox.has_value());

    // The same inputs are reused with another page. The box is an optional that is filled for the
    // CD page and was empty before.
    in.page = kTabCd;
    l = LayoutListPanes(in);
    ASSERT_TRUE(l.cdBox.has_value());
    EXPECT_EQ(l.cdBox->x, 740 - 237);
    EXPECT_EQ(l.places.at(IDC_SLIDER_RIP_BITRATE).x, l.cdBox->x + 10);
    EXPECT_EQ(l.places.at(IDC_MP3_OPTION).y, 140 + 68);
    // This comes to 461, so the list ends at 475 and leaves 28 pixels before the box at 503.
    EXPECT_EQ(l.places.at(IDC_LIST_CD_RIP).w, 740 - 30 - 235 - 14);

    // The advanced panel narrows the panes of the video and DVD pages only.
    in.page = kTabVideo;
    in.advanced = true;
    // 409 / 2 is integer division and gives 204. The music check below keeps advanced set and
    // still gets 282, which shows that the page matters too.
    EXPECT_EQ(LayoutListPanes(in).places.at(IDC_LIST_VIDEOS_PC).w, (740 - 331) / 2);
    in.page = kTabMusic;
    EXPECT_EQ(LayoutListPanes(in).places.at(IDC_LIST_MUSIC_PC).w, 282);
}

// The first argument selects the text and the last is the drive letter, which states 2, 4 and 5
// put at the end. The spelling is compared exactly as it is shown.
TEST(StatusLine, CardStatusTexts)
{
    EXPECT_EQ(CardStatusString(0, false, 'E'), "Searching for Removable Memory...");
    EXPECT_EQ(CardStatusString(1, true, 'E'), "Please connect SD via usb");
    EXPECT_EQ(CardStatusString(5, false, 'E'), "SD not present on drive E");
    EXPECT_EQ(CardStatusString(2, false, 'F'), "Removeable Memory ready on drive F");
    EXPECT_EQ(CardStatusString(4, true, 'F'), "Removeable Memory ready on drive F");
    EXPECT_EQ(CardStatusString(3, false, 'F'), "Found SD, reading info...");
    // A state outside the known ones falls back to the searching text, the same as state 0.
    EXPECT_EQ(CardStatusString(9, false, 'F'), "Searching for Removable Memory...");
}

TEST(StatusLine, CardGauge)
{
    // Free space is divided by 1024 * 1024 and gives 1000.0. The total is counted in millions of
    // bytes: 2000000000 gives 2000, where the binary divisor would give about 1907.
    EXPECT_EQ(CardGaugeText(1000LL * 1024 * 1024, 2000000000LL, 'E'), "1000.0Mb free (2000Mb Drive E)");
    // The arguments are free and total space, so 250 free of 1000 means 750 used, or 75 percent.
    EXPECT_DOUBLE_EQ(CardUsedPercent(250, 1000), 75.0);
    // Values the integer form got wrong: tiny cards and partial use.
    EXPECT_DOUBLE_EQ(CardUsedPercent(100, 200), 50.0);
    // A total of zero returns 0 without dividing, whatever the free value is.
    EXPECT_DOUBLE_EQ(CardUsedPercent(0, 0), 0.0);
    EXPECT_DOUBLE_EQ(CardUsedPercent(5, 0), 0.0);
}

// Out-of-range values go to a fixed default and not to the nearest limit: quality 21 becomes 1,
// not 20. Bitrate indexes outside 1 to 16 become 16.
TEST(Sliders, QualityAndBitrate)
{
    EXPECT_EQ(ClampQuality(0), 1);
    EXPECT_EQ(ClampQuality(21), 1);
    EXPECT_EQ(ClampQuality(20), 20);
    // On this scale a lower number is better, from 1 as Maximum to 13 as Very Low.
    EXPECT_EQ(FormatQualityText(1), "Quality 1 (Maximum)");
    EXPECT_EQ(FormatQualityText(3), "Quality 3 (Very High)");
    EXPECT_EQ(FormatQualityText(13), "Quality 13 (Very Low)");
    EXPECT_EQ(ClampBitrateIndex(0), 16);
    EXPECT_EQ(ClampBitrateIndex(-4), 16);
    EXPECT_EQ(ClampBitrateIndex(17), 16);
    EXPECT_EQ(RipBitrateKbps(11), 128);
    // Index 0 gives the same rate as the fallback index 16, so an unset slider still yields a
    // usable bitrate.
    EXPECT_EQ(RipBitrateKbps(0), 320);
    // The results are string ids that rise with the rate. 64 gives 370, the text "good for
    // speach".
    EXPECT_EQ(BitrateWordString(128), 371);
    EXPECT_EQ(BitrateWordString(320), 373);
    EXPECT_EQ(BitrateWordString(192), 372);
    EXPECT_EQ(BitrateWordString(32), 369);
    EXPECT_EQ(BitrateWordString(64), 370);
    // Simple options: only known values draw a word.
    EXPECT_EQ(QualityWordString(0), 92);
    // String 97 is "Maximum", so level 5 is the best one here, the reverse of the quality slider.
    // Level 6 is unknown and returns 0, an id without a string.
    EXPECT_EQ(QualityWordString(5), 97);
    EXPECT_EQ(QualityWordString(6), 0);
    EXPECT_EQ(CopyModeString(1), 104);
    EXPECT_EQ(CopyModeString(4), 0);
}

TEST(Placement, ClampedIntoTheWorkArea)
{
    const Placement wa{0, 0, 1920, 1040};
    // The window lies wholly outside the work area, so it goes to the area's origin and not to the
    // nearest edge. Its size would have fitted.
    auto p = ClampPlacement({2500, 1200, 780, 600}, wa);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    p = ClampPlacement({1800, 900, 780, 600}, wa);  // partly off-screen: shifted back
    EXPECT_EQ(p.x, 1920 - 780);
    EXPECT_EQ(p.y, 1040 - 600);
    // An oversized window is first cut to the work area. A full-width window then fits only at x =
    // 0, so the original 10 is lost.
    p = ClampPlacement({10, 10, 3000, 2000}, wa);
    EXPECT_EQ(p.w, 1920);
    EXPECT_EQ(p.h, 1040);
    EXPECT_EQ(p.x, 0);
    // The last two numbers of a placement are width and height, so this area spans 1920 to 3200.
    // The window lies entirely to its left and lands on the area's own left edge, not on 0.
    p = ClampPlacement({100, 50, 800, 600}, {1920, 0, 1280, 1024});  // second screen
    EXPECT_EQ(p.x, 1920);
}

TEST(Clicks, DoubleClickZonesAndLetters)
{
    // The zone depends on both coordinates. At x = 100 a y of 20 gives zone 2 and a y of 5 gives
    // zone 3; a y of 40, past the height of 36, gives 0.
    EXPECT_EQ(DoubleClickZone(20, 10, 36), 1);
    EXPECT_EQ(DoubleClickZone(100, 20, 36), 2);
    EXPECT_EQ(DoubleClickZone(100, 5, 36), 3);
    EXPECT_EQ(DoubleClickZone(400, 20, 36), 3);
    EXPECT_EQ(DoubleClickZone(400, 40, 36), 0);
    // Rows 0 to 25 are the letters and 26 to 35 the digits. Both ends of each range are checked,
    // and rows outside them give the zero character.
    EXPECT_EQ(BrowseLetterForRow(0), 'a');
    EXPECT_EQ(BrowseLetterForRow(25), 'z');
    EXPECT_EQ(BrowseLetterForRow(26), '0');
    EXPECT_EQ(BrowseLetterForRow(35), '9');
    EXPECT_EQ(BrowseLetterForRow(36), 0);
    EXPECT_EQ(BrowseLetterForRow(-1), 0);
}
