// The antiderivative stage alone, evened out as when oversampled, over a sine through the
// table at the step sizes the oversampled rates give: slow (less than a position a sample),
// middling and fast (many positions a sample); and over a still input (silence, or a held
// level), where every sample is a turning point.
#include "host/chain/antiderivative_curve.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

std::array<float, kerrow::chain::kCurveEntries> foldTable() {
    std::array<float, kerrow::chain::kCurveEntries> table{};
    for (size_t k = 0; k < table.size(); ++k) {
        table[k] =
            static_cast<float>(std::sin(6.0 * std::numbers::pi * static_cast<double>(k) / 512.0));
    }
    return table;
}

void shapeSine(benchmark::State& state) {
    const auto table = foldTable();
    kerrow::chain::AntiderivativeCurve curve(true);
    curve.setTable(table.data());
    // Peak 0.4: 205 positions either side of the middle; the period sets the step.
    const double period = static_cast<double>(state.range(0));
    std::vector<float> in(1 << 16);
    for (size_t i = 0; i < in.size(); ++i) {
        in[i] = static_cast<float>(
            0.4 * std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / period));
    }
    std::vector<float> out(in.size());
    for (auto _ : state) {
        curve.process(in, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(shapeSine)->Arg(100000)->Arg(3000)->Arg(300)->Arg(40);

void shapeStill(benchmark::State& state) {
    const auto table = foldTable();
    kerrow::chain::AntiderivativeCurve curve(true);
    curve.setTable(table.data());
    const std::vector<float> in(1 << 16, 0.1f);
    std::vector<float> out(in.size());
    for (auto _ : state) {
        curve.process(in, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(shapeStill);

} // namespace

BENCHMARK_MAIN();
