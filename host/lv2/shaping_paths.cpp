#include "host/lv2/shaping_paths.h"

#include <algorithm>
#include <cmath>

namespace kerrow::lv2 {

namespace {

// As long as a setting's glide: a move between paths whose latencies differ blends two
// takes of the input, and this keeps the blend from being heard as a step.
constexpr double kPathFadeSeconds = 0.01;
// Frames the new path is fed before it is heard, beyond its latency: the resamplers' reach
// back (about 170 frames), with room.
constexpr uint32_t kPathSettleFrames = 512;

int indexOf(uint32_t factor) {
    const auto* at =
        std::find(ShapingPaths::kFactors.begin(), ShapingPaths::kFactors.end(), factor);
    return at == ShapingPaths::kFactors.end()
               ? 0
               : static_cast<int>(at - ShapingPaths::kFactors.begin());
}

} // namespace

ShapingPaths::ShapingPaths(uint32_t channels, double sampleRate, int32_t fadeFrames)
    : channels_(channels),
      fadeFrames_(static_cast<uint32_t>(std::max(1.0, std::round(sampleRate * kPathFadeSeconds)))),
      direct_(channels, 1, fadeFrames, PluginChain::kPiece) {
    for (std::size_t i = 0; i < oversampled_.size(); ++i) {
        oversampled_[i] = std::make_unique<OversampledPath>(channels, kFactors[i + 1], fadeFrames);
    }
    for (uint32_t c = 0; c < channels_; ++c) {
        for (auto* room : {&wetNext_[c], &dryRoom_[c], &dryNextRoom_[c]}) {
            room->resize(PluginChain::kPiece);
        }
    }
    weights_.resize(PluginChain::kPiece);
}

void ShapingPaths::activate(uint32_t factor, bool antialias) {
    direct_.restart(antialias);
    for (auto& path : oversampled_) {
        path->clear();
        path->shaper().restart(antialias);
    }
    active_ = target_ = indexOf(factor);
    next_ = -1;
}

void ShapingPaths::setFactor(uint32_t factor, bool atOnce) {
    target_ = indexOf(factor);
    if (atOnce) {
        active_ = target_;
        next_ = -1;
        return;
    }
    if (next_ >= 0 && (wait_ > 0 || fade_.target() == 0.0)) {
        // Not heard yet: the move goes where the port now says, or nowhere.
        next_ = -1;
    }
    if (next_ < 0 && target_ != active_) {
        begin(target_);
    }
}

void ShapingPaths::begin(int index) {
    next_ = index;
    wait_ = latencyOf(index) + kPathSettleFrames;
    fade_ = Glide(0.0);
}

void ShapingPaths::keep(const float* table) {
    direct_.keep(table);
    for (auto& path : oversampled_) {
        path->shaper().keep(table);
    }
}

void ShapingPaths::setTable(const float* table) {
    direct_.setTable(table);
    for (auto& path : oversampled_) {
        path->shaper().setTable(table);
    }
}

void ShapingPaths::setAntialias(bool on, bool atOnce) {
    direct_.setAntialias(on, atOnce);
    for (auto& path : oversampled_) {
        path->shaper().setAntialias(on, atOnce);
    }
}

uint32_t ShapingPaths::latencyOf(int index) const {
    if (index > 0) {
        return kOversampledLatency;
    }
    return direct_.antialiasTarget() ? direct_.antialiasLatency() : 0;
}

uint32_t ShapingPaths::latency() const {
    return latencyOf(next_ >= 0 && wait_ == 0 ? next_ : active_);
}

void ShapingPaths::run(int index, const SlotsOf& slots, const PluginChain::Piece& piece,
                       Planes& planes,
                       std::array<std::vector<float>, PluginChain::kMaxChannels>& room) {
    const uint32_t n = piece.n;
    if (index > 0) {
        // Oversampled, the path runs while bypassed too: what it holds stays the input's.
        oversampled_[static_cast<std::size_t>(index - 1)]->process(slots, piece.wetIn, planes.wet,
                                                                   n);
        for (uint32_t c = 0; c < channels_; ++c) {
            planes.dry[c] = piece.history->delayed(c, kOversampledLatency, n);
        }
        return;
    }
    for (uint32_t c = 0; c < channels_; ++c) {
        // Bypassed at this rate, the module rests; what it would have faded is over unheard,
        // so that lifting the bypass plays the curve of now at once.
        if (piece.shaping) {
            direct_.shape(*slots[c], c, piece.wetIn[c], planes.wet[c], n);
        } else if (c == 0) {
            direct_.pass(n);
        }
        const double* w = piece.shaping ? direct_.antialiasWeights(c) : nullptr;
        if (w == nullptr) {
            planes.dry[c] = piece.history->delayed(c, latencyOf(0), n);
            continue;
        }
        // The switch moving: the dry input as late as the blend of the two outputs.
        const float* now = piece.history->delayed(c, 0, n);
        const float* late = piece.history->delayed(c, direct_.antialiasLatency(), n);
        float* into = room[c].data();
        for (uint32_t i = 0; i < n; ++i) {
            into[i] = static_cast<float>(now[i] + w[i] * (late[i] - now[i]));
        }
        planes.dry[c] = into;
    }
}

void ShapingPaths::process(const SlotsOf& slots, PluginChain::Piece& piece) {
    Planes heard{piece.wet, {}};
    run(active_, slots, piece, heard, dryRoom_);
    if (next_ < 0) {
        piece.dry = heard.dry;
        return;
    }
    Planes moved{};
    for (uint32_t c = 0; c < channels_; ++c) {
        moved.wet[c] = wetNext_[c].data();
    }
    PluginChain::Piece fed = piece;
    fed.shaping = true; // fed while waiting, bypassed or not
    run(next_, slots, fed, moved, dryNextRoom_);
    const uint32_t n = piece.n;
    double* g = weights_.data();
    for (uint32_t i = 0; i < n; ++i) {
        if (wait_ > 0) {
            --wait_;
            if (wait_ == 0) {
                fade_.to(1.0, fadeFrames_);
            }
            g[i] = 0.0;
        } else {
            g[i] = fade_.next();
        }
    }
    for (uint32_t c = 0; c < channels_; ++c) {
        float* wet = piece.wet[c];
        const float* wetTo = moved.wet[c];
        const float* dry = heard.dry[c];
        const float* dryTo = moved.dry[c];
        float* into = piece.dryRoom[c];
        for (uint32_t i = 0; i < n; ++i) {
            wet[i] = static_cast<float>(wet[i] + g[i] * (wetTo[i] - wet[i]));
            into[i] = static_cast<float>(dry[i] + g[i] * (dryTo[i] - dry[i]));
        }
        piece.dry[c] = into;
    }
    if (wait_ == 0 && fade_.settled() && fade_.target() == 1.0) {
        active_ = next_;
        next_ = -1;
        if (target_ != active_) {
            begin(target_);
        }
    }
}

} // namespace kerrow::lv2
