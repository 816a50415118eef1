// The fast block routines beside the plain one-sample loop and a plain copy of the same block,
// in one run: samples per nanosecond, and each routine's speed as a multiple of the plain
// routine's on the same signal. Also the fixed cost of a call, the rounding switch, and the
// table build and curve reading that a change of "shape" costs. The library's own processing
// entry, loaded from the file the build made, beside the plain routine likewise.
#include "host/core/audio_host.h"
#include "host/core/module_library.h"
#include "shaper/curve_text.h"
#include "shaper/module.h"
#include "shaper/round_downward.h"
#include "shaper/shape_block.h"
#include "shaper/shape_plain.h"
#include "shaper/table_build.h"
#include "shaper/transfer_table.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace kerrow {
namespace {

constexpr const char* kBentCurve =
    "(-5.0,-4.0)(-4.0,-1.0)(-3.0,-3.5)(-2.0,0.5)(-1.0,2.0)(0.0,0.0)(1.0,-2.5)(2.0,3.0)(3.0,"
    "1.0)(4.0,4.5)(5.0,-5.0)";

enum class Signal { uniform, sine };

// Built in the host's rounding mode, as the module builds it on a change of "shape": only the
// processing routine rounds downward.
std::vector<float> bentTable() {
    std::vector<float> table(kTableEntries);
    Curve points{};
    parseCurve(points, kBentCurve);
    buildTableFromCurve(table.data(), points);
    return table;
}

// Uniform over +-0.6 (both clamped ends now and then), or a sine of that amplitude.
std::vector<float> input(Signal signal, int64_t count) {
    std::vector<float> samples(static_cast<size_t>(count));
    uint32_t seed = 1;
    for (size_t k = 0; k < samples.size(); ++k) {
        seed = seed * 1664525u + 1013904223u;
        samples[k] = signal == Signal::uniform
                         ? static_cast<float>(seed >> 8) / 16777216.0f * 1.2f - 0.6f
                         : 0.6f * static_cast<float>(std::sin(0.001 * static_cast<double>(k)));
    }
    return samples;
}

void copyLoop(const float*, const float* in, float* out, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        out[k] = in[k];
    }
}

// Blocks of one length, taken in turn from a long signal so that no branch predictor learns
// one block by heart; the output apart enough that no store aliases a later load.
struct Block {
    static constexpr int64_t kSignalSamples = int64_t{1} << 16;
    Block(Signal signal, int64_t samples)
        : table(bentTable()), in(input(signal, std::max(samples, kSignalSamples))),
          out(in.size() + 256), count(samples) {}
    void shapeWith(ShapeBlockRoutine routine) {
        routine(table.data(), in.data() + at, out.data() + 64 + at, static_cast<int32_t>(count));
        at = (at + count) % static_cast<int64_t>(in.size());
    }
    std::vector<float> table;
    std::vector<float> in;
    std::vector<float> out;
    int64_t count;
    int64_t at = 0;
};

// Runs a routine over the block a few times; the seconds it took.
double timeCalls(Block& block, ShapeBlockRoutine routine, int calls) {
    const auto start = std::chrono::steady_clock::now();
    for (int c = 0; c < calls; ++c) {
        block.shapeWith(routine);
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration times the plain routine and then this one on the same signal, for as many
// calls as make some 4096 samples. The counters take the fastest batch of each: on a shared
// machine other work only ever adds time, and comes in bursts that a mean or a median of
// long runs still feels. The iteration's time is this routine's alone.
void shapeBlocks(benchmark::State& state, ShapeBlockRoutine routine, Signal signal) {
    if (routine == nullptr) {
        state.SkipWithError("the processor has no such instructions");
        return;
    }
    const int64_t count = state.range(0);
    const int calls = static_cast<int>(std::max<int64_t>(1, 4096 / count));
    Block block(signal, count);
    const RoundDownward downward;
    double fastestPlain = 1e9;
    double fastest = 1e9;
    for (auto _ : state) {
        fastestPlain = std::min(fastestPlain, timeCalls(block, shapeBlockPlain, calls));
        const double these = timeCalls(block, routine, calls);
        fastest = std::min(fastest, these);
        state.SetIterationTime(these);
    }
    state.counters["ns/call"] = fastest * 1e9 / calls;
    state.counters["samples/ns"] = static_cast<double>(count * calls) * 1e-9 / fastest;
    state.counters["x plain"] = fastestPlain / fastest;
}

void registerShapeBenchmarks() {
    struct Named {
        const char* name;
        ShapeBlockRoutine routine;
    };
    const Named routines[] = {
        {"plain", shapeBlockPlain},        {"sse2", shapeBlockSse2},
        {"avx2", avx2ShapeBlockRoutine()}, {"avx512", selfRoundingShapeRoutine()},
        {"dispatched", shapeBlock},        {"copyLoop", copyLoop}};
    for (Signal signal : {Signal::uniform, Signal::sine}) {
        for (const Named& r : routines) {
            const std::string name = std::string("BM_shapeBlock/") + r.name +
                                     (signal == Signal::uniform ? "/uniform" : "/sine");
            benchmark::RegisterBenchmark(name.c_str(), shapeBlocks, r.routine, signal)
                ->UseManualTime()
                ->Arg(64)
                ->Arg(1024)
                ->Arg(65536);
        }
    }
}

// A module made by the library file as the host makes one, its pins lent the block's buffers:
// each call shapes the block's next stretch through the library's processing entry, in the
// host's rounding mode, so that the call makes its switch as it would in the host.
class LibraryBlock {
public:
    LibraryBlock(Signal signal, int64_t samples) : block_(signal, samples) {
        std::string error;
        library_ = host::ModuleLibrary::load(KERROW_LIBRARY_PATH, error);
        if (library_ == nullptr) {
            error_ = error;
            return;
        }
        host_.attach(static_cast<PlugRecord*>(
            library_->makeModule(0, ModuleKind::Audio, &host::hostCallback, host_.handle())));
        host_.start(static_cast<int32_t>(samples));
        host_.setPinText(Module::kShapePin, kBentCurve);
        host_.setPinStream(Module::kSignalInPin, PinStatus::Streaming);
        host_.lendBuffer(Module::kSignalInPin, block_.in.data());
        host_.lendBuffer(Module::kSignalOutPin, block_.out.data() + 64);
        host_.process(0, 0); // writes the variables; the calls then go to the entry alone
    }
    const std::string& error() const { return error_; }
    Block& block() { return block_; }

    // The seconds a few calls took.
    double timeCalls(int calls) {
        const PlugRecord* record = host_.record();
        const auto count = static_cast<int32_t>(block_.count);
        const auto start = std::chrono::steady_clock::now();
        for (int c = 0; c < calls; ++c) {
            record->processEntry(record->owner, static_cast<int32_t>(block_.at), count);
            block_.at = (block_.at + block_.count) % static_cast<int64_t>(block_.in.size());
            benchmark::ClobberMemory();
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

private:
    Block block_;
    std::unique_ptr<host::ModuleLibrary> library_;
    std::string error_;
    host::AudioHost host_; // closes the module before the library goes
};

double timePlainCalls(Block& block, int calls) {
    const RoundDownward downward;
    return timeCalls(block, shapeBlockPlain, calls);
}

// As shapeBlocks, with the library's processing entry in place of a routine.
void BM_processEntry(benchmark::State& state, Signal signal) {
    const int64_t count = state.range(0);
    const int calls = static_cast<int>(std::max<int64_t>(1, 4096 / count));
    LibraryBlock library(signal, count);
    if (!library.error().empty()) {
        state.SkipWithError(library.error().c_str());
        return;
    }
    double fastestPlain = 1e9;
    double fastest = 1e9;
    for (auto _ : state) {
        fastestPlain = std::min(fastestPlain, timePlainCalls(library.block(), calls));
        const double these = library.timeCalls(calls);
        fastest = std::min(fastest, these);
        state.SetIterationTime(these);
    }
    state.counters["ns/call"] = fastest * 1e9 / calls;
    state.counters["samples/ns"] = static_cast<double>(count * calls) * 1e-9 / fastest;
    state.counters["x plain"] = fastestPlain / fastest;
}
BENCHMARK_CAPTURE(BM_processEntry, uniform, Signal::uniform)
    ->UseManualTime()
    ->Arg(1)
    ->Arg(3)
    ->Arg(7)
    ->Arg(16)
    ->Arg(64)
    ->Arg(512)
    ->Arg(1024)
    ->Arg(65536);
BENCHMARK_CAPTURE(BM_processEntry, sine, Signal::sine)
    ->UseManualTime()
    ->Arg(64)
    ->Arg(1024)
    ->Arg(65536);

// The dispatched routine with its output right after its input in one buffer, as lv2bench
// lays out a plug-in's ports: an output ahead of its input by no more than the block. The
// time is a call's.
void BM_outputRightAfterInput(benchmark::State& state) {
    const auto count = static_cast<int32_t>(state.range(0));
    const std::vector<float> table = bentTable();
    std::vector<float> buffer = input(Signal::uniform, 2 * int64_t{count});
    const RoundDownward downward;
    for (auto _ : state) {
        shapeBlock(table.data(), buffer.data(), buffer.data() + count, count);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_outputRightAfterInput)->Arg(16)->Arg(64)->Arg(512);

// A call as the processing routine makes it: the switch there and back around the dispatch,
// writing the word its last call wrote.
void switchedShapeBlock(const float* table, const float* in, float* out, int32_t count) {
    static unsigned guess = RoundDownward::kUsualGuess;
    const RoundDownward downward(guess);
    shapeBlock(table, in, out, count);
}

// The same with the word to write made from the one read.
void unguessedShapeBlock(const float* table, const float* in, float* out, int32_t count) {
    const RoundDownward downward;
    shapeBlock(table, in, out, count);
}

// What a call costs beyond its samples (the switch there and back, the dispatch, the
// routine's set-up): calls of 64 and of 128 samples timed in turn, twice the first less the
// second, from the fastest batch of each as above; the same for the routine that needs no
// switch, where the processor has one. Beside it the switch alone amid that work:
// the same 64-sample calls made under a switch that is already in force; and the switch that
// waits for its reading, amid the same work.
void BM_fixedCostPerCall(benchmark::State& state) {
    Block block64(Signal::uniform, 64);
    Block block128(Signal::uniform, 128);
    constexpr int kCalls = 32;
    double fastest64 = 1e9;
    double fastest128 = 1e9;
    double fastestUnguessed64 = 1e9;
    double fastestUnswitched64 = 1e9;
    // The routine that needs no switch, where there is one, in the caller's mode.
    const ShapeBlockRoutine selfRounding = selfRoundingShapeRoutine();
    double fastestSelfRounding64 = 1e9;
    double fastestSelfRounding128 = 1e9;
    for (auto _ : state) {
        if (selfRounding != nullptr) {
            fastestSelfRounding64 =
                std::min(fastestSelfRounding64, timeCalls(block64, selfRounding, kCalls));
            fastestSelfRounding128 =
                std::min(fastestSelfRounding128, timeCalls(block128, selfRounding, kCalls));
        }
        fastest64 = std::min(fastest64, timeCalls(block64, switchedShapeBlock, kCalls));
        fastest128 = std::min(fastest128, timeCalls(block128, switchedShapeBlock, kCalls));
        fastestUnguessed64 =
            std::min(fastestUnguessed64, timeCalls(block64, unguessedShapeBlock, kCalls));
        const RoundDownward downward;
        fastestUnswitched64 = std::min(fastestUnswitched64, timeCalls(block64, shapeBlock, kCalls));
    }
    const double call64 = fastest64 * 1e9 / kCalls;
    const double fixed = 2.0 * call64 - fastest128 * 1e9 / kCalls;
    const double switchAmidWork = call64 - fastestUnswitched64 * 1e9 / kCalls;
    state.counters["64-sample call ns"] = call64;
    state.counters["fixed ns"] = fixed;
    state.counters["fixed share"] = fixed / call64;
    state.counters["switch ns"] = switchAmidWork;
    state.counters["switch share"] = switchAmidWork / call64;
    if (selfRounding != nullptr) {
        state.counters["no-switch 64-sample call ns"] = fastestSelfRounding64 * 1e9 / kCalls;
        state.counters["no-switch fixed ns"] =
            (2.0 * fastestSelfRounding64 - fastestSelfRounding128) * 1e9 / kCalls;
    }
    state.counters["unguessed switch ns"] =
        (fastestUnguessed64 - fastestUnswitched64) * 1e9 / kCalls;
}
BENCHMARK(BM_fixedCostPerCall);

// The same call with nothing to shape: the switch's whole latency, with no work to hide it.
void BM_emptyCall(benchmark::State& state) {
    const std::vector<float> table = bentTable();
    float sample = 0.0f;
    for (auto _ : state) {
        switchedShapeBlock(table.data(), &sample, &sample, 0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_emptyCall);

// The switch as the routine makes it, on the control register directly ...
void BM_roundingSwitch_controlRegister(benchmark::State& state) {
    unsigned guess = RoundDownward::kUsualGuess;
    for (auto _ : state) {
        const RoundDownward downward(guess);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_roundingSwitch_controlRegister);

// ... with the new word made from the old one, so that writing it waits for the reading ...
void BM_roundingSwitch_controlRegisterUnguessed(benchmark::State& state) {
    for (auto _ : state) {
        const RoundDownward downward;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_roundingSwitch_controlRegisterUnguessed);

// ... and as the C runtime would make it.
void BM_roundingSwitch_fesetround(benchmark::State& state) {
    for (auto _ : state) {
        const int saved = std::fegetround();
        std::fesetround(FE_DOWNWARD);
        benchmark::ClobberMemory();
        std::fesetround(saved);
    }
}
BENCHMARK(BM_roundingSwitch_fesetround);

void BM_buildTable(benchmark::State& state) {
    std::vector<float> table(kTableEntries);
    Curve points{};
    parseCurve(points, kBentCurve);
    for (auto _ : state) {
        buildTableFromCurve(table.data(), points);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_buildTable)->Unit(benchmark::kMicrosecond);

void BM_parseDefaultCurveText(benchmark::State& state) {
    Curve points{};
    for (auto _ : state) {
        parseCurve(points, defaultCurveText);
        benchmark::DoNotOptimize(points);
    }
}
BENCHMARK(BM_parseDefaultCurveText)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kerrow

int main(int argc, char** argv) {
    kerrow::registerShapeBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
