#include "host/chain/soxr_oversampler.h"

#include "host/program/program_error.h"

#include <soxr.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace kerrow::chain {

namespace {

// Samples of every channel waiting to be handed on, taken from the front without moving the
// rest until room is needed at the back: once its planes have grown to what a call brings,
// it allocates nothing.
class PlaneQueue {
public:
    PlaneQueue(size_t channels, size_t room) : planes_(channels) {
        for (auto& plane : planes_) {
            plane.reserve(room);
        }
    }

    size_t size() const { return planes_.front().size() - taken_; }

    // Appends to every plane the first `count` samples of the planes at `from`.
    void append(const float* const* from, size_t count) {
        if (taken_ > 0 && planes_.front().size() + count > planes_.front().capacity()) {
            for (auto& plane : planes_) {
                plane.erase(plane.begin(), plane.begin() + static_cast<ptrdiff_t>(taken_));
            }
            taken_ = 0;
        }
        for (size_t c = 0; c < planes_.size(); ++c) {
            planes_[c].insert(planes_[c].end(), from[c], from[c] + count);
        }
    }

    // Moves the first `count` samples of every plane to `out`.
    void take(std::span<float* const> out, size_t count) {
        for (size_t c = 0; c < planes_.size(); ++c) {
            std::copy_n(planes_[c].begin() + static_cast<ptrdiff_t>(taken_), count, out[c]);
        }
        taken_ += count;
        if (taken_ == planes_.front().size()) {
            clear();
        }
    }

    // Silence at the end, so that at least `count` samples wait.
    void padTo(size_t count) {
        for (auto& plane : planes_) {
            plane.resize(std::max(plane.size(), taken_ + count));
        }
    }

    // The planes' samples, from the first waiting one, in `pointers`.
    void point(std::vector<float*>& pointers) {
        for (size_t c = 0; c < planes_.size(); ++c) {
            pointers[c] = planes_[c].data() + taken_;
        }
    }

    // Every plane holds `count` copies of its channel's value in `values`, and nothing else.
    void fill(size_t count, const std::vector<float>& values) {
        for (size_t c = 0; c < planes_.size(); ++c) {
            planes_[c].assign(count, values[c]);
        }
        taken_ = 0;
    }

    void clear() {
        for (auto& plane : planes_) {
            plane.clear();
        }
        taken_ = 0;
    }

private:
    std::vector<std::vector<float>> planes_;
    size_t taken_ = 0;
};

// One direction of resampling, every channel at once, split planes of floats.
class Resampler {
public:
    Resampler(double inRate, double outRate, int32_t channels, bool shortBursts)
        : scratch_(static_cast<size_t>(channels), std::vector<float>(kScratchFrames)),
          out_(static_cast<size_t>(channels)), at_(static_cast<size_t>(channels)) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, SOXR_LINEAR_PHASE);
        soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        if (shortBursts) {
            runtime.log2_min_dft_size = kShortBurstsLog2;
            runtime.log2_large_dft_size = kShortBurstsLog2;
        }
        soxr_error_t error = nullptr;
        // libsoxr sets up shared state of its own on creation: files shaped side by side
        // create their resamplers in turn.
        static std::mutex creating;
        const std::lock_guard lock(creating);
        soxr_ = soxr_create(inRate, outRate, static_cast<unsigned>(channels), &error, &io, &quality,
                            &runtime);
        if (soxr_ == nullptr || error != nullptr) {
            throw program::ProgramError(std::string("cannot set up the resampler: ") +
                                        (error != nullptr ? error : "no reason given"));
        }
        for (size_t c = 0; c < scratch_.size(); ++c) {
            out_[c] = scratch_[c].data();
        }
    }
    ~Resampler() { soxr_delete(soxr_); }
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Everything the input gives now goes to `sink(planes, count)`; a null `in` ends the
    // input and gives the rest.
    template <class Sink> void run(const float* const* in, size_t frames, Sink&& sink) {
        if (in != nullptr) {
            std::copy_n(in, at_.size(), at_.begin());
        }
        for (;;) {
            size_t used = 0;
            size_t made = 0;
            const soxr_error_t error =
                soxr_process(soxr_, in != nullptr ? at_.data() : nullptr, frames, &used,
                             out_.data(), kScratchFrames, &made);
            if (error != nullptr) {
                throw program::ProgramError(std::string("resampling failed: ") + error);
            }
            if (made > 0) {
                sink(out_.data(), made);
            }
            frames -= used;
            for (const float*& plane : at_) {
                plane += used;
            }
            // Done once the input is taken and the output did not fill the scratch.
            if (frames == 0 && made < kScratchFrames) {
                return;
            }
        }
    }

    static constexpr size_t kScratchFrames = 8192;
    // Transforms of at most 2^8 points: in chunks of 32 frames the bursts are under half
    // the default's, for about 5 % more time at 16 times the rate.
    static constexpr unsigned kShortBurstsLog2 = 8;

private:
    soxr_t soxr_ = nullptr;
    std::vector<std::vector<float>> scratch_;
    std::vector<float*> out_;
    std::vector<const float*> at_;
};

class SoxrOversampler final : public ChainStage {
public:
    SoxrOversampler(const OversamplerSettings& settings, ChainStage& inner)
        : up_(1.0, settings.factor, settings.channels, settings.shortBursts),
          down_(settings.factor, 1.0, settings.channels, settings.shortBursts),
          highBlock_(static_cast<size_t>(settings.factor) * static_cast<size_t>(settings.block)),
          inner_(inner), channels_(static_cast<size_t>(settings.channels)),
          high_(channels_, highBlock_), ready_(channels_, 2 * Resampler::kScratchFrames),
          highPlanes_(channels_), from_(channels_),
          innerLatency_(static_cast<size_t>(std::max(settings.innerLatency, 0))),
          lagging_(innerLatency_), last_(channels_, 0.0f) {}

    size_t process(std::span<float* const> planes, size_t frames, size_t capacity) override {
        framesIn_ += frames;
        std::copy_n(planes.begin(), channels_, from_.begin());
        up_.run(from_.data(), frames,
                [this](float* const* high, size_t count) { takeHigh(high, count); });
        return giveOut(planes, capacity);
    }

    size_t drain(std::span<float* const> planes, size_t capacity) override {
        if (!ended_) {
            ended_ = true;
            up_.run(nullptr, 0,
                    [this](float* const* high, size_t count) { takeHigh(high, count); });
            if (high_.size() > 0) {
                shapeHigh();
            }
            if (innerLatency_ > 0 && framesIn_ > 0) {
                // What the inner stage still owes: the last samples held, shaped.
                high_.fill(innerLatency_, last_);
                shapeHigh();
            }
            down_.run(nullptr, 0,
                      [this](float* const* out, size_t count) { ready_.append(out, count); });
            // The resamplers give as many frames as went in; should one fall short, silence
            // keeps the length.
            ready_.padTo(static_cast<size_t>(framesIn_ - framesOut_));
        }
        return giveOut(planes, capacity);
    }

private:
    // Collects the high-rate input into whole blocks for the inner stage.
    void takeHigh(float* const* planes, size_t count) {
        for (size_t done = 0; done < count;) {
            const size_t take = std::min(count - done, highBlock_ - high_.size());
            for (size_t c = 0; c < channels_; ++c) {
                from_[c] = planes[c] + done;
            }
            high_.append(from_.data(), take);
            done += take;
            if (high_.size() == highBlock_) {
                shapeHigh();
            }
        }
    }

    void shapeHigh() {
        size_t count = high_.size();
        high_.point(highPlanes_);
        if (innerLatency_ > 0) {
            for (size_t c = 0; c < channels_; ++c) {
                last_[c] = highPlanes_[c][count - 1];
            }
        }
        inner_.process(highPlanes_, count, count);
        // The inner stage's first samples come before its output starts: dropped.
        const size_t dropped = std::min(lagging_, count);
        lagging_ -= dropped;
        count -= dropped;
        for (size_t c = 0; c < channels_; ++c) {
            from_[c] = highPlanes_[c] + dropped;
        }
        down_.run(from_.data(), count,
                  [this](float* const* out, size_t made) { ready_.append(out, made); });
        high_.clear();
    }

    size_t giveOut(std::span<float* const> out, size_t capacity) {
        const size_t count =
            std::min({capacity, ready_.size(), static_cast<size_t>(framesIn_ - framesOut_)});
        ready_.take(out, count);
        framesOut_ += count;
        return count;
    }

    Resampler up_;
    Resampler down_;
    size_t highBlock_;
    ChainStage& inner_;
    size_t channels_;
    PlaneQueue high_;  // high-rate input short of a whole block
    PlaneQueue ready_; // file-rate output not yet handed out
    std::vector<float*> highPlanes_;
    std::vector<const float*> from_;
    uint64_t framesIn_ = 0;
    uint64_t framesOut_ = 0;
    bool ended_ = false;
    size_t innerLatency_;
    size_t lagging_;          // inner output still to drop
    std::vector<float> last_; // every channel's last high-rate input, held at the end
};

} // namespace

std::unique_ptr<ChainStage> makeSoxrOversampler(const OversamplerSettings& settings,
                                                ChainStage& inner) {
    return std::make_unique<SoxrOversampler>(settings, inner);
}

} // namespace kerrow::chain
