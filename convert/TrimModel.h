#pragma once
// The trim of the video panel: start and end (seconds and frames at the trim's frame rate), their ordering,
// the twelve fields the panel shows, the spinner steps and typed fields. Plain data; the window owns one
// and changes it on the GUI thread only. Jobs copy it (into an EncodePanelSnapshot) under the window's lock.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/DvdTitles.h"
#include "convert/EncodeSettingsFill.h"

namespace convert {

struct TrimState {
    std::string video;       // the source the trim belongs to; "DVD" for checked titles; empty for none
    std::string unprobed;    // the selected source whose duration is not known yet (the trim is empty)
    int64_t llDuration = 0;  // whole duration: seconds and frame part
    int iDurationFrames = 0;
    int durationHundredths = -1;  // the hundredths of the video's own duration; -1 when not known (DVD)
    int64_t start = 0;
    int startFrame = 0;
    int64_t end = 0;
    int endFrame = 0;
    int64_t length = 0;  // end - start in seconds
    int fps = 25;
    // Start, end and total: hours, minutes, seconds, frames each.
    std::array<int, 12> fields{};
};

// Field indices.
inline constexpr int kTrimStartFields = 0;
inline constexpr int kTrimEndFields = 4;
inline constexpr int kTrimTotalFields = 8;

// The trim's frame rate of a video's rate in thousandths (as its list row keeps it): rounded to whole frames;
// only 1..60 is taken, anything else (none known) gives 25.
int TrimFpsOf(int64_t fpsThousandths);
// Frames at `fps` of a hundredths fraction.
int HundredthsToFrames(int hundredths, int fps);

// The trim of a selected video from its row's stored duration (hundredths of a second; negative while its row
// is not probed, 0 when the probe found none) and frame rate (thousandths): nothing when `path` is the trim's
// video already. A row not probed yet leaves the trim empty (the path noted as unprobed, so the next call after the probe sets it, and a
// call before that changes nothing). Returns true when the trim changed.
bool SetTrimFromVideo(TrimState& t, const std::string& path, int64_t durationHundredths, int64_t fpsThousandths);
// Empty trim (no selected video / no checked title).
void ClearTrim(TrimState& t);
// The checked DVD titles' play times summed without carrying the frames; fps 25; always the whole length.
void SetTrimFromDvd(TrimState& t, const std::vector<DvdPlayTime>& titles);

// Recomputes the length and the twelve fields (all 0 when no trim is set).
void ShowTrimTimes(TrimState& t);
// Keeps 0 <= start <= end <= duration and moves start and end apart when they meet; then ShowTrimTimes.
void OrderTrimTimes(TrimState& t);
// One spinner press (ids 1156-1179); false when it changed nothing (the total row, start frames at 0).
bool SpinTrim(TrimState& t, int id);
// Typed start and end fields (hours, minutes, seconds, frames each; frames clamped to 0..fps-1): true when
// any differed from the shown fields; the trim then follows them and is ordered.
bool ApplyTypedTrim(TrimState& t, const std::array<int, 8>& typed);

// The trim as the conversion settings take it, with the video it belongs to.
void CopyTrimToPanel(const TrimState& t, EncodePanelSnapshot& panel);

}  // namespace convert
