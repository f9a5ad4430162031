#include "app/MainDlgLogic.h"

#include <algorithm>
#include <cstdio>

#include "res/strings/StringTable.h"

namespace mainwin {
namespace {

// Faces of the shared buttons (normal, over, down, disabled).
struct Face {
    int n, o, d, x;
};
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

void SetFace(Decisions& d, int id, const Face& f) { d.faces(id, f.n, f.o, f.d, f.x); }

bool Idle(const PageState& s) { return !s.busy; }

// The twelve trim spinner buttons that follow a selection, and the trim fields.
constexpr int kTrimSpinners[] = {1156, 1157, 1158, 1159, 1160, 1161, 1162, 1163, 1164, 1165, 1166, 1167,
                                 1174, 1175, 1176, 1177};

void TrimControls(Decisions& d, bool on)
{
    for (int id : kTrimSpinners)
        d.enable(id, on);
    for (int id = kTrimFieldFirst; id <= kTrimFieldLast; ++id)
        d.enable(id, on);
}

void CardPair(Decisions& d, const PageState& s, bool extra)
{
    d.enable(1014, s.cardReady && Idle(s) && extra);
    d.enable(1016, s.cardReady && s.cardFileCount > 0 && Idle(s) && extra);
}

bool ShowsAtLevel2OrOwn(const PageState& s)
{
    return s.browseLevel == 2 || s.onlineSection == kSectionOwnUploads;
}

}  // namespace

void Decisions::faces(int id, int n, int o, int d, int x)
{
    auto& c = controls[id];
    c.faces[0] = n;
    c.faces[1] = o;
    c.faces[2] = d;
    c.faces[3] = x;
}

int CopyCheck(const std::vector<SelectedVideo>& selected)
{
    if (selected.empty())
        return 0;
    int result = 1;
    for (const auto& v : selected) {
        if (!v.hasInfo || v.codec != "mjpeg")
            return 3;
        if (v.durationSeconds > 1260)
            result = 2;
    }
    return result;
}

Decisions DecideButtons(const PageState& s)
{
    Decisions d;
    const bool idle = Idle(s);
    // There is no fit-to-size search: its button never shows.
    d.show(1068, false);
    d.enable(1068, false);
    switch (s.tab) {
    case kTabVideo: {
        const bool pSel = s.pcVideos.selected;
        d.enable(1009, idle);
        d.enable(1126, pSel && idle);
        d.enable(1127, pSel && idle);
        const int check = CopyCheck(s.selectedVideos);
        const bool copyOnly = pSel && idle && (check == 0 || check == 1);
        d.enable(1128, copyOnly);
        d.show(1128, copyOnly);
        d.enable(1058, idle);
        if (s.listMode == kBatchListMode) {
            d.enable(1001, pSel);
            const bool batchRows = s.batch.rows > 0 && idle;
            d.enable(1016, batchRows);
            d.enable(1021, batchRows);
            d.enable(1014, batchRows && s.batch.selected);
        } else {
            d.enable(1001, s.cardReady && pSel && idle);
            d.enable(1016, s.cardVideos.rows > 0);
            d.enable(1014, s.cardReady && s.cardVideos.selected);
        }
        d.enable(1013, pSel && idle);
        d.enable(1000, pSel && idle);
        d.enable(1011, s.pcVideos.rows > 0 && idle);
        if (s.advanced) {
            d.enable(1070, pSel && idle);
            d.enable(1141, idle);
            TrimControls(d, pSel);
        }
        break;
    }
    case kTabMusic:
    case kTabImages: {
        const bool pSel = s.pcList.selected;
        d.enable(1009, idle);
        d.enable(1001, s.cardReady && pSel && idle);
        d.enable(1120, s.cardReady && !s.openGroup.empty() && idle);
        d.enable(1021, s.cardReady && idle);
        d.enable(1013, pSel && idle);
        d.enable(1000, pSel && idle);
        d.enable(1011, s.pcList.rows > 0 && idle);
        d.enable(1016, s.cardList.rows > 0 && idle);
        d.enable(1014, s.cardReady && s.cardList.selected && idle);
        break;
    }
    case kTabOnline: {
        if (idle) {
            const bool marked = s.markedRow != -1;
            d.enable(1000, marked);
            d.enable(1001, marked && s.cardReady);
            if (s.cardReady) {
                d.enable(1016, s.cardSaves.rows > 0);
                d.enable(1014, s.cardSaves.selected);
            } else {
                d.enable(1016, false);
                d.enable(1014, false);
            }
            if (s.browseLevel == 1) {
                d.enable(1013, true);
            } else if (s.browseLevel == 2) {
                d.enable(1013, true);
                d.enable(1011, marked);
                d.enable(1000, marked && (s.toPcPressed || (s.cardReady && s.toSdPressed)));
            }
            if (s.onlineSection == kSectionOwnUploads) {
                d.enable(1011, true);
                d.enable(1013, marked);
            }
        }
        if (s.cardReady)
            d.faces(1035, 439, 443, 442);
        else
            d.faces(1035, 488, 488, 488);
        break;
    }
    case kTabCardSaves:
        d.enable(1013, s.cardSaves.selected);
        d.enable(1000, s.cardSaves.selected);
        d.enable(1011, s.cardSaves.rows > 0);
        CardPair(d, s, true);
        break;
    case kTabPcSaves: {
        const bool sel = s.pcSaves.selected && idle;
        d.enable(1013, s.cardReady && sel);
        d.enable(1000, sel);
        d.enable(1006, sel);
        d.enable(1002, sel);
        d.enable(1011, s.pcSaves.rows > 0 && idle);
        CardPair(d, s, sel);
        break;
    }
    case kTabPodcasts:
        if (s.podcastSubPage == 0)
            d.enable(1013, s.selectedFeed != -1);
        else if (s.podcastSubPage == 1)
            d.enable(1013, s.podcastView == 1);
        else
            d.enable(1013, false);  // the third sub-page has no way back
        d.enable(1016, s.cardReady && s.podcastCard.rows > 0);
        d.enable(1014, s.cardReady && s.podcastCard.selected);
        break;
    case kTabCd: {
        const bool e = idle && s.checkedCdTracks > 0;
        d.enable(1000, s.cardReady && e);
        d.enable(1006, e);
        for (int id : {1013, 1195, 1011, 1002, 1071, 1183, 1188})
            d.enable(id, idle);
        d.cdColumn6Dimmed = !(s.cardReady && idle);
        CardPair(d, s, true);
        break;
    }
    case kTabDvd: {
        d.enable(1001, s.checkedDvdTitles > 0 && idle && (s.listMode == kBatchListMode || s.cardReady));
        d.enable(1000, idle);
        d.enable(1058, idle);
        for (int id : {1013, 1196, 1011})
            d.enable(id, idle);
        d.enable(1016, s.cardVideos.rows > 0);
        d.enable(1014, s.cardVideos.selected);
        if (s.advanced) {
            d.enable(1070, false);
            d.enable(1141, idle);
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

Decisions DecideTabPage(const PageState& in)
{
    PageState s = in;
    Decisions d;
    const int p = s.tab;
    const bool simple = !s.advanced;

    if (p == kTabPodcasts) {
        SetFace(d, 1013, kBackPodcast);
        d.startAutoDownload = true;
    }
    // Common resets.
    d.showCardSpace = true;
    for (int id : {1036, 1037, 1038})
        if (p != kTabOnline && p != kTabPodcasts)
            d.show(id, false);
    SetFace(d, 1011, kSelectAll);
    if (p != kTabPcSaves)
        SetFace(d, 1000, kConvert);
    if (!(p == kTabOnline && s.browseLevel == 2)) {
        d.show(1034, false);
        d.show(1035, false);
    }
    if (p != kTabPcSaves) {
        d.show(1006, false);
        d.show(1002, false);
    }
    SetFace(d, 1013, kRemove);

    // The page blocks.
    bool batch = false;
    switch (p) {
    case kTabVideo:
    case kTabDvd:
        if (p == kTabDvd) {
            SetFace(d, 1013, kSelectAll);
            SetFace(d, 1011, kConvert);
            SetFace(d, 1009, kEllipsis);
            SetFace(d, 1000, kRefresh);
            d.listModeSet = 0;
            s.listMode = 0;
        } else {
            SetFace(d, 1013, kRemove);
            SetFace(d, 1011, kSelectAll);
            SetFace(d, 1009, kAddMedia);
            SetFace(d, 1000, kConvert);
        }
        batch = s.listMode == kBatchListMode;
        if (batch) {
            d.at(1140).caption = 262;
            d.at(1141).caption = 263;
            d.faces(1140, 405, 407, 406, 405);
            d.faces(1141, 405, 407, 406, 405);
            SetFace(d, 1021, kExecute);
        } else {
            d.at(1141).caption = 4;
        }
        break;
    case kTabOnline:
        if (s.onlineSection == kSectionOwnUploads) {
            SetFace(d, 1013, kDelete);
            SetFace(d, 1000, kDownload);
            SetFace(d, 1011, kSelectAllLarge);
        } else {
            SetFace(d, 1013, kBackOnline);
            SetFace(d, 1011, kRateIt);
            SetFace(d, 1000, kDownload);
        }
        d.faces(1036, 480, 479, 478);
        d.faces(1037, 482, 485, 481);
        d.enable(1098, false);
        break;
    case kTabPodcasts:
        d.at(1140).caption = 262;
        d.at(1141).caption = 263;
        SetFace(d, 1013, kBackPodcast);
        SetFace(d, 1011, kAddRss);
        d.enable(1013, true);
        d.enable(1011, true);
        SetFace(d, 1000, kFolders);
        d.faces(1036, 817, 822, 821);
        d.faces(1037, 820, 819, 818);
        d.enable(1098, false);
        break;
    case kTabCd:
        d.updateBitrateSlider = true;
        SetFace(d, 1009, kEllipsis);
        if (s.cdTracks.rows == 0) {
            d.emptyTextCd = 334;
            SetFace(d, 1013, kRefresh);
        } else {
            d.emptyTextCd = 0;
            SetFace(d, 1013, kEditCd);
            SetFace(d, 1011, kSelectAll);
            SetFace(d, 1000, kToSdCd);
            SetFace(d, 1006, kToPcCd);
            SetFace(d, 1002, kRefresh);
        }
        d.enable(1013, false);
        d.enable(1098, false);
        break;
    case kTabMusic:
    case kTabImages:
        // The add button may still wear the CD or DVD page's "..." face.
        SetFace(d, 1009, kAddMedia);
        break;
    case kTabCardSaves:
        SetFace(d, 1000, kDelete);
        SetFace(d, 1013, kToPc);
        SetFace(d, 1011, kSelectAllLarge);
        break;
    case kTabPcSaves:
        SetFace(d, 1000, kEdit);
        SetFace(d, 1013, kToSd);
        SetFace(d, 1011, kSelectAllLarge);
        SetFace(d, 1006, kDeletePc);
        SetFace(d, 1002, kUploadNow);
        break;
    default:
        break;
    }

    // Visibility after the page.
    auto only = [&](std::initializer_list<int> ids, bool on) {
        for (int id : ids)
            d.show(id, on);
    };
    only({1115}, p == kTabVideo);
    const bool cardVideos = (p == kTabVideo && !batch) || p == kTabDvd;
    d.show(1116, cardVideos);
    d.show(1119, cardVideos || p == kTabMusic || p == kTabImages);
    d.show(1125, p == kTabVideo && batch);
    only({1117, 1118}, p == kTabMusic);
    only({1123, 1124}, p == kTabImages);
    d.show(1104, p == kTabOnline);
    d.enable(1104, p == kTabOnline);
    d.show(1106, p == kTabCardSaves);
    d.enable(1106, p == kTabCardSaves);
    d.show(1105, p == kTabPcSaves);
    d.enable(1105, p == kTabPcSaves);
    only({1194, 1107}, p == kTabPodcasts);
    only({1195, 1071, 1183, 1188, kCdOptionsBox}, p == kTabCd);
    d.show(1196, p == kTabDvd);

    const bool cdRows = s.cdTracks.rows > 0;
    const bool online25 = ShowsAtLevel2OrOwn(s);
    switch (p) {
    case kTabOnline:
        if (s.onlineSection == kSectionOwnUploads) {
            only({1013, 1011, 1000, 1034, 1035}, true);
        } else if (s.browseLevel <= 0) {
            only({1013, 1011, 1000}, false);
        } else if (s.browseLevel == 1) {
            d.show(1013, true);
            d.enable(1013, false);
            only({1011, 1000}, false);
        } else {
            only({1013, 1011, 1000, 1034, 1035}, true);
        }
        if (!online25)
            only({1034, 1035}, false);
        break;
    default:
        break;
    }
    // 1000, 1001, 1002/1006, 1009, 1011, 1013 by page.
    if (p != kTabOnline) {
        d.show(1000, p == kTabCardSaves || p == kTabPcSaves || p == kTabPodcasts || (p == kTabCd && cdRows) ||
                         p == kTabDvd);
        d.show(1011, p == kTabVideo || p == kTabMusic || p == kTabImages || p == kTabCardSaves ||
                         p == kTabPcSaves || p == kTabPodcasts || (p == kTabCd && cdRows) || p == kTabDvd);
        d.show(1013, p != kTabHidden);
        only({1034, 1035}, false);
    }
    d.show(1001, p == kTabMusic || p == kTabImages || p == kTabHidden || p == kTabDvd);
    only({1002, 1006}, p == kTabPcSaves || (p == kTabCd && cdRows));
    d.show(1009, p == kTabVideo || p == kTabMusic || p == kTabImages || (p == kTabCd && s.cdDriveCount > 1) ||
                     p == kTabDvd);
    only({1014, 1016}, p == kTabVideo || p == kTabMusic || p == kTabImages || p == kTabHidden ||
                           p == kTabPodcasts || p == kTabDvd);
    d.show(1021, (p == kTabVideo && batch) || p == kTabMusic || p == kTabImages);
    only({1023, 1221, 1126, 1127, 1128}, p == kTabVideo);
    d.show(1121, p == kTabVideo || p == kTabMusic || p == kTabImages);
    d.show(1120, p == kTabMusic || p == kTabImages);
    if (p != kTabHidden)
        d.show(1058, p == kTabVideo || p == kTabDvd);
    const bool videoPage = p == kTabVideo || p == kTabDvd;
    for (int id : {1122, 1028}) {
        if (!videoPage)
            d.show(id, false);
        else if (simple)
            d.show(id, true);
    }
    for (int id : {1022, 1025, 1026, 1027}) {
        if (p == kTabImages)
            d.show(id, true);
        else if (!videoPage)
            d.show(id, false);
        else if (simple)
            d.show(id, true);
    }
    for (int id : {1045, 1055, 1046, 1053, 1054})
        if (!videoPage || simple)
            d.show(id, false);
    only({1036, 1037}, p == kTabOnline || p == kTabPodcasts);
    d.show(1038, p == kTabOnline);
    // The panel's captioned buttons and the preset buttons never show; 1068 (fit to size) neither.
    only({1140, 1141, 1064, 1180, 1181, 1182, 1068}, false);
    // 1023's faces: the list-mode face on the video page, a blank one elsewhere (where it is hidden).
    if (p == kTabVideo)
        d.faces(1023, 630, 631, 626);
    else
        d.faces(1023, 672, 672, 672);
    return d;
}

int TabButtonOf(int tab)
{
    switch (tab) {
    case 0: return 1017;
    case 1: return 1018;
    case 2: return 1019;
    case 3: return 1020;
    case 4: return 1029;
    case 5: return 1032;
    case 6: return 1033;
    case 10: return 1184;
    case 11: return 1207;
    case 12: return 1208;
    default: return 0;
    }
}

int TabOfButton(int id)
{
    for (int t : {0, 1, 2, 3, 4, 5, 6, 10, 11, 12})
        if (TabButtonOf(t) == id)
            return t;
    return -1;
}

std::vector<PlacedRect> TabButtonPlaces()
{
    std::vector<PlacedRect> out;
    int x = 21;
    for (int id : {1208, 1017, 1207, 1018, 1019, 1184, 1033, 1032, 1029}) {
        out.push_back({id, x, 37, 82, 61});
        x += 82;
    }
    return out;
}

PaneLayout LayoutListPanes(const PaneInputs& in)
{
    PaneLayout out;
    const int W = in.width, Hw = in.height;
    const int wa = (W - 176) / 2;
    const int wb = (W - 331) / 2;
    const int width = (in.advanced && (in.page == kTabVideo || in.page == kTabDvd)) ? wb : wa;
    const int x0 = 14, y0 = 140;
    const int H = Hw - 250;
    const int bottom = y0 + H;
    auto put = [&](int id, int l, int t, int r, int b) { out.places[id] = {id, l, t, r - l, b - t}; };

    put(1115, x0, y0, x0 + width, bottom);
    put(1196, x0, y0, x0 + width, bottom - 138);
    out.listPanes = {0, x0, bottom - 138 + 8, width, 142};
    put(1123, x0, y0, x0 + width, bottom);
    put(1117, x0, y0, x0 + width, bottom);
    put(1194, x0, y0, x0 + width + 100, bottom);
    const int right = W - 30, left = right - width;
    for (int id : {1116, 1125, 1124, 1118, 1107})
        put(id, left, y0, right, bottom);
    put(1098, left, bottom + 2, right + 14, bottom + 2 + 17);
    put(1099, 90, Hw - 29, W - 30, Hw - 4);
    out.status = out.places[1099];
    for (int id : {1106, 1104, 1105})
        put(id, x0, y0, W - 30, bottom);
    if (in.page == kTabCd) {
        put(1195, x0, y0, W - 30 - 235, bottom);
        const int bl = W - 265 + 28, bt = y0, br = W - 30 + 14;
        out.cdBox = PlacedRect{kCdOptionsBox, bl, bt, br - bl, bottom - bt};
        const int dd = ((br - bl) - in.sliderW) / 2;
        out.places[1188] = {1188, bl + dd + 16, bt + 68, 200, 30};
        out.places[1071] = {1071, bl + dd, bt + 132, 200, 30};
        out.places[1183] = {1183, bl + dd, bt + 208, 200, 30};
    }
    out.places[1001] = {1001, x0 + W / 2 - 52, y0 + H / 2 - 164, in.copyW, in.copyH};
    auto row = [&](std::initializer_list<int> ids, int x, int y) {
        for (int id : ids) {
            out.places[id] = {id, x, y, in.toggleW, in.toggleH};
            x += 14;
        }
    };
    row({1122, 1022, 1025, 1026, 1027, 1028}, x0 + width + 35, y0 + H / 2 - 35);
    row({1045, 1055, 1046}, x0 + width + 56, y0 + H / 2 - 5);
    row({1053, 1054}, x0 + width + 63, y0 + H / 2 + 55);
    return out;
}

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
    if (totalBytes <= 0)
        return 0.0;
    const double used = 100.0 - static_cast<double>(freeBytes) / static_cast<double>(totalBytes) * 100.0;
    return std::clamp(used, 0.0, 100.0);
}

std::string CardGaugeText(std::int64_t freeBytes, std::int64_t totalBytes, char letter)
{
    const double freeMb = static_cast<double>(freeBytes / 1024) / 1024.0;
    const int totalMb = static_cast<int>(totalBytes / 1000000);
    char buf[128];
    std::snprintf(buf, sizeof buf, "%2.1fMb free (%iMb Drive %c)", freeMb, totalMb, letter);
    return buf;
}

int QualityWordString(int level) { return (level >= 0 && level <= 5) ? 92 + level : 0; }

int CopyModeString(int mode)
{
    switch (mode) {
    case 0: return 108;
    case 1: return 104;
    case 2: return 115;
    case 3: return 105;
    default: return 0;
    }
}

int ClampQuality(int q) { return (q > 20 || q < 1) ? 1 : q; }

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

int ClampBitrateIndex(int index) { return (index < 1 || index > 16) ? 16 : index; }

int RipBitrateKbps(int index)
{
    static constexpr int kRates[17] = {0, 8, 16, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    return kRates[ClampBitrateIndex(index)];
}

int BitrateWordString(int kbps)
{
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

Placement ClampPlacement(Placement s, Placement wa)
{
    const int waRight = wa.x + wa.w, waBottom = wa.y + wa.h;
    if (s.x < wa.x || s.x >= waRight)
        s.x = wa.x;
    if (s.y < wa.y || s.y >= waBottom)
        s.y = wa.y;
    s.w = std::min(s.w, wa.w);
    s.h = std::min(s.h, wa.h);
    if (s.x + s.w > waRight)
        s.x = waRight - s.w;
    if (s.y + s.h > waBottom)
        s.y = waBottom - s.h;
    return s;
}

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

char BrowseLetterForRow(int row)
{
    if (row >= 0 && row <= 25)
        return static_cast<char>('a' + row);
    if (row >= 26 && row <= 35)
        return static_cast<char>('0' + (row - 26));
    return 0;
}

}  // namespace mainwin
