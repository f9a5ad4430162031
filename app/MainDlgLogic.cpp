/*
 * Turns a PageState snapshot and a few plain numbers into values describing the main window: which
 * controls show, which are enabled, which faces and strings they use and where they sit.
 * DecideTabPage sets up a page through resets, faces and visibility, in that order, while
 * DecideButtons works out enabled states from selection, card and busy flags. Both fill a
 * Decisions value that they return, and neither changes the caller's state. The remaining
 * functions stand alone: tab and button lookup, pane layout, card status and gauge text, quality
 * and bitrate wording, window placement and hit zones.
 */
#include "app/MainDlgLogic.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "res/strings/StringTable.h"

namespace mainwin {
namespace {

// Faces of the shared buttons (normal, over, down, disabled).
struct Face {
    int n, o, d, x;
};
// Ids do not run in one fixed order within a set, so each is listed by role. kDownload, for
// instance, is 435 normal, 434 over, 433 down and 436 disabled.
constexpr Face kConvert{310, 307, 308, 277};
constexpr Face kDownload{435, 434, 433, 436};
constexpr Face kDelete{892, 891, 894, 893};
constexpr Face kEdit{895, 898, 897, 896};
constexpr Face kFolders{933, 932, 931, 930};
constexpr Face kToSdCd{840, 843, 842, 841};
constexpr Face kRefresh{848, 851, 850, 849};
constexpr Face kSelectAll{265, 267, 266, 276};
constexpr Face kRateIt{490, 491, 492, 487};
constexpr Face kSelectAllLarge{889, 887, 890, 888};
constexpr Face kAddRss{813, 816, 815, 814};
constexpr Face kRemove{256, 258, 257, 279};
constexpr Face kBackOnline{883, 886, 885, 884};
constexpr Face kToPc{466, 469, 468, 467};
constexpr Face kToSd{470, 473, 472, 471};
constexpr Face kBackPodcast{430, 429, 428, 432};
constexpr Face kEditCd{462, 465, 464, 463};  // the face set's first id is 462
constexpr Face kAddMedia{249, 251, 250, 280};
constexpr Face kEllipsis{494, 495, 493, 852};
constexpr Face kDeletePc{892, 891, 894, 893};
constexpr Face kToPcCd{847, 846, 845, 844};
constexpr Face kUploadNow{452, 453, 454, 451};
constexpr Face kExecute{796, 795, 798, 797};
constexpr Face kFolder{594, 597, 596, 595};

void SetFace(Decisions& d, int id, const Face& f) { d.faces(id, f.n, f.o, f.d, f.x); }

bool Idle(const PageState& s) { return !s.busy; }

// The trim spinners that follow a selection, and the trim fields.
void TrimControls(Decisions& d, bool on)
{
    for (int id : kTrimSpinners)
        d.enable(id, on);
    // The trim fields are walked by number with the last one included, so their ids must stay
    // contiguous between the two bounds.
    for (int id = kTrimFieldFirst; id <= kTrimFieldLast; ++id)
        d.enable(id, on);
}

// Both card buttons need a ready card and an idle program. The extra flag lets a page add its own
// condition: the PC saves page passes its selection state, while the other callers pass true. Only
// select-all also needs files on the card.
void CardPair(Decisions& d, const PageState& s, bool extra)
{
    d.enable(IDC_DELETE_FROM_CARD, s.cardReady && Idle(s) && extra);
    d.enable(IDC_SELECT_ALL_CARD, s.cardReady && s.cardFileCount > 0 && Idle(s) && extra);
}

// Tells ShowOnlineButtons when the two download targets may stay visible: at browse level 2, or in
// the own-uploads section at whatever level.
bool ShowsAtLevel2OrOwn(const PageState& s) { return s.browseLevel == 2 || s.onlineSection == kSectionOwnUploads; }

}  // namespace

// Overwrites all four faces, so the last call for a button wins. The page setup depends on this:
// ResetTabControls gives common faces first and PageFaces then replaces those that differ.
void Decisions::faces(int id, int n, int o, int d, int x)
{
    auto& c = controls[id];
    c.faces[0] = n;
    c.faces[1] = o;
    c.faces[2] = d;
    c.faces[3] = x;
}

// Grades a selection for straight copying: 0 for nothing selected, 1 when every video is mjpeg of
// at most 1260 seconds, 2 when all are mjpeg but at least one is longer, 3 when one lacks info or
// has another codec.
int CopyCheck(const std::vector<SelectedVideo>& selected)
{
    if (selected.empty())
        return 0;
    int result = 1;
    for (const auto& v : selected) {
        // A wrong codec outranks a long duration, so this leaves at once while the duration case
        // only records 2 and goes on. An mjpeg video of 1300 seconds followed by one with another
        // codec gives 3, not 2.
        if (!v.hasInfo || v.codec != "mjpeg")
            return 3;
        if (v.durationSeconds > 1260)
            result = 2;
    }
    return result;
}

namespace {

// The PC-side buttons follow the selection and the idle flag, while the card-side ones change
// meaning with the list mode. In batch mode they act on the batch rows, so no card has to be
// ready.
void VideoPageButtons(Decisions& d, const PageState& s)
{
    const bool idle = Idle(s);
    const bool pSel = s.pcVideos.selected;
    d.enable(IDC_BROWSE, idle);
    d.enable(IDC_VIDEO_TO_CARD, pSel && idle);
    d.enable(IDC_VIDEO_CONVERT_ONLY, pSel && idle);
    const int check = CopyCheck(s.selectedVideos);
    // Straight copy is both disabled and hidden when the check gives 2 or 3, so it appears only
    // for a selection that passes whole. Check 0 can still pass here, because pSel and
    // selectedVideos are separate inputs.
    const bool copyOnly = pSel && idle && (check == 0 || check == 1);
    d.enable(IDC_VIDEO_STRAIGHT_COPY, copyOnly);
    d.show(IDC_VIDEO_STRAIGHT_COPY, copyOnly);
    d.enable(IDC_PANEL_MODE, idle);
    if (s.listMode == kBatchListMode) {
        // Unlike the card-mode branch below, this needs only a selection: neither a ready card nor
        // an idle program is required in batch mode.
        d.enable(IDC_COPY_TO_CARD, pSel);
        const bool batchRows = s.batch.rows > 0 && idle;
        d.enable(IDC_SELECT_ALL_CARD, batchRows);
        d.enable(IDC_FOLDER_OR_EXECUTE, batchRows);
        d.enable(IDC_DELETE_FROM_CARD, batchRows && s.batch.selected);
    } else {
        d.enable(IDC_COPY_TO_CARD, s.cardReady && pSel && idle);
        d.enable(IDC_SELECT_ALL_CARD, s.cardVideos.rows > 0);
        d.enable(IDC_DELETE_FROM_CARD, s.cardReady && s.cardVideos.selected);
    }
    d.enable(IDC_REMOVE, pSel && idle);
    d.enable(IDC_ACTION, pSel && idle);
    d.enable(IDC_SELECT_ALL_PC, s.pcVideos.rows > 0 && idle);
    if (s.advanced) {
        d.enable(IDC_ESTIMATE_SIZE, pSel && idle);
        d.enable(IDC_ADV_CONVERT_ONLY, idle);
        TrimControls(d, pSel);
    }
}

void OnlinePageButtons(Decisions& d, const PageState& s)
{
    const bool idle = Idle(s);
    // While the program is busy no enabled state is decided for these buttons. Only the download
    // face after this block is still set.
    if (idle) {
        const bool marked = s.markedRow != -1;
        d.enable(IDC_ACTION, marked);
        d.enable(IDC_COPY_TO_CARD, marked && s.cardReady);
        if (s.cardReady) {
            d.enable(IDC_SELECT_ALL_CARD, s.cardSaves.rows > 0);
            d.enable(IDC_DELETE_FROM_CARD, s.cardSaves.selected);
        } else {
            d.enable(IDC_SELECT_ALL_CARD, false);
            d.enable(IDC_DELETE_FROM_CARD, false);
        }
        if (s.browseLevel == 1) {
            d.enable(IDC_REMOVE, true);
        } else if (s.browseLevel == 2) {
            d.enable(IDC_REMOVE, true);
            d.enable(IDC_SELECT_ALL_PC, marked);
            // Level 2 decides the action button again with a stricter rule: besides a marked row
            // it needs a chosen target, and the card target counts only while a card is ready.
            // With toSdPressed set, toPcPressed clear and no card, it stays disabled.
            d.enable(IDC_ACTION, marked && (s.toPcPressed || (s.cardReady && s.toSdPressed)));
        }
        // Must come after the browse-level branch, since in this section the remove button deletes
        // rather than goes back. It therefore needs a marked row, even at levels 1 and 2 where the
        // branch above enabled it outright.
        if (s.onlineSection == kSectionOwnUploads) {
            d.enable(IDC_SELECT_ALL_PC, true);
            d.enable(IDC_REMOVE, marked);
        }
    }
    // Without a card the same id serves for all three faces, so the button looks alike whether
    // idle, hovered or pressed.
    if (s.cardReady)
        d.faces(IDC_DOWNLOAD_TO_CARD, 439, 443, 442);
    else
        d.faces(IDC_DOWNLOAD_TO_CARD, 488, 488, 488);
}

}  // namespace

// Computes enabled states from the current selection, card and busy flags, and leaves most
// visibility to DecideTabPage. Several control ids are reused between pages, so the meaning of a
// button such as IDC_REMOVE or IDC_ACTION must be read together with the faces PageFaces gives it
// for that tab.
Decisions DecideButtons(const PageState& s)
{
    Decisions d;
    const bool idle = Idle(s);
    // There is no fit-to-size search: its button never shows.
    d.show(IDC_FIT_TO_SIZE, false);
    d.enable(IDC_FIT_TO_SIZE, false);
    switch (s.tab) {
    case kTabVideo:
        VideoPageButtons(d, s);
        break;
    case kTabMusic:
    case kTabImages: {
        const bool pSel = s.pcList.selected;
        d.enable(IDC_BROWSE, idle);
        d.enable(IDC_COPY_TO_CARD, s.cardReady && pSel && idle);
        // Going up a level makes sense only inside an open group, so an empty openGroup disables
        // it.
        d.enable(IDC_UP_LEVEL, s.cardReady && !s.openGroup.empty() && idle);
        d.enable(IDC_FOLDER_OR_EXECUTE, s.cardReady && idle);
        d.enable(IDC_REMOVE, pSel && idle);
        d.enable(IDC_ACTION, pSel && idle);
        d.enable(IDC_SELECT_ALL_PC, s.pcList.rows > 0 && idle);
        d.enable(IDC_SELECT_ALL_CARD, s.cardList.rows > 0 && idle);
        d.enable(IDC_DELETE_FROM_CARD, s.cardReady && s.cardList.selected && idle);
        break;
    }
    case kTabOnline:
        OnlinePageButtons(d, s);
        break;
    case kTabCardSaves:
        // On this page the remove button wears the to-PC face and the action button the delete
        // face, so both need a selected save.
        d.enable(IDC_REMOVE, s.cardSaves.selected);
        d.enable(IDC_ACTION, s.cardSaves.selected);
        d.enable(IDC_SELECT_ALL_PC, s.cardSaves.rows > 0);
        CardPair(d, s, true);
        break;
    case kTabPcSaves: {
        const bool sel = s.pcSaves.selected && idle;
        // Here the remove button wears the to-SD face, which is why it alone among these needs a
        // ready card as well as a selection.
        d.enable(IDC_REMOVE, s.cardReady && sel);
        d.enable(IDC_ACTION, sel);
        d.enable(IDC_DELETE_PC_SAVES, sel);
        d.enable(IDC_UPLOAD_OR_REREAD, sel);
        d.enable(IDC_SELECT_ALL_PC, s.pcSaves.rows > 0 && idle);
        CardPair(d, s, sel);
        break;
    }
    case kTabPodcasts:
        if (s.podcastSubPage == 0)
            d.enable(IDC_REMOVE, s.selectedFeed != -1);
        else if (s.podcastSubPage == 1)
            d.enable(IDC_REMOVE, s.podcastView == 1);
        else
            d.enable(IDC_REMOVE, false);  // the third sub-page has no way back
        d.enable(IDC_SELECT_ALL_CARD, s.cardReady && s.podcastCard.rows > 0);
        d.enable(IDC_DELETE_FROM_CARD, s.cardReady && s.podcastCard.selected);
        break;
    case kTabCd: {
        const bool e = idle && s.checkedCdTracks > 0;
        // The action button sends tracks to the card and so needs one ready. IDC_DELETE_PC_SAVES
        // wears the to-PC face on this page and needs only checked tracks and an idle program.
        d.enable(IDC_ACTION, s.cardReady && e);
        d.enable(IDC_DELETE_PC_SAVES, e);
        for (int id : {IDC_REMOVE, IDC_LIST_CD_RIP, IDC_SELECT_ALL_PC, IDC_UPLOAD_OR_REREAD, IDC_SLIDER_RIP_BITRATE,
                       IDC_RIP_FOLDER, IDC_MP3_OPTION})
            d.enable(id, idle);
        d.cdColumn6Dimmed = !(s.cardReady && idle);
        CardPair(d, s, true);
        break;
    }
    case kTabDvd: {
        // Batch list mode lifts the need for a ready card, but checked titles and an idle program
        // are still required.
        d.enable(IDC_COPY_TO_CARD, s.checkedDvdTitles > 0 && idle && (s.listMode == kBatchListMode || s.cardReady));
        d.enable(IDC_ACTION, idle);
        d.enable(IDC_PANEL_MODE, idle);
        for (int id : {IDC_REMOVE, IDC_LIST_DVD_RIP, IDC_SELECT_ALL_PC})
            d.enable(id, idle);
        d.enable(IDC_SELECT_ALL_CARD, s.cardVideos.rows > 0);
        d.enable(IDC_DELETE_FROM_CARD, s.cardVideos.selected);
        if (s.advanced) {
            d.enable(IDC_ESTIMATE_SIZE, false);
            d.enable(IDC_ADV_CONVERT_ONLY, idle);
            // The DVD page has checked titles instead of a list selection, so the trim controls
            // follow that count.
            TrimControls(d, s.checkedDvdTitles > 0);
        }
        break;
    }
    case kTabHidden:
        CardPair(d, s, true);
        break;
    default:
        break;
    }
    return d;
}

namespace {

// The resets every page starts from.
void ResetTabControls(Decisions& d, const PageState& s)
{
    // Page-specific code runs after these resets and may replace them. The music and images pages
    // set no face of their own for the remove, action and PC select-all buttons, so they rely on
    // the ones given here.
    const int p = s.tab;
    if (p == kTabPodcasts)
        SetFace(d, IDC_REMOVE, kBackPodcast);
    d.showCardSpace = true;
    for (int id : {IDC_SECTION1, IDC_SECTION2, IDC_SECTION3})
        if (p != kTabOnline && p != kTabPodcasts)
            d.show(id, false);
    SetFace(d, IDC_SELECT_ALL_PC, kSelectAll);
    if (p != kTabPcSaves)
        SetFace(d, IDC_ACTION, kConvert);
    // Both download targets are hidden unless the online page is at level 2. The own-uploads
    // section gets them back later in ShowOnlineButtons.
    if (!(p == kTabOnline && s.browseLevel == 2)) {
        d.show(IDC_DOWNLOAD_TO_PC, false);
        d.show(IDC_DOWNLOAD_TO_CARD, false);
    }
    if (p != kTabPcSaves) {
        d.show(IDC_DELETE_PC_SAVES, false);
        d.show(IDC_UPLOAD_OR_REREAD, false);
    }
    SetFace(d, IDC_REMOVE, kRemove);
}

// The video and DVD pages' faces; the DVD page leaves batch mode. True when the batch list shows.
bool VideoPageFaces(Decisions& d, PageState& s)
{
    if (s.tab == kTabDvd) {
        SetFace(d, IDC_REMOVE, kSelectAll);
        SetFace(d, IDC_SELECT_ALL_PC, kConvert);
        SetFace(d, IDC_BROWSE, kEllipsis);
        SetFace(d, IDC_ACTION, kRefresh);
        // Both writes are needed: listModeSet reports the change to the caller, and the local
        // listMode makes the batch test below see the new mode during this same pass.
        d.listModeSet = 0;
        s.listMode = 0;
    } else {
        SetFace(d, IDC_REMOVE, kRemove);
        SetFace(d, IDC_SELECT_ALL_PC, kSelectAll);
        SetFace(d, IDC_BROWSE, kAddMedia);
        SetFace(d, IDC_ACTION, kConvert);
    }
    const bool batch = s.listMode == kBatchListMode;
    if (batch) {
        d.at(IDC_ADV_COPY_TO_CARD).caption = 262;
        d.at(IDC_ADV_CONVERT_ONLY).caption = 263;
        d.faces(IDC_ADV_COPY_TO_CARD, 405, 407, 406, 405);
        d.faces(IDC_ADV_CONVERT_ONLY, 405, 407, 406, 405);
        SetFace(d, IDC_FOLDER_OR_EXECUTE, kExecute);
    } else {
        d.at(IDC_ADV_CONVERT_ONLY).caption = 4;
    }
    return batch;
}

// The faces (and a few states) of each page's buttons. True when the batch list shows.
bool PageFaces(Decisions& d, PageState& s)
{
    // Runs after ResetTabControls, so a page needs to name only what differs from the common
    // faces. The returned flag is passed on to the list and button visibility steps, which must
    // agree on the batch mode.
    switch (s.tab) {
    case kTabVideo:
    case kTabDvd:
        return VideoPageFaces(d, s);
    case kTabOnline:
        if (s.onlineSection == kSectionOwnUploads) {
            SetFace(d, IDC_REMOVE, kDelete);
            SetFace(d, IDC_ACTION, kDownload);
            SetFace(d, IDC_SELECT_ALL_PC, kSelectAllLarge);
        } else {
            SetFace(d, IDC_REMOVE, kBackOnline);
            SetFace(d, IDC_SELECT_ALL_PC, kRateIt);
            SetFace(d, IDC_ACTION, kDownload);
        }
        d.faces(IDC_SECTION1, 480, 479, 478);
        d.faces(IDC_SECTION2, 482, 485, 481);
        d.enable(IDC_CARD_GAUGE, false);
        break;
    case kTabPodcasts:
        d.at(IDC_ADV_COPY_TO_CARD).caption = 262;
        d.at(IDC_ADV_CONVERT_ONLY).caption = 263;
        SetFace(d, IDC_REMOVE, kBackPodcast);
        SetFace(d, IDC_SELECT_ALL_PC, kAddRss);
        d.enable(IDC_REMOVE, true);
        d.enable(IDC_SELECT_ALL_PC, true);
        SetFace(d, IDC_ACTION, kFolders);
        d.faces(IDC_SECTION1, 817, 822, 821);
        d.faces(IDC_SECTION2, 820, 819, 818);
        d.enable(IDC_CARD_GAUGE, false);
        break;
    case kTabCd:
        d.updateBitrateSlider = true;
        SetFace(d, IDC_BROWSE, kEllipsis);
        // With no tracks read, the remove button becomes the refresh button, as the other track
        // buttons are hidden. Once there are rows it turns into the edit button and refresh moves
        // to IDC_UPLOAD_OR_REREAD.
        if (s.cdTracks.rows == 0) {
            d.emptyTextCd = 334;
            SetFace(d, IDC_REMOVE, kRefresh);
        } else {
            d.emptyTextCd = 0;
            SetFace(d, IDC_REMOVE, kEditCd);
            SetFace(d, IDC_SELECT_ALL_PC, kSelectAll);
            SetFace(d, IDC_ACTION, kToSdCd);
            SetFace(d, IDC_DELETE_PC_SAVES, kToPcCd);
            SetFace(d, IDC_UPLOAD_OR_REREAD, kRefresh);
        }
        d.enable(IDC_REMOVE, false);
        d.enable(IDC_CARD_GAUGE, false);
        break;
    case kTabMusic:
    case kTabImages:
        // The add button may still wear the CD or DVD page's "..." face, the folder button batch mode's EXECUTE.
        SetFace(d, IDC_BROWSE, kAddMedia);
        SetFace(d, IDC_FOLDER_OR_EXECUTE, kFolder);
        break;
    case kTabCardSaves:
        SetFace(d, IDC_ACTION, kDelete);
        SetFace(d, IDC_REMOVE, kToPc);
        SetFace(d, IDC_SELECT_ALL_PC, kSelectAllLarge);
        break;
    case kTabPcSaves:
        SetFace(d, IDC_ACTION, kEdit);
        SetFace(d, IDC_REMOVE, kToSd);
        SetFace(d, IDC_SELECT_ALL_PC, kSelectAllLarge);
        SetFace(d, IDC_DELETE_PC_SAVES, kDeletePc);
        SetFace(d, IDC_UPLOAD_OR_REREAD, kUploadNow);
        break;
    default:
        break;
    }
    return false;
}

void ShowOnly(Decisions& d, std::initializer_list<int> ids, bool on)
{
    for (int id : ids)
        d.show(id, on);
}

// Which lists show on the page.
void ShowPageLists(Decisions& d, int p, bool batch)
{
    ShowOnly(d, {IDC_LIST_VIDEOS_PC}, p == kTabVideo);
    // The card's video list is shared by the DVD page and the video page. On the latter the batch
    // list takes its place, so the two are never shown together.
    const bool cardVideos = (p == kTabVideo && !batch) || p == kTabDvd;
    d.show(IDC_LIST_VIDEOS_CARD, cardVideos);
    d.show(IDC_CARD_VIEW_MODE, cardVideos || p == kTabMusic || p == kTabImages);
    d.show(IDC_LIST_BATCH, p == kTabVideo && batch);
    ShowOnly(d, {IDC_LIST_MUSIC_PC, IDC_LIST_MUSIC_CARD}, p == kTabMusic);
    ShowOnly(d, {IDC_LIST_IMAGES_PC, IDC_LIST_IMAGES_CARD}, p == kTabImages);
    d.show(IDC_LIST_ONLINE_SAVES, p == kTabOnline);
    d.enable(IDC_LIST_ONLINE_SAVES, p == kTabOnline);
    d.show(IDC_LIST_CARD_SAVES, p == kTabCardSaves);
    d.enable(IDC_LIST_CARD_SAVES, p == kTabCardSaves);
    d.show(IDC_LIST_PC_SAVES, p == kTabPcSaves);
    d.enable(IDC_LIST_PC_SAVES, p == kTabPcSaves);
    ShowOnly(d, {IDC_LIST_RSS_FEEDS, IDC_LIST_PODCASTS_CARD}, p == kTabPodcasts);
    ShowOnly(d, {IDC_LIST_CD_RIP, IDC_SLIDER_RIP_BITRATE, IDC_RIP_FOLDER, IDC_MP3_OPTION, kCdOptionsBox},
             p == kTabCd);
    d.show(IDC_LIST_DVD_RIP, p == kTabDvd);
}

// The online page's buttons by browse level and section.
void ShowOnlineButtons(Decisions& d, const PageState& s)
{
    if (s.onlineSection == kSectionOwnUploads) {
        ShowOnly(d, {IDC_REMOVE, IDC_SELECT_ALL_PC, IDC_ACTION, IDC_DOWNLOAD_TO_PC, IDC_DOWNLOAD_TO_CARD}, true);
    } else if (s.browseLevel <= 0) {
        ShowOnly(d, {IDC_REMOVE, IDC_SELECT_ALL_PC, IDC_ACTION}, false);
    } else if (s.browseLevel == 1) {
        d.show(IDC_REMOVE, true);
        // At level 1 the back button is visible but starts disabled; DecideButtons enables it once
        // the program is idle.
        d.enable(IDC_REMOVE, false);
        ShowOnly(d, {IDC_SELECT_ALL_PC, IDC_ACTION}, false);
    } else {
        ShowOnly(d, {IDC_REMOVE, IDC_SELECT_ALL_PC, IDC_ACTION, IDC_DOWNLOAD_TO_PC, IDC_DOWNLOAD_TO_CARD}, true);
    }
    if (!ShowsAtLevel2OrOwn(s))
        ShowOnly(d, {IDC_DOWNLOAD_TO_PC, IDC_DOWNLOAD_TO_CARD}, false);
}

// The action, copy, extra, browse and PC-side buttons by page.
void ShowPageButtons(Decisions& d, const PageState& s, bool batch)
{
    const int p = s.tab;
    const bool cdRows = s.cdTracks.rows > 0;
    if (p == kTabOnline) {
        ShowOnlineButtons(d, s);
    } else {
        d.show(IDC_ACTION, p == kTabCardSaves || p == kTabPcSaves || p == kTabPodcasts || (p == kTabCd && cdRows) ||
                               p == kTabDvd);
        d.show(IDC_SELECT_ALL_PC, p == kTabVideo || p == kTabMusic || p == kTabImages || p == kTabCardSaves ||
                                      p == kTabPcSaves || p == kTabPodcasts || (p == kTabCd && cdRows) ||
                                      p == kTabDvd);
        d.show(IDC_REMOVE, p != kTabHidden);
        ShowOnly(d, {IDC_DOWNLOAD_TO_PC, IDC_DOWNLOAD_TO_CARD}, false);
    }
    // The video page is left out because it has its own IDC_VIDEO_TO_CARD button, shown further
    // down.
    d.show(IDC_COPY_TO_CARD, p == kTabMusic || p == kTabImages || p == kTabHidden || p == kTabDvd);
    ShowOnly(d, {IDC_UPLOAD_OR_REREAD, IDC_DELETE_PC_SAVES}, p == kTabPcSaves || (p == kTabCd && cdRows));
    // On the CD page this button is offered only when there is more than one drive to choose
    // between.
    d.show(IDC_BROWSE, p == kTabVideo || p == kTabMusic || p == kTabImages || (p == kTabCd && s.cdDriveCount > 1) ||
                           p == kTabDvd);
    ShowOnly(
        d, {IDC_DELETE_FROM_CARD, IDC_SELECT_ALL_CARD},
        p == kTabVideo || p == kTabMusic || p == kTabImages || p == kTabHidden || p == kTabPodcasts || p == kTabDvd);
    d.show(IDC_FOLDER_OR_EXECUTE, (p == kTabVideo && batch) || p == kTabMusic || p == kTabImages);
    ShowOnly(
        d, {IDC_NORMAL_LIST_MODE, IDC_BATCH_MODE, IDC_VIDEO_TO_CARD, IDC_VIDEO_CONVERT_ONLY, IDC_VIDEO_STRAIGHT_COPY},
        p == kTabVideo);
    d.show(IDC_PC_VIEW_MODE, p == kTabVideo || p == kTabMusic || p == kTabImages);
    d.show(IDC_UP_LEVEL, p == kTabMusic || p == kTabImages);
}

// The quality, aspect and section buttons, and the panel buttons that never show.
void ShowPanelButtons(Decisions& d, int p, bool simple)
{
    if (p != kTabHidden)
        d.show(IDC_PANEL_MODE, p == kTabVideo || p == kTabDvd);
    // The quality and aspect buttons have three outcomes: shown, hidden, or left without a
    // decision. On a video or DVD page in advanced mode no visibility is set for them here, so a
    // caller must not expect an entry for each one.
    const bool videoPage = p == kTabVideo || p == kTabDvd;
    for (int id : {IDC_QUALITY_LEVEL0, IDC_QUALITY_LEVEL5}) {
        if (!videoPage)
            d.show(id, false);
        else if (simple)
            d.show(id, true);
    }
    for (int id : {IDC_QUALITY_LEVEL1, IDC_QUALITY_LEVEL2, IDC_QUALITY_LEVEL3, IDC_QUALITY_LEVEL4}) {
        // The four middle levels also serve the images page, whereas levels 0 and 5 belong to the
        // video and DVD pages alone.
        if (p == kTabImages)
            d.show(id, true);
        else if (!videoPage)
            d.show(id, false);
        else if (simple)
            d.show(id, true);
    }
    for (int id :
         {IDC_ASPECT_WIDE, IDC_ASPECT_CINEMA, IDC_ASPECT_NORMAL, IDC_CLEAR_ALT_CARD_KIND, IDC_SET_ALT_CARD_KIND})
        if (!videoPage || simple)
            d.show(id, false);
    ShowOnly(d, {IDC_SECTION1, IDC_SECTION2}, p == kTabOnline || p == kTabPodcasts);
    d.show(IDC_SECTION3, p == kTabOnline);
    // The panel's captioned buttons and the preset buttons never show; fit to size neither.
    ShowOnly(d,
             {IDC_ADV_COPY_TO_CARD, IDC_ADV_CONVERT_ONLY, IDC_SCREEN_ASPECT, IDC_PRESET_LOAD, IDC_PRESET_SAVE,
              IDC_PRESET_DELETE, IDC_FIT_TO_SIZE},
             false);
}

}  // namespace

Decisions DecideTabPage(const PageState& in)
{
    // Works on a copy because VideoPageFaces resets listMode on the DVD page. The faces step has
    // to come before the visibility steps, which need the batch flag it returns.
    PageState s = in;
    Decisions d;
    ResetTabControls(d, s);
    const bool batch = PageFaces(d, s);
    ShowPageLists(d, s.tab, batch);
    ShowPageButtons(d, s, batch);
    ShowPanelButtons(d, s.tab, !s.advanced);
    // IDC_NORMAL_LIST_MODE's faces: the list-mode face on the video page, a blank one elsewhere (where it
    // is hidden).
    if (s.tab == kTabVideo)
        d.faces(IDC_NORMAL_LIST_MODE, 630, 631, 626);
    else
        d.faces(IDC_NORMAL_LIST_MODE, 672, 672, 672);
    return d;
}

// Tab numbers have a gap: 7 to 9 have no button and give 0, like any other unknown tab.
int TabButtonOf(int tab)
{
    switch (tab) {
    case 0:
        return IDC_TAB_VIDEO;
    case 1:
        return IDC_TAB_MUSIC;
    case 2:
        return IDC_TAB_IMAGES;
    case 3:
        return IDC_TAB_HIDDEN;
    case 4:
        return IDC_TAB_ONLINE_SAVES;
    case 5:
        return IDC_TAB_CARD_SAVES;
    case 6:
        return IDC_TAB_PC_SAVES;
    case 10:
        return IDC_TAB_PODCASTS;
    case 11:
        return IDC_TAB_CD;
    case 12:
        return IDC_TAB_DVD;
    default:
        return 0;
    }
}

// Searches through TabButtonOf so that the mapping is kept in one place. A new tab must also be
// added to this list, or its button will give -1.
int TabOfButton(int id)
{
    for (int t : {0, 1, 2, 3, 4, 5, 6, 10, 11, 12})
        if (TabButtonOf(t) == id)
            return t;
    return -1;
}

// Lays nine buttons edge to edge, each 82 wide, from x 21 to 759. The order is that of the screen,
// not of the tab numbers, and IDC_TAB_HIDDEN gets no place.
std::vector<PlacedRect> TabButtonPlaces()
{
    std::vector<PlacedRect> out;
    int x = 21;
    for (int id : {IDC_TAB_DVD, IDC_TAB_VIDEO, IDC_TAB_CD, IDC_TAB_MUSIC, IDC_TAB_IMAGES, IDC_TAB_PODCASTS,
                   IDC_TAB_PC_SAVES, IDC_TAB_CARD_SAVES, IDC_TAB_ONLINE_SAVES}) {
        out.push_back({id, x, 37, 82, 61});
        x += 82;
    }
    return out;
}

// Computes positions from the window size alone, for most controls regardless of the page shown.
// At 1000 by 700 in simple mode the panes are 412 wide and run from y 140 to 590: the left one
// spans x 14 to 426, the right one 558 to 970, leaving 132 for the buttons between.
PaneLayout LayoutListPanes(const PaneInputs& in)
{
    PaneLayout out;
    const int W = in.width, Hw = in.height;
    const int wa = (W - 176) / 2;
    const int wb = (W - 331) / 2;
    // Advanced mode on the video and DVD pages narrows both panes to widen the middle gap. At
    // width 1000 each pane shrinks from 412 to 334 and the gap grows from 132 to 288.
    const int width = (in.advanced && (in.page == kTabVideo || in.page == kTabDvd)) ? wb : wa;
    const int x0 = 14, y0 = 140;
    const int H = Hw - 250;
    const int bottom = y0 + H;
    // Takes edges and stores a position with a size, so callers pass right and bottom, not width
    // and height.
    auto put = [&](int id, int l, int t, int r, int b) { out.places[id] = {id, l, t, r - l, b - t}; };

    put(IDC_LIST_VIDEOS_PC, x0, y0, x0 + width, bottom);
    // The DVD list stops 138 short of the others to make room for the listPanes area, which begins
    // 8 below it.
    put(IDC_LIST_DVD_RIP, x0, y0, x0 + width, bottom - 138);
    out.listPanes = {0, x0, bottom - 138 + 8, width, 142};
    put(IDC_LIST_IMAGES_PC, x0, y0, x0 + width, bottom);
    put(IDC_LIST_MUSIC_PC, x0, y0, x0 + width, bottom);
    put(IDC_LIST_RSS_FEEDS, x0, y0, x0 + width + 100, bottom);
    const int right = W - 30, left = right - width;
    for (int id :
         {IDC_LIST_VIDEOS_CARD, IDC_LIST_BATCH, IDC_LIST_IMAGES_CARD, IDC_LIST_MUSIC_CARD, IDC_LIST_PODCASTS_CARD})
        put(id, left, y0, right, bottom);
    put(IDC_CARD_GAUGE, left, bottom + 2, right + 14, bottom + 2 + 17);
    put(IDC_STATUS_STRIP, 90, Hw - 29, W - 30, Hw - 4);
    out.status = out.places[IDC_STATUS_STRIP];
    for (int id : {IDC_LIST_CARD_SAVES, IDC_LIST_ONLINE_SAVES, IDC_LIST_PC_SAVES})
        put(id, x0, y0, W - 30, bottom);
    // The rip controls and their box get places only on the CD page. The box starts 28 to the
    // right of the shortened track list.
    if (in.page == kTabCd) {
        put(IDC_LIST_CD_RIP, x0, y0, W - 30 - 235, bottom);
        const int bl = W - 265 + 28, bt = y0, br = W - 30 + 14;
        out.cdBox = PlacedRect{kCdOptionsBox, bl, bt, br - bl, bottom - bt};
        // Centres the slider in the box: at window width 1000 the box is 221 wide, so a slider of
        // 200 gets a margin of 10. The other two controls are offset from the same margin.
        const int dd = ((br - bl) - in.sliderW) / 2;
        out.places[IDC_MP3_OPTION] = {IDC_MP3_OPTION, bl + dd + 16, bt + 68, 200, 30};
        out.places[IDC_SLIDER_RIP_BITRATE] = {IDC_SLIDER_RIP_BITRATE, bl + dd, bt + 132, 200, 30};
        out.places[IDC_RIP_FOLDER] = {IDC_RIP_FOLDER, bl + dd, bt + 208, 200, 30};
    }
    out.places[IDC_COPY_TO_CARD] = {IDC_COPY_TO_CARD, x0 + W / 2 - 52, y0 + H / 2 - 164, in.copyW, in.copyH};
    auto row = [&](std::initializer_list<int> ids, int x, int y) {
        for (int id : ids) {
            out.places[id] = {id, x, y, in.toggleW, in.toggleH};
            // The step is a fixed 14, whatever toggleW is.
            x += 14;
        }
    };
    // The start offsets 35, 56 and 63 suit rows of six, three and two buttons, so that all three
    // rows share one centre line: 35 + 35, 56 + 14 and 63 + 7 each give 70.
    row({IDC_QUALITY_LEVEL0, IDC_QUALITY_LEVEL1, IDC_QUALITY_LEVEL2, IDC_QUALITY_LEVEL3, IDC_QUALITY_LEVEL4,
         IDC_QUALITY_LEVEL5},
        x0 + width + 35, y0 + H / 2 - 35);
    row({IDC_ASPECT_WIDE, IDC_ASPECT_CINEMA, IDC_ASPECT_NORMAL}, x0 + width + 56, y0 + H / 2 - 5);
    row({IDC_CLEAR_ALT_CARD_KIND, IDC_SET_ALT_CARD_KIND}, x0 + width + 63, y0 + H / 2 + 55);
    return out;
}

// Maps a card state to a string id and says whether the drive letter follows the text. Only states
// 1 and 5 depend on fixedDriveMode, and an unknown state falls back to string 14.
CardStatusText CardStatusFor(int state, bool fixedDriveMode)
{
    switch (state) {
    case 1:
    case 5:
        return fixedDriveMode ? CardStatusText{40, false} : CardStatusText{42, true};
    case 2:
    case 4:
        return {21, true};
    case 3:
        return {18, false};
    default:
        return {14, false};
    }
}

std::string CardStatusString(int state, bool fixedDriveMode, char letter)
{
    const CardStatusText t = CardStatusFor(state, fixedDriveMode);
    std::string s = res::LoadString(t.stringId);
    if (t.withLetter) {
        s += ' ';
        s += letter;
    }
    return s;
}

double CardUsedPercent(std::int64_t freeBytes, std::int64_t totalBytes)
{
    // Guards the division when no size is known. The clamp below covers a free count that is
    // negative or larger than the total. With 250 free of 1000 the result is 75.
    if (totalBytes <= 0)
        return 0.0;
    const double used = 100.0 - static_cast<double>(freeBytes) / static_cast<double>(totalBytes) * 100.0;
    return std::clamp(used, 0.0, 100.0);
}

std::string CardGaugeText(std::int64_t freeBytes, std::int64_t totalBytes, char letter)
{
    // The two figures use different units: free space is counted in 1024 * 1024 bytes, the total
    // in millions. 536870912 free of 2000000000 bytes reads "512.0Mb free (2000Mb Drive e)" for
    // letter e.
    const double freeMb = static_cast<double>(freeBytes / 1024) / 1024.0;
    const int totalMb = static_cast<int>(totalBytes / 1000000);
    char buf[128];
    std::snprintf(buf, sizeof buf, "%2.1fMb free (%iMb Drive %c)", freeMb, totalMb, letter);
    return buf;
}

// Levels 0 to 5 map to strings 92 to 97; anything else gives 0.
int QualityWordString(int level) { return (level >= 0 && level <= 5) ? 92 + level : 0; }

int CopyModeString(int mode)
{
    switch (mode) {
    case 0:
        return 108;
    case 1:
        return 104;
    case 2:
        return 115;
    case 3:
        return 105;
    default:
        return 0;
    }
}

// A value outside 1 to 20 becomes 1 rather than the nearest bound, so 25 gives 1, not 20.
int ClampQuality(int q) { return (q > 20 || q < 1) ? 1 : q; }

// The word id falls as q rises, from 97 at 1 down to 92 at 13 and above. The value is not clamped
// here, so it is printed as passed.
std::string FormatQualityText(int q)
{
    int word;
    if (q == 1)
        word = 97;
    else if (q <= 3)
        word = 96;
    else if (q <= 5)
        word = 95;
    else if (q <= 8)
        word = 94;
    else if (q <= 12)
        word = 93;
    else
        word = 92;
    char buf[128];
    std::snprintf(buf, sizeof buf, "Quality %i (%s)", q, res::LoadString(word).c_str());
    return buf;
}

// Everything outside 1 to 16 goes to the top index, so 0 selects the highest rate, not the lowest.
int ClampBitrateIndex(int index) { return (index < 1 || index > 16) ? 16 : index; }

int RipBitrateKbps(int index)
{
    // Entry 0 only pads the table so that indexes start at 1; the clamp keeps it from being read.
    // Index 11 gives 128 and index 0 gives 320.
    static constexpr int kRates[17] = {0, 8, 16, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    return kRates[ClampBitrateIndex(index)];
}

int BitrateWordString(int kbps)
{
    // Must be tested before the 180 limit, which 320 would also meet. Of the table's rates, 192 to
    // 256 give 372, 128 and 160 give 371, 40 to 112 give 370 and the lower ones 369.
    if (kbps == 320)
        return 373;
    if (kbps >= 180)
        return 372;
    if (kbps >= 128)
        return 371;
    if (kbps < 40)
        return 369;
    return 370;
}

// Fits a window rectangle into the work area. In an area of 1000 by 800 at the origin, a window at
// x 900 with width 300 is moved to x 700.
Placement ClampPlacement(Placement s, Placement wa)
{
    const int waRight = wa.x + wa.w, waBottom = wa.y + wa.h;
    if (s.x < wa.x || s.x >= waRight)
        s.x = wa.x;
    if (s.y < wa.y || s.y >= waBottom)
        s.y = wa.y;
    // The size has to be capped before the shifts below. With w no larger than the area's width,
    // waRight - s.w cannot fall left of wa.x, and the same holds for the height.
    s.w = std::min(s.w, wa.w);
    s.h = std::min(s.h, wa.h);
    if (s.x + s.w > waRight)
        s.x = waRight - s.w;
    if (s.y + s.h > waBottom)
        s.y = waBottom - s.h;
    return s;
}

// Zones are tested from narrow to wide, since zone 3 also covers the first two. Zone 2 begins
// below y 10, so with a dragBottom of 30 the point (100, 5) falls through to 3 while (100, 15)
// gives 2.
int DoubleClickZone(int x, int y, int dragBottom)
{
    if (x > 0 && x < 40 && y > 0 && y < dragBottom)
        return 1;
    if (x >= 40 && x < 250 && y > 10 && y < dragBottom)
        return 2;
    if (x > 0 && x < 20000 && y > 0 && y < dragBottom)
        return 3;
    return 0;
}

// Rows 0 to 25 give 'a' to 'z' and rows 26 to 35 give '0' to '9', so row 28 is '2'. Other rows
// yield the null character, which callers must treat as no letter.
char BrowseLetterForRow(int row)
{
    if (row >= 0 && row <= 25)
        return static_cast<char>('a' + row);
    if (row >= 26 && row <= 35)
        return static_cast<char>('0' + (row - 26));
    return 0;
}

}  // namespace mainwin
