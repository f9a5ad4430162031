// CalcChecksum over 64 MiB beside a plain read of the same buffer (the floor).
#include "core/Checksum.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// 64 << 20 is 67,108,864 bytes, a multiple of 8, so the 8-byte steps in Buffer and BM_PlainRead
// end exactly at the end of the buffer.
constexpr size_t kSize = size_t(64) << 20;

const std::vector<uint8_t>& Buffer()
{
    // Filled on the first call and shared afterwards; each benchmark calls Buffer before its loop,
    // so the filling is not timed. The fixed seed gives the same bytes on every run.
    static const std::vector<uint8_t> buf = [] {
        std::vector<uint8_t> b(kSize);
        std::mt19937_64 rng(7);
        for (size_t i = 0; i < kSize; i += 8) {
            uint64_t x = rng();
            std::memcpy(b.data() + i, &x, 8);
        }
        return b;
    }();
    return buf;
}

void BM_PlainRead(benchmark::State& state)
{
    const auto& b = Buffer();
    for (auto _ : state) {
        uint64_t acc = 0;
        for (size_t i = 0; i < kSize; i += 8) {
            uint64_t x;
            // memcpy reads eight bytes as one word without breaking the aliasing rules.
            std::memcpy(&x, b.data() + i, 8);
            acc += x;
        }
        // The sum has no other use, so without this the compiler could drop the whole read loop.
        benchmark::DoNotOptimize(acc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void BM_CalcChecksum(benchmark::State& state)
{
    const auto& b = Buffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(CalcChecksum(b.data(), b.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void BM_CalcChecksumBytewise(benchmark::State& state)
{
    const auto& b = Buffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(CalcChecksumBytewise(b.data(), b.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalcChecksum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalcChecksumBytewise)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
