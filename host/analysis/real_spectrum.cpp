/*
 * Keeps one FFTW plan together with the buffers it was made for, so that repeated transforms of
 * one length need no new planning. Each call copies the samples in, runs the plan and copies the
 * bins out to a vector the object owns.
 */
#include "host/analysis/real_spectrum.h"

#include <fftw3.h>

#include <algorithm>
#include <new>
#include <stdexcept>

namespace kerrow::analysis {

RealSpectrum::RealSpectrum(size_t length)
    : length_(length), in_(fftw_alloc_real(length)), out_(fftw_alloc_complex(length / 2 + 1)),
      plan_(nullptr), bins_(length / 2 + 1) {
    if (length == 0) {
        throw std::invalid_argument("a spectrum needs samples");
    }
    if (in_ == nullptr || out_ == nullptr) {
        // The destructor does not run for a constructor that throws, so the buffers are freed
        // here.
        fftw_free(in_);
        fftw_free(out_);
        throw std::bad_alloc();
    }
    // Estimated, not measured: the same plan, and so the same numbers, on every run.
    plan_ = fftw_plan_dft_r2c_1d(static_cast<int>(length), in_, static_cast<fftw_complex*>(out_),
                                 FFTW_ESTIMATE);
}

RealSpectrum::~RealSpectrum() {
    fftw_destroy_plan(static_cast<fftw_plan>(plan_));
    fftw_free(in_);
    fftw_free(out_);
}

// The reference answered is to the object's own bins, which the next call overwrites.
const std::vector<std::complex<double>>& RealSpectrum::transform(std::span<const double> samples) {
    if (samples.size() != length_) {
        throw std::invalid_argument("a spectrum takes as many samples as its length");
    }
    std::copy(samples.begin(), samples.end(), in_);
    fftw_execute(static_cast<fftw_plan>(plan_));
    const auto* out = static_cast<const fftw_complex*>(out_);
    for (size_t k = 0; k < bins_.size(); ++k) {
        bins_[k] = {out[k][0], out[k][1]};
    }
    return bins_;
}

} // namespace kerrow::analysis
