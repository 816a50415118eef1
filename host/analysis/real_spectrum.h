#pragma once
// The spectrum of real samples through FFTW, one plan per length, reused.

#include <complex>
#include <span>
#include <vector>

namespace kerrow::analysis {

class RealSpectrum {
public:
    explicit RealSpectrum(size_t length);
    ~RealSpectrum();
    RealSpectrum(const RealSpectrum&) = delete;
    RealSpectrum& operator=(const RealSpectrum&) = delete;

    size_t length() const { return length_; }
    // Bins 0 to length / 2 of the unnormalised transform: X[k] = sum x[n] e^(-2 pi i k n / N).
    // `samples` holds exactly length() values.
    const std::vector<std::complex<double>>& transform(std::span<const double> samples);

private:
    size_t length_;
    double* in_;
    void* out_; // fftw_complex[length / 2 + 1]
    void* plan_;
    std::vector<std::complex<double>> bins_;
};

} // namespace kerrow::analysis
