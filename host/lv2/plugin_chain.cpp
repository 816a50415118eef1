#include "host/lv2/plugin_chain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kerrow::lv2 {

namespace {

// Long enough that a step in a setting is no click, short enough to follow a hand.
constexpr double kGlideSeconds = 0.01;

float gainOf(double decibels) {
    return static_cast<float>(std::pow(10.0, decibels / 20.0));
}

} // namespace

void Glide::to(double target, uint32_t samples) {
    if (target == target_ && (samples > 0 || settled())) {
        return;
    }
    target_ = target;
    if (samples == 0) {
        value_ = target;
        left_ = 0;
        return;
    }
    step_ = (target - value_) / samples;
    left_ = samples;
}

double Glide::next() {
    if (left_ > 0) {
        value_ = --left_ == 0 ? target_ : value_ + step_;
    }
    return value_;
}

PluginChain::PluginChain(uint32_t channels, double sampleRate)
    : channels_(std::clamp<uint32_t>(channels, 1, kMaxChannels)),
      glideFrames_(static_cast<uint32_t>(std::max(1.0, std::round(sampleRate * kGlideSeconds)))),
      dcBlocker_(static_cast<int32_t>(channels_), sampleRate) {
    for (uint32_t c = 0; c < channels_; ++c) {
        dry_[c].resize(kPiece);
        wetIn_[c].resize(kPiece);
        shaped_[c].resize(kPiece);
        filtered_[c].resize(kPiece);
    }
    for (auto* values : {&inGains_, &outGains_, &wets_, &dcs_, &bypasses_}) {
        values->resize(kPiece);
    }
}

void PluginChain::set(const Settings& settings, bool atOnce) {
    const uint32_t frames = atOnce ? 0 : glideFrames_;
    inGain_.to(gainOf(settings.inGainDb), frames);
    outGain_.to(gainOf(settings.outGainDb), frames);
    wet_.to(settings.mixPercent / 100.0, frames);
    dc_.to(settings.dcBlock ? 1.0 : 0.0, frames);
    bypass_.to(settings.enabled ? 1.0 : 0.0, frames);
    neutral_ = false; // until a piece finds every glide settled there
    if (atOnce) {
        neutral_ = inGain_.target() == 1.0 && outGain_.target() == 1.0 && wet_.target() == 1.0 &&
                   dc_.target() == 0.0 && bypass_.target() == 1.0;
    }
}

const double* PluginChain::glideValues(Glide& glide, std::vector<double>& values, uint32_t n) {
    if (glide.settled()) {
        return nullptr;
    }
    for (uint32_t i = 0; i < n; ++i) {
        values[i] = glide.next();
    }
    return values.data();
}

void PluginChain::prepare(std::span<const float* const> in, uint32_t at, uint32_t n,
                          std::array<const float*, kMaxChannels>& dry,
                          std::array<float*, kMaxChannels>& wet) {
    const double* gains = glideValues(inGain_, inGains_, n);
    const auto gain = static_cast<float>(inGain_.target());
    for (uint32_t c = 0; c < channels_; ++c) {
        std::memcpy(dry_[c].data(), in[c] + at, n * sizeof(float));
        dry[c] = dry_[c].data();
        float* into = wetIn_[c].data();
        for (uint32_t i = 0; i < n; ++i) {
            into[i] = dry[c][i] * (gains != nullptr ? static_cast<float>(gains[i]) : gain);
        }
        wet[c] = shaped_[c].data();
    }
}

void PluginChain::finish(const std::array<const float*, kMaxChannels>& dry,
                         const std::array<float*, kMaxChannels>& wet, std::span<float* const> out,
                         uint32_t at, uint32_t n) {
    const double* dcs = glideValues(dc_, dcs_, n);
    const double* wets = glideValues(wet_, wets_, n);
    const double* outGains = glideValues(outGain_, outGains_, n);
    const double* bypasses = glideValues(bypass_, bypasses_, n);
    const bool shaped = !(bypasses == nullptr && bypass_.target() == 0.0);
    if (shaped && (dcs != nullptr || dc_.target() != 0.0)) {
        std::array<float*, kMaxChannels> planes{};
        for (uint32_t c = 0; c < channels_; ++c) {
            std::memcpy(filtered_[c].data(), wet[c], n * sizeof(float));
            planes[c] = filtered_[c].data();
        }
        dcBlocker_.process(std::span<float* const>(planes.data(), channels_), n);
        for (uint32_t c = 0; c < channels_; ++c) {
            for (uint32_t i = 0; i < n; ++i) {
                wet[c][i] = dcs == nullptr ? planes[c][i]
                                           : static_cast<float>(dcs[i] * planes[c][i] +
                                                                (1.0 - dcs[i]) * wet[c][i]);
            }
        }
    }
    const double wetShare = wet_.target();
    const auto outGain = static_cast<float>(outGain_.target());
    for (uint32_t c = 0; c < channels_; ++c) {
        float* to = out[c] + at;
        if (!shaped) {
            std::memcpy(to, dry[c], n * sizeof(float));
            continue;
        }
        for (uint32_t i = 0; i < n; ++i) {
            float s = wet[c][i];
            if (wets != nullptr || wetShare != 1.0) {
                const double w = wets != nullptr ? wets[i] : wetShare;
                s = static_cast<float>(w * s + (1.0 - w) * dry[c][i]);
            }
            s *= outGains != nullptr ? static_cast<float>(outGains[i]) : outGain;
            if (bypasses != nullptr) {
                s = static_cast<float>(bypasses[i] * s + (1.0 - bypasses[i]) * dry[c][i]);
            }
            to[i] = s;
        }
    }
    neutral_ = inGain_.settled() && outGain_.settled() && wet_.settled() && dc_.settled() &&
               bypass_.settled() && inGain_.target() == 1.0 && outGain_.target() == 1.0 &&
               wet_.target() == 1.0 && dc_.target() == 0.0 && bypass_.target() == 1.0;
}

} // namespace kerrow::lv2
