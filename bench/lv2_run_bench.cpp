// kerrow.lv2's run at its neutral settings, every port on one array by port index as lv2bench
// and most hosts connect them (the meters and in_level connected), beside the module alone as
// the plug-in's slot drives it: what the chain around the module costs once it has nothing to
// do. bench/lv2_peers.sh prints the ratio.

#include "host/core/module_library.h"
#include "host/core/shared_tables.h"
#include "host/lv2/chain_ports.h"
#include "host/lv2/curve_ports.h"
#include "host/lv2/shaper_slot.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <lv2/core/lv2.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace kerrow;

constexpr double kRate = 48000.0;

std::vector<float> sine(std::size_t frames) {
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        out[i] = static_cast<float>(
            0.4 * std::sin(2.0 * std::numbers::pi * 997.0 * static_cast<double>(i) / kRate));
    }
    return out;
}

// items_per_second: frames.
void perFrame(benchmark::State& state, int64_t block) {
    state.SetItemsProcessed(state.iterations() * block);
}

// The plug-in through its descriptor, as a host loads it.
class Plugin {
public:
    Plugin() {
        library_ = dlopen(KERROW_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);
        if (library_ == nullptr) {
            return;
        }
        const auto entry =
            reinterpret_cast<LV2_Descriptor_Function>(dlsym(library_, "lv2_descriptor"));
        descriptor_ = entry != nullptr ? entry(0) : nullptr;
        if (descriptor_ != nullptr) {
            const LV2_Feature* const none[] = {nullptr};
            instance_ = descriptor_->instantiate(descriptor_, kRate, KERROW_LV2_BUNDLE, none);
        }
    }
    ~Plugin() {
        if (instance_ != nullptr) {
            descriptor_->deactivate(instance_);
            descriptor_->cleanup(instance_);
        }
        if (library_ != nullptr) {
            dlclose(library_);
        }
    }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    bool ready() const { return instance_ != nullptr; }
    // Every control port at its default on one array, the audio on these buffers.
    void connectAll(const float* in, float* out) {
        controls_.assign(lv2::latencyPortIndex(1) + 1, 0.0f);
        for (const lv2::CurvePort& port : lv2::curvePorts()) {
            controls_[port.index] = port.fallback;
        }
        for (const lv2::ChainPort& port : lv2::chainPorts()) {
            controls_[port.index()] = port.fallback;
        }
        controls_[lv2::antialiasPortIndex(1)] = lv2::antialiasPort().fallback;
        controls_[lv2::oversamplePortIndex(1)] = lv2::oversamplePort().fallback;
        for (uint32_t port = 0; port < controls_.size(); ++port) {
            descriptor_->connect_port(instance_, port, &controls_[port]);
        }
        descriptor_->connect_port(instance_, lv2::kAudioInPort, const_cast<float*>(in));
        descriptor_->connect_port(instance_, lv2::kAudioOutPort, out);
        descriptor_->activate(instance_);
    }
    void run(uint32_t count) { descriptor_->run(instance_, count); }

private:
    void* library_ = nullptr;
    const LV2_Descriptor* descriptor_ = nullptr;
    LV2_Handle instance_ = nullptr;
    std::vector<float> controls_;
};

void BM_neutralChain(benchmark::State& state) {
    const auto block = static_cast<uint32_t>(state.range(0));
    const std::vector<float> in = sine(block);
    std::vector<float> out(block);
    Plugin plugin;
    if (!plugin.ready()) {
        state.SkipWithError("cannot load " KERROW_LV2_BINARY);
        return;
    }
    plugin.connectAll(in.data(), out.data());
    for (auto _ : state) {
        plugin.run(block);
        benchmark::ClobberMemory();
    }
    perFrame(state, block);
}
BENCHMARK(BM_neutralChain)->Arg(1)->Arg(64)->Arg(512)->Arg(4096);

// One frame a call with the signal moving, as a host that calls sample by sample plays a
// sine: the meters' readings change on every call. BM_neutralChain/1 plays one sample of
// silence over and over.
void BM_sampleBySample(benchmark::State& state) {
    const std::vector<float> signal = sine(4096);
    float in = 0.0f;
    float out = 0.0f;
    Plugin plugin;
    if (!plugin.ready()) {
        state.SkipWithError("cannot load " KERROW_LV2_BINARY);
        return;
    }
    plugin.connectAll(&in, &out);
    std::size_t next = 0;
    for (auto _ : state) {
        in = signal[next];
        next = (next + 1) % signal.size();
        plugin.run(1);
        benchmark::ClobberMemory();
    }
    perFrame(state, 1);
}
BENCHMARK(BM_sampleBySample);

// The module the plug-in runs, as its slot drives it, with nothing around it.
void BM_moduleAlone(benchmark::State& state) {
    const auto block = static_cast<uint32_t>(state.range(0));
    const std::vector<float> in = sine(block);
    std::vector<float> out(block);
    std::string error;
    const auto library = host::ModuleLibrary::load(KERROW_LV2_BUNDLE "kerrow.so", error);
    if (library == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    host::SharedTables tables;
    lv2::ShaperSlot slot(*library, tables, 0, static_cast<float>(kRate),
                         static_cast<int32_t>(block));
    slot.setCurve(lv2::curveText(lv2::defaultVolts()));
    slot.setStreaming(true);
    for (auto _ : state) {
        slot.process(in.data(), out.data(), block);
        benchmark::ClobberMemory();
    }
    perFrame(state, block);
}
BENCHMARK(BM_moduleAlone)->Arg(1)->Arg(64)->Arg(512)->Arg(4096);

} // namespace

BENCHMARK_MAIN();
