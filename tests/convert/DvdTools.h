#pragma once
// Test helper: DVD-Video folders authored with dvdauthor from PAL MPEG-2 clips made by ffmpeg.
#include <string>
#include <vector>

namespace convtest {

// Authors `folder`/VIDEO_TS with one title set per length (seconds, testsrc with a sine tone) and the
// VIDEO_TS.IFO table of contents. True when every step succeeded.
bool MakeDvdFolder(const std::string& folder, const std::vector<double>& titleSeconds);

}  // namespace convtest
