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
// Each pair's (F2(p2) - F2(p1)) / (p2 - p1) is the mean of F1 between them. Where both samples
// lie in one segment it is a polynomial in the two with nothing to divide, in neighbouring
// segments that polynomial plus what the bend at the edge between adds, and only with more
// than one edge between (so more than a position apart) a difference of the sums: nothing
// large cancels over a small step, and over a table the result agrees with an integral of the
// curve to within 1e-9. The stage takes its samples in chunks, each step a pass over the
// chunk without a branch on the samples.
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
    // Segment k + 1 of 514: k = -1 below the table, 0..511 between entries, 512 above it,
    // with its origin at max(k, 0). There F1 = area + value u + slope u^2 / 2 and
    // F2 = integral + area u + value u^2 / 2 + slope u^3 / 6, with u the distance from the
    // origin. Each coefficient in an array of its own, so that a pass over many samples reads
    // them side by side.
    static constexpr size_t kSegments = kCurveEntries + 1;
    struct Segments {
        std::array<double, kSegments> value{};
        std::array<double, kSegments> slope{};
        std::array<double, kSegments> half{};     // value / 2
        std::array<double, kSegments> sixth{};    // slope / 6
        std::array<double, kSegments> area{};     // F1 at the origin
        std::array<double, kSegments> integral{}; // F2 at the origin
    };
    // One sample's position and what its pairs need of its segment.
    struct Point {
        double position;
        double segment; // k, as above
        double half;
        double sixth;
        double area;
        double f2; // F2 at the position
    };
    // Samples go through in chunks, each step a pass over the whole chunk that the compiler
    // can run several samples at a time; the rare turning points are mended after.
    static constexpr size_t kChunk = 128;
    // Fewer samples than this go one at a time.
    static constexpr size_t kFew = 8;
    // One chunk's samples from index 2 on, after the two before them; `averages` too, for the
    // filter that evens out.
    struct Chunk {
        std::array<double, kChunk + 2> position{};
        std::array<double, kChunk + 2> segment{};
        std::array<double, kChunk + 2> half{};
        std::array<double, kChunk + 2> sixth{};
        std::array<double, kChunk + 2> area{};
        std::array<double, kChunk + 2> f2{};
        std::array<double, kChunk + 2> meanSlope{}; // of each sample and the one before
        std::array<double, kChunk + 2> averages{};
    };

    Point pointAt(double p) const;
    Point pointIn(size_t i) const;
    void store(size_t i, const Point& point);
    static double meanSlope(const Point& a, const Point& b);
    double curve(double p) const;
    double firstAntiderivative(double p) const;
    double turningPoint(double p0, double p1, double p2) const;
    void prime(float s);
    void shapeChunk(const float* in, float* out, size_t count);
    void averageChunk(size_t count);
    void mendTurningPoints(size_t count);
    void shapeFew(const float* in, float* out, size_t count);
    void keepLastTwo(size_t end);

    bool evenOut_;
    Segments segments_;
    Chunk chunk_;
    bool primed_ = false;
};

} // namespace kerrow::chain
