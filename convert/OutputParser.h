#pragma once
// Reading ffmpeg's text output: the progress of a running conversion ("Duration:", "time=") and the
// report of a probe (duration, bit rate, first video and audio stream) into a VideoInfo.
// Numbers are read without the locale.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "convert/VideoInfo.h"

namespace convert {

// "H:MM:SS.ff" with one or more hour digits and an optional fraction (read as hundredths).
// False for "N/A", a leading '-' or anything malformed; the outputs are then untouched.
bool ParseClock(std::string_view text, int64_t& seconds, int& hundredths);

// A "time=" value: a clock, or plain seconds ("12.34"). False when there is no position
// (N/A, negative, or ffmpeg's 10000000000 for an unknown time).
bool ParseTimeValue(std::string_view text, int64_t& seconds);

// Joins output pieces into lines; '\r' and '\n' both end a line, a partial tail is carried forward.
class LineAssembler {
public:
    void Feed(std::string_view chunk, const std::function<void(std::string_view)>& onLine);
    // Hands out the unfinished tail as a last line (end of output).
    void Flush(const std::function<void(std::string_view)>& onLine);

private:
    std::string m_tail;
};

// How a run turns positions into the shared percentage. Set by the caller before the run.
struct ProgressParams {
    // Where the percentage goes (the status line's value); null for runs that show nothing.
    std::atomic<float>* progress = nullptr;
    // Called after each change of the published value (queues a repaint).
    std::function<void()> repaint;
    int64_t llConvertLength = 0;  // seconds known before the run (VOB, DVD job); 0 = read from the output
    int64_t llTimeOffset = 0;     // seconds added to each position while the length is known
    int64_t llTimeDivisor = 1;    // divisor of the position or percentage
    int64_t llProgressBase = 0;   // percent added (earlier parts or passes)
    bool bDvdProgress = false;    // known length: divide, then add the base to the percentage
    float fProgressScale = 1.0f;  // factor applied unless exactly 1
    int64_t llPartLength = 0;     // hundredths of a cut part: positions are measured against it
};

// The parsing state of one converter run. Fed one read at a time on the run's thread.
class ProgressState {
public:
    explicit ProgressState(ProgressParams params = {});

    void Feed(std::string_view chunk);
    void Finish();

    int64_t m_llMediaDuration = 0;  // seconds of the running input (known length or "Duration:")
    int m_iDurationFraction = 0;    // hundredths of that duration
    int64_t m_llConvertedTime = 0;  // position after the last update
    int64_t m_llLastTime = 0;       // last "time=" read while the length was known
    int m_iDecodeFailures = 0;      // reads with decoding errors before any position
    bool m_bOutputEmpty = false;    // "Output file is empty, nothing was encoded"
    bool m_bNoSpace = false;        // "No space left on device"
    bool m_bNoVideoInput = false;   // the input was described and holds no video stream (sound only)
    float m_fProgress = 0.0f;       // last percentage computed (also when nothing is published)

private:
    void OnLine(std::string_view line);
    void OnPosition(int64_t v);

    ProgressParams m_params;
    LineAssembler m_lines;
    std::string m_lastBytes;  // end of the previous read, so a marker split across reads is seen once
    bool m_bSawPosition = false;
    bool m_bInputEnded = false;  // the input's description is over ("Stream mapping:" or "Output #")
    bool m_bInputHasStreams = false;
    bool m_bInputHasVideo = false;
    bool m_bDurationUnknown = false;
    bool m_bHaveTime = false;
    int64_t m_llReadTime = 0;
};

// Parses a probe's whole output into `r`. Sets the valid and done flags whatever the text holds.
void ParseMediaInfo(std::string_view output, VideoInfo& r);
// Parses one video stream description (the text after "Video:") into the video fields of `r`.
void ParseVideoStreamInfo(std::string_view text, VideoInfo& r);

}  // namespace convert
