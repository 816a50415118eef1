#include "host/chain/antiderivative_curve.h"

#include <algorithm>
#include <cmath>

namespace kerrow::chain {

namespace {

// Below this distance of positions (a 5-millionth of the input range) no division by it is
// made: the fallbacks in turningPoint() stand in.
constexpr double kNear = 1e-4;
// Inputs are held within 8 times the table's width either side: the curve is flat there, so
// only samples beyond +-4 (40 V) are changed, and no sum grows past what a double holds well.
constexpr double kFar = 8.0 * kLastEntry;
// The filter that evens out: 1 + (1 - cos w) / 6 against the triangle's sinc^2, equal to
// second order in w.
constexpr double kSide = -1.0 / 12.0;
constexpr double kMiddle = 7.0 / 6.0;

// Without branches, so that a pass over a chunk runs several samples at a time.
double positionOf(float s) {
    const double p = tablePosition(s);
    const double below = std::isnan(p) ? 0.0 : -kFar; // a NaN where the module puts it: entry 0
    return std::min(p >= -kFar ? p : below, kLastEntry + kFar);
}

// The segment of position p (within kFar of the table), as its index in the arrays (k + 1).
// Clamped as an integer, in a form the vectoriser takes, and read with gathers.
[[gnu::always_inline]] inline int32_t segmentIndex(double p) {
    const auto j = static_cast<int32_t>(p + 1.0); // the floor, where it is not clamped
    const int32_t low = j < 0 ? 0 : j;
    return low > kLastEntry + 1 ? kLastEntry + 1 : low;
}

// Each position's segment and what its pairs need of it, F2 there included. The pointers are
// restricted, which lets the compiler read the segments with gathers.
[[gnu::always_inline]] inline void
readSegments(const double* __restrict half, const double* __restrict sixth,
             const double* __restrict area, const double* __restrict integral,
             const double* __restrict position, size_t count, double* __restrict segmentOut,
             double* __restrict halfOut, double* __restrict sixthOut, double* __restrict areaOut,
             double* __restrict f2Out) {
    for (size_t i = 0; i < count; ++i) {
        const double p = position[i];
        const int32_t j = segmentIndex(p);
        const double k = static_cast<double>(j) - 1.0;
        const double u = p - std::max(k, 0.0);
        segmentOut[i] = k;
        halfOut[i] = half[j];
        sixthOut[i] = sixth[j];
        areaOut[i] = area[j];
        f2Out[i] = integral[j] + u * (area[j] + u * (half[j] + sixth[j] * u));
    }
}

// Where the machine may have wider vectors than the build assumes, copies for AVX2 and for
// AVX-512 (x86-64-v4), the one to run chosen at load time. Each computes the same operations
// in the same order, rounded alike (nothing fused: -ffp-contract=off), so all give the same
// bits.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define KERROW_WIDER_VECTORS [[gnu::target_clones("arch=x86-64-v4", "avx2", "default")]]
// Those copies read the segments with gathers; without AVX2 the compiler would emulate them,
// slower than reading each sample's one by one, which gives the same bits (and runs too
// before this file's initialisers, for another file's).
bool gathers() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}
const bool kGathers = gathers();
#else
#define KERROW_WIDER_VECTORS
constexpr bool kGathers = false;
#endif

} // namespace

void AntiderivativeCurve::setTable(const float* table) {
    // Antiderivatives from position 256 (0 V), so that they stay small over the table.
    Segments& g = segments_;
    g.value[0] = table[0];
    g.slope[0] = 0.0;
    double area = 0.0;
    double integral = 0.0;
    for (size_t k = 0; k < kCurveEntries; ++k) {
        const double value = table[k];
        const double slope =
            k < static_cast<size_t>(kLastEntry) ? static_cast<double>(table[k + 1]) - value : 0.0;
        g.value[k + 1] = value;
        g.slope[k + 1] = slope;
        g.area[k + 1] = area;
        g.integral[k + 1] = integral;
        integral += area + value / 2.0 + slope / 6.0;
        area += value + slope / 2.0;
    }
    const double middleArea = g.area[257];
    const double middleIntegral = g.integral[257];
    for (size_t j = 1; j < kSegments; ++j) {
        const double origin = static_cast<double>(j - 1);
        g.integral[j] -= middleIntegral + middleArea * (origin - 256.0);
        g.area[j] -= middleArea;
    }
    // Below the table the segment reaches up to position 0, where the first one begins.
    g.area[0] = g.area[1];
    g.integral[0] = g.integral[1];
    for (size_t j = 0; j < kSegments; ++j) {
        g.half[j] = g.value[j] / 2.0;
        g.sixth[j] = g.slope[j] / 6.0;
    }
    if (primed_) {
        // What is kept of the last two samples was the old curve's.
        store(0, pointAt(chunk_.position[0]));
        store(1, pointAt(chunk_.position[1]));
        chunk_.meanSlope[1] = meanSlope(pointIn(0), pointIn(1));
    }
}

[[gnu::always_inline]] inline AntiderivativeCurve::Point
AntiderivativeCurve::pointAt(double p) const {
    const int32_t j = segmentIndex(p);
    const double k = static_cast<double>(j) - 1.0;
    const double u = p - std::max(k, 0.0);
    const double half = segments_.half[static_cast<size_t>(j)];
    const double sixth = segments_.sixth[static_cast<size_t>(j)];
    const double area = segments_.area[static_cast<size_t>(j)];
    const double f2 =
        segments_.integral[static_cast<size_t>(j)] + u * (area + u * (half + sixth * u));
    return {p, k, half, sixth, area, f2};
}

[[gnu::always_inline]] inline AntiderivativeCurve::Point
AntiderivativeCurve::pointIn(size_t i) const {
    return {chunk_.position[i], chunk_.segment[i], chunk_.half[i],
            chunk_.sixth[i],    chunk_.area[i],    chunk_.f2[i]};
}

[[gnu::always_inline]] inline void AntiderivativeCurve::store(size_t i, const Point& point) {
    chunk_.position[i] = point.position;
    chunk_.segment[i] = point.segment;
    chunk_.half[i] = point.half;
    chunk_.sixth[i] = point.sixth;
    chunk_.area[i] = point.area;
    chunk_.f2[i] = point.f2;
}

// (F2(b) - F2(a)) / (b - a), or F1 there when a equals b, without a branch to mispredict.
// With an edge or none between them (e, where the slope changes from sA to sB), the mean of
// a's own polynomial over the step, plus what the bend adds on b's side: (sB - sA) (b - e)^2 / 2
// in F1, whose mean over the step is (sB - sA) (b - e)^3 / (6 (b - a)); within one segment
// that is nothing. Farther apart (more than a position), the difference of the sums, which
// then loses nothing that matters.
[[gnu::always_inline]] inline double AntiderivativeCurve::meanSlope(const Point& a,
                                                                    const Point& b) {
    const double originA = std::max(a.segment, 0.0);
    const double x = a.position - originA;
    const double y = b.position - originA;
    const double own = a.area + a.half * (x + y) + a.sixth * (x * x + x * y + y * y);
    const double beyond = b.position - std::max(originA, std::max(b.segment, 0.0));
    const double bend = (b.sixth - a.sixth) * (beyond * beyond * beyond);
    const double d = b.position - a.position;
    const bool far = std::fabs(b.segment - a.segment) >= 2.0;
    // d is 0 only within one segment, where the bend is 0 too.
    return (far ? 0.0 : own) + (far ? b.f2 - a.f2 : bend) / (d == 0.0 ? 1.0 : d);
}

double AntiderivativeCurve::curve(double p) const {
    const int32_t j = segmentIndex(p);
    const double u = p - std::max(static_cast<double>(j) - 1.0, 0.0);
    return segments_.value[static_cast<size_t>(j)] + segments_.slope[static_cast<size_t>(j)] * u;
}

double AntiderivativeCurve::firstAntiderivative(double p) const {
    const int32_t j = segmentIndex(p);
    const double u = p - std::max(static_cast<double>(j) - 1.0, 0.0);
    return segments_.area[static_cast<size_t>(j)] +
           u * (segments_.value[static_cast<size_t>(j)] +
                segments_.slope[static_cast<size_t>(j)] * u / 2.0);
}

// The input turned back to where it was (p0 near p2): the triangle folds onto one side of p1.
double AntiderivativeCurve::turningPoint(double p0, double p1, double p2) const {
    const double middle = (p2 + p0) / 2.0;
    const double half = middle - p1;
    if (std::fabs(half) < kNear) {
        return curve((middle + p1) / 2.0);
    }
    return 2.0 * (firstAntiderivative(middle) - meanSlope(pointAt(middle), pointAt(p1))) / half;
}

// The first sample of a stream stands for the two before it.
void AntiderivativeCurve::prime(float s) {
    const double p = positionOf(s);
    const Point point = pointAt(p);
    store(0, point);
    store(1, point);
    chunk_.meanSlope[1] = firstAntiderivative(p);
    chunk_.averages[0] = curve(p);
    chunk_.averages[1] = chunk_.averages[0];
    primed_ = true;
}

// The averages of a chunk's `count` samples whose positions are in, pass by pass.
[[gnu::always_inline]] inline void AntiderivativeCurve::averageChunk(size_t count) {
    Chunk& c = chunk_;
    const size_t end = count + 2;
    if (kGathers) {
        readSegments(segments_.half.data(), segments_.sixth.data(), segments_.area.data(),
                     segments_.integral.data(), c.position.data() + 2, count, c.segment.data() + 2,
                     c.half.data() + 2, c.sixth.data() + 2, c.area.data() + 2, c.f2.data() + 2);
    } else {
        for (size_t i = 2; i < end; ++i) {
            store(i, pointAt(c.position[i]));
        }
    }
    for (size_t i = 2; i < end; ++i) {
        c.meanSlope[i] = meanSlope(pointIn(i - 1), pointIn(i));
    }
    int64_t turned = 0; // in this form, the vectoriser keeps it in the pass
    for (size_t i = 2; i < end; ++i) {
        const double span = c.position[i] - c.position[i - 2];
        const bool near = std::fabs(span) < kNear;
        turned = near ? 1 : turned;
        c.averages[i] = 2.0 * (c.meanSlope[i] - c.meanSlope[i - 1]) / (near ? 1.0 : span);
    }
    if (turned != 0) {
        mendTurningPoints(count);
    }
}

// Where the input turned back, the fallbacks in place of the averages. A held level (silence,
// say) is a turning point throughout, where each is the curve at the level.
void AntiderivativeCurve::mendTurningPoints(size_t count) {
    Chunk& c = chunk_;
    const size_t end = count + 2;
    const double level = c.position[0];
    size_t held = 1;
    while (held < end && c.position[held] == level) {
        ++held;
    }
    if (held == end) {
        std::fill(c.averages.begin() + 2, c.averages.begin() + static_cast<ptrdiff_t>(end),
                  curve(level));
        return;
    }
    for (size_t i = 2; i < end; ++i) {
        if (std::fabs(c.position[i] - c.position[i - 2]) < kNear) {
            c.averages[i] = turningPoint(c.position[i - 2], c.position[i - 1], c.position[i]);
        }
    }
}

// `count` samples (at most kChunk).
KERROW_WIDER_VECTORS void AntiderivativeCurve::shapeChunk(const float* in, float* out,
                                                          size_t count) {
    Chunk& c = chunk_;
    const size_t end = count + 2;
    for (size_t i = 2; i < end; ++i) {
        c.position[i] = positionOf(in[i - 2]);
    }
    averageChunk(count);
    if (evenOut_) {
        for (size_t i = 0; i < count; ++i) {
            out[i] = static_cast<float>(kSide * (c.averages[i + 2] + c.averages[i]) +
                                        kMiddle * c.averages[i + 1]);
        }
    } else {
        for (size_t i = 0; i < count; ++i) {
            out[i] = static_cast<float>(c.averages[i + 2]);
        }
    }
    keepLastTwo(end);
}

// A few samples one at a time, through the same steps as the passes in the same order (so the
// same bits), where setting up the passes would cost more than they save.
void AntiderivativeCurve::shapeFew(const float* in, float* out, size_t count) {
    Chunk& c = chunk_;
    const size_t end = count + 2;
    for (size_t i = 2; i < end; ++i) {
        c.position[i] = positionOf(in[i - 2]);
        store(i, pointAt(c.position[i]));
        c.meanSlope[i] = meanSlope(pointIn(i - 1), pointIn(i));
        const double span = c.position[i] - c.position[i - 2];
        c.averages[i] = std::fabs(span) < kNear
                            ? turningPoint(c.position[i - 2], c.position[i - 1], c.position[i])
                            : 2.0 * (c.meanSlope[i] - c.meanSlope[i - 1]) / span;
        out[i - 2] = static_cast<float>(evenOut_ ? kSide * (c.averages[i] + c.averages[i - 2]) +
                                                       kMiddle * c.averages[i - 1]
                                                 : c.averages[i]);
    }
    keepLastTwo(end);
}

// The chunk's last two samples come before the next chunk's.
void AntiderivativeCurve::keepLastTwo(size_t end) {
    Chunk& c = chunk_;
    store(0, pointIn(end - 2));
    store(1, pointIn(end - 1));
    c.meanSlope[1] = c.meanSlope[end - 1];
    c.averages[0] = c.averages[end - 2];
    c.averages[1] = c.averages[end - 1];
}

double AntiderivativeCurve::next(float s) {
    if (!primed_) {
        prime(s);
    }
    float ignored = 0.0f;
    shapeFew(&s, &ignored, 1);
    return chunk_.averages[1];
}

void AntiderivativeCurve::process(std::span<const float> in, std::span<float> out) {
    const size_t count = std::min(in.size(), out.size());
    if (count == 0) {
        return;
    }
    if (!primed_) {
        prime(in[0]);
    }
    for (size_t done = 0; done < count; done += kChunk) {
        const size_t n = std::min(kChunk, count - done);
        if (n < kFew) {
            shapeFew(in.data() + done, out.data() + done, n);
        } else {
            shapeChunk(in.data() + done, out.data() + done, n);
        }
    }
}

} // namespace kerrow::chain
