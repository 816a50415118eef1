#include "host/chain/shaping_chain.h"

#include "host/program/program_error.h"

#include <algorithm>

namespace kerrow::chain {

ModuleRack::Settings oversampled(ModuleRack::Settings rack, int32_t factor) {
    rack.sampleRate *= factor;
    rack.blockSize *= factor;
    return rack;
}

ShapingChain::ShapingChain(const Settings& settings, MakeOversamplerEntry* makeOversampler)
    : settings_(settings), rack_(oversampled(settings.rack, settings.oversample)) {
    if (settings.antialias) {
        const float* table = rack_.table();
        if (table == nullptr) {
            throw program::ProgramError(
                "cannot anti-alias: the library's module shares no transfer table");
        }
        antialiased_.assign(static_cast<size_t>(settings.rack.channels),
                            chain::AntiderivativeCurve(settings.oversample > 1));
        for (chain::AntiderivativeCurve& stage : antialiased_) {
            stage.setTable(table);
        }
        lastIn_.assign(antialiased_.size(), 0.0f);
    }
    if (settings.oversample > 1) {
        OversamplerSettings oversampling{settings.oversample, settings.rack.channels,
                                         settings.rack.blockSize};
        PlaneProcessor inner = [this](std::span<float* const> planes, int32_t count) {
            rack_.process(planes, count);
        };
        if (settings.antialias) {
            oversampling.innerLatency = antialiased_.front().latency();
            inner = [this](std::span<float* const> planes, int32_t count) {
                shapeAntialiased(planes, static_cast<size_t>(count));
            };
        }
        makeOversampler(oversampling, std::move(inner), oversampler_);
    }
    if (settings.dcBlock) {
        dcBlocker_.emplace(settings.rack.channels, settings.rack.sampleRate);
    }
    if (settings.mixPercent != 100.0) {
        dry_.resize(static_cast<size_t>(settings.rack.channels));
    }
}

size_t ShapingChain::process(std::span<float* const> planes, size_t frames, size_t capacity) {
    for (size_t c = 0; c < dry_.size(); ++c) {
        dry_[c].insert(dry_[c].end(), planes[c], planes[c] + frames);
    }
    for (float* plane : planes) {
        std::transform(plane, plane + frames, plane,
                       [gain = settings_.inGain](float s) { return s * gain; });
    }
    size_t made = frames;
    if (oversampler_) {
        const std::vector<const float*> in(planes.begin(), planes.end());
        made = oversampler_->process(in, frames, planes, capacity);
    } else if (!antialiased_.empty()) {
        made = antialiasAtFileRate(planes, frames);
    } else {
        rack_.process(planes, static_cast<int32_t>(frames));
    }
    afterModules(planes, made);
    return made;
}

void ShapingChain::shapeAntialiased(std::span<float* const> planes, size_t count) {
    for (size_t c = 0; c < antialiased_.size(); ++c) {
        antialiased_[c].process({planes[c], count}, {planes[c], count});
    }
}

// The stage's output is late by its latency: the first samples out are dropped, and the end
// owes as many, made from the last input held.
size_t ShapingChain::antialiasAtFileRate(std::span<float* const> planes, size_t frames) {
    if (frames == 0) {
        return 0;
    }
    for (size_t c = 0; c < planes.size(); ++c) {
        lastIn_[c] = planes[c][frames - 1];
    }
    shapeAntialiased(planes, frames);
    const auto latency = static_cast<size_t>(antialiased_.front().latency());
    const size_t drop = std::min(latency - owed_, frames);
    if (drop > 0) {
        for (float* plane : planes) {
            std::copy(plane + drop, plane + frames, plane);
        }
        owed_ += drop;
    }
    return frames - drop;
}

size_t ShapingChain::drain(std::span<float* const> planes, size_t capacity) {
    if (!oversampler_ && owed_ > 0) {
        const size_t count = std::min(owed_, capacity);
        for (size_t c = 0; c < planes.size(); ++c) {
            std::fill_n(planes[c], count, lastIn_[c]);
        }
        shapeAntialiased(planes, count);
        owed_ -= count;
        afterModules(planes, count);
        return count;
    }
    if (!oversampler_) {
        return 0;
    }
    const size_t made = oversampler_->drain(planes, capacity);
    afterModules(planes, made);
    return made;
}

void ShapingChain::afterModules(std::span<float* const> planes, size_t count) {
    if (dcBlocker_) {
        dcBlocker_->process(planes, count);
    }
    const double wet = settings_.mixPercent / 100.0;
    for (size_t c = 0; c < dry_.size(); ++c) {
        for (size_t i = 0; i < count; ++i) {
            planes[c][i] = static_cast<float>(wet * planes[c][i] + (1.0 - wet) * dry_[c][i]);
        }
        dry_[c].erase(dry_[c].begin(), dry_[c].begin() + static_cast<ptrdiff_t>(count));
    }
    for (float* plane : planes) {
        std::transform(plane, plane + count, plane,
                       [gain = settings_.outGain](float s) { return s * gain; });
    }
}

} // namespace kerrow::chain
