#pragma once
// Everything one video conversion needs. Held in memory only (also as a batch entry's settings).
#include <cstdint>
#include <string>

namespace convert {

struct VideoEncodeSettings {
    std::string m_szSource;  // full path of the video to convert
    std::string m_szDest;    // full path of the output; empty: the conversion picks its own
    int m_bAdvanced = 0;     // 1 when the video panel was in advanced mode
    int m_iQuality = 5;      // -q:v value; 1 best, 20 lowest used
    // Start and length of the trim as typed; hours -1 marks simple mode (the others are then unset).
    int m_iStartHours = -1;
    int m_iStartMinutes = 0;
    int m_iStartSeconds = 0;
    int m_iStartFrames = 0;  // hundredths
    int m_iLengthHours = -1;
    int m_iLengthMinutes = 0;
    int m_iLengthSeconds = 0;
    int m_iLengthFrames = 0;  // hundredths
    int m_iSampleRate = 0;    // 0: no -ar
    int m_iChannels = 0;      // 1 or 2, anything else: no -ac
    int m_iWidth = 0;         // 0: no size option
    int m_iHeight = 0;
    float m_fFps = 0.0f;          // below 1 or above 60: no -r
    int64_t m_i64TrimStart = 0;   // seconds where the part to convert starts
    int64_t m_i64TrimLength = 0;  // seconds of the part to convert (decides the number of parts)
    int64_t m_i64TrimEnd = 0;     // seconds where it ends
    int m_iTrimStartFrame = 0;    // hundredths added to the start of the first part
    int m_iTrimEndFrame = 0;      // hundredths added to the length of the last part
};

}  // namespace convert
