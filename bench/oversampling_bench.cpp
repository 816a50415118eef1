// The cost of oversampling: one second of a 7 kHz sine at 44.1 kHz, 4 V, through `fold` in the
// shaping chain at N times the rate, beside the same second at the file's own rate in the same
// iteration: nanoseconds per sample of the file and the multiple of N = 1, from the fastest
// batch of each.
#include "host/chain/shaping_chain.h"
#include "host/chain/soxr_oversampler.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

namespace kerrow::chain {
namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kBlock = 512;
constexpr const char* kFold = "(-5.0,1.0)(-4.0,0.0)(-3.0,-1.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,0.0)"
                              "(1.0,1.0)(2.0,2.0)(3.0,1.0)(4.0,0.0)(5.0,-1.0)";

void makeOversampler(const OversamplerSettings& settings, ChainStage& inner,
                     std::unique_ptr<ChainStage>& made) {
    made = makeSoxrOversampler(settings, inner);
}

std::vector<float> sine() {
    std::vector<float> samples(kRate);
    for (size_t n = 0; n < samples.size(); ++n) {
        samples[n] = static_cast<float>(
            0.4 * std::sin(2.0 * std::numbers::pi * 7000.0 * static_cast<double>(n) / kRate));
    }
    return samples;
}

// A second through a running chain, in blocks as `shape` gives them; answers the seconds taken.
double timeSecond(ShapingChain& chain, const std::vector<float>& input) {
    std::vector<float> chunk(kBlock);
    float* const planes[] = {chunk.data()};
    const auto start = std::chrono::steady_clock::now();
    for (size_t done = 0; done < input.size(); done += kBlock) {
        const size_t count = std::min<size_t>(kBlock, input.size() - done);
        std::copy_n(input.begin() + static_cast<ptrdiff_t>(done), count, chunk.begin());
        benchmark::DoNotOptimize(chain.process(planes, count, chunk.size()));
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void oversampledSecond(benchmark::State& state) {
    const auto factor = static_cast<int32_t>(state.range(0));
    const ShapingChain::Settings plain{{KERROW_LIBRARY_PATH, 1, kRate, kBlock, kFold}};
    ShapingChain::Settings oversampled = plain;
    oversampled.oversample = factor;
    ShapingChain reference(plain, &makeOversampler);
    ShapingChain chain(oversampled, &makeOversampler);
    reference.start();
    chain.start();
    const std::vector<float> input = sine();
    double fastestPlain = 1e9;
    double fastest = 1e9;
    for (auto _ : state) {
        fastestPlain = std::min(fastestPlain, timeSecond(reference, input));
        const double these = timeSecond(chain, input);
        fastest = std::min(fastest, these);
        state.SetIterationTime(these);
    }
    state.counters["ns/sample"] = fastest * 1e9 / kRate;
    state.counters["x N=1"] = fastest / fastestPlain;
}

BENCHMARK(oversampledSecond)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

} // namespace
} // namespace kerrow::chain

BENCHMARK_MAIN();
