/*
 * Crossfades between two curves by turning the new curve's output, already in `out`, into a mix
 * with the old one's. `done_` carries the ramp across calls: keep() rewinds it, each blend resumes
 * there, and at `length_` blending stops.
 */
#include "host/chain/curve_crossfade.h"

#include <algorithm>

namespace kerrow::chain {

// Starting with `done_` at `length_` means nothing fades before the first keep(); a length of at
// least 1 keeps weight() from dividing by zero.
CurveCrossfade::CurveCrossfade(int32_t length)
    : length_(std::max(length, int32_t{1})), done_(length_) {}

void CurveCrossfade::keep(const float* table) {
    if (fading()) {
        // The last sample out was old + w (table - old): that blend is what is heard now.
        const double w = done_ > 0 ? weight(done_ - 1) : 0.0;
        // With no sample out since the last keep(), w is 0 and the kept curve stays.
        for (size_t i = 0; i < kCurveEntries; ++i) {
            old_[i] = static_cast<float>(old_[i] + w * (static_cast<double>(table[i]) - old_[i]));
        }
    } else {
        std::copy_n(table, kCurveEntries, old_.begin());
    }
    done_ = 0;
}

// `in` must still hold the unshaped input, so it cannot be the buffer the module overwrote.
void CurveCrossfade::blend(std::span<const float> in, std::span<float> out) {
    const size_t count = std::min({in.size(), out.size(), static_cast<size_t>(length_ - done_)});
    for (size_t i = 0; i < count; ++i) {
        const double old = readTable(old_.data(), in[i]);
        out[i] = static_cast<float>(old + weight(done_ + static_cast<int32_t>(i)) * (out[i] - old));
    }
    done_ += static_cast<int32_t>(count);
}

void CurveCrossfade::blendOutputs(std::span<const float> oldOut, std::span<float> out) {
    const size_t count =
        std::min({oldOut.size(), out.size(), static_cast<size_t>(length_ - done_)});
    for (size_t i = 0; i < count; ++i) {
        const double old = oldOut[i];
        out[i] = static_cast<float>(old + weight(done_ + static_cast<int32_t>(i)) * (out[i] - old));
    }
    done_ += static_cast<int32_t>(count);
}

} // namespace kerrow::chain
