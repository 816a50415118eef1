#pragma once
// Step-free curve changes. A module rebuilds its table in place the moment it hears a new
// curve, so the sound would jump from one curve to the other within a sample. This stage keeps
// a copy of the curve being heard before the change, and for the next `length` samples blends
// from what that copy gives to what the module now gives, linearly:
//
//   out[n] = old[n] + w[n] (new[n] - old[n]),  w[n] = (n + 1) / length,  n = 0 .. length - 1
//
// so the blend adds at most |new - old| / length to a step between two samples: no step is
// larger than the larger of the two curves' own steps plus their largest difference divided by
// `length`. A change that comes while a blend runs keeps what is heard at that moment, itself
// a table (reading is linear in the entries), and blends from there.
//
// Use, for every curve change and every block:
//
//   fade.keep(table);              // just before the module hears the new curve
//   ... the module shapes `in` into `out` through its rebuilt table ...
//   fade.blend(in, out);           // or blendOutputs(oldOut, out) with the old curve's output
//
// Everything but the constructor allocates nothing, takes no lock and makes no system call.

#include "frame/real_time.h"
#include "host/chain/table_curve.h"

#include <array>
#include <cstdint>
#include <span>

namespace kerrow::chain {

class CurveCrossfade {
public:
    // 1 ms at 48 kHz: short enough to follow a drag, long enough that no step clicks.
    static constexpr int32_t kDefaultLength = 48;

    explicit CurveCrossfade(int32_t length = kDefaultLength);

    int32_t length() const { return length_; }
    // True while a blend runs: until `length` samples after the last keep().
    bool fading() const { return done_ < length_; }
    // The curve being faded from: entries 0..512.
    const float* kept() const { return old_.data(); }

    // Keeps what is heard now, before the module rebuilds `table` (entries
    // 0..512) for a new curve, and starts a blend.
    KERROW_REAL_TIME void keep(const float* table);
    // `out` is what the module made of `in` through its new table; blends in
    // what the kept curve makes of `in`. Leaves `out` as it is when no blend runs.
    KERROW_REAL_TIME void blend(std::span<const float> in, std::span<float> out);
    // The same for a caller that has the old curve's output itself (a second
    // object still holding the old table, or the antiderivative stage over kept()).
    KERROW_REAL_TIME void blendOutputs(std::span<const float> oldOut, std::span<float> out);
    // `count` samples of a blend go by unheard (the caller's output is not the module's then,
    // as while bypassed): a blend that ends in them is over.
    KERROW_REAL_TIME void pass(int32_t count) {
        done_ = count < length_ - done_ ? done_ + count : length_;
    }

private:
    double weight(int32_t n) const { return static_cast<double>(n + 1) / length_; }

    int32_t length_;
    int32_t done_;
    std::array<float, kCurveEntries> old_{};
};

} // namespace kerrow::chain
