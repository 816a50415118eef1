#include "host/chain/shaping_chain.h"

#include "host/chain/antiderivative_curve.h"
#include "host/chain/dc_blocker.h"
#include "host/program/program_error.h"

#include <algorithm>
#include <climits>
#include <string>

namespace kerrow::chain {

namespace {

// In double: undoing a gain that brought a peak near the float's largest into the span
// overflows a float. The product of two floats is exact in a double, so a float's gain gives
// the float's product.
class Gain final : public ChainStage {
public:
    explicit Gain(double gain) : gain_(gain) {}
    size_t process(std::span<float* const> planes, size_t frames, size_t) override {
        for (float* plane : planes) {
            std::transform(plane, plane + frames, plane,
                           [gain = gain_](float s) { return static_cast<float>(s * gain); });
        }
        return frames;
    }

private:
    double gain_;
};

class Modules final : public ChainStage {
public:
    explicit Modules(ModuleRack& rack) : rack_(rack) {}
    size_t process(std::span<float* const> planes, size_t frames, size_t) override {
        rack_.process(planes, static_cast<int32_t>(frames));
        return frames;
    }

private:
    ModuleRack& rack_;
};

// The shaped samples from antiderivatives of the modules' table, one curve per channel, late
// by the curve's latency. At the file's rate the lateness is taken back here: the first samples
// out are dropped and the end owes as many, made from the last input held. Oversampled, the
// oversampler takes it back at the high rate (OversamplerSettings::innerLatency).
class Antialiased final : public ChainStage {
public:
    Antialiased(const float* table, size_t channels, bool oversampled, bool takesLatencyBack)
        : curves_(channels, AntiderivativeCurve(oversampled)), lastIn_(channels, 0.0f),
          takesLatencyBack_(takesLatencyBack) {
        for (AntiderivativeCurve& curve : curves_) {
            curve.setTable(table);
        }
    }
    int32_t latency() const { return curves_.front().latency(); }

    size_t process(std::span<float* const> planes, size_t frames, size_t) override {
        if (!takesLatencyBack_) {
            shape(planes, frames);
            return frames;
        }
        if (frames == 0) {
            return 0;
        }
        for (size_t c = 0; c < planes.size(); ++c) {
            lastIn_[c] = planes[c][frames - 1];
        }
        shape(planes, frames);
        const size_t drop = std::min(static_cast<size_t>(latency()) - owed_, frames);
        if (drop > 0) {
            for (float* plane : planes) {
                std::copy(plane + drop, plane + frames, plane);
            }
            owed_ += drop;
        }
        return frames - drop;
    }

    size_t drain(std::span<float* const> planes, size_t capacity) override {
        const size_t count = std::min(owed_, capacity);
        for (size_t c = 0; c < planes.size(); ++c) {
            std::fill_n(planes[c], count, lastIn_[c]);
        }
        shape(planes, count);
        owed_ -= count;
        return count;
    }

private:
    void shape(std::span<float* const> planes, size_t count) {
        for (size_t c = 0; c < curves_.size(); ++c) {
            curves_[c].process({planes[c], count}, {planes[c], count});
        }
    }

    std::vector<AntiderivativeCurve> curves_;
    std::vector<float> lastIn_; // held to give the samples owed at the end
    size_t owed_ = 0;           // the lateness taken back so far, to give at the end
    bool takesLatencyBack_;
};

class DcBlock final : public ChainStage {
public:
    DcBlock(int32_t channels, double sampleRate) : blocker_(channels, sampleRate) {}
    size_t process(std::span<float* const> planes, size_t frames, size_t) override {
        blocker_.process(planes, frames);
        return frames;
    }

private:
    DcBlocker blocker_;
};

// The input as it came, waiting for the shaped frames it lines up with: DryTap keeps it at the
// chain's start, DryBlend mixes it in near the end.
struct DryLine {
    explicit DryLine(int32_t channels) : planes(static_cast<size_t>(channels)) {}
    std::vector<std::vector<float>> planes;
    size_t taken = 0; // frames of every plane already blended
};

class DryTap final : public ChainStage {
public:
    explicit DryTap(int32_t channels) : line_(channels) {}
    DryLine& line() { return line_; }
    size_t process(std::span<float* const> planes, size_t frames, size_t) override {
        auto& dry = line_.planes;
        // Room at the back is made by moving what waits to the front, before any growing.
        if (line_.taken > 0 && dry.front().size() + frames > dry.front().capacity()) {
            for (auto& plane : dry) {
                plane.erase(plane.begin(), plane.begin() + static_cast<ptrdiff_t>(line_.taken));
            }
            line_.taken = 0;
        }
        for (size_t c = 0; c < dry.size(); ++c) {
            dry[c].insert(dry[c].end(), planes[c], planes[c] + frames);
        }
        return frames;
    }

private:
    DryLine line_;
};

class DryBlend final : public ChainStage {
public:
    DryBlend(DryLine& line, double mixPercent) : line_(line), wet_(mixPercent / 100.0) {}
    size_t process(std::span<float* const> planes, size_t frames, size_t) override {
        for (size_t c = 0; c < line_.planes.size(); ++c) {
            const float* dry = line_.planes[c].data() + line_.taken;
            for (size_t i = 0; i < frames; ++i) {
                planes[c][i] = static_cast<float>(wet_ * planes[c][i] + (1.0 - wet_) * dry[i]);
            }
        }
        line_.taken += frames;
        return frames;
    }

private:
    DryLine& line_;
    double wet_;
};

} // namespace

ModuleRack::Settings oversampled(ModuleRack::Settings rack, int32_t factor) {
    if (!oversamplable(rack.sampleRate, factor)) {
        throw program::ProgramError(
            "a rate of " + std::to_string(rack.sampleRate) + " Hz times " + std::to_string(factor) +
            " is beyond the largest a module takes (" + std::to_string(INT32_MAX) + " Hz)");
    }
    rack.sampleRate *= factor;
    rack.blockSize *= factor;
    return rack;
}

ShapingChain::ShapingChain(const Settings& settings, MakeOversamplerEntry* makeOversampler)
    : rack_(oversampled(settings.rack, settings.oversample)) {
    const int32_t channels = settings.rack.channels;
    auto add = [this](std::unique_ptr<ChainStage> stage) {
        stages_.push_back(stage.get());
        owned_.push_back(std::move(stage));
    };
    DryLine* dry = nullptr;
    if (settings.mixPercent != 100.0) {
        auto tap = std::make_unique<DryTap>(channels);
        dry = &tap->line();
        add(std::move(tap));
    }
    add(std::make_unique<Gain>(settings.inGain));
    int32_t innerLatency = 0;
    if (settings.antialias) {
        const float* table = rack_.table();
        if (table == nullptr) {
            throw program::ProgramError(
                "cannot anti-alias: the library's module shares no transfer table");
        }
        auto curves =
            std::make_unique<Antialiased>(table, static_cast<size_t>(channels),
                                          settings.oversample > 1, settings.oversample == 1);
        innerLatency = curves->latency();
        shaping_ = std::move(curves);
    } else {
        shaping_ = std::make_unique<Modules>(rack_);
    }
    if (settings.oversample > 1) {
        OversamplerSettings oversampling{settings.oversample, channels, settings.rack.blockSize,
                                         innerLatency};
        makeOversampler(oversampling, *shaping_, oversampled_);
        stages_.push_back(oversampled_.get());
    } else {
        stages_.push_back(shaping_.get());
    }
    if (settings.dcBlock) {
        add(std::make_unique<DcBlock>(channels, settings.rack.sampleRate));
    }
    if (dry != nullptr) {
        add(std::make_unique<DryBlend>(*dry, settings.mixPercent));
    }
    add(std::make_unique<Gain>(settings.outGain));
}

ShapingChain::~ShapingChain() = default;

size_t ShapingChain::process(std::span<float* const> planes, size_t frames, size_t capacity) {
    return through(0, planes, frames, capacity);
}

size_t ShapingChain::drain(std::span<float* const> planes, size_t capacity) {
    // What a stage still holds goes through the stages after it; those before it are empty.
    for (size_t i = 0; i < stages_.size(); ++i) {
        if (const size_t made = stages_[i]->drain(planes, capacity); made > 0) {
            return through(i + 1, planes, made, capacity);
        }
    }
    return 0;
}

size_t ShapingChain::through(size_t first, std::span<float* const> planes, size_t frames,
                             size_t capacity) {
    for (size_t i = first; i < stages_.size(); ++i) {
        frames = stages_[i]->process(planes, frames, capacity);
    }
    return frames;
}

} // namespace kerrow::chain
