// The LV2 plug-in: a host of our own for the library's audio side, seen by any LV2 host as a
// mono shaper with the curve on control ports. Only lv2_descriptor leaves this file.
//
// A change of the curve ports makes curve text for "shape", as our host writes it, and the
// module rebuilds its table: bounded work, but work that belongs off the audio thread where
// the host offers a worker. Then two objects take turns: the worker rebuilds the one that is
// not playing, and run switches to it when the work is done. Without a worker (a command-line
// host) run rebuilds the playing object itself, into room kept for the text. Either way the
// sound goes from the old curve to the new one through a crossfade from a copy of the table
// heard before the change, kept just before the switch or the rebuild.

#include "frame/real_time.h"
#include "host/lv2/bundled_library.h"
#include "host/lv2/chain_ports.h"
#include "host/lv2/control_watch.h"
#include "host/lv2/curve_ports.h"
#include "host/lv2/plugin_chain.h"
#include "host/lv2/shaper_slot.h"
#include "host/lv2/shaping_paths.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/core/lv2_util.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace kerrow::lv2 {

namespace {

constexpr int32_t kDefaultBlockSize = 1024;

// A curve change's crossfade: 1 ms, as play's.
int32_t crossfadeLength(double sampleRate) {
    return static_cast<int32_t>(std::clamp(std::round(sampleRate / 1000.0), 1.0, 1e6));
}

struct Features {
    LV2_URID_Map* map = nullptr;
    LV2_Worker_Schedule* worker = nullptr;
    const LV2_Options_Option* options = nullptr;
};

// Every feature is optional (the turtle says so): the plug-in does without each.
Features findFeatures(const LV2_Feature* const* features) {
    void* map = nullptr;
    void* worker = nullptr;
    void* options = nullptr;
    lv2_features_query(features, LV2_URID__map, &map, false, LV2_WORKER__schedule, &worker, false,
                       LV2_OPTIONS__options, &options, false, nullptr);
    return {static_cast<LV2_URID_Map*>(map), static_cast<LV2_Worker_Schedule*>(worker),
            static_cast<const LV2_Options_Option*>(options)};
}

// The host's nominal or largest block, when it says.
int32_t blockSizeFrom(const Features& features) {
    if (features.map == nullptr || features.options == nullptr) {
        return kDefaultBlockSize;
    }
    const LV2_URID intType = features.map->map(features.map->handle, LV2_ATOM__Int);
    const LV2_URID nominal =
        features.map->map(features.map->handle, LV2_BUF_SIZE__nominalBlockLength);
    const LV2_URID largest = features.map->map(features.map->handle, LV2_BUF_SIZE__maxBlockLength);
    std::optional<int32_t> size;
    for (auto o = features.options; o->key != 0; ++o) {
        if (o->type == intType && o->size == sizeof(int32_t) &&
            (o->key == nominal || (o->key == largest && !size))) {
            const int32_t value = *static_cast<const int32_t*>(o->value);
            if (value > 0) {
                size = value;
            }
        }
    }
    return size.value_or(kDefaultBlockSize);
}

// The curve's values in a form another thread can read while run writes them.
class PublishedCurve {
public:
    void write(const CurveVolts& volts) {
        sequence_.fetch_add(1, std::memory_order_acq_rel);
        for (std::size_t i = 0; i < volts.size(); ++i) {
            values_[i].store(volts[i], std::memory_order_relaxed);
        }
        sequence_.fetch_add(1, std::memory_order_release);
    }
    CurveVolts read() const {
        CurveVolts volts{};
        for (;;) {
            const uint32_t before = sequence_.load(std::memory_order_acquire);
            for (std::size_t i = 0; i < volts.size(); ++i) {
                volts[i] = values_[i].load(std::memory_order_relaxed);
            }
            std::atomic_thread_fence(std::memory_order_acquire);
            if (before % 2 == 0 && sequence_.load(std::memory_order_relaxed) == before) {
                return volts;
            }
        }
    }

private:
    std::atomic<uint32_t> sequence_{0};
    std::array<std::atomic<float>, kCurvePortCount> values_{};
};

// What the worker is asked to do: put this curve on that object. Each request has a ticket of
// its own, and only the answer to the last one sent is taken: an activate or a restore in
// between makes every answer still out stale.
struct CurveWork {
    uint32_t slot;
    uint32_t ticket;
    CurveVolts volts;
};
struct CurveWorkDone {
    uint32_t slot;
    uint32_t ticket;
};

class Bridge {
public:
    Bridge(const char* bundlePath, double sampleRate, const Features& features, uint32_t channels)
        : features_(features), library_(loadBundledLibrary(bundlePath)), channels_(channels),
          controls_(unconnectedControls()), chain_(channels, sampleRate),
          paths_(channels, sampleRate, crossfadeLength(sampleRate)) {
        const int32_t blockSize = blockSizeFrom(features);
        const std::size_t slots = features.worker != nullptr ? 2 : 1;
        // The channels of one slot share its table.
        for (std::size_t i = 0; i < slots; ++i) {
            for (uint32_t c = 0; c < channels_; ++c) {
                slots_[i][c] =
                    std::make_unique<ShaperSlot>(*library_, tables_, static_cast<int32_t>(i),
                                                 static_cast<float>(sampleRate), blockSize);
            }
        }
        text_.reserve(kMaxCurveTextLength);
        applyEverywhere(defaultVolts());
        takeTable();
    }

    KERROW_REAL_TIME void connect(uint32_t port, void* data) {
        if (port == antialiasPortIndex(channels_)) {
            controls_.connect(kAntialiasControl, static_cast<const float*>(data),
                              antialiasPort().fallback);
        } else if (port == oversamplePortIndex(channels_)) {
            controls_.connect(kOversampleControl, static_cast<const float*>(data),
                              oversamplePort().fallback);
        } else if (port == latencyPortIndex(channels_)) {
            latencyControl_ = data != nullptr ? static_cast<float*>(data) : &latencySink_;
        } else if (port == kAudioInPort || (channels_ > 1 && port == kAudioInRightPort)) {
            in_[port == kAudioInPort ? 0 : 1] = static_cast<const float*>(data);
            connected_ = allConnected();
            straight_ = straight_ && connected_;
        } else if (port == kAudioOutPort || (channels_ > 1 && port == kAudioOutRightPort)) {
            out_[port == kAudioOutPort ? 0 : 1] = static_cast<float*>(data);
            connected_ = allConnected();
            straight_ = straight_ && connected_;
        } else if (port >= kFirstCurvePort && port < kPortCount) {
            // Unconnected, a port reads as the value last seen: never a change.
            const std::size_t i = port - kFirstCurvePort;
            controls_.connect(i, static_cast<const float*>(data), controls_.seen(i));
        } else if (port >= kFirstChainPort && port < kFirstChainPort + kChainPortCount) {
            const std::size_t i = port - kFirstChainPort;
            chainControls_[i] = static_cast<float*>(data);
            if (i < kChainInputCount) {
                // Unconnected, the port's default.
                controls_.connect(kFirstChainControl + i, static_cast<const float*>(data),
                                  chainPorts()[i].fallback);
            }
        }
    }

    // [instantiation] The ports as the host set them before it runs us, and the input a stream.
    void activate() {
        readPorts();
        applyEverywhere(volts_);
        // Nothing was heard since deactivate: no crossfade from it, silence before.
        antialias_ = readAntialias();
        controls_.take(kOversampleControl);
        paths_.activate(oversamplingFactor(controls_.seen(kOversampleControl)), antialias_);
        takeTable();
        chain_.clearHistory();
        readChainPorts();
        chain_.set(chainSettings_, true);
        started_ = false;
        heard_ = false;
        straight_ = false;
        forEachSlot([](ShaperSlot& slot) { slot.setStreaming(true); });
    }

    void deactivate() {
        straight_ = false;
        forEachSlot([](ShaperSlot& slot) { slot.setStreaming(false); });
    }

    // With a worker or without. Once nothing moves, at neutral settings, the module alone: a
    // short call of its own, the rest out of its way.
    KERROW_REAL_TIME void run(uint32_t count) { runIf(straight_ && !controls_.moved(), count); }
#if defined(KERROW_WATCH_WIDE)
    KERROW_REAL_TIME void runWide(uint32_t count) {
        runIf(straight_ && !controls_.movedWide(), count);
    }
#endif

    [[gnu::always_inline]] KERROW_REAL_TIME void runIf(bool straight, uint32_t count) {
        if (straight) [[likely]] {
            if (count == 1 && channels_ == 1) {
                runShort<1>(1);
            } else {
                runStraight(count);
            }
            return;
        }
        runChanging(count);
    }

    [[gnu::noinline]] KERROW_REAL_TIME void runChanging(uint32_t count) {
        straight_ = false;
        if (readPorts()) {
            published_.write(volts_);
            pending_ = true;
        }
        if (pending_ && awaited_ == 0) {
            pending_ = false;
            if (features_.worker == nullptr) {
                writeCurveText(volts_, text_);
                keepHeardCurve();
                setCurve(active_, text_);
                takeTable();
            } else {
                // Awaited before the call: a host may do the work and answer inside it.
                const CurveWork work{1 - active_, nextTicket(), volts_};
                awaited_ = work.ticket;
                if (features_.worker->schedule_work(features_.worker->handle, sizeof work, &work) !=
                        LV2_WORKER_SUCCESS &&
                    awaited_ == work.ticket) {
                    awaited_ = 0;
                    pending_ = true; // tried again next run
                }
            }
        }
        // Nothing is heard before the first run, so what the ports hold then needs no glide
        // (hosts such as ffmpeg set them only after activate).
        if (readChainPorts() || !started_) {
            chain_.set(chainSettings_, !started_);
        }
        if (const bool antialias = readAntialias(); antialias != antialias_) {
            antialias_ = antialias;
            paths_.setAntialias(antialias, !started_);
        }
        if (controls_.take(kOversampleControl)) {
            paths_.setFactor(oversamplingFactor(controls_.seen(kOversampleControl)), !started_);
        }
        started_ = true;
        if (!connected_) {
            reportLatency();
            return;
        }
        showLevel(count);
        meter(ChainPortId::InPeak, in_, count);
        // The crossfades and the anti-aliasing read the module's input after the module wrote
        // its output: the chain keeps the two apart where the host may have lent one buffer
        // for both, and passes at most PluginChain::kPiece frames at a time.
        if (chain_.neutral() && paths_.plain()) {
            for (uint32_t c = 0; c < channels_; ++c) {
                slots_[active_][c]->process(in_[c], out_[c], count);
            }
        } else {
            SlotsOf slots{};
            for (uint32_t c = 0; c < channels_; ++c) {
                slots[c] = slots_[active_][c].get();
            }
            chain_.process(std::span<const float* const>(in_.data(), channels_),
                           std::span<float* const>(out_.data(), channels_), count,
                           [&](PluginChain::Piece& piece) { paths_.process(slots, piece); });
        }
        heard_ = heard_ || count > 0;
        meter(ChainPortId::OutPeak, out_, count);
        reportLatency();
        straight_ = heard_ && !pending_ && awaited_ == 0 && chain_.neutral() && paths_.plain();
    }

    // [worker] Rebuilds the object that is not playing.
    LV2_Worker_Status work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                           uint32_t size, const void* data) {
        if (size != sizeof(CurveWork)) {
            return LV2_WORKER_ERR_UNKNOWN;
        }
        CurveWork work{};
        std::memcpy(&work, data, sizeof work);
        if (work.slot >= slots_.size() || slots_[work.slot][0] == nullptr) {
            return LV2_WORKER_ERR_UNKNOWN;
        }
        setCurve(work.slot, curveText(work.volts));
        const CurveWorkDone done{work.slot, work.ticket};
        return respond(handle, sizeof done, &done);
    }

    // The rebuilt object plays from here on, if the answer is the one awaited.
    KERROW_REAL_TIME LV2_Worker_Status workDone(uint32_t size, const void* data) {
        if (size != sizeof(CurveWorkDone)) {
            return LV2_WORKER_ERR_UNKNOWN;
        }
        CurveWorkDone done{};
        std::memcpy(&done, data, sizeof done);
        if (awaited_ != 0 && done.ticket == awaited_) {
            awaited_ = 0;
            straight_ = false;
            keepHeardCurve();
            active_ = done.slot;
            takeTable();
        }
        return LV2_WORKER_SUCCESS;
    }

    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle) const {
        const StateUrids urids = stateUrids();
        if (urids.key == 0) {
            return LV2_STATE_ERR_NO_FEATURE;
        }
        const std::string text = curveText(published_.read());
        return store(handle, urids.key, text.c_str(), text.size() + 1, urids.type,
                     LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    }

    // [instantiation] The saved curve on every object at once. The text sets the ports: each
    // keeps its coordinate from the text until the port itself moves.
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) {
        const StateUrids urids = stateUrids();
        if (urids.key == 0) {
            return LV2_STATE_ERR_NO_FEATURE;
        }
        size_t size = 0;
        uint32_t type = 0;
        uint32_t flags = 0;
        const void* value = retrieve(handle, urids.key, &size, &type, &flags);
        if (value == nullptr || type != urids.type || size == 0) {
            return LV2_STATE_ERR_NO_PROPERTY;
        }
        const char* text = static_cast<const char*>(value);
        straight_ = false;
        readPorts();
        keepHeardCurve();
        applyEverywhere(curveVolts(std::string_view(text, strnlen(text, size))));
        takeTable();
        return LV2_STATE_SUCCESS;
    }

private:
    // The state's key and its value's type, mapped on the first save or restore rather than at
    // instantiate: a host that maps by searching the URIs it has mapped so far (lv2bench, on
    // every run) searches past each one a plug-in mapped before its own. 0: no map.
    struct StateUrids {
        LV2_URID key;
        LV2_URID type;
    };
    StateUrids stateUrids() const {
        if (features_.map == nullptr) {
            return {0, 0};
        }
        if (stateKey_.load(std::memory_order_acquire) == 0) {
            stateType_.store(features_.map->map(features_.map->handle, LV2_ATOM__String),
                             std::memory_order_relaxed);
            stateKey_.store(features_.map->map(features_.map->handle, kCurveStateUri),
                            std::memory_order_release);
        }
        return {stateKey_.load(std::memory_order_acquire),
                stateType_.load(std::memory_order_relaxed)};
    }

    // Nothing moves, the chain is neutral and every audio port connected: the module alone, in
    // to out, and the meters.
    [[gnu::noinline]] KERROW_REAL_TIME void runStraight(uint32_t count) {
        if (channels_ == 1) {
            runStraightWith<1>(count);
        } else {
            runStraightWith<2>(count);
        }
    }

    // The channel count known to the compiler: a call of one sample costs few instructions.
    // Where no output buffer lies over an input, both meters read after the module, in one
    // call; otherwise, and where a long block's input may have left the first-level cache by
    // then, the input's is read before the module.
    template <uint32_t Channels> KERROW_REAL_TIME void runStraightWith(uint32_t count) {
        if (count < 8) {
            // One frame a call, as from a host that calls sample by sample: all of it inline.
            if (count == 1) {
                runShort<Channels>(1);
            } else {
                runShort<Channels>(count);
            }
            return;
        }
        *latencyControl_ = latencyShown_; // a host may have lent the port another buffer since
        showLevel(count);
        float* inPort = chainControls_[static_cast<std::size_t>(ChainPortId::InPeak)];
        float* outPort = chainControls_[static_cast<std::size_t>(ChainPortId::OutPeak)];
        const std::span<const float* const> in(in_.data(), Channels);
        const std::array<const float*, Channels> out = outPlanes<Channels>();
        if (count <= kFusedFrames / Channels && inPort != nullptr && outPort != nullptr &&
            apart<Channels>(count)) {
            shapeStraight<Channels>(count);
            const PeakBits peaks = peaksInVectorsOf(in, out, count);
            *inPort = readings_[0].ofBits(peaks.first);
            *outPort = readings_[1].ofBits(peaks.second);
            return;
        }
        if (inPort != nullptr) {
            *inPort = readings_[0].of(peakInVectorsOf(in, count));
        }
        shapeStraight<Channels>(count);
        if (outPort != nullptr) {
            *outPort = readings_[1].of(peakInVectorsOf(out, count));
        }
    }

    // Under 8 frames: the input's level and meter before the module, which may write over it.
    template <uint32_t Channels>
    [[gnu::always_inline]] KERROW_REAL_TIME void runShort(uint32_t count) {
        *latencyControl_ = latencyShown_;
        showLevel(count);
        if (float* port = chainControls_[static_cast<std::size_t>(ChainPortId::InPeak)];
            port != nullptr) {
            *port = readings_[0].of(peakInSamplesOf({in_.data(), Channels}, count));
        }
        shapeStraight<Channels>(count);
        if (float* port = chainControls_[static_cast<std::size_t>(ChainPortId::OutPeak)];
            port != nullptr) {
            *port = readings_[1].of(peakInSamplesOf(outPlanes<Channels>(), count));
        }
    }

    static constexpr uint32_t kFusedFrames = 1024; // 8 KB of input and output

    template <uint32_t Channels> KERROW_REAL_TIME void shapeStraight(uint32_t count) {
        for (uint32_t c = 0; c < Channels; ++c) {
            slots_[active_][c]->process(in_[c], out_[c], count);
        }
    }

    // No output's first `count` samples lie over an input's.
    template <uint32_t Channels> bool apart(uint32_t count) const {
        for (uint32_t o = 0; o < Channels; ++o) {
            const auto outStart = reinterpret_cast<uintptr_t>(out_[o]);
            for (uint32_t i = 0; i < Channels; ++i) {
                const auto inStart = reinterpret_cast<uintptr_t>(in_[i]);
                const uintptr_t bytes = count * sizeof(float);
                if (outStart < inStart + bytes && inStart < outStart + bytes) {
                    return false;
                }
            }
        }
        return true;
    }

    template <uint32_t Channels> std::array<const float*, Channels> outPlanes() const {
        std::array<const float*, Channels> planes{};
        for (uint32_t c = 0; c < Channels; ++c) {
            planes[c] = out_[c];
        }
        return planes;
    }

    bool allConnected() const {
        for (uint32_t c = 0; c < channels_; ++c) {
            if (in_[c] == nullptr || out_[c] == nullptr) {
                return false;
            }
        }
        return true;
    }

    // The last input sample in volts, on the port if it has one: before the module runs, which
    // may write over it where the host lent one buffer for both.
    KERROW_REAL_TIME void showLevel(uint32_t count) {
        if (float* level = chainControls_[static_cast<std::size_t>(ChainPortId::InLevel)];
            level != nullptr && count > 0) {
            *level = levelOf(in_[0][count - 1]);
        }
    }

    // A sample in volts within +-10, NaN 0: without a branch where the processor has SSE.
    KERROW_REAL_TIME static float levelOf(float sample) {
#if defined(__SSE__)
        const __m128 volts = _mm_mul_ss(_mm_set_ss(sample), _mm_set_ss(10.0f));
        const __m128 kept = _mm_and_ps(volts, _mm_cmpord_ss(volts, volts));
        return _mm_cvtss_f32(_mm_min_ss(_mm_max_ss(kept, _mm_set_ss(-10.0f)), _mm_set_ss(10.0f)));
#else
        const float volts = sample * 10.0f;
        return volts > 10.0f ? 10.0f : volts < -10.0f ? -10.0f : volts == volts ? volts : 0.0f;
#endif
    }

    template <class F> void forEachSlot(F f) {
        for (auto& slot : slots_) {
            for (auto& channel : slot) {
                if (channel != nullptr) {
                    f(*channel);
                }
            }
        }
    }

    // What the playing object's table gives now, kept for the crossfade into the next curve.
    // Until a sample is heard, a change needs none (hosts such as ffmpeg set the ports only
    // after activate).
    KERROW_REAL_TIME void keepHeardCurve() {
        const float* table = slots_[active_][0]->table();
        if (table == nullptr || !heard_) {
            return;
        }
        paths_.keep(table);
    }

    // The anti-aliasing follows the playing object's table, rebuilt or switched to.
    KERROW_REAL_TIME void takeTable() {
        if (const float* table = slots_[active_][0]->table(); table != nullptr) {
            paths_.setTable(table);
        }
    }

    // The latency the host compensates: the path heard.
    KERROW_REAL_TIME void reportLatency() {
        latencyShown_ = static_cast<float>(paths_.latency());
        *latencyControl_ = latencyShown_;
    }

    bool readAntialias() {
        controls_.take(kAntialiasControl);
        return keepInRange(antialiasPort(), controls_.seen(kAntialiasControl)) != 0.0f &&
               slots_[active_][0]->table() != nullptr;
    }

    void setCurve(uint32_t slot, const std::string& text) {
        for (uint32_t c = 0; c < channels_; ++c) {
            slots_[slot][c]->setCurve(text);
        }
    }

    // The chain's settings from its ports when any moved; true then.
    bool readChainPorts() {
        bool moved = false;
        for (std::size_t i = 0; i < kChainInputCount; ++i) {
            moved = controls_.take(kFirstChainControl + i) || moved;
        }
        if (moved) {
            const auto at = [&](ChainPortId id) {
                return keepInRange(chainPort(id), controls_.seen(kFirstChainControl +
                                                                 static_cast<std::size_t>(id)));
            };
            chainSettings_ = {at(ChainPortId::InGain), at(ChainPortId::OutGain),
                              at(ChainPortId::Mix), at(ChainPortId::DcBlock) != 0.0f,
                              at(ChainPortId::Enabled) != 0.0f};
        }
        return moved;
    }

    // The largest sample of these buffers in dBFS, on the meter's port if it has one.
    void meter(ChainPortId id, const std::array<const float*, PluginChain::kMaxChannels>& planes,
               uint32_t count) {
        float* port = chainControls_[static_cast<std::size_t>(id)];
        if (port == nullptr) {
            return;
        }
        const float peak = peakOf(std::span<const float* const>(planes.data(), channels_), count);
        *port = readings_[id == ChainPortId::InPeak ? 0 : 1].of(peak);
    }
    void meter(ChainPortId id, const std::array<float*, PluginChain::kMaxChannels>& planes,
               uint32_t count) {
        meter(id, std::array<const float*, PluginChain::kMaxChannels>{planes[0], planes[1]}, count);
    }

    // Each port that moved since last read puts its coordinate on the curve; true if any did.
    bool readPorts() {
        bool moved = false;
        for (std::size_t i = 0; i < kCurvePortCount; ++i) {
            if (controls_.take(i)) {
                volts_[i] = keepInRange(curvePorts()[i], controls_.seen(i));
                moved = true;
            }
        }
        return moved;
    }

    // Every object gets the curve now; whatever answer is still out is stale.
    void applyEverywhere(const CurveVolts& volts) {
        volts_ = volts;
        published_.write(volts);
        const std::string text = curveText(volts);
        forEachSlot([&](ShaperSlot& slot) { slot.setCurve(text); });
        pending_ = false;
        awaited_ = 0;
    }

    uint32_t nextTicket() {
        ticket_ = ticket_ == std::numeric_limits<uint32_t>::max() ? 1 : ticket_ + 1;
        return ticket_;
    }

    Features features_;
    std::unique_ptr<host::ModuleLibrary> library_;
    host::SharedTables tables_;
    uint32_t channels_;
    std::array<std::array<std::unique_ptr<ShaperSlot>, PluginChain::kMaxChannels>, 2> slots_;
    uint32_t active_ = 0;
    bool pending_ = false; // a change not yet sent to the worker or built
    uint32_t awaited_ = 0; // the ticket whose answer is awaited; 0: none
    uint32_t ticket_ = 0;
    std::string text_; // the curve's text without a worker, its room kept

    std::array<const float*, PluginChain::kMaxChannels> in_{};
    std::array<float*, PluginChain::kMaxChannels> out_{};
    bool connected_ = false; // every audio port
    // The curve's ports, the chain's inputs, the anti-aliasing switch, the oversampling.
    static constexpr std::size_t kFirstChainControl = kCurvePortCount;
    static constexpr std::size_t kAntialiasControl = kFirstChainControl + kChainInputCount;
    static constexpr std::size_t kOversampleControl = kAntialiasControl + 1;
    static constexpr std::size_t kControlCount = kOversampleControl + 1;
    static std::array<float, kControlCount> unconnectedControls() {
        std::array<float, kControlCount> values{};
        values.fill(std::numeric_limits<float>::quiet_NaN()); // the curve's: never a change
        for (std::size_t i = 0; i < kChainInputCount; ++i) {
            values[kFirstChainControl + i] = chainPorts()[i].fallback;
        }
        values[kAntialiasControl] = antialiasPort().fallback;
        values[kOversampleControl] = oversamplePort().fallback;
        return values;
    }
    ControlWatch<kControlCount> controls_;
    CurveVolts volts_{}; // the curve the ports make
    PublishedCurve published_;
    std::array<float*, kChainPortCount> chainControls_{}; // the meters' are written
    std::array<MeterReading, 2> readings_;                // the input's, the output's
    PluginChain::Settings chainSettings_;
    PluginChain chain_;
    ShapingPaths paths_;
    bool antialias_ = false;
    float latencySink_ = 0.0f; // where the latency goes while its port is unconnected
    float* latencyControl_ = &latencySink_;
    float latencyShown_ = 0.0f; // the latency last written: nothing moves on the straight path
    bool started_ = false;      // a run since activate
    bool straight_ = false;     // the next run may take the module alone, if no port moved
    bool heard_ = false;        // a sample out since activate

    mutable std::atomic<LV2_URID> stateKey_{0};
    mutable std::atomic<LV2_URID> stateType_{0};
};

Bridge* bridge(LV2_Handle instance) {
    return static_cast<Bridge*>(instance);
}

// The highest rate served: at the highest factor it still fits a 32-bit rate, as the command
// line requires.
constexpr double kHighestRate =
    static_cast<double>(std::numeric_limits<int32_t>::max() / ShapingPaths::kFactors.back());

LV2_Handle instantiate(const LV2_Descriptor* descriptor, double sampleRate, const char* bundlePath,
                       const LV2_Feature* const* features) {
    // No rate, or none that the stages' lengths can be counted in: no instance, which the host
    // reports, in place of one whose glides and fades have no length.
    if (!(sampleRate > 0.0 && sampleRate <= kHighestRate)) {
        return nullptr;
    }
    try {
        const uint32_t channels = std::strcmp(descriptor->URI, kStereoPluginUri) == 0 ? 2 : 1;
        return new Bridge(bundlePath, sampleRate, findFeatures(features), channels);
    } catch (const std::exception&) {
        return nullptr;
    }
}

const LV2_Worker_Interface kWorker{
    [](LV2_Handle instance, LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
       uint32_t size,
       const void* data) { return bridge(instance)->work(respond, handle, size, data); },
    [](LV2_Handle instance, uint32_t size, const void* body) {
        return bridge(instance)->workDone(size, body);
    },
    nullptr};

const LV2_State_Interface kState{
    [](LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
       const LV2_Feature* const*) { return bridge(instance)->save(store, handle); },
    [](LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
       const LV2_Feature* const*) { return bridge(instance)->restore(retrieve, handle); }};

const void* extensionData(const char* uri) {
    if (std::strcmp(uri, LV2_WORKER__interface) == 0) {
        return &kWorker;
    }
    if (std::strcmp(uri, LV2_STATE__interface) == 0) {
        return &kState;
    }
    return nullptr;
}

KERROW_REAL_TIME void run(LV2_Handle instance, uint32_t count) {
    bridge(instance)->run(count);
}

constexpr LV2_Descriptor descriptorFor(const char* uri, decltype(LV2_Descriptor::run) runWith) {
    return {uri,
            instantiate,
            [](LV2_Handle instance, uint32_t port, void* data) {
                bridge(instance)->connect(port, data);
            },
            [](LV2_Handle instance) { bridge(instance)->activate(); },
            runWith,
            [](LV2_Handle instance) { bridge(instance)->deactivate(); },
            [](LV2_Handle instance) { delete bridge(instance); },
            extensionData};
}

const LV2_Descriptor kMono = descriptorFor(kPluginUri, run);
const LV2_Descriptor kStereo = descriptorFor(kStereoPluginUri, run);

#if defined(KERROW_WATCH_WIDE)
// The ports' compare takes half the vectors where the processor has AVX.
KERROW_REAL_TIME void runWide(LV2_Handle instance, uint32_t count) {
    bridge(instance)->runWide(count);
}

const LV2_Descriptor kMonoWide = descriptorFor(kPluginUri, runWide);
const LV2_Descriptor kStereoWide = descriptorFor(kStereoPluginUri, runWide);

const bool kHasAvx = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}();
#endif

const LV2_Descriptor* descriptorAt(uint32_t index) {
#if defined(KERROW_WATCH_WIDE)
    if (kHasAvx) {
        return index == 0 ? &kMonoWide : &kStereoWide;
    }
#endif
    return index == 0 ? &kMono : &kStereo;
}

} // namespace

} // namespace kerrow::lv2

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    switch (index) {
    case 0:
    case 1:
        return kerrow::lv2::descriptorAt(index);
    default:
        return nullptr;
    }
}
