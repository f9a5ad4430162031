#pragma once
// The main window's tab numbers: the window's pages and the lists the library fills for them.

namespace media {

inline constexpr int kTabVideo = 0;
inline constexpr int kTabMusic = 1;
inline constexpr int kTabPictures = 2;
inline constexpr int kTabHidden = 3;
inline constexpr int kTabOnline = 4;
inline constexpr int kTabCardSaves = 5;
inline constexpr int kTabPcSaves = 6;
inline constexpr int kTabPodcasts = 10;
inline constexpr int kTabCd = 11;
inline constexpr int kTabDvd = 12;

}  // namespace media
