#pragma once
// Anti-aliasing by antiderivatives over the curve of a module's table. Instead of the curve
// at each sample, the stage gives its average over the input's straight path from sample to
// sample, which folds far less of what the curve makes above half the rate back into the
// band. The curve the module applies is a straight line between neighbouring table entries
// (positions (s + 0.5) * 512, flat beyond the ends), so its antiderivatives are exact:
// piecewise quadratic (first) and cubic (second), summed from the entries once per table.
//
// Second order, over the positions p0, p1, p2 of three samples in a row:
//
//   y = 2 / (p2 - p0) * ( (F2(p2) - F2(p1)) / (p2 - p1) - (F2(p1) - F2(p0)) / (p1 - p0) )
//
// with F2 the second antiderivative. Where p0 and p2 nearly coincide (the input turned back)
// the triangle folds onto one side of p1 and the mean of F1 over it stands in; where that
// side is nearly empty too, the curve itself at its middle.
// Each sample's (F2(p2) - F2(p1)) / (p2 - p1) is kept for the next. Where both samples lie in
// one segment it is a polynomial in the two with nothing to divide, in neighbouring segments
// the sum of the two local pieces, and only farther apart (more than one position) a
// difference of the sums: nothing large cancels over a small step, and over a table the
// result agrees with an integral of the curve to within 1e-9.
//
// The average is centred on p1: the output is one sample late, and it is the curve seen
// through a triangle two samples wide, a gentle low-pass (-0.25 dB at a tenth of the rate,
// -1.8 dB at a quarter). Made with `evenOut`, a three-tap filter (-1/12, 7/6, -1/12) after it
// lifts that back, to within 0.02 dB up to a tenth of the rate, for one more sample of
// lateness; it is meant for an oversampled rate, where everything heard lies that low. The
// chain takes the lateness back.
//
// The host computes these samples; the module still builds the table and hears its curve and
// its input's status as without the stage, but its processing routine is not called.

#include "frame/real_time.h"
#include "host/chain/table_curve.h"

#include <array>
#include <cstdint>
#include <span>

namespace kerrow::chain {

class AntiderivativeCurve {
public:
    explicit AntiderivativeCurve(bool evenOut = false) : evenOut_(evenOut) {}
    // How late the output is, in samples.
    int32_t latency() const { return evenOut_ ? 2 : 1; }

    // Sums the antiderivatives over `table` (entries 0..512): after every rebuild of it;
    // 513 steps. In the middle of a stream, the next samples are the new curve's averages
    // over the same input.
    KERROW_REAL_TIME void setTable(const float* table);
    // Forgets the input: the next sample starts a new stream.
    KERROW_REAL_TIME void reset() { primed_ = false; }
    // Shapes `in` into `out` (they may be one buffer): out[n] belongs to the sample
    // latency() before in[n]. The very first sample of a stream stands for the ones before it.
    KERROW_REAL_TIME void process(std::span<const float> in, std::span<float> out);
    // One sample's average over the curve, one sample late, never evened out.
    KERROW_REAL_TIME double next(float s);

private:
    // Segment k + 1 of 514: k = -1 below the table, 0..511 between entries, 512 above it.
    // There F1 = area + value u + slope u^2 / 2 and F2 = integral + area u + value u^2 / 2 +
    // slope u^3 / 6, with u the distance from the segment's origin.
    struct Segment {
        double origin = 0.0;
        double value = 0.0;
        double slope = 0.0;
        double area = 0.0;     // F1 at the origin
        double integral = 0.0; // F2 at the origin
    };
    double step(float s);
    const Segment& segmentAt(double p) const;
    double curve(double p) const;
    double firstAntiderivative(double p) const;
    static double secondAntiderivative(const Segment& g, double p);
    // (F2(a) - F2(b)) / (a - b), or F1 there when a equals b; with a's and b's segments and
    // F2 there known.
    double meanSlope(double a, const Segment& ga, double fa, double b, const Segment& gb,
                     double fb) const;
    double meanSlope(double a, double b) const;

    bool evenOut_;
    std::array<Segment, kCurveEntries + 1> segments_{};
    double p1_ = 0.0; // the last two positions
    double p2_ = 0.0;
    double slope1_ = 0.0; // meanSlope(p1, p2)
    double f1_ = 0.0;     // F2 at p1, in its segment
    const Segment* g1_ = nullptr;
    double y1_ = 0.0; // the last two averages, for the filter that evens out
    double y2_ = 0.0;
    bool primed_ = false;
};

} // namespace kerrow::chain
