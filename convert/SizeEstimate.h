#pragma once
// The converted-size estimate: a sample of at most four seconds converted with the real settings and its
// size scaled up to the part of the video that would be converted. Job thread.
#include <cstdint>
#include <functional>

#include "convert/VideoConverter.h"

namespace convert {

struct SampleResult {
    int64_t size = -1;  // bytes of the converted sample; -1 when the conversion failed
    bool stopped = false;
};
using ConvertSampleFn = std::function<SampleResult(const VideoEncodeSettings&)>;

struct EstimateResult {
    int64_t estimate = 0;  // bytes; 0 when it failed or was stopped
    bool stopped = false;
};

// `a`/`s`: start and length (seconds) of the part to estimate. s <= 5 converts that part whole (no scaling;
// s = 0 is a failure); longer parts are sampled for 4 s from a + min(s / (k + 1), 240), k = s / 300 in
// 1..4, and scaled: (size / 4) x s x 1.03, truncated.
EstimateResult EstimateConvertedSize(VideoEncodeSettings r, int64_t a, int64_t s, const ConvertSampleFn& convert);

// The sample through the converter into the record's destination: its size, then the file is deleted.
SampleResult ConvertSample(VideoConverter& converter, const VideoEncodeSettings& r, const platform::Event* stop,
                           const VideoPlacement& placement);

}  // namespace convert
