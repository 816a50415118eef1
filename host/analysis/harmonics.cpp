/*
 * Measures a distorted sine with one Fourier transform over a stretch of samples. chooseFrame
 * settles the length and whether a window is used; the same frame must then go to measurable and
 * analyseHarmonics, since bin width and lobe follow from it. Levels are powers summed around each
 * harmonic's bin and compared with the fundamental's, so the fundamental must itself be measurable
 * before the analysis is called.
 */
#include "host/analysis/harmonics.h"

#include "host/analysis/real_spectrum.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace kerrow::analysis {

namespace {

constexpr double kLongestPeriodSeconds = 4.0;
// Minimum 4-term Blackman-Harris: main lobe 4 bins either side of the peak.
constexpr double kWindow[4] = {0.35875, 0.48829, 0.14128, 0.01168};
constexpr int kWindowLobe = 4;
constexpr double kFloorDbc = -200.0;

// Symmetric about (length - 1) / 2, the centre phaseAt counts from. Needs at least two samples, as
// the step divides by length - 1.
std::vector<double> blackmanHarris(size_t length) {
    std::vector<double> w(length);
    const double step = 2.0 * std::numbers::pi / static_cast<double>(length - 1);
    for (size_t n = 0; n < length; ++n) {
        const double x = step * static_cast<double>(n);
        w[n] = kWindow[0] - kWindow[1] * std::cos(x) + kWindow[2] * std::cos(2 * x) -
               kWindow[3] * std::cos(3 * x);
    }
    return w;
}

double wrapDegrees(double degrees) {
    // The remainder lies within -180 to 180: 270 gives -90, and 540 gives -180, which then becomes
    // 180.
    degrees = std::remainder(degrees, 360.0);
    // A hair below -180 is 180 as printed.
    return degrees <= -180.0 + 1e-6 ? degrees + 360.0 : degrees;
}

} // namespace

double toDecibels(double ratio) {
    return ratio > 0.0 ? 20.0 * std::log10(ratio) : -HUGE_VAL;
}

// Tries lengths from one sample up, takes the shortest that holds whole periods and repeats it
// until it covers a second. At 48000 Hz, 1000.5 Hz first fits 667 periods into 32000 samples; two
// repeats give 64000 samples and 1334 periods.
AnalysisFrame chooseFrame(double frequency, int32_t sampleRate) {
    const auto longest = static_cast<int64_t>(kLongestPeriodSeconds * sampleRate);
    for (int64_t frames = 1; frames <= longest; ++frames) {
        const double cycles = frequency * static_cast<double>(frames) / sampleRate;
        // The tolerance grows with the cycle count, as rounding error does; for a positive
        // frequency it also refuses a fraction of a cycle that rounds to 0.
        if (std::abs(cycles - std::round(cycles)) <= 1e-12 * cycles) {
            const int64_t repeats = (sampleRate + frames - 1) / frames;
            return {static_cast<size_t>(frames * repeats),
                    static_cast<int64_t>(std::round(cycles)) * repeats};
        }
    }
    return {static_cast<size_t>(sampleRate), 0};
}

bool measurable(double hertz, int32_t sampleRate, const AnalysisFrame& frame) {
    const double binHertz = static_cast<double>(sampleRate) / static_cast<double>(frame.length);
    const int lobe = frame.windowed() ? kWindowLobe : 0;
    // The margin shuts out a component at exactly half the rate despite rounding: at 48000 Hz
    // without a window, the 12th harmonic of 2000 Hz is left out and the 11th kept.
    return hertz + lobe * binHertz < sampleRate / 2.0 * (1.0 - 1e-12);
}

HarmonicReport analyseHarmonics(std::span<const float> samples, double frequency,
                                int32_t sampleRate, const AnalysisFrame& frame) {
    const size_t length = frame.length;
    std::vector<double> window(length, 1.0);
    if (frame.windowed()) {
        window = blackmanHarris(length);
    }
    std::vector<double> weighted(length);
    double windowSum = 0.0;
    double windowSquares = 0.0;
    double weightedSum = 0.0;
    for (size_t n = 0; n < length; ++n) {
        weighted[n] = window[n] * samples[n];
        windowSum += window[n];
        windowSquares += window[n] * window[n];
        weightedSum += weighted[n];
    }
    RealSpectrum spectrum(length);
    const std::vector<std::complex<double>>& bins = spectrum.transform(weighted);
    const double binHertz = static_cast<double>(sampleRate) / static_cast<double>(length);
    const int lobe = frame.windowed() ? kWindowLobe : 0;
    const auto last = static_cast<int64_t>(bins.size()) - 1;
    // Power of bin k of a real signal, a sine of amplitude A giving A^2 / 2 in all.
    const auto binPower = [&](int64_t k) {
        // Bins 0 and length / 2 have no mirror image among the negative frequencies; the others
        // stand for two and count double.
        const double twice = (k == 0 || 2 * k == static_cast<int64_t>(length)) ? 1.0 : 2.0;
        return twice * std::norm(bins[static_cast<size_t>(k)]) /
               (static_cast<double>(length) * windowSquares);
    };
    const auto lobePower = [&](double hertz) {
        const auto centre = static_cast<int64_t>(std::llround(hertz / binHertz));
        double power = 0.0;
        // Starts no lower than bin 1, so that DC never counts towards a low component.
        for (int64_t k = std::max<int64_t>(1, centre - lobe); k <= std::min(last, centre + lobe);
             ++k) {
            power += binPower(k);
        }
        return power;
    };
    // The cosine phase at the first sample; under the window, taken back from its centre.
    const auto phaseAt = [&](double hertz) {
        // The bin is looked up unchecked, so the frequency must lie below half the rate.
        const auto k = static_cast<int64_t>(std::llround(hertz / binHertz));
        const double offset =
            2.0 * std::numbers::pi * (static_cast<double>(k) * binHertz - hertz) / sampleRate;
        return std::arg(bins[static_cast<size_t>(k)]) +
               (frame.windowed() ? offset * (static_cast<double>(length) - 1.0) / 2.0 : 0.0);
    };

    HarmonicReport report;
    report.frame = frame;
    const double fundamentalPower = lobePower(frequency);
    const double fundamental = std::sqrt(2.0 * fundamentalPower);
    // The quarter turn makes a sine phase of the cosine phase.
    const double fundamentalPhase = phaseAt(frequency) + std::numbers::pi / 2;

    report.dc = {0, 0.0, true, weightedSum / windowSum, 0.0, 0.0};
    report.dc.dBc = toDecibels(std::abs(report.dc.amplitude) / fundamental);
    double harmonicPower = 0.0;
    for (int h = 1; h <= kHarmonicCount; ++h) {
        Component c;
        c.number = h;
        c.frequency = h * frequency;
        c.measured = measurable(c.frequency, sampleRate, frame);
        if (c.measured) {
            const double power = lobePower(c.frequency);
            c.amplitude = std::sqrt(2.0 * power);
            c.dBc = toDecibels(c.amplitude / fundamental);
            // Taking off h times the fundamental's phase cancels the moment at which the frame
            // starts; for h = 1 it leaves 0.
            const double phase = phaseAt(c.frequency) + std::numbers::pi / 2 - h * fundamentalPhase;
            c.phaseDegrees = wrapDegrees(phase * 180.0 / std::numbers::pi);
            if (h > 1) {
                harmonicPower += power;
            }
        }
        report.harmonics.push_back(c);
    }
    // Powers add, so the root comes last: harmonics at 0.03 and 0.04 of the fundamental give 0.05.
    report.thd = std::sqrt(harmonicPower / fundamentalPower);

    // Everything but DC and the fundamental; and of that, what lies near no harmonic.
    const double guard = std::max(kAliasGuardHertz, (lobe + 1) * binHertz);
    const auto fundamentalBin = static_cast<int64_t>(std::llround(frequency / binHertz));
    double restPower = 0.0;
    for (int64_t k = lobe + 1; k <= last; ++k) {
        const double power = binPower(k);
        if (std::abs(k - fundamentalBin) > lobe) {
            restPower += power;
        }
        const double hertz = static_cast<double>(k) * binHertz;
        // Multiples beyond the reported harmonics count as harmonics here too, and so does 0 Hz.
        // For 7000 Hz at a rate of 48000 Hz, the fourth harmonic folds to 20000 Hz, 1000 Hz from
        // the nearest multiple, and so is an alias.
        const double nearest = std::round(hertz / frequency) * frequency;
        if (std::abs(hertz - nearest) > guard) {
            report.aliasPower += power / fundamentalPower;
            const double dBc = 10.0 * std::log10(power / fundamentalPower);
            // The floor trims the list only; the sum above takes in weaker bins as well.
            if (dBc > kFloorDbc) {
                report.aliasBins.push_back({hertz, dBc});
            }
        }
    }
    report.thdPlusNoise = std::sqrt(restPower / fundamentalPower);
    return report;
}

} // namespace kerrow::analysis
