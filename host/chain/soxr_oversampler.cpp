#include "host/chain/soxr_oversampler.h"

#include "host/program/program_error.h"

#include <soxr.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace kerrow::chain {

namespace {

using Planes = std::vector<std::vector<float>>;

// Appends to every plane of `to` the first `count` samples of the planes at `from`.
void append(Planes& to, const float* const* from, size_t count) {
    for (size_t c = 0; c < to.size(); ++c) {
        to[c].insert(to[c].end(), from[c], from[c] + count);
    }
}

std::vector<float*> pointers(Planes& planes, size_t offset = 0) {
    std::vector<float*> result;
    for (auto& plane : planes) {
        result.push_back(plane.data() + offset);
    }
    return result;
}

// One direction of resampling, every channel at once, split planes of floats.
class Resampler {
public:
    Resampler(double inRate, double outRate, int32_t channels) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, SOXR_LINEAR_PHASE);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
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
        scratch_.assign(static_cast<size_t>(channels), std::vector<float>(kScratchFrames));
    }
    ~Resampler() { soxr_delete(soxr_); }
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Everything the input gives now goes to `sink(planes, count)`; a null `in` ends the
    // input and gives the rest.
    template <class Sink> void run(const float* const* in, size_t frames, Sink&& sink) {
        std::vector<float*> out = pointers(scratch_);
        std::vector<const float*> at(scratch_.size(), nullptr);
        if (in != nullptr) {
            std::copy_n(in, at.size(), at.begin());
        }
        for (;;) {
            size_t used = 0;
            size_t made = 0;
            const soxr_error_t error =
                soxr_process(soxr_, in != nullptr ? at.data() : nullptr, frames, &used, out.data(),
                             kScratchFrames, &made);
            if (error != nullptr) {
                throw program::ProgramError(std::string("resampling failed: ") + error);
            }
            if (made > 0) {
                sink(out.data(), made);
            }
            frames -= used;
            for (const float*& plane : at) {
                plane += used;
            }
            // Done once the input is taken and the output did not fill the scratch.
            if (frames == 0 && made < kScratchFrames) {
                return;
            }
        }
    }

private:
    static constexpr size_t kScratchFrames = 8192;
    soxr_t soxr_ = nullptr;
    Planes scratch_;
};

class SoxrOversampler final : public Oversampler {
public:
    SoxrOversampler(const OversamplerSettings& settings, PlaneProcessor inner)
        : up_(1.0, settings.factor, settings.channels),
          down_(settings.factor, 1.0, settings.channels),
          highBlock_(static_cast<size_t>(settings.factor) * static_cast<size_t>(settings.block)),
          inner_(std::move(inner)), high_(static_cast<size_t>(settings.channels)),
          ready_(static_cast<size_t>(settings.channels)),
          innerLatency_(static_cast<size_t>(std::max(settings.innerLatency, 0))),
          lagging_(innerLatency_) {}

    size_t process(std::span<const float* const> in, size_t frames, std::span<float* const> out,
                   size_t capacity) override {
        framesIn_ += frames;
        up_.run(in.data(), frames,
                [this](float* const* planes, size_t count) { takeHigh(planes, count); });
        return giveOut(out, capacity);
    }

    size_t drain(std::span<float* const> out, size_t capacity) override {
        if (!ended_) {
            ended_ = true;
            up_.run(nullptr, 0,
                    [this](float* const* planes, size_t count) { takeHigh(planes, count); });
            if (!high_.front().empty()) {
                shapeHigh();
            }
            if (innerLatency_ > 0 && framesIn_ > 0) {
                // What the inner processor still owes: the last samples held, shaped.
                for (size_t c = 0; c < high_.size(); ++c) {
                    high_[c].assign(innerLatency_, last_.empty() ? 0.0f : last_[c]);
                }
                shapeHigh();
            }
            down_.run(nullptr, 0, [this](float* const* planes, size_t count) {
                append(ready_, planes, count);
            });
            // The resamplers give as many frames as went in; should one fall short, silence
            // keeps the length.
            for (auto& plane : ready_) {
                plane.resize(std::max(plane.size(), static_cast<size_t>(framesIn_ - framesOut_)));
            }
        }
        return giveOut(out, capacity);
    }

private:
    // Collects the high-rate input into whole blocks for the modules.
    void takeHigh(float* const* planes, size_t count) {
        for (size_t done = 0; done < count;) {
            const size_t take = std::min(count - done, highBlock_ - high_.front().size());
            std::vector<const float*> from;
            for (size_t c = 0; c < high_.size(); ++c) {
                from.push_back(planes[c] + done);
            }
            append(high_, from.data(), take);
            done += take;
            if (high_.front().size() == highBlock_) {
                shapeHigh();
            }
        }
    }

    void shapeHigh() {
        size_t count = high_.front().size();
        if (innerLatency_ > 0) {
            last_.resize(high_.size());
            for (size_t c = 0; c < high_.size(); ++c) {
                last_[c] = high_[c].back();
            }
        }
        const std::vector<float*> planes = pointers(high_);
        inner_(planes, static_cast<int32_t>(count));
        std::vector<const float*> shaped(planes.begin(), planes.end());
        const size_t dropped = std::min(lagging_, count);
        lagging_ -= dropped;
        count -= dropped;
        for (const float*& plane : shaped) {
            plane += dropped;
        }
        down_.run(shaped.data(), count,
                  [this](float* const* out, size_t made) { append(ready_, out, made); });
        for (auto& plane : high_) {
            plane.clear();
        }
    }

    size_t giveOut(std::span<float* const> out, size_t capacity) {
        const size_t count = std::min(
            {capacity, ready_.front().size(), static_cast<size_t>(framesIn_ - framesOut_)});
        for (size_t c = 0; c < ready_.size(); ++c) {
            std::copy_n(ready_[c].begin(), count, out[c]);
            ready_[c].erase(ready_[c].begin(), ready_[c].begin() + static_cast<ptrdiff_t>(count));
        }
        framesOut_ += count;
        return count;
    }

    Resampler up_;
    Resampler down_;
    size_t highBlock_;
    PlaneProcessor inner_;
    Planes high_;  // high-rate input short of a whole block
    Planes ready_; // file-rate output not yet handed out
    uint64_t framesIn_ = 0;
    uint64_t framesOut_ = 0;
    bool ended_ = false;
    size_t innerLatency_;
    size_t lagging_;          // inner output still to drop
    std::vector<float> last_; // every channel's last high-rate input, held at the end
};

} // namespace

std::unique_ptr<Oversampler> makeSoxrOversampler(const OversamplerSettings& settings,
                                                 PlaneProcessor inner) {
    return std::make_unique<SoxrOversampler>(settings, std::move(inner));
}

} // namespace kerrow::chain
