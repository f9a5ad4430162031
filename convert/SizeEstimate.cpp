/*
 * Estimates the size of a converted video by converting a short sample and scaling its size.
 * EstimateConvertedSize picks the sample's position and hands the settings to a callback, whose
 * size or stop result decides the outcome. ConvertSample does that work with a real converter and
 * deletes what was written.
 */
#include "convert/SizeEstimate.h"

#include <algorithm>
#include <cstdio>

#include "core/FileHelpers.h"

namespace convert {

EstimateResult EstimateConvertedSize(VideoEncodeSettings r, int64_t a, int64_t s, const ConvertSampleFn& convert)
{
    EstimateResult out;
    if (s <= 0 || a < 0)
        return out;  // no known length: never an unbounded conversion of the whole file
    r.m_iTrimStartFrame = 0;
    r.m_iTrimEndFrame = 0;
    const bool whole = s <= 5;
    int64_t length = s;
    int64_t start = a;
    if (!whole) {
        // Longer parts are sampled further in, but at most 240 s: s = 100 gives k = 1 and offset
        // 50, s = 600 gives k = 2 and offset 200.
        const int64_t k = std::clamp<int64_t>(s / 300, 1, 4);
        start = a + std::min<int64_t>(s / (k + 1), 240);
        length = 4;
    }
    r.m_i64TrimStart = start;
    r.m_i64TrimEnd = start + length;
    r.m_i64TrimLength = length;
    const SampleResult sample = convert(r);
    if (sample.stopped) {
        out.stopped = true;
        return out;
    }
    if (sample.size <= 0)
        return out;
    if (whole) {
        out.estimate = sample.size;
        return out;
    }
    // The division by 4 drops the remainder first: 4000000 bytes and s = 600 give 618000000.
    out.estimate = static_cast<int64_t>(static_cast<double>(sample.size / 4) * static_cast<double>(s) * 1.03);
    return out;
}

SampleResult ConvertSample(VideoConverter& converter, const VideoEncodeSettings& r, const platform::Event* stop,
                           const VideoPlacement& placement)
{
    SampleResult out;
    const ConvertOutcome o = converter.ConvertVideo(r, 0, stop, placement);
    // A stop set just as the conversion ends still counts as stopped.
    if (o.code == kConvertCancelled || (stop && stop->IsSet())) {
        for (const std::string& p : o.parts)
            std::remove(p.c_str());
        out.stopped = true;
        return out;
    }
    if (o.code == kConvertFailed || o.code == kConvertEmptyOutput || o.code == kConvertDiskFull ||
        o.code == kConvertUndecodable || o.code == kConvertNoVideo)
        return out;
    out.size = static_cast<int64_t>(GetFileSize64(r.m_szDest));
    for (const std::string& p : o.parts)
        std::remove(p.c_str());
    std::remove(r.m_szDest.c_str());
    return out;
}

}  // namespace convert
