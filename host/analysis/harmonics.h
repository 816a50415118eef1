#pragma once
// The harmonics of a shaped sine: the level and phase of DC and of harmonics 1 to 20, THD,
// THD+N and the energy that lies on no harmonic (the aliases of those above half the rate).
//
// Where the frequency and rate allow it, the stretch analysed holds a whole number of periods
// of the shaped signal: every harmonic then falls on a bin of its own and no window is needed.
// Otherwise one second is analysed under a 4-term Blackman-Harris window (side lobes 92 dB
// down), and each component's power is summed over its main lobe, so that a harmonic between
// bins loses nothing.

#include <cstdint>
#include <span>
#include <vector>

namespace kerrow::analysis {

inline constexpr int kHarmonicCount = 20;
// Bins this close to a harmonic count as that harmonic's, not as aliases.
inline constexpr double kAliasGuardHertz = 20.0;

struct AnalysisFrame {
    size_t length = 0;   // samples analysed
    int64_t periods = 0; // whole periods in them; 0 under the window
    bool windowed() const { return periods == 0; }
};

// Whole periods when the signal repeats within 4 s: at least a second's worth. Else a
// second under the window.
AnalysisFrame chooseFrame(double frequency, int32_t sampleRate);

// Whether a component at `hertz` lies with its whole lobe below half the rate.
bool measurable(double hertz, int32_t sampleRate, const AnalysisFrame& frame);

struct Component {
    int number = 0; // 0 for DC
    double frequency = 0.0;
    bool measured = false;  // false at or above half the rate
    double amplitude = 0.0; // peak; DC signed
    double dBc = 0.0;       // relative to the fundamental's amplitude
    // The sine's phase relative to the fundamental's, theta_h - h theta_1, in (-180, 180]:
    // 0 or 180 for a curve symmetric through the origin.
    double phaseDegrees = 0.0;
};

struct SpectrumBin {
    double frequency = 0.0;
    double dBc = 0.0;
};

struct HarmonicReport {
    AnalysisFrame frame;
    Component dc;
    std::vector<Component> harmonics;   // 1 to kHarmonicCount
    double thd = 0.0;                   // harmonics 2 to 20 measured, as a ratio of amplitudes
    double thdPlusNoise = 0.0;          // everything but DC and the fundamental, likewise
    double aliasPower = 0.0;            // bins on no harmonic, power relative to the fundamental
    std::vector<SpectrumBin> aliasBins; // those bins, down to -200 dBc
};

// `samples` holds frame.length samples of the steady shaped sine.
HarmonicReport analyseHarmonics(std::span<const float> samples, double frequency,
                                int32_t sampleRate, const AnalysisFrame& frame);

double toDecibels(double ratio); // of amplitudes

} // namespace kerrow::analysis
