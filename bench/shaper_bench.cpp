// The processing routine in samples per nanosecond, beside memcpy of the same block in the
// same run, and parseCurve on texts of megabytes.
#include "host/core/audio_host.h"
#include "shaper/curve_text.h"
#include "shaper/module.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kerrow {
namespace {

constexpr const char* kBentCurve =
    "(-5.0,-4.0)(-4.0,-1.0)(-3.0,-3.5)(-2.0,0.5)(-1.0,2.0)(0.0,0.0)(1.0,-2.5)(2.0,3.0)(3.0,"
    "1.0)(4.0,4.5)(5.0,-5.0)";

// Per-iteration samples as a rate in samples per nanosecond.
benchmark::Counter samplesPerNs(int64_t samples) {
    return benchmark::Counter(static_cast<double>(samples) * 1e-9,
                              benchmark::Counter::kIsIterationInvariantRate);
}

std::vector<float> input(size_t count) {
    std::vector<float> samples(count);
    uint32_t seed = 1;
    for (float& s : samples) {
        seed = seed * 1664525u + 1013904223u;
        s = static_cast<float>(seed >> 8) / 16777216.0f * 1.2f - 0.6f; // past both ends too
    }
    return samples;
}

void processSignal(benchmark::State& state, bool inPlace) {
    const auto count = static_cast<int32_t>(state.range(0));
    host::AudioHost host;
    auto* module = new Module(&host::hostCallback, host.handle());
    host.attach(module->record());
    host.start(count);
    host.setPinText(Module::kShapePin, kBentCurve);
    host.setPinStream(Module::kSignalInPin, PinStatus::Streaming);
    if (inPlace) {
        host.shareBuffer(Module::kSignalOutPin, Module::kSignalInPin);
    }
    const std::vector<float> samples = input(static_cast<size_t>(count));
    std::vector<float>& in = host.buffer(Module::kSignalInPin, samples.size());
    std::copy(samples.begin(), samples.end(), in.begin());
    host.buffer(Module::kSignalOutPin, samples.size());
    host.process(0, count); // writes the variables once; the loop calls the routine alone
    // In place, each pass shapes the previous pass's output: still samples of every segment.
    const PlugRecord* record = host.record();
    for (auto _ : state) {
        record->processEntry(record->owner, 0, count);
        benchmark::ClobberMemory();
    }
    state.counters["samples/ns"] = samplesPerNs(count);
}

void BM_processSignal_outOfPlace(benchmark::State& state) {
    processSignal(state, false);
}
void BM_processSignal_inPlace(benchmark::State& state) {
    processSignal(state, true);
}

// Both ends page-aligned in one allocation. Two separate vectors can lie a few bytes apart
// modulo 4096, where the string copy that memcpy uses for these sizes runs many times slower
// than it does anywhere else: that would be no floor to compare against.
void BM_memcpy(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    constexpr size_t kPage = 4096;
    const size_t stride = (count * sizeof(float) + kPage - 1) / kPage * kPage;
    const std::unique_ptr<void, decltype(&std::free)> pages(std::aligned_alloc(kPage, 2 * stride),
                                                            &std::free);
    auto* in = static_cast<float*>(pages.get());
    auto* out = reinterpret_cast<float*>(static_cast<char*>(pages.get()) + stride);
    const std::vector<float> samples = input(count);
    std::copy(samples.begin(), samples.end(), in);
    for (auto _ : state) {
        std::memcpy(out, in, count * sizeof(float));
        benchmark::ClobberMemory();
    }
    state.counters["samples/ns"] = samplesPerNs(static_cast<int64_t>(count));
}

BENCHMARK(BM_memcpy)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(BM_processSignal_outOfPlace)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(BM_processSignal_inPlace)->Arg(64)->Arg(1024)->Arg(65536);

constexpr size_t kTextBytes = size_t{4} << 20;

std::string repeated(const std::string& unit) {
    std::string text;
    text.reserve(kTextBytes + unit.size());
    while (text.size() < kTextBytes) {
        text += unit;
    }
    return text;
}

void parseCurveOf(benchmark::State& state, const std::string& text) {
    Curve points{};
    for (auto _ : state) {
        parseCurve(points, text);
        benchmark::DoNotOptimize(points);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

// Many well-formed groups: reading stops after the eleventh.
void BM_parseCurve_manyGroups(benchmark::State& state) {
    parseCurveOf(state, repeated(defaultCurveText));
}
// No comma anywhere: every group's search runs to the end of the text.
void BM_parseCurve_noComma(benchmark::State& state) {
    parseCurveOf(state, repeated("(3)"));
}
// One number of megabytes.
void BM_parseCurve_longNumber(benchmark::State& state) {
    parseCurveOf(state, "(0." + std::string(kTextBytes, '0') + "1,1)");
}
// No ")" at all: nothing is read.
void BM_parseCurve_noClose(benchmark::State& state) {
    parseCurveOf(state, repeated("(1,"));
}

BENCHMARK(BM_parseCurve_manyGroups)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_parseCurve_noComma)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_parseCurve_longNumber)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_parseCurve_noClose)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kerrow

BENCHMARK_MAIN();
