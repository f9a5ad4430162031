#pragma once
// What a probe of the converter reports about a media file. Memory only.
#include <cstdint>
#include <string>

namespace convert {

struct VideoInfo {
    int m_bValid = 0;              // 1 once a report has been parsed into the record
    int m_bDone = 0;               // 1 once the run that fills the record has ended
    std::string m_strVideoCodec;   // first word of the first video stream ("mjpeg")
    std::string m_strAudio;        // the first audio stream's line after "Audio:"
    std::string m_strPixelFormat;  // pixel format of the first video stream
    int m_iWidth = 0;
    int m_iHeight = 0;
    int m_iBitrate = 0;           // overall kb/s; 0 for N/A
    int m_iVideoKbps = 0;         // video stream kb/s
    int m_iChannels = 2;          // 1 mono, 2 stereo
    int m_iSampleRate = 0;        // Hz
    float m_fFps = 0.0f;          // above 60 reads as 25
    int64_t m_llDuration = 0;     // whole seconds of the input; 0 unknown
    int m_iDurationFraction = 0;  // hundredths after the seconds

    // The state of a freshly reset record: 2 channels, everything else 0 or empty.
    void Reset() { *this = VideoInfo{}; }
};

}  // namespace convert
