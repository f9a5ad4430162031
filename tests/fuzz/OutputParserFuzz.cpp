// libFuzzer target for the converter's output readers. Input: a split byte, then ffmpeg's output. The text is
// fed to a conversion's progress reader in reads cut at varying lengths (a marker may span two reads) and, whole,
// to the probe reader. The percentage must stay a number, the times never negative.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "convert/OutputParser.h"

using namespace convert;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t step = 1 + data[0] % 64;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    std::atomic<float> shown{0.0f};
    for (const bool knownLength : {false, true}) {
        ProgressParams params;
        params.progress = &shown;
        if (knownLength) {
            params.llConvertLength = 100;
            params.llPartLength = 3000;
            params.bDvdProgress = true;
            params.llTimeDivisor = 2;
        }
        ProgressState state(params);
        for (std::size_t at = 0; at < text.size(); at += step)
            state.Feed(text.substr(at, step));
        state.Finish();
        if (std::isnan(state.m_fProgress) || std::isnan(shown.load()) || state.m_llMediaDuration < 0 ||
            state.m_llConvertedTime < 0 || state.m_iDurationFraction < 0 || state.m_iDurationFraction > 99)
            std::abort();
    }

    VideoInfo info;
    ParseMediaInfo(text, info);
    if (!info.m_bValid || !info.m_bDone || info.m_llDuration < 0 || info.m_iWidth < 0 || info.m_iHeight < 0 ||
        std::isnan(info.m_fFps))
        std::abort();
    int64_t seconds = 0;
    int hundredths = 0;
    if (ParseClock(text, seconds, hundredths) && (seconds < 0 || hundredths < 0 || hundredths > 99))
        std::abort();
    if (ParseTimeValue(text, seconds) && seconds < 0)
        std::abort();
    return 0;
}
