/*
 * Turns the module's output for each channel into what is heard at this rate: shape runs the
 * module, delays its input and output alike when oversampled, then either crossfades from the kept
 * curve or goes through antialiased, which also blends in the averages. The fades, glides, curve
 * stages and tails carry over from call to call, so each channel's samples must come in stream
 * order. A curve change calls keep while the old table still stands, and setTable after it.
 */
#include "host/lv2/rate_shaper.h"

#include <algorithm>
#include <cstring>

namespace kerrow::lv2 {

// The fade length is counted in samples of this rate: 480 frames at factor 4 make 1920.
RateShaper::RateShaper(uint32_t channels, uint32_t factor, int32_t fadeFrames, uint32_t longest)
    : channels_(channels), factor_(factor), mixFrames_(static_cast<uint32_t>(fadeFrames) * factor) {
    const bool evenOut = factor > 1;
    curves_.fill(chain::AntiderivativeCurve(evenOut));
    fadingCurves_.fill(chain::AntiderivativeCurve(evenOut));
    held_ = evenOut ? static_cast<uint32_t>(curves_[0].latency()) : 0;
    fades_.fill(chain::CurveCrossfade(static_cast<int32_t>(mixFrames_)));
    for (uint32_t c = 0; c < channels_; ++c) {
        Buffers& b = buffers_[c];
        for (auto* buffer : {&b.averaged, &b.old, &b.oldAveraged}) {
            buffer->resize(longest);
        }
        // Room for the tail in front of the longest call.
        for (auto* buffer : {&b.heldIn, &b.heldOut}) {
            buffer->resize(longest + held_);
        }
        b.inTail.assign(held_, 0.0f);
        b.outTail.assign(held_, 0.0f);
        weights_[c].resize(longest);
    }
}

bool RateShaper::plain() const {
    // Channel 0 answers for the others, since every setting is applied to all channels alike.
    return !fades_[0].fading() && mix_[0].settled() && mix_[0].target() == 0.0;
}

// fadingCurves_ keeps its old input here, as keep copies curves_ over it.
void RateShaper::restart(bool antialias) {
    fades_.fill(chain::CurveCrossfade(static_cast<int32_t>(mixFrames_)));
    for (uint32_t c = 0; c < channels_; ++c) {
        mix_[c] = Glide(antialias ? 1.0 : 0.0);
        curves_[c].reset();
        std::fill(buffers_[c].inTail.begin(), buffers_[c].inTail.end(), 0.0f);
        std::fill(buffers_[c].outTail.begin(), buffers_[c].outTail.end(), 0.0f);
    }
    moving_ = false;
}

void RateShaper::keep(const float* table) {
    for (uint32_t c = 0; c < channels_; ++c) {
        fades_[c].keep(table);
        // The copy brings the new curve's table along too, so the kept one must be set after it.
        fadingCurves_[c] = curves_[c]; // the same input behind it
        fadingCurves_[c].setTable(fades_[c].kept());
    }
}

void RateShaper::setTable(const float* table) {
    for (uint32_t c = 0; c < channels_; ++c) {
        curves_[c].setTable(table);
    }
}

void RateShaper::setAntialias(bool on, bool atOnce) {
    for (uint32_t c = 0; c < channels_; ++c) {
        // While the switch rests at off, shape doesn't feed curves_, so the input it remembers is
        // stale. During a blend it is still fed and must not be reset.
        if (on && mix_[c].settled() && mix_[c].target() == 0.0) {
            curves_[c].reset();
        }
        mix_[c].to(on ? 1.0 : 0.0, atOnce ? 0 : mixFrames_);
    }
}

void RateShaper::pass(uint32_t n) {
    for (uint32_t c = 0; c < channels_; ++c) {
        // Limited before the signed cast; a fade is no longer than mixFrames_, so nothing is lost.
        fades_[c].pass(static_cast<int32_t>(std::min<uint32_t>(n, mixFrames_)));
        if (!mix_[c].settled()) {
            mix_[c].to(mix_[c].target(), 0);
        }
        curves_[c].reset();
    }
    moving_ = false;
}

// Puts the tail before the new samples, returns the first n and keeps the last held_ as the next
// tail. With held_ 2, tail a b and samples c d e, it returns a b c and keeps d e. This also holds
// for n below held_.
const float* RateShaper::holdBack(std::vector<float>& tail, std::vector<float>& into,
                                  const float* samples, uint32_t n) {
    std::copy(tail.begin(), tail.end(), into.begin());
    std::memcpy(into.data() + held_, samples, n * sizeof(float));
    std::copy_n(into.begin() + n, held_, tail.begin());
    return into.data();
}

void RateShaper::shape(ShaperSlot& module, uint32_t c, const float* in, float* out, uint32_t n) {
    module.process(in, out, n);
    const float* plainIn = in;
    if (held_ > 0) {
        Buffers& b = buffers_[c];
        plainIn = holdBack(b.inTail, b.heldIn, in, n);
        std::memcpy(out, holdBack(b.outTail, b.heldOut, out, n), n * sizeof(float));
    }
    // Read before the glide advances, so the call in which the blend ends still offers its
    // weights.
    moving_ = !mix_[c].settled();
    if (!moving_ && mix_[c].target() == 0.0) {
        fades_[c].blend({plainIn, n}, {out, n});
    } else {
        // The averages take the undelayed input, because curves_ is late by itself.
        antialiased(c, in, plainIn, out, n);
    }
}

// `out` holds the module's samples of `plainIn`; they become the averages over the curve of
// `in`'s path, or on the way to or from them a blend of the two, and then the crossfade from
// the curve before a change, alike.
void RateShaper::antialiased(uint32_t c, const float* in, const float* plainIn, float* out,
                             uint32_t n) {
    Glide& mix = mix_[c];
    const bool both = !mix.settled();
    double* w = weights_[c].data();
    for (uint32_t i = 0; i < n; ++i) {
        w[i] = mix.next();
    }
    // Settled here means settled at 1, so the averages are copied without rounding. Otherwise a
    // weight of 0.25 between 0.4 and 0.8 gives 0.5. The result may overwrite the plain samples,
    // each being read before it is written.
    const auto blendOf = [&](const float* plain, const float* averaged, float* into) {
        for (uint32_t i = 0; i < n; ++i) {
            into[i] =
                both ? static_cast<float>(plain[i] + w[i] * (averaged[i] - plain[i])) : averaged[i];
        }
    };
    Buffers& b = buffers_[c];
    float* averaged = b.averaged.data();
    curves_[c].process({in, n}, {averaged, n});
    if (fades_[c].fading()) {
        float* old = b.old.data();
        float* oldAveraged = b.oldAveraged.data();
        for (uint32_t i = 0; i < n; ++i) {
            // The module already shapes by the new table, so the old curve's samples are read from
            // the kept one.
            old[i] = chain::readTable(fades_[c].kept(), plainIn[i]);
        }
        fadingCurves_[c].process({in, n}, {oldAveraged, n});
        blendOf(old, oldAveraged, old);
        blendOf(out, averaged, out);
        fades_[c].blendOutputs({old, n}, {out, n});
    } else {
        blendOf(out, averaged, out);
    }
}

} // namespace kerrow::lv2
