#pragma once
// Control ids of the main window: its template items and the commands they send, numbered as in the
// dialog template, and the groups of them that the window treats alike. Unscoped so that an id passes wherever
// a control id is an int.
#include <array>
#include <cstddef>

namespace mainwin {

enum ControlId : int {
    // Window buttons.
    IDC_EXIT = 1003,
    IDC_MAXIMIZE = 1004,
    IDC_MINIMIZE = 1005,
    IDC_HELP_BUTTON = 1008,
    IDC_OPTIONS = 1010,
    IDC_TRAY = 1012,  // hidden, no command

    // Tab buttons.
    IDC_TAB_VIDEO = 1017,
    IDC_TAB_MUSIC = 1018,
    IDC_TAB_IMAGES = 1019,
    IDC_TAB_HIDDEN = 1020,
    IDC_TAB_ONLINE_SAVES = 1029,
    IDC_TAB_CARD_SAVES = 1032,
    IDC_TAB_PC_SAVES = 1033,
    IDC_TAB_PODCASTS = 1184,
    IDC_TAB_CD = 1207,
    IDC_TAB_DVD = 1208,

    // Lists.
    IDC_LIST_ONLINE_SAVES = 1104,
    IDC_LIST_PC_SAVES = 1105,
    IDC_LIST_CARD_SAVES = 1106,
    IDC_LIST_PODCASTS_CARD = 1107,
    IDC_LIST_VIDEOS_PC = 1115,
    IDC_LIST_VIDEOS_CARD = 1116,
    IDC_LIST_MUSIC_PC = 1117,
    IDC_LIST_MUSIC_CARD = 1118,
    IDC_LIST_IMAGES_PC = 1123,
    IDC_LIST_IMAGES_CARD = 1124,
    IDC_LIST_BATCH = 1125,
    IDC_LIST_RSS_FEEDS = 1194,
    IDC_LIST_CD_RIP = 1195,
    IDC_LIST_DVD_RIP = 1196,

    // Scroll bars of the lists, and the two sliders.
    IDC_SCROLL_PC_SAVES = 1041,
    IDC_SCROLL_ONLINE_SAVES = 1042,
    IDC_SCROLL_CARD_SAVES = 1043,
    IDC_SCROLL_BATCH = 1044,
    IDC_SCROLL_VIDEOS_CARD = 1047,
    IDC_SCROLL_MUSIC_CARD = 1048,
    IDC_SCROLL_IMAGES_CARD = 1049,
    IDC_SCROLL_VIDEOS_PC = 1050,
    IDC_SCROLL_MUSIC_PC = 1051,
    IDC_SCROLL_IMAGES_PC = 1052,
    IDC_SCROLL_PODCASTS_CARD = 1056,
    IDC_SCROLL_RSS_FEEDS = 1185,
    IDC_SCROLL_CD_RIP = 1186,
    IDC_SCROLL_DVD_RIP = 1187,
    IDC_SLIDER_VIDEO_QUALITY = 1063,
    IDC_SLIDER_RIP_BITRATE = 1071,

    // Action buttons under and between the lists.
    IDC_ACTION = 1000,            // the tab's action (face per tab)
    IDC_COPY_TO_CARD = 1001,      // the copy arrow between the panes
    IDC_UPLOAD_OR_REREAD = 1002,  // upload the PC saves; read the CD again on the CD tab
    IDC_DELETE_PC_SAVES = 1006,   // also rip to the PC on the CD tab
    IDC_BROWSE = 1009,            // add media; the CD drive or DVD folder chooser
    IDC_SELECT_ALL_PC = 1011,     // second button under the PC list
    IDC_REMOVE = 1013,            // first button under the PC list: remove / back
    IDC_DELETE_FROM_CARD = 1014,
    IDC_CANCEL_JOB = 1015,
    IDC_SELECT_ALL_CARD = 1016,
    IDC_FOLDER_OR_EXECUTE = 1021,  // new card folder group; runs the batch in batch mode
    IDC_NORMAL_LIST_MODE = 1023,
    IDC_BATCH_MODE = 1221,
    IDC_CARD_VIEW_MODE = 1119,
    IDC_UP_LEVEL = 1120,
    IDC_PC_VIEW_MODE = 1121,
    IDC_VIDEO_TO_CARD = 1126,        // CONVERT & COPY
    IDC_VIDEO_CONVERT_ONLY = 1127,   // CONVERT ONLY
    IDC_VIDEO_STRAIGHT_COPY = 1128,  // COPY ONLY
    IDC_DOWNLOAD_TO_PC = 1034,
    IDC_DOWNLOAD_TO_CARD = 1035,
    IDC_SECTION1 = 1036,
    IDC_SECTION2 = 1037,
    IDC_SECTION3 = 1038,

    // Option toggles: quality levels 0..5 (on the pictures tab 1022-1027 are the copy modes 0..3),
    // picture shape, and the card kind of video copies.
    IDC_QUALITY_LEVEL0 = 1122,
    IDC_QUALITY_LEVEL1 = 1022,
    IDC_QUALITY_LEVEL2 = 1025,
    IDC_QUALITY_LEVEL3 = 1026,
    IDC_QUALITY_LEVEL4 = 1027,
    IDC_QUALITY_LEVEL5 = 1028,
    IDC_ASPECT_WIDE = 1045,
    IDC_ASPECT_CINEMA = 1055,
    IDC_ASPECT_NORMAL = 1046,
    IDC_CLEAR_ALT_CARD_KIND = 1053,
    IDC_SET_ALT_CARD_KIND = 1054,

    // Video settings panel.
    IDC_PANEL_MODE = 1058,  // simple / advanced
    IDC_PANEL_PAGE0 = 1059,
    IDC_PANEL_PAGE1 = 1060,
    IDC_PANEL_PAGE2 = 1061,
    IDC_PANEL_PAGE3 = 1062,  // trim
    IDC_SCREEN_ASPECT = 1064,
    IDC_FRAME_RATE = 1066,
    IDC_SCREEN_PREVIEW = 1067,
    IDC_FIT_TO_SIZE = 1068,
    IDC_AUDIO_FORMAT = 1069,
    IDC_ESTIMATE_SIZE = 1070,
    IDC_PICTURE_SIZE = 1219,
    IDC_ADV_COPY_TO_CARD = 1140,  // "To Wii"
    IDC_ADV_CONVERT_ONLY = 1141,
    IDC_PRESET_LOAD = 1180,
    IDC_PRESET_SAVE = 1181,
    IDC_PRESET_DELETE = 1182,

    // Placement pads of the panel: position, both axes, stretch.
    IDC_POS_LEFT = 1142,
    IDC_POS_RIGHT = 1143,
    IDC_POS_UP = 1144,
    IDC_POS_DOWN = 1145,
    IDC_POS_CENTRE = 1146,
    IDC_STRETCH_NARROWER = 1147,
    IDC_STRETCH_WIDER = 1148,
    IDC_STRETCH_TALLER = 1149,
    IDC_STRETCH_SHORTER = 1150,
    IDC_STRETCH_RESET = 1151,
    IDC_ZOOM_IN = 1152,
    IDC_ZOOM_OUT = 1153,
    IDC_ZOOM_RESET = 1154,

    // Trim spinners, up then down: start, end and total, each hours, minutes, seconds, frames.
    IDC_TRIM_START_HOURS_UP = 1156,
    IDC_TRIM_START_HOURS_DOWN = 1157,
    IDC_TRIM_START_MINUTES_UP = 1158,
    IDC_TRIM_START_MINUTES_DOWN = 1159,
    IDC_TRIM_START_SECONDS_UP = 1160,
    IDC_TRIM_START_SECONDS_DOWN = 1161,
    IDC_TRIM_START_FRAMES_UP = 1174,
    IDC_TRIM_START_FRAMES_DOWN = 1175,
    IDC_TRIM_END_HOURS_UP = 1162,
    IDC_TRIM_END_HOURS_DOWN = 1163,
    IDC_TRIM_END_MINUTES_UP = 1164,
    IDC_TRIM_END_MINUTES_DOWN = 1165,
    IDC_TRIM_END_SECONDS_UP = 1166,
    IDC_TRIM_END_SECONDS_DOWN = 1167,
    IDC_TRIM_END_FRAMES_UP = 1176,
    IDC_TRIM_END_FRAMES_DOWN = 1177,
    IDC_TRIM_TOTAL_HOURS_UP = 1168,
    IDC_TRIM_TOTAL_HOURS_DOWN = 1169,
    IDC_TRIM_TOTAL_MINUTES_UP = 1170,
    IDC_TRIM_TOTAL_MINUTES_DOWN = 1171,
    IDC_TRIM_TOTAL_SECONDS_UP = 1172,
    IDC_TRIM_TOTAL_SECONDS_DOWN = 1173,
    IDC_TRIM_TOTAL_FRAMES_UP = 1178,
    IDC_TRIM_TOTAL_FRAMES_DOWN = 1179,

    // CD page.
    IDC_RIP_FOLDER = 1183,
    IDC_MP3_OPTION = 1188,

    // Template items without a member.
    IDC_SYSTEM_SCROLLBAR = 1007,  // hidden
    IDC_SPARE1 = 1039,
    IDC_SPARE2 = 1040,
    IDC_SPARE3 = 1072,  // hidden
    IDC_SPARE4 = 1131,
    IDC_ICON = 1088,
    IDC_CARD_GAUGE = 1098,    // the card space gauge's rectangle
    IDC_STATUS_STRIP = 1099,  // the status strip's rectangle

    // Commands without a control, routed to nothing.
    IDC_UNUSED_COMMAND1 = 1024,
    IDC_UNUSED_COMMAND2 = 1030,
    IDC_UNUSED_COMMAND3 = 1215,
};

// The groups in one array, in order.
template <std::size_t... N>
constexpr std::array<int, (N + ...)> JoinIds(const int (&... groups)[N])
{
    std::array<int, (N + ...)> out{};
    std::size_t i = 0;
    auto append = [&](const int* first, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k)
            out[i++] = first[k];
    };
    (append(groups, N), ...);
    return out;
}

inline constexpr int kQualityLevels[] = {IDC_QUALITY_LEVEL0, IDC_QUALITY_LEVEL1, IDC_QUALITY_LEVEL2,
                                         IDC_QUALITY_LEVEL3, IDC_QUALITY_LEVEL4, IDC_QUALITY_LEVEL5};
inline constexpr int kPanelPages[] = {IDC_PANEL_PAGE0, IDC_PANEL_PAGE1, IDC_PANEL_PAGE2, IDC_PANEL_PAGE3};
inline constexpr int kPresetButtons[] = {IDC_PRESET_LOAD, IDC_PRESET_SAVE, IDC_PRESET_DELETE};

// Placement pads that step (and repeat while held), and those that reset.
inline constexpr int kPlacementSteps[] = {
    IDC_POS_LEFT,      IDC_POS_RIGHT,       IDC_POS_UP,           IDC_POS_DOWN, IDC_STRETCH_TALLER,
    IDC_STRETCH_WIDER, IDC_STRETCH_SHORTER, IDC_STRETCH_NARROWER, IDC_ZOOM_IN,  IDC_ZOOM_OUT};
inline constexpr int kPlacementResets[] = {IDC_POS_CENTRE, IDC_STRETCH_RESET, IDC_ZOOM_RESET};

// Trim spinners: the start and end rows (they spin and repeat while held), and the total row (no command).
inline constexpr int kTrimSpinners[] = {
    IDC_TRIM_START_HOURS_UP,   IDC_TRIM_START_HOURS_DOWN,   IDC_TRIM_START_MINUTES_UP, IDC_TRIM_START_MINUTES_DOWN,
    IDC_TRIM_START_SECONDS_UP, IDC_TRIM_START_SECONDS_DOWN, IDC_TRIM_START_FRAMES_UP,  IDC_TRIM_START_FRAMES_DOWN,
    IDC_TRIM_END_HOURS_UP,     IDC_TRIM_END_HOURS_DOWN,     IDC_TRIM_END_MINUTES_UP,   IDC_TRIM_END_MINUTES_DOWN,
    IDC_TRIM_END_SECONDS_UP,   IDC_TRIM_END_SECONDS_DOWN,   IDC_TRIM_END_FRAMES_UP,    IDC_TRIM_END_FRAMES_DOWN};
inline constexpr int kTrimTotalSpinners[] = {
    IDC_TRIM_TOTAL_HOURS_UP,   IDC_TRIM_TOTAL_HOURS_DOWN,   IDC_TRIM_TOTAL_MINUTES_UP, IDC_TRIM_TOTAL_MINUTES_DOWN,
    IDC_TRIM_TOTAL_SECONDS_UP, IDC_TRIM_TOTAL_SECONDS_DOWN, IDC_TRIM_TOTAL_FRAMES_UP,  IDC_TRIM_TOTAL_FRAMES_DOWN};

// The panel's other controls: its choosers, the estimate, the slider and the advanced copy buttons.
inline constexpr int kPanelOptions[] = {
    IDC_SCREEN_ASPECT, IDC_FRAME_RATE,   IDC_SCREEN_PREVIEW,       IDC_AUDIO_FORMAT,     IDC_ESTIMATE_SIZE,
    IDC_FIT_TO_SIZE,   IDC_PICTURE_SIZE, IDC_SLIDER_VIDEO_QUALITY, IDC_ADV_COPY_TO_CARD, IDC_ADV_CONVERT_ONLY};
// Every control that only the video settings panel shows.
inline constexpr auto kPanelControls = JoinIds(kPanelPages, kPanelOptions, kPresetButtons, kPlacementSteps,
                                               kPlacementResets, kTrimSpinners, kTrimTotalSpinners);

// Commands the window routes to nothing: the icon, placeholders, the total trim row, the panel's picture and
// presets, the captioned panel buttons that never show, and fit to size (there is no such search).
inline constexpr int kIdleItems[] = {IDC_ICON, IDC_UNUSED_COMMAND1, IDC_UNUSED_COMMAND2, IDC_UNUSED_COMMAND3,
                                     IDC_SPARE4};
inline constexpr int kIdlePanelButtons[] = {IDC_SCREEN_PREVIEW, IDC_FIT_TO_SIZE, IDC_ADV_COPY_TO_CARD,
                                            IDC_ADV_CONVERT_ONLY};
inline constexpr auto kUnroutedCommands = JoinIds(kIdleItems, kTrimTotalSpinners, kPresetButtons, kIdlePanelButtons);

}  // namespace mainwin
