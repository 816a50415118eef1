#include "host/chain/shaping_chain.h"

#include <algorithm>

namespace kerrow::chain {

ModuleRack::Settings oversampled(ModuleRack::Settings rack, int32_t factor) {
    rack.sampleRate *= factor;
    rack.blockSize *= factor;
    return rack;
}

ShapingChain::ShapingChain(const Settings& settings, MakeOversamplerEntry* makeOversampler)
    : settings_(settings), rack_(oversampled(settings.rack, settings.oversample)) {
    if (settings.oversample > 1) {
        const OversamplerSettings oversampling{settings.oversample, settings.rack.channels,
                                               settings.rack.blockSize};
        makeOversampler(
            oversampling,
            [this](std::span<float* const> planes, int32_t count) { rack_.process(planes, count); },
            oversampler_);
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
    } else {
        rack_.process(planes, static_cast<int32_t>(frames));
    }
    afterModules(planes, made);
    return made;
}

size_t ShapingChain::drain(std::span<float* const> planes, size_t capacity) {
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
